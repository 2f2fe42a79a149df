/*
 * Draws the analyser's manual control page and ties its widgets to a TManualControl, which does
 * the talking to the instrument. The constructor builds one set of controls covering the different
 * models at fixed pixel positions, then shows, hides and resizes them for the connected one. After
 * that, control runs in a loop: a radio click or a Set button goes to the logic, its signals come
 * back, and syncFromLogic copies its state into the widgets. Closing follows the same route: both
 * closing paths ask the logic first, and closing_ records that it has agreed.
 */
#include "instruments/manual/ManualControlDlg.h"

#include "instruments/analyser/TavorinePanelTexts.h"
#include "instruments/analyser/TavorineTexts.h"
#include "instruments/widgets/RadioGroup.h"
#include "instruments/widgets/StatusLamp.h"
#include "platform/Dialogs.h"
#include "platform/NumText.h"

#include <QCloseEvent>
#include <cmath>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QPainter>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>

namespace tav {

namespace {

// The label is sized once, to the text and font it has now; a caller that later sets a longer text
// has to call adjustSize() again.
QLabel* label(const QString& text, QWidget* parent, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
    return l;
}

// The range 0 to 255 is shared by the three bars, and tbPrimaryChange relies on it: it treats 255
// as full scale. Only the page step differs between them.
QSlider* trackBar(QWidget* parent, int x, int y, int w, int h, int page) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(0, 255);
    s->setPageStep(page);
    s->setTickPosition(QSlider::TicksBelow);
    s->setTickInterval(32);
    s->setGeometry(x, y, w, h);
    return s;
}

QPushButton* button(const QString& text, QWidget* parent, int x, int y, int w, int h) {
    auto* b = new QPushButton(text, parent);
    b->setGeometry(x, y, w, h);
    return b;
}

} // namespace

// The bar must already have its final geometry and share this widget's parent, because the strip
// is placed once, from the bar's position in that parent.
TSliderScale::TSliderScale(QSlider* bar, const QStringList& texts, QWidget* parent)
    : QWidget(parent), bar_(bar), texts_(texts) {
    // Under the bar, reaching half a number past each end.
    const int margin = 16;
    // The margin leaves room for the end numbers, which are centred on the handle's end positions.
    // The primary bar at x 39, 160 wide, gets a strip at x 23, 192 wide.
    setGeometry(bar->x() - margin, bar->geometry().bottom() + 1, bar->width() + 2 * margin,
                fontMetrics().height() + 2);
    // The strip is wider than its bar and can overlap neighbouring widgets; without this it would
    // take mouse clicks in the overlap.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Returns the x of the handle's centre for value v, in the coordinates of the bar's parent. The
// style is asked for the groove and handle sizes, so the numbers line up with the handle whichever
// style draws it.
int TSliderScale::handleCentre(const QSlider& bar, int v) {
    QStyleOptionSlider opt;
    opt.initFrom(&bar);
    opt.orientation = bar.orientation();
    opt.minimum = bar.minimum();
    opt.maximum = bar.maximum();
    // The option describes the handle at the minimum, whatever the bar shows now; only the
    // handle's width is used below, so its position does not matter.
    opt.sliderPosition = bar.minimum();
    opt.sliderValue = bar.minimum();
    opt.singleStep = bar.singleStep();
    opt.pageStep = bar.pageStep();
    opt.tickPosition = bar.tickPosition();
    opt.tickInterval = bar.tickInterval();
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    const QRect groove = bar.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, &bar);
    const QRect handle = bar.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, &bar);
    // The handle's left edge can travel only this far. With a 160-pixel groove and a 10-pixel
    // handle the span is 150, so the highest value puts the left edge at 150 and the centre at
    // 155.
    const int span = groove.width() - handle.width();
    return bar.x() + groove.x() + QStyle::sliderPositionFromValue(bar.minimum(), bar.maximum(), v, span) +
           handle.width() / 2;
}

