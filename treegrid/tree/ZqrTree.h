#pragma once
#include "treegrid/tree/SortList.h"
#include <QString>
#include <cstdint>
#include <stdexcept>
#include <vector>

// Tree model: a manager owns items known by id and parent id; any number of
// views keep one node per item with their own expanded, hidden and marked
// state, order of children and rows.
//
// Every node keeps exact counts of what its subtree holds (visible nodes,
// marked nodes, shown rows), updated along the ancestor chain on each single
// change. Row queries use those counts and a per-node prefix-sum tree over
// the children, so expanding, collapsing, counting rows and finding the node
// of a row never walk the whole tree.
namespace tav {

class TZQRTree;
class TZQRTreeNode;
class TZQRTreeManager;
class TWiseSaver;
class TWiseRestorer;

inline constexpr std::int32_t kRootId = -1;
inline constexpr std::int32_t kRootParentId = -2;
inline constexpr int kTreeItemLimit = 0x7FFFFFF;   // 134217727 items or nodes

enum TZQRTreeErrorType : int {
    tetNoError = 0,
    tetCountLimit = 1,
    tetCircular = 2,
    tetCorrupted = 3,
    tetHideRoot = 4,
    tetLastVisible = 5,
    tetNone = 6,
};

class ETZQRTreeError : public std::runtime_error {
public:
    explicit ETZQRTreeError(TZQRTreeErrorType type);
    TZQRTreeErrorType ErrorType;
    static QString Message(TZQRTreeErrorType type);
};

// Abstract item. A concrete class supplies parent id, name, folder flag,
// aggregation, the sorted order of siblings and the filter.
class TZQRTreeItem : public TSortableObject {
public:
    int Compare(const TSortableObject* obj) const override;   // by Id

    virtual std::int32_t GetId() const { return FSearchId; }
    virtual std::int32_t GetParentId() const;
    virtual void SetParentId(std::int32_t value);
    virtual QString GetItemName() const;
    virtual bool IsFolder() const;
    virtual void ResetData();
    virtual void SumData(const TZQRTreeItem* item);
    virtual int CompareData(const TZQRTreeItem* item, const TZQRTree* tree) const;
    virtual bool Filter(const TZQRTree* tree) const;

    std::int32_t Id() const { return GetId(); }
    std::int32_t ParentId() const { return GetParentId(); }
    QString ItemName() const { return GetItemName(); }
    bool Folder() const { return IsFolder(); }

    std::int32_t FSearchId = 0;
};

// Search key of id lookups.
class TToSearchById : public TZQRTreeItem {
public:
    explicit TToSearchById(std::int32_t id) : FId(id) {}
    std::int32_t GetId() const override { return FId; }
    std::int32_t GetParentId() const override { return FParentId; }
    std::int32_t FId = 0;
    std::int32_t FParentId = 0;
};

// An item whose id may be changed (ChangeItemId).
class TOpenZQRTreeItem : public TZQRTreeItem {
public:
    virtual void SetId(std::int32_t value) = 0;
};

// Told about changes of a view, so that a grid can follow it without polling.
// Calls come after the change is complete (nested changes are reported once,
// when the outermost operation ends).
class TZQRTreeObserver {
public:
    virtual ~TZQRTreeObserver() = default;
    // Rows changed (structure, order, expansion, visibility): read CountRows again.
    virtual void TreeRowsChanged(TZQRTree* tree) {}
    // Marks changed without any change of rows: repaint the marks.
    virtual void TreeMarksChanged(TZQRTree* tree) {}
    // The view is being destroyed: drop every reference to it.
    virtual void TreeDestroying(TZQRTree* tree) {}
};

class TZQRTreeNode : public TSortableObject {
public:
    TZQRTreeNode(TZQRTree* owner, TZQRTreeItem* item);
    ~TZQRTreeNode() override;
    TZQRTreeNode(const TZQRTreeNode&) = delete;
    TZQRTreeNode& operator=(const TZQRTreeNode&) = delete;

    int Compare(const TSortableObject* obj) const override;   // by item id

