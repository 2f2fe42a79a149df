/*
 * Lays out a check list of columns with a scheme box and buttons, and connects them to a
 * TColumnChooser that holds the real state. A user action goes to the chooser first, and after a
 * button or scheme showChecks copies its states back into the list. The flag filling_ keeps that
 * copy from being taken for user input. Changes reach the grid while the dialog is open, so OK
 * only closes it, while reject first restores the opening state.
 */
#include "review/columns/ColumnChooserDialog.h"

#include "platform/GuardedApplication.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tav {

TSelectClosFrm::TSelectClosFrm(QList<TGridStatus>& status, std::function<void()> applyToGrid, const QString& appDir,
                               QWidget* parent)
    : QDialog(parent), logic_(status, std::move(applyToGrid), appDir) {
    setWindowTitle(QStringLiteral("View Columns"));
    // The widgets are created without a parent; the layout set on this dialog makes them its
    // children, and Qt deletes them with it.
    Label1 = new QLabel(
        QStringLiteral("Check the colomns that you would like visible in this view or select a saved scheme"));
    Label1->setWordWrap(true);
    Label2 = new QLabel(QStringLiteral("Select a Scheme"));
    cbxScheme = new QComboBox;
    clbVisibleCols = new QListWidget;
    clbVisibleCols->setMinimumHeight(220);
    btnSaveAs = new QPushButton(QStringLiteral("Save &As"));
    btnShow = new QPushButton(QStringLiteral("&Show"));
    btnHide = new QPushButton(QStringLiteral("&Hide"));
    btnReset = new QPushButton(QStringLiteral("&Reset"));
    BitBtn1 = new QPushButton(QStringLiteral("OK"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"));

    auto* side = new QVBoxLayout;
    for (QPushButton* b : {btnSaveAs, btnShow, btnHide, btnReset})
        side->addWidget(b);
    side->addStretch();
    side->addWidget(BitBtn1);
    side->addWidget(BitBtn2);
    auto* g = new QGridLayout(this);
    g->addWidget(Label1, 0, 0, 1, 2);
    g->addWidget(Label2, 1, 0);
    g->addWidget(cbxScheme, 2, 0);
    g->addWidget(clbVisibleCols, 3, 0);
    g->addLayout(side, 2, 1, 2, 1);
    setMinimumWidth(300);

    // Captions and Checked are empty until this call, so it has to precede the filling of the
    // list.
    logic_.ConfigureResGrid();
    cbxScheme->addItems(logic_.Schemes);
    for (int i = 0; i < logic_.Captions.size(); ++i) {
        auto* it = new QListWidgetItem(logic_.Captions[i], clbVisibleCols);
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        QFont f = it->font();
        f.setBold(TColumnChooser::BoldItem(i));
        it->setFont(f);
    }
    // Filled and positioned before the signals are connected, so none of this reaches the chooser.
    // Row 0 agrees with the initial value of Selected.
    showChecks();
    clbVisibleCols->setCurrentRow(0);
    updateButtons();

    connect(clbVisibleCols, &QListWidget::currentRowChanged, this, [this](int row) {
        logic_.Selected = row;
        updateButtons();
    });
    connect(clbVisibleCols, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) {
        if (filling_)
            return;
        const int row = clbVisibleCols->row(it);
        // Show and Hide then refer to the item just ticked.
        logic_.Selected = row;
        logic_.SetChecked(row, it->checkState() == Qt::Checked);
        updateButtons();
    });
    connect(btnShow, &QPushButton::clicked, this, [this] {
        logic_.Show();
        showChecks();
    });
    connect(btnHide, &QPushButton::clicked, this, [this] {
        logic_.Hide();
        showChecks();
    });
    connect(btnReset, &QPushButton::clicked, this, [this] {
        logic_.Reset();
        showChecks();
    });
    // textActivated comes only from a choice by the user, so refilling the box after Save As loads
    // no scheme.
    connect(cbxScheme, &QComboBox::textActivated, this, [this](const QString& name) {
        // SchemeChosen throws for a missing file, and an exception must not travel through Qt's
        // signal delivery. The checks are then shown from whatever state the chooser holds.
        GuardedApplication::guarded([&] { logic_.SchemeChosen(name); });
        showChecks();
    });
    connect(btnSaveAs, &QPushButton::clicked, this, [this] {
        GuardedApplication::guarded([&] {
            if (logic_.SaveAs()) {
                cbxScheme->clear();
                cbxScheme->addItems(logic_.Schemes);
            }
        });
    });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &TSelectClosFrm::reject);
}

// Escape and the window's close button also arrive here through QDialog, so they restore the
// columns just as Cancel does.
void TSelectClosFrm::reject() {
    logic_.Reset();
    QDialog::reject();
}

void TSelectClosFrm::showChecks() {
    // setCheckState emits itemChanged; without the flag each changed item would be written back,
    // move Selected and run the grid callback.
    filling_ = true;
    for (int i = 0; i < clbVisibleCols->count() && i < logic_.Checked.size(); ++i)
        clbVisibleCols->item(i)->setCheckState(logic_.Checked[i] ? Qt::Checked : Qt::Unchecked);
    filling_ = false;
    updateButtons();
}

// For a valid row exactly one of the two is enabled; with no current row both are off.
void TSelectClosFrm::updateButtons() {
    btnShow->setEnabled(logic_.ShowEnabled());
    btnHide->setEnabled(logic_.HideEnabled());
}

} // namespace tav
