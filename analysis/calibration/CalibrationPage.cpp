/*
 * Shows one calibration model as a page of toolbar, grid, chart, value boxes and lists, and passes
 * the user's clicks and choices back to it. Data runs one way: an action calls the model, and
 * refresh() then copies the model's state into the widgets, also when the model signals changed.
 * Flags separate the page's own updates from the user's: refreshing_ for selections, autoSizing_
 * for column widths, fittingAxes_ for axis ranges. The chart is filled in two steps,
 * refreshChart() storing the data's range and fitAxesToPlot() turning it into axis ranges for the
 * plot's present size, so a resize repeats just the second step.
 */
#include "analysis/calibration/CalibrationPage.h"

#include "analysis/calibration/CalChart.h"

#include "analysis/ShowErrors.h"
#include "platform/Dialogs.h"
#include "records/RecordError.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGraphicsItem>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QScatterSeries>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>

namespace tav {

namespace {

QLineEdit* valueBox(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setMinimumWidth(90);
    return e;
}

void setBox(QLineEdit* e, const TCalBox& b) {
    e->setText(b.text);
    e->setEnabled(b.enabled);
}
void setLabel(QLabel* l, const TCalBox& b) {
    l->setText(b.text);
    l->setEnabled(b.enabled);
}
// Rebuilds the items when their texts differ and sets the index in either case, because clear()
// drops the current choice. Setting the index from code does not emit activated, the signal the
// page listens to, so a refresh never reports a choice back to the model.
void setList(QComboBox* c, const TCalList& l) {
    QStringList now;
    for (int i = 0; i < c->count(); ++i)
        now << c->itemText(i);
    if (now != l.items) {
        c->clear();
        c->addItems(l.items);
    }
    c->setCurrentIndex(l.itemIndex);
}

QList<QPointF> toList(const std::vector<QPointF>& v) { return QList<QPointF>(v.begin(), v.end()); }

// In pixels. The room below an axis minimum follows from it: 6 / 2 + 2 = 5 pixels.
constexpr int kMarkerSize = 6;
// Pixels kept free below an axis's minimum: half a marker and its border.
constexpr double kMarkerRoom = kMarkerSize / 2.0 + 2;
// The residual columns show their whole text, whatever width they were given.
bool fitsItsText(int column) { return column == calcol::Res || column == calcol::ResConc; }

} // namespace

// The page works on the caller's model through a reference, so the model has to outlive it. All
// widgets exist before the signals are connected and the first refresh() runs, since refresh()
// touches nearly every one of them.
CalibrationPage::CalibrationPage(TCalibration& calibration, QWidget* parent) : QWidget(parent), cal_(calibration) {
    setObjectName(QStringLiteral("CalibrationPage%1").arg(cal_.InstNum()));
    auto* top = new QVBoxLayout(this);
    toolBar_ = new QToolBar(this);
    actClear_ = toolBar_->addAction(tr("Clear"));
    actClear_->setToolTip(tr("Clear Calibration"));
    actIgnore_ = toolBar_->addAction(tr("Ignore"));
    actIgnore_->setToolTip(tr("Ignore a Point"));
    actRestore_ = toolBar_->addAction(tr("Restore"));
    actRestore_->setToolTip(tr("Restore a Point"));
    actDelete_ = toolBar_->addAction(tr("Delete"));
    actDelete_->setToolTip(tr("Delete a Point"));
    top->addWidget(toolBar_);

    auto* split = new QSplitter(Qt::Horizontal, this);
    grid_ = new QTableWidget(split);
    grid_->setObjectName(QStringLiteral("grdCalPoints")); // found by name, as the fit type list
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->verticalHeader()->setVisible(false);
    grid_->verticalHeader()->setDefaultSectionSize(20);
    // Has to come before the splitter is filled: it creates chartView_, which is added two lines
    // below.
    buildChart();
    split->addWidget(grid_);
    split->addWidget(chartView_);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    top->addWidget(split, 1);
    fitWarning_ = new QLabel(this);
    fitWarning_->setObjectName(QStringLiteral("lblFitWarning"));
    fitWarning_->setWordWrap(true);
    fitWarning_->setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; }"));
    fitWarning_->setVisible(false);
    top->addWidget(fitWarning_);

