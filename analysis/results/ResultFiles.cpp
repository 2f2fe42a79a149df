#include "analysis/results/ResultFiles.h"

#include "analysis/results/FileIo.h"
#include "analysis/results/Bzip2Blocks.h"
#include "analysis/results/Bzip2File.h"
#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/ResultGate.h"
#include "analysis/results/ResultFilesWork.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/SliceCache.h"
#include "platform/Dialogs.h"
#include "platform/Globals.h"
#include "platform/OwnFiles.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "records/CheckActionField.h"
#include "records/StreamRec.h"
#include "records/VersionConvert.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <chrono>
#include <cstring>
#include <iterator>
#include <utility>
#include <limits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcResults, "tav.results", QtInfoMsg)

namespace tav {

using results_work::sameAs;
using results_work::whilePainting;

QString& ResultFileCreator() {
    static QString creator;
    return creator;
}

namespace {

constexpr qint64 kRecSize = TResPointRec::Size;
// Unbuffered: a record is in the file once its write returns, so the backup,
// which reads the file itself, never meets half of one.
constexpr QIODevice::OpenMode kWorkMode = QIODevice::ReadWrite | QIODevice::Unbuffered;

const QString kUnexpectedFormat = QStringLiteral("Unexpected file format");

// Busy cursor for the time of a scope.
class BusyCursor {
public:
    explicit BusyCursor(ResultFilesHost& host) : host_(host) { host_.SetBusyCursor(true); }
    ~BusyCursor() { host_.SetBusyCursor(false); }

private:
    ResultFilesHost& host_;
};

QByteArray resultHeader() {
    QByteArray header = CurrentVersionMarker(ctResult);
    QByteArray creator(CreatorBlockSize, '\0');
    ShortString<20>(CurrentUserName()).write(creator.data(), 0);
    header += creator;
    return header;
}


void openOrThrow(OwnFile& f, QIODevice::OpenMode mode) {
    if (!OpenOwnRecordFile(f, mode))
        throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(ShownName(f.fileName()), f.errorString()));
}

// An own work copy that an earlier version left writable for the group is closed
// to the others, so that none of them can give it a second name from now on.
void closeToOthers(const QString& work) {
    try {
        const int fd = OpenOwnFd(work, O_RDONLY);
        if (fd < 0)
            return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)))
            ::fchmod(fd, st.st_mode & 07777 & ~(S_IWGRP | S_IWOTH));
        ::close(fd);
    } catch (const ForeignLinkError&) {
        // Told where the file is opened.
    }
}

// The file a save replaces, held so that its blocks are freed off this thread;
// -1 when there is none (or only a link the save replaces without following).
int heldForClosing(const QString& fileName) {
    try {
        return OpenOwnFd(fileName, O_RDONLY);
    } catch (const ForeignLinkError&) {
        return -1;
    }
}

} // namespace

ResultFiles::ResultFiles(int inst, ResultFilesHost& host, const QString& registryFile, RegistryRole role)
    : inst_(inst), host_(host), registry_(registryFile),
      role_(role.ownKey.isEmpty() ? RegistryRole::Tavorine(inst) : std::move(role)),
      manager_(std::make_unique<TTreeManager>()), tree_(std::make_unique<TTree>(manager_.get())) {
    tree_->SetUsersOrder(true); // results keep the order rows were added in
    rows_.rTreeManager = manager_.get();
    rows_.rTree = tree_.get();
    backup_.onFinished = [this] { QMetaObject::invokeMethod(this, &ResultFiles::reportBackup, Qt::QueuedConnection); };
    std::lock_guard lock(liveMutex());
    liveFiles().push_back(this);
}

ResultFiles::~ResultFiles() {
    {
        std::lock_guard lock(liveMutex());
        std::erase(liveFiles(), this);
    }
    backup_.Wait();
    backup_.onFinished = nullptr;
    tree_.reset();
}

namespace {

// "File already in use", with the program that holds its work copy when known.
QString inUseText(const QString& holder) {
    return holder.isEmpty() ? strcMessage19 : strcMessage19 + QStringLiteral("\nIts work copy is open in %1.").arg(holder);
}

// Copies the whole of `in` into `out` in blocks; a failure cancels `out`.
void CopyAll(QIODevice& in, OwnSaveFile& out, const QString& source, qint64 blockSize,
             const std::function<QString()>& writeFailed) {
    std::vector<char> block(static_cast<size_t>(blockSize));
    for (;;) {
        const qint64 got = in.read(block.data(), blockSize);
        if (got < 0) {
            out.cancelWriting();
            throw RecordError(QStringLiteral("Cannot read file \"%1\". %2").arg(ShownName(source), in.errorString()));
        }
        if (got == 0)
            break;
        if (out.write(block.data(), got) != got) {
            out.cancelWriting();
            throw RecordError(writeFailed());
        }
    }
}

} // namespace

void ResultFiles::showInUse(const QString& holder) {
    Dialogs::current().messageBox(inUseText(holder), strcMessage20, MsgType::Error, {MsgResult::Ok});
}

bool ResultFiles::refusedForItsWorkCopy(const QString& resultFile) {
    const QString work = WorkCopyName(resultFile);
    // A killed run's work copy with a second name: one of this account's own is
    // made anew under its name and taken up as any other; another's is refused.
    const LinkedWorkCopy linked = RenewLinkedWorkCopy(work);
    if (linked.state == LinkedWorkCopy::Refused) {
        Dialogs::current().messageBox(linked.text, strcMessage20, MsgType::Error, {MsgResult::Ok});
        return true;
    }
    if (linked.state == LinkedWorkCopy::Renewed) {
        qCWarning(lcResults).noquote() << linked.text;
        Dialogs::current().messageDlg(linked.text, MsgType::Warning, {MsgResult::Ok});
    }
    const WorkCopyUse use = WorkCopyUser(work);
    if (use.state == WorkCopyUse::Elsewhere) {
        showInUse(use.holder);
        return true;
    }
    // Another account's file at the work copy's name holds no rows of this user's:
    // never taken up as this file's work (its rows would be saved as this file's),
    // never removed. It is moved aside whole, and the file opens as last saved.
    if (use.state != WorkCopyUse::Ours) {
        struct stat there {};
        const bool folder = ::lstat(QFile::encodeName(work).constData(), &there) == 0 && S_ISDIR(there.st_mode);
        if (folder) {
            // A folder at the name (anyone's) holds no rows of this file: moved aside whole.
            QString keptAs, why;
            const QString owner = ShownName(AccountName(there.st_uid));
            if (!MoveAsideKept(work, &keptAs, &why)) {
                Dialogs::current().messageBox(
                    QStringLiteral("\"%1\" is left alone: a folder of the account \"%2\" stands at its work "
                                   "copy's name \"%3\" and could not be moved aside (%4).")
                        .arg(ShownName(resultFile), owner, ShownName(work), why),
                    strcMessage20, MsgType::Error, {MsgResult::Ok});
                return true;
            }
            const QString text = QStringLiteral("A folder of the account \"%1\" stood at the work copy's name "
                                                "\"%2\": it is kept unchanged, with all it holds, as \"%3\". "
                                                "\"%4\" is opened as it was last saved.")
                                     .arg(owner, ShownName(work), ShownName(keptAs), ShownName(resultFile));
            qCWarning(lcResults).noquote() << text;
            Dialogs::current().messageDlg(text, MsgType::Warning, {MsgResult::Ok});
            return false;
        }
        if (::lstat(QFile::encodeName(work).constData(), &there) == 0 && S_ISREG(there.st_mode) &&
            there.st_uid != ::geteuid()) {
            QString keptAs, why;
            const QString owner = ShownName(AccountName(there.st_uid));
            if (!MoveAsideKept(work, &keptAs, &why)) {
                Dialogs::current().messageBox(
                    QStringLiteral("\"%1\" is left alone: the file at its work copy's name \"%2\" belongs to the "
                                   "account \"%3\" and could not be moved aside (%4). Ask that account or an "
                                   "administrator to move it.")
                        .arg(ShownName(resultFile), ShownName(work), owner, why),
                    strcMessage20, MsgType::Error, {MsgResult::Ok});
                return true;
            }
            const QString text =
                QStringLiteral("The file at the work copy's name \"%1\" belongs to the account \"%2\": it is kept "
                               "unchanged as \"%3\". \"%4\" is opened as it was last saved.")
                    .arg(ShownName(work), owner, ShownName(keptAs), ShownName(resultFile));
            qCWarning(lcResults).noquote() << text;
            Dialogs::current().messageDlg(text, MsgType::Warning, {MsgResult::Ok});
            return false;
        }
    }
    // One that cannot be reached at all (a missing folder) is for the open or the run to tell.
    if (use.state == WorkCopyUse::Unusable && QFileInfo::exists(work)) {
        // Not known to be free: never opened, replaced or removed on a guess.
        Dialogs::current().messageBox(QStringLiteral("\"%1\" is left alone: %2.").arg(ShownName(resultFile), use.holder),
                                      strcMessage20, MsgType::Error, {MsgResult::Ok});
        return true;
    }
    return false;
}

void ResultFiles::SyncHold() {
    const QString work = CurrentResFile.isEmpty() ? QString() : WorkCopyName(CurrentResFile);
    if ((hold_.Holds() && hold_.Path() != work) || (run_.file && run_.work != work))
        letGoOfWorkCopy();
}

std::mutex& ResultFiles::liveMutex() {
    static std::mutex m;
    return m;
}

std::vector<ResultFiles*>& ResultFiles::liveFiles() {
    static std::vector<ResultFiles*> all;
    return all;
}

