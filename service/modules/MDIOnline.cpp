/*
 * Controls a family of online instruments from one window. BuildUi creates the controls for all
 * the module types, and SetOnlineType then shows the ones that suit the chosen type. Clicks go
 * through SendAndWait, which stops the poll timer, sends one command and waits for the reply
 * letter, while PollTick sends the queries in between and OnLine decodes incoming lines into the
 * displays. Command tells OnLine how to read a reply, and pollAwaited_ names the poll reply still
 * due. Timed work (trap heaters, lamp boost, soak test) is queued with WhenIdle so that it does
 * not cut into a running wait.
 */
#include "service/modules/MDIOnline.h"

#include "platform/Dialogs.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "service/Gottle.h"
#include "service/Odometer.h"
#include "service/RadioGroup.h"
#include "service/TavorineInstCtrlPan.h"
#include "service/modules/ModuleLink.h"
#include "service/modules/PortStatusLights.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tav::svc {

namespace {
const QString kNotResponding = QStringLiteral("Instrument not responding");

// Index 0 is Off and index 1 is On; Output and Heat pick their command by this order.
TRadioGroup* offOn(const QString& caption, QWidget* parent) {
    auto* g = new TRadioGroup(caption, parent, 2);
    g->SetItems({"Off", "On"});
    return g;
}
} // namespace

// A port passed in becomes a child of the window and is deleted with it. Without a program folder
// the current directory is used to find swb.ini. BuildUi must run before the connections below,
// because they use the lights and StatusLights it creates.
TOnlineFrm::TOnlineFrm(QWidget* parent, const QString& programFolder, SerialPort* port)
    : QWidget(parent), port_(port ? port : ComPorts::create(this)),
      folder_(programFolder.isEmpty() ? QDir::currentPath() : programFolder) {
    if (port)
        port->setParent(this);
    setWindowTitle(QStringLiteral("OnLine Control"));
    setAttribute(Qt::WA_DeleteOnClose);
    port_->setSettings({2400, 7, Parity::None, 2});
    link_ = new ModuleLink(*port_, this);
    trigTimer_ = new TickTimer(this);
    // OnLine drops lines while Command is empty. This value lets the signal be shown before
    // anything was sent, and as it starts with neither "?" nor "$" no other display is touched.
    Command = QStringLiteral("!B00");
    BuildUi();

    // This sets the interval alone; the poll itself is started by a SendAndWait that succeeds.
    Timer1.setInterval(int(SerialTiming::scaledMs(2000)));
    Trap1Timer.setInterval(int(SerialTiming::scaledMs(15000)));
    Trap2Timer.setInterval(int(SerialTiming::scaledMs(60000)));
    TimerBoostCurent.setInterval(int(SerialTiming::scaledMs(5000)));
    // The boost value goes out once per lamp setting, so this timer must not repeat.
    TimerBoostCurent.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &TOnlineFrm::PollTick);
    // Timed commands wait for a command that is still waiting for its reply.
    connect(&Trap1Timer, &QTimer::timeout, this, [this] {
        // QTimer repeats by default; stopping it here keeps further timeouts from queuing more
        // switch-offs while the link is busy.
        Trap1Timer.stop();
        link_->WhenIdle(this, [this] { TrapExpired(rgTrap1Heat); });
    });
    connect(&Trap2Timer, &QTimer::timeout, this, [this] {
        Trap2Timer.stop();
        link_->WhenIdle(this, [this] { TrapExpired(rgTrap2Heat); });
    });
    connect(&TimerSoakTest, &QTimer::timeout, this, [this] { link_->WhenIdle(this, [this] { SoakTick(); }); });
    connect(&TimerBoostCurent, &QTimer::timeout, this, [this] {
        link_->WhenIdle(this, [this] {
            // The boost half of SetLamp, sent once the link is free. The button is released
            // whether or not the module answered, so that the user can try again.
            SendAndWait("!M" + Hex2(boostPending_), "M", 54);
            if (lampButton_)
                lampButton_->setEnabled(true);
        });
    });
    connect(link_, &ModuleLink::lineReceived, this, &TOnlineFrm::OnLine);
    // Goes dark when the link signals a read and is lit again by OnLine when a line arrives.
    connect(link_, &ModuleLink::reading, this, [this] { aslActive->SetLit(false); });
    StatusLights->Bind(port_);
    connect(link_, &ModuleLink::sent, StatusLights, &TPortStatusLights::Sent);
    connect(link_, &ModuleLink::sendFailed, StatusLights, &TPortStatusLights::SendFailed);
    connect(port_, &SerialPort::linesChanged, this, [this](ModemLines, unsigned ch) { OnLinesChanged(ch); });
    // DSR is looked at again when the time is up: a line that dropped and came back in the
    // meantime is not reported.
    connect(trigTimer_, &TickTimer::expired, this, [this] {
        if (!port_->dsr())
            LineLost();
    });

    const QString ini = QDir(folder_).filePath("swb.ini");
    cbConfigList->addItems(SoakSections(ini));
    // A combo box selects its first entry when filled, which would look like a chosen soak type
    // although no commands are loaded. Clearing it makes the user pick one.
    cbConfigList->setCurrentIndex(-1);
}

TOnlineFrm::~TOnlineFrm() {
    Timer1.stop();
    Trap1Timer.stop();
    Trap2Timer.stop();
    TimerSoakTest.stop();
    port_->close();
}

