// The program's window on the simulated instruments of the run command: devsim
// serving an analyser and a 46.110 on pseudo-terminals (scripts/simulated-setup.sh),
// the real serial ports, the start-up search, a method loaded, a short sequence
// run at the real one-second tick.
#include "analysis/method/FileCommands.h"
#include "analysis/method/MethodPageState.h"
#include "analysis/calibration/CalibrationPage.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/sequence/SequenceFiles.h"
#include "engine/runengine/RunHarness.h"
#include "frame/DevicePages.h"
#include "frame/SystemPanel.h"
#include "frame/window/SimulatedSetup.h"
#include "instruments/panel/FrontPanel.h"
#include "instruments/tray/AutoSampler.h"

#include <QAction>
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>

using namespace tav;
using namespace tav::test;

using PtyWindowRun = SimulatedWindowTest;

TEST_F(PtyWindowRun, SequenceRunsOnTheSimulatedInstrumentsAtTheRealTick) {
    const QString setupError = runSimulatedSetup(tmp.path());
    ASSERT_TRUE(setupError.isEmpty()) << setupError.toStdString();
    Dialogs::setCurrent(&dialogs);

    // The program's start on that folder: settings, then the search of slot 1.
    TfrmTavorine& w = show();
    TInstrumentSlot& s = w.Slot(1);
    const QString offText = "Instrument 1 Off";
    ASSERT_TRUE(waitUntil([&] { return w.StatusPanels[1]->text() == offText && !QApplication::activeModalWidget(); },
                          60000))
        << w.StatusPanels[1]->text().toStdString() << " / " << dialogs.texts().join("|").toStdString();
    EXPECT_EQ(s.TavorineInst->TavorineType(), mtBrandolin);
    EXPECT_EQ(s.Setup.MaxTrayPos, 20);
    shot(w, "pty_window_connected.png");

    // A method of its own, saved and loaded through the Method page.
    TMethodRec m = RunSlot::DefaultMethod(mtBrandolin);
    // Short phases keep the whole run under a minute.
    shortenPhases(m);
    s.Method->ShowMethodRec(m);
    s.Method->edtMthName.text = "Sim-Hg";
    const QString methodFile = tmp.file("Sim-Hg.mef");
    dialogs.fileNames.enqueue(methodFile);
    ASSERT_TRUE(w.FileCommands().SaveMethod(1, false)) << dialogs.texts().join("|").toStdString();
    s.Method->edtMthName.text.clear();
    w.executeMethodSelection = [&](QString& file, int) {
        file = methodFile;
        return true;
    };
    w.pgcMain->setCurrentWidget(w.tshMethod);
    w.ActionLoad->trigger();
    ASSERT_EQ(s.CurrentMthFile(), methodFile);
    EXPECT_EQ(s.Method->edtMthName.text, "Sim-Hg");

    // The simulator gives every sample the same peak: a line through zero from one standard.
    QComboBox* fit = s.calPage->fitTypeList();
    fit->setCurrentIndex(1);
    emit fit->activated(1);
    ASSERT_EQ(s.Calibration.fitType(), 1);

    // The sequence: a new standard and a sample of two replicates.
    SequenceSlot& seq = w.Sequences().Slot(1);
    const QList<QStringList> rows{{"1", "1", "Cal", "10", "new"}, {"2", "2", "Sample", "Tap", "", "1", "1", "1"}};
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            seq.Grid.setCells(c + 1, r + 1, rows[r][c]);

    // Switched on at the front panel; ready at once (no warm-up).
    w.DevicePages(1).frontPanel->DoPowerSwitch();
    ASSERT_TRUE(waitUntil([&] { return s.tbnRun->isEnabled(); }, 20000)) << w.StatusPanels[1]->text().toStdString();

    // Run: asks for the result file, then runs at the real tick.
    const QString resultFile = tmp.file("Results/sim.rsf");
    dialogs.inputs.enqueue("sim");
    w.pgcMain->setCurrentWidget(w.tshAnalysis);
    QElapsedTimer clock;
    clock.start();
    s.tbnRun->trigger();
    ASSERT_TRUE(w.RunEngine(1).Running()) << dialogs.texts().join("|").toStdString() << " / "
                                          << w.RunEngine(1).Messages.join("|").toStdString() << " / "
                                          << w.StatusPanels[1]->text().toStdString() << " / "
                                          << s.CurrentResFile().toStdString();
    EXPECT_EQ(s.CurrentResFile(), resultFile);
    ASSERT_TRUE(waitUntil([&] { return s.Results().TreeManager().CountItems() >= 3; }, 60000));
    ASSERT_TRUE(w.RunEngine(1).Running());
    shot(w, "pty_window_running.png");
    ASSERT_TRUE(waitUntil([&] { return !w.RunEngine(1).Running(); }, 80000))
        << w.StatusPanels[1]->text().toStdString() << " / " << dialogs.texts().join("|").toStdString();
    const qint64 runMs = clock.elapsed();
    s.Results().WaitForBackup();
    shot(w, "pty_window_end.png");
    w.pgcSeqRes->setCurrentWidget(w.tshResults);
    shot(w, "pty_window_results.png");

    // The standard, the sample with its two replicates; the sample reads as much
    // as the standard (the same peak).
    QList<TTreeItem*> items;
    TTreeManager& tm = s.Results().TreeManager();
    for (int i = 0; i < tm.CountItems(); ++i)
        if (auto* it = dynamic_cast<TTreeItem*>(tm.ItemByIndex(i)); it && it->GetId() >= 1)
            items << it;
    ASSERT_EQ(items.size(), 4) << dialogs.texts().join("|").toStdString();
    const QStringList names{"10", "Tap", "----", "----"};
    for (int i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i]->Attribute4, names[i]);
        EXPECT_NEAR(items[i]->Attribute7.toDouble(), 95.0, 10.0); // peak height above the baseline
        EXPECT_NEAR(items[i]->Attribute6.toDouble(), 10.0, 1.0);
    }
    EXPECT_EQ(ResultFiles::StoredRecords(resultFile), 4);
    EXPECT_TRUE(QFileInfo::exists(WorkCopyName(resultFile)));
    QDirIterator backups(tmp.path(), {"*.bak"}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(backups.hasNext());
    const QString backup = backups.next();
    EXPECT_GT(QFileInfo(backup).size(), 0);
    EXPECT_TRUE(s.tbnRun->isEnabled());
    EXPECT_EQ(w.StatusPanels[1]->text(), "End of Run");
    RecordProperty("run_ms", int(runMs));
}
