#pragma once
#include <QChartView>
#include <QDialog>
#include <QList>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <utility>

class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QGraphicsSimpleTextItem;
class QLineEdit;
class QLineSeries;
class QPushButton;
class QSpinBox;
class QToolBar;
class QValueAxis;

namespace tav {
class TChartMenu;
}

// The chart recorder of the two-gold-trap window: the signal against minutes
// since it was opened, a commander bar, pages of the time axis, axes that
// scroll when dragged, and an editor for titles, ranges and the line.
namespace tav::svc {

// Pages of the time axis. A page shows a fixed span of minutes and pages count
// from 1; while the last page is shown the view moves on to each new page the
// recording reaches, on an earlier page it stays there.
class TChartPages {
public:
    double Span() const { return span_; }
    // Minutes per page (ignored unless positive); a view on the last page stays on it.
    void SetSpan(double minutes);
    // A point at this time was recorded; true when the page shown changed.
    bool Reach(double minutes);
    int Count() const;
    int Page() const { return page_; }
    // Clamped to 1..Count(); true when the page changed.
    bool SetPage(int page);
    double First() const { return (page_ - 1) * span_; }
    double Last() const { return page_ * span_; }
    // "Page %d of %d".
    QString Text() const;
    // An axis range dragged by pixels along an axis of length pixels: what lay
    // under the mouse follows it, so a positive count shows lower values.
    static std::pair<double, double> Scrolled(double min, double max, double pixels, double length);

private:
    double span_ = 5.0;
    double end_ = 0.0; // the latest time recorded
    int page_ = 1;
};

// The chart's view: an axis dragged with the mouse scrolls; the plot area
// takes the commander's tool (none, move, zoom rectangle).
class TChartRecorderView : public QChartView {
    Q_OBJECT
public:
    enum Tool { tlNormal, tlMove, tlZoom };
    explicit TChartRecorderView(QChart* chart, QWidget* parent = nullptr);
    void SetTool(Tool t);
    Tool CurrentTool() const { return tool_; }

signals:
    // The user moved the view along these directions (drag, move or zoom).
    void scrolledByUser(bool time, bool signal);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    enum Drag { drNone, drTime, drSignal, drPlot };
    Tool tool_ = tlNormal;
    Drag drag_ = drNone;
    QPointF last_;
};

class TChartEditor;

class TfrmChart : public QWidget {
    Q_OBJECT
public:
    explicit TfrmChart(QWidget* parent = nullptr);
    void AddPoint(double signal);
    QList<QPointF> Points() const { return points_; }

    TChartPages& Pages() { return pages_; }
    // Shows a page of the time axis (clamped); the time axis is paged again.
    void ShowPage(int page);
    QString PageText() const;
    void SetPageSpan(double minutes);

    // Automatic axes: the time axis shows the current page, the signal axis
    // fits the points in view. Scrolling an axis ends its automatic range.
    bool AutoTime() const { return autoTime_; }
    bool AutoSignal() const { return autoSignal_; }
    void SetAutoTime(bool on);
    void SetAutoSignal(bool on);
    // Fits an automatic signal axis to the points in view.
    void FitSignal();

    // Opens the chart editor (one per chart).
    TChartEditor* Edit();
    TChartEditor* Editor() const { return editor_; }

    QToolBar* Commander;
    QAction *actNormal, *actMove, *actZoom, *actFirstPage, *actPrevPage, *actNextPage, *actLastPage, *actEdit, *actPrint,
        *actCopy, *actSave;
    TChartRecorderView* View;
    QChart* Chart;
    QLineSeries* Measure;
    QValueAxis *AxisTime, *AxisSignal;

signals:
    void closedByUser();

protected:
    void closeEvent(QCloseEvent*) override;

private:
    void ShowPageText();
    void UpdatePageButtons();

    qint64 startMs_;
    QList<QPointF> points_;
    TChartPages pages_;
    bool autoTime_ = true, autoSignal_ = true;
    QGraphicsSimpleTextItem* pageText_;
    TChartMenu* menu_;
    TChartEditor* editor_ = nullptr;
};

// The chart editor: titles, the ranges and automatic scaling of both axes, the
// minutes per page, and the colour and width of the line, each applied at once.
class TChartEditor : public QDialog {
    Q_OBJECT
public:
    explicit TChartEditor(TfrmChart& chart);
    // Shows the chart's present settings.
    void Load();

    QLineEdit *edtTitle, *edtTimeTitle, *edtSignalTitle;
    QCheckBox *cbTimeAuto, *cbSignalAuto;
    QDoubleSpinBox *seTimeMin, *seTimeMax, *seSignalMin, *seSignalMax, *sePageSpan;
    QPushButton* btnColour;
    QSpinBox* seWidth;
    // The colour dialog; an invalid colour when cancelled.
    std::function<QColor(const QColor& start)> PickColour;

private:
    void ApplyRange(bool time);
    void ShowColour(const QColor& c);
    TfrmChart& chart_;
    bool loading_ = false;
};

} // namespace tav::svc
