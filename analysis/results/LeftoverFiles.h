#pragma once
#include <QString>
#include <QStringList>

#include <sys/types.h>

// What a killed program can leave behind among the result files, and how to tell
// it apart from what a running program still needs.
namespace tav {

class OpenFileRegistry;

// True when the result file expands to exactly the bytes of its work copy, so the
// work copy holds nothing the result file lacks. False when they differ, when
// either cannot be read, or when the result file is damaged.
bool ResultFileHoldsWorkCopy(const QString& resultFile, const QString& workCopy);

// ------------------------------------------------------------------ work copies

// A program holds the work copy of every result file it has open: an exclusive
// flock() on a handle of its own, kept for as long as it has the file open. The
// kernel lets the lock go when the program ends, killed or not, so a work copy
// that nobody holds was left behind, whatever the folder's lock or the registry
// say; one that is held belongs to a running program and is never removed,
// compressed or written by another.
class WorkCopyHold {
public:
    enum class Take {
        Held,          // held by this object now
        Ours,          // this program holds it already (another of its holds)
        HeldElsewhere, // another program holds it; holder() names it
        Missing,       // no work copy
        Failed,        // not one of our files to open (a refused link, not a regular file ...)
    };
    WorkCopyHold() = default;
    ~WorkCopyHold();
    WorkCopyHold(const WorkCopyHold&) = delete;
    WorkCopyHold& operator=(const WorkCopyHold&) = delete;

    // Opens the work copy the own-file way, for writing where it can (a network file
    // system locks exclusively only a file open so), and locks it without waiting.
    // Any hold this object had goes first. holder: for HeldElsewhere, who holds it;
    // for Failed, why. A lock the file system refuses is Failed, never Held: the
    // file may be a running program's.
    Take Acquire(const QString& workCopy, QString* holder = nullptr);
    void Release();
    bool Holds() const { return !path_.isEmpty(); }
    // The work copy held (the name it was taken under, or renamed to).
    const QString& Path() const { return path_; }
    // The held file was renamed (a save under another name keeps its work copy).
    void Renamed(const QString& to) { path_ = to; }
    // True while the name still names the file held.
    bool StillAtName() const;

private:
    int fd_ = -1;
    bool counted_ = false;
    QString path_;
    quint64 dev_ = 0, ino_ = 0;
};

struct WorkCopyUse {
    enum State { Free, Ours, Elsewhere, Missing, Unusable } state = Missing;
    QString holder; // Elsewhere: who holds it; Unusable: why
};
// Who holds the work copy now; never waits.
WorkCopyUse WorkCopyUser(const QString& workCopy);

// For tests: the lock call of the holds (flock(2) when null), to stand in for a
// file system that refuses a lock.
using WorkCopyLockCall = int (*)(int fd, int operation);
void SetWorkCopyLockCall(WorkCopyLockCall call);

// Who holds the file open as fd with a lock (from the kernel's list of locks:
// program, account, computer and process), or what is known when that list
// does not show it (a holder on another computer).
QString LockHolderOf(int fd);

// ------------------------------------------------------------------ temporaries

// A file replaced safely is written first to a temporary beside it and renamed
// when complete; a program killed meanwhile leaves that file for ever. The
// temporaries of this version are named ".~XXXXXX.<name>" (six letters or digits)
// and locked by the save while it writes; earlier versions named them
// "<name>.XXXXXX", unlocked. True for either form of a file of ours: every name in
// the new form; in the old one our result files, work copies, backups, libraries,
// ini files, method, sequence and check files, "Names.lst" and column schemes,
// and, in the export folder (exportFolder), exported text. Where earlier versions
// never removed a name of the old form ("Names.lst", schemes, exports), a suffix a
// user would give a copy (all small letters, all digits) is not taken for one.
bool IsLeftoverTemporaryName(const QString& fileName, bool exportFolder = false);

// Removes from the given folders every temporary of that naming that has not
// been written to for minAgeMs and that no running save holds (it is locked
// without waiting on a handle opened the own-file way: regular files only, never
// through a link), and nothing else. Returns the removed paths.
constexpr qint64 kLeftoverMinAgeMs = 2 * 60 * 1000;
QStringList RemoveLeftoverTemporaries(const QStringList& folders, qint64 minAgeMs = kLeftoverMinAgeMs,
                                      const QStringList& exportFolders = {});

// At program start, for both programs: the folders they save into. The data
// folder, its "Backup", "Methods", "Sequences", "Checks", "Schemes", "TrayFiles"
// and "Results" folders, the folders of every file the registry names, and
// `more` (the folders the settings name); exports in `exportFolders`.
QStringList RemoveLeftoverTemporaries(const OpenFileRegistry& registry, qint64 minAgeMs = kLeftoverMinAgeMs,
                                      const QStringList& more = {}, const QStringList& exportFolders = {});

} // namespace tav
