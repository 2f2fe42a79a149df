/*
 * Keeps a tree of nodes per view over items that a manager owns, and answers questions about rows,
 * marks and visibility from stored counts. The manager holds the items sorted by id and passes
 * additions, removals and changes on to its registered views. When a node changes, Propagate gives
 * its ancestors the difference between its present share and the share last recorded on it. Row
 * lookups use prefix sums kept per parent and rebuilt on demand. Inside an update group notices to
 * observers are held back until the outermost group ends.
 */
#include "treegrid/tree/ZqrTree.h"
#include "treegrid/tree/WiseSave.h"
#include <QCoreApplication>
#include <algorithm>
#include <unordered_set>

namespace tav {

namespace {

// Compares rather than subtracts, because the difference of two distant ids could overflow.
int cmpInt(std::int32_t a, std::int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

std::int32_t idOf(const TZQRTreeNode* n) { return n->Item()->GetId(); }

// First index of a list sorted by id whose id is not below `id`.
int lowerById(const std::vector<TZQRTreeNode*>& v, std::int32_t id) {
    if (v.empty() || idOf(v.back()) < id)
        return int(v.size());   // the usual case: ids grow
    if (idOf(v.back()) == id)
        return int(v.size()) - 1;   // clearing goes from the last id down
    return int(std::lower_bound(v.begin(), v.end(), id,
                                [](const TZQRTreeNode* n, std::int32_t key) { return idOf(n) < key; }) -
               v.begin());
}

// The lowest set bit, for example 4 for 12 (binary 1100). The prefix-sum methods use it as the
// number of positions a slot covers.
int lowbit(int i) { return i & -i; }

// The same search as lowerById on a plain id list. In {2, 5, 9} the id 5 gives 1, 6 gives 2 and 10
// gives 3, so a missing id yields the place where it has to be inserted.
int lowerId(const std::vector<std::int32_t>& v, std::int32_t id) {
    if (v.empty() || v.back() < id)
        return int(v.size());
    if (v.back() == id)
        return int(v.size()) - 1;
    return int(std::lower_bound(v.begin(), v.end(), id) - v.begin());
}

const char* const kSavedStateName = "TZQRTree";
// The number written by SaveState. RestoreState accepts 1 as well, so a new layout needs a new
// number here and a branch there.
constexpr std::int32_t kSavedStateVersion = 2;
constexpr int kMaxDataDepth = 100;

} // namespace

// ---------------------------------------------------------------- errors

QString ETZQRTreeError::Message(TZQRTreeErrorType type) {
    switch (type) {
    case tetNoError: return QStringLiteral("No error");
    case tetCountLimit: return QStringLiteral("Tree item count limit exceed");
    case tetCircular: return QStringLiteral("Circular items reference");
    case tetCorrupted: return QStringLiteral("Tree structure is corrupted");
    case tetHideRoot: return QStringLiteral("You cannot hide the Root folder");
    case tetLastVisible: return QStringLiteral("Last visible node not found");
    default: return QString();
    }
}

ETZQRTreeError::ETZQRTreeError(TZQRTreeErrorType type)
    : std::runtime_error(Message(type).toStdString()), ErrorType(type) {}

// ---------------------------------------------------------------- item

int TZQRTreeItem::Compare(const TSortableObject* obj) const {
    // The cast is unchecked: the argument must be a TZQRTreeItem.
    return cmpInt(GetId(), static_cast<const TZQRTreeItem*>(obj)->GetId());
}
// The base versions of these methods throw, so an item class has to override those the tree calls
// on it. BuildNodes, for instance, asks each item except the root for its parent id.
std::int32_t TZQRTreeItem::GetParentId() const { throw ENotRedefined("TZQRTreeItem.GetParentId"); }
void TZQRTreeItem::SetParentId(std::int32_t) { throw ENotRedefined("TZQRTreeItem.SetParentId"); }
QString TZQRTreeItem::GetItemName() const { throw ENotRedefined("TZQRTreeItem.GetItemName"); }
bool TZQRTreeItem::IsFolder() const { throw ENotRedefined("TZQRTreeItem.IsFolder"); }
void TZQRTreeItem::ResetData() { throw ENotRedefined("TZQRTreeItem.ResetData"); }
void TZQRTreeItem::SumData(const TZQRTreeItem*) { throw ENotRedefined("TZQRTreeItem.SumData"); }
int TZQRTreeItem::CompareData(const TZQRTreeItem*, const TZQRTree*) const {
    throw ENotRedefined("TZQRTreeItem.CompareData");
}
bool TZQRTreeItem::Filter(const TZQRTree*) const { throw ENotRedefined("TZQRTreeItem.Filter"); }

// ---------------------------------------------------------------- node

TZQRTreeNode::TZQRTreeNode(TZQRTree* owner, TZQRTreeItem* item) : FOwner(owner), FItem(item) {}

TZQRTreeNode::~TZQRTreeNode() = default;

int TZQRTreeNode::Compare(const TSortableObject* obj) const {
    return cmpInt(idOf(this), idOf(static_cast<const TZQRTreeNode*>(obj)));
}

// Decided by id and not by a missing parent, because orphaned nodes have no parent either.
bool TZQRTreeNode::IsRoot() const { return FItem->GetId() == kRootId; }

const std::vector<TZQRTreeNode*>& TZQRTreeNode::Order() const {
    // Child indexes, OrderPos and the prefix sums of rows all refer to this list. Switching
    // FUsersOrder therefore changes what an index means, and SetUsersOrder makes the old sums
    // invalid.
    return FOwner->FUsersOrder ? FUsersChildren : FSortedChildren;
}

int TZQRTreeNode::OrderPos() const { return FOwner->FUsersOrder ? FUsersPos : FSortedPos; }

TZQRTreeNode* TZQRTreeNode::GetChild(int index) const {
    const auto& o = Order();
    if (index < 0 || index >= int(o.size()))
        throw EListError(index);
    return o[size_t(index)];
}

TZQRTreeNode* TZQRTreeNode::ChildById(int index) const {
    // The index refers to the list in ascending id, which stays the same whichever order the view
    // shows.
    if (index < 0 || index >= CountChildren())
        throw EListError(index);
    return FChildIds[size_t(index)];
}

TZQRTreeNode* TZQRTreeNode::GetVisibleChild(int index) const {
    // The index counts visible children only: with a hidden child followed by two visible ones,
    // index 1 is the third child. Out of range gives null here, where GetChild throws.
    if (index < 0 || index >= FCountVisibleChildren)
        return nullptr;
    int seen = 0;
    for (TZQRTreeNode* c : Order())
        if (c->Visible() && seen++ == index)
            return c;
    return nullptr;
}

int TZQRTreeNode::FindChild(const TZQRTreeNode* child) const {
    return (child && child->FParent == this) ? child->OrderPos() : 0;
}

int TZQRTreeNode::GetVisibleChildIndex(const TZQRTreeNode* child) const {
    if (!child)
        return -1;
    int seen = 0;
    // Counts visible children up to the wanted one, which is recognised by id. A child that is not
    // visible is passed over and ends in -1.
    for (TZQRTreeNode* c : Order()) {
        if (!c->Visible())
            continue;
        if (idOf(c) == idOf(child))
            return seen;
        ++seen;
    }
    return -1;
}

int TZQRTreeNode::FirstVisibleChild() const { return FCountVisibleChildren <= 0 ? -1 : NextVisibleChild(-1); }

int TZQRTreeNode::NextVisibleChild(int childIndex) const {
    // The search starts after childIndex, so -1 begins with the first child and feeding the result
    // back in walks through all the visible ones.
    const auto& o = Order();
    for (int i = std::max(childIndex + 1, 0); i < int(o.size()); ++i)
        if (o[size_t(i)]->Visible())
            return i;
    return -1;
}

int TZQRTreeNode::LastVisibleChild() const {
    return FCountVisibleChildren <= 0 ? -1 : PrevVisibleChild(CountChildren());
}

int TZQRTreeNode::PrevVisibleChild(int childIndex) const {
    // The mirror image of NextVisibleChild: the search starts before childIndex, so passing the
    // number of children begins with the last one.
    const auto& o = Order();
    for (int i = std::min(childIndex - 1, int(o.size()) - 1); i >= 0; --i)
        if (o[size_t(i)]->Visible())
            return i;
    return -1;
}

// FCountMarkedChildren covers marks at any depth below, since Propagate adds a child's own mark
// and the child's count. Zero therefore ends the search without a scan.
int TZQRTreeNode::FirstMarkedChild() const { return FCountMarkedChildren <= 0 ? -1 : NextMarkedChild(-1); }

int TZQRTreeNode::NextMarkedChild(int childIndex) const {
    const auto& o = Order();
    // An unmarked child with marks somewhere below it is a hit as well, so a caller can follow the
    // path down to them.
    for (int i = std::max(childIndex + 1, 0); i < int(o.size()); ++i)
        if (o[size_t(i)]->FMarked || o[size_t(i)]->HasMarked())
            return i;
    return -1;
}

bool TZQRTreeNode::IsLastVisibleChild() const {
    if (!FParent)
        return false;
    return FParent->LastVisibleChild() == OrderPos();
}

// ---- derived state

bool TZQRTreeNode::Visible() const {
    if (IsRoot())
        return true;
    // FCountVisibleChildren also carries the node's own state: -1 shuts the node out, while 0 or
    // more is a real count of visible children. Code that changes the count must keep the two
    // meanings apart.
    return FCountVisibleChildren >= 0 && (!FHidden || FOwner->ShowHidden());
}

bool TZQRTreeNode::ReallyHidden() const {
    // With ShowHidden on no node counts as hidden. Otherwise one hidden flag on the path is
    // enough; the filter plays no part, and the topmost node's flag is not looked at.
    if (FOwner->ShowHidden() || !FParent)
        return false;
    for (const TZQRTreeNode* x = this; x && x->FParent; x = x->FParent)
        if (x->FHidden)
            return true;
    return false;
}

bool TZQRTreeNode::ReallyVisible() const {
    // Each node on the path has to be visible by itself. Expansion is not considered, so a node
    // inside a collapsed branch can still pass.
    for (const TZQRTreeNode* x = this; x; x = x->FParent)
        if (!x->Visible())
            return false;
    return true;
}

bool TZQRTreeNode::IsParentExpanded() const { return !FParent || FParent->FExpanded; }

// Looks at the direct parent's expansion only, whereas Row checks it for each ancestor.
bool TZQRTreeNode::IsFullyVisible() const { return ReallyVisible() && IsParentExpanded(); }

bool TZQRTreeNode::HasUnmarked() const {
    // Both counts cover the whole subtree below this node. With no visible descendants there is
    // nothing left to mark, and the answer is false.
    return FCountAllVisibleChildren != 0 && FCountMarkedChildren < FCountAllVisibleChildren;
}

int TZQRTreeNode::CountRows() const {
    if (!Visible())
        return 0;
    // The node's own row plus those of its children if expanded: children with 1 and 3 rows give
    // 5. FChildRows is kept up to date while the node is collapsed, so expanding needs no recount.
    return FExpanded ? 1 + FChildRows : 1;
}

int TZQRTreeNode::CountSubNodes() const {
    // The node counts itself, so one without children gives 1. An explicit stack takes the place
    // of recursion, which keeps a deep tree off the call stack.
    int n = 0;
    std::vector<const TZQRTreeNode*> stack{this};
    while (!stack.empty()) {
        const TZQRTreeNode* x = stack.back();
        stack.pop_back();
        ++n;
        for (const TZQRTreeNode* c : x->FChildIds)
            stack.push_back(c);
    }
    return n;
}

int TZQRTreeNode::GetMaxSubLevel(int currentLevel) const {
    // Levels are relative to the number passed in: without children the result is currentLevel
    // itself, and each generation below adds one.
    int best = currentLevel;
    std::vector<std::pair<const TZQRTreeNode*, int>> stack{{this, currentLevel}};
    while (!stack.empty()) {
        auto [x, lvl] = stack.back();
        stack.pop_back();
        best = std::max(best, lvl);
        for (const TZQRTreeNode* c : x->FChildIds)
            stack.push_back({c, lvl + 1});
    }
    return best;
}

int TZQRTreeNode::Level() const {
    int n = 0;
    for (const TZQRTreeNode* x = FParent; x; x = x->FParent)
        ++n;
    return n;
}

bool TZQRTreeNode::Leaf() const { return !FItem->IsFolder() && !HasChildren() && !IsRoot(); }

bool TZQRTreeNode::HasParent(std::int32_t parentId) const {
    // Compares the parent id of each item on the path, beginning with this node's own, so the
    // direct parent matches at the first step.
    for (const TZQRTreeNode* x = this; x; x = x->FParent)
        if (x->FItem->GetParentId() == parentId)
            return true;
    return false;
}

// ---- exact counts along the ancestor chain

void TZQRTreeNode::IncVisibleChildren() {
    if (FCountVisibleChildren < 0) {
        // -1 means filtered out, or shut out as a hidden node by a full
        // recalculation; the latter may still have visible children, so
        // count them rather than start from 0.
        int count = 0;
        for (const TZQRTreeNode* c : FChildIds)
            if (c->Visible())
                ++count;
        // The child whose change led here is already visible and thus part of this count; adding
        // one more would count it twice.
        FCountVisibleChildren = count;
        return;
    }
    ++FCountVisibleChildren;
}

void TZQRTreeNode::DecVisibleChildren() {
    // Neither 0 nor -1 is lowered any further, so the shut-out value cannot drift.
    if (FCountVisibleChildren <= 0)
        return;
    // Losing the last visible child removes the only reason for showing a node that fails the
    // filter itself. It goes from 1 to -1 and drops its mark; Propagate sees the change on its
    // next step up.
    if (--FCountVisibleChildren == 0 && !IsRoot() && !FItem->Filter(FOwner)) {
        FCountVisibleChildren = -1;
        FMarked = false;
    }
}

// Brings what each ancestor counts for its child on the chain in line with
// the child's present state. Stops at the first ancestor whose share did not
// change, so one change costs at most the depth of the node.
void TZQRTreeNode::Propagate() {
    TZQRTreeNode* x = this;
    while (x->FParent) {
        TZQRTreeNode* p = x->FParent;
        // These four values are the node's present share, and the FAcc fields hold the share its
        // parent has already counted. A visible leaf just attached has 1 node and 1 row against
        // zeros, so the parent gains one of each; when it is hidden later, 0 against 1 takes them
        // away again.
        const bool vis = x->Visible();
        const int nodes = vis ? 1 + x->FCountAllVisibleChildren : 0;
        // Marks count whether or not the node is visible, unlike nodes and rows.
        const int marks = (x->FMarked ? 1 : 0) + x->FCountMarkedChildren;
        const int rows = x->CountRows();
        if (vis == x->FAccVisible && nodes == x->FAccVisibleNodes && marks == x->FAccMarked &&
            rows == x->FAccRows)
            return;
        p->FCountAllVisibleChildren += nodes - x->FAccVisibleNodes;
        p->FCountMarkedChildren += marks - x->FAccMarked;
        if (rows != x->FAccRows) {
            p->FChildRows += rows - x->FAccRows;
            // The prefix sums get the same difference as FChildRows, which keeps row lookups in
            // step without a rebuild.
            p->RowTreeAdd(x->OrderPos(), rows - x->FAccRows);
        }
        // Taken before FAccVisible is overwritten on the next line.
        const bool visChanged = vis != x->FAccVisible;
        x->FAccVisible = vis;
        x->FAccVisibleNodes = nodes;
        x->FAccMarked = marks;
        x->FAccRows = rows;
        // This may turn the parent itself visible or shut it out, and the next round of the loop,
        // with the parent as x, picks that up.
        if (visChanged) {
            if (vis)
                p->IncVisibleChildren();
            else
                p->DecVisibleChildren();
        }
        x = p;
    }
}

void TZQRTreeNode::DropCounts() {
    // Zero shares say that no parent counts anything for this node, so the first Propagate after
    // attaching adds its full share. Calling this on a node still linked to its parent would make
    // the next Propagate add the share a second time. A position of -1 means the node is in no
    // list.
    FAccVisible = false;
    FAccVisibleNodes = 0;
    FAccMarked = 0;
    FAccRows = 0;
    FUsersPos = -1;
    FSortedPos = -1;
}

// ---- children lists

void TZQRTreeNode::RenumberUsers(int from) {
    // Entries before `from` have not moved, so only the tail gets new positions.
    for (int i = std::max(from, 0); i < int(FUsersChildren.size()); ++i)
        FUsersChildren[size_t(i)]->FUsersPos = i;
}

void TZQRTreeNode::RenumberSorted(int from) {
    for (int i = std::max(from, 0); i < int(FSortedChildren.size()); ++i)
        FSortedChildren[size_t(i)]->FSortedPos = i;
}

void TZQRTreeNode::InsertUsers(int pos, TZQRTreeNode* child) {
    // A position outside the list becomes its nearest end.
    pos = std::clamp(pos, 0, int(FUsersChildren.size()));
    FUsersChildren.insert(FUsersChildren.begin() + pos, child);
    RenumberUsers(pos);
}

void TZQRTreeNode::EraseUsers(TZQRTreeNode* child) {
    // Trusts the stored position without comparing pointers, so it has to be exact and the child
    // has to be in this list.
    const int pos = child->FUsersPos;
    FUsersChildren.erase(FUsersChildren.begin() + pos);
    RenumberUsers(pos);
    child->FUsersPos = -1;
}

// Binary insertion by CompareData: before the entries equal to the child.
void TZQRTreeNode::InsertSorted(TZQRTreeNode* child) {
    const int count = int(FSortedChildren.size());
    int pos = count;
    // Rows mostly arrive in order: after the last entry needs no search.
    if (count > 0 && child->FItem->CompareData(FSortedChildren.back()->FItem, FOwner) <= 0) {
        int lo = 0, hi = count - 1;
        auto cmp = [&](int i) { return child->FItem->CompareData(FSortedChildren[size_t(i)]->FItem, FOwner); };
        // Halves the range down to the first entry the child does not exceed. Inserting 20 into
        // 10, 20, 20, 30 tries index 1 (equal, go left), then index 0 (greater, go right) and ends
        // at 1, ahead of both twenties.
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (cmp(mid) <= 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        pos = cmp(lo) > 0 ? count : lo;
    }
    FSortedChildren.insert(FSortedChildren.begin() + pos, child);
    RenumberSorted(pos);
}

void TZQRTreeNode::EraseSorted(TZQRTreeNode* child) {
    const int pos = child->FSortedPos;
    FSortedChildren.erase(FSortedChildren.begin() + pos);
    RenumberSorted(pos);
    child->FSortedPos = -1;
}

void TZQRTreeNode::SetUsersList(std::vector<TZQRTreeNode*> list) {
    // The list must hold the same children as before in another order, because FChildIds and the
    // stored counts are left as they are.
    FUsersChildren = std::move(list);
    RenumberUsers(0);
    // The prefix sums follow the order on show, so a change of the users' order leaves them intact
    // while the sorted order is displayed.
    if (FOwner->FUsersOrder)
        RowTreeInvalidate();
    FOwner->InvalidateRows();
}

void TZQRTreeNode::Attach(TZQRTreeNode* child, bool usersById) {
    // Asked before the insertion, since validity depends on the number of children, which is about
    // to change.
    const bool valid = RowTreeValid();
    child->DropCounts();
    child->FParent = this;
    const std::int32_t id = idOf(child);
    FChildIds.insert(FChildIds.begin() + lowerById(FChildIds, id), child);
    // A moved child is placed by an id search, a newly added one goes to the end.
    InsertUsers(usersById ? lowerById(FUsersChildren, id) : int(FUsersChildren.size()), child);
    InsertSorted(child);
    // A child shown last leaves the positions of the others alone, so the sums only need one more
    // slot. It starts at 0 and Propagate below adds the child's rows. Anywhere else the later
    // siblings shift, and the sums are rebuilt on the next lookup.
    if (valid && child->OrderPos() == CountChildren() - 1)
        RowTreeAppend(0);
    else
        RowTreeInvalidate();
    child->Propagate();
}

// Takes the child out of this node's lists and its whole share out of the
// counts of this node and every ancestor.
void TZQRTreeNode::Detach(TZQRTreeNode* child) {
    // Both values have to be read while the child is still in the lists.
    const bool valid = RowTreeValid();
    const bool last = child->OrderPos() == CountChildren() - 1;
    // Subtracts the recorded share, which is exactly what was added before, even if the child's
    // own state has changed since.
    FCountAllVisibleChildren -= child->FAccVisibleNodes;
    FCountMarkedChildren -= child->FAccMarked;
    FChildRows -= child->FAccRows;
    if (!FChildIds.empty() && FChildIds.back() == child) {
        FChildIds.pop_back();
    } else {
        const int idx = lowerById(FChildIds, idOf(child));
        // The pointer is compared too, so a sibling found at that place by the search is not
        // removed by mistake.
        if (idx < CountChildren() && FChildIds[size_t(idx)] == child)
            FChildIds.erase(FChildIds.begin() + idx);
    }
    EraseUsers(child);
    EraseSorted(child);
    if (valid && last)
        FRowTree.pop_back();
    else
        RowTreeInvalidate();
    // Saved first, because DropCounts resets it and DecVisibleChildren must run only for a child
    // that had been counted as visible.
    const bool wasVisible = child->FAccVisible;
    child->DropCounts();
    child->FParent = nullptr;
    if (wasVisible)
        DecVisibleChildren();
    Propagate();
}

void TZQRTreeNode::SetParentField(TZQRTreeNode* parent) {
    // The item belongs to the manager and is shared by the views, so this write reaches beyond
    // this view; without a parent the id becomes 0. The lists of the old and new parent are not
    // touched and must be handled by the caller.
    FItem->SetParentId(parent ? idOf(parent) : 0);
    FParent = parent;
}

void TZQRTreeNode::AddChild(TZQRTreeNode* node) {
    // Refuses a chain that is too deep before the lists change.
    CheckDepth(0);
    Attach(node, false);
    // Sums come before sorting, because an ancestor's place among its siblings can depend on its
    // summed data.
    RecalcDataUp(0);
    ResortUp();
}

void TZQRTreeNode::RemoveChild(TZQRTreeNode* node) {
    Detach(node);
    // RecalcData skips a node without children, so when the last child leaves, this reset is what
    // clears the old sum. If children remain, RecalcDataUp adds them up again.
    if (FOwner->FManager && FOwner->FManager->ItemsCarryData())
        FItem->ResetData();
    RecalcDataUp(0);
    ResortUp();
    FOwner->InvalidateRows();
}

// ---- prefix sums of the children's rows

bool TZQRTreeNode::RowTreeValid() const {
    // The sums are stale after a switch of the view's order, seen by the generation number, or
    // when their size does not fit the children. Slot 0 is unused, hence the extra one.
    return FRowTreeGen == FOwner->FOrderGen && FRowTree.size() == FChildIds.size() + 1;
}

void TZQRTreeNode::RowTreeBuild() const {
    const auto& o = Order();
    const int n = int(o.size());
    FRowTree.assign(size_t(n) + 1, 0);
    // Builds the sums in one pass: each slot, once complete, is added to the next larger slot that
    // covers it. Children with 1, 3, 1 and 2 rows give slots 1, 4, 1 and 7. It uses the recorded
    // FAccRows, the same basis as the differences Propagate applies later.
    for (int i = 1; i <= n; ++i) {
        FRowTree[size_t(i)] += o[size_t(i - 1)]->FAccRows;
        const int j = i + lowbit(i);
        if (j <= n)
            FRowTree[size_t(j)] += FRowTree[size_t(i)];
    }
    FRowTreeGen = FOwner->FOrderGen;
}

int TZQRTreeNode::RowTreePrefix(int count) const {
    int s = 0;
    // Adds up the slots that together cover the first `count` children. For the rows 1, 3, 1, 2
    // and a count of 3 these are slot 3 with 1 and slot 2 with 4, which makes 5.
    for (int i = count; i > 0; i -= lowbit(i))
        s += FRowTree[size_t(i)];
    return s;
}

void TZQRTreeNode::RowTreeAdd(int pos, int delta) {
    // Stale sums need no update, since RowTreeBuild reads the recorded rows afresh.
    if (!RowTreeValid())
        return;
    const int n = int(FRowTree.size()) - 1;
    // Updates each slot covering the position. The test i > 0 matters for a node with position -1:
    // i would be 0, lowbit(0) is 0, and the loop would not end.
    for (int i = pos + 1; i <= n && i > 0; i += lowbit(i))
        FRowTree[size_t(i)] += delta;
}

void TZQRTreeNode::RowTreeAppend(int value) {
    const int i = int(FRowTree.size());   // new 1-based position
    // The new slot covers lowbit(i) positions ending at i, so it takes in the sums of earlier
    // children. With rows 1, 3, 1 and a fourth value of 2, i is 4 and the slot becomes 2 + 5 - 0 =
    // 7.
    FRowTree.push_back(value + RowTreePrefix(i - 1) - RowTreePrefix(i - lowbit(i)));
}

int TZQRTreeNode::RowsBefore(int pos) const {
    // Changes that move positions only mark the sums as stale, so a series of them costs one
    // rebuild here.
    if (!RowTreeValid())
        RowTreeBuild();
    return RowTreePrefix(pos);
}

// Index (in the view's order) of the child whose rows hold `row`, counted
// from 0 over the children's rows; `row` becomes the offset inside it.
int TZQRTreeNode::FindRowChild(int& row) const {
    if (!RowTreeValid())
        RowTreeBuild();
    const int n = int(FRowTree.size()) - 1;
    int step = 1;
    while (step * 2 <= n)
        step *= 2;
    int pos = 0;
    // Tries ever smaller blocks of children and skips those lying wholly before the row. For
    // children with 1, 3, 1, 2 rows and row 5, the block of four (7) is too large, the block of
    // two (4) leaves 1, and the third child (1) leaves 0: the result is index 3, offset 0. Because
    // of <=, children without rows are passed over. A row beyond the total gives the number of
    // children, which GetNodeByRow checks for.
    for (; step > 0; step /= 2) {
        if (pos + step <= n && FRowTree[size_t(pos + step)] <= row) {
            pos += step;
            row -= FRowTree[size_t(pos)];
        }
    }
    return pos;   // 0-based index of the child
}

// ---- expansion

void TZQRTreeNode::SetExpanded(bool value) {
    if (value)
        Expand();
    else
        Collapse();
}

void TZQRTreeNode::Expand() {
    if (FExpanded)
        return;
    // Holds notices back until the ancestors and this node are done, so observers hear of the
    // expansion once and see finished counts.
    TZQRTree::TUpdateGroup group(FOwner);
    FOwner->InvalidateRows();
    // Ancestors open first, so an expanded node is not left inside a closed branch. The climb ends
    // at the first ancestor that is open already.
    if (!IsRoot() && FParent)
        FParent->Expand();
    FExpanded = true;
    Propagate();
}

void TZQRTreeNode::Collapse() {
    if (!FExpanded)
        return;
    TZQRTree::TUpdateGroup group(FOwner);
    FOwner->InvalidateRows();
    // Open branches below are closed as well, so expanding the node again shows just one level.
    std::vector<TZQRTreeNode*> stack{this};
    while (!stack.empty()) {
        TZQRTreeNode* x = stack.back();
        stack.pop_back();
        if (!x->FExpanded)
            continue;   // its subtree is collapsed already
        x->FExpanded = false;
        // From here on, row changes further down stop at x, because a collapsed node has one row
        // whatever its children do.
        x->Propagate();
        for (TZQRTreeNode* c : x->FChildIds)
            stack.push_back(c);
    }
}

void TZQRTreeNode::FullExpand() {
    TZQRTree::TUpdateGroup group(FOwner);
    // Opens the ancestors too, so the whole subtree comes into view and not just the flags inside
    // it.
    Expand();
    std::vector<TZQRTreeNode*> stack(FChildIds.begin(), FChildIds.end());
    while (!stack.empty()) {
        TZQRTreeNode* x = stack.back();
        stack.pop_back();
        x->Expand();
        for (TZQRTreeNode* c : x->FChildIds)
            stack.push_back(c);
    }
}

// ---- visibility

void TZQRTreeNode::SetHidden(bool value) {
    if (value == FHidden)
        return;
    // Tested before anything changes, so a refused call leaves the root as it was.
    if (value && IsRoot())
        throw ETZQRTreeError(tetHideRoot);
    TZQRTree::TUpdateGroup group(FOwner);
    FOwner->InvalidateRows();
    // Remembered because the flag alone does not decide: with ShowHidden on, or for a node that
    // was filtered out, setting it changes nothing on show.
    const bool wasVisible = Visible();
    FHidden = value;
    if (!value && FCountVisibleChildren < 0) {
        // A full recalculation shuts a hidden node out with -1; unhiding it
        // must count its children again, or it would stay invisible.
        int count = 0;
        for (TZQRTreeNode* c : FChildIds)
            if (c->Visible())
                ++count;
        // The rule of RecalcOwnVisibility: without visible children the node must pass the filter
        // itself, otherwise it stays shut out even when no longer hidden.
        FCountVisibleChildren = (count == 0 && !IsRoot() && !FItem->Filter(FOwner)) ? -1 : count;
    }
    const bool nowVisible = Visible();
    // A node that drops out of view gives up its mark, and UnmarkSubNodes clears those of the
    // visible nodes below it. With ShowHidden on the node stays visible and the marks stay too.
    if (wasVisible != nowVisible && FParent && !nowVisible) {
        FMarked = false;
        if (HasMarked()) {
            UnmarkSubNodes();
            FullRecalcMarking();
        }
        FOwner->NotifyMarks();
    }
    // Needed in each case, since the rows, nodes and marks handed to the parent may all differ
    // now.
    Propagate();
}

void TZQRTreeNode::Unhide() {
    TZQRTree::TUpdateGroup group(FOwner);
    // One hidden ancestor is enough to keep the node out of sight, so the flag is cleared all the
    // way up.
    for (TZQRTreeNode* x = this; x; x = x->FParent)
        x->SetHidden(false);
}

void TZQRTreeNode::RecalcOwnVisibility() {
    TZQRTree::TUpdateGroup group(FOwner);
    FOwner->InvalidateRows();
    // Recounts direct children only and trusts their own state, so changes further down have to be
    // settled first.
    int count = 0;
    for (TZQRTreeNode* c : FChildIds)
        if (c->Visible())
            ++count;
    // A node that fails the filter is still shown while it has a visible child, so that the child
    // can be reached: one such child gives 1, none gives -1.
    if (count == 0 && !IsRoot() && !FItem->Filter(FOwner))
        count = -1;
    FCountVisibleChildren = count;
    if (ReallyHidden() && FMarked) {
        FMarked = false;
        FOwner->NotifyMarks();
    }
    Propagate();
}

// Recounts the subtree's visible-node, mark and row counts from the present
// flags, children before parents, then hands the change of this node's share
// to its ancestors, so that their counts stay exact too.
void TZQRTreeNode::RecountSubtree() {
    std::vector<TZQRTreeNode*> order;
    std::vector<TZQRTreeNode*> stack{this};
    while (!stack.empty()) {
        TZQRTreeNode* x = stack.back();
        stack.pop_back();
        order.push_back(x);
        for (TZQRTreeNode* c : x->FChildIds)
            stack.push_back(c);
    }
    // The collected order has parents before children; reading it backwards means each node adds
    // up children that are already finished.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        (*it)->RecountOwn();
    Propagate();
}

void TZQRTreeNode::RecountOwn() {
    // Rebuilds three counts from the children and leaves FCountVisibleChildren alone, so that one
    // has to be right beforehand because Visible depends on it.
    FCountAllVisibleChildren = 0;
    FCountMarkedChildren = 0;
    FChildRows = 0;
    for (TZQRTreeNode* c : FChildIds) {
        const bool vis = c->Visible();
        // The recorded shares are set along with the counts; a later Propagate from this child
        // then sees no difference and adds nothing twice.
        c->FAccVisible = vis;
        c->FAccVisibleNodes = vis ? 1 + c->FCountAllVisibleChildren : 0;
        c->FAccMarked = (c->FMarked ? 1 : 0) + c->FCountMarkedChildren;
        c->FAccRows = c->CountRows();
        FCountAllVisibleChildren += c->FAccVisibleNodes;
        FCountMarkedChildren += c->FAccMarked;
        FChildRows += c->FAccRows;
    }
    // The children's rows were recorded without RowTreeAdd, so the old sums no longer match.
    RowTreeInvalidate();
}

void TZQRTreeNode::FullRecalcVisibility() {
    TZQRTree::TUpdateGroup group(FOwner);
    FOwner->InvalidateRows();
    FOwner->NotifyMarks();
    // A hidden node is shut out as a whole. The visibility counts inside its subtree keep their
    // old values; SetHidden counts the direct children again when the node is shown.
    if (FHidden && ReallyHidden()) {
        FCountVisibleChildren = -1;
        if (HasMarked())
            UnmarkSubNodes();
    } else {
        // Own visibility of every node of the subtree, children before
        // parents; whether an ancestor is hidden is carried down.
        const bool showHidden = FOwner->ShowHidden();
        bool aboveHidden = false;
        // Only the flags above the start are gathered here; the walk below adds those inside the
        // subtree. The topmost node is left out, as in ReallyHidden.
        for (const TZQRTreeNode* x = FParent; x && x->FParent; x = x->FParent)
            aboveHidden = aboveHidden || x->FHidden;
        std::vector<std::pair<TZQRTreeNode*, bool>> order;
        std::vector<std::pair<TZQRTreeNode*, bool>> stack{{this, aboveHidden}};
        while (!stack.empty()) {
            auto [x, above] = stack.back();
            stack.pop_back();
            order.push_back({x, above});
            // What the children inherit: hidden if something above is, or if x itself is. A node
            // without a parent does not pass its flag on.
            const bool below = above || (x->FParent && x->FHidden);
            for (TZQRTreeNode* c : x->FChildIds)
                stack.push_back({c, below});
        }
        // Backwards, so the children's visibility is final when their parent counts them.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            TZQRTreeNode* x = it->first;
            int count = 0;
            for (TZQRTreeNode* c : x->FChildIds)
                if (c->Visible())
                    ++count;
            if (count == 0 && !x->IsRoot() && !x->FItem->Filter(FOwner))
                count = -1;
            x->FCountVisibleChildren = count;
            // Marks vanish from nodes that cannot be seen because of a hidden flag, but stay on
            // those that only fail the filter.
            const bool reallyHidden = !showHidden && x->FParent && (it->second || x->FHidden);
            if (reallyHidden)
                x->FMarked = false;
        }
    }
    // Flags and counts were written directly above, without Propagate, so the shares of the whole
    // subtree have to be made to agree again.
    RecountSubtree();
}

// ---- marking

void TZQRTreeNode::SetMarked(bool value) {
    if (value == FMarked)
        return;
    FMarked = value;
    // Counts come before the notice: outside an update group NotifyMarks calls the observers at
    // once, and they must find the new numbers.
    Propagate();
    FOwner->NotifyMarks();
}

// Walks the subtree in pre-order; `visit` says whether to go below a node.
template <typename F> static void walkDown(TZQRTreeNode* start, F visit) {
    std::vector<TZQRTreeNode*> stack{start};
    while (!stack.empty()) {
        TZQRTreeNode* x = stack.back();
        stack.pop_back();
        if (!visit(x))
            continue;
        // Children are pushed last to first, so they come off the stack in the view's order. They
        // are read only after the visit of their parent.
        for (int i = x->CountChildren() - 1; i >= 0; --i)
            stack.push_back(x->GetChild(i));
    }
}

void TZQRTreeNode::MarkSubNodes() {
    if (!Visible())
        return;
    TZQRTree::TUpdateGroup group(FOwner);
    // A node that is not visible ends its branch, so marks are not set on anything below it, even
    // if its children would count as visible by themselves.
    walkDown(this, [](TZQRTreeNode* x) {
        if (!x->Visible())
            return false;
        x->SetMarked(true);
        return true;
    });
}

void TZQRTreeNode::MarkSubNodesOnly() {
    if (!Visible())
        return;
    TZQRTree::TUpdateGroup group(FOwner);
    // Leaves this node's own mark alone, though the node has to be visible for its children to be
    // marked.
    for (int i = 0; i < CountChildren(); ++i)
        GetChild(i)->MarkSubNodes();
}

void TZQRTreeNode::UnmarkSubNodes() {
    TZQRTree::TUpdateGroup group(FOwner);
    // The node itself whether visible or not; below it visible children only.
    std::vector<TZQRTreeNode*> stack{this};
    while (!stack.empty()) {
        TZQRTreeNode* x = stack.back();
        stack.pop_back();
        x->SetMarked(false);
        for (TZQRTreeNode* c : x->FChildIds)
            if (c->Visible())
                stack.push_back(c);
    }
}

void TZQRTreeNode::UnmarkSubNodesOnly() {
    TZQRTree::TUpdateGroup group(FOwner);
    for (TZQRTreeNode* c : std::vector<TZQRTreeNode*>(FChildIds))
        if (c->Visible())
            c->UnmarkSubNodes();
}

void TZQRTreeNode::InvertSubNodesMarking() {
    if (!Visible())
        return;
    TZQRTree::TUpdateGroup group(FOwner);
    walkDown(this, [](TZQRTreeNode* x) {
        if (!x->Visible())
            return false;
        // Each visible node flips separately, this one included, so a partly marked branch ends up
        // with the opposite part marked.
        x->SetMarked(!x->FMarked);
        return true;
    });
}

void TZQRTreeNode::FullRecalcMarking() {
    TZQRTree::TUpdateGroup group(FOwner);
    // Changes no marks. It rebuilds the counts from the flags, for callers that may have changed
    // marks without keeping the counts in step.
    RecountSubtree();
    FOwner->NotifyMarks();
}

// ---- aggregated data

void TZQRTreeNode::CheckDepth(int depth) const {
    // Counts the nodes on the way up, starting from `depth`. From 0, a chain of 101 nodes ends at
    // depth 100 and passes; one more raises the error. A ring of parents would hit this limit
    // instead of looping forever.
    for (const TZQRTreeNode* x = this; x; x = x->FParent, ++depth)
        if (depth > kMaxDataDepth)
            throw ETZQRTreeError(tetCircular);
}

void TZQRTreeNode::RecalcData() {
    // A node without children holds data of its own, which a reset would destroy. With children,
    // the data becomes the sum of the direct ones, so those must be current first.
    if (!HasChildren())
        return;
    FItem->ResetData();
    for (TZQRTreeNode* c : FChildIds)
        FItem->SumData(c->FItem);
}

void TZQRTreeNode::RecalcDataUp(int depth) {
    CheckDepth(depth);
    FOwner->InvalidateRows();
    if (!FOwner->FManager || !FOwner->FManager->ItemsCarryData())
        return;
    // From the bottom up, so each ancestor adds up children whose sums are already new.
    for (TZQRTreeNode* x = this; x; x = x->FParent)
        x->RecalcData();
}

void TZQRTreeNode::RecalcNodeOnlyAndNotParent() {
    RecalcData();
    FOwner->InvalidateRows();
}

void TZQRTreeNode::ResortUp() {
    // Begins with this node's place in its parent's list and goes on upwards, since new sums can
    // move each ancestor among its siblings too.
    for (TZQRTreeNode* x = this; x->FParent; x = x->FParent) {
        TZQRTreeNode* p = x->FParent;
        const auto& s = p->FSortedChildren;
        const int pos = x->FSortedPos;
        const int n = int(s.size());
        // Where the binary insertion would put it again: skip the move when
        // that is its present place.
        const bool inPlace =
            (pos == 0 || x->FItem->CompareData(s[size_t(pos - 1)]->FItem, FOwner) > 0) &&
            (pos == n - 1 || x->FItem->CompareData(s[size_t(pos + 1)]->FItem, FOwner) <= 0);
        if (!inPlace) {
            p->EraseSorted(x);
            p->InsertSorted(x);
            // Only the order on show matters to the prefix sums; with the users' order displayed
            // they stay valid.
            if (!FOwner->FUsersOrder)
                p->RowTreeInvalidate();
        }
    }
    FOwner->InvalidateRows();
}

// ---- users' order

void TZQRTreeNode::PlaceAfterNode(TZQRTreeNode* node) {
    if (!node || node == this || !FParent)
        return;
    // Naming the parent as the node to follow means the first place among its children.
    if (node == FParent) {
        FParent->EraseUsers(this);
        FParent->InsertUsers(0, this);
    } else if (node->FParent == FParent) {
        FParent->EraseUsers(this);
        // Read after the removal, which has already renumbered the list. Moving the child at 0
        // behind the one at 2: the target slides to 1 and the child is inserted at 2.
        FParent->InsertUsers(node->FUsersPos + 1, this);
    } else {
        // Anything that is neither parent nor sibling is ignored, so this method does not move a
        // node between parents.
        return;
    }
    if (FOwner->FUsersOrder)
        FParent->RowTreeInvalidate();
    FOwner->InvalidateRows();
}

void TZQRTreeNode::SortNodeOnly() {
    // Sets the users' order back to ascending id. The sorted order by CompareData is not affected.
    SetUsersList(FChildIds);
    RecalcOwnVisibility();
}

void TZQRTreeNode::SortNodeAndContents() {
    TZQRTree::TUpdateGroup group(FOwner);
    std::vector<TZQRTreeNode*> stack{this};
    while (!stack.empty()) {
        TZQRTreeNode* x = stack.back();
        stack.pop_back();
        x->SortNodeOnly();
        for (TZQRTreeNode* c : x->FChildIds)
            stack.push_back(c);
    }
}

// ---- id lists

void TZQRTreeNode::GetVisibleSubnodes(TIntSortList& nodes) const {
    // The start node is listed even when it is not visible itself. Below it, an invisible node
    // cuts off its branch.
    walkDown(const_cast<TZQRTreeNode*>(this), [&](TZQRTreeNode* x) {
        if (x != this && !x->Visible())
            return false;
        nodes.Add(idOf(x));
        return true;
    });
}

void TZQRTreeNode::GetAllSubnodes(TIntSortList& nodes) const {
    walkDown(const_cast<TZQRTreeNode*>(this), [&](TZQRTreeNode* x) {
        nodes.Add(idOf(x));
        return true;
    });
}

void TZQRTreeNode::GetAllSubleafs(TIntSortList& nodes) const {
    walkDown(const_cast<TZQRTreeNode*>(this), [&](TZQRTreeNode* x) {
        // Folders are left out even when empty, and so is a root without children.
        if (!x->HasChildren() && !x->FItem->IsFolder() && !x->IsRoot())
            nodes.KeySortAdd(idOf(x));
        return true;
    });
}

// ---- state

void TZQRTreeNode::ClearState() {
    // Writes the flags without touching any counts, so the caller has to recalculate afterwards,
    // as TZQRTree::ClearState does.
    FExpanded = false;
    FMarked = false;
    FHidden = false;
}

void TZQRTreeNode::SaveState(TValueWriter& writer) const {
    // The order of the three flags is part of the saved format. RestoreState reads them in this
    // order, and the restore loops skip three booleans for an id they do not know.
    writer.WriteBoolean(FExpanded);
    writer.WriteBoolean(FMarked);
    writer.WriteBoolean(FHidden);
}

void TZQRTreeNode::RestoreState(TValueReader& reader) {
    // All three are read before any is stored, so a stream that breaks off in between leaves this
    // node unchanged.
    const bool expanded = reader.ReadBoolean();
    const bool marked = reader.ReadBoolean();
    const bool hidden = reader.ReadBoolean();
    FExpanded = expanded;
    FMarked = marked;
    FHidden = hidden && !IsRoot();   // the root is never hidden
}

// ---------------------------------------------------------------- manager

TZQRTreeManager::TZQRTreeManager() = default;

// Kept out of the constructor, where a descendant's version of CreateRootItem could not be reached
// and the base version would throw.
void TZQRTreeManager::Init() { CreateRootItem(); }

TZQRTreeManager::~TZQRTreeManager() {
    // Views outliving their manager lose their nodes rather than keep
    // pointers to freed items.
    for (TZQRTree* t : std::vector<TZQRTree*>(FTrees)) {
        // Nodes go before the items they point to. Clearing FManager also keeps the view from
        // calling back when it is destroyed later.
        t->FreeNodes();
        t->FManager = nullptr;
    }
    for (TZQRTreeItem* it : FItems)
        delete it;
}

int TZQRTreeManager::FindIndex(std::int32_t id, bool& found) const {
    // FItemIds repeats the ids of FItems at the same indexes, sorted, so the search need not touch
    // the items. Both lists have to change together. For a missing id the result is the place to
    // insert it.
    const int idx = lowerId(FItemIds, id);
    found = idx < int(FItemIds.size()) && FItemIds[size_t(idx)] == id;
    return idx;
}

void TZQRTreeManager::StoreItem(TZQRTreeItem* item) {
    if (!item)
        return;
    if (int(FItems.size()) >= kTreeItemLimit)
        throw ETZQRTreeError(tetCountLimit);
    bool found = false;
    // Stores the item without telling the views; they pick it up when BuildNodes runs. An item
    // whose id is taken is not stored, so the manager does not own it.
    const int idx = FindIndex(item->GetId(), found);
    if (!found) {
        FItems.insert(FItems.begin() + idx, item);
        FItemIds.insert(FItemIds.begin() + idx, item->GetId());
    }
}

void TZQRTreeManager::CreateRootItem() { throw ENotRedefined("TZQRTreeManager.CreateRootItem"); }

TZQRTreeItem* TZQRTreeManager::GetItem(std::int32_t id) const {
    bool found = false;
    const int idx = FindIndex(id, found);
    return found ? FItems[size_t(idx)] : nullptr;
}

TZQRTreeItem* TZQRTreeManager::ItemByIndex(int index) const {
    if (index < 0 || index >= CountItems())
        throw EListError(index);
    return FItems[size_t(index)];
}

void TZQRTreeManager::RegisterTree(TZQRTree* tree) { FTrees.push_back(tree); }

void TZQRTreeManager::UnregisterTree(TZQRTree* tree) {
    const auto it = std::find(FTrees.begin(), FTrees.end(), tree);
    if (it != FTrees.end())
        FTrees.erase(it);
}

int TZQRTreeManager::AddItem(TZQRTreeItem* item) {
    if (!item)
        return -1;
    bool found = false;
    const int idx = FindIndex(item->GetId(), found);
    // An id can be used only once. The caller gets -1 and the manager does not take the item over.
    if (found)
        return -1;
    if (int(FItems.size()) >= kTreeItemLimit)
        throw ETZQRTreeError(tetCountLimit);
    FItems.insert(FItems.begin() + idx, item);
    FItemIds.insert(FItemIds.begin() + idx, item->GetId());
    // The item is in the lists by now, so observers called from a view can already look it up. A
    // view that has no node for the item's parent does not create one for the item.
    for (size_t i = 0; i < FTrees.size(); ++i)
        FTrees[i]->AddNode(item);
    return idx;
}

void TZQRTreeManager::DelItem(std::int32_t itemId) {
    if (!GetItem(itemId))
        return;
    // The nodes go first, because removing them still reads the id from the item that is deleted
    // below.
    for (size_t i = 0; i < FTrees.size(); ++i)
        if (TZQRTreeNode* n = FTrees[i]->GetNode(itemId))
            FTrees[i]->RemoveNode(n);
    bool found = false;
    // Searched for only now, since observers may have run during the removals and an earlier index
    // could be out of date.
    const int idx = FindIndex(itemId, found);
    if (found) {
        delete FItems[size_t(idx)];
        FItems.erase(FItems.begin() + idx);
        FItemIds.erase(FItemIds.begin() + idx);
    }
}

void TZQRTreeManager::ReadData() {
    // Runs over a copy, because the list itself changes when a view is registered or unregistered
    // on the way.
    for (TZQRTree* t : std::vector<TZQRTree*>(FTrees))
        t->BuildNodes();
}

void TZQRTreeManager::ChangeItem(const TZQRTreeItem* item) {
    if (!item)
        return;
    for (TZQRTree* t : std::vector<TZQRTree*>(FTrees))
        t->DoChangeItem(item);
}

void TZQRTreeManager::ChangeItemParent(std::int32_t itemId, std::int32_t newParentId) {
    for (TZQRTree* t : std::vector<TZQRTree*>(FTrees))
        t->DoChangeItemParent(itemId, newParentId);
}

void TZQRTreeManager::ChangeItemId(std::int32_t oldId, std::int32_t newId) {
    TZQRTreeItem* item = GetItem(oldId);
    if (!item)
        return;
    // Only this kind of item can take a new id. It is checked before any list is changed.
    auto* open = dynamic_cast<TOpenZQRTreeItem*>(item);
    if (!open)
        throw std::runtime_error("TZQRTreeManager.ChangeItemId: Item is not TOpenZQRTreeItem descendant");
    // Two items with one id, or a root without its id, would corrupt every
    // lookup: such a change is refused.
    if (oldId == newId || oldId == kRootId || newId == kRootId || newId == kRootParentId || GetItem(newId))
        return;
    // The views come before SetId: MoveNodeId finds the node among its siblings through the item's
    // id, which must still be the old one.
    for (TZQRTree* t : std::vector<TZQRTree*>(FTrees))
        t->MoveNodeId(oldId, newId);
    bool found = false;
    const int from = FindIndex(oldId, found);
    // Taken out and put in again to keep both lists sorted. Changing 4 to 9 in {1, 4, 7} removes
    // index 1 and inserts at index 2, which gives {1, 7, 9}.
    FItems.erase(FItems.begin() + from);
    FItemIds.erase(FItemIds.begin() + from);
    open->SetId(newId);
    const int to = FindIndex(newId, found);
    FItems.insert(FItems.begin() + to, item);
    FItemIds.insert(FItemIds.begin() + to, newId);
}

void TZQRTreeManager::Clear() {
    // Again nodes before items. The views stay without nodes until BuildNodes runs, which ReadData
    // calls for each of them.
    for (TZQRTree* t : std::vector<TZQRTree*>(FTrees))
        t->FreeNodes();
    for (TZQRTreeItem* it : FItems)
        delete it;
    FItems.clear();
    FItemIds.clear();
    CreateRootItem();
}

// ---------------------------------------------------------------- view

TZQRTree::TUpdateGroup::TUpdateGroup(const TZQRTree* tree) : FTree(const_cast<TZQRTree*>(tree)) {
    // Groups nest: Collapse inside a larger change only raises the depth, and the notice waits for
    // the outermost group.
    ++FTree->FGroupDepth;
}

TZQRTree::TUpdateGroup::~TUpdateGroup() {
    if (--FTree->FGroupDepth == 0)
        FTree->EndGroup();
}

void TZQRTree::InvalidateRows() const {
    // A rows notice is raised only if rows were asked for since the last one, so many changes in a
    // row cost observers one message until they read rows again.
    if (FHasRows) {
        FHasRows = false;
        FRowsPending = true;
    }
    if (FGroupDepth == 0)
        EndGroup();
}

void TZQRTree::NotifyMarks() const {
    if (!FObservers.empty())
        FMarksPending = true;
    if (FGroupDepth == 0)
        EndGroup();
}

void TZQRTree::EndGroup() const {
    if (!FRowsPending && !FMarksPending)
        return;
    const bool rows = FRowsPending;
    // Cleared before the calls, so a change that an observer makes raises a fresh notice instead
    // of being lost.
    FRowsPending = false;
    FMarksPending = false;
    auto* self = const_cast<TZQRTree*>(this);
    for (TZQRTreeObserver* o : std::vector<TZQRTreeObserver*>(FObservers)) {
        // When both kinds are pending only the rows notice goes out, so an observer has to refresh
        // its marks on that one too.
        if (rows)
            o->TreeRowsChanged(self);
        else
            o->TreeMarksChanged(self);
    }
}

void TZQRTree::AddObserver(TZQRTreeObserver* observer) {
    if (observer && std::find(FObservers.begin(), FObservers.end(), observer) == FObservers.end())
        FObservers.push_back(observer);
}

void TZQRTree::RemoveObserver(TZQRTreeObserver* observer) {
    const auto it = std::find(FObservers.begin(), FObservers.end(), observer);
    if (it != FObservers.end())
        FObservers.erase(it);
}

TZQRTree::TZQRTree(TZQRTreeManager* manager) : FManager(manager) {
    FManager->RegisterTree(this);
    try {
        // An exception here means the destructor will not run, so the handler below undoes the
        // registration and frees the nodes by hand.
        if (FManager->CountItems() > 0)
            BuildNodes();
    } catch (...) {
        FManager->UnregisterTree(this);
        FreeNodes();
        throw;
    }
}

TZQRTree::~TZQRTree() {
    // Observers are told while the nodes still exist. After that they are dropped, and the manager
    // forgets the view before its nodes go.
    for (TZQRTreeObserver* o : std::vector<TZQRTreeObserver*>(FObservers))
        o->TreeDestroying(this);
    FObservers.clear();
    if (FManager)
        FManager->UnregisterTree(this);
    FGroupDepth = 1;   // no more notifications
    FreeNodes();
}

void TZQRTree::FreeNodes() {
    // Deletes all nodes without unlinking them one by one, since none remains. The items stay with
    // the manager.
    for (TZQRTreeNode* n : FNodes)
        delete n;
    FNodes.clear();
    FNodeIds.clear();
    InvalidateRows();
}

int TZQRTree::FindNodeIndex(std::int32_t id, bool& found) const {
    // Works like the manager's FindIndex, on FNodes and FNodeIds, which also have to be changed
    // together.
    const int idx = lowerId(FNodeIds, id);
    found = idx < int(FNodeIds.size()) && FNodeIds[size_t(idx)] == id;
    return idx;
}

TZQRTreeNode* TZQRTree::GetNode(std::int32_t nodeId) const {
    bool found = false;
    const int idx = FindNodeIndex(nodeId, found);
    return found ? FNodes[size_t(idx)] : nullptr;
}

int TZQRTree::IndexOfNode(std::int32_t nodeId) const {
    bool found = false;
    const int idx = FindNodeIndex(nodeId, found);
    return found ? idx : -1;
}

TZQRTreeNode* TZQRTree::GetNodeByIndex(int index) const {
    if (index < 0 || index >= CountNodes())
        throw EListError(index);
    return FNodes[size_t(index)];
}

void TZQRTree::SetUsersOrder(bool value) {
    if (value != FUsersOrder) {
        FUsersOrder = value;
        ++FOrderGen;   // every prefix-sum tree follows the other order now
    }
    InvalidateRows();
}

int TZQRTree::AddItem(TZQRTreeItem* item) { return FManager ? FManager->AddItem(item) : -1; }

void TZQRTree::DelItem(std::int32_t itemId) {
    if (itemId == kRootId || !FManager)
        return;
    FManager->DelItem(itemId);
}

void TZQRTree::ReadData() {
    if (FManager)
        FManager->ReadData();
}

void TZQRTree::Clear() {
    if (FManager)
        FManager->Clear();
}

void TZQRTree::ChangeItem(const TZQRTreeItem* item) {
    if (FManager)
        FManager->ChangeItem(item);
}

void TZQRTree::ChangeItemId(std::int32_t oldId, std::int32_t newId) {
    if (FManager)
        FManager->ChangeItemId(oldId, newId);
}

void TZQRTree::ChangeItemParent(std::int32_t itemId, std::int32_t newParentId) {
    if (FManager)
        FManager->ChangeItemParent(itemId, newParentId);
}

void TZQRTree::BuildNodes() {
    TUpdateGroup group(this);
    FreeNodes();
    const int count = FManager->CountItems();
    if (count == 0)
        return;
    if (count > kTreeItemLimit)
        throw ETZQRTreeError(tetCountLimit);
    FNodes.reserve(size_t(count));
    FNodeIds.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // Items come in ascending id, so the node list is sorted from the start and node i belongs
        // to item i.
        FNodes.push_back(new TZQRTreeNode(this, FManager->ItemByIndex(i)));
        FNodeIds.push_back(FManager->FItemIds[size_t(i)]);
    }

