/*
 * Wraps one instrument panel in a fixed-size window that deletes itself when closed, and turns the
 * panel's gas replies into a message box whose rate is limited by firstTime and Timer1.
 */
#include "service/ControlFrm.h"

#include "platform/Dialogs.h"
#include "platform/serial/SerialTiming.h"

#include <QVBoxLayout>

namespace tav::svc {

TControlFrm::TControlFrm(QWidget* parent, SerialPort* port) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Untitled"));
    setAttribute(Qt::WA_DeleteOnClose);
    TavorineInstCtrlPan1 = new TTavorineInstCtrlPan(this, port);
    TavorineInstCtrlPan1->SetPortNumber(0);
    TavorineInstCtrlPan1->SetInstrumentType(Mcorvath);
    Timer1 = new QTimer(this);
    Timer1->setInterval(int(SerialTiming::scaledMs(kNoticeMs)));
    connect(Timer1, &QTimer::timeout, this, [this] {
        Timer1->stop();
        firstTime = true;
    });
    connect(TavorineInstCtrlPan1, &TTavorineInstCtrlPan::OnCheckOperation, this, &TControlFrm::PanelCheckOperation);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(TavorineInstCtrlPan1);
    lay->setSizeConstraint(QLayout::SetFixedSize);
}

void TControlFrm::PanelCheckOperation(float, const QString& reply) {
    if (reply != QLatin1String("GCgas") || !firstTime)
        return;
    // The flag falls and the timer starts before the box opens, so a further "GCgas" reply within
    // the interval returns above instead of opening a second box.
    firstTime = false;
    Timer1->start();
    Dialogs::current().messageBox(QStringLiteral("Gas not present"), QStringLiteral("Gas Check"), MsgType::Error,
                                  {MsgResult::Ok});
}

} // namespace tav::svc
