/*
 * Drives the result dialogs through their widgets on small result files, checks what they show and
 * grabs pictures of them. A test first adds rows to the file, then gives a dialog the grid row to
 * read, edits or clicks, and calls save() on the way. Rows are written with the method and
 * calibration set at that moment, so one file can mix measurement types.
 */
#include "ResultFileFixture.h"
#include "analysis/calibration/CalibrationFit.h"
#include "review/details/ResultDetailsDialog.h"
#include "review/dilution/DilutionRecalcDialog.h"
#include "review/columns/ColumnChooserDialog.h"
#include "review/export/ExportDialog.h"
#include "review/export/ResultsExport.h"
#include "review/ResultsGrid.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>

#include <QLineEdit>
#include <QPushButton>

#include <QApplication>
#include <QChartView>
#include <QDir>
#include <QTableWidget>

using namespace tav;
using namespace tav::test;

namespace {

// Pictures of the dialogs for looking at: written when TAV_PICTURES names a folder.
void save(QWidget& w, const QString& name) {
    // Lets pending layout and paint events finish, so the grab shows the dialog as it stands after
    // the last edit.
    QApplication::processEvents();
    const QImage img = w.grab().toImage();
    EXPECT_FALSE(img.isNull());
    const QString dir = qEnvironmentVariable("TAV_PICTURES");
    if (!dir.isEmpty())
        img.save(QDir(dir).filePath(name + ".png"));
}

class DialogPictures : public ResultFileFixture {
protected:
    // An atomic-fluorescence sample with three replicates (one over range), and
    // an atomic-absorption result on a quadratic calibration.
    void fluorescence() {
        method.MthLampCurrent.BoostC = 64;
        addFluorescenceSample(ftLeastSquares,
                              {.mass = "1", .volume = "10", .factor = "20", .mass2 = "1", .volume2 = "2"});
    }
    // Call it after fluorescence() when both are wanted: it replaces the method fields and
    // calibration that addRow passes on, while rows already written keep theirs.
    void absorption() {
        method.MthType = 0;
        method.MthMeasureMode = "Height";
        method.MthName = "Cu flame";
        setCalibration(ftQuadratic, {{1, 0.1f}, {2, 0.19f}, {4, 0.35f}, {8, 0.6f}});
        addRow({.name = "Soil 7", .ht = 0.3f, .mass = "0.5", .volume = "50", .factor = "100"});
    }
};

TEST_F(DialogPictures, ResultDetails) {
    // Has to come before the rows, as addRow sizes the signal by it: 400 points of 1/240 each
    // reach 399/240 = 1.66.
    rawPoints = 400;
    fluorescence();
    absorption();
    TfrmResultDetails dlg;
    dlg.signalCeiling = [] { return 2100.0; };
    ASSERT_TRUE(dlg.DisplayRecord(files.CurrentResFile, files.Tree(), 2));
    dlg.show();
    EXPECT_EQ(dlg.sgrResCalibration->rowCount(), 4);
    save(dlg, "details_af");
    // The fluorescence sample is row 2 and its replicates rows 3 to 5, so the absorption sample,
    // record 5, is row 6.
    ASSERT_TRUE(dlg.DisplayRecord(files.CurrentResFile, files.Tree(), 6));
    EXPECT_EQ(dlg.sgrResDetails->item(3, 1)->text(), "Soil 7");
    save(dlg, "details_aa");
}

} // namespace

