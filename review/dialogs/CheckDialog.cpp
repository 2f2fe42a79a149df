/*
 * Builds the check window over a CheckDefinition and moves values between its controls and logic_.
 * showFields copies logic_ into the controls and collect copies them back; Save and Add collect
 * first, because text, numbers and check boxes stay in the controls until then. The chosen file
 * and the action are passed on as soon as they change. Keys typed into the four line edits are put
 * to logic_ before the edit sees them. Leaving the dialog without a successful Add runs
 * logic_.Cancel once.
 */
#include "review/dialogs/CheckDialog.h"
#include "review/dialogs/TypedKey.h"

#include "platform/GuardedApplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tav {

namespace {

// setValue clamps to the range 1 to 200, so a count of 0 in logic_ is shown as 1, and the next
// collect hands 1 back.
QSpinBox* spin(QWidget* parent) {
    auto* s = new QSpinBox(parent);
    s->setRange(1, 200);
    s->setValue(1);
    // Values come from the arrows only.
    if (auto* e = s->findChild<QLineEdit*>())
        e->setReadOnly(true);
    return s;
}

} // namespace

// logic_ is built first because the labels, visibility and enabled states below are read from it.
// They are read here once; showFields does not refresh them when another file is chosen.
TfrmChecks::TfrmChecks(const QString& checkType, CheckDialogTarget target, QWidget* parent)
    : QDialog(parent), logic_(checkType, std::move(target)) {
    setObjectName(QStringLiteral("frmChecks"));
    setWindowTitle(QStringLiteral("Check Information"));

    ebxQcType = new QLineEdit(logic_.Type, this);
    ebxQcType->setReadOnly(true);
    ebxQcType->setEnabled(false);
    cbxQCFileName = new QComboBox(this);

    auto* group = new QGroupBox(this);
    ebxName = new QLineEdit(group);
    ebxName->setMaxLength(MaxCheckNameLength);
    ebxMin = new QLineEdit(group);
    ebxMax = new QLineEdit(group);
    ebxCheckPos = new QLineEdit(group);
    ebxCheckPos->setMaxLength(3);
    lblName = new QLabel(logic_.NameLabel, group);
    lblMin = new QLabel(logic_.MinLabel, group);
    lblMax = new QLabel(logic_.MaxLabel, group);
    lblCheckPos = new QLabel(logic_.PosLabel, group);
    lblPlusMinus = new QLabel(QStringLiteral("100 +/-"), group);
    lblPlusMinus->setVisible(logic_.PlusMinusShown);
    cbxAction = new QComboBox(group);
    cbxAction->addItems(CheckDefinition::Actions());
    speRepeats = spin(group);
    speFrom = spin(group);
    speNruns = spin(group);
    speNumofRetry = spin(group);
    lblRepeats = new QLabel(QStringLiteral("No. of Repeats:"), group);
    lblFrom = new QLabel(QStringLiteral("Repeat From Row:"), group);
    lblRuns = new QLabel(QStringLiteral("Runs"), group);
    lblRetries = new QLabel(QStringLiteral("No. of Retries:"), group);
    cbxBlankSub = new QCheckBox(QStringLiteral("Ignore Blank Subtraction"), group);
    cbxRetry = new QCheckBox(QStringLiteral("Retry Before Action"), group);

    auto* gl = new QGridLayout(group);
    gl->addWidget(lblName, 0, 0);
    gl->addWidget(ebxName, 0, 1, 1, 2);
    gl->addWidget(lblMin, 1, 0);
    gl->addWidget(ebxMin, 1, 1, 1, 2);
    gl->addWidget(lblMax, 2, 0);
    gl->addWidget(ebxMax, 2, 1, 1, 2);
    gl->addWidget(lblCheckPos, 3, 0);
    gl->addWidget(lblPlusMinus, 3, 1);
    gl->addWidget(ebxCheckPos, 3, 2);
    gl->addWidget(new QLabel(QStringLiteral("Action:"), group), 4, 0);
    gl->addWidget(cbxAction, 4, 1, 1, 2);
    gl->addWidget(lblRepeats, 5, 0);
    gl->addWidget(speRepeats, 5, 1, 1, 2);
    gl->addWidget(lblFrom, 6, 0);
    gl->addWidget(speFrom, 6, 1, 1, 2);
    gl->addWidget(lblRuns, 7, 0);
    gl->addWidget(speNruns, 7, 1, 1, 2);
    gl->addWidget(cbxBlankSub, 8, 0, 1, 3);
    gl->addWidget(cbxRetry, 9, 0, 1, 3);
    gl->addWidget(lblRetries, 10, 0);
    gl->addWidget(speNumofRetry, 10, 1, 1, 2);
    if (!logic_.PlusMinusShown) {
        // The position field takes the place of the hidden label.
        gl->removeWidget(ebxCheckPos);
        // removeWidget drops the layout entry but leaves the edit a child of the group, so it can
        // be added again, now across columns 1 and 2 instead of column 2 alone.
        gl->addWidget(ebxCheckPos, 3, 1, 1, 2);
    }

    auto* head = new QGridLayout;
    head->addWidget(new QLabel(QStringLiteral("Type:"), this), 0, 0);
    head->addWidget(ebxQcType, 0, 1);
    head->addWidget(new QLabel(QStringLiteral("File Name:"), this), 1, 0);
    head->addWidget(cbxQCFileName, 1, 1);

    btnSave = new QPushButton(QStringLiteral("&Save"), this);
    btnAdd = new QPushButton(QStringLiteral("&Add"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnAdd->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnCancel);

    auto* top = new QVBoxLayout(this);
    top->addLayout(head);
    top->addWidget(group);
    top->addLayout(buttons);

    cbxBlankSub->setEnabled(logic_.IgnoreBlankEnabled);
    cbxRetry->setEnabled(logic_.RetryEnabled);
    speNruns->setEnabled(logic_.RunsEnabled);
    lblRuns->setEnabled(logic_.RunsEnabled);

    // Filled before the signals are connected: adding entries to an empty combo box changes its
    // index, which would otherwise run ChooseFile during construction.
    cbxQCFileName->addItems(logic_.FileNames());
    cbxQCFileName->setCurrentIndex(0);
    showFields();

    connect(cbxQCFileName, &QComboBox::currentIndexChanged, this, [this] { cbxQCFileNameChange(); });
    // showRepeat asks logic_ and not the combo box, so the action has to be stored first. While
    // showFields runs, filling_ keeps the box from writing its entry back into logic_.
    connect(cbxAction, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) {
            logic_.Action = cbxAction->currentText();
            showRepeat();
        }
    });
    // Needs no filling_ guard: it touches enabled states only, and showFields sets the same ones
    // by the same condition afterwards.
    connect(cbxRetry, &QCheckBox::toggled, this, [this](bool on) {
        speNumofRetry->setEnabled(on && logic_.RetryEnabled);
        lblRetries->setEnabled(on && logic_.RetryEnabled);
    });
    connect(btnSave, &QPushButton::clicked, this, &TfrmChecks::btnSaveClick);
    connect(btnAdd, &QPushButton::clicked, this, &TfrmChecks::btnAddClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmChecks::btnCancelClick);
    // Only these four line edits get the filter, which is why eventFilter can use its cast to
    // QLineEdit without a null test.
    for (QLineEdit* e : {ebxName, ebxMin, ebxMax, ebxCheckPos})
        e->installEventFilter(this);
}

