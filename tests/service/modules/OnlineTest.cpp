/*
 * Runs the on-line window against a simulated module, from a click or a poll step down to the
 * bytes on a fake serial line and back to the labels, lights and dialogs. A rig joins the port,
 * the simulator and the window; tests act on the window's public controls, then read what the
 * simulator heard and which messages were shown. Faults such as a dropped, garbled or late reply
 * are set in the simulator before the action they should hit. Commands that await a reply finish
 * inside the click, so their outcome is checked directly, while poll replies need the event loop
 * to run. The remaining tests call the command, output and list helpers without a window.
 */
#include "ModuleFixture.h"
#include "service/Odometer.h"
#include "service/RadioGroup.h"
#include "service/TavorineInstCtrlPan.h"
#include "service/modules/MDIOnline.h"
#include "service/modules/ModuleLink.h"
#include "service/modules/OnlineLogic.h"
#include "service/modules/PortStatusLights.h"
#include "service/Gottle.h"
#include "sim/modules/ModuleSim.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace tav;
using namespace tav::svc;
using namespace modtest;

// One on-line window on a fake line with the module simulator at the far end.
struct OnlineRig {
    // The simulator is attached to the port before the window gets it, and the port opens last,
    // once the module type is set. So whatever the window sends after opening already has a
    // listener.
    OnlineRig(const QString& entry, const QString& folder) {
        port = new FakeSerialPort;
        link = std::make_unique<sim::FakeLink>(*port);
        sim = std::make_unique<sim::ModuleSim>(*link);
        frm = std::make_unique<TOnlineFrm>(nullptr, folder, port);
        frm->SetOnlineType(entry);
        port->open();
    }
    // The window goes first and takes the port with it; sim and link are destroyed after this
    // body, in reverse order of declaration.
    ~OnlineRig() {
        frm.reset(); // owns the port
    }
    // A borrowed pointer: the window deletes the port, so it is valid only while frm lives.
    FakeSerialPort* port;
    std::unique_ptr<sim::FakeLink> link;
    std::unique_ptr<sim::ModuleSim> sim;
    std::unique_ptr<TOnlineFrm> frm;
};

// Gives each test the short tick, an empty record of dialogs and a temporary folder of its own,
// which the rigs pass to the window as its folder.
class Online : public ModuleLine {};

// One control of one module type: act operates the control on a fresh window, and sent is the
// first command the simulator must then hear.
struct ControlCase {
    const char* entry;
    std::function<void(TOnlineFrm&)> act;
    const char* sent; // "" when nothing may be sent
};

// Each case gets its own rig, so the state of one control cannot change the byte another one
// builds.
TEST_F(Online, EachControlSendsItsCommandPerModuleType) {
    // Numeric controls go out as two hex digits: 200 becomes C8, 100 becomes 64. A check box on
    // the generic panel sets the bit of its index, so item 3 gives 08 and item 7 gives 80;
    // choosing the second port changes the letter from G to H.
    const QList<ControlCase> cases = {
        {"OnLine Liquid (37.413)", [](TOnlineFrm& f) { f.rgGain->SetItemIndex(2); }, "!B80"},
        {"OnLine Liquid (37.413)", [](TOnlineFrm& f) { f.rgMode->SetItemIndex(1); }, "!B30"},
        {"OnLine Liquid (37.413)", [](TOnlineFrm& f) { f.rgAnalysisGas->SetItemIndex(1); }, "!G1H"},
        {"OnLine Stack/Natural Gas", [](TOnlineFrm& f) { f.rgAnalysisGas->SetItemIndex(1); }, "!G2L"},
        {"OnLine Stack/Natural Gas", [](TOnlineFrm& f) { f.rgAnalysisGas->SetItemIndex(0); }, "!G2H"},
        {"OnLine Liquid (37.415)", [](TOnlineFrm& f) { f.rgAnalysisGas->SetItemIndex(1); }, "!G1L"},
        {"OnLine Liquid (37.413)", [](TOnlineFrm& f) { f.rgDryerGas->SetItemIndex(1); }, "!G2H"},
        {"OnLine Cell Room AA", [](TOnlineFrm& f) { f.rgPump->SetItemIndex(1); }, "!G3H"},
        {"OnLine Liquid (37.415)", [](TOnlineFrm& f) { f.rgPump->SetItemIndex(0); }, "!G0L"},
        {"OnLine Liquid (37.413)", [](TOnlineFrm& f) { f.rgGasSensor->SetItemIndex(1); }, "?M"},
        {"OnLine Liquid (37.415)", [](TOnlineFrm& f) { f.rgGasSensor->SetItemIndex(1); }, "?L"},
        {"OnLine Stack/Natural Gas", [](TOnlineFrm& f) { f.rgBlockValve->SetItemIndex(1); }, "!G6H"},
        {"OnLine Stack/Natural Gas", [](TOnlineFrm& f) { f.rgTrap1Cool->SetItemIndex(1); }, "!G5H"},
        {"OnLine Stack/Natural Gas", [](TOnlineFrm& f) { f.rgTrap2Flush->SetItemIndex(1); }, "!G4H"},
        {"OnLine Liquid (37.415)", [](TOnlineFrm& f) { f.rgHeater->SetItemIndex(1); }, "!G7H"},
        {"OnLine Generic", [](TOnlineFrm& f) { f.rgVici2->SetItemIndex(1); }, "!V08"},
        {"OnLine Generic", [](TOnlineFrm& f) { f.sePIDvalue->setValue(200); f.btnPID->click(); }, "!YC8"},
        {"OnLine Generic", [](TOnlineFrm& f) { f.CheckListBox1->item(3)->setCheckState(Qt::Checked); }, "!G08"},
        {"OnLine Generic", [](TOnlineFrm& f) { f.cbPort->setCurrentIndex(1); f.CheckListBox1->item(7)->setCheckState(Qt::Checked); }, "!H80"},
        // 37.445: "Pump" checked, "Gas1" unchecked (its bit set): $03.
        {"OnLine 37.445", [](TOnlineFrm& f) { f.CheckListBox2->item(0)->setCheckState(Qt::Checked); }, "!G03"},
        {"OnLine 37.445", [](TOnlineFrm& f) { f.rgInject1->SetItemIndex(1); }, "!V02"},
        {"OnLine 37.445", [](TOnlineFrm& f) { f.SpinEdit2->setValue(100); f.btnHeater2->click(); }, "!Y64"},
        {"OnLine 37.445", [](TOnlineFrm& f) { f.TrackBar1->setValue(0x40); f.btnSetCurrent2->click(); }, "!L40"},
        // "Sensors": Tag 1 "Gas 1" reads "?M", Tag 2 "Gas 2" reads "?L".
        {"OnLine 37.445", [](TOnlineFrm& f) { f.rbSensorGas1->click(); }, "?M"},
        {"OnLine Generic", [](TOnlineFrm& f) { f.rbSensorGas2->click(); }, "?L"},
        // Functions the module lacks: nothing goes out (never the last command again).
        {"OnLine Generic", [](TOnlineFrm& f) { f.rgPump->SetItemIndex(1); }, ""},
        {"OnLine Stack/Natural Gas", [](TOnlineFrm& f) { f.rgDryerGas->SetItemIndex(1); }, ""},
        {"OnLine Generic", [](TOnlineFrm& f) { f.rgSixPort->SetItemIndex(0); }, ""},
        {"OnLine 37.445", [](TOnlineFrm& f) { f.rgGasSensor->SetItemIndex(0); }, ""},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " -> " + c.sent);
        OnlineRig rig(c.entry, folder.path());
        ASSERT_TRUE(rig.frm->ResetInstrument());
        // The reset sends commands of its own; without clearing them the first one heard would not
        // be the control's.
        rig.sim->clearCommands();
        c.act(*rig.frm);
        // Also the time in which a wrongly sent command would turn up in the cases that expect
        // silence.
        spinFor(20);
        const QList<QByteArray> heard = rig.sim->commands();
        if (QByteArray(c.sent).isEmpty()) {
            EXPECT_TRUE(heard.isEmpty()) << heard.value(0).toStdString();
        } else {
            // Stops the test here on an empty list, since first() needs at least one element.
            ASSERT_FALSE(heard.isEmpty());
            // Only the first command is compared, because the window's poll may add queries behind
            // it.
            EXPECT_EQ(heard.first(), QByteArray(c.sent));
        }
        // An empty record shows that the reply was accepted in time, and that a function the
        // module lacks is passed over without a message.
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
    }
}

