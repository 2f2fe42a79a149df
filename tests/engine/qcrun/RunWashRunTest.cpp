// The run wash (over-range action 2) in whole runs: its timing tick by tick,
// the valve on the analyser's line, the probe by sampler group, the repeats
// while the signal stays over range and the second pass at the partner pot.
#include "QcRun.h"

using namespace tav;
using namespace tav::test;

namespace {

struct WashCase {
    const char* name;
    sim::AnalyserModel model;
    int sampType;
    int washPos;
    int repeats;       // MthOvrRep
    int dirtyWashes;   // washes judged still over range before one reads clean
    QList<QByteArray> uptakeStop; // analyser commands at the over-range reading
    QList<int> valveTicks;        // "!G3" commands after the wash's first tick
    int endTick;                  // "End of Run Wash" (-1: the sequence stops instead)
    QStringList samplerHas;       // sampler commands in this order
};

// The valve of one wash whose delay counts from the tick `start`: opened
// after 15 counted ticks, toggled five times 11 ticks apart.
QList<int> washValve(int start) {
    QList<int> l{start + 15};
    for (int k = 1; k <= 5; ++k)
        l << start + 15 + 10 + 11 * (k - 1);
    return l;
}

} // namespace

TEST(RunWashRun, TimingValveAndProbeBySamplerAndModel) {
    const QList<int> one = washValve(0);
    const QList<int> two = one + washValve(101);
    const WashCase cases[] = {
        // no autosampler: the user confirms the wash; the first wash stays over range
        {"hydride, no sampler, washed twice", sim::AnalyserModel::Ostrel, 0, 20, 2, 1, {"!G3L"}, two, 201, {}},
        // a 46.220 washes at the even pot, then once more at its partner
        {"hydride, 46.220 pair 12 and 11", sim::AnalyserModel::Ostrel, 2, 12, 2, 0, {"!G3L"}, two, 201,
         {"12\r", "11\r"}},
        {"hydride, 46.330", sim::AnalyserModel::AtomicAbsorption, 3, 20, 2, 0, {"!G3L"}, one, 100, {}},
        // the trap stops heating and is cooled at the reading
        {"Corvath, 46.330", sim::AnalyserModel::Corvath, 3, 20, 2, 0, {"!G7L", "!G0H"}, one, 100, {}},
        // never clean: three whole washes, then the sequence stops
        {"hydride, 46.110, never clean", sim::AnalyserModel::Ostrel, 1, 7, 3, 3, {"!G3L"},
         one + washValve(101) + washValve(202), -1, {"7\r"}},
    };
    for (const WashCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h;
        QcRunSlot f(h, {.inst = 1, .model = c.model, .sampType = c.sampType});
        RunSlot& s = f.slot;
        TMethodRec& m = s.method.CurrentSettings;
        m.MthOvrAction = 2;
        m.MthOvrPos = c.washPos;
        m.MthOvrRep = c.repeats;
        s.Rows(kTwoStandards);
        s.Rows({{"3", "1", "Sample", "Hot", "", "1", "1"}, {"4", "1", "Sample", "B", "", "1", "1"}});
        s.peakOf["B"] = 50;
        int overTick = -1;
        const int dirty = c.dirtyWashes;
        s.signal = [&](const RunSlot& slot) {
            if (slot.run.SName != QLatin1String("Hot"))
                return slot.defaultSignal();
            if (!slot.run.OverRange) {
                if (!slot.engine->Timing.MeasurePeak)
                    return 5.0f;
                if (overTick < 0)
                    overTick = h.tick;
                return 2505.0f;
            }
            return slot.engine->Timing.WashCounter < dirty ? 2505.0f : 5.0f;
        };
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(1500);
        EXPECT_FALSE(s.engine->Running());

        ASSERT_GT(overTick, 0);
        for (const QByteArray& cmd : c.uptakeStop)
            EXPECT_TRUE(s.wireAt(overTick).contains(cmd)) << cmd.toStdString();
        const QString first = QStringLiteral("Over Range: (1/%1) Run Wash").arg(c.repeats);
        const int w = s.window.tickOf(first);
        ASSERT_GT(w, overTick) << s.window.texts().join(" | ").toStdString();
        // the wash starts on the tick after the measurement's end
        int measured = -1;
        for (const auto& e : s.window.status)
            if (e.text == QLatin1String("End of Run") && e.tick < w)
                measured = e.tick;
        EXPECT_EQ(w, measured + 1);

        QList<int> valve;
        for (const auto& e : s.wire)
            if (e.first >= w && e.second.startsWith("!G3"))
                valve << e.first - w;
        // the sample after the wash opens the valve again for its own analysis
        EXPECT_EQ(valve.mid(0, c.valveTicks.size()), c.valveTicks);
        QList<QByteArray> states;
        for (const auto& e : s.wire)
            if (e.first >= w && e.second.startsWith("!G3") && states.size() < 6)
                states << e.second;
        EXPECT_EQ(states, (QList<QByteArray>{"!G3H", "!G3L", "!G3H", "!G3L", "!G3H", "!G3L"}));

        if (c.endTick >= 0) {
            EXPECT_EQ(s.window.tickOf("End of Run Wash") - w, c.endTick);
            EXPECT_EQ(s.window.texts().count("End of Run Wash"), 1);
            EXPECT_EQ(f.stored(), (QStringList{"Cal 10 ----", "Cal 20 ----", "Sample Hot Over Range", "Sample B ----"}));
        } else {
            EXPECT_EQ(s.window.tickOf("End of Run Wash"), -1);
            EXPECT_EQ(f.stored(), (QStringList{"Cal 10 ----", "Cal 20 ----", "Sample Hot Over Range"}));
            EXPECT_EQ(s.window.controls.last(), true);
        }
        QStringList memory;
        for (const auto& e : s.window.status)
            if (e.text.endsWith(QLatin1String("Run Wash - Memory")))
                memory << QStringLiteral("%1 %2").arg(e.tick - w).arg(e.text);
        QStringList expectMemory;
        const int washes = c.valveTicks.size() / 6;
        for (int k = 0; k < washes; ++k) {
            // a repeat counts on; the partner pot's pass starts its count again
            const int shown = c.sampType == 2 ? 1 : k + 1;
            expectMemory << QStringLiteral("%1 Over Range: (%2/%3) Run Wash - Memory")
                                .arg(c.valveTicks[k * 6 + 5] + 11)
                                .arg(shown)
                                .arg(c.repeats);
        }
        EXPECT_EQ(memory, expectMemory);
        // without an autosampler the rows run by hand are marked "M"
        EXPECT_EQ(f.grid(), (c.sampType == 0 ? QStringList{"M Cal", "M Cal", "M Sample", "M Sample"}
                                             : QStringList{"1 Cal", "2 Cal", "3 Sample", "4 Sample"}));
        EXPECT_EQ(f.tree().size(), f.stored().size());
        EXPECT_FALSE(s.run.OverRange);
        if (!c.samplerHas.isEmpty()) {
            const QStringList sent = s.samplerSim->commands();
            int from = 0;
            for (const QString& cmd : c.samplerHas) {
                const int at = int(sent.indexOf(cmd, from));
                EXPECT_GE(at, from) << cmd.toStdString() << " in " << sent.join(" ").toStdString();
                from = std::max(from, at + 1);
            }
        }
    }
}

