#include "records/Calculations.h"

#include "platform/NumText.h"

#include <cmath>
#include <limits>

namespace tav {
namespace {

// The value stored as a 32-bit result, or 0 when it is not finite there.
float single(double v) {
    if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max()))
        return 0.0f;
    return static_cast<float>(v);
}

// a / b where a division by zero (also 0/0) counts as a failure.
bool divide(double a, double b, double& out) {
    if (b == 0.0 || !std::isfinite(a) || !std::isfinite(b))
        return false;
    out = a / b;
    return std::isfinite(out);
}

} // namespace

float CalcConcentration(int FitType, float Intercept, float Slope, float Signal, float Factor, float ReslopePct,
                        float Blank, float Curvature) {
    double k = 0;
    if (!divide(100.0, double(ReslopePct) + 100.0, k))
        return 0.0f;
    const double scale = k * double(Factor);
    const double net = double(Signal) - double(Blank);
    double q = 0;
    switch (FitType) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 6:
        if (!divide(net - double(Intercept), double(Slope), q))
            return 0.0f;
        return single(scale * q);
    case 4: // standard addition: the intercept does not enter
        if (!divide(net, double(Slope), q))
            return 0.0f;
        return single(scale * q);
    case 3: {
        // Root of Curvature x^2 + Slope x + Intercept = Signal - Blank on the branch the
        // curve starts on at 0, where the standards lie: +sqrt(d) for a rising curve,
        // -sqrt(d) for a falling one (the other root lies past the turning point).
        const double a = double(Intercept) - net, b = Slope, c = Curvature;
        if (c == 0.0) { // no curvature: the straight line
            if (!divide(-a, b, q))
                return 0.0f;
            return single(scale * q);
        }
        const double d = b * b - 4.0 * c * a;
        if (!std::isfinite(d))
            return 0.0f;
        if (d > 0) {
            // (-b +- sqrt(d)) / 2c loses every digit when c is tiny against b; the
            // same roots as -2a / (b +- sqrt(d)) do not, and there the sum cannot cancel.
            const double t = std::sqrt(d);
            const bool ok = b >= 0 ? divide(-2.0 * a, b + t, q) : divide(2.0 * a, t - b, q);
            if (!ok)
                return 0.0f;
        } else if (!divide(-b, 2.0 * c, q)) { // below the curve's turning point
            return 0.0f;
        }
        return single(scale * q);
    }
    default:
        return 0.0f;
    }
}

float CalcPeakArea(int Count, float Sum, float Baseline, float Step) {
    return single((double(Sum) - double(Count) * double(Baseline)) * double(Step));
}

void CalcStdDev(float& SD, int N, QString& Text, float SumSq, float Sum) {
    SD = 0.0f;
    double meanSq = 0, variance = 0;
    if (divide(double(Sum) * double(Sum), double(N), meanSq) &&
        divide(double(SumSq) - meanSq, double(N) - 1.0, variance) && variance >= 0.0)
        SD = single(std::sqrt(variance));
    Text = FloatToStrFixed(SD, 7, 6);
}

void CalcStdDev(float& SD, const std::vector<float>& Values, QString& Text) {
    SD = 0.0f;
    const size_t n = Values.size();
    if (n >= 2) {
        // Two passes: the mean first, then the squares of the deviations from it.
        // Sums of x and x^2 cancel; this way equal values give exactly 0.
        double sum = 0;
        for (float v : Values)
            sum += double(v);
        const double mean = sum / double(n);
        double sq = 0;
        for (float v : Values)
            sq += (double(v) - mean) * (double(v) - mean);
        if (std::isfinite(mean) && std::isfinite(sq))
            SD = single(std::sqrt(sq / double(n - 1)));
    }
    Text = FloatToStrFixed(SD, 7, 6);
}

void CalcRsd(float& Rsd, QString& Text, float SD, float Mean) {
    double q = 0;
    Rsd = divide(double(SD), double(Mean), q) ? single(q * 100.0) : 0.0f;
    Text = FloatToStrFixed(Rsd, 7, 2);
}

float CalcXIntercept(float Intercept, float Slope) {
    return CalcConcentration(0, Intercept, Slope, 0, 1, 0, 0, 0);
}

float CalcRSquared(TRealPointArray& Points, float Curvature, float Slope, float Intercept) {
    double sumY = 0;
    for (TRealPoint& p : Points) {
        const double x = p.X;
        const double yy = double(Curvature) * x * x + double(Slope) * x + double(Intercept);
        if (!std::isfinite(yy) || std::fabs(yy) > double(std::numeric_limits<float>::max()))
            return 0.0f;
        p.YY = static_cast<float>(yy);
        sumY += p.Y;
    }
    double mean = 0;
    if (!divide(sumY, double(Points.size()), mean))
        return 0.0f;
    double ssRes = 0, ssTot = 0;
    for (const TRealPoint& p : Points) {
        ssRes += (double(p.Y) - p.YY) * (double(p.Y) - p.YY);
        ssTot += (double(p.Y) - mean) * (double(p.Y) - mean);
    }
    double q = 0;
    if (!divide(ssRes, ssTot, q))
        return 0.0f;
    return single(1.0 - q);
}

} // namespace tav
