/*
 * Checks the results grid against a real tree: cell texts, row colours, column order and widths,
 * print formats and a large result file. A tree item becomes a grid row, its message text picks
 * the row's colour, and a binding object keeps each column's position and width in a per-slot
 * status. Column moves are made with mouse events sent to the grid, and colours are read from
 * pixels of a grabbed picture. Attributes are counted from 0 and sit one column further right
 * until moved, because column 0 is the tree column.
 */
#include "review/ResultsGrid.h"

#include "analysis/results/ResultFiles.h"
#include "common/TempDir.h"
#include "platform/DateTime.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"
#include "records/ResultMessage.h"
#include "treegrid/grid/TreeCustomGrid.h"
#include "treegrid/tree/Tree.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QMouseEvent>
#include <gtest/gtest.h>
#include <memory>

using namespace tav;

// gtest finds PrintTo through the namespace of its argument, so the overload has to live where
// QString does. With it a failed comparison prints readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// One slot's results grid bound to its tree and column status, as the window sets it up.
class ResultsGridTest : public ::testing::Test {
protected:
    // The order matters: the columns must exist before the statuses are built from them, and the
    // binding needs both. Row 1 gets no height, so the first added item shows at row 2. The grid
    // is made 2000 wide so that columns far to the right can be dragged and sampled.
    void SetUp() override {
        TextTable::instance().setActiveLanguage(TextTable::English);
        savedFormat_ = DateFormat();
        DateFormat() = EnglishDateFormat();
        TResultsGrid::SetUpGrid(grid);
        grid.SetTree(&tree);
        grid.SetRowHeights(1, 0);
        status = {TResultsColumnStatus::BuildFrom(grid), TResultsColumnStatus::BuildFrom(grid)};
        binding = std::make_unique<TResultsGrid>(grid, status, 0);
        grid.resize(2000, 260);
        grid.SyncClientSize();
    }
    // The date format is shared by the whole program, so it is put back for tests that run later.
    void TearDown() override { DateFormat() = savedFormat_; }

    // Recalculates the tree and refreshes the grid after each item, so the row is there on return.
    // Ids count from 1, which puts top-level item n at grid row n + 1.
    TTreeItem* add(const QString& message, int parent = kRootId) {
        auto* it = new TTreeItem;
        it->FItemId = nextId++;
        it->FParentId = parent;
        it->ItemName = QString::number(it->FItemId);
        it->Attribute4 = QStringLiteral("row %1").arg(it->FItemId);
        it->Attribute9 = "0.010000";
        it->Attribute10 = message;
        tree.AddItem(it);
        tree.Recalc();
        grid.RefreshFromData();
        return it;
    }
    // Colour at the middle of a grid cell.
    QColor pixel(const QImage& img, int col, int row) const {
        // The sampled point is 43 pixels right of the cell's left edge and 2 below its centre.
        // Columns must be wider than that, and a text reaching the point could be read in place of
        // the background.
        const QRect r = grid.CellRect(col, row);
        return img.pixelColor(r.left() + 3 + 40, r.center().y() + 2);
    }
    // Pending events run first so that outstanding layout changes are in the picture. The viewport
    // is grabbed without the frame, which lets cell rectangles serve as picture coordinates.
    QImage shot() {
        QApplication::processEvents();
        return grid.viewport()->grab().toImage();
    }
    // Plays a header drag from one column to another. The short move of 8 pixels comes before the
    // long one so that the grid sees a drag begin near its start. On release the pressed buttons
    // are already empty, as Qt reports them.
    void drag(int fromCol, int toCol) {
        QWidget* vp = grid.viewport();
        auto send = [&](QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons bs) {
            QMouseEvent e(t, QPointF(p), QPointF(vp->mapToGlobal(p)), b, bs, Qt::NoModifier);
            QApplication::sendEvent(vp, &e);
        };
        const QRect a = grid.CellRect(fromCol, 0), b = grid.CellRect(toCol, 0);
        send(QEvent::MouseButtonPress, a.center(), Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, a.center() + QPoint(8, 0), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, b.center(), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, b.center(), Qt::LeftButton, Qt::NoButton);
    }

    // Members are destroyed from the bottom up: the binding goes before the status and grid it
    // works on, and the tree before its manager.
    TTreeManager manager;
    TTree tree{&manager};
    TTreeDrawGrid grid;
    TResGridStatus status;
    std::unique_ptr<TResultsGrid> binding;
    int nextId = 1;

private:
    DateFormatSettings savedFormat_;
};