// Hiding leaves the spin values alone, so collect still returns Repeats and RepeatFrom when the
// action is not Repeat.
void TfrmChecks::showRepeat() {
    const bool repeat = logic_.RepeatShown();
    for (QWidget* w : {static_cast<QWidget*>(speRepeats), static_cast<QWidget*>(speFrom),
                       static_cast<QWidget*>(lblRepeats), static_cast<QWidget*>(lblFrom)})
        w->setVisible(repeat);
}

// Edits not yet collected are overwritten by what logic_ holds.
void TfrmChecks::showFields() {
    filling_ = true;
    const CheckDefinition& c = logic_;
    ebxName->setText(c.Name);
    ebxMin->setText(c.Min);
    ebxMax->setText(c.Max);
    ebxCheckPos->setText(c.SamplerPos);
    // An action that is not in the list gives index -1, which would empty the box; max turns it
    // into entry 0. logic_.Action keeps its own text until the next collect or action change.
    cbxAction->setCurrentIndex(std::max(0, static_cast<int>(CheckDefinition::Actions().indexOf(c.Action))));
    speRepeats->setValue(c.Repeats);
    speFrom->setValue(c.RepeatFrom);
    speNruns->setValue(c.Runs);
    cbxBlankSub->setChecked(c.IgnoreBlankSub);
    cbxRetry->setChecked(c.Retry);
    speNumofRetry->setValue(c.Retries);
    speNumofRetry->setEnabled(c.Retry && c.RetryEnabled);
    lblRetries->setEnabled(c.Retry && c.RetryEnabled);
    showRepeat();
    filling_ = false;
}

