/*
 * Shows one of five hydride pipework pictures, all loaded at construction, with the sampling state
 * as the index.
 */
#include "instruments/pictures/CorvPipework.h"

#include "instruments/pictures/PictureLibrary.h"

#include <QPainter>

namespace tav {

TCorvPipework::TCorvPipework(QWidget* parent) : QWidget(parent) {
    setFixedSize(133, 99);
    // The state's integer value indexes this array, so picture numbers must follow the
    // enumeration's order.
    for (int i = 0; i < 5; ++i)
        Bitmaps[i] = loadBitmapResource(QStringLiteral("CORVPIPE%1").arg(i));
}

void TCorvPipework::setSampling(TSamplingCondition s) {
    FSampling = s;
    update();
}

void TCorvPipework::paintEvent(QPaintEvent*) {
    const int i = int(FSampling);
    if (i < 0 || i >= int(Bitmaps.size()))
        return; // a value outside the enumeration shows only the background
    QPainter p(this);
    p.drawImage(0, 0, Bitmaps[i]);
}

} // namespace tav
