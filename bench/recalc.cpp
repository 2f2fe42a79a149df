// Recalculating every result of a 2000-record result work copy after a calibration
// change (read each row's record, rewrite it with the new concentration), against
// an in-place read and write of the same records, measured interleaved over
// TAV_ROUNDS rounds (default 5); min / median / max of the ratio (goal <= 1.5).
// RecalcStall: the longest gap of a 5 ms timer on the calling thread (the window's
// painting) while 8000 results are recalculated, ms (goal <= 50).
#include "analysis/calibration/Calibration.h"
#include "analysis/calibration/Recalculation.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/ResultRows.h"
#include "bench/BenchRun.h"
#include "platform/Globals.h"
#include "records/StreamRec.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <memory>
#include <vector>

using namespace tav;
using namespace tav::bench;

namespace {

constexpr int kRecords = 2000;

// Members are destroyed from last to first, so recalc goes before the page and files it was built
// on, and the temporary directory is removed last. Keep this order when adding members.
struct Fixture {
    QTemporaryDir dir;
    ResultHost host;
    std::unique_ptr<ResultFiles> files;
    std::unique_ptr<TCalibration> page;
    std::unique_ptr<TResultRecalculation> recalc;
    QString work, copy;

    explicit Fixture(int records) {
        // AppDir is one value for the whole process, so the fixture built last decides it. It is
        // set before ResultFiles and the calibration page are created.
        AppDir() = dir.path();
        host.dir = dir.path();
        files = std::make_unique<ResultFiles>(1, host);
        files->CurrentResFile = dir.filePath("bench.rsf");
        page = std::make_unique<TCalibration>(1);
        recalc = std::make_unique<TResultRecalculation>(*files, *page);
        // One signal is filled once and stored in every record; only the row is filled anew for
        // each k.
        TPlotData raw[MaxRawData];
        fillRaw(raw);
        TResultRows& rows = files->RunResult();
        for (int k = 0; k < records; ++k) {
            TTreeItem* it = AddResultItem(rows, -1);
            fillRow(it, k, "Sample", "D", "Se");
            // The row's own id serves as its record number, which ties tree row and record
            // together; false appends the record instead of overwriting one.
            files->WriteResultRecord(files->CurrentResFile, false, *it, 0, it->FItemId, TMethodRec{}, 0,
                                     TCalibrationRec{}, raw, MaxRawData);
        }
        files->Tree().Recalc();
        work = WorkCopyName(files->CurrentResFile);
        copy = dir.filePath("plain.copy");
    }
};

// Built on the first call, before the caller starts timing, and kept until the process ends, so
// the cost of writing the records stays out of the figures.
Fixture& fixture() {
    static Fixture f(kRecords);
    return f;
}

// Interleaved rounds: recalculation, then the in-place read and write.
void BM_RecalculateVsInPlace(benchmark::State& state) {
    Fixture& f = fixture();
    // Raised before each recalculation: five rounds use slopes of about 2.001 to 2.005.
    float slope = 2.0f;
    std::vector<double> ratios, recalcMs, plainMs;
    for (auto _ : state)
        for (int r = 0; r < rounds(); ++r) {
            slope += 0.001f; // a new fit every time, so every record is rewritten
            const double a = seconds([&] {
                f.recalc->RecalculateResults('C', 0.5f, slope, "D", 0, 0, 0, 0, 0, 0, ftLeastSquares);
            });
            const double b = seconds([&] { inPlace(f.work, kRecords); });
            ratios.push_back(a / b);
            recalcMs.push_back(a * 1000);
            plainMs.push_back(b * 1000);
            // Manual times add up within an iteration, so the time the library shows is the sum
            // over all rounds: five rounds of 30 ms show as 150 ms.
            state.SetIterationTime(a);
        }
    std::sort(ratios.begin(), ratios.end());
    std::sort(recalcMs.begin(), recalcMs.end());
    std::sort(plainMs.begin(), plainMs.end());
    // Index of the middle value: 2 of 5 rounds, and for an even count the upper of the two middle
    // ones. The three vectors are sorted separately, so the printed median times need not come
    // from the round with the median ratio. At least one round is needed.
    const size_t m = ratios.size() / 2;
    state.counters["min"] = ratios.front();
    state.counters["median"] = ratios[m];
    state.counters["max"] = ratios.back();
    std::printf("recalculation / in-place read and write: min %.2fx  median %.2fx  max %.2fx  (%zu rounds; "
                "median %.1f ms / %.1f ms; rows %d)\n",
                ratios.front(), ratios[m], ratios.back(), ratios.size(), recalcMs[m], plainMs[m],
                f.files->Tree().CountRows() - 1);
}

// Each round runs its own event loop: a timer records the gaps between its ticks, and a single
// shot starts the recalculation from inside that loop, as a user action would.
void BM_RecalcStall(benchmark::State& state) {
    static Fixture f(8000);
    float slope = 2.0f;
    std::vector<double> stalls;
    for (auto _ : state)
        for (int r = 0; r < rounds(); ++r) {
            slope += 0.001f;
            QEventLoop loop;
            QTimer tick;
            auto last = std::chrono::steady_clock::now();
            double longest = 0;
            // Measures the time since the previous call and keeps the largest. Ticks at 5, 10 and
            // 48 ms give gaps of 5 and 38 ms, so longest becomes 38.
            auto gap = [&] {
                const auto now = std::chrono::steady_clock::now();
                longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
                last = now;
            };
            QObject::connect(&tick, &QTimer::timeout, gap);
            // During the recalculation this timer can fire only if events are processed there;
            // otherwise the whole call counts as one gap.
            tick.start(5);
            QTimer::singleShot(20, [&] {
                // Drops the gaps seen while the loop was starting up, so only the recalculation is
                // measured.
                longest = 0;
                last = std::chrono::steady_clock::now();
                f.recalc->RecalculateResults('C', 0.5f, slope, "D", 0, 0, 0, 0, 0, 0, ftLeastSquares);
                // Counts the stretch from the last tick to the return. Without it, a recalculation
                // that let no tick through would report 0.
                gap();
                loop.quit();
            });
            // Blocks until quit, so the locals captured by reference outlive both callbacks.
            loop.exec();
            stalls.push_back(longest);
        }
    std::sort(stalls.begin(), stalls.end());
    std::printf("longest UI-thread stall recalculating %d results: min %.1f ms  median %.1f ms  max %.1f ms  (%zu "
                "rounds; goal <= 50 ms)\n",
                f.files->Tree().CountRows() - 1, stalls.front(), stalls[stalls.size() / 2], stalls.back(), stalls.size());
}

} // namespace

BENCHMARK(BM_RecalcStall)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// One iteration, because the rounds are looped inside; manual time keeps the in-place pass out of
// the reported time.
BENCHMARK(BM_RecalculateVsInPlace)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
