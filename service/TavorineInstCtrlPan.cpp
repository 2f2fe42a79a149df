/*
 * Runs an instrument panel on top of a serial driver: controls queue commands, a timer polls the
 * instrument, and driver signals bring the answers back to the labels. Commands from the controls
 * go through Enqueue and Pump, which run one operation at a time when the line is free; RunCommand
 * tells whether it succeeded, and Apply then confirms or reverts the radio group. Poll and
 * commands share the line, so PollTick gives way while it is busy or queue_ holds work. The trap
 * cycle is a chain of timers (heat, cool, repeat) whose steps pass through the same queue.
 */
#include "service/TavorineInstCtrlPan.h"

#include "platform/Dialogs.h"
#include "platform/serial/SerialTiming.h"
#include "service/RadioGroup.h"
#include "service/SlideSwitch.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <cmath>

namespace tav::svc {

namespace {
QString oneDecimal(double v) { return QString::number(v, 'f', 1); }

QLabel* label(const QString& text, QWidget* parent, int x, int y, int w = -1) {
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    if (w > 0)
        l->resize(w, l->sizeHint().height());
    else
        l->adjustSize();
    return l;
}

QSlider* trackBar(QWidget* parent, int x, int y, int page) {
    auto* t = new QSlider(Qt::Horizontal, parent);
    t->setRange(0, 255);
    t->setPageStep(page);
    t->setTickPosition(QSlider::TicksBelow);
    t->setTickInterval(32);
    t->setGeometry(x, y, 180, 26);
    return t;
}
} // namespace

// ---- Status light -----------------------------------------------------------

TStatusLight::TStatusLight(QWidget* parent) : QWidget(parent) { setFixedSize(14, 14); }

void TStatusLight::SetLit(bool on) {
    lit_ = on;
    update();
}

void TStatusLight::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(64, 64, 64));
    p.setBrush(lit_ ? QColor(255, 0, 0) : QColor(128, 128, 128));
    p.drawEllipse(rect().adjusted(1, 1, -1, -1));
}

// ---- Panel ------------------------------------------------------------------

TTavorineInstCtrlPan::TTavorineInstCtrlPan(QWidget* parent, SerialPort* port) : QFrame(parent) {
    TavorineInstNonVis = new TTavorineInstNonVis(this, port);
    TimerControl = new QTimer(this);
    TimerControl->setInterval(int(SerialTiming::scaledMs(kPollMs)));
    TimerHeat = new QTimer(this);
    TimerHeat->setInterval(int(SerialTiming::scaledMs(5000)));
    TimerCool = new QTimer(this);
    TimerCool->setInterval(int(SerialTiming::scaledMs(120000)));
    TimerRepeatCycle = new QTimer(this);
    TimerRepeatCycle->setInterval(int(SerialTiming::scaledMs(150000)));
    connect(TimerControl, &QTimer::timeout, this, &TTavorineInstCtrlPan::PollTick);
    connect(TimerHeat, &QTimer::timeout, this, &TTavorineInstCtrlPan::HeatTimer);
    connect(TimerCool, &QTimer::timeout, this, &TTavorineInstCtrlPan::CoolTimer);
    connect(TimerRepeatCycle, &QTimer::timeout, this, &TTavorineInstCtrlPan::RepeatTimer);
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    retry_->setInterval(int(SerialTiming::ticksToMs(1)));
    connect(retry_, &QTimer::timeout, this, &TTavorineInstCtrlPan::Pump);

    auto* d = TavorineInstNonVis;
    // The driver's timed commands wait while one of ours is under way.
    d->LineHeld = [this] { return depth_ > 0; };
    connect(d, &TTavorineInstNonVis::OnCheckOperation, this, &TTavorineInstCtrlPan::CheckOperation);
    connect(d, &TTavorineInstNonVis::OnSignalReady, this, &TTavorineInstCtrlPan::SignalReady);
    connect(d, &TTavorineInstNonVis::OnWarmUp, this, [this] { DoWarmUp(); });
    connect(d, &TTavorineInstNonVis::OnTVAction, this, &TTavorineInstCtrlPan::DriverAction);
    connect(d, &TTavorineInstNonVis::OnTVError, this, &TTavorineInstCtrlPan::DriverError);

    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    resize(477, 130);
    BuildControls();
    SetPortNumber(1);
    SetInstrumentType(Mostrel);
}

TTavorineInstCtrlPan::~TTavorineInstCtrlPan() {
    TimerControl->stop();
    TimerHeat->stop();
    TimerCool->stop();
    TimerRepeatCycle->stop();
    retry_->stop();
    // The hook and the connected slots use this panel's members, and the driver is not deleted
    // here, so both are cut before those members go.
    TavorineInstNonVis->LineHeld = nullptr;
    TavorineInstNonVis->disconnect(this);
}