// Works out which numbers to draw and where, in the parent's coordinates; paintEvent shifts them
// to the widget's own. It is computed afresh on each call, so it follows changes of font or style.
QList<TSliderScale::Mark> TSliderScale::marks() const {
    const int n = int(texts_.size());
    QList<Mark> all;
    for (int i = 0; i < n; ++i) {
        // Spreads the texts evenly over the bar's range, which starts at 0. Nine texts on 0 to 255
        // put the second at 255 / 8 = 31.875, rounded to 32. A single text goes to the minimum,
        // which also avoids dividing by zero.
        const int v = n > 1 ? int(std::lround(double(i) * bar_->maximum() / (n - 1))) : bar_->minimum();
        const int w = fontMetrics().horizontalAdvance(texts_[i]);
        all << Mark{QRect(handleCentre(*bar_, v) - w / 2, y(), w, fontMetrics().height()), texts_[i]};
    }
    // Numbers closer than a blank's width are thinned out.
    const int gap = fontMetrics().horizontalAdvance(QLatin1Char(' '));
    // Tries every number, then every second, every third and so on, until the rest stand far
    // enough apart. Thirteen numbers from 0 to 60 at step 2 leave 0, 10, 20 up to 60. The last
    // step, n - 1, keeps just the two ends. The lower bound of 2 gives a single text, or none, one
    // pass too.
    for (int step = 1; step < std::max(n, 2); ++step) {
        QList<Mark> shown;
        for (int i = 0; i < n; i += step)
            shown << all[i];
        // QRect::right() is the last pixel inside the rectangle, so the extra 1 subtracted below
        // leaves the count of free pixels between two neighbours.
        bool apart = true;
        for (int i = 1; i < shown.size(); ++i)
            apart = apart && shown[i].rect.left() - shown[i - 1].rect.right() - 1 >= gap;
        if (apart)
            return shown;
    }
    // Reached when even the first and last numbers would touch; only the first is kept.
    return all.mid(0, 1);
}

void TSliderScale::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    for (const Mark& m : marks())
        p.drawText(m.rect.translated(-pos()), Qt::AlignCenter, m.text);
}

// Expects a logic whose open() has already succeeded, since the state and the model are read here.
// The order matters: build() fills groups_, layOutForModel() may replace the items, and only then
// can syncFromLogic() select among them.
TManualControlDlg::TManualControlDlg(TManualControl& logic, QWidget* parent) : QDialog(parent), logic_(logic) {
    setObjectName(QStringLiteral("ManualControlDlg"));
    setWindowTitle(logic_.Inst().Hint + QStringLiteral("- ") + QStringLiteral("Manual Control Page"));
    // Set before build(), because the labels and scales measure their text as they are created. A
    // pixel size keeps the text in proportion to the fixed pixel layout.
    QFont f = font();
    f.setPixelSize(10);
    setFont(f);
    build();
    layOutForModel();
    syncFromLogic();

    connect(&logic_, &TManualControl::stateChanged, this, &TManualControlDlg::syncFromLogic);
    // The logic emits this when a close it refused earlier may go ahead. The flag is set first, so
    // that a close event or reject() arriving during done() passes without asking the logic again.
    connect(&logic_, &TManualControl::closeAllowed, this, [this] {
        closing_ = true;
        done(QDialog::Accepted);
    });
    connect(&logic_, &TManualControl::commandError, this,
            [](const QString& text) { Dialogs::current().messageDlg(text, MsgType::Error, {MsgResult::Ok}); });
    connect(&logic_, &TManualControl::signalShown, this,
            [this](float v) { pnlSignalControl->setText(PanelSignalText(v)); });
    connect(&logic_, &TManualControl::primaryShown, this,
            [this](float v) { lblPrimary->setText(PanelPrimaryText(v)); });
    connect(&logic_, &TManualControl::boostShown, this, [this](float v) { lblBoost->setText(PanelBoostText(v)); });
    // The lamps and the text fields show the same two gas readings. No check of the model is
    // needed, as build() creates both kinds and the unused one stays hidden.
    connect(&logic_, &TManualControl::statusShown, this, [this](bool flame, bool gas1, bool gas2) {
        lblFlame->setText(PanelPresenceText(flame, false));
        ebxGas1->setText(PanelPresenceText(gas1, true));
        ebxGas2->setText(PanelPresenceText(gas2, true));
        astGas1->setLit(gas1);
        astGas2->setLit(gas2);
    });
    connect(&logic_, &TManualControl::frequencyShown, this,
            [this](int v, bool differs) { lblFrequency->setText(PanelFrequencyText(v, differs)); });
    // An item outside the list leaves the selection alone; passing -1 on would clear the combo
    // box.
    connect(&logic_, &TManualControl::dutyCycleShown, this, [this](int item) {
        if (item >= 0 && item < cbxDutyCycle->count())
            cbxDutyCycle->setCurrentIndex(item);
    });
    connect(&logic_, &TManualControl::qShown, this, [this](int v) { sedtQ->setValue(v); });
}

