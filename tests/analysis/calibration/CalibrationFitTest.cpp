/*
 * Checks FitCalibration, which reads the rows of a calibration grid, writes residuals and response
 * factors back into it, fills the fit result and returns the texts for the page's boxes and the
 * points and line of the chart. Helpers build a grid from short rows, and the tests compare the
 * outcome with values worked out by hand, with limits for degenerate input and with the inverse,
 * CalcConcentration. The second argument of the fit is the first free row, so n points are passed
 * as n + 1. The decimal separator is shared state, so tests that compare texts set it first.
 */
#include "analysis/calibration/CalibrationFit.h"
#include "common/QuadraticCases.h"
#include "platform/NumText.h"

#include <gtest/gtest.h>
#include <QLocale>
#include <cmath>
#include <optional>

using namespace tav;

namespace {

// One grid row. conc is text because a blank is told by its name, such as Blank1; a row whose
// include is No must not enter the fit.
struct Pt {
    const char* include;
    const char* conc;
    double pkHt;
};

// Boxes: NAN = the box is left as it was, INFINITY = emptied.
constexpr double Keep = NAN;
constexpr double Empty = INFINITY;

// One hand-worked fit. The box values are what the page shows, which for some types is not what
// the box is named after: a quadratic puts its curvature in cc, and the Method 1631 EWSA fit puts
// the spread of the response factors in intercept and their relative spread in cc.
struct FitCase {
    const char* name;
    int fit;
    std::vector<Pt> rows;
    double slope, intercept, cc, meanBlank, recovery; // box values
    // A residual in percent: the concentration read back from the signal, minus the nominal one,
    // over the nominal one. In the least squares case the standard at 1 reads back as (3 -
    // 1.333333) / 1.75 = 0.952381, which gives -4.761905; a standard at 0 gives 0.
    std::vector<double> res;                          // column 6 of the standards, in order
    // The same difference undivided, in concentration units: -0.047619 in that example. It need
    // not be 0 for a standard at 0: in the slope average case 0.1 / 2.033333 leaves 0.049180.
    std::vector<double> resConc;                      // column 7
    float rSquared;
    // For the two Method 1631 fits these are signals less the mean blank, so 2.3 with a mean blank
    // of 0.3 is drawn at 2.0; standard addition puts the x-intercept first.
    std::vector<QPointF> points; // the point series
};

TStringTable gridOf(const std::vector<Pt>& rows) {
    TStringTable g(calcol::Count, 20, 0, 1);
    int r = 1;
    for (const Pt& p : rows) {
        g.setCells(calcol::Include, r, QString::fromLatin1(p.include));
        g.setCells(calcol::Conc, r, QString::fromLatin1(p.conc));
        // The fit reads the signal back from this text, so it sees six decimals and not the
        // double.
        g.setCells(calcol::PkHt, r, CalFixed(p.pkHt));
        ++r;
    }
    return g;
}

double num(const QString& s) {
    double v = 0;
    // A text that is not a number fails the test but does not end it, so the other rows are still
    // checked.
    EXPECT_TRUE(TryStrToFloat(s, v)) << s.toStdString();
    return v;
}

void expectBox(const char* what, const std::optional<QString>& box, double want) {
    SCOPED_TRACE(what);
    // NaN needs its own test since it equals nothing, itself included. It stands for a box without
    // a value in the outcome, while an emptied box has one, the empty text.
    if (std::isnan(want)) {
        EXPECT_FALSE(box.has_value());
    } else if (std::isinf(want)) {
        ASSERT_TRUE(box.has_value());
        EXPECT_TRUE(box->isEmpty());
    } else {
        ASSERT_TRUE(box.has_value());
        // Counts the characters after the separator: 1.750000 has 8, the separator is at index 1,
        // and 8 - 1 - 1 = 6.
        EXPECT_EQ(box->size() - box->indexOf(DecimalSeparator()) - 1, 6) << box->toStdString(); // fixed 7/6
        // The tolerance grows with the value but never falls below two units of the last decimal:
        // 98.360656 may be off by about 0.003, and 0 by 0.000002.
        EXPECT_NEAR(num(*box), want, std::max(2e-6, std::fabs(want) * 3e-5)) << box->toStdString();
    }
}

class FitTable : public ::testing::TestWithParam<FitCase> {
protected:
    void SetUp() override { DecimalSeparator() = '.'; }
};

// Hand-worked fits of every type.
const FitCase kFits[] = {
    {"LeastSquares", ftLeastSquares,
     {{"Yes", "1", 3.0}, {"Yes", "2", 5.0}, {"Yes", "3", 6.5}, {"No", "4", 99}},
     1.75, 4.0 / 3.0, 0.996616, Keep, 0.993243,
     {-4.761905, 4.761905, -1.587302}, {-0.047619, 0.095238, -0.047619}, 0.993243f,
     {{1, 3}, {2, 5}, {3, 6.5}}},
    {"EqualWeightSlopeAverage", ftEWSA,
     {{"Yes", "0", 0.1}, {"Yes", "1", 2.0}, {"Yes", "2", 4.2}, {"Yes", "4", 8.0}},
     2.033333, Empty, Empty, Keep, Empty,
     {0, -1.639344, 3.278689, -1.639344}, {0.049180, -0.016393, 0.065574, -0.065574}, 0,
     {{0, 0.1}, {1, 2}, {2, 4.2}, {4, 8}}},
    {"Method1631EWSA", ftM1631EWSA,
     {{"Yes", "Blank1", 0.2}, {"Yes", "Blank2", 0.4}, {"Yes", "1", 2.3}, {"Yes", "2", 4.5}, {"Yes", "5", 10.3}},
     2.033333, 0.057735, 2.839403, 0.3, 98.360656,
     {-1.639344, 3.278689, -1.639344}, {-0.016393, 0.065574, -0.081967}, 0,
     {{1, 2.0}, {2, 4.2}, {5, 10.0}}},
    {"QuadraticThroughThreePoints", ftQuadratic,
     {{"Yes", "1", 3.0}, {"Yes", "2", 7.0}, {"Yes", "3", 13.0}},
     1.0, 1.0, 1.0, Keep, 1.0,
     {0, 0, 0}, {0, 0, 0}, 1.0f,
     {{1, 3}, {2, 7}, {3, 13}}},
    {"StdAddition", ftStdAddition,
     {{"Yes", "0", 0.5}, {"Yes", "1", 0.6}, {"Yes", "2", 0.7}},
     0.1, 0.5, 1.0, 5.0, 1.0,
     {0, 0, 0}, {0, 0, 0}, 1.0f,
     {{-5, 0}, {0, 0.5}, {1, 0.6}, {2, 0.7}}},
    {"Method1631LeastSquares", ftM1631LeastSquares,
     {{"Yes", "Blank1", 0.2}, {"Yes", "Blank2", 0.4}, {"Yes", "1", 2.3}, {"Yes", "2", 4.3}, {"Yes", "4", 8.3}},
     2.075, 0.0, 0.0, 0.3, 100.0,
     {-3.614458, -3.614458, -3.614458}, {-0.036145, -0.072289, -0.144578}, 0,
     {{1, 2.0}, {2, 4.0}, {4, 8.0}}},
    {"Epa2457", ft2457,
     {{"Yes", "Blank1", 0.5}, {"Yes", "1", 2.0}, {"Yes", "2", 4.4}, {"Yes", "4", 8.0}},
     2.066667, 0.115470, 5.587293, Keep, 96.774194,
     {-3.225806, 6.451613, -3.225806}, {-0.032258, 0.129032, -0.129032}, 0,
     {{1, 2}, {2, 4.4}, {4, 8}}},
};

// The expected values can be retraced from the rows. Standard addition on 0.5, 0.6 and 0.7 has
// slope 0.1 and intercept 0.5, so its mean blank box shows 0.5 / 0.1 = 5. The 245.7 case does not
// subtract its blank of 0.5: the factors 2, 2.2 and 2 average 2.066667, and the lowest standard
// recovers 2 / 2.066667 = 96.774194 %.
TEST_P(FitTable, BoxesResidualsAndPoints) {
    const FitCase& c = GetParam();
    TStringTable g = gridOf(c.rows);
    TCalFitResult fit;
    const TCalFitOutcome o = FitCalibration(g, int(c.rows.size()) + 1, c.fit, QStringLiteral("Height"), fit);

    expectBox("slope", o.slopeBox, c.slope);
    expectBox("intercept", o.interceptBox, c.intercept);
    expectBox("cc", o.ccBox, c.cc);
    expectBox("meanBlank", o.meanBlankBox, c.meanBlank);
    expectBox("recovery", o.recoveryBox, c.recovery);
    EXPECT_NEAR(o.RSquared, c.rSquared, 1e-5);

    size_t k = 0;
    for (int r = 1; r <= int(c.rows.size()); ++r) {
        // Columns 0 and 3 are the include mark and the concentration. Ignored rows and blanks must
        // have an empty residual, and k moves on only for standards because res and resConc leave
        // the others out.
        const bool standard = g.Cells(0, r) == "Yes" && !g.Cells(3, r).contains("Blank");
        if (!standard) {
            EXPECT_TRUE(g.Cells(calcol::Res, r).isEmpty()) << "row " << r;
            continue;
        }
        // Stops before reading past the expected list if the grid shows more standards.
        ASSERT_LT(k, c.res.size());
        EXPECT_NEAR(num(g.Cells(calcol::Res, r)), c.res[k], 5e-5) << "row " << r;
        EXPECT_NEAR(num(g.Cells(calcol::ResConc, r)), c.resConc[k], 5e-6) << "row " << r;
        ++k;
    }
    EXPECT_EQ(k, c.res.size());

    ASSERT_EQ(o.points.size(), c.points.size());
    for (size_t i = 0; i < o.points.size(); ++i) {
        EXPECT_NEAR(o.points[i].x(), c.points[i].x(), 2e-6) << i;
        EXPECT_NEAR(o.points[i].y(), c.points[i].y(), 1e-5) << i;
    }
}

// The case name becomes part of the test name, for which Google Test takes only letters, digits
// and underscores, so names in kFits must have no spaces.
INSTANTIATE_TEST_SUITE_P(AllSevenFits, FitTable, ::testing::ValuesIn(kFits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CalibrationFit, RunResultValuesByFamily) {
    DecimalSeparator() = '.';
    {
        TStringTable g = gridOf(kFits[2].rows); // Method 1631 EWSA
        TCalFitResult fit;
        fit.Unknown = 7;
        FitCalibration(g, 6, ftM1631EWSA, "Area", fit); // fits 2, 5, 6 read column 4 in any mode
        EXPECT_NEAR(fit.BubbleBlank, 0.3f, 1e-6);
        // The raw signal of the top standard, not the 10.0 left after the blank.
        EXPECT_NEAR(fit.HighStdPkHt, 10.3f, 1e-5);
        EXPECT_NEAR(fit.RsdOfCf, 2.839403f, 1e-4);
        EXPECT_NEAR(fit.recovery, 98.360656f, 1e-4);
        // The record keeps 0 although the intercept box of this fit shows the spread 0.057735.
        EXPECT_EQ(fit.Intercept, 0.0f);
        EXPECT_EQ(fit.Unknown, 7.0f) << "only standard addition sets the x-intercept";
        // Response factors in column 5 of the standards, not of the blanks.
        EXPECT_TRUE(g.Cells(calcol::PkArea, 1).isEmpty());
        // Row 4 is the standard at 2: (4.5 - 0.3) / 2 = 2.1.
        EXPECT_EQ(g.Cells(calcol::PkArea, 4), "2.100000");
    }
    {
        TStringTable g = gridOf(kFits[4].rows); // standard addition
        TCalFitResult fit;
        const TCalFitOutcome o = FitCalibration(g, 4, ftStdAddition, "Height", fit);
        // The record holds the x-intercept with its sign, -0.5 / 0.1, while the box in the table
        // test shows 5.
        EXPECT_NEAR(fit.Unknown, -5.0f, 1e-5);
        EXPECT_EQ(o.xInterceptIndex, 0);
        EXPECT_TRUE(o.alignLeftAxis);
        // The bottom axis must begin a little left of the x-intercept to show it.
        EXPECT_LT(o.bottomMin, -5.0);
        EXPECT_GT(o.bottomMin, -6.0);
        ASSERT_EQ(o.line.size(), 3u); // the line reaches the x axis through x = 0
        EXPECT_NEAR(o.line[0].x(), -5, 1e-5);
        EXPECT_EQ(o.line[1].x(), 0.0);
        EXPECT_NEAR(o.line[1].y(), 0.5, 1e-6);
    }
}

TEST(CalibrationFit, Method1631BlanksNeedThreeRowsAndCountOnlyIncludedBlanks) {
    DecimalSeparator() = '.';
    TStringTable g = gridOf({{"Yes", "Blank1", 0.2}, {"No", "Blank2", 5.0}, {"Yes", "2", 4.2}});
    TCalFitResult fit;
    FitCalibration(g, 4, ftM1631EWSA, "Height", fit);
    EXPECT_NEAR(fit.BubbleBlank, 0.2f, 1e-6);
    EXPECT_NEAR(fit.Slope, 2.0f, 1e-6);
    FitCalibration(g, 2, ftM1631EWSA, "Height", fit); // one row on the page: no mean blank yet
    EXPECT_EQ(fit.BubbleBlank, 0.0f);
}

// The result record can come in with values of an earlier fit, so a recovery that cannot be
// computed yet must be written as 0, not left as it was.
TEST(CalibrationFit, RecoveryIsTheFitsOwnNeverTheLastCalibrations) {
    DecimalSeparator() = '.';
    for (int f : {ftM1631EWSA, ftM1631LeastSquares, ft2457}) {
        SCOPED_TRACE(f);
        TCalFitResult fit;
        fit.recovery = 98.5f; // from the calibration before
        // A new calibration that so far holds blanks only.
        TStringTable g = gridOf({{"Yes", "Blank1", 0.2}, {"Yes", "Blank2", 0.4}});
        const TCalFitOutcome o = FitCalibration(g, 3, f, "Height", fit);
        EXPECT_EQ(fit.recovery, 0.0f);
        ASSERT_TRUE(o.recoveryBox.has_value());
        EXPECT_EQ(*o.recoveryBox, "0.000000");
    }
}

// A set too small or too extreme for a proper fit. NAN in slope means that only finite results are
// asked for.
struct EdgeCase {
    const char* name;
    int fit;
    std::vector<Pt> rows;
    float slope, intercept;
};

TEST(CalibrationFit, DegenerateSetsGiveZeroWithoutRaising) {
    DecimalSeparator() = '.';
    const EdgeCase cases[] = {
        {"no points", ftLeastSquares, {}, 0, 0},
        {"one standard", ftLeastSquares, {{"Yes", "2", 4}}, 0, 0},
        {"one standard quadratic", ftQuadratic, {{"Yes", "2", 4}}, 0, 4}, // a = mean signal
        {"only zero standards EWSA", ftEWSA, {{"Yes", "0", 4}}, 0, 0},
        {"only blanks 245.7", ft2457, {{"Yes", "Blank1", 4}}, 0, 0},
        {"equal x std addition", ftStdAddition, {{"Yes", "1", 1}, {"Yes", "1", 2}}, 0, 0},
        {"huge values", ftQuadratic, {{"Yes", "1E30", 3e38}, {"Yes", "2E30", 3e38}, {"Yes", "3E30", 3e38}}, NAN, NAN},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TStringTable g = gridOf(c.rows);
        TCalFitResult fit;
        // A leftover slope, so that an expected 0 shows that the fit wrote it.
        fit.Slope = 9;
        const TCalFitOutcome o = FitCalibration(g, int(c.rows.size()) + 1, c.fit, "Height", fit);
        // With equal x the divisor n * sum(x^2) - sum(x)^2 is 2 * 2 - 2^2 = 0, and three signals
        // of 3e38 add up beyond the 32-bit float range; neither may reach the results as infinity
        // or NaN.
        EXPECT_TRUE(std::isfinite(fit.Slope) && std::isfinite(fit.Intercept) && std::isfinite(fit.Curvature));
        if (!std::isnan(c.slope)) {
            EXPECT_EQ(fit.Slope, c.slope);
            EXPECT_EQ(fit.Intercept, c.intercept);
            EXPECT_EQ(o.RSquared, 0.0f);
        }
        for (const QPointF& p : o.line)
            EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
        EXPECT_LE(o.line.size(), size_t(MaxCurvePoints + 1));
    }
}

// The two columns have different slopes, 100 by height and 2 by area, so the slope tells which one
// was read. AvHeight must read the height column.
TEST(CalibrationFit, AreaModeReadsColumnFiveForFreeFits) {
    DecimalSeparator() = '.';
    TStringTable g = gridOf({{"Yes", "1", 100}, {"Yes", "2", 200}});
    g.setCells(calcol::PkArea, 1, "2.000000");
    g.setCells(calcol::PkArea, 2, "4.000000");
    TCalFitResult fit;
    FitCalibration(g, 3, ftLeastSquares, "Area", fit);
    EXPECT_NEAR(fit.Slope, 2.0f, 1e-6);
    FitCalibration(g, 3, ftLeastSquares, "AvHeight", fit);
    EXPECT_NEAR(fit.Slope, 100.0f, 1e-4);
}

// The points lie on 2x + 0.5. With a curvature of about 0 the usual root formula divides by almost
// nothing, so the concentrations read back are checked besides the coefficients.
TEST(CalibrationFit, QuadraticOnAStraightLineIsThatLine) {
    DecimalSeparator() = '.';
    TStringTable g = gridOf({{"Yes", "1", 2.5}, {"Yes", "2", 4.5}, {"Yes", "3", 6.5}, {"Yes", "4", 8.5}});
    TCalFitResult fit;
    FitCalibration(g, 5, ftQuadratic, "Height", fit);
    EXPECT_NEAR(fit.Curvature, 0.0f, 1e-5);
    EXPECT_NEAR(fit.Slope, 2.0f, 1e-4);
    EXPECT_NEAR(fit.Intercept, 0.5f, 1e-4);
    for (int r = 1; r <= 4; ++r)
        EXPECT_NEAR(num(g.Cells(calcol::ResConc, r)), 0, 1e-4);
}

TEST(CalibrationFit, CurveUsesAFewThousandPointsWhateverTheRange) {
    for (double xmax : {0.0, 0.005, 3.0, 20.0, 1e3, 1e6, 1e12}) {
        const std::vector<double> xs = CurveXs(xmax);
        ASSERT_FALSE(xs.empty());
        EXPECT_EQ(xs.front(), 0.0);
        EXPECT_LE(xs.size(), size_t(MaxCurvePoints + 1)) << xmax;
        // The slack takes up rounding in the steps: a relative part for large ranges and a fixed
        // one for a range of 0.
        EXPECT_LE(xs.back(), xmax + 1e-9 * xmax + 1e-12);
        if (xmax >= 1)
            EXPECT_NEAR(xs.back(), xmax, CurveStep(xmax)) << xmax;
    }
    // 3 / 0.01 = 300 steps, plus the point at 0.
    EXPECT_EQ(CurveXs(3.0).size(), 301u); // 0.01 steps on a small range, as always
    // At steps of 0.01 a range of 300000 would need 30 million points. The step must widen, yet
    // leave more than 1000 points to draw the curve.
    TStringTable g = gridOf({{"Yes", "100000", 3}, {"Yes", "200000", 7}, {"Yes", "300000", 13}});
    TCalFitResult fit;
    const TCalFitOutcome o = FitCalibration(g, 4, ftQuadratic, "Height", fit);
    EXPECT_LE(o.line.size(), size_t(MaxCurvePoints + 1));
    EXPECT_GT(o.line.size(), 1000u);
}

} // namespace

namespace {

// The concentration a recalculation gives a signal under the page's fit.
float concOf(const TCalFitResult& fit, float signal) {
    // A signal usually meets a quadratic at two concentrations, so the range of the standards goes
    // along to tell which one is meant.
    return CalcConcentration(ftQuadratic, fit.Intercept, fit.Slope, signal, 1, 0, 0, fit.Curvature, fit.Standards);
}

} // namespace

TEST(CalibrationFit, QuadraticOnALineThroughAZeroStandardKeepsItsDigits) {
    DecimalSeparator() = '.';
    // A standard at 0 leaves the fit a curvature of rounding noise instead of 0.
    const std::vector<std::vector<Pt>> sets = {
        {{"Yes", "0", 0.5}, {"Yes", "1", 2.0}, {"Yes", "2", 3.5}},
        {{"Yes", "0", 0.5}, {"Yes", "0.5", 1.25}, {"Yes", "1", 2.0}, {"Yes", "2", 3.5}, {"Yes", "4", 6.5}},
    };
    // Both sets lie on 1.5x + 0.5. The sample signal 6.5 is above the top standard of the first
    // set and must still give 4.
    for (const auto& rows : sets) {
        SCOPED_TRACE(rows.size());
        TStringTable g = gridOf(rows);
        TCalFitResult fit;
        FitCalibration(g, int(rows.size()) + 1, ftQuadratic, "Height", fit);
        EXPECT_NEAR(fit.Curvature, 0.0f, 1e-6);
        EXPECT_NEAR(fit.Slope, 1.5f, 1e-5);
        EXPECT_NEAR(fit.Intercept, 0.5f, 1e-5);
        for (int r = 1; r <= int(rows.size()); ++r) {
            EXPECT_NEAR(num(g.Cells(calcol::Res, r)), 0, 1e-3) << r;
            EXPECT_NEAR(num(g.Cells(calcol::ResConc, r)), 0, 1e-5) << r;
        }
        EXPECT_NEAR(concOf(fit, 2.0f), 1.0f, 1e-5);
        EXPECT_NEAR(concOf(fit, 6.5f), 4.0f, 1e-5);
    }
}

// Each standard's residual inverts the curve on the branch its standards lie on,
// falling or rising, opening up or down.
TEST(CalibrationFit, QuadraticResidualsUseTheRootAmongTheStandards) {
    // Three points fix a quadratic exactly, so the right root leaves residuals of 0 and the wrong
    // one stands out. The last set turns at -0.3: its signal 3.3 is met at 0.5 and at -1.1, and
    // only the first is its standard.
    DecimalSeparator() = '.';
    const std::vector<std::vector<Pt>> sets = {
        {{"Yes", "1", 9.0}, {"Yes", "2", 7.1}, {"Yes", "5", 2.2}},    // falling, opening up
        {{"Yes", "1", 8.9}, {"Yes", "2", 7.6}, {"Yes", "4", 4.4}},    // falling, opening down
        {{"Yes", "1", 1.9}, {"Yes", "3", 5.1}, {"Yes", "6", 8.4}},    // rising, opening down
        {{"Yes", "0.5", 3.3}, {"Yes", "1", 3.6}, {"Yes", "4", 8.4}}, // rising, opening up
    };
    for (const auto& rows : sets) {
        SCOPED_TRACE(rows.front().pkHt);
        TStringTable g = gridOf(rows);
        TCalFitResult fit;
        FitCalibration(g, int(rows.size()) + 1, ftQuadratic, "Height", fit);
        // With a curvature of 0 there would be one root and nothing to choose.
        ASSERT_NE(fit.Curvature, 0.0f);
        for (int r = 1; r <= int(rows.size()); ++r) {
            EXPECT_NEAR(num(g.Cells(calcol::Res, r)), 0, 1e-3) << r;
            EXPECT_NEAR(num(g.Cells(calcol::ResConc, r)), 0, 1e-4) << r;
        }
    }
}

namespace {

// A grid of standards (conc, signal), all included.
TStringTable gridOfStandards(const std::vector<std::pair<float, float>>& stds) {
    TStringTable g(calcol::Count, 20, 0, 1);
    // Row r holds stds[r - 1], an order the tests below rely on.
    int r = 1;
    for (const auto& [conc, signal] : stds) {
        g.setCells(calcol::Include, r, "Yes");
        g.setCells(calcol::Conc, r, CalGeneral(conc));
        g.setCells(calcol::PkHt, r, CalFixed(signal));
        ++r;
    }
    return g;
}

} // namespace

// One rule for the residuals and the concentrations: each standard's residual is
// what a sample of its signal gets, minus its concentration; on curves turning
// below, among and above the standards.
TEST(CalibrationFit, QuadraticResidualsAreTheSamplesRule) {
    DecimalSeparator() = '.';
    for (const test::QuadraticCase& q : test::QuadraticCases()) {
        SCOPED_TRACE(q.what);
        std::vector<std::pair<float, float>> stds;
        for (size_t i = 0; i < 3; ++i)
            stds.emplace_back(q.conc[i], q.signal[i]);
        TStringTable g = gridOfStandards(stds);
        TCalFitResult fit;
        FitCalibration(g, 4, ftQuadratic, "Height", fit);
        // The cases must list their standards in rising order, since the first and the last are
        // taken as the ends of the range.
        EXPECT_EQ(fit.Standards.Lo, q.conc[0]);
        EXPECT_EQ(fit.Standards.Hi, q.conc[2]);
        for (int r = 1; r <= 3; ++r) {
            const size_t i = size_t(r - 1);
            // back holds the concentration expected for the signal. It is listed apart from the
            // standard's own, since even an exact fit may settle on the other root.
            const float back = q.back[i];
            EXPECT_NEAR(num(g.Cells(calcol::ResConc, r)), back - q.conc[i], 2e-4) << r;
            EXPECT_NEAR(num(g.Cells(calcol::Res, r)), (back - q.conc[i]) / q.conc[i] * 100, 1e-2) << r;
        }
        for (const auto& [signal, expected] : q.samples)
            EXPECT_NEAR(concOf(fit, signal), expected, 2e-4) << signal;
    }

    // A zero standard read a little high: the curve turns at about 0.05, the branch
    // above holds most of the range, and each residual is the sample's rule.
    TStringTable g = gridOfStandards(test::HighZeroStandards());
    TCalFitResult fit;
    FitCalibration(g, 6, ftQuadratic, "Height", fit);
    EXPECT_EQ(fit.Standards.Lo, 0.0f);
    EXPECT_EQ(fit.Standards.Hi, 10.0f);
    EXPECT_NEAR(concOf(fit, 3.6f), 5.06f, 5e-3);
    for (int r = 1; r <= 5; ++r) {
        const auto [x, y] = test::HighZeroStandards()[size_t(r - 1)];
        // Five points need not lie on the fitted curve, so the residuals are compared with concOf
        // itself and not with 0.
        EXPECT_NEAR(num(g.Cells(calcol::ResConc, r)), concOf(fit, y) - x, 2e-6) << r;
    }
}

// Blanks, ignored points and rows past the page's count do not widen the range; a
// single standard is its own range; none leaves the range empty.
TEST(CalibrationFit, StandardsRangeHoldsTheFittedStandardsOnly) {
    DecimalSeparator() = '.';
    const struct {
        const char* name;
        std::vector<Pt> rows;
        int count;
        float lo, hi;
    } cases[] = {
        {"blanks and an ignored point",
         {{"Yes", "Blank1", 0.3}, {"Yes", "2", 1.0}, {"No", "20", 9.0}, {"Yes", "4", 2.0}, {"Yes", "8", 8.0}},
         6, 2, 8},
        {"past the count", {{"Yes", "2", 1.0}, {"Yes", "4", 2.0}, {"Yes", "8", 8.0}, {"Yes", "30", 9.0}}, 3, 2, 8},
        {"one standard", {{"Yes", "Blank1", 0.3}, {"Yes", "5", 2.0}}, 3, 5, 5},
        {"only blanks", {{"Yes", "Blank1", 0.3}, {"Yes", "Blank2", 0.4}}, 3, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The range is set for a straight line too, not just for the quadratic, which needs it to
        // choose a root.
        for (int fitType : {ftQuadratic, ftLeastSquares}) {
            TStringTable g = gridOf(c.rows);
            TCalFitResult fit;
            // Starts wider than the ranges expected below, so one that was only extended and not
            // set anew would show.
            fit.Standards = TStdRange{-1, 99};
            FitCalibration(g, c.count, fitType, "Height", fit);
            EXPECT_EQ(fit.Standards.Lo, c.lo) << fitType;
            EXPECT_EQ(fit.Standards.Hi, c.hi) << fitType;
        }
    }
}

// Two different concentrations cannot fix a curvature, however many points there are, so the fit
// must fall back to the line. The replicates average 3 at 1 and 7 at 3, which gives slope 2 and
// intercept 1.
TEST(CalibrationFit, QuadraticOfTwoConcentrationsIsTheStraightLine) {
    DecimalSeparator() = '.';
    struct Case {
        const char* name;
        std::vector<Pt> rows;
        float slope, intercept;
    } cases[] = {
        {"two points", {{"Yes", "1", 3.0}, {"Yes", "3", 7.0}}, 2, 1},
        {"replicates at two", {{"Yes", "1", 2.9}, {"Yes", "1", 3.1}, {"Yes", "3", 6.8}, {"Yes", "3", 7.2}}, 2, 1},
        {"zero and one", {{"Yes", "0", 0.5}, {"Yes", "1", 2.0}, {"Yes", "1", 2.0}}, 1.5, 0.5},
        {"two and a blank", {{"Yes", "Blank1", 9}, {"Yes", "2", 0.8}, {"Yes", "4", 1.6}}, 0.4f, 0},
        {"an excluded third", {{"Yes", "0.5", 1.0}, {"No", "1", 5.0}, {"Yes", "2", 2.5}}, 1, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStringTable g = gridOf(c.rows);
        TCalFitResult fit;
        // A leftover curvature must be overwritten, or later concentrations would be read from a
        // bent line.
        fit.Curvature = 7;
        const TCalFitOutcome o = FitCalibration(g, int(c.rows.size()) + 1, ftQuadratic, "Height", fit);
        EXPECT_EQ(fit.Curvature, 0.0f);
        EXPECT_NEAR(fit.Slope, c.slope, 1e-5);
        EXPECT_NEAR(fit.Intercept, c.intercept, 1e-5);
        ASSERT_TRUE(o.ccBox.has_value());
        EXPECT_EQ(*o.ccBox, "0.000000");
        ASSERT_FALSE(o.line.empty());
        EXPECT_NEAR(o.line.back().y(), c.slope * o.line.back().x() + c.intercept, 1e-4);
    }
}

TEST(CalibrationFit, SumsOfXAndYAre32BitAndTheFitSumsExtended) {
    DecimalSeparator() = '.';
    // Slopes that differ in the last shown digit when the widths differ: the first
    // set against sums of x and y held wide (0.402290), the second against the fit
    // sums taken over the grid's numbers as doubles instead of 32-bit values
    // (0.400075).
    const struct {
        std::vector<Pt> rows;
        const char* slope;
    } cases[] = {
        {{{"Yes", "0.7", 0.28714}, {"Yes", "0.8", 0.32622}, {"Yes", "0.3", 0.12511}, {"Yes", "0.4", 0.16549},
          {"Yes", "0.5", 0.20927}},
         "0.402289"},
        {{{"Yes", "1.2", 0.48102}, {"Yes", "3.9", 1.56674}, {"Yes", "3.6", 1.44203}, {"Yes", "1.9", 0.76992},
          {"Yes", "3.4", 1.36323}},
         "0.400074"},
    };
    for (const auto& c : cases) {
        TStringTable g = gridOf(c.rows);
        TCalFitResult fit;
        const TCalFitOutcome o = FitCalibration(g, 6, ftLeastSquares, "Height", fit);
        ASSERT_TRUE(o.slopeBox.has_value());
        // Compared as text: the results differ by one unit in the sixth decimal, which the
        // tolerances used elsewhere here would let pass.
        EXPECT_EQ(*o.slopeBox, c.slope);
    }
}

TEST(CalibrationFit, ResponseFactorSpreadOfEqualFactorsIsZero) {
    DecimalSeparator() = '.';
    // Replicate standards share one response factor: SD and RSD exactly 0 (sums of
    // x and x^2 in 32 bits would leave a few hundredths).
    for (int fitType : {ftM1631EWSA, ftM1631LeastSquares, ft2457}) {
        for (int n : {2, 3, 5}) {
            // 84.93333 has no exact binary form, so its sums are rounded, and the difference of
            // two such sums could leave a small spread where there is none.
            std::vector<Pt> rows(size_t(n), Pt{"Yes", "1", 84.93333});
            TStringTable g = gridOf(rows);
            TCalFitResult fit;
            const TCalFitOutcome o = FitCalibration(g, n + 1, fitType, "Height", fit);
            EXPECT_EQ(o.SDrf, 0.0f) << fitType << " " << n;
            EXPECT_EQ(fit.RsdOfCf, 0.0f) << fitType << " " << n;
            ASSERT_TRUE(o.interceptBox.has_value());
            EXPECT_EQ(*o.interceptBox, "0.000000");
        }
    }
}

// R squared of every quadratic, whatever the sign of its linear term (falling,
// turning among the standards, none at all), and of falling straight lines; the
// values worked out by hand from the exact least-squares fits. The direction and
// the signal range of the standards go with the fit.
TEST(CalibrationFit, RSquaredOfEveryCurveAndItsDirection) {
    DecimalSeparator() = '.';
    const struct {
        const char* what;
        int fit;
        std::vector<Pt> rows;
        double rSquared;
        bool falling;
        // The lowest and highest signal of the included standards, not those at the ends of the
        // concentrations: the curve turning among its standards ends at 2.9 but its low is 2.0,
        // and the ignored 50 must not become the high.
        float low, high;
    } cases[] = {
        {"quadratic turning among the standards", ftQuadratic,
         {{"Yes", "0", 5}, {"Yes", "1", 3.2}, {"Yes", "2", 2.1}, {"Yes", "3", 2.0}, {"Yes", "4", 2.9}},
         0.998242, true, 2.0f, 5},
        {"falling quadratic opening up", ftQuadratic,
         {{"Yes", "1", 9.6}, {"Yes", "2", 8.1}, {"Yes", "4", 5.9}, {"Yes", "8", 1.2}, {"No", "9", 50}},
         0.999018, true, 1.2f, 9.6f},
        {"falling quadratic opening down", ftQuadratic,
         {{"Yes", "0", 98}, {"Yes", "2", 81}, {"Yes", "4", 59}, {"Yes", "8", 21}},
         0.998791, true, 21, 98},
        {"quadratic without a linear term", ftQuadratic,
         {{"Yes", "0", 1}, {"Yes", "1", 2}, {"Yes", "2", 5}, {"Yes", "3", 10}}, 1.0, false, 1, 10},
        {"falling line", ftLeastSquares, {{"Yes", "0", 98}, {"Yes", "2", 81}, {"Yes", "4", 59}, {"Yes", "8", 21}},
         0.998742, true, 21, 98},
        {"falling line, standard addition", ftStdAddition,
         {{"Yes", "1", 9.6}, {"Yes", "2", 8.1}, {"Yes", "4", 5.9}, {"Yes", "8", 1.2}}, 0.998726, true, 1.2f, 9.6f},
        {"rising line", ftLeastSquares, {{"Yes", "1", 3.0}, {"Yes", "2", 5.0}, {"Yes", "3", 6.5}}, 0.993243, false, 3,
         6.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TStringTable g = gridOf(c.rows);
        TCalFitResult fit;
        // Starts with the wrong direction, so the fit has to set it.
        fit.Falling = !c.falling;
        const TCalFitOutcome o = FitCalibration(g, int(c.rows.size()) + 1, c.fit, "Height", fit);
        EXPECT_NEAR(o.RSquared, c.rSquared, 2e-6);
        ASSERT_TRUE(o.recoveryBox.has_value());
        EXPECT_NEAR(num(*o.recoveryBox), c.rSquared, 2e-6);
        EXPECT_EQ(fit.Falling, c.falling);
        EXPECT_FLOAT_EQ(fit.LowStdPkHt, c.low);
        EXPECT_FLOAT_EQ(fit.HighStdPkHt, c.high);
    }
}

// Where the fit is made it says whether a quadratic turns between its lowest and
// its top standard: the U of the issue turns at 6 (signal 1), the curves of the
// quadratic cases among their standards and the high zero standard turn too;
// those turning below or above their standards, and every straight line, do not.
TEST(CalibrationFit, QuadraticTurningAmongItsStandardsIsTold) {
    DecimalSeparator() = '.';
    // The five points lie on 0.5 * (x - 6)^2 + 1, which gives 9 at 2 and 3 at 4.
    TStringTable u = gridOfStandards({{2, 9}, {4, 3}, {6, 1}, {8, 3}, {10, 9}});
    TCalFitResult fit;
    FitCalibration(u, 6, ftQuadratic, "Height", fit);
    EXPECT_TRUE(fit.TurnsAmongStandards(ftQuadratic));
    const QString told = CurveTurnsText(fit, ftQuadratic);
    EXPECT_TRUE(told.startsWith("The quadratic turns at 6 (signal 1), between its lowest standard 2 and its top "
                                "standard 10")) << told.toStdString();
    // The same standards fitted by a straight line turn nowhere.
    TCalFitResult line;
    FitCalibration(u, 6, ftLeastSquares, "Height", line);
    EXPECT_FALSE(line.TurnsAmongStandards(ftLeastSquares));
    EXPECT_TRUE(CurveTurnsText(line, ftLeastSquares).isEmpty());
    for (const test::QuadraticCase& q : test::QuadraticCases()) {
        SCOPED_TRACE(q.what);
        TStringTable g = gridOfStandards({{q.conc[0], q.signal[0]}, {q.conc[1], q.signal[1]}, {q.conc[2], q.signal[2]}});
        TCalFitResult f;
        FitCalibration(g, 4, ftQuadratic, "Height", f);
        // The expectation is read from the case's description, so its wording is part of the test.
        EXPECT_EQ(f.TurnsAmongStandards(ftQuadratic), QString(q.what).contains("among the standards"));
    }
    TStringTable high = gridOfStandards(test::HighZeroStandards());
    TCalFitResult h;
    FitCalibration(high, 6, ftQuadratic, "Height", h);
    EXPECT_TRUE(h.TurnsAmongStandards(ftQuadratic));
}
