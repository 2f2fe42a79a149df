#pragma once
#include "platform/serial/FakeSerialPort.h"
#include "sim/common/SimLink.h"

#include <QElapsedTimer>
#include <QQueue>

#include <functional>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

// Simulated autosamplers and dilutors. Each answers its dialect byte for byte
// on a SimLink (in-process fake port or pseudo-terminal), records every
// command it took, and can be told to fail a command in named ways.
//
//   FakeSerialPort port;                  // handed to the driver by a port factory
//   sim::FakeLink link(port);
//   sim::CallSamplerSim sampler(link, st46440);
//   sampler.setFault("move_xy", sim::Fault::Error);   // every move answers "ERR"
//
// Slave mode: a sampler sharing the analyser's line listens only while DTR is
// off and RTS on (setSharedLine(true)); what it hears otherwise is the analyser's.
namespace tav::sim {

// A fake port shared by the analyser and a slave sampler. It notes with every
// write who held the line at that moment (DTR off and RTS on: the sampler), so
// a simulator hears exactly the commands sent while the line was its own.
class SharedLinePort : public tav::FakeSerialPort {
    Q_OBJECT
public:
    using FakeSerialPort::FakeSerialPort;
    qint64 write(const QByteArray& bytes) override;
    // Who held the line at the oldest write not yet taken.
    bool takeSamplerHeld();
    // The same for an analyser simulator on the line (kept only once asked for).
    bool takeAnalyserHeld();

private:
    QQueue<bool> held_;
    QQueue<bool> analyserHeld_;
    bool trackAnalyser_ = false;
};

enum class Fault {
    None,
    Silent,  // no answer at all
    Error,   // the dialect's error answer
    Garble,  // an answer that is none of the expected ones
    Late,    // the right answer, lateTicks() later
};

class SamplerSimBase : public QObject {
    Q_OBJECT
public:
    explicit SamplerSimBase(SimLink& link, QObject* parent = nullptr);

    // Commands taken, in order, each with its terminator as sent ("move_z(0)\r").
    const QStringList& commands() const { return commands_; }
    void clearCommands() {
        commands_.clear();
        faulted_.clear();
    }
    // Commands that begin with prefix, in order.
    QStringList commandsStartingWith(const QString& prefix) const;

    // Faults for commands beginning with prefix; times < 0: for ever.
    void setFault(const QString& prefix, Fault fault, int times = -1);
    void clearFaults() { faults_.clear(); }
    // Indexes in commands() of the commands refused (answered with an error,
    // garbled or not at all): they changed nothing. A late answer is no refusal.
    const QList<int>& refusedCommands() const { return faulted_; }
    void setLateTicks(int ticks) { lateTicks_ = ticks; }
    // How long the mechanics take, in 55 ms ticks.
    void setMoveTicks(int ticks) { moveTicks_ = ticks; }

    // Listen only to what was written while DTR was off and RTS on.
    void setSharedLine(SharedLinePort* port) { shared_ = port; }

protected:
    // Splits the next complete command off buf; false when none is complete.
    virtual bool takeCommand(QByteArray& buf, QByteArray& command) = 0;
    virtual void handle(const QByteArray& command) = 0;
    // The dialect's error and garbled answers.
    virtual QByteArray errorReply() const = 0;
    virtual QByteArray garbledReply() const { return "?#?\r"; }

    // Sends the answer to command after delay ticks, applying the command's fault.
    void answer(const QByteArray& reply, int delayTicks = 0);
    // Runs f after ticks (at once for 0).
    void later(int ticks, const std::function<void()>& f);
    // Sends without looking at faults.
    void sendLater(const QByteArray& bytes, int delayTicks);
    // The fault of the command being handled.
    Fault fault() const { return current_; }
    // True when the command being handled is refused: it has then been
    // answered with the error (or garble, or nothing) and changes no state.
    bool refused();

    SimLink& link_;
    int moveTicks_ = 2;
    int lateTicks_ = 100;

private:
    void onReceived(const QByteArray& bytes);

