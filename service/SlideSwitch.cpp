/*
 * Draws and runs the two-position switch in a single widget: the setters here store a value and
 * call update(), and paintEvent works out the whole picture from the stored fields. FValue decides
 * which half holds the knob and which the caption. Mouse and keyboard reach FValue by separate
 * paths: a left click passes through Click(), while the space bar flips it in keyReleaseEvent.
 */
#include "service/SlideSwitch.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tav::svc {

namespace {
// A 3D frame of width w inside r: top and left in tl, bottom and right in br.
void frame3D(QPainter& p, QRect r, const QColor& tl, const QColor& br, int w) {
    // Each pass draws one ring and shrinks r by a pixel on every side, so w = 2 gives two nested
    // rings. A w of 0 or -1, which the width setters accept, draws nothing.
    for (int i = 0; i < w; ++i) {
        if (r.width() <= 0 || r.height() <= 0)
            return;
        const int L = r.left(), T = r.top(), R = r.left() + r.width() - 1, B = r.top() + r.height() - 1;
        p.setPen(tl);
        p.drawLine(L, T, R, T);
        p.drawLine(L, T, L, B);
        p.setPen(br);
        p.drawLine(R, T, R, B);
        p.drawLine(L, B, R, B);
        r.adjust(1, 1, -1, -1);
    }
}
const QColor kBtnFace(240, 240, 240);
} // namespace

TSlideSwitch::TSlideSwitch(QWidget* parent)
    : QWidget(parent), FShadowColor(255, 255, 255), FHighlightColor(128, 128, 128) {
    resize(40, 20);
    // Tab focus only: a mouse press does not move the focus by itself, so Click() has to take it
    // explicitly.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSlideSwitch::SetBitSet(bool v) { FValue = v; update(); }
void TSlideSwitch::SetVertical(bool v) { FVertical = v; update(); }
void TSlideSwitch::SetFrameWidth(int v) {
    if (v < -1 || v > 20)
        return;
    FFrameWidth = v;
    update();
}
void TSlideSwitch::SetDownWidth(int v) {
    if (v < -1 || v > 20)
        return;
    FDownWidth = v;
    update();
}
void TSlideSwitch::SetUpWidth(int v) {
    if (v < -1 || v > 20)
        return;
    FUpWidth = v;
    update();
}
void TSlideSwitch::SetShadowColor(const QColor& c) { FShadowColor = c; update(); }
void TSlideSwitch::SetHighlightColor(const QColor& c) { FHighlightColor = c; update(); }
void TSlideSwitch::SetFaceColor(const QColor& c) {
    FFaceColor = c;
    theColor = c;
    update();
}
void TSlideSwitch::SetCaptionLow(const QString& s) { FCaptionLow = s; update(); }
void TSlideSwitch::SetCaptionHigh(const QString& s) { FCaptionHigh = s; update(); }
void TSlideSwitch::SetIsEnabled(bool v) {
    FIsEnabled = v;
    // The grey replaces only theColor; FFaceColor keeps the chosen colour so that enabling brings
    // it back.
    theColor = v ? FFaceColor : QColor(192, 192, 192);
    setEnabled(v);
    update();
}

void TSlideSwitch::Click() {
    SetBitSet(!FValue);
    setFocus(Qt::MouseFocusReason);
    emit OnClick();
}

void TSlideSwitch::mousePressEvent(QMouseEvent* e) { pressed_ = e->button() == Qt::LeftButton; }

void TSlideSwitch::mouseReleaseEvent(QMouseEvent* e) {
    // A click counts only if the left button went down here and came up inside the widget;
    // dragging off before the release cancels it.
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    if (click)
        Click();
}

void TSlideSwitch::keyPressEvent(QKeyEvent* e) {
    if (e->key() != Qt::Key_Space)
        return;
    if (!e->isAutoRepeat()) {
        FIsSelected = true;
        update();
    }
}

void TSlideSwitch::keyReleaseEvent(QKeyEvent* e) {
    // A held key produces repeated press and release pairs; skipping them lets one hold toggle
    // once, at the real release.
    if (e->key() != Qt::Key_Space || e->isAutoRepeat())
        return;
    FIsSelected = false;
    FValue = !FValue;
    update();
}

void TSlideSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect c = rect();
    const int half = c.width() / 2;
    // The two halves overlap by two pixels.
    QRect h1(c.left(), c.top(), half - c.left(), c.height());
    // At the initial 40 by 20 size, half is 20: h1 covers x 0 to 19 and h2 covers 18 to 39.
    QRect h2(half - 2, c.top(), c.width() - (half - 2), c.height());

    p.fillRect(c, theColor);
    frame3D(p, c, FHighlightColor, FShadowColor, FFrameWidth);

    QRect captionSide, knob;
    QString text;
    int x;
    if (FValue) {
        captionSide = h1;
        knob = h2;
        text = FCaptionHigh;
        x = width() / 4 + h1.left() - (text.size() >= 2 ? 8 : 7);
    } else {
        captionSide = h2;
        knob = h1;
        text = FCaptionLow;
        x = width() / 4 + h2.left() - (text.size() >= 2 ? 7 : 3);
    }
    p.setFont(font());
    p.setPen(Qt::black);
    // Across, the caption goes where it always went; down, it is centred on
    // the slot, as the classic small font placed it (its top sat at
    // Height div 2 - 12 with the cell's leading above the letters).
    const QFontMetrics fm(font());
    const int y = c.top() + (c.height() - fm.height()) / 2;
    p.drawText(QRect(x, y, c.width(), fm.height()), Qt::AlignLeft | Qt::AlignTop, text);

    captionSide.adjust(1, 1, -1, -1);
    knob.adjust(1, 1, -1, -1);
    p.fillRect(knob, kBtnFace);
    if (!FIsSelected)
        frame3D(p, captionSide, FHighlightColor, FShadowColor, FUpWidth);
    // The knob swaps the two colours of the slot's frame, which with the initial grey and white
    // makes it look raised while the slot looks sunken.
    frame3D(p, knob, FShadowColor, FHighlightColor, FDownWidth);

    if (hasFocus() && FSelectionVisible) {
        const int L = captionSide.left(), T = captionSide.top(), R = captionSide.left() + captionSide.width(),
                  B = captionSide.top() + captionSide.height();
        const int d = std::max(L, B) / 10;
        QPen pen(Qt::black, 1, Qt::DotLine);
        p.setPen(pen);
        p.drawPolyline(QPolygon({QPoint(L + d, T + d), QPoint(R - d, T + d), QPoint(R - d, B - d), QPoint(L + d, B - d),
                                 QPoint(L + d, T + d)}));
    }
}

} // namespace tav::svc
