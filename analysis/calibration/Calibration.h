#pragma once
#include "analysis/calibration/CalibrationFit.h"
#include "platform/DateTime.h"
#include "platform/StringTable.h"
#include "records/LibraryRecords.h"
#include "records/MethodRecords.h"

#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// The calibration page of one analyser as plain state: the grid of standards, the
// value boxes, the lists, the chart's series and the library it is stored in. The
// page widget (CalibrationPage) shows this state and forwards the user's actions;
// the run engine adds standards; every operation that changes the page emits
// changed().
namespace tav {

// A read-only value box or a caption.
struct TCalBox {
    QString text;
    bool enabled = true;
};

// A drop-down list.
struct TCalList {
    QStringList items;
    int itemIndex = -1;
    bool enabled = true;
    QString text() const { return itemIndex >= 0 && itemIndex < items.size() ? items[itemIndex] : QString(); }
};

// What the chart shows of this analyser.
struct TCalChart {
    std::vector<QPointF> points;  // red squares, marks show X
    std::vector<int> pointRows;   // grid row of each point (-1: the x-intercept mark)
    std::vector<QPointF> line;    // fitted line or curve
    std::vector<QPointF> reslope; // resloped line, red
    int xInterceptIndex = -1;     // point whose mark is yellow
    bool lineIsCurve = false;
    double bottomMin = 0;
    bool leftAxisAtZero = false; // left axis drawn through x = 0
    QString bottomTitle = QStringLiteral("Concentration in ppt");
    QString leftTitle = QStringLiteral("Signal");
    QString hint; // hint of the point clicked last
};

// A measured standard as the run evaluation hands it over.
struct TCalStandard {
    QString SamplerPos;
    int NumOfRuns = 1;
    QString SName;           // concentration text or a blank's name
    float PeakHtValue = 0;
    float PeakAreaValue = 0;
    QString MthMeasureMode;  // measure mode of the running method
};

// A calibration point as the page knows it, to find its own result row by: two
// standards may read the same signal in the same minute.
struct TCalPointKey {
    QString signalText, dateText; // columns 4 and 8
    QString conc;                 // column 3: a number or a blank's name
    QString calFlag;              // the entry the page shows
    int ordinal = 0;              // points above it of the same concentration, signal and minute
};

// What the page needs of the window around it.
class TCalibrationHost {
public:
    virtual ~TCalibrationHost() = default;
    // Marks the result row of a calibration point ('I', 'N', 'D').
    virtual void MarkCalPointResult(QChar code, const TCalPointKey& point) {}
    // Recalculates the stored results after a change (forced: after a delete).
    virtual void RecalculateAll(bool forced) {}
    // The analyser's current method file; empty when none.
    virtual QString CurrentMethodFile() const { return QString(); }
    // Saves the page as the method file's default calibration.
    virtual void SaveMethodCalibration() {}
};

class TCalibration : public QObject {
    Q_OBJECT
public:
    static constexpr int StartRows = 20;
    static inline const QString NoneItem = QStringLiteral("<None>");

    // instNum 1 or 2: names "\Calibrations<n>.lib" and the "Instrument n" texts.
    explicit TCalibration(int instNum, QObject* parent = nullptr);

    int InstNum() const { return instNum_; }

    // How library entries are named in the view list. Numbered (the acquisition
    // program): "Default", "Calibration 1" .., flags "D", "C1" ..; ByFlag (the
    // editor, one entry per calibration of a result file): each entry is named by
    // the calibration flag of its result rows.
    enum class EntryNames { Numbered, ByFlag };
    EntryNames entryNames = EntryNames::Numbered;
    // Messages begin with "Instrument n" (the acquisition program's two analysers).
    bool namesInstrument = true;
    // That first line of a message, or nothing.
    QString instrumentLine() const;

    // Where the fit's numbers and the calibration flag go: the analyser's run
    // result and its current row. Not owned; unbound, the page keeps its own.
    void bind(TCalFitResult* fit, QString* calFlag);
    TCalFitResult& Fit() { return *fit_; }
    QString& CalFlag() { return *calFlag_; }
    void setHost(TCalibrationHost* host) { host_ = host; }
    // Clock of the standards' time stamps (tests).
    std::function<TDateTime()> clock = [] { return Now(); };

    // ---- page state ----
    int CalGridCurrentRow = 1;
    bool Calibrated = false;
    int selectedTopRow = 1;
    int selectedBottomRow = 1;
    int CalCounter = 0;
    TCalibrationRec CurrentCalResults;
    TCalBox ebxCalSlope, ebxCalYIntercept, ebxCalCC, ebxCalMeasuredBy, ebxReslopeFct, ebxMeanBlank, ebxRecovery;
    TCalList cbxCalUnit, cbxCalView, cbxCalFitType;
    TStringTable sgrCalibration;
    QString LibFileName;
    bool CalModified = false;
    TCalBox lblSlope, lblIntercept, lblCC, lblMeanBlank, lblRecovery;
    QString MthFileName;
    QString MthMeasureMode = QStringLiteral("Height");
    TCalChart chart;
    QString hint; // the chart's hint text
    // What the page says of its fit beyond the value boxes (a quadratic that turns
    // among its standards); empty when there is nothing to say.
    QString fitWarning;

    int fitType() const { return cbxCalFitType.itemIndex; }
    // Full path of the library file.
    QString LibraryPath() const;
    // The reslope box holds a factor and a library entry is shown.
    bool Locked() const;
    // Header row texts from the text table (and columns 4, 5 by the fit type).
    void SetGridHeaders();

