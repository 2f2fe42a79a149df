#include "engine/connection/StartupSearch.h"
#include "frame/SystemPanel.h"
#include "instruments/tray/AutoSampler.h"
#include "frame/window/SimulatedSetup.h"

#include <QFile>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>

using namespace tav;
using namespace tav::test;

using StartupWindow = WindowTest;

// The window's start-up on the simulated analyser and 46.110 (pseudo-terminals,
// QSerialPort): the sampler is homed, the analyser identified and named in its
// status panel, no message shown.
TEST_F(StartupWindow, SimulatedSetupIsIdentifiedInTheWindow) {
    SimulatedSetup sim(tmp.path());
    ASSERT_TRUE(sim.error.isEmpty()) << sim.error.toStdString();
    TfrmTavorine& w = make();
    w.SearchTickMs = 200;
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(w.TimerStartup->isActive());
    EXPECT_EQ(w.TimerStartup->interval(), 1000);
    w.TimerStartupTimer(); // the timer's tick, without waiting for it

    ASSERT_NE(w.StartupSearch(), nullptr);
    const auto& r = w.StartupSearch()->Result(1);
    EXPECT_TRUE(r.samplerHome);
    EXPECT_EQ(r.identity.outcome, InstrumentIdentity::Identified);
    EXPECT_EQ(r.identity.model, mtBrandolin);
    EXPECT_EQ(w.Settings.Setup[0].InstType, int(mtBrandolin));
    // Identified, then switched off until the user switches it on.
    EXPECT_EQ(w.Slot(1).pnlSystem->lblModel->text(), QStringLiteral("Instrument 1: Tavorine Brandolin"));
    EXPECT_EQ(w.StatusPanels[1]->text(), QStringLiteral("Instrument 1 Off"));
    EXPECT_FALSE(w.StartupSearch()->Result(2).searched);
    EXPECT_EQ(w.ActiveInst, 1);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();

    // The homed 46.110's carousel in the system strip: every pot drawn inside
    // the view, the "C" button offered.
    const TAutoSampler& tray = *w.Slot(1).pnlSystem->tray;
    EXPECT_TRUE(tray.ViewControlBtn());
    ASSERT_EQ(tray.holes().size(), 21u);
    for (size_t i = 1; i < tray.holes().size(); ++i) {
        const THoleData& h = tray.holes()[i];
        EXPECT_TRUE(QRect(0, 0, 157, 271).contains(QRect(h.X - h.Radius, h.Y - h.Radius, 2 * h.Radius, 2 * h.Radius)))
            << i;
        EXPECT_EQ(tray.trayPicture().pixelColor(h.X, h.Y), QColor(128, 128, 128)) << i;
    }

    w.resize(1280, 860);
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(shotDir() + "/startup-simulated.png"));
    w.pgcMain->setCurrentWidget(w.tshAnalysis);
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(shotDir() + "/startup-simulated-analysis.png"));
}

// A data folder that configures no analyser: the start-up searches nothing, opens
// no window and shows no message; the program stays usable.
TEST_F(StartupWindow, NothingConfiguredSearchesNothing) {
    for (const char* ini : {"", "[Setup1]\r\nInstrument=-1\r\n"}) {
        {
            QFile f(tmp.file("Tavorine.ini"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        TfrmTavorine& w = make();
        w.show();
        QApplication::processEvents();
        w.TimerStartupTimer();
        EXPECT_EQ(w.StartupSearch(), nullptr) << ini;
        EXPECT_TRUE(dialogs.texts().isEmpty()) << ini;
        EXPECT_TRUE(w.isEnabled());
        window.reset();
    }
}
