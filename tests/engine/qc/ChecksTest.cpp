#include "QcSlot.h"

#include <gtest/gtest.h>

using namespace tav;
using namespace tav::qctest;

namespace {

const Row cal{"1", "1", "Cal", "10", "", "0.5", "10"};
const Row sample3{"3", "1", "Sample", "S3", "", "1", "1"};

Reading conc(float c) {
    return {c, c};
}

// ---- the judgement at the limits ---------------------------------------------

struct LimitCase {
    const char* type;
    const char* runs;
    float minVal, maxVal;
    std::vector<float> replicates; // concentrations of the replicates
    const char* message;
};

TEST(QcLimits, PassAndFailExactlyAtTheLimits) {
    const LimitCase cases[] = {
        // QC on the concentration as the row shows it
        {"QC", "1", 0.9f, 1.1f, {0.9f}, "Pass"},
        {"QC", "1", 0.9f, 1.1f, {1.1f}, "Pass"},
        {"QC", "1", 0.9f, 1.1f, {0.899999f}, "Fail"},
        {"QC", "1", 0.9f, 1.1f, {1.100001f}, "Fail"},
        // shown with 6 decimals: 1.1000004 reads 1.100000 and passes
        {"QC", "1", 0.9f, 1.1f, {1.1000004f}, "Pass"},
        {"QC + IBSUB", "1", 2, 4, {4}, "Pass"},
        {"QC + IBSUB", "1", 2, 4, {4.01f}, "Fail"},
        // QC with replicates: the mean decides
        {"QC", "3", 1, 2, {0.5f, 2.0f, 0.5f}, "Pass"},
        {"QC", "3", 1, 2, {0.5f, 2.0f, 0.4f}, "Fail"},
        {"QC", "2", 1, 2, {2.5f, 1.5f}, "Pass"},
        // reslope
        {"Reslope", "1", 9, 11, {9}, "Pass"},
        {"Reslope", "1", 9, 11, {11}, "Pass"},
        {"Reslope", "1", 9, 11, {8.99f}, "Fail"},
        {"reslope", "1", 9, 11, {11.01f}, "Fail"},
        {"Reslope", "2", 9, 11, {8, 12}, "Pass"},
        {"Reslope", "2", 9, 11, {8, 9.9f}, "Fail"},
        {"Reslope", "2", 9, 11, {8, 10}, "Pass"}, // mean on the lower limit
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.runs + " first " + std::to_string(c.replicates[0]));
        Slot slot;
        slot.setRows({cal, {"2", c.runs, c.type, "10", "Ignore", FloatToStrGeneral(c.minVal, 7, 4),
                            FloatToStrGeneral(c.maxVal, 7, 4)}});
        size_t n = 0;
        slot.runSequence([&](int row, int) { return row == 2 ? conc(c.replicates[n++]) : conc(1); }, 2);
        ASSERT_EQ(n, c.replicates.size());
        TTreeItem& row = slot.item(1);
        EXPECT_EQ(row.Attribute10, c.message);
        EXPECT_EQ(row.Attribute14, FloatToStrGeneral(c.minVal, 7, 4));
        EXPECT_EQ(row.Attribute15, FloatToStrGeneral(c.maxVal, 7, 4));
        // the record of the work copy carries the verdict
        EXPECT_EQ(slot.sink.records[0]->rError.str(), c.message);
        EXPECT_FLOAT_EQ(slot.sink.records[0]->rMass, c.minVal);
        EXPECT_FLOAT_EQ(slot.sink.records[0]->rVolume, c.maxVal);
    }
}

