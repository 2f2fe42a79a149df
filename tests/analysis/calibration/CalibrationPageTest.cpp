#include "CalibrationFixture.h"
#include "analysis/calibration/CalibrationPage.h"
#include "analysis/calibration/CalChart.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QTableWidget>
#include <QValueAxis>

using namespace tav;
using namespace tav::test;

namespace {

class CalibrationPageView : public CalibrationFixture {
protected:
    void showPage(CalibrationPage& page) {
        page.resize(1100, 620);
        page.show();
        QApplication::processEvents();
        page.refresh();
        QApplication::processEvents();
    }
    // Pixels of the chart view close to a colour.
    static int countNear(const QImage& img, QColor want, int tol = 60) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                        std::abs(c.blue() - want.blue()) < tol)
                    ++n;
            }
        return n;
    }
};

struct Shot {
    const char* name;
    int fit;
    std::vector<std::pair<const char*, float>> standards;
};

TEST_F(CalibrationPageView, ScreenshotOfEveryFitFamily) {
    const Shot shots[] = {
        {"least_squares", ftLeastSquares, {{"1", 2.1f}, {"2", 3.9f}, {"5", 10.2f}, {"10", 19.7f}}},
        {"ewsa", ftEWSA, {{"0", 0.05f}, {"2", 4.1f}, {"5", 9.8f}, {"10", 20.3f}}},
        {"method1631_ewsa", ftM1631EWSA, {{"Blank1", 0.3f}, {"Blank2", 0.5f}, {"Blank3", 0.4f}, {"1", 2.4f}, {"5", 10.6f}, {"10", 20.1f}}},
        {"quadratic", ftQuadratic, {{"1", 1.9f}, {"2", 3.6f}, {"5", 8.1f}, {"10", 13.9f}}},
        {"std_addition", ftStdAddition, {{"0", 0.5f}, {"1", 0.61f}, {"2", 0.69f}, {"4", 0.9f}}},
        {"method1631_ls", ftM1631LeastSquares, {{"Blank1", 0.3f}, {"Blank2", 0.5f}, {"1", 2.4f}, {"5", 10.6f}, {"10", 20.1f}}},
        {"epa245_7", ft2457, {{"Blank1", 0.2f}, {"0.5", 1.1f}, {"1", 2.0f}, {"2", 4.3f}}},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.name);
        TempDir d;
        AppDir() = d.path();
        TCalibration page(1);
        TCalFitResult f;
        QString flag;
        page.bind(&f, &flag);
        page.cbxCalFitType.itemIndex = s.fit;
        page.CurrentCalResults.FitType = s.fit;
        page.SetFitTypeChanges();
        page.ebxCalMeasuredBy.text = "analyst";
        for (auto [conc, ht] : s.standards) {
            TCalStandard st;
            st.SamplerPos = QString::number(page.CalGridCurrentRow);
            st.SName = conc;
            st.PeakHtValue = ht;
            st.PeakAreaValue = ht * 3;
            st.MthMeasureMode = "Height";
            page.AddCalibrationPoint(st);
        }
        CalibrationPage view(page);
        showPage(view);
        const QImage img = view.grab().toImage();
        // Under the build folder, so that runs of other builds never overwrite it.
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/shots");
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(img.save(dir + QStringLiteral("/calib_page_%1.png").arg(s.name)));

        const QImage chart = view.chartView()->grab().toImage();
        EXPECT_GT(countNear(chart, Qt::red), 20) << "points drawn";
        EXPECT_GT(countNear(chart, view.chart()->series()[0]->property("color").value<QColor>()), 20) << "line drawn";
        EXPECT_EQ(view.grid()->item(0, 3)->text(), QString::fromLatin1(s.standards[0].first));
        EXPECT_EQ(view.fitTypeList()->currentIndex(), s.fit);
        EXPECT_EQ(view.viewList()->currentText(), "Default");

        if (s.fit == ftStdAddition) {
            // The left axis sits at x = 0, right of the plot's left edge where the x-intercept lies.
            const double plotLeft = view.chartView()->mapFromScene(view.chart()->mapToScene(view.chart()->plotArea().topLeft())).x();
            const double axisX = view.leftAxisPixelX();
            EXPECT_GT(axisX, plotLeft + 30);
            int dark = 0;
            const int col = int(std::lround(axisX));
            for (int y = 0; y < chart.height(); ++y)
                for (int dx = -1; dx <= 1; ++dx)
                    if (chart.pixelColor(col + dx, y).lightness() < 80)
                        ++dark;
            EXPECT_GT(dark, 100) << "axis line drawn through x = 0";
            // Zooming keeps it there.
            view.chart()->zoomIn(QRectF(view.chart()->plotArea().adjusted(0, 0, -40, -20)));
            page.ChartZoomed();
            QApplication::processEvents();
            EXPECT_TRUE(page.chart.leftAxisAtZero);
        } else {
            EXPECT_FALSE(page.chart.leftAxisAtZero);
        }
    }
}

