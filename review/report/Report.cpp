/*
 * Lays out and paints reports made of bands. Finish fills the page header and footer, then run
 * walks the bands from top to bottom, starting a new page when the next one would reach the
 * footer. Prepare and Render both go through run, the first without a painter, so the counted
 * pages match the painted ones as long as the data source delivers the same rows twice.
 * LayOutLabel decides font and lines for measuring and painting alike, which keeps a band's
 * reserved height in step with what is drawn. Finish must follow changes to paper, margins or
 * titles, since it fixes positions from them.
 */
#include "review/report/Report.h"

#include "platform/Texts.h"
#include "platform/TextTable.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tav::report {

namespace {
constexpr double kLinePad = 1.15; // line spacing of a wrapping label, times the font height

// Rounded up to whole units: size 11 gives 12.65, so lines stand 13 apart.
double lineHeight(const Label& l) { return std::ceil(l.size * kLinePad); }

// The longest start of text that fits into width.
QString cutToWidth(const QString& text, const QFontMetricsF& fm, double width) {
    if (fm.horizontalAdvance(text) <= width)
        return text;
    int lo = 0, hi = int(text.size());
    while (lo < hi) {
        // Rounding up is what ends the loop: with lo 3 and hi 4, mid must be 4, since 3 would set
        // lo to itself forever. If not even one character fits, the result is empty.
        const int mid = (lo + hi + 1) / 2;
        if (fm.horizontalAdvance(text.left(mid)) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    return text.left(lo);
}

// A long path shortened from the left behind an ellipsis, so its file name stays
// whole: cut at a folder where one fits, else within the name's folders.
QString elideLeft(const QString& text, const QFontMetricsF& fm, double width) {
    if (fm.horizontalAdvance(text) <= width)
        return text;
    const QString dots(QChar(0x2026));
    auto fits = [&](qsizetype from) { return fm.horizontalAdvance(dots + text.mid(from)) <= width; };
    // The whole text is known not to fit, so the search starts at 1. It finds the smallest start
    // whose rest fits behind the ellipsis; reaching size() leaves the ellipsis alone.
    qsizetype lo = 1, hi = text.size(); // the first kept character
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (fits(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    // Prefer the next folder's start, as long as the file name stays.
    const qsizetype name = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
    // For "/data/2024/run.txt" with lo at 3, the cut moves on to the slash at 5 and gives
    // "…/2024/run.txt". Once lo lies past the last separator the loop does not run and the name
    // itself is cut.
    for (qsizetype i = lo; i <= name; ++i)
        if (text.at(i) == QLatin1Char('/') || text.at(i) == QLatin1Char('\\'))
            return dots + text.mid(i);
    return dots + text.mid(lo);
}
} // namespace

QFont LabelFont(const Label& label) {
    QFont f(label.family.isEmpty() ? QStringLiteral("DejaVu Sans") : label.family);
    // A pixel size counts in layout units, so the painter's scale enlarges text and boxes alike.
    // Qt takes whole, positive sizes only, hence the rounding and the minimum of 1.
    f.setPixelSize(std::max(1, int(std::lround(label.size))));
    f.setBold(label.bold);
    // Hinting can fit glyph widths to a device's pixels, and lines measured at layout size could
    // then come out wider on paper.
    f.setHintingPreference(QFont::PreferNoHinting);
    // No ligatures: the printed text reads back letter by letter.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

QStringList WrapText(const QString& text, const QFont& font, double width) {
    const QFontMetricsF fm(font);
    QStringList out;
    // Each line feed forces a break, and an empty paragraph still yields an empty line. Blanks at
    // the start of a line are dropped, while repeated blanks between words on the same line
    // survive.
    for (const QString& para : text.split(QLatin1Char('\n'))) {
        QString line;
        const QStringList words = para.split(QLatin1Char(' '));
        for (int i = 0; i < words.size(); ++i) {
            QString word = words[i];
            const QString tried = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (fm.horizontalAdvance(tried) <= width || (line.isEmpty() && word.isEmpty())) {
                line = tried;
                continue;
            }
            if (!line.isEmpty())
                out << line;
            // A word wider than the label is cut where it no longer fits.
            while (fm.horizontalAdvance(word) > width && word.size() > 1) {
                QString part = cutToWidth(word, fm, width);
                if (part.isEmpty())
                    part = word.left(1);
                out << part;
                word = word.mid(part.size());
            }
            line = word;
        }
        out << line;
    }
    return out;
}

LabelLines LayOutLabel(const Label& l) {
    LabelLines out;
    out.font = LabelFont(l);
    out.lineHeight = lineHeight(l);
    const double width = l.rect.width();
    // Wrapping is tested first, so a label with both flags set wraps and keeps its font size.
    if (l.wrap) {
        out.lines = WrapText(l.text, out.font, width);
        return out;
    }
    QFontMetricsF fm(out.font);
    if (!l.fit || fm.horizontalAdvance(l.text) <= width) {
        out.lines = {l.fit ? l.text : cutToWidth(l.text, fm, width)};
        return out;
    }
    // One unit smaller at a time until the whole text fits; below the smallest
    // readable size the text goes on over lines at that size.
    constexpr int kSmallest = 5;
    // A text of 130 units at size 11 in a width of 100 needs about 106 at size 9 and 95 at size 8,
    // so it ends at 8 with a line height of 10. A label already at 5 or less goes straight to
    // wrapping if it is too wide.
    int size = out.font.pixelSize();
    while (size > kSmallest && fm.horizontalAdvance(l.text) > width) {
        out.font.setPixelSize(--size);
        fm = QFontMetricsF(out.font);
    }
    out.lineHeight = std::ceil(size * kLinePad);
    out.lines = fm.horizontalAdvance(l.text) <= width ? QStringList{l.text} : WrapText(l.text, out.font, width);
    return out;
}

// The reference points into the vector, so use it before the next add, which may move the labels.
// The height only grows here; a caller wanting a fixed one sets it after its last add.
Label& Band::add(const QString& name, const QRectF& rect, const QString& text, bool bold) {
    Label l;
    l.name = name;
    l.rect = rect;
    l.text = text;
    l.bold = bold;
    labels.push_back(l);
    height = std::max(height, rect.bottom());
    return labels.back();
}

// The first match wins, so a second label of the same name is painted but cannot be reached
// through here.
Label* Band::label(const QString& name) {
    for (Label& l : labels)
        if (l.name == name)
            return &l;
    return nullptr;
}

const Label* Band::label(const QString& name) const { return const_cast<Band*>(this)->label(name); }

ChartBox* Band::chart(const QString& name) {
    for (ChartBox& c : charts)
        if (c.name == name)
            return &c;
    return nullptr;
}

QString Band::text(const QString& name) const {
    const Label* l = label(name);
    return l && l->enabled ? l->text : QString();
}

double Band::layoutHeight() const {
    double h = height;
    for (const Label& l : labels)
        if ((l.wrap || l.fit) && l.enabled && !l.text.isEmpty()) {
            const LabelLines ll = LayOutLabel(l);
            // A fitting label that stays on one line leaves the band's height alone. A wrapping
            // one at top 10 with three lines of size 11 needs 10 + 3 * 13 + 2 = 51.
            if (l.wrap || ll.lines.size() > 1)
                h = std::max(h, l.rect.top() + double(ll.lines.size()) * ll.lineHeight + 2);
        }
    return h;
}

Report::Report() {
    TextTable::instance();
    Printed = QDateTime::currentDateTime();
    PageHeader.add(QStringLiteral("qrlTitle"), QRectF(0, 0, 300, 24), QString(), true).size = 18;
    PageHeader.add(QStringLiteral("qrlTitle2"), QRectF(300, 0, 400, 24), QString(), true).size = 18;
    PageHeader.height = 34;
    PageHeader.lines.push_back(QLineF(0, 28, 0, 28)); // widened by Finish
    PageFooter.height = 52;
}

// Call it before Finish, which places the header and footer by ContentWidth.
void Report::SetPaper(const QPageSize& paper) {
    Paper = paper;
    if (paper.id() == QPageSize::Letter)
        LeftMargin = 10;
}

QSizeF Report::PageSize() const {
    const QSizeF in = Paper.size(QPageSize::Inch);
    // Letter, 8.5 by 11 inches, becomes 816 by 1056 units, with the two swapped for landscape.
    const QSizeF s(in.width() * 96, in.height() * 96);
    return Orientation == QPageLayout::Landscape ? s.transposed() : s;
}

void Report::Finish() {
    const double w = ContentWidth();
    // Neither pointer is checked: the constructor's two labels and its first line must stay in
    // PageHeader.
    Label* t = PageHeader.label(QStringLiteral("qrlTitle"));
    Label* t2 = PageHeader.label(QStringLiteral("qrlTitle2"));
    t->text = Title;
    const double tw = QFontMetricsF(LabelFont(*t)).horizontalAdvance(Title);
    t->rect.setWidth(tw + 2);
    // The title text follows the heading with a blank's room.
    t2->rect = QRectF(tw + 8, 0, std::max(10.0, w - tw - 8), t->rect.height());
    // A long path keeps its end: the file name is what the reader looks for. A
    // name too wide for the room on its own is set smaller rather than cut.
    const QFontMetricsF fm2(LabelFont(*t2));
    const qsizetype slash = std::max(Title2.lastIndexOf(QLatin1Char('/')), Title2.lastIndexOf(QLatin1Char('\\')));
    const QString tail = slash >= 0 ? QString(QChar(0x2026)) + Title2.mid(slash) : Title2;
    // Shrinking is needed only when the ellipsis and file name alone are too wide. The full Title2
    // is tried first because tail can be the longer one, as "…/a.txt" is against "/a.txt".
    t2->fit = fm2.horizontalAdvance(tail) > t2->rect.width();
    t2->text = t2->fit ? (fm2.horizontalAdvance(Title2) <= t2->rect.width() ? Title2 : tail)
                       : elideLeft(Title2, fm2, t2->rect.width());
    PageHeader.lines[0] = QLineF(0, 28, w, 28);

    // Footer: page number, print date, user and the signature line.
    Band& f = PageFooter;
    // Removing its own labels by name lets Finish run again without doubling them and spares
    // labels a form has added. The lines carry no names, so all of them are cleared.
    f.labels.erase(std::remove_if(f.labels.begin(), f.labels.end(),
                                  [](const Label& l) {
                                      return l.name == QLatin1String("qrlPageNum") ||
                                             l.name == QLatin1String("lblPrinted") ||
                                             l.name == QLatin1String("qrsDate") ||
                                             l.name == QLatin1String("lblGeneratedBy") ||
                                             l.name == QLatin1String("qrlUserName") ||
                                             l.name == QLatin1String("lblSignature");
                                  }),
                   f.labels.end());
    f.lines.clear();
    f.lines.push_back(QLineF(0, 2, w, 2));
    f.add(QStringLiteral("lblPrinted"), QRectF(0, 10, 50, 14), QStringLiteral("Printed:"));
    f.add(QStringLiteral("qrsDate"), QRectF(52, 10, 150, 14), Printed.toString(QStringLiteral("dd MMM yyyy hh:mm")));
    f.add(QStringLiteral("lblGeneratedBy"), QRectF(w * 0.36, 10, 80, 14), QStringLiteral("Generated by:"));
    f.add(QStringLiteral("qrlUserName"), QRectF(w * 0.36 + 82, 10, 140, 14), UserName);
    f.add(QStringLiteral("lblSignature"), QRectF(w * 0.36, 32, 80, 14), QStringLiteral("Signature:"));
    f.lines.push_back(QLineF(w * 0.36 + 82, 44, w * 0.36 + 260, 44));
    f.add(QStringLiteral("qrlPageNum"), QRectF(w - 120, 10, 120, 14)).align = Qt::AlignRight;
    f.height = std::max(f.height, 52.0);
}

void Report::footerText(int page) {
    // The label exists only after Finish; without it the footer carries no page number.
    Label* l = PageFooter.label(QStringLiteral("qrlPageNum"));
    if (!l)
        return;
    l->text = PageNumber <= 0 ? strctPage + QStringLiteral(" %1").arg(page)
                              : strctPage + QStringLiteral(" %1 of %2").arg(page).arg(PageNumber);
}

int Report::Prepare() {
    // Reset first, so that a repeated count does not work with the total of an earlier one.
    PageNumber = -1;
    PageNumber = run(nullptr, {});
    return PageNumber;
}

void Report::Render(QPagedPaintDevice& device) {
    // The report adds its own margins, so the origin must be the corner of the paper and not that
    // of the printable area.
    if (auto* printer = dynamic_cast<QPrinter*>(&device))
        printer->setFullPage(true);
    device.setPageLayout(QPageLayout(Paper, Orientation, QMarginsF(0, 0, 0, 0)));
    QPainter painter(&device);
    if (!painter.isActive())
        throw std::runtime_error("The report cannot be written to its output.");
    // At 600 dpi a Letter page is 5100 dots wide, so the scale is 5100 / 816 = 6.25.
    const double scale = device.width() / PageSize().width();
    Render(painter, scale, [&device] { device.newPage(); });
}

void Report::Render(QPainter& painter, double scale, const std::function<void()>& newPage) {
    painter.save();
    painter.scale(scale, scale);
    run(&painter, newPage);
    painter.restore();
}

void Report::paintBand(QPainter* p, const Band& band, double top, double height) const {
    // The counting pass comes here without a painter; run does the measuring itself, so nothing is
    // lost.
    if (!p)
        return;
    p->save();
    p->translate(LeftMargin, top);
    p->setPen(QPen(band.lineColour, 0.75));
    for (const QLineF& l : band.lines)
        p->drawLine(l);
    for (const ChartBox& c : band.charts)
        if (c.enabled)
            PaintChart(*p, c.rect, c.chart);
    for (const Label& l : band.labels) {
        if (!l.enabled || l.text.isEmpty())
            continue;
        const LabelLines ll = LayOutLabel(l);
        p->setFont(ll.font);
        p->setPen(l.colour);
        const QFontMetricsF fm(ll.font);
        // One line in a smaller fitted font keeps the row's baseline.
        double y = l.rect.top() + (ll.lines.size() == 1 ? QFontMetricsF(LabelFont(l)).ascent() : fm.ascent());
        for (const QString& line : ll.lines) {
            // A line starting below the given height is dropped, and one starting above it is
            // drawn whole. This matters for bands that run cut short at the footer.
            if (y - fm.ascent() > height)
                break;
            double x = l.rect.left();
            if (l.align & Qt::AlignRight)
                x = l.rect.right() - fm.horizontalAdvance(line);
            else if (l.align & Qt::AlignHCenter)
                x = l.rect.left() + (l.rect.width() - fm.horizontalAdvance(line)) / 2;
            p->drawText(QPointF(x, y), line);
            y += ll.lineHeight;
        }
    }
    p->restore();
}

int Report::run(QPainter* painter, const std::function<void()>& newPage) {
    // Called in both passes, which makes it the place to rewind the data source: otherwise
    // NeedData would find no rows left when painting.
    if (BeforePrint)
        BeforePrint();
    const QSizeF page = PageSize();
    // Letter in portrait with the default margins and footer gives 1056 - 38 - 52 = 966 as the
    // lower limit for rows.
    const double footerTop = page.height() - BottomMargin - PageFooter.height;
    int pageNo = 1;
    double y = 0;
    double pageBodyTop = 0;

    auto paintNext = [&](const Band& band) {
        const double h = band.layoutHeight();
        paintBand(painter, band, y, h);
        y += h;
    };
    // The title comes on the first page only; the column header on every page of rows.
    auto startPage = [&](bool title, bool columnHeader) {
        // The painter already stands on the first page, so only later ones ask for a new sheet,
        // and the counting pass asks for none.
        if (pageNo > 1 && painter && newPage)
            newPage();
        y = TopMargin;
        paintNext(PageHeader);
        if (title && !TitleBand.empty())
            paintNext(TitleBand);
        if (columnHeader && !ColumnHeader.empty())
            paintNext(ColumnHeader);
        pageBodyTop = y;
    };
    auto endPage = [&] {
        footerText(pageNo);
        paintBand(painter, PageFooter, footerTop, PageFooter.height);
    };
    auto placeBand = [&](const Band& band, bool columnHeader) {
        const double h = band.layoutHeight();
        // A band taller than a whole page is printed clipped rather than pushed on forever.
        if (y + h > footerTop && y > pageBodyTop) {
            endPage();
            ++pageNo;
            startPage(false, columnHeader);
        }
        paintBand(painter, band, y, std::min(h, footerTop - y));
        // y advances by the full height even after clipping, so whatever follows an oversized band
        // starts a new page.
        y += h;
    };

    startPage(true, true);
    // NeedData refills the same Detail band, so each row is measured afresh and may differ in
    // height.
    while (NeedData && NeedData(Detail))
        placeBand(Detail, true);
    if (!Summary.empty())
        placeBand(Summary, false);
    // placeBand closes a page only when it starts another, so the last footer is painted here,
    // even for a report without rows.
    endPage();
    return pageNo;
}

} // namespace tav::report
