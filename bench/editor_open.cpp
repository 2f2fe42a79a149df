// Opening a 2000-result file in the editor (its results page's Load: the registry,
// the left-work-copy check, expansion, conversion check, rows into the grid),
// against opening the same file with the acquisition program's loader, measured
// interleaved (A, B, B, A, ...) over TAV_ROUNDS rounds (default 5);
// min / median / max of each and of their ratio (goal <= 1.1).
// Run from a Release build with QT_QPA_PLATFORM=offscreen.
#include "analysis/results/OpenFileRegistry.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "bench/DayOfResults.h"
#include "editor/EditorWindow.h"
#include "platform/Dialogs.h"
#include "platform/Globals.h"
#include "platform/TextTable.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace tav;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRecords = 2000;

// TAV_ROUNDS, default 5 (the test run's single round only shows that it runs).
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
    return {v.front(), v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2, v.back()};
}

struct Host : ResultFilesHost {
    QString dir;
    QString WorkingDir(int) const override { return dir; }
};

// The editor asks nothing on this path; any question would be a fault of the bench.
class NoQuestions : public Dialogs {
public:
    NoQuestions() { Dialogs::setCurrent(this); }
    ~NoQuestions() override { Dialogs::setCurrent(nullptr); }
    void showMessage(const QString& t) override { fail(t); }
    MsgResult messageDlg(const QString& t, MsgType, const MsgButtons&) override { return fail(t); }
    MsgResult messageBox(const QString& t, const QString&, MsgType, const MsgButtons&) override { return fail(t); }
    bool inputQuery(const QString& c, const QString&, QString&) override { return fail(c), false; }
    QString openFileName(const FileDialogRequest&) override { return {}; }
    QString saveFileName(const FileDialogRequest&) override { return {}; }

private:
    static MsgResult fail(const QString& t) {
        std::fprintf(stderr, "unexpected question: %s\n", qPrintable(t));
        std::abort();
    }
};

void BM_EditorOpenVsLoader(benchmark::State& state) {
    QTemporaryDir dir;
    AppDir() = dir.path();
    for (const char* d : {"Results", "Backup", "Methods", "Checks", "Sequences"})
        QDir(dir.path()).mkpath(d);
    const QString file = dir.filePath("Results/day.rsf");
    bench::WriteDayOfResults(WorkCopyName(file), kRecords);
    ResultFiles::CompressFile(file);
    QFile::remove(WorkCopyName(file));
    const QString registry = dir.filePath("Recentfiles.ini");
    Host host;
    host.dir = dir.filePath("Results");

    NoQuestions dialogs;
    TfrmEditor editor(dir.path());
    editor.resize(1200, 700);
    editor.show();
    while (!editor.StartupDone())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    editor.ShowPage(epResults);

    // Each open starts from the compressed file alone, the registry naming nothing.
    const auto reset = [&] {
        QFile::remove(WorkCopyName(file));
        OpenFileRegistry(registry).Update([](IniFile& ini) {
            ini.EraseSection(kActiveFilesSection);
            ini.EraseSection(QStringLiteral("Editor"));
            ini.EraseSection(QStringLiteral("Tavorine"));
        });
    };
    const auto loader = [&] {
        reset();
        ResultFiles rf(1, host, registry, RegistryRole::Tavorine(1));
        const auto t = Clock::now();
        if (!rf.LoadResultFile(file) || rf.Tree().CountNodes() != kRecords + 1)
            std::abort();
        const double s = since(t);
        QCoreApplication::processEvents();
        return s;
    };
    const auto editorOpen = [&] {
        reset();
        const auto t = Clock::now();
        if (!editor.LoadResults(file) || editor.Results().Tree().CountNodes() != kRecords + 1)
            std::abort();
        // Until the grid has painted the rows.
        QCoreApplication::processEvents();
        const double s = since(t);
        editor.Results().CloseResultFile(false);
        return s;
    };

    std::vector<double> a, b, ratio;
    for (auto _ : state) {
        loader(); // warm both paths once
        editorOpen();
        for (int r = 0; r < rounds(); ++r) {
            double ta, tb;
            if (r % 2) {
                tb = editorOpen();
                ta = loader();
            } else {
                ta = loader();
                tb = editorOpen();
            }
            a.push_back(ta);
            b.push_back(tb);
            ratio.push_back(tb / ta);
        }
        state.SetIterationTime(spread(b).median);
    }
    reset();
    const Spread sa = spread(a), sb = spread(b), sr = spread(ratio);
    std::printf("open %d results, acquisition loader: min %.1f ms  median %.1f ms  max %.1f ms\n", kRecords,
                sa.min * 1e3, sa.median * 1e3, sa.max * 1e3);
    std::printf("open %d results, editor Load:        min %.1f ms  median %.1f ms  max %.1f ms\n", kRecords,
                sb.min * 1e3, sb.median * 1e3, sb.max * 1e3);
    std::printf("editor / loader: min %.3f  median %.3f  max %.3f  (%zu rounds; goal <= 1.1)\n", sr.min, sr.median,
                sr.max, ratio.size());
}

} // namespace

BENCHMARK(BM_EditorOpenVsLoader)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TextTable::instance().setActiveLanguage(TextTable::English);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
