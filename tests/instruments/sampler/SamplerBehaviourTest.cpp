// Retries, arrival checks, busy answers, slave mode and the failure reports.
#include "SamplerFixture.h"

#include "instruments/sampler/RackPositions.h"

#include <QTimer>

namespace tav::test {
namespace {

QList<SamplerEvent> Errors(const QList<SamplerEvent>& all) {
    QList<SamplerEvent> out;
    for (const SamplerEvent& e : all)
        if (e.error)
            out << e;
    return out;
}

using SamplerRetry = SamplerFixture;

TEST_F(SamplerRetry, Arrival46440FailingAlwaysSends21MovesThenOneReport) {
    Make(st46440);
    s->SetASamplerPos({"155", "20,30"});
    call->setFault("move_xy", sim::Fault::Error);
    s->MoveToPosition(1);
    Settle();
    EXPECT_EQ(call->commandsStartingWith("move_xy(").size(), 21);
    EXPECT_EQ(Errors(events), QList<SamplerEvent>{Err(saMoveToPosition, 1)});
    EXPECT_EQ(Messages(), QStringList{"#1 Autosampler Error: Moving To Position"});
    EXPECT_FALSE(s->samplerAtPos());
}

TEST_F(SamplerRetry, FailureOnSlotTwoNamesTheSlot) {
    Make(stCetac);
    s->SetTag(2);
    cetac->setFault("RINSE", sim::Fault::Error);
    s->GoToWash();
    EXPECT_EQ(Messages(), QStringList{"#2 Autosampler Error: Go To Wash Position"});
    EXPECT_EQ(events, QList<SamplerEvent>{Err(saGoToWash)});
}

// The service program hands in its own texts; the driver needs no main window.
TEST_F(SamplerRetry, MessagesComeFromTheTextsGiven) {
    struct German : SamplerTexts {
        QString text(SamplerText id) const override {
            if (id == SamplerText::AutosamplerError)
                return QStringLiteral("Probengeber-Fehler:");
            if (id == SamplerText::GoToWashPosition)
                return QStringLiteral("Zur Waschposition");
            return SamplerTextEnglish(id);
        }
    } german;
    Make(stCetac);
    s->SetTexts(&german);
    cetac->setFault("RINSE", sim::Fault::Error);
    s->GoToWash();
    s->SetTexts(nullptr); // back to the text table
    s->GoToWash();
    EXPECT_EQ(Messages(), (QStringList{"#1 Probengeber-Fehler: Zur Waschposition", "#1 Autosampler Error: Go To Wash Position"}));
}

TEST_F(SamplerRetry, CetacHomingTriesThreeTimes) {
    Make(stCetac);
    cetac->setFault("HOME", sim::Fault::Error);
    s->GoHome();
    EXPECT_EQ(cetac->commandsStartingWith("HOME").size(), 3);
    EXPECT_EQ(events, QList<SamplerEvent>{Err(saGoHome)});
    EXPECT_EQ(Messages(), QStringList{"#1 Autosampler Error: Initialising"});
    // A later success starts from a fresh count.
    cetac->clearFaults();
    events.clear();
    s->GoHome();
    EXPECT_EQ(events, QList<SamplerEvent>{Act(saGoHome)});
}

// A time-out of the 46.330 repeats the step that failed, never a move.
TEST_F(SamplerRetry, StepperTimeOutRepeatsTheFailedStep) {
    struct Case {
        const char* what;
        std::function<void(TASampler&)> act;
        QString stepCommand;
        SamplerEvent done;
    };
    const Case cases[] = {
        {"home", [](TASampler& s) { s.GoHome(); }, "\nEa0/0\r", Act(saGoHome)},
        {"wash", [](TASampler& s) { s.GoToWash(); }, "\nEf\r", Act(saGoToWash, 1)},
        {"gain", [](TASampler& s) { s.SetGain(); }, "\nEa4000/1700\r", Act(saSetGain, 0, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(st46330);
        s->SetASamplerPos({"25", "120/340"});
        SamplerTestPeer::SetPos(*s, 1);
        stepper->setFault("R", sim::Fault::Silent, 1);
        c.act(*s);
        EXPECT_EQ(stepper->commands().count(c.stepCommand), 2);
        EXPECT_EQ(stepper->commands().count("\nEa120/340\r"), 0);
        EXPECT_EQ(events, QList<SamplerEvent>{c.done});
        events.clear();
        TearDown();
    }
}

TEST_F(SamplerRetry, StepperBusyThenDoneIsConfirmedOnTheThirdPoll) {
    Make(st46330);
    s->SetASamplerPos({"25", "120/340"});
    stepper->setBusyPolls(2); // "I", "I", then "E"
    s->MoveToPosition(1);
    EXPECT_EQ(stepper->commands().count("R"), 3);
    EXPECT_EQ(events, QList<SamplerEvent>{Act(saMove_n_LowerProbe, 1)});
}

// A tray position at the fixed texts of home or wash is a plain move.
TEST_F(SamplerRetry, FixedPositionTextsAreToldApartByTheCommand) {
    struct Case {
        TSamplerTypes type;
        QString pos;
        QList<SamplerEvent> expected;
    };
    const Case cases[] = {
        {st46440, "9,55", {Act(saRaiseProbe), Act(saMoveToPosition, 1), Act(saLowerProbe, 1)}},
        {st46440, "13,14", {Act(saRaiseProbe), Act(saMoveToPosition, 1), Act(saLowerProbe, 1)}},
        {st46330, "0/0", {Act(saMove_n_LowerProbe, 1)}},
        {st46330, "1287/0", {Act(saMove_n_LowerProbe, 1)}},
        {st46330, "4000/1700", {Act(saMove_n_LowerProbe, 1)}},
        {stCetac, "0-0", {Act(saMove_n_LowerProbe, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pos.toStdString());
        Make(c.type);
        s->SetASamplerPos({"25", c.pos});
        s->MoveToPosition(1);
        EXPECT_EQ(events, c.expected);
        EXPECT_FALSE(s->samplerAtWash());
        events.clear();
        TearDown();
    }
}

TEST_F(SamplerRetry, PositionWithoutEntrySendsNothing) {
    Make(st46440);
    s->SetASamplerPos({"155", "1,1"});
    s->MoveToPosition(2);
    s->MoveToPosition(0);
    EXPECT_FALSE(s->MoveOnly(5));
    Settle();
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(SamplerRetry, ActionEventsTrackTheWashStation) {
    Make(stCetac);
    s->GoToWash();
    EXPECT_TRUE(s->samplerAtWash());
    s->LowerProbe(QStringLiteral("140"));
    EXPECT_FALSE(s->samplerAtWash());
}

TEST_F(SamplerRetry, RelayReadReturnsTheStates) {
    Make(st46440);
    call->setRelayStates("1010");
    EXPECT_EQ(s->Relay_Read(), QStringLiteral("1010"));
    EXPECT_EQ(events, QList<SamplerEvent>{Act(saRelayRead)});
    call->setFault("relay_read", sim::Fault::Error);
    EXPECT_EQ(s->Relay_Read(), QString());
    EXPECT_EQ(Messages(), QStringList{"#1 Autosampler Error: Relay Failure"});
}

TEST_F(SamplerRetry, WakeUpSendsTheSingleByte) {
    Make(st46330);
    EXPECT_TRUE(s->WakeUp());
    EXPECT_EQ(port()->writes(), QList<QByteArray>{QByteArray("\x80")});
    EXPECT_EQ(events, QList<SamplerEvent>{Act(saWakeUp)});

    stepper->setFault(QString(QChar(0x80)), sim::Fault::Silent);
    events.clear();
    EXPECT_FALSE(s->WakeUp());
    EXPECT_EQ(events, QList<SamplerEvent>{Err(saWakeUp)});
    EXPECT_EQ(Messages(), QStringList{"#1 Autosampler Error: Not present"});
    EXPECT_FALSE(port()->isOpen());
}

// Pauses and waits keep events flowing: a timer fires inside the 46.110's pause.
TEST_F(SamplerRetry, Initialise46110PausesWithEventsFlowing) {
    Make(st46110);
    QList<QByteArray> writtenWhenTimerFired;
    bool fired = false;
    QTimer::singleShot(int(SerialTiming::ticksToMs(10)), [&] {
        fired = true;
        writtenWhenTimerFired = port()->writes();
    });
    s->Initialise();
    EXPECT_TRUE(fired);
    EXPECT_EQ(writtenWhenTimerFired, (QList<QByteArray>{"I\r", "I\r"}));
    EXPECT_EQ(events, QList<SamplerEvent>{Act(saGoHome)});
}

// The arm stands at "12"; a move to "1" that never happens is not taken for an
// arrival because "12" contains "1".
TEST_F(SamplerRetry, SingleLetterArrivalMatchesTheWholeReply) {
    Make(st46220);
    s->SetASamplerPos({"", "1", "2", "3", "12"});
    s->MoveToPosition(4);
    ASSERT_EQ(single->position(), QStringLiteral("12"));
    events.clear();
    single->setFault("1\r", sim::Fault::Silent);
    // 21 attempts that each wait out the echo and the arrival: shorter ticks.
    SerialTiming::setTickMs(0.2);
    s->MoveToPosition(1);
    EXPECT_EQ(single->commands().count("1\r"), 21);
    EXPECT_EQ(Errors(events), QList<SamplerEvent>{Err(saMoveToPosition, 1)});
    EXPECT_FALSE(events.contains(Act(saMoveToPosition, 1)));
    EXPECT_EQ(Messages(), QStringList{"#1 Autosampler Error: Moving To Position"});
}

// The sampler echoes the position it was sent, in the same words as the
// arrival. An echo that comes after its own wait must not be taken for the
// arrival of an arm that never got there, and must not hide a real arrival.
// One attempt each (MoveOnly does not retry).
TEST_F(SamplerRetry, LateEchoOfASingleLetterMoveIsNoArrival) {
    struct Case {
        TSamplerTypes type;
        bool stuck;
    };
    const Case cases[] = {{st46110, true}, {st46220, true}, {st46110, false}, {st46220, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << (c.stuck ? " stuck" : " moving"));
        Make(c.type);
        s->SetASamplerPos({"", "1", "2"});
        SamplerTestPeer::SetProbeRaised(*s, true);
        single->setStuck(c.stuck);
        single->setLateTicks(30); // beyond the 18-tick wait for the echo
        single->setFault("1\r", sim::Fault::Late);
        EXPECT_EQ(s->MoveOnly(1), !c.stuck);
        EXPECT_EQ(single->commands().count("1\r"), 1);
        EXPECT_EQ(events.contains(Act(saMoveToPosition, 1)), !c.stuck);
        EXPECT_EQ(Messages(), c.stuck ? QStringList{"#1 Autosampler Error: Moving To Position"} : QStringList{});
        events.clear();
        dialogs.shown.clear();
        TearDown();
    }
}

class SamplerBusyBound : public SamplerFixture {
protected:
    SamplerBusyBound() : SamplerFixture(0.01) {}
};

// A sampler that answers "busy" for ever ends in a failure report, not a hang.
TEST_F(SamplerBusyBound, BusyAnswersArePolledWithinABound) {
    Make(st46330);
    s->SetASamplerPos({"25", "120/340"});
    stepper->setBusyPolls(1 << 30);
    s->MoveToPosition(1);
    Settle(); // the last attempt's bytes may still be on their way on a loaded machine
    EXPECT_EQ(stepper->commands().count("\nB\r"), 21);
    EXPECT_EQ(Errors(events), QList<SamplerEvent>{Err(saMoveToPosition, 1)});
}

// --- Slave mode -------------------------------------------------------------------------

class SamplerSlave : public SamplerFixture {
protected:
    void Share(TSamplerTypes type) {
        Make(type);
        // The own port goes when the line is shared: so does its simulator.
        link.reset();
        sim = nullptr;
        single = nullptr;
        analyser = new sim::SharedLinePort();
        analyser->open();
        analyser->setDtr(true);
        analyser->setRts(false);
        sharedLink = std::make_unique<sim::FakeLink>(*analyser);
        shared = new sim::SingleLetterSim(*sharedLink, type == st46220, sharedLink.get());
        shared->setMoveTicks(0);
        shared->setSharedLine(analyser);
        s->SetSlaveComPort(analyser);
        s->SetSlave(true);
    }
    void TearDown() override {
        sharedLink.reset();
        SamplerFixture::TearDown();
        delete analyser;
    }
    sim::SharedLinePort* analyser = nullptr;
    std::unique_ptr<sim::FakeLink> sharedLink;
    sim::SingleLetterSim* shared = nullptr;
};

TEST_F(SamplerSlave, CommandOnTheAnalysersLineTakesTheLineFirst) {
    Share(st46220);
    ASSERT_TRUE(s->Slave());
    ASSERT_EQ(s->ComPort(), analyser);
    // The analyser's own command while it holds the line is not for the sampler.
    analyser->write("!A00\r");
    s->LowerProbe();
    Settle();
    EXPECT_EQ(shared->commands(), (QStringList{"D\r", "P\r"}));
    EXPECT_EQ(events, QList<SamplerEvent>{Act(saLowerProbe)});
    // The probe step gives the line back.
    EXPECT_TRUE(analyser->dtr());
    EXPECT_FALSE(analyser->rts());
}

TEST_F(SamplerSlave, CetacNeverSharesTheLine) {
    Make(stCetac);
    sim::SharedLinePort other;
    s->SetSlaveComPort(&other);
    s->SetSlave(true);
    EXPECT_FALSE(s->Slave());
    EXPECT_NE(s->ComPort(), &other);
    s->GoToWash();
    EXPECT_TRUE(other.writes().isEmpty());
    EXPECT_EQ(events, QList<SamplerEvent>{Act(saGoToWash)});
}

TEST_F(SamplerSlave, ChangingToAModelThatCannotShareTakesAnOwnPort) {
    Share(st46220);
    s->SetSamplerType(st46330);
    EXPECT_FALSE(s->Slave());
    ASSERT_NE(s->ComPort(), analyser);
    EXPECT_EQ(s->ComPort()->settings(), (SerialSettings{9600, 8, Parity::None, 1}));
    EXPECT_TRUE(analyser->isOpen());
}

TEST_F(SamplerSlave, LosingTheAnalysersPortGivesAnOwnPort) {
    Share(st46110);
    sharedLink.reset();
    delete analyser;
    analyser = nullptr;
    EXPECT_FALSE(s->Slave());
    ASSERT_NE(s->ComPort(), nullptr);
    EXPECT_EQ(s->ComPort()->settings(), (SerialSettings{2400, 7, Parity::None, 2}));
}

TEST_F(SamplerSlave, FailedStepInSlaveModeKeepsTheLine) {
    Share(st46220);
    shared->setFault("P", sim::Fault::Error);
    s->LowerProbe();
    Settle();
    EXPECT_EQ(shared->commands().count("D\r"), 21);
    EXPECT_EQ(Errors(events), QList<SamplerEvent>{Err(saLowerProbe)});
    EXPECT_FALSE(analyser->dtr());
    EXPECT_TRUE(analyser->rts());
}

} // namespace
} // namespace tav::test
