/*
 * Checks how rows of the quality check grid travel to .ckf files and back, into sequence tables
 * and into the check library. Tests type cells straight into the grid's table, call SaveChecks and
 * compare the bytes on disk with records built by hand in checkBytes; others write such records
 * first and then load them. The fixture points the global AppDir at a temporary folder with a
 * Checks subfolder and puts it back afterwards, so grid, files and library meet only there. The
 * last tests drive the editing rules of the grid in memory: lists, save button, key filter and
 * column widths.
 */
#include "analysis/checks/CheckFiles.h"
#include "analysis/checks/CheckGrid.h"
#include "analysis/results/ResultRows.h"
#include "common/TempDir.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/StringTable.h"
#include "platform/TextTable.h"

#include "common/FieldBytes.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cstring>

using namespace tav;

namespace {

using Bytes = tavtest::FieldBytes;

// Builds the expected file independently of the saving code. A str field takes one byte more than
// its stated width, so the fields up to and including from fill 11+21+5+4+4+4+7+4+4 = 64 bytes;
// ibsub, runs, retry and retries add 10, giving 74. The parameter names fit a QC check; the other
// types put different values into name, pos, min and max.
QByteArray checkBytes(const char* type, const char* name, const char* pos, float min, float max, const char* action,
                      int repeats, int from, int ibsub, int runs, int retry = 0, int retries = 1) {
    return Bytes()
        .str(type, 10)
        .str(name, 20)
        .str(pos, 4)
        .f32(min)
        .f32(max)
        .i32(0)
        .str(action, 6)
        .i32(repeats)
        .i32(from)
        .u8(ibsub)
        .i32(runs)
        .u8(retry)
        .i32(retries)
        .b;
}

// English texts before the grid takes its headers from them.
struct EnglishTexts {
    EnglishTexts() { TextTable::instance().setActiveLanguage(TextTable::English); }
};

class Checks : public ::testing::Test {
protected:
    // Members are constructed in declaration order, so this must stay above grid, whose headers
    // are taken from the active language.
    EnglishTexts english;
    // Runs after the fixture's members are built, so grid already exists when AppDir changes.
    // Saving and loading still land in the temporary folder because the path is looked up at the
    // time of the call.
    void SetUp() override {
        TextTable::instance().setActiveLanguage(TextTable::English);
        DecimalSeparator() = '.';
        oldAppDir = AppDir();
        AppDir() = dir.path();
        QDir(dir.path()).mkpath("Checks");
    }
    void TearDown() override { AppDir() = oldAppDir; }

    // Writes the table directly, bypassing SetEditText, so SaveEnabled is not worked out again. A
    // list shorter than the row leaves the remaining cells as they were.
    void row(int r, const QStringList& cells) {
        for (int c = 0; c < cells.size(); ++c)
            grid.sgrQualityCheck.setCells(c, r, cells[c]);
    }
    QStringList rowOf(int r) const { return grid.sgrQualityCheck.Rows(r); }
    QByteArray file(const QString& name) const { return dir.read("Checks/" + name + ".ckf"); }

