#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "ResultsGridFixture.h"
#include "treegrid/grid/FixSelCustomGrid.h"

using namespace tav;
using namespace tav::test;

namespace {

void wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void mouse(QWidget* vp, QEvent::Type type, QPoint pt, Qt::MouseButtons held) {
    const Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(pt), QPointF(vp->mapToGlobal(pt)), b, held, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
}

// A grid of 50 rows in an active window, with a line edit beside it.
struct GridWindow {
    QWidget win;
    TFixSelCustomGrid* grid = new TFixSelCustomGrid;
    QLineEdit* other = new QLineEdit;
    GridWindow() {
        auto* lay = new QVBoxLayout(&win);
        lay->addWidget(grid);
        lay->addWidget(other);
        win.resize(400, 300);
        grid->SetRowCount(50);
        grid->SetColCount(20);
        grid->SetOptions(grid->Options() | GridOption::ColSizing);
        win.show();
        QApplication::setActiveWindow(&win);
        grid->setFocus();
        wait(20);
    }
    // Presses on a cell and drags the pointer below the grid, so the edge timer scrolls.
    void startDragSelectBelow() {
        QWidget* vp = grid->viewport();
        mouse(vp, QEvent::MouseButtonPress, {100, 40}, Qt::LeftButton);
        mouse(vp, QEvent::MouseMove, {100, vp->height() + 40}, Qt::LeftButton);
    }
};

} // namespace

// The grid never saw cancel mode: a box opened during a drag-select left the
// edge timer scrolling and the grid selecting.
TEST(GridMouseEnd, ABoxOpenedDuringADragSelectEndsIt) {
    GridWindow w;
    if (!w.grid->hasFocus()) GTEST_SKIP() << "the platform gives no focus";
    w.startDragSelectBelow();
    ASSERT_EQ(w.grid->Core().gridState(), GridState::Selecting);
    QDialog box(&w.win);
    box.setModal(true);
    box.resize(100, 60);
    box.show();
    QApplication::setActiveWindow(&box);
    wait(30);
    EXPECT_EQ(w.grid->Core().gridState(), GridState::Normal);
    const int top = w.grid->TopRow();
    wait(400); // several ticks of the 60 ms edge timer
    EXPECT_EQ(w.grid->TopRow(), top);
}

TEST(GridMouseEnd, LosingTheFocusEndsSelectingAndSizing) {
    struct Case {
        const char* name;
        QPoint press;
        GridState during;
    };
    // Column 1 ends at x = 129: its sizing line is in the header row.
    const Case cases[] = {
        {"drag-select", {100, 40}, GridState::Selecting},
        {"column sizing", {129, 10}, GridState::ColSizing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridWindow w;
        if (!w.grid->hasFocus()) GTEST_SKIP() << "the platform gives no focus";
        QWidget* vp = w.grid->viewport();
        mouse(vp, QEvent::MouseButtonPress, c.press, Qt::LeftButton);
        mouse(vp, QEvent::MouseMove, c.press + QPoint(30, vp->height()), Qt::LeftButton);
        ASSERT_EQ(w.grid->Core().gridState(), c.during);
        w.other->setFocus();
        wait(20);
        EXPECT_EQ(w.grid->Core().gridState(), GridState::Normal);
        EXPECT_TRUE(w.grid->Core().trackingLineRect().isEmpty()) << "the sizing line stays on screen";
        const int top = w.grid->TopRow();
        wait(250);
        EXPECT_EQ(w.grid->TopRow(), top);
        EXPECT_EQ(w.grid->ColWidths(1), 64) << "a lost sizing changes no width";
    }
}

// Row selection: SelectItem and Backspace made the last column current, so the
// grid jumped to its last columns and back on the next arrow key.
TEST(GridRowSelect, CurrentColumnStaysFirstAndTheHorizontalScrollStays) {
    ResultsGridFixture f;
    TTreeDrawGrid& g = *f.grid;
    g.resize(500, 300);
    g.SyncClientSize();
    int sample = 0;
    for (int i = 0; i < 12; ++i) sample = f.addSample(QStringLiteral("S%1").arg(i), 2);
    g.RefreshFromData();
    g.FullExpandItem(kRootId);
    ASSERT_EQ(g.LeftCol(), 1);

    g.SelectItem(sample);
    EXPECT_EQ(g.Col(), 1);
    EXPECT_EQ(g.LeftCol(), 1) << "SelectItem scrolled to the last columns";
    EXPECT_EQ(g.Selection().right, g.ColCount() - 1);

    // Scrolled to the right by the user, moving between rows keeps the columns in view.
    g.SetLeftCol(6);
    const struct {
        const char* name;
        std::function<void()> act;
    } moves[] = {
        {"SelectItem", [&] { g.SelectItem(sample + 1); }},
        {"Down", [&] { f.key(Qt::Key_Down); }},
        {"Backspace", [&] { f.key(Qt::Key_Backspace); }},
        {"Up", [&] { f.key(Qt::Key_Up); }},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.name);
        const int row = g.Row();
        m.act();
        EXPECT_NE(g.Row(), row);
        EXPECT_EQ(g.Col(), 1);
        EXPECT_EQ(g.LeftCol(), 6);
        EXPECT_EQ(g.Selection().left, 1);
        EXPECT_EQ(g.Selection().right, g.ColCount() - 1);
    }
}
