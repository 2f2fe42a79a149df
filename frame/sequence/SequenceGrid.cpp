/*
 * Shows one slot's sequence table as a Qt table view and passes the user's actions to the editor,
 * which holds the rules. Table row 0 holds the headings, so view row r is table row r + 1
 * throughout. Typed text goes from the delegate through the model into the string table and then
 * to the editor's row check, which may change further cells; sync() then brings the view up to
 * date. Keyboard and mouse moves first ask the editor through trySelect(), whose answer waits in
 * pending_ until currentChanged() lays the matching list over the cell.
 */
#include "frame/sequence/SequenceGrid.h"

#include "analysis/sequence/SequenceFiles.h"
#include "frame/AhTool.h"
#include "frame/Settings.h"
#include "frame/sequence/MultiAddDialog.h"
#include "platform/StringTable.h"
#include "platform/TextTable.h"
#include "platform/Win1252.h"
#include "records/CheckActionField.h"
#include "records/Setup.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionViewItem>
#include <cmath>

namespace tav {

namespace {

// The layout's widths; on screen each column is widened as far as its heading
// (and the action column as far as the longest action) needs in the grid's font.
// Stored layouts keep these units.
const int kColWidths[kSequenceCols] = {40, 63, 75, 98, 98, 84, 93, 90, 102, 36, 36};
// The constructor adds 1 to this height, giving rows of 18 pixels, while the editor form's 22 is
// used as it stands.
constexpr int kRowHeight = 17;
// The editor program's grid: its own widths and 22-pixel rows.
const int kEditorColWidths[kSequenceCols] = {40, 63, 75, 98, 98, 84, 93, 90, 112, 36, 36};
constexpr int kEditorRowHeight = 22;

// The three run markers, drawn in place of the window's image list.
void drawDone(QPainter& p, const QRect& r) {
    // The painter is shared with the cells drawn afterwards, so save and restore keep the pen and
    // the antialiasing from leaking into them.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 128, 0), 2.2));
    p.drawPolyline(QPolygonF{QPointF(r.left() + 1, r.center().y()), QPointF(r.left() + 4, r.bottom() - 1),
                             QPointF(r.right(), r.top() + 1)});
    p.restore();
}

void drawRunning(QPainter& p, const QRect& r) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 220));
    // QRect::right() and bottom() name the last pixel inside, hence the + 1. For a square of 9 at
    // 0,0 the centre is 4 in whole pixels; 4 + 0.5 puts the tip midway between the edges 0 and 9.
    p.drawPolygon(QPolygonF{QPointF(r.left(), r.top()), QPointF(r.right() + 1, r.center().y() + 0.5),
                            QPointF(r.left(), r.bottom() + 1)});
    p.restore();
}

void drawSelected(QPainter& p, const QRect& r) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 0, 0));
    p.drawEllipse(QRectF(r).adjusted(1, 1, -1, -1));
    p.restore();
}

} // namespace

// ------------------------------------------------------------------ model

SequenceTableModel::SequenceTableModel(SequenceEditor& editor, QObject* parent)
    : QAbstractTableModel(parent), ed_(editor), rows_(std::max(editor.Grid().RowCount() - 1, 0)) {}

// The count comes from rows_, not from the table itself: the editor may grow the table at any
// moment, but Qt must see the count change only between the begin and end calls in sync(). A valid
// parent gives 0 because table cells have no children.
int SequenceTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int SequenceTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kSequenceCols; }

QVariant SequenceTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int row = index.row() + 1;
    if (index.column() == 0)
        return QString::number(row); // the line number, whatever moved
    const QString text = ed_.Grid().Cells(index.column(), row);
    // A check action typed in the stored short form shows as it reads back from
    // a saved file: in full. The cell (and its editor) keep what was typed.
    if (index.column() == 5 && role == Qt::DisplayRole)
        return ShownIdOrAction(ed_.Grid().Cells(3, row), text);
    return text;
}

QVariant SequenceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
        return ed_.Grid().Cells(section, 0); // the tip shows a heading wider than its column
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return section + 1;
    return {};
}

Qt::ItemFlags SequenceTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() == 0)
        return Qt::ItemIsEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Types come from the list, dilution factors are computed.
    if (index.column() != 3 && index.column() != 8)
        f |= Qt::ItemIsEditable;
    return f;
}

// The cell is written before the editor is told, because the row check reads the table. The check
// may correct this text, fill other cells or add rows, so sync() has to follow. Equal text returns
// early, so a second commit of the same text does not run the check again.
bool SequenceTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || index.column() == 0)
        return false;
    const int row = index.row() + 1;
    const QString text = value.toString();
    if (ed_.Grid().Cells(index.column(), row) == text)
        return false;
    ed_.Grid().setCells(index.column(), row, text);
    ed_.SetEditText(index.column(), row, text);
    sync();
    emit dataChanged(index, index); // refreshes the open cell editor (a corrected position)
    return true;
}

