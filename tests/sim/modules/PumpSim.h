#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>

#include "sim/common/CommandReader.h"

// A simulated 37.650 pump on a SimLink. Commands have no terminator:
// "UPdddd", "LPdddd", "FLddd", "RU", "ST", "PR", "RF", "#", "SF". Set
// commands are acknowledged "OK/"; "PR" -> "OK," + pressure (4 digits) + "/";
// "RF" -> "OK," + fault digit + "/". Faults: silent, late, dropped, an
// "Er/" answer, and a garbled answer.
namespace tav::sim {

class SimLink;

class PumpSim : public QObject {
    Q_OBJECT
public:
    enum class Fault { Silent, Late, Garbled, Dropped, Error };
    explicit PumpSim(SimLink& link, QObject* parent = nullptr);

    void setPressure(int psi) { pressure_ = psi; }
    void setFault(bool on) { fault_ = on; }
    void setSilent(bool on) { silent_ = on; }
    void failNext(Fault f, const QByteArray& prefix, int count = 1);
    void setLateMs(int ms) { lateMs_ = ms; }
    bool running() const { return running_; }

    QList<QByteArray> commands() const { return commands_; }
    QList<qint64> times() const { return times_; }
    void clear() {
        commands_.clear();
        times_.clear();
    }

private:
    void onBytes(const QByteArray& bytes);
    void handle(const QByteArray& cmd);

    SimLink& link_;
    // A command is complete once its digits are in.
    static qsizetype commandLength(const QByteArray& pending);
    CommandReader reader_{[this](const QByteArray& cmd) { handle(cmd); }, &PumpSim::commandLength};
    int pressure_ = 1234;
    bool fault_ = false, silent_ = false, running_ = false;
    FaultQueue<Fault> faults_;
    int lateMs_ = 1000;
    QList<QByteArray> commands_;
    QList<qint64> times_;
};

} // namespace tav::sim
