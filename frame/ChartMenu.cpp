/*
 * Provides one context menu for several charts, with handlers for copying, saving, colouring,
 * scaling and printing. attach ties a chart and its tag to the menu. A right click calls
 * preparePopup, which records both, and the handlers then work on that recorded chart. Scale
 * choices are stored in the setup that the host returns for the tag and applied by static
 * functions, which need no menu object. Whether a chart's axis follows the signal is kept on the
 * chart itself.
 */
#include "frame/ChartMenu.h"
#include "platform/OwnFiles.h"

#include "platform/Dialogs.h"
#include "platform/GuardedApplication.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "records/Setup.h"
#include "review/report/ReportOutput.h"

#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QFileInfo>
#include <QImageWriter>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QValueAxis>
#include <QXYSeries>
#include <algorithm>
#include <stdexcept>

namespace tav {

TChartMenu::TChartMenu(Host host, QWidget* parent) : QObject(parent), host_(std::move(host)) {
    ppmSignalPlot = new QMenu(parent);
    ppmSignalPlot->setObjectName(QStringLiteral("ppmSignalPlot"));
    mitCopyToClipboard = ppmSignalPlot->addAction(QStringLiteral("Copy to clipboard"));
    mitSaveAsbmp = ppmSignalPlot->addAction(QStringLiteral("Save As (*.bmp | *.jpg)"));
    mitSetColor = ppmSignalPlot->addAction(QStringLiteral("Set Colour"));
    mitSetLeftAxiMax = ppmSignalPlot->addMenu(QStringLiteral("Set Y Axi Maximum Scale"));
    auto* group = new QActionGroup(this);
    LAS_SetToAutomatic = mitSetLeftAxiMax->addAction(QStringLiteral("To automatic value"));
    LAS_SetToTopStandardValue = mitSetLeftAxiMax->addAction(QStringLiteral("To top standard value"));
    LAS_SetToInputValue = mitSetLeftAxiMax->addAction(QStringLiteral("To input value"));
    int tag = 0;
    for (QAction* a : {LAS_SetToAutomatic, LAS_SetToTopStandardValue, LAS_SetToInputValue}) {
        a->setCheckable(true);
        a->setData(tag);
        group->addAction(a);
        // The tag is captured by value, so each action keeps its own 0, 1 or 2 while the loop
        // variable moves on. The guard wraps the handlers because some of them throw.
        connect(a, &QAction::triggered, this, [this, tag] { GuardedApplication::guarded([&] { SetLeftAxisTo(tag); }); });
        ++tag;
    }
    ppmSignalPlot->addSeparator();
    mitPrint = ppmSignalPlot->addAction(QStringLiteral("Print"));
    mitPrintpreview = ppmSignalPlot->addAction(QStringLiteral("Print Preview"));
    connect(mitCopyToClipboard, &QAction::triggered, this, [this] { GuardedApplication::guarded([this] { mitCopyToClipboardClick(); }); });
    connect(mitSaveAsbmp, &QAction::triggered, this, [this] { GuardedApplication::guarded([this] { mitSaveAsbmpClick(); }); });
    connect(mitSetColor, &QAction::triggered, this, [this] { GuardedApplication::guarded([this] { mitSetColorClick(); }); });
    connect(mitPrint, &QAction::triggered, this, [this] { GuardedApplication::guarded([this] { mitPrintClick(); }); });
    connect(mitPrintpreview, &QAction::triggered, this, [this] { GuardedApplication::guarded([this] { mitPrintpreviewClick(); }); });
}

void TChartMenu::attach(QChartView* chart, int tag) {
    chart->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(chart, &QWidget::customContextMenuRequested, this, [this, chart, tag](const QPoint& pos) {
        // The chart must be recorded before the menu opens, since the items act on whatever chart
        // was recorded last.
        preparePopup(chart, tag);
        ppmSignalPlot->popup(chart->mapToGlobal(pos));
    });
}

void TChartMenu::preparePopup(QChartView* chart, int tag) {
    chart_ = chart;
    tag_ = tag;
    mitSetColor->setEnabled(tag >= 1 && tag <= 3);
    const bool signal = tag == 1 || tag == 2;
    mitSetLeftAxiMax->setEnabled(signal);
    mitSetLeftAxiMax->menuAction()->setEnabled(signal);
    if (signal && host_.setup) {
        if (TSetup* s = host_.setup(tag)) {
            const QList<QAction*> items{LAS_SetToAutomatic, LAS_SetToTopStandardValue, LAS_SetToInputValue};
            // The stored option is used as an index, so a value outside 0 to 2 is skipped and the
            // check mark stays where it was.
            if (s->LeftAxiMaxOption >= 0 && s->LeftAxiMaxOption < items.size())
                items[s->LeftAxiMaxOption]->setChecked(true);
        }
    }
}

void TChartMenu::mitCopyToClipboardClick() {
    if (chart_)
        QApplication::clipboard()->setPixmap(chart_->grab());
}

QByteArray TChartMenu::ChartToJpeg(QChartView* chart) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, "jpeg");
    w.setQuality(50);
    w.setProgressiveScanWrite(true);
    w.setOptimizedWrite(true);
    // JPEG has no alpha channel, hence the conversion to plain RGB. The result of write is not
    // returned; the saving code recognises a failure by the empty array.
    w.write(chart->grab().toImage().convertToFormat(QImage::Format_RGB888));
    return bytes;
}

