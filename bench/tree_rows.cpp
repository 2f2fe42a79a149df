// Result rows in the tree: adding and clearing must grow near-linearly with
// the number of rows, and expanding or collapsing one row must not depend on
// the size of the tree.
#include "treegrid/tree/Tree.h"
#include <benchmark/benchmark.h>
#include <chrono>
#include <malloc.h>

using namespace tav;

namespace {

constexpr int kReplicates = 2;   // each sample row has two replicate rows

// The programs' road: a row with the next id, handed to the manager, then
// the view recalculated and its row count read (what the grid refresh does).
void addRows(TTree& tree, int count) {
    int sample = 0;
    for (int id = 1; id <= count; ++id) {
        auto* item = new TTreeItem;
        item->FItemId = id;
        const bool isSample = (id - 1) % (kReplicates + 1) == 0;
        if (isSample)
            sample = id;
        item->FParentId = isSample ? -1 : sample;
        item->ItemName = QString::number(id);
        tree.AddItem(item);
        tree.Recalc();
        benchmark::DoNotOptimize(tree.CountRows());
    }
}

// Clearing as the programs do it: from the last node-list index down to 1.
void clearRows(TTree& tree) {
    for (int i = tree.CountNodes() - 1; i >= 1; --i)
        tree.DelItem(tree.GetNodeByIndex(i)->Item()->GetId());
    tree.Recalc();
    benchmark::DoNotOptimize(tree.CountRows());
}

double addAndClearSeconds(int rows) {
    TTreeManager manager;
    TTree tree(&manager);
    tree.SetUsersOrder(true);
    const auto t0 = std::chrono::steady_clock::now();
    addRows(tree, rows);
    clearRows(tree);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_AddAndClearRows(benchmark::State& state) {
    const int rows = int(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(addAndClearSeconds(rows));
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_AddAndClearRows)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Both sizes in the same run; the goal is a ratio of at most 12. The small
// size runs ten times per round (the same number of rows as the large one),
// so that one stall of a few milliseconds does not swing the ratio.
void BM_AddAndClearRatio(benchmark::State& state) {
    constexpr int kSmallRuns = 10;
    double small = 0, large = 0;
    addAndClearSeconds(100000);   // warm: the memory of the largest run is mapped once
    for (auto _ : state) {
        for (int i = 0; i < kSmallRuns; ++i)
            small += addAndClearSeconds(10000) / kSmallRuns;
        large += addAndClearSeconds(100000);
    }
    state.counters["ms_10k"] = small * 1000 / double(state.iterations());
    state.counters["ms_100k"] = large * 1000 / double(state.iterations());
    state.counters["ratio"] = large / small;
}
BENCHMARK(BM_AddAndClearRatio)->Iterations(5)->Unit(benchmark::kMillisecond);

// One sample row in the middle of 100,000 rows collapsed and expanded again,
// each followed by what the grid reads: the row count, the node's row and
// the nodes of a screenful of rows from there down.
void BM_ToggleOneRowOf100k(benchmark::State& state) {
    TTreeManager manager;
    TTree tree(&manager);
    tree.SetUsersOrder(true);
    addRows(tree, 100000);
    TZQRTreeNode* node = tree.GetNode(50000 - 50000 % (kReplicates + 1) + 1);
    auto gridReads = [&] {
        benchmark::DoNotOptimize(tree.CountRows());
        const int row = node->Row();
        for (int r = row; r < row + 40; ++r)
            benchmark::DoNotOptimize(tree.GetNodeByRow(r));
    };
    double worst = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        node->Collapse();
        gridReads();
        node->Expand();
        gridReads();
        worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_ToggleOneRowOf100k)->Unit(benchmark::kMicrosecond);

} // namespace

// Freed rows stay mapped in the process, as in the running programs, so
// that every size is measured on memory that is already there rather than
// on the system handing out fresh pages.
int main(int argc, char** argv) {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
