/*
 * Records a signal over time and shows it on a paged time axis. AddPoint stores each point, lets
 * TChartPages decide whether the page moves on, and then fits the signal axis to the points in the
 * time range shown. Two flags, autoTime_ and autoSignal_, say whether the code or the user sets
 * each axis; TChartRecorderView reports the user's drags and zooms, which clear them. The editor
 * holds no settings of its own: it writes each change to the chart and then reads the chart back
 * through Load, whose loading_ flag keeps that reading from being taken as user input.
 */
#include "service/modules/ChartRecorder.h"

#include "frame/ChartMenu.h"
#include "platform/serial/SerialTiming.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tav::svc {

// ---- Pages ------------------------------------------------------------------------

void TChartPages::SetSpan(double minutes) {
    // Written as a negated test so that NaN is refused too. A span of zero would make Count()
    // divide by zero.
    if (!(minutes > 0))
        return;
    // Taken before span_ changes, because Count() depends on it. With 12 minutes recorded and a
    // span of 5, page 3 is the last; a span of 10 leaves 2 pages and the view goes to page 2,
    // still the last.
    const bool onLast = page_ == Count();
    span_ = minutes;
    page_ = onLast ? Count() : std::min(page_, Count());
}

// With a span of 5 and page 1 shown, a point at 4.9 only moves end_ and returns false. A point at
// 5.0 raises Count() to 2, so page 2 is shown and the result is true. Had an earlier page been on
// view, page_ would stay as it is.
bool TChartPages::Reach(double minutes) {
    if (!(minutes > end_))
        return false;
    const bool onLast = page_ == Count();
    end_ = minutes;
    if (!onLast || page_ == Count())
        return false;
    page_ = Count();
    return true;
}

// A time exactly on a boundary belongs to the next page: 5.0 / 5 gives floor 1, so 2 pages. Before
// the first point end_ is 0 and there is one page, so the count is never below 1.
int TChartPages::Count() const { return int(std::floor(end_ / span_)) + 1; }

// The clamp lets callers pass the current page minus or plus one without checking for the ends.
bool TChartPages::SetPage(int page) {
    page = std::clamp(page, 1, Count());
    const bool changed = page != page_;
    page_ = page;
    return changed;
}

QString TChartPages::Text() const { return QString::asprintf("Page %d of %d", page_, Count()); }

// Dragging 100 pixels along a 500 pixel axis showing 0 to 5 shifts it by 100 * 5 / 500 = 1, giving
// -1 to 4. The width of the range does not change. A plot without length returns the range as it
// was instead of dividing by zero.
std::pair<double, double> TChartPages::Scrolled(double min, double max, double pixels, double length) {
    if (!(length > 0))
        return {min, max};
    const double shift = pixels * (max - min) / length;
    return {min - shift, max - shift};
}

// ---- View -------------------------------------------------------------------------

namespace {
// Gives null when the chart has no axis in this direction or its first one is not a value axis;
// callers must test for it.
QValueAxis* axisOf(QChart* chart, Qt::Orientation o) {
    const auto axes = chart->axes(o);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
}

// Ticks on round values (1, 2 or 5 times a power of ten, about five to a range)
// that stay on them while the axis scrolls.
void roundTicks(QValueAxis* a) {
    const double range = a->max() - a->min();
    if (!(range > 0))
        return;
    // A range of 12 gives rough 2.4 and unit 1, so the step is 2. A range of 0.4 gives rough 0.08
    // and unit 0.01; the ratio 8 is past 7.5, so the step is 10 * 0.01 = 0.1.
    const double rough = range / 5;
    const double unit = std::pow(10.0, std::floor(std::log10(rough)));
    const double step = rough / unit < 1.5 ? unit : rough / unit < 3.5 ? 2 * unit : rough / unit < 7.5 ? 5 * unit : 10 * unit;
    // Ticks are counted from 0 rather than from the axis minimum, so they fall on multiples of the
    // step and keep their values while the range shifts.
    a->setTickAnchor(0);
    a->setTickInterval(step);
}
} // namespace

