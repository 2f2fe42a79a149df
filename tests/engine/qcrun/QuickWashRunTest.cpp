// The quick wash (over-range action 3) in whole runs of a hydride analyser.
#include "QcRun.h"

using namespace tav;
using namespace tav::test;

namespace {

// "Hot" goes over range when its peak is measured (the analysis phase) and,
// once over range, reads `after`; "Early" is over range from its delay phase
// on; every other row reads as the harness's default.
std::function<float(const RunSlot&)> hotSignal(float after) {
    return [after](const RunSlot& s) {
        const TRunTiming& t = s.engine->Timing;
        if (s.run.SName == QLatin1String("Early") && (t.StartDelayTime || t.MeasurePeak))
            return 2505.0f;
        if (s.run.SName == QLatin1String("Hot")) {
            if (s.run.OverRange)
                return after;
            return t.MeasurePeak ? 2505.0f : 5.0f;
        }
        return s.defaultSignal();
    };
}

} // namespace

// Over range in the analysis phase: the valve closes at that reading, the probe
// goes to the wash position (or the user confirms the wash by hand), the
// quick-wash delay counts the method's delay, the valve is toggled once and the
// signal judged four ticks later; back in range the valve closes, the memory
// phase ends on the next tick, the sample is stored as over range and the run
// goes on with the next row.
TEST(QuickWashRun, FromTheAnalysisPhaseTheRunGoesOn) {
    struct Case {
        const char* name;
        int sampType;
        QString washMove; // the sampler command that moves the probe to the wash position
    };
    const Case cases[] = {
        {"46.110 at the wash position", 1, "20\r"},
        {"46.330 at the wash position", 3, ""},
        {"no autosampler, OK", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h;
        QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = c.sampType});
        RunSlot& s = f.slot;
        TMethodRec& m = s.method.CurrentSettings;
        m.MthOvrAction = 3;
        m.MthOvrPos = 20;
        m.MthOvrRep = 2;
        s.Rows(kTwoStandards);
        s.Rows({{"3", "1", "Sample", "Hot", "H1", "1", "1"}, {"4", "1", "Sample", "B", "", "1", "1"}});
        s.peakOf["B"] = 50;
        s.signal = hotSignal(5);
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(1000);
        EXPECT_FALSE(s.engine->Running());

        const int over = s.window.tickOf("Over Range: (1/2) Run Wash");
        ASSERT_GT(over, 0) << s.window.texts().join(" | ").toStdString();
        const int analysis = s.window.tickOf("Start Analysis Time", 0);
        EXPECT_GT(over, analysis);
        auto at = [](int tick, const char* text) { return QStringLiteral("%1 %2").arg(tick).arg(text); };
        QStringList expected{at(over, "Over Range: (1/2) Run Wash")};
        if (c.sampType != 0) // the sampler's report of the lowered probe
            expected << at(over, "Over Range: (1/2) Run Wash - Delay");
        expected << at(over + 3, "Run Wash") << at(over + 11, "Switch Valve Off");
        if (c.sampType == 1)
            expected << at(over + 11, "Raise Probe");
        if (c.sampType == 3)
            expected << at(over + 11, "Go To Wash");
        expected << at(over + 11, "End of Run Wash") << at(over + 11, "Start Memory Time")
                 << at(over + 12, "Stop Memory Time") << at(over + 12, "End of Run");
        EXPECT_EQ(statusFrom(s.window, "Over Range: (1/2) Run Wash", int(expected.size())), expected);
        // valve closed at the reading, toggled open, closed when back in range
        EXPECT_TRUE(s.wireAt(over).contains("!G3L"));
        EXPECT_EQ(s.wireAt(over + 7), (QList<QByteArray>{"!G3H"}));
        EXPECT_EQ(s.wireAt(over + 11), (QList<QByteArray>{"!G3L"}));
        for (int t = over + 1; t < over + 11; ++t)
            if (t != over + 7) {
                EXPECT_TRUE(s.wireAt(t).isEmpty()) << t;
            }
        if (!c.washMove.isEmpty()) {
            EXPECT_TRUE(s.samplerSim->commands().contains(c.washMove)) << s.samplerSim->commands().join(" ").toStdString();
        }
        if (c.sampType == 0) {
            EXPECT_TRUE(h.dialogs.texts().contains("Instrument 1\nPress Ok when ready\nType: Run Wash"));
        }

        EXPECT_EQ(f.stored(), (QStringList{"Cal 10 ----", "Cal 20 ----", "Sample Hot Over Range", "Sample B ----"}));
        EXPECT_EQ(f.tree(), (QStringList{"Cal ---- ", "Cal ---- ", "Sample Over Range ", "Sample ---- "}));
        // without an autosampler the rows run by hand are marked "M"
        EXPECT_EQ(f.grid(), (c.sampType == 0 ? QStringList{"M Cal", "M Cal", "M Sample", "M Sample"}
                                             : QStringList{"1 Cal", "2 Cal", "3 Sample", "4 Sample"}));
        EXPECT_FLOAT_EQ(f.records().back()->rConc, 5);
        EXPECT_FALSE(s.run.OverRange);
        EXPECT_EQ(s.window.controls.last(), true);
    }
}

