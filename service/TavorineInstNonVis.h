#pragma once
#include "instruments/analyser/AnalyserLink.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/SerialTiming.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

// The service program's analyser driver: one analyser on its own line, driven
// command by command from the control panel.
//
// It speaks the same command family as the acquisition program's driver but
// keeps its own action codes (their ordinals are part of the panel's
// interface), its own identification mapping (results are indexes of the
// service program's instrument list), a firmware default of 68, a DSR loss
// confirmed after 54 ticks, and one signal event for every three-character
// reply. Set commands wait for their echo in 55 ms ticks while events keep
// flowing; queries return at once and their replies are decoded by the data
// handler into OnCheckOperation.
//
// The line is read through the analyser link the acquisition driver uses
// (instruments/analyser/AnalyserLink.h): replies are matched only as whole
// lines, so the digits of a signal frame ("0F3C,") never meet a wait for "F" or "C".
namespace tav::svc {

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
    tvSetPulsedFrequency,
    tvVersion,
    tvSetDutyCycle,
    tvSetQ,
};

// n as at least two upper-case hexadecimal digits.
QString hex2(int n);

class TTavorineInstNonVis : public QObject {
    Q_OBJECT
public:
    // The port comes from ComPorts::create unless one is given; owned either way.
    explicit TTavorineInstNonVis(QObject* owner = nullptr, SerialPort* port = nullptr);
    ~TTavorineInstNonVis() override;

    // --- Properties ---------------------------------------------------------
    int PortNumber() const { return FPortNumber; }
    void SetPortNumber(int v);
    // Stored only; the line always runs at 2400 baud, 7 data bits, 2 stop bits.
    int BaudRate = 2400;
    int DataBits = 7;
    int StopBits = 2;
    Parity ParityBits = Parity::None;
    // Minutes; above 0 starts the warm-up timer.
    void SetWarmUpTime(int minutes);

    SerialPort* ApdComPort1 = nullptr;

    float Signal = 0;
    bool Boost = false, Lamp = false, Gas1 = false, Gas2 = false, Flame = false, Reference = false;
    int version = 68;
    int CheckNum = 0;    // the panel's poll step
    int GcAlarmValue = 0;

    // --- Commands -----------------------------------------------------------
    void SendCommand(const QString& Text);
    // 1-based number of the reply seen, 0 on time-out.
    int WaitReply(const QString& List, int Ticks);

    void OpenGas(TGasType gas);
    void CloseGas(TGasType gas);
    void SetPrimaryCurrent(int Current);
    void SetBoostCurrent(int Current);
    bool SetHydrideValve(bool Open);
    void SetCorvValve(int Valve, bool Open);
    void SetHeater(bool HeatOn);
    void SetModeGain(int m, int g);
    void SetPulsedFrequency(int Current);
    void SetDutyCycle(int DutyCycle);
    void SetQ(int Value);
    void SetSpeedPump(int Pump, double Speed);

    bool ResetInstrument();
    void TurnOffInstrument();
    void SetIdle(bool Pump1Off, bool Pump2Off, bool Gas1Off, bool Gas2Off, bool Gas3Off, bool LampOff);
    void SetLampCurrent(int PCurrent, int BCurrent);
    void ValveFlush();
    // Index of the service program's instrument list: 1 Ostrel, 2 Ostrel AA,
    // 3 Brandolin, 4 Ostrel with the Corvath trap; 0 when nothing answered.
    int WhoAreYou();
    int CheckVersion();
    void SerialTest();

    void Check();
    void ReadPrimaryCurrent();
    void ReadBoostCurrent();
    void ReadPulsedFrequency();
    void ReadDutyCycle();
    void ReadQ();
    void Check_GC_Gas();
    void Check_Flame_Temp();

    // For the panel and tests.
    bool ReadPort() const { return link_->reading(); }
    // One command at a time on the line: a command of this driver, another
    // wait on the port, or the owner's own sequence (LineHeld) holds it. The
    // driver's timed commands (the boost current, the end of a valve flush)
    // wait until it is free.
    bool Busy() const;
    std::function<bool()> LineHeld;
    bool supervising() const { return supervising_; }
    bool boostPending() const { return TimerBoostCurent.isActive(); }
    bool flushPending() const { return TimerValveFlush.isArmed(); }

    // Tick counts and times of this driver.
    static constexpr int kDsrTicks = 54;
    static constexpr int kBoostDelayMs = 5000;
    static constexpr int kValveFlushMs = 1000;

signals:
    void OnCheckOperation(float Signal, const QString& Reply);
    void OnSignalReady(float Signal, const QString& Reply);
    void OnWarmUp();
    void OnTVAction(tav::svc::TTVActions TVAction, bool Success);
    void OnTVError(tav::svc::TTVActions TVAction, bool Success);

protected:
    virtual void DoCheckOperation(float s, const QString& reply) { emit OnCheckOperation(s, reply); }
    virtual void DoSignalReady(float s, const QString& reply) { emit OnSignalReady(s, reply); }
    virtual void DoWarmUp() { emit OnWarmUp(); }
    virtual void DoTVAction(TTVActions a, bool ok) { emit OnTVAction(a, ok); }
    virtual void DoTVError(TTVActions a, bool ok) { emit OnTVError(a, ok); }

private:
    // Sends cmd, waits; on success OnTVAction(code), else the error box and OnTVError(code).
    bool SetCommand(const QString& cmd, const QString& reply, int ticks, TTVActions code, const QString& failure);
    static QString Failure(const QString& detail, bool lineBreak, bool trailingBlank);
    void ShowError(const QString& text);
    void Query(const QString& cmd, bool& flag);

    // What the line hands over: a signal frame's digits, a reply no wait took.
    bool HandleFrame(const QString& digits);
    bool HandleReply(const QString& line);
    void LinesChanged(ModemLines now, unsigned changed);
    void DsrTimeout();

    int FPortNumber = 0;
    bool OkCheck = false, OkReadPrimary = false, OkReadBoost = false, OkGCgasCheck = false, OkFlameTempCheck = false,
         OkReadFrequency = false, OkReadDutyCycle = false, OkReadQ = false;
    int FBCurrent = 0;
    int gainPart_ = 0, modePart_ = 0;
    bool supervising_ = false;
    QTimer TimerWarmUp;
    QTimer TimerBoostCurent;
    TickTimer TimerValveFlush;
    TickTimer TrigTimer;
    std::unique_ptr<AnalyserLink> link_; // destroyed before the port it reads
};

} // namespace tav::svc
