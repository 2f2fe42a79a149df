#pragma once
#include <QRect>
#include <vector>

#include "treegrid/grid/GridLayout.h"

// The grid engine without a window: bands, sizes, scroll position, current
// cell and selection, keys, mouse, sizing and moving. The widget feeds it input
// and the client size, and paints from its geometry; everything the engine asks
// of its window or its owner goes through GridHost.
namespace tav {

// State of one scroll bar as the engine sees it; the widget mirrors it.
struct ScrollBarData {
    int min = 0, max = 0, position = 0, pageSize = 0;
    int largeChange = 1, smallChange = 1;
    bool enabled = false;
    bool visible = false;
    QRect geometry; // in client coordinates
};

enum class MouseButton { Left, Right, Middle };

class GridHost {
public:
    virtual ~GridHost() = default;
    // Window
    virtual bool hasWindow() const { return true; }
    virtual bool gridFocused() const { return false; }
    // Asks for the focus; false when the grid did not get it.
    virtual bool takeFocus() { return true; }
    virtual void invalidate(const QRect&) {}
    virtual void scrollPixels(const QRect& /*area*/, int /*dx*/, int /*dy*/) {}
    virtual void updateNow() {}
    virtual void barsChanged() {}
    virtual void startGridTimer(int /*id*/, int /*ms*/) {}
    virtual void stopGridTimer(int /*id*/) {}
    virtual void setMouseCapture(bool) {}
    virtual int zeroCharWidth() const { return 8; }
    // Overridable operations and events
    virtual bool selectCell(int /*col*/, int /*row*/) { return true; }
    virtual bool hideEditor(bool /*validate*/) { return true; }
    virtual void showEditor() {}
    // F2: editing on, and the editor's text not selected.
    virtual void editorModeOn() { showEditor(); }
    virtual void updateEditor() {}
    virtual bool editorMode() const { return false; }
    // An extended drag is ending the grid's own mouse selection: no click-to-edit.
    virtual bool extDragStarting() const { return false; }
    virtual void columnMoved(int /*from*/, int /*to*/) {}
    virtual void rowMoved(int /*from*/, int /*to*/) {}
    virtual void colWidthsChanged() {}
    virtual void topLeftChanged() {}
    virtual void sizeChanged(int /*oldCols*/, int /*oldRows*/) {}
    virtual void click() {}
    virtual bool hasDblClickHandler() const { return false; }
    // A double click the owner handles itself (true: the engine does nothing more).
    virtual bool interceptDblClick(int /*x*/, int /*y*/) { return false; }
    // Lowest row the keys may make current; -1 for the first row after the fixed ones.
    virtual int firstCurrentRow() const { return -1; }
    virtual void dblClickEvent() {}
    virtual void fixSelHScroll(ScrollCode, int /*index*/, int& /*pos*/) {}
    virtual bool hasFixSelHScrollChangedHandler() const { return false; }
    virtual void fixSelHScrollChanged(int /*index*/) {}
};

class GridCore {
public:
    static constexpr int kBarRange = 32000;
    static constexpr int kTimerSelect = 1, kTimerEdit = 2;

    explicit GridCore(GridHost* host = nullptr);

    void setHost(GridHost* host) { host_ = host ? host : &nullHost_; }
    const GridGeometry& geometry() const { return g_; }

    // Client area and scroll bar sizes, set by the widget.
    void setClientSize(int w, int h);
    void setBarMetrics(int hBarHeight, int vBarWidth);
    int clientWidth() const { return clientW_; }
    int clientHeight() const { return clientH_; }
    int hBarHeight() const { return hBarH_; }
    int vBarWidth() const { return vBarW_; }
    int gridClientWidth() const;
    int gridClientHeight() const;
    GridMetrics metrics() const { return GridLayout::metrics(g_, gridClientWidth(), gridClientHeight()); }

