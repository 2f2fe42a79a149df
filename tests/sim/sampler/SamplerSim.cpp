/*
 * Plays several autosampler and dilutor dialects on a serial link. The base class buffers incoming
 * bytes, lets the dialect's takeCommand cut off one command at a time, logs it, picks the fault
 * that applies and calls the dialect's handle. Handlers reply through answer, which applies that
 * fault, and use refused to stop a failed command before it acts. The current fault belongs to the
 * command being handled, so callbacks that run later send on the link directly. Mechanical delays
 * are single-shot timers counted in ticks, or run at once when the delay is zero.
 */
#include "sim/sampler/SamplerSim.h"

#include "platform/serial/SerialTiming.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tav::sim {

namespace {
QByteArray chopCr(const QByteArray& c) { return c.endsWith('\r') ? c.left(c.size() - 1) : c; }

// Splits a line ended by CR; the wake-up byte 0x80 stands alone.
bool takeLine(QByteArray& buf, QByteArray& command) {
    if (buf.isEmpty())
        return false;
    // Looked for only at the front of the buffer, because no CR follows it; waiting for one would
    // glue it to the next command.
    if (uchar(buf[0]) == 0x80) {
        command = buf.left(1);
        buf.remove(0, 1);
        return true;
    }
    const qsizetype cr = buf.indexOf('\r');
    if (cr < 0)
        return false;
    // The CR stays on the command, so the log shows it as sent; handlers strip it with chopCr.
    command = buf.left(cr + 1);
    buf.remove(0, cr + 1);
    return true;
}

bool isWake(const QByteArray& c) { return c.size() == 1 && uchar(c[0]) == 0x80; }

// The number inside "name(n)" or "name(a,b)": the text between the brackets.
QByteArray inside(const QByteArray& t) {
    // "move_xy(50,116)" gives "50,116". A missing bracket gives an empty text, since lastIndexOf
    // then returns -1, which is below the opening index.
    const qsizetype open = t.indexOf('('), close = t.lastIndexOf(')');
    return (open < 0 || close < open) ? QByteArray() : t.mid(open + 1, close - open - 1);
}
} // namespace

// --- Shared line --------------------------------------------------------------------

qint64 SharedLinePort::write(const QByteArray& bytes) {
    const qint64 n = FakeSerialPort::write(bytes);
    // One entry per successful write, because takeSamplerHeld uses up one per received chunk; an
    // entry for a failed write would shift all later answers.
    if (n >= 0) {
        held_.enqueue(!dtr() && rts());
        if (trackAnalyser_)
            analyserHeld_.enqueue(dtr() || !rts());
    }
    return n;
}

bool SharedLinePort::takeSamplerHeld() { return held_.isEmpty() ? false : held_.dequeue(); }

// The first call switches the recording on and, with nothing recorded yet, answers true. Without a
// reader the second queue would only grow, so earlier writes are not kept.
bool SharedLinePort::takeAnalyserHeld() {
    trackAnalyser_ = true;
    return analyserHeld_.isEmpty() ? true : analyserHeld_.dequeue();
}

// --- Base ------------------------------------------------------------------------------

SamplerSimBase::SamplerSimBase(SimLink& link, QObject* parent) : QObject(parent), link_(link) {
    connect(&link_, &SimLink::received, this, &SamplerSimBase::onReceived);
}

QStringList SamplerSimBase::commandsStartingWith(const QString& prefix) const {
    QStringList out;
    for (const QString& c : commands_)
        if (c.startsWith(prefix))
            out << c;
    return out;
}

// Setting the same prefix again replaces its rule in place and keeps its rank. Rank matters, since
// onReceived uses the first rule that fits: "move" set before "move_xy" wins for both.
void SamplerSimBase::setFault(const QString& prefix, Fault fault, int times) {
    for (auto& f : faults_)
        if (f.first == prefix) {
            f.second = {fault, times};
            return;
        }
    faults_.append({prefix, {fault, times}});
}

