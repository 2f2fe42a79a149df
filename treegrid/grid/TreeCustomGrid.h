#pragma once
#include <QColor>
#include <QImage>
#include <functional>

#include "treegrid/grid/FixSelCustomGrid.h"
#include "treegrid/tree/ZqrTree.h"

// The grid engine bound to one view of the tree model: grid row r below the
// fixed rows shows the node of tree row r - FixedRows. The tree column shows
// indentation, tree lines, expand sign and glyph; the marking column shows the
// marks; the owner paints every other cell in OnDrawCell.
namespace tav {

class TTreeCustomGrid : public TFixSelCustomGrid, protected TZQRTreeObserver {
    Q_OBJECT
public:
    using TTreeGridDrawCellEvent =
        std::function<void(QPainter& painter, int col, int row, int colIndex, int rowIndex, const QRect& rect,
                           FixSelGridDrawState state, const QColor& itemColor, TZQRTreeNode* node)>;

    static constexpr int kTimerMarking = 3;

    explicit TTreeCustomGrid(QWidget* parent = nullptr);
    ~TTreeCustomGrid() override;

    TZQRTree* Tree() const { return FTree; }
    void SetTree(TZQRTree* tree);

    int AttrsCount() const;
    void SetAttrsCount(int value);
    int TreeColumn() const { return FTreeColumn; }
    void SetTreeColumn(int value);
    int MarkingColumn() const { return FMarkingColumn; }
    void SetMarkingColumn(int value);
    bool Marking() const { return FMarking; }
    void SetMarking(bool value);
    int TreeLevelMargin() const { return FTreeLevelMargin; }
    void SetTreeLevelMargin(int value);
    bool ShowTreeLines() const { return FShowTreeLines; }
    void SetShowTreeLines(bool value);
    bool ShowTreeSigns() const { return FShowTreeSigns; }
    void SetShowTreeSigns(bool value);
    bool NewStyle() const { return FNewStyle; }
    void SetNewStyle(bool value);
    QColor FolderColor() const { return FFolderColor; }
    void SetFolderColor(const QColor& c) { FFolderColor = c; }
    QColor LeafColor() const { return FLeafColor; }
    void SetLeafColor(const QColor& c) { FLeafColor = c; }
    QColor MarkedColor() const { return FMarkedColor; }
    void SetMarkedColor(const QColor& c) { FMarkedColor = c; }

    enum Glyph {
        gClosed, gClosedPlus, gOpen, gLeaf, gRootClosed, gRootClosedPlus, gRootOpen, gMarked, gMarkedGray,
        gHasMarkedGray, gMarkedAndHasGray, gHasMarked, gMarkedAndHas, gHidden, gTreePlus, gTreeMinus, gFolder,
        gFolder256, gTask, gGlyphCount
    };
    const QImage& GlyphImage(Glyph g) const { return FBitmaps[g]; }
    // Copies a picture into the grid's own glyph (FolderGlyph, OpenGlyph, ...).
    void SetGlyph(Glyph g, const QImage& picture);

    // The view's rows follow: RowCount, then a repaint.
    void RefreshFromData();
    TZQRTreeNode* GetNodeFromRow(int row) const;
    // The item id of a row; -2 without a view or node.
    int GetItemIdFromRow(int row) const;
    int GetAttributeNumFromColumn(int index) const;

    void ExpandItem(int id);
    void CollapseItem(int id);
    void FullExpandItem(int id);
    void MarkItemSubTree(int id);
    void UnmarkItemSubTree(int id);
    void InvertItemMarking(int id);
    void HideItem(int id);
    void UnHideItem(int id);
    void SelectItem(int id);

    // Level width and glyph size on a painter's device (printer scaling).
    double ScaleFor(const QPaintDevice* device) const;
    // Paints the tree part of a cell and moves rect right by the painted width.
    int PaintTreePart(QPainter& p, TZQRTreeNode* node, QRect& rect, FixSelGridDrawState state);
    // True when x, y lies on the expand sign of its row.
    bool IsOverExpandSign(int x, int y) const;
    // Tree rows of a marking drag; -1 when none.
    int StartMarkedRow() const { return FStartMarkedRow; }
    int EndMarkedRow() const { return FEndMarkedRow; }

    TTreeGridDrawCellEvent OnDrawCell;

protected:
    void DrawCell(QPainter& p, int col, int row, const QRect& rect, FixSelGridDrawState state) override;
    void KeyDown(GridKey& key, KeyShift shift) override;
    void KeyPress(QChar ch) override;
    void MouseDown(MouseButton button, int x, int y, KeyShift shift, bool doubleClick) override;
    void MouseMove(int x, int y, KeyShift shift) override;
    void MouseUp(MouseButton button, int x, int y, KeyShift shift) override;
    void DblClick() override;
    void TimerTick(int id) override;
    void FontChanged() override;
    void SetEditorPosition(int col, int row, TCellInplaceEdit*& editor) override;
    bool selectCell(int col, int row) override;
    int firstCurrentRow() const override;

    void TreeDestroying(TZQRTree* tree) override;

private:
    void followRows();
    void toggleRow(int treeRow);
    void repaintFromRow(int gridRow);
    void paintMarking(QPainter& p, int gridRow, const QRect& rect);
    void repaintMarkingColumn();
    void applyRowHeightFromFont(bool keepRows);
    bool rootRowHidden() const;
    bool isLastVisibleChild(const TZQRTreeNode* node) const;
    int gridColumnOfLogical(int logical) const;
    bool overMarkingColumn(int x, int y) const;
    int treeRowAt(int y) const;
    const QImage& glyphFor(TZQRTreeNode* node, const QPaintDevice* device);

    int FStartMarkedRow = -1, FEndMarkedRow = -1;
    bool FMarkedColPressed = false;
    bool FStartRowMarked = false;
    bool FIsExpandPlusMinus = false;
    bool FSwallowRelease = false;
    int FOldColorDepth = -1;
    int FTreeColumn = 0;
    int FMarkingColumn = 0;
    int FTreeLevelMargin = 10;
    bool FMarking = true;
    TZQRTree* FTree = nullptr;
    QImage FBitmaps[gGlyphCount];
    QColor FFolderColor, FLeafColor, FMarkedColor;
    bool FShowTreeLines = true, FShowTreeSigns = true, FNewStyle = true;
};

// The tree grid as the results windows use it.
class TTreeDrawGrid : public TTreeCustomGrid {
    Q_OBJECT
public:
    using TTreeCustomGrid::TTreeCustomGrid;
};

} // namespace tav
