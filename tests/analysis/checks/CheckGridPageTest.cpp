/*
 * Drives the quality check page through a real Qt window, with the check files kept in a temporary
 * folder. The fixture points the application folder there and back again, while the one test fills
 * the grid, lets the page show it, then acts as the user would with cell choices, keys, a header
 * double click and the tool bar actions. The steps build on each other: what one leaves in the
 * grid is what the next edits, saves or loads.
 */
#include "analysis/checks/CheckFiles.h"
#include "analysis/checks/CheckGridPage.h"
#include "common/TempDir.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>

using namespace tav;

namespace {

class CheckPage : public ::testing::Test {
protected:
    void SetUp() override {
        TextTable::instance().setActiveLanguage(TextTable::English);
        DecimalSeparator() = '.';
        oldAppDir = AppDir();
        AppDir() = dir.path();
        QDir(dir.path()).mkpath("Checks");
    }
    // Runs before the members are destroyed, so the application folder no longer names the
    // temporary folder when that goes away.
    void TearDown() override { AppDir() = oldAppDir; }
    // Takes the row as the grid counts it, from 1, while the table counts from 0: row 3 here is
    // item(2, col) there. The event carries the character just as text, with key code 0, and
    // sendEvent returns after it is handled, so the result can be checked at once.
    void key(QTableWidget* t, int row, int col, QChar c) {
        t->setCurrentCell(row - 1, col);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(t, &press);
    }

    TempDir dir;
    QString oldAppDir;
    ScriptedDialogs dialogs;
};

TEST_F(CheckPage, GridListsKeysAndPicture) {
    TQualityCheckGrid grid;
    const QList<QStringList> rows = {
        {"QC + IBSUB", "ABC", "", "1", "2", "Ignore", "", "", "5", "1"},
        {"QC", "Certified ref 1643f", "", "9.5", "11.25", "Repeat", "2", "3", "M", "2"},
        {"Reslope", "Resl10", "10", "9", "11", "Abort", "", "", "12", "3"},
        {"RPD", "Dup", "", "0", "20", "Abort", "", "", "4,5", "1"},
        {"PR", "Spike", "2.5", "90", "110", "Repeat", "1", "4", "6,7", "1"},
    };
    for (int r = 0; r < rows.size(); ++r)
        grid.sgrQualityCheck.setRows(r + 1, rows[r]);
    grid.JudgeSaveButton();
    TQualityCheckPage page(grid);
    page.resize(900, 330);
    // A child widget counts as visible only once its window is shown, which the list checks below
    // depend on.
    page.show();
    QApplication::processEvents();
    QTableWidget* t = page.table();
    EXPECT_EQ(t->rowCount(), 99);
    EXPECT_EQ(t->horizontalHeaderItem(7)->text(), "Repeat From Row");
    // The grid keeps its own widths; the table shows them wide enough for every heading.
    EXPECT_EQ(grid.ColWidths[6], 101);
    for (int c = 0; c < chkcol::Count; ++c)
        EXPECT_GE(t->columnWidth(c), t->horizontalHeader()->sectionSizeHint(c)) << c;
    EXPECT_EQ(t->item(1, 1)->text(), "Certified ref 1643f");
    EXPECT_TRUE(page.saveAction()->isEnabled());

    // The action list lies over the action cell of the row chosen.
    t->setCurrentCell(4, chkcol::Action);
    QApplication::processEvents();
    EXPECT_TRUE(page.actionList()->isVisible());
    EXPECT_FALSE(page.typeList()->isVisible());
    const QRect cell = t->visualRect(t->model()->index(4, chkcol::Action));
    EXPECT_EQ(page.actionList()->geometry().topLeft(), cell.topLeft());
    EXPECT_EQ(page.actionList()->currentText(), "Repeat");
    const QImage img = page.grab().toImage();
    const QString shots = QCoreApplication::applicationDirPath() + "/shots";
    // QImage::save does not create missing folders.
    QDir().mkpath(shots);
    EXPECT_TRUE(img.save(shots + "/check_grid.png"));

    // Stands for the user's pick. Row 4 held "Repeat" with 1 repeat; choosing "Abort" must clear
    // that count.
    emit page.actionList()->textActivated("Abort");
    EXPECT_EQ(t->item(4, chkcol::Repeats)->text(), "");
    EXPECT_EQ(t->item(4, chkcol::Action)->text(), "Abort");

    // Keys typed on the grid: "m" makes the position "M", "0" into empty runs gives "1".
    key(t, 3, chkcol::SamplerPos, 'm');
    EXPECT_EQ(t->item(2, chkcol::SamplerPos)->text(), "M");
    grid.sgrQualityCheck.setCells(chkcol::Runs, 6, "");
    key(t, 6, chkcol::Runs, '0');
    EXPECT_EQ(t->item(5, chkcol::Runs)->text(), "1");
    key(t, 1, chkcol::Type, 'x');
    EXPECT_EQ(t->item(0, chkcol::Type)->text(), "QC + IBSUB");

    // A header double click fits the column to its widest text.
    const int widest = t->fontMetrics().horizontalAdvance("Certified ref 1643f");
    emit t->horizontalHeader()->sectionDoubleClicked(1);
    EXPECT_GE(t->columnWidth(1), widest);
    EXPECT_LE(t->columnWidth(1), widest + 20);

    // Save and load through the tool bar.
    page.saveAction()->trigger();
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // Five named rows give five files; row 6, which holds just a run count, adds none.
    EXPECT_EQ(QDir(dir.path() + "/Checks").entryList({"*.ckf"}).size(), 5);
    // Changed in the grid but not on disk, so "ABC" can come back only through the load.
    grid.sgrQualityCheck.setRows(1, {"QC", "edited"});
    page.loadAction()->trigger();
    EXPECT_EQ(t->item(0, 1)->text(), "ABC");
    // A name leading outside is refused with a message.
    grid.sgrQualityCheck.setRows(1, {"QC", "../x", "", "1", "2", "Abort", "", "", "1", "1"});
    page.saveAction()->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains("cannot be a check name"));
}

} // namespace