// Recovery and RPD rows judged against the reference rows of the results tree.
TEST(QcLimits, RecoveryAndRpdAtTheirLimits) {
    struct Case {
        const char* type;
        float a, b; // PR: unspiked and spiked peak heights; RPD: the two duplicates
        const char* message;
        const char* flag;
    };
    const Case cases[] = {
        {"PR", 10, 28, "Pass", "PR=90.0%"},   // ((28 - 10) / 2) / 10 * 100 = 90
        {"PR", 10, 32, "Pass", "PR=110.0%"},
        {"PR", 10, 27.9f, "Fail", "PR=89.5%"},
        {"PR", 10, 32.1f, "Fail", "PR=110.5%"},
        {"RPD", 9, 11, "Pass", "RPD=20.0%"},  // |9 - 11| / 10 * 100 = 20, the minimum of 50 is not tested
        {"RPD", 11, 9, "Pass", "RPD=20.0%"},
        {"RPD", 9, 11.1f, "Fail", "RPD=20.9%"},
        {"RPD", 0, 0, "Pass", "RPD=0.0%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.b));
        Slot slot;
        slot.result.Slope = 2;
        const bool pr = QString(c.type) == "PR";
        slot.setRows({{"2", "1", "Sample", "A", "", "1", "1"},
                      {"5", "1", "Sample", "B", "", "1", "1"},
                      pr ? Row{"4,2", "1", "PR", "10", "Ignore", "90", "110"}
                         : Row{"2,5", "1", "RPD", "", "Ignore", "50", "20"}});
        slot.runSequence([&](int row, int) {
            if (row == 1)
                return Reading{c.a, pr ? c.a : 0.0f};
            if (row == 2)
                return Reading{pr ? 0.0f : c.b, 1.0f};
            return Reading{0, pr ? c.b : 0.0f};
        });
        TTreeItem& row = slot.item(3);
        EXPECT_EQ(row.Attribute10, c.message);
        EXPECT_EQ(row.Attribute11, c.flag);
        EXPECT_EQ(slot.sink.records[2]->rFlag.str(), c.flag);
        if (pr) {
            EXPECT_FLOAT_EQ(slot.run.Dup1Conc, c.a);
            EXPECT_FLOAT_EQ(slot.run.Dup2Conc, c.b);
        }
    }
}

TEST(QcLimits, ReferenceRowsByPositionAndManualDuplicates) {
    Slot slot;
    // Position 2 measured twice: the latest "Sample" row at 2 is the reference;
    // a "Cal" row at 2 never is.
    slot.setRows({{"2", "1", "Sample", "old", "", "1", "1"},
                  {"2", "1", "Sample", "new", "", "1", "1"},
                  {"2", "1", "Cal", "10", "", "", ""},
                  {"4,2", "1", "PR", "5", "Ignore", "0", "1000"},
                  // manual duplicates: a row of three replicates and a single row
                  {"M", "3", "Sample", "D1", "", "1", "1"},
                  {"M", "1", "Sample", "D2", "", "1", "1"},
                  {"M", "1", "RPD", "", "Ignore", "0", "100"}});
    slot.runSequence([](int row, int) {
        switch (row) {
        case 1: return Reading{1, 100};
        case 2: return Reading{1, 20};
        case 3: return Reading{10, 500};
        case 4: return Reading{0, 30}; // spiked
        case 5: return Reading{6, 6};  // mean 6 over three replicates
        case 6: return Reading{10, 10};
        default: return Reading{};
        }
    });
    // PR: ((30 - 20) / 1) / 5 * 100
    EXPECT_EQ(slot.item(4).Attribute11, "PR=200.0%");
    // RPD: 6 and 10 -> 4 / 8 * 100
    TTreeItem& rpd = slot.item(10);
    EXPECT_EQ(rpd.Attribute3, "RPD");
    EXPECT_EQ(rpd.Attribute11, "RPD=50.0%");
    EXPECT_FLOAT_EQ(slot.run.Dup1Conc, 6);
    EXPECT_FLOAT_EQ(slot.run.Dup2Conc, 10);
}

TEST(QcLimits, ReferenceValuesWithoutAReference) {
    TTreeManager manager;
    TTree tree(&manager);
    TRunResult rows;
    rows.rTreeManager = &manager;
    rows.rTree = &tree;
    EXPECT_EQ(FindPrBaseValue(&tree, "2", 0), 0);
    EXPECT_EQ(FindPrBaseValue(nullptr, "2", 0), 0);
    TTreeItem* s = AddResultItem(rows, -1);
    s->Attribute1 = "2";
    s->Attribute3 = "SAMPLE";
    s->Attribute7 = "abc"; // no number
    s->Attribute6 = "";
    AddResultItem(rows, -1)->Attribute3 = "PR";
    EXPECT_EQ(FindPrBaseValue(&tree, "2", 2), 0);
    EXPECT_EQ(FindRpdValue(2, &tree, "2", 2), 0);
    s->Attribute7 = "12.500000";
    EXPECT_FLOAT_EQ(FindPrBaseValue(&tree, "2", 2), 12.5f);
    EXPECT_EQ(FindPrBaseValue(&tree, "3", 2), 0);

    // a recovery that cannot be worked out is 0, not an error escaping the run
    EXPECT_EQ(RecoveryPercent(30, 10, 2, "abc"), 0);
    EXPECT_EQ(RecoveryPercent(30, 10, 2, "0"), 0);
    EXPECT_EQ(RecoveryPercent(30, 10, 0, "5"), 0);
    EXPECT_EQ(RpdPercent(-1, 1), 0);
}

// A flagged "B" row keeps its flag instead of the PR value.
TEST(QcLimits, BlankFlaggedRowKeepsItsFlag) {
    Slot slot;
    slot.settings.FitIndex = 5; // every row flagged "B"
    slot.setRows({{"2", "1", "Sample", "A", "", "1", "1"}, {"4,2", "1", "PR", "10", "Ignore", "90", "110"}});
    slot.runSequence([](int row, int) { return row == 1 ? Reading{1, 10} : Reading{0, 20}; });
    EXPECT_EQ(slot.item(2).Attribute11, "B");
    EXPECT_EQ(slot.item(2).Attribute10, "Pass");
}

// ---- retries, actions, repeats -----------------------------------------------

TEST(QcActions, FailingRowWithTwoRetriesIsMeasuredThriceWithItsOwnRows) {
    for (int runs : {1, 2}) {
        SCOPED_TRACE(runs);
        Slot slot;
        slot.setRows({cal, {"2", QString::number(runs), "QC", "q", "R2 + Abort", "1", "2"}, sample3});
        const auto order = slot.runSequence([](int row, int) { return conc(row == 2 ? 5.0f : 1.5f); });
        EXPECT_EQ(order, (std::vector<int>{1, 2, 2, 2})); // three attempts, then Abort stops
        EXPECT_TRUE(slot.stopRequested);
        EXPECT_EQ(slot.run.CurrentChk.RetryCounter, 2);
        // each attempt has its own sample row in the tree and its own records
        int topRows = 0;
        for (int id = 2; id <= slot.manager.CountItems() - 1; ++id)
            if (slot.item(id).GetParentId() == -1) {
                ++topRows;
                EXPECT_EQ(slot.item(id).Attribute10, "Fail");
            }
        EXPECT_EQ(topRows, 3);
        EXPECT_EQ(slot.rowsStored(), 1 + 3 * (runs == 1 ? 1 : 3));
    }
}

TEST(QcActions, RetryThatPassesTakesNoActionAndNoFurtherRetry) {
    Slot slot;
    slot.setRows({cal, {"2", "1", "QC", "q", "R2 + Abort", "1", "2"}, sample3});
    const auto order = slot.runSequence([](int row, int nth) { return conc(row == 2 && nth == 1 ? 5.0f : 1.5f); });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 2, 3}));
    EXPECT_FALSE(slot.stopRequested);
    EXPECT_EQ(slot.item(2).Attribute10, "Fail");
    EXPECT_EQ(slot.item(3).Attribute10, "Pass");
    EXPECT_EQ(slot.run.ChkNextSampleIndex, 3);
}

