/*
 * Paints grids into images and checks single pixels, or records which cells and states the drawing
 * event receives. Most grids here are never shown: Qt holds back the resize event of a hidden
 * widget, so SyncClientSize follows resize before anything is painted or measured. Further tests
 * cover the bitmap mask helpers and the link between the scroll bars and the engine. The
 * screenshot test also writes pictures to disk, and only part of what it draws is checked by code.
 */
#include <gtest/gtest.h>

#include <QDir>

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <set>

#include "ResultsGridFixture.h"
#include "treegrid/grid/FixSelCustomGrid.h"
#include "treegrid/grid/MaskedBitmap.h"

using namespace tav;
using namespace tav::test;

// Pictures go under the folder the test runs in (the build folder), never to a fixed place.
static QString shotPath(const QString& name) {
    // QImage::save does not create folders, so the folder has to exist first; mkpath also succeeds
    // when it is already there.
    QDir().mkpath(QStringLiteral("screenshots"));
    return QDir::current().absoluteFilePath(QStringLiteral("screenshots/") + name);
}

namespace {

QImage paint(TFixSelCustomGrid& g) {
    QImage img(g.viewport()->size(), QImage::Format_RGB32);
    // A new QImage has undefined content, so it is filled to make pixel reads repeatable.
    img.fill(Qt::black);
    QPainter p(&img);
    g.PaintGrid(p, QRegion(img.rect()));
    return img;
}

} // namespace

TEST(GridPaint, LineColoursFollowTheGridColour) {
    struct Case {
        QColor color, line;
    };
    // On a white grid the lines are light grey. On a grid of that same light grey they would
    // vanish, so they turn darker.
    const Case cases[] = {{QColor(255, 255, 255), QColor(0xC0, 0xC0, 0xC0)},
                          {QColor(0xC0, 0xC0, 0xC0), QColor(0x80, 0x80, 0x80)}};
    for (const auto& c : cases) {
        TFixSelCustomGrid g;
        g.resize(400, 200);
        g.SyncClientSize();
        g.SetColor(c.color);
        const QImage img = paint(g);
        // The vertical line after column 1 (65 + 64) in the body rows.
        EXPECT_EQ(QColor(img.pixel(129, 40)), c.line) << c.color.name().toStdString();
        // Columns are 64 wide with a line of 1, so column 1 covers x 65 to 128 and x 100 lies well
        // inside it. Rows are 24 high, so y 40 falls in row 1, which covers 25 to 48.
        EXPECT_EQ(QColor(img.pixel(100, 40)), c.color);
    }
}

TEST(GridPaint, LeftMarkerShowsWhileColumnsAreScrolledOut) {
    TFixSelCustomGrid g;
    g.resize(300, 200);
        g.SyncClientSize();
    g.SetColCount(10);
    std::map<int, int> textLeft;
    g.OnDrawCell = [&](QPainter&, int col, int row, int, int, const QRect& r, FixSelGridDrawState) {
        if (row == 0) textLeft[col] = r.left();
    };
    paint(g);
    // The first paint gives the reference: column 1 starts at x 65 here, the same place where
    // column 3 starts once the grid is scrolled.
    const int unscrolled = textLeft.at(1);
    g.SetLeftCol(3);
    // The engine limits LeftCol to what the width allows, so this makes sure that columns 1 and 2
    // are really scrolled out.
    ASSERT_EQ(g.LeftCol(), 3);
    // Emptied so that at() throws if the second paint skips a header, instead of returning a
    // position from the first.
    textLeft.clear();
    const QImage img = paint(g);
    EXPECT_EQ(textLeft.at(3), unscrolled + 5);
    bool black = false;
    // Searches the 5 pixels by which the header text moved aside. One black pixel is enough, so
    // the test does not depend on the exact shape of the marker.
    for (int x = 66; x < 71; ++x)
        for (int y = 1; y < 12; ++y) black |= img.pixel(x, y) == qRgb(0, 0, 0);
    EXPECT_TRUE(black);
    EXPECT_EQ(textLeft.at(4) - g.CellRect(4, 0).left(), 1); // only the first shown column carries it
}

TEST(GridPaint, PseudoColumnIsNeverHandedToTheDrawingEvent) {
    TFixSelCustomGrid g;
    g.resize(400, 200);
        g.SyncClientSize();
    g.SetColCount(3);
    g.SetSelFixedCols(2);
    ASSERT_TRUE(g.IsPseudoCol());
    std::set<int> cols;
    g.OnDrawCell = [&](QPainter&, int col, int, int, int, const QRect&, FixSelGridDrawState) { cols.insert(col); };
    paint(g);
    // 1 fixed plus 2 selectable columns use up the count of 3, so the added pseudo column has
    // index 3. The check on column 2 shows that the event did fire for its neighbour.
    EXPECT_EQ(cols.count(3), 0u);
    EXPECT_EQ(cols.count(2), 1u);
}

