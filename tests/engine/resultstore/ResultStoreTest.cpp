#include "analysis/results/ResultFixture.h"
#include "engine/run/EvaluationRows.h"
#include "engine/run/ResultFilesSink.h"

#include <functional>
#include <memory>
#include <csignal>
#include <sys/resource.h>

using namespace tav;
using namespace tav::test;

namespace {

constexpr qint64 R = TResPointRec::Size;

class ResultStore : public ResultTest {
public:
    void SetUp() override {
        ResultTest::SetUp();
        fresh();
    }
    // A slot with a named result file and nothing stored.
    void fresh() {
        sink.reset();
        files.reset();
        QFile::remove(WorkCopyName(res("store.rsf")));
        QFile::remove(tmp.file("Backup/store.bak"));
        file = res("store.rsf");
        files = std::make_unique<ResultFiles>(1, host, registryFile());
        files->CurrentResFile = file;
        method.MthName = "As low";
        method.MthMeasureMode = "Height";
        cal.CalUnit = 2;
        ResultFilesSink::Source source;
        source.Method = [this] { return method; };
        source.ReslopeFactor = [this] { return reslope; };
        source.Calibration = [this] { return cal; };
        sink = std::make_unique<ResultFilesSink>(*files, source);
        settings.MeasureMode = "Height";
        settings.MthName = "As low";
        settings.Unit = "ppb";
        raw.clear();
        for (int i = 0; i < 50; ++i)
            raw.push_back({float(i), float(i) * 0.25f});
    }

    // One replicate of a row, stored as the evaluation stores it.
    void replicate(const QString& type, const QString& name, int runs, int runCount, float conc) {
        run.SType = type;
        run.SName = name;
        run.NumOfRuns = runs;
        run.RunCount = runCount;
        run.ErrorMsg = "----";
        run.SamplerPos = "3";
        if (runCount == 1) {
            stats.Clear();
            result.rParentNode = runs > 1 ? sink->AddResultItem(-1) : nullptr; // the row step's sample row
        }
        result.ConcValue = conc;
        result.PeakHtValue = conc * 10;
        result.PeakAreaValue = conc * 20;
        TMeasuredRun measured;
        measured.RawCount = int(raw.size());
        StoreRunRows(*sink, hooks, settings, run, result, stats, measured, raw.data());
    }

    // Ids and parent ids of the rows of a tree, in id order.
    static std::vector<std::pair<int, int>> rowsOf(ResultFiles& rf) {
        std::vector<std::pair<int, int>> v;
        TTreeManager& m = rf.TreeManager();
        for (int i = 0; i < m.CountItems(); ++i)
            if (m.ItemByIndex(i)->GetId() >= 1)
                v.emplace_back(m.ItemByIndex(i)->GetId(), m.ItemByIndex(i)->GetParentId());
        return v;
    }

    // The rows a fresh open of the result's work copy builds.
    std::vector<std::pair<int, int>> reopened() {
        ResultFiles other(2, host, tmp.file("other.ini"));
        EXPECT_TRUE(other.LoadResultFile(file));
        return rowsOf(other);
    }

