/*
 * Tests the editing of a calibration page: changing the fit type, adding, ignoring, restoring,
 * deleting and clearing points, and the captions that follow the fit. The tests act on a page and
 * then read its grid cells, its result record, the scripted dialogs and the recording host, which
 * collects result marks and recalculation offers. Answers are queued in the dialogs before the
 * action that asks. Grid cells are addressed as column, then row; row 0 holds the captions, so
 * points start in row 1.
 */
#include "CalibrationFixture.h"
#include "platform/Texts.h"

using namespace tav;
using namespace tav::test;

namespace {

class CalibrationEdit : public CalibrationFixture {};

struct FamilyCase {
    int oldFit, newFit;
    const char* refusal; // empty: accepted
};

// The cases treat types 0, 1 and 3 as one family and 2 and 5 as another; with points on the page a
// change passes only inside a family. So 0 to 3 is accepted and 5 to 6 refused. Type 2 is named
// "Method 1631" or, coming from 245.7, "Method 1631 (EWSA)", so the wording is pinned for each
// pair.
TEST_F(CalibrationEdit, FitFamilyRules) {
    const FamilyCase cases[] = {
        {0, 2, "Can not change fit type from \"Least Squares\"\r\nto \"Method 1631\""},
        {0, 4, "Can not change fit type from \"Least Squares\"\r\nto \"Std Addition\""},
        {1, 6, "Can not change fit type from \"Equal Weight Slope Average\"\r\nto \"245.7\""},
        {3, 5, "Can not change fit type from \"Quadratic\"\r\nto \"Method 1631\""},
        {2, 0, "Can not change fit type from \"Method 1631\"\r\nto \"Least Squares\""},
        {5, 6, "Can not change fit type from \"Method 1631\"\r\nto \"245.7\""},
        {4, 0, "Can not change fit type from \"Std Addition\"\r\nto \"Least Squares\""},
        {6, 2, "Can not change fit type from \"245.7\"\r\nto \"Method 1631 (EWSA)\""},
        {0, 3, ""},
        {3, 1, ""},
        {2, 5, ""},
        {5, 2, ""},
    };
    for (const FamilyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.oldFit << " -> " << c.newFit);
        TempDir d;
        AppDir() = d.path();
        ScriptedDialogs boxes;
        RecordingHost h;
        TCalibration page(1);
        page.setHost(&h);
        // The list and the stored result must agree at the start, since a refusal is checked by
        // both still showing the old fit.
        page.cbxCalFitType.itemIndex = c.oldFit;
        page.CurrentCalResults.FitType = c.oldFit;
        for (auto [conc, ht] : {std::pair{"1", 2.1f}, {"2", 4.0f}, {"4", 8.3f}}) {
            TCalStandard s;
            s.SName = conc;
            s.PeakHtValue = ht;
            s.MthMeasureMode = "Height";
            page.AddCalibrationPoint(s);
        }
        // Cleared here so that the flag read below can only come from the change of fit.
        page.CalModified = false;
        page.FitTypeListChanged(c.newFit);
        // A refusal must leave no trace: one message, list and result on the old fit, nothing
        // modified and no recalculation offered.
        if (*c.refusal) {
            ASSERT_EQ(boxes.shown.size(), 1);
            EXPECT_EQ(boxes.shown[0].kind, "message");
            EXPECT_EQ(boxes.shown[0].text, QString::fromUtf8(c.refusal));
            EXPECT_EQ(page.cbxCalFitType.itemIndex, c.oldFit);
            EXPECT_EQ(page.CurrentCalResults.FitType, c.oldFit);
            EXPECT_FALSE(page.CalModified);
            EXPECT_TRUE(h.recalcs.isEmpty());
        } else {
            EXPECT_TRUE(boxes.shown.isEmpty());
            EXPECT_EQ(page.cbxCalFitType.itemIndex, c.newFit);
            EXPECT_EQ(page.CurrentCalResults.FitType, c.newFit) << "refitted with the new fit";
            EXPECT_TRUE(page.CalModified);
            // false is the recalculation that leaves the user a choice; a delete sends true.
            EXPECT_EQ(h.recalcs, QList<bool>{false}) << "recalculation offered";
            const TCalLibRec stored = page.ReadLibraryEntry(1);
            EXPECT_EQ(stored.FitType, c.newFit) << "the shown entry is overwritten";
        }
    }
}

