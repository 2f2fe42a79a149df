/*
 * Shows the sample or the blank picture of a selector valve; both are loaded once, and a changed
 * condition just schedules a repaint.
 */
#include "instruments/pictures/LabSelector.h"

#include "instruments/pictures/PictureLibrary.h"

#include <QPainter>

namespace tav {

TLabSelector::TLabSelector(QWidget* parent)
    : QWidget(parent),
      BitmapSample(loadBitmapResource(QStringLiteral("LABSELSAMPLE"))),
      BitmapBlank(loadBitmapResource(QStringLiteral("LABSELBLANK"))) {
    setFixedSize(110, 106);
}

void TLabSelector::setCondition(TSourceCondition c) {
    if (c == FCondition)
        return;
    FCondition = c;
    update();
}

void TLabSelector::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Any condition other than soSample shows the blank picture.
    p.drawImage(0, 0, FCondition == soSample ? BitmapSample : BitmapBlank);
}

} // namespace tav