// Must run after anything that may have changed the string table. Growth and shrinkage are
// reported at the end of the view, wherever the row was really inserted or cut; the dataChanged
// over all cells then makes the contents right. With rows_ at 50 and a table now of 61 rows
// including the headings, view rows 50 to 59 are announced as new.
void SequenceTableModel::sync() {
    const int rows = std::max(ed_.Grid().RowCount() - 1, 0);
    if (rows > rows_) {
        beginInsertRows({}, rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    } else if (rows < rows_) {
        beginRemoveRows({}, rows, rows_ - 1);
        // rows_ changes between the begin and end calls, as Qt requires; changed earlier or later,
        // the view would hold a row count that disagrees with the model.
        rows_ = rows;
        endRemoveRows();
    }
    if (rows_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, kSequenceCols - 1));
    emit headerDataChanged(Qt::Horizontal, 0, kSequenceCols - 1);
}

// ------------------------------------------------------------------ delegate

SequenceDelegate::SequenceDelegate(SequenceGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

// The table row and column are stored on the widget because eventFilter() later receives just the
// widget and must tell the editor which cell is being typed in.
QWidget* SequenceDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setProperty("seqRow", index.row() + 1);
    edit->setProperty("seqCol", index.column());
    edit->installEventFilter(const_cast<SequenceDelegate*>(this));
    // Each keystroke is committed at once, so the row check follows the typing. textEdited fires
    // for the user's edits and not for setText(), so text written back by setEditorData() does not
    // start another commit.
    connect(edit, &QLineEdit::textEdited, this, [this, edit] { emit const_cast<SequenceDelegate*>(this)->commitData(edit); });
    grid_.cellEditor_ = edit;
    return edit;
}

// Every commit comes back here through dataChanged. Setting equal text again would throw the
// cursor to the end while the user types in the middle, so the line edit is touched only when the
// text was corrected.
void SequenceDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* edit = qobject_cast<QLineEdit*>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    if (edit && edit->text() != text)
        edit->setText(text);
}