TEST(GridPaint, DrawStatesOfTheAreas) {
    TFixSelCustomGrid g;
    g.resize(400, 200);
        g.SyncClientSize();
    g.SetSelFixedCols(1);
    g.SetSelection(GridRect{2, 1, 3, 2});
    std::map<std::pair<int, int>, FixSelGridDrawState> states;
    g.OnDrawCell = [&](QPainter&, int c, int r, int, int, const QRect&, FixSelGridDrawState s) { states[{c, r}] = s; };
    // All 5 columns and rows fit into the 400 by 200 grid, so every cell looked up below has been
    // painted; at() would throw for one that was not.
    paint(g);
    EXPECT_TRUE(states.at({0, 1}) & DrawStateFlag::Fixed);
    EXPECT_TRUE(states.at({1, 0}) & DrawStateFlag::Fixed);
    EXPECT_TRUE(states.at({1, 1}) & DrawStateFlag::SelFixed);
    EXPECT_TRUE(states.at({2, 1}) & DrawStateFlag::Selected);
    EXPECT_FALSE(states.at({2, 1}) & DrawStateFlag::FirstSelected);
    // SetSelection makes the bottom right corner the current cell, so (3, 2) carries this flag and
    // the opposite corner (2, 1) does not.
    EXPECT_TRUE(states.at({3, 2}) & DrawStateFlag::FirstSelected);
    EXPECT_FALSE(states.at({4, 2}) & DrawStateFlag::Selected);
}

