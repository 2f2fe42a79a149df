#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

// One running copy per user and name: the first start holds a lock file and
// listens on a local socket of the same name; a second start finds the lock
// taken, asks the first copy through the socket to restore its window, and ends.
//
// Lock and socket live in a folder only the user can write ($XDG_RUNTIME_DIR, else
// a private folder per machine under the user's cache folder), so another local user cannot
// make the program believe it already runs. A lock file that belongs to someone
// else is reported and set aside; when no private place can be had the program
// starts without the check and says so. Neither case ends the start.
namespace tav {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name: "TavLabMutex"; TAV_INSTANCE_NAME replaces it (tests run copies side by side).
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The name with the user's, as lock and socket use it.
    QString key() const { return key_; }
    // The private folder; empty before acquire() or when none could be had.
    QString folder() const { return folder_; }
    QString lockPath() const;
    QString socketPath() const;

    // Whether the running account owns a file or folder; tests replace it to play
    // another user's file.
    using OwnerCheck = std::function<bool(const QString& path)>;
    void setOwnerCheck(OwnerCheck check) { ownedByUs_ = std::move(check); }

    // False only when another copy of this user holds the lock. True for the
    // first copy (the lock is held and the socket listens until this object goes),
    // and when the check could not be made (problem() says why).
    bool acquire();
    // What kept the check from working as it should, as reported; empty when nothing did.
    QString problem() const { return problem_; }
    // A second copy: asks the first to restore its window; true when it answered.
    bool askRunningToRestore(int timeoutMs = 5000);

signals:
    // A second start asked this copy to show its window.
    void restoreRequested();

private:
    void onConnection();
    void report(const QString& text);
    // A folder the user alone owns and writes, made 0700 when it has to be made.
    QString privateFolder();
    bool isPrivate(const QString& dir) const;
    // Removes a file at path that belongs to someone else; false when one stays.
    bool setAsideForeign(const QString& path, const QString& what);
    // After a failed try: removes a lock of ours that a copy left without contents.
    bool damagedLockLeftBehind();

    QString key_;
    QString folder_;
    QString problem_;
    OwnerCheck ownedByUs_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace tav
