#include <csignal>
#include <sys/resource.h>
#include "analysis/method/MethodPageState.h"
#include "common/Spin.h"
#include "analysis/results/ResultPaths.h"
#include "treegrid/grid/TreeCustomGrid.h"
#include "analysis/sequence/SequenceFiles.h"
#include "engine/run/checks/EngineChecks.h"
#include "engine/runengine/RunHarness.h"
#include "frame/DevicePages.h"
#include "frame/SlotRunWindow.h"
#include "frame/SystemPanel.h"
#include "instruments/tray/AutoSampler.h"
#include "frame/window/WindowFixture.h"
#include "review/ResultsGrid.h"

#include <QAction>
#include <QCheckBox>
#include <QTimeEdit>
#include <QTimer>
#include <map>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabWidget>

using namespace tav;
using namespace tav::test;

namespace {

// The window with slot 1's analyser (a Brandolin) and its 46.110-style sampler on
// fake ports behind simulators, a short method, a result file and a run clock
// that the test moves a second per tick.
class RunWindow : public WindowTest {
protected:
    RunWindow() : timing_(1) {}

    TfrmTavorine& build() {
        TfrmTavorine& w = show();
        TInstrumentSlot& s = w.Slot(1);
        s.Setup.InstType = int(mtBrandolin);
        s.Setup.SampType = 1;
        // The carousel's tray file, as a set-up names it; the window draws it.
        writeTrayFile(tmp.file("TrayFiles/Sim.raa"), 20);
        s.Setup.TrayFile = "Sim";
        s.ApplySetup();
        auto* instPort = static_cast<FakeSerialPort*>(s.TavorineInst->ApdComPort1);
        instPort->setLinesSupportedForTest(true);
        instLink_ = std::make_unique<sim::FakeLink>(*instPort);
        analyser_ = std::make_unique<sim::AnalyserSim>(*instLink_);
        analyser_->setModel(sim::AnalyserModel::Brandolin);
        analyser_->setFirmware(70);
        analyser_->setStatusByte(0x1F);
        s.TavorineInst->Tag = 1;
        s.TavorineInst->SetTavorineType(mtBrandolin);
        instPort->peerSetDsr(true);
        s.ASampler->SetTag(1);
        s.ASampler->SetSamplerType(TSamplerTypes(0));
        s.ASampler->SetASamplerPos(s.ASamplerPos);
        sampLink_ = std::make_unique<sim::FakeLink>(*static_cast<FakeSerialPort*>(s.ASampler->ComPort()));
        samplerSim_ = new sim::SingleLetterSim(*sampLink_, false, sampLink_.get());
        samplerSim_->setMoveTicks(0);

        TRunEngineOptions o;
        o.TickMs = 0;
        o.Now = [this] { return now_; };
        w.SetRunOptions(o);

        TMethodRec m = RunSlot::DefaultMethod(mtBrandolin);
        s.Method->ShowMethodRec(m);
        s.Method->edtMthName.text = "Hg-test";
        s.Results().CurrentResFile = tmp.file("Results/run.rsf");
        s.TavorineInst->ResetInstrument();
        RunHarness::Settle();
        return w;
    }
    void TearDown() override {
        window.reset();
        sampLink_.reset();
        analyser_.reset();
        instLink_.reset();
        WindowTest::TearDown();
    }

    // A carousel of n positions: 11 header bytes, then the drawing's size and the
    // probe depth, then per position its angle (1/24000 turn), distance and pot radius.
    static void writeTrayFile(const QString& path, int n) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QByteArray bytes("\x08Version1\0\0", 11);
        auto le32 = [&bytes](qint32 v) {
            for (int i = 0; i < 4; ++i)
                bytes.append(char((quint32(v) >> (8 * i)) & 0xFF));
        };
        le32(300), le32(300), le32(140);
        for (int i = 1; i <= n; ++i)
            le32(600 + (i - 1) * 1200), le32(120), le32(12);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Sequence rows from row 1: position, runs, type, name, ID.
    void rows(TfrmTavorine& w, const QList<QStringList>& r) {
        auto& g = w.Sequences().Slot(1).Grid;
        if (g.RowCount() < r.size() + 2)
            g.setRowCount(int(r.size()) + 2);
        for (int i = 0; i < r.size(); ++i) {
            g.setCells(0, i + 1, QString::number(i + 1));
            for (int c = 0; c < r[i].size(); ++c)
                g.setCells(c + 1, i + 1, r[i][c]);
        }
    }

    // One simulated second: four readings, then the engine's tick.
    void step(TfrmTavorine& w) {
        for (int q = 0; q < 4; ++q) {
            now_ += 0.25 / 86400.0;
            const float v = 5.0f + (w.RunEngine(1).Timing.MeasurePeak ? peakOfRow(w.RunEngine(1).Run.RowNumber) : 0.0f);
            analyser_->sendFrame(quint16(std::lround(v * 10.0f)) & 0x7FFF);
            RunHarness::Settle(1);
            QCoreApplication::processEvents();
        }
        w.RunEngine(1).Tick();
    }
    int runUntil(TfrmTavorine& w, const std::function<bool()>& done, int maxTicks = 400) {
        int t = 0;
        while (t < maxTicks && !done()) {
            step(w);
            ++t;
        }
        return t;
    }

