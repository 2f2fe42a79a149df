/*
 * Checks the rules of a sequence row by calling the editor directly, without mouse or key events.
 * Tests put rows into the grid, set the state a rule depends on, such as the sampler model, the
 * last kind of input or the run's progress, then call the editor and read back cells, recorded
 * messages and hold state. The hold state is Editing, EditedRow and EditedCol: a row check that
 * finds a value missing sets it, and SelectCell then refuses other cells until the value is given.
 * Tests write a cell before they pass its text to SetEditText, because the row check looks at the
 * whole row. KeyPressed must be set before that call, since it decides whether a missing value is
 * reported or held quietly.
 */
#include "SequenceFixture.h"

#include "platform/Texts.h"

#include <optional>
#include <vector>

using namespace tav;

namespace {

// Expected whenever a position lies above 60. Messages are compared as whole strings, so the CR LF
// between the two lines is part of the expectation.
const QString kTray = QStringLiteral("AutoSampler 1\r\nThe maximum tray position is: 60");
// Builds the expected text of a missing-value message. The column is the one just edited, not the
// one where the value is missing: at("Mass is required at Cell", 2, 1) ends in "Row 2 Column 1"
// although the mass stands in column 6.
QString at(const char* text, int row, int col) {
    return QStringLiteral("%1\r\nRow %2 Column %3").arg(QString::fromUtf8(text)).arg(row).arg(col);
}

} // namespace

using SequenceRules = SequenceFixture;

// What a chosen type proposes, by sampler model and the rows above.
TEST_F(SequenceRules, ProposalsPerSamplerModel) {
    // The rows in before go in from row 1, and the type is chosen in the row right below them, so
    // an empty list tests the first row of a sequence.
    struct Case {
        const char* what;
        int sampType;
        std::vector<QStringList> before; // rows 1..n
        const char* type;
        QStringList expect; // columns 1..8 of the new row
    };
    // The position normally follows the row above and wraps from 60 to 1. A sample instead follows
    // the nearest sample above: with a sample at 12 and a standard at 13 it gets 13, and after a
    // sample at 60 it returns to the model's first sample position, 11 for model 3. Standards
    // count up from the standards directly above, 0.00, then 1, then 2, and a sample in between
    // starts them again at 0.00. Runs are proposed as 1 even below rows with 2. The last value of
    // a sample is volume divided by mass, 50 / 1.00 = 50.
    const Case cases[] = {
        {"46110 first sample", 1, {}, "Sample", {"9", "1", "Sample", "", "", "1.00", "50", "50"}},
        {"46220 first sample", 2, {}, "Sample", {"9", "1", "Sample", "", "", "1.00", "50", "50"}},
        {"46330 first sample", 3, {}, "Sample", {"11", "1", "Sample", "", "", "1.00", "50", "50"}},
        {"Cetac first sample", 4, {}, "Sample", {"11", "1", "Sample", "", "", "1.00", "50", "50"}},
        {"46440 first sample", 5, {}, "Sample", {"7", "1", "Sample", "", "", "1.00", "50", "50"}},
        {"46450 first sample", 6, {}, "Sample", {"6", "1", "Sample", "", "", "1.00", "50", "50"}},
        {"46460 first sample", 7, {}, "Sample", {"7", "1", "Sample", "", "", "1.00", "50", "50"}},
        {"no sampler", 0, {}, "Sample", {"M", "1", "Sample", "", "", "1.00", "50", "50"}},
        {"no sampler after a number", 0, {{"5", "1", "Cal", "0.00"}}, "Cal", {"M", "1", "Cal", "1", "", "", "", ""}},
        {"first standard", 3, {}, "Cal", {"1", "1", "Cal", "0.00", "", "", "", ""}},
        {"second standard", 3, {{"1", "1", "Cal", "0.00"}}, "Cal", {"2", "1", "Cal", "1", "", "", "", ""}},
        {"third standard", 3, {{"1", "2", "Cal", "0.00"}, {"2", "2", "Cal", "1"}}, "Cal",
         {"3", "1", "Cal", "2", "", "", "", ""}},
        {"standard after a sample starts at 0", 3, {{"11", "1", "Sample", "a", "", "1", "1", "1"}}, "Cal",
         {"12", "1", "Cal", "0.00", "", "", "", ""}},
        {"next after the tray's end wraps", 3, {{"60", "1", "Blank Sub"}}, "Cal", {"1", "1", "Cal", "0.00", "", "", "", ""}},
        {"after a pair", 3, {{"3,4", "1", "RPD", "D", "Abort", "0", "20"}}, "Blank Sub",
         {"5", "1", "Blank Sub", "", "", "", "", ""}},
        {"after M", 3, {{"M", "1", "Cal", "0.00"}}, "Sample", {"M", "1", "Sample", "", "", "1.00", "50", "50"}},
        {"sample after a sample", 3, {{"12", "1", "Sample", "a", "", "1", "1", "1"}, {"13", "1", "Cal", "0.00"}}, "Sample",
         {"13", "1", "Sample", "", "", "1.00", "50", "50"}},
        {"sample after the tray's last sample", 3, {{"60", "1", "Sample", "a", "", "1", "1", "1"}}, "Sample",
         {"11", "1", "Sample", "", "", "1.00", "50", "50"}},
        {"sample without a sample above", 5, {{"4", "1", "Cal", "0.00"}}, "Sample",
         {"7", "1", "Sample", "", "", "1.00", "50", "50"}},
    };
    for (const Case& c : cases) {
        // Rows left from the case before would change the proposal, since it is built from the
        // rows above.
        g().Clear();
        setup.SampType = c.sampType;
        int r = 1;
        for (const QStringList& row : c.before)
            put(r++, row);
        // After the loop r is one past the last row written, so the type is chosen in the first
        // free row.
        ed->ChooseType(r, QString::fromUtf8(c.type));
        // Only columns 1 to 8 are compared; the second mass and volume in columns 9 and 10 are
        // left out.
        EXPECT_EQ(cells(r).mid(0, 8), c.expect) << c.what;
        EXPECT_TRUE(seq.SeqModified);
    }
}