// The window is not shown here, so isVisible() would be false for all its children. isHidden()
// still tells the controls hidden on purpose from those merely waiting for their parent.
TEST_F(Online, LackingFunctionsAreHidden) {
    OnlineRig g("OnLine Generic", folder.path());
    EXPECT_TRUE(g.frm->rgPump->isHidden());
    EXPECT_TRUE(g.frm->rgSixPort->isHidden());
    OnlineRig kd("OnLine Stack/Natural Gas", folder.path());
    EXPECT_TRUE(kd.frm->rgDryerGas->isHidden());
    EXPECT_FALSE(kd.frm->grpTrap1->isHidden());
}

// The signal 0x0B0B puts the awaited letter B among the digits of a frame while the real reply is
// dropped. The wait must run out all the same, report the silence and leave the poll timer
// stopped.
TEST_F(Online, LetterWaitIsNotMetByDigitsOfASignalFrame) {
    OnlineRig rig("OnLine Liquid (37.413)", folder.path());
    rig.sim->setSignalRaw(0x0B0B);
    rig.sim->failNext(sim::ModuleSim::Fault::Dropped, 1, "!B");
    // Fires while the next line is still waiting for its reply, so the frame arrives inside that
    // wait.
    QTimer::singleShot(5, [&] { rig.sim->sendSignalFrame(); });
    rig.frm->rgGain->SetItemIndex(1);
    EXPECT_EQ(dialogs.texts(), QStringList{"Instrument not responding"});
    EXPECT_FALSE(rig.frm->Timer1.isActive());
}

// Sends the same gas command twice, first with an unreadable reply and then with a late one. Only
// the first may count as no answer.
TEST_F(Online, GarbledAndLateRepliesAndTheReplyFrame) {
    OnlineRig rig("OnLine Liquid (37.413)", folder.path());
    rig.sim->failNext(sim::ModuleSim::Fault::Garbled, 1, "!G");
    rig.frm->rgAnalysisGas->SetItemIndex(1);
    EXPECT_EQ(dialogs.texts(), QStringList{"Instrument not responding"});
    EXPECT_EQ(rig.frm->rgAnalysisGas->ItemIndex(), 0); // the gas did not switch
    // The record grows over the whole test; it is emptied so that the next check sees only
    // messages from the late reply.
    dialogs.shown.clear();
    rig.sim->setLateMs(500); // within 36 ticks
    rig.sim->failNext(sim::ModuleSim::Fault::Late, 1, "!G");
    rig.frm->rgAnalysisGas->SetItemIndex(1);
    EXPECT_TRUE(dialogs.texts().isEmpty());
    EXPECT_TRUE(rig.frm->Timer1.isActive());

    // "01F4,K80" to "?K": signal 50.0, primary 20.0.
    rig.sim->setByte('K', 0x80);
    // Picks the poll step that asks for K. This model's own cycle, as listed in PollOrderPerModel,
    // goes back and forth between ?D and ?A, so the step is set by hand.
    rig.frm->CheckNum = 3;
    rig.frm->PollTick();
    ASSERT_TRUE(spinUntil([&] { return rig.frm->lblPrimary->text() == "P:20.0"; }, 3000));
    // The four digits ahead of the comma are the signal in tenths: 0x01F4 is 500, shown as 50.0
    // and padded on the left.
    EXPECT_EQ(rig.frm->Signal->text(), "    50.0");
}

// The same input byte, 0x08, lights a different lamp by module type: the first on Stack/Natural
// Gas, the second on the 37.413.
TEST_F(Online, GasLightsByModuleType) {
    for (const char* entry : {"OnLine Stack/Natural Gas", "OnLine Liquid (37.413)"}) {
        OnlineRig rig(entry, folder.path());
        rig.sim->setByte('A', 0x08);
        rig.frm->CheckNum = 1;
        rig.frm->PollTick();
        // Waits for either lamp, so that a wrong one fails the comparisons below at once instead
        // of running into the time limit.
        ASSERT_TRUE(spinUntil([&] { return rig.frm->astGas1->Lit() || rig.frm->astGas2->Lit(); }, 3000));
        const bool kd = QByteArray(entry).contains("Stack");
        EXPECT_EQ(rig.frm->astGas1->Lit(), kd) << entry;
        EXPECT_EQ(rig.frm->astGas2->Lit(), !kd) << entry;
    }
}