    // Parents first, checked before anything is linked: an item that is its
    // own parent, or a ring of items that are each other's parents, is a
    // circular reference.
    std::vector<int> parentIdx(size_t(count), -1);
    for (int i = 0; i < count; ++i) {
        TZQRTreeNode* n = FNodes[size_t(i)];
        if (n->IsRoot())
            continue;
        const std::int32_t pid = n->FItem->GetParentId();
        if (pid == idOf(n))
            throw ETZQRTreeError(tetCircular);
        // An id without a node gives -1, as for the root. Such a node stays a top node of its own,
        // outside the root's tree.
        parentIdx[size_t(i)] = IndexOfNode(pid);
    }
    std::vector<char> state(size_t(count), 0);   // 0 new, 1 on the path, 2 done
    std::vector<int> path;
    for (int i = 0; i < count; ++i) {
        int j = i;
        path.clear();
        // Follows the parents until it meets a node seen before. If 2 has parent 5 and 5 has
        // parent 2, the path from 2 comes back to a node in state 1, which is a ring; meeting
        // state 2 means the rest was checked earlier. Each node joins a path once, so the cost
        // does not grow with depth.
        while (j >= 0 && state[size_t(j)] == 0) {
            state[size_t(j)] = 1;
            path.push_back(j);
            j = parentIdx[size_t(j)];
        }
        if (j >= 0 && state[size_t(j)] == 1)
            throw ETZQRTreeError(tetCircular);
        for (int k : path)
            state[size_t(k)] = 2;
    }

