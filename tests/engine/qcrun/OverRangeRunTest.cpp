// Over-range actions 0 (default, autodilution) and 1 (blank-wash rows) in
// whole runs, by analyser model and by the phase the reading falls in.
#include "QcRun.h"

using namespace tav;
using namespace tav::test;

namespace {

enum class Over { Peak, Delay, Flush, Extrapolated };

// "Hot" reads over the analyser's top in the phase named (Extrapolated: a
// peak far above the top standard but in range); a diluted copy ("AD " ID)
// and every other row read as the harness's default, "B" 50.
std::function<float(const RunSlot&)> phaseSignal(Over over, int* overTick, const int* tick) {
    return [=](const RunSlot& s) {
        const TRunTiming& t = s.engine->Timing;
        if (s.run.SName != QLatin1String("Hot") || s.run.SId.startsWith(QLatin1String("AD ")))
            return s.defaultSignal();
        bool high = false;
        switch (over) {
        case Over::Peak: high = t.MeasurePeak; break;
        case Over::Delay: high = t.StartDelayTime; break;
        case Over::Flush: high = t.StartFlushTime; break;
        case Over::Extrapolated: return t.MeasurePeak ? 505.0f : 5.0f;
        }
        if (!high || s.run.OverRange)
            return 5.0f;
        if (*overTick < 0)
            *overTick = *tick;
        return 2505.0f;
    };
}

} // namespace

