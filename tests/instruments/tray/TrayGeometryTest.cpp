/*
 * Runs the tray arithmetic on fixed numbers, with no window or picture involved. Rack codes for a
 * sampler model go through SetRacks, which fills a list of positions in the sampler's own axes;
 * ComputeHoles then turns that list into pixel circles, entry for entry. The tables pin both
 * stages, so a failing row shows whether the coordinates or the pixel conversion moved. Further
 * tests cover refused input, round trays, wash places, the layout table and the scaling that
 * brings pots back inside an image.
 */
#include "instruments/tray/TrayGeometry.h"

#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <vector>

using namespace tav;

namespace {

// The axes cross between the two stages: hole X follows YCoord and hole Y follows XCoord. The
// direction differs by model, too. On st46440 X grows with YCoord (55 gives 35, 215 gives 121),
// while in the CETAC racks it falls (560 gives 104, 2600 gives 11). The radius is scaled
// separately, so 30 becomes 8 on st46440 and on stCetac but 20 becomes 6 on st46460.
struct Pt {
    int pos;
    std::array<int, 3> entry; // XCoord, YCoord, Radius in the sampler's axes
    std::array<int, 3> hole;  // pixel X, Y, radius
};

// A rack code doubles as its number of positions, and numbering runs on from slot to slot. With
// {6, 21, 24, 40, 6} the racks hold 1..6, 7..27, 28..51, 52..91 and 92..97, and entry 0 makes the
// length 98. Inside a rack the numbers run row by row: position 17 is index 10 of the 21 rack, one
// row of 7 plus 3, so XCoord is 50 + 30 = 80 and YCoord is 212 - 3 * 32 = 116.
struct RackCase {
    TSamplerTypes type;
    // Five or nine codes, standards first. A zero is an empty slot that adds no positions.
    std::vector<int> racks;
    size_t length;
    std::vector<Pt> points;
};

// Starts from an empty list, so positions that SetRacks leaves alone come out as zeros. The codes
// must number five or nine: any size other than five is read as nine, and a shorter vector would
// be indexed past its end. The parameter named std does not get in the way of std::vector or
// std::array, because name lookup before :: ignores variables.
std::vector<TXYZRec> build(TSamplerTypes type, const std::vector<int>& racks, int& std) {
    std::vector<TXYZRec> list;
    // The array length picks the SetRacks overload at compile time, so the run-time size of the
    // vector has to be turned into two separate calls.
    if (racks.size() == 5)
        SetRacks(list, std, type, std::array<int, 5>{racks[0], racks[1], racks[2], racks[3], racks[4]});
    else
        SetRacks(list, std, type,
                 std::array<int, 9>{racks[0], racks[1], racks[2], racks[3], racks[4], racks[5], racks[6], racks[7],
                                    racks[8]});
    return list;
}

// The first, middle and last position of every rack of each model, with
// position 8 (and 30) where Rnd meets exact halves: 97.5 -> 98, 110.5 -> 110,
// 84.5 -> 84.
const std::vector<RackCase> kRackCases = {
    {st46440, {6, 21, 24, 40, 6}, 98, {
        {1, {9, 55, 30}, {35, 10, 8}},
        {4, {9, 151, 30}, {87, 10, 8}},
        {6, {9, 215, 30}, {121, 10, 8}},
        {7, {50, 212, 30}, {118, 35, 8}},
        {8, {50, 180, 30}, {101, 35, 8}},
        {17, {80, 116, 30}, {66, 56, 8}},
        {27, {110, 20, 30}, {14, 77, 8}},
        {28, {158, 216, 25}, {120, 111, 7}},
        {30, {158, 158, 25}, {89, 111, 7}},
        {40, {188, 100, 25}, {57, 132, 7}},
        {51, {218, 13, 25}, {10, 153, 7}},
        {52, {265, 217, 23}, {121, 187, 6}},
        {72, {315, 217, 23}, {121, 222, 6}},
        {91, {340, 10, 23}, {8, 239, 6}},
        {92, {370, 30, 30}, {19, 260, 8}},
        {95, {370, 126, 30}, {71, 260, 8}},
        {97, {370, 190, 30}, {106, 260, 8}},
    }},
    {st46440, {6, 60, 90, 21, 6}, 184, {
        {1, {9, 55, 30}, {35, 10, 8}},
        {4, {9, 151, 30}, {87, 10, 8}},
        {6, {9, 215, 30}, {121, 10, 8}},
        {7, {41, 224, 21}, {124, 29, 6}},
        {8, {41, 204, 21}, {113, 29, 6}},
        {30, {60, 4, 21}, {5, 42, 6}},
        {37, {79, 104, 21}, {59, 56, 6}},
        {66, {117, 4, 21}, {5, 82, 6}},
        {67, {150, 228, 16}, {127, 106, 4}},
        {112, {195, 228, 16}, {127, 137, 4}},
        {156, {225, 4, 16}, {5, 158, 4}},
        {157, {270, 212, 30}, {118, 190, 8}},
        {167, {300, 116, 30}, {66, 211, 8}},
        {177, {330, 20, 30}, {14, 232, 8}},
        {178, {370, 30, 30}, {19, 260, 8}},
        {181, {370, 126, 30}, {71, 260, 8}},
        {183, {370, 190, 30}, {106, 260, 8}},
    }},
    {st46440, {6, 90, 60, 40, 0}, 197, {
        {1, {9, 55, 30}, {35, 10, 8}},
        {4, {9, 151, 30}, {87, 10, 8}},
        {6, {9, 215, 30}, {121, 10, 8}},
        {7, {40, 228, 16}, {127, 28, 4}},
        {8, {40, 212, 16}, {118, 28, 4}},
        {30, {55, 100, 16}, {57, 39, 4}},
        {52, {85, 228, 16}, {127, 60, 4}},
        {96, {115, 4, 16}, {5, 81, 4}},
        {97, {151, 224, 21}, {124, 106, 6}},
        {127, {189, 104, 21}, {59, 133, 6}},
        {156, {227, 4, 21}, {5, 160, 6}},
        {157, {265, 217, 23}, {121, 187, 6}},
        {177, {315, 217, 23}, {121, 222, 6}},
        {196, {340, 10, 23}, {8, 239, 6}},
    }},
    {st46440, {6, 24, 0, 0, 6}, 37, {
        {1, {9, 55, 30}, {35, 10, 8}},
        {4, {9, 151, 30}, {87, 10, 8}},
        {6, {9, 215, 30}, {121, 10, 8}},
        {7, {48, 216, 25}, {120, 34, 7}},
        {8, {48, 187, 25}, {104, 34, 7}},
        {19, {78, 100, 25}, {57, 55, 7}},
        {30, {108, 13, 25}, {10, 76, 7}},
        {31, {370, 30, 30}, {19, 260, 8}},
        {34, {370, 126, 30}, {71, 260, 8}},
        {36, {370, 190, 30}, {106, 260, 8}},
    }},
    {stCetac, {5, 21, 24, 40, 60}, 151, {
        {1, {730, 0, 35}, {120, 59, 10}},
        {3, {2334, 0, 35}, {120, 144, 10}},
        {5, {3938, 0, 35}, {120, 229, 10}},
        {6, {30, 560, 28}, {104, 22, 8}},
        {8, {30, 1240, 28}, {73, 22, 8}},
        {16, {365, 1580, 28}, {58, 39, 8}},
        {26, {700, 2600, 28}, {11, 57, 8}},
        {27, {1110, 565, 24}, {104, 79, 7}},
        {30, {1110, 1480, 24}, {62, 79, 7}},
        {39, {1425, 1785, 24}, {49, 96, 7}},
        {50, {1740, 2700, 24}, {7, 112, 7}},
        {51, {2200, 540, 23}, {105, 137, 6}},
        {71, {2720, 540, 23}, {105, 165, 6}},
        {90, {2980, 2700, 23}, {7, 178, 6}},
        {91, {3330, 544, 21}, {105, 197, 6}},
        {121, {3720, 1720, 21}, {52, 218, 6}},
        {150, {4110, 2700, 21}, {7, 238, 6}},
    }},
    {stCetac, {10, 90, 21, 0, 0}, 122, {
        {1, {430, 0, 30}, {120, 43, 8}},
        {6, {2440, 0, 30}, {120, 150, 8}},
        {8, {3244, 0, 30}, {120, 192, 8}},
        {10, {4048, 0, 30}, {120, 235, 8}},
        {11, {0, 530, 16}, {106, 20, 4}},
        {30, {170, 1150, 16}, {78, 29, 4}},
        {56, {510, 530, 16}, {106, 47, 4}},
        {100, {850, 2700, 16}, {7, 65, 4}},
        {101, {1130, 560, 28}, {104, 80, 8}},
        {111, {1465, 1580, 28}, {58, 98, 8}},
        {121, {1800, 2600, 28}, {11, 116, 8}},
    }},
    {stCetac, {5, 60, 90, 24, 40}, 220, {
        {1, {730, 0, 35}, {120, 59, 10}},
        {3, {2334, 0, 35}, {120, 144, 10}},
        {5, {3938, 0, 35}, {120, 229, 10}},
        {6, {0, 544, 21}, {105, 20, 6}},
        {8, {0, 936, 21}, {87, 20, 6}},
        {30, {390, 544, 21}, {105, 41, 6}},
        {36, {390, 1720, 21}, {52, 41, 6}},
        {65, {780, 2700, 21}, {7, 61, 6}},
        {66, {1110, 530, 16}, {106, 79, 4}},
        {111, {1620, 530, 16}, {106, 106, 4}},
        {155, {1960, 2700, 16}, {7, 124, 4}},
        {156, {2220, 565, 24}, {104, 138, 7}},
        {168, {2535, 1785, 24}, {49, 155, 7}},
        {179, {2850, 2700, 24}, {7, 171, 7}},
        {180, {3300, 540, 23}, {105, 195, 6}},
        {200, {3820, 540, 23}, {105, 223, 6}},
        {219, {4080, 2700, 23}, {7, 237, 6}},
    }},
    {st46450, {5, 21, 24, 40, 60}, 151, {
        {1, {124, 183, 45}, {104, 140, 13}},
        {3, {124, 99, 45}, {59, 140, 13}},
        {5, {124, 15, 45}, {13, 140, 13}},
        {6, {-180, 560, 28}, {104, 10, 8}},
        {8, {-180, 1240, 28}, {73, 10, 8}},
        {16, {155, 1580, 28}, {58, 28, 8}},
        {26, {490, 2600, 28}, {11, 46, 8}},
        {27, {930, 465, 24}, {109, 69, 7}},
        {30, {930, 1380, 24}, {67, 69, 7}},
        {39, {1245, 1685, 24}, {53, 86, 7}},
        {50, {1560, 2600, 24}, {11, 103, 7}},
        {51, {2640, 440, 23}, {110, 160, 6}},
        {71, {3160, 440, 23}, {110, 188, 6}},
        {90, {3420, 2600, 23}, {11, 202, 6}},
        {91, {3730, 444, 21}, {110, 218, 6}},
        {121, {4120, 1620, 21}, {56, 239, 6}},
        {150, {4510, 2600, 21}, {11, 260, 6}},
    }},
    {st46450, {34, 90, 60, 21, 24}, 230, {
        {1, {108, 171, 24}, {98, 122, 7}},
        {8, {117, 155, 24}, {89, 132, 7}},
        {18, {126, 101, 17}, {60, 142, 5}},
        {30, {133, 91, 17}, {54, 150, 5}},
        {34, {133, 19, 17}, {15, 150, 5}},
        {35, {-260, 430, 16}, {110, 6, 4}},
        {80, {250, 430, 16}, {110, 33, 4}},
        {124, {590, 2600, 16}, {11, 51, 4}},
        {125, {930, 444, 21}, {110, 69, 6}},
        {155, {1320, 1620, 21}, {56, 90, 6}},
        {184, {1710, 2600, 21}, {11, 111, 6}},
        {185, {2750, 560, 28}, {104, 166, 8}},
        {195, {3085, 1580, 28}, {58, 184, 8}},
        {205, {3420, 2600, 28}, {11, 202, 8}},
        {206, {3880, 465, 24}, {109, 226, 7}},
        {218, {4195, 1685, 24}, {53, 243, 7}},
        {229, {4510, 2600, 24}, {11, 260, 7}},
    }},
    {st46450, {5, 24, 21, 90, 40}, 181, {
        {1, {124, 183, 45}, {104, 140, 13}},
        {3, {124, 99, 45}, {59, 140, 13}},
        {5, {124, 15, 45}, {13, 140, 13}},
        {6, {-180, 465, 24}, {109, 10, 7}},
        {8, {-180, 1075, 24}, {81, 10, 7}},
        {18, {135, 1685, 24}, {53, 27, 7}},
        {29, {450, 2600, 24}, {11, 44, 7}},
        {30, {920, 560, 28}, {104, 69, 8}},
        {40, {1255, 1580, 28}, {58, 87, 8}},
        {50, {1590, 2600, 28}, {11, 104, 8}},
        {51, {2620, 430, 16}, {110, 159, 4}},
        {96, {3130, 430, 16}, {110, 186, 4}},
        {140, {3470, 2600, 16}, {11, 204, 4}},
        {141, {3740, 440, 23}, {110, 219, 6}},
        {161, {4260, 440, 23}, {110, 246, 6}},
        {180, {4520, 2600, 23}, {11, 260, 6}},
    }},
    {st46450, {34, 40, 90, 60, 21}, 246, {
        {1, {108, 171, 24}, {98, 122, 7}},
        {8, {117, 155, 24}, {89, 132, 7}},
        {18, {126, 101, 17}, {60, 142, 5}},
        {30, {133, 91, 17}, {54, 150, 5}},
        {34, {133, 19, 17}, {15, 150, 5}},
        {35, {-180, 440, 23}, {110, 10, 6}},
        {55, {340, 440, 23}, {110, 38, 6}},
        {74, {600, 2600, 23}, {11, 52, 6}},
        {75, {850, 430, 16}, {110, 65, 4}},
        {120, {1360, 430, 16}, {110, 92, 4}},
        {164, {1700, 2600, 16}, {11, 110, 4}},
        {165, {2620, 444, 21}, {110, 159, 6}},
        {195, {3010, 1620, 21}, {56, 180, 6}},
        {224, {3400, 2600, 21}, {11, 201, 6}},
        {225, {3850, 560, 28}, {104, 225, 8}},
        {235, {4185, 1580, 28}, {58, 242, 8}},
        {245, {4520, 2600, 28}, {11, 260, 8}},
    }},
    {st46460, {6, 21, 24, 40, 60, 90, 21, 24, 6}, 293, {
        {1, {6, 55, 20}, {35, 7, 6}},
        {4, {6, 151, 20}, {87, 7, 6}},
        {6, {6, 215, 20}, {121, 7, 6}},
        {7, {30, 210, 24}, {117, 21, 7}},
        {8, {30, 178, 24}, {99, 21, 7}},
        {17, {46, 114, 24}, {65, 32, 7}},
        {27, {62, 18, 24}, {13, 44, 7}},
        {28, {78, 214, 19}, {119, 55, 5}},
        {30, {78, 156, 19}, {87, 55, 5}},
        {40, {93, 98, 19}, {56, 65, 5}},
        {51, {108, 11, 19}, {9, 76, 5}},
        {52, {127, 215, 17}, {119, 89, 5}},
        {72, {151, 215, 17}, {119, 106, 5}},
        {91, {163, 8, 17}, {7, 115, 5}},
        {92, {174, 222, 15}, {123, 122, 4}},
        {122, {194, 102, 15}, {58, 137, 4}},
        {151, {214, 2, 15}, {4, 151, 4}},
        {152, {223, 226, 11}, {125, 157, 3}},
        {197, {247, 226, 11}, {125, 174, 3}},
        {241, {263, 2, 11}, {4, 185, 3}},
        {242, {280, 210, 24}, {117, 197, 7}},
        {252, {296, 114, 24}, {65, 208, 7}},
        {262, {312, 18, 24}, {13, 220, 7}},
        {263, {328, 214, 19}, {119, 231, 5}},
        {275, {343, 98, 19}, {56, 241, 5}},
        {286, {358, 11, 19}, {9, 252, 5}},
        {287, {378, 30, 20}, {19, 266, 6}},
        {290, {378, 126, 20}, {71, 266, 6}},
        {292, {378, 190, 20}, {106, 266, 6}},
    }},
    {st46460, {6, 90, 60, 40, 24, 21, 90, 60, 6}, 398, {
        {1, {6, 55, 20}, {35, 7, 6}},
        {4, {6, 151, 20}, {87, 7, 6}},
        {6, {6, 215, 20}, {121, 7, 6}},
        {7, {23, 226, 11}, {125, 16, 3}},
        {8, {23, 210, 11}, {117, 16, 3}},
        {30, {31, 98, 11}, {56, 22, 3}},
        {52, {47, 226, 11}, {125, 33, 3}},
        {96, {63, 2, 11}, {4, 44, 3}},
        {97, {74, 222, 15}, {123, 52, 4}},
        {127, {94, 102, 15}, {58, 66, 4}},
        {156, {114, 2, 15}, {4, 80, 4}},
        {157, {127, 215, 17}, {119, 89, 5}},
        {177, {151, 215, 17}, {119, 106, 5}},
        {196, {163, 8, 17}, {7, 115, 5}},
        {197, {178, 214, 19}, {119, 125, 5}},
        {209, {193, 98, 19}, {56, 136, 5}},
        {220, {208, 11, 19}, {9, 146, 5}},
        {221, {230, 210, 24}, {117, 162, 7}},
        {231, {246, 114, 24}, {65, 173, 7}},
        {241, {262, 18, 24}, {13, 184, 7}},
        {242, {273, 226, 11}, {125, 192, 3}},
        {287, {297, 226, 11}, {125, 209, 3}},
        {331, {313, 2, 11}, {4, 220, 3}},
        {332, {324, 222, 15}, {123, 228, 4}},
        {362, {344, 102, 15}, {58, 242, 4}},
        {391, {364, 2, 15}, {4, 256, 4}},
        {392, {378, 30, 20}, {19, 266, 6}},
        {395, {378, 126, 20}, {71, 266, 6}},
        {397, {378, 190, 20}, {106, 266, 6}},
    }},
};

} // namespace

