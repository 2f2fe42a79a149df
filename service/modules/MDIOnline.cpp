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
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tav::svc {

namespace {
const QString kNotResponding = QStringLiteral("Instrument not responding");

TRadioGroup* offOn(const QString& caption, QWidget* parent) {
    auto* g = new TRadioGroup(caption, parent, 2);
    g->SetItems({"Off", "On"});
    return g;
}
} // namespace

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
    Command = QStringLiteral("!B00");
    BuildUi();

    Timer1.setInterval(int(SerialTiming::scaledMs(2000)));
    Trap1Timer.setInterval(int(SerialTiming::scaledMs(15000)));
    Trap2Timer.setInterval(int(SerialTiming::scaledMs(60000)));
    TimerBoostCurent.setInterval(int(SerialTiming::scaledMs(5000)));
    TimerBoostCurent.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, &TOnlineFrm::PollTick);
    connect(&Trap1Timer, &QTimer::timeout, this, [this] { TrapExpired(rgTrap1Heat); });
    connect(&Trap2Timer, &QTimer::timeout, this, [this] { TrapExpired(rgTrap2Heat); });
    connect(&TimerSoakTest, &QTimer::timeout, this, &TOnlineFrm::SoakTick);
    connect(&TimerBoostCurent, &QTimer::timeout, this, [this] {
        SendAndWait("!M" + Hex2(tbBoost->value()), "M", 54);
        btnSetCurrent->setEnabled(true);
    });
    connect(link_, &ModuleLink::lineReceived, this, &TOnlineFrm::OnLine);
    connect(link_, &ModuleLink::reading, this, [this] { aslActive->SetLit(false); });
    connect(port_, &SerialPort::linesChanged, this, [this](ModemLines, unsigned ch) { OnLinesChanged(ch); });
    connect(trigTimer_, &TickTimer::expired, this, [this] {
        if (!port_->dsr())
            LineLost();
    });

    const QString ini = QDir(folder_).filePath("swb.ini");
    cbConfigList->addItems(SoakSections(ini));
    cbConfigList->setCurrentIndex(-1);
}

