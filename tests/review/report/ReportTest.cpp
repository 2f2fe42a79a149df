/*
 * Builds each kind of report from prepared data, renders it to PDF and compares the text read back
 * by the poppler command-line tools. Reports hand out their rows and labels as well, so many tests
 * check these directly and use the PDF for what is really printed. Lines are compared with runs of
 * blanks squeezed to one, which makes the checks independent of column spacing but also hides
 * empty cells. The engine comes first, followed by sequence, QC, results, method, calibration,
 * single analysis, preview and sample preparation.
 */
#include "PdfText.h"
#include "common/TempDir.h"

#include "analysis/calibration/Calibration.h"
#include "engine/prep/SamplesPrep.h"
#include "platform/DateTime.h"
#include "platform/StringTable.h"
#include "platform/TextTable.h"
#include "records/MethodRecords.h"
#include "records/ResultRecords.h"
#include "records/Setup.h"
#include "records/TVTypesLib.h"
#include "review/report/ReportForms.h"
#include "treegrid/tree/Tree.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QApplication>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>

using namespace tav;
using namespace tav::report;

namespace {

// Language, date format, user and print time are fixed here so that printed texts can be compared
// literally, for example the footer "Printed: 04 May 2026 10:20". The date format is global and
// goes back to its old value afterwards.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        TextTable::instance().setActiveLanguage(TextTable::English);
        saved_ = DateFormat();
        DateFormat() = EnglishDateFormat();
        ctx.userName = QStringLiteral("tester");
        ctx.printed = QDateTime(QDate(2026, 5, 4), QTime(10, 20));
    }
    void TearDown() override { DateFormat() = saved_; }
    // Writes into the test's own temporary folder, so names need to differ only where a test wants
    // to keep several files. The page count comes from the form feeds in the extracted text.
    QString pdf(Report& r, const QString& name, int* pages = nullptr) { return PdfText(r, dir.file(name), pages); }

    TempDir dir;
    ReportContext ctx;

private:
    DateFormatSettings saved_;
};

// Fills the given number of rows below the heading with values that carry their row number: row 4
// has position 14, Name4 and ID4. The three extra rows are the heading and two empty rows at the
// end, which a report must not print.
TStringTable sequenceGrid(int rows) {
    TStringTable g;
    g.setColCount(11);
    g.setRowCount(rows + 3);
    for (int r = 1; r <= rows; ++r) {
        g.setCells(0, r, QString::number(r));
        g.setCells(1, r, QString::number(10 + r));
        g.setCells(2, r, QStringLiteral("2"));
        g.setCells(3, r, QStringLiteral("Sample"));
        g.setCells(4, r, QStringLiteral("Name%1").arg(r));
        g.setCells(5, r, QStringLiteral("ID%1").arg(r));
        g.setCells(6, r, QStringLiteral("1.5"));
        g.setCells(7, r, QStringLiteral("25"));
        g.setCells(8, r, QStringLiteral("4"));
        g.setCells(9, r, QStringLiteral("0.7"));
        g.setCells(10, r, QStringLiteral("12"));
    }
    return g;
}

} // namespace

// ---------------------------------------------------------------- engine

TEST_F(ReportTest, PagesAreCountedBeforeTheyArePaintedAndEveryFooterKnowsTheTotal) {
    ListReport r;
    r.Title = QStringLiteral("Heading");
    r.Title2 = QStringLiteral("file.sqf");
    r.Detail.add(QStringLiteral("a"), QRectF(0, 0, 200, 20));
    // A fixed row height makes the page count predictable: 22 rows at 9 to a page give pages of 9,
    // 9 and 4.
    r.Detail.height = 100;
    r.DetailLabels << QStringLiteral("a");
    for (int i = 0; i < 22; ++i)
        r.SomeList << QStringLiteral("row %1").arg(i);
    r.Finish();
    // Minus one means that nothing has been rendered yet; after rendering the same field holds the
    // last page's number.
    EXPECT_EQ(r.PageNumber, -1);
    int pages = 0;
    const QString text = pdf(r, "pages.pdf", &pages);
    // A4 holds 9 rows of 100 units between header and footer.
    EXPECT_EQ(r.PageNumber, 3);
    EXPECT_EQ(pages, 3);
    // Each footer names the total, page 1 included, so the pages must have been counted in a pass
    // before the painting one.
    for (int p = 1; p <= 3; ++p)
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of 3").arg(p))) << p;
    EXPECT_TRUE(Squeezed(text).contains(QStringLiteral("Heading file.sqf")));
    EXPECT_TRUE(text.contains(QStringLiteral("row 21")));
    EXPECT_EQ(r.Progress, 100);

    // Rendered twice, the list is read from its start each time.
    EXPECT_TRUE(pdf(r, "again.pdf").contains(QStringLiteral("row 0")));
}

TEST_F(ReportTest, ARowTallerThanAPageOrAnEmptyListStillEnds) {
    ListReport r;
    Label& l = r.Detail.add(QStringLiteral("a"), QRectF(0, 0, 40, 14));
    l.wrap = true;
    r.DetailLabels << QStringLiteral("a");
    // In a label 40 units wide, 4000 characters wrap to more lines than a page can hold. Moving
    // such a row to a fresh page again and again would never end, so it has to take one page as it
    // is, and the next row follows on page 2.
    r.SomeList << QString(4000, QLatin1Char('x')) << QStringLiteral("after");
    r.Finish();
    EXPECT_EQ(r.Prepare(), 2);
    ListReport empty;
    empty.Finish();
    // A list without rows still gives one page, which leaves room for title and footer.
    EXPECT_EQ(empty.Prepare(), 1);
}

// Both papers are set explicitly so the result does not depend on the default. Letter gives a left
// margin of 10 units, A4 one of 38.
TEST_F(ReportTest, LetterPaperNarrowsTheLeftMarginOnly) {
    Report a4, letter;
    letter.SetPaper(QPageSize(QPageSize::Letter));
    a4.SetPaper(QPageSize(QPageSize::A4));
    EXPECT_EQ(letter.LeftMargin, 10);
    EXPECT_EQ(a4.LeftMargin, 38);
}

