/*
 * Turns cell sizes, fixed bands and a scroll position into pixel positions, one axis at a time,
 * and pairs columns with rows for points and rectangles. axisMetrics comes first: hit tests, line
 * positions and box edges read the boundaries it found, so they need metrics made from the same
 * axis, line width and extent. Nothing is kept between calls, so metrics must be made again after
 * a size, scroll or extent change.
 */
#include "treegrid/grid/GridLayout.h"

#include <algorithm>

namespace tav {

AxisMetrics GridLayout::axisMetrics(const GridAxis& a, int lineWidth, int extent) {
    AxisMetrics m;
    m.lineWidth = lineWidth;
    for (int i = 0; i < a.realFixed; ++i) m.fixedExtent += a.size(i) + lineWidth;
    m.fixedBoundary = m.fixedExtent;
    for (int i = a.realFixed; i < a.fixed; ++i) m.fixedBoundary += a.size(i) + lineWidth;
    m.extent = extent;
    m.gridBoundary = m.fixedBoundary;
    m.fullVisBoundary = m.fixedBoundary;
    m.lastFullVisible = a.topLeft;
    int stop = a.count;
    for (int i = a.topLeft; i < a.count; ++i) {
        m.gridBoundary += a.size(i) + lineWidth;
        // The line after a cell may fall past the edge without making the cell partial. With
        // extent 100, line width 1 and a boundary of 20 so far, a size of 80 ends at 101 and fits;
        // 81 ends at 102 and stops the loop.
        if (m.gridBoundary > extent + lineWidth) {
            m.gridBoundary = extent;
            stop = i;
            break;
        }
        m.lastFullVisible = i;
        m.fullVisBoundary = m.gridBoundary;
    }
    m.lastShown = std::min(stop, a.count - 1);
    // Fixed cells can outgrow the area: with a fixed boundary of 120 and an extent of 100, all
    // three boundaries become 100.
    if (m.gridBoundary < m.fixedBoundary) {
        m.fixedBoundary = m.gridBoundary;
        m.fullVisBoundary = m.gridBoundary;
    }
    return m;
}

GridMetrics GridLayout::metrics(const GridGeometry& g, int extentX, int extentY) {
    return GridMetrics{axisMetrics(g.cols, g.vertLineWidth(), extentX),
                       axisMetrics(g.rows, g.horzLineWidth(), extentY)};
}

int GridLayout::cellOnAxis(const GridAxis& a, const AxisMetrics& m, int pos) {
    int line = 0, start = 0, end = a.fixed;
    if (pos >= m.fixedBoundary) {
        line = m.fixedBoundary;
        start = a.topLeft;
        end = a.count;
    }
    for (int i = start; i < end; ++i) {
        line += a.size(i) + m.lineWidth;
        if (pos < line) return i;
    }
    return -1;
}

GridCoord GridLayout::cellAt(const GridGeometry& g, const GridMetrics& m, int x, int y) {
    int c = cellOnAxis(g.cols, m.x, x);
    int r = cellOnAxis(g.rows, m.y, y);
    if (c < 0 || r < 0) return {-1, -1};
    return {c, r};
}

// Walks back from last while cells still fit. With extent 100, line width 1, fixed boundary 20,
// size 30 and last 9, line goes 101, 70, 39, 8, so the result is 8. A last cell too big to fit is
// returned itself.
int GridLayout::maxTopLeft(const GridAxis& a, const AxisMetrics& m, int last) {
    int result = last;
    int line = m.extent + m.lineWidth;
    for (int i = last; i >= a.fixed; --i) {
        line -= a.size(i) + m.lineWidth;
        if (line < m.fixedBoundary) break;
        result = i;
    }
    return result;
}

GridCoord GridLayout::maxTopLeft(const GridGeometry& g, const GridMetrics& m, GridCoord last) {
    return {maxTopLeft(g.cols, m.x, last.x), maxTopLeft(g.rows, m.y, last.y)};
}

int GridLayout::linePos(const GridAxis& a, const AxisMetrics& m, int index) {
    int result = 0, start = 0;
    if (index >= a.fixed) {
        // A scrolling cell before topLeft keeps result 0, and the loop below does not run for it.
        if (index >= a.topLeft) result = m.fixedBoundary;
        start = a.topLeft;
    }
    for (int i = start; i < index; ++i) {
        result += a.size(i) + m.lineWidth;
        if (result > m.extent) return 0;
    }
    return result;
}

int GridLayout::span(const GridAxis& a, int lineWidth, int from, int to, int limit) {
    int s = 0;
    for (int i = from; i < to; ++i) {
        s += a.size(i) + lineWidth;
        if (s > limit) break;
    }
    return s;
}

namespace {
// One axis of boxRect; false when the range is scrolled out.
bool boxAxis(const GridAxis& a, const AxisMetrics& m, int lo, int hi, bool includeLine,
             bool lineBeforeClamp, int& outLo, int& outHi) {
    if (lo >= a.fixed && lo < a.topLeft) {
        if (hi < a.topLeft) return false;
        lo = a.topLeft;
    }
    if (hi > m.lastFullVisible) {
        hi = m.lastFullVisible;
        // Takes in the partly shown cell after the last whole one, unless linePos finds it off
        // screen.
        if (hi < a.count - 1) ++hi;
        if (GridLayout::linePos(a, m, hi) == 0) --hi;
    }
    outLo = GridLayout::linePos(a, m, lo);
    outHi = GridLayout::linePos(a, m, hi);
    // A 0 also comes back when hi is cell 0; lo is then 0 as well, and the sum is still right.
    if (outHi == 0) outHi = outLo + a.size(lo);
    else outHi += a.size(hi);
    // Columns add the line after the clamp, rows before it: at extent 100 and line width 1, a
    // clamped column range ends at 101, a row range at 100.
    if (lineBeforeClamp && includeLine) outHi += m.lineWidth;
    if (outHi > m.extent) outHi = m.extent;
    if (!lineBeforeClamp && includeLine) outHi += m.lineWidth;
    return true;
}
} // namespace

QRect GridLayout::boxRect(const GridGeometry& g, const GridMetrics& m, GridRect r, bool includeLine) {
    if (r.left > r.right || r.top > r.bottom) return QRect(0, 0, 0, 0);
    if (r.left > m.x.lastFullVisible + 1 || r.top > m.y.lastFullVisible + 1) return QRect(0, 0, 0, 0);
    int l, t, rr, b;
    if (!boxAxis(g.cols, m.x, r.left, r.right, includeLine, false, l, rr)) return QRect(0, 0, 0, 0);
    if (!boxAxis(g.rows, m.y, r.top, r.bottom, includeLine, true, t, b)) return QRect(0, 0, 0, 0);
    return rectLTRB(l, t, rr, b);
}

} // namespace tav