// Each list runs at least one query into the next round, so it also proves where the cycle starts
// again.
TEST_F(Online, PollOrderPerModel) {
    struct Case {
        const char* entry;
        QList<QByteArray> order;
    };
    const QList<Case> cases = {
        {"OnLine Liquid (37.413)", {"?D", "?A", "?D", "?A"}},
        {"OnLine Cell Room AA", {"?D", "?A", "?D"}},
        {"OnLine Stack/Natural Gas", {"?D", "?A", "?D"}},
        {"OnLine Liquid (37.415)", {"?D", "?A", "?N", "?D"}},
        {"OnLine Generic", {"?D", "?A", "?N", "?K", "?J", "$V", "?Y", "?D"}},
        {"OnLine 37.445", {"?D", "?A", "?N", "?K", "?J", "$V", "?Y", "?D"}},
    };
    for (const Case& c : cases) {
        OnlineRig rig(c.entry, folder.path());
        // Counts commands rather than ticks, because one step can send two queries, as with ?K and
        // ?J. The limit of 20 ticks ends the loop if the poll falls silent, and the comparison
        // then shows what is missing.
        for (int i = 0; rig.sim->commands().size() < c.order.size() && i < 20; ++i) {
            rig.frm->PollTick();
            spinFor(5);
        }
        EXPECT_EQ(rig.sim->commands(), c.order) << c.entry;
    }
}

// With DSR low the poll must hold back its queries, and once the line has stayed low long enough
// the window gives up: one message, the soak test switched off and both timers stopped.
TEST_F(Online, DsrLowSendsNothingAndAfterTenSecondsStopsTheSoakTest) {
    writeFile(folder.filePath("swb.ini"), "[Valves]\nsize=2\nPort=H\nCommands=01,02\nDescription=One,Two\n");
    OnlineRig rig("OnLine Liquid (37.413)", folder.path());
    rig.frm->ChooseConfig(0);
    rig.frm->btnSoakTest->setChecked(true);
    rig.frm->Timer1.start();
    // Choosing the configuration has already sent its first valve command, which must not count as
    // sent under low DSR.
    rig.sim->clearCommands();
    rig.sim->setDsr(false);
    // Lets the window notice the changed line before the poll steps are made by hand.
    spinFor(20);
    for (int i = 0; i < 3; ++i)
        rig.frm->PollTick();
    spinFor(20);
    EXPECT_TRUE(rig.sim->commands().isEmpty());
    // The message comes from a timer, so the event loop has to run until it is recorded.
    ASSERT_TRUE(spinUntil([&] { return !dialogs.texts().isEmpty(); }, 5000));
    EXPECT_EQ(dialogs.texts(), QStringList{"Instrument not responding"});
    EXPECT_FALSE(rig.frm->btnSoakTest->isChecked());
    EXPECT_EQ(rig.frm->btnSoakTest->text(), "Start Soak Test");
    EXPECT_FALSE(rig.frm->TimerSoakTest.isActive());
    EXPECT_FALSE(rig.frm->Timer1.isActive());
}

// Both the serial test and the free command box must leave the poll timer running, although
// neither command is followed by a wait that would restart it.
TEST_F(Online, PollRunsAgainAfterUnawaitedCommands) {
    OnlineRig rig("OnLine Liquid (37.413)", folder.path());
    rig.frm->btnSerialTest->click();
    EXPECT_TRUE(rig.frm->Timer1.isActive());
    rig.frm->Timer1.stop();
    rig.frm->edtCmd->setText("?E01");
    rig.frm->btnSend->click();
    // Long enough for the command to arrive, yet short of the next poll: a query sent within it
    // would become the last command and fail the check below.
    spinFor(10);
    EXPECT_TRUE(rig.frm->Timer1.isActive());
    EXPECT_EQ(rig.sim->commands().last(), "?E01");
}

// The two low bits form a pair of which exactly one is set: lowered sets bit 1 and clears bit 0,
// raised does the reverse, and the upper bits stay. So FF lowered gives FE, and 10 raised gives
// 11. Digits that are not hex count as 0, which leaves 01.
TEST(OnlineLogic, SixPortValveSetsItsBits) {
    struct Case {
        const char* h;
        bool lowered;
        const char* out;
    } cases[] = {{"!H10", true, "!H12"}, {"!H10", false, "!H11"}, {"!H01", false, "!H01"},
                 {"!H01", true, "!H02"}, {"!HFF", true, "!HFE"}, {"!HZZ", false, "!H01"}};
    for (const Case& c : cases)
        EXPECT_EQ(SixPortCommand(c.h, c.lowered), QString(c.out)) << c.h;
}

// With nothing checked the byte is 02, because one output works the other way round. Items 1 and 5
// together clear that 02 and set 80. All seven give B5, five set bits: the last item adds none to
// this byte and is sent by a command of its own, as the next test shows.
TEST(OnlineLogic, Outputs37445) {
    EXPECT_EQ(Outputs37445({false, false, false, false, false, false, false}), 0x02);
    EXPECT_EQ(Outputs37445({true, true, true, true, true, true, true}), 0xB5);
    EXPECT_EQ(Outputs37445({false, true, false, false, false, true, false}), 0x80);
}

// The valve has no bit in the output byte, so G stays at 02 and a second command carries it.
TEST_F(Online, Mfc2ValveAlsoSendsHash) {
    OnlineRig rig("OnLine 37.445", folder.path());
    rig.frm->CheckListBox2->item(6)->setCheckState(Qt::Checked);
    spinFor(10);
    // Only the first two commands are compared, as the poll is running again by then.
    EXPECT_EQ(rig.sim->commands().mid(0, 2), (QList<QByteArray>{"!G02", "!#00"}));
    EXPECT_TRUE(rig.frm->Timer1.isActive());
}

// Out-of-range values stop at the nearest end rather than wrapping: keeping just the low byte
// would turn 300 into 2C and -4 into FC.
TEST(OnlineLogic, HexArgumentsAreClampedToOneByte) {
    EXPECT_EQ(Hex2(300), "FF");
    EXPECT_EQ(Hex2(-4), "00");
    EXPECT_EQ(Hex2(0xC8), "C8");
}

