/*
 * Supplies test items with a sort key and a summed value, a manager whose root is such an item,
 * helpers that add items, and a checker for the tree's bookkeeping. The items cast each other to
 * TestItem unchecked, so a tree made with TestManager must hold nothing else. The checker rebuilds
 * rows and counts by walking from the root through public accessors and compares them with what
 * the tree reports, so it can follow any change a test makes.
 */
#pragma once
#include "treegrid/tree/Tree.h"
#include "treegrid/tree/ZqrTree.h"
#include <gtest/gtest.h>
#include <functional>
#include <vector>

namespace tav::test {

// A generic item: sorted by `Key`, sums `Value` of its children, may refuse
// to be shown without visible children, may change its id.
class TestItem : public TOpenZQRTreeItem {
public:
    TestItem(std::int32_t id, std::int32_t parent, int key = 0, int value = 0)
        : FId(id), FParent(parent), Key(key), Value(value) {}
    std::int32_t GetId() const override { return FId; }
    std::int32_t GetParentId() const override { return FParent; }
    void SetParentId(std::int32_t v) override { FParent = v; }
    void SetId(std::int32_t v) override { FId = v; }
    QString GetItemName() const override { return QString::number(FId); }
    bool IsFolder() const override { return IsAFolder; }
    void ResetData() override { Sum = 0; }
    // Takes in the child's own sum as well, so a parent holds the total of its subtree if children
    // are summed first. ResetData has to run before a new round, or the old total is counted
    // again.
    void SumData(const TZQRTreeItem* item) override {
        auto* c = static_cast<const TestItem*>(item);
        Sum += c->Value + c->Sum;
    }
    int CompareData(const TZQRTreeItem* item, const TZQRTree*) const override {
        const int other = static_cast<const TestItem*>(item)->Key;
        // Compared rather than subtracted, as a difference could overflow for keys far apart.
        return Key < other ? -1 : (Key > other ? 1 : 0);
    }
    bool Filter(const TZQRTree*) const override { return ShowEmpty; }
    void Copy(TSortableObject*& obj) const override {
        // A null `obj` asks for a new item; any other must already be a TestItem and is
        // overwritten. Sum is left out because it is derived from the children.
        if (!obj)
            obj = new TestItem(FId, FParent);
        auto* d = static_cast<TestItem*>(obj);
        d->FId = FId;
        d->FParent = FParent;
        d->Key = Key;
        d->Value = Value;
        d->IsAFolder = IsAFolder;
        d->ShowEmpty = ShowEmpty;
    }

    std::int32_t FId, FParent;
    int Key = 0, Value = 0, Sum = 0;
    bool IsAFolder = false;
    bool ShowEmpty = true;
};

class TestManager : public TZQRTreeManager {
public:
    // In this constructor body virtual calls already reach the overrides of TestManager, such as
    // CreateRootItem; in a base constructor they would not.
    TestManager() { Init(); }
    void CreateRootItem() override { StoreItem(new TestItem(kRootId, kRootParentId)); }
};

// Ids of the rows, top to bottom.
inline std::vector<int> RowIds(const TZQRTree& t) {
    std::vector<int> ids;
    for (int r = 0; r < t.CountRows(); ++r)
        ids.push_back(t.GetNodeByRow(r)->Item()->GetId());
    return ids;
}

// Recounts everything the model keeps incrementally by plain walks and
// compares: counts of every node reachable from the root, the rows, the row
// of every node and the node of every row.
inline void ExpectConsistent(const TZQRTree& t) {
    const TZQRTreeNode* root = t.RootNode();
    if (!root) {
        EXPECT_EQ(t.CountRows(), 0);
        return;
    }
    std::vector<const TZQRTreeNode*> rows;
    std::function<void(const TZQRTreeNode*)> walkRows = [&](const TZQRTreeNode* n) {
        rows.push_back(n);
        if (!n->Expanded())
            return;
        for (int i = 0; i < n->CountChildren(); ++i)
            if (n->GetChild(i)->Visible())
                walkRows(n->GetChild(i));
    };
    walkRows(root);
    std::function<void(const TZQRTreeNode*)> check = [&](const TZQRTreeNode* n) {
        int vis = 0, all = 0, marked = 0;
        for (int i = 0; i < n->CountChildren(); ++i) {
            const TZQRTreeNode* c = n->GetChild(i);
            EXPECT_EQ(c->Parent(), n);
            // Children come first, so the counts read from them below have already been compared.
            // A visible child with two visible nodes under it adds 3 to `all`.
            check(c);
            if (c->Visible()) {
                ++vis;
                all += 1 + c->CountAllVisibleChildren();
            }
            marked += (c->Marked() ? 1 : 0) + c->CountMarkedChildren();
        }
        const int id = n->Item()->GetId();
        if (n->CountVisibleChildren() >= 0) {
            EXPECT_EQ(n->CountVisibleChildren(), vis) << "visible children of " << id;
        } else {
            // Shut out: filtered out without visible children, or hidden.
            EXPECT_TRUE(vis == 0 || n->Hidden()) << "shut out with visible children: " << id;
        }
        EXPECT_EQ(n->CountAllVisibleChildren(), all) << "visible nodes below " << id;
        EXPECT_EQ(n->CountMarkedChildren(), marked) << "marked nodes below " << id;
    };
    check(root);
    // Leaves the function on a mismatch, because the loop below steps through `rows` and the
    // tree's rows together.
    ASSERT_EQ(t.CountRows(), int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        EXPECT_EQ(t.GetNodeByRow(r), rows[size_t(r)]) << "row " << r;
        EXPECT_EQ(rows[size_t(r)]->Row(), r) << "row of node " << rows[size_t(r)]->Item()->GetId();
    }
    EXPECT_EQ(t.GetNodeByRow(int(rows.size())), nullptr);
    for (int i = 0; i < t.CountNodes(); ++i) {
        const TZQRTreeNode* n = t.GetNodeByIndex(i);
        if (std::find(rows.begin(), rows.end(), n) == rows.end()) {
            EXPECT_EQ(n->Row(), -1) << "node " << n->Item()->GetId() << " has no row";
        }
    }
}

// A result row as the programs add it.
inline TTreeItem* AddRow(TZQRTree& t, int id, int parent) {
    auto* it = new TTreeItem;
    it->FItemId = id;
    it->FParentId = parent;
    it->ItemName = QString::number(id);
    // A negative result means the item was not taken in, so it is still ours to delete. After
    // success the caller gets only a pointer to look at.
    if (t.AddItem(it) < 0) {
        delete it;
        return nullptr;
    }
    return it;
}

inline TestItem* AddTest(TZQRTree& t, int id, int parent, int key = 0, int value = 0) {
    auto* it = new TestItem(id, parent, key, value);
    if (t.AddItem(it) < 0) {
        delete it;
        return nullptr;
    }
    return it;
}

} // namespace tav::test
