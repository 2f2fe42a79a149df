#pragma once
#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/OpenFileRegistry.h"
#include "analysis/results/ResultBackup.h"
#include "analysis/results/ResultRows.h"
#include "records/MethodRecords.h"
#include "records/ResultRecords.h"

#include <QObject>
#include <QString>
#include <vector>
#include <mutex>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

class QFile;

namespace tav {
class OwnFile;
}

// The result file of one analyser slot: the compressed file the user names
// (".rsf"), its expanded work copy beside it (".~rsf") where every read and write
// happens, its backup in the "Backup" folder (".bak"), and the slot's entry in the
// open-file registry shared with the editor.
//
// Work copy: 11-byte marker "Version9", 21-byte creator block (the user who created
// it), then one 30847-byte result record per row; record k belongs to the row whose
// item id is k.
namespace tav {

// What belongs to the main window.
class ResultFilesHost {
public:
    virtual ~ResultFilesHost() = default;
    virtual QString AppName() const { return QStringLiteral("Tavorine"); }
    virtual void SetCaption(const QString& caption) {}
    // Results folder of the slot (WorkingDir, WorkingDir2).
    virtual QString WorkingDir(int inst) const = 0;
    virtual void SetBusyCursor(bool busy) {}
    // The slot's calibration library file (AppDir + its LibFileName); empty: none.
    virtual QString CalibrationLibraryFile(int inst) const { return QString(); }
    // After the library file was deleted: the view list gets the single entry
    // "<None>", the counter 0, calibrated False, and the page is cleared as the
    // Clear button does.
    virtual void ClearCalibrationHistory(int inst) {}
    // The slot's current calibration (stored with rows recalculated against it).
    virtual TCalibrationRec CurrentCalibration(int inst) const { return TCalibrationRec{}; }
};

// The creator block of the result file loaded last; the analysis report prints it.
QString& ResultFileCreator();

class ResultFiles : public QObject {
    Q_OBJECT
public:
    ResultFiles(int inst, ResultFilesHost& host, const QString& registryFile = QString(),
                RegistryRole role = RegistryRole());
    ~ResultFiles() override;

    int Inst() const { return inst_; }
    const OpenFileRegistry& Registry() const { return registry_; }
    const RegistryRole& Role() const { return role_; }

    // The slot's results tree (rows are owned by its manager) and id counter.
    TTreeManager& TreeManager() { return *manager_; }
    TTree& Tree() { return *tree_; }
    TResultRows& RunResult() { return rows_; }

    QString CurrentResFile; // name of the open result file, empty when none
    bool ResModified = false;

    // Opens a result file and fills the tree. False (and a message box) when the
    // other program or the other slot has it open; the slot then has no file.
    // A file that does not expand to its end raises "Unexpected file format" and
    // leaves no work copy behind; other file errors are raised as they come.
    bool LoadResultFile(const QString& fileName);

    // Stores one row as record recNo of the work copy of fileName (appended unless
    // overwrite or recNo names an existing record). A work copy created here gets
    // the marker and the creator block. Raises ConvertError for a number text that
    // is not one, std::out_of_range for more than 3600 raw points or a record
    // number that would leave a gap; nothing is written then.
    void WriteResultRecord(const QString& fileName, bool overwrite, const TTreeItem& item, int nodeId, int recNo,
                           const TMethodRec& method, float reslopeFct, const TCalibrationRec& calRec,
                           const TPlotData* rawData, int numRawData);

    // Whole records in the work copy of fileName (0 when it is missing).
    static int StoredRecords(const QString& fileName);
    // The same for the slot: the records of the work copy it holds, whatever its
    // name names now; -1 when it holds none and something other than a file
    // stands at the name (what it holds is not known).
    int StoredRows(const QString& fileName) const;
    // The work copy the slot holds is again the file its name names: when the name
    // was removed or another file or a link put in its place, the held file's
    // bytes are made anew under the name (renewWorkCopy). A close calls it before
    // the listed work copies are taken up.
    void KeepWorkCopyAtName();
    // A close's call before it takes up the listed work copies: KeepWorkCopyAtName,
    // and where the rows stay in the file held because nothing of its own could be
    // put at the work copy's name, or because the folder it was opened in no longer
    // stands at its name, they are stored from that file: in the result file (where
    // that folder is now), or beside it under a free name of this account's own when
    // the result file cannot be written or holds more rows. The user is told where.
    void KeepRowsAtClose();
    // Cuts the work copy of fileName to its first `count` records (nothing happens
    // when it holds no more). A running backup of it stops first, so that it never
    // reads past the new end; the next backup holds the cut copy.
    void TruncateRecords(const QString& fileName, int count);

