/*
 * Collects the options of a multi-add block and hands them to MultiAddRows when OK is pressed. The
 * constructor builds the widgets, fills them from the slot's check library, name list and default
 * mass and volume, and only then hooks up the event filter. The filter screens keys one at a time
 * and repairs fields as the focus leaves them. Options() turns the widgets into plain values, and
 * the dialog stays open with its input kept as long as MultiAddRows answers false.
 */
#include "frame/sequence/MultiAddDialog.h"

#include "analysis/sequence/SequenceFiles.h"
#include "frame/Settings.h"
#include "frame/sequence/SequenceChecks.h"
#include "frame/sequence/SequenceEditor.h"
#include "platform/NumText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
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

// The range goes in before the value: setValue clips to the range in force, and a new spin box
// ends at 99.
QSpinBox* spin(QWidget* parent, int min, int max, int value) {
    auto* s = new QSpinBox(parent);
    s->setRange(min, max);
    s->setValue(value);
    return s;
}

} // namespace

// The editor is kept by reference in ed_, so it must outlive the dialog. Its context must have a
// Sequence, which is read here for the default mass and volume.
TfrmMultiAdd::TfrmMultiAdd(SequenceEditor& editor, QWidget* parent) : QDialog(parent), ed_(editor) {
    setObjectName(QStringLiteral("frmMultiAdd"));
    // The editor has one analyser: its caption names no slot.
    setWindowTitle(editor.Context().EditorForm
                       ? QStringLiteral("Add multiple samples to Sequence")
                       : QStringLiteral("Add multiple samples to Sequence %1").arg(editor.Context().Number));

    spTotalSamp = spin(this, 1, 1000, 10);
    speStartPos = spin(this, 1, 1000, 5);
    speRuns = spin(this, 1, 100, 1);
    cbxName = new QComboBox(this);
    cbxName->setEditable(true);
    // Qt must not add typed names by itself: cbxNameExit adds them to the shared name list and to
    // the box together.
    cbxName->setInsertPolicy(QComboBox::NoInsert);
    ebxID = new QLineEdit(QStringLiteral("123"), this);
    ebxMass = new QLineEdit(this);
    ebxVolume = new QLineEdit(this);
    ckbAutoCal = new QCheckBox(QStringLiteral("Automatically add Calibration Points"), this);
    ckbAutoCheckCal = new QCheckBox(QStringLiteral("Automatically add Check after Calibration Points"), this);
    cbxAddCheck = new QCheckBox(QStringLiteral("Add Check"), this);
    speEverySample = spin(this, 1, 1000, 10);
    ckbAutoCheckLSamp = new QCheckBox(QStringLiteral("Automatically add Check after Last Sample"), this);
    cbxCheck = new QComboBox(this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Number of Samples to add"), spTotalSamp);
    form->addRow(QStringLiteral("Start Position"), speStartPos);
    form->addRow(QStringLiteral("Runs"), speRuns);
    form->addRow(QStringLiteral("Name"), cbxName);
    form->addRow(QStringLiteral("ID"), ebxID);
    form->addRow(QStringLiteral("Mass"), ebxMass);
    form->addRow(QStringLiteral("Volume"), ebxVolume);

    auto* checks = new QGroupBox(this);
    auto* cl = new QGridLayout(checks);
    cl->addWidget(ckbAutoCal, 0, 0, 1, 4);
    cl->addWidget(ckbAutoCheckCal, 1, 0, 1, 4);
    cl->addWidget(cbxAddCheck, 2, 0);
    cl->addWidget(new QLabel(QStringLiteral("Every"), checks), 2, 1);
    cl->addWidget(speEverySample, 2, 2);
    cl->addWidget(new QLabel(QStringLiteral("Sample(s)"), checks), 2, 3);
    cl->addWidget(ckbAutoCheckLSamp, 3, 0, 1, 4);
    cl->addWidget(cbxCheck, 4, 0, 1, 4);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmMultiAdd::btnOkClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(checks);
    top->addWidget(buttons);

    // The library's entries of every type; the second is the usual check, a
    // single one is taken as it is.
    cbxCheck->addItems(CheckLibraryNames());
    // With two or more entries this picks index 1, with one entry index 0, and with an empty
    // library -1, which leaves nothing selected and Options().Check empty.
    cbxCheck->setCurrentIndex(cbxCheck->count() >= 2 ? 1 : cbxCheck->count() - 1);
    if (SampleNamesList* names = editor.Context().SampleNames) {
        cbxName->addItems(names->Items());
        cbxName->setCurrentIndex(names->IsEmpty() ? -1 : 0);
    }
    ebxMass->setText(editor.Context().Sequence->defaultMass);
    ebxVolume->setText(editor.Context().Sequence->defaultVol);
    // A slot without defaults starts with 1, the same value the focus-out handling and Options()
    // put in for an empty field.
    if (ebxMass->text().isEmpty())
        ebxMass->setText(QStringLiteral("1"));
    if (ebxVolume->text().isEmpty())
        ebxVolume->setText(QStringLiteral("1"));
    // Called once by hand because no toggle has happened yet: the box starts unchecked, so the
    // "Every" number starts disabled.
    cbxAddCheckClick();
    connect(cbxAddCheck, &QCheckBox::toggled, this, &TfrmMultiAdd::cbxAddCheckClick);
    // The filter goes on last, when all the member pointers it compares with have been set. The
    // start position and runs are left to the spin boxes' own checks.
    for (QObject* o : {static_cast<QObject*>(ebxMass), static_cast<QObject*>(ebxVolume), static_cast<QObject*>(ebxID),
                       static_cast<QObject*>(spTotalSamp), static_cast<QObject*>(speEverySample),
                       static_cast<QObject*>(cbxName)})
        o->installEventFilter(this);
}

void TfrmMultiAdd::cbxAddCheckClick() {
    // The check list also serves the checks after the standards and after the last sample.
    speEverySample->setEnabled(cbxAddCheck->isChecked());
}

// A check cannot come less often than once per block: with 20 samples the interval ends at 20, and
// a larger one already entered is clipped by setMaximum.
void TfrmMultiAdd::spTotalSampExit() {
    speEverySample->setMaximum(spTotalSamp->value());
}

// Adds a new name to the window-wide list and then to the box, at the index the list gave it, so
// that both keep the same order. Empty and known names change nothing.
void TfrmMultiAdd::cbxNameExit() {
    const QString name = cbxName->currentText();
    if (SampleNamesList* names = ed_.Context().SampleNames; names && !name.isEmpty() && names->IndexOf(name) < 0) {
        names->Add(name);
        cbxName->insertItem(names->IndexOf(name), name);
    }
}

// Returning true swallows the event, so the widget never sees the key. Only printable characters
// are judged; Backspace, Enter and the arrow keys pass through to the widget.
bool TfrmMultiAdd::eventFilter(QObject* object, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        const QString t = ke->text();
        if (!t.isEmpty() && t[0].isPrint()) {
            const QChar c = t[0];
            bool ok = true;
            if (object == ebxMass || object == ebxVolume) {
                auto* e = static_cast<QLineEdit*>(object);
                const DecimalKey d =
                    DecimalRule(e->text(), c, {e->cursorPosition(), e->selectionStart(), int(e->selectedText().size())});
                // The rule can answer with a whole new text instead of accepting the key. The
                // field then gets that text and the key is swallowed, or the character would be
                // added a second time.
                if (d.setText) {
                    e->setText(*d.setText);
                    return true;
                }
                ok = d.accept;
            } else if (object == ebxID) {
                // Only letters and digits get in by typing. Pasted text does not come through here
                // as characters, which is why Options() turns the ID to upper case once more.
                ok = c.isLetterOrNumber();
                if (ok && c.isLower()) {
                    // Letters become upper case as they are typed.
                    static_cast<QLineEdit*>(object)->insert(c.toUpper());
                    return true;
                }
            } else if (object == spTotalSamp || object == speEverySample) {
                ok = c.isDigit();
            }
            if (!ok) {
                QApplication::beep();
                return true;
            }
        }
    } else if (event->type() == QEvent::FocusOut) {
        // These repairs run on leaving the field, not on each change, so that a mass can be
        // emptied and retyped without a 1 springing up in between.
        if ((object == ebxMass || object == ebxVolume) && static_cast<QLineEdit*>(object)->text().isEmpty())
            static_cast<QLineEdit*>(object)->setText(QStringLiteral("1"));
        else if (object == spTotalSamp)
            spTotalSampExit();
        else if (object == cbxName)
            cbxNameExit();
    }
    // Focus events are passed on after the repairs; swallowing them would keep the widget from
    // noticing that it lost the focus.
    return QDialog::eventFilter(object, event);
}

