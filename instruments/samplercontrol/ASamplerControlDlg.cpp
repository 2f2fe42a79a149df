/*
 * Builds the autosampler's control window at fixed pixel positions and ties it to a
 * TASamplerControl that has already been opened. A click sends the button's Tag and a fresh
 * reading of the edits to the logic's press; the window sends nothing to the sampler itself. The
 * logic answers through runningChanged, which locks and unlocks the controls, and closeRequested,
 * which ends the dialog. Closing and switching are put to the logic first and take effect only
 * when it agrees. ShowSamplerControl holds the order of calls together: pots, open, window, close.
 */
#include "instruments/samplercontrol/ASamplerControlDlg.h"

#include "instruments/sampler/ASampler.h"
#include "instruments/widgets/FloatSpinEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <QAbstractButton>
#include <algorithm>

namespace tav {

namespace {

QSpinBox* spin(QWidget* parent, int x, int y, int w, int min, int max, int value) {
    auto* s = new QSpinBox(parent);
    s->setGeometry(x, y, w, 20);
    // The range goes in before the value, so a value outside it is pulled to the nearest limit;
    // build relies on this for values that come from the driver.
    s->setRange(min, max);
    s->setValue(value);
    return s;
}

QLabel* label(const QString& text, QWidget* parent, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    return l;
}

// The form was laid out for a narrow face: a text wider than its room in ours
// takes a smaller size (down to 7 pixels) rather than run into the box beside
// it or lose its ends.
void fitText(QWidget* w, int room) {
    QFont f = w->font();
    // Read as a property so that labels and buttons, which share no text method, can use the same
    // function.
    QString text = w->property("text").toString();
    if (qobject_cast<QAbstractButton*>(w))
        text.remove(QLatin1Char('&')); // the mnemonic's mark is not drawn
    // A font set in points reports a pixel size of -1, and the count then starts from 11. At px 8
    // a text that is still too wide gets size 7 and the loop ends, whether or not it fits by then.
    for (int px = f.pixelSize() > 0 ? f.pixelSize() : 11; px > 7 && QFontMetrics(f).horizontalAdvance(text) > room; --px)
        f.setPixelSize(px - 1);
    w->setFont(f);
}

// A label of a parameter row, ending short of its box at boxLeft.
QLabel* rowLabel(const QString& text, QWidget* parent, int x, int y, int boxLeft) {
    QLabel* l = label(text, parent, x, y);
    // Five pixels stay free before the box: a row at x 4 with its box at 102 has room for 93
    // pixels of text.
    fitText(l, boxLeft - x - 5);
    // label() sized the widget for the font before fitText, so it is measured again.
    l->adjustSize();
    return l;
}

} // namespace

TASamplerControlDlg::TASamplerControlDlg(TASamplerControl& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
    setObjectName(QStringLiteral("ASamplerControlDlg"));
    setWindowTitle(QStringLiteral("AutoSampler Control"));
    setFixedSize(371, 314);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    // build reads what the logic offers (ranges, enabled groups, starting values), which is valid
    // only after open().
    build();
    connect(&logic_, &TASamplerControl::runningChanged, this, &TASamplerControlDlg::setBusy);
    // This goes straight to done() and so does not pass through reject() and its canClose test.
    connect(&logic_, &TASamplerControl::closeRequested, this, [this] { done(QDialog::Accepted); });
}

void TASamplerControlDlg::build() {
    QFont bold(QStringLiteral("Arial"));
    bold.setPixelSize(11);
    bold.setBold(true);
    // One place for each Tag from 0 to 12. btn stores at the Tag's index, so a Button value above
    // 12 needs a longer list.
    buttons_.resize(13);
    auto btn = [&](const QString& text, int tag, QWidget* parent, int x, int y, int w) {
        auto* b = new QPushButton(text, parent);
        b->setFont(bold);
        b->setGeometry(x, y, w, 25);
        // fitText starts from the widget's own font, so the bold one must be set before it. A
        // button 82 wide leaves 76 pixels for its text.
        fitText(b, w - 6);
        b->setProperty("Tag", tag);
        buttons_[tag] = b;
        // Enter in an edit must not press a button of its own accord.
        b->setAutoDefault(false);
        // The edits are read at the moment of the click, so the logic gets what the user sees
        // then.
        connect(b, &QPushButton::clicked, this, [this, tag] { logic_.press(tag, values()); });
        return b;
    };
    const TASampler& s = logic_.Sampler();

    // Sampler.
    btnInitialise = btn(QStringLiteral("&Initialise"), TASamplerControl::bInitialise, this, 8, 8, 110);
    btnGoToWash = btn(QStringLiteral("Go To &Wash"), TASamplerControl::bGoToWash, this, 8, 36, 110);
    btnProbeDown = btn(QStringLiteral("Probe &Down"), TASamplerControl::bProbeDown, this, 8, 64, 110);
    btnProbeUp = btn(QStringLiteral("Probe &Up"), TASamplerControl::bProbeUp, this, 8, 92, 110);
    btnGoToPos = btn(QStringLiteral("Go To &Pos"), TASamplerControl::bGoToPos, this, 8, 120, 110);
    label(QStringLiteral("Position"), this, 126, 124);
    sedtPosition = spin(this, 180, 121, 60, 1, logic_.positionMax(), 1);
    sedtPosition->installEventFilter(this);
    Label20 = label(QStringLiteral("Probe depth"), this, 126, 68);
    sedtDepth = spin(this, 200, 65, 60, 0, logic_.depthMax(), 0);
    // A depth that does not read as a number gives 0, and the spin box keeps the result within 0
    // to depthMax.
    sedtDepth->setValue(s.zPosition().toInt());
    Label20->setEnabled(logic_.depthEnabled());
    sedtDepth->setEnabled(logic_.depthEnabled());
    btnGoToWash->setEnabled(logic_.goToWashAllowed());

    RxSwitch1 = new QPushButton(this);
    RxSwitch1->setGeometry(300, 8, 50, 40);
    RxSwitch1->setFont(bold);
    RxSwitch1->setAutoDefault(false);
    lblSwitch = new QLabel(QStringLiteral("ON"), this);
    lblSwitch->setAlignment(Qt::AlignCenter);
    lblSwitch->setGeometry(300, 50, 50, 16);
    connect(RxSwitch1, &QPushButton::clicked, this, &TASamplerControlDlg::switchClicked);

    cbxTurnASPumpOff = new QCheckBox(QStringLiteral("Turn the rinse pump off at end of analysis"), this);
    cbxTurnASPumpOff->setGeometry(8, 150, 355, 18);
    cbxTurnASPumpOff->setEnabled(logic_.pumpOffEnabled());
    if (logic_.pumpOffEnabled())
        cbxTurnASPumpOff->setChecked(s.TurnASpumpOff());
    // Connected after the box has its starting state, so showing the driver's setting does not
    // write it back.
    connect(cbxTurnASPumpOff, &QCheckBox::toggled, this, [this](bool on) { logic_.setTurnPumpOff(on); });

    // Dilutor.
    gbDilutor = new QGroupBox(QStringLiteral("Autodilutor"), this);
    gbDilutor->setGeometry(4, 170, 363, 140);
    btnResetDil = btn(QStringLiteral("&Reset"), TASamplerControl::bResetSyringe, gbDilutor, 6, 18, 82);
    btnResetTray = btn(QStringLiteral("Reset Tray"), TASamplerControl::bResetTray, gbDilutor, 92, 18, 98);
    btnPrime = btn(QStringLiteral("Pri&me Dilutor"), TASamplerControl::bPrime, gbDilutor, 6, 46, 82);
    btnSetDilParams = btn(QStringLiteral("&Set"), TASamplerControl::bSetParams, gbDilutor, 92, 46, 98);
    btnAspirate = btn(QStringLiteral("&Aspirate"), TASamplerControl::bAspirate, gbDilutor, 6, 74, 82);
    btnAspirateDil = btn(QStringLiteral("Aspirate &Diluent"), TASamplerControl::bAspirateDiluent, gbDilutor, 92, 74, 98);
    btnDispense = btn(QStringLiteral("Di&spense"), TASamplerControl::bDispense, gbDilutor, 6, 102, 82);
    btnDilute = btn(QStringLiteral("Di&lute"), TASamplerControl::bDilute, gbDilutor, 92, 102, 50);
    Edit1 = new QLineEdit(gbDilutor);
    Edit1->setReadOnly(true);
    Edit1->setGeometry(146, 104, 44, 22);
    Edit1->setStyleSheet(QStringLiteral("background: #ffffe1;"));

    auto* GroupBox2 = new QGroupBox(QStringLiteral("Parameters"), gbDilutor);
    GroupBox2->setGeometry(194, 10, 165, 126);
    QFont small = GroupBox2->font();
    small.setPixelSize(10);
    GroupBox2->setFont(small);
    const TASamplerControl::Values v = logic_.initialValues();
    rowLabel(QStringLiteral("Sample volume"), GroupBox2, 4, 20, 102);
    speDsampleVol = new TFloatSpinEdit(GroupBox2);
    speDsampleVol->setGeometry(102, 16, 38, 20);
    speDsampleVol->setMinValue(0.1);
    speDsampleVol->setMaxValue(10);
    speDsampleVol->setIncrement(0.1);
    speDsampleVol->setMaxLength(4);
    speDsampleVol->setValue(v.sampleVolume > 0 ? v.sampleVolume : 1);
    label(QStringLiteral("ml"), GroupBox2, 144, 20);
    rowLabel(QStringLiteral("Total Dilution volume"), GroupBox2, 4, 42, 112);
    // Zero or less counts as no value and becomes 10, while a small positive value goes through
    // the range: 3 is shown as 5, and 150 as 100.
    speDdiluentVol = spin(GroupBox2, 112, 38, 28, 5, 100, v.diluentVolume > 0 ? v.diluentVolume : 10);
    speDdiluentVol->setButtonSymbols(QAbstractSpinBox::NoButtons);
    label(QStringLiteral("ml"), GroupBox2, 144, 42);
    rowLabel(QStringLiteral("Flush Volume"), GroupBox2, 4, 64, 102);
    speExtraDilVol = spin(GroupBox2, 102, 60, 38, 1, 5, v.extraVolume);
    label(QStringLiteral("ml"), GroupBox2, 144, 64);
    rowLabel(QStringLiteral("Speed A & D"), GroupBox2, 4, 86, 70);
    // The speeds arrive as text. Text that is no number, or not above zero, becomes 50; 2000 is
    // cut to 1000 by the range.
    speSpeedA = spin(GroupBox2, 70, 82, 34, 1, 1000, v.speedA.toInt() > 0 ? v.speedA.toInt() : 50);
    speSpeedD = spin(GroupBox2, 106, 82, 34, 1, 1000, v.speedD.toInt() > 0 ? v.speedD.toInt() : 50);
    speSpeedA->setButtonSymbols(QAbstractSpinBox::NoButtons);
    speSpeedD->setButtonSymbols(QAbstractSpinBox::NoButtons);
    rowLabel(QStringLiteral("Sample Delay"), GroupBox2, 4, 106, 102);
    speDelay = spin(GroupBox2, 102, 102, 38, 1, 60, std::clamp(v.delay, 1, 60));
    label(QStringLiteral("sec"), GroupBox2, 144, 106);
    // Disabling the group disables all the controls inside it, so the dilutor's buttons and edits
    // are not handled one by one, here or in setBusy.
    gbDilutor->setEnabled(logic_.dilutorEnabled());

    // Matches the starting state of switchOn_ (true) and the ON text under the switch.
    RxSwitch1->setText(QStringLiteral("I"));
}

TASamplerControl::Values TASamplerControlDlg::values() const {
    TASamplerControl::Values v;
    v.position = sedtPosition->value();
    // Depth and speeds are handed over as text, as Values holds them. These boxes have no prefix
    // or suffix, so text() is the bare number.
    v.depth = sedtDepth->text();
    v.sampleVolume = speDsampleVol->Value();
    v.diluentVolume = speDdiluentVol->value();
    v.extraVolume = speExtraDilVol->value();
    v.speedA = speSpeedA->text();
    v.speedD = speSpeedD->text();
    v.delay = speDelay->value();
    return v;
}

// Runs before and after each operation. The wait cursor is pushed once on busy and popped once
// afterwards, so the two signals must come in pairs.
void TASamplerControlDlg::setBusy(bool busy) {
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Must be read before the group is disabled: a sampler without a usable dilutor gets its
        // group back disabled, not enabled.
        dilutorWasEnabled_ = gbDilutor->isEnabled();
        gbDilutor->setEnabled(false);
    } else if (QApplication::overrideCursor()) {
        QApplication::restoreOverrideCursor();
        gbDilutor->setEnabled(dilutorWasEnabled_);
    }
    // The on-off switch is not in this list; switchClicked asks the logic before it changes
    // anything.
    for (QWidget* w : std::initializer_list<QWidget*>{btnProbeUp, btnProbeDown, btnInitialise, btnGoToPos, sedtPosition})
        w->setEnabled(!busy);
    // Asked again after each operation rather than restored from a saved state, so a changed
    // answer shows at once.
    btnGoToWash->setEnabled(!busy && logic_.goToWashAllowed());
    // Before the first stroke the value is -1 and the box stays empty. Later operations without a
    // stroke write the last number again.
    if (!busy && logic_.lastStrokeTicks() >= 0)
        Edit1->setText(QString::number(logic_.lastStrokeTicks()));
}

