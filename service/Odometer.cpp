/*
 * Paints a counter whose digits roll like wheels when the value changes by one. The value becomes
 * a text, and each character is copied from a tall strip of digit cells into FBitmap and from
 * there into FDisplay, which paintEvent puts on the screen. A change of one goes through Increase
 * or Decrease, which draw frames from the old text to the new, either blocking in AnimateSync or
 * driven by FTimer; other changes are drawn at once. FFrameNo, FOldValue and FNewValue carry a
 * roll from frame to frame, so the timer is stopped before the value or the layout changes.
 */
#include "service/Odometer.h"

#include <QPainter>
#include <QThread>

#include <cstdlib>

namespace tav::svc {

namespace {
constexpr int kCellW = 15;
constexpr int kCellH = 20;
// Sixteen digits and one blank cell at the end.
constexpr int kCells = 17;
// A character's position here is its cell in the strip; CellOf depends on this order.
const QString kDigits = QStringLiteral("0123456789ABCDEF");

QImage makeStrip(bool red) {
    QImage img(kCellW, kCellH * kCells, QImage::Format_RGB32);
    img.fill(QColor(236, 233, 216));
    QPainter p(&img);
    QFont f(QStringLiteral("Sans Serif"));
    f.setPixelSize(15);
    f.setBold(true);
    p.setFont(f);
    for (int i = 0; i < kCells; ++i) {
        const QRect cell(0, i * kCellH, kCellW, kCellH);
        // A light face between darker rims, as on a counter wheel.
        p.fillRect(cell.adjusted(0, 0, 0, -(kCellH - 2)), QColor(180, 176, 160));
        // Moving the top edge by 18 leaves the lowest two rows of the 20 for the rim.
        p.fillRect(cell.adjusted(0, kCellH - 2, 0, 0), QColor(180, 176, 160));
        p.setPen(QColor(160, 160, 160));
        p.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
        if (i < 16) {
            p.setPen(red ? QColor(200, 0, 0) : QColor(90, 90, 90));
            p.drawText(cell, Qt::AlignCenter, kDigits.mid(i, 1));
        }
    }
    return img;
}

// Copies rows [srcY, srcY + h) of src into rows [dstY, dstY + h) of dst.
void copyRows(QImage& dst, int dstY, const QImage& src, int srcY, int h) {
    // At the start and at the end of a roll one of the two parts has no rows.
    if (h <= 0)
        return;
    QPainter p(&dst);
    p.drawImage(QRect(0, dstY, kCellW, h), src, QRect(0, srcY, kCellW, h));
}
} // namespace

const QImage& TOdometer::DigitStrip(bool red) {
    // Built on first use and shared by all odometers. Text is painted into it, so the first call
    // needs a running QGuiApplication.
    static const QImage normal = makeStrip(false);
    static const QImage reds = makeStrip(true);
    return red ? reds : normal;
}

int TOdometer::CellOf(QChar c) {
    const qsizetype i = kDigits.indexOf(c);
    return i < 0 ? 16 : int(i);
}

TOdometer::TOdometer(QWidget* parent) : QWidget(parent) {
    FTimer.setInterval(30);
    connect(&FTimer, &QTimer::timeout, this, &TOdometer::DrawFrame);
    // The order matters from here: the height sizes the display, and the display and the limit
    // must be ready before DrawValue.
    FDigitHeight = DigitStrip(false).height() / kCells;
    FBitmap = QImage(kCellW, FDigitHeight, QImage::Format_RGB32);
    ResizeDisplay();
    ComputeLimit();
    DrawValue();
}

TOdometer::~TOdometer() { FTimer.stop(); }

void TOdometer::ResizeDisplay() {
    setFixedSize(kCellW * FDigitCount, FDigitHeight);
    FDisplay = QImage(kCellW * FDigitCount, FDigitHeight, QImage::Format_RGB32);
    FDisplay.fill(Qt::white);
}

void TOdometer::SetFrameInterval(int v) {
    // Only the low byte counts: 300 becomes 44, and 256 becomes 0 and is then raised to 1.
    v &= 0xFF;
    if (v == 0)
        v = 1;
    if (v != FTimer.interval())
        FTimer.setInterval(v);
}

void TOdometer::SetBaseType(TBaseType b) {
    if (b == FBaseType)
        return;
    // A roll in progress holds texts in the old base, so it is ended before the base changes.
    FTimer.stop();
    FBaseType = b;
    ComputeLimit();
    SetValue(FValue);
}

void TOdometer::SetDigitCount(int n) {
    if (n == FDigitCount || n <= 0 || n > 32)
        return;
    FTimer.stop();
    FDigitCount = n;
    if (FRedDigitCount > n)
        FRedDigitCount = n;
    ResizeDisplay();
    ComputeLimit();
    // Wraps the value into the new range and redraws it without a roll: 12345 cut to four decimal
    // digits has a limit of 9999 and becomes 12345 % 10000 = 2345.
    SetValue(FValue);
}

void TOdometer::SetRedDigitCount(int n) {
    if (n == FRedDigitCount || n > FDigitCount || n < 0)
        return;
    FTimer.stop();
    FRedDigitCount = n;
    ComputeLimit();
    SetValue(FValue);
}

void TOdometer::ComputeLimit() {
    const int n = FDigitCount;
    // The ceiling for every base, and the result when there are too many digits to matter: from 10
    // decimal, 8 hexadecimal or 32 binary digits on. Three decimal digits give 1000 - 1 = 999.
    quint64 lim = 2147483647;
    switch (FBaseType) {
    case btBinary:
        if (n < 32)
            lim = (quint64(1) << n) - 1;
        break;
    case btDecimal:
        if (n < 10) {
            lim = 1;
            for (int i = 0; i < n; ++i)
                lim *= 10;
            lim -= 1;
        }
        break;
    case btHexadecimal:
        if (n < 8)
            lim = (quint64(1) << (4 * n)) - 1;
        break;
    }
    if (lim > 2147483647)
        lim = 2147483647;
    FLimit = quint32(lim);
}

QString TOdometer::FormatOdometerValue(quint32 v) const {
    switch (FBaseType) {
    case btBinary: {
        const int n = std::min(FDigitCount, 32);
        QString s;
        // Highest bit first, so 5 in four digits gives "0101".
        for (int i = n - 1; i >= 0; --i)
            s += (v >> i) & 1u ? u'1' : u'0';
        return s;
    }
    // Padding does not cut a longer number, so the text fits the digits only while v is at most
    // FLimit.
    case btDecimal: return QString::number(v).rightJustified(FDigitCount, u'0');
    case btHexadecimal: return QString::number(v, 16).toUpper().rightJustified(FDigitCount, u'0');
    }
    return {};
}

void TOdometer::SetValue(quint32 v) {
    // A counter of Limit shows Limit + 1 values, 0 to Limit.
    if (v > FLimit)
        v = quint32(quint64(v) % (quint64(FLimit) + 1));
    FTimer.stop();
    // Only a step of exactly one rolls; 5 to 9 is redrawn at once. The bounds keep FValue + 1 and
    // FValue - 1 within the range.
    if (FValue < FLimit && v == FValue + 1)
        Increase();
    else if (FValue > 0 && v == FValue - 1)
        Decrease();
    else {
        FValue = v;
        DrawValue();
    }
}

void TOdometer::Increase() {
    FTimer.stop();
    // The old text is taken before FValue changes. FValue must hold the new value before the first
    // frame, because DrawOdometerDigit reads it to recognise a wrap.
    const QString oldText = FormatOdometerValue(FValue);
    FValue = FValue == FLimit ? 0 : FValue + 1;
    switch (FAnimationType) {
    case atNone: DrawValue(); break;
    case atSynchronous: AnimateSync(oldText, FormatOdometerValue(FValue), true); break;
    case atAsynchronous: AnimateAsync(oldText, FormatOdometerValue(FValue), true); break;
    }
}

void TOdometer::Decrease() {
    FTimer.stop();
    const QString oldText = FormatOdometerValue(FValue);
    FValue = FValue == 0 ? FLimit : FValue - 1;
    switch (FAnimationType) {
    case atNone: DrawValue(); break;
    case atSynchronous: AnimateSync(oldText, FormatOdometerValue(FValue), false); break;
    case atAsynchronous: AnimateAsync(oldText, FormatOdometerValue(FValue), false); break;
    }
}

// Composes one digit in FBitmap at progress e, from 0 (old digit o) to 255 (new digit n). p is the
// number of rows rolled so far: with h = 20, e = 127 gives 9.
void TOdometer::DrawOdometerDigit(QChar o, QChar n, bool increasing, int e, const QImage& strip) {
    const int h = FDigitHeight;
    const int g = CellOf(o), f = CellOf(n);
    const int p = h * e / 255;
    const int top = FBaseType == btBinary ? 1 : FBaseType == btDecimal ? 9 : 15;
    // The new digit enters at the top, lowest rows first, and pushes the old one down; rollUp is
    // the mirror image.
    auto rollDown = [&] {
        copyRows(FBitmap, 0, strip, f * h + (h - p), p);
        copyRows(FBitmap, p, strip, g * h, h - p);
    };
    auto rollUp = [&] {
        copyRows(FBitmap, 0, strip, g * h + p, h - p);
        copyRows(FBitmap, h - p, strip, f * h, p);
    };
    // A wrap below zero. The test on FLimit is needed when the limit is not all top digits: from 0
    // back to 2147483647 the last wheel goes from 0 to 7, not to 9, and must still roll.
    if (g == 0 && (f == top || FValue == FLimit) && !increasing) {
        FIncTopToBottom ? rollUp() : rollDown();
    } else if ((g == top || FValue == 0) && f == 0 && increasing) {
        FIncTopToBottom ? rollDown() : rollUp();
    } else if (std::abs(f - g) != 1) {
        copyRows(FBitmap, 0, strip, f * h, h);
    } else if (FIncTopToBottom) {
        f > g ? rollDown() : rollUp();
    } else {
        // Neighbouring digits are adjacent in the strip, so one sliding window is enough: 3 to 4
        // at p = 9 starts at row 69, and 4 to 3 at row 71.
        const int start = f > g ? g * h + p : g * h - p;
        copyRows(FBitmap, 0, strip, start, h);
    }
}

void TOdometer::DrawValue() {
    const QString text = FormatOdometerValue(FValue);
    QPainter p(&FDisplay);
    for (int i = 0; i < FDigitCount && i < text.size(); ++i) {
        const bool red = i >= FDigitCount - FRedDigitCount;
        // Progress 255 yields the finished digit in every branch, also for F, whose cell 15 is
        // next to the blank cell 16.
        DrawOdometerDigit(u' ', text[i], true, 255, DigitStrip(red));
        p.drawImage(i * kCellW, 0, FBitmap);
    }
    p.end();
    update();
}

void TOdometer::DrawFrame() {
    // Maps frames 0 to 20 onto 0 to 255, about one pixel row per frame.
    const int e = FFrameNo * 255 / FDisplay.height();
    QPainter p(&FDisplay);
    for (int i = 0; i < FDigitCount && i < FNewValue.size(); ++i) {
        const bool red = i >= FDigitCount - FRedDigitCount;
        DrawOdometerDigit(i < FOldValue.size() ? FOldValue[i] : u' ', FNewValue[i], FIncreasing, e, DigitStrip(red));
        p.drawImage(i * kCellW, 0, FBitmap);
    }
    // repaint() runs paintEvent at once, so the painter on FDisplay has to be finished first.
    p.end();
    repaint();
    // The counter stays at its last value once the roll is done; AnimateSync takes that as its
    // sign to stop.
    if (FFrameNo < FDisplay.height())
        ++FFrameNo;
    else
        FTimer.stop();
}

// Blocks the caller for the whole roll: 21 frames with 30 ms each take about 630 ms at the default
// interval.
void TOdometer::AnimateSync(const QString& oldText, const QString& newText, bool increasing) {
    FFrameNo = 0;
    FOldValue = oldText;
    FNewValue = newText;
    FIncreasing = increasing;
    for (;;) {
        const int before = FFrameNo;
        DrawFrame();
        QThread::msleep(FrameInterval());
        if (FFrameNo == before)
            break;
    }
}

// Returns at once, and the first frame comes one interval later. A further change during the roll
// restarts from the full previous value.
void TOdometer::AnimateAsync(const QString& oldText, const QString& newText, bool increasing) {
    FFrameNo = 0;
    FOldValue = oldText;
    FNewValue = newText;
    FIncreasing = increasing;
    FTimer.start();
}

void TOdometer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, FDisplay);
}

} // namespace tav::svc