    struct FaultRule {
        Fault fault;
        int times;
    };
    QByteArray buf_;
    QStringList commands_;
    QList<int> faulted_;
    QList<QPair<QString, FaultRule>> faults_;
    SharedLinePort* shared_ = nullptr;
    Fault current_ = Fault::None;
};

// 46.110 and 46.220: single letters ended by CR, positions as their own text.
// "T" names the position the arm stands at: the 46.110 at once (the old one
// while moving), the 46.220 once the arm stands still.
class SingleLetterSim : public SamplerSimBase {
    Q_OBJECT
public:
    SingleLetterSim(SimLink& link, bool is46220, QObject* parent = nullptr);
    QString position() const { return pos_; }
    bool probeDown() const { return down_; }
    bool homed() const { return homed_; }
    // The next n "P" queries after a probe command still show the old state.
    void setProbeBusyPolls(int n) { probeBusy_ = n; }
    // A jammed arm: positions are still echoed, but the arm stays where it is.
    void setStuck(bool on) { stuck_ = on; }

protected:
    bool takeCommand(QByteArray& buf, QByteArray& command) override;
    void handle(const QByteArray& command) override;
    QByteArray errorReply() const override { return "E\r"; }

private:
    bool is46220_;
    QString pos_ = QStringLiteral("0");
    QString target_;
    bool moving_ = false;
    bool down_ = false;
    bool homed_ = false;
    bool homing_ = false;
    int probeBusy_ = 0;
    int busyLeft_ = 0;
    bool stuck_ = false;
    QList<QByteArray> pendingWhere_;
    QList<QByteArray> pendingHome_;
};

// 46.330: "\n" + letters + "\r" commands, "R" polls, 0x80 wakes it.
class StepperSim : public SamplerSimBase {
    Q_OBJECT
public:
    explicit StepperSim(SimLink& link, QObject* parent = nullptr);
    // "R" answers "I" this many times after each "\nB\r" before it is done.
    void setBusyPolls(int n) { busyPolls_ = n; }
    QString target() const { return target_; }

protected:
    bool takeCommand(QByteArray& buf, QByteArray& command) override;
    void handle(const QByteArray& command) override;
    QByteArray errorReply() const override { return "E"; }
    QByteArray garbledReply() const override { return "X"; }

private:
    int busyPolls_ = 0;
    int busyLeft_ = 0;
    bool wasBusy_ = false;
    bool started_ = false;
    QString target_;
};

// CETAC: words answered "OK:" or "ERROR:"; "\VER" names the dilutor; a
// program is stored line by line between "LOAD-n" and "END".
class CetacSim : public SamplerSimBase {
    Q_OBJECT
public:
    explicit CetacSim(SimLink& link, QObject* parent = nullptr);
    void setDilutorFitted(bool on) { dilutor_ = on; }
    // The lines of the last stored program, each with its CR.
    const QStringList& program() const { return program_; }
    // The tube range "FROM-" and "TO-" set; a program's "NEXT" fills the next
    // tube of it, from its first on, staying at its last.
    int rangeFrom() const { return from_; }
    int rangeTo() const { return to_; }
    int nextTube() const { return next_; }
    // The tubes the program's runs filled, in the sampler's own pot numbers.
    const QList<int>& filled() const { return filled_; }
    // The tray size last set ("TRAY=", also by a program run).
    int tray() const { return tray_; }

protected:
    bool takeCommand(QByteArray& buf, QByteArray& command) override;
    void handle(const QByteArray& command) override;
    QByteArray errorReply() const override { return "ERROR:\r"; }

private:
    bool dilutor_ = true;
    bool loading_ = false;
    QStringList program_;
    int from_ = 0, to_ = 0, next_ = 0, tray_ = 0;
    QList<int> filled_;
};

// 46.440, 46.450, 46.460: function-call texts answered "OK" or "ERR"; the
// sampler-driven syringe ("syringe_" commands) echoes each command, then "OK".
class CallSamplerSim : public SamplerSimBase {
    Q_OBJECT
public:
    CallSamplerSim(SimLink& link, int model /* 440, 450 or 460 */, QObject* parent = nullptr);
    void setSyringeFitted(bool on) { syringe_ = on; }
    void setRelayStates(const QByteArray& s) { relays_ = s; }
    bool pumpRunning() const { return pump_; }
    // The syringe's plunger position in steps.
    qint64 plunger() const { return plunger_; }
    char valve() const { return valve_; }
    // Strokes take what a syringe takes: the plunger moves 10 steps a second per
    // unit of speed (a full stroke at speed 50: 20 s), and answers "OK" when it
    // stops, never before the mechanics time. Off: every stroke takes the
    // mechanics time alone.
    void setSyringePace(bool on) { pace_ = on; }
    // Ticks a stroke of steps at speed takes at the syringe's own pace.
    static int strokeTicks(qint64 steps, qint64 speed);
    // The syringe takes one command at a time: one that comes while a stroke
    // runs (a status query included) is answered "OK" once that stroke ends.
    // Steps dispensed at each place the arm stood, named by the command that
    // took it there ("move_xy(50,116)", "move_sample(1,4)"), over the life of
    // the simulator.
    const QHash<QByteArray, qint64>& dispensedAt() const { return dispensed_; }

