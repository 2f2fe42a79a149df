/*
 * Builds the panel's pictures, lamps, read-outs and switches once, then keeps them in step with
 * the driver's Panel record. The constructor creates the ordinary widgets and the Keldermont set
 * that can cover them, connects panelChanged to refresh, loads the texts and refreshes once.
 * refresh carries state to the screen: it lays the panel out again when type or version has
 * changed, then copies lamps, texts, pump speeds and switch positions. Clicks go the other way,
 * into the driver, and a switch moves only when refresh next reads the driver's state.
 */
#include "instruments/panel/FrontPanel.h"

#include "instruments/analyser/TavorineInst.h"
#include "instruments/analyser/TavorinePanelTexts.h"
#include "instruments/analyser/TavorineTexts.h"
#include "instruments/panel/PanelSwitch.h"
#include "instruments/panel/PumpDialog.h"
#include "instruments/pictures/Circulon.h"
#include "instruments/pictures/CorvPipework.h"
#include "instruments/pictures/CustomConnectors.h"
#include "instruments/pictures/GasUnit.h"
#include "instruments/pictures/LabSelector.h"
#include "instruments/pictures/TVDetector.h"
#include "instruments/widgets/StatusLamp.h"

#include <QCoreApplication>
#include <QLabel>
#include <algorithm>

namespace tav {

namespace {

QLabel* legend(const QString& text, QWidget* parent, int x, int y, bool wrap) {
    auto* l = new QLabel(text, parent);
    // The panel is disabled while a switch's commands wait: its legends stay
    // readable instead of turning grey on the grey panel.
    QPalette pal = l->palette();
    pal.setColor(QPalette::Disabled, QPalette::WindowText, pal.color(QPalette::Active, QPalette::WindowText));
    l->setPalette(pal);
    l->setWordWrap(wrap);
    l->move(x, y);
    if (wrap)
        l->setFixedWidth(40);
    // Adjusted after the width is fixed, so that a wrapped legend gets the height its lines need
    // at 40 pixels.
    l->adjustSize();
    return l;
}

QLabel* readOut(const QString& text, QWidget* parent, int x, int y, int w, int h, const QColor& colour) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, h);
    l->setFrameShape(QFrame::Box);
    // Without this the label would not paint its own background, and the white set below would not
    // show.
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

// Each analyser's detector picture.
int detectorType(TTavorineType t) {
    // Keldermont and mtAA_V3 never get here, as layOutForModel returns before the call for both. A
    // type without a case gives -1.
    switch (t) {
    case mtAtomicAbsorption: return 0;
    case mtBrandolin: return 1;
    case mtCorvath: return 2;
    case mtOstrel: return 3;
    default: return -1;
    }
}

} // namespace

TTavorineFrontPanel::TTavorineFrontPanel(TTavorineInst& inst, QWidget* parent) : QWidget(parent), inst_(inst) {
    setObjectName(QStringLiteral("TavorineFrontPanel"));
    setFixedSize(185, 268);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(pal);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(10);
    setFont(f);
    build();
    buildKeldermont();
    connect(&inst_, &TTavorineInst::panelChanged, this, &TTavorineFrontPanel::refresh);
    // Both calls write through pointers that the two build methods set, so they come last. The
    // legends are first fitted for the ordinary layout, as laidOutType_ is still -1; refresh then
    // finds a different type and lays out the real model.
    SetLanguage();
    refresh();
}

