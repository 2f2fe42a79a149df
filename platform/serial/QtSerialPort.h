#pragma once
#include "platform/serial/SerialPort.h"

#include <QTimer>

class QSerialPort;

// SerialPort on a real device (or a pseudo-terminal) through QtSerialPort.
//
// The modem-status lines are polled while the port is open (every
// linePollMs(), 50 ms by default) and changes are reported through
// linesChanged; each poll also reads the line's break counter (TIOCGICOUNT)
// and reports a new break through breakReceived. A pseudo-terminal has no
// modem lines: the line ioctls fail with "Inappropriate ioctl for device". That is taken as "lines not
// supported" (linesSupported() false), not as a dead device: DTR and RTS
// requests are remembered, and the input lines are the emulated ones
// (DSR and CTS on, DCD and RI off, until setEmulatedLines says otherwise),
// breaks the ones emulateBreak reports.
namespace tav {

class QtSerialPort : public SerialPort {
    Q_OBJECT
public:
    explicit QtSerialPort(QObject* parent = nullptr);
    ~QtSerialPort() override;

    bool open() override;
    void close() override;
    bool isOpen() const override;
    qint64 write(const QByteArray& bytes) override;
    void flushInput() override;
    void takeArrived() override;
    bool setDtr(bool on) override;
    bool setRts(bool on) override;
    void setEmulatedLines(const ModemLines& lines) override;

    int linePollMs() const { return poll_.interval(); }
    void setLinePollMs(int ms) { poll_.setInterval(ms > 0 ? ms : 50); }

protected:
    void applySettings() override;

private:
    void pollLines();
    void readDevice();
    void deviceError();
    // The other end of the line has hung up (a pseudo-terminal whose simulator ended).
    bool hungUp() const;
    // True when the last failure means the device has no modem lines.
    bool linesUnsupportedError() const;
    void markLinesUnsupported();

    QSerialPort* port_;
    QTimer poll_;
    ModemLines emulated_{true, false, true};
    // The break count at the last poll; -1 before the first, or where the driver keeps none.
    qint64 breaks_ = -1;
    bool breaksCounted_ = true;
};

} // namespace tav
