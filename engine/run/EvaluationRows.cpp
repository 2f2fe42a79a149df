/*
 * Turns one measured replicate into rows of the results tree and records of the work copy. With
 * more than one run, a replicate row is filled and read back into the statistics, and its parent
 * is refilled with the new means; a single run gets one row, plus a sub-row for the first
 * calibration blank. Rows are filled before the hooks judge them, and judged before they are
 * written. The caller's run, result and statistics carry the state from one replicate to the next.
 * Deletion takes a whole group out of the tree again.
 */
#include "engine/run/EvaluationRows.h"

#include "analysis/results/ResultRows.h"
#include "engine/run/SequenceRow.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace tav {

namespace {

// Fit indexes 2 and 5 flag a row of any type; blank subtraction flags sample rows only, once a
// blank has been run.
bool blankFlag(const TRowSettings& s, const TASequenceRun& run, const TRunResult& result) {
    return (IsRowType(run.SType, QStringLiteral("Sample")) && s.MthBlankSub && result.BlankRun) || s.FitIndex == 2 ||
           s.FitIndex == 5;
}

// A replicate of a check row; a value the curve gives no single concentration
// for never passes.
QString limitsMessage(float conc, float lo, float hi, bool turns) {
    if (turns)
        return kCheckFailCurveTurns;
    // Both limits belong to the range: with 2 and 4, a value of 4 passes and 4.1 fails. NaN fails,
    // as its comparisons are false.
    return lo <= conc && conc <= hi ? QStringLiteral("Pass") : QStringLiteral("Fail");
}

// Slope and intercept are read at the call, so a call made after a refit carries the new fit.
// Concentration, peak values, message and flag are left to the caller.
TRowValues valuesOf(const TRowSettings& s, const TASequenceRun& run, const TRunResult& result) {
    TRowValues v;
    v.MeasureMode = s.MeasureMode;
    v.CalFlag = run.CalFlag;
    v.MthName = s.MthName;
    v.Unit = s.Unit;
    v.Slope = result.Slope;
    v.Intercept = result.Intercept;
    v.Date = s.Now;
    return v;
}

// "blank3" gives 3; "Blank6" and other names give 0.
int blankNumber(const QString& name) {
    for (int i = 1; i <= 5; ++i)
        if (name.compare(QStringLiteral("Blank%1").arg(i), Qt::CaseInsensitive) == 0)
            return i;
    return 0;
}

// Runs the writes, then the backup whatever they did; the first failure is
// raised after the backup.
template <class F>
void writeThenBackup(TEvaluationSink& sink, F writes) {
    std::exception_ptr failure;
    try {
        writes();
    } catch (...) {
        failure = std::current_exception();
    }
    // Needed after a failed write too: ResultFilesSink then skips this one backup and clears its
    // skip mark, which would otherwise suppress a later one.
    sink.BackupResultFile();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

void StoreRunRows(TEvaluationSink& sink, const TRowHooks& hooks, const TRowSettings& settings, TASequenceRun& run,
                  TRunResult& result, TReplicateStats& stats, const TMeasuredRun& measured, const TPlotData* rawData) {
    const bool cal = IsRowType(run.SType, QStringLiteral("Cal"));
    const bool reslope = IsRowType(run.SType, QStringLiteral("Reslope"));
    const bool qc = IsQcType(run.SType);
    const QString message = RowMessage(run.ErrorMsg, measured.Note, measured.Turns);
    // Must precede the parent's message below, which reads the marks of the group including this
    // replicate.
    stats.AddMarks(measured.Turns, measured.Beyond);
    const QString flag = blankFlag(settings, run, result) ? QStringLiteral("B") : QString();
    const int n = measured.RawCount;

    if (run.NumOfRuns > 1) {
        TTreeItem* parent = result.rParentNode;
        if (!parent) // the row step makes it; without one the replicates would have no home
            parent = sink.AddResultItem(-1);
        TTreeItem* child = sink.AddResultSubItem();

        TRowValues rv = valuesOf(settings, run, result);
        rv.Conc = result.ConcValue;
        rv.PkHt = result.PeakHtValue;
        rv.PkArea = result.PeakAreaValue;
        rv.Baseline = result.BaselineValue;
        // A reslope or QC replicate is judged on its own concentration, and the verdict replaces
        // the run's message; the mean is judged later, on the parent.
        rv.Message = reslope ? limitsMessage(result.ConcValue, run.ReslpMinVal, run.ReslpMaxVal, measured.Turns)
                     : qc    ? limitsMessage(result.ConcValue, run.CheckMinVal, run.CheckMaxVal, measured.Turns)
                             : message;
        rv.Flag = flag;

        FillReplicateRow(*child, run, rv);
        // Needs the filled row, since the statistics read its texts.
        stats.AddRow(cal, *child);
        const bool last = run.RunCount >= run.NumOfRuns;
        if (IsRowType(run.SType, QStringLiteral("Blank Sub")))
            result.BlankPkHt = settings.MeasureMode == QLatin1String("Area") ? stats.MeanPkArea() : stats.MeanPkHt();
        // The hook takes no arguments, so the means go into the run result before it is called.
        // The replicate row has already taken its own height and area.
        if (last && cal) {
            result.PeakHtValue = stats.MeanPkHt();
            result.PeakAreaValue = stats.MeanPkArea();
            if (hooks.AddCalibrationPoint)
                hooks.AddCalibrationPoint();
        }
        // After the refit of a standard.
        child->Attribute12 = ResFixed(result.Slope);
        child->Attribute13 = ResFixed(result.Intercept);

        // Read again because the hook may have changed the fit since the replicate's values were
        // taken.
        TRowValues pv = valuesOf(settings, run, result);
        pv.Conc = stats.MeanConc();
        pv.PkHt = stats.MeanPkHt();
        pv.PkArea = stats.MeanPkArea();
        pv.Baseline = stats.MeanBaseline();
        // The row is marked when any of its replicates is.
        pv.Message = RowMessage(run.ErrorMsg, measured.Note, stats.Turns());
        pv.Flag = flag;
        if (stats.Count() >= 2) {
            stats.Spread(result.sdValue, pv.SdText, result.rsdValue, pv.RsdText);
            pv.HasSpread = true;
        }
        FillSampleRow(*parent, run, pv);
        // Follows the fill, which would overwrite the message and flag the check sets.
        if (last && (reslope || qc) && hooks.JudgeCheck)
            hooks.JudgeCheck(*parent, pv.Conc, true);

        writeThenBackup(sink, [&] {
            // The parent goes first because the sink refuses a record number that skips one. For
            // parent 7, the first replicate appends 7 and 8; the second overwrites 7 and appends
            // 9. The parent's record thus holds the latest replicate's raw data.
            sink.WriteResultRecord(run.RunCount > 1, *parent, 0, parent->GetId(), rawData, n);
            sink.WriteResultRecord(false, *child, 1, child->GetId(), rawData, n);
        });
        return;
    }
    if (run.NumOfRuns < 1)
        return;

    if (cal && hooks.AddCalibrationPoint)
        hooks.AddCalibrationPoint();
    const int blank = cal ? blankNumber(run.SName) : 0;
    // Blank2 to Blank5 go under the current sample row; other rows are top-level.
    TTreeItem* row = sink.AddResultItem(blank >= 2 ? result.rParentId : -1);
    // Changes the caller's run, so the name stays after the return; the number taken above still
    // identifies the blank.
    if (blank == 1)
        run.SName = QStringLiteral("BlankM");

    TRowValues v = valuesOf(settings, run, result);
    v.Conc = result.ConcValue;
    v.PkHt = result.PeakHtValue;
    v.PkArea = result.PeakAreaValue;
    v.Baseline = result.BaselineValue;
    v.Message = message;
    v.Flag = flag;
    FillSampleRow(*row, run, v);
    // PR and RPD rows are judged only here, as single runs.
    const bool checkRow =
        reslope || qc || IsRowType(run.SType, QStringLiteral("PR")) || IsRowType(run.SType, QStringLiteral("RPD"));
    if (checkRow && hooks.JudgeCheck)
        hooks.JudgeCheck(*row, result.ConcValue, true);

    writeThenBackup(sink, [&] {
        sink.WriteResultRecord(false, *row, blank >= 2 ? 1 : 0, row->GetId(), rawData, n);
        if (blank == 1) {
            // Made only after the main row is stored, so a failed write leaves no sub-row without
            // a record.
            TTreeItem* sub = sink.AddResultSubItem();
            TTree::CopyItem(row, sub);
            sub->Attribute4 = QStringLiteral("Blank1");
            sub->Attribute5.clear();
            sub->Attribute6 = QStringLiteral("Blank1");
            sink.WriteResultRecord(false, *sub, 1, sub->GetId(), rawData, n);
        }
    });
}

int DeleteCurrentResultRows(TRunResult& result) {
    if (result.rIDsCounter <= 0 || !result.rTree || !result.rTreeManager)
        return std::max(result.rIDsCounter, 0);
    TZQRTreeNode* parent = result.rTree->GetNode(result.rParentId);
    // The root id stands for no current sample, so a repeated abort stops here.
    if (!parent || result.rParentId == kRootId)
        return result.rIDsCounter;
    // Ids are gathered first, because deleting while walking the children would change the list
    // being walked.
    std::vector<std::int32_t> ids;
    for (int i = 0; i < parent->CountChildren(); ++i)
        if (TZQRTreeNode* child = parent->GetChild(i))
            ids.push_back(child->Item()->GetId());
    for (std::int32_t id : ids)
        if (id != kRootId)
            result.rTreeManager->DelItem(id);
    result.rTreeManager->DelItem(result.rParentId);
    result.rTree->Recalc();
    // The root is a node but not a result row: 7 nodes give 6.
    result.rIDsCounter = result.rTree->CountNodes() - 1;
    result.rParentNode = nullptr;
    result.rChildNode = nullptr;
    return result.rIDsCounter;
}

} // namespace tav
