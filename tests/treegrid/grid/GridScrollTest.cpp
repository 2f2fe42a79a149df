#include <gtest/gtest.h>

#include "GridTestHost.h"
#include "treegrid/grid/GridCore.h"

using namespace tav;
using namespace tav::test;

namespace {

// Rows of 20 (21 with the line) under one fixed row in a cell area 79 pixels
// high below it: three rows fit. 14 rows give top rows 1..11.
class GridScroll : public ::testing::Test {
protected:
    RecordingHost host;
    GridCore g{&host};
    void SetUp() override {
        g.setBarMetrics(10, 10);
        g.setClientSize(400, 110); // cell area 390 x 100
        g.setDefaultRowHeight(20);
        g.setRowCount(14);
        g.updateScrollRange();
    }
};

} // namespace

TEST_F(GridScroll, BarRangeIsZeroTo32000OnlyWhenThereIsSomethingToScroll) {
    EXPECT_EQ(g.vertBar().max, 32000);
    EXPECT_TRUE(g.vertBar().enabled);
    // Five columns of 64 fit into 390 pixels: nothing to scroll sideways.
    EXPECT_EQ(g.horzBar().max, 0);
    EXPECT_FALSE(g.horzBar().enabled);
    EXPECT_EQ(g.maxTopLeft().y, 11);
}

TEST_F(GridScroll, PositionMapsOntoTheTopRowAndBack) {
    struct Case {
        int pos, topRow;
    };
    const Case cases[] = {{0, 1}, {16000, 6}, {2909, 1}, {2910, 2}, {31999, 11}, {32000, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        g.mainBarScroll(true, ScrollCode::Position, c.pos);
        EXPECT_EQ(g.topRow(), c.topRow);
    }
    // And back: (TopRow - 1) * 32000 / 10.
    g.setTopRow(6);
    EXPECT_EQ(g.vertBar().position, 16000);
    g.setTopRow(11);
    EXPECT_EQ(g.vertBar().position, 32000);
}

TEST_F(GridScroll, ScrollCodesMoveTheTopRow) {
    struct Case {
        ScrollCode code;
        int from, to;
    };
    const Case cases[] = {
        {ScrollCode::LineDown, 1, 2},  {ScrollCode::LineUp, 5, 4},   {ScrollCode::LineUp, 1, 1},
        {ScrollCode::PageDown, 1, 3},  // last fully shown (3) - top row (1)
        {ScrollCode::PageUp, 8, 6},    // back to the top row that shows row 8 at the bottom
        {ScrollCode::Top, 7, 1},       {ScrollCode::Bottom, 2, 11},  {ScrollCode::LineDown, 11, 11},
        {ScrollCode::Track, 1, 1}, // without thumb tracking a drag does not scroll
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.code) << " from " << c.from);
        g.setTopRow(c.from);
        g.mainBarScroll(true, c.code, 16000);
        EXPECT_EQ(g.topRow(), c.to);
    }
    g.setOptions(g.options() | GridOption::ThumbTracking);
    g.mainBarScroll(true, ScrollCode::Track, 16000);
    EXPECT_EQ(g.topRow(), 6);
}

TEST_F(GridScroll, WheelScrollsByLinesOrPagesAndOnlyWithoutOtherKeys) {
    struct Case {
        int delta;
        bool ctrl, other;
        int to;
    };
    const Case cases[] = {
        {-240, false, false, 6}, // two steps towards the user
        {240, false, false, 2},  {-100, false, false, 4}, // a small turn does nothing
        {-120, true, false, 6},  // Ctrl: a page
        {-240, false, true, 4},  // Shift or a held button: the grid does not scroll
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delta);
        g.setTopRow(4);
        g.wheel(c.delta, c.ctrl, c.other);
        EXPECT_EQ(g.topRow(), c.to);
    }
}

TEST_F(GridScroll, SmallScrollsMovePixelsLargeOnesRepaint) {
    host.scrolls.clear();
    host.topLeftChangedCount = 0;
    g.setTopRow(2);
    ASSERT_EQ(host.scrolls.size(), 1u);
    EXPECT_EQ(host.scrolls[0].dy, -21);
    EXPECT_EQ(host.scrolls[0].area.top(), 21);
    EXPECT_EQ(host.topLeftChangedCount, 1);
    host.scrolls.clear();
    host.invalidated.clear();
    g.setTopRow(11); // nine rows: wider than the area
    EXPECT_TRUE(host.scrolls.empty());
    EXPECT_FALSE(host.invalidated.empty());
    EXPECT_EQ(host.topLeftChangedCount, 2);
}

TEST_F(GridScroll, ShrinkingColumnsMovesLeftColBack) {
    g.setColCount(20);
    g.updateScrollRange();
    g.setLeftCol(14);
    ASSERT_EQ(g.leftCol(), 14);
    host.topLeftChangedCount = 0;
    for (int i = 1; i < 20; ++i) g.setColWidths(i, 10);
    EXPECT_EQ(g.leftCol(), 1);
    EXPECT_GE(host.topLeftChangedCount, 1);
    EXPECT_EQ(g.horzBar().max, 0);
}