    auto* boxes = new QGridLayout();
    lblSlope_ = new QLabel(this);
    lblIntercept_ = new QLabel(this);
    lblCC_ = new QLabel(this);
    lblMeanBlank_ = new QLabel(this);
    lblRecovery_ = new QLabel(this);
    ebxSlope_ = valueBox(this);
    ebxIntercept_ = valueBox(this);
    ebxCC_ = valueBox(this);
    ebxMeasuredBy_ = valueBox(this);
    ebxReslope_ = valueBox(this);
    ebxMeanBlank_ = valueBox(this);
    ebxRecovery_ = valueBox(this);
    cbxView_ = new QComboBox(this);
    cbxFitType_ = new QComboBox(this);
    cbxFitType_->setObjectName(QStringLiteral("cbxCalFitType"));
    cbxUnit_ = new QComboBox(this);
    const QList<std::pair<QWidget*, QWidget*>> left = {{lblSlope_, ebxSlope_},
                                                       {lblIntercept_, ebxIntercept_},
                                                       {lblCC_, ebxCC_},
                                                       {lblMeanBlank_, ebxMeanBlank_},
                                                       {lblRecovery_, ebxRecovery_}};
    const QList<std::pair<QWidget*, QWidget*>> right = {{new QLabel(tr("Measured by:"), this), ebxMeasuredBy_},
                                                        {new QLabel(tr("View Calibration:"), this), cbxView_},
                                                        {new QLabel(tr("Fit Type:"), this), cbxFitType_},
                                                        {new QLabel(tr("Unit:"), this), cbxUnit_},
                                                        {new QLabel(tr("Reslope %:"), this), ebxReslope_}};
    // Both lists are walked by the size of the left one, so they need the same number of pairs; a
    // row added to one side needs a partner on the other.
    for (int i = 0; i < left.size(); ++i) {
        boxes->addWidget(left[i].first, i, 0);
        boxes->addWidget(left[i].second, i, 1);
        boxes->addWidget(right[i].first, i, 2);
        boxes->addWidget(right[i].second, i, 3);
    }
    boxes->setColumnStretch(1, 1);
    boxes->setColumnStretch(3, 1);
    top->addLayout(boxes);

    connect(actClear_, &QAction::triggered, this, [this] { guarded([this] { cal_.BtnClearCalClick(); }); });
    connect(actIgnore_, &QAction::triggered, this, [this] { guarded([this] { cal_.BtnIgnoreCalPointClick(); }); });
    connect(actRestore_, &QAction::triggered, this, [this] { guarded([this] { cal_.BtnRestoreCalPointClick(); }); });
    connect(actDelete_, &QAction::triggered, this, [this] { guarded([this] { cal_.BtnDeleteCalPointClick(); }); });
    // activated comes from a user's choice alone; currentIndexChanged would also fire when
    // refresh() sets the index and would send the model its own value.
    connect(cbxFitType_, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { guarded([this, i] { cal_.FitTypeListChanged(i); }); });
    connect(cbxView_, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { guarded([this, i] { cal_.ViewListChanged(i); }); });
    connect(grid_, &QTableWidget::itemSelectionChanged, this, &CalibrationPage::selectionChanged);
    // A width given from outside the contents fit (a drag, the settings) stays.
    connect(grid_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int) {
        // Widths set by refreshGrid() arrive here too, as the header is an object of its own and
        // is not silenced by the signal blocker on the grid. Without this test the first automatic
        // fit would mark the columns as kept and they would never be fitted again.
        if (autoSizing_ || column < 0)
            return;
        // The list grows on demand: a drag of column 6 with an empty list appends seven entries
        // and then sets the last one.
        while (keptWidth_.size() <= column)
            keptWidth_.append(false);
        keptWidth_[column] = true;
    });
    connect(&cal_, &TCalibration::changed, this, &CalibrationPage::refresh);
    refresh();
}

CalibrationPage::~CalibrationPage() = default;