void ResultFiles::LetGoBeforeRemoval(const QString& workCopy) {
    std::lock_guard lock(liveMutex());
    for (ResultFiles* rf : liveFiles()) {
        const bool runs = rf->run_.file && rf->run_.work == workCopy;
        const bool holds = rf->hold_.Holds() && rf->hold_.Path() == workCopy;
        if (!runs && !holds)
            continue;
        rf->dropBatchFile();
        if (runs)
            rf->dropRunFile();
        if (holds)
            rf->hold_.Release();
    }
}


void ResultFiles::dropRunFile() {
    run_.file.reset();
    run_ = {};
}

void ResultFiles::letGoOfWorkCopy() {
    // The rows it holds stay under its name, whatever was done to the name meanwhile.
    try {
        KeepRowsAtClose();
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        qCWarning(lcResults).noquote() << text;
        Dialogs::current().messageDlg(text, MsgType::Error, {MsgResult::Ok});
    }
    dropRunFile();
    hold_.Release();
}

void ResultFiles::holdWorkCopy(const QString& work) {
    if (CurrentResFile.isEmpty() || work != WorkCopyName(CurrentResFile)) {
        // Not the slot's file: only never another program's.
        const WorkCopyUse use = WorkCopyUser(work);
        if (use.state == WorkCopyUse::Elsewhere)
            throw RecordError(inUseText(use.holder));
        return;
    }
    if (hold_.Holds() && hold_.Path() == work)
        return;
    QString holder;
    if (hold_.Acquire(work, &holder) == WorkCopyHold::Take::HeldElsewhere)
        throw RecordError(inUseText(holder));
}

void ResultFiles::setCaptionFor(const QString& name) { host_.SetCaption(host_.AppName() + QStringLiteral(" - ") + name); }

void ResultFiles::noteOpened(const QString& name) {
    if (!name.isEmpty() && !opened_.contains(name))
        opened_ << name;
}

void ResultFiles::registerOpen(const QString& name) {
    noteOpened(name);
    whilePainting([&] {
        registry_.Update([&](IniFile& ini) {
            ini.WriteString(kActiveFilesSection, role_.ownKey, name);
            OpenFileRegistry::AddListed(ini, role_.listSection, name);
        });
    });
}

// ------------------------------------------------------------------ loading

