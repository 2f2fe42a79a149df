/*
 * Checks the dialog that starts a new calibration, first through its plain logic object and then
 * through the real window. The logic proposes standards from the fit type, from a stored library
 * record or from the method, and refuses a count too small for the fit. On OK it writes one Cal
 * row per standard into the sequence table and resets the calibration. Sequence table and
 * calibration are shared within a test, so a second OK lands below the first. Messages are
 * collected by the base fixture and pile up until a test clears them.
 */
#include "DialogFixture.h"

#include "analysis/calibration/Calibration.h"
#include "platform/StringTable.h"
#include "platform/Texts.h"
#include "records/StreamRec.h"
#include "review/dialogs/NewCalibration.h"
#include "review/dialogs/NewCalibrationDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

using namespace tav;
using namespace tav::test;

namespace {

// gtest builds a new fixture object for each test, so what one test does to the set-up, method,
// calibration or sequence table never reaches the next.
class NewCal : public DialogFixture {
protected:
    TSetup setup;
    TMethodCalRec method;
    TCalibration cal{1};
    TStringTable seq{11, 5, 1, 1};

    // The base set-up runs first. With the none item as the sole entry of the view list there is
    // no library calibration to propose, so a test sees the built-in standards unless it fills
    // that list or the method.
    void SetUp() override {
        DialogFixture::SetUp();
        cal.cbxCalView.items = {TCalibration::NoneItem};
        cal.cbxCalView.itemIndex = 0;
        cal.cbxCalFitType.items = NewCalibration::FitTypes();
        cal.cbxCalFitType.itemIndex = 0;
    }
    // Reads column 1 from row 1 up to the current count, skipping the heading in row 0. Rows past
    // the count are not read, so texts left there cannot fail a comparison.
    QStringList concs(const NewCalibration& n) const {
        QStringList out;
        for (int r = 1; r <= n.NoStd; ++r)
            out << n.sgrStandards.Cells(1, r);
        return out;
    }
    // Hands out a pointer to the fixture's own table, so whatever Ok writes can be read back from
    // seq.
    NewCalibrationTarget target() { return {&seq, {}}; }
};

TEST_F(NewCal, StartsWithThreeStandardsAndTheInstrumentCaption) {
    NewCalibration n(2, &cal, setup, method);
    n.Show();
    EXPECT_EQ(n.Caption(), "Instrument 2- New Calibration Settings");
    // The fifth argument leaves the instrument number out of the caption.
    EXPECT_EQ(NewCalibration(2, &cal, setup, method, true).Caption(), "New Calibration Settings");
    EXPECT_EQ(n.FitType, 0);
    EXPECT_EQ(n.NoStd, 3);
    EXPECT_EQ(concs(n), QStringList({"0.00", "1.00", "2.00"}));
    EXPECT_FALSE(n.HasSampler());
    EXPECT_FALSE(n.CellSelectable(2, 1)); // no sampler: no positions
}

TEST_F(NewCal, TheFitTypeProposesItsStandards) {
    NewCalibration n(1, &cal, setup, method);
    n.Show();
    // The blank count callback may stay empty here, as this fit has no blanks to ask for.
    n.FitTypeChanged(NewCalibration::ft2457, {});
    EXPECT_EQ(concs(n), QStringList({"5", "10", "25", "50", "100"}));
    // CountChanged returns the count that holds afterwards: 4 is below the minimum of 5, so a
    // message appears and 5 comes back. A count of 6 is taken as it is, and the added row gets its
    // own row number as text.
    EXPECT_EQ(n.CountChanged(4), 5);
    EXPECT_EQ(dialogs.texts(), QStringList{"You are using fit type 245.7.\nYou must have at least 5 Standards."});
    EXPECT_EQ(dialogs.shown[0].type, MsgType::Error);
    EXPECT_EQ(n.CountChanged(6), 6);
    EXPECT_EQ(n.sgrStandards.Cells(1, 6), "6");

    // Method 1631: the blanks asked for, each followed by five standards.
    dialogs.shown.clear();
    int asked = 0;
    // The callback counts its calls, since the user must be asked exactly once per change of fit.
    // Its answer of 3 gives 3 + 5 = 8 standards.
    n.FitTypeChanged(NewCalibration::ft1631EWSA, [&] {
        ++asked;
        return 3;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(n.NoStd, 8);
    // Only the first three rows are overwritten by blanks. Rows 4 and 5 keep the earlier 50 and
    // 100, row 6 keeps its 6, and the new rows 7 and 8 start with their row numbers.
    EXPECT_EQ(concs(n), QStringList({"Blank1", "Blank2", "Blank3", "50", "100", "6", "7", "8"}));
    for (int r = 1; r <= 3; ++r)
        EXPECT_FALSE(n.CellSelectable(1, r)) << r;
    EXPECT_TRUE(n.CellSelectable(1, 4));
    EXPECT_EQ(n.CountChanged(7), 8);
    EXPECT_EQ(dialogs.texts(), QStringList{"You are using Method 1631.\nYou must have 3 Blanks and 5 non zero Standards."});
    EXPECT_EQ(n.CountChanged(9), 9);

    // Five blanks need ten standards, and the message says five.
    dialogs.shown.clear();
    n.FitTypeChanged(NewCalibration::ft1631LS, [] { return 5; });
    EXPECT_EQ(n.NoStd, 10);
    EXPECT_EQ(n.CountChanged(9), 10);
    EXPECT_EQ(dialogs.texts(), QStringList{"You are using Method 1631.\nYou must have 5 Blanks and 5 non zero Standards."});

    // Another fit turns the blanks into numbers again.
    n.FitTypeChanged(NewCalibration::ftLeastSquares, {});
    // Each blank name turns into its row number less one, so Blank1 to Blank5 read 0 to 4. The
    // minimum goes with the blanks, which is why a count of 2 is accepted next.
    EXPECT_EQ(concs(n).mid(0, 5), QStringList({"0", "1", "2", "3", "4"}));
    EXPECT_EQ(n.CountChanged(2), 2);

    // Standard addition: the first standard is fixed.
    n.FitTypeChanged(NewCalibration::ftStdAddition, {});
    EXPECT_FALSE(n.CellSelectable(1, 1));
    EXPECT_TRUE(n.CellSelectable(1, 2));
}

TEST_F(NewCal, OkWritesOneCalRowPerStandardAndSetsUpTheCalibration) {
    // Leaves traces of an older calibration: a grid row, a moved current row and the calibrated
    // flag. Ok has to clear all three.
    cal.sgrCalibration.setRows(1, {"Yes", "1", "1", "0.5", "0.1"});
    cal.CalGridCurrentRow = 2;
    cal.Calibrated = true;
    NewCalibration n(1, &cal, setup, method);
    n.Show();
    n.CountChanged(4);
    n.sgrStandards.setCells(1, 4, "3");
    n.NoRuns = 3;
    n.FitType = NewCalibration::ftQuadratic;
    ASSERT_TRUE(n.Ok(target()));
    // Columns 1 to 5 hold position, runs, type, concentration and label. Without a sampler the
    // position is M, and only the first row of a block carries the New Cal label.
    EXPECT_EQ(seq.Rows(1).mid(1, 5), QStringList({"M", "3", "Cal", "0.00", "New Cal"}));
    EXPECT_EQ(seq.Rows(2).mid(1, 5), QStringList({"M", "3", "Cal", "1.00", ""}));
    EXPECT_EQ(seq.Rows(4).mid(1, 5), QStringList({"M", "3", "Cal", "3", ""}));
    // The grid of five rows grew to hold the four standards.
    EXPECT_EQ(seq.RowCount(), 6);
    // Five rows are the heading and four standards, so the table grows to six to keep one empty
    // row below the block, and that row is numbered too.
    EXPECT_EQ(seq.Cells(0, 5), "5");
    EXPECT_EQ(cal.CalGridCurrentRow, 1);
    EXPECT_FALSE(cal.Calibrated);
    EXPECT_TRUE(cal.sgrCalibration.Cells(3, 1).isEmpty());
    EXPECT_EQ(cal.cbxCalFitType.itemIndex, NewCalibration::ftQuadratic);

    // A second block goes below the first; blanks run once; positions are kept.
    setup.SampType = 1;
    NewCalibration b(1, &cal, setup, method);
    b.Show();
    b.FitTypeChanged(NewCalibration::ft1631EWSA, [] { return 3; });
    for (int r = 1; r <= b.NoStd; ++r)
        b.sgrStandards.setCells(2, r, QString::number(10 + r));
    // An emptied position is not an error: row 12 below shows it written as M.
    b.sgrStandards.setCells(2, 8, "");
    b.NoRuns = 2;
    ASSERT_TRUE(b.Ok(target()));
    // The first block fills rows 1 to 4, so eight standards take rows 5 to 12. Heading, twelve
    // rows and one empty row make 14.
    EXPECT_EQ(b.FirstRowWritten, 5);
    EXPECT_EQ(b.LastRowWritten, 12);
    EXPECT_EQ(seq.RowCount(), 14);
    EXPECT_EQ(seq.Rows(5).mid(1, 5), QStringList({"11", "1", "Cal", "Blank1", "New Cal"}));
    EXPECT_EQ(seq.Rows(8).mid(1, 5), QStringList({"14", "2", "Cal", "4", ""}));
    EXPECT_EQ(seq.Rows(12).mid(1, 5), QStringList({"M", "2", "Cal", "8", ""}));
}

TEST_F(NewCal, AMissingStandardKeepsTheDialogOpenAndChangesNothing) {
    cal.Calibrated = true;
    NewCalibration n(1, &cal, setup, method);
    n.Show();
    // The gap is in the second standard, so a check made while writing would already have put the
    // first row into the table. Ok must look at every standard before it touches the table or the
    // calibration.
    n.sgrStandards.setCells(1, 2, "");
    EXPECT_FALSE(n.Ok(target()));
    EXPECT_EQ(dialogs.texts(), QStringList{"Please provide all standards"});
    EXPECT_TRUE(cal.Calibrated);
    EXPECT_TRUE(seq.Rows(1).join("").isEmpty());
}

TEST_F(NewCal, TheNewestLibraryCalibrationOrTheMethodsIsProposed) {
    setup.SampType = 2;
    // The method's calibration: numbers only, blank codes stay numbers.
    method.mCalPoints.NumPoints = 4;
    method.mCalPoints.FitType = NewCalibration::ftEWSA;
    // The first value is a blank's numeric code, which shows up as -1996 when the standards come
    // from the method.
    const float concs4[] = {BlankConcCode(1), 2.5f, 5, 10};
    for (int i = 0; i < 4; ++i) {
        method.mCalPoints.CalPoints[size_t(i)].Conc = concs4[i];
        method.mCalPoints.CalPoints[size_t(i)].Position = QString::number(20 + i);
    }
    NewCalibration fromMethod(1, &cal, setup, method);
    fromMethod.Show();
    EXPECT_EQ(fromMethod.FitType, NewCalibration::ftEWSA);
    EXPECT_EQ(concs(fromMethod), QStringList({"-1996", "2.5", "5", "10"}));
    EXPECT_EQ(fromMethod.sgrStandards.Cells(2, 4), "23");

    // The library's newest entry wins, with the blank names.
    TCalLibRec first, newest;
    // Two points against three in the newer record: picking the wrong record would show in the
    // number of rows as well as in the values.
    first.NumPoints = 2;
    newest.NumPoints = 3;
    newest.FitType = NewCalibration::ft1631EWSA;
    const float concs3[] = {BlankConcCode(1), BlankConcCode(2), 7.25f};
    for (int i = 0; i < 3; ++i) {
        newest.CalPoints[size_t(i)].Conc = concs3[i];
        newest.CalPoints[size_t(i)].Position = QString::number(30 + i);
    }
    // Records are laid end to end, so the last one in the file is the newest.
    dir.write("Calibrations1.lib", recordToBytes(first) + recordToBytes(newest));
    cal.cbxCalView.items = {"Default", "Calibration 1"};
    cal.cbxCalView.itemIndex = 0;
    NewCalibration fromLib(1, &cal, setup, method);
    fromLib.Show();
    EXPECT_EQ(fromLib.FitType, NewCalibration::ft1631EWSA);
    EXPECT_EQ(concs(fromLib), QStringList({"Blank1", "Blank2", "7.25"}));
    EXPECT_EQ(fromLib.sgrStandards.Cells(2, 3), "32");
}

TEST_F(NewCal, KeysFollowTheColumnRules) {
    setup.SampType = 1;
    NewCalibration n(1, &cal, setup, method);
    n.Show();
    EXPECT_TRUE(n.Key(1, 2, '5', "1").accept);
    // A second decimal point is refused with a beep, because "1.5" already has one and nothing is
    // selected.
    EXPECT_TRUE(n.Key(1, 2, '.', "1.5").beep);
    // Over a selected "1.5" the point replaces it, never alone.
    EXPECT_EQ(n.Key(1, 2, '.', "1.5", {3, 0, 3}).setText, QString("0."));
    EXPECT_TRUE(n.Key(1, 2, '5', "1.5", {3, 0, 3}).accept);
    EXPECT_TRUE(n.Key(1, 2, 'M', "").beep);
    // In the position column the letter replaces the whole text and is put in upper case, so "12"
    // becomes "M" rather than "12M".
    EXPECT_EQ(n.Key(2, 2, 'm', "12").setText, QString("M"));
    // A digit after M is accepted, but the text is emptied first, which leaves "3" and not "M3".
    const NewCalKey d = n.Key(2, 2, '3', "M");
    EXPECT_TRUE(d.accept);
    EXPECT_EQ(d.setText, QString(""));
    n.FitTypeChanged(NewCalibration::ft1631EWSA, [] { return 3; });
    EXPECT_TRUE(n.Key(1, 1, '5', "Blank1").beep);
}

TEST_F(NewCal, TheWindowFollowsTheLogic) {
    {
        // The inner block destroys this window before the set-up changes and the second one is
        // built.
        TfrmNewCalibration dlg(1, &cal, setup, method, target());
        EXPECT_EQ(dlg.width(), 327);
        EXPECT_EQ(dlg.windowTitle(), "Instrument 1- New Calibration Settings");
        EXPECT_TRUE(dlg.sgrStandards->isColumnHidden(2));
        grab(dlg, "new_calibration_nosampler");
    }
    setup.SampType = 1;
    TfrmNewCalibration dlg(1, &cal, setup, method, target());
    // Replaces the question for the number of blanks, so picking the fit gives 4 + 5 = 9 standards
    // without waiting for an answer.
    dlg.AskNumberOfBlanks = [] { return 4; };
    dlg.cbxFitType->setCurrentIndex(NewCalibration::ft1631EWSA);
    EXPECT_EQ(dlg.speNoStd->value(), 9);
    // The widget counts rows from 0 where the logic counts from 1, so item row 3 is standard 4.
    // Columns are numbered alike in both.
    ASSERT_EQ(dlg.sgrStandards->rowCount(), 9);
    EXPECT_EQ(dlg.sgrStandards->item(3, 1)->text(), "Blank4");
    EXPECT_FALSE(dlg.sgrStandards->item(3, 1)->flags() & Qt::ItemIsSelectable);
    dlg.speNoStd->setValue(8);
    EXPECT_EQ(dlg.speNoStd->value(), 9);
    // Typing into a standard: the first key replaces the cell's text, later keys
    // go after it, other keys are dropped; a blank refuses every key.
    auto send = [](QWidget* w, int k, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(w, &press);
    };
    auto focused = [&]() -> QWidget* {
        return dlg.CellEditor() ? static_cast<QWidget*>(dlg.CellEditor()) : dlg.sgrStandards;
    };
    // The receiver is looked up again for each character, since the first key opens an editor and
    // the following ones must go there instead of to the grid.
    auto type = [&](const QString& keys) {
        for (QChar c : keys)
            send(focused(), c.toUpper().unicode(), QString(c));
    };
    dlg.show();
    dlg.sgrStandards->setCurrentCell(4, 1);
    ASSERT_EQ(dlg.sgrStandards->item(4, 1)->text(), "5");
    type("2x5");
    ASSERT_TRUE(dlg.CellEditor());
    EXPECT_EQ(dlg.CellEditor()->text(), "25");
    grab(dlg, "new_calibration_mid_edit");
    // Return takes the cell and leaves the dialog open.
    send(focused(), Qt::Key_Return, "\r");
    EXPECT_EQ(dlg.sgrStandards->item(4, 1)->text(), "25");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    // Ctrl+A selects the cell's text: the next key replaces it.
    dlg.sgrStandards->setCurrentCell(5, 1);
    // Ctrl+A arrives with control character 1 as its text, so it has to be recognised by key and
    // modifier.
    send(dlg.sgrStandards, Qt::Key_A, QString(QChar(1)), Qt::ControlModifier);
    ASSERT_TRUE(dlg.CellEditor());
    EXPECT_EQ(dlg.CellEditor()->selectedText(), "6");
    type("7.");
    EXPECT_EQ(dlg.CellEditor()->text(), "7.");
    send(focused(), Qt::Key_Return, "\r");
    // A point typed over a whole selected number never stands alone.
    dlg.sgrStandards->setCurrentCell(6, 1);
    type(".");
    EXPECT_EQ(dlg.CellEditor()->text(), "0.");
    type("5");
    send(focused(), Qt::Key_Return, "\r");
    dlg.sgrStandards->setCurrentCell(0, 1);
    type("1");
    EXPECT_EQ(dlg.sgrStandards->item(0, 1)->text(), "Blank1");
    dlg.sgrStandards->setCurrentCell(4, 2);
    type("m");
    EXPECT_EQ(focused() == dlg.sgrStandards ? dlg.sgrStandards->item(4, 2)->text() : dlg.CellEditor()->text(), "M");
    // OK with a cell still being typed into takes what it shows.
    dlg.sgrStandards->setCurrentCell(7, 1);
    type("9");
    grab(dlg, "new_calibration_1631");
    dlg.BitBtn1->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Sequence row r holds standard r, which was widget row r - 1. Standard 5 was typed as 25 and
    // standard 8 as 9, while the 9 of standard 9 is its untouched row number.
    EXPECT_EQ(seq.Cells(4, 4), "Blank4");
    EXPECT_EQ(seq.Cells(2, 4), "1");
    EXPECT_EQ(seq.Cells(4, 5), "25");
    EXPECT_EQ(seq.Cells(1, 5), "M");
    EXPECT_EQ(seq.Cells(4, 6), "7.");
    EXPECT_EQ(seq.Cells(4, 7), "0.5");
    EXPECT_EQ(seq.Cells(4, 8), "9");
    EXPECT_EQ(seq.Cells(4, 9), "9");
}

} // namespace
