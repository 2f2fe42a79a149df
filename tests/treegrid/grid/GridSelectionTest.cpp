/*
 * Feeds keys, mouse presses, moves and timer ticks to the grid engine and checks the current cell,
 * the selection, the column layout and the calls the engine made to its host. The engine tests run
 * without a window, on a core whose host only records, so a timer fires just when a test ticks it.
 * Their literal pixel coordinates follow from the sizes set in the fixture and must change with
 * them. Two further tests send Qt events to a real grid widget, where cursor shape and the passing
 * on of unhandled keys can be seen.
 */
#include <gtest/gtest.h>

#include "GridTestHost.h"
#include "treegrid/grid/GridCore.h"
#include "treegrid/grid/FixSelCustomGrid.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QMouseEvent>

using namespace tav;
using namespace tav::test;

namespace {

// The flags stand in the order Shift, Ctrl, Alt, so kCtrlAlt sets the last two.
const KeyShift kNone{}, kShift{true, false, false}, kCtrl{false, true, false}, kAlt{false, false, true},
    kCtrlAlt{false, true, true};

// Eight columns of 64 (65 with the line), twenty rows of 20 (21): columns 0..7
// at x = 0, 65, 130, ...; the header row ends at y = 21.
class GridInput : public ::testing::Test {
protected:
    // Declared before the core, which takes its address; members are destroyed in reverse order,
    // so the host outlives the core.
    RecordingHost host;
    GridCore g{&host};
    // Without bars the whole 600 x 200 client area holds cells. The eight columns need 520 pixels
    // and fit; rows 1 to 8 end at 21 + 8 x 21 = 189, so row 8 is the last one fully shown.
    void SetUp() override {
        g.setScrollBars(ScrollStyle::None);
        g.setClientSize(600, 200);
        g.setDefaultRowHeight(20);
        g.setColCount(8);
        g.setRowCount(20);
    }
    // The false passed to mouseDown means the press is not the second one of a double click.
    void click(int x, int y, KeyShift s = kNone) {
        g.mouseDown(MouseButton::Left, x, y, s, false);
        g.mouseUp(MouseButton::Left, x, y, s);
    }
    // Moves once, straight to the end point, so the cells in between must be covered without a
    // move event of their own.
    void drag(int x0, int y0, int x1, int y1) {
        g.mouseDown(MouseButton::Left, x0, y0, kNone, false);
        g.mouseMove(x1, y1, kNone);
        g.mouseUp(MouseButton::Left, x1, y1, kNone);
    }
};

// `from` is made current before the key is sent and `to` is the cell expected after it; `name`
// labels a failure.
struct KeyCase {
    const char* name;
    GridKey key;
    KeyShift shift;
    GridCoord from, to;
};

} // namespace

