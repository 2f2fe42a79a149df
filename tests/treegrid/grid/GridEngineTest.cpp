/*
 * Runs GridCore without a window, against a recording host, and checks how its setters clamp,
 * refuse or reset counts, sizes, position and selection. Each fixture test starts from a new 5 by
 * 5 grid with a 320 by 120 client area and a width of 33 on column 2, which later tests rely on.
 * Snapshot copies the engine's readable state, so that a refused write can be shown to have
 * changed nothing. The last two tests go through TFixSelCustomGrid instead, for the streaming of
 * column widths and the scroll bars of selectable fixed columns.
 */
#include <gtest/gtest.h>

#include "GridTestHost.h"
#include "treegrid/grid/FixSelCustomGrid.h"
#include "treegrid/grid/GridCore.h"

using namespace tav;
using namespace tav::test;

namespace {

// Row indexes, tab stops and options are not part of the comparison.
struct Snapshot {
    int cols, rows, fixedCols, fixedRows, selFixedCols, selFixedRows;
    bool pseudo;
    GridCoord cur, anchor;
    int leftCol, topRow;
    std::vector<int> widths, heights, colIdx;
    static Snapshot of(const GridCore& g) {
        // The braces fill the members in declaration order, so a new member needs its value at the
        // matching place here and its own term in operator==.
        Snapshot s{g.colCount(), g.rowCount(), g.fixedCols(), g.fixedRows(), g.selFixedCols(), g.selFixedRows(),
                   g.isPseudoCol(), g.current(), g.anchor(), g.leftCol(), g.topRow(), {}, {}, {}};
        for (int i = 0; i < g.colCount(); ++i) {
            s.widths.push_back(g.colWidths(i));
            s.colIdx.push_back(g.colIndexes(i));
        }
        for (int i = 0; i < g.rowCount(); ++i) s.heights.push_back(g.rowHeights(i));
        return s;
    }
    bool operator==(const Snapshot& o) const {
        return cols == o.cols && rows == o.rows && fixedCols == o.fixedCols && fixedRows == o.fixedRows &&
               selFixedCols == o.selFixedCols && selFixedRows == o.selFixedRows && pseudo == o.pseudo &&
               cur == o.cur && anchor == o.anchor && leftCol == o.leftCol && topRow == o.topRow &&
               widths == o.widths && heights == o.heights && colIdx == o.colIdx;
    }
};

class GridEngine : public ::testing::Test {
protected:
    // Declared before g, which is given its address: members are destroyed in reverse order, so
    // the host outlives the grid.
    RecordingHost host;
    GridCore g{&host};
    void SetUp() override {
        g.setClientSize(320, 120);
        g.setColWidths(2, 33); // a width of its own, so the arrays exist
    }
};

struct ErrorCase {
    const char* name;
    std::function<void(GridCore&)> act;
    const char* text;
};

} // namespace

// The cases share one grid, so each relies on the one before it having left no trace. Valid
// indexes are 0 to 4. Rows and columns differ at the limit: 1 fixed plus 4 selectable rows equal
// the 5 rows and are refused, while columns that just reach the count get a pseudo column instead.
TEST_F(GridEngine, RefusedWritesRaiseTheirTextAndLeaveTheGridUnchanged) {
    const ErrorCase cases[] = {
        {"FixedCols = ColCount", [](GridCore& c) { c.setFixedCols(5); }, GridTexts::FixedColsTooBig},
        {"FixedCols negative", [](GridCore& c) { c.setFixedCols(-1); }, GridTexts::IndexOutOfRange},
        {"SelFixedCols beyond count", [](GridCore& c) { c.setSelFixedCols(5); }, GridTexts::FixedColsTooBig},
        {"SelFixedCols negative", [](GridCore& c) { c.setSelFixedCols(-1); }, GridTexts::IndexOutOfRange},
        {"FixedRows = RowCount", [](GridCore& c) { c.setFixedRows(5); }, GridTexts::FixedRowsTooBig},
        {"SelFixedRows reaches count", [](GridCore& c) { c.setSelFixedRows(4); }, GridTexts::FixedRowsTooBig},
        {"ColCount too large", [](GridCore& c) { c.setColCount(134217726); }, GridTexts::TooLarge},
        {"RowCount too large", [](GridCore& c) { c.setRowCount(200000000); }, GridTexts::TooLarge},
        {"ColWidths beyond count", [](GridCore& c) { c.setColWidths(5, 10); }, GridTexts::IndexOutOfRange},
        {"RowHeights negative index", [](GridCore& c) { c.setRowHeights(-1, 10); }, GridTexts::IndexOutOfRange},
        {"TabStops beyond count", [](GridCore& c) { c.setTabStops(5, false); }, GridTexts::IndexOutOfRange},
        {"MoveCurrent outside", [](GridCore& c) { c.moveCurrent(9, 1, true, true); }, GridTexts::IndexOutOfRange},
        {"MoveCurrent negative", [](GridCore& c) { c.moveCurrent(1, -1, true, true); }, GridTexts::IndexOutOfRange},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const Snapshot before = Snapshot::of(g);
        try {
            tc.act(g);
            // ADD_FAILURE records the failure without leaving the test, so the state is still
            // compared and the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const EInvalidGridOperation& e) {
            EXPECT_EQ(e.text(), QString::fromLatin1(tc.text));
        }
        EXPECT_TRUE(Snapshot::of(g) == before);
    }
}