    TZQRTree* Owner() const { return FOwner; }
    TZQRTreeItem* Item() const { return FItem; }
    TZQRTreeNode* Parent() const { return FParent; }
    bool IsRoot() const;

    // Children in the view's current order (users' or sorted).
    int CountChildren() const { return int(FChildIds.size()); }
    bool HasChildren() const { return !FChildIds.empty(); }
    TZQRTreeNode* GetChild(int index) const;
    TZQRTreeNode* Children(int index) const { return GetChild(index); }
    TZQRTreeNode* GetVisibleChild(int index) const;
    TZQRTreeNode* VisibleChildren(int index) const { return GetVisibleChild(index); }
    int FindChild(const TZQRTreeNode* child) const;
    int GetVisibleChildIndex(const TZQRTreeNode* child) const;
    int FirstVisibleChild() const;
    int NextVisibleChild(int childIndex) const;
    int LastVisibleChild() const;
    int PrevVisibleChild(int childIndex) const;
    int FirstMarkedChild() const;
    int NextMarkedChild(int childIndex) const;
    // Children sorted by id.
    TZQRTreeNode* ChildById(int index) const;
    // The node is the last visible child of its parent (tree lines).
    bool IsLastVisibleChild() const;

    // Expansion.
    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool value);
    void Expand();
    void Collapse();
    void FullExpand();

    // Visibility.
    bool Hidden() const { return FHidden; }
    void SetHidden(bool value);
    void Unhide();
    bool Visible() const;
    bool ReallyHidden() const;
    bool ReallyVisible() const;
    bool IsParentExpanded() const;
    bool IsFullyVisible() const;
    int CountVisibleChildren() const { return FCountVisibleChildren; }
    int CountAllVisibleChildren() const { return FCountAllVisibleChildren; }
    bool HasVisibleChildren() const { return FCountVisibleChildren > 0; }
    void RecalcOwnVisibility();
    void FullRecalcVisibility();

    // Marking.
    bool Marked() const { return FMarked; }
    void SetMarked(bool value);
    int CountMarkedChildren() const { return FCountMarkedChildren; }
    bool HasMarked() const { return FCountMarkedChildren != 0; }
    bool HasUnmarked() const;
    void MarkSubNodes();
    void MarkSubNodesOnly();
    void UnmarkSubNodes();
    void UnmarkSubNodesOnly();
    void InvertSubNodesMarking();
    void FullRecalcMarking();

    // Rows: 0 when not visible, 1 when collapsed, else 1 plus the rows of the
    // visible children. Kept exact, so reading it costs nothing.
    int CountRows() const;
    int CountVisibleSubNodes() const { return CountRows(); }
    int CountSubNodes() const;
    int GetMaxSubLevel(int currentLevel) const;
    int Row() const;
    int Level() const;
    bool Leaf() const;
    bool HasParent(std::int32_t parentId) const;

    // Aggregated data.
    void RecalcDataUp(int depth);
    void RecalcNodeOnlyAndNotParent();
    void ResortUp();

    // Users' order and id lists.
    void PlaceAfterNode(TZQRTreeNode* node);
    void SortNodeOnly();
    void SortNodeAndContents();
    void GetVisibleSubnodes(TIntSortList& nodes) const;
    void GetAllSubnodes(TIntSortList& nodes) const;
    void GetAllSubleafs(TIntSortList& nodes) const;

    // Saved state: Expanded, Marked, Hidden as three booleans (fields only).
    void ClearState();
    void SaveState(TValueWriter& writer) const;
    void RestoreState(TValueReader& reader);

private:
    friend class TZQRTree;

    const std::vector<TZQRTreeNode*>& Order() const;
    int OrderPos() const;
    void IncVisibleChildren();
    void DecVisibleChildren();
    void Propagate();
    void Attach(TZQRTreeNode* child, bool usersById);
    void Detach(TZQRTreeNode* child);
    void AddChild(TZQRTreeNode* node);
    void RemoveChild(TZQRTreeNode* node);
    void SetParentField(TZQRTreeNode* parent);
    void RecountSubtree();
    void RecountOwn();
    void RecalcData();
    void RenumberUsers(int from);
    void RenumberSorted(int from);
    void InsertSorted(TZQRTreeNode* child);
    void EraseSorted(TZQRTreeNode* child);
    void InsertUsers(int pos, TZQRTreeNode* child);
    void EraseUsers(TZQRTreeNode* child);
    void SetUsersList(std::vector<TZQRTreeNode*> list);
    void DropCounts();