    // Nodes come in ascending id, so the id list and the users' list (by id)
    // are filled by appending.
    for (int i = 0; i < count; ++i) {
        if (parentIdx[size_t(i)] < 0)
            continue;
        TZQRTreeNode* n = FNodes[size_t(i)];
        TZQRTreeNode* p = FNodes[size_t(parentIdx[size_t(i)])];
        // Linked directly instead of through Attach, which would search, renumber and propagate
        // for each node. The counts are made in one go at the end.
        n->FParent = p;
        p->FChildIds.push_back(n);
        n->FUsersPos = int(p->FUsersChildren.size());
        p->FUsersChildren.push_back(n);
        p->FSortedChildren.push_back(n);
    }
    // Sorted order as repeated insertion before equals gives it: equal
    // entries end up in descending id.
    for (TZQRTreeNode* p : FNodes) {
        if (p->FSortedChildren.size() > 1)
            std::stable_sort(p->FSortedChildren.begin(), p->FSortedChildren.end(),
                             [this](TZQRTreeNode* a, TZQRTreeNode* b) {
                                 // Among equal items 3, 5 and 8 the result is 8, 5, 3, the same as
                                 // InsertSorted gives when they arrive in that order.
                                 const int c = a->FItem->CompareData(b->FItem, this);
                                 return c != 0 ? c < 0 : idOf(a) > idOf(b);
                             });
        p->RenumberSorted(0);
    }
    InvalidateRows();
    // First the counts, also for trees outside the root's, then the summed data, then visibility,
    // because a filter may look at the sums.
    RecountOrphans();
    Recalc();
    RecalcVisibility();
}

// Nodes outside the root's tree keep exact counts of their own subtrees.
void TZQRTree::RecountOrphans() {
    for (TZQRTreeNode* n : FNodes)
        if (!n->FParent && !n->IsRoot())
            n->RecountSubtree();
    if (TZQRTreeNode* root = RootNode())
        root->RecountSubtree();
}

void TZQRTree::AddNode(TZQRTreeItem* item) {
    if (CountNodes() >= kTreeItemLimit)
        throw ETZQRTreeError(tetCountLimit);
    bool found = false;
    const int idx = FindNodeIndex(item->GetId(), found);
    if (found)
        return;
    TZQRTreeNode* parent = GetNode(item->GetParentId());
    if (!parent)
        return;   // items come after their parents
    TUpdateGroup group(this);
    parent->CheckDepth(0);   // refused before the view changes
    auto* node = new TZQRTreeNode(this, item);
    // The mark is set before the node is linked, so Propagate counts it together with the node
    // when AddChild attaches it.
    if (AutoMark && parent->FMarked)
        node->FMarked = true;
    FNodes.insert(FNodes.begin() + idx, node);
    FNodeIds.insert(FNodeIds.begin() + idx, item->GetId());
    parent->AddChild(node);
    if (node->FMarked)
        NotifyMarks();
    InvalidateRows();
}

void TZQRTree::RemoveNode(TZQRTreeNode* node) {
    if (!node || node->IsRoot())
        return;
    TUpdateGroup group(this);
    // Children become orphans; their share leaves the ancestors' counts
    // together with the node's own (Detach below).
    const std::vector<TZQRTreeNode*> kids = node->Order();
    // Works on a copy of the child list. Each child keeps its own subtree but becomes a top node,
    // its item gets parent id 0, and DropCounts wipes the share its old parent had recorded.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        (*it)->SetParentField(nullptr);
        (*it)->DropCounts();
    }
    node->FChildIds.clear();
    node->FUsersChildren.clear();
    node->FSortedChildren.clear();
    // The node's own recorded share still includes its former children, so this one step takes the
    // whole subtree out of the ancestors' counts.
    if (node->FParent)
        node->FParent->RemoveChild(node);
    bool found = false;
    const int idx = FindNodeIndex(idOf(node), found);
    if (found && FNodes[size_t(idx)] == node) {
        FNodes.erase(FNodes.begin() + idx);
        FNodeIds.erase(FNodeIds.begin() + idx);
    }
    // The node's mark count still stems from before the children left, so marks below it cause a
    // notice as well.
    if (node->FMarked || node->FCountMarkedChildren)
        NotifyMarks();
    delete node;
    InvalidateRows();
}