// Runs one user action on the model under ShowingErrors and then redraws the page. The refresh
// after it matters for the lists: the combo box has already moved to the clicked item, and a
// choice the model did not take is set back to the model's index.
template <class F>
void CalibrationPage::guarded(F&& f) {
    ShowingErrors(f);
    refresh();
}

void CalibrationPage::buildChart() {
    chart_ = new QChart();
    chart_->legend()->hide();
    chart_->setBackgroundBrush(Qt::white);
    QFont tf = chart_->titleFont();
    tf.setBold(true);
    chart_->setTitleFont(tf);

    axisX_ = new QValueAxis(chart_);
    axisY_ = new QValueAxis(chart_);
    for (QValueAxis* a : {axisX_, axisY_}) {
        a->setGridLineVisible(false);
        a->setLabelFormat(QStringLiteral("%g"));
        SetRoundTicks(a, 0, 1);
    }
    // The axes must belong to the chart before a series can be attached to them, and the loop
    // below adds each series to the chart before attaching it for the same reason.
    chart_->addAxis(axisX_, Qt::AlignBottom);
    chart_->addAxis(axisY_, Qt::AlignLeft);

    line_ = new QLineSeries(chart_);
    line_->setColor(cal_.InstNum() == 2 ? QColor(Qt::green).darker(120) : QColor(0x20, 0x9f, 0xdf));
    reslope_ = new QLineSeries(chart_);
    reslope_->setColor(Qt::red);
    points_ = new QScatterSeries(chart_);
    points_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    points_->setMarkerSize(kMarkerSize);
    points_->setColor(Qt::red);
    points_->setBorderColor(Qt::red);
    points_->setPointLabelsVisible(true);
    // Labels a point with its x value, the concentration, and not with its signal. Clipping is off
    // so that a label next to the plot's edge is not cut.
    points_->setPointLabelsFormat(QStringLiteral("@xPoint"));
    points_->setPointLabelsClipping(false);
    // A series apart from points_, so that the x-intercept mark does not get the point labels of
    // the standards.
    xMark_ = new QScatterSeries(chart_);
    xMark_->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    xMark_->setMarkerSize(kMarkerSize);
    xMark_->setColor(Qt::red);
    xMark_->setBorderColor(Qt::red);
    // Its label is drawn by the zero axis, clear of the axis's own labels.
    for (QAbstractSeries* s : std::initializer_list<QAbstractSeries*>{line_, reslope_, points_, xMark_}) {
        chart_->addSeries(s);
        s->attachAxis(axisX_);
        s->attachAxis(axisY_);
    }
    auto* view = new CalChartView(chart_, this);
    view->onZoom = [this](bool) { cal_.ChartZoomed(); };
    // A chart filled while its page was hidden was measured at the hidden size.
    view->onResized = [this] {
        // A zoomed chart keeps the section the user chose; the fit to the new size is left out.
        if (!chart_->isZoomed())
            fitAxesToPlot();
    };
    chartView_ = view;
    chartView_->setMinimumSize(360, 260);
    zeroAxis_ = new CalZeroAxisItem(chart_, axisX_, axisY_, points_);
    zeroAxis_->setLabelledPoints(points_);
    connect(chart_, &QChart::plotAreaChanged, this, [this] { zeroAxis_->relayout(); });
    connect(axisX_, &QValueAxis::rangeChanged, this, [this] { zeroAxis_->follow(cal_.chart.leftAxisAtZero); });
    connect(axisY_, &QValueAxis::rangeChanged, this, [this] { zeroAxis_->relayout(); });
    connect(points_, &QScatterSeries::clicked, this, [this](const QPointF& p) {
        // The model's point list holds the x-intercept mark too; find the clicked one there.
        int best = -1;
        double bestD = 0;
        // An index in the series would be wrong for the model when the mark comes first: with the
        // mark at 0, the first standard is 0 in points_ but 1 in the model's list. The clicked
        // value is one of the plotted points, so its distance is 0 and the differing units of the
        // two axes do not matter. Of two equal points the first is taken, and an empty list gives
        // -1.
        for (int i = 0; i < int(cal_.chart.points.size()); ++i) {
            const QPointF q = cal_.chart.points[size_t(i)];
            const double d = std::hypot(q.x() - p.x(), q.y() - p.y());
            if (best < 0 || d < bestD) {
                best = i;
                bestD = d;
            }
        }
        cal_.PointClicked(best);
        static_cast<CalChartView*>(chartView_)->showHint(cal_.hint);
    });
}