// A check gets its values from its dialog, so choosing one of the four check types clears the row
// down to the type and then asks for the dialog with that type and row. The dialog is replaced by
// a recorder here, which is why the row stays empty afterwards.
TEST_F(SequenceRules, CheckTypeEmptiesPositionAndRunsAndOpensTheCheckDialog) {
    QStringList opened;
    ctx.ExecuteChecksDlg = [&](const QString& type, int row) { opened << QStringLiteral("%1@%2").arg(type).arg(row); };
    put(1, {"4", "2", "Sample", "n", "", "1", "1", "1"});
    for (const char* t : {"QC", "Reslope", "RPD", "PR"}) {
        // All ten cells are filled again for each type, so that a value left standing would show
        // up in the comparison.
        put(2, {"9", "3", "x", "y", "z", "1", "2", "3", "4", "5"});
        ed->ChooseType(2, QString::fromUtf8(t));
        EXPECT_EQ(cells(2), (QStringList{"", "", t, "", "", "", "", "", "", ""})) << t;
    }
    EXPECT_EQ(opened, (QStringList{"QC@2", "Reslope@2", "RPD@2", "PR@2"}));
}

// The row check's messages name the row and the edited column; the user is held
// at the cell of the missing value, unless that cell takes no key.
TEST_F(SequenceRules, RowCheckMessagesWithRowAndColumn) {
    // Three columns play different parts: editCol is the cell the user just changed and the one
    // the message names, col is merely a cell to inspect afterwards, and heldCol is where the user
    // must supply the value. They often differ: editing the position of a row without a mass
    // reports column 1 but holds at column 6.
    struct Case {
        const char* what;
        int sampType;
        QStringList row; // columns 1..10 of row 2
        int editCol;
        bool typing;
        // Replies handed to the message dialog in this order; they matter where the message offers
        // a choice, as between OK and Cancel for an incomplete second step.
        QList<MsgResult> answers;
        QStringList messages;
        int col;            // a cell to look at afterwards
        const char* text;   // its text
        int heldCol;        // 0: not held
    };
    using R = MsgResult;
    // A position above 60 is cut to 60, each part of a pair on its own, so "65,3" becomes "60,3"
    // with one message and "65,70" becomes "60,60" with two. Column 8 is volume / mass, times
    // volume 2 / mass 2 when both are given: 50 / 2 = 25, and with 5 and 10 added 25 * 10 / 5 =
    // 50. It is empty while a needed value is missing. For a half-given second step OK holds the
    // user at the missing half, whereas Cancel falls back to the first step alone, 25, and frees
    // the row. A mass 2 of 0 also counts as no second step.
    const Case cases[] = {
        {"position above the tray", 3, {"65", "1", "Cal", "0.00"}, 1, false, {}, {kTray}, 1, "60", 0},
        {"above the tray while typing", 3, {"65", "1", "Cal", "0.00"}, 1, true, {}, {kTray}, 1, "60", 0},
        {"pair above the tray", 3, {"65,3", "1", "RPD", "D", "Abort", "0", "20"}, 1, false, {}, {kTray}, 1, "60,3", 0},
        {"both of a pair", 3, {"65,70", "1", "RPD", "D", "Abort", "0", "20"}, 1, false, {}, {kTray, kTray}, 1, "60,60", 0},
        {"position 0 is refused", 3, {"0", "1", "Cal", "0.00"}, 1, false, {},
         {at("Sampler Position or \"M (for manual)\" is required at Cell", 2, 1)}, 1, "", 1},
        {"position 00 is refused", 3, {"00", "1", "Cal", "0.00"}, 1, true, {}, {}, 1, "", 1},
        {"no sampler", 0, {"7", "1", "Cal", "0.00"}, 1, false, {}, {"No Sampler is Selected."}, 1, "M", 0},
        {"position missing", 3, {"", "1", "Cal", "0.00"}, 4, false, {},
         {at("Sampler Position or \"M (for manual)\" is required at Cell", 2, 4)}, 1, "", 1},
        {"pair with a part too long", 3, {"3,12345678901", "1", "RPD", "D", "Abort", "0", "20"}, 1, false, {}, {kTray},
         1, "3,60", 0},
        {"position too long", 3, {"123456789012", "1", "Cal", "0.00"}, 1, false, {}, {kTray}, 1, "60", 0},
        {"position no number", 3, {"x7", "1", "Cal", ""}, 1, false, {}, {"'x7' is not a valid integer value"}, 1, "x7", 0},
        {"pair part no number", 3, {"3,y", "", "RPD", "D", "Abort", "0", "20"}, 1, false, {},
         {"'y' is not a valid integer value"}, 1, "3,y", 0},
        {"runs of a PR row: never held there", 3, {"5,6", "", "PR", "2.5", "Abort", "85", "115"}, 1, false, {},
         {at("Number of Runs is required at Cell", 2, 1)}, 2, "", 0},
        {"runs of an RPD row", 3, {"5,6", "", "RPD", "D", "Abort", "0", "20"}, 1, true, {}, {}, 2, "", 0},
        {"position missing while typing", 3, {"", "1", "Cal", "0.00"}, 1, true, {}, {}, 1, "", 1},
        {"runs missing", 3, {"5", "", "Cal", "0.00"}, 1, false, {}, {at("Number of Runs is required at Cell", 2, 1)}, 2, "", 2},
        {"runs 0", 3, {"5", "0", "Cal", "0.00"}, 2, false, {}, {at("Number of Runs is required at Cell", 2, 2)}, 2, "0", 2},
        // Text that is no number above 0 (a lone separator, pasted) is missing.
        {"mass of a point", 3, {"5", "1", "Sample", "a", "x", ".", "50", "9"}, 6, false, {},
         {at("Mass is required at Cell", 2, 6)}, 8, "", 6},
        {"mass of a word", 3, {"5", "1", "Sample", "a", "x", "abc", "50", "9"}, 1, false, {},
         {at("Mass is required at Cell", 2, 1)}, 8, "", 6},
        {"mass 0", 3, {"5", "1", "Sample", "a", "x", "0", "50", "9"}, 6, false, {},
         {at("Mass is required at Cell", 2, 6)}, 8, "", 6},
        {"volume missing, position edited", 3, {"5", "1", "Sample", "a", "x", "2", ""}, 1, false, {},
         {at("Volume is required at Cell", 2, 1)}, 8, "", 7},
        {"volume of a point", 3, {"5", "1", "Sample", "a", "x", "2", "."}, 7, true, {}, {}, 8, "", 7},
        {"volume below 0", 3, {"5", "1", "Sample", "a", "x", "2", "-5"}, 7, false, {},
         {at("Volume is required at Cell", 2, 7)}, 8, "", 7},
        {"mass 2 of a point", 3, {"5", "1", "Sample", "a", "x", "2", "50", "", ".", "10"}, 9, false, {},
         {at("Mass is required at Cell", 2, 9)}, 8, "", 9},
        {"volume 2 of a point", 3, {"5", "1", "Sample", "a", "x", "2", "50", "", "5", "."}, 10, false, {},
         {at("Volume is required at Cell", 2, 10)}, 8, "", 10},
        {"volume 2 without mass 2, OK", 3, {"5", "1", "Sample", "a", "x", "2", "50", "", "", "10"}, 10, false, {R::Ok},
         {at("Mass is required at Cell", 2, 10)}, 10, "10", 9},
        {"mass 2 without volume 2, Cancel", 3, {"5", "1", "Sample", "a", "x", "2", "50", "", "5", ""}, 9, false,
         {R::Cancel}, {at("Volume is required at Cell", 2, 9)}, 8, "25", 0},
        {"mass 2 without volume 2 while typing", 3, {"5", "1", "Sample", "a", "x", "2", "50", "", "5", ""}, 9, true,
         {}, {}, 9, "5", 10},
        {"volume 2 of 0", 3, {"5", "1", "Sample", "a", "x", "2", "50", "", "5", "0"}, 10, false, {},
         {at("Volume is required at Cell", 2, 10)}, 8, "", 10},
        {"mass 2 of 0", 3, {"5", "1", "Sample", "a", "x", "2", "50", "", "0", "10"}, 9, false, {}, {}, 8, "25", 0},
        {"two steps", 3, {"5", "1", "Sample", "a", "x", "2", "50", "", "5", "10"}, 10, false, {}, {}, 8, "50", 0},
        {"concentration missing", 3, {"5", "1", "Cal", ""}, 1, false, {},
         {at("Concentration is required at Cell", 2, 1)}, 4, "", 4},
        {"concentration of a point", 3, {"5", "1", "Cal", "."}, 4, false, {}, {}, 4, ".", 0},
        {"spike value missing", 3, {"5,6", "1", "PR", "", "Abort", "85", "115"}, 1, false, {},
         {at("Concentration is required at Cell", 2, 1)}, 4, "", 4},
        {"reslope minimum", 3, {"5", "1", "Reslope", "1.0", "Abort", "", "2"}, 1, false, {},
         {at("Min Value is required at Cell", 2, 1)}, 6, "", 6},
        {"reslope maximum", 3, {"5", "1", "Reslope", "1.0", "Abort", "1", ""}, 4, false, {},
         {at("Max Value is required at Cell", 2, 4)}, 7, "", 7},
        {"complete sample", 3, {"5", "1", "Sample", "a", "x", "2", "50", "", "", ""}, 7, false, {}, {}, 8, "25", 0},
    };
    for (const Case& c : cases) {
        g().Clear();
        // A case may leave a message, an unused answer or a held row behind, so all of these are
        // reset; otherwise the next case would start held or take the wrong answer.
        dlg.shown.clear();
        dlg.answers.clear();
        for (MsgResult a : c.answers)
            dlg.answers.enqueue(a);
        setup.SampType = c.sampType;
        ed->Editing = false;
        // Typing silences the messages about missing values, but the hold still applies. It does
        // not silence the tray limit, as the second case shows.
        ed->KeyPressed = c.typing ? SeqInput::Typing : SeqInput::MouseUp;
        put(1, {"1", "1", "Cal", "0.00"});
        put(2, c.row);
        // The text handed over is the one already in the cell, so the call changes nothing by
        // itself and serves to start the row check.
        ed->SetEditText(c.editCol, 2, g().Cells(c.editCol, 2));
        EXPECT_EQ(dlg.texts(), c.messages) << c.what;
        EXPECT_EQ(g().Cells(c.col, 2), QString::fromUtf8(c.text)) << c.what;
        EXPECT_EQ(ed->Editing, c.heldCol != 0) << c.what;
        // EditedRow and EditedCol are compared only for a held row; for a free one Editing being
        // false is all that counts.
        if (c.heldCol) {
            EXPECT_EQ(ed->EditedRow, 2) << c.what;
            EXPECT_EQ(ed->EditedCol, c.heldCol) << c.what;
        }
    }
}

