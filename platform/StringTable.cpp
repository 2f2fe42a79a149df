/*
 * Keeps the cells as a vector of rows, each exactly colCount_ wide, so the one check in inside
 * covers both indexes. Callers name the column first, while the storage is indexed row first.
 * Whatever can shrink the table also pulls the fixed counts and the current cell back into range.
 */
#include "platform/StringTable.h"

#include <algorithm>

namespace tav {

// Order matters: rows are made with the width already in colCount_, and the fixed counts are
// clamped against the finished sizes. The current cell starts right after the fixed ones, (1, 1)
// by default; with 2 rows, both fixed, row 2 is clamped to 1.
TStringTable::TStringTable(int colCount, int rowCount, int fixedCols, int fixedRows)
    : colCount_(std::max(0, colCount)), fixedCols_(0), fixedRows_(0) {
    setRowCount(rowCount);
    setFixedCols(fixedCols);
    setFixedRows(fixedRows);
    col_ = fixedCols_;
    row_ = fixedRows_;
    clampCurrent();
}

void TStringTable::setColCount(int count) {
    colCount_ = std::max(0, count);
    for (auto& r : rows_)
        r.resize(static_cast<std::size_t>(colCount_));
    fixedCols_ = std::min(fixedCols_, colCount_);
    clampCurrent();
}

void TStringTable::setRowCount(int count) {
    rows_.resize(static_cast<std::size_t>(std::max(0, count)), std::vector<QString>(static_cast<std::size_t>(colCount_)));
    fixedRows_ = std::min(fixedRows_, RowCount());
    clampCurrent();
}

void TStringTable::setFixedCols(int count) { fixedCols_ = std::clamp(count, 0, colCount_); }

void TStringTable::setFixedRows(int count) { fixedRows_ = std::clamp(count, 0, RowCount()); }

QString TStringTable::Cells(int col, int row) const {
    return inside(col, row) ? rows_[row][col] : QString();
}

void TStringTable::setCells(int col, int row, const QString& text) {
    if (inside(col, row))
        rows_[row][col] = text;
}

QStringList TStringTable::Rows(int row) const {
    QStringList out;
    if (row >= 0 && row < RowCount())
        for (const QString& c : rows_[row])
            out << c;
    return out;
}

void TStringTable::setRows(int row, const QStringList& cells) {
    if (row < 0 || row >= RowCount())
        return;
    for (int c = 0; c < colCount_; ++c)
        rows_[row][c] = c < cells.size() ? cells[c] : QString();
}

QStringList TStringTable::Cols(int col) const {
    QStringList out;
    if (col >= 0 && col < colCount_)
        for (const auto& r : rows_)
            out << r[col];
    return out;
}

// An index outside is clamped, so a large one appends, whereas DeleteRow ignores it. row_ keeps
// its number, not its content.
void TStringTable::InsertRow(int row) {
    row = std::clamp(row, 0, RowCount());
    rows_.insert(rows_.begin() + row, std::vector<QString>(static_cast<std::size_t>(colCount_)));
}

void TStringTable::DeleteRow(int row) {
    if (row < 0 || row >= RowCount())
        return;
    rows_.erase(rows_.begin() + row);
    fixedRows_ = std::min(fixedRows_, RowCount());
    clampCurrent();
}

void TStringTable::MoveRow(int from, int to) {
    if (from < 0 || from >= RowCount() || to < 0 || to >= RowCount() || from == to)
        return;
    auto moved = std::move(rows_[from]);
    // The target index counts after the removal: moving 0 to 2 in A B C D leaves B C D, then gives
    // B C A D.
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + to, std::move(moved));
}

void TStringTable::Clear() {
    for (auto& r : rows_)
        std::fill(r.begin(), r.end(), QString());
}

void TStringTable::setCol(int col) {
    col_ = col;
    clampCurrent();
}

void TStringTable::setRow(int row) {
    row_ = row;
    clampCurrent();
}

// The inner max keeps the upper bound from falling below 0 in an empty table, where the current
// cell is (0, 0) although no such cell exists.
void TStringTable::clampCurrent() {
    col_ = std::clamp(col_, 0, std::max(0, colCount_ - 1));
    row_ = std::clamp(row_, 0, std::max(0, RowCount() - 1));
}

} // namespace tav
