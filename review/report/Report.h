#pragma once
#include "review/report/ReportChart.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QLineF>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QPagedPaintDevice;
class QPainter;

// The report layer every printed form is built on: a page made of bands (page
// header, title, column header, detail, summary, page footer), a need-data
// source that fills the detail band once per row, and two passes: the first
// counts the pages without painting, the second paints with "Page n of m".
// Positions are layout units of 1/96 inch from the page's top left corner; the
// same layout goes to a printer, a preview or a PDF file.
namespace tav::report {

// One text of a band. A label that is not enabled is not printed. A wrapping
// label breaks its text at blanks (a word longer than the width goes on over
// lines) and stretches its band; a fitting label prints its text whole on one
// line in a font made smaller as far as needed (wrapping only below a readable
// size); others are one line clipped to their width.
struct Label {
    QString name;
    QRectF rect;
    QString text;
    bool enabled = true;
    bool bold = false;
    bool wrap = false;
    bool fit = false;
    Qt::Alignment align = Qt::AlignLeft;
    double size = 11; // pixel height of the font in layout units
    QColor colour = Qt::black;
    QString family;   // empty: the reports' own face
};

struct ChartBox {
    QString name;
    QRectF rect;
    Chart chart;
    bool enabled = true;
};

class Band {
public:
    double height = 0;
    std::vector<Label> labels;
    std::vector<QLineF> lines;
    QColor lineColour = Qt::black;
    std::vector<ChartBox> charts;

    Label& add(const QString& name, const QRectF& rect, const QString& text = QString(), bool bold = false);
    // The label of that name; null when there is none.
    Label* label(const QString& name);
    const Label* label(const QString& name) const;
    ChartBox* chart(const QString& name);
    // The text a label of the band holds ("" when absent or not enabled).
    QString text(const QString& name) const;
    // The band's height with its wrapping labels stretched.
    double layoutHeight() const;
    bool empty() const { return labels.empty() && lines.empty() && charts.empty(); }
};

// Lines of a text as a label of that width prints them.
QStringList WrapText(const QString& text, const QFont& font, double width);
// The font of a label (as set, before any fitting).
QFont LabelFont(const Label& label);
// How a label prints its text: the font (a fitting label's may be smaller), the
// lines and their spacing.
struct LabelLines {
    QFont font;
    QStringList lines;
    double lineHeight = 0;
};
LabelLines LayOutLabel(const Label& label);

class Report {
public:
    QString Title;  // qrlTitle, fixed per form
    QString Title2; // the file name or title passed in, printed right after Title
    QString UserName;
    QDateTime Printed;
    QPageSize Paper{QPageSize::A4};
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    double LeftMargin = 38, TopMargin = 38, RightMargin = 38, BottomMargin = 38;

    Band PageHeader, TitleBand, ColumnHeader, Detail, Summary, PageFooter;
    // Called before each pass.
    std::function<void()> BeforePrint;
    // Fills Detail with the next row; false when there is none.
    std::function<bool(Band& detail)> NeedData;
    // Progress of the last NeedData, in percent.
    int Progress = 0;
    // Total page count once prepared; -1 before.
    int PageNumber = -1;

    Report();
    virtual ~Report() = default;

    // The page size chosen for a printer: Letter narrows the left margin to 10.
    void SetPaper(const QPageSize& paper);
    // Page width and height in layout units.
    QSizeF PageSize() const;
    double ContentWidth() const { return PageSize().width() - LeftMargin - RightMargin; }

    // Title2 placed right after Title, the user name and the footer fields; the
    // common ending every form calls once its bands are filled.
    void Finish();
    // First pass: counts the pages (PageNumber) without painting.
    int Prepare();
    // Second pass: paints every page onto the device (sets its page layout).
    // Prepare first, or the footers read "Page n".
    void Render(QPagedPaintDevice& device);
    // Paints onto a painter whose device already has the page layout; newPage
    // starts each page after the first.
    void Render(QPainter& painter, double scale, const std::function<void()>& newPage);

private:
    int run(QPainter* painter, const std::function<void()>& newPage);
    void paintBand(QPainter* painter, const Band& band, double top, double height) const;
    void footerText(int page);
};

} // namespace tav::report
