/*
 * Tests the editor's work on whole rows: copy, paste, insert, cut and the renumbering of tray
 * positions, and also the deletion of the list of sample names. The tests put rows into the
 * fixture's grid, call the SequenceEditor and compare cells, row count and recorded dialogs.
 * Paste, insert and cut share two concerns: rows already run, told by rowNumber and executed, must
 * not move, and a hold on an unfinished cell has to follow its row. Answers to dialogs are queued
 * before the call that asks for them.
 */
#include "SequenceFixture.h"

using namespace tav;

using RowOperations = SequenceFixture;

namespace {

// Sample rows for the tests, each with the ten fields of columns 1 to 10; column 0, the row
// number, is not among them. kRows[i] is put into row i + 1, so kRows[2] is row 3. In the Sample
// rows column 8 is volume divided by mass, as in 50 / 2 = 25.
const QStringList kRows[] = {
    {"1", "1", "Cal", "0.00", "New Cal", "", "", "", "", ""},
    {"2", "1", "Cal", "1", "", "", "", "", "", ""},
    {"11", "2", "Sample", "Soil", "A1", "1", "50", "50", "", ""},
    {"12", "2", "Sample", "Soil", "A2", "2", "50", "25", "5", "10"},
    {"3", "1", "QC", "Q1", "Abort", "0.9", "1.1", "", "", ""},
    {"4,5", "1", "RPD", "D1", "Abort", "0", "20", "", "", ""},
};

} // namespace

TEST_F(RowOperations, CopyGivesTabTerminatedFieldsAndCrLf) {
    for (int i = 0; i < 6; ++i)
        put(i + 1, kRows[i]);
    // The last field is closed by a TAB as well, so a line has ten TABs. Row 3 has two empty
    // fields at its end and therefore shows three TABs after its last 50.
    EXPECT_EQ(ed->CopyRows(3, 4),
              "11\t2\tSample\tSoil\tA1\t1\t50\t50\t\t\t\r\n"
              "12\t2\tSample\tSoil\tA2\t2\t50\t25\t5\t10\t\r\n");
    EXPECT_TRUE(SequenceEditor::ClipboardHasEditorRows(ed->CopyRows(1, 6)));
}

TEST_F(RowOperations, PasteInsertsRowsAndMovesTheOthersDown) {
    for (int i = 0; i < 6; ++i)
        put(i + 1, kRows[i]);
    const QString text = ed->CopyRows(3, 4);
    // Two rows go in at row 6, so the old row 6 moves to row 8. The row numbers in column 0 run
    // on, and the empty rows at the end take up the shift, so the count stays at 50.
    EXPECT_EQ(ed->PasteRows(text, 6), 2);
    EXPECT_EQ(cells(6), kRows[2]);
    EXPECT_EQ(cells(7), kRows[3]);
    EXPECT_EQ(cells(8), kRows[5]); // the old row 6
    EXPECT_EQ(cells(5), kRows[4]);
    EXPECT_EQ(column(0, 6, 8), (QStringList{"6", "7", "8"}));
    EXPECT_EQ(g().RowCount(), 50);
    EXPECT_TRUE(seq.SeqModified);
}