// The handlers look at InstType_ when clicked, not when built, so the controls can be made before
// the type is known. Starting states are set before the matching connect or with notification off,
// so that building the window sends nothing.
void TOnlineFrm::BuildUi() {
    auto* top = new QGridLayout(this);
    rgMode = new TRadioGroup("Mode Setting", this);
    rgMode->SetItems({"Ratio", "Reference", "Emission"});
    rgGain = new TRadioGroup("Gain Setting", this);
    rgGain->SetItems({"1", "10", "100", "1000"});
    connect(rgMode, &TRadioGroup::OnClick, this, &TOnlineFrm::ModeGain);
    connect(rgGain, &TRadioGroup::OnClick, this, &TOnlineFrm::ModeGain);

    grpSignal = new QGroupBox("Signal", this);
    auto* sg = new QGridLayout(grpSignal);
    // Each light takes two grid columns, one for the lamp and one for its caption, hence c * 2.
    auto light = [&](const QString& text, int r, int c) {
        auto* l = new TStatusLight(grpSignal);
        sg->addWidget(l, r, c * 2);
        sg->addWidget(new QLabel(text, grpSignal), r, c * 2 + 1);
        return l;
    };
    aslActive = light("Active", 0, 0);
    astGas1 = light("Gas 1", 0, 1);
    astGas2 = light("Gas 2", 0, 2);
    // Two rows of four: light 6 has i = 5 and lands in row 2, column 1.
    for (int i = 0; i < 8; ++i)
        ast[i] = light(QString::number(i + 1), 1 + i / 4, i % 4);
    Signal = new QLabel("0.0", grpSignal);
    Signal->setFrameShape(QFrame::Panel);
    Signal->setFrameShadow(QFrame::Sunken);
    Signal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Signal->setMinimumWidth(90);
    sg->addWidget(Signal, 3, 0, 1, 5);
    btnSerialTest = new QPushButton("Serial Test", grpSignal);
    sg->addWidget(btnSerialTest, 3, 5, 1, 3);
    // Empty letters mean that no reply is awaited; the call returns once the text is sent, and any
    // answer shows up in the reply field through OnLine.
    connect(btnSerialTest, &QPushButton::clicked, this, [this] { SendAndWait("!None", {}, 0); });

    grpGas = new QGroupBox("Gas Control", this);
    auto* gl = new QHBoxLayout(grpGas);
    rgAnalysisGas = offOn("Gas 1", grpGas);
    rgDryerGas = offOn("Gas 2", grpGas);
    gl->addWidget(rgAnalysisGas);
    gl->addWidget(rgDryerGas);
    // The commands are looked up for the current type. An empty one means that the type lacks this
    // output, and Output then clears the selection.
    connect(rgAnalysisGas, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) {
        Output(g, OnlineCommand(InstType_, OnlineControl::Gas1, 0), OnlineCommand(InstType_, OnlineControl::Gas1, 1));
    });
    connect(rgDryerGas, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) {
        Output(g, OnlineCommand(InstType_, OnlineControl::Gas2, 0), OnlineCommand(InstType_, OnlineControl::Gas2, 1));
    });

    rgPump = offOn("Pump Motor", this);
    grpPump = rgPump;
    connect(rgPump, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) {
        Output(g, OnlineCommand(InstType_, OnlineControl::PumpMotor, 0), OnlineCommand(InstType_, OnlineControl::PumpMotor, 1));
    });
    rgSixPort = new TRadioGroup("6 Port Valve", this, 2);
    rgSixPort->SetItems({"Lowered", "Return"});
    grpSixPort = rgSixPort;
    connect(rgSixPort, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) {
        // This type moves its valve with a pulse: the output of the wanted position goes high,
        // stays so for the pause, then goes low again. "B" pulses G6 and "A" pulses G3. If the
        // first command fails there is no pulse to end, and nothing more is sent.
        if (InstType_ == itLqd37415) {
            const bool b = g->ItemIndex() == 0;
            if (SendAndWait(b ? "!G6H" : "!G3H", "G", 36)) {
                Delay(2, 0);
                SendAndWait(b ? "!G6L" : "!G3L", "G", 36);
            }
            return;
        }
        if (InstType_ == itAA || InstType_ == itLqd) // the others have no such valve
            SendAndWait(SixPortCommand(HCommand, g->ItemIndex() == 0), "H", 36);
    });
    rgBlockValve = new TRadioGroup("Block Valve", this, 2);
    rgBlockValve->SetItems({"Close", "Open"});
    // Shows the valve as closed at the start without sending a command.
    rgBlockValve->SetItemIndex(0, false);
    grpBlock = rgBlockValve;
    connect(rgBlockValve, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) { Output(g, "!G6L", "!G6H"); });

    auto trap = [&](const QString& caption, TRadioGroup*& heat, TRadioGroup*& cool, TRadioGroup*& flush) {
        auto* box = new QGroupBox(caption, this);
        auto* l = new QHBoxLayout(box);
        heat = offOn("Heat", box);
        cool = offOn("Cool", box);
        flush = offOn("Flush", box);
        l->addWidget(heat);
        l->addWidget(cool);
        l->addWidget(flush);
        return box;
    };
    grpTrap1 = trap("Gold Trap 1", rgTrap1Heat, rgTrap1Cool, rgTrap1Flush);
    grpTrap2 = trap("Gold Trap 2", rgTrap2Heat, rgTrap2Cool, rgTrap2Flush);
    // Both heaters switch themselves off through their timers: trap 1 after 15 seconds and trap 2
    // after 60, before scaling.
    connect(rgTrap1Heat, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) { Heat(g, Trap1Timer, "!G0L", "!G0H"); });
    connect(rgTrap1Cool, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) { Output(g, "!G5L", "!G5H"); });
    connect(rgTrap1Flush, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) { Output(g, "!G3L", "!G3H"); });
    connect(rgTrap2Heat, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) { Heat(g, Trap2Timer, "!G7L", "!G7H"); });
    connect(rgTrap2Cool, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) { Output(g, "!G1L", "!G1H"); });
    connect(rgTrap2Flush, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) { Output(g, "!G4L", "!G4H"); });

    grpSensor = new QGroupBox("Gas Sensor", this);
    auto* snl = new QHBoxLayout(grpSensor);
    rgGasSensor = new TRadioGroup(QString(), grpSensor, 2);
    rgGasSensor->SetItems({"Gas 1", "Gas 2"});
    snl->addWidget(rgGasSensor);
    auto* readBox = new QGroupBox("Sensor Reading", grpSensor);
    auto* rl = new QHBoxLayout(readBox);
    Gas = new QLabel("0", readBox);
    Gas->setFrameShape(QFrame::Panel);
    Gas->setFrameShadow(QFrame::Sunken);
    Gas->setMinimumWidth(50);
    rl->addWidget(Gas);
    snl->addWidget(readBox);
    connect(rgGasSensor, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) {
        // The second character of a command is the letter its reply starts with, so "?M" waits for
        // "M". For a type without this sensor the command is empty and SendAndWait sends nothing.
        const QString c = OnlineCommand(InstType_, OnlineControl::GasSensor, g->ItemIndex());
        SendAndWait(c, c.mid(1, 1), 36);
    });

    grp415 = new QGroupBox("37.415 Only", this);
    auto* l415 = new QHBoxLayout(grp415);
    rgGas3 = offOn("Gas 3", grp415);
    rgHeater = offOn("Heater", grp415);
    edtTemp = new QLineEdit("200", grp415);
    edtTemp->setReadOnly(true);
    edtTemp->setMaximumWidth(60);
    l415->addWidget(rgGas3);
    l415->addWidget(rgHeater);
    l415->addWidget(new QLabel("Temperature", grp415));
    l415->addWidget(edtTemp);
    // G5 and G7 also drive the trap 1 cooler and the trap 2 heater above. What an output does
    // depends on the module type, and SetOnlineType decides which of these groups is shown.
    connect(rgGas3, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) { Output(g, "!G5L", "!G5H"); });
    connect(rgHeater, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) { Output(g, "!G7L", "!G7H"); });

    // Soak test.
    auto* soak = new QGroupBox("Soak Test", this);
    auto* skl = new QGridLayout(soak);
    btnSoakTest = new QPushButton("Start Soak Test", soak);
    btnSoakTest->setCheckable(true);
    // Stays disabled until ChooseConfig has loaded at least one valve command.
    btnSoakTest->setEnabled(false);
    SpinEdit1 = new QSpinBox(soak);
    SpinEdit1->setRange(1, 60);
    SpinEdit1->setValue(1);
    Odometer1 = new TOdometer(soak);
    Odometer1->SetDigitCount(4);
    cbConfigList = new QComboBox(soak);
    cbConfigList->setMinimumWidth(120);
    rgValveCmd = new TRadioGroup(QString(), soak, 9);
    skl->addWidget(btnSoakTest, 0, 0);
    skl->addWidget(new QLabel("Interval:", soak), 0, 1);
    skl->addWidget(SpinEdit1, 0, 2);
    skl->addWidget(new QLabel("minute(s)", soak), 0, 3);
    skl->addWidget(new QLabel("Counter", soak), 0, 4);
    skl->addWidget(Odometer1, 0, 5);
    skl->addWidget(new QLabel("Type:", soak), 0, 6);
    skl->addWidget(cbConfigList, 0, 7);
    skl->addWidget(rgValveCmd, 1, 0, 1, 8);
    connect(btnSoakTest, &QPushButton::toggled, this, &TOnlineFrm::SetSoakRunning);
    // activated reports picks by the user, so setting the index from code does not load a
    // configuration.
    connect(cbConfigList, &QComboBox::activated, this, &TOnlineFrm::ChooseConfig);
    connect(rgValveCmd, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) {
        // The item index is used directly on ValveCommand, so the two lists must have the same
        // order; an index outside the list, such as -1 for no selection, is ignored.
        const int i = g->ItemIndex();
        if (i < 0 || i >= ValveCommand.size())
            return;
        // Kept for the 6 port valve, whose command is derived from the last valve command chosen
        // here.
        HCommand = ValveCommand[i];
        if (SendAndWait(HCommand, HCommand.mid(1, 1), 36) && cbConfigList->currentText() == u"37.413RWT")
            SendAndWait("!H7H", "H", 36);
    });

    // Free command box.
    auto* cmdBox = new QGroupBox(this);
    auto* cl = new QGridLayout(cmdBox);
    cbCmdDescription = new QComboBox(cmdBox);
    cbCmdDescription->setMinimumWidth(260);
    edtCmd = new QLineEdit(cmdBox);
    edtCmd->setMinimumWidth(90);
    // textEdited fires for typing but not for setText, so the upper-case copy does not call this
    // handler again.
    connect(edtCmd, &QLineEdit::textEdited, this, [this](const QString& t) { edtCmd->setText(t.toUpper()); });
    btnSend = new QPushButton("Send", cmdBox);
    edtRelply = new QLineEdit(cmdBox);
    edtRelply->setReadOnly(true);
    edtRelply->setMinimumWidth(110);
    lblListProblems = new QLabel(cmdBox);
    lblListProblems->setStyleSheet("color: #a00000");
    lblListProblems->setWordWrap(true);
    // The list on its own row, the command and its reply below: the window fits a 1024-pixel screen.
    cl->addWidget(new QLabel("Command:", cmdBox), 0, 0);
    cl->addWidget(cbCmdDescription, 0, 1, 1, 4);
    cl->addWidget(new QLabel("Command:", cmdBox), 1, 0);
    cl->addWidget(edtCmd, 1, 1);
    cl->addWidget(btnSend, 1, 2);
    cl->addWidget(new QLabel("Reply:", cmdBox), 1, 3);
    cl->addWidget(edtRelply, 1, 4);
    cl->addWidget(lblListProblems, 2, 0, 1, 5);
    // Picking a description fills in the command but does not send it, so it can be edited first.
    connect(cbCmdDescription, &QComboBox::activated, this, [this](int i) {
        if (i >= 0 && i < CMD_list.entries.size())
            edtCmd->setText(CMD_list.entries[i].command.toUpper());
    });
    connect(btnSend, &QPushButton::clicked, this, &TOnlineFrm::SendFree);

    // Generic module panel.
    pnlGeneric = new QGroupBox("Select to set port bit High", this);
    auto* pg = new QGridLayout(pnlGeneric);
    cbPort = new QComboBox(pnlGeneric);
    // The position in this list is the index into PortID, and the text is the command letter
    // itself; PortBits uses both.
    cbPort->addItems({"G", "H", "%", "#"});
    CheckListBox1 = new QListWidget(pnlGeneric);
    for (int i = 0; i < 8; ++i) {
        auto* it = new QListWidgetItem(QString::number(i), CheckListBox1);
        it->setCheckState(Qt::Unchecked);
    }
    CheckListBox1->setFixedWidth(70);
    pg->addWidget(new QLabel("Port", pnlGeneric), 0, 0);
    pg->addWidget(cbPort, 0, 1);
    pg->addWidget(CheckListBox1, 1, 0, 3, 2);
    // Connected after the items were added and unchecked, since each of those changes would
    // otherwise send a port command.
    connect(CheckListBox1, &QListWidget::itemChanged, this, [this] { PortBits(); });
    connect(cbPort, &QComboBox::currentIndexChanged, this, [this](int p) {
        if (p < 0 || p > 3)
            return;
        // The ticks are restored from the byte kept for the newly chosen port. Without the blocker
        // each changed tick would run PortBits and send a half-restored byte to the module.
        const QSignalBlocker b(CheckListBox1);
        for (int i = 0; i < qMin(8, CheckListBox1->count()); ++i)
            CheckListBox1->item(i)->setCheckState((PortID[p] >> i) & 1 ? Qt::Checked : Qt::Unchecked);
    });
    pg->addWidget(BuildLampGroup(pnlGeneric, tbPrimary, tbBoost, lblPrimary, lblBoost, lblFlame, lblFlameTemp, btnSetCurrent), 0, 2,
                  4, 1);
    connect(btnSetCurrent, &QPushButton::clicked, this, [this] { SetLamp(btnSetCurrent, tbPrimary->value(), tbBoost->value()); });
    // The four valve commands use one bit each: 01 and 02 for A and B of the first valve, 04 and
    // 08 for the second. OnLine reads the "$V" reply with the same bits.
    rgVici1 = BuildValve("VICI 2 port valve 1", pnlGeneric, cbxA1, cbxB1, "!V01", "!V02");
    rgVici2 = BuildValve("VICI 2 port valve 2", pnlGeneric, cbxA2, cbxB2, "!V04", "!V08");
    pg->addWidget(rgVici1, 0, 4);
    pg->addWidget(cbxA1, 0, 5);
    pg->addWidget(cbxB1, 0, 6);
    pg->addWidget(rgVici2, 1, 4, 2, 1);
    pg->addWidget(cbxA2, 1, 5, 2, 1);
    pg->addWidget(cbxB2, 1, 6, 2, 1);
    pg->addWidget(BuildHeater("PID", pnlGeneric, lblPIDTemp, sePIDvalue, btnPID), 3, 4, 1, 3);
    connect(btnPID, &QPushButton::clicked, this, [this] { SendAndWait("!Y" + Hex2(sePIDvalue->value()), "Y", 36); });
    pg->setColumnStretch(7, 1);
    pnlGeneric->hide();

    // The 37.445's own panel.
    pnl37445 = new QGroupBox("Select to Set port bit High", this);
    auto* p5 = new QGridLayout(pnl37445);
    CheckListBox2 = new QListWidget(pnl37445);
    // The order matters: Outputs passes the ticks on by position and treats the seventh, index 6,
    // specially.
    for (const char* n : {"Pump", "Gas1", "Gas2", "Igniter", "Actuator", "MFC1 V", "MFC2 V"})
        (new QListWidgetItem(QString::fromLatin1(n), CheckListBox2))->setCheckState(Qt::Unchecked);
    CheckListBox2->setFixedWidth(100);
    p5->addWidget(CheckListBox2, 0, 0, 4, 1);
    connect(CheckListBox2, &QListWidget::itemChanged, this, [this] { Outputs(); });
    p5->addWidget(BuildLampGroup(pnl37445, TrackBar1, TrackBar2, lblPrimary2, lblBoost2, lblFlame2, lblFlameTemp2, btnSetCurrent2),
                  0, 1, 4, 1);
    connect(btnSetCurrent2, &QPushButton::clicked, this, [this] { SetLamp(btnSetCurrent2, TrackBar1->value(), TrackBar2->value()); });
    rgInject1 = BuildValve("Injection Port 1", pnl37445, cbxA1_37445, cbxB1_37445, "!V01", "!V02");
    rgInject2 = BuildValve("Injection Port 2", pnl37445, cbxA2_37445, cbxB2_37445, "!V04", "!V08");
    p5->addWidget(rgInject1, 0, 3);
    p5->addWidget(cbxA1_37445, 0, 4);
    p5->addWidget(cbxB1_37445, 0, 5);
    p5->addWidget(rgInject2, 1, 3, 2, 1);
    p5->addWidget(cbxA2_37445, 1, 4, 2, 1);
    p5->addWidget(cbxB2_37445, 1, 5, 2, 1);
    p5->addWidget(BuildHeater("Sample Heater", pnl37445, lblPIDTemp2, SpinEdit2, btnHeater2), 3, 3, 1, 3);
    connect(btnHeater2, &QPushButton::clicked, this, [this] { SendAndWait("!Y" + Hex2(SpinEdit2->value()), "Y", 36); });
    p5->setColumnStretch(6, 1);
    pnl37445->hide();

    // Must come before SetOnlineType, which moves this one group onto the panel that needs it.
    BuildSensors();
    StatusLights = new TPortStatusLights(this);

    top->addWidget(rgMode, 0, 0);
    top->addWidget(rgGain, 0, 1);
    top->addWidget(grpSignal, 0, 2, 2, 1);
    top->addWidget(grpGas, 1, 0, 1, 2);
    top->addWidget(rgPump, 2, 0);
    top->addWidget(rgSixPort, 2, 1);
    top->addWidget(rgBlockValve, 2, 2);
    top->addWidget(grpTrap1, 3, 0, 1, 2);
    top->addWidget(grpTrap2, 3, 2);
    top->addWidget(grpSensor, 4, 0, 1, 2);
    top->addWidget(grp415, 4, 2);
    top->addWidget(pnlGeneric, 5, 0, 1, 3);
    top->addWidget(pnl37445, 6, 0, 1, 3);
    top->addWidget(soak, 8, 0, 1, 3);
    top->addWidget(cmdBox, 9, 0, 1, 2);
    top->addWidget(StatusLights, 9, 2);
    // Special controls start hidden and appear once SetOnlineType knows the type.
    rgBlockValve->hide();
    grpTrap1->hide();
    grpTrap2->hide();
    grp415->hide();
}