// The quick wash ends the run: an over-range reading outside the analysis
// phase, an extrapolated result (no phase is running at the end of a sample),
// a wash the user cancels, and a signal that stays over range through the
// method's washes. Nothing after the sample is measured; what was stored stays.
TEST(QuickWashRun, OutsideTheAnalysisPhaseOrCancelledTheRunIsAborted) {
    struct Case {
        const char* name;
        int sampType;
        const char* sample;
        float after;
        QList<MsgResult> answers;
        QStringList stored;
        bool overRangeMessage;
        int judgements; // "(k/2) Run Wash" statuses after the first
    };
    const QStringList cals{"Cal 10 ----", "Cal 20 ----"};
    const Case cases[] = {
        {"over range in the delay phase", 1, "Early", 5, {}, cals, true, 0},
        {"extrapolated at the end of the sample", 1, "Warm", 5, {}, cals + QStringList{"Sample Warm Extrapolated"},
         false, 0},
        {"wash prompt cancelled", 0, "Hot", 5, {MsgResult::YesToAll, MsgResult::Cancel}, cals, true, 0},
        {"still over range after two washes", 1, "Hot", 2505, {}, cals, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h;
        QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::AtomicAbsorption, .sampType = c.sampType});
        RunSlot& s = f.slot;
        TMethodRec& m = s.method.CurrentSettings;
        m.MthOvrAction = 3;
        m.MthOvrPos = 20;
        m.MthOvrRep = 2;
        s.Rows(kTwoStandards);
        s.Rows({{"3", "1", "Sample", c.sample, "", "1", "1"}, {"4", "1", "Sample", "B", "", "1", "1"}});
        s.peakOf["Warm"] = 500; // far above the top standard, below the analyser's top
        s.peakOf["B"] = 50;
        s.signal = hotSignal(c.after);
        for (MsgResult a : c.answers)
            h.dialogs.answers.enqueue(a);
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(1000);
        EXPECT_FALSE(s.engine->Running());
        EXPECT_EQ(s.window.texts().last(), "Run Aborted") << s.window.texts().join(" | ").toStdString();
        EXPECT_EQ(h.dialogs.texts().contains("Sequence Aborted due to OverRange"), c.overRangeMessage);
        EXPECT_EQ(f.stored(), c.stored);
        EXPECT_EQ(f.tree().size(), c.stored.size());
        EXPECT_EQ(f.grid(), (c.sampType == 0 ? QStringList{"M Cal", "M Cal", "M Sample", "4 Sample"}
                                             : QStringList{"1 Cal", "2 Cal", "3 Sample", "4 Sample"}));
        EXPECT_EQ(s.window.controls.last(), true);
        EXPECT_FALSE(s.run.OverRange);
        EXPECT_EQ(s.window.texts().count("Over Range: (2/2) Run Wash"), c.judgements);
        if (c.judgements > 0) {
            // judged four ticks after each toggle; the valve toggled twice
            const int second = s.window.tickOf("Over Range: (2/2) Run Wash");
            const int first = s.window.tickOf("Run Wash");
            EXPECT_EQ(second, first + 8);
            EXPECT_EQ(s.window.status.last().tick, second + 8);
            EXPECT_EQ(s.wireAt(first + 4), (QList<QByteArray>{"!G3H"}));
            EXPECT_EQ(s.wireAt(second + 4), (QList<QByteArray>{"!G3L"}));
        }
    }
}