// Decides on each key before the line edit sees it: returning false lets the key through,
// returning true swallows it. Backspace is passed to the rules as '\b'. Keys without printable
// text, such as arrows, and combinations with Ctrl leave key null and go to the base class without
// asking KeyPress().
bool SequenceDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(object);
    if (edit && event->type() == QEvent::KeyPress && grid_.ctx_.EditorForm) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            // The editor's Enter takes the text and goes on to the next cell.
            emit commitData(edit);
            grid_.closeCellEditor();
            grid_.MoveToNextCell();
            return true;
        }
    }
    if (edit && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        QChar key;
        if (ke->key() == Qt::Key_Backspace)
            key = u'\b';
        else if (!ke->text().isEmpty() && ke->text()[0].isPrint() && !(ke->modifiers() & Qt::ControlModifier))
            key = ke->text()[0];
        if (!key.isNull()) {
            const int row = edit->property("seqRow").toInt();
            const int col = edit->property("seqCol").toInt();
            // A key typed over a selected part replaces it: the rules see where it lands.
            const KeySpot at{edit->cursorPosition(), edit->selectionStart(), int(edit->selectedText().size())};
            const SeqKey k = grid_.Editor().KeyPress(col, row, key, edit->text(), at);
            // The replacement text goes in before the key is let through, so an accepted key lands
            // in the new text. setText() sends no textEdited, which is why the commit is made by
            // hand here; the accepted key then causes a second commit of its own.
            if (k.setText) {
                edit->setText(*k.setText);
                emit commitData(edit);
            }
            if (k.accept)
                return false;
            if (k.beep)
                QApplication::beep();
            if (k.closeEditor)
                grid_.closeCellEditor();
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void SequenceDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.column() != 0) {
        if (grid_.ctx_.EditorForm && index == grid_.currentIndex()) {
            // The editor's grid shows its current cell in bold.
            QStyleOptionViewItem bold(option);
            bold.font.setBold(true);
            QStyledItemDelegate::paint(p, bold, index);
            return;
        }
        QStyledItemDelegate::paint(p, option, index);
        return;
    }
    // The line-number column looks fixed and carries the run markers.
    const QRect r = option.rect;
    p->fillRect(r, option.palette.button());
    p->setPen(option.palette.color(QPalette::ButtonText));
    p->drawText(r.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
    const int row = index.row() + 1;
    const SeqMarkers m = grid_.Editor().Markers(row);
    // Markers are at most 9 pixels and keep 3 pixels free above and below. A cell 17 high gives
    // min(11, 9) = 9 and a top offset of (17 - 9) / 2 = 4. Done and running share the place from
    // 15 to 23, so the selected marker at 25 or 26 stands beside them without overlap.
    const int side = std::min(r.height() - 6, 9);
    const int top = r.top() + (r.height() - side) / 2;
    if (m.done)
        drawDone(*p, QRect(r.left() + 15, top, side, side));
    if (m.running)
        drawRunning(*p, QRect(r.left() + 15, top, side, side));
    if (m.selected)
        drawSelected(*p, QRect(r.left() + (grid_.Editor().Context().Number == 2 ? 26 : 25), top, side, side));
}

// ------------------------------------------------------------------ grid

SequenceGrid::SequenceGrid(SequenceContext& context, QWidget* parent)
    : QTableView(parent), ctx_(context), editor_(std::make_unique<SequenceEditor>(context)) {
    scale_.fill(1.0);
    setObjectName(QStringLiteral("sgrEditor%1").arg(context.Number));
    setToolTip(QStringLiteral("Instrument %1 Editor").arg(context.Number));
    model_ = new SequenceTableModel(*editor_, this);
    setModel(model_);
    delegate_ = new SequenceDelegate(*this);
    setItemDelegate(delegate_);
    // The headings must be in row 0, and both fonts set, before applyDesignWidths() below, which
    // measures the heading texts to find how wide each column has to be.
    editor_->WriteHeadings();

    const bool editorForm = context.EditorForm;
    QFont f(editorForm ? QStringLiteral("Arial") : QStringLiteral("Segoe UI"));
    f.setPixelSize(editorForm ? 11 : 12);
    setFont(f);
    // The headings in the grid's own font, wherever the grid is placed (a header
    // may otherwise take the platform's header font); the widths are measured in it.
    horizontalHeader()->setFont(f);
    QPalette pal = palette();
    if (editorForm) {
        // The editor's grid: window-coloured cells, the selection in the
        // information background.
        pal.setColor(QPalette::Base, QColor(255, 255, 255));
        pal.setColor(QPalette::Highlight, QColor(255, 255, 225));
        pal.setColor(QPalette::HighlightedText, QColor(0, 0, 0));
    } else {
        pal.setColor(QPalette::Base, QColor(0, 255, 255)); // aqua
        pal.setColor(QPalette::Highlight, QColor(0, 0, 128));
    }
    setPalette(pal);
    verticalHeader()->hide();
    const int rowHeight = editorForm ? kEditorRowHeight : kRowHeight + 1;
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalHeader()->setMinimumSectionSize(rowHeight - 1);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setTextElideMode(Qt::ElideRight);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setMinimumSectionSize(20);
    const int* widths = layoutWidths();
    applyDesignWidths(QList<int>(widths, widths + kSequenceCols));
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked);
    setTabKeyNavigation(true);
    setMouseTracking(true);
    setWordWrap(false);

    // The lists are children of the viewport, so a cell's visualRect() can be used directly as
    // their geometry. The event filter is what notices Enter and the loss of focus in them.
    auto list = [this](bool editable) {
        auto* c = new QComboBox(viewport());
        c->setEditable(editable);
        c->setFont(font());
        c->hide();
        c->installEventFilter(this);
        return c;
    };
    cbxSampleTypes_ = list(false);
    cbxSampleTypes_->setObjectName(QStringLiteral("cbxSampleTypes"));
    if (context.EmptyTypeItem)
        cbxSampleTypes_->addItem(QString());
    cbxSampleTypes_->addItems(SequenceEditor::SampleTypes());
    cbxQCName_ = list(false);
    cbxQCName_->setObjectName(QStringLiteral("cbxQCName"));
    cbxSampleNames_ = list(true);
    cbxSampleNames_->setObjectName(QStringLiteral("cbxSampleNames"));
    cbxSampleNames_->setInsertPolicy(QComboBox::NoInsert);

    // activated is sent for a choice made by the user and not for setCurrentIndex(), so showing
    // the cell's present type in placeOverlay() does not count as choosing it. The editor fills
    // cells of the row in reply, hence the sync().
    connect(cbxSampleTypes_, &QComboBox::activated, this, [this](int i) {
        const int row = overlayRow_;
        hideOverlays();
        editor_->ChooseType(row, cbxSampleTypes_->itemText(i));
        model_->sync();
        setFocus();
    });
    connect(cbxQCName_, &QComboBox::activated, this, [this](int i) {
        const int row = overlayRow_;
        hideOverlays();
        editor_->ChooseCheckName(row, cbxQCName_->itemText(i));
        model_->sync();
        setFocus();
    });
    // Unlike activated, this signal also comes when code changes the text. The visibility test
    // keeps clearing and refilling the hidden list, as MultiAdd() does, from writing a name into
    // the row it last lay over.
    connect(cbxSampleNames_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (cbxSampleNames_->isVisible()) {
            editor_->SampleNameChanged(overlayRow_, text);
            model_->sync();
        }
    });
    buildMenu();
    connect(&TextTable::instance(), &TextTable::languageChanged, this, &SequenceGrid::WriteHeadings);
    setCurrentIndex(model_->index(0, 1));
}