    // Ids and parents of the slot's result rows.
    static std::vector<std::pair<int, int>> rowsOf(TInstrumentSlot& s) {
        std::vector<std::pair<int, int>> v;
        TTreeManager& m = s.Results().TreeManager();
        for (int i = 0; i < m.CountItems(); ++i)
            if (m.ItemByIndex(i)->GetId() >= 1)
                v.emplace_back(m.ItemByIndex(i)->GetId(), m.ItemByIndex(i)->GetParentId());
        return v;
    }
    QString backupFile() const {
        QDirIterator it(tmp.path(), {"*.bak"}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }
    static QByteArray expand(const QString& path) {
        QProcess p;
        p.start("bzip2", {"-dc", path});
        p.waitForFinished(120000);
        return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
    }
    static int countColour(const QImage& img, const QColor& c) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += QColor(img.pixel(x, y)).rgb() == c.rgb();
        return n;
    }
    static QByteArray readAll(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void shot(TfrmTavorine& w, const QString& name) {
        w.pgcMain->setCurrentWidget(w.tshAnalysis);
        QApplication::processEvents();
        const QImage img = w.grab().toImage();
        EXPECT_FALSE(img.isNull());
        img.save(shotDir() + "/" + name);
    }

    ScopedTiming timing_;
    ScopedPortFactory factory_{[](QObject* parent) { return static_cast<SerialPort*>(new FakeSerialPort(parent)); }};
    std::unique_ptr<sim::FakeLink> instLink_, sampLink_;
    std::unique_ptr<sim::AnalyserSim> analyser_;
    sim::SamplerSimBase* samplerSim_ = nullptr;
    TDateTime now_ = EncodeDate(2026, 12, 14) + EncodeTime(9, 0, 0, 0);
    float peak_ = 100.0f;
    // The peak of each sequence row (peak_ for a row not named).
    std::map<int, float> rowPeaks_;
    float peakOfRow(int row) const {
        const auto it = rowPeaks_.find(row);
        return it == rowPeaks_.end() ? peak_ : it->second;
    }
};

constexpr qint64 R = TResPointRec::Size;

} // namespace

// Run pressed on the window: the sequence runs to its end, its rows show in the
// slot's results grid, the work copy holds their records and the backup expands
// to the work copy; the controls come back at the end.
TEST_F(RunWindow, RunButtonRunsTheSequenceIntoTheResultFile) {
    TfrmTavorine& w = build();
    TInstrumentSlot& s = w.Slot(1);
    // Two standards: the least-squares line of the page needs two points (one
    // gives it no slope, and every sample 0).
    rows(w, {{"1", "1", "Cal", "5", "new"},
             {"2", "1", "Cal", "10", ""},
             {"3", "2", "Sample", "Tap", "", "1", "1", "1"},
             {"4", "1", "Sample", "Well", "", "1", "1", "1"}});
    rowPeaks_ = {{1, 50.0f}, {2, 100.0f}, {3, 75.0f}, {4, 30.0f}};
    // The carousel of the tray file: 20 positions, all waiting.
    EXPECT_EQ(s.Setup.MaxTrayPos, 20);
    EXPECT_GT(countColour(s.pnlSystem->tray->trayPicture(), QColor(128, 128, 128)), 200);
    EXPECT_EQ(countColour(s.pnlSystem->tray->trayPicture(), QColor(0, 128, 0)), 0);
    Dialogs::setCurrent(&dialogs);
    s.tbnRun->trigger();
    ASSERT_TRUE(w.RunEngine(1).Running()) << dialogs.texts().join("|").toStdString();
    EXPECT_FALSE(s.tbnRun->isEnabled());
    EXPECT_TRUE(s.tbnAbort->isEnabled());
    EXPECT_FALSE(s.gbxMethodSettings->isEnabled());
    EXPECT_FALSE(w.ebxWorkingDir->isEnabled());
    EXPECT_TRUE(w.Slot(2).gbxMethodSettings->isEnabled()); // the other slot keeps its controls

    runUntil(w, [&] { return s.Results().TreeManager().CountItems() >= 4; });
    shot(w, "run_window_running.png");
    // The New and Load shortcuts leave the running sequence and its results alone.
    for (int page : {0, 1}) {
        w.pgcMain->setCurrentWidget(w.tshAnalysis);
        w.pgcSeqRes->setCurrentIndex(page);
        const int shown = int(dialogs.shown.size());
        w.ActionNew->trigger();
        w.ActionLoad->trigger();
        EXPECT_EQ(int(dialogs.shown.size()), shown) << page;
        EXPECT_EQ(w.Sequences().Slot(1).Grid.Cells(4, 3), "Tap");
        EXPECT_GT(s.CurrentRun.RowNumber, 1);
    }
    w.pgcSeqRes->setCurrentIndex(0);
    EXPECT_FALSE(w.StatusPanels[1]->text().isEmpty());

    runUntil(w, [&] { return !w.RunEngine(1).Running(); });
    Dialogs::setCurrent(nullptr);
    ASSERT_FALSE(w.RunEngine(1).Running()) << w.StatusPanels[1]->text().toStdString() << " sampler took "
                                           << samplerSim_->commands().join("|").toStdString() << " dialogs " << dialogs.texts().join("|").toStdString()
                                           << " engine " << w.RunEngine(1).Messages.join("|").toStdString();
    s.Results().WaitForBackup();
    shot(w, "run_window_end.png");
    // The four positions sampled are drawn done.
    EXPECT_GT(countColour(s.pnlSystem->tray->trayPicture(), QColor(0, 128, 0)), 40);
    w.pgcSeqRes->setCurrentWidget(w.tshResults);
    shot(w, "run_window_results.png");

    // The standards, the sample of two replicates under its mean row, the single sample.
    const std::vector<std::pair<int, int>> expected{{1, -1}, {2, -1}, {3, -1}, {4, 3}, {5, 3}, {6, -1}};
    EXPECT_EQ(rowsOf(s), expected) << dialogs.texts().join("|").toStdString() << " / "
                                   << w.StatusPanels[1]->text().toStdString();
    EXPECT_EQ(s.RunResult.rIDsCounter, 6);
    EXPECT_GE(s.tdgResults->RowCount(), 6);
    EXPECT_TRUE(s.Calibration.Calibrated);
    EXPECT_NEAR(s.RunResult.Slope, 10.0f, 0.2f);
    const QString file = s.Results().CurrentResFile;
    ASSERT_EQ(ResultFiles::StoredRecords(file), 6);
    const QByteArray work = readAll(WorkCopyName(file));
    auto rec = std::make_unique<TResPointRec>();
    struct Stored {
        QString name; // replicate rows carry no name
        int node;
        float peak, conc;
    };
    const QList<Stored> stored{{"5", 0, 50, 5},       {"10", 0, 100, 10},   {"Tap", 0, 75, 7.5f},
                               {"----", 1, 75, 7.5f}, {"----", 1, 75, 7.5f}, {"Well", 0, 30, 3}};
    for (int i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(i);
        rec->read(work.constData() + 32 + i * R);
        EXPECT_EQ(rec->rName.str(), stored[i].name);
        EXPECT_EQ(rec->rNodeID, stored[i].node);
        EXPECT_EQ(rec->rMethod.MthName.str(), "Hg-test");
        EXPECT_GT(rec->rNumRawData, 0);
        EXPECT_NEAR(rec->rPeakHt, stored[i].peak, 1.0f);
        EXPECT_NEAR(rec->rConc, stored[i].conc, 0.15f);
    }
    // The grid shows the samples' concentrations.
    QList<double> shown;
    TTreeManager& m = s.Results().TreeManager();
    for (int i = 0; i < m.CountItems(); ++i)
        if (auto* it = dynamic_cast<TTreeItem*>(m.ItemByIndex(i)); it && it->GetId() >= 1)
            shown << it->Attribute6.toDouble();
    ASSERT_EQ(shown.size(), stored.size());
    for (int i = 0; i < shown.size(); ++i)
        EXPECT_NEAR(shown[i], stored[i].conc, 0.15) << i;
    const QString bak = backupFile();
    ASSERT_FALSE(bak.isEmpty());
    EXPECT_EQ(expand(bak), work);

    EXPECT_TRUE(s.tbnRun->isEnabled());
    EXPECT_FALSE(s.tbnAbort->isEnabled());
    EXPECT_TRUE(s.gbxMethodSettings->isEnabled());
    EXPECT_TRUE(w.ebxWorkingDir->isEnabled());
}

// Abort (Esc on the shown analyser) within a sample's replicates keeps what was
// measured: the sample row and its finished replicates stay in the tree, the
// work copy and the backup; the next run stores its rows after them,
// overwriting none.
TEST_F(RunWindow, AbortMidSampleKeepsTreeAndWorkCopyInStep) {
    TfrmTavorine& w = build();
    TInstrumentSlot& s = w.Slot(1);
    rows(w, {{"1", "1", "Cal", "10", "new"}, {"2", "3", "Sample", "Tap", "", "1", "1"}, {"3", "1", "Sample", "Well", "", "1", "1"}});
    Dialogs::setCurrent(&dialogs);
    s.tbnRun->trigger();
    ASSERT_TRUE(w.RunEngine(1).Running());
    // Two of the three replicates stored.
    runUntil(w, [&] { return ResultFiles::StoredRecords(s.Results().CurrentResFile) >= 4; });
    ASSERT_EQ(rowsOf(s), (std::vector<std::pair<int, int>>{{1, -1}, {2, -1}, {3, 2}, {4, 2}}));
    shot(w, "run_window_before_abort.png");
    auto* esc = w.findChild<QShortcut*>("shortcutAbort");
    ASSERT_NE(esc, nullptr);
    EXPECT_EQ(esc->key(), QKeySequence(Qt::Key_Escape));
    emit esc->activated();
    QApplication::processEvents();
    EXPECT_FALSE(w.RunEngine(1).Running());
    s.Results().WaitForBackup();

    const QString file = s.Results().CurrentResFile;
    EXPECT_EQ(rowsOf(s), (std::vector<std::pair<int, int>>{{1, -1}, {2, -1}, {3, 2}, {4, 2}}));
    EXPECT_EQ(ResultFiles::StoredRecords(file), 4);
    EXPECT_EQ(s.RunResult.rIDsCounter, 4);
    EXPECT_EQ(expand(backupFile()), readAll(WorkCopyName(file)));
    EXPECT_TRUE(s.tbnRun->isEnabled());
    shot(w, "run_window_aborted.png");

    // Run again: the aborted row is run again and stored after what was kept.
    s.tbnRun->trigger();
    ASSERT_TRUE(w.RunEngine(1).Running());
    runUntil(w, [&] { return !w.RunEngine(1).Running(); });
    Dialogs::setCurrent(nullptr);
    s.Results().WaitForBackup();
    const std::vector<std::pair<int, int>> after{{1, -1}, {2, -1}, {3, 2}, {4, 2}, {5, -1},
                                                 {6, 5},  {7, 5},  {8, 5}, {9, -1}};
    EXPECT_EQ(rowsOf(s), after);
    ASSERT_EQ(ResultFiles::StoredRecords(file), 9);
    const QByteArray work = readAll(WorkCopyName(file));
    auto rec = std::make_unique<TResPointRec>();
    rec->read(work.constData() + 32);
    EXPECT_EQ(rec->rName.str(), "10");
    rec->read(work.constData() + 32 + 1 * R);
    EXPECT_EQ(rec->rName.str(), "Tap");
    rec->read(work.constData() + 32 + 4 * R);
    EXPECT_EQ(rec->rName.str(), "Tap");
    rec->read(work.constData() + 32 + 8 * R);
    EXPECT_EQ(rec->rName.str(), "Well");
    EXPECT_EQ(expand(backupFile()), work);
}

// The analyser's line drops DSR mid-run: the run ends with one message, the
// results stored before stay, and the controls come back.
TEST_F(RunWindow, LostLineEndsTheRunWithOneMessageAndKeepsTheResults) {
    TfrmTavorine& w = build();
    TInstrumentSlot& s = w.Slot(1);
    rows(w, {{"1", "1", "Cal", "10", "new"}, {"2", "2", "Sample", "Tap", "", "1", "1"}});
    Dialogs::setCurrent(&dialogs);
    s.tbnRun->trigger();
    ASSERT_TRUE(w.RunEngine(1).Running());
    // The line goes after the sample's first replicate is stored.
    runUntil(w, [&] { return ResultFiles::StoredRecords(s.Results().CurrentResFile) >= 3; });
    dialogs.shown.clear();
    static_cast<FakeSerialPort*>(s.TavorineInst->ApdComPort1)->peerSetDsr(false);
    // The lost line is told by the driver's own timer; no run tick passes meanwhile,
    // so what is stored does not depend on how fast that timer fires.
    EXPECT_TRUE(tavtest::spinUntil([&] { return !w.RunEngine(1).Running(); }, 60000));
    Dialogs::setCurrent(nullptr);
    EXPECT_FALSE(w.RunEngine(1).Running());
    EXPECT_EQ(dialogs.texts().filter("Instrument not responding").size(), 1) << dialogs.texts().join("|").toStdString();
    s.Results().WaitForBackup();
    // The standard, the sample row and its first replicate stay.
    EXPECT_EQ(ResultFiles::StoredRecords(s.Results().CurrentResFile), 3);
    EXPECT_EQ(rowsOf(s), (std::vector<std::pair<int, int>>{{1, -1}, {2, -1}, {3, 2}}));
    EXPECT_TRUE(s.tbnRun->isEnabled());
    EXPECT_FALSE(s.tbnAbort->isEnabled());
}

// A row that cannot be stored (the work copy may grow no further, as on a full
// disk) stops the run once, with one message naming the file; the row is not
// ticked and the tree shows only what the file holds. With room again, Run
// stores the rest, each row once.
TEST_F(RunWindow, ARowThatCannotBeStoredStopsTheRunOnce) {
    TfrmTavorine& w = build();
    TInstrumentSlot& s = w.Slot(1);
    rows(w, {{"1", "1", "Cal", "10", "new"}, {"2", "3", "Sample", "Tap", "", "1", "1"}});
    Dialogs::setCurrent(&dialogs);
    s.tbnRun->trigger();
    ASSERT_TRUE(w.RunEngine(1).Running());
    const QString file = s.Results().CurrentResFile;
    const QString work = WorkCopyName(file);
    runUntil(w, [&] { return ResultFiles::StoredRecords(file) >= 1; });
    s.Results().WaitForBackup();
    struct rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = was;
    full.rlim_cur = rlim_t(QFileInfo(work).size());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    runUntil(w, [&] { return !w.RunEngine(1).Running(); });
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);
    ::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(w.RunEngine(1).Running());
    s.Results().WaitForBackup();
    shot(w, "run_window_not_stored.png");
    EXPECT_EQ(dialogs.texts().filter(work).filter("The run is stopped").size(), 1)
        << dialogs.texts().join("|").toStdString();
    EXPECT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join("|").toStdString();
    EXPECT_EQ(rowsOf(s), (std::vector<std::pair<int, int>>{{1, -1}}));
    EXPECT_EQ(s.CurrentRun.ExecutedRows, 1);
    EXPECT_EQ(w.StatusPanels[1]->text(), "Run Aborted");
    EXPECT_TRUE(s.tbnRun->isEnabled());

