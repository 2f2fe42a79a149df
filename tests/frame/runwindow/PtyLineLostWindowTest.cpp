// The program's window on the simulated instruments of the run command, with
// a simulator killed in the middle of a sequence: the analyser's while a
// sample is measured, the sampler's (on its own line) while the next sample is
// being fetched. The run ends once with one message in words, the panel and
// the status line show it, what was stored stays; with the simulator started
// again (and the analyser switched on again) Run finishes the sequence with
// every row stored once.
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
#include "platform/serial/ComPorts.h"
#include "records/StreamRec.h"
#include "review/export/ResultsExport.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTabWidget>
#include <csignal>

using namespace tav;
using namespace tav::test;

namespace {

class PtyLineLost : public SimulatedWindowTest {
protected:
    void TearDown() override {
        window.reset();
        for (auto& p : extra_) {
            p->terminate();
            p->waitForFinished(5000);
        }
        extra_.clear();
        SimulatedWindowTest::TearDown();
    }
    // Kills one simulator as the user's kill -9 would: 0 the analyser, 1 the sampler.
    void killSim(int which) {
        const QList<qint64> l = simulatorPids(tmp.path());
        ASSERT_GT(l.size(), which);
        ::kill(pid_t(l[which]), SIGKILL);
    }
    // Starts a simulator again (as scripts/simulated-setup.sh does) and maps its COM port to it.
    void restartSim(int com, const QStringList& args) {
        auto* p = new QProcess;
        extra_.emplace_back(p);
        const QString path = startDevsim(*p, args);
        startedSimulators()[tmp.path()] << p->processId();
        ASSERT_TRUE(path.startsWith("/dev/")) << path.toStdString();
        ComPorts::setDevice(com, path);
    }

    static QStringList treeNames(TInstrumentSlot& s) {
        QStringList l;
        TTreeManager& tm = s.Results().TreeManager();
        for (int i = 0; i < tm.CountItems(); ++i)
            if (auto* it = dynamic_cast<TTreeItem*>(tm.ItemByIndex(i)); it && it->GetId() >= 1)
                l << it->Attribute4;
        return l;
    }

    // The run command's start on a fresh folder, a method with short phases,
    // three single rows, the analyser switched on.
    TfrmTavorine& start() {
        runScript();
        TfrmTavorine& w = showAndSearch(1);
        prepareSlot(w, 1);
        runSlot(w, 1, "lost");
        return w;
    }
    void runScript() {
        const QString setupError = runSimulatedSetup(tmp.path());
        EXPECT_TRUE(setupError.isEmpty()) << setupError.toStdString();
        Dialogs::setCurrent(&dialogs);
    }
    TfrmTavorine& showAndSearch(int slotCount) {
        TfrmTavorine& w = show();
        EXPECT_TRUE(waitUntil(
            [&] {
                for (int n = 1; n <= slotCount; ++n)
                    if (w.StatusPanels[size_t(n)]->text() != QStringLiteral("Instrument %1 Off").arg(n))
                        return false;
                return !QApplication::activeModalWidget();
            },
            240000))
            << w.StatusPanels[1]->text().toStdString() << " / " << w.StatusPanels[2]->text().toStdString() << " / "
            << dialogs.texts().join("|").toStdString();
        return w;
    }
    // A standard and two samples of `runs` replicates each, the analyser switched on.
    void prepareSlot(TfrmTavorine& w, int n, const QString& runs = "1") {
        TInstrumentSlot& s = w.Slot(n);
        TMethodRec m = RunSlot::DefaultMethod(mtBrandolin);
        shortenPhases(m);
        s.Method->ShowMethodRec(m);
        s.Method->edtMthName.text = "Sim-Hg";
        QComboBox* fit = s.calPage->fitTypeList();
        fit->setCurrentIndex(1);
        emit fit->activated(1);
        SequenceSlot& seq = w.Sequences().Slot(n);
        const QList<QStringList> rows{{"1", "1", "Cal", "10", "new"},
                                      {"2", runs, "Sample", "Tap", "", "1", "1", "1"},
                                      {"3", runs, "Sample", "Well", "", "1", "1", "1"}};
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                seq.Grid.setCells(c + 1, r + 1, rows[r][c]);
        w.DevicePages(n).frontPanel->DoPowerSwitch();
        EXPECT_TRUE(waitUntil([&] { return s.tbnRun->isEnabled(); }, 240000))
            << w.StatusPanels[size_t(n)]->text().toStdString();
    }
    void runSlot(TfrmTavorine& w, int n, const QString& resultName) {
        TInstrumentSlot& s = w.Slot(n);
        dialogs.inputs.enqueue(resultName);
        w.pgcMain->setCurrentWidget(w.tshAnalysis);
        s.tbnRun->trigger();
        EXPECT_TRUE(w.RunEngine(n).Running()) << dialogs.texts().join("|").toStdString();
        dialogs.shown.clear();
    }

