/*
 * Puts tree views through saving and restoring node states, reordering siblings, changing parents
 * and ids, and building id lists. Most tests compare row ids or sibling order with literals and
 * then call ExpectConsistent, so a move that gives the right order but leaves a wrong count still
 * fails. States travel through an in-memory buffer: save() turns a tree into bytes and restore()
 * feeds bytes back, with the tree or the bytes altered in between. Tables of cases run on one tree
 * without a reset, so a case can depend on those before it.
 */
#include "TreeTestUtil.h"
#include "treegrid/tree/WiseSave.h"
#include <QBuffer>

using namespace tav;
using namespace tav::test;

namespace {

struct State {
    bool expanded, marked, hidden;
    friend bool operator==(const State&, const State&) = default;
};

std::map<int, State> statesOf(const TZQRTree& t) {
    std::map<int, State> m;
    for (int i = 0; i < t.CountNodes(); ++i) {
        const TZQRTreeNode* n = t.GetNodeByIndex(i);
        m[n->Item()->GetId()] = {n->Expanded(), n->Marked(), n->Hidden()};
    }
    return m;
}

std::vector<int> usersOf(const TZQRTreeNode* n) {
    std::vector<int> v;
    for (int i = 0; i < n->CountChildren(); ++i)
        v.push_back(n->GetChild(i)->Item()->GetId());
    return v;
}

QByteArray save(const TZQRTree& t) {
    QBuffer buf;
    buf.open(QIODevice::ReadWrite);
    TWiseSaver saver(&buf);
    t.SaveState(saver);
    return buf.data();
}

void restore(TZQRTree& t, const QByteArray& bytes, TWiseRestorer* out = nullptr, qint64* endPos = nullptr) {
    QBuffer buf;
    // QBuffer ignores setData while it is open, so the bytes go in first.
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    TWiseRestorer r(&buf);
    t.RestoreState(r);
    // Only the list of changes is handed out, since `r` reads from a buffer that dies here. When
    // RestoreState throws, neither output is written.
    if (out)
        out->Changes = r.Changes;
    if (endPos)
        *endPos = buf.pos();
}

// Samples 1 and 2 under the root, replicates 3 and 4 under 1, 5 under 2.
struct StateTree : ::testing::Test {
    // Declared before the tree, which takes its address, so that it is destroyed after the tree.
    TTreeManager manager;
    TTree tree{&manager};
    void SetUp() override {
        tree.SetUsersOrder(true);
        for (auto [id, p] : std::vector<std::pair<int, int>>{{1, -1}, {2, -1}, {3, 1}, {4, 1}, {5, 2}})
            AddRow(tree, id, p);
    }
};

// The parentheses of the call shield the commas of a braced list, which would otherwise split the
// arguments of EXPECT_EQ.
std::vector<int> ids(std::initializer_list<int> l) { return l; }

} // namespace

TEST(TreeStateBytes, SavedBlockLayout) {
    TTreeManager m;
    TTree t(&m);
    t.SetUsersOrder(true);
    AddRow(t, 1, -1);
    AddRow(t, 2, -1);
    AddRow(t, 3, 1);
    // One node is marked and another hidden, so the two flags differ in the bytes and a swap of
    // their write order would fail. The size 22 is one byte for the list begin, four entries of
    // five bytes and one byte for the list end.
    t.GetNode(2)->SetMarked(true);
    t.GetNode(3)->SetHidden(true);
    // name, version 2, raw size 22; list of (id, expanded, marked, hidden):
    // the root, the root's children, then the children of 1.
    EXPECT_EQ(save(t).toHex(), QByteArray("0608545a515254726565" "0202" "16000000"
                                          "01"
                                          "02ff090808"
                                          "0201090808"
                                          "0202090908"
                                          "0203090809"
                                          "00"));
}

