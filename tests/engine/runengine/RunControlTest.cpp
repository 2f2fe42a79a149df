#include "RunHarness.h"
#include "common/Spin.h"

#include <gtest/gtest.h>

using namespace tav;
using namespace tav::test;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QList<QStringList> kStandards{{"1", "1", "Cal", "10", "new"}, {"2", "1", "Cal", "20"}};

struct RunControl : ::testing::Test {
    RunHarness h;
    RunSlot* s = nullptr;
    void SetUp() override { s = &h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1}); }
    // Ticks until the row row has evaluated `runs` replicates.
    bool RunUntilReplicate(int row, int runs) {
        return h.RunUntil([&] { return s->run.RowNumber == row && s->run.RunCount >= runs; });
    }
};

// A check that orders one repeat of the sequence from a row, the first time
// a row of the given type is evaluated.
struct RepeatOnce : TRunCheckHooks {
    QString type;
    int from = 0;
    bool done = false;
    bool AfterEvaluation(TRunEngine& e) override {
        if (done || e.Run.SType != type)
            return false;
        done = true;
        e.Run.RowNumber = from - 1;
        return false;
    }
};

} // namespace

// An abort in the middle of a replicate group keeps what was measured: the
// sample row and its finished replicates stay in the store and the tree, and
// the id counter goes on, so a rerun of the row (here with one run) follows them.
TEST_F(RunControl, AbortKeepsWorkCopyAndTreeInStep) {
    s->Rows(kStandards);
    s->Rows({{"3", "3", "Sample", "Tap", "", "1", "1"}});
    s->peakOf["Tap"] = 150;
    ASSERT_TRUE(s->engine->Start());
    ASSERT_TRUE(RunUntilReplicate(3, 2));
    ASSERT_EQ(s->sink.records.size(), 5u); // two standards, the sample row, two replicates
    s->engine->Abort();
    EXPECT_EQ(s->sink.records.size(), 5u);
    EXPECT_EQ(s->sink.tree.CountNodes() - 1, 5);
    EXPECT_EQ(s->result.rIDsCounter, 5);
    EXPECT_FALSE(s->engine->TimerActive());
    EXPECT_EQ(s->window.texts().last(), "Run Aborted");
    EXPECT_EQ(s->window.controls.last(), true);
    EXPECT_TRUE(h.dialogs.texts().isEmpty()); // a plain abort ends quietly

    s->seq.SetCell(3, 2, "1"); // the user runs the sample once
    ASSERT_TRUE(s->engine->Start());
    h.RunUntilDone();
    ASSERT_EQ(s->sink.records.size(), 6u);
    EXPECT_EQ(s->sink.rec(6).rName.str(), "Tap");
    EXPECT_EQ(s->sink.rec(6).rNodeID, 0);
    EXPECT_EQ(s->sink.tree.CountNodes() - 1, 6);
}

// After a check sent the sequence back, the count of done rows no longer
// names a grid row: the aborted row itself runs again at the next start.
TEST_F(RunControl, AbortResumesAtTheAbortedRow) {
    RepeatOnce check;
    check.type = "QC";
    check.from = 3;
    s->engine->SetChecks(&check);
    s->Rows(kStandards);
    s->Rows({{"3", "1", "Sample", "A", "", "1", "1"},
             {"4", "1", "QC", "15", "Repeat from: 3x1", "0", "1000"},
             {"5", "1", "Sample", "B", "", "1", "1"}});
    ASSERT_TRUE(s->engine->Start());
    ASSERT_TRUE(h.RunUntil([&] { return check.done && s->run.RowNumber == 3 && s->engine->Timing.StartAnalysisTime; }));
    EXPECT_EQ(s->run.ExecutedRows, 3);
    s->engine->Abort();
    ASSERT_TRUE(s->engine->Start());
    EXPECT_EQ(s->run.RowNumber, 3);
    EXPECT_EQ(s->run.SName, "A");
}

