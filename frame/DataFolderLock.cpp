#include "frame/DataFolderLock.h"

#include "analysis/results/LeftoverFiles.h"
#include "platform/OwnFiles.h"
#include "platform/OwnLocks.h"
#include "platform/Paths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>

#include <cctype>
#include <cerrno>
#include <dirent.h>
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
// A holder's text is a few short lines.
constexpr qint64 kMaxLockBytes = 4096;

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
    // A stale lock is taken over in place: the account that holds it says so
    // (after the time: a line there in a lock of another kind is no account).
    if (const QString account = lines.value(4).trimmed().left(64); !account.isEmpty() && h.since.isValid())
        h.account = account;
    return h;
}

// Opens the lock file without following a link in its place (never waiting on a fifo).
int openLock(int dir, const QByteArray& name, int mode = O_RDONLY) {
    return ::openat(dir, name.constData(), mode | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

// flock() answers so where the file system cannot lock (a share without its lock
// service; EBADF: NFS locks exclusively only a file open for writing).
bool cannotLock(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EBADF || error == EINVAL ||
           error == ENOSYS;
}

QString kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("pipe (fifo)");
    if (S_ISSOCK(mode))
        return QStringLiteral("socket");
    if (S_ISLNK(mode))
        return QStringLiteral("link");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("device");
    return QStringLiteral("file");
}

// mountinfo escapes blanks, tabs, newlines and backslashes as octal.
QString unescapeMount(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(c);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QFile::decodeName(out);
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

QByteArray DataFolderLock::holderText() const {
    return QByteArray::number(qint64(::getpid())) + '\n' + program_.toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' +
           QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + '\n' + accountOf(::geteuid()).toUtf8() +
           '\n';
}

mode_t DataFolderLock::lockMode() const {
    // Every user of the folder reads who holds it; in a group folder every member
    // must open it for writing to lock it (or to take a stale one over).
    struct stat st {};
    const bool group = dir_.valid() && ::fstat(dir_.get(), &st) == 0 && (st.st_mode & S_IWGRP);
    return group ? 0664 : 0644;
}

DataFolderLock::Start DataFolderLock::refuseFileSystem(const QString& detail) {
    qCWarning(lcFolderLock).noquote() << QStringLiteral("The data folder \"%1\" cannot be locked: %2.").arg(folder_, detail);
    return refuse(QStringLiteral("The data folder \"%1\" is on a file system that cannot lock files for all the "
                                 "computers that use it, so %2 cannot make sure that it is the only one working "
                                 "in the folder (two at once could spoil each other's results). Work in a folder "
                                 "on this computer's own disk, or ask the administrator to mount the shared "
                                 "folder with file locking (NFS with its lock service, or SMB/CIFS with locking "
                                 "on the server).")
                      .arg(folder_, program_));
}

int DataFolderLock::placeOwnLock(bool replace) {
    const QByteArray name = QFile::encodeName(fileName_);
    // Made in the folder held open, never by its path: a folder swapped meanwhile
    // gets nothing.
    QByteArray tempName;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        tempName = name + '.';
        for (int i = 0; i < 6; ++i)
            tempName += kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))];
        fd = ::openat(dir_.get(), tempName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return -1;
    }
    if (fd < 0)
        return -1;
    const QByteArray text = holderText();
    bool ok = ::fchmod(fd, lockMode()) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
              ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    if (ok) {
        // A new lock never replaces one that appeared meanwhile; a dead one is replaced at once.
        ok = replace ? ::renameat(dir_.get(), tempName.constData(), dir_.get(), name.constData()) == 0
                     : ::linkat(dir_.get(), tempName.constData(), dir_.get(), name.constData(), 0) == 0;
    }
    const int saved = errno;
    if (!ok || !replace)
        ::unlinkat(dir_.get(), tempName.constData(), 0);
    if (!ok) {
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

DataFolderLock::Start DataFolderLock::acquire() {
    const Start start = acquireLock();
    if (start == Start::Held) {
        for (const QString& name : removeStaleTemporaries())
            qCInfo(lcFolderLock).noquote()
                << QStringLiteral("\"%1/%2\", left by a start that was cut short, removed.").arg(folder_, name);
    }
    return start;
}

QStringList DataFolderLock::removeStaleTemporaries(qint64 minAgeMs) {
    QStringList removed;
    if (!dir_.valid())
        return removed;
    // Only names placeOwnLock() makes: the lock's name, '.', six letters or digits.
    const QByteArray prefix = QFile::encodeName(fileName_) + '.';
    FolderFd listing(::openat(dir_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.valid())
        return removed;
    DIR* d = ::fdopendir(listing.get());
    if (!d)
        return removed;
    (void)listing.release(); // closedir() closes it
    QList<QByteArray> names;
    while (const dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
            continue;
        bool plain = true;
        for (qsizetype i = prefix.size(); i < name.size(); ++i)
            plain = plain && std::isalnum(uchar(name[i])) != 0 && uchar(name[i]) < 0x80;
        if (plain)
            names << name;
    }
    ::closedir(d);
    for (const QByteArray& name : names) {
        // Only this account's, and empty (killed before it wrote) or a holder's
        // text of this program: nothing else.
        const auto startsOwn = [this](int fd, const struct stat& st) {
            if (st.st_uid != ::geteuid() || st.st_size > kMaxLockBytes)
                return false;
            if (st.st_size == 0)
                return true;
            const Holder h = readHolder(fd);
            return h.program == program_ && h.pid > 0 && h.since.isValid();
        };
        if (RemoveAgedLeftover(dir_.get(), name, minAgeMs, startsOwn))
            removed << QFile::decodeName(name);
    }
    return removed;
}

DataFolderLock::Start DataFolderLock::acquireLock() {
    problem_.clear();
    holder_ = {};
    dir_ = FolderFd(::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_.valid())
        return refuse(QStringLiteral("The data folder \"%1\" cannot be opened: %2.").arg(folder_, ErrnoText(errno)));
    {
        QByteArray table = mountInfo_;
        QFile mounts(QStringLiteral("/proc/self/mountinfo"));
        if (table.isEmpty() && mounts.open(QIODevice::ReadOnly))
            table = mounts.readAll();
        const QString local = LocalOnlyLocking(table, QFileInfo(folder_).canonicalFilePath());
        if (!local.isEmpty())
            return refuseFileSystem(local);
    }
    const QByteArray name = QFile::encodeName(fileName_);
    QDeadlineTimer look(kLookMs);
    for (;;) {
        // Open for writing: a network file system locks exclusively only so.
        bool writable = true;
        FolderFd old(openLock(dir_.get(), name, O_RDWR));
        if (!old.valid() && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            writable = false; // another account's lock not open to the group: at least who holds it
            old = FolderFd(openLock(dir_.get(), name));
        }
        if (!old.valid()) {
            const int error = errno;
            struct stat st {};
            if (error == ELOOP || error == EISDIR || error == ENXIO) {
                const bool seen = ::fstatat(dir_.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
                return refuse(QStringLiteral("\"%1\" is a %2 of the account \"%3\", not a lock file; remove it.")
                                  .arg(lockPath(), seen ? kindOf(st.st_mode) : QStringLiteral("link"),
                                       seen ? accountOf(st.st_uid) : QStringLiteral("?")));
            }
            if (error != ENOENT)
                return refuse(QStringLiteral("The lock file \"%1\" of the data folder cannot be read: %2.")
                                  .arg(lockPath(), ErrnoText(error)));
            const int fd = placeOwnLock(false);
            if (fd >= 0) {
                own_ = FolderFd(fd);
                return Start::Held;
            }
            if (errno == EEXIST)
                continue; // another start was quicker: look at its lock
            if (cannotLock(errno))
                return refuseFileSystem(ErrnoText(errno));
            return refuse(QStringLiteral("The lock file \"%1\" cannot be made in the data folder: %2.")
                              .arg(lockPath(), ErrnoText(errno)));
        }
        struct stat st {};
        if (::fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return refuse(QStringLiteral("\"%1\" is a %2 of the account \"%3\", not a lock file; remove it.")
                              .arg(lockPath(), kindOf(st.st_mode), accountOf(st.st_uid)));
        if (::flock(old.get(), LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            holder_ = readHolder(old.get());
            if (!writable && error == EBADF)
                return refuse(QStringLiteral("The lock file \"%1\" belongs to the account \"%2\" and this account "
                                             "cannot open it for writing, which the file system of this folder "
                                             "needs to lock it. Ask an administrator to make it writable for the "
                                             "folder's group (chmod g+w), or to remove it while no %3 works in "
                                             "the folder.")
                                  .arg(lockPath(), accountOf(st.st_uid), program_));
            if (cannotLock(error))
                return refuseFileSystem(ErrnoText(error));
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
                                      "another folder. Do not remove the lock file \"%8\": a start would then "
                                      "take the files the running program has open for leftovers.")
                           .arg(ShownName(folder_), ShownName(holder_.program.isEmpty() ? program_ : holder_.program),
                                ShownName(holder_.account),
                                holder_.host.isEmpty() ? QStringLiteral("?") : ShownName(holder_.host),
                                holder_.pid > 0 ? QString::number(holder_.pid) : QStringLiteral("?"),
                                holder_.since.isValid()
                                    ? QStringLiteral(", since %1").arg(holder_.since.toString(Qt::ISODate))
                                    : QString(),
                                program_, lockPath());
            return Start::InUse;
        }
        // Removed by its holder between our open and our lock: look again.
        if (!stillInPlace(dir_.get(), name, old.get()))
            continue;
        // Nobody holds it: left by a program that ended without removing it.
        const Holder left = readHolder(old.get());
        const QString leftBy =
            left.pid > 0 || !left.host.isEmpty()
                ? QStringLiteral("was left by %1 of the account \"%2\" (process %3 on \"%4\"), which no longer runs")
                      .arg(ShownName(left.program.isEmpty() ? program_ : left.program), ShownName(left.account),
                           QString::number(left.pid), left.host.isEmpty() ? QStringLiteral("?") : ShownName(left.host))
                : QStringLiteral("of the account \"%1\" was left by a program that ended; nothing is known of the "
                                 "program that held it")
                      .arg(ShownName(left.account));
        if (st.st_size > kMaxLockBytes)
            return refuse(QStringLiteral("\"%1\" is not a lock file (it holds %2 bytes); move it away.")
                              .arg(lockPath())
                              .arg(qint64(st.st_size)));
        // A second name of another file (a hard link) is never written through.
        if (writable && st.st_nlink == 1) {
            // Ours from now on, locked where it is: whoever made it, and even where
            // the folder (sticky) would not let it be replaced.
            const QByteArray text = holderText();
            if (st.st_uid == ::geteuid())
                ::fchmod(old.get(), lockMode());
            if (::ftruncate(old.get(), 0) != 0 ||
                ::pwrite(old.get(), text.constData(), size_t(text.size()), 0) != ssize_t(text.size()))
                return refuse(QStringLiteral("The lock file \"%1\" of the data folder cannot be written: %2.")
                                  .arg(lockPath(), ErrnoText(errno)));
            own_ = std::move(old);
        } else {
            // Another account's lock closed to us (or a second name): ours replaces
            // it while we hold the old one, so no other start takes it too.
            const int fd = placeOwnLock(true);
            if (fd < 0)
                return refuse(QStringLiteral("The lock file \"%1\" %2; this account can neither lock it nor "
                                             "replace it (%3). Ask an administrator to remove it, or to make it "
                                             "writable for the folder's group (chmod g+w). A shared data folder "
                                             "must not be sticky (chmod -t).")
                                  .arg(lockPath(), leftBy, ErrnoText(errno)));
            own_ = FolderFd(fd);
        }
        qCInfo(lcFolderLock).noquote() << QStringLiteral("The lock file \"%1\" %2; taken over.").arg(lockPath(), leftBy);
        return Start::Held;
    }
}

QString DataFolderStartProblems(const QString& folder) {
    const QList<StartFile> files = {
        {QStringLiteral("Tavorine.ini"), kMaxIniBytes, QStringLiteral("settings file")},
        {QStringLiteral("Recentfiles.ini"), kMaxIniBytes, QStringLiteral("list of open files")},
        {QStringLiteral("Names.lst"), kMaxNamesBytes, QStringLiteral("list of sample names")},
        {QStringLiteral("Methods/Method.lib"), kMaxLibraryBytes, QStringLiteral("method library")},
        {QStringLiteral("Checks/Check.lib"), kMaxLibraryBytes, QStringLiteral("check library")},
        {QStringLiteral("Calibrations1.lib"), kMaxLibraryBytes, QStringLiteral("calibration library")},
        {QStringLiteral("Calibrations2.lib"), kMaxLibraryBytes, QStringLiteral("calibration library")},
    };
    // One line a file: another account's link is named as such, whatever it leads to.
    QStringList lines;
    for (const StartFile& f : files) {
        QString line = ForeignLinkProblems(folder, {f.name});
        if (line.isEmpty())
            line = StartFileProblems(folder, {f});
        if (!line.isEmpty())
            lines << line;
    }
    return lines.join(QLatin1Char('\n'));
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

QString DataFolderLock::LocalOnlyLocking(const QByteArray& mountInfo, const QString& path) {
    // The mount point nearest the path: the longest one it lies in (the last
    // listed of equal ones: mounted over the others).
    if (path.isEmpty())
        return QString();
    QString bestPoint, type, options;
    for (const QByteArray& line : mountInfo.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        const qsizetype dash = f.indexOf("-");
        if (dash < 6 || dash + 1 >= f.size())
            continue;
        const QString point = unescapeMount(f[4]);
        const bool inside =
            path == point || point == QLatin1String("/") || path.startsWith(point + QLatin1Char('/'));
        if (!inside || point.size() < bestPoint.size())
            continue;
        bestPoint = point;
        type = QString::fromLatin1(f[dash + 1]);
        options = QString::fromLatin1(f[5]) + QLatin1Char(',') +
                  (dash + 3 < f.size() ? QString::fromLatin1(f[dash + 3]) : QString());
    }
    const QStringList opts = options.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (type == QLatin1String("nfs") || type == QLatin1String("nfs4")) {
        for (const QString& o : opts)
            if (o == QLatin1String("nolock") || o == QLatin1String("local_lock=all") ||
                o == QLatin1String("local_lock=flock"))
                return QStringLiteral("NFS mounted with %1").arg(o);
    } else if (type == QLatin1String("cifs") || type == QLatin1String("smb3")) {
        if (opts.contains(QLatin1String("nobrl")))
            return QStringLiteral("SMB/CIFS mounted with nobrl");
    }
    return QString();
}

} // namespace tav
