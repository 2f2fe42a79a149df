#include "RunHarness.h"

#include "analysis/results/ResultPaths.h"
#include "records/Calculations.h"
#include "records/StreamRec.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace tav;
using namespace tav::test;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// An axis call as text: "row:max" (the slot's maximum), "row:auto", "row:0-N".
QStringList axisCalls(const RecordingRunWindow& w) {
    QStringList l;
    for (const auto& a : w.axis)
        l << QStringLiteral("%1:%2").arg(a.row).arg(a.slotMaximum ? QStringLiteral("max")
                                                     : a.automatic ? QStringLiteral("auto")
                                                                   : QStringLiteral("0-%1").arg(a.max));
    return l;
}

// A method-blank recalculation as text: "row:entry".
QStringList blankCalls(const RecordingRunWindow& w) {
    QStringList l;
    for (const auto& b : w.blankRecalcs)
        l << QStringLiteral("%1:%2").arg(b.row).arg(b.entry);
    return l;
}

// A page calibrated by hand with the given fit and view entry, so rows other
// than standards run without a calibration of their own.
void calibrateByHand(RunSlot& s, int fit, int view) {
    s.cal->cbxCalFitType.itemIndex = fit;
    s.cal->CurrentCalResults.FitType = fit;
    s.cal->cbxCalView.items = {"Default", "C1", "C2"};
    s.cal->cbxCalView.itemIndex = view;
    s.cal->Calibrated = true;
    s.result.Slope = 10;
    s.result.Intercept = 5;
}

} // namespace

// The live chart's left axis follows each row: a new calibration opens it to
// the slot's maximum; other rows than standards get it as the slot's axis
// option says (automatic, 0 to the top standard's scale, 0 to a set value).
TEST(RowChart, SignalAxisByRowAndOption) {
    const QList<QStringList> rows{{"1", "1", "Cal", "10", "new"},
                                  {"2", "1", "Cal", "20"},
                                  {"3", "1", "Sample", "A", "", "1", "1"},
                                  {"4", "1", "Cal", "10", "New block"},
                                  {"5", "1", "Sample", "B", "", "1", "1"}};
    struct Case {
        int option;
        QStringList expected;
    };
    // Standards of 10 and 20 peak at 105 and 205: the chart scale steps to 500;
    // a block of the 10 standard alone scales to 200.
    const Case cases[] = {
        {0, {"1:max", "3:auto", "4:max", "5:auto"}},
        {1, {"1:max", "3:0-500", "4:max", "5:0-200"}},
        {2, {"1:max", "3:0-900", "4:max", "5:0-900"}},
        {3, {"1:max", "4:max"}}, // no such option: the axis is left alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
        s.setup.LeftAxiMaxOption = c.option;
        s.setup.LeftAxiMaxValue = 900;
        s.Rows(rows);
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone();
        EXPECT_EQ(s.sink.records.size(), 5u);
        EXPECT_EQ(axisCalls(s.window), c.expected);
    }
}

// With the top standard's scale chosen but no standard measured yet (a
// calibration taken over from before), the axis is left as it is.
TEST(RowChart, TopStandardOptionWithoutAStandardLeavesTheAxis) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
    s.setup.LeftAxiMaxOption = 1;
    calibrateByHand(s, 1, 0);
    s.Rows({{"1", "1", "Sample", "A", "", "1", "1"}});
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone();
    EXPECT_EQ(s.sink.records.size(), 1u);
    EXPECT_TRUE(s.window.axis.isEmpty());
}

