#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

#include "sim/common/CommandReader.h"

// A simulated analyser-family module (on-line modules, Keldermont II,
// Ravelock) on a SimLink. Every command ends with CR; each answer is one
// 8-character frame "hhhh,Lxx" + CR: the signal digits, a separator, the
// reply letter and two characters:
// - "!Z00" -> "V" + firmware; "!Xab" -> "Xab" (the argument echoed);
// - "?X" and "$X" -> "X" + the byte set for that letter (setByte);
// - "?I" -> identity ("IF0"), "?O" -> the O code ("O85"), empty: no answer;
// - "!None" and malformed commands get no answer.
// Faults as the other simulators: silent, late, garbled, dropped; DSR low
// through setDsr, the ring line through setRing, a break through sendBreak.
namespace tav::sim {

class SimLink;

class ModuleSim : public QObject {
    Q_OBJECT
public:
    enum class Fault { Silent, Late, Garbled, Dropped };
    explicit ModuleSim(SimLink& link, QObject* parent = nullptr);

    void setByte(char letter, int byte) { bytes_[letter] = byte; }
    void setSignalRaw(quint16 raw) { signal_ = raw; }
    void setIdentity(const QByteArray& i, const QByteArray& o) {
        iReply_ = i;
        oReply_ = o;
    }
    void setSilent(bool on) { silent_ = on; }
    void failNext(Fault f, int count = 1, const QByteArray& prefix = {});
    void setLateMs(int ms) { lateMs_ = ms; }
    void setDsr(bool on);
    void setRing(bool on);
    void sendBreak();
    // Sends a bare signal frame "hhhh," (no line end), as the module streams.
    void sendSignalFrame();

    QList<QByteArray> commands() const { return commands_; }
    // Command with the time it came (SerialTiming::nowMs).
    QList<qint64> times() const { return times_; }
    void clearCommands() {
        commands_.clear();
        times_.clear();
    }

private:
    void onBytes(const QByteArray& bytes);
    void handle(const QByteArray& cmd);
    QByteArray frame(const QByteArray& body) const;

    SimLink& link_;
    QHash<char, int> bytes_;
    quint16 signal_ = 0x01F4;
    QByteArray iReply_ = "IF0", oReply_ = "O85";
    bool silent_ = false;
    FaultQueue<Fault> faults_;
    int lateMs_ = 1000;
    CommandReader reader_{[this](const QByteArray& cmd) { handle(cmd); }};
    QList<QByteArray> commands_;
    QList<qint64> times_;
};

void registerModuleSimKinds();

} // namespace tav::sim
