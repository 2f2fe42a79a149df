#pragma once
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <stdexcept>
#include <sys/types.h>

// Several accounts share a data folder, so a symbolic link there may lead into
// another account's private files. The programs follow a link on the way to one of
// their own files only as the kernel does in shared sticky folders: when the link
// belongs to this account, or to the owner of the folder that holds it (an
// administrator's link to a share). In a folder reached through the data folder
// (AppDir(), known by its device and inode when the walk passes it) that owner is
// the data folder's owner, whoever made the subfolder and wherever it is moved
// while the walk goes on. Any other link is refused.
//
// The rule is applied while the file is opened, not before: the path is walked one
// folder at a time without following a link (each link is looked at on its own
// handle and followed by walking its target), and the file is opened relative to
// the folder reached, again without following a link. Whatever another account
// swaps in between can then only make the open fail, never redirect it.
namespace tav {

// A refused link; the text is what the user sees.
class ForeignLinkError : public std::runtime_error {
public:
    explicit ForeignLinkError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

// Empty when path may be opened as one of the programs' own files; otherwise the
// text to show, naming the link, its owner and where it leads. A missing component
// ends the check (the file is about to be made). For a check at start only: a file
// is opened with the calls below, which decide at the open itself.
QString ForeignLinkProblem(const QString& path);

// The account's name, or "#uid" when the system knows none.
QString AccountName(uid_t uid);

// Raises ForeignLinkError when ForeignLinkProblem(path) names one.
void RefuseForeignLink(const QString& path);

// The problems of the named files of folder (one line each), for a start that
// reads them before any window could show an error; empty when there are none.
QString ForeignLinkProblems(const QString& folder, const QStringList& names);

// Where a start may act on its own (remove what a killed program left, make work
// copies whole, forget what the open-file list names): only in the data folder and
// the folders below it, as a walk from there reaches them, with no link on the way
// that the rule above refuses. A folder named by a shared file (the settings, the
// open-file list) that lies elsewhere, or that is reached only through another
// account's link, is not one of them, however its name reads.
enum class DataFolderReach {
    Inside,  // the data folder or a folder below it
    Outside, // somewhere else
    Refused, // another account's link on the way, or a folder that cannot be passed; why says which
    Missing, // no such folder
};
struct DataFolderPlace {
    DataFolderReach reach;
    QString why;
    // From the same walk, for a start that asks about a folder elsewhere: the folder
    // reached (each link followed), and the first link on the way of an account
    // other than this one and the system's, named with its owner and target (empty
    // when none), even where the rule above would follow it.
    QString reached;
    QString otherLink;
};
// Decided on the folder reached; for Inside, dirFd (when given) gets that folder
// opened for reading (O_DIRECTORY), so what is done there is done in it and not in
// whatever its name leads to later. The caller closes it.
DataFolderPlace PlaceInDataFolder(const QString& folder, int* dirFd = nullptr);

// Opens path as one of the programs' own files with open(2) flags (O_RDONLY,
// O_RDWR | O_CREAT, O_WRONLY | O_APPEND | O_CREAT, ...); O_CLOEXEC is added. Only a
// regular file is opened (a fifo or a device is refused without blocking). Raises
// ForeignLinkError for a refused link; any other failure gives -1 with errno set
// and, when why is given, the system's text for it. The caller closes the result.
// A file opened so that it can be written (O_WRONLY, O_RDWR, O_APPEND) is refused
// when it has more than one name (a hard link may be another account's file):
// EMLINK, and why says so; O_TRUNC empties it only after that check. A path that
// ends in "/" or "/." names a folder, as for the system (ENOTDIR otherwise).
int OpenOwnFd(const QString& path, int flags, mode_t mode = 0666, QString* why = nullptr);

// Removes or renames one of the programs' own files as QFile::remove and
// QFile::rename do, with the folders on the way decided as OpenOwnFd decides them,
// on the folder actually reached: the name itself is never followed (a link there
// is what is removed or moved). false when nothing was done: a refused link on the
// way (why holds its text) or the system's failure (errno set).
bool RemoveOwnFile(const QString& path, QString* why = nullptr);
bool RenameOwnFile(const QString& from, const QString& to, QString* why = nullptr);

// RenameOwnFile with what the plain one does not: OwnRenameReplace replaces a file at
// to (as rename(2)); OwnRenameExchange trades the two names in one step (false with
// EINVAL where the file system cannot); OwnRenameDurable syncs the folders after,
// for a rename that finishes a durable save.
enum OwnRenameFlag { OwnRenameReplace = 1, OwnRenameExchange = 2, OwnRenameDurable = 4 };
bool RenameOwnFile(const QString& from, const QString& to, int flags, QString* why = nullptr);

// Writes the entries of the folder holding path to disk (reached as an open
// reaches it), for a durable save finished by RenameOwnFile: after a power cut the
// rename then stays. OwnSaveFile::commit() does this itself. false with why.
bool SyncOwnFolder(const QString& path, QString* why = nullptr);

// Makes path anew as a file of this program's own (one name, mode less nothing)
// holding the bytes of sourceFd from its start to its end, written to disk, and
// renames it over whatever stands at the name: a file, a link (never followed
// there) or nothing. The folders on the way are decided as OpenOwnFd decides them.
// Returns the new file open for reading and writing, locked (flock) as a running
// save's temporary is; the caller closes it. -1 with why when it could not be
// made; the name is then left as it was. With keptAs, whatever else stands at the
// name (a file, a link or a folder) is not replaced but moved aside, whole, to
// "<name>.kept" (or "-2", ...): keptAs gets that path, empty when nothing stood
// there. Where the file system cannot exchange two names (RENAME_EXCHANGE), what
// stands there is moved aside first and the new file then takes the free name.
int RenewOwnFile(const QString& path, int sourceFd, mode_t mode, QString* why = nullptr, QString* keptAs = nullptr);

// Moves whatever file or link stands at path aside, whole and unfollowed, to
// "<name>.kept" (or "-2", ...) in the same folder, reached as OpenOwnFd reaches
// it. keptAs gets the new path. False with why when nothing could be moved (the
// name is then left as it was).
bool MoveAsideKept(const QString& path, QString* keptAs, QString* why = nullptr);

// For tests: the call that writes a folder handle to disk (fsync(2) when null).
using FolderSyncCall = int (*)(int folderFd);
void SetFolderSyncCall(FolderSyncCall call);
// For tests: renameat2 flags (RENAME_EXCHANGE, RENAME_NOREPLACE) taken to fail with
// EINVAL, as on a file system without them (NFS, some FUSE); 0 restores them.
void SetRenameFlagsRefused(unsigned flags);

// The same as a stdio stream ("rb", "wb", "ab", "r+b", ...) for C libraries.
FILE* OpenOwnStream(const QString& path, const char* mode, QString* why = nullptr);

// True for the name of a save's temporary, made by OwnSaveFile beside the file it
// replaces: ".~", six letters or digits, ".", then the saved name (cut to fit the
// system's 255 bytes). A running save holds an exclusive flock() on its temporary
// until it is renamed or removed, so one that can be locked without waiting is a
// killed save's leftover. fileName is a name in a folder, not a path.
bool IsOwnSaveTemporaryName(const QString& fileName);

// A QFile whose open() goes through OpenOwnFd: fileName() and errorString() name
// the file as a QFile's do. open() raises ForeignLinkError for a refused link and
// returns false for any other failure (errorString() says why).
class OwnFile : public QFile {
public:
    OwnFile() = default;
    explicit OwnFile(const QString& name) : QFile(name), name_(name) {}
    ~OwnFile() override;

