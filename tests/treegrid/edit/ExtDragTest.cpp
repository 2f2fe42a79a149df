/*
 * Drives a mouse drag from one grid to another, or within one grid, by sending synthetic mouse and
 * key events to the source grid, and checks who gets the dragged row. The grids hold no data
 * themselves: their callbacks read and change name lists kept beside them, so a drop shows up as a
 * changed list and the end of a drag as a text entry. A drag always runs as press, begin, one or
 * more moves, then a release. Errors thrown in a callback during an event are collected through
 * the application-wide handler, which is set for as long as one pair of grids lives.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <set>

#include "EditTestUtil.h"
#include "platform/GuardedApplication.h"
#include "treegrid/grid/FixSelCustomGrid.h"

using namespace tav;

namespace {

// Two grids side by side, each showing a list of names one per row (row r
// shows names[r - 1]), and a line edit that is no grid.
struct TwoGrids {
    // The layout reparents the two grids and the line edit to this window, which then owns and
    // deletes them, so there is no delete for them anywhere.
    QWidget win;
    TFixSelCustomGrid* a = new TFixSelCustomGrid;
    TFixSelCustomGrid* b = new TFixSelCustomGrid;
    QLineEdit* other = new QLineEdit;
    std::map<TFixSelCustomGrid*, QStringList> names;
    std::map<TFixSelCustomGrid*, QString> label;
    // An entry is the grid's label followed by the row number, so "B2" locks row 2 of the
    // right-hand grid.
    std::set<QString> locked;        // rows that accept no drop
    bool refuseOnLeave = false;
    // The limit is compared with the size before the drop: with 3, the three names of grid B
    // already count as full. A drop inside one grid is exempt.
    int capacity = 100;              // a drop into a fuller list fails
    QStringList ended;               // "A->B 10,30" or "A->none 0,0"
    QStringList errors;
    int cancelled = 0;

    TwoGrids() {
        auto* lay = new QHBoxLayout(&win);
        lay->addWidget(a);
        lay->addWidget(b);
        lay->addWidget(other);
        win.resize(700, 260);
        win.move(50, 40);
        names[a] = {"a1", "a2", "a3", "a4", "a5", "a6"};
        names[b] = {"b1", "b2", "b3"};
        label[a] = "A";
        label[b] = "B";
        for (TFixSelCustomGrid* g : {a, b}) {
            g->SetColCount(2);
            // Row 0 shows no name, which leaves rows 1 to 7: enough for the six names of A plus
            // one copied row.
            g->SetRowCount(8);
            g->SetExtDragCtrlCursor(TFixSelCustomGrid::crExtDragCopy);
            g->SetExtDragOutCursor(Qt::ClosedHandCursor);
            g->SetExtDragOutCtrlCursor(Qt::DragLinkCursor);
            // The handler never sets accept to true; it only withdraws it, so wherever no rule
            // applies the value the grid passed in stands.
            g->OnExtDragOver = [this, g](TFixSelCustomGrid*, int x, int y, ExtDragState st, bool& accept,
                                         Qt::KeyboardModifiers) {
                const int row = g->MouseToCell(x, y).y;
                if (locked.count(label[g] + QString::number(row))) accept = false;
                if (st == ExtDragState::DragLeave && refuseOnLeave) accept = false;
            };
            // Moves or copies the name of the source's current row, so the dragged row must still
            // be the current one when the drop arrives. Ctrl at the time of the release decides
            // for a copy.
            g->OnExtDragDrop = [this, g](TFixSelCustomGrid* src, int x, int y, Qt::KeyboardModifiers shift) {
                QStringList& to = names[g];
                QStringList& from = names[src];
                const QString item = from.value(src->Row() - 1);
                // This must come before either list is touched: the failing case expects both
                // lists unchanged after the exception.
                if (to.size() >= capacity && src != g) throw std::runtime_error("The target list is full.");
                // Row r maps to index r - 1, held within the list as it is before the removal. Row
                // 5 gives index 4; a row below the last name appends.
                const int at = std::clamp(g->MouseToCell(x, y).y - 1, 0, int(to.size()));
                if (!(shift & Qt::ControlModifier)) from.removeAt(src->Row() - 1);
                // When source and target are the same list, the removal has just shortened it, so
                // the index is limited again: index 6 in a list of six becomes 5. Moving a2 to row
                // 5 removes index 1 and inserts at 4, which puts it after a5.
                to.insert(std::min(at, int(to.size())), item);
            };
            // Runs on the source grid, not on the target. A null target means that no drop took
            // place, and a widget that is no grid would be recorded as "other".
            g->OnExtEndDrag = [this, g](QWidget* target, int x, int y, Qt::KeyboardModifiers) {
                auto* tg = qobject_cast<TFixSelCustomGrid*>(target);
                ended << QStringLiteral("%1->%2 %3,%4")
                             .arg(label[g], tg ? label[tg] : target ? QStringLiteral("other") : QStringLiteral("none"))
                             .arg(x)
                             .arg(y);
            };
            QObject::connect(g, &TFixSelCustomGrid::ExtDragCancelled, [this] { ++cancelled; });
        }
        win.show();
        // The window has to be shown and laid out before any cell position is mapped to the
        // screen, since the tests compute all mouse points from real geometry.
        QApplication::setActiveWindow(&win);
        QApplication::processEvents();
        GuardedApplication::setHandler([this](const CaughtError& e) { errors << e.message; });
    }
    // The handler captures this object and outlives it otherwise; a later error would then write
    // into a destroyed list.
    ~TwoGrids() { GuardedApplication::setHandler(nullptr); }

    // The row counts for grids alone; for the line edit the centre of the widget is returned and
    // the row is ignored.
    QPoint global(QWidget* w, int row) const {
        if (auto* g = qobject_cast<TFixSelCustomGrid*>(w)) return g->viewport()->mapToGlobal(g->CellRect(1, row).center());
        return w->mapToGlobal(w->rect().center());
    }
    // Events go to the source's viewport even when the point lies over another widget, as they do
    // while a pressed button holds the mouse. The grid therefore has to find the target from the
    // global position.
    void send(TFixSelCustomGrid* src, QEvent::Type t, QPoint globalPt, Qt::MouseButtons held,
              Qt::KeyboardModifiers mods) {
        QWidget* vp = src->viewport();
        const QPoint local = vp->mapFromGlobal(globalPt);
        // Qt reports no causing button for a move; the pressed ones are in the held set. A release
        // names the left button while the held set is already empty.
        const Qt::MouseButton bt = t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(t, QPointF(local), QPointF(globalPt), bt, held, mods);
        QApplication::sendEvent(vp, &e);
    }
    // The application starts a drag from a row when the button goes down on it.
    void begin(TFixSelCustomGrid* src, int row, bool immediate = false) {
        const QPoint p = global(src, row);
        send(src, QEvent::MouseButtonPress, p, Qt::LeftButton, {});
        const QPoint local = src->viewport()->mapFromGlobal(p);
        // The start point is given in viewport coordinates and equals the press point, so later
        // distances are measured from there.
        src->ExtBeginDrag(immediate, local.x(), local.y());
    }
    void moveTo(TFixSelCustomGrid* src, QPoint p, Qt::KeyboardModifiers mods = {}) {
        send(src, QEvent::MouseMove, p, Qt::LeftButton, mods);
    }
    void release(TFixSelCustomGrid* src, QPoint p, Qt::KeyboardModifiers mods = {}) {
        send(src, QEvent::MouseButtonRelease, p, Qt::NoButton, mods);
    }
};

struct DropCase {
    const char* name;
    int fromRow;
    char target;     // 'A', 'B' or 'O' (the line edit)
    int toRow;
    Qt::KeyboardModifiers mods;
    std::function<void(TwoGrids&)> setup;
    Qt::CursorShape cursor; // shown over the target before the release
    QStringList a, b;       // the lists afterwards
    // Either just "A->A" or "A->B", with the coordinates checked separately, or the whole text
    // with "none 0,0".
    QString ended;          // what the source heard
    QStringList errors;
};

} // namespace

TEST(ExtDrag, WithinAndBetweenGridsAcceptedRefusedAndFailed) {
    const QStringList A0{"a1", "a2", "a3", "a4", "a5", "a6"}, B0{"b1", "b2", "b3"};
    const DropCase cases[] = {
        {"within A: a2 moves to row 5", 2, 'A', 5, {}, nullptr, TFixSelCustomGrid::crDrag,
         {"a1", "a3", "a4", "a5", "a2", "a6"}, B0, "A->A", {}},
        {"within A with Ctrl: a copy", 2, 'A', 5, Qt::ControlModifier, nullptr, TFixSelCustomGrid::crExtDragCopy,
         {"a1", "a2", "a3", "a4", "a2", "a5", "a6"}, B0, "A->A", {}},
        {"A to B: a3 moves", 3, 'B', 2, {}, nullptr, Qt::ClosedHandCursor, {"a1", "a2", "a4", "a5", "a6"},
         {"b1", "a3", "b2", "b3"}, "A->B", {}},
        {"A to B with Ctrl: a copy", 3, 'B', 2, Qt::ControlModifier, nullptr, Qt::DragLinkCursor, A0,
         {"b1", "a3", "b2", "b3"}, "A->B", {}},
        {"a locked row refuses", 3, 'B', 2, {}, [](TwoGrids& t) { t.locked.insert("B2"); },
         TFixSelCustomGrid::crNoDrop, A0, B0, "A->none 0,0", {}},
        {"a control that is no grid takes nothing", 3, 'O', 0, {}, nullptr, TFixSelCustomGrid::crNoDrop, A0, B0,
         "A->none 0,0", {}},
        {"refused on leaving: no drop", 3, 'B', 2, {}, [](TwoGrids& t) { t.refuseOnLeave = true; },
         Qt::ClosedHandCursor, A0, B0, "A->none 0,0", {}},
        {"a failing drop changes nothing and is reported", 3, 'B', 2, {}, [](TwoGrids& t) { t.capacity = 3; },
         Qt::ClosedHandCursor, A0, B0, "A->none 0,0", {"The target list is full."}},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pair of grids per case, so neither a changed list nor a setting reaches the next
        // case.
        TwoGrids t;
        if (c.setup) c.setup(t);
        TFixSelCustomGrid* src = t.a;
        QWidget* target = c.target == 'A' ? static_cast<QWidget*>(t.a) : c.target == 'B' ? static_cast<QWidget*>(t.b) : static_cast<QWidget*>(t.other);
        t.begin(src, c.fromRow);
        ASSERT_TRUE(src->ExtDragging());
        const QPoint dest = t.global(target, c.toRow);
        // The first move enters the target and the second stays on it, ending exactly on the point
        // that the end report is compared with.
        t.moveTo(src, dest + QPoint(0, 3), c.mods);
        t.moveTo(src, dest, c.mods);
        // Where the refusal comes on leaving or from the drop itself, the cursor still shows
        // acceptance here, because nothing has been refused before the release.
        EXPECT_EQ(TFixSelCustomGrid::ExtDragCursorShown(), c.cursor);
        t.release(src, dest, c.mods);
        EXPECT_FALSE(src->ExtDragging());
        EXPECT_NE(TFixSelCustomGrid::ExtDragCursorShown(), c.cursor) << "the cursor goes back";
        EXPECT_EQ(t.names[t.a], c.a);
        EXPECT_EQ(t.names[t.b], c.b);
        ASSERT_EQ(t.ended.size(), 1);
        EXPECT_TRUE(t.ended[0].startsWith(c.ended)) << t.ended[0].toStdString();
        // Four characters mean a drop on a grid, so the cast below is valid. The coordinates
        // reported to the source are relative to the target's viewport, not to the source's.
        if (c.ended.size() == 4) {
            auto* tg = static_cast<TFixSelCustomGrid*>(target);
            const QPoint local = tg->viewport()->mapFromGlobal(dest);
            EXPECT_EQ(t.ended[0], QStringLiteral("%1 %2,%3").arg(c.ended).arg(local.x()).arg(local.y()));
        }
        EXPECT_EQ(t.errors, c.errors);
        EXPECT_FALSE(t.a->EditorMode());
    }
}

TEST(ExtDrag, ARoundTripLeavesBothGridsAsTheyWere) {
    TwoGrids t;
    t.begin(t.a, 2);
    t.moveTo(t.a, t.global(t.b, 1));
    t.release(t.a, t.global(t.b, 1));
    ASSERT_EQ(t.names[t.b], (QStringList{"a2", "b1", "b2", "b3"}));
    // The name a2 now stands first in B. The drop handler reads the current row, so row 1 has to
    // be current for a2 to travel back.
    t.b->SetRow(1);
    t.begin(t.b, 1);
    t.moveTo(t.b, t.global(t.a, 2));
    t.release(t.b, t.global(t.a, 2));
    EXPECT_EQ(t.names[t.a], (QStringList{"a1", "a2", "a3", "a4", "a5", "a6"}));
    EXPECT_EQ(t.names[t.b], (QStringList{"b1", "b2", "b3"}));
}

TEST(ExtDrag, TheFivePixelThresholdEscAndASecondBegin) {
    TwoGrids t;
    // Within 4 pixels: never started, nothing dropped, the source hears of no target.
    t.begin(t.a, 2);
    const QPoint p = t.global(t.a, 2);
    // Four pixels on both axes is about 5.7 pixels in a straight line, and the drag must still not
    // start: the threshold applies to each axis separately.
    t.moveTo(t.a, p + QPoint(4, -4));
    EXPECT_EQ(TFixSelCustomGrid::ExtDragCursorShown(), Qt::ArrowCursor) << "no drag cursor yet";
    t.release(t.a, p + QPoint(4, -4));
    EXPECT_EQ(t.cancelled, 1);
    EXPECT_EQ(t.ended, QStringList{"A->none 0,0"});
    EXPECT_EQ(t.names[t.a].size(), 6);

    // Esc ends a started drag without a drop; a begin while one runs does nothing.
    t.ended.clear();
    t.begin(t.a, 3);
    t.moveTo(t.a, t.global(t.b, 1));
    // One drag runs at a time across all grids, so the begin on B must leave A as the source.
    t.b->ExtBeginDrag(true, 5, 5);
    EXPECT_TRUE(t.a->ExtDragging());
    EXPECT_FALSE(t.b->ExtDragging());
    // Ctrl pressed and let go during the drag changes the cursor at once. (A
    // modifier key's event carries the state before it; Qt reports the state after.)
    QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    QApplication::sendEvent(t.a, &ctrl);
    EXPECT_EQ(TFixSelCustomGrid::ExtDragCursorShown(), Qt::DragLinkCursor);
    QKeyEvent ctrlUp(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
    QApplication::sendEvent(t.a, &ctrlUp);
    EXPECT_EQ(TFixSelCustomGrid::ExtDragCursorShown(), Qt::ClosedHandCursor);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(t.a, &esc);
    EXPECT_FALSE(t.a->ExtDragging());
    EXPECT_EQ(t.ended, QStringList{"A->none 0,0"});
    // The button is still down when Esc ends the drag. The release that follows must neither drop
    // nor report a second end.
    t.release(t.a, t.global(t.b, 1));
    EXPECT_EQ(t.names[t.b].size(), 3);
    EXPECT_EQ(t.ended.size(), 1);

    // Every close of the editor ends a drag of its grid without a drop.
    t.begin(t.a, 4);
    t.moveTo(t.a, t.global(t.b, 2));
    // No editor is open here; the close request alone has to end the drag. The second entry in the
    // list of ends comes from this call, the first from Esc.
    EXPECT_TRUE(t.a->HideEditor(true));
    EXPECT_FALSE(t.a->ExtDragging());
    t.release(t.a, t.global(t.b, 2));
    EXPECT_EQ(t.names[t.b].size(), 3);
    EXPECT_EQ(t.ended.size(), 2);
}
