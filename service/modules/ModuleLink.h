#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// The line of the analyser-family modules (on-line, two-gold-trap, Ravelock):
// commands of "!", "?", "$" or "*", a letter and hexadecimal digits, ended by
// CR; replies are lines ended by CR, usually the 8-character frame
// "hhhh,Lxx" (signal digits, separator, reply letter, byte).
//
// There is one reader at a time: while a command waits for its reply the wait
// reads the port and hands every line it saw to lineReceived; otherwise the
// link's own reader does. A wait for a reply letter is met only by a whole
// line whose letter at the reply position is that letter, never by a digit
// inside a signal frame.
namespace tav {
class SerialPort;
}

namespace tav::svc {

// The 8-character reply frame.
struct ReplyFrame {
    bool valid = false;
    int raw = 0;      // the four signal digits
    double signal = 0; // raw × 6553.5 / 65535
    QChar letter;
    int byte = 0;
};
ReplyFrame DecodeFrame(const QString& line);
// The reply letter of a line: the sixth character of a frame, else the first
// character after a leading separator.
QChar ReplyLetter(const QString& line);
// Two upper-case hexadecimal digits of v clamped to 0..255.
QString Hex2(int v);

class ModuleLink : public QObject {
    Q_OBJECT
public:
    explicit ModuleLink(SerialPort& port, QObject* parent = nullptr);

    SerialPort& Port() { return port_; }
    // Opens the port when closed and sends text + CR. False with
    // LastError() when the port cannot be opened or written.
    bool Send(const QString& text);
    // Waits up to ticks for a line whose reply letter is in letters ("G",
    // "LM"). True when it came.
    bool WaitLetter(const QString& letters, int ticks);
    // Waits up to ticks for a reply that is one of the "^"-separated texts
    // (a frame's reply part "IF0", or a bare line); the 1-based position, 0
    // on time-out.
    int WaitText(const QString& texts, int ticks);
    QString LastError() const { return error_; }
    // A command is waiting for its reply. Another command sent now would
    // take that reply for its own: timers wait (WhenIdle), clicks are refused.
    bool Busy() const { return waits_ > 0; }
    // Runs f now, or once the waiting command has its reply (checked every
    // 55 ms on the drivers' time base); never after ctx is gone.
    void WhenIdle(QObject* ctx, std::function<void()> f);

signals:
    // Every complete line read (by the reader or by a wait), without its CR.
    void lineReceived(const QString& line);
    // Characters arrived before the line ended (the activity light goes dark).
    void reading();
    // A command went out, or could not be sent (for the port status lights).
    void sent(const QString& text);
    void sendFailed(const QString& text);

private:
    void Drain();
    void Feed(char c);

    SerialPort& port_;
    QString error_;
    QByteArray partial_;
    int waits_ = 0;
};

} // namespace tav::svc
