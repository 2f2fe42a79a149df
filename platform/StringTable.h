#pragma once
#include <QString>
#include <QStringList>

#include <vector>

namespace tav {

// The cells of a string grid without a window: plain logic (sequence rows,
// calibration points) runs on it and a view shows it. Defaults as a new grid:
// 5 columns, 5 rows, one fixed column and one fixed row. Cells outside the table
// read as empty and writes to them are dropped.
class TStringTable {
public:
    TStringTable(int colCount = 5, int rowCount = 5, int fixedCols = 1, int fixedRows = 1);

    int ColCount() const { return colCount_; }
    int RowCount() const { return static_cast<int>(rows_.size()); }
    int FixedCols() const { return fixedCols_; }
    int FixedRows() const { return fixedRows_; }
    // Sizes below 0 count as 0; added cells are empty, removed ones are gone.
    void setColCount(int count);
    void setRowCount(int count);
    // Clamped to 0 .. count.
    void setFixedCols(int count);
    void setFixedRows(int count);

    QString Cells(int col, int row) const;
    void setCells(int col, int row, const QString& text);
    // One row's cells, ColCount entries; empty list outside.
    QStringList Rows(int row) const;
    // Fills the row from the list (missing entries become empty, extra ones are dropped).
    void setRows(int row, const QStringList& cells);
    QStringList Cols(int col) const;

    // An empty row before `row` (0 .. RowCount); RowCount grows by one.
    void InsertRow(int row);
    // Removes the row; the rows below move up.
    void DeleteRow(int row);
    // Moves a row to another index, the rows between shift by one.
    void MoveRow(int from, int to);
    // Empties every cell, the size stays.
    void Clear();

    // The current cell (as a grid's Col and Row), clamped into the table.
    int Col() const { return col_; }
    int Row() const { return row_; }
    void setCol(int col);
    void setRow(int row);

    bool operator==(const TStringTable& other) const = default;

private:
    bool inside(int col, int row) const { return col >= 0 && col < colCount_ && row >= 0 && row < RowCount(); }
    void clampCurrent();

    int colCount_;
    int fixedCols_;
    int fixedRows_;
    int col_ = 0;
    int row_ = 0;
    std::vector<std::vector<QString>> rows_;
};

} // namespace tav
