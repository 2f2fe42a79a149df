/*
 * Tests the writing of a whole block into the sequence grid in one call: standards first, then
 * samples with counted IDs and tray positions, with check rows between and after them.
 * SequenceFixture supplies the grid, the editor, the setup and the dialogs whose messages are
 * recorded; a test fills a MultiAddOptions, calls MultiAddRows and reads the cells back. A check
 * row is built from a check file, so writeCheck has to come before the call. The splitting and
 * counting of IDs is tested on its own, without a grid.
 */
#include "SequenceFixture.h"

#include "frame/sequence/MultiAdd.h"

using namespace tav;

using MultiAdd = SequenceFixture;

// The last run of digits is the part that counts: 1A2B3 splits into 1A2B and 3. Next keeps the
// width, so 098 gives 099 and 99 wraps to 00 instead of growing to 100. The ten and twelve digit
// cases exceed a 32-bit integer and must still count and wrap. Without digits the whole ID goes to
// the right part, and the next of an empty number is empty.
TEST(SampleIdTest, SplitAndCount) {
    struct Case {
        const char* id;
        const char* l;
        const char* m;
        const char* r;
        const char* next;
    };
    const Case cases[] = {
        {"123", "", "123", "", "124"},
        {"AB12C", "AB", "12", "C", "13"},
        {"A098B", "A", "098", "B", "099"},
        {"X", "", "", "X", ""},
        {"99", "", "99", "", "00"},
        {"9", "", "9", "", "0"},
        {"1A2B3", "1A2B", "3", "", "4"},
        {"S1234567899", "S", "1234567899", "", "1234567900"},
        {"999999999999", "", "999999999999", "", "000000000000"},
    };
    for (const Case& c : cases) {
        const SampleId s = ParseSampleId(c.id);
        EXPECT_EQ(s.lId, c.l) << c.id;
        EXPECT_EQ(s.mId, c.m) << c.id;
        EXPECT_EQ(s.rId, c.r) << c.id;
        EXPECT_EQ(SampleId::Next(s.mId), c.next) << c.id;
    }
}

