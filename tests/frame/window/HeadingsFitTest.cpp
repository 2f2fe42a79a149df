// Every column heading of the results grid and of the QC definitions grid
// fits its default width in the program's font: nothing is cut.
#include "WindowFixture.h"

#include "analysis/checks/CheckGridPage.h"
#include "review/ResultsGrid.h"
#include "treegrid/grid/TreeCustomGrid.h"

#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>

using namespace tav;
using namespace tav::test;

using HeadingsFit = WindowTest;

TEST_F(HeadingsFit, ResultsAndQcGridHeadingsAreNotCut) {
    TfrmTavorine& w = show();
    w.resize(1280, 860);
    w.pgcMain->setCurrentWidget(w.tshAnalysis);
    w.pgcSeqRes->setCurrentWidget(w.tshResults);
    QApplication::processEvents();

    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        const TTreeDrawGrid& g = *w.Slot(n).tdgResults;
        const QFontMetrics fm(g.FixedFont());
        int checked = 0;
        for (int col = 0; col < g.ColCount(); ++col) {
            const int a = g.GetAttributeNumFromColumn(col);
            if (a < 0 || a >= kResultAttributes || g.ColIndexes(col) == g.TreeColumn())
                continue;
            const QString heading = ResultsHeaderCaption(a);
            // Drawn 2 pixels in from the left; the grid line takes the last one.
            EXPECT_GE(g.ColWidths(col), fm.horizontalAdvance(heading) + 3) << heading.toStdString();
            ++checked;
        }
        EXPECT_GE(checked, kResultAttributes - 1);
    }
    EXPECT_TRUE(w.grab().save(shotDir() + "/results_headings.png"));

    w.pgcMain->setCurrentWidget(w.tshOptions);
    QApplication::processEvents();
    QTableWidget* qc = w.QualityCheckPage->table();
    QHeaderView* h = qc->horizontalHeader();
    const QFontMetrics fm(h->font());
    const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    ASSERT_EQ(h->count(), chkcol::Count);
    for (int c = 0; c < h->count(); ++c) {
        const QString heading = qc->horizontalHeaderItem(c)->text();
        EXPECT_GE(h->sectionSize(c), fm.horizontalAdvance(heading) + 2 * margin) << heading.toStdString();
    }
    EXPECT_TRUE(w.grab().save(shotDir() + "/qc_headings.png"));

    // A width the user gives a column is kept in the grid's own units: shown
    // again it is the same width.
    h->resizeSection(1, 180);
    w.QualityCheckPage->refresh();
    EXPECT_NEAR(h->sectionSize(1), 180, 1);
}
