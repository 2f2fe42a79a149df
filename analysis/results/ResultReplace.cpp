// The part of ResultFiles every replacement of a saved result file goes through:
// the save's gate, the open's question about a work copy left beside its file,
// the close's storing of the rows held, and keeping a copy beside its file.
#include "analysis/results/ResultFiles.h"

#include "analysis/results/Bzip2Blocks.h"
#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/ResultFilesWork.h"
#include "analysis/results/ResultGate.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/SliceCache.h"
#include "platform/Dialogs.h"
#include "platform/OwnFiles.h"
#include "platform/Paths.h"
#include "records/RecordError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tav {

using results_work::keptResultName;
using results_work::sameAs;
using results_work::whilePainting;

// Builds the name a result file's bytes are set aside under, by swapping the extension. For
// "run.rsf", n = 1 gives "run.kept.rsf" and n = 2 gives "run.kept-2.rsf", so the copy is itself a
// result file by its extension.
QString results_work::keptResultName(const QString& resultFile, int n) {
    const QString kept = n > 1 ? QStringLiteral(".kept-%1").arg(n) : QStringLiteral(".kept");
    return ChangeFileExt(resultFile, kept + QStringLiteral(".rsf"));
}

namespace {

// A plain copy of file beside it under the first free name nameFor(1, 2, ...) gives,
// never in place of anything.
QString copyBeside(const QString& file, const std::function<QString(int)>& nameFor, QString* why) {
    // Numbers are tried in order and the first free one wins. After 1000 taken names the search
    // gives up and reports it through why, so a crowded folder can't hold the program here for
    // long.
    for (int n = 1; n <= 1000; ++n) {
        const QString name = nameFor(n);
        struct stat there {};
        // lstat looks at the name itself and not at what it leads to, so a symbolic link whose
        // target is gone still counts as taken and is skipped.
        if (::lstat(QFile::encodeName(name).constData(), &there) == 0)
            continue;
        try {
            OwnFile in(file);
            if (!OpenOwnRecordFile(in, QIODevice::ReadOnly))
                throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(ShownName(file), in.errorString()));
            OwnSaveFile out(name);
            // Another process can take the name between the lstat above and the commit below. The
            // new file is therefore told not to replace anything, and such a clash ends in the
            // catch, which goes on to the next number.
            out.setNoReplace(true);
            if (!OpenOwnRecordFile(out, QIODevice::WriteOnly))
                throw RecordError(QStringLiteral("Cannot create file \"%1\". %2").arg(ShownName(name), out.errorString()));
            QByteArray buf(64 * 1024, Qt::Uninitialized);
            for (;;) {
                const qint64 got = in.read(buf.data(), buf.size());
                if (got < 0)
                    throw RecordError(QStringLiteral("Cannot read file \"%1\".").arg(ShownName(file)));
                if (got == 0)
                    break;
                if (out.write(buf.constData(), got) != got) {
                    // A short write gives the new file up before throwing, so a partial copy never
                    // gets the kept name.
                    out.cancelWriting();
                    throw RecordError(QStringLiteral("Cannot write file \"%1\".").arg(ShownName(name)));
                }
            }
            if (!out.commit())
                throw RecordError(QStringLiteral("Cannot create file \"%1\". %2").arg(ShownName(name), out.errorString()));
            return name;
        } catch (const std::exception& e) {
            // The exception doesn't say whether the name was lost to someone else or the copying
            // failed, so the name is looked at once more. If something stands there now, the next
            // number is tried. Otherwise the error is real (no space, no permission, unreadable
            // source), and an empty name goes back with the reason.
            if (::lstat(QFile::encodeName(name).constData(), &there) == 0)
                continue; // taken meanwhile
            if (why)
                *why = QString::fromUtf8(e.what());
            return {};
        }
    }
    if (why)
        *why = QStringLiteral("no free name");
    return {};
}

// The form for result files: it numbers with keptResultName, so copying "run.rsf" gives
// "run.kept.rsf". Backups and work copies pass their own naming function to the longer form
// instead.
QString copyBeside(const QString& file, QString* why) {
    return copyBeside(file, [&](int n) { return keptResultName(file, n); }, why);
}

// Compares two open files from their first byte. Both are rewound on each call, so
// moveAsideKeptOnce can hold one handle open and compare it with several candidates in turn. A
// read or seek error counts as "not the same", which leaves both files in place.
bool sameBytes(QFile& a, QFile& b) {
    if (a.size() != b.size() || !a.seek(0) || !b.seek(0))
        return false;
    QByteArray x(64 * 1024, Qt::Uninitialized), y(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = a.read(x.data(), x.size());
        // The second file is asked for just as many bytes as the first gave, so both buffers cover
        // the same range. If it can't deliver them, it shrank or failed, and the files are taken
        // as different.
        if (got < 0 || b.read(y.data(), got) != got)
            return false;
        if (got == 0)
            return true;
        if (std::memcmp(x.constData(), y.constData(), size_t(got)) != 0)
            return false;
    }
}