// Lines of 10 fields are pasted as they are, until the first line of another
// count: 10 TAB-ended fields, or 10 cells with 9 TABs between them; a line of
// 9 TAB-ended fields (which is also 10 cells with an empty last one) is not.
TEST_F(RowOperations, PasteOfGoodShortAndBadLines) {
    struct Case {
        const char* what;
        QString text;
        int pasted;
        int messages;
        bool hasRows;
    };
    // Ends in three TABs: one closes the last 10, two stand for the empty fields 9 and 10. That
    // makes ten TAB-ended fields.
    const QString good = QStringLiteral("7\t1\tSample\tX\tB1\t1\t10\t10\t\t\t\r\n");
    const QString nine = QStringLiteral("7\t1\tSample\tX\tB1\t1\t10\t10\t2\t\r\n"); // 9 TAB-ended fields
    const QString badType = QStringLiteral("7\t1\tWash\tX\tB1\t1\t10\t10\t\t\t\r\n");
    const QString badPos = QStringLiteral("x7\t1\tCal\t1\t\t\t\t\t\t\t\r\n");
    // The last case has nine TABs with nothing behind them, which counts as 9 fields, so the row
    // is not taken. The case before it has nine TABs too, but text after the last one, which makes
    // 10.
    const Case cases[] = {
        {"one good line", good, 1, 0, true},
        {"good lines", good + good + good, 3, 0, true},
        {"first line of 9 TAB-ended fields", nine + good, 0, 0, false},
        {"good then 9 fields", good + nine + good, 1, 0, false},
        {"good then a line of 11 fields", good + QStringLiteral("1\t") + good, 1, 0, false},
        {"good then an empty line", good + QStringLiteral("\r\n") + good, 1, 0, false},
        // Pasted rows are not checked: the run stops at a cell it cannot read.
        {"unknown type", good + badType, 2, 0, true},
        {"position not a number", badPos, 1, 0, true},
        {"no final line end", QStringLiteral("7\t1\tSample\tX\tB1\t1\t10\t10\t\t\t"), 1, 0, true},
        {"the clipboard's zero byte", good + QChar(0), 1, 0, true},
        // A spreadsheet writes no TAB after the last cell, and LF or CR LF lines.
        {"spreadsheet rows with a last cell",
         QStringLiteral("7\t1\tSample\tX\tB1\t1\t10\t10\t2\t4\r\n8\t1\tCal\t2\t\t\t\t\t\t0\n"), 2, 0, true},
        {"spreadsheet row with an empty last cell", QStringLiteral("7\t1\tSample\tX\tB1\t1\t10\t10\t\t\r\n"), 0, 0,
         false},
    };
    for (const Case& c : cases) {
        g().Clear();
        dlg.shown.clear();
        put(1, kRows[0]);
        EXPECT_EQ(ed->PasteRows(c.text, 2), c.pasted) << c.what;
        // Lines that are not taken end the paste without a message; the caller learns of it from
        // the number of rows returned.
        EXPECT_EQ(dlg.shown.size(), c.messages) << c.what;
        EXPECT_EQ(ed->LastUsedRow(), 1 + c.pasted) << c.what;
        // The first line decides: good followed by a short line still counts as editor rows,
        // although the paste stops after one.
        EXPECT_EQ(SequenceEditor::ClipboardHasEditorRows(c.text), c.hasRows) << c.what;
    }
    // An empty text is accepted here, although an empty line counts as 0 fields below.
    EXPECT_TRUE(SequenceEditor::ClipboardHasEditorRows(QString()));
    // Fields as the line is cut at each TAB.
    for (auto [line, n] : {std::pair{"", 0}, {"a", 1}, {"\t", 1}, {"a\t", 1}, {"a\tb", 2}, {"\t\t", 2}, {"a\t\t", 2}})
        EXPECT_EQ(SequenceEditor::ClipboardFieldCount(QString::fromLatin1(line)), n) << line;
    // Pasted as they stand.
    g().Clear();
    EXPECT_EQ(ed->PasteRows(badType + badPos, 1), 2);
    EXPECT_EQ(cells(1), (QStringList{"7", "1", "Wash", "X", "B1", "1", "10", "10", "", ""}));
    EXPECT_EQ(cells(2), (QStringList{"x7", "1", "Cal", "1", "", "", "", "", "", ""}));
    // An unreadable type or position that comes in by paste does not put the editor into the state
    // that holds the user in a cell.
    EXPECT_FALSE(ed->Editing);
}

// Pasting at or above the running row would overwrite rows already run.
TEST_F(RowOperations, PasteOnRunRowsIsRefused) {
    for (int i = 0; i < 6; ++i)
        put(i + 1, kRows[i]);
    const QString text = ed->CopyRows(1, 2);
    rowNumber = 3;
    // A refusal gives -1, unlike the 0 for text without a usable line, and leaves the rows as they
    // were.
    EXPECT_EQ(ed->PasteRows(text, 3), -1);
    EXPECT_EQ(dlg.texts(), QStringList{"Rows cannot be pasted at or above the row being run."});
    EXPECT_EQ(cells(3), kRows[2]);
    // With no row running, executed sets the limit: row 4 is still refused, and row 5 is the first
    // that takes a paste. The old row 5 then moves to row 7.
    executed = 4;
    rowNumber = 0;
    EXPECT_EQ(ed->PasteRows(text, 4), -1);
    EXPECT_EQ(ed->PasteRows(text, 5), 2);
    EXPECT_EQ(cells(7), kRows[4]);
}

TEST_F(RowOperations, InsertMovesRowsDownAndKeepsTheLastRow) {
    // A count of 8 means rows 1 to 7, so the row put into row 7 below is the last one.
    g().setRowCount(8);
    for (int i = 0; i < 6; ++i)
        put(i + 1, kRows[i]);
    // The last row holds data but no position: it is not dropped.
    put(7, {"", "1", "Cal", "5"});
    EXPECT_TRUE(ed->InsertRow(2));
    // Row 7 held data, so the grid grows by one and that row moves to row 8.
    EXPECT_EQ(g().RowCount(), 9);
    EXPECT_EQ(cells(2), QStringList(10));
    EXPECT_EQ(cells(3), kRows[1]);
    EXPECT_EQ(cells(8), (QStringList{"", "1", "Cal", "5", "", "", "", "", "", ""}));
    // With an empty last row the count stays.
    EXPECT_TRUE(ed->InsertRow(1));
    // Row 8 is now the last row and holds the row without a position, so the count grows again,
    // from 9 to 10, and that row goes on to row 9.
    EXPECT_EQ(g().RowCount(), 10);
    EXPECT_EQ(cells(9), (QStringList{"", "1", "Cal", "5", "", "", "", "", "", ""}));
    rowNumber = 3;
    // The running row itself cannot be pushed down; the row right after it is the first place for
    // an insert.
    EXPECT_FALSE(ed->InsertRow(3));
    EXPECT_TRUE(ed->InsertRow(4));
}

