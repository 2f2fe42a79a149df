// Result files at speed, each figure measured interleaved (A, B, A, B, ...) and
// reported as min / median / max of the ratio A / B over the rounds:
//
//   backup2000      backup after one new result at 2000 results / full `bzip2 -2` of the work copy (goal <= 0.05),
//                   in the steady state of a run (the backup before last is there to be written onto)
//   backupFlat      the same backup at 8000 results / at 2000 results (goal <= 1.5)
//   save            Save of a 2000-result work copy, no slice known / `bzip2 -2 -c` of it (goal <= 0.35, 4+ cores)
//   saveAfterResult Save right after one new result (slices known) / `bzip2 -2 -c`
//   open            opening the result file (expansion, rows into the tree) / `bzip2 -dc` (goal <= 0.35, 4+ cores)
//   expand          the expansion alone / `bzip2 -dc`
//   uiHold          longest hold of the calling thread, ms (goal <= 50): result written and backup asked for;
//                   Save pressed right after a result until the event loop runs again (timer gaps)
//   peakMemory      peak resident memory of a backup while every record is rewritten at 8000 results,
//                   above the idle process, in slices (goal <= 2 per core)
//
// Rounds: TAV_ROUNDS (default 5). Run from a Release build.
#include "analysis/results/Bzip2Blocks.h"
#include "analysis/results/Bzip2File.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/SliceCache.h"
#include "bench/DayOfResults.h"
#include "platform/Globals.h"
#include "platform/TextTable.h"
#include "records/VersionConvert.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

using namespace tav;
using Clock = std::chrono::steady_clock;

namespace {

int rounds() {
    const int n = qEnvironmentVariableIntValue("TAV_ROUNDS");
    return n >= 1 ? n : 5;
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {};
    return {v.front(), v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2, v.back()};
}

void report(benchmark::State& state, const char* name, const std::vector<double>& ratios, const char* unit = "x") {
    const Spread s = spread(ratios);
    state.counters["min"] = s.min;
    state.counters["median"] = s.median;
    state.counters["max"] = s.max;
    std::printf("%-16s min %.3f%s  median %.3f%s  max %.3f%s  (%zu rounds)\n", name, s.min, unit, s.median, unit, s.max,
                unit, ratios.size());
    std::fflush(stdout);
}

struct Host : ResultFilesHost {
    QString dir;
    QString WorkingDir(int) const override { return dir; }
};

QTemporaryDir& scratch() {
    static QTemporaryDir d;
    return d;
}

// A result file of n records, their raw points a peak on a noisy baseline, as
// real signals compress; made once per size.
struct Day {
    Host host;
    QString rsf;
    std::unique_ptr<ResultFiles> rf;
    TTreeItem item;
    TMethodRec method;
    TCalibrationRec cal;
    std::vector<TPlotData> raw = std::vector<TPlotData>(MaxRawData, TPlotData{1.0f, 0.5f});
    int records;

    explicit Day(int n) : records(n) {
        QTemporaryDir& tmp = scratch();
        AppDir() = tmp.path();
        QDir(tmp.path()).mkpath("Backup");
        QDir(tmp.path()).mkpath(QString("Results%1").arg(n));
        host.dir = tmp.filePath(QString("Results%1").arg(n));
        rsf = host.dir + QString("/day%1.rsf").arg(n);
        const QString w = WorkCopyName(rsf);
        bench::WriteDayOfResults(w, n);
        BzCompressFile(w, rsf);
        item.Attribute6 = item.Attribute7 = item.Attribute8 = item.Attribute9 = "0.5";
        item.Attribute12 = item.Attribute13 = "1";
        item.Attribute21 = 45000.0;
        open();
    }
    void open() {
        rf.reset();
        QFile::remove(WorkCopyName(rsf));
        QFile::remove(scratch().filePath("Recentfiles.ini"));
        rf = std::make_unique<ResultFiles>(1, host, scratch().filePath("Recentfiles.ini"));
        if (!rf->LoadResultFile(rsf))
            std::abort();
        records = rf->Tree().CountNodes() - 1;
    }
    QString work() const { return WorkCopyName(rsf); }
    // A new result: its row appended.
    void newResult() {
        ++records;
        rf->WriteResultRecord(rsf, false, item, 1, records, method, 1.0f, cal, raw.data(), MaxRawData);
    }
    void rewrite(int recNo) { rf->WriteResultRecord(rsf, true, item, 1, recNo, method, 1.0f, cal, raw.data(), MaxRawData); }
    // Backup after one new result, until it is on disk.
    double backupAfterResult() {
        const auto t = Clock::now();
        newResult();
        rf->BackupResultFile(rsf);
        rf->WaitForBackup();
        return since(t);
    }
};

Day& day(int n) {
    static std::map<int, std::unique_ptr<Day>> days;
    auto& d = days[n];
    if (!d)
        d = std::make_unique<Day>(n);
    return *d;
}

double tool(const QStringList& args, const QString& file) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    const auto t = Clock::now();
    p.start("bzip2", QStringList(args) << file);
    if (!p.waitForFinished(1200000) || p.exitCode() != 0)
        std::abort();
    return since(t);
}