TOnlineFrm::~TOnlineFrm() {
    Timer1.stop();
    Trap1Timer.stop();
    Trap2Timer.stop();
    TimerSoakTest.stop();
    port_->close();
}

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
    auto light = [&](const QString& text, int r, int c) {
        auto* l = new TStatusLight(grpSignal);
        sg->addWidget(l, r, c * 2);
        sg->addWidget(new QLabel(text, grpSignal), r, c * 2 + 1);
        return l;
    };
    aslActive = light("Active", 0, 0);
    astGas1 = light("Gas 1", 0, 1);
    astGas2 = light("Gas 2", 0, 2);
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
    connect(btnSerialTest, &QPushButton::clicked, this, [this] { SendAndWait("!None", {}, 0); });

    grpGas = new QGroupBox("Gas Control", this);
    auto* gl = new QHBoxLayout(grpGas);
    rgAnalysisGas = offOn("Gas 1", grpGas);
    rgDryerGas = offOn("Gas 2", grpGas);
    gl->addWidget(rgAnalysisGas);
    gl->addWidget(rgDryerGas);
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
        if (InstType_ == itLqd37415) {
            const bool b = g->ItemIndex() == 0;
            if (SendAndWait(b ? "!G6H" : "!G3H", "G", 36)) {
                Delay(2, 0);
                SendAndWait(b ? "!G6L" : "!G3L", "G", 36);
            }
            return;
        }
        SendAndWait(SixPortCommand(HCommand, g->ItemIndex() == 0), "H", 36);
    });
    rgBlockValve = new TRadioGroup("Block Valve", this, 2);
    rgBlockValve->SetItems({"Close", "Open"});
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
    connect(rgGas3, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) { Output(g, "!G5L", "!G5H"); });
    connect(rgHeater, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) { Output(g, "!G7L", "!G7H"); });

    // Soak test.
    auto* soak = new QGroupBox("Soak Test", this);
    auto* skl = new QGridLayout(soak);
    btnSoakTest = new QPushButton("Start Soak Test", soak);
    btnSoakTest->setCheckable(true);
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
    connect(cbConfigList, &QComboBox::activated, this, &TOnlineFrm::ChooseConfig);
    connect(rgValveCmd, &TRadioGroup::OnClick, this, [this](TRadioGroup* g) {
        const int i = g->ItemIndex();
        if (i < 0 || i >= ValveCommand.size())
            return;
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
    connect(edtCmd, &QLineEdit::textEdited, this, [this](const QString& t) { edtCmd->setText(t.toUpper()); });
    btnSend = new QPushButton("Send", cmdBox);
    edtRelply = new QLineEdit(cmdBox);
    edtRelply->setReadOnly(true);
    edtRelply->setMinimumWidth(110);
    lblListProblems = new QLabel(cmdBox);
    lblListProblems->setStyleSheet("color: #a00000");
    lblListProblems->setWordWrap(true);
    cl->addWidget(new QLabel("Command:", cmdBox), 0, 0);
    cl->addWidget(cbCmdDescription, 0, 1);
    cl->addWidget(new QLabel("Command:", cmdBox), 0, 2);
    cl->addWidget(edtCmd, 0, 3);
    cl->addWidget(btnSend, 0, 4);
    cl->addWidget(new QLabel("Reply:", cmdBox), 0, 5);
    cl->addWidget(edtRelply, 0, 6);
    cl->addWidget(lblListProblems, 1, 0, 1, 7);
    connect(cbCmdDescription, &QComboBox::activated, this, [this](int i) {
        if (i >= 0 && i < CMD_list.entries.size())
            edtCmd->setText(CMD_list.entries[i].command.toUpper());
    });
    connect(btnSend, &QPushButton::clicked, this, &TOnlineFrm::SendFree);

    // Generic module panel.
    pnlGeneric = new QGroupBox("Select to set port bit High", this);
    auto* pg = new QGridLayout(pnlGeneric);
    cbPort = new QComboBox(pnlGeneric);
    cbPort->addItems({"G", "H", "%", "#"});
    CheckListBox1 = new QListWidget(pnlGeneric);
    for (int i = 0; i < 8; ++i) {
        auto* it = new QListWidgetItem(QString::number(i), CheckListBox1);
        it->setCheckState(Qt::Unchecked);
    }
    CheckListBox1->setMaximumWidth(70);
    pg->addWidget(new QLabel("Port", pnlGeneric), 0, 0);
    pg->addWidget(cbPort, 0, 1);
    pg->addWidget(CheckListBox1, 1, 0, 4, 2);
    connect(CheckListBox1, &QListWidget::itemChanged, this, [this] { PortBits(); });
    connect(cbPort, &QComboBox::currentIndexChanged, this, [this](int p) {
        const QSignalBlocker b(CheckListBox1);
        for (int i = 0; i < qMin(8, CheckListBox1->count()); ++i)
            CheckListBox1->item(i)->setCheckState((PortID[p] >> i) & 1 ? Qt::Checked : Qt::Unchecked);
    });
    auto* lamp = new QGroupBox("Lamp Current Setting", pnlGeneric);
    auto* ll = new QGridLayout(lamp);
    tbPrimary = new QSlider(Qt::Horizontal, lamp);
    tbBoost = new QSlider(Qt::Horizontal, lamp);
    tbPrimary->setRange(0, 255);
    tbBoost->setRange(0, 255);
    lblPrimary = new QLabel("P:", lamp);
    lblBoost = new QLabel("B:", lamp);
    lblFlame = new QLabel(lamp);
    lblFlameTemp = new QLabel(lamp);
    btnSetCurrent = new QPushButton("Set", lamp);
    btnSetCurrent->setToolTip("Set Lamp Current");
    ll->addWidget(tbPrimary, 0, 0);
    ll->addWidget(lblPrimary, 0, 1);
    ll->addWidget(tbBoost, 1, 0);
    ll->addWidget(lblBoost, 1, 1);
    ll->addWidget(new QLabel("Flame Status:", lamp), 2, 0);
    ll->addWidget(lblFlame, 2, 1);
    ll->addWidget(lblFlameTemp, 2, 2);
    ll->addWidget(btnSetCurrent, 0, 2);
    pg->addWidget(lamp, 0, 2, 3, 1);
    connect(btnSetCurrent, &QPushButton::clicked, this, &TOnlineFrm::SetLamp);
    auto vici = [&](const QString& caption, QCheckBox*& a, QCheckBox*& b, const QString& ca, const QString& cb) {
        auto* g = new TRadioGroup(caption, pnlGeneric, 2);
        g->SetItems({"A", "B"});
        a = new QCheckBox("A", pnlGeneric);
        b = new QCheckBox("B", pnlGeneric);
        a->setEnabled(false);
        b->setEnabled(false);
        connect(g, &TRadioGroup::OnClick, this, [this, ca, cb](TRadioGroup* r) { SendAndWait(r->ItemIndex() == 0 ? ca : cb, "V", 36); });
        return g;
    };
    rgVici1 = vici("VICI 2 port valve 1", cbxA1, cbxB1, "!V01", "!V02");
    rgVici2 = vici("VICI 2 port valve 2", cbxA2, cbxB2, "!V04", "!V08");
    pg->addWidget(rgVici1, 0, 3);
    pg->addWidget(cbxA1, 0, 4);
    pg->addWidget(cbxB1, 0, 5);
    pg->addWidget(rgVici2, 1, 3);
    pg->addWidget(cbxA2, 1, 4);
    pg->addWidget(cbxB2, 1, 5);
    auto* pid = new QGroupBox("PID", pnlGeneric);
    auto* pl = new QHBoxLayout(pid);
    lblPIDTemp = new QLabel("0", pid);
    sePIDvalue = new QSpinBox(pid);
    sePIDvalue->setRange(0, 255);
    btnPID = new QPushButton("Set", pid);
    pl->addWidget(lblPIDTemp);
    pl->addWidget(new QLabel("Temp", pid));
    pl->addWidget(sePIDvalue);
    pl->addWidget(btnPID);
    pg->addWidget(pid, 2, 3, 1, 3);
    connect(btnPID, &QPushButton::clicked, this, [this] { SendAndWait("!Y" + Hex2(sePIDvalue->value()), "Y", 36); });
    Bottle1 = new TGottle(pnlGeneric);
    Bottle1->SetFill(bf10);
    pg->addWidget(Bottle1, 0, 6, 3, 1);
    pnlGeneric->hide();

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
    top->addWidget(soak, 6, 0, 1, 3);
    top->addWidget(cmdBox, 7, 0, 1, 3);
    rgBlockValve->hide();
    grpTrap1->hide();
    grpTrap2->hide();
    grp415->hide();
}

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
    rgGasSensor->setVisible(!generic);
    pnlGeneric->setVisible(generic);
    if (t == itLqd37445) {
        pnlGeneric->setTitle("Select to Set port bit High");
        const QStringList names = {"Pump", "Gas1", "Gas2", "Igniter", "Actuator", "MFC1 V", "MFC2 V"};
        const QSignalBlocker b(CheckListBox1);
        CheckListBox1->clear();
        for (const QString& n : names)
            (new QListWidgetItem(n, CheckListBox1))->setCheckState(Qt::Unchecked);
        CheckListBox1->setMaximumWidth(110);
        cbPort->hide();
        rgVici1->setTitle("Injection Port 1");
        rgVici2->setTitle("Injection Port 2");
        static_cast<QGroupBox*>(btnPID->parentWidget())->setTitle("Sample Heater");
    }
}

