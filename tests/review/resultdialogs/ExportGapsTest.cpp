/*
 * Checks what the export does with result rows whose date is not valid, and how the user is told.
 * The tests break Attribute21 of chosen rows, run the exporter with a dialog callback that accepts
 * the proposed file unchanged, and then look at the written file or the message shown.
 * ExportProblems, which turns an ExportOutcome into the warning text, is also tested on its own.
 */
#include "ResultFileFixture.h"
#include "platform/QtDialogs.h"
#include "platform/Win1252.h"
#include "review/export/ResultsExport.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <limits>

using namespace tav;
using namespace tav::test;

namespace {

class ExportGaps : public ResultFileFixture {};

// A row whose date is no date is still exported, with an empty date field, and the
// user is told which rows; a clean export says nothing.
TEST_F(ExportGaps, RowsWithoutAValidDateAreWrittenAndTold) {
    addRow({.name = "S1"});
    addRow({.name = "S2"});
    addRow({.name = "S3"});
    addRow({.name = "S4"});
    QString path = dir.path() + "/";
    // Index 2 selects the comma, which the split of the written lines below relies on.
    int index = 2;
    TResultsExport exporter{path, index, [](QString&, int&, QChar&) { return true; }};

    // All dates are valid here, so no message may appear. This run also leaves Run5.txt behind,
    // which is why each run in the loop asks about replacing it.
    ASSERT_TRUE(exporter.Run(files.Tree(), files.CurrentResFile));
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();

    // Two of the three values are finite, so a check for NaN alone would not catch them.
    const struct {
        const char* name;
        double date;
    } bad[] = {{"not a number", std::numeric_limits<double>::quiet_NaN()},
               {"past the year 9999", 3.0e6},
               {"before the year 1", -7.0e5}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        item(2)->Attribute21 = c.date;
        item(4)->Attribute21 = c.date;
        dialogs.answers.enqueue(MsgResult::Yes); // replace the file written before
        ASSERT_TRUE(exporter.Run(files.Tree(), files.CurrentResFile));
        const QStringList lines = fromWin1252(dir.read("Run5.txt")).split("\r\n", Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 5);
        for (int row = 1; row <= 4; ++row) {
            const QStringList f = lines[row].split(',');
            ASSERT_EQ(f.size(), 24);
            EXPECT_EQ(f[3], QString("S%1").arg(row));
            EXPECT_EQ(f[20].isEmpty(), row == 2 || row == 4) << f[20].toStdString();
        }
        const QStringList texts = dialogs.texts();
        ASSERT_EQ(texts.size(), 2) << texts.join('|').toStdString(); // replace?, then the warning
        EXPECT_TRUE(texts[1].contains("2 result row(s) hold no valid date")) << texts[1].toStdString();
        EXPECT_TRUE(texts[1].contains("rows 2, 4")) << texts[1].toStdString();
    }
}

// The warning as the user sees it, grabbed for looking at.
TEST_F(ExportGaps, WarningPicture) {
    addRow({.name = "S1"});
    addRow({.name = "S2"});
    item(2)->Attribute21 = std::numeric_limits<double>::quiet_NaN();
    QString path = dir.path() + "/";
    int index = 2;
    TResultsExport exporter{path, index, [](QString&, int&, QChar&) { return true; }};
    QtDialogs real;
    Dialogs::setCurrent(&real);
    QString shown;
    QTimer poll;
    // The box is modal, so Run waits in its event loop; the timer fires there, reads the text and
    // accepts the box so that Run can return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->grab().save("/tmp/export_gaps_warning.png");
            box->accept();
        }
    });
    poll.start(10);
    EXPECT_TRUE(exporter.Run(files.Tree(), files.CurrentResFile));
    // Back to the fixture's dialogs before real goes out of scope.
    Dialogs::setCurrent(&dialogs);
    EXPECT_TRUE(shown.contains("(row 2)")) << shown.toStdString();
}

TEST(ExportProblemsText, NamesLeftOutRowsAndCutsLongLists) {
    ExportOutcome o;
    EXPECT_TRUE(ExportProblems(o).isEmpty());
    o.skipped = {3};
    EXPECT_EQ(ExportProblems(o), "1 result row(s) could not be exported and were left out (row 3).");
    // More rows than the list shows: it stops after 20 numbers with "...", while the count in
    // front still says 25.
    for (int i = 1; i <= 25; ++i)
        o.undated << i;
    const QString t = ExportProblems(o);
    EXPECT_TRUE(t.contains("25 result row(s) hold no valid date")) << t.toStdString();
    EXPECT_TRUE(t.contains("19, 20, ...)")) << t.toStdString();
    EXPECT_FALSE(t.contains("21")) << t.toStdString();
}

} // namespace
