#pragma once
#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointer>
#include <functional>
#include <map>
#include <vector>

#include "treegrid/grid/CellEditors.h"
#include "treegrid/grid/GridCore.h"

class QScrollBar;
class QTimer;

// The owner-drawn grid: fixed, selectable fixed and scrolling columns and rows,
// its own scroll bars (a main pair and one small bar under each selectable
// fixed column), painted with QPainter. The logic lives in GridCore; this
// widget feeds it input and paints what it holds.
namespace tav {

class TCellInplaceEdit;

// State of a target asked during an extended drag.
enum class ExtDragState { DragEnter, DragLeave, DragMove };

class TFixSelCustomGrid : public QAbstractScrollArea, protected GridHost {
    Q_OBJECT
    friend class TCellInplaceEdit;

public:
    using DrawCellHandler = std::function<void(QPainter& painter, int col, int row, int colIndex, int rowIndex,
                                               const QRect& rect, FixSelGridDrawState state)>;
    using SelectCellHandler = std::function<void(int col, int row, bool& canSelect)>;
    using FixSelHScrollHandler = std::function<void(ScrollCode code, int index, int& pos)>;

    explicit TFixSelCustomGrid(QWidget* parent = nullptr);
    ~TFixSelCustomGrid() override;

    GridCore& Core() { return core_; }
    const GridCore& Core() const { return core_; }

    // Counts and bands
    int ColCount() const { return core_.colCount(); }
    void SetColCount(int v) { core_.setColCount(v); }
    int RowCount() const { return core_.rowCount(); }
    void SetRowCount(int v) { core_.setRowCount(v); }
    int FixedCols() const { return core_.fixedCols(); }
    void SetFixedCols(int v) { core_.setFixedCols(v); }
    int FixedRows() const { return core_.fixedRows(); }
    void SetFixedRows(int v) { core_.setFixedRows(v); }
    int SelFixedCols() const { return core_.selFixedCols(); }
    void SetSelFixedCols(int v) { core_.setSelFixedCols(v); }
    int SelFixedRows() const { return core_.selFixedRows(); }
    void SetSelFixedRows(int v) { core_.setSelFixedRows(v); }
    bool IsPseudoCol() const { return core_.isPseudoCol(); }
    void SetIsPseudoCol(bool v) { core_.setIsPseudoCol(v); }

    // Sizes
    int DefaultColWidth() const { return core_.defaultColWidth(); }
    void SetDefaultColWidth(int v) { core_.setDefaultColWidth(v); }
    int DefaultRowHeight() const { return core_.defaultRowHeight(); }
    void SetDefaultRowHeight(int v) { core_.setDefaultRowHeight(v); }
    int ColWidths(int i) const { return core_.colWidths(i); }
    void SetColWidths(int i, int v) { core_.setColWidths(i, v); }
    int RowHeights(int i) const { return core_.rowHeights(i); }
    void SetRowHeights(int i, int v) { core_.setRowHeights(i, v); }
    bool TabStops(int i) const { return core_.tabStops(i); }
    void SetTabStops(int i, bool v) { core_.setTabStops(i, v); }
    int ColIndexes(int i) const { return core_.colIndexes(i); }
    int RowIndexes(int i) const { return core_.rowIndexes(i); }
    // The stored "ColWidths" list: empty when no width was ever set.
    QList<int> StoredColWidths() const;
    QList<int> StoredRowHeights() const;
    // Reads a stored list; it must hold exactly ColCount (RowCount) values.
    void ReadColWidths(const QList<int>& widths);
    void ReadRowHeights(const QList<int>& heights);