// Each row is checked in the order the data flows: length, standards code, entry 0, then the
// chosen positions before and after conversion. When an entry and its hole both fail, look at the
// rack layout first; when the hole fails alone, look at the conversion.
TEST(TrayGeometry, EveryModelAndRackSetGivesItsPositionsAndPixelCircles) {
    for (const RackCase& c : kRackCases) {
        // No row uses -1 as its standards code, so the check against racks[0] below passes only if
        // SetRacks really wrote the value.
        int std = -1;
        std::vector<TXYZRec> list = build(c.type, c.racks, std);
        SCOPED_TRACE(testing::Message() << "type " << c.type << " racks " << testing::PrintToString(c.racks));
        // This has to be an ASSERT, since the loop below indexes the list by position and a short
        // list would be read out of bounds. It leaves the whole test, so later rows are not run
        // after a wrong length.
        ASSERT_EQ(list.size(), c.length);
        EXPECT_EQ(std, c.racks[0]);
        // Entry 0 is not a pot. It carries the tray's size in pixels, 130 wide and 271 high, which
        // the conversion scales against, and therefore its own hole stays at the default value
        // below.
        EXPECT_EQ(list[0].XCoord, 130);
        EXPECT_EQ(list[0].YCoord, 271);
        const std::vector<THoleData> holes = ComputeHoles(list, TrayShapeKind::Rectangle, c.type, std);
        ASSERT_EQ(holes.size(), list.size());
        EXPECT_EQ(holes[0], THoleData{});
        for (const Pt& p : c.points) {
            SCOPED_TRACE(testing::Message() << "position " << p.pos);
            const TXYZRec& e = list[size_t(p.pos)];
            // Comparing whole arrays makes one failure print all three numbers together, which
            // shows at once whether a single axis or the entire position is off.
            EXPECT_EQ((std::array<int, 3>{e.XCoord, e.YCoord, e.Radius}), p.entry);
            const THoleData& h = holes[size_t(p.pos)];
            EXPECT_EQ((std::array<int, 3>{h.X, h.Y, h.Radius}), p.hole);
        }
    }
}