// The x-intercept's mark close to x = 0: its label is the value as a person
// writes it, and it covers none of the labels of the axis drawn through x = 0.
TEST_F(CalibrationPageView, XInterceptLabelIsRoundedAndClearOfTheAxisLabels) {
    useFit(ftStdAddition);
    add("0", 1.0f);
    add("1", 11.0f);
    add("2", 21.0f);
    add("4", 41.0f);
    CalibrationPage view(cal);
    showPage(view);
    const CalZeroAxisItem* axis = view.zeroAxis();
    ASSERT_TRUE(axis->active());
    EXPECT_EQ(axis->markText(), "-0.1");
    const QRectF mark = axis->markRect();
    ASSERT_FALSE(mark.isEmpty());
    const QList<QRectF> labels = axis->labelRects();
    ASSERT_GE(labels.size(), 3);
    for (const QRectF& l : labels)
        EXPECT_FALSE(l.intersects(mark)) << "label at " << l.center().y() << " under the mark's";
    EXPECT_EQ(InterceptMarkText(-0.0999998), "-0.1");
    EXPECT_EQ(InterceptMarkText(-2.3456789), "-2.346");
    EXPECT_EQ(InterceptMarkText(-1e-12), "-1e-12");
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/shots");
    QDir().mkpath(dir);
    view.grab().save(dir + QStringLiteral("/calib_page_xintercept_near_0.png"));
    // The corner of the chart where the mark and the axis meet, enlarged.
    const QPointF at = view.chartPixel(QPointF(0, 0));
    view.chartView()->grab(QRect(int(at.x()) - 80, int(at.y()) - 60, 160, 90)).toImage().scaled(480, 270).save(
        dir + QStringLiteral("/calib_page_xintercept_corner.png"));
}

TEST_F(CalibrationPageView, ListsForwardToThePageAndRightsHideTheButtons) {
    add("1", 2);
    add("2", 4);
    CalibrationPage view(cal);
    showPage(view);
    view.fitTypeList()->setCurrentIndex(ftM1631EWSA);
    emit view.fitTypeList()->activated(ftM1631EWSA);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "Can not change fit type from \"Least Squares\"\r\nto \"Method 1631\"");
    EXPECT_EQ(view.fitTypeList()->currentIndex(), ftLeastSquares);

    // A row picked in the grid is the row Ignore acts on.
    view.grid()->selectRow(1);
    EXPECT_EQ(cal.selectedTopRow, 2);
    view.ignoreAction()->trigger();
    EXPECT_EQ(view.grid()->item(1, 0)->text(), "No");

    // An error of the library reaches the user as a message, not out of the slot.
    QFile::remove(cal.LibraryPath());
    dialogs.shown.clear();
    emit view.viewList()->activated(0);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains("does not exist"));

    view.setEditRights(false);
    EXPECT_FALSE(view.deleteAction()->isVisible());
    EXPECT_FALSE(view.fitTypeList()->isEnabled());
}

} // namespace