void SamplerSimBase::onReceived(const QByteArray& bytes) {
    // On a shared line the sampler hears only what was sent while it held the line.
    if (shared_ && !shared_->takeSamplerHeld())
        return;
    buf_ += bytes;
    QByteArray command;
    // A chunk may hold several commands or only part of one; the unfinished rest stays in buf_ for
    // the next chunk.
    while (takeCommand(buf_, command)) {
        commands_ << QString::fromLatin1(command);
        current_ = Fault::None;
        for (auto& f : faults_) {
            // A rule counted down to 0 is spent and skipped, so a later rule can match. A negative
            // count is never decremented and lasts until cleared or replaced.
            if (f.second.times != 0 && QString::fromLatin1(command).startsWith(f.first)) {
                current_ = f.second.fault;
                if (f.second.times > 0)
                    --f.second.times;
                break;
            }
        }
        // The command was appended above, so its index is the size less one. Late is left out
        // because such a command still takes effect.
        if (current_ != Fault::None && current_ != Fault::Late)
            faulted_ << int(commands_.size()) - 1;
        handle(command);
    }
}

void SamplerSimBase::sendLater(const QByteArray& bytes, int delayTicks) {
    if (delayTicks <= 0) {
        link_.send(bytes);
        return;
    }
    // The bytes are captured by value because the caller's reference may be gone when the timer
    // fires. Using this as context drops the timer if the simulator is destroyed first.
    QTimer::singleShot(int(SerialTiming::ticksToMs(delayTicks)), this, [this, bytes] { link_.send(bytes); });
}

// With 0 ticks f has finished before this returns, so callers must set their "under way" flags
// before calling, not after.
void SamplerSimBase::later(int ticks, const std::function<void()>& f) {
    if (ticks <= 0)
        f(); // mechanics without delay: done before the next command is read
    else
        QTimer::singleShot(int(SerialTiming::ticksToMs(ticks)), this, f);
}

// The fault applies to each reply, so a command that answers twice is delayed twice when late.
// With the defaults, a late move replies after 2 + 100 ticks.
void SamplerSimBase::answer(const QByteArray& reply, int delayTicks) {
    switch (current_) {
    case Fault::None: sendLater(reply, delayTicks); return;
    case Fault::Silent: return;
    case Fault::Error: sendLater(errorReply(), delayTicks); return;
    case Fault::Garble: sendLater(garbledReply(), delayTicks); return;
    case Fault::Late: sendLater(reply, delayTicks + lateTicks_); return;
    }
}

// Sends the failure answer itself, so a handler calls it once per command and returns on true. A
// late command gives false: it acts normally and only its answer is delayed.
bool SamplerSimBase::refused() {
    if (current_ == Fault::Silent)
        return true;
    if (current_ == Fault::Error || current_ == Fault::Garble) {
        // The empty reply is never sent, as answer puts the error or garbled text in its place.
        answer(QByteArray());
        return true;
    }
    return false;
}

// --- 46.110 / 46.220 ----------------------------------------------------------------------

SingleLetterSim::SingleLetterSim(SimLink& link, bool is46220, QObject* parent)
    : SamplerSimBase(link, parent), is46220_(is46220) {}

bool SingleLetterSim::takeCommand(QByteArray& buf, QByteArray& command) { return takeLine(buf, command); }

