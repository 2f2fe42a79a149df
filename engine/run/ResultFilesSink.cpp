#include "engine/run/ResultFilesSink.h"

#include "engine/run/EvaluationRows.h"
#include "analysis/results/ResultPaths.h"
#include "platform/Paths.h"
#include "records/RecordBytes.h"
#include "records/RecordError.h"
#include "records/ResultRecords.h"

#include <QFileInfo>
#include <algorithm>
#include <utility>

namespace tav {

namespace {

const QString strcResultsNotStored = QStringLiteral("The run is stopped. The rows shown are the rows stored.");

} // namespace

ResultFilesSink::ResultFilesSink(ResultFiles& files, Source source, TRunResult* run)
    : files_(files), source_(std::move(source)), run_(run) {}

void ResultFilesSink::toRun() {
    if (!run_)
        return;
    const TResultRows& rows = files_.RunResult();
    run_->rTreeManager = rows.rTreeManager;
    run_->rTree = rows.rTree;
    run_->rParentNode = rows.rParentNode;
    run_->rChildNode = rows.rChildNode;
    run_->rIDsCounter = rows.rIDsCounter;
    run_->rParentId = rows.rParentId;
}

void ResultFilesSink::fromRun() {
    // The file's counter is the truth (a loaded file sets it); the engine decides
    // which sample row is current.
    if (!run_)
        return;
    TResultRows& rows = files_.RunResult();
    rows.rParentNode = run_->rParentNode;
    rows.rParentId = run_->rParentId;
}

TTreeItem* ResultFilesSink::AddResultItem(int parentId) {
    TTreeItem* item = tav::AddResultItem(files_.RunResult(), parentId);
    toRun();
    return item;
}

TTreeItem* ResultFilesSink::AddResultSubItem() {
    fromRun();
    TTreeItem* item = tav::AddResultSubItem(files_.RunResult());
    toRun();
    return item;
}

void ResultFilesSink::DeleteCurrentResult() {
    fromRun();
    const TResultRows& rows = files_.RunResult();
    TRunResult current;
    current.rTreeManager = rows.rTreeManager;
    current.rTree = rows.rTree;
    current.rIDsCounter = rows.rIDsCounter;
    current.rParentId = rows.rParentId;
    const int before = rows.rTreeManager ? rows.rTreeManager->CountItems() : 0;
    DeleteCurrentResultRows(current);
    if (rows.rTreeManager && rows.rTreeManager->CountItems() != before) {
        // That sample is gone: no row is current until the next sample's, so a
        // second abort removes nothing stored before.
        TResultRows& r = files_.RunResult();
        r.rParentNode = nullptr;
        r.rChildNode = nullptr;
        r.rParentId = -1;
        if (rows.refreshGrid)
            rows.refreshGrid(false);
    }
    // Records past the rows left are cut off and the counter follows, so the
    // next sample gets the next record number and overwrites nothing.
    const int parentId = rows.rParentId;
    KeepInStep();
    files_.RunResult().rParentId = parentId;
    toRun();
}

void ResultFilesSink::MarkCurrentResult(const QString& message) {
    fromRun();
    TResultRows& rows = files_.RunResult();
    const QString file = files_.CurrentResFile;
    if (rows.rParentId < 1 || !rows.rTreeManager || file.isEmpty())
        return;
    auto* item = dynamic_cast<TTreeItem*>(rows.rTreeManager->GetItem(rows.rParentId));
    if (!item || rows.rParentId > files_.StoredRows(file))
        return;
    ShortString<ResLayout<9>::ErrorCap> text;
    text = message;
    files_.PatchResultRecord(file, rows.rParentId, [&](char* b) { text.write(b, ResLayout<9>::rError); });
    item->Attribute10 = message;
    if (rows.refreshGrid)
        rows.refreshGrid(false);
    BackupResultFile();
}

void ResultFilesSink::RenameReplicatesEntry(const QString& calFlag, float reslopeFactor) {
    fromRun();
    TResultRows& rows = files_.RunResult();
    const QString file = files_.CurrentResFile;
    if (rows.rParentId < 1 || !rows.rTree || file.isEmpty())
        return;
    TZQRTreeNode* parent = rows.rTree->GetNode(rows.rParentId);
    if (!parent)
        return;
    const int stored = files_.StoredRows(file);
    ShortString<4> flag;
    flag = calFlag;
    for (int k = 0; k < parent->CountChildren(); ++k) {
        TZQRTreeNode* node = parent->GetChild(k);
        auto* item = node ? dynamic_cast<TTreeItem*>(node->Item()) : nullptr;
        if (!item || item->GetId() < 1 || item->GetId() > stored)
            continue;
        files_.PatchResultRecord(file, item->GetId(), [&](char* b) {
            flag.write(b, ResLayout<9>::rCalFlag);
            rec::putF32(b, ResLayout<9>::rReslopeFct, reslopeFactor);
        });
        item->Attribute19 = calFlag;
    }
}

void ResultFilesSink::WriteResultRecord(bool overwrite, const TTreeItem& item, int nodeFlag, int recNo,
                                        const TPlotData* rawData, int numRawData) {
    const QString file = files_.CurrentResFile;
    if (file.isEmpty())
        throw ResultStorageError(QStringLiteral("No result file is open."));
    try {
        // Row ids are record numbers: a row whose earlier rows are not stored
        // would land on the wrong record.
        const int stored = files_.StoredRows(file);
        if (stored >= 0 && (recNo < 1 || recNo > stored + 1))
            throw RecordError(QStringLiteral("Cannot write record %1 of file \"%2\". The file holds %3 records.")
                                  .arg(recNo)
                                  .arg(WorkCopyName(file))
                                  .arg(stored));
        const TMethodRec method = source_.Method ? source_.Method() : TMethodRec();
        const float reslope = source_.ReslopeFactor ? source_.ReslopeFactor() : 0.0f;
        const TCalibrationRec cal = source_.Calibration ? source_.Calibration() : TCalibrationRec();
        files_.WriteResultRecord(file, overwrite, item, nodeFlag, recNo, method, reslope, cal, rawData, numRawData);
        lastStored_ = std::max(lastStored_, recNo);
    } catch (const std::exception& e) {
        dropUnstored(recNo);
        // The backup keeps the last copy that was whole; the one failure is told once.
        skipBackup_ = true;
        throw ResultStorageError(QString::fromUtf8(e.what()) + QLatin1Char('\n') + strcResultsNotStored);
    }
}

void ResultFilesSink::dropUnstored(int failedRecNo) {
    // The rows the file does not hold leave the tree; no sample row is current,
    // so the abort that follows takes nothing that is stored.
    try {
        if (files_.StoredRows(files_.CurrentResFile) >= 0) {
            KeepInStep();
        } else {
            // What the file holds is not known: the rows from the one that failed
            // on go, except those stored here before.
            const int keep = std::max(lastStored_, failedRecNo - 1);
            TTreeManager& manager = files_.TreeManager();
            bool removed = false;
            while (manager.CountItems() > 0 && manager.ItemByIndex(manager.CountItems() - 1)->GetId() > keep) {
                manager.DelItem(manager.ItemByIndex(manager.CountItems() - 1)->GetId());
                removed = true;
            }
            TResultRows& rows = files_.RunResult();
            rows.rIDsCounter = std::max(0, manager.CountItems() > 0
                                               ? manager.ItemByIndex(manager.CountItems() - 1)->GetId()
                                               : 0);
            if (removed) {
                rows.rTree->Recalc();
                if (rows.refreshGrid)
                    rows.refreshGrid(false);
            }
        }
    } catch (const std::exception&) {
        // The file cannot even be cut: the tree keeps what it shows.
    }
    TResultRows& rows = files_.RunResult();
    rows.rParentNode = nullptr;
    rows.rChildNode = nullptr;
    rows.rParentId = -1;
    toRun();
}

void ResultFilesSink::BackupResultFile() {
    if (std::exchange(skipBackup_, false) || files_.CurrentResFile.isEmpty())
        return;
    // The backup folder may have gone since the start: made again (a failure is
    // the backup's own message).
    MakeFolder(FileFolder(BackupName(files_.CurrentResFile)));
    files_.BackupResultFile(files_.CurrentResFile);
}

int ResultFilesSink::KeepInStep() {
    TResultRows& rows = files_.RunResult();
    TTreeManager& manager = files_.TreeManager();
    const QString file = files_.CurrentResFile;
    const int stored = file.isEmpty() ? 0 : files_.StoredRows(file);
    if (stored < 0)
        return manager.CountItems() > 0 ? std::max(0, manager.ItemByIndex(manager.CountItems() - 1)->GetId()) : 0;

    // Items are kept sorted by id, the root (-1) first.
    auto lastId = [&] { return manager.CountItems() > 0 ? manager.ItemByIndex(manager.CountItems() - 1)->GetId() : -1; };
    const int inTree = std::max(0, lastId());
    const int keep = std::min(inTree, stored);

    // Children have higher ids than their parents: removing from the top never
    // leaves a row without its parent.
    bool removed = false;
    while (lastId() > keep) {
        manager.DelItem(lastId());
        removed = true;
    }
    if (!file.isEmpty() && stored > keep)
        files_.TruncateRecords(file, keep);

    rows.rIDsCounter = keep;
    // The rows added last may be gone (removed here or by the abort): pointers are
    // only compared, never followed, until found among the rows left.
    bool parentLeft = false, childLeft = false;
    for (int i = 0; i < manager.CountItems(); ++i) {
        const TZQRTreeItem* item = manager.ItemByIndex(i);
        parentLeft = parentLeft || item == rows.rParentNode;
        childLeft = childLeft || item == rows.rChildNode;
    }
    if (!parentLeft)
        rows.rParentNode = nullptr;
    if (!childLeft)
        rows.rChildNode = nullptr;
    if (rows.rParentId > 0 && !manager.GetItem(rows.rParentId)) {
        // The current sample row is the last top-level row left.
        rows.rParentId = -1;
        for (int i = manager.CountItems() - 1; i >= 0; --i) {
            const TZQRTreeItem* item = manager.ItemByIndex(i);
            if (item->GetId() >= 1 && item->GetParentId() == kRootId) {
                rows.rParentId = item->GetId();
                break;
            }
        }
    }
    if (removed) {
        rows.rTree->Recalc();
        if (rows.refreshGrid)
            rows.refreshGrid(false);
    }
    if (!file.isEmpty() && stored > keep)
        files_.BackupResultFile(file);
    return keep;
}

} // namespace tav