// Under the response-factor fits the method-blank standards of the entry in
// use are computed again before every row that is not a standard, and (for the
// Method 1631 fits) once more when the sequence ends after such a row. The
// entry is "D" for the default, "C" and its number, none under 245.7.
TEST(MethodBlanks, RecalculatedBeforeRowsAndAtTheEnd) {
    struct Case {
        const char* name;
        int fit, view;
        QList<QStringList> rows;
        QStringList expected;
        size_t records = 2;
    };
    const QList<QStringList> samples{{"1", "1", "Sample", "A", "", "1", "1"}, {"2", "1", "QC", "15", "Ignore", "0", "99"}};
    const Case cases[] = {
        {"1631 EWSA, default entry", 2, 0, samples, {"1:D", "2:D", "3:D"}},
        {"1631 least squares, entry 2", 5, 2, samples, {"1:C2", "2:C2", "3:C2"}},
        {"245.7", 6, 1, samples, {"1:", "2:"}},
        {"least squares", 1, 0, samples, {}},
        {"quadratic", 3, 0, samples, {}},
        {"standard addition", 4, 0, samples, {}},
        // A sequence that ends on a standard: nothing before it, nothing at the
        // end. (The first blank is stored as the method blank with it below.)
        {"ends on a standard", 5, 0, {samples[0], {"2", "1", "Cal", "Blank1"}}, {"1:D"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
        calibrateByHand(s, c.fit, c.view);
        s.result.RsdOfCf = 2;
        s.result.recovery = 100;
        s.Rows(c.rows);
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone();
        EXPECT_EQ(s.sink.records.size(), c.records);
        EXPECT_EQ(blankCalls(s.window).join(' '), c.expected.join(' '));
        EXPECT_EQ(s.run.RowNumber, 2); // the sequence ends on its last row
        for (const auto& b : s.window.blankRecalcs) {
            EXPECT_EQ(b.slope, 10);
            EXPECT_EQ(b.intercept, 5);
            EXPECT_EQ(b.fitType, c.fit);
        }
        EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join('|').toStdString();
    }
}

// A doubtful response-factor calibration: the question comes after the
// blanks were recomputed; No ends the sequence there, which recomputes them
// once more, and leaves the row to be run again.
TEST(MethodBlanks, DeclinedCalibrationEndsTheSequence) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
    calibrateByHand(s, 5, 0);
    s.result.RsdOfCf = 10;
    s.result.recovery = 130;
    s.Rows({{"1", "1", "Sample", "A", "", "1", "1"}});
    h.dialogs.answers << MsgResult::No;
    ASSERT_TRUE(s.engine->Start());
    EXPECT_EQ(h.dialogs.texts(), QStringList{"RSD of the calibration factor = 10.00\n"
                                             "Recovery for the lowest standard = 130.00\n"
                                             "Do you want to continue?"});
    EXPECT_EQ(blankCalls(s.window), (QStringList{"1:D", "1:D"}));
    EXPECT_FALSE(s.engine->TimerActive());
    EXPECT_EQ(s.run.RowNumber, 0);
    EXPECT_EQ(s.window.controls.last(), true);
    EXPECT_TRUE(s.sink.records.empty());
}

// A recalculation that fails (a row whose numbers are none) is reported and
// the row is run all the same, instead of the run standing still.
TEST(MethodBlanks, FailedRecalculationIsReportedAndTheRunGoesOn) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
    calibrateByHand(s, 2, 0);
    s.result.RsdOfCf = 2;
    s.result.recovery = 100;
    s.window.onRecalculateMethodBlanks = [](const RecordingRunWindow::BlankRecalc&) {
        throw std::runtime_error("'x' is not a valid floating point value");
    };
    s.Rows({{"1", "1", "Sample", "A", "", "1", "1"}});
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone();
    EXPECT_EQ(s.sink.records.size(), 1u);
    EXPECT_EQ(h.dialogs.texts(), (QStringList{"Instrument 1\n'x' is not a valid floating point value",
                                              "Instrument 1\n'x' is not a valid floating point value"}));
}

