// Result files at speed, each figure measured interleaved (A, B, A, B, ...) and
// reported as min / median / max over the rounds. Signals are a peak on a noisy
// baseline, also in the results written during the benchmarks. Goals:
//
//   backup2000       backup after one new result at 2000 results / full `bzip2 -2` of the work copy (<= 0.05),
//                    in the steady state of a run (the backup before last is there to be written onto)
//   backupFlat       the same backup at 8000 results / at 2000 results (<= 1.5)
//   backupAfterSave  at 8000 results, Save, one new result, backup / full `bzip2 -2` (<= 0.05)
//   save             Save of an 8000-result work copy, no slice known / `bzip2 -2 -c` (<= 0.35 with 4 CPUs),
//                    and / `lbzip2 -2 -n <threads>` (aim <= 1.25)
//   open             opening the 8000-result file (expansion, rows into the tree) / `bzip2 -dc` (<= 0.35 with
//                    4 CPUs), and / `lbzip2 -dc -n <threads>` (aim <= 1.25); saveAfterOpen: the first Save
//                    after it with one new result, ms (its file and backup written and synced)
//   stall            longest gap of a 5 ms timer on the calling thread (the window's painting) during open,
//                    Save after a result, backup after a result and close of 8000 results, ms (<= 50)
//   memory           each in a process of its own, from its start: peak resident memory above the idle
//                    program while opening one 8000-result file (<= 64 MB) and two in two slots (<= 128 MB),
//                    memory held while they are open (<= 32 MB, two <= 64 MB), and the peak of a backup
//                    while every record is rewritten
//
// Tools for a profiler: `--day FILE` writes an 8000-result work copy, `--compress IN OUT`,
// `--expand IN OUT`, `--open RSF` (opening RSF, timed) and `--save RSF` (Save of the work copy beside RSF, timed).
//
// Threads: the CPUs the process may use (run it under `taskset -c 0-3` for 4), or TAV_FILE_THREADS.
// Rounds: TAV_ROUNDS (default 5). Run from a Release build.
#include "analysis/results/Bzip2Blocks.h"
#include "analysis/results/Bzip2File.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/SliceCache.h"
#include "bench/DayOfResults.h"
#include "platform/Globals.h"
#include "platform/TextTable.h"
#include "records/RecordBytes.h"
#include "records/ResultRecords.h"
#include "records/VersionConvert.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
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
    std::vector<TPlotData> raw = std::vector<TPlotData>(MaxRawData);
    std::mt19937 gen{7};
    int records;

    // A new measurement: a peak on a noisy baseline, as the file's own rows.
    void measure() {
        std::normal_distribution<float> noise(0.0f, 0.01f);
        for (int i = 0; i < MaxRawData; ++i) {
            const float t = float(i) / 60.0f;
            const float peak = std::exp(-(t - 30.0f) * (t - 30.0f) / 8.0f);
            raw[size_t(i)] = {t, 0.02f + peak + noise(gen)};
        }
    }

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
        closed();
        load();
    }
    // No slot, no work copy: as before the user opens the file.
    void closed() {
        rf.reset();
        QFile::remove(WorkCopyName(rsf));
        QFile::remove(scratch().filePath("Recentfiles.ini"));
        rf = std::make_unique<ResultFiles>(1, host, scratch().filePath("Recentfiles.ini"));
    }
    void load() {
        if (!rf->LoadResultFile(rsf))
            std::abort();
        records = rf->Tree().CountNodes() - 1;
    }
    QString work() const { return WorkCopyName(rsf); }
    // A new result: its row appended.
    void newResult() {
        measure();
        ++records;
        rf->WriteResultRecord(rsf, false, item, 1, records, method, 1.0f, cal, raw.data(), MaxRawData);
    }
    void rewrite(int recNo) {
        measure();
        rf->WriteResultRecord(rsf, true, item, 1, recNo, method, 1.0f, cal, raw.data(), MaxRawData);
    }
    // Backup after one new result, until it is on disk.
    double backupAfterResult() {
        const auto t = Clock::now();
        newResult();
        rf->BackupResultFile(rsf);
        rf->WaitForBackup();
        return since(t);
    }
};