// Creates the controls for all models, with the model-specific boxes hidden, so that later code
// can use any member without testing for null. layOutForModel() then decides what is seen.
void TManualControlDlg::build() {
    using M = TManualControl;
    const QStringList offOn{QStringLiteral("OFF"), QStringLiteral("ON")};
    const QStringList offOnLower{QStringLiteral("Off"), QStringLiteral("On")};
    const QStringList pumpItems{QStringLiteral("Off"), QStringLiteral("Idle"), QStringLiteral("Half"), QStringLiteral("Full")};
    groups_.resize(M::GroupCount);
    // The tag serves both as the index into groups_ and as the group number sent with a click, so
    // it must be a TManualControl::Group value and be used once only.
    auto radio = [this](int tag, const QString& caption, const QStringList& items, int cols, QWidget* parent, int x,
                        int y, int w, int h) {
        auto* g = new TRadioGroup(caption, items, cols, parent);
        g->Tag = tag;
        g->setGeometry(x, y, w, h);
        groups_[tag] = g;
        connect(g, &TRadioGroup::clicked, this, [this, tag](int index) { logic_.click(tag, index); });
        return g;
    };

    GroupBox1 = new QGroupBox(QStringLiteral("Signal Reading"), this);
    GroupBox1->setGeometry(0, 0, 89, 42);
    pnlSignalControl = new QLabel(QStringLiteral("#.###"), GroupBox1);
    pnlSignalControl->setGeometry(8, 17, 73, 19);
    pnlSignalControl->setFrameShape(QFrame::Box);
    pnlSignalControl->setAutoFillBackground(true);
    pnlSignalControl->setStyleSheet(QStringLiteral("background: white; color: black;"));

    radio(M::gGain, QStringLiteral("Gain Setting"),
          {QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("100"), QStringLiteral("1000")}, 4, this, 94, 0,
          185, 42);
    radio(M::gMode, QStringLiteral("Mode Setting"), {QStringLiteral("Ratio"), QStringLiteral("Ref"), QStringLiteral("Emission")},
          3, this, 282, 0, 253, 42);
    radio(M::gAnalysisGas, QStringLiteral("Analysis Gas"), offOn, 1, this, 0, 45, 78, 59);
    radio(M::gDryerGas, QStringLiteral("Dryer Gas"), offOn, 1, this, 100, 45, 78, 59);
    radio(M::gSampleValve, QStringLiteral("Sample Valve"), offOn, 1, this, 199, 45, 78, 78);
    radio(M::gPump1, QStringLiteral("Pump 1 Speed"), pumpItems, 2, this, 295, 45, 110, 78);
    radio(M::gPump2, QStringLiteral("Pump 2 Speed"), pumpItems, 2, this, 424, 45, 110, 78);
    ebxGas1 = new QLineEdit(QStringLiteral("      #####"), this);
    ebxGas1->setReadOnly(true);
    ebxGas1->setGeometry(0, 102, 78, 21);
    ebxGas2 = new QLineEdit(QStringLiteral("      #####"), this);
    ebxGas2->setReadOnly(true);
    ebxGas2->setGeometry(100, 102, 78, 21);

    // Brandolin: lamp currents and modulation.
    gbxBrandolin = new QGroupBox(QStringLiteral("Lamp Current Setting"), this);
    gbxBrandolin->setGeometry(0, 127, 533, 161);
    Label5 = label(QStringLiteral("mA"), gbxBrandolin, 117, 11);
    Label6 = label(QStringLiteral("mA"), gbxBrandolin, 357, 11);
    label(QStringLiteral("Primary"), gbxBrandolin, 5, 31);
    label(QStringLiteral("Boost"), gbxBrandolin, 237, 31);
    // Ends short of the mA button, so its last number does not run under it.
    tbPrimary = trackBar(gbxBrandolin, 39, 25, 160, 28, 32);
    tbBoost = trackBar(gbxBrandolin, 266, 25, 206, 28, 21);
    // Makes the scale texts from 0 up to and including last: 40 in steps of 5 gives nine texts, 60
    // gives thirteen.
    auto numbers = [](int last, int step) {
        QStringList t;
        for (int v = 0; v <= last; v += step)
            t << QString::number(v);
        return t;
    };
    // The texts are milliamps while the bar counts 0 to 255. The "5" sits at position 32, which
    // tbPrimaryChange converts to 32 * 40 / 256 = 5 mA, so scale and read-out agree.
    scalePrimary = new TSliderScale(tbPrimary, numbers(40, 5), gbxBrandolin);
    scaleBoost = new TSliderScale(tbBoost, numbers(60, 5), gbxBrandolin);
    btnSetCurrent = button(QStringLiteral("mA"), gbxBrandolin, 202, 25, 30, 32);
    btnSetCurrent->setToolTip(QStringLiteral("Set Lamp Current"));
    label(QStringLiteral("Flame Status:"), gbxBrandolin, 464, 11);
    lblFlame = label(QStringLiteral("#####"), gbxBrandolin, 482, 40);
    lblPrimary = label(QStringLiteral("##"), gbxBrandolin, 118, 66);
    lblBoost = label(QStringLiteral("##"), gbxBrandolin, 360, 66);
    tbFrequency = trackBar(gbxBrandolin, 39, 109, 284, 28, 21);
    // The modulation controls start disabled. layOutForModel() enables the inputs when modulation
    // is usable, and syncFromLogic() handles their Set buttons.
    tbFrequency->setEnabled(false);
    label(QStringLiteral("Pulsed Frequency (Hz):"), gbxBrandolin, 7, 91);
    Label3 = label(QStringLiteral("##"), gbxBrandolin, 123, 91);
    lblFrequency = label(QStringLiteral("##"), gbxBrandolin, 231, 91);
    scaleFrequency = new TSliderScale(tbFrequency,
                                      {QStringLiteral("0"), QStringLiteral("31"), QStringLiteral("63"), QStringLiteral("95"),
                                       QStringLiteral("127"), QStringLiteral("159"), QStringLiteral("191"),
                                       QStringLiteral("223"), QStringLiteral("255")},
                                      gbxBrandolin);
    btnSetFrequency = button(QStringLiteral("Set"), gbxBrandolin, 322, 107, 35, 25);
    cbxDutyCycle = new QComboBox(gbxBrandolin);
    // The items fall by 12.5 % each, so item 4 is 50 %. The item number, not the percentage, is
    // what goes to pressSet() and comes back through dutyCycleShown, so the order must not change.
    cbxDutyCycle->addItems({QStringLiteral("100 %"), QStringLiteral("87.5 %"), QStringLiteral("75 %"), QStringLiteral("62.5 %"),
                            QStringLiteral("50 %"), QStringLiteral("37.5 %"), QStringLiteral("25 %"), QStringLiteral("12.5 %"),
                            QStringLiteral("0 %")});
    cbxDutyCycle->setGeometry(392, 112, 73, 21);
    label(QStringLiteral("Duty Cycle:"), gbxBrandolin, 392, 91);
    btnSetDutyCycle = button(QStringLiteral("Set"), gbxBrandolin, 472, 107, 35, 25);
    btnSetQ = button(QStringLiteral("Q"), gbxBrandolin, 472, 133, 35, 25);
    sedtQ = new QSpinBox(gbxBrandolin);
    sedtQ->setRange(0, 255);
    sedtQ->setGeometry(392, 136, 73, 22);
    for (QWidget* w : std::initializer_list<QWidget*>{btnSetFrequency, cbxDutyCycle, btnSetDutyCycle, btnSetQ, sedtQ})
        w->setEnabled(false);
    // Moving a bar only updates its read-out; nothing is sent to the analyser. These are connected
    // before layOutForModel() sets the starting values, so that those changes reach the read-outs
    // as well.
    connect(tbPrimary, &QSlider::valueChanged, this, [this] { tbPrimaryChange(tbPrimary, 0); });
    connect(tbBoost, &QSlider::valueChanged, this, [this] { tbPrimaryChange(tbBoost, 1); });
    connect(tbFrequency, &QSlider::valueChanged, this, [this] { tbPrimaryChange(tbFrequency, 2); });
    connect(btnSetFrequency, &QPushButton::clicked, this,
            [this] { logic_.pressSet(TManualControl::sbFrequency, tbFrequency->value()); });
    connect(btnSetDutyCycle, &QPushButton::clicked, this,
            [this] { logic_.pressSet(TManualControl::sbDutyCycle, cbxDutyCycle->currentIndex()); });
    connect(btnSetQ, &QPushButton::clicked, this, [this] { logic_.pressSet(TManualControl::sbQ, sedtQ->value()); });
    gbxBrandolin->hide();

    // Corvath: valves, cooling gas and heater.
    gbxCorvath = new QGroupBox(this);
    gbxCorvath->setGeometry(0, 127, 534, 84);
    radio(M::gValve1, QStringLiteral("Valve 1"), offOn, 1, gbxCorvath, 6, 11, 67, 65);
    radio(M::gValve2, QStringLiteral("Valve 2"), offOn, 1, gbxCorvath, 118, 11, 67, 65);
    radio(M::gValve3, QStringLiteral("Valve 3"), offOn, 1, gbxCorvath, 230, 11, 67, 65);
    radio(M::gCooling, QStringLiteral("Cooling"), offOn, 1, gbxCorvath, 342, 11, 67, 65);
    radio(M::gHeater, QStringLiteral("Heater"), offOn, 1, gbxCorvath, 454, 11, 67, 65);
    gbxCorvath->hide();

    // Keldermont: block valve, argon and the gold trap.
    pnlKD = new QWidget(this);
    // Covers the same strip of the page as the gas, sample valve and pump groups, which is why
    // layOutForModel() hides those when it shows this panel.
    pnlKD->setGeometry(0, 45, 533, 78);
    astGas1 = new TStatusLamp(pnlKD, Qt::green, Qt::red);
    astGas1->setGeometry(6, 20, 13, 13);
    astGas2 = new TStatusLamp(pnlKD, Qt::green, Qt::red);
    astGas2->setGeometry(6, 49, 13, 13);
    label(QStringLiteral("Gas 1"), pnlKD, 22, 19);
    label(QStringLiteral("Gas 2"), pnlKD, 22, 48);
    radio(M::gBlockValve, QStringLiteral("Block Valve"), {QStringLiteral("Close"), QStringLiteral("Open")}, 1, pnlKD, 57, 8,
          87, 64);
    radio(M::gArgon, QStringLiteral("Argon"), offOnLower, 1, pnlKD, 150, 8, 79, 64);
    auto* gbTrap1 = new QGroupBox(QStringLiteral("Gold Trap 1"), pnlKD);
    gbTrap1->setGeometry(235, 8, 290, 64);
    // As wide as the box allows, so "Off" and "On" keep their whole captions.
    radio(M::gFlush1, QStringLiteral("Flush"), offOnLower, 2, gbTrap1, 6, 22, 91, 31);
    radio(M::gCoolTrap1, QStringLiteral("Cool"), offOnLower, 2, gbTrap1, 99, 22, 91, 31);
    radio(M::gHeatTrap1, QStringLiteral("Heat"), offOnLower, 2, gbTrap1, 192, 22, 91, 31);
    pnlKD->hide();

    // Shown while the restore runs.
    Panel1 = new QFrame(this);
    static_cast<QFrame*>(Panel1)->setFrameShape(QFrame::Panel);
    static_cast<QFrame*>(Panel1)->setFrameShadow(QFrame::Raised);
    Panel1->setAutoFillBackground(true);
    Panel1->setGeometry(154, 37, 226, 78);
    auto* closingText = new QLabel(QStringLiteral("Closing, Please Wait..."), Panel1);
    closingText->setAlignment(Qt::AlignCenter);
    closingText->setGeometry(0, 12, 226, 24);
    ProgressBar = new QProgressBar(Panel1);
    ProgressBar->setRange(0, 12);
    ProgressBar->setTextVisible(false);
    ProgressBar->setGeometry(9, 47, 208, 21);
    Panel1->setCursor(Qt::WaitCursor);
    Panel1->hide();
}