namespace {

// Counts the requests and recalculates nothing, so the file and tree stay as the test built them.
struct NoHost : TDilutionHost {
    int calls = 0;
    void RecalculateResults(char, float, float, const QString&, double, double, double, double, int, float, int) override {
        ++calls;
    }
};

TEST_F(DialogPictures, Dilution) {
    fluorescence();
    absorption();
    NoHost host;
    TfrmDilutionRecalc dlg(host);
    ASSERT_TRUE(dlg.DisplayRecord(files.CurrentResFile, files.Tree(), 2));
    dlg.show();
    dlg.ebxNMass->setText("2");
    dlg.ebxNVolume2->setText("5");
    // Dilution is volume / mass times volume2 / mass2: stored 10/1 * 2/1 = 20, now 10/2 * 5/1 =
    // 25.
    EXPECT_EQ(dlg.ebxNDilution->text(), "25");
    EXPECT_TRUE(dlg.btnApply->isEnabled());
    save(dlg, "dilution_af");
    dlg.btnNext->click(); // over the replicates to the absorption sample
    EXPECT_EQ(dlg.ebxName->text(), "Soil 7");
    EXPECT_FALSE(dlg.btnApply->isEnabled());
    EXPECT_FALSE(dlg.ebxNMass2->isEnabled());
    // Typed as a user types: a second separator is refused.
    dlg.ebxNMass->setFocus();
    // setText() would bypass the key handling, so the characters go in as key events. The dot is
    // the separator because the fixture sets it.
    for (QChar ch : QStringLiteral("4..")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(dlg.ebxNMass, &press);
    }
    EXPECT_EQ(dlg.ebxNMass->text(), "4.");
    dlg.ebxNMass->setText("4");
    dlg.ebxNVolume->setText("50");
    EXPECT_EQ(dlg.ebxNDilution->text(), "12.5");
    save(dlg, "dilution_aa");
    dlg.btnApply->click();
    EXPECT_EQ(host.calls, 1);
    EXPECT_FALSE(dlg.btnApply->isEnabled());
}

// Previous on the first sample: the end of the rows is said, and the sample stays
// shown with what was typed for it.
TEST_F(DialogPictures, DilutionPreviousOnTheFirstSample) {
    setCalibration(ftLeastSquares, {{1, 1}, {2, 2}});
    addRow({.type = "Cal", .name = "Std 1"});
    addRow({.type = "Blank Sub", .name = "Blank"});
    fluorescence();
    NoHost host;
    TfrmDilutionRecalc dlg(host);
    ASSERT_TRUE(dlg.DisplayRecord(files.CurrentResFile, files.Tree(), 2)); // forwards to the sample
    dlg.show();
    EXPECT_EQ(dlg.ebxName->text(), "River 1");
    dlg.ebxNMass->setText("2");
    // The rows before the sample are a blank and a standard, which this dialog passes over, so the
    // search runs out.
    dlg.btnPrevious->click();
    EXPECT_EQ(dialogs.texts().value(0), "Sorry no more data to be viewed");
    EXPECT_EQ(dlg.ebxName->text(), "River 1");
    EXPECT_EQ(dlg.ebxCMass->text(), "1");
    EXPECT_EQ(dlg.ebxNMass->text(), "2");
    EXPECT_EQ(dlg.ebxNDilution->text(), "10");
    EXPECT_TRUE(dlg.btnApply->isEnabled());
    save(dlg, "dilution_previous_first");
}

} // namespace

namespace {

TEST_F(DialogPictures, ExportAndColumns) {
    fluorescence();
    for (const char* name : {"af", "aa"}) {
        TfrmExport dlg(false);
        dlg.setDelimiterIndex(name[1] == 'f' ? 2 : 1);
        dlg.ebxPath->setText(ProposedExportPath(dir.path(), QStringLiteral("/data/Run-%1.rsf").arg(name)));
        dlg.show();
        save(dlg, QStringLiteral("export_%1").arg(name));
        dlg.ebxPath->setText(dir.path() + "/");
        dlg.BitBtn2Click();
        EXPECT_EQ(dialogs.texts().value(0), "Please provide a filename.");
        EXPECT_FALSE(dlg.Execute);
        // Emptied so that value(0) in the next pass reads that pass's message.
        dialogs.shown.clear();
    }
    {
        TfrmExport dlg(true);
        dlg.show();
        save(dlg, "export_import_mode");
        // isVisible() is false for a child of a dialog not yet shown, so this check means
        // something only after show().
        EXPECT_FALSE(dlg.ebxPath->isVisible());
    }
    QList<TGridStatus> status;
    for (int a = 0; a < kResultAttributes; ++a)
        status.append(TGridStatus{ResultsHeaderCaption(a), 70, a != 13 && a != 14, a + 1});
    int applied = 0;
    // The dialog edits the caller's list in place, so status has to outlive it. Show makes column
    // 13 visible and calls back at once; reject() then puts the old visibility back.
    TSelectClosFrm dlg(status, [&] { ++applied; }, dir.path());
    dlg.show();
    EXPECT_FALSE(dlg.btnShow->isEnabled());
    dlg.clbVisibleCols->setCurrentRow(13);
    EXPECT_TRUE(dlg.btnShow->isEnabled());
    dlg.btnShow->click();
    EXPECT_TRUE(status[13].Visible);
    EXPECT_EQ(applied, 1);
    save(dlg, "columns");
    dlg.reject();
    EXPECT_FALSE(status[13].Visible);
}

} // namespace
