/*
 * Holds the state of a grid and the rules for changing it, while painting, focus, timers and the
 * editor are left to a GridHost. Setters, keys, mouse and bars change the counts, sizes, scroll
 * position, current cell and anchor, measure with metrics() and GridLayout, and tell the host what
 * to repaint or shift. Cell moves pass through moveCurrent or moveAnchor, and scrolling ends in
 * scrollFrom. current_ and anchor_ are opposite corners of the selection. On each axis the columns
 * or rows below realFixed are headings, those from there up to fixed are selectable but do not
 * scroll, and the rest scroll from topLeft.
 */
#include "treegrid/grid/GridCore.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace tav {

namespace {
[[noreturn]] void fail(const char* text) { throw EInvalidGridOperation(QString::fromLatin1(text)); }
} // namespace

// A null host is replaced by nullHost_, so the other methods call host_ without testing it. The
// index lists are filled first because initialize() only resizes them when their count differs.
GridCore::GridCore(GridHost* host) : host_(host ? host : &nullHost_) {
    g_.cols.indexes.reset(g_.cols.count);
    g_.rows.indexes.reset(g_.rows.count);
    initialize();
}

// ---------------------------------------------------------------- client area

void GridCore::setClientSize(int w, int h) {
    // Only stores the size, with negatives taken as 0. The bars and scroll range follow when
    // resized() is called.
    clientW_ = std::max(0, w);
    clientH_ = std::max(0, h);
}

void GridCore::setBarMetrics(int hBarHeight, int vBarWidth) {
    hBarH_ = hBarHeight;
    vBarW_ = vBarWidth;
}

// The vertical bar's width comes off whenever the style includes that bar, even if it is disabled:
// 300 wide with a bar of 17 gives 283. Without a window the result is 0.
int GridCore::gridClientWidth() const {
    if (!host_->hasWindow()) return 0;
    int w = clientW_;
    if (scrollBars_ == ScrollStyle::Vertical || scrollBars_ == ScrollStyle::Both) w -= vBarW_;
    return std::max(0, w);
}

int GridCore::gridClientHeight() const {
    if (!host_->hasWindow()) return 0;
    int h = clientH_;
    if (scrollBars_ == ScrollStyle::Horizontal || scrollBars_ == ScrollStyle::Both) h -= hBarH_;
    return std::max(0, h);
}

// ---------------------------------------------------------------- counts and bands

void GridCore::setColCount(int value) {
    // Cleared before the equality test, so setting the present count again also drops the pseudo
    // column mark.
    g_.isPseudoCol = false;
    if (value == g_.cols.count) return;
    if (value > kMaxGridCount) fail(GridTexts::TooLarge);
    if (value < 1) value = 1;
    bool pseudo = false;
    // The new count would leave no scrolling column. Without selectable fixed columns the fixed
    // ones are given up; with them one extra column is added as a pseudo column. With fixed at 3,
    // two of them selectable, a value of 3 becomes 4.
    if (value <= g_.cols.fixed) {
        if (g_.cols.selFixed() == 0) {
            g_.cols.fixed = g_.cols.realFixed = 0;
            initialize();
        } else {
            value = g_.cols.fixed + 1;
            pseudo = true;
        }
    }
    changeSize(value, g_.rows.count);
    if (pseudo) {
        // Set after changeSize, so a resize that throws leaves the mark off. fitPseudoCol does
        // nothing without it, hence the order of these two lines.
        g_.isPseudoCol = true;
        fitPseudoCol();
    }
    // changeSize leaves the anchor alone in row selection, so its column is moved to the new last
    // one here.
    if (g_.options & GridOption::RowSelect) {
        anchor_.x = g_.cols.count - 1;
        invalidateGrid();
    }
    layoutScrollBars();
}

void GridCore::setRowCount(int value) {
    if (value == g_.rows.count) return;
    if (value > kMaxGridCount) fail(GridTexts::TooLarge);
    if (value < 1) value = 1;
    // Rows have no pseudo row: a count that leaves no scrolling row gives up the fixed rows,
    // selectable ones included. With 2 fixed rows, a count of 2 ends with none fixed.
    if (value <= g_.rows.fixed) {
        g_.rows.fixed = g_.rows.realFixed = 0;
        initialize();
    }
    changeSize(g_.cols.count, value);
}

void GridCore::setFixedCols(int value) {
    if (value == g_.cols.realFixed) return;
    if (value < 0) fail(GridTexts::IndexOutOfRange);
    // At least one scrolling column must remain. With 5 columns, 2 of them selectable fixed, a
    // value of 2 passes (4 < 5) and 3 throws.
    if (g_.cols.selFixed() + value >= g_.cols.count) fail(GridTexts::FixedColsTooBig);
    g_.cols.fixed = g_.cols.selFixed() + value;
    g_.cols.realFixed = value;
    // Changing a band sends the current cell, the anchor and the scroll position back to the first
    // scrolling cell, without asking the host's selectCell.
    initialize();
    invalidateGrid();
    layoutScrollBars();
}

void GridCore::setFixedRows(int value) {
    if (value == g_.rows.realFixed) return;
    if (value < 0) fail(GridTexts::IndexOutOfRange);
    if (g_.rows.selFixed() + value >= g_.rows.count) fail(GridTexts::FixedRowsTooBig);
    g_.rows.fixed = g_.rows.selFixed() + value;
    g_.rows.realFixed = value;
    initialize();
    invalidateGrid();
}

void GridCore::setSelFixedCols(int value) {
    if (value + g_.cols.realFixed == g_.cols.fixed) return;
    if (value < 0) fail(GridTexts::IndexOutOfRange);
    // Unlike setFixedCols, the bands may fill all the columns; the block below then adds a pseudo
    // column. With 3 columns and 1 real fixed, a value of 2 makes fixed 3 and the count 4.
    if (value + g_.cols.realFixed > g_.cols.count) fail(GridTexts::FixedColsTooBig);
    g_.cols.fixed = value + g_.cols.realFixed;
    if (g_.cols.fixed >= g_.cols.count) {
        if (value < 1) {
            g_.cols.fixed = g_.cols.realFixed = 0;
        } else {
            setColCount(g_.cols.fixed + 1);
            // setColCount clears the mark on entry, so it has to be set after that call.
            g_.isPseudoCol = true;
            fitPseudoCol();
        }
    }
    initialize();
    invalidateGrid();
    layoutScrollBars();
}

void GridCore::setSelFixedRows(int value) {
    if (value + g_.rows.realFixed == g_.rows.fixed) return;
    if (value < 0) fail(GridTexts::IndexOutOfRange);
    // No pseudo row is ever added, so a scrolling row has to remain, and an equal sum already
    // throws.
    if (value + g_.rows.realFixed >= g_.rows.count) fail(GridTexts::FixedRowsTooBig);
    g_.rows.fixed = value + g_.rows.realFixed;
    initialize();
    invalidateGrid();
}

void GridCore::setIsPseudoCol(bool value) {
    // Only switching it off has a meaning of its own; on is made by the column counts.
    if (!value) g_.isPseudoCol = false;
}

// Stretches the last selectable fixed column over the space the real fixed columns leave. With a
// client width of 300 and one real fixed column of 40, it gets 301 - 41 = 260.
void GridCore::fitPseudoCol() {
    if (!g_.isPseudoCol || fittingPseudo_ || g_.cols.fixed < 1) return;
    int w = gridClientWidth() + 1;
    for (int i = 0; i < g_.cols.realFixed; ++i) w -= g_.cols.size(i) + 1;
    // setColWidths calls fitPseudoCol again; the flag ends that recursion. It is also cleared on
    // an exception, or the column would never be fitted again.
    fittingPseudo_ = true;
    try {
        setColWidths(g_.cols.fixed - 1, w);
    } catch (...) {
        fittingPseudo_ = false;
        throw;
    }
    fittingPseudo_ = false;
}

// Starts the position afresh: scrolled to the start, with current cell and anchor on the first
// scrolling cell. The remembered mouse-down cell is cleared too, so a release that follows does
// not take the new cell for the one pressed.
void GridCore::initialize() {
    mouseDownCellHit_ = {-1, -1};
    g_.cols.topLeft = g_.cols.fixed;
    g_.rows.topLeft = g_.rows.fixed;
    current_ = {g_.cols.fixed, g_.rows.fixed};
    anchor_ = current_;
    if (g_.cols.indexes.count() != g_.cols.count) g_.cols.indexes.resize(g_.cols.count);
    if (g_.rows.indexes.count() != g_.rows.count) g_.rows.indexes.resize(g_.rows.count);
    syncFixSelBarCount();
    // In row selection the selection spans from the current column, the first scrolling one, to
    // the anchor in the last column.
    if (g_.options & GridOption::RowSelect) anchor_.x = g_.cols.count - 1;
}