bool ResultFiles::LoadResultFile(const QString& fileName) {
    // A running backup reads through its own handle and goes on: nothing waits for it.
    // Here and wherever the work copy may be renamed, replaced or deleted.
    dropBatchFile();
    // A file on a floppy is worked on in the working folder.
    QString resultName = fileName;
    if (FileFolder(fileName).toLower().contains(QStringLiteral("a:")))
        resultName = ChildPath(host_.WorkingDir(inst_), ChangeFileExt(PathFileName(fileName), QStringLiteral(".rsf")));
    // A file whose work copy or backups cannot be made beside it is not taken up.
    if (const QString tooLong = ResultNameProblem(resultName); !tooLong.isEmpty()) {
        Dialogs::current().messageDlg(tooLong, MsgType::Error, {MsgResult::Ok});
        return false;
    }

    // Check and register in one step, so that both programs cannot take the file.
    // The registry is written and synced while the window paints: a sync waits
    // for whatever else the disk is writing.
    // Said by name before anything is listed: the expansion below reports any
    // failure as a damaged file.
    for (const QString& own : {fileName, resultName, WorkCopyName(resultName)})
        CheckOwnFile(own);
    // What the open's question let the copy be opened against (AskAboutLeftWorkCopy).
    const SavedState asked = saved_;
    // The file closed before is no longer held.
    letGoOfWorkCopy();
    saved_ = asked.path == resultName ? asked : SavedState{};
    renewTold_.clear();
    backupTold_.clear();
    // A work copy a running program holds is its own, whatever the registry says
    // (a lock file removed by hand lets a second program start on the folder).
    if (refusedForItsWorkCopy(resultName))
        return false;
    bool inUse = false;
    whilePainting([&] {
        registry_.Update([&](IniFile& ini) {
            if (!OpenFileRegistry::UsedBy(ini, role_, fileName).isEmpty() ||
                (resultName != fileName && !OpenFileRegistry::UsedBy(ini, role_, resultName).isEmpty())) {
                inUse = true;
                ini.WriteString(kActiveFilesSection, role_.ownKey, QString());
                return;
            }
            ini.WriteString(kActiveFilesSection, role_.ownKey, resultName);
            OpenFileRegistry::AddListed(ini, role_.listSection, resultName);
            noteOpened(resultName);
        });
    });
    if (inUse) {
        showInUse();
        return false;
    }

    setCaptionFor(resultName);
    ResModified = false;
    CurrentResFile = resultName;
    // A file that turns out unreadable is not open: nothing is written, saved or
    // backed up under its name from whatever stands at its work copy's name later.
    struct Opening {
        ResultFiles& files;
        bool done = false;
        ~Opening() {
            if (!done)
                files.notOpened();
        }
    } opening{*this};

    const QString work = WorkCopyName(resultName);
    // What is known of the work copy's slices may be out of date (the editor).
    SliceCache::Forget(work);
    // The blocks of a file written in slices serve the first backup and save.
    std::vector<BzSliceRef> slices;
    struct Made {
        std::unique_ptr<TTreeItem> item;
        bool sample;
        bool named; // its stored check action is named at the end of the load
    };
    // Rows made and not yet in the tree; while the expansion makes them, it hands
    // them over here under the lock.
    std::vector<Made> made;
    std::mutex madeMutex;
    qint64 rowsMade = 0;
    // Rows made from a record's bytes.
    auto rec = std::make_unique<TResPointRec>();
    auto makeRow = [&](const char* bytes, std::vector<Made>& into) {
        rec->read(bytes);
        auto item = std::make_unique<TTreeItem>();
        FillResultRow(*item, *rec);
        // Decided on the stored text: the short form of a long action reads the same.
        const bool named = IsNamedCheckAction(rec->rType, rec->rID);
        into.push_back({std::move(item), rec->rNodeID == 0, named});
    };

    // The tree takes the rows in batches of a few milliseconds, each batch one
    // update of its views, the window painting between: on an empty tree while
    // the expansion still makes them, so that they appear as they are read.
    QCoreApplication* app = QCoreApplication::instance();
    const bool onUiThread = app && QThread::currentThread() == app->thread();
    struct EarlyRows {
        TResultRows& rows;
        bool added = false, kept = false;
        ~EarlyRows() {
            // Rows of a file that turned out unreadable, or read again, go.
            if (added && !kept)
                ClearResultRows(rows);
        }
    } early{rows_};
    namedRows_.clear();
    std::vector<Made> taken; // taken over from `made`, added up to takenAt
    size_t takenAt = 0;
    const auto addBatch = [&](std::vector<Made>& rows, size_t& at) {
        TZQRTree::TUpdateGroup group(tree_.get());
        QElapsedTimer step;
        step.start();
        while (at < rows.size() && (!onUiThread || step.elapsed() < 8)) {
            const bool named = rows[at].named;
            const TTreeItem* added = AddFilledResultRow(rows_, std::move(rows[at].item), rows[at].sample);
            if (named)
                namedRows_.append(added->GetId());
            ++at;
        }
    };
    const auto addWhileExpanding = [&] {
        if (takenAt == taken.size()) {
            taken.clear();
            takenAt = 0;
            std::lock_guard lock(madeMutex);
            taken.swap(made);
        }
        if (takenAt < taken.size()) {
            early.added = true;
            addBatch(taken, takenAt);
        }
    };
    const bool addEarly = onUiThread && tree_->CountNodes() <= 1;
    const auto dropEarly = [&] {
        if (early.added)
            ClearResultRows(rows_);
        namedRows_.clear();
        early.added = false;
        taken.clear();
        takenAt = 0;
        made.clear();
    };

    bool madeWhileExpanding = false;
    const bool expanded = !QFileInfo::exists(work);
    if (expanded) {
        // Expanded beside the work copy and renamed only once the stream ended,
        // written to disk first (file and folder): a start after a power cut takes
        // up what stands at the name, which must never be an empty or cut copy.
        // The rows are made from the records as they come out of the expansion,
        // while the rest is expanded.
        QByteArray pending;
        bool headerSeen = false, current = true;
        std::vector<Made> fresh;
        const auto onPlain = [&](const char* data, qint64 size) {
            if (!current)
                return;
            // Records are read where they lie in the piece; only one cut by its
            // end is put together in `pending`.
            const auto fill = [&](qint64 upTo) {
                const qint64 n = std::min(size, upTo - qint64(pending.size()));
                pending.append(data, qsizetype(n));
                data += n;
                size -= n;
                return qint64(pending.size()) == upTo;
            };
            if (!headerSeen) {
                if (!fill(ResultHeaderSize))
                    return;
                headerSeen = true;
                current = CheckVersionMarker(pending, ctResult).current;
                pending.clear();
                if (!current)
                    return; // converted below, then read
            }
            if (!pending.isEmpty()) {
                if (!fill(kRecSize))
                    return;
                makeRow(pending.constData(), fresh);
                pending.clear();
            }
            for (; size >= kRecSize; data += kRecSize, size -= kRecSize)
                makeRow(data, fresh);
            pending.append(data, qsizetype(size));
            if (!fresh.empty()) {
                rowsMade += qint64(fresh.size());
                std::lock_guard lock(madeMutex);
                std::move(fresh.begin(), fresh.end(), std::back_inserter(made));
                fresh.clear();
            }
        };
        bool complete = false;
        try {
            whilePainting([&] { BzExpandFile(fileName, work, &slices, true, onPlain, &complete); },
                          addEarly ? std::function<void()>(addWhileExpanding) : std::function<void()>());
        } catch (const std::exception&) {
            throw RecordError(kUnexpectedFormat);
        }
        madeWhileExpanding = complete && headerSeen && current;
        if (madeWhileExpanding) {
            // Those taken over and not added yet come first.
            std::lock_guard lock(madeMutex);
            made.insert(made.begin(), std::make_move_iterator(taken.begin() + qsizetype(takenAt)),
                        std::make_move_iterator(taken.end()));
            taken.clear();
            takenAt = 0;
        } else {
            dropEarly();
        }
    }

    // Held from here on, before anything is read or converted; the other program
    // may have taken it between the look above and now.
    {
        QString holder;
        if (hold_.Acquire(work, &holder) == WorkCopyHold::Take::HeldElsewhere) {
            dropEarly();
            CurrentResFile.clear();
            host_.SetCaption(host_.AppName());
            whilePainting([&] {
                registry_.Update([&](IniFile& ini) { ini.WriteString(kActiveFilesSection, role_.ownKey, QString()); });
            });
            showInUse(holder);
            return false;
        }
    }
    if (ConvertToCurrentVersion(work, ctResult)) {
        slices.clear();
        dropEarly();
        madeWhileExpanding = false;
        // A converted copy is a new file under the name.
        if (!hold_.StillAtName())
            hold_.Acquire(work);
    }
    closeToOthers(work);
    if (!slices.empty()) {
        OwnFile seeded(work);
        if (OpenOwnRecordFile(seeded, QIODevice::ReadOnly))
            SliceCache::For(work)->Seed(seeded.handle(), std::move(slices));
    }

    OwnFile f(work);
    openOrThrow(f, QIODevice::ReadOnly);
    const QByteArray header = f.read(ResultHeaderSize);
    if (header.size() < ResultHeaderSize || !CheckVersionMarker(header, ctResult).current)
        throw RecordError(kUnexpectedFormat);
    ShortString<20> creator;
    creator.read(header.constData(), MarkerSize);
    ResultFileCreator() = creator.str();

    // Else the records are read and their rows' texts made on a thread of their own
    // while the window paints; only the tree is filled here.
    const qint64 count = ResultRowCount(f.size());
    if (!madeWhileExpanding || rowsMade != count) {
        dropEarly();
        whilePainting([&] {
            made.reserve(size_t(count));
            QByteArray buf(kRecSize, '\0');
            for (qint64 k = 0; k < count; ++k) {
                if (f.read(buf.data(), kRecSize) != kRecSize)
                    throw RecordError(kUnexpectedFormat);
                makeRow(buf.constData(), made);
            }
        });
    }
    // The rest in batches, the window painting between.
    size_t next = 0;
    while (next < made.size()) {
        addBatch(made, next);
        if (onUiThread && next < made.size())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    early.kept = true;
    opening.done = true;
    knowRows(work, count);
    // Made from the file at the name: the slot's own from now on.
    if (expanded && fileName == resultName) {
        RowsAsOpened opened = WorkCopyRows(int(f.handle()));
        opened.partBytes = 0;
        ownSaved(resultName, opened);
    }
    reportCutCheckActions(fileName);
    return true;
}

void ResultFiles::notOpened() {
    CurrentResFile.clear();
    ResModified = false;
    known_ = {};
    host_.SetCaption(host_.AppName());
    try {
        registry_.Update([&](IniFile& ini) { ini.WriteString(kActiveFilesSection, role_.ownKey, QString()); });
    } catch (...) {
        // The entry names no file this slot has open; the next open or close writes it.
    }
}

void ResultFiles::reportCutCheckActions(const QString& fileName) {
    QList<TNamedCheckRow> named;
    std::sort(namedRows_.begin(), namedRows_.end());
    for (int id : std::as_const(namedRows_)) {
        // A named text is no short form: it shows as it is stored.
        if (const auto* item = static_cast<const TTreeItem*>(manager_->GetItem(id)))
            named.append({id, item->Attribute3, item->Attribute5});
    }
    // The file stays open all the same; the user types those actions again.
    if (!named.isEmpty())
        Dialogs::current().messageDlg(NamedCheckActionsMessage(ShownName(fileName), named), MsgType::Warning, {MsgResult::Ok});
}

// Rows named at the load as possibly cut get their action in the current
// layout's short form when the file is saved: the user has seen them, and the
// next load does not name them again. The text is taken from the record itself,
// so a row written anew since (already short) is left as it is.
void ResultFiles::storeLoadedActionsShort(const QString& fileName) {
    const QList<int> rows = std::exchange(namedRows_, {});
    const int stored = StoredRecords(fileName);
    for (int recNo : rows) {
        if (recNo < 1 || recNo > stored)
            continue;
        PatchResultRecord(fileName, recNo, [](char* b) {
            ShortString<10> type;
            ShortString<20> id;
            type.read(b, ResLayout<9>::rType, false);
            id.read(b, ResLayout<9>::rID, false);
            if (CheckActionStateOf(type.str(), id.str()) != TCheckActionState::PossiblyCut)
                return;
            ShortString<20>(StoredIdOrAction(type.str(), id.str())).write(b, ResLayout<9>::rID);
        });
    }
}

// ------------------------------------------------------------------ records

ResultFiles::RecordBatch::RecordBatch(ResultFiles& files) : files_(files) { ++files_.batchDepth_; }

ResultFiles::RecordBatch::~RecordBatch() {
    if (--files_.batchDepth_ == 0)
        files_.dropBatchFile();
}

void ResultFiles::dropBatchFile() {
    if (batchFile_)
        batchFile_->close();
    batchFile_.reset();
    batchSize_ = -1;
}

// The batch's file is written only here: its size is known without asking.
qint64 ResultFiles::sizeOf(QFile& f) const { return &f == batchFile_.get() && batchSize_ >= 0 ? batchSize_ : f.size(); }

void ResultFiles::wrote(QFile& f, qint64 end) {
    if (&f == batchFile_.get() && batchSize_ >= 0)
        batchSize_ = std::max(batchSize_, end);
}

QFile& ResultFiles::workFile(const QString& work, bool create, std::unique_ptr<QFile>& own) {
    if (slotsOwn(work))
        return heldWork(work, create);
    if (batchDepth_ > 0 && batchFile_ && batchFile_->isOpen() && batchFile_->fileName() == work)
        return *batchFile_;
    if (!create && !QFileInfo::exists(work)) {
        OwnFile probe(work);
        openOrThrow(probe, QIODevice::ReadOnly); // raises the error of the missing file
    }
    auto f = std::make_unique<OwnFile>(work);
    openWorkForWriting(*f, work);
    // Never written while another program holds it; the slot's own is held from
    // its first record on.
    holdWorkCopy(work);
    if (batchDepth_ > 0) {
        batchFile_ = std::move(f);
        batchSize_ = batchFile_->size();
        return *batchFile_;
    }
    own = std::move(f);
    return *own;
}

void ResultFiles::WriteResultRecord(const QString& fileName, bool overwrite, const TTreeItem& item, int nodeId,
                                    int recNo, const TMethodRec& method, float reslopeFct,
                                    const TCalibrationRec& calRec, const TPlotData* rawData, int numRawData) {
    ResModified = true;
    if (numRawData < 0 || numRawData > MaxRawData)
        throw std::out_of_range("Range check error");
    const QString work = WorkCopyName(fileName);
    std::unique_ptr<QFile> own;
    QFile& f = workFile(work, true, own);
    writeRecord(f, work, overwrite, item, nodeId, recNo, method, reslopeFct, calRec, rawData, numRawData);
}

void ResultFiles::writeRecord(QFile& f, const QString& work, bool overwrite, const TTreeItem& item, int nodeId,
                              int recNo, const TMethodRec& method, float reslopeFct, const TCalibrationRec& calRec,
                              const TPlotData* rawData, int numRawData) {
    ResModified = true;
    static const TResPointRec kEmpty;
    if (!recScratch_)
        recScratch_ = std::make_unique<TResPointRec>();
    TResPointRec& rec = *recScratch_;
    rec = kEmpty;
    rec.rNodeID = nodeId;
    rec.rCalPoints = calRec;
    rec.rReslopeFct = reslopeFct;
    rec.rMethod = method;
    rec.rNumRawData = numRawData;
    for (int i = 0; i < numRawData; ++i)
        rec.rRawData[size_t(i)] = rawData[i];

    // A work copy made here gets its header at once, so that a row refused below
    // does not leave an empty file that no load could read.
    if (sizeOf(f) < ResultHeaderSize) {
        if (!f.seek(0) || f.write(resultHeader()) != ResultHeaderSize || !f.flush())
            throw RecordError(QStringLiteral("Cannot write file \"%1\". %2").arg(ShownName(work), f.errorString()));
        wrote(f, ResultHeaderSize);
    }
    const qint64 n = ResultRowCount(sizeOf(f));
    const bool isOverwrite = overwrite || (n != 0 && n >= recNo);
    if (isOverwrite && (recNo < 1 || recNo > n + 1))
        throw std::out_of_range("Range check error");
    // Appending goes after the last whole record (a cut record left by a crash
    // is written over).
    const qint64 offset = ResultHeaderSize + (isOverwrite ? qint64(recNo - 1) : n) * kRecSize;

    // A concentration text that is neither number nor blank name keeps the stored one.
    if (isOverwrite && recNo <= n) {
        f.seek(offset + ResLayout<9>::rConc);
        char b[4];
        if (f.read(b, 4) == 4)
            rec.rConc = rec::getF32(b, 0);
    }
    RowToRecord(item, rec);

    recBytes_.resize(kRecSize);
    recBytes_.fill('\0');
    rec.write(recBytes_.data());
    bool ok = true;
    backup_.Write(work, offset, kRecSize, [&] {
        ok = ok && f.seek(offset) && f.write(recBytes_) == kRecSize && f.flush();
    });
    if (!ok)
        throw RecordError(QStringLiteral("Cannot write file \"%1\". %2").arg(ShownName(work), f.errorString()));
    wrote(f, offset + kRecSize);
    if (known_.work == work)
        known_.rows = std::max(known_.rows, (offset - ResultHeaderSize) / kRecSize + 1);
}

void ResultFiles::openWorkForWriting(OwnFile& f, const QString& work) {
    // Made for this program alone: no other account can link it.
    f.setCreateMode(kOwnInPlaceMode);
    if (OpenOwnRecordFile(f, kWorkMode))
        return;
    throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(ShownName(f.fileName()), f.errorString()));
}