TEST_F(ResultsGridTest, HeadingsAndCellTexts) {
    const QStringList english{"Pos",  "Runs", "Type",          "Name",   "ID / Action",      "Conc",
                              "Pk Ht", "Pk Area", "Baseline",  "Message", "Flag",            "Slope / CFm",
                              "Intercept", "Mass(g) / Min", "Volume(ml) / Max", "Dilution Factor", "SD", "RSD",
                              "Cal",  "Method", "Date/Time",   "Mass 2 (g)", "Volume 2 (ml)", "Unit"};
    // Heading, cell text of row 0 and column name in the status must agree for each of the 24
    // attributes. Column 0 has no heading.
    for (int a = 0; a < 24; ++a) {
        EXPECT_EQ(ResultsHeaderCaption(a), english[a]) << a;
        EXPECT_EQ(ResultsCellText(grid, nullptr, 0, a + 1), english[a]);
        EXPECT_EQ(status[0][a].ColName, english[a]);
    }
    EXPECT_EQ(ResultsCellText(grid, nullptr, 0, 0), "");

    TTreeItem* it = add("Over Range");
    // SetAttribute counts from 1. Number 21 is left out because it holds a date value and not a
    // text; it is filled on its own below.
    for (int n = 1; n <= 24; ++n)
        if (n != 21)
            it->SetAttribute(n, QStringLiteral("a%1").arg(n));
    it->Attribute21 = EncodeDate(2026, 3, 4) + EncodeTime(13, 5, 6, 0);
    TZQRTreeNode* node = grid.GetNodeFromRow(2);
    ASSERT_NE(node, nullptr);
    // Column 0 shows the item's name, here its id.
    EXPECT_EQ(ResultsCellText(grid, node, 2, 0), "1");
    for (int a = 0; a < 24; ++a)
        EXPECT_EQ(ResultsCellText(grid, node, 2, a + 1),
                  a == 20 ? DateTimeToStr(it->Attribute21) : QStringLiteral("a%1").arg(a + 1));
    EXPECT_EQ(ResultsCellText(grid, node, 2, 21), "04/03/2026 13:05:06");
}

TEST_F(ResultsGridTest, RowColoursFollowTheMessage) {
    add("Over Range");
    add("Extrapolated");
    add("over range"); // other letter case: the grid's own colours
    add("");
    const QImage img = shot();
    for (int col : {0, 3, 13, 19}) { // cells without text
        SCOPED_TRACE(col);
        EXPECT_EQ(pixel(img, col, 2), kOverRangeColour);
        EXPECT_EQ(pixel(img, col, 3), kExtrapolatedColour);
        // The grid's own colours: white cells, the fixed tree column grey.
        const QColor own = col == 0 ? pixel(img, 0, 5) : QColor(Qt::white);
        // Guards the comparison itself: if the plain colour were the same as the mark's colour,
        // the checks after it would prove nothing.
        EXPECT_NE(own, kOverRangeColour);
        EXPECT_EQ(pixel(img, col, 4), own);
        EXPECT_EQ(pixel(img, col, 5), own);
    }
    img.save(QCoreApplication::applicationDirPath() + "/results_grid_colours.png");
}

// A mark with a note beside it colours its row as the mark alone does, in the
// form the run stores, the whole text an earlier run kept in its rows and the
// text an older version cut to the field; a note alone colours nothing.
TEST_F(ResultsGridTest, RowColoursFollowTheMarkBesideANote) {
    // A default QColor is invalid and stands for a row without a colour of its own, which is then
    // painted white.
    const QColor none;
    const struct {
        const char* message;
        QColor colour;
    } rows[] = {
        {"Extrap., AvHt short", kExtrapolatedColour},
        {"Extrapolated, AvHt window short", kExtrapolatedColour},
        {"Extrapolated, AvHt w", kExtrapolatedColour},
        {"Over Rng, AvHt short", kOverRangeColour},
        {"Over Range, AvHt win", kOverRangeColour},
        {"AvHt window short", none},
        {"AvHt w", none},
        {"Not Dil., AvHt short", none},
        {"Curve turns", kExtrapolatedColour},
        {"Turns, AvHt short", kExtrapolatedColour},
    };
    for (const auto& r : rows)
        add(r.message);
    const QImage img = shot();
    const QColor own = Qt::white;
    for (size_t k = 0; k < std::size(rows); ++k) {
        SCOPED_TRACE(rows[k].message);
        const int row = int(k) + 2;
        // Table entry k has item id k + 1 and grid row k + 2. The colour is checked twice, once as
        // computed from the item and once as painted.
        EXPECT_EQ(ResultsRowColour(static_cast<const TTreeItem*>(manager.GetItem(int(k) + 1))), rows[k].colour);
        for (int col : {3, 13})
            EXPECT_EQ(pixel(img, col, row), rows[k].colour.isValid() ? rows[k].colour : own) << col;
    }
    // The message column is laid out for the combined forms too.
    const QFontMetrics fm(grid.font());
    for (const QString& form : ResultMessageCombinedForms())
        EXPECT_GE(grid.ColWidths(kMessageAttribute + 1), fm.horizontalAdvance(form) + 2 + 1) << form.toStdString();
    img.save(QCoreApplication::applicationDirPath() + "/results_grid_note_colours.png");
}

