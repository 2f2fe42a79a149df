#include "platform/OwnLocks.h"

#include "platform/Paths.h"

#include "platform/OwnFiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tav {

namespace {

constexpr int kPollMs = 20;

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString sizeText(qint64 bytes) {
    if (bytes >= (qint64(1) << 30))
        return QStringLiteral("%1 bytes (%2 GiB)").arg(bytes).arg(double(bytes) / double(qint64(1) << 30), 0, 'f', 1);
    if (bytes >= (qint64(1) << 20))
        return QStringLiteral("%1 bytes (%2 MiB)").arg(bytes).arg(double(bytes) / double(qint64(1) << 20), 0, 'f', 1);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString capText(qint64 cap) {
    return cap >= (qint64(1) << 20) ? QStringLiteral("%1 MiB").arg(cap >> 20) : QStringLiteral("%1 KiB").arg(cap >> 10);
}

QString kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a pipe (fifo)");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a plain file");
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

QByteArray readLinkOf(const QByteArray& path) {
    QByteArray target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
    target.truncate(n < 0 ? 0 : n);
    return target;
}

} // namespace

QString DanglingLinkText(const QString& path, const QString& what) {
    const QByteArray p = QFile::encodeName(path);
    struct stat link {}, target {};
    if (::lstat(p.constData(), &link) != 0 || !S_ISLNK(link.st_mode) || ::stat(p.constData(), &target) == 0 ||
        (errno != ENOENT && errno != ENOTDIR))
        return {};
    return QStringLiteral("\"%1\" is a link of the account \"%2\" to \"%3\", which is not there (a drive or "
                          "share that is not mounted?), so the %4 is not used. Make its target reachable again, "
                          "or remove the link.")
        .arg(path, AccountName(link.st_uid), QFile::decodeName(readLinkOf(p)), what);
}

namespace {

// A small file of the kernel's, read with a bound.
QByteArray readProc(const QString& path, qint64 cap = 1 << 20) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return f.read(cap);
}

// A text from elsewhere, shown as plain letters and cut short.
QString shown(const QByteArray& raw) { return ShownName(QString::fromLocal8Bit(raw).trimmed().left(32)); }

} // namespace

QString LockHolderOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return QStringLiteral("another program");
    // The kernel's list: "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF".
    const QByteArray key = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':' +
                           QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':' +
                           QByteArray::number(quint64(st.st_ino));
    for (const QByteArray& line : readProc(QStringLiteral("/proc/locks")).split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || f.at(1) != "FLOCK" || f.at(5) != key)
            continue;
        bool ok = false;
        const qint64 pid = f.at(4).toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        const QString proc = QStringLiteral("/proc/%1").arg(pid);
        const QString program = shown(readProc(proc + QStringLiteral("/comm"), 64));
        QString account;
        for (const QByteArray& l : readProc(proc + QStringLiteral("/status")).split('\n'))
            if (l.startsWith("Uid:")) {
                const QList<QByteArray> ids = l.simplified().split(' ');
                if (ids.size() > 1)
                    account = AccountName(uid_t(ids.at(1).toULong()));
            }
        if (program.isEmpty() && account.isEmpty())
            continue; // ended meanwhile
        return QStringLiteral("%1 of the account \"%2\" on the computer \"%3\" (process %4)")
            .arg(program.isEmpty() ? QStringLiteral("a program") : program, account, QSysInfo::machineHostName())
            .arg(pid);
    }
    // Held from another computer (a network folder) or out of this one's sight.
    return QStringLiteral("a program on another computer (the file belongs to the account \"%1\")")
        .arg(ShownName(AccountName(st.st_uid)));
}

QString TooLargeText(const QString& path, qint64 size, qint64 cap, const QString& what) {
    return QStringLiteral("\"%1\" holds %2, more than a %3 ever holds (%4 at most), so it is not read. Move it "
                          "out of the folder or remove it (it was put there by mistake or by someone else).")
        .arg(path, sizeText(size), what, capText(cap));
}

QByteArray ReadFdWhole(int fd, const QString& path, qint64 cap, const QString& what, QString* why) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        if (why)
            *why = QStringLiteral("\"%1\" cannot be read: %2.").arg(path, errnoText(errno));
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        if (why)
            *why = QStringLiteral("\"%1\" is %2, not a %3; remove it.").arg(path, kindOf(st.st_mode), what);
        return {};
    }
    if (st.st_size > cap) {
        if (why)
            *why = TooLargeText(path, qint64(st.st_size), cap, what);
        return {};
    }
    // Read up to one byte past the cap: a file that grows meanwhile is refused too.
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size) + 1);
    qint64 got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > cap) {
                if (why)
                    *why = TooLargeText(path, got, cap, what);
                return {};
            }
            bytes.resize(qsizetype(std::min<qint64>(cap + 1, bytes.size() + 65536)));
        }
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (why)
                *why = QStringLiteral("\"%1\" cannot be read: %2.").arg(path, errnoText(errno));
            return {};
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(qsizetype(got));
    if (why)
        why->clear();
    return bytes;
}

QByteArray ReadOwnFileWhole(const QString& path, qint64 cap, const QString& what, bool* missing, QString* why) {
    if (missing)
        *missing = false;
    if (why)
        why->clear();
    QString openWhy;
    const int fd = OpenOwnFd(path, O_RDONLY, 0, &openWhy);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            if (missing)
                *missing = true;
            return {};
        }
        if (why) {
            struct stat st {};
            if (error == EINVAL && ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
                *why = QStringLiteral("\"%1\" is %2 of the account \"%3\", not a %4; remove it.")
                           .arg(path, kindOf(st.st_mode), AccountName(st.st_uid), what);
            else
                *why = QStringLiteral("\"%1\" cannot be read: %2.").arg(path, openWhy);
        }
        return {};
    }
    QByteArray bytes = ReadFdWhole(fd, path, cap, what, why);
    ::close(fd);
    return bytes;
}