void TTavorineFrontPanel::build() {
    Circulon1 = new TCirculon(this);
    Circulon1->setGeometry(0, 165, 60, 48);
    Circulon1->setPipeNumber(2);
    // Working status with speed 0 keeps the picture still, and a later refresh with a speed above
    // 0 is enough to start it.
    Circulon1->setStatus(crsWorking);
    Circulon1->setRPM(0);
    Circulon2 = new TCirculon(this);
    Circulon2->setGeometry(0, 216, 60, 48);
    Circulon2->setPipeNumber(1);
    Circulon2->setStatus(crsWorking);
    Circulon2->setRPM(0);
    // The flag is read at each click, so nothing has to be reconnected when it changes.
    // ShowPumpDialog adds its own tests for power and running.
    connect(Circulon1, &TCirculon::OnClick, this, [this] {
        if (inst_.PumpCtrlViewable)
            ShowPumpDialog(1);
    });
    connect(Circulon2, &TCirculon::OnClick, this, [this] {
        if (inst_.PumpCtrlViewable)
            ShowPumpDialog(2);
    });

    LabSelector1 = new TLabSelector(this);
    LabSelector1->move(60, 161);
    LabSelector1->setCondition(soBlank);

    LabelLampLegend1 = legend(QStringLiteral("Active"), this, 11, 5, false);
    LabelLampLegend2 = legend(QStringLiteral("Analysis Gas"), this, 11, 20, true);
    LabelLampLegend3 = legend(QStringLiteral("Dryer Gas"), this, 11, 44, true);
    LabelLampLegend4 = legend(QStringLiteral("Over Range"), this, 11, 65, true);
    LabelLampLegend4->hide();

    aslActive = new TStatusLamp(this, Qt::green, Qt::red);
    aslActive->setGeometry(0, 5, 10, 10);
    aslAnalysis = new TStatusLamp(this, Qt::green, Qt::red);
    aslAnalysis->setGeometry(0, 21, 10, 10);
    aslDryer = new TStatusLamp(this, Qt::green, Qt::red);
    aslDryer->setGeometry(0, 45, 10, 10);
    aslOvrRange = new TStatusLamp(this, Qt::red, Qt::gray);
    aslOvrRange->setGeometry(0, 66, 10, 10);
    aslOvrRange->hide();

    TVDetector1 = new TTVDetector(this);
    TVDetector1->move(50, 23);
    TVDetector1->raise();
    CorvPipework1 = new TCorvPipework(this);
    CorvPipework1->move(50, 65);
    CorvPipework1->setSampling(scNotSampling);

    PanelSignal = readOut(QString(), this, 50, 0, 63, 20, Qt::black);
    PanelSignal->setAlignment(Qt::AlignCenter);
    PanelPrimary = readOut(QStringLiteral("P:    "), this, 50, 66, 45, 20, Qt::red);
    PanelPrimary->hide();
    PanelBoost = readOut(QStringLiteral("B:    "), this, 96, 66, 45, 20, Qt::red);
    PanelBoost->hide();

    pnlOnOff = new QWidget(this);
    pnlOnOff->setGeometry(0, 100, 19, 36);
    OnOffSwitch = new TPanelSwitch(TPanelSwitch::Power, pnlOnOff);
    OnOffSwitch->move(0, 0);
    connect(OnOffSwitch, &TPanelSwitch::clicked, this, &TTavorineFrontPanel::DoPowerSwitch);
    pnlGasOnOff = new QWidget(this);
    pnlGasOnOff->setGeometry(0, 138, 19, 28);
    GasOnOffSwitch = new TPanelSwitch(TPanelSwitch::Gas, pnlGasOnOff);
    GasOnOffSwitch->move(0, 0);
    connect(GasOnOffSwitch, &TPanelSwitch::clicked, this, &TTavorineFrontPanel::DoGasSwitch);
}

