#pragma once
// What the benchmark programs share: rounds, timing, the plain in-place pass the
// recalculations are measured against, the rows they recalculate and the main.
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/ResultRows.h"
#include "platform/Globals.h"
#include "records/StreamRec.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace tav::bench {

// Work copies in `dir`.
struct ResultHost : ResultFilesHost {
    QString dir;
    QString WorkingDir(int) const override { return dir; }
};

// TAV_ROUNDS, default 5.
inline int rounds() {
    const int n = qEnvironmentVariableIntValue("TAV_ROUNDS");
    return n >= 1 ? n : 5;
}

inline double seconds(const std::function<void()>& fn) {
    const auto t = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Every record read and written back where it lies, one record at a time.
inline void inPlace(const QString& work, int records) {
    const int fd = ::open(QFile::encodeName(work).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        std::abort();
    std::vector<char> rec(TResPointRec::Size);
    for (int k = 0; k < records; ++k) {
        const off_t at = ResultHeaderSize + off_t(k) * TResPointRec::Size;
        if (::pread(fd, rec.data(), rec.size(), at) != ssize_t(rec.size()) ||
            ::pwrite(fd, rec.data(), rec.size(), at) != ssize_t(rec.size()))
            std::abort();
    }
    ::close(fd);
}

// A saw-tooth trace of MaxRawData points.
inline void fillRaw(TPlotData (&raw)[MaxRawData]) {
    for (int i = 0; i < MaxRawData; ++i)
        raw[i] = {i / 240.0f, float(i % 300) / 100.0f};
}

// Row k measured by height with the calibration flag and element given.
inline void fillRow(TTreeItem* it, int k, const QString& type, const QString& calFlag, const QString& element) {
    it->MeasureMode = "Height";
    it->Attribute1 = QString::number(k % 60 + 1);
    it->Attribute2 = "1";
    it->Attribute3 = type;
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
    it->Attribute19 = calFlag;
    it->Attribute20 = element;
    it->Attribute22 = it->Attribute23 = kNoValue;
    it->Attribute24 = "ppb";
}

// The benchmarks run inside a Qt application.
inline int runBenchmarks(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace tav::bench
