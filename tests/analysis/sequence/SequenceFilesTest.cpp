/*
 * Drives saving, loading, text import and clearing of sequence tables through real temporary
 * files, and compares grid cells, stored bytes and message texts with what is expected. Round
 * trips fill the grid of one SequenceFiles, save it and load the file into a second one, so a
 * value can only come back through the file. A stored sequence is an 11-byte header followed by
 * one 88-byte record per row. The fixture supplies a host that counts calls and scripted dialogs
 * that record messages, and both start fresh with each test. Answers to questions must be queued
 * before the call that asks.
 */
#include "analysis/checks/CheckFiles.h"
#include "analysis/method/MethodFiles.h"
#include "analysis/sequence/SequenceFiles.h"
#include "common/CheckActionForms.h"
#include "common/TempDir.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"
#include "records/RecordError.h"
#include "records/SequenceRecords.h"
#include "records/VersionConvert.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <limits>
#include <gtest/gtest.h>

using namespace tav;

namespace {

// Stands in for the application around SequenceFiles. Its commands only count their calls and
// change no slot, so a cleared mark or an emptied grid seen by a test is the work of SequenceFiles
// itself.
struct Host : SequenceFilesHost {
    QString caption;
    // The slot that LoadSequenceFile fills when it is given a file name without a grid.
    int active = 1;
    int saves = 0, resets = 0, gridResets = 0;
    // Set to false to play a user who cancels the import dialog.
    bool importOk = true;
    QChar delimiter = u';';
    int dialogs = 0;
    void SetCaption(const QString& c) override { caption = c; }
    int ActiveInst() const override { return active; }
    // Index and delimiter are filled in even on a cancel, so the return value alone tells the
    // caller whether to go on.
    bool ExecuteImportDlg(int& index, QChar& d) override {
        ++dialogs;
        index = 1;
        d = delimiter;
        return importOk;
    }
    void SaveSequenceCommand(int) override { ++saves; }
    void ResetRunState(int) override { ++resets; }
    void SequenceGridReset(int) override { ++gridResets; }
};

class SequenceTest : public ::testing::Test {
protected:
    // DecimalSeparator() hands out a reference to a shared value. The tests write their numbers
    // with a point, so it is pinned here and the previous value kept for TearDown; without the
    // restore, a test that switches to a comma would change the tests after it.
    void SetUp() override {
        TextTable::instance();
        sep_ = DecimalSeparator();
        DecimalSeparator() = u'.';
    }
    void TearDown() override { DecimalSeparator() = sep_; }
    // The first cell goes to column 1, as column 0 holds the row labels. A list shorter than the
    // row leaves the remaining columns as they were.
    static void setRow(TStringTable& g, int r, const QStringList& cells) {
        for (int c = 0; c < cells.size(); ++c)
            g.setCells(c + 1, r, cells[c]);
    }
    // Leaves out the label column, so the result lines up with the lists given to setRow.
    static QStringList rowOf(const TStringTable& g, int r) { return g.Rows(r).mid(1); }