bool ResultFiles::slotsOwn(const QString& work) const {
    return !CurrentResFile.isEmpty() && work == WorkCopyName(CurrentResFile);
}


std::optional<ResultFiles::Renewal> ResultFiles::nameLost(const QString& work, uid_t* owner) const {
    quint64 dev = 0, ino = 0;
    int fd = -1;
    if (run_.file && run_.work == work) {
        dev = run_.dev;
        ino = run_.ino;
        fd = run_.file->handle();
    } else if (hold_.Holds() && hold_.Path() == work && hold_.Handle() >= 0) {
        dev = hold_.Device();
        ino = hold_.Inode();
        fd = hold_.Handle();
    } else {
        return std::nullopt;
    }
    const QByteArray name = QFile::encodeName(work);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        // Only a name that is gone is known to be lost; a folder that cannot be
        // looked into is for the write to tell.
        if (errno == ENOENT)
            return Renewal::Removed;
        return std::nullopt;
    }
    if (S_ISLNK(st.st_mode)) {
        // A link that leads to the file held is one the open followed.
        struct stat to {};
        if (::stat(name.constData(), &to) == 0 && sameAs(to, dev, ino))
            return std::nullopt;
        *owner = st.st_uid;
        return Renewal::LinkPut;
    }
    if (!sameAs(st, dev, ino)) {
        *owner = st.st_uid;
        return S_ISDIR(st.st_mode) ? Renewal::FolderPut : Renewal::Replaced;
    }
    // The name is the file's, but it got another one besides: written no more.
    struct stat held {};
    if (::fstat(fd, &held) == 0 && held.st_nlink > 1)
        return Renewal::SecondName;
    return std::nullopt;
}

void ResultFiles::KeepWorkCopyAtName() {
    const QString work = run_.file ? run_.work : hold_.Holds() ? hold_.Path() : QString();
    if (work.isEmpty())
        return;
    uid_t owner = 0;
    const std::optional<Renewal> lost = nameLost(work, &owner);
    if (!lost)
        return;
    if (failedAt_.work == work) {
        // Tried already with this at the name: the run goes on in the file held.
        struct stat there {};
        const bool missing = ::lstat(QFile::encodeName(work).constData(), &there) != 0;
        if (missing == failedAt_.missing && (missing || sameAs(there, failedAt_.dev, failedAt_.ino)) &&
            (run_.file && run_.work == work))
            return;
    }
    struct stat held {};
    const int fd = run_.file && run_.work == work ? run_.file->handle() : hold_.Handle();
    ::fstat(fd, &held);
    // The folder it was opened in stands elsewhere now: the rows stay with it (a
    // save stores them there), nothing is made in what took its name.
    QString stoodThere;
    if (!movedResultFile(ChangeFileExt(work, QStringLiteral(".rsf")), &stoodThere).isEmpty() &&
        goOnInHeld(work, fd, stoodThere, QStringLiteral("its folder is no longer the folder it was opened in")))
        return;
    renewWorkCopy(work, fd, *lost, owner, held.st_nlink);
}

QFile& ResultFiles::heldWork(const QString& work, bool create) {
    if (run_.file && run_.work == work) {
        KeepWorkCopyAtName();
        return *run_.file;
    }
    dropRunFile();
    const bool held = hold_.Holds() && hold_.Path() == work && hold_.Handle() >= 0;
    if (held) {
        // Held since the open: the file held counts, whatever the name names now.
        KeepWorkCopyAtName();
        if (run_.file)
            return *run_.file;
    }
    if (!create && !QFileInfo::exists(work)) {
        OwnFile probe(work);
        openOrThrow(probe, QIODevice::ReadOnly); // raises the error of the missing file
    }
    auto f = std::make_unique<OwnFile>(work);
    f->setCreateMode(kOwnInPlaceMode);
    if (!OpenOwnRecordFile(*f, kWorkMode)) {
        const int err = f->openErrno();
        if ((err == EMLINK || err == EACCES) && QFileInfo::exists(work)) {
            // Made anew from the file held, or else from the one at the name.
            int opened = -1;
            int source = held ? hold_.Handle() : -1;
            if (source < 0) {
                QString why;
                try {
                    opened = OpenOwnFd(work, O_RDONLY, 0, &why);
                } catch (const ForeignLinkError& e) {
                    throw RecordError(e.text());
                }
                if (opened < 0)
                    throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(ShownName(work), why));
                source = opened;
            }
            struct stat st {};
            ::fstat(source, &st);
            try {
                renewWorkCopy(work, source, err == EMLINK ? Renewal::SecondName : Renewal::OtherAccount, st.st_uid,
                              st.st_nlink);
            } catch (...) {
                if (opened >= 0)
                    ::close(opened);
                throw;
            }
            if (opened >= 0)
                ::close(opened);
            return *run_.file;
        }
        throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(ShownName(f->fileName()), f->errorString()));
    }
    struct stat st {};
    if (::fstat(f->handle(), &st) != 0)
        throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(ShownName(work), QString::fromLocal8Bit(std::strerror(errno))));
    if (held && !sameAs(st, hold_.Device(), hold_.Inode())) {
        // Another file came to the name between the look and the open.
        f.reset();
        renewWorkCopy(work, hold_.Handle(), Renewal::Replaced, st.st_uid);
        return *run_.file;
    }
    if (!held) {
        // Never written while another program holds it; from here on it is held.
        QString holder;
        if (hold_.Adopt(work, f->handle(), &holder) == WorkCopyHold::Take::HeldElsewhere)
            throw RecordError(inUseText(holder));
    }
    run_.file = std::move(f);
    run_.work = work;
    run_.dev = quint64(st.st_dev);
    run_.ino = quint64(st.st_ino);
    return *run_.file;
}