SequenceGrid::~SequenceGrid() = default;

QLineEdit* SequenceGrid::CellEditor() const { return cellEditor_; }

// The widths are taken back to layout units first, while scale_ still belongs to the old headings.
// Read after the new factors were set, they would be divided by the wrong number and the user's
// widths would drift with each change of language.
void SequenceGrid::WriteHeadings() {
    const QList<int> design = designWidths();
    editor_->WriteHeadings();
    model_->sync();
    applyDesignWidths(design); // another language's headings may need more room
}

int SequenceGrid::HeadingWidth(int col) const {
    // The header's own measure: its margins around the text in the header's font.
    return horizontalHeader()->sectionSizeHint(col);
}

int SequenceGrid::CellTextWidth(const QString& text) const {
    QStyleOptionViewItem o;
    o.initFrom(this);
    o.font = font();
    // In the editor form the current cell is painted bold, so the text is measured bold there;
    // otherwise the longest action would be cut off when its cell becomes current.
    o.font.setBold(ctx_.EditorForm);
    o.fontMetrics = QFontMetrics(o.font);
    o.features = QStyleOptionViewItem::HasDisplay;
    o.text = text;
    // The style's text margins, and the grid line.
    return style()->sizeFromContents(QStyle::CT_ItemViewItem, &o, QSize(), this).width() + 1;
}

int SequenceGrid::NeededWidth(int col) const {
    int need = HeadingWidth(col);
    if (col == 5)
        need = std::max(need, CellTextWidth(LongestCheckAction()));
    return need;
}

const int* SequenceGrid::layoutWidths() const { return ctx_.EditorForm ? kEditorColWidths : kColWidths; }

// Divides the shown widths by the factors set in applyDesignWidths(), giving the units in which
// layouts are stored. With a factor of 1.5, a stored 99 is shown as 149 (148.5 rounded), and 149 /
// 1.5 = 99.33 rounds back to 99.
QList<int> SequenceGrid::designWidths() const {
    QList<int> w;
    for (int c = 0; c < kSequenceCols; ++c)
        w << int(std::lround(columnWidth(c) / scale_[size_t(c)]));
    return w;
}

void SequenceGrid::applyDesignWidths(const QList<int>& design) {
    for (int c = 0; c < kSequenceCols; ++c) {
        // Never narrower than the layout meant: a factor of at least 1 also makes
        // stored -> shown -> stored give the stored number back.
        const int* widths = layoutWidths();
        // A column meant to be 98 wide whose contents need 147 gets the factor 1.5; one that needs
        // just 80 keeps 1.0. The factor also applies to widths the user has set, so a column made
        // narrower by the user can still be too small for its heading.
        scale_[size_t(c)] = std::max(1.0, double(NeededWidth(c)) / widths[c]);
        setColumnWidth(c, int(std::lround(design.value(c, widths[c]) * scale_[size_t(c)])));
    }
}

void SequenceGrid::SetStoredColumnWidths(const QString& list) {
    QList<int> w = designWidths();
    SetGridColWidths(w, list);
    applyDesignWidths(w);
}

QString SequenceGrid::StoredColumnWidths() const { return GetGridColWidths(designWidths()); }

// To be called after the string table was changed from outside the grid; the model keeps its own
// row count and would not notice added or removed rows.
void SequenceGrid::Refresh() {
    model_->sync();
    viewport()->update();
}

// Ends a hold at a missing value and forgets the selected rows. With selTop_ at 0, copy, cut and
// paste do nothing until rows are marked again in the line-number column.
void SequenceGrid::ResetView() {
    editor_->Editing = false;
    editor_->SelectedRow = 1;
    selTop_ = selBottom_ = 0;
    scrollToTop();
    SelectEditorCell(1, 1);
}