TChartRecorderView::TChartRecorderView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    setRenderHint(QPainter::Antialiasing);
}

// Zooming itself is done by QChartView through its rubber band, so the mouse handlers must pass on
// the events they do not use for a drag.
void TChartRecorderView::SetTool(Tool t) {
    tool_ = t;
    setRubberBand(t == tlZoom ? QChartView::RectangleRubberBand : QChartView::NoRubberBand);
    setCursor(t == tlMove ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

// Decides by where the press lands what the drag will scroll. An axis can be dragged under any
// tool, the plot area only under the move tool. A press that starts a drag is kept from the base
// class, so no zoom rectangle begins with it.
void TChartRecorderView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        const QRectF plot = chart()->plotArea();
        const QPointF p = e->position();
        drag_ = drNone;
        // The axes lie outside the plot area: the time axis below it, the signal axis left of it.
        if (p.y() > plot.bottom() && p.x() >= plot.left() && p.x() <= plot.right())
            drag_ = drTime;
        else if (p.x() < plot.left() && p.y() >= plot.top() && p.y() <= plot.bottom())
            drag_ = drSignal;
        else if (tool_ == tlMove && plot.contains(p))
            drag_ = drPlot;
        if (drag_ != drNone) {
            last_ = p;
            e->accept();
            return;
        }
    }
    QChartView::mousePressEvent(e);
}

void TChartRecorderView::mouseMoveEvent(QMouseEvent* e) {
    if (drag_ == drNone) {
        QChartView::mouseMoveEvent(e);
        return;
    }
    // The distance since the previous event, not since the press: the axis range has already taken
    // in the earlier steps, so the total would count them again.
    const QPointF d = e->position() - last_;
    last_ = e->position();
    const QRectF plot = chart()->plotArea();
    if (drag_ != drSignal)
        if (QValueAxis* a = axisOf(chart(), Qt::Horizontal)) {
            const auto [lo, hi] = TChartPages::Scrolled(a->min(), a->max(), d.x(), plot.width());
            a->setRange(lo, hi);
        }
    if (drag_ != drTime)
        if (QValueAxis* a = axisOf(chart(), Qt::Vertical)) {
            // Screen y grows downward while signal values grow upward, hence the minus. Dragging
            // down by 10 pixels passes -10, which raises the range, and the curve follows the
            // mouse down.
            const auto [lo, hi] = TChartPages::Scrolled(a->min(), a->max(), -d.y(), plot.height());
            a->setRange(lo, hi);
        }
    // A drag inside the plot is neither drSignal nor drTime, so it reports both directions.
    emit scrolledByUser(drag_ != drSignal, drag_ != drTime);
    e->accept();
}

// Ends a drag begun in mousePressEvent; other releases go to the base class, which carries out the
// zoom.
void TChartRecorderView::mouseReleaseEvent(QMouseEvent* e) {
    if (drag_ != drNone) {
        drag_ = drNone;
        e->accept();
        return;
    }
    auto range = [this](Qt::Orientation o) {
        const QValueAxis* a = axisOf(chart(), o);
        return a ? std::pair(a->min(), a->max()) : std::pair(0.0, 0.0);
    };
    // Both ranges must be read before the base class handles the release, since that call is what
    // changes them.
    const auto time = range(Qt::Horizontal), signal = range(Qt::Vertical);
    QChartView::mouseReleaseEvent(e);
    // A zoom rectangle (or the right button's zoom out) changed the view; a bare click did not.
    if (tool_ == tlZoom && (time != range(Qt::Horizontal) || signal != range(Qt::Vertical)))
        emit scrolledByUser(true, true);
}

// ---- Chart window -----------------------------------------------------------------