// Runs once, after build(), and fits the page to the connected model. Models without a case of
// their own keep the common top rows only.
void TManualControlDlg::layOutForModel() {
    using M = TManualControl;
    TTavorineInst& inst = logic_.Inst();
    int height = 127;
    switch (inst.TavorineType()) {
    case mtAtomicAbsorption:
    case mtAA_V3:
        groups_[M::gGain]->setItems({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("10"), QStringLiteral("30")});
        groups_[M::gMode]->setItems({strtavConst12, strtavConst13, strtavConst14});
        {
            // "Transmission Loss" needs more room than the other models' mode
            // words: the gain group gives up what its short numbers do not need.
            TRadioGroup* gain = groups_[M::gGain];
            TRadioGroup* mode = groups_[M::gMode];
            // Adds up the widths the new buttons ask for, plus 12 pixels for the frame, so
            // setItems() has to come first.
            int need = 12;
            for (const QString& item : gain->items())
                if (QRadioButton* b = gain->button(int(gain->items().indexOf(item))))
                    need += b->sizeHint().width();
            // The group may shrink but never grows past its built width.
            gain->resize(std::min(gain->width(), need), gain->height());
            // Keeps the 3-pixel gap between the groups, as right() is the last pixel inside. If
            // gain at x 94 shrinks to 150, its right() is 243 and mode starts at 247; its right
            // edge stays at 535, making it 288 wide.
            const int left = gain->geometry().right() + 4;
            mode->setGeometry(left, mode->y(), mode->geometry().right() + 1 - left, mode->height());
        }
        break;
    case mtCorvath:
        gbxCorvath->show();
        height = 127 + 84;
        break;
    case mtBrandolin: {
        // Leaves "Emission" as the only mode that can be picked on this model. The buttons are
        // disabled one by one, so they stay so when syncFromLogic() enables the whole group.
        if (auto* b = groups_[M::gMode]->button(0))
            b->setEnabled(false);
        if (auto* b = groups_[M::gMode]->button(1))
            b->setEnabled(false);
        int h = 161;
        if (logic_.modulation()) {
            tbFrequency->setEnabled(true);
            cbxDutyCycle->setEnabled(true);
            sedtQ->setEnabled(true);
            tbFrequency->setValue(inst.PulsedFrequency);
            // A stored duty cycle outside the list falls back to item 0, "100 %".
            cbxDutyCycle->setCurrentIndex(inst.DutyCycle >= 0 && inst.DutyCycle < cbxDutyCycle->count() ? inst.DutyCycle : 0);
            sedtQ->setValue(inst.Q);
            h = 200;
        }
        gbxBrandolin->resize(533, h);
        gbxBrandolin->show();
        height = 127 + h;
        tbPrimary->setValue(inst.FPCurrent);
        tbBoost->setValue(inst.FBCurrent);
        break;
    }
    case mtKD:
        // Puts the panel above its siblings, including the closing panel built after it;
        // syncFromLogic() raises that one again when it is needed.
        pnlKD->raise();
        pnlKD->show();
        for (int g : {M::gAnalysisGas, M::gDryerGas, M::gSampleValve, M::gPump1, M::gPump2})
            groups_[g]->hide();
        ebxGas1->hide();
        ebxGas2->hide();
        break;
    default:
        break;
    }
    // The page cannot be resized, as its contents have fixed positions. With only the top rows the
    // height is 130 + 4 = 134; on a Corvath it is 127 + 84 + 4 = 215.
    setFixedSize(541, std::max(height, 130) + 4);
}

