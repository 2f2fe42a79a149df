#pragma once
#include <QString>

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

// Fit types 0..6 (Least Squares, EWSA, Method 1631 (EWSA), Quadratic, Std Addition,
// Method 1631 (Least Squares), 245.7); any other gives 0. Factor is the dilution
// (1 = none), ReslopePct the reslope factor in per cent (+10 divides by 1.1).
float CalcConcentration(int FitType, float Intercept, float Slope, float Signal, float Factor, float ReslopePct,
                        float Blank, float Curvature);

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