// Takes the soak test through its configuration file: stepping in a circle, counting rounds,
// sharing valve bits with the six-port control, and meeting sections that are partly or wholly
// unusable.
TEST_F(Online, SoakTestFromSwbIni) {
    writeFile(folder.filePath("swb.ini"), "[Valves]\nsize=3\nPort=H\nCommands=01,02,04\nDescription=One,Two,Four\n"
                                          "[TooBig]\nsize=5\nPort=H\nCommands=01,02\nDescription=One,Two\n"
                                          "[BadPort]\nsize=1\nPort=HH\nCommands=01\n"
                                          "[37.413RWT]\nsize=1\nPort=H\nCommands=20\nDescription=Rinse\n");
    // The file has to be written before this, since the window fills its list of configurations
    // while the rig is being built.
    OnlineRig rig("OnLine Liquid (37.413)", folder.path());
    // Sections with errors are listed too; their problems are reported when they are chosen.
    ASSERT_EQ(rig.frm->cbConfigList->count(), 4);
    rig.frm->ChooseConfig(0);
    EXPECT_TRUE(rig.frm->btnSoakTest->isEnabled());
    rig.frm->btnSoakTest->setChecked(true);
    EXPECT_EQ(rig.frm->btnSoakTest->text(), "Stop Soak Test");
    EXPECT_FALSE(rig.frm->cbConfigList->isEnabled());
    // Choosing the section sent !H01, so three steps send !H02, !H04 and, back at the start, !H01
    // again.
    for (int i = 0; i < 3; ++i)
        rig.frm->SoakTick();
    spinFor(10);
    QList<QByteArray> valves;
    // Other traffic such as poll queries shares the line, so only the commands to the valve port
    // are kept.
    for (const QByteArray& c : rig.sim->commands())
        if (c.startsWith("!H"))
            valves << c;
    EXPECT_EQ(valves, (QList<QByteArray>{"!H01", "!H02", "!H04", "!H01"}));
    // Counts full rounds, not steps: it rises on the return to the first command, which has
    // happened once so far.
    EXPECT_EQ(rig.frm->Odometer1->Value(), 1u);
    // After the soak step the 6 Port Valve works on the step's bits.
    rig.frm->btnSoakTest->setChecked(false);
    // These two steps send !H02 and !H04 and stay within the round, so the counter remains at 1.
    rig.frm->SoakTick();
    rig.frm->SoakTick(); // !H04
    rig.frm->rgSixPort->SetItemIndex(0);
    // The last step left 04 on the port. Lowering the valve sets bit 1 and clears bit 0, giving
    // 06, so the soak step's own bit is kept.
    EXPECT_EQ(rig.sim->commands().last(), "!H06");

    // The counter wraps from its limit to 0.
    rig.frm->Odometer1->SetValue(9999);
    // The sequence stands at its last command, so this step closes a round and the counter moves
    // on from 9999.
    rig.frm->SoakTick();
    EXPECT_EQ(rig.frm->Odometer1->Value(), 0u);

    dialogs.shown.clear();
    // The section claims five commands but lists two: the user is told, and the two that exist are
    // still loaded.
    rig.frm->ChooseConfig(1); // size larger than the list
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].startsWith("Bad section [TooBig] in swb.ini")) << dialogs.texts()[0].toStdString();
    EXPECT_EQ(rig.frm->ValveCommand, (QStringList{"!H01", "!H02"}));

    dialogs.shown.clear();
    // The section's port has two letters, so no valve command can be built; the earlier section's
    // commands must not stay behind, and the start button is disabled.
    rig.frm->ChooseConfig(2); // a bad port: nothing to run
    EXPECT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(rig.frm->ValveCommand.isEmpty());
    EXPECT_FALSE(rig.frm->btnSoakTest->isEnabled());

    rig.sim->clearCommands();
    // The exact list below also shows that moving the selection does not send by itself, as !H20
    // is heard just once.
    rig.frm->cbConfigList->setCurrentIndex(3);
    rig.frm->ChooseConfig(3);
    // For this section the first valve command is followed by !H7H, which is not among the
    // commands listed in the file.
    EXPECT_EQ(rig.sim->commands(), (QList<QByteArray>{"!H20", "!H7H"}));
}

// The list is the one of the folder the program was started in (the current
// directory), read again at each activation; one beside the program is not used.
TEST_F(Online, CommandsTxtComesFromTheCurrentDirectoryAndBadLinesAreRefused) {
    // The current directory belongs to the whole process. Putting it back in a destructor also
    // covers an ASSERT that leaves the test early, which would otherwise change the directory for
    // the tests after it.
    struct CurrentDir {
        const QString old = QDir::currentPath();
        ~CurrentDir() { QDir::setCurrent(old); }
    } restore;
    QTemporaryDir startedIn, elsewhere;
    // The two lists have different descriptions, so the text in the box tells which file was read.
    writeFile(startedIn.filePath("commands.txt"), "CMD_!Z00\tReset everything\r\n");
    writeFile(folder.filePath("commands.txt"), "CMD_?A\tBeside the program\r\n");
    ASSERT_TRUE(QDir::setCurrent(startedIn.path()));
    {
        OnlineRig rig("OnLine Liquid (37.413)", folder.path());
        rig.frm->LoadCommands();
        rig.frm->LoadCommands(); // each activation refills, never appends
        ASSERT_EQ(rig.frm->cbCmdDescription->count(), 1);
        EXPECT_EQ(rig.frm->cbCmdDescription->itemText(0), "Reset everything");
        // Started elsewhere, with no list there: the built-in one.
        ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
        // The same window, loaded again after the directory changed: entries from the first folder
        // must give way to the built-in ones.
        rig.frm->LoadCommands();
        EXPECT_EQ(rig.frm->cbCmdDescription->count(), 51);
        EXPECT_EQ(rig.frm->cbCmdDescription->itemText(44), "Reset all ports");
    }
    QByteArray text = "CMD_?A\tPort A\r\nno tab here\r\nCMD?D\tno underscore\r\n\r\nCMD_!G1H\tGas on\r\n";
    writeFile(elsewhere.filePath("commands.txt"), text);
    {
        OnlineRig rig("OnLine Liquid (37.413)", folder.path());
        rig.frm->LoadCommands();
        EXPECT_EQ(rig.frm->cbCmdDescription->count(), 2);
        EXPECT_EQ(rig.frm->CMD_list.problems.size(), 2);
        EXPECT_TRUE(rig.frm->CMD_list.problems[0].startsWith("commands.txt line 2:"));
        EXPECT_TRUE(rig.frm->CMD_list.problems[1].startsWith("commands.txt line 3:"));
        EXPECT_FALSE(rig.frm->lblListProblems->text().isEmpty());
    }
    QByteArray many;
    for (int i = 0; i < 120; ++i)
        many += "CMD_?A\tline " + QByteArray::number(i + 1) + "\n";
    const CommandList l = ParseCommandLines(QString::fromLatin1(many).split('\n'), "commands.txt");
    EXPECT_EQ(l.entries.size(), kMaxCommands);
    ASSERT_EQ(l.problems.size(), 1);
    EXPECT_TRUE(l.problems[0].startsWith("commands.txt line 102:"));
}

