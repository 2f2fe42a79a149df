/*
 * Cuts the bytes of a serial port into CR-ended lines and finds among them the reply to a waiting
 * command. Send writes a command. Its answer is read either by Drain, when the port signals, or by
 * a LineMatcher inside WaitLetter or WaitText, and both ways end in lineReceived. They share
 * partial_, the bytes of an unfinished line, so a wait takes or drops it before reading. waits_
 * counts the waits under way, and Busy and WhenIdle rest on it.
 */
#include "service/modules/ModuleLink.h"

#include "platform/serial/SerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "platform/serial/SerialWait.h"

#include <QScopeGuard>
#include <QTimer>

#include <functional>

namespace tav::svc {

namespace {
bool isHex(const QString& s) {
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!c.isDigit() && !(c >= u'A' && c <= u'F') && !(c >= u'a' && c <= u'f'))
            return false;
    return true;
}

// Collects lines; the wait ends with the first line accepted by test.
class LineMatcher : public ReplyMatcher {
public:
    LineMatcher(std::function<int(const QString&)> test, std::function<void(const QString&)> seen)
        : test_(std::move(test)), seen_(std::move(seen)) {}
    // Returns 0 to go on reading; a non-zero value ends the wait and becomes its result, which
    // WaitText uses as the position of the matched text.
    int feed(char byte) override {
        if (byte != '\r') {
            if (byte != '\n')
                line_ += byte;
            return 0;
        }
        const QString line = QString::fromLatin1(line_);
        line_.clear();
        // Listeners get the line before it is tested, so the line that ends the wait reaches them
        // too.
        seen_(line);
        return test_(line);
    }

private:
    QByteArray line_;
    std::function<int(const QString&)> test_;
    std::function<void(const QString&)> seen_;
};
} // namespace

ReplyFrame DecodeFrame(const QString& line) {
    ReplyFrame f;
    // Anything but a full frame leaves valid false and the defaults in place. "8000,G1F" gives raw
    // 32768, signal 3276.8 (a tenth of raw), letter G and byte 31.
    if (line.size() != 8 || !isHex(line.left(4)) || !isHex(line.mid(6, 2)))
        return f;
    f.valid = true;
    f.raw = line.left(4).toInt(nullptr, 16);
    f.signal = f.raw * 6553.5 / 65535.0;
    f.letter = line.at(5);
    f.byte = line.mid(6, 2).toInt(nullptr, 16);
    return f;
}

QChar ReplyLetter(const QString& line) {
    // Looser than DecodeFrame: the last two characters need not be hexadecimal. A line that is
    // empty or only separators gives a null QChar, which WaitLetter rejects.
    if (line.size() == 8 && isHex(line.left(4)))
        return line.at(5);
    QString s = line;
    while (!s.isEmpty() && (s.at(0) == u',' || s.at(0) == u' '))
        s.remove(0, 1);
    return s.isEmpty() ? QChar() : s.at(0);
}

QString Hex2(int v) { return QStringLiteral("%1").arg(qBound(0, v, 255), 2, 16, QChar(u'0')).toUpper(); }

ModuleLink::ModuleLink(SerialPort& port, QObject* parent) : QObject(parent), port_(port) {
    connect(&port_, &SerialPort::dataArrived, this, [this] { Drain(); });
    // Drain stands aside during a wait, so bytes left over when it ends are fetched here instead
    // of lying until the next arrival.
    connect(&port_, &SerialPort::waitEnded, this, [this] { Drain(); });
}

bool ModuleLink::Send(const QString& text) {
    error_.clear();
    if (!port_.isOpen() && !port_.open()) {
        error_ = port_.errorString().isEmpty() ? QStringLiteral("The port cannot be opened.") : port_.errorString();
        emit sendFailed(text);
        return false;
    }
    const QByteArray bytes = text.toLatin1() + '\r';
    // A partial write counts as a failure, just like an error.
    if (port_.write(bytes) != bytes.size()) {
        error_ = port_.errorString().isEmpty() ? QStringLiteral("The command could not be sent.") : port_.errorString();
        emit sendFailed(text);
        return false;
    }
    emit sent(text);
    return true;
}

void ModuleLink::Drain() {
    // A running wait is the reader; it hands its lines over itself.
    if (port_.isWaiting())
        return;
    const QByteArray bytes = port_.readAll();
    for (char c : bytes)
        Feed(c);
}

void ModuleLink::Feed(char c) {
    if (c == '\n')
        return;
    if (c != '\r') {
        partial_ += c;
        emit reading();
        return;
    }
    const QString line = QString::fromLatin1(partial_);
    // Cleared before the signal: a slot may start a wait, which would otherwise put this finished
    // line in front of its reply.
    partial_.clear();
    emit lineReceived(line);
}

void ModuleLink::WhenIdle(QObject* ctx, std::function<void()> f) {
    if (!Busy()) {
        f();
        return;
    }
    // Each retry tests Busy again, so a wait begun meanwhile by another callback postpones f
    // further. When idle at the first call, f runs before WhenIdle returns.
    QTimer::singleShot(int(SerialTiming::ticksToMs(1)), ctx, [this, ctx, f = std::move(f)]() mutable { WhenIdle(ctx, std::move(f)); });
}

bool ModuleLink::WaitLetter(const QString& letters, int ticks) {
    // A counter, not a flag, because a slot on lineReceived can start a wait inside this one; the
    // guard lowers it on each way out.
    ++waits_;
    const auto done = qScopeGuard([this] { --waits_; });
    // What the reader had begun belongs to the line the wait completes.
    QByteArray start = partial_;
    partial_.clear();
    LineMatcher m(
        [&](const QString& line) {
            const QChar l = ReplyLetter(line);
            return (!l.isNull() && letters.contains(l)) ? 1 : 0;
        },
        [&](const QString& line) { emit lineReceived(line); });
    // The held bytes go in ahead of new ones: with "80" held and "00,G1F" still to come, the
    // matcher sees the whole frame.
    for (char c : start)
        if (m.feed(c))
            return true;
    return waitForReply(port_, m, ticks) != 0;
}

int ModuleLink::WaitText(const QString& texts, int ticks) {
    ++waits_;
    const auto done = qScopeGuard([this] { --waits_; });
    const QStringList alts = texts.split(u'^', Qt::SkipEmptyParts);
    // Unlike WaitLetter, this drops the held bytes, so they cannot be joined to the front of the
    // reply.
    partial_.clear();
    LineMatcher m(
        [&](const QString& line) {
            // At the reply position: the frame's last three characters, or
            // a bare reply line as a whole.
            QString body = line;
            if (line.size() == 8 && isHex(line.left(4)))
                body = line.mid(5);
            while (!body.isEmpty() && (body.at(0) == u',' || body.at(0) == u' '))
                body.remove(0, 1);
            // The whole text must be equal. With "IF0^IF1", both "0000,IF1" and a bare "IF1" give
            // 2.
            for (int i = 0; i < alts.size(); ++i)
                if (body == alts[i])
                    return i + 1;
            return 0;
        },
        [&](const QString& line) { emit lineReceived(line); });
    return waitForReply(port_, m, ticks);
}

} // namespace tav::svc