// The block written, as a table of cases.
TEST_F(MultiAdd, Patterns) {
    // Each check file yields another kind of row: Q1 a QC row at position 30, RS a Reslope row at
    // 32, and IB a row of type QC + IBSUB at 31, because of its last argument, although the type
    // passed is QC.
    writeCheck("Q1", "QC", "Q1", "30", 0.9f, 1.1f, "Abort");
    writeCheck("IB", "QC", "IB", "31", 1, 2, "Ignore", 0, 0, true);
    writeCheck("RS", "Reslope", "2.5", "32", 2, 3, "Abort");
    struct Case {
        const char* what;
        int sampType;
        MultiAddOptions o;
        int usedRows;           // rows 1..n hold standards before
        int firstRow;           // first row written
        QStringList types;
        QStringList positions;
        QStringList ids;        // IDs of the sample rows, in order
        int messages;
    };
    // Q1 is named in all options made here, also where no check is wanted: the name alone writes
    // no row until AddCheck, CheckAfterLast or CheckAfterCal is set.
    auto opts = [](int samples, int start, const char* id) {
        MultiAddOptions o;
        o.Samples = samples;
        o.StartPos = start;
        o.ID = id;
        o.Check = "Q1";
        return o;
    };
    MultiAddOptions every2 = opts(5, 5, "1");
    every2.AddCheck = true;
    every2.Every = 2;
    // With 4 samples and a check every 2, the check due after sample 4 and the check after the
    // last sample fall on the same place, and just one row may come of it.
    MultiAddOptions every2last = opts(4, 5, "1");
    every2last.AddCheck = true;
    every2last.Every = 2;
    every2last.CheckAfterLast = true;
    MultiAddOptions ibsub = every2last;
    ibsub.Check = "IB";
    MultiAddOptions reslope = opts(2, 5, "1");
    reslope.CheckAfterLast = true;
    reslope.Check = "RS";
    // The start position counts for the samples alone: the standards keep 1, 2 and 3, the check
    // its own 30, and the samples take 10 and 11.
    MultiAddOptions cal = opts(2, 10, "7");
    cal.AutoCal = true;
    cal.CheckAfterCal = true;
    // The same options are run without a sampler (SampType 0): each row then gets M for its
    // position, the check too, in place of its 30.
    MultiAddOptions manual = every2;
    // In the ten-sample cases the ID starts with a single digit, so 9 is followed by 0, while the
    // positions, which wrap only after 60, go on to 10.
    const Case cases[] = {
        {"checks every 2", 3, every2, 0, 1, {"Sample", "Sample", "QC", "Sample", "Sample", "QC", "Sample"},
         {"5", "6", "30", "7", "8", "30", "9"}, {"1", "2", "3", "4", "5"}, 0},
        {"check after the last is not doubled", 3, every2last, 2, 3,
         {"Sample", "Sample", "QC", "Sample", "Sample", "QC", ""}, {"5", "6", "30", "7", "8", "30", ""},
         {"1", "2", "3", "4"}, 0},
        {"QC + IBSUB is not doubled either", 3, ibsub, 0, 1,
         {"Sample", "Sample", "QC + IBSUB", "Sample", "Sample", "QC + IBSUB", ""}, {"5", "6", "31", "7", "8", "31", ""},
         {"1", "2", "3", "4"}, 0},
        {"a reslope check keeps its type", 3, reslope, 0, 1, {"Sample", "Sample", "Reslope"}, {"5", "6", "32"},
         {"1", "2"}, 0},
        {"IDs count up with carry", 3, opts(3, 5, "A098B"), 0, 1, {"Sample", "Sample", "Sample"}, {"5", "6", "7"},
         {"A098B", "A099B", "A100B"}, 0},
        {"the numeric part wraps", 3, opts(2, 5, "99"), 0, 1, {"Sample", "Sample"}, {"5", "6"}, {"99", "00"}, 0},
        {"long IDs", 3, opts(2, 5, "S9999999999"), 0, 1, {"Sample", "Sample"}, {"5", "6"},
         {"S9999999999", "S0000000000"}, 0},
        {"an ID without digits is said not to count", 3, opts(3, 5, "x"), 0, 1, {"Sample", "Sample", "Sample"},
         {"5", "6", "7"}, {"X", "X", "X"}, 1},
        {"positions wrap on the tray", 3, opts(3, 59, "1"), 0, 1, {"Sample", "Sample", "Sample"}, {"59", "60", "1"},
         {"1", "2", "3"}, 0},
        {"manual positions", 0, manual, 0, 1, {"Sample", "Sample", "QC", "Sample", "Sample", "QC", "Sample"},
         {"M", "M", "M", "M", "M", "M", "M"}, {"1", "2", "3", "4", "5"}, 0},
        {"standards and a check after them", 3, cal, 0, 1, {"Cal", "Cal", "Cal", "QC", "Sample", "Sample"},
         {"1", "2", "3", "30", "10", "11"}, {"7", "8"}, 0},
        {"ten samples on an empty grid", 3, opts(10, 1, "1"), 0, 1,
         {"Sample", "Sample", "Sample", "Sample", "Sample", "Sample", "Sample", "Sample", "Sample", "Sample", ""},
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", ""}, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}, 0},
        {"no room: the grid grows", 3, opts(10, 1, "1"), 45, 46,
         {"Sample", "Sample", "Sample", "Sample", "Sample", "Sample", "Sample", "Sample", "Sample", "Sample"},
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}, 0},
    };
    for (const Case& c : cases) {
        // The size is set again for each case because MultiAddRows may enlarge the grid, as the
        // case with 45 used rows makes it do.
        g().setRowCount(50);
        g().Clear();
        dlg.shown.clear();
        setup.SampType = c.sampType;
        for (int r = 1; r <= c.usedRows; ++r)
            put(r, {QString::number(r), "1", "Cal", QString::number(r - 1)});
        // True is expected for the ID without digits as well: its message is only a notice, and
        // the block is still written with the same ID in each row.
        ASSERT_TRUE(MultiAddRows(*ed, c.o)) << c.what;
        // A trailing empty entry in types takes in the row behind the block. With firstRow 3 and 7
        // entries the range is rows 3 to 9, and row 9 must be empty, which shows that the check
        // was not doubled.
        const int last = c.firstRow + int(c.types.size()) - 1;
        EXPECT_EQ(column(3, c.firstRow, last), c.types) << c.what;
        EXPECT_EQ(column(1, c.firstRow, last), c.positions) << c.what;
        QStringList ids;
        // Only sample rows are collected, since column 5 holds something else in other rows, such
        // as the action of a check or the New Cal mark of a standard.
        for (int r = c.firstRow; r <= last; ++r)
            if (g().Cells(3, r) == "Sample") {
                ids << g().Cells(5, r);
                EXPECT_EQ(g().Cells(2, r), "1") << c.what;
                EXPECT_EQ(g().Cells(6, r), "1") << c.what;
                EXPECT_EQ(g().Cells(8, r), "1") << c.what;
            }
        EXPECT_EQ(ids, c.ids) << c.what;
        EXPECT_EQ(dlg.shown.size(), c.messages) << c.what;
        // Row 0 is the heading, so the highest row is RowCount() - 1 and the count must exceed the
        // last used row.
        EXPECT_GT(g().RowCount(), ed->LastUsedRow()) << c.what;
        EXPECT_TRUE(seq.SeqModified) << c.what;
    }
}