// Refused text must reach the user as one message containing the given word, with nothing sent. An
// odd count of digits, as in !J7, is refused, while !G1H passes although its H is not a hex digit.
TEST_F(Online, FreeCommandBoxSendsOnlyWellFormedCommands) {
    struct Case {
        const char* text;
        bool sent;
        const char* why;
    } cases[] = {
        {"?E01", true, ""},   {"!G1H", true, ""},        {"!Z00", true, ""},    {"$V", true, ""},
        {"!CXX", false, "x"}, {"!J7G", false, "hexadecimal"}, {"HELLO", false, "begins"}, {"!J7", false, "even"},
        {"", false, "prefix"},
    };
    for (const Case& c : cases) {
        OnlineRig rig("OnLine Liquid (37.413)", folder.path());
        // The record belongs to the fixture and outlives each rig, so messages of the previous
        // case have to be dropped here.
        dialogs.shown.clear();
        rig.frm->edtCmd->setText(c.text);
        rig.frm->btnSend->click();
        spinFor(5);
        EXPECT_EQ(!rig.sim->commands().isEmpty(), c.sent) << c.text;
        if (!c.sent) {
            ASSERT_EQ(dialogs.texts().size(), 1) << c.text;
            EXPECT_TRUE(dialogs.texts()[0].contains(c.why)) << dialogs.texts()[0].toStdString();
        }
    }
}

// If the off command gets no answer the heater may still be hot, so the control goes back to on
// and the user is told. The timer started with the heater is the second way to switch it off.
TEST_F(Online, HeaterThatDidNotSwitchOffIsShownOnAndTrapTimerSwitchesItOff) {
    OnlineRig rig("OnLine Stack/Natural Gas", folder.path());
    rig.frm->rgTrap1Heat->SetItemIndex(1);
    EXPECT_TRUE(rig.frm->Trap1Timer.isActive());
    rig.sim->failNext(sim::ModuleSim::Fault::Dropped, 1, "!G0L");
    rig.frm->rgTrap1Heat->SetItemIndex(0);
    EXPECT_EQ(rig.frm->rgTrap1Heat->ItemIndex(), 1);
    EXPECT_EQ(dialogs.texts(), QStringList{"Instrument not responding"});
    // The timer (15 s on the 55 ms base, 0.55 s here) switches it off.
    rig.sim->clearCommands();
    // Starts the full interval afresh, whatever the failed attempt left of it.
    rig.frm->Trap1Timer.start();
    ASSERT_TRUE(spinUntil([&] { return rig.sim->commands().contains("!G0L"); }, 5000));
    EXPECT_EQ(rig.frm->rgTrap1Heat->ItemIndex(), 0);
}

// A send on a closed port tries to open it first, so the reason the port gives for failing to open
// ends up in the message, next to the command that was lost.
TEST_F(Online, SendErrorsAreReported) {
    OnlineRig rig("OnLine Liquid (37.413)", folder.path());
    rig.port->close();
    rig.port->setOpenError("Device is gone");
    rig.frm->rgAnalysisGas->SetItemIndex(1);
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_EQ(dialogs.texts()[0], "Could not send \"!G1H\": Device is gone");
}

// There is one sensors group for two panels; the window places it on whichever panel belongs to
// the module type.
TEST_F(Online, SensorsGroupSitsOnTheGenericAnd37445Panels) {
    struct Case {
        const char* entry;
        bool onGeneric, on37445;
    } cases[] = {{"OnLine Generic", true, false},
                 {"OnLine 37.445", false, true},
                 {"OnLine Liquid (37.413)", false, false},
                 {"OnLine Stack/Natural Gas", false, false}};
    for (const Case& c : cases) {
        OnlineRig rig(c.entry, folder.path());
        // isVisible() is true only once the window itself is shown, so the checks below depend on
        // this.
        rig.frm->show();
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(rig.frm->grpSensors->isVisible(), c.onGeneric || c.on37445);
        EXPECT_EQ(rig.frm->pnlGeneric->isVisible(), c.onGeneric);
        EXPECT_EQ(rig.frm->pnl37445->isVisible(), c.on37445);
        if (c.onGeneric || c.on37445)
            EXPECT_EQ(rig.frm->grpSensors->parentWidget(), c.onGeneric ? rig.frm->pnlGeneric : rig.frm->pnl37445);
        // The old "Gas Sensor" group has no command on these modules.
        EXPECT_EQ(rig.frm->grpSensor->isVisible(), !(c.onGeneric || c.on37445));
    }
}

// Sets the simulator's bytes, runs single poll steps and checks how each value appears on this
// module's panel.
TEST_F(Online, RepliesShowOnThe37445PanelAndTheBucket) {
    OnlineRig rig("OnLine 37.445", folder.path());
    TOnlineFrm& f = *rig.frm;
    // One poll step, until the reply to its last query (with that letter) is shown.
    auto poll = [&](int checkNum, char letter) {
        // Emptying the reply box matters as much as clearing the commands: an old reply with the
        // same letter would otherwise end the wait before the new one arrives.
        rig.sim->clearCommands();
        f.edtRelply->clear();
        f.CheckNum = checkNum;
        f.PollTick();
        // Everything after the first comma is compared, so in "01F4,D00" the letter is D. A step
        // may send several queries, and the letter given must be that of the last one. A failure
        // here leaves only the lambda, and the test goes on.
        ASSERT_TRUE(spinUntil([&] { return f.edtRelply->text().section(u',', 1).startsWith(QLatin1Char(letter)); }))
            << QByteArray(rig.sim->commands().join(' ')).toStdString() << " reply " << f.edtRelply->text().toStdString();
    };
    // Sensor reading: Round((byte - 49) / 1.37).
    rig.sim->setByte('M', 49 + 137);
    // The byte is 186, and (186 - 49) / 1.37 is 100. The click returns with the reply already
    // read, so no wait is needed.
    f.rbSensorGas1->click();
    EXPECT_EQ(f.edtGasSensorRding->text(), "100");
    EXPECT_EQ(f.Gas->text(), "100");
    // The test polls by hand: the window's own poll, started by the click, would
    // send its queries in between, and a reply would meet another command.
    f.Timer1.stop();

    // Bucket level from inputs 2 and 3 (lit while their bit is clear); the last rule that applies wins.
    struct Level {
        int byte;
        TGottleFill fill;
    } levels[] = {{0x00, bf100}, {0x02, bf50}, {0x04, bf10}, {0x06, bf10}, {0xF9, bf100}};
    for (const Level& l : levels) {
        rig.sim->setByte('D', l.byte);
        poll(0, 'D');
        EXPECT_EQ(f.Bottle1->Fill(), l.fill) << l.byte;
    }

    rig.sim->setByte('K', 0x80);
    rig.sim->setByte('J', 0xFF);
    // This step asks for K and then J, so waiting for J means that the K reply has been read as
    // well.
    poll(3, 'J');
    ASSERT_TRUE(spinUntil([&] { return f.lblBoost2->text() == "B:60.0"; }, 3000));
    EXPECT_EQ(f.lblPrimary2->text(), "P:20.0");

    // Hex 05 sets bits 0 and 2, which tick the two A boxes and leave the B boxes empty.
    rig.sim->setByte('V', 0x05);
    poll(4, 'V');
    EXPECT_TRUE(f.cbxA1_37445->isChecked());
    EXPECT_FALSE(f.cbxB1_37445->isChecked());
    EXPECT_TRUE(f.cbxA2_37445->isChecked());
    EXPECT_FALSE(f.cbxB2_37445->isChecked());
    EXPECT_TRUE(f.cbxA1->isChecked()); // the generic panel's boxes follow too
    // Every box must also be cleared again, not just ticked, when its bit goes away.
    rig.sim->setByte('V', 0x00);
    poll(4, 'V');
    for (QCheckBox* b : {f.cbxA1_37445, f.cbxB1_37445, f.cbxA2_37445, f.cbxB2_37445})
        EXPECT_FALSE(b->isChecked());

    // The temperature is the plain byte value: 0x42 is 66, and likewise C8 further down is 200.
    rig.sim->setByte('Y', 0x42);
    poll(5, 'Y');
    EXPECT_EQ(f.lblPIDTemp2->text(), "66");
    rig.sim->setByte('N', 0xC8);
    rig.sim->setByte('A', 0x10);
    poll(1, 'A');
    poll(2, 'N');
    EXPECT_EQ(f.lblFlame2->text(), "Present");
    EXPECT_EQ(f.lblFlameTemp2->text(), "200");
}