// The zero standard's marker lies whole inside the plot (it clips its series), and
// every residual shows whole in its column: on a page filled while hidden, below
// the rows in view, and in a column whose width came from the settings.
TEST_F(CalibrationPageView, ZeroStandardMarkerAndResidualsShowWhole) {
    useFit(ftLeastSquares);
    CalibrationPage view(cal); // filled while hidden
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/shots");
    QDir().mkpath(dir);
    for (const char* step : {"hidden", "kept widths"}) {
        SCOPED_TRACE(step);
        cal.ClearCalibration();
        useFit(ftLeastSquares);
        add("0", 0.0f);
        for (int i = 1; i <= 8; ++i)
            add(QString::number(i), 10.0f * float(i));
        add("0.0001", 12.5f); // far off the line: residuals of many digits, below the fold
        if (QString(step) == "kept widths") {
            view.setColumnWidths({-1, -1, -1, -1, -1, -1, 30, 30, -1});
            add("9", 90.0f); // a refit with the settings' widths in force
        }
        showPage(view);
        QApplication::processEvents();
        const QFontMetrics fm(view.grid()->font());
        for (int c : {calcol::Res, calcol::ResConc})
            for (int r = 0; r < view.grid()->rowCount(); ++r)
                if (const QTableWidgetItem* it = view.grid()->item(r, c); it && !it->text().isEmpty())
                    EXPECT_GE(view.grid()->columnWidth(c), fm.horizontalAdvance(it->text()) + 6)
                        << "column " << c << " row " << r + 1 << ": " << it->text().toStdString();
        EXPECT_EQ(view.grid()->item(9, calcol::Res)->text().size(), cell(calcol::Res, 10).size());

        const QRectF plot = view.chartView()
                                ->mapFromScene(view.chart()->mapToScene(view.chart()->plotArea()))
                                .boundingRect();
        const QPointF zero = view.chartPixel(QPointF(0, 0));
        EXPECT_GE(zero.x() - plot.left(), 3.5) << "room left of the zero standard's marker";
        EXPECT_GE(plot.bottom() - zero.y(), 3.5) << "room below it";
        EXPECT_LE(zero.x() - plot.left(), 0.05 * plot.width());
        // The marker drawn whole: red on both sides of its centre.
        const QImage chart = view.chartView()->grab().toImage();
        const QPoint c = zero.toPoint();
        EXPECT_GT(countNear(chart.copy(c.x() - 4, c.y() - 4, 4, 8), Qt::red), 4) << "left half";
        EXPECT_GT(countNear(chart.copy(c.x() + 1, c.y() - 4, 4, 8), Qt::red), 4) << "right half";
        view.grab().save(dir + QStringLiteral("/calib_page_zero_standard_%1.png").arg(QString(step).replace(' ', '_')));
        view.hide();
    }
}

