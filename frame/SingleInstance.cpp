#include "frame/SingleInstance.h"

#include <QDateTime>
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
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tav {

namespace {
Q_LOGGING_CATEGORY(lcInstance, "tav.frame.instance", QtInfoMsg)

const QByteArray kRestore = "restore\n";
const QByteArray kDone = "ok\n";
const QString kCacheFolder = QStringLiteral("tavorine-run");
constexpr int kDamagedLockSecs = 10;

QString userName() {
    const passwd* pw = ::getpwuid(::geteuid());
    if (pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
}

bool ownedByEffectiveUser(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid == ::geteuid();
}
} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), ownedByUs_(ownedByEffectiveUser) {
    const QString over = qEnvironmentVariable("TAV_INSTANCE_NAME");
    QString k = (over.isEmpty() ? name : over) + QLatin1Char('-') + userName();
    // Lock and socket names are file names.
    k.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    key_ = k;
}

SingleInstance::~SingleInstance() {
    if (server_)
        server_->close();
}

QString SingleInstance::lockPath() const {
    return folder_.isEmpty() ? QString() : folder_ + QLatin1Char('/') + key_ + QStringLiteral(".lock");
}

QString SingleInstance::socketPath() const {
    return folder_.isEmpty() ? QString() : folder_ + QLatin1Char('/') + key_ + QStringLiteral(".socket");
}

void SingleInstance::report(const QString& text) {
    problem_ = text;
    qCWarning(lcInstance).noquote() << text;
}

bool SingleInstance::isPrivate(const QString& dir) const {
    const QFileInfo info(dir);
    return info.isDir() && ownedByUs_(dir) &&
           !(info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
}

QString SingleInstance::privateFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        if (isPrivate(runtime))
            return QDir::cleanPath(runtime);
        qCInfo(lcInstance).noquote() << QStringLiteral("XDG_RUNTIME_DIR \"%1\" is not a folder of this user alone; "
                                                       "the lock goes to the cache folder.")
                                            .arg(runtime);
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        return QString();
    // A home folder may be shared by several machines; the check is per machine.
    QString host = QSysInfo::machineHostName();
    host.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    const QString dir = QDir::cleanPath(cache + QLatin1Char('/') + kCacheFolder + QLatin1Char('-') + host);
    QDir().mkpath(cache);
    // Made 0700 from the start, so nobody else ever gets a moment to write in it.
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    if (!isPrivate(dir) && QFileInfo(dir).isDir() && ownedByUs_(dir))
        ::chmod(QFile::encodeName(dir).constData(), 0700);
    return isPrivate(dir) ? dir : QString();
}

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

bool SingleInstance::damagedLockLeftBehind() {
    // A copy writes its lock's contents right after making it; a file still without
    // them after a while was cut short (a crash, a full disk). Qt cannot tell whose
    // it is and would call it held forever, so no start would ever get through.
    qint64 pid = 0;
    QString host, app;
    if (lock_->getLockInfo(&pid, &host, &app))
        return false;
    const QDateTime changed = QFileInfo(lockPath()).lastModified();
    if (!changed.isValid() || qAbs(changed.secsTo(QDateTime::currentDateTime())) < kDamagedLockSecs)
        return false;
    qCWarning(lcInstance).noquote() << QStringLiteral("The lock file \"%1\" holds no owner; it was removed.")
                                           .arg(lockPath());
    return lock_->removeStaleLockFile();
}

bool SingleInstance::acquire() {
    problem_.clear();
    folder_ = privateFolder();
    if (folder_.isEmpty()) {
        report(QStringLiteral("No folder of this user alone for the lock file (XDG_RUNTIME_DIR or the cache folder); "
                              "Tavorine starts without the check that it runs only once."));
        return true;
    }
    // Someone else's lock says nothing about this user's copies.
    if (!setAsideForeign(lockPath(), QStringLiteral("lock file"))) {
        report(QStringLiteral("The lock file \"%1\" belongs to another user and cannot be removed; "
                              "Tavorine starts without the check that it runs only once.")
                   .arg(lockPath()));
        return true;
    }
    lock_ = std::make_unique<QLockFile>(lockPath());
    lock_->setStaleLockTime(0); // held for the whole run; a dead holder's lock is stale
    if (!lock_->tryLock(0) && lock_->error() == QLockFile::LockFailedError && damagedLockLeftBehind())
        lock_->tryLock(0);
    if (lock_->error() != QLockFile::NoError) {
        const QLockFile::LockError error = lock_->error();
        lock_.reset();
        if (error == QLockFile::LockFailedError)
            return false;
        report(QStringLiteral("The lock file \"%1\" cannot be made; Tavorine starts without the check that it "
                              "runs only once.")
                   .arg(lockPath()));
        return true;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    setAsideForeign(socketPath(), QStringLiteral("socket"));
    QLocalServer::removeServer(socketPath()); // left by a copy that died
    if (!server_->listen(socketPath()))
        qCWarning(lcInstance).noquote() << QStringLiteral("A second start cannot bring this window forward: %1")
                                               .arg(server_->errorString());
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return true;
}

void SingleInstance::onConnection() {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            if (!s->canReadLine())
                return;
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
    if (folder_.isEmpty())
        return false;
    QLocalSocket s;
    s.connectToServer(socketPath());
    if (!s.waitForConnected(timeoutMs))
        return false;
    s.write(kRestore);
    if (!s.waitForBytesWritten(timeoutMs))
        return false;
    while (!s.canReadLine())
        if (!s.waitForReadyRead(timeoutMs))
            return false;
    return s.readLine() == kDone;
}

} // namespace tav