    dialogs.shown.clear();
    s.tbnRun->trigger();
    ASSERT_TRUE(w.RunEngine(1).Running());
    runUntil(w, [&] { return !w.RunEngine(1).Running(); });
    s.Results().WaitForBackup();
    Dialogs::setCurrent(nullptr);
    const std::vector<std::pair<int, int>> after{{1, -1}, {2, -1}, {3, 2}, {4, 2}, {5, 2}};
    EXPECT_EQ(rowsOf(s), after);
    EXPECT_EQ(ResultFiles::StoredRecords(file), 5);
    EXPECT_EQ(dialogs.texts(), QStringList());
    EXPECT_EQ(expand(backupFile()), readAll(work));
}

// Closing the window switches a powered analyser off; a sampler of types 4 to
// 7 raises its probe, others are left alone.
TEST_F(RunWindow, CloseSwitchesThePoweredAnalyserOff) {
    for (const int sampType : {1, 4}) {
        SCOPED_TRACE(sampType);
        TfrmTavorine& w = build();
        TInstrumentSlot& s = w.Slot(1);
        s.Setup.SampType = sampType;
        if (sampType == 4) { // a CETAC holds its probe in the pot
            delete samplerSim_;
            samplerSim_ = new sim::CetacSim(*sampLink_, sampLink_.get());
            s.ASampler->SetSamplerType(stCetac);
        }
        // No to each save question, Yes to leaving.
        struct Closing : ScriptedDialogs {
            MsgResult messageDlg(const QString& text, MsgType type, const MsgButtons& buttons) override {
                ScriptedDialogs::messageDlg(text, type, buttons);
                if (text == "Exit Tavorine Application")
                    return MsgResult::Yes;
                return buttons.contains(MsgResult::No) ? MsgResult::No : buttons.value(0, MsgResult::Ok);
            }
        } closing;
        w.RunEngine(1).PowerOnByClock(); // as the front panel's switch
        ASSERT_TRUE(s.TavorineInst->PowerOn);
        analyser_->clearReceived();
        const qsizetype sampBefore = samplerSim_->commands().size();
        // The close's waits at their real length: a loaded machine's late answer
        // is still an answer (the simulators answer at once, so this costs nothing).
        SerialTiming::setTickMs(SerialTiming::kDefaultTickMs);
        EXPECT_TRUE(w.close()) << closing.texts().join("|").toStdString();
        ASSERT_TRUE(tavtest::spinUntil([&] { return !s.TavorineInst->PowerOn; }, 60000))
            << closing.texts().join("|").toStdString();
        SerialTiming::setTickMs(1);
        EXPECT_FALSE(analyser_->commands().isEmpty());
        EXPECT_EQ(samplerSim_->commands().size() > sampBefore, sampType == 4)
            << samplerSim_->commands().join("|").toStdString();
        window.reset();
        sampLink_.reset();
        analyser_.reset();
        instLink_.reset();
    }
}