// The worked examples of the layouts, one per model.
TEST(TrayGeometry, WorkedExamples) {
    // The rows of holes are position, pixel X, pixel Y and pixel radius. Lengths can be checked by
    // hand: {6, 21, 0, 0, 6} gives 1 + 6 + 21 + 6 = 34. Empty slots shift the numbering but not
    // the place: the last rack of st46440 starts at position 28 here and at 92 with all slots
    // filled, yet its final pot is at (106, 260) in both.
    struct Ex { TSamplerTypes type; std::vector<int> racks; size_t length; std::vector<std::array<int, 4>> holes; };
    const std::vector<Ex> cases = {
        {st46440, {6, 21, 0, 0, 6}, 34,
         {{1, 35, 10, 8}, {6, 121, 10, 8}, {7, 118, 35, 8}, {8, 101, 35, 8}, {33, 106, 260, 8}}},
        {stCetac, {5, 21, 0, 0, 0}, 27,
         {{1, 120, 59, 10}, {2, 120, 101, 10}, {5, 120, 229, 10}, {6, 104, 22, 8}, {26, 11, 57, 8}}},
        {st46450, {34, 21, 0, 0, 0}, 56, {{1, 98, 122, 7}, {34, 15, 150, 5}, {35, 104, 10, 8}}},
        {st46460, {6, 21, 0, 0, 0, 0, 0, 0, 6}, 34, {{1, 35, 7, 6}, {7, 117, 21, 7}, {33, 106, 266, 6}}},
        // a code the slot does not know still takes its numbers: zero entries at (3, 0)
        {st46440, {6, 30, 0, 0, 0}, 37, {{7, 3, 0, 0}, {36, 3, 0, 0}}},
    };
    for (const Ex& c : cases) {
        int std = 0;
        auto list = build(c.type, c.racks, std);
        // Guards the indexing by position below, as the holes are read without a bounds check.
        ASSERT_EQ(list.size(), c.length);
        auto holes = ComputeHoles(list, TrayShapeKind::Rectangle, c.type, std);
        for (auto [pos, x, y, r] : c.holes) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " position " << pos);
            EXPECT_EQ(holes[size_t(pos)].X, x);
            EXPECT_EQ(holes[size_t(pos)].Y, y);
            EXPECT_EQ(holes[size_t(pos)].Radius, r);
        }
    }
}

