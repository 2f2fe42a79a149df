// The slot's Idle button: offered once the analyser is ready, down while it
// idles, the next press switches it on again; switched off at its front panel,
// the button is released and its next press idles again.
#include "analysis/method/MethodPageState.h"
#include "engine/runengine/RunHarness.h"
#include "frame/DevicePages.h"
#include "frame/SlotRunWindow.h"
#include "frame/window/WindowFixture.h"
#include "instruments/panel/FrontPanel.h"

#include "common/Spin.h"

#include <QAction>
#include <QLabel>
#include <QToolBar>

using namespace tav;
using namespace tav::test;

namespace {

class IdleButton : public WindowTest {
protected:
    IdleButton() : timing_(1) {}

    TfrmTavorine& build() {
        TfrmTavorine& w = show();
        TInstrumentSlot& s = w.Slot(1);
        s.Setup.InstType = int(mtBrandolin);
        s.ApplySetup();
        auto* instPort = static_cast<FakeSerialPort*>(s.TavorineInst->ApdComPort1);
        instPort->setLinesSupportedForTest(true);
        instLink_ = std::make_unique<sim::FakeLink>(*instPort);
        analyser_ = std::make_unique<sim::AnalyserSim>(*instLink_);
        analyser_->setModel(sim::AnalyserModel::Brandolin);
        analyser_->setFirmware(70);
        analyser_->setStatusByte(0x1F);
        s.TavorineInst->Tag = 1;
        s.TavorineInst->SetTavorineType(mtBrandolin);
        instPort->peerSetDsr(true);
        TRunEngineOptions o;
        o.TickMs = 0;
        w.SetRunOptions(o);
        TMethodRec m = RunSlot::DefaultMethod(mtBrandolin);
        m.MthWarmupPeriod = 0; // ready at once
        m.MthIdlePump1 = true;
        m.MthIdleGas1 = true;
        s.Method->ShowMethodRec(m);
        s.Method->edtMthName.text = "Hg-test";
        s.TavorineInst->ResetInstrument();
        RunHarness::Settle();
        return w;
    }
    void TearDown() override {
        window.reset();
        analyser_.reset();
        instLink_.reset();
        WindowTest::TearDown();
    }
    // The front panel's power switch, as the user clicks it.
    static void powerSwitch(TfrmTavorine& w) {
        w.DevicePages(1).frontPanel->DoPowerSwitch();
        RunHarness::Settle();
    }

    ScopedTiming timing_;
    ScopedPortFactory factory_{[](QObject* parent) { return static_cast<SerialPort*>(new FakeSerialPort(parent)); }};
    std::unique_ptr<sim::FakeLink> instLink_;
    std::unique_ptr<sim::AnalyserSim> analyser_;
};

} // namespace

TEST_F(IdleButton, IdlesWakesAndIsReleasedBySwitchingOff) {
    TfrmTavorine& w = build();
    TInstrumentSlot& s = w.Slot(1);
    Dialogs::setCurrent(&dialogs);
    QAction* idle = s.btnIdle;
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->objectName(), "btnIdle1");
    EXPECT_EQ(w.Slot(2).btnIdle->objectName(), "btnIdle2");
    EXPECT_TRUE(s.MainToolBar->actions().contains(idle));
    EXPECT_FALSE(idle->isEnabled()); // the analyser is off

    auto ready = [&] { return idle->isEnabled() && s.tbnRun->isEnabled(); };
    powerSwitch(w);
    ASSERT_TRUE(tavtest::spinUntil(ready, 10000)) << w.StatusPanels[1]->text().toStdString();
    EXPECT_FALSE(idle->isChecked());

    // First press: idle, the button stays down, Run is off.
    analyser_->clearReceived();
    idle->trigger();
    RunHarness::Settle();
    EXPECT_TRUE(idle->isChecked());
    EXPECT_TRUE(idle->isEnabled());
    EXPECT_FALSE(s.tbnRun->isEnabled());
    EXPECT_EQ(w.StatusPanels[1]->text(), "Instrument 1 in Idle Mode");
    EXPECT_FALSE(analyser_->commands().isEmpty());
    EXPECT_FALSE(analyser_->commands().contains("!Z00"));
    QApplication::processEvents();
    s.MainToolBar->grab().save(shotDir() + "/slot1_toolbar_idle.png");

    // Second press: switched on again (reset, warm-up), then ready.
    analyser_->clearReceived();
    idle->trigger();
    RunHarness::Settle();
    EXPECT_TRUE(analyser_->commands().contains("!Z00"));
    EXPECT_FALSE(idle->isChecked());
    ASSERT_TRUE(tavtest::spinUntil(ready, 10000)) << w.StatusPanels[1]->text().toStdString();
    EXPECT_EQ(w.StatusPanels[1]->text(), "Instrument 1 Ready");

    // Idle, then off at the front panel: released and disabled.
    idle->trigger();
    RunHarness::Settle();
    ASSERT_TRUE(idle->isChecked());
    powerSwitch(w);
    EXPECT_FALSE(s.TavorineInst->PowerOn);
    EXPECT_FALSE(idle->isChecked());
    EXPECT_FALSE(idle->isEnabled());
    EXPECT_EQ(w.StatusPanels[1]->text(), "Instrument 1 Off");

    // On again: its next press idles (it does not switch on once more).
    powerSwitch(w);
    ASSERT_TRUE(tavtest::spinUntil(ready, 10000)) << w.StatusPanels[1]->text().toStdString();
    analyser_->clearReceived();
    idle->trigger();
    RunHarness::Settle();
    EXPECT_FALSE(analyser_->commands().contains("!Z00"));
    EXPECT_TRUE(idle->isChecked());
    EXPECT_EQ(w.StatusPanels[1]->text(), "Instrument 1 in Idle Mode");

    // Idle, then switched off by the slot itself, as a new search's
    // identification does (the engine is not told): released, and after
    // switching on its press idles again.
    ASSERT_TRUE(idle->isChecked());
    s.InstrumentPower(false);
    EXPECT_FALSE(s.TavorineInst->PowerOn);
    EXPECT_FALSE(idle->isChecked());
    EXPECT_FALSE(idle->isEnabled());
    powerSwitch(w);
    ASSERT_TRUE(tavtest::spinUntil(ready, 10000)) << w.StatusPanels[1]->text().toStdString();
    analyser_->clearReceived();
    idle->trigger();
    RunHarness::Settle();
    EXPECT_FALSE(analyser_->commands().contains("!Z00"));
    EXPECT_TRUE(idle->isChecked());
    Dialogs::setCurrent(nullptr);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
}