bool TOnlineFrm::SendAndWait(const QString& cmd, const QString& letters, int ticks) {
    if (cmd.isEmpty())
        return false; // the module has no such function: nothing is sent
    Timer1.stop();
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
    if (cmd.isEmpty()) {
        g->SetItemIndex(-1, false); // the module has no such output
        return;
    }
    if (!SendAndWait(cmd, "G", 36))
        g->SetItemIndex(want == 1 ? 0 : 1, false); // the output did not change
}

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

void TOnlineFrm::SetLamp() {
    btnSetCurrent->setEnabled(false);
    if (!SendAndWait("!L" + Hex2(tbPrimary->value()), "L", 18)) {
        btnSetCurrent->setEnabled(true);
        return;
    }
    TimerBoostCurent.start();
}

void TOnlineFrm::PortBits() {
    int b = 0;
    for (int i = 0; i < qMin(8, CheckListBox1->count()); ++i)
        if (CheckListBox1->item(i)->checkState() == Qt::Checked)
            b |= 1 << i;
    const int p = qMax(0, cbPort->currentIndex());
    const QString letter = cbPort->currentText();
    PortID[p] = b;
    if (InstType_ == itLqd37445) {
        QList<bool> checked;
        for (int i = 0; i < CheckListBox1->count(); ++i)
            checked << (CheckListBox1->item(i)->checkState() == Qt::Checked);
        if (SendAndWait("!G" + Hex2(Outputs37445(checked)), "G", 36) && checked.value(6))
            SendAndWait("!#00", {}, 0);
        return;
    }
    SendAndWait("!" + letter + Hex2(b), letter, 36);
}