// The page starts empty, so the change from Method 1631 to least squares passes although the two
// are of different families. Once two points are there, the step to standard addition is refused.
TEST_F(CalibrationEdit, ListAndFitStayInStep) {
    // An empty page: the list's fit is the fit the next standard gets.
    cal.FitTypeListChanged(ftM1631EWSA);
    EXPECT_EQ(cal.CurrentCalResults.FitType, ftM1631EWSA);
    EXPECT_EQ(cal.lblSlope.text, "CFm:");
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // Points on the page and the selection on an empty row: the family rules
    // still hold and an accepted change refits at once.
    cal.FitTypeListChanged(ftLeastSquares);
    add("1", 2);
    add("2", 4.2f);
    cal.SetSelection(5, 5);
    cal.FitTypeListChanged(ftStdAddition);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(cal.cbxCalFitType.itemIndex, ftLeastSquares);
    cal.FitTypeListChanged(ftQuadratic);
    EXPECT_EQ(cal.CurrentCalResults.FitType, ftQuadratic);
    EXPECT_EQ(cal.lblCC.text, "Curvature");
    EXPECT_EQ(cal.ebxCalCC.text, CalFixed(fit.Curvature));
    // A third point makes the page fit again, and the library entry must then hold the quadratic,
    // not the earlier type.
    add("3", 6.5f);
    EXPECT_EQ(cal.ReadLibraryEntry(1).FitType, ftQuadratic);
}

// A reslope factor in its box locks the page. Each of the four actions must stop at the same
// message and leave grid, fit and marks alone.
TEST_F(CalibrationEdit, LockedCalibrationRefusesEveryChange) {
    add("1", 2);
    add("2", 4);
    cal.ebxReslopeFct.text = "5.000000";
    const TStringTable before = cal.sgrCalibration;
    const QString locked = "Instrument 1\r\nThe Calibration has been resloped.\r\nYou cannot modify the calibration.";
    // This Yes must stay unused: if the delete got as far as its question, it would be confirmed
    // and the grid would change.
    dialogs.answers.enqueue(MsgResult::Yes);
    cal.BtnIgnoreCalPointClick();
    cal.BtnRestoreCalPointClick();
    cal.BtnDeleteCalPointClick();
    cal.FitTypeListChanged(ftQuadratic);
    ASSERT_EQ(dialogs.shown.size(), 4);
    for (const auto& s : dialogs.shown) {
        EXPECT_EQ(s.text, locked);
        EXPECT_EQ(s.type, MsgType::Information);
    }
    EXPECT_EQ(cal.sgrCalibration, before);
    EXPECT_EQ(cal.cbxCalFitType.itemIndex, ftLeastSquares) << "the list keeps showing the fit in force";
    EXPECT_TRUE(host.marks.isEmpty());
    // "<None>" in the view list: not locked.
    cal.cbxCalView = {{TCalibration::NoneItem}, 0};
    EXPECT_FALSE(cal.Locked());
}

