/*
 * Drives the 37.650 pump window against a simulated pump and checks the commands sent, the state
 * of the controls and the dialogs raised. Each test builds its own rig: the form writes to a fake
 * serial port, a link joins that port to the simulator, and the simulator's log of commands and
 * times is what the tests compare. The periodic pressure and fault reads share that log with the
 * commands under test, so some tests disarm the check timer, clear the log or filter the reads
 * out. What the check cycle does needs a turning event loop, hence the spinUntil and spinFor
 * calls.
 */
#include "ModuleFixture.h"
#include "platform/serial/SerialTiming.h"
#include "service/modules/MDI37650.h"
#include "sim/modules/PumpSim.h"

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <memory>

namespace {

using namespace tav;
using namespace tav::svc;
using namespace modtest;
using Fault = sim::PumpSim::Fault;

struct PumpRig {
    PumpRig() {
        port = new FakeSerialPort;
        link = std::make_unique<sim::FakeLink>(*port);
        sim = std::make_unique<sim::PumpSim>(*link);
        frm = new Tfrm37650(nullptr, port);
        // The rig deletes the form itself, so a close must not delete it first.
        frm->setAttribute(Qt::WA_DeleteOnClose, false);
        port->open();
    }
    // The destructor body runs before the members are destroyed, so the form goes while its link
    // and simulator still exist. The simulator then goes before the link it was built on.
    ~PumpRig() { delete frm; }
    FakeSerialPort* port;
    std::unique_ptr<sim::FakeLink> link;
    std::unique_ptr<sim::PumpSim> sim;
    Tfrm37650* frm;
};

class Pump : public ModuleLine {};

// Flow is sent in hundredths padded to three digits, so 0.01 gives 001 and 1.5 gives 150. Limits
// are padded to four digits.
TEST(PumpLogic, Digits) {
    EXPECT_EQ(FlowDigits(0.01), "001");
    EXPECT_EQ(FlowDigits(1.5), "150");
    EXPECT_EQ(FlowDigits(9.99), "999");
    EXPECT_EQ(FlowDigits(2.5), "250");
    EXPECT_EQ(LimitDigits(300), "0300");
    EXPECT_EQ(LimitDigits(2500), "2500");
    EXPECT_EQ(ReplyField("OK,1234/"), "1234");
    EXPECT_EQ(ReplyField("OK,0/"), "0");
}

TEST_F(Pump, ResetThenRunSendsTheStepsOneSecondApart) {
    PumpRig rig;
    ASSERT_TRUE(rig.frm->ResetPump());
    EXPECT_EQ(rig.sim->commands(), (QList<QByteArray>{"UP2500", "LP0000"}));
    rig.frm->TrigTimerPumpCheck->disarm();
    rig.sim->clear();
    rig.frm->mpFlowrate = 2.5;
    rig.frm->SetLowerLimit(300);
    rig.frm->SetUpperLimit(2000);
    // The click returns only after the whole start sequence, so the log can be read directly
    // afterwards.
    rig.frm->Button1->click();
    QList<QByteArray> steps;
    QList<qint64> at;
    for (int i = 0; i < rig.sim->commands().size(); ++i)
        if (rig.sim->commands()[i] != "PR" && rig.sim->commands()[i] != "RF") {
            // Step and time are appended together, so the same index in both lists belongs to one
            // command.
            steps << rig.sim->commands()[i];
            at << rig.sim->times()[i];
        }
    EXPECT_EQ(steps, (QList<QByteArray>{"FL250", "UP2000", "LP0300", "RU"}));
    for (int i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], SerialTiming::scaledMs(1000) - 5) << i;
    EXPECT_EQ(rig.frm->Button1->text(), "Stop");
    EXPECT_TRUE(rig.sim->running());
    rig.frm->Button1->click();
    EXPECT_EQ(rig.sim->commands().last(), "ST");
    EXPECT_EQ(rig.frm->Button1->text(), "Run");
}

TEST_F(Pump, StartStopsAtTheFirstFailureAndNeverRuns) {
    struct Case {
        Fault f;
        QByteArray at;
    } cases[] = {{Fault::Error, "FL"}, {Fault::Silent, "UP"}, {Fault::Garbled, "LP"}, {Fault::Dropped, "RU"}};
    for (const Case& c : cases) {
        PumpRig rig;
        // Marks the reset as done. Otherwise the click would first send the reset's UP2500 and
        // LP0000, and the UP and LP faults would hit those instead.
        rig.frm->pumpInit = true;
        dialogs.shown.clear();
        rig.sim->failNext(c.f, c.at);
        rig.frm->Button1->click();
        const QList<QByteArray> cmds = rig.sim->commands();
        EXPECT_TRUE(cmds.last().startsWith(c.at)) << c.at.toStdString();
        // In the last case RU is itself the step that fails, so it is in the log there.
        if (c.at != "RU")
            EXPECT_FALSE(cmds.contains("RU")) << c.at.toStdString();
        EXPECT_EQ(rig.frm->Button1->text(), "Run") << c.at.toStdString();
        EXPECT_EQ(dialogs.texts(), QStringList{"Pump Not responding"});
    }
    // A failed reset: nothing else is sent.
    PumpRig rig;
    // The second reset command goes out although the first got no answer; only the start steps are
    // dropped.
    rig.sim->setSilent(true);
    rig.frm->Button1->click();
    EXPECT_EQ(rig.sim->commands(), (QList<QByteArray>{"UP2500", "LP0000"}));
    EXPECT_EQ(rig.frm->Button1->text(), "Run");
}