void TChartMenu::mitSaveAsbmpClick() {
    if (!chart_)
        return;
    FileDialogRequest req;
    req.title = strchSave + QLatin1Char(' ') + strcopdText8;
    req.folder = host_.appDir ? host_.appDir() : QString();
    req.filter = QStringLiteral("Bitmap (*.bmp);;JPEG (*.jpg)");
    req.defaultExt = QStringLiteral("bmp");
    QString name = Dialogs::current().saveFileName(req);
    if (name.isEmpty())
        return;
    // A name typed without a suffix, such as "run5", becomes "run5.bmp" and so also takes the
    // bitmap branch below.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".bmp");
    // Written beside the old file and renamed over it, never through another account's link.
    OwnSaveFile f(name);
    // The suffix decides the format, not the filter picked in the dialog; "RUN5.BMP" counts as a
    // bitmap too.
    const bool bmp = QFileInfo(name).suffix().compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0;
    QByteArray bytes;
    if (bmp) {
        // The picture is encoded in memory first, so a failed encoding is noticed before the file
        // is opened.
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        chart_->grab().toImage().save(&buf, "BMP");
    } else {
        bytes = ChartToJpeg(chart_);
    }
    // The order matters: each step runs only if the one before succeeded, so a short write never
    // reaches commit, which puts the new file in place.
    if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw std::runtime_error(QStringLiteral("Cannot write \"%1\"").arg(name).toStdString());
}

void TChartMenu::mitSetColorClick() {
    if (!chart_ || !host_.pickColour)
        return;
    const QColor c = host_.pickColour(chart_->chart()->backgroundBrush().color());
    // A cancelled colour dialog returns an invalid colour, and the background stays as it is.
    if (c.isValid())
        chart_->chart()->setBackgroundBrush(c);
}

namespace {
QValueAxis* leftAxisOf(const QChartView* chart) {
    if (!chart || !chart->chart())
        return nullptr;
    const auto axes = chart->chart()->axes(Qt::Vertical);
    // The cast gives null for a vertical axis that is not a value axis; callers treat that like a
    // chart without an axis.
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
}
// Name of a dynamic property on the chart view. On a chart where it was never set it reads as
// false, so such a chart does not follow the signal.
constexpr const char* kAutomaticAxis = "tavAutomaticLeftAxis";
} // namespace

// Options other than 1 and 2 fall through to automatic scaling, so an unexpected stored number
// still gives a usable axis.
void TChartMenu::ApplyLeftAxis(QChartView* chart, int option, int value, float highStdPeak) {
    // A maximum of 0 (no standard measured yet) would leave no axis: keep the range.
    if (option == 1)
        SetLeftAxisRange(chart, highStdPeak);
    else if (option == 2)
        SetLeftAxisRange(chart, value);
    else
        SetLeftAxisAutomatic(chart);
}

void TChartMenu::SetLeftAxisRange(QChartView* chart, double max) {
    QValueAxis* axis = leftAxisOf(chart);
    if (!axis)
        return;
    // Following stops even when max is 0 or less and the range below stays unchanged.
    chart->setProperty(kAutomaticAxis, false);
    if (max > 0)
        axis->setRange(0, max);
}

