/*
 * Drives a pump over a serial line and shows its pressure. RunClicked sends the settings and then
 * the start command through SendAndCheck, which waits for each acknowledgement, while CheckTick
 * sends a read per tick and OnData gathers the characters and hands a finished reply to
 * HandleReply. busy_ holds the reads back during a command, readPump_ marks a read whose reply is
 * still due, and dataSeen_ records whether anything arrived since the last tick. The limit setters
 * keep the two pressure limits at least 100 psi apart.
 */
#include "service/modules/MDI37650.h"

#include "platform/Dialogs.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "platform/serial/SerialWait.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>

namespace tav::svc {

namespace {
const QString kNotResponding = QStringLiteral("Pump Not responding");
}

// Rounds instead of truncating: 0.29 * 100 comes out just under 29 in binary, and lround still
// gives "029". Values beyond three digits are held, so 12.0 gives "999".
QString FlowDigits(double flow) {
    const int v = int(std::lround(flow * 100.0));
    return QStringLiteral("%1").arg(qBound(0, v, 999), 3, 10, QChar(u'0'));
}

QString LimitDigits(int psi) { return QStringLiteral("%1").arg(qMax(0, psi), 4, 10, QChar(u'0')); }

// A bare "OK/" has nothing after its third character and gives an empty field.
QString ReplyField(const QString& reply) {
    // "OK,1234/": the characters after the acknowledgement, without the "/".
    QString r = reply.mid(3);
    if (r.endsWith(u'/'))
        r.chop(1);
    return r.trimmed();
}

// A port passed in is reparented to the window, which deletes it with itself; the caller must not
// delete it afterwards.
Tfrm37650::Tfrm37650(QWidget* parent, SerialPort* port) : QWidget(parent), port_(port ? port : ComPorts::create(this)) {
    if (port)
        port->setParent(this);
    setWindowTitle(QStringLiteral("37.650"));
    setAttribute(Qt::WA_DeleteOnClose);
    port_->setSettings({9600, 8, Parity::None, 1});
    TrigTimerPumpCheck = new TickTimer(this);
    auto* l = new QFormLayout(this);
    edtFlow = new QDoubleSpinBox(this);
    edtFlow->setRange(0.01, 9.99);
    edtFlow->setDecimals(2);
    edtFlow->setSingleStep(0.01);
    edtFlow->setValue(mpFlowrate);
    edtUP = new QSpinBox(this);
    // The range comes before the value, because a spin box clamps to the range in force and its
    // default top of 99 would cut 2500.
    edtUP->setRange(100, 2500);
    edtUP->setValue(mpUPlimit);
    edtLP = new QSpinBox(this);
    edtLP->setRange(0, 100);
    edtLP->setValue(mpLPlimit);
    edtPressure = new QLineEdit(this);
    edtPressure->setReadOnly(true);
    Button1 = new QPushButton(QStringLiteral("Run"), this);
    l->addRow(QStringLiteral("Flowrate (mL/min) 0.01..9.99"), edtFlow);
    l->addRow(QStringLiteral("UP Limit (psi) 100..2500"), edtUP);
    l->addRow(QStringLiteral("LP Limit (psi) 0..100"), edtLP);
    l->addRow(QStringLiteral("Pump Pressure (psi)"), edtPressure);
    l->addRow(Button1);
    connect(edtFlow, &QDoubleSpinBox::valueChanged, this, [this](double v) { mpFlowrate = v; });
    connect(edtUP, &QSpinBox::editingFinished, this, [this] { SetUpperLimit(edtUP->value()); });
    connect(edtLP, &QSpinBox::editingFinished, this, [this] { SetLowerLimit(edtLP->value()); });
    connect(Button1, &QPushButton::clicked, this, &Tfrm37650::RunClicked);
    connect(port_, &SerialPort::dataArrived, this, &Tfrm37650::OnData);
    // OnData leaves the characters alone while a wait runs, so the end of the wait must call it
    // again for whatever the wait left behind.
    connect(port_, &SerialPort::waitEnded, this, &Tfrm37650::OnData);
    connect(TrigTimerPumpCheck, &TickTimer::expired, this, &Tfrm37650::CheckTick);
}

Tfrm37650::~Tfrm37650() {
    TrigTimerPumpCheck->disarm();
    port_->close();
}

void Tfrm37650::SetUpperLimit(int v) {
    // With the lower limit at 50, an entry of 120 becomes 150. SetLowerLimit mirrors this: with
    // the upper limit at 150, an entry of 80 becomes 50.
    mpUPlimit = v >= mpLPlimit + 100 ? v : mpLPlimit + 100;
    const QSignalBlocker b(edtUP);
    edtUP->setValue(mpUPlimit);
}

void Tfrm37650::SetLowerLimit(int v) {
    mpLPlimit = v <= mpUPlimit - 100 ? v : mpUPlimit - 100;
    const QSignalBlocker b(edtLP);
    edtLP->setValue(mpLPlimit);
}

void Tfrm37650::SendCommand(const QString& text) {
    // A port that will not open ends the call without a message; WaitReply then finds it closed
    // and returns 0, which SendAndCheck and ResetPump report.
    if (!port_->isOpen() && !port_->open())
        return;
    if (!port_->dtr()) {
        port_->setDtr(true);
        port_->setRts(false);
    }
    // Old input is dropped in both places, the port's buffer and the partly gathered FPortString,
    // so that an earlier reply is not read as the answer to this command.
    port_->flushInput();
    FPortString.clear();
    port_->write(text.toLatin1());
}

int Tfrm37650::WaitReply(const QString& list, int ticks) {
    if (!port_->isOpen())
        return 0;
    return waitForReply(*port_, list, ticks);
}

bool Tfrm37650::SendAndCheck(const QString& text) {
    // One command at a time: the reads wait while it runs.
    busy_ = true;
    if (readPump_) {
        // Let a read in flight finish first so that its reply is not taken
        // for this command's acknowledgement.
        waitForReply(*port_, QStringLiteral("/"), 18);
        readPump_ = false;
    }
    SendCommand(text);
    const int r = WaitReply(QStringLiteral("Er/^OK"), 72);
    busy_ = false;
    // Result 2 stands for the "OK" entry of the list. Anything else, an "Er" reply or a closed
    // port included, ends in the same message.
    if (r != 2) {
        Dialogs::current().messageDlg(kNotResponding, MsgType::Error, {MsgResult::Ok});
        return false;
    }
    // CheckTick does not rearm itself while pumpError is set, so the first acknowledged command
    // has to start the reads again.
    if (pumpError) {
        pumpError = false;
        TrigTimerPumpCheck->arm(18);
    }
    return true;
}

bool Tfrm37650::ResetPump() {
    busy_ = true;
    // Opens the limits to 2500 and 0. The first reply is not checked: the flush in the next
    // SendCommand drops what came in during the pause, and the wait below judges the second
    // command.
    SendCommand(QStringLiteral("UP2500"));
    Delay(1, 0);
    SendCommand(QStringLiteral("LP0000"));
    const int r = WaitReply(QStringLiteral("Er/^OK/"), 72);
    busy_ = false;
    if (r != 2) {
        Dialogs::current().messageDlg(kNotResponding, MsgType::Error, {MsgResult::Ok});
        port_->close();
        return false;
    }
    pumpInit = true;
    TrigTimerPumpCheck->disarm();
    Delay(1, 0);
    // Without this the first tick would find no data since the last one and report a communication
    // error.
    dataSeen_ = true;
    TrigTimerPumpCheck->arm(18);
    return true;
}

void Tfrm37650::RunClicked() {
    if (Button1->text() == u"Run") {
        if (!pumpInit && !ResetPump())
            return;
        if (!port_->isOpen() && !port_->open()) {
            Dialogs::current().messageDlg(kNotResponding, MsgType::Error, {MsgResult::Ok});
            return;
        }
        // Each step only after the one before was acknowledged; "RU" last.
        const QStringList steps = {"FL" + FlowDigits(mpFlowrate), "UP" + LimitDigits(mpUPlimit), "LP" + LimitDigits(mpLPlimit), "RU"};
        // The default settings give "FL001", "UP2500", "LP0000", "RU". A step that fails leaves
        // the caption at "Run", so the next click sends the sequence again from the start.
        for (int i = 0; i < steps.size(); ++i) {
            if (i > 0)
                Delay(1, 0);
            if (!SendAndCheck(steps[i]))
                return;
        }
        Button1->setText(QStringLiteral("Stop"));
    } else if (SendAndCheck(QStringLiteral("ST"))) {
        Button1->setText(QStringLiteral("Run"));
    }
}

void Tfrm37650::ReadPump(const QString& text) {
    readPump_ = true;
    FPumpCommand = text;
    SendCommand(text);
}

void Tfrm37650::CheckTick() {
    if (busy_) {
        // A command is on the line; read after it.
        TrigTimerPumpCheck->arm(18);
        return;
    }
    // Nothing arrived since the last tick, so the last read went unanswered. CommLost limits the
    // message to one per outage, while the port is reopened on each such tick.
    if (!dataSeen_) {
        // Keep trying to reach the pump so that it can still be stopped.
        if (!CommLost) {
            CommLost = true;
            Dialogs::current().messageDlg(QStringLiteral("Instrument Communication Error"), MsgType::Error, {MsgResult::Ok});
        }
        port_->close();
        port_->open();
    } else {
        CommLost = false;
    }
    dataSeen_ = false;
    // Four pressure reads, then one "RF": readIndex runs 1, 2, 3, 4 and falls back to 0, a cycle
    // of five ticks.
    if (readIndex < 4) {
        ++readIndex;
        ReadPump(QStringLiteral("PR"));
    } else {
        readIndex = 0;
        ReadPump(QStringLiteral("RF"));
    }
    if (!pumpError)
        TrigTimerPumpCheck->arm(18);
}

void Tfrm37650::OnData() {
    if (port_->bytesAvailable() > 0)
        dataSeen_ = true;
    // A running wait takes the characters.
    if (port_->isWaiting())
        return;
    while (port_->bytesAvailable() > 0) {
        // Read in chunks of at most 127 characters, up to the end of a reply,
        // whatever the notification announced.
        const QByteArray chunk = port_->peek(127);
        const qsizetype slash = chunk.indexOf('/');
        // Reads just past the slash: "OK,12" followed by "34/OK/" yields "OK,1234/" and leaves
        // "OK/" in the port.
        const QByteArray part = port_->read(slash >= 0 ? slash + 1 : chunk.size());
        FPortString += QString::fromLatin1(part);
        if (slash < 0)
            continue;
        const QString reply = FPortString;
        FPortString.clear();
        // A reply that no read is waiting for is dropped.
        if (readPump_) {
            readPump_ = false;
            pumpError = reply.contains(u"Er");
            // Handling may send a command; what is left is read afterwards.
            HandleReply(reply, FPumpCommand);
            return;
        }
    }
}

void Tfrm37650::HandleReply(const QString& reply, const QString& command) {
    if (reply.contains(u"Er")) {
        if (command == u"PR")
            edtPressure->setText(reply);
        // Keeps the ticks off the port while it is closed and reopened; SendAndCheck then sets
        // busy_ again for itself.
        busy_ = true;
        port_->flushInput();
        port_->close();
        Delay(1, 0);
        port_->open();
        busy_ = false;
        SendAndCheck(QStringLiteral("#"));
        return;
    }
    if (command == u"PR") {
        edtPressure->setText(ReplyField(reply));
    } else if (command == u"RF" && ReplyField(reply) == u"1") {
        // The caption doubles as the run state, so it changes back only once "SF" is acknowledged;
        // the next click then starts the pump instead of stopping it.
        if (SendAndCheck(QStringLiteral("SF")))
            Button1->setText(QStringLiteral("Run"));
    }
}

} // namespace tav::svc
