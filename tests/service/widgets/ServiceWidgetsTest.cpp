/*
 * Drives the three widgets through their setters and synthetic input events, then checks both what
 * the getters report and what was painted, reading single pixels from grabbed images. The widgets
 * are never shown, so a picture comes from grab() or from the widget's own image. Each test builds
 * its own widgets and shares no state with the others, but a QApplication must exist before any of
 * them runs. Pictures meant for the eye are written to a service-shots directory on the way.
 */
#include "service/Gottle.h"
#include "service/Odometer.h"
#include "service/SlideSwitch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using namespace tav::svc;

// Creates the directory under the current working directory if it is not there yet and returns an
// absolute path. The name is given without an extension; the appended ".png" also selects the
// format QImage and QPixmap save in.
QString shotPath(const QString& name) {
    const QString dir = QDir::current().absoluteFilePath("service-shots");
    QDir().mkpath(dir);
    return dir + u'/' + name + ".png";
}

TEST(SlideSwitch, DefaultsStatesAndKeys) {
    TSlideSwitch sw;
    EXPECT_EQ(sw.size(), QSize(40, 20));
    EXPECT_FALSE(sw.BitSet());
    EXPECT_EQ(sw.slotColor(), QColor(255, 0, 0));
    EXPECT_EQ(sw.CaptionLow(), "L");
    EXPECT_EQ(sw.CaptionHigh(), "H");
    // Off: the knob on the left half, the slot colour on the right.
    QImage off = sw.grab().toImage();
    EXPECT_EQ(QColor(off.pixel(8, 10)), QColor(240, 240, 240));
    EXPECT_EQ(QColor(off.pixel(36, 17)), QColor(255, 0, 0));

    // Widths outside -1 to 20 are refused, not clamped: 21 followed by -2 leaves the width at 1,
    // where clamping would have left -1. The two ends, 20 and -1, are accepted.
    sw.SetFrameWidth(21);
    sw.SetFrameWidth(-2);
    EXPECT_EQ(sw.FrameWidth(), 1);
    sw.SetFrameWidth(20);
    EXPECT_EQ(sw.FrameWidth(), 20);
    sw.SetFrameWidth(-1);
    EXPECT_EQ(sw.FrameWidth(), -1);
    sw.SetFrameWidth(1);

    int clicks = 0;
    QObject::connect(&sw, &TSlideSwitch::OnClick, [&] { ++clicks; });
    // sendEvent delivers straight to the widget, so neither focus nor a running event loop is
    // needed. The switch must look pressed between the two events and flip on the release. The
    // keyboard path does not emit OnClick, hence the count of 0.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(&sw, &down);
    EXPECT_TRUE(sw.pressedLook());
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
    QApplication::sendEvent(&sw, &up);
    EXPECT_TRUE(sw.BitSet());
    EXPECT_FALSE(sw.pressedLook());
    EXPECT_EQ(clicks, 0);
    // The release passes NoButton as its button state because Qt reports the buttons still held
    // after the event. This pair flips the switch back to off and, unlike the key, counts one
    // click.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&sw, &press);
    QApplication::sendEvent(&sw, &release);
    EXPECT_FALSE(sw.BitSet());
    EXPECT_EQ(clicks, 1);

    sw.SetBitSet(true);
    QImage on = sw.grab().toImage();
    EXPECT_EQ(QColor(on.pixel(30, 10)), QColor(240, 240, 240)); // knob on the right
    EXPECT_EQ(QColor(on.pixel(3, 17)), QColor(255, 0, 0));
    // Disabling changes only what is painted: the same slot pixel turns grey, and the slot colour
    // is still red once the switch is enabled again.
    sw.SetIsEnabled(false);
    EXPECT_EQ(QColor(sw.grab().toImage().pixel(3, 17)), QColor(192, 192, 192));
    sw.SetIsEnabled(true);
    EXPECT_EQ(sw.slotColor(), QColor(255, 0, 0));
}

