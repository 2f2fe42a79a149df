/*
 * Blocks a driver until an expected reply arrives, while events keep running. Bytes go one at a
 * time from the port's buffer into a matcher, whose first non-zero answer ends a nested deadline
 * loop. The port's signals drive the reading, and the flags their handlers share for match, port
 * gone and cancelled decide the return value.
 */
#include "platform/serial/SerialWait.h"

#include "platform/Win1252.h"
#include "platform/serial/SerialPort.h"
#include "platform/serial/SerialTiming.h"

#include <QPointer>

namespace tav {

namespace {
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
} // namespace

// Empty entries stay in the list to keep the numbering: in "A^^B" the reply B is number 3.
AnyOfMatcher::AnyOfMatcher(const QString& replies, QChar separator, Qt::CaseSensitivity cs) : cs_(cs) {
    for (const QString& r : replies.split(separator)) {
        QByteArray b = toWin1252(r);
        if (cs_ == Qt::CaseInsensitive)
            for (char& c : b)
                c = lowerAscii(c);
        longest_ = std::max(longest_, b.size());
        replies_.append(b);
    }
}

int AnyOfMatcher::feed(char byte) {
    seen_.append(cs_ == Qt::CaseInsensitive ? lowerAscii(byte) : byte);
    // A suffix test needs no more than the longest reply's length: with "V68^V70" at most 3 bytes
    // are kept.
    if (seen_.size() > longest_)
        seen_.remove(0, seen_.size() - longest_);
    for (int i = 0; i < replies_.size(); ++i) {
        const QByteArray& r = replies_[i];
        if (!r.isEmpty() && seen_.endsWith(r))
            return i + 1;
    }
    return 0;
}

int waitForReply(SerialPort& port, ReplyMatcher& matcher, int ticks) {
    if (!port.isOpen())
        return 0;
    // A handler run by the nested loop may destroy the port, so after the loop the reference is
    // used only while this pointer is set.
    QPointer<SerialPort> guard(&port);
    const quint64 id = port.beginWait();
    // With 55 ms ticks, 54 ticks put the deadline 2970 ms ahead.
    DeadlineLoop loop(SerialTiming::nowMs() + SerialTiming::ticksToMs(ticks));
    int result = 0;
    bool portGone = false;
    bool cancelled = false;

    auto drain = [&] {
        // Once the outcome is settled, a further signal must not consume bytes meant for the
        // driver's data handler.
        if (result || portGone || cancelled || !guard || !port.isInnermostWait(id))
            return;
        while (port.bytesAvailable() > 0) {
            const QByteArray one = port.read(1);
            if (const int hit = matcher.feed(one.at(0))) {
                result = hit;
                loop.quit();
                return;
            }
        }
    };
    auto gone = [&] {
        portGone = true;
        loop.quit();
    };

    const auto c1 = QObject::connect(&port, &SerialPort::dataArrived, &loop, drain);
    const auto c2 = QObject::connect(&port, &SerialPort::waitEnded, &loop, drain);
    const auto c3 = QObject::connect(&port, &SerialPort::closed, &loop, gone);
    const auto c4 = QObject::connect(&port, &QObject::destroyed, &loop, gone);
    const auto c5 = QObject::connect(&port, &SerialPort::waitsCancelled, &loop, [&] {
        cancelled = true;
        loop.quit();
    });
    // Bytes buffered before the connections were made are matched first; a hit here skips the
    // loop.
    drain();
    if (!result)
        loop.exec();
    // A deadline that passed while the program was not running (a loaded
    // machine) is no silence of the device: what it sent by then counts.
    if (!result && !portGone && !cancelled && guard && port.isOpen()) {
        port.takeArrived();
        drain();
    }
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    QObject::disconnect(c3);
    QObject::disconnect(c4);
    QObject::disconnect(c5);
    if (guard)
        port.endWait(id);
    // A close or cancel overrides a match already found.
    return portGone || cancelled ? 0 : result;
}

int waitForReply(SerialPort& port, const QString& replies, int ticks, Qt::CaseSensitivity cs, QChar separator) {
    AnyOfMatcher m(replies, separator, cs);
    return waitForReply(port, m, ticks);
}

} // namespace tav
