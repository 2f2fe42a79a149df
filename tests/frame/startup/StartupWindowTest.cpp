#include "engine/TrayFiles.h"
#include "engine/connection/StartupSearch.h"
#include "frame/SystemPanel.h"
#include "instruments/sampler/ASampler.h"
#include "instruments/tray/AutoSampler.h"
#include "instruments/tray/TrayGeometry.h"
#include "frame/setup/SearchWindow.h"
#include "frame/window/SimulatedSetup.h"
#include "sim/common/SimLink.h"

#include <QFile>
#include <QLabel>
#include <qpa/qwindowsysteminterface.h>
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
    EXPECT_TRUE(w.TimerStartup->isActive());
    EXPECT_EQ(w.TimerStartup->interval(), 1000);
    // Stopped before the event loop runs: on a loaded machine the second could pass
    // there, and the search would run twice.
    w.TimerStartup->stop();
    QApplication::processEvents();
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

// The options devsim was started with (its command line).
static QStringList commandLineOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList args;
    for (const QByteArray& a : f.readAll().split('\0'))
        args << QString::fromLocal8Bit(a);
    return args;
}

// A sampler chosen with the Setup button is the one simulated at the next start:
// devsim serves on COM2 the sampler slot 1's set-up names, as the program reads
// the file (section and key in any case, blanks, CR LF or LF lines), the start-up
// homes it (and primes a 46.440's dilutor) on its tray, and every line of
// Tavorine.ini but the old [Ports] stays as it was. A sampler no simulator
// serves gets the 46.110 as before.
TEST_F(StartupWindow, TheSamplerTheSetUpNamesIsSimulated) {
    // What the Setup button writes over the simulated set-up's own [Setup1] for
    // a 46.440 with "Use dilutor" ticked, everything else left as offered.
    const QByteArray dialog440 = "[Setup1]\r\nInstrument=1\r\nInstrumentPort=1\r\nSampler=46.440\r\nSamplerPort=2\r\n"
                                 "DilutorPort=2\r\nTray=\r\nRacksInUse=1\r\nUseDilutor=1\r\nRacks=6,21,21,21,6\r\n"
                                 "PrimingPos=6\r\nDilutorRack=3\r\nDilutorTray=21\r\nSyringeSize=10 ml\r\n"
                                 "SyringeSpeedA=50\r\nSyringeSpeedD=50\r\nDiluentRack=4\r\nDilutorModel=Aim1310\r\n"
                                 "SampleVolume=1\r\nDiluentVolume=10\r\nZposition=140\r\nProbeSpeed=1\r\nDelay=20\r\n"
                                 "ExtraVol=2\r\nWashPumpInUse=0\r\n";
    struct Case {
        const char* name;
        QByteArray setup; // slot 1's section
        const char* model; // devsim's --model on COM2
        int sampType;      // the program's sampler, 0 none
        int maxTrayPos;
        bool dilutor; // used and primed after the start-up
    };
    const std::vector<Case> cases{
        {"a 46.440 with its dilutor, as the Setup button writes it", dialog440, "46440", 5, 75, true},
        {"a CETAC on the tray Sim, names in other cases, blanks, LF lines",
         "[setup1]\ninstrument=1\n  SAMPLER = cetac\t\nTray=Sim\n", "cetac", 4, 94, false},
        {"a 46.330 on the tray Sim", "[Setup1]\r\nInstrument=1\r\nSampler=46.330\r\nTray=Sim\r\n", "46330", 3, 40,
         false},
        {"a sampler no simulator serves", "[Setup1]\r\nInstrument=1\r\nSampler=46.999\r\nTray=Sim\r\n", "46110", 0,
         0, false},
    };
    const QString data = QDir(tmp.path()).canonicalPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray kept = "; the user's notes\r\n[Last]\r\nMethod1=Hg.mef\r\n" + c.setup + "[Grid 1]\r\nWidth=64\r\n";
        tmp.write("Tavorine.ini", kept + "[Ports]\r\nCOM1=/dev/gone1\r\nCOM2=/dev/gone2\r\n");
        SimulatedSetup sim(tmp.path());
        ASSERT_TRUE(sim.error.isEmpty()) << sim.error.toStdString();
        EXPECT_EQ(tmp.read("Tavorine.ini"),
                  kept + ("[Ports]\r\nCOM1=" + data + "/COM1\r\nCOM2=" + data + "/COM2\r\n").toUtf8());
        const QList<qint64> pids = simulatorPids(tmp.path());
        ASSERT_EQ(pids.size(), 2);
        const QStringList sampler = commandLineOf(pids[1]);
        EXPECT_EQ(sampler.value(sampler.indexOf("--link") + 1), data + "/COM2") << sampler.join(' ').toStdString();
        EXPECT_EQ(sampler.value(sampler.indexOf("--model") + 1), QString(c.model)) << sampler.join(' ').toStdString();

        TfrmTavorine& w = make();
        w.SearchTickMs = 200;
        w.show();
        w.TimerStartup->stop();
        QApplication::processEvents();
        w.TimerStartupTimer();
        ASSERT_NE(w.StartupSearch(), nullptr);
        const auto& r = w.StartupSearch()->Result(1);
        const TSetup& setup = w.Slot(1).Setup;
        EXPECT_EQ(setup.SampType, c.sampType);
        EXPECT_EQ(r.samplerHome, c.sampType != 0);
        EXPECT_FALSE(r.samplerDropped);
        EXPECT_EQ(r.identity.outcome, InstrumentIdentity::Identified);
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
        if (c.sampType != 0) {
            EXPECT_EQ(setup.MaxTrayPos, c.maxTrayPos);
            EXPECT_EQ(w.Slot(1).pnlSystem->tray->holes().size(), size_t(c.maxTrayPos + 1));
        }
        const TDilutor& dilutor = w.Slot(1).ASampler->Dilutor();
        EXPECT_EQ(dilutor.UseDilutor() && dilutor.Primed(), c.dilutor);
        if (c.dilutor) {
            w.resize(1280, 860);
            w.pgcMain->setCurrentWidget(w.tshAnalysis);
            QApplication::processEvents();
            EXPECT_TRUE(w.grab().save(shotDir() + "/startup-simulated-46440.png"));
        }
        window.reset();
    }

    // The tray "Sim" of every kind; a CETAC's and a 46.440's are their racks
    // "10,21,21,21,21" and "6,21,21,21,6", position for position.
    AppDir() = tmp.path();
    const struct {
        int sampType;
        size_t records;
    } trays[] = {{1, 21}, {3, 41}, {4, 95}, {5, 76}};
    for (const auto& t : trays)
        EXPECT_EQ(ReadTrayFile(TrayFilePath("Sim", t.sampType)).size(), t.records) << t.sampType;
    const struct {
        int sampType;
        TSamplerTypes type;
        std::array<int, 5> racks;
    } racked[] = {{4, stCetac, {10, 21, 21, 21, 21}}, {5, st46440, {6, 21, 21, 21, 6}}};
    for (const auto& t : racked) {
        std::vector<TXYZRec> layout;
        int standards = 0;
        SetRacks(layout, standards, t.type, t.racks);
        const std::vector<TXYZRec> file = ReadTrayFile(TrayFilePath("Sim", t.sampType));
        ASSERT_EQ(file.size(), layout.size());
        for (size_t i = 1; i < file.size(); ++i)
            EXPECT_TRUE(file[i].XCoord == layout[i].XCoord && file[i].YCoord == layout[i].YCoord &&
                        file[i].Radius == layout[i].Radius)
                << t.sampType << " position " << i;
    }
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
        w.TimerStartup->stop();
        QApplication::processEvents();
        w.TimerStartupTimer();
        EXPECT_EQ(w.StartupSearch(), nullptr) << ini;
        EXPECT_TRUE(dialogs.texts().isEmpty()) << ini;
        EXPECT_TRUE(w.isEnabled());
        window.reset();
    }
}

