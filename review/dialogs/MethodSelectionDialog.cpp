/*
 * Shows the list that logic_ keeps and runs the user's actions on it. The constructor builds the
 * window and fills the list; after that Add and Delete copy the box's selection into logic_, run
 * the matching method and rebuild the box with showList(). Tooltips, drawing and selection count
 * on row i standing for logic_.Items[i], so a change to Items must be followed by showList(). OK
 * closes the dialog once logic_ has a file name, which ExecuteMethodSelection() hands to its
 * caller.
 */
#include "review/dialogs/MethodSelectionDialog.h"

#include "platform/GuardedApplication.h"
#include "review/dialogs/HeadList.h"

#include <QApplication>
#include <algorithm>
#include <iterator>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tav {

namespace {
// Index of the last section, the full path; it must follow the order of the sections set in the
// constructor.
constexpr int kPathSection = 3;
}

TfrmMethodSelection::TfrmMethodSelection(int inst, QWidget* parent) : QDialog(parent), logic_(inst) {
    setObjectName(QStringLiteral("frmMethodSelection"));
    setWindowTitle(QStringLiteral("Method Selection"));

    HeaderListbox1 = new THeaderListbox(this);
    HeaderListbox1->setObjectName(QStringLiteral("HeaderListbox1"));
    HeaderListbox1->SetDelimChar(QLatin1Char(','));
    HeaderListbox1->SetMultiSelect(false);
    // Wide enough for "dd mmm yyyy hh:nn" in this font.
    const int dateWidth =
        std::max(110, HeaderListbox1->fontMetrics().horizontalAdvance(QStringLiteral("30 Sep 2025 23:59")) + 12);
    HeaderListbox1->SetSections({{QStringLiteral("File Name"), 140, Qt::AlignLeft, true},
                                 {QStringLiteral("Method Title"), 300, Qt::AlignLeft, true},
                                 {QStringLiteral("Date/Time"), dateWidth, Qt::AlignLeft, true},
                                 {QStringLiteral("Full Path Name"), 50, Qt::AlignLeft}});
    // A title (or a folder) may hold commas: each cell shows the item's own field,
    // not what a cut at the commas of its line would give.
    HeaderListbox1->SetLBStyle(THLBStyle::hlbOwnerDraw);
    HeaderListbox1->OnDrawCell = [this](THeaderListbox* box, QPainter& painter, int index, int col, const QRect& cell,
                                        QStyle::State state) {
        // The box can have more rows than Items for a while: Delete() removes the item before its
        // closing message, so of 5 rows the last, index 4, finds only 4 items and draws nothing.
        if (index < 0 || index >= logic_.Items.size())
            return;
        const MethodItem& item = logic_.Items[index];
        const QString fields[] = {item.FileName, item.Title, item.DateTime, item.Path};
        if (col < 0 || col >= int(std::size(fields)))
            return;
        const QPalette& pal = box->listBox()->palette();
        // Pen and clip are put back afterwards, so they do not carry over to the next cell; the
        // clip keeps a long title out of the neighbouring column.
        painter.save();
        painter.setPen(pal.color(state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
        painter.setClipRect(cell);
        painter.drawText(cell.adjusted(3, 0, -2, 0), int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                         fields[col]);
        painter.restore();
    };

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnAdd = new QPushButton(QStringLiteral("Add"), this);
    btnAdd->setToolTip(QStringLiteral("Add To Library"));
    btnDelete = new QPushButton(QStringLiteral("Delete"), this);
    btnDelete->setToolTip(QStringLiteral("Delete File"));
    btnRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    btnRefresh->setToolTip(QStringLiteral("Refresh File List"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnDelete);
    buttons->addWidget(btnRefresh);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(HeaderListbox1);
    top->addLayout(buttons);
    resize(900, 320);

    connect(btnOk, &QPushButton::clicked, this, &TfrmMethodSelection::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmMethodSelection::btnAddClick);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmMethodSelection::btnDeleteClick);
    connect(btnRefresh, &QPushButton::clicked, this, &TfrmMethodSelection::btnRefreshClick);
    connect(HeaderListbox1, &THeaderListbox::doubleClicked, this, &TfrmMethodSelection::btnOkClick);

    GuardedApplication::guarded([this] { logic_.FillMethodList(); });
    showList();
}

// Widens the path once, at the first show, when the layout has given the box its real width; a
// later show keeps the width the user dragged.
void TfrmMethodSelection::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (widened_)
        return;
    widened_ = true;
    // The path column takes what the box has left, so a path shows without a drag.
    QList<THeaderSection> sections = HeaderListbox1->Sections();
    int used = 0;
    for (int s = 0; s < kPathSection; ++s)
        used += sections[s].width;
    // With widths 140, 300 and 110, used is 550: a viewport of 870 gives the path 320, while one
    // of 580 leaves 30 and the path keeps its 50.
    const int rest = HeaderListbox1->listBox()->viewport()->width() - used;
    if (rest > sections[kPathSection].width) {
        sections[kPathSection].width = rest;
        HeaderListbox1->SetSections(sections);
    }
}

void TfrmMethodSelection::showList() {
    QStringList lines;
    for (const MethodItem& i : logic_.Items)
        lines << i.Text();
    HeaderListbox1->SetItems(lines);
    for (int i = 0; i < logic_.Items.size(); ++i)
        HeaderListbox1->listBox()->item(i)->setToolTip(logic_.Items[i].Path);
    HeaderListbox1->SetItemIndex(logic_.ItemIndex);
}

void TfrmMethodSelection::takeSelection() {
    const int index = HeaderListbox1->ItemIndex();
    // The current row may be unselected; it then counts as no choice, so OK shows its message and
    // Delete does nothing.
    logic_.ItemIndex = index >= 0 && HeaderListbox1->Selected(index) ? index : -1;
}

void TfrmMethodSelection::btnOkClick() {
    takeSelection();
    if (logic_.Ok())
        accept();
}

void TfrmMethodSelection::btnAddClick() {
    // Add needs no selection, but showList() sets the row from logic_.ItemIndex, so without this
    // the user's row would be lost.
    takeSelection();
    GuardedApplication::guarded([this] { logic_.Add(); });
    showList();
}

void TfrmMethodSelection::btnDeleteClick() {
    takeSelection();
    // Answering No leaves ItemIndex as it was, so showList() selects the same row again; after a
    // removal it is -1.
    GuardedApplication::guarded([this] { logic_.Delete(); });
    showList();
}

void TfrmMethodSelection::btnRefreshClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (QPushButton* b : {btnOk, btnDelete, btnAdd, btnRefresh})
        b->setEnabled(false);
    // The old rows go first, since Refresh() empties Items before the rebuild and ends with
    // nothing selected.
    HeaderListbox1->SetItems({});
    GuardedApplication::guarded([this] { logic_.Refresh(); });
    showList();
    for (QPushButton* b : {btnOk, btnDelete, btnAdd, btnRefresh})
        b->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

bool ExecuteMethodSelection(QString& fileName, int inst, QWidget* parent) {
    TfrmMethodSelection dlg(inst, parent);
    const bool ok = dlg.exec() == QDialog::Accepted || dlg.Logic().Execute;
    // After Cancel the caller's fileName keeps its value.
    if (ok)
        fileName = dlg.Logic().FileName;
    return ok;
}

} // namespace tav
