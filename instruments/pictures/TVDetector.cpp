/*
 * Shows a detector bitmap and colours its flow cell by the current state. The setters choose a
 * bitmap or store a state and then request a repaint; the paint handler draws the stored bitmap
 * and recolours the cell over it, leaving the image itself unchanged.
 */
#include "instruments/pictures/TVDetector.h"

#include "instruments/pictures/PictureLibrary.h"

#include <QPainter>

namespace tav {

TTVDetector::TTVDetector(QWidget* parent) : QWidget(parent) {
    // the picture always keeps its own size, whatever the owner asks for
    setFixedSize(135, 42);
    // Matches the initial FInstType of 3, which shares this picture with type 2.
    load(QStringLiteral("DETECTORKV"));
}

void TTVDetector::load(const QString& name) {
    BitmapDetector0 = loadBitmapResource(name);
    FPictureName = name;
}

void TTVDetector::setStatus(TDetectorStatus s) {
    if (s == FStatus)
        return;
    FStatus = s;
    update();
}

void TTVDetector::SetInstrumentType(int Value) {
    // The type is stored even when it is outside 0 to 3; the previous picture then stays.
    FInstType = Value;
    if (Value == 0)
        load(QStringLiteral("DETECTORAA"));
    else if (Value == 1)
        load(QStringLiteral("DETECTORBNOFF"));
    else if (Value == 2 || Value == 3)
        load(QStringLiteral("DETECTORKV"));
    update();
}

void TTVDetector::SetBrandolinLampOn(bool Value) {
    // The lamp state is not stored: selecting type 1 again shows the lamp off.
    if (FInstType == 1)
        load(Value ? QStringLiteral("DETECTORBNON") : QStringLiteral("DETECTORBNOFF"));
    update();
}

void TTVDetector::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, BitmapDetector0);
    // the flow cell shows the stream: aqua while sampling, lime while cleaning
    if (FStatus == dsSample)
        drawRecoloured(p, BitmapDetector0, DetectorCellLeft, DetectorCellTop, DetectorCellRight,
                       DetectorCellBottom, pic::Lime, pic::Aqua);
    else
        drawRecoloured(p, BitmapDetector0, DetectorCellLeft, DetectorCellTop, DetectorCellRight,
                       DetectorCellBottom, pic::Aqua, pic::Lime);
}

} // namespace tav
