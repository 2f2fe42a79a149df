/*
 * Makes the colour of a bitmap's top-left pixel transparent: MakeBitmapMask marks the matching
 * pixels, MaskedPicture clears them in a copy, and DrawMaskedBitmap paints that copy.
 */
#include "treegrid/grid/MaskedBitmap.h"

namespace tav {

void MakeBitmapMask(QImage& mask, const QImage& bitmap) {
    mask = QImage(bitmap.size(), QImage::Format_Mono);
    // Reading pixel (0, 0) below needs at least one pixel; a null bitmap leaves an empty mask.
    if (bitmap.isNull()) return;
    mask.setColor(0, qRgb(0, 0, 0));
    mask.setColor(1, qRgb(255, 255, 255));
    const QImage src = bitmap.convertToFormat(QImage::Format_RGB32);
    const QRgb back = src.pixel(0, 0);
    for (int y = 0; y < src.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        // Only red, green and blue are compared; the top byte is masked off.
        for (int x = 0; x < src.width(); ++x) mask.setPixel(x, y, (line[x] & 0xFFFFFF) == (back & 0xFFFFFF) ? 1 : 0);
    }
}

QImage MaskedPicture(const QImage& bitmap) {
    QImage mask;
    MakeBitmapMask(mask, bitmap);
    // Gives the copy an alpha channel even when the bitmap has none.
    QImage pic = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pic.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(pic.scanLine(y));
        for (int x = 0; x < pic.width(); ++x)
            if (mask.pixelIndex(x, y) == 1) line[x] = 0; // background: fully transparent
    }
    return pic;
}

void DrawMaskedBitmap(QPainter& canvas, const QRect& rect, const QImage& bitmap) {
    if (bitmap.isNull()) return;
    canvas.save();
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    canvas.drawImage(rect.topLeft(), MaskedPicture(bitmap));
    canvas.restore();
}

} // namespace tav