    std::vector<std::unique_ptr<QProcess>> extra_;
};

} // namespace

TEST_F(PtyLineLost, AnalyserSimulatorKilledWhileASampleIsMeasured) {
    TfrmTavorine& w = start();
    ASSERT_FALSE(HasFailure());
    TInstrumentSlot& s = w.Slot(1);
    TTavorineFrontPanel& panel = *w.DevicePages(1).frontPanel;
    const QString resultFile = s.CurrentResFile();
    ASSERT_TRUE(waitUntil([&] { return treeNames(s).size() == 1 && w.StatusPanels[1]->text() == "Start Analysis Time"; },
                          240000))
        << w.StatusPanels[1]->text().toStdString();
    ASSERT_TRUE(s.TavorineInst->Panel.signalShown);
    killSim(0);
    ASSERT_TRUE(waitUntil([&] { return !w.RunEngine(1).Running(); }, 240000));
    QCoreApplication::processEvents(); // nothing more may come
    QCoreApplication::processEvents();

    ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(dialogs.texts().first().startsWith("Instrument 1\nInstrument not responding\n"))
        << dialogs.texts().first().toStdString();
    EXPECT_EQ(w.StatusPanels[1]->text(), "Run Aborted");
    EXPECT_FALSE(s.TavorineInst->Panel.signalShown);
    EXPECT_FALSE(s.TavorineInst->Panel.analysisGasLamp);
    EXPECT_FALSE(s.TavorineInst->Panel.dryerGasLamp);
    EXPECT_FALSE(s.TavorineInst->PowerOn);
    EXPECT_TRUE(panel.PanelSignal->text().isEmpty());
    // Switched off: Run waits for a switch-on; Abort and Stop are off.
    EXPECT_FALSE(s.tbnRun->isEnabled());
    EXPECT_FALSE(s.tbnAbort->isEnabled());
    EXPECT_FALSE(s.tbnStop->isEnabled());
    EXPECT_EQ(treeNames(s), QStringList{"10"});
    s.Results().WaitForBackup();
    EXPECT_EQ(ResultFiles::StoredRecords(resultFile), 1);
    shot(w, "line_lost_analyser_killed.png");
    w.pgcSeqRes->setCurrentWidget(w.tshResults);
    shot(w, "line_lost_analyser_killed_results.png");
    w.pgcSeqRes->setCurrentWidget(w.tshEditor);

    // The simulator is back on the line; the user switches the analyser on and presses Run.
    restartSim(1, {"analyser", "--model", "brandolin", "--firmware", "70", "--signal", "0032", "--sample-signal",
                   "03E8"});
    dialogs.shown.clear();
    panel.DoPowerSwitch();
    ASSERT_TRUE(waitUntil([&] { return s.tbnRun->isEnabled(); }, 240000)) << w.StatusPanels[1]->text().toStdString();
    s.tbnRun->trigger();
    ASSERT_TRUE(w.RunEngine(1).Running()) << dialogs.texts().join("|").toStdString();
    ASSERT_TRUE(waitUntil([&] { return !w.RunEngine(1).Running(); }, 240000)) << w.StatusPanels[1]->text().toStdString();
    s.Results().WaitForBackup();
    EXPECT_EQ(w.StatusPanels[1]->text(), "End of Run");
    EXPECT_EQ(treeNames(s), (QStringList{"10", "Tap", "Well"}));
    EXPECT_EQ(ResultFiles::StoredRecords(resultFile), 3);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
    shot(w, "line_lost_analyser_finished.png");
    w.pgcSeqRes->setCurrentWidget(w.tshResults);
    shot(w, "line_lost_analyser_finished_results.png");
}

