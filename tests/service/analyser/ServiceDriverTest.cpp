#include "ServiceFixture.h"

#include "service/TavorineInstNonVis.h"

#include <functional>

namespace servicetest {
namespace {

using svc::TTavorineInstNonVis;
using svc::TTVActions;
namespace s = tav::svc;

struct Ev {
    bool error;
    TTVActions code;
    bool operator==(const Ev&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Ev& e) { return os << (e.error ? "error " : "action ") << int(e.code); }

class ServiceDriver : public ServiceLine {
protected:
    void SetUp() override {
        d = std::make_unique<TTavorineInstNonVis>();
        d->SetPortNumber(1);
        QObject::connect(d.get(), &TTavorineInstNonVis::OnTVAction, [this](TTVActions a, bool) { events << Ev{false, a}; });
        QObject::connect(d.get(), &TTavorineInstNonVis::OnTVError, [this](TTVActions a, bool) { events << Ev{true, a}; });
        QObject::connect(d.get(), &TTavorineInstNonVis::OnCheckOperation,
                         [this](float v, const QString& r) { checks << qMakePair(r, v); });
        QObject::connect(d.get(), &TTavorineInstNonVis::OnSignalReady,
                         [this](float v, const QString& r) { signalsSeen << qMakePair(r, v); });
    }
    void TearDown() override { d.reset(); }

