// The calibration chart of each slot under the mouse: a click on a point shows the
// point's hint and selects its row, a drag zooms, a right click undoes the zoom.
#include "WindowFixture.h"
#include "common/ChartMouse.h"

#include "analysis/calibration/CalibrationPage.h"

#include <QChart>
#include <QTableWidget>
#include <QTabWidget>
#include <QValueAxis>

using namespace tav;
using namespace tav::test;

using CalibrationChartMouse = WindowTest;

TEST_F(CalibrationChartMouse, AClickOnAPointSelectsItsRowADragZoomsARightClickUndoesIt) {
    TfrmTavorine& w = show();
    w.resize(1280, 860);
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        TInstrumentSlot& slot = w.Slot(n);
        for (auto [conc, ht] : {std::pair("1", 2.5f), {"2", 4.5f}, {"5", 10.5f}, {"10", 20.5f}}) {
            TCalStandard st;
            st.SamplerPos = QString::number(slot.Calibration.CalGridCurrentRow);
            st.SName = conc;
            st.PeakHtValue = ht;
            st.PeakAreaValue = ht * 3;
            st.MthMeasureMode = "Height";
            slot.Calibration.AddCalibrationPoint(st);
        }
        w.pgcMain->setCurrentWidget(w.tshCalibration);
        w.SwitchToInstrument(n);
        QApplication::processEvents();
        QChartView* view = slot.calPage->chartView();
        ASSERT_TRUE(view->isVisible());
        auto* x = qobject_cast<QValueAxis*>(view->chart()->axes(Qt::Horizontal).front());
        const double fullMax = x->max();

        // Press and release on a point (also a couple of pixels apart).
        ChartClick(view, ChartPixel(view, QPointF(5, 10.5)));
        EXPECT_EQ(view->toolTip(), "Point: 2\nConc: 5\nPkHt: 10.500000");
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), view->toolTip());
        EXPECT_EQ(slot.Calibration.selectedTopRow, 3);
        EXPECT_EQ(slot.calPage->grid()->currentRow(), 2);
        EXPECT_FALSE(view->chart()->isZoomed());
        if (n == 1)
            EXPECT_TRUE(GrabWithHint(&w).save(shotDir() + "/calibration_point_hint.png"));
        ChartClick(view, ChartPixel(view, QPointF(1, 2.5)), QPoint(2, 1));
        EXPECT_EQ(slot.Calibration.selectedTopRow, 1);
        EXPECT_EQ(slot.calPage->grid()->currentRow(), 0);
        EXPECT_EQ(QToolTip::text(), "Point: 0\nConc: 1\nPkHt: 2.500000");

        ChartDrag(view, ChartPixel(view, QPointF(0.5, 13)), ChartPixel(view, QPointF(6, 1)));
        EXPECT_TRUE(view->chart()->isZoomed());
        EXPECT_NEAR(x->max(), 6, 0.2);
        ChartClick(view, ChartPixel(view, QPointF(2, 4.5)));
        EXPECT_EQ(slot.Calibration.selectedTopRow, 2);
        EXPECT_NEAR(x->max(), 6, 0.2);

        // The right click undoes the zoom and opens no menu; on the chart as it
        // was, the right button opens the chart's menu.
        ChartRightClick(view, ChartPixel(view, QPointF(2, 4.5)));
        EXPECT_FALSE(view->chart()->isZoomed());
        EXPECT_DOUBLE_EQ(x->max(), fullMax);
        EXPECT_FALSE(QApplication::activePopupWidget());
        const QPoint at = ChartPixel(view, QPointF(2, 4.5));
        QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QWidget* menu = QApplication::activePopupWidget();
        ASSERT_TRUE(menu);
        EXPECT_TRUE(menu->inherits("QMenu"));
        menu->close();
        QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
        EXPECT_DOUBLE_EQ(x->max(), fullMax) << "nothing zoomed out";
    }
}
