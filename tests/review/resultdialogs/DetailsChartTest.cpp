#include "ResultFileFixture.h"
#include "common/ChartMouse.h"
#include "analysis/calibration/CalibrationFit.h"
#include "review/details/ResultDetailsDialog.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QMouseEvent>
#include <QTableWidget>
#include <QToolTip>
#include <QValueAxis>
#include <QXYSeries>
#include <cmath>

using namespace tav;
using namespace tav::test;

namespace {

class DetailsChartTest : public ResultFileFixture {
protected:
    // A standard-addition sample: y = x + 2 over the additions 0, 1, 2, 4, so the
    // x-intercept is at -2 and the bottom axis starts half a step left of it.
    void standardAddition(TfrmResultDetails& dlg) {
        method.MthMeasureMode = "Height";
        setCalibration(ftStdAddition, {{0, 2}, {1, 3}, {2, 4}, {4, 6}});
        TTreeItem* it = addRow({.name = "Spiked", .ht = 3});
        ASSERT_TRUE(dlg.DisplayRecord(files.CurrentResFile, files.Tree(), rowOf(it->FItemId)));
        dlg.resize(1100, 760);
        dlg.show();
        QApplication::processEvents();
    }
    static QChart* chart(TfrmResultDetails& dlg) { return dlg.ChartResCalibration->chart(); }
    static QValueAxis* bottom(TfrmResultDetails& dlg) {
        return qobject_cast<QValueAxis*>(chart(dlg)->axes(Qt::Horizontal).front());
    }
    // Pixel of a chart value in the chart view.
    static QPointF pixel(TfrmResultDetails& dlg, QPointF v) {
        QChart* c = chart(dlg);
        return dlg.ChartResCalibration->mapFromScene(c->mapToScene(c->mapToPosition(v, c->series().front())));
    }
    // The bottom axis's labels as drawn: each number with its centre in the view.
    static std::vector<std::pair<double, double>> bottomLabels(TfrmResultDetails& dlg) {
        QChart* c = chart(dlg);
        const double plotBottom = c->mapToScene(c->plotArea().bottomLeft()).y();
        std::vector<std::pair<double, double>> out;
        for (QGraphicsItem* g : c->scene()->items()) {
            auto* t = dynamic_cast<QGraphicsTextItem*>(g);
            if (!t || !t->isVisible())
                continue;
            bool ok = false;
            const double v = t->toPlainText().toDouble(&ok);
            const QRectF r = t->sceneBoundingRect();
            if (!ok || r.top() < plotBottom || r.top() > plotBottom + 30)
                continue;
            out.emplace_back(v, dlg.ChartResCalibration->mapFromScene(r.center()).x());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Each label stands at its own value, and the values are round: multiples of
    // the step between them, 0 among them while 0 is in range.
    static void expectTrueRoundLabels(TfrmResultDetails& dlg) {
        const auto labels = bottomLabels(dlg);
        ASSERT_GE(labels.size(), 3u);
        const double step = labels[1].first - labels[0].first;
        for (const auto& [v, x] : labels) {
            EXPECT_NEAR(x, pixel(dlg, QPointF(v, 0)).x(), 3) << "label " << v;
            EXPECT_NEAR(std::remainder(v, step), 0, step * 1e-6) << "label " << v << " step " << step;
        }
        const QValueAxis* a = bottom(dlg);
        if (a->min() < 0 && a->max() > 0)
            EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](auto l) { return l.first == 0; }));
    }
    // Dark pixels in the view's column at x = 0 inside the plot: the left axis line.
    static int axisPixels(TfrmResultDetails& dlg) {
        QApplication::processEvents();
        const QImage img = dlg.ChartResCalibration->grab().toImage();
        QChart* c = chart(dlg);
        const QRectF plot = QRectF(dlg.ChartResCalibration->mapFromScene(c->mapToScene(c->plotArea().topLeft())),
                                   dlg.ChartResCalibration->mapFromScene(c->mapToScene(c->plotArea().bottomRight())));
        const int col = int(std::lround(pixel(dlg, QPointF(0, 0)).x()));
        int dark = 0;
        for (int y = int(plot.top()) + 2; y < int(plot.bottom()) - 2; ++y)
            for (int dx = -1; dx <= 1; ++dx)
                dark += img.pixelColor(col + dx, y).lightness() < 80;
        return dark;
    }
    static void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    static void picture(TfrmResultDetails& dlg, const QString& name) {
        const QString dir = qEnvironmentVariable("TAV_PICTURES");
        if (!dir.isEmpty())
            GrabWithHint(&dlg).save(QDir(dir).filePath(name + ".png"));
    }
};