    std::unique_ptr<TTavorineInstNonVis> d;
    QList<Ev> events;
    QList<QPair<QString, float>> checks;
    QList<QPair<QString, float>> signalsSeen;
};

// Every set command: its text on the wire, its event, and the box when the analyser keeps quiet.
TEST_F(ServiceDriver, SetCommandsAsATable) {
    struct Case {
        const char* name;
        std::function<void(TTavorineInstNonVis&)> call;
        QByteArray wire;
        TTVActions code;
        QString failure;
    };
    const QList<Case> cases = {
        {"open analysis gas", [](auto& x) { x.OpenGas(s::gtAnalysis); }, "!G1H", s::tvOpenGas,
         "Instrument not responding \"Opening Analysis Gas\""},
        {"open dryer gas", [](auto& x) { x.OpenGas(s::gtDryer); }, "!G2H", s::tvOpenGas,
         "Instrument not responding \"Opening Dryer Gas\""},
        {"close cooling gas", [](auto& x) { x.CloseGas(s::gtCooling); }, "!G0L", s::tvCloseGas,
         "Instrument not responding \"Closing Cooling Gas\""},
        {"primary current", [](auto& x) { x.SetPrimaryCurrent(0x80); }, "!L80", s::tvSetPrimaryCurrent,
         "Instrument not responding\r\n\"Setting Primary Current\" "},
        {"boost current", [](auto& x) { x.SetBoostCurrent(5); }, "!M05", s::tvSetBoostCurrent,
         "Instrument not responding\r\n\"Setting Boost Current\" "},
        {"hydride valve open", [](auto& x) { x.SetHydrideValve(true); }, "!G3H", s::tvSetHydrideValve,
         "Instrument not responding\r\n\"Setting Hydride Valve to Sample\""},
        {"hydride valve closed", [](auto& x) { x.SetHydrideValve(false); }, "!G3L", s::tvSetHydrideValve,
         "Instrument not responding\r\n\"Setting Hydride Valve to Blank\""},
        {"corvath valve 2 on", [](auto& x) { x.SetCorvValve(2, true); }, "!G5H", s::tvSetCorvValve,
         "Instrument not responding \"Setting Corvath Valve2 On\""},
        {"heater off", [](auto& x) { x.SetHeater(false); }, "!G7L", s::tvSetHeater,
         "Instrument not responding\r\n\"Setting Corvath Heater Off\""},
        {"mode 1 gain 3", [](auto& x) { x.SetModeGain(1, 3); }, "!BF0", s::tvSetModeGain,
         "Instrument not responding \"Setting Mode and Gain\" "},
        {"frequency", [](auto& x) { x.SetPulsedFrequency(200); }, "!FC8", s::tvSetPulsedFrequency,
         "Instrument not responding\r\n\"Setting Pulsed Frequency\" "},
        {"duty cycle", [](auto& x) { x.SetDutyCycle(4); }, "!C04", s::tvSetDutyCycle,
         "Instrument not responding\r\n\"Setting Duty Cycle\" "},
        {"Q", [](auto& x) { x.SetQ(1); }, "!Q01", s::tvSetQ, "Instrument not responding\r\n\"Setting Q value\" "},
        {"pump 1 at 10 %", [](auto& x) { x.SetSpeedPump(1, 10); }, "!J19", s::tvSetSpeedPump, "Pump 1 Speed Error"},
        {"pump 1 at 50 %", [](auto& x) { x.SetSpeedPump(1, 50); }, "!J7F", s::tvSetSpeedPump, "Pump 1 Speed Error"},
        {"pump 2 at 100 %", [](auto& x) { x.SetSpeedPump(2, 100); }, "!KFF", s::tvSetSpeedPump, "Pump 2 Speed Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        lastSim().clearReceived();
        c.call(*d);
        EXPECT_EQ(heard(), QList<QByteArray>{c.wire});
        EXPECT_EQ(events, (QList<Ev>{Ev{false, c.code}}));
        EXPECT_TRUE(dialogs.texts().isEmpty());

        events.clear();
        lastSim().failNext(sim::AnalyserSim::Fault::Dropped);
        c.call(*d);
        EXPECT_EQ(events, (QList<Ev>{Ev{true, c.code}}));
        EXPECT_EQ(dialogs.texts(), QStringList{c.failure});
        dialogs.shown.clear();
    }
}

// The digits of a signal frame never answer a wait for a single letter.
TEST_F(ServiceDriver, FrameDigitsDoNotMeetAWaitForALetter) {
    d->SetQ(0); // opens the line
    lastSim().failNext(sim::AnalyserSim::Fault::Dropped, 1, "!F");
    lastSim().failNext(sim::AnalyserSim::Fault::Dropped, 1, "!C");
    QObject::connect(&lastSim(), &sim::AnalyserSim::commandReceived, &lastSim(), [this](const QByteArray& cmd) {
        if (cmd.startsWith("!F") || cmd.startsWith("!C"))
            lastSim().sendRaw("0F3C,0FC0,");
    });
    events.clear();
    d->SetPulsedFrequency(10);
    d->SetDutyCycle(2);
    EXPECT_EQ(events, (QList<Ev>{{true, s::tvSetPulsedFrequency}, {true, s::tvSetDutyCycle}}));
    EXPECT_NEAR(d->Signal, 0x0FC0 * 0.1, 1e-3); // the frames were still read as signal
}

TEST_F(ServiceDriver, QueryRepliesAreDecodedOnlyWhenAsked) {
    d->SerialTest();
    spinFor(20);
    lastSim().sendFrame(0x0123);
    lastSim().sendRaw(",K80\r");  // not asked: only the signal event
    ASSERT_TRUE(spinUntil([&] { return !signalsSeen.isEmpty(); }));
    EXPECT_EQ(signalsSeen.first().first, "K80");
    EXPECT_NEAR(signalsSeen.first().second, 29.1, 1e-4);
    EXPECT_TRUE(checks.isEmpty());

    struct Case {
        std::function<void()> ask;
        QByteArray reply;
        QString name;
        float value;
    };
    const QList<Case> cases = {
        {[&] { d->ReadPrimaryCurrent(); }, ",KFF\r", "PrimaryCurrent", 40},
        {[&] { d->ReadPrimaryCurrent(); }, ",K80\r", "PrimaryCurrent", 20},
        {[&] { d->ReadBoostCurrent(); }, ",JFF\r", "BoostCurrent", 60},
        {[&] { d->ReadPulsedFrequency(); }, ",F37\r", "PulsedFrequency", 55},
        {[&] { d->ReadDutyCycle(); }, ",C04\r", "DutyCycle", 4},
        {[&] { d->ReadQ(); }, ",Q01\r", "Qvalue", 1},
        {[&] { d->Check_Flame_Temp(); }, ",N5A\r", "FlameTemp", 90},
        {[&] { d->Check(); }, ",A1D\r", "Gas1Gas2Flame", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        checks.clear();
        // Silent until the scripted reply is in: on a loaded machine the simulator
        // may read the query only after the ask returned and answer it itself.
        devices.last()->extras.setSilent(true);
        c.ask();
        lastSim().sendRaw(c.reply);
        ASSERT_TRUE(spinUntil([&] { return !checks.isEmpty(); }));
        spinFor(20);
        devices.last()->extras.setSilent(false);
        EXPECT_EQ(checks, (QList<QPair<QString, float>>{{c.name, c.value}}));
    }
    EXPECT_TRUE(d->Boost && d->Gas1 && d->Gas2 && d->Flame);
    EXPECT_FALSE(d->Lamp || d->Reference);

    // The gas alarm counts only when its bit matches the alarm level.
    checks.clear();
    d->GcAlarmValue = 1;
    devices.last()->extras.setSilent(true);
    d->Check_GC_Gas();
    lastSim().sendRaw(",D00\r");
    spinFor(40);
    EXPECT_TRUE(checks.isEmpty());
    d->Check_GC_Gas();
    lastSim().sendRaw(",D02\r");
    ASSERT_TRUE(spinUntil([&] { return !checks.isEmpty(); }));
    EXPECT_EQ(checks.first().first, "GCgas");
}

TEST_F(ServiceDriver, IdentificationMapsToTheServiceList) {
    struct Case {
        QByteArray i, o;
        int fw;
        int expect;
        int version;
    };
    const QList<Case> cases = {
        {"IF0", {}, 70, 1, 68},     // Ostrel: no answer to "?O"
        {"IF0", "OE3", 70, 4, 68},  // with the Corvath trap
        {"I50", {}, 70, 2, 68},     // Ostrel AA
        {"I00", {}, 70, 3, 70},     // Brandolin
        {"I00", {}, 0, 3, 0},       // Brandolin that does not give its version
        {{}, {}, 70, 0, 68},        // nothing answers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.i.toStdString() + "/" + c.o.toStdString());
        d->version = 68;
        events.clear();
        d->SerialTest();
        lastSim().setIdentity(c.i, c.o);
        lastSim().setFirmware(c.fw);
        EXPECT_EQ(d->WhoAreYou(), c.expect);
        EXPECT_EQ(d->version, c.version);
        QList<Ev> want;
        if (c.i == "I00" && c.fw)
            want << Ev{false, s::tvVersion};
        if (c.expect)
            want << Ev{false, s::tvID};
        EXPECT_EQ(events, want);
        EXPECT_TRUE(dialogs.texts().isEmpty());
    }
}

// However often the analyser is reset, a lost DSR is reported once.
TEST_F(ServiceDriver, ResetsRegisterLineSupervisionOnce) {
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(d->ResetInstrument());
    events.clear();
    lastPort()->peerSetLines({false, false, true});
    spinFor(int(SerialTiming::ticksToMs(TTavorineInstNonVis::kDsrTicks)) + 200);
    EXPECT_EQ(events, (QList<Ev>{Ev{true, s::tvDeltaDSR}}));
    EXPECT_EQ(dialogs.texts(), QStringList{"Instrument not responding"});

    // A DSR that comes back in time is no loss; DCD changes with DSR high are passed on once.
    events.clear();
    dialogs.shown.clear();
    lastPort()->peerSetLines({true, false, true});
    spinFor(20);
    lastPort()->peerSetLines({false, false, true});
    spinFor(20);
    lastPort()->peerSetLines({true, false, true});
    spinFor(20);
    lastPort()->peerSetLines({true, true, true});
    spinFor(int(SerialTiming::ticksToMs(TTavorineInstNonVis::kDsrTicks)) + 100);
    EXPECT_EQ(events, (QList<Ev>{Ev{false, s::tvDeltaDCD}}));
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

TEST_F(ServiceDriver, FailedResetClosesTheLine) {
    silent = true;
    d = std::make_unique<TTavorineInstNonVis>();
    QObject::connect(d.get(), &TTavorineInstNonVis::OnTVError, [this](TTVActions a, bool) { events << Ev{true, a}; });
    EXPECT_FALSE(d->ResetInstrument());
    EXPECT_FALSE(d->ApdComPort1->isOpen());
    EXPECT_FALSE(d->supervising());
    EXPECT_EQ(events, (QList<Ev>{Ev{true, s::tvResetInstrument}}));
    EXPECT_EQ(dialogs.texts(), QStringList{"Instrument not responding"});
}

// The flush holds the valve open for a second, then closes it.
TEST_F(ServiceDriver, ValveFlushHoldsTheValveOpen) {
    d->ValveFlush();
    ASSERT_TRUE(spinUntil([&] { return !d->flushPending() && heard().size() == 2; }));
    const auto& r = lastSim().received();
    ASSERT_EQ(heard(), (QList<QByteArray>{"!G3H", "!G3L"}));
    // Half the hold: the first command may reach a loaded simulator late.
    EXPECT_GE(r[1].atMs - r[0].atMs, SerialTiming::scaledMs(TTavorineInstNonVis::kValveFlushMs) / 2);
    EXPECT_EQ(events, (QList<Ev>{{false, s::tvSetHydrideValve}, {false, s::tvSetHydrideValve}, {false, s::tvSetHydrideValve}}));
}

// The end of a valve flush and the boost current come from timers. One that
// falls inside another command's wait goes out after that command's answer:
// sent earlier, it would empty that answer from the line or take it for its own.
TEST_F(ServiceDriver, TimedCommandsWaitForTheCommandOnTheLine) {
    struct Case {
        const char* name;
        std::function<void(TTavorineInstNonVis&)> start;
        int slowCommands; // back to back, together covering the timer
        QByteArray timed;
    };
    const QList<Case> cases = {
        {"valve flush", [](auto& x) { x.ValveFlush(); }, 1, "!G3L"},
        {"lamp current", [](auto& x) { x.SetLampCurrent(0x40, 0x20); }, 4, "!M20"},
    };
    const int late = 1500; // well within the 54-tick wait
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lastSim().clearReceived();
        events.clear();
        lastSim().setLateMs(late);
        c.start(*d);
        lastSim().failNext(sim::AnalyserSim::Fault::Late, c.slowCommands, "!G1");
        for (int i = 0; i < c.slowCommands; ++i)
            d->OpenGas(s::gtAnalysis);
        ASSERT_TRUE(spinUntil([&] { return heard().contains(c.timed); }, 10000));
        ASSERT_TRUE(spinUntil([&] { return !d->Busy() && !d->flushPending() && !d->boostPending(); }));
        const auto& r = lastSim().received();
        for (qsizetype i = 1; i < r.size(); ++i)
            if (r[i - 1].command == "!G1H")
                EXPECT_GE(r[i].atMs - r[i - 1].atMs, SerialTiming::scaledMs(late) * 9 / 10) << r[i].command.constData();
        for (const Ev& e : events)
            EXPECT_FALSE(e.error) << e;
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
    }
}

TEST_F(ServiceDriver, LampCurrentSendsBoostLaterAndTurnOffIsQuiet) {
    d->SetLampCurrent(0x40, 0x20);
    EXPECT_EQ(heard(), QList<QByteArray>{"!L40"});
    ASSERT_TRUE(spinUntil([&] { return heard().size() == 2; }));
    EXPECT_EQ(heard().last(), "!M20");
    const auto& r = lastSim().received();
    EXPECT_GE(r[1].atMs - r[0].atMs, SerialTiming::scaledMs(TTavorineInstNonVis::kBoostDelayMs) / 2);

    events.clear();
    d->TurnOffInstrument();
    EXPECT_FALSE(d->ApdComPort1->isOpen());
    EXPECT_EQ(events, (QList<Ev>{{false, s::tvResetInstrument}, {false, s::tvTurnOffInstrument}}));
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

} // namespace
} // namespace servicetest