// The five-code form and the nine-code form each know their own models. Given a model of the other
// form, a call still sizes the list and reports the standards code, but it writes no positions. A
// caller that picks the wrong form therefore gets a list of the right length full of zeros and no
// error.
TEST(TrayGeometry, FormOfSetRacksFillsOnlyItsModels) {
    // five slots on a 46.330 (or nine on a CETAC): length, entry 0 and StdHoles only
    int std = 0;
    auto list = build(st46330, {6, 21, 0, 0, 0}, std);
    ASSERT_EQ(list.size(), 28u);
    EXPECT_EQ(std, 6);
    // Starts at 1 because entry 0 is filled for every model. The OR of the three fields is zero
    // only if each of them is zero.
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_EQ(list[i].XCoord | list[i].YCoord | list[i].Radius, 0) << i;
    auto nine = build(stCetac, {5, 21, 0, 0, 0, 0, 0, 0, 0}, std);
    ASSERT_EQ(nine.size(), 27u);
    // The five-code form puts 730 here for the same standards rack, so a zero shows that the
    // nine-code form left the position alone.
    EXPECT_EQ(nine[1].XCoord, 0);
    // The reverse case: with nine codes this model has XCoord 6 at position 1.
    auto five460 = build(st46460, {6, 21, 0, 0, 0}, std);
    EXPECT_EQ(five460[1].XCoord, 0);
}