void TOnlineFrm::PollTick() {
    // With DSR low nothing is sent; the supervision reports a lasting loss.
    if (!port_->dsr())
        return;
    const PollStep s = OnlinePollStep(InstType_, CheckNum);
    CheckNum = s.next;
    Command = s.commands.first();
    if (!link_->Send(Command))
        return;
    if (s.commands.size() > 1) {
        Delay(0, 500);
        Command = s.commands.at(1);
        link_->Send(Command);
    }
}

void TOnlineFrm::OnLinesChanged(unsigned changed) {
    if ((changed & LineDsr) && !port_->dsr() && !port_->dcd())
        trigTimer_->arm(182);
}

void TOnlineFrm::LineLost() {
    Timer1.stop();
    aslActive->SetLit(false);
    astGas1->SetLit(false);
    astGas2->SetLit(false);
    if (btnSoakTest->isChecked())
        btnSoakTest->setChecked(false);
    Dialogs::current().messageDlg(kNotResponding, MsgType::Error, {MsgResult::Ok});
}

void TOnlineFrm::OnLine(const QString& line) {
    aslActive->SetLit(true);
    edtRelply->setText(line);
    const ReplyFrame f = DecodeFrame(line);
    if (!f.valid || Command.isEmpty())
        return;
    Signal->setText(QString::asprintf("%8.1f", f.signal));
    const bool generic = InstType_ == itGeneric || InstType_ == itLqd37445;
    if (Command.startsWith(u'?')) {
        switch (f.letter.toLatin1()) {
        case 'A':
            if (InstType_ == itKd) {
                astGas1->SetLit(f.byte & 0x08);
                astGas2->SetLit(f.byte & 0x04);
            } else {
                astGas2->SetLit(f.byte & 0x08);
                astGas1->SetLit(f.byte & 0x04);
            }
            if (generic)
                lblFlame->setText(f.byte & 0x10 ? "Present" : "Absent");
            break;
        case 'D':
            for (int i = 0; i < 8; ++i)
                ast[i]->SetLit(!(f.byte & (1 << i)));
            if (generic) {
                if (ast[1]->Lit() && ast[2]->Lit())
                    Bottle1->SetFill(bf100);
                if (!ast[1]->Lit())
                    Bottle1->SetFill(bf50);
                if (!ast[2]->Lit())
                    Bottle1->SetFill(bf10);
            }
            break;
        case 'J':
            lblBoost->setText(QString::asprintf("B:%.1f", f.byte == 255 ? 60.0 : f.byte * 60.0 / 256));
            break;
        case 'K':
            lblPrimary->setText(QString::asprintf("P:%.1f", f.byte == 255 ? 40.0 : f.byte * 40.0 / 256));
            break;
        case 'L':
        case 'M':
            Gas->setText(QString::number(qRound((f.byte - 49) / 1.37)));
            break;
        case 'N':
            if (InstType_ == itLqd37415)
                edtTemp->setText(QString::number(f.byte));
            else if (generic)
                lblFlameTemp->setText(QString::number(f.byte));
            break;
        case 'Y':
            lblPIDTemp->setText(QString::number(f.byte));
            break;
        default:
            break;
        }
    } else if (Command.startsWith(u'$') && f.letter == u'V') {
        cbxA1->setChecked(f.byte & 1);
        cbxB1->setChecked(f.byte & 2);
        cbxA2->setChecked(f.byte & 4);
        cbxB2->setChecked(f.byte & 8);
    }
}

