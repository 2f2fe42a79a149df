/*
 * Stands in for the window and owner of a grid engine and keeps a record of the calls it receives.
 * Queries are answered from plain fields that a test may set beforehand; requests go into counters
 * and lists that it reads afterwards. Nothing resets these, so a test clears them just before the
 * step it wants to measure.
 */
#pragma once
#include <QRect>
#include <functional>
#include <utility>
#include <vector>

#include "treegrid/grid/GridCore.h"

// Records what the engine asks of its window and owner.
namespace tav::test {

struct RecordingHost : GridHost {
    bool window = true;
    bool focused = true;
    int colWidthsChangedCount = 0;
    int topLeftChangedCount = 0;
    int clickCount = 0;
    int showEditorCount = 0;
    int dblClickCount = 0;
    bool dblClickHandler = false;
    std::vector<std::pair<int, int>> columnMoves, rowMoves;
    std::vector<QRect> invalidated;
    struct Scroll { QRect area; int dx, dy; };
    std::vector<Scroll> scrolls;
    std::vector<std::pair<int, int>> timersStarted;
    // Gets column and row; left empty, it allows the move.
    std::function<bool(int, int)> select;
    std::function<void(ScrollCode, int, int&)> onFixSelScroll;
    std::vector<std::pair<ScrollCode, int>> fixSelScrolls;

    bool hasWindow() const override { return window; }
    bool gridFocused() const override { return focused; }
    void invalidate(const QRect& r) override { invalidated.push_back(r); }
    void scrollPixels(const QRect& a, int dx, int dy) override { scrolls.push_back({a, dx, dy}); }
    void startGridTimer(int id, int ms) override { timersStarted.emplace_back(id, ms); }
    bool selectCell(int c, int r) override { return select ? select(c, r) : true; }
    void showEditor() override { ++showEditorCount; }
    void columnMoved(int f, int t) override { columnMoves.emplace_back(f, t); }
    void rowMoved(int f, int t) override { rowMoves.emplace_back(f, t); }
    void colWidthsChanged() override { ++colWidthsChangedCount; }
    void topLeftChanged() override { ++topLeftChangedCount; }
    void click() override { ++clickCount; }
    bool hasDblClickHandler() const override { return dblClickHandler; }
    void dblClickEvent() override { ++dblClickCount; }
    // The call is logged before the hook runs. `pos` is a reference, so a value set by the hook
    // goes back to the engine.
    void fixSelHScroll(ScrollCode c, int i, int& pos) override {
        fixSelScrolls.emplace_back(c, i);
        if (onFixSelScroll) onFixSelScroll(c, i, pos);
    }
};

// Right and bottom of a QRect as exclusive edges.
inline int R(const QRect& r) { return r.x() + r.width(); }
// For y = 140 and height 10 this gives 150, where QRect::bottom() gives 149.
inline int B(const QRect& r) { return r.y() + r.height(); }

} // namespace tav::test
