/*
 * Draws one stored result in a dialog: its signal traces, the calibration chart, the value grids
 * and the method settings, taken from a TResultDetails object that does the reading. The
 * constructor builds the widgets and the fixed chart series once. After that a change of row, from
 * DisplayRecord or the Next and Previous buttons, runs the same three steps: clear the charts,
 * move details_, draw it with show_. The top of the signal axis is kept in LeftAxisMax, which
 * show_ and the AutoScale box share and which carries over from record to record. Printing takes
 * the axis ranges and markers from the charts as they stand.
 */
#include "review/details/ResultDetailsDialog.h"

#include "analysis/calibration/CalChart.h"

#include "platform/Dialogs.h"
#include "platform/Globals.h"
#include "platform/GuardedApplication.h"
#include "platform/NumText.h"
#include "platform/Texts.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTableWidget>
#include <QToolBar>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>

namespace tav {

namespace {

// Selects whole rows, which the calibration grid's selection handler relies on: selectedRows()
// reports a row only when all its columns are selected.
QTableWidget* makeTable(int cols, int rows, bool header) {
    auto* t = new QTableWidget(rows, cols);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->setVisible(false);
    t->horizontalHeader()->setVisible(header);
    t->verticalHeader()->setDefaultSectionSize(18);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    return t;
}

// Column 0 captions of a fixed-column table are drawn as headings.
void fillTable(QTableWidget* t, const TStringTable& s, bool headerRow) {
    // With headings, source row 0 goes into the table's header and source row r lands in table row
    // r - 1. A source of 3 rows gives 2 table rows, and one with nothing but headings gives 0.
    const int first = headerRow ? 1 : 0;
    t->setColumnCount(s.ColCount());
    t->setRowCount(std::max(0, s.RowCount() - first));
    if (headerRow) {
        QStringList h;
        for (int c = 0; c < s.ColCount(); ++c)
            h << s.Cells(c, 0);
        t->setHorizontalHeaderLabels(h);
    }
    for (int r = first; r < s.RowCount(); ++r)
        for (int c = 0; c < s.ColCount(); ++c) {
            // The table owns its items and deletes the one that setItem replaces, so refilling for
            // another record does not pile them up.
            auto* it = new QTableWidgetItem(s.Cells(c, r));
            if (!headerRow && c == 0) {
                it->setBackground(QColor(240, 240, 240));
                QFont f = it->font();
                f.setBold(true);
                it->setFont(f);
            }
            t->setItem(r - first, c, it);
        }
}

// The axis is added to the chart here because a series can attach only to an axis its chart
// already has. The callers therefore make the axes first and the series after them.
QValueAxis* axis(QChart* chart, Qt::Alignment where, const QString& title) {
    auto* a = new QValueAxis(chart);
    a->setTitleText(title);
    QFont f = a->titleFont();
    f.setPointSize(8);
    a->setTitleFont(f);
    a->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(a, where);
    return a;
}

} // namespace

TfrmResultDetails::TfrmResultDetails(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Single Result Details"));
    setObjectName(QStringLiteral("frmResultDetails"));
    resize(1100, 760);

    auto* bar = new QToolBar;
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnExit = bar->addAction(QStringLiteral("Exit"));
    btnPrevious1 = bar->addAction(QStringLiteral("Previous Sample"));
    btnNext1 = bar->addAction(QStringLiteral("Next Sample"));
    btnPrint = bar->addAction(QStringLiteral("Print"));
    ToolButton2 = bar->addAction(QStringLiteral("Instrument Signal Axis Editor"));
    btnPrint->setEnabled(false); // until a record is shown

    // Result details.
    signalChart_ = new QChart;
    signalChart_->setTitle(strctSignalGraphTitle);
    signalChart_->legend()->hide();
    signalChart_->setMargins(QMargins(2, 2, 2, 2));
    sigX_ = axis(signalChart_, Qt::AlignBottom, strctTime + QStringLiteral("(min)"));
    sigY_ = axis(signalChart_, Qt::AlignLeft, strctSignal);
    LSeriesResSignal = new QLineSeries(signalChart_);
    markers_ = new QScatterSeries(signalChart_);
    markers_->setMarkerShape(QScatterSeries::MarkerShapeStar);
    markers_->setMarkerSize(10);
    markers_->setColor(Qt::black);
    // Each series has to be on the chart before it is attached to the axes. The list type is
    // spelled out because a braced list of different pointer types gives the loop nothing to
    // deduce.
    for (QXYSeries* s : std::initializer_list<QXYSeries*>{LSeriesResSignal, markers_}) {
        signalChart_->addSeries(s);
        s->attachAxis(sigX_);
        s->attachAxis(sigY_);
    }
    ChartResDetails = new QChartView(signalChart_);
    ChartResDetails->setRenderHint(QPainter::Antialiasing);
    ChartResDetails->setMinimumHeight(240);
    sgrResDetails = makeTable(2, 20, false);
    sgrResDetails->setColumnWidth(0, 120);
    sgrResDetails->setColumnWidth(1, 150);
    sgrResDetails->setMinimumWidth(290);
    chkAutoScale = new QCheckBox(QStringLiteral("AutoScale to Top Std"));
    chkAutoScale->setChecked(true);
    auto* gRes = new QGroupBox(QStringLiteral("Result Details"));
    auto* gl = new QGridLayout(gRes);
    gl->addWidget(ChartResDetails, 0, 0);
    gl->addWidget(sgrResDetails, 0, 1);
    gl->addWidget(chkAutoScale, 1, 0);
    gl->setColumnStretch(0, 1);

    // Calibration details.
    calChart_ = new QChart;
    calChart_->setTitle(strctRptCalGraphTitle);
    calChart_->legend()->hide();
    calChart_->setMargins(QMargins(2, 2, 2, 2));
    calX_ = axis(calChart_, Qt::AlignBottom, QStringLiteral("Concentration"));
    calY_ = axis(calChart_, Qt::AlignLeft, strctSignal);
    LSeriesResCal = new QLineSeries(calChart_);
    LSeriesResCal->setColor(QColor(0, 128, 0));
    LSeriesResRlp = new QLineSeries(calChart_);
    LSeriesResRlp->setColor(QColor(0, 0, 128));
    PSeriesResCal = new QScatterSeries(calChart_);
    PSeriesResCal->setColor(Qt::red);
    PSeriesResCal->setMarkerSize(8);
    xMark_ = new QScatterSeries(calChart_);
    xMark_->setColor(Qt::yellow);
    xMark_->setBorderColor(Qt::red);
    xMark_->setMarkerSize(10);
    for (QXYSeries* s : std::initializer_list<QXYSeries*>{LSeriesResCal, LSeriesResRlp, PSeriesResCal, xMark_}) {
        calChart_->addSeries(s);
        s->attachAxis(calX_);
        s->attachAxis(calY_);
    }
    // Starts both axes from 0 to 1, so that the empty chart has a usable range until show_ sets
    // one from a record.
    for (QValueAxis* a : {calX_, calY_})
        SetRoundTicks(a, 0, 1);
    // Zoomed like the calibration page's chart; the left axis follows x = 0.
    auto* calView = new CalChartView(calChart_);
    calView->onZoom = [this](bool) { ShiftLeftAxis(); };
    ChartResCalibration = calView;
    ChartResCalibration->setMinimumHeight(220);
    zeroAxis_ = new CalZeroAxisItem(calChart_, calX_, calY_, PSeriesResCal);
    // The item's place depends on the plot area and on the signal range, so a resize or a new
    // range has to lay it out again.
    connect(calChart_, &QChart::plotAreaChanged, this, [this] { zeroAxis_->relayout(); });
    connect(calY_, &QValueAxis::rangeChanged, this, [this] { zeroAxis_->relayout(); });
    sgrResCalibration = makeTable(9, 0, true);
    sgrResCalibration->setMinimumHeight(140);
    sgrResCalDetails = makeTable(2, 9, false);
    sgrResCalDetails->setColumnWidth(0, 120);
    sgrResCalDetails->setColumnWidth(1, 150);
    sgrResCalDetails->setMinimumWidth(290);
    auto* gCal = new QGroupBox(QStringLiteral("Calibration Details"));
    auto* cl = new QGridLayout(gCal);
    cl->addWidget(sgrResCalibration, 0, 0, 1, 2);
    cl->addWidget(ChartResCalibration, 1, 0);
    cl->addWidget(sgrResCalDetails, 1, 1);
    cl->setColumnStretch(0, 1);

    // Method settings.
    sgrResMthSettings = makeTable(2, 32, false);
    // Wide enough for the trap timings' captions with their units.
    sgrResMthSettings->setColumnWidth(0, 240);
    sgrResMthSettings->setColumnWidth(1, 150);
    auto* gMth = new QGroupBox(QStringLiteral("Method Settings"));
    auto* ml = new QVBoxLayout(gMth);
    ml->addWidget(sgrResMthSettings);
    gMth->setFixedWidth(430);

    auto* left = new QVBoxLayout;
    left->addWidget(gRes, 1);
    left->addWidget(gCal, 1);
    auto* body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addWidget(gMth);
    // Setting this layout on the dialog makes the dialog the parent of the widgets placed in it,
    // so those created above without a parent are deleted with it.
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->addWidget(bar);
    v->addLayout(body, 1);

    connect(btnExit, &QAction::triggered, this, &QDialog::close);
    connect(btnNext1, &QAction::triggered, this, [this] { btnNext1Click(); });
    connect(btnPrevious1, &QAction::triggered, this, [this] { btnPrevious1Click(); });
    connect(btnPrint, &QAction::triggered, this, [this] { btnPrintClick(); });
    reportOutputs.showError = [](const QString& text) {
        Dialogs::current().messageDlg(text, MsgType::Error, {MsgResult::Ok});
    };
    // btnPrintClick has set the wait cursor by the time this runs. It is lifted while the printer
    // dialog waits for the user and set again afterwards, so that the one restore at the end of
    // btnPrintClick still has its match.
    reportOutputs.print = [this](report::Report& r) {
        QApplication::restoreOverrideCursor();
        const bool printed = report::PrintWithDialog(r, this);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return printed;
    };
    connect(chkAutoScale, &QCheckBox::clicked, this, [this] { chkAutoScaleClick(); });
    connect(PSeriesResCal, &QScatterSeries::clicked, this, [this](const QPointF& p) { PSeriesResCalClickPointer(p); });
    // selectedTopRow counts in rows of the details' calibration table, where row 0 is the
    // headings, so table row 0 is stored as 1. An empty selection keeps the last value.
    connect(sgrResCalibration, &QTableWidget::itemSelectionChanged, this, [this] {
        const auto rows = sgrResCalibration->selectionModel()->selectedRows();
        if (!rows.isEmpty())
            selectedTopRow = rows.front().row() + 1;
    });
    connect(ToolButton2, &QAction::triggered, this, [this] {
        // The editor opens with its automatic flags off and the range now drawn, so OK without an
        // edit sets the same range again, to two decimals.
        TAxisSettings s{false, false, false, sigY_->max(), sigY_->min()};
        if (!ExecuteAxisEditor(this, s))
            return;
        // A range chosen by hand ends the scaling to the top standard. setChecked does not emit
        // clicked, so the handler is called directly. It may move the maximum to the signal
        // ceiling and therefore has to run before the new range is set below.
        if (chkAutoScale->isChecked()) {
            chkAutoScale->setChecked(false);
            chkAutoScaleClick();
        }
        if (s.automatic || (s.autoMax && s.autoMin)) {
            // Fits the axis to the highest point of the line series, replicates included, with 5 %
            // to spare: a peak of 400 gives 0 to 420. The markers are a scatter series and are
            // passed over. Without a point above zero the axis runs from 0 to 1.
            double top = 0;
            for (QAbstractSeries* a : signalChart_->series())
                if (auto* l = qobject_cast<QLineSeries*>(a))
                    for (const QPointF& p : l->points())
                        top = std::max(top, p.y());
            sigY_->setRange(0, top > 0 ? top * 1.05 : 1);
        } else {
            // An end ticked as Auto on its own keeps the value the axis has at this moment, while
            // the other end takes the number typed.
            sigY_->setRange(s.autoMin ? sigY_->min() : s.min, s.autoMax ? sigY_->max() : s.max);
        }
    });
}

void TfrmResultDetails::clearCharts() {
    for (QLineSeries* s : replicateSeries_) {
        // removeSeries gives the ownership back to the caller, so the series has to be deleted
        // here. The fixed series below are emptied instead, since the dialog keeps its pointers to
        // them for good.
        signalChart_->removeSeries(s);
        delete s;
    }
    replicateSeries_.clear();
    LSeriesResSignal->clear();
    markers_->clear();
    for (QXYSeries* s : std::initializer_list<QXYSeries*>{LSeriesResCal, LSeriesResRlp, PSeriesResCal, xMark_})
        s->clear();
    zeroAxis_->clearMark();
}

// show_ also runs when the row cannot be shown, so that the emptied grids appear and Print is
// disabled. Next and Previous go through a tree pointer held in details_, so the tree has to stay
// alive while the dialog can still step.
bool TfrmResultDetails::DisplayRecord(const QString& fileName, const TZQRTree& tree, int rowNumber) {
    clearCharts();
    const bool ok = details_.DisplayRecord(fileName, tree, rowNumber);
    show_();
    return ok;
}

void TfrmResultDetails::btnNext1Click() {
    clearCharts();
    // The return value is not needed: past the last row HasRecord is false, and show_ then leaves
    // the charts as clearCharts emptied them.
    details_.Next();
    show_();
}

void TfrmResultDetails::btnPrevious1Click() {
    clearCharts();
    details_.Previous();
    show_();
}

// Draws details_ as it stands. clearCharts has to run first, because replicate series and points
// are appended to whatever the charts hold. The grids are filled with or without a record, the
// charts only with one.
void TfrmResultDetails::show_() {
    const TResultDetails& d = details_;
    fillTable(sgrResDetails, d.details, false);
    fillTable(sgrResMthSettings, d.methodSettings, false);
    fillTable(sgrResCalibration, d.calibration, true);
    // The empty row that ends the points is not shown.
    if (sgrResCalibration->rowCount() > 0)
        sgrResCalibration->setRowCount(sgrResCalibration->rowCount() - 1);
    // The rows are cut on a copy, because ReportView reads all 9 rows from the table in details_.
    TStringTable calDet = d.calDetails;
    calDet.setRowCount(d.HasRecord() ? d.labels.rowCount : 9);
    fillTable(sgrResCalDetails, calDet, false);
    btnPrint->setEnabled(d.HasRecord());
    if (!d.HasRecord())
        return;

    // Signal chart: the row's own trace on top of its replicates.
    for (size_t i = 1; i < d.traces.size(); ++i) {
        auto* s = new QLineSeries(signalChart_);
        s->setColor(d.traces[i].colour);
        for (const QPointF& p : d.traces[i].points)
            s->append(p);
        signalChart_->addSeries(s);
        s->attachAxis(sigX_);
        s->attachAxis(sigY_);
        // Remembered so that clearCharts can take these series off the chart and delete them
        // before the next record.
        replicateSeries_ << s;
    }
    // Relies on traces holding the row's own trace at index 0 whenever HasRecord is true; front()
    // on an empty vector is undefined.
    const TSignalTrace& own = d.traces.front();
    QPen pen(own.colour);
    pen.setWidthF(1.5);
    LSeriesResSignal->setPen(pen);
    QList<QPointF> pts(own.points.begin(), own.points.end());
    LSeriesResSignal->replace(pts);
    // Drawn last so the row's own trace lies above its replicates.
    signalChart_->removeSeries(LSeriesResSignal);
    signalChart_->addSeries(LSeriesResSignal);
    // Taking the series off the chart also detached its axes, so both have to be attached again or
    // the trace would not follow their ranges.
    LSeriesResSignal->attachAxis(sigX_);
    LSeriesResSignal->attachAxis(sigY_);
    markers_->setVisible(d.showMarkers);
    // The indexes count points of the own trace and have to lie inside it, since operator[] does
    // not check them.
    for (int k : d.markerIndexes)
        markers_->append(own.points[size_t(k)]);
    // A record without an axis rule keeps the top in use before: after a record with 1000, one
    // with an empty leftAxisMax is drawn with 1000 as well. The 3000 applies only while no top has
    // been set yet.
    if (d.leftAxisMax)
        LeftAxisMax = *d.leftAxisMax;
    else if (LeftAxisMax <= 0)
        LeftAxisMax = 3000;
    // With AutoScale off, the ceiling supplied from outside wins if there is one. LeftAxisMax is
    // left alone here, so ticking the box brings it back.
    const double top = chkAutoScale->isChecked() ? LeftAxisMax : (signalCeiling ? signalCeiling() : LeftAxisMax);
    sigY_->setRange(0, top);
    sigX_->setRange(0, d.bottomAxisMax > 0 ? d.bottomAxisMax : 1);

    // Calibration chart.
    const TResCalEvaluation& ev = d.evaluation;
    calX_->setTitleText(d.calAxisTitle);
    // Starting at 0 keeps zero inside the signal range. Signals from 0.1 to 0.8 ask for 0 to 0.84,
    // and a point at -0.05 moves the lower end down to -0.05.
    double xmax = 0, ymax = 0, ymin = 0;
    auto widen = [&](const QPointF& p) {
        xmax = std::max(xmax, p.x());
        ymax = std::max(ymax, p.y());
        ymin = std::min(ymin, p.y());
    };
    // The x-intercept goes into a series of its own, so it is drawn differently and a click on it
    // does not reach the handler of PSeriesResCal. An index of -1 matches no point, and all of
    // them are then ordinary ones.
    for (size_t i = 0; i < ev.points.size(); ++i) {
        const QPointF& p = ev.points[i];
        (int(i) == ev.xInterceptIndex ? xMark_ : PSeriesResCal)->append(p);
        widen(p);
    }
    // The fitted lines count too, because a curve can run higher or lower than the measured
    // points.
    for (const auto* line : {&ev.line, &ev.reslope})
        for (const QPointF& p : *line)
            widen(p);
    LSeriesResCal->replace(QList<QPointF>(ev.line.begin(), ev.line.end()));
    LSeriesResRlp->replace(QList<QPointF>(ev.reslope.begin(), ev.reslope.end()));
    if (ev.xInterceptIndex >= 0 && ev.xInterceptIndex < int(ev.points.size()))
        zeroAxis_->setMark(ev.points[size_t(ev.xInterceptIndex)],
                           InterceptMarkText(ev.points[size_t(ev.xInterceptIndex)].x()));
    // A new record starts unzoomed.
    calChart_->zoomReset();
    // The zoom has to be reset before this, as zoomReset brings back the ranges from before the
    // zoom and would overwrite the new ones. With bottomMin -2 and xmax 8 the axis is asked to run
    // from -2 to 8.5. If nothing lies to the right of bottomMin it gets a width of 1, so the range
    // is not empty.
    const double xhi = xmax > ev.bottomMin ? xmax + (xmax - ev.bottomMin) * 0.05 : ev.bottomMin + 1;
    SetRoundTicks(calX_, ev.bottomMin, xhi);
    SetRoundTicks(calY_, ymin, ymax > ymin ? ymax + (ymax - ymin) * 0.05 : ymin + 1);
    // Comes last because the place of x = 0 depends on the ranges just set.
    ShiftLeftAxis();
}

report::SingleAnalysisView TfrmResultDetails::ReportView() const {
    const TResultDetails& d = details_;
    report::SingleAnalysisView v;
    v.traces = d.traces;
    for (QPointF p : markers_->points())
        v.markers.push_back(p);
    // Hidden markers still hold their points, so visibility decides whether the report gets them.
    if (!markers_->isVisible())
        v.markers.clear();
    // The ranges come from the axes and not from details_, so that the report repeats what
    // AutoScale and the axis editor have set.
    v.signalMin = sigY_->min();
    v.signalMax = sigY_->max();
    v.timeMax = sigX_->max();
    v.calibration = d.evaluation;
    for (int r = 0; r < 9; ++r)
        v.calDetail << d.calDetails.Cells(1, r);
    v.calBottomMin = calX_->min();
    return v;
}

void TfrmResultDetails::btnPrintClick() {
    // The button is disabled without a record, but the method is public and can be called
    // directly.
    if (!details_.HasRecord())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The cursor comes back whatever the printing does.
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    GuardedApplication::guarded([this] {
        report::ReportContext ctx;
        ctx.userName = CurrentUserName();
        ctx.paper = report::DefaultPaper();
        const report::SingleAnalysisView view = ReportView();
        // The build function refers to view and ctx by reference, so it may be called only while
        // this block is still running.
        report::RunReport(
            report::ReportKind::SingleAnalysis, report::PrintMode::Print,
            [&] { return report::SingleAnalysisReport(details_.Results(), details_.CurrentResFile(), view, ctx); },
            reportOutputs);
    });
}

void TfrmResultDetails::ShiftLeftAxis() {
    calChart_->update();
    // Without a record the evaluation is ignored and the item is told not to follow.
    zeroAxis_->follow(details_.HasRecord() && details_.evaluation.alignLeftAxis);
}

double TfrmResultDetails::leftAxisPixelX() const { return zeroAxis_->leftAxisViewX(ChartResCalibration); }


// Unticking stores the top now shown before it moves to the ceiling; the other order would lose
// it. With a top of 1000 and a ceiling of 3100, unticking keeps 1000 in LeftAxisMax and shows
// 3100, and ticking again returns to 1000. Without a ceiling the axis stays as it is.
void TfrmResultDetails::chkAutoScaleClick() {
    if (chkAutoScale->isChecked()) {
        sigY_->setMax(LeftAxisMax);
    } else {
        LeftAxisMax = sigY_->max();
        if (signalCeiling)
            sigY_->setMax(signalCeiling());
    }
}

void TfrmResultDetails::PSeriesResCalClickPointer(QPointF p) {
    const QList<QPointF> pts = PSeriesResCal->points();
    // The point is found by its value, so of two points with the same coordinates the first is
    // reported. The number counts from 0 and leaves out the x-intercept.
    const int v = int(pts.indexOf(p));
    const QString hint = QStringLiteral("Point: %1\r\nX Val: %2\r\nY Val: %3")
                             .arg(v)
                             .arg(FloatToStrFixed(p.x(), 7, 2), FloatToStrFixed(p.y(), 7, 6));
    // The cast holds because the constructor stores a CalChartView in ChartResCalibration; another
    // kind of view there would break it.
    static_cast<CalChartView*>(ChartResCalibration)->showHint(hint);
    const int r = CalPointRow(details_.calibration, p, details_.evaluation.meanBlank);
    // r counts the heading row as 0, so r = 3 selects table row 2. Zero or less means that no grid
    // row belongs to the point.
    if (r > 0) {
        sgrResCalibration->selectRow(r - 1);
        selectedTopRow = r;
    }
}

bool ExecuteAxisEditor(QWidget* parent, TAxisSettings& s) {
    QDialog d(parent);
    d.setWindowTitle(QStringLiteral("Axis Editor"));
    auto* automatic = new QCheckBox(QStringLiteral("Automatic"));
    auto* autoMax = new QCheckBox(QStringLiteral("Auto"));
    auto* autoMin = new QCheckBox(QStringLiteral("Auto"));
    auto* max = new QDoubleSpinBox;
    auto* min = new QDoubleSpinBox;
    // The range has to be set before the values: a QDoubleSpinBox starts with 0 to 99.99 and would
    // cut a maximum of 3000 down.
    for (QDoubleSpinBox* e : {max, min}) {
        e->setDecimals(2);
        e->setRange(-1e9, 1e9);
    }
    automatic->setChecked(s.automatic);
    autoMax->setChecked(s.autoMax);
    autoMin->setChecked(s.autoMin);
    max->setValue(s.max);
    min->setValue(s.min);
    // Automatic ticks both Auto boxes and locks the four fields; unticking it clears both and
    // frees them again. The references it captures hold because the dialog is run and destroyed
    // inside this function.
    auto follow = [&] {
        const bool a = automatic->isChecked();
        for (QWidget* w : std::initializer_list<QWidget*>{autoMax, autoMin, max, min})
            w->setEnabled(!a);
        autoMax->setChecked(a);
        autoMin->setChecked(a);
    };
    QObject::connect(automatic, &QCheckBox::clicked, &d, follow);
    auto* g = new QGridLayout;
    g->addWidget(automatic, 0, 0, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Maximum")), 1, 0);
    g->addWidget(max, 1, 1);
    g->addWidget(autoMax, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Minimum")), 2, 0);
    g->addWidget(min, 2, 1);
    g->addWidget(autoMin, 2, 2);
    auto* bb = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(bb, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(bb, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    auto* v = new QVBoxLayout(&d);
    v->addLayout(g);
    v->addWidget(bb);
    if (d.exec() != QDialog::Accepted)
        return false;
    // The values follow the member order of TAxisSettings, with max before min. After Cancel s is
    // left untouched.
    s = {automatic->isChecked(), autoMax->isChecked(), autoMin->isChecked(), max->value(), min->value()};
    return true;
}

} // namespace tav