    // Look
    GridOptions Options() const { return core_.options(); }
    void SetOptions(GridOptions v) { core_.setOptions(v); }
    bool DefaultDrawing() const { return defaultDrawing_; }
    void SetDefaultDrawing(bool v);
    QFont FixedFont() const { return fixedFont_; }
    void SetFixedFont(const QFont& f);
    bool ShowSelection() const { return showSelection_; }
    void SetShowSelection(bool v) { showSelection_ = v; }
    QColor Color() const { return color_; }
    void SetColor(const QColor& c);
    QColor FixedColor() const { return fixedColor_; }
    void SetFixedColor(const QColor& c);
    int GridLineWidth() const { return core_.gridLineWidth(); }
    void SetGridLineWidth(int v) { core_.setGridLineWidth(v); }
    ScrollStyle ScrollBars() const { return core_.scrollBars(); }
    void SetScrollBars(ScrollStyle v);
    GridBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(GridBorderStyle v);
    bool FixSelScrollBars() const { return core_.fixSelScrollBars(); }
    void SetFixSelScrollBars(bool v) { core_.setFixSelScrollBars(v); }
    bool SelectByMoving() const { return core_.selectByMoving(); }
    void SetSelectByMoving(bool v) { core_.setSelectByMoving(v); }
    bool EnableInvalidate() const { return core_.enableInvalidate(); }
    void SetEnableInvalidate(bool v) { core_.setEnableInvalidate(v); }

    // Position and selection
    int Col() const { return core_.col(); }
    void SetCol(int v) { core_.setCol(v); }
    int Row() const { return core_.row(); }
    void SetRow(int v) { core_.setRow(v); }
    int LeftCol() const { return core_.leftCol(); }
    void SetLeftCol(int v) { core_.setLeftCol(v); }
    int TopRow() const { return core_.topRow(); }
    void SetTopRow(int v) { core_.setTopRow(v); }
    GridRect Selection() const { return core_.selection(); }
    void SetSelection(GridRect r) { core_.setSelection(r); }
    bool IsRangeSelected() const { return core_.isRangeSelected(); }
    int VisibleColCount() const { return core_.visibleColCount(); }
    int VisibleRowCount() const { return core_.visibleRowCount(); }
    int PartVisibleColCount() const { return core_.partVisibleColCount(); }
    int PartVisibleRowCount() const { return core_.partVisibleRowCount(); }
    int GridWidth() const { return core_.gridWidth(); }
    int GridHeight() const { return core_.gridHeight(); }
    int GridClientWidth() const { return core_.gridClientWidth(); }
    int GridClientHeight() const { return core_.gridClientHeight(); }

    // In-place editing (with goEditing in Options).
    bool EditorMode() const { return FEditorMode; }
    // True opens the editor with its text not selected; false closes it, validated.
    void SetEditorMode(bool v);
    virtual void ShowEditor();
    // Closes the editor, taking its text when `check`; false when OnEditorStop refused.
    virtual bool HideEditor(bool check);
    TCellInplaceEdit* InplaceEditor() const { return FInplaceEdit; }
    // The cell the editor is bound to; (-1, -1) when none.
    GridCoord InplaceCell() const { return {FInplaceCol, FInplaceRow}; }
    // True only while a mouse click is opening the editor.
    bool EnteredToEditByMouse() const { return core_.enteredToEditByMouse(); }
    // Rectangle the editor takes for a cell: the cell, or a larger box for memo and rich text.
    QRect EditorRect(int col, int row, EditButtonType type) const;

