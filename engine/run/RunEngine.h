#pragma once
#include "engine/RunRecords.h"
#include "engine/prep/RunPots.h"
#include "engine/run/Evaluation.h"
#include "engine/run/SignalHandling.h"
#include "instruments/sampler/SamplerTypes.h"
#include "records/Setup.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QDateTime>
#include <array>
#include <functional>
#include <optional>
#include <vector>

// The run engine of one analyser slot: run control (Run, Stop, Abort), the
// one-second phase machine, reading the next sequence row, bringing the sample
// to the analyser, the analyser's set-up from the method, the readings of the
// signal and the evaluation of every replicate.
//
// Plain code driven by a tick and by the drivers' events. It talks to the
// window, the sequence, the result store and the quality checks through the
// small interfaces below, so a test drives a whole run without a window: with
// TickMs 0 nothing fires by itself and the test calls Tick() once per
// simulated second, with Now giving the simulated time.
namespace tav {

class SerialPortError;
class TASampler;
class TCalibration;
class TRunEngine;
class TTavorineInst;

// What the engine asks of the window for its slot.
class TRunWindow {
public:
    virtual ~TRunWindow() = default;
    // The slot's panel of the status bar.
    virtual void SetStatus(int inst, const QString& text) = 0;
    // Remaining time of the measurement ("2:05"); hidden for the second of a full minute.
    virtual void ShowCountDown(int inst, const QString& text, bool visible) {}
    // Run, Idle, Setup, Control := enabled; Stop, Abort := not enabled; the
    // slot's method controls and file buttons := enabled (then the user's rights).
    virtual void EnableRunControls(int inst, bool enabled) = 0;
    // The Stop button held down (a stop is pending) or released.
    virtual void SetStopDown(int inst, bool down) {}
    // The sequence grid marks rows up to executedRows done and row as running.
    virtual void ShowRunRow(int inst, int row, int executedRows) {}
    // Asks for a result file when none is named; false: nothing starts.
    virtual bool EnsureResultFile(int inst) { return true; }
    // Live chart of the measurement.
    virtual void ClearSignalChart(int inst) {}
    virtual void AddSignalPoint(int inst, double minutes, double signal) {}
    // The tray view's picture: probe lowered / raised, position sampled or
    // being sampled, the wash station (saLowerProbe, saRaiseProbe,
    // saMoveToPosition, saGoToWash); its control button shown between sequences.
    virtual void TrayAction(int inst, TSamplerActions action, int position) {}
    virtual void TrayControlButton(int inst, bool visible) {}
    // The baseline warning: shown or refreshed while waiting, closed when not.
    virtual void BaselineWarning(int inst, bool waiting, float target, float current) {}
    // Run, Idle, Setup and Control of the analyser as its power state sets them.
    virtual void AnalyserControls(int inst, bool run, bool idle, bool setup, bool control) {}
    // The left axis of the slot's signal chart: at a new calibration 0 to the
    // slot's own signal maximum; for other rows automatic or 0 to max.
    virtual void SignalAxisToSlotMaximum(int inst) {}
    virtual void SetSignalAxis(int inst, bool automatic, double max) {}
    // Under a response-factor fit the method-blank standards of the calibration
    // entry currentCal ("D", "C1" ..; empty under 245.7) are computed again with
    // the current fit, in the results tree and the result file. May raise (a row
    // whose numbers are none): the engine reports it and goes on.
    virtual void RecalculateMethodBlanks(int inst, const QString& currentCal, float intercept, float slope,
                                         float curvature, int fitType) {}
    // The analyser's front panel takes no clicks while its power or gas switch
    // is being handled (the commands wait with the event loop running).
    virtual void AnalyserPanelEnabled(int inst, bool enabled) {}
    // The dilutor failed its check: the slot's autodilution box (unchecked)
    // and buttons are switched off.
    virtual void AutodilutionOff(int inst) {}
};

// The automatic power-on: at the clock's minute on a chosen weekday.
// days: Monday .. Sunday.
bool AutoPowerOnDue(const QDateTime& now, bool active, const QTime& at, const std::array<bool, 7>& days);

// The slot's sequence grid: row 0 is the header, columns as the row reader names them.
class TRunSequence {
public:
    virtual ~TRunSequence() = default;
    virtual QString Cell(int row, int col) const = 0;
    virtual void SetCell(int row, int col, const QString& text) = 0;
};

// Where the quality checks and over-range actions join the run. Each call has
// the engine, whose records it may change; the defaults do nothing.
class TRunCheckHooks {
public:
    virtual ~TRunCheckHooks() = default;
    // Judges a check row (QC, Reslope, PR, RPD) on its (mean) concentration:
    // sets the row's Min, Max, Message and Flag.
    virtual void JudgeCheck(TRunEngine& engine, TTreeItem& row, float conc, bool lastReplicate) {}
    // After every evaluation: the repeat and retry decisions of the check rows.
    // True when part of the sequence is to be repeated (RowNumber set back);
    // the engine then clears the calibration page for the repeated standards.
    virtual bool AfterEvaluation(TRunEngine& engine) { return false; }
    // The over-range action: on the first over-range reading of a measurement
    // (duringMeasurement), and after the measurement once per tick while
    // Timing.DoRunWash or DoRunWash2 is set (the run wash cycle).
    virtual void HandleOverRange(TRunEngine& engine, bool duringMeasurement) {}
    // A sequence starts from its first row: the counters, retries and reference
    // rows of the last sequence are forgotten.
    virtual void NewSequence(TRunEngine& engine) {}
    // The next-row step is about to read the row at Run.RowNumber.
    virtual void RowStarting(TRunEngine& engine) {}
    // Before a row other than "Cal" under a response-factor fit: whether the
    // calibration is good enough to go on. Empty: the engine asks itself.
    virtual std::optional<bool> ContinueWithCalibration(TRunEngine& engine) { return std::nullopt; }
    // An evaluation of one replicate begins.
    virtual void BeginEvaluation(TRunEngine& engine) {}
    // The sampler has lowered the probe while the row is over range under
    // action 2 or 3: true when a wash waited for it (its delay starts), false
    // when it starts nothing. Empty: the engine decides itself.
    virtual std::optional<bool> ProbeLoweredAtWash(TRunEngine& engine) { return std::nullopt; }
    // The run is aborted or its timing reset.
    virtual void RunReset(TRunEngine& engine) {}
};

// Options of an engine.
struct TRunEngineOptions {
    // Run-timer period; 0: the timer only keeps its state and the owner calls Tick().
    int TickMs = 1000;
    // The clock of time stamps and of the live chart (days since 30 Dec 1899).
    std::function<TDateTime()> Now;
    // Ticks of a measurement without a single reading after which the
    // analyser counts as fallen silent and the run ends (0: never).
    int SilentTicksMax = 3;
};

class TRunEngine : public QObject {
    Q_OBJECT
public:
    // The records are the slot's; none is owned. sampler may be null (a slot
    // without an autosampler).
    TRunEngine(int inst, TSetup& setup, TTavorineInst& analyser, TASampler* sampler, TCalibration& calibration,
               TASequenceRun& run, TRunResult& result, TMthSetup& method, TRunWindow& window,
               TRunSequence& sequence, TEvaluationSink& sink, TRunEngineOptions options = {},
               QObject* parent = nullptr);
    ~TRunEngine() override;

