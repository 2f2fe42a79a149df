/*
 * The in-place editor is a child of the grid's viewport and shares the keyboard with the grid. One
 * hook sees key codes and hands navigation to the grid; a second sees characters and drops those
 * the cell may not take. In both, zeroing the by-reference argument marks the key as used up.
 * Showing and hiding the editor also moves the focus between the grid and the inner control.
 */
#include "treegrid/grid/CellInplaceEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include "platform/GuardedApplication.h"
#include "treegrid/grid/FixSelCustomGrid.h"

namespace tav {

TCellInplaceEdit::TCellInplaceEdit(TFixSelCustomGrid* grid)
    : TCellEdit(grid ? grid->viewport() : nullptr), grid_(grid) {
    hide();
    OnKeyDown = [this](int& key, Qt::KeyboardModifiers mods) { editKeyDown(key, mods); };
    OnKeyPress = [this](QChar& ch) { editKeyPress(ch); };
    connect(this, &TCellEdit::ChangeType, this, [this] { watchInner(); });
    watchInner();
}

// Run again after a type change, because the filter has to sit on the inner widgets that exist
// now. Qt keeps one entry per filter object, so a repeated install does not make eventFilter run
// twice.
void TCellInplaceEdit::watchInner() {
    if (TCellButtonEdit* b = EditButton()) b->Edit()->viewport()->installEventFilter(this);
    if (TCellComboBox* c = ComboBox()) c->lineEdit()->installEventFilter(this);
}

bool TCellInplaceEdit::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        // A double click in the editor is the grid's double click.
        auto* w = qobject_cast<QWidget*>(watched);
        const QPoint pt = w->mapTo(grid_->viewport(), static_cast<QMouseEvent*>(e)->position().toPoint());
        grid_->lastMouse_ = pt;
        GuardedApplication::guarded([this] { grid_->DblClick(); });
    }
    return TCellEdit::eventFilter(watched, e);
}

// With "abc", a caret at 0 or the selection 0 to 3 counts as the left end; the selection 0 to 2
// does not.
bool TCellInplaceEdit::atLeftEnd() const {
    const int s = SelStart(), end = s + SelLength();
    return s == 0 && (end == 0 || end == TextLength());
}

// With "abc", a caret at 3 or the selection 0 to 3 qualifies; the selection 1 to 3 reaches the end
// but does not.
bool TCellInplaceEdit::atRightEnd() const {
    const int s = SelStart(), l = SelLength();
    return (s == 0 || l == 0) && s + l == TextLength();
}

void TCellInplaceEdit::editKeyDown(int& key, Qt::KeyboardModifiers mods) {
    TFixSelCustomGrid* g = grid_;
    const bool ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier, alt = mods & Qt::AltModifier;
    const bool always = bool(g->Options() & GridOption::AlwaysShowEditor);
    // The key is cleared before the grid runs, so it stays used up even if a handler there throws.
    auto toGrid = [&] {
        const int k = key;
        key = 0;
        g->GridKeyDown(k, mods);
    };
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!alt) toGrid();
        return;
    case Qt::Key_Escape:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: toGrid(); return;
    case Qt::Key_Home:
    case Qt::Key_Left:
        if (always && (ctrl || atLeftEnd())) toGrid();
        return;
    case Qt::Key_End:
    case Qt::Key_Right:
        if (always && (ctrl || atRightEnd())) toGrid();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down: return;
    case Qt::Key_Insert:
        if (!shift) toGrid();
        else if (!ctrl && !alt && !g->CanEditModify()) key = 0;
        return;
    case Qt::Key_Delete:
        if (!g->CanEditModify()) key = 0;
        return;
    case Qt::Key_F2:
        if (g->OnKeyDown) g->OnKeyDown(key, mods);
        if (key == Qt::Key_F2) {
            Deselect();
            key = 0;
        }
        return;
    default:
        if (g->OnKeyDown) g->OnKeyDown(key, mods);
        // Paste and cut change the text like typing does.
        if (!g->CanEditModify() && ctrl && (key == Qt::Key_V || key == Qt::Key_X)) key = 0;
        return;
    }
}

void TCellInplaceEdit::editKeyPress(QChar& ch) {
    TFixSelCustomGrid* g = grid_;
    g->KeyPress(ch);
    const ushort u = ch.unicode();
    // A read-only cell takes no space either.
    const bool typed = u >= 32 && u != 127;
    if (u >= 33 && u != 127 && !g->CanEditAcceptKey(ch)) {
        ch = QChar();
        QApplication::beep();
        return;
    }
    // Codes 8, 0x16 and 0x18 are Backspace, Ctrl+V and Ctrl+X, which change the text without being
    // printable.
    if (!g->CanEditModify() && (u == 8 || u == 0x16 || u == 0x18 || typed)) {
        ch = QChar();
        return;
    }
    if (u == 9 || u == 27) {
        ch = QChar();
        return;
    }
    if (u == 13 && !WantReturns()) {
        // Enter toggles the selection: with "abc", a caret or a partial selection becomes 0 to 3,
        // and a full selection is dropped.
        if (SelStart() != 0) SelectAll();
        else if (SelStart() + SelLength() == TextLength()) Deselect();
        else SelectAll();
        ch = QChar();
    }
}

void TCellInplaceEdit::ParentKeyPress(QChar ch) { grid_->KeyPress(ch); }

void TCellInplaceEdit::moveTo(const QRect& loc, bool redraw) {
    if (loc.isEmpty()) {
        Hide();
        return;
    }
    setGeometry(loc);
    show();
    raise();
    if (redraw) Invalidate();
    if (grid_->hasFocus()) SetFocus();
}

void TCellInplaceEdit::Hide() {
    if (!isVisible()) return;
    // Read before hide(), since a hidden widget has already lost the focus and the grid would not
    // get it back.
    const bool hadFocus = Focused();
    Invalidate();
    hide();
    if (hadFocus) grid_->setFocus(Qt::OtherFocusReason);
}

void TCellInplaceEdit::Invalidate() {
    update();
    if (grid_) grid_->viewport()->update(geometry());
}

void TCellInplaceEdit::SetFocus() {
    if (isVisible() && InnerControl()) InnerControl()->setFocus(Qt::OtherFocusReason);
}

bool TCellInplaceEdit::PosEqual(const QRect& r) const { return geometry() == r; }

} // namespace tav
