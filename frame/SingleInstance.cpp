/*
 * Decides at start-up whether this process is the account's one running copy, and carries a later
 * copy's request to the one that runs. acquire() settles a folder, then a socket path in it, then
 * the lock, and opens the socket only once the lock is held. A failure on the way passes through
 * refuse(), which keeps the text for problem(). The folder's descriptor stays open in folderFd_,
 * because a shortened socket path may lead through it. askRunningToRestore() uses the socket path
 * that acquire() left behind, so it has to come after it; the two copies then exchange one line
 * each way.
 */
#include "frame/SingleInstance.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tav {

namespace {
Q_LOGGING_CATEGORY(lcInstance, "tav.frame.instance", QtInfoMsg)

const QByteArray kRestore = "restore\n";
// The newline belongs to both messages: each side waits for canReadLine() and compares the whole
// line, newline included.
const QByteArray kDone = "ok\n";
const QString kCacheFolder = QStringLiteral("tavorine-run");
// Age at which a lock file without an owner counts as left behind. waitForOwnerOrTakeOver() waits
// 5 s longer, 15 s in all, so a file made just before the wait still reaches this age within it.
constexpr int kDamagedLockSecs = 10;
constexpr int kPollMs = 50;

// Taken from the effective user id, as the ownership checks are, and not from the environment. An
// id without an entry in the user database gives its number.
QString userName() {
    const passwd* pw = ::getpwuid(::geteuid());
    if (pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
}

// The home of the user database, whatever $HOME says; empty when the account has no entry or no
// home there.
QString accountHome() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw && pw->pw_dir ? QFile::decodeName(pw->pw_dir) : QString();
}

// lstat judges a link itself and not what it leads to. A missing file also gives false, so
// setAsideForeign() tests for existence before it asks.
bool ownedByEffectiveUser(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid == ::geteuid();
}

// Counts encoded bytes, not characters. The strict comparison leaves room for the closing zero: of
// Linux's 108 bytes, a path may use 107.
bool fitsSocketAddress(const QString& path) {
    return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path));
}
} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), ownedByUs_(ownedByEffectiveUser) {
    // The key becomes part of a path, so a slash or a space must not stay in it: "EditorMutex" for
    // the account "lab user" gives "EditorMutex-lab_user".
    QString k = name + QLatin1Char('-') + userName();
    // Lock and socket names are file names.
    k.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    key_ = k;
}

SingleInstance::~SingleInstance() {
    // The socket closes here, before the member lock_ is destroyed and frees the lock, so the next
    // holder of the lock does not meet this copy's socket still listening.
    if (server_)
        server_->close();
}

QString SingleInstance::lockPath() const {
    return folder_.isEmpty() ? QString() : folder_ + QLatin1Char('/') + key_ + QStringLiteral(".lock");
}

QString SingleInstance::chooseSocketPath() const {
    const QString full = folder_ + QLatin1Char('/') + key_ + QStringLiteral(".socket");
    if (fitsSocketAddress(full))
        return full;
    // A long home or host name: the same name, shortened, and through the held folder when still too long.
    const QString shortName =
        QString::fromLatin1(QCryptographicHash::hash(key_.toUtf8(), QCryptographicHash::Sha256).toHex().left(16)) +
        QStringLiteral(".socket");
    // Both copies hash the same key and so arrive at the same 23-character name without having to
    // agree on it.
    const QString beside = folder_ + QLatin1Char('/') + shortName;
    if (fitsSocketAddress(beside))
        return beside;
    // The length of this path no longer depends on the folder's. It holds only inside this process
    // and while folderFd_ is open; another copy reaches the same socket through its own
    // descriptor. Without /proc the result is empty and acquire() refuses.
    const QString viaFd = QStringLiteral("/proc/self/fd/%1/").arg(folderFd_.get()) + shortName;
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(folderFd_.get())).isDir() ? viaFd : QString();
}

// Returns Refused so that acquire() can report and leave in one statement. privateFolder() drops
// the value and returns an empty path, which acquire() turns into Refused.
SingleInstance::Start SingleInstance::refuse(const QString& text) {
    problem_ = text;
    qCWarning(lcInstance).noquote() << text;
    return Start::Refused;
}