void TTavorineInstCtrlPan::BuildControls() {
    GroupBox1 = new QGroupBox(QStringLiteral("Signal Reading"), this);
    GroupBox1->setGeometry(8, 4, 120, 52);
    pnlSignalControl = new QLabel(QStringLiteral("#.###"), GroupBox1);
    pnlSignalControl->setGeometry(8, 20, 104, 24);
    pnlSignalControl->setAlignment(Qt::AlignCenter);
    pnlSignalControl->setFrameShape(QFrame::Box);
    pnlSignalControl->setAutoFillBackground(true);
    QPalette pal = pnlSignalControl->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pnlSignalControl->setPalette(pal);

    // Tag is what Send switches on to choose the driver command, so each number here must match
    // its case there: 0 gain, 1 mode, 2 and 3 gases, 4 sample valve, 5 and 6 pumps.
    rgGain = new TRadioGroup(QStringLiteral("Gain Setting"), this, 4);
    rgGain->Tag = 0;
    rgGain->setGeometry(134, 4, 200, 52);
    rgMode = new TRadioGroup(QStringLiteral("Mode Setting"), this, 3);
    rgMode->Tag = 1;
    rgMode->setGeometry(340, 4, 170, 52);
    QFont small = font();
    small.setPixelSize(9);
    rgMode->setFont(small);

    gbxAll = new QGroupBox(this);
    gbxAll->setGeometry(8, 58, 502, 100);
    rgAnalysisGas = new TRadioGroup(QStringLiteral("Analysis Gas"), gbxAll, 2);
    rgAnalysisGas->Tag = 2;
    rgAnalysisGas->setGeometry(6, 4, 96, 44);
    ebxGas1 = new QLineEdit(QStringLiteral("    #####"), gbxAll);
    ebxGas1->setReadOnly(true);
    ebxGas1->setGeometry(6, 52, 96, 22);
    rgDryerGas = new TRadioGroup(QStringLiteral("Dryer Gas"), gbxAll, 2);
    rgDryerGas->Tag = 3;
    rgDryerGas->setGeometry(104, 4, 94, 44);
    ebxGas2 = new QLineEdit(QStringLiteral("    #####"), gbxAll);
    ebxGas2->setReadOnly(true);
    ebxGas2->setGeometry(104, 52, 94, 22);
    rgSampleValve = new TRadioGroup(QStringLiteral("Sample Valve"), gbxAll, 2);
    rgSampleValve->Tag = 4;
    rgSampleValve->setGeometry(200, 4, 94, 44);
    Button1 = new QPushButton(QStringLiteral("Serial Test"), gbxAll);
    Button1->setToolTip(QStringLiteral("Serial Test"));
    Button1->setGeometry(200, 52, 94, 24);
    rgPump1 = new TRadioGroup(QStringLiteral("Pump 1 Speed"), gbxAll, 2);
    rgPump1->Tag = 5;
    rgPump1->setGeometry(298, 4, 100, 90);
    rgPump2 = new TRadioGroup(QStringLiteral("Pump 2 Speed"), gbxAll, 2);
    rgPump2->Tag = 6;
    rgPump2->setGeometry(400, 4, 98, 90);

    lblGCgas = new QLabel(QStringLiteral("Gas Alarm On  "), this);
    lblGCgas->move(516, 2);
    lblGCgas->adjustSize();
    GasAlarmSwitch_GC = new TSlideSwitch(this);
    GasAlarmSwitch_GC->move(527, 17);
    connect(GasAlarmSwitch_GC, &TSlideSwitch::OnClick, this,
            [this] { SetGCGasAlarmSetting(GasAlarmSwitch_GC->BitSet() ? 2 : 0); });

    gbxCorvath = new QGroupBox(this);
    gbxCorvath->setGeometry(8, 160, 502, 84);
    rgValve1 = new TRadioGroup(QStringLiteral("Valve 1"), gbxCorvath, 2);
    rgValve2 = new TRadioGroup(QStringLiteral("Valve 2"), gbxCorvath, 2);
    rgValve3 = new TRadioGroup(QStringLiteral("Valve 3"), gbxCorvath, 2);
    rgCooling = new TRadioGroup(QStringLiteral("Cooling"), gbxCorvath, 2);
    rgHeater = new TRadioGroup(QStringLiteral("Heater"), gbxCorvath, 2);
    // Tags run on from 7: valves 7 to 9, cooling 10, heater 11, so the order of the list below is
    // part of the mapping in Send.
    int x = 6, tag = 7;
    for (TRadioGroup* g : {rgValve1, rgValve2, rgValve3, rgCooling, rgHeater}) {
        g->Tag = tag++;
        g->setGeometry(x, 4, 96, 44);
        x += 98;
    }
    btnCorvCycle = new QPushButton(QStringLiteral("Start Trap Cycle"), gbxCorvath);
    btnCorvCycle->setToolTip(QStringLiteral("Start Trap Cycle"));
    btnCorvCycle->setGeometry(6, 52, 120, 26);
    btnCorvCycle->setEnabled(false);
    lblCorvCycleStat = new QLabel(gbxCorvath);
    lblCorvCycleStat->setGeometry(134, 56, 320, 18);
    connect(btnCorvCycle, &QPushButton::clicked, this, [this] {
        // What the click means is decided now: a second report of a lost gas
        // (or a second click) queued behind a stop must not start the cycle again.
        const bool start = btnCorvCycle->text() == QLatin1String("Start Trap Cycle") && !cycleStartQueued_;
        if (start)
            cycleStartQueued_ = true;
        // Two quick clicks from idle queue start = true and then false: the first entry starts the
        // cycle, the second stops it. A queued stop that finds the cycle already off does nothing,
        // since start equals FCorvCycleOn. The button text is the state tested above, so it must
        // match the literals set in CorvCycleClick and StopCycle.
        Enqueue(nullptr, [this, start] {
            if (start)
                cycleStartQueued_ = false;
            if (start != FCorvCycleOn)
                CorvCycleClick();
        });
    });

    gbxBrandolin = new QGroupBox(QStringLiteral("Lamp Current Setting"), this);
    gbxBrandolin->setGeometry(8, 160, 502, 170);
    label(QStringLiteral("Primary (mA):"), gbxBrandolin, 8, 22);
    Label5 = label(QStringLiteral("##"), gbxBrandolin, 120, 22, 40);
    lblPrimary = label(QStringLiteral("##"), gbxBrandolin, 160, 22, 40);
    tbPrimary = trackBar(gbxBrandolin, 8, 38, 32);
    label(QStringLiteral("Boost (mA):"), gbxBrandolin, 8, 68);
    Label6 = label(QStringLiteral("##"), gbxBrandolin, 120, 68, 40);
    lblBoost = label(QStringLiteral("##"), gbxBrandolin, 160, 68, 40);
    tbBoost = trackBar(gbxBrandolin, 8, 84, 21);
    label(QStringLiteral("Pulsed Frequency (Hz):"), gbxBrandolin, 8, 114);
    Label14 = label(QStringLiteral("##"), gbxBrandolin, 150, 114, 40);
    lblFrequency = label(QStringLiteral("##"), gbxBrandolin, 192, 114, 40);
    tbFrequency = trackBar(gbxBrandolin, 8, 130, 21);
    tbFrequency->setEnabled(false);
    btnApplyFrequency = new QPushButton(QStringLiteral("Apply"), gbxBrandolin);
    btnApplyFrequency->setToolTip(QStringLiteral("Set Frequency"));
    btnApplyFrequency->setGeometry(194, 130, 50, 24);
    btnApplyFrequency->setEnabled(false);
    label(QStringLiteral("Duty Cycle"), gbxBrandolin, 260, 22);
    cbxDutyCycle = new QComboBox(gbxBrandolin);
    cbxDutyCycle->setGeometry(260, 38, 80, 22);
    cbxDutyCycle->setEnabled(false);
    btnApplyDutyCycle = new QPushButton(QStringLiteral("Apply"), gbxBrandolin);
    btnApplyDutyCycle->setToolTip(QStringLiteral("Set Duty Cycle"));
    btnApplyDutyCycle->setGeometry(346, 37, 50, 24);
    btnApplyDutyCycle->setEnabled(false);
    sedtQ = new QSpinBox(gbxBrandolin);
    sedtQ->setRange(0, 255);
    sedtQ->setGeometry(260, 70, 56, 22);
    sedtQ->setEnabled(false);
    btnSetQ = new QPushButton(QStringLiteral("Q"), gbxBrandolin);
    btnSetQ->setToolTip(QStringLiteral("Set subtraction On/Off"));
    btnSetQ->setGeometry(320, 69, 30, 24);
    btnSetQ->setEnabled(false);
    aslOvrRang = new TStatusLight(gbxBrandolin);
    aslOvrRang->move(260, 104);
    label(QStringLiteral("OverRange"), gbxBrandolin, 278, 104);
    label(QStringLiteral("Flame Status:"), gbxBrandolin, 260, 126);
    lblFlame = label(QStringLiteral("#####"), gbxBrandolin, 340, 126, 50);
    lblFlameTemp = label(QStringLiteral("#####"), gbxBrandolin, 394, 126, 50);
    btnSetCurrent = new QPushButton(QStringLiteral("Lamp"), gbxBrandolin);
    btnSetCurrent->setToolTip(QStringLiteral("Set Lamp Current"));
    btnSetCurrent->setGeometry(430, 34, 56, 50);

    // Connected after trackBar has set the ranges, so the value labels keep their ## until a bar
    // first moves.
    for (QSlider* t : {tbPrimary, tbBoost, tbFrequency})
        connect(t, &QSlider::valueChanged, this, [this, t] { TrackChanged(t); });
    connect(btnSetCurrent, &QPushButton::clicked, this, &TTavorineInstCtrlPan::SetCurrentClick);
    connect(btnApplyFrequency, &QPushButton::clicked, this, &TTavorineInstCtrlPan::ApplyFrequencyClick);
    connect(btnApplyDutyCycle, &QPushButton::clicked, this, &TTavorineInstCtrlPan::ApplyDutyCycleClick);
    connect(btnSetQ, &QPushButton::clicked, this, &TTavorineInstCtrlPan::SetQClick);
    connect(Button1, &QPushButton::clicked, this, [this] {
        Enqueue(nullptr, [this] { RunCommand([this] { TavorineInstNonVis->SerialTest(); }); });
    });

    for (TRadioGroup* g : {rgGain, rgMode, rgAnalysisGas, rgDryerGas, rgSampleValve, rgPump1, rgPump2, rgValve1,
                           rgValve2, rgValve3, rgCooling, rgHeater})
        connect(g, &TRadioGroup::OnClick, this, &TTavorineInstCtrlPan::RadioClick);

    gbxBrandolin->hide();
    gbxCorvath->hide();
    lblGCgas->hide();
    GasAlarmSwitch_GC->hide();
}

