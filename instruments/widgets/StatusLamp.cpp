/*
 * Draws a round lamp filled with the colour for its current state and repaints when that state
 * changes.
 */
#include "instruments/widgets/StatusLamp.h"

#include <QPainter>

namespace tav {

TStatusLamp::TStatusLamp(QWidget* parent, QColor litColor, QColor notLitColor)
    : QWidget(parent), litColor_(litColor), notLitColor_(notLitColor) {
    resize(10, 10);
}

void TStatusLamp::setLit(bool on) {
    if (on == lit_)
        return;
    lit_ = on;
    update();
}

void TStatusLamp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel outline inside the widget: at 10 by 10 the ellipse
    // is 9 wide.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QRadialGradient g(r.center() - QPointF(r.width() / 5, r.height() / 5), r.width() * 0.7);
    const QColor c = currentColor();
    g.setColorAt(0, c.lighter(170));
    g.setColorAt(1, c);
    p.setBrush(g);
    p.setPen(QPen(Qt::black, 1));
    p.drawEllipse(r);
}

} // namespace tav