    TempDir tmp;
    Host host;
    ScriptedDialogs dialogs;
    QChar sep_;
};

// Every row type: what the grid holds, and what it shows after a save and a load.
TEST_F(SequenceTest, EveryRowTypeSurvivesSaveAndLoad) {
    // The two lists differ where a row type does not use a column: Cal drops the nines after its
    // name and ID, Blank Wash gets no record at all, and a check row drops column 8. Numbers come
    // back in plain notation, 1E-5 as 0.00001. The type is matched without regard to case but
    // stored as typed, as the rEsLoPe row shows.
    const struct {
        QStringList cells;
        QStringList loaded; // empty: not stored
    } cases[] = {
        {{"1", "3", "Cal", "0.5", "", "9", "9", "9", "9", "9"}, {"1", "3", "Cal", "0.5", "", "", "", "", "", ""}},
        {{"2", "2", "Sample", "S one", "ID1", "0.25", "50", "200", "", ""},
         {"2", "2", "Sample", "S one", "ID1", "0.25", "50", "200", "", ""}},
        {{"3", "1", "Sample", "S two", "", "1", "10", "10", "0.5", "25"},
         {"3", "1", "Sample", "S two", "", "1", "10", "10", "0.5", "25"}},
        {{"4", "1", "Blank Sub", "B", "", "", "", "", "", ""}, {"4", "1", "Blank Sub", "B", "", "", "", "", "", ""}},
        {{"5", "1", "Blank Wash", "W", "", "1", "1", "1", "", ""}, {}},
        {{"6", "1", "QC", "Check A", "Abort", "0.9", "1.1", "", "", ""},
         {"6", "1", "QC", "Check A", "Abort", "0.9", "1.1", "", "", ""}},
        {{"7", "1", "QC + IBSUB", "Check B", "Ignore", "1E-5", "2", "", "", ""},
         {"7", "1", "QC + IBSUB", "Check B", "Ignore", "0.00001", "2", "", "", ""}},
        {{"8", "2", "Reslope", "1.5", "Repeat from: 3x2", "80", "120", "", "", ""},
         {"8", "2", "Reslope", "1.5", "Repeat from: 3x2", "80", "120", "", "", ""}},
        {{"9,10", "1", "RPD", "x", "Abort", "0", "20", "", "", ""}, {"9,10", "1", "RPD", "x", "Abort", "0", "20", "", "", ""}},
        {{"M", "1", "PR", "2", "Ignore", "90", "110", "", "", ""}, {"M", "1", "PR", "2", "Ignore", "90", "110", "", "", ""}},
        {{"12", "1", "rEsLoPe", "1", "Abort", "1", "2", "7", "", ""}, {"12", "1", "rEsLoPe", "1", "Abort", "1", "2", "", "", ""}},
    };
    SequenceFiles seq(host, 5);
    TStringTable& g = seq.Slot(1).Grid;
    // The row count includes header row 0, hence one more than the cases.
    g.setRowCount(int(std::size(cases)) + 1);
    for (int i = 0; i < int(std::size(cases)); ++i)
        setRow(g, i + 1, cases[i].cells);
    seq.Slot(1).SeqModified = true;
    const QString file = tmp.file("all.sqf");
    seq.SaveSequenceFile(1, file);
    EXPECT_FALSE(seq.Slot(1).SeqModified);
    EXPECT_EQ(seq.Slot(1).CurrentSeqFile, file);
    EXPECT_EQ(host.caption, "Tavorine - " + file);
    const QByteArray bytes = tmp.read("all.sqf");
    // The header is a length byte of 8, the eight characters of "Version3" and two zero bytes. The
    // explicit length 11 is needed because a QByteArray built from a plain C string would end at
    // the first zero.
    EXPECT_EQ(bytes.left(11), QByteArray("\x08Version3\0\0", 11));
    // Eleven rows are in the grid but Blank Wash is not stored, so ten records follow the header:
    // 11 + 10 * 88 = 891 bytes.
    ASSERT_EQ(bytes.size(), 11 + 10 * 88);
    TSequenceRec cal;
    cal.read(bytes.constData() + 11);
    // The grid held 9 in columns 9 and 10 of the Cal row. The record has -1 there instead, which a
    // load shows as an empty cell.
    EXPECT_EQ(cal.Mass2, -1);
    EXPECT_EQ(cal.Volume2, -1);

    // Starts with only 3 rows, so the load has to grow the grid to ten records plus the header
    // row.
    SequenceFiles other(host, 3);
    other.LoadSequenceFile(file);
    const TStringTable& l = other.Slot(1).Grid;
    EXPECT_EQ(l.RowCount(), 11);
    int r = 1;
    // The loaded row advances only for stored cases. Blank Wash leaves no gap: the case with
    // position 6 is read back from row 5.
    for (const auto& c : cases) {
        if (c.loaded.isEmpty())
            continue;
        EXPECT_EQ(rowOf(l, r), c.loaded) << "row " << r;
        ++r;
    }
}

// Every action the check dialog writes comes back whole in every check row type,
// in the 88-byte records: one with a retry is longer than the 20-character field.
TEST_F(SequenceTest, EveryCheckActionSurvivesSaveAndLoad) {
    const QStringList actions = test::CheckActionForms();
    SequenceFiles seq(host, 5);
    TStringTable& g = seq.Slot(1).Grid;
    g.setRowCount(int(actions.size()) + 1);
    for (int i = 0; i < actions.size(); ++i)
        setRow(g, i + 1, {QString::number(i + 1), "1", test::CheckRowTypeFor(i), "Q", actions[i], "0.9", "1.1"});
    seq.SaveSequenceFile(1, tmp.file("checks.sqf"));
    const QByteArray bytes = tmp.read("checks.sqf");
    ASSERT_EQ(bytes.size(), 11 + actions.size() * 88);
    // For instance "R2 + Repeat from: 3x2" has 21 characters and cannot be stored as written; its
    // short form "R2+Repeat:3x2" has 13 and is expanded again on loading.
    for (int i = 0; i < actions.size(); ++i) {
        TSequenceRec rec;
        rec.read(bytes.constData() + 11 + i * 88);
        // The field holds the action itself whenever it fits with room to spare;
        // a repeat filling it is stored short, as a longer one cut to 20 could read.
        if (actions[i].size() < 20 || (actions[i].size() == 20 && !actions[i].contains("Repeat")))
            EXPECT_EQ(rec.RunID.str(), actions[i]);
        else
            EXPECT_NE(rec.RunID.str(), actions[i]);
        EXPECT_LE(rec.RunID.str().size(), 20);
    }

    SequenceFiles other(host, 3);
    // Forgets earlier messages, so that the check below sees only those of the load.
    dialogs.shown.clear();
    other.LoadSequenceFile(tmp.file("checks.sqf"));
    // Nothing the current layout wrote is named at a load.
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join("|").toStdString();
    const TStringTable& l = other.Slot(1).Grid;
    for (int i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(l.Cells(5, i + 1), actions[i]) << test::CheckRowTypeFor(i).toStdString();
        EXPECT_EQ(l.Cells(3, i + 1), test::CheckRowTypeFor(i));
    }
}

// Files written before read as they always did: a cut action stays cut, and a
// sample's ID that looks like a short form is no action. The check rows whose
// actions older versions cut are named in one message, so are those that fill
// the field as an action a cut could also have left (possibly cut), and check
// rows holding another text, each for what it is; any other action read whole
// is never named. The file loads whole. Saved in the current layout, the
// possibly cut rows are checked: the next load does not name them again.
TEST_F(SequenceTest, OlderFilesReadAsStoredAndTheirCutActionsAreNamed) {
    // Cut is a text of exactly 20 characters that breaks off inside a repeat action; Possibly also
    // has 20 but reads as a whole action. NoAction is a text that is not a repeat broken off.
    // Incomplete breaks off before the field is full, as "Repeat from: 3x" does with 15
    // characters, so the field limit cannot have ended it.
    enum Named { No, Cut, Possibly, NoAction, Incomplete };
    // The last entries fix where a short form is expanded: "R2+Repeat:3x2" becomes a full action
    // in a PR row but stays as it is in a Sample row, where the same column is an ordinary ID.
    const struct {
        const char* type;
        const char* stored;
        const char* shown;
        Named named;
    } cases[] = {
        {"QC", "R2 + Repeat from: 3x", "R2 + Repeat from: 3x", Cut},
        {"Reslope", "R1 + Repeat from: 12", "R1 + Repeat from: 12", Possibly}, // whole, or "...: 123"
        {"QC2", "R100 + Repeat from: ", "R100 + Repeat from: ", Cut},
        {"pr", "R10 + Repeat from: 1", "R10 + Repeat from: 1", Possibly}, // or "...: 12x3"
        {"QC", "Run it again: repeat", "Run it again: repeat", Cut},
        {"QC + IBSUB", "R1 + Abo", "R1 + Abo", NoAction},
        {"QC", "Lot 7", "Lot 7", NoAction},
        {"QC + IBSUB", "Sample 12345 diluted", "Sample 12345 diluted", NoAction},
        {"RPD", "Repeat from: 3x", "Repeat from: 3x", Incomplete},
        {"QC", "Repeat from: 200x200", "Repeat from: 200x200", Possibly},
        {"QC", "Please repeat from:4", "Please repeat from:4", No}, // the import's text kept
        {"QC", "Repeat from: 7", "Repeat from: 7", No}, // the editor's import: as many as the runs
        {"Low QC", "R2 + Ignore", "R2 + Ignore", No},
        {"RPD", "", "", No},
        {"Sample", "R2+Repeat:3x2", "R2+Repeat:3x2", No},
        {"Sample", "R2 + Repeat from: 3x", "R2 + Repeat from: 3x", No},
        {"Cal", "Repeat:3x2", "Repeat:3x2", No},
        {"PR", "R2+Repeat:3x2", "R2 + Repeat from: 3x2", No},
        {"RPD", "Repeat:100x5", "Repeat from: 100x5", No},
        {"QC2", "R12+Repeat:3x20", "R12 + Repeat from: 3x20", No},
    };
    QByteArray file("\x08Version3\0\0", 11);
    // The expected lines are collected per group in row order. Each group is later matched as one
    // unbroken piece of the message, so a missing, extra or misplaced row makes the test fail.
    QString cut, possibly, other;
    int row = 0;
    for (const auto& c : cases) {
        // The records are built directly instead of through SaveSequenceFile, which would store a
        // repeat of 20 characters in its short form and so could not produce the old layout.
        TSequenceRec rec;
        rec.SamplerPos = "1";
        rec.NumRuns = 1;
        rec.RunType = c.type;
        rec.RunName = "n";
        rec.RunID = c.stored;
        file += recordToBytes(rec);
        ++row;
        // Rows are counted from 1 as in the grid; the first case gives: Row 1: "R2 + Repeat from:
        // 3x".
        const QString line = QStringLiteral("\nRow %1: \"%2\"").arg(row).arg(c.stored);
        if (c.named == Cut)
            cut += line;
        else if (c.named == Possibly)
            possibly += line;
        else if (c.named == NoAction)
            other += line + " is no check action";
        else if (c.named == Incomplete)
            other += line + " is an incomplete check action";
    }
    tmp.write("old.sqf", file);
    SequenceFiles seq(host, 3);
    seq.LoadSequenceFile(tmp.file("old.sqf"));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        EXPECT_EQ(seq.Slot(1).Grid.Cells(5, i + 1), cases[i].shown) << cases[i].stored;
        EXPECT_EQ(seq.Slot(1).Grid.Cells(3, i + 1), cases[i].type);
    }
    // All three groups share a single warning, however many rows are concerned.
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].type, MsgType::Warning);
    const QString text = dialogs.shown[0].text;
    EXPECT_TRUE(text.contains(tmp.file("old.sqf"))) << text.toStdString();
    // The blank line after the list is part of the match: it proves that no further row follows
    // the last cut one.
    EXPECT_TRUE(text.contains("(an older version cut them to 20 characters) and would not run as written. Please "
                              "enter them again:" +
                              cut + "\n\n"))
        << text.toStdString();
    const QString possiblyCut = "please check them once (saved in the current layout, they are not named again):";
    EXPECT_TRUE(text.contains(possiblyCut + possibly + "\n\n")) << text.toStdString();
    // This group closes the message, so matching the end also rules out rows after the last
    // expected one.
    EXPECT_TRUE(text.endsWith("hold no whole check action (Abort, Ignore or Repeat from: a row). Please check them:" +
                              other))
        << text.toStdString();
    EXPECT_EQ(seq.Slot(1).CurrentSeqFile, tmp.file("old.sqf"));

    // A file without such rows loads without a word.
    dialogs.shown.clear();
    // Saving writes the possibly cut actions in short form, which marks them as whole for the next
    // load. The cut ones have no whole action to shorten, so they are stored as before and named
    // again.
    seq.SaveSequenceFile(1, tmp.file("new.sqf"));
    seq.LoadSequenceFile(tmp.file("new.sqf"));
    ASSERT_EQ(dialogs.shown.size(), 1); // the cut rows are still cut
    EXPECT_TRUE(dialogs.shown[0].text.contains(cut)) << dialogs.shown[0].text.toStdString();
    EXPECT_FALSE(dialogs.shown[0].text.contains(possiblyCut)) << dialogs.shown[0].text.toStdString();
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_EQ(seq.Slot(1).Grid.Cells(5, i + 1), cases[i].shown) << cases[i].stored;
    // An action of 21 characters saved by the current layout comes back whole and without a
    // message, though it is longer than the field.
    SequenceFiles fresh(host, 3);
    setRow(fresh.Slot(1).Grid, 1, {"1", "1", "QC2", "q", "R2 + Repeat from: 3x2", "1", "2"});
    fresh.SaveSequenceFile(1, tmp.file("fresh.sqf"));
    dialogs.shown.clear();
    fresh.LoadSequenceFile(tmp.file("fresh.sqf"));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(fresh.Slot(1).Grid.Cells(5, 1), "R2 + Repeat from: 3x2");
}