void ResultFiles::renewWorkCopy(const QString& work, int sourceFd, Renewal why, uid_t owner, nlink_t names) {
    struct stat was {};
    ::fstat(sourceFd, &was);
    const qint64 rowsHeld = ResultRowCount(qint64(was.st_size));
    // What a running backup reads it reads from the old file, which is no longer
    // written: its rows stay as they were, each whole.
    dropBatchFile();
    int fd = -1;
    QString whyNot;
    // Another account's file or link at the name is moved aside, never removed.
    const bool keepOther = why == Renewal::Replaced || why == Renewal::LinkPut || why == Renewal::FolderPut;
    QString keptAs;
    whilePainting([&] { fd = RenewOwnFile(work, sourceFd, kOwnInPlaceMode, &whyNot, keepOther ? &keptAs : nullptr); });
    const bool fromHeld = why == Renewal::Removed || keepOther;
    if (fd < 0) {
        const QString what =
            why == Renewal::FolderPut
                ? QStringLiteral("a folder (of the account \"%1\") was put in its place").arg(ShownName(AccountName(owner)))
            : why == Renewal::Removed ? QStringLiteral("it was removed while the results were open")
                                      : QStringLiteral("another file or a link (of the account \"%1\") was put in its place")
                                            .arg(ShownName(AccountName(owner)));
        // A run never stops at its work copy's name: the file held goes on.
        if (fromHeld && goOnInHeld(work, sourceFd, whyNot, what))
            return;
        throw RecordError(QStringLiteral("Cannot make the work copy \"%1\" anew. %2").arg(ShownName(work), whyNot));
    }
    failedAt_ = {};
    // Named by what was moved aside, not by the look before: another file, a
    // link or a folder may have taken the name in between.
    if (struct stat kept {}; !keptAs.isEmpty() && ::lstat(QFile::encodeName(keptAs).constData(), &kept) == 0) {
        why = S_ISLNK(kept.st_mode)   ? Renewal::LinkPut
            : S_ISDIR(kept.st_mode) ? Renewal::FolderPut
                                    : Renewal::Replaced;
        owner = kept.st_uid;
    }
    auto file = std::make_unique<QFile>();
    struct stat now {};
    if (::fstat(fd, &now) != 0 || !file->open(fd, kWorkMode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw RecordError(QStringLiteral("Cannot open file \"%1\".").arg(ShownName(work)));
    }
    // Its slices are those of another file now.
    SliceCache::Forget(work);
    QString holder;
    if (hold_.Adopt(work, fd, &holder) == WorkCopyHold::Take::HeldElsewhere)
        throw RecordError(inUseText(holder));
    run_.file = std::move(file);
    run_.work = work;
    run_.dev = quint64(now.st_dev);
    run_.ino = quint64(now.st_ino);

    const QString resultFile = ChangeFileExt(work, QStringLiteral(".rsf"));
    const qint64 rows = ResultRowCount(qint64(now.st_size));
    QString what;
    switch (why) {
    case Renewal::SecondName:
        what = QStringLiteral("it had been given a second name (a hard link, %1 names in all), which may be another "
                              "account's, so it could no longer be written in place")
                   .arg(qulonglong(names > 1 ? names : 2));
        break;
    case Renewal::OtherAccount:
        what = QStringLiteral("it belongs to the account \"%1\", and this account may not write it")
                   .arg(ShownName(AccountName(owner)));
        break;
    case Renewal::Removed:
        what = QStringLiteral("it was removed while the results were open");
        break;
    case Renewal::Replaced:
        what = keptAs.isEmpty()
                   ? QStringLiteral("another file (of the account \"%1\") was put in its place; that file is replaced")
                         .arg(ShownName(AccountName(owner)))
                   : QStringLiteral("another file (of the account \"%1\") was put in its place; that file is kept "
                                    "unchanged as \"%2\"")
                         .arg(ShownName(AccountName(owner)), ShownName(keptAs));
        break;
    case Renewal::FolderPut:
        what = QStringLiteral("a folder (of the account \"%1\") was put in its place; it is kept unchanged, with all "
                              "it holds, as \"%2\"")
                   .arg(ShownName(AccountName(owner)), ShownName(keptAs));
        break;
    case Renewal::LinkPut:
        what = keptAs.isEmpty()
                   ? QStringLiteral("a link (of the account \"%1\") was put in its place; it is not followed, and it "
                                    "is replaced")
                         .arg(ShownName(AccountName(owner)))
                   : QStringLiteral("a link (of the account \"%1\") was put in its place; it is not followed, and it "
                                    "is kept as \"%2\"")
                         .arg(ShownName(AccountName(owner)), ShownName(keptAs));
        break;
    }
    // Said only of rows counted in the new file.
    const QString kept =
        rows == rowsHeld
            ? (rows == 1 ? QStringLiteral("holding the one row stored so far; nothing is lost.")
                         : QStringLiteral("holding all %1 rows stored so far; nothing is lost.").arg(rows))
            : QStringLiteral("holding %1 of the %2 rows stored so far.").arg(rows).arg(rowsHeld);
    const QString text =
        QStringLiteral("The work copy \"%1\" of the result file \"%2\": %3.\nThe results go on in a fresh work copy "
                       "of this program's own under the same name%4, %5%6")
            .arg(ShownName(work), ShownName(resultFile), what,
                 fromHeld ? QStringLiteral(", made from the file the program held open") : QString(), kept,
                 why == Renewal::SecondName ? QStringLiteral(" The other name keeps the rows stored until now and is "
                                                             "written no more; it may be removed.")
                                            : QString());
    qCWarning(lcResults).noquote() << text;
    // Names differing only in case are two files here: each is told of.
    const QPair<QString, int> told{resultFile, int(why)};
    if (!renewTold_.contains(told)) {
        renewTold_.append(told);
        // Told after the row is stored, not in the middle of storing it.
        QMetaObject::invokeMethod(
            this, [text] { Dialogs::current().messageDlg(text, MsgType::Warning, {MsgResult::Ok}); },
            Qt::QueuedConnection);
    }
}

bool ResultFiles::goOnInHeld(const QString& work, int sourceFd, const QString& whyNot, const QString& what) {
    if (!(run_.file && run_.work == work)) {
        // Only the file held since the open, and only one open for writing.
        if (!(hold_.Holds() && hold_.Path() == work && hold_.Handle() == sourceFd) ||
            (::fcntl(sourceFd, F_GETFL) & O_ACCMODE) != O_RDWR)
            return false;
        const int own = ::fcntl(sourceFd, F_DUPFD_CLOEXEC, 0);
        auto file = std::make_unique<QFile>();
        if (own < 0 || !file->open(own, kWorkMode, QFileDevice::AutoCloseHandle)) {
            if (own >= 0)
                ::close(own);
            return false;
        }
        run_.file = std::move(file);
        run_.work = work;
        run_.dev = hold_.Device();
        run_.ino = hold_.Inode();
    }
    struct stat there {};
    const bool missing = ::lstat(QFile::encodeName(work).constData(), &there) != 0;
    failedAt_ = {work, missing ? 0 : quint64(there.st_dev), missing ? 0 : quint64(there.st_ino), missing};
    struct stat held {};
    ::fstat(run_.file->handle(), &held);
    const qint64 rows = ResultRowCount(qint64(held.st_size));
    const QString resultFile = ChangeFileExt(work, QStringLiteral(".rsf"));
    const QString text =
        QStringLiteral("The work copy \"%1\" of the result file \"%2\": %3, and a fresh work copy cannot be put "
                       "at its name: %4\nThe results go on in the file the program holds open, which holds %5 "
                       "stored so far; nothing is lost. Save the results to store them in the result file.")
            .arg(ShownName(work), ShownName(resultFile), what, whyNot,
                 rows == 1 ? QStringLiteral("the one row") : QStringLiteral("all %1 rows").arg(rows));
    qCWarning(lcResults).noquote() << text;
    const QPair<QString, int> told{resultFile.toLower(), -1};
    if (!renewTold_.contains(told)) {
        renewTold_.append(told);
        QMetaObject::invokeMethod(
            this, [text] { Dialogs::current().messageDlg(text, MsgType::Warning, {MsgResult::Ok}); },
            Qt::QueuedConnection);
    }
    return true;
}








int ResultFiles::heldHandleOf(const QString& fileName) const {
    if (fileName.isEmpty())
        return -1;
    const QString work = WorkCopyName(fileName);
    if (run_.file && run_.work == work)
        return run_.file->handle();
    if (hold_.Holds() && hold_.Path() == work)
        return hold_.Handle();
    return -1;
}

int ResultFiles::StoredRows(const QString& fileName) const {
    if (const int fd = heldHandleOf(fileName); fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0)
            return int(std::min<qint64>(ResultRowCount(qint64(st.st_size)), std::numeric_limits<int>::max()));
    }
    const QFileInfo work(WorkCopyName(fileName));
    if (!work.exists())
        return 0;
    return work.isFile() ? StoredRecords(fileName) : -1;
}

int ResultFiles::StoredRecords(const QString& fileName) {
    const QFileInfo info(WorkCopyName(fileName));
    return info.exists() ? int(std::min<qint64>(ResultRowCount(info.size()), std::numeric_limits<int>::max())) : 0;
}

void ResultFiles::TruncateRecords(const QString& fileName, int count) {
    const QString work = WorkCopyName(fileName);
    if (count < 0)
        return;
    const qint64 keep = ResultHeaderSize + qint64(count) * kRecSize;
    // The file held is the one cut, whatever its name names now.
    const int held = heldHandleOf(fileName);
    struct stat st {};
    if (held >= 0 ? ::fstat(held, &st) != 0 || qint64(st.st_size) <= keep
                  : !QFileInfo::exists(work) || QFileInfo(work).size() <= keep)
        return;
    dropBatchFile();
    // A backup reading the old length would fail on the cut file: it stops first.
    backup_.Supersede(work);
    whilePainting([&] { backup_.WaitStopped(work); });
    std::unique_ptr<QFile> own;
    QFile& f = workFile(work, false, own);
    const qint64 old = f.size();
    bool ok = true;
    // Marks the cut slices as changed, so no block of the old bytes is reused.
    backup_.Write(work, keep, old - keep, [&] { ok = f.resize(keep); });
    if (!ok)
        throw RecordError(QStringLiteral("Cannot write file \"%1\". %2").arg(ShownName(work), f.errorString()));
    // Cut by the slot itself: fewer rows are what it stored.
    if (known_.work == work)
        known_.rows = std::min<qint64>(known_.rows, count);
    ResModified = true;
}

void ResultFiles::PatchResultRecord(const QString& fileName, int recNo, const std::function<void(char*)>& patch) {
    const QString work = WorkCopyName(fileName);
    std::unique_ptr<QFile> own;
    QFile& f = workFile(work, false, own);
    if (recNo < 1 || recNo > ResultRowCount(sizeOf(f)))
        throw RecordError(QStringLiteral("Cannot read beyond end of file"));
    // Only the fields before the raw points are read and written back.
    constexpr int kHead = ResLayout<9>::rRawData;
    const qint64 offset = ResultHeaderSize + qint64(recNo - 1) * kRecSize;
    recBytes_.resize(kRecSize);
    if (!preadAll(f.handle(), recBytes_.data(), kHead, offset))
        throw RecordError(QStringLiteral("Cannot read beyond end of file"));
    patch(recBytes_.data());
    ResModified = true;
    bool ok = true;
    backup_.Write(work, offset, kHead, [&] { ok = pwriteAll(f.handle(), recBytes_.constData(), kHead, offset); });
    if (!ok)
        throw RecordError(QStringLiteral("Cannot write file \"%1\". %2").arg(ShownName(work), f.errorString()));
}

// ------------------------------------------------------------------ saving

void ResultFiles::CompressFile(const QString& fileName, const std::function<QString(int)>& checkOpened) {
    compressFrom(fileName, -1, checkOpened);
}