// Only an edit of the mass or volume itself updates the defaults, and then both values are taken
// from the row together. The edit in column 4 leaves the default mass at "1.00" although the row
// already holds 2.5; the edit in column 6 takes over 2.5 and also the volume 25, and column 8
// becomes 25 / 2.5 = 10.
TEST_F(SequenceRules, MassAndVolumeEnteredBecomeTheDefaults) {
    put(1, {"11", "1", "Sample", "a", "", "2.5", "25"});
    ed->SetEditText(4, 1, "a");
    EXPECT_EQ(seq.defaultMass, "1.00");
    ed->SetEditText(6, 1, "2.5");
    EXPECT_EQ(seq.defaultMass, "2.5");
    EXPECT_EQ(seq.defaultVol, "25");
    EXPECT_EQ(g().Cells(8, 1), "10");
}

// Held at the missing value: only that cell can be selected until it is given,
// and typing there shows no message.
TEST_F(SequenceRules, HeldAtTheMissingCellUntilItIsGiven) {
    put(1, {"1", "1", "Cal", "0.00"});
    // The mass in column 6 is missing while the volume is there, so editing the position in column
    // 1 holds the row at column 6.
    put(2, {"11", "1", "Sample", "a", "", "", "50"});
    ed->KeyPressed = SeqInput::MouseUp;
    ed->SetEditText(1, 2, "11");
    ASSERT_EQ(dlg.texts(), QStringList{at("Mass is required at Cell", 2, 1)});
    // From here on nothing may be shown: the check for no messages near the end covers the point,
    // both backspaces and the final digit.
    dlg.shown.clear();
    // The refused cells cover the same row left and right of the held cell, the same column in the
    // rows above and below, and a cell of another column in that row.
    for (auto [col, row] : {std::pair{1, 2}, {7, 2}, {6, 1}, {6, 3}, {3, 2}})
        EXPECT_FALSE(ed->SelectCell(col, row).allowed) << col << "," << row;
    EXPECT_TRUE(ed->SelectCell(6, 2).closeEditor == false);
    EXPECT_TRUE(ed->SelectCell(6, 2).allowed);

    // A point typed into the empty cell comes as "0." (never a lone point): still
    // no mass, so the row stays held there, quietly while typing; then backspace
    // twice (held again), then the mass.
    const SeqKey point = ed->KeyPress(6, 2, u'.', "");
    // The key is refused because the editor supplies the whole new text itself in setText;
    // accepting it as well would add a second point.
    EXPECT_FALSE(point.accept);
    EXPECT_FALSE(point.beep);
    ASSERT_EQ(point.setText, QString("0."));
    EXPECT_EQ(ed->KeyPressed, SeqInput::Typing);
    g().setCells(6, 2, "0.");
    // "0." and later "0" are numbers but not above 0, so both count as a missing mass and column 8
    // stays empty.
    ed->SetEditText(6, 2, "0.");
    EXPECT_TRUE(ed->Editing);
    EXPECT_EQ(g().Cells(8, 2), "");
    // The caller applies an accepted key itself, which is why the test writes the shortened text
    // into the cell before it reports the edit.
    ASSERT_TRUE(ed->KeyPress(6, 2, u'\b', "0.").accept);
    g().setCells(6, 2, "0");
    ed->SetEditText(6, 2, "0");
    EXPECT_TRUE(ed->Editing);
    ASSERT_TRUE(ed->KeyPress(6, 2, u'\b', "0").accept);
    EXPECT_EQ(ed->KeyPressed, SeqInput::Typing);
    g().setCells(6, 2, "");
    ed->SetEditText(6, 2, "");
    EXPECT_TRUE(ed->Editing);
    ASSERT_TRUE(ed->KeyPress(6, 2, u'2', "").accept);
    g().setCells(6, 2, "2");
    // The mass 2 completes the row: the hold ends, column 8 becomes 50 / 2 = 25, and another row
    // can be selected again.
    ed->SetEditText(6, 2, "2");
    EXPECT_TRUE(dlg.texts().isEmpty());
    EXPECT_FALSE(ed->Editing);
    EXPECT_EQ(g().Cells(8, 2), "25");
    EXPECT_TRUE(ed->SelectCell(1, 3).allowed);
}