// Stop: the measurement in hand is finished and stored, the sequence stops on
// the next tick with that row done, and Run goes on with the row after it.
TEST_F(RunControl, StopFinishesTheMeasurementThenRunResumesAfterIt) {
    s->Rows(kStandards);
    s->Rows({{"3", "1", "Sample", "A", "", "1", "1"}});
    ASSERT_TRUE(s->engine->Start());
    ASSERT_TRUE(h.RunUntil([&] { return s->run.RowNumber == 2 && s->engine->Timing.StartAnalysisTime; }));
    s->engine->Stop();
    EXPECT_TRUE(s->window.stopDown);
    h.RunUntilDone();
    EXPECT_EQ(s->sink.records.size(), 2u);
    EXPECT_EQ(s->run.ExecutedRows, 2);
    EXPECT_FALSE(s->window.stopDown);
    EXPECT_EQ(s->window.controls.last(), true);
    ASSERT_TRUE(s->engine->Start());
    EXPECT_EQ(s->run.SName, "A");
    h.RunUntilDone();
    EXPECT_EQ(s->sink.records.size(), 3u);
}

// A start refused at the first row (no calibration, none stored or the
// stored one declined) leaves the row, the controls on and the run timer off.
TEST_F(RunControl, RefusedStartStopsTheRunTimer) {
    struct C {
        bool stored;
        MsgResult answer;
        bool runs;
    };
    for (const C& c : {C{false, MsgResult::Ok, false}, C{true, MsgResult::No, false}, C{true, MsgResult::Yes, true}}) {
        SCOPED_TRACE(c.stored * 10 + int(c.answer));
        RunHarness h2;
        RunSlot& t = h2.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
        t.Rows({{"3", "1", "Sample", "A", "", "1", "1"}});
        TCalibrationRec stored;
        if (c.stored) {
            stored.NumPoints = 2;
            stored.FitType = 1;
            stored.CalPoints[0].Include = "Yes";
            stored.CalPoints[0].Conc = 10;
            stored.CalPoints[0].PkHt = 100;
            stored.CalPoints[1].Include = "Yes";
            stored.CalPoints[1].Conc = 20;
            stored.CalPoints[1].PkHt = 200;
        }
        t.engine->StoredCalibration = [&] { return stored; };
        h2.dialogs.answers << MsgResult::Ok << c.answer;
        ASSERT_TRUE(t.engine->Start());
        EXPECT_EQ(t.engine->TimerActive(), c.runs);
        EXPECT_EQ(t.window.controls.last(), !c.runs);
        EXPECT_EQ(t.run.RowNumber, c.runs ? 1 : 0);
        EXPECT_TRUE(h2.dialogs.texts().first().contains("Please Calibrate the Instrument First"));
        h2.RunUntilDone();
        EXPECT_EQ(t.sink.records.size(), c.runs ? 1u : 0u);
    }
}

// A row without runs is passed over with a message naming it; the rows after
// it run and the sequence ends.
TEST_F(RunControl, RowWithoutRunsIsSkipped) {
    s->Rows(kStandards);
    s->Rows({{"3", "0", "Sample", "Empty", "", "1", "1"}, {"4", "1", "Sample", "B", "", "1", "1"}});
    ASSERT_TRUE(s->engine->Start());
    EXPECT_LT(h.RunUntilDone(), 100);
    ASSERT_EQ(s->sink.records.size(), 3u);
    EXPECT_EQ(s->sink.rec(3).rName.str(), "B");
    ASSERT_EQ(h.dialogs.texts().size(), 1);
    EXPECT_TRUE(h.dialogs.texts().first().contains("Row 3")) << h.dialogs.texts().first().toStdString();
    EXPECT_EQ(s->run.ExecutedRows, 4);
}