TfrmChart::TfrmChart(QWidget* parent) : QWidget(parent, Qt::Window), startMs_(SerialTiming::nowMs()) {
    setWindowTitle(QStringLiteral("Chart Recorder"));
    resize(640, 420);

    Chart = new QChart;
    Chart->legend()->hide();
    Measure = new QLineSeries;
    Measure->setName(QStringLiteral("Measure"));
    Measure->setPen(QPen(Qt::red, 1.5));
    Chart->addSeries(Measure);
    AxisTime = new QValueAxis;
    AxisTime->setTitleText(QStringLiteral("Time (min)"));
    AxisTime->setLabelFormat(QStringLiteral("%g"));
    AxisSignal = new QValueAxis;
    AxisSignal->setTitleText(QStringLiteral("Signal"));
    AxisSignal->setLabelFormat(QStringLiteral("%g"));
    Chart->addAxis(AxisTime, Qt::AlignBottom);
    Chart->addAxis(AxisSignal, Qt::AlignLeft);
    Measure->attachAxis(AxisTime);
    Measure->attachAxis(AxisSignal);
    // Connected before the first setRange calls below, so that the starting ranges get round ticks
    // as well.
    for (QValueAxis* a : {AxisTime, AxisSignal}) {
        a->setTickType(QValueAxis::TicksDynamic);
        connect(a, &QValueAxis::rangeChanged, this, [a] { roundTicks(a); });
    }
    AxisTime->setRange(pages_.First(), pages_.Last());
    AxisSignal->setRange(0, 1);
    pageText_ = new QGraphicsSimpleTextItem(Chart);
    pageText_->setZValue(10);
    // The page number sits in the chart's bottom margin, below the time axis: in
    // the plot it would cover the trace.
    pageText_->setText(pages_.Text());
    QMargins margins = Chart->margins();
    // The extra 4 pixels cover the gap of 3 that ShowPageText leaves under the text. A larger
    // margin already set is kept.
    margins.setBottom(std::max(margins.bottom(), int(std::ceil(pageText_->boundingRect().height())) + 4));
    Chart->setMargins(margins);

    View = new TChartRecorderView(Chart, this);
    View->setToolTip(QStringLiteral("Click and drag an axis to scroll it."));
    // Only for its print, copy and save; the right button belongs to the zoom tool.
    menu_ = new TChartMenu(TChartMenu::Host{}, this);

    Commander = new QToolBar(QStringLiteral("Commander"), this);
    Commander->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // An action group is exclusive by default, so choosing one tool unchecks the other two.
    auto* tools = new QActionGroup(this);
    auto tool = [&](const QString& text, const QString& tip, TChartRecorderView::Tool t) {
        QAction* a = Commander->addAction(text);
        a->setToolTip(tip);
        a->setCheckable(true);
        tools->addAction(a);
        connect(a, &QAction::triggered, this, [this, t] { View->SetTool(t); });
        return a;
    };
    actNormal = tool(QStringLiteral("Normal"), QStringLiteral("Normal"), TChartRecorderView::tlNormal);
    actMove = tool(QStringLiteral("Move"), QStringLiteral("Drag the chart to move it"), TChartRecorderView::tlMove);
    actZoom = tool(QStringLiteral("Zoom"), QStringLiteral("Drag a rectangle to zoom in, right-click to zoom out"),
                   TChartRecorderView::tlZoom);
    // setChecked does not emit triggered, so SetTool is not called here. The view starts with
    // tlNormal by itself, and the two must agree.
    actNormal->setChecked(true);
    Commander->addSeparator();
    auto page = [&](QStyle::StandardPixmap icon, const QString& tip) {
        QAction* a = Commander->addAction(style()->standardIcon(icon), QString());
        a->setToolTip(tip);
        return a;
    };
    actFirstPage = page(QStyle::SP_MediaSkipBackward, QStringLiteral("First page"));
    actPrevPage = page(QStyle::SP_MediaSeekBackward, QStringLiteral("Previous page"));
    actNextPage = page(QStyle::SP_MediaSeekForward, QStringLiteral("Next page"));
    actLastPage = page(QStyle::SP_MediaSkipForward, QStringLiteral("Last page"));
    connect(actFirstPage, &QAction::triggered, this, [this] { ShowPage(1); });
    connect(actPrevPage, &QAction::triggered, this, [this] { ShowPage(pages_.Page() - 1); });
    connect(actNextPage, &QAction::triggered, this, [this] { ShowPage(pages_.Page() + 1); });
    connect(actLastPage, &QAction::triggered, this, [this] { ShowPage(pages_.Count()); });
    Commander->addSeparator();
    actEdit = Commander->addAction(QStringLiteral("Edit..."));
    actEdit->setToolTip(QStringLiteral("Edit the chart"));
    connect(actEdit, &QAction::triggered, this, [this] { Edit(); });
    Commander->addSeparator();
    actPrint = Commander->addAction(QStringLiteral("Print..."));
    actCopy = Commander->addAction(QStringLiteral("Copy"));
    actCopy->setToolTip(QStringLiteral("Copy the chart to the clipboard as a picture"));
    actSave = Commander->addAction(QStringLiteral("Save..."));
    actSave->setToolTip(QStringLiteral("Save the chart as a picture"));
    // Printing, copying and saving are those of the acquisition program's chart menu.
    connect(actPrint, &QAction::triggered, this, [this] {
        // The menu was built with an empty Host, so each of the three actions hands it the view
        // before calling the menu's handler.
        menu_->preparePopup(View, 0);
        menu_->mitPrintClick();
    });
    connect(actCopy, &QAction::triggered, this, [this] {
        menu_->preparePopup(View, 0);
        menu_->mitCopyToClipboardClick();
    });
    connect(actSave, &QAction::triggered, this, [this] {
        menu_->preparePopup(View, 0);
        menu_->mitSaveAsbmpClick();
    });

    // Only the user's own moves arrive here; setRange calls from AddPoint or ShowPage do not, and
    // so leave the automatic flags alone. The editor is loaded again because the axis change
    // reached it before the flags were cleared, when its boxes still showed the axis as automatic.
    connect(View, &TChartRecorderView::scrolledByUser, this, [this](bool time, bool signal) {
        if (time)
            autoTime_ = false;
        if (signal)
            autoSignal_ = false;
        if (editor_)
            editor_->Load();
    });
    // The plot area changes when the window is resized, and the page text has to be put back in
    // its corner.
    connect(Chart, &QChart::plotAreaChanged, this, [this] { ShowPageText(); });

    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(Commander);
    l->addWidget(View, 1);
    ShowPageText();
    UpdatePageButtons();
}

