#pragma once
// The results tree of an evaluation as a plain list, for tests of the rows the
// evaluation adds; what is written stays with the test's own sink.
#include "engine/run/EvaluationRows.h"

#include <memory>
#include <vector>

namespace tav::test {

struct ListSink : TEvaluationSink {
    std::vector<std::unique_ptr<TTreeItem>> items;
    int parentId = -1;

    TTreeItem* add(int parent) {
        auto it = std::make_unique<TTreeItem>();
        it->FItemId = int(items.size()) + 1;
        it->FParentId = parent;
        items.push_back(std::move(it));
        return items.back().get();
    }
    TTreeItem* AddResultItem(int parent) override {
        TTreeItem* it = add(parent);
        if (parent == -1)
            parentId = it->FItemId;
        return it;
    }
    TTreeItem* AddResultSubItem() override { return add(parentId); }
    void WriteResultRecord(bool, const TTreeItem&, int, int, const TPlotData*, int) override {}
    void BackupResultFile() override {}
};

} // namespace tav::test
