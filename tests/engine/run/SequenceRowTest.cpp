/*
 * Drives the reading of a sequence grid row by row and the decisions taken from it: the dilution,
 * the check action, whether a row runs, is skipped or aborts, and where the run goes after a check
 * repeat. A test puts cells into an in-memory grid and hands the code under test a function that
 * fetches a cell by row and column. The reader fills a TASequenceRun, which stays the same object
 * between reads of one test, so later reads also show which fields are reset and which are kept.
 * The parsing and search helpers are also called directly, with tables of cases.
 */
#include "engine/run/SequenceRow.h"
#include "platform/NumText.h"
#include "platform/TextTable.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace tav;

namespace {

// A sequence grid as a map of rows of cells (columns 1..10).
struct Grid {
    // Keyed by the sequence's own row number, so tests can leave gaps; a row never set reads as
    // empty cells.
    QMap<int, QStringList> rows;
    // Replaces the whole row and pads it to ten cells, so a short list in a test means that the
    // remaining columns are empty.
    void set(int row, QStringList cells) {
        while (cells.size() < 10)
            cells << QString();
        rows[row] = cells;
    }
    // Columns count from 1 and the list from 0, hence col - 1. QMap::value and QStringList::value
    // give an empty result for a missing row or column, so searches may run past the filled rows.
    // The function holds a pointer to this grid and sees later set() calls; it must not outlive
    // the grid.
    SequenceCellFn fn() const {
        return [this](int row, int col) { return rows.value(row).value(col - 1); };
    }
};

// The test framework builds a new fixture for each test, so grid and run start afresh there, but
// within a test run carries its values from one read to the next.
struct SequenceRowTest : testing::Test {
    // Both settings are global to the process: the expected messages are the English texts, and
    // cells such as "0.5" need the point as decimal separator whatever ran before.
    void SetUp() override {
        TextTable::instance().setActiveLanguage(TextTable::English);
        DecimalSeparator() = QLatin1Char('.');
    }
    Grid grid;
    TASequenceRun run;
    // RowNumber is set first because the reader takes the row to fetch from the run itself. The
    // last argument is the instrument number that appears as "Instrument 1" in the messages.
    TRowRead read(const QStringList& cells, int row = 3) {
        grid.set(row, cells);
        run.RowNumber = row;
        return ReadSequenceRow(run, grid.fn(), 1);
    }
};

// A pair counts as volume / mass when both are above zero, else as 1, and the two pairs multiply:
// 50 / 0.5 = 100, times 10 / 1 = 10, gives 1000.
TEST_F(SequenceRowTest, DilutionFactorTable) {
    struct Case {
        float m, v, m2, v2, df;
    } cases[] = {
        {0.5f, 50, 1, 10, 1000}, // both pairs
        {0.5f, 50, 0, 0, 100},   // second pair empty
        {0, 50, 0, 0, 1},        // mass missing: no dilution, not infinity
        {0, 0, 0, 0, 1},         // nothing entered
        {2, 0, 0, 0, 1},         // volume missing
        {0, 50, 1, 10, 10},      // only the second pair applies
        {0.5f, 50, 0, 10, 100},  // second mass missing
        {-1, 50, 0, 0, 1},       // "none" code of stored masses
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(DilutionFactorOf(c.m, c.v, c.m2, c.v2), c.df) << c.m << " " << c.v << " " << c.m2 << " " << c.v2;
}

// The cells in order are position, runs, type, name, ID, mass and volume, with the second mass and
// volume in columns 9 and 10. Column 8 is left empty and must not shift them.
TEST_F(SequenceRowTest, SampleRowFieldsAndDilution) {
    ASSERT_EQ(read({"12", "3", "Sample", "River", "AB-1", "0.5", "50", "", "1", "10"}).status, TRowRead::Ready);
    EXPECT_EQ(run.NumOfRuns, 3);
    EXPECT_EQ(run.SType, "Sample");
    EXPECT_EQ(run.SName, "River");
    EXPECT_EQ(run.SId, "AB-1");
    EXPECT_FLOAT_EQ(run.SMass, 0.5f);
    EXPECT_FLOAT_EQ(run.SVolume, 50);
    EXPECT_FLOAT_EQ(run.SMass2, 1);
    EXPECT_FLOAT_EQ(run.SVolume2, 10);
    EXPECT_FLOAT_EQ(run.DilutionFactor, 1000);
    EXPECT_EQ(run.SamplerPos, "12");
    EXPECT_EQ(run.SRunType, rtWithSampler);

    // The second pair is absent here, so SMass2 must fall from the 1 of the previous read to 0; a
    // value left over would dilute this sample by the last one's factor. A mass of "0" is a valid
    // number and the row still runs, unlike an empty mass cell.
    ASSERT_EQ(read({"m", "1", "Sample", "x", "", "0", "10"}).status, TRowRead::Ready);
    EXPECT_EQ(run.SRunType, rtManual);
    EXPECT_FLOAT_EQ(run.DilutionFactor, 1); // mass 0 is missing
    EXPECT_FLOAT_EQ(run.SMass2, 0);
}

// For these types columns 6 and 7 are no mass and volume. Taken as such, "1" and "2" would give a
// factor of 2 instead of 1.
TEST_F(SequenceRowTest, TypesWithoutAmountsHaveNoDilution) {
    for (const char* type : {"Cal", "cal", "Blank Sub", "Reslope", "QC", "QC + IBSUB", "RPD", "PR"}) {
        // Values from an earlier sample row are planted here, so the 0 and 1 expected below must
        // have been written by the read.
        run.SMass = 5;
        run.DilutionFactor = 7;
        ASSERT_EQ(read({"1", "1", type, "10", "Ignore", "1", "2"}).status, TRowRead::Ready) << type;
        EXPECT_FLOAT_EQ(run.SMass, 0) << type;
        EXPECT_FLOAT_EQ(run.DilutionFactor, 1) << type;
    }
}

// The message names the instrument, the cell that could not be converted, what the row needs and
// the row number. The first mass and volume must be present; the second pair may be empty, but
// text in it, as the 'a' in column 9, aborts with the same message.
TEST_F(SequenceRowTest, BadCellsAbortWithTheirMessage) {
    struct Case {
        QStringList cells;
        QString expected;
    } cases[] = {
        {{"1", "x", "Sample", "", "", "1", "1"},
         "Instrument 1\n'x' is not a valid integer value\nNumber of runs is required at Row 3\nThe Run will be aborted..."},
        {{"1", "1", "Sample", "", "", "", "1"},
         "Instrument 1\n'' is not a valid floating point value\nMass and Volume are required at Row 3\nThe Run will "
         "be aborted..."},
        {{"1", "1", "Sample", "", "", "1", "1", "", "a"},
         "Instrument 1\n'a' is not a valid floating point value\nMass and Volume are required at Row 3\nThe Run will "
         "be aborted..."},
        {{"1", "1", "QC", "", "Ignore", "lo", "1"},
         "Instrument 1\n'lo' is not a valid floating point value\nMin and Max are required at Row 3\nThe Run will be "
         "aborted..."},
    };
    for (const Case& c : cases) {
        // A count left from an earlier row. An abort has to clear it, even where the runs cell
        // itself holds a valid 1, so that the row cannot be measured on the old count.
        run.NumOfRuns = 4;
        const TRowRead r = read(c.cells);
        EXPECT_EQ(r.status, TRowRead::Abort);
        EXPECT_EQ(r.Message, c.expected);
        EXPECT_EQ(run.NumOfRuns, 0);
    }
}

// A check action that no record can keep, even in its short form, stops the run
// at its row before it is measured, in the words of the sequence save; one that
// fits whole or in its short form runs, and so does any ID of another row.
TEST_F(SequenceRowTest, CheckActionsTheRecordsCannotKeepAbortAtTheirRow) {
    // Row 0 holds the headings; the refusal names column 5 by its heading, "ID / Action".
    grid.set(0, {"Pos", "Runs", "Type", "Name", "ID / Action"});
    const struct {
        const char* type;
        const char* action;
        bool refused;
    } cases[] = {
        {"QC", "Run it again: repeat from: 3", true},
        {"Reslope", "R1 + Repeat from: 3x2 at once", true},
        {"QC + IBSUB", "R123456789012345 + Abort", true},
        {"rpd", "Please repeat from: 3 if it fails", true},
        {"QC", "R200 + Repeat from: 200x200", false}, // kept as "R200+Repeat:200x200"
        {"PR", "R1 + Repeat from: 12", false},
        {"QC", "Lot 7", false},
        {"Sample", "Run it again: repeat from: 3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        run.NumOfRuns = 4;
        // The limit is 20 characters. "R1 + Repeat from: 12" has exactly 20 and fits whole; "R200
        // + Repeat from: 200x200" has 27 but its short form 19. The refused repeat texts carry
        // extra words that the short form has no place for, and "R123456789012345 + Abort" is 24
        // long. The limits 0 and 100 are valid, so the action alone can cause the abort.
        const TRowRead r = read({"1", "2", c.type, "10", c.action, "0", "100"}, 5);
        if (!c.refused) {
            EXPECT_EQ(r.status, TRowRead::Ready);
            continue;
        }
        EXPECT_EQ(r.status, TRowRead::Abort);
        EXPECT_EQ(r.Message, QStringLiteral("Instrument 1\nRow 5, column 5 (ID / Action): '%1' is too long to be "
                                            "stored (at most 20 characters)\nThe Run will be aborted...")
                                 .arg(c.action));
        EXPECT_EQ(run.NumOfRuns, 0);
    }
}

// The runs cell decides before the amounts are looked at: the empty mass here would abort a row
// that has runs. A negative count is treated like 0.
TEST_F(SequenceRowTest, RowWithoutRunsIsSkippedByName) {
    // Even with masses that are no numbers: the row is never measured.
    const TRowRead r = read({"4", "0", "Sample", "Lake", "", "", ""}, 7);
    EXPECT_EQ(r.status, TRowRead::Skip);
    EXPECT_EQ(r.Message, "Instrument 1\nRow 7 (Sample Lake) has no runs and is skipped");
    EXPECT_EQ(read({"4", "-2", "Sample", "Lake", "", "1", "1"}).status, TRowRead::Skip);
}

// An "R<n> +" prefix sets the retries, with 1 when n is no number, and "from x repeats" follows
// "Repeat": "R2 + Repeat from: 5x3" gives from 5, 3 repeats and 2 retries. Without an x, QC and
// Reslope take the repeats from the runs cell (1 if that is no number), while PR and RPD fall back
// to 1 and 1. A repeat is reduced to the bare word "Repeat"; other actions keep their whole text,
// prefix included, with from and repeats 0.
TEST_F(SequenceRowTest, CheckActionTable) {
    struct Case {
        TCheckKind kind;
        QString cell, runs;
        QString action;
        int from, repeats;
        bool retries;
        int numRetries;
    } cases[] = {
        {TCheckKind::QC, "R2 + Repeat from: 5x3", "1", "Repeat", 5, 3, true, 2},
        {TCheckKind::QC, "Repeat from: 12x10", "1", "Repeat", 12, 10, false, 0},
        {TCheckKind::QC, "Repeat from: 7", "4", "Repeat", 7, 4, false, 0},   // no x: runs cell
        {TCheckKind::Reslope, "Repeat from: 7", "z", "Repeat", 7, 1, false, 0},
        {TCheckKind::Reslope, "Repeat from: axb", "1", "Repeat", 1, 1, false, 0},
        {TCheckKind::PR, "Repeat from: 7", "4", "Repeat", 1, 1, false, 0},   // PR/RPD: like the x form
        {TCheckKind::RPD, "repeat from: 9x2", "1", "Repeat", 9, 2, false, 0},
        {TCheckKind::QC, "Abort", "1", "Abort", 0, 0, false, 0},
        {TCheckKind::QC, "R3 + Ignore", "1", "R3 + Ignore", 0, 0, true, 3},
        {TCheckKind::QC, "Rq + Abort", "1", "Rq + Abort", 0, 0, true, 1},
        // the short form a file keeps when the full one is too long
        {TCheckKind::QC, "R2+Repeat:3x2", "1", "Repeat", 3, 2, true, 2},
        {TCheckKind::Reslope, "R200+Repeat:200x200", "1", "Repeat", 200, 200, true, 200},
        {TCheckKind::RPD, "R10+Repeat:12x3", "1", "Repeat", 12, 3, true, 10},
        {TCheckKind::PR, "Repeat:100x99", "1", "Repeat", 100, 99, false, 0},
        {TCheckKind::QC, "R200 + Repeat from: 200x200", "1", "Repeat", 200, 200, true, 200},
        // the imports' forms, and one an older version cut
        {TCheckKind::QC, "Repeat from:3", "4", "Repeat", 3, 4, false, 0},
        {TCheckKind::Reslope, "repeat from: \t12 ", "2", "Repeat", 12, 2, false, 0},
        {TCheckKind::RPD, "Repeat from:3x2", "1", "Repeat", 3, 2, false, 0},
        {TCheckKind::QC, "R2 + Repeat from: 13x", "1", "Repeat", 13, 1, true, 2},
        {TCheckKind::QC, "R + Ignore", "1", "R + Ignore", 0, 0, true, 1},
    };
    for (const Case& c : cases) {
        const TCheckAction a = ParseCheckAction(c.kind, c.cell, c.runs);
        EXPECT_EQ(a.Action, c.action) << c.cell.toStdString();
        EXPECT_EQ(a.RepFrom, c.from) << c.cell.toStdString();
        EXPECT_EQ(a.NoRepeat, c.repeats) << c.cell.toStdString();
        EXPECT_EQ(a.HasRetries, c.retries) << c.cell.toStdString();
        EXPECT_EQ(a.NumRetries, c.numRetries) << c.cell.toStdString();
    }
}

// The three reads share one run, at rows 6, 8 and 4 in that order. CurrentChk follows the furthest
// check row reached, whatever its kind, while the action, repeat and limit fields belong to a
// kind.
TEST_F(SequenceRowTest, CheckRowsFillOnlyTheirKind) {
    ASSERT_EQ(read({"5", "1", "QC", "Std", "R2 + Repeat from: 5x3", "0.9", "1.1"}, 6).status, TRowRead::Ready);
    EXPECT_EQ(run.CheckAction, "Repeat");
    EXPECT_EQ(run.CheckRepFrom, 5);
    EXPECT_EQ(run.CheckNoRepeat, 3);
    EXPECT_FLOAT_EQ(run.CheckMinVal, 0.9f);
    EXPECT_FLOAT_EQ(run.CheckMaxVal, 1.1f);
    EXPECT_EQ(run.CurrentChk.NumRetries, 2);
    EXPECT_EQ(run.CurrentChk.Index, 6);

    // A Reslope row with numbers that are none: its fields 1, the QC fields kept.
    ASSERT_EQ(read({"5", "1", "Reslope", "10", "Repeat from: axb", "9", "11"}, 8).status, TRowRead::Ready);
    EXPECT_EQ(run.ReslopeRepFrom, 1);
    EXPECT_EQ(run.ReslopeNoRepeat, 1);
    // These still hold the values of row 6; a Reslope row must not overwrite what a QC row set.
    EXPECT_EQ(run.CheckRepFrom, 5);
    EXPECT_EQ(run.CheckAction, "Repeat");
    EXPECT_EQ(run.CurrentChk.Index, 8);

    // A check row before the furthest one does not move it back.
    run.CurrentChk.Counter = 4;
    // Going back to row 4 leaves both Index and the planted Counter alone, so a check reached
    // again after a repeat keeps its count. The action does change, because "QC + IBSUB" shares
    // the fields of QC.
    ASSERT_EQ(read({"5", "1", "QC + IBSUB", "Std", "Ignore", "1", "2"}, 4).status, TRowRead::Ready);
    EXPECT_EQ(run.CurrentChk.Index, 8);
    EXPECT_EQ(run.CurrentChk.Counter, 4);
    EXPECT_EQ(run.CheckAction, "Ignore");
}

// The position before the comma goes to Dup2Pos and the one after it to Dup1Pos. Without a comma
// both get the whole cell, and a capital M means manual just as m does.
TEST_F(SequenceRowTest, DuplicatePositions) {
    ASSERT_EQ(read({"12,14", "1", "RPD", "d", "Ignore", "0", "20"}).status, TRowRead::Ready);
    EXPECT_EQ(run.Dup2Pos, "12");
    EXPECT_EQ(run.Dup1Pos, "14");
    ASSERT_EQ(read({"M", "1", "PR", "d", "Ignore", "80", "120"}).status, TRowRead::Ready);
    EXPECT_EQ(run.Dup2Pos, "M");
    EXPECT_EQ(run.Dup1Pos, "M");
    EXPECT_EQ(run.SRunType, rtManual);
}

// The mark is "AD" with its space, in capitals and at the very start of the ID; nothing need
// follow it.
TEST_F(SequenceRowTest, AutodilutionRowsAreOnlyTheInsertedOnes) {
    struct Case {
        const char* sid;
        bool ad;
    } cases[] = {{"AD 123", true}, {"AD ", true}, {"LOADED", false}, {"ADX1", false},
                 {"ad 123", false}, {"Sample AD 1", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsAutodilutionRow(c.sid), c.ad) << c.sid;
}

// A row counts as empty when its position or its type is missing, even if other cells are filled:
// row 4 lacks the first and row 5 the second. A new calibration needs both the Cal type, in either
// case, and the word in its ID.
TEST_F(SequenceRowTest, EndNewCalibrationAndBlankSubSearch) {
    grid.set(1, {"1", "1", "Cal", "Blank1", "NEW cal"});
    grid.set(2, {"2", "1", "Sample", "a"});
    grid.set(3, {"3", "1", "blank sub", "b"});
    grid.set(4, {"", "1", "Sample", "c"});
    grid.set(5, {"5", "1", "", "c"});
    EXPECT_FALSE(SequenceRowEmpty(grid.fn(), 1));
    EXPECT_TRUE(SequenceRowEmpty(grid.fn(), 4));
    EXPECT_TRUE(SequenceRowEmpty(grid.fn(), 5));
    EXPECT_TRUE(SequenceRowEmpty(grid.fn(), 9));
    EXPECT_TRUE(IsNewCalibrationRow("CAL", "NEW cal"));
    EXPECT_FALSE(IsNewCalibrationRow("Sample", "new"));

    // Starts at a value no row has, so the 3 below must come from the search, which also matches
    // the type in small letters.
    int row = -1;
    EXPECT_TRUE(FindBlankSubRow(grid.fn(), 1, 5, row));
    EXPECT_EQ(row, 3);
    EXPECT_FALSE(FindBlankSubRow(grid.fn(), 3, 5, row)); // the search starts after FromRow
    EXPECT_FALSE(FindBlankSubRow(grid.fn(), 5, 2, row)); // FromRow >= ToRow
    EXPECT_FALSE(FindBlankSubRow(grid.fn(), -3, 0, row));
}

// The starting row 2 is a sample, the kind of row at which a pending repeat flag is acted on. Row
// 3 is the blank that may have to be measured before the jump to row 9.
TEST_F(SequenceRowTest, JumpsAfterACheckRepeat) {
    grid.set(2, {"2", "1", "Sample", "a"});
    grid.set(3, {"3", "1", "Blank Sub", "b"});
    grid.set(4, {"4", "1", "Sample", "c"});
    grid.set(9, {"9", "1", "Sample", "d"});
    struct Case {
        bool blankSub, blankRun;
        int nextIndex;
        int rowAfter;
        bool flagAfter;
    } cases[] = {
        {false, false, 9, 9, false}, // resume at the next sample
        {true, false, 9, 3, true},   // the blank first; the flag stays for the next sample
        {true, true, 9, 9, false},   // blank measured already
        {false, false, 0, 2, false}, // no index: the row stays
    };
    for (const Case& c : cases) {
        TASequenceRun r;
        r.RowNumber = 2;
        r.QCCalibrate = true;
        r.ChkNextSampleIndex = c.nextIndex;
        // With blank subtraction on and no blank run yet, the blank found between row 2 and the
        // target comes first and the flag stays set, so the jump to 9 is still due at the next
        // sample. With an index of 0 the row stays but the flag is cleared.
        ApplyCheckRepeatJumps(r, grid.fn(), c.blankSub, c.blankRun);
        EXPECT_EQ(r.RowNumber, c.rowAfter) << c.nextIndex << c.blankSub << c.blankRun;
        EXPECT_EQ(r.QCCalibrate, c.flagAfter);
    }

    // Passes look at the row they find: QC jumps to 4 (a sample), then PR jumps on to 9.
    TASequenceRun r;
    r.RowNumber = 2;
    r.QCCalibrate = r.PrCalibrate = true;
    r.ChkNextSampleIndex = 4;
    r.PrNextSampleIndex = 9;
    // The end row shows the order of the passes: PR before QC would finish at 4 instead of 9.
    ApplyCheckRepeatJumps(r, grid.fn(), false, false);
    EXPECT_EQ(r.RowNumber, 9);
    EXPECT_FALSE(r.QCCalibrate);
    EXPECT_FALSE(r.PrCalibrate);

    // Not a sample row: nothing moves.
    r.RowNumber = 3;
    // The flag stays set on the Blank Sub row, so the jump remains pending until a sample row
    // comes up. The QC and PR flags were cleared by the call above and play no part here.
    r.ReslopeCal = true;
    r.ReslopeNxtSampIndex = 9;
    ApplyCheckRepeatJumps(r, grid.fn(), false, false);
    EXPECT_EQ(r.RowNumber, 3);
    EXPECT_TRUE(r.ReslopeCal);
}

} // namespace
