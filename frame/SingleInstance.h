#pragma once
#include "frame/PrivateFiles.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

// One running copy per user and name: the first start holds a lock file and
// listens on a local socket beside it; a second start finds the lock taken, asks
// the first copy through the socket to restore its window, and ends.
//
// Lock and socket live in a folder only the user can write ($XDG_RUNTIME_DIR when
// it is one, else "tavorine-run-<host>" in the user's cache folder, made 0700),
// so another local user cannot make the program believe it already runs. The
// cache folder is the account's own: when $HOME's belongs to someone else (root
// started with a user's environment) the account's home of the user database is
// used; a link of the account's own to a folder of its own in the cache
// folder's place is followed, any other is not. A link in the lock folder's place
// is never followed. A lock file that belongs
// to someone else is reported and set aside. When the check cannot be made as it
// should, the start is refused with the reason: two copies never run unnoticed.
namespace tav {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name: "TavLabMutex" (the acquisition program) or "EditorMutex" (the editor).
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The name with the user's, as lock and socket use it.
    QString key() const { return key_; }
    // The private folder; empty before acquire() or when none could be had.
    QString folder() const { return folder_; }
    QString lockPath() const;
    // Where the socket is reached: beside the lock, under a short name when the
    // long one would not fit a socket address (through the held folder when even
    // that would not).
    QString socketPath() const { return socketPath_; }

    // Whether the running account owns a file or folder; tests replace it to play
    // another user's file.
    using OwnerCheck = std::function<bool(const QString& path)>;
    void setOwnerCheck(OwnerCheck check) { ownedByUs_ = std::move(check); }

    enum class Start {
        First,   // the lock is held and the socket listens until this object goes
        Second,  // another copy of this user holds the lock
        Refused, // the check cannot be made; problem() says why
    };
    // A lock without an owner written yet is waited for (a copy starting this
    // moment writes it at once); one that stays so is removed once it is older
    // than 10 s.
    Start acquire();
    // Why the start is refused, as reported; empty when it is not.
    QString problem() const { return problem_; }
    // A second copy: asks the first to restore its window; true when it answered.
    // A first copy still starting is waited for up to timeoutMs.
    bool askRunningToRestore(int timeoutMs = 5000);

signals:
    // A second start asked this copy to show its window.
    void restoreRequested();

private:
    void onConnection();
    Start refuse(const QString& text);
    // A folder the user alone owns and writes; empty with problem_ set when none.
    QString privateFolder();
    // Why base is no cache folder of this account alone (what was found there);
    // empty when it is.
    QString cacheBaseProblem(const QString& base) const;
    QString chooseSocketPath() const;
    // Removes a file at path that belongs to someone else; false when one stays.
    bool setAsideForeign(const QString& path, const QString& what);
    // After a failed try on a lock without an owner: waits for one; Second when a
    // copy writes it, First when the lock left behind could be taken over.
    Start waitForOwnerOrTakeOver();

    QString key_;
    QString folder_;
    QString socketPath_;
    QString problem_;
    FolderFd folderFd_;
    OwnerCheck ownedByUs_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace tav