// Adapts the window to the type found for the entry. Captions are replaced but their positions
// keep their meaning, because the handlers work with the index. For the generic type, for example,
// the pump, 6 port valve, gas and gas sensor groups disappear and pnlGeneric takes their place.
void TOnlineFrm::SetOnlineType(const QString& entry) {
    InstType_ = InstTypeOf(entry);
    const TInstType t = InstType_;
    if (t == itAA) {
        rgGain->SetItems({"1", "3", "10", "30"});
        rgMode->SetItems({"Absorption", "Reference", "Transmission"});
    }
    if (t == itLqd37415) {
        rgSixPort->SetItems({"B", "A"});
        grp415->show();
    }
    const bool kd = t == itKd;
    const bool generic = t == itGeneric || t == itLqd37445;
    // Controls for functions the module lacks are hidden: they have no command.
    rgPump->setVisible(!kd && !generic);
    rgSixPort->setVisible(!kd && !generic);
    rgBlockValve->setVisible(kd);
    grpTrap1->setVisible(kd);
    grpTrap2->setVisible(kd);
    rgDryerGas->setEnabled(!kd);
    rgDryerGas->setVisible(!kd);
    grpGas->setVisible(!generic);
    grpSensor->setVisible(!generic);
    pnlGeneric->setVisible(t == itGeneric);
    pnl37445->setVisible(t == itLqd37445);
    if (t == itGeneric)
        ShowSensorsOn(pnlGeneric);
    else if (t == itLqd37445)
        ShowSensorsOn(pnl37445);
}

