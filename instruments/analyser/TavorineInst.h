#pragma once
#include "instruments/InstrumentTypes.h"
#include "instruments/analyser/AnalyserDialect.h"
#include "instruments/analyser/AnalyserLink.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "platform/serial/WireTrace.h"
#include "records/TVTypesLib.h"

#include <QByteArray>
#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The analyser driver: one analyser on its own serial line.
//
// Every operation sends one command ("!" set or "?" query, a letter and an
// argument, ended by a carriage return) and, where it has one, waits for the
// analyser's reply for a number of 55 ms ticks while events keep flowing
// (platform/serial/SerialWait.h). Command texts, replies and tick counts come
// from the model's dialect (AnalyserDialect.h) through one routine, Perform. The outcome is reported through OnTVAction
// (success) or OnTVError (failure) with a TTVActions code. Between commands the
// analyser streams its signal as frames of four hexadecimal digits and a comma;
// the line (AnalyserLink, shared with the service program's driver) cuts them
// from the reply lines, and the driver turns them into OnSignalReady readings
// and takes the replies to queries (lamp currents, status, modulation, mode
// and gain).
//
// The driver keeps the state its front panel shows in Panel (lamps, read-outs,
// switch states, pictures) and emits panelChanged after each change; the
// panel widget draws from it and never talks to the port.
//
// Ownership: the driver owns its port (ComPorts::create unless one is passed
// in); the owner sets the port's COM number (ApdComPort1->setComNumber) and may
// hand the port to an autosampler that shares the line.
//
// Every line sent and received is logged under the category tav.analyser
// (signal frames under tav.analyser.frames), off by default.
namespace tav {

Q_DECLARE_LOGGING_CATEGORY(lcAnalyser)
Q_DECLARE_LOGGING_CATEGORY(lcAnalyserFrames)

class TAnalyserManualPage;

enum TGasType { gtAnalysis, gtDryer, gtCooling };

enum TTVActions : int {
    tvTurnOffInstrument,
    tvResetInstrument,
    tvSetIdle,
    tvOpenGas,
    tvCloseGas,
    tvSetSpeedPump,
    tvSetBoostCurrent,
    tvSetPrimaryCurrent,
    tvSetHydrideValve,
    tvValveFlush,
    tvSetCorvValve,
    tvSetHeater,
    tvSetModeGain,
    tvID,
    tvDeltaDSR,
    tvDeltaDCD,
    tvResetGport,
    tvSetPulsedFrequency,
    tvVersion,
    tvSetDutyCycle,
    tvSetKD_Heat,
    tvSetKD_Cool,
    tvSetKD_Gas,
    tvSetQ,
    tvResetBubbleAlarm,
};

// n as at least two upper-case hexadecimal digits (1F, 80, FF, 100).
QString hex2(int n);

// What the front panel shows, as values; filled by the driver. The panel
// (instruments/panel) words and formats them.
struct TTavorinePanel {
    bool activeLamp = false;
    bool analysisGasLamp = false;
    bool dryerGasLamp = false;
    bool overRangeLamp = false;
    bool overRangeVisible = false;        // the lamp and its legend are shown
    bool bubbleAlarmLegend = false;       // the lamp stands for the bubble alarm, not the over-range count
    bool signalShown = false;             // a reading is on show (cleared by a turn-off and a DSR loss)
    float signal = 0;                     // the last reading
    bool primaryShown = false, boostShown = false;
    float primary = 0, boost = 0;         // lamp currents read back, mA
    TSourceCondition selector = soBlank;  // selector valve picture
    TSamplingCondition pipework = scNothing; // Corvath pipework picture
    QString gasUnitCommand;               // last command handed to the gas-unit picture
    QString kdPipeworkCommand;            // last command handed to DrawKDPipework
    bool kdSamplingPath = false;          // the Keldermont sampling path has been drawn
    bool kdArgonOn = false;               // argon pipes in purge colour (else red)
    bool powerSwitchOn = false;
    bool gasSwitchOn = false;
};

class TTavorineInst : public QObject {
    Q_OBJECT
public:
    // port: the line to use (taken over); null creates one through ComPorts.
    explicit TTavorineInst(QObject* parent = nullptr, SerialPort* port = nullptr);
    ~TTavorineInst() override;

    // ---- Properties -------------------------------------------------------
    int Tag = 0;
    QString Hint;