// Lays an opaque sheet from y 22 down to the panel's bottom edge (22 + 246 = 268). Showing it
// hides the ordinary widgets beneath without touching them one by one; what must stay visible is
// raised above it in layOutForModel.
void TTavorineFrontPanel::buildKeldermont() {
    KdPanel = new QWidget(this);
    KdPanel->setGeometry(0, 22, 185, 246);
    KdPanel->setAutoFillBackground(true);
    GasUnit = new TGasUnit(KdPanel);
    GasUnit->move(10, 0);
    GasUnit->setCommand(QStringLiteral("!G3L"));
    // Remembers what the picture already shows, so that refresh passes on a command only when it
    // differs.
    gasUnitCommand_ = QStringLiteral("!G3L");
    auto hose = [this](int x, int y, int w, int h, const QColor& c) {
        auto* p = new THose(KdPanel);
        p->setGeometry(x, y, w, h);
        p->setWallColour(Qt::black);
        p->setInnerColour(c);
        return p;
    };
    auto bend = [this](int x, int y, const QColor& c) {
        auto* p = new TBend(KdPanel);
        p->setGeometry(x, y, 6, 6);
        p->setWallColour(Qt::black);
        p->setInnerColour(c);
        p->setOrientation(boNW);
        return p;
    };
    // The pieces meet end to end: HoseSample2 starts at x 1 and is 113 wide, so the bend sits at
    // 114, and HoseSample3 ends at 225 + 12 = 237, the bend's top. Moving one piece means moving
    // its neighbours.
    HoseSample2 = hose(1, 237, 113, 6, FSampleColour);
    BendSample23 = bend(114, 237, FSampleColour);
    HoseSample3 = hose(114, 225, 6, 12, FSampleColour);
    HoseGas1 = hose(1, 227, 49, 6, FPurgeColour);
    BendGas12 = bend(50, 227, FPurgeColour);
    HoseGas2 = hose(50, 217, 6, 10, FPurgeColour);
    HoseSMGas1 = hose(146, 225, 6, 12, FIdleColour);
    BendSMGas12 = bend(146, 237, FIdleColour);
    HoseSMGas2 = hose(123, 237, 23, 6, FIdleColour);
    KdPanel->hide();
}

// The legends were placed for a narrow 10-pixel face. In a wider one they would
// run under the lamp or the picture beside them, or into the legend below: all
// of them take the largest size (10 down to 7 pixels) at which each has room.
void TTavorineFrontPanel::fitLegends() {
    struct Room {
        QLabel* label;
        int width, height;
        bool wrap;
    };
    const bool kd = laidOutType_ == mtKD;
    // Each room ends where the next thing starts. Ordinarily a legend at x 11 with 38 pixels ends
    // at 49, just before the pictures at 50, and the heights chain: 5 + 15 = 20, 20 + 24 = 44, 44
    // + 21 = 65, 65 + 34 = 99, above the power switch at 100. For the Keldermont, 11 + 30 = 41
    // stays clear of the lamp at 42, and 4 + 18 = 22 is the top of KdPanel. A position changed in
    // layOutForModel needs its numbers changed here too.
    const QList<Room> rooms =
        kd ? QList<Room>{{LabelLampLegend1, 30, 18, false}, {LabelLampLegend2, 24, 18, false},
                         {LabelLampLegend3, 95, 18, false}}
           : QList<Room>{{LabelLampLegend1, 38, 15, false}, {LabelLampLegend2, 38, 24, true},
                         {LabelLampLegend3, 38, 21, true}, {LabelLampLegend4, 38, 34, true}};
    // Starts from the panel's own font on each call, so legends can grow again after a shorter
    // text. If even 7 pixels is too large, the loop ends with 7 set and that size is used.
    QFont f = font();
    for (int px = 10; px >= 7; --px) {
        f.setPixelSize(px);
        const QFontMetrics fm(f);
        bool fits = true;
        for (const Room& r : rooms) {
            // Wrapping breaks at spaces, so each word of a wrapped legend must fit the width by
            // itself; an unwrapped legend is measured as one piece.
            const QStringList words =
                r.wrap ? r.label->text().split(u' ', Qt::SkipEmptyParts) : QStringList{r.label->text()};
            for (const QString& w : words)
                fits = fits && fm.horizontalAdvance(w) <= r.width;
            const int flags = r.wrap ? int(Qt::TextWordWrap) : 0;
            fits = fits && fm.boundingRect(QRect(0, 0, r.width, 1000), flags, r.label->text()).height() <= r.height;
        }
        if (fits)
            break;
    }
    for (const Room& r : rooms) {
        r.label->setFont(f);
        r.label->setWordWrap(r.wrap);
        if (r.wrap) {
            r.label->setFixedWidth(r.width);
        } else {
            // An earlier setFixedWidth set the minimum as well; without clearing it the label
            // could not become narrower than that.
            r.label->setMinimumWidth(0);
            r.label->setMaximumWidth(r.width);
        }
        r.label->adjustSize();
    }
}

