/*
 * Checks that files in a shared data folder are not read or written through a link that another
 * account put there. Each test lets account B plant a link to a private file of account A, runs
 * the operation as A and brings the outcome back as text. It then looks for the link's path and
 * B's name in the refusal and compares the checksums of A's private files with those taken before.
 * Tests are skipped where the two accounts cannot be had.
 */
#include "frame/ChartMenu.h"
#include "frame/ErrorLog.h"
#include "frame/Settings.h"
#include "platform/Globals.h"
#include "platform/OwnFiles.h"
#include "platform/ScriptedDialogs.h"

#include "common/TwoAccounts.h"

#include <QChart>
#include <QChartView>
#include <QFile>
#include <QLineSeries>
#include <QPrinter>
#include <gtest/gtest.h>

using namespace tav;

namespace {

enum class NamesOp { Load, Save };

class NamesLinks : public ::testing::TestWithParam<NamesOp> {};

// B's "Names.lst" link to a private list of A's is neither read as sample names nor
// rewritten; A's own link still is.
TEST_P(NamesLinks, AnotherAccountsNamesListIsRefusedAndTheAccountsOwnLinkWorks) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    AppDir() = acc.data();
    acc.writePrivate(QStringLiteral("contacts.txt"), "Dr. Secret\r\n");
    // Both links lead to the same file of A's and differ in name and owner, so a difference in the
    // outcome comes from who owns the link and not from its target.
    acc.plantLink(QStringLiteral("Names.lst"), acc.privateFile(QStringLiteral("contacts.txt")), acc.b());
    acc.plantLink(QStringLiteral("Own.lst"), acc.privateFile(QStringLiteral("contacts.txt")), acc.a());
    const QByteArray before = acc.privateChecksums();
    const NamesOp op = GetParam();
    // Keeps three outcomes apart: success, a plain false return, and the exception for a foreign
    // link. An ordinary read or write failure gives "failed" and so cannot pass for a refusal.
    auto run = [&](const QString& file) {
        return acc.runAs(acc.a(), [&] {
            SampleNamesList names;
            try {
                if (op == NamesOp::Load)
                    return names.LoadFromFile(file) ? QStringLiteral("read ") + QString::number(names.Count())
                                                    : QStringLiteral("failed");
                names.Add(QStringLiteral("River A"));
                return names.SaveToFile(file) ? QStringLiteral("saved") : QStringLiteral("failed");
            } catch (const ForeignLinkError& e) {
                return QStringLiteral("refused ") + e.text();
            }
        });
    };
    const QString foreign = run(acc.dataFile(QStringLiteral("Names.lst")));
    EXPECT_TRUE(foreign.startsWith(QStringLiteral("refused \"%1\"").arg(acc.dataFile(QStringLiteral("Names.lst")))))
        << foreign.toStdString();
    EXPECT_TRUE(foreign.contains(TwoAccounts::nameOf(acc.b()))) << foreign.toStdString();
    EXPECT_EQ(acc.privateChecksums(), before);

    // Runs after the checksum comparison, because a save through A's own link may change
    // contacts.txt. The load counts 1, as the file has a single line.
    const QString own = run(acc.dataFile(QStringLiteral("Own.lst")));
    EXPECT_EQ(own, op == NamesOp::Load ? QStringLiteral("read 1") : QStringLiteral("saved"));
}

INSTANTIATE_TEST_SUITE_P(Ops, NamesLinks, ::testing::Values(NamesOp::Load, NamesOp::Save), [](const auto& info) {
    return std::string(info.param == NamesOp::Load ? "Load" : "Save");
});

// The error log beside the program is appended to: never through B's link, and the
// refusal is shown once, also for errors that are only logged.
TEST(ErrorLogLinks, AnotherAccountsLinkInPlaceOfTheLogIsNotWrittenAndSaidOnce) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    AppDir() = acc.data();
    acc.writePrivate(QStringLiteral("diary.txt"), "private\n");
    acc.plantLink(QStringLiteral("Error_log.txt"), acc.privateFile(QStringLiteral("diary.txt")), acc.b());
    // The handler has to find the map file beside the program's path. Its presence is all the test
    // asks for, so an empty file will do.
    QFile map(acc.dataFile(QStringLiteral("Tavorine.map")));
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    map.close();
    const QByteArray before = acc.privateChecksums();
    const QString got = acc.runAs(acc.a(), [&] {
        ScriptedDialogs dialogs;
        AppExceptionHandler handler(acc.dataFile(QStringLiteral("Tavorine")));
        if (!handler.mapFilePresent())
            return QStringLiteral("no map file");
        CaughtError e;
        e.className = QStringLiteral("EInvalidOp");
        e.message = QStringLiteral("logged only");
        e.invalidOp = true; // logged, never shown
        // The same error is handled twice. The error itself is not shown, so the refusal is the
        // one text that can appear, and a second showing would leave the " | " separator in the
        // joined result.
        handler.handle(e);
        handler.handle(e);
        return dialogs.texts().join(QStringLiteral(" | "));
    });
    EXPECT_TRUE(got.startsWith(QStringLiteral("\"%1\"").arg(acc.dataFile(QStringLiteral("Error_log.txt")))))
        << got.toStdString();
    EXPECT_TRUE(got.contains(TwoAccounts::nameOf(acc.b()))) << got.toStdString();
    EXPECT_FALSE(got.contains(QStringLiteral(" | "))) << "shown once: " << got.toStdString();
    EXPECT_EQ(acc.privateChecksums(), before);
}

