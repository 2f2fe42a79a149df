/*
 * Tests what comes back from the analyser: identification, reset, signal frames, query replies,
 * modem lines and the injector's timed steps. The simulator or raw text feeds the fake port, the
 * driver's data handler decodes it, and the tests compare the recorded signals, events and driver
 * fields. Text can arrive unasked only on an open port, so tests that send no command first open
 * it by hand. Modem lines count only after a reset. Waits are measured in ticks, which the tests
 * shorten to run quickly, and the last test repeats the whole path over a pseudo-terminal.
 */
#include "AnalyserFixture.h"

#include "platform/NumText.h"
#include "platform/serial/QtSerialPort.h"

using namespace analysertest;

namespace {

// ---- Identification ------------------------------------------------------

struct IdCase {
    const char* name;
    AnalyserModel model;
    int firmware;
    // The number WhoAreYou must return; 0, not used in this table, stands for no analyser found.
    int code;
    int version;
    int topSignal;
    // The queries the simulator must receive, in order. "?O" appears just in the rows that "?I"
    // does not settle.
    QList<QByteArray> commands;
};

class Identification : public AnalyserLine, public ::testing::WithParamInterface<IdCase> {};

// The firmware matters as well as the model: a Brandolin has a top signal of 3000 with firmware 70
// but 2000 with 68. Firmware 0 leaves the version query unanswered; the version stays 0, yet the
// model is still identified by "?I".
const IdCase kIds[] = {
    {"AtomicAbsorption", AnalyserModel::AtomicAbsorption, 70, 1, 70, 2000, {"?V", "?I"}},
    {"Brandolin70", AnalyserModel::Brandolin, 70, 2, 70, 3000, {"?V", "?I"}},
    {"Brandolin68", AnalyserModel::Brandolin, 68, 2, 68, 2000, {"?V", "?I"}},
    {"Corvath", AnalyserModel::Corvath, 70, 3, 70, 2000, {"?V", "?I", "?O"}},
    {"Ostrel", AnalyserModel::Ostrel, 70, 4, 70, 2000, {"?V", "?I", "?O"}},
    {"KeldermontByI", AnalyserModel::KD, 70, 5, 70, 2000, {"?V", "?I"}},
    {"KeldermontByO", AnalyserModel::KDbyO, 70, 5, 70, 2000, {"?V", "?I", "?O"}},
    {"AAV3", AnalyserModel::AA_V3, 70, 6, 70, 2000, {"?V", "?I"}},
    {"NoVersionReply", AnalyserModel::Brandolin, 0, 2, 0, 2000, {"?V", "?I"}},
};

TEST_P(Identification, CodeFromReplies) {
    const IdCase& c = GetParam();
    sim->setModel(c.model);
    sim->setFirmware(c.firmware);
    EXPECT_EQ(inst->WhoAreYou(), c.code);
    EXPECT_EQ(inst->version, c.version);
    EXPECT_EQ(inst->TopSignal, c.topSignal);
    EXPECT_EQ(sim->commands(), c.commands);
    EXPECT_TRUE(actions.contains(Event{tvID, true}));
    // A version event may appear only if the version query was answered, so its presence must
    // match the row's firmware exactly.
    EXPECT_EQ(actions.contains(Event{tvVersion, true}), c.firmware != 0);
}

INSTANTIATE_TEST_SUITE_P(Analyser, Identification, ::testing::ValuesIn(kIds),
                         [](const auto& info) { return std::string(info.param.name); });

// Silence is a normal result here: both numbers are 0, and no success event is raised that a
// listener could mistake for an identification.
TEST_F(AnalyserLine, SilentAnalyserIdentifiesAsNothing) {
    sim->setSilent(true);
    EXPECT_EQ(inst->WhoAreYou(), 0);
    EXPECT_EQ(inst->version, 0);
    EXPECT_TRUE(actions.isEmpty());
}

TEST_F(AnalyserLine, OstrelNeedsTheFullSecondWait) {
    SerialTiming::setTickMs(2);
    sim->setModel(AnalyserModel::Ostrel);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(inst->WhoAreYou(), 4);
    // The wait for "?O" is 54 ticks, at 2 ms each 108 ms; 2 ms are allowed for rounding. A shorter
    // wait could take a slow answer for a missing one.
    EXPECT_GE(t.elapsed(), 54 * 2 - 2) << "the missing \"?O\" answer is waited for";
}

// ---- Reset and turn-off ---------------------------------------------------

TEST_F(AnalyserLine, ResetAnsweredRegistersTriggersAndPowersTheModel) {
    useModel(AnalyserModel::Brandolin, mtBrandolin);
    inst->PowerOn = true;
    // Set to the opposite of what the reset must leave, so that the check below cannot pass by
    // default.
    inst->HydrideOpen = true;
    EXPECT_TRUE(inst->ResetInstrument());
    EXPECT_TRUE(inst->Active);
    EXPECT_FALSE(inst->HydrideOpen);
    EXPECT_EQ(inst->Pump1rpm(), 0);
    EXPECT_TRUE(inst->modemTriggerRegistered());
    EXPECT_TRUE(inst->lampCheckRegistered());
    // The test sets no modulation itself, so the driver sends the values it already holds:
    // frequency 55 as 37 and duty cycle 4 as 04.
    EXPECT_EQ(sim->commands(), (QList<QByteArray>{"!Z00", "!F37", "!C04"})) << "modulation re-sent on firmware 70";
    EXPECT_EQ(actions.first(), (Event{tvResetInstrument, true}));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(AnalyserLine, ResetOfAKeldermont) {
    useModel(AnalyserModel::KD, mtKD);
    inst->PowerOn = true;
    EXPECT_TRUE(inst->ResetInstrument());
    settle();
    // After the reset itself come this model's gas port reset and an injector command. Argon
    // counts as on afterwards, although no separate argon command is sent.
    EXPECT_EQ(sim->commands(), (QList<QByteArray>{"!Z00", "!G48", "!HC1"}));
    EXPECT_TRUE(inst->ArgonOn);
    EXPECT_TRUE(inst->injectTriggersRegistered());
    EXPECT_EQ(inst->Panel.kdPipeworkCommand, "!G3H");
}

TEST_F(AnalyserLine, ResetWithoutAnswerShowsInstrumentNotResponding) {
    sim->setSilent(true);
    // Both flags are set first so that the test can show a failed reset clearing them and closing
    // the port.
    inst->PowerOn = true;
    inst->GasOn = true;
    EXPECT_FALSE(inst->ResetInstrument());
    EXPECT_FALSE(inst->Active);
    EXPECT_EQ(errors, (QList<Event>{{tvResetInstrument, false}}));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "Instrument not responding");
    EXPECT_EQ(dialogs.shown[0].type, MsgType::Error);
    EXPECT_EQ(dialogs.shown[0].buttons, (MsgButtons{MsgResult::Ok}));
    EXPECT_FALSE(port->isOpen());
    EXPECT_FALSE(inst->PowerOn);
    EXPECT_FALSE(inst->GasOn);

    clearLog();
    inst->TurnOffInstrument();
    // The simulator is still silent, so the reset inside the turn-off fails first and the turn-off
    // then reports its own failure.
    EXPECT_EQ(errors, (QList<Event>{{tvResetInstrument, false}, {tvTurnOffInstrument, false}}));
}

TEST_F(AnalyserLine, TurnOffResetsAndClosesThePort) {
    useModel(AnalyserModel::KD, mtKD);
    inst->PowerOn = true;
    inst->ResetInstrument();
    settle();
    clearLog();
    inst->OverridePumpCtrl = true;
    inst->TurnOffInstrument();
    // Just the first command has a fixed place: the reset. Taking a slice instead of the first
    // element makes an empty list fail the comparison rather than break the access.
    EXPECT_EQ(sim->commands().mid(0, 1), QList<QByteArray>{"!Z00"});
    EXPECT_TRUE(sim->commands().contains("!H00"));
    EXPECT_FALSE(port->isOpen());
    EXPECT_FALSE(inst->PowerOn);
    EXPECT_FALSE(inst->OverridePumpCtrl);
    EXPECT_EQ(actions.last(), (Event{tvTurnOffInstrument, true}));
}

// ---- Signal frames --------------------------------------------------------

struct FrameCase {
    const char* name;
    TTavorineType model;
    int firmware;
    // Whether a bubble board is fitted. On a Corvath this decides if the top bit of a frame is an
    // alarm or part of the value.
    bool board;
    const char* stream;
    QList<float> signalList;
    int overRangeCounter;
    bool bubbleAlarm;
};

class Frames : public AnalyserLine, public ::testing::WithParamInterface<FrameCase> {};

// A frame is four hex digits and a comma, counted in tenths: 0FA0 is 4000, so 400.0. In 8FA0 the
// top bit is also set. A Brandolin with firmware 70 takes it as over range and a Corvath with a
// board as a bubble alarm, and both still report 400.0. Otherwise it stays in the value: 36768
// gives 3676.8. A frame with three or five digits, or with a letter that is not hex, is dropped
// without spoiling the next one.
const FrameCase kFrames[] = {
    {"PlainOstrel", mtOstrel, 70, false, "0FA0,", {400.0f}, 0, false},
    {"PlainKeldermont", mtKD, 68, false, "0FA0,", {400.0f}, 0, false},
    {"BrandolinOverRangeBit", mtBrandolin, 70, false, "8FA0,", {400.0f}, 1, false},
    {"BrandolinOldFirmwareKeepsBit15", mtBrandolin, 68, false, "8FA0,", {3676.8f}, 0, false},
    {"CorvathBubbleAlarm", mtCorvath, 70, true, "8FA0,", {400.0f}, 0, true},
    {"CorvathWithoutBoard", mtCorvath, 70, false, "8FA0,", {3676.8f}, 0, false},
    {"AAV3IgnoresFrames", mtAA_V3, 70, false, "0FA0,0010,", {}, 0, false},
    {"ShortAndLongFramesDropped", mtOstrel, 70, false, "FA0,00FA0,0010,", {1.6f}, 0, false},
    {"NonHexFrameDropped", mtOstrel, 70, false, "0GA0,0010,", {1.6f}, 0, false},
    {"RepliesBetweenFramesIgnored", mtOstrel, 70, false, "0010,G1H\r0020,", {1.6f, 3.2f}, 0, false},
    {"LowerCaseHex", mtOstrel, 70, false, "0fa0,", {400.0f}, 0, false},
};

TEST_P(Frames, Decoded) {
    const FrameCase& c = GetParam();
    inst->SetTavorineType(c.model);
    inst->version = c.firmware;
    inst->BubbleBoard_ChA = c.board;
    inst->SetOverRangeCountMax(100); // a window longer than the test
    // No command is sent in this test, so nothing else would open the port for the incoming text.
    port->open();
    sim->sendRaw(c.stream);
    // Every frame's signal, then a moment more for any that should not come.
    spinUntil([&] { return signals_.size() >= c.signalList.size(); });
    settle(30);
    // Stops here if the counts differ, because the loop below uses the same index for both lists.
    ASSERT_EQ(signals_.size(), c.signalList.size());
    for (int i = 0; i < signals_.size(); ++i)
        EXPECT_FLOAT_EQ(signals_[i], c.signalList[i]);
    EXPECT_EQ(inst->OverRangeCounter, c.overRangeCounter);
    EXPECT_EQ(inst->BubbleAlarmA, c.bubbleAlarm);
}

INSTANTIATE_TEST_SUITE_P(Analyser, Frames, ::testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnalyserLine, SignalPanelShowsOneDecimal) {
    port->open();
    sim->sendFrame(0x0FA0);
    settle();
    EXPECT_TRUE(inst->Panel.signalShown);
    EXPECT_FLOAT_EQ(inst->Panel.signal, 400.0f);
}

TEST_F(AnalyserLine, OverRangeCountedUpToTheMaximum) {
    inst->SetTavorineType(mtBrandolin);
    inst->SetOverRangeCountMax(4);
    port->open();
    QList<bool> flags;
    // The flag holds for a single frame, so it is read inside the signal; by the end of the test
    // it would be gone.
    QObject::connect(inst.get(), &TTavorineInst::OnSignalReady, [&](TTavorineInst* s, float) { flags.append(s->OverRange); });
    for (int i = 0; i < 6; ++i)
        sim->sendFrame(0x8FA0);
    settle();
    EXPECT_EQ(flags, (QList<bool>{false, false, false, false, true, false})) << "the fifth frame in a row, for that frame only";
    // With a maximum of 4, frames one to four only count. The fifth raises the flag and restarts
    // the count, so the sixth leaves it at 1.
    EXPECT_EQ(inst->OverRangeCounter, 1);
}

TEST_F(AnalyserLine, OverRangeWindowClearsTheCount) {
    inst->SetTavorineType(mtBrandolin);
    inst->SetOverRangeCountMax(20); // window 5250 ms on the 55 ms base, about 95 ms here
    port->open();
    sim->sendFrame(0x8FA0);
    sim->sendFrame(0x8FA0);
    settle(10);
    EXPECT_EQ(inst->OverRangeCounter, 2);
    ASSERT_TRUE(spinUntil([&] { return inst->OverRangeCounter == 0; }));
    // The window is not renewed by itself once it has run out; the timer must be idle again.
    EXPECT_FALSE(inst->TimerOverRange.isArmed());
}

// ---- Replies parsed by the data handler -----------------------------------

TEST_F(AnalyserLine, QueryRepliesNeedTheirFlag) {
    port->open();
    sim->sendRaw(",K80\r");
    settle();
    EXPECT_EQ(inst->pCurrent, 0.0f) << "no query was sent";
    // Raised by hand in place of sending the query. Without it the same reply was ignored above.
    inst->OkReadPrimary = true;
    sim->sendRaw(",K80\r");
    settle();
    // Hex 80 is 128, and 128 of 256 parts of the 40 full scale give 20.
    EXPECT_FLOAT_EQ(inst->pCurrent, 20.0f);
    EXPECT_TRUE(inst->Panel.primaryShown);
    EXPECT_FLOAT_EQ(inst->Panel.primary, 20.0f);
    inst->OkReadPrimary = true;
    sim->sendRaw(",KFF\r");
    settle();
    // FF reads as exactly full scale. The rule used for 80 would give 39.84 here, so the top value
    // is a case of its own.
    EXPECT_FLOAT_EQ(inst->pCurrent, 40.0f);
    inst->OkReadBoost = true;
    sim->sendRaw(",JFF\r");
    settle();
    EXPECT_FLOAT_EQ(inst->bCurrent, 60.0f);
}

TEST_F(AnalyserLine, StatusBitsAndTheCrossedKeldermontGases) {
    // Bit 0 is the boost, bit 4 the flame, and bits 2 and 3 are the gases. A Keldermont has the
    // gases swapped: status 04 means gas 1 on a Corvath but gas 2 on a Keldermont. The panel lamps
    // must follow the swapped result, not the raw bits.
    struct Case {
        TTavorineType model;
        int status;
        bool gas1, gas2;
    } cases[] = {{mtCorvath, 0x1F, true, true}, {mtCorvath, 0x04, true, false}, {mtKD, 0x04, false, true}, {mtKD, 0x08, true, false}};
    for (const Case& c : cases) {
        inst->SetTavorineType(c.model);
        sim->setStatusByte(c.status);
        inst->Check();
        settle();
        EXPECT_EQ(inst->Gas1, c.gas1) << c.model << " " << c.status;
        EXPECT_EQ(inst->Gas2, c.gas2) << c.model << " " << c.status;
        EXPECT_EQ(inst->Panel.analysisGasLamp, c.gas1);
        EXPECT_EQ(inst->Panel.dryerGasLamp, c.gas2);
        EXPECT_EQ(inst->Boost, bool(c.status & 1));
        EXPECT_EQ(inst->Flame, bool(c.status & 0x10));
        // The reply takes the flag down again, so a later status reply without a query is not
        // accepted.
        EXPECT_FALSE(inst->OkCheck);
    }
}

TEST_F(AnalyserLine, ModeGainMismatchIsSentAgainOnceOutsideTheHandler) {
    useModel(AnalyserModel::Corvath, mtCorvath);
    inst->SetModeGain(1, 2); // BCommand BB0
    settle();
    clearLog();
    port->open();
    // The analyser lost its setting: it reports B00, followed by a frame in the same batch.
    inst->OkReadModeGain = true;
    // The reply 00 differs from the B0 the driver last set, so the driver must send its setting
    // again. A command sent from inside the handler would interrupt the frame that follows in the
    // same batch.
    sim->sendRaw(",B00\r0FA0,");
    settle(40);
    EXPECT_EQ(sim->commands(), QList<QByteArray>{"!BB0"});
    EXPECT_EQ(signals_, QList<float>{400.0f}) << "the handler finished its batch before the command ran";
    EXPECT_EQ(actions, (QList<Event>{{tvSetModeGain, true}}));
    clearLog();
    // The repeated command has put the simulator back to B0, so this query finds a match and must
    // not start another repeat.
    inst->ReadModeGain();
    settle(40);
    EXPECT_EQ(sim->commands(), QList<QByteArray>{"?B"}) << "matching reply: nothing sent";
}

TEST_F(AnalyserLine, LampCheckEventCarriesTheBoostReadingItAskedFor) {
    useModel(AnalyserModel::Brandolin, mtBrandolin);
    inst->SetPrimaryCurrent(0x80);
    inst->SetBoostCurrent(0xC8);
    settle();
    QList<std::pair<float, float>> got;
    QObject::connect(inst.get(), &TTavorineInst::OnCheckLampCurrent,
                     [&](TTavorineInst*, float p, float b) { got.append({p, b}); });
    inst->Check();
    // The event arrives before Check returns, as the test does not spin the event loop in between.
    ASSERT_EQ(got.size(), 1);
    EXPECT_FLOAT_EQ(got[0].first, 20.0f);
    // Hex C8 is 200, so the expected boost is 200 * 60 / 256 = 46.875. A value left from before
    // the query would not match.
    EXPECT_FLOAT_EQ(got[0].second, 0xC8 * 60.0f / 256.0f);
}

TEST_F(AnalyserLine, LampCheckTriggerFollowsAConfirmedBoostOnTheBrandolin) {
    useModel(AnalyserModel::Brandolin, mtBrandolin);
    inst->PowerOn = true;
    // The reset registers the lamp check; the boost command below then arms it.
    inst->ResetInstrument();
    int checks = 0;
    QObject::connect(inst.get(), &TTavorineInst::OnCheckLampCurrent, [&] { ++checks; });
    inst->SetBoostCurrent(0x40);
    EXPECT_TRUE(inst->TrigLampCheck.isArmed());
    // The trigger fires from the event loop and asks for both currents, which is why "?K" and "?J"
    // must be among the commands.
    ASSERT_TRUE(spinUntil([&] { return checks == 1; }));
    EXPECT_TRUE(sim->commands().contains("?K"));
    EXPECT_TRUE(sim->commands().contains("?J"));
}

// ---- Waits -----------------------------------------------------------------

class Waits : public AnalyserLine {
protected:
    // These tests wait out whole timeouts, so the ticks are shortened to 2 ms.
    Waits() : AnalyserLine(2.0) {}
};

TEST_F(Waits, SilenceGivesTheErrorAfterTheTickCount) {
    struct Case {
        std::function<void(TTavorineInst&)> op;
        TTVActions code;
        int ticks;
    } cases[] = {
        {[](auto& i) { i.SetSpeedPump(1, 50); }, tvSetSpeedPump, 54},
        {[](auto& i) { i.SetPrimaryCurrent(10); }, tvSetPrimaryCurrent, 18},
        {[](auto& i) { i.ResetGport(); }, tvResetGport, 18},
    };
    sim->setSilent(true);
    for (const Case& c : cases) {
        errors.clear();
        QElapsedTimer t;
        t.start();
        c.op(*inst);
        const qint64 ms = t.elapsed();
        EXPECT_EQ(errors, (QList<Event>{{c.code, false}}));
        EXPECT_GE(ms, c.ticks * 2 - 2);
        // At 2 ms a pump command gives up after about 108 ms and the others after about 36 ms.
        // With unscaled ticks these would be 2970 and 990 ms, both above the limit.
        EXPECT_LT(ms, c.ticks * 2 + 700); // far below the same count of 55 ms ticks
    }
}

TEST_F(Waits, LateWithinTheCountSucceedsBeyondItFails) {
    // 34 ticks (850 ms) of margin each way: more than a loaded machine stalls the test.
    SerialTiming::setTickMs(25);
    sim->setLateMs(55 * 20); // 20 ticks: beyond 18, within 54
    // Applies to the next answer only. At 25 ms ticks it comes after 500 ms, while the pump
    // command waits for 1350 ms.
    sim->failNext(AnalyserSim::Fault::Late);
    inst->SetSpeedPump(1, 50);
    EXPECT_EQ(actions, (QList<Event>{{tvSetSpeedPump, true}}));
    clearLog();
    sim->setLateMs(55 * 52);
    sim->failNext(AnalyserSim::Fault::Late);
    inst->SetPrimaryCurrent(1); // 18 ticks
    // This answer needs 52 ticks, 1300 ms, but the command gives up after 18 ticks, 450 ms.
    EXPECT_EQ(errors, (QList<Event>{{tvSetPrimaryCurrent, false}}));
}

TEST_F(Waits, GarbledAndDroppedAnswersFailOnlyTheirCommand) {
    sim->failNext(AnalyserSim::Fault::Garbled);
    inst->SetSpeedPump(1, 50);
    sim->failNext(AnalyserSim::Fault::Dropped);
    inst->SetSpeedPump(2, 50);
    // Follows directly on two failures and must succeed, which shows that no rest of the garbled
    // answer stays behind to disturb it.
    inst->SetSpeedPump(2, 100);
    EXPECT_EQ(errors, (QList<Event>{{tvSetSpeedPump, false}, {tvSetSpeedPump, false}}));
    EXPECT_EQ(actions, (QList<Event>{{tvSetSpeedPump, true}}));
}

TEST_F(Waits, RepliesAreNotFoundInsideSignalFrames) {
    // Frames that hold the reply letters stream while the analyser ignores the command.
    inst->SetTavorineType(mtBrandolin);
    sim->setSignalRaw(0x0FAC); // holds F, A and C
    sim->startStreaming(55);
    sim->failNext(AnalyserSim::Fault::Dropped, 3);
    inst->SetPulsedFrequency(55);
    inst->SetDutyCycle(4);
    // The filter limits this fault to commands starting with "!-", so it is the valve's answer
    // that gets lost.
    sim->failNext(AnalyserSim::Fault::Dropped, 1, "!-");
    inst->SetCorvValve(5, true);
    sim->stopStreaming();
    // A plain search for the reply letter would find F and C inside the streamed frames and report
    // success for commands that had no answer.
    EXPECT_EQ(errors, (QList<Event>{{tvSetPulsedFrequency, false}, {tvSetDutyCycle, false}, {tvSetCorvValve, false}}));
    EXPECT_FALSE(signals_.isEmpty()) << "frames read by a wait are still reported";
    for (float s : signals_)
        EXPECT_FLOAT_EQ(s, 0x0FAC * 0.1f);
}

// ---- Modem lines -------------------------------------------------------------

TEST_F(AnalyserLine, DsrLossReportedAfter180Ticks) {
    inst->PowerOn = true;
    inst->ResetInstrument();
    settle();
    clearLog();
    // The first value is DSR and the second DCD, so here both drop together.
    link->setLines({false, false, true});
    // Short on purpose: the trigger needs 180 ticks, 1080 ms at 6 ms each, and must still be
    // pending at the next check.
    settle(5);
    EXPECT_TRUE(inst->TrigDSR.isArmed());
    ASSERT_TRUE(spinUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, (QList<Event>{{tvDeltaDSR, false}}));
    EXPECT_FALSE(inst->PowerOn);
    EXPECT_FALSE(inst->Panel.signalShown);
}

TEST_F(AnalyserLine, DsrBackInTimeOrDcdOnReportsNoLoss) {
    inst->ResetInstrument();
    settle();
    clearLog();
    link->setLines({false, false, true});
    settle(5);
    link->setLines({true, false, true});
    // The returning line does not have to stop the trigger. It may run out, look at DSR again and
    // end without an error.
    ASSERT_TRUE(spinUntil([&] { return !inst->TrigDSR.isArmed(); }));
    EXPECT_TRUE(errors.isEmpty()) << "the trigger found DSR on again";

    link->setLines({true, true, true}); // DCD changes while DSR is on
    settle();
    EXPECT_EQ(actions, (QList<Event>{{tvDeltaDCD, true}}));
    link->setLines({false, true, true}); // DSR drops with DCD on
    settle();
    // With DCD still on, a DSR drop does not even start the trigger.
    EXPECT_FALSE(inst->TrigDSR.isArmed());
}

TEST_F(AnalyserLine, LinesIgnoredBeforeAReset) {
    // An open port alone is not enough; the line changes are watched once a reset has registered
    // the triggers.
    port->open();
    link->setLines({false, false, true});
    settle();
    EXPECT_FALSE(inst->TrigDSR.isArmed());
}

// ---- Bubble board ------------------------------------------------------------

// Only "(FF" to both queries means no board; one missing or other answer is a board.
TEST_F(AnalyserLine, BubbleBoardUnlessBothQueriesAnswerNoBoard) {
    struct Case {
        bool board;
        bool silent;
        AnalyserSim::Fault fault; // on the first answer only
        int faults;
        bool expected;
    } cases[] = {
        {false, false, AnalyserSim::Fault::Dropped, 0, false},
        {false, true, AnalyserSim::Fault::Dropped, 0, true},
        {false, false, AnalyserSim::Fault::Dropped, 1, true},
        {false, false, AnalyserSim::Fault::Garbled, 1, true},
        {true, false, AnalyserSim::Fault::Dropped, 0, true},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a result left from the one before cannot pass as the new
        // one.
        inst->BubbleBoard_ChA = false;
        sim->setBubbleBoard(c.board);
        sim->setSilent(c.silent);
        // The filter hits the bubble board queries, and one fault spoils the first of the two. The
        // second then honestly answers that there is no board, and the result must still be a
        // board.
        if (c.faults)
            sim->failNext(c.fault, c.faults, "?(");
        EXPECT_EQ(inst->BubbleBoardPresent(), c.expected) << c.board << c.silent << c.faults;
        EXPECT_EQ(inst->BubbleBoard_ChA, c.expected);
        // Silence lasts until it is switched off, so it must not reach the next case.
        sim->setSilent(false);
    }
    EXPECT_TRUE(inst->Panel.overRangeVisible);
    EXPECT_TRUE(inst->Panel.bubbleAlarmLegend);
}

// ---- Keldermont injection ------------------------------------------------------

class Injection : public AnalyserLine {
protected:
    // An injection step lasts up to 810 ticks, so 1 ms ticks keep two injections within a few
    // seconds.
    Injection() : AnalyserLine(1.0) {}
};

TEST_F(Injection, TwoInjectionsWithTheirSpacing) {
    useModel(AnalyserModel::KD, mtKD);
    inst->PowerOn = true;
    inst->ResetInstrument();
    settle();
    sim->clearReceived();
    inst->Running = true;
    inst->FInjection = 2;
    qint64 injectEndAt = -1;
    QObject::connect(inst.get(), &TTavorineInst::OnInjectEnd, [&] { injectEndAt = SerialTiming::nowMs(); });
    inst->Inject();
    // Both conditions are needed: the injection must be over, and three commands for each of the
    // two injections must have reached the simulator.
    ASSERT_TRUE(spinUntil([&] { return !inst->Injecting && sim->commands().size() == 6; }, 8000));
    const auto r = sim->received();
    ASSERT_EQ(sim->commands(), (QList<QByteArray>{"!H1H", "!HC9", "!H3L", "!H1H", "!HC9", "!H3L"}));
    // The gaps in ticks: 810 from "!H1H" to "!HC9", then 90 to "!H3L". The next injection starts
    // 630 ticks after "!HC9", of which 90 have already passed, so 540 remain.
    const qint64 gaps[] = {45 * 18, 90, 35 * 18 - 90, 45 * 18, 90};
    for (int i = 0; i < 5; ++i) {
        const double ticks = double(r[i + 1].atMs - r[i].atMs) / SerialTiming::tickMs();
        // Timers may fire late on a loaded machine, never early.
        EXPECT_GE(ticks, gaps[i] - 10) << "gap " << i;
        EXPECT_LE(ticks, gaps[i] + 500) << "gap " << i;
    }
    ASSERT_GE(injectEndAt, 0);
    const double endTicks = double(injectEndAt - r[3].atMs) / SerialTiming::tickMs();
    EXPECT_GE(endTicks, 80);
    // Counted from the start of the second injection. The limit lies below the 810 ticks of its
    // first step, so the end must be reported before "!HC9" goes out.
    EXPECT_LE(endTicks, 600);
    EXPECT_EQ(inst->InjCount, 1);
    EXPECT_EQ(inst->InjChar, 1);
}

TEST_F(Injection, CancelSendsByStep) {
    useModel(AnalyserModel::KD, mtKD);
    port->open();
    inst->Inject(); // "!H1H" sent, InjChar now 2
    settle();
    sim->clearReceived();
    inst->CancelInjection();
    settle();
    // Cancelled after the first step, the injection still sends both remaining commands at once
    // instead of leaving the injector as it stands.
    EXPECT_EQ(sim->commands(), (QList<QByteArray>{"!HC9", "!H3L"}));
    EXPECT_FALSE(inst->Injecting);
    EXPECT_FALSE(inst->TrigInject.isArmed());
    sim->clearReceived();
    inst->CancelInjection();
    settle();
    // A second cancel finds the steps back at the start and sends just the last command.
    EXPECT_EQ(sim->commands(), QList<QByteArray>{"!H3L"});
}

TEST_F(Injection, StepsWaitForARun) {
    useModel(AnalyserModel::KD, mtKD);
    port->open();
    inst->Running = false;
    inst->Inject();
    // Waits past the 810 ticks after which the second step would be due in a run.
    spinFor(int(SerialTiming::ticksToMs(45 * 18)) + 50);
    EXPECT_EQ(sim->commands(), QList<QByteArray>{"!H1H"}) << "the trigger acts only while a run is under way";
}

// The injector's next step and its end fall inside the waits of slow commands:
// the step goes out, and the end (the owner then moves the sampler, maybe on
// this line) is reported, only after the answer of the command on the line.
// Sent inside the wait, the step would empty that answer from the line.
TEST_F(AnalyserLine, InjectorTriggersWaitForTheCommandOnTheLine) {
    useModel(AnalyserModel::KD, mtKD);
    inst->PowerOn = true;
    inst->ResetInstrument();
    settle();
    clearLog();
    inst->Running = true;
    inst->FInjection = 1;
    inst->FInjectTime = 1; // the next step after 18 ticks, the end after 90
    bool endInsideWait = false;
    qint64 endAt = -1;
    QObject::connect(inst.get(), &TTavorineInst::OnInjectEnd, [&] {
        endInsideWait = port->isWaiting();
        endAt = SerialTiming::nowMs();
    });
    // 25 ms ticks: the margins below (18 ticks) are 450 ms, more than a loaded machine stalls.
    SerialTiming::setTickMs(25);
    const int late = 55 * 36; // 36 ticks, within the 54-tick wait of a gas command
    const int slow = 3;       // back to back (108 ticks), together covering both triggers (18 and 90)
    sim->setLateMs(late);
    inst->Inject();
    // Set after the injection has started, and limited to "!G1", so just the three gas commands
    // are answered late. The step due at tick 18 falls into the first wait and the end due at tick
    // 90 into the third, which lasts from 72 to 108.
    sim->failNext(AnalyserSim::Fault::Late, slow, "!G1");
    for (int i = 0; i < slow; ++i)
        inst->OpenGas(gtAnalysis);
    ASSERT_TRUE(spinUntil([&] { return !inst->Injecting && endAt >= 0; }, 10000));
    // The end's own command may still be on its way to the simulator.
    spinUntil([&] { return sim->commands().size() >= 6; }, 5000);
    const auto& r = sim->received();
    ASSERT_EQ(sim->commands(), (QList<QByteArray>{"!H1H", "!G1H", "!G1H", "!G1H", "!HC9", "!H3L"}));
    // Whatever follows a gas command must arrive after its late answer: 36 ticks at 25 ms are 900
    // ms, and a tenth is allowed, leaving 810. This also covers "!HC9", which has to wait behind
    // all three.
    for (qsizetype i = 2; i < r.size(); ++i)
        if (r[i - 1].command == "!G1H")
            EXPECT_GE(r[i].atMs - r[i - 1].atMs, SerialTiming::scaledMs(late) * 9 / 10) << r[i].command.constData();
    EXPECT_FALSE(endInsideWait);
    // Entry 3 is the last gas command, so the end may be reported only after that command's
    // answer.
    EXPECT_GE(endAt - r[3].atMs, SerialTiming::scaledMs(late) * 9 / 10);
    EXPECT_EQ(actions.count(Event{tvOpenGas, true}), slow);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

// ---- The whole path through QtSerialPort on a pseudo-terminal ---------------------

TEST(AnalyserPty, OpenIdentifySetUpAndStream) {
    ScopedTiming timing(5.0);
    ScriptedDialogs dialogs;
    sim::PtyLink pty;
    ASSERT_TRUE(pty.open()) << pty.errorString().toStdString();
    AnalyserSim sim(pty);
    sim.setModel(AnalyserModel::Brandolin);
    sim.setFirmware(70);
    sim.setSignalRaw(0x0FA0);
    sim.setStreamAfterReset(110);

    // Not deleted here, because the driver owns the port it is given.
    auto* port = new QtSerialPort;
    port->setDeviceName(pty.path());
    TTavorineInst inst(nullptr, port);
    pty.attachPort(port);
    QList<TTVActions> acts, errs;
    QList<float> sigs;
    QObject::connect(&inst, &TTavorineInst::OnTVAction, [&](TTavorineInst*, TTVActions a, bool) { acts.append(a); });
    QObject::connect(&inst, &TTavorineInst::OnTVError, [&](TTavorineInst*, TTVActions a, bool) { errs.append(a); });
    QObject::connect(&inst, &TTavorineInst::OnSignalReady, [&](TTavorineInst*, float s) { sigs.append(s); });

    EXPECT_EQ(inst.WhoAreYou(), 2);
    EXPECT_TRUE(port->isOpen());
    EXPECT_FALSE(port->linesSupported());
    inst.SetTavorineType(mtBrandolin);
    inst.PowerOn = true;
    EXPECT_TRUE(inst.ResetInstrument());
    inst.SetModeGain(2, 1);
    inst.SetSpeedPump(1, 50);
    inst.SetSpeedPump(2, 50);
    inst.OpenGas(gtAnalysis);
    inst.SetLampCurrent(0x80, 0xC8);
    // The boost current follows the primary by five scaled seconds, about 455 ms at 5 ms ticks, so
    // it has to be waited for.
    ASSERT_TRUE(spinUntil([&] { return sim.lastSet('M') == "C8"; }, 5000));
    ASSERT_TRUE(spinUntil([&] { return sigs.size() >= 3; }, 5000));
    EXPECT_TRUE(errs.isEmpty());
    for (TTVActions a : {tvID, tvResetInstrument, tvSetModeGain, tvSetSpeedPump, tvOpenGas, tvSetPrimaryCurrent})
        EXPECT_TRUE(acts.contains(a)) << a;
    for (float s : sigs)
        EXPECT_FLOAT_EQ(s, 400.0f);
    // The code the driver sends for SetModeGain(2, 1) above, read back from the simulator's side
    // of the line.
    EXPECT_EQ(sim.lastSet('B'), "60");
    EXPECT_TRUE(sim.dtr()) << "DTR as requested, though the pseudo-terminal has no lines";
    inst.TurnOffInstrument();
    EXPECT_FALSE(port->isOpen());
}

} // namespace