    // Extended drag and drop between grids of this class.
    static constexpr Qt::CursorShape crDrag = Qt::DragMoveCursor;
    static constexpr Qt::CursorShape crNoDrop = Qt::ForbiddenCursor;
    static constexpr Qt::CursorShape crExtDragCopy = Qt::DragCopyCursor;
    void ExtBeginDrag(bool immediate, int x, int y);
    bool ExtDragging() const;
    void ExtEndDrag(bool drop);
    // The cursor shown while a drag runs (the override cursor); Qt::ArrowCursor when none.
    static Qt::CursorShape ExtDragCursorShown();
    // Index: 0 plain, +1 Ctrl, +2 Shift, +4 over another grid.
    Qt::CursorShape ExtDragCursorAt(int index) const { return FExtDragCursors[index & 7]; }
    void SetExtDragCursorAt(int index, Qt::CursorShape c) { FExtDragCursors[index & 7] = c; }
    Qt::CursorShape ExtDragCursor() const { return FExtDragCursors[0]; }
    void SetExtDragCursor(Qt::CursorShape c) { FExtDragCursors[0] = c; }
    Qt::CursorShape ExtDragCtrlCursor() const { return FExtDragCursors[1]; }
    void SetExtDragCtrlCursor(Qt::CursorShape c) { FExtDragCursors[1] = c; }
    Qt::CursorShape ExtDragShiftCursor() const { return FExtDragCursors[2]; }
    void SetExtDragShiftCursor(Qt::CursorShape c) { FExtDragCursors[2] = c; }
    Qt::CursorShape ExtDragCtrlShiftCursor() const { return FExtDragCursors[3]; }
    void SetExtDragCtrlShiftCursor(Qt::CursorShape c) { FExtDragCursors[3] = c; }
    Qt::CursorShape ExtDragOutCursor() const { return FExtDragCursors[4]; }
    void SetExtDragOutCursor(Qt::CursorShape c) { FExtDragCursors[4] = c; }
    Qt::CursorShape ExtDragOutCtrlCursor() const { return FExtDragCursors[5]; }
    void SetExtDragOutCtrlCursor(Qt::CursorShape c) { FExtDragCursors[5] = c; }
    Qt::CursorShape ExtDragOutShiftCursor() const { return FExtDragCursors[6]; }
    void SetExtDragOutShiftCursor(Qt::CursorShape c) { FExtDragCursors[6] = c; }
    Qt::CursorShape ExtDragOutCtrlShiftCursor() const { return FExtDragCursors[7]; }
    void SetExtDragOutCtrlShiftCursor(Qt::CursorShape c) { FExtDragCursors[7] = c; }
    Qt::DropAction ExtDragMode() const { return FExtDragMode; }
    void SetExtDragMode(Qt::DropAction m) { FExtDragMode = m; }

    // Cells and repainting
    QRect CellRect(int col, int row) const { return core_.cellRect(col, row); }
    GridCoord MouseToCell(int x, int y) const { return core_.mouseToCell(x, y); }
    void InvalidateCell(int col, int row) { core_.invalidateCell(col, row); }
    void Refresh() { core_.refresh(); }
    void RefreshRow(int row) { core_.refreshRow(row); }
    void RefreshCol(int col) { core_.refreshCol(col); }
    void RefreshCell(int col, int row) { core_.refreshCell(col, row); }
    void FocusCell(int col, int row, bool moveAnchor) { core_.focusCell(col, row, moveAnchor); }
    void MoveCurrent(int col, int row, bool moveAnchor, bool show) { core_.moveCurrent(col, row, moveAnchor, show); }
    void ClampInView(GridCoord c) { core_.clampInView(c); }
    void RowInView(int row) { core_.rowInView(row); }

    // Selectable fixed column bars
    void SetSelFixScrollBar(int i, int max, int min, int large, int small) { core_.setSelFixScrollBar(i, max, min, large, small); }
    void SetSelFixScrollBarMinMax(int i, int min, int max) { core_.setSelFixScrollBarMinMax(i, min, max); }
    void SetSelFixScrollBarDelta(int i, int large, int small) { core_.setSelFixScrollBarDelta(i, large, small); }
    int GetSelFixScrollBarPosition(int i) const { return core_.getSelFixScrollBarPosition(i); }
    int GetSelFixScrollBarMax(int i) const { return core_.getSelFixScrollBarMax(i); }
    // The bar's widget; nullptr for an index without a bar.
    QScrollBar* GetSelFixScrollBarHandle(int i) const;
    QScrollBar* MainHorScrollBar() const { return mainH_; }
    QScrollBar* MainVertScrollBar() const { return mainV_; }

    // Paints the whole grid onto a painter (the widget paints with this too).
    void PaintGrid(QPainter& p, const QRegion& region);
    // Brings the scroll bars up to the engine's state.
    void SyncBars();
    // Takes the client size from the widget's size; a hidden widget gets no
    // resize events, so a caller that lays it out unshown calls this.
    void SyncClientSize();
    // Ends a mouse operation (selecting, sizing, moving) that lost the mouse or the focus.
    virtual void CancelMode();

    DrawCellHandler OnDrawCell;
    SelectCellHandler OnSelectCell;
    FixSelHScrollHandler OnFixSelHScroll;