// Has to run before logic_.Save or logic_.Add, which would otherwise work on the values from the
// last showFields or collect.
void TfrmChecks::collect() {
    CheckDefinition& c = logic_;
    c.Name = ebxName->text();
    c.Min = ebxMin->text();
    c.Max = ebxMax->text();
    c.SamplerPos = ebxCheckPos->text();
    c.Action = cbxAction->currentText();
    c.Repeats = speRepeats->value();
    c.RepeatFrom = speFrom->value();
    c.Runs = speNruns->value();
    c.IgnoreBlankSub = cbxBlankSub->isChecked();
    c.Retry = cbxRetry->isChecked();
    c.Retries = speNumofRetry->value();
}

void TfrmChecks::cbxQCFileNameChange() {
    GuardedApplication::guarded([this] { logic_.ChooseFile(cbxQCFileName->currentText()); });
    showFields();
}

void TfrmChecks::btnSaveClick() {
    collect();
    GuardedApplication::guarded([this] { logic_.Save(); });
}

void TfrmChecks::btnAddClick() {
    collect();
    // Stays false unless Add returns true, and the dialog then remains open with the fields as
    // typed.
    bool added = false;
    GuardedApplication::guarded([&] { added = logic_.Add(); });
    if (added) {
        cancelled_ = true; // closing now is no cancel
        accept();
    }
}

void TfrmChecks::btnCancelClick() { reject(); }

// Reached from the Cancel button, Escape and the window's close button. The flag is set before
// logic_.Cancel so that a second call cannot run it again on the row that moved up.
void TfrmChecks::reject() {
    if (!cancelled_) {
        cancelled_ = true;
        logic_.Cancel();
    }
    QDialog::reject();
}

// logic_ judges the key by the text before it. A replacement text is set first, which puts the
// cursor at its end; an accepted key then goes on to the edit, which inserts it there. Returning
// true swallows a refused key.
bool TfrmChecks::eventFilter(QObject* object, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(object, event);
    auto* edit = qobject_cast<QLineEdit*>(object);
    const QChar key = TypedKey(*static_cast<QKeyEvent*>(event));
    if (key.isNull())
        return QDialog::eventFilter(object, event); // arrows, Tab, Enter
    const QString text = edit->text();
    CheckKey k;
    if (edit == ebxName)
        k = logic_.NameKey(key, text);
    else if (edit == ebxMin || edit == ebxMax)
        k = logic_.MinKey(key, text);
    else
        k = logic_.PosKey(key, text);
    if (k.setText)
        edit->setText(*k.setText);
    if (k.beep)
        QApplication::beep();
    return !k.accept;
}

// Blocks until the dialog closes and returns no result; the outcome is in the target row. The grid
// has to outlive the call, since the dialog holds only a pointer to it.
void ExecuteChecksDlg(const QString& checkType, CheckDialogTarget target, QWidget* parent) {
    TfrmChecks dlg(checkType, std::move(target), parent);
    dlg.exec();
}

} // namespace tav
