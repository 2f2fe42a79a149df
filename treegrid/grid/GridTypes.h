#pragma once
#include <QFlags>
#include <QString>
#include <stdexcept>

// Plain types shared by the grid engine, its layout code and its widget.
namespace tav {

struct GridCoord {
    int x = 0; // column
    int y = 0; // row
    friend bool operator==(const GridCoord&, const GridCoord&) = default;
};

// A cell rectangle, inclusive on all sides.
struct GridRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const GridRect&, const GridRect&) = default;
};

enum class GridOption : unsigned {
    FixedVertLine = 1u << 0,
    FixedHorzLine = 1u << 1,
    VertLine = 1u << 2,
    HorzLine = 1u << 3,
    RangeSelect = 1u << 4,
    DrawFocusSelected = 1u << 5,
    RowSizing = 1u << 6,
    ColSizing = 1u << 7,
    RowMoving = 1u << 8,
    ColMoving = 1u << 9,
    Editing = 1u << 10,
    Tabs = 1u << 11,
    RowSelect = 1u << 12,
    AlwaysShowEditor = 1u << 13,
    ThumbTracking = 1u << 14,
};
Q_DECLARE_FLAGS(GridOptions, GridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(GridOptions)

inline constexpr GridOptions kDefaultGridOptions{
    GridOptions::Int(unsigned(GridOption::FixedVertLine) | unsigned(GridOption::FixedHorzLine) |
                     unsigned(GridOption::VertLine) | unsigned(GridOption::HorzLine) |
                     unsigned(GridOption::RangeSelect))};

enum class GridState { Normal, Selecting, RowSizing, ColSizing, RowMoving, ColMoving };

enum class ScrollStyle { None, Horizontal, Vertical, Both };

enum class GridBorderStyle { None, Single };

// What the engine hands to every cell-drawing routine.
enum class DrawStateFlag : unsigned {
    Selected = 1u << 0,      // the cell lies in the selection
    FirstSelected = 1u << 1, // the cell is the current cell
    Focused = 1u << 2,       // current cell of a focused grid
    Fixed = 1u << 3,         // fixed row or fixed column
    SelFixed = 1u << 4,      // selectable fixed band
};
Q_DECLARE_FLAGS(FixSelGridDrawState, DrawStateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(FixSelGridDrawState)

// Scroll codes of a scroll bar event.
enum class ScrollCode { LineUp, LineDown, PageUp, PageDown, Position, Track, Top, Bottom, EndScroll };

// Keys the engine handles; the widget maps its key events onto these.
enum class GridKey { Other, Up, Down, Left, Right, PageUp, PageDown, Home, End, Tab, Escape, F2,
                     Backspace, Space, KeypadMultiply, KeypadPlus, KeypadMinus };

struct KeyShift {
    bool shift = false, ctrl = false, alt = false;
};

// Raised by refused grid operations; the grid is left as it was.
class EInvalidGridOperation : public std::runtime_error {
public:
    explicit EInvalidGridOperation(const QString& text)
        : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }

private:
    QString text_;
};

namespace GridTexts {
inline const char* const FixedColsTooBig = "Fixed column count must be less than column count";
inline const char* const FixedRowsTooBig = "Fixed row count must be less than row count";
inline const char* const TooLarge = "Grid too large for operation";
inline const char* const IndexOutOfRange = "Grid index out of range";
inline const char* const TooManyDeleted = "Too many rows or columns deleted";
} // namespace GridTexts

// Largest column or row count the grid accepts.
inline constexpr int kMaxGridCount = 134217725;

} // namespace tav
