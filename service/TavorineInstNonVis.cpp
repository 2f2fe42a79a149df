/*
 * Turns method calls into short text commands for one analyser on a serial line and reports the
 * outcome through signals. Set commands pass through SetCommand, which sends, waits for the echo
 * and raises a success or an error signal. Queries only send and raise a pending flag; HandleReply
 * later decodes the matching line, clears the flag and passes the value on. Delayed steps run from
 * timers that step back while the line is busy. The first good reset also starts the watch on the
 * modem lines, which reports an analyser that drops off.
 */
#include "service/TavorineInstNonVis.h"

#include "platform/Dialogs.h"
#include "platform/Win1252.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/SerialWait.h"

#include <QLoggingCategory>
#include <QTimer>

#include <cmath>

Q_LOGGING_CATEGORY(lcServiceAnalyser, "tav.service.analyser", QtWarningMsg)
Q_LOGGING_CATEGORY(lcServiceAnalyserFrames, "tav.service.analyser.frames", QtWarningMsg)

namespace tav::svc {

// 10 gives "0A" and 255 gives "FF". Padding only lengthens: 256 would give "100", so callers that
// need a two-digit field must stay within 0 to 255.
QString hex2(int n) { return QString::number(n, 16).toUpper().rightJustified(2, u'0'); }

namespace {
QString gasName(TGasType g) {
    switch (g) {
    case gtAnalysis: return QStringLiteral("Analysis Gas");
    case gtDryer: return QStringLiteral("Dryer Gas");
    case gtCooling: return QStringLiteral("Cooling Gas");
    }
    return {};
}
// The digit that follows "!G" in the gas commands. It does not follow the order of the enum:
// cooling comes last there but has number 0.
QString gasNumber(TGasType g) {
    switch (g) {
    case gtAnalysis: return QStringLiteral("1");
    case gtDryer: return QStringLiteral("2");
    case gtCooling: return QStringLiteral("0");
    }
    return {};
}
} // namespace

TTavorineInstNonVis::TTavorineInstNonVis(QObject* owner, SerialPort* port) : QObject(owner) {
    ApdComPort1 = port ? port : ComPorts::create(this);
    // As a child object the port is deleted by the QObject base, which runs after the members are
    // gone, so link_ never outlives the port it reads.
    ApdComPort1->setParent(this);
    ApdComPort1->setSettings({.baudRate = 2400, .dataBits = 7, .parity = Parity::None, .stopBits = 2});
    link_ = std::make_unique<AnalyserLink>(ApdComPort1, lcServiceAnalyser, lcServiceAnalyserFrames);
    link_->onFrame = [this](const QString& digits) { return HandleFrame(digits); };
    link_->onLine = [this](const QString& line) { return HandleReply(line); };
    TimerWarmUp.setSingleShot(false);
    // The timer repeats by nature, so it is stopped here to give one warm-up event for each start.
    connect(&TimerWarmUp, &QTimer::timeout, this, [this] {
        TimerWarmUp.stop();
        DoWarmUp();
    });
    // Timed commands never go out inside another command's wait: that
    // command's answer would be emptied from the line or taken for theirs.
    connect(&TimerBoostCurent, &QTimer::timeout, this, [this] {
        if (Busy()) {
            // Shortens the interval to one tick, so the boost current follows soon after the line
            // is free instead of after another full delay.
            TimerBoostCurent.start(int(SerialTiming::ticksToMs(1)));
            return;
        }
        // Stopped before sending, because events keep flowing while the command waits and a timer
        // still running would send the boost current again.
        TimerBoostCurent.stop();
        SetBoostCurrent(FBCurrent);
    });
    connect(&TimerValveFlush, &TickTimer::expired, this, [this] {
        if (Busy()) {
            TimerValveFlush.arm(1);
            return;
        }
        TimerValveFlush.disarm();
        if (SetHydrideValve(false))
            DoTVAction(tvSetHydrideValve, true);
    });
    connect(&TrigTimer, &TickTimer::expired, this, &TTavorineInstNonVis::DsrTimeout);
}

TTavorineInstNonVis::~TTavorineInstNonVis() {
    // Nothing may report into a half-destroyed driver.
    ApdComPort1->disconnect(this);
}

bool TTavorineInstNonVis::Busy() const {
    return link_->reading() || ApdComPort1->isWaiting() || (LineHeld && LineHeld());
}

void TTavorineInstNonVis::SetPortNumber(int v) {
    FPortNumber = v;
    ApdComPort1->setComNumber(v);
}

void TTavorineInstNonVis::SetWarmUpTime(int minutes) {
    // Zero or less leaves a warm-up that is already running untouched; a positive value restarts
    // it. 5 minutes are 300000 ms before scaling.
    if (minutes <= 0)
        return;
    TimerWarmUp.start(int(SerialTiming::scaledMs(qint64(minutes) * 60000)));
}

// ---- Framing ----------------------------------------------------------------

void TTavorineInstNonVis::SendCommand(const QString& Text) { link_->send(toWin1252(Text)); }

int TTavorineInstNonVis::WaitReply(const QString& List, int Ticks) { return link_->wait(List, Ticks); }

// For "Setting Q value" with both flags set the text is: Instrument not responding, a line break,
// the detail in double quotes and one blank at the end.
QString TTavorineInstNonVis::Failure(const QString& detail, bool lineBreak, bool trailingBlank) {
    return QStringLiteral("Instrument not responding") + (lineBreak ? QStringLiteral("\r\n") : QStringLiteral(" ")) +
           u'"' + detail + u'"' + (trailingBlank ? QStringLiteral(" ") : QString());
}

void TTavorineInstNonVis::ShowError(const QString& text) {
    Dialogs::current().messageDlg(text, MsgType::Error, {MsgResult::Ok});
}

bool TTavorineInstNonVis::SetCommand(const QString& cmd, const QString& reply, int ticks, TTVActions code,
                                     const QString& failure) {
    SendCommand(cmd + u'\r');
    // Each caller passes a single expected reply, so 1 means it was seen and 0 means time-out.
    // Most callers drop the result, so their users learn of a failure only from the error signal.
    if (WaitReply(reply, ticks) == 1) {
        DoTVAction(code, true);
        return true;
    }
    ShowError(failure);
    DoTVError(code, false);
    return false;
}

// ---- Set commands -----------------------------------------------------------

void TTavorineInstNonVis::OpenGas(TGasType gas) {
    // Opening the analysis gas sends "!G1H", closing it "!G1L". The same G family also drives the
    // hydride valve (3), the trap valves (4 to 6) and the heater (7). 54 ticks of 55 ms allow
    // about 3 s for the echo.
    SetCommand(QStringLiteral("!G") + gasNumber(gas) + u'H', QStringLiteral(",G"), 54, tvOpenGas,
               Failure(QStringLiteral("Opening ") + gasName(gas), false, false));
}

void TTavorineInstNonVis::CloseGas(TGasType gas) {
    SetCommand(QStringLiteral("!G") + gasNumber(gas) + u'L', QStringLiteral(",G"), 54, tvCloseGas,
               Failure(QStringLiteral("Closing ") + gasName(gas), false, false));
}

void TTavorineInstNonVis::SetPrimaryCurrent(int Current) {
    // This wait is shorter than that of the other set commands: 18 ticks, about 1 s.
    SetCommand(QStringLiteral("!L") + hex2(Current), QStringLiteral("L"), 18, tvSetPrimaryCurrent,
               Failure(QStringLiteral("Setting Primary Current"), true, true));
}

void TTavorineInstNonVis::SetBoostCurrent(int Current) {
    SetCommand(QStringLiteral("!M") + hex2(Current), QStringLiteral("M"), 54, tvSetBoostCurrent,
               Failure(QStringLiteral("Setting Boost Current"), true, true));
}

bool TTavorineInstNonVis::SetHydrideValve(bool Open) {
    return SetCommand(Open ? QStringLiteral("!G3H") : QStringLiteral("!G3L"), QStringLiteral("G"), 54,
                      tvSetHydrideValve,
                      Failure(QStringLiteral("Setting Hydride Valve to ") +
                                  (Open ? QStringLiteral("Sample") : QStringLiteral("Blank")),
                              true, false));
}

void TTavorineInstNonVis::SetCorvValve(int Valve, bool Open) {
    // A valve number outside 1 to 3 sends nothing and raises no signal. Valves 1 to 3 become
    // outputs 4 to 6, so opening valve 2 sends "!G5H".
    if (Valve < 1 || Valve > 3)
        return;
    SetCommand(QStringLiteral("!G") + QString::number(Valve + 3) + (Open ? u'H' : u'L'), QStringLiteral(",G"), 54,
               tvSetCorvValve,
               Failure(QStringLiteral("Setting Corvath Valve") + QString::number(Valve) +
                           (Open ? QStringLiteral(" On") : QStringLiteral(" Off")),
                       false, false));
}

void TTavorineInstNonVis::SetHeater(bool HeatOn) {
    SetCommand(HeatOn ? QStringLiteral("!G7H") : QStringLiteral("!G7L"), QStringLiteral(",G"), 54, tvSetHeater,
               Failure(QStringLiteral("Setting Corvath Heater ") + (HeatOn ? QStringLiteral("On") : QStringLiteral("Off")),
                       true, false));
}

// One byte carries both settings, mode in bits 4 and 5, gain in bits 6 and 7. An index outside its
// list keeps the part from the previous call, so one setting can be changed without knowing the
// other. Mode 1 with gain 2 gives 30 + 80 = B0 in hexadecimal, sent as "!BB0".
void TTavorineInstNonVis::SetModeGain(int m, int g) {
    switch (m) {
    case 0: modePart_ = 0x00; break;
    case 1: modePart_ = 0x30; break;
    case 2: modePart_ = 0x20; break;
    default: break;
    }
    switch (g) {
    case 0: gainPart_ = 0x00; break;
    case 1: gainPart_ = 0x40; break;
    case 2: gainPart_ = 0x80; break;
    case 3: gainPart_ = 0xC0; break;
    default: break;
    }
    SetCommand(QStringLiteral("!B") + hex2(modePart_ + gainPart_), QStringLiteral(",B"), 54, tvSetModeGain,
               Failure(QStringLiteral("Setting Mode and Gain"), false, true));
}

void TTavorineInstNonVis::SetPulsedFrequency(int Current) {
    SetCommand(QStringLiteral("!F") + hex2(Current), QStringLiteral("F"), 54, tvSetPulsedFrequency,
               Failure(QStringLiteral("Setting Pulsed Frequency"), true, true));
}

void TTavorineInstNonVis::SetDutyCycle(int DutyCycle) {
    // The mask keeps the low byte, so the field has two digits for whatever number comes in: 256
    // goes out as 00 and -1 as FF.
    SetCommand(QStringLiteral("!C") + hex2(DutyCycle & 0xFF), QStringLiteral("C"), 54, tvSetDutyCycle,
               Failure(QStringLiteral("Setting Duty Cycle"), true, true));
}

void TTavorineInstNonVis::SetQ(int Value) {
    SetCommand(QStringLiteral("!Q") + hex2(Value), QStringLiteral("Q"), 54, tvSetQ,
               Failure(QStringLiteral("Setting Q value"), true, true));
}

void TTavorineInstNonVis::SetSpeedPump(int Pump, double Speed) {
    if (Pump != 1 && Pump != 2)
        return;
    // Formed in extended precision: 10 % gives 19, 50 % 7F, 100 % FF.
    const long double product = static_cast<long double>(Speed) * 2.55L;
    // The small addend keeps a product that rounding left just under a whole number from losing
    // one in the truncation, as with 100 %, which must give 255 and not 254. 10 % gives 25.5, cut
    // to 25, which is 19 in hexadecimal.
    const int value = int(std::trunc(product + 1e-12L));
    const QString body = (Pump == 1 ? QStringLiteral("J") : QStringLiteral("K")) + hex2(value);
    // The expected reply includes the value, "J19" for pump 1 at 10 %, where the other set
    // commands wait for the letter part alone.
    SetCommand(u'!' + body, body, 54, tvSetSpeedPump, QStringLiteral("Pump %1 Speed Error").arg(Pump));
}

// ---- Composite operations ---------------------------------------------------

bool TTavorineInstNonVis::ResetInstrument() {
    SendCommand(QStringLiteral("!Z00\r"));
    if (WaitReply(QStringLiteral("V"), 36) == 1) {
        DoTVAction(tvResetInstrument, true);
        // One supervision per driver, however often the analyser is reset.
        if (!supervising_) {
            supervising_ = true;
            connect(ApdComPort1, &SerialPort::linesChanged, this, &TTavorineInstNonVis::LinesChanged);
        }
        return true;
    }
    ShowError(QStringLiteral("Instrument not responding"));
    DoTVError(tvResetInstrument, false);
    // After a failed reset the port is closed, once the box and the error signal have gone out.
    ApdComPort1->close();
    return false;
}

void TTavorineInstNonVis::TurnOffInstrument() {
    // A failed reset has already shown its box, raised its own error and closed the port, so only
    // the error code of the turn-off is added.
    if (!ResetInstrument()) {
        DoTVError(tvTurnOffInstrument, false);
        return;
    }
    // The timers are stopped before the port closes, so no delayed boost current or valve command
    // comes due afterwards.
    TimerWarmUp.stop();
    TimerBoostCurent.stop();
    TimerValveFlush.disarm();
    ApdComPort1->close();
    DoTVAction(tvTurnOffInstrument, true);
}

void TTavorineInstNonVis::SetIdle(bool Pump1Off, bool Pump2Off, bool Gas1Off, bool Gas2Off, bool Gas3Off,
                                  bool LampOff) {
    // Idle pumps turn at 10 %, they do not stop. Each step waits for its own answer, and one that
    // fails does not hold back those after it.
    if (Pump1Off)
        SetSpeedPump(1, 10);
    if (Pump2Off)
        SetSpeedPump(2, 10);
    if (Gas1Off)
        CloseGas(gtAnalysis);
    if (Gas2Off)
        CloseGas(gtDryer);
    if (Gas3Off)
        CloseGas(gtCooling);
    if (LampOff) {
        SetPrimaryCurrent(0);
        SetBoostCurrent(0);
    }
}

void TTavorineInstNonVis::SetLampCurrent(int PCurrent, int BCurrent) {
    // Stored for the timer, which sends it about 5 s after the primary current command has
    // finished. A second call within that time restarts the delay, and only the later boost value
    // is sent.
    FBCurrent = BCurrent;
    SetPrimaryCurrent(PCurrent);
    TimerBoostCurent.start(int(SerialTiming::scaledMs(kBoostDelayMs)));
}

void TTavorineInstNonVis::ValveFlush() {
    // The valve is held open for a second before it closes again.
    if (SetHydrideValve(true))
        TimerValveFlush.armMs(kValveFlushMs);
    else
        DoTVError(tvValveFlush, false);
}

int TTavorineInstNonVis::WhoAreYou() {
    SendCommand(QStringLiteral("?I\r"));
    int result = 0;
    // The alternatives are separated by ^ and numbered from 1 in the order given, which is what
    // the cases rely on.
    switch (WaitReply(QStringLiteral("IF0^I50^I00"), 54)) {
    case 1: {
        QStringList os;
        // Builds the 32 replies "OE0" to "OFF" that tell result 4 from result 1. With none of them
        // the second question runs to its time-out, which adds about 3 s to the identification.
        for (int i = 0xE0; i <= 0xFF; ++i)
            os << u'O' + hex2(i);
        SendCommand(QStringLiteral("?O\r"));
        result = WaitReply(os.join(u'^'), 54) > 0 ? 4 : 1;
        break;
    }
    case 2: result = 2; break;
    case 3:
        result = 3;
        version = CheckVersion();
        break;
    default: break;
    }
    // With no answer there is neither a box nor an error signal; the caller must test for 0.
    if (result)
        DoTVAction(tvID, true);
    return result;
}

int TTavorineInstNonVis::CheckVersion() {
    SendCommand(QStringLiteral("?V\r"));
    const int r = WaitReply(QStringLiteral("V68^V70"), 54);
    if (r == 0)
        return 0;
    DoTVAction(tvVersion, true);
    return r == 1 ? 68 : 70;
}

void TTavorineInstNonVis::SerialTest() { SendCommand(QStringLiteral("!None\r")); }

// The flag marks an answer as asked for. It stays up until that answer arrives, and the decoder
// skips the value of a reply whose flag is down.
void TTavorineInstNonVis::Query(const QString& cmd, bool& flag) {
    SendCommand(cmd + u'\r');
    flag = true;
}

void TTavorineInstNonVis::Check() { Query(QStringLiteral("?A"), OkCheck); }
// The letters for reading differ from those for setting: primary is set with L and read with K,
// boost is set with M and read with J. In set commands J and K belong to the pumps.
void TTavorineInstNonVis::ReadPrimaryCurrent() { Query(QStringLiteral("?K"), OkReadPrimary); }
void TTavorineInstNonVis::ReadBoostCurrent() { Query(QStringLiteral("?J"), OkReadBoost); }
void TTavorineInstNonVis::ReadPulsedFrequency() { Query(QStringLiteral("?F"), OkReadFrequency); }
void TTavorineInstNonVis::ReadDutyCycle() { Query(QStringLiteral("?C"), OkReadDutyCycle); }
void TTavorineInstNonVis::ReadQ() { Query(QStringLiteral("?Q"), OkReadQ); }
void TTavorineInstNonVis::Check_GC_Gas() { Query(QStringLiteral("?D"), OkGCgasCheck); }
void TTavorineInstNonVis::Check_Flame_Temp() { Query(QStringLiteral("?N"), OkFlameTempCheck); }

// ---- Data handler -----------------------------------------------------------

bool TTavorineInstNonVis::HandleFrame(const QString& digits) {
    // Digits of another length are accepted and leave Signal as it was; false is returned only
    // when four characters fail to parse.
    if (digits.size() != 4)
        return true;
    int v = 0;
    if (!parseHexDigits(digits, v))
        return false;
    // The frame counts in tenths: "0F3C" is 3900, so Signal becomes 390.0.
    Signal = float(v * 0.1);
    return true;
}

bool TTavorineInstNonVis::HandleReply(const QString& line) {
    if (line.size() != 3)
        return true;
    // Raised before the value is parsed, so listeners see every three-character reply, asked for
    // or not, along with the signal from the latest frame.
    DoSignalReady(Signal, line);
    int v = 0;
    if (!parseHexDigits(line.mid(1), v))
        return false;
    switch (line.at(0).toLatin1()) {
    case 'A':
        if (!OkCheck)
            break;
        // In each case the flag is cleared before the event is raised, so a listener may start the
        // same query again from its handler.
        OkCheck = false;
        // One bit for each state: a value of 13 hexadecimal means boost, lamp and flame are on.
        // The event carries 0 as its number, and listeners read these members instead.
        Boost = v & 0x01;
        Lamp = v & 0x02;
        Gas1 = v & 0x04;
        Gas2 = v & 0x08;
        Flame = v & 0x10;
        Reference = v & 0x40;
        DoCheckOperation(0, QStringLiteral("Gas1Gas2Flame"));
        break;
    case 'K':
        if (!OkReadPrimary)
            break;
        OkReadPrimary = false;
        // The full byte counts as exactly 40; the plain formula would give 39.84. 128 gives 20.0.
        DoCheckOperation(v == 255 ? 40.0f : float(v * 40.0 / 256.0), QStringLiteral("PrimaryCurrent"));
        break;
    case 'J':
        if (!OkReadBoost)
            break;
        OkReadBoost = false;
        // Same scheme with a full scale of 60, so 128 gives 30.0.
        DoCheckOperation(v == 255 ? 60.0f : float(v * 60.0 / 256.0), QStringLiteral("BoostCurrent"));
        break;
    case 'F':
        if (!OkReadFrequency)
            break;
        OkReadFrequency = false;
        DoCheckOperation(float(v), QStringLiteral("PulsedFrequency"));
        break;
    case 'C':
        if (!OkReadDutyCycle)
            break;
        OkReadDutyCycle = false;
        DoCheckOperation(float(v), QStringLiteral("DutyCycle"));
        break;
    case 'Q':
        if (!OkReadQ)
            break;
        OkReadQ = false;
        DoCheckOperation(float(v), QStringLiteral("Qvalue"));
        break;
    case 'N':
        if (!OkFlameTempCheck)
            break;
        OkFlameTempCheck = false;
        DoCheckOperation(float(v), QStringLiteral("FlameTemp"));
        break;
    case 'D':
        if (!OkGCgasCheck)
            break;
        OkGCgasCheck = false;
        // Bit 1 is reduced to 0 or 1 and compared with the chosen alarm level. With GcAlarmValue
        // 1, "D02" raises the event and "D00" passes silently.
        if (((v & 0x02) ? 1 : 0) == GcAlarmValue)
            DoCheckOperation(0, QStringLiteral("GCgas"));
        break;
    default: break;
    }
    return true;
}

// ---- Line supervision -------------------------------------------------------

void TTavorineInstNonVis::LinesChanged(ModemLines now, unsigned changed) {
    // A DSR drop counts only while DCD is down too, and it starts a delay of 54 ticks instead of
    // reporting at once.
    if ((changed & LineDsr) && !now.dsr && !now.dcd)
        TrigTimer.arm(kDsrTicks);
    // Either direction of a DCD change is reported, as long as DSR is on.
    if ((changed & LineDcd) && now.dsr)
        DoTVAction(tvDeltaDCD, true);
}

void TTavorineInstNonVis::DsrTimeout() {
    TrigTimer.disarm();
    // The line is read again when the delay ends, so a drop that has recovered by then goes
    // unreported.
    if (ApdComPort1->dsr())
        return;
    // Stops the warm-up so that its event does not follow for an analyser that no longer responds.
    TimerWarmUp.stop();
    ShowError(QStringLiteral("Instrument not responding"));
    DoTVError(tvDeltaDSR, false);
}

} // namespace tav::svc
