#pragma once
#include "engine/run/Evaluation.h"

#include <functional>

// The result rows and records of one evaluated replicate: the replicate row and
// its parent's means and spread, or the single row (with the blank rows of a
// calibration), each written to the work copy, then the backup.
namespace tav {

struct TRowSettings {
    QString MeasureMode;
    QString MthName;
    QString Unit;      // unit of the calibration page
    int FitIndex = 0;  // item index of the page's fit list (2 and 5 flag "B")
    bool MthBlankSub = false;
    TDateTime Now = 0;
};

// The slot's calibration page and checks, as far as the rows need them.
struct TRowHooks {
    // Enters the finished standard (a "Cal" row) into the calibration page,
    // which refits and updates the fit in the run result.
    std::function<void()> AddCalibrationPoint;
    // The check of a check row on its (mean) concentration: sets Min, Max,
    // Message and Flag of the row. Empty: the row keeps the run's message.
    std::function<void(TTreeItem& row, float conc, bool lastReplicate)> JudgeCheck;
};

// Stores the rows of one evaluated replicate through the sink. stats holds the
// replicates of the row so far (cleared by the caller when a row starts).
// NumOfRuns < 1 stores nothing. The backup follows the records even when a
// record fails; the failure is raised afterwards.
void StoreRunRows(TEvaluationSink& sink, const TRowHooks& hooks, const TRowSettings& settings, TASequenceRun& run,
                  TRunResult& result, TReplicateStats& stats, const TMeasuredRun& measured, const TPlotData* rawData);

// Removes the current sample row (result.rParentId) and its replicate rows
// from the results tree and sets the id counter to the tree's last id.
// Returns the number of result rows the tree still holds, which is the
// number of records the work copy must keep. Nothing happens (and the
// counter is returned) when there is no such row.
int DeleteCurrentResultRows(TRunResult& result);

} // namespace tav
