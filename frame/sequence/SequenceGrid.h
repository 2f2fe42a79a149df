#pragma once
#include "analysis/sequence/SequenceFiles.h"
#include "frame/sequence/SequenceEditor.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <array>
#include <memory>

class QComboBox;
class QLineEdit;
class QMenu;

namespace tav {

// The slot's sequence table as an item model: model row r is table row r + 1,
// the headings of table row 0 are the horizontal header. The view never owns the
// rows; after the rules change the table, sync() tells the view.
class SequenceTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SequenceTableModel(SequenceEditor& editor, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A typed text: written and the row checked.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The table's row count and cells may have changed.
    void sync();

private:
    SequenceEditor& ed_;
    int rows_ = 0;
};

class SequenceGrid;

// Cell editors with the key rules of their column; every change is committed at
// once so that the row check runs as the user types.
class SequenceDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SequenceDelegate(SequenceGrid& grid);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    SequenceGrid& grid_;
};

// One analyser slot's sequence editor grid ("Instrument n Editor").
class SequenceGrid : public QTableView {
    Q_OBJECT
public:
    explicit SequenceGrid(SequenceContext& context, QWidget* parent = nullptr);
    ~SequenceGrid() override;

    SequenceEditor& Editor() { return *editor_; }
    SequenceTableModel& Model() { return *model_; }
    QComboBox* SampleTypesList() const { return cbxSampleTypes_; }
    QComboBox* QCNameList() const { return cbxQCName_; }
    QComboBox* SampleNamesList() const { return cbxSampleNames_; }
    QMenu* EditorMenu() const { return ppmEditor_; }
    QLineEdit* CellEditor() const;

    // Whole rows selected with the mouse in the line-number column (0, 0 when none).
    int SelectionTop() const { return selTop_; }
    int SelectionBottom() const { return selBottom_; }
    void SelectRows(int top, int bottom);
    // Rows copied or found on the clipboard: the Paste button's state.
    bool PasteAvailable() const { return myClipBoard_; }
    // At start: whether the clipboard text holds sequence rows.
    bool ClipboardHasEditorRows();

    // Selects one cell without the selection rules, closes the cell editor and
    // sends the lists behind the grid (after loading, saving, row operations ...).
    void SelectEditorCell(int col, int row);
    // The table was changed from outside (file loaded, run engine).
    void Refresh();
    // After a new sequence: scrolled to the top, selected row 1, cell (1, 1)
    // selected without edit mode.
    void ResetView();
    // Headings from the text table (also on every language change).
    void WriteHeadings();
    // Column widths as the settings store them ("40,63,75,..."): in the layout's
    // units, shown widened as far as each heading needs in the grid's font.
    void SetStoredColumnWidths(const QString& list);
    QString StoredColumnWidths() const;
    // The width column `col` needs to show its heading whole.
    int HeadingWidth(int col) const;
    // The width a cell needs to show `text` whole (in bold where the editor's
    // current cell is bold).
    int CellTextWidth(const QString& text) const;
    // The width column `col` needs at least: its heading, and for the action
    // column the longest action the check dialog writes.
    int NeededWidth(int col) const;
    // The cell right of the current one, or the first of the next row (the
    // selection rules apply); the editor's Enter key.
    void MoveToNextCell();

public slots:
    void InsertRow();
    void CutRow();
    void CopyRow();
    void PasteRow();
    void RenumberPositions();
    void DeleteSampleNamesList();
    // The multi-add dialog for this slot; true when rows were added.
    bool MultiAdd();

signals:
    void pasteAvailableChanged(bool available);
    void sampleNamesChanged(bool any);
    // File items of the grid menu, for the window's file commands.
    void newRequested();
    void loadRequested();
    void saveRequested();
    void printRequested();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class SequenceDelegate;
    // Applies the selection rules; false when the cell is refused.
    bool trySelect(const QModelIndex& index);
    QModelIndex heldCell() const;
    void placeOverlay();
    void hideOverlays();
    void closeCellEditor();
    void afterRowsChanged(int col, int row);
    QList<int> designWidths() const;
    const int* layoutWidths() const;
    void applyDesignWidths(const QList<int>& design);
    bool rowActionsAllowed() const;
    int rowAt(int y) const;
    void buildMenu();
    void sampleNamesLeft();

    SequenceContext& ctx_;
    std::unique_ptr<SequenceEditor> editor_;
    SequenceTableModel* model_ = nullptr;
    SequenceDelegate* delegate_ = nullptr;
    QComboBox* cbxSampleTypes_ = nullptr;
    QComboBox* cbxQCName_ = nullptr;
    QComboBox* cbxSampleNames_ = nullptr;
    QMenu* ppmEditor_ = nullptr;
    QAction* actPaste_ = nullptr;
    QAction* actRenumber_ = nullptr;
    QPointer<QLineEdit> cellEditor_;
    SeqSelect pending_;
    int pendingRow_ = -1, pendingCol_ = -1;
    int overlayRow_ = 0, overlayCol_ = 0;
    bool rowSelecting_ = false;
    bool clickSelecting_ = false; // the current cell moves under a mouse click
    int selTop_ = 0, selBottom_ = 0;
    bool myClipBoard_ = false;
    std::array<double, kSequenceCols> scale_; // shown width / layout width per column
};

} // namespace tav
