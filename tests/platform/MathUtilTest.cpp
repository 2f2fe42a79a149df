/*
 * Checks conversions from double to 64-bit integers and the helpers that deal with fractions and
 * non-finite values. Rnd and Trunc run over one table, so halves, signs and sizes beyond 32 bits
 * are compared side by side.
 */
#include "platform/MathUtil.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

TEST(MathUtil, RndTakesHalvesToTheEvenNeighbour) {
    struct Case {
        double x;
        int64_t rnd, trunc;
    } cases[] = {
        {0.5, 0, 0},      {1.5, 2, 1},       {2.5, 2, 2},        {37.5, 38, 37},   {62.5, 62, 62},
        {223.5, 224, 223}, {-0.5, 0, 0},     {-1.5, -2, -1},     {-2.5, -2, -2},   {2.4999, 2, 2},
        {2.5001, 3, 2},    {-2.7, -3, -2},   {0.0, 0, 0},        {1e15 + 0.5, 1000000000000000, 1000000000000000},
        {4294967296.5, 4294967296, 4294967296},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(tav::Rnd(c.x), c.rnd);
        EXPECT_EQ(tav::Trunc(c.x), c.trunc);
    }
}

TEST(MathUtil, ValuesThatAreNoIntegerNeverTrap) {
    constexpr auto kMax = std::numeric_limits<int64_t>::max();
    constexpr auto kMin = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(tav::Rnd(NAN), 0);
    EXPECT_EQ(tav::Trunc(NAN), 0);
    // Values beyond the 64-bit range stop at its nearest end, while NAN, which has no side, gives
    // 0.
    EXPECT_EQ(tav::Rnd(INFINITY), kMax);
    EXPECT_EQ(tav::Rnd(-INFINITY), kMin);
    EXPECT_EQ(tav::Trunc(1e300), kMax);
    EXPECT_EQ(tav::Trunc(-1e300), kMin);
    EXPECT_DOUBLE_EQ(tav::Frac(-2.25), -0.25);
    EXPECT_EQ(tav::Frac(INFINITY), 0.0);
    // 1 / min is about 4.5e307, so multiplying by 1e300 overflows to infinity.
    EXPECT_EQ(tav::FiniteOrZero(1.0 / std::numeric_limits<double>::min() * 1e300), 0.0);
    EXPECT_EQ(tav::FiniteOrZero(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(tav::FiniteOrZero(3.5f), 3.5f);
}
