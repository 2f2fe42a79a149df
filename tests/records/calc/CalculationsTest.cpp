#include "common/QuadraticCases.h"
#include "platform/NumText.h"
#include "records/Calculations.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace tav;

namespace {

class Calc : public testing::Test {
protected:
    void SetUp() override {
        saved_ = DecimalSeparator();
        DecimalSeparator() = '.';
    }
    void TearDown() override { DecimalSeparator() = saved_; }

private:
    QChar saved_;
};

struct ConcCase {
    const char* what;
    int fit;
    float intercept, slope, signal, factor, reslope, blank, curvature;
    float expected;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

} // namespace

TEST_F(Calc, ConcentrationByFitType) {
    const ConcCase cases[] = {
        // Straight lines with intercept: (Signal - Blank - Intercept) / Slope, scaled.
        {"least squares", 0, 0.5f, 2, 10.5f, 1, 0, 0, 0, 5.0f},
        {"ewsa", 1, 0.5f, 2, 10.5f, 1, 0, 0, 0, 5.0f},
        {"1631 ewsa", 2, 0.5f, 2, 10.5f, 1, 0, 0, 0, 5.0f},
        {"1631 least squares", 5, 0.5f, 2, 10.5f, 1, 0, 0, 0, 5.0f},
        {"245.7", 6, 0.5f, 2, 10.5f, 1, 0, 0, 0, 5.0f},
        {"curvature ignored by a line", 0, 0.5f, 2, 10.5f, 1, 0, 0, 7, 5.0f},
        {"blank, dilution and reslope", 0, 0.5f, 2, 10.5f, 2, 10, 0.5f, 0, float(2.0 * 4.75 / 1.1)},
        {"negative reslope", 0, 0, 1, 9, 1, -10, 0, 0, 10.0f},
        {"signal below the intercept", 0, 1, 2, 0, 1, 0, 0, 0, -0.5f},
        // Standard addition ignores the intercept.
        {"std addition", 4, 0.5f, 2, 10.5f, 1, 0, 0, 0, 5.25f},
        {"std addition scaled", 4, 99, 2, 10.5f, 2, 10, 0.5f, 0, float(2.0 * 5.0 / 1.1)},
        // Quadratic: the root of C x^2 + S x + I = Signal - Blank on the curve's first branch.
        {"quadratic", 3, 1, 2, 7, 1, 0, 0, 0.5f, 2.0f},
        {"quadratic with blank and factor", 3, 1, 2, 8, 3, 0, 1, 0.5f, 6.0f},
        {"quadratic below the minimum", 3, 5, 2, 0, 1, 0, 0, 1, -1.0f}, // d < 0: t = 0
        {"quadratic at d = 0", 3, 1, 2, 0, 1, 0, 0, 1, -1.0f},
        {"quadratic bending down", 3, 0, 4, 3, 1, 0, 0, -1, 1.0f},
        // A quadratic fitted to a straight line keeps a curvature of rounding noise;
        // the root must not lose its digits to it.
        {"quadratic, tiny curvature", 3, 0.5f, 1.5f, 2.0f, 1, 0, 0, 3e-19f, 1.0f},
        {"quadratic, tiny negative curvature", 3, 0.5f, 1.5f, 3.5f, 1, 0, 0, -3e-19f, 2.0f},
        {"quadratic, tiny curvature and blank", 3, 0.5f, 1.5f, 2.5f, 2, 0, 0.5f, 1e-12f, 2.0f},
        {"quadratic, curvature 0 is the line", 3, 1, 2, 7, 1, 0, 0, 0, 3.0f},
        {"quadratic, small curvature", 3, 0, 1, 1.0001f, 1, 0, 0, 1e-4f, 1.0f},
        // A falling curve takes the root before its turning point, among the standards.
        {"quadratic falling, opening up", 3, 10, -4, 6.5f, 1, 0, 0, 0.5f, 1.0f},
        {"quadratic falling, bending down", 3, 10, -1, 8.5f, 1, 0, 0, -0.5f, 1.0f},
        {"quadratic falling, tiny curvature", 3, 10, -2, 6, 1, 0, 0, 1e-19f, 2.0f},
    };
    for (const ConcCase& c : cases) {
        const float got =
            CalcConcentration(c.fit, c.intercept, c.slope, c.signal, c.factor, c.reslope, c.blank, c.curvature);
        EXPECT_FLOAT_EQ(got, c.expected) << c.what;
    }
}

TEST_F(Calc, ConcentrationFailuresGiveZero) {
    const ConcCase cases[] = {
        {"slope 0, fit 0", 0, 0.5f, 0, 10.5f, 1, 0, 0, 0, 0},
        {"slope 0, fit 1", 1, 0.5f, 0, 10.5f, 1, 0, 0, 0, 0},
        {"slope 0, fit 2", 2, 0.5f, 0, 10.5f, 1, 0, 0, 0, 0},
        {"slope 0, fit 4", 4, 0.5f, 0, 10.5f, 1, 0, 0, 0, 0},
        {"slope 0, fit 5", 5, 0.5f, 0, 10.5f, 1, 0, 0, 0, 0},
        {"slope 0, fit 6", 6, 0.5f, 0, 10.5f, 1, 0, 0, 0, 0},
        {"slope 0 over 0", 0, 1, 0, 1, 1, 0, 0, 0, 0},
        {"curvature 0 and slope 0, fit 3", 3, 1, 0, 7, 1, 0, 0, 0, 0},
        {"reslope -100", 0, 0.5f, 2, 10.5f, 1, -100, 0, 0, 0},
        {"reslope -100, fit 3", 3, 1, 2, 7, 1, -100, 0, 0.5f, 0},
        {"curvature not a number, fit 3", 3, 1, 2, 7, 1, 0, 0, kNaN, 0},
        {"fit type 7", 7, 0.5f, 2, 10.5f, 1, 0, 0, 0, 0},
        {"fit type -1", -1, 0.5f, 2, 10.5f, 1, 0, 0, 0, 0},
        {"overflow of the result", 0, 0, 1e-30f, 1e30f, 1, 0, 0, 0, 0},
        {"overflow through the factor", 4, 0, 1, 3e38f, 10, 0, 0, 0, 0},
        {"not a number in", 0, 0, 1, kNaN, 1, 0, 0, 0, 0},
        {"infinite slope", 0, 0, kInf, 1, 1, 0, 0, 0, 0},
    };
    for (const ConcCase& c : cases) {
        const float got =
            CalcConcentration(c.fit, c.intercept, c.slope, c.signal, c.factor, c.reslope, c.blank, c.curvature);
        EXPECT_EQ(got, 0.0f) << c.what;
    }
}

TEST_F(Calc, LinearFitsAgreeAndZeroReslopeLeavesTheValue) {
    const float base = CalcConcentration(0, 0.125f, 0.37f, 2.9f, 5, 0, 0.25f, 0);
    for (int fit : {1, 2, 5, 6})
        EXPECT_EQ(CalcConcentration(fit, 0.125f, 0.37f, 2.9f, 5, 0, 0.25f, 0), base) << fit;
    EXPECT_FLOAT_EQ(base, float(5.0 * (2.9 - 0.25 - 0.125) / 0.37));
    EXPECT_FLOAT_EQ(CalcXIntercept(1, 4), -0.25f);
    EXPECT_FLOAT_EQ(CalcXIntercept(-3, 2), 1.5f);
    EXPECT_EQ(CalcXIntercept(1, 0), 0.0f);
}

namespace {

// The curve c x^2 + b x + a through three points.
struct Curve {
    float c, b, a;
};
// Where each curve of the shared table leaves the signals it never reaches: the
// turning point at the top end of the branch its standards lie on, or at the low
// end; a curve turning among its standards gives them no concentration there.
TPastTurn turnSide(const test::QuadraticCase& q) {
    const QString what = q.what;
    if (what.contains("among the standards"))
        return TPastTurn::Turns;
    if (what.contains("turning above the standards"))
        return TPastTurn::TopSide;
    EXPECT_TRUE(what.contains("turning below") || what.contains("most of them above")) << q.what;
    return TPastTurn::LowSide;
}

Curve curveThrough(const test::QuadraticCase& q) {
    const double x1 = q.conc[0], x2 = q.conc[1], x3 = q.conc[2];
    const double y1 = q.signal[0], y2 = q.signal[1], y3 = q.signal[2];
    const double s12 = (y2 - y1) / (x2 - x1), s23 = (y3 - y2) / (x3 - x2);
    const double c = (s23 - s12) / (x3 - x1);
    const double b = s12 - c * (x1 + x2);
    return {float(c), float(b), float(y1 - c * x1 * x1 - b * x1)};
}

} // namespace

// A quadratic is inverted on the branch its standards lie on, or, when it turns
// among them, on the branch that holds most of their range; blank, dilution and
// reslope act as on a line.
TEST_F(Calc, QuadraticInvertsOnTheStandardsBranch) {
    for (const test::QuadraticCase& q : test::QuadraticCases()) {
        SCOPED_TRACE(q.what);
        const Curve k = curveThrough(q);
        const TStdRange range{q.conc[0], q.conc[2]};
        auto conc = [&](float signal, float factor = 1, float reslope = 0, float blank = 0) {
            return CalcConcentration(3, k.a, k.b, signal + blank, factor, reslope, blank, k.c, range);
        };
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(conc(q.signal[size_t(i)]), q.back[size_t(i)], 1e-4) << "standard " << q.conc[size_t(i)];
        for (const auto& [signal, expected] : q.samples) {
            EXPECT_NEAR(conc(signal), expected, 1e-4) << signal;
            EXPECT_NEAR(conc(signal, 10, 10, 0.75f), 10 * expected / 1.1f, 1e-3) << signal;
        }
        // A range given either way round is the same range.
        EXPECT_EQ(CalcConcentration(3, k.a, k.b, q.samples[0].first, 1, 0, 0, k.c, TStdRange{q.conc[2], q.conc[0]}),
                  conc(q.samples[0].first));
        // No real root: the turning point, as before.
        const float vertex = -k.b / (2 * k.c);
        const float beyond = k.c * vertex * vertex + k.b * vertex + k.a - (k.c > 0 ? 1.0f : -1.0f);
        EXPECT_NEAR(conc(beyond), vertex, 1e-4);
        // ... and said: the curve never reaches that signal, on the side of its
        // turning point. The standards' and the samples' signals it does reach, and a
        // blank is taken off first.
        TPastTurn pastTurn = TPastTurn::None;
        CalcConcentration(3, k.a, k.b, beyond + 0.75f, 1, 0, 0.75f, k.c, range, &pastTurn);
        EXPECT_EQ(pastTurn, turnSide(q));
        // Among them, the end standard nearer the turn (the first of "most above",
        // the last of "most below") bounds the band of two concentrations: a signal
        // halfway from it to the turning point's lies in the band.
        const QString what = q.what;
        const int near = !what.contains("among") ? -1 : what.contains("most of them above") ? 0 : 2;
        for (int i = 0; i < 4; ++i) {
            if (i == near)
                continue;
            const float signal = i < 3 ? q.signal[size_t(i)] : q.samples[0].first;
            CalcConcentration(3, k.a, k.b, signal + 0.75f, 1, 0, 0.75f, k.c, range, &pastTurn);
            EXPECT_EQ(pastTurn, TPastTurn::None) << signal;
        }
        if (near >= 0) {
            const float turnSignal = k.c * vertex * vertex + k.b * vertex + k.a;
            const float half = (q.signal[size_t(near)] + turnSignal) / 2;
            CalcConcentration(3, k.a, k.b, half + 0.75f, 1, 0, 0.75f, k.c, range, &pastTurn);
            EXPECT_EQ(pastTurn, TPastTurn::Turns) << half;
        }
    }
    // Lines, and a quadratic without curvature, reach every signal.
    TPastTurn pastTurn = TPastTurn::TopSide;
    CalcConcentration(0, 0, -2, 1e6f, 1, 0, 0, 1, {}, &pastTurn);
    EXPECT_EQ(pastTurn, TPastTurn::None);
    pastTurn = TPastTurn::TopSide;
    CalcConcentration(3, 0, -2, 1e6f, 1, 0, 0, 0, {}, &pastTurn);
    EXPECT_EQ(pastTurn, TPastTurn::None);
}

// Only a signal beyond the top standard starts the over-range handling: past the
// turning point on the top standard's side (in the curve's direction, rising or
// falling) it is extrapolated, however near the top standard's limit; on the
// lowest standard's side it is a signal below the curve's start, as below a line's
// intercept, and not extrapolated. Rising and falling curves turning above, among
// and below their standards.
TEST_F(Calc, OnlyThePastTurnBeyondTheTopStandardIsExtrapolated) {
    for (const test::QuadraticCase& q : test::QuadraticCases()) {
        SCOPED_TRACE(q.what);
        const Curve k = curveThrough(q);
        const TStdRange range{q.conc[0], q.conc[2]};
        const bool falls = CalibrationFalls(3, k.a, k.b, k.c, range);
        ASSERT_EQ(falls, QString(q.what).startsWith("falling"));
        const float vertex = -k.b / (2 * k.c);
        const float turnSignal = k.c * vertex * vertex + k.b * vertex + k.a;
        const float high = *std::max_element(q.signal.begin(), q.signal.end());
        const float low = *std::min_element(q.signal.begin(), q.signal.end());
        // Just past the turning point, and far past it.
        for (float past : {0.05f, 100.0f}) {
            const float signal = turnSignal + (k.c > 0 ? -past : past);
            TPastTurn side = TPastTurn::None;
            CalcConcentration(3, k.a, k.b, signal, 1, 0, 0, k.c, range, &side);
            ASSERT_EQ(side, turnSide(q)) << signal;
            // With no percentage allowed, and with one so wide that only the turning
            // point can decide: a curve turning among its standards is not over range
            // there (beyond every standard's signal, only the limit can say so).
            for (float pct : {0.0f, 1e6f})
                if (side != TPastTurn::Turns || pct > 0)
                    EXPECT_EQ(SampleExtrapolated(signal, high, low, falls, pct, side), side == TPastTurn::TopSide)
                        << signal << " at " << pct << " %";
        }
        // A reached signal is judged by the top standard's limit alone.
        for (float signal : {q.signal[0], q.signal[1], q.signal[2]})
            EXPECT_FALSE(SampleExtrapolated(signal, high, low, falls, 0, TPastTurn::None)) << signal;
    }
}

// The limit is the top standard's signal times (1 + per cent / 100) in single
// precision, as always, compared exactly: the limit itself is inside, the next
// float beyond it outside (once 4 to 7 floats beyond still counted as inside).
// Rising and falling, top signals above and below 0. A limit written in decimals
// lies inside only where its float is not beyond the product's: 0.0103 on a top
// of 0.01 with 3 % reads a float above 0.01 x 1.03 and is beyond.
TEST_F(Calc, ASignalAtTheAllowanceLimitIsInside) {
    const struct {
        float top, pct;
        float limit; // the single-precision product, worked out apart
        bool falls;
    } cases[] = {
        {1234.5f, 20, 1481.40002f, false}, {1234.5f, 0, 1234.5f, false},   {1234.5f, 37.5f, 1697.4375f, false},
        {-1234.5f, 20, -987.600037f, false}, {100.1f, 20, 120.12f, false}, {0.01f, 3, 0.0102999993f, false},
        {0.01f, 15, 0.0114999991f, false}, {2.35f, 7, 2.5145f, false},     {-50, 20, -40, false},
        {1234.5f, 20, 987.600037f, true},  {100.1f, 20, 80.08f, true},     {-20, 20, -24, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "top " << c.top << ", " << c.pct << " %" << (c.falls ? ", falling" : ""));
        const float high = c.falls ? 1e6f : c.top, low = c.falls ? c.top : -1e6f;
        const float outward = c.falls ? -INFINITY : INFINITY;
        EXPECT_FALSE(SignalExtrapolated(c.limit, high, low, c.falls, c.pct));
        EXPECT_FALSE(SignalExtrapolated(std::nextafter(c.limit, -outward), high, low, c.falls, c.pct));
        float beyond = c.limit;
        for (int step = 1; step <= 8; ++step) {
            beyond = std::nextafter(beyond, outward);
            EXPECT_TRUE(SignalExtrapolated(beyond, high, low, c.falls, c.pct)) << step << " floats beyond";
        }
    }
    // Limits as written in decimals.
    const struct {
        float top, pct, written;
        bool falls, beyond;
    } written[] = {
        {100.1f, 20, 120.12f, false, false}, {100.1f, 20, 120.13f, false, true}, {85, 20, 102, false, false},
        {85, 20, 102.01f, false, true},      {0.01f, 3, 0.0103f, false, true},   {0.01f, 15, 0.0115f, false, true},
        {0.01f, 3, 0.0104f, false, true},    {100.1f, 20, 80.08f, true, false},  {100.1f, 20, 80.07f, true, true},
        {0.01f, 13, 0.0087f, true, false},   {0.01f, 13, 0.0086f, true, true},   {-20, 20, -24.01f, true, true},
    };
    for (const auto& w : written) {
        const float high = w.falls ? 1e6f : w.top, low = w.falls ? w.top : -1e6f;
        EXPECT_EQ(SignalExtrapolated(w.written, high, low, w.falls, w.pct), w.beyond)
            << "top " << w.top << ", " << w.pct << " %, signal " << w.written;
    }
}

// Rising or falling: a line by its slope, a quadratic by its signals at the ends
// of its standards; the extrapolation limit lies beyond the top standard in that
// direction.
TEST_F(Calc, DirectionAndExtrapolationLimit) {
    const struct {
        const char* what;
        int fit;
        float a, b, c;
        TStdRange range;
        bool falls;
    } curves[] = {
        {"rising line", 0, 1, 2, 0, {0, 8}, false},
        {"falling line", 0, 100, -10, 0, {0, 8}, true},
        {"falling line, stale curvature", 1, 0, -10, 5, {1, 8}, true},
        {"flat line", 0, 5, 0, 0, {0, 8}, false},
        {"falling quadratic, rising slope term", 3, 40, 2, -0.5f, {0, 8}, true}, // 40 .. 24
        {"rising quadratic, falling slope term", 3, 5, -2, 1, {0, 8}, false},    // 5 .. 53
        {"quadratic of one standard on its falling side", 3, 5, -2, 1, {0.5f, 0.5f}, true},
        {"quadratic of one standard on its rising side", 3, 5, -2, 1, {2, 2}, false},
    };
    for (const auto& k : curves)
        EXPECT_EQ(CalibrationFalls(k.fit, k.a, k.b, k.c, k.range), k.falls) << k.what;

    const struct {
        float signal, high, low;
        bool falls;
        bool extrapolated;
    } limits[] = {
        {120, 100, 10, false, false}, {120.01f, 100, 10, false, true}, {5, 100, 10, false, false},
        {8, 100, 10, true, false},    {7.99f, 100, 10, true, true},    {500, 100, 10, true, false},
        {-12, -1, -10, true, false},  {-12.01f, -1, -10, true, true},
    };
    for (const auto& l : limits)
        EXPECT_EQ(SignalExtrapolated(l.signal, l.high, l.low, l.falls, 20), l.extrapolated)
            << l.signal << (l.falls ? " falling" : " rising");
}

// Without a range (nothing known of the standards) and wherever the standards lie
// on the branch through 0, the concentration is the one it always was.
TEST_F(Calc, QuadraticBranchThroughZeroWithoutAnyStandards) {
    // y = x^2/6 - x/2 + 4/3 turns at 1.5: without standards, the branch through 0.
    const float c = 1.0f / 6, b = -0.5f, a = 4.0f / 3;
    EXPECT_NEAR(CalcConcentration(3, a, b, 8, 1, 0, 0, c), -5.0f, 1e-4);
    EXPECT_NEAR(CalcConcentration(3, a, b, 8, 1, 0, 0, c, TStdRange{0, 1}), -5.0f, 1e-4);
    EXPECT_NEAR(CalcConcentration(3, a, b, 8, 1, 0, 0, c, TStdRange{2, 8}), 8.0f, 1e-4);
    // A single standard: the branch it lies on.
    EXPECT_NEAR(CalcConcentration(3, a, b, 8, 1, 0, 0, c, TStdRange{4, 4}), 8.0f, 1e-4);
    EXPECT_NEAR(CalcConcentration(3, a, b, 8, 1, 0, 0, c, TStdRange{1, 1}), -5.0f, 1e-4);
    // Curves where the branch through 0 was already right give exactly the same value.
    const struct {
        float intercept, slope, signal, curvature;
        TStdRange range;
    } same[] = {
        {1, 2, 7, 0.5f, {0, 4}},          {0.5f, 1.5f, 2.0f, 3e-19f, {0, 4}}, {10, -4, 6.5f, 0.5f, {0, 3}},
        {10, -1, 8.5f, -0.5f, {1, 5}},    {0, 4, 3, -1, {0.5f, 1.5f}},        {10, -2, 6, 1e-19f, {0, 1000}},
        {0.5f, 1.5f, 3.5f, -3e-19f, {0, 4}},
    };
    for (const auto& s : same)
        EXPECT_EQ(CalcConcentration(3, s.intercept, s.slope, s.signal, 1, 0, 0, s.curvature, s.range),
                  CalcConcentration(3, s.intercept, s.slope, s.signal, 1, 0, 0, s.curvature))
            << s.intercept << " " << s.slope << " " << s.curvature;
    // Lines ignore the range.
    EXPECT_EQ(CalcConcentration(0, 0.5f, 2, 10.5f, 1, 0, 0, 0, TStdRange{-100, -50}), 5.0f);
    EXPECT_EQ(CalcConcentration(3, 1, 2, 7, 1, 0, 0, 0, TStdRange{-100, -50}), 3.0f);
}

// The standards' range of a stored calibration: included points only, blanks
// (stored as their codes) left out.
TEST_F(Calc, StandardsRangeOfAStoredCalibration) {
    TCalibrationRec cal;
    const struct {
        const char* include;
        float conc;
    } points[] = {{"Yes", BlankConcCode(1)}, {"yes", 2}, {"No", 0.5f}, {"YES", 8},
                  {"Yes", BlankConcCode(3)}, {"Yes", -6996}, {"No", 20}, {"Yes", 4}};
    cal.NumPoints = 8;
    for (int i = 0; i < 8; ++i) {
        cal.CalPoints[size_t(i)].Include = points[i].include;
        cal.CalPoints[size_t(i)].Conc = points[i].conc;
    }
    cal.CalPoints[8].Include = "Yes"; // past the count
    cal.CalPoints[8].Conc = 100;
    TStdRange r = StandardsRange(cal);
    EXPECT_EQ(r.Lo, 2.0f);
    EXPECT_EQ(r.Hi, 8.0f);
    cal.NumPoints = 2; // a blank and one standard
    r = StandardsRange(cal);
    EXPECT_EQ(r.Lo, 2.0f);
    EXPECT_EQ(r.Hi, 2.0f);
    cal.NumPoints = 1;
    r = StandardsRange(cal);
    EXPECT_EQ(r.Lo, 0.0f);
    EXPECT_EQ(r.Hi, 0.0f);
}

TEST_F(Calc, PeakArea) {
    EXPECT_FLOAT_EQ(CalcPeakArea(8, 100, 2.5f, 0.25f), 20.0f);
    EXPECT_FLOAT_EQ(CalcPeakArea(4, 1, 2, 0.25f), -1.75f); // below the baseline
    EXPECT_EQ(CalcPeakArea(0, 0, 0, 0.25f), 0.0f);
    EXPECT_EQ(CalcPeakArea(2, 3e38f, -3e38f, 10), 0.0f); // overflow
    EXPECT_EQ(CalcPeakArea(1, kNaN, 0, 0.25f), 0.0f);
}

TEST_F(Calc, StdDevAndItsText) {
    struct Case {
        const char* what;
        int n;
        float sumSq, sum;
        float sd;
        const char* text;
    } cases[] = {
        {"1, 2, 3", 3, 14, 6, 1.0f, "1.000000"},
        {"2, 4, 4, 4, 5, 5, 7, 9", 8, 232, 40, float(std::sqrt(32.0 / 7.0)), "2.138090"},
        {"0.1, 0.2", 2, 0.05f, 0.3f, float(std::sqrt((0.05 - 0.09 / 2) / 1)), "0.070711"},
        {"negative values", 2, 5, -3, float(std::sqrt(0.5)), "0.707107"},
        {"three equal whole values", 3, 12, 6, 0.0f, "0.000000"},
        {"N = 1", 1, 4, 2, 0.0f, "0.000000"},
        {"N = 0", 0, 0, 0, 0.0f, "0.000000"},
        {"negative radicand from rounding", 3, 2.9999f, 3, 0.0f, "0.000000"},
        {"not a number", 3, kNaN, 1, 0.0f, "0.000000"},
        {"large sums", 2, 2e38f, 1e19f, float(std::sqrt(2e38 - 0.5e38)), "1.224745E19"},
    };
    for (const Case& c : cases) {
        float sd = -1;
        QString text = "old";
        CalcStdDev(sd, c.n, text, c.sumSq, c.sum);
        EXPECT_FLOAT_EQ(sd, c.sd) << c.what;
        EXPECT_EQ(text.toStdString(), c.text) << c.what;
    }
    // Three equal values that floats cannot hold exactly: zero or tiny, never a failure.
    const float a = 0.1f;
    float sum = 0, sumSq = 0;
    for (int i = 0; i < 3; ++i) {
        sum += a;
        sumSq += a * a;
    }
    float sd = -1;
    QString text;
    CalcStdDev(sd, 3, text, sumSq, sum);
    EXPECT_TRUE(std::isfinite(sd));
    EXPECT_GE(sd, 0.0f);
    EXPECT_LT(sd, 1e-3f);
}

TEST_F(Calc, StdDevOfValuesIsStable) {
    struct Case {
        const char* what;
        std::vector<float> values;
        double sd; // of the float values, computed apart in long double
        const char* text;
    } cases[] = {
        {"two equal replicates", {84.93333f, 84.93333f}, 0, "0.000000"},
        {"five equal values", {0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, 0, "0.000000"},
        {"one value", {5}, 0, "0.000000"},
        {"no value", {}, 0, "0.000000"},
        {"1, 2, 3", {1, 2, 3}, 1, "1.000000"},
        {"five near 10", {10.01f, 9.95f, 10.04f, 9.98f, 10.06f}, -1, "0.044385"},
    };
    for (Case& c : cases) {
        if (c.sd < 0) { // reference: two passes in long double over the float values
            long double m = 0, q = 0;
            for (float v : c.values)
                m += v;
            m /= c.values.size();
            for (float v : c.values)
                q += (v - m) * (v - m);
            c.sd = double(std::sqrt(q / (c.values.size() - 1)));
        }
        float sd = -1;
        QString text;
        CalcStdDev(sd, c.values, text);
        EXPECT_EQ(sd, float(c.sd)) << c.what;
        EXPECT_EQ(text.toStdString(), c.text) << c.what;
    }
}

TEST_F(Calc, RsdAndItsText) {
    struct Case {
        float sd, mean, rsd;
        const char* text;
    } cases[] = {
        {0.5f, 10, 5.0f, "5.00"},
        {1, 3, 100.0f / 3.0f, "33.33"},
        {2, 3, 200.0f / 3.0f, "66.67"},
        {0.5f, -10, -5.0f, "-5.00"},
        {0, 5, 0.0f, "0.00"},
        {1, 0, 0.0f, "0.00"},       // Mean 0
        {0, 0, 0.0f, "0.00"},       // 0/0
        {1e30f, 1e-30f, 0.0f, "0.00"}, // overflow
        {kNaN, 1, 0.0f, "0.00"},
    };
    for (const Case& c : cases) {
        float rsd = -1;
        QString text;
        CalcRsd(rsd, text, c.sd, c.mean);
        EXPECT_FLOAT_EQ(rsd, c.rsd) << c.sd << "/" << c.mean;
        EXPECT_EQ(text.toStdString(), c.text) << c.sd << "/" << c.mean;
    }
}

TEST_F(Calc, TextsUseTheLocaleSeparator) {
    DecimalSeparator() = ',';
    float v = 0;
    QString text;
    CalcStdDev(v, 3, text, 14, 6);
    EXPECT_EQ(text, "1,000000");
    CalcRsd(v, text, 1, 3);
    EXPECT_EQ(text, "33,33");
    CalcRsd(v, text, 1, 0);
    EXPECT_EQ(text, "0,00");
}

TEST_F(Calc, RSquaredFillsTheCurveValues) {
    {
        TRealPointArray pts = {{1, 3, 0}, {2, 5, 0}, {3, 7, 0}};
        EXPECT_FLOAT_EQ(CalcRSquared(pts, 0, 2, 1), 1.0f); // every point on the line
        EXPECT_EQ(pts[2].YY, 7.0f);
    }
    {
        TRealPointArray pts = {{0, 1, 0}, {1, 2, 0}, {2, 5, 0}};
        EXPECT_FLOAT_EQ(CalcRSquared(pts, 1, 0, 1), 1.0f); // on the parabola x^2 + 1
    }
    {
        // Y = 1.5 X + 2/3 through (1,2), (2,4), (3,5): SSres 1/6, SStot 14/3.
        TRealPointArray pts = {{1, 2, 0}, {2, 4, 0}, {3, 5, 0}};
        EXPECT_NEAR(CalcRSquared(pts, 0, 1.5f, 2.0f / 3.0f), 1.0 - (1.0 / 6.0) / (14.0 / 3.0), 1e-6);
        EXPECT_FLOAT_EQ(pts[0].YY, 1.5f + 2.0f / 3.0f);
        EXPECT_FLOAT_EQ(pts[1].YY, 3.0f + 2.0f / 3.0f);
    }
    {
        TRealPointArray pts = {{1, 4, 0}, {2, 4, 0}, {3, 4, 0}};
        EXPECT_EQ(CalcRSquared(pts, 0, 1, 0), 0.0f); // all Y equal: SStot 0
        EXPECT_EQ(pts[1].YY, 2.0f);                  // the curve values are still written
    }
    {
        TRealPointArray pts = {{0, 0, 0}, {1, 10, 0}};
        EXPECT_LT(CalcRSquared(pts, 0, -10, 0), 0.0f); // worse than the mean: negative, as computed
        TRealPointArray none;
        EXPECT_EQ(CalcRSquared(none, 0, 1, 0), 0.0f);
        TRealPointArray huge = {{1e30f, 1, 0}, {2, 3, 0}};
        EXPECT_EQ(CalcRSquared(huge, 1e10f, 1, 0), 0.0f); // curve value beyond a float
    }
}