void ResultFiles::compressFrom(const QString& fileName, int fd, const std::function<QString(int)>& checkOpened,
                               bool noReplace) {
    const QString work = WorkCopyName(fileName);
    if (SameFile(work, fileName))
        throw RecordError(QStringLiteral("Cannot compress \"%1\" onto itself.").arg(ShownName(fileName)));
    if (fd < 0 && !QFileInfo::exists(work))
        throw RecordError(QStringLiteral("Cannot open file \"%1\". The work copy is missing.").arg(ShownName(work)));
    // Only the slices written since the last backup or save are compressed.
    whilePainting([&] {
        OwnFile in(work);
        int handle = fd;
        qint64 size = 0;
        if (handle < 0) {
            openOrThrow(in, QIODevice::ReadOnly);
            handle = int(in.handle());
            size = in.size();
        } else {
            struct stat st {};
            if (::fstat(handle, &st) != 0)
                throw RecordError(QStringLiteral("Cannot read file \"%1\".").arg(ShownName(work)));
            size = qint64(st.st_size);
        }
        // Whole rows only: a row cut short at the end is no part of a result file.
        size = WholeRowsSize(handle, size);
        // The owner is decided on the file actually read, not on the name.
        if (checkOpened)
            if (const QString why = checkOpened(handle); !why.isEmpty())
                throw RecordError(why);
        OwnSaveFile out(fileName);
        out.setNoReplace(noReplace);
        if (!OpenOwnRecordFile(out, QIODevice::WriteOnly))
            throw RecordError(QStringLiteral("Cannot create file \"%1\". %2").arg(ShownName(fileName), out.errorString()));
        try {
            const auto cache = SliceCache::For(work);
            cache->Begin(handle, size);
            cache->Run(out);
        } catch (...) {
            out.cancelWriting();
            throw;
        }
        // The file replaced is let go by a handle closed off this thread: the rename
        // would otherwise free its blocks, which takes a while for a large one.
        const auto replaced = BzBlockSource::Adopt(heldForClosing(fileName));
        if (!out.commit())
            throw RecordError(QStringLiteral("Cannot create file \"%1\". %2").arg(ShownName(fileName), out.errorString()));
    });
}

void ResultFiles::CopyFileBlocks(const QString& source, const QString& dest) {
    if (SameFile(source, dest))
        return; // never onto itself: that would cut the file
    OwnFile in(source);
    openOrThrow(in, QIODevice::ReadOnly);
    OwnSaveFile out(dest);
    if (!OpenOwnRecordFile(out, QIODevice::WriteOnly))
        throw RecordError(QStringLiteral("Cannot create file \"%1\". %2").arg(ShownName(dest), out.errorString()));
    CopyAll(in, out, source, 64 * 1024, [] { return QString(strcMessage48); });
    if (!out.commit())
        throw RecordError(strcMessage48);
}

