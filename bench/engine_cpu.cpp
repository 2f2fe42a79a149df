// The run engine's CPU time per simulated hour of a two-slot run, against the
// hour it simulates. Two analysers (a Brandolin with the 46.110, a Corvath
// with the 46.330) run a sequence of standards and samples on in-process
// simulators for 3600 one-second ticks, four readings a second each. The CPU
// time counted is the whole process's: engine, drivers, simulators and the
// fake ports, so it is an upper bound for the engine alone.
//
// Goal: below 1 % of one core (36 s of CPU for the simulated hour).
#include "engine/runengine/RunHarness.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <ctime>

using namespace tav;
using namespace tav::test;

namespace {

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void fill(RunSlot& s) {
    TMethodRec& m = s.method.CurrentSettings;
    m.MthTime.pDelay = 20;
    m.MthTime.pAnalysis = 30;
    m.MthTime.pMemory = 10;
    m.MthGTime.pFlush = 20;
    m.MthGTime.pHeat = 20;
    m.MthGTime.pCool = 20;
    s.Rows({{"1", "1", "Cal", "10", "new"}, {"2", "1", "Cal", "20"}});
    for (int i = 0; i < 120; ++i)
        s.Rows({{QString::number(3 + i % 18), "1", "Sample", QStringLiteral("S%1").arg(i), "", "1", "1"}});
}

void BM_EngineHourTwoSlots(benchmark::State& state) {
    for (auto _ : state) {
        RunHarness h;
        RunSlot& one = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
        RunSlot& two = h.AddSlot({.inst = 2, .model = sim::AnalyserModel::Corvath, .sampType = 3});
        fill(one);
        fill(two);
        one.engine->Start();
        two.engine->Start();
        const double cpu0 = cpuSeconds();
        for (int t = 0; t < 3600 && h.anyRunning(); ++t)
            h.Step();
        const double cpu = cpuSeconds() - cpu0;
        state.counters["cpu_s_per_sim_hour"] = cpu;
        state.counters["percent_of_core"] = cpu / 3600.0 * 100.0;
        state.counters["results"] = double(one.sink.records.size() + two.sink.records.size());
        one.engine->Abort();
        two.engine->Abort();
    }
}
BENCHMARK(BM_EngineHourTwoSlots)->Iterations(1)->Repetitions(5)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
