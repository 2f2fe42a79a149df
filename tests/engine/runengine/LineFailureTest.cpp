// A line that fails in the middle of a run, on real pseudo-terminals: the
// simulator on the other end goes away (as a killed simulator or an unplugged
// adapter does) in each phase of a measurement and between rows. The run ends
// once with one message in words, the panel shows the analyser off, what was
// stored stays, and after the device is back the sequence finishes with every
// row stored exactly once.
#include "PtyEnv.h"
#include "RunHarness.h"
#include "platform/GuardedApplication.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tav;
using namespace tav::test;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Events flow until done() or the time is up.
bool waitUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// One slot: an Ostrel and a 46.110 on their own pseudo-terminals, the engine
// ticking four times a second on the real clock.
struct PtySlot {
    ScriptedDialogs& dialogs;
    const int n;
    const int analyserCom, samplerCom;
    std::unique_ptr<sim::PtyLink> analyserLine, samplerLine;
    std::unique_ptr<sim::AnalyserSim> analyserSim;
    std::unique_ptr<sim::SingleLetterSim> samplerSim;
    bool peak = false;

    TTavorineInst inst;
    TASampler sampler;
    TSetup setup;
    TASequenceRun run;
    TRunResult result;
    TMthSetup method;
    TCalibration cal;
    RecordingRunWindow window;
    MemorySequence seq;
    MemorySink sink;
    std::unique_ptr<TRunEngine> engine;
    int finished = 0;

    explicit PtySlot(PtyEnv& env, int inst_ = 1)
        : dialogs(env.dialogs), n(inst_), analyserCom(5 + 2 * inst_), samplerCom(6 + 2 * inst_), cal(inst_) {
        plugAnalyser();
        plugSampler();
        inst.Tag = n;
        inst.ApdComPort1->setComNumber(analyserCom);
        inst.SetTavorineType(mtOstrel);
        sampler.SetTag(n);
        sampler.SetSamplerType(st46110);
        sampler.SetComNumber(quint16(samplerCom));
        QStringList positions;
        for (int i = 0; i <= 20; ++i)
            positions << QString::number(i);
        sampler.SetASamplerPos(positions);

        setup.Number = n;
        setup.InstType = int(mtOstrel);
        setup.SampType = 1;
        setup.MaxTrayPos = 20;
        method.CurrentSettings = RunSlot::DefaultMethod(mtOstrel);
        method.CurrentSettings.MthTime.pDelay = 2;
        method.CurrentSettings.MthTime.pAnalysis = 3;
        method.CurrentSettings.MthTime.pMemory = 2;
        method.CurrentSettings.MthWarmupPeriod = 0;
        cal.bind(&result, &run.CalFlag);
        cal.cbxCalFitType.items = {"Linear", "Least Squares"};
        cal.cbxCalFitType.itemIndex = 1;
        cal.CurrentCalResults.FitType = 1;
        cal.cbxCalUnit.items = {"ppt"};
        cal.cbxCalUnit.itemIndex = 0;
        sink.bind(result, method, cal);
        window.run = &run;
        // A standard and two samples, one measurement each.
        seq.rows << QStringList{"1", "3", "1", "Cal", "10", "new", "", "", "", "", ""}
                 << QStringList{"2", "4", "1", "Sample", "A", "", "1", "1", "1", "", ""}
                 << QStringList{"3", "5", "1", "Sample", "B", "", "1", "1", "1", "", ""};
        TRunEngineOptions o;
        o.TickMs = 250;
        engine = std::make_unique<TRunEngine>(n, setup, inst, &sampler, cal, run, result, method, window, seq, sink,
                                              o);
        engine->CollectMethod = [this](TMethodRec& m) {
            m = method.CurrentSettings;
            return true;
        };
        QObject::connect(engine.get(), &TRunEngine::sequenceFinished, [this] { ++finished; });
    }
    ~PtySlot() {
        engine.reset();
        samplerSim.reset();
        analyserSim.reset();
    }

    // Set: the analyser's terminal is reached by this name, which a simulator
    // plugged in again takes over (the program's port name stays).
    QString analyserName;

