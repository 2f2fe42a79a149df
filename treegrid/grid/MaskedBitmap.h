#pragma once
#include <QImage>
#include <QPainter>
#include <QRect>

// Bitmaps drawn with the colour of their top-left pixel transparent.
namespace tav {

// Turns mask into bitmap's monochrome mask: pixels of the top-left colour
// white (1), all others black (0). The mask takes the bitmap's size.
void MakeBitmapMask(QImage& mask, const QImage& bitmap);

// Draws bitmap at the rectangle's top left; the painter's state (composition
// mode, pen, brush, font) is the same afterwards.
void DrawMaskedBitmap(QPainter& canvas, const QRect& rect, const QImage& bitmap);

// The bitmap with the top-left colour made transparent, ready to draw.
QImage MaskedPicture(const QImage& bitmap);

} // namespace tav
