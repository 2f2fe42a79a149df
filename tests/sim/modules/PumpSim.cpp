/*
 * Plays the pump's side of the serial dialogue on a SimLink. Received bytes go through the reader,
 * which uses commandLength to cut the unterminated stream, and each command reaches handle. There
 * it is logged, given its normal answer, passed through the fault queue, and only then allowed to
 * change the running state.
 */
#include "sim/modules/PumpSim.h"

#include "platform/serial/SerialTiming.h"
#include "sim/common/SimLink.h"

#include <QTimer>

namespace tav::sim {

PumpSim::PumpSim(SimLink& link, QObject* parent) : QObject(parent), link_(link) {
    connect(&link_, &SimLink::received, this, &PumpSim::onBytes);
}

void PumpSim::failNext(Fault f, const QByteArray& prefix, int count) { faults_.add(f, count, prefix); }

void PumpSim::onBytes(const QByteArray& bytes) { reader_.feed(bytes); }

qsizetype PumpSim::commandLength(const QByteArray& pending) {
    if (pending.startsWith('#'))
        return 1;
    if (pending.size() < 2)
        return 0;
    const QByteArray code = pending.left(2);
    // Two letters plus their digits: "UP" and "LP" need 6 bytes, "FL" 5, other codes 2. With
    // "UP05" pending the result is 0, so the command waits for its last two digits.
    const qsizetype length = 2 + ((code == "UP" || code == "LP") ? 4 : code == "FL" ? 3 : 0);
    return pending.size() < length ? 0 : length;
}

void PumpSim::handle(const QByteArray& cmd) {
    commands_.append(cmd);
    times_.append(SerialTiming::nowMs());
    // Logged above but not answered; the fault queue is not consulted while silent.
    if (silent_)
        return;
    QByteArray out = "OK/";
    if (cmd == "PR")
        out = "OK," + QByteArray::number(pressure_).rightJustified(4, '0') + "/";
    else if (cmd == "RF")
        out = QByteArray("OK,") + (fault_ ? "1" : "0") + "/";
    if (const auto fault = faults_.take(cmd)) {
        switch (*fault) {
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
    }
    // An "Er/" or "O#/" answer fails this test, so a faulted "RU" leaves the pump stopped.
    if (out.startsWith("OK")) {
        if (cmd == "RU")
            running_ = true;
        if (cmd == "ST" || cmd == "SF")
            running_ = false;
    }
    link_.send(out);
}

} // namespace tav::sim