TEST(QcActions, ActionWordsOnFailure) {
    struct Case {
        const char* action;
        bool stops;
        std::vector<int> order;
    };
    const Case cases[] = {
        {"Ignore", false, {1, 2, 3}},
        {"ignore", false, {1, 2, 3}},
        {"Abort", true, {1, 2}},
        {"ABORT", true, {1, 2}},
        {"R1 + Abort", true, {1, 2, 2}},
        {"Something", false, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        Slot slot;
        slot.setRows({cal, {"2", "1", "QC", "q", c.action, "1", "2"}, sample3});
        const auto order = slot.runSequence([](int row, int) { return conc(row == 2 ? 3.0f : 1.5f); });
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(slot.stopRequested, c.stops);
        EXPECT_EQ(slot.calibrationsCleared, 0);
    }
    // Ignore applies the next-sample rule as a pass does
    Slot slot;
    slot.setRows({cal, {"2", "1", "QC", "q", "Ignore", "1", "2"}, sample3});
    slot.runSequence([](int row, int) { return conc(row == 2 ? 3.0f : 1.5f); });
    EXPECT_EQ(slot.run.ChkNextSampleIndex, 3);
}

// "Repeat from: 1x2": two failures send the sequence back to row 1 with a
// cleared calibration, the third stops it.
TEST(QcActions, RepeatFromJumpsBackAndCountsItsRepeats) {
    for (const char* type : {"QC", "Reslope"}) {
        SCOPED_TRACE(type);
        Slot slot;
        slot.setRows({cal, sample3, {"4", "1", type, "10", "Repeat from: 1x2", "1", "2"}, {"5", "1", "Sample", "S5", "", "1", "1"}});
        std::vector<int> counters;
        const auto order = slot.runSequence([&](int row, int) {
            if (row == 3)
                counters.push_back(slot.checks.RepeatsMade(3));
            return conc(row == 3 ? 7.0f : 1.5f);
        });
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 1, 2, 3, 1, 2, 3}));
        EXPECT_EQ(counters, (std::vector<int>{0, 1, 2}));
        EXPECT_TRUE(slot.stopRequested);
        EXPECT_EQ(slot.calibrationsCleared, 2);
        const TCheckGroup g = CheckGroupOf(slot.run, QString(type) == "QC" ? TCheckKind::QC : TCheckKind::Reslope);
        EXPECT_EQ(*g.RepCounter, 0); // used up, then cleared
        EXPECT_FALSE(*g.Calibrate); // the sample row after each repeat took it
        EXPECT_EQ(slot.run.CurrentChk.Counter, 0);
        EXPECT_EQ(slot.run.RowNumber, 3);
    }
}