void SingleLetterSim::handle(const QByteArray& command) {
    if (isWake(command)) {
        answer("#");
        return;
    }
    const QByteArray t = chopCr(command);
    if (refused())
        return;
    if (t == "I") {
        // Set before later(), which may run the callback at once; the other way round the arm
        // would stay homing for good.
        homing_ = true;
        later(moveTicks_, [this] {
            homing_ = false;
            homed_ = true;
            down_ = false;
            pos_ = QStringLiteral("0");
            // "H" queries that came during homing are answered now, one reply for each.
            for (const QByteArray& r : pendingHome_)
                link_.send(r);
            pendingHome_.clear();
        });
    } else if (t == "H") {
        // homed_ stays true during a second homing, so homing_ must be checked too. An arm that
        // was never homed and is not homing answers "E".
        if (homed_ && !homing_)
            answer("H\r");
        else if (homing_)
            pendingHome_ << QByteArray("H\r");
        else
            answer("E\r");
    } else if (t == "P") {
        bool shown = down_;
        // down_ changes as soon as "D" or "U" arrives; the delay is shown by inverting it. With 2
        // busy polls, "D" on a raised probe gives "W", "W", then "S".
        if (busyLeft_ > 0) {
            --busyLeft_;
            shown = !down_;
        }
        answer(shown ? "S\r" : "W\r");
    } else if (t == "D" || t == "U") {
        down_ = t == "D";
        busyLeft_ = probeBusy_;
    } else if (t == "N" || t == "F") {
        // valves: nothing to answer
    } else if (t == "T") {
        // Only the number of waiting queries matters, so an empty entry is stored; the text is
        // made from pos_ once the arm arrives.
        if (is46220_ && moving_)
            pendingWhere_ << QByteArray();
        else
            answer(pos_.toLatin1() + "\r");
    } else if (!t.isEmpty()) {
        // A position: echo it, then move there.
        answer(t + "\r");
        // The echo has gone out already, so a jammed arm shows only in a later "T", which still
        // gives the old position.
        if (stuck_)
            return;
        target_ = QString::fromLatin1(t);
        moving_ = true;
        later(moveTicks_, [this] {
            moving_ = false;
            pos_ = target_;
            for (int i = 0; i < pendingWhere_.size(); ++i)
                link_.send(pos_.toLatin1() + "\r");
            pendingWhere_.clear();
        });
    }
}

// --- 46.330 ---------------------------------------------------------------------------------

StepperSim::StepperSim(SimLink& link, QObject* parent) : SamplerSimBase(link, parent) {}

bool StepperSim::takeCommand(QByteArray& buf, QByteArray& command) {
    while (!buf.isEmpty()) {
        const uchar c = uchar(buf[0]);
        // These two have no terminator. They count only at the front of the buffer, so an "R"
        // inside a "\n...\r" command stays part of it.
        if (c == 0x80 || c == 'R') {
            command = buf.left(1);
            buf.remove(0, 1);
            return true;
        }
        if (c == '\n') {
            const qsizetype cr = buf.indexOf('\r');
            if (cr < 0)
                return false;
            command = buf.left(cr + 1);
            buf.remove(0, cr + 1);
            return true;
        }
        buf.remove(0, 1); // noise between commands
    }
    return false;
}

void StepperSim::handle(const QByteArray& command) {
    if (isWake(command)) {
        answer("#");
        return;
    }
    if (refused())
        return;
    if (command == "R") {
        // With 2 busy polls, "B" is followed by "I", "I", then "E" on each further poll until the
        // next "B". With none, wasBusy_ stays false and the answer is "01".
        if (busyLeft_ > 0) {
            --busyLeft_;
            wasBusy_ = true;
            answer("I");
        } else {
            answer(wasBusy_ ? "E" : "01");
        }
        return;
    }
    const QByteArray t = command.mid(1, command.size() - 2); // between "\n" and "\r"
    // "\nEa12\r" leaves "Ea12" here and sets the target to "12". These commands get no answer;
    // only polls show progress.
    if (t.startsWith("Ea"))
        target_ = QString::fromLatin1(t.mid(2));
    else if (t == "Ef")
        target_ = QStringLiteral("wash");
    else if (t == "B") {
        started_ = true;
        busyLeft_ = busyPolls_;
        wasBusy_ = false;
    }
}

// --- CETAC ---------------------------------------------------------------------------------------

CetacSim::CetacSim(SimLink& link, QObject* parent) : SamplerSimBase(link, parent) {}

