#include "DilutionCommands.h"
#include "RunHarness.h"

#include <gtest/gtest.h>

using namespace tav;
using namespace tav::test;

namespace {

// Type and message of every stored record, in order.
QStringList storedKinds(const RunSlot& s) {
    QStringList l;
    for (const auto& r : s.sink.records)
        l << r->rType.str() + QLatin1Char(' ') + r->rName.str() + QLatin1Char(' ') + r->rError.str();
    return l;
}

// Message and flag of the top-level rows of the results tree, in order.
QStringList treeRows(RunSlot& s) {
    QStringList l;
    for (int id = 1; id < s.sink.manager.CountItems(); ++id) {
        auto* item = static_cast<TTreeItem*>(s.sink.manager.GetItem(id));
        if (item && item->GetParentId() == -1)
            l << item->Attribute3 + QLatin1Char(' ') + item->Attribute10;
    }
    return l;
}

QStringList gridTypes(const RunSlot& s) {
    QStringList l;
    for (int r = 1; r < s.grid->RowCount() && !s.grid->Cells(3, r).isEmpty(); ++r)
        l << s.grid->Cells(1, r) + QLatin1Char(' ') + s.grid->Cells(3, r);
    return l;
}

const QList<QStringList> kStandards{{"1", "1", "Cal", "10", "new"}, {"2", "1", "Cal", "20"}};

} // namespace

// A QC row inside its limits passes once; one outside them is measured again
// for its retry and then sends the sequence back to row 1, whose standards
// recalibrate before the QC is judged again. Every attempt is its own stored
// row; the grid keeps its rows.
TEST(CheckedRun, QcPassesOrRetriesThenRepeatsFromRowOne) {
    struct Case {
        const char* name;
        float firstPeaks; // peak of the QC until the repeat has been made
        QStringList stored;
    };
    const Case cases[] = {
        {"pass", 100, {"Cal 10 ----", "Cal 20 ----", "QC q Pass", "Sample S ----"}},
        {"fail", 150,
         {"Cal 10 ----", "Cal 20 ----", "QC q Fail", "QC q Fail", "Cal 10 ----", "Cal 20 ----", "QC q Pass",
          "Sample S ----"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1, .checks = true});
        s.Rows(kStandards);
        s.Rows({{"3", "1", "QC", "q", "R1 + Repeat from: 1x1", "9", "11"}, {"4", "1", "Sample", "S", "", "1", "1"}});
        s.peakOf["S"] = 50;
        const float first = c.firstPeaks;
        s.signal = [first](const RunSlot& slot) {
            if (!slot.engine->Timing.MeasurePeak)
                return 5.0f;
            if (slot.run.SName == QLatin1String("q"))
                return 5.0f + (slot.checks->Checks().RepeatsMade(3) == 0 ? first : 100.0f);
            return slot.defaultSignal();
        };
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(1000);
        EXPECT_FALSE(s.engine->Running());
        EXPECT_EQ(storedKinds(s), c.stored);
        QStringList tree;
        for (const QString& r : c.stored)
            tree << r.section(QLatin1Char(' '), 0, 0) + QLatin1Char(' ') + r.section(QLatin1Char(' '), 2);
        EXPECT_EQ(treeRows(s), tree);
        // the pass that ends the repeat frees the row's repeat count
        EXPECT_EQ(s.checks->Checks().RepeatsMade(3), 0);
        EXPECT_EQ(gridTypes(s), (QStringList{"1 Cal", "2 Cal", "3 QC", "4 Sample"}));
        EXPECT_FLOAT_EQ(s.sink.records.back()->rConc, 5);
    }
}

// Over range with action 1: the sample's uptake stops at the first over-range
// reading, the blank-wash rows of the wash station's pot pair (odd pot first)
// are put into the grid after it and measured next; a clean wash lets the
// sequence go on with the next sample.
TEST(CheckedRun, OverRangeActionOneInsertsAndMeasuresABlankWashRow) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1, .checks = true});
    TMethodRec& m = s.method.CurrentSettings;
    m.MthOvrAction = 1;
    m.MthOvrPos = 20;
    m.MthOvrRep = 1;
    m.MthOvrPkHt = 50;
    s.Rows(kStandards);
    s.Rows({{"3", "1", "Sample", "Hot", "", "1", "1"}, {"4", "1", "Sample", "B", "", "1", "1"}});
    s.peakOf["Hot"] = 2500; // above the analyser's top signal
    s.peakOf["B"] = 50;
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(1000);
    EXPECT_FALSE(s.engine->Running());
    EXPECT_EQ(gridTypes(s), (QStringList{"1 Cal", "2 Cal", "3 Sample", "19 Blank Wash", "20 Blank Wash", "4 Sample"}));
    const QStringList stored = storedKinds(s);
    EXPECT_EQ(stored, (QStringList{"Cal 10 ----", "Cal 20 ----", "Sample Hot Over Range", "Blank Wash  ----",
                                   "Blank Wash  ----", "Sample B ----"}));
    ASSERT_EQ(s.sink.records.size(), 6u);
    EXPECT_EQ(s.sink.rec(4).rAsPos.str(), "19");
    EXPECT_EQ(s.sink.rec(5).rAsPos.str(), "20");
    EXPECT_FALSE(s.run.OverRange);
    EXPECT_FLOAT_EQ(s.sink.records.back()->rConc, 5);
}