// There is a single sensor group for two panels, so that OnLine has one set of displays to update.
// The cast relies on both panels having a grid layout.
void TOnlineFrm::ShowSensorsOn(QGroupBox* panel) {
    auto* l = static_cast<QGridLayout*>(panel->layout());
    grpSensors->setParent(panel);
    // Beside the lamp-current group.
    l->addWidget(grpSensors, 0, panel == pnlGeneric ? 3 : 2, 4, 1);
    // setParent hides a widget, so it has to be shown again after the move.
    grpSensors->show();
}

// Called once per panel; the reference parameters hand the new widgets back to that panel's
// members. The set button is left unconnected, because the caller knows which sliders belong to
// it.
QGroupBox* TOnlineFrm::BuildLampGroup(QWidget* parent, QSlider*& primary, QSlider*& boost, QLabel*& lp, QLabel*& lb,
                                      QLabel*& flame, QLabel*& flameTemp, QPushButton*& set) {
    auto* lamp = new QGroupBox("Lamp Current Setting", parent);
    auto* ll = new QGridLayout(lamp);
    primary = new QSlider(Qt::Horizontal, lamp);
    boost = new QSlider(Qt::Horizontal, lamp);
    for (QSlider* s : {primary, boost}) {
        // The slider value is sent as a single byte, hence 0 to 255.
        s->setRange(0, 255);
        s->setMinimumWidth(140);
    }
    primary->setProperty("Tag", 0);
    boost->setProperty("Tag", 1);
    lp = new QLabel("P:", lamp);
    lb = new QLabel("B:", lamp);
    lp->setMinimumWidth(45);
    flame = new QLabel(lamp);
    flameTemp = new QLabel(lamp);
    set = new QPushButton("Set Lamp Current", lamp);
    set->setToolTip("Set Lamp Current");
    ll->addWidget(primary, 0, 0, 1, 2);
    ll->addWidget(lp, 0, 2);
    ll->addWidget(boost, 1, 0, 1, 2);
    ll->addWidget(lb, 1, 2);
    ll->addWidget(new QLabel("Flame Status:", lamp), 2, 0);
    ll->addWidget(flame, 2, 1);
    ll->addWidget(flameTemp, 2, 2);
    ll->addWidget(set, 3, 0, 1, 3);
    return lamp;
}

