// The tray drawing is placed one pixel down in the view: the rectangular tray
// and its positions still end inside the view, with the tray's bottom edge drawn.
#include "instruments/pictures/PictureLibrary.h"
#include "instruments/tray/AutoSampler.h"

#include <QCoreApplication>
#include <QDir>
#include <array>
#include <gtest/gtest.h>

using namespace tav;

TEST(TrayEdge, RectangularTrayEndsInsideTheView) {
    struct Case {
        const char* name;
        TSamplerTypes type;
        std::array<int, 5> racks;
    } cases[] = {
        {"cetac", stCetac, {5, 21, 0, 0, 0}},
        {"cetac-two-racks", stCetac, {5, 21, 21, 0, 0}},
    };
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAutoSampler view;
        view.setSamplerType(c.type);
        view.TrayShape = "rectangle";
        view.SetRacks(c.racks[0], c.racks[1], c.racks[2], c.racks[3], c.racks[4]);
        view.DrawTray();
        const QImage shown = view.grab().toImage();
        shown.save(dir + QStringLiteral("/tray-edge-%1.png").arg(QString::fromLatin1(c.name)));
        // Up from the bottom of the view in the tray's middle: the first thing
        // above the silver background is the tray's black outline, not its teal.
        const int x = 40;
        int y = shown.height() - 1;
        while (y > 0 && shown.pixelColor(x, y) == pic::Silver)
            --y;
        EXPECT_EQ(shown.pixelColor(x, y), pic::Black) << "row " << y;
        EXPECT_EQ(shown.pixelColor(x, y - 1), pic::Teal) << "row " << y - 1;
        // Every position lies wholly in the view.
        const QPoint off(1, 1); // where the view places its drawing
        for (size_t i = 1; i < view.holes().size(); ++i) {
            const THoleData& h = view.holes()[i];
            const QRect r(off.x() + h.X - h.Radius, off.y() + h.Y - h.Radius, 2 * h.Radius, 2 * h.Radius);
            EXPECT_TRUE(view.rect().contains(r)) << i << ": " << r.y() << "+" << r.height();
        }
    }
}
