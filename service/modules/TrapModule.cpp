/*
 * Builds and runs the shared half of a module window that talks to its instrument over one serial
 * line. Timer1 calls PollTick of the derived window, the controls send through SendAndWait, and
 * received lines end in OnFrame, which shows the signal and the gas lights. One command is under
 * way at a time: the poll is skipped and clicks are refused while link_ is busy. A failed command
 * or a DSR line that stays low stops the poll, and the next successful command starts it again.
 */
#include "service/modules/TrapModule.h"

#include "platform/Dialogs.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "service/RadioGroup.h"
#include "service/TavorineInstCtrlPan.h"
#include "service/modules/ModuleLink.h"
#include "service/modules/OnlineLogic.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace tav::svc {

// A port handed in is reparented to this window and so dies with it; without one, a port is
// created for the window.
TTrapModuleFrm::TTrapModuleFrm(QWidget* parent, SerialPort* port)
    : QWidget(parent), port_(port ? port : ComPorts::create(this)) {
    if (port)
        port->setParent(this);
    setAttribute(Qt::WA_DeleteOnClose);
    port_->setSettings({2400, 7, Parity::None, 2});
    link_ = new ModuleLink(*port_, this);
    trigTimer_ = new TickTimer(this);

    grpSignal = new QGroupBox(QStringLiteral("Signal Reading"), this);
    auto* sg = new QGridLayout(grpSignal);
    auto light = [&](const QString& text, int c) {
        auto* l = new TStatusLight(grpSignal);
        sg->addWidget(l, 0, c * 2);
        sg->addWidget(new QLabel(text, grpSignal), 0, c * 2 + 1);
        return l;
    };
    aslActive = light(QStringLiteral("Active"), 0);
    astGas1 = light(QStringLiteral("Gas 1"), 1);
    astGas2 = light(QStringLiteral("Gas 2"), 2);
    Signal = new QLabel(QStringLiteral("0.000"), grpSignal);
    Signal->setFrameShape(QFrame::Panel);
    Signal->setFrameShadow(QFrame::Sunken);
    Signal->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Signal->setMinimumWidth(90);
    btnSerialTest = new QPushButton(QStringLiteral("Serial Test"), grpSignal);
    btnSerialTest->setToolTip(QStringLiteral("Serial Test"));
    sg->addWidget(Signal, 2, 0, 1, 4);
    sg->addWidget(btnSerialTest, 2, 4, 1, 2);
    connect(btnSerialTest, &QPushButton::clicked, this, [this] { SendAndWait(QStringLiteral("!None"), {}, 0); });

    Timer1.setInterval(int(SerialTiming::scaledMs(2000)));
    // A heater is switched off no earlier than its time (a coarse timer may fire 5 % early).
    Trap1Timer.setTimerType(Qt::PreciseTimer);
    Trap2Timer.setTimerType(Qt::PreciseTimer);
    connect(&Timer1, &QTimer::timeout, this, [this] {
        if (!link_->Busy())
            PollTick();
    });
    connect(link_, &ModuleLink::lineReceived, this, [this](const QString& l) { OnFrame(l); });
    connect(link_, &ModuleLink::reading, this, [this] { aslActive->SetLit(false); });
    // A drop of DSR only arms the timer. The line counts as lost if DSR is still low when
    // lostTicks_ have passed, so a short dip has no effect.
    connect(port_, &SerialPort::linesChanged, this, [this](ModemLines, unsigned ch) {
        if ((ch & LineDsr) && !port_->dsr())
            trigTimer_->arm(lostTicks_);
    });
    connect(trigTimer_, &TickTimer::expired, this, [this] {
        if (!port_->dsr())
            LineLost();
    });
}

TTrapModuleFrm::~TTrapModuleFrm() {
    Timer1.stop();
    Trap1Timer.stop();
    Trap2Timer.stop();
    port_->close();
}

bool TTrapModuleFrm::SendAndWait(const QString& cmd, const QString& letters, int ticks) {
    if (link_->Busy())
        return false; // one command at a time: a click during a wait is refused
    // The poll pauses for the whole exchange and restarts only on success; after a failed send or
    // a missing reply it stays off until a later command gets through.
    Timer1.stop();
    Command = cmd;
    if (!link_->Send(cmd)) {
        Dialogs::current().messageDlg(QStringLiteral("Could not send \"%1\": %2").arg(cmd, link_->LastError()), MsgType::Error,
                                      {MsgResult::Ok});
        return false;
    }
    // With no letters there is nothing to wait for, as for the Serial Test button, and the send
    // alone counts as success.
    if (letters.isEmpty() || link_->WaitLetter(letters, ticks)) {
        Timer1.start();
        return true;
    }
    Dialogs::current().messageDlg(QStringLiteral("Instrument not responding"), MsgType::Error, {MsgResult::Ok});
    return false;
}