// The chart's print to file and its Save As into B's link are refused; A's file stays.
enum class ChartSave { PrintToFile, Bitmap, Jpeg };

struct ChartCase {
    const char* what;
    ChartSave op;
    const char* name;
};

// Gives GoogleTest a readable text for a parameter, where it would otherwise dump the bytes of the
// struct.
void PrintTo(const ChartCase& c, std::ostream* os) { *os << c.what; }

class ChartLinks : public ::testing::TestWithParam<ChartCase> {};

TEST_P(ChartLinks, AnotherAccountsLinkIsRefusedAndAPlainNameIsWritten) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    AppDir() = acc.data();
    acc.writePrivate(QStringLiteral("notes.txt"), "A's notes\n");
    const QString name = QString::fromLatin1(GetParam().name);
    acc.plantLink(name, acc.privateFile(QStringLiteral("notes.txt")), acc.b());
    const QByteArray before = acc.privateChecksums();
    // Builds the chart anew for each call, so that the refused save and the plain one start from
    // the same state.
    auto save = [&](const QString& path) {
        return acc.runAs(acc.a(), [&] {
            // Not deleted here: addSeries passes the series to the chart, and the view owns the
            // chart given to its constructor.
            auto* series = new QLineSeries;
            series->append({QPointF(0, 0), QPointF(1, 2), QPointF(2, 1)});
            QChartView chart(new QChart);
            chart.chart()->addSeries(series);
            chart.resize(320, 200);
            ScriptedDialogs dialogs;
            TChartMenu menu(TChartMenu::Host{.setup = nullptr,
                                             .highStdPeak = nullptr,
                                             .appDir = [&] { return acc.data(); },
                                             .pickColour = nullptr});
            // Has to come before the click below, which takes no argument and so depends on the
            // chart handed over here.
            menu.preparePopup(&chart, 3);
            try {
                if (GetParam().op == ChartSave::PrintToFile) {
                    QPrinter printer; // as the dialog leaves it after "Print to File"
                    printer.setOutputFileName(path);
                    TChartMenu::PrintChart(&chart, printer, false);
                } else {
                    // Queues the answer to the file dialog before the click opens it. Bitmap and
                    // JPEG share this branch, so the suffix of the path is all that tells the two
                    // formats apart.
                    dialogs.fileNames.enqueue(path);
                    menu.mitSaveAsbmpClick();
                }
            } catch (const ForeignLinkError& e) {
                return QStringLiteral("refused ") + e.text();
            } catch (const std::exception& e) {
                return QStringLiteral("failed ") + QString::fromStdString(e.what());
            }
            return QStringLiteral("saved");
        });
    };
    const QString refused = save(acc.dataFile(name));
    EXPECT_TRUE(refused.startsWith(QStringLiteral("refused \"%1\"").arg(acc.dataFile(name)))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(TwoAccounts::nameOf(acc.b()))) << refused.toStdString();
    EXPECT_EQ(acc.privateChecksums(), before);

    // The same suffix under a name without a link, which shows that the refusal came from the link
    // and not from the format or the folder.
    const QString plain = acc.dataFile(QStringLiteral("fresh.") + QFileInfo(name).suffix());
    EXPECT_EQ(save(plain), QStringLiteral("saved"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(4);
    // Four bytes are read, but a bitmap is marked by two and a JPEG by three. The remaining bytes
    // are copied from the file itself, so they match and only the signature is tested. For a PDF
    // all four count.
    EXPECT_EQ(head, GetParam().op == ChartSave::PrintToFile ? QByteArray("%PDF")
                    : GetParam().op == ChartSave::Bitmap    ? QByteArray("BM").append(head.mid(2))
                                                            : QByteArray("\xFF\xD8\xFF").append(head.mid(3)));
}

// The suffix of each name has to fit its operation, since it is reused for the plain file whose
// first bytes are checked.
const ChartCase kChartSaves[] = {
    {.what = "print to file", .op = ChartSave::PrintToFile, .name = "chart.pdf"},
    {.what = "save as bitmap", .op = ChartSave::Bitmap, .name = "chart.bmp"},
    {.what = "save as JPEG", .op = ChartSave::Jpeg, .name = "chart.jpg"},
};

INSTANTIATE_TEST_SUITE_P(Saves, ChartLinks, ::testing::ValuesIn(kChartSaves),
                         [](const auto& info) { return CaseName(info.param.what); });

} // namespace
