#pragma once
#include "platform/serial/SerialPort.h"

#include <QList>

// An in-process serial line for tests and simulators.
//
// The driver side is the SerialPort interface. The peer side is what a device
// simulator uses: peerSend puts bytes on the line toward the driver,
// peerReceived delivers what the driver wrote, peerSetLines sets DSR, DCD,
// CTS and RI, peerSendBreak puts a break on the line, and peerControlChanged
// tells the peer about DTR and RTS. Both directions are delivered through the
// event loop, as a real line would, never inside the sender's call; bytes
// toward a closed port are lost.
//
// For assertions the port also records every write (writes(), written()).
namespace tav {

class FakeSerialPort : public SerialPort {
    Q_OBJECT
public:
    explicit FakeSerialPort(QObject* parent = nullptr);

    bool open() override;
    void close() override;
    bool isOpen() const override { return open_; }
    qint64 write(const QByteArray& bytes) override;
    bool setDtr(bool on) override;
    bool setRts(bool on) override;
    // Delivers what is on its way in both directions, so that a peer that
    // answers at once has answered.
    void takeArrived() override;

    // Makes the next opens fail with this text (empty: opens succeed).
    void setOpenError(const QString& text) { openError_ = text; }
    int openCount() const { return opens_; }
    // Makes the port behave like a pseudo-terminal: no modem lines, DTR/RTS refused.
    void setLinesSupportedForTest(bool on) { setLinesSupported(on); }

    // Everything the driver wrote, call by call and as one stream.
    const QList<QByteArray>& writes() const { return writes_; }
    QByteArray written() const;
    void clearWritten() { writes_.clear(); }

    // Peer side.
    void peerSend(const QByteArray& bytes);
    void peerSetLines(const ModemLines& lines);
    void peerSetDsr(bool on);
    void peerSetDcd(bool on);
    void peerSetCts(bool on);
    void peerSetRi(bool on);
    void peerSendBreak();
    // The device goes away (unplugged): the port closes with this error left
    // behind, as a real port's does.
    void peerGone(const QString& error);
    ModemLines peerLines() const { return peerLines_; }

signals:
    void peerReceived(const QByteArray& bytes);
    void peerControlChanged(bool dtr, bool rts);

private:
    bool open_ = false;
    int opens_ = 0;
    QString openError_;
    QList<QByteArray> writes_;
    ModemLines peerLines_{true, false, true}; // what the peer last set (DSR and CTS on)
};

} // namespace tav
