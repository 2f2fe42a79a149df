#include "platform/MathUtil.h"

#include <cmath>
#include <limits>

namespace tav {
namespace {

// 2^63 as a double; every double below it converts to int64 without overflow.
constexpr double kTwo63 = 9223372036854775808.0;

int64_t toInt64(double whole) {
    if (std::isnan(whole))
        return 0;
    if (whole >= kTwo63)
        return std::numeric_limits<int64_t>::max();
    if (whole < -kTwo63)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(whole);
}

} // namespace

int64_t Rnd(double x) {
    // nearbyint follows the default rounding mode, which is to nearest, ties to even.
    return toInt64(std::nearbyint(x));
}

int64_t Trunc(double x) { return toInt64(std::trunc(x)); }

double Frac(double x) { return std::isfinite(x) ? x - std::trunc(x) : 0.0; }

double FiniteOrZero(double x) { return std::isfinite(x) ? x : 0.0; }

float FiniteOrZero(float x) { return std::isfinite(x) ? x : 0.0f; }

} // namespace tav
