/*
 * Paints a chart from its series and axis options with plain painter calls. PaintChart first asks
 * ChartRange for the axis limits, then NiceStep for the tick distance, and builds tick values and
 * label texts from both. The width of the y labels fixes the plot area, so these steps come before
 * any scaling of points. Grid, axes and titles are drawn next and the series last, clipped to the
 * plot. Points with a non-finite coordinate count neither for the range nor for the picture.
 */
#include "review/report/ReportChart.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace tav::report {

namespace {

QFont chartFont(double size, bool bold = false) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    // No ligatures: the printed text reads back letter by letter.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

QString tickText(double v, double step) {
    // As many decimals as the step needs, no "-0".
    const int decimals = step >= 1 ? 0 : std::min(6, int(std::ceil(-std::log10(step) - 1e-9)));
    // The ceil in tickValues can give a negative zero: lo = -0.5 with step 1 starts at -0.0, which
    // would print with its sign.
    if (std::abs(v) < step * 1e-6)
        v = 0;
    return QString::number(v, 'f', decimals);
}

// The tick values between lo and hi: the multiples of step, so each label
// stands at its own value whatever the axis's limits are.
std::vector<double> tickValues(double lo, double hi, double step) {
    std::vector<double> v;
    // The negated comparisons also turn away NaN.
    if (!(step > 0) || !(hi >= lo))
        return v;
    // For lo = 0.3, hi = 1 and step 0.2 the quotient 1.5 rounds up to 2, so the ticks are 0.4,
    // 0.6, 0.8 and 1.0.
    const double first = std::ceil(lo / step - 1e-9);
    // Each tick is multiplied out from k, so rounding errors do not add up along the axis. The
    // small allowance keeps a tick lying on hi, and the cap of 1000 ends the loop for an extreme
    // range.
    for (double k = first; k * step <= hi + step * 1e-6 && v.size() < 1000; k += 1)
        v.push_back(k * step);
    return v;
}

} // namespace

double NiceStep(double lo, double hi, int ticks) {
    const double span = hi - lo;
    // A flat, reversed, NaN or infinite span gives 1, so callers can divide by the result.
    if (!(span > 0) || !std::isfinite(span))
        return 1;
    const double raw = span / std::max(1, ticks);
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    // For 0 to 7 with 6 ticks, raw is about 1.17 and p is 1, so the step is 2. For 0 to 42, raw is
    // 7, above 5 * p, and the step becomes 10.
    for (double m : {1.0, 2.0, 5.0})
        if (m * p >= raw * (1 - 1e-9))
            return m * p;
    return 10 * p;
}

void ChartRange(const Chart& chart, double& xMin, double& xMax, double& yMin, double& yMax) {
    // The limits start inverted, so x0 > x1 afterwards means that no finite point was found.
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (const ChartSeries& s : chart.series)
        for (const QPointF& p : s.values) {
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                continue;
            x0 = std::min(x0, p.x());
            x1 = std::max(x1, p.x());
            y0 = std::min(y0, p.y());
            y1 = std::max(y1, p.y());
        }
    if (x0 > x1) {
        x0 = 0;
        x1 = 1;
    }
    if (y0 > y1) {
        y0 = 0;
        y1 = 1;
    }
    if (chart.leftAxisAtZero) {
        x0 = std::min(x0, 0.0);
        x1 = std::max(x1, 0.0);
    }
    auto widen = [](double& lo, double& hi, std::optional<double> fixedLo, std::optional<double> fixedHi) {
        if (fixedLo)
            lo = *fixedLo;
        if (fixedHi)
            hi = *fixedHi;
        // Keeps the width above zero, which PaintChart divides by. A flat 5 to 5 becomes 5 to 6,
        // and an upper limit at or below lo is replaced even when it was fixed.
        if (!(hi > lo)) {
            hi = lo + 1;
            if (!fixedLo)
                lo -= 0;
        }
        const double step = NiceStep(lo, hi, 6);
        // Data from 0.3 to 9.7 has step 2 and is rounded out to 0 and 10. A fixed end stays
        // exactly where it was given, even between two ticks.
        if (!fixedLo)
            lo = std::floor(lo / step + 1e-9) * step;
        if (!fixedHi)
            hi = std::ceil(hi / step - 1e-9) * step;
        if (!(hi > lo))
            hi = lo + step;
    };
    widen(x0, x1, chart.xMin, chart.xMax);
    widen(y0, y1, chart.yMin, chart.yMax);
    xMin = x0;
    xMax = x1;
    yMin = y0;
    yMax = y1;
}

