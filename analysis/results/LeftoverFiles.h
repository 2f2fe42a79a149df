#pragma once
#include <QString>
#include <QStringList>

#include "analysis/results/ResultGate.h"
#include "platform/IniFile.h"
#include "platform/OwnLocks.h"

#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

// What a killed program can leave behind among the result files, and how to tell
// it apart from what a running program still needs.
namespace tav {

class OpenFileRegistry;

// True when the result file expands to exactly the bytes of its work copy, so the
// work copy holds nothing the result file lacks. False when they differ, when
// either cannot be read, or when the result file is damaged.
bool ResultFileHoldsWorkCopy(const QString& resultFile, const QString& workCopy);

// A work copy left behind, against its result file, as a start or a close judges
// it before the result file is made whole from it.
struct WorkCopyAgainstResult {
    // What stands at the result file's name.
    enum class Result {
        Missing,    // nothing (or nothing this account can open)
        Unreadable, // damaged, or no result file once expanded
        Older,      // a result file of an older version
        Current,    // a result file of this version: resultRows counts its rows
        Folder,     // a folder: nothing can be made whole there
    } result = Result::Missing;
    bool resultHoldsIt = false; // the result file expands to exactly the work copy's bytes
    // The rows of the result file as an open counts them (an older one, marked or
    // not: as its conversion makes them; a damaged one: those read); else -1.
    qint64 resultRows = -1;
    qint64 workRows = -1;       // the whole rows of the work copy when it reads as one (its marker); else -1
    qint64 workBytes = -1;      // -1: it cannot be read
    // The result file is damaged: resultRows counts the rows read before the damage
    // and after it (the blocks to the stream's end).
    bool resultBroken = false;
    // The work copy's bytes after its last whole row (a row cut short); 0: none.
    qint64 workPart = 0;
    // The result file as read (its first rows' times, its creator).
    RowsAsOpened saved;
    // Whose rows the copy holds (another file's, or nothing read shows they are this one's).
    CopyOf copyOf = CopyOf::ThisFile;
    // Only a copy of this file that reads as a result file of this version, and never
    // fewer rows in place of what was saved (MayReplaceSaved). A fresh copy is its
    // header alone: 0 rows read.
    bool MayMakeWhole() const { return MayReplaceSaved({workRows, resultRows, -1, copyOf}); }
};
WorkCopyAgainstResult CompareWorkCopy(const QString& resultFile, const QString& workCopy);
// What the user is told of a work copy that was not made into its result file:
// what each holds, and where the copy is kept (keptAs), or why it could not be
// moved aside (why, keptAs empty).
QString KeptWorkCopyText(const QString& resultFile, const QString& workCopy, const WorkCopyAgainstResult& cmp,
                         const QString& keptAs, const QString& why = QString());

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
    // Holds the file open on fd (a work copy just made under workCopy), on a handle
    // of its own to the same open file; fd stays the caller's. Never looks at the
    // name: what was opened is what is held.
    Take Adopt(const QString& workCopy, int fd, QString* holder = nullptr);
    // The handle held (-1: none): the held file's bytes, whatever its name names now.
    int Handle() const { return fd_; }
    // The held file's device and inode.
    quint64 Device() const { return dev_; }
    quint64 Inode() const { return ino_; }
    void Release();
    bool Holds() const { return !path_.isEmpty(); }
    // The work copy held (the name it was taken under, or renamed to).
    const QString& Path() const { return path_; }
    // The held file was renamed (a save under another name keeps its work copy).
    void Renamed(const QString& to) { path_ = to; }
    // True while the name still names the file held.
    bool StillAtName() const;
    // The folder the held file was in when it was taken (O_PATH; -1: not known):
    // where its rows belong, wherever that folder is moved meanwhile.
    int FolderHandle() const { return folderFd_; }

private:
    // Takes fd (locked) as the hold of workCopy.
    Take keep(int fd, quint64 dev, quint64 ino, const QString& workCopy);
    int fd_ = -1;
    int folderFd_ = -1;
    bool counted_ = false;
    QString path_;
    quint64 dev_ = 0, ino_ = 0;
};

