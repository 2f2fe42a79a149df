/*
 * Checks the evaluation of stored calibrations and the details worked out for one result record.
 * The first tests call free functions: pointGrid() lays points out in a string grid, and
 * EvaluateStoredCalibration() returns points, line and texts and writes per-point values back into
 * that same grid. The later ones add rows to a result file, have TResultDetails read a grid row
 * with DisplayRecord(), and look at its traces and tables. The calibration has to be set before a
 * row is added, since it is written with that row.
 */
#include "ResultFileFixture.h"
#include "analysis/calibration/CalibrationFit.h"
#include "review/details/CalibrationEvaluation.h"
#include "review/details/ResultDetails.h"
#include "review/report/Report.h"
#include "review/report/ReportForms.h"
#include "analysis/results/ResultPaths.h"
#include "records/StreamRec.h"
#include "records/TVTypesLib.h"

#include <QFile>

#include <cmath>

using namespace tav;
using namespace tav::test;

namespace {

// The plain TESTs have no fixture to choose the language, and labels such as "Recovery %" are
// compared as English text.
struct English : ::testing::Environment {
    void SetUp() override { TextTable::instance().setActiveLanguage(TextTable::English); }
};
// Static initialisation registers it before RUN_ALL_TESTS(); GoogleTest then owns the object and
// deletes it.
const auto* const english = ::testing::AddGlobalTestEnvironment(new English);

// Cells are addressed column first, then row. Column 0 holds the include flag, 3 the concentration
// or blank name and 4 the height; point i goes into row i + 1, below the heading row. The two
// extra rows are that heading and an empty one at the end, so three points make five rows.
TStringTable pointGrid(const std::vector<std::tuple<QString, QString, QString>>& rows) {
    TStringTable g(9, int(rows.size()) + 2, 0, 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        g.setCells(0, int(i) + 1, std::get<0>(rows[i]));
        g.setCells(3, int(i) + 1, std::get<1>(rows[i]));
        g.setCells(4, int(i) + 1, std::get<2>(rows[i]));
    }
    return g;
}

TEST(CalibrationEvaluation, StandardAdditionMarksTheXIntercept) {
    // y = x + 2: intercept 2, slope 1, the sample at 2.
    TStringTable g = pointGrid({{"Yes", "1", "3"}, {"Yes", "2", "4"}, {"Yes", "4", "6"}});
    const TResCalEvaluation ev = EvaluateStoredCalibration(g, ftStdAddition, 3, "Height", 0);
    // The intercept is one of the returned points, at -intercept / slope = -2 / 1. A negative
    // index could not be used below, hence the ASSERT.
    ASSERT_GE(ev.xInterceptIndex, 0);
    EXPECT_NEAR(ev.points[size_t(ev.xInterceptIndex)].x(), -2, 1e-5);
    EXPECT_EQ(ev.points[size_t(ev.xInterceptIndex)].y(), 0);
    EXPECT_EQ(*ev.details[7], "2.000000");
    EXPECT_EQ(*ev.details[8], "1.000000"); // R squared
    EXPECT_TRUE(ev.alignLeftAxis);
    bool onLine = false;
    for (const QPointF& p : ev.line)
        onLine |= std::fabs(p.x() + 2) < 1e-5 && p.y() == 0;
    EXPECT_TRUE(onLine);
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(g.Cells(7, r), "0.000000"); // no deviations for standard addition
}

TEST(CalibrationEvaluation, QuadraticDeviationsAreFromTheCurveAndItsCurveIsBounded) {
    // y = 0.001 x^2 + x on standards up to 5000: a straight-line deviation would be large.
    auto y = [](double x) { return QString::number(0.001 * x * x + x, 'f', 4); };
    TStringTable g = pointGrid({{"Yes", "1000", y(1000)}, {"Yes", "2000", y(2000)}, {"Yes", "3500", y(3500)},
                                {"Yes", "5000", y(5000)}});
    const TResCalEvaluation ev = EvaluateStoredCalibration(g, ftQuadratic, 4, "Height", 10);
    EXPECT_NEAR(ev.curvature, 0.001, 1e-6);
    EXPECT_EQ(*ev.details[5], CalFixed(ev.curvature));
    for (int r = 1; r <= 4; ++r)
        EXPECT_LT(std::fabs(g.Cells(6, r).toDouble()), 0.05) << r; // per cent from the curve
    // The x range is 5000 wide, yet the number of curve points is capped by a constant instead of
    // growing with the concentrations.
    EXPECT_LE(ev.line.size(), size_t(kEvalCurvePoints + 1));
    EXPECT_GE(ev.line.size(), size_t(100));
    EXPECT_EQ(ev.line.front().x(), 0);
    EXPECT_NEAR(ev.line.back().x(), 5000, 1e-9);
    ASSERT_FALSE(ev.reslope.empty()); // 10 % reslope
    // The curve ends at a height of 0.001 * 5000^2 + 5000 = 30000, so 10 per cent more is 33000,
    // with 30 allowed either way.
    EXPECT_NEAR(ev.reslope.back().y(), ev.line.back().y() * 1.1, 1e-3 * ev.line.back().y());
}

TEST(CalibrationEvaluation, ResponseFactorFitsFillTheirLabelledRows) {
    struct Case {
        int fit;
        int recoveryRow;
        bool meanBlank;
    };
    for (const Case c : {Case{ftM1631EWSA, 8, true}, Case{ftM1631LeastSquares, 8, true}, Case{ft2457, 7, false}}) {
        // Blanks at 1 and 3 (mean 2) are left out of the standards and subtracted.
        TStringTable g = pointGrid({{"Yes", "Blank1", "1"}, {"Yes", "Blank2", "3"}, {"Yes", "2000000", "4002"},
                                    {"Yes", "4000000", "8002"}, {"No", "3000000", "1"}});
        // The last point is excluded: its height of 1 at 3000000 would spoil the mean response
        // factor if it slipped in.
        const TResCalEvaluation ev = EvaluateStoredCalibration(g, c.fit, 5, "Height", 0);
        const TResCalLabels l = ResultCalibrationLabels(c.fit, "Height");
        // Label and value share one row index, so a recovery stored at another index would stand
        // beside the wrong label.
        EXPECT_EQ(l.rows[size_t(c.recoveryRow)], "Recovery %") << c.fit;
        EXPECT_LT(c.recoveryRow, l.rowCount) << c.fit;
        ASSERT_TRUE(ev.details[size_t(c.recoveryRow)]) << c.fit;
        if (c.meanBlank) {
            EXPECT_EQ(*ev.details[7], "2.000000");
            // Lowest standard above a million still counts: (4002 - 2) / 0.002 / 2e6 * 100.
            EXPECT_EQ(*ev.details[8], "100.000000");
            // Row 3 is the first standard, as the blanks take rows 1 and 2: (4002 - 2) / 2000000 =
            // 0.002.
            EXPECT_EQ(g.Cells(5, 3), "0.002000"); // response factor column
            EXPECT_EQ(ev.points.size(), size_t(2));
            EXPECT_NEAR(ev.points.front().y(), 4000, 1e-3); // blank subtracted
        }
        EXPECT_TRUE(g.Cells(6, 5).isEmpty()) << "an excluded standard gets no deviation";
    }
}

TEST(CalibrationEvaluation, ChartPointFindsItsRowByNumber) {
    TStringTable g = pointGrid({{"Yes", "5", "1.5"}, {"Yes", "10", "3.000000"}});
    // The numbers are compared, not the texts, so 3 finds "3.000000". Both coordinates must match,
    // and 0 means no row, as for (7, 3).
    EXPECT_EQ(CalPointRow(g, QPointF(10, 3)), 2);
    EXPECT_EQ(CalPointRow(g, QPointF(5, 1.5)), 1);
    EXPECT_EQ(CalPointRow(g, QPointF(7, 3)), 0);
}

TEST(ResultDetailsRules, AxisMarkersAndColours) {
    // The tops seen here are 200, 500, 1500 and 3000. A signal equal to a top still fits under it;
    // above 3000 no value is returned.
    const std::pair<double, double> tops[] = {{0, 200}, {200, 200}, {201, 500}, {1234, 1500}, {3000, 3000}};
    for (auto [tallest, top] : tops)
        EXPECT_EQ(SignalAxisTop(tallest).value_or(-1), top) << tallest;
    EXPECT_FALSE(SignalAxisTop(3001));

    // Runs 2/3, delay 10 s, analysis 20 s: the window starts at (30 - 2) * 4 - 8.
    EXPECT_TRUE(IsAvHeightMarker(104, "2/3", 30));
    // There are four points a second, and the window moves two seconds earlier for each run still
    // to come: 2/3 starts at 28 * 4 - 8 = 104. The point beside it is no marker.
    EXPECT_FALSE(IsAvHeightMarker(105, "2/3", 30));
    // The last replicate 3/3: its own window only.
    EXPECT_TRUE(IsAvHeightMarker(112, "3/3", 30));
    EXPECT_FALSE(IsAvHeightMarker(104, "3/3", 30));
    // A mean row "3": the windows of all three runs.
    for (int k : {96, 104, 112})
        EXPECT_TRUE(IsAvHeightMarker(k, "3", 30)) << k;
    // Run 1/3 starts at 26 * 4 - 8 = 96, so the three starts lie eight points apart and 100 falls
    // between two of them.
    EXPECT_FALSE(IsAvHeightMarker(100, "3", 30));
    EXPECT_TRUE(IsAvHeightMarker(112, "1", 30));

    EXPECT_NE(ReplicateTraceColour(0), QColor(Qt::red));
    EXPECT_NE(ReplicateTraceColour(2), ReplicateTraceColour(3));
}

class ResultDetailsTest : public ResultFileFixture {};

TEST_F(ResultDetailsTest, SampleWithReplicatesShowsItsTracesValuesAndCalibration) {
    setCalibration(ftLeastSquares, {{1, 200}, {5, 1234}, {10, 1000}});
    TTreeItem* s = addRow({.name = "S1", .ht = 5, .runs = "3"});
    // Over range with the note of a short window beside it, as the run stores it.
    addRow({.name = "S1", .ht = 4, .error = "Over Rng, AvHt short", .runs = "1/3"}, s->FItemId);
    addRow({.name = "S1", .ht = 6, .error = "over range", .runs = "2/3"}, s->FItemId);
    addRow({.name = "S1", .ht = 5, .runs = "3/3"}, s->FItemId);
    addRow({.name = "S2"});

    TResultDetails d;
    ASSERT_TRUE(d.DisplayRecord(files.CurrentResFile, files.Tree(), 2));
    ASSERT_EQ(d.traces.size(), size_t(3)); // own trace and two replicates
    EXPECT_EQ(d.traces[0].colour, QColor(255, 0, 0));
    EXPECT_EQ(d.traces[0].points.size(), size_t(rawPoints));
    EXPECT_FALSE(d.traces[0].overRange);
    // Both forms of the note count as over range, "Over Rng" with more text behind it and
    // lower-case "over range", and turn the trace blue.
    EXPECT_TRUE(d.traces[1].overRange);
    EXPECT_EQ(d.traces[1].colour, QColor(0, 0, 255));
    EXPECT_TRUE(d.traces[2].overRange);
    EXPECT_EQ(d.traces[2].colour, QColor(0, 0, 255));
    EXPECT_NEAR(d.traces[1].points[0].y(), 0.002, 1e-6); // record 2's own signal (offset by id)
    EXPECT_EQ(d.recordsRead, 3);
    // The signals stay below 7, so the top comes from the calibration: its tallest height, 1234,
    // goes up to 1500.
    EXPECT_EQ(d.leftAxisMax.value_or(0), 1500);
    EXPECT_DOUBLE_EQ(d.bottomAxisMax, 1.0); // (10 + 20 + 30) s
    EXPECT_EQ(d.details.Cells(1, 3), "S1");
    EXPECT_EQ(d.details.Cells(1, 11), "----");
    EXPECT_EQ(d.calibration.Cells(3, 2), "5");
    EXPECT_EQ(d.calDetails.Cells(1, 1), NameOf(FitTypeNames, ftLeastSquares));
    EXPECT_TRUE(d.calDetails.Cells(1, 7).size() > 0); // R squared
    EXPECT_EQ(d.methodSettings.Cells(1, 7), "Emission");
    EXPECT_EQ(d.methodSettings.Cells(1, 16), "10");
    EXPECT_TRUE(d.methodSettings.Cells(1, 22).endsWith(" ma"));
}

// A check row's action with a retry is longer than the record's ID field: the
// details and the single analysis report show it whole, from the stored record
// and from the row of a replicate.
TEST_F(ResultDetailsTest, CheckActionIsShownWhole) {
    setCalibration(ftLeastSquares, {{1, 200}, {5, 1234}, {10, 1000}});
    const QString action = "R1 + Repeat from: 100x10";
    TTreeItem* q = addRow({.type = "QC", .name = "q", .runs = "2", .id = action});
    addRow({.type = "QC", .name = "q", .runs = "1/2", .id = action}, q->FItemId);
    for (int row : {2, 3}) {
        SCOPED_TRACE(row);
        TResultDetails d;
        ASSERT_TRUE(d.DisplayRecord(files.CurrentResFile, files.Tree(), row));
        EXPECT_EQ(d.details.Cells(1, 4), action);
        const auto r = report::SingleAnalysisReport(d.Results(), files.CurrentResFile, {}, {});
        EXPECT_EQ(r->TitleBand.text("qrlID"), action);
    }
}

TEST_F(ResultDetailsTest, NextAndPreviousFollowTheShownRowsAndStopAtTheEnds) {
    setCalibration(ftEWSA, {{1, 1}});
    TTreeItem* s = addRow({.name = "S1", .runs = "2"});
    addRow({.name = "S1", .runs = "1/2"}, s->FItemId);
    addRow({.name = "S1", .runs = "2/2"}, s->FItemId);
    addRow({.name = "S2"});
    files.Tree().GetNode(s->FItemId)->Collapse();
    // Collapsing hides the replicates, and Recalc() renumbers the rows: S1 is row 2 and S2 row 3.
    files.Tree().Recalc();

    TResultDetails d;
    ASSERT_TRUE(d.DisplayRecord(files.CurrentResFile, files.Tree(), 2));
    ASSERT_TRUE(d.Next()); // over the collapsed replicates
    EXPECT_EQ(d.details.Cells(1, 3), "S2");
    EXPECT_EQ(d.Results().rNodeID, 0);
    EXPECT_FALSE(d.Next());
    EXPECT_EQ(dialogs.texts().value(0), "Sorry no more data to be viewed");
    // A step past the end empties the tables and drops the record but keeps the row number, so
    // Previous() goes from row 3 to S1 at row 2 and not back to S2.
    EXPECT_EQ(d.CurrentRowNumber(), 3);
    EXPECT_FALSE(d.HasRecord());
    EXPECT_TRUE(d.details.Cells(1, 3).isEmpty());
    ASSERT_TRUE(d.Previous());
    EXPECT_EQ(d.details.Cells(1, 3), "S1");
    EXPECT_FALSE(d.Previous()); // row 1 is the hidden root
}

TEST_F(ResultDetailsTest, EveryFitFamilyFillsItsBoxes) {
    struct Case {
        int fit;
        std::vector<int> rows; // detail rows the evaluation fills
    };
    const Case cases[] = {{ftLeastSquares, {5, 7}}, {ftEWSA, {}},          {ftM1631EWSA, {4, 5, 7, 8}},
                          {ftQuadratic, {5, 7}},    {ftStdAddition, {5, 7, 8}}, {ftM1631LeastSquares, {4, 5, 7, 8}},
                          {ft2457, {4, 5, 7}}};
    for (const Case& c : cases) {
        setCalibration(c.fit, {{BlankConcCode(1), 0.1f}, {1, 1.1f}, {2, 2.3f}, {4, 4.2f}});
        TTreeItem* it = addRow({.name = QStringLiteral("F%1").arg(c.fit)});
        TResultDetails d;
        // Samples of earlier passes stay in the file, so the new one's row differs from pass to
        // pass and is looked up.
        ASSERT_TRUE(d.DisplayRecord(files.CurrentResFile, files.Tree(), rowOf(it->FItemId)));
        EXPECT_EQ(d.calibration.Cells(3, 1), "Blank1");
        EXPECT_TRUE(d.calibration.Cells(5, 1).isEmpty() || c.fit == ftM1631EWSA || c.fit == ftM1631LeastSquares ||
                    c.fit == ft2457);
        for (int r : c.rows) {
            EXPECT_LT(r, d.labels.rowCount) << c.fit;
            EXPECT_FALSE(d.calDetails.Cells(0, r).isEmpty()) << c.fit << " row " << r;
            if (c.fit != ftEWSA)
                EXPECT_FALSE(d.calDetails.Cells(1, r).isEmpty()) << c.fit << " row " << r;
        }
        EXPECT_FALSE(d.evaluation.line.empty()) << c.fit;
    }
}

TEST_F(ResultDetailsTest, BadCountsInTheRecordAreBounded) {
    setCalibration(ftLeastSquares, {{1, 1}, {2, 2}});
    // Set after setCalibration(), which would put the count back to 2, and before addRow(), which
    // writes it.
    cal.NumPoints = 5000; // stored counts beyond their arrays
    TTreeItem* it = addRow({.name = "S1"});
    // Raw count beyond the buffer, written straight into the record.
    {
        QFile f(WorkCopyName(files.CurrentResFile));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Record ids start at 1, so record n begins (n - 1) sizes after the file header. The end
        // of the block closes the file, which flushes the write before DisplayRecord() reads it.
        ASSERT_TRUE(f.seek(ResultHeaderSize + qint64(it->FItemId - 1) * TResPointRec::Size + ResLayout<9>::rNumRawData));
        const qint32 huge = 1 << 30;
        f.write(reinterpret_cast<const char*>(&huge), 4);
    }
    TResultDetails d;
    ASSERT_TRUE(d.DisplayRecord(files.CurrentResFile, files.Tree(), 2));
    // The signal is cut to the buffer's size, and the table gets a row for each place in the point
    // array plus the two extra ones.
    EXPECT_EQ(d.traces[0].points.size(), size_t(MaxRawData));
    EXPECT_EQ(d.calibration.RowCount(), TCalibrationRec::MaxPoints + 2);
}

} // namespace
