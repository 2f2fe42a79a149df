#include "frame/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRegularExpression>

namespace tav {

namespace {
const QByteArray kRestore = "restore\n";
const QByteArray kDone = "ok\n";

QString userName() {
    QString u = qEnvironmentVariable("USER");
    if (u.isEmpty())
        u = QDir::home().dirName();
    return u;
}
} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent) : QObject(parent) {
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

QString SingleInstance::lockPath() const { return QDir::temp().filePath(key_ + QStringLiteral(".lock")); }

bool SingleInstance::acquire() {
    lock_ = std::make_unique<QLockFile>(lockPath());
    lock_->setStaleLockTime(0); // held for the whole run; a dead holder's lock is stale
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return false;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(key_); // left by a copy that died
    server_->listen(key_);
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
    QLocalSocket s;
    s.connectToServer(key_);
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
