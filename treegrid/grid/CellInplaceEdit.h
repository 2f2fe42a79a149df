#pragma once
#include "treegrid/grid/CellEditors.h"

// The grid's in-place editor: a cell editor bound to one cell of its grid, which
// routes the keys it does not keep to the grid.
namespace tav {

class TFixSelCustomGrid;

class TCellInplaceEdit : public TCellEdit {
    Q_OBJECT
public:
    explicit TCellInplaceEdit(TFixSelCustomGrid* grid);

    TFixSelCustomGrid* Grid() const { return grid_; }
    // Places the editor at a rectangle of the grid's cell area; an empty one hides it.
    void Move(const QRect& loc) { moveTo(loc, true); }
    void UpdateLoc(const QRect& loc) { moveTo(loc, false); }
    void Hide();
    void Invalidate();
    void SetFocus();
    bool PosEqual(const QRect& r) const;

protected:
    void ParentKeyPress(QChar ch) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void editKeyDown(int& key, Qt::KeyboardModifiers mods);
    void editKeyPress(QChar& ch);
    void watchInner();
    void moveTo(const QRect& loc, bool redraw);
    bool atLeftEnd() const;
    bool atRightEnd() const;

    TFixSelCustomGrid* grid_;
};

} // namespace tav