// KeyPress judges one key from the row's type, the column and the text already in the cell. Its
// answer has three independent parts: whether the key goes through, whether the text is replaced
// first, and whether the cell editor closes because the cell takes no input for this type.
TEST_F(SequenceRules, KeyRulesPerColumnAndType) {
    struct Case {
        const char* type;
        int col;
        const char* text;
        char16_t key;
        bool accept;
        // No value means the text stays as it is, while an empty string means it is replaced by
        // nothing, so the two must be told apart.
        std::optional<const char*> setText;
        bool close;
    };
    // "M" and a number exclude each other in column 1. Typing m over "12" replaces the text with
    // "M" and refuses the key, as the letter is already in place; typing 7 over "M" clears the
    // text and lets the key through, which gives "7". Backspace on ".5" would leave a lone point,
    // so the text is emptied and the key refused. A 0 is refused only as the first digit of a
    // position or run count.
    const Case cases[] = {
        {"Cal", 1, "", u'm', false, "M", false},
        {"Cal", 1, "12", u'M', false, "M", false},
        {"Cal", 1, "M", u'7', true, "", false},
        {"Cal", 1, "M", u'\b', true, "", false},
        {"Cal", 1, "", u'0', false, {}, false},   // position 0 is no position
        {"Cal", 1, "1", u'0', true, {}, false},
        {"Cal", 1, "1", u',', false, {}, false},
        {"Cal", 2, "", u'0', false, {}, false},   // runs 0
        {"Cal", 2, "1", u'0', true, {}, false},
        {"Cal", 2, "1", u'a', false, {}, false},
        {"RPD", 2, "1", u'2', false, {}, true},
        {"PR", 2, "1", u'\b', false, {}, true},
        {"Sample", 3, "", u'S', false, {}, false},
        {"Cal", 4, "1", u'.', true, {}, false},
        {"Cal", 4, "1.5", u'.', false, {}, false},
        {"Reslope", 4, "", u'a', false, {}, false},
        {"PR", 4, "", u'5', true, {}, false},
        {"QC", 4, "", u'a', false, {}, false},
        {"QC + IBSUB", 4, "", u'1', false, {}, false},
        {"RPD", 4, "", u'a', false, {}, false},
        {"Sample", 4, "", u'#', true, {}, false},
        {"Blank Sub", 4, "", u'x', true, {}, false},
        {"QC + IBSUB", 5, "", u'x', false, {}, true},
        {"Reslope", 5, "", u'x', false, {}, true},
        {"Sample", 5, "", u'x', true, {}, false},
        {"Cal", 6, "", u'1', false, {}, true},
        {"", 7, "", u'1', false, {}, true},
        {"Blank Sub", 9, "", u'1', false, {}, true},
        {"Sample", 9, "", u'5', true, {}, false},
        {"Sample", 10, "1.", u'.', false, {}, false},
        {"Reslope", 6, "", u'.', false, "0.", false}, // never a lone point
        {"Sample", 7, ".5", u'\b', false, "", false},  // would leave one
        {"Sample", 8, "", u'1', false, {}, true},
    };
    for (const Case& c : cases) {
        put(1, {"1", "1", c.type});
        const SeqKey k = ed->KeyPress(c.col, 1, QChar(c.key), QString::fromUtf8(c.text));
        const QString what = QStringLiteral("%1 col %2 '%3' + %4").arg(c.type).arg(c.col).arg(c.text).arg(QChar(c.key));
        EXPECT_EQ(k.accept, c.accept) << what.toStdString();
        EXPECT_EQ(k.closeEditor, c.close) << what.toStdString();
        // Whether a replacement exists is compared first, so that the texts are read only when
        // both sides have one.
        EXPECT_EQ(k.setText.has_value(), c.setText.has_value()) << what.toStdString();
        if (k.setText && c.setText)
            EXPECT_EQ(*k.setText, QString::fromUtf8(*c.setText)) << what.toStdString();
    }
}