// Cells that are no numbers abort the run with the row named; the next Run
// reads the corrected row again.
TEST_F(RunControl, BadCellAbortsAndTheRowIsReadAgain) {
    s->Rows(kStandards);
    s->Rows({{"3", "1", "Sample", "A", "", "x", "1"}});
    ASSERT_TRUE(s->engine->Start());
    h.RunUntilDone();
    EXPECT_EQ(s->sink.records.size(), 2u);
    ASSERT_EQ(h.dialogs.texts().size(), 1);
    EXPECT_TRUE(h.dialogs.texts().first().contains("Mass and Volume are required at Row 3"));
    EXPECT_EQ(s->window.texts().last(), "Run Aborted");
    s->seq.SetCell(3, 6, "1");
    ASSERT_TRUE(s->engine->Start());
    EXPECT_EQ(s->run.RowNumber, 3);
    h.RunUntilDone();
    EXPECT_EQ(s->sink.records.size(), 3u);
}

// Refusals at the start: no method, an RPE time not below delay + analysis,
// no result file. Nothing starts and nothing is sent.
TEST_F(RunControl, StartRefusals) {
    s->Rows(kStandards);
    s->method.CurrentSettings.MthName = "";
    EXPECT_FALSE(s->engine->Start());
    s->method.CurrentSettings.MthName = "Hg";
    s->method.CurrentSettings.MthTimeRPE = 7; // = 3 + 4
    EXPECT_FALSE(s->engine->Start());
    s->method.CurrentSettings.MthTimeRPE = 0;
    s->window.resultFile = false;
    EXPECT_FALSE(s->engine->Start());
    EXPECT_EQ(h.dialogs.texts(), (QStringList{"Instrument 1\nPlease load or create a method.",
                                              "RPE value is > than Delay+Analysis Time. Please adjust"}));
    EXPECT_FALSE(s->engine->TimerActive());
    EXPECT_TRUE(s->window.controls.isEmpty());
    h.Settle();
    EXPECT_TRUE(s->analyser->received().isEmpty());
}

// Run with no row left (every row done, or none at all) says so and starts
// nothing; a row added afterwards runs with the next start.
TEST_F(RunControl, RunWithNoRowLeftSaysSo) {
    const QString said = "Instrument 1\nThe sequence has no row left to run.";
    EXPECT_FALSE(s->engine->Start());
    EXPECT_EQ(h.dialogs.texts(), QStringList{said});
    EXPECT_TRUE(s->window.controls.isEmpty());

    s->Rows(kStandards);
    h.dialogs.shown.clear();
    ASSERT_TRUE(s->engine->Start());
    h.RunUntilDone();
    ASSERT_EQ(s->sink.records.size(), 2u);
    s->window.controls.clear();
    EXPECT_FALSE(s->engine->Start());
    EXPECT_EQ(h.dialogs.texts(), QStringList{said});
    EXPECT_FALSE(s->engine->TimerActive());
    EXPECT_TRUE(s->window.controls.isEmpty());
    EXPECT_EQ(s->run.RowNumber, 2);

    s->Rows({{"3", "1", "Cal", "30"}});
    ASSERT_TRUE(s->engine->Start());
    h.RunUntilDone();
    EXPECT_EQ(s->sink.records.size(), 3u);
    EXPECT_EQ(h.dialogs.texts(), QStringList{said});
}

// Firmware without over-range reports: the user is told once that the
// detection is off, and the run goes on.
TEST(RunWarnings, FirmwareZeroWarnsOnce) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1, .firmware = 0});
    s.inst->version = 0;
    s.Rows(kStandards);
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone();
    EXPECT_EQ(s.sink.records.size(), 2u);
    ASSERT_EQ(h.dialogs.texts().size(), 1);
    EXPECT_TRUE(h.dialogs.texts().first().contains("over-range detection is off"));
}

