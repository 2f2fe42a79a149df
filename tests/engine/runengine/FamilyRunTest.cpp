#include "RunHarness.h"

#include <gtest/gtest.h>

using namespace tav;
using namespace tav::test;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QStringList statusUpTo(const RecordingRunWindow& w, const QString& last) {
    QStringList l;
    for (const auto& e : w.status) {
        l << QStringLiteral("%1 %2").arg(e.tick).arg(e.text);
        if (e.text == last)
            break;
    }
    return l;
}

} // namespace

// The trap model: delay, analysis and memory, then flush (baseline), heat and
// cool (peak), each with its valves, heater and cooling gas at its tick; the
// live signal and the raw points start at the memory's end.
TEST(TrapRun, CorvathPhasesValvesAndRecord) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Corvath, .sampType = 1});
    s.Rows({{"1", "1", "Cal", "10", "new"}, {"2", "1", "Cal", "20"}});
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone();
    EXPECT_EQ(statusUpTo(s.window, "End of Run"),
              (QStringList{"0 Moving To Pos", "0 Start Delay Time", "4 Stop Delay Time", "4 Switch Valve On",
                           "4 Start Analysis Time", "9 Stop Analysis Time", "9 Switch Valve Off", "9 Raise Probe",
                           "9 Start Memory Time", "12 Stop Memory Time", "12 Start Flush Time", "15 Stop Flush Time",
                           "15 Start Heat Time", "19 Stop Heat Time", "19 Start Cool Time", "22 Stop Cool Time",
                           "22 End of Run"}));
    const QList<QPair<int, QList<QByteArray>>> wire{
        {4, {"!G3H", "!G4H"}}, {9, {"!G3L"}},          {12, {"!G4L", "!G5H"}},
        {15, {"!G7H"}},        {19, {"!G7L", "!G0H"}}, {22, {"!G0L", "!G5L"}}};
    for (const auto& w : wire)
        EXPECT_EQ(s.wireAt(w.first), w.second) << w.first;
    // Count-down over delay + analysis + memory, hidden at the full minute.
    EXPECT_EQ(s.window.countDown.mid(0, 9),
              (QStringList{"0:08", "0:07", "0:06", "0:05", "0:04", "0:03", "0:02", "0:01", "(0:00)"}));
    ASSERT_EQ(s.sink.records.size(), 2u);
    const TResPointRec& r = s.sink.rec(1);
    EXPECT_FLOAT_EQ(r.rBaseLine, 5);       // flush readings
    EXPECT_FLOAT_EQ(r.rPeakHt, 100);
    EXPECT_FLOAT_EQ(r.rPeakAr, 28 * 100 * 0.25f); // heat + cool: 7 s of readings
    EXPECT_EQ(r.rNumRawData, 10 * 4);      // memory end to cool end
    EXPECT_EQ(s.sink.rec(2).rPeakHt, 200);
}

// The Keldermont: trap delay, the injections the analyser times itself while
// the vaporisation counts (their end raises the probe), the flush-desorb-cool,
// then flush, heat and cool on the gold trap.
TEST(InjectionRun, KeldermontPhasesAndInjections) {
    RunHarness h;
    h.msPerTick = 18;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::KD, .sampType = 1});
    s.method.CurrentSettings.MthOrlakTime.pVaporisation = 1; // a minute
    s.Rows({{"1", "1", "Cal", "10", "new"}});
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone();
    const QStringList st = s.window.texts();
    EXPECT_EQ(st, (QStringList{"Moving To Pos", "Start Delay Time", "Stop Delay Time", "Start Vaporisation Time",
                               "Raise Probe", "Stop Vaporisation Time", "Allow Sample Over Trap", "Stop FDC Time",
                               "Start Flush Time", "Stop Flush Time", "Start Heat Time", "Stop Heat Time",
                               "Start Cool Time", "Stop Cool Time", "End of Run"}));
    EXPECT_EQ(s.window.tickOf("Stop Delay Time"), 3);
    EXPECT_EQ(s.window.tickOf("Stop Vaporisation Time"), 64);
    EXPECT_EQ(s.window.tickOf("Stop FDC Time"), 68);
    EXPECT_EQ(s.window.tickOf("End of Run"), 78);
    EXPECT_EQ(s.wireAt(3).mid(0, 2), (QList<QByteArray>{"!H4H", "!H4L"})); // the trap is activated
    bool injected = false;
    for (const auto& w : s.wire)
        injected = injected || (w.second == "!H1H" && w.first >= 3 && w.first < 64);
    EXPECT_TRUE(injected);
    EXPECT_TRUE(s.wireAt(64).contains("!G3L"));
    EXPECT_TRUE(s.wireAt(68).contains("!G3H"));
    EXPECT_TRUE(s.wireAt(71).contains("!G0H"));
    EXPECT_TRUE(s.wireAt(75).contains("!G0L"));
    EXPECT_TRUE(s.wireAt(75).contains("!G5H"));
    EXPECT_TRUE(s.wireAt(78).contains("!G5L"));
    ASSERT_EQ(s.sink.records.size(), 1u);
    EXPECT_FLOAT_EQ(s.sink.rec(1).rPeakHt, 100);
    EXPECT_EQ(s.sink.rec(1).rNumRawData, 10 * 4);
    // Delay 2 + vaporisation 60 + flush-desorb-cool 3 counted down.
    EXPECT_EQ(s.window.countDown.first(), "1:04");
}