bool CetacSim::takeCommand(QByteArray& buf, QByteArray& command) { return takeLine(buf, command); }

void CetacSim::handle(const QByteArray& command) {
    if (isWake(command)) {
        answer("#");
        return;
    }
    const QByteArray t = chopCr(command);
    // While loading, lines are stored and not carried out, "END" included; a "TRAY=" line takes
    // effect only at "RUN-".
    if (loading_) {
        program_ << QString::fromLatin1(command);
        if (refused())
            return;
        if (t == "END") {
            loading_ = false;
            answer("OK:\r");
        } else {
            answer(">");
        }
        return;
    }
    if (t.startsWith("LOAD-")) {
        program_.clear();
        program_ << QString::fromLatin1(command);
        loading_ = true;
        answer(">");
        return;
    }
    // Stands before refused() because it changes no state; answer still applies a fault.
    if (t == "\\VER") {
        answer(dilutor_ ? "Cetac ASX-520 V2\r" : "Error: no dilutor\r");
        return;
    }
    if (refused())
        return;
    if (t.startsWith("TRAY=")) {
        tray_ = t.mid(5).toInt();
    } else if (t.startsWith("FROM-")) {
        // Also restarts the fill position, so the next "NEXT" begins at the new first tube.
        from_ = next_ = t.mid(5).toInt();
    } else if (t.startsWith("TO-")) {
        to_ = t.mid(3).toInt();
    } else if (t.startsWith("RUN-")) {
        for (const QString& line : program_) {
            if (line.startsWith(QLatin1String("TRAY=")))
                tray_ = line.mid(5).trimmed().toInt();
            // Stored lines keep their CR, hence the exact match. With "FROM-3", "TO-5" and four
            // "NEXT" lines the run fills 3, 4, 5, 5. next_ survives the run, so another one goes
            // on from there.
            if (line == QLatin1String("NEXT\r")) {
                filled_ << next_;
                if (next_ < to_)
                    ++next_;
            }
        }
    }
    const bool moves = t == "HOME" || t.startsWith("STD=") || t.startsWith("TUBE=") || t.startsWith("ABS=") || t == "RINSE" ||
                       t.startsWith("RUN-");
    // State has changed already; only the "OK:" waits for the mechanics. Words matched by no
    // branch above get "OK:" at once.
    answer("OK:\r", moves ? moveTicks_ : 0);
}

// --- 46.440 series -----------------------------------------------------------------------------

CallSamplerSim::CallSamplerSim(SimLink& link, int model, QObject* parent) : SamplerSimBase(link, parent), model_(model) {
    // strokeEndsMs_ is measured on this clock, so it must run before the first syringe command.
    clock_.start();
}

int CallSamplerSim::busyTicks() const {
    const qint64 left = strokeEndsMs_ - clock_.elapsed();
    if (left <= 0)
        return 0;
    const double tick = SerialTiming::tickMs();
    // Rounded up so that an answer does not come before the stroke ends: 60 ms left at 55 ms a
    // tick is 2 ticks.
    return int(std::ceil(double(left) / tick));
}

bool CallSamplerSim::takeCommand(QByteArray& buf, QByteArray& command) { return takeLine(buf, command); }

