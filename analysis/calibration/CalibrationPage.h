#pragma once
#include "analysis/calibration/Calibration.h"

#include <QRectF>
#include <QWidget>

class QAction;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QScatterSeries;
class QTableWidget;
class QToolBar;
class QValueAxis;

// The calibration page of one analyser slot: the grid of standards, the chart
// with its point marks, the value boxes and the view, fit-type and unit lists. It
// shows a TCalibration and forwards what the user does to it; the main window
// places one per slot on its calibration page.
namespace tav {

class CalZeroAxisItem;

class CalibrationPage : public QWidget {
    Q_OBJECT
public:
    explicit CalibrationPage(TCalibration& calibration, QWidget* parent = nullptr);
    ~CalibrationPage() override;

    TCalibration& calibration() { return cal_; }
    // The "Edit Calibration" right: without it the four buttons are hidden and the
    // fit-type list is disabled.
    void setEditRights(bool allowed);
    // Re-reads the whole page from the calibration.
    void refresh();

    QTableWidget* grid() const { return grid_; }
    QChart* chart() const { return chart_; }
    QChartView* chartView() const { return chartView_; }
    QComboBox* fitTypeList() const { return cbxFitType_; }
    QComboBox* viewList() const { return cbxView_; }
    // The page's own buttons; a window with its own tool bar hides it.
    QToolBar* toolBar() const { return toolBar_; }
    QAction* clearAction() const { return actClear_; }
    QAction* ignoreAction() const { return actIgnore_; }
    QAction* restoreAction() const { return actRestore_; }
    QAction* deleteAction() const { return actDelete_; }
    QLabel* fitWarningLabel() const { return fitWarning_; }
    // Pixel x of the left axis line in the chart view (moves to x = 0 for standard
    // addition). The line, like the series, is placed from the plot area each time
    // it is painted, so a chart filled while its page was hidden is in place when
    // the page is shown.
    double leftAxisPixelX() const;
    // The axis drawn through x = 0 with the x-intercept's label.
    const CalZeroAxisItem* zeroAxis() const;
    // Pixel position of a chart value in the chart view.
    QPointF chartPixel(const QPointF& value) const;

    // The grid's column widths, column 0 first. A column fits its contents until a
    // width is given to it (here, from the settings, or by the user dragging its
    // border); from then on it keeps that width. Negative entries leave a column.
    QList<int> columnWidths() const;
    void setColumnWidths(const QList<int>& widths);

private:
    template <class F>
    void guarded(F&& f);
    void buildChart();
    void refreshGrid();
    // Width that shows the header and every text of a column whole.
    int contentsWidth(int column) const;
    void refreshChart();
    // The axes over the data with room for a marker below each minimum, measured
    // in the plot's present pixels.
    void fitAxesToPlot();
    void selectionChanged();

    TCalibration& cal_;
    bool refreshing_ = false;
    bool fittingAxes_ = false;
    QRectF dataRange_; // the chart's values, without the markers' room (y grows upwards)
    bool autoSizing_ = false;       // the grid sizes its columns to their contents
    QList<bool> keptWidth_;         // per column: a width was given, contents do not change it
    bool editRights_ = true;
    QToolBar* toolBar_ = nullptr;
    QAction *actClear_ = nullptr, *actIgnore_ = nullptr, *actRestore_ = nullptr, *actDelete_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QChart* chart_ = nullptr;
    QChartView* chartView_ = nullptr;
    QScatterSeries* points_ = nullptr;
    QScatterSeries* xMark_ = nullptr;
    QLineSeries* line_ = nullptr;
    QLineSeries* reslope_ = nullptr;
    QValueAxis* axisX_ = nullptr;
    QValueAxis* axisY_ = nullptr;
    CalZeroAxisItem* zeroAxis_ = nullptr;
    QLineEdit *ebxSlope_ = nullptr, *ebxIntercept_ = nullptr, *ebxCC_ = nullptr, *ebxMeasuredBy_ = nullptr,
              *ebxReslope_ = nullptr, *ebxMeanBlank_ = nullptr, *ebxRecovery_ = nullptr;
    QLabel *lblSlope_ = nullptr, *lblIntercept_ = nullptr, *lblCC_ = nullptr, *lblMeanBlank_ = nullptr,
           *lblRecovery_ = nullptr;
    QComboBox *cbxView_ = nullptr, *cbxFitType_ = nullptr, *cbxUnit_ = nullptr;
    QLabel* fitWarning_ = nullptr; // shown while the fit has something to say
};

} // namespace tav
