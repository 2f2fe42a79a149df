#include "ServiceFixture.h"

#include "service/ControlFrm.h"
#include "service/RadioGroup.h"
#include "service/SlideSwitch.h"
#include "service/TavorineInstCtrlPan.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QGroupBox>

namespace servicetest {
namespace {

using namespace tav::svc;

class ControlPanel : public ServiceLine {
protected:
    // A panel of type t on an identified, reset analyser.
    std::unique_ptr<TControlFrm> Open(TInstrumentType t, sim::AnalyserModel m, int fw = 70) {
        model = m;
        firmware = fw;
        auto frm = std::make_unique<TControlFrm>();
        pan = frm->TavorineInstCtrlPan1;
        pan->SetPortNumber(1);
        pan->SetInstrumentType(t);
        EXPECT_TRUE(heard().isEmpty()); // laying out sends nothing
        pan->WhoAreYou();
        pan->SetInstrumentType(t); // as the frame does once the firmware is known
        EXPECT_TRUE(pan->ResetInstrument());
        lastSim().clearReceived();
        return frm;
    }
    // Set commands only: the poll's queries may interleave.
    QList<QByteArray> sets() const {
        QList<QByteArray> out;
        for (const QByteArray& c : heard())
            if (c.startsWith('!'))
                out << c;
        return out;
    }
    QList<QByteArray> queries() const {
        QList<QByteArray> out;
        for (const QByteArray& c : heard())
            if (c.startsWith('?'))
                out << c;
        return out;
    }
    TTavorineInstCtrlPan* pan = nullptr;
};

// The initial state goes once, after identification, to the groups the model has.
TEST_F(ControlPanel, InitialStatePerModel) {
    struct Case {
        TInstrumentType type;
        sim::AnalyserModel model;
        QList<QByteArray> sent;
    };
    const QList<QByteArray> common{"!G1L", "!G2L", "!G3L", "!J00", "!K00"};
    const QList<Case> cases = {
        {Mostrel_GC, sim::AnalyserModel::Ostrel, {}},
        {Mostrel, sim::AnalyserModel::Ostrel, common},
        {Mostrel_AA, sim::AnalyserModel::AtomicAbsorption, common},
        {Mbrandolin, sim::AnalyserModel::Brandolin, QList<QByteArray>{"!B20"} + common},
        {Mcorvath, sim::AnalyserModel::Corvath, common + QList<QByteArray>{"!G4L", "!G5L", "!G6L", "!G0L", "!G7L"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        auto frm = Open(c.type, c.model);
        pan->Activate();
        EXPECT_EQ(sets(), c.sent);
        EXPECT_TRUE(pan->TimerControl->isActive());
        lastSim().clearReceived();
        pan->Activate(); // a second activation sends nothing again
        spinFor(20);
        EXPECT_TRUE(sets().isEmpty());
        EXPECT_TRUE(dialogs.texts().isEmpty());
    }
}

TEST_F(ControlPanel, LayoutAndListsFollowTheType) {
    auto frm = Open(Mostrel_AA, sim::AnalyserModel::AtomicAbsorption);
    EXPECT_EQ(pan->rgGain->Items(), (QStringList{"1", "3", "10", "30"}));
    EXPECT_EQ(pan->rgMode->Items(), (QStringList{"Abs", "Ref", "Trans"}));
    pan->TavorineInstNonVis->version = 70;
    pan->SetInstrumentType(Mbrandolin); // refilled on a change of type
    EXPECT_EQ(pan->rgGain->Items(), (QStringList{"1", "10", "100", "1000"}));
    EXPECT_EQ(pan->rgMode->Items(), (QStringList{"Ratio", "Ref", "Emission"}));
    EXPECT_EQ(pan->rgMode->ItemIndex(), 2);
    EXPECT_FALSE(pan->rgMode->ItemEnabled(0));
    EXPECT_TRUE(pan->tbFrequency->isEnabled()); // firmware 70
    EXPECT_FALSE(pan->gbxBrandolin->isHidden());
    EXPECT_TRUE(pan->gbxCorvath->isHidden());
    pan->TavorineInstNonVis->version = 68;
    pan->SetInstrumentType(Mbrandolin);
    for (QWidget* w : std::initializer_list<QWidget*>{pan->tbFrequency, pan->btnApplyFrequency, pan->cbxDutyCycle,
                                                      pan->btnApplyDutyCycle, pan->btnSetQ})
        EXPECT_FALSE(w->isEnabled());
    pan->SetInstrumentType(Mostrel_GC);
    EXPECT_TRUE(pan->gbxAll->isHidden());
    EXPECT_FALSE(pan->GasAlarmSwitch_GC->isHidden());
    EXPECT_TRUE(heard().isEmpty());
    saveShot(frm.get(), "panel-gc");
}

// Every control's command against the simulator, per model.
TEST_F(ControlPanel, CommandsOfTheControls) {
    struct Click {
        const char* name;
        std::function<TRadioGroup*(TTavorineInstCtrlPan*)> group;
        int item;
        QByteArray wire;
    };
    const QList<Click> clicks = {
        {"gain 1000", [](auto* p) { return p->rgGain; }, 3, "!BC0"},
        {"mode ref", [](auto* p) { return p->rgMode; }, 1, "!BF0"},
        {"analysis gas on", [](auto* p) { return p->rgAnalysisGas; }, 1, "!G1H"},
        {"dryer gas on", [](auto* p) { return p->rgDryerGas; }, 1, "!G2H"},
        {"sample valve on", [](auto* p) { return p->rgSampleValve; }, 1, "!G3H"},
        {"pump 1 idle", [](auto* p) { return p->rgPump1; }, 1, "!J19"},
        {"pump 2 half", [](auto* p) { return p->rgPump2; }, 2, "!K7F"},
        {"pump 2 full", [](auto* p) { return p->rgPump2; }, 3, "!KFF"},
        {"valve 1 on", [](auto* p) { return p->rgValve1; }, 1, "!G4H"},
        {"valve 3 on", [](auto* p) { return p->rgValve3; }, 1, "!G6H"},
        {"cooling on", [](auto* p) { return p->rgCooling; }, 1, "!G0H"},
        {"heater on", [](auto* p) { return p->rgHeater; }, 1, "!G7H"},
    };
    auto frm = Open(Mcorvath, sim::AnalyserModel::Corvath);
    pan->Activate();
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.name);
        lastSim().clearReceived();
        c.group(pan)->SetItemIndex(c.item);
        EXPECT_EQ(sets(), QList<QByteArray>{c.wire});
        EXPECT_TRUE(pan->TimerControl->isActive());
    }
    // The heater switches itself off after 5 s, with one "off".
    lastSim().clearReceived();
    ASSERT_TRUE(spinUntil([&] { return pan->rgHeater->ItemIndex() == 0; }, 3000));
    spinFor(50);
    EXPECT_EQ(sets(), QList<QByteArray>{"!G7L"});
    EXPECT_TRUE(dialogs.texts().isEmpty());
    saveShot(frm.get(), "panel-corvath");
}

TEST_F(ControlPanel, BrandolinButtonsAndOverRange) {
    auto frm = Open(Mbrandolin, sim::AnalyserModel::Brandolin, 70);
    pan->Activate();
    lastSim().clearReceived();
    pan->tbPrimary->setValue(255);
    EXPECT_EQ(pan->Label5->text(), "40.0");
    pan->tbBoost->setValue(128);
    EXPECT_EQ(pan->Label6->text(), "30.0");
    pan->btnSetCurrent->click();
    EXPECT_FALSE(pan->btnSetCurrent->isEnabled());
    EXPECT_FALSE(pan->TimerControl->isActive());
    ASSERT_TRUE(spinUntil([&] { return pan->btnSetCurrent->isEnabled(); }));
    EXPECT_EQ(sets(), (QList<QByteArray>{"!LFF", "!M80"}));
    EXPECT_TRUE(pan->TimerControl->isActive());

    lastSim().clearReceived();
    pan->tbFrequency->setValue(100);
    pan->btnApplyFrequency->click();
    pan->cbxDutyCycle->setCurrentIndex(2);
    pan->btnApplyDutyCycle->click();
    pan->sedtQ->setValue(1);
    pan->btnSetQ->click();
    EXPECT_EQ(sets(), (QList<QByteArray>{"!F64", "!C02", "!Q01"}));

    // Over-range: bit 15 lights the lamp and is taken off the value shown.
    lastSim().sendFrame(0x8000 | 1234);
    lastSim().sendRaw(",X00\r");
    ASSERT_TRUE(spinUntil([&] { return pan->pnlSignalControl->text() == "123.4"; }));
    EXPECT_TRUE(pan->aslOvrRang->Lit());
    lastSim().sendFrame(1000);
    lastSim().sendRaw(",X00\r");
    ASSERT_TRUE(spinUntil([&] { return pan->pnlSignalControl->text() == "100.0"; }));
    EXPECT_FALSE(pan->aslOvrRang->Lit());
    saveShot(frm.get(), "panel-brandolin");
}

// A failed frequency, duty-cycle or boost command gives its button and the poll back.
TEST_F(ControlPanel, FailedCommandsRestoreButtonAndPoll) {
    auto frm = Open(Mbrandolin, sim::AnalyserModel::Brandolin, 70);
    pan->Activate();
    struct Case {
        QPushButton* button;
        QByteArray prefix;
    };
    for (const Case& c : {Case{pan->btnApplyFrequency, "!F"}, Case{pan->btnApplyDutyCycle, "!C"}, Case{pan->btnSetCurrent, "!M"}}) {
        SCOPED_TRACE(c.prefix.toStdString());
        dialogs.shown.clear();
        lastSim().failNext(sim::AnalyserSim::Fault::Dropped, 1, c.prefix);
        c.button->click();
        ASSERT_TRUE(spinUntil([&] { return !dialogs.texts().isEmpty(); }, 8000));
        EXPECT_TRUE(c.button->isEnabled());
        EXPECT_TRUE(pan->TimerControl->isActive());
    }
}

// A command the analyser does not answer leaves its control showing the state
// before it.
TEST_F(ControlPanel, FailedCommandPutsTheControlBack) {
    struct Case {
        const char* name;
        std::function<TRadioGroup*(TTavorineInstCtrlPan*)> group;
        int item, before;
        QByteArray prefix;
    };
    const QList<Case> cases = {
        {"analysis gas", [](auto* p) { return p->rgAnalysisGas; }, 1, 0, "!G1"},
        {"pump 2", [](auto* p) { return p->rgPump2; }, 2, 0, "!K"},
        {"valve 3", [](auto* p) { return p->rgValve3; }, 1, 0, "!G6"},
        {"cooling", [](auto* p) { return p->rgCooling; }, 1, 0, "!G0"},
        {"gain, nothing chosen yet", [](auto* p) { return p->rgGain; }, 2, -1, "!B"},
    };
    auto frm = Open(Mcorvath, sim::AnalyserModel::Corvath);
    pan->Activate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        lastSim().failNext(sim::AnalyserSim::Fault::Dropped, 1, c.prefix);
        c.group(pan)->SetItemIndex(c.item);
        ASSERT_TRUE(spinUntil([&] { return !dialogs.texts().isEmpty(); }, 8000));
        EXPECT_EQ(c.group(pan)->ItemIndex(), c.before);
        // Chosen again, it is sent again and shown once answered.
        lastSim().clearReceived();
        c.group(pan)->SetItemIndex(c.item);
        ASSERT_TRUE(spinUntil([&] { return !sets().isEmpty(); }));
        EXPECT_EQ(c.group(pan)->ItemIndex(), c.item);
        EXPECT_EQ(dialogs.texts().size(), 1);
    }
}

// The heater believed off is the unsafe mistake: an unanswered "off" shows the
// heater on and is sent again, and the heater's time limit keeps running until
// an "off" is answered.
TEST_F(ControlPanel, UnansweredHeaterOffIsShownOnAndSentAgain) {
    auto frm = Open(Mcorvath, sim::AnalyserModel::Corvath);
    pan->Activate();
    lastSim().clearReceived();
    pan->rgHeater->SetItemIndex(1);
    ASSERT_EQ(sets(), QList<QByteArray>{"!G7H"});
    lastSim().failNext(sim::AnalyserSim::Fault::Dropped, 1, "!G7L");
    ASSERT_TRUE(spinUntil([&] { return !dialogs.texts().isEmpty(); }, 8000)); // the 5 s limit's "off"
    EXPECT_EQ(dialogs.texts().first(), "Instrument not responding\r\n\"Setting Corvath Heater Off\"");
    EXPECT_EQ(pan->rgHeater->ItemIndex(), 1);
    EXPECT_TRUE(pan->TimerHeat->isActive());
    saveShot(frm.get(), "panel-heater-off-unanswered");
    ASSERT_TRUE(spinUntil([&] { return sets().count("!G7L") == 2; }, 8000));
    ASSERT_TRUE(spinUntil([&] { return pan->rgHeater->ItemIndex() == 0; }));
    EXPECT_FALSE(pan->TimerHeat->isActive());

    // An unanswered "on" shows the heater off, but an "off" still follows.
    lastSim().clearReceived();
    dialogs.shown.clear();
    lastSim().failNext(sim::AnalyserSim::Fault::Dropped, 1, "!G7H");
    pan->rgHeater->SetItemIndex(1);
    ASSERT_TRUE(spinUntil([&] { return !dialogs.texts().isEmpty(); }, 8000));
    EXPECT_EQ(pan->rgHeater->ItemIndex(), 0);
    ASSERT_TRUE(spinUntil([&] { return sets().contains("!G7L"); }, 8000));
    EXPECT_FALSE(pan->TimerHeat->isActive());
}

// The trap cycle stops at the first step the analyser does not answer, and
// takes nothing further; the heater ends switched off.
TEST_F(ControlPanel, TrapCycleStopsAtAFailedStep) {
    struct Case {
        QByteArray failing;
        QList<QByteArray> never; // later steps
    };
    const QList<Case> cases = {
        {"!G2H", {"!G5H", "!G7H"}},        // dryer gas on
        {"!G5H", {"!G7H"}},                // valve 2 on
        {"!G7H", {"!G3H", "!G0H"}},        // heater on
        {"!G3H", {"!G0H"}},                // valve flush
        {"!G0H", {}},                      // cooling on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing.constData());
        dialogs.shown.clear();
        auto frm = Open(Mcorvath, sim::AnalyserModel::Corvath);
        pan->Activate();
        lastSim().setStatusByte(0x1C);
        ASSERT_TRUE(spinUntil([&] { return pan->btnCorvCycle->isEnabled(); }, 8000));
        lastSim().clearReceived();
        lastSim().failNext(sim::AnalyserSim::Fault::Dropped, 1, c.failing);
        pan->btnCorvCycle->click();
        ASSERT_TRUE(spinUntil([&] { return !pan->CorvCycleOn(); }, 8000));
        EXPECT_EQ(pan->lblCorvCycleStat->text(), "Cycle has been aborted");
        EXPECT_EQ(pan->btnCorvCycle->text(), "Start Trap Cycle");
        spinFor(int(SerialTiming::scaledMs(5000)));
        EXPECT_FALSE(pan->TimerCool->isActive());
        EXPECT_FALSE(pan->TimerRepeatCycle->isActive());
        for (const QByteArray& n : c.never)
            EXPECT_FALSE(sets().contains(n)) << n.constData();
        if (sets().contains("!G7H")) {
            const qsizetype on = sets().lastIndexOf("!G7H");
            EXPECT_GT(sets().lastIndexOf("!G7L"), on);
        }
        EXPECT_EQ(pan->rgHeater->ItemIndex(), 0);
        EXPECT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join(" | ").toStdString();
    }
}

// One command at a time on the line: while a command waits for its answer
// (here the driver's own end of a valve flush), the poll sends nothing and a
// click waits its turn.
TEST_F(ControlPanel, OneCommandAtATimeOnTheLine) {
    auto frm = Open(Mcorvath, sim::AnalyserModel::Corvath);
    pan->Activate();
    const int late = 1500; // well within the 54-tick wait
    lastSim().setLateMs(late);
    lastSim().failNext(sim::AnalyserSim::Fault::Late, 1, "!G3L");
    lastSim().clearReceived();
    bool clickedInWait = false;
    QObject::connect(&lastSim(), &sim::AnalyserSim::commandReceived, pan, [&](const QByteArray& c) {
        if (c == "!G3L")
            QTimer::singleShot(0, pan, [&] {
                clickedInWait = pan->TavorineInstNonVis->Busy();
                pan->rgPump1->SetItemIndex(3);
            });
    });
    pan->TavorineInstNonVis->ValveFlush();
    ASSERT_TRUE(spinUntil([&] { return heard().contains("!G3L"); }, 8000));
    EXPECT_TRUE(clickedInWait);
    ASSERT_TRUE(spinUntil([&] { return sets().contains("!JFF"); }, 8000));
    ASSERT_TRUE(spinUntil([&] { return heard().size() >= 4; }, 8000)); // the poll goes on
    const auto& r = lastSim().received();
    for (qsizetype i = 1; i < r.size(); ++i)
        if (r[i - 1].command == "!G3L")
            EXPECT_GE(r[i].atMs - r[i - 1].atMs, SerialTiming::scaledMs(late) * 9 / 10) << r[i].command.constData();
    EXPECT_EQ(pan->rgPump1->ItemIndex(), 3);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

// Clicks queued behind a command keep the meaning they had when made: two
// clicks on "Stop Trap Cycle" stop the cycle and do not start it again.
TEST_F(ControlPanel, QueuedClicksKeepTheirMeaning) {
    auto frm = Open(Mcorvath, sim::AnalyserModel::Corvath);
    pan->Activate();
    lastSim().setStatusByte(0x1C);
    ASSERT_TRUE(spinUntil([&] { return pan->btnCorvCycle->isEnabled(); }, 8000));
    pan->btnCorvCycle->click();
    ASSERT_TRUE(pan->CorvCycleOn());
    lastSim().setLateMs(1500);
    lastSim().failNext(sim::AnalyserSim::Fault::Late, 1, "!G3L");
    QObject::connect(&lastSim(), &sim::AnalyserSim::commandReceived, pan, [&](const QByteArray& c) {
        if (c == "!G3L")
            QTimer::singleShot(0, pan, [&] {
                pan->btnCorvCycle->click();
                pan->btnCorvCycle->click();
                EXPECT_EQ(pan->Queued(), 2);
            });
    });
    pan->TavorineInstNonVis->ValveFlush();
    ASSERT_TRUE(spinUntil([&] { return !pan->CorvCycleOn() && pan->Queued() == 0 && !pan->LineBusy(); }, 8000));
    spinFor(50);
    EXPECT_FALSE(pan->CorvCycleOn());
    EXPECT_EQ(pan->btnCorvCycle->text(), "Start Trap Cycle");
    EXPECT_EQ(pan->lblCorvCycleStat->text(), "Cycle has been aborted");
}

TEST_F(ControlPanel, PollCyclesPerModel) {
    struct Case {
        TInstrumentType type;
        sim::AnalyserModel model;
        QList<QByteArray> queries; // one cycle and the start of the next
    };
    const QList<Case> cases = {
        {Mbrandolin, sim::AnalyserModel::Brandolin, {"?A", "?K", "?J", "?N", "?F", "?C", "?Q", "?A"}},
        {Mostrel_GC, sim::AnalyserModel::Ostrel, {"?A", "?D", "?A", "?D"}},
        {Mostrel, sim::AnalyserModel::Ostrel, {"?A", "?A", "?A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        auto frm = Open(c.type, c.model);
        pan->Activate();
        lastSim().clearReceived();
        ASSERT_TRUE(spinUntil([&] { return queries().size() >= c.queries.size(); }, 10000));
        EXPECT_EQ(queries().mid(0, c.queries.size()), c.queries);
    }
}

TEST_F(ControlPanel, PollWaitsWhileDsrIsLow) {
    auto frm = Open(Mostrel, sim::AnalyserModel::Ostrel);
    pan->Activate();
    lastPort()->peerSetLines({false, true, true}); // DCD keeps the loss from being reported
    spinFor(20);
    lastSim().clearReceived();
    spinFor(int(SerialTiming::scaledMs(TTavorineInstCtrlPan::kPollMs)) * 3);
    EXPECT_TRUE(heard().isEmpty());
    lastPort()->peerSetLines({true, false, true});
    ASSERT_TRUE(spinUntil([&] { return heard().contains("?A"); }));
}

TEST_F(ControlPanel, StatusRepliesAreShown) {
    auto frm = Open(Mcorvath, sim::AnalyserModel::Corvath);
    pan->Activate();
    lastSim().setStatusByte(0x1C); // gas 1, gas 2, flame
    ASSERT_TRUE(spinUntil([&] { return pan->ebxGas2->text() == "    Present"; }, 8000));
    EXPECT_EQ(pan->ebxGas1->text(), "    Present");
    EXPECT_EQ(pan->lblFlame->text(), "Present");
    EXPECT_TRUE(pan->btnCorvCycle->isEnabled());

    // The trap cycle stops when the second gas goes.
    pan->btnCorvCycle->click();
    EXPECT_TRUE(pan->CorvCycleOn());
    EXPECT_EQ(pan->lblCorvCycleStat->text(), "Executing Cycle. Please Wait ...");
    EXPECT_TRUE(pan->btnCorvCycle->isEnabled());
    lastSim().setStatusByte(0x14);
    ASSERT_TRUE(spinUntil([&] { return !pan->CorvCycleOn(); }, 8000));
    EXPECT_EQ(pan->lblCorvCycleStat->text(), "Cycle has been aborted");
    EXPECT_EQ(pan->ebxGas2->text(), "     Absent");
    EXPECT_EQ(pan->rgHeater->ItemIndex(), 0);
    EXPECT_EQ(pan->rgValve2->ItemIndex(), 0);
}

TEST_F(ControlPanel, GasAlarmNoticeAtMostOncePerTenSeconds) {
    auto frm = Open(Mostrel_GC, sim::AnalyserModel::Ostrel);
    devices.last()->extras.setGasAlarmByte(0x02);
    pan->SetGCGasAlarmSetting(2);
    EXPECT_TRUE(pan->GasAlarmSwitch_GC->BitSet());
    EXPECT_EQ(pan->TavorineInstNonVis->GcAlarmValue, 1);
    pan->Activate();
    ASSERT_TRUE(spinUntil([&] { return dialogs.texts().size() == 1; }, 8000));
    EXPECT_EQ(dialogs.shown.first().caption, "Gas Check");
    EXPECT_EQ(dialogs.texts().first(), "Gas not present");
    // Several more "?D" replies come before the 10 s are up: no second box.
    const int polls = 3 * int(SerialTiming::scaledMs(TTavorineInstCtrlPan::kPollMs));
    spinFor(std::min<int>(polls * 2, int(SerialTiming::scaledMs(TControlFrm::kNoticeMs)) - 100));
    EXPECT_EQ(dialogs.texts().size(), 1);
    ASSERT_TRUE(spinUntil([&] { return dialogs.texts().size() == 2; }, 8000));

    try {
        pan->SetGCGasAlarmSetting(256);
        ADD_FAILURE() << "no range error";
    } catch (const ERangeError& e) {
        EXPECT_STREQ(e.what(), "256 is not within the valid range of 0..255");
    }
    pan->GasAlarmSwitch_GC->Click();
    EXPECT_EQ(pan->GCGasAlarmSetting(), 0);
}

} // namespace
} // namespace servicetest