// A work copy nobody holds that has a second name (a hard link, say another
// member's to an older version's group-writable copy) is never written through.
// One of this account's own is made anew as a file of its own from its bytes under
// the same name (RenewOwnFile), so that it can be held and acted on as any other;
// the other name keeps its file as it was. Another account's is refused.
// The whole rows a result file or work copy of that size holds after its header.
qint64 ResultRowCount(qint64 fileSize);

struct LinkedWorkCopy {
    enum State { None, Renewed, Refused } state = None;
    QString text; // Renewed: what was done, to be told; Refused: why it is left
};
LinkedWorkCopy RenewLinkedWorkCopy(const QString& workCopy);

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

// ------------------------------------------------------------------ temporaries

// The one rule for removing what a killed program left in a folder held open (dir):
// name goes when it is a regular file of one name, not written to for minAgeMs,
// that no program holds (an exclusive lock taken without waiting, on a handle open
// for writing: a network file system locks exclusively only so), and that also
// (when given) accepts as opened; only while the name still names that file.
bool RemoveAgedLeftover(int dir, const QByteArray& name, qint64 minAgeMs,
                        const std::function<bool(int fd, const struct stat& st)>& also = {});

// A file replaced safely is written first to a temporary beside it and renamed
// when complete; a program killed meanwhile leaves that file for ever. This
// version names its temporaries ".~XXXXXX.<name>" (six letters or digits) and
// locks them while it writes: true for such a name of a file kind the programs
// save into the start's folders (".rsf", ".bak", ".ini", ".lib", ".mef", ".sqf",
// ".ckf", ".lst", ".vew", ".txt", ".csv", a backup's companion, a dilutor's
// "Dilutor<n>.pos"), or cut by the save to fit the system's 255 bytes (252 to 255
// bytes: cut at a letter's start); a user's
// ".~abc123.report.pdf" is not one.
// Earlier versions named them
// "<name>.XXXXXX", a name a user's own copy may have ("Run1.rsf.backup",
// "Names.lst.Before"), so those are never taken for leftovers.
bool IsLeftoverTemporaryName(const QString& fileName);
// A name of the earlier form, for the start's note of what it left.
bool LooksLikeOlderTemporaryName(const QString& fileName);

// What a start's tidy-up did in the folders it was given. Only folders inside the
// data folder (PlaceInDataFolder) are tidied; the others are named here.
struct LeftoverTidy {
    QStringList removed;   // this version's temporaries of killed saves
    QStringList olderForm; // names of the earlier form, left as they are
    QStringList outside;   // folders outside the data folder: not tidied
    QStringList refused;   // why a folder was not entered (another account's link on the way)
};
// Removes, in each folder given that lies inside the data folder (opened once, and
// every name looked at in the folder opened), each temporary of this version's
// naming that is a regular file of one name and of this account's own, has not
// been written to for minAgeMs and that no running save holds (locked without
// waiting), and nothing else.
constexpr qint64 kLeftoverMinAgeMs = 2 * 60 * 1000;
LeftoverTidy TidyLeftoverTemporaries(const QStringList& folders, qint64 minAgeMs = kLeftoverMinAgeMs);
// The removed paths of TidyLeftoverTemporaries.
QStringList RemoveLeftoverTemporaries(const QStringList& folders, qint64 minAgeMs = kLeftoverMinAgeMs);

// The folders a start tidies, for both programs: the data folder, its "Backup",
// "Methods", "Sequences", "Checks", "Schemes", "TrayFiles" and "Results" folders,
// the folders of the files the registry (when read) names, and `more` (the folders
// the settings name). Those outside the data folder are left out by the tidy-up.
QStringList StartTidyFolders(const IniFile* registry, const QStringList& more = {});
QStringList RemoveLeftoverTemporaries(const OpenFileRegistry& registry, qint64 minAgeMs = kLeftoverMinAgeMs,
                                      const QStringList& more = {});

// One line for the log naming the files of the earlier naming a start left; empty
// when there are none.
QString OlderTemporariesNote(const QStringList& files);

} // namespace tav