namespace {
QString accountOf(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return pw && pw->pw_name && *pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
}
} // namespace

QString SingleInstance::cacheBaseProblem(const QString& base) const {
    // The nearest part of the path that is there decides: root must not make its
    // folders in another user's home. A link in the cache folder's place is
    // followed only when it is the account's own and leads to a folder of the
    // account's own (as in the data folder): another's would lead root's folders
    // wherever its owner points it. A missing one is judged by the folder it
    // would be made in.
    const QString start = QDir::cleanPath(base);
    // Climbs until something exists: with "/home/a/.cache" missing, "/home/a" is judged. The root
    // is its own parent, which ends the climb at the latest there.
    for (QString dir = start;; dir = QFileInfo(dir).absolutePath()) {
        struct stat st {};
        const QByteArray path = QFile::encodeName(dir);
        // Comes before the stat below, which would follow the link and hide whose it is. Links
        // further up the path are not looked at separately; there the owner of the target decides.
        if (dir == start && ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            const QString to = QFileInfo(dir).symLinkTarget();
            if (st.st_uid != ::geteuid())
                return QStringLiteral("\"%1\" is a link of another user, \"%2\", to \"%3\"")
                    .arg(dir, accountOf(st.st_uid), to);
            // Overwrites st: from here on it describes the link's target, so the second owner test
            // is about the folder and no longer about the link.
            if (::stat(path.constData(), &st) != 0)
                return QStringLiteral("\"%1\" is this account's link to \"%2\", which is missing").arg(dir, to);
            if (!S_ISDIR(st.st_mode))
                return QStringLiteral("\"%1\" is this account's link to \"%2\", which is not a folder").arg(dir, to);
            if (st.st_uid != ::geteuid())
                return QStringLiteral("\"%1\" is this account's link to \"%2\", which belongs to another user, "
                                      "\"%3\"")
                    .arg(dir, to, accountOf(st.st_uid));
            return QString();
        }
        if (::stat(path.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return QStringLiteral("\"%1\" is not a folder").arg(dir);
            if (st.st_uid != ::geteuid())
                return dir == start ? QStringLiteral("the folder \"%1\" belongs to another user, \"%2\"")
                                          .arg(dir, accountOf(st.st_uid))
                                    : QStringLiteral("\"%1\" is missing and would be made in \"%2\", which "
                                                     "belongs to another user, \"%3\"")
                                          .arg(start, dir, accountOf(st.st_uid));
            return QString();
        }
        // Only a missing entry leads on to the parent. After another error, such as denied access,
        // the entry may well exist, and its parent would say nothing about it.
        if (errno != ENOENT || dir == QFileInfo(dir).absolutePath())
            return QStringLiteral("\"%1\" cannot be examined: %2").arg(dir, ErrnoText(errno));
    }
}

// Tries the runtime folder, then the cache folder, then ".cache" in the account's home. folderFd_
// is set together with the path returned, so the two name the same folder.
QString SingleInstance::privateFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        FolderFd fd = OpenFolderNoFollow(runtime, nullptr);
        struct stat st {};
        // fstat asks about the folder just opened, whatever the path may name by now. 022 are the
        // write bits of group and others: 0755 passes, 0770 leaves 020 and fails.
        if (fd.valid() && ::fstat(fd.get(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0 &&
            ownedByUs_(runtime)) {
            folderFd_ = std::move(fd);
            return QDir::cleanPath(runtime);
        }
        qCInfo(lcInstance).noquote() << QStringLiteral("XDG_RUNTIME_DIR \"%1\" is not a folder of this user alone; "
                                                       "the lock goes to the cache folder.")
                                            .arg(runtime);
    }
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString cacheProblem = cache.isEmpty() || !QDir::isAbsolutePath(cache)
                                     ? QStringLiteral("no cache folder is set")
                                     : cacheBaseProblem(cache);
    if (!cacheProblem.isEmpty()) {
        const QString own = accountHome().isEmpty() ? QString() : accountHome() + QStringLiteral("/.cache");
        // When the rejected cache folder already is the account's own, there is no second place to
        // try and the message carries one reason; otherwise a failed fallback adds its own.
        const bool same = !own.isEmpty() && own == QDir::cleanPath(cache);
        const QString ownProblem = own.isEmpty() ? QStringLiteral("the account has no home folder")
                                   : same        ? QString()
                                                 : cacheBaseProblem(own);
        if (own.isEmpty() || same || !ownProblem.isEmpty()) {
            refuse(QStringLiteral("No folder of this user alone for the lock file: %1%2.")
                       .arg(cacheProblem, ownProblem.isEmpty() ? QString() : QStringLiteral("; and ") + ownProblem));
            return QString();
        }
        qCInfo(lcInstance).noquote()
            << QStringLiteral("The cache folder is not used (%1); the lock goes to \"%2\".").arg(cacheProblem, own);
        cache = own;
    }
    // A home folder may be shared by several machines; the check is per machine.
    QString host = QSysInfo::machineHostName();
    host.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    const QString dir = QDir::cleanPath(cache + QLatin1Char('/') + kCacheFolder + QLatin1Char('-') + host);
    // Made only after the base was judged; earlier, root could have left folders in another user's
    // home.
    QDir().mkpath(cache);
    QString why;
    FolderFd fd = OpenPrivateFolder(dir, &why);
    if (fd.valid() && !ownedByUs_(dir))
        why = QStringLiteral("the folder \"%1\" belongs to another user").arg(dir);
    else if (fd.valid()) {
        folderFd_ = std::move(fd);
        return dir;
    }
    refuse(QStringLiteral("No folder of this user alone for the lock file: %1. Remove or move it away "
                          "(a run as another user, such as root, may have left it).")
               .arg(why));
    return QString();
}

// True means that nothing of another user stands at path: it was missing, is the account's own, or
// was removed. The link test is needed beside exists(), which follows links and is false for one
// whose target is gone.
bool SingleInstance::setAsideForeign(const QString& path, const QString& what) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (ownedByUs_(path))
        return true;
    if (QFile::remove(path)) {
        qCWarning(lcInstance).noquote()
            << QStringLiteral("The %1 \"%2\" belonged to another user (not a running Tavorine of this user); "
                              "it was removed.")
                   .arg(what, path);
        return true;
    }
    return false;
}

