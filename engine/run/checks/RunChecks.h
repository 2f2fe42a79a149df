#pragma once
#include "engine/run/EvaluationRows.h"
#include "engine/run/SequenceRow.h"

#include <QString>
#include <functional>
#include <map>

// The judgement of the check rows of a sequence (QC, "QC + IBSUB", "Reslope",
// "PR", "RPD") while it runs, with their retries, their actions and the jumps
// of a repeat, and the question about the calibration's quality before a row
// of a response-factor fit. One object per analyser slot: everything a check
// carries from one row to the next lives here or in the slot's run record, so
// nothing of the other slot or of an earlier sequence can decide a check.
namespace tav {

enum class TCheckVerdict { NotJudged, Pass, Fail };

// What the judgement of the row did, for the engine and for tests.
struct TCheckOutcome {
    TCheckVerdict Verdict = TCheckVerdict::NotJudged;
    float Value = 0;            // the judged value (concentration, recovery or RPD)
    bool RetryFollows = false;  // failed with retries left: the row is measured again
    bool RepeatOrdered = false; // the sequence goes back to the repeat-from row
    bool Stopped = false;       // the sequence stops after this sample
};

// The check fields of one kind in the run record.
struct TCheckGroup {
    float* MinVal;
    float* MaxVal;
    qint32* RepFrom;
    QString* Action;
    qint32* NoRepeat;
    qint32* RepCounter;
    qint32* NextSampleIndex;
    bool* Calibrate;
};
TCheckGroup CheckGroupOf(TASequenceRun& run, TCheckKind kind);
// The kind of a check row's type: CheckKindOf (records/CheckActionField.h).

// The action word of an action text: the text without a retry prefix
// "R<n> + ", blanks trimmed.
QString CheckActionWord(const QString& action);

// The reference values of "PR" and "RPD" rows in the slot's results tree.
// checkRowId is the id of the check row itself (the newest row); the walk
// starts below it and goes no lower than firstId, the first row of the
// sequence. 0 when no reference row is found or its cell holds no number.
float FindPrBaseValue(const TTree* tree, const QString& position, int checkRowId, int firstId = 1);
float FindRpdValue(int duplicate, const TTree* tree, const QString& position, int checkRowId, int firstId = 1);

// Recovery % of a spike and RPD % of two duplicates; 0 when they cannot be
// worked out (a spike that is no number or 0, a slope of 0, duplicates adding up
// to 0).
float RecoveryPercent(float spiked, float unspiked, float slope, const QString& spikeText);
float RpdPercent(float dup1, float dup2);

// The quality figures of a response-factor calibration that ask before a row.
bool CalibrationQualityDoubtful(float rsdOfCf, float recovery);
QString CalibrationQualityQuestion(float rsdOfCf, float recovery);

class TRunChecks {
public:
    // The slot's sequence grid, its stop (after the current sample) and a
    // Yes/No question. Without a question callback the program's dialogs ask.
    struct Services {
        SequenceCellFn Cell;
        std::function<void()> StopSequence;
        std::function<bool(const QString& text)> AskYesNo;
    };

    explicit TRunChecks(int instNum = 1);
    void SetServices(Services services) { services_ = std::move(services); }
    int InstNum() const { return instNum_; }

    // A sequence starts from its first row, or a new sequence is loaded: every
    // check counter, retry, repeat flag and next-sample index goes back to 0,
    // and the reference rows of "PR" and "RPD" checks are looked for only among
    // the result rows added from now on (a result file holds the rows of
    // earlier sequences, whose samples sat at the same positions).
    void NewSequence(TASequenceRun& run, const TRunResult& result);
    // The next-row step is about to read row run.RowNumber: the retries of the
    // previous row end here.
    void RowStarting(TASequenceRun& run);
    // An evaluation of one replicate begins: no repeat is ordered yet.
    void BeginEvaluation() { repeatOrdered_ = false; }

    // The judgement of a check row whose (mean) concentration is known. Sets
    // Min, Max, Message and Flag of the row and takes the action on failure.
    TCheckOutcome JudgeCheck(TTreeItem& row, float conc, TASequenceRun& run, const TRunResult& result);
    // Binds the row hook of the evaluation to this object and the slot's records.
    void BindTo(TRowHooks& hooks, TASequenceRun& run, TRunResult& result);

    // After the evaluation: true when a check ordered a repeat. The reslope
    // factor and the highest standard are zeroed here; the caller then empties
    // the calibration page so that the repeated standards recalibrate.
    bool EndEvaluation(TRunResult& result);
    bool RepeatOrdered() const { return repeatOrdered_; }

    // After the last replicate of a row: a retry of a failed check is due.
    // Counts it (RetryCounter + 1); the engine then measures the row again.
    static bool TakeRetry(TASequenceRun& run);

    // Before a row other than "Cal" under the response-factor fits (item
    // indexes 2, 5, 6): asks when the calibration factor's RSD is above 15 % or
    // the recovery of the lowest standard outside 75..125 %. False when the user
    // answers No: the sequence ends.
    bool ContinueWithCalibration(const TRunResult& result, int fitIndex, const QString& type);

    // Repeats made by the check row at grid row `row` in this sequence.
    int RepeatsMade(int row) const;

private:
    bool ask(const QString& text) const;
    void stop(TCheckOutcome& out) const;
    void nextSampleRule(TASequenceRun& run, TCheckGroup& g) const;

    int instNum_;
    Services services_;
    bool repeatOrdered_ = false;
    std::map<int, int> repeats_; // grid row of a check row -> repeats it made
    int firstRowId_ = 1;         // first results-tree id of the sequence
};

} // namespace tav
