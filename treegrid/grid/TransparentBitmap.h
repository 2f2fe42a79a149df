#pragma once
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRect>

// Glyph drawing through a cache of masked pictures: the mask of each source
// bitmap is made once per colour depth and reused on every paint.
namespace tav {

class TransparentBitmapCache {
public:
    // The masked picture of a bitmap, made on first use.
    const QImage& picture(const QImage& bitmap, int depth);
    int count() const { return int(entries_.size()); }
    void clear() { entries_.clear(); }
    // The cache that DrawTransparentBitmap uses when none is given.
    static TransparentBitmapCache& module();

private:
    QHash<qint64, QImage> entries_;
    int depth_ = -1;
};

// Draws bitmap with its top-left colour transparent: stretched into rect, or
// at its top left in the bitmap's own size. The painter's state is kept.
void DrawTransparentBitmap(QPainter& canvas, const QRect& rect, const QImage& bitmap, bool stretch,
                           TransparentBitmapCache* cache = nullptr);

} // namespace tav