void BM_BackupAfterOneResult(benchmark::State& state) {
    Day& d = day(2000);
    // The slices become known; after the second backup its companion (the backup
    // before last) is there to be written onto.
    for (int i = 0; i < 2; ++i) {
        d.rf->BackupResultFile(d.rsf);
        d.rf->WaitForBackup();
    }
    std::vector<double> ratios;
    for (auto _ : state)
        for (int r = 0; r < rounds(); ++r) {
            const double a = d.backupAfterResult();
            const double b = tool({"-2", "-c"}, d.work());
            ratios.push_back(a / b);
            state.SetIterationTime(a);
        }
    report(state, "backup2000", ratios);
}
BENCHMARK(BM_BackupAfterOneResult)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BackupFlat(benchmark::State& state) {
    Day& small = day(2000);
    Day& big = day(8000);
    for (Day* d : {&small, &big})
        for (int i = 0; i < 2; ++i) { // as in BM_BackupAfterOneResult
            d->rf->BackupResultFile(d->rsf);
            d->rf->WaitForBackup();
        }
    std::vector<double> ratios, bigMs;
    for (auto _ : state)
        for (int r = 0; r < rounds(); ++r) {
            const double a = big.backupAfterResult();
            const double b = small.backupAfterResult();
            ratios.push_back(a / b);
            bigMs.push_back(a * 1000);
        }
    report(state, "backupFlat", ratios);
    report(state, "backup8000 ms", bigMs, "ms");
}
BENCHMARK(BM_BackupFlat)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Swallows what is written: the backup's own work without the file system's.
class NullDevice : public QIODevice {
public:
    NullDevice() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 n) override { return n; }
};

