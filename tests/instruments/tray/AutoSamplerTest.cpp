/*
 * Checks the tray view by reading single pixels of its picture together with its hole list,
 * captions and child widgets. A view is given its sampler type and shape and then its racks or
 * position records, and DrawTray turns these into the hole list and the grey picture. After that
 * setPotStatus chooses a colour and GoToPot or GoToWash paints with it. Painted colours pile up
 * until the next DrawTray, so the order of calls within a test matters. Most expected coordinates
 * are fixed pixels of the strip.
 */
#include "instruments/pictures/CustomConnectors.h"
#include "instruments/pictures/PictureLibrary.h"
#include "instruments/tray/AutoSampler.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace tav;

namespace {

// Reads the tray image alone. Child widgets such as the probe pipe are not in it, so tests of
// those use grab() on the whole view.
QColor at(const TAutoSampler& v, int x, int y) { return v.trayPicture().pixelColor(x, y); }

// Does nothing unless TAV_DUMP_PICTURES names a directory, so normal runs write no files.
void dump(QWidget& w, const QString& name) {
    const QString dir = qEnvironmentVariable("TAV_DUMP_PICTURES");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A CETAC tray with five standards and one 21-position rack.
struct CetacTray : testing::Test {
    TAutoSampler view;
    void SetUp() override {
        view.setSamplerType(stCetac);
        view.TrayShape = "rectangle";
        // Five standards and 21 rack positions make 26, the highest number GoToPot accepts here.
        view.SetRacks(5, 21, 0, 0, 0);
        view.DrawTray();
    }
};

// A 46.220 carousel read from a tray file.
struct CircularTray : testing::Test {
    TAutoSampler view;
    void SetUp() override {
        view.setSamplerType(st46220);
        view.TrayShape = "circle";
        // The first record describes the tray itself; each later one is a position, so the second
        // record is position 1.
        view.Tray().PosRec = {{200, 200, 0}, {0, 80, 10}, {2000, 80, 10}, {6000, 80, 10}, {8000, 60, 10}, {12000, 60, 10}};
        view.DrawTray();
    }
};

} // namespace

// Apart from the last check, which grabs the view, this reads a new view before any call that
// changes it.
TEST(AutoSampler, StartsEmptyWithItsChildrenInPlace) {
    TAutoSampler view;
    EXPECT_EQ(view.size(), QSize(158, 271));
    EXPECT_EQ(view.ActivePot(), 1);
    EXPECT_EQ(view.PotStatus(), potNotSampled);
    EXPECT_EQ(view.ProbeStatus(), prRaised);
    EXPECT_EQ(view.SamplerType(), st46110);
    EXPECT_EQ(view.Tray().StdHoles, 10);
    EXPECT_FALSE(view.ViewControlBtn());
    EXPECT_FALSE(view.viewControlButton()->isHidden()); // shown until told otherwise
    EXPECT_EQ(view.viewControlButton()->geometry(), QRect(134, 2, 23, 22));
    EXPECT_EQ(view.viewControlButton()->toolTip(), "View Autosampler Control");
    EXPECT_EQ(view.probePipeVertical()->geometry(), QRect(141, 202, 6, 16));
    EXPECT_EQ(view.positionText(), "");
    EXPECT_EQ(view.grab().toImage().pixelColor(60, 150), pic::White); // the tray image before any drawing
}

TEST_F(CetacTray, PositionStatesPaintTheirColours) {
    // standards column at X 120: position 1 at (120, 59), radius 10
    EXPECT_EQ(at(view, 120, 59), pic::Gray);
    EXPECT_EQ(at(view, 104, 22), pic::Gray); // position 6
    EXPECT_EQ(at(view, 60, 150), pic::Teal); // the tray between the racks
    EXPECT_EQ(at(view, 140, 150), pic::Silver); // beyond the 130-pixel tray
    EXPECT_EQ(view.positionText(), "Pos 1");

    struct C { TPotStatus status; int pos; int x, y; QColor colour; };
    // The steps build on each other: position 1 goes from red to green, position 6 from red back
    // to grey. The wash status on position 2 shows that the colour follows the status and not the
    // kind of pot.
    const C steps[] = {{potBeingSampled, 1, 120, 59, pic::Red}, {potSampled, 1, 120, 59, pic::Green},
                       {potBeingSampled, 6, 104, 22, pic::Red}, {potWash, 2, 120, 101, pic::Aqua},
                       {potNotSampled, 6, 104, 22, pic::Gray}};
    for (const C& s : steps) {
        // The status comes first because GoToPot paints with the status set at that moment.
        view.setPotStatus(s.status);
        view.GoToPot(s.pos);
        EXPECT_EQ(at(view, s.x, s.y), s.colour) << s.pos;
        EXPECT_EQ(view.ActivePot(), s.pos);
        EXPECT_EQ(view.positionText(), QStringLiteral("Pos %1").arg(s.pos));
    }
    // the outline is black
    EXPECT_EQ(at(view, 120 - 10, 59), pic::Black);
    // colours accumulate until the next DrawTray
    EXPECT_EQ(at(view, 120, 59), pic::Green);
    // Paints each position grey again, whatever was painted before.
    view.DrawTray();
    EXPECT_EQ(at(view, 120, 59), pic::Gray);
    dump(view, "tray-cetac");
}

TEST_F(CetacTray, PotStatusAloneDrawsNothingAndActivePotIsReadOnly) {
    // QImage shares its data until one copy is changed, so later painting in the view leaves this
    // one as it was.
    const QImage before = view.trayPicture();
    view.setPotStatus(potSampled);
    EXPECT_EQ(view.trayPicture(), before);
    // The call is accepted but has no effect; the active position changes through GoToPot.
    view.setActivePot(7);
    EXPECT_EQ(view.ActivePot(), 1);
}

TEST_F(CetacTray, WashPotTurnsAquaWithAThickOutline) {
    EXPECT_EQ(at(view, 120, 22), pic::Gray);
    EXPECT_EQ(view.washText(), "Wash");
    EXPECT_EQ(view.washLabel()->pos(), QPoint(133, 18));
    view.GoToWash();
    EXPECT_EQ(at(view, 120, 22), pic::Aqua);
    // The left edge is checked at 9 and at 8 pixels from the centre, which proves both pixels of
    // the outline.
    EXPECT_EQ(at(view, 111, 22), pic::Black); // 2 pixels wide
    EXPECT_EQ(at(view, 112, 22), pic::Black);
    view.setPotStatus(potSampled);
    // Moving on to a position paints that position and leaves the wash pot's colour alone.
    view.GoToPot(1);
    EXPECT_EQ(at(view, 120, 22), pic::Aqua); // stays until the next DrawTray
    dump(view, "tray-cetac-wash");
    view.DrawTray();
    EXPECT_EQ(at(view, 120, 22), pic::Gray);
}

TEST_F(CetacTray, GoToPotBeyondTheListChangesNothing) {
    view.setPotStatus(potSampled);
    // Moves off position 1, the value a new view starts with, so that an unchanged position can be
    // told from a reset one.
    view.GoToPot(3);
    const QImage before = view.trayPicture();
    // The number is checked before anything is changed: position, caption and picture all stay as
    // they were.
    EXPECT_THROW(view.GoToPot(27), std::out_of_range);
    EXPECT_THROW(view.GoToPot(-1), std::out_of_range);
    EXPECT_EQ(view.ActivePot(), 3);
    EXPECT_EQ(view.positionText(), "Pos 3");
    EXPECT_EQ(view.trayPicture(), before);
    EXPECT_NO_THROW(view.GoToPot(26));

    // Without DrawTray the hole list is empty, so even position 1 is out of range although
    // ActivePot reports 1.
    TAutoSampler fresh; // nothing drawn yet
    EXPECT_THROW(fresh.GoToPot(1), std::out_of_range);
    EXPECT_EQ(fresh.ActivePot(), 1);
}

TEST_F(CetacTray, ProbeFollowsRaiseAndLower) {
    // With its top at y 202, as in a new view, a pipe 16 high ends above y 218 and one 46 high
    // reaches 247. This point is therefore covered just while the probe is down.
    const QPoint inPot(143, 240);
    EXPECT_NE(view.grab().toImage().pixelColor(inPot), pic::Red);
    view.LowerProbe();
    EXPECT_EQ(view.ProbeStatus(), prLowered);
    EXPECT_EQ(view.probePipeVertical()->height(), 46);
    EXPECT_EQ(view.grab().toImage().pixelColor(inPot), pic::Red);
    dump(view, "tray-probe-lowered");
    // Setting the status has to move the pipe just as LowerProbe and RaiseProbe do.
    view.setProbeStatus(prRaised);
    EXPECT_EQ(view.probePipeVertical()->height(), 16);
    view.setProbeStatus(prLowered);
    EXPECT_EQ(view.probePipeVertical()->height(), 46);
    view.RaiseProbe();
    EXPECT_EQ(view.ProbeStatus(), prRaised);
}

TEST_F(CetacTray, ClearTrayKeepsTheLists) {
    view.setViewControlBtn(true);
    // The view is never shown here, so isVisible would be false either way; isVisibleTo asks
    // whether the button would show along with its parent.
    EXPECT_TRUE(view.viewControlButton()->isVisibleTo(&view));
    view.ClearTray();
    EXPECT_EQ(at(view, 120, 59), pic::Silver);
    EXPECT_EQ(at(view, 60, 150), pic::Silver);
    EXPECT_EQ(view.positionText(), "");
    EXPECT_EQ(view.washText(), "");
    EXPECT_FALSE(view.ViewControlBtn());
    EXPECT_FALSE(view.viewControlButton()->isVisibleTo(&view));
    view.setPotStatus(potBeingSampled);
    // Paints without a new DrawTray, which works because clearing wipes the picture but keeps the
    // hole positions.
    view.GoToPot(5);
    EXPECT_EQ(at(view, 120, 229), pic::Red);
}

TEST_F(CetacTray, ViewControlButtonRaisesTheEvent) {
    int raised = 0;
    // Adds 1 if the signal carries this very view as its sender and 0 otherwise, so one count
    // proves both.
    QObject::connect(&view, &TAutoSampler::OnViewContol, [&](TAutoSampler* s) { raised += s == &view; });
    view.viewControlButton()->click();
    EXPECT_EQ(raised, 1);
}

TEST_F(CircularTray, PositionsOnTheCarouselAndItsLabel) {
    EXPECT_TRUE(view.trayTransparent());
    // Entry 0 is not a position, so index 1 is position 1. Its radius of 10 in the record has
    // become 9 in the picture.
    EXPECT_EQ(view.holes()[1], (THoleData{140, 38, 9, 0}));
    EXPECT_EQ(at(view, 140, 38), pic::Gray);
    EXPECT_EQ(at(view, 89, 89), pic::Teal); // the disc's centre
    EXPECT_EQ(at(view, 155, 23), pic::Red); // marker line between the rim and the corner
    EXPECT_EQ(at(view, 140, 38), pic::Gray); // inside the rim the disc covers it
    EXPECT_EQ(view.positionText(), "At Position 1");
    EXPECT_EQ(view.positionLabel()->geometry(), QRect(28, 73, 101, 13));
    EXPECT_EQ(view.washText(), "");

    view.setPotStatus(potSampled);
    view.GoToPot(2);
    EXPECT_EQ(at(view, 108, 20), pic::Green);
    EXPECT_EQ(view.positionText(), "At Position 2");
    const QImage before = view.trayPicture();
    // Must be harmless without a wash pot, so the picture is compared as a whole.
    view.GoToWash(); // no wash pot on a carousel
    EXPECT_EQ(view.trayPicture(), before);
    dump(view, "tray-circle");
}

TEST(AutoSampler, RectangularLabelAndTheButtonsPlace) {
    TAutoSampler view;
    view.setSamplerType(st46440);
    view.TrayShape = "rectangle";
    view.SetRacks(6, 21, 0, 0, 6);
    view.DrawTray();
    view.setPotStatus(potSampled);
    view.GoToPot(5);
    EXPECT_EQ(view.positionText(), "Pos 5");
    EXPECT_EQ(view.positionLabel()->geometry(), QRect(131, 147, 20, 26));
    EXPECT_EQ(view.washLabel()->pos(), QPoint(3, 2));
    EXPECT_EQ(at(view, 10, 18), pic::Gray); // wash pot at the top left

    struct C { TSamplerTypes t; int left; };
    // The type alone moves the button, without another DrawTray: to the left edge for the first
    // two models, to the right for the others.
    for (C c : {C{st46110, 2}, C{st46220, 2}, C{st46330, 133}, C{stCetac, 133}, C{st46460, 133}}) {
        view.setSamplerType(c.t);
        EXPECT_EQ(view.viewControlButton()->x(), c.left) << c.t;
    }
}

TEST(AutoSampler, EmptyListRedrawsOnlyLabelAndWash) {
    TAutoSampler view;
    view.setSamplerType(st46330);
    view.TrayShape = "rectangle";
    // No racks were set, so there are no positions to draw, yet the caption and the wash pot still
    // appear. The white pixel shows that the image was not cleared either.
    view.DrawTray();
    EXPECT_EQ(view.positionText(), "Pos 1");
    EXPECT_EQ(at(view, 116, 79), pic::Gray); // wash pot over the untouched image
    EXPECT_EQ(at(view, 60, 150), pic::White);
    EXPECT_EQ(view.washText(), "Wash");
}

TEST(AutoSampler, OtherShapesDrawNothing) {
    TAutoSampler view;
    view.setSamplerType(stCetac);
    // The shape name is compared with its case, so the capital letter makes it an unknown shape.
    view.TrayShape = "Rectangle";
    view.SetRacks(5, 21, 0, 0, 0);
    view.DrawTray();
    EXPECT_EQ(at(view, 120, 59), pic::Silver); // cleared, nothing drawn
    EXPECT_EQ(view.positionText(), "");
    EXPECT_EQ(view.washText(), "");
}

TEST(AutoSampler, LanguageRecaptionsTheLabels) {
    TAutoSampler view;
    view.setSamplerType(st46450);
    view.TrayShape = "rectangle";
    view.SetRacks(34, 21, 0, 0, 0);
    view.DrawTray();
    view.GoToPot(12);
    // The texts are, in order, the button's tool tip, the wash caption, the position prefix for a
    // carousel and the one for a rectangular tray. The current number is kept, so "Pos 12" becomes
    // "Pos. 12".
    view.SetLanguage("Steuerung", "Waschen", "An Position", "Pos.");
    EXPECT_EQ(view.positionText(), "Pos. 12");
    EXPECT_EQ(view.washText(), "Waschen");
    EXPECT_EQ(view.viewControlButton()->toolTip(), "Steuerung");

    TAutoSampler w460;
    w460.setSamplerType(st46460);
    w460.TrayShape = "rectangle";
    w460.SetRacks(6, 21, 0, 0, 0, 0, 0, 0, 6);
    w460.DrawTray();
    // This model has a one-letter wash caption, which stays the same whatever word the language
    // brings.
    EXPECT_EQ(w460.washText(), "W");
    w460.ClearTray();
    w460.SetLanguage("h", "Waschen", "An Position", "Pos.");
    EXPECT_EQ(w460.washText(), "W");
    EXPECT_EQ(w460.positionText(), ""); // an empty label stays empty

    TAutoSampler circle;
    circle.TrayShape = "circle";
    circle.Tray().PosRec = {{200, 200, 0}, {0, 80, 10}};
    circle.DrawTray();
    circle.SetLanguage("h", "Waschen", "An Position", "Pos.");
    EXPECT_EQ(circle.positionText(), "An Position 1");
    EXPECT_EQ(circle.washText(), "");
}

// A carousel file made for a larger picture than the view's strip: the tray and
// every pot are shrunk inside the image, drawn grey, and a position still
// paints its (shrunk) circle.
TEST(AutoSampler, LargeCarouselIsShrunkIntoTheStrip) {
    TAutoSampler view;
    view.setSamplerType(st46110);
    view.TrayShape = "circle";
    std::vector<TXYZRec> recs{{300, 300, 140}};
    // Twenty positions follow the tray's own record, which gives the 21 holes expected below.
    for (int i = 0; i < 20; ++i)
        recs.push_back({i * 1200, 120, 12});
    view.Tray().PosRec = recs;
    view.DrawTray();
    // Has to stop the test on failure, because holes()[20] is read further down.
    ASSERT_EQ(view.holes().size(), 21u);
    for (size_t i = 1; i < view.holes().size(); ++i) {
        const THoleData& h = view.holes()[i];
        SCOPED_TRACE(i);
        // Shrinking has a lower limit: a pot keeps a radius of at least 5, and its whole circle
        // must still lie inside the strip.
        EXPECT_GE(h.Radius, 5);
        EXPECT_GE(h.X - h.Radius, 0);
        EXPECT_LE(h.X + h.Radius, 157);
        EXPECT_GE(h.Y - h.Radius, 0);
        EXPECT_LE(h.Y + h.Radius, 271);
        EXPECT_EQ(at(view, h.X, h.Y), pic::Gray);
    }
    // The disc is shrunk with them: its centre and the pots' centre coincide.
    EXPECT_EQ(at(view, 78, 78), pic::Teal);
    view.setPotStatus(potBeingSampled);
    // The last position shows that painting uses the shrunk coordinates and not those of the file.
    view.GoToPot(20);
    EXPECT_EQ(at(view, view.holes()[20].X, view.holes()[20].Y), pic::Red);
    dump(view, "tray-circle-shrunk");
}
