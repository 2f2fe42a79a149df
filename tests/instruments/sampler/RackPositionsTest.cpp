// Position texts built from rack sizes.
#include "instruments/sampler/RackPositions.h"

#include <gtest/gtest.h>

namespace tav {
namespace {

TEST(RackPositions, CetacRowAndColumnByRackSize) {
    struct Case {
        int rack, size, tube;
        const char* row;
        const char* column;
    };
    // Tubes count from zero across racks, n = (rack - 1) * size + tube - 1, then divide by the row
    // length. Rack 3 of 60 with tube 13 gives n = 132, and rows of 12 make that row 11, column 0.
    const Case cases[] = {
        {2, 21, 8, "4", "0"},   // n = 21 + 7 = 28
        {1, 21, 1, "0", "0"},   {1, 24, 9, "1", "0"},  {1, 40, 10, "0", "9"},
        {3, 60, 13, "11", "0"}, {1, 90, 16, "1", "0"}, {1, 30, 5, "0", "0"}, // 30 tubes: no layout
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RackTubeRow(c.rack, c.size, c.tube), c.row) << c.rack << "/" << c.size << "/" << c.tube;
        EXPECT_EQ(RackTubeColumn(c.rack, c.size, c.tube), c.column) << c.rack << "/" << c.size << "/" << c.tube;
    }
}

TEST(RackPositions, TextsByModel) {
    // The first number in each tube text is the rack's size, not its index. The last rack holds
    // one tube, a size without a layout, so it falls back to 0-0.
    EXPECT_EQ(RackPositionTexts(stCetac, {2, 21, 0, 0, 1}, "140"),
              (QStringList{"140", "STD=1", "STD=2", "21,0-0-140", "21,0-1-140", "21,0-2-140", "21,0-3-140", "21,0-4-140",
                           "21,0-5-140", "21,0-6-140", "21,1-0-140", "21,1-1-140", "21,1-2-140", "21,1-3-140", "21,1-4-140",
                           "21,1-5-140", "21,1-6-140", "21,2-0-140", "21,2-1-140", "21,2-2-140", "21,2-3-140", "21,2-4-140",
                           "21,2-5-140", "21,2-6-140", "1,0-0-140"}));
    // Here the first number is the index in the size list. The empty rack 3 adds no text but keeps
    // its number, so the next is 4,1.
    EXPECT_EQ(RackPositionTexts(st46450, {2, 1, 2, 0, 1}, "155"), (QStringList{"155", "0,1", "0,2", "1,1", "2,1", "2,2", "4,1"}));
    EXPECT_EQ(RackPositionTexts(st46460, {1, 0, 0, 0, 0, 0, 0, 0, 2}, "155"), (QStringList{"155", "0,1", "8,1", "8,2"}));
    // The nine-rack form is the 46.460's; other models get empty texts, as do models without racks.
    EXPECT_EQ(RackPositionTexts(st46440, {1, 0, 0, 0, 0, 0, 0, 0, 1}, "155"), (QStringList{"155", "", ""}));
    // Empty texts still hold one place per tube, so list indexes stay aligned with tubes.
    EXPECT_EQ(RackPositionTexts(st46330, {1, 1, 0, 0, 0}, "25"), (QStringList{"25", "", ""}));
    // A negative count adds nothing, leaving only the leading text.
    EXPECT_EQ(RackPositionTexts(stCetac, {-3, 0, 0, 0, 0}, "140"), QStringList{"140"});
}

} // namespace
} // namespace tav
