// Paint and hit-test cost of the results grid must not grow with the number of
// rows; expanding or collapsing one row of a large tree must stay cheap.
// Prints the 100,000-row figures as ratios to the 1,000-row ones of the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "treegrid/grid/TreeCustomGrid.h"
#include "treegrid/tree/Tree.h"

using namespace tav;

namespace {

// A results-like grid: samples with three replicates each, about `rows` rows.
struct ResultsGrid {
    // The order of these three members matters: each is built from, or later pointed at, the one
    // before it, and destruction runs in reverse, so the grid goes before the view it shows and
    // the view before its manager.
    std::unique_ptr<TTreeManager> manager = std::make_unique<TTreeManager>();
    std::unique_ptr<TTree> view = std::make_unique<TTree>(manager.get());
    std::unique_ptr<TTreeDrawGrid> grid = std::make_unique<TTreeDrawGrid>();
    int samples = 0;

    explicit ResultsGrid(int rows) {
        TTreeDrawGrid& g = *grid;
        g.SetMarking(false);
        g.SetAttrsCount(24);
        g.SetTreeColumn(0);
        g.SetShowTreeLines(false);
        g.SetTreeLevelMargin(3);
        g.SetDefaultColWidth(74);
        g.SetOptions(GridOption::FixedVertLine | GridOption::FixedHorzLine | GridOption::VertLine |
                     GridOption::HorzLine | GridOption::ColSizing | GridOption::ColMoving | GridOption::RowSelect |
                     GridOption::DrawFocusSelected | GridOption::ThumbTracking);
        g.SetColWidths(0, 20);
        // The grid is never shown, and Qt holds back the resize event of a hidden widget, so the
        // client size is brought up to date by an explicit call.
        g.resize(1000, 600);
        g.SyncClientSize();
        int id = 1;
        // One pass adds a sample and its three replicates, hence the step of 4: 1000 rows give 250
        // samples with ids 1, 5, 9 and so on. A row count that is not a multiple of 4 is rounded
        // up to a whole group.
        for (int r = 0; r < rows; r += 4) {
            auto* s = new TTreeItem;
            s->FItemId = id++;
            s->FParentId = kRootId;
            s->ItemName = QStringLiteral("Sample %1").arg(s->FItemId);
            view->AddItem(s);
            for (int k = 0; k < 3; ++k) {
                auto* rep = new TTreeItem;
                rep->FItemId = id++;
                rep->FParentId = s->FItemId;
                rep->ItemName = s->ItemName;
                view->AddItem(rep);
            }
            ++samples;
        }
        g.SetTree(view.get());
        g.SetFixedCols(1);
        g.SetNewStyle(false);
        g.SetRowHeights(1, 0);
        // Text is drawn only in columns 0 to 6 of rows that have a node, the name in column 4 and
        // the id elsewhere, so these columns carry the text cost of a paint.
        g.OnDrawCell = [](QPainter& p, int, int row, int colIndex, int, const QRect& r, FixSelGridDrawState,
                          const QColor&, TZQRTreeNode* node) {
            if (row == 0 || !node || colIndex > 6) return;
            p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
                       colIndex == 4 ? node->Item()->ItemName() : QString::number(node->Item()->Id()));
        };
        // Look at the middle of the results.
        g.SetTopRow(g.RowCount() / 2);
    }
};

// The library may call a benchmark function several times while it settles the iteration count, so
// each size is built once and kept. All benchmarks of one size share the same grid and must leave
// it as they found it.
ResultsGrid& gridOf(int rows) {
    static std::map<int, std::unique_ptr<ResultsGrid>> grids;
    auto& slot = grids[rows];
    if (!slot) slot = std::make_unique<ResultsGrid>(rows);
    return *slot;
}

void BM_PaintVisible(benchmark::State& state) {
    ResultsGrid& rg = gridOf(int(state.range(0)));
    QImage img(rg.grid->viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&img);
        rg.grid->PaintGrid(p, QRegion(img.rect()));
    }
    state.counters["rows"] = rg.grid->RowCount();
}

