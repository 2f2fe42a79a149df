#include "frame/window/WindowFixture.h"

#include "analysis/sequence/SequenceFiles.h"
#include "engine/runengine/RunHarness.h"
#include "frame/BaseLineCheck.h"
#include "frame/SlotRunWindow.h"
#include "frame/SystemPanel.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QToolBar>
#include <QValueAxis>
#include "frame/ChartMenu.h"
#include "treegrid/tree/Tree.h"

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

namespace {
QValueAxis* leftAxis(QChartView* chart) {
    const auto axes = chart->chart()->axes(Qt::Vertical);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
}
} // namespace

// The engine's axis hooks: a new calibration shows 0 to the slot's signal
// maximum; other rows the user's choice, fixed or following the signal of the
// measurement, as the chart menu's own choice does.
TEST_F(WindowTest, SignalAxisHooksSetTheSlotChartAxis) {
    TfrmTavorine& w = show();
    TInstrumentSlot& s = w.Slot(1);
    TSlotRunWindow& win = w.RunWindow(1);
    QValueAxis* axis = leftAxis(s.ChartSignal);
    ASSERT_NE(axis, nullptr);

    s.SignalAxisMax = 3100;
    win.SignalAxisToSlotMaximum(1);
    EXPECT_EQ(axis->min(), 0);
    EXPECT_EQ(axis->max(), 3100);
    EXPECT_EQ(leftAxis(w.Slot(2).ChartSignal)->max(), 2100); // the other slot's chart stays

    struct Case {
        const char* what;
        bool automatic;
        double max;
        QList<double> readings; // after the chart was cleared
        double axisMin, axisMax;  // the axis maximum afterwards lies in [axisMin, axisMax]
    };
    const std::vector<Case> cases{
        {"fixed, readings above it", false, 450, {100, 900}, 450, 450},
        {"fixed, no maximum keeps the axis", false, 0, {}, 450, 450},
        {"automatic grows with the peak", true, 0, {5, 80, 600}, 600, 800},
        {"automatic after a clear fits the lower measurement", true, 0, {5, 40}, 40, 60},
        {"fixed again stops following", false, 1500, {5, 9000}, 1500, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        win.SetSignalAxis(1, c.automatic, c.max);
        win.ClearSignalChart(1);
        double t = 0;
        for (double r : c.readings)
            win.AddSignalPoint(1, t += 0.1, r);
        EXPECT_EQ(axis->min(), 0);
        EXPECT_GE(axis->max(), c.axisMin);
        EXPECT_LE(axis->max(), c.axisMax);
    }

    // The chart menu's "To automatic value" is the same following axis.
    w.ChartMenu->preparePopup(s.ChartSignal, 1);
    w.ChartMenu->SetLeftAxisTo(0);
    win.AddSignalPoint(1, 1.0, 12000);
    EXPECT_GE(axis->max(), 12000);
    w.pgcMain->setCurrentWidget(w.tshAnalysis);
    QApplication::processEvents();
    s.ChartSignal->grab().save(shotDir() + "/signal_chart_automatic.png");
}

// Under a response-factor fit the engine has the method-blank standards of one
// calibration entry computed again: those rows of the slot's results tree get
// the concentration of the current fit; other entries and other rows stay.
TEST_F(WindowTest, MethodBlanksRecalculatedInTheSlotResults) {
    TfrmTavorine& w = show();
    TInstrumentSlot& s = w.Slot(1);
    struct Row {
        QString type, name, conc, cal, height;
    };
    const QList<Row> rows{{"Cal", "BlankM1", "BlankM1", "D", "40.000000"},
                          {"Cal", "BlankM2", "BlankM2", "C1", "40.000000"},
                          {"Cal", "10", "10", "D", "400.000000"},
                          {"Sample", "Tap", "1.000000", "D", "40.000000"}};
    for (const Row& r : rows) {
        TTreeItem* it = s.AddResultItem(-1);
        ASSERT_NE(it, nullptr);
        it->MeasureMode = "Height";
        it->Attribute3 = r.type;
        it->Attribute4 = r.name;
        it->Attribute6 = r.conc;
        it->Attribute7 = r.height;
        it->Attribute8 = "1.000000";
        it->Attribute9 = "5.000000";
        it->Attribute19 = r.cal;
    }
    w.RunWindow(1).RecalculateMethodBlanks(1, "D", 0.0f, 2.0f, 0.0f, 2);
    QStringList concs;
    TTreeManager& m = s.Results().TreeManager();
    for (int i = 0; i < m.CountItems(); ++i)
        if (auto* it = dynamic_cast<TTreeItem*>(m.ItemByIndex(i)); it && it->GetId() >= 1)
            concs << it->Attribute6;
    EXPECT_EQ(concs, (QStringList{"20.000000", "BlankM2", "10", "1.000000"}));
}

// While a switch's commands wait, the slot's front panel takes no clicks; the
// other slot's panel stays as it was.
TEST_F(WindowTest, AnalyserPanelHeldOffWhileItsSwitchWaits) {
    TfrmTavorine& w = show();
    QWidget* one = w.Slot(1).pnlSystem->frontPanel();
    QWidget* two = w.Slot(2).pnlSystem->frontPanel();
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    w.RunWindow(1).AnalyserPanelEnabled(1, false);
    EXPECT_FALSE(one->isEnabled());
    EXPECT_TRUE(two->isEnabled());
    w.RunWindow(1).AnalyserPanelEnabled(1, true);
    EXPECT_TRUE(one->isEnabled());
}