// Copies the logic's whole state into the widgets on each stateChanged, and can be repeated
// freely. A group whose command failed returns to its earlier item here, because the logic's
// selection overrides what the click left showing.
void TManualControlDlg::syncFromLogic() {
    for (int g = 0; g < groups_.size(); ++g)
        if (groups_[g])
            groups_[g]->setItemIndex(logic_.selected(g));
    // A Set button needs both usable modulation and the logic's own release of that button.
    const bool mod = logic_.modulation();
    btnSetFrequency->setEnabled(mod && logic_.setEnabled(TManualControl::sbFrequency));
    btnSetDutyCycle->setEnabled(mod && logic_.setEnabled(TManualControl::sbDutyCycle));
    btnSetQ->setEnabled(mod && logic_.setEnabled(TManualControl::sbQ));
    const bool restoring = logic_.phase() == TManualControl::Phase::Restoring;
    if (restoring) {
        Panel1->show();
        Panel1->raise();
        // QProgressBar ignores a value beyond its maximum, so a step count above 12 is held at 12
        // to show a full bar.
        ProgressBar->setValue(std::min(logic_.restoreStep(), ProgressBar->maximum()));
    }
    // The page takes no input while it restores; the close box stays.
    for (QObject* o : children())
        if (auto* w = qobject_cast<QWidget*>(o); w && w != Panel1)
            w->setEnabled(!restoring);
}

