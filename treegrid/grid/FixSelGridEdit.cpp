// In-place editing of the grid: when the editor opens, where it sits, which
// keys it keeps, and how the application accepts or refuses the edited text.
#include <QApplication>

#include "platform/GuardedApplication.h"
#include "treegrid/grid/CellInplaceEdit.h"
#include "treegrid/grid/FixSelCustomGrid.h"

namespace tav {

namespace {
// Codes up to 32 fail here, so space (32), Return (13) and Backspace (8) are no typed characters,
// while 'A' (65) is one. KeyPress lets Backspace through by a test of its own.
bool isTypedChar(QChar ch) {
    const ushort u = ch.unicode();
    return u >= 33 && u != 127 && ch.isPrint();
}

// Walks up the parent chain from w itself, so the owner belongs to itself and a null w gives
// false. A popup whose parent is the grid counts as inside too.
bool belongsTo(const QWidget* owner, const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (p == owner) return true;
    return false;
}
} // namespace

// ---------------------------------------------------------------- overridable defaults

TCellInplaceEdit* TFixSelCustomGrid::CreateEditor() { return new TCellInplaceEdit(this); }

QString TFixSelCustomGrid::GetEditText(int col, int row) {
    QString v;
    if (OnGetEditText) OnGetEditText(col, row, v);
    return v;
}

// Called for each change while the editor is bound to a cell, so the application gets the text as
// it is typed and not just when the editor closes.
void TFixSelCustomGrid::SetEditText(int col, int row, const QString& value) {
    if (OnSetEditText) OnSetEditText(col, row, value);
}

EditButtonType TFixSelCustomGrid::GetEditButtonType(int col, int row) {
    EditButtonType t = EditButtonType::None;
    if (OnGetEditButtonType) OnGetEditButtonType(col, row, t);
    return t;
}

bool TFixSelCustomGrid::GetEditorEnabled(int col, int row) {
    bool e = true;
    if (OnGetEditorEnabled) OnGetEditorEnabled(col, row, e);
    return e;
}

// Asked by ShowEditor before editor mode goes on, so false keeps the editor shut. GetEditorEnabled
// is asked later, in fillEditor, and just sets up an editor that opens anyway.
bool TFixSelCustomGrid::GetCellEditable(int col, int row) {
    bool e = true;
    if (OnGetCellEditable) OnGetCellEditable(col, row, e);
    return e;
}

// The caller hands in a local copy of the pointer: a handler can change the editor's settings, but
// assigning another pointer does not replace FInplaceEdit.
void TFixSelCustomGrid::SetEditorProperties(int col, int row, TCellInplaceEdit*& editor) {
    if (OnSetEditorProperties) OnSetEditorProperties(col, row, editor);
}

void TFixSelCustomGrid::SetEditorPosition(int col, int row, TCellInplaceEdit*& editor) {
    if (OnSetEditorPosition) OnSetEditorPosition(col, row, editor);
}

void TFixSelCustomGrid::EditButtonClick(int col, int row) {
    if (OnEditButtonClick) OnEditButtonClick(col, row);
}
void TFixSelCustomGrid::EditDropButtonClick(int col, int row) {
    if (OnEditDropButtonClick) OnEditDropButtonClick(col, row);
}
void TFixSelCustomGrid::EditUpClick(int col, int row) {
    if (OnEditUpClick) OnEditUpClick(col, row);
}
void TFixSelCustomGrid::EditDownClick(int col, int row) {
    if (OnEditDownClick) OnEditDownClick(col, row);
}

// The handler also hears of unconfirmed closes, but its verdict counts for confirmed ones alone:
// confirmed false with valid false still returns true.
bool TFixSelCustomGrid::EditorStop(int col, int row, const QString& value, bool confirmed) {
    // A close asked for from inside the handler is refused; the running check decides.
    if (FEditorStopProcess) return false;
    FEditorStopProcess = true;
    bool valid = true;
    try {
        if (OnEditorStop) OnEditorStop(col, row, value, confirmed, valid);
    } catch (...) {
        // Without this reset, a handler that throws once would make each later close be refused.
        FEditorStopProcess = false;
        throw;
    }
    FEditorStopProcess = false;
    return !confirmed || valid;
}

// ---------------------------------------------------------------- showing and closing

bool TFixSelCustomGrid::CanEditShow() const {
    const GridOptions o = Options();
    if (!(o & GridOption::Editing) || (o & GridOption::RowSelect) || !FEditorMode) return false;
    if (o & GridOption::AlwaysShowEditor) return true;
    // Qt remembers the focus widget per window, so this also holds while the window is inactive.
    const QWidget* fw = window()->focusWidget();
    return fw && belongsTo(this, fw);
}

void TFixSelCustomGrid::SetEditorMode(bool v) {
    if (!v) {
        HideEditor(true);
        return;
    }
    ShowEditor();
    // fillEditor selects the whole text; switching the mode on from the program leaves it
    // unselected. The bound column is tested because UpdateEditor may have shown nothing.
    if (FInplaceEdit && FInplaceCol != -1) FInplaceEdit->Deselect();
}

void TFixSelCustomGrid::ShowEditor() {
    if (!(Options() & GridOption::Editing)) return;
    if (!GetCellEditable(Col(), Row())) return;
    // Must come before UpdateEditor, since CanEditShow refuses while the mode is off.
    FEditorMode = true;
    UpdateEditor();
}

bool TFixSelCustomGrid::HideEditor(bool check) {
    if (ExtDragging()) ExtEndDrag(false);
    if (!FEditorMode) return true;
    // Off before the close starts, so a HideEditor call made from within it returns true at once
    // and UpdateEditor cannot reopen the editor halfway.
    FEditorMode = false;
    bool ok = false;
    try {
        ok = closeEditor(check);
    } catch (...) {
        FEditorMode = true;
        throw;
    }
    // A grid that always shows its editor opens it again at the next current cell.
    if (!ok || (Options() & GridOption::AlwaysShowEditor)) FEditorMode = true;
    return ok;
}

// Returns true when the editor ends up hidden and bound to no cell, which FInplaceCol == -1 stands
// for. On a refusal it stays bound with its text.
bool TFixSelCustomGrid::closeEditor(bool check) {
    if (!FInplaceEdit) return true;
    if (FInplaceCol == -1) {
        FInplaceEdit->Hide();
        return true;
    }
    // Puts back the former value instead of false, so a nested close leaves the flag set for the
    // outer one.
    struct Closing {
        bool& flag;
        bool old;
        explicit Closing(bool& f) : flag(f), old(f) { flag = true; }
        ~Closing() { flag = old; }
    } closing(FClosingEditor);
    const bool nested = FEditorStopProcess;
    bool ok = false;
    try {
        ok = EditorStop(FInplaceCol, FInplaceRow, FInplaceEdit->Text(), check);
    } catch (...) {
        // A failing check keeps the editor open with its text; the failure goes on.
        FInplaceEdit->SetFocus();
        throw;
    }
    if (ok) {
        const GridCoord was{FInplaceCol, FInplaceRow};
        // Unbound before hiding, because hiding can move the focus and focusChanged must then find
        // nothing left to close. The cell is kept in was for the repaint.
        FInplaceCol = FInplaceRow = -1;
        FInplaceEdit->Hide();
        core_.invalidateCell(was.x, was.y);
        return true;
    }
    // A close nested in a running check leaves focus and current cell alone. Otherwise the user is
    // taken back to the refused cell, as the current cell may have moved on already when the
    // editor is always shown.
    if (!nested) {
        FInplaceEdit->SetFocus();
        const GridCoord bound{FInplaceCol, FInplaceRow};
        if (!(bound == core_.current())) FocusCell(bound.x, bound.y, true);
    }
    return false;
}

void TFixSelCustomGrid::UpdateEditor() {
    if (!CanEditShow()) return;
    if (!FInplaceEdit) {
        FInplaceEdit = CreateEditor();
        TCellInplaceEdit* ed = FInplaceEdit;
        // FFillingEditor keeps the text that fillEditor loads from being reported back as an edit.
        connect(ed, &TCellEdit::Change, this, [this] {
            if (!FFillingEditor && FInplaceCol != -1) SetEditText(FInplaceCol, FInplaceRow, FInplaceEdit->Text());
        });
        // The bound cell is read at the click and not when connecting, so the handlers stay right
        // after the editor goes to another cell or its column is moved.
        auto bound = [this](void (TFixSelCustomGrid::*fn)(int, int)) {
            return [this, fn] {
                if (FInplaceCol != -1) (this->*fn)(FInplaceCol, FInplaceRow);
            };
        };
        connect(ed, &TCellEdit::ButtonClick, this, bound(&TFixSelCustomGrid::EditButtonClick));
        connect(ed, &TCellEdit::DropButtonClick, this, bound(&TFixSelCustomGrid::EditDropButtonClick));
        connect(ed, &TCellEdit::UpClick, this, bound(&TFixSelCustomGrid::EditUpClick));
        connect(ed, &TCellEdit::DownClick, this, bound(&TFixSelCustomGrid::EditDownClick));
        fillEditor();
        placeEditor(true);
        return;
    }
    if (FInplaceCol == Col() && FInplaceRow == Row()) {
        // Bound already: it only follows its cell (a width, a scroll, a moved column).
        placeEditor(false);
        return;
    }
    // When the old cell refuses to close, the editor stays there and the new cell is not loaded.
    if (closeEditor(true)) {
        fillEditor();
        placeEditor(true);
    }
}

void TFixSelCustomGrid::fillEditor() {
    TCellInplaceEdit* ed = FInplaceEdit;
    // Bound before the handlers run; the catch block below undoes this, so a failure never leaves
    // a half-loaded editor attached to a cell.
    FInplaceCol = Col();
    FInplaceRow = Row();
    try {
        ed->SetEditButtonType(GetEditButtonType(FInplaceCol, FInplaceRow));
        ed->SetEditorEnabled(GetEditorEnabled(FInplaceCol, FInplaceRow));
        FFillingEditor = true;
        ed->SetText(QString());
        ed->SetText(GetEditText(FInplaceCol, FInplaceRow));
        FFillingEditor = false;
        ed->SetMaxLength(GetEditLimit());
        FCanEditModify = ed->MaxLength() != -1;
        TCellInplaceEdit* e = ed;
        SetEditorProperties(FInplaceCol, FInplaceRow, e);
        ed->SelectAll();
    } catch (...) {
        // A text the editor cannot show (RTF it refuses) opens nothing.
        FFillingEditor = false;
        FInplaceCol = FInplaceRow = -1;
        FEditorMode = false;
        ed->Hide();
        throw;
    }
}

// Memo and RTF editors get three cell heights and open upwards when there is no room below. With a
// client height of 100 and a cell at top 50, height 20, h is 60 and 110 is too low, so the editor
// covers 10 to 70. A cell narrower than 3 * h (180) is widened up to the client edge.
QRect TFixSelCustomGrid::EditorRect(int col, int row, EditButtonType type) const {
    const QRect cell = CellRect(col, row);
    if (cell.isEmpty() || (type != EditButtonType::Memo && type != EditButtonType::RTF)) return cell;
    const int h = 3 * cell.height();
    int top = cell.top(), bottom = cell.top() + h;
    if (bottom > GridClientHeight()) {
        bottom = cell.top() + cell.height();
        top = bottom - h;
        if (top < 1) top = 0;
    }
    const int left = cell.left();
    int right = cell.left() + cell.width();
    if (right - left < 3 * h) right = std::min(left + 3 * h, GridClientWidth());
    return QRect(left, top, right - left, bottom - top);
}

void TFixSelCustomGrid::placeEditor(bool redraw) {
    if (!FInplaceEdit || FInplaceCol == -1) return;
    const QRect r = EditorRect(FInplaceCol, FInplaceRow, FInplaceEdit->GetEditButtonType());
    if (redraw) FInplaceEdit->Move(r);
    else FInplaceEdit->UpdateLoc(r);
    TCellInplaceEdit* e = FInplaceEdit;
    // The position handler is skipped for an empty rectangle, which means the cell has no place on
    // screen.
    if (!r.isEmpty()) SetEditorPosition(FInplaceCol, FInplaceRow, e);
}

void TFixSelCustomGrid::topLeftChanged() {
    if (FEditorMode && FInplaceEdit) placeEditor(false);
    emit TopLeftChanged();
}

void TFixSelCustomGrid::columnMoved(int from, int to) {
    // The editor keeps to its column under the new number, so a later close reports the right
    // cell.
    if (FInplaceCol != -1) FInplaceCol = renumberAfterMove(FInplaceCol, from, to);
    emit ColumnMoved(from, to);
}

void TFixSelCustomGrid::rowMoved(int from, int to) {
    if (FInplaceRow != -1) FInplaceRow = renumberAfterMove(FInplaceRow, from, to);
    emit RowMoved(from, to);
}

void TFixSelCustomGrid::focusChanged(QWidget* old, QWidget* now) {
    // The focus left the grid and its editor for another control of the program.
    if (!old || !now || !belongsTo(this, old) || belongsTo(this, now)) return;
    if (!FInplaceEdit || FInplaceCol == -1) return;
    GuardedApplication::guarded([this] {
        if (!(Options() & GridOption::AlwaysShowEditor)) HideEditor(true);
        else closeEditor(true);
    });
}

// ---------------------------------------------------------------- keys

void TFixSelCustomGrid::KeyPress(QChar ch) {
    const GridOptions o = Options();
    if ((o & GridOption::Editing) && !FEditorMode) {
        // Typing on the grid opens the editor with that character (a space does not).
        if (ch == QLatin1Char('\b') || isTypedChar(ch)) {
            ShowEditor();
            // The text is fully selected at this point. The tests are needed because ShowEditor
            // may have refused the cell.
            if (FEditorMode && FInplaceEdit && FInplaceCol != -1) FInplaceEdit->SendChar(ch);
        }
        return;
    }
    if (ch == QLatin1Char('\r') && FEditorMode && !(o & GridOption::AlwaysShowEditor)) {
        // An editor that wants returns keeps the key for its own text; in others Return confirms
        // and closes.
        if (!(FInplaceEdit && FInplaceEdit->WantReturns())) HideEditor(true);
    }
}

} // namespace tav
