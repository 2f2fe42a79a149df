#include <gtest/gtest.h>

#include "GridTestHost.h"
#include "treegrid/grid/GridCore.h"
#include "treegrid/grid/GridLayout.h"

using namespace tav;
using namespace tav::test;

namespace {

// Five columns of 64 and five rows of 20 pixels, one fixed of each, lines of 1,
// in a cell area of 200 by 100:
//   columns 0..63 | 65..128 | 130..193 | 195..(258, cut at 200)
//   rows    0..19 | 21..40  | 42..61   | 63..82  | 84..(103, cut at 100)
GridCore makeGrid(GridHost* host) {
    GridCore g(host);
    g.setScrollBars(ScrollStyle::None);
    g.setClientSize(200, 100);
    g.setDefaultRowHeight(20);
    return g;
}

} // namespace

TEST(GridLayout, MetricsOfTheReferenceGrid) {
    RecordingHost host;
    GridCore g = makeGrid(&host);
    g.setHost(&host);
    const GridMetrics m = g.metrics();
    EXPECT_EQ(m.x.fixedExtent, 65);
    EXPECT_EQ(m.x.fixedBoundary, 65);
    EXPECT_EQ(m.x.gridBoundary, 200);
    EXPECT_EQ(m.x.lastFullVisible, 2);
    EXPECT_EQ(m.x.lastShown, 3);
    EXPECT_EQ(m.x.fullVisBoundary, 195);
    EXPECT_EQ(m.y.lastFullVisible, 3);
    EXPECT_EQ(m.y.lastShown, 4);
    EXPECT_EQ(g.visibleColCount(), 2);
    EXPECT_EQ(g.partVisibleColCount(), 3);
}

TEST(GridLayout, MetricsWithSelectableFixedBandsAndNoLines) {
    GridGeometry geo;
    geo.cols.count = 6;
    geo.cols.fixed = 3;
    geo.cols.realFixed = 1;
    geo.cols.topLeft = 3;
    geo.cols.indexes.reset(6);
    geo.options = {};
    const AxisMetrics m = GridLayout::axisMetrics(geo.cols, geo.vertLineWidth(), 300);
    EXPECT_EQ(m.lineWidth, 0);
    EXPECT_EQ(m.fixedExtent, 64);
    EXPECT_EQ(m.fixedBoundary, 192);
    EXPECT_EQ(m.lastFullVisible, 3); // 192+64 fits, +64 = 320 > 300
    EXPECT_EQ(m.gridBoundary, 300);
    // A client narrower than the fixed bands pulls the fixed boundary in.
    const AxisMetrics narrow = GridLayout::axisMetrics(geo.cols, 0, 100);
    EXPECT_EQ(narrow.fixedBoundary, 100);
    EXPECT_EQ(narrow.fullVisBoundary, 100);
}

TEST(GridLayout, HitTestingTable) {
    RecordingHost host;
    GridCore g = makeGrid(&host);
    g.setHost(&host);
    struct Case {
        int x, y;
        GridCoord cell;
    };
    const Case cases[] = {
        {0, 0, {0, 0}},     {63, 19, {0, 0}},   {64, 20, {0, 0}},  // the line after a cell belongs to it
        {65, 21, {1, 1}},   {129, 41, {1, 1}},  {130, 42, {2, 2}}, {199, 99, {3, 4}},
        {200, 100, {3, 4}},                                         // exactly on the edge still counts
        {201, 50, {-1, -1}}, {50, 101, {-1, -1}},                   // one beyond gives none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(g.mouseToCell(c.x, c.y), c.cell);
    }
    // Scrolled: the point right of the fixed column hits LeftCol.
    g.setLeftCol(2);
    g.setTopRow(3); // rows 2..4 fill the area: the top row stops at 2
    EXPECT_EQ(g.topRow(), 2);
    EXPECT_EQ(g.mouseToCell(65, 21), (GridCoord{2, 2}));
    EXPECT_EQ(g.mouseToCell(10, 42), (GridCoord{0, 3}));
}

