#pragma once
// Quadratic calibrations of three standards that lie on their curve, rising and
// falling, opening up and down, turning below, among and above the standards; and
// the concentrations their signals must give. Shared by the calculation, the fit,
// the run's evaluation and the recalculation tests. Signals are whole tenths, as
// the simulated analyser reads them.
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace tav::test {

struct QuadraticCase {
    const char* what;
    std::array<float, 3> conc;   // the standards
    std::array<float, 3> signal; // their signals, on the curve
    std::array<float, 3> back;   // what each standard's signal gives back on the standards' branch
    std::vector<std::pair<float, float>> samples; // signal, concentration
};


inline const std::vector<QuadraticCase>& QuadraticCases() {
    static const std::vector<QuadraticCase> cases = {
        // y = x^2/6 - x/2 + 4/3: rises from its turning point at 1.5, below the standards.
        {"rising, opening up, turning below the standards",
         {2, 4, 8}, {1, 2, 8}, {2, 4, 8}, {{8.0f, 8.0f}, {5.0f, 6.424429f}}},
        // y = x^2/2 + x + 1, turning at -1.
        {"rising, opening up, turning below 0", {1, 2, 4}, {2.5f, 5, 13}, {1, 2, 4}, {{9.0f, 3.123106f}}},
        // y = -x^2/2 + 2x + 20, turning at 2.
        {"falling, opening down, turning below the standards",
         {3, 5, 8}, {21.5f, 17.5f, 4}, {3, 5, 8}, {{10.0f, 6.898979f}}},
        // y = -x^2/2 - x + 20, turning at -1.
        {"falling, opening down, turning below 0", {1, 2, 4}, {18.5f, 16, 8}, {1, 2, 4}, {{12.0f, 3.123106f}}},
        // y = x^2/2 - 6x + 20, turning at 6.
        {"falling, opening up, turning above the standards",
         {1, 2, 4}, {14.5f, 10, 4}, {1, 2, 4}, {{7.0f, 2.837722f}}},
        // y = -x^2/5 + 3x, turning at 7.5.
        {"rising, opening down, turning above the standards",
         {1, 2, 5}, {2.8f, 5.2f, 10}, {1, 2, 5}, {{7.0f, 2.890228f}}},
        // y = x^2/2 - 2x + 5, turning at 2: the branch above it holds 8 of the range's
        // 9; the standard at 1 reads as its mirror image 3.
        {"rising, opening up, turning among the standards, most of them above",
         {1, 4, 10}, {3.5f, 5, 35}, {3, 4, 10}, {{20.0f, 7.830952f}}},
        // y = -x^2/10 + 2x/5 + 10, turning at 2.
        {"falling, opening down, turning among the standards, most of them above",
         {1, 5, 10}, {10.3f, 9.5f, 4}, {3, 5, 10}, {{7.0f, 7.830952f}}},
        // y = -x^2/2 + 8x, turning at 8: the branch below it holds 6 of 7.
        {"rising, opening down, turning among the standards, most of them below",
         {2, 6, 9}, {14, 30, 31.5f}, {2, 6, 7}, {{24.0f, 4.0f}}},
        // y = x^2/2 - 8x + 40, turning at 8.
        {"falling, opening up, turning among the standards, most of them below",
         {2, 6, 9}, {26, 10, 8.5f}, {2, 6, 7}, {{16.0f, 4.0f}}},
    };
    return cases;
}

// Standards (conc, signal) of a quadratic fit whose zero standard read a little
// high: the fitted curve turns at about 0.05, among them, and a signal of 3.6 is
// about 5.06.
inline const std::vector<std::pair<float, float>>& HighZeroStandards() {
    static const std::vector<std::pair<float, float>> s = {{0, 0.55f}, {1, 0.52f}, {2, 0.85f}, {5, 3.6f}, {10, 12.8f}};
    return s;
}

} // namespace tav::test
