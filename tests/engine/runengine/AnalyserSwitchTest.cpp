#include "RunHarness.h"

#include "common/Spin.h"

#include <gtest/gtest.h>
#include <utility>

using namespace tav;
using namespace tav::test;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QList<QStringList> kStandards{{"1", "1", "Cal", "10", "new"}, {"2", "1", "Cal", "20"}};

// What the analyser simulator took since the last call.
QList<QByteArray> taken(RunHarness& h, RunSlot& s) {
    RunHarness::Settle();
    const int from = s.wire.size();
    h.collectWire(s);
    QList<QByteArray> l;
    for (int i = from; i < s.wire.size(); ++i)
        l << s.wire[i].second;
    return l;
}

} // namespace

// The front panel's gas switch reaches the engine through the driver's event:
// on opens the analysis gas, then the dryer gas; off closes both. The panel
// takes no clicks while the gases are being opened.
TEST(GasSwitch, OpensAndClosesBothGases) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 2, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
    taken(h, s);
    emit s.inst->OnGasSwitch(s.inst.get(), true);
    EXPECT_EQ(taken(h, s), (QList<QByteArray>{"!G1H", "!G2H"}));
    EXPECT_EQ(s.window.texts(), QStringList{"Instrument 2 Gas On"});
    EXPECT_EQ(s.window.panelEnabled, (QList<bool>{false, true}));
    EXPECT_TRUE(s.inst->GasOn);
    EXPECT_TRUE(s.inst->Panel.analysisGasLamp);
    EXPECT_TRUE(s.inst->Panel.dryerGasLamp);

    emit s.inst->OnGasSwitch(s.inst.get(), false);
    EXPECT_EQ(taken(h, s), (QList<QByteArray>{"!G1L", "!G2L"}));
    EXPECT_EQ(s.window.texts().last(), "Instrument 2 Gas Off");
    EXPECT_FALSE(s.inst->Panel.analysisGasLamp);
    EXPECT_FALSE(s.inst->Panel.dryerGasLamp);
    EXPECT_TRUE(h.dialogs.texts().isEmpty());
}

// Dialogs that let the user press something while a question is open.
struct PressingDialogs : ScriptedDialogs {
    std::function<void()> whileAsked;
    MsgResult messageDlg(const QString& text, MsgType type, const MsgButtons& buttons) override {
        if (auto f = std::exchange(whileAsked, nullptr))
            f();
        return ScriptedDialogs::messageDlg(text, type, buttons);
    }
};

// While a sequence runs, the analyser's power and gas switches change nothing:
// while a sample is measured, and before the first sample is in (here while
// the question for a sample by hand is open).
TEST(GasSwitch, IgnoredWhileASequenceRuns) {
    for (bool measuring : {true, false}) {
        SCOPED_TRACE(measuring);
        RunHarness h;
        PressingDialogs dialogs;
        RunSlot& s =
            h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = measuring ? 1 : 0});
        s.Rows(kStandards);
        QList<QByteArray> sent;
        int statusBefore = 0, statusAfter = 0;
        bool pressed = false;
        auto press = [&] {
            pressed = true;
            EXPECT_EQ(s.inst->Running, measuring);
            taken(h, s);
            statusBefore = s.window.status.size();
            for (bool on : {false, true}) {
                emit s.inst->OnGasSwitch(s.inst.get(), on);
                emit s.inst->OnPower(s.inst.get(), on);
            }
            sent = taken(h, s);
            statusAfter = s.window.status.size();
        };
        if (!measuring)
            dialogs.whileAsked = press;
        dialogs.answers << MsgResult::YesToAll;
        ASSERT_TRUE(s.engine->Start());
        if (measuring) {
            ASSERT_TRUE(h.RunUntil([&] { return s.engine->Timing.StartAnalysisTime; }));
            press();
        }
        ASSERT_TRUE(pressed);
        // The set-up's delayed boost current may fall into the presses on a
        // loaded machine; no gas, reset or power command may.
        for (const QByteArray& c : sent)
            EXPECT_FALSE(c.startsWith("!G1") || c.startsWith("!G2") || c.startsWith("!Z")) << c.constData();
        EXPECT_EQ(statusAfter, statusBefore);
        EXPECT_TRUE(s.window.panelEnabled.isEmpty());
        h.RunUntilDone();
        EXPECT_EQ(s.sink.records.size(), 2u);
    }
}

