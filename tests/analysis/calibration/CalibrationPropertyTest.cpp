#include "analysis/calibration/CalibrationFit.h"
#include "common/BoundedCheck.h"
#include "platform/NumText.h"
#include "records/Calculations.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tav;

namespace {

struct Standard {
    float conc;
    float signal;
};

TStringTable gridOf(const std::vector<Standard>& stds) {
    TStringTable g(calcol::Count, 20, 0, 1);
    int r = 1;
    for (const Standard& s : stds) {
        g.setCells(calcol::Include, r, "Yes");
        g.setCells(calcol::Conc, r, CalGeneral(s.conc));
        g.setCells(calcol::PkHt, r, CalFixed(s.signal));
        ++r;
    }
    return g;
}

// The signal the fit gives a concentration, as the concentration routine inverts it.
double signalOf(int fitType, const TCalFitResult& fit, double conc) {
    switch (fitType) {
    case ftQuadratic: return (double(fit.Curvature) * conc + double(fit.Slope)) * conc + double(fit.Intercept);
    case ftStdAddition: return double(fit.Slope) * conc;
    case ftM1631EWSA:
    case ftM1631LeastSquares: return double(fit.Slope) * conc + double(fit.BubbleBlank);
    default: return double(fit.Slope) * conc + double(fit.Intercept);
    }
}

// What one generated calibration and its samples must satisfy. Returns a
// description of the first broken rule, empty when all hold.
std::string judge(int fitType, const std::vector<Standard>& stds, const std::vector<float>& samples, bool exact) {
    DecimalSeparator() = '.';
    TStringTable g = gridOf(stds);
    TCalFitResult fit;
    FitCalibration(g, int(stds.size()) + 1, fitType, "Height", fit);
    if (!fit.HasSlope(fitType))
        return {}; // refused by every recalculation
    if (fit.TurnsAmongStandards(fitType))
        return CurveTurnsText(fit, fitType).isEmpty() ? "a curve turning among its standards is not told" : "";
    float lowY = 0, highY = 0, topSignal = 0, topConc = -1e30f;
    for (size_t i = 0; i < stds.size(); ++i) {
        // As the fit read them from the grid.
        const float x = float(QString(CalGeneral(stds[i].conc)).toDouble());
        const float y = float(QString(CalFixed(stds[i].signal)).toDouble());
        lowY = i == 0 ? y : std::min(lowY, y);
        highY = i == 0 ? y : std::max(highY, y);
        if (x > topConc) {
            topConc = x;
            topSignal = y;
        }
    }
    const float blank = fit.BubbleBlank;
    auto concOf = [&](float s, TPastTurn& pt) {
        return CalcConcentration(fitType, fit.Intercept, fit.Slope, s, 1, 0, blank, fit.Curvature, fit.Standards, &pt);
    };
    std::vector<float> all = samples;
    all.push_back(topSignal);
    for (float s : all) {
        TPastTurn pt = TPastTurn::None;
        const float conc = concOf(s, pt);
        const std::string at = " (signal " + std::to_string(s) + ", conc " + std::to_string(conc) + ")";
        if (!std::isfinite(conc))
            return "no finite concentration" + at;
        if (pt == TPastTurn::None) {
            const double back = signalOf(fitType, fit, conc);
            const double tol = 2e-4 * (std::fabs(double(s)) + std::fabs(double(highY)) + std::fabs(double(lowY)) + 1);
            if (!(std::fabs(back - double(s)) <= tol))
                return "the concentration maps back to " + std::to_string(back) + at;
        } else if (pt == TPastTurn::LowSide && !(conc <= fit.Standards.Lo + 1e-3f * (1 + std::fabs(fit.Standards.Lo)))) {
            return "a signal the curve never reaches below its lowest standard reads above it" + at;
        }
        const bool beyond = fit.Falling ? s < lowY : s > highY;
        const bool extrapolated = fit.Extrapolated(s, 0, pt);
        if (beyond && !extrapolated)
            return "beyond every standard but not extrapolated" + at;
        if (extrapolated && !beyond && pt != TPastTurn::TopSide)
            return "extrapolated within the standards" + at;
    }
    // Standards exactly on a curve of the fit's own family: the top one reads
    // back, where the fit's 32-bit sums of x and y hold the standards' differences
    // (signals 1 % apart of their size or more; closer, those sums' rounding moves
    // the curve by as much as the standards differ).
    const float spread = highY - lowY, size = std::max(std::fabs(highY), std::fabs(lowY));
    if (exact && fitType != ftStdAddition && spread >= 0.01f * size) {
        TPastTurn pt = TPastTurn::None;
        const float conc = concOf(topSignal, pt);
        const float range = fit.Standards.Hi - fit.Standards.Lo;
        if (!(std::fabs(conc - topConc) <= 1e-3f * (std::fabs(topConc) + range + 1)))
            return "the top standard " + std::to_string(topConc) + " reads back as " + std::to_string(conc);
    }
    return {};
}

} // namespace