// SetRacks resizes the list it is given and does not clear it first. Code that reuses a list
// across calls will thus see old values wherever a slot's code is unknown, and this test holds
// that behaviour.
TEST(TrayGeometry, EntriesAlreadyPresentKeepTheirValues) {
    std::vector<TXYZRec> list(10);
    // Gives every entry a value that tells its index, so a kept entry can be told from one that
    // was zeroed or moved.
    for (int i = 0; i < 10; ++i)
        list[size_t(i)] = {i, 100 + i, 7};
    int std = 0;
    // 46.440 standards code 5 is unknown: positions 1..5 keep what they held
    SetRacks(list, std, st46440, std::array<int, 5>{5, 21, 0, 0, 0});
    // 1 + 5 + 21: the list grows from 10 entries. Positions 1 to 5 belong to the unknown code, and
    // the 21 rack starts at 6, inside the old part, so that entry is replaced.
    ASSERT_EQ(list.size(), 27u);
    EXPECT_EQ(list[3].XCoord, 3);
    EXPECT_EQ(list[3].YCoord, 103);
    EXPECT_EQ(list[6].XCoord, 50); // first of the 21 rack, overwritten
    EXPECT_EQ(list[20].Radius, 30);
}

// Rack codes may come from settings, so impossible ones must end in an exception and not in a huge
// allocation or a write outside the list. The exception type matters as well: overflow_error for
// sums or pixels that do not fit, range_error for values outside what a tray can hold.
TEST(TrayGeometry, BadRackListsRaise) {
    std::vector<TXYZRec> list;
    int std = 0;
    const int big = std::numeric_limits<int>::max();
    EXPECT_THROW(SetRacks(list, std, stCetac, std::array<int, 5>{big, 1, 0, 0, 0}), std::overflow_error);
    // Here the total itself is negative, 5 - 21 = -16. The st46440 case further down has an
    // acceptable total of 6 - 10 + 21 = 17 and must still fail, because its 21 rack would begin at
    // 1 + 6 - 10 = -3. Checking the total alone is not enough.
    EXPECT_THROW(SetRacks(list, std, stCetac, std::array<int, 5>{5, -21, 0, 0, 0}), std::range_error);
    // a settings value far beyond any tray is refused before it is allocated
    EXPECT_THROW(SetRacks(list, std, stCetac, std::array<int, 5>{5, 21, 0, 0, 50000000}), std::range_error);
    // a negative code that points a later rack before position 1
    EXPECT_THROW(SetRacks(list, std, st46440, std::array<int, 5>{6, -10, 21, 0, 0}), std::range_error);
    // the standards test of CETAC and 46.450 is a set over 0..255
    auto cetac = build(stCetac, {5, 21, 0, 0, 0}, std);
    // 256 is the first value past the set. The same list and number pass for st46440 on the next
    // line, so the limit belongs to the model and not to ComputeHoles as a whole.
    EXPECT_THROW(ComputeHoles(cetac, TrayShapeKind::Rectangle, stCetac, 256), std::range_error);
    EXPECT_NO_THROW(ComputeHoles(cetac, TrayShapeKind::Rectangle, st46440, 256));
    // a pixel value beyond 32 bits
    std::vector<TXYZRec> huge{{130, 271, 0}, {std::numeric_limits<int>::max(), 2, 0}};
    EXPECT_THROW(ComputeHoles(huge, TrayShapeKind::Rectangle, st46440, 10), std::overflow_error);
}