// The points have response factors 2, 2.2 and 2, so ignoring the middle one brings the slope to 2
// and shows that a refit took place.
TEST_F(CalibrationEdit, IgnoreRestoreDeleteMarkTheResultRowAndOfferRecalculation) {
    add("1", 2.0f);
    add("2", 4.4f);
    add("4", 8.0f);
    cal.SetSelection(2, 2);
    cal.BtnIgnoreCalPointClick();
    EXPECT_EQ(cell(0, 2), "No");
    EXPECT_NEAR(fit.Slope, 2.0f, 1e-5) << "refitted without the ignored point";
    cal.BtnIgnoreCalPointClick(); // again: stays "No", marked again
    EXPECT_EQ(cell(0, 2), "No");
    cal.BtnRestoreCalPointClick();
    EXPECT_EQ(cell(0, 2), "Yes");
    dialogs.answers.enqueue(MsgResult::Yes);
    cal.BtnDeleteCalPointClick();

    ASSERT_EQ(host.marks.size(), 4);
    const QString codes = QString(host.marks[0].code) + host.marks[1].code + host.marks[2].code + host.marks[3].code;
    EXPECT_EQ(codes, "IIND");
    // All marks carry the signal and date of the point in row 2, the delete's too, so those values
    // must be taken before the row is gone.
    for (const auto& m : host.marks) {
        EXPECT_EQ(m.signal, "4.400000");
        EXPECT_EQ(m.date, "05 Mar 2024 14:07");
    }
    EXPECT_EQ(host.recalcs, (QList<bool>{false, false, false, true})) << "a delete recalculates without a choice";
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "Instrument 1\r\nAre you sure you want to Delete the Selected Point ?");
    EXPECT_EQ(dialogs.shown[0].type, MsgType::Confirmation);
    // The middle of three: the third moves up.
    EXPECT_EQ(cal.CalGridCurrentRow, 3);
    EXPECT_EQ(cell(3, 2), "4");
    EXPECT_TRUE(cell(0, 3).isEmpty());
    EXPECT_EQ(cal.CurrentCalResults.NumPoints, 2);
}

// The three actions share one rule: without a point in the selected row they show their own
// message and ask nothing.
TEST_F(CalibrationEdit, NoPointMessagesAndRefusedDelete) {
    struct Case {
        void (TCalibration::*action)();
        const char* text;
    };
    const Case cases[] = {
        {&TCalibration::BtnIgnoreCalPointClick, "Instrument 1\r\nThere is no point to Ignore"},
        {&TCalibration::BtnRestoreCalPointClick, "Instrument 1\r\nThere is no point to Restore"},
        {&TCalibration::BtnDeleteCalPointClick, "Instrument 1\r\nThere is no point to be Deleted"},
    };
    for (const Case& c : cases) { // empty page
        dialogs.shown.clear();
        (cal.*c.action)();
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown[0].text, c.text);
    }
    add("1", 2);
    for (const Case& c : cases) { // selection below the points
        dialogs.shown.clear();
        cal.SetSelection(4, 4);
        (cal.*c.action)();
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown[0].text, c.text);
    }
    cal.SetSelection(1, 1);
    dialogs.answers.enqueue(MsgResult::No);
    cal.BtnDeleteCalPointClick();
    // A No leaves the point, so the next free row is still 2 and the host gets no mark.
    EXPECT_EQ(cal.CalGridCurrentRow, 2);
    EXPECT_TRUE(host.marks.isEmpty());
    // Delete of the only point empties the page's list.
    dialogs.answers.enqueue(MsgResult::Yes);
    cal.BtnDeleteCalPointClick();
    EXPECT_EQ(cal.CalGridCurrentRow, 1);
    EXPECT_TRUE(cell(0, 1).isEmpty());
    EXPECT_EQ(fit.Slope, 0.0f);
    EXPECT_EQ(cal.CurrentCalResults.NumPoints, 0);
}

// Method 1631 has a single signal column: the measure mode picks which of the two values enters
// column 4, and column 5 is left for the response factor. The third standard, with height 7 and
// area 11 in Area mode, therefore shows 11.
TEST_F(CalibrationEdit, StandardsEnterByFitFamilyAndMeasureMode) {
    useFit(ftM1631EWSA);
    add("Blank1", 0.25f, 9, "AvHeight");
    add("2", 4.25f, 9, "AvHeight");
    add("3", 7.0f, 11, "Area");
    EXPECT_EQ(cell(4, 1), "0.250000");
    EXPECT_EQ(cell(4, 2), "4.250000") << "AvHeight enters the height";
    EXPECT_EQ(cell(4, 3), "11.000000") << "Area enters the area";
    EXPECT_TRUE(cell(5, 1).isEmpty()) << "a blank has no response factor";
    EXPECT_FALSE(cell(5, 2).isEmpty()) << "the fit writes the response factor";
    EXPECT_EQ(cell(0, 1), "Yes");
    EXPECT_EQ(cell(2, 1), "1");
    EXPECT_EQ(cell(8, 1), "05 Mar 2024 14:07");
    EXPECT_EQ(cal.sgrCalibration.Cells(4, 0), "Pk Ht / Pk Area");
    EXPECT_EQ(cal.sgrCalibration.Cells(5, 0), "CFx");
    EXPECT_TRUE(cal.ebxMeanBlank.enabled);
    EXPECT_EQ(cal.lblMeanBlank.text, "Mean Blank");
}