TEST_F(Pump, LimitsKeepTheirDistance) {
    PumpRig rig;
    rig.frm->SetLowerLimit(100);
    // The upper limit stays at least 100 above the lower: 150 is raised to 200. Lower 150 against
    // upper 200 is then cut to 100.
    rig.frm->SetUpperLimit(150);
    EXPECT_EQ(rig.frm->mpUPlimit, 200);
    EXPECT_EQ(rig.frm->edtUP->value(), 200);
    rig.frm->SetLowerLimit(150); // beyond upper - 100
    EXPECT_EQ(rig.frm->mpLPlimit, 100);
}

TEST_F(Pump, CheckCycleReadsPressureAndFaultField) {
    PumpRig rig;
    ASSERT_TRUE(rig.frm->ResetPump());
    rig.sim->clear();
    // Four pressure reads, then one fault read; a pressure containing "1" is no fault.
    rig.sim->setPressure(1111);
    ASSERT_TRUE(spinUntil([&] { return rig.sim->commands().size() >= 5; }, 8000));
    EXPECT_EQ(rig.sim->commands().mid(0, 5), (QList<QByteArray>{"PR", "PR", "PR", "PR", "RF"}));
    EXPECT_EQ(rig.frm->edtPressure->text(), "1111");
    EXPECT_FALSE(rig.sim->commands().contains("SF"));
    // The caption is set by hand as if the pump ran, so that the fault's change back to Run can be
    // seen.
    rig.frm->Button1->setText("Stop");
    rig.sim->setFault(true);
    ASSERT_TRUE(spinUntil([&] { return rig.sim->commands().contains("SF"); }, 8000));
    EXPECT_EQ(rig.frm->Button1->text(), "Run");
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST_F(Pump, ErrorReplyReopensAndSendsHash) {
    PumpRig rig;
    ASSERT_TRUE(rig.frm->ResetPump());
    rig.sim->failNext(Fault::Error, "PR");
    ASSERT_TRUE(spinUntil([&] { return rig.sim->commands().contains("#"); }, 8000));
    EXPECT_EQ(rig.frm->edtPressure->text(), "Er/");
    // The "#" acknowledged: the reads go on.
    const qsizetype n = rig.sim->commands().size();
    ASSERT_TRUE(spinUntil([&] { return rig.sim->commands().size() > n + 1; }, 8000));
}

TEST_F(Pump, LostLineIsReportedOnceAndSupervisionGoesOnSoStopStaysPossible) {
    PumpRig rig;
    ASSERT_TRUE(rig.frm->ResetPump());
    rig.frm->Button1->setText("Stop");
    rig.sim->setSilent(true);
    ASSERT_TRUE(spinUntil([&] { return rig.frm->CommLost; }, 8000));
    // The line stays silent a while longer, so a second report would show up in the dialog list.
    spinFor(int(SerialTiming::ticksToMs(18 * 3)));
    EXPECT_EQ(dialogs.texts(), QStringList{"Instrument Communication Error"});
    EXPECT_TRUE(rig.frm->TrigTimerPumpCheck->isArmed());
    rig.sim->setSilent(false);
    ASSERT_TRUE(spinUntil([&] { return !rig.frm->CommLost; }, 8000));
    EXPECT_EQ(rig.frm->Button1->text(), "Stop");
    rig.frm->Button1->click();
    EXPECT_EQ(rig.frm->Button1->text(), "Run");
}

TEST_F(Pump, LongNotificationIsReadInChunks) {
    PumpRig rig;
    ASSERT_TRUE(rig.frm->ResetPump());
    rig.frm->TrigTimerPumpCheck->disarm();
    // With the check timer disarmed, no read cycle can drain these 301 bytes; the form has to
    // empty the port on their arrival alone.
    rig.link->send(QByteArray(300, 'x') + "/");
    spinFor(30);
    EXPECT_EQ(rig.port->bytesAvailable(), 0);
}

TEST_F(Pump, Screenshot) {
    PumpRig rig;
    rig.frm->show();
    rig.frm->edtPressure->setText("1234");
    rig.frm->adjustSize();
    spinFor(20);
    EXPECT_TRUE(QFile::exists(saveShot(rig.frm, "pump")));
}

} // namespace
