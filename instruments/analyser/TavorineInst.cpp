/*
 * Drives the analyser over its serial line and keeps a Panel record of what the instrument display
 * shows. A command looks up its step for the selected model, sends the text through the link,
 * waits for the listed reply, then updates state and panel and raises a success or error event.
 * Queries work differently: they send, set an Ok flag and return, and HandleReply takes the answer
 * when the link hands over the line. Signal frames reach HandleFrame in the same way, also while a
 * command is waiting. Delayed steps run from tick timers, which put themselves off while the line
 * is being read and catch port errors, since no caller stands behind them.
 */
#include "instruments/analyser/TavorineInst.h"

#include "instruments/analyser/AnalyserManualPage.h"
#include "instruments/analyser/TavorineTexts.h"
#include "platform/Dialogs.h"
#include "platform/Win1252.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/SerialWait.h"

#include <QStringList>
#include <QTimer>

#include <functional>
#include <limits>
#include <stdexcept>

namespace tav {

// With QtWarningMsg as the threshold, debug and info messages of both categories stay off until a
// logging rule enables them. Frames have their own category so that the stream can be left out of
// a command trace.
Q_LOGGING_CATEGORY(lcAnalyser, "tav.analyser", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAnalyserFrames, "tav.analyser.frames", QtWarningMsg)

namespace {

QString onOff(bool on) { return on ? QStringLiteral("H") : QStringLiteral("L"); }
QHash<QString, QString> value(int n) { return {{QStringLiteral("value"), hex2(n)}}; }
QHash<QString, QString> hl(bool on) { return {{QStringLiteral("hl"), onOff(on)}}; }
// The gas line of each TGasType.
QHash<QString, QString> gasLine(TGasType gas) {
    // Indexed with the enum value itself, so the order must follow the enumerators of TGasType,
    // and a gas added there needs an entry here.
    static const char* const lines[] = {"1", "2", "0"};
    return {{QStringLiteral("gas"), QString::fromLatin1(lines[gas])}};
}

} // namespace

// Two digits are the minimum, not a limit: 5 gives "05" and 127 gives "7F", but 300 gives "12C"
// and -1 gives "FFFFFFFF". Callers have to keep a byte value within 0 to 255.
QString hex2(int n) { return QString::number(quint32(n), 16).toUpper().rightJustified(2, u'0'); }

TTavorineInst::TTavorineInst(QObject* parent, SerialPort* port) : QObject(parent) {
    // A port passed in changes owner: setParent makes it a child of the driver, so it is deleted
    // with the driver and must not be deleted elsewhere.
    ApdComPort1 = port ? port : ComPorts::create(this);
    ApdComPort1->setParent(this);
    ApdComPort1->setSettings({2400, 7, Parity::None, 2});
    // Created without a QObject parent because the unique_ptr owns it; a parent would be a second
    // owner.
    link_ = std::make_unique<AnalyserLink>(ApdComPort1, lcAnalyser, lcAnalyserFrames);
    link_->onFrame = [this](const QString& digits) { return HandleFrame(digits); };
    link_->onLine = [this](const QString& line) { return HandleReply(line); };
    link_->onLineEnd = [this] { Panel.activeLamp = true; };
    // The lamp goes off as a turn of the data handler begins and on again at each line end, so at
    // the end of the turn it tells whether a complete line came in.
    link_->onTurnBegin = [this](bool) { Panel.activeLamp = false; };
    link_->onTurnEnd = [this] { ChangePanel(); };
    connect(ApdComPort1, &SerialPort::linesChanged, this, &TTavorineInst::ComPortTriggerModemStatus);
    connect(ApdComPort1, &SerialPort::closed, this, [this] {
        // Closing the port removes its triggers.
        trigMS_ = trigDSR_ = trigLampCheck_ = trigInject_ = false;
        TrigDSR.disarm();
        TrigLampCheck.disarm();
        TrigInject.disarm();
        TrigInjectEnd.disarm();
    });

    connect(&TimerWarmUp, &TickTimer::expired, this, [this] { DoWarmUp(); });
    connect(&TimerBoostCurent, &TickTimer::expired, this, &TTavorineInst::TimerBoostTick);
    connect(&TimerValveFlush, &TickTimer::expired, this, &TTavorineInst::TimerValveFlushTick);
    // Ends the counting window opened by the first flagged frame in HandleFrame; flagged frames
    // spread wider than the window do not add up to an alarm.
    connect(&TimerOverRange, &TickTimer::expired, this, [this] { OverRangeCounter = 0; });
    connect(&TrigDSR, &TickTimer::expired, this, &TTavorineInst::TrigDSRExpired);
    connect(&TrigLampCheck, &TickTimer::expired, this, [this] {
        if (!trigLampCheck_ || WaitForLine(TrigLampCheck))
            return;
        // No failure code is passed, so a port that cannot be opened ends this check without an
        // event.
        FromEventLoop([this] { DoCheckLampCurrent(); });
    });
    connect(&TrigInject, &TickTimer::expired, this, &TTavorineInst::InjectStep);
    connect(&TrigInjectEnd, &TickTimer::expired, this, [this] {
        // The owner raises the probe or sends the sampler to wash here, on a
        // line it may share with us.
        if (Running && !WaitForLine(TrigInjectEnd))
            emit OnInjectEnd(this);
    });
    SetLanguage();
}

TTavorineInst::~TTavorineInst() {
    // The port goes with the driver; nothing may report into a half-destroyed object.
    ApdComPort1->disconnect(this);
}

// ---- Properties -----------------------------------------------------------

void TTavorineInst::SetTavorineType(TTavorineType v) {
    FTavorineType = v;
    // Panel items that depend on the model and firmware.
    const AnalyserModelInfo& m = Model();
    // Worked out once from version and the bubble board flags, so those must be known before the
    // type is set. BubbleBoardPresent updates the same panel items when it finds a board later.
    if (m.flag == SignalFlag::OverRange) {
        Panel.overRangeVisible = version == 70;
        Panel.bubbleAlarmLegend = false;
    } else if (m.flag == SignalFlag::BubbleAlarm) {
        Panel.overRangeVisible = version == 70 && BubbleBoard_ChA;
        Panel.bubbleAlarmLegend = true;
    } else {
        Panel.overRangeVisible = false;
    }
    // A model with neither this pipework nor a signal flag keeps the picture it had.
    if (m.corvPipework)
        Panel.pipework = scNotSampling;
    else if (m.flag != SignalFlag::None)
        Panel.pipework = scNothing;
    ChangePanel();
}

// Changes the stored condition and the panel's selector; nothing is sent to the analyser.
void TTavorineInst::SetSourceCondition(TSourceCondition v) {
    FSourceCondition = v;
    Panel.selector = v;
    ChangePanel();
}

// Records and shows a speed without sending it. SetSpeedPump calls this after the analyser has
// confirmed the command.
void TTavorineInst::SetPump1rpm(int v) {
    FPump1rpm = v;
    ChangePanel();
}

void TTavorineInst::SetPump2rpm(int v) {
    FPump2rpm = v;
    ChangePanel();
}

// Value is in minutes: 15 arms the timer for 900000 ms, and 0 reports the warm-up as done at once.
// A negative value is stored but leaves a timer already running as it is.
void TTavorineInst::SetWarmUpTime(int Value) {
    FWarmUpTime = Value;
    if (Value > 0)
        TimerWarmUp.armMs(qint64(Value) * 60000);
    else if (Value == 0)
        DoWarmUp();
}

void TTavorineInst::SetOverRangeCountMax(int Value) {
    FOverRangeCountMax = Value;
    // One frame more than the permitted count, at 250 ms each: a maximum of 3 gives a window of
    // 1000 ms. The product is formed in 64 bits so that the range check sees the true result;
    // 8589933 is the largest value that passes.
    const qint64 ms = (qint64(Value) + 1) * 250;
    if (ms > std::numeric_limits<qint32>::max() || ms < std::numeric_limits<qint32>::min())
        throw std::overflow_error("Arithmetic overflow");
    // A maximum of -1 or below would give no positive time, so the window becomes 0.
    overRangeWindowMs_ = ms > 0 ? ms : 0;
}

void TTavorineInst::SetLanguage() {
    UpdateTavorineTexts();
    ChangePanel();
}

// Sets the driver's idea of the power state and the switch picture together; it sends no command.
// ResetInstrument reads PowerOn to decide whether the start-up steps follow.
void TTavorineInst::ResetOnOffButton(bool on) {
    PowerOn = on;
    Panel.powerSwitchOn = on;
    ChangePanel();
}

void TTavorineInst::ResetGasOnOffButton(bool on) {
    GasOn = on;
    Panel.gasSwitchOn = on;
    ChangePanel();
}

void TTavorineInst::SetPumpPictures(int rpm1, int rpm2) {
    FPump1rpm = rpm1;
    FPump2rpm = rpm2;
    ChangePanel();
}

// ---- Events ---------------------------------------------------------------

// Once the program ends nothing is reported: a window that has gone asks nobody.
void TTavorineInst::DoSignalReady(float Signal) {
    if (!shutDown_)
        emit OnSignalReady(this, Signal);
}
void TTavorineInst::DoWarmUp() {
    // SetWarmUpTime(0) comes here directly, perhaps with an earlier warm-up still running; without
    // the disarm that one would report a second time.
    TimerWarmUp.disarm();
    if (!shutDown_)
        emit OnWarmUp(this);
}
void TTavorineInst::DoTVAction(TTVActions Action, bool Success) {
    if (!shutDown_)
        emit OnTVAction(this, Action, Success);
}
void TTavorineInst::DoTVError(TTVActions Action, bool Success) {
    if (!shutDown_)
        emit OnTVError(this, Action, Success);
}

// Gives a command's outcome to one of the two signals, so a listener that wants failures has to
// connect OnTVError as well.
void TTavorineInst::Report(TTVActions a, bool ok) {
    if (ok)
        DoTVAction(a, true);
    else
        DoTVError(a, false);
}

// Runs both current queries and raises one event with the two readings. ReadBoostCurrent returns
// before its answer is parsed, which is why a local event loop follows.
void TTavorineInst::DoCheckLampCurrent() {
    ReadPrimaryCurrent();
    Delay(1, 0);
    ReadBoostCurrent();
    // The event carries the boost reading that answers this query: wait until it is parsed
    // (or a wait's worth of ticks when the analyser does not answer).
    if (OkReadBoost) {
        // 54 ticks of 55 ms come to just under three seconds. The loop keeps events flowing, so
        // the link can deliver the line that HandleReply needs to emit readingParsed.
        DeadlineLoop loop(SerialTiming::nowMs() + SerialTiming::ticksToMs(54));
        const auto c = connect(this, &TTavorineInst::readingParsed, &loop, [&](QChar l) {
            if (l == u'J')
                loop.quit();
        });
        loop.exec();
        disconnect(c);
    }
    // After a time-out the event still goes out, with the values last parsed.
    emit OnCheckLampCurrent(this, pCurrent, bCurrent);
}

// ---- Link primitives ------------------------------------------------------

void TTavorineInst::SendCommand(const QString& Text) {
    // An ending program opens no line again: the command's wait finds the port closed.
    if (shutDown_)
        return;
    // The carriage return is added here, so command texts in the step table and from callers must
    // come without one.
    link_->send(toWin1252(Text) + '\r');
}

// The text Perform would send, without its carriage return. The gas unit commands hand it to the
// panel as the state to draw.
QString TTavorineInst::CommandText(AnalyserOp op, const QHash<QString, QString>& fields) const {
    const AnalyserStep* step = AnalyserStepOf(FTavorineType, op);
    return step ? Expand(step->send, fields) : QString();
}

// Returns 0 when the model has no such step or no reply came in time, 1 when the step expects no
// reply, and otherwise the 1-based position of the reply that matched. A result of 1 is therefore
// proof of an answer only for steps that list one. A port that cannot be opened raises
// SerialPortError through here to the caller.
int TTavorineInst::Perform(AnalyserOp op, const QHash<QString, QString>& fields, QString* matched) {
    const AnalyserStep* step = AnalyserStepOf(FTavorineType, op);
    if (!step)
        return 0;
    // The fields fill both the command and the expected reply, so a reply can be made to echo the
    // value sent.
    SendCommand(Expand(step->send, fields));
    if (step->reply.isEmpty())
        return 1;
    return WaitReply(Expand(step->reply, fields), step->ticks, matched);
}

int TTavorineInst::WaitReply(const QString& Replies, int Ticks, QString* matched) {
    return link_->wait(Replies, Ticks, matched);
}

// ---- Data handler ---------------------------------------------------------

bool TTavorineInst::HandleFrame(const QString& digits) {
    // Frames of another length, or from a model that sends none, are dropped with true, because
    // false would tell the link that the digits were bad and make it put off the remaining bytes.
    const AnalyserModelInfo& m = Model();
    if (!m.frames || digits.size() != 4)
        return true;
    int v = 0;
    if (!parseHexDigits(digits, v))
        return false;
    // On these models with version 70 the top bit is a flag and not part of the signal; on others
    // it counts as value. 0x8123 becomes 0x0123, or 291, and is shown as 29.1.
    if (m.flag == SignalFlag::OverRange && version == 70) {
        // Cleared on each frame, so the alarm lasts until the next frame unless that one raises it
        // again.
        OverRange = false;
        Panel.overRangeLamp = false;
        if (v & 0x8000) {
            // The window starts with the first flagged frame and is not extended by later ones.
            if (OverRangeCounter == 0)
                TimerOverRange.armMs(overRangeWindowMs_);
            // With a maximum of 3, the first three flagged frames within the window are only
            // counted and the fourth raises the alarm, after which counting starts again from
            // zero.
            if (OverRangeCounter < FOverRangeCountMax) {
                ++OverRangeCounter;
            } else {
                OverRange = true;
                Panel.overRangeLamp = true;
                OverRangeCounter = 0;
            }
            v -= 32768;
        }
    } else if (m.flag == SignalFlag::BubbleAlarm && version == 70 && (BubbleBoard_ChA || BubbleBoard_ChB)) {
        // Unlike the over-range flag, a single flagged frame is enough for the bubble alarm;
        // nothing is counted.
        BubbleAlarmA = false;
        Panel.overRangeLamp = false;
        if (v & 0x8000) {
            BubbleAlarmA = true;
            Panel.overRangeLamp = true;
            v -= 32768;
        }
    }
    // The frame counts tenths: "0F3C" is 3900 and gives 390.0.
    const float Signal = float(double(v) * 0.1);
    Panel.signal = Signal;
    Panel.signalShown = true;
    if (ManualControlDlg)
        ManualControlDlg->showSignal(Signal);
    ChangePanel();
    // Raised last, so a listener finds the panel and the alarm flags already matching this signal.
    DoSignalReady(Signal);
    return true;
}

// Takes answers of one letter and two hexadecimal digits, such as "K80". Each is accepted only
// while its Ok flag is set, and the flag is cleared at once, so one query takes one answer and a
// line nobody asked for changes nothing.
bool TTavorineInst::HandleReply(const QString& line) {
    if (line.size() != 3)
        return true;
    const QChar letter = line.at(0);
    int b = 0;
    if (!parseHexDigits(line.mid(1), b))
        return false;
    if (letter == u'A' && OkCheck) {
        OkCheck = false;
        // For "A1B" the byte is 0001 1011: boost and lamp on, bit 2 clear, bit 3 set, flame on,
        // reference off. Gas 2 is then the one present, or gas 1 on a model with swapped bits.
        Boost = b & 0x01;
        Lamp = b & 0x02;
        const bool bit2 = b & 0x04, bit3 = b & 0x08;
        // The Keldermont reports its two gases the other way round.
        const bool swapped = Model().gasBitsSwapped;
        Gas1 = swapped ? bit3 : bit2;
        Gas2 = swapped ? bit2 : bit3;
        Panel.analysisGasLamp = Gas1;
        Panel.dryerGasLamp = Gas2;
        Flame = b & 0x10;
        Reference = b & 0x40;
        if (ManualControlDlg)
            ManualControlDlg->showStatus(Flame, Gas1, Gas2);
    } else if (letter == u'K' && OkReadPrimary) {
        OkReadPrimary = false;
        // The byte is a fraction of 40 mA in 256 steps, so "K80" is 20 mA. 255 is set to full
        // scale by hand, as the formula would stop at 39.84.
        pCurrent = b == 255 ? 40.0f : float(b * 40.0 / 256.0);
        Panel.primary = pCurrent;
        Panel.primaryShown = true;
        if (ManualControlDlg)
            ManualControlDlg->showPrimary(pCurrent);
    } else if (letter == u'J' && OkReadBoost) {
        OkReadBoost = false;
        // The same scaling over 60 mA: "J80" is 30 mA, and 255 counts as the full 60.
        bCurrent = b == 255 ? 60.0f : float(b * 60.0 / 256.0);
        Panel.boost = bCurrent;
        Panel.boostShown = true;
        if (ManualControlDlg)
            ManualControlDlg->showBoost(bCurrent);
    } else if (letter == u'F' && OkReadFrequency) {
        OkReadFrequency = false;
        // Compared with the frequency last requested, which is stored even when setting it failed,
        // so the page can show that the analyser holds another value.
        if (ManualControlDlg)
            ManualControlDlg->showFrequency(b, b != PulsedFrequency);
    } else if (letter == u'C' && OkReadDutyCycle) {
        OkReadDutyCycle = false;
        if (ManualControlDlg)
            ManualControlDlg->selectDutyCycle(b);
    } else if (letter == u'Q' && OkReadQ) {
        OkReadQ = false;
        if (ManualControlDlg)
            ManualControlDlg->showQ(b);
    } else if (letter == u'B' && OkReadModeGain) {
        OkReadModeGain = false;
        // The answer has the form of the set command, so comparing the whole text checks mode and
        // gain at once. The comparison is case-sensitive, and BCommand holds upper-case digits.
        if (line != BCommand) {
            // Sent from the event loop, never from inside this handler: its wait
            // would take the bytes this loop is still reading.
            QTimer::singleShot(0, this, [this] { FromEventLoop([this] { SetModeGain(FMode, FGain); }, tvSetModeGain); });
        }
    } else {
        // An unrequested line ends here without readingParsed, so a loop waiting for that signal
        // is not released by it.
        return true;
    }
    ChangePanel();
    // Emitted after the fields are stored, because DoCheckLampCurrent reads bCurrent as soon as
    // this signal lets its loop go.
    emit readingParsed(letter);
    return true;
}

// ---- Modem status and timer triggers -------------------------------------

void TTavorineInst::ComPortTriggerModemStatus(ModemLines now, unsigned changed) {
    // Set by RegisterTriggers after a successful reset and cleared when the port closes, so line
    // changes before the analyser has answered are not reported.
    if (!trigMS_)
        return;
    // A dropped DSR is not yet a loss: TrigDSRExpired looks again after 180 ticks, about ten
    // seconds, and does nothing if the line is back.
    if ((changed & LineDsr) && !now.dsr && !now.dcd && trigDSR_)
        TrigDSR.arm(180);
    // Any change of DCD, rising or falling, is reported while DSR is up.
    if ((changed & LineDcd) && now.dsr)
        DoTVAction(tvDeltaDCD, true);
}

void TTavorineInst::TrigDSRExpired() {
    // A line already closed (lost and told, or closed by us) has nothing more to say.
    if (!ApdComPort1->isOpen() || ApdComPort1->dsr())
        return;
    // State goes first, so a listener to the error event already finds the power off and the pumps
    // at zero.
    LoseInstrument();
    Report(tvDeltaDSR, false);
}

// Puts the display and the power state to off but leaves the port open; LineLost is the variant
// that closes it too.
void TTavorineInst::LoseInstrument() {
    TimerWarmUp.disarm();
    Panel.signalShown = false;
    Panel.activeLamp = Panel.analysisGasLamp = Panel.dryerGasLamp = Panel.overRangeLamp = false;
    if (PowerOn) {
        ResetOnOffButton(false);
        SetPumpPictures(0, 0);
        HydrideOpen = false;
    }
    ChangePanel();
}

// Clears everything that depended on the line, cancels the delayed steps and closes the port. It
// raises no event, so telling the owner is left to the caller.
void TTavorineInst::LineLost() {
    TimerBoostCurent.disarm();
    TimerValveFlush.disarm();
    Injecting = false;
    HydrideOpen = false;
    FSampleValve = 0;
    Panel.selector = soBlank;
    SetPumpPictures(0, 0);
    LoseInstrument();
    if (GasOn)
        ResetGasOnOffButton(false);
    Gas1 = Gas2 = Flame = false;
    AnalysisGasPresent = DryerGasPresent = CoolingGasPresent = false;
    ChangePanel();
    // Nothing may send on the lost line or report its loss again: the
    // triggers go with it until the next switch-on registers them.
    trigMS_ = trigDSR_ = trigLampCheck_ = trigInject_ = false;
    for (TickTimer* t : {&TrigDSR, &TrigLampCheck, &TrigInject, &TrigInjectEnd})
        t->disarm();
    try {
        ApdComPort1->close();
    } catch (...) {
        // Closing a port that has gone away may fail; it is closed for us all the same.
    }
}

void TTavorineInst::Shutdown() {
    // Set before anything else: from here on SendCommand sends nothing, WaitForLine holds the
    // timed steps back and the event helpers stay silent, also for commands that are still
    // unwinding from a wait.
    shutDown_ = true;
    for (TickTimer* t : {&TimerWarmUp, &TimerBoostCurent, &TimerValveFlush, &TimerOverRange, &TrigDSR, &TrigLampCheck,
                         &TrigInject, &TrigInjectEnd})
        t->disarm();
    Injecting = false;
    ApdComPort1->closeOwn();
}

// Called after each successful reset. The lamp check and the injector start disabled, and
// ResetInstrument enables them afterwards for models that have them, so this call must come before
// those lines.
void TTavorineInst::RegisterTriggers() {
    // New handles replace those of the previous reset.
    TrigDSR.disarm();
    TrigLampCheck.disarm();
    TrigInject.disarm();
    TrigInjectEnd.disarm();
    trigMS_ = true;
    trigDSR_ = true;
    trigLampCheck_ = false;
    trigInject_ = false;
}

// Returns whether op ran without a port error. A command that merely got no answer still counts as
// run, since it has reported that itself. Only SerialPortError is caught here.
bool TTavorineInst::FromEventLoop(const std::function<void()>& op, int failCode) {
    // A port that cannot be opened raises to the caller of a command; a timer
    // or a trigger has no caller, and an exception must not cross the event loop.
    try {
        op();
        return true;
    } catch (const SerialPortError&) {
        // A negative code means that no command stands for this work, and the failure is dropped.
        if (failCode >= 0)
            DoTVError(TTVActions(failCode), false);
        return false;
    }
}

// Timed commands never go out inside another command's wait (a switch-on's
// reset, say): sending empties that command's answer from the line, or the
// timed command's wait takes it for its own.
bool TTavorineInst::LineBusy() const { return link_->reading() || ApdComPort1->isWaiting(); }

// True means the timer's handler must return without sending. While the line is busy the timer is
// armed for one more tick, so the step is retried until the line is free, not lost.
bool TTavorineInst::WaitForLine(TickTimer& timer) {
    if (shutDown_)
        return true; // nothing goes out once the program ends
    if (!LineBusy())
        return false;
    timer.arm(1);
    return true;
}

void TTavorineInst::TimerBoostTick() {
    if (WaitForLine(TimerBoostCurent))
        return;
    TimerBoostCurent.disarm();
    // FBCurrent is read when the timer fires, so the latest SetLampCurrent decides the value.
    FromEventLoop([this] { SetBoostCurrent(FBCurrent); }, tvSetBoostCurrent);
}

void TTavorineInst::TimerValveFlushTick() {
    if (WaitForLine(TimerValveFlush))
        return;
    TimerValveFlush.disarm();
    FromEventLoop(
        [this] {
            // SetHydrideValve has already reported its own outcome, so a successful close raises
            // tvSetHydrideValve twice and a failed one raises it once, as an error.
            if (SetHydrideValve(false))
                DoTVAction(tvSetHydrideValve, true);
        },
        tvSetHydrideValve);
}

// ---- Commands -------------------------------------------------------------

bool TTavorineInst::ResetInstrument() {
    // Brings the driver's state back in step with an analyser that has just been reset. With the
    // power off it ends after the triggers are registered; with the power on it goes on to the
    // start-up steps of the model. Returns false when the reset was not confirmed, with the port
    // closed and the switches off.
    if (Exchange(AnalyserOp::Reset)) {
        Active = true;
        SetPumpPictures(0, 0);
        HydrideOpen = false;
        BubbleCmd = 0;
        Panel.overRangeLamp = false;
        ChangePanel();
        Report(tvResetInstrument, true);
        RegisterTriggers();
        if (!PowerOn)
            return true;
        ResetOnOffButton(true);
        const AnalyserModelInfo& m = Model();
        // Has to follow RegisterTriggers, which clears this flag. SetBoostCurrent arms the check
        // only when it is set.
        if (m.lampCheck)
            trigLampCheck_ = true;
        // The values kept from earlier calls are sent again after the reset.
        if (m.modulation && version == 70 && AllowModulation) {
            SetPulsedFrequency(PulsedFrequency);
            SetDutyCycle(DutyCycle);
        }
        if (m.injector) {
            trigInject_ = true;
            ArgonOn = true;
            ResetInjectionState();
            Perform(AnalyserOp::StartUp);
            // Drawn after ArgonOn is set, because DrawKDPipework copies that flag to the panel.
            DrawKDPipework(QStringLiteral("!G3H"));
            Delay(1, 0);
            Perform(AnalyserOp::StartInjector);
        }
        return true;
    }
    Active = false;
    Report(tvResetInstrument, false);
    // A reset cut short by the program's end is no analyser to tell about; a
    // line that went away under a switch-on's reset is told by whoever watches
    // the switched-on line, as one loss.
    const bool lineGone = !ApdComPort1->isOpen() && !ApdComPort1->errorString().isEmpty();
    if (!shutDown_ && !(lineGone && PowerOn))
        Dialogs::current().messageDlg(strtavConst5, MsgType::Error, {MsgResult::Ok});
    // Closing also clears the triggers through the port's closed signal.
    ApdComPort1->close();
    if (PowerOn) {
        ResetOnOffButton(false);
        SetPumpPictures(0, 0);
        HydrideOpen = false;
    }
    if (GasOn)
        ResetGasOnOffButton(false);
    return false;
}

void TTavorineInst::TurnOffInstrument() {
    // A failed reset has already closed the port and put the switches back, so only this command's
    // own failure is left to report.
    if (!ResetInstrument()) {
        Report(tvTurnOffInstrument, false);
        return;
    }
    if (Perform(AnalyserOp::PowerOff))
        Delay(1, 0);
    TimerWarmUp.disarm();
    // A boost current or a valve closing still pending would open the port
    // again and drive an analyser that has just been turned off.
    TimerBoostCurent.disarm();
    TimerValveFlush.disarm();
    // Closed before the display is cleared, so a late frame cannot bring the signal or a lamp
    // back.
    ApdComPort1->close();
    Panel.signalShown = false;
    Panel.activeLamp = Panel.analysisGasLamp = Panel.dryerGasLamp = Panel.overRangeLamp = false;
    OverridePumpCtrl = false;
    if (PowerOn)
        ResetOnOffButton(false);
    if (GasOn)
        ResetGasOnOffButton(false);
    ChangePanel();
    Report(tvTurnOffInstrument, true);
}

void TTavorineInst::SetIdle(bool Pump1Off, bool Pump2Off, bool Gas1Off, bool Gas2Off, bool Gas3Off, bool LampOff) {
    // Despite the parameter's name the pump keeps turning, at 10 per cent.
    if (Pump1Off)
        SetSpeedPump(1, 10);
    if (Pump2Off)
        SetSpeedPump(2, 10);
    if (Pump1Off || Pump2Off)
        OverridePumpCtrl = false;
    if (Gas1Off)
        CloseGas(gtAnalysis);
    if (Gas2Off)
        CloseGas(gtDryer);
    if (Gas3Off)
        CloseGas(gtCooling);
    if (LampOff) {
        // A boost current still pending from SetLampCurrent would light the lamp again.
        TimerBoostCurent.disarm();
        SetPrimaryCurrent(0);
        SetBoostCurrent(0);
    }
    // Sent last, after the single switch-offs; its result is not reported.
    Perform(AnalyserOp::Idle);
}

void TTavorineInst::OpenGas(TGasType gas) {
    bool* flag = gas == gtAnalysis ? &AnalysisGasPresent : gas == gtDryer ? &DryerGasPresent : &CoolingGasPresent;
    // The cooling gas has no lamp on the panel, and a null lamp also keeps it from moving the
    // common gas switch.
    bool* lamp = gas == gtAnalysis ? &Panel.analysisGasLamp : gas == gtDryer ? &Panel.dryerGasLamp : nullptr;
    *flag = false;
    // The flag is already false here, so it stays false if the analyser does not confirm or the
    // port raises an error.
    const bool ok = Exchange(AnalyserOp::OpenGas, gasLine(gas));
    if (ok) {
        *flag = true;
        if (lamp) {
            *lamp = true;
            if (!GasOn)
                ResetGasOnOffButton(true);
        }
    } else if (lamp) {
        *lamp = false;
        // A failed opening of the analysis or dryer gas turns the common gas switch off, even if
        // the other gas is open.
        if (GasOn)
            ResetGasOnOffButton(false);
    }
    ChangePanel();
    Report(tvOpenGas, ok);
}

void TTavorineInst::CloseGas(TGasType gas) {
    bool* flag = gas == gtAnalysis ? &AnalysisGasPresent : gas == gtDryer ? &DryerGasPresent : &CoolingGasPresent;
    bool* lamp = gas == gtAnalysis ? &Panel.analysisGasLamp : gas == gtDryer ? &Panel.dryerGasLamp : nullptr;
    *flag = true;
    // The reverse caution to OpenGas: until the closing is confirmed the gas counts as present,
    // and on failure its lamp stays lit. The common gas switch is not touched.
    const bool ok = Exchange(AnalyserOp::CloseGas, gasLine(gas));
    if (ok)
        *flag = false;
    if (lamp)
        *lamp = !ok;
    ChangePanel();
    Report(tvCloseGas, ok);
}

void TTavorineInst::SetSpeedPump(int Pump, int Speed) {
    // Percent to byte, rounded down: 50 gives 127 and is sent as "7F", 10 gives 25 or "19", 100
    // gives 255 or "FF".
    const int byte = Speed * 255 / 100;
    // Any pump other than 1 or 2 sends nothing and is reported as a failure.
    const bool ok = (Pump == 1 || Pump == 2) && Exchange(Pump == 1 ? AnalyserOp::Pump1Speed : AnalyserOp::Pump2Speed, value(byte));
    if (ok) {
        // Only these four speeds have an index; with any other speed the stored index keeps its
        // earlier value while the shown speed still changes.
        int index = -1;
        switch (Speed) {
        case 0: index = 0; break;
        case 10: index = 1; break;
        case 50: index = 2; break;
        case 100: index = 3; break;
        default: break;
        }
        if (Pump == 1) {
            SetPump1rpm(Speed);
            if (index >= 0)
                FPump1 = index;
        } else {
            SetPump2rpm(Speed);
            if (index >= 0)
                FPump2 = index;
        }
    }
    Report(tvSetSpeedPump, ok);
}

// The primary current goes out now and the boost current five seconds later, from TimerBoostTick.
// The boost follows even if the primary was not confirmed, but not if the port raises an error
// here, as the timer is then not armed.
void TTavorineInst::SetLampCurrent(int PCurrent, int BCurrent) {
    FPCurrent = PCurrent;
    FBCurrent = BCurrent;
    SetPrimaryCurrent(PCurrent);
    TimerBoostCurent.armMs(5000);
}

void TTavorineInst::SetPrimaryCurrent(int Current) {
    // The number is sent unscaled as hexadecimal: 20 goes out as "14".
    Report(tvSetPrimaryCurrent, Exchange(AnalyserOp::PrimaryCurrent, value(Current)));
}

void TTavorineInst::SetBoostCurrent(int Current) {
    const bool ok = Exchange(AnalyserOp::BoostCurrent, value(Current));
    // Told on success and failure alike, so the page's button does not stay disabled after an
    // unanswered command.
    if (ManualControlDlg)
        ManualControlDlg->commandDone(tvSetBoostCurrent);
    Report(tvSetBoostCurrent, ok);
    // Leaves 18 ticks, about a second, between setting the current and reading it back.
    if (ok && trigLampCheck_)
        TrigLampCheck.arm(18);
}

void TTavorineInst::SetPulsedFrequency(int Value) {
    // Stored before the exchange and kept on failure: the next reset sends it again, and
    // HandleReply compares the frequency read back with it.
    PulsedFrequency = Value;
    const bool ok = Exchange(AnalyserOp::PulsedFrequency, value(Value));
    if (ManualControlDlg)
        ManualControlDlg->commandDone(tvSetPulsedFrequency);
    Report(tvSetPulsedFrequency, ok);
}

void TTavorineInst::SetDutyCycle(int Value) {
    DutyCycle = Value;
    const bool ok = Exchange(AnalyserOp::DutyCycle, value(Value));
    if (ManualControlDlg)
        ManualControlDlg->commandDone(tvSetDutyCycle);
    Report(tvSetDutyCycle, ok);
}

void TTavorineInst::SetQ(int Value) {
    Q = Value;
    const bool ok = Exchange(AnalyserOp::Q, value(Value));
    if (ManualControlDlg)
        ManualControlDlg->commandDone(tvSetQ);
    Report(tvSetQ, ok);
}

void TTavorineInst::SetModeGain(int m, int g) {
    static const int modeCodes[] = {0x00, 0x30, 0x20};
    static const int gainCodes[] = {0x00, 0x40, 0x80, 0xC0};
    FMode = m;
    FGain = g;
    // An index outside the table leaves the earlier code in force, for the gain below as well. A
    // model with a fixed mode overrides the choice.
    if (m >= 0 && m <= 2)
        mode = modeCodes[m];
    if (Model().fixedMode >= 0)
        mode = Model().fixedMode;
    if (g >= 0 && g <= 3)
        gain = gainCodes[g];
    // Mode and gain occupy separate bits, so adding them joins the two: mode 1 with gain 2 is 0x30
    // + 0x80 and gives "BB0". Kept so that HandleReply can check a later read-back.
    BCommand = QStringLiteral("B") + hex2(mode + gain);
    Report(tvSetModeGain, Exchange(AnalyserOp::ModeGain, value(mode + gain)));
}

void TTavorineInst::ReadModeGain() {
    Perform(AnalyserOp::ReadModeGain);
    // Set once the request is out. The answer is not returned here; HandleReply consumes it and
    // clears the flag. The other read commands work the same way.
    OkReadModeGain = true;
}

void TTavorineInst::Check() {
    Perform(AnalyserOp::Status);
    OkCheck = true;
    Delay(1, 0);
    // While the manual page is open no lamp check follows, and this call raises no
    // OnCheckLampCurrent.
    if (Model().lampCheck && !ManualControlDlg)
        DoCheckLampCurrent();
}

void TTavorineInst::ReadPrimaryCurrent() {
    Perform(AnalyserOp::ReadPrimary);
    OkReadPrimary = true;
}

void TTavorineInst::ReadBoostCurrent() {
    Perform(AnalyserOp::ReadBoost);
    OkReadBoost = true;
}

void TTavorineInst::ReadPulsedFrequency() {
    Perform(AnalyserOp::ReadFrequency);
    OkReadFrequency = true;
}

void TTavorineInst::ReadDutyCycle() {
    Perform(AnalyserOp::ReadDutyCycle);
    OkReadDutyCycle = true;
}

void TTavorineInst::ReadQ() {
    Perform(AnalyserOp::ReadQ);
    OkReadQ = true;
}

bool TTavorineInst::SetHydrideValve(bool Open) {
    // Holds the position asked for, even when the command fails; FSampleValve and the selector
    // change only after the analyser has confirmed.
    HydrideOpen = Open;
    const bool ok = Exchange(AnalyserOp::SampleValve, hl(Open));
    if (ok) {
        Panel.selector = Open ? soSample : soBlank;
        FSampleValve = Open ? 1 : 0;
        ChangePanel();
    }
    Report(tvSetHydrideValve, ok);
    return ok;
}

// Opens the valve and leaves the closing to TimerValveFlushTick a second later, so it returns with
// the valve open. If the opening fails, two errors are raised, the valve's own and this one.
void TTavorineInst::ValveFlush() {
    if (SetHydrideValve(true))
        TimerValveFlush.armMs(1000);
    else
        Report(tvValveFlush, false);
}

void TTavorineInst::SetCorvValve(int Valve, bool Open) {
    static const AnalyserOp ops[] = {AnalyserOp::CorvValve1, AnalyserOp::CorvValve2, AnalyserOp::CorvValve3,
                                      AnalyserOp::CorvValve4, AnalyserOp::BubbleBoard};
    // Runs parallel to ops: entry Valve - 1 in both must belong to the same valve.
    bool* const flags[] = {&CorvValve1On, &CorvValve2On, &CorvValve3On, &CorvValve4On, &CorvValve5On};
    if (Valve < 1 || Valve > 5) {
        Report(tvSetCorvValve, false);
        return;
    }
    bool* flag = flags[Valve - 1];
    QHash<QString, QString> fields = hl(Open);
    if (Valve == 5) {
        // Valve 5 is bit 0 of the bubble board's command byte.
        BubbleCmd = Open ? (BubbleCmd | 0x01) : (BubbleCmd & ~0x01);
        // The whole byte is sent, so the other bits keep their last value: after ResetBubbleAlarm,
        // which leaves 0x80, opening sends "81" and closing "80".
        fields = value(BubbleCmd);
    }
    *flag = !Open;
    // The flag holds the opposite of the request until the analyser confirms, and keeps it on
    // failure.
    const bool ok = Exchange(ops[Valve - 1], fields);
    if (ok) {
        *flag = Open;
        CorvPipeworkFollowValves();
    }
    Report(tvSetCorvValve, ok);
}

// Derives the picture from valves 1 to 3. Valve 2 without valve 1 means sampling, whatever valve 3
// does. Combinations not listed, such as valves 1 and 2 together, leave the picture unchanged.
void TTavorineInst::CorvPipeworkFollowValves() {
    if (!Model().corvPipework)
        return;
    const bool v1 = CorvValve1On, v2 = CorvValve2On, v3 = CorvValve3On;
    if (!v1 && !v2 && !v3)
        Panel.pipework = scNotSampling;
    else if (v1 && !v2 && !v3)
        Panel.pipework = scPreSampling;
    else if (v2 && !v1)
        Panel.pipework = scSampling;
    ChangePanel();
}

void TTavorineInst::SetHeater(bool HeatOn) {
    HeaterOn = !HeatOn;
    const bool ok = Exchange(AnalyserOp::Heater, hl(HeatOn));
    if (ok) {
        HeaterOn = HeatOn;
        Panel.pipework = HeatOn ? scHeat : scSampling;
        ChangePanel();
    }
    Report(tvSetHeater, ok);
}

void TTavorineInst::ResetGport() {
    const bool ok = Exchange(AnalyserOp::ResetGport);
    Report(tvResetGport, ok);
    if (!ok)
        return;
    Panel.selector = soBlank;
    FSampleValve = 0;
    if (Model().corvPipework) {
        if (HeaterOn) {
            HeaterOn = false;
            Panel.pipework = scNotSampling;
        }
        // With these three cleared, the call below settles on the not-sampling picture.
        CorvValve1On = CorvValve2On = CorvValve3On = false;
        CorvPipeworkFollowValves();
    } else if (Model().injector) {
        // A running injection keeps its counters and timers, so its next step still comes.
        if (!Injecting)
            ResetInjectionState();
        Panel.gasUnitCommand = QStringLiteral("!G40");
        DrawKDPipework(QStringLiteral("!G3H"));
    }
    ChangePanel();
}

void TTavorineInst::ResetBubbleAlarm() {
    BubbleCmd = 0x80;
    const bool ok = Exchange(AnalyserOp::BubbleBoard, value(BubbleCmd));
    if (ok) {
        Panel.overRangeLamp = false;
        ChangePanel();
    }
    Report(tvResetBubbleAlarm, ok);
}

bool TTavorineInst::BubbleBoardPresent() {
    // Only "(FF" says that no board is fitted; any other answer, or none, counts
    // as a board, whose alarm then stops a run rather than go unseen. The wait
    // ends on any "(" answer, which decides as well as the time-out would.
    for (int i = 0; i < 2; ++i) {
        QString line;
        // Asked twice, and one answer without "(FF" is enough. The flag is not cleared here, so a
        // board found earlier stays found.
        if (Perform(AnalyserOp::BubbleQuery, {}, &line) == 0 || !line.contains(QLatin1String("(FF")))
            BubbleBoard_ChA = true;
    }
    if (BubbleBoard_ChA || BubbleBoard_ChB) {
        Panel.overRangeVisible = true;
        Panel.bubbleAlarmLegend = true;
        ChangePanel();
    }
    return BubbleBoard_ChA || BubbleBoard_ChB;
}

int TTavorineInst::CheckVersion() {
    const int r = Perform(AnalyserOp::Version);
    // The position of the matched reply stands for the version, so the order of the replies in the
    // step table matters. 0 means that neither came.
    const int result = r == 1 ? 68 : r == 2 ? 70 : 0;
    if (result == 68)
        TopSignal = 2000;
    if (result)
        DoTVAction(tvVersion, true);
    return result;
}

// Finds the model in up to three questions: version, identity and, where several models share an
// identity, options. Returns 0 if it stays unknown; no error event is raised for that.
int TTavorineInst::WhoAreYou() {
    TopSignal = 2000;
    // Asked first because the choice of TopSignal at the end depends on it.
    version = CheckVersion();
    // The answers to "?I" in table order, each once.
    const QList<AnalyserIdentity>& table = AnalyserIdentities();
    QStringList ids;
    // Duplicates are left out, so the reply position maps straight back to ids[r - 1], and the
    // rows collected from it cannot be empty.
    for (const AnalyserIdentity& row : table)
        if (!ids.contains(row.id))
            ids << row.id;
    const int r = Perform(AnalyserOp::Identify, {{QStringLiteral("ids"), ids.join(u'^')}});
    if (r == 0)
        return 0;
    // The rows that answer so; where several do, "?O" tells them apart.
    QList<const AnalyserIdentity*> rows;
    for (const AnalyserIdentity& row : table)
        if (row.id == ids[r - 1])
            rows << &row;
    const AnalyserIdentity* found = rows.first();
    if (rows.size() > 1) {
        QStringList options;
        QList<const AnalyserIdentity*> owner;
        const AnalyserIdentity* silent = nullptr;
        for (const AnalyserIdentity* row : rows) {
            // A row without options is recognised by silence: it is chosen when none of the
            // others' options is answered.
            if (row->options.isEmpty())
                silent = row;
            for (const QString& o : row->options) {
                // The two lists grow together, one owner per option: if the first row has two
                // options and the second has one, reply 3 leads to owner[2], the second row.
                options << o;
                owner << row;
            }
        }
        const int p = Perform(AnalyserOp::Options, {{QStringLiteral("options"), options.join(u'^')}});
        found = p == 0 ? silent : owner[p - 1];
        if (!found)
            return 0;
    }
    if (version == 70)
        TopSignal = found->topSignal70;
    DoTVAction(tvID, true);
    // The caller reads the model's ordinal plus one.
    return int(found->type) + 1;
}

void TTavorineInst::ActivateOrlak() {
    Perform(AnalyserOp::OrlakOn);
    Delay(1, 0);
    Perform(AnalyserOp::OrlakOff);
}

// Sends one step of the injection cycle (open, pause, reload) and arms the timer for the next, so
// a whole run is a chain of calls through InjectStep. InjChar names the step to send now, InjCount
// the current injection out of FInjection.
void TTavorineInst::Inject() {
    if (InjChar < 1 || InjChar > 3)
        InjChar = 1;
    Injecting = true;
    qint64 next = 0;
    switch (InjChar) {
    case 1:
        Perform(AnalyserOp::InjectOpen);
        // Seconds to ticks, at about 18 a second: an inject time of 10 waits 180 ticks.
        next = qint64(FInjectTime) * 18;
        break;
    case 2:
        Perform(AnalyserOp::InjectPause);
        next = 90;
        break;
    default:
        Perform(AnalyserOp::InjectReload);
        // The 90 ticks of the pause are taken off, so pause and reload together last the reload
        // time: 20 gives 360 - 90 = 270 ticks here.
        next = qint64(FReloadTime) * 18 - 90;
        break;
    }
    ++InjChar;
    if (InjChar < 4) {
        TrigInject.arm(next);
        // InjChar is 2 just after the opening step, so the end of injection is announced 90 ticks
        // after the last injection has opened, while the cycle still goes on to pause and reload.
        if (InjChar == 2 && InjCount == FInjection)
            TrigInjectEnd.arm(90);
        return;
    }
    InjChar = 1;
    // With injections left, the next cycle starts when the reload time is over. After the last one
    // no timer is armed, which ends the chain.
    if (InjCount < FInjection) {
        ++InjCount;
        TrigInject.arm(next);
    } else {
        Injecting = false;
        InjCount = 1;
    }
}

void TTavorineInst::InjectStep() {
    // Once Running is false the chain breaks here, as nothing arms the timer again.
    if (!Running || WaitForLine(TrigInject))
        return;
    FromEventLoop([this] { Inject(); });
}

void TTavorineInst::CancelInjection() {
    // InjChar names the next step, so 2 means that the opening went out and the pause did not; it
    // is sent before the reload.
    if (InjChar == 2) {
        Perform(AnalyserOp::InjectPause);
        Delay(1, 0);
    }
    Perform(AnalyserOp::InjectReload);
    ResetInjectionState();
}

void TTavorineInst::ResetInjectionState() {
    // FInjection goes back to 1 as well, so the number of injections wanted has to be set after
    // this call.
    FInjection = InjCount = InjChar = 1;
    Injecting = false;
    TrigInject.disarm();
    TrigInjectEnd.disarm();
}

void TTavorineInst::SetGoldTrapHeater(bool HeatOn) {
    const bool ok = Exchange(AnalyserOp::GoldTrapHeater, hl(HeatOn));
    if (ok) {
        Panel.gasUnitCommand = CommandText(AnalyserOp::GoldTrapHeater, hl(HeatOn));
        ChangePanel();
    }
    Report(tvSetKD_Heat, ok);
}

void TTavorineInst::SetGoldTrapCooler(bool CoolOn) {
    const bool ok = Exchange(AnalyserOp::GoldTrapCooler, hl(CoolOn));
    if (ok) {
        Panel.gasUnitCommand = CommandText(AnalyserOp::GoldTrapCooler, hl(CoolOn));
        ChangePanel();
    }
    Report(tvSetKD_Cool, ok);
}

void TTavorineInst::SetKDArgon(bool Open) {
    const AnalyserOp op = Open ? AnalyserOp::ArgonOn : AnalyserOp::ArgonOff;
    const bool ok = Exchange(op);
    if (ok) {
        // Must precede the drawing, which copies ArgonOn to the panel.
        ArgonOn = Open;
        DrawKDPipework(CommandText(op));
    }
    Report(tvSetKD_Gas, ok);
}

// Sends the same command and raises the same event as SetHydrideValve, but draws the pipework and
// leaves HydrideOpen, FSampleValve and the selector alone.
void TTavorineInst::SetKDValve(bool Open) {
    const bool ok = Exchange(AnalyserOp::SampleValve, hl(Open));
    if (ok)
        DrawKDPipework(CommandText(AnalyserOp::SampleValve, hl(Open)));
    Report(tvSetHydrideValve, ok);
}

void TTavorineInst::SetSamplingCondition(TSamplingCondition) {
    // Models with this pipework are left out because their picture follows the valves.
    if (!Model().corvPipework) {
        Panel.pipework = scNothing;
        ChangePanel();
    }
}

void TTavorineInst::DrawKDPipework(const QString& cmd) {
    // Counts as a flip only when the two valve commands follow each other directly. The first
    // command after start has no predecessor, and another command in between breaks the pair. The
    // sampling path is set here but not cleared.
    const bool valveFlip = (FLastKDCommand == QLatin1String("!G3H") && cmd == QLatin1String("!G3L")) ||
                           (FLastKDCommand == QLatin1String("!G3L") && cmd == QLatin1String("!G3H"));
    if (cmd != FLastKDCommand && valveFlip)
        Panel.kdSamplingPath = true;
    FLastKDCommand = cmd;
    Panel.kdPipeworkCommand = cmd;
    Panel.kdArgonOn = ArgonOn;
    ChangePanel();
}

} // namespace tav