    // The grid's key-down event: Qt key in-out (0: nothing more happens).
    std::function<void(int& key, Qt::KeyboardModifiers mods)> OnKeyDown;

    // Editing events; each asked or told about the cell (col, row).
    std::function<void(int col, int row, QString& value)> OnGetEditText;
    std::function<void(int col, int row, const QString& value)> OnSetEditText;
    std::function<void(int col, int row, EditButtonType& type)> OnGetEditButtonType;
    std::function<void(int col, int row, bool& enabled)> OnGetEditorEnabled;
    std::function<void(int col, int row, bool& editable)> OnGetCellEditable;
    std::function<void(int col, int row, TCellInplaceEdit*& editor)> OnSetEditorProperties;
    std::function<void(int col, int row, TCellInplaceEdit*& editor)> OnSetEditorPosition;
    // Confirmed: the text is to be taken; valid false keeps the editor open.
    std::function<void(int col, int row, const QString& value, bool confirmed, bool& valid)> OnEditorStop;
    std::function<void(int col, int row)> OnEditButtonClick, OnEditDropButtonClick, OnEditUpClick, OnEditDownClick;

    // Extended drag events. x, y: the pointer in the target's client coordinates.
    std::function<void(TFixSelCustomGrid* source, int x, int y, ExtDragState state, bool& accept,
                       Qt::KeyboardModifiers shift)>
        OnExtDragOver;
    std::function<void(TFixSelCustomGrid* source, int x, int y, Qt::KeyboardModifiers shift)> OnExtDragDrop;
    // Told to the source: the control that took the drop (nullptr for none) and where.
    std::function<void(QWidget* target, int x, int y, Qt::KeyboardModifiers shift)> OnExtEndDrag;

signals:
    void ColumnMoved(int fromIndex, int toIndex);
    void RowMoved(int fromIndex, int toIndex);
    void ColWidthsChanged();
    void TopLeftChanged();
    void Clicked();
    void DblClicked();
    void FixSelHScrollChanged(int index);
    // A drag ended before it moved far enough to start.
    void ExtDragCancelled();

protected:
    // Overridable editing operations; each default fires its event.
    virtual TCellInplaceEdit* CreateEditor();
    virtual void UpdateEditor();
    virtual bool CanEditShow() const;
    virtual bool CanEditAcceptKey(QChar key) const { return true; }
    virtual bool CanEditModify() const { return FCanEditModify; }
    virtual QString GetEditText(int col, int row);
    virtual void SetEditText(int col, int row, const QString& value);
    virtual EditButtonType GetEditButtonType(int col, int row);
    virtual bool GetEditorEnabled(int col, int row);
    virtual bool GetCellEditable(int col, int row);
    virtual void SetEditorProperties(int col, int row, TCellInplaceEdit*& editor);
    virtual void SetEditorPosition(int col, int row, TCellInplaceEdit*& editor);
    virtual bool EditorStop(int col, int row, const QString& value, bool confirmed);
    virtual void EditButtonClick(int col, int row);
    virtual void EditDropButtonClick(int col, int row);
    virtual void EditUpClick(int col, int row);
    virtual void EditDownClick(int col, int row);
    virtual int GetEditLimit() const { return 0; }
    // Fires OnExtDragDrop; a failure goes on to the end of the drag, which reports it.
    virtual void ExtDragDrop(TFixSelCustomGrid* source, int x, int y);
    // The grid's key-down handling for a Qt key (OnKeyDown, then KeyDown).
    void GridKeyDown(int key, Qt::KeyboardModifiers mods);

    // Overridable handling, called by the Qt events.
    virtual void DrawCell(QPainter& p, int col, int row, const QRect& rect, FixSelGridDrawState state);
    virtual void KeyDown(GridKey& key, KeyShift shift);
    virtual void KeyPress(QChar ch);
    virtual void MouseDown(MouseButton button, int x, int y, KeyShift shift, bool doubleClick);
    virtual void MouseMove(int x, int y, KeyShift shift);
    virtual void MouseUp(MouseButton button, int x, int y, KeyShift shift);
    virtual void DblClick();
    virtual void TimerTick(int id);
    virtual void FontChanged() {}
    void StartTimer(int id, int ms) { startGridTimer(id, ms); }
    void StopTimer(int id) { stopGridTimer(id); }
    bool GridFocused() const { return gridFocused(); }
    // The pointer in client coordinates.
    QPoint PointerPos() const;

