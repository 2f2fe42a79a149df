/*
 * Puts trees of nodes over an item manager through adding, deleting, hiding, marking, collapsing,
 * sorting and rebuilding, and checks the rows and counts that result. The manager holds the items,
 * while a tree attached to it keeps its own nodes, so some cases watch a second tree on the same
 * manager. RowIds gives the ids from the top row down, with -1 for the root, and ExpectConsistent
 * checks the tree as a whole after a change. Fixed tables cover the known edge cases; the last
 * case runs long random sequences from fixed seeds.
 */
#include "TreeTestUtil.h"
#include "treegrid/tree/WiseSave.h"
#include <QBuffer>
#include <QDateTime>
#include <algorithm>
#include <random>

using namespace tav;
using namespace tav::test;

namespace {

// The manager is declared first so that it is built before the tree and destroyed after it.
struct ResultTree : ::testing::Test {
    TTreeManager manager;
    TTree tree{&manager};
};

// Uses test items, whose Key decides the sorted order and whose Sum is gathered from the items
// below. The member order matters here too: the tree must go before its manager.
struct GenericTree : ::testing::Test {
    TestManager manager;
    TZQRTree tree{&manager};
};

// Lets a braced list stand inside a test macro: without the call's parentheses the preprocessor
// would split the list at its commas.
std::vector<int> ids(std::initializer_list<int> l) { return l; }

} // namespace

TEST_F(ResultTree, FreshTreeShowsOnlyTheRoot) {
    EXPECT_EQ(manager.CountItems(), 1);
    EXPECT_EQ(tree.CountNodes(), 1);
    EXPECT_EQ(tree.CountRows(), 1);
    EXPECT_EQ(tree.GetNodeByRow(0)->Item()->ItemName(), "Root Item");
    EXPECT_EQ(tree.RootNode()->Item()->GetParentId(), kRootParentId);
    TTreeItem fresh;
    EXPECT_EQ(fresh.ItemName, "No Name");
    EXPECT_EQ(fresh.FItemId, 0);
    const QDateTime now = QDateTime::currentDateTime();
    // Dates are counted in days from 30 December 1899, with the time as a fraction of a day: noon
    // on 1 January 1900 is 2.5. The tolerance is five seconds, since the item took its time
    // slightly before now was read.
    const double expected = double(QDate(1899, 12, 30).daysTo(now.date())) +
                            double(now.time().msecsSinceStartOfDay()) / 86400000.0;
    EXPECT_NEAR(fresh.Attribute21, expected, 5.0 / 86400);   // local date and time
}

