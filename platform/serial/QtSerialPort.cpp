#include "platform/serial/QtSerialPort.h"
#include "platform/OwnFiles.h"

#include <QSerialPort>

#include <cerrno>
#include <cstring>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace tav {

namespace {
QSerialPort::Parity toQt(Parity p) {
    switch (p) {
    case Parity::Even: return QSerialPort::EvenParity;
    case Parity::Odd: return QSerialPort::OddParity;
    case Parity::Mark: return QSerialPort::MarkParity;
    case Parity::Space: return QSerialPort::SpaceParity;
    case Parity::None: break;
    }
    return QSerialPort::NoParity;
}
QSerialPort::DataBits toQtData(int bits) {
    switch (bits) {
    case 5: return QSerialPort::Data5;
    case 6: return QSerialPort::Data6;
    case 7: return QSerialPort::Data7;
    default: return QSerialPort::Data8;
    }
}
} // namespace

QtSerialPort::QtSerialPort(QObject* parent) : SerialPort(parent), port_(new QSerialPort(this)) {
    poll_.setInterval(50);
    connect(&poll_, &QTimer::timeout, this, &QtSerialPort::pollLines);
    connect(port_, &QSerialPort::readyRead, this, &QtSerialPort::readDevice);
    connect(port_, &QSerialPort::errorOccurred, this, &QtSerialPort::deviceError);
}

QtSerialPort::~QtSerialPort() {
    poll_.stop();
    if (port_->isOpen())
        port_->close();
}

bool QtSerialPort::open() {
    if (port_->isOpen())
        return true;
    setLinesSupported(true);
    breaks_ = -1;
    breaksCounted_ = true;
    port_->setPortName(deviceName());
    // A port named in the shared data folder ("COM1" beside the simulators) is
    // not opened through another account's link.
    if (const QString why = deviceName().startsWith(QLatin1Char('/')) ? ForeignLinkProblem(deviceName()) : QString();
        !why.isEmpty()) {
        setErrorString(why);
        return false;
    }
    if (!port_->open(QIODevice::ReadWrite)) {
        setErrorString(QStringLiteral("%1: %2").arg(deviceName(), port_->errorString()));
        return false;
    }
    setErrorString({});
    applySettings();
    port_->clearError();
    dropInput();
    pollLines();
    poll_.start();
    return true;
}

void QtSerialPort::applySettings() {
    const SerialSettings s = settings();
    // A pseudo-terminal accepts any of these; a device that refuses one keeps working at its previous setting.
    port_->setBaudRate(s.baudRate);
    port_->setDataBits(toQtData(s.dataBits));
    port_->setParity(toQt(s.parity));
    port_->setStopBits(s.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    port_->clearError();
}

void QtSerialPort::close() {
    poll_.stop();
    const bool wasOpen = port_->isOpen();
    if (wasOpen)
        port_->close();
    dropInput();
    if (wasOpen)
        emit closed();
}

bool QtSerialPort::isOpen() const { return port_->isOpen(); }

qint64 QtSerialPort::write(const QByteArray& bytes) {
    if (!port_->isOpen()) {
        setErrorString(QStringLiteral("%1: port not open").arg(deviceName()));
        return -1;
    }
    const qint64 n = port_->write(bytes);
    port_->flush();
    return n;
}

void QtSerialPort::flushInput() {
    SerialPort::flushInput();
    if (port_->isOpen()) {
        port_->clear(QSerialPort::Input);
        port_->clearError();
    }
}

void QtSerialPort::takeArrived() {
    if (!port_->isOpen())
        return;
    pollfd p{int(port_->handle()), POLLIN, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN))
        port_->waitForReadyRead(0); // reads and reports it at once
}

bool QtSerialPort::linesUnsupportedError() const {
    const auto e = port_->error();
    if (e == QSerialPort::UnsupportedOperationError)
        return true;
    if (errno == ENOTTY || errno == EINVAL)
        return true;
    return port_->errorString().contains(QLatin1String("Inappropriate ioctl"), Qt::CaseInsensitive);
}

void QtSerialPort::markLinesUnsupported() {
    if (linesSupported()) {
        setLinesSupported(false);
        updateLines(emulated_);
    }
    port_->clearError();
}

bool QtSerialPort::setDtr(bool on) {
    rememberDtr(on);
    if (!port_->isOpen() || !linesSupported())
        return false;
    errno = 0;
    if (port_->setDataTerminalReady(on))
        return true;
    if (linesUnsupportedError())
        markLinesUnsupported();
    port_->clearError();
    return false;
}

bool QtSerialPort::setRts(bool on) {
    rememberRts(on);
    if (!port_->isOpen() || !linesSupported())
        return false;
    errno = 0;
    if (port_->setRequestToSend(on))
        return true;
    if (linesUnsupportedError())
        markLinesUnsupported();
    port_->clearError();
    return false;
}

void QtSerialPort::setEmulatedLines(const ModemLines& lines) {
    emulated_ = lines;
    SerialPort::setEmulatedLines(lines);
}

void QtSerialPort::pollLines() {
    if (!port_->isOpen() || !linesSupported())
        return;
    // Read the modem-status register directly: the answer tells a device without
    // lines (ENOTTY on a pseudo-terminal) apart from one whose lines are all off.
    int status = 0;
    if (::ioctl(int(port_->handle()), TIOCMGET, &status) == -1) {
        if (errno == ENOTTY || errno == EINVAL)
            markLinesUnsupported();
        return;
    }
    ModemLines now;
    now.dsr = status & TIOCM_DSR;
    now.dcd = status & TIOCM_CAR;
    now.cts = status & TIOCM_CTS;
    now.ri = status & TIOCM_RI;
    updateLines(now);
    // A break shows only in the line's interrupt counters; a driver that keeps
    // none (EINVAL, ENOTTY) is not asked again until the next open.
    if (!breaksCounted_)
        return;
    serial_icounter_struct count{};
    if (::ioctl(int(port_->handle()), TIOCGICOUNT, &count) == -1) {
        breaksCounted_ = false;
        return;
    }
    const qint64 was = breaks_;
    breaks_ = count.brk;
    if (was >= 0 && breaks_ != was)
        reportBreak();
}

void QtSerialPort::readDevice() { receive(port_->readAll()); }

void QtSerialPort::deviceError() {
    const auto e = port_->error();
    if (!port_->isOpen())
        return;
    if (e != QSerialPort::ResourceError && e != QSerialPort::ReadError && e != QSerialPort::WriteError)
        return;
    // The device went away (unplugged adapter, simulator ended): the line reads as
    // hung up. A read woken on a line already emptied (its bytes taken at a
    // deadline) finds nothing and reports whatever error the thread's last call
    // left: a would-block there is no loss. The port stopped reading at it;
    // reading takes it up again.
    const bool wouldBlock = port_->errorString() == QString::fromLocal8Bit(std::strerror(EAGAIN));
    if (!hungUp() && (e != QSerialPort::ResourceError || wouldBlock)) {
        port_->clearError();
        if (e == QSerialPort::ResourceError)
            QMetaObject::invokeMethod(this, [this] { if (port_->isOpen()) readDevice(); }, Qt::QueuedConnection);
        return;
    }
    QString why = port_->errorString();
    if (e != QSerialPort::ResourceError || why.isEmpty())
        why = QStringLiteral("the line has hung up");
    setErrorString(QStringLiteral("%1: %2").arg(deviceName(), why));
    close();
}

bool QtSerialPort::hungUp() const {
    pollfd p{int(port_->handle()), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace tav