// Sets the ordinary positions first and lets the Keldermont branch override them, so the lamps,
// legends and signal read-out go back to their places when another type follows a Keldermont.
void TTavorineFrontPanel::layOutForModel() {
    const TTavorineType t = inst_.TavorineType();
    // Recorded before fitLegends runs, because that method picks its rooms from laidOutType_.
    laidOutType_ = t;
    laidOutVersion_ = inst_.version;
    // Common placing.
    PanelSignal->move(50, 0);
    aslActive->move(0, 5);
    aslAnalysis->move(0, 21);
    aslDryer->move(0, 45);
    LabelLampLegend1->move(11, 5);
    LabelLampLegend2->move(11, 20);
    LabelLampLegend3->move(11, 44);
    // The legends the Keldermont's layout replaced.
    LabelLampLegend2->setText(strtavConst2);
    LabelLampLegend3->setText(strtavConst3);
    for (QLabel* l : {LabelLampLegend2, LabelLampLegend3}) {
        l->setWordWrap(true);
        l->setFixedWidth(40);
        l->adjustSize();
    }
    fitLegends();
    KdPanel->lower();
    KdPanel->hide();
    pnlOnOff->move(0, 100);

    if (t == mtKD) {
        KdPanel->raise();
        KdPanel->show();
        PanelSignal->move(13, 25);
        // The read-out now lies inside KdPanel's area, and KdPanel was just raised, so it must be
        // raised in turn. The power switch gets the same below; the gas switch does not and stays
        // covered.
        PanelSignal->raise();
        aslActive->move(0, 4);
        aslAnalysis->move(42, 4);
        aslDryer->move(78, 4);
        LabelLampLegend1->move(11, 4);
        LabelLampLegend2->move(53, 4);
        LabelLampLegend3->move(89, 4);
        LabelLampLegend2->setText(QStringLiteral("Gas1"));
        LabelLampLegend3->setText(QStringLiteral("Gas2"));
        for (QLabel* l : {LabelLampLegend2, LabelLampLegend3}) {
            l->setWordWrap(false);
            l->setMinimumWidth(0);
            l->setMaximumWidth(QWIDGETSIZE_MAX);
            l->adjustSize();
        }
        // The list type is spelled out because lamps and labels are different classes, and a bare
        // brace list of them would not compile.
        for (QWidget* w : std::initializer_list<QWidget*>{aslActive, aslAnalysis, aslDryer, LabelLampLegend1,
                                                          LabelLampLegend2, LabelLampLegend3})
            w->raise();
        pnlOnOff->raise();
        pnlOnOff->move(0, 100);
        // Fitted a second time, since the call above measured the ordinary texts and not "Gas1"
        // and "Gas2".
        fitLegends();
        return;
    }
    if (t == mtAA_V3)
        return;
    TVDetector1->SetInstrumentType(detectorType(t));
    TVDetector1->show();
    CorvPipework1->setVisible(t == mtCorvath);
    const bool brandolin = t == mtBrandolin;
    PanelPrimary->setVisible(brandolin);
    PanelBoost->setVisible(brandolin);
    PanelPrimary->raise();
    PanelBoost->raise();
}