namespace {

// True when fileName's folder is the folder of other, by name or by what the names reach.
bool inFolderOf(const QString& fileName, const QString& other) {
    const QString folder = FileFolder(fileName), otherFolder = FileFolder(other);
    if (folder.compare(otherFolder, Qt::CaseInsensitive) == 0)
        return true;
    struct stat a {}, b {};
    return ::stat(QFile::encodeName(folder).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(otherFolder).constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

} // namespace

bool ResultFiles::SaveResultFile(const QString& newName) {
    dropBatchFile();
    const QString old = CurrentResFile;
    if (old.isEmpty())
        return false;
    if (const QString tooLong = ResultNameProblem(newName); !tooLong.isEmpty()) {
        Dialogs::current().messageDlg(tooLong, MsgType::Error, {MsgResult::Ok});
        return false;
    }
    // The save holds what a running backup would: it stops, and its finished slices
    // serve the save.
    backup_.Supersede(WorkCopyName(old));
    const bool sameName = newName.compare(old, Qt::CaseInsensitive) == 0;
    if (!sameName && !OpenFileRegistry::UsedBy(registry_.Read(), role_, newName).isEmpty()) {
        // The other program works on that file: its work copy is not ours to delete.
        showInUse();
        return false;
    }

    BusyCursor busy(host_);
    // The superseded backup must not rename its file over the copy made below.
    whilePainting([&] { backup_.WaitStopped(WorkCopyName(old)); });
    storeLoadedActionsShort(old);
    // The rows are taken from the file held; its name names it again (told when not).
    std::exception_ptr renewFailed;
    try {
        KeepWorkCopyAtName();
    } catch (...) {
        renewFailed = std::current_exception();
    }
    // Where another account's link or folder took the folder's name, or the folder
    // was moved, the rows go to the result file in the folder it was opened in.
    QString stoodThere;
    const QString moved = movedResultFile(old, &stoodThere);
    // Never fewer rows than the slot stored in place of what was saved.
    if (!saveMayReplace(old, moved.isEmpty() ? old : moved, heldHandleOf(old)))
        return false;
    // Nothing below runs when this fails: the flag stays and the backup is untouched.
    compressFrom(moved.isEmpty() ? old : moved, heldHandleOf(old));
    ownSavedFromCopy(moved.isEmpty() ? old : moved, heldHandleOf(old));
    // The file just saved: the backup's plain copy takes this one.
    QString savedAs = moved.isEmpty() ? old : moved;
    // What was saved is what the slot stored from now on: never fewer in its place.
    if (const int fd = heldHandleOf(old); fd >= 0 && known_.work == WorkCopyName(old))
        known_.rows = std::max(known_.rows, WorkCopyRows(fd).rows);
    if (!moved.isEmpty()) {
        SliceCache::Forget(WorkCopyName(moved));
        tellMoved(old, moved, stoodThere, false);
    }

    // The result file is good now: whatever happens below, its backup follows it.
    std::exception_ptr failure;
    bool saved = true;
    try {
        if (sameName) {
            ResModified = false;
        } else if (!moved.isEmpty() && inFolderOf(newName, old)) {
            // What stands at the folder's name now would decide where the new file
            // goes: nothing is written there.
            const QString text = QStringLiteral("The result file \"%1\" was not saved as \"%2\": its folder is no "
                                                "longer the folder the file was opened in: %3\nNothing is written "
                                                "there. The results are stored in the result file \"%4\".")
                                     .arg(ShownName(old), ShownName(newName), stoodThere, ShownName(moved));
            qCWarning(lcResults).noquote() << text;
            Dialogs::current().messageDlg(text, MsgType::Warning, {MsgResult::Ok});
            saved = false;
        } else {
            const QString oldWork = WorkCopyName(old);
            const QString newWork = WorkCopyName(newName);
            // Checked, cleared and listed under the registry's lock: the other program
            // cannot open the target between the check and the removal of its left
            // work copy, and the target is one of this program's files from now on.
            bool taken = false;
            registry_.Update([&](IniFile& ini) {
                if (!OpenFileRegistry::UsedBy(ini, role_, newName).isEmpty()) {
                    taken = true;
                    return;
                }
                if (QFileInfo::exists(newWork) && !SameFile(newWork, oldWork)) {
                    const WorkCopyUse::State state = WorkCopyUser(newWork).state;
                    if (state == WorkCopyUse::Elsewhere || state == WorkCopyUse::Unusable) {
                        taken = true; // another program's open work copy, or one that may be
                        return;
                    }
                }
                if (QFileInfo::exists(newWork) && !SameFile(newWork, oldWork)) {
                    RemoveOwnFile(newWork);
                    SliceCache::Forget(newWork);
                }
                noteOpened(newName);
                OpenFileRegistry::AddListed(ini, role_.listSection, newName);
            });
            if (taken) {
                showInUse();
                saved = false;
            } else if (FileFolder(old).compare(FileFolder(newName), Qt::CaseInsensitive) == 0) {
                if (!SameFile(oldWork, newWork) && !RenameOwnFile(oldWork, newWork))
                    throw RecordError(QStringLiteral("Cannot rename \"%1\".").arg(ShownName(oldWork)));
                if (!SameFile(oldWork, newWork)) {
                    SliceCache::Rename(oldWork, newWork);
                    if (hold_.Path() == oldWork)
                        hold_.Renamed(newWork);
                    if (run_.work == oldWork)
                        run_.work = newWork;
                    if (known_.work == oldWork)
                        known_.work = newWork;
                }
                CurrentResFile = newName;
                // The work copy now belongs to the new name: register it, so that the
                // other program leaves it alone and the shut-down compresses it.
                registerOpen(newName);
                // What was renamed is the file held, or made so again.
                KeepWorkCopyAtName();
                compressFrom(newName, heldHandleOf(newName));
                ownSavedFromCopy(newName, heldHandleOf(newName));
                savedAs = newName;
                ResModified = false;
                setCaptionFor(newName);
            } else {
                // From the file just saved: where the folder was moved, the old name
                // no longer leads to it.
                whilePainting([&] { CopyFileBlocks(moved.isEmpty() ? old : moved, newName); });
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    const QString bak = BackupName(old);
    if (!SameFile(old, bak)) {
        try {
            // The backup gets the stream just saved, written as backups are (only what
            // differs from its companion), so that the two stay in step and the next
            // backup stays small; a copy of the saved file when that fails.
            const QString work = WorkCopyName(CurrentResFile);
            qint64 wroteRows = -1;
            // Another account's link at the backup's name is not followed: said
            // before any of the copies below tries it.
            CheckOwnFile(bak);
            // What the backup holds that the saved copy does not is kept beside it first.
            {
                OwnFile in(work);
                int handle = heldHandleOf(CurrentResFile);
                if (handle < 0 && OpenOwnRecordFile(in, QIODevice::ReadOnly))
                    handle = int(in.handle());
                QString whyNot;
                if (handle >= 0 && !keepBackupBefore(old, handle, &whyNot))
                    throw RecordError(QStringLiteral("it holds rows the result file does not, and it could not be "
                                                     "kept beside it (%1)")
                                          .arg(whyNot));
                if (handle >= 0)
                    wroteRows = WorkCopyRows(handle).rows;
            }
            whilePainting([&] {
                try {
                    OwnFile in(work);
                    int handle = heldHandleOf(CurrentResFile);
                    qint64 size = 0;
                    struct stat st {};
                    if (handle >= 0 && ::fstat(handle, &st) == 0) {
                        size = qint64(st.st_size);
                    } else {
                        openOrThrow(in, QIODevice::ReadOnly);
                        handle = int(in.handle());
                        size = in.size();
                    }
                    size = WholeRowsSize(handle, size);
                    const auto cache = SliceCache::For(work);
                    cache->Begin(handle, size);
                    cache->RunToFile(bak);
                } catch (const std::exception&) {
                    // A plain copy replaces what stands at the name: another
                    // account's file there is moved aside first, never replaced.
                    SliceCache::MoveAsideOthers(bak);
                    CopyFileBlocks(savedAs, bak);
                }
            });
            backupWritten(bak, wroteRows);
        } catch (const std::exception& e) {
            // The result file is saved whatever became of its backup: said so, with
            // why the backup was not made, once per cause.
            if (!failure && saved) {
                const QString why = QString::fromUtf8(e.what());
                tellBackupNotMade(QStringLiteral("The result file \"%1\" was saved, but its backup \"%2\" was not "
                                                 "made: %3")
                                      .arg(ShownName(CurrentResFile), ShownName(bak), why),
                                  why);
            }
        }
        tellMovedAside();
    }
    if (!failure)
        failure = renewFailed;
    if (failure)
        std::rethrow_exception(failure);
    return saved;
}

void ResultFiles::SaveWithButton() {
    if (!CurrentResFile.isEmpty()) {
        SaveResultFile(CurrentResFile);
        return;
    }
    FileDialogRequest req;
    req.title = strcopdText6 + QStringLiteral(" ") + strcopdText8;
    req.folder = host_.WorkingDir(inst_);
    req.filter = strcopdText5 + QStringLiteral(" (*.rsf)");
    req.defaultExt = QStringLiteral("rsf");
    const QString name = Dialogs::current().saveFileName(req);
    if (!name.isEmpty())
        SaveResultFile(name);
}

// ------------------------------------------------------------------ backup

void ResultFiles::BackupResultFile(const QString& fileName) {
    const QString work = WorkCopyName(fileName);
    const QString bak = BackupName(fileName);
    if (SameFile(work, bak))
        return;
    // Another account's link at the backup's name: the rows are stored all the same
    // (the work copy has them); the backup is not made, and the user told once.
    if (const QString why = ForeignLinkProblem(bak); !why.isEmpty()) {
        tellBackupNotMade(QStringLiteral("The results are stored in the work copy \"%1\", but their backup \"%2\" "
                                         "is not made: %3")
                              .arg(ShownName(work), ShownName(bak), why),
                          why);
        return;
    }
    // The file held, whatever its name names now; else the one at the name.
    int fd = heldHandleOf(fileName);
    const bool byName = fd < 0;
    if (byName) {
        QString why;
        try {
            fd = OpenOwnFd(work, O_RDONLY, 0, &why);
        } catch (const ForeignLinkError& e) {
            throw RecordError(e.text());
        }
        if (fd < 0)
            throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(ShownName(work), why));
    }
    // A copy cut or replaced by another hand never takes the backup's place: the
    // rule a save passes (the saved file looked at again only where it changed).
    const qint64 known = KnownRows(fileName);
    const RowsAsOpened copy = WorkCopyRows(fd);
    const SavedState& state = savedNow(fileName);
    const CopyOf copyOf = WhoseCopy(fd, copy, state.rows);
    if (!MayReplaceSaved({copy.rows, state.own ? -1 : state.rows.rows, known, copyOf})) {
        if (byName)
            ::close(fd);
        const QString why =
            copy.rows < 0 ? QStringLiteral("the work copy is no result file")
            : copyOf == CopyOf::AnotherFile
                ? QStringLiteral("the work copy holds %1 of another result file").arg(RowsText(copy.rows))
            : copyOf == CopyOf::Unproven
                ? QStringLiteral("the result file is damaged, and no row of it could be read to show the work copy's "
                                 "%1 are its own")
                      .arg(RowsText(copy.rows))
            : copy.rows < known
                ? QStringLiteral("the work copy holds %1, but it held %2 when the program last read or wrote it")
                      .arg(RowsText(copy.rows), RowsText(known))
                : QStringLiteral("the work copy holds %1, fewer than the result file").arg(RowsText(copy.rows));
        tellBackupNotMade(QStringLiteral("The backup \"%1\" is not made: %2%3. The backup keeps what it held.")
                              .arg(ShownName(bak), why,
                                   copyOf == CopyOf::Unproven ? QString()
                                                              : QStringLiteral(" (another hand cut or replaced it)")),
                          why);
        return;
    }
    // What the backup holds that the copy does not is kept beside it first.
    if (QString whyNot; !keepBackupBefore(fileName, fd, &whyNot)) {
        if (byName)
            ::close(fd);
        tellBackupNotMade(QStringLiteral("The backup \"%1\" is not made: it holds rows the work copy does not, and "
                                         "it could not be kept beside it (%2). The backup keeps what it held.")
                              .arg(ShownName(bak), whyNot),
                          whyNot);
        return;
    }
    const int own = byName ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        throw RecordError(QStringLiteral("Cannot open file \"%1\".").arg(ShownName(work)));
    backupAsked_ = bak;
    backupAskedRows_ = copy.rows;
    backup_.Start(work, bak, own);
}

void ResultFiles::WaitForBackup() {
    // A failure is shown in a modal box, and a run may ask for the next backup while
    // it is open: return only when no backup runs and none is left to report.
    for (;;) {
        backup_.Wait();
        if (!reportBackupEnded())
            break;
    }
    emit backupFinished();
}

void ResultFiles::reportBackup() {
    reportBackupEnded();
    emit backupFinished();
}

bool ResultFiles::reportBackupEnded() {
    tellMovedAside();
    const bool made = backup_.TakeMade() > 0;
    const QString error = backup_.TakeError();
    if (!error.isEmpty()) {
        tellBackupNotMade(error, error);
        return true;
    }
    if (made) {
        backupTold_.clear(); // the backups are made again: a failure from now on is news
        backupWritten(backupAsked_, backupAskedRows_);
    }
    return false;
}

void ResultFiles::tellBackupNotMade(const QString& text, const QString& cause) {
    qCWarning(lcResults).noquote() << text;
    if (backupTold_.contains(cause))
        return;
    backupTold_ << cause;
    Dialogs::current().messageDlg(text, MsgType::Error, {MsgResult::Ok});
}

void ResultFiles::tellMovedAside() {
    for (const QString& text : SliceCache::TakeMovedAside()) {
        qCWarning(lcResults).noquote() << text;
        Dialogs::current().messageDlg(text, MsgType::Warning, {MsgResult::Ok});
    }
}

// ------------------------------------------------------------------ new and close

bool ResultFiles::NewResultsFile(QString& fileName, bool singleTry) {
    // A running backup of the old file goes on by itself.
    dropBatchFile();
    const QString folder = host_.WorkingDir(inst_);
    for (;;) {
        QString name;
        const bool ok = Dialogs::current().inputQuery(strctNewResults, strctFileName, name);
        QString accepted;
        bool overwrite = false;
        if (ok && !name.isEmpty()) {
            if (!IsValidFileName(name) || !IsPlainFileName(name)) {
                name.clear();
                Dialogs::current().messageDlg(strcMessage89 + QStringLiteral(":") + QStringLiteral("\n") +
                                                  QStringLiteral("/ \\ : * ? \" < > |"),
                                              MsgType::Error, {MsgResult::Ok});
            } else if (const QString tooLong = ResultNameProblem(name + QStringLiteral(".rsf")); !tooLong.isEmpty()) {
                // Refused here, before a run finds its backups cannot be made.
                Dialogs::current().messageDlg(tooLong, MsgType::Error, {MsgResult::Ok});
            } else {
                const QString path = ChildPath(folder, name + QStringLiteral(".rsf"));
                if (!path.isEmpty() && !OpenFileRegistry::UsedBy(registry_.Read(), role_, path).isEmpty()) {
                    showInUse();
                } else if (!path.isEmpty()) {
                    // A leftover work copy would be written on as well: it counts as existing.
                    if (QFileInfo::exists(path) || QFileInfo::exists(WorkCopyName(path))) {
                        // Yes replaces the results stored there: No is the default.
                        const MsgResult r = Dialogs::current().questionDlg(
                            path + QStringLiteral(" ") + strcMessage2 + QStringLiteral("\n") + strcMessage3,
                            MsgType::Warning, {MsgResult::Yes, MsgResult::No}, MsgResult::No);
                        if (r == MsgResult::Yes) {
                            accepted = path;
                            overwrite = true;
                        }
                    } else {
                        accepted = path;
                    }
                }
            }
        }
        if (!accepted.isEmpty()) {
            const QString lib = host_.CalibrationLibraryFile(inst_);
            if (!lib.isEmpty() && QFileInfo::exists(lib) &&
                Dialogs::current().messageDlg(strcMessage79, MsgType::Confirmation, {MsgResult::Yes, MsgResult::No}) ==
                    MsgResult::Yes) {
                RemoveOwnFile(lib);
                host_.ClearCalibrationHistory(inst_);
            }
            bool inUse = false;
            QString holder;
            if (refusedForItsWorkCopy(accepted)) {
                // Its work copy is another program's open file, or may be: told already.
                if (singleTry)
                    return false;
                continue;
            }
            if (!inUse) {
                registry_.Update([&](IniFile& ini) {
                    if (!OpenFileRegistry::UsedBy(ini, role_, accepted).isEmpty()) {
                        inUse = true;
                        return;
                    }
                    ini.WriteString(kActiveFilesSection, role_.ownKey, accepted);
                    OpenFileRegistry::AddListed(ini, role_.listSection, accepted);
                    noteOpened(accepted);
                });
            }
            if (inUse) {
                showInUse(holder);
            } else {
                // A new result file starts from an empty work copy (never held on
                // under its old file's name).
                if (hold_.Path() == WorkCopyName(accepted) || run_.work == WorkCopyName(accepted)) {
                    dropRunFile();
                    hold_.Release();
                }
                if (overwrite && QFileInfo::exists(WorkCopyName(accepted)) && !RemoveOwnFile(WorkCopyName(accepted)))
                    throw RecordError(QStringLiteral("Cannot delete file \"%1\".").arg(ShownName(WorkCopyName(accepted))));
                SliceCache::Forget(WorkCopyName(accepted));
                knowRows(WorkCopyName(accepted), 0);
                fileName = accepted;
                renewTold_.clear();
                backupTold_.clear();
                SyncHold();
                return true;
            }
        }
        if (singleTry)
            return false;
    }
}

void ResultFiles::CloseResultFile(bool askName) {
    // A running backup goes on by itself; a save supersedes it.
    dropBatchFile();
    if (tree_->CountNodes() > 1) {
        if (ResModified &&
            Dialogs::current().messageDlg(strcMessage30, MsgType::Information, {MsgResult::Yes, MsgResult::No}) ==
                MsgResult::Yes)
            SaveWithButton();
        letGoOfFile();
    }
    if (askName) {
        NewResultsFile(CurrentResFile, true);
        setCaptionFor(CurrentResFile);
        ResModified = false;
    }
    SyncHold();
}

// ------------------------------------------------------------------ shut-down

ShutDownOutcome ShutDownResultFiles(const OpenFileRegistry& registry, const QString& listSection,
                                    const QStringList& skipKeys, const QStringList& ownKeys,
                                    const std::function<void(const QString&, const QString&)>& onError,
                                    const std::function<void(const QString&)>& onStep,
                                    const std::function<void(const QString&)>& onDelete,
                                    const QStringList& skipSections,
                                    const std::function<bool(const QString&)>& mayAct, bool keepRefused,
                                    const std::function<QString(const QString&, int)>& checkWork) {
    ShutDownOutcome out;
    const IniFile ini = registry.Read();
    QStringList inUse;
    for (const QString& key : skipKeys) {
        const QString v = ini.ReadString(kActiveFilesSection, key, QString());
        if (!v.isEmpty())
            inUse << v;
    }
    for (const QString& section : skipSections)
        inUse << OpenFileRegistry::ListedFiles(ini, section);
    QStringList files = OpenFileRegistry::ListedFiles(ini, listSection);
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& file : files) {
        if (onStep)
            onStep(file);
        const bool used = std::any_of(inUse.begin(), inUse.end(),
                                      [&](const QString& u) { return u.compare(file, Qt::CaseInsensitive) == 0; });
        if (used || !IsSafeRegistryEntry(file)) {
            out.skipped << file;
            if (!used)
                out.refused << file; // not acted on: a close keeps its entry
            continue;
        }
        if (mayAct && !mayAct(file)) {
            out.skipped << file;
            out.refused << file;
            continue;
        }
        const QString work = WorkCopyName(file);
        // A folder at the name is no work copy: nothing to make whole (an open moves it aside).
        if (!QFileInfo::exists(work) || QFileInfo(work).isDir())
            continue;
        // A second name is never written through: one of this account's own is made
        // anew under the name first, another account's left with its entry.
        if (const LinkedWorkCopy linked = RenewLinkedWorkCopy(work); linked.state == LinkedWorkCopy::Renewed) {
            out.renewed << linked.text;
        } else if (linked.state == LinkedWorkCopy::Refused) {
            out.skipped << file;
            out.refused << file;
            if (onError)
                onError(file, linked.text);
            continue;
        }
        // Held by this call while it is compressed and removed; one a running
        // program holds is that program's, however it came to be listed here.
        WorkCopyHold hold;
        QString holder;
        const WorkCopyHold::Take take = hold.Acquire(work, &holder);
        if (take == WorkCopyHold::Take::HeldElsewhere) {
            out.held << file;
            out.holders << holder;
            continue;
        }
        if (take == WorkCopyHold::Take::Missing)
            continue;
        if (take == WorkCopyHold::Take::Failed) {
            // A lock that cannot be taken is no sign that nobody holds it.
            out.unsure << file;
            out.unsureWhy << holder;
            continue;
        }
        // Only a file counts as compressed (a folder of that name would cost the
        // results), and only one that holds all of the work copy: a program killed
        // after writing a result but before its save leaves a work copy ahead of
        // its result file.
        const WorkCopyAgainstResult cmp = CompareWorkCopy(file, work);
        if (!QFileInfo(file).isFile() || !cmp.resultHoldsIt) {
            // Never fewer rows in place of what was saved: both stay, the copy beside.
            if (!cmp.MayMakeWhole()) {
                // Another account's copy that may not become this file is his: left as it is.
                if (checkWork && hold.Handle() >= 0) {
                    if (const QString why = checkWork(file, hold.Handle()); !why.isEmpty()) {
                        out.failed << file;
                        if (onError)
                            onError(file, why);
                        continue;
                    }
                }
                QString text;
                if (ResultFiles::KeepWorkCopyBeside(file, cmp, &text)) {
                    out.kept << text;
                } else {
                    out.failed << file;
                    if (onError)
                        onError(file, text);
                }
                continue;
            }
            // Bytes that do not read are never written over: kept beside first.
            if (SavedNeedsKeeping(file, cmp.saved)) {
                QString text;
                if (!ResultFiles::KeepUnreadableSaved(file, cmp.saved, &text)) {
                    out.failed << file;
                    if (onError)
                        onError(file, text);
                    continue;
                }
                out.kept << text;
            }
            try {
                if (checkWork)
                    ResultFiles::CompressFile(file, [&](int fd) { return checkWork(file, fd); });
                else
                    ResultFiles::CompressFile(file);
                out.compressed << file;
            } catch (const std::exception& e) {
                // Its results live only in the work copy now: it stays.
                out.failed << file;
                if (onError)
                    onError(file, QString::fromStdString(e.what()));
                continue;
            }
            // The row cut short is in no result file: the copy is kept beside, whole.
            if (cmp.workPart > 0) {
                QString text;
                ResultFiles::KeepTornWorkCopy(file, cmp.workRows, cmp.workPart, &text);
                out.kept << text;
                continue;
            }
        }
        if (onDelete)
            onDelete(work);
        ResultFiles::LetGoBeforeRemoval(work);
        SliceCache::Forget(work);
        if (RemoveOwnFile(work))
            out.deleted << work;
    }
    registry.Update([&](IniFile& w) {
        w.EraseSection(listSection);
        // A close keeps the entry of a work copy it could not make whole: the next start tries again.
        const QStringList kept = out.held + out.unsure + (keepRefused ? out.failed : QStringList());
        for (const QString& file : kept)
            OpenFileRegistry::AddListed(w, listSection, file);
        if (keepRefused)
            for (const QString& file : out.refused)
                OpenFileRegistry::AddListed(w, listSection, file);
        for (const QString& key : ownKeys) {
            const QString v = w.ReadString(kActiveFilesSection, key, QString());
            const bool held = std::any_of(kept.begin(), kept.end(),
                                          [&](const QString& f) { return f.compare(v, Qt::CaseInsensitive) == 0; });
            if (!held)
                w.DeleteKey(kActiveFilesSection, key);
        }
    });
    return out;
}

QString HeldFilesMessage(const ShutDownOutcome& out) {
    QStringList lines;
    for (qsizetype i = 0; i < out.held.size(); ++i)
        lines << QStringLiteral("\"%1\" is open in %2.").arg(ShownName(out.held.at(i)), out.holders.value(i));
    if (!lines.isEmpty())
        lines << (lines.size() == 1 ? QStringLiteral("Its work copy is left as it is: another program is working on "
                                                     "it in this data folder.")
                                    : QStringLiteral("Their work copies are left as they are: another program is "
                                                     "working on them in this data folder."));
    for (qsizetype i = 0; i < out.unsure.size(); ++i)
        lines << QStringLiteral("\"%1\" is left as it is: %2. Close every program that may use it; the next "
                                "start takes it up again.")
                     .arg(ShownName(out.unsure.at(i)), out.unsureWhy.value(i));
    return lines.join(QLatin1Char('\n'));
}

ShutDownOutcome ShutDownTavorineResults(const OpenFileRegistry& registry,
                                        const std::function<void(const QString&, const QString&)>& onError,
                                        const std::function<void(const QString&)>& onStep,
                                        const std::function<void(const QString&)>& onDelete) {
    return ShutDownResultFiles(registry, QStringLiteral("Tavorine"), {QStringLiteral("Editor")},
                               {QStringLiteral("Tavorine1"), QStringLiteral("Tavorine2")}, onError, onStep, onDelete);
}

} // namespace tav
