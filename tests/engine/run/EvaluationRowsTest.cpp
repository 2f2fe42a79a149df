/*
 * Drives StoreRunRows one replicate at a time and checks the tree rows, the stored records and the
 * values it leaves in the run and result. Each store() call puts one set of measured values into
 * the shared result and passes it on with the fixture's run, settings and statistics. The fake
 * sink turns every written row into a record through MakeResultRecord, so a test can compare what
 * a row shows with what is stored. State carries over from call to call, so replicates must be
 * stored in order, with RunCount set before each one.
 */
#include "ListSink.h"

#include "engine/run/EvaluationRows.h"
#include "platform/NumText.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stdexcept>

using namespace tav;

namespace {

// The results tree and the work copy of a slot, as plain lists: the records
// are built as the result files would append them.
struct FakeSink : tav::test::ListSink {
    std::vector<std::unique_ptr<TResPointRec>> records; // record n at index n - 1
    std::vector<std::string> log;
    int backups = 0;
    bool failWrites = false;

    void WriteResultRecord(bool overwrite, const TTreeItem& item, int nodeFlag, int recNo, const TPlotData* raw,
                           int n) override {
        // Thrown before the log and the records change, so a failed write leaves no trace in
        // either.
        if (failWrites)
            throw std::runtime_error("disk full");
        log.push_back((overwrite ? "overwrite " : "append ") + std::to_string(recNo));
        auto rec = std::make_unique<TResPointRec>();
        MakeResultRecord(*rec, item, nodeFlag, TMethodRec(), 0, TCalibrationRec(), raw, n);
        if (overwrite) {
            // A fatal assertion in a void function leaves only that function: the test goes on,
            // with this record not stored.
            ASSERT_LE(recNo, int(records.size()));
            records[size_t(recNo - 1)] = std::move(rec);
        } else {
            ASSERT_EQ(recNo, int(records.size()) + 1); // appended in id order, no gap
            records.push_back(std::move(rec));
        }
    }
    void BackupResultFile() override { ++backups; }
};

// The statistics and the result live as long as the test, which lets the means build up over
// several store() calls.
struct Rows : testing::Test {
    FakeSink sink;
    TRowHooks hooks;
    TRowSettings settings;
    TASequenceRun run;
    TRunResult result;
    TReplicateStats stats;
    int calPoints = 0;
    void SetUp() override {
        DecimalSeparator() = QLatin1Char('.');
        settings.MeasureMode = "Height";
        settings.MthName = "As";
        settings.Unit = "ppt";
        // Changing the slope inside the hook shows whether a row was filled before or after the
        // calibration point was added.
        hooks.AddCalibrationPoint = [this] {
            ++calPoints;
            result.Slope = 2; // the page refits
        };
        run.ErrorMsg = "----";
        run.CalFlag = "D";
        result.Slope = 1;
    }
    void store(float conc, float ht, float area = 0, float baseline = 0) {
        result.ConcValue = conc;
        result.PeakHtValue = ht;
        result.PeakAreaValue = area;
        result.BaselineValue = baseline;
        // A fresh measurement each time, so rows stored this way carry no note; a test that needs
        // one calls StoreRunRows itself.
        TMeasuredRun m;
        StoreRunRows(sink, hooks, settings, run, result, stats, m, nullptr);
    }
};

TEST_F(Rows, ReplicatesRewriteTheirParentWithMeansAndSpread) {
    run.SType = "Sample";
    run.NumOfRuns = 3;
    run.SamplerPos = "7";
    result.rParentNode = sink.AddResultItem(-1); // made when the row was read
    const float conc[] = {1.0f, 1.2f, 1.4f};
    for (int i = 1; i <= 3; ++i) {
        run.RunCount = i;
        store(conc[i - 1], 10.0f * float(i));
        TTreeItem* parent = sink.items[0].get();
        if (i == 1) {
            EXPECT_EQ(parent->Attribute6, "1.000000");
            EXPECT_EQ(parent->Attribute17, "----");
        }
        // Mean so far: (1.0 + 1.2) / 2.
        if (i == 2)
            EXPECT_EQ(parent->Attribute6, "1.100000");
    }
    // The first run appends parent and replicate; each later run rewrites record 1 before
    // appending its own replicate.
    EXPECT_EQ(sink.log, (std::vector<std::string>{"append 1", "append 2", "overwrite 1", "append 3", "overwrite 1",
                                                  "append 4"}));
    // One backup per stored run, not per record: six writes, three backups.
    EXPECT_EQ(sink.backups, 3);
    ASSERT_EQ(sink.records.size(), 4u);
    EXPECT_EQ(sink.records[0]->rNodeID, 0);
    EXPECT_FLOAT_EQ(sink.records[0]->rConc, 1.2f);
    EXPECT_FLOAT_EQ(sink.records[0]->rPeakHt, 20);
    // Deviations -0.2, 0 and 0.2 give sqrt(0.08 / 2) = 0.2.
    EXPECT_NEAR(sink.records[0]->rSD, 0.2f, 1e-6);
    // 0.2 / 1.2 * 100 is 16.6667; the tight tolerance passes only because the record holds the
    // value rounded to two decimals.
    EXPECT_NEAR(sink.records[0]->rRSD, 16.67f, 1e-6);
    EXPECT_EQ(sink.records[0]->rRuns.str(), "3");
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(sink.records[size_t(i)]->rNodeID, 1);
        EXPECT_EQ(sink.records[size_t(i)]->rRuns.str(), QStringLiteral("%1/3").arg(i));
        EXPECT_FLOAT_EQ(sink.records[size_t(i)]->rConc, conc[i - 1]);
    }
}