int TZQRTree::CountRows() const {
    // Notes that someone knows the rows now; without this InvalidateRows would send no notice.
    FHasRows = true;
    const TZQRTreeNode* root = RootNode();
    return root ? root->CountRows() : 0;
}

TZQRTreeNode* TZQRTree::GetNodeByRow(int index) const {
    FHasRows = true;
    TZQRTreeNode* x = RootNode();
    if (!x || index < 0 || index >= x->CountRows())
        return nullptr;
    int row = index;
    // Row 0 is the root. Each round takes off the node's own row and lets FindRowChild pick the
    // child, until the offset is 0 and the node itself is meant. With children of 3 rows and 1
    // row, index 4 becomes 3, skips the first child and ends at the second.
    while (row > 0) {
        row -= 1;   // the node's own row
        const int i = x->FindRowChild(row);
        if (i >= x->CountChildren())
            return nullptr;
        x = x->Order()[size_t(i)];
    }
    return x;
}

int TZQRTreeNode::Row() const {
    FOwner->FHasRows = true;
    if (!Visible())
        return -1;
    int row = 0;
    const TZQRTreeNode* x = this;
    // The reverse of GetNodeByRow: each level adds one row for the parent and the rows of the
    // siblings before x. The second child behind one with 3 rows gets 1 + 3 = 4.
    while (x->FParent) {
        const TZQRTreeNode* p = x->FParent;
        // A collapsed or invisible ancestor means the node has no row at all.
        if (!p->Visible() || !p->FExpanded)
            return -1;
        row += 1 + p->RowsBefore(x->OrderPos());
        x = p;
    }
    // The climb can also end at a top node outside the root's tree, whose nodes have no rows.
    return x->IsRoot() ? row : -1;
}