    QString Command() const { return FCommand; }
    void SetCommand(const QString& v) { FCommand = v; }
    TTavorineType TavorineType() const { return FTavorineType; }
    void SetTavorineType(TTavorineType v);
    TSourceCondition SourceCondition() const { return FSourceCondition; }
    void SetSourceCondition(TSourceCondition v);
    int PortNumber() const { return FPortNumber; }
    void SetPortNumber(int v) { FPortNumber = v; }
    int BaudRate() const { return FBaudRate; }
    void SetBaudRate(int v) { FBaudRate = v; }
    int Pump1rpm() const { return FPump1rpm; }
    void SetPump1rpm(int v);
    int Pump2rpm() const { return FPump2rpm; }
    void SetPump2rpm(int v);
    int WarmUpTime() const { return FWarmUpTime; }
    // Minutes: positive starts the warm-up timer, 0 fires OnWarmUp at once.
    void SetWarmUpTime(int Value);
    int HeatMax() const { return FHeatMax; }
    // Heater time limit of the manual page, seconds.
    void SetHeatMax(int Value) { FHeatMax = Value; }
    int OverRangeCountMax() const { return FOverRangeCountMax; }
    // Stores it and sets the over-range window to (Value + 1) × 250 ms;
    // raises std::overflow_error when that does not fit a 32-bit integer.
    void SetOverRangeCountMax(int Value);
    // Re-reads the unit's texts (language change).
    void SetLanguage();
    // Lets a click on a pump picture open the pump-speed dialog (read by the panel).
    void ViewPumpCtrl() { PumpCtrlViewable = true; }
    bool PumpCtrlViewable = false;

    // ---- Commands ---------------------------------------------------------
    bool ResetInstrument();
    void TurnOffInstrument();
    void SetIdle(bool Pump1Off, bool Pump2Off, bool Gas1Off, bool Gas2Off, bool Gas3Off, bool LampOff);
    void OpenGas(TGasType gas);
    void CloseGas(TGasType gas);
    void SetSpeedPump(int Pump, int Speed);
    void SetLampCurrent(int PCurrent, int BCurrent);
    void SetPrimaryCurrent(int Current);
    void SetBoostCurrent(int Current);
    void SetPulsedFrequency(int Value);
    void SetDutyCycle(int Value);
    void SetQ(int Value);
    void SetModeGain(int m, int g);
    void ReadModeGain();
    void Check();
    void ReadPrimaryCurrent();
    void ReadBoostCurrent();
    void ReadPulsedFrequency();
    void ReadDutyCycle();
    void ReadQ();
    bool SetHydrideValve(bool Open);
    void ValveFlush();
    void SetCorvValve(int Valve, bool Open);
    void SetHeater(bool HeatOn);
    void ResetGport();
    void ResetBubbleAlarm();
    bool BubbleBoardPresent();
    int CheckVersion();
    int WhoAreYou();
    void ActivateOrlak();
    void Inject();
    void CancelInjection();
    void SetGoldTrapHeater(bool HeatOn);
    void SetGoldTrapCooler(bool CoolOn);
    void SetKDArgon(bool Open);
    void SetKDValve(bool Open);
    void SetSamplingCondition(TSamplingCondition Value);

    // Front-panel switches (shown ON/OFF; set PowerOn / GasOn).
    void ResetOnOffButton(bool on);
    void ResetGasOnOffButton(bool on);
    // The line failed (device gone, port error, no answer): the panel shows
    // the analyser off as after a lost DSR (no signal, lamps out, valve shut,
    // both switches OFF) and the port is closed, so a switch-on opens it anew.
    void LineLost();
    // The program ends: every timer and trigger stops for good and the port is
    // closed as our own close (its waits end; nobody reports it as lost).
    void Shutdown();
    bool IsShutDown() const { return shutDown_; }

    // ---- Public fields ----------------------------------------------------
    SerialPort* ApdComPort1 = nullptr;
    TAnalyserManualPage* ManualControlDlg = nullptr; // the open manual page, not owned
    TTavorinePanel Panel;

    bool HydrideOpen = false;
    bool Boost = false, Lamp = false, Gas1 = false, Gas2 = false, Flame = false, Reference = false;
    bool Running = false;
    bool PowerOn = false, GasOn = false;
    bool OverridePumpCtrl = false;
    bool SecondIDcheck = false;
    int version = 70;
    int PulsedFrequency = 55, DutyCycle = 4, Q = 1;
    bool AllowModulation = true;
    bool OverRange = false;
    int TopSignal = 2000;
    int FInjection = 1, InjCount = 1, InjChar = 1;
    bool Injecting = false;
    int FInjectTime = 45, FReloadTime = 35;
    bool Active = false;
    bool lostComPort = false;
    bool BubbleBoard_ChA = false, BubbleBoard_ChB = false;
    bool BubbleAlarmA = false, BubbleAlarmB = false;

    // Link state (read by tests and the manual page).
    bool OkReadPrimary = false, OkReadBoost = false, OkCheck = false, OkReadFrequency = false;
    bool OkReadDutyCycle = false, OkReadQ = false, OkReadModeGain = false;
    QString BCommand;
    int FPCurrent = 0, FBCurrent = 0;
    int FGain = 0, FMode = 0;
    int FPump1 = 0, FPump2 = 0;
    int FSampleValve = 0;
    bool DryerGasPresent = false, AnalysisGasPresent = false, CoolingGasPresent = false;
    bool CorvValve1On = false, CorvValve2On = false, CorvValve3On = false, CorvValve4On = false, CorvValve5On = false;
    bool HeaterOn = false;
    int gain = 0, mode = 0;
    float bCurrent = 0, pCurrent = 0;
    int OverRangeCounter = 0;
    bool ArgonOn = false;
    int BubbleCmd = 0;
    QString FLastKDCommand = QStringLiteral("!G3L");
    bool ReadPort() const { return link_->reading(); }

