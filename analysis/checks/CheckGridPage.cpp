/*
 * Shows a TQualityCheckGrid in a table widget and turns keys, edits and list choices into calls on
 * it. The grid owns the data and the table holds a copy: a change goes to the grid first, then
 * refresh() copies the grid back, called by the grid's changed signal or at the end of guarded().
 * Grid row 0 holds the headings, so table row r stands for grid row r + 1 wherever the two meet.
 * While the copying runs, refreshing_ keeps the table's own signals from being taken for the
 * user's edits.
 */
#include "analysis/checks/CheckGridPage.h"

#include "analysis/ShowErrors.h"
#include "platform/Dialogs.h"
#include "records/RecordError.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>

namespace tav {

// Cell editors pass every key through the page's key filter first.
class CheckEditorDelegate : public QStyledItemDelegate {
public:
    CheckEditorDelegate(TQualityCheckPage* page) : QStyledItemDelegate(page), page_(page) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The event filter receives only the widget, so the editor carries its cell along. The row
        // is stored as a grid row: an editor in table row 0 gets checkRow 1.
        editor->setProperty("checkCol", index.column());
        editor->setProperty("checkRow", index.row() + 1);
        editor->installEventFilter(page_);
        return editor;
    }

protected:
    // The retries a check keeps (set in the check dialog) show after its action.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Only the painted text changes, for example to "R2 + Repeat"; the item keeps "Repeat",
        // which refresh() compares with the grid. An empty action cell stays empty even when the
        // row has retries.
        if (index.column() == chkcol::Action) {
            const QString retry = page_->grid().RetryText(index.row() + 1);
            if (!retry.isEmpty() && !option->text.isEmpty())
                option->text = retry + QStringLiteral(" + ") + option->text;
        }
    }

private:
    TQualityCheckPage* page_;
};

