#pragma once
#include "frame/PrivateFiles.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <sys/types.h>

// One program of a kind per data folder, whoever starts it. A lab's users share a
// folder, so the per-user single start cannot see a copy of another account (or
// of the same account under another runtime folder); both would take the other's
// open result files for leftovers of a crash.
//
// The lock is a file in the folder, readable by every user of it and writable by
// the folder's group, that the holder keeps open for writing under an exclusive
// flock() for its whole run (a network file system sends the lock to its server
// only so): the kernel lets go when the holder ends however it ends, so a lock is
// stale exactly when nobody holds it, whichever account made it (a pid of another
// account cannot be checked reliably: /proc hides it, kill() answers EPERM). A
// stale one is locked and rewritten in place, so a sticky folder or another
// account's file does not stand in the way. Its text names the holder for the
// message. A file system whose locks stay on one computer (a share mounted
// without them) is refused: one program per folder could not be kept.
namespace tav {

class DataFolderLock {
public:
    struct Holder {
        QString account; // written by the holder (older locks: the file's owner)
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
    // The mount table the folder's file system is judged by (a test's; else
    // /proc/self/mountinfo).
    void setMountInfo(const QByteArray& text) { mountInfo_ = text; }

    // Whether a running program holds the lock of that folder now (without
    // taking it); its holder in who when it does.
    static bool HeldByRunning(const QString& folder, const QString& fileName, Holder* who = nullptr);

    // How the mount that holds path (a real path) keeps its locks on this
    // computer alone, from the text of /proc/self/mountinfo ("NFS mounted with
    // local_lock=all"); empty when its locks reach every computer that mounts it.
    static QString LocalOnlyLocking(const QByteArray& mountInfo, const QString& path);

    // The temporaries a start killed while it placed its lock left behind
    // ("<lock file>.XXXXXX"): removed once the lock is held, when provably a start's
    // of this account and dead (a regular file with one name, untouched for
    // kStaleLockTemporaryMs, that no program locks). Returns the names removed.
    QStringList removeStaleTemporaries(qint64 minAgeMs = kStaleLockTemporaryMs);
    static constexpr qint64 kStaleLockTemporaryMs = 2 * 60 * 1000;

private:
    Start acquireLock();
    Start refuse(const QString& text);
    // Refused because the folder's file system cannot lock between computers.
    Start refuseFileSystem(const QString& detail);
    // Writes our own lock under a fresh name and puts it in place (over the
    // file left behind when replace); -1 with errno set when it cannot.
    int placeOwnLock(bool replace);
    QByteArray holderText() const;
    mode_t lockMode() const;

    QString folder_;
    QString fileName_;
    QString program_;
    FolderFd dir_;
    FolderFd own_;
    Holder holder_;
    QString problem_;
    QByteArray mountInfo_;
};

// What stands in the data folder at the names a start reads whole, before the
// start opens any of them: another account's link, or a fifo, a device or a file
// larger than that kind of file holds (which would hold the start or exhaust its
// memory). One line each, naming the file and what to do; empty when all are fit.
QString DataFolderStartProblems(const QString& folder);

// The lock file of the acquisition program in its data folder.
inline const QString kTavorineFolderLock = QStringLiteral(".tavorine.lock");

} // namespace tav
