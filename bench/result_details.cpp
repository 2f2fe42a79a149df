// Opening the details of one result: only its record and its replicates' are read,
// so a day's file costs what a short one does.
//
//   details8000    DisplayRecord of the last sample (with three replicates) in an
//                  8000-result file / the same in a 100-result file (goal <= 1.5)
//
// Each round times both, interleaved; the report is min / median / max of the ratio.
// Rounds: TAV_ROUNDS (default 15). Run from a Release build.
#include "analysis/results/ResultRows.h"
#include "bench/DayOfResults.h"
#include "platform/Dialogs.h"
#include "platform/TextTable.h"
#include "review/details/ResultDetails.h"
#include "treegrid/tree/Tree.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tav;

namespace {

// A result file's work copy and its tree: a sample row for every fourth record
// with the next three as its replicates, ids = record numbers.
struct DayFile {
    QString resultFile;
    TTreeManager manager;
    TTree tree{&manager};
    int lastSampleRow = 0;

    DayFile(const QString& folder, int n) {
        resultFile = folder + QStringLiteral("/day%1.rsf").arg(n);
        bench::WriteDayOfResults(folder + QStringLiteral("/day%1.~rsf").arg(n), n);
        TResultRows rows{&manager, &tree, nullptr, nullptr, 0, -1, {}};
        for (int k = 0; k < n; ++k) {
            TTreeItem* it = k % 4 == 0 ? AddResultItem(rows, -1) : AddResultSubItem(rows);
            it->Attribute3 = QStringLiteral("Sample");
        }
        tree.Recalc();
        // The last sample row: rows count from 2 after the hidden root; expanded
        // samples show their replicates below them.
        lastSampleRow = tree.CountRows() - 3;
    }
};

double timeOpen(DayFile& f, TResultDetails& d) {
    QElapsedTimer t;
    t.start();
    if (!d.DisplayRecord(f.resultFile, f.tree, f.lastSampleRow) || d.recordsRead != 3)
        std::abort();
    return double(t.nsecsElapsed());
}

void BM_Details(benchmark::State& state) {
    static QTemporaryDir dir;
    static std::unique_ptr<DayFile> small, large;
    if (!small) {
        small = std::make_unique<DayFile>(dir.path(), 100);
        large = std::make_unique<DayFile>(dir.path(), 8000);
    }
    DayFile& f = state.range(0) == 100 ? *small : *large;
    TResultDetails d;
    for (auto _ : state)
        benchmark::DoNotOptimize(timeOpen(f, d));
}
BENCHMARK(BM_Details)->Arg(100)->Arg(8000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TextTable::instance().setActiveLanguage(TextTable::English);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    QTemporaryDir dir;
    DayFile small(dir.path(), 100), large(dir.path(), 8000);
    const int rounds = std::max(1, qEnvironmentVariableIntValue("TAV_ROUNDS") > 0 ? qEnvironmentVariableIntValue("TAV_ROUNDS") : 15);
    TResultDetails d;
    timeOpen(small, d); // warm both files alike
    timeOpen(large, d);
    std::vector<double> ratios;
    for (int r = 0; r < rounds; ++r) {
        const double a = timeOpen(large, d);
        const double b = timeOpen(small, d);
        ratios.push_back(a / b);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("details8000  min %.3f  median %.3f  max %.3f  (8000 / 100 results, goal <= 1.5)\n", ratios.front(),
                ratios[ratios.size() / 2], ratios.back());
    benchmark::Shutdown();
    return 0;
}