// Hides the four editing actions and refreshes, because the fit type list is enabled by this right
// together with the model's own flag. The view list does not depend on it.
void CalibrationPage::setEditRights(bool allowed) {
    editRights_ = allowed;
    for (QAction* a : {actClear_, actIgnore_, actRestore_, actDelete_})
        a->setVisible(allowed);
    refresh();
}

// Copies the whole model state into the widgets. A call that arrives while one is running returns
// at once, and selectionChanged() tests the same flag, so filling the grid cannot change the
// model's selection.
void CalibrationPage::refresh() {
    if (refreshing_)
        return;
    refreshing_ = true;
    refreshGrid();
    setBox(ebxSlope_, cal_.ebxCalSlope);
    setBox(ebxIntercept_, cal_.ebxCalYIntercept);
    setBox(ebxCC_, cal_.ebxCalCC);
    setBox(ebxMeasuredBy_, cal_.ebxCalMeasuredBy);
    setBox(ebxReslope_, cal_.ebxReslopeFct);
    setBox(ebxMeanBlank_, cal_.ebxMeanBlank);
    setBox(ebxRecovery_, cal_.ebxRecovery);
    setLabel(lblSlope_, cal_.lblSlope);
    setLabel(lblIntercept_, cal_.lblIntercept);
    setLabel(lblCC_, cal_.lblCC);
    setLabel(lblMeanBlank_, cal_.lblMeanBlank);
    setLabel(lblRecovery_, cal_.lblRecovery);
    setList(cbxView_, cal_.cbxCalView);
    setList(cbxFitType_, cal_.cbxCalFitType);
    setList(cbxUnit_, cal_.cbxCalUnit);
    // The unit is shown but cannot be changed here, whatever the model's list says.
    cbxUnit_->setEnabled(false);
    cbxFitType_->setEnabled(editRights_ && cal_.cbxCalFitType.enabled);
    fitWarning_->setText(cal_.fitWarning);
    fitWarning_->setVisible(!cal_.fitWarning.isEmpty());
    refreshChart();
    refreshing_ = false;
}

// Row 0 of the model's table holds the headings, so model row r is grid row r - 1: a table of 6
// rows gives 5 grid rows. Items are reused and a text is set just where it differs.
void CalibrationPage::refreshGrid() {
    const TStringTable& g = cal_.sgrCalibration;
    QSignalBlocker block(grid_);
    grid_->setColumnCount(g.ColCount());
    grid_->setRowCount(std::max(0, g.RowCount() - 1));
    grid_->setHorizontalHeaderLabels(g.Rows(0));
    for (int r = 1; r < g.RowCount(); ++r) {
        for (int c = 0; c < g.ColCount(); ++c) {
            QTableWidgetItem* it = grid_->item(r - 1, c);
            if (!it) {
                it = new QTableWidgetItem();
                grid_->setItem(r - 1, c, it);
            }
            if (it->text() != g.Cells(c, r))
                it->setText(g.Cells(c, r));
        }
    }
    // Every column in view: the residuals and the time stamps matter as much as the
    // signals; a column whose width was given keeps it. Measured over every row:
    // the view's own fit sees only the rows in view (none while the page is hidden).
    autoSizing_ = true;
    // Three cases: a column without a given width is fitted to its contents, a kept one is left
    // alone, and a kept residual column takes the larger width. Kept at 60 with contents of 85 it
    // becomes 85; with contents of 40 it stays 60.
    for (int c = 0; c < grid_->columnCount(); ++c) {
        if (c >= keptWidth_.size() || !keptWidth_[c])
            grid_->setColumnWidth(c, contentsWidth(c));
        else if (fitsItsText(c)) // a residual is never cut: a kept width only grows
            grid_->setColumnWidth(c, std::max(grid_->columnWidth(c), contentsWidth(c)));
    }
    autoSizing_ = false;
    // Model row 0 is the heading and selects nothing. The row is selected only when the current
    // row differs, as selectRow() would replace a selection of several rows with a single one.
    if (g.Row() >= 1 && grid_->currentRow() != g.Row() - 1)
        grid_->selectRow(g.Row() - 1);
}