    // Prefix sums of the children's rows in the current order.
    bool RowTreeValid() const;
    void RowTreeBuild() const;
    void RowTreeAdd(int pos, int delta);
    void RowTreeAppend(int value);
    void RowTreeInvalidate() { FRowTreeGen = -1; }
    int RowTreePrefix(int count) const;
    int RowsBefore(int pos) const;
    int FindRowChild(int& row) const;
    void CheckDepth(int depth) const;

    TZQRTree* FOwner;
    TZQRTreeItem* FItem;
    TZQRTreeNode* FParent = nullptr;
    std::vector<TZQRTreeNode*> FChildIds;        // sorted by item id
    std::vector<TZQRTreeNode*> FUsersChildren;   // users' order
    std::vector<TZQRTreeNode*> FSortedChildren;  // by CompareData
    bool FExpanded = true;
    bool FHidden = false;
    int FCountVisibleChildren = 0;
    bool FMarked = false;
    int FCountMarkedChildren = 0;
    int FCountAllVisibleChildren = 0;
    int FChildRows = 0;                          // rows of all children's subtrees

    // Place in the parent's two ordered lists.
    int FUsersPos = -1;
    int FSortedPos = -1;
    // What the parent currently counts for this node.
    bool FAccVisible = false;
    int FAccVisibleNodes = 0;
    int FAccMarked = 0;
    int FAccRows = 0;

    mutable std::vector<int> FRowTree;   // 1-based Fenwick tree
    mutable int FRowTreeGen = -1;
};

class TZQRTreeManager {
public:
    TZQRTreeManager();
    virtual ~TZQRTreeManager();
    TZQRTreeManager(const TZQRTreeManager&) = delete;
    TZQRTreeManager& operator=(const TZQRTreeManager&) = delete;

    virtual void StoreItem(TZQRTreeItem* item);
    virtual void CreateRootItem();
    virtual void ChangeItem(const TZQRTreeItem* item);
    virtual void ReadData();
    // The store index, or -1 (item stays the caller's) for an id already stored.
    virtual int AddItem(TZQRTreeItem* item);
    virtual void DelItem(std::int32_t itemId);
    void ChangeItemId(std::int32_t oldId, std::int32_t newId);
    void ChangeItemParent(std::int32_t itemId, std::int32_t newParentId);
    // Frees every node of every view and every item, then makes a new root item.
    void Clear();

    // Items of this manager carry aggregated data (ResetData/SumData do
    // something); a manager whose items carry none skips those walks.
    virtual bool ItemsCarryData() const { return true; }

    TZQRTreeItem* GetItem(std::int32_t id) const;
    int CountItems() const { return int(FItems.size()); }
    TZQRTreeItem* ItemByIndex(int index) const;
    void RegisterTree(TZQRTree* tree);
    void UnregisterTree(TZQRTree* tree);
    int CountTrees() const { return int(FTrees.size()); }

protected:
    // Call from the constructor of a concrete manager (a virtual call from
    // the base constructor cannot reach it).
    void Init();

private:
    friend class TZQRTree;
    int FindIndex(std::int32_t id, bool& found) const;

    std::vector<TZQRTreeItem*> FItems;   // sorted by id, owned
    std::vector<std::int32_t> FItemIds;   // their ids, searched without touching the items
    std::vector<TZQRTree*> FTrees;        // not owned
};

class TZQRTree {
public:
    explicit TZQRTree(TZQRTreeManager* manager);
    virtual ~TZQRTree();
    TZQRTree(const TZQRTree&) = delete;
    TZQRTree& operator=(const TZQRTree&) = delete;

    TZQRTreeManager* Manager() const { return FManager; }