TEST_F(PtyLineLost, SamplerSimulatorKilledWhileTheNextSampleIsFetched) {
    TfrmTavorine& w = start();
    ASSERT_FALSE(HasFailure());
    TInstrumentSlot& s = w.Slot(1);
    const QString resultFile = s.CurrentResFile();
    ASSERT_TRUE(waitUntil([&] { return treeNames(s).size() == 1; }, 240000)) << w.StatusPanels[1]->text().toStdString();
    killSim(1);
    ASSERT_TRUE(waitUntil([&] { return !w.RunEngine(1).Running(); }, 240000)) << w.StatusPanels[1]->text().toStdString();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(dialogs.texts().first().contains("Autosampler")) << dialogs.texts().first().toStdString();
    EXPECT_EQ(w.StatusPanels[1]->text(), "Run Aborted");
    // The analyser is on and ready for the next Run.
    EXPECT_TRUE(s.TavorineInst->PowerOn);
    EXPECT_TRUE(s.tbnRun->isEnabled());
    EXPECT_EQ(treeNames(s), QStringList{"10"});
    shot(w, "line_lost_sampler_killed.png");

    restartSim(2, {"sampler", "--model", "46110"});
    dialogs.shown.clear();
    s.tbnRun->trigger();
    ASSERT_TRUE(w.RunEngine(1).Running()) << dialogs.texts().join("|").toStdString();
    ASSERT_TRUE(waitUntil([&] { return !w.RunEngine(1).Running(); }, 240000)) << w.StatusPanels[1]->text().toStdString();
    s.Results().WaitForBackup();
    EXPECT_EQ(w.StatusPanels[1]->text(), "End of Run");
    EXPECT_EQ(treeNames(s), (QStringList{"10", "Tap", "Well"}));
    EXPECT_EQ(ResultFiles::StoredRecords(resultFile), 3);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
    shot(w, "line_lost_sampler_finished.png");
}

// Two slots at once to the end, each with its own analyser and 46.110 served
// by devsim on pseudo-terminals; slot 2's warm-up ends while its sequence runs.
TEST_F(PtyLineLost, TwoSlotsRunAtOnceToTheEnd) {
    runScript();
    ASSERT_FALSE(HasFailure());
    // A second analyser and sampler for slot 2, on COM3 and COM4.
    restartSim(3, {"analyser", "--model", "brandolin", "--firmware", "70", "--signal", "0032", "--sample-signal",
                   "03E8"});
    restartSim(4, {"sampler", "--model", "46110"});
    ASSERT_FALSE(HasFailure());
    {
        QFile ini(tmp.file("Tavorine.ini"));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        // [Ports] is the file's last section: the two ports join it, then slot 2's set-up.
        ini.write(QStringLiteral("COM3=%1\r\nCOM4=%2\r\n").arg(ComPorts::deviceFor(3), ComPorts::deviceFor(4)).toLocal8Bit());
        ini.write("[Setup2]\r\nInstrument=1\r\nInstrumentPort=3\r\nSampler=46.110\r\nSamplerPort=4\r\n"
                  "DilutorPort=4\r\nTray=Sim\r\nRacksInUse=0\r\nUseDilutor=0\r\n");
    }
    TfrmTavorine& w = showAndSearch(2);
    ASSERT_FALSE(HasFailure());
    prepareSlot(w, 1);
    prepareSlot(w, 2);
    ASSERT_FALSE(HasFailure());
    runSlot(w, 1, "one");
    runSlot(w, 2, "two");
    ASSERT_FALSE(HasFailure());
    TInstrumentSlot& two = w.Slot(2);
    ASSERT_TRUE(waitUntil([&] { return treeNames(two).size() == 1; }, 240000)) << w.StatusPanels[2]->text().toStdString();
    emit two.TavorineInst->OnWarmUp(two.TavorineInst);
    EXPECT_FALSE(two.tbnRun->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !w.RunEngine(1).Running() && !w.RunEngine(2).Running(); }, 240000))
        << w.StatusPanels[1]->text().toStdString() << " / " << w.StatusPanels[2]->text().toStdString();
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        TInstrumentSlot& s = w.Slot(n);
        s.Results().WaitForBackup();
        EXPECT_EQ(w.StatusPanels[size_t(n)]->text(), "End of Run");
        EXPECT_EQ(treeNames(s), (QStringList{"10", "Tap", "Well"}));
        EXPECT_EQ(ResultFiles::StoredRecords(s.CurrentResFile()), 3);
        EXPECT_TRUE(s.tbnRun->isEnabled());
    }
    EXPECT_NE(w.Slot(1).CurrentResFile(), w.Slot(2).CurrentResFile());
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
    shot(w, "two_slots_end_slot1.png");
    w.SwitchToInstrument(2);
    shot(w, "two_slots_end_slot2.png");
}

