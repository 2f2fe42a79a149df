#include "platform/OwnLocks.h"

#include "platform/OwnFiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

} // namespace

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
    for (;;) {
        // For writing where we may (a network file system locks exclusively only
        // so); another account's file closed to us is locked for reading.
        QString openWhy;
        int fd = OpenOwnFd(path, O_RDWR, 0, &openWhy);
        if (fd < 0 && errno == ENOENT) {
            fd = OpenOwnFd(path, O_RDWR | O_CREAT | O_EXCL, 0666, &openWhy);
            if (fd < 0 && errno == EEXIST)
                continue; // made by another program meanwhile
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
            if (errno == ENOENT && !deadline.hasExpired())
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
                ::close(fd);
                return fail(QStringLiteral("\"%1\" is locked by another program and was not let go within %2 "
                                           "seconds. Try again; when it stays so, a program of this folder hangs: "
                                           "end it.")
                                .arg(path)
                                .arg(waitMs / 1000));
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
        if (deadline.hasExpired())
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
