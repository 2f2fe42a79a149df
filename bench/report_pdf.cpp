// The results report must paginate in linear time: 8000 results to PDF in at
// most 4.5 times the time of 2000, and the window's event loop keeps running
// while the file is written (the longest gap between its 10 ms ticks is printed).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/DateTime.h"
#include "review/report/ReportForms.h"
#include "review/report/ReportOutput.h"
#include "treegrid/tree/Tree.h"

using namespace tav;

namespace {

// A results tree of `rows` rows: samples with two replicates, every column filled.
struct Results {
    std::unique_ptr<TTreeManager> manager = std::make_unique<TTreeManager>();
    std::unique_ptr<TTree> tree = std::make_unique<TTree>(manager.get());
    explicit Results(int rows) {
        int parent = kRootId;
        for (int id = 1; id <= rows; ++id) {
            auto* it = new TTreeItem;
            it->FItemId = id;
            const bool sample = id % 3 == 1;
            it->FParentId = sample ? kRootId : parent;
            if (sample)
                parent = id;
            it->ItemName = QString::number(id);
            for (int a = 1; a <= 24; ++a)
                if (a != 21)
                    it->SetAttribute(a, QString::number(id * 0.37 + a, 'f', 6));
            it->Attribute4 = sample ? QStringLiteral("RiverSample%1North").arg(id) : QStringLiteral("Rep");
            it->Attribute21 = EncodeDate(2026, 3, 4) + EncodeTime(13, 5, 6, 0);
            tree->AddItem(it);
        }
        tree->Recalc();
    }
};

std::map<int, double> g_stallOf;

void BM_ResultsReportPdf(benchmark::State& state) {
    const Results results(int(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.pdf"));
    for (auto _ : state) {
        // A 10 ms tick of the event loop measures how long the window would stall,
        // the rows taken from the tree on the window's thread included.
        QElapsedTimer sinceTick;
        sinceTick.start();
        double longest = 0;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        tick.start();
        QCoreApplication::processEvents();
        auto report = report::ResultsReport(QStringLiteral("Day.rsf"), *results.tree, QList<bool>(24, true),
                                            QStringLiteral("alice"), report::ReportContext{});
        report::WritePdf(*report, path);
        tick.stop();
        g_stallOf[int(state.range(0))] = std::max(g_stallOf[int(state.range(0))], longest);
        state.counters["pages"] = report->PageNumber;
    }
}
BENCHMARK(BM_ResultsReportPdf)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first pass alone: the page count.
void BM_ResultsReportCount(benchmark::State& state) {
    const Results results(int(state.range(0)));
    auto report = report::ResultsReport(QStringLiteral("Day.rsf"), *results.tree, QList<bool>(24, true),
                                        QStringLiteral("alice"), report::ReportContext{});
    for (auto _ : state)
        benchmark::DoNotOptimize(report->Prepare());
}
BENCHMARK(BM_ResultsReportCount)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred)
                ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string small = "BM_ResultsReportPdf/2000/iterations:5", large = "BM_ResultsReportPdf/8000/iterations:5";
    if (reporter.ms.count(small) && reporter.ms.count(large) && reporter.ms[small] > 0)
        std::printf("8000 results / 2000 results = %.2f (limit 4.5)\n", reporter.ms[large] / reporter.ms[small]);
    for (const auto& [rows, ms] : g_stallOf)
        std::printf("%d results: longest gap between 10 ms ticks of the event loop: %.1f ms\n", rows, ms);
    return 0;
}