// Turns a bar's position into the value shown beside it and in its tooltip. Tag 0 is the primary
// current, 1 the boost current and 2 the frequency, whose position is shown unscaled.
void TManualControlDlg::tbPrimaryChange(QSlider* bar, int tag) {
    const double full = tag == 0 ? 40.0 : tag == 1 ? 60.0 : 255.0;
    const int pos = bar->value();
    // Position 128 on the primary bar gives 128 * 40 / 256 = 20 mA. The top position is a case of
    // its own, because 255 * 40 / 256 would stop at about 39.8 instead of 40.
    const double v = tag == 2 ? pos : pos == 255 ? full : pos * full / 256.0;
    const QString text = FloatToStrFixed(v, 15, 1);
    bar->setToolTip(text);
    if (tag == 0)
        Label5->setText(text + QStringLiteral(" mA"));
    else if (tag == 1)
        Label6->setText(text + QStringLiteral(" mA"));
    else
        Label3->setText(text);
    // The labels were sized for their first short text and would cut off the longer one.
    Label5->adjustSize();
    Label6->adjustSize();
    Label3->adjustSize();
}

// Handles the window's close request. A refusal leaves the page open while the logic restores the
// analyser; closeAllowed then ends the dialog. The base closeEvent is not called, so the logic is
// not asked a second time through reject().
void TManualControlDlg::closeEvent(QCloseEvent* e) {
    if (closing_ || logic_.requestClose()) {
        closing_ = true;
        e->accept();
        return;
    }
    e->ignore();
}

void TManualControlDlg::reject() {
    // Escape and the close box: the restore first, the close when it allows.
    if (closing_ || logic_.requestClose()) {
        closing_ = true;
        QDialog::reject();
    }
}

// Runs the page modally and returns true once it has closed, or false at once, without a window,
// when this analyser already has a page open.
bool ExecuteManualControl(TTavorineInst& inst, QWidget* parent) {
    // Declared before the dialog so that it is destroyed after it: the dialog holds a reference to
    // the logic. Its destructor then detaches from the driver.
    TManualControl logic(inst);
    if (!logic.open())
        return false;
    TManualControlDlg dlg(logic, parent);
    dlg.exec();
    return true;
}

} // namespace tav
