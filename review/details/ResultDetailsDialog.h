#pragma once
#include "review/details/ResultDetails.h"
#include "review/report/ReportForms.h"
#include "review/report/ReportOutput.h"

#include <QDialog>
#include <functional>

class QChart;
class QChartView;
class QCheckBox;
class QLineSeries;
class QScatterSeries;
class QTableWidget;
class QValueAxis;
class QAction;

// "Single Result Details": shows what TResultDetails reads for a row, steps to the
// previous and next rows, edits the signal axis. Not modal; changes nothing stored.
namespace tav {

class TZQRTree;
class CalZeroAxisItem;

class TfrmResultDetails : public QDialog {
    Q_OBJECT
public:
    explicit TfrmResultDetails(QWidget* parent = nullptr);

    // The slot's signal ceiling (the analyser's top signal + 100) for the
    // unchecked "AutoScale to Top Std".
    std::function<double()> signalCeiling;

    bool DisplayRecord(const QString& fileName, const TZQRTree& tree, int rowNumber);
    // Keeps the calibration chart's left axis at x = 0 (standard addition); also
    // after each zoom and undo of the zoom.
    void ShiftLeftAxis();
    // Pixel x of the calibration chart's left axis line in its view.
    double leftAxisPixelX() const;

    TResultDetails& details() { return details_; }
    // Controls, named as the form names them.
    QChartView* ChartResDetails = nullptr;
    QChartView* ChartResCalibration = nullptr;
    QTableWidget *sgrResDetails = nullptr, *sgrResCalibration = nullptr, *sgrResCalDetails = nullptr,
                 *sgrResMthSettings = nullptr;
    QCheckBox* chkAutoScale = nullptr;
    QAction *btnExit = nullptr, *btnPrevious1 = nullptr, *btnNext1 = nullptr, *btnPrint = nullptr,
            *ToolButton2 = nullptr;
    int selectedTopRow = 0;

    // Where the Print button's report goes: the printer dialog (a test sets its own).
    report::ReportOutputs reportOutputs;
    // What the Print button hands the single analysis report: the charts and the
    // calibration details as shown.
    report::SingleAnalysisView ReportView() const;
    void btnPrintClick();

    void btnNext1Click();
    void btnPrevious1Click();
    void chkAutoScaleClick();
    // A click on calibration point v: the hint and the point's grid row.
    void PSeriesResCalClickPointer(QPointF point);

private:
    void show_();
    void clearCharts();

    TResultDetails details_;
    QChart* signalChart_ = nullptr;
    QChart* calChart_ = nullptr;
    QValueAxis *sigX_ = nullptr, *sigY_ = nullptr, *calX_ = nullptr, *calY_ = nullptr;
    QLineSeries* LSeriesResSignal = nullptr;
    QScatterSeries* markers_ = nullptr;
    QScatterSeries* PSeriesResCal = nullptr;
    QScatterSeries* xMark_ = nullptr;
    QLineSeries *LSeriesResCal = nullptr, *LSeriesResRlp = nullptr;
    CalZeroAxisItem* zeroAxis_ = nullptr;
    QList<QLineSeries*> replicateSeries_;
    double LeftAxisMax = 0;
};

// "Axis Editor": the signal axis's automatic flags and range.
struct TAxisSettings {
    bool automatic = true, autoMax = true, autoMin = true;
    double max = 0, min = 0;
};
// True on OK with s changed.
bool ExecuteAxisEditor(QWidget* parent, TAxisSettings& s);

} // namespace tav