    void setFileName(const QString& name);
    QString fileName() const override { return name_; }
    bool open(OpenMode mode) override;
    void close() override;
    // The open(2) error of the last failed open(), 0 when it was not the system's.
    int openErrno() const { return errno_; }
    // The mode a file made by open() asks for (less the umask); 0666 unless set.
    // A file one program writes in place for itself (a work copy, a companion) is
    // made without write for group and others: the kernel then lets no other
    // account give it a second name (protected_hardlinks).
    void setCreateMode(mode_t mode) { createMode_ = mode; }

private:
    QString name_;
    int errno_ = 0;
    mode_t createMode_ = 0666;
};

// The mode of a file one program writes in place for itself (see setCreateMode).
inline constexpr mode_t kOwnInPlaceMode = 0644;

// Replaces one of the programs' own files as a whole, as QSaveFile does: the bytes
// go to a fresh temporary beside the file, made in the folder reached by the same
// walk, and commit() flushes it to disk, renames it over the name and writes the
// folder to disk (so the rename survives a power cut). Whatever
// stands at the name by then (a link included) is replaced, never written through;
// a link at the name that the rule follows is followed to its target's folder when
// the file is opened. A new file gets what a plain save gives (0666 less the umask);
// a replaced file of the account's own keeps its permissions, never wider than a new
// one's; another account's file at the name passes on nothing (a new file's mode). The temporary is removed on any failure, on
// cancelWriting() and when the object goes without a commit().
class OwnSaveFile : public QIODevice {
public:
    explicit OwnSaveFile(const QString& name, QObject* parent = nullptr);
    ~OwnSaveFile() override;

    QString fileName() const { return name_; }
    // WriteOnly (Text and Unbuffered are honoured by QIODevice). Raises
    // ForeignLinkError for a refused link; false with errorString() otherwise.
    bool open(OpenMode mode) override;
    bool commit();
    void cancelWriting();
    // Kept for callers written for QSaveFile; a folder that cannot take the
    // temporary fails the save either way (the old file is never truncated in place).
    void setDirectWriteFallback(bool) {}
    // false: commit() renames without waiting for the disk first or after, for a
    // copy that can be made again from what stays on disk.
    void setDurable(bool durable) { durable_ = durable; }
    // true: the file is one the program then writes in place for itself (a work
    // copy); it is made, or keeps the replaced file's permissions, without write
    // for group and others, so no other account may give it a second name.
    void setPrivate(bool own) { private_ = own; }
    // true: commit() never replaces what stands at the name; it fails (EEXIST)
    // when the name was taken meanwhile, for a copy put under a free name.
    void setNoReplace(bool noReplace) { noReplace_ = noReplace; }
    // The system's error of the last failed commit() (0: none or not the system's).
    int commitErrno() const { return commitErrno_; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    void discard();
    bool flushBuffer();
    void close() override;

    QString name_;
    int dirFd_ = -1;
    int fd_ = -1;
    int lockFd_ = -1; // holds the temporary's flock until it is renamed or removed
    QByteArray finalName_; // in dirFd_, after a followed link
    QByteArray tempName_;  // in dirFd_
    QByteArray buffer_;
    bool durable_ = true;
    bool private_ = false;
    bool noReplace_ = false;
    int commitErrno_ = 0;
    bool writeError_ = false;
    bool cancelled_ = false;
};

} // namespace tav