TEST_F(GridEngine, DefaultsOfANewGrid) {
    // Made without a host and apart from g, whose column 2 already has a width of its own from
    // SetUp.
    GridCore fresh;
    EXPECT_EQ(fresh.colCount(), 5);
    EXPECT_EQ(fresh.rowCount(), 5);
    EXPECT_EQ(fresh.fixedCols(), 1);
    EXPECT_EQ(fresh.defaultColWidth(), 64);
    EXPECT_EQ(fresh.defaultRowHeight(), 24);
    EXPECT_EQ(fresh.current(), (GridCoord{1, 1}));
    EXPECT_EQ(fresh.options(), kDefaultGridOptions);
    EXPECT_TRUE(fresh.tabStops(3));
    EXPECT_FALSE(fresh.colWidthsStored());
}

TEST_F(GridEngine, ColCountBelowOneGivesOneUnfixedColumn) {
    g.setColCount(0);
    // The count is raised to 1, and since a fixed count has to stay below it, the fixed column is
    // given up.
    EXPECT_EQ(g.colCount(), 1);
    EXPECT_EQ(g.fixedCols(), 0);
    EXPECT_EQ(g.selFixedCols(), 0);
}

TEST_F(GridEngine, SelectableFixedColumnsReachingTheCountAddThePseudoColumn) {
    g.setColCount(3);
    g.setSelFixedCols(2);
    // 1 fixed plus 2 selectable columns equal the count of 3, so a fourth column, index 3, is
    // added.
    EXPECT_EQ(g.colCount(), 4);
    EXPECT_TRUE(g.isPseudoCol());
    EXPECT_EQ(g.colWidths(2), g.gridClientWidth() - g.colWidths(0));
    // The pseudo column follows the client width.
    g.setClientSize(500, 120);
    g.resized();
    EXPECT_EQ(g.colWidths(2), g.gridClientWidth() - g.colWidths(0));
    // Clicking it makes the first selectable fixed column current.
    g.moveCurrent(3, 2, true, true);
    EXPECT_EQ(g.col(), 1);
    // Writing False only clears the flag.
    g.setIsPseudoCol(false);
    EXPECT_FALSE(g.isPseudoCol());
    EXPECT_EQ(g.colCount(), 4);
}

TEST_F(GridEngine, ColWidthsChangedFiresOncePerRealChange) {
    // Cleared first, because the write in SetUp may already have been counted. That write also
    // makes 33 the present width, so setting it again is no change.
    host.colWidthsChangedCount = 0;
    g.setColWidths(2, 33);
    EXPECT_EQ(host.colWidthsChangedCount, 0);
    g.setColWidths(2, 40);
    EXPECT_EQ(host.colWidthsChangedCount, 1);
}

TEST_F(GridEngine, GrowingKeepsEntriesAndNewOnesTakeTheDefault) {
    g.setColCount(8);
    EXPECT_EQ(g.colWidths(2), 33);
    for (int i : {5, 6, 7}) {
        EXPECT_EQ(g.colWidths(i), 64);
        EXPECT_EQ(g.colIndexes(i), i);
    }
    // Reading an index outside the grid gives -1, where writing a width there raises an error.
    EXPECT_EQ(g.colIndexes(8), -1);
    EXPECT_EQ(g.colIndexes(-1), -1);
    g.setDefaultColWidth(74);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g.colWidths(i), 74);
    // A new default width drops the widths of single columns, the 33 of column 2 included, so
    // nothing is left to store.
    EXPECT_FALSE(g.colWidthsStored());
}