// The wash ends in range with a baseline check in "Units": the check waits
// for the signal before the next row, and the run goes on once it is back.
TEST(RunWashRun, CleanWashWithUnitsBaselineCheckWaitsForTheBaseline) {
    RunHarness h;
    QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 3});
    RunSlot& s = f.slot;
    TMethodRec& m = s.method.CurrentSettings;
    m.MthOvrAction = 2;
    m.MthOvrPos = 20;
    m.MthOvrRep = 1;
    m.MthBaseCheckType = "Units";
    m.MthBaseCheckValue = 3;
    s.Rows(kTwoStandards);
    s.Rows({{"3", "1", "Sample", "Hot", "", "1", "1"}, {"4", "1", "Sample", "B", "", "1", "1"}});
    s.peakOf["B"] = 50;
    s.signal = [](const RunSlot& slot) {
        if (slot.run.SName != QLatin1String("Hot"))
            return slot.defaultSignal();
        if (slot.engine->Timing.WashCounter > 0)
            return 50.0f; // above the baseline once the wash is over
        if (!slot.run.OverRange)
            return slot.engine->Timing.MeasurePeak ? 2505.0f : 5.0f;
        return 5.0f;
    };
    ASSERT_TRUE(s.engine->Start());
    ASSERT_TRUE(h.RunUntil([&] { return s.window.tickOf("End of Run Wash") >= 0; }, 1000));
    const int end = s.window.tickOf("End of Run Wash");
    h.RunUntil([&] { return h.tick >= end + 5; });
    EXPECT_TRUE(s.window.baselineWaiting) << s.window.texts().join(" | ").toStdString();
    EXPECT_EQ(f.stored().size(), 3);
    s.signal = [](const RunSlot& slot) { return slot.defaultSignal(); };
    h.RunUntilDone(1000);
    EXPECT_FALSE(s.window.baselineWaiting);
    EXPECT_EQ(f.stored(), (QStringList{"Cal 10 ----", "Cal 20 ----", "Sample Hot Over Range", "Sample B ----"}));
}