// A work copy moved aside whole (MoveAsideKept). Where a file kept before under
// the copy's kept names holds the very same bytes, the one just moved aside (made
// by that rename, nothing else) goes again and keptAs names the earlier one: a
// second answer beside the same copy adds no file.
bool moveAsideKeptOnce(const QString& path, QString* keptAs, QString* why) {
    // The move comes first and the search for a twin second. From the moment the rename succeeded
    // the result is true, whatever the comparison meets, because the work copy is already aside
    // under a name keptAs can report. False means that the move itself failed and why holds the
    // reason.
    QString aside;
    if (!MoveAsideKept(path, &aside, why))
        return false;
    if (keptAs)
        *keptAs = aside;
    OwnFile moved(aside);
    struct stat held {};
    try {
        // The size and identity are taken from the open handle and not from the name. They serve
        // as the filter for the candidates and, later, as proof that the name still means this
        // file before it is removed.
        if (!moved.open(QIODevice::ReadOnly) || ::fstat(int(moved.handle()), &held) != 0 || !S_ISREG(held.st_mode))
            return true;
    } catch (const ForeignLinkError&) {
        return true;
    }
    const QFileInfo info(path);
    // The kept names of a work copy are made by appending and not by changing the extension:
    // "run.~rsf" is matched by "run.~rsf.kept" and "run.~rsf.kept-2". Hidden files are listed too,
    // since a name may begin with a dot.
    const QString base = info.fileName() + QStringLiteral(".kept");
    const QStringList earlier =
        QDir(info.path()).entryList({base, base + QStringLiteral("-*")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : earlier) {
        const QString other = info.dir().filePath(name);
        if (other == aside)
            continue;
        struct stat st {};
        // Cheap tests come before any reading: a regular file and no link, owned by the account
        // the program runs as, and of equal size. Someone else's file is thus never accepted as
        // the place where the user's rows are kept.
        if (::lstat(QFile::encodeName(other).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || st.st_size != held.st_size)
            continue;
        OwnFile kept(other);
        try {
            if (!kept.open(QIODevice::ReadOnly) || !sameBytes(moved, kept))
                continue;
        } catch (const ForeignLinkError&) {
            continue;
        }
        // Only the file this rename put there, looked at again.
        struct stat now {};
        // If the name now means another file, or the removal fails, both files stay and keptAs
        // goes on naming the one just moved. The earlier file is reported only after the duplicate
        // is really gone.
        if (::lstat(QFile::encodeName(aside).constData(), &now) != 0 ||
            !sameAs(now, quint64(held.st_dev), quint64(held.st_ino)) || !RemoveOwnFile(aside))
            return true;
        if (keptAs)
            *keptAs = other;
        return true;
    }
    return true;
}

// What a saved file that does not read whole is, as the user is told it.
QString unreadableText(const RowsAsOpened& saved) {
    // Callers come here for a file that needs keeping, so a whole file in this place is one that
    // isn't a result file at all. Otherwise the row count decides whether something can still be
    // recovered from it.
    if (saved.whole)
        return QStringLiteral("it is no result file");
    return saved.rows > 0 ? QStringLiteral("it is damaged; %1 of it can still be read").arg(RowsText(saved.rows))
                          : QStringLiteral("it is damaged, and no row of it can be read");
}

} // namespace

// Copies the saved file and doesn't move it, so it stands at its name until a save replaces it. A
// false result means no copy exists, and the caller must then leave the saved file alone. The text
// is filled in for both outcomes, and showing it in a dialog is left to the caller.
bool ResultFiles::KeepUnreadableSaved(const QString& fileName, const RowsAsOpened& saved, QString* text) {
    QString why;
    const QString kept = copyBeside(fileName, &why);
    const QString told =
        kept.isEmpty()
            ? QStringLiteral("The result file \"%1\" does not read whole (%2), and it could not be kept beside it "
                             "(%3): nothing is put in its place.")
                  .arg(ShownName(fileName), unreadableText(saved), why)
            : QStringLiteral("The result file \"%1\" does not read whole (%2): its bytes are kept unchanged as "
                             "\"%3\" before anything is put in its place.")
                  .arg(ShownName(fileName), unreadableText(saved), ShownName(kept));
    qCWarning(lcResults).noquote() << told;
    if (text)
        *text = told;
    return !kept.isEmpty();
}

bool ResultFiles::KeepTornWorkCopy(const QString& fileName, qint64 rows, qint64 partBytes, QString* text) {
    const QString work = WorkCopyName(fileName);
    // The hold and the cached slices are let go before the rename. A hold still kept on the work
    // copy would make it anew at the old name, and slices left in the cache would stand for a file
    // that is no longer there.
    LetGoBeforeRemoval(work);
    SliceCache::Forget(work);
    QString keptAs, why;
    const bool moved = moveAsideKeptOnce(work, &keptAs, &why);
    const QString told =
        QStringLiteral("The work copy \"%1\" ended in a row cut short (%2 bytes after its %3): the result file "
                       "\"%4\" holds its whole rows only. ")
            .arg(ShownName(work))
            .arg(partBytes)
            .arg(RowsText(rows), ShownName(fileName)) +
        (moved ? QStringLiteral("The work copy is kept unchanged, with the cut row, as \"%1\".").arg(ShownName(keptAs))
               : QStringLiteral("The work copy stays as it is: it could not be moved aside (%1).").arg(why));
    qCWarning(lcResults).noquote() << told;
    if (text)
        *text = told;
    return moved;
}

namespace {
// Two looks at a path count as the same unchanged file when device, inode, size and change time
// all agree. The time is st_ctim in nanoseconds (5 s and 7 ns give 5000000007), which is also what
// the mtimeNs members hold. Writes move it, and so do changes of mode or owner, while setting a
// file's modification time can't hide a change from it.
bool sameStamp(const struct stat& st, quint64 dev, quint64 ino, qint64 size, qint64 ctimeNs) {
    return quint64(st.st_dev) == dev && quint64(st.st_ino) == ino && qint64(st.st_size) == size &&
           qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec == ctimeNs;
}
// A symbolic link isn't followed and doesn't count as a regular file, even when it leads to one.
// On success st is filled in and can be used for a stamp.
bool regularAt(const QString& path, struct stat& st) {
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

// Records the saved file as this object's own work, with the row facts read from the work copy and
// not by decompressing the result. Without a handle from the caller the work copy is opened by
// name. That file object is declared outside the if because the borrowed descriptor dies with it.
void ResultFiles::ownSavedFromCopy(const QString& target, int fd) {
    OwnFile byName(WorkCopyName(target));
    if (fd < 0) {
        try {
            if (byName.open(QIODevice::ReadOnly))
                fd = int(byName.handle());
        } catch (const ForeignLinkError&) {
        }
    }
    RowsAsOpened rows = WorkCopyRows(fd);
    // A cut row at the end of the work copy is no part of the saved file, so the record made for
    // the result must not carry its bytes.
    rows.partBytes = 0;
    ownSaved(target, rows);
}

// Answers what the saved file holds and reads it anew only when its stamp changed. The reference
// points at saved_, which the next savedNow or ownSaved overwrites, so callers that go on to save
// take a copy of the state first.
const ResultFiles::SavedState& ResultFiles::savedNow(const QString& target) {
    struct stat st {};
    const bool there = regularAt(target, st);
    // A match returns the record with its own and kept marks intact. As soon as another hand
    // changes the file the stamp differs, and the fresh record built below starts without the
    // marks ownSaved had set.
    if (there && saved_.path == target && sameStamp(st, saved_.dev, saved_.ino, saved_.size, saved_.mtimeNs))
        return saved_;
    SavedState now;
    now.path = target;
    now.rows = SavedResultRows(target);
    // Known from now on only where nothing changed it while it was read.
    struct stat after {};
    // The stamp taken before the read is compared with one taken after it. If they differ, the
    // rows may mix two states of the file, so the record goes out without a stamp and isn't tied
    // to either state.
    if (there && regularAt(target, after) &&
        sameStamp(after, quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                  qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec)) {
        now.dev = quint64(st.st_dev);
        now.ino = quint64(st.st_ino);
        now.size = qint64(st.st_size);
        now.mtimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    }
    saved_ = now;
    return saved_;
}

// Remembers a backup just written, so that keepBackupBefore needn't decompress it the next time.
// The own mark also spares it the test for another file's rows. With a negative row count, or no
// regular file at the name, the memory is cleared and the backup is read again when needed.
void ResultFiles::backupWritten(const QString& bak, qint64 rows) {
    SavedState now;
    now.path = bak;
    now.rows.kind = RowsAsOpened::Kind::Current;
    now.rows.rows = rows;
    now.own = true;
    if (struct stat st {}; rows >= 0 && regularAt(bak, st)) {
        now.dev = quint64(st.st_dev);
        now.ino = quint64(st.st_ino);
        now.size = qint64(st.st_size);
        now.mtimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        backupSeen_ = now;
    } else {
        backupSeen_ = {};
    }
}

// Decides whether the standing backup must be copied aside before the work copy replaces it. True
// means the replacement may go on, with or without a copy made; false means a copy was needed and
// failed. Example: the backup holds 100 rows and the work copy 90, so "run.bak" is first copied to
// "run.kept.bak".
bool ResultFiles::keepBackupBefore(const QString& fileName, int fd, QString* why) {
    const QString bak = BackupName(fileName);
    struct stat st {};
    // No backup, an empty one, or something that isn't a regular file holds no rows to lose.
    if (!regularAt(bak, st) || st.st_size == 0)
        return true;
    const RowsAsOpened copy = WorkCopyRows(fd);
    const bool known = backupSeen_.path == bak && sameStamp(st, backupSeen_.dev, backupSeen_.ino, backupSeen_.size,
                                                            backupSeen_.mtimeNs);
    if (!known) {
        // Read as an open reads it; its stamp taken before, so a change meanwhile reads it again.
        SavedState now;
        now.path = bak;
        now.rows = SavedResultRows(bak);
        now.dev = quint64(st.st_dev);
        now.ino = quint64(st.st_ino);
        now.size = qint64(st.st_size);
        now.mtimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        backupSeen_ = now;
    }
    const RowsAsOpened& held = backupSeen_.rows;
    // Three reasons call for a copy: the backup doesn't read whole, it holds more rows than the
    // work copy, or its rows belong to another file. The last is not asked of a backup this object
    // wrote, nor of one that can't be read, since there are no dependable rows to compare.
    const bool unreadable = held.kind == RowsAsOpened::Kind::None || !held.whole;
    const bool fewer = copy.rows < held.rows;
    const bool another = !backupSeen_.own && !unreadable && AnotherFilesRows(copy, held);
    if (!unreadable && !fewer && !another)
        return true;
    const QString kept = copyBeside(
        bak,
        [&](int n) {
            return ChangeFileExt(bak, (n > 1 ? QStringLiteral(".kept-%1").arg(n) : QStringLiteral(".kept")) +
                                          QStringLiteral(".bak"));
        },
        why);
    if (kept.isEmpty())
        return false;
    // Several reasons can hold at once, and the text names the strongest: unreadable first, then
    // another file's rows, then the count. The work copy's count can be negative when it is no
    // result file, and is then shown as zero.
    const QString what = unreadable ? QStringLiteral("it does not read whole")
                         : another  ? QStringLiteral("it holds %1, the work copy another file's").arg(RowsText(held.rows))
                                    : QStringLiteral("it holds %1, the work copy %2")
                                         .arg(RowsText(held.rows), RowsText(std::max<qint64>(copy.rows, 0)));
    qCWarning(lcResults).noquote()
        << QStringLiteral("The backup \"%1\" is kept unchanged as \"%2\" before the work copy replaces it (%3).")
               .arg(ShownName(bak), ShownName(kept), what);
    // The backup is about to be replaced, so what was known of it is dropped. If the replacement
    // never happens, the next call simply reads the backup again.
    backupSeen_ = {};
    return true;
}

// Marks the file at target as accepted in its present state. The own mark makes later checks pass
// -1 in place of its row count, so its rows no longer stand against a save. The kept mark says its
// bytes are already beside it, so an unreadable file isn't copied again at each save. Both last as
// long as the stamp matches.
void ResultFiles::ownSaved(const QString& target, const RowsAsOpened& rows, bool kept) {
    SavedState now;
    now.path = target;
    now.rows = rows;
    now.own = true;
    now.kept = kept;
    if (struct stat st {}; regularAt(target, st)) {
        now.dev = quint64(st.st_dev);
        now.ino = quint64(st.st_ino);
        now.size = qint64(st.st_size);
        now.mtimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    }
    saved_ = now;
}

// Lets go of the work copy before it is renamed, as KeepTornWorkCopy does. After a failed move the
// message gets an empty name together with the reason, and false tells the caller that the work
// copy still stands in its place.
bool ResultFiles::KeepWorkCopyBeside(const QString& fileName, const WorkCopyAgainstResult& cmp, QString* text) {
    const QString work = WorkCopyName(fileName);
    LetGoBeforeRemoval(work);
    SliceCache::Forget(work);
    QString keptAs, why;
    const bool moved = moveAsideKeptOnce(work, &keptAs, &why);
    const QString told = KeptWorkCopyText(fileName, work, cmp, moved ? keptAs : QString(), why);
    qCWarning(lcResults).noquote() << told;
    if (text)
        *text = told;
    return moved;
}

// Finds out whether the folder the file was opened in still stands at its old path, by comparing
// that path with the folder handle kept in hold_. If "/data/a" was renamed to "/data/b",
// "/data/a/run.rsf" gives "/data/b/run.rsf". An empty result means the folder is unmoved, no hold
// exists for this work copy, or the new place can't be established.
QString ResultFiles::movedResultFile(const QString& fileName, QString* what) const {
    const QString work = WorkCopyName(fileName);
    const int dir = hold_.Holds() && hold_.Path() == work ? hold_.FolderHandle() : -1;
    struct stat held {};
    if (dir < 0 || ::fstat(dir, &held) != 0)
        return {};
    const QFileInfo info(fileName);
    const QString link = ForeignLinkProblem(fileName);
    struct stat st {};
    // stat follows links here, as a link may lead to the same folder and is then no move. Links of
    // other accounts are judged separately by ForeignLinkProblem, and one of those counts as a
    // move even if the folder reached is the same.
    const bool reached = ::stat(QFile::encodeName(info.path()).constData(), &st) == 0;
    if (link.isEmpty() && reached && sameAs(st, quint64(held.st_dev), quint64(held.st_ino)))
        return {};
    // Where the folder is now, as the system names it; looked at again, not trusted.
    char buf[4096];
    // On Linux this link names the path an open descriptor has at present, even after a rename.
    // readlink adds no terminating zero, so n alone gives the length.
    const ssize_t n = ::readlink(("/proc/self/fd/" + QByteArray::number(dir)).constData(), buf, sizeof buf - 1);
    if (n <= 0 || buf[0] != '/')
        return {};
    const QString now = QFile::decodeName(QByteArray(buf, qsizetype(n)));
    struct stat there {};
    // The path read may be cut off, belong to a deleted folder or be out of date already. It is
    // used only if it leads to the very device and inode of the folder held.
    if (::stat(QFile::encodeName(now).constData(), &there) != 0 ||
        !sameAs(there, quint64(held.st_dev), quint64(held.st_ino)))
        return {};
    const QString moved = QDir(now).filePath(info.fileName());
    if (!ForeignLinkProblem(moved).isEmpty())
        return {};
    if (what)
        *what = !link.isEmpty() ? link
                : reached       ? QStringLiteral("another folder (of the account \"%1\") stands at its name now.")
                                .arg(ShownName(AccountName(st.st_uid)))
                                : QStringLiteral("nothing stands at its name now.");
    return moved;
}

// The log gets a line on each call, the user one box per file, compared without regard to case.
// With now false the box is queued to the event loop, so it doesn't open in the middle of the
// caller's work. The text is captured by value because the caller's string is gone by then, and
// with this as context the call is dropped if the object is destroyed first.
void ResultFiles::tellMoved(const QString& fileName, const QString& moved, const QString& what, bool now) {
    const QString text =
        QStringLiteral("The folder of the result file \"%1\" is no longer the folder the file was opened in: %2\n"
                       "Nothing is written there. The results are stored in the result file \"%3\", in the folder "
                       "the file was opened in, where that folder is now.")
            .arg(ShownName(fileName), what, ShownName(moved));
    qCWarning(lcResults).noquote() << text;
    const QPair<QString, int> told{fileName.toLower(), -2};
    if (renewTold_.contains(told))
        return;
    renewTold_.append(told);
    if (now)
        Dialogs::current().messageDlg(text, MsgType::Warning, {MsgResult::Ok});
    else
        QMetaObject::invokeMethod(
            this, [text] { Dialogs::current().messageDlg(text, MsgType::Warning, {MsgResult::Ok}); },
            Qt::QueuedConnection);
}

// An error in making the work copy anew is put off, not swallowed: the rows are stored first, then
// the error goes on to the caller. Throwing at once would close the file with its rows still
// unsaved.
void ResultFiles::KeepRowsAtClose() {
    // Stored from the file held even where making it anew at its name failed.
    std::exception_ptr failed;
    try {
        KeepWorkCopyAtName();
    } catch (...) {
        failed = std::current_exception();
    }
    storeHeldRows();
    if (failed)
        std::rethrow_exception(failed);
}

// Stores rows that can be reached only through the open handle, because the folder moved or the
// work copy's name no longer means the file held. It tries the result file first and a new file
// beside it second, and each outcome but the plain success is shown to the user. In the ordinary
// case it returns early and does nothing.
void ResultFiles::storeHeldRows() {
    // The file of a running run comes before the hold. With neither there is no handle, and so
    // nothing to store.
    const QString work = run_.file ? run_.work : hold_.Holds() ? hold_.Path() : QString();
    if (work.isEmpty())
        return;
    const QString resultFile = ChangeFileExt(work, QStringLiteral(".rsf"));
    const int fd = heldHandleOf(resultFile);
    if (fd < 0)
        return;
    QString stoodThere;
    const QString moved = movedResultFile(resultFile, &stoodThere);
    uid_t owner = 0;
    // Under its own name, the close takes the work copy up as any other.
    if (moved.isEmpty() && !nameLost(work, &owner))
        return;
    // The batch file is dropped and the backup of this work copy superseded and waited for before
    // the size is taken, so no backup is reading the file while its rows are counted and
    // compressed. whilePainting keeps the window drawn during the wait.
    dropBatchFile();
    backup_.Supersede(work);
    whilePainting([&] { backup_.WaitStopped(work); });
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return;
    const qint64 rows = ResultRowCount(qint64(st.st_size));
    const QString target = moved.isEmpty() ? resultFile : moved;
    // The state is copied because ownSaved below overwrites saved_, while saved refers into this
    // copy down to the last message.
    const SavedState state = savedNow(target);
    const RowsAsOpened& saved = state.rows;
    const RowsAsOpened copy = WorkCopyRows(fd);
    const qint64 known = KnownRows(resultFile);
    const CopyOf copyOf = WhoseCopy(fd, copy, saved);
    QString why, keptText;
    // The order of the tests matters. KeepUnreadableSaved creates a file, so it comes last and
    // runs only when replacing is allowed, the saved file needs keeping and no copy was made
    // before. If it fails, the result file isn't touched and keptText becomes the reason given.
    if (MayReplaceSaved({copy.rows, state.own ? -1 : saved.rows, known, copyOf}) &&
        (state.kept || !SavedNeedsKeeping(target, saved) || KeepUnreadableSaved(target, saved, &keptText))) {
        if (!keptText.isEmpty())
            Dialogs::current().messageDlg(keptText, MsgType::Warning, {MsgResult::Ok});
        try {
            // An exception from the compression doesn't end the function: its text becomes the
            // reason, and the rows go to a file beside the result instead.
            compressFrom(target, fd);
            ownSaved(target, copy);
            SliceCache::Forget(WorkCopyName(target));
            qCInfo(lcResults).noquote()
                << QStringLiteral("The rows held of \"%1\" are stored in \"%2\".").arg(ShownName(work), ShownName(target));
            // After a move the work copy still lies in the held folder, and since its rows are now
            // saved it can go. Without a move the name no longer means the file held, so there is
            // nothing at it to remove.
            if (!moved.isEmpty()) {
                tellMoved(resultFile, moved, stoodThere, true);
                removeHeldWorkCopy(work, st);
            }
            return;
        } catch (const std::exception& e) {
            why = QString::fromUtf8(e.what());
        }
    } else if (!keptText.isEmpty()) {
        why = keptText;
    } else if (copyOf == CopyOf::AnotherFile) {
        why = QStringLiteral("it holds the rows of another result file");
    } else if (copyOf == CopyOf::Unproven) {
        why = QStringLiteral("it is damaged, and no row of it could be read to show the rows held are its own");
    } else if (copy.rows < known) {
        // The result file may look harmless here and the copy still be refused. With 120 rows last
        // known and 100 held, somebody has shortened the work copy, and saving it would lose 20
        // rows.
        why = QStringLiteral("the %1 held are fewer than the %2 the file held when the program last read or wrote it")
                  .arg(rows)
                  .arg(known);
    } else {
        why = QStringLiteral("it holds %1 as it was last saved, more than the %2 held").arg(RowsText(saved.rows)).arg(rows);
    }
    // Beside it, under a name nobody has taken: never in place of anything.
    QString keptWhy;
    const QString kept = storeBeside(target, fd, &keptWhy);
    const QString text =
        kept.isEmpty()
            ? QStringLiteral("The %1 rows of the result file \"%2\" held by the program could not be stored: the "
                             "result file cannot take them (%3), and no file beside it could be made (%4).")
                  .arg(rows)
                  .arg(ShownName(target), why, keptWhy)
            : QStringLiteral("The %1 rows of the result file \"%2\" held by the program are stored in the result "
                             "file \"%3\" beside it: the result file itself is left as it is (%4).")
                  .arg(rows)
                  .arg(ShownName(target), ShownName(kept), why);
    qCWarning(lcResults).noquote() << text;
    Dialogs::current().messageDlg(text, kept.isEmpty() ? MsgType::Error : MsgType::Warning, {MsgResult::Ok});
}

// Like copyBeside, but compresses the work copy behind fd into a new result file, so it works even
// when the work copy has no name left. It returns the name made, or an empty string with the
// reason in why.
QString ResultFiles::storeBeside(const QString& target, int fd, QString* why) {
    for (int n = 1; n <= 1000; ++n) {
        const QString name = keptResultName(target, n);
        struct stat there {};
        if (::lstat(QFile::encodeName(name).constData(), &there) == 0)
            continue;
        try {
            compressFrom(name, fd, {}, true);
        } catch (const std::exception& e) {
            // An error with the name now present is taken as a lost race and leads to the next
            // number. An error with the name still free would repeat at each number, so the search
            // stops.
            if (::lstat(QFile::encodeName(name).constData(), &there) == 0)
                continue; // taken meanwhile
            if (why)
                *why = QString::fromUtf8(e.what());
            return {};
        }
        // An earlier file of this name may have left slices in the cache under the work copy name
        // that belongs to it. They must not be shown for the new rows.
        SliceCache::Forget(WorkCopyName(name));
        return name;
    }
    if (why)
        *why = QStringLiteral("no free name");
    return {};
}

// Removes the work copy through the folder handle and the bare file name, never through the full
// path. The folder may have moved, and the old path may now lead to a stranger's file of the same
// name. Without a hold on this very work copy nothing is removed.
void ResultFiles::removeHeldWorkCopy(const QString& work, const struct stat& held) {
    const int dir = hold_.Holds() && hold_.Path() == work ? hold_.FolderHandle() : -1;
    if (dir < 0)
        return;
    const QByteArray name = QFile::encodeName(QFileInfo(work).fileName());
    // Only the file held, looked at in the folder it was taken in: whatever else
    // stands at the name there is not ours to remove.
    struct stat now {};
    if (::fstatat(dir, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(now.st_mode) ||
        !sameAs(now, quint64(held.st_dev), quint64(held.st_ino)))
        return;
    SliceCache::Forget(work);
    if (::unlinkat(dir, name.constData(), 0) != 0) {
        qCWarning(lcResults).noquote() << QStringLiteral("The work copy \"%1\" was not removed: %2")
                                              .arg(ShownName(work), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Nothing is written to it any more: a hold kept would make it anew at the name.
    dropRunFile();
    hold_.Release();
}

// The row count last noted for this file, or -1 when the note belongs to another file. As -1 is
// below any real count, tests such as "copy.rows < known" don't refuse a file nothing is known
// about.
qint64 ResultFiles::KnownRows(const QString& fileName) const {
    return !fileName.isEmpty() && known_.work == WorkCopyName(fileName) ? known_.rows : -1;
}

// The cached slices must go before CurrentResFile is cleared, because the work copy's name is
// derived from it. The registry entry is emptied last, since from then on the other program may
// open the file.
void ResultFiles::letGoOfFile() {
    // Once closed, the other program may write the work copy.
    if (!CurrentResFile.isEmpty())
        SliceCache::Forget(WorkCopyName(CurrentResFile));
    ClearResultRows(rows_);
    namedRows_.clear();
    CurrentResFile.clear();
    known_ = {};
    // Closed: the other program may have the file now (synced while the window paints).
    whilePainting([&] {
        registry_.Update([&](IniFile& ini) {
            // The key is emptied only if it exists, so closing doesn't add an entry to a registry
            // that never had one.
            if (ini.ValueExists(kActiveFilesSection, role_.ownKey))
                ini.WriteString(kActiveFilesSection, role_.ownKey, QString());
        });
    });
}

// Closes without asking and without saving, for callers that have already dealt with the rows.
// SyncHold comes last, when CurrentResFile is already empty.
void ResultFiles::closeQuietly() {
    dropBatchFile();
    letGoOfFile();
    ResModified = false;
    host_.SetCaption(host_.AppName());
    SyncHold();
}

namespace {

// What a saved result file holds, as the user is told it.
QString savedText(const QString& resultFile, const RowsAsOpened& saved) {
    // Absence is tested first, then damage, then the kind. A damaged file may still have a known
    // kind, and naming its kind alone would hide that part of its rows is lost.
    if (!QFileInfo::exists(resultFile))
        return QStringLiteral("is not there");
    if (!saved.whole)
        return saved.rows > 0 ? QStringLiteral("is damaged: %1 of it can still be read").arg(RowsText(saved.rows))
                              : QStringLiteral("holds no readable rows (it is damaged)");
    switch (saved.kind) {
    case RowsAsOpened::Kind::Current:
        return QStringLiteral("holds %1 as it was last saved").arg(RowsText(saved.rows));
    case RowsAsOpened::Kind::Older:
        return QStringLiteral("is of an older version and holds %1").arg(RowsText(saved.rows));
    case RowsAsOpened::Kind::None:
        break;
    }
    return QStringLiteral("holds no readable rows (it is no result file)");
}

// What a work copy holds, as the user is told it.
QString copyText(const WorkCopyAgainstResult& cmp) {
    // A negative row count means the bytes aren't rows at all, and only then does the size tell an
    // empty file from a foreign one. For this file's own copy a cut last row is mentioned along
    // with the count.
    if (cmp.workRows >= 0)
        return cmp.copyOf != CopyOf::ThisFile
                   ? NotThisFilesText(cmp.copyOf, cmp.workRows)
                   : QStringLiteral("holds %1").arg(RowsText(cmp.workRows)) + PartRowText(cmp.workPart);
    return cmp.workBytes == 0 ? QStringLiteral("is empty") : QStringLiteral("is no result file");
}

} // namespace

// The gate before a save writes to target. True lets the save go on. False has two forms: the
// unreadable saved file couldn't be kept, and the file stays open; or the work copy was refused,
// and it is set aside where possible and the file closed.
bool ResultFiles::saveMayReplace(const QString& fileName, const QString& target, int fd) {
    const qint64 known = KnownRows(fileName);
    const QString work = WorkCopyName(target);
    // Read by its name when the slot holds none: where there is nothing to read, the
    // compression says why.
    OwnFile byName(work);
    // The descriptor may belong to byName, which therefore lives to the end of the function. The
    // caller's own handle is preferred, because it reaches the rows even if the name was taken
    // over.
    int readFd = fd;
    if (readFd < 0) {
        try {
            if (QFileInfo(work).isFile() && byName.open(QIODevice::ReadOnly))
                readFd = int(byName.handle());
        } catch (const ForeignLinkError&) {
        }
        if (readFd < 0)
            return true;
    }
    const RowsAsOpened copy = WorkCopyRows(readFd);
    // The whole rule: a copy of this file, reading whole, no fewer rows than the slot
    // knows it stored, nor than a file another hand put at the name holds.
    const SavedState state = savedNow(target);
    const RowsAsOpened& saved = state.rows;
    const CopyOf copyOf = WhoseCopy(readFd, copy, saved);
    const bool another = copyOf != CopyOf::ThisFile;
    // A file this object saved counts as -1, so the user may save fewer rows over his own earlier
    // save. Example: the copy holds 100 rows and the result file 120. If another hand put those
    // 120 there, the save is refused; if they are this object's own and known_ asks for no more
    // than 100, it goes through.
    if (MayReplaceSaved({copy.rows, state.own ? -1 : saved.rows, known, copyOf})) {
        if (state.kept || !SavedNeedsKeeping(target, saved))
            return true;
        // Bytes that do not read are never written over: kept beside first.
        QString told;
        const bool kept = KeepUnreadableSaved(target, saved, &told);
        Dialogs::current().messageDlg(told, kept ? MsgType::Warning : MsgType::Error, {MsgResult::Ok});
        // Noted so that a later save of the same unreadable file doesn't make another copy. The
        // path is checked because the mark must not land on the record of a different file.
        if (kept && saved_.path == target)
            saved_.kept = true;
        return kept;
    }

    // The saved file stays; the copy is kept beside it, whole: moved aside where its
    // name names the file read, else its bytes compressed beside the result file.
    struct stat held {}, named {};
    // Asks whether the work copy's name still means the file that was read. If somebody put
    // another file there, moving the name aside would move that file and leave the rows judged
    // here unkept, so they are compressed from the handle instead.
    const bool atName = ::fstat(readFd, &held) == 0 &&
                        ::lstat(QFile::encodeName(work).constData(), &named) == 0 && S_ISREG(named.st_mode) &&
                        sameAs(named, quint64(held.st_dev), quint64(held.st_ino));
    QString keptAs, why;
    if (atName) {
        SliceCache::Forget(work);
        LetGoBeforeRemoval(work);
        if (!moveAsideKeptOnce(work, &keptAs, &why))
            keptAs.clear();
    } else {
        keptAs = storeBeside(target, readFd, &why);
    }
    const QString copyIs =
        copy.rows < 0 ? QStringLiteral("is no result file")
        : another     ? NotThisFilesText(copyOf, copy.rows)
                      : QStringLiteral("holds only %1").arg(RowsText(copy.rows)) + PartRowText(copy.partBytes);
    // Said only of rows the program counted itself: read at the open, written or saved.
    const QString knownIs = !another && copy.rows >= 0 && copy.rows < known
                                ? QStringLiteral(", though it held %1 when the program last read or wrote it "
                                                 "(another hand cut or replaced it)")
                                      .arg(RowsText(known))
                                : QString();
    const QString text =
        QStringLiteral("The result file \"%1\" is not saved: its work copy \"%2\" %3%4. The result file is left as "
                       "it was saved: it %5; %6 The file is closed: open it again to go on.")
            .arg(ShownName(target), ShownName(work), copyIs, knownIs, savedText(target, saved),
                 keptAs.isEmpty()
                     ? QStringLiteral("the work copy could not be kept beside it (%1) and stays as it is.").arg(why)
                     : QStringLiteral("the work copy is kept unchanged as \"%1\".").arg(ShownName(keptAs)));
    qCWarning(lcResults).noquote() << text;
    Dialogs::current().messageDlg(text, MsgType::Warning, {MsgResult::Ok});
    // The work copy has been moved away or found wanting, so going on with the open file would
    // build on rows that were just refused. The text is complete by now, as closing clears the
    // current name.
    closeQuietly();
    return false;
}

// Settles what happens to a work copy found beside a file about to be opened. True lets the load
// go on, also where there is nothing to settle or the load itself will refuse; false stops the
// open after the user was told or chose Cancel. keptChanges becomes true only when the user picks
// the work copy.
bool ResultFiles::AskAboutLeftWorkCopy(const QString& fileName, const QString& givenResultName, bool askAlways,
                                       bool* keptChanges) {
    if (keptChanges)
        *keptChanges = false;
    QString resultName = givenResultName;
    // A file in a folder whose name holds "a:" is worked on in the host's working folder under the
    // extension ".rsf". "A:/run.rsf" thus has its work copy looked for there and not on the drive.
    if (resultName.isEmpty()) {
        resultName = fileName;
        if (FileFolder(fileName).toLower().contains(QStringLiteral("a:")))
            resultName =
                ChildPath(host_.WorkingDir(inst_), ChangeFileExt(PathFileName(fileName), QStringLiteral(".rsf")));
    }
    // A file the other program has open, a folder, a work copy that is no file or
    // that a running program holds: the load says what it says of them.
    if (!OpenFileRegistry::UsedBy(registry_.Read(), role_, fileName).isEmpty())
        return true;
    const QString work = WorkCopyName(resultName);
    if (!QFileInfo(work).isFile() || !QFileInfo(fileName).isFile())
        return true;
    if (WorkCopyUser(work).state == WorkCopyUse::Elsewhere)
        return true;
    // The comparison is made once, and the question, its default and the steps after the answer
    // all rest on it.
    const WorkCopyAgainstResult cmp = CompareWorkCopy(fileName, work);
    // What the copy is opened against from now on: the file as it stands, let go to it.
    const auto accepted = [&](bool kept) {
        // Only a file opened under its own name is the one a later save replaces. When the work
        // goes on in another folder, the facts read here don't describe the file at the result
        // name and aren't recorded for it.
        if (resultName == fileName)
            ownSaved(fileName, cmp.saved, kept);
    };
    if (cmp.resultHoldsIt) {
        accepted(false);
        return true;
    }
    // Keeping the copy would put fewer rows, or another file's, in place of what was saved.
    const bool loses = !cmp.MayMakeWhole();
    // A saved file that does not read whole is kept beside before the copy takes its
    // place; a row cut short at the copy's end is no part of a result file.
    const bool unreadable = SavedNeedsKeeping(fileName, cmp.saved);
    const bool torn = cmp.workPart > 0;
    // With nothing to lose on either side the load goes on without a question, unless the caller
    // wants one each time.
    if (!loses && !askAlways && !unreadable && !torn) {
        accepted(false);
        return true;
    }
    // Puts the comparison into the form savedText takes, so that the user reads the same wording
    // here as at a refused save. The third field is "reads whole", the reverse of resultBroken.
    const RowsAsOpened saved{cmp.result == WorkCopyAgainstResult::Result::Current ? RowsAsOpened::Kind::Current
                             : cmp.result == WorkCopyAgainstResult::Result::Older ? RowsAsOpened::Kind::Older
                                                                                  : RowsAsOpened::Kind::None,
                             cmp.resultRows, !cmp.resultBroken, {}};
    const QString head = QStringLiteral("The result file \"%1\" %2; its work copy \"%3\" %4.")
                             .arg(ShownName(fileName), savedText(fileName, saved), ShownName(work), copyText(cmp));
    const QString cut = torn ? QStringLiteral("\nThe row cut short at the working copy's end is no part of a result "
                                              "file: Yes keeps the working copy unchanged beside it first and goes on "
                                              "with its whole rows.")
                             : QString();
    const QString text =
        loses || unreadable
            ? head + cut +
                  QStringLiteral("\nKeep the working copy (Yes): the result file is first kept unchanged beside "
                                 "it under a kept name. Open the file as it is stored (No): the working copy is "
                                 "kept unchanged beside it.\nKeep the working copy (Yes) or open the file as it "
                                 "is stored (No)?")
            : head + cut +
                  QStringLiteral("\nThe working copy holds changes that were not saved, or the file was "
                                 "replaced since. Open the file as it is stored (No): the working copy is kept "
                                 "unchanged beside it.\nKeep the working copy (Yes) or open the file as it is "
                                 "stored (No)?");
    // The default loses nothing: the side that holds the more. Another file's copy
    // is never offered in this file's place: it is kept beside, and told.
    const MsgResult r = cmp.copyOf != CopyOf::ThisFile
                            ? MsgResult::No
                            : Dialogs::current().questionDlg(text, MsgType::Confirmation,
                                                             {MsgResult::Yes, MsgResult::No, MsgResult::Cancel},
                                                             loses ? MsgResult::No : MsgResult::Yes);
    // Each Yes step copies first and changes afterwards. The cut work copy is dealt with before
    // the result file, and a failed copy ends the open.
    if (r == MsgResult::Yes) {
        if (torn) {
            // The copy whole beside, then its whole rows go on under its name.
            QString why;
            // The appended ".kept" and ".kept-2" follow the pattern moveAsideKeptOnce searches, so
            // a later move of the same bytes can find this copy and add no second one.
            const QString kept =
                copyBeside(work, [&](int n) { return work + (n > 1 ? QStringLiteral(".kept-%1").arg(n) : QStringLiteral(".kept")); }, &why);
            // Stays false if the copy, the opening or the shortening failed, so a single test
            // below covers all three.
            bool cut = false;
            if (!kept.isEmpty()) {
                OwnFile f(work);
                try {
                    // Shortens the work copy to the end of its last whole row: three rows and a
                    // few stray bytes become three rows. The new size is worked out from the open
                    // file itself, not from the earlier comparison.
                    cut = OpenOwnRecordFile(f, QIODevice::ReadWrite) &&
                          f.resize(WholeRowsSize(int(f.handle()), f.size()));
                } catch (const ForeignLinkError&) {
                }
                if (!cut)
                    why = f.errorString();
            }
            if (!cut) {
                const QString told = QStringLiteral("The working copy \"%1\" is not opened: it ends in a row cut "
                                                    "short, and it could not be kept beside it first (%2). Nothing "
                                                    "was changed.")
                                         .arg(ShownName(work), why);
                qCWarning(lcResults).noquote() << told;
                Dialogs::current().messageDlg(told, MsgType::Error, {MsgResult::Ok});
                return false;
            }
            // Slices read before the cut may include the end that no longer exists.
            SliceCache::Forget(work);
            const QString told = QStringLiteral("The working copy \"%1\" is kept unchanged, with the row cut short "
                                                "at its end (%2 bytes), as \"%3\"; its %4 go on under its name.")
                                     .arg(ShownName(work))
                                     .arg(cmp.workPart)
                                     .arg(ShownName(kept), RowsText(cmp.workRows));
            qCWarning(lcResults).noquote() << told;
            Dialogs::current().messageDlg(told, MsgType::Information, {MsgResult::Ok});
        }
        if (loses || unreadable) {
            QString why;
            const QString kept = copyBeside(fileName, &why);
            if (kept.isEmpty()) {
                const QString told = QStringLiteral("The working copy \"%1\" is not opened: the result file \"%2\" "
                                                    "could not be kept beside it first (%3). Nothing was changed.")
                                         .arg(ShownName(work), ShownName(fileName), why);
                qCWarning(lcResults).noquote() << told;
                Dialogs::current().messageDlg(told, MsgType::Error, {MsgResult::Ok});
                return false;
            }
            const QString told = QStringLiteral("The result file \"%1\" is kept unchanged as \"%2\". Its working "
                                                "copy is opened; a save puts its rows at the result file's name.")
                                     .arg(ShownName(fileName), ShownName(kept));
            qCWarning(lcResults).noquote() << told;
            Dialogs::current().messageDlg(told, MsgType::Information, {MsgResult::Ok});
        }
        // The user has accepted that this work copy goes on against the saved file. With 90 rows
        // in the copy and 120 saved, the next save would otherwise be refused, but the own mark
        // set here takes the 120 out of the test. The kept mark tells it that the old bytes
        // already have their copy.
        accepted(loses || unreadable);
        if (keptChanges)
            *keptChanges = true;
        return true;
    }
    // Cancel leaves both files as they are and stops the open.
    if (r != MsgResult::No)
        return false;
    // The copy goes aside whole, checked and claimed under the registry's lock: the
    // other program cannot open the file meanwhile. A stored file that does not read
    // whole is not opened: nothing is claimed, and nothing is loaded after the box.
    const bool opens = !cmp.resultBroken && cmp.result != WorkCopyAgainstResult::Result::Unreadable;
    // These are filled in under the lock and read after it. If moved is false and why is empty,
    // one of the checks inside ended the work before any move was tried.
    QString keptAs, why;
    bool moved = false;
    whilePainting([&] {
        registry_.Update([&](IniFile& ini) {
            // Both names are checked, since the file opened and the result file worked on can
            // differ. The answer from before the question may be out of date, as the box can stand
            // open for any length of time.
            if (!OpenFileRegistry::UsedBy(ini, role_, fileName).isEmpty() ||
                !OpenFileRegistry::UsedBy(ini, role_, resultName).isEmpty())
                return; // the load refuses it
            if (WorkCopyUser(work).state == WorkCopyUse::Elsewhere)
                return;
            LetGoBeforeRemoval(work);
            SliceCache::Forget(work);
            moved = moveAsideKeptOnce(work, &keptAs, &why);
            // The claim is written only once the copy is aside, and in the same update as the
            // move. A failed move thus leaves no entry for a file that was never opened.
            if (!moved || !opens)
                return;
            ini.WriteString(kActiveFilesSection, role_.ownKey, resultName);
            OpenFileRegistry::AddListed(ini, role_.listSection, resultName);
            noteOpened(resultName);
        });
    });
    // Only a move that was tried and failed stops the open here. If the file was found in use, why
    // is empty, the function goes on to return true, and the load gives the user the reason.
    if (!moved && QFileInfo::exists(work) && !why.isEmpty()) {
        const QString told = QStringLiteral("The result file \"%1\" is not opened: its working copy \"%2\" could "
                                            "not be moved aside (%3).")
                                 .arg(ShownName(fileName), ShownName(work), why);
        qCWarning(lcResults).noquote() << told;
        Dialogs::current().messageDlg(told, MsgType::Error, {MsgResult::Ok});
        return false;
    }
    if (moved) {
        // Only what the open then does.
        const QString storedIs =
            opens ? QStringLiteral("the result file \"%1\" is opened as it is stored.").arg(ShownName(fileName))
            : !cmp.resultBroken
                ? QStringLiteral("the result file \"%1\" is no result file and cannot be opened.").arg(ShownName(fileName))
            : cmp.resultRows > 0
                ? QStringLiteral("the result file \"%1\" is damaged and cannot be opened here; %2 of it can be read "
                                 "with bzip2recover.")
                      .arg(ShownName(fileName), RowsText(cmp.resultRows))
                : QStringLiteral("the result file \"%1\" is damaged and cannot be opened here; no row of it can be "
                                 "read.")
                      .arg(ShownName(fileName));
        // For another file's copy no question was asked, so the user hasn't yet read what the two
        // files hold. The sentence describing them is put in front in that case.
        const QString told = (cmp.copyOf != CopyOf::ThisFile ? head + QLatin1Char('\n') : QString()) +
                             QStringLiteral("The working copy \"%1\" is kept unchanged as \"%2\"; %3")
                                 .arg(ShownName(work), ShownName(keptAs), storedIs);
        qCWarning(lcResults).noquote() << told;
        Dialogs::current().messageDlg(told, opens ? MsgType::Information : MsgType::Warning, {MsgResult::Ok});
        // The work copy is aside, but the stored file can't be loaded and nothing was claimed in
        // the registry, so the open ends here.
        if (!opens)
            return false;
    }
    return true;
}

} // namespace tav
