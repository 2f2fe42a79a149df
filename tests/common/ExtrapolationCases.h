#pragma once
// Calibrations that rise and fall, straight and quadratic, and samples inside, at
// and beyond their top standard, within and beyond the allowed percentage (20 %),
// and past a quadratic's turning point on the top standard's side or on the
// lowest standard's side, with whether each is extrapolated, and, for a curve
// that turns among its standards, whether the curve gives the signal two
// concentrations within them or none (marked "Curve turns", never diluted).
// Shared by the run's evaluation and the recalculation tests: both must judge
// alike.
#include <utility>
#include <vector>

namespace tav::test {

constexpr float kAboveTopStd = 20;

struct ExtrapolationSample {
    float signal;
    bool extrapolated;
    const char* what;
    bool turns = false; // two concentrations among the standards, or none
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
         {{5, false, "inside"},
          {14, false, "within the percentage"},
          {16, true, "beyond the limit"},
          {0.3f, false, "past the turning point (0.5) on the lowest standard's side"}}},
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
          {21, false, "past the turning point (20.5) on the lowest standard's side"}}},
        // y = -x^2/2 + 8x turns at 8 (signal 32), below the top standard 9 (31.5):
        // from 31.5 to 32 two concentrations, 33 is never reached, within the
        // percentage (37.8): neither is over range. 38 is beyond the limit: a
        // sample is extrapolated, any other row computed from it marked.
        {"rising quadratic turning among the standards",
         3,
         {{2, 14}, {6, 30}, {9, 31.5f}},
         false,
         {{24, false, "inside"},
          {31.4f, false, "just below the top standard's signal"},
          {31.6f, false, "between the top standard's and the turning point's signal", true},
          {31.9f, false, "just below the turning point", true},
          {33, false, "past the turning point", true},
          {38, true, "past the turning point, beyond the limit", true}}},
        // y = x^2/2 - 8x + 40 turns at 8 (signal 8), the top standard 9 reads 8.5.
        {"falling quadratic turning among the standards",
         3,
         {{2, 26}, {6, 10}, {9, 8.5f}},
         true,
         {{16, false, "inside"},
          {8.6f, false, "just above the top standard's signal"},
          {8.1f, false, "just above the turning point", true},
          {7.9f, false, "past the turning point", true},
          {6.7f, true, "past the turning point, beyond the limit", true}}},
        // y = -x^2/5 + 3x turns at 7.5 (11.25), above the top standard 5 (10, the
        // limit 12): 11.5 is never reached, though within the percentage.
        {"rising quadratic turning above the standards",
         3,
         {{0, 0}, {1, 2.8f}, {2, 5.2f}, {5, 10}},
         false,
         {{8, false, "inside"},
          {11.2f, false, "beyond the top standard, within the percentage"},
          {11.5f, true, "past the turning point on the top standard's side"},
          {-1, false, "below the lowest standard"}}},
        // y = x^2/2 - 6x + 20 turns at 6 (2), above the top standard 5.5 (2.125, the
        // limit 1.7).
        {"falling quadratic turning above the standards",
         3,
         {{0, 20}, {1, 14.5f}, {2, 10}, {4, 4}, {5.5f, 2.125f}},
         true,
         {{12, false, "inside"},
          {2.05f, false, "beyond the top standard, within the percentage"},
          {1.9f, true, "past the turning point on the top standard's side"},
          {25, false, "above the lowest standard's signal"}}},
        // A zero standard that read high: the fit turns at about 0.0497 (0.4651),
        // among the standards next to the lowest; a blank-level sample is below the
        // curve's start, not above its top (12.8, the limit 15.36).
        {"rising quadratic turning among the standards, on the lowest standard's side",
         3,
         {{0, 0.55f}, {1, 0.52f}, {2, 0.85f}, {5, 3.6f}, {10, 12.8f}},
         false,
         {{3.6f, false, "inside"},
          {0.5f, false, "next to the turning point, above the zero standard's signal"},
          {0.366f, false, "past the turning point on the lowest standard's side", true},
          {-2, false, "far past the turning point on the lowest standard's side", true},
          {16, true, "beyond the limit (and both end standards' signals)", true}}},
        // Its mirror image: falling, turning at about 0.0497 (19.5349); the top
        // standard reads 7.2, the limit 5.76.
        {"falling quadratic turning among the standards, on the lowest standard's side",
         3,
         {{0, 19.45f}, {1, 19.48f}, {2, 19.15f}, {5, 16.4f}, {10, 7.2f}},
         true,
         {{16.4f, false, "inside"},
          {19.5f, false, "next to the turning point, below the zero standard's signal"},
          {19.634f, false, "past the turning point on the lowest standard's side", true},
          {5, true, "beyond the limit (and both end standards' signals)", true}}},
        // y = 5 (x - 6)^2 + 10, a U among the standards 2 to 10: every signal from
        // 10 to 90 has two concentrations among them; one below 10 none, which no
        // dilution brings onto the curve (each copy reads lower still); one above 90
        // none among them either (one below 2, one above 10).
        {"rising quadratic, a U among the standards",
         3,
         {{2, 90}, {4, 30}, {6, 10}, {8, 30}, {10, 90}},
         false,
         {{95, false, "beyond both end standards' signals, within the percentage", true},
          {50, false, "between its lowest reach and the end standards' signal", true},
          {5, false, "past the turning point, below its lowest reach", true},
          {0, false, "far past the turning point, below its lowest reach", true},
          {108.5f, true, "beyond the limit", true}}},
        // y = 80 - (x - 6)^2 / 2, a cap among the standards 2 to 10 whose end
        // standards read alike (72): a signal below 72 has one concentration below
        // 2 and one above 10, where a sample rolled over by a high concentration
        // reads the same; none among the standards.
        {"rising quadratic, a cap among the standards, its ends alike",
         3,
         {{2, 72}, {4, 78}, {6, 80}, {8, 78}, {10, 72}},
         false,
         {{54, false, "below both end standards' signals", true},
          {57.6f, false, "below both end standards' signals", true},
          {68.4f, false, "below both end standards' signals", true},
          {71.99f, false, "just below both end standards' signals", true},
          {79, false, "between the end standards' and the turning point's signal", true},
          {85, false, "past the turning point, within the percentage", true},
          {97, true, "past the turning point, beyond the limit (96)", true}}},
        // The cap's ends apart (72 at 2, 78 at 8): between them one concentration.
        {"rising quadratic, a cap among the standards, its ends apart",
         3,
         {{2, 72}, {4, 78}, {6, 80}, {8, 78}},
         false,
         {{75, false, "between the end standards' signals"},
          {72.01f, false, "just above the lower end standard's signal"},
          {71.9f, false, "below both end standards' signals", true},
          {78.5f, false, "between the nearer end standard's and the turning point's signal", true}}},
        // y = (x - 6)^2 / 2 + 1, a U among the standards 2 to 10 whose ends read 9,
        // with 20 %: from 9 to the limit 10.8 (itself inside) one concentration
        // below 2 and one above 10, none among them; beyond 10.8 extrapolated.
        {"rising quadratic, a U among the standards, its ends alike",
         3,
         {{2, 9}, {4, 3}, {6, 1}, {8, 3}, {10, 9}},
         false,
         {{9.01f, false, "above both end standards' signals", true},
          {9.5f, false, "above both end standards' signals", true},
          {10.43f, false, "above both end standards' signals", true},
          {10.8f, false, "above both end standards' signals, at the limit", true},
          {10.81f, true, "beyond the limit", true},
          {5, false, "between the turning point's and the end standards' signal", true}}},
        // A top standard of 100.1 with 20 %: the limit 120.12 is itself inside.
        {"rising line to 100.1",
         0,
         {{0, 0}, {10, 100.1f}},
         false,
         {{120.12f, false, "at the limit"}, {120.13f, true, "just beyond the limit"}}},
        // Falling to 100.1: the limit 80.08 is itself inside.
        {"falling line to 100.1",
         0,
         {{0, 200.2f}, {10, 100.1f}},
         true,
         {{80.08f, false, "at the limit"}, {80.07f, true, "just beyond the limit"}}},
    };
    return cases;
}

} // namespace tav::test