    // Rewrites stored record recNo of the work copy of fileName in place: patch gets
    // its bytes up to its raw points (layout of the current version) and changes the
    // fields it means to; every other byte stays as stored. A patch that raises
    // leaves the record as it was.
    void PatchResultRecord(const QString& fileName, int recNo, const std::function<void(char* record)>& patch);

    // While one lives, the record writes above keep the work copy open instead of
    // opening it per record (a recalculation pass rewrites thousands). Every record
    // still reaches the file whole, under the backup's lock, before its call
    // returns. Batches nest; the file is closed when the outermost one ends.
    class RecordBatch {
    public:
        explicit RecordBatch(ResultFiles& files);
        ~RecordBatch();
        RecordBatch(const RecordBatch&) = delete;
        RecordBatch& operator=(const RecordBatch&) = delete;

    private:
        ResultFiles& files_;
    };

    // Save (newName = the current name, without regard to case) or Save As.
    // A failed compression is raised, keeps the modified flag and leaves the
    // backup as it was. Save As to a file the other program has open shows the
    // in-use message and does nothing. False when nothing was saved (no file
    // open, or the target refused).
    bool SaveResultFile(const QString& newName);
    // Save as the Save button does: the current file, or a name asked for.
    void SaveWithButton();

    // Compresses the work copy of fileName into fileName (through a temporary file).
    // Raises when the work copy is missing or the compression fails. checkOpened,
    // when given, judges the work copy as opened (its handle): a text refuses it.
    // Every ResultFiles of this program that holds workCopy lets it go, before a
    // close removes it: a hold kept on a removed work copy would make it anew at its
    // next look at the name.
    static void LetGoBeforeRemoval(const QString& workCopy);
    // A close's or a start's way with a work copy that may not be made into its
    // result file (cmp.MayMakeWhole() false): let go and moved aside whole to a kept
    // name, the result file left as saved. text: what the user is told. False when
    // it could not be moved (it stays at its name).
    static bool KeepWorkCopyBeside(const QString& fileName, const WorkCopyAgainstResult& cmp, QString* text);
    // A saved file that does not read whole (SavedNeedsKeeping) is copied beside it
    // unchanged under a free kept name before anything replaces it. text: what the
    // user is told (where it is kept, or why it could not be: then nothing may be
    // put at its name, and false).
    static bool KeepUnreadableSaved(const QString& fileName, const RowsAsOpened& saved, QString* text);
    // After a work copy with a row cut short at its end was made into its result
    // file (whole rows only): the copy goes aside whole to a kept name instead of
    // being removed. text: what the user is told. False: it stays at its name.
    static bool KeepTornWorkCopy(const QString& fileName, qint64 rows, qint64 partBytes, QString* text);
    static void CompressFile(const QString& fileName,
                             const std::function<QString(int workFd)>& checkOpened = {});
    // Starts compressing the work copy into the backup (returns at once; see
    // ResultBackup). A failure is shown when the backup ends.
    void BackupResultFile(const QString& fileName);
    // Waits until no backup runs and shows each failure (a run may ask for another
    // backup while the box is open; that one is waited for as well).
    void WaitForBackup();

    // Copies a file through a temporary file renamed over dest; a copy onto the
    // source itself does nothing. "Error Saving file" when a block is not written.
    static void CopyFileBlocks(const QString& source, const QString& dest);

    // Asks for the name of a new result file in the slot's working folder and
    // registers it. singleTry: asked once; a cancelled or refused name leaves
    // fileName as it was and returns false.
    bool NewResultsFile(QString& fileName, bool singleTry);

    // Offers to save changed results, empties the tree, resets the id counter and
    // (askName) asks for a new result file.
    void CloseResultFile(bool askName);