SingleInstance::Start SingleInstance::waitForOwnerOrTakeOver() {
    // A copy writes its lock's contents right after making it; a file still without
    // them after a while was cut short (a crash, a full disk). Qt cannot tell whose
    // it is and would call it held forever, so no start would ever get through.
    QDeadlineTimer deadline((kDamagedLockSecs + 5) * 1000);
    for (;;) {
        qint64 pid = 0;
        QString host, app;
        // Readable contents mean that another copy has finished taking the lock, so this one is
        // the second.
        if (lock_->getLockInfo(&pid, &host, &app))
            return Start::Second;
        const QDateTime changed = QFileInfo(lockPath()).lastModified();
        // An invalid time means the file has gone, and the lock can be tried at once. The
        // difference is taken without its sign, so a file dated 12 s ahead after a clock change
        // counts as old too.
        if (!changed.isValid() || qAbs(changed.secsTo(QDateTime::currentDateTime())) >= kDamagedLockSecs) {
            qCWarning(lcInstance).noquote()
                << QStringLiteral("The lock file \"%1\" holds no owner; it was removed.").arg(lockPath());
            lock_->removeStaleLockFile();
            if (lock_->tryLock(0))
                return Start::First;
            // Another start may have taken the lock between the removal and the try. That is no
            // failure: the loop goes on and finds the winner as owner.
            if (lock_->error() != QLockFile::LockFailedError)
                break;
        }
        if (deadline.hasExpired())
            break;
        QThread::msleep(kPollMs);
    }
    return refuse(QStringLiteral("The lock file \"%1\" holds no owner and cannot be taken over.").arg(lockPath()));
}

