/*
 * Renders the instrument widgets with grab() and checks the pixels, either at chosen points or as
 * whole images against the bitmaps that loadBitmapResource returns. The helpers bring both sides
 * to one pixel format, so the images can be compared directly. The pipe shapes are probed for open
 * ends and walls, while the other pictures are driven through their setters and must show the
 * matching bitmap. The pump tests also run a short event loop, because its frames are advanced by
 * a timer.
 */
#include "instruments/pictures/Circulon.h"
#include "instruments/pictures/CorvPipework.h"
#include "instruments/pictures/CustomConnectors.h"
#include "instruments/pictures/GasUnit.h"
#include "instruments/pictures/GoldTrap.h"
#include "instruments/pictures/LabSelector.h"
#include "instruments/pictures/PictureLibrary.h"
#include "instruments/pictures/TVDetector.h"

#include <QDir>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

using namespace tav;

namespace {

// QImage's == treats images of different formats as unequal, so grabs and loaded bitmaps both
// become RGB32 before they are compared.
QImage shot(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }
QImage rgb(const QImage& i) { return i.convertToFormat(QImage::Format_RGB32); }
QColor px(const QImage& i, int x, int y) { return i.pixelColor(x, y); }

// Set TAV_DUMP_PICTURES to a folder to keep PNGs of the pictures for a look.
void dump(QWidget& w, const QString& name) {
    const QString dir = qEnvironmentVariable("TAV_DUMP_PICTURES");
    // An unset variable reads as an empty string, so a normal run writes no files.
    if (dir.isEmpty())
        return;
    // save() does not create folders, so the path has to exist first; mkpath also succeeds when it
    // already does.
    QDir().mkpath(dir);
    w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Tells whether nothing was drawn: a bare widget background is one colour throughout. The image
// must hold at least one pixel, since the first one is the reference.
bool uniform(const QImage& img) {
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != first)
                return false;
    return true;
}

// Runs an event loop instead of sleeping, so that the timers of the widget under test can fire
// during the wait.
void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TEST(PipeShapes, HorizontalHoseIsOpenAtBothEnds) {
    THose hose;
    hose.setInnerColour(pic::Red);
    ASSERT_EQ(hose.size(), QSize(30, 6));
    QImage img = shot(hose);
    // With a one-pixel wall on a hose 6 high, rows 1 to 4 are the inside. Columns 0 and 29 are
    // probed as well, because a wall closing either end would show there.
    for (int y = 1; y <= 4; ++y)
        for (int x : {0, 1, 15, 28, 29})
            EXPECT_EQ(px(img, x, y), pic::Red) << x << "," << y;
    for (int x : {0, 15, 29}) {
        EXPECT_EQ(px(img, x, 0), pic::Black) << x;
        EXPECT_EQ(px(img, x, 5), pic::Black) << x;
    }
}

TEST(PipeShapes, SquareOrVerticalHoseIsOpenAtTopAndBottom) {
    // The square 6 by 6 size is the boundary case: it must behave as a vertical hose, not as a
    // horizontal one.
    for (QSize size : {QSize(6, 6), QSize(6, 12)}) {
        THose hose;
        hose.resize(size);
        QImage img = shot(hose);
        const int h = size.height();
        EXPECT_EQ(px(img, 2, 0), pic::Gray);
        EXPECT_EQ(px(img, 3, h - 1), pic::Gray);
        EXPECT_EQ(px(img, 0, h / 2), pic::Black);
        EXPECT_EQ(px(img, 5, h / 2), pic::Black);
    }
}

TEST(PipeShapes, BendOpensTheSidesOfItsOrientation) {
    // Each case lists which sides are open; boNE, for example, opens top and right and walls off
    // bottom and left.
    struct C { TBendOrientation o; bool top, right, bottom, left; };
    const C cases[] = {{boNE, true, true, false, false}, {boSE, false, true, true, false},
                       {boSW, false, false, true, true}, {boNW, true, false, false, true}};
    for (const C& c : cases) {
        TBend bend;
        bend.setOrientation(c.o);
        bend.setInnerColour(pic::Aqua);
        ASSERT_EQ(bend.size(), QSize(6, 6));
        QImage img = shot(bend);
        auto side = [&](bool open) { return open ? pic::Aqua : pic::Black; };
        EXPECT_EQ(px(img, 3, 0), side(c.top)) << c.o;
        EXPECT_EQ(px(img, 5, 3), side(c.right)) << c.o;
        EXPECT_EQ(px(img, 3, 5), side(c.bottom)) << c.o;
        EXPECT_EQ(px(img, 0, 3), side(c.left)) << c.o;
        EXPECT_EQ(px(img, 0, 0), pic::Black) << c.o; // corners stay walled
    }
}

TEST(PipeShapes, WallThicknessAndColours) {
    THose hose;
    hose.resize(30, 10);
    // A wall of 2 on a height of 10 covers rows 0 and 1 at the top, which leaves row 2 as the
    // first inner row.
    hose.setWallThickness(2);
    hose.setWallColour(pic::Lime);
    QImage img = shot(hose);
    EXPECT_EQ(px(img, 15, 0), pic::Lime);
    EXPECT_EQ(px(img, 15, 1), pic::Lime);
    EXPECT_EQ(px(img, 15, 2), pic::Gray);
    EXPECT_EQ(px(img, 0, 5), pic::Gray); // open end over rows 2..7
    EXPECT_EQ(px(img, 2, 7), pic::Gray);
}

TEST(Detector, PictureFollowsInstrumentTypeAndBrandolinLamp) {
    TTVDetector d;
    EXPECT_EQ(d.pictureName(), "DETECTORKV");
    EXPECT_EQ(d.InstType(), 3);
    struct Step { int type; const char* picture; };
    // One detector goes through all the steps, so their order counts: type 5 comes straight after
    // type 1 and must still show that type's picture.
    const Step steps[] = {{0, "DETECTORAA"}, {1, "DETECTORBNOFF"}, {2, "DETECTORKV"}, {1, "DETECTORBNOFF"},
                          {5, "DETECTORBNOFF"}, {3, "DETECTORKV"}};
    for (const Step& s : steps) {
        d.SetInstrumentType(s.type);
        EXPECT_EQ(d.pictureName(), s.picture) << s.type;
    }
    d.SetBrandolinLampOn(true); // type 3: no change
    EXPECT_EQ(d.pictureName(), "DETECTORKV");
    d.SetInstrumentType(1);
    // The lamp is switched on again after the type change, so the check does not depend on whether
    // the request made under type 3 was remembered.
    d.SetBrandolinLampOn(true);
    EXPECT_EQ(d.pictureName(), "DETECTORBNON");
    // Two grabs of an unchanged detector must match, otherwise the difference expected below would
    // prove nothing about the lamp.
    EXPECT_EQ(rgb(shot(d)), rgb(shot(d)));
    QImage on = shot(d);
    d.SetBrandolinLampOn(false);
    EXPECT_NE(shot(d), on);
}

TEST(Detector, FlowCellShowsStatusAndSizeStaysFixed) {
    TTVDetector d;
    d.resize(300, 100);
    EXPECT_EQ(d.size(), QSize(135, 42));
    // The middle of the cell is probed, well away from its edges.
    const int cx = (DetectorCellLeft + DetectorCellRight) / 2, cy = (DetectorCellTop + DetectorCellBottom) / 2;
    EXPECT_EQ(px(shot(d), cx, cy), pic::Aqua);
    dump(d, "detector-sample");
    d.setStatus(dsClean);
    EXPECT_EQ(px(shot(d), cx, cy), pic::Lime);
    dump(d, "detector-clean");
    // outside the cell the picture is the bitmap itself
    EXPECT_EQ(px(shot(d), 5, 5), px(rgb(loadBitmapResource("DETECTORKV")), 5, 5));
}

TEST(Pump, TimerIntervalFollowsRpm) {
    struct C { int rpm; int interval; };
    // The interval is 60000 / rpm / 16 in milliseconds, rounded: 100 rpm gives 37.5 and so 38, and
    // 50 rpm gives 75. Zero and negative speeds give 0 instead of a division by zero or a negative
    // interval.
    const C cases[] = {{100, 38}, {50, 75}, {10, 375}, {1, 3750}, {0, 0}, {-20, 0}};
    for (const C& c : cases) {
        TCirculon pump;
        // The speed is passed as int8_t, so cases have to stay within -128 to 127.
        pump.setRPM(int8_t(c.rpm));
        EXPECT_EQ(pump.timerInterval(), c.interval) << c.rpm;
    }
    // 60000 / 80 / 16 = 46.875; 60000 / 64 / 16 = 58.59; 60000/96/16 = 39.0625
    TCirculon pump;
    EXPECT_EQ(pump.timerInterval(), 100); // until an RPM is written
}

TEST(Pump, FramesAdvanceOnlyWhileWorkingAtAPositiveSpeed) {
    TCirculon pump;
    EXPECT_EQ(pump.Status(), crsPassive);
    EXPECT_EQ(pump.PipeNumber(), 2);
    EXPECT_EQ(pump.angle(), 1);
    // passive shows frame 0 whatever the angle
    EXPECT_EQ(shot(pump), rgb(loadBitmapResource("CIRC2PIPE0")));
    pump.setStatus(crsWorking);
    pump.setRPM(0);
    EXPECT_FALSE(pump.timerRunning());
    EXPECT_EQ(shot(pump), rgb(loadBitmapResource("CIRC2PIPE1")));
    waitMs(60);
    EXPECT_EQ(pump.angle(), 1);

    pump.setRPM(100); // a frame every 38 ms
    EXPECT_TRUE(pump.timerRunning());
    // About five frames fit into 200 ms at 38 ms each. The wait must stay clear of eight frames,
    // since a full cycle would bring the angle back to 1 and fail the next check.
    waitMs(200);
    EXPECT_NE(pump.angle(), 1);
    pump.setStatus(crsPassive);
    EXPECT_FALSE(pump.timerRunning());

    for (int i = 0; i < 8; ++i)
        pump.PumpRunTimerTick();
    // How many ticks the timer delivered is not exact, so the angle is read here and the expected
    // bitmap name is built from it.
    const int8_t a = pump.angle();
    pump.setStatus(crsWorking);
    // Speed 0 keeps the timer stopped in the working state, so from here on the angle moves only
    // through the direct tick calls.
    pump.setRPM(0);
    pump.setPipeNumber(1);
    EXPECT_EQ(shot(pump), rgb(loadBitmapResource(QStringLiteral("CIRC1PIPE%1").arg(a))));
    dump(pump, "pump-set1");
    while (pump.angle() != 7)
        pump.PumpRunTimerTick();
    // Angles run from 0 to 7, and the tick after 7 wraps to 0.
    pump.PumpRunTimerTick();
    EXPECT_EQ(pump.angle(), 0);

    pump.setPipeNumber(3); // no such frame set: nothing drawn
    EXPECT_TRUE(uniform(shot(pump)));
}

TEST(Pump, ClickIsReported) {
    TCirculon pump;
    int clicks = 0;
    // Adds one only when the signal carries this very pump, so a wrong sender would leave the
    // count at 0.
    QObject::connect(&pump, &TCirculon::OnClick, [&](TCirculon* s) { clicks += s == &pump; });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The last button argument is the state after the event, hence NoButton once the left button
    // is up.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers at once, so the count can be checked without running an event loop. Press
    // and release together must report a single click.
    QCoreApplication::sendEvent(&pump, &press);
    QCoreApplication::sendEvent(&pump, &release);
    EXPECT_EQ(clicks, 1);
}

TEST(StatePictures, EachStateDrawsItsBitmap) {
    TLabSelector sel;
    EXPECT_EQ(sel.size(), QSize(110, 106));
    EXPECT_EQ(shot(sel), rgb(loadBitmapResource("LABSELBLANK")));
    sel.setCondition(soSample);
    EXPECT_EQ(shot(sel), rgb(loadBitmapResource("LABSELSAMPLE")));
    dump(sel, "selector-sample");
    // Guards the comparisons above: if both names loaded the same image, they would pass whatever
    // the selector drew.
    EXPECT_NE(rgb(loadBitmapResource("LABSELBLANK")), rgb(loadBitmapResource("LABSELSAMPLE")));

    TCorvPipework pipes;
    pipes.resize(165, 110); // the front panel asks for more; the picture keeps its size
    EXPECT_EQ(pipes.size(), QSize(133, 99));
    // The enumerator's number is part of the bitmap name, so renumbering the conditions would pair
    // them with other pictures.
    for (TSamplingCondition s : {scNothing, scNotSampling, scPreSampling, scSampling, scHeat}) {
        pipes.setSampling(s);
        EXPECT_EQ(shot(pipes), rgb(loadBitmapResource(QStringLiteral("CORVPIPE%1").arg(int(s))))) << s;
        dump(pipes, QStringLiteral("corvpipe%1").arg(int(s)));
    }
    // A value outside the enumerators must leave the picture blank rather than keep the last one
    // drawn.
    pipes.setSampling(static_cast<TSamplingCondition>(9));
    EXPECT_TRUE(uniform(shot(pipes)));

    TGoldTrap trap;
    EXPECT_EQ(trap.size(), QSize(54, 38));
    // Bitmaps are named by number here too, from GOLDTRAP0 on, so the values of the enumerators
    // matter.
    for (TGoldTrapStatus s : {gtsIdle, gtsHeat, gtsCool}) {
        trap.setStatus(s);
        EXPECT_EQ(shot(trap), rgb(loadBitmapResource(QStringLiteral("GOLDTRAP%1").arg(int(s))))) << s;
        dump(trap, QStringLiteral("goldtrap%1").arg(int(s)));
    }
    trap.setStatus(static_cast<TGoldTrapStatus>(7));
    EXPECT_TRUE(uniform(shot(trap)));
}

TEST(PictureLibrary, EveryNamedBitmapHasItsSize) {
    struct C { const char* name; int w, h; };
    // The lower-case circ2pipe0 is deliberate input: the pump tests load the same bitmap in
    // capitals, so the lookup has to ignore case.
    const C cases[] = {{"DETECTORAA", 135, 42},  {"DETECTORBNON", 135, 42}, {"CIRC1PIPE7", 60, 48},
                       {"circ2pipe0", 60, 48},   {"LABSELBLANK", 110, 106}, {"CORVPIPE4", 133, 99},
                       {"GOLDTRAP2", 54, 38},    {"GasUnit3", 170, 225},    {"NATGAS5", 170, 225},
                       {"FLIPFLOP3", 170, 225},  {"CROSS", 17, 18},         {"AUTOSAMPLERPOT", 26, 60},
                       {"ON", 19, 36},           {"GASOFF", 19, 28}};
    for (const C& c : cases)
        EXPECT_EQ(loadBitmapResource(c.name).size(), QSize(c.w, c.h)) << c.name;
    // One past NATGAS5: an unknown name must give a null image, not a substitute picture.
    EXPECT_TRUE(loadBitmapResource("NATGAS6").isNull());
    // eight distinct frames per pump set
    for (int f = 1; f < 8; ++f)
        EXPECT_NE(loadBitmapResource(QStringLiteral("CIRC1PIPE%1").arg(f)),
                  loadBitmapResource(QStringLiteral("CIRC1PIPE%1").arg(f - 1)));
}