void TfrmChart::AddPoint(double signal) {
    // Minutes on the monotonic clock: never negative, also across midnight.
    const QPointF p(double(SerialTiming::nowMs() - startMs_) / 60000.0, signal);
    // Stored before FitSignal runs, because that method takes the signal range from points_ and
    // would otherwise miss the newest value.
    points_.append(p);
    Measure->append(p);
    // Reach stands first so that it runs even when the time axis is not automatic. With the
    // operands swapped, end_ and the page count would stop growing as soon as the user scrolled.
    if (pages_.Reach(p.x()) && autoTime_)
        AxisTime->setRange(pages_.First(), pages_.Last());
    FitSignal();
    ShowPageText();
    UpdatePageButtons();
}

// The time range must be set before FitSignal, which looks only at points within it. Since
// autoTime_ is turned on here, paging also ends a range the user scrolled or typed.
void TfrmChart::ShowPage(int page) {
    pages_.SetPage(page);
    autoTime_ = true;
    AxisTime->setRange(pages_.First(), pages_.Last());
    FitSignal();
    ShowPageText();
    UpdatePageButtons();
    if (editor_)
        editor_->Load();
}

QString TfrmChart::PageText() const { return pages_.Text(); }

// With a time axis that is not automatic only the page text and buttons change; the range on view
// stays until a page is shown again.
void TfrmChart::SetPageSpan(double minutes) {
    pages_.SetSpan(minutes);
    if (autoTime_)
        ShowPage(pages_.Page());
    ShowPageText();
    UpdatePageButtons();
}

// Turning it on goes through ShowPage, which brings back the range of the current page. Turning it
// off leaves the range where it is.
void TfrmChart::SetAutoTime(bool on) {
    if (on)
        ShowPage(pages_.Page());
    autoTime_ = on;
}