void TOnlineFrm::ChooseConfig(int index) {
    const QString name = cbConfigList->itemText(index);
    cbConfigList->setCurrentIndex(index);
    const SoakConfig c = LoadSoakConfig(QDir(folder_).filePath("swb.ini"), name);
    ConfigProblem = c.problem;
    ValveCommand = c.commands;
    rgValveCmd->SetItems(c.descriptions);
    if (!c.problem.isEmpty())
        Dialogs::current().messageDlg(c.problem, MsgType::Warning, {MsgResult::Ok});
    if (ValveCommand.isEmpty()) {
        btnSoakTest->setEnabled(false);
        return;
    }
    rgValveCmd->SetItemIndex(0);
    btnSoakTest->setEnabled(true);
}

void TOnlineFrm::SetSoakRunning(bool on) {
    if (on) {
        Odometer1->SetValue(0);
        btnSoakTest->setText("Stop Soak Test");
        cbConfigList->setEnabled(false);
        SpinEdit1->setEnabled(false);
        TimerSoakTest.start(int(SerialTiming::scaledMs(qint64(SpinEdit1->value()) * 60000)));
    } else {
        btnSoakTest->setText("Start Soak Test");
        TimerSoakTest.stop();
        cbConfigList->setEnabled(true);
        SpinEdit1->setEnabled(true);
    }
}

void TOnlineFrm::SoakTick() {
    const int n = int(ValveCommand.size());
    if (n == 0)
        return;
    int next = rgValveCmd->ItemIndex() + 1;
    if (next >= n) {
        next = 0;
        Odometer1->SetValue(Odometer1->Value() + 1);
    }
    rgValveCmd->setFocus();
    rgValveCmd->SetItemIndex(next);
}

void TOnlineFrm::LoadCommands() {
    CMD_list = LoadCommandList(folder_);
    cbCmdDescription->clear();
    for (const CommandEntry& e : CMD_list.entries)
        cbCmdDescription->addItem(e.description);
    lblListProblems->setText(CMD_list.problems.join("\n"));
    lblListProblems->setVisible(!CMD_list.problems.isEmpty());
}

void TOnlineFrm::SendFree() {
    const QString cmd = edtCmd->text().trimmed().toUpper();
    const QString why = FreeCommandProblem(cmd);
    if (!why.isEmpty()) {
        Dialogs::current().messageDlg(QStringLiteral("\"%1\" is not sent. %2").arg(cmd, why), MsgType::Warning, {MsgResult::Ok});
        return;
    }
    SendAndWait(cmd, {}, 0);
}

bool TOnlineFrm::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show)
        LoadCommands();
    return QWidget::event(e);
}

} // namespace tav::svc