void SequenceGrid::buildMenu() {
    ppmEditor_ = new QMenu(this);
    ppmEditor_->setObjectName(QStringLiteral("ppmEditor"));
    ppmEditor_->addAction(QStringLiteral("Insert Row"), this, &SequenceGrid::InsertRow);
    ppmEditor_->addAction(QStringLiteral("Cut Row"), this, &SequenceGrid::CutRow);
    ppmEditor_->addAction(QStringLiteral("Copy Row"), this, &SequenceGrid::CopyRow);
    actPaste_ = ppmEditor_->addAction(QStringLiteral("Paste Row"), this, &SequenceGrid::PasteRow);
    actRenumber_ = ppmEditor_->addAction(QStringLiteral("Renumber Positions"), this, &SequenceGrid::RenumberPositions);
    ppmEditor_->addSeparator();
    ppmEditor_->addAction(QStringLiteral("New"), this, &SequenceGrid::newRequested)->setObjectName("ppmItemNew");
    ppmEditor_->addAction(QStringLiteral("Load"), this, &SequenceGrid::loadRequested)->setObjectName("ppmItemLoad");
    ppmEditor_->addAction(QStringLiteral("Save"), this, &SequenceGrid::saveRequested)->setObjectName("ppmItemSave");
    ppmEditor_->addAction(QStringLiteral("Print"), this, &SequenceGrid::printRequested)->setObjectName("ppmItemPrint");
    // The two changing entries are judged anew at each opening. Renumbering needs a position in
    // column 1 to start from, a sampler (or the mode without an instrument) and a row that has not
    // run and is not running. Paste follows myClipBoard_, set by CopyRow() and
    // ClipboardHasEditorRows().
    connect(ppmEditor_, &QMenu::aboutToShow, this, [this] {
        actPaste_->setEnabled(myClipBoard_);
        const int row = editor_->CurrentRow;
        actRenumber_->setEnabled(!editor_->Grid().Cells(1, row).isEmpty() &&
                                 (editor_->Setup().SampType != 0 || editor_->Context().NoInstrument) &&
                                 !editor_->RowProtected(row));
    });
}

void SequenceGrid::contextMenuEvent(QContextMenuEvent* event) {
    if (cellEditor_ && cellEditor_->isVisible())
        return; // no menu while a cell is edited
    ppmEditor_->popup(event->globalPos());
}

// ---- selection rules

QModelIndex SequenceGrid::heldCell() const {
    return model_->index(editor_->EditedRow - 1, editor_->EditedCol);
}

// Asks the editor whether the cell may be selected but does not move there: after true, the caller
// must make the cell current itself, and currentChanged() then uses the pending answer. The model
// is synced even on refusal, since SelectCell() may have added rows. A refusal takes away any list
// and, when the editor says so, the open cell editor.
bool SequenceGrid::trySelect(const QModelIndex& index) {
    const int row = index.row() + 1, col = index.column();
    pending_ = editor_->SelectCell(col, row);
    model_->sync();
    if (!pending_.allowed) {
        if (pending_.closeEditor)
            closeCellEditor();
        hideOverlays();
        viewport()->update();
        return false;
    }
    pendingRow_ = row;
    pendingCol_ = col;
    return true;
}

// Qt calls this for keyboard moves and goes to whatever index is returned, so returning
// currentIndex() means staying put. Column 0 is enabled and Qt would stop on it, so Left from
// column 1 is turned down here before the editor is asked.
QModelIndex SequenceGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex next = QTableView::moveCursor(action, modifiers);
    if (!next.isValid() || next == currentIndex())
        return next;
    if (next.column() == 0)
        return currentIndex();
    if (trySelect(next))
        return next;
    // Held at a missing value: go there.
    if (editor_->Editing && heldCell() != currentIndex() && trySelect(heldCell()))
        return heldCell();
    return currentIndex();
}

void SequenceGrid::keyPressEvent(QKeyEvent* event) {
    // Enter pressed inside an open cell editor is handled by the delegate's event filter; this
    // branch serves the grid when no cell is being edited.
    if (ctx_.EditorForm && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        state() != EditingState) {
        MoveToNextCell();
        return;
    }
    QTableView::keyPressEvent(event);
}

// Moves right and, from the last column, on to column 1 of the next row, passing over the line
// numbers: after column 10 of table row 5 comes column 1 of row 6. setCurrentIndex() does not pass
// through moveCursor(), so the editor has to be asked here.
void SequenceGrid::MoveToNextCell() {
    const QModelIndex cur = currentIndex();
    if (!cur.isValid())
        return;
    QModelIndex next = cur.column() + 1 < kSequenceCols ? model_->index(cur.row(), cur.column() + 1)
                                                        : model_->index(cur.row() + 1, 1);
    if (!next.isValid())
        return;
    if (!trySelect(next)) {
        // Held at a missing value: go there.
        if (!(editor_->Editing && heldCell() != cur && trySelect(heldCell())))
            return;
        next = heldCell();
    }
    setCurrentIndex(next);
    scrollTo(next);
}