    // ---- fit and chart ----
    void DisplayCalibration(bool NewEntry, bool ReplaceEntry, const QString& MeasureMode);
    void SetFitTypeChanges();
    void DrawReslope(float ReslopeFct, float Slope, float Intercept, float Curvature, int CalFitType);
    void AlignCalLeftAxis();

    // ---- editing ----
    void AddCalibrationPoint(const TCalStandard& standard);
    void BtnClearCalClick() { ClearCalibration(); }
    void ClearCalibration();
    void ClearCurrentCalibration();
    static void ClearGrid(TStringTable& grid, QChar clearType);
    void BtnIgnoreCalPointClick();
    void BtnRestoreCalPointClick();
    void BtnDeleteCalPointClick();
    // The user picked item newFit of the fit-type list.
    void FitTypeListChanged(int newFit);
    void IgnoreCalPoint() { ignoreRestore(true); }
    void RestoreCalPoint() { ignoreRestore(false); }
    void DeleteCalPoint();
    void ChangeFitType(int newFit);
    // Puts a calibration record (a method's default) on the page and refits.
    void ShowResultCalibration(const TCalibrationRec& rec);
    void SetSelection(int top, int bottom);
    // Click on point index of the point series: hint and selection of its row.
    void PointClicked(int index);
    // After a zoom or an undo-zoom of the chart.
    void ChartZoomed();

    // ---- library ----
    void AddCalibrationToLib(bool Append, bool Replace, int RecNo, const QString& MeasureMode);
    // The user picked item index of the view list.
    void ViewListChanged(int index);
    void LoadLibCalibration();
    void ShowLibCalibration(const TCalLibRec& rec);
    // Appends the page as a new numbered entry (a reslope during a run) and sets
    // the calibration flag to it.
    void AppendLibraryEntry(const QString& MeasureMode);
    // Counter and view list from the library file (start-up, after a crash).
    void SyncWithLibrary();
    // After the library file was deleted: "<None>", counter 0.
    void ResetLibraryView();
    // Numbered entries go on after the calibrations a loaded result file already
    // names: `highest` is its highest flag number ("D" 0, "Cn" n; -1: none), so
    // that a new calibration never takes a flag its rows hold. Entry k of the
    // library then has the flag number FlagBase + k - 1; the view list names
    // each entry by it.
    void ContinueFlagsFrom(int highest);
    int FlagBase = 0;
    // "D" for 0, "C" and n for n; and back (-1 for text that is no flag).
    static QString FlagName(int number);
    static int FlagNumber(const QString& flag);
    // The flag of the entry the view list shows ("D", "C1" ..).
    QString ViewCalFlag() const;
    // The view-list index of the entry of a calibration flag; -1 when none.
    int ViewIndexOfFlag(const QString& flag) const;
    // A calibration of a result file shown for the first time (ByFlag): it is
    // fitted with its own rows' measure mode and reslope factor and becomes the
    // library entry named calFlag (the first one creates the library).
    void ShowStoredCalibration(const TCalibrationRec& rec, const QString& calFlag, const QString& methodName,
                               const QString& measureMode, float reslopeFct);
    // The grid row a selection may act on: a used row holding a point.
    bool SelectedPointRow() const;
    // Library entries in the file (0 when there is none).
    int LibraryEntries() const;
    // The stored record for entry recNo (1-based).
    TCalLibRec ReadLibraryEntry(int recNo) const;
    // Writes rec over the stored entry recNo (1-based).
    void WriteLibraryEntry(int recNo, const TCalLibRec& rec);

signals:
    void changed();

private:
    void ignoreRestore(bool ignore);
    // Grid row's point as its result row is found by.
    TCalPointKey pointKey(int row) const;
    bool lockCheck();
    bool noPoint(const QString& message);
    void libraryStep(bool NewEntry, bool ReplaceEntry, const QString& MeasureMode);
    void flagEntryStep(bool NewEntry, bool ReplaceEntry, const QString& MeasureMode);
    QString newEntryFlag_; // name of the entry ShowStoredCalibration adds
    void appendNumberedEntry(const QString& MeasureMode);
    // Writes one record over entry recNo (replace) or after the last whole one.
    void writeLibraryRecord(const QByteArray& bytes, bool replace, int recNo);
    // "Default" / "Calibration n" for entries 1..count, by their flag numbers.
    void numberedItems(int count);
    void fillCalResults();
    void fillLibRecord(TCalLibRec& rec, const QString& MeasureMode) const;
    // Fills the grid's rows; returns the largest peak height among the points.
    float pointsToGrid(const std::array<TCalPointRec, 11>& points, int count);
    // Refuses a record no entry holds (and a reslope factor that is not a number), else shows its
    // fit type, unit and who measured it.
    template <class Rec> void showRecordHead(const Rec& rec, float reslopeFct = 0);
    void setHighStdPeak(float largestPkHt);
    void emitChanged() { emit changed(); }

    int instNum_;
    TCalFitResult ownFit_;
    QString ownCalFlag_;
    TCalFitResult* fit_ = &ownFit_;
    QString* calFlag_ = &ownCalFlag_;
    TCalibrationHost* host_ = nullptr;
};

// Family name of a fit in a refusal ("Method 1631", "Std Addition", "245.7").
QString FitFamilyName(int fit);

} // namespace tav
