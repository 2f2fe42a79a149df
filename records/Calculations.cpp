#include "records/Calculations.h"

#include "platform/NumText.h"

#include <algorithm>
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

// +1: the branch right of the turning point at vertex, -1: left of it, 0: no side
// (take the root nearer 0, which is the branch through 0).
int standardsBranch(double vertex, TStdRange r) {
    const double lo = std::min(r.Lo, r.Hi), hi = std::max(r.Lo, r.Hi);
    const double right = std::max(0.0, hi - std::max(lo, vertex));
    const double left = std::max(0.0, std::min(hi, vertex) - lo);
    if (right != left)
        return right > left ? 1 : -1;
    if (lo > vertex)
        return 1;
    if (hi < vertex)
        return -1;
    return 0;
}

} // namespace

bool QuadraticUnreached(double Intercept, double Slope, double Curvature, double Signal) {
    const double a = Intercept - Signal, b = Slope, c = Curvature;
    const double d = b * b - 4.0 * c * a;
    // A signal at the turning point itself may come out a rounding below it.
    return c != 0.0 && std::isfinite(d) && d < 0 && -d > 1e-12 * (b * b + std::fabs(4.0 * c * a));
}

double QuadraticEndWidening(TStdRange Standards) {
    const float end = std::max(std::fabs(Standards.Lo), std::fabs(Standards.Hi));
    if (!std::isfinite(end))
        return 0;
    return double(std::nextafter(end, std::numeric_limits<float>::infinity())) - double(end);
}

TQuadraticReading ReadQuadratic(double Intercept, double Slope, double Curvature, double Signal, TStdRange Standards) {
    TQuadraticReading out;
    const double a = Intercept - Signal, b = Slope, c = Curvature;
    const double d = b * b - 4.0 * c * a;
    double vertex = 0;
    if (!std::isfinite(d) || c == 0.0 || !divide(-b, 2.0 * c, vertex))
        return out;
    const int branch = standardsBranch(vertex, Standards);
    const bool turns = QuadraticTurnsAmong(3, float(Slope), float(Curvature), Standards);
    if (d <= 0) { // at or beyond the turning point
        out.X = vertex;
        out.Ok = true;
    } else {
        // (-b +- sqrt(d)) / 2c loses every digit when c is tiny against b; the root
        // nearer 0 as -2a / (b +- sqrt(d)) does not, and there the sum cannot cancel.
        const double t = std::sqrt(d);
        double nearRoot = 0, farRoot = 0;
        const bool nearOk = b >= 0 ? divide(-2.0 * a, b + t, nearRoot) : divide(2.0 * a, t - b, nearRoot);
        const bool farOk = b >= 0 ? divide(-(b + t), 2.0 * c, farRoot) : divide(t - b, 2.0 * c, farRoot);
        if (branch == 0 || !farOk) {
            out.X = nearRoot;
            out.Ok = nearOk;
        } else if (nearOk) {
            out.X = branch > 0 ? std::max(nearRoot, farRoot) : std::min(nearRoot, farRoot);
            out.Ok = true;
        }
        if (turns && nearOk && farOk) {
            // Plain only where exactly one root lies among the standards, an end
            // widened by a rounding step; that root, on the standard at most.
            const double lo = std::min(Standards.Lo, Standards.Hi), hi = std::max(Standards.Lo, Standards.Hi);
            const double w = QuadraticEndWidening(Standards);
            auto among = [&](double x) { return x >= lo - w && x <= hi + w; };
            if (among(nearRoot) != among(farRoot)) {
                out.X = std::clamp(among(nearRoot) ? nearRoot : farRoot, lo, hi);
                return out;
            }
        }
    }
    if (turns) {
        // Two concentrations among the standards, or none: the branch's value, marked.
        out.PastTurn = TPastTurn::Turns;
        return out;
    }
    if (!QuadraticUnreached(Intercept, Slope, Curvature, Signal))
        return out;
    // The branch the standards are read on: left of the turning point it is the top
    // end of that branch, right of it the low end. Without a side, the branch
    // through 0.
    const int side = branch != 0 ? branch : vertex > 0 ? -1 : 1;
    out.PastTurn = side < 0 ? TPastTurn::TopSide : TPastTurn::LowSide;
    return out;
}

bool QuadraticTurnsAmong(int FitType, float Slope, float Curvature, TStdRange Standards) {
    if (FitType != 3 || Curvature == 0.0f || !std::isfinite(Curvature) || !std::isfinite(Slope))
        return false;
    double vertex = 0;
    if (!divide(-double(Slope), 2.0 * double(Curvature), vertex))
        return false;
    const double lo = std::min(Standards.Lo, Standards.Hi), hi = std::max(Standards.Lo, Standards.Hi);
    return vertex > lo && vertex < hi;
}

bool CalibrationFalls(int FitType, float Intercept, float Slope, float Curvature, TStdRange Standards) {
    if (FitType != 3 || Curvature == 0.0f)
        return Slope < 0;
    const double lo = std::min(Standards.Lo, Standards.Hi), hi = std::max(Standards.Lo, Standards.Hi);
    auto y = [&](double x) { return (double(Curvature) * x + double(Slope)) * x + double(Intercept); };
    if (hi > lo)
        return y(hi) < y(lo);
    return 2.0 * double(Curvature) * lo + double(Slope) < 0;
}

bool SignalExtrapolated(float Signal, float HighStdSignal, float LowStdSignal, bool Falls, float AbovePct) {
    // The limit as a share of the top standard's signal, in single precision as it
    // always was (a top signal below 0 moves away from 0 too), computed once and
    // compared exactly: the limit itself lies inside, the next float beyond it out.
    auto beyond = [](float signal, float top, float pct, int outward) {
        const float share = (top >= 0 ? outward : -outward) * (pct / 100.0f);
        const float limit = top * (1.0f + share);
        return outward > 0 ? signal > limit : signal < limit;
    };
    return Falls ? beyond(Signal, LowStdSignal, AbovePct, -1) : beyond(Signal, HighStdSignal, AbovePct, 1);
}

bool SampleExtrapolated(float Signal, float HighStdSignal, float LowStdSignal, bool Falls, float AbovePct,
                        TPastTurn PastTurn) {
    return PastTurn == TPastTurn::TopSide || SignalExtrapolated(Signal, HighStdSignal, LowStdSignal, Falls, AbovePct);
}

float CalcConcentration(int FitType, float Intercept, float Slope, float Signal, float Factor, float ReslopePct,
                        float Blank, float Curvature, TStdRange Standards, TPastTurn* PastTurn) {
    if (PastTurn)
        *PastTurn = TPastTurn::None;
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
        if (Curvature == 0.0f) { // no curvature: the straight line
            if (!divide(net - double(Intercept), double(Slope), q))
                return 0.0f;
            return single(scale * q);
        }
        const TQuadraticReading read = ReadQuadratic(Intercept, Slope, Curvature, net, Standards);
        if (PastTurn)
            *PastTurn = read.PastTurn;
        if (!read.Ok)
            return 0.0f;
        return single(scale * read.X);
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
