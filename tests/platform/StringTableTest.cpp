/*
 * Checks an in-memory grid of strings: its starting shape, what resizing keeps, and how rows
 * shift. Each test builds its own table, so none relies on another.
 */
#include "platform/StringTable.h"

#include <gtest/gtest.h>

using tav::TStringTable;

namespace {

QStringList firstColumn(const TStringTable& t) { return t.Cols(0); }

} // namespace

TEST(StringTable, StartsAsANewGridAndKeepsCellsWhenResized) {
    TStringTable t;
    EXPECT_EQ(t.ColCount(), 5);
    EXPECT_EQ(t.RowCount(), 5);
    EXPECT_EQ(t.FixedCols(), 1);
    EXPECT_EQ(t.FixedRows(), 1);
    EXPECT_EQ(t.Col(), 1);
    EXPECT_EQ(t.Row(), 1);
    t.setCells(2, 3, "x");
    EXPECT_EQ(t.Cells(2, 3), "x");
    t.setColCount(8);
    t.setRowCount(10);
    EXPECT_EQ(t.Cells(2, 3), "x");
    EXPECT_EQ(t.Cells(7, 9), "");
    // Shrinking to 3 rows drops row 3 for good: growing back to 5 brings it back empty.
    t.setRowCount(3); // the row holding "x" is gone
    t.setRowCount(5);
    EXPECT_EQ(t.Cells(2, 3), "");
    t.setRowCount(0);
    EXPECT_EQ(t.FixedRows(), 0);
    EXPECT_EQ(t.Row(), 0);
}

TEST(StringTable, CellsOutsideReadEmptyAndIgnoreWrites) {
    TStringTable t(3, 2, 0, 0);
    // Column 3 and row 2 lie just past the last valid indexes, 2 and 1.
    for (auto [c, r] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 2}, {100000, 100000}}) {
        t.setCells(c, r, "lost");
        EXPECT_EQ(t.Cells(c, r), "");
    }
    // Equality with an untouched table shows that no stray write landed in another cell.
    EXPECT_EQ(t, TStringTable(3, 2, 0, 0));
    EXPECT_TRUE(t.Rows(5).isEmpty());
    t.setRows(1, {"a", "b", "c", "extra"});
    EXPECT_EQ(t.Rows(1), QStringList({"a", "b", "c"}));
    t.setRows(1, {"z"});
    EXPECT_EQ(t.Rows(1), QStringList({"z", "", ""}));
    t.setFixedRows(9);
    EXPECT_EQ(t.FixedRows(), 2);
}

TEST(StringTable, RowsInsertDeleteAndMove) {
    TStringTable t(2, 4, 1, 1);
    for (int r = 0; r < 4; ++r)
        t.setCells(0, r, QString::number(r));
    t.InsertRow(2);
    EXPECT_EQ(firstColumn(t), QStringList({"0", "1", "", "2", "3"}));
    t.InsertRow(99); // at the end
    EXPECT_EQ(t.RowCount(), 6);
    t.DeleteRow(2);
    // Five rows remain here, so -1 and 6 are both out of range and change nothing.
    t.DeleteRow(-1);
    t.DeleteRow(6);
    EXPECT_EQ(firstColumn(t), QStringList({"0", "1", "2", "3", ""}));
    // The target index counts after removal: "1" leaves row 1 and ends at row 3, while "2" and "3"
    // move up.
    t.MoveRow(1, 3);
    EXPECT_EQ(firstColumn(t), QStringList({"0", "2", "3", "1", ""}));
    t.MoveRow(3, 1);
    EXPECT_EQ(firstColumn(t), QStringList({"0", "1", "2", "3", ""}));
    t.Clear();
    EXPECT_EQ(firstColumn(t), QStringList({"", "", "", "", ""}));
    EXPECT_EQ(t.RowCount(), 5);
}
