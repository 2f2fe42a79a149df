// A quadratic that turns among its standards gives most reads one
// concentration among them: only those between the turning point's signal and
// the nearer end standard's (two), those beyond the turning point's (none) and
// those beyond both end standards' (none among them: one below the lowest, one
// above the top) are "Curve turns". The rest are plain, however near the edge
// the curve turns.
#include "analysis/calibration/CalibrationFit.h"
#include "common/BoundedCheck.h"
#include "common/QuadraticCases.h"
#include "platform/NumText.h"
#include "records/Calculations.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace tav;

namespace {

// How many concentrations within [lo, hi] the curve c x^2 + b x + a gives s, and
// whether it reaches s at all; solved here, apart from the routines under test.
struct Roots {
    bool reached = false;
    int within = 0;
    double x = 0; // the one within, when there is one
};
Roots solve(double c, double b, double a, double s, double lo, double hi) {
    Roots r;
    const double d = b * b - 4 * c * (a - s);
    if (d < 0)
        return r;
    r.reached = true;
    const double t = std::sqrt(d);
    for (double x : {(-b - t) / (2 * c), (-b + t) / (2 * c)})
        if (x >= lo && x <= hi) {
            ++r.within;
            r.x = x;
        }
    return r;
}

// What the routines say of a signal: the concentration and whether it is marked.
struct Reading {
    float conc;
    TPastTurn turn;
};
Reading read(float c, float b, float a, float s, const TStdRange& range) {
    TPastTurn turn = TPastTurn::None;
    const float conc = CalcConcentration(ftQuadratic, a, b, s, 1, 0, 0, c, range, &turn);
    return {conc, turn};
}

// The judgement of one signal against the solved curve; empty when it holds.
std::string judge(float c, float b, float a, float s, float lo, float hi, const TStdRange& range) {
    const Roots r = solve(c, b, a, s, lo, hi);
    const Reading got = read(c, b, a, s, range);
    const bool marked = got.turn == TPastTurn::Turns;
    const std::string at = " (signal " + std::to_string(s) + ")";
    if (r.within == 1) {
        if (marked)
            return "a signal of one concentration among the standards is marked" + at;
        const double y = (double(c) * got.conc + b) * got.conc + a;
        const double scale = std::max({1.0, std::fabs(double(s)), std::fabs(double(a))});
        if (got.conc < lo - 1e-3 * (hi - lo) || got.conc > hi + 1e-3 * (hi - lo) ||
            std::fabs(y - s) > 1e-4 * scale)
            return "its one concentration " + std::to_string(r.x) + " is read as " + std::to_string(got.conc) + at;
        return {};
    }
    if (r.within == 2 && !marked)
        return "a signal of two concentrations among the standards is plain" + at;
    if (!r.reached && !marked)
        return "a signal the curve never reaches is plain" + at;
    if (r.reached && r.within == 0 && !marked)
        return "a signal the curve reaches only beyond both end standards is plain" + at;
    return {};
}

// Near a boundary of the band (the turning point's signal, an end standard's)
// single-precision coefficients cannot tell the sides apart.
bool nearBoundary(float c, float b, float a, float s, float lo, float hi) {
    const double v = -double(b) / (2.0 * c);
    auto y = [&](double x) { return (double(c) * x + b) * x + a; };
    const double span = std::fabs(y(lo) - y(v)) + std::fabs(y(hi) - y(v)) + std::fabs(double(a)) + 1;
    for (double edge : {y(v), y(lo), y(hi)})
        if (std::fabs(double(s) - edge) <= 1e-5 * span)
            return true;
    return false;
}

} // namespace