void CallSamplerSim::handle(const QByteArray& command) {
    if (isWake(command)) {
        answer("#");
        return;
    }
    const QByteArray t = chopCr(command);
    if (t.startsWith("syringe_")) {
        // Without a syringe there is no echo and no "ERR", just silence.
        if (!syringe_)
            return;
        if (refused())
            return;
        const QList<QByteArray> args = inside(t).split(',');
        bool ok = true;
        int ticks = 0;
        // A stroke at its own pace: steps at the speed given, never quicker
        // than the mechanics.
        auto strokeTime = [&](qint64 steps) {
            return pace_ ? std::max(moveTicks_, strokeTicks(steps, args.value(1).toLongLong())) : moveTicks_;
        };
        if (t.startsWith("syringe_aspirate(")) {
            const qint64 v = args.value(0).toLongLong();
            // The plunger holds 10000 steps. At 9000, drawing 2000 more moves nothing and ends in
            // "ERR", though the stroke's time still passes.
            ok = plunger_ + v <= 10000;
            if (ok) {
                plunger_ += v;
                const bool probe = valve_ == 'I' || (valve_ == 'O' && valvePort_ == '4');
                // Ordinary samples and diluent add 0. Drawing 100 steps at strength 5 carries 500;
                // after 900 steps of diluent, dispensing all 1000 makes a fresh place read 0.5.
                carried_ += double(v) * (probe && strong(at_) ? strengthAt(at_) : 0.0);
            }
            ticks = strokeTime(v);
        } else if (t.startsWith("syringe_dispense(")) {
            const qint64 v = args.value(0).toLongLong();
            ok = v <= plunger_;
            if (ok && v > 0) {
                // The liquid leaves in proportion to the volume, so this must use plunger_ before
                // it is reduced. The v > 0 test, with v <= plunger_, rules out division by zero.
                const double part = carried_ * double(v) / double(plunger_);
                carried_ -= part;
                plunger_ -= v;
                dispensed_[at_] += v;
                auto& m = mixed_[at_];
                m.first += double(v);
                m.second += part;
                if (strengthChanged_)
                    strengthChanged_(strengthHere());
            }
            ticks = strokeTime(v);
        } else if (t.startsWith("syringe_valve(")) {
            // "syringe_valve(O,4)" sets 'O' and port '4', the pair that draws through the probe. A
            // call without a port clears the old one.
            valve_ = args.value(0).isEmpty() ? '?' : args.value(0).at(0);
            valvePort_ = args.size() > 1 && !args[1].isEmpty() ? args[1].at(0) : 0;
        } else if (t == "syringe_reset") {
            plunger_ = 0;
            carried_ = 0;
            ticks = moveTicks_;
        }
        // After the stroke under way, if one runs.
        ticks += busyTicks();
        // A stroke of 4 ticks sent with 10 left ends after 14. "syringe_wait" only waits for the
        // end and must not move it.
        if (ticks > 0 && t != "syringe_wait")
            strokeEndsMs_ = clock_.elapsed() + SerialTiming::ticksToMs(ticks);
        answer(t + "\r");
        answer(ok ? "OK\r" : "ERR\r", ticks);
        return;
    }
    if (t.startsWith("stpr_") || t.startsWith("tm_time(") || t.startsWith("sp_mode(") || t.startsWith("set_mat("))
        return; // settings: no answer
    if (t.startsWith("set_rack(")) {
        // Only model 460 confirms this setting; the others take it silently.
        if (model_ == 460)
            answer("OK\r");
        return;
    }
    if (refused())
        return;
    if (t == "reset") {
        answer("OK\r", moveTicks_);
    } else if (t == "position_read") {
        answer("OK\r");
    } else if (t.startsWith("move_xy(") || t.startsWith("move_sample(") || t.startsWith("move_z(")) {
        if (!t.startsWith("move_z(")) {
            // The whole command text is the key for strength and dispensed steps, so a place must
            // be spelled the same each time. "move_z" leaves the place unchanged.
            at_ = t;
            if (strengthChanged_)
                strengthChanged_(strengthHere());
        }
        answer("OK\r", moveTicks_);
    } else if (t == "pump_start(0)" && model_ != 440) {
        pump_ = true;
        answer("OK\r");
    } else if (t == "pump_stop()" && model_ != 440) {
        pump_ = false;
        answer("OK\r");
    } else if (t.startsWith("relay_write(")) {
        const QList<QByteArray> args = inside(t).split(',');
        // Letters 'a' to 'd' become 0 to 3; a missing letter gives -1 and ends in "ERR".
        // "relay_write(c,1)" sets the third character of relays_.
        const int relay = args.value(0).isEmpty() ? -1 : args.value(0).at(0) - 'a';
        if (relay < 0 || relay > 3 || args.size() != 2) {
            answer("ERR\r");
            return;
        }
        relays_[relay] = args[1].isEmpty() ? '0' : args[1].at(0);
        // Model 440 refuses the pump commands above, so its pump follows relay 'a'.
        if (model_ == 440 && relay == 0)
            pump_ = relays_[0] == '1';
        answer("OK\r");
    } else if (t == "relay_read") {
        answer(relays_ + "\rOK\r");
    } else {
        answer("ERR\r");
    }
}

