// The sample preparation table: DF, completeness, checks, file, clipboard and multi add.
#include "engine/prep/SamplesPrep.h"

#include "engine/prep/DecimalPoint.h"
#include "platform/NumText.h"
#include "platform/StringTable.h"

#include <gtest/gtest.h>

namespace tav {
namespace {

// The factor is volume / mass times final / sample, with two decimals: 50 / 0.5 * 10 / 1 gives
// 1000.00. A pair left wholly empty drops out, so 20 / 2 alone gives 10.00 and 50 / 2 alone gives
// 25.00. A half-filled pair, or a zero divisor, gives an empty string instead of a number.
TEST(SamplesPrep, DilutionFactor) {
    DecimalPoint dp;
    struct Case {
        const char *mass, *volume, *sample, *final, *df;
    };
    const Case cases[] = {
        {"0.5", "50", "1", "10", "1000.00"}, {"", "", "2", "20", "10.00"}, {"", "", "2", "", ""},
        {"2", "50", "", "", "25.00"},        {"0", "50", "1", "10", ""},   {"1", "1", "0", "10", ""}, // no division by 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(SampleDF(c.mass, c.volume, c.sample, c.final), c.df) << c.mass << " " << c.sample;
}

// The last run of digits is the part that counts, so "1A2B" splits into "1A", "2" and "B". maxID
// is the largest number of that width, 999 for three digits. An ID without digits goes wholly into
// r with maxID 0.
TEST(SamplesPrep, SplitId) {
    struct Case {
        const char* id;
        const char *l, *m, *r;
        int maxID;
    };
    const Case cases[] = {{"AB123C", "AB", "123", "C", 999}, {"A999", "A", "999", "", 999}, {"XYZ", "", "", "XYZ", 0},
                          {"12", "", "12", "", 99},          {"1A2B", "1A", "2", "B", 9},     {"", "", "", "", 0}};
    for (const Case& c : cases) {
        const PrepSampleId s = SplitId(c.id);
        EXPECT_EQ(s.l, c.l) << c.id;
        EXPECT_EQ(s.m, c.m) << c.id;
        EXPECT_EQ(s.r, c.r) << c.id;
        EXPECT_EQ(s.maxID, c.maxID) << c.id;
    }
}

// Both ends of the row range are included. Cells takes the column first, then the row.
QStringList Col(const TStringTable& t, int col, int from, int to) {
    QStringList out;
    for (int r = from; r <= to; ++r)
        out << t.Cells(col, r);
    return out;
}

TEST(SamplesPrep, MultiAdd) {
    DecimalPoint dp;
    TStringTable t = NewSampleTable();
    MultiAddRequest req;
    req.count = 3;
    req.startPos = 5;
    req.newStartPos = 10;
    req.name = "Soil";
    req.id = "AB123C";
    req.mass = "0.5";
    req.volume = "50";
    req.sampleVol = "1";
    req.finalVol = "10";
    // The result is the first row written. In an empty table that is row 1, as row 0 holds no
    // sample.
    EXPECT_EQ(MultiAddSamples(t, req, 10), 1);
    EXPECT_EQ(Col(t, spcId, 1, 3), (QStringList{"AB123C", "AB124C", "AB125C"}));
    EXPECT_EQ(Col(t, spcPos, 1, 3), (QStringList{"5", "6", "7"}));
    EXPECT_EQ(Col(t, spcNewPos, 1, 3), (QStringList{"10", "1", "2"})); // wraps after the tray
    EXPECT_EQ(t.Cells(spcDF, 1), "1000.00");

    // The request keeps its other values; only the ID and count change. Rows 1 to 3 are taken, so
    // adding goes on at row 4, and 999 rolls over to 000 without changing the letter.
    req.id = "A999";
    req.count = 2;
    EXPECT_EQ(MultiAddSamples(t, req, 10), 4);
    EXPECT_EQ(Col(t, spcId, 4, 5), (QStringList{"A999", "A000"}));
    req.id = "XYZ";
    t.setCells(spcName, 9, "later"); // a row after a gap stays where it is
    // Rows 6 to 8 are free, yet the result is 10: samples go below the last row with data, not
    // into the first gap. With no digits to count, both rows get the same ID.
    EXPECT_EQ(MultiAddSamples(t, req, 10), 10);
    EXPECT_EQ(Col(t, spcId, 10, 11), (QStringList{"XYZ", "XYZ"}));
    EXPECT_EQ(t.Cells(spcName, 9), "later");

    TStringTable small = NewSampleTable(5);
    req.count = 10;
    EXPECT_EQ(MultiAddSamples(small, req, 10), 1);
    // Ten samples, the row 0 above them and one empty row make 12. The empty row 11 must carry its
    // number in column 0 too.
    EXPECT_GE(small.RowCount(), 12); // grows for every sample and one empty row
    EXPECT_EQ(small.Cells(0, 11), "11");
}

// The running number of an ID counts up whatever its length, keeping its width,
// and starts again at all zeros after all nines.
TEST(SamplesPrep, MultiAddCountsIdsOfAnyLength) {
    DecimalPoint dp;
    struct Case {
        const char* id;
        QStringList ids;
    };
    // 20240000000001 and 9999999999 do not fit in 32 bits, so counting must not go through a plain
    // int. 0999999999 is not all nines: its leading zero leaves room to count on to 1000000000.
    const Case cases[] = {
        {"1234567890", {"1234567890", "1234567891", "1234567892"}},
        {"S20240000000001", {"S20240000000001", "S20240000000002", "S20240000000003"}},
        {"AB9999999999C", {"AB9999999999C", "AB0000000000C", "AB0000000001C"}},
        {"0999999999", {"0999999999", "1000000000", "1000000001"}},
        {"123", {"123", "124", "125"}},
    };
    for (const Case& c : cases) {
        TStringTable t = NewSampleTable();
        MultiAddRequest req;
        req.count = 3;
        req.id = c.id;
        MultiAddSamples(t, req, 60);
        EXPECT_EQ(Col(t, spcId, 1, 3), c.ids) << c.id;
    }
}

// A start position beyond the tray is refused with its reason, not moved.
TEST(SamplesPrep, MultiAddStartPositionsMustLieOnTheTray) {
    MultiAddRequest req;
    req.startPos = 15;
    req.newStartPos = 5;
    EXPECT_EQ(CheckMultiAdd(req, 10), "The start position 15 is not a tray position (1..10).");
    // The last tray position is itself allowed.
    req.startPos = 10;
    EXPECT_EQ(CheckMultiAdd(req, 10), "");
    req.newStartPos = 11;
    EXPECT_EQ(CheckMultiAdd(req, 10), "The new start position 11 is not a tray position (1..10).");
    // Back to a valid value, so that the next refusal can only come from startPos.
    req.newStartPos = 1;
    EXPECT_EQ(CheckMultiAdd(req, 300), "");
    req.startPos = 256; // positions travel as one byte
    EXPECT_EQ(CheckMultiAdd(req, 300), "The start position 256 is not a tray position (1..255).");
}

TEST(SamplesPrep, CompletenessAndChecksBeforeStarting) {
    DecimalPoint dp;
    // Rows are given without column 0, which is put in front here. UpdateDF then fills the DF that
    // the sample rows leave empty; without it a good row would lack its factor.
    auto table = [](QList<QStringList> rows) {
        TStringTable t = NewSampleTable();
        for (int i = 0; i < rows.size(); ++i) {
            t.setRows(i + 1, QStringList{""} + rows[i]);
            UpdateDF(t, i + 1);
        }
        return t;
    };
    const QStringList ok1{"1", "S", "1", "1", "10", "", "1", "10", "21"};
    const QStringList ok2{"2", "S", "2", "1", "10", "", "1", "10", "22"};
    // The row is taken by value, so ok1 and ok2 stay intact and calls can be nested. The list
    // lacks column 0, hence col - 1.
    auto with = [](QStringList row, int col, const QString& v) {
        row[col - 1] = v;
        return row;
    };
    struct Case {
        QList<QStringList> rows;
        QString message;
    };
    // Each case spoils valid rows to pin which message wins. A zero sample volume is reported even
    // when the mass is missing as well. New position 1 clashes with the sample position of row 1,
    // and a final volume equal to the sample volume is refused too.
    const Case cases[] = {
        {{ok1, ok2}, ""},
        {{}, "Missing data found, please complete all required cells"},
        {{ok1, with(ok2, spcName, "")}, "Missing data found, please complete all required cells"},
        {{ok1, with(ok2, spcSampleVol, "0")}, "Row 2: the AD sample volume must be above 0."}, // DF empty too
        {{ok1, with(with(ok2, spcSampleVol, "0"), spcMass, "")}, "Row 2: the AD sample volume must be above 0."},
        // A mass of 0 leaves DF empty as well: the mass is named, not a gap.
        {{ok1, with(ok2, spcMass, "0")}, "Row 2: the mass must be above 0."},
        {{with(ok1, spcMass, "0.000"), ok2}, "Row 1: the mass must be above 0."},
        {{ok1, with(ok2, spcVolume, "0")}, "Row 2: the volume must be above 0."},
        {{ok1, with(ok2, spcNewPos, "21")}, "Row 2: new tube position 21 is already used by another row."},
        {{ok1, with(ok2, spcNewPos, "1")}, "Row 2: new tube position 1 holds a sample."},
        {{ok1, with(ok2, spcPos, "61")}, "Row 2: Sample Pos \"61\" is not valid."},
        {{ok1, with(ok2, spcFinalVol, "1")}, "Row 2: the AD final volume must be above the AD sample volume."},
        {{ok1, with(ok2, spcFinalVol, "2.5")}, "Row 2: AD Final Vol (ml) \"2.5\" is not valid."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckSamples(table(c.rows), 60), c.message) << c.message.toStdString();
    // A row after the first empty one is not part of the table that runs.
    TStringTable gap = table({ok1});
    // Row 2 stays empty, which ends the table. Row 3 has no DF, yet the table still counts as
    // complete.
    gap.setRows(3, QStringList{""} + ok2);
    EXPECT_TRUE(IsComplete(gap));
    EXPECT_EQ(SampleSteps(gap).size(), 1);
    // Cells of any way in get the cell checks.
    TStringTable bad = table({with(ok1, spcPos, "0"), with(ok2, spcMass, "x")});
    // All bad cells are listed in row order, not just the first.
    EXPECT_EQ(InvalidSampleCells(bad, 60), (QStringList{"Row 1: Sample Pos", "Row 2: Mass (g)"}));
}

TEST(SamplesPrep, FileRoundTripKeepsEveryRow) {
    DecimalPoint dp;
    TStringTable t = NewSampleTable();
    for (int r = 1; r <= 7; ++r)
        t.setRows(r, {"", QString::number(r), "Name, with comma", "ID \"q\"", "1", "2", "2.00", "1", "10", QString::number(20 + r)});
    t.setCells(spcPos, 7, ""); // the last row has no sample position: still saved
    const QString csv = SamplesToCsv(t);
    EXPECT_EQ(csv.count("\r\n"), 7);
    // Nine fields are written, without the row number of column 0. A field with a comma or a quote
    // is quoted, and quotes inside it are doubled.
    EXPECT_TRUE(csv.startsWith("1,\"Name, with comma\",\"ID \"\"q\"\"\",1,2,2.00,1,10,21\r\n"));
    TStringTable back = NewSampleTable();
    back.setCells(spcName, 30, "old");
    ASSERT_TRUE(SamplesFromCsv(csv, back));
    EXPECT_EQ(back.RowCount(), 51);
    // Column 0 is left out because the file does not hold it. The DF must come back as stored:
    // these cells would compute to 2 / 1 * 10 / 1 = 20.00, but the 2.00 is kept.
    for (int r = 1; r <= 7; ++r)
        EXPECT_EQ(back.Rows(r).mid(1), t.Rows(r).mid(1)) << r;
    EXPECT_FALSE(RowHasData(back, 8));
    EXPECT_TRUE(back.Cells(spcName, 30).isEmpty()); // the old table is gone
    QString why;
    // The copy shows that a failed load leaves its target untouched.
    TStringTable keep = back;
    EXPECT_FALSE(SamplesFromCsv("1,2,3\r\n", keep, &why));
    EXPECT_EQ(why, "Line 1 holds 3 fields, 9 expected.");
    EXPECT_EQ(keep, back);
}

TEST(SamplesPrep, PasteTakesWhatCopyWrites) {
    DecimalPoint dp;
    TStringTable t = NewSampleTable();
    t.setRows(1, {"", "1", "A", "1", "0.5", "50", "1000.00", "1", "10", "21"});
    t.setRows(2, {"", "2", "B", "2", "1", "10", "", "2", "20", "22"});
    const QString clip = SamplesToClipboard(t, 1, 2);
    EXPECT_TRUE(ClipboardHoldsSamples(clip));
    // Empty text is accepted here, while a line of eight fields is refused.
    EXPECT_TRUE(ClipboardHoldsSamples(""));
    EXPECT_TRUE(ClipboardHoldsSamples("1\t2\t3\t4\t5\t6\t7\t8\t9\t\r\n")); // a closing tab
    EXPECT_FALSE(ClipboardHoldsSamples("1\t2\t3\t4\t5\t6\t7\t8\r\n"));
    // Pasting inserts: the two rows go in at row 2 and the old row 2 moves down to row 4, with
    // column 0 numbered to match.
    EXPECT_EQ(PasteSamples(clip, t, 2), 2);
    EXPECT_EQ(Col(t, spcName, 1, 4), (QStringList{"A", "A", "B", "B"}));
    // The copied row had no DF; 10 / 1 * 20 / 2 gives 100.00.
    EXPECT_EQ(t.Cells(spcDF, 3), "100.00"); // recomputed on the pasted row
    EXPECT_EQ(t.Cells(0, 4), "4");
    EXPECT_EQ(PasteSamples("a\tb\r\n", t, 1), 0);
}

} // namespace
} // namespace tav