TEST(GridLayout, PointRightOfTheLastColumnHitsNothing) {
    RecordingHost host;
    GridCore g = makeGrid(&host);
    g.setHost(&host);
    g.setColCount(3); // columns end at 195
    EXPECT_EQ(g.mouseToCell(196, 30), (GridCoord{-1, -1}));
    EXPECT_EQ(g.mouseToCell(194, 30), (GridCoord{2, 1}));
}

TEST(GridLayout, CellRectTable) {
    RecordingHost host;
    GridCore g = makeGrid(&host);
    g.setHost(&host);
    struct Case {
        int col, row, left, top, right, bottom;
    };
    const Case unscrolled[] = {
        {0, 0, 0, 0, 64, 20},       {1, 1, 65, 21, 129, 41}, {2, 3, 130, 63, 194, 83},
        {3, 1, 195, 21, 200, 41},   // partly shown: ends at the extent
        {1, 4, 65, 84, 129, 100},   {4, 1, 0, 0, 0, 0}, // beyond the last fully shown + 1
    };
    for (const auto& c : unscrolled) {
        SCOPED_TRACE(testing::Message() << c.col << "," << c.row);
        const QRect r = g.cellRect(c.col, c.row);
        EXPECT_EQ((std::vector<int>{r.left(), r.top(), R(r), B(r)}),
                  (std::vector<int>{c.left, c.top, c.right, c.bottom}));
    }
    g.setLeftCol(2);
    const Case scrolled[] = {
        {1, 1, 0, 0, 0, 0},        // scrolled out to the left
        {2, 1, 65, 21, 129, 41},   // LeftCol follows the fixed column
        {0, 1, 0, 21, 64, 41},     // the fixed column stays
    };
    for (const auto& c : scrolled) {
        SCOPED_TRACE(testing::Message() << "scrolled " << c.col << "," << c.row);
        const QRect r = g.cellRect(c.col, c.row);
        EXPECT_EQ((std::vector<int>{r.left(), r.top(), R(r), B(r)}),
                  (std::vector<int>{c.left, c.top, c.right, c.bottom}));
    }
    // A box with lines includes the line after it; an inverted box is empty.
    const QRect box = g.boxRect(GridRect{2, 1, 3, 2}, true);
    EXPECT_EQ((std::vector<int>{box.left(), box.top(), R(box), B(box)}), (std::vector<int>{65, 21, 195, 63}));
    EXPECT_TRUE(g.boxRect(GridRect{3, 1, 2, 1}, false).isEmpty());
}

TEST(GridLayout, LargestTopLeftShowsTheLastCellAtTheEdge) {
    RecordingHost host;
    GridCore g = makeGrid(&host);
    g.setHost(&host);
    g.setColCount(10);
    g.setRowCount(30);
    // 135 px of scrolling columns hold two of 65; 79 px of rows hold three of 21.
    EXPECT_EQ(g.maxTopLeft(), (GridCoord{8, 27}));
    g.setLeftCol(100);
    g.setTopRow(0);
    EXPECT_EQ(g.leftCol(), 8);
    EXPECT_EQ(g.topRow(), 1);
}

TEST(GridLayout, PseudoColumnFillsTheWidthAndIsNeverDrawnPast) {
    RecordingHost host;
    GridCore g = makeGrid(&host);
    g.setHost(&host);
    g.setColCount(3);
    g.setSelFixedCols(2);
    ASSERT_TRUE(g.isPseudoCol());
    // 200 + 1 - (64 + 1) = 136: only the fixed columns are taken off.
    EXPECT_EQ(g.colWidths(2), 136);
    const GridMetrics m = g.metrics();
    EXPECT_EQ(m.x.fixedBoundary, 200); // the bands reach past the edge: cut there
    EXPECT_EQ(m.x.gridBoundary, 200);
    EXPECT_EQ(g.mouseToCell(199, 30), (GridCoord{2, 1}));
}
