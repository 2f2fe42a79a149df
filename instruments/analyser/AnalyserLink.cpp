#include "instruments/analyser/AnalyserLink.h"

#include "platform/Win1252.h"
#include "platform/serial/SerialWait.h"

#include <QStringList>
#include <QTimer>

namespace tav {

bool parseHexDigits(const QString& s, int& value) {
    if (s.isEmpty())
        return false;
    int v = 0;
    for (QChar ch : s) {
        const int d = ch.isDigit() ? ch.unicode() - '0'
                      : (ch >= u'A' && ch <= u'F') ? ch.unicode() - 'A' + 10
                      : (ch >= u'a' && ch <= u'f') ? ch.unicode() - 'a' + 10
                                                   : -1;
        if (d < 0 || v > 0x7FFFFFF)
            return false;
        v = v * 16 + d;
    }
    value = v;
    return true;
}

// Bytes read during a wait go through the same splitting as in the data
// handler; only whole lines are compared with the awaited replies.
class AnalyserLink::LineWait : public ReplyMatcher {
public:
    LineWait(AnalyserLink& link, const QString& replies) : link_(link), replies_(replies.split(u'^')) {}

    int feed(char byte) override {
        int idx = 0;
        link_.feed(byte, this, &idx);
        return idx;
    }

    int match(const QString& line, char sep) {
        int best = 0;
        qsizetype bestEnd = -1;
        for (int i = 0; i < replies_.size(); ++i) {
            const QString& r = replies_[i];
            if (r.isEmpty())
                continue;
            qsizetype end = -1;
            if (r.startsWith(u',')) {
                if (sep == ',' && r.size() > 1 && line.startsWith(r.mid(1)))
                    end = r.size() - 1;
            } else if (const qsizetype pos = line.indexOf(r); pos >= 0) {
                end = pos + r.size();
            }
            if (end >= 0 && (bestEnd < 0 || end < bestEnd)) {
                best = i + 1;
                bestEnd = end;
            }
        }
        if (best)
            matched = line;
        return best;
    }

    QString matched;

private:
    AnalyserLink& link_;
    QStringList replies_;
};

AnalyserLink::AnalyserLink(SerialPort* port, WireTrace::Category lines, WireTrace::Category frames, QObject* parent)
    : QObject(parent), port_(port), trace_(lines), frameTrace_(frames ? frames : lines), traceFrames_(frames != nullptr) {
    connect(port_, &SerialPort::dataArrived, this, &AnalyserLink::readAvailable);
    // Bytes that came while another wait (a sampler sharing the line) held it.
    connect(port_, &SerialPort::waitEnded, this, &AnalyserLink::scheduleRead);
}

AnalyserLink::~AnalyserLink() = default;

void AnalyserLink::send(const QByteArray& bytes) {
    if (!port_->isOpen())
        port_->openOrThrow();
    if (!port_->dtr()) {
        // Takes the line back from an autosampler in slave mode: DTR on, RTS off and the analyser listens.
        port_->setDtr(true);
        port_->setRts(false);
    }
    port_->flushInput();
    segment_.clear();
    lastSep_ = '\r';
    trace_.sent(bytes);
    port_->write(bytes);
}

int AnalyserLink::wait(const QString& replies, int ticks, QString* matched) {
    ++depth_;
    LineWait w(*this, replies);
    int r = 0;
    if (port_ && port_->isOpen())
        r = waitForReply(*port_, w, ticks);
    --depth_;
    if (matched)
        *matched = w.matched;
    if (trace_.enabled())
        trace_.note(QStringLiteral("wait %1 %2 ticks -> %3").arg(WireTrace::escape(toWin1252(replies))).arg(ticks).arg(r));
    scheduleRead();
    return r;
}

void AnalyserLink::scheduleRead() {
    if (readQueued_ || reading() || !port_ || port_->bytesAvailable() == 0)
        return;
    readQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        readQueued_ = false;
        readAvailable();
    });
}

void AnalyserLink::readAvailable() {
    // A running wait reads the line itself: one of ours, or another driver's on a shared line.
    if (!port_)
        return;
    // A 46.110 or 46.220 in slave mode holds the line with DTR off and RTS on:
    // what arrives then is the sampler's, even between its waits.
    const bool held = reading() || port_->isWaiting() || (!port_->dtr() && port_->rts());
    if (onTurnBegin)
        onTurnBegin(held);
    if (held) {
        if (onTurnEnd)
            onTurnEnd();
        return;
    }
    // Only what is here now: bytes a handler's own command brings are read at the next turn.
    qint64 count = port_->bytesAvailable();
    while (count-- > 0 && port_->bytesAvailable() > 0 && !reading() && !port_->isWaiting()) {
        const char c = port_->read(1).at(0);
        if (!feed(c, nullptr, nullptr))
            break;
    }
    scheduleRead();
    if (onTurnEnd)
        onTurnEnd();
}

bool AnalyserLink::feed(char c, LineWait* wait, int* matched) {
    if (c == ',') {
        if (traceFrames_)
            frameTrace_.receivedUnit(toWin1252(segment_) + ',');
        const QString digits = segment_;
        segment_.clear();
        lastSep_ = ',';
        return onFrame ? onFrame(digits) : true;
    }
    if (c == '\r') {
        const QString line = segment_;
        trace_.receivedUnit(toWin1252(line) + '\r');
        const char sep = lastSep_;
        segment_.clear();
        lastSep_ = '\r';
        if (onLineEnd)
            onLineEnd();
        if (wait) {
            if (const int idx = wait->match(line, sep)) {
                *matched = idx;
                return true;
            }
        }
        return onLine ? onLine(line) : true;
    }
    segment_ += fromWin1252(QByteArray(1, c));
    if (segment_.size() > kMaxSegment)
        segment_.remove(0, segment_.size() - kMaxSegment);
    return true;
}

} // namespace tav