void TTrapModuleFrm::AddModeGain(QGridLayout* l, int row, TRadioGroup*& mode, TRadioGroup*& gain) {
    mode = new TRadioGroup(QStringLiteral("Mode Setting"), this);
    mode->SetItems({"Ratio", "Ref", "Emission"});
    gain = new TRadioGroup(QStringLiteral("Gain Setting"), this);
    gain->SetItems({"1", "10", "100", "1000"});
    l->addWidget(mode, row, 0);
    l->addWidget(gain, row, 1);
    TRadioGroup* g = gain;
    connect(mode, &TRadioGroup::OnClick, this, [this](TRadioGroup* m) {
        // Both groups share one command byte, so each handler renews its own part and sends the
        // sum with the other's last part. An index below 0 keeps the old part.
        if (m->ItemIndex() >= 0)
            ModePart = ModePartOf(m->ItemIndex());
        SendAndWait("!B" + Hex2(ModePart + GainPart), "B", 54);
    });
    connect(g, &TRadioGroup::OnClick, this, [this](TRadioGroup* m) {
        if (m->ItemIndex() >= 0)
            GainPart = GainPartOf(m->ItemIndex());
        SendAndWait("!B" + Hex2(ModePart + GainPart), "B", 54);
    });
}

TRadioGroup* TTrapModuleFrm::OffOn(const QString& caption, QWidget* parent, const QString& off, const QString& on,
                                   const QString& letter) {
    auto* g = new TRadioGroup(caption, parent, 2);
    g->SetItems({"Off", "On"});
    connect(g, &TRadioGroup::OnClick, this, [this, off, on, letter](TRadioGroup* r) {
        const bool want = r->ItemIndex() == 1;
        // A refusal because the link is busy counts as a failure too, so the click is undone.
        if (!SendAndWait(want ? on : off, letter, 36))
            r->SetItemIndex(want ? 0 : 1, false);
    });
    return g;
}

TRadioGroup* TTrapModuleFrm::Heater(const QString& caption, QWidget* parent, QTimer& t, const QString& off, const QString& on,
                                    const QString& letter) {
    auto* g = new TRadioGroup(caption, parent, 2);
    g->SetItems({"Off", "On"});
    t.setSingleShot(true);
    connect(g, &TRadioGroup::OnClick, this, [this, &t, off, on, letter](TRadioGroup* r) {
        const bool want = r->ItemIndex() == 1;
        if (!SendAndWait(want ? on : off, letter, 36)) {
            r->SetItemIndex(want ? 0 : 1, false); // show the heater as it is
        } else if (want) {
            // The time-out runs from the confirmed On, not from the click.
            t.start();
        } else {
            t.stop();
        }
        HeaterChanged(r);
    });
    connect(&t, &QTimer::timeout, g, [this, g] {
        // After the command still waiting for its reply, if any.
        link_->WhenIdle(g, [g] {
            // The heater may have been switched off while the link was busy, so its state is read
            // again.
            if (g->ItemIndex() == 1)
                g->SetItemIndex(0);
        });
    });
    return g;
}

void TTrapModuleFrm::OnFrame(const QString& line) {
    // Even a line that does not decode shows that the instrument is talking.
    aslActive->SetLit(true);
    const ReplyFrame f = DecodeFrame(line);
    if (!f.valid)
        return;
    Signal->setText(QString::asprintf("%8.1f", f.signal));
    // The gas bits are taken only from the A reply to a status request: byte $0C lights both, $08
    // only Gas 1.
    if (Command.startsWith(u'?') && f.letter == u'A') {
        astGas1->SetLit(f.byte & 0x08);
        astGas2->SetLit(f.byte & 0x04);
    }
}

void TTrapModuleFrm::LineLost() {
    Timer1.stop();
    aslActive->SetLit(false);
    astGas1->SetLit(false);
    astGas2->SetLit(false);
    Dialogs::current().messageDlg(QStringLiteral("Instrument not responding"), MsgType::Error, {MsgResult::Ok});
}

} // namespace tav::svc
