/*
 * Runs the sampler control form against a simulated sampler and checks the commands, events,
 * messages and dialogs that follow from its buttons. A test makes a model with Make, builds the
 * form on it and opens it. The press helper then clears the recorded commands and events, presses
 * one button and settles, so what is read next belongs to that press, while dialogs and messages
 * add up until a test clears them. Later tests put the real window over the same form object and
 * work its widgets. The form is built on the sampler object, so it has to go before Make replaces
 * the sampler.
 */
#include "instruments/sampler/SamplerFixture.h"
#include "instruments/samplercontrol/ASamplerControl.h"
#include "instruments/samplercontrol/ASamplerControlDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace tav::test {
namespace {

using C = TASamplerControl;

// Saving a picture does not create directories, so the path is made first; mkpath also succeeds
// when it already exists.
QString screensDir() {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// Adds the form under test to the sampler fixture. The sampler belongs to the base, the form to
// this class.
class SamplerControl : public SamplerFixture {
protected:
    // The form refers to the sampler, so it is destroyed before the base fixture takes the rest
    // down.
    void TearDown() override {
        form.reset();
        SamplerFixture::TearDown();
    }
    // A failed ASSERT_TRUE leaves just this helper, and the caller goes on with an unopened form.
    // The assignment drops an old form after Make has already run, so a test that calls this twice
    // resets the form in between.
    void openFor(TSamplerTypes t) {
        Make(t);
        form = std::make_unique<C>(*s);
        ASSERT_TRUE(form->open());
    }
    // Presses and returns the commands and events it caused.
    void press(int button, C::Values v = {}) {
        // Cleared before the press, so commands from opening the form or from an earlier button
        // cannot satisfy a later check.
        sim->clearCommands();
        events.clear();
        // Expects the press to be accepted. A test of a refused press calls form->press itself.
        EXPECT_TRUE(form->press(button, v));
        Settle();
    }
    // Null until openFor or a SetUp builds it; tests reset it before they make another sampler.
    std::unique_ptr<C> form;
};

// Opening marks the control as visible on the sampler itself, which is how a second form on the
// same sampler finds it taken. The second form can be built at once, but its open returns false
// until the first one closes.
TEST_F(SamplerControl, OneFormPerSamplerWhichHoldsOffMeasurements) {
    openFor(st46110);
    EXPECT_TRUE(s->ControlVisible());
    C second(*s);
    EXPECT_FALSE(second.open());
    form->close();
    EXPECT_FALSE(s->ControlVisible());
    EXPECT_TRUE(second.open());
}

// What the sampler buttons send, per model.
TEST_F(SamplerControl, SamplerButtonsPerModel) {
    // An empty list means something different per field: an empty initialise or initEvents is not
    // compared, and an empty up means Probe Up is not pressed. The down list is compared for each
    // model.
    struct Case {
        const char* name;
        TSamplerTypes type;
        bool wash;
        QStringList initialise, down, up;
        QList<SamplerEvent> initEvents;
    };
    // The 77 in the Cetac and 46440 rows is the depth set on the form below; the other models send
    // the same strokes whatever the depth is.
    const Case cases[] = {
        {"46110", st46110, false, {"H\r", "I\r", "I\r", "H\r"}, {"D\r", "P\r"}, {"U\r"}, {Act(saGoHome)}},
        {"46220", st46220, false, {"P\r", "I\r", "H\r"}, {"D\r", "P\r"}, {"U\r"}, {Act(saGoHome)}},
        {"46330", st46330, true, {}, {"\nD1\r", "\nO1\r", "\nEb10\r", "\nO1\r", "\nB\r", "R"},
         {"\nD1\r", "\nO1\r", "\nEb115\r", "\nO1\r", "\nB\r", "R"}, {}},
        {"Cetac", stCetac, true, {"HOME\r"}, {"DOWN=77\r"}, {}, {Act(saGoHome)}},
        {"46440", st46440, true, {}, {"move_z(77)\r"}, {"move_z(0)\r"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openFor(c.type);
        EXPECT_EQ(form->goToWashAllowed(), c.wash);
        C::Values v;
        v.depth = QStringLiteral("77");
        press(C::bInitialise, v);
        // The 46330 and 46440 rows list no initialise commands, so for them just the accepted
        // press is checked here.
        if (!c.initialise.isEmpty())
            EXPECT_EQ(Sent(), c.initialise);
        if (!c.initEvents.isEmpty())
            EXPECT_EQ(events, c.initEvents);
        // This row has no initEvents, so the first and last events are checked instead of the
        // whole list.
        if (c.type == st46330) {
            EXPECT_EQ(events.first(), Act(saWakeUp)) << "the 46.330 wakes up before it homes";
            EXPECT_EQ(events.last(), Act(saGoHome));
        }
        press(C::bProbeDown, v);
        // Compares the tail, since other commands may come before the stroke. With one expected
        // command and three sent, mid(2) leaves the last one. If fewer were sent than expected,
        // the whole shorter list comes back and differs.
        EXPECT_TRUE(Sent().mid(Sent().size() - c.down.size()) == c.down) << Sent().join("|").toStdString();
        if (c.type == stCetac || c.type == st46440)
            EXPECT_EQ(s->zPosition(), "77") << "the depth on the form becomes the sampler's";
        if (!c.up.isEmpty()) {
            press(C::bProbeUp, v);
            EXPECT_TRUE(Sent().mid(Sent().size() - c.up.size()) == c.up) << Sent().join("|").toStdString();
            EXPECT_EQ(events.last().action, saRaiseProbe);
        }
        // The press is accepted on models without a wash too; the difference is that they send
        // nothing.
        press(C::bGoToWash, v);
        EXPECT_EQ(Sent().isEmpty(), !c.wash);
        // Dropped here because the next round's Make replaces the sampler this form was built on.
        form.reset();
    }
}

TEST_F(SamplerControl, GoToPosMovesWithoutLowering) {
    openFor(st46440);
    // The first entry is the depth for lowering the probe, the other three are the x,y of
    // positions 1 to 3, hence a maximum of 3. The positions are set after openFor, so the form is
    // closed and opened again before its range is read.
    s->SetASamplerPos({"155", "10,10", "20,20", "30,30"});
    form->close();
    ASSERT_TRUE(form->open());
    EXPECT_EQ(form->positionMax(), 3);
    C::Values v;
    v.position = 2;
    press(C::bGoToPos, v);
    // The probe is raised for the move and stays up.
    EXPECT_EQ(events, (QList<SamplerEvent>{Act(saRaiseProbe), Act(saMoveToPosition, 2)}));
    // Lowering the probe would add a second move_z with the depth 155, so a single move_z(0) shows
    // that it stayed up.
    EXPECT_EQ(Sent().filter("move_z"), QStringList{"move_z(0)\r"});
}

// A sampler that never arrives: the driver reports the failure, the form is
// usable again afterwards, and nothing else may start or close it meanwhile.
TEST_F(SamplerControl, SamplerThatNeverArrives) {
    openFor(st46440);
    s->SetASamplerPos({"155", "10,10", "20,20"});
    // The simulator gives no answer to the move, so the driver has to wait until its time runs
    // out.
    sim->setFault("move_xy", sim::Fault::Silent);
    bool pressRefused = false, closeRefused = false, switchRefused = false;
    // Started before the press, because press returns after the wait is over; the timer fires
    // inside that wait. The flags start as false, so a timer that does not fire in time fails the
    // test too.
    QTimer::singleShot(int(SerialTiming::ticksToMs(5)), [&] {
        pressRefused = !form->press(C::bInitialise, {});
        closeRefused = !form->canClose();
        switchRefused = !form->switchChanging(false);
    });
    C::Values v;
    v.position = 1;
    // Records each change, so the later comparison proves one start and one end in that order.
    QList<bool> running;
    QObject::connect(form.get(), &C::runningChanged, [&](bool r) { running << r; });
    press(C::bGoToPos, v);
    EXPECT_TRUE(pressRefused && closeRefused && switchRefused);
    EXPECT_EQ(running, (QList<bool>{true, false}));
    EXPECT_TRUE(form->enabled());
    // The move event stands for a position reached, so a failed move must not report it, although
    // the command itself was sent.
    EXPECT_FALSE(events.contains(Act(saMoveToPosition, 1)));
    EXPECT_EQ(Sent().last(), "move_xy(10,10)\r");
    ASSERT_FALSE(Messages().isEmpty());
    EXPECT_TRUE(Messages().first().startsWith("#1 Autosampler Error:"));
    // The one dialog is the driver's error. The refused switch would have added its question as a
    // second one.
    EXPECT_TRUE(dialogs.shown.size() == 1) << "no switch question was asked during the wait";
}

TEST_F(SamplerControl, PortThatCannotOpenRestoresTheForm) {
    openFor(stCetac);
    // Set after the form has opened, so the failure falls on the button press. The port's error
    // text reaches the user unchanged.
    port()->setOpenError(QStringLiteral("no such port"));
    press(C::bInitialise);
    EXPECT_TRUE(form->enabled());
    EXPECT_EQ(Messages(), QStringList{"no such port"});
}

TEST_F(SamplerControl, SwitchAsksFirstAndRefusesOnASharedLine) {
    openFor(stCetac);
    int closes = 0;
    // Counts the requests to close the window: a No must leave this at 0, a Yes must raise it to
    // 1.
    QObject::connect(form.get(), &C::closeRequested, [&] { ++closes; });
    // Answers are queued before the call that asks, since switchChanging does not return until the
    // question is answered.
    dialogs.answers << MsgResult::No;
    EXPECT_FALSE(form->switchChanging(false));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "Switch OFF ?");
    EXPECT_EQ(dialogs.shown[0].caption, "Confirm");
    EXPECT_EQ(closes, 0);

    // Opened by hand, so that finding the port closed afterwards is the work of the switch.
    s->ComPort()->openOrThrow();
    dialogs.answers << MsgResult::Yes;
    EXPECT_TRUE(form->switchChanging(false));
    EXPECT_FALSE(s->ComPort()->isOpen());
    EXPECT_EQ(events.last(), Act(saClosePort));
    EXPECT_EQ(closes, 1);

    // The form goes first, because Make replaces the sampler it was built on.
    form.reset();
    Make(st46110);
    FakeSerialPort shared;
    s->SetSlaveComPort(&shared);
    form = std::make_unique<C>(*s);
    ASSERT_TRUE(form->open());
    // Emptied so that the size check below counts the warning alone. No answer is queued, as a
    // shared line gets a warning and no question.
    dialogs.shown.clear();
    EXPECT_FALSE(form->switchChanging(false));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "Shared COM port: Cannot be closed");
    EXPECT_EQ(dialogs.shown[0].caption, "Warning");
    // The shared port is a local that dies with this test body, before TearDown. The form and then
    // the sampler's pointer to the port are therefore released here.
    form.reset();
    s->SetSlaveComPort(nullptr);
}

// ---- The dilutor -------------------------------------------------------------

class DilutorControl : public SamplerControl {
protected:
    void SetUp() override {
        Make(st46440);
        s->SetASamplerPos({"155", "10,10", "20,20", "30,30"});
        s->Dilutor().SetUseDilutor(true);
        s->Dilutor().SetDilutorType(dtAim1310B);
        s->SetSyringeSize("5 ml");
        s->Dilutor().SetPrimingPos("3");
        // The first empty pot is 2 and the next one 3. They differ so that a tray reset, which
        // goes back to the first, has a visible effect.
        SamplerTestPeer::SetFirstEmptyPot(*s, 2);
        s->Dilutor().nextEmptyPotRef() = 3;
        form = std::make_unique<C>(*s);
    }
    // Matches by substring and keeps the order of sending, so "syringe" alone finds each dilutor
    // command on the sampler's line.
    QStringList syringe(const char* what) const { return Sent().filter(what); }
};

TEST_F(DilutorControl, OpeningAsksTheDilutor) {
    ASSERT_TRUE(form->open());
    EXPECT_TRUE(form->dilutorEnabled());
    EXPECT_EQ(Sent().first(), "syringe_wait\r");

    form.reset();
    // A missing syringe does not stop the form from opening; it just switches the dilutor part
    // off.
    call->setSyringeFitted(false);
    form = std::make_unique<C>(*s);
    ASSERT_TRUE(form->open());
    EXPECT_FALSE(form->dilutorEnabled());
}

TEST_F(DilutorControl, DispenseDeliversWhatWasAspiratedOnce) {
    ASSERT_TRUE(form->open());
    C::Values v;
    v.sampleVolume = 0.5;
    v.diluentVolume = 2;
    // The count of 1 makes the first aspirate fail and lets the next one through.
    call->setFault("syringe_aspirate", sim::Fault::Error, 1);
    press(C::bAspirateDiluent, v);
    // Cuts the step count out of the command: from "syringe_aspirate(N,50)" the text after the
    // bracket and before the comma is N. Steps are volume times SyringeValue(), so a diluent
    // volume of 2 gives twice that value. If nothing was sent, value(0) is an empty string and the
    // check fails without a crash.
    EXPECT_EQ(syringe("syringe_aspirate").value(0).section('(', 1).section(',', 0, 0),
              QString::number(s->Dilutor().SyringeValue() * 2)) << Sent().join("|").toStdString();
    EXPECT_EQ(Messages(), QStringList{"Dilutor Error: Aspirate"});
    // Clears the aspirate error, so that the dispense below can be checked for no messages at all.
    dialogs.shown.clear();

    press(C::bAspirate, v);
    // The sample volume of 0.5 takes half of SyringeValue() in steps.
    const QString steps = QString::number(s->Dilutor().SyringeValue() / 2);
    EXPECT_EQ(syringe("syringe_aspirate"), QStringList{"syringe_aspirate(" + steps + ",50)\r"});
    EXPECT_EQ(syringe("syringe_valve").size(), 1) << "the draw-sample valve first";
    EXPECT_EQ(form->lastStrokeTicks(), s->SyringeMoveTicks(steps.toInt(), 50));
    // Delivers the 0.5 that was drawn; the failed diluent stroke of 2 must not be counted in.
    press(C::bDispense, v);
    EXPECT_EQ(syringe("syringe_dispense").value(0).section('(', 1).section(',', 0, 0), steps);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();
    // The volume is used up by the first dispense, so a second one still sends its command but
    // with 0 steps.
    press(C::bDispense, v);
    EXPECT_EQ(syringe("syringe_dispense").value(0).section('(', 1).section(',', 0, 0), "0");

    call->setFault("syringe_reset", sim::Fault::Error);
    press(C::bResetSyringe);
    EXPECT_EQ(Messages().last(), "Dilutor Error: Syringe Reset");
}

// The valve each dilutor draws sample and diluent through, before the stroke.
TEST_F(DilutorControl, AspirateSetsTheDrawValveOfEachDilutor) {
    // The valve strings are beginnings of commands, compared with startsWith, so what follows them
    // is left open.
    struct Case {
        const char* name;
        TDilutorTypes type;
        const char* sampleValve;
        const char* diluentValve;
    };
    const Case cases[] = {
        {"Aim1300", dtAim1300, "syringe_valve(O", "syringe_valve(O"},
        {"Aim1310", dtAim1310, "syringe_valve(O,4", "syringe_valve(O,1"},
        {"Aim1310B", dtAim1310B, "syringe_valve(I", "syringe_valve(O"},
    };
    ASSERT_TRUE(form->open());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changed while the form is open: the press looks up the dilutor type each time and does
        // not keep the one from opening.
        s->Dilutor().SetDilutorType(c.type);
        press(C::bAspirate);
        ASSERT_FALSE(syringe("syringe_valve").isEmpty()) << Sent().join("|").toStdString();
        EXPECT_TRUE(syringe("syringe_valve").first().startsWith(c.sampleValve)) << syringe("syringe_valve").first().toStdString();
        EXPECT_EQ(syringe("syringe_aspirate").size(), 1);
        press(C::bAspirateDiluent);
        EXPECT_TRUE(syringe("syringe_valve").first().startsWith(c.diluentValve)) << syringe("syringe_valve").first().toStdString();
        press(C::bResetSyringe);
    }
    // The separate pump takes its valve and strokes on the auxiliary port.
    AddPump();
    // The press helper clears the sampler's commands but not the pump's, so this is done by hand.
    pump->clearCommands();
    press(C::bAspirate);
    EXPECT_TRUE(syringe("syringe").isEmpty());
    EXPECT_FALSE(pump->commands().filter("/1I").isEmpty()) << pump->commands().join("|").toStdString();
    EXPECT_FALSE(pump->commands().filter("/1V").isEmpty());
}

TEST_F(DilutorControl, ParametersTrayAndDilution) {
    ASSERT_TRUE(form->open());
    C::Values v;
    v.sampleVolume = 1;
    v.diluentVolume = 10;
    v.extraVolume = 1;
    v.speedA = "60";
    v.speedD = "70";
    v.delay = 0;
    // Set Params stores the values in the sampler and its dilutor and sends nothing on the line.
    press(C::bSetParams, v);
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_FLOAT_EQ(s->SampleVolume(), 1.0f);
    EXPECT_EQ(s->DiluentVolume(), 10);
    EXPECT_EQ(s->Dilutor().SyringeSpeedA(), "60");
    EXPECT_EQ(s->Dilutor().SyringeSpeedD(), "70");
    EXPECT_EQ(s->Dilutor().dilDelay(), 0);

    // Takes the next empty pot from the 3 given in SetUp back to the first one, 2; the dilution
    // below then moves it on to 3.
    press(C::bResetTray);
    EXPECT_EQ(s->Dilutor().nextEmptyPot(), 2);

    SamplerTestPeer::SetLastEmptyPot(*s, 10);
    press(C::bDilute);
    EXPECT_FALSE(syringe("syringe_aspirate").isEmpty());
    EXPECT_EQ(s->Dilutor().nextEmptyPot(), 3) << "the next empty pot for the next dilution";
    EXPECT_FALSE(s->Running()) << "the form's dilution leaves the run flag as it found it";
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();
}

// ---- The window ----------------------------------------------------------------

// "Reset Tray" on a CETAC: the sampler counts its next tube itself, so it is
// given its range again, and the next dilution's position is its first tube's
// (not the sampler's own pot number) in the racks in use.
TEST_F(SamplerControl, CetacResetTrayStartsTheSamplerAgainAtItsFirstTube) {
    Make(stCetac);
    s->Dilutor().SetUseDilutor(true);
    s->SetRacksInUse(true);
    // The form counts 5 standards and three racks of 60 before the last rack, so its first tube is
    // 5 + 180 + 1 = 186. The sampler leaves out the standards and counts from 0, so the same tube
    // is 180 and the rack ends at 239.
    s->SetRackCounts({5, 60, 60, 60, 60});
    s->SetSampleVolume(1);
    s->SetDiluentVolume(10);
    s->GoHome();
    form = std::make_unique<C>(*s);
    ASSERT_TRUE(form->open());
    ASSERT_EQ(s->Dilutor().nextEmptyPot(), 186);
    press(C::bDilute);
    press(C::bDilute);
    EXPECT_EQ(s->Dilutor().nextEmptyPot(), 188);

    // As a user does it, in the form's window.
    TASamplerControlDlg dlg(*form);
    dlg.show();
    ASSERT_TRUE(dlg.btnResetTray->isEnabled());
    // A click on the window does not pass through the press helper, so the earlier commands are
    // cleared here.
    sim->clearCommands();
    dlg.btnResetTray->click();
    Settle();
    EXPECT_EQ(Sent(), (QStringList{"TRAY=60\r", "STORE\r", "FROM-180\r", "TO-239\r"}));
    EXPECT_EQ(s->Dilutor().nextEmptyPot(), 186);
    dlg.btnDilute->click();
    Settle();
    dlg.grab().save(screensDir() + QStringLiteral("/samplercontrol_cetac_reset.png"));
    // Two dilutions before the reset filled 180 and 181; the one after it starts at 180 again.
    EXPECT_EQ(cetac->filled(), (QList<int>{180, 181, 180}));
    EXPECT_EQ(s->Dilutor().nextEmptyPot(), 187);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join("|").toStdString();
}

TEST_F(DilutorControl, FormOffersWhatTheModelHasAndEnterMovesToThePosition) {
    // Set before open, so the window shows it as the starting depth.
    s->SetZPosition("120");
    ASSERT_TRUE(form->open());
    {
        // The inner block destroys this window before the form it was built on is reset below.
        TASamplerControlDlg dlg(*form);
        dlg.show();
        EXPECT_EQ(dlg.windowTitle(), "AutoSampler Control");
        EXPECT_TRUE(dlg.gbDilutor->isEnabled());
        EXPECT_TRUE(dlg.sedtDepth->isEnabled());
        EXPECT_EQ(dlg.sedtDepth->maximum(), 160);
        EXPECT_EQ(dlg.sedtDepth->value(), 120);
        EXPECT_EQ(dlg.sedtPosition->maximum(), 3);
        EXPECT_FALSE(dlg.cbxTurnASPumpOff->isEnabled()) << "no wash pump in use";
        dlg.grab().save(screensDir() + QStringLiteral("/samplercontrol_46440.png"));

        sim->clearCommands();
        events.clear();
        dlg.sedtPosition->setValue(2);
        // Sent straight to the position box, with no click on the button: Return alone has to
        // start the move.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(dlg.sedtPosition, &enter);
        Settle();
        EXPECT_EQ(events.last(), Act(saMoveToPosition, 2));
        EXPECT_EQ(Sent().filter("move_z"), QStringList{"move_z(0)\r"}) << "no probe down";
        EXPECT_TRUE(dlg.btnGoToPos->isEnabled());
        EXPECT_TRUE(dlg.gbDilutor->isEnabled());
    }
    form.reset();
    Make(st46110);
    form = std::make_unique<C>(*s);
    ASSERT_TRUE(form->open());
    TASamplerControlDlg dlg(*form);
    dlg.show();
    EXPECT_FALSE(dlg.btnGoToWash->isEnabled());
    EXPECT_FALSE(dlg.gbDilutor->isEnabled());
    EXPECT_FALSE(dlg.sedtDepth->isEnabled());
    dlg.btnProbeUp->click();
    Settle();
    // The buttons are enabled again when a command ends, and that must not switch on one the model
    // does not have.
    EXPECT_FALSE(dlg.btnGoToWash->isEnabled()) << "stays off after another button";
    dlg.grab().save(screensDir() + QStringLiteral("/samplercontrol_46110.png"));
}

} // namespace
} // namespace tav::test
