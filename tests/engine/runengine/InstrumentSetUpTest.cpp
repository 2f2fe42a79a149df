#include "RunHarness.h"

#include <gtest/gtest.h>

using namespace tav;
using namespace tav::test;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// The set-up from the method, by model: the phase lengths the run counts, the
// live chart's time span, and the pump and gas commands (none for the
// Keldermont, none for the pumps the user has taken over on the front panel).
TEST(InstrumentSetUp, PhaseLengthsTotalTimeAndPumpsByModel) {
    struct Case {
        const char* name;
        sim::AnalyserModel model;
        bool override;
        int pump1, pump2; // radio indexes: 10 %, 50 %, 100 %; others send nothing
        int delay, analysis, memory, flush, heat, cool, vaporisation, fdc;
        int totalTime;
        QList<QByteArray> pumpAndGas;
    };
    const Case cases[] = {
        {"hydride", sim::AnalyserModel::Brandolin, false, 1, 0, 3, 4, 2, 0, 0, 0, 0, 0, 9,
         {"!J7F", "!K19", "!G1H", "!G2H"}},
        {"pumps taken over", sim::AnalyserModel::Brandolin, true, 1, 0, 3, 4, 2, 0, 0, 0, 0, 0, 9, {"!G1H", "!G2H"}},
        {"no pump choice", sim::AnalyserModel::Ostrel, false, 3, 2, 3, 4, 2, 0, 0, 0, 0, 0, 9,
         {"!KFF", "!G1H", "!G2H"}},
        {"trap", sim::AnalyserModel::Corvath, false, 2, 2, 3, 4, 2, 2, 3, 2, 0, 0, 7,
         {"!JFF", "!KFF", "!G1H", "!G2H"}},
        // Trap delay 2, vaporisation 1 minute, flush + desorb + cool 1 + 1 + 1.
        {"Keldermont", sim::AnalyserModel::KD, false, 1, 1, 2, 4, 2, 2, 3, 2, 60, 3, 7, {}},
        {"AA V3 keeps the chart span", sim::AnalyserModel::AA_V3, false, 1, 1, 3, 4, 2, 0, 0, 0, 0, 0, 42,
         {"!J7F", "!K7F", "!G1H", "!G2H"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = c.model, .sampType = 1});
        TMethodRec& m = s.method.CurrentSettings;
        m.MthPump1Speed = c.pump1;
        m.MthPump2Speed = c.pump2;
        m.MthOrlakTime.pVaporisation = 1;
        s.inst->OverridePumpCtrl = c.override;
        s.method.TotalTime = 42;
        s.engine->SetUpInstrumentFromMethod();
        const TRunTiming& t = s.engine->Timing;
        EXPECT_EQ(t.DelayTime, c.delay);
        EXPECT_EQ(t.AnalysisTime, c.analysis);
        EXPECT_EQ(t.MemoryTime, c.memory);
        EXPECT_EQ(t.FlushTime, c.flush);
        EXPECT_EQ(t.HeatTime, c.heat);
        EXPECT_EQ(t.CoolTime, c.cool);
        EXPECT_EQ(t.VaporisationTime, c.vaporisation);
        EXPECT_EQ(t.FDC_Time, c.fdc);
        EXPECT_EQ(s.method.TotalTime, c.totalTime);
        RunHarness::Settle();
        h.collectWire(s);
        QList<QByteArray> pumpAndGas;
        for (const auto& w : s.wire)
            if (w.second.startsWith("!J") || w.second.startsWith("!K") || w.second.startsWith("!G"))
                pumpAndGas << w.second;
        EXPECT_EQ(pumpAndGas, c.pumpAndGas);
    }
}
