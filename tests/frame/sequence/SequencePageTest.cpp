#include "frame/window/WindowFixture.h"

#include "frame/sequence/SequenceGrid.h"

#include <QAction>
#include <QHeaderView>
#include <QTabWidget>

using namespace tav;
using SequencePage = tav::test::WindowTest;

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