// Brings everything stored per column or row in line with new counts, bands first because topLeft
// is limited by them. A band larger than the count shrinks to leave one column: fixed 3 with a
// count of 2 becomes 1. The current cell is left to changeSize.
void GridCore::applySize(int cols, int rows) {
    g_.cols.count = cols;
    g_.rows.count = rows;
    if (g_.cols.count < g_.cols.fixed) g_.cols.fixed = std::max(0, g_.cols.count - 1);
    if (g_.rows.count < g_.rows.fixed) g_.rows.fixed = std::max(0, g_.rows.count - 1);
    g_.cols.realFixed = std::min(g_.cols.realFixed, g_.cols.fixed);
    g_.rows.realFixed = std::min(g_.rows.realFixed, g_.rows.fixed);
    g_.cols.sizes.resize(cols);
    g_.cols.indexes.resize(cols);
    g_.rows.sizes.resize(rows);
    g_.rows.indexes.resize(rows);
    tabStops_.resize(cols);
    g_.cols.topLeft = std::max(g_.cols.topLeft, g_.cols.fixed);
    g_.rows.topLeft = std::max(g_.rows.topLeft, g_.rows.fixed);
    // Keeps the first scrolled column within the new count without letting it slip into the fixed
    // band.
    if (g_.cols.topLeft >= cols) g_.cols.topLeft = std::max(g_.cols.fixed, cols - 1);
    if (g_.rows.topLeft >= rows) g_.rows.topLeft = std::max(g_.rows.fixed, rows - 1);
}

// Applies both counts as one step that can be undone: handlers called on the way may throw, and
// the former counts and bands are then put back before the exception goes on.
void GridCore::changeSize(int newCols, int newRows) {
    const int oldCols = g_.cols.count, oldRows = g_.rows.count;
    const int oldColFixed = g_.cols.fixed, oldRowFixed = g_.rows.fixed;
    const int oldColReal = g_.cols.realFixed, oldRowReal = g_.rows.realFixed;
    try {
        applySize(newCols, newRows);
        GridCoord c{std::min(current_.x, g_.cols.count - 1), std::min(current_.y, g_.rows.count - 1)};
        if (!(c == current_)) moveCurrent(c.x, c.y, true, true);
        // A selected range shrinks to the current cell on each resize, even when none of its cells
        // was cut off. Row selection is left out, as its anchor belongs in the last column.
        if (!(c == anchor_) && !(g_.options & GridOption::RowSelect)) moveAnchor(c);
        invalidateGrid();
        layoutScrollBars();
        updateScrollRange();
        // Told last, with the former counts, so the host's handler sees the finished state.
        host_->sizeChanged(oldCols, oldRows);
    } catch (...) {
        // The bands are restored before applySize because that method can only reduce them, never
        // widen them again.
        g_.cols.fixed = oldColFixed;
        g_.rows.fixed = oldRowFixed;
        g_.cols.realFixed = oldColReal;
        g_.rows.realFixed = oldRowReal;
        applySize(oldCols, oldRows);
        invalidateGrid();
        throw;
    }
}

// ---------------------------------------------------------------- sizes

void GridCore::setDefaultColWidth(int value) {
    // Drops the widths set column by column, so there is no shortcut for an unchanged value:
    // setting the same default again still evens out all columns.
    g_.cols.sizes.free();
    g_.cols.defaultSize = value;
    // The pseudo column lost its fitted width with the others and has to be measured anew.
    if (g_.isPseudoCol) fitPseudoCol();
    colWidthsChangedInternal();
    invalidateGrid();
}

void GridCore::setDefaultRowHeight(int value) {
    g_.rows.sizes.free();
    g_.rows.defaultSize = value;
    rowHeightsChangedInternal();
    invalidateGrid();
}

// Changes the default while keeping the heights stored row by row, which setDefaultRowHeight
// throws away.
void GridCore::changeDefaultRowHeightKeepingRows(int value) {
    if (value == g_.rows.defaultSize) return;
    g_.rows.defaultSize = value;
    rowHeightsChangedInternal();
    invalidateGrid();
}

void GridCore::checkAxisIndex(const GridAxis& a, int i) const {
    if (i < 0 || i >= a.count) fail(GridTexts::IndexOutOfRange);
}

void GridCore::setColWidths(int i, int value) {
    checkAxisIndex(g_.cols, i);
    g_.cols.sizes.ensure(g_.cols.count);
    // Besides saving work, this ends the chain when the pseudo column is fitted to the width it
    // already has.
    if (g_.cols.size(i) == value) return;
    invalidateGrid();
    g_.cols.sizes.set(i, value);
    // A wider real fixed column leaves less room for the pseudo column. During a fit the call
    // returns at once.
    if (g_.isPseudoCol) fitPseudoCol();
    colWidthsChangedInternal();
}

void GridCore::setRowHeights(int i, int value) {
    checkAxisIndex(g_.rows, i);
    g_.rows.sizes.ensure(g_.rows.count);
    if (g_.rows.size(i) == value) return;
    invalidateGrid();
    g_.rows.sizes.set(i, value);
    rowHeightsChangedInternal();
}

// Columns outside the grid count as tab stops, and so do columns for which nothing was stored,
// through the default of 1.
bool GridCore::tabStops(int i) const { return (i >= 0 && i < g_.cols.count) ? tabStops_.get(i, 1) != 0 : true; }

void GridCore::setTabStops(int i, bool value) {
    checkAxisIndex(g_.cols, i);
    tabStops_.ensure(g_.cols.count);
    tabStops_.set(i, value ? 1 : 0);
}

// The scroll range comes before the editor because it may pull topLeft back, and the editor has to
// be placed at the final position. The host's own notice comes last.
void GridCore::colWidthsChangedInternal() {
    layoutScrollBars();
    updateScrollRange();
    host_->updateEditor();
    host_->colWidthsChanged();
}

// The bars are not laid out again here: their rectangles depend on the client size and on column
// positions, not on row heights.
void GridCore::rowHeightsChangedInternal() {
    updateScrollRange();
    host_->updateEditor();
}

void GridCore::setOptions(GridOptions value) {
    if (value == g_.options) return;
    g_.options = value;
    // When editor mode is already on, the editor is left as it is, whatever the new options say.
    if (!host_->editorMode()) {
        if (value & GridOption::AlwaysShowEditor) host_->showEditor();
        else host_->hideEditor(true);
    }
    invalidateGrid();
}

void GridCore::setGridLineWidth(int value) {
    if (value == g_.gridLineWidth) return;
    g_.gridLineWidth = value;
    layoutScrollBars();
    updateScrollRange();
    invalidateGrid();
}

void GridCore::setScrollBars(ScrollStyle value) {
    if (value == scrollBars_) return;
    scrollBars_ = value;
    layoutScrollBars();
    updateScrollRange();
    invalidateGrid();
}

void GridCore::setFixSelScrollBars(bool value) {
    if (value == fixSelScrollBars_) return;
    fixSelScrollBars_ = value;
    layoutScrollBars();
    invalidateGrid();
}

// ---------------------------------------------------------------- position and selection

void GridCore::setCol(int value) {
    if (value == current_.x) return;
    focusCell(value, current_.y, true);
}

void GridCore::setRow(int value) {
    if (value == current_.y) return;
    focusCell(current_.x, value, true);
}

// Puts the corners in order, so it does not matter whether the current cell lies before or after
// the anchor.
GridRect GridCore::selection() const {
    return GridRect{std::min(current_.x, anchor_.x), std::min(current_.y, anchor_.y),
                    std::max(current_.x, anchor_.x), std::max(current_.y, anchor_.y)};
}