void TfrmChart::SetAutoSignal(bool on) {
    autoSignal_ = on;
    FitSignal();
}

void TfrmChart::FitSignal() {
    if (!autoSignal_)
        return;
    // Starting both at 0 keeps zero in view: points from 2 to 10 give 0 to 10.5, and points from
    // -4 to -1 give -4 to 0.2. With no points in view, or only zeros, the range becomes 0 to 1.
    double lo = 0, hi = 0;
    for (const QPointF& p : points_)
        if (p.x() >= AxisTime->min() && p.x() <= AxisTime->max()) {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
    // A little room above the highest point; an empty page keeps a unit range.
    hi = hi > lo ? hi + (hi - lo) * 0.05 : lo + 1.0;
    AxisSignal->setRange(lo, hi);
}

void TfrmChart::ShowPageText() {
    pageText_->setText(pages_.Text());
    // In the corner of the chart's background (the layout's margins lie around it).
    qreal l = 0, t = 0, right = 0, bottom = 0;
    if (Chart->layout())
        Chart->layout()->getContentsMargins(&l, &t, &right, &bottom);
    const QRectF back = QRectF(QPointF(0, 0), Chart->size()).adjusted(l, t, -right, -bottom);
    const QRectF r = pageText_->boundingRect();
    // Right-aligned with a gap of 8 pixels; when the chart is narrower than the text, the text
    // starts at the left edge instead of running out past it.
    pageText_->setPos(std::max(back.left(), back.right() - r.width() - 8), back.bottom() - r.height() - 3);
}

// Depends on both the page and the page count, so it has to follow a change of either one,
// including a new point that adds a page while an earlier one is shown.
void TfrmChart::UpdatePageButtons() {
    actFirstPage->setEnabled(pages_.Page() > 1);
    actPrevPage->setEnabled(pages_.Page() > 1);
    actNextPage->setEnabled(pages_.Page() < pages_.Count());
    actLastPage->setEnabled(pages_.Page() < pages_.Count());
}

// The editor is created on first use and then kept: closing it only hides it, and the chart window
// as its parent deletes it. Load is needed here because a hidden editor does not follow changes of
// the axes.
TChartEditor* TfrmChart::Edit() {
    if (!editor_)
        editor_ = new TChartEditor(*this);
    editor_->Load();
    editor_->show();
    editor_->raise();
    return editor_;
}

// Qt sends this event for a call of close() as well as for the window's close button, so the
// signal is emitted in both cases, before the base class handles the event.
void TfrmChart::closeEvent(QCloseEvent* e) {
    emit closedByUser();
    QWidget::closeEvent(e);
}

// ---- Chart editor -----------------------------------------------------------------

TChartEditor::TChartEditor(TfrmChart& chart) : QDialog(&chart), chart_(chart) {
    setWindowTitle(QStringLiteral("Chart Editor"));
    PickColour = [this](const QColor& start) { return QColorDialog::getColor(start, this); };
    auto spin = [this](double lo, double hi, int decimals) {
        auto* s = new QDoubleSpinBox(this);
        s->setRange(lo, hi);
        s->setDecimals(decimals);
        // Without keyboard tracking valueChanged waits until the entry is finished. Otherwise
        // typing 12 would first apply 1, and the Load that follows would overwrite the field
        // during typing.
        s->setKeyboardTracking(false);
        return s;
    };
    edtTitle = new QLineEdit(this);
    edtTimeTitle = new QLineEdit(this);
    edtSignalTitle = new QLineEdit(this);
    cbTimeAuto = new QCheckBox(QStringLiteral("Automatic (one page)"), this);
    cbSignalAuto = new QCheckBox(QStringLiteral("Automatic"), this);
    seTimeMin = spin(-1e6, 1e6, 2);
    seTimeMax = spin(-1e6, 1e6, 2);
    seSignalMin = spin(-1e9, 1e9, 2);
    seSignalMax = spin(-1e9, 1e9, 2);
    // The lower limit of 0.5 keeps the value positive, which SetSpan requires. The upper limit of
    // 1440 minutes is one day.
    sePageSpan = spin(0.5, 1440, 1);
    sePageSpan->setSuffix(QStringLiteral(" min"));
    btnColour = new QPushButton(this);
    btnColour->setMinimumWidth(80);
    // Return in a field only ends that field's entry: no button of this dialog is
    // a default one, so none is pressed by it (the colour dialog would take the
    // typing that follows).
    btnColour->setAutoDefault(false);
    seWidth = new QSpinBox(this);
    seWidth->setRange(1, 10);

    auto* titles = new QGroupBox(QStringLiteral("Titles"), this);
    auto* tf = new QFormLayout(titles);
    tf->addRow(QStringLiteral("Chart:"), edtTitle);
    tf->addRow(QStringLiteral("Time axis:"), edtTimeTitle);
    tf->addRow(QStringLiteral("Signal axis:"), edtSignalTitle);
    auto* time = new QGroupBox(QStringLiteral("Time Axis"), this);
    auto* xf = new QFormLayout(time);
    xf->addRow(cbTimeAuto);
    xf->addRow(QStringLiteral("Minimum:"), seTimeMin);
    xf->addRow(QStringLiteral("Maximum:"), seTimeMax);
    xf->addRow(QStringLiteral("Page:"), sePageSpan);
    auto* signal = new QGroupBox(QStringLiteral("Signal Axis"), this);
    auto* yf = new QFormLayout(signal);
    yf->addRow(cbSignalAuto);
    yf->addRow(QStringLiteral("Minimum:"), seSignalMin);
    yf->addRow(QStringLiteral("Maximum:"), seSignalMax);
    auto* series = new QGroupBox(QStringLiteral("Series \"Measure\""), this);
    auto* sf = new QFormLayout(series);
    sf->addRow(QStringLiteral("Colour:"), btnColour);
    sf->addRow(QStringLiteral("Width:"), seWidth);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    // The Close button has the reject role, so a click on it arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

    auto* grid = new QGridLayout(this);
    grid->addWidget(titles, 0, 0, 1, 2);
    grid->addWidget(time, 1, 0);
    grid->addWidget(signal, 1, 1);
    grid->addWidget(series, 2, 0, 1, 2);
    grid->addWidget(buttons, 3, 0, 1, 2);

    // textChanged is emitted for setText too, not only for typing, which is why this handler and
    // the similar ones below test loading_.
    connect(edtTitle, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!loading_)
            chart_.Chart->setTitle(t);
    });
    connect(edtTimeTitle, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!loading_)
            chart_.AxisTime->setTitleText(t);
    });
    connect(edtSignalTitle, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!loading_)
            chart_.AxisSignal->setTitleText(t);
    });
    connect(cbTimeAuto, &QCheckBox::toggled, this, [this](bool on) {
        if (loading_)
            return;
        chart_.SetAutoTime(on);
        // Loads again because the switch decides whether the minimum and maximum fields can be
        // edited, and turning it on may change the range.
        Load();
    });
    connect(cbSignalAuto, &QCheckBox::toggled, this, [this](bool on) {
        if (loading_)
            return;
        chart_.SetAutoSignal(on);
        Load();
    });
    for (QDoubleSpinBox* s : {seTimeMin, seTimeMax})
        connect(s, &QDoubleSpinBox::valueChanged, this, [this] { ApplyRange(true); });
    for (QDoubleSpinBox* s : {seSignalMin, seSignalMax})
        connect(s, &QDoubleSpinBox::valueChanged, this, [this] { ApplyRange(false); });
    // Ranges that change by scrolling, paging or new points show at once.
    for (QValueAxis* a : {chart_.AxisTime, chart_.AxisSignal})
        connect(a, &QValueAxis::rangeChanged, this, [this] {
            // A hidden editor is skipped, which saves a reload with each range change during
            // recording; Edit loads it before showing it.
            if (!loading_ && isVisible())
                Load();
        });
    connect(sePageSpan, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        if (loading_)
            return;
        chart_.SetPageSpan(v);
        Load();
    });
    connect(btnColour, &QPushButton::clicked, this, [this] {
        // PickColour is a public member that can be replaced, and an empty one counts as a
        // cancelled choice. An invalid colour leaves the line unchanged.
        const QColor c = PickColour ? PickColour(chart_.Measure->color()) : QColor();
        if (!c.isValid())
            return;
        // The pen is copied, changed and set back so that its width survives a change of colour;
        // the width handler below keeps the colour in the same way.
        QPen p = chart_.Measure->pen();
        p.setColor(c);
        chart_.Measure->setPen(p);
        ShowColour(c);
    });
    connect(seWidth, &QSpinBox::valueChanged, this, [this](int w) {
        if (loading_)
            return;
        QPen p = chart_.Measure->pen();
        p.setWidthF(w);
        chart_.Measure->setPen(p);
    });
}

