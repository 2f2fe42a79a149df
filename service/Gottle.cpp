/*
 * Draws a small bottle pixel by pixel and recolours its liquid. Picture builds the images of the
 * three levels once, on first use, with liquid and dip tube in a marker grey. rendered copies the
 * image of the current level and swaps that grey for the chosen colour, and paintEvent puts the
 * result on the widget.
 */
#include "service/Gottle.h"

#include <QPainter>

namespace tav::svc {

namespace {
constexpr int kW = 26, kH = 55;
const QColor kSilver(192, 192, 192), kBlack(0, 0, 0), kGrey(128, 128, 128), kWhite(255, 255, 255);

QImage makePicture(int liquidTop) {
    QImage img(kW, kH, QImage::Format_RGB32);
    img.fill(kWhite);
    // Glass: a neck at the top, a body below it, both outlined in black.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool neck = y < 8 && x >= 8 && x <= 17;
            const bool body = y >= 8 && y <= 53 && x >= 1 && x <= 24;
            if (!neck && !body)
                continue;
            // Row 8 is the shoulder: it is black except for columns 9 to 16, which stay open so
            // that neck and body join.
            const bool edge = (neck && (x == 8 || x == 17 || y == 0)) || (body && (x == 1 || x == 24 || y == 53)) ||
                              (y == 8 && (x <= 8 || x >= 17));
            img.setPixelColor(x, y, edge ? kBlack : kSilver);
        }
    // Liquid from liquidTop down to row 52, inside the glass.
    for (int y = liquidTop; y <= 52; ++y) {
        // The liquid keeps one pixel inside the outline, columns 9 to 16 in the neck and 2 to 23
        // in the body; row 8 takes the narrow range so the shoulder stays black.
        const bool neck = y < 8;
        for (int x = neck ? 9 : 2; x <= (neck ? 16 : 23); ++x)
            if (y != 8 || (x > 8 && x < 17))
                img.setPixelColor(x, y, kGrey);
    }
    // The dip tube from the neck to just above the bottom.
    for (int y = 1; y <= 50; ++y)
        for (int x = 12; x <= 13; ++x)
            img.setPixelColor(x, y, kGrey);
    return img;
}
} // namespace

QImage TGottle::Picture(TGottleFill f) {
    // The argument is the top row of the liquid, which ends at row 52: 2 fills 51 rows, 26 fills
    // 27 and 49 fills 4.
    static const QImage p100 = makePicture(2);
    static const QImage p50 = makePicture(26);
    static const QImage p10 = makePicture(49);
    switch (f) {
    case bf100: return p100;
    case bf50: return p50;
    case bf10: return p10;
    }
    return {};
}

TGottle::TGottle(QWidget* parent) : QWidget(parent) { setFixedSize(kW, kH); }

void TGottle::SetColour(const QColor& c) {
    FColour = c;
    update();
}

void TGottle::SetFill(TGottleFill f) {
    FFill = f;
    update();
}

QImage TGottle::rendered() const {
    QImage out(kW, kH, QImage::Format_RGB32);
    out.fill(palette().color(QPalette::Window));
    const QImage pic = Picture(FFill);
    if (pic.isNull())
        return out;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const QRgb px = pic.pixel(x, y);
            // An RGB32 pixel reads back with alpha 0xFF, so kGrey equals kReplaceGrey exactly;
            // changing one without the other would stop the recolouring.
            out.setPixel(x, y, px == kReplaceGrey ? FColour.rgb() : px);
        }
    return out;
}

void TGottle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, rendered());
}

} // namespace tav::svc