    // The result files this slot opened, created or saved under a new name since
    // the program started: the ones its close may make whole wherever they lie.
    const QStringList& OpenedThisRun() const { return opened_; }

    // The rows this slot knows it stored in the work copy of fileName (read at the
    // open, written, cut by itself); -1 when it knows none. No save or backup puts
    // fewer in place of what was saved.
    qint64 KnownRows(const QString& fileName) const;

    // The open's question about a work copy left beside resultName that differs from
    // its result file (both programs' Load): what each holds, and what each answer
    // keeps. askAlways: asked whenever they differ (the editor); else only where the
    // copy would put fewer rows, or another file's, in place of what was saved (the
    // acquisition program uses a left copy as it is otherwise). Yes keeps the copy
    // (keptChanges; a shorter one only once the saved file is kept beside it); No,
    // the default where the copy holds less, opens the file as it is stored, the copy
    // kept beside it. False: cancelled, or nothing may be opened.
    bool AskAboutLeftWorkCopy(const QString& fileName, const QString& resultName, bool askAlways, bool* keptChanges);

    // The work copy this slot holds against every other program (empty: none).
    QString HeldWorkCopy() const { return hold_.Path(); }
    // The hold follows the open file: let go when the slot has no file or another one.
    void SyncHold();

signals:
    void backupFinished();

private:
    void showInUse(const QString& holder = QString());
    // Tells and returns true when the file's work copy is another program's, or
    // its lock cannot be taken to tell.
    bool refusedForItsWorkCopy(const QString& resultFile);
    // Takes the hold on work, the current file's work copy, unless held already;
    // raises when another program holds it.
    void holdWorkCopy(const QString& work);
    void reportBackup();
    // Rows the slot knows it stored in the work copy `work` (its own file).
    struct Known {
        QString work;
        qint64 rows = -1;
    } known_;
    void knowRows(const QString& work, qint64 rows) { known_ = {work, rows}; }
    // What the slot knows of the saved result file at a name: its rows as read, and
    // the file they were read from (looked at again before each use: another hand
    // may have put another there). own: this slot wrote or opened it, or the user
    // let the copy take its place; its rows then count only through known_. kept:
    // its bytes are kept beside already.
    struct SavedState {
        QString path;
        quint64 dev = 0, ino = 0;
        qint64 size = -1, mtimeNs = 0;
        RowsAsOpened rows;
        bool own = false, kept = false;
    } saved_;
    // The saved file at target as it stands (read again only when it changed).
    const SavedState& savedNow(const QString& target);
    // The backup as last read or written by this slot (read again only when it
    // changed); own: what this slot's backup wrote, rows the copy's then.
    SavedState backupSeen_;
    QString backupAsked_;      // the backup the last job writes
    qint64 backupAskedRows_ = -1;
    // Before the rows of the copy (fd) replace the backup of fileName: a backup
    // holding more rows, another file's, or one that does not read whole is copied
    // beside it first (Backup/<name>.kept.bak). False (why) when it could not be.
    bool keepBackupBefore(const QString& fileName, int fd, QString* why);
    void backupWritten(const QString& bak, qint64 rows);
    // Notes the file at target as the slot's own, holding rows.
    void ownSaved(const QString& target, const RowsAsOpened& rows, bool kept = false);
    // The same after the copy (fd; the name's when -1) was compressed into target.
    void ownSavedFromCopy(const QString& target, int fd);
    // The save's gate: false (told, the copy kept beside, the file closed) when the
    // copy held holds fewer rows than the slot stored in it, or is no result file.
    bool saveMayReplace(const QString& fileName, const QString& target, int fd);
    // The slot's file closed without a question (after a refused save).
    void closeQuietly();
    // A load that failed once the file was named: the slot has no file.
    void notOpened();
    // The open file's rows, name and list entry let go (a close's common part).
    void letGoOfFile();
    // The rows held (fd) compressed beside target under a free kept name; empty when
    // none could be made (why).
    QString storeBeside(const QString& target, int fd, QString* why);
    void setCaptionFor(const QString& name);
    void registerOpen(const QString& name);
    void noteOpened(const QString& name);
    // The work copy open for reading and writing: the batch's one when a batch
    // runs, else one held by own. create: a missing work copy is made.
    QFile& workFile(const QString& work, bool create, std::unique_ptr<QFile>& own);
    // Opens a work copy other than the slot's own for writing in place.
    void openWorkForWriting(OwnFile& f, const QString& work);
    // The slot's own work copy, open for reading and writing. Opened by its name
    // once; from then on written by that handle, and before each use its name is
    // checked to still name that file (renewWorkCopy when not). One that can no
    // longer be written in place (a second name, a hard link, or another account's
    // file closed to us) is made anew as well: a run never loses its rows to it.
    QFile& heldWork(const QString& work, bool create);
    bool slotsOwn(const QString& work) const;
    // Why a work copy is made anew.
    enum class Renewal { SecondName, OtherAccount, Removed, Replaced, LinkPut, FolderPut };
    // What now stands at the name of the held work copy, when it is not that file.
    std::optional<Renewal> nameLost(const QString& work, uid_t* owner) const;
    // The bytes of sourceFd (the file held, or the one at the name) in a fresh file
    // of this program's own renamed over the name, held and written from then on;
    // the old file is written no more. The rows of the new file are counted and the
    // user told what happened, once per open file and reason; always logged.
    void renewWorkCopy(const QString& work, int sourceFd, Renewal why, uid_t owner, nlink_t names = 0);
    QList<QPair<QString, int>> renewTold_; // result file and reason the user was told of
    // A backup that was not made: told once per cause (the reason's text), until a
    // backup ends well or another result file is taken up; always logged.
    void tellBackupNotMade(const QString& text, const QString& cause);
    // What the backups moved aside (another account's files at their names), told.
    void tellMovedAside();
    // Tells what the backups that ended came to; true when one failed.
    bool reportBackupEnded();
    QStringList backupTold_;
    // Where a fresh copy could not be put at the name, the run goes on in the file
    // it holds (a save stores from that file); the user is told once.
    bool goOnInHeld(const QString& work, int sourceFd, const QString& whyNot, const QString& what);
    // What stood at the name when a fresh copy could not be put there: not tried
    // again (a whole copy each row) until something else stands there.
    struct FailedAt {
        QString work;
        quint64 dev = 0, ino = 0;
        bool missing = false;
    } failedAt_;
    // The handle the slot writes its work copy by, and the file it is.
    struct RunFile {
        std::unique_ptr<QFile> file;
        QString work;
        quint64 dev = 0, ino = 0;
    } run_;
    void dropRunFile();
    static std::mutex& liveMutex();
    static std::vector<ResultFiles*>& liveFiles();
    // Before the hold goes: the work copy left under its name is the held one.
    void letGoOfWorkCopy();
    // The handle the slot's own work copy of fileName is read by (-1: the name's).
    int heldHandleOf(const QString& fileName) const;
    // CompressFile of the work copy's bytes read from fd (the name's when -1).
    static void compressFrom(const QString& fileName, int fd, const std::function<QString(int)>& checkOpened = {},
                             bool noReplace = false);
    // The result file's name in the folder the held work copy was taken in, where
    // that folder is now, when the folder's name no longer leads to it (moved, or
    // another account's link or folder put there); empty when it does or when that
    // folder is not found. what: what stands at the folder's name.
    QString movedResultFile(const QString& fileName, QString* what) const;
    // Told once per result file: the results go to the moved one.
    void tellMoved(const QString& fileName, const QString& moved, const QString& what, bool now);
    // The rows of the file held, when they are not under the work copy's name,
    // stored as KeepRowsAtClose says.
    void storeHeldRows();
    // After the rows held were stored from the moved folder: the work copy left in it
    // goes, when its name there still names the file held.
    void removeHeldWorkCopy(const QString& work, const struct stat& held);
    void dropBatchFile();
    // Names in one message the check rows of the load whose stored actions are
    // cut, possibly cut, incomplete or none (namedRows_).
    void reportCutCheckActions(const QString& fileName);
    // Before a save: the possibly cut rows of the load in the short form.
    void storeLoadedActionsShort(const QString& fileName);
    void writeRecord(QFile& f, const QString& work, bool overwrite, const TTreeItem& item, int nodeId, int recNo,
                     const TMethodRec& method, float reslopeFct, const TCalibrationRec& calRec,
                     const TPlotData* rawData, int numRawData);