TEST_F(StateTree, SaveAndRestoreGiveBackStatesAndUsersOrder) {
    // Placing a node after its own parent puts it first among its siblings.
    tree.GetNode(4)->PlaceAfterNode(tree.GetNode(1));   // 4 before 3
    tree.GetNode(2)->Collapse();
    tree.GetNode(3)->SetMarked(true);
    tree.GetNode(5)->SetHidden(true);
    tree.GetNode(2)->PlaceAfterNode(tree.RootNode());   // 2 before 1
    const auto states = statesOf(tree);
    const auto rows = RowIds(tree);
    const QByteArray bytes = save(tree);

    // ClearState and the sort undo both parts of what was saved, flags and order. The two checks
    // that follow prove it; without them a restore that did nothing could pass.
    tree.ClearState();
    tree.RootNode()->SortNodeAndContents();
    EXPECT_NE(statesOf(tree), states);
    EXPECT_EQ(usersOf(tree.RootNode()), ids({1, 2}));

    restore(tree, bytes);
    EXPECT_EQ(statesOf(tree), states);
    EXPECT_EQ(usersOf(tree.RootNode()), ids({2, 1}));
    EXPECT_EQ(usersOf(tree.GetNode(1)), ids({4, 3}));
    EXPECT_EQ(RowIds(tree), rows);
    ExpectConsistent(tree);
}

TEST_F(StateTree, RestoringIntoAViewWithOtherItems) {
    tree.GetNode(1)->SetMarked(true);
    const QByteArray bytes = save(tree);
    // The saved block still has an entry for 4, which now matches no item and must be passed over.
    tree.DelItem(4);
    AddRow(tree, 6, 1);   // unknown to the saved state
    AddRow(tree, 7, 2);
    // With the mark cleared, only the saved bytes can bring it back.
    tree.GetNode(1)->SetMarked(false);
    restore(tree, bytes);
    EXPECT_TRUE(tree.GetNode(1)->Marked());
    EXPECT_TRUE(tree.GetNode(6)->Marked());    // follows its marked parent
    EXPECT_FALSE(tree.GetNode(7)->Marked());
    EXPECT_EQ(usersOf(tree.GetNode(1)), ids({3, 6}));
    ExpectConsistent(tree);
}

TEST_F(StateTree, VersionsOfTheSavedBlock) {
    // Version 1: entries placed after the nearest earlier sibling.
    auto block = [](int version, const std::vector<std::tuple<int, bool, bool, bool>>& entries) {
        QBuffer buf;
        buf.open(QIODevice::ReadWrite);
        TWiseSaver s(&buf);
        s.StartSaving("TZQRTree", version);
        s.Writer->WriteListBegin();
        for (auto [id, e, m, h] : entries) {
            s.Writer->WriteInteger(id);
            s.Writer->WriteBoolean(e);
            s.Writer->WriteBoolean(m);
            s.Writer->WriteBoolean(h);
        }
        s.Writer->WriteListEnd();
        s.StopSaving();
        TValueWriter(&buf).WriteInteger(77);   // the next thing in the file
        return buf.data();
    };
    // Node 2 has no earlier sibling in the list and becomes first, then 1 goes after it: order 2,
    // 1. No item has id 42, so its entry must change nothing.
    const QByteArray v1 = block(1, {{-1, true, false, false}, {2, true, true, false}, {1, false, false, false}, {42, true, true, true}});
    TWiseRestorer changes(nullptr);
    qint64 end = 0;
    restore(tree, v1, &changes, &end);
    EXPECT_EQ(usersOf(tree.RootNode()), ids({2, 1}));
    EXPECT_TRUE(tree.GetNode(2)->Marked());
    EXPECT_FALSE(tree.GetNode(1)->Expanded());
    EXPECT_EQ(changes.Changes, QStringList{"TZQRTree converted as possible"});
    // The 77 takes two bytes, so a reader that stops exactly at the end of the block is two short
    // of the whole.
    EXPECT_EQ(end, v1.size() - 2);
    ExpectConsistent(tree);

    const auto before = statesOf(tree);
    // Version 3 is above the 2 that saving writes. Its entry would expand, mark and hide node 1,
    // so any use of it would show in the states.
    const QByteArray v3 = block(3, {{1, true, true, true}});
    restore(tree, v3, &changes, &end);
    EXPECT_EQ(statesOf(tree), before);   // nothing read
    EXPECT_EQ(end, v3.size() - 2);       // the block is skipped

    restore(tree, QByteArray::fromHex("0605" "4f74686572"), &changes, &end);   // another block: untouched
    // Position 0 means that the foreign name was given back to the stream for whoever reads next.
    EXPECT_EQ(end, 0);
    EXPECT_EQ(statesOf(tree), before);
}

