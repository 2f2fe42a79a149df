// Sequence rows between the two programs: the acquisition window's grid and the
// editor's grid copy and paste the same 8-bit text (one line per row, each cell
// TAB-ended, CR LF), so what one copies the other pastes byte for byte.
#include "common/Spin.h"
#include "editor/EditorFixture.h"
#include "frame/AhTool.h"
#include "frame/InstrumentSlot.h"
#include "frame/MainWindow.h"
#include "frame/sequence/SequenceGrid.h"
#include "platform/Shell.h"
#include "platform/StringTable.h"
#include "platform/Win1252.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace tav;

namespace {

class ClipboardRows : public test::EditorTest {
protected:
    // The window in front with its grid focused, as after a click into the grid.
    static void focusGrid(QWidget& window, SequenceGrid& grid) {
        window.activateWindow();
        ASSERT_TRUE(tavtest::spinUntil([&] { return QApplication::activeWindow() == &window; }, 10000));
        grid.SelectEditorCell(1, 1);
        ASSERT_TRUE(grid.hasFocus());
    }
    static QStringList dataCells(const TStringTable& g, int row) { return g.Rows(row).mid(1, 10); }
};

TEST_F(ClipboardRows, RowsCopiedInTheAcquisitionGridPasteAsTheSameRowsInTheEditor) {
    Clipboard::setText(QString());

    TfrmTavorine tav(path());
    tav.show();
    tav.TimerStartup->stop(); // no device search: this folder configures none
    TInstrumentSlot& slot = tav.Slot(1);
    tav.pgcMain->setCurrentWidget(tav.tshAnalysis);
    tav.pgcSeqRes->setCurrentIndex(0);
    TStringTable& from = tav.Sequences().Slot(1).Grid;
    const QList<QStringList> rows = {
        {"1", "1", "Cal", "0.00", "New Cal"},
        {"11", "2", "Sample", QString::fromUtf8("Soil µg/kg"), "A1", "1.00", "50", "50"},
        {"4", "1", "QC", "QC1", "R1 + Repeat from: 3x2", "0.9", "1.1"},
        {"11,12", "1", "RPD", "DUP", "Abort", "0", "20"},
        // A character the 8-bit text cannot hold travels as the sequence file keeps it.
        {"12", "1", "Sample", QString::fromUtf8("Probe Ω"), "A2", "0.5", "50", "1000", "5", "50"},
    };
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            from.setCells(c + 1, r + 1, rows[r][c]);
    slot.Editor->Refresh();
    focusGrid(tav, *slot.Editor);
    slot.Editor->SelectRows(1, 5);
    slot.tbnCopyRow->trigger();
    EXPECT_TRUE(slot.tbnPasteRow->isEnabled());

    // On the clipboard: 8-bit text, ten TAB-ended cells a row, CR LF, one zero.
    const QByteArray expected = "1\t1\tCal\t0.00\tNew Cal\t\t\t\t\t\t\r\n"
                                "11\t2\tSample\tSoil \xB5g/kg\tA1\t1.00\t50\t50\t\t\t\r\n"
                                "4\t1\tQC\tQC1\tR1 + Repeat from: 3x2\t0.9\t1.1\t\t\t\t\r\n"
                                "11,12\t1\tRPD\tDUP\tAbort\t0\t20\t\t\t\t\r\n"
                                "12\t1\tSample\tProbe ?\tA2\t0.5\t50\t1000\t5\t50\t\r\n";
    EXPECT_EQ(Clipboard::data(CF_TEXT), expected + QByteArray(1, '\0'));
    QBuffer stream;
    ClipboardToStream(stream, CF_TEXT);
    EXPECT_EQ(stream.data(), expected);

    // The editor, started now, offers Paste and inserts the rows at the selection.
    TfrmEditor& ed = start();
    EXPECT_TRUE(ed.tbnPasteRow->isEnabled());
    TStringTable& to = ed.Sequence().Grid;
    to.setRows(1, {"", "7", "1", "Blank Sub", "Blank"});
    ed.sgrEditor1->Refresh();
    focusGrid(ed, *ed.sgrEditor1);
    ed.sgrEditor1->SelectRows(1, 1);
    ed.tbnPasteRow->trigger();
    for (int r = 1; r <= rows.size(); ++r) {
        QStringList want = dataCells(from, r);
        for (QString& cell : want)
            cell = fromWin1252(toWin1252(cell));
        EXPECT_EQ(dataCells(to, r), want) << "row " << r;
    }
    EXPECT_EQ(to.Cells(3, 6), "Blank Sub") << "the row that stood there moves down";

    // And back: the editor's copy of those rows is the same bytes.
    Clipboard::setText(QString());
    ed.sgrEditor1->SelectEditorCell(1, 1);
    ed.sgrEditor1->SelectRows(1, 5);
    ed.tbnCopyRow->trigger();
    EXPECT_EQ(Clipboard::data(CF_TEXT), expected + QByteArray(1, '\0'));
}

} // namespace