void TTavorineInstCtrlPan::SetPortNumber(int v) {
    FPortNumber = v;
    TavorineInstNonVis->SetPortNumber(v);
}

void TTavorineInstCtrlPan::SetInstrumentType(TInstrumentType t) {
    // A negative filledFor_ forces a fill even if the type is unchanged; FillLists then stores the
    // type there. A later call with the same type keeps the selections but evaluates the driver's
    // version again for the controls below.
    const bool changed = t != FInstrumentType || filledFor_ < 0;
    FInstrumentType = t;
    const bool gc = t == Mostrel_GC;
    gbxAll->setVisible(!gc);
    lblGCgas->setVisible(gc);
    GasAlarmSwitch_GC->setVisible(gc);
    gbxBrandolin->setVisible(t == Mbrandolin);
    gbxCorvath->setVisible(t == Mcorvath);
    if (t == Mbrandolin)
        gbxBrandolin->raise();
    if (t == Mcorvath)
        gbxCorvath->raise();
    // The lists follow the type; filling them sends nothing.
    if (changed)
        FillLists();
    const bool modes = t != Mbrandolin;
    rgMode->SetItemEnabled(0, modes);
    rgMode->SetItemEnabled(1, modes);
    const bool v70 = t == Mbrandolin && TavorineInstNonVis->version == 70;
    for (QWidget* w : std::initializer_list<QWidget*>{tbFrequency, btnApplyFrequency, cbxDutyCycle, btnApplyDutyCycle,
                                                      btnSetQ, sedtQ})
        w->setEnabled(v70);
    FitToContents();
    update();
}