TEST_F(StateTree, DamagedSavedStateGivesAClearErrorAndSoundCounts) {
    tree.GetNode(3)->SetMarked(true);
    const QByteArray good = save(tree);
    // By the layout checked in SavedBlockLayout the name takes bytes 0 to 9, the version 10 and
    // 11, the size 12 to 15, and the list follows. Six entries make 1 + 6 * 5 + 1 = 32 bytes. With
    // a size of 8, the list begin and the first entry use six, and the second entry runs out after
    // two. A null text means that only the exception type is checked.
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* text;
    } cases[] = {
        {"cut short", good.left(good.size() - 7), nullptr},
        {"size larger than the stream", QByteArray(good).replace(14, 1, "\x7f"), nullptr},
        {"negative size", QByteArray(good).replace(15, 1, "\xff"), nullptr},
        {"size smaller than the entries", QByteArray(good).replace(12, 1, "\x08"), "Stream read error"},
        {"boolean expected", QByteArray(good).replace(good.size() - 3, 1, "\x05"), "Invalid property value"},
        {"list end missing", good.left(good.size() - 1) + QByteArray::fromHex("0203"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            restore(tree, c.bytes);
            ADD_FAILURE() << "no error";
        } catch (const EReadError& e) {
            if (c.text) {
                EXPECT_STREQ(e.what(), c.text);
            }
        }
        ExpectConsistent(tree);
    }
}

TEST_F(StateTree, ClearStateCollapsesEverythingButTheRoot) {
    tree.GetNode(3)->SetMarked(true);
    tree.GetNode(4)->SetHidden(true);
    tree.ClearState();
    for (const auto& [id, s] : statesOf(tree))
        EXPECT_EQ(s, (State{id == -1, false, false})) << id;
    EXPECT_EQ(RowIds(tree), ids({-1, 1, 2}));
    ExpectConsistent(tree);
}

TEST_F(StateTree, PlaceAfterNode) {
    // Each case starts from the order the one before it left: 1 after 2 turns 6, 1, 2 into 6, 2,
    // 1. Naming the parent, -1, asks for the first place.
    AddRow(tree, 6, -1);
    struct Case {
        int node, after;
        std::vector<int> rootOrder;
    } cases[] = {
        {6, -1, {6, 1, 2}},
        {1, 2, {6, 2, 1}},
        {6, 1, {2, 1, 6}},
        {2, 5, {2, 1, 6}},   // 5 has another parent: nothing moves
        {1, 1, {2, 1, 6}},
    };
    for (const Case& c : cases) {
        tree.GetNode(c.node)->PlaceAfterNode(tree.GetNode(c.after));
        EXPECT_EQ(usersOf(tree.RootNode()), c.rootOrder) << c.node << " after " << c.after;
        ExpectConsistent(tree);
    }
}