// The page keeps only a reference to the grid, so the grid must outlive it. The last call,
// refresh(), fills the table for the first time.
TQualityCheckPage::TQualityCheckPage(TQualityCheckGrid& grid, QWidget* parent) : QWidget(parent), grid_(grid) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    toolBar_ = new QToolBar(this);
    actLoad_ = toolBar_->addAction(QStringLiteral("Load"));
    actLoad_->setToolTip(QStringLiteral("Load QCs"));
    actSave_ = toolBar_->addAction(QStringLiteral("Save"));
    actSave_->setToolTip(QStringLiteral("Save QCs"));
    actPrint_ = toolBar_->addAction(QStringLiteral("Print"));
    actPrint_->setToolTip(QStringLiteral("Print QCs"));
    lay->addWidget(toolBar_);
    auto* caption = new QLabel(QStringLiteral("Quality Check and Reslope Definitions"), this);
    QFont f = caption->font();
    f.setBold(true);
    caption->setFont(f);
    lay->addWidget(caption);

    table_ = new QTableWidget(this);
    table_->setColumnCount(chkcol::Count);
    table_->verticalHeader()->setDefaultSectionSize(17);
    table_->verticalHeader()->hide();
    table_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    table_->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                            QAbstractItemView::EditKeyPressed);
    table_->setItemDelegate(new CheckEditorDelegate(this));
    // With the filter on the table too, the key that would open an editor is judged before that
    // editor exists.
    table_->installEventFilter(this);
    lay->addWidget(table_, 1);

    // Both lists are children of the viewport, so the cell rectangle from visualRect() can serve
    // as their geometry unchanged.
    cbxQcType_ = new QComboBox(table_->viewport());
    cbxQcType_->addItems(TQualityCheckGrid::TypeItems);
    cbxQcType_->hide();
    cbxQcAction_ = new QComboBox(table_->viewport());
    cbxQcAction_->addItems(TQualityCheckGrid::ActionItems);
    cbxQcAction_->hide();

    connect(actLoad_, &QAction::triggered, this, [this] { guarded([this] { grid_.LoadChecks(); }); });
    connect(actSave_, &QAction::triggered, this, [this] { guarded([this] { grid_.SaveChecks(); }); });
    connect(actPrint_, &QAction::triggered, this, &TQualityCheckPage::printRequested);
    // Row and column are -1 when no cell is current, and such a change is not passed on.
    connect(table_, &QTableWidget::currentCellChanged, this, [this](int row, int col) {
        if (!refreshing_ && row >= 0 && col >= 0)
            grid_.SelectCell(col, row + 1);
    });
    // itemChanged also fires when refresh() sets a text or a tool tip; without the test each
    // copied cell would come back as an edit.
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!refreshing_)
            guarded([&] { grid_.SetEditText(item->column(), item->row() + 1, item->text()); });
    });
    // textActivated comes only from a choice by the user, so setCurrentIndex() in placeList() does
    // not write to the grid.
    for (QComboBox* list : {cbxQcType_, cbxQcAction_}) {
        const int tag = list == cbxQcType_ ? chkcol::Type : chkcol::Action;
        connect(list, &QComboBox::textActivated, this, [this, tag](const QString& text) {
            guarded([&] { grid_.ListChanged(tag, grid_.sgrQualityCheck.Row(), text); });
        });
    }
    // The grid stores unscaled widths, so the measured text is divided by the factor that
    // refresh() multiplies by: 120 pixels at a factor of 1.5 are handed over as 80.
    connect(table_->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, [this](int col) {
        const QFontMetrics fm = table_->fontMetrics();
        grid_.AutoSizeGridColumn(col, [&](const QString& t) { return int(fm.horizontalAdvance(t) / widthScale_); });
    });
    // A dragged width goes back unscaled: 150 pixels at a factor of 1.5 are stored as 100. Widths
    // set by refresh() are left out, or their rounding would flow back into the grid.
    connect(table_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int col, int, int size) {
        if (!refreshing_ && col >= 0 && col < chkcol::Count)
            grid_.ColWidths[static_cast<size_t>(col)] = int(std::lround(size / widthScale_));
    });
    connect(&grid_, &TQualityCheckGrid::changed, this, &TQualityCheckPage::refresh);
    refresh();
}

TQualityCheckPage::~TQualityCheckPage() = default;

// Runs a grid action through ShowingErrors, then refreshes, so the table shows what the grid
// really holds even if it took the input differently or only in part.
template <class F>
void TQualityCheckPage::guarded(F&& f) {
    ShowingErrors(f);
    refresh();
}

void TQualityCheckPage::placeList() {
    const TStringTable& g = grid_.sgrQualityCheck;
    for (QComboBox* list : {cbxQcType_, cbxQcAction_}) {
        const int col = list == cbxQcType_ ? chkcol::Type : chkcol::Action;
        if (grid_.ListInFront != col || g.Row() < 1) {
            list->hide();
            continue;
        }
        const QRect cell = table_->visualRect(table_->model()->index(g.Row() - 1, col));
        // The list may be taller than its cell and then covers part of the rows below.
        list->setGeometry(cell.left(), cell.top(), cell.width(), std::max(cell.height(), list->sizeHint().height()));
        // findText() gives -1 for an empty or unlisted text, which leaves the list without a
        // chosen item.
        list->setCurrentIndex(list->findText(g.Cells(col, g.Row())));
        list->show();
        list->raise();
    }
}