TEST_F(GridScroll, ClampInViewScrollsTheCellIntoView) {
    g.clampInView({1, 9});
    EXPECT_EQ(g.topRow(), 7);
    g.clampInView({1, 2});
    EXPECT_EQ(g.topRow(), 2);
    host.topLeftChangedCount = 0;
    g.clampInView({1, 0}); // a fixed row: nothing moves but the change is reported
    EXPECT_EQ(g.topRow(), 2);
    EXPECT_EQ(host.topLeftChangedCount, 1);
}

TEST(GridScrollBars, LayoutOfTheBottomEdge) {
    RecordingHost host;
    GridCore g(&host);
    g.setBarMetrics(10, 12);
    g.setClientSize(400, 150);
    g.setColCount(8);
    g.setSelFixedCols(2);
    g.layoutScrollBars();
    ASSERT_EQ(g.fixSelBarCount(), 2);
    // Corner under column 0, a small bar under each selectable fixed column, then the main bar.
    EXPECT_EQ(g.fixSelBar(0).geometry, QRect(65, 140, 64, 10));
    EXPECT_EQ(g.fixSelBar(1).geometry, QRect(130, 140, 64, 10));
    EXPECT_EQ(g.horzBar().geometry, QRect(194, 140, 400 - 194 - 12, 10));
    EXPECT_EQ(g.vertBar().geometry, QRect(388, 0, 12, 140));
    g.setFixSelScrollBars(false);
    EXPECT_FALSE(g.fixSelBar(0).visible);
    EXPECT_EQ(g.horzBar().geometry.left(), 64);
    // A bar whose column is off screen (other than the first) is hidden.
    g.setFixSelScrollBars(true);
    g.setColWidths(1, 500);
    EXPECT_TRUE(g.fixSelBar(0).visible);
    EXPECT_FALSE(g.fixSelBar(1).visible);
    g.setSelFixedCols(0);
    EXPECT_EQ(g.fixSelBarCount(), 0);
}

TEST(GridScrollBars, SelectableFixedColumnBarsScrollTheirColumn) {
    RecordingHost host;
    GridCore g(&host);
    g.setBarMetrics(10, 10);
    g.setClientSize(400, 150);
    g.setColCount(6);
    g.setSelFixedCols(1);
    g.setSelFixScrollBar(0, 100, 0, 30, 5);
    EXPECT_TRUE(g.fixSelBar(0).enabled);
    EXPECT_EQ(g.fixSelBar(0).pageSize, 30);
    g.moveCurrent(1, 2, true, true); // the selectable fixed column
    host.scrolls.clear();
    // Ctrl+Right: by the large change, at most max - page + 1 = 71.
    for (int expected : {30, 60, 71, 71}) {
        g.keyDown(GridKey::Right, KeyShift{false, true, false});
        EXPECT_EQ(g.getSelFixScrollBarPosition(0), expected);
    }
    EXPECT_EQ(g.col(), 1); // the key did nothing else
    ASSERT_EQ(host.scrolls.size(), 3u);
    EXPECT_EQ(host.scrolls[0].dx, -30);
    EXPECT_EQ(host.scrolls[0].area.left(), 65);
    EXPECT_EQ(host.fixSelScrolls.back().first, ScrollCode::PageDown);
    g.keyDown(GridKey::Left, KeyShift{false, true, false});
    EXPECT_EQ(g.getSelFixScrollBarPosition(0), 41);
    // A handler may change the position the bar takes.
    host.onFixSelScroll = [](ScrollCode, int, int& pos) { pos = 7; };
    int pos = 50;
    g.fixSelBarScroll(0, ScrollCode::Position, pos);
    EXPECT_EQ(g.getSelFixScrollBarPosition(0), 7);
    // An empty range disables the bar.
    g.setSelFixScrollBarMinMax(0, 0, 0);
    EXPECT_FALSE(g.fixSelBar(0).enabled);
}

TEST(GridScrollBars, OneColumnGridScrollsByPixels) {
    RecordingHost host;
    GridCore g(&host);
    g.setBarMetrics(10, 10);
    g.setClientSize(210, 100); // cell area 200
    g.setColCount(1);
    g.setColWidths(0, 500);
    EXPECT_EQ(g.horzBar().max, 300);
    EXPECT_EQ(g.mainBarScroll(false, ScrollCode::PageDown, 0), 200);
    EXPECT_EQ(g.colOffset(), 200);
    EXPECT_EQ(g.mainBarScroll(false, ScrollCode::PageDown, 0), 300);
    EXPECT_EQ(g.mainBarScroll(false, ScrollCode::Top, 0), 0);
}
