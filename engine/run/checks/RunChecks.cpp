/*
 * Judges the check rows of a running sequence against their limits and carries out what follows a
 * failure: a retry, a jump back, a stop or nothing. JudgeCheck, called through the hook that
 * BindTo sets, reaches the limits and counters of the row's kind through CheckGroupOf, works out
 * the value, marks the result row and changes the run record. A repeat it orders stays flagged
 * until EndEvaluation collects it; a retry it leaves open is counted by TakeRetry. NewSequence has
 * to come before the first row and RowStarting before a row's retries are set, as both clear state
 * the judgement relies on.
 */
#include "engine/run/checks/RunChecks.h"

#include "analysis/results/ResultRows.h"
#include "platform/Dialogs.h"
#include "platform/NumText.h"
#include "platform/Texts.h"

#include <algorithm>
#include <cmath>

namespace tav {

namespace {

QString generalText(float v) {
    return FloatToStrGeneral(v, 7, 4);
}

// Text that is empty, no number, infinite or NaN gives 0, so a bad cell cannot carry a NaN into
// the percentages.
float numberOr0(const QString& text) {
    double v = 0;
    if (text.isEmpty() || !TryStrToFloat(text, v) || !std::isfinite(v))
        return 0;
    return float(v);
}

} // namespace

// The pointers lead into run itself, so writing through the group changes the run record, and the
// group must not outlive it. The initialisers follow the field order of TCheckGroup; several
// neighbours are qint32 pointers, so a swapped pair would still compile.
TCheckGroup CheckGroupOf(TASequenceRun& run, TCheckKind kind) {
    switch (kind) {
    case TCheckKind::QC:
        return {&run.CheckMinVal,      &run.CheckMaxVal,    &run.CheckRepFrom,       &run.CheckAction,
                &run.CheckNoRepeat,    &run.CheckRepCounter, &run.ChkNextSampleIndex, &run.QCCalibrate};
    case TCheckKind::Reslope:
        return {&run.ReslpMinVal,      &run.ReslpMaxVal,       &run.ReslopeRepFrom,      &run.ReslopeAction,
                &run.ReslopeNoRepeat,  &run.ReslopeRepCounter, &run.ReslopeNxtSampIndex, &run.ReslopeCal};
    case TCheckKind::PR:
        return {&run.PrMinVal,   &run.PrMaxVal,     &run.PrRepFrom,         &run.PrAction,
                &run.PrNoRepeat, &run.PrRepCounter, &run.PrNextSampleIndex, &run.PrCalibrate};
    case TCheckKind::RPD:
        break;
    }
    return {&run.RpdMinVal,   &run.RpdMaxVal,     &run.RpdRepFrom,         &run.RpdAction,
            &run.RpdNoRepeat, &run.RpdRepCounter, &run.RpdNextSampleIndex, &run.RpdCalibrate};
}

// A text that does not parse comes back trimmed instead of as one of the three words. JudgeCheck
// then matches no branch: the row is marked failed and no action is taken.
QString CheckActionWord(const QString& action) {
    TCheckActionParts a;
    if (!ParseCheckActionText(action, a))
        return action.trimmed();
    switch (a.word) {
    case TCheckActionParts::Abort:
        return QStringLiteral("Abort");
    case TCheckActionParts::Ignore:
        return QStringLiteral("Ignore");
    case TCheckActionParts::Repeat:
        break;
    }
    return QStringLiteral("Repeat");
}

// Reads Attribute7, where FindRpdValue reads Attribute6: the recovery divides by the slope itself,
// so it needs the signal and not the finished concentration.
float FindPrBaseValue(const TTree* tree, const QString& position, int checkRowId, int firstId) {
    const TTreeItem* ref = CheckReferenceRow(2, tree, position, checkRowId, firstId);
    return ref ? numberOr0(ref->Attribute7) : 0.0f;
}

float FindRpdValue(int duplicate, const TTree* tree, const QString& position, int checkRowId, int firstId) {
    const TTreeItem* ref = CheckReferenceRow(duplicate, tree, position, checkRowId, firstId);
    return ref ? numberOr0(ref->Attribute6) : 0.0f;
}

// Signal difference over slope gives the concentration found, which is compared with the spike.
// Example: 0.30 spiked, 0.10 unspiked, slope 0.02 and spike "10" give 0.20 / 0.02 = 10, so 100 %.
float RecoveryPercent(float spiked, float unspiked, float slope, const QString& spikeText) {
    double spike = 0;
    if (!TryStrToFloat(spikeText, spike) || spike == 0 || slope == 0)
        return 0;
    const double r = (double(spiked) - double(unspiked)) / double(slope) / spike * 100.0;
    return std::isfinite(r) ? float(r) : 0.0f;
}

// The difference is taken relative to the mean, so the order of the duplicates does not matter.
// Example: 9 and 11 give 2 / 10 = 20 %; one duplicate read as 0 beside a positive one gives 200 %.
float RpdPercent(float dup1, float dup2) {
    const double mean = (double(dup1) + double(dup2)) / 2.0;
    if (mean == 0)
        return 0;
    const double r = std::fabs(double(dup1) - double(dup2)) / mean * 100.0;
    return std::isfinite(r) ? float(r) : 0.0f;
}

// The limits themselves still count as good: an RSD of exactly 15 or a recovery of exactly 75 or
// 125 asks nothing.
bool CalibrationQualityDoubtful(float rsdOfCf, float recovery) {
    return rsdOfCf > 15 || recovery < 75 || recovery > 125;
}

QString CalibrationQualityQuestion(float rsdOfCf, float recovery) {
    return strcMessage65 + QStringLiteral(" = ") + FloatToStrFixed(rsdOfCf, 7, 2) + QLatin1Char('\n') +
           strcMessage66 + QStringLiteral(" = ") + FloatToStrFixed(recovery, 7, 2) + QLatin1Char('\n') + strcMessage55;
}

TRunChecks::TRunChecks(int instNum) : instNum_(instNum) {}

void TRunChecks::NewSequence(TASequenceRun& run, const TRunResult& result) {
    // With the id counter at 40 the sequence's rows start at 41, and reference searches stop
    // there. If the results are cleared later and a check row gets id 3, JudgeCheck falls back to
    // 1 as the lowest id.
    firstRowId_ = result.rIDsCounter + 1;
    for (TCheckKind kind : {TCheckKind::QC, TCheckKind::Reslope, TCheckKind::PR, TCheckKind::RPD}) {
        TCheckGroup g = CheckGroupOf(run, kind);
        *g.RepCounter = 0;
        *g.NextSampleIndex = 0;
        *g.Calibrate = false;
    }
    run.CurrentChk = TCurrentChk();
    run.Dup1Conc = run.Dup2Conc = 0;
    repeats_.clear();
    repeatOrdered_ = false;
}

// The repeat counts in repeats_ stay untouched: a repeat brings the sequence to the same check row
// again, and clearing them here would let it repeat without end.
void TRunChecks::RowStarting(TASequenceRun& run) {
    run.CurrentChk.RetryCounter = 0;
    run.CurrentChk.NumRetries = 0;
    run.Dup1Conc = run.Dup2Conc = 0;
}

int TRunChecks::RepeatsMade(int row) const {
    const auto it = repeats_.find(row);
    return it == repeats_.end() ? 0 : it->second;
}

bool TRunChecks::ask(const QString& text) const {
    if (services_.AskYesNo)
        return services_.AskYesNo(text);
    return Dialogs::current().messageDlg(text, MsgType::Confirmation, {MsgResult::Yes, MsgResult::No}) ==
           MsgResult::Yes;
}

void TRunChecks::stop(TCheckOutcome& out) const {
    out.Stopped = true;
    if (services_.StopSequence)
        services_.StopSequence();
}

// Moves the kind's index to the row after the check when that row is a sample. Example: check in
// row 7, index 0 and a sample in row 8 set it to 8; judged again after a repeat, 8 is not below 7
// and stays.
void TRunChecks::nextSampleRule(TASequenceRun& run, TCheckGroup& g) const {
    if (!services_.Cell)
        return;
    if (IsRowType(services_.Cell(run.RowNumber + 1, 3), QStringLiteral("Sample")) && *g.NextSampleIndex < run.RowNumber)
        *g.NextSampleIndex = run.RowNumber + 1;
}

// A row that is no check, or a PR or RPD row with several runs, returns NotJudged with the result
// row and counters unchanged.
TCheckOutcome TRunChecks::JudgeCheck(TTreeItem& row, float conc, TASequenceRun& run, const TRunResult& result) {
    TCheckOutcome out;
    TCheckKind kind;
    if (!CheckKindOf(run.SType, kind))
        return out;
    const bool severalRuns = run.NumOfRuns > 1;
    if (severalRuns && (kind == TCheckKind::PR || kind == TCheckKind::RPD))
        return out;
    TCheckGroup g = CheckGroupOf(run, kind);
    const bool blankFlagged = row.Attribute11 == QLatin1String("B");
    // Rows numbered below the sequence's first: the results were cleared since.
    const int firstId = row.GetId() >= firstRowId_ ? firstRowId_ : 1;

    // A concentration the curve may give for another one as well judges nothing:
    // the check fails and says why.
    // Marked beside a text of the run's own too ("Turns; Over Range").
    bool turns = ResultMessageTurns(row.Attribute10);
    float value = conc;
    switch (kind) {
    case TCheckKind::QC:
        // The displayed text may be rounded, so judging it keeps the verdict in line with the
        // figure the user sees beside the limits. If it is no number, conc is judged; with several
        // runs conc is the mean.
        if (!severalRuns) { // judged as the row shows it
            double shown = 0;
            if (TryStrToFloat(row.Attribute6, shown))
                value = float(shown);
        }
        break;
    case TCheckKind::Reslope:
        break;
    case TCheckKind::PR:
        // Both values are signals here despite their names, and SName holds the spike amount as
        // text. They stay in the run record after the judgement.
        run.Dup2Conc = result.PeakHtValue;
        run.Dup1Conc = FindPrBaseValue(result.rTree, run.Dup1Pos, row.GetId(), firstId);
        value = RecoveryPercent(run.Dup2Conc, run.Dup1Conc, result.Slope, run.SName);
        if (!blankFlagged)
            row.Attribute11 = QStringLiteral("PR=") + FloatToStrFixed(value, 4, 1) + QLatin1Char('%');
        break;
    case TCheckKind::RPD:
        run.Dup1Conc = FindRpdValue(1, result.rTree, run.Dup2Pos, row.GetId(), firstId);
        run.Dup2Conc = FindRpdValue(2, result.rTree, run.Dup1Pos, row.GetId(), firstId);
        // The row measures nothing itself: its value is the duplicates', marked where either is.
        for (const auto& [dup, pos] : {std::pair{1, run.Dup2Pos}, std::pair{2, run.Dup1Pos}})
            if (const TTreeItem* ref = CheckReferenceRow(dup, result.rTree, pos, row.GetId(), firstId))
                turns = turns || ResultMessageTurns(ref->Attribute10);
        value = RpdPercent(run.Dup1Conc, run.Dup2Conc);
        if (!blankFlagged)
            row.Attribute11 = QStringLiteral("RPD=") + FloatToStrFixed(value, 4, 1) + QLatin1Char('%');
        break;
    }
    out.Value = value;
    row.Attribute14 = generalText(*g.MinVal);
    row.Attribute15 = generalText(*g.MaxVal);

    // The limits are inclusive. RPD has only an upper limit, since closer duplicates are better;
    // its minimum is shown in the row but not tested.
    const bool pass =
        !turns && (kind == TCheckKind::RPD ? value <= *g.MaxVal : (*g.MinVal <= value && value <= *g.MaxVal));
    TCurrentChk& chk = run.CurrentChk;
    if (pass) {
        out.Verdict = TCheckVerdict::Pass;
        row.Attribute10 = QStringLiteral("Pass");
        *g.RepCounter = 0;
        repeats_.erase(run.RowNumber);
        // Without this, TakeRetry would still find retries left and measure a row again that has
        // passed.
        chk.NumRetries = 0;
        if (chk.Index == run.RowNumber)
            chk.Counter = 0;
        nextSampleRule(run, g);
        return out;
    }

    out.Verdict = TCheckVerdict::Fail;
    row.Attribute10 = turns ? kCheckFailCurveTurns : QStringLiteral("Fail");
    // Retries come before the action, and the counter is only read here; TakeRetry raises it. With
    // NumRetries 2, failures at counter 0 and 1 leave a retry open, and the third failure goes on
    // to the action.
    if (chk.NumRetries > 0 && chk.RetryCounter < chk.NumRetries) {
        out.RetryFollows = true;
        return out;
    }
    const QString word = CheckActionWord(*g.Action);
    if (word.compare(QLatin1String("Ignore"), Qt::CaseInsensitive) == 0) {
        nextSampleRule(run, g);
    } else if (word.compare(QLatin1String("Abort"), Qt::CaseInsensitive) == 0) {
        stop(out);
    } else if (word.compare(QLatin1String("Repeat"), Qt::CaseInsensitive) == 0) {
        // Has to be worked out before the repeat below changes RowNumber, which from then on no
        // longer names the check row.
        const bool furthest = chk.Index == run.RowNumber;
        if (furthest && run.ExecutedRows < chk.Index)
            ++run.ExecutedRows;
        // The repeats of this very row: the kind's counter may still hold the
        // count of another row of the same kind judged since.
        int made = RepeatsMade(run.RowNumber);
        // With NoRepeat 2, the first two failures order repeats and the third clears the count and
        // stops the sequence.
        if (made < *g.NoRepeat) {
            ++made;
            repeats_[run.RowNumber] = made;
            *g.RepCounter = made;
            if (furthest)
                chk.Counter = made;
            *g.Calibrate = true;
            repeatOrdered_ = true;
            // RowNumber is set one below the target because the next-row step moves on by one. For
            // a check in row 9, a repeat-from of 4 gives 3, 0 gives 0 (first row), and 12 gives 8
            // (the check row itself).
            out.RepeatOrdered = true;
            // A target outside the rows run so far would skip rows or read the
            // header: repeat from the first row at the earliest, the check row
            // itself at the latest.
            run.RowNumber = std::clamp(int(*g.RepFrom), 1, std::max(1, run.RowNumber)) - 1;
        } else {
            *g.RepCounter = 0;
            repeats_.erase(run.RowNumber);
            if (furthest)
                chk.Counter = 0;
            --run.ExecutedRows;
            stop(out);
        }
    }
    return out;
}

void TRunChecks::BindTo(TRowHooks& hooks, TASequenceRun& run, TRunResult& result) {
    // The hook holds references, so this object, run and result must outlive it. The outcome is
    // dropped: its effects reach the engine through the row, the run record, the repeat flag and
    // the stop callback.
    hooks.JudgeCheck = [this, &run, &result](TTreeItem& row, float conc, bool lastReplicate) {
        if (lastReplicate)
            JudgeCheck(row, conc, run, result);
    };
}

bool TRunChecks::EndEvaluation(TRunResult& result) {
    // The flag is taken and cleared, so a second call returns false and RepeatOrdered has to be
    // asked before this one.
    const bool repeat = repeatOrdered_;
    repeatOrdered_ = false;
    if (repeat) {
        result.ReslopeFactor = 0;
        result.ClearStandards();
    }
    return repeat;
}

// Uses the same test as JudgeCheck and must run after it: counting first would make the judgement
// treat the last retry as used up and take the action too early.
bool TRunChecks::TakeRetry(TASequenceRun& run) {
    TCurrentChk& chk = run.CurrentChk;
    if (chk.NumRetries > 0 && chk.RetryCounter < chk.NumRetries) {
        ++chk.RetryCounter;
        return true;
    }
    return false;
}

// The tests run before the question, so the user is asked only when the fit, the row type and the
// figures all call for it; false can come only from the answer.
bool TRunChecks::ContinueWithCalibration(const TRunResult& result, int fitIndex, const QString& type) {
    if (fitIndex != 2 && fitIndex != 5 && fitIndex != 6)
        return true;
    if (IsRowType(type, QStringLiteral("Cal")))
        return true;
    if (!CalibrationQualityDoubtful(result.RsdOfCf, result.recovery))
        return true;
    return ask(CalibrationQualityQuestion(result.RsdOfCf, result.recovery));
}

} // namespace tav
