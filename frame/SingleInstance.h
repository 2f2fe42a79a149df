#pragma once
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

// One running copy per user and name: the first start holds a lock file and
// listens on a local socket of the same name; a second start finds the lock
// taken, asks the first copy through the socket to restore its window, and ends.
namespace tav {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name: "TavLabMutex"; TAV_INSTANCE_NAME replaces it (tests run copies side by side).
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The name with the user's, as lock and socket use it.
    QString key() const { return key_; }
    QString lockPath() const;

    // True for the first copy: the lock is held and the socket listens until this
    // object goes. False when another copy holds it.
    bool acquire();
    // A second copy: asks the first to restore its window; true when it answered.
    bool askRunningToRestore(int timeoutMs = 5000);

signals:
    // A second start asked this copy to show its window.
    void restoreRequested();

private:
    void onConnection();

    QString key_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace tav