void TZQRTree::Recalc() {
    TUpdateGroup group(this);
    InvalidateRows();
    if (!FManager || !FManager->ItemsCarryData())
        return;
    std::vector<TZQRTreeNode*> tops;
    // Trees outside the root's are summed too, so their data is right should they be attached
    // again.
    for (TZQRTreeNode* n : FNodes)
        if (!n->FParent)
            tops.push_back(n);
    for (TZQRTreeNode* top : tops) {
        std::vector<TZQRTreeNode*> order{top};
        // The vector grows while it is read, so the loop goes by index; iterators would not
        // survive push_back. Parents end up before children, and the reversed pass below then adds
        // up from the leaves.
        for (size_t i = 0; i < order.size(); ++i)
            for (TZQRTreeNode* c : order[i]->FChildIds)
                order.push_back(c);
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            (*it)->RecalcData();
    }
}

void TZQRTree::RecalcVisibility() {
    if (TZQRTreeNode* root = RootNode())
        root->FullRecalcVisibility();
}

void TZQRTree::RecalcMarking() {
    if (TZQRTreeNode* root = RootNode())
        root->FullRecalcMarking();
}

bool TZQRTree::HasMarked() const {
    const TZQRTreeNode* root = RootNode();
    if (!root)
        return false;
    return root->FMarked || root->HasMarked();
}

