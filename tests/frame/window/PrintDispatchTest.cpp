/*
 * Checks that the print, preview and PDF commands of the main window reach the report of the page
 * shown. Outputs supplies hooks that replace the printer, the message box and the file question
 * and record titles, paths and errors; each test hands them to the window's Reports, selects a
 * page, triggers an action and compares the lists. PDFs are really written, and some are read back
 * as text to check their content. The lists grow through a test, so each expected count includes
 * the earlier steps.
 */
#include "WindowFixture.h"

#include "analysis/checks/CheckGrid.h"
#include "analysis/checks/CheckGridPage.h"
#include "analysis/results/ResultFiles.h"
#include "frame/sequence/SequenceEditor.h"
#include "frame/sequence/SequenceGrid.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTabWidget>

using namespace tav;
using namespace tav::test;

namespace {

// What the window sent to each output.
struct Outputs {
    QStringList errors, printed, previewed, pdfs;
    QString pdfFolder;
    bool printer = true;

    // The hooks capture this object's address and read its fields when they are called. It must
    // therefore stay where it is for as long as commands are triggered, and a change to printer or
    // pdfFolder after make() still takes effect.
    report::ReportOutputs make() {
        report::ReportOutputs o;
        o.printerAvailable = [this] { return printer; };
        o.showError = [this](const QString& t) { errors << t; };
        o.print = [this](report::Report& r) {
            r.Prepare();
            printed << r.Title;
            return true;
        };
        o.preview = [this](report::Report& r) {
            r.Prepare();
            previewed << r.Title;
        };
        o.pdfPath = [this](const report::Report& r) {
            // The number is the count of PDFs written so far, giving out0.pdf, then out1.pdf. It
            // moves on when writePdf appends the path, so a path asked for but not written is
            // offered again.
            return pdfFolder + QStringLiteral("/out%1.pdf").arg(pdfs.size());
        };
        o.writePdf = [this](report::Report& r, const QString& path) {
            report::WritePdf(r, path);
            pdfs << path;
        };
        return o;
    }
};

// With -layout a table row stays on one line, and the final dash sends the text to standard
// output. simplified() then turns each run of blanks or line breaks into one space, so callers can
// search for a whole row as a plain string. If the tool cannot be started the result is empty and
// the callers' checks fail.
QString pdfText(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

} // namespace

TEST_F(WindowTest, PrintCommandsGoToTheReportOfThePageShown) {
    TfrmTavorine& w = show();
    Outputs out;
    out.pdfFolder = tmp.path();
    w.Reports = out.make();
    TInstrumentSlot& s = w.ActiveSlot();
    // These two codes must come out as names in the PDF: 2 as Tavorine Corvath, 3 as 46.330.
    s.Setup.InstType = 2;
    s.Setup.SampType = 3;
    TStringTable& g = s.Editor->Editor().Grid();
    const QStringList cells{"7", "2", "Sample", "River", "A1", "1.00", "1.00", "1"};
    // Cells are addressed by column, then row. Filling starts at column 1 of row 1, so the leading
    // 1 in the row expected below is not one of these values.
    for (int c = 0; c < cells.size(); ++c)
        g.setCells(c + 1, 1, cells[c]);

    w.pgcMain->setCurrentWidget(w.tshAnalysis);
    w.pgcSeqRes->setCurrentIndex(0);
    s.tbnPdfSequence->trigger();
    w.grab().save(shotDir() + QStringLiteral("/print_sequence_page.png"));
    ASSERT_EQ(out.pdfs.size(), 1);
    const QString seq = pdfText(out.pdfs[0]);
    EXPECT_TRUE(seq.contains("Analysis Sequence Report")) << seq.toStdString();
    EXPECT_TRUE(seq.contains("Instrument Type Tavorine Corvath"));
    EXPECT_TRUE(seq.contains("AutoSampler Type 46.330"));
    EXPECT_TRUE(seq.contains("1 7 2 Sample River A1 1.00 1.00 1"));

    // The grid menu's Print prints, never previews.
    emit s.Editor->printRequested();
    EXPECT_EQ(out.printed, QStringList{"Analysis Sequence Report"});
    s.tbnPreviewSequence->trigger();
    EXPECT_EQ(out.previewed, QStringList{"Analysis Sequence Report"});
    // Triggering the preview must not leave its action looking pressed.
    EXPECT_FALSE(s.tbnPreviewSequence->isChecked());

    // An empty results grid prints nothing and asks for no file.
    w.pgcSeqRes->setCurrentIndex(1);
    s.tbnPrintSequence->trigger();
    s.tbnPdfSequence->trigger();
    // Both counts are still the 1 left by the sequence page; the same two actions now act on the
    // results page.
    EXPECT_EQ(out.printed.size(), 1);
    EXPECT_EQ(out.pdfs.size(), 1);

    w.pgcMain->setCurrentWidget(w.tshMethod);
    w.tbnPdfMethod->trigger();
    w.grab().save(shotDir() + QStringLiteral("/print_method_page.png"));
    ASSERT_EQ(out.pdfs.size(), 2);
    EXPECT_TRUE(pdfText(out.pdfs[1]).contains("Method Set-up Report:"));

    w.pgcMain->setCurrentWidget(w.tshCalibration);
    w.tbnPreviewCalibration->trigger();
    w.grab().save(shotDir() + QStringLiteral("/print_calibration_page.png"));
    EXPECT_EQ(out.previewed.last(), "Calibration Report -");

    // The QC page's button prints the definitions; the other buttons print nothing there.
    w.QualityChecks().sgrQualityCheck.setCells(0, 1, "QC");
    w.QualityChecks().sgrQualityCheck.setCells(1, 1, "Check10");
    w.pgcMain->setCurrentWidget(w.tshOptions);
    // This call must add nothing. Previews stay at two, sequence and calibration, and the final
    // count of two prints leaves room for just the sequence report and the QC definitions.
    w.ActionPrintExecute(5);
    emit w.QualityCheckPage->printRequested();
    EXPECT_EQ(out.printed.last(), "Quality Check and Reslope Definitions");
    EXPECT_EQ(out.previewed.size(), 2);

    // Nothing on the About page.
    w.pgcMain->setCurrentWidget(w.tshAbout);
    w.ActionPrintExecute(4);
    EXPECT_EQ(out.printed.size(), 2);
    EXPECT_TRUE(out.errors.isEmpty());
}

TEST_F(WindowTest, WithoutAPrinterPrintTellsSoButPreviewAndPdfStillWork) {
    TfrmTavorine& w = show();
    Outputs out;
    out.printer = false;
    out.pdfFolder = tmp.path();
    w.Reports = out.make();
    w.pgcMain->setCurrentWidget(w.tshMethod);
    w.tbnPrintMethod->trigger();
    ASSERT_EQ(out.errors.size(), 1);
    EXPECT_EQ(out.errors[0],
              "You do not have a default printer defined.\n\nPlease select a printer before running a report.");
    EXPECT_TRUE(out.printed.isEmpty());
    w.tbnPreviewMethod->trigger();
    w.tbnPdfMethod->trigger();
    EXPECT_EQ(out.previewed.size(), 1);
    ASSERT_EQ(out.pdfs.size(), 1);
    EXPECT_TRUE(QFile::exists(out.pdfs[0]));
    // No printer: the QC page's print tells the same.
    w.pgcMain->setCurrentWidget(w.tshOptions);
    emit w.QualityCheckPage->printRequested();
    EXPECT_EQ(out.errors.size(), 2);
}

TEST_F(WindowTest, ResultsReportTakesMeasuredByFromTheSlotsOwnFile) {
    TfrmTavorine& w = show();
    Outputs out;
    out.pdfFolder = tmp.path();
    w.Reports = out.make();
    // Each slot holds a file another user created; the one loaded last is slot 2's.
    const QStringList users{"alice", "bob"};
    for (int n = 1; n <= 2; ++n) {
        const QString file = tmp.file(QStringLiteral("Results/day%1.rsf").arg(n));
        QByteArray head(32, '\0');
        // The head holds two texts, each with its length in the byte before it: 8 at offset 0 for
        // Version9, and the user's name length at offset 11. For alice that is 5, with the name in
        // bytes 12 to 16. Each replacement is as long as what it replaces, so the head stays 32
        // bytes.
        head[0] = 8;
        head.replace(1, 8, "Version9");
        head[11] = char(users[n - 1].size());
        head.replace(12, users[n - 1].size(), users[n - 1].toLatin1());
        // The slot is told the .rsf name, but the test writes the head to the .~rsf file beside
        // it, so the creator has to be found there.
        QFile copy(tmp.file(QStringLiteral("Results/day%1.~rsf").arg(n)));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(head);
        copy.close();
        w.Slot(n).Results().CurrentResFile = file;
        // A results row is needed because an empty grid writes no PDF.
        TTreeItem* it = w.AddResultItem(n, -1);
        it->Attribute4 = QStringLiteral("Sample of slot %1").arg(n);
    }
    // The global names the creator of the file loaded last. A report that used it would print bob
    // for slot 1 too, where alice is expected.
    ResultFileCreator() = "bob";
    w.pgcMain->setCurrentWidget(w.tshAnalysis);
    w.pgcSeqRes->setCurrentIndex(1);
    for (int n = 1; n <= 2; ++n) {
        w.SwitchToInstrument(n);
        w.Slot(n).tbnPdfSequence->trigger();
        ASSERT_EQ(out.pdfs.size(), n);
        const QString text = pdfText(out.pdfs.last());
        EXPECT_TRUE(text.contains(QStringLiteral("Measured by: ") + users[n - 1])) << n << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Analysis Report - Filename: ") +
                                  w.Slot(n).Results().CurrentResFile));
    }
}
