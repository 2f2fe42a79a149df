/*
 * Drives the main window through its modal dialogs and checks what each one leaves in the sequence
 * grid, the calibration or the method. Each test first queues an action with onModal(), then makes
 * the call that opens the dialog. That call blocks in the dialog's own event loop, where the
 * queued action fills in the fields and clicks a button, which lets the call return. The `seen`
 * flag shows that a dialog of the expected type did come up.
 */
#include "WindowFixture.h"

#include "analysis/calibration/Calibration.h"
#include "analysis/method/MethodFiles.h"
#include "analysis/sequence/SequenceFiles.h"
#include "frame/sequence/SequenceEditor.h"
#include "frame/sequence/SequenceGrid.h"
#include "records/VersionConvert.h"
#include "review/dialogs/CheckDialog.h"
#include "review/dialogs/HeadList.h"
#include "review/dialogs/MethodSelectionDialog.h"
#include "review/dialogs/NewCalibrationDialog.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <functional>

using namespace tav;
using namespace tav::test;

namespace {

// Runs `act` on the modal dialog of type D as soon as it is shown.
template <class D>
void onModal(const std::function<void(D&)>& act, bool& seen) {
    // The timer must be queued before the dialog opens, since the opening call does not return
    // until the dialog closes. `act` is copied, but `seen` is held by reference and has to outlive
    // the timer. With another kind of dialog in front the cast gives null and `seen` stays false.
    QTimer::singleShot(0, [act, &seen] {
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
            seen = true;
            act(*d);
        }
    });
}

TEST_F(WindowTest, ACheckTypeChosenInTheGridOpensTheCheckDialogForIt) {
    TfrmTavorine& w = show();
    w.Settings.Setup[0].SampType = 1; // a 60-position tray: positions are kept
    w.Settings.Setup[0].MaxTrayPos = 60;
    SequenceEditor& ed = w.ActiveEditor()->Editor();
    TStringTable& g = w.Sequences().Slot(1).Grid;
    g.setRows(1, {"1", "5", "1", "Sample", "S1", "", "1", "1", "1"});

    bool seen = false;
    onModal<TfrmChecks>(
        [](TfrmChecks& d) {
            EXPECT_EQ(d.ebxQcType->text(), "PR");
            d.ebxName->setText("10");
            d.ebxMin->setText("6");
            d.ebxMax->setText("7");
            d.ebxCheckPos->setText("15");
            d.grab().save(shotDir() + "/check_pr_filled.png");
            d.btnAdd->click();
        },
        seen);
    ed.ChooseType(2, "PR");
    ASSERT_TRUE(seen);
    // The 6 and 7 typed are joined as "6,7" in column 1, and the 15 comes out as the limits 85 and
    // 115, that is 100 - 15 and 100 + 15.
    EXPECT_EQ(g.Rows(2).mid(1, 7), QStringList({"6,7", "1", "PR", "10", "Abort", "85", "115"}));
    EXPECT_FALSE(ed.Editing); // the row check passed
    EXPECT_TRUE(w.Sequences().Slot(1).SeqModified);

    // Cancel on a new check row removes it.
    g.setRows(4, {"4", "9", "1", "Sample", "S9"});
    seen = false;
    onModal<TfrmChecks>([](TfrmChecks& d) { d.btnCancel->click(); }, seen);
    ed.ChooseType(3, "RPD");
    ASSERT_TRUE(seen);
    // Row 3 is taken out on Cancel, so the S9 row moves up from 4 to 3.
    EXPECT_EQ(g.Cells(4, 3), "S9");
}

TEST_F(WindowTest, TheNewCalibrationButtonWritesTheStandardsIntoTheSequence) {
    TfrmTavorine& w = show();
    TInstrumentSlot& s = w.Slot(1);
    auto* button = s.MainToolBar->findChild<QAction*>("tbnNewCalibration1");
    ASSERT_NE(button, nullptr);
    s.MainToolBar->grab().save(shotDir() + "/sequence_toolbar.png");
    const QList<QAction*> bar = s.MainToolBar->actions();
    EXPECT_EQ(bar.indexOf(button), bar.indexOf(s.tbnMultiAdd) + 1);
    TStringTable& g = w.Sequences().Slot(1).Grid;
    g.setRows(1, {"1", "5", "1", "Sample", "S1", "", "1", "1", "1"});
    // Set beforehand so that the check below shows the dialog clearing it.
    s.Calibration.Calibrated = true;

    bool seen = false;
    onModal<TfrmNewCalibration>(
        [](TfrmNewCalibration& d) {
            EXPECT_EQ(d.windowTitle(), "Instrument 1- New Calibration Settings");
            d.cbxFitType->setCurrentIndex(NewCalibration::ft2457);
            d.grab().save(shotDir() + "/new_calibration_2457.png");
            d.BitBtn1->click();
        },
        seen);
    button->trigger();
    ASSERT_TRUE(seen);
    EXPECT_EQ(g.Rows(2).mid(1, 5), QStringList({"M", "1", "Cal", "5", "New Cal"}));
    EXPECT_EQ(g.Cells(4, 6), "100");
    EXPECT_TRUE(w.Sequences().Slot(1).SeqModified);
    EXPECT_FALSE(s.Calibration.Calibrated);
    EXPECT_EQ(s.Calibration.cbxCalFitType.itemIndex, NewCalibration::ft2457);
    // The model counts its rows from 0 without the heading row, so grid row 6 is model row 5.
    EXPECT_EQ(w.ActiveEditor()->model()->index(5, 4).data().toString(), "100");
}

TEST_F(WindowTest, LoadingAMethodChoosesFromTheMethodSelectionDialog) {
    TfrmTavorine& w = show();
    w.pgcMain->setCurrentWidget(w.tshMethod);
    TMethodPageState& m = *w.Slot(1).Method;
    m.ebxMthTitle.text = "Mercury, low";
    const QString file = tmp.path() + "/Methods/low.mef";
    // The file dialog takes its answer from this queue, so the name must be there before the
    // action is triggered.
    dialogs.fileNames.enqueue(file);
    w.tbnSaveAsMethod->trigger();
    ASSERT_TRUE(QFile::exists(file));
    // Another model's method is not listed.
    TMethodFiles::AddMethodToLib(tmp.path() + "/Methods/Other.mef", "Other", m.cbxMthType.itemIndex + 1, Now());

    // Replaces the saved title, so that finding it again proves it was read from the file.
    m.ebxMthTitle.text = "changed";
    bool seen = false;
    onModal<TfrmMethodSelection>(
        [](TfrmMethodSelection& d) {
            ASSERT_EQ(d.HeaderListbox1->Items().size(), 1);
            // The title itself holds a comma, so the entry cannot simply be split at commas to get
            // its fields.
            EXPECT_TRUE(d.HeaderListbox1->Items()[0].startsWith("low.mef,Mercury, low,"));
            d.HeaderListbox1->SetItemIndex(0);
            d.grab().save(shotDir() + "/method_selection_load.png");
            d.btnOk->click();
        },
        seen);
    w.ActionLoad->trigger();
    ASSERT_TRUE(seen);
    EXPECT_EQ(m.ebxMthTitle.text, "Mercury, low");
    EXPECT_EQ(m.CurrentMthFile, file);
}

} // namespace
