// The calibration flag of the stored records: every record of a sequence row,
// its sample row and its replicates, names the calibration the row belongs to,
// over several runs on one result file, with reslopes and reloads between runs.
#include "RunHarness.h"
#include "analysis/calibration/ResultCalibrations.h"
#include "analysis/results/ResultPaths.h"
#include "records/StreamRec.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace tav;
using namespace tav::test;

namespace {

struct Stored {
    int node;
    QString runs, type, name, calFlag;
};

// The records of a result file's work copy, decoded from its bytes.
QList<Stored> storedRecords(const QString& resultFile) {
    QFile f(WorkCopyName(resultFile));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    QList<Stored> out;
    const int n = ResultFiles::StoredRecords(resultFile);
    const qint64 header = bytes.size() - qint64(n) * TResPointRec::Size;
    EXPECT_EQ(header, ResultHeaderSize);
    auto rec = std::make_unique<TResPointRec>();
    for (int k = 0; k < n && header >= 0; ++k) {
        rec->read(bytes.constData() + header + qint64(k) * TResPointRec::Size);
        out.append({rec->rNodeID, rec->rRuns.str(), rec->rType.str(), rec->rName.str(), rec->rCalFlag.str()});
    }
    return out;
}

// What the window does after it opens a result file: new calibrations go on
// after the flags the file holds.
void reloadResultFile(RunHarness& h, RunSlot& s) {
    const QString file = s.files->CurrentResFile;
    s.files->WaitForBackup();
    h.dialogs.answers.enqueue(MsgResult::Yes); // save the current results
    s.files->CloseResultFile(false);
    ASSERT_TRUE(s.files->LoadResultFile(file));
    h.dialogs.shown.clear();
    int highest = -1;
    for (const TStoredCalibration& block : ReadResultCalibrations(WorkCopyName(file)))
        highest = std::max(highest, TCalibration::FlagNumber(block.calFlag));
    s.cal->ContinueFlagsFrom(highest);
}

QString describe(const Stored& r) {
    return QStringLiteral("%1 %2 %3 %4").arg(r.type, r.name, r.runs, r.calFlag);
}

} // namespace

