/*
 * Draws a two-position rocker from its kind and state and reports left clicks. A click leaves the
 * state alone: the owner hears clicked and calls setOn, which repaints only on a real change.
 */
#include "instruments/panel/PanelSwitch.h"

#include <QMouseEvent>
#include <QPainter>

namespace tav {

TPanelSwitch::TPanelSwitch(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setFixedSize(19, kind == Power ? 36 : 28);
    setCursor(Qt::PointingHandCursor);
}

void TPanelSwitch::setOn(bool on) {
    if (on == on_)
        return;
    on_ = on;
    update();
}

QString TPanelSwitch::bitmapName() const {
    return QString::fromLatin1(kind_ == Gas ? "GAS" : "") + (on_ ? QStringLiteral("ON") : QStringLiteral("OFF"));
}

void TPanelSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect().adjusted(1, 1, -2, -2);
    // Housing.
    p.setPen(Qt::black);
    p.setBrush(QColor(64, 64, 64));
    p.drawRect(r);
    // The rocker: pressed in at the top when on, at the bottom when off.
    const int half = r.height() / 2;
    // For the power switch r is 33 high, so half is 16: up covers y 3 to 16 and down y 18 to 32.
    // An odd height gives its spare pixel to the lower half.
    const QRect up(r.left() + 2, r.top() + 2, r.width() - 3, half - 2);
    const QRect down(r.left() + 2, r.top() + half + 1, r.width() - 3, r.height() - half - 2);
    const QColor lit = kind_ == Power ? QColor(0, 200, 0) : QColor(0, 160, 255);
    p.setBrush(on_ ? lit : QColor(150, 150, 150));
    p.drawRect(on_ ? up : down);
    p.setBrush(QColor(210, 210, 210));
    p.drawRect(on_ ? down : up);
    // "I" on the on half, "O" on the off half.
    p.setPen(QPen(Qt::black, 1));
    const QPoint cu = up.center(), cd = down.center();
    p.drawLine(cu.x(), cu.y() - 3, cu.x(), cu.y() + 3);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(cd, 3, 3);
}

void TPanelSwitch::mouseReleaseEvent(QMouseEvent* e) {
    // A release outside the switch does not count, so the user can cancel a press by dragging
    // away.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

} // namespace tav