// A list opens only when the new cell is the one trySelect() has just approved; any other change
// of the current cell merely hides the lists. The pending cell is cleared afterwards so that an
// old answer cannot open a list on a later visit.
void SequenceGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    hideOverlays();
    if (current.isValid() && current.row() + 1 == pendingRow_ && current.column() == pendingCol_)
        placeOverlay();
    pendingRow_ = pendingCol_ = -1;
    viewport()->update();
}

void SequenceGrid::placeOverlay() {
    QComboBox* list = nullptr;
    switch (pending_.overlay) {
    case SeqOverlay::SampleTypes: list = cbxSampleTypes_; break;
    case SeqOverlay::QCName: list = cbxQCName_; break;
    case SeqOverlay::SampleNames: list = cbxSampleNames_; break;
    case SeqOverlay::None: return;
    }
    overlayRow_ = pendingRow_;
    overlayCol_ = pendingCol_;
    // Blocked to the end of the method, so filling the list and presetting its text are not taken
    // for typing. For the same reason a proposed name does not reach the cell by signal, and the
    // last step writes it explicitly.
    const QSignalBlocker block(list);
    // The type list has fixed items from the constructor; the other two lists depend on the row
    // and are refilled from the editor's answer each time.
    if (list != cbxSampleTypes_) {
        list->clear();
        list->addItems(pending_.items);
    }
    if (list->isEditable())
        list->setEditText(pending_.current);
    else
        list->setCurrentIndex(list->findText(pending_.current));
    // The list is slightly larger than its cell so that it covers the grid lines: a cell of 98 by
    // 17 gets a list of 99 by 20.
    list->setGeometry(visualRect(model_->index(overlayRow_ - 1, overlayCol_)).adjusted(0, -1, 1, 2));
    list->show();
    list->raise();
    list->setFocus();
    // The editor's lists drop down on the click that selects their cell.
    if (ctx_.EditorForm && clickSelecting_)
        list->showPopup();
    // A proposed name (the row above's) goes into the cell at once.
    if (list == cbxSampleNames_ && pending_.current != editor_->Grid().Cells(4, overlayRow_)) {
        editor_->SampleNameChanged(overlayRow_, pending_.current);
        model_->sync();
    }
}

// Taking the focus from a visible list sends it a FocusOut, which eventFilter() treats as leaving
// the list. For the sample names this stores the name through sampleNamesLeft() and enters this
// method a second time, with the focus already gone, so it ends there.
void SequenceGrid::hideOverlays() {
    for (QComboBox* c : {cbxSampleTypes_, cbxQCName_, cbxSampleNames_})
        if (c && c->isVisible()) {
            // Hiding the focused list would pass the focus on to the next cell.
            if (c->hasFocus() || c->isAncestorOf(QApplication::focusWidget()))
                setFocus(Qt::OtherFocusReason);
            c->hide();
        }
}

// The pointer is cleared before closing so that a call arriving meanwhile finds no editor. Nothing
// is committed here, and typed text is not lost, because each keystroke has already been
// committed.
void SequenceGrid::closeCellEditor() {
    if (cellEditor_) {
        QWidget* w = cellEditor_;
        cellEditor_ = nullptr;
        closeEditor(w, QAbstractItemDelegate::NoHint);
    }
}

// Hands the finished name to the editor and adds it to the list if it is not there yet. findText()
// compares the whole text including case, so "Blank" and "blank" become two entries; an empty name
// is not added.
void SequenceGrid::sampleNamesLeft() {
    const QString name = cbxSampleNames_->currentText();
    editor_->SampleNameDone(name);
    if (!name.isEmpty() && cbxSampleNames_->findText(name) < 0)
        cbxSampleNames_->addItem(name);
    hideOverlays();
    emit sampleNamesChanged(ctx_.SampleNames && !ctx_.SampleNames->IsEmpty());
}

bool SequenceGrid::eventFilter(QObject* object, QEvent* event) {
    auto* list = qobject_cast<QComboBox*>(object);
    if (list && list->isVisible()) {
        const bool enter = event->type() == QEvent::KeyPress &&
                           (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
        // Opening the drop-down also takes the focus from the box. Without the two popup tests
        // that would count as leaving, and the list would vanish as soon as it was opened.
        const bool left = event->type() == QEvent::FocusOut && !list->view()->isVisible() &&
                          static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason;
        if (enter || left) {
            if (list == cbxSampleNames_)
                sampleNamesLeft();
            else
                hideOverlays();
            if (enter)
                setFocus();
            // Enter is swallowed so that it does not act on the grid as well, while a FocusOut
            // goes on to the list, which needs it for its own state.
            return enter;
        }
    }
    return QTableView::eventFilter(object, event);
}

void SequenceGrid::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    // A list stays over its cell.
    for (QComboBox* c : {cbxSampleTypes_, cbxQCName_, cbxSampleNames_})
        if (c && c->isVisible())
            c->setGeometry(visualRect(model_->index(overlayRow_ - 1, overlayCol_)).adjusted(0, -1, 1, 2));
}