// The question needs unsaved changes, at least one point and a method file. The test first leaves
// out the point, then has all three, then leaves out the method file.
TEST_F(CalibrationEdit, ClearAsksOnlyWithUnsavedChangesAndAPoint) {
    host.methodFile = "Se.mef";
    cal.CalModified = true;
    cal.ClearCalibration(); // empty page: nothing, not even with changes
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_TRUE(cal.CalModified);

    add("1", 2);
    fit.ReslopeFactor = 5;
    dialogs.answers.enqueue(MsgResult::Yes);
    cal.ClearCalibration();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "Instrument 1\r\nDo you want to update the method default calibration ?");
    EXPECT_EQ(host.savedMethod, 1);
    EXPECT_FALSE(cal.CalModified);
    EXPECT_EQ(cal.CalGridCurrentRow, 1);
    EXPECT_FALSE(cal.Calibrated);
    EXPECT_EQ(fit.ReslopeFactor, 0.0f);
    EXPECT_EQ(cal.ebxCalMeasuredBy.text, "analyst");
    EXPECT_TRUE(cal.ebxCalSlope.text.isEmpty());
    EXPECT_TRUE(cal.chart.points.empty());

    add("1", 2); // no method file: no question
    host.methodFile.clear();
    dialogs.shown.clear();
    cal.ClearCalibration();
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// R keeps row 0 and C keeps column 0. C clears the other columns up through the caption row, so
// row 0 becomes x, empty, empty; an unknown code changes nothing.
TEST_F(CalibrationEdit, ClearGridCodes) {
    TStringTable g(3, 3, 0, 1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            g.setCells(c, r, "x");
    TStringTable rows = g, cols = g, other = g;
    TCalibration::ClearGrid(rows, 'R');
    TCalibration::ClearGrid(cols, 'C');
    TCalibration::ClearGrid(other, 'Q');
    EXPECT_EQ(rows.Rows(0), (QStringList{"x", "x", "x"}));
    EXPECT_EQ(rows.Rows(2), (QStringList{"", "", ""}));
    EXPECT_EQ(cols.Cols(0), (QStringList{"x", "x", "x"}));
    EXPECT_EQ(cols.Rows(0), (QStringList{"x", "", ""}));
    EXPECT_EQ(other, g);
}

TEST_F(CalibrationEdit, PointClickSelectsItsRow) {
    add("1", 2);
    add("2", 4.5f);
    // Point indexes count from 0 and point rows from 1, so index 1 is the standard at 2 in row 2.
    cal.PointClicked(1);
    EXPECT_EQ(cal.hint, "Point: 1\nConc: 2\nPkHt: 4.500000");
    EXPECT_EQ(cal.selectedTopRow, 2);
    EXPECT_EQ(cal.sgrCalibration.Row(), 2);
}

// A blank keeps its own code wherever its row: one entered after five standards
// must not come back as a standard at -6996, nor Blank1 in row 3 as Blank3.
TEST_F(CalibrationEdit, BlankCodeFollowsTheBlanksOwnNumber) {
    for (int i = 1; i <= 5; ++i)
        add(QString::number(i), 2.0f * i);
    add("Blank1", 0.5f);
    add("Blank2", 0.7f);
    ASSERT_EQ(cal.CurrentCalResults.NumPoints, 7);
    // CalPoints counts from 0, so rows 6 and 7 are entries 5 and 6; the codes use the blanks' own
    // numbers 1 and 2, not their rows.
    EXPECT_EQ(cal.CurrentCalResults.CalPoints[5].Conc, BlankConcCode(1));
    EXPECT_EQ(cal.CurrentCalResults.CalPoints[6].Conc, BlankConcCode(2));
    EXPECT_EQ(cell(3, 6), "Blank1");
    EXPECT_EQ(cell(3, 7), "Blank2");
}

TEST_F(CalibrationEdit, LongCalibrationGrowsTheGrid) {
    for (int i = 1; i <= 22; ++i)
        add(QString::number(i), 2.0f * i);
    EXPECT_EQ(cal.CalGridCurrentRow, 23);
    EXPECT_EQ(cell(3, 22), "22");
    EXPECT_EQ(cal.chart.points.size(), 22u) << "the fit uses every point row";
    // The result record stops at 11 points while the grid and the fit keep all 22, so NumPoints
    // must not be taken for the count of rows.
    EXPECT_EQ(cal.CurrentCalResults.NumPoints, 11);
}

} // namespace

