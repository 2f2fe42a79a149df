#pragma once
#include "platform/serial/SerialPort.h"
#include "platform/serial/WireTrace.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// The analyser's line as both programs read it. Between commands the analyser
// streams its signal as frames of four hexadecimal digits ended by a comma;
// replies come as lines ended by a carriage return. The link cuts the bytes
// into those two kinds of segment, hands frames and unawaited lines to its
// owner's handlers, and matches awaited replies only against whole lines, so
// the digits of a frame ("0F3C,") never meet a wait for "F" or "C".
//
// Each driver keeps its own commands, identification and events; the link
// knows nothing of them. It traces every line sent and received under the
// driver's category, frames under a second one.
//
//   AnalyserLink link(port, lcAnalyser, lcAnalyserFrames, this);
//   link.onFrame = [&](const QString& digits) { ...; return true; };
//   link.onLine = [&](const QString& line) { ...; return true; };
//   link.send("?V\r");
//   int which = link.wait("V68^V70", 54);
namespace tav {

// Hexadecimal digits of either case; false for an empty text or any other character.
bool parseHexDigits(const QString& s, int& value);

class AnalyserLink : public QObject {
    Q_OBJECT
public:
    // The port is not taken over. frames may be null (frames then go untraced).
    AnalyserLink(SerialPort* port, WireTrace::Category lines, WireTrace::Category frames, QObject* parent = nullptr);
    ~AnalyserLink() override;

    // A frame's text without its comma. False: bad digits; the rest of the
    // bytes at hand wait for the next turn of the event loop.
    std::function<bool(const QString& digits)> onFrame;
    // A line (without its CR) that no wait took. False as for onFrame.
    std::function<bool(const QString& line)> onLine;
    // Any line ended, awaited or not (before it is matched or handed on).
    std::function<void()> onLineEnd;
    // The data handler's turn begins (reading says whether a wait holds the
    // line, so the turn reads nothing) and ends.
    std::function<void(bool reading)> onTurnBegin;
    std::function<void()> onTurnEnd;

    // Opens the port (a failure raises SerialPortError), takes the line back
    // from a sampler in slave mode (DTR on, RTS off), drops what was buffered
    // and any half-read segment, and writes the bytes.
    void send(const QByteArray& bytes);
    // Waits for one of the "^"-separated replies for at most ticks 55 ms
    // ticks while frames and other lines keep reaching the handlers. A reply
    // matches a line that holds it anywhere; a reply starting with "," only a
    // line that began right after a comma and starts with the rest. The reply
    // ending first wins; on a tie the first listed. Returns its 1-based
    // position, 0 on time-out or a closed port; matched receives the line.
    int wait(const QString& replies, int ticks, QString* matched = nullptr);
    // A wait of this link is reading the line.
    bool reading() const { return depth_ > 0; }

    // A note in the line's trace ("wait ... -> 1").
    WireTrace& trace() { return trace_; }

    // The longest segment kept: a stream without separators stays bounded.
    static constexpr qsizetype kMaxSegment = 64;

private:
    class LineWait;
    friend class LineWait;

    // The data handler: reads what has arrived unless a wait holds the line.
    void readAvailable();
    void scheduleRead();
    // One byte; false when a handler found bad digits.
    bool feed(char c, LineWait* wait, int* matched);

    QPointer<SerialPort> port_;
    WireTrace trace_;
    WireTrace frameTrace_;
    bool traceFrames_;
    QString segment_;
    char lastSep_ = '\r';
    int depth_ = 0;
    bool readQueued_ = false;
};

} // namespace tav
