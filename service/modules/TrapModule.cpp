#include "service/modules/TrapModule.h"

#include "platform/Dialogs.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "service/RadioGroup.h"
#include "service/TavorineInstCtrlPan.h"
#include "service/modules/ModuleLink.h"
#include "service/modules/OnlineLogic.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace tav::svc {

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
    connect(&Timer1, &QTimer::timeout, this, [this] {
        if (!link_->Busy())
            PollTick();
    });
    connect(link_, &ModuleLink::lineReceived, this, [this](const QString& l) { OnFrame(l); });
    connect(link_, &ModuleLink::reading, this, [this] { aslActive->SetLit(false); });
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
    Timer1.stop();
    Command = cmd;
    if (!link_->Send(cmd)) {
        Dialogs::current().messageDlg(QStringLiteral("Could not send \"%1\": %2").arg(cmd, link_->LastError()), MsgType::Error,
                                      {MsgResult::Ok});
        return false;
    }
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
            t.start();
        } else {
            t.stop();
        }
        HeaterChanged(r);
    });
    connect(&t, &QTimer::timeout, g, [this, g] {
        // After the command still waiting for its reply, if any.
        link_->WhenIdle(g, [g] {
            if (g->ItemIndex() == 1)
                g->SetItemIndex(0);
        });
    });
    return g;
}

void TTrapModuleFrm::OnFrame(const QString& line) {
    aslActive->SetLit(true);
    const ReplyFrame f = DecodeFrame(line);
    if (!f.valid)
        return;
    Signal->setText(QString::asprintf("%8.1f", f.signal));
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

// ---- Chart recorder ---------------------------------------------------------------

TfrmChart::TfrmChart(QWidget* parent) : QWidget(parent, Qt::Window), startMs_(SerialTiming::nowMs()) {
    setWindowTitle(QStringLiteral("Chart Recorder"));
    setToolTip(QStringLiteral("Click and drag an axis to scroll it."));
    resize(480, 300);
}

void TfrmChart::AddPoint(double signal) {
    // Minutes on the monotonic clock: never negative, also across midnight.
    points_.append({double(SerialTiming::nowMs() - startMs_) / 60000.0, signal});
    update();
}

void TfrmChart::closeEvent(QCloseEvent* e) {
    emit closedByUser();
    QWidget::closeEvent(e);
}

void TfrmChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRect plot = rect().adjusted(50, 10, -10, -35);
    p.setPen(Qt::black);
    p.drawRect(plot);
    p.drawText(QRect(plot.left(), plot.bottom() + 12, plot.width(), 20), Qt::AlignCenter, QStringLiteral("Time (min)"));
    p.save();
    p.translate(14, plot.center().y());
    p.rotate(-90);
    p.drawText(QRect(-40, -10, 80, 20), Qt::AlignCenter, QStringLiteral("Signal"));
    p.restore();
    if (points_.isEmpty())
        return;
    double maxX = 0.01, maxY = 1;
    for (const QPointF& pt : points_) {
        maxX = qMax(maxX, pt.x());
        maxY = qMax(maxY, pt.y());
    }
    p.drawText(QRect(plot.left() - 4, plot.bottom() + 2, 60, 14), Qt::AlignLeft, QStringLiteral("0"));
    p.drawText(QRect(plot.right() - 80, plot.bottom() + 2, 80, 14), Qt::AlignRight, QString::number(maxX, 'f', 2));
    p.drawText(QRect(0, plot.top() - 2, plot.left() - 4, 14), Qt::AlignRight, QString::number(maxY, 'f', 1));
    p.drawText(QRect(0, plot.bottom() - 12, plot.left() - 4, 14), Qt::AlignRight, QStringLiteral("0"));
    p.setPen(QPen(Qt::red, 1.5));
    QPolygonF line;
    for (const QPointF& pt : points_)
        line << QPointF(plot.left() + pt.x() / maxX * plot.width(), plot.bottom() - pt.y() / maxY * plot.height());
    p.drawPolyline(line);
}

} // namespace tav::svc