bool CallSamplerSim::strong(const QByteArray& xy) const {
    const auto m = mixed_.constFind(xy);
    // Once something was dispensed into a place, the mixture alone decides and a strength set for
    // it no longer counts.
    return m == mixed_.cend() ? strength_.contains(xy) : m->second > 0;
}

double CallSamplerSim::strengthAt(const QByteArray& xy) const {
    const auto m = mixed_.constFind(xy);
    if (m == mixed_.cend())
        return strength_.value(xy, 1.0);
    // Strength-weighted steps over total steps. A place that received only diluent has a zero sum
    // and reads as ordinary, 1.0.
    return m->second > 0 ? m->second / m->first : 1.0;
}

int CallSamplerSim::strokeTicks(qint64 steps, qint64 speed) {
    if (steps <= 0)
        return 0;
    // Tested before the division below; a missing speed argument reads as 0 and ends here too.
    if (speed <= 0)
        return std::numeric_limits<int>::max() / 2; // it never gets there
    // steps / (10 × speed) seconds in 55 ms ticks, rounded up.
    const qint64 per = 55 * speed;
    // 10000 steps at speed 50 give 1000000 / 2750, rounded up to 364 ticks, about 20 seconds.
    return int(std::min<qint64>((steps * 100 + per - 1) / per, std::numeric_limits<int>::max() / 2));
}

// --- Separate syringe pump -----------------------------------------------------------------------

SyringePumpSim::SyringePumpSim(SimLink& link, QObject* parent) : SamplerSimBase(link, parent) {}

bool SyringePumpSim::takeCommand(QByteArray& buf, QByteArray& command) { return takeLine(buf, command); }

void SyringePumpSim::handle(const QByteArray& command) {
    const QByteArray t = chopCr(command);
    if (t == "/1QR") {
        // With 2 busy polls a stroke is followed by two "/0@" and then "/0`". Time plays no part;
        // only the number of queries ends the stroke.
        if (busyLeft_ > 0) {
            --busyLeft_;
            answer("/0@\r");
        } else {
            answer("/0`\r");
        }
        return;
    }
    if (refused())
        return;
    if (!t.startsWith("/1")) {
        answer(errorReply());
        return;
    }
    const QByteArray body = t.mid(2);
    // Must come before the two-character valve test, which "ZR" would also match.
    if (body == "ZR") {
        plunger_ = 0;
        busyLeft_ = busyPolls_;
    } else if (body == "T") {
        // Ends the busy state only; the plunger already stands at the stroke's end position.
        busyLeft_ = 0;
    } else if (body.size() == 2 && body.endsWith('R')) {
        // valve
    } else if (body.startsWith('V') && body.endsWith('R')) {
        // 'A' gives an absolute position, 'D' a distance to subtract: "V50A1000R" sets 1000, and
        // "V50D200R" after it leaves 800. The length drops the letter and the closing 'R'.
        const qsizetype a = body.indexOf('A'), d = body.indexOf('D');
        if (a > 0)
            plunger_ = body.mid(a + 1, body.size() - a - 2).toLongLong();
        else if (d > 0)
            plunger_ -= body.mid(d + 1, body.size() - d - 2).toLongLong();
        busyLeft_ = busyPolls_;
    } else {
        answer(errorReply());
        return;
    }
    // Confirms acceptance at once; the end of the stroke is learned by polling.
    answer("/0\r");
}

} // namespace tav::sim
