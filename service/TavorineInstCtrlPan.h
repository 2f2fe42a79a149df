#pragma once
#include "service/TavorineInstNonVis.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QTimer>

#include <functional>
#include <stdexcept>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

// The hand-control panel of one analyser: every control maps onto one command
// of its driver, the status is polled every 2 s, and the replies are shown.
// Which groups it shows depends on the analyser type.
//
// Nothing is sent before the owner has identified the analyser: setting the
// type lays the panel out and fills its lists without sending; after a good
// reset the owner calls Activate, which sends the initial state (the
// selected items of the groups this model has) once and starts the poll.
//
// One command at a time on the line: every command waits for its answer in
// a nested event loop, so what comes meanwhile (a click, a step of the trap
// cycle, the heater's time limit) is queued and run in turn, a poll tick is
// passed over, and the driver's own timed commands wait as well.
//
// The controls show what the analyser confirmed: a group whose command is
// not answered goes back to the item before it. The heater is the exception
// that errs on the safe side: until an "off" is answered it counts as
// possibly on, is shown on after a failed "off", and its time limit keeps
// running so that the "off" is sent again. The trap cycle stops at the first
// step that fails.
namespace tav::svc {

enum TInstrumentType { Mostrel_GC, Mostrel, Mostrel_AA, Mbrandolin, Mcorvath };

class TRadioGroup;
class TSlideSwitch;
class TStatusLight;

// A value outside its range; carries the text to show.
class ERangeError : public std::runtime_error {
public:
    explicit ERangeError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

class TTavorineInstCtrlPan : public QFrame {
    Q_OBJECT
public:
    // The driver comes from ComPorts unless a port is given (tests).
    explicit TTavorineInstCtrlPan(QWidget* parent = nullptr, SerialPort* port = nullptr);
    ~TTavorineInstCtrlPan() override;

    int PortNumber() const { return FPortNumber; }
    void SetPortNumber(int v);
    int BaudRate = 2400, DataBits = 7, StopBits = 2;
    TInstrumentType InstrumentType() const { return FInstrumentType; }
    void SetInstrumentType(TInstrumentType t);
    int GCGasAlarmSetting() const { return FGCGasAlarmSetting; }
    void SetGCGasAlarmSetting(int v);

    int WhoAreYou() { return TavorineInstNonVis->WhoAreYou(); }
    bool ResetInstrument() { return TavorineInstNonVis->ResetInstrument(); }
    // After identification and a good reset: the initial state once, then the poll.
    void Activate();
    bool InitialStateSent() const { return initialSent_; }

    TTavorineInstNonVis* TavorineInstNonVis = nullptr;
    bool InstrumentActive = false;
    QTimer* TimerControl = nullptr;
    static constexpr int kPollMs = 2000;

    // Controls (for the window and tests).
    QGroupBox* GroupBox1;
    QLabel* pnlSignalControl;
    TRadioGroup* rgGain;
    TRadioGroup* rgMode;
    QGroupBox* gbxAll;
    TRadioGroup* rgAnalysisGas;
    QLineEdit* ebxGas1;
    TRadioGroup* rgDryerGas;
    QLineEdit* ebxGas2;
    TRadioGroup* rgSampleValve;
    QPushButton* Button1;
    TRadioGroup* rgPump1;
    TRadioGroup* rgPump2;
    QLabel* lblGCgas;
    TSlideSwitch* GasAlarmSwitch_GC;
    QGroupBox* gbxCorvath;
    TRadioGroup* rgValve1;
    TRadioGroup* rgValve2;
    TRadioGroup* rgValve3;
    TRadioGroup* rgCooling;
    TRadioGroup* rgHeater;
    QPushButton* btnCorvCycle;
    QLabel* lblCorvCycleStat;
    QGroupBox* gbxBrandolin;
    QLabel *Label5, *lblPrimary, *Label6, *lblBoost, *Label14, *lblFrequency;
    QSlider *tbPrimary, *tbBoost, *tbFrequency;
    QPushButton* btnApplyFrequency;
    QComboBox* cbxDutyCycle;
    QPushButton* btnApplyDutyCycle;
    QSpinBox* sedtQ;
    QPushButton* btnSetQ;
    TStatusLight* aslOvrRang;
    QLabel *lblFlame, *lblFlameTemp;
    QPushButton* btnSetCurrent;