// An action too long even for the short form is refused like a bad number: a
// cut one would run another check.
TEST_F(SequenceTest, ActionTooLongToStoreKeepsThePreviousFile) {
    SequenceFiles seq(host, 4);
    TStringTable& g = seq.Slot(1).Grid;
    // The short form "R1234+Repeat:12345x1234" still has 23 characters, three more than the field
    // holds.
    setRow(g, 1, {"1", "1", "QC", "q", "R1234 + Repeat from: 12345x1234", "1", "2"});
    tmp.write("keep.sqf", "previous");
    try {
        seq.SaveSequenceFile(1, tmp.file("keep.sqf"));
        ADD_FAILURE() << "saved";
    } catch (const RecordError& e) {
        EXPECT_TRUE(e.text().startsWith("Row 1, column 5: 'R1234 + Repeat from: 12345x1234' is too long"))
            << e.text().toStdString();
    }
    // The refusal has to come before the target is touched, otherwise the user would lose the last
    // good file along with the failed save.
    EXPECT_EQ(tmp.read("keep.sqf"), QByteArray("previous"));
    // Any other long ID is cut as before.
    setRow(g, 1, {"1", "1", "Sample", "s", "an identifier of thirty chars", "1", "2", "1"});
    seq.SaveSequenceFile(1, tmp.file("keep.sqf"));
    SequenceFiles other(host, 3);
    other.LoadSequenceFile(tmp.file("keep.sqf"));
    // The first 20 of the 29 characters. A Sample row's ID is not run as an action, so it is
    // shortened without an error.
    EXPECT_EQ(other.Slot(1).Grid.Cells(5, 1), "an identifier of thi");
}

