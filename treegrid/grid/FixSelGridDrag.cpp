// The extended drag and drop between grids of this class: one drag at a time
// in the program, started by the application, followed by the source grid.
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <exception>

#include "treegrid/grid/FixSelCustomGrid.h"

namespace tav {

namespace {

// One instance serves every grid. A non-null source means a drag is running, and the QPointers
// turn null by themselves if a widget is destroyed in mid-drag.
struct DragState {
    QPointer<TFixSelCustomGrid> source;
    QPointer<QWidget> target;
    QPoint start, current; // screen coordinates
    bool started = false;
    // Set while the target's drop handler runs. The source is already null then, so this flag
    // alone keeps ExtBeginDrag from starting another drag.
    bool dropping = false;
    bool starting = false;
    bool cursorShown = false;
    bool grabbed = false;
    Qt::KeyboardModifiers shift;
};

DragState gDrag;

// The control under a screen point: a grid (its cell area counts as the grid),
// or whatever other widget lies there.
QWidget* controlAt(const QPoint& p) {
    QWidget* w = QApplication::widgetAt(p);
    if (!w) {
        // No widget found at the point: take the first visible top-level window whose geometry
        // holds it, then its child there, or the window itself.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || !top->geometry().contains(p)) continue;
            w = top->childAt(top->mapFromGlobal(p));
            if (!w) w = top;
            break;
        }
    }
    if (!w) return nullptr;
    for (QWidget* q = w; q; q = q->parentWidget()) {
        // Only the grid itself or its viewport counts as the grid; another child, such as a scroll
        // bar, is returned as itself and so takes no drop.
        if (auto* g = qobject_cast<TFixSelCustomGrid*>(q)) return (q == w || w == g->viewport()) ? g : w;
        if (q->isWindow()) break;
    }
    return w;
}

} // namespace

bool TFixSelCustomGrid::extDragStarting() const { return gDrag.starting; }

bool TFixSelCustomGrid::ExtDragging() const { return gDrag.source == this; }

Qt::CursorShape TFixSelCustomGrid::ExtDragCursorShown() {
    const QCursor* c = QApplication::overrideCursor();
    return c ? c->shape() : Qt::ArrowCursor;
}

void TFixSelCustomGrid::ExtBeginDrag(bool immediate, int x, int y) {
    if (gDrag.source || gDrag.dropping) return;
    // True only during the MouseUp below, where extDragStarting reports it to the core; it is
    // cleared on a throw too.
    gDrag.starting = true;
    try {
        // The press that began the drag ends the grid's own selection first.
        if (core_.gridState() == GridState::Selecting) MouseUp(MouseButton::Left, x, y, {});
    } catch (...) {
        gDrag.starting = false;
        throw;
    }
    gDrag.starting = false;
    const QPoint p = viewport()->mapToGlobal(QPoint(x, y));
    gDrag.source = this;
    gDrag.target = nullptr;
    gDrag.start = gDrag.current = p;
    gDrag.started = immediate;
    gDrag.dropping = false;
    gDrag.cursorShown = false;
    gDrag.shift = QGuiApplication::keyboardModifiers();
    // The offscreen platform used by the tests cannot grab the mouse and says so on every try.
    gDrag.grabbed = viewport()->isVisible() && QGuiApplication::platformName() != QLatin1String("offscreen");
    // With the grab, moves and the release reach this viewport even when the pointer is over
    // another widget.
    if (gDrag.grabbed) viewport()->grabMouse();
    if (immediate) extDragTo(p);
}

// Runs on the source and asks the target. A handler that leaves accept alone accepts; a target
// that is no grid, or has no handler, refuses. The position comes from gDrag.current, so set that
// first.
bool TFixSelCustomGrid::extAskTarget(ExtDragState state) {
    auto* g = qobject_cast<TFixSelCustomGrid*>(gDrag.target.data());
    if (!g || !g->OnExtDragOver) return false;
    bool accept = true;
    const QPoint c = g->viewport()->mapFromGlobal(gDrag.current);
    g->OnExtDragOver(this, c.x(), c.y(), state, accept, gDrag.shift);
    return accept;
}

