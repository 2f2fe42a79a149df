#pragma once
#include "instruments/sampler/Dilutor.h"
#include "instruments/sampler/SamplerDialect.h"
#include "instruments/sampler/SamplerTexts.h"
#include "instruments/sampler/SamplerTypes.h"

#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

namespace tav {

class SerialPort;
class SamplerLine;
class ReplyMatcher;

// The driver of one autosampler and its autodilutor.
//
// It talks over its own port, over the analyser's line in slave mode (46.110
// and 46.220 only; DTR off and RTS on give the line to the sampler), and to a
// separate syringe pump over an auxiliary port. Every operation sends its
// model's commands (SamplerDialect), waits for the replies in 55 ms ticks
// while events keep flowing, retries as its model does, and reports through
// OnSamplerAction / OnSamplerError; a reported failure also shows
// "#<Tag> Autosampler Error: <step>" through the Dialogs service.
//
// Operations may nest: an event handler that runs during a wait may start
// another operation, which runs inside the first.
class TASampler : public QObject {
    Q_OBJECT
public:
    explicit TASampler(QObject* owner = nullptr);
    ~TASampler() override;

    // Analyser slot (1 or 2); names the slot in messages.
    int Tag() const { return FTag; }
    void SetTag(int v) { FTag = v; }

    // --- Properties -------------------------------------------------------
    // The analyser's port to share (46.110, 46.220); not owned. Setting a port
    // puts a single-letter sampler into slave mode; other models keep their own port.
    SerialPort* SlaveComPort() const;
    void SetSlaveComPort(SerialPort* port);
    bool Slave() const;
    void SetSlave(bool Value);
    TSamplerTypes SamplerType() const { return FSamplerType; }
    void SetSamplerType(TSamplerTypes Value);
    quint16 ComNumber() const { return FComNumber; }
    void SetComNumber(quint16 Value);
    bool RaiseProbeCheck() const { return FRaiseProbeCheck; }
    void SetRaiseProbeCheck(bool Value) { FRaiseProbeCheck = Value; }
    // The dilutor's volumes and syringe.
    float SampleVolume() const { return FDilutor->SampleVolume(); }
    void SetSampleVolume(float Value) { FDilutor->SetSampleVolume(Value); }
    int DiluentVolume() const { return FDilutor->DiluentVolume(); }
    void SetDiluentVolume(int Value) { FDilutor->SetDiluentVolume(Value); }
    int ExtraVolume() const { return FDilutor->ExtraVolume(); }
    void SetExtraVolume(int Value) { FDilutor->SetExtraVolume(Value); }
    QString SyringeSize() const { return FDilutor->SyringeSize(); }
    void SetSyringeSize(const QString& Value) { FDilutor->SetSyringeSize(Value); }
    int AuxComNumber() const { return FAuxComNumber; }
    void SetAuxComNumber(int Value);

    TSamplerActionEvent OnSamplerAction;
    TSamplerActionEvent OnSamplerError;

    // Message texts; the default set reads the text table. Not owned.
    void SetTexts(SamplerTexts* texts);
    // Re-reads the 15 message texts.
    void SetLanguage();
    QString MessageText(SamplerText id) const { return FTexts.value(int(id) - 1); }

    // The port in use (own or shared) and the auxiliary port (may be null).
    SerialPort* ComPort() const;
    SerialPort* AuxComPort() const;

    // --- Primitives on the sampler's port -----------------------------------
    // Takes the shared line when the analyser holds it, opens the port (a
    // failure raises SerialPortError), drops buffered input and sends text as
    // Windows-1252 bytes. No terminator is added.
    void SendCommand(const QString& Text);
    // 1-based number of the first of the '^'-separated replies to arrive, with
    // case; 0 on time-out or a closed port.
    int WaitReply(const QString& List, int Ticks);
    // Text without regard to case.
    bool WaitText(int Ticks, const QString& Text);
    // A whole reply line (ended by CR or LF) equal to Text; with FirstLine
    // the first whole line ends the wait, whatever it says.
    bool WaitLine(const QString& Text, int Ticks, bool FirstLine = false);
    // Gives the shared line back to the analyser (DTR on, RTS off).
    void ReleaseLine();
    int QueryStatus();
    int QueryHome();
    void SendAuxCommand(const QString& Text);
    int WaitAuxReply(const QString& List, int Ticks);
    bool WaitAuxText(int Ticks, const QString& Text);