// Sets the corners directly: the host is not asked, the editor is not closed and nothing is
// scrolled. The right bottom corner becomes the current cell.
void GridCore::setSelection(GridRect r) {
    GridRect old = selection();
    anchor_ = {r.left, r.top};
    current_ = {r.right, r.bottom};
    // Whole rows: the current column stays the first scrolling one, the anchor
    // the last, whatever columns the rectangle names.
    if (g_.options & GridOption::RowSelect) {
        current_.x = g_.cols.fixed;
        anchor_.x = g_.cols.count - 1;
    }
    invalidateSelectionChange(old);
}

bool GridCore::isRangeSelected() const {
    GridRect s = selection();
    return s.left != s.right || s.top != s.bottom;
}

// Counts fully visible scrolling columns and leaves the fixed ones out. With topLeft 3 and 7 as
// the last full column the result is 5; partVisibleColCount gives 6 if column 8 is partly shown.
int GridCore::visibleColCount() const {
    GridMetrics m = metrics();
    return m.x.lastFullVisible - g_.cols.topLeft + 1;
}

int GridCore::visibleRowCount() const {
    GridMetrics m = metrics();
    return m.y.lastFullVisible - g_.rows.topLeft + 1;
}

int GridCore::partVisibleColCount() const {
    GridMetrics m = metrics();
    return std::max(m.x.lastFullVisible, m.x.lastShown) - g_.cols.topLeft + 1;
}

int GridCore::partVisibleRowCount() const {
    GridMetrics m = metrics();
    return std::max(m.y.lastFullVisible, m.y.lastShown) - g_.rows.topLeft + 1;
}

GridCoord GridCore::mouseToCell(int x, int y) const {
    if (x > gridClientWidth() || y > gridClientHeight()) return {-1, -1};
    return cellAt(x, y);
}

GridCoord GridCore::maxTopLeft() const {
    return GridLayout::maxTopLeft(g_, metrics(), {g_.cols.count - 1, g_.rows.count - 1});
}

// ---------------------------------------------------------------- repaint requests

void GridCore::invalidateRect(const QRect& r) {
    // Repaint requests made through this method are dropped while invalidation is off, without a
    // window and for empty rectangles, so callers may pass strips of no size.
    if (enableInvalidate_ && host_->hasWindow() && !r.isEmpty()) host_->invalidate(r);
}

void GridCore::invalidateCellRect(GridRect r) {
    if (!enableInvalidate_ || !host_->hasWindow()) return;
    invalidateRect(boxRect(r, true));
}

void GridCore::invalidateCell(int col, int row) { invalidateCellRect(GridRect{col, row, col, row}); }

void GridCore::invalidateColumn(int col) {
    invalidateCellRect(GridRect{col, 0, col, visibleRowCount() - 1});
}

void GridCore::invalidateGrid() { invalidateRect(QRect(0, 0, gridClientWidth(), gridClientHeight())); }

// Compares the old box with the present one, so it has to be called after current_ or anchor_ has
// changed.
void GridCore::invalidateSelectionChange(GridRect oldSel) {
    if (!enableInvalidate_ || !host_->hasWindow()) return;
    QRect o = boxRect(oldSel, true), n = boxRect(selection(), true);
    if (!o.intersects(n)) {
        invalidateRect(o);
        invalidateRect(n);
        return;
    }
    // Repaint only the bands of the union that lie outside the intersection.
    QRect u = o.united(n), i = o.intersected(n);
    invalidateRect(rectLTRB(u.left(), u.top(), i.left(), u.bottom() + 1));
    invalidateRect(rectLTRB(u.left(), u.top(), u.right() + 1, i.top()));
    invalidateRect(rectLTRB(i.right() + 1, u.top(), u.right() + 1, u.bottom() + 1));
    invalidateRect(rectLTRB(u.left(), i.bottom() + 1, u.right() + 1, u.bottom() + 1));
}

void GridCore::refresh() { invalidateRect(QRect(0, 0, clientW_, gridClientHeight())); }

void GridCore::refreshRow(int row) {
    QRect r = cellRect(0, row);
    invalidateRect(rectLTRB(0, r.top(), clientW_, r.top() + r.height() + 1));
}

void GridCore::refreshCol(int col) {
    QRect r = cellRect(col, 0);
    invalidateRect(rectLTRB(r.left(), 0, r.left() + r.width(), clientH_));
}

void GridCore::refreshCell(int col, int row) { invalidateRect(cellRect(col, row)); }

// ---------------------------------------------------------------- current cell

void GridCore::moveCurrent(int col, int row, bool moveAnchorToo, bool show) {
    // The checks run from the cheapest to the one with effects: range, the host's consent, then
    // closing the editor. Nothing is changed until all have passed, so a refusal leaves current
    // cell, anchor and scroll position as they were.
    if (col == current_.x && row == current_.y) return;
    if (col < 0 || row < 0 || col >= g_.cols.count || row >= g_.rows.count) fail(GridTexts::IndexOutOfRange);
    // The pseudo column has no content to select; the first selectable fixed column is taken in
    // its place.
    if (g_.isPseudoCol && col >= g_.cols.count - 1) col = g_.cols.realFixed;
    if (!host_->selectCell(col, row)) return;
    GridRect oldSel = selection();
    GridCoord oldCur = current_;
    GridMetrics m = metrics();
    // When the fixed band comes within 3 pixels of the edge there is no room to scroll a cell into
    // view. With an extent of 200 this starts at 197, and the column is then limited to those in
    // sight.
    if (m.x.fixedBoundary >= m.x.extent - 3 && col > m.x.lastFullVisible - 1) col = std::max(0, m.x.lastFullVisible - 1);
    if (m.y.fixedBoundary >= m.y.extent - 3 && row > m.y.lastFullVisible - 1) row = std::max(0, m.y.lastFullVisible - 1);
    // An always-shown editor is not asked here. It is closed later, when the host updates it for
    // the new cell, and may then send the current cell back.
    if (!(g_.options & GridOption::AlwaysShowEditor) && !host_->hideEditor(true)) return;
    current_ = {col, row};
    // Without range selection the anchor has to follow, or a range would appear although the
    // option is off.
    if (moveAnchorToo || !(g_.options & GridOption::RangeSelect)) {
        anchor_ = current_;
        if (g_.options & GridOption::RowSelect) anchor_.x = g_.cols.count - 1;
    }
    // Done after the anchor was copied from current_, so the row is marked from the first
    // scrolling column to the last.
    if (g_.options & GridOption::RowSelect) current_.x = g_.cols.fixed;
    if (show) clampInView(current_);
    invalidateSelectionChange(oldSel);
    // The selection repaint skips the part common to both boxes, so the two cells that lose and
    // gain the current mark are asked for on their own.
    invalidateCell(oldCur.x, oldCur.y);
    invalidateCell(current_.x, current_.y);
}

// The way for moves by key or from the program: after the move the host places its editor and gets
// a click, just as after a mouse selection. mouseDown calls moveCurrent instead and leaves both to
// mouseUp.
void GridCore::focusCell(int col, int row, bool moveAnchorToo) {
    if (col == current_.x && row == current_.y) return;
    moveCurrent(col, row, moveAnchorToo, true);
    host_->updateEditor();
    host_->click();
}

// Extends the selection and leaves the current cell where it is. Without range selection it turns
// into a plain move, with the host's consent and the editor's close that go with it.
void GridCore::moveAnchor(GridCoord cell) {
    if (!(g_.options & GridOption::RangeSelect)) {
        moveCurrent(cell.x, cell.y, true, true);
        return;
    }
    GridRect oldSel = selection();
    GridMetrics m = metrics();
    if (m.x.fixedBoundary >= m.x.extent - 3 && cell.x > m.x.lastFullVisible - 1) cell.x = std::max(0, m.x.lastFullVisible - 1);
    if (m.y.fixedBoundary >= m.y.extent - 3 && cell.y > m.y.lastFullVisible - 1) cell.y = std::max(0, m.y.lastFullVisible - 1);
    anchor_ = cell;
    // clampInView is given the first scrolling column instead of the last, then the anchor goes
    // back to the last column, where row selection needs it.
    if (g_.options & GridOption::RowSelect) anchor_.x = g_.cols.fixed;
    clampInView(anchor_);
    if (g_.options & GridOption::RowSelect) anchor_.x = g_.cols.count - 1;
    invalidateSelectionChange(oldSel);
}

} // namespace tav