// ---- whole rows with the mouse

int SequenceGrid::rowAt(int y) const {
    // Gives table rows counted from 1, where the base class counts from 0, and -1 when there is no
    // row at y. Callers therefore test for row > 0.
    const int r = QTableView::rowAt(y);
    return r < 0 ? -1 : r + 1;
}

// Marks whole rows for copy, cut and paste, which work on selTop_ and selBottom_ and not on Qt's
// selection. The ends may come in either order: dragging from row 7 up to row 4 gives 4 to 7. The
// current cell stays where it was.
void SequenceGrid::SelectRows(int top, int bottom) {
    selTop_ = std::min(top, bottom);
    selBottom_ = std::max(top, bottom);
    const QItemSelection sel(model_->index(selTop_ - 1, 1), model_->index(selBottom_ - 1, kSequenceCols - 1));
    selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
    setFocus(); // as a click in the line-number column does
    viewport()->update();
}

void SequenceGrid::mousePressEvent(QMouseEvent* event) {
    editor_->KeyPressed = SeqInput::MouseDown;
    const QModelIndex idx = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && idx.isValid() && idx.column() == 0) {
        closeCellEditor();
        hideOverlays();
        rowSelecting_ = true;
        editor_->SelectedRow = idx.row() + 1;
        SelectRows(idx.row() + 1, idx.row() + 1);
        return;
    }
    if (idx.isValid() && idx != currentIndex()) {
        // Clicking another cell ends the marking of whole rows. The editor must approve before the
        // base class runs, because the base class makes the cell current and thereby triggers
        // currentChanged().
        selTop_ = selBottom_ = 0;
        if (!trySelect(idx)) {
            if (editor_->Editing && heldCell() != currentIndex() && trySelect(heldCell()))
                setCurrentIndex(heldCell());
            return;
        }
    } else if (ctx_.EditorForm && idx.isValid() && idx == currentIndex() && event->button() == Qt::LeftButton) {
        // A click on the current cell whose list was closed (Enter, Escape) opens it again.
        const QComboBox* shown = nullptr;
        for (QComboBox* c : {cbxSampleTypes_, cbxQCName_, cbxSampleNames_})
            if (c->isVisible())
                shown = c;
        if (!shown && !(cellEditor_ && cellEditor_->isVisible()) && trySelect(idx)) {
            clickSelecting_ = true;
            placeOverlay();
            clickSelecting_ = false;
            // The cell was already current, so no currentChanged() follows to clear the pending
            // cell; it is done here by hand.
            pendingRow_ = pendingCol_ = -1;
            if (pending_.overlay != SeqOverlay::None)
                return;
        }
    }
    // The base class calls currentChanged() within this press, and placeOverlay() reads the flag
    // there to decide on dropping the list down. It holds for this one call so that later keyboard
    // moves do not drop lists down.
    clickSelecting_ = event->button() == Qt::LeftButton;
    QTableView::mousePressEvent(event);
    clickSelecting_ = false;
}

void SequenceGrid::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex idx = indexAt(event->position().toPoint());
    viewport()->setCursor(idx.isValid() && idx.column() == 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (rowSelecting_ && (event->buttons() & Qt::LeftButton)) {
        const int row = rowAt(event->position().toPoint().y());
        if (row > 0) {
            // SelectedRow stays at the row where the button went down and serves as the fixed end
            // of the drag, so the marking can shrink and change direction.
            SelectRows(editor_->SelectedRow, row);
            scrollTo(model_->index(row - 1, 0));
        }
        return;
    }
    if (rowSelecting_)
        return;
    QTableView::mouseMoveEvent(event);
}