    // --- Operations by model ----------------------------------------------
    void Initialise();
    void GoHome();
    bool WakeUp();
    void MoveToPosition(int Position);
    void MoveToPosition(const QString& Position);
    bool MoveOnly(int Position);
    void LowerProbe();
    void LowerProbe(const QString& Position);
    bool RaiseProbe();
    bool RaiseProbe(const QString& Position);
    void GoToWash();
    bool SetValveInner();
    bool SetValveOuter();
    void ValveFlush();
    void SetGain();
    void SetProbeSpeed(TProbeSpeed Speed);
    void SetMat(const QString& mat);
    void SetRack(const QString& rackNumber, const QString& code);
    void SetRacks(int rack0, int rack1, int rack2, int rack3, int rack4);
    void SetRacks(int rack0, int rack1, int rack2, int rack3, int rack4, int rack5, int rack6, int rack7, int rack8);
    bool Relay_Write(TRelay relay, TDigit Value);
    QString Relay_Read();

    // --- Dilutor ------------------------------------------------------------
    // The dilutor this sampler drives; its settings and state. The operations
    // below hand on to it.
    TDilutor& Dilutor() { return *FDilutor; }
    const TDilutor& Dilutor() const { return *FDilutor; }
    bool DilutorPresent();
    bool PrimeDilutor(const QString& StdPos);
    bool LoadDilutionSequence(const QString& fileNum, float SampleVol, int DiluentVol);
    bool SetDilTubeRange();
    // One dilution into EmptyPot; DilType 'O' during a run, 'P' for a
    // preparation. False when a step failed or the volumes were refused.
    bool RunDil(float SampleVol, int DiluentVol, int& EmptyPot, char DilType);
    void AbortDil();
    bool TerminateDilCmd();
    bool ResetSyringe();
    bool SetSyringe_Valve(char position);
    bool SetSyringe_Valve(char position, char port);
    bool Aspirate(const QString& Vol, const QString& Speed);
    bool Dispense(const QString& Vol);
    int SyringeMoveTicks(int Steps, int Speed) const;
    // The syringe valve to draw sample or diluent, as the current DilutorType has it (the manual form).
    bool SetValveDrawSample() { return Dilutor().SetValveFor(1); }
    bool SetValveDrawDiluent() { return Dilutor().SetValveFor(0); }
    // The user switched the sampler off on its manual form: the port closes
    // (errors ignored; the next command opens it again) and saClosePort is reported.
    void SwitchOff() {
        ClosePortQuietly();
        DoSamplerAction(saClosePort, true, 0);
    }
    // Steps for a volume in ml on the current syringe.
    qint64 VolumeToSteps(double ml) const;

    // --- Settings the owner gives --------------------------------------------
    // Position texts by position number; element 0 the probe depth.
    QStringList ASamplerPos() const { return FASamplerPos; }
    void SetASamplerPos(const QStringList& v) { FASamplerPos = v; }
    bool racksInUse() const { return FracksInUse; }
    void SetRacksInUse(bool v) { FracksInUse = v; }
    // Tube counts of the standards rack (0) and the sample racks (1 to 8), as
    // the homing sends them; SetRacks sends them at once.
    std::array<int, 9> RackCounts() const { return FRacks; }
    void SetRackCounts(const std::array<int, 9>& v) { FRacks = v; }
    // Probe depth of the 46.440 series and the CETAC (set with the model).
    QString zPosition() const { return FzPosition; }
    void SetZPosition(const QString& v) { FzPosition = v; }
    bool TurnASpumpOff() const { return FTurnASpumpOff; }
    void SetTurnASpumpOff(bool v) { FTurnASpumpOff = v; }
    // A rinse pump runs while the probe is in the wash (46.440 series).
    bool washPumpInUse() const { return FwashPumpInUse; }
    void SetWashPumpInUse(bool v) { FwashPumpInUse = v; }
    // A run is going on: dilutions run only then, and stop when it ends.
    bool Running() const { return FRunning; }
    void SetRunning(bool v) { FRunning = v; }
    // The manual control form is open.
    bool ControlVisible() const { return FControlVisible; }
    void SetControlVisible(bool v) { FControlVisible = v; }

