// Appending one result as the run engine stores it (row into the tree, record into
// the work copy, backup asked for) at 2000 stored results against at 100, measured
// interleaved (A, B, A, B, ...), each round a batch of appends on each file,
// reported as min / median / max of the ratio per append (goal <= 1.5):
//
//   append         what the calling thread pays: row, record, backup started
//   append+backup  the same until the backup is on disk
//
// Rounds: TAV_ROUNDS (default 5), appends per round TAV_APPENDS (default 10).
// Run from a Release build.
#include "analysis/results/Bzip2File.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "bench/DayOfResults.h"
#include "engine/run/ResultFilesSink.h"
#include "platform/Globals.h"
#include "platform/TextTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tav;
using Clock = std::chrono::steady_clock;

namespace {

int envInt(const char* name, int fallback) {
    const int n = qEnvironmentVariableIntValue(name);
    return n >= 1 ? n : fallback;
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Host : ResultFilesHost {
    QString dir;
    QString WorkingDir(int) const override { return dir; }
};

// A result file of n records, opened in a slot as the program opens it.
struct Slot {
    Host host;
    QString rsf;
    std::unique_ptr<ResultFiles> files;
    std::unique_ptr<ResultFilesSink> sink;
    std::vector<TPlotData> raw = std::vector<TPlotData>(MaxRawData, TPlotData{1.0f, 0.5f});

    Slot(QTemporaryDir& tmp, int n, int inst) {
        const QString folder = QStringLiteral("Results%1").arg(n);
        QDir(tmp.path()).mkpath(folder);
        host.dir = tmp.filePath(folder);
        rsf = host.dir + QStringLiteral("/day%1.rsf").arg(n);
        bench::WriteDayOfResults(WorkCopyName(rsf), n);
        BzCompressFile(WorkCopyName(rsf), rsf);
        QFile::remove(WorkCopyName(rsf));
        files = std::make_unique<ResultFiles>(inst, host, tmp.filePath("Recentfiles.ini"));
        if (!files->LoadResultFile(rsf))
            std::abort();
        sink = std::make_unique<ResultFilesSink>(*files);
        files->BackupResultFile(rsf);
        files->WaitForBackup();
    }

    // Seconds per append of `count` results; with `wait`, each until its backup ended.
    double append(int count, bool wait) {
        double total = 0;
        for (int i = 0; i < count; ++i) {
            const auto t = Clock::now();
            TTreeItem* row = sink->AddResultItem(-1);
            row->Attribute1 = row->Attribute2 = QStringLiteral("1");
            row->Attribute3 = QStringLiteral("Sample");
            row->Attribute4 = QStringLiteral("S%1").arg(row->GetId());
            row->Attribute6 = row->Attribute7 = row->Attribute8 = row->Attribute9 = QStringLiteral("0.5");
            row->Attribute12 = row->Attribute13 = QStringLiteral("1");
            row->Attribute21 = 45000.0;
            sink->WriteResultRecord(false, *row, 0, row->GetId(), raw.data(), MaxRawData);
            sink->BackupResultFile();
            if (wait)
                files->WaitForBackup();
            total += since(t);
            if (!wait)
                files->WaitForBackup(); // the next append starts from the same state
        }
        return total / count;
    }
};

void report(const char* name, std::vector<double> v, const char* unit) {
    std::sort(v.begin(), v.end());
    const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    std::printf("%-22s min %.3f%s  median %.3f%s  max %.3f%s  (%zu rounds)\n", name, v.front(), unit, median, unit,
                v.back(), unit, v.size());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TextTable::instance();
    QTemporaryDir tmp;
    AppDir() = tmp.path();
    QDir(tmp.path()).mkpath("Backup");
    std::ifstream load("/proc/loadavg");
    std::string l;
    std::getline(load, l);
    std::printf("cores: %u, load average at start: %s\n", std::max(1u, std::thread::hardware_concurrency()), l.c_str());

    Slot big(tmp, 2000, 1), small(tmp, 100, 2);
    const int rounds = envInt("TAV_ROUNDS", 5), appends = envInt("TAV_APPENDS", 10);
    for (bool wait : {false, true}) {
        std::vector<double> ratio, bigMs, smallMs;
        for (int r = 0; r < rounds; ++r) {
            const double a = big.append(appends, wait);
            const double b = small.append(appends, wait);
            ratio.push_back(a / b);
            bigMs.push_back(a * 1000);
            smallMs.push_back(b * 1000);
        }
        const char* what = wait ? "append+backup" : "append";
        report((std::string(what) + " 2000/100").c_str(), ratio, "x");
        report((std::string(what) + " 2000 ms").c_str(), bigMs, "ms");
        report((std::string(what) + " 100 ms").c_str(), smallMs, "ms");
    }
    std::ifstream load2("/proc/loadavg");
    std::getline(load2, l);
    std::printf("load average at end: %s\n", l.c_str());
    return 0;
}
