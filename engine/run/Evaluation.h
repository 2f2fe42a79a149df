#pragma once
#include "engine/RunRecords.h"
#include "engine/run/SignalHandling.h"
#include "records/RecordError.h"
#include "records/ResultMessage.h"
#include "records/ResultRecords.h"

#include <QString>
#include <vector>

// The numbers of one evaluated replicate: peak maximum, height and area against
// the baseline, the measured value of the measure mode, the extrapolation test,
// the concentration through the calibration, the reslope factor, replicate
// statistics, the texts of the result rows and the stored record. The phase
// machine calls these in the order of MeasureRun, then fills the rows through
// the results tree and writes them through the result files.
namespace tav {

// Method and window values an evaluation reads.
struct TEvalContext {
    QString MeasureMode = QStringLiteral("Height"); // "Height", "AvHeight", "Area"
    int TotalTime = 0;       // seconds of the measurement's phases
    int pMemory = 0;         // memory phase of the method
    bool MthBlankSub = false;
    bool MthAllowNegRes = false;
    float AboveTopStd = 0;   // per cent above the top standard before a sample is extrapolated
    int FitType = 0;         // fit of the calibration in force
};

// Readings a second on the recorded signal.
inline constexpr int kReadingsPerSecond = 4;

// Peak of one replicate.
struct TPeak {
    float Maximum = 0;
    float Height = 0;
    float Area = 0;
    bool WindowShort = false; // the AvHeight window had to be cut to the recorded points
};

// Steps of the peak: the maximum over the points that belong to the peak (not
// the delay's), or in "AvHeight" with replicates the reading at the start of
// the replicate's 9-point window, bounded to the recorded points; height =
// maximum - baseline; area over the peak sums or the window.
TPeak MeasurePeakOf(const TEvalContext& ctx, const TRunSignal& series, const TRunResult& result, int numOfRuns,
                    int runCount);

// The value that the measure mode calibrates: height ("Height", "AvHeight"),
// area ("Area"), else 0.
float MeasuredValue(const QString& measureMode, float height, float area);

// Chart top of the standards: the peak maximum rounded up to 200, 500, 1000,
// 1500, 2000 or 3000 (above 3000 as it is), when it exceeds the current top.
float ChartScaleOfStandards(float peakMaximum, float highStdPeak);

// A sample beyond the top standard by more than aboveTopStd per cent: above
// the highest standard signal on a rising calibration, below the top standard's
// on a falling one; or one a quadratic never reaches on the top standard's side
// (pastTurn of its concentration). Compares the measured value with the
// standards' values of the same kind (the calibration holds areas in area mode).
// Equal is not extrapolated.
bool IsExtrapolated(float measured, const TCalFitResult& fit, float aboveTopStd,
                    TPastTurn pastTurn = TPastTurn::None);

// The concentration of a "Cal" row from its name: the number, the code of
// "Blank1".."Blank5" (any case), or current when it is neither.
float CalRowConcentration(const QString& name, float current);

// The reslope factor of a "Reslope" row: inside its limits, the deviation of
// conc from the expected value in its name, per cent (0 when that cannot be
// worked out). False when conc lies outside the limits (factor unchanged).
bool ReslopeFactorOf(float conc, const QString& name, float minVal, float maxVal, float& factor);

// Outcome of MeasureRun beyond what it leaves in the records.
struct TMeasuredRun {
    float Measured = 0;      // M
    int RawCount = 0;        // points copied into the raw data (<= 3600)
    QString Note;            // for the row's message ("AvHt window short")
    bool ReslopeInLimits = false;
    bool ReslopeChanged = false; // a non-zero factor was set: redraw, new library entry
    // The curve gives the value no single concentration (a sample beyond the top
    // standard is extrapolated instead): the row is stored marked whatever the
    // run's own text, as a recalculation marks it. ErrorMsg stays the run's.
    bool Turns = false;
    bool Beyond = false; // a sample beyond the top standard (extrapolated)
};

// Steps of one evaluation up to the concentration: raw data into rawData (room
// for MaxRawData points), peak, chart scale, measured value, extrapolation
// (ErrorMsg "Extrapolated"; also a signal a quadratic never reaches on the top
// standard's side), blank value, concentration by row type, reslope
// factor, negative results. Leaves PeakMaximum, PeakHtValue, PeakAreaValue,
// HighStdPeak, BlankRun, BlankPkHt, ConcValue, ReslopeFactor in result.
TMeasuredRun MeasureRun(const TEvalContext& ctx, const TRunSignal& series, TRunResult& result, TASequenceRun& run,
                        TPlotData* rawData);

// Values of the replicates of one sequence row so far.
class TReplicateStats {
public:
    void Clear() { *this = TReplicateStats(); }
    // x is the peak height for "Cal" rows, the concentration otherwise.
    void Add(bool calRow, float conc, float pkHt, float pkArea, float baseline);
    // A replicate row as the grid shows it: its Conc, Pk Ht, Pk Area and
    // Baseline texts read back, so that the sample row's means and spread are
    // those of the stored replicates. A text that is no number counts 0.
    void AddRow(bool calRow, const TTreeItem& row);
    int Count() const { return int(x_.size()); }
    float MeanConc() const { return mean(conc_); }
    float MeanPkHt() const { return mean(pkHt_); }
    float MeanPkArea() const { return mean(pkArea_); }
    float MeanBaseline() const { return mean(baseline_); }
    float MeanX() const { return mean(x_); }
    // Whether the curve could not read a replicate so far, none beyond the top
    // standard: the row's mark (an extrapolated one wins).
    void AddMarks(bool turns, bool beyond) {
        turns_ = turns_ || turns;
        beyond_ = beyond_ || beyond;
    }
    bool Turns() const { return turns_ && !beyond_; }
    // Sample SD and RSD % of x, from the values themselves: equal replicates give
    // exactly 0. Both 0 with fewer than two values.
    void Spread(float& sd, QString& sdText, float& rsd, QString& rsdText) const;

private:
    static float mean(const std::vector<float>& v);
    std::vector<float> x_, conc_, pkHt_, pkArea_, baseline_;
    bool turns_ = false, beyond_ = false;
};

// The row's message: the run's message, with the note added when there is one,
// in the form the 20-character field keeps whole (ComposeResultMessage); where
// the curve turns at the row's value, marked as a recalculation on the same curve
// marks it ("Curve turns", "Turns; Over Range").
QString RowMessage(const QString& errorMsg, const QString& note, bool turns = false);

// Texts of a result row that the evaluation sets without the checks.
struct TRowValues {
    QString MeasureMode, CalFlag, MthName, Unit, Message, Flag;
    float Conc = 0, PkHt = 0, PkArea = 0, Baseline = 0, Slope = 0, Intercept = 0;
    bool HasSpread = false;
    QString SdText, RsdText;
    TDateTime Date = 0;
};
// Sample row (single run, or parent of replicates with their means).
void FillSampleRow(TTreeItem& item, const TASequenceRun& run, const TRowValues& v);
// Replicate row.
void FillReplicateRow(TTreeItem& item, const TASequenceRun& run, const TRowValues& v);

// The stored record of a row, as the result files append it.
void MakeResultRecord(TResPointRec& rec, const TTreeItem& item, int nodeFlag, const TMethodRec& method,
                      float reslopeFct, const TCalibrationRec& calRec, const TPlotData* rawData, int numRawData);

// A row that could not be stored (the work copy cannot be written, or the file
// and the rows are out of step). The run stops on it: nothing more of it could
// be kept. The text names the file and the reason.
class ResultStorageError : public RecordError {
public:
    using RecordError::RecordError;
};

// What the evaluation needs from the slot to store a row: the results tree and
// the result files. The phase machine implements it with the window's services.
class TEvaluationSink {
public:
    virtual ~TEvaluationSink() = default;
    virtual TTreeItem* AddResultItem(int parentId) = 0;
    virtual TTreeItem* AddResultSubItem() = 0;
    // Stores a row as record recNo of the work copy (appended unless overwrite).
    virtual void WriteResultRecord(bool overwrite, const TTreeItem& item, int nodeFlag, int recNo,
                                   const TPlotData* rawData, int numRawData) = 0;
    virtual void BackupResultFile() = 0;
    // An abort drops the half-finished replicate group: the sample row
    // result.rParentId and its replicate rows leave the tree, the id counter
    // becomes the tree's last id, and the work copy is cut back to the records
    // the tree still holds, so the next rows neither overwrite results nor
    // leave replicates that would load under the wrong sample.
    virtual void DeleteCurrentResult() {}
    // An abort that keeps a half-finished replicate group: the sample row
    // result.rParentId shows message in its Message, in the tree and in its
    // stored record (every other field stays), so it is told from the whole
    // measurement the next start makes of that row.
    virtual void MarkCurrentResult(const QString& message) {}
    // The replicates stored so far under the sample row result.rParentId take
    // the row's calibration entry and reslope factor, in the tree and in their
    // records (every other field stays): a reslope row whose entry only a later
    // replicate made is one row of that entry, as when its first one makes it.
    virtual void RenameReplicatesEntry(const QString& calFlag, float reslopeFactor) {}
};

} // namespace tav