// Passes the first selected range to the model, shifted by the heading row: grid rows 2 to 4
// become model rows 3 to 5. An empty selection leaves the model's last one in place. The model's
// current row is set as well, since refreshGrid() selects by it.
void CalibrationPage::selectionChanged() {
    if (refreshing_)
        return;
    const QList<QTableWidgetSelectionRange> ranges = grid_->selectedRanges();
    if (ranges.isEmpty())
        return;
    cal_.SetSelection(ranges.first().topRow() + 1, ranges.first().bottomRow() + 1);
    cal_.sgrCalibration.setRow(ranges.first().topRow() + 1);
}

void CalibrationPage::refreshChart() {
    const TCalChart& c = cal_.chart;
    std::vector<QPointF> pts, mark;
    // Splits the model's points into standards and the x-intercept mark. With an index of -1 no
    // point matches and all go to the standards.
    for (int i = 0; i < int(c.points.size()); ++i)
        (i == c.xInterceptIndex ? mark : pts).push_back(c.points[size_t(i)]);
    points_->replace(toList(pts));
    xMark_->replace(toList(mark));
    line_->replace(toList(c.line));
    reslope_->replace(toList(c.reslope));
    axisX_->setTitleText(c.bottomTitle);
    axisY_->setTitleText(c.leftTitle);
    chartView_->setToolTip(c.hint);

    // Minimum fixed (0, or left of the x-intercept), maximum from the data.
    double xmax = c.bottomMin, ymin = 0, ymax = 0;
    // Takes the line and the resloped line into account along with the points, so a curve that
    // rises above the standards stays in view. Each coordinate is tested by itself, and one that
    // is infinite or not a number is left out. As ymin and ymax start at 0, the range always
    // contains signal 0 and goes below it just for negative values.
    for (const auto* v : {&c.points, &c.line, &c.reslope}) {
        for (const QPointF& p : *v) {
            if (std::isfinite(p.x()))
                xmax = std::max(xmax, p.x());
            if (std::isfinite(p.y())) {
                ymax = std::max(ymax, p.y());
                ymin = std::min(ymin, p.y());
            }
        }
    }
    const double xmin = c.bottomMin;
    // Without data the maximum equals the minimum, and an axis needs some width: 0 to 0 becomes 0
    // to 1, and 0 to 1.05 with the margin added below.
    if (!(xmax > xmin))
        xmax = xmin + 1;
    if (!(ymax > ymin))
        ymax = ymin + 1;
    // The rectangle is in data units, with top as the lowest and bottom as the highest signal;
    // fitAxesToPlot() reads it that way. Five per cent is added above the maxima: 0 to 100 and 0
    // to 2000 are stored as 0 to 105 and 0 to 2100. It is stored for a zoomed chart too, for the
    // next fit.
    dataRange_ = QRectF(QPointF(xmin, ymin), QPointF(xmax + (xmax - xmin) * 0.05, ymax + (ymax - ymin) * 0.05));
    if (!chart_->isZoomed())
        fitAxesToPlot();
    zeroAxis_->follow(c.leftAxisAtZero);
    if (mark.empty())
        zeroAxis_->clearMark();
    else
        zeroAxis_->setMark(mark.front(), InterceptMarkText(mark.front().x()));
}