namespace tav {

// ---------------------------------------------------------------- scrolling

void GridCore::moveTopLeft(int left, int top) {
    if (left == g_.cols.topLeft && top == g_.rows.topLeft) return;
    left = std::max(left, g_.cols.fixed);
    top = std::max(top, g_.rows.fixed);
    GridCoord maxTL = maxTopLeft();
    // The limit can fall below the fixed band when everything fits, so the band's end is the least
    // value: a limit of 0 with 2 fixed columns gives 2.
    left = std::min(left, std::max(maxTL.x, g_.cols.fixed));
    top = std::min(top, std::max(maxTL.y, g_.rows.fixed));
    // Pending repaints are done at the old position first, because scrollFrom shifts the pixels on
    // screen and would carry stale ones along.
    host_->updateNow();
    GridCoord old{g_.cols.topLeft, g_.rows.topLeft};
    g_.cols.topLeft = left;
    g_.rows.topLeft = top;
    scrollFrom(old);
}

// Expects topLeft to hold the new position already and gets the former one as old. It shifts what
// can be kept on screen, then updates the bars, the editor and the host.
void GridCore::scrollFrom(GridCoord old) {
    GridMetrics m = metrics();
    auto delta = [](const GridAxis& a, const AxisMetrics& am, int oldTL, int& d) {
        int lo = std::min(oldTL, a.topLeft), hi = std::max(oldTL, a.topLeft);
        int limit = am.gridBoundary - am.fixedBoundary;
        // Measures the columns between both positions. Going from column 3 to 5 with widths of 50
        // and lines of 1 gives 102, so dx is -102 and the content moves left. Beyond the scrolling
        // area's size nothing on screen can be kept.
        int s = GridLayout::span(a, am.lineWidth, lo, hi, limit);
        if (s > limit) return false;
        d = a.topLeft > oldTL ? -s : s;
        return true;
    };
    int dx = 0, dy = 0;
    if (!delta(g_.cols, m.x, old.x, dx) || !delta(g_.rows, m.y, old.y, dy)) {
        invalidateGrid();
        updateScrollPos();
        topLeftChangedInternal();
        return;
    }
    if (enableInvalidate_ && host_->hasWindow() && (dx != 0 || dy != 0)) {
        const int ex = m.x.extent, ey = m.y.extent;
        if (dy == 0) {
            host_->scrollPixels(rectLTRB(m.x.fixedBoundary, 0, ex, ey), dx, 0);
        } else if (dx == 0) {
            host_->scrollPixels(rectLTRB(0, m.y.fixedBoundary, ex, ey), 0, dy);
        } else {
            // Moving on both axes takes three shifts: the rows above go sideways, the columns at
            // the left go up or down, and the scrolling part does both. The fixed corner stays
            // still.
            host_->scrollPixels(rectLTRB(m.x.fixedBoundary, 0, ex, m.y.fixedExtent), dx, 0);
            host_->scrollPixels(rectLTRB(0, m.y.fixedBoundary, m.x.fixedExtent, ey), 0, dy);
            host_->scrollPixels(rectLTRB(m.x.fixedBoundary, m.y.fixedBoundary, ex, ey), dx, dy);
        }
    }
    updateScrollPos();
    topLeftChangedInternal();
    invalidateColumn(old.x);
    invalidateColumn(g_.cols.topLeft);
}

void GridCore::topLeftChangedInternal() {
    // The editor follows its cell before the host reports the scroll, so handlers find it in
    // place.
    host_->updateEditor();
    host_->topLeftChanged();
}

void GridCore::clampInView(GridCoord cell) {
    if (!host_->hasWindow()) return;
    GridMetrics m = metrics();
    // Whole rows are selected: bringing a row into view keeps the horizontal scroll.
    const bool rowSelect = bool(g_.options & GridOption::RowSelect);
    // A fixed column is in view whatever the scroll position, so it does not count as lying before
    // topLeft.
    bool colShown = rowSelect || (cell.x < g_.cols.fixed || cell.x >= g_.cols.topLeft);
    if ((rowSelect || cell.x <= m.x.lastFullVisible) && cell.y <= m.y.lastFullVisible && colShown && cell.y >= g_.rows.topLeft)
        return;
    // Computed for this cell and not for the last one, so it gives the first column and row to
    // scroll to when the cell lies beyond the right or lower edge.
    GridCoord maxTL = GridLayout::maxTopLeft(g_, m, cell);
    host_->updateNow();
    GridCoord old{g_.cols.topLeft, g_.rows.topLeft};
    if (rowSelect) {
    } else if (cell.x < g_.cols.topLeft) {
        // A cell before the first scrolled column becomes that column. A fixed one needs no
        // scrolling and leaves topLeft alone.
        if (cell.x >= g_.cols.fixed) g_.cols.topLeft = cell.x;
    } else if (cell.x > m.x.lastFullVisible) {
        g_.cols.topLeft = maxTL.x;
    }
    if (cell.y < g_.rows.topLeft) {
        if (cell.y >= g_.rows.fixed) g_.rows.topLeft = cell.y;
    } else if (cell.y > m.y.lastFullVisible) {
        g_.rows.topLeft = maxTL.y;
    }
    scrollFrom(old);
}

// Maps topLeft from fixed..maxTL onto 0..kBarRange - pageSize. With fixed 1 and maxTL 11, topLeft
// 6 gives 5/10, half of that range. The product is taken in 64 bits because it may not fit an int,
// and a grid that cannot scroll gives 0.
int GridCore::barPos(const GridAxis& a, int maxTL, int pageSize) const {
    long long div = maxTL - a.fixed;
    if (div <= 0) return 0;
    long long p = (long long)(a.topLeft - a.fixed) * (kBarRange - pageSize) / div;
    return int(std::clamp<long long>(p, 0, kBarRange));
}

void GridCore::updateScrollPos() {
    if (!host_->hasWindow() || scrollBars_ == ScrollStyle::None) return;
    GridCoord maxTL = maxTopLeft();
    // A single column scrolls by pixels, so its bar position is the offset itself and not a share
    // of kBarRange.
    int h = g_.cols.count == 1 ? g_.colOffset : barPos(g_.cols, maxTL.x, hBar_.pageSize);
    int v = barPos(g_.rows, maxTL.y, vBar_.pageSize);
    bool changed = h != hBar_.position || v != vBar_.position;
    hBar_.position = h;
    vBar_.position = v;
    if (changed) host_->barsChanged();
}

void GridCore::updateScrollRange() {
    if (scrollBars_ == ScrollStyle::None || !host_->hasWindow()) return;
    GridCoord old{g_.cols.topLeft, g_.rows.topLeft};
    GridCoord maxTL = maxTopLeft();
    const bool hShown = scrollBars_ == ScrollStyle::Horizontal || scrollBars_ == ScrollStyle::Both;
    const bool vShown = scrollBars_ == ScrollStyle::Vertical || scrollBars_ == ScrollStyle::Both;
    if (hShown) {
        hBar_.min = 0;
        if (g_.cols.count == 1) {
            // With one column the range is what sticks out: a width of 500 in a client area of 300
            // gives 200. The offset is cut back to it when the column shrinks or the window grows.
            hBar_.max = std::max(0, g_.cols.size(0) - gridClientWidth());
            g_.colOffset = std::clamp(g_.colOffset, 0, hBar_.max);
        } else {
            hBar_.max = maxTL.x > g_.cols.fixed ? kBarRange : 0;
            // After rows or columns shrink, or the window grows, the old position may lie past the
            // last useful one. It is pulled back so that no blank area is left at the end.
            if (maxTL.x < g_.cols.topLeft) {
                host_->updateNow();
                g_.cols.topLeft = std::max(maxTL.x, g_.cols.fixed);
            }
        }
        hBar_.enabled = hBar_.max - hBar_.min > 0;
    }
    if (vShown) {
        vBar_.min = 0;
        vBar_.max = maxTL.y > g_.rows.fixed ? kBarRange : 0;
        if (maxTL.y < g_.rows.topLeft) {
            host_->updateNow();
            g_.rows.topLeft = std::max(maxTL.y, g_.rows.fixed);
        }
        vBar_.enabled = vBar_.max - vBar_.min > 0;
    }
    host_->barsChanged();
    updateScrollPos();
    // Runs after both axes are settled, so one shift covers both, and old still names what is on
    // screen.
    if (!(old == GridCoord{g_.cols.topLeft, g_.rows.topLeft})) scrollFrom(old);
}

void GridCore::layoutScrollBars() {
    const bool hShown = scrollBars_ == ScrollStyle::Horizontal || scrollBars_ == ScrollStyle::Both;
    const bool vShown = scrollBars_ == ScrollStyle::Vertical || scrollBars_ == ScrollStyle::Both;
    GridMetrics m = metrics();
    if (hShown) {
        // When the selectable fixed columns have bars of their own, the main bar starts right of
        // them; otherwise it runs below them too. With a fixed extent of 41, a client width of 300
        // and a vertical bar of 17, left is 40 and the width 243.
        int left = (fixSelScrollBars_ ? m.x.fixedBoundary : m.x.fixedExtent) - 1;
        left = std::max(0, left);
        int width = clientW_ - left - (vShown ? vBarW_ : 0);
        hBar_.geometry = QRect(left, clientH_ - hBarH_, std::max(0, width), hBarH_);
        // A bar in the style stays visible with nothing to scroll; updateScrollRange disables it
        // instead.
        hBar_.visible = true;
    } else {
        hBar_.geometry = QRect();
        hBar_.visible = false;
    }
    if (vShown) {
        vBar_.geometry = QRect(clientW_ - vBarW_, 0, vBarW_, hShown ? clientH_ - hBarH_ : clientH_);
        vBar_.visible = true;
    } else {
        vBar_.geometry = QRect();
        vBar_.visible = false;
    }
    // Bar i lies under column realFixed + i and takes its left edge and width, so it has to be
    // placed again after each width change.
    for (size_t i = 0; i < fixSelBars_.size(); ++i) {
        ScrollBarData& b = fixSelBars_[i];
        int c = g_.cols.realFixed + int(i);
        QRect cr = GridLayout::cellRect(g_, m, c, g_.rows.topLeft);
        bool onScreen = i == 0 || GridLayout::linePos(g_.cols, m.x, c) != 0;
        if (!hShown || !fixSelScrollBars_ || !onScreen) {
            b.geometry = QRect();
            b.visible = false;
        } else {
            b.geometry = QRect(cr.left(), clientH_ - hBarH_, cr.width(), hBarH_);
            b.visible = true;
        }
    }
    host_->barsChanged();
}

void GridCore::resized() {
    // Comes first, since the pseudo column depends on the client width and the bars and scroll
    // range depend on its width.
    if (g_.isPseudoCol) fitPseudoCol();
    layoutScrollBars();
    updateScrollRange();
    invalidateRect(QRect(0, 0, clientW_, clientH_));
}

// Handles the vertical and the horizontal main bar and returns the position where the thumb has to
// stand, which may differ from pos because scrolling goes by whole rows or columns.
int GridCore::mainBarScroll(bool vertical, ScrollCode code, int pos) {
    host_->takeFocus();
    if (!vertical && g_.cols.count == 1) {
        // One column: scroll its content by pixels.
        const int limit = std::max(0, g_.cols.size(0) - gridClientWidth());
        int off = g_.colOffset;
        switch (code) {
        case ScrollCode::LineUp: off -= host_->zeroCharWidth(); break;
        case ScrollCode::LineDown: off += host_->zeroCharWidth(); break;
        case ScrollCode::PageUp: off -= gridClientWidth(); break;
        case ScrollCode::PageDown: off += gridClientWidth(); break;
        case ScrollCode::Position: off = pos; break;
        case ScrollCode::Track:
            // Without thumb tracking the content stays still during the drag and follows on
            // release, when the Position code comes.
            if (g_.options & GridOption::ThumbTracking) off = pos;
            break;
        case ScrollCode::Top: off = 0; break;
        case ScrollCode::Bottom: off = limit; break;
        default: break;
        }
        off = std::clamp(off, 0, limit);
        if (off != g_.colOffset) {
            int old = g_.colOffset;
            g_.colOffset = off;
            // The content moves against the offset: going from 10 to 30 shifts the pixels by -20.
            if (enableInvalidate_) host_->scrollPixels(QRect(0, 0, gridClientWidth(), gridClientHeight()), old - off, 0);
            invalidateCellRect(GridRect{0, 0, 0, g_.rows.fixed});
            host_->updateNow();
            updateScrollPos();
        }
        return hBar_.position;
    }
    GridMetrics m = metrics();
    GridCoord maxTL = GridLayout::maxTopLeft(g_, m, {g_.cols.count - 1, g_.rows.count - 1});
    const GridAxis& a = vertical ? g_.rows : g_.cols;
    const AxisMetrics& am = vertical ? m.y : m.x;
    const ScrollBarData& bar = vertical ? vBar_ : hBar_;
    const int l = vertical ? maxTL.y : maxTL.x;
    int v = a.topLeft;
    switch (code) {
    case ScrollCode::LineUp: v -= 1; break;
    case ScrollCode::LineDown: v += 1; break;
    // Goes back so far that the present first row becomes the last full one: from 20, with 11
    // computed as the start, the step is 9. At least one row is taken, so very tall rows do not
    // block paging.
    case ScrollCode::PageUp: v -= std::max(1, a.topLeft - GridLayout::maxTopLeft(a, am, a.topLeft)); break;
    // The last full row becomes the first: rows 20 to 29 in view move on to 29, which keeps one
    // row of overlap.
    case ScrollCode::PageDown: v += std::max(1, am.lastFullVisible - a.topLeft); break;
    case ScrollCode::Position:
    case ScrollCode::Track:
        if (code == ScrollCode::Position || (g_.options & GridOption::ThumbTracking)) {
            int div = kBarRange - bar.pageSize;
            // Turns a thumb position back into a row. With fixed 1, l 11 and no page size, halfway
            // gives 1 + 5 = 6. The + 1 gives the last row its own share of the track; the very end
            // yields 12 and is limited to 11 below.
            if (div > 0) v = a.fixed + int((long long)pos * (l - a.fixed + 1) / div);
        }
        break;
    case ScrollCode::Top: v = a.fixed; break;
    case ScrollCode::Bottom: v = l; break;
    default: break;
    }
    if (v < a.fixed) v = a.fixed;
    else if (v > l) v = std::max(l, a.fixed);
    if (v != a.topLeft) {
        if (vertical) moveTopLeft(g_.cols.topLeft, v);
        else moveTopLeft(v, g_.rows.topLeft);
    }
    updateScrollPos();
    // bar is a reference, so this is the position updateScrollPos has just stored.
    return bar.position;
}

// A wheel notch is 120 units: 240 scrolls two steps and anything below 120 none. Negative values
// go down, and Ctrl turns lines into pages.
void GridCore::wheel(int delta, bool ctrl, bool otherKeys) {
    if (otherKeys) return;
    int steps = std::abs(delta) / 120;
    for (int i = 0; i < steps; ++i) {
        ScrollCode code = delta < 0 ? (ctrl ? ScrollCode::PageDown : ScrollCode::LineDown)
                                    : (ctrl ? ScrollCode::PageUp : ScrollCode::LineUp);
        mainBarScroll(true, code, vBar_.position);
    }
}

// ---------------------------------------------------------------- selectable fixed column bars

void GridCore::syncFixSelBarCount() {
    // One bar per selectable fixed column. Resizing keeps the settings of the bars that remain,
    // and new ones start with a large change of 10.
    size_t want = size_t(std::max(0, g_.cols.selFixed()));
    if (want == fixSelBars_.size()) return;
    ScrollBarData fresh;
    fresh.largeChange = 10;
    fixSelBars_.resize(want, fresh);
    host_->barsChanged();
}

// Bars count from 0 at the first selectable fixed column, and an index without a bar is ignored.
// The thumb size follows the large change.
void GridCore::setSelFixScrollBar(int index, int max, int min, int largeChange, int smallChange) {
    if (index < 0 || index >= fixSelBarCount()) return;
    ScrollBarData& b = fixSelBars_[size_t(index)];
    b.max = max;
    b.min = min;
    b.largeChange = largeChange;
    b.smallChange = smallChange;
    b.enabled = max - min > 0;
    b.pageSize = largeChange;
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
    // not allow.
    b.position = std::clamp(b.position, b.min, std::max(b.min, b.max));
    host_->barsChanged();
}

void GridCore::setSelFixScrollBarMinMax(int index, int min, int max) {
    if (index < 0 || index >= fixSelBarCount()) return;
    ScrollBarData& b = fixSelBars_[size_t(index)];
    b.max = max;
    b.min = min;
    b.enabled = max - min > 0;
    b.position = std::clamp(b.position, b.min, std::max(b.min, b.max));
    host_->barsChanged();
}

void GridCore::setSelFixScrollBarDelta(int index, int largeChange, int smallChange) {
    if (index < 0 || index >= fixSelBarCount()) return;
    ScrollBarData& b = fixSelBars_[size_t(index)];
    b.largeChange = largeChange;
    b.smallChange = smallChange;
    b.enabled = b.max - b.min > 0;
    b.pageSize = largeChange;
    host_->barsChanged();
}

int GridCore::getSelFixScrollBarPosition(int index) const {
    if (index < 0 || index >= fixSelBarCount()) return 0;
    return fixSelBars_[size_t(index)].position;
}

int GridCore::getSelFixScrollBarMax(int index) const {
    // Checked like the position: an index without a bar has no range.
    if (index < 0 || index >= fixSelBarCount()) return 0;
    return fixSelBars_[size_t(index)].max;
}

void GridCore::fixSelBarScroll(int index, ScrollCode code, int& pos) {
    if (index < 0 || index >= fixSelBarCount()) return;
    ScrollBarData& b = fixSelBars_[size_t(index)];
    // The highest position leaves one page visible: a maximum of 100 with a page of 10 gives 91.
    // The minimum is applied second and wins when the page is larger than the range.
    pos = std::min(pos, b.max - b.pageSize + 1);
    pos = std::max(pos, b.min);
    int delta = b.position - pos;
    const int c = g_.cols.realFixed + index;
    GridMetrics m = metrics();
    QRect cr = GridLayout::cellRect(g_, m, c, g_.rows.topLeft);
    // The bar counts in pixels, so the difference shifts the column directly. Heading rows are
    // left out by starting below the real fixed extent.
    if (delta != 0 && enableInvalidate_ && host_->hasWindow())
        host_->scrollPixels(rectLTRB(cr.left(), m.y.fixedExtent, cr.left() + cr.width(), gridClientHeight()), delta, 0);
    if (current_.x == c) invalidateCell(current_.x, current_.y);
    host_->fixSelHScroll(code, index, pos);
    // Stored after the host's handler, which therefore still finds the former position when it
    // asks for it.
    b.position = std::clamp(pos, b.min, std::max(b.min, b.max));
    host_->barsChanged();
}

void GridCore::fixSelBarChanged(int index) {
    if (index < 0 || index >= fixSelBarCount() || !host_->hasFixSelHScrollChangedHandler()) return;
    ScrollBarData& b = fixSelBars_[size_t(index)];
    b.enabled = b.max - b.min > 0;
    host_->fixSelHScrollChanged(index);
}

// Does not check the index; keyDown does so before calling. A bar already at its end returns
// early, so no scroll is reported.
void GridCore::fixSelKeyScroll(int index, bool right) {
    ScrollBarData& b = fixSelBars_[size_t(index)];
    int pos;
    if (!right) {
        if (b.position <= b.min) return;
        pos = std::max(b.position - b.largeChange, b.min);
        fixSelBarScroll(index, ScrollCode::PageUp, pos);
    } else {
        int mx = b.max - b.pageSize + 1;
        if (b.position >= mx) return;
        pos = std::min(b.position + b.largeChange, mx);
        fixSelBarScroll(index, ScrollCode::PageDown, pos);
    }
}

} // namespace tav

