/*
 * Holds the state that port implementations share: the input buffer, the last seen lines, the
 * settings and the waits in progress. Implementations feed bytes in through receive and line
 * states through updateLines, and both store before they signal, so slots see the new state.
 * Readers then empty the buffer with read or readAll.
 */
#include "platform/serial/SerialPort.h"

#include "platform/serial/ComPorts.h"

namespace tav {

SerialPort::SerialPort(QObject* parent) : QObject(parent) {}

SerialPort::~SerialPort() = default;

QString SerialPort::deviceName() const {
    return deviceName_.isEmpty() ? ComPorts::deviceFor(com_) : deviceName_;
}

void SerialPort::setSettings(const SerialSettings& s) {
    settings_ = s;
    if (isOpen())
        applySettings();
}

void SerialPort::openOrThrow() {
    if (isOpen())
        return;
    if (!open())
        throw SerialPortError(error_.isEmpty() ? QStringLiteral("Cannot open %1").arg(deviceName()) : error_, this);
}

QByteArray SerialPort::read(qint64 max) {
    if (max <= 0)
        return {};
    QByteArray out = rx_.left(max);
    // Fewer than max bytes may have been buffered, so the size really taken is what gets removed.
    rx_.remove(0, out.size());
    return out;
}

QByteArray SerialPort::readAll() {
    QByteArray out;
    out.swap(rx_);
    return out;
}

void SerialPort::flushInput() { rx_.clear(); }

void SerialPort::setEmulatedLines(const ModemLines& lines) {
    if (!linesSupported_)
        updateLines(lines);
}

void SerialPort::emulateBreak() {
    if (!linesSupported_ && isOpen())
        reportBreak();
}

quint64 SerialPort::beginWait() {
    const quint64 id = nextWait_++;
    waits_.append(id);
    return id;
}

void SerialPort::endWait(quint64 id) {
    // Removal is by id, so waits need not end in order. It precedes waitEnded so that
    // isInnermostWait already answers for the remaining waits.
    waits_.removeAll(id);
    emit waitEnded();
}

void SerialPort::receive(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    rx_.append(bytes);
    emit dataArrived(rx_.size());
}

void SerialPort::updateLines(const ModemLines& now) {
    // Changes seen together go out as one signal: DSR and CTS both changing gives 1 | 4 = 5.
    unsigned changed = 0;
    if (now.dsr != lines_.dsr)
        changed |= LineDsr;
    if (now.dcd != lines_.dcd)
        changed |= LineDcd;
    if (now.cts != lines_.cts)
        changed |= LineCts;
    if (now.ri != lines_.ri)
        changed |= LineRi;
    lines_ = now;
    if (changed)
        emit linesChanged(now, changed);
}

} // namespace tav
