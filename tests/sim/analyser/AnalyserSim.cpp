/*
 * Bytes from the link are collected and cut into commands at each CR; a command is recorded,
 * applied to the simulated state and turned into reply lines. Those lines pass through the silence
 * and fault settings before they reach the link. Independently, a timer streams signal frames
 * through the same output. The two paths meet in the sample valve state, which commands change and
 * the stream reads, and in the silent flag, which mutes both.
 */
#include "sim/analyser/AnalyserSim.h"
#include "sim/sampler/SamplerSim.h"

#include "platform/serial/SerialTiming.h"
#include "sim/common/SimLink.h"

#include <algorithm>
#include <cmath>

namespace tav::sim {

namespace {
// Keeps the low byte only and pads to two digits, so 10 becomes "0A".
QByteArray hex2(int v) { return QByteArray::number(v & 0xFF, 16).toUpper().rightJustified(2, '0'); }
// Text that is empty or not hexadecimal gives the default. A letter that was never set looks up as
// empty, so "?F" before any "!F" reports 55, sent as "F37".
int byteOf(const QByteArray& hex, int def) {
    bool ok = false;
    const int v = hex.toInt(&ok, 16);
    return ok ? v : def;
}
} // namespace

// The link is held by reference and must outlive the simulator. The stream timer is connected here
// but stays idle until streaming is started.
AnalyserSim::AnalyserSim(SimLink& link, QObject* parent) : QObject(parent), link_(link) {
    connect(&link_, &SimLink::received, this, &AnalyserSim::onBytes);
    connect(&stream_, &QTimer::timeout, this, &AnalyserSim::streamTick);
    setModel(AnalyserModel::Ostrel);
}

// Replaces both identification replies, so a custom setIdentity has to come after this call.
void AnalyserSim::setModel(AnalyserModel m) {
    model_ = m;
    switch (m) {
    case AnalyserModel::AtomicAbsorption: setIdentity("I50", {}); break;
    case AnalyserModel::Brandolin: setIdentity("I00", {}); break;
    case AnalyserModel::Corvath: setIdentity("IF0", "OE3"); break;
    case AnalyserModel::Ostrel: setIdentity("IF0", {}); break;
    case AnalyserModel::KD: setIdentity("IE0", {}); break;
    case AnalyserModel::KDbyO: setIdentity("IF0", "O64"); break;
    case AnalyserModel::AA_V3: setIdentity("I60", {}); break;
    }
}

// Faults queue up in call order, and an answer uses at most one: the first whose prefix matches.
void AnalyserSim::failNext(Fault f, int count, const QByteArray& prefix) { faults_.append({f, count, prefix}); }

QList<QByteArray> AnalyserSim::commands() const {
    QList<QByteArray> out;
    for (const Received& r : received_)
        out.append(r.command);
    return out;
}

bool AnalyserSim::dtr() const { return link_.dtr(); }
bool AnalyserSim::rts() const { return link_.rts(); }

void AnalyserSim::setSharedLine(SharedLinePort* port) {
    shared_ = port;
    if (port)
        port->takeAnalyserHeld(); // starts the port's bookkeeping for us
}

// On a shared line, bytes that were not meant for the analyser are discarded before they can mix
// with a command in the inbox.
void AnalyserSim::onBytes(const QByteArray& bytes) {
    if (shared_ && !shared_->takeAnalyserHeld())
        return;
    // A command may arrive in pieces or several in one chunk. Each is removed before it is
    // handled, so a call that leads back here cannot see it twice. Empty lines are skipped, which
    // handle relies on when it reads the first character.
    inbox_ += bytes;
    qsizetype cr;
    while ((cr = inbox_.indexOf('\r')) >= 0) {
        const QByteArray cmd = inbox_.left(cr);
        inbox_.remove(0, cr + 1);
        if (!cmd.isEmpty())
            handle(cmd);
    }
    if (inbox_.size() > 256) // a line that never ends
        inbox_.clear();
}

// Recording and signalling come before the reply, so unanswered commands are logged too, and a
// directly connected listener can still set a fault for this very answer.
void AnalyserSim::handle(const QByteArray& cmd) {
    received_.append({cmd, SerialTiming::nowMs()});
    emit commandReceived(cmd);
    // "!L7F" stores "7F" under 'L', from where the matching query reads it back.
    if (cmd.size() >= 2 && cmd[0] == '!')
        lastSet_.insert(cmd[1], cmd.mid(2));
    const char kind = cmd.at(0);
    const char letter = cmd.size() > 1 ? cmd.at(1) : 0;

    QList<QByteArray> lines;
    if (cmd.startsWith("!G3"))
        sampleValveOpen_ = cmd.endsWith('H');
    if (kind == '!') {
        // The reset closes the valve but keeps the stored set values. With firmware 0 it still
        // answers, with "V00", whereas "?V" then stays without a reply.
        if (cmd == "!Z00") {
            sampleValveOpen_ = false;
            lines << "V" + (firmware_ ? QByteArray::number(firmware_) : QByteArray("00"));
            if (streamAfterResetMs_ > 0)
                startStreaming(streamAfterResetMs_);
        } else {
            lines << cmd.mid(1);
        }
    } else if (kind == '?') {
        switch (letter) {
        case 'V':
            if (firmware_)
                lines << "V" + QByteArray::number(firmware_);
            break;
        case 'I':
            if (!iReply_.isEmpty())
                lines << iReply_;
            break;
        case 'O':
            if (!oReply_.isEmpty())
                lines << oReply_;
            break;
        case '(': lines << (bubbleBoard_ ? "(00" : "(FF"); break;
        case 'A': lines << "A" << "A" + hex2(status_); break;
        case 'K': lines << "K" + hex2(byteOf(lastSet_.value('L'), 0)); break;
        case 'J': lines << "J" + hex2(byteOf(lastSet_.value('M'), 0)); break;
        case 'F': lines << "F" + hex2(byteOf(lastSet_.value('F'), 55)); break;
        case 'C': lines << "C" + hex2(byteOf(lastSet_.value('C'), 4)); break;
        case 'Q': lines << "Q" + hex2(byteOf(lastSet_.value('Q'), 1)); break;
        case 'B': lines << "B" + hex2(byteOf(lastSet_.value('B'), 0)); break;
        default: break;
        }
    }
    // A command without a reply never reaches answer and so uses up no pending fault.
    if (!lines.isEmpty())
        answer(cmd, lines);
}

// General silence returns before the fault list is touched, so pending faults wait until it is
// lifted.
void AnalyserSim::answer(const QByteArray& cmd, const QList<QByteArray>& lines) {
    if (silent_)
        return;
    QList<QByteArray> out = lines;
    bool late = false;
    for (int i = 0; i < faults_.size(); ++i) {
        PendingFault& f = faults_[i];
        if (!f.prefix.isEmpty() && !cmd.startsWith(f.prefix))
            continue;
        // The kind is copied out first because removeAt invalidates the reference f.
        const Fault kind = f.fault;
        if (--f.count <= 0)
            faults_.removeAt(i);
        switch (kind) {
        case Fault::Silent:
        case Fault::Dropped: return;
        case Fault::Late: late = true; break;
        // Even positions have bit 0x20 flipped and odd ones become '~', so "K1F" goes out as
        // "k~f". The comma and CR are added later and stay intact.
        case Fault::Garbled:
            for (QByteArray& l : out)
                for (qsizetype k = 0; k < l.size(); ++k)
                    l[k] = k % 2 ? '~' : char(l[k] ^ 0x20);
            break;
        }
        break;
    }
    // The lines are captured by value because a late answer is sent after this function has
    // returned.
    auto send = [this, out] {
        for (const QByteArray& l : out) {
            // The comma closes any frame in progress; replies always follow one.
            emitOut("," + l + '\r');
        }
    };
    // With this as context, the delayed send is dropped if the simulator is destroyed first.
    // Frames and later replies can go out in the meantime.
    if (late)
        QTimer::singleShot(int(SerialTiming::scaledMs(lateMs_)), this, send);
    else
        send();
}

void AnalyserSim::emitOut(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    lastOut_ = bytes.back();
    link_.send(bytes);
}

// Four digits always suffice for 16 bits: 4000 goes out as "0FA0,".
void AnalyserSim::sendFrame(quint16 raw) {
    emitOut(QByteArray::number(raw, 16).toUpper().rightJustified(4, '0') + ',');
}

void AnalyserSim::sendRaw(const QByteArray& bytes) { emitOut(bytes); }

void AnalyserSim::startStreaming(int periodMs) {
    // At least 1 ms, since a QTimer with interval 0 fires on every pass of the event loop. Calling
    // this again restarts the timer with the new period.
    stream_.start(int(std::max<qint64>(1, SerialTiming::scaledMs(periodMs))));
}

void AnalyserSim::stopStreaming() { stream_.stop(); }

// A signal source takes precedence over the valve. Without one, an open valve matters only once a
// sample signal has been set; otherwise the baseline goes on.
void AnalyserSim::streamTick() {
    if (silent_)
        return;
    if (source_)
        sendFrame(source_());
    else
        sendFrame(sampleSignalSet_ && sampleValveOpen_ ? sampleFrame() : signal_);
}

quint16 AnalyserSim::sampleFrame() const {
    if (!strength_)
        return sampleSignal_;
    const double f = strength_();
    const double v = double(signal_) + (double(sampleSignal_) - double(signal_)) * (std::isfinite(f) ? f : 1.0);
    return quint16(std::clamp(std::lround(v), 0L, 0x7FFFL));
}

} // namespace tav::sim