// A sequence that starts a new calibration with standards of 1, 2 or 3 runs,
// a sample, and (with a reslope) a blank, a QC check, a reslope row and a
// second sample, run three times on one result file, the file reloaded
// between runs or not. Each run's standards, sample, blank and check carry
// that run's calibration; the reslope row and the sample after it the
// reslope's; no record, replicate or sample row, keeps the flag of the
// calibration before.
TEST(CalibrationFlagRun, EveryRecordOfARowCarriesItsCalibrationsFlag) {
    for (const int runs : {1, 2, 3}) {
        for (const bool reslope : {false, true}) {
            for (const bool reload : {false, true}) {
                SCOPED_TRACE(QStringLiteral("runs %1%2%3")
                                 .arg(runs)
                                 .arg(reslope ? ", reslope" : "")
                                 .arg(reload ? ", reload" : "")
                                 .toStdString());
                RunHarness h;
                RunSlot& s = h.AddSlot(
                    {.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1, .resultFile = true});
                const QString n = QString::number(runs);
                s.peakOf["A"] = 150;
                s.peakOf["B"] = 120;
                s.peakOf["15"] = 160; // reads 16 against 15 expected: a reslope of 6.67 %
                s.Rows({{"1", n, "Cal", "10", "new"}, {"2", n, "Cal", "20"}, {"3", n, "Sample", "A", "", "1", "1"}});
                s.peakOf["Blk"] = 3;
                s.peakOf["q"] = 100;
                if (reslope)
                    s.Rows({{"4", n, "Blank Sub", "Blk"},
                            {"5", n, "QC", "q", "Ignore", "0", "100"},
                            {"6", n, "Reslope", "15", "Ignore", "0", "100"},
                            {"7", n, "Sample", "B", "", "1", "1"}});

                QList<Stored> expected;
                int next = 0; // number of the next calibration's flag
                for (int pass = 0; pass < 3; ++pass) {
                    SCOPED_TRACE(pass + 1);
                    s.run.RowNumber = 0;
                    ASSERT_TRUE(s.engine->Start());
                    h.RunUntilDone(4000);
                    ASSERT_FALSE(s.engine->Running());
                    EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join('|').toStdString();

                    auto rowRecords = [&](const QString& type, const QString& name, int flagNo) {
                        const QString flag = TCalibration::FlagName(flagNo);
                        if (runs == 1) {
                            expected.append({0, "1", type, name, flag});
                            return;
                        }
                        expected.append({0, n, type, name, flag});
                        for (int k = 1; k <= runs; ++k)
                            expected.append({1, QStringLiteral("%1/%2").arg(k).arg(runs), "----", "----", flag});
                    };
                    const int cal = next++;
                    rowRecords("Cal", "10", cal);
                    rowRecords("Cal", "20", cal);
                    rowRecords("Sample", "A", cal);
                    if (reslope) {
                        rowRecords("Blank Sub", "Blk", cal);
                        rowRecords("QC", "q", cal);
                        const int resloped = next++;
                        rowRecords("Reslope", "15", resloped);
                        rowRecords("Sample", "B", resloped);
                    }
                    s.files->WaitForBackup();
                    const QList<Stored> stored = storedRecords(s.files->CurrentResFile);
                    QStringList got, want;
                    for (const Stored& r : stored)
                        got << describe(r);
                    for (const Stored& r : expected)
                        want << describe(r);
                    EXPECT_EQ(got, want);
                    // One library entry per calibration.
                    EXPECT_EQ(s.cal->LibraryEntries(), next);
                    if (reload)
                        reloadResultFile(h, s);
                }
            }
        }
    }
}

// The editor's recalculation on such a file: a change of the second
// calibration ("C1") recalculates the sample of the second run with all its
// replicates, and nothing of the first run ("D"), whose rows keep their values.
TEST(CalibrationFlagRun, RecalculationTakesTheRowsOfItsCalibrationWithTheirReplicates) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1, .resultFile = true});
    s.peakOf["A"] = 150;
    s.Rows({{"1", "2", "Cal", "10", "new"}, {"2", "2", "Cal", "20"}, {"3", "2", "Sample", "A", "", "1", "1"}});
    for (int pass = 0; pass < 2; ++pass) {
        s.run.RowNumber = 0;
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(4000);
    }
    reloadResultFile(h, s);
    const QStringList before = [&] {
        QStringList l;
        for (const Stored& r : storedRecords(s.files->CurrentResFile))
            l << describe(r);
        return l;
    }();
    ASSERT_EQ(before.size(), 18);
    EXPECT_EQ(before.mid(9, 3), (QStringList{"Cal 10 2 C1", "---- ---- 1/2 C1", "---- ---- 2/2 C1"}));

    // Slope 5 instead of 10: the C1 sample and its replicates read 30, not 15.
    s.recalc->RecalculateResults('C', 0, 5, "C1", 0, 0, 0, 0, 0, 0, 1);
    s.files->WaitForBackup();
    auto item = [&](int id) { return static_cast<TTreeItem*>(s.files->TreeManager().GetItem(id)); };
    QStringList recalculated;
    for (int id = 1; id <= 18; ++id)
        if (item(id)->Attribute11.contains("RC"))
            recalculated << QString::number(id);
    EXPECT_EQ(recalculated, (QStringList{"16", "17", "18"}));
    for (int id : {16, 17, 18})
        EXPECT_NEAR(StrToFloatDef(item(id)->Attribute6, 0), 30.0, 0.01) << id;
    for (int id : {7, 8, 9})
        EXPECT_NEAR(StrToFloatDef(item(id)->Attribute6, 0), 15.0, 0.01) << id;
}
