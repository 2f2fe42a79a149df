#include "analysis/results/ResultFiles.h"

#include "analysis/results/Bzip2File.h"
#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/ResultPaths.h"
#include "platform/Dialogs.h"
#include "platform/Globals.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "records/StreamRec.h"
#include "records/VersionConvert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <memory>
#include <stdexcept>

namespace tav {

QString& ResultFileCreator() {
    static QString creator;
    return creator;
}

namespace {

constexpr qint64 kRecSize = TResPointRec::Size;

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

qint64 recordCount(qint64 fileSize) { return fileSize < ResultHeaderSize ? 0 : (fileSize - ResultHeaderSize) / kRecSize; }

void openOrThrow(QFile& f, QIODevice::OpenMode mode) {
    if (!f.open(mode))
        throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(f.fileName(), f.errorString()));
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
}

ResultFiles::~ResultFiles() {
    backup_.Wait();
    backup_.onFinished = nullptr;
    tree_.reset();
}

void ResultFiles::showInUse() {
    Dialogs::current().messageBox(strcMessage19, strcMessage20, MsgType::Error, {MsgResult::Ok});
}

void ResultFiles::setCaptionFor(const QString& name) { host_.SetCaption(host_.AppName() + QStringLiteral(" - ") + name); }

void ResultFiles::registerOpen(const QString& name) {
    registry_.Update([&](IniFile& ini) {
        ini.WriteString(kActiveFilesSection, role_.ownKey, name);
        OpenFileRegistry::AddListed(ini, role_.listSection, name);
    });
}

// ------------------------------------------------------------------ loading

bool ResultFiles::LoadResultFile(const QString& fileName) {
    WaitForBackup();
    // Here and wherever the work copy may be renamed, replaced or deleted.
    dropBatchFile();
    // A file on a floppy is worked on in the working folder.
    QString resultName = fileName;
    if (FileFolder(fileName).toLower().contains(QStringLiteral("a:")))
        resultName = ChildPath(host_.WorkingDir(inst_), ChangeFileExt(PathFileName(fileName), QStringLiteral(".rsf")));

    // Check and register in one step, so that both programs cannot take the file.
    bool inUse = false;
    registry_.Update([&](IniFile& ini) {
        if (!OpenFileRegistry::UsedBy(ini, role_, fileName).isEmpty() ||
            (resultName != fileName && !OpenFileRegistry::UsedBy(ini, role_, resultName).isEmpty())) {
            inUse = true;
            ini.WriteString(kActiveFilesSection, role_.ownKey, QString());
            return;
        }
        ini.WriteString(kActiveFilesSection, role_.ownKey, resultName);
        OpenFileRegistry::AddListed(ini, role_.listSection, resultName);
    });
    if (inUse) {
        showInUse();
        return false;
    }

    setCaptionFor(resultName);
    ResModified = false;
    CurrentResFile = resultName;

    const QString work = WorkCopyName(resultName);
    if (!QFileInfo::exists(work)) {
        // Expanded beside the work copy and renamed only once the stream ended.
        try {
            BzExpandFile(fileName, work);
        } catch (const std::exception&) {
            throw RecordError(kUnexpectedFormat);
        }
    }

    ConvertToCurrentVersion(work, ctResult);

    QFile f(work);
    openOrThrow(f, QIODevice::ReadOnly);
    const QByteArray header = f.read(ResultHeaderSize);
    if (header.size() < ResultHeaderSize || !CheckVersionMarker(header, ctResult).current)
        throw RecordError(kUnexpectedFormat);
    ShortString<20> creator;
    creator.read(header.constData(), MarkerSize);
    ResultFileCreator() = creator.str();

    const qint64 count = recordCount(f.size());
    auto rec = std::make_unique<TResPointRec>();
    QByteArray buf(kRecSize, '\0');
    TZQRTree::TUpdateGroup group(tree_.get());
    for (qint64 k = 0; k < count; ++k) {
        if (f.read(buf.data(), kRecSize) != kRecSize)
            throw RecordError(kUnexpectedFormat);
        rec->read(buf.constData());
        TTreeItem* item = rec->rNodeID == 0 ? AddResultItem(rows_, kRootId) : AddResultSubItem(rows_);
        FillResultRow(*item, *rec);
    }
    return true;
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
}

QFile& ResultFiles::workFile(const QString& work, bool create, std::unique_ptr<QFile>& own) {
    if (batchDepth_ > 0 && batchFile_ && batchFile_->isOpen() && batchFile_->fileName() == work)
        return *batchFile_;
    if (!create && !QFileInfo::exists(work)) {
        QFile probe(work);
        openOrThrow(probe, QIODevice::ReadOnly); // raises the error of the missing file
    }
    auto f = std::make_unique<QFile>(work);
    // Unbuffered: a record is in the file once its write returns, so the backup,
    // which reads the file itself, never meets half of one.
    openOrThrow(*f, QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (batchDepth_ > 0) {
        batchFile_ = std::move(f);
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
    if (f.size() < ResultHeaderSize) {
        if (!f.seek(0) || f.write(resultHeader()) != ResultHeaderSize || !f.flush())
            throw RecordError(QStringLiteral("Cannot write file \"%1\". %2").arg(work, f.errorString()));
    }
    const qint64 n = recordCount(f.size());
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
        throw RecordError(QStringLiteral("Cannot write file \"%1\". %2").arg(work, f.errorString()));
}

void ResultFiles::UpdateResultRecord(const QString& fileName, const TTreeItem& item, char code,
                                     const TCalibrationRec* currentCal) {
    if (code != 'C' && code != 'D' && code != 'E' && code != 'R')
        return;
    const QString work = WorkCopyName(fileName);
    std::unique_ptr<QFile> own;
    QFile& f = workFile(work, false, own);
    const qint64 n = recordCount(f.size());
    const int id = item.FItemId;
    if (id < 1 || id > n)
        throw RecordError(QStringLiteral("Cannot read beyond end of file"));
    recBytes_.resize(kRecSize);
    if (!f.seek(ResultHeaderSize + qint64(id - 1) * kRecSize) || f.read(recBytes_.data(), kRecSize) != kRecSize)
        throw RecordError(QStringLiteral("Cannot read beyond end of file"));
    if (!storedScratch_)
        storedScratch_ = std::make_unique<TResPointRec>();
    TResPointRec& stored = *storedScratch_;
    stored.read(recBytes_.constData());

    if (code == 'D') {
        RowNumber(item.Attribute6);
        RowNumber(item.Attribute14);
        RowNumber(item.Attribute15);
        RowNumber(item.Attribute16);
        if (item.Attribute22 != kNoValue) {
            RowNumber(item.Attribute22);
            RowNumber(item.Attribute23);
        }
    } else if (code == 'E' || code == 'R') {
        RowNumber(item.Attribute6);
        RowNumber(item.Attribute12);
        RowNumber(item.Attribute13);
    }
    TCalibrationRec cal = stored.rCalPoints;
    if (code == 'R')
        cal = currentCal ? *currentCal : host_.CurrentCalibration(inst_);
    writeRecord(f, work, true, item, stored.rNodeID, id, stored.rMethod, stored.rReslopeFct, cal,
                stored.rRawData.data(), stored.rawCount());
}

// ------------------------------------------------------------------ saving

void ResultFiles::CompressFile(const QString& fileName) {
    const QString work = WorkCopyName(fileName);
    if (SameFile(work, fileName))
        throw RecordError(QStringLiteral("Cannot compress \"%1\" onto itself.").arg(fileName));
    if (!QFileInfo::exists(work))
        throw RecordError(QStringLiteral("Cannot open file \"%1\". The work copy is missing.").arg(work));
    BzCompressFile(work, fileName);
}

void ResultFiles::CopyFileBlocks(const QString& source, const QString& dest) {
    if (SameFile(source, dest))
        return; // never onto itself: that would cut the file
    QFile in(source);
    openOrThrow(in, QIODevice::ReadOnly);
    QSaveFile out(dest);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        throw RecordError(QStringLiteral("Cannot create file \"%1\". %2").arg(dest, out.errorString()));
    std::vector<char> block(64 * 1024);
    for (;;) {
        const qint64 got = in.read(block.data(), qint64(block.size()));
        if (got < 0) {
            out.cancelWriting();
            throw RecordError(QStringLiteral("Cannot read file \"%1\". %2").arg(source, in.errorString()));
        }
        if (got == 0)
            break;
        if (out.write(block.data(), got) != got) {
            out.cancelWriting();
            throw RecordError(strcMessage48);
        }
    }
    if (!out.commit())
        throw RecordError(strcMessage48);
}

void ResultFiles::SaveResultFile(const QString& newName) {
    WaitForBackup();
    dropBatchFile();
    const QString old = CurrentResFile;
    if (old.isEmpty())
        return;
    const bool sameName = newName.compare(old, Qt::CaseInsensitive) == 0;
    if (!sameName && !OpenFileRegistry::UsedBy(registry_.Read(), role_, newName).isEmpty()) {
        // The other program works on that file: its work copy is not ours to delete.
        showInUse();
        return;
    }

    BusyCursor busy(host_);
    // Nothing below runs when this fails: the flag stays and the backup is untouched.
    CompressFile(old);

    // The result file is good now: whatever happens below, its backup follows it.
    std::exception_ptr failure;
    try {
        if (sameName) {
            ResModified = false;
        } else {
            const QString oldWork = WorkCopyName(old);
            const QString newWork = WorkCopyName(newName);
            if (QFileInfo::exists(newWork) && !SameFile(newWork, oldWork))
                QFile::remove(newWork);
            if (FileFolder(old).compare(FileFolder(newName), Qt::CaseInsensitive) == 0) {
                if (!SameFile(oldWork, newWork) && !QFile::rename(oldWork, newWork))
                    throw RecordError(QStringLiteral("Cannot rename \"%1\".").arg(oldWork));
                CurrentResFile = newName;
                // The work copy now belongs to the new name: register it, so that the
                // other program leaves it alone and the shut-down compresses it.
                registerOpen(newName);
                CompressFile(newName);
                ResModified = false;
                setCaptionFor(newName);
            } else {
                CopyFileBlocks(old, newName);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    const QString bak = BackupName(old);
    if (!SameFile(old, bak)) {
        try {
            CopyFileBlocks(old, bak);
        } catch (...) {
            if (!failure)
                throw;
        }
    }
    if (failure)
        std::rethrow_exception(failure);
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
    backup_.Start(work, bak);
}

void ResultFiles::WaitForBackup() {
    // A failure is shown in a modal box, and a run may ask for the next backup while
    // it is open: return only when no backup runs and none is left to report.
    for (;;) {
        backup_.Wait();
        const QString error = backup_.TakeError();
        if (error.isEmpty())
            break;
        Dialogs::current().messageDlg(error, MsgType::Error, {MsgResult::Ok});
    }
    emit backupFinished();
}

void ResultFiles::reportBackup() {
    const QString error = backup_.TakeError();
    if (!error.isEmpty())
        Dialogs::current().messageDlg(error, MsgType::Error, {MsgResult::Ok});
    emit backupFinished();
}

// ------------------------------------------------------------------ new and close

bool ResultFiles::NewResultsFile(QString& fileName, bool singleTry) {
    WaitForBackup();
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
            } else {
                const QString path = ChildPath(folder, name + QStringLiteral(".rsf"));
                if (!path.isEmpty() && !OpenFileRegistry::UsedBy(registry_.Read(), role_, path).isEmpty()) {
                    showInUse();
                } else if (!path.isEmpty()) {
                    // A leftover work copy would be written on as well: it counts as existing.
                    if (QFileInfo::exists(path) || QFileInfo::exists(WorkCopyName(path))) {
                        const MsgResult r = Dialogs::current().messageDlg(
                            path + QStringLiteral(" ") + strcMessage2 + QStringLiteral("\n") + strcMessage3,
                            MsgType::Warning, {MsgResult::Yes, MsgResult::No});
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
                QFile::remove(lib);
                host_.ClearCalibrationHistory(inst_);
            }
            bool inUse = false;
            registry_.Update([&](IniFile& ini) {
                if (!OpenFileRegistry::UsedBy(ini, role_, accepted).isEmpty()) {
                    inUse = true;
                    return;
                }
                ini.WriteString(kActiveFilesSection, role_.ownKey, accepted);
                OpenFileRegistry::AddListed(ini, role_.listSection, accepted);
            });
            if (inUse) {
                showInUse();
            } else {
                // A new result file starts from an empty work copy.
                if (overwrite && QFileInfo::exists(WorkCopyName(accepted)) && !QFile::remove(WorkCopyName(accepted)))
                    throw RecordError(QStringLiteral("Cannot delete file \"%1\".").arg(WorkCopyName(accepted)));
                fileName = accepted;
                return true;
            }
        }
        if (singleTry)
            return false;
    }
}

void ResultFiles::CloseResultFile(bool askName) {
    WaitForBackup();
    dropBatchFile();
    if (tree_->CountNodes() > 1) {
        if (ResModified &&
            Dialogs::current().messageDlg(strcMessage30, MsgType::Information, {MsgResult::Yes, MsgResult::No}) ==
                MsgResult::Yes)
            SaveWithButton();
        ClearResultRows(rows_);
        CurrentResFile.clear();
        // Closed: the other program may have the file now.
        registry_.Update([&](IniFile& ini) {
            if (ini.ValueExists(kActiveFilesSection, role_.ownKey))
                ini.WriteString(kActiveFilesSection, role_.ownKey, QString());
        });
    }
    if (askName) {
        NewResultsFile(CurrentResFile, true);
        setCaptionFor(CurrentResFile);
        ResModified = false;
    }
}

// ------------------------------------------------------------------ shut-down

ShutDownOutcome ShutDownResultFiles(const OpenFileRegistry& registry, const QString& listSection,
                                    const QStringList& skipKeys, const QStringList& ownKeys,
                                    const std::function<void(const QString&, const QString&)>& onError,
                                    const std::function<void(const QString&)>& onStep,
                                    const std::function<void(const QString&)>& onDelete) {
    ShutDownOutcome out;
    const IniFile ini = registry.Read();
    QStringList inUse;
    for (const QString& key : skipKeys) {
        const QString v = ini.ReadString(kActiveFilesSection, key, QString());
        if (!v.isEmpty())
            inUse << v;
    }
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
            continue;
        }
        const QString work = WorkCopyName(file);
        if (!QFileInfo::exists(work))
            continue;
        // Only a file counts as compressed (a folder of that name would cost the
        // results), and only one that holds all of the work copy: a program killed
        // after writing a result but before its save leaves a work copy ahead of
        // its result file.
        if (!QFileInfo(file).isFile() || !ResultFileHoldsWorkCopy(file, work)) {
            try {
                ResultFiles::CompressFile(file);
                out.compressed << file;
            } catch (const std::exception& e) {
                // Its results live only in the work copy now: it stays.
                out.failed << file;
                if (onError)
                    onError(file, QString::fromStdString(e.what()));
                continue;
            }
        }
        if (onDelete)
            onDelete(work);
        if (QFile::remove(work))
            out.deleted << work;
    }
    registry.Update([&](IniFile& w) {
        w.EraseSection(listSection);
        for (const QString& key : ownKeys)
            w.DeleteKey(kActiveFilesSection, key);
    });
    return out;
}

ShutDownOutcome ShutDownTavorineResults(const OpenFileRegistry& registry,
                                        const std::function<void(const QString&, const QString&)>& onError,
                                        const std::function<void(const QString&)>& onStep,
                                        const std::function<void(const QString&)>& onDelete) {
    return ShutDownResultFiles(registry, QStringLiteral("Tavorine"), {QStringLiteral("Editor")},
                               {QStringLiteral("Tavorine1"), QStringLiteral("Tavorine2")}, onError, onStep, onDelete);
}

} // namespace tav
