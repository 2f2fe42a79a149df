/*
 * Shows a pump as one of eight images, stepped by a timer. Status and speed both go through
 * applyTimer, so the picture moves only when the status is working and the speed is above 0.
 * Clicks are passed on through OnClick.
 */
#include "instruments/pictures/Circulon.h"

#include "instruments/pictures/PictureLibrary.h"
#include "platform/MathUtil.h"

#include <QMouseEvent>
#include <QPainter>

namespace tav {

TCirculon::TCirculon(QWidget* parent) : QWidget(parent), PumpRunTimer(this) {
    resize(60, 48);
    for (int i = 0; i < 8; ++i) {
        Bitmap1Pipe[i] = loadBitmapResource(QStringLiteral("CIRC1PIPE%1").arg(i));
        Bitmap2Pipe[i] = loadBitmapResource(QStringLiteral("CIRC2PIPE%1").arg(i));
    }
    PumpRunTimer.setInterval(FInterval);
    connect(&PumpRunTimer, &QTimer::timeout, this, &TCirculon::PumpRunTimerTick);
    update();
}

void TCirculon::applyTimer() {
    // an interval of 0 means the picture stands still: a Qt timer of 0 ms
    // would fire continuously instead
    if (FTimerEnabled && FInterval > 0) {
        PumpRunTimer.setInterval(FInterval);
        if (!PumpRunTimer.isActive())
            PumpRunTimer.start();
    } else {
        PumpRunTimer.stop();
    }
}

void TCirculon::setStatus(TCirculonStatus s) {
    FStatus = s;
    FTimerEnabled = (s == crsWorking);
    applyTimer();
    update();
}

void TCirculon::setRPM(int8_t rpm) {
    FRPM = rpm;
    // A minute in milliseconds over the speed gives one turn, shown in 16 steps or two rounds of
    // the eight images. At 50 rpm that is 1200 / 16 = 75 ms a step.
    FInterval = rpm > 0 ? int(Rnd(60000.0 / rpm / 16.0)) : 0;
    applyTimer();
    update();
}

void TCirculon::PumpRunTimerTick() {
    Angle = Angle >= 7 ? 0 : int8_t(Angle + 1);
    update();
}

void TCirculon::paintEvent(QPaintEvent*) {
    DrawingArea = QRect(0, 0, width(), height());
    // A pipe number other than 1 or 2 paints nothing.
    const std::array<QImage, 8>* set = FPipeNumber == 1 ? &Bitmap1Pipe : FPipeNumber == 2 ? &Bitmap2Pipe : nullptr;
    if (!set)
        return;
    // A working pump at speed 0 freezes on its current image, while a passive one shows image 0.
    const int frame = FStatus == crsWorking ? qBound(0, int(Angle), 7) : 0;
    QPainter p(this);
    p.drawImage(DrawingArea, (*set)[frame]);
}

void TCirculon::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit OnClick(this);
    QWidget::mouseReleaseEvent(e);
}

} // namespace tav