// The days made, closed at the end of main (while what their files need is there).
std::map<int, std::unique_ptr<Day>>& days() {
    static std::map<int, std::unique_ptr<Day>> all;
    return all;
}

Day& day(int n) {
    auto& d = days()[n];
    if (!d)
        d = std::make_unique<Day>(n);
    return *d;
}

double tool(const QStringList& args, const QString& file, const QString& program = "bzip2") {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    const auto t = Clock::now();
    p.start(program, QStringList(args) << file);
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

bool haveLbzip2() {
    static const bool have = QProcess::execute("sh", {"-c", "command -v lbzip2 >/dev/null"}) == 0;
    return have;
}

int openSize() {
    const int n = qEnvironmentVariableIntValue("TAV_OPEN_RESULTS");
    return n >= 1 ? n : 8000;
}

void BM_Save(benchmark::State& state) {
    Day& d = day(openSize());
    const QString n = QString::number(BzThreads());
    std::vector<double> cold, warm, lb;
    for (auto _ : state)
        for (int r = 0; r < rounds(); ++r) {
            SliceCache::Forget(d.work()); // nothing known: every slice compressed
            auto t = Clock::now();
            d.rf->SaveResultFile(d.rsf);
            const double a = since(t);
            const double b = tool({"-2", "-c"}, d.work());
            cold.push_back(a / b);
            if (haveLbzip2())
                lb.push_back(a / tool({"-2", "-c", "-n", n}, d.work(), "lbzip2"));
            d.newResult();
            t = Clock::now();
            d.rf->SaveResultFile(d.rsf);
            warm.push_back(since(t) / b);
        }
    report(state, "save", cold);
    if (!lb.empty())
        report(state, "save/lbzip2", lb);
    report(state, "saveAfterResult", warm);
    std::printf("(%d results, %d threads; goals: save <= 0.35x with 4 CPUs, save/lbzip2 <= 1.25x)\n", d.records,
                BzThreads());
}
BENCHMARK(BM_Save)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BackupAfterSave(benchmark::State& state) {
    Day& d = day(openSize());
    std::vector<double> ratios;
    for (auto _ : state)
        for (int r = 0; r < rounds(); ++r) {
            d.rf->SaveResultFile(d.rsf);
            const double a = d.backupAfterResult();
            const double b = tool({"-2", "-c"}, d.work());
            ratios.push_back(a / b);
        }
    report(state, "backupAfterSave", ratios);
    std::printf("(%d results; goal <= 0.05x)\n", d.records);
}
BENCHMARK(BM_BackupAfterSave)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Open(benchmark::State& state) {
    Day& d = day(openSize());
    d.rf->SaveResultFile(d.rsf);
    const QString n = QString::number(BzThreads());
    std::vector<double> open, expand, lb, firstSave;
    for (auto _ : state)
        for (int r = 0; r < rounds(); ++r) {
            auto t = Clock::now();
            d.open();
            const double a = since(t);
            // The first Save after opening, one new result in: reuses the blocks found
            // by the expansion without reading them back.
            d.newResult();
            t = Clock::now();
            d.rf->SaveResultFile(d.rsf);
            firstSave.push_back(since(t) * 1000);
            const double b = tool({"-dc"}, d.rsf);
            if (haveLbzip2())
                lb.push_back(a / tool({"-dc", "-n", n}, d.rsf, "lbzip2"));
            t = Clock::now();
            BzExpandFile(d.rsf, scratch().filePath("expanded"));
            const double e = since(t);
            open.push_back(a / b);
            expand.push_back(e / b);
        }
    QFile::remove(scratch().filePath("expanded"));
    report(state, "open", open);
    if (!lb.empty())
        report(state, "open/lbzip2", lb);
    report(state, "expand", expand);
    report(state, "saveAfterOpen", firstSave, " ms");
    std::printf("(%d results, %d threads; goals: open <= 0.35x with 4 CPUs, open/lbzip2 <= 1.25x)\n", d.records,
                BzThreads());
}
BENCHMARK(BM_Open)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The longest the calling thread's event loop was held while `op` ran, ms: a 5 ms
// timer stands for the window's painting; `op` starts from the event loop.
double longestStall(const std::function<void()>& op) {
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
        op();
        longest = std::max(longest, since(last) * 1000); // until the loop runs again
        loop.quit();
    });
    loop.exec();
    return longest;
}