namespace {

// A stored result row as the work copy holds it.
struct StoredRow {
    QString name, runs, message;
    int node = 0;
};

QList<StoredRow> storedRows(const QString& resultFile) {
    QList<StoredRow> rows;
    QFile work(WorkCopyName(resultFile));
    if (!work.open(QIODevice::ReadOnly))
        return rows;
    const QByteArray bytes = work.readAll();
    auto rec = std::make_unique<TResPointRec>();
    for (qint64 at = ResultHeaderSize; at + TResPointRec::Size <= bytes.size(); at += TResPointRec::Size) {
        rec->read(bytes.constData() + at);
        rows << StoredRow{rec->rName.str(), rec->rRuns.str(), rec->rError.str(), rec->rNodeID};
    }
    return rows;
}

} // namespace

// The whole way back through the program's own start-up: the analyser's
// simulator is killed while the second replicate of a three-replicate row is
// measured and started again on the same terminal name; the user switches the
// analyser on in the same program and presses Run. The file then holds every
// row once whole, and the cut row's kept replicate group once, marked.
TEST_F(PtyLineLost, AnalyserKilledMidReplicatesIsSwitchedOnAgainOnTheSameTerminal) {
    runScript();
    ASSERT_FALSE(HasFailure());
    // The set-up points the program at the simulators' names, not at their terminals.
    ASSERT_TRUE(QFileInfo(tmp.file("COM1")).isSymLink());
    TfrmTavorine& w = showAndSearch(1);
    ASSERT_FALSE(HasFailure());
    TInstrumentSlot& s = w.Slot(1);
    TTavorineFrontPanel& panel = *w.DevicePages(1).frontPanel;
    prepareSlot(w, 1, "3");
    ASSERT_FALSE(HasFailure());
    runSlot(w, 1, "replicates");
    ASSERT_FALSE(HasFailure());
    const QString resultFile = s.CurrentResFile();
    // The standard, "Tap" and its first replicate are stored; the second is measured.
    ASSERT_TRUE(waitUntil([&] { return treeNames(s).size() == 3 && w.StatusPanels[1]->text() == "Start Analysis Time"; },
                          240000))
        << w.StatusPanels[1]->text().toStdString();
    killSim(0);
    ASSERT_TRUE(waitUntil([&] { return !w.RunEngine(1).Running(); }, 240000));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(dialogs.texts().first().startsWith("Instrument 1\nInstrument not responding\n"))
        << dialogs.texts().first().toStdString();
    EXPECT_FALSE(s.TavorineInst->PowerOn);
    EXPECT_FALSE(s.tbnRun->isEnabled());

    // The simulator is started again under the same name; the program's port name stays.
    {
        auto* p = new QProcess;
        extra_.emplace_back(p);
        ASSERT_FALSE(startDevsim(*p, {"analyser", "--link", tmp.file("COM1"), "--model", "brandolin", "--firmware",
                                      "70", "--signal", "0032", "--sample-signal", "03E8"})
                         .isEmpty());
    }
    dialogs.shown.clear();
    panel.DoPowerSwitch();
    ASSERT_TRUE(waitUntil([&] { return s.tbnRun->isEnabled(); }, 240000))
        << w.StatusPanels[1]->text().toStdString() << " / " << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(s.TavorineInst->PowerOn);
    s.tbnRun->trigger();
    ASSERT_TRUE(w.RunEngine(1).Running()) << dialogs.texts().join("|").toStdString();
    ASSERT_TRUE(waitUntil([&] { return !w.RunEngine(1).Running(); }, 240000)) << w.StatusPanels[1]->text().toStdString();
    s.Results().WaitForBackup();
    EXPECT_EQ(w.StatusPanels[1]->text(), "End of Run");
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();

    // The file: the standard, the cut group (its one replicate) marked, then
    // "Tap" and "Well" whole.
    QStringList got;
    for (const StoredRow& r : storedRows(resultFile))
        got << r.name + "/" + r.runs + "/" + r.message;
    EXPECT_EQ(got, (QStringList{"10/1/----", "Tap/3/Run Aborted", "----/1/3/----", "Tap/3/----", "----/1/3/----",
                                "----/2/3/----", "----/3/3/----", "Well/3/----", "----/1/3/----", "----/2/3/----",
                                "----/3/3/----"}));
    // The grid's rows and the export say the same.
    auto item = [&](int id) { return static_cast<TTreeItem*>(s.Results().TreeManager().GetItem(id)); };
    ASSERT_TRUE(item(2) && item(4));
    EXPECT_EQ(item(2)->Attribute10, "Run Aborted");
    EXPECT_EQ(item(4)->Attribute10, "----");
    const QString exported = QString::fromLatin1(ExportText(s.Results().Tree(), QChar('\t')));
    EXPECT_EQ(exported.count("Run Aborted"), 1) << exported.toStdString();
    w.pgcSeqRes->setCurrentWidget(w.tshResults);
    shot(w, "line_lost_replicates_results.png");
    // The backup (one bzip2 stream) beside the pictures, to be read by hand.
    QFile::remove(shotDir() + "/line_lost_replicates.bak");
    EXPECT_TRUE(QFile::copy(BackupName(resultFile), shotDir() + "/line_lost_replicates.bak"));
}

