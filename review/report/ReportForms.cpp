/*
 * Builds the printed forms from records, grids and page state. Each builder creates its report,
 * places named labels in the bands and then changes text or visibility by looking those names up
 * again, so a label has to exist before it is adjusted. List forms store their rows as one flat
 * run of strings in SomeList, and the NeedData handler deals them out to the detail labels in the
 * order of DetailLabels. The number of strings a builder appends per row must therefore equal its
 * number of columns. Charts are prepared as data and put into a band once complete.
 */
#include "review/report/ReportForms.h"
#include "platform/OwnFiles.h"

#include "analysis/calibration/Calibration.h"
#include "analysis/method/MethodPageState.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/ResultRows.h"
#include "engine/prep/SamplesPrep.h"
#include "platform/DateTime.h"
#include "platform/StringTable.h"
#include "platform/Texts.h"
#include "records/CheckActionField.h"
#include "records/MethodRecords.h"
#include "records/ResultRecords.h"
#include "records/RecordBytes.h"
#include "records/Setup.h"
#include "records/TVTypesLib.h"
#include "treegrid/tree/Tree.h"

#include <QFile>
#include <QFontMetricsF>
#include <cmath>

namespace tav::report {

namespace {

constexpr double kRowFont = 10;

// A caption and its value label on one line of a title band.
void pair(Band& b, const QString& captionName, const QString& caption, const QString& valueName, double x,
          double y, double captionWidth, double valueWidth, const QString& value = QString()) {
    // The value starts 4 units after the caption's width. Callers that do not know the value yet
    // leave it empty and fill it later through setText by the value's name.
    b.add(captionName, QRectF(x, y, captionWidth, 15), caption).size = kRowFont;
    Label& v = b.add(valueName, QRectF(x + captionWidth + 4, y, valueWidth, 15), value);
    v.size = kRowFont;
    v.fit = true; // a value prints whole
}

void setEnabled(Band& b, std::initializer_list<const char*> names, bool on) {
    // A name the band does not hold is passed over silently, so a misspelt name shows up only as a
    // label that keeps its old state.
    for (const char* n : names)
        if (Label* l = b.label(QLatin1String(n)))
            l->enabled = on;
}

void setText(Band& b, const char* name, const QString& text) {
    // Only the text changes. A label that was switched off stays off, which is why the branches
    // that reuse a line call setEnabled as well.
    if (Label* l = b.label(QLatin1String(name)))
        l->text = text;
}

// Column headers and detail labels side by side.
void columns(ListReport& r, const std::vector<std::pair<QString, QString>>& cols, const std::vector<double>& widths,
             double rowHeight = 15) {
    // x is the left edge of the current column. With widths 42, 38 and 38 the columns start at 0,
    // 42 and 80, and each label is 3 units narrower than its column to leave a gap. widths is read
    // by the index of cols without a check, so it needs at least as many entries.
    double x = 0;
    for (size_t i = 0; i < cols.size(); ++i) {
        // The header label is named after its detail label with "hdr" in front. CalibrationReport
        // relies on this to find and rename two headers afterwards.
        Label& h = r.ColumnHeader.add(QStringLiteral("hdr") + cols[i].second, QRectF(x, 4, widths[i] - 3, 14),
                                      cols[i].first, true);
        h.size = kRowFont;
        h.wrap = true;
        Label& d = r.Detail.add(cols[i].second, QRectF(x, 1, widths[i] - 3, rowHeight - 2));
        d.size = kRowFont;
        d.fit = true; // a cell prints whole
        // This order decides which string of a row goes into which column, so the builders append
        // their cells in the same order as cols.
        r.DetailLabels << cols[i].second;
        x += widths[i];
    }
    r.ColumnHeader.height = 20;
    r.ColumnHeader.lines.push_back(QLineF(0, 19, x, 19));
    r.Detail.height = rowHeight;
}

void frame(Report& r, const QString& title, const QString& title2, const ReportContext& c) {
    // The builders that spread their layout over the page call this before they ask for
    // ContentWidth(), so the paper is already set when positions are worked out.
    r.Title = title;
    r.Title2 = title2;
    r.UserName = c.userName;
    r.Printed = c.printed;
    r.SetPaper(c.paper);
}

} // namespace

// Both handlers capture this, so they belong to the object at its present address; a copied or
// moved report would still work on the old one. The builders keep the report behind a unique_ptr,
// which leaves the address alone when ownership passes on.
ListReport::ListReport() {
    // Starting again at the first string lets the same report be run more than once, for example
    // for a preview and then for paper.
    BeforePrint = [this] { CurrentIndex = 0; };
    // Fills one detail row per call and returns false once the list is used up. With 11 labels and
    // 33 strings, three calls read from indexes 0, 11 and 22 and set Progress to 33, 66 and 100;
    // the fourth call ends the list.
    NeedData = [this](Band& detail) {
        const int k = int(DetailLabels.size());
        // Without labels the index would never advance and the rows would never end, so this case
        // finishes at once. It also keeps an empty list away from the division below.
        if (k == 0 || CurrentIndex >= SomeList.size()) {
            Progress = 100;
            return false;
        }
        for (int i = 0; i < k; ++i)
            if (Label* l = detail.label(DetailLabels[i]))
                l->text = SomeList.value(CurrentIndex + i);
        // The product is formed in 64 bits, as a long list times 100 could exceed an int.
        Progress = int((qint64(CurrentIndex) * 100 + k * 100) / SomeList.size());
        CurrentIndex += k;
        return true;
    };
}

// ---------------------------------------------------------------- sequence and QC

std::unique_ptr<ListReport> SequenceReport(const QString& title, const TStringTable& grid, const TSetup* setup,
                                           const ReportContext& context) {
    auto r = std::make_unique<ListReport>();
    frame(*r, QStringLiteral("Analysis Sequence Report"), title, context);
    // The value labels here are created empty. Their texts come from setup further down, once the
    // band is laid out.
    Band& t = r->TitleBand;
    t.add(QStringLiteral("lblGeneral"), QRectF(0, 4, 300, 16), QStringLiteral("General Details"), true).size = 12;
    pair(t, QStringLiteral("lblInstType"), QStringLiteral("Instrument Type"), QStringLiteral("qrlInstType"), 0, 24,
         110, 260);
    pair(t, QStringLiteral("lblAutosamplerType"), QStringLiteral("AutoSampler Type"),
         QStringLiteral("qrlAutosamplerType"), 0, 40, 110, 260);
    pair(t, QStringLiteral("lblTrayType"), QStringLiteral("Tray Type"), QStringLiteral("qrlTrayType"), 0, 56, 110, 260);
    t.add(QStringLiteral("lblAnalyses"), QRectF(0, 80, 300, 16), QStringLiteral("Analyses for current Session"), true)
        .size = 12;
    t.height = 100;

    static const std::array<QString, 6> models = {QStringLiteral("Atomic Absorption"), QStringLiteral("Brandolin"),
                                                  QStringLiteral("Corvath"), QStringLiteral("Ostrel"),
                                                  QStringLiteral("Keldermont"), QString()};
    // The sampler type is the position in this list: 0 prints "None" and 1 prints "46.110". The
    // range test below guards the direct indexing.
    static const std::array<QString, 6> samplers = {QStringLiteral("None"),   QStringLiteral("46.110"),
                                                    QStringLiteral("46.220"), QStringLiteral("46.330"),
                                                    QStringLiteral("CETAC"),  QStringLiteral("46.440")};
    if (setup) {
        setText(t, "qrlInstType", QStringLiteral("Tavorine ") + NameOf(models, setup->InstType));
        // Other sampler types keep the form's own text.
        if (setup->SampType >= 0 && setup->SampType < int(samplers.size()))
            setText(t, "qrlAutosamplerType", samplers[size_t(setup->SampType)]);
        setText(t, "qrlTrayType", setup->TrayFile);
    } else {
        // Without a setup only the prefix is printed for the instrument, and the sampler and tray
        // values stay empty.
        setText(t, "qrlInstType", QStringLiteral("Tavorine "));
    }

    columns(*r,
            {{"Line #", "qrlLineN"},
             {"Pos", "qrlSPos"},
             {"Runs", "qrlRuns"},
             {"Type", "qrlType"},
             {"Name /  Conc", "qrlName"},
             {"ID  /  Action", "qrlID"},
             {"Mass", "qrlMass"},
             {"Volume", "qrlVolume"},
             {"Dil Factor", "qrlDilution"},
             {"Mass 2", "qrlMass2"},
             {"Vol 2", "qrlVol2"}},
            {42, 38, 38, 66, 110, 110, 62, 62, 64, 62, 64});
    // Row 0 holds the headings, so data starts at 1. The list ends at the first row whose column 1
    // is empty, and rows after such a gap are not printed.
    for (int row = 1; row < grid.RowCount() && !grid.Cells(1, row).isEmpty(); ++row) {
        // The line number is not a grid cell. Together with cells 1 to 10 it makes the eleven
        // strings that the eleven columns expect.
        r->SomeList << QString::number(row);
        for (int c = 1; c <= 10; ++c)
            r->SomeList << grid.Cells(c, row);
    }
    r->Finish();
    return r;
}

std::unique_ptr<ListReport> QCReport(const TStringTable& grid, const ReportContext& context) {
    auto r = std::make_unique<ListReport>();
    frame(*r, QStringLiteral("Quality Check and Reslope Definitions"), QString(), context);
    columns(*r,
            {{"Type", "qrlType"},
             {"Name", "qrlName"},
             {"Conc", "qrlConc"},
             {"Minimum", "qrlMin"},
             {"Maximum", "qrlMax"},
             {"Error Action", "qrlAction"},
             {"# of Repeats", "qrlRepeats"},
             {"Repeat From Row", "qrlRow"},
             {"Sampler Pos", "qrlPos"},
             {"Runs", "qrlRuns"}},
            {56, 98, 54, 60, 62, 76, 82, 104, 82, 42});
    // Column 1, the name, marks the end of the table although printing starts at column 0. The ten
    // cells 0 to 9 match the ten columns above.
    for (int row = 1; row < grid.RowCount() && !grid.Cells(1, row).isEmpty(); ++row)
        for (int c = 0; c <= 9; ++c)
            r->SomeList << grid.Cells(c, row);
    r->Finish();
    return r;
}

// ---------------------------------------------------------------- results

const std::array<ResultsColumn, 20> kResultsColumns = {{
    {0, "Pos", "qrlSPos", 28},
    {1, "Runs", "qrlRuns", 34},
    {2, "Type", "qrlType", 48},
    {3, "Name", "qrlName", 70},
    {4, "ID / Action", "qrlID", 69},
    {5, "Conc", "qrlConc", 60},
    {6, "Pk Ht", "qrlPkHt", 60},
    {7, "Pk Area", "qrlPkArea", 62},
    {8, "Baseline", "qrlBaseline", 60},
    {9, "Message", "qrlMessage", 57},
    {10, "Flag", "qrlFlag", 44},
    {11, "Slope/ CFm", "qrlSlope", 52},
    {12, "Intercept", "qrlIntercept", 55},
    {15, "Dilution Factor", "qrlDilution", 47},
    {16, "SD", "qrlSD", 51},
    {17, "RSD", "qrlRSD", 35},
    {18, "Cal", "qrlCFlag", 21},
    {19, "Method", "qrlMethod", 83},
    {20, "Date/Time", "qrlDateTime", 97},
    {23, "Unit", "qrlUnit", 50},
}};

// Gives a long text a place to wrap: "ABCDEFGHIJKLMN" becomes "ABCDEFGHIJ KLMN". At most 30
// characters of the text are kept, 10 before the space and 20 after it, and the rest is dropped.
// Texts of up to 10 characters come back unchanged.
QString SplitLongText(const QString& text) {
    if (text.size() <= 10)
        return text;
    return text.left(10) + QLatin1Char(' ') + text.mid(10, 20);
}

// Reads the user name from the head of the work copy that belongs to the result file. An empty
// file name, a file that does not open, a foreign link and a file that is too short all give an
// empty string, so the caller cannot tell these cases apart.
QString ResultFileUser(const QString& resultFile) {
    if (resultFile.isEmpty())
        return QString();
    // Another account's link in the work copy's place names nobody.
    OwnFile f(WorkCopyName(resultFile));
    try {
        if (!f.open(QIODevice::ReadOnly))
            return QString();
    } catch (const ForeignLinkError&) {
        return QString();
    }
    // The name field takes 21 bytes from offset 11, so 32 bytes are needed. A shorter head is
    // turned away before the field is decoded, which would otherwise read past the buffer.
    const QByteArray head = f.read(11 + 21);
    if (head.size() < 32)
        return QString();
    ShortString<20> user;
    user.read(head.constData(), 11);
    return user.str();
}

std::unique_ptr<ListReport> ResultsReport(const QString& title, const TZQRTree& tree, const QList<bool>& printFormat,
                                          const QString& measuredBy, const ReportContext& context) {
    // Node 0 is never printed, so a tree with one node or none has no rows. The result is then
    // null and callers have to test for it.
    if (tree.CountNodes() <= 1)
        return nullptr;
    auto r = std::make_unique<ListReport>();
    // Orientation and margins are set before ContentWidth() is read below, because the column
    // scale is worked out only once.
    r->Orientation = QPageLayout::Landscape;
    r->LeftMargin = r->RightMargin = 24;
    frame(*r, QStringLiteral("Analysis Report - Filename:"), title, context);
    // The form's widths keep their proportions across the page.
    double total = 0;
    for (const ResultsColumn& c : kResultsColumns)
        total += c.width;
    // The total of 1083 includes columns that are switched off. The visible ones therefore keep
    // the same width whatever the selection is, and the room saved stays free at the right.
    const double scale = r->ContentWidth() / total;
    double x = 0;
    for (const ResultsColumn& c : kResultsColumns) {
        // printFormat is indexed by the column's attribute number, not by its place in the table.
        // A list too short to hold that number counts as switched off.
        const bool on = printFormat.value(c.attribute, false);
        // A hidden column has no width, so the next one moves up to its place. Its labels still
        // get a rectangle at least 1 unit wide, but they are disabled.
        const double w = on ? c.width * scale : 0;
        const QString name = QLatin1String(c.label);
        Label& h = r->ColumnHeader.add(QStringLiteral("hdr") + name, QRectF(x, 2, std::max(1.0, w - 2), 26),
                                       QLatin1String(c.header), true);
        h.size = 9;
        h.wrap = true;
        h.enabled = on;
        Label& d = r->Detail.add(name, QRectF(x, 1, std::max(1.0, w - 2), 13));
        d.size = 9;
        d.enabled = on;
        d.wrap = c.attribute == 3 || c.attribute == 4;
        // Numbers, types and messages print whole, smaller where the column is narrow.
        d.fit = !d.wrap;
        // Hidden columns are listed too, because each row below appends a string for them as well.
        // Leaving them out in just one of the two places would shift the later cells into the
        // wrong columns.
        r->DetailLabels << name;
        x += w;
    }
    r->ColumnHeader.height = 30;
    r->ColumnHeader.lines.push_back(QLineF(0, 29, r->ContentWidth(), 29));
    r->Detail.height = 14;

    for (int i = 1; i < tree.CountNodes(); ++i) {
        const TZQRTreeNode* node = tree.Nodes(i);
        // A missing node, or one whose item is of another type, leaves item null. Its row is then
        // made of empty strings, which keeps the following rows aligned.
        const auto* item = node ? dynamic_cast<const TTreeItem*>(node->Item()) : nullptr;
        for (const ResultsColumn& c : kResultsColumns) {
            QString s;
            if (item && printFormat.value(c.attribute, false)) {
                // The date is read from its own field so that it can be formatted here. The other
                // attributes are fetched by a number one higher than in the column table: Conc has
                // attribute 5 there and is read with Attribute(6).
                if (c.attribute == 20)
                    s = FormatDateTime(QStringLiteral("dd mmm yy hh:nn"), item->Attribute21);
                else
                    s = item->Attribute(c.attribute + 1);
                // The same two columns have wrap set above, so the space put in by SplitLongText
                // lets the text run on to a second line.
                if (c.attribute == 3 || c.attribute == 4)
                    s = SplitLongText(s);
            }
            r->SomeList << s;
        }
    }
    Band& f = r->PageFooter;
    // These labels join whatever the page footer already holds, which is not cleared here.
    f.add(QStringLiteral("lblMeasuredBy"), QRectF(0, 32, 80, 14), QStringLiteral("Measured by:"));
    f.add(QStringLiteral("qrlMeasuredBy"), QRectF(82, 32, 180, 14), measuredBy);
    r->Finish();
    return r;
}

// ---------------------------------------------------------------- method

QString MethodTypeText(int type) {
    static const std::array<QString, 6> names = {QStringLiteral("AtomicAbsorption"), QStringLiteral("Brandolin"),
                                                 QStringLiteral("Corvath"),          QStringLiteral("Ostrel"),
                                                 QStringLiteral("KD"),               QStringLiteral("AA_V3")};
    return QStringLiteral("Tavorine ") + NameOf(names, type);
}

QString MethodModeText(int type, int mode) {
    if (type == mtAtomicAbsorption)
        return NameOf(std::array<QString, 3>{QStringLiteral("Absorption"), QStringLiteral("Reference"),
                                             QStringLiteral("Transmission Loss")},
                      mode);
    // This type has a single mode, so the mode argument is ignored.
    if (type == mtBrandolin)
        return QStringLiteral("Emission");
    return NameOf(std::array<QString, 3>{QStringLiteral("Ratio"), QStringLiteral("Reference"),
                                         QStringLiteral("Emission")},
                  mode);
}

QString MethodGainText(int type, int gain) {
    // The gain is stored as a position in a list, not as the factor itself: position 2 means 10
    // for the atomic absorption type and 100 for the others.
    if (type == mtAtomicAbsorption)
        return NameOf(std::array<QString, 4>{"1", "3", "10", "30"}, gain);
    return NameOf(std::array<QString, 4>{"1", "10", "100", "1000"}, gain);
}

// The method page's text, so the page, the reports and the result details agree.
QString LampCurrentText(int value, int scale) { return TMethodPageState::LampCurrentText(value, scale); }

QString VaporisationCaption() { return strctVaporisation + QStringLiteral(" (min)"); }
QString DesorbCaption() { return strctDesorb + QStringLiteral(" (s)"); }

QString ElementText(int element) {
    // -1 is the mark for no element and is answered before the list is consulted.
    if (element == -1)
        return strctNotspecified;
    return NameOf(std::array<QString, 5>{"As", "Se", "Sb", "Te", "Bi"}, element);
}

// Places the labels for all method types first, then fills and enables those that fit the given
// type. Adding a type means adding a branch at the end, while the positions stay common to all.
std::unique_ptr<Report> MethodReport(const QString& title, const TMethodRec& m, const QString& library,
                                     bool useAsOstrel, const ReportContext& context) {
    auto r = std::make_unique<Report>();
    frame(*r, QStringLiteral("Method Set-up Report:"), title, context);
    Band& b = r->TitleBand;
    const double w = r->ContentWidth();
    // The page is split into two halves. Caption, gap and value together take w / 2 - 8, so a
    // value on the left ends 8 units before the right half begins.
    const double cw = 170, vw = w / 2 - cw - 12, x2 = w / 2;
    auto yes = [](bool v) { return v ? strctYes : strctNo; };

    b.add(QStringLiteral("lblSection1"), QRectF(0, 4, w, 16), QStringLiteral("Name, Time, Originator/Modifier"), true)
        .size = 12;
    double y = 24;
    pair(b, "lblMethodName", "Method Name :", "qrlMethodName", 0, y, cw, vw, m.MthName.str());
    pair(b, "lblLastModified", "Last Modified :", "qrlLastModified", x2, y, cw, vw,
         FormatDateTime(QString::fromLatin1(kDatePattern), m.MthLastModified));
    y += 16;
    pair(b, "lblModifiedBy", "Modified by :", "qrlModifiedBy", 0, y, cw, vw, m.MthAuthorisedBy.str());
    pair(b, "lblMethodHistory", "Method History :", "qrlMethodHistory", x2, y, cw, vw, library);
    y += 16;
    pair(b, "lblMethodTitle", "Method Title :", "qrlMethodTitle", 0, y, cw, w - cw - 4, m.MthTitle.str());

    y += 26;
    b.add(QStringLiteral("lblSection2"), QRectF(0, y, w, 16), QStringLiteral("Method Parameters"), true).size = 12;
    y += 20;
    // Kept so that the right column can start at the same height once the left one has been laid
    // out.
    const double top2 = y;
    pair(b, "lblMethodType", "Method Type :", "qrlMethodType", 0, y, cw, vw, MethodTypeText(m.MthType));
    y += 16;
    pair(b, "lblUnit", "Unit :", "qrlUnit", 0, y, cw, vw, NameOf(CalUnits, m.MthUnit));
    y += 16;
    pair(b, "lblAutoRange", "Allow Auto-Range :", "qrlAutoRange", 0, y, cw, vw, m.MthAutorange.str());
    y += 16;
    pair(b, "lblGain", "Gain :", "qrlGain", 0, y, cw, vw, MethodGainText(m.MthType, m.MthGain));
    y += 16;
    pair(b, "lblMode", "Mode :", "qrlMode", 0, y, cw, vw, MethodModeText(m.MthType, m.MthMode));
    y += 16;
    pair(b, "lblMMode", "Measurement Mode :", "qrlMMode", 0, y, cw, vw, m.MthMeasureMode.str());
    y += 16;
    pair(b, "lblBaselineCT", "Baseline Check Type :", "qrlBaselineCT", 0, y, cw, vw, m.MthBaseCheckType.str());
    y += 16;
    pair(b, "lblBaselineCV", "Baseline Check Value:", "qrlBaselineCV", 0, y, cw, vw,
         QString::number(m.MthBaseCheckValue));
    y += 16;
    pair(b, "lblFilterFactor", "Filter Factor :", "qrlFilterFactor", 0, y, cw, vw, QString::number(m.MthFilterFactor));
    y += 16;
    pair(b, "lblAutoZero", "Auto Zero:", "qrlAutoZero", 0, y, cw, vw, yes(m.MthAutozero));
    y += 16;
    pair(b, "lblNegRes", "Allow Negative Results:", "qrlNegRes", 0, y, cw, vw, yes(m.MthAllowNegRes));
    y += 16;
    pair(b, "lblBlankSub", "Blank Subtraction:", "qrlBlankSub", 0, y, cw, vw, yes(m.MthBlankSub));
    // The left column sets where the next section begins: its twelve rows take 192 units, while
    // the right one ends at 168 with its wider gap. Rows added on the right beyond that difference
    // would run into the next heading.
    const double bottomLeft = y + 16;

    y = top2;
    pair(b, "lblIdleActionsOn", "Idle Actions Active:", "qrlIdleActionsOn", x2, y, cw, vw, yes(m.MthIdleActive));
    y += 16;
    pair(b, "lblIdleAfter", "- Idle After :", "qrlIdleAfter", x2, y, cw, vw,
         QString::number(m.MthIdlePeriod) + QStringLiteral(" mins"));
    y += 16;
    pair(b, "lblPump1Off", "- Switch off Pump 1:", "qrlPump1Off", x2, y, cw, vw, yes(m.MthIdlePump1));
    y += 16;
    pair(b, "lblPump2Off", "- Switch off Pump 2 :", "qrlPump2Off", x2, y, cw, vw, yes(m.MthIdlePump2));
    y += 16;
    pair(b, "lblAnalysisOff", "- Switch off Analysis Gas :", "qrlAnalysisOff", x2, y, cw, vw, yes(m.MthIdleGas1));
    y += 16;
    pair(b, "lblDryerOff", "- Switch off Dryer Gas:", "qrlDryerOff", x2, y, cw, vw, yes(m.MthIdleGas2));
    y += 24;
    pair(b, "lblORaction", "Over Range Action:", "qrlORaction", x2, y, cw, vw,
         NameOf(OverRangeActionNames, m.MthOvrAction));
    y += 16;
    pair(b, "lblSamplerPos", "- Blank/Wash Sampler Pos:", "qrlSamplerPos", x2, y, cw, vw,
         QString::number(m.MthOvrPos));
    y += 16;
    pair(b, "lblRepeats", "- # Repeats:", "qrlRepeats", x2, y, cw, vw, QString::number(m.MthOvrRep));
    y += 16;
    pair(b, "lblBlankPkh", "- Blank Pk Height:", "qrlBlankPkh", x2, y, cw, vw,
         QString::number(double(m.MthOvrPkHt), 'f', 2));
    // Sampler position and repeats apply to over range actions 1 and 2, the blank peak height to
    // action 1 alone. For other actions these lines are switched off, though their values are set.
    const bool wash = m.MthOvrAction == 1 || m.MthOvrAction == 2;
    setEnabled(b, {"lblSamplerPos", "qrlSamplerPos", "lblRepeats", "qrlRepeats"}, wash);
    setEnabled(b, {"lblBlankPkh", "qrlBlankPkh"}, m.MthOvrAction == 1);

    y = bottomLeft + 10;
    b.add(QStringLiteral("lblSection3"), QRectF(0, y, w, 16), QStringLiteral("Instrument Parameters"), true).size = 12;
    y += 20;
    const double top3 = y;
    // The values of this section are left empty here, because what the lines mean depends on the
    // method type. They are filled after the layout is complete.
    pair(b, "lblDelay", "Delay Period (s) :", "qrlDelay", 0, y, cw, vw);
    y += 16;
    pair(b, "QRLabel16", "Analysis Period (s) :", "qrlAnalysis", 0, y, cw, vw);
    y += 16;
    pair(b, "QRLabel17", "Memory Period (s) :", "qrlMemory", 0, y, cw, vw);
    y += 16;
    pair(b, "QRLabel19", "Pump 1 Speed (%) :", "qrlPump1Speed", 0, y, cw, vw);
    y += 16;
    pair(b, "QRLabel20", "Pump 2 Speed (%) :", "qrlPump2Speed", 0, y, cw, vw);
    y += 16;
    pair(b, "QRLabel21", "Valve Flush :", "qrlValveFlush", 0, y, cw, vw);
    const double bottom3 = y + 16;
    y = top3;
    pair(b, "lblElement", "Element :", "qrlElement", x2, y, cw, vw);
    y += 16;
    pair(b, "lblPrimary", "Lamp Primary Current (mA) :", "qrlPrimary", x2, y, cw, vw);
    y += 16;
    pair(b, "lblBoost", "Lamp Boost Current (mA) :", "qrlBoost", x2, y, cw, vw);
    y += 16;
    pair(b, "lblFlush", "Flush Period (s) :", "qrlFlush", x2, y, cw, vw);
    y += 16;
    pair(b, "lblHeat", "Heat Period (s) :", "qrlHeat", x2, y, cw, vw);
    y += 16;
    pair(b, "lblCool", "Cool Period (s) :", "qrlCool", x2, y, cw, vw);
    y += 16;
    pair(b, "lblUseAsOstrel", "Use As Tavorine Ostrel :", "qrlUseAsOstrel", x2, y, cw, vw,
         useAsOstrel ? strctYes : QString());
    // The band ends 8 units below the longer column. The left one has six rows and ends at 96 from
    // top3, the right one has seven and ends at 112.
    b.height = std::max(bottom3, y + 16) + 8;
    // The right column starts fully switched off, and the type branches at the end enable what
    // they need. A type without a branch there shows none of it.
    setEnabled(b,
               {"lblElement", "qrlElement", "lblPrimary", "qrlPrimary", "lblBoost", "qrlBoost", "lblFlush", "qrlFlush",
                "lblHeat", "qrlHeat", "lblCool", "qrlCool", "lblUseAsOstrel", "qrlUseAsOstrel"},
               false);

    auto num = [](int v) { return QString::number(v); };
    if (m.MthType == mtKD) {
        // The trap timings under the captions of the trap.
        const TOrlakPeriod& o = m.MthOrlakTime;
        setText(b, "qrlDelay", num(o.pDelay));
        setText(b, "QRLabel16", strctInjection);
        setText(b, "qrlAnalysis", num(o.InjectionCount));
        setText(b, "QRLabel17", VaporisationCaption());
        setText(b, "qrlMemory", num(o.pVaporisation));
        setText(b, "QRLabel19", QStringLiteral("Flush Period (s) :"));
        setText(b, "qrlPump1Speed", num(o.pFlush));
        setText(b, "QRLabel20", DesorbCaption());
        setText(b, "qrlPump2Speed", num(o.pDesorb));
        setText(b, "QRLabel21", QStringLiteral("Cool Period (s) :"));
        setText(b, "qrlValveFlush", num(o.pCool));
    } else {
        setText(b, "qrlDelay", num(m.MthTime.pDelay));
        setText(b, "qrlAnalysis", num(m.MthTime.pAnalysis));
        setText(b, "qrlMemory", num(m.MthTime.pMemory));
        // The speeds are stored as positions in this list, not as percentages.
        static const std::array<QString, 3> speeds = {"10%", "50%", "100%"};
        setText(b, "qrlPump1Speed", NameOf(speeds, m.MthPump1Speed));
        setText(b, "qrlPump2Speed", NameOf(speeds, m.MthPump2Speed));
        // Only 0 and 1 have a text; another stored value leaves the line blank.
        setText(b, "qrlValveFlush", m.MthValveFlush == 0 ? strctOff : m.MthValveFlush == 1 ? strctOn : QString());
        setText(b, "qrlElement", ElementText(m.MthLampCurrent.Element));
        setText(b, "qrlPrimary", LampCurrentText(m.MthLampCurrent.PrimaryC, 40));
        setText(b, "qrlBoost", LampCurrentText(m.MthLampCurrent.BoostC, 60));
    }
    // These three are filled for all types, but whether they print is decided below. They come
    // from MthGTime, while the flush and cool periods in the left column of the KD form come from
    // MthOrlakTime.
    setText(b, "qrlFlush", num(m.MthGTime.pFlush));
    setText(b, "qrlHeat", num(m.MthGTime.pHeat));
    setText(b, "qrlCool", num(m.MthGTime.pCool));
    // With useAsOstrel set, the line saying so is shown and the flush, heat and cool lines stay
    // hidden; otherwise it is the other way round.
    if (m.MthType == mtCorvath) {
        if (useAsOstrel)
            setEnabled(b, {"lblUseAsOstrel", "qrlUseAsOstrel"}, true);
        else
            setEnabled(b, {"lblFlush", "qrlFlush", "lblHeat", "qrlHeat", "lblCool", "qrlCool"}, true);
    } else if (m.MthType == mtBrandolin) {
        setEnabled(b, {"lblElement", "qrlElement", "lblPrimary", "qrlPrimary", "lblBoost", "qrlBoost"}, true);
    } else if (m.MthType == mtKD) {
        setEnabled(b, {"lblFlush", "qrlFlush", "lblHeat", "qrlHeat", "lblCool", "qrlCool"}, true);
    }

    // Notes: the stored text up to its first zero, one line per line break.
    Band& s = r->Summary;
    s.add(QStringLiteral("lblNotes"), QRectF(0, 6, w, 16), QStringLiteral("Notes"), true).size = 12;
    QString notes = m.notes();
    // The pairs are replaced first. If single carriage returns went first, each pair would turn
    // into two line breaks and the notes would gain blank lines.
    notes.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Label& memo = s.add(QStringLiteral("qrmNotes"), QRectF(0, 26, w, 16), notes);
    memo.size = kRowFont;
    memo.wrap = true;
    s.height = 44;
    r->Finish();
    return r;
}

// ---------------------------------------------------------------- calibration

std::unique_ptr<ListReport> CalibrationReport(const TCalibration& cal, const QString& title,
                                              const ReportContext& context) {
    // Takes the texts as they stand in the page's boxes, so the print shows the same digits as the
    // page. Nothing is calculated anew; only the start of the fit line is adjusted further down.
    auto r = std::make_unique<ListReport>();
    frame(*r, QStringLiteral("Calibration Report -"), title, context);
    const double w = r->ContentWidth();
    Band& b = r->TitleBand;
    const double cw = 160, vw = w / 2 - cw - 12, x2 = w / 2;
    b.add(QStringLiteral("lblGeneral"), QRectF(0, 4, w, 16), QStringLiteral("General Details"), true).size = 12;
    double y = 24;
    pair(b, "lblMthName", "Method Name:", "qrlMthName", 0, y, cw, vw, cal.MthFileName);
    pair(b, "lblCalibrationNum", "Calibration #:", "qrlCalibrationNum", x2, y, cw, vw, cal.cbxCalView.text());
    y += 16;
    pair(b, "lblFitType", "Fit Type :", "qrlFitType", 0, y, cw, vw, cal.cbxCalFitType.text());
    pair(b, "lblUnit", "Unit :", "qrlUnit", x2, y, cw, vw, cal.cbxCalUnit.text());
    y += 16;
    pair(b, "QRLabel5", "Slope :", "qrlSlope", 0, y, cw, vw, cal.ebxCalSlope.text);
    pair(b, "lblMeasuredby", "Measured By :", "qrlMeasuredby", x2, y, cw, vw, cal.ebxCalMeasuredBy.text);
    y += 16;
    pair(b, "QRLabel6", "Y Intercept :", "qrlYintercept", 0, y, cw, vw, cal.ebxCalYIntercept.text);
    pair(b, "lblReslopeFct", "Reslope %:", "qrlReslopeFct", x2, y, cw, vw, cal.ebxReslopeFct.text);
    y += 16;
    pair(b, "QRLabel7", "Correlation Coefficient :", "qrlCC", 0, y, cw, vw, cal.ebxCalCC.text);
    y += 16;
    // This line and the next are reserved for all fit types but start switched off. The branches
    // by fit name below give them a caption, a value or both and enable them.
    pair(b, "QRLabel19", "Mean Blank Response:", "qrlMeanBlank", 0, y, cw, vw);
    y += 16;
    pair(b, "QRLabel22", "% Recovery of Lowest Std:", "qrlRecovery", 0, y, cw, vw);
    setEnabled(b, {"QRLabel19", "qrlMeanBlank", "QRLabel22", "qrlRecovery"}, false);
    y += 24;
    b.add(QStringLiteral("lblStandards"), QRectF(0, y, w, 16), QStringLiteral("Definition of Standards"), true).size =
        12;
    b.height = y + 20;

    columns(*r,
            {{"Include", "qrlInclude"},
             {"Pos", "qrlSPos"},
             {"Runs", "qrlRuns"},
             {"Conc", "qrlConc"},
             {"Pk Ht", "qrlPkHt"},
             {"Pk Area", "qrlPkArea"},
             {"Res %", "qrlResPC"},
             {"Res Conc", "qrlResConc"},
             {"Date/Time", "qrlDateTime"}},
            {56, 44, 40, 76, 92, 76, 64, 76, 150});
    // These names were formed by columns() from the detail labels in the list above. The pointers
    // are used without a test, so renaming one of those detail labels must be followed here.
    Label* hPkHt = r->ColumnHeader.label(QStringLiteral("hdrqrlPkHt"));
    Label* hPkArea = r->ColumnHeader.label(QStringLiteral("hdrqrlPkArea"));
    const TStringTable& g = cal.sgrCalibration;
    // The end of this grid is marked by an empty column 0, not by column 1 as in the sequence and
    // quality check grids. The nine cells match the nine columns.
    for (int row = 1; row < g.RowCount() && !g.Cells(0, row).isEmpty(); ++row)
        for (int c = 0; c < 9; ++c)
            r->SomeList << g.Cells(c, row);

    // The chart: points, fit and reslope of the page.
    ChartBox box;
    box.name = QStringLiteral("QRDBChart1");
    box.rect = QRectF(0, 12, w, 300);
    Chart& ch = box.chart;
    // The series are copies of the page's points, so the changes made below for printing leave the
    // calibration itself as it was.
    ChartSeries points{ChartSeries::Points, cal.chart.points, QColor(Qt::red), -1};
    ChartSeries fit{ChartSeries::Line, cal.chart.line, QColor(Qt::blue), -1};
    ChartSeries reslope{ChartSeries::Line, cal.chart.reslope, QColor(Qt::red), -1};
    ch.title = strctRptCalGraphTitle;
    ch.leftTitle = strctSignal;
    ch.bottomTitle = strctConcentrationin + QLatin1Char(' ') + cal.cbxCalUnit.text();

    const QString fitName = cal.cbxCalFitType.text();
    // Fit types are recognised by the name shown in the box, without regard to case. The name must
    // therefore match these strings apart from case, or the form falls back to the general
    // captions.
    auto is = [&fitName](const char* n) { return fitName.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; };
    if (is("Method 1631 (EWSA)") || is("Method 1631 (Least Squares)")) {
        // The values in these three lines still come from the slope, intercept and correlation
        // boxes; only the captions change to what the boxes mean for this fit.
        setText(b, "QRLabel5", QStringLiteral("CFm"));
        setText(b, "QRLabel6", QStringLiteral("SD"));
        setText(b, "QRLabel7", QStringLiteral("RSD %"));
        setEnabled(b, {"QRLabel19", "qrlMeanBlank", "QRLabel22", "qrlRecovery"}, true);
        setText(b, "qrlMeanBlank", cal.ebxMeanBlank.text);
        setText(b, "qrlRecovery", cal.ebxRecovery.text);
        ch.title = QStringLiteral("1631 Method Calibration (Blank Subtracted)");
        hPkHt->text = strctPkHtPkArea;
        hPkArea->text = QStringLiteral("CFx");
    } else if (fitName != QLatin1String("Std Addition")) {
        // This fit shows the recovery but leaves the mean blank line off. A fit named in none of
        // the branches keeps both lines hidden and the usual captions.
        if (is("245.7")) {
            setText(b, "QRLabel5", QStringLiteral("CFm"));
            setText(b, "QRLabel6", QStringLiteral("SD"));
            setText(b, "QRLabel7", QStringLiteral("RSD %"));
            hPkHt->text = strctPkHtPkArea;
            hPkArea->text = QStringLiteral("CFx");
            setEnabled(b, {"QRLabel22", "qrlRecovery"}, true);
            setText(b, "qrlRecovery", cal.ebxRecovery.text);
            ch.title = QStringLiteral("245.7 Method Calibration");
        } else if (is("Least Squares") || is("Quadratic")) {
            setText(b, "QRLabel22", QStringLiteral("R Squared"));
            setEnabled(b, {"QRLabel22", "qrlRecovery"}, true);
            setText(b, "qrlRecovery", cal.ebxRecovery.text);
        }
    } else {
        // For standard addition the two spare lines carry other things: the mean blank box holds
        // the unknown, and the recovery box holds R squared.
        setText(b, "QRLabel19", strctUnknown + QStringLiteral(" :"));
        setEnabled(b, {"QRLabel19", "qrlMeanBlank"}, true);
        setText(b, "qrlMeanBlank", cal.ebxMeanBlank.text);
        setText(b, "QRLabel22", QStringLiteral("R Squared"));
        setEnabled(b, {"QRLabel22", "qrlRecovery"}, true);
        setText(b, "qrlRecovery", cal.ebxRecovery.text);
    }
    const int fitIndex = cal.cbxCalFitType.itemIndex;
    // Starts the line at the axis instead of at its first point. With an intercept of 2, the
    // points (1, 5) and (10, 32) become (0, 2) and (10, 32), still the line y = 3x + 2. If the
    // intercept box does not hold a number, the line stays as it is.
    if (fitIndex == 0 && !fit.values.empty() && fit.values.front().x() != 0) {
        bool ok = false;
        const double intercept = cal.ebxCalYIntercept.text.toDouble(&ok);
        if (ok)
            fit.values.front() = QPointF(0, intercept);
    }
    // Comes after the branches by name, so this caption wins over any they have set for the same
    // line.
    if (fitIndex == 3)
        setText(b, "QRLabel7", strctCurvature);
    // The first point gets the yellow mark, and the left limit is taken from the page. Being
    // fixed, that limit is not rounded out to a whole step.
    if (fitIndex == 4) {
        points.yellowMark = 0;
        ch.xMin = cal.chart.bottomMin;
        ch.leftAxisAtZero = true;
    }
    // The assignment copies the three series, so changes to them have to be made above it. The
    // painter draws in this order, which puts the lines over the points.
    ch.series = {points, fit, reslope};
    r->Summary.charts.push_back(box);
    r->Summary.height = 320;
    r->Finish();
    return r;
}

// ---------------------------------------------------------------- single analysis

std::unique_ptr<Report> SingleAnalysisReport(const TResPointRec& res, const QString& title,
                                             const SingleAnalysisView& view, const ReportContext& context) {
    // The stored record supplies the result's own values, while the view supplies the prepared
    // traces, axis limits and calibration texts.
    const TResCalEvaluation& cal = view.calibration;
    auto r = std::make_unique<Report>();
    frame(*r, QStringLiteral("Single Analysis Report -"), title, context);
    const double w = r->ContentWidth();
    Band& b = r->TitleBand;
    b.add(QStringLiteral("lblGeneral"), QRectF(0, 4, w, 16), QStringLiteral("General Details"), true).size = 12;
    pair(b, "lblMethodName", "Method Name :", "qrlMethodName", 0, 24, 110, w - 120, res.rMethod.MthName.str());
    // The values under their captions.
    const std::array<std::pair<const char*, const char*>, 6> cols = {{{"Name", "qrlName"},
                                                                      {"ID", "qrlID"},
                                                                      {"Conc", "qrlConc"},
                                                                      {"Pk Ht", "qrlPkHt"},
                                                                      {"Pk Area", "qrlPkArea"},
                                                                      {"BaseLine", "qrlBaseLine"}}};
    // Six equal columns share the page: at a width of 720 they are 120 wide and the fourth starts
    // at 360.
    const double cw = w / 6;
    for (size_t i = 0; i < cols.size(); ++i) {
        b.add(QStringLiteral("hdr") + QLatin1String(cols[i].second), QRectF(i * cw, 46, cw - 4, 15),
              QLatin1String(cols[i].first), true)
            .size = kRowFont;
        // Added without text; the values are set by name below, so the names in cols and in those
        // calls have to agree.
        b.add(QLatin1String(cols[i].second), QRectF(i * cw, 62, cw - 4, 15)).size = kRowFont;
    }
    b.lines.push_back(QLineF(0, 60, w, 60));
    setText(b, "qrlName", res.rName.str());
    setText(b, "qrlID", ShownIdOrAction(res.rType, res.rID));
    // A blank standard prints its name, as the details dialog shows it.
    const QString blank = BlankCodeName(res.rConc);
    // "BlankM" is the exception among the blank names: it prints the number, as an ordinary
    // concentration does.
    setText(b, "qrlConc", blank.isEmpty() || blank == QLatin1String("BlankM") ? ResFixed(res.rConc) : blank);
    setText(b, "qrlPkHt", ResFixed(res.rPeakHt));
    setText(b, "qrlPkArea", ResFixed(res.rPeakAr));
    setText(b, "qrlBaseLine", ResFixed(res.rBaseLine));

    // The signal chart.
    ChartBox sig;
    sig.name = QStringLiteral("QRDBChart2");
    sig.rect = QRectF(0, 84, w, 230);
    sig.chart.title = strctSignalGraphTitle;
    sig.chart.leftTitle = strctSignal;
    sig.chart.bottomTitle = strctTime + QStringLiteral("(min)");
    // The replicates first, so the result's own trace lies on top as in the dialog.
    for (size_t i = 1; i < view.traces.size(); ++i)
        sig.chart.series.push_back({ChartSeries::Line, view.traces[i].points, view.traces[i].colour, -1});
    // Trace 0 is the result's own. It is added after the loop, and the loop starts at 1 so that it
    // is not drawn twice. The markers follow and lie above all traces.
    if (!view.traces.empty())
        sig.chart.series.push_back({ChartSeries::Line, view.traces[0].points, view.traces[0].colour, -1});
    if (!view.markers.empty())
        sig.chart.series.push_back({ChartSeries::Points, view.markers, QColor(Qt::black), -1});
    // The limits are fixed only when they span something. Otherwise they stay unset and the chart
    // takes its range from the data.
    if (view.signalMax > view.signalMin) {
        sig.chart.yMin = view.signalMin;
        sig.chart.yMax = view.signalMax;
    }
    // A positive end time fixes the axis from 0, even when the first reading comes later. Without
    // one, the traces decide both ends.
    if (view.timeMax > 0) {
        sig.chart.xMin = 0;
        sig.chart.xMax = view.timeMax;
    }
    b.charts.push_back(sig);

    // Calibration details.
    double y = 326;
    b.add(QStringLiteral("lblCalDetails"), QRectF(0, y, w, 16), QStringLiteral("Calibration Details"), true).size = 12;
    y += 20;
    const double pw = 160, vw = w / 2 - pw - 12, x2 = w / 2;
    const QString fitName = NameOf(FitTypeNames, res.rCalPoints.FitType);
    // Fetches a calibration text by its row number: 2 is the unit, 3 the slope, 4 the intercept, 5
    // the correlation and 6 the reslope. A row that is not there gives an empty text.
    auto detail = [&view](int row) { return view.calDetail.value(row); };
    pair(b, "lblFitType", "Fit Type :", "qrlFitType", 0, y, pw, vw, fitName);
    pair(b, "lblUnit", "Unit :", "qrlUnit", x2, y, pw, vw, detail(2));
    y += 16;
    // The caption names do not match those of CalibrationReport: the slope is QRLabel6 here and
    // QRLabel5 there, the intercept QRLabel7 against QRLabel6, and the correlation QRLabel11
    // against QRLabel7. Code carried over between the two needs its names changed.
    pair(b, "QRLabel6", "Slope :", "qrlSlope", 0, y, pw, vw, detail(3));
    pair(b, "lblMeasuredby", "Measured By :", "qrlMeasuredby", x2, y, pw, vw, res.rCalPoints.MeasuredBy.str());
    y += 16;
    pair(b, "QRLabel7", "Y Intercept :", "qrlYintercept", 0, y, pw, vw, detail(4));
    pair(b, "lblReslopeFct", "Reslope %:", "qrlReslopeFct", x2, y, pw, vw, detail(6));
    y += 16;
    pair(b, "QRLabel11", "Correlation Coefficient :", "qrlCC", 0, y, pw, vw, detail(5));
    y += 16;
    pair(b, "QRLabel19", "Mean Blank :", "qrlMeanBlank", 0, y, pw, vw);
    y += 16;
    pair(b, "QRLabel22", "% Recovery of Lowest Std :", "qrlRecovery", 0, y, pw, vw);
    setEnabled(b, {"QRLabel19", "qrlMeanBlank", "QRLabel22", "qrlRecovery"}, false);
    y += 20;

    ChartBox calBox;
    calBox.name = QStringLiteral("QRDBChart1");
    calBox.rect = QRectF(0, y, w, 250);
    Chart& ch = calBox.chart;
    // Copies again, so the changed first point of the fit does not reach the view's calibration.
    ChartSeries points{ChartSeries::Points, cal.points, QColor(Qt::red), -1};
    ChartSeries fit{ChartSeries::Line, cal.line, QColor(Qt::darkGreen), -1};
    ChartSeries reslope{ChartSeries::Line, cal.reslope, QColor(Qt::red), -1};
    ch.title = strctRptCalGraphTitle;
    ch.leftTitle = strctSignal;
    ch.bottomTitle = strctConcentrationin + QLatin1Char(' ') + NameOf(CalUnits, res.rCalPoints.CalUnit);
    auto is = [&fitName](const char* name) { return fitName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("Method 1631 (EWSA)") || is("Method 1631 (Least Squares)")) {
        setText(b, "QRLabel6", QStringLiteral("CFm"));
        setText(b, "QRLabel7", QStringLiteral("SD"));
        setText(b, "QRLabel11", QStringLiteral("RSD %"));
        setEnabled(b, {"QRLabel19", "qrlMeanBlank", "QRLabel22", "qrlRecovery"}, true);
        setText(b, "qrlMeanBlank", detail(7));
        // The row of the recovery depends on the fit type, so it is looked up instead of being
        // written as a number.
        setText(b, "qrlRecovery", detail(RecoveryDetailRow(res.rCalPoints.FitType)));
        ch.title = QStringLiteral("1631 Method Calibration (Blank Subtracted)");
    } else if (fitName != QLatin1String("Std Addition")) {
        if (is("245.7")) {
            setText(b, "QRLabel6", QStringLiteral("CFm"));
            setText(b, "QRLabel7", QStringLiteral("SD"));
            setText(b, "QRLabel11", QStringLiteral("RSD %"));
            setEnabled(b, {"QRLabel22", "qrlRecovery"}, true);
            setText(b, "qrlRecovery", detail(RecoveryDetailRow(ft2457)));
            ch.title = QStringLiteral("245.7 Calibration");
        } else if (is("Least Squares") || is("Quadratic")) {
            setText(b, "QRLabel22", QStringLiteral("R Squared"));
            setEnabled(b, {"QRLabel22", "qrlRecovery"}, true);
            // Row 7 is R squared for these two fits, whereas the 1631 methods have the mean blank
            // there.
            setText(b, "qrlRecovery", detail(7));
        }
    } else {
        setText(b, "QRLabel19", strctUnknown + QStringLiteral(" :"));
        setEnabled(b, {"QRLabel19", "qrlMeanBlank"}, true);
        // Row 7 holds the unknown for standard addition, which moves R squared to row 8.
        setText(b, "qrlMeanBlank", detail(7));
        setText(b, "QRLabel22", QStringLiteral("R Squared"));
        setEnabled(b, {"QRLabel22", "qrlRecovery"}, true);
        setText(b, "qrlRecovery", detail(8));
    }
    const int fitType = res.rCalPoints.FitType;
    // The same move to the axis as in CalibrationReport, but the intercept comes as a number from
    // the record, so no text has to be parsed.
    if (fitType == 0 && !fit.values.empty() && fit.values.front().x() != 0)
        fit.values.front() = QPointF(0, res.rIntercept);
    if (fitType == 3)
        setText(b, "QRLabel11", strctCurvature);
    if (fitType == 4) {
        // The x-intercept's mark, where the standards cross the axis.
        points.yellowMark = cal.xInterceptIndex;
        ch.leftAxisAtZero = true;
        ch.xMin = view.calBottomMin;
    }
    ch.series = {points, fit, reslope};
    b.charts.push_back(calBox);
    // The chart is 250 high, which leaves 10 units below it. The band holds both charts, so y has
    // to be the value used for calBox.rect.
    b.height = y + 260;
    r->Finish();
    return r;
}

} // namespace tav::report

