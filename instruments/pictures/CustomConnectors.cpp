/*
 * Paints pipe pieces for flow schematics. The base class fills the whole widget with the wall
 * colour, lays the bore over it, then calls openWalls, where each shape paints inner colour over
 * the walls at its open ends. Thickness, colours and orientation are read afresh at each paint, so
 * the setters just store a value and schedule an update.
 */
#include "instruments/pictures/CustomConnectors.h"

#include "instruments/pictures/PictureLibrary.h"

#include <QPainter>

namespace tav {

TPipeShape::TPipeShape(int w, int h, QWidget* parent)
    : QWidget(parent), FInnerColour(pic::Gray), FWallColour(pic::Black) {
    resize(w, h);
    update();
}

void TPipeShape::setInnerColour(const QColor& c) {
    FInnerColour = c;
    update();
}

void TPipeShape::setWallColour(const QColor& c) {
    FWallColour = c;
    update();
}

void TPipeShape::fillInner(QPainter& p, int x0, int x1, int y0, int y1) {
    // inclusive ranges; empty when the upper bound is below the lower
    if (x1 < x0 || y1 < y0)
        return;
    p.fillRect(QRect(QPoint(x0, y0), QPoint(x1, y1)), FInnerColour);
}

void TPipeShape::RemoveLeftWall(QPainter& p) {
    const int w = FWallThickness;
    // At w = 1 and height 6 this covers columns 0 to 1 and rows 1 to 4: the wall plus one bore
    // column, with the top and bottom walls left whole.
    fillInner(p, 0, w, w, height() - w - 1);
}

void TPipeShape::RemoveRightWall(QPainter& p) {
    const int w = FWallThickness;
    // The last column, width(), lies outside the widget and is clipped away.
    fillInner(p, width() - w, width(), w, height() - w - 1);
}

void TPipeShape::RemoveTopWall(QPainter& p) {
    const int w = FWallThickness;
    fillInner(p, w, width() - w - 1, 0, w);
}

void TPipeShape::RemoveBottomWall(QPainter& p) {
    const int w = FWallThickness;
    fillInner(p, w, width() - w - 1, height() - w, height());
}

void TPipeShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = qMax(0, FWallThickness);
    // the wall is a band of the pen width around a bore of the inner colour
    p.fillRect(rect(), w > 0 ? FWallColour : FInnerColour);
    // With a 6 by 6 shape and a thickness of 3 the bore is 0 wide, so the wall colour fills
    // everything.
    const QRect bore(w, w, width() - 2 * w, height() - 2 * w);
    if (bore.width() > 0 && bore.height() > 0)
        p.fillRect(bore, FInnerColour);
    openWalls(p);
}

TBend::TBend(QWidget* parent) : TPipeShape(6, 6, parent) {}

void TBend::setOrientation(TBendOrientation o) {
    FOrientation = o;
    update();
}

void TBend::setWallThickness(int w) {
    if (w == FWallThickness)
        return;
    FWallThickness = w;
    update();
}

void TBend::openWalls(QPainter& p) {
    switch (FOrientation) {
    case boNE: RemoveTopWall(p); RemoveRightWall(p); break;
    case boSE: RemoveRightWall(p); RemoveBottomWall(p); break;
    case boSW: RemoveBottomWall(p); RemoveLeftWall(p); break;
    case boNW: RemoveLeftWall(p); RemoveTopWall(p); break;
    }
}

THose::THose(QWidget* parent) : TPipeShape(30, 6, parent) {}

void THose::setWallThickness(int w) {
    FWallThickness = w;
    update();
}

void THose::openWalls(QPainter& p) {
    // Compared at each paint, so a resized hose moves its open ends: 30 by 6 opens left and right.
    if (height() < width()) {
        RemoveLeftWall(p);
        RemoveRightWall(p);
    } else {
        RemoveTopWall(p);
        RemoveBottomWall(p);
    }
}

} // namespace tav