    // Counts and bands
    int colCount() const { return g_.cols.count; }
    int rowCount() const { return g_.rows.count; }
    void setColCount(int value);
    void setRowCount(int value);
    int fixedCols() const { return g_.cols.realFixed; }
    int fixedRows() const { return g_.rows.realFixed; }
    int selFixedCols() const { return g_.cols.selFixed(); }
    int selFixedRows() const { return g_.rows.selFixed(); }
    void setFixedCols(int value);
    void setFixedRows(int value);
    void setSelFixedCols(int value);
    void setSelFixedRows(int value);
    bool isPseudoCol() const { return g_.isPseudoCol; }
    void setIsPseudoCol(bool value);

    // Sizes
    int defaultColWidth() const { return g_.cols.defaultSize; }
    int defaultRowHeight() const { return g_.rows.defaultSize; }
    void setDefaultColWidth(int value);
    void setDefaultRowHeight(int value);
    // A new default that leaves the rows with heights of their own alone.
    void changeDefaultRowHeightKeepingRows(int value);
    int colWidths(int i) const { return g_.cols.size(i); }
    int rowHeights(int i) const { return g_.rows.size(i); }
    void setColWidths(int i, int value);
    void setRowHeights(int i, int value);
    bool colWidthsStored() const { return g_.cols.sizes.exists(); }
    bool rowHeightsStored() const { return g_.rows.sizes.exists(); }
    bool tabStops(int i) const;
    void setTabStops(int i, bool value);
    int colIndexes(int i) const { return g_.cols.indexes.get(i); }
    int rowIndexes(int i) const { return g_.rows.indexes.get(i); }

    GridOptions options() const { return g_.options; }
    void setOptions(GridOptions value);
    int gridLineWidth() const { return g_.gridLineWidth; }
    void setGridLineWidth(int value);
    ScrollStyle scrollBars() const { return scrollBars_; }
    void setScrollBars(ScrollStyle value);
    bool fixSelScrollBars() const { return fixSelScrollBars_; }
    void setFixSelScrollBars(bool value);
    bool selectByMoving() const { return selectByMoving_; }
    void setSelectByMoving(bool value) { selectByMoving_ = value; }
    bool enableInvalidate() const { return enableInvalidate_; }
    void setEnableInvalidate(bool value) { enableInvalidate_ = value; }
    int colOffset() const { return g_.colOffset; }

    // Position and selection
    int col() const { return current_.x; }
    int row() const { return current_.y; }
    GridCoord current() const { return current_; }
    GridCoord anchor() const { return anchor_; }
    void setCol(int value);
    void setRow(int value);
    int leftCol() const { return g_.cols.topLeft; }
    int topRow() const { return g_.rows.topLeft; }
    void setLeftCol(int value) { moveTopLeft(value, g_.rows.topLeft); }
    void setTopRow(int value) { moveTopLeft(g_.cols.topLeft, value); }
    GridRect selection() const;
    void setSelection(GridRect r);
    bool isRangeSelected() const;
    int visibleColCount() const;
    int visibleRowCount() const;
    int partVisibleColCount() const;
    int partVisibleRowCount() const;
    int gridWidth() const { return metrics().x.gridBoundary; }
    int gridHeight() const { return metrics().y.gridBoundary; }

    // Cells and pixels
    QRect cellRect(int col, int row) const { return GridLayout::cellRect(g_, metrics(), col, row); }
    QRect boxRect(GridRect r, bool includeLine) const { return GridLayout::boxRect(g_, metrics(), r, includeLine); }
    GridCoord mouseToCell(int x, int y) const;
    GridCoord cellAt(int x, int y) const { return GridLayout::cellAt(g_, metrics(), x, y); }
    GridCoord maxTopLeft() const;

    // Repaint requests (skipped while invalidation is off)
    void invalidateRect(const QRect& r);
    void invalidateCell(int col, int row);
    void invalidateCellRect(GridRect r);
    void invalidateColumn(int col);
    void invalidateGrid();
    void invalidateSelectionChange(GridRect oldSel);
    void refresh();
    void refreshRow(int row);
    void refreshCol(int col);
    void refreshCell(int col, int row);

    // Current cell
    void moveCurrent(int col, int row, bool moveAnchor, bool show);
    void focusCell(int col, int row, bool moveAnchor);
    void moveAnchor(GridCoord cell);