// The backup's own part (compressing what changed, joining all blocks), written
// nowhere: 8000 against 2000 results, one new result each.
void BM_BackupFlatWithoutWriting(benchmark::State& state) {
    Day& small = day(2000);
    Day& big = day(8000);
    auto compress = [](Day& d) {
        d.newResult();
        const auto t = Clock::now();
        QFile in(d.work());
        if (!in.open(QIODevice::ReadOnly))
            std::abort();
        NullDevice out;
        auto cache = SliceCache::For(d.work());
        cache->Begin(in.handle(), in.size());
        cache->Run(out);
        return since(t);
    };
    compress(small);
    compress(big);
    std::vector<double> ratios, bigMs;
    for (auto _ : state)
        for (int r = 0; r < rounds(); ++r) {
            const double a = compress(big);
            const double b = compress(small);
            ratios.push_back(a / b);
            bigMs.push_back(a * 1000);
        }
    report(state, "flat unwritten", ratios);
    report(state, "8000 unwritten", bigMs, "ms");
}
BENCHMARK(BM_BackupFlatWithoutWriting)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Save(benchmark::State& state) {
    Day& d = day(2000);
    std::vector<double> cold, warm;
    for (auto _ : state)
        for (int r = 0; r < rounds(); ++r) {
            SliceCache::Forget(d.work()); // nothing known: every slice compressed
            auto t = Clock::now();
            d.rf->SaveResultFile(d.rsf);
            const double a = since(t);
            const double b = tool({"-2", "-c"}, d.work());
            cold.push_back(a / b);
            d.newResult();
            t = Clock::now();
            d.rf->SaveResultFile(d.rsf);
            warm.push_back(since(t) / b);
        }
    report(state, "save", cold);
    report(state, "saveAfterResult", warm);
}
BENCHMARK(BM_Save)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Open(benchmark::State& state) {
    Day& d = day(2000);
    d.rf->SaveResultFile(d.rsf);
    std::vector<double> open, expand;
    for (auto _ : state)
        for (int r = 0; r < rounds(); ++r) {
            auto t = Clock::now();
            d.open();
            const double a = since(t);
            const double b = tool({"-dc"}, d.rsf);
            t = Clock::now();
            BzExpandFile(d.rsf, scratch().filePath("expanded"));
            const double e = since(t);
            open.push_back(a / b);
            expand.push_back(e / b);
        }
    QFile::remove(scratch().filePath("expanded"));
    report(state, "open", open);
    report(state, "expand", expand);
}
BENCHMARK(BM_Open)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_UiHold(benchmark::State& state) {
    Day& d = day(2000);
    d.rf->BackupResultFile(d.rsf);
    d.rf->WaitForBackup();
    std::vector<double> result, save;
    for (auto _ : state)
        for (int r = 0; r < rounds(); ++r) {
            // A result arrives: its row is written and the backup asked for.
            auto t = Clock::now();
            d.newResult();
            d.rf->BackupResultFile(d.rsf);
            result.push_back(since(t) * 1000);
            d.rf->WaitForBackup();

            // Save pressed right after a result, with the backup of that result
            // running; a 5 ms timer stands for the window's painting.
            d.newResult();
            d.rf->BackupResultFile(d.rsf);
            QEventLoop loop;
            QTimer tick;
            Clock::time_point last = Clock::now();
            double longest = 0;
            QObject::connect(&tick, &QTimer::timeout, [&] {
                longest = std::max(longest, since(last) * 1000);
                last = Clock::now();
            });
            tick.start(5);
            QTimer::singleShot(20, [&] {
                longest = 0;
                last = Clock::now();
                d.rf->SaveResultFile(d.rsf);
                longest = std::max(longest, since(last) * 1000); // until the loop runs again
                loop.quit();
            });
            loop.exec();
            save.push_back(longest);
            d.rf->WaitForBackup();
        }
    report(state, "uiHold result", result, "ms");
    report(state, "uiHold save", save, "ms");
}
BENCHMARK(BM_UiHold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    return -1;
}

void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void BM_PeakMemory(benchmark::State& state) {
    Day& d = day(8000);
    const double slice = double(kBzSliceSize) / 1024.0; // KB
    std::vector<double> during, alone;
    for (auto _ : state)
        for (int r = 0; r < rounds(); ++r) {
            // Every record rewritten, then a backup of them while they are all
            // rewritten again; against the same backup with nothing written.
            for (int k = 1; k <= d.records; ++k)
                d.rewrite(k);
            d.rf->BackupResultFile(d.rsf);
            d.rf->WaitForBackup();
            for (int k = 1; k <= d.records; ++k)
                d.rewrite(k);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            long idle = statusKb("VmRSS:");
            resetPeak();
            d.rf->BackupResultFile(d.rsf);
            {
                ResultFiles::RecordBatch batch(*d.rf);
                for (int k = 1; k <= d.records; ++k) {
                    d.item.Attribute6 = QString::number(r * 10000 + k);
                    d.item.FItemId = k;
                    d.rf->UpdateResultRecord(d.rsf, d.item, 'C');
                }
            }
            d.rf->WaitForBackup();
            during.push_back(double(statusKb("VmHWM:") - idle) / slice);

            for (int k = 1; k <= d.records; ++k)
                d.rewrite(k);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            idle = statusKb("VmRSS:");
            resetPeak();
            d.rf->BackupResultFile(d.rsf);
            d.rf->WaitForBackup();
            alone.push_back(double(statusKb("VmHWM:") - idle) / slice);
        }
    report(state, "peak rewrite", during, " slices");
    report(state, "peak alone", alone, " slices");
    std::printf("cores %d; goal: at most %d slices\n", BzThreads(), 2 * BzThreads());
}
BENCHMARK(BM_PeakMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TextTable::instance();
    std::printf("cores: %d, load average at start: ", BzThreads());
    std::ifstream load("/proc/loadavg");
    std::string l;
    std::getline(load, l);
    std::printf("%s\n", l.c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::ifstream load2("/proc/loadavg");
    std::getline(load2, l);
    std::printf("load average at end: %s\n", l.c_str());
    return 0;
}
