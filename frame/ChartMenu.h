#pragma once
#include <QColor>
#include <QImage>
#include <QObject>
#include <functional>

class QAction;
class QChartView;
class QMenu;
class QPrinter;

// The context menu shared by the two signal charts (tags 1 and 2) and the
// calibration chart (tag 3): copy, save as bitmap or JPEG, colour, the scale of
// the signal axis, print and print preview.
namespace tav {

struct TSetup;

class TChartMenu : public QObject {
    Q_OBJECT
public:
    // What the menu needs of the window, per analyser N (the chart's tag).
    struct Host {
        std::function<TSetup*(int n)> setup;        // LeftAxiMaxOption / LeftAxiMaxValue
        std::function<float(int n)> highStdPeak;    // HighStdPeak of the run result
        std::function<QString()> appDir;            // folder of the save dialog
        // The colour dialog; invalid when cancelled.
        std::function<QColor(const QColor& start)> pickColour;
    };

    explicit TChartMenu(Host host, QWidget* parent = nullptr);

    QMenu* ppmSignalPlot = nullptr;
    QAction* mitCopyToClipboard = nullptr;
    QAction* mitSaveAsbmp = nullptr;
    QAction* mitSetColor = nullptr;
    QMenu* mitSetLeftAxiMax = nullptr;
    QAction* LAS_SetToAutomatic = nullptr;        // tag 0
    QAction* LAS_SetToTopStandardValue = nullptr; // tag 1
    QAction* LAS_SetToInputValue = nullptr;       // tag 2
    QAction* mitPrint = nullptr;
    QAction* mitPrintpreview = nullptr;

    // Offers the menu on a chart (its context-menu request opens it there).
    void attach(QChartView* chart, int tag);
    // The chart the menu was opened on.
    QChartView* chart() const { return chart_; }
    int chartTag() const { return tag_; }

    // ppmSignalPlotPopup and mitSetLeftAxiMaxClick: enabling and the checked scale.
    void preparePopup(QChartView* chart, int tag);
    // The items' handlers on the chart the menu was opened on.
    void mitCopyToClipboardClick();
    void mitSaveAsbmpClick();
    void mitSetColorClick();
    // tag 0 automatic, 1 top standard, 2 typed value. A typed value that is not an
    // integer changes neither the option nor the value and raises the conversion error.
    void SetLeftAxisTo(int tag);
    void mitPrintClick();
    void mitPrintpreviewClick();

    // The chart painted on the printer's page (the whole page, or in proportion);
    // the dialog's "Print to File" goes through the own-files routine.
    static void PrintChart(QChartView* chart, QPrinter& printer, bool proportional);
    // The chart as a JPEG (quality 50).
    static QByteArray ChartToJpeg(QChartView* chart);
    // Applies a scale option to a chart's left axis.
    static void ApplyLeftAxis(QChartView* chart, int option, int value, float highStdPeak);
    // The left axis from 0 to max (nothing for a max of 0 or less); it stops following the signal.
    static void SetLeftAxisRange(QChartView* chart, double max);
    // The left axis follows the signal: fitted to the points now and grown with every
    // higher point that LeftAxisFollow reports.
    static void SetLeftAxisAutomatic(QChartView* chart);
    static bool LeftAxisAutomatic(const QChartView* chart);
    // A new point of the chart's signal (top: the highest of the measurement so far):
    // an automatic axis grows to show it.
    static void LeftAxisFollow(QChartView* chart, double top);

private:
    Host host_;
    QChartView* chart_ = nullptr;
    int tag_ = 0;
};

} // namespace tav