// Action 0: a hydride analyser over range in its analysis phase stops the
// uptake and goes on with the memory phase, a trap analyser over range while
// heating goes on with cooling (as under the quick wash); over range in any
// other phase aborts the run. An extrapolated sample is only followed by its
// diluted copy. Where the method's autodilution is on and the sampler carries
// a dilutor, the copy is put after the sample and measured next.
TEST(OverRangeRun, UptakeStopByModelAndPhase) {
    struct Case {
        const char* name;
        sim::AnalyserModel model;
        int sampType;
        Over over;
        QList<QByteArray> atReading; // analyser commands at the over-range reading
        const char* status;          // status at the reading
        int phaseEnd;                // ticks from the reading to "End of Run" (-1: aborted)
        QStringList stored;
        QStringList grid;
        int action = 0;
    };
    const QStringList cals{"Cal 10 ----", "Cal 20 ----"};
    const QStringList rows{"1 Cal", "2 Cal", "3 Sample", "4 Sample"};
    const QStringList diluted{"1 Cal", "2 Cal", "3 Sample", "15 Sample", "4 Sample"};
    const Case cases[] = {
        {"hydride in analysis, diluted", sim::AnalyserModel::Ostrel, 5, Over::Peak, {"!G3L"},
         "Over Range: Start Memory Time", 2,
         cals + QStringList{"Sample Hot Over Range", "Sample Hot ----", "Sample B ----"}, diluted},
        {"hydride in the delay", sim::AnalyserModel::AtomicAbsorption, 1, Over::Delay, {"!G3L"}, "Run Aborted", -1, cals,
         rows},
        {"trap while heating", sim::AnalyserModel::Corvath, 1, Over::Peak, {"!G7L", "!G0H"},
         "Over Range: Start Cool Time", 2, cals + QStringList{"Sample Hot Over Range", "Sample B ----"}, rows},
        {"trap while flushing", sim::AnalyserModel::Corvath, 1, Over::Flush, {}, "Run Aborted", -1, cals, rows},
        {"gold trap while heating", sim::AnalyserModel::KD, 1, Over::Peak, {"!G0L", "!G5H"},
         "Over Range: Start Cool Time", 2, cals + QStringList{"Sample Hot Over Range", "Sample B ----"}, rows},
        // the quick wash of a trap analyser cuts heating short the same way
        {"quick wash, trap while heating", sim::AnalyserModel::Corvath, 1, Over::Peak, {"!G7L", "!G0H"},
         "Over Range: Start Cool Time", 2, cals + QStringList{"Sample Hot Over Range", "Sample B ----"}, rows, 3},
        {"extrapolated, diluted", sim::AnalyserModel::Ostrel, 5, Over::Extrapolated, {}, "", 0,
         cals + QStringList{"Sample Hot Extrapolated", "Sample Hot ----", "Sample B ----"}, diluted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h;
        QcRunSlot f(h, {.inst = 1, .model = c.model, .sampType = c.sampType});
        RunSlot& s = f.slot;
        if (c.sampType == 5)
            s.WithDilutor();
        s.method.CurrentSettings.MthOvrAction = c.action;
        s.Rows(kTwoStandards);
        s.Rows({{"3", "1", "Sample", "Hot", "ID1", "0.5", "10"}, {"4", "1", "Sample", "B", "", "1", "1"}});
        s.peakOf["B"] = 50;
        int overTick = -1;
        s.signal = phaseSignal(c.over, &overTick, &h.tick);
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(1000);
        EXPECT_FALSE(s.engine->Running());
        EXPECT_EQ(s.window.controls.last(), true);

        if (c.over != Over::Extrapolated) {
            ASSERT_GT(overTick, 0);
            const QList<QByteArray> wire = s.wireAt(overTick);
            for (const QByteArray& cmd : c.atReading)
                EXPECT_TRUE(wire.contains(cmd)) << cmd.toStdString();
            EXPECT_EQ(s.window.tickOf(c.status), overTick) << s.window.texts().join(" | ").toStdString();
            if (c.phaseEnd > 0) { // the memory phase counts on from the reading
                EXPECT_EQ(s.window.tickOf("End of Run", s.window.texts().indexOf(c.status)), overTick + c.phaseEnd);
            }
            EXPECT_EQ(h.dialogs.texts().contains("Sequence Aborted due to OverRange"), c.phaseEnd == -1);
        }
        EXPECT_EQ(f.stored(), c.stored);
        EXPECT_EQ(f.tree().size(), c.stored.size());
        EXPECT_EQ(f.grid(), c.grid);
        if (c.grid == diluted) {
            EXPECT_EQ(s.grid->Rows(4).mid(1, 8),
                      (QStringList{"15", "1", "Sample", "Hot", "AD ID1", "0.50", "90.00", "180.00"}));
            const auto recs = f.records();
            ASSERT_EQ(recs.size(), 5u);
            const TResPointRec& ad = *recs[3];
            EXPECT_EQ(ad.rID.str(), "AD ID1");
            EXPECT_EQ(ad.rAsPos.str(), "15");
            EXPECT_FLOAT_EQ(ad.rMass, 0.5f);
            EXPECT_FLOAT_EQ(ad.rVolume, 90);
            EXPECT_FLOAT_EQ(ad.rDilution, 180);
            EXPECT_FLOAT_EQ(ad.rPeakHt, 0); // the diluted copy reads the default: no peak
            EXPECT_EQ(f.row(4).Attribute5, "AD ID1");
        }
    }
}

// Action 1: the blank-wash rows of the wash station go into the grid after
// the sample and are measured; a wash that reads clean skips its remaining
// runs (the first pot of a 46.110 pair hands the over-range state on to its
// partner); a wash still above the limit on its last run stops the sequence.
// An extrapolated sample gets the rows too, and its diluted copy after them.
TEST(OverRangeRun, BlankWashRowsInsertedMeasuredAndJudged) {
    struct Case {
        const char* name;
        int sampType;
        Over over;
        float washPeak;
        QStringList grid;
        QStringList tree;
    };
    const Case cases[] = {
        {"46.110 pair at 7, clean at once", 1, Over::Peak, 50,
         {"1 Cal", "2 Cal", "3 Sample", "7 Blank Wash", "8 Blank Wash", "4 Sample"},
         {"Cal", "Cal", "Sample", "Blank Wash", "  ----", "Blank Wash", "  ----", "Sample"}},
        {"46.110 pair at 7, never clean", 1, Over::Peak, 60,
         {"1 Cal", "2 Cal", "3 Sample", "7 Blank Wash", "8 Blank Wash", "4 Sample"},
         {"Cal", "Cal", "Sample", "Blank Wash", "  ----", "  ----", "  ----"}},
        // not over range: the rows are not judged and run all their runs
        {"46.440 extrapolated, diluted", 5, Over::Extrapolated, 0,
         {"1 Cal", "2 Cal", "3 Sample", "7 Blank Wash", "15 Sample", "4 Sample"},
         {"Cal", "Cal", "Sample", "Blank Wash", "  ----", "  ----", "  ----", "Sample", "Sample"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h;
        QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = c.sampType});
        RunSlot& s = f.slot;
        if (c.sampType == 5)
            s.WithDilutor();
        TMethodRec& m = s.method.CurrentSettings;
        m.MthOvrAction = 1;
        m.MthOvrPos = 7;
        m.MthOvrRep = 3;
        m.MthOvrPkHt = 50;
        s.Rows(kTwoStandards);
        s.Rows({{"3", "1", "Sample", "Hot", "ID1", "0.5", "10"}, {"4", "1", "Sample", "B", "", "1", "1"}});
        s.peakOf["B"] = 50;
        int overTick = -1;
        const auto hot = phaseSignal(c.over, &overTick, &h.tick);
        const float washPeak = c.washPeak;
        s.signal = [&, washPeak](const RunSlot& slot) {
            if (slot.run.SType == QLatin1String("Blank Wash"))
                return slot.engine->Timing.MeasurePeak ? 5.0f + washPeak : 5.0f;
            return hot(slot);
        };
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(1500);
        EXPECT_FALSE(s.engine->Running());
        EXPECT_EQ(s.window.controls.last(), true);
        EXPECT_EQ(f.grid(), c.grid);
        EXPECT_EQ(f.treeTypes(), c.tree);
        const auto recs = f.records();
        EXPECT_EQ(int(recs.size()), c.tree.size());
        if (c.over == Over::Peak) {
            ASSERT_GT(overTick, 0);
            EXPECT_TRUE(s.wireAt(overTick).contains("!G3L")); // the uptake stops at the reading
            EXPECT_EQ(recs.at(2)->rError.str(), "Over Range");
            EXPECT_EQ(recs.at(3)->rAsPos.str(), "7");
        }
        EXPECT_FALSE(s.run.OverRange);
    }
}

// A sample run by hand on a 46.110 gets a single blank-wash row (no pair):
// when it reads clean at the odd wash position there is no partner row to
// hand the over-range state to, so the next sample starts clean: its
// replicates are all measured and its own over-range reading is acted on
// (its wash pair at 7 and 8 then hands the state on as a pair does).
TEST(OverRangeRun, CleanBlankWashWithoutPartnerLeavesNoOverRangeBehind) {
    RunHarness h;
    QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1});
    RunSlot& s = f.slot;
    TMethodRec& m = s.method.CurrentSettings;
    m.MthOvrAction = 1;
    m.MthOvrPos = 7;
    m.MthOvrRep = 2;
    m.MthOvrPkHt = 50;
    s.Rows(kTwoStandards);
    s.Rows({{"M", "1", "Sample", "Hot", "", "1", "1"},
            {"4", "3", "Sample", "S", "", "1", "1"},
            {"5", "1", "Sample", "Hot2", "", "1", "1"}});
    s.peakOf["S"] = 50;
    int overTick = -1, secondOver = -1;
    s.signal = [&](const RunSlot& slot) {
        const bool peak = slot.engine->Timing.MeasurePeak;
        if (slot.run.SName == QLatin1String("Hot") && !slot.run.OverRange && peak) {
            overTick = overTick < 0 ? h.tick : overTick;
            return 2505.0f;
        }
        if (slot.run.SName == QLatin1String("Hot2") && peak) {
            if (!slot.run.OverRange && secondOver < 0)
                secondOver = h.tick;
            return 2505.0f;
        }
        return slot.run.SName == QLatin1String("Hot") ? 5.0f : slot.defaultSignal();
    };
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(1500);
    EXPECT_FALSE(s.engine->Running());
    EXPECT_EQ(f.grid(), (QStringList{"1 Cal", "2 Cal", "M Sample", "7 Blank Wash", "4 Sample", "5 Sample",
                                     "7 Blank Wash", "8 Blank Wash"}));
    EXPECT_EQ(f.treeTypes(), (QStringList{"Cal", "Cal", "Sample", "Blank Wash", "  ----", "Sample", "  ----", "  ----",
                                          "  ----", "Sample", "Blank Wash", "  ----", "Blank Wash", "  ----"}));
    const auto recs = f.records();
    ASSERT_EQ(recs.size(), 14u);
    EXPECT_EQ(recs[2]->rError.str(), "Over Range");
    EXPECT_EQ(recs[6]->rRuns.str(), "1/3");
    EXPECT_EQ(recs[8]->rRuns.str(), "3/3");
    EXPECT_EQ(recs[8]->rError.str(), "----");
    // the second hot sample's own reading stops its uptake and brings its wash
    ASSERT_GT(secondOver, 0);
    EXPECT_TRUE(s.wireAt(secondOver).contains("!G3L"));
    EXPECT_EQ(recs[9]->rError.str(), "Over Range");
    EXPECT_FALSE(s.run.OverRange);
}