// Random calibrations of every fit type, rising and falling, of 2 to 8 standards,
// on their family's curve or with up to 8 % noise, and random samples around and
// beyond them: a concentration the curve gives maps back to its signal; a signal
// beyond every standard is extrapolated, and only then (or where the curve never
// reaches it on the top standard's side); a curve turning among its standards is
// told; with exact standards the top standard reads back as itself.
TEST(CalibrationProperty, ConcentrationsMapBackAndExtrapolationIsBeyondTheTopStandard) {
    const bool ok = test::BoundedCheck("calibrations and samples", 400, [] {
        const int fitType = *rc::gen::element(0, 1, 2, 3, 4, 5, 6);
        const int n = *rc::gen::inRange(2, 9);
        const bool falling = *rc::gen::arbitrary<bool>();
        const bool exact = *rc::gen::arbitrary<bool>();
        const bool throughZero = fitType == ftEWSA || fitType == ftM1631EWSA || fitType == ftM1631LeastSquares ||
                                 fitType == ft2457;
        // Concentrations in tenths, rising, distinct.
        std::vector<float> concs;
        int tenths = *rc::gen::inRange(0, 50);
        for (int i = 0; i < n; ++i) {
            concs.push_back(float(tenths) / 10.0f);
            tenths += *rc::gen::inRange(1, 200);
        }
        const double a = throughZero ? 0.0 : *rc::gen::inRange(-500, 500) / 10.0;
        const double b = (falling ? -1.0 : 1.0) * *rc::gen::inRange(1, 400) / 10.0;
        const double c = fitType == ftQuadratic ? *rc::gen::inRange(-300, 300) / 1000.0 : 0.0;
        const int noisePct = exact ? 0 : *rc::gen::inRange(0, 9);
        std::vector<Standard> stds;
        for (float x : concs) {
            double y = a + b * x + c * x * x;
            if (noisePct > 0)
                y += std::fabs(y) * noisePct / 100.0 * (*rc::gen::inRange(-1000, 1001) / 1000.0);
            stds.push_back({x, float(std::round(y * 1e4) / 1e4)});
        }
        float lo = stds[0].signal, hi = stds[0].signal;
        for (const Standard& s : stds) {
            lo = std::min(lo, s.signal);
            hi = std::max(hi, s.signal);
        }
        const double span = std::max(1.0, double(hi - lo));
        std::vector<float> samples;
        const int k = *rc::gen::inRange(1, 7);
        for (int i = 0; i < k; ++i)
            samples.push_back(float(lo - span + 3 * span * (*rc::gen::inRange(0, 10001) / 10000.0)));
        RC_TAG(fitType);
        const std::string broken = judge(fitType, stds, samples, exact);
        if (!broken.empty())
            RC_FAIL(broken);
    });
    EXPECT_TRUE(ok);
}

// Found by the generated calibrations: standards that all read below 0 had 0 as
// their top signal, so a signal between the top standard's and 0 was not
// extrapolated; and the allowance above the top standard moved such a limit
// down instead of up.
TEST(CalibrationProperty, StandardsBelowZeroHaveTheirOwnTopSignal) {
    DecimalSeparator() = '.';
    TStringTable g = gridOf({{0, -50}, {0.1f, -49.99f}});
    TCalFitResult fit;
    FitCalibration(g, 3, ftLeastSquares, "Height", fit);
    EXPECT_FLOAT_EQ(fit.HighStdPkHt, -49.99f);
    EXPECT_TRUE(fit.Extrapolated(-49.9899f, 0));
    EXPECT_FALSE(fit.Extrapolated(-49.995f, 0));
    // 20 % above a top signal of -50 is -40, not -60.
    EXPECT_FALSE(SignalExtrapolated(-45, -50, -60, false, 20));
    EXPECT_TRUE(SignalExtrapolated(-39, -50, -60, false, 20));
    EXPECT_TRUE(SignalExtrapolated(121, 100, 10, false, 20));
    EXPECT_FALSE(SignalExtrapolated(120, 100, 10, false, 20));
}
