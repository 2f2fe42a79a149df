#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <stdexcept>

// The serial line as the drivers see it. A driver owns one SerialPort (or borrows
// the one of a driver it shares the line with), writes command bytes to it, and
// reads what arrives from the port's own input buffer. Incoming bytes are kept
// in that buffer until somebody reads them, so a synchronous wait can take the
// reply it is looking for and leave the rest for the driver's data handler.
//
// Implementations: QtSerialPort (a real device or a pseudo-terminal) and
// FakeSerialPort (in-process, with a peer side for simulators and settable
// modem lines). Device paths come from ComPorts; waits and pauses from
// SerialWait.h and SerialTiming.h.
namespace tav {

enum class Parity { None, Even, Odd, Mark, Space };

struct SerialSettings {
    qint32 baudRate = 9600;
    int dataBits = 8;         // 5 to 8
    Parity parity = Parity::None;
    int stopBits = 1;         // 1 or 2

    bool operator==(const SerialSettings&) const = default;
};

// The input lines of the modem-status register.
struct ModemLines {
    bool dsr = false;
    bool dcd = false;
    bool cts = false;
    bool ri = false; // ring indicator

    bool operator==(const ModemLines&) const = default;
};

// Bits of the "changed" mask of SerialPort::linesChanged.
enum ModemLineBit : unsigned { LineDsr = 1u, LineDcd = 2u, LineCts = 4u, LineRi = 8u };

class SerialPort;

// A port that cannot be opened or written; carries the text to show and the
// port that raised it, so its owner is known whatever the text names.
class SerialPortError : public std::runtime_error {
public:
    explicit SerialPortError(const QString& text, const SerialPort* port = nullptr)
        : std::runtime_error(text.toStdString()), text_(text), port_(port) {}
    QString text() const { return text_; }
    // Only to compare with the ports one holds: it may be gone by now.
    const SerialPort* port() const { return port_; }

private:
    QString text_;
    const SerialPort* port_ = nullptr;
};

class SerialPort : public QObject {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    // Which device: a COM number mapped through ComPorts, unless an explicit
    // device name was set (used by simulators and by tests on a pseudo-terminal).
    void setComNumber(int com) { com_ = com; }
    int comNumber() const { return com_; }
    void setDeviceName(const QString& path) { deviceName_ = path; }
    // The explicit device name, else the mapping of the COM number.
    QString deviceName() const;

    // Line settings; applied at open, and at once when the port is already open.
    void setSettings(const SerialSettings& s);
    SerialSettings settings() const { return settings_; }

    // Returns false and sets errorString() when the device cannot be opened.
    virtual bool open() = 0;
    // Same, but a failure raises SerialPortError with the device's message.
    void openOrThrow();
    // Closing drops the buffered input and ends waits on this port.
    virtual void close() = 0;
    // Closes as the program itself does when it ends: no error is left behind,
    // so nobody watching the port takes the close for a device that went away.
    void closeOwn() {
        error_.clear();
        close();
    }
    virtual bool isOpen() const = 0;
    QString errorString() const { return error_; }

    // Puts bytes on the line; returns the count written, -1 on failure.
    virtual qint64 write(const QByteArray& bytes) = 0;

    // Input buffer: bytes received and not yet read.
    qint64 bytesAvailable() const { return rx_.size(); }
    QByteArray peek(qint64 max) const { return rx_.left(max); }
    QByteArray read(qint64 max);
    QByteArray readAll();
    // Discards the buffered input (and what the device still holds).
    virtual void flushInput();
    // Takes into the input buffer, without waiting, what the device has
    // already sent and the program has not yet read.
    virtual void takeArrived() {}

    // Output lines. The state set is remembered even where the device cannot
    // drive them (a pseudo-terminal), so dtr()/rts() always give the last request.
    // Returns false when the device refused; that is not an error of the line.
    virtual bool setDtr(bool on) = 0;
    virtual bool setRts(bool on) = 0;
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }

    // Input lines, as last seen. Where the device reports no lines
    // (linesSupported() false) the state is the emulated one, set by a test or
    // a simulator through setEmulatedLines.
    ModemLines lines() const { return lines_; }
    bool dsr() const { return lines_.dsr; }
    bool dcd() const { return lines_.dcd; }
    bool cts() const { return lines_.cts; }
    bool ri() const { return lines_.ri; }
    bool linesSupported() const { return linesSupported_; }
    // Sets the input lines where the device has none; ignored otherwise.
    virtual void setEmulatedLines(const ModemLines& lines);
    // Reports a break on an open port whose device has no lines to count one;
    // ignored otherwise.
    void emulateBreak();

    // Waits in progress on this port, innermost last. Only the innermost wait
    // reads the input buffer; see SerialWait.h. Not for drivers' direct use.
    quint64 beginWait();
    void endWait(quint64 id);
    bool isInnermostWait(quint64 id) const { return !waits_.isEmpty() && waits_.last() == id; }
    bool isWaiting() const { return !waits_.isEmpty(); }
    // Ends every wait now in progress on this port with 0, reading nothing
    // more: the steps they belong to were stopped. Waits begun after it go on.
    void cancelWaits() { emit waitsCancelled(); }

signals:
    // Bytes were added to the input buffer; count is how many are buffered now.
    void dataArrived(qint64 count);
    // DSR, DCD, CTS or RI changed; changed is a mask of ModemLineBit.
    void linesChanged(tav::ModemLines now, unsigned changed);
    // A break condition arrived on the line (breaks that come closer together
    // than the line poll may be reported once).
    void breakReceived();
    // The port was closed (by its owner or because the device went away).
    void closed();
    // A wait on this port ended (lets an outer wait take up reading again).
    void waitEnded();
    // The waits in progress end (cancelWaits).
    void waitsCancelled();

protected:
    // Implementations hand received bytes here.
    void receive(const QByteArray& bytes);
    // Implementations report the input lines here; emits linesChanged on a change.
    void updateLines(const ModemLines& now);
    void reportBreak() { emit breakReceived(); }
    void setErrorString(const QString& text) { error_ = text; }
    void dropInput() { rx_.clear(); }
    void rememberDtr(bool on) { dtr_ = on; }
    void rememberRts(bool on) { rts_ = on; }
    void setLinesSupported(bool on) { linesSupported_ = on; }
    // Applies settings to an open device.
    virtual void applySettings() {}

private:
    int com_ = 1;
    QString deviceName_;
    SerialSettings settings_;
    QString error_;
    QByteArray rx_;
    bool dtr_ = false;
    bool rts_ = false;
    ModemLines lines_;
    bool linesSupported_ = true;
    QList<quint64> waits_;
    quint64 nextWait_ = 1;
};

} // namespace tav
