#include "frame/window/WindowFixture.h"

#include "analysis/sequence/SequenceFiles.h"
#include "engine/runengine/RunHarness.h"
#include "frame/BaseLineCheck.h"
#include "frame/SlotRunWindow.h"

#include <QAction>
#include <QToolBar>

using namespace tav;
using namespace tav::test;

namespace {

struct NoSink : TEvaluationSink {
    TTreeItem* AddResultItem(int) override { return nullptr; }
    TTreeItem* AddResultSubItem() override { return nullptr; }
    void WriteResultRecord(bool, const TTreeItem&, int, int, const TPlotData*, int) override {}
    void BackupResultFile() override {}
};

} // namespace

// The slot's Run, Stop and Abort follow the engine's state; the method page and
// file buttons of that slot only, and never past the user's rights.
TEST_F(WindowTest, RunControlsPerSlotWithRightsAndTheButtonsReachTheEngine) {
    TfrmTavorine& w = show();
    TInstrumentSlot& one = w.Slot(1);
    TInstrumentSlot& two = w.Slot(2);
    QStringList status;
    TRunRights rights;
    rights.EditMethod = false;
    TSlotRunWindow win(one, [&](int n, const QString& t) { status << QStringLiteral("%1 %2").arg(n).arg(t); },
                       [&] { return rights; }, [] { return false; });
    ASSERT_NE(one.tbnRun, nullptr);
    EXPECT_EQ(one.tbnRun->objectName(), "tbnRun1");
    EXPECT_EQ(two.tbnAbort->objectName(), "tbnAbort2");
    EXPECT_TRUE(one.tbnRun->isEnabled());
    EXPECT_FALSE(one.tbnStop->isEnabled());

    win.EnableRunControls(1, false);
    EXPECT_FALSE(one.tbnRun->isEnabled());
    EXPECT_TRUE(one.tbnStop->isEnabled());
    EXPECT_TRUE(one.tbnAbort->isEnabled());
    EXPECT_FALSE(one.gbxMethodSettings->isEnabled());
    EXPECT_FALSE(one.tbnLoadSequence->isEnabled());
    EXPECT_TRUE(two.tbnRun->isEnabled()); // the other slot is not touched
    EXPECT_TRUE(two.tbnLoadSequence->isEnabled());
    win.EnableRunControls(1, true);
    EXPECT_TRUE(one.tbnRun->isEnabled());
    EXPECT_TRUE(one.tbnLoadSequence->isEnabled());
    EXPECT_FALSE(one.gbxMethodSettings->isEnabled()); // no right to edit the method
    rights.EditMethod = true;
    win.EnableRunControls(1, true);
    EXPECT_TRUE(one.gbxMethodSettings->isEnabled());

    // Power states: switched off, Run is off and Setup on; ready, both on.
    win.AnalyserControls(1, false, false, true, true);
    EXPECT_FALSE(one.tbnRun->isEnabled());
    EXPECT_TRUE(one.btnSetupInst->isEnabled());
    win.AnalyserControls(1, true, true, true, true);
    EXPECT_TRUE(one.tbnRun->isEnabled());

    // The sequence the engine reads is the slot's grid.
    w.Sequences().Slot(1).Grid.setCells(3, 2, "Sample");
    EXPECT_EQ(win.Cell(2, 3), "Sample");
    win.SetCell(2, 1, "M");
    EXPECT_EQ(w.Sequences().Slot(1).Grid.Cells(1, 2), "M");
    EXPECT_EQ(win.Cell(500, 3), QString());

    // Run on a slot without a method: the engine refuses with its message.
    NoSink sink;
    TRunEngine engine(1, one.Setup, *one.TavorineInst, one.ASampler, one.Calibration, one.CurrentRun, one.RunResult,
                      one.MthSetup, win, win, sink, {.TickMs = 0});
    engine.CollectMethod = [](TMethodRec&) { return false; };
    w.RunWindow(1).Attach(nullptr); // the window's own engine leaves the buttons to this one
    win.Attach(&engine);
    Dialogs::setCurrent(&dialogs);
    one.tbnRun->trigger();
    Dialogs::setCurrent(nullptr);
    EXPECT_EQ(dialogs.texts(), QStringList{"Instrument 1\nPlease load or create a method."});
    EXPECT_FALSE(engine.TimerActive());
    win.SetStopDown(1, true);
    EXPECT_TRUE(one.tbnStop->isChecked());

    // The baseline warning: shown while the signal is high, its OK ends the wait.
    win.BaselineWarning(1, true, 25.0f, 31.5f);
    ASSERT_NE(frmBaseLineCheck(), nullptr);
    EXPECT_EQ(frmBaseLineCheck()->InstNum, 1);
    frmBaseLineCheck()->grab().save(shotDir() + "/baseline_warning.png");
    engine.Timing.CheckBaseLine = true;
    frmBaseLineCheck()->BitBtn1Click();
    QApplication::processEvents();
    EXPECT_FALSE(engine.Timing.CheckBaseLine);
    EXPECT_TRUE(engine.Timing.EndOfRun);
    win.BaselineWarning(1, true, 25.0f, 31.5f);
    win.BaselineWarning(1, false, 25.0f, 20.0f);
    QApplication::processEvents();
    EXPECT_EQ(frmBaseLineCheck(), nullptr);

    win.EnableRunControls(1, false);
    const QImage shot = one.MainToolBar->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    shot.save(shotDir() + "/slot1_toolbar_running.png");
    w.pgcMain->setCurrentWidget(w.tshAnalysis);
    QApplication::processEvents();
    w.grab().save(shotDir() + "/window_slot1_running.png");
}
