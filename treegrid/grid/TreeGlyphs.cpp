/*
 * Paints the small tree pictures in code instead of loading them. TreeGlyph upper-cases the name
 * and hands it to draw, which picks a canvas size, fills it with the background colour and calls
 * the shape helpers. The helpers share nothing but the painter they are given, and later shapes
 * cover earlier ones.
 */
#include "treegrid/grid/TreeGlyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace tav {

namespace {

// Shapes must not use this colour and must leave pixel (0, 0) alone, since the background stands
// for transparency.
const QColor kBack(255, 0, 255);

// The format has no alpha, so transparency rests on exact background pixels; antialiasing would
// mix edge pixels into shades that no longer match.
QImage canvas(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(kBack);
    return img;
}

void folder(QPainter& p, const QColor& fill, bool open) {
    p.setPen(QColor(128, 96, 0));
    p.setBrush(fill);
    p.drawRect(1, 3, 5, 2);
    // An outlined drawRect spans one pixel more than its width and height, so the body covers rows
    // 4 to 13 and only row 3 of the tab stays in view.
    p.drawRect(1, 4, 13, 9);
    if (open) {
        p.setBrush(fill.lighter(130));
        QPolygon lid;
        lid << QPoint(3, 7) << QPoint(15, 7) << QPoint(13, 13) << QPoint(1, 13);
        p.drawPolygon(lid);
    }
}

void plusBadge(QPainter& p) {
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    // Covers columns 9 to 15 and rows 0 to 6, so its centre is (12, 3), where the two strokes
    // cross.
    p.drawRect(9, 0, 6, 6);
    p.drawLine(10, 3, 14, 3);
    p.drawLine(12, 1, 12, 5);
}

void project(QPainter& p, bool open) {
    p.setPen(QColor(0, 0, 128));
    p.setBrush(open ? QColor(120, 160, 255) : QColor(64, 96, 200));
    p.drawRect(1, 2, 13, 11);
    p.setPen(Qt::white);
    p.drawLine(3, 5, 12, 5);
    p.drawLine(3, 8, 10, 8);
    if (open) p.drawLine(3, 11, 12, 11);
}

void check(QPainter& p, const QColor& c, bool small) {
    QPen pen(c, small ? 2 : 3);
    p.setPen(pen);
    // The small tick keeps to the lower right, so it can be drawn over the large one with both
    // showing.
    if (small) {
        p.drawLine(8, 11, 10, 13);
        p.drawLine(10, 13, 14, 8);
    } else {
        p.drawLine(2, 8, 6, 12);
        p.drawLine(6, 12, 13, 3);
    }
}

void document(QPainter& p, const QColor& fill) {
    p.setPen(QColor(64, 64, 64));
    p.setBrush(fill);
    p.drawRect(3, 1, 10, 13);
    p.drawLine(5, 4, 11, 4);
    p.drawLine(5, 7, 11, 7);
    p.drawLine(5, 10, 9, 10);
}

QImage draw(const QString& n) {
    if (n == "BITMAP_TREEPLUS" || n == "BITMAP_TREEMINUS") {
        QImage img = canvas(12, 11);
        QPainter p(&img);
        p.setPen(QColor(128, 128, 128));
        p.setBrush(Qt::white);
        p.drawRect(1, 1, 8, 8);
        p.setPen(Qt::black);
        p.drawLine(3, 5, 7, 5);
        if (n == "BITMAP_TREEPLUS") p.drawLine(5, 3, 5, 7);
        return img;
    }
    QImage img = canvas(16, 16);
    QPainter p(&img);
    // Where a branch draws twice the order counts: the badge's white box must come after the
    // folder to cover it.
    if (n == "BITMAP_CLOSED") folder(p, QColor(255, 220, 80), false);
    else if (n == "BITMAP_CLOSEDPLUS") { folder(p, QColor(255, 220, 80), false); plusBadge(p); }
    else if (n == "BITMAP_OPEN") folder(p, QColor(255, 220, 80), true);
    else if (n == "BITMAP_LEAF") document(p, Qt::white);
    else if (n == "BITMAP_PROJECT_CLOSED") project(p, false);
    else if (n == "BITMAP_PROJECT_CLOSEDPLUS") { project(p, false); plusBadge(p); }
    else if (n == "BITMAP_PROJECT_OPEN") project(p, true);
    else if (n == "BITMAP_MARKED") check(p, QColor(200, 0, 0), false);
    else if (n == "BITMAP_MARKEDGRAY") check(p, QColor(128, 128, 128), false);
    else if (n == "BITMAP_HASMARKED") check(p, QColor(200, 0, 0), true);
    else if (n == "BITMAP_HASMARKEDGRAY") check(p, QColor(128, 128, 128), true);
    else if (n == "BITMAP_MARKEDANDHAS") { check(p, QColor(200, 0, 0), false); check(p, QColor(200, 0, 0), true); }
    else if (n == "BITMAP_MARKEDANDHASGRAY") { check(p, QColor(128, 128, 128), false); check(p, QColor(200, 0, 0), true); }
    else if (n == "BITMAP_HIDDEN") {
        p.setPen(QPen(QColor(160, 0, 0), 2));
        p.drawLine(2, 2, 13, 13);
        p.drawLine(13, 2, 2, 13);
    } else if (n == "BITMAP_FOLDER") folder(p, QColor(240, 200, 60), false);
    else if (n == "BITMAP_FOLDER256") folder(p, QColor(255, 255, 0), false);
    else if (n == "BITMAP_TASK") document(p, QColor(230, 240, 255));
    else return QImage();
    return img;
}

} // namespace

QImage TreeGlyph(const QString& name) { return draw(name.toUpper()); }

} // namespace tav