// The bottom axis starts at 0 however the page came to be shown: filled while
// hidden after a small layout, shown, its fit type changed and changed back,
// shown larger. The first label is 0, the plot keeps only the few pixels
// left of it that the zero standard's marker needs, and that marker is whole.
TEST_F(CalibrationPageView, BottomAxisStartsAtZeroWithTheMarkerWhole) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/shots");
    QDir().mkpath(dir);
    for (const int fitType : {ftLeastSquares, ftEWSA, ftQuadratic}) {
        SCOPED_TRACE(fitType);
        cal.ClearCalibration();
        useFit(fitType);
        // Filled while hidden with its chart laid out small: as on a tab not
        // shown yet, whose chart keeps the view's first size.
        CalibrationPage view(cal);
        view.chart()->resize(150, 110);
        QApplication::processEvents();
        add("0", 0.0f);
        add("5", 50.0f);
        add("10", 100.0f);
        const QSize sizes[] = {{1100, 620}, {1100, 620}, {1500, 900}};
        const char* steps[] = {"shown", "fit type changed and back", "shown larger"};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(steps[i]);
            if (i == 1) {
                cal.FitTypeListChanged(fitType == ftLeastSquares ? ftEWSA : ftLeastSquares);
                cal.FitTypeListChanged(fitType);
            }
            view.resize(sizes[i]);
            view.show();
            // Whatever the layout does after the show has run before the look.
            for (int k = 0; k < 5; ++k)
                QApplication::processEvents();
            const auto* axis = qobject_cast<QValueAxis*>(view.chart()->axes(Qt::Horizontal).first());
            ASSERT_NE(axis, nullptr);
            const QRectF plot = view.chartView()
                                    ->mapFromScene(view.chart()->mapToScene(view.chart()->plotArea()))
                                    .boundingRect();
            const QPointF zero = view.chartPixel(QPointF(0, 0));
            EXPECT_LT(axis->min(), 0.0);
            EXPECT_GT(axis->min(), -axis->tickInterval()) << "no label left of 0: " << axis->min();
            EXPECT_GE(zero.x() - plot.left(), 3.5) << "room for the marker";
            EXPECT_LE(zero.x() - plot.left(), 10.0) << "nothing more";
            const QImage chart = view.chartView()->grab().toImage();
            const QPoint c = zero.toPoint();
            EXPECT_GT(countNear(chart.copy(c.x() - 4, c.y() - 4, 4, 8), Qt::red), 4) << "left half";
            EXPECT_GT(countNear(chart.copy(c.x() + 1, c.y() - 4, 4, 8), Qt::red), 4) << "right half";
            view.grab().save(dir + QStringLiteral("/calib_axis_fit%1_%2.png").arg(fitType).arg(i));
        }
        view.hide();
    }
}

// Standards measured one by one into a quadratic page, as a run adds them: once
// the curve turns between the lowest and the top standard (the fourth of 2, 4,
// 6, 8, 10 reading 9, 3, 1, 3, 9) the page says so under its chart, in the
// words of the fit, and says nothing while it does not.
TEST_F(CalibrationPageView, QuadraticTurningAmongItsStandardsIsToldUnderTheChart) {
    TempDir d;
    AppDir() = d.path();
    TCalibration page(1);
    TCalFitResult f;
    QString flag;
    page.bind(&f, &flag);
    page.cbxCalFitType.itemIndex = ftQuadratic;
    page.CurrentCalResults.FitType = ftQuadratic;
    page.SetFitTypeChanges();
    CalibrationPage view(page);
    showPage(view);
    const std::pair<const char*, float> stds[] = {{"2", 9}, {"4", 3}, {"6", 1}, {"8", 3}, {"10", 9}};
    int added = 0;
    for (auto [conc, ht] : stds) {
        SCOPED_TRACE(conc);
        TCalStandard st;
        st.SamplerPos = QString::number(page.CalGridCurrentRow);
        st.SName = conc;
        st.PeakHtValue = ht;
        st.MthMeasureMode = "Height";
        page.AddCalibrationPoint(st);
        ++added;
        QApplication::processEvents();
        const bool turns = added >= 4; // three points turn at 6, the top standard itself
        EXPECT_EQ(f.TurnsAmongStandards(ftQuadratic), turns);
        EXPECT_EQ(view.fitWarningLabel()->isVisible(), turns);
        EXPECT_EQ(view.fitWarningLabel()->text(), page.fitWarning);
        EXPECT_EQ(page.fitWarning.contains("turns at 6"), turns) << page.fitWarning.toStdString();
    }
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/shots");
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(view.grab().toImage().save(dir + QStringLiteral("/calib_page_quadratic_turning.png")));
    page.ClearCurrentCalibration();
    QApplication::processEvents();
    EXPECT_FALSE(view.fitWarningLabel()->isVisible());
}
