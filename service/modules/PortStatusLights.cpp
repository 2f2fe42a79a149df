/*
 * Drives eight small lights from the signals of one bound serial port and from two reports by the
 * sender of commands, Sent and SendFailed. Line changes and closing lead to ShowLines, which
 * rereads all four input lines; data, breaks and sends lead to Flash, which lights one lamp and
 * lets its single-shot timer darken it. Each of these paths checks monitoring_ first, so no light
 * comes on while monitoring is off.
 */
#include "service/modules/PortStatusLights.h"

#include "platform/serial/SerialPort.h"
#include "service/TavorineInstCtrlPan.h"

#include <QGridLayout>
#include <QLabel>

namespace tav::svc {

TPortStatusLights::TPortStatusLights(QWidget* parent) : QGroupBox(QStringLiteral("Port Status"), parent) {
    static const char* const names[ltCount] = {"CTS", "DSR", "DCD", "RI", "TXD", "RXD", "ERR", "BRK"};
    auto* l = new QGridLayout(this);
    l->setHorizontalSpacing(4);
    l->setVerticalSpacing(2);
    for (int i = 0; i < ltCount; ++i) {
        lights_[i] = new TStatusLight(this);
        auto* text = new QLabel(QString::fromLatin1(names[i]), this);
        text->setAlignment(Qt::AlignCenter);
        l->addWidget(lights_[i], 0, i, Qt::AlignHCenter);
        l->addWidget(text, 1, i);
    }
    for (QTimer* t : {&txd_, &rxd_, &brk_}) {
        t->setSingleShot(true);
        t->setInterval(150);
    }
    connect(&txd_, &QTimer::timeout, this, [this] { lights_[ltTXD]->SetLit(false); });
    connect(&rxd_, &QTimer::timeout, this, [this] { lights_[ltRXD]->SetLit(false); });
    connect(&brk_, &QTimer::timeout, this, [this] { lights_[ltBRK]->SetLit(false); });
}

void TPortStatusLights::Bind(SerialPort* port) {
    // Drops the old port's connections first, or two ports would drive the same lights.
    if (port_)
        disconnect(port_, nullptr, this, nullptr);
    port_ = port;
    if (!port_)
        return;
    connect(port_, &SerialPort::linesChanged, this, [this] { ShowLines(); });
    connect(port_, &SerialPort::closed, this, [this] { ShowLines(); });
    connect(port_, &SerialPort::dataArrived, this, [this] { Flash(ltRXD, rxd_); });
    connect(port_, &SerialPort::breakReceived, this, [this] { Flash(ltBRK, brk_); });
    ShowLines();
}

void TPortStatusLights::SetMonitoring(bool on) {
    monitoring_ = on;
    if (on) {
        ShowLines();
        return;
    }
    // The timers stop and the loop darkens all lights, ERR included; switching on again brings
    // back only the line lights.
    txd_.stop();
    rxd_.stop();
    brk_.stop();
    for (TStatusLight* l : lights_)
        l->SetLit(false);
}

void TPortStatusLights::SetFlashMs(int ms) {
    txd_.setInterval(ms);
    rxd_.setInterval(ms);
    brk_.setInterval(ms);
}

void TPortStatusLights::Sent() {
    if (!monitoring_)
        return;
    lights_[ltERR]->SetLit(false);
    ShowLines(); // the send may have opened the port
    Flash(ltTXD, txd_);
}

void TPortStatusLights::SendFailed() {
    if (!monitoring_)
        return;
    lights_[ltERR]->SetLit(true);
    ShowLines();
}

bool TPortStatusLights::Lit(Light l) const { return lights_[l]->Lit(); }

void TPortStatusLights::ShowLines() {
    // port_ is a QPointer, so a port deleted elsewhere reads as null here.
    if (!monitoring_ || !port_)
        return;
    // A closed port has no lines to show.
    const bool open = port_->isOpen();
    lights_[ltCTS]->SetLit(open && port_->cts());
    lights_[ltDSR]->SetLit(open && port_->dsr());
    lights_[ltDCD]->SetLit(open && port_->dcd());
    lights_[ltRI]->SetLit(open && port_->ri());
}

void TPortStatusLights::Flash(Light l, QTimer& t) {
    if (!monitoring_)
        return;
    lights_[l]->SetLit(true);
    // start() on a running timer begins its interval anew, so steady traffic keeps the light on
    // until one full interval after the last event.
    t.start();
}

} // namespace tav::svc
