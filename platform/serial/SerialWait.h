#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// The drivers' synchronous wait: send a command, then wait for one of several
// replies for at most a number of 55 ms ticks while events keep flowing (the
// nested loop runs timers, other ports' data and clicks; a handler running in
// it may start a wait of its own, which nests).
//
// The wait reads the port's input buffer byte by byte and feeds a
// ReplyMatcher; it consumes up to and including the byte that completes a
// match and leaves everything after it in the buffer for the driver's data
// handler. Only the innermost wait on a port reads; an outer wait takes up
// reading when the inner one ends. A port that is not open, or closes during
// the wait, ends it with 0; so does SerialPort::cancelWaits (its steps were
// stopped from an inner handler), and the wait reads nothing more.
//
//   port.write("!J7F\r");
//   int hit = waitForReply(port, "J7F", 54);          // 1 when it came, 0 on time-out
//   int which = waitForReply(port, "V68^V70", 54);    // 1-based position of the reply
namespace tav {

class SerialPort;

// Decides, byte by byte, whether a reply is complete.
class ReplyMatcher {
public:
    virtual ~ReplyMatcher() = default;
    // Takes the next byte; returns the 1-based position of the reply it
    // completes, or 0.
    virtual int feed(char byte) = 0;
};

// The classic multi-string wait: a reply matches as soon as the bytes read
// end with it. Replies are separated by a chosen character ("^"); empty ones
// are ignored. Texts are compared as Windows-1252 bytes; optionally without
// regard to ASCII case. When two replies end on the same byte, the first in
// the list wins.
class AnyOfMatcher : public ReplyMatcher {
public:
    explicit AnyOfMatcher(const QString& replies, QChar separator = u'^', Qt::CaseSensitivity cs = Qt::CaseSensitive);
    int feed(char byte) override;
    int count() const { return int(replies_.size()); }

private:
    QList<QByteArray> replies_; // position i + 1; an empty entry never matches
    QByteArray seen_;
    qsizetype longest_ = 0;
    Qt::CaseSensitivity cs_;
};

// Waits for at most ticks ticks; returns the matcher's result, or 0 on time-out.
int waitForReply(SerialPort& port, ReplyMatcher& matcher, int ticks);
// The multi-string form: replies separated by "^", case-sensitive unless told.
int waitForReply(SerialPort& port, const QString& replies, int ticks, Qt::CaseSensitivity cs = Qt::CaseSensitive,
                 QChar separator = u'^');

} // namespace tav
