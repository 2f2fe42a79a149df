/*
 * Opens cell editors inside shown grids, checks where they sit and saves a picture of each window.
 * The first test goes through the editor types in a plain grid, the second checks the tree column.
 * Both need keyboard focus and are skipped where the platform gives none. The pictures are not
 * compared with stored ones; a test fails only if saving one fails or a check on geometry, text or
 * brightness does.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QTextEdit>

#include "../grid/ResultsGridFixture.h"
#include "EditGridFixture.h"
#include "treegrid/grid/TreeCustomGrid.h"

using namespace tav;
using namespace tav::test;

namespace {

// Pictures go under the folder the test runs in (the build folder), never to a fixed place.
QString shotPath(const QString& name) {
    // Saving an image does not create folders, so this one is made first; an existing folder is no
    // error.
    QDir().mkpath(QStringLiteral("screenshots"));
    return QDir::current().absoluteFilePath(QStringLiteral("screenshots/") + name);
}

struct Shot {
    const char* file;
    EditButtonType type;
    const char* text;
};

} // namespace

// Each editor open in a cell of a grid that paints its cells' texts.
TEST(EditorShots, EachEditorOpenInACell) {
    const Shot shots[] = {
        {"editor_plain.png", EditButtonType::None, "12.5"},
        {"editor_button.png", EditButtonType::Button, "Method A"},
        {"editor_spin.png", EditButtonType::Spin, "3"},
        {"editor_dropbutton.png", EditButtonType::DropButton, "Sample"},
        {"editor_combobox.png", EditButtonType::ComboBox, "Blank"},
        {"editor_memo.png", EditButtonType::Memo, "first line\nsecond line"},
        {"editor_rtf.png", EditButtonType::RTF,
         "{\\rtf1{\\fonttbl{\\f0 Sans Serif;}}{\\colortbl ;\\red200\\green0\\blue0;}\\f0\\fs18 Plain \\b bold\\b0  "
         "\\i italic\\i0  \\ul under\\ulnone\\par\\cf1 red second paragraph}"},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.file);
        // A new window and grid for each type, so no editor state passes from one picture to the
        // next.
        EditGrid<> g;
        if (!g.focused()) GTEST_SKIP() << "the platform gives no focus";
        g.grid->SetColWidths(2, 120);
        g.grid->OnDrawCell = [&](QPainter& p, int c, int r, int, int, const QRect& rect, FixSelGridDrawState) {
            // Row 0 gets column titles, column 0 row numbers, and the other cells their model
            // text.
            const QString t = r == 0 ? QStringLiteral("Col %1").arg(c) : c == 0 ? QString::number(r)
                                                                              : g.model.value({c, r});
            p.drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, t);
        };
        // The text and type must be in place before F2, because the grid asks for them through its
        // callbacks. Only cell 2,3 gets the type under test.
        g.model[{2, 3}] = QString::fromUtf8(s.text);
        g.typeOf = [&](int c, int r) { return c == 2 && r == 3 ? s.type : EditButtonType::None; };
        g.grid->OnSetEditorProperties = [](int, int, TCellInplaceEdit*& e) {
            e->SetItems({QStringLiteral("Sample"), QStringLiteral("Blank"), QStringLiteral("Cal")});
        };
        g.grid->FocusCell(2, 3, true);
        g.key(Qt::Key_F2);
        ASSERT_TRUE(g.editorOpen());
        EXPECT_EQ(g.ed()->GetEditButtonType(), s.type);
        const QRect box = g.ed()->geometry();
        // The editor must lie wholly within the grid's client area, whatever size its type takes.
        EXPECT_TRUE(QRect(0, 0, g.grid->GridClientWidth(), g.grid->GridClientHeight()).contains(box));
        const QImage img = g.win.grab().toImage();
        ASSERT_TRUE(img.save(shotPath(QString::fromUtf8(s.file))));
        // The editor paints over the cell: its background is the box's base colour.
        const QPoint inside = g.grid->viewport()->mapTo(&g.win, box.topLeft() + QPoint(box.width() / 2, 2));
        // The picture has device pixels: at a ratio of 2, point (100, 50) is pixel (200, 100).
        // Lightness runs from 0 to 255, so above 200 means a light background.
        EXPECT_EQ(QColor(img.pixel(inside * img.devicePixelRatio())).lightness() > 200, true);
    }
}

// In the tree column the editor leaves the indentation and the glyph of its row visible.
TEST(EditorShots, TreeGridEditorStartsAfterIndentAndGlyph) {
    ResultsGridFixture f;
    TTreeDrawGrid& g = *f.grid;
    g.SetOptions((g.Options() & ~GridOptions(GridOption::RowSelect)) | GridOption::Editing);
    g.SetMarking(false);
    g.SetTreeColumn(1);
    g.SetColWidths(1, 140);
    const int sample = f.addSample(QStringLiteral("Sample 1"), 2);
    g.RefreshFromData();
    g.FullExpandItem(kRootId);
    // The row's node gives the text, so the editor must show the item name of the row it opened
    // on.
    g.OnGetEditText = [&](int, int row, QString& v) { v = g.GetNodeFromRow(row)->Item()->ItemName(); };
    QWidget win;
    g.setParent(&win);
    win.resize(500, 200);
    g.resize(500, 200);
    win.show();
    QApplication::setActiveWindow(&win);
    g.setFocus();
    waitForFocus();
    if (!QApplication::focusWidget()) GTEST_SKIP() << "the platform gives no focus";
    const int col = 1;
    TZQRTreeNode* rep = g.GetNodeFromRow(g.Row() + 2);
    ASSERT_NE(rep, nullptr);
    const int repRow = g.Row() + 2;
    g.FocusCell(col, repRow, true);
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QApplication::sendEvent(&g, &f2);
    ASSERT_TRUE(g.EditorMode());
    ASSERT_NE(g.InplaceEditor(), nullptr);
    const QRect cell = g.CellRect(col, repRow), box = g.InplaceEditor()->geometry();
    const int glyph = g.GlyphImage(TTreeCustomGrid::gLeaf).width();
    // With level 2, a margin of 10 and a glyph 16 wide, the editor would start 36 pixels into the
    // cell. The right edge does not move, so the editor is narrower by that amount.
    EXPECT_EQ(box.left(), cell.left() + rep->Level() * g.TreeLevelMargin() + glyph);
    EXPECT_EQ(box.right(), cell.right());
    EXPECT_EQ(g.InplaceEditor()->Text(), rep->Item()->ItemName());
    EXPECT_TRUE(win.grab().toImage().save(shotPath(QStringLiteral("editor_treegrid.png"))));
    // win is declared after f and so destroyed before it, and a widget deletes its children; the
    // grid has to leave it first.
    g.setParent(nullptr); // the fixture owns the grid
    (void)sample;
}