// Every mark a run writes into the message column shows whole ("Run Aborted",
// not "Run Abortec"): the column is laid out for them in the grid's own font.
TEST_F(ResultsGridTest, RunMarksShowWholeInTheMessageColumn) {
    // Confirms that the message column is still in its first place before its width is measured.
    const int col = kMessageAttribute + 1;
    ASSERT_EQ(grid.GetAttributeNumFromColumn(col), kMessageAttribute);
    ASSERT_TRUE(ResultsRunMarks().contains("Run Aborted"));
    const QFontMetrics fm(grid.font());
    for (const QString& mark : ResultsRunMarks())
        EXPECT_GE(grid.ColWidths(col), fm.horizontalAdvance(mark) + 2 + 1) << mark.toStdString();
    EXPECT_GE(status[0][kMessageAttribute].ColWidth, grid.ColWidths(col));

    add("Run Aborted");
    const QImage img = shot();
    const QRect cell = grid.CellRect(col, 2);
    // The text's last dark pixel stands clear of the cell's edge: nothing clipped.
    int lastDark = -1;
    for (int x = cell.left(); x <= cell.right(); ++x)
        for (int y = cell.top() + 1; y < cell.bottom(); ++y)
            if (img.pixelColor(x, y).lightness() < 100)
                lastDark = x;
    // Half the text's width is enough to show that the mark was really drawn.
    EXPECT_GT(lastDark, cell.left() + fm.horizontalAdvance("Run Aborted") / 2);
    EXPECT_LT(lastDark, cell.right() - 1);
    // Saves the cell with a margin of 4 pixels on each side, enlarged four times: (width + 8) * 4
    // is width * 4 + 32.
    img.copy(cell.adjusted(-4, -4, 4, 4)).scaled(cell.width() * 4 + 32, cell.height() * 4 + 32)
        .save(QCoreApplication::applicationDirPath() + "/results_grid_run_aborted.png");
}

TEST_F(ResultsGridTest, RowColourStaysWithTheMessageAfterAColumnMove) {
    TTreeItem* red = add("Over Range");
    TTreeItem* plain = add("");
    plain->Attribute9 = "Over Range"; // the baseline text, now at position 10 after the move
    // The message column goes from 10 to 2 and pushes columns 2 to 9 one place right, which brings
    // the baseline text to 10. A colour rule tied to the column number instead of the attribute
    // would now mark the wrong row.
    drag(10, 2);
    ASSERT_EQ(grid.GetAttributeNumFromColumn(2), kMessageAttribute);
    ASSERT_EQ(grid.GetAttributeNumFromColumn(10), 8);
    EXPECT_EQ(status[0][kMessageAttribute].ColIndex, 2);
    const QImage img = shot();
    EXPECT_EQ(pixel(img, 5, 2), kOverRangeColour);
    EXPECT_EQ(pixel(img, 5, 3), QColor(Qt::white));
    (void)red;
}

TEST_F(ResultsGridTest, ColumnMovesRenumberTheStatus) {
    drag(3, 7);
    // Attribute 2 went from position 3 to 7; attributes 3..6 moved down one place.
    EXPECT_EQ(grid.GetAttributeNumFromColumn(7), 2);
    EXPECT_EQ(status[0][2].ColIndex, 7);
    for (int a = 3; a <= 6; ++a)
        EXPECT_EQ(status[0][a].ColIndex, a) << a;
    // Columns outside the moved range keep their places: attribute 8 is still at 9.
    EXPECT_EQ(status[0][8].ColIndex, 9);
    // Back again.
    drag(7, 3);
    for (int a = 0; a < 24; ++a)
        EXPECT_EQ(status[0][a].ColIndex, a + 1) << a;
    // The other slot's status is not touched.
    EXPECT_EQ(status[1][2].ColIndex, 3);
}