// Without a sampler every sample is asked for; Yes to all stops the asking,
// a manual row's position becomes "M", and No cancels the run.
TEST(ManualRun, QuestionsAndYesToAll) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 0});
    s.Rows(kStandards);
    s.Rows({{"M", "1", "Sample", "A", "S-1", "1", "1"}});
    h.dialogs.answers << MsgResult::YesToAll;
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone();
    EXPECT_EQ(s.sink.records.size(), 3u);
    ASSERT_EQ(h.dialogs.texts().size(), 1);
    EXPECT_EQ(h.dialogs.texts().first(), "Instrument 1\n\nAutoSampler not selected\nIs sample ready for manual run\n"
                                          "Type: Cal\nName: 10\nID: new");
    EXPECT_EQ(s.seq.Cell(1, 1), "M");
    EXPECT_EQ(s.sink.rec(1).rAsPos.str(), "M");
    EXPECT_TRUE(s.run.ConfirmRun); // asked again in the next sequence

    h.dialogs.shown.clear();
    s.run.RowNumber = 2;
    h.dialogs.answers << MsgResult::No;
    ASSERT_TRUE(s.engine->Start());
    EXPECT_EQ(h.dialogs.texts().size(), 1);
    EXPECT_TRUE(h.dialogs.texts().first().contains("Is sample ready?"));
    EXPECT_FALSE(s.engine->TimerActive());
    const QStringList st = s.window.texts();
    EXPECT_EQ(st.mid(st.size() - 2), (QStringList{"Run Cancelled", "Run Aborted"}));
    EXPECT_EQ(s.run.RowNumber, 2);
}

// A baseline check holds the end of the measurement while the signal stays
// above baseline + 10 % of the peak; the warning's OK releases it.
TEST(BaselineCheck, HoldsUntilTheSignalFallsOrTheUserOverrides) {
    for (bool overrideIt : {false, true}) {
        SCOPED_TRACE(overrideIt);
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
        s.method.CurrentSettings.MthBaseCheckType = "%Signal";
        s.method.CurrentSettings.MthBaseCheckValue = 10;
        s.Rows({{"1", "1", "Cal", "10", "new"}});
        float tail = 50; // above 5 + 10 % of 100
        bool peaked = false;
        s.signal = [&](const RunSlot& r) {
            if (r.engine->Timing.MeasurePeak)
                peaked = true;
            return r.engine->Timing.MeasurePeak ? 105.0f : peaked ? tail : 5.0f;
        };
        ASSERT_TRUE(s.engine->Start());
        ASSERT_TRUE(h.RunUntil([&] { return s.window.baselineWaiting; }));
        for (int i = 0; i < 5; ++i)
            h.Step();
        EXPECT_TRUE(s.engine->TimerActive());
        EXPECT_TRUE(s.window.baselineWaiting);
        if (overrideIt)
            s.engine->StopBaseLineCheck();
        else
            tail = 14; // at or below the target 15
        h.RunUntilDone(20);
        EXPECT_FALSE(s.engine->TimerActive());
        EXPECT_FALSE(s.window.baselineWaiting);
        EXPECT_EQ(s.sink.records.size(), 1u);
    }
}

