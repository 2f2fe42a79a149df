/*
 * Table-driven tests pin down two helpers for list and grid text: one cuts the first separated
 * token off a string, the other finds the first data row of a string grid whose non-fixed cells
 * are all empty. SplitToken changes both strings it is given, so one test checks single calls and
 * another feeds the remaining text back in until the call returns false. Each grid case builds its
 * own table, so no cell carries over to the next.
 */
#include "platform/StringTable.h"
#include "records/GlobalProcedures.h"

#include <gtest/gtest.h>

using namespace tav;

TEST(SplitToken, OneCallAtATime) {
    struct Case {
        const char* s;
        bool result;
        const char* token;
        const char* rest;
    } cases[] = {
        {"12, 13,14", true, "12", " 13,14"},
        {" 13,14", true, "13", "14"},
        {"14", true, "14", ""},
        {"", false, "", ""},
        {"  ", false, "", "  "},           // S left as it was
        {"\t\r\n", false, "", "\t\r\n"},
        {"A", true, "A", ""},
        {",B", true, "", "B"},
        {",", true, "", ""},
        {"a,,b", true, "a", ",b"},
        {" a b , c ", true, "a b", " c "},
        {"\x01x\x1f,y", true, "x", "y"},    // control characters trimmed
        {"R1, 5", true, "R1", " 5"},
    };
    for (const Case& c : cases) {
        // The token starts as "old", so the failing cases prove that it is cleared and not merely
        // left alone.
        QString s = c.s, token = "old";
        EXPECT_EQ(SplitToken(s, token, ','), c.result) << c.s;
        EXPECT_EQ(token, c.token) << c.s;
        EXPECT_EQ(s, c.rest) << c.s;
    }
}

TEST(SplitToken, SplitsAWholeList) {
    struct Case {
        const char* s;
        QStringList tokens;
    } cases[] = {
        {"12, 13,14", {"12", "13", "14"}},
        {"a,,b", {"a", "", "b"}},
        {"a, ,b", {"a", "", "b"}},
        {"x;y", {"x;y"}},
        {"a,b,", {"a", "b"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        QString s = c.s, token;
        QStringList got;
        // The loop ends once the rest is empty or blank: "a,b," gives two tokens, because after
        // "b" nothing is left, while "a,,b" keeps its empty middle token.
        while (SplitToken(s, token, ','))
            got << token;
        EXPECT_EQ(got, c.tokens) << c.s;
    }
    QString s = "x;y", token;
    ASSERT_TRUE(SplitToken(s, token, ';'));
    EXPECT_EQ(token, "x");
}

TEST(FirstEmptyRow, SkipsRowsHoldingAnythingButTheEmptyText) {
    struct Cell {
        int col, row;
        const char* text;
    };
    struct Case {
        const char* what;
        int cols, rows, fixedCols, fixedRows;
        std::vector<Cell> cells;
        // Row index from 0, fixed rows included. A full grid gives 1, and so does a one-row grid
        // that has no row 1, so the result alone does not prove that the row is empty or exists.
        int expected;
    } cases[] = {
        {"empty grid", 3, 5, 1, 1, {}, 1},
        {"header only counts as fixed", 3, 5, 1, 1, {{1, 0, "Pos"}, {2, 0, "Name"}}, 1},
        {"first rows filled", 3, 5, 1, 1, {{1, 1, "1"}, {2, 2, "x"}}, 3},
        {"a single space is not empty", 3, 5, 1, 1, {{2, 1, " "}}, 2},
        {"fixed column texts do not count", 3, 5, 1, 1, {{1, 1, "a"}, {0, 2, "2"}}, 2},
        {"gap between rows", 3, 5, 1, 1, {{1, 1, "a"}, {1, 3, "b"}}, 2},
        {"no empty row", 2, 3, 1, 1, {{1, 1, "a"}, {1, 2, "b"}}, 1},
        {"no data row", 2, 1, 1, 1, {}, 1},
        {"no fixed rows", 2, 3, 0, 0, {{0, 0, "a"}}, 1},
        {"two fixed rows", 2, 4, 0, 2, {{1, 2, "a"}}, 3},
    };
    for (const Case& c : cases) {
        TStringTable t(c.cols, c.rows, c.fixedCols, c.fixedRows);
        for (const Cell& cell : c.cells)
            t.setCells(cell.col, cell.row, cell.text);
        EXPECT_EQ(FirstEmptyRow(t), c.expected) << c.what;
    }
}