void PaintChart(QPainter& p, const QRectF& rect, const Chart& chart) {
    p.save();
    p.setClipRect(rect);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(Qt::black, 0.75));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect);

    const QFont titleFont = chartFont(12, true), axisFont = chartFont(10, true), tickFont = chartFont(9);
    const QFontMetricsF tm(tickFont);
    double xMin, xMax, yMin, yMax;
    ChartRange(chart, xMin, xMax, yMin, yMax);
    const double xStep = NiceStep(xMin, xMax, 6), yStep = NiceStep(yMin, yMax, 5);

    const std::vector<double> xTicks = tickValues(xMin, xMax, xStep), yTicks = tickValues(yMin, yMax, yStep);
    double widest = 0;
    for (double v : yTicks)
        widest = std::max(widest, tm.horizontalAdvance(tickText(v, yStep)));
    // The turned left title takes units 4 to 18 from the left edge, so 22 clears it before the
    // labels begin. Only the corner of this rectangle is used.
    const QRectF plot(rect.left() + 22 + widest + 6, rect.top() + (chart.title.isEmpty() ? 10 : 26),
                      0, 0);
    QRectF area(plot.left(), plot.top(), rect.right() - 14 - plot.left(),
                rect.bottom() - 38 - plot.top());
    // Too small a plot leaves just the outer frame. The early return needs its own restore to
    // balance the save.
    if (area.width() < 10 || area.height() < 10) {
        p.restore();
        return;
    }
    auto px = [&](double x) { return area.left() + (x - xMin) / (xMax - xMin) * area.width(); };
    // Painter y grows downwards, so values are measured up from the bottom: with 0 to 10 over a
    // height of 200, the value 2.5 lies 50 above it.
    auto py = [&](double y) { return area.bottom() - (y - yMin) / (yMax - yMin) * area.height(); };

    if (!chart.title.isEmpty()) {
        p.setFont(titleFont);
        p.drawText(QRectF(rect.left(), rect.top() + 4, rect.width(), 18), Qt::AlignHCenter | Qt::AlignTop, chart.title);
    }
    // Grid and ticks.
    p.setFont(tickFont);
    for (double v : xTicks) {
        const double x = px(v);
        p.setPen(QPen(QColor(210, 210, 210), 0.5, Qt::DotLine));
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        p.setPen(QPen(Qt::black, 0.75));
        p.drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() + 3));
        p.drawText(QRectF(x - 40, area.bottom() + 4, 80, 12), Qt::AlignHCenter | Qt::AlignTop, tickText(v, xStep));
    }
    for (double v : yTicks) {
        const double y = py(v);
        p.setPen(QPen(QColor(210, 210, 210), 0.5, Qt::DotLine));
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        p.setPen(QPen(Qt::black, 0.75));
        p.drawLine(QPointF(area.left() - 3, y), QPointF(area.left(), y));
        p.drawText(QRectF(area.left() - 5 - widest, y - 6, widest, 12), Qt::AlignRight | Qt::AlignVCenter,
                   tickText(v, yStep));
    }
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(area.bottomLeft(), area.bottomRight());
    // Fixed limits can leave zero outside the range; the line then falls back to the left edge.
    const double axisX = chart.leftAxisAtZero && xMin <= 0 && xMax >= 0 ? px(0) : area.left();
    p.drawLine(QPointF(axisX, area.top()), QPointF(axisX, area.bottom()));

    p.setFont(axisFont);
    p.drawText(QRectF(area.left(), area.bottom() + 18, area.width(), 14), Qt::AlignHCenter | Qt::AlignTop,
               chart.bottomTitle);
    p.save();
    // After the turn by -90 degrees local x runs up the page and local y to the right, so the
    // title's width is the plot's height.
    p.translate(rect.left() + 4, area.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-area.height() / 2, 0, area.height(), 14), Qt::AlignHCenter | Qt::AlignTop, chart.leftTitle);
    p.restore();

    // Series, clipped to the plot area.
    p.setClipRect(area.adjusted(-4, -4, 4, 4));
    for (const ChartSeries& s : chart.series) {
        if (s.kind == ChartSeries::Line) {
            QPainterPath path;
            bool started = false;
            for (const QPointF& v : s.values) {
                if (!std::isfinite(v.x()) || !std::isfinite(v.y())) {
                    // A gap in the data breaks the line: the next finite point starts a new piece
                    // instead of being joined across the gap.
                    started = false;
                    continue;
                }
                const QPointF q(px(v.x()), py(v.y()));
                if (started)
                    path.lineTo(q);
                else
                    path.moveTo(q);
                started = true;
            }
            p.setPen(QPen(s.colour, 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        } else {
            for (size_t i = 0; i < s.values.size(); ++i) {
                const QPointF& v = s.values[i];
                if (!std::isfinite(v.x()) || !std::isfinite(v.y()))
                    continue;
                const QPointF q(px(v.x()), py(v.y()));
                p.setPen(QPen(Qt::black, 0.5));
                // The index counts skipped points too, so it refers to the position in values.
                p.setBrush(int(i) == s.yellowMark ? QColor(Qt::yellow) : s.colour);
                p.drawRect(QRectF(q.x() - 3, q.y() - 3, 6, 6));
            }
        }
    }
    p.restore();
}

} // namespace tav::report
