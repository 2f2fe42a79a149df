#include "engine/run/RunEngine.h"

#include "analysis/calibration/Calibration.h"
#include "analysis/results/ResultRows.h"
#include "analysis/method/MethodPageState.h"
#include "engine/connection/DeviceConnection.h"
#include "engine/run/EvaluationRows.h"
#include "engine/run/SequenceRow.h"
#include "engine/run/checks/OverRange.h"
#include "instruments/analyser/AnalyserDialect.h"
#include "instruments/analyser/TavorineInst.h"
#include "instruments/sampler/ASampler.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/GuardedApplication.h"
#include "platform/NumText.h"
#include "platform/Texts.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/SerialTiming.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <exception>

namespace tav {

namespace {
Q_LOGGING_CATEGORY(lcRunLine, "tav.engine.line", QtInfoMsg)


// One second of a counted phase: false while it lasts, true once when it has
// ended (its flag and counter cleared for the next time).
bool phaseEnds(bool& on, qint32& counter, qint32 length) {
    if (counter < length) {
        ++counter;
        return false;
    }
    on = false;
    counter = 0;
    return true;
}

const QString kNone = QStringLiteral("----");
const QString strNotDiluted = QStringLiteral("Not Diluted");
const QString kDilutorSilent = QStringLiteral("The dilutor does not answer: ");

bool sameText(const QString& a, const char* b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

QString instrumentLine(int inst) { return strctInstrument + QLatin1Char(' ') + QString::number(inst) + QLatin1Char('\n'); }

// The analyser's front panel is off for as long as a switch is handled.
class PanelOff {
public:
    PanelOff(TRunWindow& window, int inst) : window_(window), inst_(inst) { window_.AnalyserPanelEnabled(inst_, false); }
    ~PanelOff() { window_.AnalyserPanelEnabled(inst_, true); }
    PanelOff(const PanelOff&) = delete;
    PanelOff& operator=(const PanelOff&) = delete;

private:
    TRunWindow& window_;
    int inst_;
};

// Text of a sequence aborted by the bubble alarm (the table has no English words for it).
QString bubbleAbortText() {
    return strcMessage105.isEmpty() ? QStringLiteral("Sequence Aborted due to Bubble Alarm") : strcMessage105;
}

} // namespace

TRunEngine::TRunEngine(int inst, TSetup& setup, TTavorineInst& analyser, TASampler* sampler,
                       TCalibration& calibration, TASequenceRun& run, TRunResult& result, TMthSetup& method,
                       TRunWindow& window, TRunSequence& sequence, TEvaluationSink& sink, TRunEngineOptions options,
                       QObject* parent)
    : QObject(parent), Inst(inst), Setup(setup), Analyser(analyser), Sampler(sampler), Calibration(calibration),
      Run(run), Result(result), Method(method), window_(window), sequence_(sequence), sink_(sink),
      options_(std::move(options)), signalHandler_(inst), rawData_(size_t(MaxRawData)) {
    if (!options_.Now)
        options_.Now = [] { return tav::Now(); };
    ResetRunTiming(Timing);
    Run.ConfirmRun = true;
    timer_.setInterval(options_.TickMs > 0 ? options_.TickMs : 1000);
    connect(&timer_, &QTimer::timeout, this, &TRunEngine::Tick);
    washTimer_.setSingleShot(true);
    connect(&washTimer_, &QTimer::timeout, this, [this] { guarded([this] { onWashTimer(); }); });
    connect(&Analyser, &TTavorineInst::OnSignalReady, this,
            [this](TTavorineInst*, float s) { guarded([this, s] { onSignal(s); }); });
    connect(&Analyser, &TTavorineInst::OnTVError, this,
            [this](TTavorineInst*, TTVActions a, bool) { onTVError(int(a)); });
    connect(&Analyser, &TTavorineInst::OnInjectEnd, this,
            [this](TTavorineInst*) { guarded([this] { onInjectEnd(); }); });
    connect(&Analyser, &TTavorineInst::OnPower, this, [this](TTavorineInst*, bool on) { Power(on); });
    connect(&Analyser, &TTavorineInst::OnWarmUp, this, [this](TTavorineInst*) { WarmUpEnd(); });
    connect(&Analyser, &TTavorineInst::OnGasSwitch, this, [this](TTavorineInst*, bool on) { GasSwitch(on); });
    // An analyser that goes away while it stands switched on between
    // sequences is lost as during one (a sequence has its own watch).
    if (SerialPort* port = Analyser.ApdComPort1) {
        QPointer<SerialPort> p(port);
        connect(port, &SerialPort::closed, this, [this, p] {
            if (p && !p->errorString().isEmpty() && !sequenceOn_ && Analyser.PowerOn)
                LineFailed(false, p->errorString());
        });
    }
    // A dilutor that fails its check, in a run or not (the control form, a
    // preparation), takes autodilution off the slot.
    if (Sampler) {
        baseError_ = Sampler->OnSamplerError;
        Sampler->OnSamplerError = [this](QObject* s, TSamplerActions a, bool ok, int pos) {
            if (baseError_)
                baseError_(s, a, ok, pos);
            if (a == saDilutorCheck && !sequenceOn_)
                window_.AutodilutionOff(Inst);
        };
    }
}

TRunEngine::~TRunEngine() {
    installSamplerHandlers(false);
    if (Sampler)
        Sampler->OnSamplerError = baseError_;
}

// ------------------------------------------------------------- line failures

void TRunEngine::guarded(const std::function<void()>& step) {
    struct Depth {
        int& d;
        explicit Depth(int& v) : d(v) { ++d; }
        ~Depth() { --d; }
    };
    {
        Depth depth(depth_);
        try {
            step();
        } catch (const SerialPortError& e) {
            LineFailed(samplerPortError(e), e.text());
        }
    }
    if (depth_ == 0)
        handleLineFailure();
}

// The port that raised the error is its owner; where none did (a sampler
// without a port), the message names its device. A sampler on the analyser's
// line is the analyser's line.
bool TRunEngine::samplerPortError(const SerialPortError& e) const {
    if (const SerialPort* from = e.port(); from && Sampler) {
        if (from == Analyser.ApdComPort1)
            return false;
        if (from == Sampler->ComPort() || from == Sampler->AuxComPort())
            return true;
    }
    const QString text = e.text();
    auto names = [&text](const SerialPort* p) {
        if (!p)
            return false;
        const QString dev = p->deviceName();
        return !dev.isEmpty() && (text.startsWith(dev + QLatin1Char(':')) || text.endsWith(QLatin1Char(' ') + dev));
    };
    if (!Sampler || names(Analyser.ApdComPort1))
        return false;
    if (Sampler->ComPort() == Analyser.ApdComPort1 && !names(Sampler->AuxComPort()))
        return false;
    return names(Sampler->ComPort()) || names(Sampler->AuxComPort()) ||
           text == QLatin1String("The Specified comport does not exist");
}

void TRunEngine::LineFailed(bool sampler, const QString& reason, bool quiet) {
    if (!failPending_) {
        failPending_ = true;
        failSampler_ = sampler;
        failReason_ = reason;
        failQuiet_ = quiet;
    }
    if (depth_ > 0)
        return; // the outermost step ends it
    // Told from outside a step (a port closing under a wait): ended once the
    // event that told it has unwound.
    QTimer::singleShot(0, this, [this] {
        if (depth_ == 0)
            handleLineFailure();
    });
}

void TRunEngine::handleLineFailure() {
    if (!failPending_)
        return;
    const bool sampler = failSampler_;
    const bool quiet = failQuiet_;
    const QString reason = failReason_;
    ++lineFailures_;
    ++depth_; // a failure told during the abort belongs to this one
    if (!sampler)
        Analyser.LineLost();
    const bool running = sequenceOn_ || timerOn_ || Analyser.Running;
    if (running) {
        (sampler ? samplerDown_ : analyserDown_) = true;
        abortRun();
    }
    if (!sampler) {
        // Off as after its own switch: Run waits for the analyser to be switched on.
        idleMode_ = false;
        Run.IdleOn = false;
        Run.IdleCounter = 0;
        window_.AnalyserControls(Inst, false, false, true, true);
        // Between sequences nothing else says it: the status no longer reads "Ready".
        if (!running)
            Status(strctInstrument + QLatin1Char(' ') + QString::number(Inst) + QLatin1Char(' ') + strctOff);
    }
    --depth_;
    failPending_ = false;
    failQuiet_ = false;
    failReason_.clear();
    // One loss of the analyser's line is told once: later reports of it (a
    // trigger, a timer, the other watch) wait for a switch-on that succeeds.
    const bool told = !sampler && analyserLost_;
    if (!sampler)
        analyserLost_ = true;
    QString text = instrumentLine(Inst) + (sampler ? QStringLiteral("Autosampler not responding") : strcMessage77);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    if (quiet)
        return;
    if (told || closing_)
        logOnly(text);
    else
        report(text);
}

void TRunEngine::logOnly(const QString& text) {
    Logged << text;
    qCInfo(lcRunLine).noquote() << text;
}

void TRunEngine::CloseBegun(bool on) { closing_ = on; }

bool TRunEngine::TellLoss(const QString& text) {
    const bool told = analyserLost_ || closing_;
    analyserLost_ = true;
    if (told)
        logOnly(text);
    return !told;
}

void TRunEngine::abortCommand(bool sampler, const std::function<void()>& command) {
    bool& down = sampler ? samplerDown_ : analyserDown_;
    if (down)
        return;
    try {
        command();
    } catch (const SerialPortError& e) {
        down = true;
        LineFailed(sampler, e.text());
    }
}

// The ports of the run's devices: one that goes away (its device unplugged,
// its simulator ended) ends the run at once, without waiting for the next command.
void TRunEngine::watchPorts(bool on) {
    for (const auto& c : portWatch_)
        disconnect(c);
    portWatch_.clear();
    if (!on)
        return;
    auto watch = [this](SerialPort* port, bool sampler) {
        if (!port)
            return;
        QPointer<SerialPort> p(port);
        portWatch_ << connect(port, &SerialPort::closed, this, [this, p, sampler] {
            // A close of our own leaves no error behind; a device that went away does.
            if (p && !p->errorString().isEmpty() && sequenceOn_)
                LineFailed(sampler, p->errorString());
        });
    };
    watch(Analyser.ApdComPort1, false);
    if (Sampler && Sampler->ComPort() != Analyser.ApdComPort1)
        watch(Sampler->ComPort(), true);
    if (Sampler)
        watch(Sampler->AuxComPort(), true);
}

bool TRunEngine::Running() const { return timerOn_; }

bool TRunEngine::measuring() const {
    const TRunTiming& t = Timing;
    return t.StartDelayTime || t.StartAnalysisTime || t.StartMemoryTime || t.StartFlushTime || t.StartHeatTime ||
           t.StartCoolTime || t.StartVaporisationTime || t.StartFDC_Time || t.CheckBaseLine;
}

TDateTime TRunEngine::now() const { return options_.Now(); }

void TRunEngine::Status(const QString& text) { window_.SetStatus(Inst, text); }

void TRunEngine::report(const QString& text) {
    Messages << text;
    Dialogs::current().showMessage(text);
}

void TRunEngine::setTimer(bool on) {
    timerOn_ = on;
    if (on && options_.TickMs > 0)
        timer_.start();
    else
        timer_.stop();
    if (!on) {
        washTimer_.stop();
        washDue_ = 0;
    }
}

// The sampler's events reach this engine only while its sequence runs; the
// handlers installed before (the start-up search's) are kept and called too.
void TRunEngine::installSamplerHandlers(bool on) {
    sequenceOn_ = on;
    watchPorts(on);
    // A dilution's lost line is the run's to tell.
    if (Sampler)
        Sampler->Dilutor().SetOwnerTellsLoss(on);
    if (!Sampler || on == handlersInstalled_)
        return;
    if (on) {
        savedAction_ = Sampler->OnSamplerAction;
        savedError_ = Sampler->OnSamplerError;
        Sampler->OnSamplerAction = [this](QObject* s, TSamplerActions a, bool ok, int pos) {
            if (savedAction_)
                savedAction_(s, a, ok, pos);
            guarded([&] { SamplerAction(a, ok, pos); });
        };
        Sampler->OnSamplerError = [this](QObject* s, TSamplerActions a, bool ok, int pos) {
            if (savedError_)
                savedError_(s, a, ok, pos);
            guarded([&] { SamplerError(a, ok, pos); });
        };
    } else {
        Sampler->OnSamplerAction = savedAction_;
        Sampler->OnSamplerError = savedError_;
    }
    handlersInstalled_ = on;
}

int TRunEngine::samplerPosNumber() const {
    int pos = 0;
    return TryStrToInt(Run.SamplerPos, pos) ? pos : -1;
}

// ---------------------------------------------------------------- run control

bool TRunEngine::Start() {
    bool started = false;
    const int failures = lineFailures_;
    guarded([&] { started = startRun(); });
    // A line that failed on the way is no start.
    return started && failures == lineFailures_;
}

bool TRunEngine::startRun() {
    TMethodRec m;
    const bool haveMethod = CollectMethod ? CollectMethod(m) : false;
    if (!haveMethod) {
        report(strctInstrument + QLatin1Char(' ') + QString::number(Inst) + QLatin1Char('\n') + strcMessage53);
        return false;
    }
    if (m.MthTime.pDelay + m.MthTime.pAnalysis <= m.MthTimeRPE) {
        report(QStringLiteral("RPE value is > than Delay+Analysis Time. Please adjust"));
        return false;
    }
    const QString washRefusal = WashPositionRefusal(m, Setup.SampType, Setup.MaxTrayPos, Inst);
    if (!washRefusal.isEmpty()) {
        report(washRefusal);
        return false;
    }
    // Every row done (or none at all): nothing would start, and the user is told
    // so rather than left with a Run that does nothing.
    if (SequenceRowEmpty([this](int row, int col) { return sequence_.Cell(row, col); }, Run.RowNumber + 1)) {
        report(instrumentLine(Inst) + QStringLiteral("The sequence has no row left to run."));
        return false;
    }
    if (!window_.EnsureResultFile(Inst))
        return false;
    // Said once, as the sequence starts (Run again goes on with what was said).
    if (Run.RowNumber == 0)
        if (const QString overlap = TubeRangeOverlap(); !overlap.isEmpty())
            report(instrumentLine(Inst) + overlap);
    window_.TrayControlButton(Inst, false);
    Run.IdleOn = false;
    Run.IdleCounter = 0;
    window_.EnableRunControls(Inst, false);
    installSamplerHandlers(true);
    // The sampler goes on with its steps (an autodilution row's dilution and
    // lowered probe) only while it runs: also when the first row is such a row.
    if (Sampler && Setup.SampType != 0)
        Sampler->SetRunning(true);
    // A row started again makes its copy again, from what it is made of.
    rowCopy_.madeIn = 0;
    runPots_.RunStarted();
    if (Run.RowNumber == 0) {
        rowCopy_ = {};
        if (checks_)
            checks_->NewSequence(*this);
    }
    // The row moves on before the analyser is spoken to: an abort on the way
    // steps back to the row it was at, never to the one before.
    Run.RowNumber += 1;
    SetUpInstrumentFromMethod();
    setTimer(true);
    PrepareNextRow();
    return true;
}

void TRunEngine::Stop() {
    Timing.StopRun = true;
    window_.SetStopDown(Inst, true);
}

void TRunEngine::Abort() {
    guarded([this] { abortRun(); });
}

void TRunEngine::AbortFor(const QString& why) {
    const bool running = timerOn_;
    abortMetLoss_ = false;
    Abort();
    if (!running)
        return;
    // The row's reading was the reason, but a line found gone by the abort's
    // own commands ends the run with its own one message.
    if (abortMetLoss_ || failPending_)
        logOnly(instrumentLine(Inst) + why);
    else
        report(instrumentLine(Inst) + why);
}

void TRunEngine::abortRun() {
    // The abort's own commands may meet a device that has gone: each is tried
    // once, the rest of the abort goes on.
    struct Depth {
        int& d;
        explicit Depth(int& v) : d(v) { ++d; }
        ~Depth() { --d; }
    } depth(depth_);
    // A lost line ends the run with its own one message: the row it cut
    // short may have read over range, which is then no reason of the abort.
    const bool lineLost = failPending_ || analyserDown_ || samplerDown_;
    const bool baselineWaiting = Timing.CheckBaseLine;
    // The row's last measurement is evaluated and stored (the run waits on the
    // baseline or a wash): the row is done and is not measured again.
    const bool rowStored = timerOn_ && Run.NumOfRuns > 0 && Run.RunCount >= Run.NumOfRuns &&
                           (Timing.EndOfRun || Timing.CheckBaseLine);
    Run.RunCount = Run.NumOfRuns;
    Run.ConfirmRun = true;
    ResetRunTiming(Timing);
    if (baselineWaiting)
        window_.BaselineWarning(Inst, false, 0, 0);
    if (checks_)
        checks_->RunReset(*this);
    window_.SetStopDown(Inst, false);
    window_.EnableRunControls(Inst, true);
    // The aborted row runs again at the next start. (The row count of done rows
    // is no grid row: after a check repeat or a skipped row it would name
    // another row.)
    if (rowStored && Run.CurrentChk.Index <= Run.RowNumber)
        Run.ExecutedRows += 1;
    if (!rowStored)
        Run.RowNumber = std::max(0, Run.RowNumber - 1);
    window_.ShowRunRow(Inst, Run.RowNumber, Run.ExecutedRows);
    // Nothing more is measured: a reading or a lowered probe from here on starts nothing.
    Analyser.Running = false;
    setTimer(false);
    abortCommand(false, [this] { Analyser.ResetGport(); });
    if (Analyser.TavorineType() == mtKD && Analyser.Injecting)
        abortCommand(false, [this] { Analyser.CancelInjection(); });
    const int st = Setup.SampType;
    // A 46.110 or 46.220 speaks on the analyser's line: when that is gone, so is the sampler.
    if (analyserDown_ && Sampler && Sampler->ComPort() == Analyser.ApdComPort1)
        samplerDown_ = true;
    // A dilution under way (the stop came inside one of its waits) is cut
    // there: nothing more of its copy is sent, its pot is known to hold part
    // of it, and the dilutor's own end (the syringe to waste) comes before
    // anything else moves. The abort's own commands are no part of it.
    std::optional<TDilutor::Step> ownSteps;
    if (Sampler && Sampler->Dilutor().CutSteps()) {
        if (copyInHand_) {
            runPots_.Ended(copyInHand_->copy, false, Sampler->Dilutor().PotReached());
            Sampler->Dilutor().nextEmptyPotRef() = *copyInHand_->pot;
            copyInHand_.reset();
        }
        ownSteps.emplace(Sampler->Dilutor());
        abortCommand(true, [this] { Sampler->Dilutor().EmptyCutSyringe(); });
    }
    if (st == 0 || !Sampler || Run.SRunType == rtManual) {
        window_.TrayAction(Inst, saRaiseProbe, -1);
        if (Sampler)
            Sampler->SetRunning(false);
    } else if (st >= 3) {
        const int pos = samplerPosNumber();
        if (pos >= 0)
            window_.TrayAction(Inst, saRaiseProbe, pos);
        abortCommand(true, [this] { Sampler->GoToWash(); });
        Sampler->SetRunning(false);
    } else {
        abortCommand(true, [this] { Sampler->RaiseProbe(); });
        Sampler->SetRunning(false);
    }
    Status(strctRunAborted);
    Analyser.Running = false;
    if (st != 0)
        window_.TrayControlButton(Inst, true);
    // What was measured stays: the sample row and its finished replicates are in
    // the file and the tree. Only a sample row still without a replicate goes,
    // as it has nothing stored under it.
    // A group cut short stays, marked, beside the whole measurement of the row
    // that the next start makes.
    if (Run.NumOfRuns > 1 && (groupStored_ == 0 || !rowStored)) {
        try {
            if (groupStored_ == 0)
                sink_.DeleteCurrentResult();
            else
                sink_.MarkCurrentResult(RowMessage(strctRunAborted, QString(), stats_.Turns()));
        } catch (const std::exception& e) {
            // The abort ends all the same; the store says what it could not do.
            Messages << instrumentLine(Inst) + QString::fromUtf8(e.what());
            Dialogs::current().showMessage(Messages.last());
        }
    }
    groupStored_ = 0;
    Run.IdleCounter = 0;
    Run.IdleOn = true;
    Run.ErrorMsg = kNone;
    setTimer(false);
    installSamplerHandlers(false);
    // The abort's own commands may be the first to meet a line that went: then
    // too the loss is the abort's one message.
    const bool lostMeanwhile = lineLost || failPending_ || analyserDown_ || samplerDown_ || samplerLineClosed();
    abortMetLoss_ = lostMeanwhile;
    analyserDown_ = samplerDown_ = false;
    emit sequenceFinished();
    if (Run.OverRange) {
        Run.OverRange = false;
        if (lostMeanwhile)
            logOnly(strcMessage74);
        else
            report(strcMessage74);
    } else if (Run.BubbleAlarmA) {
        Run.BubbleAlarmA = false;
        // Switched off as by its own switch: Run and Idle go off with it.
        switchPower(false);
        report(bubbleAbortText());
    }
}

void TRunEngine::StopBaseLineCheck() {
    if (!Timing.CheckBaseLine) {
        // A warning left from a run that has ended: it only closes.
        window_.BaselineWarning(Inst, false, 0, 0);
        return;
    }
    Timing.CheckBaseLine = false;
    Timing.EndOfRun = true;
    window_.BaselineWarning(Inst, false, 0, 0);
}

// The switches are ignored for the whole sequence, not only while a sample is
// measured: between the start and the first lowered probe the analyser does
// not count as running yet, and switching it off there would leave the run
// waiting on a dead analyser.
void TRunEngine::Power(bool on) {
    if (Analyser.Running || timerOn_)
        return;
    switchPower(on);
}

void TRunEngine::switchPower(bool on) {
    const QString inst = strctInstrument + QLatin1Char(' ') + QString::number(Inst);
    if (!on) {
        try {
            Analyser.TurnOffInstrument();
        } catch (const SerialPortError& e) {
            // An analyser out of reach is off for the slot all the same (a bubble
            // alarm's abort comes here from a reading, where nothing may escape).
            portFailure(e, false);
        }
        idleMode_ = false; // the idle button is released: its next press idles again
        Run.IdleOn = false;
        Run.IdleCounter = 0;
        window_.AnalyserControls(Inst, false, false, true, true);
        Status(inst + QLatin1Char(' ') + strctOff);
        return;
    }
    PanelOff panelOff(window_, Inst);
    // The user's switch-on speaks for itself: a loss met on its way is told
    // again, once; what follows of the set-up then stops, as it would only
    // open the lost line again (and its port error say the loss a second time).
    analyserLost_ = false;
    const int failures = lineFailures_;
    const auto lostOnTheWay = [this, failures] { return (failPending_ && !failSampler_) || lineFailures_ != failures; };
    try {
        const bool answered = Analyser.ResetInstrument();
        // Not answering on a line still there was told by the driver: as a loss
        // told. A line that went away under the reset is told by its watch.
        if (!answered && !lostOnTheWay())
            analyserLost_ = true;
        if (answered && !lostOnTheWay()) {
            SetUpInstrumentFromMethod();
            if (lostOnTheWay())
                return;
            // Run waits for the warm-up end, as it did while the analyser was off or idle.
            window_.AnalyserControls(Inst, false, false, false, false);
            Status(strctWarmingInstrument + QLatin1Char(' ') + QString::number(Inst));
            Analyser.SetWarmUpTime(Method.CurrentSettings.MthWarmupPeriod);
        }
        if (lostOnTheWay())
            return;
        if (Sampler && Setup.SampType >= 3) {
            const QString q = strcMessage84;
            Messages << q;
            if (Dialogs::current().messageDlg(q, MsgType::Confirmation, {MsgResult::Yes, MsgResult::No}) ==
                MsgResult::Yes)
                Sampler->GoToWash();
        }
    } catch (const SerialPortError& e) {
        if (lostOnTheWay() && !samplerPortError(e)) {
            // The loss is told (or about to be) by the line's watch.
            Analyser.ResetOnOffButton(false);
            logOnly(PortErrorMessage(e) + QStringLiteral(" - ") + QString::number(Setup.InstPort) +
                    QLatin1Char('\n') + e.text());
            return;
        }
        portFailure(e, false, true);
        // Told: the line stays lost until a switch-on succeeds.
        if (!samplerPortError(e))
            analyserLost_ = true;
    }
}

// A port that cannot be used: the switch is shown OFF again and the user is
// told which of the three port troubles it is, with the port's number.
void TRunEngine::portFailure(const SerialPortError& e, bool gasSwitch, bool userPress) {
    if (gasSwitch)
        Analyser.ResetGasOnOffButton(false);
    else
        Analyser.ResetOnOffButton(false);
    reportPortError(e, userPress);
}

// The port's trouble in the user's words with its number, then the port's own
// words (its device and the system's reason), shown and written to the error
// log as any other error.
void TRunEngine::reportPortError(const SerialPortError& e, bool userPress) {
    QString text = PortErrorMessage(e) + QStringLiteral(" - ") + QString::number(Setup.InstPort);
    if (!e.text().isEmpty())
        text += QLatin1Char('\n') + e.text();
    // A lost line was told already; only a switch the user presses says it again.
    if (closing_ || (analyserLost_ && !userPress)) {
        logOnly(text);
        return;
    }
    Messages << text;
    CaughtError error;
    error.className = QStringLiteral("SerialPortError");
    error.message = text;
    GuardedApplication::handle(error);
}

void TRunEngine::GasSwitch(bool on) {
    if (Analyser.Running || timerOn_)
        return;
    const QString gas = strctInstrument + QLatin1Char(' ') + QString::number(Inst) + QStringLiteral(" Gas ");
    // A loss met on the press's way is the line watch's to tell, once, as for a
    // switch-on: the press stops there, since its next command would only open
    // the lost line again and its port error say the loss a second time. A line
    // lost before the press is the press's own trouble, said once.
    const int failures = lineFailures_;
    const auto lostOnTheWay = [this, failures] { return (failPending_ && !failSampler_) || lineFailures_ != failures; };
    const auto leftToTheWatch = [&](const SerialPortError* e) {
        if (!lostOnTheWay() || (e && samplerPortError(*e)))
            return false;
        // The lost analyser shows its gases off, as its line's loss leaves them.
        Analyser.ResetGasOnOffButton(false);
        if (e)
            logOnly(PortErrorMessage(*e) + QStringLiteral(" - ") + QString::number(Setup.InstPort) +
                    QLatin1Char('\n') + e->text());
        return true;
    };
    if (!on) {
        try {
            Analyser.CloseGas(gtAnalysis);
            if (leftToTheWatch(nullptr))
                return;
            Analyser.CloseGas(gtDryer);
        } catch (const SerialPortError& e) {
            if (leftToTheWatch(&e))
                return;
            // Nothing was closed: the switch goes back to ON, where the gases still are.
            reportPortError(e, true);
            Analyser.ResetGasOnOffButton(true);
            return;
        }
        if (leftToTheWatch(nullptr))
            return;
        Status(gas + strctOff);
        return;
    }
    PanelOff panelOff(window_, Inst);
    try {
        Analyser.OpenGas(gtAnalysis);
        if (leftToTheWatch(nullptr))
            return;
        Analyser.OpenGas(gtDryer);
        if (leftToTheWatch(nullptr))
            return;
        Status(gas + strctOn);
    } catch (const SerialPortError& e) {
        if (leftToTheWatch(&e))
            return;
        // The user's press: said once, as for the power switch.
        portFailure(e, true, true);
    }
}

void TRunEngine::WarmUpEnd() {
    // The run holds the controls and the idle count; its end makes the analyser ready.
    // A lost line is not ready until it is switched on again.
    if (sequenceOn_ || timerOn_ || Analyser.Running || analyserLost_)
        return;
    window_.AnalyserControls(Inst, true, true, true, true);
    Status(strctInstrument + QLatin1Char(' ') + QString::number(Inst) + QLatin1Char(' ') + strctReady);
    Run.IdleCounter = 0;
    Run.IdleOn = true;
}

void TRunEngine::IdleButton() {
    const TMethodRec& m = Method.CurrentSettings;
    if (!idleMode_) {
        idleMode_ = true;
        Analyser.SetIdle(m.MthIdlePump1, m.MthIdlePump2, m.MthIdleGas1, m.MthIdleGas2, m.MthIdleGas3,
                         m.MthIdleLamp);
        window_.AnalyserControls(Inst, false, true, true, true);
        Status(strctInstrument + QLatin1Char(' ') + QString::number(Inst) + QLatin1Char(' ') + strctinIdleMode);
        Run.IdleOn = false;
        Run.IdleCounter = 0;
    } else {
        idleMode_ = false;
        Power(true);
    }
}

bool AutoPowerOnDue(const QDateTime& now, bool active, const QTime& at, const std::array<bool, 7>& days) {
    if (!active || !at.isValid())
        return false;
    // The minute is what counts: the timer that calls this may not fire on the full second.
    const QTime t = now.time();
    if (t.hour() != at.hour() || t.minute() != at.minute())
        return false;
    const int day = now.date().dayOfWeek(); // 1 Monday .. 7 Sunday
    return day >= 1 && day <= 7 && days[size_t(day - 1)];
}

void TRunEngine::PowerOnByClock() {
    if (Analyser.PowerOn)
        return;
    // The front panel's switch shows the analyser on, as a press of it would.
    Analyser.ResetOnOffButton(true);
    Power(true);
}

void TRunEngine::MinuteStep() {
    const TMethodRec& m = Method.CurrentSettings;
    if (!m.MthIdleActive || !Run.IdleOn || timerOn_)
        return;
    if (Run.IdleCounter < m.MthIdlePeriod)
        ++Run.IdleCounter;
    if (Run.IdleCounter < m.MthIdlePeriod)
        return;
    Run.IdleCounter = 0;
    if (m.MthIdlePump1 || m.MthIdlePump2 || m.MthIdleGas1 || m.MthIdleGas2 || m.MthIdleGas3 || m.MthIdleLamp) {
        Run.IdleOn = false;
        idleMode_ = false;
        IdleButton();
    }
}

// The analyser's idle count starts again, or it is switched off when asked.
void TRunEngine::finishIdle() {
    if (Run.shutDown) {
        switchPower(false);
    } else {
        Run.IdleCounter = 0;
        Run.IdleOn = true;
    }
}

// The flag the next library entry of the page takes: the library's first one
// when there is none, else the one after the last.
QString TRunEngine::nextLibraryFlag() const {
    return TCalibration::FlagName(Calibration.FlagBase + Calibration.LibraryEntries());
}

// The library entry the calibration page shows, as result rows name it: "D"
// for the default, "C" and the entry's number; none under the 245.7 fit.
QString TRunEngine::currentCalEntry() const {
    if (Calibration.fitType() == 6)
        return QString();
    return Calibration.ViewCalFlag();
}

// The method-blank standards of the current entry follow the current fit. A
// row that cannot be recalculated is reported; the run goes on (it would
// otherwise stand with its timer on and no sample coming).
void TRunEngine::recalculateMethodBlanks() {
    try {
        window_.RecalculateMethodBlanks(Inst, currentCalEntry(), Result.Intercept, Result.Slope, Result.Curvature,
                                        Calibration.CurrentCalResults.FitType);
    } catch (const std::exception& e) {
        report(instrumentLine(Inst) + QString::fromUtf8(e.what()));
    }
}

// The left axis of the live chart: the slot's whole range for a new
// calibration; for other rows than standards as the slot's axis option says.
void TRunEngine::showSignalAxis(const QString& type, bool newCalibration) {
    if (newCalibration)
        window_.SignalAxisToSlotMaximum(Inst);
    if (IsRowType(type, QStringLiteral("Cal")))
        return;
    switch (Setup.LeftAxiMaxOption) {
    case 0: window_.SetSignalAxis(Inst, true, 0); break;
    case 1:
        if (Result.HighStdPeak != 0)
            window_.SetSignalAxis(Inst, false, Result.HighStdPeak);
        break;
    case 2: window_.SetSignalAxis(Inst, false, Setup.LeftAxiMaxValue); break;
    default: break;
    }
}

void TRunEngine::endOfSequence() {
    const int fit = Calibration.fitType();
    if ((fit == 2 || fit == 5) && !IsRowType(Run.SType, QStringLiteral("Cal")))
        recalculateMethodBlanks();
    Run.RowNumber = std::max(0, Run.RowNumber - 1);
    window_.EnableRunControls(Inst, true);
    Analyser.Running = false;
    if (Sampler)
        Sampler->SetRunning(false);
    finishIdle();
    Run.OverRange = false;
    Run.ConfirmRun = true;
    Run.BubbleAlarmA = false;
    if (Setup.SampType != 0 && Sampler) {
        window_.TrayControlButton(Inst, true);
        const int st = Setup.SampType;
        if ((st == 4 || (st >= 5 && st <= 7 && Setup.WashPumpInUse)) && Sampler->TurnASpumpOff())
            Sampler->RaiseProbe(QStringLiteral("0"));
    }
    setTimer(false);
    installSamplerHandlers(false);
    emit sequenceFinished();
}

// -------------------------------------------------------------- instrument set-up

void TRunEngine::SetUpInstrumentFromMethod() {
    TMethodRec m = Method.CurrentSettings;
    if (CollectMethod)
        CollectMethod(m);
    Method.CurrentSettings = m;
    Calibration.cbxCalUnit.itemIndex = m.MthUnit;
    Calibration.chart.bottomTitle = strctConcentrationin + QLatin1Char(' ') + Calibration.cbxCalUnit.text();
    Calibration.MthFileName = m.MthName.str();
    Calibration.MthMeasureMode = m.MthMeasureMode.str();
    Timing.MeasureBaseline = false;
    Timing.MeasurePeak = false;
    Timing.DelayTime = m.MthTime.pDelay;
    Timing.AnalysisTime = m.MthTime.pAnalysis;
    Timing.MemoryTime = m.MthTime.pMemory;
    Timing.RPE_Time = m.MthTimeRPE;
    const TTavorineType type = Analyser.TavorineType();
    if (type == mtCorvath || type == mtKD) {
        Timing.FlushTime = m.MthGTime.pFlush;
        Timing.HeatTime = m.MthGTime.pHeat;
        Timing.CoolTime = m.MthGTime.pCool;
    }
    if (type == mtKD) {
        const TOrlakPeriod& o = m.MthOrlakTime;
        Timing.DelayTime = o.pDelay;
        Timing.VaporisationTime = o.pVaporisation * 60;
        Timing.FDC_Time = o.pFlush + o.pDesorb + o.pCool;
        Analyser.FInjection = o.InjectionCount;
        Analyser.FInjectTime = o.pInject;
        Analyser.FReloadTime = o.pReload;
    }
    switch (type) {
    case mtCorvath:
    case mtKD: Method.TotalTime = Timing.FlushTime + Timing.HeatTime + Timing.CoolTime; break;
    case mtAA_V3: break;
    default: Method.TotalTime = Timing.DelayTime + Timing.AnalysisTime + Timing.MemoryTime; break;
    }
    Analyser.SetModeGain(m.MthMode, m.MthGain);
    Delay(3, 0);
    Analyser.ReadModeGain();
    if (type != mtKD) {
        if (!Analyser.OverridePumpCtrl) {
            const int speeds[] = {10, 50, 100};
            if (m.MthPump1Speed >= 0 && m.MthPump1Speed <= 2)
                Analyser.SetSpeedPump(1, speeds[m.MthPump1Speed]);
            if (m.MthPump2Speed >= 0 && m.MthPump2Speed <= 2)
                Analyser.SetSpeedPump(2, speeds[m.MthPump2Speed]);
        }
        Analyser.OpenGas(gtAnalysis);
        Analyser.OpenGas(gtDryer);
        if (m.MthType == 3 && m.MthKvrUseasTv) {
            Analyser.SetCorvValve(4, true);
            if (Analyser.BubbleBoard_ChA)
                Analyser.SetCorvValve(5, true);
        }
    }
    if (type == mtBrandolin)
        Analyser.SetLampCurrent(m.MthLampCurrent.PrimaryC, m.MthLampCurrent.BoostC);
    Analyser.Check();
}

// ------------------------------------------------------------------- next row

void TRunEngine::PrepareNextRow() {
    const SequenceCellFn cell = [this](int row, int col) { return sequence_.Cell(row, col); };
    const TMethodRec& m = Method.CurrentSettings;
    for (;;) {
        if (SequenceRowEmpty(cell, Run.RowNumber)) {
            endOfSequence();
            return;
        }
        Run.CurrentChk.RetryCounter = 0;
        Run.CurrentChk.NumRetries = 0;
        if (checks_)
            checks_->RowStarting(*this);

        const QString type = cell(Run.RowNumber, 3);
        if (!IsRowType(type, QStringLiteral("Cal")) && !Calibration.Calibrated) {
            const QString line = instrumentLine(Inst);
            Messages << line + strcMessage60 + QStringLiteral(" ...");
            Dialogs::current().messageDlg(line + strcMessage60 + QStringLiteral(" ..."), MsgType::Information,
                                          {MsgResult::Ok});
            const TCalibrationRec stored = StoredCalibration ? StoredCalibration() : TCalibrationRec{};
            bool load = stored.NumPoints >= 1;
            if (load)
                load = Dialogs::current().messageDlg(line + strcMessage59, MsgType::Confirmation,
                                                     {MsgResult::Yes, MsgResult::No}) == MsgResult::Yes;
            if (!load) {
                // A refused start leaves the row where it was, the controls on and
                // the run timer off.
                Run.RowNumber = std::max(0, Run.RowNumber - 1);
                window_.EnableRunControls(Inst, true);
                Analyser.Running = false;
                setTimer(false);
                installSamplerHandlers(false);
                emit sequenceFinished();
                return;
            }
            Calibration.ShowResultCalibration(stored);
        }
        const bool newCalibration = IsNewCalibrationRow(type, cell(Run.RowNumber, 5));
        if (newCalibration) {
            Calibration.ClearCurrentCalibration();
            Result.ReslopeFactor = 0;
            Result.ClearStandards();
            Result.HighStdPeak = 0;
            Result.BlankPkHt = 0;
            Result.BlankRun = false;
        }
        showSignalAxis(type, newCalibration);
        ApplyCheckRepeatJumps(Run, cell, m.MthBlankSub, Result.BlankRun);
        window_.ShowRunRow(Inst, Run.RowNumber, Run.ExecutedRows);

        const TRowRead read = ReadSequenceRow(Run, cell, Inst);
        if (read.status == TRowRead::Abort) {
            Abort();
            report(read.Message);
            return;
        }
        if (read.status == TRowRead::Skip) {
            // A row without runs would wait for a delay that never counts: it is
            // passed over with a message and counts as done.
            report(read.Message);
            Run.ExecutedRows += 1;
            Run.RowNumber += 1;
            continue;
        }
        // A copy row whose pot holds part of a copy cut short, drawn from what
        // the record does not say: neither the part nor any sample is measured.
        if (const QString why = copyRowWithoutSource(); !why.isEmpty()) {
            report(instrumentLine(Inst) + why);
            Run.ExecutedRows += 1;
            Run.RowNumber += 1;
            continue;
        }
        break;
    }

    const int fit = Calibration.fitType();
    if ((fit == 2 || fit == 5 || fit == 6) && !IsRowType(Run.SType, QStringLiteral("Cal")))
        recalculateMethodBlanks();
    const std::optional<bool> goOn = checks_ ? checks_->ContinueWithCalibration(*this) : std::nullopt;
    if (goOn && !*goOn) {
        endOfSequence();
        return;
    }
    if (!goOn && (fit == 2 || fit == 5 || fit == 6) && !IsRowType(Run.SType, QStringLiteral("Cal"))) {
        if (Result.RsdOfCf > 15 || Result.recovery < 75 || Result.recovery > 125) {
            const QString q = strcMessage65 + QStringLiteral(" = ") + FloatToStrFixed(Result.RsdOfCf, 7, 2) +
                              QLatin1Char('\n') + strcMessage66 + QStringLiteral(" = ") +
                              FloatToStrFixed(Result.recovery, 7, 2) + QLatin1Char('\n') + strcMessage55;
            if (Dialogs::current().messageDlg(q, MsgType::Confirmation, {MsgResult::Yes, MsgResult::No}) !=
                MsgResult::Yes) {
                // Back to the row before, so endOfSequence leaves RowNumber on the last row run.
                endOfSequence();
                return;
            }
        }
    }
    // The sample row of a row of several runs opens only once the row runs: a
    // row added before the calibration question, left empty by its No, would
    // put the results tree out of step with the result file.
    if (Run.NumOfRuns > 1)
        sink_.AddResultItem(-1);
    groupStored_ = 0;
    rowUndiluted_ = false;
    Run.RunCount = 0;
    stats_.Clear();
    IntroduceSample();
}

// ------------------------------------------------------------ sample introduction

QString TRunEngine::TubeRangeOverlap() const {
    if (!Sampler || Setup.SampType < 4 || Setup.SampType > 7 || !Sampler->Dilutor().UseDilutor())
        return {};
    const TDilutor& d = Sampler->Dilutor();
    const int last = d.lastEmptyPosition();
    const int first = d.firstEmptyPot() + (last - d.lastEmptyPot());
    if (first < 1 || first > last)
        return {};
    QList<int> inside;
    for (int at : SequencePositions())
        if (at >= first && at <= last)
            inside << at;
    if (inside.isEmpty())
        return {};
    std::sort(inside.begin(), inside.end());
    QStringList list;
    for (int at : inside)
        list << QString::number(at);
    return QStringLiteral("The dilutor's tube range, positions %1 to %2, holds %3 the sequence names: %4. The run's "
                          "dilutions never go into %5; a copy that would need %6 is not made.")
        .arg(first)
        .arg(last)
        .arg(inside.size() == 1 ? QStringLiteral("a position") : QStringLiteral("positions"), list.join(QStringLiteral(", ")),
             inside.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"),
             inside.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

int TRunEngine::copySource(int pos, QString* why) const {
    TPotRecord* record = PotRecordOf ? PotRecordOf() : nullptr;
    if (!record)
        return pos;
    record->Refresh();
    for (int hops = 0; hops < 256 && record->Holds(pos) && !record->Pots().value(pos).whole; ++hops) {
        const int from = record->Pots().value(pos).step.source;
        if (from < 1 || from == pos) {
            if (why)
                *why = QStringLiteral("Position %1 holds part of a copy that was cut short, and the record of the "
                                      "dilutor's positions does not say what it was drawn from: ")
                           .arg(pos);
            return 0;
        }
        pos = from;
    }
    return pos;
}

QString TRunEngine::copyRowWithoutSource() const {
    if (Run.SRunType != rtWithSampler || Setup.SampType == 0 || !Sampler || !IsAutodilutionRow(Run.SId) ||
        !Sampler->Dilutor().UseDilutor() || Run.Autodilute)
        return {};
    // Run again on the row in hand: its source is known already.
    if (rowCopy_.row == Run.RowNumber && rowCopy_.id == Run.SId && rowCopy_.name == Run.SName)
        return {};
    int pos = 0;
    if (!TryStrToInt(Run.SamplerPos.trimmed(), pos) || pos < 1)
        return {};
    QString why;
    if (copySource(pos, &why) > 0)
        return {};
    return QStringLiteral("Row %1 (%2, ID %3) is not measured: ").arg(Run.RowNumber).arg(Run.SName, Run.SId) + why +
           QStringLiteral("nothing of it stands anywhere the run can measure.");
}

QSet<int> TRunEngine::SequencePositions(int except) const {
    QSet<int> named;
    const auto cell = [this](int row, int col) { return sequence_.Cell(row, col); };
    for (int row = 1; !SequenceRowEmpty(cell, row); ++row)
        if (int at = 0; row != except && TryStrToInt(sequence_.Cell(row, 1).trimmed(), at))
            named.insert(at);
    return named;
}

int TRunEngine::CopyPot(int samplePos, int rowInHand, bool ask, QString* why) {
    runPots_.SetRecord(PotRecordOf ? PotRecordOf() : nullptr);
    runPots_.emptied = PotEmptied;
    QString noPot = TRunPots::NoEmptyPot();
    const TDilutor& dilutor = Sampler->Dilutor();
    const int next = dilutor.nextEmptyPot();
    // Passed: every position a row names, run or to run (a sample, a standard,
    // a copy measured or to be), but the row in hand's own (the sample drawn
    // from, or the pot predicted for its copy); and every pot of the copy's chain.
    QSet<int> named = SequencePositions(rowInHand);
    if (TPotRecord* record = runPots_.Record()) {
        record->Refresh();
        for (int at = samplePos, hops = 0; hops < 256 && record->Holds(at); ++hops) {
            const int from = record->Pots().value(at).step.source;
            if (from < 1 || from == at)
                break;
            named.insert(from);
            at = from;
        }
    }
    const bool usedUp = dilutor.TubeRangeUsedUp();
    const int pot = usedUp ? 0 : runPots_.Choose(next, dilutor.lastEmptyPosition(), samplePos, named, &noPot, ask);
    // With pots left in the range, the cause is where the sample stands.
    if (pot == 0 && next == samplePos && !usedUp && noPot == TRunPots::NoEmptyPot())
        noPot = QStringLiteral("No copy can be made ") + WhereTheSampleStands(next) + QStringLiteral(": ");
    if (pot == 0 && why)
        *why = noPot;
    return pot;
}

void TRunEngine::IntroduceSample() {
    Analyser.Check();
    QCoreApplication::processEvents();
    if (!timerOn_)
        return; // aborted while the analyser answered
    const bool brandolin = Analyser.TavorineType() == mtBrandolin;
    QString text;
    if (!Analyser.Gas1 || !Analyser.Gas2 || (!Analyser.Flame && brandolin)) {
        text = instrumentLine(Inst);
        if (!Analyser.Gas1)
            text += strctGas1Absent;
        if (!Analyser.Gas2)
            text += QLatin1Char('\n') + strctGas2Absent;
        if (!Analyser.Flame && brandolin)
            text += QLatin1Char('\n') + strctFlameAbsent;
    }
    if (!text.isEmpty() && Setup.Sensor) {
        const QString q = text + QLatin1Char('\n') + strcMessage55;
        Messages << q;
        if (Dialogs::current().messageDlg(q, MsgType::Information, {MsgResult::Yes, MsgResult::No}) !=
            MsgResult::Yes) {
            Status(strctRunCancelled);
            Abort();
            return;
        }
    }

    Run.ErrorMsg = kNone;
    Run.Filter.ViewPointer = 1;
    series_.Clear();
    window_.ClearSignalChart(Inst);
    Result.ConcValue = 0;
    Result.PeakAccum = 0;
    Result.PeakCount = 0;
    Result.PeakMaximum = 0;
    Result.PeakHtValue = 0;
    Result.PeakAreaValue = 0;
    Result.BaselineAccum = 0;
    Result.BaselineCount = 0;
    Result.BaselineValue = 0;
    Result.AutoZeroValue = 0;
    const TMethodRec& m = Method.CurrentSettings;
    if (Run.OverRange && m.MthOvrAction != 1)
        Run.OverRange = false;

    if (IsRowType(Run.SType, QStringLiteral("RPD"))) {
        Timing.EndOfRun = true;
        Timing.CheckBaseLine = false;
        Status(strctEndofRun);
        Run.RunCount += 1;
        EvaluateRun();
        return;
    }

    auto question = [&](const QString& lead) {
        const QString q = instrumentLine(Inst) + QLatin1Char('\n') + lead + QLatin1Char('\n') + strctType +
                          QStringLiteral(": ") + Run.SType + QLatin1Char('\n') + strctName + QStringLiteral(": ") +
                          Run.SName + QLatin1Char('\n') + QStringLiteral("ID: ") + Run.SId;
        Messages << q;
        return Dialogs::current().messageDlg(q, MsgType::Confirmation,
                                             {MsgResult::Yes, MsgResult::No, MsgResult::YesToAll});
    };
    auto manual = [&](MsgResult answer) {
        if (Run.ConfirmRun && answer != MsgResult::Yes && answer != MsgResult::YesToAll) {
            Status(strctRunCancelled);
            Abort();
            return false;
        }
        startMeasurement(true);
        if (answer == MsgResult::YesToAll)
            Run.ConfirmRun = false;
        return true;
    };

    if (Run.SRunType == rtWithSampler) {
        if (IsRowType(Run.SType, QStringLiteral("PR")))
            Run.SamplerPos = Run.Dup2Pos;
        int pos = 0;
        if (!TryStrToInt(Run.SamplerPos, pos))
            pos = 2000;
        // Position 0 (or below) is no tray position: the sampler would never report a move to it.
        if (Setup.SampType != 0 && Sampler && pos >= 1 && pos <= Setup.MaxTrayPos) {
            Status(strctMovingToPos);
            if (IsAutodilutionRow(Run.SId) && Sampler->Dilutor().UseDilutor() && rowUndiluted_) {
                // The row's first replicate went undiluted: so do the others,
                // from the same position and with the same factor.
                Run.ErrorMsg = strNotDiluted;
                Sampler->MoveToPosition(pos);
                return;
            }
            if (IsAutodilutionRow(Run.SId) && Sampler->Dilutor().UseDilutor()) {
                // A dilution that does not happen is said, and the row is
                // measured and stored for what it is: undiluted.
                const bool sameRow =
                    rowCopy_.row == Run.RowNumber && rowCopy_.id == Run.SId && rowCopy_.name == Run.SName;
                if (sameRow && rowCopy_.madeIn > 0) {
                    // The row's copy is made: its further replicates measure it.
                    Run.SamplerPos = QString::number(rowCopy_.madeIn);
                    Sampler->MoveToPosition(rowCopy_.madeIn);
                    return;
                }
                if (!sameRow) {
                    // The sample itself: for a row the over-range action added,
                    // the position its parent was measured at (the row's own is
                    // the pot predicted for it); for the user's own row, its position.
                    rowCopy_ = RowCopy{.row = Run.RowNumber, .id = Run.SId, .name = Run.SName, .source = pos};
                    if (Run.Autodilute) {
                        int from = 0;
                        if (TryStrToInt(Run.PosToDilute, from))
                            rowCopy_.source = from;
                        rowCopy_.inserted = true;
                        Run.Autodilute = false;
                    }
                }
                // A copy row taken as the user's own (a start since it was added)
                // whose pot the record says holds part of a copy cut short: the
                // copy is drawn from where that one was, never from the part.
                // Its cell then names that pot: once the copy is made, the pot it went into.
                QString partWhy;
                if (!rowCopy_.inserted && rowCopy_.row == Run.RowNumber) {
                    const int from = copySource(rowCopy_.source, &partWhy);
                    if (from > 0 && from != rowCopy_.source) {
                        rowCopy_.source = from;
                        rowCopy_.cellIsPot = true;
                    }
                }
                // Until the copy is made, a run started again on the row draws
                // from the same sample: never from a pot a failed dilution reached.
                const int samplePos = rowCopy_.source;
                auto undiluted = [&, samplePos](const QString& why) {
                    // A line that went away is no failed dilution: the run ends
                    // and says so once, and Run again makes the copy.
                    if (failPending_ || samplerDown_)
                        return;
                    if (samplerLineClosed()) {
                        LineFailed(true, QString());
                        return;
                    }
                    markUndiluted(why);
                    Run.SamplerPos = QString::number(samplePos);
                    // The table's copy row named the pot predicted for it: it now
                    // names the sample, or Run again would draw from a pot no copy reached.
                    if (rowCopy_.inserted || rowCopy_.cellIsPot)
                        sequence_.SetCell(Run.RowNumber, 1, Run.SamplerPos);
                    if (timerOn_)
                        Sampler->MoveToPosition(samplePos);
                };
                dilutorCheckFailed_ = false;
                // From here the event loop runs inside the dilution's waits: a
                // stop there cuts this step, which then ends where it is (the
                // stop has done the rest), whatever runs by the time it unwinds.
                const TDilutor::Step step(Sampler->Dilutor());
                if (!partWhy.isEmpty()) {
                    // The part is never measured as the sample (the record changed since the row began).
                    AbortFor(partWhy + Run.SId + QStringLiteral(" is not measured."));
                    return;
                }
                if (!rowCopy_.inserted && !Sampler->DilutorPresent()) {
                    if (step.cut())
                        return;
                    undiluted(kDilutorSilent);
                    return;
                }
                // Without a sample volume the dilutor would fill the pot with
                // diluent alone.
                if (!(Sampler->SampleVolume() > 0)) {
                    undiluted(QStringLiteral("The dilutor has no sample volume set: "));
                    return;
                }
                // A dilution stopped on its way may have left liquid in the
                // syringe: emptied to waste first (through the probe, never back
                // up the diluent line), or this one would draw on top of it.
                if (Sampler->Dilutor().SyringeUnsure() && Sampler->Running() && !Sampler->Dilutor().EmptySyringe()) {
                    if (timerOn_ && !step.cut())
                        undiluted(kDilutorSilent);
                    return;
                }
                Sampler->MoveOnly(samplePos);
                if (!Sampler->Dilutor().Pause(1) || step.cut() || !timerOn_)
                    return;
                if (Sampler->Running()) {
                    // A copy is never made in the pot the sample is drawn from,
                    // nor in one that holds a copy (the tube range used up), nor
                    // in one the record of the positions knows or cannot vouch for.
                    QString noPot;
                    int pot = CopyPot(samplePos, Run.RowNumber, true, &noPot);
                    if (!timerOn_ || step.cut())
                        return; // ended while the question was open
                    if (pot == 0) {
                        undiluted(noPot);
                        return;
                    }
                    Sampler->Dilutor().MoveNextEmptyPot(pot);
                    const int into = pot;
                    const PrepStep copy{.source = samplePos,
                                        .aspirate = Sampler->SampleVolume(),
                                        .diluted = Sampler->DiluentVolume(),
                                        .target = into,
                                        .cells = {QString::number(into), QStringLiteral("1"), QStringLiteral("Sample"),
                                                  Run.SName, Run.SId}};
                    // Written down before the dilutor moves: a restart, even one
                    // after a crash, knows the pot may hold part of the copy.
                    if (QString why; !runPots_.Began(copy, &why)) {
                        undiluted(QStringLiteral("The record of the dilutor's positions cannot be written (%1): ")
                                      .arg(why));
                        return;
                    }
                    bool made = false;
                    copyInHand_ = CopyInHand{copy, &pot};
                    try {
                        made = Sampler->RunDil(Sampler->SampleVolume(), Sampler->DiluentVolume(), pot, 'O');
                    } catch (...) {
                        if (step.cut())
                            throw;
                        copyInHand_.reset();
                        // A line gone under a step: the pot it reached stays used.
                        Sampler->Dilutor().nextEmptyPotRef() = pot;
                        runPots_.Ended(copy, false, Sampler->Dilutor().PotReached());
                        throw;
                    }
                    // Cut by a stop: the stop has recorded the copy, and a run
                    // started since is none of this step's business.
                    if (step.cut())
                        return;
                    copyInHand_.reset();
                    runPots_.Ended(copy, made, Sampler->Dilutor().PotReached());
                    // Moved on also after a failure that reached the pot.
                    Sampler->Dilutor().nextEmptyPotRef() = pot;
                    if (!made) {
                        // A line that went away ends the run and says so itself.
                        if (!timerOn_)
                            return;
                        undiluted(kDilutorSilent);
                        return;
                    }
                    // The copy is where it was made: the row is measured there,
                    // and a copy of it is drawn from there.
                    rowCopy_.madeIn = into;
                    Run.SamplerPos = QString::number(into);
                    if (rowCopy_.inserted || rowCopy_.cellIsPot)
                        sequence_.SetCell(Run.RowNumber, 1, Run.SamplerPos);
                    Sampler->LowerProbe(Sampler->zPosition());
                }
                return;
            }
            Sampler->MoveToPosition(pos);
            return;
        }
        Run.SRunType = rtManual;
        const MsgResult answer =
            Run.ConfirmRun ? question(strcMessage56 + QLatin1Char('\n') + strcMessage57) : MsgResult::Yes;
        if (manual(answer)) {
            sequence_.SetCell(Run.RowNumber, 1, QStringLiteral("M"));
            Run.SamplerPos = QStringLiteral("M");
        }
        return;
    }
    const MsgResult answer = Run.ConfirmRun ? question(strcMessage58) : MsgResult::Yes;
    manual(answer);
}

bool TRunEngine::samplerLineClosed() const { return Sampler && Sampler->Dilutor().LineClosed(); }

// An autodilution row whose dilution did not happen: the user is told, and the
// row is stored with the factor of its undiluted sample and says so.
// Once per row: its replicates share the factor and the message.
void TRunEngine::markUndiluted(const QString& why) {
    const float sampleVol = Sampler ? Sampler->SampleVolume() : 0;
    const int diluentVol = Sampler ? Sampler->DiluentVolume() : 0;
    // The row's volume was the sample's times diluent over sample volume: the
    // record takes the volume and factor of what is measured.
    if (sampleVol > 0 && diluentVol > 0) {
        Run.DilutionFactor = Run.DilutionFactor * sampleVol / float(diluentVol);
        Run.SVolume = Run.SVolume * sampleVol / float(diluentVol);
    }
    Run.ErrorMsg = strNotDiluted;
    rowUndiluted_ = true;
    // A dilutor that answered "not present" has had its own message.
    if (!dilutorCheckFailed_)
        report(instrumentLine(Inst) + why + Run.SId + QStringLiteral(" is measured undiluted."));
    dilutorCheckFailed_ = false;
}

void TRunEngine::EndAutodilution(const QString& why) {
    // A copy measured undiluted keeps saying so.
    const QString mark = rowUndiluted_ ? kMarkNotDiluted : kMarkOverRange;
    Run.ErrorMsg = ComposeResultMessage(mark, ParseResultMessage(Run.ErrorMsg).Note);
    // After the measurement the row is stored: its record takes the mark too.
    if (Timing.EndOfRun)
        sink_.MarkCurrentResult(RowMessage(Run.ErrorMsg, QString(), stats_.Turns()));
    // A sampler's line that went away is the run's one message, told as its loss.
    if (failPending_ || samplerDown_ || analyserDown_) {
        logOnly(instrumentLine(Inst) + why);
        return;
    }
    if (samplerLineClosed()) {
        logOnly(instrumentLine(Inst) + why);
        LineFailed(true, QString());
        return;
    }
    report(instrumentLine(Inst) + why);
}

// The delay phase begins: the probe is in the sample.
void TRunEngine::startMeasurement(bool manual) {
    Status(strctStartDelayTime);
    if (manual)
        window_.TrayAction(Inst, saLowerProbe, -1);
    Timing.StartDelayTime = true;
    Run.firstSignalValue = true;
    const TTavorineType type = Analyser.TavorineType();
    if (type != mtCorvath && type != mtKD) {
        Method.StartTime = now();
        Timing.RecordRawData = true;
        Timing.MeasureBaseline = true;
    }
    Analyser.Running = true;
    if (manual || !Sampler)
        return;
    Sampler->SetRunning(true);
    if (Timing.RPE_Time >= 1) {
        const int secs = Timing.DelayTime + Timing.AnalysisTime - Timing.RPE_Time;
        washDue_ = now() + double(secs) / 86400.0;
        if (options_.TickMs > 0)
            washTimer_.start(secs * options_.TickMs);
    }
}

void TRunEngine::SamplerAction(TSamplerActions action, bool, int position) {
    switch (action) {
    case saRaiseProbe: window_.TrayAction(Inst, saRaiseProbe, position); break;
    case saMoveToPosition: window_.TrayAction(Inst, saMoveToPosition, position); break;
    case saGoToWash: window_.TrayAction(Inst, saGoToWash, position); break;
    case saClosePort:
        window_.TrayAction(Inst, saClosePort, position);
        Setup.SampType = 0;
        break;
    case saMove_n_LowerProbe:
        window_.TrayAction(Inst, saMoveToPosition, position);
        [[fallthrough]];
    case saLowerProbe: {
        window_.TrayAction(Inst, saLowerProbe, position);
        const int ovr = Method.CurrentSettings.MthOvrAction;
        const bool overRanged = Run.OverRange || ResultMessageHasMark(Run.ErrorMsg, kMarkExtrapolated);
        if (overRanged && (ovr == 2 || ovr == 3) && checks_) {
            // The checks know whether a wash waits for this probe; a stray
            // report while the row is over range starts nothing either.
            if (const std::optional<bool> washed = checks_->ProbeLoweredAtWash(*this))
                break;
        }
        if (!overRanged || (ovr != 2 && ovr != 3)) {
            // A probe lowered from the control page, or outside a sequence, starts nothing.
            if (Run.IdleOn || (Sampler && Sampler->ControlVisible()) || !timerOn_)
                return;
            if (Timing.StartDelayTime || Timing.StartAnalysisTime)
                return; // the sample is already being measured
            startMeasurement(false);
        } else {
            if (ovr == 2)
                Timing.StartWashDelayTime = true;
            else
                Timing.StartQuickWashDelayTime = true;
            Status(strctOverRange + QStringLiteral(": (") + QString::number(Timing.WashCounter + 1) +
                   QLatin1Char('/') + QString::number(Method.CurrentSettings.MthOvrRep) + QStringLiteral(") ") +
                   strctRunWashDelay);
        }
        break;
    }
    default: break;
    }
}

void TRunEngine::SamplerError(TSamplerActions action, bool, int) {
    // The driver shows its own message.
    switch (action) {
    case saDilutorCheck:
        dilutorCheckFailed_ = true;
        window_.AutodilutionOff(Inst);
        break;
    case saLowerProbe:
    case saRaiseProbe:
    case saMoveToPosition:
    case saMove_n_LowerProbe:
    case saGoToWash:
    case saGoHome:
    case saWakeUp:
        // The sample never comes (or never leaves): the run ends as for a lost line,
        // with the driver's message as the one the user reads. A line that went
        // away the driver leaves to the run: its loss is told (the analyser's,
        // where the sampler speaks on its line).
        if (sequenceOn_ && samplerLineClosed())
            LineFailed(Sampler->ComPort() != Analyser.ApdComPort1, QString());
        else if (sequenceOn_)
            LineFailed(true, QString(), true);
        break;
    default: break;
    }
}

void TRunEngine::onWashTimer() {
    washTimer_.stop();
    washDue_ = 0;
    if (!Sampler || Setup.SampType <= 2 || Run.SRunType != rtWithSampler)
        return;
    SamplerAction(saRaiseProbe, true, samplerPosNumber());
    if (!Sampler->samplerAtWash())
        Sampler->GoToWash();
    Status(strctGoToWash);
}

// ------------------------------------------------------------------ readings

void TRunEngine::onSignal(float signal) {
    readingSeen_ = true;
    TAnalyserState st;
    st.FirmwareVersion = Analyser.version;
    st.Type = Analyser.TavorineType();
    st.OverRange = Analyser.OverRange;
    st.TopSignal = float(Analyser.TopSignal);
    st.Running = Analyser.Running;
    st.BubbleAlarmA = Analyser.BubbleAlarmA;
    TSignalPhase phase{Timing.MeasureBaseline, Timing.MeasurePeak, Timing.RecordRawData};
    const size_t before = series_.Points.size();
    const TReadingOutcome out =
        signalHandler_.Process(signal, st, phase, now(), Run, Result, Method, series_);
    if (series_.Points.size() > before) {
        const TPlotData& p = series_.Points.back();
        window_.AddSignalPoint(Inst, p.XValues, p.YValues);
    }
    if (!out.Warning.isEmpty())
        report(out.Warning);
    if (out.OverRange && checks_)
        checks_->HandleOverRange(*this, true);
    if (out.BubbleAlarm && timerOn_)
        Abort();
}

// --------------------------------------------------------------- analyser events

void TRunEngine::onTVError(int action) {
    if (action != tvDeltaDSR)
        return;
    LineFailed(false, QString());
    if (depth_ == 0)
        handleLineFailure();
}

void TRunEngine::onInjectEnd() {
    const int st = Setup.SampType;
    if (st == 0 || !Sampler || Run.SRunType == rtManual) {
        window_.TrayAction(Inst, saRaiseProbe, -1);
    } else if (st >= 3) {
        SamplerAction(saRaiseProbe, true, samplerPosNumber());
        Sampler->GoToWash();
        Status(strctGoToWash);
    } else {
        Sampler->RaiseProbe();
        Status(strctRaiseProbe);
    }
}

// ------------------------------------------------------------- phase machine

void TRunEngine::showCountDown(int total, int elapsed) {
    const int s = total - elapsed;
    const QString text = QString::number(s / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(s % 60, 2, 10, QLatin1Char('0'));
    window_.ShowCountDown(Inst, text, s % 60 != 0);
}

void TRunEngine::withdrawProbe(bool washStationTest) {
    if (Setup.SampType != 0 && Sampler && Run.SRunType == rtWithSampler) {
        if (Setup.SampType >= 3) {
            SamplerAction(saRaiseProbe, true, samplerPosNumber());
            if (!washStationTest || !Sampler->samplerAtWash())
                Sampler->GoToWash();
            Status(strctGoToWash);
        } else {
            Sampler->RaiseProbe();
            Status(strctRaiseProbe);
        }
    } else {
        window_.TrayAction(Inst, saRaiseProbe, -1);
    }
}

void TRunEngine::measurementEnd(bool memoryBranch) {
    if (options_.SilentTicksMax > 0 && silentTicks_ > 0) {
        // The last second brought no reading: the measurement is not whole
        // and is not evaluated.
        silentTicks_ = 0;
        LineFailed(false, QString());
        return;
    }
    const TMethodRec& m = Method.CurrentSettings;
    if (memoryBranch)
        Timing.MeasurePeak = false;
    const QString check = m.MthBaseCheckType.str();
    if (sameText(check, "%Signal") || sameText(check, "Units")) {
        Timing.CheckBaseLine = true;
    } else {
        Timing.EndOfRun = true;
        Timing.CheckBaseLine = false;
    }
    if (memoryBranch && (m.MthValveFlush & 0xFF) != 0) {
        Analyser.ValveFlush();
        if (Sampler && (Setup.SampType == 1 || Setup.SampType == 2))
            Sampler->ValveFlush();
        Status(strctValveFlush);
    }
    Status(strctEndofRun);
    Run.RunCount += 1;
    EvaluateRun();
    if (Run.OverRange && Run.NumOfRuns > 1 && Run.SType != QLatin1String("Blank Wash"))
        Run.RunCount = Run.NumOfRuns;
}

void TRunEngine::rowDone() {
    window_.ShowRunRow(Inst, Run.RowNumber, Run.ExecutedRows);
}

void TRunEngine::nextRow() {
    Run.RowNumber += 1;
    PrepareNextRow();
}

void TRunEngine::Tick() {
    guarded([this] { tick(); });
}

void TRunEngine::tick() {
    if (!timerOn_ || failPending_)
        return;
    if (washDue_ > 0 && options_.TickMs <= 0 && now() >= washDue_ - 1e-9)
        onWashTimer();
    // A measurement lives on the analyser's readings: when they stop (a dead
    // line, an analyser switched off at its own switch) the run ends with the
    // analyser's message instead of waiting for ever.
    if (measuring() && AnalyserModelOf(Analyser.TavorineType()).frames) {
        // A tick that comes before the readings already on the line were read
        // (the program was held up) is no silence of the analyser.
        SerialPort* line = Analyser.ApdComPort1;
        if (!readingSeen_ && line && line->isOpen() && !line->isWaiting())
            line->takeArrived();
        silentTicks_ = readingSeen_ ? 0 : silentTicks_ + 1;
        readingSeen_ = false;
        if (options_.SilentTicksMax > 0 && silentTicks_ >= options_.SilentTicksMax) {
            silentTicks_ = 0;
            LineFailed(false, QString());
            return;
        }
    } else {
        silentTicks_ = 0;
        readingSeen_ = false;
    }
    TRunTiming& t = Timing;
    const TTavorineType type = Analyser.TavorineType();
    const bool corvath = type == mtCorvath, kd = type == mtKD;
    const TMethodRec& m = Method.CurrentSettings;

    if (Run.RunCount >= Run.NumOfRuns || t.EndOfRun || t.CheckBaseLine) {
        // Branch 0: after a measurement.
        if (t.CheckBaseLine) {
            t.EndOfRun = false;
            const TBaselineCheck c = CheckBaselineStep(Method, Result);
            if (c.Waiting) {
                window_.BaselineWarning(Inst, true, c.Target, c.Current);
            } else {
                t.CheckBaseLine = false;
                window_.BaselineWarning(Inst, false, c.Target, c.Current);
                t.EndOfRun = true;
            }
            return;
        }
        if (!t.EndOfRun)
            return;
        t.RecordRawData = false;
        if (Run.OverRange && m.MthOvrAction == 2) {
            Run.ErrorMsg = strctOverRange;
            if (checks_)
                checks_->HandleOverRange(*this, false);
            if (t.DoRunWash || t.DoRunWash2)
                return;
        }
        if (ResultMessageHasMark(Run.ErrorMsg, kMarkExtrapolated)) {
            if (checks_)
                checks_->HandleOverRange(*this, false);
            Run.RunCount = Run.NumOfRuns;
            if (t.DoRunWash || t.DoRunWash2)
                return;
        }
        if (t.CheckBaseLine || !timerOn_)
            return;
        t.EndOfRun = false;
        t.StartDelayTime = t.StartAnalysisTime = t.StartMemoryTime = false;
        t.StartFlushTime = t.StartHeatTime = t.StartCoolTime = false;
        t.StartVaporisationTime = t.StartFDC_Time = false;
        t.DelayTimeCounter = t.AnalysisTimeCounter = t.MemoryTimeCounter = 0;
        t.FlushTimeCounter = t.HeatTimeCounter = t.CoolTimeCounter = 0;
        t.VaporisationTimeCounter = t.FDC_TimeCounter = 0;

        if (t.StopRun) {
            Run.ExecutedRows += 1;
            rowDone();
            t.StopRun = false;
            window_.SetStopDown(Inst, false);
            window_.EnableRunControls(Inst, true);
            Analyser.Running = false;
            finishIdle();
            if (Setup.SampType != 0 && Sampler) {
                window_.TrayControlButton(Inst, true);
                const int st = Setup.SampType;
                if ((st == 4 || (st >= 5 && st <= 7 && Setup.WashPumpInUse)) && Sampler->TurnASpumpOff())
                    Sampler->RaiseProbe(QStringLiteral("0"));
            }
            setTimer(false);
            Run.OverRange = false;
            Run.BubbleAlarmA = false;
            installSamplerHandlers(false);
            emit sequenceFinished();
            return;
        }
        if (Run.RunCount < Run.NumOfRuns) {
            if (m.MthMeasureMode.str() != QLatin1String("AvHeight")) {
                IntroduceSample();
                return;
            }
            while (Run.RunCount < Run.NumOfRuns && timerOn_) {
                Run.RunCount += 1;
                EvaluateRun();
            }
            if (!timerOn_)
                return; // stopped by a row that could not be stored
            Run.ExecutedRows += 1;
            rowDone();
            nextRow();
            return;
        }
        if (Run.CurrentChk.NumRetries > 0 && Run.CurrentChk.RetryCounter < Run.CurrentChk.NumRetries) {
            Run.CurrentChk.RetryCounter += 1;
            if (Run.NumOfRuns > 1)
                sink_.AddResultItem(-1);
            groupStored_ = 0;
            Run.RunCount = 0;
            stats_.Clear();
            IntroduceSample();
            return;
        }
        if (Run.CurrentChk.Index <= Run.RowNumber)
            Run.ExecutedRows += 1;
        rowDone();
        nextRow();
        return;
    }

    if (t.StartDelayTime) {
        if (t.DelayTimeCounter < t.DelayTime) {
            ++t.DelayTimeCounter;
            if (corvath)
                showCountDown(t.DelayTime + t.AnalysisTime + t.MemoryTime, t.DelayTimeCounter);
            else if (kd)
                showCountDown(t.DelayTime + t.VaporisationTime + t.FDC_Time, t.DelayTimeCounter);
            return;
        }
        t.StartDelayTime = false;
        t.DelayTimeCounter = 0;
        Status(strctStopDelayTime);
        if (kd) {
            Analyser.ActivateOrlak();
            t.StartVaporisationTime = true;
            Status(QStringLiteral("Start Vaporisation Time"));
            Delay(1, 0);
            Analyser.Inject();
        } else {
            if (!corvath)
                t.MeasureBaseline = false;
            Analyser.SetHydrideValve(true);
            Status(strctSwitchValveOn);
            if (corvath)
                Analyser.SetCorvValve(1, true);
            t.StartAnalysisTime = true;
            Status(strctStartAnalysisTime);
            if (!corvath)
                t.MeasurePeak = true;
        }
        return;
    }
    if (t.StartAnalysisTime) {
        if (t.AnalysisTimeCounter < t.AnalysisTime) {
            ++t.AnalysisTimeCounter;
            if (corvath)
                showCountDown(t.DelayTime + t.AnalysisTime + t.MemoryTime, t.AnalysisTimeCounter + t.DelayTime);
            return;
        }
        t.StartAnalysisTime = false;
        t.AnalysisTimeCounter = 0;
        Status(strctStopAnalysisTime);
        Analyser.SetHydrideValve(false);
        Status(strctSwitchValveOff);
        withdrawProbe(true);
        t.StartMemoryTime = true;
        Status(strctStartMemoryTime);
        return;
    }
    if (t.StartQuickWashDelayTime) {
        if (!phaseEnds(t.StartQuickWashDelayTime, t.QuickWashDelayTimeCounter, t.DelayTime))
            return;
        t.StartQuicWashTime = true;
        Status(strctRunWash);
        return;
    }
    if (t.StartQuicWashTime) {
        if (t.QuickWashTimeCounter < 3) {
            ++t.QuickWashTimeCounter;
            return;
        }
        if (t.WashRepeatCounter < 1) {
            ++t.WashRepeatCounter;
            Analyser.SetHydrideValve(!Analyser.HydrideOpen);
            t.QuickWashTimeCounter = 0;
            return;
        }
        t.StartQuicWashTime = false;
        t.QuickWashTimeCounter = 0;
        t.WashRepeatCounter = 0;
        t.WashCounter += 1;
        const bool still = Analyser.OverRange || Result.RawSignal >= float(Analyser.TopSignal);
        if (still && t.WashCounter < m.MthOvrRep) {
            t.StartQuicWashTime = true;
            Status(strctOverRange + QStringLiteral(": (") + QString::number(t.WashCounter + 1) + QLatin1Char('/') +
                   QString::number(m.MthOvrRep) + QStringLiteral(") ") + strctRunWash);
        } else if (still) {
            Abort();
        } else {
            Analyser.SetHydrideValve(false);
            Status(strctSwitchValveOff);
            withdrawProbe(false);
            Status(strctEndofRunWash);
            t.StartMemoryTime = true;
            t.MemoryTimeCounter = t.MemoryTime;
            Status(strctStartMemoryTime);
        }
        return;
    }
    if (t.StartMemoryTime) {
        if (t.MemoryTimeCounter < t.MemoryTime) {
            ++t.MemoryTimeCounter;
            if (corvath)
                showCountDown(t.DelayTime + t.AnalysisTime + t.MemoryTime,
                              t.MemoryTimeCounter + t.DelayTime + t.AnalysisTime);
            return;
        }
        t.StartMemoryTime = false;
        t.MemoryTimeCounter = 0;
        Status(strctStopMemoryTime);
        if (corvath) {
            Analyser.SetCorvValve(1, false);
            Analyser.SetCorvValve(2, true);
            t.MeasureBaseline = true;
            t.RecordRawData = true;
            Method.StartTime = now();
            t.StartFlushTime = true;
            Status(strctStartFlushTime);
        } else {
            measurementEnd(true);
        }
        return;
    }
    if (t.StartFlushTime) {
        if (!phaseEnds(t.StartFlushTime, t.FlushTimeCounter, t.FlushTime))
            return;
        t.MeasureBaseline = false;
        Status(strctStopFlushTime);
        if (corvath)
            Analyser.SetHeater(true);
        else if (kd)
            Analyser.SetGoldTrapHeater(true);
        t.StartHeatTime = true;
        t.MeasurePeak = true;
        Status(strctStartHeatTime);
        return;
    }
    if (t.StartHeatTime) {
        if (!phaseEnds(t.StartHeatTime, t.HeatTimeCounter, t.HeatTime))
            return;
        Status(strctStopHeatTime);
        if (corvath)
            Analyser.SetHeater(false);
        else if (kd)
            Analyser.SetGoldTrapHeater(false);
        if (corvath && (m.MthValveFlush & 0xFF) != 0) {
            Analyser.ValveFlush();
            if (Sampler && (Setup.SampType == 1 || Setup.SampType == 2))
                Sampler->ValveFlush();
            Status(strctValveFlush);
        }
        Delay(1, 0);
        if (!timerOn_)
            return;
        if (corvath)
            Analyser.OpenGas(gtCooling);
        else if (kd)
            Analyser.SetGoldTrapCooler(true);
        t.StartCoolTime = true;
        Status(strctStartCoolTime);
        return;
    }
    if (t.StartCoolTime) {
        if (!phaseEnds(t.StartCoolTime, t.CoolTimeCounter, t.CoolTime))
            return;
        t.MeasurePeak = false;
        Status(strctStopCoolTime);
        if (corvath) {
            Analyser.CloseGas(gtCooling);
            Analyser.SetCorvValve(2, false);
        } else if (kd) {
            Analyser.SetGoldTrapCooler(false);
        }
        measurementEnd(false);
        return;
    }
    if (t.StartVaporisationTime) {
        if (t.VaporisationTimeCounter < t.VaporisationTime) {
            ++t.VaporisationTimeCounter;
            showCountDown(t.DelayTime + t.VaporisationTime + t.FDC_Time, t.VaporisationTimeCounter + t.DelayTime);
            return;
        }
        t.StartVaporisationTime = false;
        t.VaporisationTimeCounter = 0;
        Status(QStringLiteral("Stop Vaporisation Time"));
        Analyser.SetKDValve(false);
        Status(QStringLiteral("Allow Sample Over Trap"));
        t.StartFDC_Time = true;
        return;
    }
    if (t.StartFDC_Time) {
        if (t.FDC_TimeCounter < t.FDC_Time) {
            ++t.FDC_TimeCounter;
            showCountDown(t.DelayTime + t.VaporisationTime + t.FDC_Time,
                          t.DelayTime + t.VaporisationTime + t.FDC_TimeCounter);
            return;
        }
        t.StartFDC_Time = false;
        t.FDC_TimeCounter = 0;
        Status(QStringLiteral("Stop FDC Time"));
        Analyser.SetKDValve(true);
        t.MeasureBaseline = true;
        t.RecordRawData = true;
        Method.StartTime = now();
        t.StartFlushTime = true;
        Status(strctStartFlushTime);
    }
}

// ----------------------------------------------------------------- evaluation

void TRunEngine::EvaluateRun() {
    if (checks_)
        checks_->BeginEvaluation(*this);
    const TMethodRec& m = Method.CurrentSettings;
    TEvalContext ctx;
    ctx.MeasureMode = m.MthMeasureMode.str();
    ctx.TotalTime = Method.TotalTime;
    ctx.pMemory = m.MthTime.pMemory;
    ctx.MthBlankSub = m.MthBlankSub;
    ctx.MthAllowNegRes = m.MthAllowNegRes;
    ctx.AboveTopStd = float(m.MthExtrapolationPer100);
    ctx.FitType = Calibration.CurrentCalResults.FitType;
    if (Run.RunCount <= 1)
        rowLibraryEntry_ = 0;
    // The standard that starts a calibration belongs to it from its first
    // replicate: its point, and so the new entry, only comes with its last.
    if (IsRowType(Run.SType, QStringLiteral("Cal")) && Calibration.CalGridCurrentRow <= 1)
        Run.CalFlag = nextLibraryFlag();
    const TMeasuredRun measured = MeasureRun(ctx, series_, Result, Run, rawData_.data());
    if (measured.ReslopeChanged) {
        // One row, one calibration: a later replicate of the reslope row updates
        // the entry its first one made, whichever entry the page shows by then.
        const int entry = rowLibraryEntry_;
        const bool made = entry >= 1 && entry <= Calibration.LibraryEntries();
        const bool shown = made && Calibration.cbxCalView.text() != TCalibration::NoneItem &&
                           Calibration.cbxCalView.itemIndex + 1 == entry;
        if (!made || shown) {
            Calibration.ebxReslopeFct.text = ResFixed(Result.ReslopeFactor);
            Calibration.DrawReslope(Result.ReslopeFactor, Result.Slope, Result.Intercept, Result.Curvature,
                                    Calibration.fitType());
        }
        if (shown) {
            Calibration.AddCalibrationToLib(false, true, entry, ctx.MeasureMode);
        } else if (made) {
            // The page shows another entry the user picked: that one, and the
            // page, stay as they are; the row's entry takes the new factor.
            TCalLibRec rec = Calibration.ReadLibraryEntry(entry);
            rec.ReslopeFct = Result.ReslopeFactor;
            Calibration.WriteLibraryEntry(entry, rec);
        } else {
            Calibration.AppendLibraryEntry(ctx.MeasureMode);
            rowLibraryEntry_ = Calibration.cbxCalView.itemIndex + 1;
            // Replicates before this one were outside the limits: they are the
            // row's all the same, and the row is the new entry's.
            if (Run.NumOfRuns > 1 && Run.RunCount > 1) {
                try {
                    sink_.RenameReplicatesEntry(Run.CalFlag, Result.ReslopeFactor);
                } catch (const std::exception& e) {
                    report(instrumentLine(Inst) + QString::fromUtf8(e.what()));
                }
            }
        }
    }

    TRowSettings settings;
    settings.MeasureMode = ctx.MeasureMode;
    settings.MthName = m.MthName.str();
    settings.Unit = Calibration.cbxCalUnit.text();
    settings.FitIndex = Calibration.fitType();
    settings.MthBlankSub = m.MthBlankSub;
    settings.Now = now();
    TRowHooks hooks;
    hooks.AddCalibrationPoint = [this] { Calibration.AddCalibrationPoint(CalStandardOf(Run, Result, Method)); };
    if (checks_)
        hooks.JudgeCheck = [this](TTreeItem& row, float conc, bool last) {
            checks_->JudgeCheck(*this, row, conc, last);
        };
    // A copy measured undiluted is stored as what it is, whatever it read; the
    // run itself goes on by what it read (an over-range action, a wash).
    const QString runMessage = Run.ErrorMsg;
    if (rowUndiluted_)
        Run.ErrorMsg = ComposeResultMessage(kMarkNotDiluted, ParseResultMessage(runMessage).Note);
    try {
        StoreRunRows(sink_, hooks, settings, Run, Result, stats_, measured, rawData_.data());
        Run.ErrorMsg = runMessage;
        ++groupStored_;
    } catch (const ResultStorageError& e) {
        Run.ErrorMsg = runMessage;
        // Nothing more of this run could be kept: it stops, once, the row not done.
        Abort();
        report(instrumentLine(Inst) + e.text());
        return;
    } catch (const std::exception& e) {
        Run.ErrorMsg = runMessage;
        // The result is not stored; say so and go on (what is stored stays).
        report(instrumentLine(Inst) + QString::fromUtf8(e.what()));
    }
    if (checks_ && checks_->AfterEvaluation(*this)) {
        Calibration.ClearCurrentCalibration();
        Result.ReslopeFactor = 0;
        Result.ClearStandards();
    }
}

} // namespace tav
