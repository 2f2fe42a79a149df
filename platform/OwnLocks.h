#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// Locks and whole-file reads of the programs' own files in a folder that other
// accounts share. Nothing here opens a name another account can put a fifo, a
// device or a link into and then wait on it: files are opened as OwnFiles.h opens
// them (a regular file only, never blocking), a file read whole has a size it may
// not pass, and a lock is an flock on the file itself instead of a lock file
// beside it.
namespace tav {

// Sizes a file read whole may have.
inline constexpr qint64 kMaxIniBytes = qint64(1) << 20;   // a settings or register file: a few kilobytes
inline constexpr qint64 kMaxNamesBytes = qint64(16) << 20; // the sample-name list
inline constexpr qint64 kMaxLibraryBytes = qint64(16) << 20; // a method, check or calibration library
inline constexpr qint64 kMaxRecordFileBytes = qint64(16) << 20; // a method, check or sequence file, a table of samples

// The text for a file too large for what it holds: its name, its size and what
// to do. what: "settings file", "list of sample names", ...
QString TooLargeText(const QString& path, qint64 size, qint64 cap, const QString& what);

// The text for a link at path whose target is not there (a drive not mounted): the
// link, its owner, where it leads and what to do; empty when path is no such link.
// what: "settings file", ... A start stops at it instead of taking the file for
// missing (and waiting on, or writing to, a name that leads nowhere).
QString DanglingLinkText(const QString& path, const QString& what);

// Who holds the file open as fd with an flock (from the kernel's list of locks:
// program, account, computer and process), or what is known when that list does
// not show it (a holder on another computer).
QString LockHolderOf(int fd);

// Reads one of the programs' own files whole (OpenOwnFd, O_RDONLY). Returns the
// bytes; missing is set (and nothing else) when there is no such file. Any other
// failure, a file that is not a regular one, or one over cap leaves why set.
// Raises ForeignLinkError for a refused link.
QByteArray ReadOwnFileWhole(const QString& path, qint64 cap, const QString& what, bool* missing, QString* why);
// The same from an open descriptor (from its start, leaving its offset alone).
QByteArray ReadFdWhole(int fd, const QString& path, qint64 cap, const QString& what, QString* why);

// An exclusive lock on one of the programs' own files, for a read-modify-write of
// it: an flock() on the file itself, opened the own-file way (made empty when
// missing). A file replaced by a rename while waiting is locked again under its
// name, so the lock always covers the file the name stands for.
class OwnFileLock {
public:
    OwnFileLock() = default;
    ~OwnFileLock();
    OwnFileLock(const OwnFileLock&) = delete;
    OwnFileLock& operator=(const OwnFileLock&) = delete;

    // Waits up to waitMs for another holder, sleeping between tries, and never
    // longer. false with why set when the lock cannot be had: held all that time
    // (why names the holder), a link at path that leads nowhere, the file cannot
    // be opened, ... Raises ForeignLinkError for a refused link on the way.
    bool lock(const QString& path, int waitMs, QString* why);
    void unlock();
    bool locked() const { return fd_ >= 0; }
    // The locked file, open for reading.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// A file read whole at start and the most it may hold.
struct StartFile {
    QString name; // relative to the folder
    qint64 cap;
    QString what; // "settings file", ...
};

// What stands at the files of folder that a start reads whole and would wait on
// or fail with: not a regular file (a fifo, a device, a folder, a link to one)
// or larger than it may be. One line each, with the name, what it is and what to
// do; empty when every one is missing or fit. Looks at them only (nothing is
// opened), so it is safe before the folder is taken.
QString StartFileProblems(const QString& folder, const QList<StartFile>& files);

} // namespace tav
