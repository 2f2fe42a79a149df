#pragma once
#include "analysis/results/ResultRows.h"
#include "engine/run/EvaluationRows.h"
#include "engine/run/SequenceRow.h"
#include "engine/run/checks/RunChecks.h"
#include "platform/NumText.h"
#include "platform/StringTable.h"
#include "platform/TextTable.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One analyser slot as the checks see it, headless: the sequence grid, the run
// records, the results tree with its work copy, and a small driver that walks
// the rows in the order the phase machine and the next-row step do (read the
// row, evaluate each replicate, retry, next row, stop).
namespace tav::qctest {

struct Sink : TEvaluationSink {
    TRunResult& result;
    std::vector<std::unique_ptr<TResPointRec>> records; // record n at index n - 1
    explicit Sink(TRunResult& r) : result(r) {}
    TTreeItem* AddResultItem(int parent) override { return tav::AddResultItem(result, parent); }
    TTreeItem* AddResultSubItem() override { return tav::AddResultSubItem(result); }
    void WriteResultRecord(bool overwrite, const TTreeItem& item, int nodeFlag, int recNo, const TPlotData* raw,
                           int n) override {
        auto rec = std::make_unique<TResPointRec>();
        MakeResultRecord(*rec, item, nodeFlag, TMethodRec(), 0, TCalibrationRec(), raw, n);
        if (overwrite && recNo <= int(records.size()))
            records[size_t(recNo - 1)] = std::move(rec);
        else
            records.push_back(std::move(rec));
    }
    void BackupResultFile() override {}
};

struct Row {
    QString pos, runs, type, name, id, c6, c7;
};

// What a measurement of a row gives: concentration and peak height.
struct Reading {
    float conc = 0;
    float pkHt = 0;
};

class Slot {
public:
    explicit Slot(int instNum = 1) : checks(instNum), tree(&manager), sink(result), grid(11, 30) {
        DecimalSeparator() = QLatin1Char('.');
        TextTable::instance().setActiveLanguage(TextTable::English);
        result.rTreeManager = &manager;
        result.rTree = &tree;
        run.ErrorMsg = QStringLiteral("----");
        result.Slope = 1;
        settings.MeasureMode = QStringLiteral("Height");
        settings.MthName = QStringLiteral("As");
        TRunChecks::Services s;
        s.Cell = [this](int r, int c) { return grid.Cells(c, r); };
        s.StopSequence = [this] { stopRequested = true; };
        s.AskYesNo = [this](const QString& text) {
            questions.push_back(text);
            return answerYes;
        };
        checks.SetServices(s);
        checks.BindTo(hooks, run, result);
    }

    void setRows(const std::vector<Row>& rows) {
        for (int r = 1; r < grid.RowCount(); ++r)
            for (int c = 1; c < grid.ColCount(); ++c)
                grid.setCells(c, r, QString());
        int r = 1;
        for (const Row& row : rows) {
            grid.setRows(r, {QString::number(r), row.pos, row.runs, row.type, row.name, row.id, row.c6, row.c7});
            ++r;
        }
    }

    // One evaluated replicate of the current row.
    void evaluate(const Reading& m) {
        checks.BeginEvaluation();
        result.ConcValue = m.conc;
        result.PeakHtValue = m.pkHt;
        TMeasuredRun measured;
        StoreRunRows(sink, hooks, settings, run, result, stats, measured, nullptr);
        if (checks.EndEvaluation(result))
            ++calibrationsCleared;
    }

    // Runs the sequence from row `from` until its end or a stop; measure gives
    // each replicate's reading of a row at its n-th attempt (1-based, counting
    // retries and repeats). Returns the grid rows in the order they were measured.
    std::vector<int> runSequence(const std::function<Reading(int row, int nth)>& measure, int from = 1,
                                 int maxSteps = 200) {
        std::vector<int> order;
        std::map<int, int> nth;
        run.RowNumber = from;
        stopRequested = false;
        const SequenceCellFn cell = [this](int r, int c) { return grid.Cells(c, r); };
        for (int step = 0; step < maxSteps; ++step) {
            if (SequenceRowEmpty(cell, run.RowNumber))
                break;
            checks.RowStarting(run);
            ApplyCheckRepeatJumps(run, cell, false, result.BlankRun);
            if (SequenceRowEmpty(cell, run.RowNumber))
                break;
            const TRowRead read = ReadSequenceRow(run, cell, checks.InstNum());
            if (read.status != TRowRead::Ready)
                break;
            bool again = true;
            while (again) {
                stats.Clear();
                result.rParentNode = nullptr;
                if (run.NumOfRuns > 1)
                    tav::AddResultItem(result, -1);
                run.RunCount = 0;
                const int row = run.RowNumber;
                const int attempt = ++nth[row];
                order.push_back(row);
                while (run.RunCount < run.NumOfRuns) {
                    ++run.RunCount;
                    evaluate(measure(row, attempt));
                }
                again = !stopRequested && TRunChecks::TakeRetry(run);
            }
            if (run.CurrentChk.Index <= run.RowNumber)
                ++run.ExecutedRows;
            if (stopRequested)
                break;
            ++run.RowNumber;
        }
        return order;
    }

    // Row n of the results tree (ids from 1).
    TTreeItem& item(int id) { return *static_cast<TTreeItem*>(manager.GetItem(id)); }
    int rowsStored() const { return int(sink.records.size()); }

    TRunChecks checks;
    TTreeManager manager;
    TTree tree;
    TASequenceRun run;
    TRunResult result;
    Sink sink;
    TStringTable grid;
    TRowHooks hooks;
    TRowSettings settings;
    TReplicateStats stats;
    bool stopRequested = false;
    bool answerYes = true;
    int calibrationsCleared = 0;
    std::vector<QString> questions;
};

} // namespace tav::qctest