// For a round tray XCoord is read as an angle. The three pots share YCoord 80 and so lie on one
// circle: from 0 to 6000 the hole goes from (140, 38) to (38, 38), which fits a quarter turn about
// (89, 89), and 2000 lies a third of the way along.
TEST(TrayGeometry, CircularTrayPositionsFollowTheAngle) {
    std::vector<TXYZRec> list{{200, 200, 0}, {0, 80, 10}, {2000, 80, 10}, {6000, 80, 10}};
    auto holes = ComputeHoles(list, TrayShapeKind::Circle, st46110, 10);
    EXPECT_EQ(holes[1], (THoleData{140, 38, 9, 0}));
    EXPECT_EQ(holes[2], (THoleData{108, 20, 9, 0}));
    EXPECT_EQ(holes[3], (THoleData{38, 38, 9, 0}));
    // the angle is relative to position 1: shifting every angle changes nothing
    std::vector<TXYZRec> shifted{{200, 200, 0}, {1000, 80, 10}, {3000, 80, 10}, {7000, 80, 10}};
    // Compares the complete vectors, entry 0 included. The model changes to st46220 as well, so
    // the test also holds that both round models share one conversion.
    EXPECT_EQ(ComputeHoles(shifted, TrayShapeKind::Circle, st46220, 10), holes);
}

