// Result files at the size of a long day: 2000 records, about 62 MB expanded.
//
// OpenVsTool: opening the result file until its rows are in the tree (expansion
// into the work copy, reading every record, building the rows) against the bzip2
// tool expanding the same file to /dev/null, timed alternately in the same run;
// the counter "ratio" is load / tool (goal: at most 0.35 with 4 CPUs; the threads
// follow the CPUs the process may use, e.g. `taskset -c 0-3`). bench_result_speed
// measures the same at 8000 results with min / median / max over the rounds.
//
// BackupUiHold: after each new result the run writes its record and asks for the
// backup; the counter "ui_max_ms" is the longest the calling thread was held by
// those two calls (goal: at most 50 ms), "compress_ms" how long the compression of
// the snapshot took meanwhile on its own thread, and "ratio" ui_max / 50 ms.
#include "analysis/results/Bzip2File.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "bench/BenchRun.h"
#include "bench/DayOfResults.h"
#include "platform/Globals.h"
#include "platform/TextTable.h"
#include "records/VersionConvert.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <random>

using namespace tav;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRecords = 2000;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// One data folder with a 2000-record result file, made once.
struct Data {
    QTemporaryDir tmp;
    bench::ResultHost host;
    QString rsf;
    QByteArray work;

    Data() {
        TextTable::instance();
        AppDir() = tmp.path();
        QDir(tmp.path()).mkpath("Results");
        QDir(tmp.path()).mkpath("Backup");
        host.dir = tmp.filePath("Results");
        rsf = tmp.filePath("Results/day.rsf");
        const QString w = WorkCopyName(rsf);
        work = bench::WriteDayOfResults(w, kRecords); // one record for later writes
        BzCompressFile(w, rsf);
        QFile::remove(w);
    }
};

Data& data() {
    static Data d;
    return d;
}

double toolSeconds(const QString& file) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    const auto t = Clock::now();
    p.start("bzip2", {"-dc", file});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        std::abort();
    return secondsSince(t);
}

void BM_OpenVsTool(benchmark::State& state) {
    Data& d = data();
    double tool = 0, load = 0, expand = 0;
    for (auto _ : state) {
        tool += toolSeconds(d.rsf);
        {
            const auto te = Clock::now();
            BzExpandFile(d.rsf, d.tmp.filePath("scratch"));
            expand += secondsSince(te);
        }

        QFile::remove(WorkCopyName(d.rsf));
        QFile::remove(d.tmp.filePath("Recentfiles.ini"));
        const auto t = Clock::now();
        auto rf = std::make_unique<ResultFiles>(1, d.host);
        if (!rf->LoadResultFile(d.rsf) || rf->Tree().CountNodes() != kRecords + 1)
            std::abort();
        const double s = secondsSince(t);
        load += s;
        state.SetIterationTime(s);
    }
    state.counters["tool_s"] = tool / double(state.iterations());
    state.counters["load_s"] = load / double(state.iterations());
    state.counters["ratio"] = load / tool;
    state.counters["expand_s"] = expand / double(state.iterations());
}
BENCHMARK(BM_OpenVsTool)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A freshly loaded 2000-record file and one result row to write into it.
struct BackupRun {
    Data& d = data();
    std::unique_ptr<ResultFiles> rf;
    TTreeItem item;
    TMethodRec method;
    TCalibrationRec cal;
    std::vector<TPlotData> raw = std::vector<TPlotData>(MaxRawData, TPlotData{1.0f, 0.5f});
    int recNo = kRecords;

    BackupRun() {
        QFile::remove(WorkCopyName(d.rsf));
        QFile::remove(d.tmp.filePath("Recentfiles.ini"));
        rf = std::make_unique<ResultFiles>(1, d.host);
        if (!rf->LoadResultFile(d.rsf))
            std::abort();
        item.Attribute6 = item.Attribute7 = item.Attribute8 = item.Attribute9 = "0.5";
        item.Attribute12 = item.Attribute13 = "1";
    }
    void write(bool overwrite, int nodeId, int rec) {
        rf->WriteResultRecord(d.rsf, overwrite, item, nodeId, rec, method, 1.0f, cal, raw.data(), MaxRawData);
    }
};

void BM_BackupUiHold(benchmark::State& state) {
    BackupRun run;
    auto& rf = run.rf;
    const QString& rsf = run.d.rsf;
    double uiMax = 0, compress = 0;
    for (auto _ : state) {
        const auto t = Clock::now();
        run.write(false, 1, ++run.recNo);
        rf->BackupResultFile(rsf);
        const double ui = secondsSince(t);
        uiMax = std::max(uiMax, ui);
        state.SetIterationTime(ui);
        // The next result comes once the backup ran (a run takes minutes).
        rf->WaitForBackup();
        compress += secondsSince(t);
    }
    state.counters["ui_max_ms"] = uiMax * 1000;
    state.counters["compress_ms"] = compress * 1000 / double(state.iterations());
    state.counters["ratio"] = uiMax * 1000 / 50.0;
}
BENCHMARK(BM_BackupUiHold)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Results arriving faster than backups end: every request returns at once and the
// last state is backed up.
void BM_BackupBurstUiHold(benchmark::State& state) {
    BackupRun run;
    auto& rf = run.rf;
    const QString& rsf = run.d.rsf;
    double uiMax = 0;
    for (auto _ : state) {
        const auto t = Clock::now();
        // The sample row rewritten (its old bytes kept for the running backup),
        // the replicate row appended.
        run.write(true, 0, 1);
        run.write(false, 1, ++run.recNo);
        rf->BackupResultFile(rsf);
        const double ui = secondsSince(t);
        uiMax = std::max(uiMax, ui);
        state.SetIterationTime(ui);
    }
    rf->WaitForBackup();
    state.counters["ui_max_ms"] = uiMax * 1000;
    state.counters["ratio"] = uiMax * 1000 / 50.0;
}
BENCHMARK(BM_BackupBurstUiHold)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
