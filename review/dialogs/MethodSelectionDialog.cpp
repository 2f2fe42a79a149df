#include "review/dialogs/MethodSelectionDialog.h"

#include "platform/GuardedApplication.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tav {

TfrmMethodSelection::TfrmMethodSelection(int inst, QWidget* parent) : QDialog(parent), logic_(inst) {
    setObjectName(QStringLiteral("frmMethodSelection"));
    setWindowTitle(QStringLiteral("Method Selection"));

    HeaderListbox1 = new QTreeWidget(this);
    HeaderListbox1->setRootIsDecorated(false);
    HeaderListbox1->setSelectionMode(QAbstractItemView::SingleSelection);
    HeaderListbox1->setHeaderLabels(
        {QStringLiteral("File Name"), QStringLiteral("Method Title"), QStringLiteral("Date/Time"), QStringLiteral("Full Path Name")});
    HeaderListbox1->setColumnWidth(0, 140);
    HeaderListbox1->setColumnWidth(1, 300);
    // Wide enough for "dd mmm yyyy hh:nn" in this font.
    HeaderListbox1->setColumnWidth(
        2, std::max(110, HeaderListbox1->fontMetrics().horizontalAdvance(QStringLiteral("30 Sep 2025 23:59")) + 12));
    HeaderListbox1->setColumnWidth(3, 50);
    HeaderListbox1->header()->setStretchLastSection(true);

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
    connect(HeaderListbox1, &QTreeWidget::itemDoubleClicked, this, [this] { btnOkClick(); });

    GuardedApplication::guarded([this] { logic_.FillMethodList(); });
    showList();
}

void TfrmMethodSelection::showList() {
    HeaderListbox1->clear();
    for (const MethodItem& i : logic_.Items)
    {
        auto* item = new QTreeWidgetItem({i.FileName, i.Title, i.DateTime, i.Path});
        item->setToolTip(3, i.Path);
        HeaderListbox1->addTopLevelItem(item);
    }
    if (logic_.ItemIndex >= 0)
        HeaderListbox1->setCurrentItem(HeaderListbox1->topLevelItem(logic_.ItemIndex));
}

void TfrmMethodSelection::takeSelection() {
    const QList<QTreeWidgetItem*> sel = HeaderListbox1->selectedItems();
    logic_.ItemIndex = sel.isEmpty() ? -1 : HeaderListbox1->indexOfTopLevelItem(sel.first());
}

void TfrmMethodSelection::btnOkClick() {
    takeSelection();
    if (logic_.Ok())
        accept();
}

void TfrmMethodSelection::btnAddClick() {
    takeSelection();
    GuardedApplication::guarded([this] { logic_.Add(); });
    showList();
}

void TfrmMethodSelection::btnDeleteClick() {
    takeSelection();
    GuardedApplication::guarded([this] { logic_.Delete(); });
    showList();
}

void TfrmMethodSelection::btnRefreshClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (QPushButton* b : {btnOk, btnDelete, btnAdd, btnRefresh})
        b->setEnabled(false);
    HeaderListbox1->clear();
    GuardedApplication::guarded([this] { logic_.Refresh(); });
    showList();
    for (QPushButton* b : {btnOk, btnDelete, btnAdd, btnRefresh})
        b->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

bool ExecuteMethodSelection(QString& fileName, int inst, QWidget* parent) {
    TfrmMethodSelection dlg(inst, parent);
    const bool ok = dlg.exec() == QDialog::Accepted || dlg.Logic().Execute;
    if (ok)
        fileName = dlg.Logic().FileName;
    return ok;
}

} // namespace tav