void TTavorineInstCtrlPan::FillLists() {
    filledFor_ = FInstrumentType;
    if (FInstrumentType == Mostrel_AA)
        rgMode->SetItems({QStringLiteral("Abs"), QStringLiteral("Ref"), QStringLiteral("Trans")});
    else
        rgMode->SetItems({QStringLiteral("Ratio"), QStringLiteral("Ref"), QStringLiteral("Emission")});
    if (FInstrumentType == Mbrandolin)
        rgMode->SetItemIndex(2, false);
    if (FInstrumentType == Mostrel_AA)
        rgGain->SetItems({QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("10"), QStringLiteral("30")});
    else
        rgGain->SetItems({QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("100"), QStringLiteral("1000")});
    for (TRadioGroup* g : {rgAnalysisGas, rgDryerGas, rgSampleValve, rgValve3, rgValve2, rgValve1, rgCooling, rgHeater}) {
        g->SetItems({QStringLiteral("Off"), QStringLiteral("On")});
        g->SetItemIndex(0, false);
    }
    for (TRadioGroup* g : {rgPump1, rgPump2}) {
        g->SetItems({QStringLiteral("Off"), QStringLiteral("Idle"), QStringLiteral("Half"), QStringLiteral("Full")});
        g->SetItemIndex(0, false);
    }
    // Nothing is confirmed yet: the items shown are what the initial state sends.
    confirmed_.clear();
    // Runs after the selections above: Apply falls back to these entries when a command fails, so
    // a value taken earlier would restore the wrong item. Groups without a selection are entered
    // as -1.
    for (TRadioGroup* g : findChildren<TRadioGroup*>())
        confirmed_.insert(g, g->ItemIndex());
    // Entry i stands for 100 - 12.5 * i percent, so index 4 is 50 %. The index itself goes to
    // SetDutyCycle and comes back in CheckOperation, so the order must stay.
    cbxDutyCycle->clear();
    cbxDutyCycle->addItems({QStringLiteral("100 %"), QStringLiteral("87.5 %"), QStringLiteral("75 %"),
                            QStringLiteral("62.5 %"), QStringLiteral("50 %"), QStringLiteral("37.5 %"),
                            QStringLiteral("25 %"), QStringLiteral("12.5 %"), QStringLiteral("0 %")});
    cbxDutyCycle->setCurrentIndex(4);
}

void TTavorineInstCtrlPan::FitToContents() {
    QRect r(0, 0, 477, 130);
    // isHidden() is used rather than isVisible(), which is false for every child until the panel
    // itself is shown. With only gbxAll and the top row showing, right is 8 + 502 - 1 = 509 and
    // bottom is 58 + 100 - 1 = 157, giving a size of 517 by 165.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->isHidden())
            r = r.united(w->geometry());
    setFixedSize(r.right() + 8, r.bottom() + 8);
}