int TZQRTree::NextMarkedNode(int nodeIndex) const {
    // Goes by index in ascending id, not by the order on show. The start is excluded, so -1 begins
    // at the first node.
    for (int i = std::max(nodeIndex + 1, 0); i < CountNodes(); ++i)
        if (FNodes[size_t(i)]->FMarked)
            return i;
    return -1;
}

int TZQRTree::NextVisibleNode(int nodeIndex) const {
    if (nodeIndex < 0 || nodeIndex >= CountNodes())
        return -1;
    const TZQRTreeNode* n = FNodes[size_t(nodeIndex)];
    // Takes and returns an index into the id list but moves in the view's order: into an open node
    // first, otherwise on to the next sibling.
    if (n->HasVisibleChildren() && n->FExpanded) {
        const int c = n->FirstVisibleChild();
        if (c >= 0)
            return IndexOfNode(idOf(n->Order()[size_t(c)]));
    }
    // Without a later sibling the search goes on with the parent's siblings, until the root's
    // children are used up.
    for (const TZQRTreeNode* x = n; x->FParent; x = x->FParent) {
        const TZQRTreeNode* p = x->FParent;
        const int s = p->NextVisibleChild(x->OrderPos());
        if (s >= 0)
            return IndexOfNode(idOf(p->Order()[size_t(s)]));
        if (p->IsRoot())
            return -1;
    }
    return -1;
}