TEST(Odometer, LimitsWrapAndDigits) {
    TOdometer o;
    o.SetAnimationType(atNone);
    EXPECT_EQ(o.DigitCount(), 8);
    EXPECT_EQ(o.Limit(), 99999999u);
    // Each digit is 15 pixels wide, so eight make 120; the three digits further down make 45.
    EXPECT_EQ(o.size(), QSize(120, 20));
    o.SetDigitCount(4);
    EXPECT_EQ(o.Limit(), 9999u);
    o.SetValue(9999);
    EXPECT_EQ(o.valueText(), "9999");
    o.Increase();
    EXPECT_EQ(o.valueText(), "0000");
    // A value past the limit wraps modulo Limit + 1.
    o.SetValue(10000);
    EXPECT_EQ(o.Value(), 0u);
    o.SetValue(10001);
    EXPECT_EQ(o.Value(), 1u);
    // 19999 modulo 10000 is 9999, the highest value that four digits can show.
    o.SetValue(19999);
    EXPECT_EQ(o.Value(), 9999u);
    o.Decrease();
    EXPECT_EQ(o.Value(), 9998u);
    // Decrease wraps the other way, from 0 to the limit.
    o.SetValue(0);
    o.Decrease();
    EXPECT_EQ(o.Value(), 9999u);

    // Counts of 0 and 33 are refused and the four digits stay; 32 is still accepted, as the binary
    // odometer below shows.
    o.SetDigitCount(0);
    o.SetDigitCount(33);
    EXPECT_EQ(o.DigitCount(), 4);
    // More red digits than digits are refused, so the count stays 0. Shrinking the odometer
    // afterwards does adjust it: with four red digits, going down to three digits leaves three
    // red.
    o.SetRedDigitCount(5);
    EXPECT_EQ(o.RedDigitCount(), 0);
    o.SetRedDigitCount(4);
    o.SetDigitCount(3);
    EXPECT_EQ(o.RedDigitCount(), 3);
    EXPECT_EQ(o.width(), 45);

    TOdometer h;
    h.SetBaseType(btHexadecimal);
    h.SetDigitCount(8);
    // Eight hexadecimal digits could hold 4294967295, but the limit is capped at the largest
    // signed 32-bit value. Four digits stay below the cap and give 16^4 - 1. The 32 binary digits
    // below hit the same cap.
    EXPECT_EQ(h.Limit(), 2147483647u);
    h.SetDigitCount(4);
    EXPECT_EQ(h.Limit(), 0xFFFFu);
    h.SetValue(0xBEEF);
    EXPECT_EQ(h.valueText(), "BEEF");
    TOdometer b;
    b.SetBaseType(btBinary);
    b.SetDigitCount(32);
    EXPECT_EQ(b.Limit(), 2147483647u);
    b.SetDigitCount(6);
    b.SetValue(5);
    EXPECT_EQ(b.valueText(), "000101");
    b.SetFrameInterval(0);
    EXPECT_EQ(b.FrameInterval(), 1);
    // Cells 0 to 15 hold the hexadecimal digits and the blank follows as cell 16.
    EXPECT_EQ(TOdometer::CellOf(u' '), 16);
    EXPECT_EQ(TOdometer::CellOf(u'F'), 15);
}

// A step of one rolls: half way, the digit shows parts of both cells.
TEST(Odometer, RollAtTheLimitIsAnimated) {
    TOdometer o;
    o.SetAnimationType(atAsynchronous);
    o.SetFrameInterval(60);
    o.SetDigitCount(4);
    o.SetValue(9999);
    // A deep copy, so that later repainting of the display cannot change the reference picture.
    const QImage before = o.display().copy();
    o.SetValue(0); // from Limit to 0 through Value: a jump, not a roll
    EXPECT_FALSE(o.rolling());
    EXPECT_EQ(o.valueText(), "0000");
    // Going back to 9999 is a jump again, so the roll checked next can come only from Increase.
    o.SetValue(9999);
    o.Increase();
    EXPECT_TRUE(o.rolling());
    // Let the roll run to its middle frame, then look at it.
    QImage middle;
    QElapsedTimer t;
    t.start();
    // The roll advances only while events are processed, so the loop pumps them in slices of at
    // most 5 ms. The middle picture is taken once, at the first pass after 600 ms, which is ten
    // frame intervals of 60 ms.
    while (o.rolling()) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (middle.isNull() && t.elapsed() >= 10 * 60) {
            middle = o.display().copy();
            o.grab().save(shotPath("odometer-rolling"));
        }
    }
    // Mid-roll the digits are neither the old nor the new ones.
    ASSERT_FALSE(middle.isNull());
    // A null image would differ from both pictures and pass these checks, which is why the
    // assertion before them ends the test.
    EXPECT_NE(middle, before);
    EXPECT_NE(middle, o.display());
    EXPECT_EQ(o.valueText(), "0000");
    EXPECT_NE(o.display(), before);
    o.grab().save(shotPath("odometer-after-wrap"));
}