TEST_F(Rows, IdenticalReplicatesHaveNoSpread) {
    run.SType = "Sample";
    run.NumOfRuns = 3;
    result.rParentNode = sink.AddResultItem(-1);
    for (int i = 1; i <= 3; ++i) {
        run.RunCount = i;
        store(4321.987f, 9876.5f);
    }
    EXPECT_EQ(sink.items[0]->Attribute17, "0.000000");
    EXPECT_EQ(sink.items[0]->Attribute18, "0.00");
    EXPECT_EQ(sink.records[0]->rSD, 0.0f);
}

TEST_F(Rows, CalReplicatesEnterTheMeanStandardOnTheLastRun) {
    run.SType = "Cal";
    run.SName = "10";
    run.NumOfRuns = 2;
    result.rParentNode = sink.AddResultItem(-1);
    run.RunCount = 1;
    store(10, 100, 5);
    EXPECT_EQ(calPoints, 0);
    run.RunCount = 2;
    store(10, 110, 7);
    EXPECT_EQ(calPoints, 1);
    // The last run replaces its own height of 110 in the result by the mean of 100 and 110; the
    // area becomes the mean of 5 and 7.
    EXPECT_FLOAT_EQ(result.PeakHtValue, 105);
    EXPECT_FLOAT_EQ(result.PeakAreaValue, 6);
    EXPECT_EQ(sink.items[2]->Attribute12, "2.000000"); // slope after the refit
    EXPECT_EQ(sink.items[0]->Attribute6, "10");        // a standard shows its name
    // Heights 5 either side of the mean: sqrt(50 / 1).
    EXPECT_EQ(sink.items[0]->Attribute17, "7.071068"); // SD of the peak heights
}

TEST_F(Rows, BlankSubReplicatesKeepTheMeanOfTheMode) {
    run.SType = "Blank Sub";
    run.NumOfRuns = 2;
    settings.MeasureMode = "Area";
    result.rParentNode = sink.AddResultItem(-1);
    run.RunCount = 1;
    store(0, 4, 10);
    run.RunCount = 2;
    store(0, 6, 20);
    // Mean of the areas 10 and 20; the heights would give 5. In area mode BlankPkHt therefore
    // holds an area.
    EXPECT_FLOAT_EQ(result.BlankPkHt, 15);
}