void TTavorineInstCtrlPan::SetGCGasAlarmSetting(int v) {
    if (v < 0 || v > 255)
        throw ERangeError(QStringLiteral("%1 is not within the valid range of %2..%3").arg(v).arg(0).arg(255));
    FGCGasAlarmSetting = v;
    // Only bit 1 of the setting counts: 2 or 3 switches the alarm on and gives the driver 1, while
    // 0, 1 or 4 gives 0. SetBitSet emits no OnClick, so this does not call itself again.
    GasAlarmSwitch_GC->SetBitSet(v & 0x02);
    TavorineInstNonVis->GcAlarmValue = GasAlarmSwitch_GC->BitSet() ? 1 : 0;
}

// Returns false only for a SerialPortError; other exceptions pass through to the caller. The poll
// is stopped before the dialog opens, so that no further tick hits the failed port while the
// message waits.
bool TTavorineInstCtrlPan::Guarded(const std::function<void()>& f) {
    try {
        f();
        return true;
    } catch (const SerialPortError& e) {
        portError_ = true;
        StopPoll();
        Dialogs::current().messageDlg(e.text(), MsgType::Error, {MsgResult::Ok});
        return false;
    }
}

// Success takes two things: no port exception and no error signal, since DriverError sets failed_
// while depth_ is above zero. A driver call that returns normally after emitting OnTVError thus
// still gives false. portError_ keeps its value after the return, because callers test it to
// decide about the poll and the buttons.
bool TTavorineInstCtrlPan::RunCommand(const std::function<void()>& f) {
    // A counter, because calls nest: Pump raises it to 1 and RunCommand inside the operation to 2,
    // and the driver's timed commands must stay held until both are done.
    ++depth_;
    failed_ = false;
    portError_ = false;
    const bool reached = Guarded(f);
    const bool ok = reached && !failed_;
    failed_ = false;
    --depth_;
    return ok;
}

// g names the group whose selection the operation will send, or is null; Apply searches the queue
// for it. The operation may run before this returns if the line is free, so callers finish their
// own state first.
void TTavorineInstCtrlPan::Enqueue(TRadioGroup* g, std::function<void()> op) {
    queue_.append({g, std::move(op)});
    Pump();
}

void TTavorineInstCtrlPan::Pump() {
    if (queue_.isEmpty())
        return;
    if (LineBusy()) {
        if (!retry_->isActive())
            retry_->start();
        return;
    }
    // Taken off before it runs, so that Apply, searching queue_, finds later choices and not the
    // one in progress.
    const Pending p = queue_.takeFirst();
    ++depth_;
    p.op();
    --depth_;
    // The rest waits for the timer, one operation per tick, so the event loop gets a turn between
    // commands.
    if (!queue_.isEmpty() && !retry_->isActive())
        retry_->start();
}

void TTavorineInstCtrlPan::Activate() {
    // The groups this model has get their selected state once, in list order.
    if (!initialSent_) {
        // Set before sending, so that a second Activate does not repeat the series even if a port
        // error ended this one.
        initialSent_ = true;
        QList<TRadioGroup*> groups;
        if (FInstrumentType == Mbrandolin)
            groups << rgMode;
        if (FInstrumentType != Mostrel_GC)
            groups << rgAnalysisGas << rgDryerGas << rgSampleValve << rgPump1 << rgPump2;
        if (FInstrumentType == Mcorvath)
            groups << rgValve1 << rgValve2 << rgValve3 << rgCooling << rgHeater;
        ++depth_;
        for (TRadioGroup* g : groups) {
            if (g->ItemIndex() < 0)
                continue;
            Apply(g, g->ItemIndex());
            // A port error leaves at once, without setting InstrumentActive or starting the poll;
            // a command that merely went unanswered lets the series go on.
            if (portError_) {
                --depth_;
                return;
            }
        }
        --depth_;
    }
    InstrumentActive = true;
    StartPoll();
}

void TTavorineInstCtrlPan::StopPoll() { TimerControl->stop(); }

void TTavorineInstCtrlPan::StartPoll() {
    if (InstrumentActive)
        TimerControl->start();
}

void TTavorineInstCtrlPan::RadioClick(TRadioGroup* g) {
    if (!InstrumentActive)
        return;
    // The item is taken at the click: a later click may change the group before this entry's turn,
    // and each choice is sent in order.
    const int item = g->ItemIndex();
    Enqueue(g, [this, g, item] {
        StopPoll();
        Apply(g, item);
        if (!portError_)
            StartPoll();
    });
}

// Selects by program without OnClick, then sends directly; firing it would queue the same command
// a second time through RadioClick.
bool TTavorineInstCtrlPan::Select(TRadioGroup* g, int item) {
    g->SetItemIndex(item, false);
    return Apply(g, item);
}

bool TTavorineInstCtrlPan::Apply(TRadioGroup* g, int item) {
    const bool heater = g == rgHeater && (item == 0 || item == 1);
    if (heater && item == 1) {
        // Whatever the answer, the heater may now be on: its time limit runs.
        heaterMayBeOn_ = true;
        // Started before the command goes out, because an instrument that obeys without answering
        // would otherwise heat with no limit.
        TimerHeat->start();
    }
    const bool ok = RunCommand([this, g, item] { Send(g, item); });
    if (ok) {
        confirmed_.insert(g, item);
        if (heater && item == 0) {
            heaterMayBeOn_ = false;
            TimerHeat->stop();
        }
        return true;
    }
    // A later choice of the same group still to come settles what it shows.
    for (const Pending& p : queue_)
        if (p.group == g)
            return false;
    // Back to the last confirmed item: a pump confirmed at Idle (1) whose change to Full (3) fails
    // shows Idle again.
    int shown = confirmed_.value(g, -1);
    if (heater && heaterMayBeOn_) {
        // An unanswered "off": shown on, and the time limit sends it again.
        if (item == 0)
            shown = 1;
        // The timer may be stopped here, as HeatTimer and StopCycle stop it before sending "off";
        // restarting it repeats the "off" after each interval until one is answered.
        if (!TimerHeat->isActive())
            TimerHeat->start();
    }
    g->SetItemIndex(shown, false);
    return false;
}

