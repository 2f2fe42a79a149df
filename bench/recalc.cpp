// Recalculating every result of a 2000-record result work copy after a calibration
// change (read each row's record, rewrite it with the new concentration), against
// one plain read and write of the same file. Reported as the ratio of the two
// (medians of the wall times of single passes, printed at the end).
#include "analysis/calibration/Calibration.h"
#include "analysis/calibration/Recalculation.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/ResultRows.h"
#include "platform/Globals.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tav;

namespace {

constexpr int kRecords = 2000;

struct Host : ResultFilesHost {
    QString dir;
    QString WorkingDir(int) const override { return dir; }
};

struct Fixture {
    QTemporaryDir dir;
    Host host;
    std::unique_ptr<ResultFiles> files;
    std::unique_ptr<TCalibration> page;
    std::unique_ptr<TResultRecalculation> recalc;
    QString work, copy;

    Fixture() {
        AppDir() = dir.path();
        host.dir = dir.path();
        files = std::make_unique<ResultFiles>(1, host);
        files->CurrentResFile = dir.filePath("bench.rsf");
        page = std::make_unique<TCalibration>(1);
        recalc = std::make_unique<TResultRecalculation>(*files, *page);
        TPlotData raw[MaxRawData];
        for (int i = 0; i < MaxRawData; ++i)
            raw[i] = {i / 240.0f, float(i % 300) / 100.0f};
        TResultRows& rows = files->RunResult();
        for (int k = 0; k < kRecords; ++k) {
            TTreeItem* it = AddResultItem(rows, -1);
            it->MeasureMode = "Height";
            it->Attribute1 = QString::number(k % 60 + 1);
            it->Attribute2 = "1";
            it->Attribute3 = "Sample";
            it->Attribute4 = QStringLiteral("Sample %1").arg(k);
            it->Attribute5 = kNoValue;
            it->Attribute6 = "1.000000";
            it->Attribute7 = ResFixed(1 + (k % 50) / 10.0);
            it->Attribute8 = ResFixed(3 + (k % 50) / 10.0);
            it->Attribute9 = "0.100000";
            it->Attribute10 = kNoValue;
            it->Attribute12 = "2.000000";
            it->Attribute13 = "0.500000";
            it->Attribute14 = it->Attribute15 = it->Attribute16 = it->Attribute17 = it->Attribute18 = kNoValue;
            it->Attribute19 = "D";
            it->Attribute20 = "Se";
            it->Attribute22 = it->Attribute23 = kNoValue;
            it->Attribute24 = "ppb";
            files->WriteResultRecord(files->CurrentResFile, false, *it, 0, it->FItemId, TMethodRec{}, 0,
                                     TCalibrationRec{}, raw, MaxRawData);
        }
        files->Tree().Recalc();
        work = WorkCopyName(files->CurrentResFile);
        copy = dir.filePath("plain.copy");
    }
};

std::vector<double> plainTimes, blockTimes, recalcTimes; // seconds per pass

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Wall time of one pass, kept for the ratio.
class PassTimer {
public:
    explicit PassTimer(std::vector<double>& times) : times_(times), start_(std::chrono::steady_clock::now()) {}
    ~PassTimer() { times_.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count()); }

private:
    std::vector<double>& times_;
    std::chrono::steady_clock::time_point start_;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_PlainReadWrite(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        PassTimer timer(plainTimes);
        QFile in(f.work), out(f.copy);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            state.SkipWithError("open");
        const QByteArray all = in.readAll();
        out.write(all);
        out.close();
        benchmark::DoNotOptimize(all.size());
    }
    state.SetBytesProcessed(state.iterations() * QFile(f.work).size());
}

// The same in 64 KB blocks through one buffer: the copy without the cost of
// holding 60 MB at once, so the stricter yardstick.
void BM_PlainBlockReadWrite(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<char> block(64 * 1024);
    for (auto _ : state) {
        PassTimer timer(blockTimes);
        QFile in(f.work), out(f.copy);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            state.SkipWithError("open");
        qint64 got = 0;
        while ((got = in.read(block.data(), qint64(block.size()))) > 0)
            out.write(block.data(), got);
        out.close();
    }
    state.SetBytesProcessed(state.iterations() * QFile(f.work).size());
}

void BM_RecalculateAll(benchmark::State& state) {
    Fixture& f = fixture();
    float slope = 2.0f;
    for (auto _ : state) {
        slope += 0.001f; // a new fit every time, so every record is rewritten
        PassTimer timer(recalcTimes);
        f.recalc->RecalculateResults('C', 0.5f, slope, "D", 0, 0, 0, 0, 0, 0, ftLeastSquares);
    }
    state.SetBytesProcessed(state.iterations() * QFile(f.work).size());
    state.counters["rows"] = f.files->Tree().CountRows() - 1;
}

} // namespace

BENCHMARK(BM_PlainReadWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainBlockReadWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RecalculateAll)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double plain = median(plainTimes), block = median(blockTimes), recalc = median(recalcTimes);
    if (plain > 0 && recalc > 0)
        std::printf("recalculation %.1f ms / plain read and write %.1f ms = %.2fx\n", recalc * 1e3, plain * 1e3,
                    recalc / plain);
    if (block > 0 && recalc > 0)
        std::printf("recalculation %.1f ms / read and write in blocks %.1f ms = %.2fx\n", recalc * 1e3, block * 1e3,
                    recalc / block);
    benchmark::Shutdown();
    return 0;
}