namespace tav {

// ---------------------------------------------------------------- keys

bool GridCore::keyDown(GridKey key, KeyShift shift) {
    const bool rowSelect = bool(g_.options & GridOption::RowSelect);
    GridMetrics m = metrics();
    // cur and tl are wishes: the branches below may run past the grid's ends, and both are limited
    // after the switch before anything moves.
    GridCoord cur = current_;
    GridCoord tl{g_.cols.topLeft, g_.rows.topLeft};
    // One less than the number of full columns, so a page keeps one in common: with 10 to 19 in
    // view the step is 9. It is at least 1, even if no column fits fully.
    const int pageW = std::max(1, m.x.lastFullVisible - g_.cols.topLeft);
    const int pageH = std::max(1, m.y.lastFullVisible - g_.rows.topLeft);
    bool handled = true;
    if (shift.ctrl) {
        switch (key) {
        // With Ctrl the arrows up and down scroll the grid and leave the current cell where it is,
        // even out of view.
        case GridKey::Up: tl.y -= 1; break;
        case GridKey::Down: tl.y += 1; break;
        case GridKey::Left:
        case GridKey::Right: {
            if (rowSelect) return true;
            const int idx = current_.x - g_.cols.realFixed;
            // In a selectable fixed column Ctrl with left or right scrolls the content of that
            // column through its own bar, and the current cell stays.
            if (fixSelScrollBars_ && current_.x >= g_.cols.realFixed && current_.x < g_.cols.fixed &&
                idx < fixSelBarCount()) {
                fixSelKeyScroll(idx, key == GridKey::Right);
                return true;
            }
            int d = key == GridKey::Left ? -pageW : pageW;
            cur.x += d;
            tl.x += d;
            break;
        }
        case GridKey::PageUp: cur.y = g_.rows.topLeft; break;
        case GridKey::PageDown: cur.y = m.y.lastFullVisible; break;
        // Goes to the first cell after the headings, selectable fixed ones included, while Home
        // alone stops at the first scrolling column.
        case GridKey::Home: cur = {g_.cols.realFixed, g_.rows.realFixed}; break;
        case GridKey::End: cur = {g_.cols.count - 1, g_.rows.count - 1}; break;
        default: handled = false; break;
        }
    } else if (!(shift.alt && !shift.shift)) {
        switch (key) {
        case GridKey::Up: cur.y -= 1; break;
        case GridKey::Down: cur.y += 1; break;
        case GridKey::Left:
            // A selected row has no current column to move, so left and right act as up and down.
            if (rowSelect) cur.y -= 1;
            else cur.x -= 1;
            break;
        case GridKey::Right:
            if (rowSelect) cur.y += 1;
            else cur.x += 1;
            break;
        case GridKey::PageUp:
            cur.y -= pageH;
            tl.y -= pageH;
            break;
        case GridKey::PageDown:
            cur.y += pageH;
            tl.y += pageH;
            break;
        case GridKey::Home:
            if (rowSelect) cur.y = g_.rows.fixed;
            else cur.x = g_.cols.fixed;
            break;
        case GridKey::End:
            if (rowSelect) cur.y = g_.rows.count - 1;
            else cur.x = g_.cols.count - 1;
            break;
        case GridKey::Tab: {
            if (shift.alt) break;
            bool backward = shift.shift;
            // Runs through the scrolling columns and on into the next or previous row, wrapping at
            // the grid's ends. Columns without a tab stop are skipped, and coming back to the
            // starting column ends the search as well.
            do {
                if (backward) {
                    if (--cur.x < g_.cols.fixed) {
                        cur.x = g_.cols.count - 1;
                        if (--cur.y < g_.rows.fixed) cur.y = g_.rows.count - 1;
                    }
                } else if (++cur.x >= g_.cols.count) {
                    cur.x = g_.cols.fixed;
                    if (++cur.y >= g_.rows.count) cur.y = g_.rows.fixed;
                }
            } while (!tabStops(cur.x) && cur.x != current_.x);
            break;
        }
        case GridKey::Escape:
            // Closes the editor without confirming its text. If it refuses, the key is used up and
            // nothing else happens.
            if (!(g_.options & GridOption::AlwaysShowEditor) && !host_->hideEditor(false)) return true;
            break;
        case GridKey::F2: host_->editorModeOn(); break;
        default: handled = false; break;
        }
    } else {
        handled = false;
    }
    // Limit the scroll position, then the current cell.
    GridCoord maxTL = GridLayout::maxTopLeft(g_, m, {g_.cols.count - 1, g_.rows.count - 1});
    // The upper limit is raised to the fixed band because the clamp needs ordered limits, and a
    // grid that fits completely may give a smaller one.
    tl.x = std::clamp(tl.x, g_.cols.fixed, std::max(maxTL.x, g_.cols.fixed));
    tl.y = std::clamp(tl.y, g_.rows.fixed, std::max(maxTL.y, g_.rows.fixed));
    if (!(tl == GridCoord{g_.cols.topLeft, g_.rows.topLeft})) moveTopLeft(tl.x, tl.y);
    int maxCol = g_.cols.count - 1, maxRow = g_.rows.count - 1;
    // The same limit as in moveCurrent for fixed bands that fill the area. Applied here too, it
    // makes a key at that edge leave the cell unchanged instead of starting a move.
    if (m.x.fixedBoundary >= m.x.extent - 3) maxCol = std::min(maxCol, m.x.lastFullVisible - 1);
    if (m.y.fixedBoundary >= m.y.extent - 3) maxRow = std::min(maxRow, m.y.lastFullVisible - 1);
    cur.x = std::max(std::min(cur.x, maxCol), g_.cols.realFixed);
    // The host may name the first row that can become current; -1 means none, and the rows after
    // the headings are open. It is cut to maxRow so that the limits stay in order.
    const int minRow = host_->firstCurrentRow() >= 0 ? std::min(host_->firstCurrentRow(), maxRow) : g_.rows.realFixed;
    cur.y = std::max(std::min(cur.y, maxRow), minRow);
    // With Shift held the anchor stays behind, which extends the range when range selection is on.
    if (!(cur == current_)) focusCell(cur.x, cur.y, !shift.shift);
    return handled;
}

// ---------------------------------------------------------------- mouse

GridCore::SizingHit GridCore::sizingStateAt(int x, int y) const {
    SizingHit hit;
    const bool colSizing = bool(g_.options & GridOption::ColSizing);
    const bool rowSizing = bool(g_.options & GridOption::RowSizing);
    if (!colSizing && !rowSizing) return hit;
    GridMetrics m = metrics();
    auto walk = [&](const GridAxis& a, const AxisMetrics& am, int pos, GridState st) {
        const int lw = am.lineWidth;
        // A line is hard to hit, so the grip is at least 7 pixels wide: with a width of 1, back is
        // 3 and it reaches from 3 before the line to 3 after it.
        const int back = lw < 7 ? (7 - lw) / 2 : 0;
        const int range = lw < 7 ? 7 : lw;
        int line = am.fixedExtent;
        int cut = -1;
        auto step = [&](int i) {
            line += a.size(i);
            if (line > am.extent) {
                cut = i;
                return false;
            }
            if (pos >= line - back && pos < line - back + range) {
                // The distance from pointer to line is kept, so the line does not jump: grabbed at
                // 98 with the line at 100, it stays 2 ahead of the pointer.
                hit = SizingHit{st, i, line, line - pos};
                return false;
            }
            line += lw;
            return true;
        };
        bool go = true;
        // Walks the lines as they stand on screen: the selectable fixed ones, then those from
        // topLeft on. Real fixed columns are passed over, so they cannot be sized.
        for (int i = a.realFixed; go && i < a.fixed; ++i) go = step(i);
        for (int i = a.topLeft; go && i < a.count; ++i) go = step(i);
        // A column cut off by the edge has no line in view, so the edge serves as its grip. This
        // is for columns alone and not with a pseudo column, which is fitted to the edge.
        if (hit.state == GridState::Normal && cut >= 0 && !(st == GridState::ColSizing && g_.isPseudoCol) &&
            st == GridState::ColSizing && pos >= am.extent - back && pos <= am.extent)
            hit = SizingHit{st, cut, am.extent, am.extent - pos};
    };
    if (colSizing && x > m.x.fixedExtent) {
        // Columns are sized from the real fixed rows and rows from the real fixed columns, so
        // without headings there is no place to grab.
        if (y < m.y.fixedExtent) walk(g_.cols, m.x, x, GridState::ColSizing);
    } else if (rowSizing && y > m.y.fixedExtent) {
        if (x < m.x.fixedExtent) walk(g_.rows, m.y, y, GridState::RowSizing);
    }
    return hit;
}

QRect GridCore::trackingLineRect() const {
    GridMetrics m = metrics();
    switch (state_) {
    case GridState::ColSizing: return QRect(sizingPos_ - 1, 0, 3, m.y.extent);
    case GridState::RowSizing: return QRect(0, sizingPos_ - 1, m.x.extent, 3);
    case GridState::ColMoving: {
        QRect r = cellRect(movePos_, 0);
        // The line is drawn where the column will land: dragging 2 onto 5 marks the right side of
        // 5, dragging 5 onto 2 the left side of 2.
        int x = movePos_ > moveIndex_ ? r.left() + r.width() : r.left();
        return QRect(x - 1, 0, 3, m.y.extent);
    }
    case GridState::RowMoving: {
        QRect r = cellRect(0, movePos_);
        int y = movePos_ > moveIndex_ ? r.top() + r.height() : r.top();
        return QRect(0, y - 1, m.x.extent, 3);
    }
    default: return QRect();
    }
}

void GridCore::invalidateTrackingLine() { invalidateRect(trackingLineRect()); }

void GridCore::mouseDown(MouseButton button, int x, int y, KeyShift shift, bool doubleClick) {
    // Read before the grid takes the focus, since clickToEdit needs to know whether it had it
    // already. A click that brings the focus does not open the editor.
    hasFocus_ = host_->gridFocused();
    // An editor that refuses its text holds the user there, and the click has no effect.
    if (!host_->hideEditor(true)) return;
    if (!host_->takeFocus()) {
        host_->setMouseCapture(false);
        return;
    }
    if (button != MouseButton::Left) return;
    if (doubleClick) {
        if (x <= gridClientWidth() && y < gridClientHeight() && !host_->interceptDblClick(x, y)) dblClick(x, y);
        return;
    }
    // Tested before the cell, because the grip reaches a few pixels into the cells on both sides
    // of the line.
    SizingHit hit = sizingStateAt(x, y);
    if (hit.state != GridState::Normal) {
        state_ = hit.state;
        sizingIndex_ = hit.index;
        sizingPos_ = hit.pos;
        sizingOfs_ = hit.ofs;
        invalidateTrackingLine();
        return;
    }
    GridCoord c = cellAt(x, y);
    // A point outside the cells, with -1, ends here as well and starts nothing.
    if (c.x < g_.cols.realFixed || c.y < g_.rows.realFixed) {
        if ((g_.options & GridOption::RowMoving) && c.x >= 0 && c.x < g_.cols.fixed && c.y >= g_.rows.fixed) {
            state_ = GridState::RowMoving;
            moveIndex_ = movePos_ = c.y;
            host_->updateNow();
            invalidateTrackingLine();
        } else if ((g_.options & GridOption::ColMoving) && c.y >= 0 && c.y < g_.rows.fixed && c.x >= g_.cols.fixed) {
            state_ = GridState::ColMoving;
            moveIndex_ = movePos_ = c.x;
            host_->updateNow();
            invalidateTrackingLine();
        }
        return;
    }
    if (x < gridClientWidth() && y < gridClientHeight()) {
        // Remembered only if the cell was current before the press, so a first click selects and a
        // later one on the same cell may edit. It has to be noted before moveCurrent changes
        // current_.
        mouseDownCellHit_ = c == current_ ? c : GridCoord{-1, -1};
        state_ = GridState::Selecting;
        host_->startGridTimer(kTimerSelect, 60);
        if (shift.shift) moveAnchor(c);
        else moveCurrent(c.x, c.y, true, true);
    }
}

void GridCore::mouseMove(int x, int y, KeyShift) {
    switch (state_) {
    case GridState::Selecting: {
        if (!selectByMoving_) break;
        GridCoord c = cellAt(x, y);
        GridRect sel = selection();
        // A range begun in the scrolling part is not pulled over the fixed columns; at that edge
        // the timer scrolls instead.
        if (c.x >= 0 && c.x < g_.cols.fixed && sel.left >= g_.cols.fixed) break;
        if (c.y >= 0 && c.y < g_.rows.fixed && sel.top >= g_.rows.fixed) break;
        GridMetrics m = metrics();
        if (c.x >= g_.cols.realFixed && c.y >= g_.rows.realFixed && c.x <= m.x.lastFullVisible &&
            c.y <= m.y.lastFullVisible && !(c == anchor_)) {
            // Coming from the fixed band, the range enters at the first scrolling column. With 2
            // fixed columns scrolled to 8, a pointer over 9 gives 2, so hidden columns are not
            // skipped and the grid scrolls back.
            if (c.x >= g_.cols.fixed && sel.right < g_.cols.fixed) c.x = g_.cols.fixed;
            if (c.y >= g_.rows.fixed && sel.bottom < g_.rows.fixed) c.y = g_.rows.fixed;
            moveAnchor(c);
        }
        break;
    }
    case GridState::ColSizing:
    case GridState::RowSizing:
        // Called once before and once after the change, so the old place of the line is cleared
        // and the new one painted.
        invalidateTrackingLine();
        sizingPos_ = (state_ == GridState::RowSizing ? y : x) + sizingOfs_;
        invalidateTrackingLine();
        break;
    case GridState::ColMoving:
    case GridState::RowMoving: {
        // A pointer dragged outside is brought to the edge, so a row or column there can still be
        // the target.
        x = std::clamp(x, 0, std::max(0, clientW_ - 1));
        y = std::clamp(y, 0, std::max(0, clientH_ - 1));
        GridCoord c = cellAt(x, y);
        if (state_ == GridState::RowMoving && c.y >= g_.rows.fixed && c.y != movePos_) {
            invalidateTrackingLine();
            movePos_ = c.y;
            invalidateTrackingLine();
        } else if (state_ == GridState::ColMoving && c.x >= g_.cols.fixed && c.x != movePos_) {
            invalidateTrackingLine();
            movePos_ = c.x;
            invalidateTrackingLine();
        }
        break;
    }
    default: break;
    }
}

void GridCore::clickToEdit(bool byMouse) {
    // Editing starts on a second click on the one selected cell, and not if the editor is open, a
    // double click was handled, the grid had no focus before, or a drag is starting.
    if (!(mouseDownCellHit_ == current_) || !(current_ == anchor_) || host_->editorMode() || dblClickHandled_ ||
        !hasFocus_ || host_->extDragStarting())
        return;
    if (!(g_.options & GridOption::Editing)) return;
    if (host_->hasDblClickHandler()) {
        // With a double click handler the editor waits for the timer, so a second click can still
        // become a double click; dblClick then stops the timer.
        host_->startGridTimer(kTimerEdit, 0);
    } else {
        enteredToEditByMouse_ = byMouse;
        host_->showEditor();
        enteredToEditByMouse_ = false;
    }
}

void GridCore::mouseUp(MouseButton, int x, int y, KeyShift shift) {
    host_->stopGridTimer(kTimerEdit);
    // Ends the mouse action on each way out, exceptions included. state_ has to stay as it is
    // until then, because the tracking line is computed from it.
    struct Reset {
        GridCore* c;
        ~Reset() {
            c->state_ = GridState::Normal;
            c->dblClickHandled_ = false;
        }
    } reset{this};
    switch (state_) {
    case GridState::Selecting: {
        // Takes in the release point, which may differ from the last reported move.
        mouseMove(x, y, shift);
        host_->stopGridTimer(kTimerSelect);
        host_->updateEditor();
        host_->click();
        GridCoord c = cellAt(x, y);
        if (c == mouseDownCellHit_) clickToEdit(false);
        break;
    }
    case GridState::ColSizing:
    case GridState::RowSizing: {
        invalidateTrackingLine();
        const bool cols = state_ == GridState::ColSizing;
        const GridAxis& a = cols ? g_.cols : g_.rows;
        GridMetrics m = metrics();
        const AxisMetrics& am = cols ? m.x : m.y;
        int left;
        // The near edge is computed from the layout: a column that starts at 41 with the line
        // dropped at 120 becomes 79 wide. Columns in the fixed band are measured from the
        // headings, others from topLeft.
        if (sizingIndex_ < a.fixed) left = am.fixedExtent + GridLayout::span(a, am.lineWidth, a.realFixed, sizingIndex_, INT_MAX);
        else left = am.fixedBoundary + GridLayout::span(a, am.lineWidth, a.topLeft, sizingIndex_, INT_MAX);
        int size = sizingPos_ - left;
        // A result below 2 pixels is ignored and the old size stays, so dragging cannot make a
        // column vanish.
        if (size >= 2) {
            if (cols) setColWidths(sizingIndex_, size);
            else setRowHeights(sizingIndex_, size);
        }
        break;
    }
    case GridState::ColMoving:
    case GridState::RowMoving: {
        invalidateTrackingLine();
        const int from = moveIndex_, to = movePos_;
        if (from != to && from >= 0 && to >= 0) {
            if (state_ == GridState::ColMoving) {
                // Widths, tab stops and indexes move together, and the current cell and anchor are
                // renumbered, so each stays with its column.
                g_.cols.sizes.move(from, to);
                tabStops_.move(from, to);
                g_.cols.indexes.move(from, to);
                current_.x = renumberAfterMove(current_.x, from, to);
                anchor_.x = renumberAfterMove(anchor_.x, from, to);
                // Told before the widths, because those update the editor: the host must have
                // renumbered the editor's column first, or it would no longer match the current
                // one.
                host_->columnMoved(from, to);
                colWidthsChangedInternal();
            } else {
                g_.rows.sizes.move(from, to);
                if (g_.rows.sizes.exists()) rowHeightsChangedInternal();
                g_.rows.indexes.move(from, to);
                current_.y = renumberAfterMove(current_.y, from, to);
                anchor_.y = renumberAfterMove(anchor_.y, from, to);
                host_->rowMoved(from, to);
            }
            invalidateGrid();
        }
        host_->updateEditor();
        break;
    }
    default: {
        host_->updateEditor();
        // The release after a handled double click must not open the editor.
        if (dblClickHandled_) return;
        GridCoord c = cellAt(x, y);
        if (c == mouseDownCellHit_) clickToEdit(true);
        break;
    }
    }
    moveIndex_ = movePos_ = -1;
}

// A handler takes the double click over and stops the waiting edit. Without one, the double click
// edits the cell, provided that it is the only one selected.
void GridCore::dblClick(int pointerX, int pointerY) {
    if (host_->hasDblClickHandler()) {
        host_->stopGridTimer(kTimerEdit);
        host_->dblClickEvent();
        dblClickHandled_ = true;
    } else if (cellAt(pointerX, pointerY) == current_ && current_ == anchor_ && (g_.options & GridOption::Editing)) {
        host_->showEditor();
    }
}

// Moves the anchor by one cell in each wanted direction and relies on moveAnchor to scroll it into
// view, so a pointer held outside extends the range tick by tick.
void GridCore::timedScroll(bool left, bool right, bool up, bool down) {
    GridCoord a = anchor_;
    if (left && a.x > g_.cols.realFixed) --a.x;
    if (right && a.x < g_.cols.count - 1) ++a.x;
    if (up && a.y > g_.rows.realFixed) --a.y;
    if (down && a.y < g_.rows.count - 1) ++a.y;
    if (!(a == anchor_)) moveAnchor(a);
}

void GridCore::timerTick(int id, int px, int py) {
    if (id == kTimerSelect) {
        if (state_ != GridState::Selecting) return;
        GridMetrics m = metrics();
        GridCoord c = cellAt(px, py);
        GridRect sel = selection();
        // Scrolls back only if the cell under the pointer lies before the selection, so a range
        // that began in the fixed columns does not set it off.
        bool left = px < m.x.fixedBoundary && c.x < sel.left;
        bool right = !left && px > gridClientWidth();
        bool up = py < m.y.fixedBoundary && c.y < sel.top;
        bool down = !up && py > gridClientHeight();
        if (left || right || up || down) timedScroll(left, right, up, down);
    } else if (id == kTimerEdit) {
        // Stopped first, so the wait runs out once per click. The editor opens only if no mouse
        // action has begun and the grid still has the focus.
        host_->stopGridTimer(kTimerEdit);
        if (state_ == GridState::Normal && host_->gridFocused()) {
            enteredToEditByMouse_ = true;
            host_->showEditor();
            enteredToEditByMouse_ = false;
        }
    }
}

// Breaks off a mouse action without applying it: no size is set and nothing is moved, while a
// selection made so far stays. The line is cleared before state_ changes, since its rectangle
// depends on it.
void GridCore::cancelMode() {
    switch (state_) {
    case GridState::ColSizing:
    case GridState::RowSizing:
    case GridState::ColMoving:
    case GridState::RowMoving: invalidateTrackingLine(); break;
    case GridState::Selecting:
        host_->stopGridTimer(kTimerSelect);
        host_->updateEditor();
        host_->click();
        break;
    default: break;
    }
    state_ = GridState::Normal;
    moveIndex_ = movePos_ = -1;
}

} // namespace tav