void BM_UiStall(benchmark::State& state) {
    Day& d = day(openSize());
    d.rf->SaveResultFile(d.rsf);
    std::vector<double> open, save, backup, result, close;
    for (auto _ : state)
        for (int r = 0; r < rounds(); ++r) {
            d.closed();
            open.push_back(longestStall([&] { d.load(); }));
            d.rf->BackupResultFile(d.rsf);
            d.rf->WaitForBackup();
            // A result arrives: its row is written and the backup asked for, which
            // runs while the loop goes on.
            backup.push_back(longestStall([&] {
                QCoreApplication::processEvents(); // an earlier backup's report is not this one's
                d.newResult();
                QEventLoop wait;
                QObject::connect(d.rf.get(), &ResultFiles::backupFinished, &wait, &QEventLoop::quit);
                d.rf->BackupResultFile(d.rsf);
                wait.exec();
            }));
            d.rf->WaitForBackup();
            // Save pressed right after a result, with the backup of that result running.
            save.push_back(longestStall([&] {
                d.newResult();
                d.rf->BackupResultFile(d.rsf);
                d.rf->SaveResultFile(d.rsf);
            }));
            d.rf->WaitForBackup();
            d.rf->ResModified = false; // no question
            close.push_back(longestStall([&] { d.rf->CloseResultFile(false); }));
            d.open();
        }
    report(state, "stall open", open, "ms");
    report(state, "stall backup", backup, "ms");
    report(state, "stall save", save, "ms");
    report(state, "stall close", close, "ms");
    std::printf("(%d results; goal <= 50 ms; recalculation: bench_recalc)\n", d.records);
}
BENCHMARK(BM_UiStall)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    return -1;
}

