/*
 * Checks that record rewrites and appends made while a RecordBatch lives on a ResultFiles leave
 * the same bytes in the work copy as writes made one by one, also with a backup running or the
 * work copy missing or renamed. The fixture fills a result file, patches records at field offsets
 * and appends one more; the tests then read the work copy from disk and compare. Some of those
 * reads happen with the batch still open, so patched bytes must have reached the file by then.
 */
#include "ResultFixture.h"
#include "records/RecordBytes.h"
#include "records/ResultRecords.h"

using namespace tav;
using namespace tav::test;

namespace {

// Records follow a 32-byte header and count from 1, so record k starts at 32 + (k - 1) * R.
constexpr qint64 R = TResPointRec::Size;
constexpr int kRows = 12;

class RecordBatchTest : public ResultTest {
protected:
    // kRows records in the work copy of file, every third a sample with 3600 points.
    void fill(ResultFiles& rf, const QString& file) {
        for (int k = 1; k <= kRows; ++k)
            write(rf, file, row(QString("S%1").arg(k), k, k), k % 3 ? 1 : 0, k, false, k % 3 ? 7 : 3600);
    }

    // Record k of file rewritten in place as a recalculation for code leaves it.
    static void change(ResultFiles& rf, const QString& file, int k, char code) {
        using L = ResLayout<9>;
        rf.PatchResultRecord(file, k, [&](char* b) {
            // The value carries the record number, so a read back shows which record was patched:
            // record 120 gets 1200.
            rec::putF32(b, L::rConc, k * 10.0f);
            rec::putF32(b, L::rSlope, 2.5f);
            ShortString<20> flag;
            flag = QStringLiteral("RC");
            flag.write(b, L::rFlag);
            // 'C' matches none of these branches and changes only the three fields above; the
            // other codes add their own on top.
            if (code == 'D') {
                rec::putF32(b, L::rMass, 0.5f);
                rec::putF32(b, L::rVolume, 25);
                rec::putF32(b, L::rDilution, 50);
            }
            if (code == 'E')
                rec::putF32(b, L::rIntercept, 0.25f);
            if (code == 'R') {
                TCalibrationRec current;
                current.NumPoints = 5;
                current.write(b + L::rCalPoints);
            }
        });
    }

    // Every row rewritten for code, then one appended: inside a batch or one by one.
    void rewrite(ResultFiles& rf, const QString& file, char code) {
        for (int k = 1; k <= kRows; ++k)
            change(rf, file, k, code);
        // Record 13 makes the file grow in the middle of the rewriting, and the patch after it
        // goes back to record 2, so a batch must cope with both the new size and a step backwards.
        write(rf, file, row("new", 1, 1), 0, kRows + 1);
        change(rf, file, 2, code);
    }
};

TEST_F(RecordBatchTest, BatchWritesTheSameBytesAsSingleWrites) {
    for (const char code : {'C', 'D', 'E', 'R'}) {
        SCOPED_TRACE(code);
        ResultFiles rf(1, host, registryFile());
        const QString single = res(QString("single%1.rsf").arg(code));
        const QString batched = res(QString("batched%1.rsf").arg(code));
        fill(rf, single);
        fill(rf, batched);
        const QByteArray before = readFile(WorkCopyName(single));
        rewrite(rf, single, code);
        {
            ResultFiles::RecordBatch batch(rf);
            // Destroyed before the outer batch, in reverse order of declaration; both have ended
            // when the files are compared.
            ResultFiles::RecordBatch nested(rf);
            rewrite(rf, batched, code);
        }
        const QByteArray after = readFile(WorkCopyName(single));
        EXPECT_EQ(after.size(), 32 + (kRows + 1) * R);
        // Rules out a rewrite that changed nothing, with which the comparison below would pass
        // without proving anything.
        EXPECT_NE(after.left(32 + kRows * R), before);
        EXPECT_TRUE(readFile(WorkCopyName(batched)) == after);
    }
}

TEST_F(RecordBatchTest, RecordsRewrittenInABatchDuringABackupReachItWhole) {
    ResultFiles rf(1, host, registryFile());
    const QString file = res("big.rsf");
    for (int k = 1; k <= 120; ++k)
        write(rf, file, row(QString("S%1").arg(k), k, k), 0, k, false, 3600);
    QByteArray snapshot;
    {
        ResultFiles::RecordBatch batch(rf);
        change(rf, file, 1, 'R'); // opened before the backup starts
        snapshot = readFile(WorkCopyName(file));
        rf.BackupResultFile(file);
        // Runs backwards, so record 1, already patched before the backup began, is written last.
        for (int k = 120; k >= 1; --k)
            change(rf, file, k, 'R');
        write(rf, file, row("appended", 1, 1), 0, 121);
    }
    rf.WaitForBackup();
    const QByteArray now = readFile(WorkCopyName(file));
    EXPECT_TRUE(piecesOldOrNew(toolExpand(tmp.file("Backup/big.bak")), snapshot, now, recordPieces(120)));
    ASSERT_EQ(now.size(), 32 + 121 * R);
    TResPointRec rec;
    // 119 records stand before record 120, the first one patched after the backup was asked for.
    rec.read(now.constData() + 32 + 119 * R);
    EXPECT_FLOAT_EQ(rec.rConc, 1200);
    EXPECT_EQ(rec.rFlag.str(), "RC");
}

TEST_F(RecordBatchTest, MissingOrMovedWorkCopyIsNotWrittenThroughTheBatch) {
    ResultFiles rf(1, host, registryFile());
    ResultFiles::RecordBatch batch(rf);
    // Reading a missing work copy makes none.
    EXPECT_THROW(change(rf, res("none.rsf"), 1, 'C'), RecordError);
    EXPECT_FALSE(QFile::exists(res("none.~rsf")));

    // Save As moves the work copy: the old name no longer reaches it.
    rf.CurrentResFile = res("a.rsf");
    fill(rf, res("a.rsf"));
    // Takes the batch to the work copy under its old name. A file still held for that name after
    // the move would accept the next patch, which must throw instead and leave the moved bytes
    // alone.
    change(rf, res("a.rsf"), 1, 'C');
    rf.SaveResultFile(res("b.rsf"));
    const QByteArray moved = readFile(res("b.~rsf"));
    ASSERT_EQ(moved.size(), 32 + kRows * R);
    EXPECT_THROW(change(rf, res("a.rsf"), 2, 'C'), RecordError);
    EXPECT_TRUE(readFile(res("b.~rsf")) == moved);
    change(rf, res("b.rsf"), 2, 'R');
    EXPECT_FALSE(readFile(res("b.~rsf")) == moved);
}

} // namespace