void TTavorineInstCtrlPan::Send(TRadioGroup* g, int i) {
    auto* d = TavorineInstNonVis;
    switch (g->Tag) {
    // Mode and gain go out in one command, so a change of either group carries the other's current
    // item along.
    case 0: d->SetModeGain(rgMode->ItemIndex(), i); break;
    case 1: d->SetModeGain(i, rgGain->ItemIndex()); break;
    case 2:
    case 3:
    case 10: {
        const TGasType gas = g->Tag == 2 ? gtAnalysis : g->Tag == 3 ? gtDryer : gtCooling;
        if (i == 0)
            d->CloseGas(gas);
        else if (i == 1)
            d->OpenGas(gas);
        break;
    }
    case 4:
        if (i == 0 || i == 1)
            d->SetHydrideValve(i == 1);
        break;
    case 5:
    case 6: {
        static const double speeds[] = {0, 10, 50, 100};
        // Tags 5 and 6 become pumps 1 and 2, and items 0 to 3 the speeds 0, 10, 50 and 100: tag 6
        // with item 2 calls SetSpeedPump(2, 50).
        if (i >= 0 && i <= 3)
            d->SetSpeedPump(g->Tag - 4, speeds[i]);
        break;
    }
    case 7:
    case 8:
    case 9:
        if (i == 0 || i == 1)
            d->SetCorvValve(g->Tag - 6, i == 1);
        break;
    case 11:
        if (i == 0 || i == 1)
            d->SetHeater(i == 1);
        break;
    default: break;
    }
}

void TTavorineInstCtrlPan::PollTick() {
    auto* d = TavorineInstNonVis;
    // A query sent inside a command's wait would empty its answer from the line.
    if (LineBusy() || !queue_.isEmpty())
        return;
    // Without an open port and DSR the tick is skipped and CheckNum stays, so polling picks up at
    // the same step.
    if (!d->ApdComPort1->isOpen() || !d->ApdComPort1->dsr())
        return;
    Guarded([this, d] {
        // One step per tick. Mbrandolin walks steps 0 to 6, seven ticks a round; the other types
        // go 0, 1, 7, where step 1 sends nothing and step 7 asks only for Mostrel_GC. CheckNum
        // moves on after the query, so a port error repeats the same step once polling resumes.
        // Guarded does not raise depth_ as RunCommand does, so a failed query is not counted as a
        // failed command.
        switch (d->CheckNum) {
        case 0:
            d->Check();
            d->CheckNum = 1;
            break;
        case 1:
            if (FInstrumentType == Mbrandolin) {
                d->ReadPrimaryCurrent();
                d->CheckNum = 2;
            } else {
                d->CheckNum = 7;
            }
            break;
        case 2: d->ReadBoostCurrent(); d->CheckNum = 3; break;
        case 3: d->Check_Flame_Temp(); d->CheckNum = 4; break;
        case 4: d->ReadPulsedFrequency(); d->CheckNum = 5; break;
        case 5: d->ReadDutyCycle(); d->CheckNum = 6; break;
        case 6: d->ReadQ(); d->CheckNum = 0; break;
        case 7:
            if (FInstrumentType == Mostrel_GC)
                d->Check_GC_Gas();
            d->CheckNum = 0;
            break;
        default: d->CheckNum = 0; break;
        }
    });
}

void TTavorineInstCtrlPan::CheckOperation(float s, const QString& reply) {
    auto* d = TavorineInstNonVis;
    // reply names the quantity that was answered; for gases and flame the values are in the
    // driver's fields and s plays no part in the labels.
    if (reply == QLatin1String("Gas1Gas2Flame")) {
        lblFlame->setText(d->Flame ? QStringLiteral("Present") : QStringLiteral("Absent"));
        ebxGas1->setText(d->Gas1 ? QStringLiteral("    Present") : QStringLiteral("     Absent"));
        ebxGas2->setText(d->Gas2 ? QStringLiteral("    Present") : QStringLiteral("     Absent"));
        // The first sight of the second gas unlocks the trap button, and nothing here locks it
        // again. Losing that gas during a cycle presses the button, so the stop waits its turn in
        // the queue instead of cutting into a command.
        if (d->Gas2 && !btnCorvCycle->isEnabled())
            btnCorvCycle->setEnabled(true);
        else if (!d->Gas2 && FCorvCycleOn)
            btnCorvCycle->click();
    } else if (reply == QLatin1String("BoostCurrent")) {
        lblBoost->setText(oneDecimal(s));
    } else if (reply == QLatin1String("PrimaryCurrent")) {
        lblPrimary->setText(oneDecimal(s));
    } else if (reply == QLatin1String("PulsedFrequency")) {
        lblFrequency->setText(oneDecimal(s));
    } else if (reply == QLatin1String("FlameTemp")) {
        lblFlameTemp->setText(QString::number(s, 'f', 0));
    } else if (reply == QLatin1String("DutyCycle")) {
        // s is the list index and not a percentage: 4 selects 50 %.
        const int i = int(std::lround(s));
        if (i >= 0 && i < cbxDutyCycle->count())
            cbxDutyCycle->setCurrentIndex(i);
    } else if (reply == QLatin1String("Qvalue")) {
        sedtQ->setValue(int(std::lround(s)));
    }
    DoCheckOperation(s, reply);
}