// Selecting a cell checks whether the row may be entered and also returns the list to lay over the
// cell, with its items and current entry. The steps build on each other: rows, names and check
// files added earlier remain for the later ones.
TEST_F(SequenceRules, SelectingCells) {
    put(1, {"1", "1", "Cal", "0.00"});
    put(2, {"2", "1", "QC + IBSUB", "Q1", "Abort", "1", "2"});
    put(3, {"11", "1", "Sample", "Soil", "", "1", "1", "1"});
    names.Add("Water");
    // In order, without gaps.
    EXPECT_TRUE(ed->SelectCell(1, 4).allowed);
    // Row 4 is the first empty row and may be started; row 5 would leave a gap.
    EXPECT_FALSE(ed->SelectCell(1, 5).allowed);
    // The run's rows are protected.
    rowNumber = 2;
    EXPECT_FALSE(ed->SelectCell(3, 2).allowed);
    EXPECT_EQ(ed->SelectCell(3, 2).overlay, SeqOverlay::None);
    // The refused row is still remembered as the selected one.
    EXPECT_EQ(ed->SelectedRow, 2);
    // Row 3 counts as executed now, so it is protected as well as the current row 2.
    executed = 3;
    EXPECT_FALSE(ed->SelectCell(1, 3).allowed);
    // Both must return to 0, or rows 1 to 3 would stay closed for the list checks below.
    rowNumber = executed = 0;
    // The lists over the cells.
    SeqSelect s = ed->SelectCell(3, 2);
    EXPECT_EQ(s.overlay, SeqOverlay::SampleTypes);
    EXPECT_EQ(s.items, (QStringList{"Cal", "Sample", "Blank Sub", "Reslope", "QC", "RPD", "PR"}));
    // The row's type is "QC + IBSUB", which the list does not offer; it is shown as plain "QC".
    EXPECT_EQ(s.current, "QC");
    EXPECT_EQ(ed->SelectCell(3, 4).current, "");
    writeCheck("Q1", "QC", "Q1", "5", 1, 2, "Abort");
    writeCheck("D1", "RPD", "D1", "20", 3, 4, "Abort");
    s = ed->SelectCell(4, 2);
    EXPECT_EQ(s.overlay, SeqOverlay::QCName);
    // Only checks of the row's own type are offered, after the entry "New": Q1 for the QC row, D1
    // for the RPD row.
    EXPECT_EQ(s.items, (QStringList{"New", "Q1"}));
    put(4, {"5,6", "1", "RPD", "D1"});
    EXPECT_EQ(ed->SelectCell(4, 4).items, (QStringList{"New", "D1"}));
    s = ed->SelectCell(4, 3);
    EXPECT_EQ(s.overlay, SeqOverlay::SampleNames);
    EXPECT_EQ(s.items, QStringList{"Water"});
    EXPECT_EQ(s.current, "Soil"); // not in the list, but the row's own: kept
    names.Add("Soil");
    EXPECT_EQ(ed->SelectCell(4, 3).current, "Soil");
    put(4, {"12", "1", "Sample", ""});
    EXPECT_EQ(ed->SelectCell(4, 4).current, "Soil"); // empty: the name above is proposed
    EXPECT_EQ(ed->SelectCell(4, 1).overlay, SeqOverlay::None);
    // The last row adds two.
    for (int r = 1; r < 49; ++r)
        g().setCells(3, r, "Cal");
    ASSERT_EQ(g().RowCount(), 50);
    EXPECT_TRUE(ed->SelectCell(1, 49).allowed);
    EXPECT_EQ(g().RowCount(), 52);
}