TEST_F(StateTree, ChangeItemParent) {
    tree.GetNode(5)->SetMarked(true);
    // The cases build on each other. In the fifth, 5 is a child of 1 since the first case; it must
    // come loose before 1 can go under it, and both drop out of the rows because nothing links
    // them to the root any more.
    struct Case {
        const char* name;
        int item, newParent;
        std::vector<int> rows;
        int parentIdAfter;
    } cases[] = {
        {"replicate to another sample, placed by id", 5, 1, ids({-1, 1, 3, 4, 5, 2}), 1},
        {"back, among fewer", 4, 2, ids({-1, 1, 3, 5, 2, 4}), 2},
        {"to the same parent", 4, 2, ids({-1, 1, 3, 5, 2, 4}), 2},
        {"to a missing parent: orphan", 3, 99, ids({-1, 1, 5, 2, 4}), 0},
        {"under its own child", 1, 5, ids({-1, 2, 4}), 5},
        {"the root stays", -1, 2, ids({-1, 2, 4}), kRootParentId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.ChangeItemParent(c.item, c.newParent);
        EXPECT_EQ(RowIds(tree), c.rows);
        EXPECT_EQ(manager.GetItem(c.item)->GetParentId(), c.parentIdAfter);
        ExpectConsistent(tree);
    }
    // No ring: 5 left 1 and became the top of a tree of its own.
    EXPECT_EQ(tree.GetNode(5)->Parent(), nullptr);
    EXPECT_EQ(tree.GetNode(1)->Level(), 1);
    // Node 5 was marked at the start and is no longer below the root, so its mark must have left
    // the root's count too.
    EXPECT_EQ(tree.RootNode()->CountMarkedChildren(), 0);
}

TEST(TreeReparent, ItemWithoutNodeJoinsFirst) {
    TTreeManager m;
    TTree a(&m), b(&m);
    AddRow(a, 1, -1);
    auto* late = new TTreeItem;
    late->FItemId = 7;
    late->FParentId = 8;   // not there yet
    // With its parent 8 missing the item gets no node, and the later arrival of 8 does not make
    // one either. The move to 1 does, in both views.
    a.AddItem(late);
    AddRow(a, 8, -1);
    EXPECT_EQ(a.GetNode(7), nullptr);
    a.ChangeItemParent(7, 1);
    for (TTree* t : {&a, &b}) {
        ASSERT_NE(t->GetNode(7), nullptr);
        EXPECT_EQ(t->GetNode(7)->Parent(), t->GetNode(1));
        ExpectConsistent(*t);
    }
}

// Every view makes the same move; none may form a ring, although the first
// view has already rewritten the items' parent ids.
TEST(TreeReparent, UnderItsOwnDescendantInEveryView) {
    for (int newParent : {2, 3}) {   // its child, its grandchild
        SCOPED_TRACE(newParent);
        TTreeManager m;
        TTree a(&m), b(&m);
        for (auto [id, p] : std::vector<std::pair<int, int>>{{1, -1}, {2, 1}, {3, 2}, {4, -1}})
            AddRow(a, id, p);
        a.ChangeItemParent(1, newParent);
        for (TTree* t : {&a, &b}) {
            EXPECT_EQ(t->GetNode(1)->Parent(), t->GetNode(newParent));
            EXPECT_EQ(t->GetNode(newParent)->Parent(), nullptr);
            EXPECT_EQ(RowIds(*t), ids({-1, 4}));
            ExpectConsistent(*t);
        }
        EXPECT_EQ(m.GetItem(1)->GetParentId(), newParent);
        // The new parent had to leave its old place to avoid a ring, and its item records that as
        // parent id 0.
        EXPECT_EQ(m.GetItem(newParent)->GetParentId(), 0);
    }
}

TEST(TreeReparent, ChangeItemIdAndChangeItem) {
    TestManager m;
    TZQRTree t(&m);
    t.SetUsersOrder(true);
    // The last two arguments are key and value: 1 sorts before 2 because 5 < 6, while 3 and 4
    // share key 0 and bring the values 4 and 1.
    AddTest(t, 1, -1, 5, 0);
    AddTest(t, 2, -1, 6, 0);
    AddTest(t, 3, 1, 0, 4);
    AddTest(t, 4, 1, 0, 1);
    t.ChangeItemId(1, 10);
    EXPECT_EQ(t.GetNode(1), nullptr);
    ASSERT_NE(t.GetNode(10), nullptr);
    EXPECT_EQ(m.GetItem(10)->GetId(), 10);
    EXPECT_EQ(m.GetItem(3)->GetParentId(), 10);   // children follow
    EXPECT_EQ(usersOf(t.RootNode()), ids({10, 2}));   // places kept
    EXPECT_EQ(t.IndexOfNode(10), t.CountNodes() - 1);
    t.ChangeItemId(2, 3);   // taken: refused
    EXPECT_NE(t.GetNode(2), nullptr);
    t.ChangeItemId(42, 43);   // unknown: nothing
    ExpectConsistent(t);

    TTreeManager rm;
    TTree rt(&rm);
    AddRow(rt, 1, -1);
    try {
        rt.ChangeItemId(1, 2);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "TZQRTreeManager.ChangeItemId: Item is not TOpenZQRTreeItem descendant");
    }

    // ChangeItem takes the new data, keeps the parent and resorts.
    t.SetUsersOrder(false);
    EXPECT_EQ(RowIds(t), ids({-1, 10, 4, 3, 2}));
    // The parent 777 must be ignored. Key -1 is below the 0 of item 4, so 3 moves ahead of it, and
    // the sum of 10 becomes 50 + 1 = 51.
    TestItem changed(3, 777, -1, 50);
    t.ChangeItem(&changed);
    EXPECT_EQ(m.GetItem(3)->GetParentId(), 10);
    EXPECT_EQ(static_cast<TestItem*>(m.GetItem(10))->Sum, 51);
    EXPECT_EQ(RowIds(t), ids({-1, 10, 3, 4, 2}));
    ExpectConsistent(t);
}

