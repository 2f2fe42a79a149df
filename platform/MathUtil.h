#pragma once
#include <cstdint>

// Integer conversions of floating-point values as the stored formulas define them.
// None of them traps: a value that is not a number gives 0, a value beyond the
// 64-bit range gives the nearest end of that range.
namespace tav {

// Nearest integer, halves to the even neighbour (Rnd(37.5) = 38, Rnd(62.5) = 62).
int64_t Rnd(double x);

// Integer part, toward zero (Trunc(-2.7) = -2).
int64_t Trunc(double x);

// Fractional part with the sign of x (Frac(-2.25) = -0.25); 0 for non-finite x.
double Frac(double x);

// x itself when finite, else 0: the value a formula gives when its arithmetic fails.
double FiniteOrZero(double x);
float FiniteOrZero(float x);

} // namespace tav
