#pragma once
// Calibrations that rise and fall, straight and quadratic, and samples inside, at
// and beyond their top standard, within and beyond the allowed percentage (20 %),
// with whether each is extrapolated. Shared by the run's evaluation and the
// recalculation tests: both must judge alike.
#include <utility>
#include <vector>

namespace tav::test {

constexpr float kAboveTopStd = 20;

struct ExtrapolationSample {
    float signal;
    bool extrapolated;
    const char* what;
};

struct ExtrapolationCase {
    const char* what;
    int fitType;
    std::vector<std::pair<float, float>> standards; // concentration, signal
    bool falling;
    std::vector<ExtrapolationSample> samples;
};

inline const std::vector<ExtrapolationCase>& ExtrapolationCases() {
    static const std::vector<ExtrapolationCase> cases = {
        // y = 10x + 5: the limit is 85 x 1.2 = 102.
        {"rising line",
         0,
         {{0, 5}, {2, 25}, {4, 45}, {8, 85}},
         false,
         {{55, false, "inside"},
          {85, false, "at the top standard"},
          {100, false, "beyond it, within the percentage"},
          {102, false, "at the limit"},
          {102.5f, true, "beyond the limit"},
          {-20, false, "below the lowest standard"}}},
        // y = 100 - 10x: the top standard (8) reads 20, the limit is 16.
        {"falling line",
         0,
         {{0, 100}, {2, 80}, {4, 60}, {8, 20}},
         true,
         {{55, false, "inside"},
          {20, false, "at the top standard"},
          {18, false, "beyond it, within the percentage"},
          {16, false, "at the limit"},
          {6, true, "beyond the limit (9.4)"},
          {130, false, "above the lowest standard's signal"}}},
        // Equal weight slope average through 0: y = 10x.
        {"rising slope average", 1, {{2, 20}, {4, 40}, {8, 80}}, false,
         {{40, false, "inside"}, {96, false, "at the limit"}, {97, true, "beyond the limit"}}},
        {"falling slope average", 1, {{2, -20}, {4, -40}, {8, -80}}, true,
         {{-40, false, "inside"}, {-96, false, "at the limit"}, {-97, true, "beyond the limit"},
          {10, false, "above the lowest standard's signal"}}},
        // y = x^2/2 + x + 1: the limit is 13 x 1.2 = 15.6.
        {"rising quadratic",
         3,
         {{0, 1}, {1, 2.5f}, {2, 5}, {4, 13}},
         false,
         {{5, false, "inside"}, {14, false, "within the percentage"}, {16, true, "beyond the limit"}}},
        // y = -x^2/2 - x + 20: the top standard reads 8, the limit is 6.4; the
        // curve turns at -1 (20.5).
        {"falling quadratic",
         3,
         {{0, 20}, {1, 18.5f}, {2, 16}, {4, 8}},
         true,
         {{16, false, "inside"},
          {7, false, "within the percentage"},
          {6, true, "beyond the limit"},
          {20.2f, false, "above the lowest standard's signal"},
          {21, true, "past the turning point (20.5)"}}},
        // y = -x^2/2 + 8x turns at 8 (signal 32), below the top standard 9 (31.5):
        // 33 is never reached, though within the percentage.
        {"rising quadratic turning among the standards",
         3,
         {{2, 14}, {6, 30}, {9, 31.5f}},
         false,
         {{24, false, "inside"}, {31.9f, false, "just below the turning point"}, {33, true, "past the turning point"}}},
        // y = x^2/2 - 8x + 40 turns at 8 (signal 8), the top standard 9 reads 8.5.
        {"falling quadratic turning among the standards",
         3,
         {{2, 26}, {6, 10}, {9, 8.5f}},
         true,
         {{16, false, "inside"}, {8.1f, false, "just above the turning point"}, {7.9f, true, "past the turning point"}}},
    };
    return cases;
}

} // namespace tav::test