    TempDir dir;
    QString oldAppDir;
    TQualityCheckGrid grid;
};

//                      Type          Name      Conc   Min    Max     Action    Rep  From  Pos     Runs
const QStringList kQc = {"QC + IBSUB", "ABC", "", "1", "2", "Ignore", "", "", "5", "1"};
const QStringList kQc2 = {"QC", "QcHigh", "", "9.5", "11.25", "Repeat", "2", "3", "M", "2"};
const QStringList kReslope = {"Reslope", "Resl10", "10", "9", "11", "Abort", "", "", "12", "3"};
// An RPD row compares two samples, so its position is either M or a pair such as 4,5, and its
// limits start at 0.
const QStringList kRpd = {"RPD", "Dup", "", "0", "20", "Abort", "", "", "M", "1"};
const QStringList kRpd2 = {"RPD", "Dup2", "", "0", "15", "Ignore", "", "", "4,5", "1"};
// The limits of a PR row lie evenly around 100, which lets the file keep just the distance, here
// 10.
const QStringList kPr = {"PR", "Spike", "2.5", "90", "110", "Repeat", "1", "4", "6,7", "1"};

TEST_F(Checks, EveryCheckTypeByteForByte) {
    row(1, kQc);
    row(2, kQc2);
    row(3, kReslope);
    row(4, kRpd);
    row(5, kRpd2);
    row(6, kPr);
    grid.SaveChecks();
    EXPECT_EQ(file("ABC"), checkBytes("QC", "ABC", "5", 1, 2, "Ignore", 1, 1, 1, 1));
    EXPECT_EQ(file("QcHigh"), checkBytes("QC", "QcHigh", "M", 9.5f, 11.25f, "Repeat", 2, 3, 0, 2));
    // The name field holds the concentration for a Reslope check, so Resl10 survives only as the
    // file name.
    EXPECT_EQ(file("Resl10"), checkBytes("Reslope", "10", "12", 9, 11, "Abort", 1, 1, 0, 3));
    // For RPD the pos field carries the maximum, and min and max carry the two sampler positions;
    // M is written as -1 in both. Cells for repeats and start row are empty here and are stored as
    // 1.
    EXPECT_EQ(file("Dup"), checkBytes("RPD", "Dup", "20", -1, -1, "Abort", 1, 1, 0, 1));
    EXPECT_EQ(file("Dup2"), checkBytes("RPD", "Dup2", "15", 4, 5, "Ignore", 1, 1, 0, 1));
    // PR combines both shifts: concentration 2.5 in the name field, 110 - 100 = 10 in the pos
    // field, and positions 6 and 7 as min and max.
    EXPECT_EQ(file("Spike"), checkBytes("PR", "2.5", "10", 6, 7, "Repeat", 1, 4, 0, 1));
    for (const char* n : {"ABC", "QcHigh", "Resl10", "Dup", "Dup2", "Spike"})
        EXPECT_EQ(file(n).size(), 74) << n;

    // One library record per check, named after its file.
    const QList<TChkLibRec> lib = ReadCheckLibrary();
    ASSERT_EQ(lib.size(), 6);
    EXPECT_EQ(lib[0].FileName.str(), "ABC");
    EXPECT_EQ(lib[0].QcType.str(), "QC");
    EXPECT_EQ(lib[2].FileName.str(), "Resl10");
    EXPECT_EQ(lib[2].QcType.str(), "Reslope");
    // A library record is a 30 character name and a 10 character type, each with its extra byte:
    // 31 + 11 = 42.
    EXPECT_EQ(dir.read("Checks/Check.lib").size(), 6 * 42);
    EXPECT_EQ(dir.read("Checks/Check.lib").left(42), Bytes().str("ABC", 30).str("QC", 10).b);

    // Saving again replaces the records.
    grid.SaveChecks();
    EXPECT_EQ(ReadCheckLibrary().size(), 6);
}

TEST_F(Checks, ReloadingShowsTheRowsAsTyped) {
    row(1, kQc);
    row(2, kQc2);
    row(3, kReslope);
    row(4, kRpd);
    row(5, kRpd2);
    row(6, kPr);
    grid.SaveChecks();
    // Rows left from before are gone after loading.
    TQualityCheckGrid other;
    // Eight stale rows against six files, so rows 7 and 8 show whether loading empties what it
    // does not overwrite.
    for (int r = 1; r <= 8; ++r)
        other.sgrQualityCheck.setRows(r, {"QC", QString("stale%1").arg(r), "", "1", "2", "Abort", "", "", "1", "1"});
    other.LoadChecks();
    // File system order: by name.
    EXPECT_EQ(other.sgrQualityCheck.Rows(1), kQc);
    EXPECT_EQ(other.sgrQualityCheck.Rows(2), kRpd);
    EXPECT_EQ(other.sgrQualityCheck.Rows(3), kRpd2);
    EXPECT_EQ(other.sgrQualityCheck.Rows(4), kQc2);
    EXPECT_EQ(other.sgrQualityCheck.Rows(5), kReslope);
    EXPECT_EQ(other.sgrQualityCheck.Rows(6), kPr);
    EXPECT_TRUE(other.sgrQualityCheck.Cells(0, 7).isEmpty());
    EXPECT_TRUE(other.sgrQualityCheck.Cells(1, 8).isEmpty());
    EXPECT_TRUE(other.SaveEnabled);
    // Saving what was loaded writes the same files.
    const QByteArray before = file("Spike");
    // Spike is a good probe because its limits and name were not stored as typed: 90 and 110 must
    // be rebuilt from 10, and then reduced to 10 again.
    other.SaveChecks();
    EXPECT_EQ(file("Spike"), before);
    EXPECT_EQ(QDir(dir.path() + "/Checks").entryList({"*.ckf"}).size(), 6);
}

// A check file spelling its type or action in other letter case loads as the save
// reads it back: a load and a save leave every file as it was.
TEST_F(Checks, TypesAndActionsInAnyCaseSurviveLoadAndSave) {
    // Both spellings matter: the type decides how the fields are read, and the action decides
    // whether repeats and start row are kept. If REPEAT were not recognised, the 2 and 3 of Resl10
    // would come back as 1 and 1.
    const QByteArray files[] = {
        checkBytes("Rpd", "Dup", "20", 12, 13, "Abort", 1, 1, 0, 1),
        checkBytes("pr", "2.5", "10", 6, 7, "Ignore", 1, 1, 0, 1),
        checkBytes("RESLOPE", "10", "12", 9, 11, "REPEAT", 2, 3, 0, 3),
        checkBytes("qc", "Low", "5", 0.5f, 1.5f, "repeat", 4, 2, 0, 1),
    };
    const char* names[] = {"Dup", "Spike", "Resl10", "Low"};
    for (int i = 0; i < 4; ++i)
        dir.write(QString("Checks/%1.ckf").arg(names[i]), files[i]);
    grid.LoadChecks();
    grid.SaveChecks();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(file(names[i]), files[i]) << names[i];
    // The rows as loaded.
    EXPECT_EQ(rowOf(1), QStringList({"Rpd", "Dup", "", "0", "20", "Abort", "", "", "12,13", "1"}));
    EXPECT_EQ(rowOf(2), QStringList({"qc", "Low", "", "0.5", "1.5", "repeat", "4", "2", "5", "1"}));
}

TEST_F(Checks, RetryOfTheCheckDialogIsKept) {
    // Retry 1 with 2 retries has no column in the grid. The save has to carry both over from the
    // existing file while replacing the other fields; a new file gets 0 and 1.
    dir.write("Checks/QcHigh.ckf", checkBytes("QC", "QcHigh", "3", 1, 2, "Abort", 1, 1, 0, 1, 1, 2));
    row(1, kQc2);
    grid.SaveChecks();
    EXPECT_EQ(file("QcHigh"), checkBytes("QC", "QcHigh", "M", 9.5f, 11.25f, "Repeat", 2, 3, 0, 2, 1, 2));
}

TEST_F(Checks, LongCheckNamesLoadBackButNewOnesKeepToTwenty) {
    // Files named longer than the record's 20 characters, written before names were
    // limited, still load by the name the library lists.
    const QString name = "Certified reference 1643f"; // 25 characters
    dir.write("Checks/" + name + ".ckf",
              checkBytes("QC", "Certified reference ", "7", 1, 2, "Abort", 0, 0, 0, 1));
    UpdateChkLibrary();
    const QList<TChkLibRec> lib = ReadCheckLibrary();
    ASSERT_EQ(lib.size(), 1);
    EXPECT_EQ(lib[0].FileName.str(), name);
    TStringTable seq(11, 10, 1, 1);
    LoadCheckFile(lib[0].FileName, seq, 1);
    // The sequence shows the name stored inside the record, cut at 20 characters, while the file
    // itself was found by the full 25 character name from the library.
    EXPECT_EQ(seq.Cells(4, 1), name.left(20));
    EXPECT_EQ(seq.Cells(1, 1), "7");

    // A new name longer than the file's name field, the row and the library all
    // keep whole is refused; the rows before it are saved.
    row(1, {"QC", QString(20, 'n'), "", "1", "2", "Abort", "", "", "7", "1"});
    // These 26 characters would fit the library's 30, so it is the 20 character name field that
    // sets the limit for new checks. The 31 character name further down exceeds both.
    row(2, {"RPD", "Duplicate of river water X", "", "0", "20", "Abort", "", "", "M", "1"});
    EXPECT_THROW(grid.SaveChecks(), RecordError);
    EXPECT_EQ(file(QString(20, 'n')).size(), 74);
    EXPECT_FALSE(QFile::exists(dir.path() + "/Checks/Duplicate of river water X.ckf"));
    grid.sgrQualityCheck.Clear();
    row(1, {"QC", QString(31, 'n'), "", "1", "2", "Abort", "", "", "7", "1"});
    EXPECT_THROW(grid.SaveChecks(), RecordError);
    EXPECT_FALSE(QFile::exists(dir.path() + "/Checks/" + QString(31, 'n') + ".ckf"));
}

TEST_F(Checks, NamesNeverLeadOutOfChecks) {
    // Covers both kinds of slash, a drive colon and the empty name. Saving and loading must each
    // refuse them, since either one builds a path from the name.
    for (const QString& bad : {QString("../evil"), QString("a/b"), QString("..\\x"), QString("C:x"), QString("")}) {
        SCOPED_TRACE(bad.toStdString());
        grid.sgrQualityCheck.Clear();
        row(1, {"QC", bad, "", "1", "2", "Abort", "", "", "7", "1"});
        EXPECT_THROW(grid.SaveChecks(), RecordError);
        TStringTable seq(11, 10, 1, 1);
        EXPECT_THROW(LoadCheckFile(bad, seq, 1), RecordError);
    }
    // This is where ../evil would land, one level above Checks. The empty folder listing below
    // also shows that a refused save leaves no library behind.
    EXPECT_FALSE(QFile::exists(dir.path() + "/evil.ckf"));
    EXPECT_EQ(QDir(dir.path() + "/Checks").entryList(QDir::Files).size(), 0);
}

TEST_F(Checks, ANonNumberStopsTheSaveAtItsRow) {
    row(1, kQc);
    row(2, {"QC", "Bad", "", "x", "2", "Abort", "", "", "7", "1"});
    row(3, kQc2);
    // Rows are saved one after another with no rollback: ABC is already on disk when row 2 throws,
    // and row 3 is never reached.
    EXPECT_THROW(grid.SaveChecks(), ConvertError);
    EXPECT_TRUE(QFile::exists(dir.path() + "/Checks/ABC.ckf"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/Checks/Bad.ckf"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/Checks/QcHigh.ckf"));
    // Repeat and run cells that are no numbers are stored as 1.
    grid.sgrQualityCheck.Clear();
    // The unreadable repeats cell also discards the valid start row beside it, so 3 is stored as
    // 1. The empty runs cell becomes 1 as well.
    row(1, {"QC", "Loose", "", "1", "2", "Repeat", "x", "3", "7", ""});
    grid.SaveChecks();
    EXPECT_EQ(file("Loose"), checkBytes("QC", "Loose", "7", 1, 2, "Repeat", 1, 1, 0, 1));
}

TEST_F(Checks, LoadCheckFileIntoASequenceRow) {
    struct Case {
        QByteArray bytes;
        QStringList want; // columns 1..7
    };
    // Expected columns are position, runs, type, name, action, minimum and maximum. The first
    // action reads as 2 retries, then repeat from row 3, 2 times. A run count of 0 loads as 1, and
    // PR's 15 opens to 100 - 15 = 85 and 100 + 15 = 115. The 64 byte file lacks the last four
    // fields and loads with 1 run, no IBSUB and no retry.
    const Case cases[] = {
        {checkBytes("QC", "QC1", "12", 0.9f, 1.1f, "Repeat", 2, 3, 0, 1, 1, 2),
         {"12", "1", "QC", "QC1", "R2 + Repeat from: 3x2", "0.9", "1.1"}},
        {checkBytes("QC", "QC2", "M", 1, 2, "Abort", 1, 1, 1, 3), {"M", "3", "QC + IBSUB", "QC2", "Abort", "1", "2"}},
        {checkBytes("Reslope", "10", "8", 9, 11, "Ignore", 1, 1, 0, 0), {"8", "1", "keep", "10", "Ignore", "9", "11"}},
        {checkBytes("RPD", "Dup", "20", 4, 5, "Abort", 1, 1, 0, 1), {"4,5", "1", "keep", "Dup", "Abort", "0", "20"}},
        {checkBytes("RPD", "DupM", "20", -1, -1, "Abort", 1, 1, 0, 1), {"M", "1", "keep", "DupM", "Abort", "0", "20"}},
        {checkBytes("PR", "2.5", "15", 6, 7, "Ignore", 1, 1, 0, 1), {"6,7", "1", "keep", "2.5", "Ignore", "85", "115"}},
        // A file of the definition block alone.
        {checkBytes("QC", "Old", "3", 1, 2, "Abort", 1, 1, 0, 0).left(64), {"3", "1", "QC", "Old", "Abort", "1", "2"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString name = QString("c%1").arg(++n);
        SCOPED_TRACE(name.toStdString());
        dir.write("Checks/" + name + ".ckf", c.bytes);
        TStringTable seq(11, 5, 1, 1);
        // Marks the type column, which only QC checks overwrite; the other types must leave the
        // sequence row's own entry alone.
        seq.setCells(3, 2, "keep");
        LoadCheckFile(name, seq, 2);
        QStringList got;
        for (int col = 1; col <= 7; ++col)
            got << seq.Cells(col, 2);
        EXPECT_EQ(got, c.want);
    }
    TStringTable seq(11, 5, 1, 1);
    EXPECT_THROW(LoadCheckFile("missing", seq, 1), RecordError);
    // 40 bytes fall short of the 64 byte definition block, so nothing usable can be read, unlike
    // the shorter file accepted above.
    dir.write("Checks/short.ckf", QByteArray(40, '\0'));
    EXPECT_THROW(LoadCheckFile("short", seq, 1), RecordError);
}

TEST_F(Checks, LibraryRebuildAndAddByName) {
    dir.write("Checks/B.ckf", checkBytes("PR", "2.5", "15", 6, 7, "Ignore", 1, 1, 0, 1));
    dir.write("Checks/A.ckf", checkBytes("QC", "NameInside", "15", 6, 7, "Ignore", 1, 1, 0, 1));
    // A type the library does not know is left out of it, so three files give two records.
    dir.write("Checks/C.ckf", checkBytes("Other", "x", "1", 0, 0, "Abort", 1, 1, 0, 1));
    // Leftover content that is not even a whole number of 42 byte records must be replaced by the
    // rebuild, not extended.
    dir.write("Checks/Check.lib", QByteArray(100, 'z'));
    UpdateChkLibrary();
    QList<TChkLibRec> lib = ReadCheckLibrary();
    ASSERT_EQ(lib.size(), 2);
    EXPECT_EQ(lib[0].FileName.str(), "A"); // the file's name, not the name inside
    EXPECT_EQ(lib[1].FileName.str(), "B");
    EXPECT_EQ(lib[1].QcType.str(), "PR");
    // Names match without regard to case, so this replaces record A in place, taking over the new
    // spelling and type; New matches nothing and is appended.
    AddCheckToLib("a", "RPD");
    AddCheckToLib("New", "QC");
    lib = ReadCheckLibrary();
    ASSERT_EQ(lib.size(), 3);
    EXPECT_EQ(lib[0].FileName.str(), "a");
    EXPECT_EQ(lib[0].QcType.str(), "RPD");
    EXPECT_EQ(lib[2].FileName.str(), "New");
}

// ---------------------------------------------------------------- grid editing

TEST_F(Checks, ListsFillAndEmptyTheDependentCells) {
    // Only columns with a choice list bring one to the front: 0 for the type and 5 for the action.
    // Column 3 takes plain text and gives -1.
    grid.SelectCell(0, 1);
    EXPECT_EQ(grid.ListInFront, 0);
    grid.ListChanged(0, 1, "Reslope");
    // Choosing Reslope makes a concentration necessary, so a starting value is filled in; going
    // back to QC empties it so that no leftover is saved.
    EXPECT_EQ(rowOf(1)[chkcol::Conc], "1");
    EXPECT_EQ(rowOf(1)[chkcol::Runs], "1");
    grid.ListChanged(0, 1, "QC");
    EXPECT_EQ(rowOf(1)[chkcol::Conc], "");
    grid.SelectCell(5, 1);
    EXPECT_EQ(grid.ListInFront, 5);
    grid.ListChanged(5, 1, "Repeat");
    EXPECT_EQ(rowOf(1)[chkcol::Repeats], "1");
    EXPECT_EQ(rowOf(1)[chkcol::RepeatFrom], "1");
    grid.ListChanged(5, 1, "Abort");
    EXPECT_EQ(rowOf(1)[chkcol::Repeats], "");
    EXPECT_EQ(rowOf(1)[chkcol::RepeatFrom], "");
    grid.SelectCell(3, 1);
    EXPECT_EQ(grid.ListInFront, -1);
}

TEST_F(Checks, SaveButtonWaitsForTheRequiredCells) {
    EXPECT_FALSE(grid.SaveEnabled);
    row(1, {"QC", "A", "", "1", "2", "Abort", "", "", "5", ""});
    // The runs cell was the last one missing. The edit both stores the text and works out
    // SaveEnabled again, which filling the row directly did not do.
    grid.SetEditText(9, 1, "1");
    EXPECT_TRUE(grid.SaveEnabled);
    grid.SetEditText(5, 1, "Repeat");
    EXPECT_FALSE(grid.SaveEnabled); // repeats needed
    grid.SetEditText(6, 1, "1");
    grid.SetEditText(7, 1, "2");
    EXPECT_TRUE(grid.SaveEnabled);
    row(2, {"pr", "B", "", "90", "110", "Abort", "", "", "1,2", "1"});
    // Sets the value the cell already has, just to have the new row judged. One incomplete row is
    // enough to block saving, even with row 1 complete.
    grid.SetEditText(4, 2, "110");
    EXPECT_FALSE(grid.SaveEnabled); // conc of a PR row, compared without case
    grid.SetEditText(2, 2, "5");
    EXPECT_TRUE(grid.SaveEnabled);
}

TEST_F(Checks, GridKeyFilter) {
    const QChar bs(0x08);
    row(1, {"Reslope", "R", "1.5", "1", "2", "Abort", "", "", "M", ""});
    row(2, {"RPD", "D", "", "0", "20", "repeat", "", "", "", ""});
    struct Case {
        int col, row;
        QChar key;
        KeyVerdict want;
        const char* cellAfter; // null: unchanged
    };
    // The cases share one grid and depend on their order. A digit clears the M in the position
    // cell, then m writes it back; the first 5 in the RPD runs cell puts 1 there, so the second
    // finds it filled and is refused. The point is refused in the concentration because 1.5
    // already has one, but accepted in the minimum 1.
    const Case cases[] = {
        {0, 1, 'a', KeyVerdict::Refuse, nullptr},     {5, 1, 'a', KeyVerdict::Refuse, nullptr},
        {1, 1, '/', KeyVerdict::Accept, nullptr},      {2, 1, '.', KeyVerdict::RefuseBeep, nullptr},
        {2, 1, '7', KeyVerdict::Accept, nullptr},      {2, 2, '7', KeyVerdict::RefuseBeep, nullptr},
        {3, 1, '.', KeyVerdict::Accept, nullptr},      {3, 1, 'e', KeyVerdict::RefuseBeep, nullptr},
        {6, 1, '1', KeyVerdict::RefuseBeep, nullptr},  {6, 2, '1', KeyVerdict::Accept, nullptr},
        {8, 1, '3', KeyVerdict::Accept, ""},           {8, 1, 'm', KeyVerdict::Replaced, "M"},
        {8, 1, ',', KeyVerdict::RefuseBeep, nullptr},  {9, 1, '0', KeyVerdict::Replaced, "1"},
        {9, 2, '5', KeyVerdict::ReplacedBeep, "1"},    {9, 2, '5', KeyVerdict::RefuseBeep, nullptr},
        {9, 1, bs, KeyVerdict::Accept, nullptr},       {9, 1, 'x', KeyVerdict::RefuseBeep, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("col %1 row %2 key %3").arg(c.col).arg(c.row).arg(c.key).toStdString());
        const QString before = grid.sgrQualityCheck.Cells(c.col, c.row);
        EXPECT_EQ(grid.KeyPress(c.col, c.row, c.key), c.want);
        // An accepted key is not inserted by KeyPress itself, so the cell normally stays as it
        // was; only replacements and the clearing of M change it here.
        EXPECT_EQ(grid.sgrQualityCheck.Cells(c.col, c.row), c.cellAfter ? QString(c.cellAfter) : before);
    }
}

TEST_F(Checks, HeadersAndColumnSizing) {
    EXPECT_EQ(grid.sgrQualityCheck.Rows(0),
              (QStringList{"Type", "Name", "Conc", "Minimum", "Maximum", "Error Action", "No of Repeats",
                           "Repeat From Row", "Sampler Position", "Runs"}));
    EXPECT_EQ(grid.ColWidths[1], 98);
    row(1, {"QC", "A rather long check name"});
    // The measuring function stands in for a font, at 7 per character, so the result does not
    // depend on the machine: 24 characters give 168, and with the additions 180, wider than the
    // initial 98.
    grid.AutoSizeGridColumn(1, [](const QString& t) { return int(t.size()) * 7; });
    EXPECT_EQ(grid.ColWidths[1], 24 * 7 + 8 + 1 + 3);
}

} // namespace