TEST(MaskedBitmap, TopLeftColourIsTransparentAndThePainterIsKept) {
    QImage bmp(4, 4, QImage::Format_RGB32);
    bmp.fill(QColor(0, 255, 0));
    bmp.setPixel(2, 2, qRgb(255, 0, 0));
    QImage mask;
    MakeBitmapMask(mask, bmp);
    // In the mask 1 stands for transparent and 0 for drawn.
    EXPECT_EQ(mask.pixelIndex(0, 0), 1);
    EXPECT_EQ(mask.pixelIndex(2, 2), 0);
    QImage canvas(10, 10, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    p.setPen(QColor(1, 2, 3));
    p.setBrush(QColor(4, 5, 6));
    // Plus would add red to the white canvas and leave it white. The red pixel found below
    // therefore shows that the drawing uses a mode of its own, and the checks after the call show
    // that the caller's mode is put back.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    DrawMaskedBitmap(p, QRect(3, 3, 4, 4), bmp);
    EXPECT_EQ(p.pen().color(), QColor(1, 2, 3));
    EXPECT_EQ(p.brush().color(), QColor(4, 5, 6));
    EXPECT_EQ(p.compositionMode(), QPainter::CompositionMode_Plus);
    // Only one painter may be active on an image, so this one has to end before q begins.
    p.end();
    // Drawn at (3, 3), the red bitmap pixel (2, 2) lands on (5, 5), while the green corner pixel
    // would land on (3, 3) and must leave it white.
    EXPECT_EQ(canvas.pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(3, 3), qRgb(255, 255, 255));
    // A bitmap all of the top-left colour draws nothing.
    QImage blank(4, 4, QImage::Format_RGB32);
    blank.fill(QColor(0, 255, 0));
    QImage before = canvas.copy();
    QPainter q(&canvas);
    DrawMaskedBitmap(q, QRect(0, 0, 4, 4), blank);
    q.end();
    EXPECT_EQ(canvas, before);
}

// Screenshots of a results-like grid for a person to look at.
TEST(ResultsGridScreenshot, ExpandedAndCollapsed) {
    ResultsGridFixture f;
    f.grid->resize(760, 300);
    f.grid->SyncClientSize();
    QFont fixed(QStringLiteral("Segoe UI"));
    fixed.setPixelSize(12);
    fixed.setBold(true);
    f.grid->SetFixedFont(fixed);
    const char* captions[] = {"", "Pos", "Runs", "Type", "Name", "Conc", "Height", "Area", "RSD %"};
    std::vector<int> withReplicates;
    for (const char* name : {"Blank", "Std 1", "Std 2", "Sample A", "Sample B"}) {
        // Blank comes first, while the list is still empty, and gets no replicates; the other four
        // get 3 each. Only those four are listed, and so collapsed later.
        const int replicates = withReplicates.empty() && QString::fromLatin1(name) == "Blank" ? 0 : 3;
        const int id = f.addSample(QString::fromLatin1(name), replicates);
        if (replicates) withReplicates.push_back(id);
    }
    f.grid->RefreshFromData();
    f.grid->OnDrawCell = [&](QPainter& p, int, int row, int colIndex, int, const QRect& r, FixSelGridDrawState,
                             const QColor& itemColor, TZQRTreeNode* node) {
        QString text;
        if (row == 0) {
            // There are nine captions, so higher column indexes get a made-up one instead of
            // reading past the array.
            text = colIndex < 9 ? QString::fromLatin1(captions[colIndex]) : QStringLiteral("Attr %1").arg(colIndex);
        } else if (node && !node->IsRoot()) {
            // The cast has no runtime check: it holds only while each node below the root carries
            // a TTreeItem.
            auto* item = static_cast<TTreeItem*>(node->Item());
            const bool rep = node->Level() == 2;
            switch (colIndex) {
            case 1: text = QString::number(item->FItemId); break;
            case 2: text = rep ? QStringLiteral("1") : QStringLiteral("3"); break;
            case 3: text = item->ItemName.startsWith("Std") ? QStringLiteral("Cal") : QStringLiteral("Sample"); break;
            case 4: text = item->ItemName; break;
            case 5: text = QString::number(0.01234 * item->FItemId, 'f', 6); break;
            case 6: text = QString::number(0.5 * item->FItemId, 'f', 6); break;
            default: break;
            }
            // Outside the name column only red is taken over from the item colour; with another
            // colour the pen stays as the grid set it.
            if (colIndex != 4) p.setPen(itemColor == QColor(Qt::red) ? itemColor : p.pen().color());
        }
        p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    };
    f.grid->SetRow(6);
    f.grid->show();
    const QImage expanded = f.grid->grab().toImage();
    expanded.save(shotPath(QStringLiteral("treegrid_expanded.png")));
    for (int id : withReplicates) f.grid->CollapseItem(id);
    const QImage collapsed = f.grid->grab().toImage();
    collapsed.save(shotPath(QStringLiteral("treegrid_collapsed.png")));
    // With the replicates hidden, the five samples remain, plus the header and the root row.
    EXPECT_EQ(f.grid->RowCount(), 2 + 5);
    EXPECT_NE(expanded, collapsed);
    f.grid->SetLeftCol(6);
    f.grid->grab().toImage().save(shotPath(QStringLiteral("treegrid_scrolled.png")));
    // Selectable fixed columns with bars of their own.
    TFixSelCustomGrid sel;
    sel.resize(500, 200);
    sel.SetColCount(12);
    sel.SetRowCount(30);
    // Comes before the bars are set up, since bar indexes 0 and 1 refer to these two columns. 1
    // fixed plus 2 selectable columns stay below 12, so no pseudo column is added.
    sel.SetSelFixedCols(2);
    sel.SetSelFixScrollBar(0, 200, 0, 40, 5);
    sel.SetSelFixScrollBar(1, 200, 0, 40, 5);
    sel.SetLeftCol(5);
    sel.show();
    sel.grab().toImage().save(shotPath(QStringLiteral("grid_selfixed.png")));
}

TEST(GridWidget, ScrollBarsMirrorTheEngineAndDriveIt) {
    TFixSelCustomGrid g;
    g.resize(300, 200);
    g.SyncClientSize();
    g.SetRowCount(100);
    g.SetColCount(30);
    QScrollBar* v = g.MainVertScrollBar();
    QScrollBar* h = g.MainHorScrollBar();
    // The range of the bars is 32000 whatever the number of rows or columns, so a bar value is a
    // scaled position and not a row or column index.
    EXPECT_EQ(v->maximum(), 32000);
    EXPECT_EQ(h->maximum(), 32000);
    EXPECT_TRUE(v->isEnabled());
    v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(g.TopRow(), 2);
    EXPECT_EQ(v->value(), g.Core().vertBar().position);
    v->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(g.TopRow(), g.Core().maxTopLeft().y);
    EXPECT_EQ(v->value(), 32000);
    // A wheel turn over the bar scrolls the grid.
    g.SetTopRow(5);
    // An angle delta of -120 is one notch towards the user, and it moves the grid by one row, from
    // 5 to 6.
    QWheelEvent wheel(QPointF(2, 2), QPointF(2, 2), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(v, &wheel);
    EXPECT_EQ(g.TopRow(), 6);
    // The horizontal bar starts at the end of the fixed column.
    EXPECT_EQ(h->geometry().left() - g.viewport()->geometry().left(), 64);
}