TEST_F(ReportTest, APdfThatCannotBeWrittenIsAnErrorAndLeavesNoFile) {
    ListReport r;
    r.Finish();
    // Neither of the two folders exists, so the file cannot be opened for writing. The failure
    // must reach the caller as an exception and not pass silently.
    const QString path = dir.file("missing/folder/out.pdf");
    EXPECT_THROW(WritePdf(r, path), std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(ReportTest, OnlyOneReportOfAKindAtATime) {
    ReportGuard first(ReportKind::Results);
    ASSERT_TRUE(first.acquired());
    {
        // The second guard for the same kind is refused, while another kind is free to go. A
        // refused guard owns nothing, so its end must not release the kind held by the first one;
        // the check after the block covers that.
        ReportGuard second(ReportKind::Results);
        EXPECT_FALSE(second.acquired());
        ReportGuard other(ReportKind::Method);
        EXPECT_TRUE(other.acquired());
    }
    EXPECT_TRUE(ReportGuard::inUse(ReportKind::Results));
    // The guard for this kind was acquired inside the block and gave it back when the block ended.
    EXPECT_FALSE(ReportGuard::inUse(ReportKind::Method));
}

TEST_F(ReportTest, ChartAxesStepInWholeRoundNumbers) {
    // The raw step is rounded up to a round number: 10 over 5 steps is already 2, and 0.9 over 6
    // is 0.15, which becomes 0.2. A range of zero width gives 1, so no caller ends up with a step
    // of zero.
    EXPECT_DOUBLE_EQ(NiceStep(0, 10, 5), 2);
    EXPECT_DOUBLE_EQ(NiceStep(0, 0.9, 6), 0.2);
    EXPECT_DOUBLE_EQ(NiceStep(0, 0, 5), 1);
    Chart c;
    // Values from 1 to 9 and 3 to 17 are widened to round ends, 0 to 10 and 0 to 20.
    c.series.push_back({ChartSeries::Points, {{1, 3}, {9, 17}}, Qt::red, -1});
    double x0, x1, y0, y1;
    ChartRange(c, x0, x1, y0, y1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 10);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(y1, 20);
    // With the left axis drawn at x = 0 the range has to reach zero even when all the points lie
    // left of it, here from -4 to -1.
    c.leftAxisAtZero = true;
    c.series[0].values = {{-4, 1}, {-1, 2}};
    ChartRange(c, x0, x1, y0, y1);
    EXPECT_LE(x0, -4);
    EXPECT_GE(x1, 0);
}

// ---------------------------------------------------------------- sequence and QC

TEST_F(ReportTest, SequenceReportStopsAtTheFirstRowWithoutAPosition) {
    TStringTable g = sequenceGrid(7);
    // Only the position of row 5 is cleared; its other cells and the rows 6 and 7 stay filled. The
    // report must end after row 4 all the same and not just skip the gap.
    g.setCells(1, 5, QString());
    TSetup setup;
    setup.InstType = 1;
    setup.SampType = 5;
    setup.TrayFile = QStringLiteral("Tray40.raa");
    auto r = SequenceReport(QStringLiteral("Day1.sqf"), g, &setup, ctx);
    EXPECT_EQ(r->RowCount(), 4);
    // Report rows count from 0 and have no heading, so index 3 is row 4 of the table.
    EXPECT_EQ(r->Row(3), (QStringList{"4", "14", "2", "Sample", "Name4", "ID4", "1.5", "25", "4", "0.7", "12"}));

    const QStringList lines = Squeezed(pdf(*r, "sequence.pdf"));
    EXPECT_TRUE(lines.contains("Analysis Sequence Report Day1.sqf"));
    EXPECT_TRUE(lines.contains("Instrument Type Tavorine Brandolin"));
    EXPECT_TRUE(lines.contains("AutoSampler Type 46.440"));
    EXPECT_TRUE(lines.contains("Tray Type Tray40.raa"));
    EXPECT_TRUE(lines.contains("Line # Pos Runs Type Name / Conc ID / Action Mass Volume Dil Factor Mass 2 Vol 2"));
    EXPECT_TRUE(lines.contains("1 11 2 Sample Name1 ID1 1.5 25 4 0.7 12"));
    EXPECT_TRUE(lines.contains("4 14 2 Sample Name4 ID4 1.5 25 4 0.7 12"));
    EXPECT_FALSE(lines.join('\n').contains("Name6"));
    EXPECT_TRUE(lines.contains("Printed: 04 May 2026 10:20 Generated by: tester Page 1 of 1"));
}

TEST_F(ReportTest, SequenceReportHeaderByModelAndSampler) {
    struct Case {
        // Model and sampler are looked up separately. Values outside the known lists, such as
        // model 5 or samplers 6 and 7, leave the name empty instead of reading past the list, and
        // the fixed prefix still prints.
        int inst, samp;
        const char *instText, *sampText;
    } cases[] = {
        {0, 0, "Tavorine Atomic Absorption", "None"}, {2, 1, "Tavorine Corvath", "46.110"},
        {3, 2, "Tavorine Ostrel", "46.220"},          {4, 3, "Tavorine Keldermont", "46.330"},
        {1, 4, "Tavorine Brandolin", "CETAC"},        {5, 6, "Tavorine ", ""},
        {1, 7, "Tavorine Brandolin", ""},
    };
    const TStringTable g = sequenceGrid(1);
    for (const Case& c : cases) {
        TSetup s;
        s.InstType = c.inst;
        s.SampType = c.samp;
        auto r = SequenceReport(QString(), g, &s, ctx);
        EXPECT_EQ(r->TitleBand.text("qrlInstType"), c.instText) << c.inst;
        EXPECT_EQ(r->TitleBand.text("qrlAutosamplerType"), c.sampText) << c.samp;
    }
    // The editor's form: no set-up.
    auto e = SequenceReport(QString(), g, nullptr, ReportContext{});
    // A null set-up gives the same texts as an unknown model and sampler, and a default context
    // leaves the user name empty.
    EXPECT_EQ(e->TitleBand.text("qrlInstType"), "Tavorine ");
    EXPECT_EQ(e->TitleBand.text("qrlAutosamplerType"), "");
    EXPECT_EQ(e->PageFooter.text("qrlUserName"), "");
}

TEST_F(ReportTest, QCReportListsDefinitionsUntilANameIsEmpty) {
    TStringTable g;
    g.setColCount(10);
    g.setRowCount(6);
    const QStringList row1{"QC", "Check10", "10", "9", "11", "Repeat", "2", "3", "5", "1"};
    const QStringList row2{"Reslope", "Std5", "5", "4.5", "5.5", "Abort", "", "", "6", "2"};
    // Rows 1 and 2 are filled, row 3 stays empty and row 4 is filled again. A count of 2 proves
    // that the list ends at the first empty name and does not pick up later rows.
    for (int c = 0; c < 10; ++c) {
        g.setCells(c, 1, row1[c]);
        g.setCells(c, 2, row2[c]);
        g.setCells(c, 4, row1[c]);
    }
    auto r = QCReport(g, ctx);
    EXPECT_EQ(r->RowCount(), 2);
    const QStringList lines = Squeezed(pdf(*r, "qc.pdf"));
    EXPECT_TRUE(lines.contains("Quality Check and Reslope Definitions"));
    EXPECT_TRUE(lines.contains(
        "Type Name Conc Minimum Maximum Error Action # of Repeats Repeat From Row Sampler Pos Runs"));
    EXPECT_TRUE(lines.contains("QC Check10 10 9 11 Repeat 2 3 5 1"));
    // The two empty repeat cells of this row vanish when blanks are squeezed, so Abort is followed
    // directly by the sampler position.
    EXPECT_TRUE(lines.contains("Reslope Std5 5 4.5 5.5 Abort 6 2"));
}

// ---------------------------------------------------------------- results

class ResultsReportTest : public ReportTest {
protected:
    // Each text attribute holds its own number, v2 for attribute 2 and so on, so a printed word
    // tells which attribute it came from. The date at 21 is set as a value. Unlike the grid tests,
    // this does not recalculate the tree: call Recalc once after the last item and before making
    // the report.
    TTreeItem* add(const QString& name, int parent = kRootId) {
        auto* it = new TTreeItem;
        it->FItemId = nextId++;
        it->FParentId = parent;
        it->ItemName = QString::number(it->FItemId);
        for (int a = 1; a <= 24; ++a)
            if (a != 21)
                it->SetAttribute(a, QStringLiteral("v%1").arg(a));
        it->Attribute1 = QString::number(it->FItemId);
        it->Attribute4 = name;
        it->Attribute6 = QStringLiteral("1.234567");
        it->Attribute24 = QStringLiteral("ppb");
        it->Attribute21 = EncodeDate(2026, 3, 4) + EncodeTime(13, 5, 6, 0);
        tree.AddItem(it);
        return it;
    }
    TTreeManager manager;
    TTree tree{&manager};
    int nextId = 1;
};

TEST_F(ResultsReportTest, AnEmptyGridPrintsNothing) {
    tree.Recalc();
    // The result is a null pointer and not a report without rows, so callers have to check it
    // before use.
    EXPECT_EQ(ResultsReport("r.rsf", tree, QList<bool>(24, true), QString(), ctx), nullptr);
}

TEST_F(ResultsReportTest, EveryRowInTreeOrderWithTheDefaultColumnsAndPagesNumbered) {
    // Forty samples with two replicates each make 120 rows. The replicates hang under their sample
    // by its id, and the report must list them in tree order.
    for (int s = 0; s < 40; ++s) {
        const TTreeItem* sample = add(QStringLiteral("S%1").arg(s));
        add(QStringLiteral("rep"), sample->FItemId);
        add(QStringLiteral("rep"), sample->FItemId);
    }
    tree.Recalc();
    auto r = ResultsReport("Day1.rsf", tree, QList<bool>(24, true), QStringLiteral("alice"), ctx);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->RowCount(), 120);
    // Replicates right after their sample.
    EXPECT_EQ(r->Row(0)[3], "S0");
    EXPECT_EQ(r->Row(1)[3], "rep");
    EXPECT_EQ(r->Row(2)[3], "rep");
    EXPECT_EQ(r->Row(3)[3], "S1");
    // A report row has 20 entries for 24 attributes. Masses and volumes are left out, so from
    // index 13 on the numbers shift: attribute 16 is at 13, the date at 18 and the unit at 19.
    EXPECT_EQ(r->Row(0)[18], "04 Mar 26 13:05");
    EXPECT_EQ(r->Row(0)[13], "v16"); // dilution factor, attribute 15
    int pages = 0;
    const QString text = pdf(*r, "results.pdf", &pages);
    EXPECT_EQ(pages, 3);
    for (int p = 1; p <= 3; ++p)
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of 3").arg(p))) << p;
    const QStringList lines = Squeezed(text);
    EXPECT_TRUE(lines.contains("Analysis Report - Filename: Day1.rsf"));
    EXPECT_TRUE(text.contains("Measured by: alice"));
    EXPECT_TRUE(lines.contains(
        "1 v2 v3 S0 v5 1.234567 v7 v8 v9 v10 v11 v12 v13 v16 v17 v18 v19 v20 04 Mar 26 13:05 ppb"));
    // Masses and volumes never print.
    EXPECT_FALSE(text.contains("v14"));
    EXPECT_FALSE(text.contains("v22"));
}

TEST_F(ResultsReportTest, OnlyTheChosenColumnsPrintAndCloseTheGap) {
    add(QStringLiteral("Sample1"));
    tree.Recalc();
    // Switches on just the first and the last attribute, the pair with the largest gap between
    // them.
    QList<bool> flags(24, false);
    flags[0] = flags[23] = true;
    auto r = ResultsReport("x.rsf", tree, flags, QString(), ctx);
    ASSERT_NE(r, nullptr);
    // With the gap closed the unit column starts 28 design units from the left, so the division
    // gives the scale the report chose. It must not shrink noticeably, as two columns leave plenty
    // of room.
    const double scale = r->Detail.label("qrlUnit")->rect.left() / 28;
    EXPECT_GT(scale, 0.9);
    EXPECT_FALSE(r->Detail.label("qrlConc")->enabled);
    EXPECT_FALSE(r->ColumnHeader.label("hdrqrlConc")->enabled);
    // Columns that are switched off keep their place in the row as empty texts, so indexes into a
    // row do not depend on the choice.
    EXPECT_EQ(r->Row(0), (QStringList{"1", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                                      "ppb"}));
    const QStringList lines = Squeezed(pdf(*r, "two.pdf"));
    EXPECT_TRUE(lines.contains("Pos Unit"));
    EXPECT_TRUE(lines.contains("1 ppb"));
    EXPECT_FALSE(lines.join('\n').contains("Conc"));
}

TEST_F(ResultsReportTest, LongNamesAndIdsAreSplitAfterTenCharactersAndCutAtThirty) {
    // Ten characters stay as they are. A longer text gets a blank after the tenth, where the label
    // can wrap, and is cut at thirty: of the 36 characters in the third case, ten digits and the
    // twenty letters a to t remain.
    EXPECT_EQ(SplitLongText("ABCDEFGHIJ"), "ABCDEFGHIJ");
    EXPECT_EQ(SplitLongText("ABCDEFGHIJKLMNOPQRSTUVWXY"), "ABCDEFGHIJ KLMNOPQRSTUVWXY");
    EXPECT_EQ(SplitLongText(QString("0123456789abcdefghijklmnopqrstuvwxyz")), "0123456789 abcdefghijklmnopqrst");
    TTreeItem* it = add(QStringLiteral("RiverWaterSample2"));
    it->Attribute5 = QStringLiteral("Site7-North");
    tree.Recalc();
    auto r = ResultsReport("x.rsf", tree, QList<bool>(24, true), QString(), ctx);
    EXPECT_EQ(r->Row(0)[3], "RiverWater Sample2");
    // The split goes by count and not by words, so an ID of eleven characters leaves a single
    // letter after the blank.
    EXPECT_EQ(r->Row(0)[4], "Site7-Nort h");
    // The detail line grows to hold the second line of the name.
    r->BeforePrint();
    ASSERT_TRUE(r->NeedData(r->Detail));
    EXPECT_GT(r->Detail.layoutHeight(), r->Detail.height);
    const QStringList lines = Squeezed(pdf(*r, "wrap.pdf"));
    EXPECT_TRUE(lines.contains("Sample2"));
    EXPECT_TRUE(lines.join('\n').contains("RiverWater Site7-Nort h 1.234567"));
}

// Every printed column with the longest text it can hold: nothing is cut, a cell
// too narrow for its text prints it smaller.
TEST_F(ResultsReportTest, TheLongestTextOfEveryColumnPrintsWhole) {
    struct Cell {
        int attribute; // 0-based, as the column chooser counts
        QString text;
    } cells[] = {
        {0, "1234"},            {1, "100/100"},         {2, "QC + IBSUB"},      {5, "-9999999.000000"},
        {6, "-8888888.000000"}, {7, "-7777777.000000"}, {8, "-6666666.000000"}, {9, "Extrapolated"},
        {10, "B,RC,RD,I"},      {11, "-5555555.000000"}, {12, "-4444444.000000"}, {15, "1.234567E0012"},
        {16, "3333333.000000"}, {17, "2222222.00"},     {18, "C123"},           {19, "Mercury low range 12"},
        {23, "\u00b5g/ml"},
    };
    TTreeItem* it = add(QStringLiteral("Name"));
    // The table counts attributes from 0 and SetAttribute from 1.
    for (const Cell& c : cells)
        it->SetAttribute(c.attribute + 1, c.text);
    // Beside it, the widths of the everyday values.
    TTreeItem* plain = add(QStringLiteral("Plain"));
    plain->Attribute3 = QStringLiteral("Sample");
    plain->Attribute6 = QStringLiteral("2100.000000");
    plain->Attribute17 = QStringLiteral("10.000000");
    tree.Recalc();
    auto r = ResultsReport("wide.rsf", tree, QList<bool>(24, true), QString(), ctx);
    ASSERT_NE(r, nullptr);
    const QString text = pdf(*r, "wide.pdf");
    // A text without blanks must appear as a whole word, since a plain search could match inside a
    // longer one. Texts with blanks span several words, so they are searched for in the joined
    // text.
    const QStringList words = text.simplified().split(QLatin1Char(' '));
    for (const Cell& c : cells) {
        if (c.text.contains(QLatin1Char(' ')))
            EXPECT_TRUE(text.simplified().contains(c.text)) << "cut: " << c.text.toStdString() << "\n" << text.toStdString();
        else
            EXPECT_TRUE(words.contains(c.text)) << "cut: " << c.text.toStdString() << "\n" << text.toStdString();
    }
    // The everyday values in the second row share the columns with the extreme ones above, so
    // fitting the long texts must not cost the short ones any characters.
    for (const char* s : {"2100.000000", "10.000000", "Sample"})
        EXPECT_TRUE(words.contains(QString::fromLatin1(s))) << "cut: " << s << "\n" << text.toStdString();
}

TEST_F(ResultsReportTest, MeasuredByIsReadFromTheSlotsOwnFile) {
    // Lays out the start of a result file by hand: a length byte followed by its text, first the
    // version at 0 and then the user name at 11. The rest stays zero.
    QByteArray head(32, '\0');
    head[0] = 8;
    head.replace(1, 8, "Version9");
    head[11] = 5;
    head.replace(12, 5, "alice");
    dir.write("a.~rsf", head);
    // The shorter name comes with a length of 3 and zero bytes behind it, so the reader has to go
    // by the length byte and must not return the padding.
    head[11] = 3;
    head.replace(12, 5, QByteArray("bob\0\0", 5));
    dir.write("b.~rsf", head);
    // The caller passes the .rsf name, but the user is read from the .~rsf file beside it. A
    // missing file or an empty name gives an empty text and no error.
    EXPECT_EQ(ResultFileUser(dir.file("a.rsf")), "alice");
    EXPECT_EQ(ResultFileUser(dir.file("b.rsf")), "bob");
    EXPECT_EQ(ResultFileUser(dir.file("none.rsf")), "");
    EXPECT_EQ(ResultFileUser(QString()), "");
}

// ---------------------------------------------------------------- method

namespace {
// Builds one method that carries settings for all models, so a test can tell by the printed labels
// which of them a model uses. The two sets of periods have different numbers, for instance a flush
// of 11 against 41, so a value taken from the wrong set shows up.
TMethodRec method(int type) {
    TMethodRec m;
    m.MthType = type;
    m.MthName = QStringLiteral("HgLow");
    m.MthTitle = QStringLiteral("Mercury in water");
    m.MthAuthorisedBy = QStringLiteral("carol");
    m.MthLastModified = EncodeDate(2026, 2, 9);
    m.MthUnit = 1;
    m.MthAutorange = QStringLiteral("Yes");
    m.MthGain = 2;
    m.MthMode = 0;
    m.MthMeasureMode = QStringLiteral("Height");
    m.MthBaseCheckType = QStringLiteral("Absolute");
    m.MthBaseCheckValue = 50;
    m.MthFilterFactor = 16;
    m.MthTime.pDelay = 15;
    m.MthTime.pAnalysis = 40;
    m.MthTime.pMemory = 30;
    m.MthGTime.pFlush = 11;
    m.MthGTime.pHeat = 22;
    m.MthGTime.pCool = 33;
    m.MthPump1Speed = 2;
    m.MthPump2Speed = 1;
    m.MthValveFlush = 1;
    m.MthLampCurrent.Element = 1;
    // The primary current is half scale and the boost current full scale; they print as 20.0 and
    // 60.0.
    m.MthLampCurrent.PrimaryC = 128;
    m.MthLampCurrent.BoostC = 255;
    m.MthIdleActive = true;
    m.MthIdlePeriod = 30;
    m.MthOrlakTime.pDelay = 7;
    m.MthOrlakTime.InjectionCount = 2;
    m.MthOrlakTime.pVaporisation = 5;
    m.MthOrlakTime.pFlush = 41;
    m.MthOrlakTime.pDesorb = 15;
    m.MthOrlakTime.pCool = 43;
    // The notes contain a line break on purpose, as the report must keep the two lines apart.
    m.setNotes(QStringLiteral("first line\r\nsecond line"));
    return m;
}
} // namespace

TEST_F(ReportTest, MethodReportTextsFollowTheModel) {
    // The stored value runs from 0 to 255 and is scaled to the maximum given: 128 of 255 at 40 is
    // 20.08, printed as 20.0.
    EXPECT_EQ(LampCurrentText(255, 40), "40.0 ma");
    EXPECT_EQ(LampCurrentText(255, 60), "60.0 ma");
    EXPECT_EQ(LampCurrentText(128, 40), "20.0 ma");
    EXPECT_EQ(LampCurrentText(0, 60), "0.0 ma");
    EXPECT_EQ(ElementText(-1), "Not specified");
    EXPECT_EQ(ElementText(4), "Bi");
    // The first argument is the method type and the second the mode. Types 1 and 3 have a fixed
    // text here, while type 0 chooses by mode, so mode 0 is Absorption for it and mode 2
    // Transmission Loss.
    EXPECT_EQ(MethodModeText(1, 2), "Emission");
    EXPECT_EQ(MethodModeText(0, 2), "Transmission Loss");
    EXPECT_EQ(MethodModeText(3, 0), "Ratio");
    // The gain steps also depend on the type: index 3 reads 30 for type 0 and 1000 for type 2.
    EXPECT_EQ(MethodGainText(0, 3), "30");
    EXPECT_EQ(MethodGainText(2, 3), "1000");
    EXPECT_EQ(MethodTypeText(4), "Tavorine KD");

    struct Case {
        int type;
        bool useAsOstrel;
        // Labels that must be missing matter as much as those that must print, since a setting the
        // model does not have would mislead the reader.
        QStringList present, absent;
    } cases[] = {
        {0, false, {"Method Type : Tavorine AtomicAbsorption", "Mode : Absorption", "Gain : 10", "Pump 1 Speed (%) : 100%"},
         {"Element", "Heat Period", "Use As"}},
        {1, false,
         {"Mode : Emission", "Element : Se", "Lamp Primary Current (mA) : 20.0 ma", "Lamp Boost Current (mA) : 60.0 ma",
          "Gain : 100", "Valve Flush : On"},
         {"Heat Period", "Use As"}},
        {2, false, {"Mode : Ratio", "Heat Period (s) : 22", "Cool Period (s) : 33"}, {"Element", "Use As"}},
        {2, true, {"Use As Tavorine Ostrel : Yes"}, {"Heat Period", "Element"}},
        {3, false, {"Method Type : Tavorine Ostrel", "Delay Period (s) : 15", "Memory Period (s) : 30"},
         {"Element", "Heat Period", "Use As"}},
        {5, false, {"Method Type : Tavorine AA_V3", "Mode : Ratio", "Gain : 100", "Delay Period (s) : 15"},
         {"Element", "Heat Period", "Use As"}},
        {4, false,
         {"Method Type : Tavorine KD", "Delay Period (s) : 7", "No of Injections 2", "Vaporisation Period (min) 5",
          "Flush Period (s) : 41", "Desorb Period (s) 15", "Cool Period (s) : 43", "Heat Period (s) : 22"},
         {"Pump 1 Speed", "Pump 2 Speed", "Valve Flush", "Element"}},
    };
    for (const Case& c : cases) {
        auto r = MethodReport(QStringLiteral("HgLow.mef"), method(c.type), QStringLiteral("HgLow - v3"), c.useAsOstrel,
                              ctx);
        // Type and flag are both part of the file name, because type 2 is printed twice, with and
        // without the flag.
        const QString text = Squeezed(pdf(*r, QStringLiteral("method%1%2.pdf").arg(c.type).arg(c.useAsOstrel)))
                                 .join(QLatin1Char('\n'));
        for (const QString& s : c.present)
            EXPECT_TRUE(text.contains(s)) << c.type << " missing " << s.toStdString() << "\n" << text.toStdString();
        for (const QString& s : c.absent)
            EXPECT_FALSE(text.contains(s)) << c.type << " has " << s.toStdString();
        EXPECT_TRUE(text.contains("Method Set-up Report: HgLow.mef"));
        EXPECT_TRUE(text.contains("Method Name : HgLow"));
        EXPECT_TRUE(text.contains("Last Modified : 09 Feb 2026"));
        EXPECT_TRUE(text.contains("Method History : HgLow - v3"));
        EXPECT_TRUE(text.contains("Unit : ppb"));
        EXPECT_TRUE(text.contains("- Idle After : 30 mins"));
        EXPECT_TRUE(text.contains("first line\nsecond line"));
    }
}

TEST_F(ReportTest, MethodReportOverRangeDetailsByAction) {
    struct Case {
        // The action decides which details print: action 0 none, action 2 position and repeats,
        // action 1 the blank's peak height as well. All three values are set in every case, so a
        // missing line comes from the action and not from an empty value.
        int action;
        bool pos, pkHt;
        const char* name;
    } cases[] = {{0, false, false, "Default"}, {1, true, true, "Run Blank Wash"}, {2, true, false, "Run Wash"}};
    for (const Case& c : cases) {
        TMethodRec m = method(1);
        m.MthOvrAction = c.action;
        m.MthOvrPos = 3;
        m.MthOvrRep = 2;
        m.MthOvrPkHt = 1.5f;
        // Type 1 does print an element line, so an unset element must read "Not specified" there.
        m.MthLampCurrent.Element = -1;
        auto r = MethodReport(QString(), m, QString(), false, ctx);
        const QString text = Squeezed(pdf(*r, QStringLiteral("ovr%1.pdf").arg(c.action))).join('\n');
        EXPECT_TRUE(text.contains(QStringLiteral("Over Range Action: ") + c.name)) << c.action;
        EXPECT_EQ(text.contains("- Blank/Wash Sampler Pos: 3"), c.pos) << c.action;
        EXPECT_EQ(text.contains("- # Repeats: 2"), c.pos) << c.action;
        EXPECT_EQ(text.contains("- Blank Pk Height: 1.50"), c.pkHt) << c.action;
        EXPECT_TRUE(text.contains("Element : Not specified"));
    }
}

// ---------------------------------------------------------------- calibration

namespace {
// Fills every box and the grid with the same data whatever the fit, so the fit index alone decides
// how the report labels them. Calling it again on the same calibration sets everything anew.
void fillCalibration(TCalibration& cal, int fit) {
    cal.cbxCalFitType.items = QStringList(FitTypeNames.begin(), FitTypeNames.end());
    cal.cbxCalFitType.itemIndex = fit;
    cal.cbxCalUnit.items = {"ppt", "ppb"};
    cal.cbxCalUnit.itemIndex = 1;
    // The entry chosen in the view list is what the report prints as the calibration number.
    cal.cbxCalView.items = {"3"};
    cal.cbxCalView.itemIndex = 0;
    cal.ebxCalSlope.text = "120.5";
    cal.ebxCalYIntercept.text = "4.25";
    cal.ebxCalCC.text = "0.9991";
    cal.ebxCalMeasuredBy.text = "dave";
    cal.ebxReslopeFct.text = "100";
    cal.ebxMeanBlank.text = "0.0123";
    cal.ebxRecovery.text = "98.7";
    cal.MthFileName = "HgLow.mef";
    TStringTable& g = cal.sgrCalibration;
    g.setColCount(9);
    g.setRowCount(6);
    const QStringList rows[] = {{"Yes", "1", "2", "Blank1", "4.1", "9.8", "", "", "04/03/2026 13:05:06"},
                                {"Yes", "2", "2", "1", "125.0", "300.1", "", "", "04/03/2026 13:09:00"},
                                {"No", "3", "2", "5", "610.0", "1500.0", "", "", "04/03/2026 13:12:00"}};
    // Row 0 of the table is the heading, so the data goes one row lower. The rows after the third
    // stay empty, and the report must stop there.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 9; ++c)
            g.setCells(c, r + 1, rows[r][c]);
    cal.chart.points = {{0, 4.1}, {1, 125}, {5, 610}};
    // The ends of the line agree with the boxes above: 120.5 * 1 + 4.25 is 124.75 and 120.5 * 5 +
    // 4.25 is 606.75. The line starts at x = 1 although there is a point at 0.
    cal.chart.line = {{1, 124.75}, {5, 606.75}};
    cal.chart.reslope = {};
    cal.chart.bottomMin = -2;
}
} // namespace

TEST_F(ReportTest, CalibrationReportLabelsByFitFamily) {
    struct Case {
        // The same box gets another label with each family of fits: 120.5 prints as Slope or as
        // CFm, and 0.0123 as the mean blank response or as the unknown concentration. The absent
        // lists catch a label of one family leaking into another.
        int fit;
        QStringList present, absent;
        const char* chartTitle;
    } cases[] = {
        {0, {"Slope : 120.5", "Correlation Coefficient : 0.9991", "R Squared 98.7", "Pk Ht", "Pk Area"},
         {"Mean Blank"}, "Method Calibration"},
        {1, {"Slope : 120.5"}, {"Mean Blank", "R Squared", "Recovery"}, "Method Calibration"},
        {2, {"CFm 120.5", "SD 4.25", "RSD % 0.9991", "Mean Blank Response: 0.0123", "% Recovery of Lowest Std: 98.7",
             "Pk Ht / Pk Area", "CFx"},
         {"R Squared"}, "1631 Method Calibration (Blank Subtracted)"},
        {3, {"Curvature 0.9991", "R Squared 98.7"}, {"Mean Blank"}, "Method Calibration"},
        {4, {"Unknown Conc : 0.0123", "R Squared 98.7"}, {"Recovery"}, "Method Calibration"},
        {5, {"CFm 120.5", "Mean Blank Response: 0.0123", "% Recovery of Lowest Std: 98.7"}, {"R Squared"},
         "1631 Method Calibration (Blank Subtracted)"},
        {6, {"CFm 120.5", "SD 4.25", "RSD % 0.9991", "% Recovery of Lowest Std: 98.7", "CFx"},
         {"Mean Blank", "R Squared"}, "245.7 Method Calibration"},
    };
    for (const Case& c : cases) {
        TCalibration cal(1);
        fillCalibration(cal, c.fit);
        auto r = CalibrationReport(cal, QString(), ctx);
        EXPECT_EQ(r->RowCount(), 3);
        // The title is checked on the chart itself, and later once more in the printed text.
        EXPECT_EQ(r->Summary.chart("QRDBChart1")->chart.title, c.chartTitle) << c.fit;
        const QString text =
            Squeezed(pdf(*r, QStringLiteral("cal%1.pdf").arg(c.fit))).join(QLatin1Char('\n'));
        for (const QString& s : c.present)
            EXPECT_TRUE(text.contains(s)) << c.fit << " missing " << s.toStdString() << "\n" << text.toStdString();
        for (const QString& s : c.absent)
            EXPECT_FALSE(text.contains(s)) << c.fit << " has " << s.toStdString();
        // The third grid row is not used, so it does print. The two empty cells before the date
        // disappear when blanks are squeezed.
        EXPECT_TRUE(text.contains("Yes 1 2 Blank1 4.1 9.8 04/03/2026 13:05:06"));
        EXPECT_TRUE(text.contains("Measured By : dave"));
        EXPECT_TRUE(text.contains("Calibration #: 3"));
        EXPECT_TRUE(text.contains(c.chartTitle));
        EXPECT_TRUE(text.contains("Concentration in: ppb"));
    }
}

TEST_F(ReportTest, CalibrationChartStartsTheLeastSquaresLineAtZeroAndCrossesAtZeroForStdAddition) {
    TCalibration cal(1);
    fillCalibration(cal, 0);
    auto ls = CalibrationReport(cal, QString(), ctx);
    // The reference points into the report, so the report has to outlive it.
    const Chart& c0 = ls->Summary.chart("QRDBChart1")->chart;
    // The stored line begins at x = 1, and the report puts a first point at x = 0 with the
    // intercept as its height. For standard addition the stored start is kept.
    EXPECT_EQ(c0.series[1].values.front(), QPointF(0, 4.25));
    EXPECT_FALSE(c0.leftAxisAtZero);

    fillCalibration(cal, 4);
    auto sa = CalibrationReport(cal, QString(), ctx);
    const Chart& c4 = sa->Summary.chart("QRDBChart1")->chart;
    EXPECT_EQ(c4.series[1].values.front(), QPointF(1, 124.75));
    EXPECT_EQ(c4.series[0].yellowMark, 0); // the x-intercept's mark
    EXPECT_TRUE(c4.leftAxisAtZero);
    EXPECT_EQ(c4.series[0].yellowMark, 0);
    // The left end of the axis is taken from the calibration's bottomMin.
    EXPECT_EQ(c4.xMin, -2);
}

// ---------------------------------------------------------------- single analysis

namespace {
// Makes a stored result for a fit and a model. Its peak height and baseline are plain numbers for
// the text checks and are not computed from the curve below.
TResPointRec storedResult(int fit, int model) {
    TResPointRec r;
    r.rName = QStringLiteral("River7");
    r.rID = QStringLiteral("North");
    r.rConc = 2.5f;
    r.rPeakHt = 301.25f;
    r.rPeakAr = 1200.5f;
    r.rBaseLine = 12.0f;
    r.rIntercept = 4.25f;
    r.rMethod.MthName = QStringLiteral("HgLow");
    r.rMethod.MthType = model;
    r.rCalPoints.FitType = fit;
    r.rCalPoints.CalUnit = 1;
    r.rCalPoints.MeasuredBy = QStringLiteral("erin");
    r.rNumRawData = 300;
    // Draws a smooth peak of 300 readings: a base of 12 with a top of 302 at reading 120, which is
    // x = 2. The x values run from 0 to just under 5.
    for (int i = 0; i < 300; ++i) {
        r.rRawData[size_t(i)].XValues = float(i / 60.0);
        r.rRawData[size_t(i)].YValues = float(12 + 290 * std::exp(-std::pow((i - 120) / 25.0, 2)));
    }
    return r;
}

SingleAnalysisView calView(const TResPointRec& res) {
    SingleAnalysisView v;
    // The detail texts go by position and carry no labels. The report picks the labels by the fit,
    // so the eighth entry can print as R Squared, Mean Blank or Unknown Conc.
    v.calDetail = {"erin", "Least Squares", "ppb", "120.5", "4.25", "0.9991", "100", "0.998", "97.5"};
    v.calibration.points = {{1, 125}, {2, 245}, {5, 610}};
    v.calibration.line = {{1, 124.75}, {5, 606.75}};
    TSignalTrace own;
    own.colour = Qt::red;
    for (int i = 0; i < res.rNumRawData; ++i)
        own.points.emplace_back(res.rRawData[size_t(i)].XValues, res.rRawData[size_t(i)].YValues);
    v.traces.push_back(own);
    return v;
}
} // namespace

TEST_F(ReportTest, SingleAnalysisReportPrintsTheResultWithBothCharts) {
    struct Case {
        int fit, model;
        float conc;
        QStringList present, absent;
    } cases[] = {
        // Atomic fluorescence, least squares.
        {0, 1, 2.5f,
         {"Single Analysis Report - Day1.rsf", "Method Name : HgLow", "River7 North 2.500000 301.250000 1200.500000 12.000000",
          "Fit Type : Least Squares", "Slope : 120.5", "R Squared 0.998", "Measured By : erin", "Instrument Signal",
          "Time(min)", "Method Calibration", "Concentration in: ppb"},
         {"Mean Blank", "Recovery"}},
        // Atomic absorption, a blank standard: its name, never the code.
        {1, 0, -1996.0f, {"River7 North Blank1 301.250000", "Fit Type : Equal Weight Slope Average"},
         {"-1996", "R Squared", "Recovery"}},
        {2, 1, 2.5f, {"CFm 120.5", "SD 4.25", "RSD % 0.9991", "Mean Blank : 0.998", "% Recovery of Lowest Std : 97.5",
                      "1631 Method Calibration (Blank Subtracted)"},
         {"R Squared"}},
        {3, 0, 2.5f, {"Curvature 0.9991", "R Squared 0.998"}, {"Mean Blank"}},
        {4, 0, 2.5f, {"Unknown Conc : 0.998", "R Squared 97.5"}, {"Recovery"}},
        // 245.7: the recovery from the row the evaluation writes it to.
        {6, 1, 2.5f, {"CFm 120.5", "% Recovery of Lowest Std : 97.5", "245.7 Calibration"}, {"Mean Blank", "R Squared"}},
    };
    for (const Case& c : cases) {
        TResPointRec res = storedResult(c.fit, c.model);
        // A concentration of -1996 is the code of the first blank, and the report has to print its
        // name instead of the number.
        res.rConc = c.conc;
        SingleAnalysisView view = calView(res);
        if (c.fit == 6) // 245.7 shows 8 detail rows, the recovery in the last
            view.calDetail = {"erin", "245.7", "ppb", "120.5", "4.25", "0.9991", "100", "97.5"};
        // The replicate is appended after the result's own trace, yet it comes first in the chart.
        // Later series are drawn on top, so the own trace with its 300 points must be series 1.
        view.traces.push_back({{{0, 10}, {4, 250}}, Qt::blue, false});
        auto r = SingleAnalysisReport(res, QStringLiteral("Day1.rsf"), view, ctx);
        EXPECT_EQ(r->TitleBand.chart("QRDBChart2")->chart.series.size(), 2u);
        // The replicate under the result's own trace.
        EXPECT_EQ(r->TitleBand.chart("QRDBChart2")->chart.series[1].values.size(), 300u);
        const QString text =
            Squeezed(pdf(*r, QStringLiteral("single%1-%2.pdf").arg(c.fit).arg(c.model))).join(QLatin1Char('\n'));
        for (const QString& s : c.present)
            EXPECT_TRUE(text.contains(s)) << c.fit << " missing " << s.toStdString() << "\n" << text.toStdString();
        for (const QString& s : c.absent)
            EXPECT_FALSE(text.contains(s)) << c.fit << " has " << s.toStdString();
    }
    // Least squares starts its line at x = 0 on the stored intercept; standard addition crosses at x = 0.
    auto ls = SingleAnalysisReport(storedResult(0, 1), QString(), calView(storedResult(0, 1)), ctx);
    // The line gets a first point at x = 0 from the intercept stored in the result.
    EXPECT_EQ(ls->TitleBand.chart("QRDBChart1")->chart.series[1].values.front(), QPointF(0, 4.25));
    SingleAnalysisView sa = calView(storedResult(4, 1));
    sa.calBottomMin = -3;
    // Puts the x-intercept in front of the standards and names its index, which the chart turns
    // into the yellow mark. The left end of the axis comes from the view's calBottomMin.
    sa.calibration.points.insert(sa.calibration.points.begin(), QPointF(-3, 0));
    sa.calibration.xInterceptIndex = 0;
    auto std = SingleAnalysisReport(storedResult(4, 1), QString(), sa, ctx);
    const Chart& c4 = std->TitleBand.chart("QRDBChart1")->chart;
    EXPECT_TRUE(c4.leftAxisAtZero);
    EXPECT_EQ(c4.xMin, -3);
    EXPECT_EQ(c4.series[1].values.front(), QPointF(1, 124.75));
    EXPECT_EQ(c4.series[0].yellowMark, 0); // the x-intercept's mark
}

// The report's title names the result file by its path: a long one is shortened
// from the left at a folder, so the file name stays whole on the page; a name too
// wide on its own is set smaller, never cut.
TEST_F(ReportTest, ALongResultFilePathKeepsItsFileNameWholeInTheTitle) {
    // The folders contain blanks, so a break at a blank could split the path in the middle of a
    // folder name.
    const QString deep = QStringLiteral("/srv/lab data/analyser one/2026/December/week 51/afternoon shift/Run5.rsf");
    const QString longName = QStringLiteral("the long result file of the thesis run made in the week before Christmas.rsf");
    struct Case {
        // Tells whether a part of the path was dropped; the report marks that with an ellipsis
        // character.
        QString title, shownEnd;
        bool shortened;
    } cases[] = {
        {QStringLiteral("Day1.rsf"), QStringLiteral("Single Analysis Report - Day1.rsf"), false},
        {deep, QStringLiteral("/Run5.rsf"), true},
        {QStringLiteral("/srv/lab/") + longName, longName, true},
    };
    int no = 0;
    for (const Case& c : cases) {
        const TResPointRec res = storedResult(0, 1);
        auto r = SingleAnalysisReport(res, c.title, calView(res), ctx);
        const Label* t2 = r->PageHeader.label(QStringLiteral("qrlTitle2"));
        ASSERT_NE(t2, nullptr);
        // On the page by the report's own measures.
        EXPECT_LE(t2->rect.right(), r->ContentWidth() + 0.01) << c.title.toStdString();
        // Lays the label out with the routine the report offers for it, so the lines and the font,
        // possibly a smaller one, can be measured. No line may be wider than the label.
        const LabelLines laid = LayOutLabel(*t2);
        for (const QString& line : laid.lines)
            EXPECT_LE(QFontMetricsF(laid.font).horizontalAdvance(line), t2->rect.width() + 0.01)
                << c.title.toStdString() << ": " << line.toStdString();
        // As printed: the title's lines end with the file name, whole.
        const QStringList lines = Squeezed(pdf(*r, QStringLiteral("title%1.pdf").arg(++no)));
        // The title may print on several lines, so everything above General Details is joined with
        // blanks before the comparison.
        QString head;
        for (const QString& l : lines) {
            if (l.startsWith(QLatin1String("General Details")))
                break;
            if (!l.isEmpty())
                head += (head.isEmpty() ? QString() : QStringLiteral(" ")) + l;
        }
        EXPECT_TRUE(head.startsWith(QLatin1String("Single Analysis Report -"))) << head.toStdString();
        EXPECT_TRUE(head.endsWith(c.shownEnd)) << c.title.toStdString() << "\n" << head.toStdString();
        EXPECT_EQ(head.contains(QChar(0x2026)), c.shortened) << head.toStdString();
    }
}

// A printed chart whose bottom axis starts off the tick step (standard addition
// starts it half a step left of the x-intercept): its ticks stand on round values
// and each label reads the value it stands at.
TEST_F(ReportTest, PrintedChartTicksStandOnRoundValues) {
    Report r;
    ChartBox box;
    box.name = QStringLiteral("chart");
    box.rect = QRectF(0, 0, 600, 300);
    box.chart.leftAxisAtZero = true;
    // The axis starts at -2.5 while the step is 2. Ticks counted from the start of the axis would
    // stand at -2.5, -0.5 and so on; counted in multiples of the step they start at -2.
    box.chart.xMin = -2.5;
    box.chart.series.push_back({ChartSeries::Points, {{-2, 0}, {0, 2}, {1, 3}, {2, 4}, {7, 9}}, Qt::red, 0});
    r.TitleBand.charts.push_back(box);
    r.TitleBand.height = 310;
    r.Finish();
    const QString path = dir.file("ticks.pdf");
    // Only the file is needed here; the returned text is ignored because it does not tell where a
    // number stands.
    pdf(r, "ticks.pdf");
    // Words and their boxes as pdftotext reads them.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    QMap<int, QList<std::pair<double, QString>>> rows; // by the words' baseline, left to right
    // The groups are the left, top, right and bottom edge of a word and then its text. Left edge
    // and bottom edge are used below.
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (auto m = word.globalMatch(html); m.hasNext();) {
        const auto w = m.next();
        bool number = false;
        w.captured(5).toDouble(&number);
        // Inside the chart, at the top of the page (points; the footer is far below).
        if (number && w.captured(4).toDouble() < 300)
            rows[int(std::lround(w.captured(4).toDouble()))].append({w.captured(1).toDouble(), w.captured(5)});
    }
    // The bottom axis: the one row of several numbers (the left axis has one per row).
    QStringList bottom;
    // Three numbers in a row are enough to tell the bottom axis from the left one. They are sorted
    // by their left edge, as the order of the words in the output is not relied on.
    for (auto& row : rows)
        if (row.size() >= 3) {
            std::sort(row.begin(), row.end());
            for (const auto& [x, t] : row)
                bottom << t;
        }
    EXPECT_EQ(bottom.join(' '), "-2 0 2 4 6 8");
}

TEST_F(ReportTest, PreviewShowsThePagesWithoutAPrinter) {
    TStringTable g = sequenceGrid(3);
    TSetup setup;
    setup.InstType = 0;
    auto r = SequenceReport(QStringLiteral("Day1.sqf"), g, &setup, ctx);
    QImage shot;
    // Waits for the modal preview to come up, pictures it and closes it.
    QTimer poll;
    // Preview does not return until its window is closed, so the test cannot act after the call.
    // The timer runs inside the preview's own event loop and looks for the window every 5
    // milliseconds.
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dlg = QApplication::activeModalWidget();
        if (!dlg)
            return;
        // Stopped before events are processed, as a further tick during that call would enter this
        // handler a second time.
        poll.stop();
        dlg->resize(900, 700);
        QApplication::processEvents();
        shot = dlg->grab().toImage();
        if (qEnvironmentVariableIsSet("TAV_REPORT_PNG"))
            shot.save(qEnvironmentVariable("TAV_REPORT_PNG") + QStringLiteral("preview.png"));
        // Closing the window ends the modal loop and lets Preview return.
        dlg->close();
    });
    // Has to start before Preview, which blocks from then on.
    poll.start();
    Preview(*r, nullptr);
    EXPECT_EQ(r->PageNumber, 1);
    ASSERT_FALSE(shot.isNull());
    // The page is drawn: some dark text pixels on it.
    int dark = 0;
    // Looks at every second pixel in both directions, a quarter of the picture, and counts those
    // darker than 60 of 255. An empty page would stay near zero.
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            dark += qGray(shot.pixel(x, y)) < 60;
    EXPECT_GT(dark, 50);
}