    // GridHost
    bool hasWindow() const override { return true; }
    bool gridFocused() const override;
    bool takeFocus() override;
    void invalidate(const QRect& r) override;
    void scrollPixels(const QRect& area, int dx, int dy) override;
    void barsChanged() override;
    void startGridTimer(int id, int ms) override;
    void stopGridTimer(int id) override;
    void setMouseCapture(bool) override {}
    int zeroCharWidth() const override;
    bool selectCell(int col, int row) override;
    bool hideEditor(bool validate) override { return HideEditor(validate); }
    void showEditor() override { ShowEditor(); }
    void editorModeOn() override { SetEditorMode(true); }
    void updateEditor() override { UpdateEditor(); }
    bool editorMode() const override { return FEditorMode; }
    bool extDragStarting() const override;
    void columnMoved(int from, int to) override;
    void rowMoved(int from, int to) override;
    void colWidthsChanged() override { emit ColWidthsChanged(); }
    void topLeftChanged() override;
    void click() override { emit Clicked(); }
    bool hasDblClickHandler() const override;
    void dblClickEvent() override { emit DblClicked(); }
    bool interceptDblClick(int x, int y) override;
    void fixSelHScroll(ScrollCode code, int index, int& pos) override;
    bool hasFixSelHScrollChangedHandler() const override;
    void fixSelHScrollChanged(int index) override { emit FixSelHScrollChanged(index); }

    // Qt events
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void changeEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    bool viewportEvent(QEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    GridCore core_;

private:
    // Closes the editor (no change of editing mode); false when refused.
    bool closeEditor(bool check);
    void fillEditor();
    void placeEditor(bool redraw);
    void focusChanged(QWidget* old, QWidget* now);
    static GridKey gridKeyOf(int key, Qt::KeyboardModifiers mods, KeyShift& shift);
    // The drag follows a mouse event of its source; true when it took the event.
    bool extDragMouse(QMouseEvent* e);
    void extDragTo(const QPoint& globalPos);
    bool extAskTarget(ExtDragState state);
    void extSetCursor();
    void extDragModifiers(Qt::KeyboardModifiers mods);

    void drawLines(QPainter& p, int colStart, int rowStart, int x0, int x1, int y0, int y1, bool vertOn, bool horzOn,
                   const QColor& onColor, const QColor& offColor);
    void drawCells(QPainter& p, const QRegion& region, int col0, int row0, int x0, int y0, int x1, int y1,
                   const QColor& color, FixSelGridDrawState areaState);
    void mainBarAction(bool vertical, int action);
    void fixSelBarAction(QScrollBar* bar, int action);
    QScrollBar* makeBar(Qt::Orientation o);
    static KeyShift shiftOf(Qt::KeyboardModifiers m);

    QFont fixedFont_;
    QColor color_, fixedColor_;
    bool defaultDrawing_ = true;
    bool showSelection_ = true;
    GridBorderStyle borderStyle_ = GridBorderStyle::Single;
    QImage leftBmp_;
    QScrollBar* mainH_ = nullptr;
    QScrollBar* mainV_ = nullptr;
    std::vector<QScrollBar*> fixSelBars_;
    std::map<int, QTimer*> timers_;
    bool syncing_ = false;
    bool inDblClick_ = false;
    QPoint lastMouse_;

    TCellInplaceEdit* FInplaceEdit = nullptr;
    int FInplaceCol = -1, FInplaceRow = -1;
    bool FEditorMode = false;
    bool FCanEditModify = true;
    bool FEditorStopProcess = false;
    bool FClosingEditor = false;
    bool FFillingEditor = false;
    Qt::CursorShape FExtDragCursors[8] = {crDrag, crDrag, crDrag, crDrag, crDrag, crDrag, crDrag, crDrag};
    Qt::DropAction FExtDragMode = Qt::IgnoreAction;
};

} // namespace tav
