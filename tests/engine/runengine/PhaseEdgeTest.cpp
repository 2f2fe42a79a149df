#include "RunHarness.h"

#include <gtest/gtest.h>

using namespace tav;
using namespace tav::test;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QList<QStringList> kStandards{{"1", "1", "Cal", "10", "new"}, {"2", "1", "Cal", "20"}};

struct CountingChecks : TRunCheckHooks {
    QList<bool> overRange; // duringMeasurement of each call
    void HandleOverRange(TRunEngine&, bool during) override { overRange << during; }
};

} // namespace

// A three-replicate sample that goes over range is evaluated once, marked
// "Over Range", and the row moves on; the over-range action is asked for once
// on the first reading over the top.
TEST(PhaseEdges, OverRangeSkipsTheRemainingReplicates) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1});
    CountingChecks checks;
    s.engine->SetChecks(&checks);
    s.Rows(kStandards);
    s.Rows({{"3", "3", "Sample", "Hot", "", "1", "1"}, {"4", "1", "Sample", "B", "", "1", "1"}});
    s.peakOf["Hot"] = 2500; // above the top signal 2000
    s.peakOf["B"] = 50;
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone();
    // Standards, the hot sample's row and its one replicate, then B.
    ASSERT_EQ(s.sink.records.size(), 5u);
    EXPECT_EQ(s.sink.rec(4).rRuns.str(), "1/3");
    EXPECT_EQ(s.sink.rec(4).rError.str(), "Over Range");
    EXPECT_EQ(s.sink.rec(5).rName.str(), "B");
    EXPECT_EQ(s.sink.rec(5).rError.str(), "----"); // the flag does not carry into the next sample
    EXPECT_EQ(checks.overRange, QList<bool>{true});
}

// "AvHeight": one measurement gives every replicate in the same tick, each
// from its own window ending 2 s apart, and the row advances in that tick.
TEST(PhaseEdges, AvHeightEvaluatesAllReplicatesFromOneMeasurement) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
    TMethodRec& m = s.method.CurrentSettings;
    m.MthMeasureMode = "AvHeight";
    m.MthTime.pDelay = 4;
    m.MthTime.pAnalysis = 12;
    m.MthTime.pMemory = 2;
    s.Rows({{"1", "3", "Cal", "10", "new"}});
    // The signal climbs through the analysis: each replicate's window sees more.
    s.signal = [](const RunSlot& r) {
        return r.engine->Timing.MeasurePeak ? 5.0f + 10.0f * float(r.engine->Timing.AnalysisTimeCounter) : 5.0f;
    };
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone();
    EXPECT_EQ(s.samplerSim->commandsStartingWith("D").size(), 1); // one uptake
    ASSERT_EQ(s.sink.records.size(), 4u);
    const float h1 = s.sink.rec(2).rPeakHt, h2 = s.sink.rec(3).rPeakHt, h3 = s.sink.rec(4).rPeakHt;
    EXPECT_LT(h1, h2);
    EXPECT_LT(h2, h3);
    EXPECT_EQ(s.window.tickOf("End of Run"), 21);
    EXPECT_EQ(s.run.ExecutedRows, 1);
}

// Only the rows the autodilution inserts ("AD " before the ID) ask for the
// dilutor; an ID that merely holds the letters is measured as any other.
TEST(PhaseEdges, OnlyAutodilutionRowsAskForTheDilutor) {
    auto samplerTalk = [](const QString& id) {
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 5});
        s.sampler->Dilutor().SetUseDilutor(true);
        s.Rows(kStandards);
        s.Rows({{"3", "1", "Sample", "A", id, "1", "1"}});
        s.engine->Start();
        h.RunUntilDone();
        EXPECT_EQ(s.sink.records.size(), 3u) << id.toStdString() << h.dialogs.texts().join("|").toStdString();
        // The probe polls ("P") repeat as the timing falls; the steps are what counts.
        QStringList steps = s.samplerSim->commands();
        steps.removeAll(QStringLiteral("P\r"));
        return steps;
    };
    const QStringList plain = samplerTalk("");
    EXPECT_EQ(samplerTalk("CADMIUM-ADDED"), plain);
    EXPECT_NE(samplerTalk("AD 3"), plain);
}
