/*
 * Shows a TZQRTree as grid rows: grid row r stands for tree row r - FixedRows(), and followRows
 * keeps the row count in step. The tree and marking columns are found by their logical number from
 * ColIndexes, so they keep their role when columns are moved. The grid observes the tree without
 * owning it. Painting goes from DrawCell to the tree part or the mark and then to OnDrawCell.
 * Expanding and collapsing close the editor, change the node, adjust the row count and then
 * repaint, in that order.
 */
#include "treegrid/grid/TreeCustomGrid.h"

#include "treegrid/grid/CellInplaceEdit.h"

#include <QPaintDevice>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "treegrid/grid/TransparentBitmap.h"
#include "treegrid/grid/TreeGlyphs.h"

namespace tav {

namespace {

// The order must be that of the Glyph values, because the constructor loads name i into
// FBitmaps[i] and the painting code looks pictures up by Glyph.
const char* const kGlyphNames[TTreeCustomGrid::gGlyphCount] = {
    "BITMAP_CLOSED",       "BITMAP_CLOSEDPLUS",   "BITMAP_OPEN",           "BITMAP_LEAF",
    "BITMAP_PROJECT_CLOSED", "BITMAP_PROJECT_CLOSEDPLUS", "BITMAP_PROJECT_OPEN", "BITMAP_MARKED",
    "BITMAP_MARKEDGRAY",   "BITMAP_HASMARKEDGRAY", "BITMAP_MARKEDANDHASGRAY", "BITMAP_HASMARKED",
    "BITMAP_MARKEDANDHAS", "BITMAP_Hidden",       "BITMAP_TREEPLUS",       "BITMAP_TREEMINUS",
    "BITMAP_FOLDER",       "BITMAP_FOLDER256",    "BITMAP_TASK",
};

// Rounds halves to even, as the scaled measures of the tree column do.
int roundEven(double v) { return int(std::nearbyint(v)); }

// Turns invalidation off for the life of the guard.
struct SuspendInvalidate {
    TFixSelCustomGrid* grid;
    bool was;
    // The earlier state is saved and restored rather than set to true, so that a guard inside
    // another one does not turn invalidation on too early.
    explicit SuspendInvalidate(TFixSelCustomGrid* g) : grid(g), was(g->EnableInvalidate()) { g->SetEnableInvalidate(false); }
    ~SuspendInvalidate() { grid->SetEnableInvalidate(was); }
};

} // namespace

TTreeCustomGrid::TTreeCustomGrid(QWidget* parent) : TFixSelCustomGrid(parent) {
    for (int i = 0; i < gGlyphCount; ++i) FBitmaps[i] = TreeGlyph(QString::fromLatin1(kGlyphNames[i]));
    FFolderColor = FLeafColor = palette().color(QPalette::WindowText);
    FMarkedColor = QColor(Qt::red);
    SetFixSelScrollBars(true);
    SetRowCount(2);
    SetSelFixedRows(0);
    SetFixedRows(1);
    SetColCount(5);
    SetFixedCols(1);
    FTreeLevelMargin = 10;
    applyRowHeightFromFont(false);
}

TTreeCustomGrid::~TTreeCustomGrid() {
    if (FTree) FTree->RemoveObserver(this);
}

void TTreeCustomGrid::SetTree(TZQRTree* tree) {
    if (FTree == tree) {
        RefreshFromData();
        return;
    }
    // The old tree must drop this observer before the pointer changes, otherwise it would go on
    // notifying a grid that shows another tree.
    if (FTree) FTree->RemoveObserver(this);
    FTree = tree;
    if (FTree) FTree->AddObserver(this);
    RefreshFromData();
}

void TTreeCustomGrid::TreeDestroying(TZQRTree* tree) {
    // The owner frees the view first: never keep a pointer to it.
    if (tree == FTree) {
        // Cleared before Refresh, because painting reads FTree. The row count stays as it was,
        // since followRows does nothing without a tree.
        FTree = nullptr;
        Refresh();
    }
}

// ---------------------------------------------------------------- columns

int TTreeCustomGrid::AttrsCount() const { return ColCount() - 1 - (FMarking ? 1 : 0) - (IsPseudoCol() ? 1 : 0); }

void TTreeCustomGrid::SetAttrsCount(int value) {
    if (value < 0) value = 0;
    // Real attribute columns replace the pseudo column. With marking on, 3 attributes give 3 + 2 =
    // 5 columns, which AttrsCount turns back into 5 - 1 - 1 = 3.
    if (value > 0) SetIsPseudoCol(false);
    SetColCount(value + (FMarking ? 2 : 1));
    if (FTreeColumn >= ColCount()) FTreeColumn = FMarking ? 1 : 0;
    if (FMarking && FMarkingColumn >= ColCount()) FMarkingColumn = 0;
}

void TTreeCustomGrid::SetTreeColumn(int value) {
    value = std::clamp(value, 0, ColCount() - 1);
    // Tree and marking must not share a column, so the marking column gives way to the right
    // neighbour, or to the left one when value is the last column. SetMarkingColumn does the same
    // with the roles swapped.
    if (FMarking && value == FMarkingColumn) {
        if (value == ColCount() - 1) FMarkingColumn = value - 1;
        else FMarkingColumn = value + 1;
    }
    FTreeColumn = value;
    Refresh();
}

void TTreeCustomGrid::SetMarkingColumn(int value) {
    value = std::clamp(value, 0, ColCount() - 1);
    if (FMarking && value == FTreeColumn) {
        if (value == ColCount() - 1) FTreeColumn = value - 1;
        else FTreeColumn = value + 1;
    }
    FMarkingColumn = value;
    Refresh();
}

void TTreeCustomGrid::SetMarking(bool value) {
    if (value == FMarking) return;
    if (!value) {
        // The fixed or selectable fixed area gives up one column together with the marking column;
        // otherwise the column behind it would slide into that area.
        if (FMarkingColumn < FixedCols()) SetFixedCols(FixedCols() - 1);
        else if (FMarkingColumn < FixedCols() + SelFixedCols()) SetSelFixedCols(SelFixedCols() - 1);
        FMarking = false;
        // The tree column moves left only when the marking column stood before it.
        if (FTreeColumn > FMarkingColumn) FTreeColumn = std::max(0, FTreeColumn - 1);
        SetColCount(ColCount() - 1);
        FTreeColumn = std::clamp(FTreeColumn, 0, ColCount() - 1);
    } else {
        FMarking = true;
        SetColCount(ColCount() + 1);
        // The marking column comes back at its last number, and a tree column standing there is
        // moved aside: tree 0 and marking 0 become tree 1 and marking 0.
        SetMarkingColumn(FMarkingColumn);
    }
    Refresh();
}

void TTreeCustomGrid::SetTreeLevelMargin(int value) {
    FTreeLevelMargin = value;
    Refresh();
}

void TTreeCustomGrid::SetShowTreeLines(bool value) {
    FShowTreeLines = value;
    Refresh();
}

void TTreeCustomGrid::SetShowTreeSigns(bool value) {
    FShowTreeSigns = value;
    Refresh();
}

void TTreeCustomGrid::SetNewStyle(bool value) {
    FNewStyle = value;
    Refresh();
}

void TTreeCustomGrid::SetGlyph(Glyph g, const QImage& picture) {
    // The deep copy keeps the grid's picture apart from the caller's image data. A number out of
    // range changes no picture.
    if (g >= 0 && g < gGlyphCount) FBitmaps[g] = picture.copy();
    Refresh();
}

// Gives -1 for the tree and marking columns. For the others, each of these two that stands further
// left takes one off the logical number. With the tree at 0 and marking at 1, logical 2 becomes 1
// and then 0. The second test needs >= because the first step may already have brought n down to
// FMarkingColumn.
int TTreeCustomGrid::GetAttributeNumFromColumn(int index) const {
    const int logical = ColIndexes(index);
    if (logical == FTreeColumn || (FMarking && logical == FMarkingColumn)) return -1;
    int n = logical;
    if (n > FTreeColumn) --n;
    if (FMarking && n >= FMarkingColumn) --n;
    return n;
}

int TTreeCustomGrid::gridColumnOfLogical(int logical) const {
    for (int i = 0; i < ColCount(); ++i)
        if (ColIndexes(i) == logical) return i;
    return -1;
}

// ---------------------------------------------------------------- rows

void TTreeCustomGrid::followRows() {
    if (!FTree) return;
    const int n = FTree->CountRows() + FixedRows();
    if (n == RowCount()) return;
    // The row count changes with invalidation off, so that the callers can repaint just the part
    // that moved. Each caller therefore has to repaint by itself afterwards.
    SuspendInvalidate guard(this);
    SetRowCount(n);
}

void TTreeCustomGrid::RefreshFromData() {
    followRows();
    Refresh();
}

TZQRTreeNode* TTreeCustomGrid::GetNodeFromRow(int row) const {
    if (!FTree) return nullptr;
    return FTree->GetNodeByRow(row - FixedRows());
}

// The result is -2 when the row has no node or there is no tree.
int TTreeCustomGrid::GetItemIdFromRow(int row) const {
    TZQRTreeNode* node = GetNodeFromRow(row);
    return node ? node->Item()->Id() : -2;
}

// The root row counts as hidden when its height is 0 and at least one more row follows it. A root
// that is the only tree row is never treated as hidden.
bool TTreeCustomGrid::rootRowHidden() const {
    return FTree && RowCount() > FixedRows() + 1 && RowHeights(FixedRows()) == 0;
}

bool TTreeCustomGrid::selectCell(int col, int row) {
    // The hidden root row is never made current.
    if (rootRowHidden() && row == FixedRows()) return false;
    return TFixSelCustomGrid::selectCell(col, row);
}

int TTreeCustomGrid::firstCurrentRow() const { return rootRowHidden() ? FixedRows() + 1 : -1; }

// Expanding or collapsing shifts the rows below, so the area from the row's top down to the end of
// the grid is invalidated over the full width. A row scrolled off above the top row leads to a
// full refresh.
void TTreeCustomGrid::repaintFromRow(int gridRow) {
    const QRect r = CellRect(0, gridRow);
    if (gridRow < TopRow() && gridRow >= FixedRows()) {
        Refresh();
        return;
    }
    if (r.isEmpty() && r.top() == 0 && gridRow > FixedRows()) return; // below the shown rows
    Core().invalidateRect(rectLTRB(0, r.top(), Core().clientWidth(), GridClientHeight()));
}

void TTreeCustomGrid::toggleRow(int treeRow) {
    if (!FTree || treeRow < 0 || treeRow >= FTree->CountRows()) return;
    // When HideEditor returns false the change is given up before the node is touched.
    if (!HideEditor(true)) return;
    TZQRTreeNode* node = FTree->GetNodeByRow(treeRow);
    if (!node) return;
    // A changed row count may make the grid scroll. If the top row differs afterwards, the rows
    // above the toggled one have moved too, and a repaint from that row down would leave them
    // stale.
    const int top = TopRow();
    if (node->Expanded()) node->Collapse();
    else node->Expand();
    followRows();
    if (TopRow() == top) repaintFromRow(treeRow + FixedRows());
    else Refresh();
}

void TTreeCustomGrid::ExpandItem(int id) {
    TZQRTreeNode* node = FTree ? FTree->GetNode(id) : nullptr;
    if (!node) return;
    // Read before Expand, because the row may change with it. A value of -1 on either side means
    // that the node has no row, so there is no sure place to start a partial repaint.
    const int before = node->Row();
    if (!HideEditor(true)) return;
    node->Expand();
    followRows();
    const int after = node->Row();
    if (before == -1 || after == -1) Refresh();
    else repaintFromRow(after + FixedRows());
}

void TTreeCustomGrid::CollapseItem(int id) {
    TZQRTreeNode* node = FTree ? FTree->GetNode(id) : nullptr;
    if (!node || !HideEditor(true)) return;
    const int top = TopRow();
    node->Collapse();
    followRows();
    const int row = node->Row();
    if (TopRow() == top && row >= 0) repaintFromRow(row + FixedRows());
    else Refresh();
}

void TTreeCustomGrid::FullExpandItem(int id) {
    TZQRTreeNode* node = FTree ? FTree->GetNode(id) : nullptr;
    if (!node || !HideEditor(true)) return;
    const int before = RowCount();
    const int row = node->Row();
    node->FullExpand();
    followRows();
    // With an unchanged row count nothing is repainted. A node without a row gives -1, which max
    // turns into 0, so the repaint then starts at the first tree row.
    if (RowCount() != before) repaintFromRow(std::max(row, 0) + FixedRows());
}

void TTreeCustomGrid::MarkItemSubTree(int id) {
    TZQRTreeNode* node = FTree ? FTree->GetNode(id) : nullptr;
    if (!node) return;
    if (node->IsRoot()) node->MarkSubNodesOnly();
    else node->MarkSubNodes();
    Refresh();
}

void TTreeCustomGrid::UnmarkItemSubTree(int id) {
    TZQRTreeNode* node = FTree ? FTree->GetNode(id) : nullptr;
    if (!node) return;
    if (node->IsRoot() && !node->Marked()) node->UnmarkSubNodesOnly();
    else node->UnmarkSubNodes();
    Refresh();
}

void TTreeCustomGrid::InvertItemMarking(int id) {
    TZQRTreeNode* node = FTree ? FTree->GetNode(id) : nullptr;
    if (!node) return;
    node->SetMarked(!node->Marked());
    repaintMarkingColumn();
}

void TTreeCustomGrid::HideItem(int id) {
    if (TZQRTreeNode* node = FTree ? FTree->GetNode(id) : nullptr) node->SetHidden(true);
}

void TTreeCustomGrid::UnHideItem(int id) {
    if (TZQRTreeNode* node = FTree ? FTree->GetNode(id) : nullptr) node->SetHidden(false);
}

// Reduces the selection to the node's row, keeps the selected columns and brings the row into
// view. Nothing happens when no node is found, when the node has no row, or for the root while its
// row is hidden.
void TTreeCustomGrid::SelectItem(int id) {
    TZQRTreeNode* node = FTree ? FTree->GetNode(id) : nullptr;
    if (!node || (node->IsRoot() && rootRowHidden())) return;
    const int treeRow = node->Row();
    if (treeRow < 0) return;
    const int row = treeRow + FixedRows();
    const GridRect sel = Selection();
    SetSelection(GridRect{sel.left, row, sel.right, row});
    RowInView(row);
}

void TTreeCustomGrid::repaintMarkingColumn() {
    const int c = gridColumnOfLogical(FMarkingColumn);
    if (c >= 0) RefreshCol(c);
}

// ---------------------------------------------------------------- font

void TTreeCustomGrid::applyRowHeightFromFont(bool keepRows) {
    const QFont f = font();
    const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
    const int pixel = f.pixelSize() > 0 ? f.pixelSize() : roundEven(f.pointSizeF() * dpi / 72.0);
    const int point = f.pointSize() > 0 ? f.pointSize() : roundEven(pixel * 72.0 / dpi);
    const int h = std::max(16, 2 * pixel - point + 5);
    if (h == DefaultRowHeight()) return;
    // Rows with a height of their own (the hidden root row) keep it.
    if (keepRows) Core().changeDefaultRowHeightKeepingRows(h);
    else SetDefaultRowHeight(h);
}

void TTreeCustomGrid::FontChanged() { applyRowHeightFromFont(true); }

// ---------------------------------------------------------------- painting

double TTreeCustomGrid::ScaleFor(const QPaintDevice* device) const {
    const int screen = logicalDpiY() > 0 ? logicalDpiY() : 96;
    if (!device || device->logicalDpiY() <= 0) return 1.0;
    return double(device->logicalDpiY()) / screen;
}

// LastVisibleChild gives an index, so the child has to be fetched before it can be compared with
// node. A negative index means that there is none. A node without a parent counts as last.
bool TTreeCustomGrid::isLastVisibleChild(const TZQRTreeNode* node) const {
    const TZQRTreeNode* parent = node->Parent();
    if (!parent) return true;
    const int last = parent->LastVisibleChild();
    return last >= 0 && parent->GetChild(last) == node;
}

// The root has pictures of its own and is settled first. Any other node without children is a
// leaf, unless its item is a folder, which gets a folder picture even when empty. The new style
// uses one folder picture for both states and picks it by colour depth, above 8 bits or not.
const QImage& TTreeCustomGrid::glyphFor(TZQRTreeNode* node, const QPaintDevice* device) {
    if (node->IsRoot()) {
        if (!node->HasVisibleChildren()) return FBitmaps[gRootClosed];
        return node->Expanded() ? FBitmaps[gRootOpen] : FBitmaps[gRootClosedPlus];
    }
    const int depth = device ? device->depth() : 32;
    if (depth != FOldColorDepth) {
        FBitmaps[gFolder] = TreeGlyph(QStringLiteral("BITMAP_FOLDER"));
        FOldColorDepth = depth;
    }
    if (!node->HasChildren() && !node->Item()->Folder()) return FNewStyle ? FBitmaps[gTask] : FBitmaps[gLeaf];
    if (FNewStyle) return depth > 8 ? FBitmaps[gFolder] : FBitmaps[gFolder256];
    if (!node->HasVisibleChildren()) return FBitmaps[gClosed];
    return node->Expanded() ? FBitmaps[gOpen] : FBitmaps[gClosedPlus];
}

// Draws lines, sign and glyph, then moves rect to the right past them and returns the distance, so
// that the caller goes on behind them. At level 2 with a margin of 10 and a glyph 16 wide, at
// scale 1, that is 20 + 16 + 2 = 38. Both edges of rect move, its width stays.
int TTreeCustomGrid::PaintTreePart(QPainter& p, TZQRTreeNode* node, QRect& rect, FixSelGridDrawState state) {
    const double scale = ScaleFor(p.device());
    const int level = node->Level();
    const int m = roundEven(FTreeLevelMargin * scale);
    const int x0 = rect.left();
    const int top = rect.top(), bottom = rect.top() + rect.height();
    if (FShowTreeLines && level > 0) {
        // The first selected cell takes the highlighted text colour only while the grid has the
        // focus and DrawFocusSelected is set; other selected cells take it regardless.
        const bool selectedLook = (state & DrawStateFlag::Selected) &&
                                  (!(state & DrawStateFlag::FirstSelected) ||
                                   (GridFocused() && (Options() & GridOption::DrawFocusSelected)));
        QColor pen = selectedLook ? palette().color(QPalette::HighlightedText)
                                  : FNewStyle ? QColor(128, 128, 128) : palette().color(QPalette::WindowText);
        p.save();
        p.setPen(pen);
        // The lines reach 2 pixels above and 3 below the cell so that they join those of the
        // neighbouring rows.
        const int t = top - 2, b = bottom + 3, mid = (t + b) / 2;
        const TZQRTreeNode* n = node;
        // Walks up from the node, n being the one whose line belongs in band lvl. The node's own
        // band gets a branch and a vertical line, which ends at the middle for the last visible
        // child. Outer bands get a line only where that ancestor has a later visible sibling. At
        // level 2 with m = 10 and x0 = 0 the node's line is at 18 and its parent's at 8.
        for (int lvl = level - 1; lvl >= 0 && n; --lvl) {
            const int band = x0 + lvl * m, lx = band + 8;
            const bool last = isLastVisibleChild(n);
            if (lvl == level - 1) {
                p.drawLine(lx, t, lx, last ? mid : b);
                p.drawLine(lx, mid, band + m, mid);
            } else if (!last) {
                p.drawLine(lx, t, lx, b);
            }
            n = n->Parent();
        }
        p.restore();
    }
    if (FNewStyle && node->HasVisibleChildren() && !node->IsRoot()) {
        const QImage& sign = node->Expanded() ? FBitmaps[gTreeMinus] : FBitmaps[gTreePlus];
        const int w = roundEven(sign.width() * scale), h = roundEven(sign.height() * scale);
        // The sign stands in the node's own line band, just before the glyph: at level 2 with a
        // margin of 10 it starts 20 - 10 + 3 = 13 pixels into the cell.
        DrawTransparentBitmap(p, QRect(x0 + level * m - m + 3, (top + bottom - h) / 2, w, h), sign, true);
    }
    int width = level * m;
    if (FShowTreeSigns) {
        const QImage& glyph = glyphFor(node, p.device());
        const int w = roundEven(glyph.width() * scale), h = roundEven(glyph.height() * scale);
        const QRect where(x0 + level * m, (top + bottom - h) / 2, w, h);
        DrawTransparentBitmap(p, where, glyph, true);
        if (node->Hidden()) DrawTransparentBitmap(p, where, FBitmaps[gHidden], true);
        width += w + 2;
    }
    rect.translate(width, 0);
    return width;
}

void TTreeCustomGrid::paintMarking(QPainter& p, int row, const QRect& rect) {
    const QImage* img = nullptr;
    if (row >= FixedRows()) {
        TZQRTreeNode* node = GetNodeFromRow(row);
        if (!node) return;
        bool shown = node->Marked();
        const int treeRow = row - FixedRows();
        // During a drag the rows between start and end show the state they will get on release,
        // the opposite of what the start row had, although the nodes change only in MouseUp.
        // Taking min and max lets the drag go upwards as well.
        if (FMarkedColPressed && FStartMarkedRow != -1 && treeRow >= std::min(FStartMarkedRow, FEndMarkedRow) &&
            treeRow <= std::max(FStartMarkedRow, FEndMarkedRow))
            shown = !FStartRowMarked;
        if (shown) img = !node->HasMarked() ? &FBitmaps[gMarked]
                         : node->HasUnmarked() ? &FBitmaps[gMarkedAndHasGray] : &FBitmaps[gMarkedAndHas];
        else if (node->HasMarked()) img = node->HasUnmarked() ? &FBitmaps[gHasMarkedGray] : &FBitmaps[gHasMarked];
    } else if (FTree && FTree->HasMarked()) {
        // A fixed row sums up the whole tree: no picture while nothing is marked, gMarkedGray when
        // the root also has unmarked nodes, otherwise gMarked.
        TZQRTreeNode* root = FTree->RootNode();
        img = root && root->HasUnmarked() ? &FBitmaps[gMarkedGray] : &FBitmaps[gMarked];
    }
    if (!img) return;
    const QRect box(rect.left() + 1, rect.top() + 1, 18, rect.height() - 1);
    DrawTransparentBitmap(p, QRect(box.left(), box.top() + (box.height() - img->height()) / 2, img->width(), img->height()),
                          *img, false);
}

// In the tree column PaintTreePart has moved r by the time OnDrawCell is called, so the handler
// gets the place behind the glyph. The handler is also called for fixed rows and for rows without
// a node, with node null, and must expect that.
void TTreeCustomGrid::DrawCell(QPainter& p, int col, int row, const QRect& rect, FixSelGridDrawState state) {
    if (IsPseudoCol() && col == ColCount() - 1) return;
    QRect r = rect.translated(-GetSelFixScrollBarPosition(col - FixedCols()), 0);
    QColor itemColor = p.pen().color();
    TZQRTreeNode* node = nullptr;
    const int logical = ColIndexes(col);
    bool marking = false;
    if (row < FixedRows()) {
        // This flag only says that the row allows a mark here; the column is tested further down.
        marking = true;
    } else if (FTree && (node = GetNodeFromRow(row))) {
        itemColor = node->Marked() ? FMarkedColor
                    : (node->HasChildren() || node->IsRoot() || node->Item()->Folder()) ? FFolderColor
                                                                                      : FLeafColor;
        if (logical == FTreeColumn) {
            if (DefaultDrawing()) PaintTreePart(p, node, r, state);
        } else {
            marking = true;
        }
    }
    if (marking && FMarking && logical == FMarkingColumn) paintMarking(p, row, r);
    if (OnDrawCell) OnDrawCell(p, col, row, logical, RowIndexes(row), r, state, itemColor, node);
}

void TTreeCustomGrid::SetEditorPosition(int col, int row, TCellInplaceEdit*& editor) {
    // In the tree column the editor leaves the indentation and the glyph visible.
    TZQRTreeNode* node = FTree ? GetNodeFromRow(row) : nullptr;
    if (DefaultDrawing() && editor && node && ColIndexes(col) == FTreeColumn) {
        const double scale = ScaleFor(this);
        int shift = node->Level() * roundEven(FTreeLevelMargin * scale);
        if (FShowTreeSigns) shift += roundEven(glyphFor(node, this).width() * scale);
        QRect g = editor->geometry();
        // setLeft keeps the right edge, so the editor becomes narrower by the indentation and the
        // glyph. The limit leaves it with width 0, not a negative one, when the column has no room
        // for both.
        g.setLeft(std::min(g.left() + shift, g.left() + g.width()));
        editor->setGeometry(g);
    }
    TFixSelCustomGrid::SetEditorPosition(col, row, editor);
}

// ---------------------------------------------------------------- mouse

bool TTreeCustomGrid::IsOverExpandSign(int x, int y) const {
    if (!FTree) return false;
    const GridCoord c = MouseToCell(x, y);
    if (c.x < 0 || ColIndexes(c.x) != FTreeColumn) return false;
    TZQRTreeNode* node = GetNodeFromRow(c.y);
    if (!node || !node->HasChildren()) return false;
    const double scale = ScaleFor(this);
    const int m = roundEven(FTreeLevelMargin * scale);
    const int level = node->Level();
    const int x0 = CellRect(c.x, c.y).left() - GetSelFixScrollBarPosition(c.x - FixedCols());
    if ((FShowTreeLines && FNewStyle) || !FShowTreeSigns) return x0 + (level - 1) * m < x && x <= x0 + level * m;
    const int gw = roundEven(FBitmaps[gClosed].width() * scale);
    return x0 + level * m < x && x <= x0 + level * m + gw;
}

bool TTreeCustomGrid::overMarkingColumn(int x, int y) const {
    const GridCoord c = MouseToCell(x, y);
    return c.x >= 0 && ColIndexes(c.x) == FMarkingColumn;
}

// Only the vertical position counts, so a marking drag goes on when the pointer leaves the column
// sideways. Fixed rows give a negative result: with one fixed row, grid row 0 becomes -1.
int TTreeCustomGrid::treeRowAt(int y) const {
    const int r = GridLayout::cellOnAxis(Core().geometry().rows, Core().metrics().y, y);
    return r < 0 ? -1 : r - FixedRows();
}

void TTreeCustomGrid::MouseDown(MouseButton button, int x, int y, KeyShift shift, bool doubleClick) {
    if (button == MouseButton::Left && FTree) {
        FStartMarkedRow = FEndMarkedRow = -1;
        if (FMarking && overMarkingColumn(x, y)) {
            // A press below the first row's height works on single nodes. A press on the first row
            // switches the whole tree: existing marks are cleared, and only a tree without marks
            // gets marked.
            const bool body = y > RowHeights(0);
            if (body) {
                const int treeRow = treeRowAt(y);
                TZQRTreeNode* node = FTree->GetNodeByRow(treeRow);
                if (shift.shift) {
                    TZQRTreeNode* cur = GetNodeFromRow(Row());
                    // With Shift, the range from the clicked node to the current row gets the
                    // opposite of the clicked node's state at once. FStartMarkedRow stays -1, so
                    // MouseUp marks nothing more.
                    if (node && cur) FTree->MarkFromNodeToNode(node, cur, !node->Marked());
                    Refresh();
                } else if (node) {
                    // A plain press only records the row and its state; the marking itself waits
                    // for MouseUp. Until then the timer lets TimerTick scroll the grid while the
                    // pointer rests near an edge.
                    StartTimer(kTimerMarking, 50);
                    FStartMarkedRow = FEndMarkedRow = treeRow;
                    FStartRowMarked = node->Marked();
                }
            } else if (FTree->HasMarked()) {
                UnmarkItemSubTree(kRootId);
            } else {
                MarkItemSubTree(kRootId);
            }
            FMarkedColPressed = true;
            if (body) repaintMarkingColumn();
            TFixSelCustomGrid::MouseDown(button, x, y, shift, doubleClick);
            return;
        }
        if (IsOverExpandSign(x, y)) {
            toggleRow(GridLayout::cellOnAxis(Core().geometry().rows, Core().metrics().y, y) - FixedRows());
            FSwallowRelease = true;
            return;
        }
    }
    TFixSelCustomGrid::MouseDown(button, x, y, shift, doubleClick);
}

void TTreeCustomGrid::MouseMove(int x, int y, KeyShift shift) {
    if (FMarkedColPressed && FStartMarkedRow != -1) {
        if (Col() < 0) return;
        const int treeRow = treeRowAt(y);
        // The end row changes only over a real tree row. Over the fixed rows or past the last row
        // the drag keeps its last end, and staying on the same row costs no repaint.
        if (treeRow >= 0 && FTree && treeRow < FTree->CountRows() && treeRow != FEndMarkedRow) {
            FEndMarkedRow = treeRow;
            repaintMarkingColumn();
        }
    }
    TFixSelCustomGrid::MouseMove(x, y, shift);
}

void TTreeCustomGrid::MouseUp(MouseButton button, int x, int y, KeyShift shift) {
    if (FMarkedColPressed) {
        FMarkedColPressed = false;
        StopTimer(kTimerMarking);
        if (FStartMarkedRow != -1 && FTree) {
            TZQRTreeNode* from = FTree->GetNodeByRow(FStartMarkedRow);
            TZQRTreeNode* to = FTree->GetNodeByRow(FEndMarkedRow);
            // Carries out what the drag has shown. A click without a drag has both ends on one row
            // and so toggles just that row.
            if (from && to) FTree->MarkFromNodeToNode(from, to, !FStartRowMarked);
            const int a = std::min(FStartMarkedRow, FEndMarkedRow) + FixedRows();
            const int b = std::max(FStartMarkedRow, FEndMarkedRow) + FixedRows();
            // Whole rows are refreshed because the item colour follows the mark. The marking
            // column comes on top, since nodes outside the range, such as parents, may now need
            // another picture.
            for (int r = a; r <= b; ++r) RefreshRow(r);
            repaintMarkingColumn();
        }
        FStartMarkedRow = FEndMarkedRow = -1;
        TFixSelCustomGrid::MouseUp(button, x, y, shift);
        return;
    }
    if (FSwallowRelease) {
        // The press toggled a row; the engine never saw it, so it does not see the release.
        FSwallowRelease = false;
        return;
    }
    TFixSelCustomGrid::MouseUp(button, x, y, shift);
}

void TTreeCustomGrid::DblClick() {
    const QPoint pt = PointerPos();
    // On the marking column or an expand sign two quick presses are two separate toggles, so they
    // are not passed on as a double click.
    if (!FTree || (FMarking && overMarkingColumn(pt.x(), pt.y())) || IsOverExpandSign(pt.x(), pt.y())) return;
    TFixSelCustomGrid::DblClick();
}

void TTreeCustomGrid::TimerTick(int id) {
    if (id == kTimerMarking && FMarkedColPressed && FStartMarkedRow != -1) {
        const QPoint pt = PointerPos();
        if (pt.x() >= 0 && pt.y() >= 0 && pt.x() < Core().clientWidth() && pt.y() < Core().clientHeight()) {
            const GridMetrics m = Core().metrics();
            // Scrolls by one row per tick, upwards over the first row and downwards from the end
            // of the fully visible rows. A resting pointer sends no moves, so MouseMove is called
            // with a point just inside the row at that edge, which extends the range to it.
            if (pt.y() < RowHeights(0)) {
                if (TopRow() > FixedRows()) {
                    SetTopRow(TopRow() - 1);
                    MouseMove(pt.x(), CellRect(0, TopRow()).top() + 1, {});
                }
            } else if (pt.y() >= m.y.fullVisBoundary) {
                if (TopRow() < Core().maxTopLeft().y) {
                    SetTopRow(TopRow() + 1);
                    MouseMove(pt.x(), m.y.fullVisBoundary - 2, {});
                }
            }
        }
    }
    TFixSelCustomGrid::TimerTick(id);
}

// ---------------------------------------------------------------- keys

void TTreeCustomGrid::KeyDown(GridKey& key, KeyShift shift) {
    // Set again below when a key was used up here, so that KeyPress can drop the character that
    // follows. Such a key is also turned into GridKey::Other, which keeps the base class from
    // acting on it a second time.
    FIsExpandPlusMinus = false;
    TZQRTreeNode* cur = GetNodeFromRow(Row());
    const int curId = cur ? cur->Item()->Id() : -2;
    switch (key) {
    case GridKey::Backspace:
        if (FTree) {
            TZQRTreeNode* parent = cur && !cur->IsRoot() ? cur->Parent() : nullptr;
            // A sample row's parent is the root: never select it while its row is hidden.
            if (parent && !(parent->IsRoot() && rootRowHidden())) SelectItem(parent->Item()->Id());
            FIsExpandPlusMinus = true;
            key = GridKey::Other;
        }
        break;
    case GridKey::Space:
        if (shift.ctrl && !shift.shift && !shift.alt) {
            if (FTree) {
                if (cur) InvertItemMarking(curId);
                FIsExpandPlusMinus = true;
            }
            key = GridKey::Other;
        }
        break;
    case GridKey::KeypadMultiply:
    case GridKey::KeypadPlus:
    case GridKey::KeypadMinus:
        if (FTree) {
            if (cur) {
                // The kind of key has to be read before it is replaced by Other after this block.
                if (key == GridKey::KeypadMultiply) FullExpandItem(curId);
                else if (key == GridKey::KeypadPlus) ExpandItem(curId);
                else CollapseItem(curId);
            }
            FIsExpandPlusMinus = true;
        }
        key = GridKey::Other;
        break;
    default: break;
    }
    TFixSelCustomGrid::KeyDown(key, shift);
}

void TTreeCustomGrid::KeyPress(QChar ch) {
    // Drops one character only and clears the flag, so later typing of the same characters reaches
    // the base class.
    if (FIsExpandPlusMinus && (ch == QChar('\b') || ch == QChar('*') || ch == QChar('+') || ch == QChar('-'))) {
        FIsExpandPlusMinus = false;
        return;
    }
    TFixSelCustomGrid::KeyPress(ch);
}

} // namespace tav