    void plugAnalyser() {
        analyserLine = std::make_unique<sim::PtyLink>();
        ASSERT_TRUE(analyserLine->open(analyserName)) << analyserLine->errorString().toStdString();
        ComPorts::setDevice(analyserCom, analyserName.isEmpty() ? analyserLine->path() : analyserName);
        analyserSim = std::make_unique<sim::AnalyserSim>(*analyserLine);
        analyserSim->setModel(sim::AnalyserModel::Ostrel);
        analyserSim->setStatusByte(0x1F);
        analyserSim->setFirmware(70);
        analyserSim->setSignalSource([this] { return quint16(peak ? 1050 : 50); });
        // The peak follows the hydride valve, as a real sample would.
        QObject::connect(analyserSim.get(), &sim::AnalyserSim::commandReceived, [this](const QByteArray& c) {
            if (c == "!G3H")
                peak = true;
            else if (c == "!G3L")
                peak = false;
        });
        analyserLine->attachPort(inst.ApdComPort1);
        analyserSim->startStreaming(40);
    }
    // The simulator ends: its side of the pseudo-terminal closes and the device is gone.
    void killAnalyser() {
        analyserSim.reset();
        analyserLine.reset();
    }
    void plugSampler() {
        samplerLine = std::make_unique<sim::PtyLink>();
        ASSERT_TRUE(samplerLine->open()) << samplerLine->errorString().toStdString();
        ComPorts::setDevice(samplerCom, samplerLine->path());
        samplerSim = std::make_unique<sim::SingleLetterSim>(*samplerLine, false);
        samplerSim->setMoveTicks(0);
    }
    void killSampler() {
        samplerSim.reset();
        samplerLine.reset();
    }
    // Switched on at its panel, as the user does after plugging it in again.
    void switchOn() {
        inst.ResetOnOffButton(true);
        engine->Power(true);
    }
    QStringList storedNames() const {
        QStringList l;
        for (const auto& r : sink.records)
            l << r->rName.str();
        return l;
    }
    bool status(const QString& text) const { return !window.status.isEmpty() && window.status.last().text == text; }
};

enum class Moment { Delay, Analysis, Memory, BetweenRows };

const char* name(Moment m) {
    switch (m) {
    case Moment::Delay: return "Delay";
    case Moment::Analysis: return "Analysis";
    case Moment::Memory: return "Memory";
    case Moment::BetweenRows: return "BetweenRows";
    }
    return "";
}

void PrintTo(Moment m, std::ostream* os) { *os << name(m); }

// The second row's moment, or the end of the first row.
bool reached(const PtySlot& s, Moment m) {
    switch (m) {
    case Moment::Delay: return s.run.RowNumber == 2 && s.engine->Timing.StartDelayTime;
    case Moment::Analysis:
        return s.run.RowNumber == 2 && s.engine->Timing.StartAnalysisTime && s.engine->Timing.AnalysisTimeCounter >= 1;
    case Moment::Memory: return s.run.RowNumber == 2 && s.engine->Timing.StartMemoryTime;
    case Moment::BetweenRows: return s.sink.records.size() == 1 && s.status("End of Run");
    }
    return false;
}

} // namespace

// The analyser's simulator goes away in each phase of the second row's
// measurement and between the first and second rows.
class AnalyserGone : public ::testing::TestWithParam<Moment> {};