    bool CorvCycleOn() const { return FCorvCycleOn; }
    QTimer *TimerHeat, *TimerCool, *TimerRepeatCycle;
    // A command of this panel is under way, or waiting its turn.
    bool LineBusy() const { return depth_ > 0 || TavorineInstNonVis->Busy(); }
    qsizetype Queued() const { return queue_.size(); }

signals:
    void OnCheckOperation(float Signal, const QString& Reply);
    void OnSignalReady(float Signal, const QString& Reply);
    void OnWarmUp();
    void OnAction(tav::svc::TTVActions code, bool Success);
    void OnError(tav::svc::TTVActions code, bool Success);

protected:
    virtual void DoCheckOperation(float s, const QString& r) { emit OnCheckOperation(s, r); }
    virtual void DoSignalReady(float s, const QString& r) { emit OnSignalReady(s, r); }
    virtual void DoWarmUp() { emit OnWarmUp(); }
    virtual void DoAction(TTVActions a, bool ok) { emit OnAction(a, ok); }
    virtual void DoError(TTVActions a, bool ok) { emit OnError(a, ok); }

private:
    void BuildControls();
    void FillLists();
    void RadioClick(TRadioGroup* g);
    void Send(TRadioGroup* g, int item);
    // The command for item of g, then the group shows what the analyser
    // confirmed; false when it was not answered (or the port failed).
    bool Apply(TRadioGroup* g, int item);
    // Shows item (without a click) and applies it.
    bool Select(TRadioGroup* g, int item);
    // Runs one driver command; false when the driver reported a failure or the port failed.
    bool RunCommand(const std::function<void()>& f);
    // Runs op now when the line is free, else in turn; g: the group it sets, if any.
    void Enqueue(TRadioGroup* g, std::function<void()> op);
    void Pump();
    void StopCycle();
    void PollTick();
    void StopPoll();
    void StartPoll();
    void CheckOperation(float s, const QString& reply);
    void SignalReady(float s, const QString& reply);
    void DriverAction(TTVActions a, bool ok);
    void DriverError(TTVActions a, bool ok);
    void RestoreAfter(TTVActions a);
    void TrackChanged(QSlider* bar);
    void SetCurrentClick();
    void ApplyFrequencyClick();
    void ApplyDutyCycleClick();
    void SetQClick();
    void CorvCycleClick();
    bool HeatStep();
    void HeatTimer();
    void CoolTimer();
    void RepeatTimer();
    void FitToContents();
    // Runs f; a serial error (a port that cannot be opened) stops the poll and is shown.
    bool Guarded(const std::function<void()>& f);

    int FPortNumber = 1;
    TInstrumentType FInstrumentType = Mostrel;
    int FGCGasAlarmSetting = 0;
    bool FCorvCycleOn = false;
    bool cycleStartQueued_ = false;
    bool initialSent_ = false;
    int filledFor_ = -1;
    // The item each group's analyser state was last confirmed at.
    QHash<const TRadioGroup*, int> confirmed_;
    // Until an "off" is answered the heater may be on (its state at start is unknown).
    bool heaterMayBeOn_ = true;
    struct Pending {
        TRadioGroup* group;
        std::function<void()> op;
    };
    QList<Pending> queue_;
    QTimer* retry_ = nullptr;
    int depth_ = 0;          // commands of this panel under way
    bool failed_ = false;    // the driver reported a failure during the running command
    bool portError_ = false; // the last command could not reach the port
};

// A round status lamp: red when lit, grey when not.
class TStatusLight : public QWidget {
    Q_OBJECT
public:
    explicit TStatusLight(QWidget* parent = nullptr);
    bool Lit() const { return lit_; }
    void SetLit(bool on);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool lit_ = false;
};

} // namespace tav::svc