void TTavorineInstCtrlPan::SignalReady(float s, const QString& reply) {
    if (TavorineInstNonVis->version == 70 && FInstrumentType == Mbrandolin) {
        aslOvrRang->SetLit(false);
        // The reading comes in tenths, and bit 15 of the raw count marks over-range. For s =
        // 3286.8 raw is 32868, the bit is set, and the value shown is (32868 - 32768) * 0.1 =
        // 10.0.
        const long raw = std::lround(s / 0.1);
        if (raw & 0x8000) {
            aslOvrRang->SetLit(true);
            s = float((s / 0.1 - 32768) * 0.1);
        }
    }
    pnlSignalControl->setText(oneDecimal(s));
    DoSignalReady(s, reply);
}

void TTavorineInstCtrlPan::RestoreAfter(TTVActions a) {
    // Maps a finished action to the button that was disabled for it; setting the lamp is taken as
    // finished with its boost part. Other actions return without touching the poll.
    QPushButton* b = a == tvSetBoostCurrent ? btnSetCurrent
                     : a == tvSetPulsedFrequency ? btnApplyFrequency
                     : a == tvSetDutyCycle ? btnApplyDutyCycle
                                           : nullptr;
    if (!b)
        return;
    b->setEnabled(true);
    StartPoll();
}

void TTavorineInstCtrlPan::DriverAction(TTVActions a, bool ok) {
    RestoreAfter(a);
    DoAction(a, ok);
}

void TTavorineInstCtrlPan::DriverError(TTVActions a, bool ok) {
    // Our command under way failed (the driver's timed commands never run inside ours).
    if (depth_ > 0)
        failed_ = true;
    // A failed command gives its button and the poll back as well.
    RestoreAfter(a);
    DoError(a, ok);
}

void TTavorineInstCtrlPan::TrackChanged(QSlider* bar) {
    const int pos = bar->value();
    double v = pos;
    QLabel* out = Label14;
    if (bar == tbPrimary) {
        // Position 255 is shown as the full 40 mA, which pos * 40 / 256 would miss at 39.8;
        // position 128 gives 20.0.
        v = pos == 255 ? 40.0 : pos * 40.0 / 256.0;
        out = Label5;
    } else if (bar == tbBoost) {
        v = pos == 255 ? 60.0 : pos * 60.0 / 256.0;
        out = Label6;
    }
    bar->setToolTip(oneDecimal(v));
    out->setText(oneDecimal(v));
}

void TTavorineInstCtrlPan::SetCurrentClick() {
    StopPoll();
    btnSetCurrent->setEnabled(false);
    Enqueue(nullptr, [this] {
        // Stopped again, although the click already did so, because an operation queued earlier
        // may have restarted the poll meanwhile. The bars are read now too, so a move made while
        // this entry waited is included.
        StopPoll();
        RunCommand([this] { TavorineInstNonVis->SetLampCurrent(tbPrimary->value(), tbBoost->value()); });
        // Without a port error, the driver's action or error signal gives the button and the poll
        // back through RestoreAfter. After one, only the button returns here, as Guarded has
        // stopped the poll.
        if (portError_)
            btnSetCurrent->setEnabled(true);
    });
}

void TTavorineInstCtrlPan::ApplyFrequencyClick() {
    StopPoll();
    btnApplyFrequency->setEnabled(false);
    Enqueue(nullptr, [this] {
        StopPoll();
        RunCommand([this] { TavorineInstNonVis->SetPulsedFrequency(tbFrequency->value()); });
        if (portError_)
            btnApplyFrequency->setEnabled(true);
    });
}

void TTavorineInstCtrlPan::ApplyDutyCycleClick() {
    StopPoll();
    btnApplyDutyCycle->setEnabled(false);
    const int i = cbxDutyCycle->currentIndex();
    // The nine entries have indices 0 to 8, and -1 means no choice. The poll and the button are
    // restored before the throw because no queued entry would do it.
    if (i < 0 || i > 8) {
        StartPoll();
        btnApplyDutyCycle->setEnabled(true);
        throw ERangeError(QStringLiteral("An invalid Duty Cycle value has been entered"));
    }
    Enqueue(nullptr, [this, i] {
        StopPoll();
        RunCommand([this, i] { TavorineInstNonVis->SetDutyCycle(i); });
        if (portError_)
            btnApplyDutyCycle->setEnabled(true);
    });
}