TEST_F(MultiAdd, CheckRowsAndStandardsAreFilled) {
    MultiAddOptions o;
    o.Samples = 1;
    o.StartPos = 12;
    o.Runs = 3;
    o.Name = "Soil";
    o.ID = "7";
    o.Mass = "0.5";
    o.Volume = "50";
    o.AutoCal = true;
    o.CheckAfterCal = true;
    o.Check = "D1";
    // For an RPD check the numbers 4 and 5 become the position pair "4,5", and 20 goes to column
    // 6. The final 2 and 3 show up in the action as "3x2".
    writeCheck("D1", "RPD", "D1", "20", 4, 5, "Repeat", 2, 3);
    // Sets the standards for this test: the two strings become columns 1 and 2, position and runs,
    // and the number becomes column 4.
    ctx.CalibrationStandards = [] {
        return QList<SequenceStandard>{{"1", "2", 0}, {"2", "2", 1.5f}};
    };
    ASSERT_TRUE(MultiAddRows(*ed, o));
    // Only the first standard carries New Cal; the second has an empty column 5.
    EXPECT_EQ(cells(1), (QStringList{"1", "2", "Cal", "0", "New Cal", "", "", "", "", ""}));
    EXPECT_EQ(cells(2), (QStringList{"2", "2", "Cal", "1.5", "", "", "", "", "", ""}));
    EXPECT_EQ(cells(3), (QStringList{"4,5", "1", "RPD", "D1", "Repeat from: 3x2", "0", "20", "", "", ""}));
    // Runs = 3 reaches the sample only; the standards keep their own 2 and the check has 1. Column
    // 8 is volume divided by mass: 50 / 0.5 = 100.
    EXPECT_EQ(cells(4), (QStringList{"12", "3", "Sample", "Soil", "7", "0.5", "50", "100", "", ""}));
    // The mass and volume of the block are kept as the sequence's defaults.
    EXPECT_EQ(seq.defaultMass, "0.5");
    EXPECT_EQ(seq.defaultVol, "50");
    EXPECT_EQ(column(0, 1, 4), (QStringList{"1", "2", "3", "4"}));
}

// A gap left by Insert is not taken for the end of the sequence.
TEST_F(MultiAdd, WritesAfterTheLastRowHoldingData) {
    put(1, {"1", "1", "Cal", "0"});
    put(3, {"2", "1", "Cal", "1"});
    MultiAddOptions o;
    o.Samples = 2;
    // Rows 1 and 3 hold data, so the samples go to rows 4 and 5 and the empty row 2 is left alone.
    ASSERT_TRUE(MultiAddRows(*ed, o));
    EXPECT_EQ(cells(2), QStringList(10));
    EXPECT_EQ(column(3, 3, 5), (QStringList{"Cal", "Sample", "Sample"}));
    // Rows of a run are never written.
    rowNumber = 9;
    // The data ends at row 5, but with row 9 running the block starts at row 10, leaving rows 6 to
    // 9 empty.
    ASSERT_TRUE(MultiAddRows(*ed, o));
    EXPECT_EQ(column(3, 6, 10), (QStringList{"", "", "", "", "Sample"}));
}

