#include "RunHarness.h"

#include <gtest/gtest.h>

using namespace tav;
using namespace tav::test;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

TEST(RunEngineProbe, HydrideFirstLook) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
    s.Rows({{"1", "1", "Cal", "10", "new"}, {"2", "1", "Cal", "20"}, {"3", "2", "Sample", "Tap", "", "1", "1"}});
    s.peakOf["Tap"] = 150;
    ASSERT_TRUE(s.engine->Start());
    const int ticks = h.RunUntilDone();
    for (const auto& e : s.window.status)
        std::cout << e.tick << " " << e.text.toStdString() << "\n";
    for (const auto& w : s.wire)
        std::cout << "wire " << w.first << " " << w.second.toStdString() << "\n";
    std::cout << "ticks " << ticks << " records " << s.sink.records.size() << "\n";
    for (const QString& m : h.dialogs.texts())
        std::cout << "dlg " << m.toStdString() << "\n";
    if (s.samplerSim)
        std::cout << "sampler " << s.samplerSim->commands().join("|").toStdString() << "\n";
}