    // Timers and triggers (owned; exposed so tests and the owner can see them armed).
    TickTimer TimerWarmUp, TimerBoostCurent, TimerValveFlush, TimerOverRange;
    TickTimer TrigDSR, TrigLampCheck, TrigInject, TrigInjectEnd;
    bool shutDown_ = false;
    bool modemTriggerRegistered() const { return trigMS_; }
    bool lampCheckRegistered() const { return trigLampCheck_; }
    bool injectTriggersRegistered() const { return trigInject_; }

signals:
    void OnCheckLampCurrent(tav::TTavorineInst* Sender, float Primary, float Boost);
    void OnSignalReady(tav::TTavorineInst* Sender, float Signal);
    void OnPower(tav::TTavorineInst* Sender, bool PowerOn);
    void OnWarmUp(tav::TTavorineInst* Sender);
    void OnTVAction(tav::TTavorineInst* Sender, tav::TTVActions TVAction, bool Success);
    void OnTVError(tav::TTavorineInst* Sender, tav::TTVActions TVAction, bool Success);
    void OnInjectEnd(tav::TTavorineInst* Sender);
    void OnGasSwitch(tav::TTavorineInst* Sender, bool GasOn);
    // Panel state changed.
    void panelChanged();
    // A query's reply was taken by the data handler (letter: A, K, J, F, C, Q, B).
    void readingParsed(QChar letter);

protected:
    // The event firers; virtual so a subclass can watch them.
    virtual void DoCheckLampCurrent();
    virtual void DoSignalReady(float Signal);
    virtual void DoWarmUp();
    virtual void DoTVAction(TTVActions Action, bool Success);
    virtual void DoTVError(TTVActions Action, bool Success);

private:
    // Link primitives.
    // The one send-and-wait routine: sends the model's command for op with the
    // fields filled in and waits for its reply as the dialect says. Returns
    // the 1-based number of the reply, 1 for a command that awaits nothing, 0
    // on time-out, or 0 without touching the line when the model has no such
    // command. matched receives the reply line that matched.
    int Perform(AnalyserOp op, const QHash<QString, QString>& fields = {}, QString* matched = nullptr);
    bool Exchange(AnalyserOp op, const QHash<QString, QString>& fields = {}) { return Perform(op, fields) > 0; }
    // The command text of op for this model (what the pictures are told), empty when it has none.
    QString CommandText(AnalyserOp op, const QHash<QString, QString>& fields = {}) const;
    const AnalyserModelInfo& Model() const { return AnalyserModelOf(FTavorineType); }
    void SendCommand(const QString& Text);
    // 1-based position of the reply in the "^" list, 0 on time-out. matched
    // receives the reply line that matched.
    int WaitReply(const QString& Replies, int Ticks, QString* matched = nullptr);
    void Report(TTVActions a, bool ok);

    // What the line hands over: a signal frame's digits, a reply no wait took.
    bool HandleFrame(const QString& digits);
    bool HandleReply(const QString& line);
    void ComPortTriggerModemStatus(ModemLines now, unsigned changed);

    // Timer triggers and timers.
    // Runs a command started by a timer or trigger; a port that cannot be
    // opened reports failCode (when not negative) as an error. False on that failure.
    bool FromEventLoop(const std::function<void()>& op, int failCode = -1);
    // A command is waiting for its answer on the line.
    bool LineBusy() const;
    // For a timer or trigger that is due: while the line is busy it is armed
    // again for the next tick and the result is true (act later); false when
    // the line is free to act now.
    bool WaitForLine(TickTimer& timer);
    void TrigDSRExpired();
    void TimerBoostTick();
    void TimerValveFlushTick();
    // The injector's next step, when its trigger is due during a run.
    void InjectStep();
    void ResetInjectionState();
    void RegisterTriggers();
    void LoseInstrument();

    void SetPumpPictures(int rpm1, int rpm2);
    void CorvPipeworkFollowValves();
    void DrawKDPipework(const QString& cmd);
    void ChangePanel() { emit panelChanged(); }

    QString FCommand;
    TTavorineType FTavorineType = mtKD;
    TSourceCondition FSourceCondition = soBlank;
    int FPortNumber = 1, FBaudRate = 2400;
    int FPump1rpm = 50, FPump2rpm = 50;
    int FWarmUpTime = -1;
    int FHeatMax = 4;
    int FOverRangeCountMax = 4;
    qint64 overRangeWindowMs_ = 1000;
    bool trigMS_ = false, trigDSR_ = false, trigLampCheck_ = false, trigInject_ = false;
    std::unique_ptr<AnalyserLink> link_; // destroyed before the port it reads
};

} // namespace tav