MultiAddOptions TfrmMultiAdd::Options() const {
    MultiAddOptions o;
    o.Samples = spTotalSamp->value();
    o.StartPos = speStartPos->value();
    o.Runs = speRuns->value();
    o.Name = cbxName->currentText();
    o.ID = ebxID->text().toUpper();
    // Enter can press OK while the focus is still in an emptied field, so the 1 is put in here as
    // well.
    o.Mass = ebxMass->text().isEmpty() ? QStringLiteral("1") : ebxMass->text();
    o.Volume = ebxVolume->text().isEmpty() ? QStringLiteral("1") : ebxVolume->text();
    o.AutoCal = ckbAutoCal->isChecked();
    o.CheckAfterCal = ckbAutoCheckCal->isChecked();
    o.AddCheck = cbxAddCheck->isChecked();
    o.Every = speEverySample->value();
    o.CheckAfterLast = ckbAutoCheckLSamp->isChecked();
    o.Check = cbxCheck->currentText();
    return o;
}

void TfrmMultiAdd::btnOkClick() {
    // For the same reason the name is stored by hand here: with the focus still in the name box no
    // focus-out has come.
    cbxNameExit();
    if (MultiAddRows(ed_, Options()))
        accept();
}

// exec() blocks until the dialog closes, so its references to the editor hold throughout. Accepted
// comes only from btnOkClick after the rows were written.
bool ShowMultiAddDlg(SequenceEditor& editor, QWidget* parent) {
    TfrmMultiAdd dlg(editor, parent);
    return dlg.exec() == QDialog::Accepted;
}

} // namespace tav
