/*
 * Draws bitmaps through a cache keyed by QImage::cacheKey, which changes when an image is altered,
 * so a changed bitmap gets a new masked picture instead of the old one.
 */
#include "treegrid/grid/TransparentBitmap.h"

#include "treegrid/grid/MaskedBitmap.h"

namespace tav {

TransparentBitmapCache& TransparentBitmapCache::module() {
    static TransparentBitmapCache cache;
    return cache;
}

const QImage& TransparentBitmapCache::picture(const QImage& bitmap, int depth) {
    // Entries of one depth are kept at a time. Clearing or inserting may invalidate a reference
    // returned earlier, so use it before the next call.
    if (depth != depth_) {
        entries_.clear();
        depth_ = depth;
    }
    auto it = entries_.find(bitmap.cacheKey());
    if (it == entries_.end()) it = entries_.insert(bitmap.cacheKey(), MaskedPicture(bitmap));
    return it.value();
}

void DrawTransparentBitmap(QPainter& canvas, const QRect& rect, const QImage& bitmap, bool stretch,
                           TransparentBitmapCache* cache) {
    if (bitmap.isNull()) return;
    if (!cache) cache = &TransparentBitmapCache::module();
    const int depth = canvas.device() ? canvas.device()->depth() : 32;
    const QImage& pic = cache->picture(bitmap, depth);
    canvas.save();
    canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (stretch) canvas.drawImage(rect, pic);
    else canvas.drawImage(rect.topLeft(), pic);
    canvas.restore();
}

} // namespace tav