// The analyser's line goes while it is switched on (told once), or goes under
// the close's own question: the close answered Yes tries to switch it off, and
// the port that cannot be opened is logged, never one more box after the
// close's question.
TEST_F(RunWindow, CloseOnALostLineShowsNothingAfterItsQuestion) {
    for (const bool lostBefore : {true, false}) {
        SCOPED_TRACE(lostBefore ? "lost before the close" : "lost under the close's question");
        TfrmTavorine& w = build();
        TInstrumentSlot& s = w.Slot(1);
        auto* port = static_cast<FakeSerialPort*>(s.TavorineInst->ApdComPort1);
        const QString gone = tmp.file("COM1") + ": No such file or directory";
        auto unplug = [&] {
            port->setOpenError(gone);
            port->peerGone(gone);
        };
        struct Closing : ScriptedDialogs {
            std::function<void()> atExit;
            MsgResult messageDlg(const QString& text, MsgType type, const MsgButtons& buttons) override {
                ScriptedDialogs::messageDlg(text, type, buttons);
                if (text == "Exit Tavorine Application") {
                    if (atExit)
                        atExit();
                    return MsgResult::Yes;
                }
                return buttons.contains(MsgResult::No) ? MsgResult::No : buttons.value(0, MsgResult::Ok);
            }
        } closing;
        Dialogs::setCurrent(&closing);
        w.RunEngine(1).PowerOnByClock();
        ASSERT_TRUE(s.TavorineInst->PowerOn);
        if (lostBefore) {
            unplug();
            ASSERT_TRUE(tavtest::spinUntil([&] { return !closing.texts().isEmpty(); }, 60000));
            RunHarness::Settle(50);
            ASSERT_EQ(closing.texts().size(), 1) << closing.texts().join("|").toStdString();
            closing.shown.clear();
        } else {
            closing.atExit = unplug;
        }
        EXPECT_TRUE(w.close()) << closing.texts().join("|").toStdString();
        RunHarness::Settle(50);
        const QStringList texts = closing.texts();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.last(), "Exit Tavorine Application") << texts.join("|").toStdString();
        Dialogs::setCurrent(nullptr);
        window.reset();
        sampLink_.reset();
        analyser_.reset();
        instLink_.reset();
    }
}