void BM_HitTest(benchmark::State& state) {
    ResultsGrid& rg = gridOf(int(state.range(0)));
    const int w = rg.grid->GridClientWidth(), h = rg.grid->GridClientHeight();
    int x = 0, y = 0;
    for (auto _ : state) {
        // The point moves by 37 and 53 pixels and wraps at the client edge, (0, 0) to (37, 53) to
        // (74, 106), so successive tests hit different places but stay inside the grid.
        x = (x + 37) % w;
        y = (y + 53) % h;
        const GridCoord c = rg.grid->MouseToCell(x, y);
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(rg.grid->CellRect(c.x, c.y));
    }
}

void BM_CollapseExpandOne(benchmark::State& state) {
    ResultsGrid& rg = gridOf(int(state.range(0)));
    // A sample row in view.
    const int id = rg.grid->GetItemIdFromRow(rg.grid->TopRow() + 1);
    TZQRTreeNode* node = rg.view->GetNode(id);
    // The row may hold a replicate, which has nothing below it to collapse. Level 2 marks one, and
    // its parent is taken instead: ids 502 to 504 all lead to sample 501.
    const int sampleId = node->Level() == 2 ? node->Parent()->Item()->Id() : id;
    // Collapse and expand are timed as a pair, which restores the tree for the next iteration.
    for (auto _ : state) {
        rg.grid->CollapseItem(sampleId);
        rg.grid->ExpandItem(sampleId);
    }
    state.counters["rows"] = rg.grid->RowCount();
}

// The same with the repaint that follows each change.
void BM_CollapseExpandOneAndPaint(benchmark::State& state) {
    ResultsGrid& rg = gridOf(int(state.range(0)));
    const int id = rg.grid->GetItemIdFromRow(rg.grid->TopRow() + 1);
    TZQRTreeNode* node = rg.view->GetNode(id);
    const int sampleId = node->Level() == 2 ? node->Parent()->Item()->Id() : id;
    QImage img(rg.grid->viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        rg.grid->CollapseItem(sampleId);
        {
            QPainter p(&img);
            rg.grid->PaintGrid(p, QRegion(img.rect()));
        }
        rg.grid->ExpandItem(sampleId);
        QPainter p(&img);
        rg.grid->PaintGrid(p, QRegion(img.rect()));
    }
}

// The reporter converts only microseconds and takes other units as nanoseconds, and main looks
// results up by function name and argument, so changes here must be matched there.
BENCHMARK(BM_PaintVisible)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HitTest)->Arg(1000)->Arg(100000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_CollapseExpandOne)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollapseExpandOneAndPaint)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Keeps the times per benchmark to print the ratios after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        // The adjusted time is per iteration in the benchmark's own unit: 12.5 microseconds is
        // stored as 12500. Failed runs leave no entry, and main then prints no figure for them.
        for (const Run& r : runs)
            if (!r.error_occurred) ns[r.benchmark_name()] = r.GetAdjustedRealTime() *
                                                             (r.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    // The platform must be chosen before QApplication is constructed; a value already in the
    // environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* name) {
        const std::string small = std::string(name) + "/1000", large = std::string(name) + "/100000";
        // A benchmark filter can leave out either size, so both are checked before indexing, which
        // would insert a zero. Times of 50000 and 52000 ns print as 1.04.
        if (reporter.ns.count(small) && reporter.ns.count(large) && reporter.ns[small] > 0)
            std::printf("%-22s 100000 rows / 1000 rows = %.2f\n", name, reporter.ns[large] / reporter.ns[small]);
    };
    ratio("BM_PaintVisible");
    ratio("BM_HitTest");
    ratio("BM_CollapseExpandOne");
    for (const char* name : {"BM_CollapseExpandOne/100000", "BM_CollapseExpandOneAndPaint/100000"})
        if (reporter.ns.count(name))
            std::printf("%s (a collapse and an expand): %.3f ms, limit 10 ms each\n", name, reporter.ns[name] / 1e6);
    return 0;
}
