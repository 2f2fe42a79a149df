/*
 * Checks the bytes the analyser driver writes for a command, the event it reports and the state it
 * leaves, on a fake port with a simulated analyser answering. Simple commands are rows of one
 * table run through a single parameterized body, which clears the logs between the set-up and the
 * command under test. The separate tests cover what one row cannot show: refused arguments,
 * opening the port, and commands sent later by a timer. For those, the test must spin the event
 * loop until the simulator has received the delayed command.
 */
#include "AnalyserFixture.h"

#include <functional>

using namespace analysertest;

namespace {

// One row of the table. An empty before or check is skipped, while bytes is compared as a whole,
// so one extra or missing write fails the row.
struct CommandCase {
    const char* name;
    TTavorineType model;
    std::function<void(TTavorineInst&)> before; // unanswered set-up, not checked
    std::function<void(TTavorineInst&)> op;
    QList<QByteArray> bytes;                    // every write, in order
    int action;                                 // reported action code, -1 none
    std::function<void(TTavorineInst&)> check;
};

// Each row gets its own port, simulator and driver from the fixture's SetUp, so no setting is
// carried from one row to the next.
class CommandBytes : public AnalyserLine, public ::testing::WithParamInterface<CommandCase> {};

// Pump speeds are scaled so that 100 becomes 255, with the fraction cut: 50 gives 127.5, sent as
// 7F, and 33 gives 84.15, sent as 54. Lamp currents, frequency and duty cycle go out unscaled in
// hex, so 200 is C8 and 55 is 37. Some rows depend on earlier state: valve 5 is sent as 01 after a
// reset but as 81 after a bubble alarm reset, and an invalid mode and gain repeat the codes set
// before. Argon is inverted: L switches it on.
const CommandCase kCases[] = {
    {"PumpOneHalf", mtOstrel, {}, [](auto& i) { i.SetSpeedPump(1, 50); }, {"!J7F\r"}, tvSetSpeedPump,
     [](auto& i) { EXPECT_EQ(i.FPump1, 2); EXPECT_EQ(i.Pump1rpm(), 50); }},
    {"PumpTwoFull", mtOstrel, {}, [](auto& i) { i.SetSpeedPump(2, 100); }, {"!KFF\r"}, tvSetSpeedPump,
     [](auto& i) { EXPECT_EQ(i.FPump2, 3); }},
    {"PumpIdle", mtOstrel, {}, [](auto& i) { i.SetSpeedPump(1, 10); }, {"!J19\r"}, tvSetSpeedPump,
     [](auto& i) { EXPECT_EQ(i.FPump1, 1); }},
    {"PumpOddSpeedKeepsIndex", mtOstrel, {}, [](auto& i) { i.SetSpeedPump(1, 33); }, {"!J54\r"}, tvSetSpeedPump,
     [](auto& i) { EXPECT_EQ(i.FPump1, 0); EXPECT_EQ(i.Pump1rpm(), 33); }},
    {"ModeGainCorvath", mtCorvath, {}, [](auto& i) { i.SetModeGain(1, 2); }, {"!BB0\r"}, tvSetModeGain,
     [](auto& i) { EXPECT_EQ(i.BCommand, "BB0"); }},
    {"ModeGainBrandolinAlwaysEmission", mtBrandolin, {}, [](auto& i) { i.SetModeGain(1, 2); }, {"!BA0\r"}, tvSetModeGain,
     [](auto& i) { EXPECT_EQ(i.BCommand, "BA0"); }},
    {"ModeGainOutOfRangeKeepsCodes", mtOstrel, [](auto& i) { i.SetModeGain(2, 3); },
     [](auto& i) { i.SetModeGain(7, -1); }, {"!BE0\r"}, tvSetModeGain, {}},
    {"PrimaryCurrent", mtBrandolin, {}, [](auto& i) { i.SetPrimaryCurrent(128); }, {"!L80\r"}, tvSetPrimaryCurrent, {}},
    {"BoostCurrent", mtBrandolin, {}, [](auto& i) { i.SetBoostCurrent(200); }, {"!MC8\r"}, tvSetBoostCurrent, {}},
    {"Frequency", mtBrandolin, {}, [](auto& i) { i.SetPulsedFrequency(55); }, {"!F37\r"}, tvSetPulsedFrequency,
     [](auto& i) { EXPECT_EQ(i.PulsedFrequency, 55); }},
    {"DutyCycle", mtBrandolin, {}, [](auto& i) { i.SetDutyCycle(4); }, {"!C04\r"}, tvSetDutyCycle, {}},
    {"Q", mtBrandolin, {}, [](auto& i) { i.SetQ(1); }, {"!Q01\r"}, tvSetQ, {}},
    {"OpenAnalysisGas", mtOstrel, {}, [](auto& i) { i.OpenGas(gtAnalysis); }, {"!G1H\r"}, tvOpenGas,
     [](auto& i) { EXPECT_TRUE(i.AnalysisGasPresent); EXPECT_TRUE(i.Panel.analysisGasLamp); EXPECT_TRUE(i.GasOn); }},
    {"OpenDryerGas", mtOstrel, {}, [](auto& i) { i.OpenGas(gtDryer); }, {"!G2H\r"}, tvOpenGas,
     [](auto& i) { EXPECT_TRUE(i.DryerGasPresent); }},
    {"OpenCoolingGas", mtOstrel, {}, [](auto& i) { i.OpenGas(gtCooling); }, {"!G0H\r"}, tvOpenGas,
     [](auto& i) { EXPECT_TRUE(i.CoolingGasPresent); EXPECT_FALSE(i.GasOn) << "cooling gas has no switch"; }},
    {"CloseAnalysisGas", mtOstrel, {}, [](auto& i) { i.CloseGas(gtAnalysis); }, {"!G1L\r"}, tvCloseGas,
     [](auto& i) { EXPECT_FALSE(i.AnalysisGasPresent); EXPECT_FALSE(i.Panel.analysisGasLamp); }},
    {"CloseCoolingGas", mtOstrel, {}, [](auto& i) { i.CloseGas(gtCooling); }, {"!G0L\r"}, tvCloseGas, {}},
    {"HydrideOpen", mtOstrel, {}, [](auto& i) { i.SetHydrideValve(true); }, {"!G3H\r"}, tvSetHydrideValve,
     [](auto& i) { EXPECT_EQ(i.FSampleValve, 1); EXPECT_EQ(i.Panel.selector, soSample); EXPECT_TRUE(i.HydrideOpen); }},
    {"HydrideClose", mtOstrel, {}, [](auto& i) { i.SetHydrideValve(false); }, {"!G3L\r"}, tvSetHydrideValve,
     [](auto& i) { EXPECT_EQ(i.Panel.selector, soBlank); }},
    {"CorvValve1", mtCorvath, {}, [](auto& i) { i.SetCorvValve(1, true); }, {"!G4H\r"}, tvSetCorvValve,
     [](auto& i) { EXPECT_TRUE(i.CorvValve1On); EXPECT_EQ(i.Panel.pipework, scPreSampling); }},
    {"CorvValve2", mtCorvath, {}, [](auto& i) { i.SetCorvValve(2, true); }, {"!G5H\r"}, tvSetCorvValve,
     [](auto& i) { EXPECT_EQ(i.Panel.pipework, scSampling); }},
    {"CorvValve3Closed", mtCorvath, {}, [](auto& i) { i.SetCorvValve(3, false); }, {"!G6L\r"}, tvSetCorvValve,
     [](auto& i) { EXPECT_EQ(i.Panel.pipework, scNotSampling); }},
    {"CorvValve4", mtCorvath, {}, [](auto& i) { i.SetCorvValve(4, true); }, {"!#2H\r"}, tvSetCorvValve,
     [](auto& i) { EXPECT_TRUE(i.CorvValve4On); }},
    {"CorvValve5AfterReset", mtCorvath, [](auto& i) { i.ResetInstrument(); }, [](auto& i) { i.SetCorvValve(5, true); },
     {"!-01\r"}, tvSetCorvValve, [](auto& i) { EXPECT_TRUE(i.CorvValve5On); }},
    {"CorvValve5AfterBubbleReset", mtCorvath, [](auto& i) { i.ResetBubbleAlarm(); },
     [](auto& i) { i.SetCorvValve(5, true); }, {"!-81\r"}, tvSetCorvValve, {}},
    {"BubbleAlarmReset", mtCorvath, {}, [](auto& i) { i.ResetBubbleAlarm(); }, {"!-80\r"}, tvResetBubbleAlarm, {}},
    {"HeaterOn", mtCorvath, {}, [](auto& i) { i.SetHeater(true); }, {"!G7H\r"}, tvSetHeater,
     [](auto& i) { EXPECT_TRUE(i.HeaterOn); EXPECT_EQ(i.Panel.pipework, scHeat); }},
    {"GportCorvath", mtCorvath, {}, [](auto& i) { i.ResetGport(); }, {"!G06\r"}, tvResetGport,
     [](auto& i) { EXPECT_EQ(i.Panel.pipework, scNotSampling); }},
    {"GportKeldermont", mtKD, {}, [](auto& i) { i.ResetGport(); }, {"!G48\r"}, tvResetGport,
     [](auto& i) { EXPECT_EQ(i.Panel.gasUnitCommand, "!G40"); EXPECT_EQ(i.Panel.kdPipeworkCommand, "!G3H"); }},
    {"GportOther", mtBrandolin, {}, [](auto& i) { i.ResetGport(); }, {"!G3L\r"}, tvResetGport, {}},
    {"GoldTrapHeater", mtKD, {}, [](auto& i) { i.SetGoldTrapHeater(true); }, {"!G0H\r"}, tvSetKD_Heat,
     [](auto& i) { EXPECT_EQ(i.Panel.gasUnitCommand, "!G0H"); }},
    {"GoldTrapCooler", mtKD, {}, [](auto& i) { i.SetGoldTrapCooler(false); }, {"!G5L\r"}, tvSetKD_Cool, {}},
    {"ArgonOn", mtKD, {}, [](auto& i) { i.SetKDArgon(true); }, {"!G2L\r"}, tvSetKD_Gas,
     [](auto& i) { EXPECT_TRUE(i.ArgonOn); EXPECT_TRUE(i.Panel.kdArgonOn); }},
    {"ArgonOff", mtKD, {}, [](auto& i) { i.SetKDArgon(false); }, {"!G2H\r"}, tvSetKD_Gas,
     [](auto& i) { EXPECT_FALSE(i.Panel.kdArgonOn); }},
    {"KDValve", mtKD, {}, [](auto& i) { i.SetKDValve(true); }, {"!G3H\r"}, tvSetHydrideValve,
     [](auto& i) { EXPECT_TRUE(i.Panel.kdSamplingPath); }},
    {"Version", mtBrandolin, {}, [](auto& i) { EXPECT_EQ(i.CheckVersion(), 70); }, {"?V\r"}, tvVersion, {}},
    {"IdleKeldermontLampOnly", mtKD, {}, [](auto& i) { i.SetIdle(false, false, false, false, false, true); },
     {"!L00\r", "!M00\r", "!H01\r"}, tvSetBoostCurrent, {}},
    {"ReadPrimary", mtBrandolin, {}, [](auto& i) { i.ReadPrimaryCurrent(); }, {"?K\r"}, -1, {}},
    {"ReadBoost", mtBrandolin, {}, [](auto& i) { i.ReadBoostCurrent(); }, {"?J\r"}, -1, {}},
    {"ReadModeGainMatching", mtBrandolin, [](auto& i) { i.SetModeGain(1, 2); }, [](auto& i) { i.ReadModeGain(); },
     // the reply is taken by the data handler, later on a loaded machine
     {"?B\r"}, -1, [](auto& i) { EXPECT_TRUE(spinUntil([&] { return !i.OkReadModeGain; })); }},
    {"ActivateOrlak", mtKD, {}, [](auto& i) { i.ActivateOrlak(); }, {"!H4H\r", "!H4L\r"}, -1, {}},
};

// The order matters: model first, then set-up, then empty logs, then the command. The command's
// own writes and events are all that the checks may see.
TEST_P(CommandBytes, SendsAndReports) {
    const CommandCase& c = GetParam();
    inst->SetTavorineType(c.model);
    // The simulator plays a Corvath for that model and an Ostrel for all others. In the Brandolin
    // and Keldermont rows the expected bytes therefore come from the driver's model setting alone.
    sim->setModel(c.model == mtCorvath ? AnalyserModel::Corvath : AnalyserModel::Ostrel);
    if (c.before)
        c.before(*inst);
    // Gives leftovers of the set-up time to arrive before the logs are emptied; a late event would
    // otherwise count as the command's.
    settle();
    clearLog();
    c.op(*inst);
    settle();
    // Compares the port's own write log, which keeps the closing carriage return. The simulator's
    // command list used in the tests below has it removed.
    EXPECT_EQ(sent(), c.bytes);
    EXPECT_TRUE(errors.isEmpty());
    if (c.action >= 0) {
        ASSERT_FALSE(actions.isEmpty());
        // Just the last event is compared, because a row may report several. The SetIdle row
        // writes three commands, and its last event belongs to the boost current, although "!H01"
        // is written after that.
        EXPECT_EQ(actions.last(), (Event{TTVActions(c.action), true}));
    } else {
        // A row with -1 demands silence: these commands must not even report success.
        EXPECT_TRUE(actions.isEmpty());
    }
    if (c.check)
        c.check(*inst);
}

// The row names become test names, so each must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Analyser, CommandBytes, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The table uses pumps 1 and 2 and valves 1 to 5; 3 and 6 are the first numbers beyond. Each
// refusal is reported under the command's own code, and nothing is written even though the port is
// open.
TEST_F(AnalyserLine, ArgumentsOutsideTheirRangeSendNothingAndFail) {
    port->open();
    inst->SetSpeedPump(3, 50);
    inst->SetCorvValve(6, true);
    EXPECT_TRUE(port->writes().isEmpty());
    EXPECT_EQ(errors, (QList<Event>{{tvSetSpeedPump, false}, {tvSetCorvValve, false}}));
}

TEST_F(AnalyserLine, FirstCommandOpensThePortAndTakesTheLine) {
    EXPECT_FALSE(port->isOpen());
    // RTS starts on, so the check below proves that the driver switched it off rather than finding
    // it off.
    port->setRts(true);
    inst->SetSpeedPump(1, 0);
    EXPECT_TRUE(port->isOpen());
    EXPECT_TRUE(port->dtr());
    EXPECT_FALSE(port->rts()) << "DTR on and RTS off: the analyser listens";
    EXPECT_EQ(actions, (QList<Event>{{tvSetSpeedPump, true}}));
}

// A command called directly passes the port's exception on to its caller. The timer-driven
// commands further down turn the same failure into an error event.
TEST_F(AnalyserLine, PortThatCannotOpenRaisesToTheCaller) {
    port->setOpenError("/dev/ttyS0: No such file or directory");
    EXPECT_THROW(inst->SetSpeedPump(1, 50), SerialPortError);
}

TEST_F(AnalyserLine, LampCurrentSendsBoostFiveSecondsLater) {
    inst->SetTavorineType(mtBrandolin);
    inst->SetLampCurrent(128, 200);
    // Just the primary current goes out during the call; the boost current waits for its timer,
    // which runs once the test spins the event loop.
    EXPECT_EQ(sim->commands(), QList<QByteArray>{"!L80"});
    ASSERT_TRUE(spinUntil([&] { return sim->commands().size() == 2; }));
    EXPECT_EQ(sim->commands()[1], "!MC8");
    const qint64 gap = sim->received()[1].atMs - sim->received()[0].atMs;
    // At the fixture's 6 ms ticks, 5000 ms on the 55 ms base shrink to about 545 ms. The 2 ms
    // allow for rounding, and the wide upper limit allows for a slow machine.
    EXPECT_GE(gap, SerialTiming::scaledMs(5000) - 2);
    EXPECT_LT(gap, SerialTiming::scaledMs(5000) + 1000);
}

TEST_F(AnalyserLine, IdleWithLampOffCancelsThePendingBoost) {
    inst->SetTavorineType(mtOstrel);
    inst->SetLampCurrent(128, 200);
    inst->SetIdle(false, false, false, false, false, true);
    // Waits until after the boost was due. If the idle command left the timer armed, "!MC8" would
    // appear as a fourth command.
    spinFor(int(SerialTiming::scaledMs(5000)) + 60);
    EXPECT_EQ(sim->commands(), (QList<QByteArray>{"!L80", "!L00", "!M00"})) << "the old boost current came back";
}

// With the first five flags set and the lamp flag clear, both pumps drop to speed 10 (25.5, sent
// as 19) before the three gases close. No lamp command may appear.
TEST_F(AnalyserLine, IdleFullSequence) {
    inst->SetTavorineType(mtOstrel);
    // Set beforehand so that the last check shows the idle command clearing it.
    inst->OverridePumpCtrl = true;
    inst->SetIdle(true, true, true, true, true, false);
    EXPECT_EQ(sim->commands(), (QList<QByteArray>{"!J19", "!K19", "!G1L", "!G2L", "!G0L"}));
    EXPECT_FALSE(inst->OverridePumpCtrl);
}

TEST_F(AnalyserLine, ValveFlushClosesAfterOneSecond) {
    inst->ValveFlush();
    ASSERT_TRUE(spinUntil([&] { return sim->commands().size() == 2; }));
    EXPECT_EQ(sim->commands(), (QList<QByteArray>{"!G3H", "!G3L"}));
    settle();
    // Two commands on the line give three success events, all under the valve's code, so a
    // listener must not count these events as commands.
    EXPECT_EQ(actions, (QList<Event>{{tvSetHydrideValve, true}, {tvSetHydrideValve, true}, {tvSetHydrideValve, true}}));

    clearLog();
    sim->setSilent(true);
    inst->ValveFlush();
    // Without an answer to the opening, the flush fails at once with two errors, first for the
    // valve command and then for the flush itself.
    EXPECT_EQ(errors, (QList<Event>{{tvSetHydrideValve, false}, {tvValveFlush, false}}));
}

TEST_F(AnalyserLine, WarmUpTimer) {
    SerialTiming::setTickMs(1);
    int warm = 0;
    QObject::connect(inst.get(), &TTavorineInst::OnWarmUp, [&] { ++warm; });
    inst->SetWarmUpTime(-1);
    inst->SetWarmUpTime(0);
    // The calls with -1 and 0 give one event between them, and it has arrived before the test
    // spins the event loop.
    EXPECT_EQ(warm, 1);
    inst->SetWarmUpTime(1); // one minute on the 55 ms base: about 1.1 s with 1 ms ticks
    EXPECT_TRUE(inst->TimerWarmUp.isArmed());
    ASSERT_TRUE(spinUntil([&] { return warm == 2; }, 5000));
}

// The window length is worked out from the count, so a huge count would overflow. The setter
// raises an error instead of accepting a wrapped value.
TEST_F(AnalyserLine, OverRangeWindowOverflowRaises) {
    EXPECT_THROW(inst->SetOverRangeCountMax(std::numeric_limits<int>::max()), std::overflow_error);
    EXPECT_NO_THROW(inst->SetOverRangeCountMax(4));
}

} // namespace