    QString file;
    std::unique_ptr<ResultFiles> files;
    std::unique_ptr<ResultFilesSink> sink;
    TMethodRec method;
    TCalibrationRec cal;
    float reslope = 3.5f;
    TRowHooks hooks;
    TRowSettings settings;
    TASequenceRun run;
    TRunResult result;
    TReplicateStats stats;
    std::vector<TPlotData> raw;
};

TEST_F(ResultStore, RowsOfARunLandInTheWorkCopyTheTreeAndTheBackup) {
    for (int k = 1; k <= 3; ++k)
        replicate("Sample", "S1", 3, k, 1.0f + float(k));
    replicate("Sample", "S2", 1, 1, 7.0f);
    files->WaitForBackup();

    // Sample row 1 with its replicates 2..4, then the single sample 5.
    const std::vector<std::pair<int, int>> expected{{1, -1}, {2, 1}, {3, 1}, {4, 1}, {5, -1}};
    EXPECT_EQ(rowsOf(*files), expected);
    ASSERT_EQ(ResultFiles::StoredRecords(file), 5);

    const QByteArray work = readFile(WorkCopyName(file));
    auto rec = std::make_unique<TResPointRec>();
    rec->read(work.constData() + 32); // the sample row, rewritten with the means
    EXPECT_EQ(rec->rNodeID, 0);
    EXPECT_FLOAT_EQ(rec->rConc, 3.0f);
    EXPECT_FLOAT_EQ(rec->rPeakHt, 30.0f);
    EXPECT_EQ(rec->rMethod.MthName.str(), "As low");
    EXPECT_EQ(rec->rCalPoints.CalUnit, 2);
    EXPECT_FLOAT_EQ(rec->rReslopeFct, 3.5f);
    rec->read(work.constData() + 32 + 3 * R); // third replicate
    EXPECT_EQ(rec->rNodeID, 1);
    EXPECT_EQ(rec->rRuns.str(), "3/3");
    EXPECT_FLOAT_EQ(rec->rConc, 4.0f);
    ASSERT_EQ(rec->rNumRawData, 50);
    EXPECT_FLOAT_EQ(rec->rRawData[49].YValues, 49 * 0.25f);

    EXPECT_EQ(toolExpand(tmp.file("Backup/store.bak")), work);
    EXPECT_EQ(reopened(), expected);
}

TEST_F(ResultStore, WithoutAResultFileNothingIsStored) {
    files->CurrentResFile.clear();
    TTreeItem* row = sink->AddResultItem(-1);
    EXPECT_THROW(sink->WriteResultRecord(false, *row, 0, 1, raw.data(), 10), RecordError);
    sink->BackupResultFile();
    files->WaitForBackup();
    EXPECT_FALSE(QFile::exists(WorkCopyName(file)));
    EXPECT_FALSE(QFile::exists(tmp.file("Backup/store.bak")));
}

// After an abort the tree and the work copy hold the same rows, and the id counter
// follows them: the next row is stored as the next record, nothing is written over.
TEST_F(ResultStore, AbortKeepsTreeAndWorkCopyInStep) {
    struct Case {
        const char* name;
        std::function<void(ResultStore&)> abort; // what the aborted run left
        int kept;
        std::vector<std::pair<int, int>> rows;
    };
    const std::vector<Case> cases{
        {"rows of the sample in flight removed, counter reset",
         [](ResultStore& t) {
             for (int id : {4, 3, 2})
                 t.files->TreeManager().DelItem(id);
             t.files->Tree().Recalc();
             t.files->RunResult().rIDsCounter = 0;
         },
         1,
         {{1, -1}, {2, -1}}},
        {"rows kept, counter reset",
         [](ResultStore& t) { t.files->RunResult().rIDsCounter = 0; },
         4,
         {{1, -1}, {2, -1}, {3, 2}, {4, 2}, {5, -1}}},
        {"a row added whose record was never written",
         [](ResultStore& t) { t.sink->AddResultSubItem(); },
         4,
         {{1, -1}, {2, -1}, {3, 2}, {4, 2}, {5, -1}}},
        {"nothing was stored yet",
         [](ResultStore& t) {
             for (int id : {4, 3, 2, 1})
                 t.files->TreeManager().DelItem(id);
             t.files->Tree().Recalc();
         },
         0,
         {{1, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();

        replicate("Sample", "A", 1, 1, 1.0f);
        replicate("Sample", "B", 3, 1, 2.0f);
        replicate("Sample", "B", 3, 2, 2.5f); // aborted before the third replicate
        ASSERT_EQ(ResultFiles::StoredRecords(file), 4);
        c.abort(*this);

        EXPECT_EQ(sink->KeepInStep(), c.kept);
        EXPECT_EQ(ResultFiles::StoredRecords(file), c.kept);
        EXPECT_EQ(QFileInfo(WorkCopyName(file)).size(), 32 + c.kept * R);
        EXPECT_EQ(files->RunResult().rIDsCounter, c.kept);

        replicate("Sample", "C", 1, 1, 9.0f); // the next row of the run
        files->WaitForBackup();
        EXPECT_EQ(rowsOf(*files), c.rows);
        EXPECT_EQ(reopened(), c.rows);
        const QByteArray work = readFile(WorkCopyName(file));
        auto last = std::make_unique<TResPointRec>();
        last->read(work.constData() + 32 + c.kept * R);
        EXPECT_EQ(last->rName.str(), "C");
        if (c.kept > 0) {
            last->read(work.constData() + 32);
            EXPECT_EQ(last->rName.str(), "A");
        }
        EXPECT_EQ(toolExpand(tmp.file("Backup/store.bak")), work);
    }
}

// The engine's own abort within a sample of several replicates: the sink bound to
// the engine's run result removes that sample's rows and records, the engine's
// row bookkeeping follows, and the next row is stored as the next record.
TEST_F(ResultStore, AbortInASampleOfReplicatesRemovesItThroughTheEnginesRunResult) {
    ResultFilesSink::Source source;
    source.Method = [this] { return method; };
    sink = std::make_unique<ResultFilesSink>(*files, source, &result);
    result.rTreeManager = &files->TreeManager();
    result.rTree = &files->Tree();
    auto store = [&](const QString& name, int runs, int runCount) {
        run.SType = "Sample";
        run.SName = name;
        run.NumOfRuns = runs;
        run.RunCount = runCount;
        run.ErrorMsg = "----";
        if (runCount == 1) {
            stats.Clear();
            if (runs > 1)
                sink->AddResultItem(-1); // the row step; the sink tells the run result
        }
        result.ConcValue = 1.0f;
        TMeasuredRun measured;
        measured.RawCount = int(raw.size());
        StoreRunRows(*sink, hooks, settings, run, result, stats, measured, raw.data());
    };
    store("A", 2, 1);
    store("A", 2, 2);
    store("B", 3, 1);
    store("B", 3, 2); // aborted here
    EXPECT_EQ(rowsOf(*files), (std::vector<std::pair<int, int>>{{1, -1}, {2, 1}, {3, 1}, {4, -1}, {5, 4}, {6, 4}}));
    EXPECT_EQ(result.rParentId, 4);
    ASSERT_EQ(ResultFiles::StoredRecords(file), 6);

    sink->DeleteCurrentResult();
    files->WaitForBackup();
    const std::vector<std::pair<int, int>> kept{{1, -1}, {2, 1}, {3, 1}};
    EXPECT_EQ(rowsOf(*files), kept);
    EXPECT_EQ(ResultFiles::StoredRecords(file), 3);
    EXPECT_EQ(result.rIDsCounter, 3);
    EXPECT_EQ(files->RunResult().rIDsCounter, 3);
    EXPECT_EQ(result.rParentNode, nullptr);
    EXPECT_EQ(toolExpand(tmp.file("Backup/store.bak")), readFile(WorkCopyName(file)));

    // Nothing in flight: a second call removes nothing.
    sink->DeleteCurrentResult();
    EXPECT_EQ(rowsOf(*files), kept);

    store("C", 2, 1);
    store("C", 2, 2);
    files->WaitForBackup();
    const std::vector<std::pair<int, int>> after{{1, -1}, {2, 1}, {3, 1}, {4, -1}, {5, 4}, {6, 4}};
    EXPECT_EQ(rowsOf(*files), after);
    EXPECT_EQ(reopened(), after);
    auto rec = std::make_unique<TResPointRec>();
    const QByteArray work = readFile(WorkCopyName(file));
    rec->read(work.constData() + 32 + 3 * R);
    EXPECT_EQ(rec->rName.str(), "C");
    EXPECT_EQ(toolExpand(tmp.file("Backup/store.bak")), work);
}

} // namespace

// A row that cannot be stored (here: the file may grow no further, as on a full
// disk) raises one storage error naming the file and why; the rows the file lacks
// leave the tree and no sample row is current, so a later run on the same file
// stores its rows in step: each replicate once, no "Range check error".
TEST_F(ResultStore, ARowThatCannotBeStoredLeavesOnlyStoredRowsAndTheNextRunStoresInStep) {
    replicate("Sample", "S1", 2, 1, 1.0f);
    replicate("Sample", "S1", 2, 2, 2.0f);
    files->WaitForBackup();
    ASSERT_EQ(ResultFiles::StoredRecords(file), 3);

    // The work copy may not grow for one row.
    const QString work = WorkCopyName(file);
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = was;
    full.rlim_cur = rlim_t(QFileInfo(work).size());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    try {
        replicate("Sample", "S2", 2, 1, 3.0f);
        ADD_FAILURE() << "stored into a folder";
    } catch (const ResultStorageError& e) {
        EXPECT_TRUE(e.text().contains(work)) << e.text().toStdString();
    }
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);
    ::signal(SIGXFSZ, oldSignal);
    files->WaitForBackup();
    EXPECT_EQ(rowsOf(*files), (std::vector<std::pair<int, int>>{{1, -1}, {2, 1}, {3, 1}}));
    EXPECT_EQ(files->RunResult().rParentId, -1);
    EXPECT_EQ(files->RunResult().rIDsCounter, 3);

    // Room again: the next run's rows are the next records.
    dialogs.shown.clear();
    for (int k = 1; k <= 3; ++k)
        replicate("Sample", "S3", 3, k, 4.0f);
    files->WaitForBackup();
    const std::vector<std::pair<int, int>> expected{{1, -1}, {2, 1}, {3, 1}, {4, -1}, {5, 4}, {6, 4}, {7, 4}};
    EXPECT_EQ(rowsOf(*files), expected);
    EXPECT_EQ(ResultFiles::StoredRecords(file), 7);
    EXPECT_EQ(reopened(), expected);
    EXPECT_EQ(dialogs.texts(), QStringList());
}

// A row whose earlier rows are not in the file is refused, never stored as
// another record number.
TEST_F(ResultStore, ARowOutOfStepWithTheFileIsRefused) {
    replicate("Sample", "A", 1, 1, 1.0f);
    TTreeItem* lost = sink->AddResultItem(-1); // its record never written
    TTreeItem* next = sink->AddResultItem(-1);
    ASSERT_EQ(next->GetId(), 3);
    EXPECT_THROW(sink->WriteResultRecord(false, *next, 0, next->GetId(), raw.data(), 10), ResultStorageError);
    (void)lost;
    EXPECT_EQ(ResultFiles::StoredRecords(file), 1);
    EXPECT_EQ(rowsOf(*files), (std::vector<std::pair<int, int>>{{1, -1}}));
}