    const int Inst;

    // The method page as a record; false when no method is loaded.
    std::function<bool(TMethodRec&)> CollectMethod;
    // The method file's stored calibration (offered when the page is not calibrated).
    std::function<TCalibrationRec()> StoredCalibration;
    // The slot's record of what the dilutor put into each position (none: the
    // run's dilutions count pots as the dilutor does).
    std::function<TPotRecord*()> PotRecordOf;
    // A pot the chemist said was emptied at the run's question.
    std::function<void(int pot)> PotEmptied;
    // Checks and over-range actions; null: none.
    void SetChecks(TRunCheckHooks* checks) { checks_ = checks; }
    // The over-range action dilutes the row's sample no further: the row keeps the
    // over-range mark (also when it is stored already) and the user reads why.
    void EndAutodilution(const QString& why);
    // The row in hand is a diluted copy whose dilution did not happen: it was
    // measured undiluted, and the user told so.
    bool RowUndiluted() const { return rowUndiluted_; }
    // The pot a copy of the sample at samplePos goes into: the one search the
    // over-range check and the run's dilution share. The positions of every row
    // but rowInHand (the row whose copy is made) are passed, and so are the pots
    // the copy's chain came through. ask: the run's one question
    // about held pots may be asked now (the dilution); else a pot it would name
    // counts as one its answer may free. 0 when there is none; why then says
    // why, ending in ": " (the row's ID follows).
    int CopyPot(int samplePos, int rowInHand, bool ask, QString* why);
    // The positions the sequence names inside the dilutor's tube range, said
    // before a run (empty: none, or no dilutor): its dilutions pass them.
    QString TubeRangeOverlap() const;
    // The positions the sequence's rows name (all but row except).
    QSet<int> SequencePositions(int except = -1) const;