namespace {

// Commands started by a timer or trigger have no caller to take the port's
// error: a line that cannot be opened any more is reported, not raised.
TEST_F(AnalyserLine, TimerCommandsOnALostLineReportErrors) {
    inst->SetTavorineType(mtBrandolin);
    inst->SetLampCurrent(128, 200);
    inst->ValveFlush();
    ASSERT_TRUE(inst->TimerBoostCurent.isArmed());
    ASSERT_TRUE(inst->TimerValveFlush.isArmed());
    // From here on just the two timers can add errors: the valve closing, due after one second,
    // and the boost current, due after five, both scaled.
    errors.clear();
    // The open error is set before the port closes, so that the timers' attempts to open it again
    // run into it.
    port->setOpenError("/dev/ttyUSB0: No such device");
    port->close(); // the adapter went away

    ASSERT_TRUE(spinUntil([&] { return errors.size() == 2; }));
    EXPECT_TRUE(errors.contains(Event{tvSetBoostCurrent, false}));
    EXPECT_TRUE(errors.contains(Event{tvSetHydrideValve, false}));
}

TEST_F(AnalyserLine, TurnOffCancelsPendingBoostAndValveClosing) {
    inst->SetTavorineType(mtBrandolin);
    inst->PowerOn = true;
    inst->ResetInstrument();
    inst->SetLampCurrent(128, 200);
    inst->ValveFlush();
    inst->TurnOffInstrument();
    // Turning off sends commands of its own, starting with a reset. They are dropped here so that
    // anything found later must come from a timer.
    sim->clearReceived();
    // Five scaled seconds and a margin cover both pending timers, as the valve closing is due
    // after one second.
    spinFor(int(SerialTiming::scaledMs(5000)) + 100);
    EXPECT_TRUE(sim->commands().isEmpty()) << "a timer drove the analyser after it was turned off";
    // Any command would open the port again, so a port still closed also shows that no timer tried
    // to send.
    EXPECT_FALSE(port->isOpen());
}

} // namespace
