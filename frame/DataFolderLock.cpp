#include "frame/DataFolderLock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tav {

namespace {
Q_LOGGING_CATEGORY(lcFolderLock, "tav.frame.folderlock", QtInfoMsg)

constexpr int kPollMs = 20;
// A lock held only for a look (HeldByRunning) is let go at once; a holder that
// named a pid that is gone is waited for that long before it counts.
constexpr int kLookMs = 2000;

QString accountOf(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return pw && pw->pw_name && *pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
}

bool sameHost(const QString& host) { return host.isEmpty() || host == QSysInfo::machineHostName(); }

// kill(pid, 0) answers EPERM for a live process of another account.
bool pidAlive(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

DataFolderLock::Holder readHolder(int fd) {
    DataFolderLock::Holder h;
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        h.account = accountOf(st.st_uid);
    char buf[1024];
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return h;
    const QStringList lines = QString::fromUtf8(buf, int(n)).split(QLatin1Char('\n'));
    h.pid = lines.value(0).toLongLong();
    h.program = lines.value(1).left(64);
    h.host = lines.value(2).left(255);
    h.since = QDateTime::fromString(lines.value(3), Qt::ISODate);
    return h;
}

// Opens the lock file without following a link in its place.
int openLock(int dir, const QByteArray& name) {
    return ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

// The file at name is still the one fd has open (a holder ending removes it).
bool stillInPlace(int dir, const QByteArray& name, int fd) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::fstatat(dir, name.constData(), &b, AT_SYMLINK_NOFOLLOW) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
} // namespace

DataFolderLock::DataFolderLock(const QString& folder, const QString& fileName, const QString& program)
    : folder_(folder), fileName_(fileName), program_(program) {}

DataFolderLock::~DataFolderLock() {
    // Removed while still ours; a starter that opened it meanwhile sees it gone and looks again.
    if (own_.valid() && dir_.valid() && stillInPlace(dir_.get(), QFile::encodeName(fileName_), own_.get()))
        ::unlinkat(dir_.get(), QFile::encodeName(fileName_).constData(), 0);
}

QString DataFolderLock::lockPath() const { return folder_ + QLatin1Char('/') + fileName_; }

DataFolderLock::Start DataFolderLock::refuse(const QString& text) {
    problem_ = text; // the caller shows and logs it
    return Start::Refused;
}

int DataFolderLock::placeOwnLock(bool replace) {
    const QByteArray name = QFile::encodeName(fileName_);
    QByteArray temp = QFile::encodeName(lockPath()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n' + program_.toUtf8() + '\n' +
                            QSysInfo::machineHostName().toUtf8() + '\n' +
                            QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + '\n';
    // Every user of the folder reads who holds it; only the holder writes it.
    bool ok = ::fchmod(fd, 0644) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
              ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    if (ok) {
        const QByteArray tempName = temp.mid(temp.lastIndexOf('/') + 1);
        // A new lock never replaces one that appeared meanwhile; a dead one is replaced at once.
        ok = replace ? ::renameat(dir_.get(), tempName.constData(), dir_.get(), name.constData()) == 0
                     : ::linkat(dir_.get(), tempName.constData(), dir_.get(), name.constData(), 0) == 0;
    }
    const int saved = errno;
    if (!ok || !replace)
        ::unlink(temp.constData());
    if (!ok) {
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

DataFolderLock::Start DataFolderLock::acquire() {
    problem_.clear();
    holder_ = {};
    dir_ = FolderFd(::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_.valid())
        return refuse(QStringLiteral("The data folder \"%1\" cannot be opened: %2.").arg(folder_, ErrnoText(errno)));
    const QByteArray name = QFile::encodeName(fileName_);
    QDeadlineTimer look(kLookMs);
    for (;;) {
        FolderFd old(openLock(dir_.get(), name));
        if (!old.valid()) {
            if (errno == ELOOP)
                return refuse(QStringLiteral("The lock file \"%1\" of the data folder is a link; remove it.")
                                  .arg(lockPath()));
            if (errno != ENOENT)
                return refuse(QStringLiteral("The lock file \"%1\" of the data folder cannot be read: %2.")
                                  .arg(lockPath(), ErrnoText(errno)));
            const int fd = placeOwnLock(false);
            if (fd >= 0) {
                own_ = FolderFd(fd);
                return Start::Held;
            }
            if (errno == EEXIST)
                continue; // another start was quicker: look at its lock
            return refuse(QStringLiteral("The lock file \"%1\" cannot be made in the data folder: %2.")
                              .arg(lockPath(), ErrnoText(errno)));
        }
        struct stat st {};
        if (::fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return refuse(QStringLiteral("\"%1\" is not a lock file; remove it.").arg(lockPath()));
        if (::flock(old.get(), LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            holder_ = readHolder(old.get());
            if (error != EWOULDBLOCK)
                return refuse(QStringLiteral("The lock file \"%1\" cannot be locked: %2.")
                                  .arg(lockPath(), ErrnoText(error)));
            // A holder whose process is gone: someone only looked, and lets go at once.
            if (sameHost(holder_.host) && holder_.pid > 0 && !pidAlive(holder_.pid) && !look.hasExpired()) {
                QThread::msleep(kPollMs);
                continue;
            }
            problem_ = QStringLiteral("The data folder \"%1\" is in use: %2 of the account \"%3\" works in it "
                                      "on the computer \"%4\" (process %5%6). Only one %7 at a time works in a "
                                      "data folder, whoever starts it: ask that user to close it, or work in "
                                      "another folder.")
                           .arg(folder_, holder_.program.isEmpty() ? program_ : holder_.program, holder_.account,
                                holder_.host.isEmpty() ? QStringLiteral("?") : holder_.host,
                                holder_.pid > 0 ? QString::number(holder_.pid) : QStringLiteral("?"),
                                holder_.since.isValid()
                                    ? QStringLiteral(", since %1").arg(holder_.since.toString(Qt::ISODate))
                                    : QString(),
                                program_);
            return Start::InUse;
        }
        // Removed by its holder between our open and our lock: look again.
        if (!stillInPlace(dir_.get(), name, old.get()))
            continue;
        // Nobody holds it: left by a program that ended without removing it. Ours
        // replaces it while we hold the old one, so no other start takes it too.
        const Holder left = readHolder(old.get());
        const int fd = placeOwnLock(true);
        if (fd < 0)
            return refuse(QStringLiteral("The lock file \"%1\", left by the account \"%2\" whose %3 no longer "
                                         "runs, cannot be replaced: %4. Remove it.")
                              .arg(lockPath(), left.account, program_, ErrnoText(errno)));
        own_ = FolderFd(fd);
        qCInfo(lcFolderLock).noquote()
            << QStringLiteral("The lock file \"%1\" was left by the account \"%2\" (process %3 on \"%4\"), which no "
                              "longer runs; taken over.")
                   .arg(lockPath(), left.account, QString::number(left.pid), left.host);
        return Start::Held;
    }
}

bool DataFolderLock::HeldByRunning(const QString& folder, const QString& fileName, Holder* who) {
    FolderFd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return false;
    FolderFd fd(openLock(dir.get(), QFile::encodeName(fileName)));
    if (!fd.valid())
        return false;
    // A shared lock only for the look: let go when fd closes. Where the file
    // system cannot tell, a holder is taken to run.
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0)
        return false;
    if (who)
        *who = readHolder(fd.get());
    return true;
}

} // namespace tav
