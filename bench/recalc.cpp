// Recalculating every result of a 2000-record result work copy after a calibration
// change (read each row's record, rewrite it with the new concentration), against
// one plain read and write of the same file. Reported as the ratio of the two.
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
#include <memory>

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

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_PlainReadWrite(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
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

void BM_RecalculateAll(benchmark::State& state) {
    Fixture& f = fixture();
    float slope = 2.0f;
    for (auto _ : state) {
        slope += 0.001f; // a new fit every time, so every record is rewritten
        f.recalc->RecalculateResults('C', 0.5f, slope, "D", 0, 0, 0, 0, 0, 0, ftLeastSquares);
    }
    state.SetBytesProcessed(state.iterations() * QFile(f.work).size());
    state.counters["rows"] = f.files->Tree().CountRows() - 1;
}

} // namespace

BENCHMARK(BM_PlainReadWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RecalculateAll)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