// The radio buttons send the wanted position, while the two disabled check boxes show the position
// the module reports. The boxes are handed back for the caller to lay out. ca and cb are captured
// by value, as the handler outlives this call.
TRadioGroup* TOnlineFrm::BuildValve(const QString& caption, QWidget* parent, QCheckBox*& a, QCheckBox*& b, const QString& ca,
                                    const QString& cb) {
    auto* g = new TRadioGroup(caption, parent, 2);
    g->SetItems({"A", "B"});
    a = new QCheckBox("A", parent);
    b = new QCheckBox("B", parent);
    a->setEnabled(false);
    b->setEnabled(false);
    connect(g, &TRadioGroup::OnClick, this, [this, ca, cb](TRadioGroup* r) {
        if (r->ItemIndex() >= 0)
            SendAndWait(r->ItemIndex() == 0 ? ca : cb, "V", 36);
    });
    return g;
}

QGroupBox* TOnlineFrm::BuildHeater(const QString& caption, QWidget* parent, QLabel*& temp, QSpinBox*& value, QPushButton*& set) {
    auto* box = new QGroupBox(caption, parent);
    auto* l = new QHBoxLayout(box);
    temp = new QLabel("0", box);
    temp->setMinimumWidth(30);
    value = new QSpinBox(box);
    value->setRange(0, 255);
    set = new QPushButton("Set", box);
    l->addWidget(temp);
    l->addWidget(new QLabel("Temp", box));
    l->addWidget(value);
    l->addWidget(set);
    return box;
}