TEST(Gottle, LevelsInTheChosenColour) {
    TGottle g;
    EXPECT_EQ(g.size(), QSize(26, 55));
    EXPECT_EQ(g.Colour(), QColor(0, 128, 0));
    g.SetColour(Qt::blue);
    g.SetFill(bf50);
    QImage img = g.rendered();
    EXPECT_EQ(QColor(img.pixel(5, 40)), QColor(Qt::blue));  // liquid in the lower half
    EXPECT_NE(QColor(img.pixel(5, 15)), QColor(Qt::blue));  // glass above it
    // The tube is painted in the liquid's colour even above the liquid level.
    EXPECT_EQ(QColor(img.pixel(12, 10)), QColor(Qt::blue)); // the dip tube
    // Row 40 was liquid at bf50 and must be glass now, so the level really has dropped.
    g.SetFill(bf10);
    img = g.rendered();
    EXPECT_EQ(QColor(img.pixel(5, 50)), QColor(Qt::blue));
    EXPECT_NE(QColor(img.pixel(5, 40)), QColor(Qt::blue));
    g.SetFill(bf100);
    EXPECT_EQ(QColor(g.rendered().pixel(10, 4)), QColor(Qt::blue)); // up into the neck
    EXPECT_NE(QColor(g.rendered().pixel(5, 4)), QColor(Qt::blue));  // not beside it
}

// One sheet of every widget state, for looking at.
TEST(ServiceWidgets, Sheet) {
    QWidget sheet;
    // The sheet owns everything built here: the widgets are its children, and addLayout hands the
    // rows over to the outer layout.
    auto* lay = new QVBoxLayout(&sheet);
    auto* row1 = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        auto* sw = new TSlideSwitch(&sheet);
        sw->setFixedSize(40, 20);
        // The switches come out as off, on, off but disabled, and on with a green face.
        sw->SetBitSet(i % 2);
        if (i == 2)
            sw->SetIsEnabled(false);
        if (i == 3)
            sw->SetFaceColor(QColor(0, 160, 0));
        row1->addWidget(sw);
    }
    lay->addLayout(row1);
    // With four digits, 10000 wraps to 0, so the three odometers show 9998, 9999 and 0000.
    for (quint32 v : {9998u, 9999u, 10000u}) {
        auto* o = new TOdometer(&sheet);
        o->SetAnimationType(atNone);
        o->SetDigitCount(4);
        o->SetRedDigitCount(1);
        o->SetValue(v);
        lay->addWidget(o);
    }
    auto* row2 = new QHBoxLayout;
    for (TGottleFill f : {bf100, bf50, bf10}) {
        auto* g = new TGottle(&sheet);
        g->SetFill(f);
        g->SetColour(f == bf50 ? QColor(Qt::blue) : QColor(0, 128, 0));
        row2->addWidget(g);
    }
    lay->addLayout(row2);
    // The sheet is never shown, so it has to be sized to its layout before it is grabbed.
    sheet.adjustSize();
    const QImage img = sheet.grab().toImage();
    EXPECT_TRUE(img.save(shotPath("widgets")));
    // Fast transformation repeats pixels without smoothing, which keeps single pixels visible at
    // three times the size.
    img.scaled(img.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(shotPath("widgets-x3"));
    QImage strip = TOdometer::DigitStrip(true);
    // 17 cells of 20 pixels each: sixteen digits and the blank.
    EXPECT_EQ(strip.size(), QSize(15, 340));
}

} // namespace
