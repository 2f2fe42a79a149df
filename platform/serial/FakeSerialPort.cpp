/*
 * Simulates a serial line in memory by queuing what each side does as calls on this object. The
 * driver's write records the bytes and queues them for the peer, while the peer's bytes, breaks
 * and line changes are queued toward the driver. Nothing queued takes effect until an event loop
 * or takeArrived runs it.
 */
#include "platform/serial/FakeSerialPort.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

namespace tav {

FakeSerialPort::FakeSerialPort(QObject* parent) : SerialPort(parent) {
    // The base starts with all lines off, so this brings lines() into step with what the peer
    // holds.
    updateLines(peerLines_);
}

bool FakeSerialPort::open() {
    if (open_)
        return true;
    if (!openError_.isEmpty()) {
        setErrorString(openError_);
        return false;
    }
    setErrorString({});
    open_ = true;
    ++opens_;
    return true;
}

void FakeSerialPort::close() {
    if (!open_)
        return;
    open_ = false;
    dropInput();
    emit closed();
}

void FakeSerialPort::peerGone(const QString& error) {
    if (!open_)
        return;
    setErrorString(error);
    // The error and the closed state are set before closed() is emitted, so a slot can read the
    // reason and may reopen the port.
    open_ = false;
    dropInput();
    emit closed();
}

qint64 FakeSerialPort::write(const QByteArray& bytes) {
    if (!open_) {
        setErrorString(QStringLiteral("port not open"));
        return -1;
    }
    writes_.append(bytes);
    // The lambda holds its own copy of the bytes, and having this as context drops the call if the
    // port is destroyed first.
    QMetaObject::invokeMethod(this, [this, bytes] { emit peerReceived(bytes); }, Qt::QueuedConnection);
    return bytes.size();
}

QByteArray FakeSerialPort::written() const {
    QByteArray all;
    for (const QByteArray& w : writes_)
        all += w;
    return all;
}

void FakeSerialPort::takeArrived() {
    // Each round delivers what the one before put on the line: the driver's
    // bytes to the peer, then the peer's answer back.
    for (int round = 0; round < 4; ++round)
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

bool FakeSerialPort::setDtr(bool on) {
    // Compared before rememberDtr overwrites the old state; a repeated request sends the peer
    // nothing.
    const bool changed = on != dtr();
    rememberDtr(on);
    // The states are read at delivery: switching DTR on and off before the loop runs gives two
    // signals, both with DTR off.
    if (changed)
        QMetaObject::invokeMethod(this, [this] { emit peerControlChanged(dtr(), rts()); }, Qt::QueuedConnection);
    return linesSupported();
}

bool FakeSerialPort::setRts(bool on) {
    const bool changed = on != rts();
    rememberRts(on);
    if (changed)
        QMetaObject::invokeMethod(this, [this] { emit peerControlChanged(dtr(), rts()); }, Qt::QueuedConnection);
    return linesSupported();
}

void FakeSerialPort::peerSend(const QByteArray& bytes) {
    QMetaObject::invokeMethod(this, [this, bytes] {
            // Tested at delivery, so bytes sent before open() still arrive if the port is open by
            // then.
            if (open_)
                receive(bytes);
        }, Qt::QueuedConnection);
}

void FakeSerialPort::peerSetLines(const ModemLines& lines) {
    // Stored at once, though lines() changes only on delivery. Thus peerSetDsr(false) followed
    // directly by peerSetCts(false) ends with both off, as the second call builds on the first.
    peerLines_ = lines;
    QMetaObject::invokeMethod(this, [this, lines] { updateLines(lines); }, Qt::QueuedConnection);
}

void FakeSerialPort::peerSetDsr(bool on) {
    ModemLines l = peerLines_;
    l.dsr = on;
    peerSetLines(l);
}

void FakeSerialPort::peerSetDcd(bool on) {
    ModemLines l = peerLines_;
    l.dcd = on;
    peerSetLines(l);
}

void FakeSerialPort::peerSetCts(bool on) {
    ModemLines l = peerLines_;
    l.cts = on;
    peerSetLines(l);
}

void FakeSerialPort::peerSetRi(bool on) {
    ModemLines l = peerLines_;
    l.ri = on;
    peerSetLines(l);
}

void FakeSerialPort::peerSendBreak() {
    // Like bytes, a break reaches an open port only.
    QMetaObject::invokeMethod(this, [this] {
            if (open_)
                reportBreak();
        }, Qt::QueuedConnection);
}

} // namespace tav