    // ---- run control ----
    // Run: false when the start was refused (no method, RPE too long, no result file).
    bool Start();
    // Stop after the current measurement.
    void Stop();
    // Abort at once. The message of an abort after an over-range or a bubble
    // alarm is shown; the run state is cleared before it. The abort completes
    // whatever its device commands do: a device that has gone is left alone.
    void Abort();
    // Aborts as Abort does, then tells the user why (after the abort's own words).
    // A line lost on the abort's way is the one message: why is then only logged.
    void AbortFor(const QString& why);
    // One step of the phase machine (the run timer's tick).
    void Tick();
    // The baseline warning's OK: the end-of-measurement wait is over. Only
    // while that wait lasts; a late OK changes nothing of the next sample.
    void StopBaseLineCheck();
    // The analyser's power switch (and the engine's own switching): on resets
    // the analyser, sets it up from the method and starts its warm-up; off
    // switches it off. Ignored while the analyser runs a sequence.
    void Power(bool on);
    // The warm-up has run out: the analyser is ready. During a sequence it
    // changes nothing (the run's own end makes the analyser ready).
    void WarmUpEnd();
    // The idle button: the first press sends the analyser to idle with the
    // method's idle choices (pumps, gases, lamp), the next switches it on again.
    void IdleButton();
    bool InIdleMode() const { return idleMode_; }
    // The analyser was switched off or lost outside the engine: the idle button
    // is released, its next press idles again.
    void IdleReleased() { idleMode_ = false; }
    // Once a minute: the idle count of an analyser left ready; when it reaches
    // the method's idle time and something is to be idled, idle mode begins.
    void MinuteStep();
    // The automatic power-on of an analyser that is off: PowerOn, then the power handler.
    void PowerOnByClock();
    // The analyser's gas switch: opens or closes the analysis and dryer gases.
    // Ignored while the analyser runs a sequence.
    void GasSwitch(bool on);

    // ---- state ----
    bool TimerActive() const { return timerOn_; }
    bool Running() const;
    TRunTiming Timing;
    TSetup& Setup;
    TTavorineInst& Analyser;
    TASampler* Sampler;
    TCalibration& Calibration;
    TASequenceRun& Run;
    TRunResult& Result;
    TMthSetup& Method;
    // The points of the measurement in hand.
    const TRunSignal& Signal() const { return series_; }

    // ---- pieces the window and the checks call ----
    // Reads the method page into the method record, sets the analyser up and
    // takes the phase lengths.
    void SetUpInstrumentFromMethod();
    // Reads the row at Run.RowNumber and introduces its first sample, or ends the sequence.
    void PrepareNextRow();
    // Brings the current row's sample to the analyser (or asks for it by hand).
    void IntroduceSample();
    // Evaluates the replicate Run.RunCount.
    void EvaluateRun();
    // The sampler's events (installed on the sampler during a sequence).
    void SamplerAction(TSamplerActions action, bool success, int position);
    void SamplerError(TSamplerActions action, bool success, int position);
    // Status text of the slot.
    void Status(const QString& text);
    // Texts shown to the user by the engine, in order (also in the Dialogs service).
    QStringList Messages;