// Each result is three digits for done, running and selected. Rows up to the executed count are
// done; the current row is marked as running only while a run is on; a row held for a missing
// value loses its selected marker.
TEST_F(SequenceRules, RunMarkers) {
    executed = 2;
    rowNumber = 3;
    ed->SelectedRow = 5;
    auto m = [&](int r) { const SeqMarkers k = ed->Markers(r); return QString("%1%2%3").arg(k.done).arg(k.running).arg(k.selected); };
    EXPECT_EQ(m(1), "100");
    EXPECT_EQ(m(2), "100");
    EXPECT_EQ(m(3), "000"); // not running: no running marker
    running = true;
    EXPECT_EQ(m(3), "010");
    EXPECT_EQ(m(5), "001");
    ed->Editing = true;
    ed->EditedRow = 5;
    EXPECT_EQ(m(5), "000");
}

// A chosen check fills its row as the check dialog does.
TEST_F(SequenceRules, ChosenCheckFillsTheRow) {
    // The files are chosen to reach different branches when a row is filled: a repeat with a
    // range, an internal-standard-free plain pair and, for DM, positions of -1, which come out as
    // "M". P1 stores 0 runs, yet its row gets 1.
    writeCheck("Q1", "QC", "Q1", "12", 0.9f, 1.1f, "Repeat", 2, 3, false, 1, true, 1);
    writeCheck("IB", "QC", "IB", "M", 1, 2, "Ignore", 0, 0, true, 2);
    writeCheck("D1", "RPD", "D1", "20", 4, 5, "Abort");
    writeCheck("DM", "RPD", "DM", "20", -1, -1, "Abort");
    writeCheck("P1", "PR", "2.5", "15", 4, 5, "Abort", 0, 0, false, 0);
    put(1, {"1", "1", "Cal", "0.00"});
    struct Case {
        const char* type;
        const char* name;
        QStringList row;
    };
    // The limits in columns 6 and 7 depend on the type. QC takes them from the file, 0.9 and 1.1;
    // RPD runs from 0 to its 20; PR lies around 100, so 15 gives 85 and 115. The IB case also
    // changes the type in column 3 from "QC" to "QC + IBSUB".
    const Case cases[] = {
        {"QC", "Q1", {"12", "1", "QC", "Q1", "R1 + Repeat from: 3x2", "0.9", "1.1", "", "", ""}},
        {"QC", "IB", {"M", "2", "QC + IBSUB", "IB", "Ignore", "1", "2", "", "", ""}},
        {"RPD", "D1", {"4,5", "1", "RPD", "D1", "Abort", "0", "20", "", "", ""}},
        {"RPD", "DM", {"M", "1", "RPD", "DM", "Abort", "0", "20", "", "", ""}},
        {"PR", "P1", {"4,5", "1", "PR", "2.5", "Abort", "85", "115", "", "", ""}},
    };
    for (const Case& c : cases) {
        put(2, {"", "", c.type, "", "", "", "", "", "", ""});
        ed->ChooseCheckName(2, c.name);
        EXPECT_EQ(cells(2), c.row) << c.name;
    }
    EXPECT_TRUE(dlg.texts().isEmpty());
    // A missing file: the name is written, the sequence marked changed, and the
    // file's message shown. A name leading out of the folder is not taken at all.
    for (auto [bad, taken] : {std::pair{"Gone", true}, {"../Q1", false}}) {
        // Cleared for each name, so that a set flag can only come from the choice that follows.
        seq.SeqModified = false;
        put(2, {"", "", "QC", "", "", "", "", "", "", ""});
        ed->ChooseCheckName(2, bad);
        EXPECT_EQ(dlg.shown.size(), 1) << bad;
        EXPECT_EQ(g().Cells(4, 2), taken ? bad : "") << bad;
        EXPECT_EQ(seq.SeqModified, taken) << bad;
        dlg.shown.clear();
    }
    // "New" opens the check dialog instead of filling the row, and a "QC + IBSUB" row opens it as
    // "QC".
    QStringList opened;
    ctx.ExecuteChecksDlg = [&](const QString& type, int) { opened << type; };
    put(2, {"", "", "RPD"});
    ed->ChooseCheckName(2, "New");
    put(2, {"", "", "QC + IBSUB"});
    ed->ChooseCheckName(2, "New");
    EXPECT_EQ(opened, (QStringList{"RPD", "QC"}));
}