// Nothing is written when the block cannot be completed.
TEST_F(MultiAdd, CheckedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        MultiAddOptions o;
        const char* message;
    };
    // AutoCal is on because standards come first in a block: were the check looked up only when
    // its row is due, they would already stand in the grid when it fails.
    MultiAddOptions noCheck;
    noCheck.AutoCal = true;
    noCheck.AddCheck = true;
    noCheck.Check = "";
    MultiAddOptions missing = noCheck;
    missing.Check = "Gone";
    MultiAddOptions outside = noCheck;
    outside.Check = "../x";
    MultiAddOptions mass0;
    mass0.Mass = "0";
    MultiAddOptions massPoint; // would become the default mass, and no save would take it
    massPoint.Mass = ".";
    MultiAddOptions volumeWord;
    volumeWord.Volume = "abc";
    MultiAddOptions offTray;
    // One past the last position of the 60-place tray.
    offTray.StartPos = 61;
    const Case cases[] = {
        {"mass a lone point", massPoint, "Mass and volume must be numbers above 0."},
        {"volume no number", volumeWord, "Mass and volume must be numbers above 0."},
        {"no check chosen", noCheck, "Please choose the check to add."},
        {"missing check file", missing, "Cannot open file"},
        {"check name leading outside", outside, "is not a check name"},
        {"mass 0", mass0, "Mass and volume must be numbers above 0."},
        {"start beyond the tray", offTray, "The start position 61 is not a tray position (1..60)."},
    };
    for (const Case& c : cases) {
        dlg.shown.clear();
        EXPECT_FALSE(MultiAddRows(*ed, c.o)) << c.what;
        ASSERT_EQ(dlg.shown.size(), 1) << c.what;
        EXPECT_TRUE(dlg.shown[0].text.contains(c.message)) << c.what << ": " << dlg.shown[0].text.toStdString();
        // The grid is not cleared between cases, so a row left by one refusal would also show in
        // those that follow.
        EXPECT_EQ(ed->LastUsedRow(), 0) << c.what;
        EXPECT_FALSE(seq.SeqModified) << c.what;
    }
}

// Room for the block: from the first row after the standards, the counted rows
// (checks included, also one not doubled) and one more; exactly the samples and
// one row left gains a row.
TEST_F(MultiAdd, RowCountAfterTheBlock) {
    writeCheck("Q1", "QC", "Q1", "30", 0.9f, 1.1f, "Abort");
    struct Case {
        const char* what;
        int usedRows;
        int samples;
        bool addCheck, checkAfterLast, autoCal;
        int rowCount;
    };
    // Row 0 counts too, so 50 means rows 1 to 49. After 38 used rows, 10 samples fill 39 to 48;
    // only row 49 is left and the count becomes 51. After 45 it becomes 46 + 10 + 1 = 57. With
    // checks, 4 samples count as 7 rows, two checks from Every and one after the last: 45 + 7 + 1
    // = 53. Three standards after row 41 move the start to 45, and the samples end at 48, again
    // leaving one row.
    const Case cases[] = {
        {"plenty of room", 0, 10, false, false, false, 50},
        {"exactly the samples and one row left", 38, 10, false, false, false, 51},
        {"one row more than that", 37, 10, false, false, false, 50},
        {"short: grows to the count and one", 45, 10, false, false, false, 57},
        {"short, a check not doubled still counted", 44, 4, true, true, false, 53},
        {"standards first, counted from after them", 41, 4, false, false, true, 51},
    };
    for (const Case& c : cases) {
        g().setRowCount(50);
        g().Clear();
        for (int r = 1; r <= c.usedRows; ++r)
            put(r, {QString::number(r), "1", "Cal", "0"});
        MultiAddOptions o;
        o.Samples = c.samples;
        o.AddCheck = c.addCheck;
        o.Every = 2;
        o.CheckAfterLast = c.checkAfterLast;
        o.AutoCal = c.autoCal;
        o.Check = "Q1";
        ASSERT_TRUE(MultiAddRows(*ed, o)) << c.what;
        EXPECT_EQ(g().RowCount(), c.rowCount) << c.what;
    }
}