// A repeat clears the calibration's reslope factor and highest standard.
TEST(QcActions, RepeatClearsResloping) {
    Slot slot;
    slot.setRows({cal, {"2", "1", "QC", "q", "Repeat from: 1x1", "1", "2"}});
    slot.run.RowNumber = 2;
    ReadSequenceRow(slot.run, [&](int r, int c) { return slot.grid.Cells(c, r); }, 1);
    slot.result.ReslopeFactor = 4;
    slot.result.HighStdPkHt = 80;
    slot.result.RsdOfCf = 3; // untouched
    slot.run.RunCount = 1;
    slot.evaluate(conc(9));
    EXPECT_EQ(slot.calibrationsCleared, 1);
    EXPECT_EQ(slot.result.ReslopeFactor, 0);
    EXPECT_EQ(slot.result.HighStdPkHt, 0);
    EXPECT_EQ(slot.result.RsdOfCf, 3);
    EXPECT_EQ(slot.run.RowNumber, 0); // the next row read is row 1
}

// After the repeat only the samples after the last passed check are measured
// again; the passed check and the samples it vouches for are skipped.
TEST(QcActions, RepeatSkipsSamplesBehindAPassedCheck) {
    Slot slot;
    slot.setRows({cal,
                  {"3", "1", "Sample", "S3", "", "1", "1"},
                  {"4", "1", "QC", "q", "Ignore", "1", "2"},
                  {"5", "1", "Sample", "S5", "", "1", "1"},
                  {"6", "1", "Sample", "S6", "", "1", "1"},
                  {"7", "1", "QC", "q", "Repeat from: 1x1", "1", "2"},
                  {"8", "1", "Sample", "S8", "", "1", "1"}});
    const auto order = slot.runSequence([](int row, int nth) { return conc(row == 6 && nth == 1 ? 9.0f : 1.5f); });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 1, 4, 5, 6, 7}));
    EXPECT_FALSE(slot.stopRequested);
    EXPECT_FALSE(slot.run.QCCalibrate);
    // the passed check never moves its next sample back
    EXPECT_EQ(slot.run.ChkNextSampleIndex, 7);
}

// Repeat targets outside the rows run so far are held inside them.
TEST(QcActions, RepeatTargetHeldInsideTheSequence) {
    struct Case {
        const char* action;
        int rowAfter; // RowNumber left for the next-row step (which adds 1)
    };
    for (const Case& c : {Case{"Repeat from: 0x1", 0}, Case{"Repeat from: 9x1", 2}, Case{"Repeat from: 2x1", 1}}) {
        SCOPED_TRACE(c.action);
        Slot slot;
        slot.setRows({cal, sample3, {"4", "1", "QC", "q", c.action, "1", "2"}});
        slot.run.RowNumber = 3;
        ReadSequenceRow(slot.run, [&](int r, int col) { return slot.grid.Cells(col, r); }, 1);
        slot.run.RunCount = 1;
        slot.evaluate(conc(5));
        EXPECT_EQ(slot.run.RowNumber, c.rowAfter);
    }
}