int TZQRTree::LastVisibleNode() const {
    // An empty tree has 0 rows, so the index is -1, no node is found and the error is raised.
    const TZQRTreeNode* n = GetNodeByRow(CountRows() - 1);
    if (!n)
        throw ETZQRTreeError(tetLastVisible);
    return IndexOfNode(idOf(n));
}

void TZQRTree::MarkFromNodeToNode(TZQRTreeNode* fromNode, TZQRTreeNode* toNode, bool mark) {
    if (!fromNode || !toNode)
        return;
    // Both ends need a row. If one is hidden, inside a collapsed branch or outside the root's
    // tree, nothing is marked.
    const int fromRow = fromNode->Row();
    const int toRow = toNode->Row();
    if (fromRow == -1 || toRow == -1)
        return;
    // The ends may be given in either order. If both are the same node, it is marked once and the
    // loop stops.
    TZQRTreeNode* start = fromRow < toRow ? fromNode : toNode;
    TZQRTreeNode* end = fromRow < toRow ? toNode : fromNode;
    TUpdateGroup group(this);
    int idx = IndexOfNode(idOf(start));
    while (idx >= 0) {
        TZQRTreeNode* n = FNodes[size_t(idx)];
        n->SetMarked(mark);
        if (n == end)
            break;
        idx = NextVisibleNode(idx);
    }
}

// ---- state of the view

void TZQRTree::ClearState() {
    TZQRTreeNode* root = RootNode();
    if (!root)
        return;
    TUpdateGroup group(this);
    std::vector<TZQRTreeNode*> stack{root};
    while (!stack.empty()) {
        TZQRTreeNode* x = stack.back();
        stack.pop_back();
        x->ClearState();
        for (TZQRTreeNode* c : x->FChildIds)
            stack.push_back(c);
    }
    InvalidateRows();
    NotifyMarks();
    // The flags were cleared directly, so all counts are made new first. Opening the root
    // afterwards leaves its children on show and everything below them closed.
    root->FullRecalcVisibility();
    root->Expand();
}

void TZQRTree::SaveState(TWiseSaver& saver) const {
    saver.StartSaving(QString::fromLatin1(kSavedStateName), kSavedStateVersion);
    // The writer belongs to the saver and exists only until StopSaving.
    TValueWriter& w = *saver.Writer;
    w.WriteListBegin();
    if (const TZQRTreeNode* root = RootNode()) {
        auto entry = [&w](const TZQRTreeNode* n) {
            w.WriteInteger(idOf(n));
            n->SaveState(w);
        };
        entry(root);
        // Each parent's children together, before the groups of those children.
        std::vector<const TZQRTreeNode*> stack{root};
        while (!stack.empty()) {
            const TZQRTreeNode* p = stack.back();
            stack.pop_back();
            for (const TZQRTreeNode* c : p->FUsersChildren)
                entry(c);
            // Pushed in reverse, so the groups come out in the children's order. A root R with
            // children A and B, and C under A, is written as R, A, B, C. RestoreVersion2 relies on
            // siblings standing together, and since the users' list is used here, their sequence
            // saves that order.
            for (auto it = p->FUsersChildren.rbegin(); it != p->FUsersChildren.rend(); ++it)
                stack.push_back(*it);
        }
    }
    w.WriteListEnd();
    saver.StopSaving();
}

void TZQRTree::RestoreState(TWiseRestorer& restorer) {
    TUpdateGroup group(this);
    const std::int32_t version = restorer.StartRestoring(QString::fromLatin1(kSavedStateName), kSavedStateVersion);
    // Another version number, or no matching block, leaves the nodes as they are.
    if (version == 1 || version == 2) {
        // Flags are read straight into the nodes; whatever happens, the
        // counts are made whole again from them.
        auto finish = [this] {
            InvalidateRows();
            NotifyMarks();
            RecountOrphans();
            RecalcVisibility();
        };
        try {
            if (version == 1)
                RestoreVersion1(*restorer.Reader);
            else
                RestoreVersion2(*restorer.Reader);
        } catch (...) {
            // The entries read before the error have already changed flags, so the counts have to
            // be repaired before the exception goes on.
            finish();
            throw;
        }
        finish();
    }
    restorer.StopRestoring(true);
}

void TZQRTree::RestoreVersion1(TValueReader& reader) {
    reader.ReadListBegin();
    std::int32_t prevId = 0;
    bool havePrev = false;
    while (!reader.EndOfList()) {
        const std::int32_t id = reader.ReadInteger();
        TZQRTreeNode* node = GetNode(id);
        if (!node) {
            // An id without a node still has its three flags in the stream; they must be read for
            // the next entry to start in the right place.
            reader.ReadBoolean();
            reader.ReadBoolean();
            reader.ReadBoolean();
            continue;
        }
        node->RestoreState(reader);
        if (havePrev) {
            const std::int32_t pid = node->FItem->GetParentId();
            // Version 1 keeps the order in the sequence of entries. From the previous entry the
            // search climbs to a node with the same parent id, and this node is placed after it.
            // For A, A1 under A, then B beside A, it goes from A1 to A, and B follows A.
            for (TZQRTreeNode* x = GetNode(prevId); x; x = x->FParent) {
                if (x != node && x->FItem->GetParentId() == pid) {
                    node->PlaceAfterNode(x);
                    break;
                }
            }
        }
        prevId = id;
        havePrev = true;
    }
    reader.ReadListEnd();
}