// The main window's X while "Searching For AutoSampler 1..." stands at start-up,
// given as the window system gives it (a window under a modal one never gets
// it): the window gets the close, asks its question, and the search ends there,
// no analyser searched and nothing more said. During the search the main
// window's controls are off, the search window in front says what it looks for.
TEST_F(StartupWindow, TheWindowSystemsCloseDuringTheSamplerSearchClosesTheWindow) {
    // Lines nobody answers on: the search waits for the sampler.
    sim::PtyLink analyser, sampler;
    ASSERT_TRUE(analyser.open()) << analyser.errorString().toStdString();
    ASSERT_TRUE(sampler.open()) << sampler.errorString().toStdString();
    tmp.write("Tavorine.ini", ("[Setup1]\r\nInstrument=1\r\nSampler=46.110\r\n[Ports]\r\nCOM1=" + analyser.path() +
                               "\r\nCOM2=" + sampler.path() + "\r\n")
                                  .toUtf8());
    TfrmTavorine& w = make();
    w.SearchTickMs = 50;
    w.resize(1280, 860);
    int closes = 0;
    QObject::connect(&w, &TfrmTavorine::closeAccepted, [&] { ++closes; });
    w.show();
    w.TimerStartup->stop();
    QApplication::processEvents();

    struct Seen {
        QString text;
        bool mainEnabled = true, searchEnabled = false;
        QImage main, search;
    } seen;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* frm = w.findChild<TfrmSearch*>();
        if (!frm || !frm->isVisible() || !seen.text.isEmpty())
            return;
        seen.text = frm->Label1->text();
        seen.mainEnabled = w.centralWidget()->isEnabled() || w.ActionNew->isEnabled();
        seen.searchEnabled = frm->isEnabled();
        seen.main = w.grab().toImage();
        seen.search = frm->grab().toImage();
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(w.windowHandle());
        // A close that never arrived: end the search here, not after its waits.
        if (closes == 0 && w.StartupSearch())
            w.StartupSearch()->Stop();
    });
    poll.start();
    w.TimerStartupTimer();
    poll.stop();

    EXPECT_EQ(seen.text, "Searching For AutoSampler 1...");
    EXPECT_FALSE(seen.mainEnabled);
    EXPECT_TRUE(seen.searchEnabled);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(w.isVisible());
    ASSERT_NE(w.StartupSearch(), nullptr);
    EXPECT_TRUE(w.StartupSearch()->Stopped());
    EXPECT_FALSE(w.StartupSearch()->Result(1).identity.outcome == InstrumentIdentity::Identified);
    EXPECT_EQ(dialogs.texts(), QStringList{"Exit Tavorine Application"}) << dialogs.texts().join("|").toStdString();
    EXPECT_EQ(w.findChild<TfrmSearch*>(), nullptr);
    ASSERT_FALSE(seen.main.isNull());
    ASSERT_FALSE(seen.search.isNull());
    EXPECT_TRUE(seen.main.save(shotDir() + "/startup-search-main.png"));
    EXPECT_TRUE(seen.search.save(shotDir() + "/startup-search-window.png"));
}
