/*
 * Checks the tree grid from its data to its pixels: how tree items map to rows and columns, how
 * mouse and keys expand, move and mark, and where the tree column paints its glyphs. The tests
 * build on the results fixture, in which row 0 is the header, row 1 the hidden root, and samples
 * with their replicates follow from row 2. Items added or collapsed directly in the tree show up
 * after RefreshFromData, so that call comes before rows are counted. The paint tests draw a plain
 * blue glyph into an image and measure where the blue lies.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ResultsGridFixture.h"
#include "treegrid/grid/TreeCustomGrid.h"

using namespace tav;
using namespace tav::test;

namespace {

// A solid glyph: blue everywhere but the transparent top-left pixel.
QImage solidGlyph(int w = 16, int h = 16) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(0, 0, 255));
    img.setPixel(0, 0, qRgb(255, 0, 255));
    return img;
}

// The first and last blue column of a pixel row.
std::pair<int, int> blueSpan(const QImage& img, int y) {
    // Both ends are inclusive, and {-1, -1} means the row holds no blue. Only exact blue counts,
    // not a blended shade.
    int first = -1, last = -1;
    for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, y) == qRgb(0, 0, 255)) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last};
}

class ResultsGrid : public ::testing::Test, public ResultsGridFixture {
protected:
    int s1 = 0, s2 = 0, s3 = 0;
    void SetUp() override {
        grid->resize(900, 400);
        grid->SyncClientSize();
        // Replicates take the ids in between, so s1 is 1, s2 is 4 and s3 is 8.
        s1 = addSample("Std 1", 2);
        s2 = addSample("Sample A", 3);
        s3 = addSample("Sample B", 0);
        grid->RefreshFromData();
    }
    // Grid rows: 0 header, 1 root (hidden), 2 Std 1, 3..4 reps, 5 Sample A, 6..8 reps, 9 Sample B.
    QPoint cellCenter(int col, int row) const { return grid->CellRect(col, row).center(); }
    // The further 8 pixels put the point well inside the glyph, not on its edge.
    QPoint glyphPoint(int row) const {
        // Level 1: the glyph lies after 3 pixels of indentation.
        const QRect r = grid->CellRect(0, row);
        return QPoint(r.left() + 3 + 8, r.center().y());
    }
};

} // namespace

TEST_F(ResultsGrid, ColumnsAndRowsOfTheResultsSetUp) {
    EXPECT_EQ(grid->ColCount(), 25);
    EXPECT_EQ(grid->AttrsCount(), 24);
    EXPECT_EQ(grid->RowCount(), 1 + 1 + 3 + 2 + 3);
    // -2 stands for a row without an item, such as the header or a row past the end, while -1 is
    // the root's own id.
    EXPECT_EQ(grid->GetItemIdFromRow(0), -2);
    EXPECT_EQ(grid->GetItemIdFromRow(1), -1);
    EXPECT_EQ(grid->GetItemIdFromRow(2), s1);
    EXPECT_EQ(grid->GetItemIdFromRow(5), s2);
    EXPECT_EQ(grid->GetItemIdFromRow(99), -2);
    // -1 marks a column that shows no attribute, here the tree column; the others are shifted by
    // one because of it.
    EXPECT_EQ(grid->GetAttributeNumFromColumn(0), -1);
    EXPECT_EQ(grid->GetAttributeNumFromColumn(1), 0);
    EXPECT_EQ(grid->GetAttributeNumFromColumn(24), 23);
}

TEST_F(ResultsGrid, GlyphClickTogglesWithoutSelectingAndDoubleClickFiresNothing) {
    int dbl = 0;
    QObject::connect(grid.get(), &TFixSelCustomGrid::DblClicked, [&] { ++dbl; });
    const int rowBefore = grid->Row();
    ASSERT_TRUE(grid->IsOverExpandSign(glyphPoint(5).x(), glyphPoint(5).y()));
    click(glyphPoint(5));
    // Collapsing Sample A takes its three replicates out of the ten rows, while the current row
    // stays where it was.
    EXPECT_EQ(grid->RowCount(), 10 - 3);
    EXPECT_EQ(grid->Row(), rowBefore);
    click(glyphPoint(5));
    EXPECT_EQ(grid->RowCount(), 10);
    doubleClick(glyphPoint(2));
    EXPECT_EQ(dbl, 0);
    // A double click on an ordinary cell fires it.
    doubleClick(cellCenter(3, 6));
    EXPECT_EQ(dbl, 1);
    EXPECT_EQ(grid->Core().gridState(), GridState::Normal);
}

TEST_F(ResultsGrid, KeypadExpandsAndCollapsesAndSwallowsItsCharacter) {
    grid->SetRow(5);
    key(Qt::Key_Minus, Qt::KeypadModifier, "-");
    EXPECT_EQ(grid->RowCount(), 7);
    key(Qt::Key_Plus, Qt::KeypadModifier, "+");
    EXPECT_EQ(grid->RowCount(), 10);
    // These calls change the nodes behind the grid's back, so it has to be refreshed. What remains
    // is the header, the root and three samples, which puts Sample A in row 3.
    view->GetNode(s1)->Collapse();
    view->GetNode(s2)->Collapse();
    grid->RefreshFromData();
    EXPECT_EQ(grid->RowCount(), 5);
    grid->SetRow(3); // Sample A, collapsed
    key(Qt::Key_Asterisk, Qt::KeypadModifier, "*");
    EXPECT_EQ(grid->RowCount(), 8);
    // The main keyboard's plus is no tree command.
    key(Qt::Key_Plus, Qt::NoModifier, "+");
    EXPECT_EQ(grid->RowCount(), 8);
}

TEST_F(ResultsGrid, BackspaceGoesToTheSampleRowButNeverToTheHiddenRoot) {
    grid->SetRow(7); // a replicate of Sample A
    key(Qt::Key_Backspace, Qt::NoModifier, "\b");
    EXPECT_EQ(grid->Row(), 5);
    // Sample A's parent is the root in row 1, which has no height, so the current row must not go
    // there.
    key(Qt::Key_Backspace, Qt::NoModifier, "\b");
    EXPECT_EQ(grid->Row(), 5);
    // Neither do Up, Home or Ctrl+Home reach it.
    grid->SetRow(2);
    key(Qt::Key_Up);
    EXPECT_EQ(grid->Row(), 2);
    grid->SetRow(6);
    key(Qt::Key_Home);
    EXPECT_EQ(grid->Row(), 2);
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid->Row(), 2);
}

TEST_F(ResultsGrid, FontChangeKeepsTheRootRowHidden) {
    QFont f = grid->font();
    f.setPixelSize(20);
    grid->setFont(f);
    // A new font gives the rows a new default height. Row 1 has to be left out of that, or the
    // root would appear above the first sample.
    EXPECT_EQ(grid->RowHeights(1), 0);
    EXPECT_EQ(grid->RowHeights(2), grid->DefaultRowHeight());
}

TEST(TreeGridRowHeight, FollowsTheFont) {
    struct Case {
        int pixel, expected;
    };
    // -2 x height - point size + 5, at least 16; 12 px is 9 pt on a 96 dpi screen.
    const Case cases[] = {{12, 2 * 12 - 9 + 5}, {16, 2 * 16 - 12 + 5}, {6, 16}};
    // The expected heights are 20 and 25. At 6 pixels, or 4.5 points, the formula gives only 12.5,
    // so the minimum of 16 applies.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixel);
        TTreeDrawGrid g;
        if (g.logicalDpiY() != 96) GTEST_SKIP() << "screen is not 96 dpi";
        QFont f = g.font();
        f.setPixelSize(c.pixel);
        g.setFont(f);
        EXPECT_EQ(g.DefaultRowHeight(), c.expected);
    }
}

TEST(TreeGridColumns, AttrsCountTreeAndMarkingColumns) {
    TTreeDrawGrid g;
    // The column count is the attributes plus the tree column, plus one more while marking is on:
    // 3 + 2 = 5, then 24 + 2 = 26, and 24 + 1 = 25 with marking off.
    EXPECT_EQ(g.ColCount(), 5);
    EXPECT_EQ(g.AttrsCount(), 3);
    g.SetAttrsCount(24);
    EXPECT_EQ(g.ColCount(), 26);
    g.SetMarking(false);
    EXPECT_EQ(g.ColCount(), 25);
    g.SetMarking(true);
    g.SetTreeColumn(2);
    g.SetMarkingColumn(2); // collision: the tree column moves right
    EXPECT_EQ(g.TreeColumn(), 3);
    g.SetTreeColumn(25);
    g.SetMarkingColumn(25); // the last column: the tree column moves left
    EXPECT_EQ(g.TreeColumn(), 24);
    g.SetTreeColumn(1);
    g.SetMarkingColumn(4);
    // Attributes are counted from the left, passing over tree column 1 and marking column 4.
    // Column 2 is therefore attribute 1, and column 5 is attribute 5 - 2 = 3.
    EXPECT_EQ(g.GetAttributeNumFromColumn(1), -1);
    EXPECT_EQ(g.GetAttributeNumFromColumn(4), -1);
    EXPECT_EQ(g.GetAttributeNumFromColumn(0), 0);
    EXPECT_EQ(g.GetAttributeNumFromColumn(2), 1);
    EXPECT_EQ(g.GetAttributeNumFromColumn(5), 3);
    // Switching marking off keeps the tree column on its column when it stood left of the marks.
    g.SetMarking(false);
    EXPECT_EQ(g.TreeColumn(), 1);
    // A negative count is taken as 0.
    g.SetAttrsCount(-3);
    EXPECT_EQ(g.AttrsCount(), 0);
}

TEST_F(ResultsGrid, ColumnMovesFollowThroughColIndexes) {
    std::vector<std::pair<int, int>> moves;
    QObject::connect(grid.get(), &TFixSelCustomGrid::ColumnMoved, [&](int f, int t) { moves.emplace_back(f, t); });
    // Both points are taken before the drag, because the columns lie elsewhere once it is done.
    const QPoint from = cellCenter(2, 0), to = cellCenter(5, 0);
    press(from);
    move(to);
    release(to);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], std::make_pair(2, 5));
    // Attribute 1 went along with its column from 2 to 5, and attribute 2 moved up from column 3
    // to 2.
    EXPECT_EQ(grid->GetAttributeNumFromColumn(5), 1);
    EXPECT_EQ(grid->GetAttributeNumFromColumn(2), 2);
}

TEST(TreeGridPaint, IndentationAndGlyphPositionsPerLevel) {
    ResultsGridFixture f;
    const int s = f.addSample("S", 1);
    // The same picture for each of these glyph kinds, so the measured span does not depend on
    // which one a node gets.
    f.grid->SetGlyph(TTreeCustomGrid::gClosed, solidGlyph());
    f.grid->SetGlyph(TTreeCustomGrid::gOpen, solidGlyph());
    f.grid->SetGlyph(TTreeCustomGrid::gLeaf, solidGlyph());
    f.grid->SetGlyph(TTreeCustomGrid::gClosedPlus, solidGlyph());
    struct Case {
        int id, margin, glyphLeft, width;
    };
    const int rep = s + 1;
    // The indentation is level times margin, with the sample on level 1 and its replicate on level
    // 2: margin 10 puts the glyphs at 10 and 20. The width adds the 16-pixel glyph and a gap of 2.
    const Case cases[] = {
        {s, 3, 3, 3 + 16 + 2}, {rep, 3, 6, 6 + 16 + 2}, {s, 10, 10, 10 + 16 + 2}, {rep, 10, 20, 20 + 16 + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " margin " << c.margin);
        f.grid->SetTreeLevelMargin(c.margin);
        QImage img(200, 24, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        // Made anew for each case, since PaintTreePart moves its left edge past the part it
        // painted.
        QRect r(0, 0, 200, 20);
        const int w = f.grid->PaintTreePart(p, f.view->GetNode(c.id), r, {});
        p.end();
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(r.left(), c.width);
        const auto span = blueSpan(img, 10);
        EXPECT_EQ(span.first, c.glyphLeft);
        EXPECT_EQ(span.second, c.glyphLeft + 15);
    }
}

TEST(TreeGridPaint, PrinterCanvasScalesTheTreeColumn) {
    ResultsGridFixture f;
    const int s = f.addSample("S", 1);
    f.grid->SetGlyph(TTreeCustomGrid::gLeaf, solidGlyph());
    if (f.grid->logicalDpiY() != 96) GTEST_SKIP() << "screen is not 96 dpi";
    QImage page(400, 200, QImage::Format_RGB32);
    // An inch is 0.0254 m, so 600 dpi is 23622 dots per metre after rounding, which QImage reports
    // as 600 dpi again. Against the 96 dpi screen that is a scale of 6.25.
    page.setDotsPerMeterX(int(600 / 0.0254 + 0.5));
    page.setDotsPerMeterY(int(600 / 0.0254 + 0.5));
    ASSERT_EQ(page.logicalDpiY(), 600);
    EXPECT_DOUBLE_EQ(f.grid->ScaleFor(&page), 6.25);
    page.fill(Qt::white);
    QPainter p(&page);
    QRect r(0, 0, 400, 120);
    const int w = f.grid->PaintTreePart(p, f.view->GetNode(s + 1), r, {});
    p.end();
    // Level 2 with margin 3: 2 x Round(18.75) = 38, then a 100 px glyph and 2 px.
    EXPECT_EQ(w, 38 + 100 + 2);
    // Blue fills the 100 pixels from 38 to 137, the 16-pixel glyph times 6.25. Only the gap of 2
    // after it is not scaled.
    const auto span = blueSpan(page, 60);
    EXPECT_EQ(span.first, 38);
    EXPECT_EQ(span.second, 137);
}

TEST(TreeGridMarking, ClickDragAndHeaderMark) {
    ResultsGridFixture f;
    f.grid->SetMarking(true);
    f.grid->SetMarkingColumn(1);
    f.grid->resize(900, 400);
    f.grid->SyncClientSize();
    for (int i = 0; i < 4; ++i) f.addSample(QStringLiteral("S%1").arg(i), 1);
    f.grid->RefreshFromData();
    // Grid rows: 2 S0, 3 rep, 4 S1, 5 rep, 6 S2, 7 rep, 8 S3, 9 rep.
    auto markedAt = [&](int row) { return f.grid->GetNodeFromRow(row)->Marked(); };
    const QPoint r2 = f.grid->CellRect(1, 2).center(), r4 = f.grid->CellRect(1, 4).center();
    const QPoint r6 = f.grid->CellRect(1, 6).center();
    // A click marks one row.
    f.click(r2);
    EXPECT_TRUE(markedAt(2));
    EXPECT_FALSE(markedAt(3));
    // A drag marks every row it covered with the opposite of the first row's mark.
    f.press(r4);
    f.move(f.grid->CellRect(1, 5).center());
    // The marked range counts rows without the header, one less than the grid row: row 5 reads as
    // 4, and the whole drag over rows 4 to 6 as 3 to 5.
    EXPECT_EQ(f.grid->EndMarkedRow(), 4);
    f.move(r6);
    EXPECT_EQ(f.grid->StartMarkedRow(), 3);
    EXPECT_EQ(f.grid->EndMarkedRow(), 5);
    f.release(r6);
    for (int row : {4, 5, 6}) EXPECT_TRUE(markedAt(row)) << row;
    EXPECT_FALSE(markedAt(7));
    // Once the button is up there is no range any more, which -1 stands for.
    EXPECT_EQ(f.grid->StartMarkedRow(), -1);
    // The header unmarks everything while something is marked, else marks everything.
    f.click(f.grid->CellRect(1, 0).center());
    for (int row = 2; row < 10; ++row) EXPECT_FALSE(markedAt(row)) << row;
    f.click(f.grid->CellRect(1, 0).center());
    for (int row = 2; row < 10; ++row) EXPECT_TRUE(markedAt(row)) << row;
    // Ctrl+Space inverts the current row's mark; Ctrl+Shift+Space does not.
    f.grid->SetRow(8);
    f.key(Qt::Key_Space, Qt::ControlModifier, " ");
    EXPECT_FALSE(markedAt(8));
    // Row 8 is unmarked at this point, so a second inversion would show up as a mark.
    f.key(Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier, " ");
    EXPECT_FALSE(markedAt(8));
}

TEST(TreeGridView, WorksWithoutAViewAndForgetsADestroyedOne) {
    TTreeDrawGrid g;
    g.ExpandItem(3);
    g.SelectItem(3);
    // Without a tree even row 1 has no item, so the result is -2 and not the root's -1.
    EXPECT_EQ(g.GetItemIdFromRow(1), -2);
    EXPECT_EQ(g.GetNodeFromRow(1), nullptr);
    auto manager = std::make_unique<TTreeManager>();
    auto view = std::make_unique<TTree>(manager.get());
    g.SetTree(view.get());
    // An empty tree still gives two rows, the header and the root.
    EXPECT_EQ(g.RowCount(), 2);
    // The view goes before the grid here. The grid must drop its pointer, or the render below
    // would paint from a destroyed tree.
    view.reset();
    EXPECT_EQ(g.Tree(), nullptr);
    QImage img(g.size(), QImage::Format_RGB32);
    g.render(&img);
}

namespace {
// Makes TimerTick callable from the test, so a tick can be run directly without waiting for a real
// timer.
struct TimerProbeGrid : TTreeDrawGrid {
    using TTreeDrawGrid::TimerTick;
};
} // namespace

TEST(TreeGridMarking, DragBelowTheLastRowScrollsDownOneRowPerTick) {
    ResultsGridFixture f;
    // Replaces the grid the fixture configured, so its settings are gone and marking and the tree
    // have to be set again.
    f.grid.reset(new TimerProbeGrid);
    f.grid->SetMarking(true);
    f.grid->SetMarkingColumn(1);
    f.grid->SetTree(f.view.get());
    f.grid->resize(300, 200);
    f.grid->SyncClientSize();
    for (int i = 0; i < 40; ++i) f.addItem(kRootId, QStringLiteral("S%1").arg(i));
    f.grid->RefreshFromData();
    auto* probe = static_cast<TimerProbeGrid*>(f.grid.get());
    const QRect start = f.grid->CellRect(1, 3);
    f.press(start.center());
    // Two pixels beyond the edge of the fully shown rows puts the pointer below them, where each
    // tick scrolls by one row.
    const int lastFull = f.grid->Core().metrics().y.fullVisBoundary;
    f.move(QPoint(start.center().x(), lastFull + 2));
    // Read after the move, so the difference comes from the ticks alone.
    const int top = f.grid->TopRow();
    probe->TimerTick(TTreeCustomGrid::kTimerMarking);
    EXPECT_EQ(f.grid->TopRow(), top + 1);
    const int end = f.grid->EndMarkedRow();
    probe->TimerTick(TTreeCustomGrid::kTimerMarking);
    EXPECT_EQ(f.grid->TopRow(), top + 2);
    EXPECT_GT(f.grid->EndMarkedRow(), end);
    f.release(QPoint(start.center().x(), lastFull + 2));
    for (int r = 3; r <= f.grid->TopRow(); ++r) EXPECT_TRUE(f.grid->GetNodeFromRow(r)->Marked()) << r;
}
