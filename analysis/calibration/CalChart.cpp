#include "analysis/calibration/CalChart.h"

#include "analysis/calibration/CalibrationFit.h"

#include <QApplication>
#include <QChart>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QToolTip>
#include <QValueAxis>
#include <QXYSeries>
#include <cmath>

namespace tav {

void SetRoundTicks(QValueAxis* axis, double lo, double hi) {
    // Ticks go to their new spacing together with the range: a range set under
    // the old spacing would lay out its many labels and keep them elided.
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(NiceStep(hi - lo));
    axis->setRange(lo, hi);
}

void FitRoundTicks(QValueAxis* axis) {
    if (axis)
        SetRoundTicks(axis, axis->min(), axis->max());
}

QString InterceptMarkText(double x) {
    if (!std::isfinite(x))
        return QString();
    const QString s = QString::number(x, 'g', 4);
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

CalZeroAxisItem::CalZeroAxisItem(QChart* chart, QValueAxis* axisX, QValueAxis* axisY, QAbstractSeries* series)
    : QGraphicsItem(chart), chart_(chart), axisX_(axisX), axisY_(axisY), series_(series) {
    setZValue(20);
}

void CalZeroAxisItem::follow(bool atZero) {
    wanted_ = atZero;
    const bool on = atZero && axisX_->min() < 0 && axisX_->max() > 0;
    if (on != active_) {
        active_ = on;
        axisY_->setLineVisible(!on);
        // Labels stay laid out (and the title in place) but are drawn here.
        axisY_->setLabelsColor(on ? QColor(Qt::transparent) : QColor(Qt::black));
    }
    relayout();
}

void CalZeroAxisItem::setMark(QPointF value, const QString& text) {
    mark_ = value;
    markText_ = text;
    relayout();
}

void CalZeroAxisItem::relayout() {
    prepareGeometryChange();
    update();
}

double CalZeroAxisItem::zeroX() const {
    const QRectF plot = chart_->plotArea();
    const double x0 = chart_->mapToPosition(QPointF(0, axisY_->min()), series_).x();
    return x0 >= plot.left() - 0.5 && x0 <= plot.right() + 0.5 ? x0 : std::nan("");
}

double CalZeroAxisItem::leftAxisViewX(const QChartView* view) const {
    double x = chart_->plotArea().left();
    if (active_ && !std::isnan(zeroX()))
        x = zeroX();
    return view->mapFromScene(chart_->mapToScene(QPointF(x, 0))).x();
}

QList<CalZeroAxisItem::Tick> CalZeroAxisItem::ticks() const {
    QList<Tick> out;
    const double x0 = zeroX();
    const double step = axisY_->tickInterval();
    if (!active_ || std::isnan(x0) || !(step > 0))
        return out;
    const QFontMetricsF fm(axisY_->labelsFont());
    const double lo = axisY_->min(), hi = axisY_->max();
    for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + step * 1e-9; v += step) {
        const double value = std::fabs(v) < step * 1e-9 ? 0.0 : v;
        const QString text = QString::number(value, 'g', 6);
        const double y = chart_->mapToPosition(QPointF(0, value), series_).y();
        const double w = fm.horizontalAdvance(text), h = fm.height();
        out.push_back({value, text, QRectF(x0 - 6 - w, y - h / 2, w, h)});
    }
    return out;
}

QList<QRectF> CalZeroAxisItem::labelRects() const {
    QList<QRectF> r;
    for (const Tick& t : ticks())
        r << t.rect;
    return r;
}

void CalZeroAxisItem::setLabelledPoints(const QXYSeries* points) { labelled_ = points; }

QList<QRectF> CalZeroAxisItem::obstacles() const {
    QList<QRectF> out = labelRects();
    // The axis line itself, and the value labels above the standards.
    const double x0 = zeroX();
    if (active_ && !std::isnan(x0))
        out << QRectF(x0 - 1, chart_->plotArea().top(), 2, chart_->plotArea().height());
    if (labelled_ && labelled_->pointLabelsVisible()) {
        const QFontMetricsF fm(labelled_->pointLabelsFont());
        for (const QPointF& v : labelled_->points()) {
            const QPointF at = chart_->mapToPosition(v, series_);
            const QString text = QString::number(v.x());
            const double w = fm.horizontalAdvance(text), h = fm.height();
            out << QRectF(at.x() - w / 2, at.y() - labelled_->markerSize() / 2 - 2 - h, w, h);
        }
    }
    return out;
}

QRectF CalZeroAxisItem::markRect() const {
    if (markText_.isEmpty())
        return QRectF();
    const QFontMetricsF fm(axisY_->labelsFont());
    const QPointF at = chart_->mapToPosition(mark_, series_);
    const QRectF plot = chart_->plotArea();
    // A mark zoomed out of the plot takes its label with it.
    if (!plot.adjusted(-1, -1, 1, 1).contains(at))
        return QRectF();
    const double w = fm.horizontalAdvance(markText_), h = fm.height();
    const QList<QRectF> busy = obstacles();
    auto free = [&](const QRectF& r) {
        for (const QRectF& b : busy)
            if (b.intersects(r.adjusted(-2, -1, 2, 1)))
                return false;
        return true;
    };
    // Above the mark; else beside it, above the bottom axis; else right of the
    // axis through x = 0; else left of the axis's labels.
    const QRectF above(at.x() - w / 2, at.y() - 7 - h, w, h);
    const double x0 = active_ && !std::isnan(zeroX()) ? zeroX() : plot.left();
    const QRectF candidates[] = {above, QRectF(at.x() - 6 - w, at.y() - 3 - h, w, h),
                                 QRectF(at.x() + 6, at.y() - 3 - h, w, h), QRectF(x0 + 6, at.y() - 3 - h, w, h)};
    for (const QRectF& r : candidates)
        if (free(r))
            return r;
    QRectF r = above;
    double left = r.left();
    for (const QRectF& l : labelRects())
        left = std::min(left, l.left());
    r.moveRight(left - 4);
    return r;
}

QRectF CalZeroAxisItem::boundingRect() const {
    const QRectF around = chart_->plotArea().adjusted(-160, -40, 12, 12);
    const QRectF mark = markRect();
    return mark.isEmpty() ? around : around | mark.adjusted(-2, -2, 2, 2);
}

void CalZeroAxisItem::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) {
    p->setFont(axisY_->labelsFont());
    const double x0 = zeroX();
    if (active_ && !std::isnan(x0)) {
        const QRectF plot = chart_->plotArea();
        p->setPen(QPen(Qt::black, 1));
        p->drawLine(QPointF(x0, plot.top()), QPointF(x0, plot.bottom()));
        for (const Tick& t : ticks()) {
            const double y = t.rect.center().y();
            p->drawLine(QPointF(x0 - 4, y), QPointF(x0, y));
            p->drawText(t.rect, Qt::AlignRight | Qt::AlignVCenter, t.text);
        }
    }
    const QRectF mark = markRect();
    if (!mark.isEmpty()) {
        p->setPen(QColor(0xa0, 0x80, 0x00));
        p->drawText(mark, Qt::AlignCenter, markText_);
    }
}

