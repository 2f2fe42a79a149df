#pragma once
#include "frame/PrivateFiles.h"

#include <QDateTime>
#include <QString>

// One program of a kind per data folder, whoever starts it. A lab's users share a
// folder, so the per-user single start cannot see a copy of another account (or
// of the same account under another runtime folder); both would take the other's
// open result files for leftovers of a crash.
//
// The lock is a file in the folder, readable by every user of it, that the
// holder keeps under an exclusive flock() for its whole run: the kernel lets go
// when the holder ends however it ends, so a lock is stale exactly when nobody
// holds it, whichever account made it (a pid of another account cannot be
// checked reliably: /proc hides it, kill() answers EPERM). Its text names the
// holder for the message; the account is the file's owner.
namespace tav {

class DataFolderLock {
public:
    struct Holder {
        QString account; // owner of the lock file
        QString host;
        qint64 pid = 0;
        QString program;
        QDateTime since;
    };
    enum class Start {
        Held,    // this process holds the folder until the object goes
        InUse,   // a running program holds it; holder() says who
        Refused, // the lock cannot be made or read; problem() says why
    };

    // program: the name written for others to read ("Tavorine").
    DataFolderLock(const QString& folder, const QString& fileName, const QString& program);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // Looks at nothing else in the folder and changes nothing in it unless the
    // lock is free: a lock file left by a program that ended is replaced by ours.
    Start acquire();
    const Holder& holder() const { return holder_; }
    // The reason of InUse or Refused, for the user.
    QString problem() const { return problem_; }
    QString lockPath() const;

    // Whether a running program holds the lock of that folder now (without
    // taking it); its holder in who when it does.
    static bool HeldByRunning(const QString& folder, const QString& fileName, Holder* who = nullptr);

private:
    Start refuse(const QString& text);
    // Writes our own lock under a fresh name and puts it in place (over the
    // file left behind when replace); -1 with errno set when it cannot.
    int placeOwnLock(bool replace);

    QString folder_;
    QString fileName_;
    QString program_;
    FolderFd dir_;
    FolderFd own_;
    Holder holder_;
    QString problem_;
};

// The lock file of the acquisition program in its data folder.
inline const QString kTavorineFolderLock = QStringLiteral(".tavorine.lock");

} // namespace tav