// Random quadratics turning among their standards, anywhere from the very edge
// to the middle, opening up or down, and reads around, inside and between the
// band's ends and beyond both end standards: each signal is marked exactly when
// the curve gives it two concentrations among the standards or none; otherwise
// it reads as its one. Cheap cases: the CI run is sized at some 50 s of the
// sanitizer build.
TEST(CurveTurnsBand, OnlyTheBandAndBeyondTheTurnAreMarked) {
    const bool ok = test::BoundedCheck("curves turning among their standards", 100000, [] {
        const float lo = float(*rc::gen::inRange(0, 50)) / 10.0f;
        const float hi = lo + float(*rc::gen::inRange(1, 200)) / 10.0f;
        // Where it turns: per mille of the range, the edges often.
        const int perMille = *rc::gen::oneOf(rc::gen::inRange(1, 20), rc::gen::inRange(980, 1000),
                                             rc::gen::inRange(1, 1000));
        const double v = lo + (hi - lo) * perMille / 1000.0;
        const double c = (*rc::gen::arbitrary<bool>() ? 1 : -1) * *rc::gen::inRange(1, 3000) / 1000.0;
        const float fc = float(c), fb = float(-2 * c * v), fa = float(*rc::gen::inRange(-500, 500) / 10.0);
        RC_PRE(-double(fb) / (2.0 * fc) > lo && -double(fb) / (2.0 * fc) < hi);
        auto y = [&](double x) { return (double(fc) * x + fb) * x + fa; };
        const double ylo = y(lo), yhi = y(hi), yv = y(-double(fb) / (2.0 * fc));
        const double top = std::max({ylo, yhi, yv}), bottom = std::min({ylo, yhi, yv});
        const double span = std::max(1e-3, top - bottom);
        // Signals anywhere around the curve, and inside its band.
        std::vector<float> reads;
        const int k = *rc::gen::inRange(1, 6);
        for (int i = 0; i < k; ++i)
            reads.push_back(float(bottom - span / 2 + 2 * span * (*rc::gen::inRange(0, 10001) / 10000.0)));
        const double nearEnd = std::fabs(ylo - yv) < std::fabs(yhi - yv) ? ylo : yhi;
        reads.push_back(float(yv + (nearEnd - yv) * (*rc::gen::inRange(1, 1000) / 1000.0)));
        const TStdRange range{lo, hi};
        for (float s : reads) {
            if (nearBoundary(fc, fb, fa, s, lo, hi))
                continue;
            const std::string broken = judge(fc, fb, fa, s, lo, hi, range);
            if (!broken.empty())
                RC_FAIL(broken);
        }
    });
    EXPECT_TRUE(ok);
}

// Shortest cases the property found with faults put back: a cap's signal below
// both end standards (once found marking every signal of a turning curve), the
// band laid at the far end standard (one of one concentration), a signal below a
// U's reach left plain, a U's signal above both end standards left plain. Curves
// turning at a thousandth of their range.
TEST(CurveTurnsBand, ShortestCasesFound) {
    const struct {
        float lo, hi, c, a, signal;
    } cases[] = {
        {0, 0.1f, -0.001f, -48.7f, -48.700512f},
        {0, 0.4f, -0.351f, -49.5f, -49.555542f},
        {0, 0.1f, 0.001f, -48.5f, -48.5005f},
        {0, 0.1f, 0.001f, -50, -49.999477f},
    };
    for (const auto& k : cases) {
        const double v = k.lo + (k.hi - k.lo) / 1000.0;
        const float b = float(-2 * double(k.c) * v);
        EXPECT_EQ(judge(k.c, b, k.a, k.signal, k.lo, k.hi, TStdRange{k.lo, k.hi}), "") << "signal " << k.signal;
    }
}