void TTavorineInstCtrlPan::SetQClick() {
    StopPoll();
    btnSetQ->setEnabled(false);
    Enqueue(nullptr, [this] {
        StopPoll();
        RunCommand([this] { TavorineInstNonVis->SetQ(sedtQ->value()); });
        // RestoreAfter has no case for this action, so the poll and the button are given back
        // here.
        StartPoll();
        btnSetQ->setEnabled(true);
    });
}

// ---- Corvath trap cycle ------------------------------------------------------

void TTavorineInstCtrlPan::CorvCycleClick() {
    if (FCorvCycleOn) {
        StopCycle();
        return;
    }
    btnCorvCycle->setText(QStringLiteral("Stop Trap Cycle"));
    btnCorvCycle->setToolTip(QStringLiteral("Stop Trap Cycle"));
    // Inside the cycle the heater gets 4 s instead of the 5 s limit for manual use, both before
    // scaling. This must precede HeatStep, whose Select starts the timer.
    TimerHeat->setInterval(int(SerialTiming::scaledMs(4000)));
    FCorvCycleOn = true;
    // The trap's own switches are held while the cycle runs; Stop stays usable.
    for (TRadioGroup* g : {rgValve1, rgValve2, rgValve3, rgCooling, rgHeater})
        g->setEnabled(false);
    rgDryerGas->setEnabled(false);
    // The first failing command ends the chain: with the dryer gas unanswered, HeatStep does not
    // run and the heater is not switched on.
    if (!Select(rgDryerGas, 1) || !HeatStep())
        StopCycle();
}

void TTavorineInstCtrlPan::StopCycle() {
    btnCorvCycle->setText(QStringLiteral("Start Trap Cycle"));
    btnCorvCycle->setToolTip(QStringLiteral("Start Trap Cycle"));
    TimerHeat->setInterval(int(SerialTiming::scaledMs(5000)));
    // Stopped before the heater is switched off: if that "off" goes unanswered, Apply starts
    // TimerHeat again, and a stop placed after it would cancel the repeat.
    TimerHeat->stop();
    TimerCool->stop();
    TimerRepeatCycle->stop();
    // From here a timer entry still in the queue finds the cycle off: the cool and repeat steps do
    // nothing, and the heat step just sends its "off".
    FCorvCycleOn = false;
    // The heater goes off also after an unanswered "on" (an unanswered "off" restarts its time limit).
    if (rgHeater->ItemIndex() != 0 || heaterMayBeOn_)
        Select(rgHeater, 0);
    for (TRadioGroup* g : {rgValve2, rgCooling})
        if (g->ItemIndex() != 0)
            Select(g, 0);
    for (TRadioGroup* g : {rgValve1, rgValve2, rgValve3, rgCooling, rgHeater})
        g->setEnabled(true);
    // The dryer gas itself is left as it is; only its switch is released.
    rgDryerGas->setEnabled(true);
    lblCorvCycleStat->setText(QStringLiteral("Cycle has been aborted"));
}

bool TTavorineInstCtrlPan::HeatStep() {
    lblCorvCycleStat->setText(QStringLiteral("Executing Cycle. Please Wait ..."));
    // Valve 2 goes first: if it does not answer, && keeps the heater from being switched on.
    return Select(rgValve2, 1) && Select(rgHeater, 1);
}

// Ends the heating time, in a cycle or after a manual "on". One round of the cycle is 4 s of heat,
// 120 s of cooling and 150 s of recovery, about 274 s before scaling and without command times.
void TTavorineInstCtrlPan::HeatTimer() {
    TimerHeat->stop();
    // Queued under rgHeater so that a failing heater command ahead of it leaves the display to
    // this one.
    Enqueue(rgHeater, [this] {
        // One "off" (item 0 is shown once it is answered).
        const bool off = Select(rgHeater, 0);
        if (!FCorvCycleOn)
            return;
        // Any failing step, the "off" included, ends the cycle. After a failed "off"
        // heaterMayBeOn_ is still set, so StopCycle tries it once more.
        if (!off || !RunCommand([this] { TavorineInstNonVis->ValveFlush(); }) || !Select(rgCooling, 1)) {
            StopCycle();
            return;
        }
        TimerCool->start();
    });
}

void TTavorineInstCtrlPan::CoolTimer() {
    TimerCool->stop();
    Enqueue(nullptr, [this] {
        // The cycle may have been stopped while this entry waited in the queue.
        if (!FCorvCycleOn)
            return;
        if (!Select(rgCooling, 0) || !Select(rgValve2, 0)) {
            StopCycle();
            return;
        }
        TimerRepeatCycle->start();
        lblCorvCycleStat->setText(QStringLiteral("Recovery Time. Please Wait ..."));
    });
}

void TTavorineInstCtrlPan::RepeatTimer() {
    TimerRepeatCycle->stop();
    Enqueue(nullptr, [this] {
        // A new round begins at HeatStep; the dryer gas, switched on when the cycle started, is
        // not sent again.
        if (FCorvCycleOn && !HeatStep())
            StopCycle();
    });
}

} // namespace tav::svc
