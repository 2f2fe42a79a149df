// The editor's recalculation after a fit change on its calibration page: the page
// refits the entry of "EditorCal.lib" and every result measured with it is computed
// again from its stored record and written back in place. Measured in interleaved
// rounds (TAV_ROUNDS, default 5) against an in-place read and write of the same
// 2000 records (goal <= 1.5x), and 8000 results against 2000 (goal <= 4.5x);
// min / median / max of each ratio.
#include "analysis/calibration/Calibration.h"
#include "analysis/calibration/Recalculation.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/ResultRows.h"
#include "bench/BenchRun.h"
#include "editor/EditorWindow.h"
#include "platform/Globals.h"
#include "platform/ScriptedDialogs.h"
#include "records/StreamRec.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace tav;
using namespace tav::bench;

namespace {

// A result file of `samples` sample rows, every fourth with two replicates, all
// measured with the calibration "C1" shown on an editor calibration page.
struct Fixture {
    QTemporaryDir dir;
    ResultHost host;
    std::unique_ptr<ResultFiles> files;
    std::unique_ptr<TCalibration> page;
    std::unique_ptr<TResultRecalculation> recalc;
    QString work;
    int records = 0;

    explicit Fixture(int samples) {
        host.dir = dir.path();
        files = std::make_unique<ResultFiles>(1, host);
        files->CurrentResFile = dir.filePath("bench.rsf");
        page = std::make_unique<TCalibration>(1);
        recalc = std::make_unique<TResultRecalculation>(*files, *page);
        SetUpEditorCalibration(*page, *recalc);

        TPlotData raw[MaxRawData];
        fillRaw(raw);
        TResultRows& rows = files->RunResult();
        auto fill = [](TTreeItem* it, int k, const QString& type) { fillRow(it, k, type, "C1", "Hg"); };
        TMethodRec method;
        method.MthName = "Hg";
        method.MthMeasureMode = "Height";
        int k = 0;
        while (records < samples) {
            TTreeItem* it = AddResultItem(rows, -1);
            fill(it, k, "Sample");
            files->WriteResultRecord(files->CurrentResFile, false, *it, 0, it->FItemId, method, 0, TCalibrationRec{},
                                     raw, MaxRawData);
            ++records;
            const int parent = it->FItemId;
            for (int r = 0; r < 2 && k % 4 == 0 && records < samples; ++r) {
                rows.rParentId = parent;
                TTreeItem* rep = AddResultSubItem(rows);
                fill(rep, k + r + 1, kNoValue);
                files->WriteResultRecord(files->CurrentResFile, false, *rep, 1, rep->FItemId, method, 0,
                                         TCalibrationRec{}, raw, MaxRawData);
                ++records;
            }
            ++k;
        }
        files->Tree().Recalc();
        work = WorkCopyName(files->CurrentResFile);

        // The calibration of the rows, shown as the editor shows a file's first one.
        AppDir() = dir.path();
        TCalibrationRec cal;
        const float conc[] = {1, 2, 4, 8}, ht[] = {2.6f, 4.4f, 8.7f, 16.5f};
        cal.NumPoints = 4;
        for (int i = 0; i < 4; ++i) {
            cal.CalPoints[size_t(i)].Include = "Yes";
            cal.CalPoints[size_t(i)].Position = QString::number(i + 1);
            cal.CalPoints[size_t(i)].Runs = "1";
            cal.CalPoints[size_t(i)].Conc = conc[i];
            cal.CalPoints[size_t(i)].PkHt = ht[i];
            cal.CalPoints[size_t(i)].PkArea = ht[i] * 3;
            cal.CalPoints[size_t(i)].CDateTime = "05 Mar 2024 09:00";
        }
        page->ShowStoredCalibration(cal, "C1", "Hg", "Height", 0);
    }

    // A fit change on the page: refit, rewrite the entry, recalculate every row.
    void changeFit() {
        AppDir() = dir.path();
        page->ChangeFitType(page->fitType() == ftLeastSquares ? ftQuadratic : ftLeastSquares);
    }
};

struct Spread {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    void print(const char* what, const char* goal) {
        std::sort(v.begin(), v.end());
        std::printf("%s: min %.2fx  median %.2fx  max %.2fx  (%zu rounds; goal %s)\n", what, v.front(), v[v.size() / 2],
                    v.back(), v.size(), goal);
    }
};

void BM_EditorRecalculation(benchmark::State& state) {
    ScriptedDialogs dialogs; // "Recalculate the results?": Yes
    Fixture small(2000), large(8000);
    Spread vsPlain, vsSmall;
    std::vector<double> smallMs, largeMs, plainMs;
    for (auto _ : state)
        for (int r = 0; r < rounds(); ++r) {
            const double a = seconds([&] { small.changeFit(); });
            const double b = seconds([&] { inPlace(small.work, small.records); });
            const double c = seconds([&] { large.changeFit(); });
            vsPlain.add(a / b);
            vsSmall.add(c / a);
            smallMs.push_back(a * 1000);
            plainMs.push_back(b * 1000);
            largeMs.push_back(c * 1000);
            state.SetIterationTime(a);
        }
    for (auto* v : {&smallMs, &plainMs, &largeMs})
        std::sort(v->begin(), v->end());
    const size_t m = smallMs.size() / 2;
    vsPlain.print("recalculating 2000 results after a fit change / in-place read and write", "<= 1.5x");
    vsSmall.print("recalculating 8000 results / 2000 results", "<= 4.5x");
    std::printf("medians: 2000 results %.1f ms, in-place %.1f ms, 8000 results %.1f ms\n", smallMs[m], plainMs[m],
                largeMs[m]);
}

} // namespace

BENCHMARK(BM_EditorRecalculation)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