namespace {
TEST_F(ReportTest, SamplePrepReportPrintsTheTableLandscapeWithItsTitles) {
    TStringTable t = NewSampleTable();
    const QStringList rows[] = {{"5", "Soil", "A12", "0.5", "50", "100.00", "1", "10", "21"},
                                {"6", "Soil", "A13", "0.25", "50", "200.00", "1", "10", "22"},
                                {}, // a gap keeps its place
                                {"8", "River", "B1", "", "", "5.00", "2", "10", "23"}};
    // The third entry has no cells, so table row 3 is left empty between filled ones. Columns
    // start at 1 because column 0 holds the row number.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            t.setCells(c + 1, r + 1, rows[r][c]);
    auto r = SamplePrepReport(t, ctx);
    EXPECT_EQ(r->Orientation, QPageLayout::Landscape);
    // Unlike the sequence report, this one does not end at a gap: it prints up to the last filled
    // row and leaves out the empty rows after it.
    EXPECT_EQ(r->RowCount(), 4);
    int pages = 0;
    const QStringList lines = Squeezed(pdf(*r, QStringLiteral("sampleprep.pdf"), &pages));
    const QString text = lines.join(QLatin1Char('\n'));
    EXPECT_EQ(pages, 1);
    for (const char* s : {"10:20", "04 May 2026", "Tavorine Sample Prep", "Sample Preparations",
                          "Sample Pos Sample Name Sample ID Mass (g) Volume (ml) DF AD Sample Vol (ml) AD Final Vol (ml) "
                          "New Tube Pos",
                          "1 5 Soil A12 0.5 50 100.00 1 10 21", "2 6 Soil A13 0.25 50 200.00 1 10 22",
                          "4 8 River B1 5.00 2 10 23", "Page 1 of 1"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(s)) || text.contains(QString::fromUtf8(s)))
            << "missing " << s << "\n" << text.toStdString();
    // The gap prints as a line with nothing but its number.
    EXPECT_TRUE(lines.contains(QStringLiteral("3"))) << text.toStdString(); // the gap's row number
    // The program's title in red, as the table's print has it.
    const Label* title = r->PageHeader.label(QStringLiteral("qrlProgTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->colour, QColor(Qt::red));

    // Many samples run over pages, each with the titles and the column headers.
    TStringTable big = NewSampleTable(120);
    // Each cell is ten times the row plus the column, so row 110 reads 1101 to 1109 and any lost
    // or shifted cell would be noticed. Ten of the 120 rows stay empty.
    for (int row = 1; row <= 110; ++row)
        for (int c = 1; c <= 9; ++c)
            big.setCells(c, row, QString::number(row * 10 + c));
    auto rb = SamplePrepReport(big, ctx);
    const QString bigText = pdf(*rb, QStringLiteral("sampleprep_big.pdf"), &pages);
    EXPECT_GT(pages, 1);
    // The title and the last column heading must each occur once per page, so the count of either
    // equals the number of pages.
    EXPECT_EQ(bigText.count(QStringLiteral("Tavorine Sample Prep")), pages);
    EXPECT_EQ(bigText.count(QStringLiteral("New Tube Pos")), pages);
    // Both places in the pattern take the same argument, which makes this the footer of the last
    // page.
    EXPECT_TRUE(bigText.contains(QStringLiteral("Page %1 of %1").arg(pages)));
    EXPECT_TRUE(Squeezed(bigText).contains(QStringLiteral("110 1101 1102 1103 1104 1105 1106 1107 1108 1109")));
}
} // namespace