void TTavorineFrontPanel::refresh() {
    const TTavorinePanel& p = inst_.Panel;
    // The layout must be right before the rest is filled in: a change of the over-range text below
    // refits the legends to the rooms of the type laid out here.
    if (laidOutType_ != inst_.TavorineType() || laidOutVersion_ != inst_.version)
        layOutForModel();
    aslActive->setLit(p.activeLamp);
    aslAnalysis->setLit(p.analysisGasLamp);
    aslDryer->setLit(p.dryerGasLamp);
    aslOvrRange->setVisible(p.overRangeVisible);
    LabelLampLegend4->setVisible(p.overRangeVisible);
    const QString overRange = p.bubbleAlarmLegend ? QStringLiteral("Bubble Alarm") : QStringLiteral("Over Range");
    // The legends share one font size, so a new text here can change the size of the others; an
    // unchanged text needs no measuring.
    if (LabelLampLegend4->text() != overRange) {
        LabelLampLegend4->setText(overRange);
        fitLegends();
    }
    aslOvrRange->setLit(p.overRangeLamp);

    // The signal is blanked when not shown, while the primary and boost read-outs keep their last
    // text.
    PanelSignal->setText(p.signalShown ? PanelSignalText(p.signal) : QString());
    if (p.primaryShown)
        PanelPrimary->setText(PanelPrimaryText(p.primary));
    if (p.boostShown)
        PanelBoost->setText(PanelBoostText(p.boost));

    LabSelector1->setCondition(p.selector);
    if (inst_.TavorineType() == mtCorvath)
        CorvPipework1->setSampling(p.pipework);
    // setRPM takes an int8_t, so the speed is limited first: 200 becomes 127, where a bare cast
    // would give -56 and stop the picture.
    Circulon1->setRPM(int8_t(qBound(0, inst_.Pump1rpm(), 127)));
    Circulon2->setRPM(int8_t(qBound(0, inst_.Pump2rpm(), 127)));

    OnOffSwitch->setOn(p.powerSwitchOn);
    OnOffSwitch->setToolTip(p.powerSwitchOn ? strtavConst7 : strtavConst6);
    GasOnOffSwitch->setOn(p.gasSwitchOn);
    GasOnOffSwitch->setToolTip(QString());

    // An empty command leaves the gas unit as last drawn.
    if (!p.gasUnitCommand.isEmpty() && p.gasUnitCommand != gasUnitCommand_) {
        gasUnitCommand_ = p.gasUnitCommand;
        GasUnit->setCommand(gasUnitCommand_);
    }
    drawKeldermontPipes();
}

void TTavorineFrontPanel::drawKeldermontPipes() {
    const TTavorinePanel& p = inst_.Panel;
    // The path is redrawn on the first refresh that finds kdSamplingPath set; sampledDrawn_ keeps
    // later ones from repeating it. The gas colour further down is set on each call, green with
    // argon on and red with it off.
    if (p.kdSamplingPath && !sampledDrawn_) {
        sampledDrawn_ = true;
        BendSample23->setOrientation(boNW);
        BendSample23->setInnerColour(FSampleColour);
        HoseSample3->setInnerColour(FSampleColour);
        HoseSample2->resize(137, HoseSample2->height());
        for (TPipeShape* s : std::initializer_list<TPipeShape*>{HoseSMGas1, BendSMGas12, HoseSMGas2})
            s->setInnerColour(FIdleColour);
        HoseSMGas2->setGeometry(173, HoseSMGas2->y(), 23, HoseSMGas2->height());
    }
    const QColor argon = p.kdArgonOn ? FPurgeColour : QColor(Qt::red);
    for (TPipeShape* s : std::initializer_list<TPipeShape*>{HoseGas1, BendGas12, HoseGas2})
        s->setInnerColour(argon);
}

// ResetOnOffButton comes before OnPower, so the signal carries PowerOn as it stands after that
// call. The rocker is not touched here; refresh sets it from powerSwitchOn.
void TTavorineFrontPanel::DoPowerSwitch() {
    if (inst_.Running)
        return;
    inst_.ResetOnOffButton(!inst_.PowerOn);
    emit inst_.OnPower(&inst_, inst_.PowerOn);
}

void TTavorineFrontPanel::DoGasSwitch() {
    if (inst_.Running)
        return;
    inst_.ResetGasOnOffButton(!inst_.GasOn);
    emit inst_.OnGasSwitch(&inst_, inst_.GasOn);
}

// exec blocks until the dialog is closed, so true means it has been shown and is gone again.
// Events still queued at that point are handled before the return.
bool TTavorineFrontPanel::ShowPumpDialog(int pump) {
    if (inst_.Running || !inst_.PowerOn || (pump != 1 && pump != 2))
        return false;
    TPumpDialog dlg(inst_, pump, this);
    dlg.exec();
    QCoreApplication::processEvents();
    return true;
}

// The texts are updated before the strtavConst strings are read, and the legends are fitted again
// because new words may be wider.
void TTavorineFrontPanel::SetLanguage() {
    UpdateTavorineTexts();
    LabelLampLegend1->setText(strtavConst1);
    LabelLampLegend2->setText(strtavConst2);
    LabelLampLegend3->setText(strtavConst3);
    fitLegends();
    OnOffSwitch->setToolTip(inst_.PowerOn ? strtavConst7 : strtavConst6);
}

} // namespace tav
