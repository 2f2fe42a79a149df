#include "frame/window/WindowFixture.h"

#include "frame/sequence/SequenceGrid.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabWidget>

using namespace tav;
using SequencePage = tav::test::WindowTest;

namespace {

void press(SequenceGrid& g, int col, int row) {
    const QPoint p = g.visualRect(g.Model().index(row - 1, col)).center();
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(p), g.viewport()->mapToGlobal(QPointF(p)), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(g.viewport(), &e);
    }
    QApplication::processEvents();
}

void type(QWidget* w, const QString& keys) {
    for (QChar c : keys) {
        QKeyEvent e(QEvent::KeyPress, c == u'\b' ? int(Qt::Key_Backspace) : int(c.unicode()), Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &e);
    }
    QApplication::processEvents();
}

} // namespace

// The file buttons' hints follow the page shown: "New" as the tip, "New Sequence"
// on the status line, "New Results" on the results page.
TEST_F(SequencePage, FileButtonHintsNameThePage) {
    TfrmTavorine& w = show();
    TInstrumentSlot& s = w.Slot(1);
    w.pgcMain->setCurrentWidget(w.tshAnalysis);
    w.pgcSeqRes->setCurrentIndex(1);
    w.pgcSeqRes->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_EQ(s.tbnNewSequence->toolTip(), "New");
    EXPECT_EQ(s.tbnNewSequence->statusTip(), "New Sequence");
    EXPECT_EQ(s.tbnSaveAs->statusTip(), "Save As Sequence");
    ASSERT_TRUE(w.grab().save(shotDir() + "/sequence_page.png"));
    w.pgcSeqRes->setCurrentIndex(1);
    EXPECT_EQ(s.tbnLoadSequence->toolTip(), "Load");
    EXPECT_EQ(s.tbnLoadSequence->statusTip(), "Load Results");
    EXPECT_EQ(w.Slot(2).tbnSaveSequence->statusTip(), "Save Results");
    // The grid on the page shows every heading whole.
    for (int c = 0; c < kSequenceCols; ++c)
        EXPECT_GE(s.Editor->columnWidth(c), s.Editor->horizontalHeader()->sectionSizeHint(c)) << c;
}

// As a user: the mass typed away holds the row; the row chosen in the line-number
// column and cut with the toolbar's Cut sets the user free.
TEST_F(SequencePage, CutTheHeldRowWithTheToolbar) {
    TfrmTavorine& w = show();
    TInstrumentSlot& s = w.Slot(1);
    w.pgcMain->setCurrentWidget(w.tshAnalysis);
    w.pgcSeqRes->setCurrentIndex(0);
    SequenceGrid& g = *s.Editor;
    TStringTable& t = w.Sequences().Slot(1).Grid;
    t.setRows(1, {"1", "1", "1", "Cal", "0.00", "New Cal"});
    t.setRows(2, {"2", "11", "1", "Sample", "Soil", "A1", "2", "50", "25"});
    t.setRows(3, {"3", "12", "1", "Sample", "Soil", "A2", "2", "50", "25"});
    g.Refresh();
    press(g, 6, 2);
    type(&g, "1");
    ASSERT_TRUE(g.CellEditor());
    type(g.CellEditor(), "\b");
    ASSERT_TRUE(g.Editor().Editing);
    press(g, 4, 3);
    EXPECT_EQ(g.currentIndex(), g.Model().index(1, 6)); // held
    press(g, 0, 2);
    ASSERT_EQ(g.SelectionTop(), 2);
    s.tbnDeleteRow->trigger();
    EXPECT_FALSE(g.Editor().Editing);
    EXPECT_EQ(t.Cells(5, 2), "A2");
    press(g, 4, 2);
    EXPECT_EQ(g.currentIndex(), g.Model().index(1, 4));
    // The name list over the cell keeps the row's own name (not one of the list).
    EXPECT_EQ(t.Cells(4, 2), "Soil");
    ASSERT_TRUE(w.grab().save(shotDir() + "/sequence_page_after_cut.png"));
}