// An analyser lost while it stands ready (no sequence): the user is told once,
// and the panel shows it off as after a loss during a run: no signal, gas
// lamps out, switches OFF, the status says so and Run waits for a switch-on.
TEST_F(PtyLineLost, AnalyserLostWhileReadyShowsItOff) {
    runScript();
    ASSERT_FALSE(HasFailure());
    TfrmTavorine& w = showAndSearch(1);
    ASSERT_FALSE(HasFailure());
    prepareSlot(w, 1);
    ASSERT_FALSE(HasFailure());
    TInstrumentSlot& s = w.Slot(1);
    TTavorineFrontPanel& panel = *w.DevicePages(1).frontPanel;
    ASSERT_TRUE(waitUntil([&] { return s.TavorineInst->Panel.signalShown && s.TavorineInst->Panel.analysisGasLamp; },
                          240000));
    ASSERT_EQ(w.StatusPanels[1]->text(), "Instrument 1 Ready");
    dialogs.shown.clear();
    killSim(0);
    ASSERT_TRUE(waitUntil([&] { return !dialogs.texts().isEmpty(); }, 240000)) << w.StatusPanels[1]->text().toStdString();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(dialogs.texts().first().startsWith("Instrument 1\nInstrument not responding"))
        << dialogs.texts().first().toStdString();
    EXPECT_FALSE(s.TavorineInst->Panel.signalShown);
    EXPECT_TRUE(panel.PanelSignal->text().isEmpty());
    EXPECT_FALSE(s.TavorineInst->Panel.analysisGasLamp);
    EXPECT_FALSE(s.TavorineInst->Panel.dryerGasLamp);
    EXPECT_FALSE(s.TavorineInst->Panel.powerSwitchOn);
    EXPECT_FALSE(s.TavorineInst->PowerOn);
    EXPECT_EQ(w.StatusPanels[1]->text(), "Instrument 1 Off");
    EXPECT_FALSE(s.tbnRun->isEnabled());
    EXPECT_TRUE(s.btnSetupInst->isEnabled());
    EXPECT_TRUE(s.btnControl->isEnabled());
    shot(w, "line_lost_idle.png");
    panel.grab().save(shotDir() + "/line_lost_idle_panel.png");
}

