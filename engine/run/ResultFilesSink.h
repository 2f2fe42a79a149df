#pragma once
#include "analysis/results/ResultFiles.h"
#include "engine/RunRecords.h"
#include "engine/run/Evaluation.h"

#include <functional>

// The run engine's store: result rows go into the slot's results tree (ids 1, 2,
// 3 ... that are the record numbers) and each row's record into the work copy of
// the slot's open result file, then the work copy into its backup.
namespace tav {

class ResultFilesSink : public TEvaluationSink {
public:
    // What a stored record carries beyond its row, read when it is written.
    // Unset: an empty method, reslope factor 0, an empty calibration.
    struct Source {
        std::function<TMethodRec()> Method;
        std::function<float()> ReslopeFactor;
        std::function<TCalibrationRec()> Calibration;
    };

    // run: the engine's run result of the slot, whose current sample and
    // replicate rows and id counter follow every row added or removed here (the
    // engine finds the sample row of the next replicate there). Null: none.
    explicit ResultFilesSink(ResultFiles& files, Source source = {}, TRunResult* run = nullptr);

    TTreeItem* AddResultItem(int parentId) override;
    TTreeItem* AddResultSubItem() override;
    // Raises a ResultStorageError naming the file and the reason when the row
    // cannot be stored (no result file, the work copy cannot be written, or
    // earlier rows are missing from it); the rows the file does not hold have
    // then left the tree, and no sample row is current.
    void WriteResultRecord(bool overwrite, const TTreeItem& item, int nodeFlag, int recNo, const TPlotData* rawData,
                           int numRawData) override;
    // Starts the backup of the work copy (it runs on a thread of its own); not
    // after a row that could not be stored, so the backup stays the last whole copy.
    void BackupResultFile() override;
    // An abort within a sample of several replicates: that sample's rows leave
    // the tree and its records the work copy, then the copy is backed up.
    void DeleteCurrentResult() override;
    // Patches the stored record's message field in place, then backs the copy up.
    void MarkCurrentResult(const QString& message) override;
    // Patches the stored replicates' entry and reslope factor in place.
    void RenameReplicatesEntry(const QString& calFlag, float reslopeFactor) override;

    // After an abort: the tree and the work copy hold the same rows again. Rows of
    // the tree past the last stored record are removed, records past the tree's
    // last row are cut off, and the id counter (and the current sample and
    // replicate rows) follow, so the next row gets the next record number and
    // nothing stored is written over. Then the cut copy is backed up. Returns the
    // number of rows kept. The run's own pointers to rows (its TRunResult's
    // rParentNode, rChildNode) are the caller's to clear when those rows are gone.
    int KeepInStep();

private:
    // The file's rows and the engine's run result hold the same rows.
    void toRun();
    void fromRun();
    void dropUnstored(int failedRecNo);
    int lastStored_ = 0;      // the highest record number written through this sink
    bool skipBackup_ = false; // a row just failed: the backup that follows is left out

    ResultFiles& files_;
    Source source_;
    TRunResult* run_;
};

} // namespace tav