// A whole Method 1631 run on a real result file, the window handing the
// method-blank recalculation to the slot's recalculation: before the sample
// the method-blank standards of the calibration's entry get concentrations
// from the current fit, in the results tree and in the work copy; the other
// standards and the sample keep theirs.
TEST(MethodBlanks, WholeRunRecomputesTheBlankRowsInTreeAndWorkCopy) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1, .resultFile = true});
    s.cal->cbxCalFitType.itemIndex = 2;
    s.cal->CurrentCalResults.FitType = 2;
    s.cal->SetFitTypeChanges();
    auto item = [&](int id) { return static_cast<TTreeItem*>(s.files->TreeManager().GetItem(id)); };
    QStringList before;
    s.window.onRecalculateMethodBlanks = [&](const RecordingRunWindow::BlankRecalc& b) {
        if (before.isEmpty())
            for (int id = 1; id <= 3; ++id)
                before << item(id)->Attribute6;
        s.recalc->RecalculateResults('E', b.intercept, b.slope, b.entry, 0, 0, 0, 0, 0, b.curvature, b.fitType);
    };
    s.peakOf["Blank1"] = 2;
    s.peakOf["Blank2"] = 4;
    s.peakOf["A"] = 150;
    s.Rows({{"1", "1", "Cal", "Blank1", "new"},
            {"2", "1", "Cal", "Blank2"},
            {"3", "1", "Cal", "10"},
            {"4", "1", "Cal", "20"},
            {"5", "1", "Sample", "A", "", "1", "1"}});
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone();
    s.files->WaitForBackup();
    EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join('|').toStdString();

    // Before the sample and at the end, for the default entry, with the fit of
    // the standards (blanks subtracted: slope (97 / 10 + 197 / 20) / 2).
    EXPECT_EQ(blankCalls(s.window), (QStringList{"5:D", "6:D"}));
    ASSERT_EQ(s.window.blankRecalcs.size(), 2);
    const RecordingRunWindow::BlankRecalc& b = s.window.blankRecalcs.first();
    EXPECT_FLOAT_EQ(b.slope, 9.775f);
    EXPECT_EQ(b.fitType, 2);

    // The method blank (1) with its two blanks (2, 3), as stored by the run
    // and after the recalculation.
    EXPECT_EQ(before, (QStringList{"BlankM", "Blank1", "Blank2"}));
    const float c1 = CalcConcentration(2, b.intercept, b.slope, 2, 1, 0, 0, b.curvature);
    const float c2 = CalcConcentration(2, b.intercept, b.slope, 4, 1, 0, 0, b.curvature);
    EXPECT_EQ(item(2)->Attribute6, ResFixed(c1));
    EXPECT_EQ(item(3)->Attribute6, ResFixed(c2));
    EXPECT_EQ(item(1)->Attribute6, ResFixed((c1 + c2) / 2));
    EXPECT_EQ(item(1)->Attribute7, "3.000000");
    EXPECT_EQ(item(1)->Attribute12, ResFixed(9.775f));
    EXPECT_EQ(item(4)->Attribute6, "10");
    EXPECT_EQ(item(6)->Attribute6, ResFixed((150 - 3) / 9.775f));

    QFile work(WorkCopyName(s.files->CurrentResFile));
    ASSERT_TRUE(work.open(QIODevice::ReadOnly));
    const QByteArray bytes = work.readAll();
    ASSERT_EQ(bytes.size(), ResultHeaderSize + 6 * TResPointRec::Size);
    auto rec = std::make_unique<TResPointRec>();
    const float expected[] = {(c1 + c2) / 2, c1, c2};
    for (int k = 1; k <= 3; ++k) {
        rec->read(bytes.constData() + ResultHeaderSize + (k - 1) * TResPointRec::Size);
        EXPECT_NEAR(rec->rConc, expected[k - 1], 1e-5) << k;
        EXPECT_NEAR(rec->rSlope, 9.775f, 1e-5) << k;
    }
    rec->read(bytes.constData() + ResultHeaderSize + 5 * TResPointRec::Size);
    EXPECT_EQ(rec->rName.str(), "A");
    EXPECT_NEAR(rec->rConc, (150 - 3) / 9.775f, 1e-4);
}