CalChartView::CalChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    setRubberBand(QChartView::RectangleRubberBand);
    setRenderHint(QPainter::Antialiasing);
}

void CalChartView::resizeEvent(QResizeEvent* e) {
    QChartView::resizeEvent(e);
    // Here, not while the chart lays itself out: a range set in the middle of that
    // leaves the chart at its old size.
    if (onResized)
        onResized();
}

void CalChartView::zoomed(bool in) {
    for (QAbstractAxis* a : chart()->axes())
        FitRoundTicks(qobject_cast<QValueAxis*>(a));
    if (onZoom)
        onZoom(in);
}

void CalChartView::showHint(const QString& text) {
    setToolTip(text);
    if (text.isEmpty() || clickAt_.x() < 0)
        QToolTip::hideText();
    else
        QToolTip::showText(viewport()->mapToGlobal(clickAt_.toPoint()) + QPoint(12, 12), text, viewport());
}

void CalChartView::mousePressEvent(QMouseEvent* e) {
    unzoomedByRelease_ = false;
    if (e->button() == Qt::RightButton) {
        unzoomHeld_ = chart()->isZoomed();
        if (unzoomHeld_) {
            e->accept();
            return;
        }
    }
    if (e->button() != Qt::LeftButton || rubberBand() == QChartView::NoRubberBand) {
        QChartView::mousePressEvent(e);
        return;
    }
    // Whether this is a click or the start of a zoom shows only when the mouse moves.
    pressHeld_ = true;
    pressAt_ = e->position();
    e->accept();
}

void CalChartView::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second press of a quick double click is one more click (or drag).
    if (e->button() == Qt::LeftButton && rubberBand() != QChartView::NoRubberBand)
        mousePressEvent(e);
    else
        QChartView::mouseDoubleClickEvent(e);
}

bool CalChartView::viewportEvent(QEvent* e) {
    // The right press that undoes a zoom opens no menu (on some platforms the menu
    // comes after the release, when the zoom is already undone).
    if (e->type() == QEvent::ContextMenu && static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Mouse &&
        (unzoomHeld_ || unzoomedByRelease_)) {
        unzoomedByRelease_ = false;
        e->accept();
        return true;
    }
    return QChartView::viewportEvent(e);
}

void CalChartView::mouseMoveEvent(QMouseEvent* e) {
    if (pressHeld_) {
        if (!(e->buttons() & Qt::LeftButton)) {
            pressHeld_ = false;
        } else if ((e->position() - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
            // A drag: the rubber band starts where the press was.
            pressHeld_ = false;
            QMouseEvent press(QEvent::MouseButtonPress, pressAt_, viewport()->mapToGlobal(pressAt_), Qt::LeftButton,
                              Qt::LeftButton, e->modifiers());
            QChartView::mousePressEvent(&press);
        } else {
            e->accept();
            return;
        }
    }
    QChartView::mouseMoveEvent(e);
}

void CalChartView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        if (!unzoomHeld_) {
            // Past the chart view, whose own right release would zoom out further.
            QGraphicsView::mouseReleaseEvent(e);
            return;
        }
        unzoomHeld_ = false;
        unzoomedByRelease_ = true;
        chart()->zoomReset();
        e->accept();
        zoomed(false);
        return;
    }
    if (e->button() == Qt::LeftButton && pressHeld_) {
        // A click: press and release go to the scene at the press's place, where
        // the series take them as a click on their point.
        pressHeld_ = false;
        clickAt_ = pressAt_;
        const QPointF global = viewport()->mapToGlobal(pressAt_);
        QMouseEvent press(QEvent::MouseButtonPress, pressAt_, global, Qt::LeftButton, Qt::LeftButton, e->modifiers());
        QMouseEvent release(QEvent::MouseButtonRelease, pressAt_, global, Qt::LeftButton, Qt::NoButton, e->modifiers());
        QGraphicsView::mousePressEvent(&press);
        QGraphicsView::mouseReleaseEvent(&release);
        clickAt_ = QPointF(-1, -1);
        e->accept();
        return;
    }
    const bool band = e->button() == Qt::LeftButton && rubberBand() != QChartView::NoRubberBand;
    QChartView::mouseReleaseEvent(e);
    if (band && chart()->isZoomed())
        zoomed(true);
}

} // namespace tav