TEST_F(RowOperations, CutRemovesRowsAndLeavesEmptyRowsAtTheEnd) {
    g().setRowCount(8);
    for (int i = 0; i < 6; ++i)
        put(i + 1, kRows[i]);
    // Both ends belong to the range. Rows 5 and 6 held data and row 7 was empty already; the count
    // stays at 8, because cut rows come back as empty ones at the end.
    EXPECT_TRUE(ed->CutRows(5, 7));
    EXPECT_EQ(g().RowCount(), 8);
    EXPECT_EQ(cells(4), kRows[3]);
    for (int r = 5; r < 8; ++r)
        EXPECT_EQ(cells(r), QStringList(10)) << r;
    EXPECT_TRUE(ed->CutRows(1, 2));
    EXPECT_EQ(cells(1), kRows[2]);
    // The selection ends up on the row that has moved into the place of the first one cut.
    EXPECT_EQ(ed->SelectedRow, 1);
    rowNumber = 1;
    // A running row cannot be cut.
    EXPECT_FALSE(ed->CutRows(1, 1));
}

// Renumbering from the current row, wrapping after the tray's last position;
// check rows ask Yes / No / Yes to all; pairs get two numbers.
TEST_F(RowOperations, RenumberPositions) {
    struct Case {
        const char* what;
        const char* start;
        QList<MsgResult> answers;
        QStringList positions; // rows 1..8
        int questions;
    };
    using R = MsgResult;
    // From 57 the first four rows take 57 to 60, the pair in row 5 takes 1,2 and the rest go on
    // from 3. A No for row 3 keeps its 9 and uses up no number, so row 4 gets 59 and the pair
    // wraps within itself to 60,1. Three questions come up for the four rows of type QC, RPD,
    // Reslope and QC + IBSUB, so not each of them asks.
    const Case cases[] = {
        {"yes to each", "57", {R::Yes, R::Yes, R::Yes}, {"57", "58", "59", "60", "1,2", "3", "4", "5"}, 3},
        {"no keeps the check's position", "57", {R::No, R::Yes, R::Yes}, {"57", "58", "9", "59", "60,1", "2", "3", "4"}, 3},
        {"yes to all asks once", "57", {R::YesToAll}, {"57", "58", "59", "60", "1,2", "3", "4", "5"}, 1},
    };
    for (const Case& c : cases) {
        g().Clear();
        dlg.shown.clear();
        dlg.answers.clear();
        for (MsgResult a : c.answers)
            dlg.answers.enqueue(a);
        // The start position is asked for first and comes from a queue of its own, apart from the
        // answers to the questions.
        dlg.inputs.enqueue(QString::fromUtf8(c.start));
        put(1, {"1", "1", "Cal", "0"});
        put(2, {"2", "1", "Sample", "a", "", "1", "1", "1"});
        put(3, {"9", "1", "QC", "Q1", "Abort", "1", "2"});
        put(4, {"3", "1", "Sample", "a", "", "1", "1", "1"});
        put(5, {"4,5", "1", "RPD", "D1", "Abort", "0", "20"});
        put(6, {"6", "1", "Reslope", "2", "Abort", "1", "2"});
        put(7, {"7", "1", "QC + IBSUB", "Q2", "Abort", "1", "2"});
        put(8, {"8", "1", "Sample", "a", "", "1", "1", "1"});
        // Row 9 is left empty on purpose, so that row 10 lies behind the end of the renumbering.
        put(10, {"20", "1", "Sample", "a", "", "1", "1", "1"});
        EXPECT_TRUE(ed->RenumberPositions(1)) << c.what;
        EXPECT_EQ(column(1, 1, 8), c.positions) << c.what;
        EXPECT_EQ(g().Cells(1, 10), "20") << c.what; // stops at the first row without a position
        int questions = 0;
        for (const auto& s : dlg.shown)
            if (s.kind == "dlg") {
                ++questions;
                EXPECT_EQ(s.text, "Renumber check position ?");
                EXPECT_EQ(s.buttons, (MsgButtons{R::Yes, R::No, R::YesToAll}));
            }
        EXPECT_EQ(questions, c.questions) << c.what;
        EXPECT_EQ(dlg.shown.first().caption, "Renumber Positions");
        EXPECT_EQ(dlg.shown.first().text, "Starting from current row renumber all Autosampler positions");
    }
}