// A port that cannot be opened when a switch is pressed: the user is told which
// port trouble it is and the port's number, the switch goes back to where it
// stood, and the panel takes clicks again.
TEST(GasSwitch, PortErrorsShowTheMessageAndResetTheSwitch) {
    enum Press { GasOn, GasOff, PowerOn, PowerOff };
    struct Case {
        Press press;
        const char* osText;
        const char* message;
        bool switchAfter; // gas switch (gas presses) or power switch shown ON
    };
    const Case cases[] = {
        {GasOn, "/dev/ttyS3: No such file or directory", "The Specified comport does not exist - 4", false},
        {GasOn, "/dev/ttyS3: Device or resource busy", "The Specified comport is already open - 4", false},
        {GasOn, "port not open", "The Specified comport is not open - 4", false},
        {GasOff, "/dev/ttyS3: No such file or directory", "The Specified comport does not exist - 4", true},
        {PowerOn, "/dev/ttyS3: Device or resource busy", "The Specified comport is already open - 4", false},
        // Out of reach when switched off: off for the slot all the same.
        {PowerOff, "/dev/ttyS3: No such file or directory", "The Specified comport does not exist - 4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.press) << " " << c.osText);
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
        s.setup.InstPort = 4;
        s.inst->ResetGasOnOffButton(c.press == GasOff);
        s.inst->ResetOnOffButton(c.press == PowerOn || c.press == PowerOff);
        s.instPort->close();
        s.instPort->setOpenError(c.osText);
        if (c.press == PowerOn || c.press == PowerOff)
            emit s.inst->OnPower(s.inst.get(), c.press == PowerOn);
        else
            emit s.inst->OnGasSwitch(s.inst.get(), c.press == GasOn);
        // Then the port's own words: its device and the system's reason.
        EXPECT_EQ(h.dialogs.texts(), QStringList{QString(c.message) + "\n" + c.osText});
        if (c.press == PowerOff) {
            EXPECT_FALSE(s.inst->PowerOn);
            EXPECT_EQ(s.window.texts(), QStringList{"Instrument 1 Off"});
            EXPECT_EQ(s.window.analyserControls.last(), (QList<bool>{false, false, true, true}));
            EXPECT_TRUE(s.window.panelEnabled.isEmpty());
            continue;
        }
        if (c.press == PowerOn) {
            EXPECT_EQ(s.inst->PowerOn, c.switchAfter);
            EXPECT_EQ(s.inst->Panel.powerSwitchOn, c.switchAfter);
        } else {
            EXPECT_EQ(s.inst->GasOn, c.switchAfter);
            EXPECT_EQ(s.inst->Panel.gasSwitchOn, c.switchAfter);
        }
        EXPECT_TRUE(s.window.texts().isEmpty()) << s.window.texts().join("|").toStdString();
        const QList<bool> panel = c.press == GasOff ? QList<bool>{} : QList<bool>{false, true};
        EXPECT_EQ(s.window.panelEnabled, panel);
        EXPECT_TRUE(s.analyser->received().isEmpty());
    }
}

// The clock's decision: the minute of the chosen time on a chosen weekday, with
// the automatic power-on switched on.
TEST(AutoPowerOn, DueAtTheMinuteOnAChosenDay) {
    const QDate monday(2026, 12, 14), sunday(2026, 12, 20);
    std::array<bool, 7> mondayOnly{};
    mondayOnly[0] = true;
    std::array<bool, 7> sundayOnly{};
    sundayOnly[6] = true;
    std::array<bool, 7> weekdays{true, true, true, true, true, false, false};
    struct Case {
        const char* name;
        QDateTime now;
        bool active;
        QTime at;
        std::array<bool, 7> days;
        bool due;
    };
    const QTime at(7, 30);
    const Case cases[] = {
        {"the minute", QDateTime(monday, QTime(7, 30, 0)), true, at, mondayOnly, true},
        {"late in the minute", QDateTime(monday, QTime(7, 30, 59)), true, at, mondayOnly, true},
        {"the next minute", QDateTime(monday, QTime(7, 31, 0)), true, at, mondayOnly, false},
        {"the minute before", QDateTime(monday, QTime(7, 29, 59)), true, at, mondayOnly, false},
        {"another hour", QDateTime(monday, QTime(8, 30, 0)), true, at, mondayOnly, false},
        {"day unchecked", QDateTime(monday, QTime(7, 30, 0)), true, at, sundayOnly, false},
        {"Sunday checked", QDateTime(sunday, QTime(7, 30, 0)), true, at, sundayOnly, true},
        {"weekend unchecked", QDateTime(sunday, QTime(7, 30, 0)), true, at, weekdays, false},
        {"switched off", QDateTime(monday, QTime(7, 30, 0)), false, at, weekdays, false},
        {"no time set", QDateTime(monday, QTime(7, 30, 0)), true, QTime(), weekdays, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutoPowerOnDue(c.now, c.active, c.at, c.days), c.due) << c.name;
}

// An analyser that is off is switched on by the clock as by its own switch:
// the front panel shows the switch on, the analyser is reset and set up from
// the method, and it warms up. One that is already on is left alone.
TEST(AutoPowerOn, SwitchesOnlyAnAnalyserThatIsOff) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
    s.method.CurrentSettings.MthWarmupPeriod = 0;
    ASSERT_FALSE(s.inst->PowerOn);
    taken(h, s);
    s.engine->PowerOnByClock();
    // The set-up ends on the driver's own timers: the boost current 5 s after
    // the primary current, and a second later the lamp check reads both back.
    // Waited for, so none of it arrives during the second switch-on below.
    auto lampChecked = [&] {
        const QList<QByteArray> c = s.analyser->commands();
        const qsizetype boost = c.indexOf("!M00");
        return boost >= 0 && c.indexOf("?J", boost) > boost;
    };
    ASSERT_TRUE(tavtest::spinUntil(lampChecked, 10000)) << QByteArray(s.analyser->commands().join(' ')).toStdString();
    const QList<QByteArray> wire = taken(h, s);
    ASSERT_FALSE(wire.isEmpty());
    EXPECT_EQ(wire.first(), "!Z00");
    EXPECT_TRUE(wire.contains("!G1H"));
    EXPECT_TRUE(wire.contains("!G2H"));
    EXPECT_TRUE(s.inst->PowerOn);
    EXPECT_TRUE(s.inst->Panel.powerSwitchOn);
    EXPECT_EQ(s.window.texts(), (QStringList{"Warming Instrument 1", "Instrument 1 Ready"}));
    EXPECT_TRUE(s.run.IdleOn);

    const int statusBefore = s.window.status.size();
    s.engine->PowerOnByClock();
    EXPECT_EQ(taken(h, s), QList<QByteArray>()) << QByteArray(wire.join(' ')).toStdString();
    EXPECT_EQ(s.window.status.size(), statusBefore);
    EXPECT_TRUE(h.dialogs.texts().isEmpty());
}

// While the analyser warms up, Run, Idle, Setup and Control stay off; the
// warm-up's end makes it ready with all four on and the idle count running.
TEST(PowerSwitch, WarmingUpKeepsRunOffUntilReady) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
    s.method.CurrentSettings.MthWarmupPeriod = 5;
    emit s.inst->OnPower(s.inst.get(), true);
    EXPECT_EQ(s.window.texts(), QStringList{"Warming Instrument 1"});
    EXPECT_EQ(s.window.analyserControls, (QList<QList<bool>>{{false, false, false, false}}));
    EXPECT_FALSE(s.run.IdleOn);
    emit s.inst->OnWarmUp(s.inst.get());
    EXPECT_EQ(s.window.texts().last(), "Instrument 1 Ready");
    EXPECT_EQ(s.window.analyserControls.last(), (QList<bool>{true, true, true, true}));
    EXPECT_TRUE(s.run.IdleOn);
}