TEST_F(StateTree, IdLists) {
    AddRow(tree, 6, 3);
    tree.GetNode(2)->PlaceAfterNode(tree.RootNode());   // users' order: 2, 1
    tree.SetNodesMarking([] { TIntSortList l; l.Add(4); l.Add(2); l.Add(6); l.Add(42); return l; }(), true);
    TIntSortList out;
    tree.CreateMarkedNodeList(out);
    EXPECT_EQ(out.Values(), (std::vector<std::int32_t>{2, 6, 4}));   // pre-order, view's order

    tree.GetNode(5)->SetHidden(true);
    tree.SetShowHidden(false);
    // `out` still holds the marked ids here; the expected result shows that this call replaces
    // them and lists by id, not by place.
    tree.CreateAllVisibleNodeList(out);
    EXPECT_EQ(out.Values(), (std::vector<std::int32_t>{-1, 1, 2, 3, 4, 6}));
    tree.GetNode(2)->GetVisibleSubnodes(out);
    EXPECT_EQ(out.Values(), (std::vector<std::int32_t>{-1, 1, 2, 3, 4, 6, 2}));   // appends
    out.Clear();
    tree.RootNode()->GetAllSubnodes(out);
    EXPECT_EQ(out.Values(), (std::vector<std::int32_t>{-1, 2, 5, 1, 3, 6, 4}));
    out.Clear();
    // The leaves are expected in id order; the view's order would be 5, 6, 4.
    tree.RootNode()->GetAllSubleafs(out);
    EXPECT_EQ(out.Values(), (std::vector<std::int32_t>{4, 5, 6}));

    // `parents` is the input with all ancestors added, free of duplicates and ascending. In {3, 1}
    // node 3 lies under 1, so only 1 is left as an elder, just as in {1, 3}. The unknown 42 stays
    // in both results.
    struct Case {
        std::vector<std::int32_t> in, parents, elders;
    } cases[] = {
        {{1, 3}, {-1, 1, 3}, {1}},
        {{3, 1}, {-1, 1, 3}, {1}},
        {{6, 42, 5}, {-1, 1, 2, 3, 5, 6, 42}, {6, 42, 5}},
        {{6, 1, -1, 2}, {-1, 1, 2, 3, 6}, {1, -1}},
    };
    for (const Case& c : cases) {
        TIntSortList in, parents, elders;
        for (int v : c.in)
            in.Add(v);
        tree.GetUniqueNodesAndTheirParens(in, parents);
        tree.FamilyEldersOnly(in, elders);
        EXPECT_EQ(parents.Values(), c.parents);
        EXPECT_EQ(elders.Values(), c.elders);
    }

    TIntSortList sortRoot;
    sortRoot.Add(-1);
    tree.SortNodes(sortRoot);
    EXPECT_EQ(usersOf(tree.RootNode()), ids({1, 2}));
    ExpectConsistent(tree);
}