void TOnlineFrm::BuildSensors() {
    grpSensors = new QGroupBox("Sensors", this);
    auto* l = new QGridLayout(grpSensors);
    edtGasSensorRding = new QLineEdit("0", grpSensors);
    edtGasSensorRding->setReadOnly(true);
    edtGasSensorRding->setFixedWidth(60);
    rbSensorGas1 = new QRadioButton("Gas 1", grpSensors);
    rbSensorGas2 = new QRadioButton("Gas 2", grpSensors);
    rbSensorGas1->setProperty("Tag", 1);
    rbSensorGas2->setProperty("Tag", 2);
    Bottle1 = new TGottle(grpSensors);
    Bottle1->SetColour(QColor(0, 128, 0));
    Bottle1->SetFill(bf10);
    l->addWidget(new QLabel("SNSR Value", grpSensors), 0, 0);
    l->addWidget(new QLabel("R/W", grpSensors), 0, 1);
    l->addWidget(new QLabel("Bucket", grpSensors), 0, 2);
    l->addWidget(edtGasSensorRding, 1, 0, Qt::AlignTop);
    l->addWidget(rbSensorGas1, 1, 1, Qt::AlignTop);
    l->addWidget(rbSensorGas2, 2, 1, Qt::AlignTop);
    l->addWidget(Bottle1, 1, 2, 2, 1);
    l->setRowStretch(3, 1);
    // clicked is used instead of toggled, because toggled would also fire for the button that
    // loses the selection and send a second query.
    for (QRadioButton* b : {rbSensorGas1, rbSensorGas2})
        connect(b, &QRadioButton::clicked, this, [this, b] {
            const QString c = b->property("Tag").toInt() == 1 ? QStringLiteral("?M") : QStringLiteral("?L");
            SendAndWait(c, c.mid(1, 1), 36);
        });
    grpSensors->hide();
}

// Returns true once the command is sent and, if letters are given, answered by one of them within
// the ticks. An empty command or a busy link is refused without a message; a failed send or a
// missing reply is reported. The poll is stopped first and started again on success, so after a
// failure it rests until a later command succeeds.
bool TOnlineFrm::SendAndWait(const QString& cmd, const QString& letters, int ticks) {
    if (cmd.isEmpty())
        return false; // the module has no such function: nothing is sent
    if (link_->Busy())
        return false; // one command at a time: a click during a wait is refused
    Timer1.stop();
    if (!pollAwaited_.isEmpty()) {
        // A poll reply still on its way ("$V" answers with a V like the
        // valves, "?Y" with a Y like the PID) must not meet this command's wait.
        link_->WaitLetter(pollAwaited_, 18);
        // Cleared even if the late reply did not come, so that the next command does not wait for
        // it a second time.
        pollAwaited_.clear();
    }
    // Set before the send, since OnLine decodes a reply by the Command in force when it arrives.
    Command = cmd;
    if (!link_->Send(cmd)) {
        Dialogs::current().messageDlg(QStringLiteral("Could not send \"%1\": %2").arg(cmd, link_->LastError()), MsgType::Error,
                                      {MsgResult::Ok});
        return false;
    }
    if (letters.isEmpty()) {
        Timer1.start();
        return true;
    }
    if (link_->WaitLetter(letters, ticks)) {
        Timer1.start();
        return true;
    }
    Dialogs::current().messageDlg(kNotResponding, MsgType::Error, {MsgResult::Ok});
    return false;
}

bool TOnlineFrm::ResetInstrument() { return SendAndWait("!Z00", "V", 36); }

// Mode and gain travel in one byte, so the part that was not clicked is kept in its member and
// sent again with the new one.
void TOnlineFrm::ModeGain(TRadioGroup* g) {
    if (g == rgGain)
        GainPart_ = GainPartOf(g->ItemIndex());
    else
        ModePart_ = ModePartOf(g->ItemIndex());
    SendAndWait("!B" + Hex2(ModePart_ + GainPart_), "B", 54);
}

void TOnlineFrm::Output(TRadioGroup* g, const QString& off, const QString& on) {
    const int want = g->ItemIndex();
    const QString cmd = want == 1 ? on : off;
    // Checked here because SendAndWait would also return false for an empty command, and the code
    // below would then show the opposite position of an output that does not exist.
    if (cmd.isEmpty()) {
        g->SetItemIndex(-1, false); // the module has no such output
        return;
    }
    if (!SendAndWait(cmd, "G", 36))
        g->SetItemIndex(want == 1 ? 0 : 1, false); // the output did not change
}

// The timer starts only after the module acknowledged the heater, and switching off by hand stops
// it. A command that fails leaves the timer as it was.
void TOnlineFrm::Heat(TRadioGroup* g, QTimer& t, const QString& off, const QString& on) {
    const bool want = g->ItemIndex() == 1;
    const bool ok = SendAndWait(want ? on : off, "G", 36);
    if (!ok) {
        // Show the heater as it really is.
        g->SetItemIndex(want ? 0 : 1, false);
        return;
    }
    if (want)
        t.start();
    else
        t.stop();
}

void TOnlineFrm::TrapExpired(TRadioGroup* g) {
    (g == rgTrap1Heat ? Trap1Timer : Trap2Timer).stop();
    if (g->ItemIndex() == 1)
        g->SetItemIndex(0);
}

void TOnlineFrm::SetLamp(QPushButton* button, int primary, int boost) {
    // The button stays disabled until the boost value has gone out about five seconds later, so
    // that a second click cannot replace boostPending_ in between.
    button->setEnabled(false);
    lampButton_ = button;
    boostPending_ = boost;
    // When the primary command fails the timer is not started, so no boost value follows, and the
    // button is released at once.
    if (!SendAndWait("!L" + Hex2(primary), "L", 18)) {
        button->setEnabled(true);
        return;
    }
    TimerBoostCurent.start();
}