TEST_F(Rows, CalibrationBlanksAndStandardsFormTheirTree) {
    run.SType = "Cal";
    run.NumOfRuns = 1;
    run.SName = "blank1";
    store(-1996, 1);
    // The first blank makes two rows, a "BlankM" parent and its own "Blank1" child, and leaves the
    // parent's name in the run.
    EXPECT_EQ(run.SName, "BlankM");
    // Carries the parent's id over to the next call, so that the second blank joins the same
    // parent.
    result.rParentId = sink.parentId;
    run.SName = "Blank2";
    store(-2996, 2);
    run.SName = "5";
    store(5, 50);
    ASSERT_EQ(sink.items.size(), 4u);
    EXPECT_EQ(sink.items[0]->Attribute4, "BlankM");
    EXPECT_EQ(sink.items[0]->FParentId, -1);
    EXPECT_EQ(sink.items[1]->Attribute4, "Blank1");
    EXPECT_EQ(sink.items[1]->Attribute6, "Blank1");
    EXPECT_EQ(sink.items[1]->Attribute5, "");
    EXPECT_EQ(sink.items[1]->FParentId, 1);
    EXPECT_EQ(sink.items[2]->Attribute4, "Blank2");
    EXPECT_EQ(sink.items[2]->FParentId, 1);
    EXPECT_EQ(sink.items[3]->FParentId, -1);
    // With a single run each row is also its last, so both blanks and the standard enter the
    // calibration at once.
    EXPECT_EQ(calPoints, 3);
    ASSERT_EQ(sink.records.size(), 4u);
    const int flags[] = {0, 1, 1, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sink.records[size_t(i)]->rNodeID, flags[i]) << i;
    // The row shows the blank's name as its concentration, while its record keeps the number.
    EXPECT_FLOAT_EQ(sink.records[1]->rConc, -1996);
    EXPECT_FLOAT_EQ(sink.records[2]->rConc, -2996);
    EXPECT_EQ(sink.backups, 3);
}

TEST_F(Rows, FlagsMessagesAndNothingForZeroRuns) {
    run.SType = "Sample";
    run.NumOfRuns = 1;
    settings.MthBlankSub = true;
    result.BlankRun = true;
    run.ErrorMsg = "Extrapolated";
    TMeasuredRun m;
    m.Note = "AvHt window short";
    result.ConcValue = 1;
    StoreRunRows(sink, hooks, settings, run, result, stats, m, nullptr);
    EXPECT_EQ(sink.items[0]->Attribute11, "B");
    // Mark and note together in the form the 20-character field keeps whole; the
    // row shows what its record holds.
    EXPECT_EQ(sink.items[0]->Attribute10, "Extrap., AvHt short");
    EXPECT_EQ(sink.records[0]->rError.str(), "Extrap., AvHt short");

    run.SType = "QC + IBSUB";
    store(1, 1);
    // Blank subtraction is still on and a blank was run, yet this type gets its "B" only after
    // FitIndex changes below.
    EXPECT_EQ(sink.items[1]->Attribute11, "");
    settings.FitIndex = 5;
    store(1, 1);
    EXPECT_EQ(sink.items[2]->Attribute11, "B");

    const size_t before = sink.items.size();
    run.NumOfRuns = 0;
    store(1, 1);
    EXPECT_EQ(sink.items.size(), before);
}

TEST_F(Rows, BackupFollowsAFailedWrite) {
    run.SType = "Sample";
    run.NumOfRuns = 1;
    sink.failWrites = true;
    // The exception must reach the caller and the backup must still be made on the way out.
    EXPECT_THROW(store(1, 1), std::runtime_error);
    EXPECT_EQ(sink.backups, 1);
}

} // namespace