// Sets both axes from dataRange_ and the plot's pixel size. New axis labels can resize the plot
// and lead back here, which fittingAxes_ stops. Before the first refreshChart() the range is null
// and there is nothing to fit.
void CalibrationPage::fitAxesToPlot() {
    if (fittingAxes_ || dataRange_.isNull())
        return;
    fittingAxes_ = true;
    // Room below each minimum for a whole marker (the plot clips its series, and
    // the zero standard sits on that edge), in pixels of the plot as it is now: a
    // chart filled while its page was hidden gets it again once it is laid out.
    const QRectF plot = chart_->plotArea();
    // The added room widens the range it is measured in, hence the division by pixels - px. For 0
    // to 105 on 425 pixels it is 105 * 5 / 420 = 1.25; the range of 106.25 then has 0.25 per
    // pixel, and 1.25 is the wanted 5 pixels. A plot of 20 pixels or less, such as one not laid
    // out yet, gets 2 per cent of the range, which also keeps the divisor above zero.
    auto room = [](double lo, double hi, double pixels) {
        const double px = kMarkerRoom;
        return pixels > 4 * px ? (hi - lo) * px / (pixels - px) : (hi - lo) * 0.02;
    };
    const double xmin = dataRange_.left() - room(dataRange_.left(), dataRange_.right(), plot.width());
    const double ymin = dataRange_.top() - room(dataRange_.top(), dataRange_.bottom(), plot.height());
    // Only a real change: a new range can move the plot's edges by its labels.
    auto differs = [](const QValueAxis* a, double lo, double hi) {
        const double tol = (hi - lo) * 1e-9;
        return std::fabs(a->min() - lo) > tol || std::fabs(a->max() - hi) > tol;
    };
    if (differs(axisX_, xmin, dataRange_.right()))
        SetRoundTicks(axisX_, xmin, dataRange_.right());
    if (differs(axisY_, ymin, dataRange_.bottom()))
        SetRoundTicks(axisY_, ymin, dataRange_.bottom());
    fittingAxes_ = false;
}

// Starts from the heading's width, so a table without rows still shows its headings in full. The
// grid line is added because it takes a pixel of the column away from the cell.
int CalibrationPage::contentsWidth(int column) const {
    // The view's own measure, over every row rather than those in view: a residual
    // below the fold counts too.
    int w = grid_->horizontalHeader()->sectionSizeHint(column);
    const int gridLine = grid_->showGrid() ? 1 : 0;
    for (int r = 0; r < grid_->rowCount(); ++r)
        w = std::max(w, grid_->sizeHintForIndex(grid_->model()->index(r, column)).width() + gridLine);
    return w;
}

// Returns the present widths, fitted or given. Passing the list back to setColumnWidths() marks
// its columns as kept, so the fitted ones stop following their contents.
QList<int> CalibrationPage::columnWidths() const {
    QList<int> w;
    for (int c = 0; c < grid_->columnCount(); ++c)
        w << grid_->columnWidth(c);
    return w;
}

// A negative entry, or a list shorter than the grid, leaves the column to the automatic fit. Other
// values are limited: 0 becomes 8 and 5000 becomes 2000. Columns the grid does not have yet are
// passed over, so the grid must have been filled first.
void CalibrationPage::setColumnWidths(const QList<int>& widths) {
    // Bounded: a damaged settings value neither hides a column nor makes one
    // wider than any screen.
    constexpr int minWidth = 8, maxWidth = 2000;
    for (int c = 0; c < grid_->columnCount() && c < widths.size(); ++c) {
        if (widths[c] < 0)
            continue;
        while (keptWidth_.size() <= c)
            keptWidth_.append(false);
        // Set here and not left to the resize signal, which does not come when the new width
        // equals the present one.
        keptWidth_[c] = true;
        grid_->setColumnWidth(c, std::clamp(widths[c], minWidth, maxWidth));
    }
}

// Goes from data values to chart, then scene, then view coordinates. The series passed in merely
// names the axes to use; the chart's series share both, so any of them gives the same place. The
// view maps to whole pixels, so the result is rounded.
QPointF CalibrationPage::chartPixel(const QPointF& value) const {
    const QPointF scene = chart_->mapToScene(chart_->mapToPosition(value, points_));
    return chartView_->mapFromScene(scene);
}

double CalibrationPage::leftAxisPixelX() const { return zeroAxis_->leftAxisViewX(chartView_); }

const CalZeroAxisItem* CalibrationPage::zeroAxis() const { return zeroAxis_; }

} // namespace tav
