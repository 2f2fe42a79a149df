#include "sim/modules/PumpSim.h"

#include "platform/serial/SerialTiming.h"
#include "sim/common/SimLink.h"

#include <QTimer>

namespace tav::sim {

PumpSim::PumpSim(SimLink& link, QObject* parent) : QObject(parent), link_(link) {
    connect(&link_, &SimLink::received, this, &PumpSim::onBytes);
}

void PumpSim::failNext(Fault f, const QByteArray& prefix, int count) { faults_.append({f, prefix, count}); }

void PumpSim::onBytes(const QByteArray& bytes) {
    inbox_ += bytes;
    // A command is complete once its digits are in.
    for (;;) {
        if (inbox_.startsWith('#')) {
            handle(inbox_.left(1));
            inbox_.remove(0, 1);
            continue;
        }
        if (inbox_.size() < 2)
            return;
        const QByteArray code = inbox_.left(2);
        const int digits = (code == "UP" || code == "LP") ? 4 : code == "FL" ? 3 : 0;
        if (inbox_.size() < 2 + digits)
            return;
        handle(inbox_.left(2 + digits));
        inbox_.remove(0, 2 + digits);
    }
}

void PumpSim::handle(const QByteArray& cmd) {
    commands_.append(cmd);
    times_.append(SerialTiming::nowMs());
    if (silent_)
        return;
    QByteArray out = "OK/";
    if (cmd == "PR")
        out = "OK," + QByteArray::number(pressure_).rightJustified(4, '0') + "/";
    else if (cmd == "RF")
        out = QByteArray("OK,") + (fault_ ? "1" : "0") + "/";
    for (int i = 0; i < faults_.size(); ++i) {
        Pending& p = faults_[i];
        if (!cmd.startsWith(p.prefix))
            continue;
        const Fault f = p.f;
        if (--p.count <= 0)
            faults_.removeAt(i);
        switch (f) {
        case Fault::Silent:
        case Fault::Dropped:
            return;
        case Fault::Error:
            out = "Er/";
            break;
        case Fault::Garbled:
            out = "O#/";
            break;
        case Fault::Late:
            QTimer::singleShot(int(SerialTiming::scaledMs(lateMs_)), this, [this, out] { link_.send(out); });
            return;
        }
        break;
    }
    if (out.startsWith("OK")) {
        if (cmd == "RU")
            running_ = true;
        if (cmd == "ST" || cmd == "SF")
            running_ = false;
    }
    link_.send(out);
}

} // namespace tav::sim