    // --- State ------------------------------------------------------------------
    bool Active() const { return FActive; }
    int StdHoles() const { return FStdHoles; }
    TProbeSpeed ProbeSpeed() const { return FProbeSpeed; }
    bool PumpActive() const { return FPumpActive; }
    bool samplerAtWash() const { return FsamplerAtWash; }
    bool valveInner() const { return FvalveInner; }
    bool valveOuter() const { return FvalveOuter; }
    bool probeLow() const { return FprobeLow; }
    bool probeRaised() const { return FprobeRaised; }
    bool samplerHome() const { return FsamplerHome; }
    bool samplerAtPos() const { return FsamplerAtPos; }
    // Index of the current target position (the events' position).
    int pos() const { return F_pos; }
    // Last position a 46.110 move reached.
    int currentPos() const { return FcurrentPos; }
    QString relayReply() const { return FrelayReply; }
    bool relayQuery() const { return FrelayQuery; }

protected:
    virtual void DoSamplerAction(TSamplerActions Action, bool Success, int Position);
    virtual void DoSamplerError(TSamplerActions Action, bool Success, int Position);

private:
    friend class TDilutor;          // moves the arm and uses the line for its steps
    friend struct SamplerTestPeer;  // tests set up states that take many commands to reach

    // One operation's repeats of a failed step, up to its dialect's limit. Each
    // operation holds its own, so one that runs nested inside another (from an
    // event handler during a wait) leaves the outer count alone.
    class Retries {
    public:
        explicit Retries(int limit) : limit_(limit) {}
        // True while another attempt is allowed; counts it.
        bool again() { return used_ < limit_ ? (++used_, true) : false; }

    private:
        int limit_;
        int used_ = 0;
    };

    enum class Arrival { Home, Wash, Gain, Move, MoveStd, MoveRaw };

    // The one send-and-wait routine: sends the step's commands with the fields
    // filled in and waits as the step says. Returns the reply number (1 for a
    // step that awaits nothing), 0 on time-out, or 0 without sending when a
    // value would change the command (a line end or other control character).
    int Exchange(SamplerOp op, const QHash<QString, QString>& values = {});
    // The sending half: false (nothing sent) when the model has no such step
    // or a value is refused.
    bool SendStep(SamplerOp op, const QHash<QString, QString>& values = {});
    int WaitStep(const SamplerStep& step, const QHash<QString, QString>& values);
    const SamplerStep* Step(SamplerOp op) const { return StepOf(FSamplerType, op); }
    const SamplerModel& Model() const { return ModelOf(FSamplerType); }
    DialectKind Kind() const { return Model().dialect->kind; }

    void ReportAction(TSamplerActions a, bool success, int position) { DoSamplerAction(a, success, position); }
    // Switches one valve of the single-letter models; flag tracks its state.
    bool SetValve(SamplerOp op, bool& flag, TSamplerActions action);
    void Fail(TSamplerActions a, bool success, int position, SamplerText step);
    void ShowStepError(SamplerText step);
    void ShowError(const QString& text);
    // In slave mode, hands the line back and takes it again at once.
    void RetakeLine();
    // True while busy answers may still be polled since start.
    static bool BusyTimeLeft(qint64 startMs);

    QString Depth() const { return FASamplerPos.value(0); }
    bool HasPos(int p) const { return p >= 1 && p < FASamplerPos.size(); }
    bool RackMoves() const { return FracksInUse; }