void SequenceGrid::mouseReleaseEvent(QMouseEvent* event) {
    editor_->KeyPressed = SeqInput::MouseUp;
    if (rowSelecting_) {
        rowSelecting_ = false;
        const int row = rowAt(event->position().toPoint().y());
        if (row > 0) {
            // The rows are marked first, from the starting row to this one; only then does
            // SelectedRow, and with it the marker, move to the row where the button was released.
            SelectRows(editor_->SelectedRow, row);
            editor_->SelectedRow = row;
        }
        viewport()->update();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

// ---- row operations

void SequenceGrid::SelectEditorCell(int col, int row) {
    // Goes to a cell without asking SelectCell(), so CurrentRow and CurrentCol are set here. The
    // selection model's signals are blocked, which keeps currentChanged() from running and a list
    // from opening; the view does not hear of the change either, hence the explicit repaint. The
    // sync() comes before the index is built because the row may be newly added. Note the order of
    // the arguments: column first.
    hideOverlays();
    closeCellEditor();
    editor_->CurrentRow = row;
    editor_->CurrentCol = col;
    model_->sync();
    const QSignalBlocker block(selectionModel());
    setCurrentIndex(model_->index(row - 1, col));
    selectionModel()->select(model_->index(row - 1, col), QItemSelectionModel::ClearAndSelect);
    setFocus();
    viewport()->update();
}

void SequenceGrid::afterRowsChanged(int col, int row) {
    model_->sync();
    // A hold that moved with its row keeps the user there.
    if (editor_->Editing)
        SelectEditorCell(editor_->EditedCol, editor_->EditedRow);
    else
        SelectEditorCell(col, std::max(row, 1));
}

// The second half covers a window that is not active: QApplication::focusWidget() is then null,
// but the window still remembers the grid as its focused child.
bool SequenceGrid::rowActionsAllowed() const {
    // Row actions need the grid itself focused: not another control, not a list
    // over a cell, not the cell editor.
    return hasFocus() || (window() && window()->focusWidget() == this && !QApplication::focusWidget());
}

void SequenceGrid::InsertRow() {
    if (!rowActionsAllowed())
        return;
    // Works on the current cell's row, not on the marked rows, so it needs no marking in the
    // line-number column.
    const int row = currentIndex().isValid() ? currentIndex().row() + 1 : editor_->CurrentRow;
    if (editor_->InsertRow(row))
        afterRowsChanged(1, row);
}

void SequenceGrid::CopyRow() {
    if (selTop_ < 1 || !rowActionsAllowed())
        return;
    TextToClipboard(editor_->CopyRows(selTop_, selBottom_));
    myClipBoard_ = true;
    emit pasteAvailableChanged(true);
}

void SequenceGrid::CutRow() {
    if (selTop_ < 1 || !rowActionsAllowed())
        return;
    // The rows are copied before CutRows() is asked. When it refuses, as for rows at or above the
    // running one, the table stays unchanged but the clipboard already holds the rows.
    CopyRow();
    const int top = selTop_;
    if (editor_->CutRows(selTop_, selBottom_)) {
        selTop_ = selBottom_ = 0;
        afterRowsChanged(1, top);
    }
}

void SequenceGrid::PasteRow() {
    if (selTop_ < 1 || !rowActionsAllowed())
        return;
    const int top = selTop_;
    // Both a refusal (-1) and a text without rows (0) leave the marking as it was. After a
    // successful paste it is cleared, since the marked numbers now belong to other rows.
    if (editor_->PasteRows(ClipboardText(), top) > 0) {
        selTop_ = selBottom_ = 0;
        afterRowsChanged(1, top);
    }
}

bool SequenceGrid::ClipboardHasEditorRows() {
    const QString text = ClipboardText();
    const bool rows = SequenceEditor::ClipboardHasEditorRows(text);
    // An empty text says nothing about rows: the result is then true, but the earlier state of the
    // paste action is kept, so the returned and the emitted value can differ.
    if (!text.isEmpty())
        myClipBoard_ = rows;
    emit pasteAvailableChanged(myClipBoard_);
    return rows;
}

void SequenceGrid::RenumberPositions() {
    const int row = currentIndex().isValid() ? currentIndex().row() + 1 : editor_->CurrentRow;
    // The callback is set for this one call and removed after it, since it captures this. It moves
    // the marker and scrolls along while the editor works through the rows.
    editor_->onRowVisited = [this](int r) {
        editor_->SelectedRow = r;
        scrollTo(model_->index(r - 1, 0));
        viewport()->update();
    };
    if (editor_->RenumberPositions(row))
        model_->sync();
    editor_->onRowVisited = nullptr;
    viewport()->update();
}

void SequenceGrid::DeleteSampleNamesList() {
    if (editor_->DeleteSampleNamesList()) {
        cbxSampleNames_->clear();
        emit sampleNamesChanged(false);
    }
}

bool SequenceGrid::MultiAdd() {
    // Closes any cell editor and list and gives the editor a definite current cell before the
    // dialog opens. Without a current index, column -1 and row -1 + 1 = 0 both become 1; from the
    // line-number column, column 1 is taken.
    SelectEditorCell(std::max(currentIndex().column(), 1), std::max(currentIndex().row() + 1, 1));
    const bool ok = ShowMultiAddDlg(*editor_, window());
    model_->sync();
    // The editor's name list takes its items each time it opens.
    if (ctx_.SampleNames && !ctx_.EditorForm) {
        cbxSampleNames_->clear();
        cbxSampleNames_->addItems(ctx_.SampleNames->Items());
    }
    viewport()->update();
    return ok;
}

} // namespace tav