TEST_F(GridInput, KeysMoveTheCurrentCell) {
    g.setSelFixedCols(1); // column 1 selectable fixed, scrolling from 2
    const KeyCase cases[] = {
        {"Down", GridKey::Down, kNone, {3, 3}, {3, 4}},
        {"Up at the first row", GridKey::Up, kNone, {3, 1}, {3, 1}},
        {"Left into the selectable fixed column", GridKey::Left, kNone, {2, 3}, {1, 3}},
        {"Left never into a fixed column", GridKey::Left, kNone, {1, 3}, {1, 3}},
        {"Right at the last column", GridKey::Right, kNone, {7, 3}, {7, 3}},
        {"Home: first scrolling column", GridKey::Home, kNone, {5, 3}, {2, 3}},
        {"End: last column", GridKey::End, kNone, {3, 3}, {7, 3}},
        {"Ctrl+Home: may be selectable fixed", GridKey::Home, kCtrl, {5, 9}, {1, 1}},
        {"Ctrl+End", GridKey::End, kCtrl, {3, 3}, {7, 19}},
        {"PgDn by a page", GridKey::PageDown, kNone, {3, 1}, {3, 8}},
        {"Ctrl+PgDn: last fully shown row", GridKey::PageDown, kCtrl, {3, 2}, {3, 8}},
        {"Alt alone moves nothing", GridKey::Down, kAlt, {3, 3}, {3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Paging depends on the rows in view, and an earlier case may have scrolled: Ctrl+End goes
        // to row 19 of an area that shows eight rows below the header.
        g.setTopRow(1);
        g.moveCurrent(c.from.x, c.from.y, true, true);
        g.keyDown(c.key, c.shift);
        EXPECT_EQ(g.current(), c.to);
    }
}

TEST_F(GridInput, CtrlUpDownScrollWithoutMovingTheCell) {
    g.moveCurrent(3, 3, true, true);
    g.keyDown(GridKey::Down, kCtrl);
    EXPECT_EQ(g.topRow(), 2);
    g.keyDown(GridKey::Down, kCtrlAlt); // Ctrl+Alt scrolls like Ctrl
    EXPECT_EQ(g.topRow(), 3);
    EXPECT_EQ(g.current(), (GridCoord{3, 3}));
}

TEST_F(GridInput, ShiftExtendsTheSelectionFromTheAnchor) {
    g.moveCurrent(2, 2, true, true);
    g.keyDown(GridKey::Down, kShift);
    g.keyDown(GridKey::Right, kShift);
    // A GridRect is left, top, right, bottom with inclusive ends, here from the anchor (2, 2) to
    // the moved corner (3, 3).
    EXPECT_EQ(g.selection(), (GridRect{2, 2, 3, 3}));
    EXPECT_TRUE(g.isRangeSelected());
    g.keyDown(GridKey::Down, kNone);
    EXPECT_FALSE(g.isRangeSelected());
}

TEST_F(GridInput, RowSelectMovesWholeRows) {
    g.setOptions(g.options() | GridOption::RowSelect);
    g.moveCurrent(4, 3, true, true);
    EXPECT_EQ(g.col(), 1);
    EXPECT_EQ(g.selection(), (GridRect{1, 3, 7, 3}));
    // With whole rows selected, Right and Left step down and up: row 3 to 4, then back through 3
    // to 2.
    g.keyDown(GridKey::Right, kNone);
    EXPECT_EQ(g.row(), 4);
    g.keyDown(GridKey::Left, kNone);
    g.keyDown(GridKey::Left, kNone);
    EXPECT_EQ(g.row(), 2);
    // Ctrl+Right leaves the cell alone, and as all columns fit there is nothing to scroll sideways
    // either.
    g.keyDown(GridKey::Right, kCtrl);
    EXPECT_EQ(g.current(), (GridCoord{1, 2}));
    EXPECT_EQ(g.leftCol(), 1);
    g.keyDown(GridKey::End, kNone);
    EXPECT_EQ(g.row(), 19);
}

TEST_F(GridInput, TabStepsOverColumnsWithoutTabStopBothWays) {
    g.setTabStops(3, false);
    g.moveCurrent(2, 5, true, true);
    g.keyDown(GridKey::Tab, kNone);
    EXPECT_EQ(g.current(), (GridCoord{4, 5}));
    g.keyDown(GridKey::Tab, kShift);
    EXPECT_EQ(g.current(), (GridCoord{2, 5}));
    // Tab past the last column wraps to the first scrolling column of the next row, not to fixed
    // column 0; Shift+Tab goes the same way back.
    g.moveCurrent(7, 5, true, true);
    g.keyDown(GridKey::Tab, kNone);
    EXPECT_EQ(g.current(), (GridCoord{1, 6}));
    g.keyDown(GridKey::Tab, kShift);
    EXPECT_EQ(g.current(), (GridCoord{7, 5}));
}

TEST_F(GridInput, SelectCellCanRefuseAMove) {
    // The hook gets the target cell as column and row. Down from row 3 aims at row 4 and is
    // refused, so the current cell stays.
    host.select = [](int, int r) { return r != 4; };
    g.moveCurrent(2, 3, true, true);
    g.keyDown(GridKey::Down, kNone);
    EXPECT_EQ(g.current(), (GridCoord{2, 3}));
}

TEST_F(GridInput, ClicksMoveTheCurrentCellAndShiftClickExtends) {
    host.clickCount = 0;
    click(140, 50); // column 2, row 2
    EXPECT_EQ(g.current(), (GridCoord{2, 2}));
    // The cell hit by the press is held only until the release, which sets it back to (-1, -1).
    EXPECT_EQ(g.mouseDownCellHit(), (GridCoord{-1, -1}));
    click(270, 100, kShift); // column 4, row 4
    EXPECT_EQ(g.selection(), (GridRect{2, 2, 4, 4}));
    drag(70, 30, 200, 70); // (1,1) to (3,3)
    EXPECT_EQ(g.selection(), (GridRect{1, 1, 3, 3}));
    EXPECT_EQ(g.gridState(), GridState::Normal);
    EXPECT_GE(host.clickCount, 3);
}

TEST_F(GridInput, ClickOnTheCurrentCellOpensTheEditorAtOnceOrAfterTheDoubleClickTime) {
    g.setOptions(g.options() | GridOption::Editing);
    click(140, 50);
    EXPECT_EQ(host.showEditorCount, 0); // a cell that was not current only moves
    click(140, 50);
    EXPECT_EQ(host.showEditorCount, 1);
    // With a handler for double clicks the editor has to wait, since this click may be the first
    // half of one; kTimerEdit is started instead.
    host.dblClickHandler = true;
    host.timersStarted.clear();
    click(140, 50);
    EXPECT_EQ(host.showEditorCount, 1);
    ASSERT_FALSE(host.timersStarted.empty());
    EXPECT_EQ(host.timersStarted.back().first, GridCore::kTimerEdit);
    // A double click in that time fires the event and opens nothing.
    g.mouseDown(MouseButton::Left, 140, 50, kNone, true);
    g.mouseUp(MouseButton::Left, 140, 50, kNone);
    EXPECT_EQ(host.dblClickCount, 1);
    EXPECT_EQ(host.showEditorCount, 1);
}

TEST_F(GridInput, ColumnSizingKeepsWidthsBelowTwo) {
    g.setOptions(g.options() | GridOption::ColSizing);
    struct Case {
        int releaseX, width;
    };
    // Column 2 starts at 130; its line is at 194 and the press is one pixel right of it.
    const Case cases[] = {{132, 64}, {133, 2}, {251, 120}};
    // The new width is the release position less the column start 130 and the press offset 1. So
    // 251 gives 120 and 133 gives 2, while 132 gives 1, which is below the minimum of 2 and leaves
    // the old width of 64.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.releaseX);
        // Back to 64 for each case, or the line would no longer lie at 194, next to the press at
        // 195.
        g.setColWidths(2, 64);
        g.mouseDown(MouseButton::Left, 195, 5, kNone, false);
        ASSERT_EQ(g.gridState(), GridState::ColSizing);
        // x = 195 is already the first pixel of column 3, yet the line before it is grabbed, so
        // column 2 is sized.
        EXPECT_EQ(g.sizingIndex(), 2);
        g.mouseMove(c.releaseX, 5, kNone);
        g.mouseUp(MouseButton::Left, c.releaseX, 5, kNone);
        EXPECT_EQ(g.colWidths(2), c.width);
        EXPECT_EQ(g.gridState(), GridState::Normal);
    }
    // Below the header row there is no sizing.
    EXPECT_EQ(g.sizingStateAt(195, 50).state, GridState::Normal);
}

TEST_F(GridInput, MovingAColumnRenumbersAndReports) {
    g.setOptions(g.options() | GridOption::ColMoving);
    g.setColWidths(2, 50);
    g.moveCurrent(3, 4, true, true);
    host.colWidthsChangedCount = 0;
    // With column 2 narrowed to 50, column 5 starts at 130 + 51 + 65 + 65 = 311, so the drop at x
    // = 355 lands in it.
    drag(150, 5, 65 * 5 + 30, 5);
    const std::vector<std::pair<int, int>> expectedMoves{{2, 5}};
    EXPECT_EQ(host.columnMoves, expectedMoves);
    EXPECT_EQ(host.colWidthsChangedCount, 1);
    // colIndexes(i) gives the former number of the column now at position i. Column 2 sits at 5
    // and columns 3 to 5 have moved one to the left, which also takes the current cell from column
    // 3 to 2. The width of 50 travels with its column.
    std::vector<int> idx;
    for (int i = 0; i < 8; ++i) idx.push_back(g.colIndexes(i));
    EXPECT_EQ(idx, (std::vector<int>{0, 1, 3, 4, 5, 2, 6, 7}));
    EXPECT_EQ(g.colWidths(5), 50);
    EXPECT_EQ(g.col(), 2);
    // Dropping a column on its own position reports nothing.
    host.columnMoves.clear();
    drag(150, 5, 160, 5);
    EXPECT_TRUE(host.columnMoves.empty());
}

TEST_F(GridInput, EdgeTimerMovesTheAnchorWhileSelecting) {
    g.mouseDown(MouseButton::Left, 140, 50, kNone, false);
    ASSERT_EQ(g.gridState(), GridState::Selecting);
    // The pointer rests, so only the ticks extend the selection, one row each: 2 to 3 to 4.
    // anchor() reads the end that moves.
    g.timerTick(GridCore::kTimerSelect, 140, 500); // pointer below the cell area
    g.timerTick(GridCore::kTimerSelect, 140, 500);
    EXPECT_EQ(g.anchor(), (GridCoord{2, 4}));
    g.cancelMode();
    EXPECT_EQ(g.gridState(), GridState::Normal);
}

// The split cursor shows while the pointer merely hovers over a sizing line.
TEST(GridWidgetInput, HoverOverASizingLineShowsTheSplitCursor) {
    TFixSelCustomGrid grid;
    grid.resize(400, 200);
    // The widget is not shown, and Qt holds back the resize event of a hidden widget, so the size
    // is synchronised by hand.
    grid.SyncClientSize();
    grid.SetOptions(grid.Options() | GridOption::ColSizing);
    QWidget* vp = grid.viewport();
    auto hover = [&](QPoint pt) {
        QMouseEvent e(QEvent::MouseMove, QPointF(pt), QPointF(vp->mapToGlobal(pt)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
        return vp->cursor().shape();
    };
    // x() + width() is the first pixel after the cell, where the line lies; QRect::right() would
    // be one less.
    const QRect c1 = grid.CellRect(1, 0);
    EXPECT_EQ(hover(QPoint(c1.x() + c1.width(), 5)), Qt::SplitHCursor);
    EXPECT_EQ(hover(QPoint(c1.center().x(), 5)), Qt::ArrowCursor);
    EXPECT_EQ(hover(QPoint(c1.x() + c1.width(), 50)), Qt::ArrowCursor); // below the header
}

// Enter and Escape reach a dialog's default and cancel handling; arrows stay with the grid.
TEST(GridWidgetInput, EnterAndEscapeGoOnToTheDialog) {
    struct Case {
        int key;
        const char* text;
        int result; // -1: the dialog stays open
    };
    const Case cases[] = {{Qt::Key_Escape, "\x1b", QDialog::Rejected},
                          {Qt::Key_Return, "\r", QDialog::Accepted},
                          {Qt::Key_Down, "", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        QDialog dlg;
        auto* ok = new QPushButton(QStringLiteral("OK"), &dlg);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
        auto* grid = new TFixSelCustomGrid(&dlg);
        grid->SetRowCount(10);
        // A new dialog's result is 0, the same as QDialog::Rejected. Starting from -1 lets the
        // Escape case show a real rejection and the arrow case show that nothing closed the
        // dialog.
        dlg.setResult(-1);
        dlg.show();
        grid->setFocus();
        QKeyEvent e(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromLatin1(c.text));
        // QApplication passes a key event the grid leaves unaccepted on to its parent, which is
        // how Return and Escape get to the dialog.
        QApplication::sendEvent(grid, &e);
        EXPECT_EQ(dlg.result(), c.result);
        if (c.result == -1) {
            EXPECT_TRUE(e.isAccepted());
            EXPECT_EQ(grid->Row(), 2);
        }
    }
}