TEST_P(AnalyserGone, AbortsOnceAndTheSequenceFinishesAfterSwitchingOn) {
    {
        const Moment m = GetParam();
        PtyEnv env;
        PtySlot s(env);
        s.inst.ResetOnOffButton(true);
        ASSERT_TRUE(s.inst.ResetInstrument());
        ASSERT_TRUE(s.engine->Start());
        ASSERT_TRUE(waitUntil([&] { return reached(s, m); }, 240000)) << s.window.texts().join("|").toStdString();
        ASSERT_TRUE(s.inst.Panel.signalShown);
        s.killAnalyser();
        ASSERT_TRUE(waitUntil([&] { return s.finished > 0; }, 240000)) << s.window.texts().join("|").toStdString();
        // What the failure still had queued arrives: nothing more may happen.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        // One message, in words, with the port's reason after them.
        ASSERT_EQ(s.dialogs.texts().size(), 1) << s.dialogs.texts().join("|").toStdString();
        const QString msg = s.dialogs.texts().first();
        EXPECT_TRUE(msg.startsWith("Instrument 1\nInstrument not responding\n")) << msg.toStdString();
        EXPECT_FALSE(msg.section('\n', 2).isEmpty()) << msg.toStdString();
        EXPECT_EQ(s.finished, 1);
        // The run ended whole: timer off, controls back, status reset, the row to run again.
        EXPECT_FALSE(s.engine->TimerActive());
        EXPECT_FALSE(s.engine->SequenceOn());
        EXPECT_FALSE(s.inst.Running);
        EXPECT_EQ(s.window.texts().last(), "Run Aborted");
        EXPECT_EQ(s.window.controls.last(), true);
        // The analyser shows off: Run waits for a switch-on.
        ASSERT_FALSE(s.window.analyserControls.isEmpty());
        EXPECT_EQ(s.window.analyserControls.last(), (QList<bool>{false, false, true, true}));
        EXPECT_FALSE(s.inst.Panel.signalShown);
        EXPECT_FALSE(s.inst.Panel.analysisGasLamp);
        EXPECT_FALSE(s.inst.Panel.dryerGasLamp);
        EXPECT_FALSE(s.inst.Panel.activeLamp);
        EXPECT_FALSE(s.inst.Panel.powerSwitchOn);
        EXPECT_FALSE(s.inst.Panel.gasSwitchOn);
        EXPECT_EQ(s.inst.Panel.selector, soBlank);
        EXPECT_FALSE(s.inst.HydrideOpen);
        EXPECT_FALSE(s.inst.PowerOn);
        // The standard stays stored; the cut measurement is not.
        EXPECT_EQ(s.storedNames(), QStringList{"10"});
        EXPECT_EQ(s.run.RowNumber, 1);

        // Back on its line and switched on: Run finishes the sequence, each row once.
        s.plugAnalyser();
        s.dialogs.shown.clear();
        s.switchOn();
        ASSERT_TRUE(s.inst.PowerOn);
        ASSERT_TRUE(s.window.analyserControls.last().first()) << "Run enabled after the warm-up";
        ASSERT_TRUE(s.engine->Start()) << s.dialogs.texts().join("|").toStdString();
        ASSERT_TRUE(waitUntil([&] { return s.finished == 2; }, 240000)) << s.window.texts().join("|").toStdString();
        EXPECT_EQ(s.storedNames(), (QStringList{"10", "A", "B"}));
        EXPECT_EQ(s.window.texts().last(), "End of Run");
        EXPECT_TRUE(s.dialogs.texts().isEmpty()) << s.dialogs.texts().join("|").toStdString();
        EXPECT_NEAR(s.sink.rec(3).rPeakHt, 100, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(LineFailure, AnalyserGone,
                         ::testing::Values(Moment::Delay, Moment::Analysis, Moment::Memory, Moment::BetweenRows),
                         [](const auto& info) { return std::string(name(info.param)); });

// The sampler's own line goes away while it is to bring the next sample, and
// while a sample is being measured.
class SamplerGone : public ::testing::TestWithParam<Moment> {};

TEST_P(SamplerGone, AbortsOnceAndTheSequenceFinishesWhenItIsBack) {
    {
        const Moment m = GetParam();
        PtyEnv env;
        PtySlot s(env);
        s.inst.ResetOnOffButton(true);
        ASSERT_TRUE(s.inst.ResetInstrument());
        ASSERT_TRUE(s.engine->Start());
        ASSERT_TRUE(waitUntil([&] { return reached(s, m); }, 240000)) << s.window.texts().join("|").toStdString();
        s.killSampler();
        ASSERT_TRUE(waitUntil([&] { return s.finished > 0; }, 240000)) << s.window.texts().join("|").toStdString();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        ASSERT_EQ(s.dialogs.texts().size(), 1) << s.dialogs.texts().join("|").toStdString();
        EXPECT_TRUE(s.dialogs.texts().first().startsWith("Instrument 1\nAutosampler not responding\n"))
            << s.dialogs.texts().first().toStdString();
        EXPECT_FALSE(s.engine->TimerActive());
        EXPECT_FALSE(s.inst.Running);
        EXPECT_FALSE(s.sampler.Running());
        EXPECT_EQ(s.window.texts().last(), "Run Aborted");
        EXPECT_EQ(s.window.controls.last(), true);
        // The analyser is fine and stays on.
        EXPECT_TRUE(s.inst.PowerOn);
        EXPECT_TRUE(s.inst.Panel.powerSwitchOn);
        EXPECT_EQ(s.storedNames(), QStringList{"10"});

        s.plugSampler();
        s.dialogs.shown.clear();
        ASSERT_TRUE(s.engine->Start()) << s.dialogs.texts().join("|").toStdString();
        ASSERT_TRUE(waitUntil([&] { return s.finished == 2; }, 240000)) << s.window.texts().join("|").toStdString();
        EXPECT_EQ(s.storedNames(), (QStringList{"10", "A", "B"}));
        EXPECT_TRUE(s.dialogs.texts().isEmpty()) << s.dialogs.texts().join("|").toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(LineFailure, SamplerGone, ::testing::Values(Moment::BetweenRows, Moment::Analysis),
                         [](const auto& info) { return std::string(name(info.param)); });

// Two slots at once to the end, each with its own analyser and 46.110 on
// their own pseudo-terminals; slot 2's warm-up ends while its sequence runs.
TEST(LineFailure, TwoSlotsRunToTheEndOnPseudoTerminals) {
    PtyEnv env;
    PtySlot one(env, 1), two(env, 2);
    for (PtySlot* s : {&one, &two}) {
        s->inst.ResetOnOffButton(true);
        ASSERT_TRUE(s->inst.ResetInstrument());
    }
    two.method.CurrentSettings.MthTime.pAnalysis = 2;
    ASSERT_TRUE(one.engine->Start());
    ASSERT_TRUE(two.engine->Start());
    ASSERT_TRUE(waitUntil([&] { return two.sink.records.size() == 1; }, 240000));
    emit two.inst.OnWarmUp(&two.inst);
    ASSERT_TRUE(waitUntil([&] { return one.finished && two.finished; }, 240000))
        << one.window.texts().join("|").toStdString() << "\n" << two.window.texts().join("|").toStdString();
    for (PtySlot* s : {&one, &two}) {
        SCOPED_TRACE(s->n);
        EXPECT_EQ(s->storedNames(), (QStringList{"10", "A", "B"}));
        EXPECT_EQ(s->window.texts().last(), "End of Run");
        EXPECT_EQ(s->window.controls.last(), true);
        EXPECT_EQ(s->samplerSim->commandsStartingWith("D").size(), 3);
    }
    EXPECT_TRUE(env.dialogs.texts().isEmpty()) << env.dialogs.texts().join("|").toStdString();
}

// A device unplugged and plugged in again keeps its name: the analyser's
// simulator goes while the analyser stands ready and comes back on the same
// terminal name. Its loss is told once and the panel shows it off; a switch-on
// while it is away names the port and the system's reason and is logged as an
// error; once it is back the switch opens the port anew and it is ready.
TEST(LineFailure, AnalyserBackOnTheSameNameIsSwitchedOnAgain) {
    PtyEnv env;
    PtySlot s(env);
    s.setup.InstPort = s.analyserCom;
    s.analyserName = env.dir.file("analyser");
    s.killAnalyser();
    s.plugAnalyser();
    QStringList logged;
    GuardedApplication::setHandler([&logged](const CaughtError& e) {
        logged << e.message;
        GuardedApplication::showError(e);
    });
    struct Unset {
        ~Unset() { GuardedApplication::setHandler(nullptr); }
    } unset;
    s.switchOn();
    ASSERT_TRUE(s.inst.PowerOn) << s.dialogs.texts().join("|").toStdString();
    ASSERT_TRUE(waitUntil([&] { return s.inst.Panel.signalShown; }, 240000));

    s.killAnalyser();
    ASSERT_TRUE(waitUntil([&] { return !s.dialogs.texts().isEmpty(); }, 240000)) << s.window.texts().join("|").toStdString();
    QCoreApplication::processEvents();
    ASSERT_EQ(s.dialogs.texts().size(), 1) << s.dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(s.dialogs.texts().first().startsWith("Instrument 1\nInstrument not responding"))
        << s.dialogs.texts().first().toStdString();
    EXPECT_FALSE(s.inst.PowerOn);
    EXPECT_FALSE(s.inst.Panel.signalShown);
    EXPECT_FALSE(s.inst.Panel.analysisGasLamp);
    EXPECT_EQ(s.window.texts().last(), "Instrument 1 Off");
    EXPECT_EQ(s.window.analyserControls.last(), (QList<bool>{false, false, true, true}));

    // Switched on while it is away.
    s.dialogs.shown.clear();
    logged.clear();
    s.switchOn();
    EXPECT_FALSE(s.inst.PowerOn);
    ASSERT_EQ(s.dialogs.texts().size(), 1) << s.dialogs.texts().join("|").toStdString();
    const QString msg = s.dialogs.texts().first();
    EXPECT_TRUE(msg.startsWith(QStringLiteral("The Specified comport does not exist - %1\n%2: ")
                                   .arg(s.analyserCom)
                                   .arg(s.analyserName)))
        << msg.toStdString();
    EXPECT_GT(msg.section('\n', 1).section(": ", 1).size(), 0) << msg.toStdString();
    EXPECT_EQ(logged, QStringList{msg});

    // Back on the same name: switched on, ready, nothing to tell.
    s.plugAnalyser();
    s.dialogs.shown.clear();
    s.switchOn();
    EXPECT_TRUE(s.inst.PowerOn);
    EXPECT_TRUE(s.dialogs.texts().isEmpty()) << s.dialogs.texts().join("|").toStdString();
    ASSERT_TRUE(waitUntil([&] { return s.inst.Panel.signalShown; }, 240000));
    EXPECT_TRUE(s.window.analyserControls.last().first());
}

// One loss of the analyser's line, idle or in a run, is told once: whatever
// reports the same loss later (the DSR trigger, the driver's timers, the other
// watch, a switch-off on the dead line) is logged, not shown, until a switch-on
// succeeds. Once the window's close has begun nothing is shown at all.
namespace {
enum class Late { None, DsrExpiry, Timers, OtherWatch, SwitchOff };
struct LossCase {
    const char* name;
    bool inRun;
    Late late;
    bool closeBegun;
};
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }
} // namespace

class OneLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(OneLoss, IsToldOnce) {
    const LossCase c = GetParam();
    PtyEnv env;
    PtySlot s(env);
    s.setup.InstPort = s.analyserCom;
    s.method.CurrentSettings.MthWarmupPeriod = 5;
    s.switchOn();
    ASSERT_TRUE(s.inst.PowerOn) << s.dialogs.texts().join("|").toStdString();
    ASSERT_TRUE(waitUntil([&] { return s.inst.Panel.signalShown; }, 240000));
    if (c.inRun) {
        s.inst.SetWarmUpTime(0);
        ASSERT_TRUE(s.engine->Start()) << s.dialogs.texts().join("|").toStdString();
        ASSERT_TRUE(waitUntil([&] { return reached(s, Moment::Analysis); }, 240000))
            << s.window.texts().join("|").toStdString();
    } else {
        // Warming up: its timer and the lamp check stand armed when the line goes.
        ASSERT_TRUE(s.inst.TimerWarmUp.isArmed());
    }
    if (c.closeBegun)
        s.engine->CloseBegun(true);

    s.killAnalyser();
    ASSERT_TRUE(waitUntil([&] { return !s.dialogs.texts().isEmpty() || !s.engine->Logged.isEmpty(); }, 240000))
        << s.window.texts().join("|").toStdString();

    // The same loss reported again, late.
    switch (c.late) {
    case Late::None: break;
    case Late::DsrExpiry:
        emit s.inst.TrigDSR.expired();
        emit s.inst.OnTVError(&s.inst, tvDeltaDSR, false);
        break;
    case Late::Timers:
        emit s.inst.TrigLampCheck.expired();
        emit s.inst.TimerWarmUp.expired();
        break;
    case Late::OtherWatch:
        s.engine->LineFailed(false, QStringLiteral("Input/output error"));
        ASSERT_TRUE(waitUntil([&] { return !s.engine->Logged.isEmpty() && s.engine->Logged.last().endsWith("\nInput/output error"); }, 240000));
        break;
    case Late::SwitchOff:
        s.inst.ResetOnOffButton(false);
        s.engine->Power(false);
        break;
    }
    // A last report queued behind them all: once it is logged, nothing more is on its way.
    s.engine->LineFailed(false, QStringLiteral("last"));
    ASSERT_TRUE(waitUntil([&] { return !s.engine->Logged.isEmpty() && s.engine->Logged.last().endsWith("\nlast"); },
                          240000))
        << s.engine->Logged.join("|").toStdString();
    if (c.inRun)
        ASSERT_TRUE(waitUntil([&] { return s.finished > 0; }, 240000));

    const QStringList shown = s.dialogs.texts();
    if (c.closeBegun) {
        EXPECT_TRUE(shown.isEmpty()) << shown.join("|").toStdString();
        EXPECT_TRUE(s.engine->Logged.first().startsWith("Instrument 1\nInstrument not responding"))
            << s.engine->Logged.join("|").toStdString();
        return;
    }
    ASSERT_EQ(shown.size(), 1) << shown.join("|").toStdString();
    EXPECT_TRUE(shown.first().startsWith("Instrument 1\nInstrument not responding")) << shown.first().toStdString();
    // Off, and not made ready by a timer of the lost line.
    EXPECT_FALSE(s.inst.PowerOn);
    EXPECT_NE(s.window.texts().last(), "Ready");
    EXPECT_EQ(s.window.analyserControls.last(), (QList<bool>{false, false, true, true}));

    // Switched on while still away: said once.
    s.dialogs.shown.clear();
    s.switchOn();
    ASSERT_EQ(s.dialogs.texts().size(), 1) << s.dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(s.dialogs.texts().first().startsWith("The Specified comport does not exist - "))
        << s.dialogs.texts().first().toStdString();

    // The gas switch pressed while still away, on and then off: each press says
    // its trouble once, and the switch falls back to where the gases are.
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "gas on" : "gas off");
        s.dialogs.shown.clear();
        s.inst.ResetGasOnOffButton(on); // as the panel's press does before it tells
        emit s.inst.OnGasSwitch(&s.inst, on);
        ASSERT_EQ(s.dialogs.texts().size(), 1) << s.dialogs.texts().join("|").toStdString();
        EXPECT_TRUE(s.dialogs.texts().first().startsWith("The Specified comport does not exist - "))
            << s.dialogs.texts().first().toStdString();
        EXPECT_EQ(s.inst.GasOn, !on);
        EXPECT_EQ(s.inst.Panel.gasSwitchOn, !on);
    }

    // Back and switched on: the next loss is a new one and is told again.
    s.plugAnalyser();
    s.dialogs.shown.clear();
    s.switchOn();
    ASSERT_TRUE(s.inst.PowerOn) << s.dialogs.texts().join("|").toStdString();
    ASSERT_TRUE(waitUntil([&] { return s.inst.Panel.signalShown; }, 240000));
    s.killAnalyser();
    ASSERT_TRUE(waitUntil([&] { return !s.dialogs.texts().isEmpty(); }, 240000));
    s.engine->LineFailed(false, QStringLiteral("last again"));
    ASSERT_TRUE(waitUntil([&] { return s.engine->Logged.last().endsWith("\nlast again"); }, 240000));
    EXPECT_EQ(s.dialogs.texts().size(), 1) << s.dialogs.texts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(LineFailure, OneLoss,
                         ::testing::Values(LossCase{"Idle", false, Late::None, false},
                                           LossCase{"InRun", true, Late::None, false},
                                           LossCase{"IdleThenDsrExpiry", false, Late::DsrExpiry, false},
                                           LossCase{"InRunThenDsrExpiry", true, Late::DsrExpiry, false},
                                           LossCase{"IdleThenLampCheckAndWarmUp", false, Late::Timers, false},
                                           LossCase{"IdleThenOtherWatch", false, Late::OtherWatch, false},
                                           LossCase{"IdleThenSwitchOff", false, Late::SwitchOff, false},
                                           LossCase{"IdleCloseBegun", false, Late::DsrExpiry, true},
                                           LossCase{"InRunCloseBegun", true, Late::None, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A gas-switch press whose line goes away on its way, on and off: while the
// first gas's command waits for its answer, between the two gases, or while
// the second gas's command waits. One loss, one message (the line's, as for
// a switch-on): the press's own port trouble is only logged, nothing is sent
// on the lost line after it, and the panel shows the analyser off.
namespace {
enum class GasStep { FirstWait, BetweenGases, SecondWait };
struct GasLossCase {
    const char* name;
    bool on;
    GasStep step;
};
void PrintTo(const GasLossCase& c, std::ostream* os) { *os << c.name; }
} // namespace

class GasPressLoss : public ::testing::TestWithParam<GasLossCase> {};

TEST_P(GasPressLoss, IsToldOnce) {
    const GasLossCase c = GetParam();
    PtyEnv env;
    PtySlot s(env);
    s.setup.InstPort = s.analyserCom;
    s.switchOn();
    ASSERT_TRUE(s.inst.PowerOn) << s.dialogs.texts().join("|").toStdString();
    ASSERT_TRUE(waitUntil([&] { return s.inst.Panel.signalShown; }, 240000));
    if (!c.on) {
        // The gases on first, for the press that closes them.
        s.inst.ResetGasOnOffButton(true);
        emit s.inst.OnGasSwitch(&s.inst, true);
        ASSERT_TRUE(s.inst.GasOn);
        ASSERT_TRUE(s.inst.Panel.analysisGasLamp);
    }
    s.dialogs.shown.clear();

    // The gas commands of the press as the simulator receives them.
    const QByteArray gasEnd = c.on ? "H" : "L";
    int gasCommands = 0;
    bool killed = false;
    QObject context;
    auto kill = [&] {
        if (killed)
            return;
        killed = true;
        s.killAnalyser();
    };
    QObject::connect(s.analyserSim.get(), &sim::AnalyserSim::commandReceived, &context, [&](const QByteArray& cmd) {
        if (!cmd.startsWith("!G") || !cmd.endsWith(gasEnd))
            return;
        ++gasCommands;
        const int waitsAt = c.step == GasStep::FirstWait ? 1 : c.step == GasStep::SecondWait ? 2 : 0;
        if (gasCommands == waitsAt) {
            // Left unanswered, the command waits; the line goes during that wait.
            s.analyserSim->setSilent(true);
            QTimer::singleShot(300, &context, kill);
        }
    });
    QObject::connect(&s.inst, &TTavorineInst::OnTVAction, &context, [&](TTavorineInst*, TTVActions a, bool) {
        if (c.step == GasStep::BetweenGases && a == (c.on ? tvOpenGas : tvCloseGas))
            kill();
    });
    s.inst.ResetGasOnOffButton(c.on); // as the panel's press does before it tells
    emit s.inst.OnGasSwitch(&s.inst, c.on);
    ASSERT_TRUE(killed) << gasCommands;
    EXPECT_EQ(gasCommands, c.step == GasStep::SecondWait ? 2 : 1);

    // The loss handled (the slot shows the analyser off), then a last report
    // queued behind every report of it: once that is logged, nothing more is on
    // its way.
    ASSERT_TRUE(waitUntil([&] { return s.status("Instrument 1 Off") && !s.dialogs.texts().isEmpty(); }, 240000))
        << s.window.texts().join("|").toStdString() << " / shown: " << s.dialogs.texts().join("|").toStdString();
    s.engine->LineFailed(false, QStringLiteral("last"));
    ASSERT_TRUE(waitUntil([&] { return !s.engine->Logged.isEmpty() && s.engine->Logged.last().endsWith("\nlast"); },
                          240000))
        << s.engine->Logged.join("|").toStdString() << " / shown: " << s.dialogs.texts().join("|").toStdString();
    const QStringList shown = s.dialogs.texts();
    ASSERT_EQ(shown.size(), 1) << shown.join("|").toStdString();
    EXPECT_TRUE(shown.first().startsWith("Instrument 1\nInstrument not responding")) << shown.first().toStdString();
    EXPECT_FALSE(s.inst.PowerOn);
    EXPECT_FALSE(s.inst.GasOn);
    EXPECT_FALSE(s.inst.Panel.gasSwitchOn);
    EXPECT_EQ(s.window.texts().last(), "Instrument 1 Off");
    EXPECT_EQ(s.window.analyserControls.last(), (QList<bool>{false, false, true, true}));

    // Back and switched on: the gas switch works again, with nothing to tell.
    s.plugAnalyser();
    s.dialogs.shown.clear();
    s.switchOn();
    ASSERT_TRUE(s.inst.PowerOn) << s.dialogs.texts().join("|").toStdString();
    s.inst.ResetGasOnOffButton(true);
    emit s.inst.OnGasSwitch(&s.inst, true);
    EXPECT_TRUE(s.inst.GasOn);
    EXPECT_TRUE(s.dialogs.texts().isEmpty()) << s.dialogs.texts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(LineFailure, GasPressLoss,
                         ::testing::Values(GasLossCase{"OnFirstWait", true, GasStep::FirstWait},
                                           GasLossCase{"OnBetweenGases", true, GasStep::BetweenGases},
                                           GasLossCase{"OnSecondWait", true, GasStep::SecondWait},
                                           GasLossCase{"OffFirstWait", false, GasStep::FirstWait},
                                           GasLossCase{"OffBetweenGases", false, GasStep::BetweenGases},
                                           GasLossCase{"OffSecondWait", false, GasStep::SecondWait}),
                         [](const auto& info) { return std::string(info.param.name); });