// ---- state that must not outlive its row, sequence or slot -------------------

// Two QC rows with their own repeat limits: a repeat of the later one must not
// use up the earlier one's repeats.
TEST(QcState, EachCheckRowCountsItsOwnRepeats) {
    Slot slot;
    slot.setRows({cal,
                  {"2", "1", "QC", "a", "Repeat from: 1x1", "1", "2"},
                  {"3", "1", "Sample", "S3", "", "1", "1"},
                  {"4", "1", "QC", "b", "Repeat from: 1x1", "1", "2"}});
    // row 4 fails once; on the re-run row 2 fails once, then both pass
    const auto order = slot.runSequence([](int row, int nth) {
        if (row == 4 && nth == 1)
            return conc(9);
        if (row == 2 && nth == 2)
            return conc(9);
        return conc(1.5f);
    });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 1, 2, 1, 2, 3, 4}));
    EXPECT_FALSE(slot.stopRequested);
    EXPECT_EQ(slot.calibrationsCleared, 2);
}

// A new sequence starts with no next-sample index, repeat flag or counter of
// the sequence before: a stale index would skip samples that were never
// measured.
TEST(QcState, NewSequenceForgetsTheLastOne) {
    Slot slot;
    slot.run.ChkNextSampleIndex = 20;
    slot.run.QCCalibrate = true;
    slot.run.CheckRepCounter = 1;
    slot.run.CurrentChk = {30, 1, 1, 2};
    slot.checks.NewSequence(slot.run, slot.result);
    EXPECT_EQ(slot.run.ChkNextSampleIndex, 0);
    EXPECT_FALSE(slot.run.QCCalibrate);
    EXPECT_EQ(slot.run.CheckRepCounter, 0);
    EXPECT_EQ(slot.run.CurrentChk.Index, 0);
    EXPECT_EQ(slot.run.CurrentChk.NumRetries, 0);

    slot.setRows({cal,
                  {"2", "1", "QC", "a", "Ignore", "1", "2"},
                  {"3", "1", "Sample", "S3", "", "1", "1"},
                  {"4", "1", "QC", "b", "Repeat from: 1x1", "1", "2"}});
    const auto order = slot.runSequence([](int row, int nth) { return conc(row == 4 && nth == 1 ? 9.0f : 1.5f); });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4}));
}

// The reference of a recovery or duplicate check is a sample of this
// sequence: the result file's rows of an earlier one held other samples at the
// same positions.
TEST(QcState, ReferenceRowsComeFromTheCurrentSequence) {
    Slot slot;
    slot.setRows({{"2", "1", "Sample", "yesterday", "", "1", "1"}, {"M", "1", "Sample", "yesterday", "", "1", "1"}});
    slot.runSequence([](int, int) { return Reading{4, 40}; });
    slot.checks.NewSequence(slot.run, slot.result);
    slot.setRows({{"M", "1", "Sample", "today", "", "1", "1"},
                  {"M", "1", "RPD", "", "Ignore", "0", "20"},
                  {"4,2", "1", "PR", "10", "Ignore", "90", "110"}});
    slot.runSequence([](int row, int) { return row == 1 ? Reading{5, 50} : Reading{0, 30}; });
    // the RPD's earlier duplicate would be yesterday's "M" sample (4, an RPD of
    // 22.2 %): this sequence has only one
    EXPECT_EQ(slot.item(4).Attribute11, "RPD=200.0%");
    EXPECT_EQ(slot.item(4).Attribute10, "Fail");
    // no sample at 2 in this sequence: the spike is measured against nothing,
    // not against yesterday's peak of 40
    EXPECT_EQ(slot.item(5).Attribute11, "PR=300.0%");
    EXPECT_FLOAT_EQ(slot.run.Dup1Conc, 0);

    // results cleared since the sequence began (a new result file): ids restart
    // and every row of the tree is the sequence's own
    Slot fresh;
    fresh.result.rIDsCounter = 40;
    fresh.checks.NewSequence(fresh.run, fresh.result);
    fresh.result.rIDsCounter = 0;
    fresh.setRows({{"2", "1", "Sample", "A", "", "1", "1"}, {"4,2", "1", "PR", "10", "Ignore", "90", "110"}});
    fresh.runSequence([](int row, int) { return row == 1 ? Reading{1, 10} : Reading{0, 20}; });
    EXPECT_EQ(fresh.item(2).Attribute11, "PR=100.0%");
}

