#pragma once
#include <QChartView>
#include <QGraphicsItem>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>

class QAbstractSeries;
class QChart;
class QValueAxis;
class QXYSeries;

// Pieces of a calibration chart shared by the calibration page and the result
// details: round ticks, the left axis drawn through x = 0 (standard addition) with
// the x-intercept's mark label, and the rubber-band zoom.
namespace tav {

// Gives the axis the range lo .. hi with its ticks on multiples of a round step
// (1, 2, 2.5 or 5 times a power of ten), so each label stands at its own value
// whatever the minimum is.
void SetRoundTicks(QValueAxis* axis, double lo, double hi);
// A new round step for the axis's present range (after a zoom).
void FitRoundTicks(QValueAxis* axis);

// The label of the x-intercept mark: its value to 4 significant digits.
QString InterceptMarkText(double x);

// The left axis drawn through x = 0: line, ticks and labels at the pixel of x = 0
// while the chart's own left axis keeps only its title; and the label of the
// x-intercept mark, kept clear of the axis's labels.
class CalZeroAxisItem : public QGraphicsItem {
public:
    CalZeroAxisItem(QChart* chart, QValueAxis* axisX, QValueAxis* axisY, QAbstractSeries* series);

    // Standard addition asks for the axis at x = 0; it is drawn there while 0 lies
    // inside the bottom axis's range, the chart's own left axis otherwise. Called
    // again after every change of range.
    void follow(bool atZero);
    bool active() const { return active_; }
    // The x-intercept mark at value (x, 0) with its text; none with an empty text.
    void setMark(QPointF value, const QString& text);
    void clearMark() { setMark(QPointF(), QString()); }
    // The series whose points carry value labels, which the mark's label avoids.
    void setLabelledPoints(const QXYSeries* points);
    void relayout();

    // Pixel x of x = 0 in chart coordinates, or NaN when 0 is outside the plot.
    double zeroX() const;
    // Pixel x of the left axis line in the view.
    double leftAxisViewX(const QChartView* view) const;
    // Where the tick labels of the axis at x = 0 and the mark's label are drawn
    // (chart coordinates); empty when not drawn.
    QList<QRectF> labelRects() const;
    QRectF markRect() const;
    QString markText() const { return markText_; }

    QRectF boundingRect() const override;
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    struct Tick {
        double value;
        QString text;
        QRectF rect;
    };
    QList<Tick> ticks() const;
    // What the mark's label must not cover: the axis's labels and line, the points' labels.
    QList<QRectF> obstacles() const;

    QChart* chart_;
    QValueAxis* axisX_;
    QValueAxis* axisY_;
    QAbstractSeries* series_;
    const QXYSeries* labelled_ = nullptr;
    bool wanted_ = false, active_ = false;
    QPointF mark_;
    QString markText_;
};

// Rubber-band zoom with the left button; a right click on the zoomed chart undoes
// it (and opens no context menu; on a chart not zoomed the right button keeps its
// menu). After either the ticks get a round step for the new range and onZoom is
// told. A left press released where it began (within the drag distance) is a
// click: it reaches the series, so a click on a point is the point's click, not
// an empty zoom.
class CalChartView : public QChartView {
public:
    CalChartView(QChart* chart, QWidget* parent = nullptr);
    std::function<void(bool zoomed)> onZoom;
    // After the chart took the view's new size (its plot laid out anew): a range
    // measured in the plot's pixels is measured again.
    std::function<void()> onResized;

    // The chart's hint: kept as its tool tip, and shown at once beside the click
    // that set it.
    void showHint(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void zoomed(bool in);

    bool unzoomHeld_ = false;        // a right press on the zoomed chart
    bool unzoomedByRelease_ = false; // its release undid the zoom

    bool pressHeld_ = false; // a left press not yet known to be a click or a drag
    QPointF pressAt_;
    QPointF clickAt_{-1, -1};
};

} // namespace tav