TEST_F(DetailsChartTest, StandardAdditionTicksStandAtRoundValuesBeforeAndAfterAZoom) {
    TfrmResultDetails dlg;
    standardAddition(dlg);
    QValueAxis* x = bottom(dlg);
    EXPECT_NEAR(x->min(), -2.5, 1e-6);
    expectTrueRoundLabels(dlg);
    EXPECT_GT(axisPixels(dlg), 100) << "left axis through x = 0";
    picture(dlg, "details_stdadd");

    // A rubber band over the middle of the chart, drawn with the mouse.
    QWidget* vp = dlg.ChartResCalibration->viewport();
    const QPointF from = pixel(dlg, QPointF(-1.2, 5.5)), to = pixel(dlg, QPointF(3.2, 1));
    const double before = x->max() - x->min();
    mouse(vp, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(vp, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    mouse(vp, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(vp, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
    EXPECT_TRUE(chart(dlg)->isZoomed());
    EXPECT_LT(x->max() - x->min(), before * 0.8);
    EXPECT_NEAR(x->min(), -1.2, 0.2);
    expectTrueRoundLabels(dlg);
    EXPECT_GT(axisPixels(dlg), 100) << "left axis moved to x = 0 of the zoomed chart";
    EXPECT_NEAR(dlg.leftAxisPixelX(), pixel(dlg, QPointF(0, 0)).x(), 1.5);
    picture(dlg, "details_stdadd_zoomed");

    // A right click undoes the zoom; the axis goes back with it.
    mouse(vp, QEvent::MouseButtonPress, to, Qt::RightButton, Qt::RightButton);
    mouse(vp, QEvent::MouseButtonRelease, to, Qt::RightButton, Qt::NoButton);
    QApplication::processEvents();
    EXPECT_FALSE(chart(dlg)->isZoomed());
    EXPECT_NEAR(x->min(), -2.5, 1e-6);
    expectTrueRoundLabels(dlg);
    EXPECT_NEAR(dlg.leftAxisPixelX(), pixel(dlg, QPointF(0, 0)).x(), 1.5);
}

// A press and release in one place (or a few pixels apart) on a calibration point
// is the point's click: its hint shows and its row is selected; only a drag zooms,
// and a right click undoes the zoom. With real mouse events on the chart view.
TEST_F(DetailsChartTest, AClickOnAPointShowsItsHintAndSelectsItsRowADragZooms) {
    TfrmResultDetails dlg;
    method.MthMeasureMode = "Height";
    setCalibration(ftLeastSquares, {{1, 2.5f}, {2, 4.5f}, {5, 10.5f}, {10, 20.5f}});
    TTreeItem* it = addRow({.name = "River", .ht = 8});
    ASSERT_TRUE(dlg.DisplayRecord(files.CurrentResFile, files.Tree(), rowOf(it->FItemId)));
    dlg.resize(1100, 760);
    dlg.show();
    QApplication::processEvents();
    QChartView* view = dlg.ChartResCalibration;
    QValueAxis* x = bottom(dlg);
    const double fullMax = x->max();

    struct Click {
        int point;
        QPointF value;
        QPoint slip; // how far the release lies from the press
        const char* hint;
    };
    const Click clicks[] = {
        {2, {5, 10.5}, {0, 0}, "Point: 2\r\nX Val: 5.00\r\nY Val: 10.500000"},
        {0, {1, 2.5}, {2, -1}, "Point: 0\r\nX Val: 1.00\r\nY Val: 2.500000"},
        {3, {10, 20.5}, {0, 2}, "Point: 3\r\nX Val: 10.00\r\nY Val: 20.500000"},
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.hint);
        ChartClick(view, ChartPixel(view, c.value), c.slip);
        EXPECT_EQ(dlg.ChartResCalibration->toolTip(), c.hint);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), c.hint);
        EXPECT_EQ(dlg.sgrResCalibration->currentRow(), c.point);
        EXPECT_EQ(dlg.selectedTopRow, c.point + 1);
        EXPECT_FALSE(chart(dlg)->isZoomed()) << "a click is no zoom";
        EXPECT_DOUBLE_EQ(x->max(), fullMax);
    }
    picture(dlg, "details_point_hint");

    // A drag from (0.5, 13) to (6, 1) zooms onto it.
    ChartDrag(view, ChartPixel(view, QPointF(0.5, 13)), ChartPixel(view, QPointF(6, 1)));
    EXPECT_TRUE(chart(dlg)->isZoomed());
    EXPECT_NEAR(x->min(), 0.5, 0.2);
    EXPECT_NEAR(x->max(), 6, 0.2);
    // A point of the zoomed chart still takes its click.
    const QPoint second = ChartPixel(view, QPointF(2, 4.5));
    ChartClick(view, second);
    EXPECT_EQ(dlg.sgrResCalibration->currentRow(), 1);
    EXPECT_EQ(QToolTip::text(), "Point: 1\r\nX Val: 2.00\r\nY Val: 4.500000");
    EXPECT_NEAR(x->max(), 6, 0.2) << "the click left the zoom as it was";
    picture(dlg, "details_point_hint_zoomed");

    ChartRightClick(view, second);
    EXPECT_FALSE(chart(dlg)->isZoomed());
    EXPECT_DOUBLE_EQ(x->max(), fullMax);
}

} // namespace
