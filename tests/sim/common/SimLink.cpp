#include "sim/common/SimLink.h"

#include "platform/serial/FakeSerialPort.h"

#include "common/TerminalHold.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace tav::sim {

FakeLink::FakeLink(tav::FakeSerialPort& port, QObject* parent) : SimLink(parent), port_(port) {
    connect(&port_, &tav::FakeSerialPort::peerReceived, this, &SimLink::received);
    connect(&port_, &tav::FakeSerialPort::peerControlChanged, this, &SimLink::controlChanged);
}

void FakeLink::send(const QByteArray& bytes) { port_.peerSend(bytes); }
void FakeLink::setLines(const ModemLines& lines) { port_.peerSetLines(lines); }
ModemLines FakeLink::lines() const { return port_.peerLines(); }
void FakeLink::sendBreak() { port_.peerSendBreak(); }
bool FakeLink::dtr() const { return port_.dtr(); }
bool FakeLink::rts() const { return port_.rts(); }

PtyLink::PtyLink(QObject* parent) : SimLink(parent) {}

PtyLink::~PtyLink() {
    delete notifier_;
    // The program sees the line hang up when the master closes; the terminal's
    // number stays taken while the process runs, so that no other test's
    // terminal is reached by this one's name.
    if (slave_ >= 0)
        HoldTerminalFd(slave_);
    if (master_ >= 0)
        ::close(master_);
}

bool PtyLink::open(const QString& linkPath) {
    // Close-on-exec: a child process of the test must not keep the line up
    // after the simulator has gone.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    path_ = QString::fromLocal8Bit(name);
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Raw at once: no echo and no line editing before the driver opens its end.
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    notifier_ = new QSocketNotifier(master_, QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, &PtyLink::readMaster);
    if (!linkPath.isEmpty()) {
        // Made beside and renamed over the old link, so the name never dangles
        // half-made.
        const QByteArray link = QFile::encodeName(linkPath);
        const QByteArray tmp = link + ".new." + QByteArray::number(qint64(::getpid()));
        ::unlink(tmp.constData());
        if (::symlink(name, tmp.constData()) != 0 || ::rename(tmp.constData(), link.constData()) != 0) {
            error_ = QString::fromLocal8Bit(std::strerror(errno));
            ::unlink(tmp.constData());
            return false;
        }
        link_ = linkPath;
    }
    return true;
}

void PtyLink::readMaster() {
    char buf[512];
    QByteArray got;
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, n);
    }
    if (!got.isEmpty())
        emit received(got);
}

void PtyLink::send(const QByteArray& bytes) {
    if (master_ < 0)
        return;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n >= 0) {
            done += n;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return;
        // Nobody reads the line (the program closed its port while the device
        // streams on): wait a little for room, then drop the rest as a real
        // line would, instead of spinning forever.
        pollfd p{master_, POLLOUT, 0};
        if (::poll(&p, 1, kSendWaitMs) <= 0)
            return;
    }
}

void PtyLink::setLines(const ModemLines& lines) {
    lines_ = lines;
    if (port_)
        port_->setEmulatedLines(lines);
}

void PtyLink::sendBreak() {
    // A pseudo-terminal carries no break (tcsendbreak on it does nothing).
    if (port_)
        port_->emulateBreak();
}

bool PtyLink::dtr() const { return port_ && port_->dtr(); }
bool PtyLink::rts() const { return port_ && port_->rts(); }

} // namespace tav::sim
