#pragma once
#include <QRect>

#include "treegrid/grid/GridTypes.h"
#include "treegrid/grid/SizeArray.h"

// Sizes, bands and scroll position of a grid, and the pixel layout computed
// from them. Plain code: everything here can be driven without a window.
namespace tav {

// One axis of the grid: columns or rows.
struct GridAxis {
    int count = 5;
    int fixed = 1;     // fixed plus selectable fixed cells
    int realFixed = 1; // fixed cells only
    int defaultSize = 64;
    SizeArray sizes;
    IndexMap indexes;
    int topLeft = 1; // first shown scrolling cell

    int size(int i) const { return (i >= 0 && i < count) ? sizes.get(i, defaultSize) : defaultSize; }
    int selFixed() const { return fixed - realFixed; }
};

struct GridGeometry {
    GridAxis cols, rows;
    int gridLineWidth = 1;
    GridOptions options = kDefaultGridOptions;
    int colOffset = 0; // pixel offset of a one-column grid
    bool isPseudoCol = false;

    GridGeometry() { rows.defaultSize = 24; }
    int vertLineWidth() const {
        return options & (GridOption::FixedVertLine | GridOption::VertLine) ? gridLineWidth : 0;
    }
    int horzLineWidth() const {
        return options & (GridOption::FixedHorzLine | GridOption::HorzLine) ? gridLineWidth : 0;
    }
};

struct AxisMetrics {
    int lineWidth = 0;       // space after each cell
    int fixedExtent = 0;     // fixed width (height)
    int fixedBoundary = 0;   // left (top) edge of the scrolling cells
    int extent = 0;          // the cell area
    int gridBoundary = 0;    // end of the last shown scrolling cell, at most extent
    int lastFullVisible = 0; // last scrolling cell that fits whole
    int lastShown = 0;       // first scrolling cell that does not fit whole
    int fullVisBoundary = 0; // end of the last fully shown cell
};

struct GridMetrics {
    AxisMetrics x, y;
};

inline QRect rectLTRB(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

class GridLayout {
public:
    static AxisMetrics axisMetrics(const GridAxis& a, int lineWidth, int extent);
    static GridMetrics metrics(const GridGeometry& g, int extentX, int extentY);

    // Cell under a pixel position on one axis; -1 when none.
    static int cellOnAxis(const GridAxis& a, const AxisMetrics& m, int pos);
    // Cell under a point; (-1, -1) unless both axes hit a cell.
    static GridCoord cellAt(const GridGeometry& g, const GridMetrics& m, int x, int y);
    // The top-left that shows `last` at the right and bottom edge.
    static int maxTopLeft(const GridAxis& a, const AxisMetrics& m, int last);
    static GridCoord maxTopLeft(const GridGeometry& g, const GridMetrics& m, GridCoord last);
    // Pixel position of a cell's left (top) edge; 0 when not on screen.
    static int linePos(const GridAxis& a, const AxisMetrics& m, int index);
    // Pixel rectangle of a cell rectangle, optionally with the line after it.
    static QRect boxRect(const GridGeometry& g, const GridMetrics& m, GridRect r, bool includeLine);
    static QRect cellRect(const GridGeometry& g, const GridMetrics& m, int col, int row) {
        return boxRect(g, m, GridRect{col, row, col, row}, false);
    }
    // Sum of (size + line) over cells [from, to); stops early once beyond `limit`.
    static int span(const GridAxis& a, int lineWidth, int from, int to, int limit);
};

} // namespace tav