// An empty position ends the sequence. Rows 5 and 6 are filled, but row 4 has no position, so
// three records are written: 11 + 3 * 88 = 275 bytes. Only the slot that was saved takes on the
// file name.
TEST_F(SequenceTest, SaveStopsAtTheFirstEmptyPosition) {
    SequenceFiles seq(host, 8);
    TStringTable& g = seq.Slot(2).Grid;
    for (int r = 1; r <= 6; ++r)
        setRow(g, r, {QString::number(r), "1", "Blank Sub", "b"});
    g.setCells(1, 4, "");
    seq.SaveSequenceFile(2, tmp.file("s.sqf"));
    EXPECT_EQ(tmp.read("s.sqf").size(), 11 + 3 * 88);
    EXPECT_EQ(seq.Slot(2).CurrentSeqFile, tmp.file("s.sqf"));
    EXPECT_TRUE(seq.Slot(1).CurrentSeqFile.isEmpty());
}

// Each case spoils one cell of row 2 while row 1 stays good, so the save fails after a row that
// could be written. An empty required number, column 8 of a Sample, is refused just like text that
// is no number.
TEST_F(SequenceTest, BadCellKeepsThePreviousFileAndTheMark) {
    const struct {
        int col;
        const char* type;
        const char* text;
    } cases[] = {{2, "Sample", "two"}, {6, "Sample", "x"}, {8, "Sample", ""}, {10, "Sample", "?"}, {7, "QC", "high"}};
    for (const auto& c : cases) {
        SequenceFiles seq(host, 4);
        TStringTable& g = seq.Slot(1).Grid;
        setRow(g, 1, {"1", "1", "Sample", "a", "", "1", "1", "1", "1", "1"});
        setRow(g, 2, {"2", "1", c.type, "b", "Abort", "1", "1", "1", "1", "1"});
        g.setCells(c.col, 2, c.text);
        tmp.write("keep.sqf", "previous");
        // Set beforehand, so that a failed save which wrongly cleared the mark would show.
        seq.Slot(1).SeqModified = true;
        EXPECT_THROW(seq.SaveSequenceFile(1, tmp.file("keep.sqf")), RecordError) << c.col;
        EXPECT_EQ(tmp.read("keep.sqf"), QByteArray("previous"));
        EXPECT_TRUE(seq.Slot(1).SeqModified);
        EXPECT_TRUE(seq.Slot(1).CurrentSeqFile.isEmpty());
    }
}