TEST_F(GridEngine, NoCapAtSixteenThousandRows) {
    // Result rows beyond 16380 keep growing the grid (heights and index maps included).
    g.setRowHeights(1, 0);
    g.setRowCount(20001);
    EXPECT_EQ(g.rowCount(), 20001);
    g.setRowHeights(20000, 7);
    EXPECT_EQ(g.rowHeights(20000), 7);
    EXPECT_EQ(g.rowIndexes(20000), 20000);
    EXPECT_EQ(g.rowHeights(1), 0);
    g.moveCurrent(1, 20000, true, true);
    EXPECT_EQ(g.row(), 20000);
}

TEST_F(GridEngine, NewDefaultRowHeightCanKeepRowsOfTheirOwn) {
    g.setRowHeights(1, 0);
    // Row 1 has a height of its own and stays at 0, while row 2 follows the default to 30.
    g.changeDefaultRowHeightKeepingRows(30);
    EXPECT_EQ(g.rowHeights(1), 0);
    EXPECT_EQ(g.rowHeights(2), 30);
    // The plain setter still drops every height of its own.
    g.setDefaultRowHeight(20);
    EXPECT_EQ(g.rowHeights(1), 20);
}

TEST_F(GridEngine, ShrinkingClampsTheCurrentCell) {
    g.moveCurrent(4, 4, true, true);
    g.setRowCount(3);
    // Row 4 is gone, so the current cell moves to the last row, 2, and keeps its column. The
    // anchor moves along, which leaves no stretched selection behind.
    EXPECT_EQ(g.current(), (GridCoord{4, 2}));
    EXPECT_EQ(g.anchor(), (GridCoord{4, 2}));
    g.setRowCount(1); // not above the fixed rows: they go
    EXPECT_EQ(g.fixedRows(), 0);
}

TEST_F(GridEngine, ChangingAFixedCountResetsPositionAndSelection) {
    g.setColCount(20);
    g.setLeftCol(5);
    g.moveCurrent(6, 3, true, true);
    g.setFixedCols(2);
    // Column 6 would still be a valid place with 2 fixed columns, yet both the scroll position and
    // the current cell go back to the first cell that is not fixed.
    EXPECT_EQ(g.leftCol(), 2);
    EXPECT_EQ(g.current(), (GridCoord{2, 1}));
}

TEST_F(GridEngine, SelectionIsNormalisedAndWritable) {
    g.setSelection(GridRect{1, 1, 3, 4});
    // The top left corner becomes the anchor and the bottom right one the current cell. A
    // rectangle of one cell, as below, does not count as a range.
    EXPECT_EQ(g.anchor(), (GridCoord{1, 1}));
    EXPECT_EQ(g.current(), (GridCoord{3, 4}));
    EXPECT_TRUE(g.isRangeSelected());
    g.setSelection(GridRect{2, 2, 2, 2});
    EXPECT_FALSE(g.isRangeSelected());
}

TEST(GridWidget, StoredColWidthsStreamExactlyAndOnlyWhenSet) {
    TFixSelCustomGrid grid;
    EXPECT_TRUE(grid.StoredColWidths().isEmpty());
    grid.SetColCount(25);
    QList<int> widths;
    for (int i = 0; i < 25; ++i) widths << 20 + i;
    grid.ReadColWidths(widths);
    EXPECT_EQ(grid.StoredColWidths(), widths);
    // mid(1) leaves 24 widths for 25 columns: a list whose length differs from the column count is
    // refused.
    EXPECT_THROW(grid.ReadColWidths(widths.mid(1)), EInvalidGridOperation);
}

TEST(GridWidget, SelFixScrollBarQueriesCheckTheirIndex) {
    TFixSelCustomGrid grid;
    grid.SetSelFixedCols(1);
    grid.SetSelFixScrollBar(0, 100, 0, 10, 1);
    EXPECT_EQ(grid.GetSelFixScrollBarMax(0), 100);
    // With one selectable fixed column only index 0 exists, so 1 is the first index past the end.
    // These queries answer 0 or null instead of raising an error.
    for (int bad : {-1, 1, 7}) {
        EXPECT_EQ(grid.GetSelFixScrollBarMax(bad), 0);
        EXPECT_EQ(grid.GetSelFixScrollBarPosition(bad), 0);
        EXPECT_EQ(grid.GetSelFixScrollBarHandle(bad), nullptr);
    }
    EXPECT_NE(grid.GetSelFixScrollBarHandle(0), nullptr);
}
