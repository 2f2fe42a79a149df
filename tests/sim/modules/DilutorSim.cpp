/*
 * Plays the dilutor's side of the line: bytes gathered by the reader become commands, a command
 * updates the plunger, valve and busy time, and the reply reports whether a move still runs. State
 * changes come before silence and faults are looked at, so a lost reply does not mean a lost move.
 */
#include "sim/modules/DilutorSim.h"

#include "platform/serial/SerialTiming.h"
#include "sim/common/SimLink.h"

#include <QTimer>

namespace tav::sim {

DilutorSim::DilutorSim(SimLink& link, QObject* parent) : QObject(parent), link_(link) {
    connect(&link_, &SimLink::received, this, &DilutorSim::onBytes);
}

void DilutorSim::failNext(Fault f, const QByteArray& prefix, int count) { faults_.add(f, count, prefix); }

void DilutorSim::onBytes(const QByteArray& bytes) { reader_.feed(bytes); }

void DilutorSim::handle(const QByteArray& cmd) {
    if (!cmd.startsWith("/1") || !cmd.endsWith('R'))
        return;
    // Cuts off "/1" and the final R: "/1V10A300R" leaves "V10A300".
    const QByteArray body = cmd.mid(2, cmd.size() - 3);
    const qint64 now = SerialTiming::nowMs();
    if (body != "Q") {
        moves_.append(cmd);
        if (body == "Z") {
            plunger_ = 0;
        } else if (body.size() == 1) {
            valve_ = QChar(body.at(0));
        } else if (body.startsWith('V')) {
            const int a = body.indexOf('A'), d = body.indexOf('D');
            // With an A the number is added to the plunger position, otherwise the one after D is
            // subtracted: "V10A300" gives +300, "V10D300" gives -300.
            const int at = a > 0 ? a : d;
            const int n = body.mid(at + 1).toInt();
            plunger_ += a > 0 ? n : -n;
        }
        // Set before the status is formed, so the reply to a move already says busy; a query does
        // not prolong it.
        busyUntil_ = now + SerialTiming::scaledMs(busyMs_);
    }
    if (silent_)
        return;
    QByteArray out = QByteArray("/0") + (now < busyUntil_ ? '@' : '`') + "\r";
    if (const auto fault = faults_.take(cmd)) {
        switch (*fault) {
        case Fault::Silent:
        case Fault::Dropped:
            return;
        case Fault::Garbled:
            out = "/#\r";
            break;
        case Fault::Late:
            // The delayed reply carries the status from when the command came, not from when it is
            // sent.
            QTimer::singleShot(int(SerialTiming::scaledMs(1000)), this, [this, out] { link_.send(out); });
            return;
        }
    }
    link_.send(out);
}

} // namespace tav::sim