void TASamplerControlDlg::switchClicked() {
    // The wanted state is put to the logic first. When it refuses, switchOn_ and both texts stay
    // as they were, so the next click asks for the same change again.
    const bool want = !switchOn_;
    if (!logic_.switchChanging(want))
        return;
    switchOn_ = want;
    RxSwitch1->setText(want ? QStringLiteral("I") : QStringLiteral("O"));
    lblSwitch->setText(want ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

bool TASamplerControlDlg::eventFilter(QObject* o, QEvent* e) {
    // Enter in the position edit: Go To Pos.
    if (o == sedtPosition && e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (btnGoToPos->isEnabled())
                btnGoToPos->click();
            // The key is swallowed even while Go To Pos is disabled, so Enter reaches neither the
            // spin box nor the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TASamplerControlDlg::closeEvent(QCloseEvent* e) {
    if (logic_.canClose())
        e->accept();
    else
        e->ignore();
}

// Esc arrives here and not first as a close event, so the same test is needed in both places.
void TASamplerControlDlg::reject() {
    if (logic_.canClose())
        QDialog::reject();
}

bool ShowSamplerControl(TASampler& sampler, QWidget* parent, TDilutePots* pots) {
    TASamplerControl logic(sampler);
    logic.setPots(pots);
    // A false means another form holds the sampler. close() is not called then, because the open
    // mark belongs to that form.
    if (!logic.open())
        return false;
    {
        // The inner block destroys the window before logic.close() runs, so no window is left over
        // a closed logic.
        TASamplerControlDlg dlg(logic, parent);
        dlg.exec();
    }
    logic.close();
    return true;
}

} // namespace tav