void TChartMenu::SetLeftAxisAutomatic(QChartView* chart) {
    QValueAxis* axis = leftAxisOf(chart);
    if (!axis)
        return;
    chart->setProperty(kAutomaticAxis, true);
    // The highest reading of the chart's series.
    double top = 0;
    for (QAbstractSeries* s : chart->chart()->series())
        if (auto* xy = qobject_cast<QXYSeries*>(s))
            for (const QPointF& p : xy->points())
                top = std::max(top, p.y());
    // A margin of five percent keeps the peak off the edge: a top of 200 gives 0 to 210. Without
    // points above zero the axis runs from 0 to 1, which avoids an empty range.
    axis->setRange(0, top > 0 ? top * 1.05 : 1.0);
}

bool TChartMenu::LeftAxisAutomatic(const QChartView* chart) {
    return chart && chart->property(kAutomaticAxis).toBool();
}

void TChartMenu::LeftAxisFollow(QChartView* chart, double top) {
    QValueAxis* axis = leftAxisOf(chart);
    // Written as !(top > 0) so that NaN is turned away along with zero and negative values.
    if (!axis || !LeftAxisAutomatic(chart) || !(top > 0))
        return;
    // Grown with a margin, so a rising peak does not rescale the chart at every reading.
    if (top > axis->max())
        axis->setRange(0, top * 1.2);
}

void TChartMenu::SetLeftAxisTo(int tag) {
    if (!chart_ || !host_.setup)
        return;
    TSetup* s = host_.setup(tag_);
    if (!s)
        return;
    // Without a host function the peak is 0, which leaves the present range in place when the top
    // standard is chosen.
    const float peak = host_.highStdPeak ? host_.highStdPeak(tag_) : 0.0f;
    if (tag == 2) {
        // The input box takes digits only.
        QTimer::singleShot(0, [] {
            // The timer fires once an event loop runs, so while a modal input box blocks the call
            // below, this finds that box and its edit field.
            if (QWidget* w = QApplication::activeModalWidget())
                if (auto* e = w->findChild<QLineEdit*>())
                    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), e));
        });
        QString answer = QString::number(s->LeftAxiMaxValue);
        Dialogs::current().inputQuery(QStringLiteral("Maximum Signal"), QStringLiteral("Value"), answer);
        bool ok = false;
        // The validator accepts an empty field and numbers too large for an int, so the conversion
        // is still checked.
        const int value = answer.trimmed().toInt(&ok);
        if (!ok)
            throw std::runtime_error(QStringLiteral("'%1' is not a valid integer value").arg(answer).toStdString());
        // The option and value are stored only after the conversion has succeeded, so a bad entry
        // leaves the setup untouched.
        s->LeftAxiMaxOption = 2;
        s->LeftAxiMaxValue = value;
    } else {
        s->LeftAxiMaxOption = tag;
    }
    const QList<QAction*> items{LAS_SetToAutomatic, LAS_SetToTopStandardValue, LAS_SetToInputValue};
    // setChecked does not emit triggered, so this does not call the function again.
    items[s->LeftAxiMaxOption]->setChecked(true);
    ApplyLeftAxis(chart_, s->LeftAxiMaxOption, s->LeftAxiMaxValue, peak);
}

namespace {
void renderChart(QChartView* chart, QPaintDevice& device, bool proportional) {
    QPainter p(&device);
    const QRect page = p.viewport();
    QSize size = chart->size();
    // The chart's shape is fitted into the page: 800 by 400 on a page of 1000 by 1000 is drawn at
    // 1000 by 500, starting at the top left corner.
    if (proportional)
        size.scale(page.size(), Qt::KeepAspectRatio);
    else
        size = page.size();
    chart->render(&p, QRect(page.topLeft(), size));
}
} // namespace

void TChartMenu::PrintChart(QChartView* chart, QPrinter& printer, bool proportional) {
    report::PaintOn(printer, [&](QPagedPaintDevice& device) { renderChart(chart, device, proportional); });
}

void TChartMenu::mitPrintClick() {
    if (!chart_)
        return;
    QPrinter printer;
    QPrintDialog dlg(&printer, chart_->window());
    if (dlg.exec() == QDialog::Accepted)
        PrintChart(chart_, printer, false);
}

void TChartMenu::mitPrintpreviewClick() {
    if (!chart_)
        return;
    QPrinter printer;
    QPrintPreviewDialog dlg(&printer, chart_->window());
    QChartView* chart = chart_;
    // The preview asks for painting whenever it needs its pages, so the drawing is a callback. It
    // is given the preview's printer and keeps the chart's proportions, while direct printing
    // fills the page.
    connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [chart](QPrinter* pr) { PrintChart(chart, *pr, true); });
    dlg.exec();
    chart->update();
}

} // namespace tav