void TZQRTree::RestoreVersion2(TValueReader& reader) {
    reader.ReadListBegin();
    std::unordered_set<std::int32_t> listed;
    // The open group: its parent and the children restored so far, by id,
    // so that nothing dangles when pending messages run in between.
    bool groupOpen = false;
    std::int32_t groupParent = 0;
    std::vector<std::int32_t> groupIds;
    auto closeGroup = [&] {
        if (!groupOpen)
            return;
        groupOpen = false;
        TZQRTreeNode* p = GetNode(groupParent);
        if (!p)
            return;
        std::vector<TZQRTreeNode*> list;
        std::unordered_set<const TZQRTreeNode*> taken;
        // Ids are resolved only now. Nodes that have gone, have another parent or appear twice are
        // skipped, so the list fits the parent's present children.
        for (std::int32_t id : groupIds) {
            TZQRTreeNode* c = GetNode(id);
            if (c && c->FParent == p && taken.insert(c).second)
                list.push_back(c);
        }
        for (TZQRTreeNode* c : p->FChildIds)   // not listed: ascending id
            if (!taken.count(c))
                list.push_back(c);
        p->SetUsersList(std::move(list));
    };

    bool havePrev = false;
    std::int32_t prevParent = 0;
    int entries = 0;
    while (!reader.EndOfList()) {
        const std::int32_t id = reader.ReadInteger();
        TZQRTreeNode* node = GetNode(id);
        if (node) {
            node->RestoreState(reader);
            listed.insert(id);
            const std::int32_t pid = node->FItem->GetParentId();
            // Another parent id ends the group. This works because SaveState writes the children
            // of one parent together.
            if (!havePrev || pid != prevParent) {
                closeGroup();
                groupOpen = true;
                groupParent = pid;
                groupIds.clear();
            }
            groupIds.push_back(id);
            prevParent = pid;
            havePrev = true;
        } else {
            reader.ReadBoolean();
            reader.ReadBoolean();
            reader.ReadBoolean();
        }
        // A long restore lets pending events run now and then, provided there is an application
        // object. Handlers may change the tree, so no node pointer is kept from one entry to the
        // next.
        if (++entries % 102 == 0 && QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
    // The last group has no following entry to close it.
    closeGroup();
    reader.ReadListEnd();

    // Items the saved state did not know follow their parent's mark.
    for (TZQRTreeNode* n : FNodes)
        if (!listed.count(idOf(n)) && n->FParent && n->FParent->FMarked)
            n->FMarked = true;
}

// ---- id lists

void TZQRTree::CreateMarkedNodeList(TIntSortList& markedNodes) const {
    // Covers the whole tree of the root in the view's order and also goes below nodes that are
    // unmarked or not visible.
    markedNodes.Clear();
    if (TZQRTreeNode* root = RootNode())
        walkDown(root, [&](TZQRTreeNode* x) {
            if (x->FMarked)
                markedNodes.Add(idOf(x));
            return true;
        });
}

void TZQRTree::CreateAllVisibleNodeList(TIntSortList& nodes) const {
    nodes.Clear();
    // Asks each node for its own visibility only; one under a collapsed or hidden parent can be
    // listed too.
    for (const TZQRTreeNode* n : FNodes)
        if (n->Visible())
            nodes.SortAdd(idOf(n));
}

void TZQRTree::GetUniqueNodesAndTheirParens(const TIntSortList& nodes, TIntSortList& nodesAndParents) const {
    // Collected separately and copied at the end, so the input list is not changed while it is
    // being read.
    TIntSortList out;
    for (std::int32_t id : nodes.Values()) {
        out.KeySortAdd(id);
        // Adds the parent ids up to and including the root's, but not the root's own parent id.
        // Ids without a node are kept as they are, without parents.
        for (const TZQRTreeNode* x = GetNode(id); x && x->FParent; x = x->FParent)
            out.KeySortAdd(x->FItem->GetParentId());
    }
    out.Copy(nodesAndParents);
}

void TZQRTree::FamilyEldersOnly(const TIntSortList& nodeList, TIntSortList& elders) const {
    // A set, so that looking up each ancestor does not search the list again.
    const std::unordered_set<std::int32_t> inList(nodeList.Values().begin(), nodeList.Values().end());
    TIntSortList out;
    for (std::int32_t id : nodeList.Values()) {
        if (id == kRootId) {
            out.Add(id);
            break;
        }
        const TZQRTreeNode* n = GetNode(id);
        if (!n) {
            out.Add(id);
            continue;
        }
        bool keep = true;
        // A node is dropped when one of its ancestors is in the list: of A, A1 under A, and B,
        // only A and B remain. The root does not count as such an ancestor, and ids without a node
        // are kept.
        for (const TZQRTreeNode* x = n->FParent; x; x = x->FParent) {
            if (x->IsRoot())
                break;
            if (inList.count(idOf(x))) {
                keep = false;
                break;
            }
        }
        if (keep)
            out.Add(id);
    }
    out.Copy(elders);
}

void TZQRTree::SortNodes(const TIntSortList& nodes) {
    TUpdateGroup group(this);
    for (std::int32_t id : nodes.Values())
        if (TZQRTreeNode* n = GetNode(id); n && n->HasChildren())
            n->SortNodeOnly();
}

void TZQRTree::SortNodesAndContents(const TIntSortList& nodes) {
    TUpdateGroup group(this);
    for (std::int32_t id : nodes.Values())
        if (TZQRTreeNode* n = GetNode(id); n && n->HasChildren())
            n->SortNodeAndContents();
}

void TZQRTree::SetNodesMarking(const TIntSortList& nodes, bool markValue) {
    TUpdateGroup group(this);
    for (std::int32_t id : nodes.Values())
        if (TZQRTreeNode* n = GetNode(id))
            n->SetMarked(markValue);
}

// ---- changing items

void TZQRTree::DoChangeItem(const TZQRTreeItem* item) {
    TZQRTreeNode* node = GetNode(item->GetId());
    if (!node)
        return;
    TUpdateGroup group(this);
    // The copy may bring along another parent id, but links change only through
    // DoChangeItemParent, so the present one is put back.
    const std::int32_t keep = node->FItem->GetParentId();
    TSortableObject* target = node->FItem;
    item->Copy(target);
    node->FItem->SetParentId(keep);
    // Sums first, then visibility, then the place in the sorted lists, since filter and comparison
    // may both depend on the new data.
    node->RecalcDataUp(0);
    node->FullRecalcVisibility();
    node->ResortUp();
    InvalidateRows();
}

void TZQRTree::DoChangeItemParent(std::int32_t itemId, std::int32_t newParentId) {
    if (itemId == kRootId)
        return;
    TUpdateGroup group(this);
    TZQRTreeNode* node = GetNode(itemId);
    // The item may have no node here because its parent was missing when it was added. It is
    // offered to all the views again under its present parent id; if that still gives no node
    // here, the move ends for this view.
    if (!node) {
        TZQRTreeItem* item = FManager->GetItem(itemId);
        if (!item)
            return;
        for (TZQRTree* t : std::vector<TZQRTree*>(FManager->FTrees))
            t->AddNode(item);
        node = GetNode(itemId);
        if (!node)
            return;
    }
    TZQRTreeNode* newParent = GetNode(newParentId);
    // Nothing to do when the node is already there, and a node cannot become its own parent.
    if (newParent == node->FParent || newParent == node)
        return;
    if (TZQRTreeNode* old = node->FParent) {
        old->RemoveChild(node);
        old->RecalcDataUp(0);
        old->FullRecalcVisibility();
    }
    node->SetParentField(nullptr);
    InvalidateRows();
    // With no node for the new parent, the moved node stays behind as a top node whose item has
    // parent id 0.
    if (!newParent)
        return;
    // A new parent inside the moving subtree leaves its own parent first
    // (and becomes the top of a tree of its own), so no ring can form.
    // Asked of this view's links, not of the items' parent ids: an earlier
    // view has already rewritten those ids for the same move.
    bool insideMoving = false;
    for (const TZQRTreeNode* x = newParent->FParent; x; x = x->FParent)
        if (x == node) {
            insideMoving = true;
            break;
        }
    if (insideMoving) {
        // Moving A under A2, which lies below A: A2 is cut off from its parent and stands alone,
        // then A is attached beneath it.
        newParent->FParent->RemoveChild(newParent);
        newParent->SetParentField(nullptr);
    }
    newParent->CheckDepth(0);
    newParent->Attach(node, true);
    // Attach sets the link but not the item's parent id, which is still 0 from the step above.
    node->FItem->SetParentId(newParentId);
    newParent->RecalcDataUp(0);
    newParent->FullRecalcVisibility();
    newParent->ResortUp();
    InvalidateRows();
}

void TZQRTree::MoveNodeId(std::int32_t oldId, std::int32_t newId) {
    bool found = false;
    const int idx = FindNodeIndex(oldId, found);
    if (!found)
        return;
    TZQRTreeNode* node = FNodes[size_t(idx)];
    FNodes.erase(FNodes.begin() + idx);
    FNodeIds.erase(FNodeIds.begin() + idx);
    // Searched after the removal, so the result is right for the shortened list.
    const int to = lowerId(FNodeIds, newId);
    FNodes.insert(FNodes.begin() + to, node);
    FNodeIds.insert(FNodeIds.begin() + to, newId);
    if (TZQRTreeNode* p = node->FParent) {
        auto& ids = p->FChildIds;
        // This search reads the ids from the items and therefore depends on the moving item still
        // having its old id. The one on the next line no longer meets the node itself.
        ids.erase(ids.begin() + lowerById(ids, oldId));
        ids.insert(ids.begin() + lowerById(ids, newId), node);
    }
    // The children keep pointing at their parent under its new id.
    for (TZQRTreeNode* c : node->FChildIds)
        c->FItem->SetParentId(newId);
    InvalidateRows();
}

} // namespace tav
