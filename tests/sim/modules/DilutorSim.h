#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>

#include "sim/common/CommandReader.h"

// A simulated A400D170 syringe dilutor on a SimLink. Commands "/1...R" CR:
// "ZR" initialise, "E"/"I"/"B" valve, "V<speed>A<n>"/"V<speed>D<n>" moves,
// "QR" query. Every command is answered "/0" + status + CR: "@" while a move
// runs, "`" when idle. A move keeps it busy for busyMs (55 ms time base).
// Faults: silent, late, garbled, dropped (for commands with a prefix).
namespace tav::sim {

class SimLink;

class DilutorSim : public QObject {
    Q_OBJECT
public:
    enum class Fault { Silent, Late, Garbled, Dropped };
    explicit DilutorSim(SimLink& link, QObject* parent = nullptr);

    void setSilent(bool on) { silent_ = on; }
    void failNext(Fault f, const QByteArray& prefix, int count = 1);
    void setBusyMs(int ms) { busyMs_ = ms; }
    // Commands other than "/1QR", without the CR.
    QList<QByteArray> moves() const { return moves_; }
    int plunger() const { return plunger_; }
    QChar valve() const { return valve_; }

private:
    void onBytes(const QByteArray& bytes);
    void handle(const QByteArray& cmd);

    SimLink& link_;
    CommandReader reader_{[this](const QByteArray& cmd) { handle(cmd); }};
    bool silent_ = false;
    FaultQueue<Fault> faults_;
    int busyMs_ = 200;
    qint64 busyUntil_ = 0;
    int plunger_ = 0;
    QChar valve_ = u'?';
    QList<QByteArray> moves_;
};

} // namespace tav::sim