SingleInstance::Start SingleInstance::acquire() {
    problem_.clear();
    folder_ = privateFolder();
    if (folder_.isEmpty())
        return Start::Refused;
    socketPath_ = chooseSocketPath();
    if (socketPath_.isEmpty())
        return refuse(QStringLiteral("The folder \"%1\" has too long a path for the socket that brings a running "
                                     "copy forward.")
                          .arg(folder_));
    // Someone else's lock says nothing about this user's copies.
    if (!setAsideForeign(lockPath(), QStringLiteral("lock file")))
        return refuse(QStringLiteral("The lock file \"%1\" belongs to another user and cannot be removed.")
                          .arg(lockPath()));
    lock_ = std::make_unique<QLockFile>(lockPath());
    lock_->setStaleLockTime(0); // held for the whole run; a dead holder's lock is stale
    if (!lock_->tryLock(0)) {
        // Only LockFailedError means that somebody holds the lock; with other errors, such as a
        // folder that cannot be written, waiting for an owner would be pointless.
        const QLockFile::LockError error = lock_->error();
        if (error != QLockFile::LockFailedError) {
            lock_.reset();
            return refuse(QStringLiteral("The lock file \"%1\" cannot be made.").arg(lockPath()));
        }
        const Start s = waitForOwnerOrTakeOver();
        if (s != Start::First) {
            // The lock is not ours, so the object goes, but folder_ and socketPath_ stay: a second
            // copy needs the path for askRunningToRestore().
            lock_.reset();
            return s;
        }
    }
    // The folder is the user's alone, so the socket needs no access options of its own.
    server_ = new QLocalServer(this);
    setAsideForeign(socketPath_, QStringLiteral("socket"));
    // Must not move ahead of the lock: without holding it, this would take away the socket of a
    // copy that is running.
    QLocalServer::removeServer(socketPath_); // left by a copy that died
    if (!server_->listen(socketPath_)) {
        const QString why = server_->errorString();
        delete server_;
        server_ = nullptr;
        // The lock is given up with the socket, or later starts would find a holder they cannot
        // reach.
        lock_.reset();
        return refuse(QStringLiteral("The socket \"%1\" that brings this copy forward cannot be made: %2.")
                          .arg(socketPath_, why));
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return Start::First;
}

void SingleInstance::onConnection() {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            // A line may arrive in pieces; the rest raises readyRead again.
            if (!s->canReadLine())
                return;
            // The answer is written after the signal, so slots connected directly have run by the
            // time the other copy reads it. Any other line is closed without an answer, which the
            // asker takes as false.
            if (s->readLine() == kRestore) {
                emit restoreRequested();
                s->write(kDone);
                s->flush();
            }
            s->disconnectFromServer();
        });
    }
}

bool SingleInstance::askRunningToRestore(int timeoutMs) {
    if (socketPath_.isEmpty())
        return false;
    // One time limit for connecting, sending and the answer together: if connecting takes 4 of 5
    // s, 1 s is left for the rest.
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket s;
    // The first copy takes the lock a moment before it listens.
    for (;;) {
        s.connectToServer(socketPath_);
        if (s.waitForConnected(int(deadline.remainingTime())))
            break;
        // Two errors are worth another try: no socket file yet, or a file left behind that nobody
        // listens on. Both pass once the first copy listens; others end the attempt at once.
        if (deadline.hasExpired() || (s.error() != QLocalSocket::ServerNotFoundError &&
                                      s.error() != QLocalSocket::ConnectionRefusedError)) {
            qCWarning(lcInstance).noquote() << QStringLiteral("A copy of this user runs, but it cannot be reached at "
                                                              "\"%1\": %2")
                                                   .arg(socketPath_, s.errorString());
            return false;
        }
        s.abort();
        QThread::msleep(kPollMs);
    }
    s.write(kRestore);
    if (!s.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    // The answer too may come in pieces. A first copy that closes without one makes the wait fail,
    // and the result is false.
    while (!s.canReadLine())
        if (!s.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 0))))
            return false;
    return s.readLine() == kDone;
}

} // namespace tav