    // What the liquid at each place (named as above) reads, as a multiple of an
    // ordinary sample's signal above the baseline. Every place reads 1 (as
    // every sample did before this was set), but a place set stronger here and
    // what is diluted from it: the syringe carries what it draws through the
    // probe (valve "I", or "O" on port 4) from such a place, diluent (any other
    // valve) adds none, and a dispense mixes into the place it goes to. Not for
    // the dtAim1300, which draws its diluent through the probe.
    void setStrength(const QByteArray& xy, double factor) { strength_[xy] = factor; }
    double strengthAt(const QByteArray& xy) const;
    // The strength where the arm stands now.
    double strengthHere() const { return strengthAt(at_); }
    // Called with strengthHere() whenever it may have changed (a move, a dispense).
    void onStrength(std::function<void(double)> f) { strengthChanged_ = std::move(f); }

protected:
    bool takeCommand(QByteArray& buf, QByteArray& command) override;
    void handle(const QByteArray& command) override;
    QByteArray errorReply() const override { return "ERR\r"; }

private:
    int model_;
    bool syringe_ = true;
    bool pump_ = false;
    QByteArray relays_ = "0000";
    qint64 plunger_ = 0;
    char valve_ = 'B';
    bool pace_ = false;
    QByteArray at_; // the last move_xy or move_sample
    char valvePort_ = 0;
    QElapsedTimer clock_;
    qint64 strokeEndsMs_ = 0; // on clock_
    // Ticks until the stroke under way ends (0: none runs).
    int busyTicks() const;
    // The place holds a strong sample or what was diluted from one.
    bool strong(const QByteArray& xy) const;
    QHash<QByteArray, qint64> dispensed_;
    QHash<QByteArray, double> strength_;                   // places set stronger
    QHash<QByteArray, QPair<double, double>> mixed_;       // dispensed into: steps, steps × strength
    double carried_ = 0;                                   // steps × strength in the syringe
    std::function<void(double)> strengthChanged_;
};

// The separate syringe pump (A400D170) on the auxiliary port: "/1...R"
// commands answered "/0", status "/0`" when ready or "/0@" while busy.
class SyringePumpSim : public SamplerSimBase {
    Q_OBJECT
public:
    explicit SyringePumpSim(SimLink& link, QObject* parent = nullptr);
    // Status queries answered "busy" after each stroke.
    void setBusyPolls(int n) { busyPolls_ = n; }
    qint64 plunger() const { return plunger_; }

protected:
    bool takeCommand(QByteArray& buf, QByteArray& command) override;
    void handle(const QByteArray& command) override;
    QByteArray errorReply() const override { return "/0b\r"; }

private:
    int busyPolls_ = 0;
    int busyLeft_ = 0;
    qint64 plunger_ = 0;
};

} // namespace tav::sim