TEST_F(RowOperations, RenumberRefusesZeroAndEndsOnCancel) {
    put(1, {"5", "1", "Cal", "0"});
    put(2, {"6", "1", "Cal", "1"});
    // 0 and 61 lie just outside the tray's 1 to 60; the null and the empty string stand for an
    // input given up or left blank. In each case the positions stay 5 and 6.
    for (QString answer : {QStringLiteral("0"), QStringLiteral("61"), QString(), QStringLiteral("")}) {
        dlg.inputs.enqueue(answer);
        EXPECT_FALSE(ed->RenumberPositions(1));
        EXPECT_EQ(column(1, 1, 2), (QStringList{"5", "6"}));
    }
    // Only two of the four answers bring this message; the others end without it.
    EXPECT_EQ(dlg.texts().filter("Positions start at 1.").size(), 2);
    setup.SampType = 0;
    EXPECT_FALSE(ed->RenumberPositions(1)); // no sampler: nothing asked
}

TEST_F(RowOperations, DeleteSampleNamesList) {
    names.Add("Soil");
    ctx.NamesFile = dir.file("Names.lst");
    dir.write("Names.lst", "Soil\r\n");
    // Only the No is queued. The second call finds no queued answer and goes through on what the
    // fixture's dialog gives by default.
    dlg.answers.enqueue(MsgResult::No);
    EXPECT_FALSE(ed->DeleteSampleNamesList());
    EXPECT_EQ(names.Count(), 1);
    // The names in memory and the file on disk go together; with the file left behind, the two
    // would no longer agree.
    EXPECT_TRUE(ed->DeleteSampleNamesList());
    EXPECT_EQ(names.Count(), 0);
    EXPECT_FALSE(QFile::exists(dir.file("Names.lst")));
    EXPECT_EQ(dlg.texts().first(), "Do you want to delete the list of sample names?");
}

// The row that holds the user (a missing mass) moves with Insert, Paste and Cut;
// cut away, it holds nobody: every cell can be selected again.
TEST_F(RowOperations, HoldMovesWithItsRowAndEndsWithIt) {
    put(1, kRows[0]);
    put(2, {"11", "1", "Sample", "Soil", "A1", "", "50"});
    put(3, kRows[1]);
    ed->KeyPressed = SeqInput::MouseUp;
    // An empty mass in the Sample row starts the hold on column 6 of row 2. The two ASSERTs end
    // the test here if it did not, since the steps below all build on it.
    ed->SetEditText(6, 2, "");
    ASSERT_TRUE(ed->Editing);
    ASSERT_EQ(ed->EditedRow, 2);
    // Copied before the steps, because they change what stands in row 1.
    const QString one = ed->CopyRows(1, 1);
    struct Step {
        const char* what;
        std::function<void()> act;
        bool held;
        int row;
    };
    // The steps build on one another, so their order matters. The held row goes from 2 to 3 with
    // the insert at 1 and stays there when row 4 is inserted. Two rows pasted at 2 take it to 5,
    // cutting rows 1 to 3 brings it back to 2, and cutting row 3 leaves it there. Cutting row 2
    // itself ends the hold.
    const Step steps[] = {
        {"insert above", [&] { ed->InsertRow(1); }, true, 3},
        {"insert below", [&] { ed->InsertRow(4); }, true, 3},
        {"paste two rows above", [&] { ed->PasteRows(one + one, 2); }, true, 5},
        {"cut rows above", [&] { ed->CutRows(1, 3); }, true, 2},
        {"cut a row below", [&] { ed->CutRows(3, 3); }, true, 2},
        {"cut the held row", [&] { ed->CutRows(2, 2); }, false, 0},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(ed->Editing, s.held) << s.what;
        if (s.held) {
            EXPECT_EQ(ed->EditedRow, s.row) << s.what;
            EXPECT_EQ(ed->EditedCol, 6) << s.what;
            EXPECT_EQ(g().Cells(3, s.row), "Sample") << s.what;
            // While the hold lasts, the held cell can be selected and cell 1,1 cannot, so the hold
            // has to know the new row; with the old one the user would be locked out of the cell
            // to be filled in.
            EXPECT_TRUE(ed->SelectCell(6, s.row).allowed) << s.what;
            EXPECT_FALSE(ed->SelectCell(1, 1).allowed) << s.what;
        }
    }
    EXPECT_TRUE(ed->SelectCell(1, 1).allowed);
    EXPECT_TRUE(ed->SelectCell(4, 2).allowed);
}