    // Scrolling
    void moveTopLeft(int left, int top);
    void clampInView(GridCoord cell);
    void rowInView(int row) { clampInView({current_.x, row}); }
    void updateScrollRange();
    void updateScrollPos();
    void layoutScrollBars();
    const ScrollBarData& horzBar() const { return hBar_; }
    const ScrollBarData& vertBar() const { return vBar_; }
    // A main bar event; returns the position the bar keeps.
    int mainBarScroll(bool vertical, ScrollCode code, int pos);
    void wheel(int delta, bool ctrl, bool otherKeys);
    void resized(); // after the client size changed

    // Selectable fixed column bars
    int fixSelBarCount() const { return int(fixSelBars_.size()); }
    const ScrollBarData& fixSelBar(int i) const { return fixSelBars_[size_t(i)]; }
    void setSelFixScrollBar(int index, int max, int min, int largeChange, int smallChange);
    void setSelFixScrollBarMinMax(int index, int min, int max);
    void setSelFixScrollBarDelta(int index, int largeChange, int smallChange);
    int getSelFixScrollBarPosition(int index) const;
    int getSelFixScrollBarMax(int index) const;
    // A selectable fixed column bar event; the bar then takes `pos`.
    void fixSelBarScroll(int index, ScrollCode code, int& pos);
    void fixSelBarChanged(int index);

    // Keys and mouse
    bool keyDown(GridKey key, KeyShift shift);
    void mouseDown(MouseButton button, int x, int y, KeyShift shift, bool doubleClick);
    void mouseMove(int x, int y, KeyShift shift);
    void mouseUp(MouseButton button, int x, int y, KeyShift shift);
    void timerTick(int id, int pointerX, int pointerY);
    void dblClick(int pointerX, int pointerY);
    void cancelMode();
    GridState gridState() const { return state_; }
    // Sizing state at a point: the state it would start, the index, the line position and offset.
    struct SizingHit {
        GridState state = GridState::Normal;
        int index = -1, pos = 0, ofs = 0;
    };
    SizingHit sizingStateAt(int x, int y) const;
    int sizingIndex() const { return sizingIndex_; }
    int sizingPos() const { return sizingPos_; }
    int moveIndex() const { return moveIndex_; }
    int movePos() const { return movePos_; }
    GridCoord mouseDownCellHit() const { return mouseDownCellHit_; }
    bool enteredToEditByMouse() const { return enteredToEditByMouse_; }

    // The pixel rectangle of the line shown while sizing or moving; empty otherwise.
    QRect trackingLineRect() const;

    void initialize();

private:
    void changeSize(int newCols, int newRows);
    void applySize(int cols, int rows);
    void fitPseudoCol();
    void colWidthsChangedInternal();
    void rowHeightsChangedInternal();
    void scrollFrom(GridCoord oldTopLeft);
    void topLeftChangedInternal();
    void timedScroll(bool left, bool right, bool up, bool down);
    void syncFixSelBarCount();
    void checkAxisIndex(const GridAxis& a, int i) const;
    void clickToEdit(bool byMouse);
    void invalidateTrackingLine();
    int barPos(const GridAxis& a, int maxTL, int pageSize) const;
    void fixSelKeyScroll(int index, bool right);

    GridHost nullHost_;
    GridHost* host_;
    GridGeometry g_;
    int clientW_ = 320, clientH_ = 120;
    int hBarH_ = 0, vBarW_ = 0;
    ScrollStyle scrollBars_ = ScrollStyle::Both;
    bool fixSelScrollBars_ = true;
    bool selectByMoving_ = true;
    bool enableInvalidate_ = true;
    GridCoord current_{1, 1}, anchor_{1, 1};
    GridCoord mouseDownCellHit_{-1, -1};
    GridState state_ = GridState::Normal;
    int sizingIndex_ = -1, sizingPos_ = 0, sizingOfs_ = 0;
    int moveIndex_ = -1, movePos_ = -1;
    bool hasFocus_ = false;
    bool dblClickHandled_ = false;
    bool enteredToEditByMouse_ = false;
    bool fittingPseudo_ = false;
    SizeArray tabStops_;
    ScrollBarData hBar_, vBar_;
    std::vector<ScrollBarData> fixSelBars_;
};

} // namespace tav