TEST_F(ResultsGridTest, MovedColumnsComeBackInTheirStoredOrderAfterARestart) {
    // The two moves overlap. After the first, attribute 2 stands at 7; the second pushes it to 8
    // and puts the message at 2. Restoring therefore has to handle the whole order and not a
    // single move.
    drag(3, 7);
    drag(10, 2);
    const QList<TGridStatus> stored = status[0];
    // A new grid starts in its first order; the stored status puts the moves back.
    TTreeDrawGrid fresh;
    TResultsGrid::SetUpGrid(fresh);
    fresh.SetTree(&tree);
    TResGridStatus restored = {stored, stored};
    TResultsGrid freshBinding(fresh, restored, 0);
    // Nothing is asked of the new grid before this call; it is what applies the stored positions
    // to the columns.
    freshBinding.StatusChanged();
    for (int col = 0; col < grid.ColCount(); ++col)
        EXPECT_EQ(fresh.GetAttributeNumFromColumn(col), grid.GetAttributeNumFromColumn(col)) << col;
    for (int a = 0; a < stored.size(); ++a)
        EXPECT_EQ(restored[0][a].ColIndex, stored[a].ColIndex) << a;

    // A damaged order (one position named twice) keeps the grid's own order.
    TTreeDrawGrid other;
    TResultsGrid::SetUpGrid(other);
    TResGridStatus damaged = {stored, stored};
    // Two attributes now claim the same position, so the list no longer describes an order and
    // none of it may be applied, not even its valid entries.
    damaged[0][5].ColIndex = damaged[0][6].ColIndex;
    TResultsGrid otherBinding(other, damaged, 0);
    otherBinding.StatusChanged();
    for (int a = 0; a < 24; ++a)
        EXPECT_EQ(other.GetAttributeNumFromColumn(a + 1), a) << a;
}

TEST_F(ResultsGridTest, HidingAColumnKeepsItsWidthAndShowingRestoresIt) {
    // Grid column 5 is attribute 4. A hidden column has width -1 in the grid while the status
    // keeps 111, which is where showing it again gets the width from.
    grid.SetColWidths(5, 111);
    EXPECT_EQ(status[0][4].ColWidth, 111);
    binding->SetColumnVisible(4, false);
    EXPECT_EQ(grid.ColWidths(5), -1);
    EXPECT_EQ(status[0][4].ColWidth, 111);
    // Hidden before any painting: the paint does not change the layout.
    const int width = grid.GridWidth();
    shot();
    EXPECT_EQ(grid.GridWidth(), width);
    binding->SetColumnVisible(4, true);
    EXPECT_EQ(grid.ColWidths(5), 111);
    // Resizing other columns while one is hidden keeps the hidden one's width.
    binding->SetColumnVisible(4, false);
    // A width change is stored in the status; the -1 of the hidden column must not be stored along
    // with it, or its 111 would be lost.
    grid.SetColWidths(6, 90);
    EXPECT_EQ(status[0][5].ColWidth, 90);
    EXPECT_EQ(status[0][4].ColWidth, 111);
}

TEST(ReportFormats, NamesAndPrintFlags) {
    TempDir tmp;
    QList<TGridStatus> st(24);
    st[3].Visible = false;
    // Without a Schemes folder the two built-in names are still offered, and they come first once
    // files are found.
    EXPECT_EQ(ReportFormats::Names(tmp.path()), (QStringList{"Default", "As Viewed"}));
    QDir(tmp.path()).mkpath("Schemes");
    // Of the three files written here only this one becomes a name, without its extension. The
    // other extension and the temporary are passed over.
    tmp.write("Schemes/Short.vew", "[VisibleCols]\r\nColumn0=1\r\nColumn2=0\r\nColumn23=0\r\n");
    tmp.write("Schemes/notes.txt", "");
    tmp.write("Schemes/.~aB3xY9.Long.vew", ""); // a save's temporary
    EXPECT_EQ(ReportFormats::Names(tmp.path()), (QStringList{"Default", "As Viewed", "Short"}));

    QList<bool> flags;
    ReportFormats::LoadPrintSchemes(tmp.path(), st, "Default", flags);
    EXPECT_EQ(flags, QList<bool>(24, true));
    // This format takes its flags from the Visible fields of the status, where just entry 3 is
    // off.
    ReportFormats::LoadPrintSchemes(tmp.path(), st, "As Viewed", flags);
    EXPECT_FALSE(flags[3]);
    EXPECT_EQ(flags.count(false), 1);
    ReportFormats::LoadPrintSchemes(tmp.path(), st, "Short", flags);
    EXPECT_FALSE(flags[2]);
    EXPECT_FALSE(flags[23]);
    EXPECT_TRUE(flags[1]); // a missing key counts as visible
    tmp.write("Outside.vew", "[VisibleCols]\r\nColumn0=0\r\n");
    // The second name points at a file that does exist beside the Schemes folder. It must fail
    // just like a missing one, so a name cannot lead out of the folder.
    for (const QString& bad : {QStringLiteral("Gone"), QStringLiteral("../Outside")}) {
        // The flags of the last good load have to survive a failed one unchanged.
        const QList<bool> before = flags;
        try {
            ReportFormats::LoadPrintSchemes(tmp.path(), st, bad, flags);
            ADD_FAILURE() << bad.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(QString::fromStdString(e.what()).startsWith("Cannot open print file: "));
        }
        EXPECT_EQ(flags, before);
    }
    QComboBox combo;
    // A name that is not in the list leaves the box without a selection instead of falling back to
    // the first entry.
    ReportFormats::Fill(combo, tmp.path(), "Missing");
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentIndex(), -1);
    ReportFormats::Fill(combo, tmp.path(), "Short");
    EXPECT_EQ(combo.currentText(), "Short");
}