    // A serial line failed during the sequence (the device went away, the port
    // raised an error, the device did not answer): the run is aborted once and
    // the user is told once. For the analyser the panel shows it off (no
    // signal, lamps out, valve shut, switches OFF) and Run waits for a
    // switch-on. reason: the port's own words, shown after the message (empty:
    // none; quiet: the driver has told the user already).
    void LineFailed(bool sampler, const QString& reason, bool quiet = false);
    // Line messages of a loss already told, and any after the close began:
    // written to the log, not shown.
    QStringList Logged;
    // The window's close has begun (its question is asked): line troubles are
    // only logged. Off again when the close is refused.
    void CloseBegun(bool on);
    // Another part of the window met the analyser's lost line first (its DSR
    // dropped): true when text is for the user; false when this loss was told
    // already or the close has begun, and text went to the log. Either way the
    // loss counts as told until a switch-on succeeds.
    bool TellLoss(const QString& text);
    // A sequence is under way (from Run to its end, stop or abort).
    bool SequenceOn() const { return sequenceOn_; }

signals:
    // The sequence ended, stopped or was aborted.
    void sequenceFinished();

private:
    // Runs one step of the run from the event loop (a tick, a button, a
    // driver's event): a port failure inside it ends the run once, after the
    // outermost step has unwound.
    void guarded(const std::function<void()>& step);
    // A command of the abort: a failure marks the device gone for the rest of the abort.
    void abortCommand(bool sampler, const std::function<void()>& command);
    void handleLineFailure();
    bool samplerPortError(const SerialPortError& e) const;
    void watchPorts(bool on);
    bool startRun();
    void markUndiluted(const QString& why);
    void abortRun();
    void tick();
    void onSignal(float signal);
    void onTVError(int action);
    void onInjectEnd();
    void onWashTimer();
    void setTimer(bool on);
    void endOfSequence();
    void withdrawProbe(bool washStationTest);
    void measurementEnd(bool memoryBranch);
    void startMeasurement(bool manual);
    void manualStart();
    void rowDone();
    void nextRow();
    void showCountDown(int total, int elapsed);
    void report(const QString& text);
    void installSamplerHandlers(bool on);
    QString currentCalEntry() const;
    QString nextLibraryFlag() const;
    void recalculateMethodBlanks();
    void showSignalAxis(const QString& type, bool newCalibration);
    // userPress: a switch the user (or the clock) pressed; its trouble is
    // told even on a line whose loss was told before.
    void portFailure(const SerialPortError& e, bool gasSwitch, bool userPress = false);
    void reportPortError(const SerialPortError& e, bool userPress = false);
    void logOnly(const QString& text);
    void finishIdle();
    void switchPower(bool on);
    TDateTime now() const;
    bool measuring() const;
    int samplerPosNumber() const;

    TRunWindow& window_;
    TRunSequence& sequence_;
    TEvaluationSink& sink_;
    TRunCheckHooks* checks_ = nullptr;
    TRunEngineOptions options_;
    QTimer timer_;
    QTimer washTimer_;
    bool timerOn_ = false;
    TDateTime washDue_ = 0; // early withdrawal of the probe (0: not armed)
    TSignalHandler signalHandler_;
    TRunSignal series_;
    TReplicateStats stats_;
    std::vector<TPlotData> rawData_;
    TSamplerActionEvent savedAction_, savedError_;
    TSamplerActionEvent baseError_; // the sampler's error handler before this engine's
    bool handlersInstalled_ = false;
    bool idleMode_ = false;
    int silentTicks_ = 0;   // ticks of a measurement without a reading
    bool readingSeen_ = false;
    bool sequenceOn_ = false;
    int depth_ = 0;                 // engine steps on the stack
    int lineFailures_ = 0;
    bool failPending_ = false;      // a line failure waits for the outermost step to unwind
    bool failSampler_ = false, failQuiet_ = false;
    QString failReason_;
    bool analyserLost_ = false; // the analyser's line loss was told; cleared by a switch-on
    bool closing_ = false;
    bool analyserDown_ = false, samplerDown_ = false; // the abort leaves that device alone
    bool abortMetLoss_ = false; // the last abort ended for a lost line, or met one on its way
    bool dilutorCheckFailed_ = false;
    int groupStored_ = 0;           // replicates stored under the current sample row
    bool rowUndiluted_ = false;     // the row's autodilution did not happen (its factor is the undiluted one)
    // The diluted copy of the dilution row in hand: what it is drawn from (kept
    // for a run started again on the row; a new sequence forgets it) and the
    // pot it was made in for the replicates of this start (0: not made yet).
    struct RowCopy {
        int row = -1;
        QString id, name;
        int source = 0;
        int madeIn = 0;
        bool inserted = false; // the over-range action's copy (its position cell is the pot)
        bool cellIsPot = false; // its cell named a pot holding part of a copy: it names the pot the copy went into
    };
    RowCopy rowCopy_;
    TRunPots runPots_;
    // What a copy at pos is to be drawn from: through pots the record knows hold
    // part of a copy cut short, to what that was drawn from (pos itself when
    // nothing is known of it); 0 with why when the record does not say.
    int copySource(int pos, QString* why) const;
    // Why the row in hand, a copy row taken as the user's own, cannot be
    // measured at all (empty: it can).
    QString copyRowWithoutSource() const;
    // The copy whose dilution is under way, and the pot it counts on (a local
    // of the step on the stack): a stop that cuts it records it.
    struct CopyInHand {
        PrepStep copy;
        int* pot;
    };
    std::optional<CopyInHand> copyInHand_;
    // The sampler's line went away during a dilution without a port error
    // telling so: the loss is told here, once.
    bool samplerLineClosed() const;
    int rowLibraryEntry_ = 0;       // the library entry the row in hand made (a reslope), 0: none
    QList<QMetaObject::Connection> portWatch_;
};

} // namespace tav
