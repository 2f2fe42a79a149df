#pragma once
#include <QColor>
#include <QImage>
#include <QString>

class QPainter;

// The program's own bitmaps, looked up by resource name (case-insensitive,
// as resource names are). Every picture is drawn here with QPainter, so the
// suite ships no image files; an unknown name gives a null image.
namespace tav {

QImage loadBitmapResource(const QString& name);

// Colours the pictures and their recolouring rules rely on.
namespace pic {
inline const QColor Gray{128, 128, 128};
inline const QColor Black{0, 0, 0};
inline const QColor Red{255, 0, 0};
inline const QColor Lime{0, 255, 0};
inline const QColor Aqua{0, 255, 255};
inline const QColor Yellow{255, 255, 0};
inline const QColor Silver{192, 192, 192};
inline const QColor Teal{0, 128, 128};
inline const QColor Green{0, 128, 0};
inline const QColor White{255, 255, 255};
} // namespace pic

// Where the detector pictures hold their flow cell; the detector widget
// recolours this rectangle by its flow state.
inline constexpr int DetectorCellLeft = 44;
inline constexpr int DetectorCellTop = 15;
inline constexpr int DetectorCellRight = 92;  // exclusive
inline constexpr int DetectorCellBottom = 27; // exclusive

// Copies rect of src onto the painter's device at the same place with every
// pixel of colour from replaced by colour to.
void drawRecoloured(QPainter& p, const QImage& src, int left, int top, int right, int bottom,
                    const QColor& from, const QColor& to);

} // namespace tav