void TChartEditor::Load() {
    // The setters below emit the same signals as user input. Without this flag their handlers
    // would write half-loaded values back to the chart; setChecked, for instance, would call
    // SetAutoTime.
    loading_ = true;
    edtTitle->setText(chart_.Chart->title());
    edtTimeTitle->setText(chart_.AxisTime->titleText());
    edtSignalTitle->setText(chart_.AxisSignal->titleText());
    cbTimeAuto->setChecked(chart_.AutoTime());
    cbSignalAuto->setChecked(chart_.AutoSignal());
    seTimeMin->setValue(chart_.AxisTime->min());
    seTimeMax->setValue(chart_.AxisTime->max());
    seSignalMin->setValue(chart_.AxisSignal->min());
    seSignalMax->setValue(chart_.AxisSignal->max());
    // Minimum and maximum can be typed only while their axis is not automatic, as an automatic
    // range would soon replace them.
    for (QDoubleSpinBox* s : {seTimeMin, seTimeMax})
        s->setEnabled(!chart_.AutoTime());
    for (QDoubleSpinBox* s : {seSignalMin, seSignalMax})
        s->setEnabled(!chart_.AutoSignal());
    sePageSpan->setValue(chart_.Pages().Span());
    ShowColour(chart_.Measure->color());
    // The line starts with a width of 1.5, which shows as 2. Because loading_ is set, the rounded
    // number is not written back, and the line stays at 1.5 until the user changes the field.
    seWidth->setValue(std::max(1, int(std::lround(chart_.Measure->pen().widthF()))));
    loading_ = false;
}