// The two lamp currents go out one after the other, with a timer between them. The button stays
// disabled until the second is done, so a second press cannot mix two pairs of values.
TEST_F(Online, LampCurrentSendsPrimaryThenTheBoostSetAtThePress) {
    ScopedTiming slower(10.0); // waits of 18 ticks keep a margin on a loaded machine
    struct Case {
        const char* entry;
        std::function<QSlider*(TOnlineFrm&)> primary, boost;
        std::function<QPushButton*(TOnlineFrm&)> button;
    };
    const QList<Case> cases = {
        {"OnLine Generic", [](TOnlineFrm& f) { return f.tbPrimary; }, [](TOnlineFrm& f) { return f.tbBoost; },
         [](TOnlineFrm& f) { return f.btnSetCurrent; }},
        {"OnLine 37.445", [](TOnlineFrm& f) { return f.TrackBar1; }, [](TOnlineFrm& f) { return f.TrackBar2; },
         [](TOnlineFrm& f) { return f.btnSetCurrent2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        OnlineRig rig(c.entry, folder.path());
        TOnlineFrm& f = *rig.frm;
        c.primary(f)->setValue(0x30);
        c.boost(f)->setValue(0xA0);
        c.button(f)->click();
        // The click has returned after the primary current was answered; the boost is still
        // pending, which the timer shows.
        EXPECT_FALSE(c.button(f)->isEnabled());
        EXPECT_TRUE(f.TimerBoostCurent.isActive());
        c.boost(f)->setValue(0x10); // moved while the boost waits: the pressed value goes out
        ASSERT_TRUE(spinUntil([&] { return c.button(f)->isEnabled(); }, 5000));
        // Set commands begin with an exclamation mark, so this filter leaves the poll's queries
        // out.
        QList<QByteArray> set; // the poll runs between the two
        for (const QByteArray& cmd : rig.sim->commands())
            if (cmd.startsWith('!'))
                set << cmd;
        EXPECT_EQ(set, (QList<QByteArray>{"!L30", "!MA0"}));
        EXPECT_TRUE(dialogs.texts().isEmpty());
    }
    // A primary current without reply: no boost, the button comes back.
    OnlineRig rig("OnLine Generic", folder.path());
    // Without an answer to the primary current the sequence ends at once: no timer is left running
    // that could send the boost later.
    rig.sim->failNext(sim::ModuleSim::Fault::Dropped, 1, "!L");
    rig.frm->btnSetCurrent->click();
    EXPECT_TRUE(rig.frm->btnSetCurrent->isEnabled());
    EXPECT_FALSE(rig.frm->TimerBoostCurent.isActive());
    EXPECT_EQ(dialogs.texts(), QStringList{"Instrument not responding"});
}

// Compares the lights with the state of the line through normal traffic, a change of DSR, a port
// that fails to open, and monitoring switched off.
TEST_F(Online, PortStatusLightsFollowTheLine) {
    using L = TPortStatusLights;
    OnlineRig rig("OnLine Liquid (37.413)", folder.path());
    L& lights = *rig.frm->StatusLights;
    lights.SetFlashMs(60000); // keep the flashes lit while we look
    // One exchange in both directions, so that the send and receive lights have something to show.
    ASSERT_TRUE(rig.frm->ResetInstrument());
    spinFor(10);
    EXPECT_TRUE(lights.Lit(L::ltTXD));
    EXPECT_TRUE(lights.Lit(L::ltRXD));
    EXPECT_TRUE(lights.Lit(L::ltDSR));
    EXPECT_TRUE(lights.Lit(L::ltCTS));
    EXPECT_FALSE(lights.Lit(L::ltDCD));
    EXPECT_FALSE(lights.Lit(L::ltERR));
    rig.sim->setDsr(false);
    ASSERT_TRUE(spinUntil([&] { return !lights.Lit(L::ltDSR); }, 2000));
    rig.sim->setDsr(true);
    ASSERT_TRUE(spinUntil([&] { return lights.Lit(L::ltDSR); }, 2000));

    // A failed send lights ERR until a command goes out again.
    rig.port->close();
    // The click below finds the port closed and cannot open it, which makes the send fail.
    rig.port->setOpenError("Device is gone");
    rig.frm->rgDryerGas->SetItemIndex(1);
    EXPECT_TRUE(lights.Lit(L::ltERR));
    EXPECT_FALSE(lights.Lit(L::ltDSR)); // a closed port shows no lines
    // With the error gone the repeated click opens the port again; ERR goes out and DSR shows the
    // live line once more.
    rig.port->setOpenError({});
    rig.frm->rgDryerGas->SetItemIndex(1);
    EXPECT_FALSE(lights.Lit(L::ltERR));
    EXPECT_TRUE(lights.Lit(L::ltDSR));

    lights.SetMonitoring(false);
    for (int i = 0; i < L::ltCount; ++i)
        EXPECT_FALSE(lights.Lit(L::Light(i))) << i;
    // Sends with monitoring off: traffic must not light TXD then.
    rig.frm->btnSerialTest->click();
    EXPECT_FALSE(lights.Lit(L::ltTXD));
}

// RI follows the ring line; BRK lights for a moment when a break arrives.
TEST_F(Online, RingAndBreakLightThePortStatus) {
    using L = TPortStatusLights;
    OnlineRig rig("OnLine Liquid (37.413)", folder.path());
    L& lights = *rig.frm->StatusLights;
    // Keeps the break light on long enough for the checks and both pictures.
    lights.SetFlashMs(60000);
    ASSERT_TRUE(rig.frm->ResetInstrument());
    EXPECT_FALSE(lights.Lit(L::ltRI));
    EXPECT_FALSE(lights.Lit(L::ltBRK));
    rig.sim->setRing(true);
    ASSERT_TRUE(spinUntil([&] { return lights.Lit(L::ltRI); }, 2000));
    rig.sim->sendBreak();
    ASSERT_TRUE(spinUntil([&] { return lights.Lit(L::ltBRK); }, 2000));
    EXPECT_TRUE(lights.Lit(L::ltDSR)); // the other lines keep their state
    rig.frm->show();
    rig.frm->adjustSize();
    spinFor(20);
    EXPECT_TRUE(QFile::exists(saveShot(&lights, "online-port-status-ri-brk")));
    EXPECT_TRUE(QFile::exists(saveShot(rig.frm.get(), "online-ri-brk")));

    rig.sim->setRing(false);
    ASSERT_TRUE(spinUntil([&] { return !lights.Lit(L::ltRI); }, 2000));
    // The break light goes out by itself.
    lights.SetFlashMs(20);
    // BRK is still lit from the first break, so the wait below cannot be met before the new,
    // shorter flash has ended.
    rig.sim->sendBreak();
    ASSERT_TRUE(spinUntil([&] { return !lights.Lit(L::ltBRK); }, 2000));

    // Without monitoring neither lights; a closed port shows no ring.
    lights.SetFlashMs(60000);
    lights.SetMonitoring(false);
    rig.sim->setRing(true);
    rig.sim->sendBreak();
    spinFor(20);
    EXPECT_FALSE(lights.Lit(L::ltRI));
    EXPECT_FALSE(lights.Lit(L::ltBRK));
    // Ring is a state, not an event: it was raised while monitoring was off and shows as soon as
    // monitoring is back.
    lights.SetMonitoring(true);
    EXPECT_TRUE(lights.Lit(L::ltRI));
    rig.port->close();
    EXPECT_FALSE(lights.Lit(L::ltRI));
}

// While one command waits for its reply, a timed soak step is held back and sent afterwards, but a
// click is refused and its control does not move.
TEST_F(Online, OneCommandAtATimeTimedCommandsWaitClicksAreRefused) {
    ScopedTiming slower(10.0); // waits of 18 ticks keep a margin on a loaded machine
    // The section has no descriptions; choosing it brings up no message all the same, which the
    // empty dialog record below relies on.
    writeFile(folder.filePath("swb.ini"), "[Valves]\nsize=3\nPort=H\nCommands=01,02,04\n");
    OnlineRig rig("OnLine Liquid (37.413)", folder.path());
    TOnlineFrm& f = *rig.frm;
    f.ChooseConfig(0);
    rig.sim->clearCommands();
    // The gas reply comes late; a soak step and a click fall into its wait.
    rig.sim->setLateMs(500);
    rig.sim->failNext(sim::ModuleSim::Fault::Late, 1, "!G1H");
    // Scaled like the other times, so it falls into the wait begun by the gas click below, ahead
    // of the late reply.
    QTimer::singleShot(int(SerialTiming::scaledMs(100)), &f, [&] {
        f.SoakTick();
        f.rgDryerGas->SetItemIndex(1);
    });
    f.rgAnalysisGas->SetItemIndex(1);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
    EXPECT_EQ(f.rgAnalysisGas->ItemIndex(), 1);
    // The soak step sends !H02, since !H01 went out when the section was chosen. It must follow
    // the gas command, not interrupt it.
    ASSERT_TRUE(spinUntil([&] { return rig.sim->commands().contains("!H02"); }, 3000));
    // Time for the refused click's command to appear, had it only been postponed.
    spinFor(20);
    EXPECT_EQ(rig.sim->commands(), (QList<QByteArray>{"!G1H", "!H02"}));
    EXPECT_NE(f.rgDryerGas->ItemIndex(), 1); // refused, nothing sent
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
}

// The poll's reply is late and the command's own reply is dropped, and both carry the same letter.
// If the late reply met the command's wait, the missing one would go unnoticed and no message
// would appear.
TEST_F(Online, PollReplyOnItsWayDoesNotMeetTheValveWait) {
    ScopedTiming slower(10.0); // waits of 18 ticks keep a margin on a loaded machine
    // "$V" is answered with the letter V, like the valve commands.
    struct Case {
        const char* entry;
        int checkNum;
        const char* poll;
        std::function<void(TOnlineFrm&)> act;
        const char* cmd;
    };
    const QList<Case> cases = {
        {"OnLine Generic", 4, "$V", [](TOnlineFrm& f) { f.rgVici1->SetItemIndex(0); }, "!V01"},
        {"OnLine 37.445", 4, "$V", [](TOnlineFrm& f) { f.rgInject2->SetItemIndex(1); }, "!V08"},
        {"OnLine Generic", 5, "?Y", [](TOnlineFrm& f) { f.btnPID->click(); }, "!Y00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        OnlineRig rig(c.entry, folder.path());
        dialogs.shown.clear();
        // Bits that tick the first A box, so the last check can tell that the poll's reply was
        // still evaluated.
        rig.sim->setByte('V', 0x05);
        rig.sim->setLateMs(300);
        rig.sim->failNext(sim::ModuleSim::Fault::Late, 1, c.poll);
        rig.sim->failNext(sim::ModuleSim::Fault::Dropped, 1, c.cmd);
        rig.frm->CheckNum = c.checkNum;
        rig.frm->PollTick();
        c.act(*rig.frm); // before the poll's reply is back
        // The command goes out after the query and is not sent a second time when its reply fails
        // to come.
        EXPECT_EQ(rig.sim->commands(), (QList<QByteArray>{c.poll, c.cmd}));
        EXPECT_EQ(dialogs.texts(), QStringList{"Instrument not responding"});
        if (c.checkNum == 4)
            EXPECT_TRUE(rig.frm->cbxA1->isChecked()); // the poll's reply was read as such
    }
}

// Writes one picture per module type for a person to look at; the test itself only checks that the
// file exists, not what it shows.
TEST_F(Online, Screenshots) {
    writeFile(folder.filePath("swb.ini"), "[Valves]\nsize=3\nPort=H\nCommands=01,02,04\nDescription=One,Two,Four\n");
    for (const char* entry : {"OnLine Cell Room AA", "OnLine Liquid (37.413)", "OnLine Stack/Natural Gas", "OnLine Liquid (37.415)",
                              "OnLine Generic", "OnLine 37.445"}) {
        OnlineRig rig(entry, folder.path());
        // Fills the soak test controls, so that they appear in the picture with content.
        rig.frm->ChooseConfig(0);
        rig.frm->show();
        rig.frm->LoadCommands();
        rig.frm->adjustSize();
        spinFor(20);
        const QString path = saveShot(rig.frm.get(), QString("online-%1").arg(InstTypeOf(entry)));
        EXPECT_TRUE(QFile::exists(path));
    }
}

} // namespace

// A commands.txt that is there but cannot be used (another account's link, a fifo,
// no rights) leaves the built-in list, with the reason among the list's problems;
// only a missing one is silent.
TEST(OnlineCommandList, UnusableListFileIsSaidAndTheBuiltInOneUsed) {
    struct Case {
        const char* what;
        std::function<void(const QString&)> make; // makes folder/commands.txt
        const char* problem;                        // in the one problem line, "" for none
    };
    // Any account other than the one running the test serves here.
    const uid_t other = 65534;
    const Case cases[] = {
        {"missing", [](const QString&) {}, ""},
        {"another account's link",
         [other](const QString& f) {
             // The target is an ordinary file that can be read, so the link's owner is what makes
             // this case different.
             ASSERT_EQ(::symlink("/etc/hostname", QFile::encodeName(f).constData()), 0);
             // lchown changes the link itself; chown would follow it and change the owner of the
             // target.
             ASSERT_EQ(::lchown(QFile::encodeName(f).constData(), other, other), 0);
         },
         "/etc/hostname"},
        {"fifo", [](const QString& f) { ASSERT_EQ(::mkfifo(QFile::encodeName(f).constData(), 0600), 0); },
         "Not a regular file"},
    };
    // Both failing and missing files must give a list of this length; the number is not repeated
    // here, so the built-in list can grow.
    const CommandList builtIn = BuiltInCommands();
    for (const Case& c : cases) {
        if (QString::fromLatin1(c.what).contains(QLatin1String("account")) && ::geteuid() != 0)
            continue; // giving a link to another account needs root
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        c.make(dir.filePath("commands.txt"));
        // Opening a fifo for reading normally blocks until a writer comes, so a loader that did
        // not look at the file type first would hang here instead of failing.
        const CommandList l = LoadCommandList(dir.path());
        EXPECT_EQ(l.entries.size(), builtIn.entries.size()) << c.what;
        if (*c.problem == 0) {
            EXPECT_TRUE(l.problems.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(l.problems.size(), 1) << c.what;
            EXPECT_TRUE(l.problems[0].startsWith("commands.txt: ")) << l.problems[0].toStdString();
            EXPECT_TRUE(l.problems[0].contains(QLatin1String(c.problem))) << l.problems[0].toStdString();
        }
    }
}

// Whatever size a member's commands.txt has, only a list's worth is read: a
// larger file (100 MiB of blank lines, a sparse 3 GiB one) leaves the built-in
// list with one problem that names the file, its size and the bound; a list of
// blank lines up to the bound is read to its end, line numbers kept.
TEST(OnlineCommandList, AListLargerThanAnyListIsNotReadAndNamed) {
    // A file made of blankLines newlines, then tail, then stretched to sparse bytes if that is not
    // 0.
    struct Case {
        const char* what;
        qint64 blankLines; // written as newlines
        qint64 sparse;     // then the file made this long (0: as written)
        const char* tail;  // after the blank lines
        bool refused;
    };
    // The tail is 22 bytes long, 15 for the first line and 7 for the second. With 21 bytes left
    // for it the file is one byte over the bound, and with 22 it fits exactly.
    const Case cases[] = {
        {"100 MiB of newlines", qint64(100) << 20, 0, "", true},
        {"sparse 3 GiB", 0, qint64(3) << 30, "", true},
        {"one byte over the bound", kMaxCommandListBytes - 21, 0, "CMD_!Z00\tReset\nno tab\n", true},
        {"blank lines up to the bound", kMaxCommandListBytes - 22, 0, "CMD_!Z00\tReset\nno tab\n", false},
    };
    const CommandList builtIn = BuiltInCommands();
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("commands.txt");
        {
            // The inner scope closes the file, so its content is written out before the loader
            // looks at it.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(QByteArray(c.blankLines, '\n')), c.blankLines);
            f.write(c.tail);
            // Stretching the file gives it its length without writing 3 GiB of data, where the
            // file system supports sparse files.
            if (c.sparse > 0)
                ASSERT_TRUE(f.resize(c.sparse)) << c.what;
        }
        const CommandList l = LoadCommandList(dir.path());
        if (c.refused) {
            // A file over the bound is refused as a whole: even the valid command in its tail must
            // not appear.
            EXPECT_EQ(l.entries.size(), builtIn.entries.size()) << c.what;
            ASSERT_EQ(l.problems.size(), 1) << c.what;
            const QString& p = l.problems[0];
            EXPECT_TRUE(p.startsWith("commands.txt: \"" + QFileInfo(path).absoluteFilePath() + "\" holds "))
                << p.toStdString();
            EXPECT_TRUE(p.contains(QString::number(QFileInfo(path).size()) + " bytes")) << p.toStdString();
            EXPECT_TRUE(p.contains("(1 MiB at most)")) << p.toStdString();
        } else {
            ASSERT_EQ(l.entries.size(), 1) << c.what;
            EXPECT_EQ(l.entries[0].command, "!Z00");
            ASSERT_EQ(l.problems.size(), 1);
            // Blank lines are skipped but counted: the command stands on line blankLines + 1 and
            // the line without a tab on blankLines + 2.
            EXPECT_TRUE(l.problems[0].startsWith(QString("commands.txt line %1:").arg(c.blankLines + 2)))
                << l.problems[0].toStdString();
        }
    }
}