// Over range with action 2 on a sampler with a wash station: after the
// measurement the probe goes to the wash, the run wash counts its delay,
// analysis and memory, the clean wash ends it and the next sample follows.
TEST(CheckedRun, OverRangeActionTwoRunsTheWashThenGoesOn) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 3, .checks = true});
    TMethodRec& m = s.method.CurrentSettings;
    m.MthOvrAction = 2;
    m.MthOvrPos = 20;
    m.MthOvrRep = 2;
    s.Rows(kStandards);
    s.Rows({{"3", "1", "Sample", "Hot", "", "1", "1"}, {"4", "1", "Sample", "B", "", "1", "1"}});
    s.peakOf["Hot"] = 2500;
    s.peakOf["B"] = 50;
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(1000);
    EXPECT_FALSE(s.engine->Running());
    const QStringList texts = s.window.texts();
    const int delay = s.window.tickOf("Over Range: (1/2) Run Wash - Delay");
    const int end = s.window.tickOf("End of Run Wash");
    ASSERT_GE(delay, 0) << texts.join(" | ").toStdString();
    ASSERT_GT(end, delay);
    // delay, analysis with its valve toggles, memory
    EXPECT_GE(end - delay, kWashDelayTicks + kWashAnalysisTicks + kWashMemoryTicks);
    const QStringList stored = storedKinds(s);
    ASSERT_EQ(stored.size(), 4) << stored.join(" | ").toStdString();
    EXPECT_EQ(stored[3], "Sample B ----");
    EXPECT_EQ(gridTypes(s), (QStringList{"1 Cal", "2 Cal", "3 Sample", "4 Sample"}));
    EXPECT_FALSE(s.run.OverRange);
}

// Over range with action 0 and the method's autodilution on, on a 46.440 with
// its dilutor: the uptake stops, and a diluted copy of the sample ("AD " before
// its ID, the next empty pot, volume times diluent/sample, the factor) is put
// after it and measured next.
TEST(CheckedRun, OverRangeActionZeroInsertsAndMeasuresTheAutodilutionRow) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5, .checks = true});
    s.WithDilutor();
    s.method.CurrentSettings.MthOvrAction = 0;
    s.Rows(kStandards);
    s.Rows({{"3", "1", "Sample", "Hot", "ID1", "0.5", "10"}, {"4", "1", "Sample", "B", "", "1", "1"}});
    s.signal = RunSlot::overRangeUntilDiluted("Hot");
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(1000);
    EXPECT_FALSE(s.engine->Running());
    EXPECT_EQ(gridTypes(s), (QStringList{"1 Cal", "2 Cal", "3 Sample", "15 Sample", "4 Sample"}));
    EXPECT_EQ(s.grid->Rows(4).mid(1, 8), (QStringList{"15", "1", "Sample", "Hot", "AD ID1", "0.50", "90.00", "180.00"}));
    EXPECT_EQ(storedKinds(s), (QStringList{"Cal 10 ----", "Cal 20 ----", "Sample Hot Over Range", "Sample Hot ----",
                                          "Sample B ----"}));
    ASSERT_EQ(s.sink.records.size(), 5u);
    EXPECT_EQ(s.sink.rec(4).rID.str(), "AD ID1");
    EXPECT_EQ(s.sink.rec(4).rAsPos.str(), "15");
}