    virtual bool GetShowHidden() const { return true; }
    bool ShowHidden() const { return GetShowHidden(); }
    virtual void SetUsersOrder(bool value);
    virtual bool GetUsersOrder() const { return FUsersOrder; }
    bool UsersOrder() const { return GetUsersOrder(); }
    bool AutoMark = false;

    virtual int AddItem(TZQRTreeItem* item);
    void DelItem(std::int32_t itemId);
    void ReadData();
    void Clear();
    virtual void ClearState();
    virtual void SaveState(TWiseSaver& saver) const;
    virtual void RestoreState(TWiseRestorer& restorer);
    void ChangeItem(const TZQRTreeItem* item);
    void ChangeItemId(std::int32_t oldId, std::int32_t newId);
    void ChangeItemParent(std::int32_t itemId, std::int32_t newParentId);

    TZQRTreeNode* GetNode(std::int32_t nodeId) const;
    TZQRTreeNode* RootNode() const { return GetNode(kRootId); }
    TZQRTreeNode* GetNodeByIndex(int index) const;
    TZQRTreeNode* Nodes(int index) const { return GetNodeByIndex(index); }
    int IndexOfNode(std::int32_t nodeId) const;   // -1 when absent
    int CountNodes() const { return int(FNodes.size()); }
    int CountRows() const;
    TZQRTreeNode* GetNodeByRow(int index) const;

    void Recalc();
    void RecalcVisibility();
    void RecalcMarking();
    bool HasMarked() const;
    int FirstMarkedNode() const { return NextMarkedNode(-1); }
    int NextMarkedNode(int nodeIndex) const;
    int FirstVisibleNode() const { return 0; }
    int NextVisibleNode(int nodeIndex) const;
    int LastVisibleNode() const;
    void MarkFromNodeToNode(TZQRTreeNode* fromNode, TZQRTreeNode* toNode, bool mark);

    // Id lists.
    void CreateMarkedNodeList(TIntSortList& markedNodes) const;
    void CreateAllVisibleNodeList(TIntSortList& nodes) const;
    void GetUniqueNodesAndTheirParens(const TIntSortList& nodes, TIntSortList& nodesAndParents) const;
    void FamilyEldersOnly(const TIntSortList& nodeList, TIntSortList& elders) const;
    void SortNodes(const TIntSortList& nodes);
    void SortNodesAndContents(const TIntSortList& nodes);
    void SetNodesMarking(const TIntSortList& nodes, bool markValue);

    void AddObserver(TZQRTreeObserver* observer);
    void RemoveObserver(TZQRTreeObserver* observer);

    // Groups changes so observers hear of them once, when the outermost
    // group ends.
    class TUpdateGroup {
    public:
        explicit TUpdateGroup(const TZQRTree* tree);
        ~TUpdateGroup();
        TUpdateGroup(const TUpdateGroup&) = delete;
        TUpdateGroup& operator=(const TUpdateGroup&) = delete;
    private:
        TZQRTree* FTree;
    };

protected:
    void InvalidateRows() const;
    void NotifyMarks() const;

private:
    friend class TZQRTreeNode;
    friend class TZQRTreeManager;

    void BuildNodes();
    void AddNode(TZQRTreeItem* item);
    void RemoveNode(TZQRTreeNode* node);
    void FreeNodes();
    void DoChangeItem(const TZQRTreeItem* item);
    void DoChangeItemParent(std::int32_t itemId, std::int32_t newParentId);
    void MoveNodeId(std::int32_t oldId, std::int32_t newId);
    void RecountOrphans();
    void RestoreVersion1(TValueReader& reader);
    void RestoreVersion2(TValueReader& reader);
    void EndGroup() const;
    int FindNodeIndex(std::int32_t id, bool& found) const;

    TZQRTreeManager* FManager;
    std::vector<TZQRTreeNode*> FNodes;   // sorted by item id, owned
    std::vector<std::int32_t> FNodeIds;   // their ids, searched without touching the nodes
    mutable bool FHasRows = false;
    bool FUsersOrder = false;
    int FOrderGen = 0;
    std::vector<TZQRTreeObserver*> FObservers;
    mutable int FGroupDepth = 0;
    mutable bool FRowsPending = false;
    mutable bool FMarksPending = false;
};

} // namespace tav