// The power switch: on resets and sets the analyser up, and with no warm-up
// it is ready at once; off switches it off; during a measurement the switch
// is ignored; "Shutdown after analysis" switches it off at the end.
TEST(Power, OnOffWarmUpAndShutdownAfterAnalysis) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 3});
    s.method.CurrentSettings.MthWarmupPeriod = 0;
    h.dialogs.answers << MsgResult::Yes;
    s.engine->Power(true);
    h.collectWire(s);
    EXPECT_EQ(s.window.texts(), (QStringList{"Warming Instrument 1", "Instrument 1 Ready"}));
    EXPECT_EQ(s.wireAt(0).first(), "!Z00");
    EXPECT_TRUE(s.wireAt(0).contains("!G1H"));
    EXPECT_EQ(s.window.analyserControls.last(), (QList<bool>{true, true, true, true}));
    EXPECT_TRUE(s.run.IdleOn);
    EXPECT_EQ(h.dialogs.texts(), QStringList{"Do you want to send the AutoSampler to the wash positon?"});

    s.engine->Power(false);
    EXPECT_EQ(s.window.texts().last(), "Instrument 1 Off");
    EXPECT_EQ(s.window.analyserControls.last(), (QList<bool>{false, false, true, true}));
    EXPECT_FALSE(s.run.IdleOn);

    s.Rows(kStandards);
    s.run.shutDown = true;
    ASSERT_TRUE(s.engine->Start());
    ASSERT_TRUE(h.RunUntil([&] { return s.engine->Timing.StartAnalysisTime; }));
    const int before = s.window.status.size();
    s.engine->Power(false);
    EXPECT_EQ(s.window.status.size(), before); // ignored while measuring
    h.RunUntilDone();
    EXPECT_EQ(s.sink.records.size(), 2u);
    EXPECT_EQ(s.window.texts().last(), "Instrument 1 Off");
}

// Idle: the minute count of a ready analyser reaches the method's idle time
// and idles what the method names; without anything to idle the count only
// restarts. The idle button's second press switches the analyser on again.
TEST(Idle, MinuteCountAndTheIdleButton) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
    TMethodRec& m = s.method.CurrentSettings;
    m.MthIdleActive = true;
    m.MthIdlePeriod = 2;
    s.engine->WarmUpEnd();
    s.engine->MinuteStep();
    EXPECT_EQ(s.run.IdleCounter, 1);
    s.engine->MinuteStep(); // reached, nothing to idle: the count restarts
    EXPECT_EQ(s.run.IdleCounter, 0);
    EXPECT_FALSE(s.engine->InIdleMode());

    m.MthIdlePump1 = true;
    m.MthIdleLamp = true;
    s.engine->MinuteStep();
    s.engine->MinuteStep();
    EXPECT_TRUE(s.engine->InIdleMode());
    EXPECT_EQ(s.window.texts().last(), "Instrument 1 in Idle Mode");
    EXPECT_EQ(s.window.analyserControls.last(), (QList<bool>{false, true, true, true}));
    EXPECT_FALSE(s.run.IdleOn);
    s.engine->MinuteStep(); // no count while idle
    EXPECT_EQ(s.run.IdleCounter, 0);

    m.MthWarmupPeriod = 0;
    s.engine->IdleButton();
    EXPECT_FALSE(s.engine->InIdleMode());
    EXPECT_EQ(s.window.texts().mid(s.window.texts().size() - 2),
              (QStringList{"Warming Instrument 1", "Instrument 1 Ready"}));
    EXPECT_TRUE(s.run.IdleOn);
}

// The idle button pressed twice: the first press sends what the method idles
// (pump 1 slow, analysis gas closed) and leaves Run disabled; the second
// switches the analyser on again (reset, set-up) through the power handler.
TEST(Idle, ButtonPressedTwice) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
    TMethodRec& m = s.method.CurrentSettings;
    m.MthIdlePump1 = true;
    m.MthIdleGas1 = true;
    m.MthWarmupPeriod = 0;
    s.engine->IdleButton();
    RunHarness::Settle();
    h.collectWire(s);
    QList<QByteArray> sent;
    for (const auto& w : s.wire)
        sent << w.second;
    EXPECT_EQ(sent, (QList<QByteArray>{"!J19", "!G1L"}));
    EXPECT_EQ(s.window.analyserControls.last().first(), false);
    EXPECT_EQ(s.window.texts().last(), "Instrument 1 in Idle Mode");

    s.engine->IdleButton();
    RunHarness::Settle();
    const int from = sent.size();
    h.collectWire(s);
    ASSERT_GT(s.wire.size(), from);
    EXPECT_EQ(s.wire[from].second, "!Z00");
    EXPECT_EQ(s.window.analyserControls.last(), (QList<bool>{true, true, true, true}));
    EXPECT_EQ(s.window.texts().last(), "Instrument 1 Ready");
}

