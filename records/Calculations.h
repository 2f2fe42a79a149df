#pragma once
#include "records/MethodRecords.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// Concentration and statistics routines of calibrations and results. None keeps
// state or shows a message; an arithmetic failure (division by zero, an invalid
// operation, an overflow of the 32-bit result) gives 0.
namespace tav {

// One calibration point as the fit sees it.
struct TRealPoint {
    float X = 0;  // concentration of the standard
    float Y = 0;  // its measured signal
    float YY = 0; // the fitted curve's signal at X, filled in by CalcRSquared
};
using TRealPointArray = std::vector<TRealPoint>;

// The concentrations a calibration's standards span (included points, blanks left
// out). A quadratic turns: its signal is inverted on the branch the standards lie
// on. Lo = Hi = 0 (nothing known) keeps the branch through x = 0.
struct TStdRange {
    float Lo = 0;
    float Hi = 0;
};

// The range of a stored calibration's included standards; blanks are stored with
// their codes (-1996 .. -6996) and take no part.
template <int P>
TStdRange StandardsRange(const TCalibrationRecT<P>& cal) {
    TStdRange r;
    bool any = false;
    for (int i = 0; i < cal.pointCount(); ++i) {
        const TCalPointRec& p = cal.CalPoints[size_t(i)];
        if (p.Include.str().compare(QLatin1String("yes"), Qt::CaseInsensitive) != 0 || !std::isfinite(p.Conc))
            continue;
        bool blank = false;
        for (int k = 1; k <= 6; ++k)
            blank = blank || std::round(p.Conc) == BlankConcCode(k);
        if (blank)
            continue;
        r.Lo = any ? std::min(r.Lo, p.Conc) : p.Conc;
        r.Hi = any ? std::max(r.Hi, p.Conc) : p.Conc;
        any = true;
    }
    return r;
}

// The quadratic never reaches Signal: it lies beyond the turning point's signal.
bool QuadraticUnreached(double Intercept, double Slope, double Curvature, double Signal);

// Where a signal lies that a quadratic gives no single concentration for: nowhere
// (the curve reaches it once, or there is no quadratic), beyond the top standard in
// the curve's direction (never reached, the turning point at the top end of the
// branch the standards are read on, outside them), on the side of the lowest
// standard (never reached, the turning point at its low end, outside them), where
// it counts as a straight line's signal below its intercept; or, for a curve that
// turns among its standards, any signal it does not give exactly one
// concentration within them (two, or none): Turns. A Turns signal is not over
// range by the curve; dilution does not bring it onto the curve (only the top
// standard's limit may still call it extrapolated).
enum class TPastTurn { None, TopSide, LowSide, Turns };

// What a quadratic c x^2 + b x + a gives one signal: the one reading rule of the
// run, every recalculation and the calibration's own read-back. X is the root on
// the branch of the turning point where the standards lie (where the curve turns
// among them, the branch that holds the larger part of their range; a signal
// beyond the turning point gives the turning point). On a curve that turns among
// its standards a signal is plain only where the curve gives it exactly one
// concentration between the lowest and the top standard, each end widened by one
// rounding step of a concentration there (QuadraticEndWidening); that one is X,
// clamped to the standards. Ok is false on an arithmetic failure.
struct TQuadraticReading {
    double X = 0;
    TPastTurn PastTurn = TPastTurn::None;
    bool Ok = false;
};
TQuadraticReading ReadQuadratic(double Intercept, double Slope, double Curvature, double Signal, TStdRange Standards);

// How far a root may lie beyond an end standard and still be that standard's: one
// step of a single-precision concentration at the larger of the ends (the result
// as stored), so that the fit's own rounding does not put a standard's reading
// outside the standards.
double QuadraticEndWidening(TStdRange Standards);

// A quadratic (fit type 3) that turns between its lowest and its top standard:
// there a signal can lie on both sides of the turning point, and the fit gives no
// single concentration for it. Standards as StandardsRange gives them.
bool QuadraticTurnsAmong(int FitType, float Slope, float Curvature, TStdRange Standards);

// Fit types 0..6 (Least Squares, EWSA, Method 1631 (EWSA), Quadratic, Std Addition,
// Method 1631 (Least Squares), 245.7); any other gives 0. Factor is the dilution
// (1 = none), ReslopePct the reslope factor in per cent (+10 divides by 1.1).
// Standards: the range of the calibration's standards, for the quadratic's branch.
// PastTurn (when given) is the quadratic's mark of the signal less the blank
// (ReadQuadratic's): every caller takes a curve's value and mark from here.
float CalcConcentration(int FitType, float Intercept, float Slope, float Signal, float Factor, float ReslopePct,
                        float Blank, float Curvature, TStdRange Standards = {}, TPastTurn* PastTurn = nullptr);

// Whether a calibration's signal falls as the concentration rises: a straight
// line by its slope, a quadratic by its signals at the lowest and the top standard
// (by its slope at the lowest when they coincide). A flat one counts as rising.
bool CalibrationFalls(int FitType, float Intercept, float Slope, float Curvature, TStdRange Standards);

// A sample's signal beyond the top standard by more than AbovePct per cent: above
// the highest standard signal on a rising calibration, below the lowest (the top
// standard's) on a falling one. A signal at the limit is not extrapolated.
bool SignalExtrapolated(float Signal, float HighStdSignal, float LowStdSignal, bool Falls, float AbovePct);

// The judgement of a sample that starts the over-range handling, one rule for the
// run and every recalculation: its signal lies beyond the top standard by more
// than AbovePct (SignalExtrapolated), or the quadratic never reaches it on the top
// standard's side (PastTurn from CalcConcentration). A signal the quadratic never
// reaches on the lowest standard's side is not extrapolated, nor is one a curve
// turning among its standards never reaches (Turns: no dilution brings it on).
bool SampleExtrapolated(float Signal, float HighStdSignal, float LowStdSignal, bool Falls, float AbovePct,
                        TPastTurn PastTurn);

// (Sum - Count x Baseline) x Step.
float CalcPeakArea(int Count, float Sum, float Baseline, float Step);

// Sample standard deviation from the sum of squares and the sum of N values;
// Text is SD as fixed 7/6 text. Sums of x and x^2 cancel when the values lie close
// together; where the values are at hand, use the form below.
void CalcStdDev(float& SD, int N, QString& Text, float SumSq, float Sum);
// The same from the values themselves, computed stably: equal values give exactly 0.
void CalcStdDev(float& SD, const std::vector<float>& Values, QString& Text);

// Rsd = SD / Mean x 100; Text is Rsd as fixed 7/2 text.
void CalcRsd(float& Rsd, QString& Text, float SD, float Mean);

// -Intercept / Slope (0 when the slope is 0).
float CalcXIntercept(float Intercept, float Slope);

// Coefficient of determination of Curvature x X^2 + Slope x X + Intercept over the
// points; writes YY of every point. 0 when all Y are equal or there are no points.
float CalcRSquared(TRealPointArray& Points, float Curvature, float Slope, float Intercept);

} // namespace tav