void TFixSelCustomGrid::extSetCursor() {
    Qt::CursorShape c = crNoDrop;
    if (extAskTarget(ExtDragState::DragMove)) {
        const bool ctrl = gDrag.shift & Qt::ControlModifier, shift = gDrag.shift & Qt::ShiftModifier;
        // Ctrl+Shift over another grid gives 4 + 1 + 2 = 7; Ctrl alone over the source gives 1.
        c = FExtDragCursors[(gDrag.target == this ? 0 : 4) + (ctrl ? 1 : 0) + (shift ? 2 : 0)];
    }
    if (!gDrag.cursorShown) {
        // Override cursors stack, so one is pushed per drag and then only changed; ExtEndDrag
        // restores it once.
        QApplication::setOverrideCursor(QCursor(c));
        gDrag.cursorShown = true;
    } else {
        QApplication::changeOverrideCursor(QCursor(c));
    }
}

void TFixSelCustomGrid::extDragTo(const QPoint& p) {
    if (!gDrag.started) {
        // A move of (4, 4) is still a click; (5, 0) starts the drag.
        if (std::abs(p.x() - gDrag.start.x()) < 5 && std::abs(p.y() - gDrag.start.y()) < 5) return;
        gDrag.started = true;
    }
    QWidget* t = controlAt(p);
    if (t != gDrag.target) {
        // The old target is told with the old position, before target and current change for the
        // new one. Both answers are ignored: the DragMove in extSetCursor decides the cursor.
        extAskTarget(ExtDragState::DragLeave);
        gDrag.target = t;
        gDrag.current = p;
        extAskTarget(ExtDragState::DragEnter);
    }
    gDrag.current = p;
    extSetCursor();
}

void TFixSelCustomGrid::extDragModifiers(Qt::KeyboardModifiers mods) {
    if (gDrag.source != this) return;
    gDrag.shift = mods & (Qt::ShiftModifier | Qt::ControlModifier);
    // Replays the last position, so a key press changes the cursor without a mouse move.
    if (gDrag.started) extDragTo(gDrag.current);
}

bool TFixSelCustomGrid::extDragMouse(QMouseEvent* e) {
    if (gDrag.source != this) return false;
    try {
        if (gDrag.started) StopTimer(GridCore::kTimerEdit);
        gDrag.shift = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
        if (e->type() == QEvent::MouseMove) {
            extDragTo(viewport()->mapToGlobal(e->position().toPoint()));
            return false;
        }
        if (e->type() == QEvent::MouseButtonRelease && e->button() == Qt::LeftButton) {
            ExtEndDrag(true);
            return true;
        }
    } catch (...) {
        // A failed drop has already cleared the source, so the drag isn't ended twice.
        if (gDrag.source == this) ExtEndDrag(false);
        throw;
    }
    return false;
}

void TFixSelCustomGrid::ExtDragDrop(TFixSelCustomGrid* source, int x, int y) {
    if (OnExtDragDrop) OnExtDragDrop(source, x, y, gDrag.shift);
}

void TFixSelCustomGrid::ExtEndDrag(bool drop) {
    if (gDrag.source != this) return;
    if (gDrag.grabbed) viewport()->releaseMouse();
    if (gDrag.cursorShown) QApplication::restoreOverrideCursor();
    gDrag.grabbed = gDrag.cursorShown = false;
    QWidget* target = nullptr;
    QPoint at(0, 0);
    std::exception_ptr failure;
    const bool started = gDrag.started;
    const Qt::KeyboardModifiers shift = gDrag.shift;
    // The answer to DragLeave is the final consent to the drop. It is asked before drop is tested,
    // so a cancelled drag also tells its target.
    if (started && extAskTarget(ExtDragState::DragLeave) && drop) {
        auto* g = qobject_cast<TFixSelCustomGrid*>(gDrag.target.data());
        const QPoint p = g->viewport()->mapFromGlobal(gDrag.current);
        // Cleared before the handler runs, so ExtDragging is false inside it and a nested
        // ExtEndDrag returns at once.
        gDrag.source = nullptr;
        gDrag.dropping = true;
        try {
            g->ExtDragDrop(this, p.x(), p.y());
            target = g;
            at = p;
        } catch (...) {
            // A failed drop is no drop: the source hears of none, the failure goes on.
            failure = std::current_exception();
        }
        gDrag.dropping = false;
    } else if (!started) {
        emit ExtDragCancelled();
    }
    // Reset before OnExtEndDrag, so that its handler can begin a new drag.
    gDrag.source = nullptr;
    gDrag.target = nullptr;
    gDrag.started = false;
    if (OnExtEndDrag) {
        // An exception from this handler is swallowed, so a failure kept from the drop still gets
        // rethrown below.
        try {
            OnExtEndDrag(target, at.x(), at.y(), shift);
        } catch (...) {
        }
    }
    if (failure) std::rethrow_exception(failure);
}

} // namespace tav