struct Host : ResultFilesHost {
    QString dir;
    QString WorkingDir(int) const override { return dir; }
};

TEST_F(ResultsGridTest, ResultFileOf2000RowsFillsTheGridAndScrolls) {
    TempDir tmp;
    // Folder and decimal separator are global, so both are saved here and put back at the end of
    // the test.
    const QString savedAppDir = AppDir();
    AppDir() = tmp.path();
    const QChar savedSep = DecimalSeparator();
    DecimalSeparator() = u'.';
    ScriptedDialogs dialogs;
    Host host;
    host.dir = tmp.path();
    const QString file = tmp.file("big.rsf");
    {
        ResultFiles writer(1, host, tmp.file("Recentfiles.ini"));
        // The batch lives inside the inner block, so it and the writer are gone before the file is
        // compressed.
        ResultFiles::RecordBatch batch(writer);
        TMethodRec m;
        TCalibrationRec cal;
        for (int i = 1; i <= 2000; ++i) {
            TTreeItem it;
            it.Attribute3 = "Sample";
            it.Attribute4 = QStringLiteral("S%1").arg(i);
            it.Attribute6 = it.Attribute7 = it.Attribute8 = it.Attribute9 = "1.000000";
            // Every hundredth record is marked, so the last one is coloured and the one before it
            // is not.
            it.Attribute10 = i % 100 == 0 ? "Over Range" : "";
            it.Attribute12 = it.Attribute13 = "0.500000";
            it.Attribute14 = it.Attribute15 = it.Attribute16 = it.Attribute17 = it.Attribute18 = "----";
            it.Attribute22 = it.Attribute23 = "----";
            const TPlotData none{};
            writer.WriteResultRecord(file, false, it, 0, i, m, 0, cal, &none, 0);
        }
    }
    ResultFiles::CompressFile(file);
    // Takes away big.~rsf so that loading has to start from the compressed big.rsf.
    QFile::remove(tmp.file("big.~rsf"));

    ResultFiles files(1, host, tmp.file("Recentfiles.ini"));
    ASSERT_TRUE(files.LoadResultFile(file));
    grid.SetTree(&files.Tree());
    grid.RefreshFromData();
    // The tree counts one row more than the 2000 records and the grid adds its heading row, which
    // puts record i at grid row i + 1.
    EXPECT_EQ(files.Tree().CountRows(), 2001);
    EXPECT_EQ(grid.RowCount(), 2002);
    TZQRTreeNode* last = grid.GetNodeFromRow(2001);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(ResultsCellText(grid, last, 2001, 4), "S2000");
    grid.SetTopRow(1996);
    // The grid may stop short of 1996 when the remaining rows fit the window, so the test only
    // asks for a place near the end.
    EXPECT_GT(grid.TopRow(), 1900);
    const QImage img = shot();
    // Row 2000 (grid row 2001) carries "Over Range" and is in view.
    EXPECT_EQ(pixel(img, 4, 2001), kOverRangeColour);
    EXPECT_EQ(pixel(img, 4, 2000), QColor(Qt::white));
    // The loaded tree belongs to a local object that dies before the grid does, so the grid is
    // given back the fixture's tree first.
    grid.SetTree(&tree);
    AppDir() = savedAppDir;
    DecimalSeparator() = savedSep;
}

} // namespace
