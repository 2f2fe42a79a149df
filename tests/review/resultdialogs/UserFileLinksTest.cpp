#include "ResultFileFixture.h"
#include "platform/OwnFiles.h"
#include "review/export/ResultsExport.h"
#include "review/report/ReportForms.h"
#include "review/report/ReportOutput.h"

#include "common/TwoAccounts.h"

#include <QFile>
#include <QPrintPreviewWidget>
#include <QPrinter>

using namespace tav;
using namespace tav::test;
using namespace tav::report;

namespace {

// The ways a user saves the results into a file of the shared folder.
enum class Save { PdfReport, PrintToFile, PreviewPrintToFile, Export };

struct SaveCase {
    const char* what;
    Save op;
    const char* ext; // of the name the dialog proposes
    const char* starts; // of a file written
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.what; }

const SaveCase kSaves[] = {
    {.what = "PDF report", .op = Save::PdfReport, .ext = "pdf", .starts = "%PDF"},
    {.what = "print to file", .op = Save::PrintToFile, .ext = "pdf", .starts = "%PDF"},
    {.what = "preview print to file", .op = Save::PreviewPrintToFile, .ext = "pdf", .starts = "%PDF"},
    {.what = "export", .op = Save::Export, .ext = "txt", .starts = "Pos\tRuns\tType"},
};

class UserFileLinks : public ResultFileFixture, public ::testing::WithParamInterface<SaveCase> {
protected:
    std::unique_ptr<Report> report() {
        return ResultsReport(QStringLiteral("run.rsf"), files.Tree(), QList<bool>(24, true), QString(), {});
    }

    // Saves as the case does into path; "saved", or "refused " and the refusal's text.
    QString save(const QString& path) {
        try {
            switch (GetParam().op) {
            case Save::PdfReport: {
                ReportOutputs out;
                out.pdfPath = [&](const Report&) { return path; };
                return RunReport(ReportKind::Results, PrintMode::Pdf, [&] { return report(); }, out)
                           ? QStringLiteral("saved")
                           : QStringLiteral("nothing");
            }
            case Save::PrintToFile: {
                // As the printer dialog leaves it when "Print to File" was chosen.
                QPrinter printer(QPrinter::HighResolution);
                printer.setOutputFileName(path);
                auto r = report();
                PrintOn(*r, printer);
                return QStringLiteral("saved");
            }
            case Save::PreviewPrintToFile: {
                QPrinter printer(QPrinter::HighResolution);
                printer.setOutputFileName(path);
                auto r = report();
                QPrintPreviewWidget preview(&printer);
                QObject::connect(&preview, &QPrintPreviewWidget::paintRequested,
                                 [&](QPrinter* p) { PaintRequested(*r, *p); });
                // The pages on screen touch no file; the preview's print writes it.
                const QByteArray was = TwoAccounts::checksum(path);
                preview.updatePreview();
                if (preview.pageCount() < 1 || TwoAccounts::checksum(path) != was)
                    return QStringLiteral("the preview wrote the file");
                PaintRequested(*r, printer);
                return QStringLiteral("saved");
            }
            case Save::Export: {
                QString exportPath = path;
                int delimiterIndex = 0;
                TResultsExport exporter{exportPath, delimiterIndex, {}};
                exporter.executeDialog = [&](QString& p, int&, QChar&) {
                    p = path;
                    return true;
                };
                dialogs.answers.enqueue(MsgResult::Yes); // replace what is there
                return exporter.Run(files.Tree(), QString()) ? QStringLiteral("saved") : QStringLiteral("nothing");
            }
            }
        } catch (const ForeignLinkError& e) {
            return QStringLiteral("refused ") + e.text();
        } catch (const std::exception& e) {
            return QStringLiteral("failed ") + QString::fromStdString(e.what());
        }
        return {};
    }
};

// B's link at the name the dialog proposes leads to a private file of A's: A's
// save is refused with a text naming the link and B, and A's file is unchanged;
// a name of A's own is written.
TEST_P(UserFileLinks, AnotherAccountsLinkAtTheProposedNameIsRefusedAndAPlainNameIsWritten) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    AppDir() = acc.data();
    addRow({.name = "S1"});
    addRow({.name = "S2"});
    acc.makeFolder(QStringLiteral("Results"), acc.a());
    acc.writePrivate(QStringLiteral("notes.txt"), "A's notes\n");
    const QString ext = QString::fromLatin1(GetParam().ext);
    const QString link = acc.dataFile(QStringLiteral("Results/run.") + ext);
    acc.plantLink(QStringLiteral("Results/run.") + ext, acc.privateFile(QStringLiteral("notes.txt")), acc.b());
    const QByteArray before = acc.privateChecksums();

    const QString refused = acc.runAs(acc.a(), [&] { return save(link); });
    EXPECT_TRUE(refused.startsWith(QStringLiteral("refused \"%1\"").arg(link))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(TwoAccounts::nameOf(acc.b()))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(acc.privateFile(QStringLiteral("notes.txt")))) << refused.toStdString();
    EXPECT_EQ(acc.privateChecksums(), before);
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    const QString plain = acc.dataFile(QStringLiteral("Results/fresh.") + ext);
    EXPECT_EQ(acc.runAs(acc.a(), [&] { return save(plain); }), QStringLiteral("saved"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith(GetParam().starts));
}

INSTANTIATE_TEST_SUITE_P(Saves, UserFileLinks, ::testing::ValuesIn(kSaves),
                         [](const auto& info) { return CaseName(info.param.what); });

} // namespace
