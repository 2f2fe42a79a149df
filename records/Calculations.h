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
    // The signals the standards at each end read (as the fit took them), when
    // known. A reading equal to one of one end keeps that standard's concentration:
    // the fit's rounding must not put a standard's own signal past the turn.
    static constexpr int MaxEndSignals = 11;
    std::array<float, MaxEndSignals> LoSignals{}, HiSignals{};
    int LoSignalCount = 0, HiSignalCount = 0;
    // The intercept of the fit those signals were read against: a reading with a
    // blank taken off (intercept 0) is compared on the same footing.
    float SignalIntercept = 0;
    void addEndSignal(float conc, float signal) {
        if (conc == Lo && LoSignalCount < MaxEndSignals)
            LoSignals[size_t(LoSignalCount++)] = signal;
        if (conc == Hi && HiSignalCount < MaxEndSignals)
            HiSignals[size_t(HiSignalCount++)] = signal;
    }
};

// The range of a stored calibration's included standards; blanks are stored with
// their codes (-1996 .. -6996) and take no part. With a measure mode ("Height",
// "AvHeight", "Area"), the end standards' signals of that mode too, read against
// the fit of intercept fitIntercept.
template <int P>
TStdRange StandardsRange(const TCalibrationRecT<P>& cal, const QString& measureMode = QString(),
                         float fitIntercept = 0) {
    TStdRange r;
    std::vector<const TCalPointRec*> used;
    for (int i = 0; i < cal.pointCount(); ++i) {
        const TCalPointRec& p = cal.CalPoints[size_t(i)];
        if (p.Include.str().compare(QLatin1String("yes"), Qt::CaseInsensitive) != 0 || !std::isfinite(p.Conc))
            continue;
        bool blank = false;
        for (int k = 1; k <= 6; ++k)
            blank = blank || std::round(p.Conc) == BlankConcCode(k);
        if (blank)
            continue;
        r.Lo = used.empty() ? p.Conc : std::min(r.Lo, p.Conc);
        r.Hi = used.empty() ? p.Conc : std::max(r.Hi, p.Conc);
        used.push_back(&p);
    }
    r.SignalIntercept = fitIntercept;
    const bool height = measureMode == QLatin1String("Height") || measureMode == QLatin1String("AvHeight");
    if (height || measureMode == QLatin1String("Area"))
        for (const TCalPointRec* p : used)
            r.addEndSignal(p->Conc, height ? p->PkHt : p->PkArea);
    return r;
}

// X of Curvature x^2 + Slope x + Intercept = Signal (Curvature not 0) on the branch
// of the turning point where the standards lie; when the curve turns among them,
// the branch that holds the larger part of their range. A signal beyond the
// turning point (no real root) gives the turning point. False on an arithmetic
// failure.
bool QuadraticRoot(double Intercept, double Slope, double Curvature, double Signal, TStdRange Standards, double& X);

// The quadratic never reaches Signal: it lies beyond the turning point's signal.
bool QuadraticUnreached(double Intercept, double Slope, double Curvature, double Signal);

// Where a signal lies that a quadratic gives no single concentration for: nowhere
// (the curve reaches it once, or there is no quadratic), beyond the top standard in
// the curve's direction (never reached, the turning point at the top end of the
// branch the standards are read on, outside them), on the side of the lowest
// standard (never reached, the turning point at its low end, outside them), where
// it counts as a straight line's signal below its intercept; or, for a curve that
// turns among its standards, any signal it gives other than one concentration
// within them: in the band between the turning point's signal and the nearer end
// standard's (two), beyond the turning point's signal (none), or beyond the
// farther end standard's signal (none: one below the lowest standard and one
// above the top, where a sample rolled over by a high concentration reads alike):
// Turns. A Turns signal is not over range by the curve; dilution does not bring it
// onto the curve (only the top standard's limit may still call it extrapolated).
enum class TPastTurn { None, TopSide, LowSide, Turns };
TPastTurn QuadraticPastTurn(double Intercept, double Slope, double Curvature, double Signal, TStdRange Standards);

// A quadratic (fit type 3) that turns between its lowest and its top standard:
// there a signal can lie on both sides of the turning point, and the fit gives no
// single concentration for it. Standards as StandardsRange gives them.
bool QuadraticTurnsAmong(int FitType, float Slope, float Curvature, TStdRange Standards);

// Fit types 0..6 (Least Squares, EWSA, Method 1631 (EWSA), Quadratic, Std Addition,
// Method 1631 (Least Squares), 245.7); any other gives 0. Factor is the dilution
// (1 = none), ReslopePct the reslope factor in per cent (+10 divides by 1.1).
// Standards: the range of the calibration's standards, for the quadratic's branch.
// PastTurn (when given) tells whether and on which side a quadratic never reaches
// the signal (less the blank): the result is then the turning point's concentration.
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