// In a process of its own (so that the peak counts from its start): opens the
// result files named, one per slot, and prints "idle peak held" in KB.
int memoryChild(const QStringList& files, bool rewrite) {
    TextTable::instance();
    const QString base = QFileInfo(files.front()).dir().path();
    AppDir() = base;
    QDir(base).mkpath("Backup");
    Host host;
    host.dir = base;
    std::vector<std::unique_ptr<ResultFiles>> open;
    for (int i = 0; i < int(files.size()); ++i) {
        QFile::remove(WorkCopyName(files[i]));
        open.push_back(std::make_unique<ResultFiles>(i + 1, host, base + "/Recentfiles.ini"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long idle = statusKb("VmRSS:");
    for (int i = 0; i < int(files.size()); ++i)
        if (!open[size_t(i)]->LoadResultFile(files[i]))
            return 1;
    long afterOpen = statusKb("VmHWM:");
    if (rewrite) {
        // Every record rewritten while a backup of them runs.
        ResultFiles& rf = *open.front();
        const QString rsf = files.front();
        rf.BackupResultFile(rsf);
        const int n = rf.Tree().CountNodes() - 1;
        {
            ResultFiles::RecordBatch batch(rf);
            for (int k = 1; k <= n; ++k)
                rf.PatchResultRecord(rsf, k, [k](char* b) { rec::putF32(b, ResLayout<9>::rConc, float(k)); });
        }
        rf.WaitForBackup();
        rf.BackupResultFile(rsf);
        rf.WaitForBackup();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long held = statusKb("VmRSS:");
    std::printf("%ld %ld %ld %ld\n", idle, afterOpen, statusKb("VmHWM:"), held);
    for (auto& s : open)
        QFile::remove(WorkCopyName(s->CurrentResFile));
    return 0;
}

void BM_Memory(benchmark::State& state) {
    Day& d = day(openSize());
    d.rf->SaveResultFile(d.rsf);
    // Files of their own, away from the slots of this process.
    const QString dir = scratch().filePath("Memory");
    QDir(dir).mkpath(".");
    const QString one = dir + "/one.rsf", two = dir + "/two.rsf";
    for (const QString& f : {one, two}) {
        QFile::remove(f);
        QFile::copy(d.rsf, f);
    }
    struct Mode {
        const char* name;
        QStringList args;
    };
    const std::vector<Mode> modes{{"one file", {"--memory-child", one}},
                                  {"two files", {"--memory-child", one, two}},
                                  {"backup while rewriting", {"--memory-child-rewrite", one}}};
    for (auto _ : state)
        for (const Mode& m : modes) {
            std::vector<double> peak, held;
            for (int r = 0; r < rounds(); ++r) {
                QProcess p;
                p.start(QCoreApplication::applicationFilePath(), m.args);
                if (!p.waitForFinished(600000) || p.exitCode() != 0)
                    std::abort();
                long idle = 0, open = 0, hwm = 0, after = 0;
                if (std::sscanf(p.readAllStandardOutput().constData(), "%ld %ld %ld %ld", &idle, &open, &hwm, &after) != 4)
                    std::abort();
                peak.push_back(double(hwm - idle) / 1024.0);
                held.push_back(double(after - idle) / 1024.0);
            }
            std::printf("%s: ", m.name);
            report(state, "peak above idle", peak, " MB");
            std::printf("%s: ", m.name);
            report(state, "held above idle", held, " MB");
        }
    std::printf("(%d results each; goals: one file peak <= 64 MB, held <= 32 MB; two files <= twice that)\n",
                d.records);
}
BENCHMARK(BM_Memory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 3 && (std::strcmp(argv[1], "--memory-child") == 0 || std::strcmp(argv[1], "--memory-child-rewrite") == 0)) {
        QStringList files;
        for (int i = 2; i < argc; ++i)
            files << QString::fromLocal8Bit(argv[i]);
        return memoryChild(files, std::strcmp(argv[1], "--memory-child-rewrite") == 0);
    }
    if (argc == 4 && std::strcmp(argv[1], "--compress") == 0) {
        const auto t = Clock::now();
        BzCompressFile(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        std::printf("compressed in %.3f s\n", since(t));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--day") == 0) {
        bench::WriteDayOfResults(QString::fromLocal8Bit(argv[2]), 8000);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--save") == 0) {
        // Saves of the work copy of the file named, timed step by step.
        TextTable::instance();
        const QString rsf = QString::fromLocal8Bit(argv[2]);
        AppDir() = QFileInfo(rsf).dir().path();
        QDir(AppDir()).mkpath("Backup");
        Host host;
        host.dir = AppDir();
        ResultFiles rf(1, host, AppDir() + "/Recentfiles.ini");
        rf.CurrentResFile = rsf;
        for (int i = 0; i < 3; ++i) {
            auto t = Clock::now();
            ResultFiles::CompressFile(rsf);
            const double c = since(t);
            t = Clock::now();
            rf.SaveResultFile(rsf);
            std::printf("compress %.3f s, save %.3f s\n", c, since(t));
            SliceCache::Forget(WorkCopyName(rsf));
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--open") == 0) {
        // Opens of the file named into slot 1, timed, the work copy removed before each.
        TextTable::instance();
        const QString rsf = QString::fromLocal8Bit(argv[2]);
        AppDir() = QFileInfo(rsf).dir().path();
        Host host;
        host.dir = AppDir();
        for (int i = 0; i < 3; ++i) {
            QFile::remove(WorkCopyName(rsf));
            QFile::remove(AppDir() + "/Recentfiles.ini");
            ResultFiles rf(1, host, AppDir() + "/Recentfiles.ini");
            const auto t = Clock::now();
            if (!rf.LoadResultFile(rsf))
                return 1;
            std::printf("open %.3f s, %d rows\n", since(t), rf.Tree().CountNodes() - 1);
        }
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--expand") == 0) {
        // One expansion on its own, for a profiler.
        const auto t = Clock::now();
        BzExpandFile(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        std::printf("expanded in %.3f s\n", since(t));
        return 0;
    }
    TextTable::instance();
    std::printf("threads: %d (CPUs allowed: %d), load average at start: ", BzThreads(), BzAllowedCpus());
    std::ifstream load("/proc/loadavg");
    std::string l;
    std::getline(load, l);
    std::printf("%s\n", l.c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    days().clear();
    std::ifstream load2("/proc/loadavg");
    std::getline(load2, l);
    std::printf("load average at end: %s\n", l.c_str());
    return 0;
}