// Autodilution on a CETAC with racks: the inserted row names the position of
// the tube the sampler's program fills, behind the standards and the racks
// before the dilution rack, and the result is stored with it.
TEST(CheckedRun, CetacAutodilutionRowNamesTheTubeTheSamplerFills) {
    struct Case {
        std::array<int, 9> racks;
        const char* samplePos;
        const char* tubePos;
    };
    const Case cases[] = {
        {{10, 60, 60, 60, 60}, "11", "191"},
        {{5, 60, 60, 60, 60}, "6", "186"},
        {{10, 21, 21, 60, 60}, "11", "113"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tubePos);
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 4, .checks = true});
        int max = 0;
        for (int n : c.racks)
            max += n;
        s.setup.MaxTrayPos = max;
        s.sampler->SetRacksInUse(true);
        s.sampler->SetRackCounts(c.racks);
        s.sampler->SetRacks(c.racks[0], c.racks[1], c.racks[2], c.racks[3], c.racks[4]);
        s.sampler->Dilutor().SetUseDilutor(true);
        s.sampler->SetSampleVolume(1);
        s.sampler->SetDiluentVolume(10);
        ASSERT_TRUE(s.sampler->LoadDilutionSequence("1", 1, 10));
        ASSERT_TRUE(s.sampler->SetDilTubeRange());
        s.autodilute = true;
        s.method.CurrentSettings.MthOvrAction = 0;
        s.Rows(kStandards);
        s.Rows({{c.samplePos, "1", "Sample", "Hot", "ID1", "0.5", "10"}});
        s.signal = RunSlot::overRangeUntilDiluted("Hot");
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(1000);
        EXPECT_FALSE(s.engine->Running());
        EXPECT_EQ(s.grid->Cells(1, 4), QString(c.tubePos));
        EXPECT_EQ(s.grid->Cells(5, 4), "AD ID1");
        ASSERT_EQ(s.sink.records.size(), 4u) << h.dialogs.texts().join("|").toStdString();
        EXPECT_EQ(s.sink.rec(4).rID.str(), "AD ID1");
        EXPECT_EQ(s.sink.rec(4).rAsPos.str(), QString(c.tubePos));
        EXPECT_EQ(s.sink.rec(4).rError.str(), "----");
        auto* cetac = static_cast<sim::CetacSim*>(s.samplerSim);
        EXPECT_EQ(cetac->filled(), QList<int>{180});
        // The tube text at the row's position is the one the sampler filled: row 15, column 0 of a 60-tube tray.
        EXPECT_TRUE(s.sampler->ASamplerPos().value(QString(c.tubePos).toInt()).startsWith("60,15-0-"));
        EXPECT_EQ(s.sampler->Dilutor().nextEmptyPot(), QString(c.tubePos).toInt() + 1);
    }
}

// A sequence started again from its first row forgets the repeats of the
// last one: a run aborted after a QC row's only repeat repeats again when the
// QC fails in the new run, instead of stopping at once.
TEST(CheckedRun, StartFromTheTopForgetsTheRepeatsOfTheAbortedRun) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1, .checks = true});
    s.Rows(kStandards);
    s.Rows({{"3", "1", "QC", "q", "Repeat from: 1x1", "9", "11"}, {"4", "1", "Sample", "S", "", "1", "1"}});
    s.peakOf["q"] = 150; // always outside the limits
    ASSERT_TRUE(s.engine->Start());
    for (int i = 0; i < 1000 && s.sink.records.size() < 5; ++i)
        h.Step();
    ASSERT_EQ(s.sink.records.size(), 5u); // the repeat is under way
    s.engine->Abort();
    EXPECT_FALSE(s.engine->Running());

    s.run.RowNumber = 0;
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(1000);
    const QStringList stored = storedKinds(s);
    ASSERT_GE(stored.size(), 5);
    EXPECT_EQ(stored.mid(5), (QStringList{"Cal 10 ----", "Cal 20 ----", "QC q Fail", "Cal 10 ----", "Cal 20 ----",
                                          "QC q Fail"}));
}

// A lowered-probe report while the row is over range but no wash has sent the
// probe down (a repeated or stray report) starts no wash delay; the run wash
// that follows the measurement still runs.
TEST(CheckedRun, StrayProbeReportWhileOverRangeStartsNoWash) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 3, .checks = true});
    s.method.CurrentSettings.MthOvrAction = 2;
    s.method.CurrentSettings.MthOvrPos = 20;
    s.method.CurrentSettings.MthOvrRep = 2;
    s.Rows(kStandards);
    s.Rows({{"3", "1", "Sample", "Hot", "", "1", "1"}});
    s.peakOf["Hot"] = 2500;
    ASSERT_TRUE(s.engine->Start());
    for (int i = 0; i < 1000 && !s.run.OverRange; ++i)
        h.Step();
    ASSERT_TRUE(s.run.OverRange);
    s.engine->SamplerAction(saLowerProbe, true, 3);
    EXPECT_FALSE(s.engine->Timing.StartWashDelayTime);
    EXPECT_FALSE(s.engine->Timing.StartQuickWashDelayTime);
    h.RunUntilDone(1000);
    EXPECT_GE(s.window.tickOf("End of Run Wash"), 0);
    EXPECT_EQ(s.sink.records.size(), 3u);
}