OwnFileLock::~OwnFileLock() { unlock(); }

void OwnFileLock::unlock() {
    if (fd_ >= 0)
        ::close(fd_); // lets the flock go
    fd_ = -1;
}

bool OwnFileLock::lock(const QString& path, int waitMs, QString* why) {
    unlock();
    const auto fail = [&](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    QDeadlineTimer deadline(waitMs);
    // Every round that finds the file changing under it waits a little, and none
    // goes past the deadline.
    const auto pause = [&] {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(std::min<qint64>(kPollMs, std::max<qint64>(1, deadline.remainingTime())));
        return true;
    };
    for (;;) {
        // For writing where we may (a network file system locks exclusively only
        // so); another account's file closed to us is locked for reading.
        QString openWhy;
        int fd = OpenOwnFd(path, O_RDWR, 0, &openWhy);
        if (fd < 0 && errno == ENOENT) {
            // A link whose target is not there (a drive not mounted) is never made
            // good by creating something at its name: it is named and refused.
            if (const QString dangling = DanglingLinkText(path, QStringLiteral("file")); !dangling.isEmpty())
                return fail(dangling);
            fd = OpenOwnFd(path, O_RDWR | O_CREAT | O_EXCL, 0666, &openWhy);
            if (fd < 0 && errno == EEXIST) {
                if (!pause())
                    return fail(QStringLiteral("\"%1\" cannot be opened to lock it: it appears and goes all the "
                                               "time.").arg(path));
                continue; // made by another program meanwhile
            }
            if (fd < 0 && errno == ENOENT) // no folder to make it in: nothing to wait for
                return fail(QStringLiteral("\"%1\" cannot be opened to lock it: %2.").arg(path, openWhy));
            // Every member of a group folder must open it for writing to lock it
            // where the file system locks exclusively only so (NFS); its saves keep that.
            struct stat folder {}, made {};
            if (fd >= 0 && ::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &folder) == 0 &&
                (folder.st_mode & S_IWGRP) && ::fstat(fd, &made) == 0)
                ::fchmod(fd, (made.st_mode & 07777) | S_IRGRP | S_IWGRP);
        }
        if (fd < 0 && errno != ENOENT)
            fd = OpenOwnFd(path, O_RDONLY, 0, &openWhy);
        if (fd < 0) {
            if (errno == ENOENT && pause())
                continue; // removed between the two opens
            return fail(QStringLiteral("\"%1\" cannot be opened to lock it: %2.").arg(path, openWhy));
        }
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                break;
            const int error = errno;
            if (error != EWOULDBLOCK && error != EINTR) {
                ::close(fd);
                return fail(QStringLiteral("\"%1\" cannot be locked: %2.").arg(path, errnoText(error)));
            }
            if (deadline.hasExpired()) {
                const QString holder = LockHolderOf(fd);
                ::close(fd);
                const int secs = std::max(1, waitMs / 1000);
                return fail(QStringLiteral("\"%1\" is locked by %2, which has not let it go within %3 %4. "
                                           "Try again when that program is done with it. If it stays locked, that "
                                           "program hangs: its user, or an administrator, can end it.")
                                .arg(path, holder, QString::number(secs),
                                     secs == 1 ? QStringLiteral("second") : QStringLiteral("seconds")));
            }
            QThread::msleep(kPollMs);
        }
        // The holder before us may have put a new file in the name's place: the
        // lock must be on the file the name stands for now.
        struct stat held {}, now {};
        const int check = OpenOwnFd(path, O_RDONLY);
        const bool same = check >= 0 && ::fstat(fd, &held) == 0 && ::fstat(check, &now) == 0 && sameFile(held, now);
        if (check >= 0)
            ::close(check);
        if (same) {
            fd_ = fd;
            return true;
        }
        ::close(fd);
        if (!pause())
            return fail(QStringLiteral("\"%1\" changed all the time while it was being locked.").arg(path));
    }
}

QString StartFileProblems(const QString& folder, const QList<StartFile>& files) {
    QStringList lines;
    for (const StartFile& f : files) {
        const QString path = folder + QLatin1Char('/') + f.name;
        const QByteArray p = QFile::encodeName(path);
        struct stat st {}, link {};
        // A link is followed here only to see what it leads to (whose link is
        // judged elsewhere); stat() opens nothing, so a fifo holds nobody.
        if (const QString dangling = DanglingLinkText(path, f.what); !dangling.isEmpty()) {
            lines << dangling;
            continue;
        }
        if (::stat(p.constData(), &st) != 0 || ::lstat(p.constData(), &link) != 0)
            continue;
        if (!S_ISREG(st.st_mode) && S_ISLNK(link.st_mode))
            lines << QStringLiteral("\"%1\" is a link of the account \"%2\" to %3 (\"%4\"), not a %5; remove it.")
                         .arg(path, AccountName(link.st_uid), kindOf(st.st_mode),
                              QFileInfo(path).symLinkTarget(), f.what);
        else if (!S_ISREG(st.st_mode))
            lines << QStringLiteral("\"%1\" is %2 of the account \"%3\", not a %4; remove it.")
                         .arg(path, kindOf(st.st_mode), AccountName(st.st_uid), f.what);
        else if (st.st_size > f.cap)
            lines << TooLargeText(path, qint64(st.st_size), f.cap, f.what);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace tav