// A close while a run goes on stops the run before its first question (as Abort
// does): nothing of the run stands under the close's questions, and what was
// stored stays.
TEST_F(RunWindow, CloseDuringARunStopsItBeforeItsQuestions) {
    TfrmTavorine& w = build();
    TInstrumentSlot& s = w.Slot(1);
    rows(w, {{"1", "1", "Cal", "10", "new"}, {"2", "3", "Sample", "Tap", "", "1", "1"}});
    Dialogs::setCurrent(&dialogs);
    s.tbnRun->trigger();
    ASSERT_TRUE(w.RunEngine(1).Running());
    runUntil(w, [&] { return ResultFiles::StoredRecords(s.Results().CurrentResFile) >= 3; });
    const int stored = ResultFiles::StoredRecords(s.Results().CurrentResFile);
    // No to each save question, Yes to leaving; whether the run went on at each.
    struct Closing : ScriptedDialogs {
        TfrmTavorine* w = nullptr;
        QStringList runningAt;
        MsgResult messageDlg(const QString& text, MsgType type, const MsgButtons& buttons) override {
            ScriptedDialogs::messageDlg(text, type, buttons);
            if (w->RunEngine(1).Running())
                runningAt << text;
            if (text == "Exit Tavorine Application")
                return MsgResult::Yes;
            return buttons.contains(MsgResult::No) ? MsgResult::No : buttons.value(0, MsgResult::Ok);
        }
    } closing;
    closing.w = &w;
    EXPECT_TRUE(w.close());
    Dialogs::setCurrent(nullptr);
    EXPECT_TRUE(closing.runningAt.isEmpty()) << closing.runningAt.join("|").toStdString();
    EXPECT_TRUE(closing.texts().contains("Exit Tavorine Application")) << closing.texts().join("|").toStdString();
    EXPECT_FALSE(w.RunEngine(1).Running());
    s.Results().WaitForBackup();
    EXPECT_EQ(ResultFiles::StoredRecords(s.Results().CurrentResFile), stored);
}

