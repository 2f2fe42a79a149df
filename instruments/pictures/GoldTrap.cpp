/*
 * Draws a gold trap as one of three pictures loaded at construction, using the status value as the
 * array index.
 */
#include "instruments/pictures/GoldTrap.h"

#include "instruments/pictures/PictureLibrary.h"

#include <QPainter>

namespace tav {

TGoldTrap::TGoldTrap(QWidget* parent) : QWidget(parent) {
    setFixedSize(54, 38);
    for (int i = 0; i < 3; ++i)
        BitmapGoldTrap[i] = loadBitmapResource(QStringLiteral("GOLDTRAP%1").arg(i));
}

void TGoldTrap::setStatus(TGoldTrapStatus s) {
    FStatus = s;
    update();
}

void TGoldTrap::paintEvent(QPaintEvent*) {
    DrawingArea = QRect(0, 0, width(), height());
    const int i = int(FStatus);
    // A status outside the enumeration leaves just the widget's background showing.
    if (i < 0 || i >= int(BitmapGoldTrap.size()))
        return;
    QPainter p(this);
    p.drawImage(DrawingArea, BitmapGoldTrap[i]);
}

} // namespace tav
