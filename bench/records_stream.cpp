// Reading and writing every record of a 2000-record result work copy through the
// record stream (decoding and encoding each field), against a plain read and write
// of the same bytes in the same record-sized pieces.
#include "records/StreamRec.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <random>

using namespace tav;

namespace {

constexpr int kRecords = 2000;

// The input file is written once and then only read; both benchmarks write their result to the
// same output path, so they work on identical bytes.
struct WorkCopy {
    QTemporaryDir dir;
    QString in, out;
    WorkCopy() {
        in = dir.filePath("results.~rsf");
        out = dir.filePath("copy.~rsf");
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        // The header is zeros except for its first nine bytes: the length 8, then the eight
        // characters of Version9. Nine bytes replace nine, so the size stays the same and the
        // first record starts at ResultHeaderSize.
        QByteArray header(ResultHeaderSize, '\0');
        header.replace(0, 9, "\x08Version9");
        f.write(header);
        // A fixed seed gives the same signals on every run of the same build.
        std::mt19937 gen(1);
        std::uniform_real_distribution<float> signal(0.0f, 2.0f);
        auto r = std::make_unique<TResPointRec>();
        QByteArray bytes(TResPointRec::Size, '\0');
        for (int k = 0; k < kRecords; ++k) {
            // Every third record gets 0 and the two after it get 1: k = 0, 1, 2, 3 gives 0, 1, 1,
            // 0.
            r->rNodeID = k % 3 == 0 ? 0 : 1;
            r->rAsPos = QString::number(k % 60 + 1);
            r->rRuns = "1/3";
            r->rType = "Sample";
            r->rName = QStringLiteral("Sample %1").arg(k);
            r->rConc = signal(gen);
            r->rNumRawData = 3600;
            // The whole array is filled, whatever rNumRawData says. The first value of a point is
            // i / 60, so i = 90 gives 1.5.
            for (int i = 0; i < MaxRawData; ++i)
                r->rRawData[static_cast<size_t>(i)] = {i / 60.0f, signal(gen)};
            r->write(bytes.data());
            f.write(bytes);
        }
    }
};

WorkCopy& workCopy() {
    static WorkCopy w;
    return w;
}

void BM_PlainReadWrite(benchmark::State& state) {
    WorkCopy& w = workCopy();
    std::vector<char> buf(TResPointRec::Size);
    for (auto _ : state) {
        QFile in(w.in), out(w.out);
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        char header[ResultHeaderSize];
        in.read(header, ResultHeaderSize);
        out.write(header, ResultHeaderSize);
        // Stops at the first read that is shorter than a record, which at the end of the file
        // returns 0.
        while (in.read(buf.data(), TResPointRec::Size) == TResPointRec::Size)
            out.write(buf.data(), TResPointRec::Size);
        benchmark::DoNotOptimize(buf.data());
    }
    // Each byte is counted once per pass, though it is both read and written. BM_RecordReadWrite
    // uses the same formula, so the two throughputs compare directly.
    state.SetBytesProcessed(state.iterations() * (ResultHeaderSize + qint64(kRecords) * TResPointRec::Size));
}

void BM_RecordReadWrite(benchmark::State& state) {
    WorkCopy& w = workCopy();
    // One record is reused for the whole run, so its allocation is not timed; opening and closing
    // the streams is, as with the plain files.
    auto rec = std::make_unique<TResPointRec>();
    for (auto _ : state) {
        TRecordResStream in(w.in, FileMode::OpenRead);
        TRecordResStream out(w.out, FileMode::Create);
        const qint32 n = in.NumRecs();
        // The header is passed on undecoded, ahead of the records, so that the output keeps the
        // layout of the input.
        out.Write(in.Read(ResultHeaderSize));
        for (qint32 k = 0; k < n; ++k) {
            in.ReadRec(*rec);
            out.WriteRec(*rec);
        }
        benchmark::DoNotOptimize(rec.get());
    }
    state.SetBytesProcessed(state.iterations() * (ResultHeaderSize + qint64(kRecords) * TResPointRec::Size));
}

// The minimum time becomes part of the benchmark's name, which RatioReporter::Finalize looks up;
// change both together.
BENCHMARK(BM_PlainReadWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RecordReadWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints the ratio of the record stream's time to the plain copy's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps the time of each run by name, then leaves the usual console output to the base class.
    // Both benchmarks report in milliseconds, so their times can be divided directly.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto p = times_.find("BM_PlainReadWrite/min_time:2.000");
        const auto r = times_.find("BM_RecordReadWrite/min_time:2.000");
        // With a filter that leaves out either benchmark, its name is not found and no ratio is
        // printed.
        if (p != times_.end() && r != times_.end() && p->second > 0)
            std::printf("record stream / plain read and write: %.2fx\n", r->second / p->second);
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