void TChartEditor::ApplyRange(bool time) {
    if (loading_)
        return;
    // A range whose minimum is not below its maximum is not applied until it is.
    QDoubleSpinBox* lo = time ? seTimeMin : seSignalMin;
    QDoubleSpinBox* hi = time ? seTimeMax : seSignalMax;
    if (lo->value() < hi->value()) {
        if (time) {
            // Cleared before the range is set: setRange makes a visible editor load at once, and
            // it must then find the axis no longer automatic. FitSignal comes last because it
            // needs the new time range.
            chart_.SetAutoTime(false);
            chart_.AxisTime->setRange(lo->value(), hi->value());
            chart_.FitSignal();
        } else {
            chart_.SetAutoSignal(false);
            chart_.AxisSignal->setRange(lo->value(), hi->value());
        }
    }
    // Also runs for a refused range and puts the axis values back in the fields. With an axis of 0
    // to 5, entering 6 as minimum returns to 0, so moving to 6 to 8 means entering the maximum
    // first.
    Load();
}

void TChartEditor::ShowColour(const QColor& c) {
    btnColour->setText(c.name());
    // Lightness runs from 0 to 255, and the text takes the contrasting shade: a dark blue of 0, 0,
    // 128 has about 64 and gets white text, a pale blue of 200, 220, 255 about 227 and gets black.
    btnColour->setStyleSheet(QStringLiteral("background-color: %1; color: %2").arg(c.name(), c.lightness() < 128 ? "white" : "black"));
}

} // namespace tav::svc
