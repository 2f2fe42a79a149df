#pragma once
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

class QPainter;

// The charts of the printed reports, drawn by our own painter: the same data
// always gives the same picture, whatever the screen, style or chart library.
namespace tav::report {

struct ChartSeries {
    enum Kind { Points, Line };
    Kind kind = Line;
    std::vector<QPointF> values;
    QColor colour = Qt::black;
    // Point series: the index whose mark is drawn yellow (-1 none).
    int yellowMark = -1;
};

struct Chart {
    QString title, bottomTitle, leftTitle;
    std::vector<ChartSeries> series;
    // Fixed axis limits; automatic (from the data, rounded out) when absent.
    std::optional<double> xMin, xMax, yMin, yMax;
    // The left axis line is drawn through x = 0 (standard addition).
    bool leftAxisAtZero = false;
};

// Step of the axis ticks between lo and hi: 1, 2 or 5 times a power of ten,
// giving at most about `ticks` steps.
double NiceStep(double lo, double hi, int ticks);
// The axis range of the chart (limits given or taken from the data, widened to
// whole steps; a flat or empty range gets a width of one).
void ChartRange(const Chart& chart, double& xMin, double& xMax, double& yMin, double& yMax);
// Paints the chart into rect (layout units; the painter's transform scales them).
void PaintChart(QPainter& painter, const QRectF& rect, const Chart& chart);

} // namespace tav::report
