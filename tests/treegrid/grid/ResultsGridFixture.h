/*
 * Builds a configured tree grid over a tree in memory and drives it with synthetic Qt events. The
 * constructor attaches a view without items; a test then adds samples and calls RefreshFromData so
 * that the grid's rows follow. Mouse events go to the viewport and keys to the grid itself. They
 * are sent, not posted, so their effect can be checked as soon as the helper returns.
 */
#pragma once
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <memory>

#include "treegrid/grid/TreeCustomGrid.h"
#include "treegrid/tree/Tree.h"

// A tree grid set up like the results windows, bound to a view that holds
// sample rows (top level) with replicate rows (their children).
namespace tav::test {

struct ResultsGridFixture {
    // The view is built on the manager and the grid points to the view. Destruction runs in
    // reverse, so this order takes the grid down first and the manager last.
    std::unique_ptr<TTreeManager> manager = std::make_unique<TTreeManager>();
    std::unique_ptr<TTree> view = std::make_unique<TTree>(manager.get());
    std::unique_ptr<TTreeDrawGrid> grid = std::make_unique<TTreeDrawGrid>();
    int nextId = 1;

    ResultsGridFixture() {
        TTreeDrawGrid& g = *grid;
        g.SetMarking(false);
        g.SetAttrsCount(24);
        g.SetTreeColumn(0);
        g.SetMarkingColumn(0);
        g.SetShowTreeLines(false);
        g.SetShowTreeSigns(true);
        g.SetTreeLevelMargin(3);
        g.SetDefaultColWidth(74);
        g.SetOptions(GridOption::FixedVertLine | GridOption::FixedHorzLine | GridOption::VertLine |
                     GridOption::HorzLine | GridOption::ColSizing | GridOption::ColMoving | GridOption::RowSelect |
                     GridOption::DrawFocusSelected | GridOption::ThumbTracking);
        // One width for the tree column and one for each of the 24 attributes; with marking off
        // there is no further column.
        const int widths[25] = {20, 48, 40, 50, 70, 75, 60, 60, 60, 60, 65, 60, 74,
                                88, 80, 80, 74, 60, 60, 60, 100, 74, 74, 74, 50};
        for (int i = 0; i < 25; ++i) g.SetColWidths(i, widths[i]);
        g.SetTree(view.get());
        g.SetFixedCols(1);
        g.SetNewStyle(false);
        // Row 1 holds the root item; a height of 0 hides it, so the first visible data row is row
        // 2.
        g.SetRowHeights(1, 0);
    }

    // A sample row with `replicates` replicate rows; returns the sample's id.
    int addSample(const QString& name, int replicates) {
        const int id = addItem(kRootId, name);
        for (int r = 0; r < replicates; ++r) addItem(id, name + QStringLiteral(" rep %1").arg(r + 1));
        return id;
    }
    // Ids are handed out consecutively, so the first replicate of sample s has the id s + 1, which
    // tests rely on.
    int addItem(int parent, const QString& name) {
        auto* item = new TTreeItem;
        item->FItemId = nextId++;
        item->FParentId = parent;
        item->ItemName = name;
        item->Attribute1 = name;
        view->AddItem(item);
        return item->FItemId;
    }

    QWidget* vp() const { return grid->viewport(); }
    void press(QPoint pt, Qt::KeyboardModifiers mods = Qt::NoModifier, bool dbl = false) {
        QMouseEvent e(dbl ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, QPointF(pt),
                      QPointF(vp()->mapToGlobal(pt)), Qt::LeftButton, Qt::LeftButton, mods);
        QApplication::sendEvent(vp(), &e);
    }
    // A move has no button of its own, but the left one is reported as held, which makes it a
    // drag.
    void move(QPoint pt) {
        QMouseEvent e(QEvent::MouseMove, QPointF(pt), QPointF(vp()->mapToGlobal(pt)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(vp(), &e);
    }
    void release(QPoint pt, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(QEvent::MouseButtonRelease, QPointF(pt), QPointF(vp()->mapToGlobal(pt)), Qt::LeftButton,
                      Qt::NoButton, mods);
        QApplication::sendEvent(vp(), &e);
    }
    void click(QPoint pt, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        press(pt, mods);
        release(pt, mods);
    }
    // Sends the order Qt uses: press, release, double click event in place of the second press,
    // release.
    void doubleClick(QPoint pt) {
        click(pt);
        press(pt, Qt::NoModifier, true);
        release(pt);
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString()) {
        QKeyEvent e(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(grid.get(), &e);
    }
};

} // namespace tav::test