namespace {

TEST_F(CalibrationEdit, CaptionsFollowTheFitType) {
    // What the page shows for one fit type. Types 2, 5 and 6 rename the signal columns; 6 differs
    // from the other two only in the mean blank, which it switches off and empties. Type 1 is the
    // only one with the recovery box off.
    struct Caption {
        int fit;
        const char *col4, *col5, *slope, *intercept, *cc;
        bool meanBlankOn;
        const char* meanBlankLabel; // nullptr: unchanged
        bool meanBlankCleared;
        bool recoveryOn;
        const char* recovery;
    };
    const Caption cases[] = {
        {0, "Pk Ht", "Pk Area", "Slope", "Intercept", "Correlation Coefficient", false, nullptr, true, true, "R Squared:"},
        {1, "Pk Ht", "Pk Area", "Slope", "Intercept", "Correlation Coefficient", false, nullptr, true, false, "R Squared:"},
        {2, "Pk Ht / Pk Area", "CFx", "CFm:", "SD:", "RSD %:", true, "Mean Blank", false, true, "% Recovery of Lowest Std:"},
        {3, "Pk Ht", "Pk Area", "Slope", "Intercept", "Curvature", false, nullptr, true, true, "R Squared:"},
        {4, "Pk Ht", "Pk Area", "Slope", "Intercept", "Correlation Coefficient", true, "Unknown Conc", false, true, "R Squared:"},
        {5, "Pk Ht / Pk Area", "CFx", "CFm:", "SD:", "RSD %:", true, "Mean Blank", false, true, "% Recovery of Lowest Std:"},
        {6, "Pk Ht / Pk Area", "CFx", "CFm:", "SD:", "RSD %:", false, nullptr, true, true, "% Recovery of Lowest Std:"},
    };
    for (const Caption& c : cases) {
        SCOPED_TRACE(c.fit);
        TCalibration page(1);
        // Both start values are recognisable, so an untouched label still reads "before" and an
        // emptied box can be told from one left alone.
        page.lblMeanBlank.text = "before";
        page.ebxMeanBlank.text = "1.000000";
        page.cbxCalFitType.itemIndex = c.fit;
        page.SetFitTypeChanges();
        EXPECT_EQ(page.sgrCalibration.Cells(4, 0), c.col4);
        EXPECT_EQ(page.sgrCalibration.Cells(5, 0), c.col5);
        EXPECT_EQ(page.lblSlope.text, c.slope);
        EXPECT_EQ(page.lblIntercept.text, c.intercept);
        EXPECT_EQ(page.lblCC.text, c.cc);
        EXPECT_EQ(page.ebxMeanBlank.enabled, c.meanBlankOn);
        EXPECT_EQ(page.lblMeanBlank.enabled, c.meanBlankOn);
        EXPECT_EQ(page.lblMeanBlank.text, c.meanBlankLabel ? c.meanBlankLabel : "before");
        EXPECT_EQ(page.ebxMeanBlank.text.isEmpty(), c.meanBlankCleared);
        EXPECT_EQ(page.ebxRecovery.enabled, c.recoveryOn);
        EXPECT_EQ(page.lblRecovery.text, c.recovery);
    }
    // A fit type outside the list changes nothing.
    TCalibration page(1);
    const TCalBox slope = page.lblSlope;
    // The list ends at 6, so 7 is the first index without a fit.
    page.cbxCalFitType.itemIndex = 7;
    page.SetFitTypeChanges();
    EXPECT_EQ(page.lblSlope.text, slope.text);
}

} // namespace