namespace tav::report {

// ---------------------------------------------------------------- sample preparation

std::unique_ptr<ListReport> SamplePrepReport(const TStringTable& table, const ReportContext& context) {
    // Sets paper, user and print time directly instead of through frame(), as this form has no
    // title pair but its own heading.
    auto r = std::make_unique<ListReport>();
    r->Printed = context.printed;
    r->UserName = context.userName;
    r->SetPaper(context.paper);
    // The orientation has to be known before w is read, since the heading, the frame and the
    // columns are all placed by w.
    r->Orientation = QPageLayout::Landscape;
    const double w = r->ContentWidth();

    // The table's own page: time and date above, the title line, the program's
    // title in red inside a red frame, the page number centred below.
    Band& h = r->PageHeader;
    // Labels and lines already in the band are dropped, so the heading consists only of what is
    // added here. The footer below is treated the same way.
    h.labels.clear();
    h.lines.clear();
    h.add(QStringLiteral("qrsTime"), QRectF(0, 0, 200, 14), context.printed.toString(QStringLiteral("hh:mm")))
        .size = kRowFont;
    h.add(QStringLiteral("qrsDate"), QRectF(w - 200, 0, 200, 14), context.printed.toString(QStringLiteral("dd MMM yyyy")))
        .align = Qt::AlignRight;
    h.label(QStringLiteral("qrsDate"))->size = kRowFont;
    Label& prog = h.add(QStringLiteral("qrlProgTitle"), QRectF(0, 26, w, 20), QStringLiteral("Tavorine Sample Prep"));
    prog.align = Qt::AlignHCenter;
    prog.colour = Qt::red;
    prog.family = QStringLiteral("Segoe UI");
    prog.size = 16; // 12 points
    Label& title = h.add(QStringLiteral("qrlTitle"), QRectF(0, 54, w, 18), QStringLiteral("Sample Preparations"), true);
    title.align = Qt::AlignHCenter;
    title.size = 13;
    h.lineColour = Qt::red;
    // The four sides of the frame, from y = 20 to 78. Time and date stand above it, and both title
    // lines, which reach from 26 to 72, lie inside.
    h.lines = {QLineF(0, 20, w, 20), QLineF(w, 20, w, 78), QLineF(w, 78, 0, 78), QLineF(0, 78, 0, 20)};
    h.height = 86;

    Band& f = r->PageFooter;
    f.labels.clear();
    f.lines.clear();
    f.add(QStringLiteral("qrlPageNum"), QRectF(0, 10, w, 14)).align = Qt::AlignHCenter;
    f.height = 28;

    // Columns as the table's, widened to the page.
    static const std::array<double, 10> widths = {25, 75, 91, 83, 61, 81, 41, 118, 106, 92};
    // The widths add up to 773, and each column takes its share of the page: on a page 1546 wide
    // the first would grow from 25 to 50. The scaled widths add up to w, so the table ends at the
    // right edge.
    double total = 0;
    for (double x : widths)
        total += x;
    std::vector<std::pair<QString, QString>> cols;
    std::vector<double> scaled;
    for (int c = 0; c < int(widths.size()); ++c) {
        // The headings are the table's own row 0. A table with fewer than ten columns still gets
        // ten labels, the extra ones without a heading.
        cols.emplace_back(c < table.ColCount() ? table.Cells(c, 0) : QString(), QStringLiteral("qrlCol%1").arg(c));
        scaled.push_back(widths[size_t(c)] * w / total);
    }
    // The row height of 17 leaves room for the line drawn at 16, just below the cell texts.
    columns(*r, cols, scaled, 17);
    // Single borders: a line under each row.
    r->Detail.lines.push_back(QLineF(0, 16, w, 16));
    // Up to the last row with a sample position, as the table is saved; a gap keeps its place.
    const int last = LastSampleRow(table);
    // If no row has a sample, last is below 1, the list stays empty and NeedData ends at its first
    // call.
    for (int row = 1; row <= last; ++row)
        for (int c = 0; c < int(widths.size()); ++c)
            r->SomeList << (c == 0 ? QString::number(row) : c < table.ColCount() ? table.Cells(c, row) : QString());
    return r;
}

} // namespace tav::report