// Only backspace, digits and "M" count as typing (which keeps the check quiet).
TEST_F(SequenceRules, TypingIsBackspaceDigitsAndM) {
    put(1, {"11", "1", "Sample", "a", "", "1", "50"});
    for (auto [key, typing] : {std::pair{u'.', false}, {u'a', false}, {u'#', false}, {u'5', true}, {u'\b', true},
                               {u'm', true}, {u'M', true}}) {
        // Put back before each key, since Typing left over from the key before would make the next
        // one pass. Being accepted is a different matter: "#" is allowed in a sample name and
        // still does not count as typing.
        ed->KeyPressed = SeqInput::MouseUp;
        ed->KeyPress(4, 1, QChar(key), "");
        EXPECT_EQ(ed->KeyPressed == SeqInput::Typing, typing) << char(key);
    }
}

// A row is never held at a cell that takes no key: whether a cell takes keys
// agrees with the key rules, for every column and type.
TEST_F(SequenceRules, HoldOnlyWhereKeysAreTaken) {
    QStringList types = SequenceEditor::SampleTypes();
    // Besides the types on offer, a row can hold "QC + IBSUB" or no type at all, so both are
    // added.
    types << "QC + IBSUB" << "";
    for (const QString& t : types)
        for (int col = 1; col <= 10; ++col) {
            put(1, {"1", "1", t});
            // One accepted key is enough for the cell to count as taking keys. A replaced text
            // counts too: "M" in an empty position cell is refused as a key but still sets the
            // text.
            bool any = false;
            for (QChar key : {u'1', u'.', u'a', u'M', u'\b'}) {
                const SeqKey k = ed->KeyPress(col, 1, key, QString());
                any = any || k.accept || k.setText.has_value();
            }
            EXPECT_EQ(SequenceEditor::TakesKeys(col, t), any) << t.toStdString() << " col " << col;
        }
    // A PR row as the type choice leaves it without a check dialog: typing its
    // position does not hold it at the runs, which take no key.
    g().Clear();
    // Row 1 is complete, so the PR row below it is the only one with values missing.
    put(1, {"1", "1", "Cal", "0.00"});
    ed->ChooseType(2, "PR");
    ASSERT_EQ(cells(2).mid(0, 3), (QStringList{"", "", "PR"}));
    ed->KeyPressed = SeqInput::Typing;
    g().setCells(1, 2, "5");
    // The position is given but the runs are empty. Holding the row at column 2 would trap the
    // user, as that cell closes its editor on any key; other rows must therefore stay selectable.
    ed->SetEditText(1, 2, "5");
    EXPECT_FALSE(ed->Editing);
    EXPECT_TRUE(ed->SelectCell(3, 2).allowed);
    EXPECT_TRUE(ed->SelectCell(1, 1).allowed);
    EXPECT_TRUE(ed->SelectCell(1, 3).allowed);
}