// Sends the whole port as one byte. With items 0 and 3 ticked, b becomes 1 + 8 = 9.
void TOnlineFrm::PortBits() {
    int b = 0;
    for (int i = 0; i < qMin(8, CheckListBox1->count()); ++i)
        if (CheckListBox1->item(i)->checkState() == Qt::Checked)
            b |= 1 << i;
    const int p = qBound(0, cbPort->currentIndex(), 3);
    const QString letter = cbPort->itemText(p);
    // Remembered per port, so that switching cbPort away and back shows the same ticks.
    PortID[p] = b;
    SendAndWait("!" + letter + Hex2(b), letter, 36);
}

void TOnlineFrm::Outputs() {
    QList<bool> checked;
    for (int i = 0; i < CheckListBox2->count(); ++i)
        checked << (CheckListBox2->item(i)->checkState() == Qt::Checked);
    // value(6) gives false for a list that is too short, where an index would not be allowed. The
    // extra command for the seventh output goes out only after the first was acknowledged, and
    // waits for no reply.
    if (SendAndWait("!G" + Hex2(Outputs37445(checked)), "G", 36) && checked.value(6))
        SendAndWait("!#00", {}, 0);
}

void TOnlineFrm::PollTick() {
    // A poll started inside another's pause would send its query between that
    // poll's two, and the first one's reply would be read as this query's.
    if (link_->Busy() || polling_)
        return;
    // With DSR low nothing is sent; the supervision reports a lasting loss.
    if (!port_->dsr())
        return;
    const PollStep s = OnlinePollStep(InstType_, CheckNum);
    // Stored before the send, so a query that cannot be sent is passed over instead of being
    // repeated on the next tick.
    CheckNum = s.next;
    Command = s.commands.first();
    if (!link_->Send(Command))
        return;
    // The letter of "?A" is "A". SendAndWait uses it to let this reply in before its own command;
    // OnLine clears it when the reply arrives.
    pollAwaited_ = Command.mid(1, 1);
    if (s.commands.size() > 1) {
        {
            // The flag is on just for the pause, in which timers can still fire; the end of the
            // block resets it before the second query is sent.
            const QScopedValueRollback<bool> pausing(polling_, true);
            Delay(0, 500);
        }
        // Changed only after the pause, so that the first reply is still decoded under the first
        // query.
        Command = s.commands.at(1);
        if (link_->Send(Command))
            pollAwaited_ = Command.mid(1, 1);
    }
}

// Loss is suspected when DSR changes to low with DCD low as well. The 182 ticks, about ten
// seconds, give the line time to recover before LineLost is called.
void TOnlineFrm::OnLinesChanged(unsigned changed) {
    if ((changed & LineDsr) && !port_->dsr() && !port_->dcd())
        trigTimer_->arm(182);
}

void TOnlineFrm::LineLost() {
    // Everything is stopped before the message box opens, because the box holds up this method
    // until it is answered.
    Timer1.stop();
    aslActive->SetLit(false);
    astGas1->SetLit(false);
    astGas2->SetLit(false);
    if (btnSoakTest->isChecked())
        btnSoakTest->setChecked(false);
    Dialogs::current().messageDlg(kNotResponding, MsgType::Error, {MsgResult::Ok});
}

// The raw line is shown even when it cannot be decoded. A valid frame updates the signal whatever
// its letter; the remaining displays depend on Command being a "?" or "$" query and on the letter
// of the reply.
void TOnlineFrm::OnLine(const QString& line) {
    aslActive->SetLit(true);
    edtRelply->setText(line);
    const ReplyFrame f = DecodeFrame(line);
    if (!f.valid || Command.isEmpty())
        return;
    if (pollAwaited_ == f.letter)
        pollAwaited_.clear();
    Signal->setText(QString::asprintf("%8.1f", f.signal));
    const bool generic = InstType_ == itGeneric || InstType_ == itLqd37445;
    if (Command.startsWith(u'?')) {
        switch (f.letter.toLatin1()) {
        case 'A':
            // The two gas bits are swapped on this type: 0x08 is Gas 1 here and Gas 2 on the
            // others.
            if (InstType_ == itKd) {
                astGas1->SetLit(f.byte & 0x08);
                astGas2->SetLit(f.byte & 0x04);
            } else {
                astGas2->SetLit(f.byte & 0x08);
                astGas1->SetLit(f.byte & 0x04);
            }
            if (generic) {
                lblFlame->setText(f.byte & 0x10 ? "Present" : "Absent");
                // Both panels get the same text, here and below, so there is no need to know which
                // of them is visible.
                lblFlame2->setText(lblFlame->text());
            }
            break;
        case 'D':
            // The inputs are active low: a cleared bit lights its lamp.
            for (int i = 0; i < 8; ++i)
                ast[i]->SetLit(!(f.byte & (1 << i)));
            if (generic) {
                // The later tests override the earlier ones. Both lamps lit give bf100, just
                // ast[2] gives bf50, and just ast[1] or neither gives bf10. A byte of 0xF9 has
                // bits 1 and 2 clear and so shows bf100.
                if (ast[1]->Lit() && ast[2]->Lit())
                    Bottle1->SetFill(bf100);
                if (!ast[1]->Lit())
                    Bottle1->SetFill(bf50);
                if (!ast[2]->Lit())
                    Bottle1->SetFill(bf10);
            }
            break;
        case 'J':
            // The byte is scaled by 60/256, so 128 reads 30.0. The top value is set by hand,
            // because 255 would come out as 59.8 instead of the full 60.0.
            lblBoost->setText(QString::asprintf("B:%.1f", f.byte == 255 ? 60.0 : f.byte * 60.0 / 256));
            lblBoost2->setText(lblBoost->text());
            break;
        case 'K':
            // The same scaling with a full scale of 40: 64 reads 10.0, and 255 is shown as 40.0
            // instead of 39.8.
            lblPrimary->setText(QString::asprintf("P:%.1f", f.byte == 255 ? 40.0 : f.byte * 40.0 / 256));
            lblPrimary2->setText(lblPrimary->text());
            break;
        case 'L':
        case 'M':
            // A linear scale with an offset: 49 reads 0 and 186 reads 137 / 1.37 = 100. Bytes
            // below 49 give negative readings.
            Gas->setText(QString::number(qRound((f.byte - 49) / 1.37)));
            edtGasSensorRding->setText(Gas->text());
            break;
        case 'N':
            // The same letter feeds different displays: the heater temperature on the 37.415, the
            // flame temperature on the generic types. Other types ignore it.
            if (InstType_ == itLqd37415)
                edtTemp->setText(QString::number(f.byte));
            else if (generic) {
                lblFlameTemp->setText(QString::number(f.byte));
                lblFlameTemp2->setText(lblFlameTemp->text());
            }
            break;
        case 'Y':
            lblPIDTemp->setText(QString::number(f.byte));
            lblPIDTemp2->setText(lblPIDTemp->text());
            break;
        default:
            break;
        }
    } else if (Command.startsWith(u'$') && f.letter == u'V') {
        // A zero byte clears them all, which the bits give as well.
        QCheckBox* const boxes[2][4] = {{cbxA1, cbxB1, cbxA2, cbxB2}, {cbxA1_37445, cbxB1_37445, cbxA2_37445, cbxB2_37445}};
        // Bits 0 to 3 stand for A and B of valve 1, then A and B of valve 2. A byte of 0x06 ticks
        // B of the first valve and A of the second, on both panels.
        for (const auto& row : boxes)
            for (int i = 0; i < 4; ++i)
                row[i]->setChecked(f.byte & (1 << i));
    }
}