    int inst_;
    ResultFilesHost& host_;
    OpenFileRegistry registry_;
    RegistryRole role_;
    std::unique_ptr<TTreeManager> manager_;
    std::unique_ptr<TTree> tree_;
    TResultRows rows_;
    // Row ids (their record numbers) of the load whose check actions it named.
    QList<int> namedRows_;
    ResultBackup backup_;
    WorkCopyHold hold_;
    QStringList opened_;

    int batchDepth_ = 0;
    std::unique_ptr<QFile> batchFile_;
    qint64 batchSize_ = -1; // size of the batch's work copy, followed by its writes
    qint64 sizeOf(QFile& f) const;
    void wrote(QFile& f, qint64 end);
    // Scratch of the record writes, kept between calls: allocating and freeing
    // 30 KB per record costs more than the disk work.
    std::unique_ptr<TResPointRec> recScratch_;
    QByteArray recBytes_;
};

// The shut-down's part of the result files: of the files listed in
// role.listSection other than those named by `skipKeys` of [ActiveFiles], the work
// copy of each whose compressed file is missing, or does not hold all of the work
// copy, is compressed into it (through a temporary file); then the
// work copy of every such file that has its compressed file is deleted (a work
// copy whose compression failed stays). Then the section is erased and the keys
// `ownKeys` deleted. Entries that are no clean absolute result or backup names are
// left alone, and so are the files listed in any of `skipSections` (those of a
// program that still runs). Errors of single files are handed to onError and the
// next file is taken; onDelete is told each work copy before it is deleted
// ("Deleting ..."). A work copy a running program holds is never touched. When
// mayAct is given, a file it refuses is left alone as well (a start's or a close's
// choice); keepRefused keeps such a file's entry in the section. checkWork judges
// each work copy as the compression opens it (a text: failed, with that error).
struct ShutDownOutcome {
    QStringList compressed;
    QStringList deleted;  // work copies
    QStringList skipped;  // in use by the other program, or refused names
    QStringList failed;
    // Work copies a running program holds (its lock on them, whatever the registry
    // and the folder's lock say): left as they are, their entries kept.
    QStringList held;     // the result files
    QStringList holders;  // who holds each
    // Work copies whose lock the file system refused: whether a running program
    // has them cannot be told, so they are left as held ones are.
    QStringList unsure;    // the result files
    QStringList unsureWhy; // why each could not be locked
    // Files mayAct refused (also among skipped); kept in the list when asked to.
    QStringList refused;
    // Work copies with a second name made anew as this account's own before they
    // were acted on: what was done, to be told (RenewLinkedWorkCopy).
    QStringList renewed;
    // Work copies that held fewer rows than their result file, or were no result
    // file, kept beside it under a kept name: what the user is told of each.
    QStringList kept;
};
ShutDownOutcome ShutDownResultFiles(const OpenFileRegistry& registry, const QString& listSection,
                                    const QStringList& skipKeys, const QStringList& ownKeys,
                                    const std::function<void(const QString& file, const QString& error)>& onError = {},
                                    const std::function<void(const QString& file)>& onStep = {},
                                    const std::function<void(const QString& workCopy)>& onDelete = {},
                                    const QStringList& skipSections = {},
                                    const std::function<bool(const QString& file)>& mayAct = {},
                                    bool keepRefused = false,
                                    const std::function<QString(const QString& file, int workFd)>& checkWork = {});
// What a start tells of the files it left to the programs that hold them (each
// file and who holds it) and of those it could not lock; empty when there are none.
QString HeldFilesMessage(const ShutDownOutcome& out);
// The acquisition program's call: section "Tavorine", skipping "Editor",
// deleting "Tavorine1" and "Tavorine2".
ShutDownOutcome ShutDownTavorineResults(const OpenFileRegistry& registry,
                                        const std::function<void(const QString& file, const QString& error)>& onError = {},
                                        const std::function<void(const QString& file)>& onStep = {},
                                        const std::function<void(const QString& workCopy)>& onDelete = {});

} // namespace tav