// The per-minute step at the Auto On time: an analyser that is off is switched
// on (reset and set-up sent, "Warming Instrument 1") on a chosen weekday only,
// once; the slot without an analyser is left alone.
TEST_F(RunWindow, AutoOnSwitchesTheAnalyserOnAtItsMinuteOnChosenDays) {
    TfrmTavorine& w = build();
    TInstrumentSlot& s = w.Slot(1);
    ASSERT_FALSE(s.TavorineInst->PowerOn);
    ASSERT_LT(w.Settings.Setup[1].InstType, 0);
    TMethodRec m;
    s.Method->CollectMethodRec(m);
    m.MthWarmupPeriod = 20; // minutes: the analyser stays warming
    s.Method->ShowMethodRec(m);
    s.Method->edtMthName.text = "Hg-test";
    w.cbxAutoOn->setChecked(true);
    w.dtpAutoOnTime->setTime(QTime(6, 30));
    for (QCheckBox* d : w.cbxDays)
        d->setChecked(false);
    w.cbxDays[0]->setChecked(true); // Monday
    w.cbxDays[6]->setChecked(true); // Sunday
    QDateTime clock;
    w.Clock = [&clock] { return clock; };
    Dialogs::setCurrent(&dialogs);

    struct Case {
        const char* what;
        QDateTime at;
        bool switchedOn; // reset and set-up sent by this step
    };
    const std::vector<Case> cases{
        {"Tuesday, not chosen", QDateTime(QDate(2026, 12, 15), QTime(6, 30, 0, 200)), false},
        {"Monday, the minute before", QDateTime(QDate(2026, 12, 14), QTime(6, 29, 59)), false},
        {"Monday at the minute", QDateTime(QDate(2026, 12, 14), QTime(6, 30, 0, 200)), true},
        {"the same minute again", QDateTime(QDate(2026, 12, 14), QTime(6, 30, 40)), false},
        {"the next minute", QDateTime(QDate(2026, 12, 14), QTime(6, 31, 0, 200)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        analyser_->clearReceived();
        w.SetStatusText(1, QString());
        clock = c.at;
        w.ddgDigitalClock1Minute();
        RunHarness::Settle();
        // A switch-on ends on the driver's own timers: the boost current 5 s after
        // the primary current, and a second later the lamp check reads both back
        // ("?K", "?J"). Waited for, so none of it arrives during the next step.
        auto lampChecked = [&] {
            const QList<QByteArray> sent = analyser_->commands();
            qsizetype boost = sent.size();
            while (boost > 0 && !sent[boost - 1].startsWith("!M"))
                --boost;
            return boost > 0 && sent.indexOf("?J", boost) >= boost;
        };
        if (c.switchedOn)
            ASSERT_TRUE(tavtest::spinUntil(lampChecked, 20000))
                << QByteArray(analyser_->commands().join(' ')).toStdString();
        const QList<QByteArray> sent = analyser_->commands();
        EXPECT_EQ(sent.contains("!Z00"), c.switchedOn) << QByteArray(sent.join(' ')).toStdString();
        EXPECT_EQ(sent.size() > 2, c.switchedOn); // mode, gain, pumps and gases follow the reset
        EXPECT_EQ(w.StatusPanels[1]->text(), c.switchedOn ? "Warming Instrument 1" : "");
    }
    EXPECT_TRUE(s.TavorineInst->PowerOn);
    EXPECT_TRUE(w.StatusPanels[2]->text().isEmpty());

    // Switched off by hand, it comes on again at the minute of the next chosen day.
    s.TavorineInst->TurnOffInstrument();
    ASSERT_FALSE(s.TavorineInst->PowerOn);
    analyser_->clearReceived();
    clock = QDateTime(QDate(2026, 12, 20), QTime(6, 30, 1)); // Sunday
    w.ddgDigitalClock1Minute();
    RunHarness::Settle();
    EXPECT_TRUE(s.TavorineInst->PowerOn);
    EXPECT_TRUE(analyser_->commands().contains("!Z00"));
    Dialogs::setCurrent(nullptr);
    EXPECT_EQ(dialogs.texts(), QStringList()) << dialogs.texts().join("|").toStdString();
    w.pgcMain->setCurrentWidget(w.tshOptions);
    QApplication::processEvents();
    w.grab().save(shotDir() + "/auto_on_options.png");
}

// The minute timer fires just after the next full minute, once, and is armed again.
TEST_F(RunWindow, MinuteTimerIsAlignedToTheFullMinute) {
    TfrmTavorine& w = show();
    ASSERT_NE(w.TimerMinute, nullptr);
    EXPECT_TRUE(w.TimerMinute->isActive());
    EXPECT_TRUE(w.TimerMinute->isSingleShot());
    // Where in its minute the timer will fire: just past the full minute, whenever the test looks.
    const int remaining = w.TimerMinute->remainingTime();
    const QTime now = QTime::currentTime();
    const int firesAt = (now.second() * 1000 + now.msec() + remaining) % 60000;
    EXPECT_LE(remaining, 61000);
    EXPECT_TRUE(firesAt < 1500 || firesAt > 59500) << firesAt;
}

// A new sequence and a sequence loaded into the slot (also into an empty grid)
// start the run at the first row with the checks of the last sequence forgotten;
// a load that the user cancels keeps them.
TEST_F(RunWindow, NewOrLoadedSequenceStartsAfreshForTheRunAndItsChecks) {
    TfrmTavorine& w = build();
    TInstrumentSlot& s = w.Slot(1);
    rows(w, {{"1", "1", "Cal", "10", "new"}, {"2", "1", "Sample", "Tap", "", "1", "1", "1"}});
    const QString file = tmp.file("two.sqf");
    w.Sequences().SaveSequenceFile(1, file);
    w.pgcMain->setCurrentWidget(w.tshAnalysis);
    w.pgcSeqRes->setCurrentWidget(w.tshEditor);
    w.Sequences().Slot(1).SeqModified = false;
    Dialogs::setCurrent(&dialogs);

    auto midSequence = [&s] {
        s.CurrentRun.RowNumber = 5;
        s.CurrentRun.ExecutedRows = 4;
        s.CurrentRun.QCCalibrate = true;
        s.CurrentRun.ChkNextSampleIndex = 3;
        s.CurrentRun.CurrentChk.Index = 5;
        s.CurrentRun.Dup1Conc = 2.5f;
    };
    auto forgotten = [&s] {
        return s.CurrentRun.RowNumber == 0 && s.CurrentRun.ExecutedRows == 0 && !s.CurrentRun.QCCalibrate &&
               s.CurrentRun.ChkNextSampleIndex == 0 && s.CurrentRun.CurrentChk.Index == 0 &&
               s.CurrentRun.Dup1Conc == 0;
    };
    struct Case {
        const char* what;
        std::function<void()> act;
        bool replaced;
    };
    const std::vector<Case> cases{
        {"load cancelled", [&] { dialogs.fileNames.enqueue(QString()); w.ActionLoad->trigger(); }, false},
        {"new sequence", [&] { s.tbnNewSequence->trigger(); }, true},
        {"loaded into the empty grid", [&] { dialogs.fileNames.enqueue(file); s.tbnLoadSequence->trigger(); }, true},
        {"loaded over a sequence", [&] { dialogs.fileNames.enqueue(file); w.ActionLoad->trigger(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        midSequence();
        c.act();
        QApplication::processEvents();
        EXPECT_EQ(forgotten(), c.replaced);
    }
    Dialogs::setCurrent(nullptr);
    EXPECT_EQ(w.Sequences().Slot(1).Grid.Cells(4, 2), "Tap");
}

// The over-range actions draw the probe on the slot's tray view: taking the
// probe out of a manual sample shows it raised.
TEST_F(RunWindow, OverRangeActionsDrawTheProbeOnTheTrayView) {
    TfrmTavorine& w = build();
    TInstrumentSlot& s = w.Slot(1);
    TAutoSampler& tray = *s.pnlSystem->tray;
    tray.LowerProbe();
    ASSERT_EQ(tray.ProbeStatus(), prLowered);
    TMethodRec m;
    s.Method->CollectMethodRec(m);
    s.CurrentRun.SRunType = rtManual;
    w.RunChecks(1).Actions().StopSampleUptake(s.Setup, m, s.CurrentRun);
    EXPECT_EQ(tray.ProbeStatus(), prRaised);
    EXPECT_EQ(w.Slot(2).pnlSystem->tray->ProbeStatus(), prRaised);
}

// Check rows run in the window: a QC inside its limits passes, one outside
// fails and, with "Ignore", the run goes on. The verdicts stand in the results
// grid's message column and in the stored records; the sequence keeps its rows.
TEST_F(RunWindow, QcRowsPassAndFailInTheWindowRun) {
    TfrmTavorine& w = build();
    TInstrumentSlot& s = w.Slot(1);
    const QList<QStringList> sequence{{"1", "1", "Cal", "5", "new"},
                                      {"2", "1", "Cal", "10", ""},
                                      {"3", "1", "QC", "QC1", "Ignore", "7", "8"},
                                      {"4", "1", "QC", "QC2", "Ignore", "8", "9"},
                                      {"5", "1", "Sample", "Well", "", "1", "1", "1"}};
    rows(w, sequence);
    rowPeaks_ = {{1, 50.0f}, {2, 100.0f}, {3, 75.0f}, {4, 75.0f}, {5, 30.0f}};
    Dialogs::setCurrent(&dialogs);
    s.tbnRun->trigger();
    ASSERT_TRUE(w.RunEngine(1).Running()) << dialogs.texts().join("|").toStdString();
    runUntil(w, [&] { return !w.RunEngine(1).Running(); });
    Dialogs::setCurrent(nullptr);
    ASSERT_FALSE(w.RunEngine(1).Running());
    s.Results().WaitForBackup();

    struct Expect {
        QString name, message;
        float conc;
    };
    const QList<Expect> expected{{"5", "----", 5},     {"10", "----", 10},  {"QC1", "Pass", 7.5f},
                                 {"QC2", "Fail", 7.5f}, {"Well", "----", 3}};
    QList<TTreeItem*> items;
    TTreeManager& m = s.Results().TreeManager();
    for (int i = 0; i < m.CountItems(); ++i)
        if (auto* it = dynamic_cast<TTreeItem*>(m.ItemByIndex(i)); it && it->GetId() >= 1)
            items << it;
    ASSERT_EQ(items.size(), expected.size()) << dialogs.texts().join("|").toStdString();
    const QByteArray work = readAll(WorkCopyName(s.Results().CurrentResFile));
    ASSERT_EQ(work.size(), 32 + expected.size() * R);
    auto rec = std::make_unique<TResPointRec>();
    for (int i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i]->Attribute4, expected[i].name);
        EXPECT_EQ(items[i]->Attribute10, expected[i].message);
        EXPECT_NEAR(items[i]->Attribute6.toDouble(), expected[i].conc, 0.15);
        rec->read(work.constData() + 32 + i * R);
        EXPECT_EQ(rec->rName.str(), expected[i].name);
        EXPECT_EQ(rec->rError.str(), expected[i].message);
        EXPECT_NEAR(rec->rConc, expected[i].conc, 0.15f);
    }
    // The limits of the checks beside their verdicts.
    EXPECT_EQ(items[2]->Attribute14, "7");
    EXPECT_EQ(items[3]->Attribute15, "9");
    // The sequence grid holds its rows as typed, every one done; nothing was inserted.
    for (int r = 0; r < sequence.size(); ++r)
        for (int c = 0; c < sequence[r].size(); ++c)
            EXPECT_EQ(w.Sequences().Slot(1).Grid.Cells(c + 1, r + 1), sequence[r][c]) << r << "," << c;
    EXPECT_TRUE(w.Sequences().Slot(1).Grid.Cells(1, int(sequence.size()) + 1).isEmpty());
    EXPECT_EQ(s.CurrentRun.ExecutedRows, int(sequence.size()));
    EXPECT_EQ(s.CurrentRun.RowNumber, int(sequence.size()));
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
    shot(w, "run_window_qc_sequence.png");
    w.pgcSeqRes->setCurrentWidget(w.tshResults);
    shot(w, "run_window_qc_results.png");
}

// Run with no result file named asks for a new one in the working folder, once:
// cancelled, nothing starts and Run stays available; named, the run starts on it.
TEST_F(RunWindow, RunWithoutResultFileAsksForOne) {
    TfrmTavorine& w = build();
    TInstrumentSlot& s = w.Slot(1);
    s.Results().CurrentResFile.clear();
    rows(w, {{"1", "1", "Cal", "10", "new"}});
    Dialogs::setCurrent(&dialogs);
    dialogs.inputs.enqueue(QString()); // cancelled
    s.tbnRun->trigger();
    EXPECT_FALSE(w.RunEngine(1).Running());
    EXPECT_TRUE(s.tbnRun->isEnabled());
    EXPECT_TRUE(s.CurrentResFile().isEmpty());
    EXPECT_EQ(dialogs.shown.size(), 1);

    dialogs.inputs.enqueue("day1");
    s.tbnRun->trigger();
    EXPECT_TRUE(w.RunEngine(1).Running()) << dialogs.texts().join("|").toStdString();
    EXPECT_EQ(QFileInfo(s.CurrentResFile()).absoluteFilePath(), QFileInfo(tmp.file("Results/day1.rsf")).absoluteFilePath());
    runUntil(w, [&] { return !w.RunEngine(1).Running(); });
    Dialogs::setCurrent(nullptr);
    s.Results().WaitForBackup();
    EXPECT_EQ(ResultFiles::StoredRecords(s.CurrentResFile()), 1);
}