// The 46.330 has its own scale, 5100 units along the height and 2100 across the width. XCoord 0
// and YCoord 0 land at (117, 13), 13 pixels in from the right and the top.
TEST(TrayGeometry, RectangularFilesOf46330AndTheCircularModels) {
    std::vector<TXYZRec> list{{130, 271, 0}, {0, 0, 40}, {1287, 0, 40}, {4000, 1700, 40}};
    auto holes = ComputeHoles(list, TrayShapeKind::Rectangle, st46330, 10);
    EXPECT_EQ(holes[1], (THoleData{117, 13, 11, 0}));
    // 1287/5100*271 = 68.39; 1700/2100*130 = 105.24
    EXPECT_EQ(holes[2], (THoleData{117, 81, 11, 0}));
    // 4000/5100*271 = 212.55, and 13 more gives 225.55, rounded to 226. Across, 117 - 105.24 =
    // 11.76 rounds to 12: X runs from right to left.
    EXPECT_EQ(holes[3], (THoleData{12, 226, 11, 0}));
    // rectangular 46.110/46.220 trays and unknown shapes compute nothing
    for (auto h : ComputeHoles(list, TrayShapeKind::Rectangle, st46220, 10))
        EXPECT_EQ(h, THoleData{});
    // Uses a model that does have a rectangular conversion, so the empty result can come only from
    // the shape.
    for (auto h : ComputeHoles(list, TrayShapeKind::Other, st46330, 10))
        EXPECT_EQ(h, THoleData{});
    EXPECT_EQ(trayShapeOf("circle"), TrayShapeKind::Circle);
    EXPECT_EQ(trayShapeOf("rectangle"), TrayShapeKind::Rectangle);
    // The match is case-sensitive. A differently written name becomes Other, for which
    // ComputeHoles returns default holes without an error.
    EXPECT_EQ(trayShapeOf("Circle"), TrayShapeKind::Other);
}

