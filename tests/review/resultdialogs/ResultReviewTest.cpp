/*
 * Runs the results page's double click and export with a live grid in place of the whole window.
 * SetUp joins the pieces in the order they depend on each other: tree into grid, grid into column
 * status and binding, and pointers to them into the review object. Rows added later reach the grid
 * when a test calls RefreshFromData().
 */
#include "ResultFileFixture.h"
#include "review/ResultReview.h"
#include "review/ResultsGrid.h"
#include "review/details/ResultDetailsDialog.h"
#include "treegrid/grid/TreeCustomGrid.h"
#include "common/Spin.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTableWidget>

using namespace tav;
using namespace tav::test;

namespace {

// The slot's results page as the window wires it.
class ResultReviewTest : public ResultFileFixture {
protected:
    void SetUp() override {
        ResultFileFixture::SetUp();
        TResultsGrid::SetUpGrid(grid);
        grid.SetTree(&files.Tree());
        status = {TResultsColumnStatus::BuildFrom(grid), TResultsColumnStatus::BuildFrom(grid)};
        binding = std::make_unique<TResultsGrid>(grid, status, 0);
        // The context holds bare pointers to members of this class, and the chosen delimiter is
        // written back through one of them.
        TResultReview::Context c;
        c.files = &files;
        c.grid = &grid;
        c.resultsGrid = binding.get();
        c.appDir = dir.path();
        c.exportPath = &exportPath;
        c.exportDelimiter = &delimiter;
        review = std::make_unique<TResultReview>(c);
    }
    void TearDown() override {
        // Goes first, while the grid, binding and files it points to still exist and AppDir() is
        // still the test folder.
        review.reset();
        ResultFileFixture::TearDown();
    }
    TTreeDrawGrid grid;
    TResGridStatus status;
    std::unique_ptr<TResultsGrid> binding;
    QString exportPath = "/";
    int delimiter = 0;
    std::unique_ptr<TResultReview> review;
};

TEST_F(ResultReviewTest, DoubleClickOpensOneDetailsDialogOnTheCurrentRow) {
    addRow({.name = "S1"});
    addRow({.name = "S2"});
    grid.RefreshFromData();
    // Row 1 is the root, so S2, the second sample, is row 3.
    grid.SetRow(3);
    review->tdgResultsDblClick();
    TfrmResultDetails* d = review->details();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->sgrResDetails->item(3, 1)->text(), "S2");
    EXPECT_TRUE(d->windowTitle().startsWith("Instrument 1 - "));
    review->tdgResultsDblClick(); // a second one does nothing
    EXPECT_EQ(review->details(), d);
    d->close(); // freed on close
    EXPECT_TRUE(tavtest::spinUntil([&] { return review->details() == nullptr; }, 5000));
}

TEST_F(ResultReviewTest, ADoubleClickOnARowOfTheGridShowsThatRow) {
    addRow({.name = "S1"});
    addRow({.name = "S2"});
    grid.SetRowHeights(1, 0);
    grid.resize(1200, 200);
    grid.SyncClientSize();
    grid.RefreshFromData();
    // As the window wires it.
    QObject::connect(&grid, &TTreeDrawGrid::DblClicked, [this] { review->tdgResultsDblClick(); });
    grid.show();
    QWidget* vp = grid.viewport();
    // Worked out after the sizes and the refresh, since they decide where row 3 lies in the
    // viewport.
    const QPoint p = grid.CellRect(5, 3).center();
    // Qt reports a double click as press, release, double click, release: the double click stands
    // in for the second press. At a release no button is held any more.
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                           QEvent::MouseButtonRelease}) {
        QMouseEvent e(t, QPointF(p), QPointF(vp->mapToGlobal(p)), Qt::LeftButton,
                      t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    }
    ASSERT_TRUE(tavtest::spinUntil([&] { return review->details() != nullptr; }, 5000));
    EXPECT_EQ(review->details()->sgrResDetails->item(3, 1)->text(), "S2");
}

TEST_F(ResultReviewTest, ExportButtonWritesTheSlotsRows) {
    addRow({.name = "S1"});
    exportPath = dir.path() + "/";
    // Takes the place of the modal dialog: accepts, picks delimiter 1 and a semicolon, and leaves
    // the path alone. As the path is a bare folder, the file takes its name from Run5.rsf.
    review->executeExportDialog = [](QString&, int& i, QChar& d) {
        i = 1;
        d = ';';
        return true;
    };
    review->tbnExportClick();
    EXPECT_TRUE(dir.read("Run5.txt").startsWith("Pos;Runs;"));
    EXPECT_EQ(delimiter, 1);
    EXPECT_EQ(exportPath, dir.path() + "/");
}

} // namespace
