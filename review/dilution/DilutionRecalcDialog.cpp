/*
 * Shows a stored sample's current dilution values beside editable new ones and leaves the walking,
 * calculating and applying to logic_. Typed text is copied into the logic by the textChanged
 * handler, and showState writes the logic's fields back into the widgets after each action. The
 * showing_ flag keeps those writes from being taken for typing. Until DisplayRecord has been
 * called there is no tree to walk, so Previous and Next do nothing and Apply stays disabled.
 */
#include "review/dilution/DilutionRecalcDialog.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tav {

namespace {
// Made without a parent; the field gets one when the layout holding it is installed on a widget,
// which then owns it.
QLineEdit* field(bool readOnly) {
    auto* e = new QLineEdit;
    e->setReadOnly(readOnly);
    e->setMinimumWidth(110);
    if (readOnly) {
        QPalette p = e->palette();
        p.setColor(QPalette::Base, QColor(240, 240, 240));
        e->setPalette(p);
    }
    return e;
}
} // namespace

TfrmDilutionRecalc::TfrmDilutionRecalc(TDilutionHost& host, QWidget* parent) : QDialog(parent), logic_(host) {
    setWindowTitle(QStringLiteral("Dilution Recalculation"));
    ebxName = field(true);
    ebxID = field(true);
    ebxCMass = field(true);
    ebxCVolume = field(true);
    ebxCMass2 = field(true);
    ebxCVolume2 = field(true);
    ebxCDilution = field(true);
    ebxNMass = field(false);
    ebxNVolume = field(false);
    ebxNMass2 = field(false);
    ebxNVolume2 = field(false);
    ebxNDilution = field(true);

    auto* top = new QFormLayout;
    top->addRow(QStringLiteral("Sample Name:"), ebxName);
    top->addRow(QStringLiteral("Sample ID:"), ebxID);
    // The current and the new values side by side, under the same captions.
    auto valuesGroup = [](const QString& title, std::initializer_list<QLineEdit*> edits) {
        // Captions and edits are paired by position, so a list must keep this order and hold no
        // more than five fields.
        static const char* const captions[] = {"Mass (g):", "Volume (ml):", "Mass 2 (g):", "Volume 2 (ml):",
                                               "Dilution Factor:"};
        auto* box = new QGroupBox(title);
        auto* form = new QFormLayout(box);
        const char* const* caption = captions;
        for (QLineEdit* e : edits)
            form->addRow(QString::fromLatin1(*caption++), e);
        return box;
    };
    auto* cur = valuesGroup(QStringLiteral("Current Values"),
                            {ebxCMass, ebxCVolume, ebxCMass2, ebxCVolume2, ebxCDilution});
    auto* nw = valuesGroup(QStringLiteral("New Values"), {ebxNMass, ebxNVolume, ebxNMass2, ebxNVolume2, ebxNDilution});
    auto* groups = new QHBoxLayout;
    groups->addWidget(cur);
    groups->addWidget(nw);

    btnPrevious = new QPushButton(QStringLiteral("Previous"));
    btnPrevious->setToolTip(QStringLiteral("Previous Sample"));
    btnNext = new QPushButton(QStringLiteral("Next"));
    btnNext->setToolTip(QStringLiteral("Next Sample"));
    btnApply = new QPushButton(QStringLiteral("Apply"));
    btnApply->setToolTip(QStringLiteral("Apply Changes"));
    btnApply->setEnabled(false);
    btnCancel = new QPushButton(QStringLiteral("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnPrevious);
    buttons->addWidget(btnNext);
    buttons->addStretch();
    buttons->addWidget(btnApply);
    buttons->addWidget(btnCancel);

    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addLayout(groups);
    v->addLayout(buttons);

    for (QLineEdit* e : {ebxNMass, ebxNVolume, ebxNMass2, ebxNVolume2}) {
        e->installEventFilter(this);
        // textChanged also fires for setText, hence the test of showing_. All four texts are
        // copied whichever field changed, as the factor is made from them together.
        connect(e, &QLineEdit::textChanged, this, [this] {
            if (showing_)
                return;
            logic_.NMass = ebxNMass->text();
            logic_.NVolume = ebxNVolume->text();
            logic_.NMass2 = ebxNMass2->text();
            logic_.NVolume2 = ebxNVolume2->text();
            logic_.NewValuesChanged();
            showState();
        });
    }
    // Only the masses are treated, because the factor divides by them. Leaving a field that reads
    // 0 makes it 1.00 in the locale's form, and a volume of 50 then gives 50 / 1 = 50. The setText
    // runs the handler above, so the logic and the factor follow.
    for (QLineEdit* e : {ebxNMass, ebxNMass2})
        connect(e, &QLineEdit::editingFinished, this, [e] {
            const QString t = TDilutionRecalc::MassFieldLeft(e->text());
            if (t != e->text())
                e->setText(t);
        });
    connect(btnPrevious, &QPushButton::clicked, this, [this] {
        // Past the first or last sample the logic reports it and keeps its state, so showState
        // redraws the same sample with the typed values. A successful move empties them.
        logic_.Previous();
        showState();
    });
    connect(btnNext, &QPushButton::clicked, this, [this] {
        logic_.Next();
        showState();
    });
    connect(btnApply, &QPushButton::clicked, this, [this] {
        // The logic disables Apply whether or not it could write, so the button goes grey until a
        // new value changes again. The typed values stay in their fields.
        logic_.Apply();
        showState();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The logic keeps a pointer to the tree for later moves and for Apply, so the tree must outlive
// its use here.
bool TfrmDilutionRecalc::DisplayRecord(const QString& fileName, const TZQRTree& tree, int row) {
    const bool ok = logic_.DisplayRecord(fileName, tree, row);
    showState();
    return ok;
}

// Installed on the four new-value fields, so it sees their keys before they do. With a point as
// separator, a second point typed into 1.5 is refused with a beep, as are a minus sign and
// letters.
bool TfrmDilutionRecalc::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const QString text = k->text();
        // Editing keys pass; typed characters must make a number.
        if (!text.isEmpty() && text[0].isPrint() && k->key() != Qt::Key_Backspace) {
            auto* e = qobject_cast<QLineEdit*>(watched);
            if (e && !TDilutionRecalc::AcceptKey(e->text(), text[0])) {
                QApplication::beep();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// showing_ must cover all the writes: setting the first new value would otherwise run the handler,
// which would copy the old texts of the fields not yet written back into the logic.
void TfrmDilutionRecalc::showState() {
    showing_ = true;
    const TDilutionRecalc& l = logic_;
    ebxName->setText(l.Name);
    ebxID->setText(l.ID);
    ebxCMass->setText(l.CMass);
    ebxCVolume->setText(l.CVolume);
    ebxCMass2->setText(l.CMass2);
    ebxCVolume2->setText(l.CVolume2);
    ebxCDilution->setText(l.CDilution);
    ebxNMass->setText(l.NMass);
    ebxNVolume->setText(l.NVolume);
    ebxNMass2->setText(l.NMass2);
    ebxNVolume2->setText(l.NVolume2);
    ebxNDilution->setText(l.NDilution);
    // Without a second step the logic uses -1 / -1 = 1 for it, so 50 ml and 0.5 g give a factor of
    // 100, and these two fields stay empty and disabled.
    for (QLineEdit* e : {ebxNMass2, ebxNVolume2}) {
        e->setEnabled(l.SecondStepEnabled);
        if (!l.SecondStepEnabled)
            e->clear();
    }
    btnApply->setEnabled(l.ApplyEnabled);
    showing_ = false;
}

} // namespace tav