// Copies the whole grid into the table. The headings must be set before the factor is worked out,
// since the size hints depend on them, and a nested call returns at once.
void TQualityCheckPage::refresh() {
    if (refreshing_)
        return;
    refreshing_ = true;
    const TStringTable& g = grid_.sgrQualityCheck;
    table_->setRowCount(g.RowCount() - 1);
    table_->setHorizontalHeaderLabels(g.Rows(0));
    // The grid's widths (defaults and the settings) are pixels of a small dialog
    // font; shown in ours they grow by one factor, enough for every heading to
    // fit in its default width.
    widthScale_ = 1.0;
    // Measured against the default widths, so dragging a column does not alter the factor. If the
    // heading of the 29 wide column needs 58 pixels, the factor is at least 2 and a width of 49 is
    // shown as 98 or more.
    for (int c = 0; c < chkcol::Count; ++c)
        widthScale_ = std::max(widthScale_, double(table_->horizontalHeader()->sectionSizeHint(c)) /
                                                TQualityCheckGrid::DefaultWidths[static_cast<size_t>(c)]);
    for (int c = 0; c < chkcol::Count; ++c)
        table_->setColumnWidth(c, int(std::lround(grid_.ColWidths[static_cast<size_t>(c)] * widthScale_)));
    for (int r = 1; r < g.RowCount(); ++r)
        for (int c = 0; c < chkcol::Count; ++c) {
            // Items are made once, when their row first appears, and reused by later refreshes.
            QTableWidgetItem* item = table_->item(r - 1, c);
            if (!item) {
                item = new QTableWidgetItem;
                // The lists edit the type and action cells.
                if (c == chkcol::Type || c == chkcol::Action)
                    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                table_->setItem(r - 1, c, item);
            }
            if (item->text() != g.Cells(c, r))
                item->setText(g.Cells(c, r));
            // The retries the check dialog set: not a column of their own, kept with the row.
            if (c == chkcol::Action) {
                const QString retry = grid_.RetryText(r);
                // The leading letter is dropped: "R2" gives "Retries: 2".
                const QString tip = retry.isEmpty() ? QString() : QStringLiteral("Retries: ") + retry.mid(1);
                if (item->toolTip() != tip)
                    item->setToolTip(tip);
            }
        }
    actSave_->setEnabled(grid_.SaveEnabled);
    // Comes last because the cell rectangle depends on the row count and column widths set above.
    placeList();
    refreshing_ = false;
}

// Lets the grid judge each printable key and Backspace before the table or an open editor acts on
// it. Returning true swallows the key; other keys, such as the arrows, pass unjudged.
bool TQualityCheckPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    QChar ch;
    // Backspace carries no printable text, so it has to be recognised by its key code.
    if (k->key() == Qt::Key_Backspace)
        ch = QChar(0x08);
    else if (!k->text().isEmpty() && k->text()[0].isPrint())
        ch = k->text()[0];
    if (ch.isNull())
        return QWidget::eventFilter(watched, event);
    int col = 0, row = 0;
    auto* editor = qobject_cast<QLineEdit*>(watched);
    if (editor) {
        col = watched->property("checkCol").toInt();
        row = watched->property("checkRow").toInt();
        // An open editor's text has not reached the grid yet; it is put there first so that
        // KeyPress judges the cell as the user sees it.
        grid_.sgrQualityCheck.setCells(col, row, editor->text());
    } else if (watched == table_) {
        col = table_->currentColumn();
        row = table_->currentRow() + 1;
        if (col < 0 || row < 1)
            return false;
    } else {
        return QWidget::eventFilter(watched, event);
    }
    const QString before = grid_.sgrQualityCheck.Cells(col, row);
    const KeyVerdict v = grid_.KeyPress(col, row, ch);
    // An accepted key is not inserted here: returning false lets the widget handle it as usual.
    if (v == KeyVerdict::Accept) {
        // The filter may have emptied the cell first ("M" then a digit).
        if (editor && grid_.sgrQualityCheck.Cells(col, row) != before)
            editor->setText(grid_.sgrQualityCheck.Cells(col, row));
        return false;
    }
    if (v == KeyVerdict::RefuseBeep || v == KeyVerdict::ReplacedBeep)
        QApplication::beep();
    // refresh() writes to the table's items only, so an open editor must be given the replaced
    // text directly.
    if (editor && (v == KeyVerdict::Replaced || v == KeyVerdict::ReplacedBeep))
        editor->setText(grid_.sgrQualityCheck.Cells(col, row));
    refresh();
    return true;
}

} // namespace tav