// The wash place depends on the model alone, not on the racks. Models without one must return
// zeros along with present == false, since the numbers are compared for them too. Only st46460
// sets ownLabel.
TEST(TrayGeometry, WashPlaces) {
    struct W { TSamplerTypes t; bool present; int x, y, r, lx, ly; bool own; };
    const W cases[] = {
        {st46110, false, 0, 0, 0, 0, 0, false}, {st46220, false, 0, 0, 0, 0, 0, false},
        {st46330, true, 116, 79, 10, 133, 73, false}, {stCetac, true, 120, 22, 8, 133, 18, false},
        {st46440, true, 10, 18, 6, 3, 2, false},       {st46450, true, 121, 122, 8, 133, 122, false},
        {st46460, true, 18, 7, 5, 3, 2, true},
    };
    for (const W& c : cases) {
        WashPlace w = WashPlaceOf(c.t);
        EXPECT_EQ(w.present, c.present) << c.t;
        EXPECT_EQ((std::array<int, 5>{w.X, w.Y, w.Radius, w.LabelLeft, w.LabelTop}),
                  (std::array<int, 5>{c.x, c.y, c.r, c.lx, c.ly}))
            << c.t;
        EXPECT_EQ(w.ownLabel, c.own) << c.t;
    }
}

// The 34-pot layout is left out of the product check; in the tables above it mixes two radii, 24
// at positions 1 and 8 and 17 from 18 on. The two indexed checks below depend on the order of
// RackLayouts, so inserting a layout ahead of them means changing these indexes.
TEST(TrayGeometry, LayoutTableMatchesItsRackCodes) {
    // every layout's positions fill its rows and columns
    for (const TRackGeometry& g : RackLayouts)
        if (g.Pots != 34)
            EXPECT_EQ(g.Rows * g.Cols, g.Pots) << g.Pots;
    EXPECT_EQ(RackLayouts[9].X0, 30);   // CETAC rack 21
    // Both 46.460 rows above have rack 40 in the third slot, at XCoord 127, so they cannot tell a
    // wrong pitch from a wrong start. This check holds the pitch by itself.
    EXPECT_EQ(RackLayouts[25].SlotPitch, 51); // 46.460 rack 40
}

// The fit factor: 1 while every pot lies inside the image (the tray itself may
// overhang); otherwise the pots and the drawn tray are brought inside.
TEST(TrayGeometry, FitScaleOnlyForPotsOutsideTheImage) {
    // The image is 157 by 271. A pot reaches to its centre plus radius, and touching the edge
    // still counts as inside: 147 + 10 = 157 keeps factor 1. In "too wide" the pot reaches 300 +
    // 14 = 314, which asks for more shrinking than the drawn width of 267, so the factor is
    // 157/314 = 0.5. In "too tall" the pot reaches 290 but the tray 542, and the larger one
    // decides: 271/542 = 0.5.
    struct C {
        const char* name;
        std::vector<THoleData> holes;
        int drawnW, drawnH;
        double factor;
    };
    const C cases[] = {
        {"no pots", {{}}, 400, 400, 1.0},
        {"pots inside, tray overhangs", {{}, {140, 38, 9, 0}, {38, 140, 9, 0}}, 178, 178, 1.0},
        {"pot touching the edge", {{}, {147, 261, 10, 0}}, 157, 271, 1.0},
        {"too wide", {{}, {300, 100, 14, 0}}, 267, 267, 157.0 / 314.0},
        {"too tall, tray taller still", {{}, {50, 280, 10, 0}}, 100, 542, 271.0 / 542.0},
        {"both", {{}, {314, 100, 0, 0}, {20, 542, 0, 0}}, 0, 0, std::min(157.0 / 314.0, 271.0 / 542.0)},
    };
    for (const C& c : cases)
        EXPECT_DOUBLE_EQ(TrayFitScale(c.holes, c.drawnW, c.drawnH, 157, 271), c.factor) << c.name;

    // The small pot guards the lower end: radius 1 halves to 0.5 and must come out as 1, not
    // vanish to 0. The empty first entry stays zero.
    std::vector<THoleData> holes{{}, {300, 100, 14, 0}, {10, 10, 1, 0}};
    ScaleHoles(holes, 0.5);
    EXPECT_EQ(holes, (std::vector<THoleData>{{}, {150, 50, 7, 0}, {5, 5, 1, 0}}));
    // Factor 1 must leave the already scaled circles unchanged.
    ScaleHoles(holes, 1.0);
    EXPECT_EQ(holes[1], (THoleData{150, 50, 7, 0}));
}