// A position the proposal builds on that is neither "M", a pair nor a number:
// the conversion error, and the type choice ends with the type written.
TEST_F(SequenceRules, ProposalOnAPositionThatIsNoNumber) {
    // An error message and a proposed position exclude each other: where message is set, pos is
    // empty.
    struct Case {
        const char* what;
        QStringList above;
        const char* type;
        const char* message; // empty: none
        const char* pos;
    };
    // A plain position or the nearest sample's position must convert, or the proposal stops with
    // the error. Pairs are more lenient: a second part that is no number, or one far beyond the
    // tray, gives position 1, and a sample whose nearest sample holds a pair starts at 11.
    const Case cases[] = {
        {"previous position no number", {"x1", "1", "Cal", "0.00"}, "Cal", "'x1' is not a valid integer value", ""},
        {"nearest sample no number", {"s5", "1", "Sample", "a", "", "1", "1"}, "Sample", "'s5' is not a valid integer value", ""},
        {"pair part no number gives 1", {"3,x", "1", "RPD", "D", "Abort", "0", "20"}, "Cal", "", "1"},
        {"pair with a long part wraps", {"3,99999999999", "1", "RPD", "D", "Abort", "0", "20"}, "Cal", "", "1"},
        {"nearest sample a pair", {"3,4", "1", "Sample", "a", "", "1", "1"}, "Sample", "", "11"},
    };
    for (const Case& c : cases) {
        g().Clear();
        dlg.shown.clear();
        put(1, c.above);
        ed->ChooseType(2, QString::fromUtf8(c.type));
        EXPECT_EQ(g().Cells(3, 2), QString::fromUtf8(c.type)) << c.what;
        EXPECT_EQ(g().Cells(1, 2), QString::fromUtf8(c.pos)) << c.what;
        // The first character decides: an empty message text means that no dialog is expected.
        EXPECT_EQ(dlg.texts(), *c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList()) << c.what;
        // Stopped before the runs: nothing proposed after the error.
        EXPECT_EQ(g().Cells(2, 2), *c.message ? "" : "1") << c.what;
    }
}
