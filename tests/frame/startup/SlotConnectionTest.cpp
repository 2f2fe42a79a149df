#include "analysis/method/MethodPage.h"
#include "engine/connection/StartupSearch.h"
#include "frame/SystemPanel.h"
#include "frame/window/WindowFixture.h"
#include "instruments/analyser/TavorineInst.h"
#include "instruments/sampler/ASampler.h"
#include "instruments/tray/AutoSampler.h"
#include "platform/IniFile.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/FakeSerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "sim/analyser/AnalyserSim.h"
#include "sim/common/SimLink.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <stdexcept>

using namespace tav;
using namespace tav::test;
using tav::sim::AnalyserModel;

namespace {

// The window's slots on fake ports; a simulated analyser behind slot 1's line.
class SlotConnection : public WindowTest {
protected:
    SlotConnection() : timing_(4) {}

    TfrmTavorine& makeWithAnalyser(AnalyserModel model, const QByteArray& ini = {}) {
        if (!ini.isEmpty()) {
            QFile f(tmp.file("Tavorine.ini"));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        TfrmTavorine& w = make();
        link_ = std::make_unique<sim::FakeLink>(*static_cast<FakeSerialPort*>(w.Slot(1).TavorineInst->ApdComPort1));
        analyser_ = std::make_unique<sim::AnalyserSim>(*link_);
        analyser_->setModel(model);
        analyser_->setFirmware(70);
        return w;
    }
    void TearDown() override {
        window.reset();
        analyser_.reset();
        link_.reset();
        WindowTest::TearDown();
    }

    ScopedTiming timing_;
    ScopedPortFactory factory_{[](QObject* parent) { return static_cast<SerialPort*>(new FakeSerialPort(parent)); }};
    std::unique_ptr<sim::FakeLink> link_;
    std::unique_ptr<sim::AnalyserSim> analyser_;
};

} // namespace

// The analyser's control button holds idling off while its page is open and puts
// it back afterwards, also when the page fails.
TEST_F(SlotConnection, ControlButtonHoldsIdleOffWhileThePageIsOpen) {
    TfrmTavorine& w = make();
    TInstrumentSlot& s = w.Slot(2);
    ASSERT_EQ(s.btnControl->objectName(), "btnControl2");
    for (bool idle : {true, false}) {
        for (bool fails : {false, true}) {
            SCOPED_TRACE(testing::Message() << "idle " << idle << " fails " << fails);
            s.CurrentRun.IdleOn = idle;
            s.CurrentRun.IdleCounter = 9;
            int opened = 0;
            s.showAnalyserControl = [&] {
                ++opened;
                EXPECT_FALSE(s.CurrentRun.IdleOn);
                EXPECT_EQ(s.CurrentRun.IdleCounter, 0);
                if (fails)
                    throw std::runtime_error("page failed");
            };
            if (fails)
                EXPECT_THROW(s.ControlClick(), std::runtime_error);
            else
                s.btnControl->trigger();
            EXPECT_EQ(opened, 1);
            EXPECT_EQ(s.CurrentRun.IdleOn, idle);
            EXPECT_EQ(s.CurrentRun.IdleCounter, 0);
        }
    }
}

// The tray view's "C" button opens the sampler's form; the probe depth chosen
// there is kept in the settings for a CETAC and a 46.440 only.
TEST_F(SlotConnection, TrayControlButtonKeepsTheProbeDepthOfCetacAnd46440) {
    struct C {
        int sampType;
        bool written;
    };
    for (const C c : {C{4, true}, C{5, true}, C{6, false}, C{7, false}, C{1, false}, C{3, false}}) {
        SCOPED_TRACE(c.sampType);
        {
            QFile f(tmp.file("Tavorine.ini"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[Setup1]\r\nInstrument=3\r\n[Setup2]\r\nInstrument=1\r\nZposition=100\r\n");
        }
        TfrmTavorine& w = make();
        TInstrumentSlot& s = w.Slot(2);
        s.Setup.SampType = c.sampType;
        int opened = 0;
        s.showSamplerControl = [&] {
            ++opened;
            s.ASampler->SetZPosition(QStringLiteral("123")); // the user's depth on the form
        };
        s.pnlSystem->tray->viewControlButton()->click();
        EXPECT_EQ(opened, 1);
        const IniFile ini(tmp.file("Tavorine.ini"));
        EXPECT_EQ(ini.ReadInteger("Setup2", "Zposition", 0), c.written ? 123 : 100);
        EXPECT_EQ(ini.ReadInteger("Setup1", "Instrument", 0), 3);
        EXPECT_FALSE(ini.ValueExists("Setup1", "Zposition"));
        window.reset();
    }
}

// After the identification the slot notes a bubble board, keeps a Brandolin's
// signal maximum for the next new calibration, and switches the analyser off: "Instrument 1 Off", Setup and
// Control enabled, Run and Idle disabled.
TEST_F(SlotConnection, IdentifiedAnalyserIsSwitchedOffWithItsNotes) {
    struct C {
        AnalyserModel model;
        bool bubble;
        QString panel0;
        int axisMax;
    };
    const C cases[] = {
        {AnalyserModel::Corvath, true, "Bubble PCB present", 2100},
        {AnalyserModel::Ostrel, false, "", 2100},
        {AnalyserModel::Brandolin, false, "", 3100},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(int(c.model));
        TfrmTavorine& w = makeWithAnalyser(c.model, "[Setup1]\r\nInstrument=3\r\nInstrumentPort=1\r\nSampler=None\r\n");
        analyser_->setBubbleBoard(c.bubble);
        w.show();
        w.TimerStartup->stop();
        QApplication::processEvents();
        TInstrumentSlot& s = w.Slot(1);
        w.StatusPanels[0]->clear();
        s.btnSetupInst->setEnabled(false);
        s.btnControl->setEnabled(false);
        s.CurrentRun.IdleOn = true;
        int buttonsChanged = 0;
        QObject::connect(&s, &TInstrumentSlot::buttonsChanged, [&] { ++buttonsChanged; });
        w.SearchTickMs = 5;
        w.TimerStartupTimer();

        ASSERT_NE(w.StartupSearch(), nullptr);
        EXPECT_EQ(w.StartupSearch()->Result(1).identity.bubbleBoard, c.bubble);
        EXPECT_EQ(w.StatusPanels[0]->text(), c.panel0);
        EXPECT_EQ(w.StatusPanels[1]->text(), "Instrument 1 Off");
        // Turned off: a reset after the identification, and the line closed.
        EXPECT_EQ(analyser_->commands().value(analyser_->commands().size() - 1), "!Z00")
            << analyser_->commands().join(" ").toStdString();
        EXPECT_FALSE(s.TavorineInst->ApdComPort1->isOpen());
        EXPECT_FALSE(s.TavorineInst->PowerOn);
        EXPECT_FALSE(s.CurrentRun.IdleOn);
        EXPECT_TRUE(s.btnSetupInst->isEnabled());
        EXPECT_TRUE(s.btnControl->isEnabled());
        EXPECT_FALSE(s.Buttons.runEnabled);
        EXPECT_FALSE(s.Buttons.idleEnabled);
        EXPECT_GE(buttonsChanged, 1);
        EXPECT_EQ(s.SignalAxisMax, c.axisMax);
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
        // Searched again (the setup button): the switched-off analyser answers on
        // its reopened line and is switched off again.
        analyser_->clearReceived();
        w.StatusPanels[1]->clear();
        w.StartupSearch()->SearchSlot(1);
        EXPECT_EQ(w.StartupSearch()->Result(1).identity.outcome, InstrumentIdentity::Identified);
        EXPECT_EQ(analyser_->commands().value(0), "!Z00");
        EXPECT_EQ(w.StatusPanels[1]->text(), "Instrument 1 Off");
        window.reset();
        analyser_.reset();
        link_.reset();
    }
}

// The method page as the identified model leaves it, in the window: lists and
// groups of two models (pictures looked at), and the lists kept through a
// language refresh.
TEST_F(SlotConnection, MethodPageOfIdentifiedModels) {
    struct C {
        AnalyserModel model;
        const char* name;
        QStringList gains, modes;
        QString groupTitle;
        int heatMax; // the settings' 4 unless the model sets its own
    };
    const C cases[] = {
        {AnalyserModel::AtomicAbsorption, "aa", {"1", "3", "10", "30"}, {"Absorption", "Reference", "Transmission Loss"}, "", 4},
        {AnalyserModel::KD, "keldermont", {"1", "10", "100", "1000"}, {"Ratio", "Reference", "Emission"},
         "Keldermont Period Settings", 20},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        // The record names a Corvath; the analyser says otherwise.
        TfrmTavorine& w = makeWithAnalyser(c.model, "[Setup1]\r\nInstrument=2\r\nInstrumentPort=1\r\nSampler=None\r\n");
        w.show();
        w.TimerStartup->stop();
        QApplication::processEvents();
        w.SearchTickMs = 5;
        w.TimerStartupTimer();
        TInstrumentSlot& s = w.Slot(1);
        auto* page = qobject_cast<TMethodPage*>(s.methodPage());
        ASSERT_NE(page, nullptr);
        auto items = [&](const char* name) {
            QStringList out;
            auto* box = qobject_cast<QComboBox*>(page->control(name));
            for (int i = 0; box && i < box->count(); ++i)
                out << box->itemText(i);
            return out;
        };
        EXPECT_EQ(items("cbxMthGain"), c.gains);
        EXPECT_EQ(items("cbxMthMode"), c.modes);
        EXPECT_EQ(s.Method->speHeatTime.maxValue, c.heatMax);
        EXPECT_EQ(s.Method->speHeatTime.value(), 4); // the form's start value survives the layouts
        s.Method->cbxMthMode.itemIndex = 1;
        s.Method->emitChanged();
        s.RefreshTexts(); // a language change keeps what the user chose
        EXPECT_EQ(s.Method->cbxMthMode.itemIndex, 1);
        EXPECT_EQ(s.Method->gbxCorvath.visible, !c.groupTitle.isEmpty());
        if (!c.groupTitle.isEmpty()) {
            EXPECT_EQ(s.Method->gbxCorvath.caption, c.groupTitle);
        }
        w.resize(1280, 860);
        w.pgcMain->setCurrentWidget(w.tshMethod);
        QApplication::processEvents();
        EXPECT_TRUE(w.grab().save(shotDir() + QStringLiteral("/method-identified-%1.png").arg(c.name)));
        window.reset();
        analyser_.reset();
        link_.reset();
    }
}

// A language change keeps the positions a sequence has coloured; another tray
// set-up draws the tray afresh.
TEST_F(SlotConnection, TrayKeepsItsColoursThroughALanguageChange) {
    TfrmTavorine& w = make();
    TInstrumentSlot& s = w.Slot(1);
    s.Setup.InstType = 3;
    s.Setup.SampType = 4;
    s.Setup.RacksInUse = true;
    s.Setup.Racks = "5,21,0,0,0";
    s.ApplySetup();
    TAutoSampler& tray = *s.pnlSystem->tray;
    ASSERT_EQ(tray.holes().size(), 27u);
    const THoleData h = tray.holes()[7];
    tray.setPotStatus(potSampled);
    tray.GoToPot(7);
    ASSERT_EQ(tray.trayPicture().pixelColor(h.X, h.Y), QColor(0, 128, 0));
    s.RefreshTexts();
    EXPECT_EQ(tray.trayPicture().pixelColor(h.X, h.Y), QColor(0, 128, 0));
    tray.setViewControlBtn(true);
    EXPECT_TRUE(tray.grab().save(shotDir() + "/tray-cetac-racks.png"));
    s.Setup.Racks = "5,24,0,0,0";
    s.ApplySetup();
    EXPECT_EQ(tray.holes().size(), 30u);
    EXPECT_EQ(tray.trayPicture().pixelColor(tray.holes()[7].X, tray.holes()[7].Y), QColor(128, 128, 128));
}