void TOnlineFrm::ChooseConfig(int index) {
    const QString name = cbConfigList->itemText(index);
    cbConfigList->setCurrentIndex(index);
    const SoakConfig c = LoadSoakConfig(QDir(folder_).filePath("swb.ini"), name);
    ConfigProblem = c.problem;
    // Must be set before SetItemIndex(0) below, whose click handler reads the command from this
    // list.
    ValveCommand = c.commands;
    rgValveCmd->SetItems(c.descriptions);
    // A problem is a warning, not a refusal: whatever commands were loaded can still be used.
    if (!c.problem.isEmpty())
        Dialogs::current().messageDlg(c.problem, MsgType::Warning, {MsgResult::Ok});
    if (ValveCommand.isEmpty()) {
        btnSoakTest->setEnabled(false);
        return;
    }
    // Selecting the first entry also sends its command, so the valve is in its first position
    // before the soak test starts.
    rgValveCmd->SetItemIndex(0);
    btnSoakTest->setEnabled(true);
}

// Reached through the button's checked state, whether the user clicks it or LineLost unchecks it.
// The type and the interval are locked while the test runs, because the timer takes its interval
// only at the start and SoakTick walks the loaded list.
void TOnlineFrm::SetSoakRunning(bool on) {
    if (on) {
        Odometer1->SetValue(0);
        btnSoakTest->setText("Stop Soak Test");
        cbConfigList->setEnabled(false);
        SpinEdit1->setEnabled(false);
        // Minutes to milliseconds: the largest entry, 60, gives 3,600,000 before scaling.
        TimerSoakTest.start(int(SerialTiming::scaledMs(qint64(SpinEdit1->value()) * 60000)));
    } else {
        btnSoakTest->setText("Start Soak Test");
        TimerSoakTest.stop();
        cbConfigList->setEnabled(true);
        SpinEdit1->setEnabled(true);
    }
}

void TOnlineFrm::SoakTick() {
    // Other work queued for the same idle moment may have started a command first; the step is
    // then queued again instead of being refused by SendAndWait and lost.
    if (link_->Busy()) {
        link_->WhenIdle(this, [this] { SoakTick(); });
        return;
    }
    const int n = int(ValveCommand.size());
    if (n == 0)
        return;
    int next = rgValveCmd->ItemIndex() + 1;
    // With three commands the index goes 0, 1, 2 and back to 0; the counter rises at each return
    // to 0, so it counts full rounds, not steps.
    if (next >= n) {
        next = 0;
        Odometer1->SetValue(Odometer1->Value() + 1);
    }
    rgValveCmd->setFocus();
    // The selection change sends the command through the click handler of rgValveCmd.
    rgValveCmd->SetItemIndex(next);
}

// Runs whenever the window is shown or activated, so that an edited list is picked up without
// reopening the window. The descriptions are added in the order of CMD_list.entries, because the
// combo box index is used to find the command.
void TOnlineFrm::LoadCommands() {
    // The lab keeps its own list where the program is started, not beside it.
    CMD_list = LoadCommandList(QDir::currentPath());
    cbCmdDescription->clear();
    for (const CommandEntry& e : CMD_list.entries)
        cbCmdDescription->addItem(e.description);
    lblListProblems->setText(CMD_list.problems.join("\n"));
    lblListProblems->setVisible(!CMD_list.problems.isEmpty());
}

void TOnlineFrm::SendFree() {
    const QString cmd = edtCmd->text().trimmed().toUpper();
    // An empty answer means that the command may be sent; otherwise the text explains the refusal
    // and is shown to the user.
    const QString why = FreeCommandProblem(cmd);
    if (!why.isEmpty()) {
        Dialogs::current().messageDlg(QStringLiteral("\"%1\" is not sent. %2").arg(cmd, why), MsgType::Warning, {MsgResult::Ok});
        return;
    }
    // No reply letter is awaited for a free command; its answer reaches the reply field through
    // OnLine.
    SendAndWait(cmd, {}, 0);
}

bool TOnlineFrm::event(QEvent* e) {
    // The event is only observed here; it still has to go on to QWidget for its normal handling.
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show)
        LoadCommands();
    return QWidget::event(e);
}

} // namespace tav::svc