// The curve of a zero standard that read a hair high (R squared 0.9998): it
// turns at about 0.05 of 0 to 10. Each sample's signal has one concentration
// there and reads plain; only reads in the band of some 0.0003 or below the
// curve's reach are marked. Its falling mirror alike.
TEST(CurveTurnsBand, ATurnAtTheVeryEdgeMarksOnlyItsBand) {
    DecimalSeparator() = '.';
    for (const bool falling : {false, true}) {
        SCOPED_TRACE(falling ? "falling mirror" : "rising");
        auto mirrored = [&](double s) { return float(falling ? 20 - s : s); };
        TStringTable g(calcol::Count, 20, 0, 1);
        int row = 1;
        for (const auto& [conc, signal] : test::HighZeroStandards()) {
            g.setCells(calcol::Include, row, "Yes");
            g.setCells(calcol::Conc, row, CalGeneral(conc));
            g.setCells(calcol::PkHt, row, CalFixed(mirrored(signal)));
            ++row;
        }
        TCalFitResult fit;
        FitCalibration(g, row, ftQuadratic, "Height", fit);
        ASSERT_TRUE(fit.TurnsAmongStandards(ftQuadratic));
        const double c = fit.Curvature, b = fit.Slope, a = fit.Intercept;
        const double v = -b / (2 * c);
        ASSERT_NEAR(v, 0.05, 0.01);
        auto y = [&](double x) { return (c * x + b) * x + a; };
        // Two concentrations: the band between the turn's signal and the zero standard's.
        EXPECT_LT(std::fabs(y(0) - y(v)), 1e-3);
        const struct {
            double signal; // of the rising curve
            bool marked;
            const char* what;
        } samples[] = {
            {0.5, false, "just above the band"},  {0.9, false, "near the lowest standards"},
            {2, false, "between standards"},      {3.6, false, "the standard of 5"},
            {7, false, "between standards"},      {9.5, false, "between standards"},
            {12.8, false, "the top standard"},    {0.3, true, "below the curve's reach"},
            {-1, true, "far below its reach"},
        };
        for (const auto& smp : samples) {
            const float s = mirrored(smp.signal);
            SCOPED_TRACE(testing::Message() << smp.what << ", signal " << s);
            const Reading got = read(fit.Curvature, fit.Slope, fit.Intercept, s, fit.Standards);
            EXPECT_EQ(got.turn == TPastTurn::Turns, smp.marked);
            if (!smp.marked)
                EXPECT_NEAR(y(got.conc), s, 1e-4);
            EXPECT_FALSE(fit.Extrapolated(s, 20, got.turn));
        }
        // Inside the band itself: marked.
        const float inBand = float((y(0) + y(v)) / 2);
        if (inBand != float(y(0)) && inBand != float(y(v)))
            EXPECT_EQ(read(fit.Curvature, fit.Slope, fit.Intercept, inBand, fit.Standards).turn, TPastTurn::Turns);
        // The page says where the band is.
        const QString text = CurveTurnsText(fit, ftQuadratic);
        EXPECT_TRUE(text.contains("the standard at 0")) << text.toStdString();
        EXPECT_TRUE(text.contains("two concentrations")) << text.toStdString();
    }
}

// The curves of end standards that read alike: a cap (2 to 10 reading 72, 78,
// 80, 78, 72) and a U (9, 3, 1, 3, 9). A signal below both ends of the cap, or
// above both ends of the U up to its 20 % limit (10.8, itself inside), is given
// one concentration below the lowest standard and one above the top by the
// curve: marked "Curve turns", not extrapolated, its value one of the two roots.
// Once stored plain with the root below the lowest standard.
TEST(CurveTurnsBand, ASignalBeyondBothEndsIsMarked) {
    DecimalSeparator() = '.';
    const struct {
        const char* what;
        std::vector<float> stdSignals; // of the standards 2, 4, 6, 8, 10
        std::vector<float> reads;
    } curves[] = {
        {"cap", {72, 78, 80, 78, 72}, {54, 57.6f, 68.4f, 71.99f}},
        {"U", {9, 3, 1, 3, 9}, {9.01f, 9.2f, 9.6f, 10, 10.43f, 10.8f}},
    };
    for (const auto& k : curves) {
        SCOPED_TRACE(k.what);
        TStringTable g(calcol::Count, 20, 0, 1);
        int row = 1;
        for (float y : k.stdSignals) {
            g.setCells(calcol::Include, row, "Yes");
            g.setCells(calcol::Conc, row, CalGeneral(float(2 * row)));
            g.setCells(calcol::PkHt, row, CalFixed(y));
            ++row;
        }
        TCalFitResult fit;
        FitCalibration(g, row, ftQuadratic, "Height", fit);
        ASSERT_TRUE(fit.TurnsAmongStandards(ftQuadratic));
        for (float s : k.reads) {
            SCOPED_TRACE(testing::Message() << "signal " << s);
            const Roots r = solve(fit.Curvature, fit.Slope, fit.Intercept, s, 2, 10);
            ASSERT_TRUE(r.reached);
            ASSERT_EQ(r.within, 0);
            const Reading got = read(fit.Curvature, fit.Slope, fit.Intercept, s, fit.Standards);
            EXPECT_EQ(got.turn, TPastTurn::Turns);
            EXPECT_FALSE(fit.Extrapolated(s, 20, got.turn));
            // One of its two roots, outside the standards.
            const double y = (double(fit.Curvature) * got.conc + fit.Slope) * got.conc + fit.Intercept;
            EXPECT_NEAR(y, s, 1e-3);
            EXPECT_TRUE(got.conc < 2 || got.conc > 10) << got.conc;
        }
    }
    // Past the U's limit: extrapolated as well.
    EXPECT_TRUE(SignalExtrapolated(std::nextafter(10.8f, 20.0f), 9, 1, false, 20));
    EXPECT_FALSE(SignalExtrapolated(10.8f, 9, 1, false, 20));
}