// Switching off releases the idle button: after the analyser is on again the
// next press idles it instead of resetting it.
TEST(Idle, PowerOffReleasesTheIdleButton) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
    s.method.CurrentSettings.MthIdlePump1 = true;
    s.method.CurrentSettings.MthWarmupPeriod = 0;
    s.engine->IdleButton();
    ASSERT_TRUE(s.engine->InIdleMode());
    s.engine->Power(false);
    EXPECT_FALSE(s.engine->InIdleMode());
    s.engine->Power(true);
    s.engine->IdleButton();
    EXPECT_TRUE(s.engine->InIdleMode());
    EXPECT_EQ(s.window.texts().last(), "Instrument 1 in Idle Mode");
}

// The bubble alarm of channel A during a measurement aborts the run and
// switches the analyser off as its switch does: Run and Idle off, Setup and
// Control on, the idle count stopped, and the user told why.
TEST(BubbleAlarm, AbortsTheRunAndSwitchesTheAnalyserOff) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1});
    s.inst->BubbleBoard_ChA = true;
    s.Rows(kStandards);
    ASSERT_TRUE(s.engine->Start());
    ASSERT_TRUE(h.RunUntil([&] { return s.engine->Timing.StartAnalysisTime; }));
    s.analyser->sendFrame(0x8000 | 500);
    // The frame's arrival ends the run (no tick is needed); the message comes last.
    EXPECT_TRUE(tavtest::spinUntil([&] { return !h.dialogs.texts().isEmpty(); }, 10000));
    EXPECT_EQ(h.dialogs.texts(), QStringList{"Sequence Aborted due to Bubble Alarm"});
    const QStringList st = s.window.texts();
    EXPECT_EQ(st.mid(st.size() - 2), (QStringList{"Run Aborted", "Instrument 1 Off"}));
    ASSERT_FALSE(s.window.analyserControls.isEmpty());
    EXPECT_EQ(s.window.analyserControls.last(), (QList<bool>{false, false, true, true}));
    EXPECT_FALSE(s.run.IdleOn);
    EXPECT_FALSE(s.run.BubbleAlarmA);
    EXPECT_FALSE(s.inst->PowerOn);
    EXPECT_TRUE(s.sink.records.empty());
}

// An abort in the middle of a phase clears every phase flag and counter of
// the run's timing; the phase lengths and the count of washes stay.
TEST_F(RunControl, AbortClearsThePhaseStateAndKeepsTheLengths) {
    s->Rows(kStandards);
    ASSERT_TRUE(s->engine->Start());
    ASSERT_TRUE(h.RunUntil([&] { return s->engine->Timing.AnalysisTimeCounter == 2; }));
    TRunTiming& t = s->engine->Timing;
    t.WashCounter = 2;
    t.StopRun = true;
    t.QuickWashTimeCounter = 1;
    s->engine->Abort();
    EXPECT_FALSE(t.StartDelayTime || t.StartAnalysisTime || t.StartMemoryTime || t.MeasureBaseline ||
                 t.MeasurePeak || t.RecordRawData || t.StopRun || t.EndOfRun || t.CheckBaseLine);
    EXPECT_EQ(t.AnalysisTimeCounter, 0);
    EXPECT_EQ(t.QuickWashTimeCounter, 0);
    EXPECT_EQ(t.WashCounter, 2);
    EXPECT_EQ((QList<int>{t.DelayTime, t.AnalysisTime, t.MemoryTime}), (QList<int>{3, 4, 2}));
    EXPECT_EQ(s->run.RunCount, s->run.NumOfRuns);
    EXPECT_TRUE(s->run.ConfirmRun);
    EXPECT_EQ(s->run.ErrorMsg, "----");
}