// The retries of one check row end with it: the next row read has none.
TEST(QcState, RetriesEndWithTheirRow) {
    Slot slot;
    slot.run.CurrentChk.NumRetries = 2;
    slot.run.CurrentChk.RetryCounter = 1;
    slot.run.Dup1Conc = 5;
    slot.checks.RowStarting(slot.run);
    EXPECT_FALSE(TRunChecks::TakeRetry(slot.run));
    EXPECT_EQ(slot.run.Dup1Conc, 0);
}

// A repeat ordered on one slot, or in an evaluation that failed before its end,
// never clears a calibration later.
TEST(QcState, RepeatOrderStaysWithItsSlotAndEvaluation) {
    Slot one(1), two(2);
    one.setRows({cal, {"2", "1", "QC", "q", "Repeat from: 1x1", "1", "2"}});
    one.run.RowNumber = 2;
    ReadSequenceRow(one.run, [&](int r, int c) { return one.grid.Cells(c, r); }, 1);
    one.run.RunCount = 1;
    one.checks.BeginEvaluation();
    one.result.ConcValue = 9;
    TMeasuredRun m;
    StoreRunRows(one.sink, one.hooks, one.settings, one.run, one.result, one.stats, m, nullptr);
    EXPECT_TRUE(one.checks.RepeatOrdered());
    TRunResult r2;
    r2.ReslopeFactor = 3;
    EXPECT_FALSE(two.checks.EndEvaluation(r2));
    EXPECT_EQ(r2.ReslopeFactor, 3);
    // the evaluation never reached its end; the next one starts clean
    one.checks.BeginEvaluation();
    EXPECT_FALSE(one.checks.EndEvaluation(one.result));
}

// ---- the calibration-quality question before a row ---------------------------

TEST(QcQuestion, AskedForDoubtfulResponseFactorCalibrations) {
    struct Case {
        int fit;
        const char* type;
        float rsd, recovery;
        bool answerYes;
        bool asked, goesOn;
    };
    const Case cases[] = {
        {5, "Sample", 10, 130, false, true, false},
        {5, "Sample", 10, 130, true, true, true},
        {2, "QC", 16, 100, false, true, false},
        {6, "Sample", 10, 74.9f, false, true, false},
        {5, "Sample", 15, 75, false, false, true},  // on the limits: no question
        {5, "Sample", 15, 125, false, false, true},
        {5, "Cal", 50, 10, false, false, true},     // standards are never asked about
        {0, "Sample", 50, 10, false, false, true},  // other fits neither
        {3, "Sample", 50, 10, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fit) + c.type + std::to_string(c.rsd) + " " + std::to_string(c.recovery));
        Slot slot;
        slot.answerYes = c.answerYes;
        slot.result.RsdOfCf = c.rsd;
        slot.result.recovery = c.recovery;
        EXPECT_EQ(slot.checks.ContinueWithCalibration(slot.result, c.fit, c.type), c.goesOn);
        EXPECT_EQ(!slot.questions.empty(), c.asked);
    }
    Slot slot;
    slot.result.RsdOfCf = 10;
    slot.result.recovery = 130;
    slot.checks.ContinueWithCalibration(slot.result, 5, "Sample");
    ASSERT_EQ(slot.questions.size(), 1u);
    EXPECT_EQ(slot.questions[0], "RSD of the calibration factor = 10.00\n"
                                 "Recovery for the lowest standard = 130.00\n"
                                 "Do you want to continue?");
}

TEST(QcQuestion, ActionWordWithoutRetryPrefix) {
    const std::pair<const char*, const char*> cases[] = {
        {"R2 + Abort", "Abort"}, {"R10 + Ignore", "Ignore"}, {"Repeat", "Repeat"}, {" Abort ", "Abort"},
        {"R + Abort", "Abort"},  {"Reslope", "Reslope"},
    };
    for (const auto& [text, word] : cases)
        EXPECT_EQ(CheckActionWord(text), word) << text;
}

} // namespace