// Standards 0..10 fitted to a cap whose top lies near the standard of 10: the
// zero standard read 0.093333, the fit gives 0.09333304 there, a rounding step
// that puts its root just below 0. That reading is the zero standard's own
// concentration, unmarked; a signal one step further out has no root among the
// standards and is marked. The top standard read a hair off the fitted curve:
// its reading is reached at 8.84 and at 10.12, outside, so it is 8.84, plain.
TEST(CurveTurnsBand, AnEndIsWidenedOnlyByARoundingStep) {
    DecimalSeparator() = '.';
    const float standardReads[] = {0.093333f, 0.217494f, 0.334845f, 0.430038f, 0.510270f, 0.579763f,
                                   0.641403f, 0.679589f, 0.710661f, 0.722054f, 0.720869f};
    TStringTable g(calcol::Count, 20, 0, 1);
    int row = 1;
    for (float y : standardReads) {
        g.setCells(calcol::Include, row, "Yes");
        g.setCells(calcol::Conc, row, CalGeneral(float(row - 1)));
        g.setCells(calcol::PkHt, row, CalFixed(y));
        ++row;
    }
    TCalFitResult fit;
    FitCalibration(g, row, ftQuadratic, "Height", fit);
    ASSERT_TRUE(fit.TurnsAmongStandards(ftQuadratic));
    const double c = fit.Curvature, b = fit.Slope, a = fit.Intercept;
    auto y = [&](double x) { return (c * x + b) * x + a; };
    // The fit's rounding puts the zero standard's own signal past the far end.
    ASSERT_GT(y(0), double(standardReads[0]));
    Reading got = read(fit.Curvature, fit.Slope, fit.Intercept, standardReads[0], fit.Standards);
    EXPECT_EQ(got.turn, TPastTurn::None);
    EXPECT_EQ(got.conc, 0.0f);
    // Signals stepping out from the zero standard's reading: plain at 0 while the
    // root lies within a float step of 10 below 0, marked from the first beyond.
    const double step = double(std::nextafter(10.0f, 11.0f)) - 10.0;
    int plainOnes = 0;
    bool markedOne = false;
    for (float s = standardReads[0]; !markedOne; s = std::nextafter(s, -1.0f)) {
        ASSERT_GT(s, standardReads[0] - 1e-5f);
        const long double dd = (long double)b * b - 4.0L * c * ((long double)a - s);
        ASSERT_GT(dd, 0);
        const long double root = std::min((-b - std::sqrt(dd)) / (2.0L * c), (-b + std::sqrt(dd)) / (2.0L * c));
        const Reading at = read(fit.Curvature, fit.Slope, fit.Intercept, s, fit.Standards);
        if (root >= -step) {
            EXPECT_EQ(at.turn, TPastTurn::None) << s;
            EXPECT_EQ(at.conc, 0.0f) << s;
            ++plainOnes;
        } else {
            EXPECT_EQ(at.turn, TPastTurn::Turns) << s;
            markedOne = true;
        }
    }
    EXPECT_GT(plainOnes, 1);
    got = read(fit.Curvature, fit.Slope, fit.Intercept, standardReads[10], fit.Standards);
    EXPECT_EQ(got.turn, TPastTurn::None);
    EXPECT_NEAR(got.conc, 8.844, 1e-3);
    EXPECT_NEAR(y(got.conc), standardReads[10], 1e-6);
}