namespace {

// Where the idle analyser's line goes: once it stands ready, with the first
// message closed at once or left open a while; or inside the switch-on: while
// its reset waits for the answer, just after the reset answered, or at the
// lamp-current check of its set-up.
enum class LossAt { Ready, ReadyMessageLeftOpen, SwitchOnReset, SwitchOnAfterReset, SwitchOnLampCheck };

std::string lossName(const ::testing::TestParamInfo<LossAt>& i) {
    switch (i.param) {
    case LossAt::Ready: return "Ready";
    case LossAt::ReadyMessageLeftOpen: return "ReadyMessageLeftOpen";
    case LossAt::SwitchOnReset: return "SwitchOnReset";
    case LossAt::SwitchOnAfterReset: return "SwitchOnAfterReset";
    case LossAt::SwitchOnLampCheck: return "SwitchOnLampCheck";
    }
    return "?";
}

// The dialogs a user leaves open for holdMs before answering: the program's
// events flow meanwhile, as under a modal message box.
class HeldDialogs : public ScriptedDialogs {
public:
    int holdMs = 0;
    void showMessage(const QString& text) override {
        ScriptedDialogs::showMessage(text);
        hold();
    }
    MsgResult messageDlg(const QString& text, MsgType type, const MsgButtons& buttons) override {
        const MsgResult r = ScriptedDialogs::messageDlg(text, type, buttons);
        hold();
        return r;
    }
    MsgResult messageBox(const QString& text, const QString& caption, MsgType type, const MsgButtons& buttons) override {
        const MsgResult r = ScriptedDialogs::messageBox(text, caption, type, buttons);
        hold();
        return r;
    }

private:
    void hold() {
        if (holdMs <= 0)
            return;
        QEventLoop loop;
        QTimer::singleShot(holdMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

class OneLossInTheWindow : public PtyLineLost, public ::testing::WithParamInterface<LossAt> {
protected:
    // Every timer a switch-on leaves behind (the boost current, the lamp check
    // after it, the reading of mode and gain) is due well within this span.
    static constexpr int kQuietMs = 25000;

    // Events flow for the span from `since` on; the messages shown meanwhile.
    QStringList messagesFor(const QElapsedTimer& since) {
        waitUntil([&] { return since.elapsed() >= kQuietMs; }, kQuietMs + 60000);
        return held.texts();
    }
    // The analyser's simulator started again under the run command's name, COM1.
    QProcess* plugBack() {
        auto* p = new QProcess;
        extra_.emplace_back(p);
        EXPECT_FALSE(startDevsim(*p, {"analyser", "--link", tmp.file("COM1"), "--model", "brandolin", "--firmware",
                                      "70", "--signal", "0032", "--sample-signal", "03E8"})
                         .isEmpty());
        return p;
    }
    // The slot shows the lost analyser off, and nothing of the switch-on goes on.
    void expectShownOff(TfrmTavorine& w) {
        TInstrumentSlot& s = w.Slot(1);
        EXPECT_FALSE(s.TavorineInst->PowerOn);
        EXPECT_FALSE(s.TavorineInst->Panel.powerSwitchOn);
        EXPECT_EQ(w.StatusPanels[1]->text(), "Instrument 1 Off");
        EXPECT_FALSE(s.tbnRun->isEnabled());
        EXPECT_FALSE(s.TavorineInst->TimerBoostCurent.isArmed());
        EXPECT_FALSE(s.TavorineInst->TrigLampCheck.isArmed());
        EXPECT_FALSE(s.TavorineInst->TimerWarmUp.isArmed());
    }

    HeldDialogs held;
};

} // namespace

// The README's way, in the assembled window: the analyser switched on, its
// simulator ended; for 25 s after the loss one message says it, whichever
// part of the program meets the lost line first. Plugged back and switched on,
// a new loss is told once again.
TEST_P(OneLossInTheWindow, IsToldOnceAndAgainAfterTheWayBack) {
    runScript();
    ASSERT_FALSE(HasFailure());
    Dialogs::setCurrent(&held);
    TfrmTavorine& w = showAndSearch(1);
    ASSERT_FALSE(HasFailure());
    TInstrumentSlot& s = w.Slot(1);
    TTavorineFrontPanel& panel = *w.DevicePages(1).frontPanel;
    TMethodRec m = RunSlot::DefaultMethod(mtBrandolin);
    shortenPhases(m);
    s.Method->ShowMethodRec(m);
    s.Method->edtMthName.text = "Sim-Hg";
    held.shown.clear();

    QElapsedTimer since;
    const LossAt at = GetParam();
    if (at == LossAt::Ready || at == LossAt::ReadyMessageLeftOpen) {
        panel.DoPowerSwitch();
        ASSERT_TRUE(waitUntil([&] { return s.tbnRun->isEnabled(); }, 240000))
            << w.StatusPanels[1]->text().toStdString() << " / " << held.texts().join("|").toStdString();
        ASSERT_TRUE(held.texts().isEmpty()) << held.texts().join("|").toStdString();
        if (at == LossAt::ReadyMessageLeftOpen)
            held.holdMs = 8000;
        since.start();
        killSim(0);
    } else {
        // Ended from inside the switch-on, at the step named.
        bool killed = false;
        auto kill = [&] {
            if (killed)
                return;
            killed = true;
            since.start();
            killSim(0);
        };
        QMetaObject::Connection c;
        if (at == LossAt::SwitchOnReset) {
            // Held still, the simulator leaves the reset waiting; it ends during that wait.
            const QList<qint64> pids = simulatorPids(tmp.path());
            ASSERT_FALSE(pids.isEmpty());
            ::kill(pid_t(pids.first()), SIGSTOP);
            QTimer::singleShot(300, &w, kill);
        } else if (at == LossAt::SwitchOnAfterReset)
            c = QObject::connect(s.TavorineInst, &TTavorineInst::OnTVAction, s.TavorineInst,
                        [&](TTavorineInst*, TTVActions a, bool) {
                            if (a == tvResetInstrument)
                                kill();
                        });
        else
            c = QObject::connect(s.TavorineInst, &TTavorineInst::readingParsed, s.TavorineInst, [&](QChar l) {
                if (l == u'K')
                    kill();
            });
        panel.DoPowerSwitch();
        QObject::disconnect(c);
        ASSERT_TRUE(killed);
    }
    QStringList shown = messagesFor(since);
    ASSERT_EQ(shown.size(), 1) << shown.join(" || ").toStdString();
    EXPECT_TRUE(shown.first().startsWith("Instrument 1\nInstrument not responding")) << shown.first().toStdString();
    expectShownOff(w);
    shot(w, QStringLiteral("one_loss_%1.png").arg(QString::fromStdString(lossName({at, 0}))));

    // The way back: plugged in, switched on, ready; lost again, told once again.
    held.holdMs = 0;
    QProcess* again = plugBack();
    ASSERT_FALSE(HasFailure());
    held.shown.clear();
    panel.DoPowerSwitch();
    ASSERT_TRUE(waitUntil([&] { return s.tbnRun->isEnabled(); }, 240000))
        << w.StatusPanels[1]->text().toStdString() << " / " << held.texts().join("|").toStdString();
    EXPECT_TRUE(held.texts().isEmpty()) << held.texts().join("|").toStdString();
    since.start();
    ::kill(pid_t(again->processId()), SIGKILL);
    shown = messagesFor(since);
    ASSERT_EQ(shown.size(), 1) << shown.join(" || ").toStdString();
    EXPECT_TRUE(shown.first().startsWith("Instrument 1\nInstrument not responding")) << shown.first().toStdString();
    expectShownOff(w);
}

INSTANTIATE_TEST_SUITE_P(LineFailure, OneLossInTheWindow,
                         ::testing::Values(LossAt::Ready, LossAt::ReadyMessageLeftOpen, LossAt::SwitchOnReset,
                                           LossAt::SwitchOnAfterReset, LossAt::SwitchOnLampCheck),
                         lossName);