// The import's rules are stricter than the editor's in spacing: "Repeat from:3x2" passes, while a
// space after the colon fails. Type names pass in either case for cal and Blank sub, but QC must
// be in capitals and may stand inside a longer name. "99999999999" is refused as an integer
// because it does not fit 32 bits.
TEST_F(SequenceTest, ImportFieldTests) {
    const struct {
        bool (*test)(const QString&);
        const char* text;
        bool valid;
    } cases[] = {
        {IsValidImportPosition, "m", true},      {IsValidImportPosition, "M", true},
        {IsValidImportPosition, "3,4", true},    {IsValidImportPosition, "12", true},
        {IsValidImportPosition, "x", false},     {IsValidImportPosition, "", false},
        {IsIntegerText, "-3", true},             {IsIntegerText, "2.5", false},
        {IsIntegerText, "99999999999", false},   {IsFloatText, "2.5", true},
        {IsFloatText, "1E-3", true},             {IsFloatText, "2,5", false},
        {IsValidCheckAction, "abort", true},     {IsValidCheckAction, "IGNORE", true},
        {IsValidCheckAction, "Abort now", false}, {IsValidCheckAction, "Repeat from:3x2", true},
        {IsValidCheckAction, "R2 + repeat FROM:4x1", true}, {IsValidCheckAction, "Repeat from: 3x2", false},
        {IsValidCheckAction, "Repeat from:", false}, {IsValidCheckAction, "Repeat:3", false},
        {IsValidImportType, "cal", true},        {IsValidImportType, "Blank sub", true},
        {IsValidImportType, "QC + IBSUB", true}, {IsValidImportType, "my QC", true},
        {IsValidImportType, "qc", false},        {IsValidImportType, "Blank Wash", false},
        {IsEmptyText, "", true},                 {IsEmptyText, " ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.test(QString::fromUtf8(c.text)), c.valid) << c.text;
}

// The editor accepts blanks, tabs and even a control character around the row number, and text
// before the repeat. The number itself must be there, and an x must be followed by a count: "3x2"
// passes, "3x" does not.
TEST_F(SequenceTest, EditorCheckActions) {
    const std::pair<const char*, bool> cases[] = {
        {"Abort", true},
        {"IGNORE", true},
        {"Repeat from: 12", true},
        {"repeat from:3", true},
        {"xx Repeat From:\t 7 \x01", true},
        {"Repeat from: 3x2", true},
        {"R1 + Repeat from: 4x1", true},
        {"Repeat from: x", false},
        {"Repeat from: 3x", false},
        {"Repeat from:", false},
        {"Repeat", false},
        {"Repeat: 3", false},
        {"Abort now", false},
        {"", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(IsValidEditorCheckAction(QString::fromLatin1(text)), valid) << text;
}

// A line has eight fields, matching grid columns 1 to 8. Fields a type does not use must be empty,
// apart from field 5 of a Cal row, which may hold anything. Cal, Reslope and PR need a number as
// their name, whereas RPD and QC take text.
TEST_F(SequenceTest, ImportRowChecks) {
    const struct {
        const char* line;
        bool valid;
    } cases[] = {
        {"1;1;Cal;0.5;;;;", true},
        {"1;1;Cal;0.5;;1;;", false},           // a number in field 6
        {"1;1;Cal;Std;;;;", false},            // the name must be a number
        {"1;1;CAL;0.5;any;;;", true},
        {"2;3;Sample;S;id;1;10;10", true},
        {"2;3;Sample;S;id;1;10;", false},
        {"2;x;Sample;S;id;1;10;10", false},    // runs not an integer
        {"q;1;Sample;S;id;1;10;10", false},    // bad position
        {"M;1;Sample;S;id;1;10;10", true},
        {"3;1;Blank Sub;B;;;;", true},
        {"3;1;Blank Sub;B;;1;;", false},
        {"4;1;Reslope;1.5;Repeat from:2x1;80;120;", true},
        {"4;1;Reslope;1.5;Repeat from: 2x1;80;120;", false},
        {"4;1;PR;abc;Abort;80;120;", false},   // the name must be a number
        {"4;1;PR;1;Abort;80;120;5", false},
        {"5,6;1;RPD;n;Ignore;0;20;", true},
        {"7;1;QC + IBSUB;n;Abort;0.9;1.1;", true},
        {"7;1;qc;n;Abort;0.9;1.1;", false},     // "QC" must be upper case
        {"7;1;QC;n;Stop;0.9;1.1;", false},
        {"8;1;Blank Wash;n;;;;", false},
    };
    // split() keeps empty fields, so the trailing delimiters count and "1;1;Cal;0.5;;;;" still
    // gives eight.
    for (const auto& c : cases)
        EXPECT_EQ(IsValidImportRow(QString::fromUtf8(c.line).split(u';')), c.valid) << c.line;
}

TEST_F(SequenceTest, ImportFillsColumnsAndGrowsTheTable) {
    SequenceFiles seq(host, 3);
    seq.Slot(1).SeqModified = true;
    // The slot is marked as modified, so the load first asks about saving. With No the host gets
    // no save command and the import goes on.
    dialogs.answers.enqueue(MsgResult::No);
    // Mixes both line endings, and gives the second line two fields too many; these must not spill
    // into columns 9 and 10.
    tmp.write("in.csv", "1;1;Cal;0.5;;;;\r\n2;2;Sample;S;id;1;10;10;extra;more\r\n3;1;Blank Sub;B;;;;\n4;1;QC;n;Abort;0.9;1.1;\n");
    seq.LoadSequenceFile(tmp.file("in.csv"));
    EXPECT_EQ(host.dialogs, 1);
    EXPECT_EQ(seq.ExportDelimiter, 1);
    EXPECT_EQ(dialogs.shown[0].text, "Do you want to save the Changes you made to the current sequence ?");
    EXPECT_EQ(host.saves, 0);
    const TStringTable& g = seq.Slot(1).Grid;
    // Four lines plus the header row, grown from 3.
    EXPECT_EQ(g.RowCount(), 5);
    EXPECT_EQ(rowOf(g, 2), QStringList({"2", "2", "Sample", "S", "id", "1", "10", "10", "", ""}));
    EXPECT_EQ(rowOf(g, 4), QStringList({"4", "1", "QC", "n", "Abort", "0.9", "1.1", "", "", ""}));
    // The slot takes the imported name with the extension changed to sqf, so the name it keeps is
    // not that of the text file.
    EXPECT_EQ(seq.Slot(1).CurrentSeqFile, tmp.file("in.sqf"));
    EXPECT_FALSE(seq.Slot(1).SeqModified);
}

// Covers a line with seven fields, one with an unknown type and an empty one. Reading ends there:
// the row before the bad line stays in the grid, and the good line after it is not taken over.
TEST_F(SequenceTest, BadImportLineStopsWithTheRowsBeforeIt) {
    const char* bad[] = {"2;1;Sample;S;id;1;10", "2;1;Nothing;S;id;1;10;10", ""};
    for (const char* line : bad) {
        SequenceFiles seq(host, 10);
        tmp.write("in.txt", QByteArray("1;1;Cal;0.5;;;;\n") + line + "\n3;1;Blank Sub;B;;;;\n");
        try {
            seq.ImportSequenceText(tmp.file("in.txt"), u';', seq.Slot(1).Grid);
            FAIL() << line;
        } catch (const RecordError& e) {
            EXPECT_EQ(e.text(), "Unexpected File Format");
        }
        EXPECT_EQ(seq.Slot(1).Grid.Cells(3, 1), "Cal");
        EXPECT_EQ(seq.Slot(1).Grid.Cells(1, 2), "");
        EXPECT_EQ(seq.Slot(1).Grid.Cells(1, 3), "");
    }
}

// The upper-case extension still leads to the import, as the one dialog call shows. The cell
// written before must survive the cancel, so the grid may not be emptied until the dialog has been
// accepted.
TEST_F(SequenceTest, CancelledImportDialogChangesNothing) {
    SequenceFiles seq(host, 3);
    seq.Slot(1).Grid.setCells(1, 1, "keep");
    host.importOk = false;
    tmp.write("in.TXT", "1;1;Cal;0.5;;;;\n");
    seq.LoadSequenceFile(tmp.file("in.TXT"));
    EXPECT_EQ(seq.Slot(1).Grid.Cells(1, 1), "keep");
    EXPECT_EQ(host.dialogs, 1);
}

// The grid of slot 2 grows from 10 rows to 31, 30 records and the header row, while slot 1 keeps
// its size although it belongs to the same object.
TEST_F(SequenceTest, LoadGoesToTheActiveSlotAndGrowsItsGrid) {
    SequenceFiles seq(host, 40);
    for (int r = 1; r <= 30; ++r)
        setRow(seq.Slot(1).Grid, r, {QString::number(r), "1", "Blank Sub", "b"});
    seq.SaveSequenceFile(1, tmp.file("30.sqf"));
    SequenceFiles two(host, 10);
    host.active = 2;
    two.LoadSequenceFile(tmp.file("30.sqf"));
    EXPECT_EQ(two.Slot(2).Grid.RowCount(), 31);
    EXPECT_EQ(two.Slot(2).Grid.Cells(1, 30), "30");
    EXPECT_EQ(two.Slot(1).Grid.RowCount(), 10);
    EXPECT_EQ(two.Slot(2).CurrentSeqFile, tmp.file("30.sqf"));
}

TEST_F(SequenceTest, NewSequenceOffersToSaveAndEmptiesTheGrid) {
    SequenceFiles seq(host, 4);
    SequenceSlot& s = seq.Slot(2);
    setRow(s.Grid, 1, {"1", "1", "Cal", "1"});
    s.Grid.setCells(0, 1, "1");
    s.Grid.setCells(1, 0, "Pos");
    s.SeqModified = true;
    s.CurrentSeqFile = "x.sqf";
    // Changed after the object was built, so the defaults "1,00" can only come from the separator
    // in force when NewSequence runs. TearDown puts the old one back.
    DecimalSeparator() = u',';
    dialogs.answers.enqueue(MsgResult::Yes);
    seq.NewSequence(2);
    EXPECT_EQ(host.saves, 1);
    EXPECT_EQ(host.resets, 1);
    EXPECT_EQ(host.gridResets, 1);
    EXPECT_TRUE(s.CurrentSeqFile.isEmpty());
    EXPECT_FALSE(s.SeqModified);
    EXPECT_EQ(host.caption, "Tavorine - ");
    EXPECT_EQ(s.defaultMass, "1,00");
    EXPECT_EQ(s.defaultVol, "1,00");
    // Row labels in column 0 are emptied together with the cells; only header row 0 is kept.
    EXPECT_EQ(s.Grid.Cells(0, 1), "");
    EXPECT_EQ(s.Grid.Cells(3, 1), "");
    EXPECT_EQ(s.Grid.Cells(1, 0), "Pos"); // headers stay
    dialogs.shown.clear();
    // The first call cleared the modified mark, so this one has nothing to ask about.
    seq.NewSequence(2); // unchanged: no question
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

} // namespace

// A record can hold NaN or infinity, which has no usable text in a cell. Such values open as empty
// cells, and a later save refuses the empty cell by row, column and header instead of storing a
// made-up number.
TEST_F(SequenceTest, StoredValuesThatAreNoNumberOpenEmptyAndTheSaveNamesTheirCell) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    QByteArray bytes = CurrentVersionMarker(ctSequence);
    QByteArray buf(TSequenceRec::Size, '\0');
    TSequenceRec a;
    a.SamplerPos = "1";
    a.NumRuns = 1;
    a.RunType = "Sample";
    a.RunName = "a";
    a.Mass = 1;
    a.Volume = nan;
    a.DilutionFct = -inf;
    a.write(buf.data());
    bytes += buf;
    // Copies row 1, then replaces its unusable volume and dilution, so that in this row only the
    // second mass is no number.
    TSequenceRec b = a;
    b.SamplerPos = "2";
    b.Volume = 2;
    b.DilutionFct = 1;
    b.Mass2 = inf; // shown, but empty: the row has no second mass
    b.Volume2 = 3;
    b.write(buf.data());
    bytes += buf;
    tmp.write("nan.sqf", bytes);

    SequenceFiles seq(host, 4);
    TStringTable& g = seq.Slot(1).Grid;
    // Loads into the grid that is passed in, here that of slot 1, whichever slot is active.
    seq.LoadSequenceFile(tmp.file("nan.sqf"), g);
    EXPECT_EQ(rowOf(g, 1).mid(0, 8), (QStringList{"1", "1", "Sample", "a", "", "1", "", ""}));
    EXPECT_EQ(g.Cells(9, 2), QString());
    EXPECT_EQ(g.Cells(10, 2), "3");
    for (const QString& cell : g.Rows(1) + g.Rows(2))
        EXPECT_FALSE(cell.contains("NAN", Qt::CaseInsensitive) || cell.contains("INF", Qt::CaseInsensitive));

    // The error text quotes the header cell of the column, so one is set here for the message to
    // name.
    g.setCells(7, 0, "Volume");
    try {
        seq.SaveSequenceFile(1, tmp.file("again.sqf"));
        ADD_FAILURE() << "an empty volume was saved";
    } catch (const RecordError& e) {
        EXPECT_TRUE(e.text().startsWith("Row 1, column 7 (Volume): ")) << e.text().toStdString();
    }
    // Once the two required numbers are filled in, and row 2 is left with neither a second mass
    // nor a second volume, the same grid saves.
    g.setCells(7, 1, "2");
    g.setCells(8, 1, "1");
    g.setCells(10, 2, "");
    EXPECT_NO_THROW(seq.SaveSequenceFile(1, tmp.file("again.sqf")));
}

// A name holding a direction override and a line separator shows escaped in the
// message: it cannot reverse or add lines to what the user reads.
TEST_F(SequenceTest, ANameWithHiddenCharactersShowsEscapedInItsMessage) {
    SequenceFiles seq(host, 5);
    const QString name = tmp.file(QStringLiteral("day\u202Efds.\u2028belongs to root.sqf"));
    try {
        seq.LoadSequenceFile(name);
        ADD_FAILURE() << "a missing file was loaded";
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_FALSE(text.contains(QChar(0x202E)) || text.contains(QChar(0x2028))) << text.toStdString();
        // Only the two special characters are replaced; the readable part of the name must stay so
        // that the user can recognise the file.
        EXPECT_TRUE(text.contains(QStringLiteral("belongs to root"))) << text.toStdString();
    }
}

// A file of a shared folder larger than any sequence, method or check file (here
// a sparse 3 GiB one, whatever its name) is refused by its size with a message
// naming it, its size and the bound: nothing is read whole, nothing converted.
TEST_F(SequenceTest, AFileLargerThanAnyRecordFileIsNamedNotRead) {
    // Pairs a file name with the reader to try on it, so that the four entry points are held to
    // the same limit and the same message.
    struct Case {
        const char* name;
        std::function<void(SequenceFiles&, const QString&)> open;
    };
    const Case cases[] = {
        {"big.sqf", [](SequenceFiles& s, const QString& f) { s.LoadSequenceFile(f); }},
        {"big.csv", [](SequenceFiles& s, const QString& f) { s.ImportSequenceText(f, u';', s.Slot(1).Grid); }},
        {"big.mef", [](SequenceFiles&, const QString& f) { ReadWholeFile(f); }},
        {"big.ckf", [](SequenceFiles&, const QString& f) { ReadCheckFile(f); }},
    };
    for (const Case& c : cases) {
        SequenceFiles seq(host, 3);
        const QString file = tmp.file(c.name);
        {
            // The block closes the file before it is read. Resizing without writing gives it its
            // full length without filling it with data, where the file system supports sparse
            // files.
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The shift needs 64 bits: 3 << 30 is 3221225472, above the largest 32-bit int. The
            // message below quotes this same number.
            ASSERT_TRUE(f.resize(qint64(3) << 30));
        }
        try {
            c.open(seq, file);
            ADD_FAILURE() << c.name << " was read";
        } catch (const RecordError& e) {
            EXPECT_TRUE(e.text().startsWith("\"" + file + "\" holds 3221225472 bytes (3.0 GiB), more than a "))
                << e.text().toStdString();
            EXPECT_TRUE(e.text().contains("(16 MiB at most)")) << e.text().toStdString();
        }
        EXPECT_EQ(QFileInfo(file).size(), qint64(3) << 30) << c.name; // left as it was
        // Removed within the loop, so that no two of these files exist at the same time.
        QFile::remove(file);
    }
}
