#pragma once
#include "platform/serial/SerialPort.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;
namespace tav {
class FakeSerialPort;
}

// The device end of a serial line, as a simulator sees it. A simulator reads
// what the driver sent from received(), answers with send(), and drives the
// modem lines with setLines() and a break with sendBreak(). Two ends exist: FakeLink on an in-process
// FakeSerialPort, and PtyLink on the master side of a pseudo-terminal that a
// QtSerialPort (or a program under test) opens by its path.
namespace tav::sim {

class SimLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void send(const QByteArray& bytes) = 0;
    // DSR, DCD, CTS and RI as the driver sees them. A pseudo-terminal has no
    // lines; PtyLink then sets the emulated lines of the port given to it, if any.
    virtual void setLines(const ModemLines& lines) = 0;
    virtual ModemLines lines() const = 0;
    // A break toward the driver; on a pseudo-terminal through the port given to PtyLink.
    virtual void sendBreak() = 0;
    // DTR and RTS as the driver set them (always off on a pseudo-terminal
    // unless the in-process port is known).
    virtual bool dtr() const = 0;
    virtual bool rts() const = 0;

signals:
    void received(const QByteArray& bytes);
    void controlChanged(bool dtr, bool rts);
};

class FakeLink : public SimLink {
    Q_OBJECT
public:
    explicit FakeLink(tav::FakeSerialPort& port, QObject* parent = nullptr);
    void send(const QByteArray& bytes) override;
    void setLines(const ModemLines& lines) override;
    ModemLines lines() const override;
    void sendBreak() override;
    bool dtr() const override;
    bool rts() const override;

private:
    tav::FakeSerialPort& port_;
};

// The master side of a fresh pseudo-terminal; path() names the slave device.
class PtyLink : public SimLink {
    Q_OBJECT
public:
    explicit PtyLink(QObject* parent = nullptr);
    ~PtyLink() override;
    // Creates the pseudo-terminal; false (and errorString) on failure. With a
    // linkPath the terminal is also reached by that name, a symbolic link that
    // a simulator started again with the same name points at its new
    // terminal: the program's port name stays, as a device's does when it is
    // plugged in again.
    bool open(const QString& linkPath = QString());
    QString path() const { return path_; }
    QString linkPath() const { return link_; }
    QString errorString() const { return error_; }

    // Bytes that find no room within kSendWaitMs (nobody reads the line) are dropped.
    void send(const QByteArray& bytes) override;
    static constexpr int kSendWaitMs = 200;
    void setLines(const ModemLines& lines) override;
    ModemLines lines() const override { return lines_; }
    void sendBreak() override;
    bool dtr() const override;
    bool rts() const override;
    // The in-process port opened on path(), so that setLines and sendBreak
    // reach it and DTR/RTS can be read back; optional.
    void attachPort(tav::SerialPort* port) { port_ = port; }

private:
    void readMaster();

    int master_ = -1;
    int slave_ = -1; // held open so the master never reads EIO between openings
    QString path_;
    QString link_;
    QString error_;
    QSocketNotifier* notifier_ = nullptr;
    ModemLines lines_{true, false, true};
    tav::SerialPort* port_ = nullptr;
};

} // namespace tav::sim