    // The operations that differ between dialects: one flow per dialect, each
    // a row of the sampler's own routines (the table is in ASamplerCommands.cpp).
    struct DialectFlow {
        void (TASampler::*initialise)();
        void (TASampler::*goHome)();
        void (TASampler::*moveTo)(int);
        void (TASampler::*moveRaw)(const QString&);
        bool (TASampler::*moveOnly)(int);
        bool (TASampler::*washTo)();
        void (TASampler::*lower)();           // the forms without a depth
        bool (TASampler::*raise)();
        int (TASampler::*waitArrival)(int);   // 2 on arrival, else 0
        void (TASampler::*arrived)(Arrival);  // reports an arrival
    };
    const DialectFlow& Flow() const;
    void NoOperation();
    bool NoBoolOperation();
    int WaitReplied(int Ticks);
    int WaitPolled(int Ticks);
    void ArrivedStepper(Arrival kind);
    void ArrivedCetac(Arrival kind);
    void ArrivedCall(Arrival kind);
    void InitialiseCall();
    void GoHomeByArrival();
    void GoHomeCall();
    void MoveStepper(int Position);
    void MoveCetac(int Position);
    void MoveCall(int Position);
    void MoveRawSingle(const QString& Position);
    void MoveRawPlain(const QString& Position);
    void MoveRawCall(const QString& Position);
    bool MoveOnlyWith(int Position, SamplerOp op, const QHash<QString, QString>& values);
    bool MoveOnlyStepper(int Position);
    bool MoveOnlyCetac(int Position);
    bool MoveOnlyCall(int Position);
    bool WashByArrival();
    bool WashCall();

    // Single-letter dialect.
    void InitialiseSingle();
    void GoHomeSingle();
    bool HomeQuerySingle();
    void MoveSingle(int Position);
    void MoveStep(int Index);
    bool MoveOnlySingle(int Position);
    bool MoveOnlyStep(int Index);
    bool ValveByParity(int Position);
    bool SendPositionSingle(int Index);
    bool PollArrival46110(const QString& pos);
    void LowerSingle();
    bool RaiseSingle();

    // Arrival of the other dialects; repeats the failed step as its model does.
    // Returns 2 on arrival, 0 on a reported failure.
    // send returns 1 when the move went out, 0 to stop without a report, -1
    // to report the failure at once.
    int RunArrival(Arrival kind, int Ticks, const std::function<int()>& send);
    int WaitArrivalOnce(Arrival kind, int Ticks);
    void ReportArrival(Arrival kind);
    void ReportArrivalFailure(Arrival kind);
    void HomingComplete();
    int WaitProbeMove(SamplerOp op);
    bool WaitMoveOnly(int Ticks);
    int PollStepper(int Ticks);
    // CETAC: the command of a position (standard, tube or absolute), switching
    // the rack size first when a tube lies in a rack of another size.
    SamplerOp CetacMove(int Position, bool withDepth, QHash<QString, QString>& values);
    void ClosePortQuietly();
    bool StopWashPump();
    // GoToWash; true when the probe arrived at the wash station.
    bool WashTo();
    void ApplyRacks(const QList<int>& racks);

    bool SafeValue(const QString& v) const;

    void ValveFlushTimer();

    int FTag = 0;
    SamplerLine* FLine = nullptr; // owned (child)
    TSamplerTypes FSamplerType = st46110;
    quint16 FComNumber = 0;
    bool FRaiseProbeCheck = false;
    int FAuxComNumber = 0;
    SamplerTexts* FTextSource = nullptr;
    QStringList FTexts;
    QTimer TimerValveFlush;
    std::unique_ptr<TDilutor> FDilutor;

    QStringList FASamplerPos;
    bool FControlVisible = false;
    bool FracksInUse = false;
    int FStdHoles = 10;
    std::array<int, 9> FRacks{};
    bool FTurnASpumpOff = false;
    QString FzPosition;
    TProbeSpeed FProbeSpeed = psFast;
    bool FActive = false;
    bool FRunning = false;
    bool FwashPumpInUse = false;
    bool FPumpActive = false;
    bool FsamplerAtWash = false;
    bool FvalveInner = false, FvalveOuter = false;
    bool FprobeLow = false, FprobeRaised = false;
    bool FsamplerHome = false, FsamplerAtPos = false;
    int F_pos = 0;
    int FcurrentPos = 0;
    // The reply list the next arrival or probe wait awaits.
    QString FPortReply;
    QString FlastTray;
    QString FrelayReply;
    bool FrelayQuery = false;
};

} // namespace tav