TEST(TreeRows, OrderUnderUsersAndSortedOrder) {
    // (id, parent) in the order they are added.
    struct Case {
        // Sorting works among children of one parent and never takes a row out of its subtree. In
        // the second case 5, 2, 7, 6 are added: the user's order gives 5, 7, 6, 2, the sorted one
        // 2, 5, 6, 7, with 6 and 7 still under 5.
        const char* name;
        std::vector<std::pair<int, int>> adds;
        std::vector<int> users;
        std::vector<int> sorted;
    } cases[] = {
        {"samples and a replicate", {{1, -1}, {2, -1}, {3, 1}}, ids({-1, 1, 3, 2}), ids({-1, 1, 3, 2})},
        {"samples added out of id order", {{5, -1}, {2, -1}, {7, 5}, {6, 5}},
         ids({-1, 5, 7, 6, 2}), ids({-1, 2, 5, 6, 7})},
        {"replicate of a later sample", {{1, -1}, {2, -1}, {3, 2}, {4, 1}}, ids({-1, 1, 4, 2, 3}),
         ids({-1, 1, 4, 2, 3})},
        {"three levels", {{10, -1}, {11, 10}, {12, 11}, {3, -1}}, ids({-1, 10, 11, 12, 3}),
         ids({-1, 3, 10, 11, 12})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case keeps ids from colliding between cases.
        TTreeManager m;
        TTree t(&m);
        t.SetUsersOrder(true);
        for (auto [id, parent] : c.adds)
            ASSERT_NE(AddRow(t, id, parent), nullptr);
        EXPECT_EQ(RowIds(t), c.users);
        ExpectConsistent(t);
        t.SetUsersOrder(false);
        EXPECT_EQ(RowIds(t), c.sorted);
        ExpectConsistent(t);
        // A second view on the same manager builds by id in both orders.
        TTree fresh(&m);
        EXPECT_EQ(RowIds(fresh), c.sorted);
    }
}

// Keys 30, 10 and 20 for ids 1, 2 and 3 give the rows 2, 3, 1, so ids do not decide here. With key
// 40, id 3 moves behind id 1.
TEST_F(GenericTree, SortedOrderFollowsCompareData) {
    tree.SetUsersOrder(false);
    AddTest(tree, 1, -1, 30);
    AddTest(tree, 2, -1, 10);
    TestItem* three = AddTest(tree, 3, -1, 20);
    EXPECT_EQ(RowIds(tree), ids({-1, 2, 3, 1}));
    three->Key = 40;   // a change of data moves the row once resorted
    tree.GetNode(3)->ResortUp();
    EXPECT_EQ(RowIds(tree), ids({-1, 2, 1, 3}));
    ExpectConsistent(tree);
}

TEST_F(ResultTree, DuplicateIdsAndMissingParents) {
    ASSERT_NE(AddRow(tree, 1, -1), nullptr);
    auto* dup = new TTreeItem;
    dup->FItemId = 1;
    dup->FParentId = -1;
    // A refused item is not taken over, which is why the test deletes it itself.
    EXPECT_EQ(tree.AddItem(dup), -1);
    EXPECT_NE(manager.GetItem(1), dup);   // the caller keeps it
    delete dup;

    auto* stray = new TTreeItem;
    stray->FItemId = 5;
    stray->FParentId = 99;
    // An item with an unknown parent is accepted by the manager, which then owns it, but the open
    // tree makes no node for it. The node count stays at 2, the root and 1.
    EXPECT_GE(tree.AddItem(stray), 0);
    EXPECT_EQ(manager.GetItem(5), stray);
    EXPECT_EQ(tree.GetNode(5), nullptr);
    EXPECT_EQ(tree.CountNodes(), 2);
    EXPECT_EQ(tree.CountRows(), 2);
}

TEST_F(ResultTree, CollapsedParentsAndExpansion) {
    AddRow(tree, 1, -1);
    AddRow(tree, 2, -1);
    tree.GetNode(1)->Collapse();
    // A child added below a collapsed parent gets its node at once, so the count is 4, but no row
    // until the parent is expanded.
    AddRow(tree, 3, 1);
    EXPECT_EQ(tree.CountNodes(), 4);
    EXPECT_EQ(RowIds(tree), ids({-1, 1, 2}));
    tree.GetNode(1)->Expand();
    EXPECT_EQ(RowIds(tree), ids({-1, 1, 3, 2}));

    AddRow(tree, 4, 3);
    tree.GetNode(1)->Collapse();   // the whole subtree ends collapsed
    EXPECT_FALSE(tree.GetNode(3)->Expanded());
    // Expanding goes one level down: 3 stays collapsed, so 4 has no row yet.
    tree.GetNode(1)->Expand();
    EXPECT_EQ(RowIds(tree), ids({-1, 1, 3, 2}));
    tree.RootNode()->Collapse();
    tree.GetNode(4)->Expand();     // expands every ancestor
    EXPECT_TRUE(tree.RootNode()->Expanded());
    EXPECT_TRUE(tree.GetNode(1)->Expanded());
    EXPECT_TRUE(tree.GetNode(3)->Expanded());
    EXPECT_EQ(RowIds(tree), ids({-1, 1, 3, 4, 2}));
    ExpectConsistent(tree);
}

TEST_F(ResultTree, DeletingAParentFirstLeavesOrphans) {
    AddRow(tree, 1, -1);
    AddRow(tree, 2, 1);
    tree.GetNode(2)->SetMarked(true);
    // Children are not deleted along with their parent. Node 2 stays with parent id 0 and row -1,
    // and its mark no longer counts in the root.
    tree.DelItem(1);
    TZQRTreeNode* orphan = tree.GetNode(2);
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(orphan->Item()->GetParentId(), 0);
    EXPECT_EQ(orphan->Row(), -1);
    EXPECT_EQ(tree.CountRows(), 1);
    EXPECT_EQ(tree.RootNode()->CountMarkedChildren(), 0);
    ExpectConsistent(tree);
    tree.DelItem(2);
    EXPECT_EQ(tree.CountNodes(), 1);
    EXPECT_EQ(manager.CountItems(), 1);
    // Deleting the root is quietly ignored, whereas hiding it below raises an error.
    tree.DelItem(-1);
    EXPECT_EQ(tree.CountNodes(), 1);
    try {
        tree.RootNode()->SetHidden(true);
        ADD_FAILURE();
    } catch (const ETZQRTreeError& e) {
        EXPECT_EQ(e.ErrorType, tetHideRoot);
        EXPECT_STREQ(e.what(), "You cannot hide the Root folder");
    }
}

// Removing a node must take its whole share out of every ancestor, however
// deep: what it held below it as well as itself.
TEST(TreeCounts, RemovingKeepsAncestorCountsExactAtAnyDepth) {
    struct Case {
        const char* name;
        int removed;
        std::vector<int> marked;
        std::vector<int> hidden;
        bool showHidden;
    } cases[] = {
        {"marked leaf deep down", 5, {5}, {}, true},
        {"node holding marked descendants", 3, {4, 5}, {}, true},
        {"marked node with marked children", 2, {2, 3, 5}, {}, true},
        {"node with a hidden child shown", 2, {}, {4}, true},
        {"node with a hidden child not shown", 2, {4}, {4}, false},
        {"hidden node not shown", 3, {5}, {3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTreeManager m;
        TTree t(&m);
        // 1 > 2 > 3 > {4, 5}, and 6 beside 1
        for (auto [id, p] : std::vector<std::pair<int, int>>{{1, -1}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {6, -1}})
            AddRow(t, id, p);
        // Marks come before hiding, and both before the switch of SetShowHidden, so the nodes are
        // still shown while their state is set. In the fifth case this makes 4 first marked and
        // then hidden.
        for (int id : c.marked)
            t.GetNode(id)->SetMarked(true);
        for (int id : c.hidden)
            t.GetNode(id)->SetHidden(true);
        t.SetShowHidden(c.showHidden);
        ExpectConsistent(t);
        t.DelItem(c.removed);
        ExpectConsistent(t);
        // Orphans go too, one by one.
        for (int id = 6; id >= 1; --id)
            t.DelItem(id);
        // With the tree empty the root's totals must be exactly zero; a share left behind or
        // subtracted twice by a removal would show here.
        EXPECT_EQ(t.RootNode()->CountAllVisibleChildren(), 0);
        EXPECT_EQ(t.RootNode()->CountMarkedChildren(), 0);
        EXPECT_EQ(t.CountRows(), 1);
    }
}

TEST_F(ResultTree, HiddenAndMarkedCounts) {
    for (auto [id, p] : std::vector<std::pair<int, int>>{{1, -1}, {2, 1}, {3, 1}, {4, -1}})
        AddRow(tree, id, p);
    TZQRTreeNode* root = tree.RootNode();
    // The steps build on each other and must run in this order. No node is collapsed, so the
    // visible count is the row count less the root. Marking the subtree of 1 marks 1, 2 and 3;
    // when hidden nodes stop being shown, the hidden 2 leaves the rows and the marks, 4 to 3. Its
    // mark does not come back when hidden nodes are shown again.
    struct Step {
        const char* what;
        std::function<void()> act;
        int rows, allVisible, marked;
        bool hasUnmarked;
    } steps[] = {
        {"start", [] {}, 5, 4, 0, true},
        {"mark subtree of 1", [&] { tree.GetNode(1)->MarkSubNodes(); }, 5, 4, 3, true},
        {"mark 4", [&] { tree.GetNode(4)->SetMarked(true); }, 5, 4, 4, false},
        {"hide 2 (shown)", [&] { tree.GetNode(2)->SetHidden(true); }, 5, 4, 4, false},
        {"stop showing hidden", [&] { tree.SetShowHidden(false); }, 4, 3, 3, false},
        {"invert from root", [&] { root->InvertSubNodesMarking(); }, 4, 3, 0, true},
        {"hide marked 1", [&] { tree.GetNode(1)->SetHidden(true); }, 2, 1, 0, true},
        {"show hidden again", [&] { tree.SetShowHidden(true); }, 5, 4, 0, true},
        {"unhide 2", [&] { tree.GetNode(2)->Unhide(); }, 5, 4, 0, true},
        {"mark everything", [&] { root->MarkSubNodesOnly(); }, 5, 4, 4, false},
        {"unmark everything", [&] { root->UnmarkSubNodesOnly(); }, 5, 4, 0, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(tree.CountRows(), s.rows);
        EXPECT_EQ(root->CountAllVisibleChildren(), s.allVisible);
        EXPECT_EQ(root->CountMarkedChildren(), s.marked);
        EXPECT_EQ(root->HasUnmarked(), s.hasUnmarked);
        ExpectConsistent(tree);
    }
}

TEST_F(ResultTree, HidingAMarkedNodeUnmarksItsVisibleDescendants) {
    for (auto [id, p] : std::vector<std::pair<int, int>>{{1, -1}, {2, 1}, {3, 1}})
        AddRow(tree, id, p);
    tree.SetShowHidden(false);
    tree.GetNode(3)->SetHidden(true);   // invisible: keeps its mark below
    tree.GetNode(3)->SetMarked(true);
    tree.GetNode(1)->MarkSubNodes();
    EXPECT_TRUE(tree.GetNode(2)->Marked());
    tree.GetNode(1)->SetHidden(true);
    EXPECT_FALSE(tree.GetNode(1)->Marked());
    EXPECT_FALSE(tree.GetNode(2)->Marked());
    EXPECT_TRUE(tree.GetNode(3)->Marked());
    // The mark left is that of 3, two levels down, so the count takes in marked nodes that are not
    // visible.
    EXPECT_EQ(tree.RootNode()->CountMarkedChildren(), 1);
    ExpectConsistent(tree);
}

TEST_F(ResultTree, UnhidingAfterAFullRecalculationShowsTheNodeAgain) {
    AddRow(tree, 1, -1);
    AddRow(tree, 2, 1);
    tree.SetShowHidden(false);
    tree.GetNode(1)->SetHidden(true);
    tree.GetNode(1)->FullRecalcVisibility();   // shuts it out with -1
    EXPECT_EQ(tree.GetNode(1)->CountVisibleChildren(), -1);
    // The -1 is a state, not a number to count on from: Unhide has to work out the real count
    // again, or 2 would be missing from the rows.
    tree.GetNode(1)->Unhide();
    EXPECT_EQ(RowIds(tree), ids({-1, 1, 2}));
    ExpectConsistent(tree);
}

// A hidden node shut out by a full recalculation still has visible
// children: a child added or taken away later must leave its count exact.
TEST_F(ResultTree, ChildrenOfAShutOutHiddenNodeStayCounted) {
    for (auto [id, p] : std::vector<std::pair<int, int>>{{1, -1}, {2, 1}, {3, 1}})
        AddRow(tree, id, p);
    tree.SetShowHidden(false);
    tree.GetNode(1)->SetHidden(true);
    tree.GetNode(1)->FullRecalcVisibility();   // shuts it out with -1
    EXPECT_EQ(tree.GetNode(1)->CountVisibleChildren(), -1);
    AddRow(tree, 4, 1);
    // The children 2, 3 and 4 make 3. Adding one to the stored -1 would give 0 and lose the two
    // that were there before.
    EXPECT_EQ(tree.GetNode(1)->CountVisibleChildren(), 3);
    tree.GetNode(1)->Unhide();
    tree.DelItem(2);
    tree.DelItem(3);
    EXPECT_EQ(tree.GetNode(1)->CountVisibleChildren(), 1);
    EXPECT_EQ(RowIds(tree), ids({-1, 1, 4}));
    ExpectConsistent(tree);
}

TEST_F(ResultTree, AutoMarkMarksNewChildrenOfMarkedParents) {
    // Has to be set before the rows are added, since the mark is handed down at the moment a child
    // is added.
    tree.AutoMark = true;
    AddRow(tree, 1, -1);
    AddRow(tree, 2, 1);
    tree.GetNode(2)->SetMarked(true);
    AddRow(tree, 3, 2);
    EXPECT_TRUE(tree.GetNode(3)->Marked());
    EXPECT_EQ(tree.GetNode(2)->CountMarkedChildren(), 1);
    // Marks are counted at any depth: 2 and its child 3 both count in 1 and in the root, though 1
    // itself is not marked.
    EXPECT_EQ(tree.GetNode(1)->CountMarkedChildren(), 2);
    EXPECT_EQ(tree.RootNode()->CountMarkedChildren(), 2);
    AddRow(tree, 4, 1);   // 1 is not marked
    EXPECT_FALSE(tree.GetNode(4)->Marked());
}

TEST_F(GenericTree, FilteredFolderLosesItsRowWithItsLastChild) {
    tree.SetUsersOrder(true);
    TestItem* folder = AddTest(tree, 1, -1);
    // Set after the folder was added, so the still empty folder is not filtered out at this point.
    folder->ShowEmpty = false;
    AddTest(tree, 2, 1);
    AddTest(tree, 3, -1);
    tree.GetNode(1)->SetMarked(true);
    EXPECT_EQ(RowIds(tree), ids({-1, 1, 2, 3}));
    // Losing its last child filters the folder out: its count becomes -1 and both row and mark go,
    // but the node stays and can still be found by id. The root then counts node 3 alone.
    tree.DelItem(2);
    TZQRTreeNode* n = tree.GetNode(1);
    EXPECT_EQ(n->CountVisibleChildren(), -1);
    EXPECT_FALSE(n->Visible());
    EXPECT_FALSE(n->Marked());
    EXPECT_EQ(n->Row(), -1);
    EXPECT_EQ(tree.RootNode()->CountVisibleChildren(), 1);
    EXPECT_EQ(RowIds(tree), ids({-1, 3}));
    ExpectConsistent(tree);
    AddTest(tree, 4, 1);   // a new child brings it back
    // The folder returns to its old place before 3, not to the end.
    EXPECT_EQ(RowIds(tree), ids({-1, 1, 4, 3}));
    ExpectConsistent(tree);
}

TEST_F(ResultTree, LookupsOutsideTheRange) {
    AddRow(tree, 1, -1);
    AddRow(tree, 2, 1);
    EXPECT_EQ(tree.GetNodeByRow(-1), nullptr);
    // Lookups by row, by id and by visible child answer a value out of range with a null pointer,
    // while those by node index and by child index throw EListError.
    EXPECT_EQ(tree.GetNodeByRow(tree.CountNodes()), nullptr);
    EXPECT_EQ(tree.GetNode(42), nullptr);
    try {
        tree.GetNodeByIndex(tree.CountNodes());
        ADD_FAILURE();
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (3)");
    }
    TZQRTreeNode* one = tree.GetNode(1);
    EXPECT_EQ(one->GetVisibleChild(-1), nullptr);
    EXPECT_EQ(one->GetVisibleChild(1), nullptr);
    EXPECT_EQ(one->GetVisibleChild(0), tree.GetNode(2));
    EXPECT_THROW(one->GetChild(1), EListError);
    EXPECT_EQ(tree.GetNodeByIndex(0), tree.RootNode());
}

TEST_F(ResultTree, MarkFromNodeToNode) {
    for (auto [id, p] : std::vector<std::pair<int, int>>{{1, -1}, {2, 1}, {3, -1}, {4, 3}, {5, -1}})
        AddRow(tree, id, p);
    tree.GetNode(3)->Collapse();   // 4 has no row
    struct Case {
        // The rows are the root, 1, 2, 3, 5. An end without a row, here 4, marks nothing at all.
        // Ends in reverse order work as well: 5 to 2 marks 2, 3 and 5, and leaves out 4, which
        // lies between them but has no row.
        int from, to;
        std::vector<int> marked;
    } cases[] = {
        {4, 1, {}},
        {1, 4, {}},
        {2, 2, {2}},
        {5, 2, {2, 3, 5}},
        {1, 3, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        tree.RootNode()->UnmarkSubNodes();
        // Node 4 sits under the collapsed 3 and is cleared by its own call, so a case starts
        // without marks whatever the call on the root reaches.
        tree.GetNode(4)->SetMarked(false);
        tree.MarkFromNodeToNode(tree.GetNode(c.from), tree.GetNode(c.to), true);
        TIntSortList marked;
        tree.CreateMarkedNodeList(marked);
        EXPECT_EQ(marked.Values(), std::vector<std::int32_t>(c.marked.begin(), c.marked.end()))
            << c.from << "->" << c.to;
    }
    // The result is an index into the node list, not a row number, hence the comparison with
    // IndexOfNode.
    EXPECT_EQ(tree.LastVisibleNode(), tree.IndexOfNode(5));
}

TEST(TreeDepth, LimitOfLevelsBelowTheRoot) {
    struct Case {
        int levels;
        bool accepted;
    } cases[] = {{100, true}, {101, true}, {102, false}};
    for (const Case& c : cases) {
        TTreeManager m;
        TTree t(&m);
        // Builds a chain one level short of the wanted depth, each item below the one before. The
        // last item is added separately because that is where the limit may strike.
        for (int level = 1; level < c.levels; ++level)
            ASSERT_NE(AddRow(t, level, level == 1 ? -1 : level - 1), nullptr);
        const int nodes = t.CountNodes();
        const int rows = t.CountRows();
        // Made by hand rather than with AddRow, because the pointer is still needed after AddItem
        // has thrown.
        auto* deepest = new TTreeItem;
        deepest->FItemId = c.levels;
        deepest->FParentId = c.levels - 1;
        if (c.accepted) {
            EXPECT_GE(t.AddItem(deepest), 0);
            EXPECT_EQ(t.GetNode(c.levels)->Level(), c.levels);
        } else {
            try {
                t.AddItem(deepest);
                ADD_FAILURE();
            } catch (const ETZQRTreeError& e) {
                // Too great a depth is reported with the same error type and text as a circular
                // reference, although this chain has no circle.
                EXPECT_EQ(e.ErrorType, tetCircular);
                EXPECT_STREQ(e.what(), "Circular items reference");
            }
            // The item stays in the store; the view is left as it was.
            EXPECT_EQ(m.GetItem(c.levels), deepest);
            EXPECT_EQ(t.CountNodes(), nodes);
            EXPECT_EQ(t.CountRows(), rows);
        }
        ExpectConsistent(t);
    }
}

TEST(TreeBuild, CircularParentsAreRefused) {
    struct Case {
        // The circles have one, two and three items; the sound item 4 beside the last one does not
        // save the build. In the final case 1 leads to 2 and on to 3, which is missing, so the
        // chain ends.
        std::vector<std::pair<int, int>> items;
        bool circular;
    } cases[] = {
        {{{1, -1}, {2, 1}}, false},
        {{{1, 1}}, true},
        {{{1, 2}, {2, 1}}, true},
        {{{1, 2}, {2, 3}, {3, 1}, {4, -1}}, true},
        {{{1, 2}, {2, 3}, {4, -1}}, false},   // a chain of orphans
    };
    for (const Case& c : cases) {
        TestManager m;
        for (auto [id, p] : c.items)
            m.StoreItem(new TestItem(id, p));
        if (c.circular) {
            EXPECT_THROW(TZQRTree t(&m), ETZQRTreeError);
            // A tree whose constructor throws never runs its destructor, so it must be off the
            // manager's list by then; otherwise the manager would keep a pointer to a dead tree.
            EXPECT_EQ(m.CountTrees(), 0);
        } else {
            TZQRTree t(&m);
            // Building from stored items gives orphans a node too: three items and the root make
            // 4. AddItem on an open tree makes no node for an item with a missing parent.
            EXPECT_EQ(t.CountNodes(), int(c.items.size()) + 1);
            ExpectConsistent(t);
        }
    }
}

TEST_F(GenericTree, AggregatedDataFollowsChanges) {
    AddTest(tree, 1, -1, 0, 0);
    AddTest(tree, 2, 1, 0, 5);
    AddTest(tree, 3, 1, 0, 7);
    // The pointers are fetched once and read again after the deletion, so the sums must be updated
    // in the same items and not in replacements.
    auto* one = static_cast<TestItem*>(manager.GetItem(1));
    auto* root = static_cast<TestItem*>(manager.GetItem(-1));
    // The item's own values 5 and 7 add up in the parent and pass through it to the root. Deleting
    // 2 takes its 5 out at both levels.
    EXPECT_EQ(one->Sum, 12);
    EXPECT_EQ(root->Sum, 12);
    tree.DelItem(2);
    EXPECT_EQ(one->Sum, 7);
    EXPECT_EQ(root->Sum, 7);
}

TEST(TreeManager, AbstractManagerAndItems) {
    struct Bare : TZQRTreeManager {
        // Init needs a root item, and since Bare does not redefine CreateRootItem the call ends in
        // the base class, which throws. The constructor therefore never completes.
        Bare() { Init(); }
    };
    try {
        Bare b;
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Not redefined TZQRTreeManager.CreateRootItem");
    }
    // A search key carries an id and little else: its parent id is 0 and IsFolder fails, so it
    // must not be used as a real item.
    TToSearchById key(3);
    EXPECT_EQ(key.GetId(), 3);
    EXPECT_EQ(key.GetParentId(), 0);
    try {
        key.IsFolder();
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Not redefined TZQRTreeItem.IsFolder");
    }
}

TEST(TreeManager, ClearLeavesViewsWithoutNodesUntilReadData) {
    TTreeManager m;
    TTree a(&m), b(&m);
    AddRow(a, 1, -1);
    AddRow(a, 2, 1);
    // Both rows were added through a, yet b has them as well.
    EXPECT_EQ(b.CountNodes(), 3);
    // Clear empties both trees down to the root node, while the manager still holds one item, the
    // root. Until ReadData even row 0 gives a null pointer.
    a.Clear();
    EXPECT_EQ(a.CountNodes(), 0);
    EXPECT_EQ(b.CountNodes(), 0);
    EXPECT_EQ(a.CountRows(), 0);
    EXPECT_EQ(a.GetNodeByRow(0), nullptr);
    EXPECT_EQ(m.CountItems(), 1);
    a.ReadData();
    EXPECT_EQ(a.CountNodes(), 1);
    EXPECT_EQ(b.CountRows(), 1);
}

TEST(TreeManager, ViewsOutlivingTheirManagerDropTheirNodes) {
    // On the heap so that it can be deleted while the view still exists. The view's own destructor
    // runs later, at the end of the test, and must not reach for the manager again.
    auto* m = new TTreeManager;
    TTree t(m);
    AddRow(t, 1, -1);
    delete m;
    EXPECT_EQ(t.CountNodes(), 0);
    EXPECT_EQ(t.CountRows(), 0);
}

// The programs' road: rows added one by one, each followed by Recalc, then
// cleared from the last node-list index down to 1.
TEST_F(ResultTree, ResultRowsAddedAndClearedAsTheProgramsDo) {
    tree.SetUsersOrder(true);
    int next = 0;
    for (int s = 0; s < 5; ++s) {
        // Ids run on without gaps: sample 1 has the replicates 2, 3 and 4, the next sample is 5,
        // and so on up to 20.
        const int sample = ++next;
        TTreeItem* row = AddRow(tree, sample, -1);
        row->Attribute3 = "conc";
        tree.Recalc();
        for (int r = 0; r < 3; ++r) {
            TTreeItem* rep = AddRow(tree, ++next, sample);
            // The first argument is the source and the second the target. The attribute is carried
            // over, but the replicate keeps its own id and name.
            TTree::CopyItem(row, rep);
            tree.Recalc();
            EXPECT_EQ(rep->Attribute3, "conc");
            EXPECT_EQ(rep->ItemName, QString::number(next));
        }
    }
    EXPECT_EQ(tree.CountNodes() - 1, next);   // newest id is CountNodes - 1
    TZQRTreeNode* first = tree.GetNode(1);
    EXPECT_EQ(first->CountChildren(), 3);
    EXPECT_EQ(first->GetChild(0)->Item()->GetId(), 2);
    // Five samples with three replicates make 20 rows, and the root is one more.
    EXPECT_EQ(tree.CountRows(), 21);
    ExpectConsistent(tree);
    // Going down from the end matters: a removal shifts what comes after it, so the indexes still
    // to be visited stay valid.
    for (int i = tree.CountNodes() - 1; i >= 1; --i)
        tree.DelItem(tree.GetNodeByIndex(i)->Item()->GetId());
    tree.Recalc();
    EXPECT_EQ(tree.CountNodes(), 1);
    EXPECT_EQ(tree.CountRows(), 1);
    EXPECT_EQ(manager.CountItems(), 1);
}

namespace {

struct Recorder : TZQRTreeObserver {
    int rows = 0, marks = 0, gone = 0;
    void TreeRowsChanged(TZQRTree*) override { ++rows; }
    void TreeMarksChanged(TZQRTree*) override { ++marks; }
    void TreeDestroying(TZQRTree*) override { ++gone; }
};

} // namespace

TEST(TreeObserver, OneNoticePerChangeOnceRowsWereRead) {
    TTreeManager m;
    Recorder rec;
    {
        // The inner scope ends the tree before the recorder, which a notice from the destructor
        // still has to reach, and before the last check.
        TTree t(&m);
        t.AddObserver(&rec);
        // Reading the rows arms the next notice. Without a first read the add below would go
        // unreported.
        t.CountRows();
        AddRow(t, 1, -1);
        EXPECT_EQ(rec.rows, 1);
        AddRow(t, 2, -1);   // rows not read since: nothing new to say
        EXPECT_EQ(rec.rows, 1);
        t.CountRows();
        // Three adds after one read give one notice, the second in all.
        for (int id = 3; id <= 5; ++id)
            AddRow(t, id, 1);
        // Looking up a row counts as reading too, so the collapse brings the third notice.
        t.GetNodeByRow(0);
        t.GetNode(1)->Collapse();   // one notice for the whole subtree
        EXPECT_EQ(rec.rows, 3);
        t.RootNode()->MarkSubNodesOnly();
        EXPECT_EQ(rec.marks, 1);
    }
    EXPECT_EQ(rec.gone, 1);
}

// Random changes against plain recounting, in the view changed and in a
// second view on the same manager.
TEST(TreeCounts, RandomChangesKeepEveryCountExact) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        // The generator's sequence is fixed by the C++ standard, so a failing seed and step can be
        // run again with the same numbers.
        std::mt19937 rng(seed);
        TestManager m;
        TTree t(&m);   // generic items in a view that can stop showing hidden nodes
        TTree other(&m);
        t.SetUsersOrder(seed % 2);
        std::vector<int> live;
        int next = 1;
        for (int step = 0; step < 300; ++step) {
            // 0 to 2 add, 3 deletes, 4 to 18 have their own case below, and 19 falls to the
            // default.
            const int op = int(rng() % 20);
            SCOPED_TRACE(testing::Message() << "step " << step << " op " << op);
            // Can give a null pointer even when ids are live, since an item may have no node in
            // this tree; the callers have to allow for that.
            auto pick = [&]() -> TZQRTreeNode* {
                if (live.empty())
                    return nullptr;
                return t.GetNode(live[rng() % live.size()]);
            };
            if (op <= 2 || live.empty()) {
                TZQRTreeNode* p = pick();
                const int parent = (p && rng() % 2) ? p->Item()->GetId() : -1;
                // An id is recorded as live only when the add gave an item, but next moves on
                // either way, so no id is used twice.
                if (TestItem* it = AddTest(t, next, parent, int(rng() % 50), 1)) {
                    it->ShowEmpty = rng() % 3 != 0;
                    live.push_back(next);
                }
                ++next;
            } else if (op == 3) {
                const size_t i = rng() % live.size();
                // Children of the deleted item stay in the live list, so later steps also work on
                // orphans.
                t.DelItem(live[i]);
                live.erase(live.begin() + long(i));
            } else if (TZQRTreeNode* n = pick()) {
                switch (op) {
                case 4: n->SetMarked(!n->Marked()); break;
                case 5: n->SetHidden(!n->Hidden()); break;
                case 6: n->SetExpanded(!n->Expanded()); break;
                case 7: n->MarkSubNodes(); break;
                // One time in three the new parent is a random live id, which may be the node
                // itself or one below it; such a request must leave the counts intact.
                case 8: t.ChangeItemParent(n->Item()->GetId(), rng() % 3 ? -1 : live[rng() % live.size()]); break;
                case 9:
                    if (rng() % 2)
                        t.SetShowHidden(!t.ShowHidden());
                    else
                        n->UnmarkSubNodes();
                    break;
                case 10: t.SetUsersOrder(!t.UsersOrder()); break;
                // The target may be any live node, the node itself or its parent, so requests that
                // make no sense as a place are tried as well.
                case 11: n->PlaceAfterNode(rng() % 2 ? pick() : n->Parent()); break;
                case 12: n->SortNodeAndContents(); break;
                case 13:
                    // Changing the key does not move the row by itself; ResortUp has to follow, or
                    // the sorted order would no longer match the data.
                    static_cast<TestItem*>(n->Item())->Key = int(rng() % 50);
                    n->ResortUp();
                    break;
                // State goes through the stream and back within one step. Clearing in between half
                // the time makes the restore work both on a cleared tree and over the state it was
                // saved from.
                case 14: {
                    QBuffer buf;
                    buf.open(QIODevice::ReadWrite);
                    TWiseSaver saver(&buf);
                    t.SaveState(saver);
                    if (rng() % 2)
                        t.ClearState();
                    buf.seek(0);
                    TWiseRestorer restorer(&buf);
                    t.RestoreState(restorer);
                    break;
                }
                case 15: {
                    const int oldId = n->Item()->GetId();
                    t.ChangeItemId(oldId, next);
                    // The live list must follow the new id, or later picks would look up an id
                    // that no longer exists.
                    std::replace(live.begin(), live.end(), oldId, next);
                    ++next;
                    break;
                }
                case 16: {
                    // Lives on the stack for this call alone; its id tells which item is to be
                    // changed.
                    TestItem changed(n->Item()->GetId(), 0, int(rng() % 50), int(rng() % 5));
                    changed.ShowEmpty = rng() % 2;
                    t.ChangeItem(&changed);
                    break;
                }
                case 17: n->InvertSubNodesMarking(); break;
                case 18: t.ReadData(); break;
                default: n->FullRecalcVisibility(); break;
                }
            }
            ExpectConsistent(t);
            // No step touches this view directly, so its changes reach it through the manager
            // alone.
            ExpectConsistent(other);
            // Stops at the first broken step, so the report names the change that caused it and
            // not the failures that follow from it.
            if (testing::Test::HasFailure())
                return;
        }
    }
}
