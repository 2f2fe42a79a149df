#pragma once
// A whole run without a window, in milliseconds: one or two analyser slots,
// each an analyser and an autosampler driver on in-process fake ports with
// their simulators, a method, a calibration page, a sequence, a recording
// window and an in-memory result store, and a simulated clock.
//
//   RunHarness h;
//   RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
//   s.Rows({{"1", "1", "Cal", "10", "new"}, {"2", "1", "Sample", "Tap", "", "1", "1"}});
//   ASSERT_TRUE(s.engine->Start());
//   h.RunUntilDone();                      // ticks until every slot's run timer is off
//   s.window.status  -> (tick, text) of the slot's status panel
//   s.wire           -> (tick, command) as the analyser simulator took them
//   s.sink.records   -> the stored results, record number = index + 1
//
// Every tick the harness feeds each slot four readings (a quarter second
// apart on the simulated clock) from s.signal, then calls the engine's Tick.
// The drivers run on 1 ms serial ticks, so their waits take real milliseconds.
#include "analysis/calibration/Calibration.h"
#include "analysis/calibration/Recalculation.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultRows.h"
#include "common/TempDir.h"
#include "engine/run/EvaluationRows.h"
#include "engine/run/ResultFilesSink.h"
#include "engine/run/RunEngine.h"
#include "engine/run/checks/EngineChecks.h"
#include "instruments/analyser/TavorineInst.h"
#include "instruments/sampler/ASampler.h"
#include "platform/DateTime.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/Paths.h"
#include "platform/ScriptedDialogs.h"
#include "platform/StringTable.h"
#include "platform/TextTable.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/FakeSerialPort.h"
#include "platform/serial/SerialTiming.h"
#include "sim/analyser/AnalyserSim.h"
#include "sim/common/SimLink.h"
#include "sim/sampler/SamplerSim.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tav::test {

// What the engine told the window, per slot.
struct RecordingRunWindow : TRunWindow {
    struct Entry {
        int tick;
        QString text;
    };
    const int* tick = nullptr;
    QList<Entry> status;
    QStringList countDown;
    QList<bool> controls; // every EnableRunControls call
    bool stopDown = false;
    QList<QPair<TSamplerActions, int>> tray;
    bool trayButton = true;
    int chartPoints = 0;
    int lastRow = 0, lastExecuted = 0;
    bool baselineWaiting = false;
    bool resultFile = true;

    void SetStatus(int, const QString& text) override { status.append({tick ? *tick : 0, text}); }
    void ShowCountDown(int, const QString& text, bool visible) override {
        countDown << (visible ? text : QStringLiteral("(%1)").arg(text));
    }
    void EnableRunControls(int, bool enabled) override { controls << enabled; }
    void SetStopDown(int, bool down) override { stopDown = down; }
    void ShowRunRow(int, int row, int executed) override {
        lastRow = row;
        lastExecuted = executed;
    }
    bool EnsureResultFile(int) override { return resultFile; }
    void ClearSignalChart(int) override { chartPoints = 0; }
    void AddSignalPoint(int, double, double) override { ++chartPoints; }
    void TrayAction(int, TSamplerActions a, int pos) override { tray.append({a, pos}); }
    void TrayControlButton(int, bool visible) override { trayButton = visible; }
    void BaselineWarning(int, bool waiting, float, float) override { baselineWaiting = waiting; }
    QList<QList<bool>> analyserControls; // run, idle, setup, control
    void AnalyserControls(int, bool run, bool idle, bool setup, bool control) override {
        analyserControls.append({run, idle, setup, control});
    }

    // The row in hand when the window was asked (set by the slot).
    const TASequenceRun* run = nullptr;
    int rowNow() const { return run ? run->RowNumber : 0; }
    // The signal chart's left axis: the slot's maximum, automatic, or 0 to max.
    struct AxisCall {
        int row;
        bool slotMaximum;
        bool automatic;
        double max;
    };
    QList<AxisCall> axis;
    void SignalAxisToSlotMaximum(int) override { axis.append({rowNow(), true, false, 0}); }
    void SetSignalAxis(int, bool automatic, double max) override { axis.append({rowNow(), false, automatic, max}); }
    // Method-blank recalculations asked for; forwarded when set.
    struct BlankRecalc {
        int row;
        QString entry;
        float intercept, slope, curvature;
        int fitType;
    };
    QList<BlankRecalc> blankRecalcs;
    std::function<void(const BlankRecalc&)> onRecalculateMethodBlanks;
    void RecalculateMethodBlanks(int, const QString& entry, float intercept, float slope, float curvature,
                                 int fitType) override {
        blankRecalcs.append({rowNow(), entry, intercept, slope, curvature, fitType});
        if (onRecalculateMethodBlanks)
            onRecalculateMethodBlanks(blankRecalcs.last());
    }
    QList<bool> panelEnabled; // every AnalyserPanelEnabled call
    void AnalyserPanelEnabled(int, bool enabled) override { panelEnabled << enabled; }

    QStringList texts() const {
        QStringList l;
        for (const Entry& e : status)
            l << e.text;
        return l;
    }
    // Tick of the first status text equal to text (-1 when never shown).
    int tickOf(const QString& text, int from = 0) const {
        for (int i = from; i < status.size(); ++i)
            if (status[i].text == text)
                return status[i].tick;
        return -1;
    }
};

// The sequence grid as rows of cells; row 1 is the first sequence row.
struct MemorySequence : TRunSequence {
    QList<QStringList> rows{QStringList{}}; // row 0: header
    // When set, the rows live in this grid instead (as in the window, where
    // the checks insert rows into the grid the engine reads).
    TStringTable* grid = nullptr;
    QString Cell(int row, int col) const override {
        if (grid)
            return grid->Cells(col, row);
        if (row < 0 || row >= rows.size() || col < 0 || col >= rows[row].size())
            return QString();
        return rows[row][col];
    }
    void SetCell(int row, int col, const QString& text) override {
        if (grid) {
            if (row >= grid->RowCount())
                grid->setRowCount(row + 1);
            grid->setCells(col, row, text);
            return;
        }
        while (rows.size() <= row)
            rows.append(QStringList{});
        while (rows[row].size() <= col)
            rows[row].append(QString());
        rows[row][col] = text;
    }
};

// The results tree and the work copy in memory; the backup is a copy of the
// records taken at each BackupResultFile.
struct MemorySink : TEvaluationSink {
    TTreeManager manager;
    TTree tree{&manager};
    TRunResult* result = nullptr;
    TMthSetup* method = nullptr;
    TCalibration* calibration = nullptr;
    std::vector<std::shared_ptr<TResPointRec>> records; // record n at index n - 1
    std::vector<std::shared_ptr<TResPointRec>> backup;  // as of the last backup
    int backups = 0;
    int failWritesFrom = 0; // 1-based record number from which writes raise (0: none)

    void bind(TRunResult& r, TMthSetup& m, TCalibration& c) {
        result = &r;
        method = &m;
        calibration = &c;
        r.rTreeManager = &manager;
        r.rTree = &tree;
    }
    TTreeItem* AddResultItem(int parentId) override { return tav::AddResultItem(*result, parentId); }
    TTreeItem* AddResultSubItem() override { return tav::AddResultSubItem(*result); }
    void WriteResultRecord(bool overwrite, const TTreeItem& item, int nodeFlag, int recNo, const TPlotData* raw,
                           int n) override {
        if (failWritesFrom > 0 && recNo >= failWritesFrom)
            throw std::runtime_error("disk full");
        auto rec = std::make_shared<TResPointRec>();
        MakeResultRecord(*rec, item, nodeFlag, method->CurrentSettings, result->ReslopeFactor,
                         calibration->CurrentCalResults, raw, n);
        if (recNo < 1 || recNo > int(records.size()) + 1)
            throw std::out_of_range("record number leaves a gap");
        if (recNo <= int(records.size()))
            records[size_t(recNo - 1)] = rec; // an overwrite, or a later row reusing a number
        else
            records.push_back(rec);
        (void)overwrite;
        ++writes;
    }
    void BackupResultFile() override {
        ++backups;
        backup = records;
    }
    void DeleteCurrentResult() override {
        const int keep = DeleteCurrentResultRows(*result);
        if (int(records.size()) > keep)
            records.resize(size_t(keep));
    }
    void MarkCurrentResult(const QString& message) override {
        auto* item = dynamic_cast<TTreeItem*>(manager.GetItem(result->rParentId));
        if (!item)
            return;
        item->Attribute10 = message;
        if (result->rParentId >= 1 && result->rParentId <= int(records.size()))
            records[size_t(result->rParentId - 1)]->rError = message;
        ++marks;
    }
    void RenameReplicatesEntry(const QString& calFlag, float reslopeFactor) override {
        TZQRTreeNode* parent = tree.GetNode(result->rParentId);
        for (int k = 0; parent && k < parent->CountChildren(); ++k) {
            auto* item = dynamic_cast<TTreeItem*>(parent->GetChild(k)->Item());
            if (!item || item->GetId() < 1 || item->GetId() > int(records.size()))
                continue;
            item->Attribute19 = calFlag;
            auto rec = std::make_shared<TResPointRec>(*records[size_t(item->GetId() - 1)]);
            rec->rCalFlag = calFlag;
            rec->rReslopeFct = reslopeFactor;
            records[size_t(item->GetId() - 1)] = rec;
        }
    }
    int writes = 0;
    int marks = 0;
    const TResPointRec& rec(int recNo) const { return *records.at(size_t(recNo - 1)); }
};

struct SlotOptions {
    int inst = 1;
    sim::AnalyserModel model = sim::AnalyserModel::Brandolin;
    int sampType = 1; // 0 none, else TSamplerTypes ordinal + 1
    int firmware = 70;
    // The 46.110 / 46.220 on the analyser's own line (DTR off and RTS on hand it to the sampler).
    bool sharedLine = false;
    // The slot's quality checks and over-range actions join the run; the
    // sequence then lives in a grid (RunSlot::grid).
    bool checks = false;
    // The results go to a real result file (work copy and backup in the
    // harness's folder) through the window's store, and a recalculation works
    // on it; RunSlot::sink then stays empty.
    bool resultFile = false;
};

// The window's side of a slot's result files.
struct HarnessResultHost : ResultFilesHost {
    QString WorkingDir(int) const override { return AppPath(QStringLiteral("\\Results")); }
};

// One analyser slot with its devices, records and engine.
class RunSlot {
public:
    RunSlot(const SlotOptions& o, const int* tick, std::function<TDateTime()> clock) : options(o) {
        setup.Number = o.inst;
        setup.InstType = int(typeOf(o.model));
        setup.SampType = o.sampType;
        setup.MaxTrayPos = 20;
        sharedPort = o.sharedLine ? new sim::SharedLinePort : nullptr;
        instPort = sharedPort ? sharedPort : new FakeSerialPort;
        instPort->setLinesSupportedForTest(true);
        instLink = std::make_unique<sim::FakeLink>(*instPort);
        analyser = std::make_unique<sim::AnalyserSim>(*instLink);
        analyser->setModel(o.model);
        analyser->setFirmware(o.firmware);
        analyser->setStatusByte(0x1F);
        if (sharedPort)
            analyser->setSharedLine(sharedPort);
        inst = std::make_unique<TTavorineInst>(nullptr, instPort);
        inst->Tag = o.inst;
        inst->SetTavorineType(typeOf(o.model));
        instPort->peerSetDsr(true);
        sampler = std::make_unique<TASampler>();
        sampler->SetTag(o.inst);
        if (o.sampType != 0) {
            sampler->SetSamplerType(TSamplerTypes(o.sampType - 1));
            QStringList positions;
            for (int i = 0; i <= setup.MaxTrayPos; ++i)
                positions << QString::number(i);
            sampler->SetASamplerPos(positions);
            if (sharedPort) {
                sharedPort->open();
                sharedPort->setDtr(true);
                sharedPort->setRts(false);
                sampler->SetSlaveComPort(sharedPort);
                sampler->SetSlave(true);
            }
            auto* port = sharedPort ? sharedPort : static_cast<FakeSerialPort*>(sampler->ComPort());
            sampLink = std::make_unique<sim::FakeLink>(*port);
            switch (o.sampType) {
            case 1:
            case 2: samplerSim = new sim::SingleLetterSim(*sampLink, o.sampType == 2, sampLink.get()); break;
            case 3: samplerSim = new sim::StepperSim(*sampLink, sampLink.get()); break;
            case 4: samplerSim = new sim::CetacSim(*sampLink, sampLink.get()); break;
            default:
                samplerSim = new sim::CallSamplerSim(*sampLink, 440 + (o.sampType - 5) * 10, sampLink.get());
                break;
            }
            samplerSim->setMoveTicks(0);
            if (sharedPort)
                samplerSim->setSharedLine(sharedPort);
        }
        cal = std::make_unique<TCalibration>(o.inst);
        cal->bind(&result, &run.CalFlag);
        cal->clock = clock;
        cal->cbxCalFitType.items = {"Linear", "Least Squares", "Method 1631 (EWSA)", "Quadratic", "Std Addition",
                                    "Method 1631 (Least Squares)", "245.7"};
        cal->cbxCalFitType.itemIndex = 1;
        cal->CurrentCalResults.FitType = 1;
        cal->cbxCalUnit.items = {"ppt", "ppb", "ppm"};
        cal->cbxCalUnit.itemIndex = 0;
        cal->cbxCalView.items = {TCalibration::NoneItem};
        cal->cbxCalView.itemIndex = 0;
        cal->SetFitTypeChanges();
        method.CurrentSettings = DefaultMethod(typeOf(o.model));
        sink.bind(result, method, *cal);
        window.tick = tick;
        window.run = &run;
        TEvaluationSink* store = &sink;
        if (o.resultFile) {
            QDir().mkpath(AppPath(QStringLiteral("\\Results")));
            QDir().mkpath(AppPath(QStringLiteral("\\Backup")));
            files = std::make_unique<ResultFiles>(o.inst, resultHost,
                                                  AppPath(QStringLiteral("\\Recentfiles.ini")));
            files->CurrentResFile = AppPath(QStringLiteral("\\Results\\run%1.rsf").arg(o.inst));
            ResultFilesSink::Source source;
            source.Method = [this] { return method.CurrentSettings; };
            source.ReslopeFactor = [this] { return result.ReslopeFactor; };
            source.Calibration = [this] { return cal->CurrentCalResults; };
            fileSink = std::make_unique<ResultFilesSink>(*files, source, &result);
            result.rTreeManager = &files->TreeManager();
            result.rTree = &files->Tree();
            recalc = std::make_unique<TResultRecalculation>(*files, *cal);
            store = fileSink.get();
        }
        TRunEngineOptions eo;
        eo.TickMs = 0;
        eo.Now = clock;
        engine = std::make_unique<TRunEngine>(o.inst, setup, *inst, o.sampType ? sampler.get() : nullptr, *cal, run,
                                              result, method, window, seq, *store, eo);
        if (o.checks) {
            grid = std::make_unique<TStringTable>(11, 30);
            seq.grid = grid.get();
            TEngineChecks::Window w;
            w.AutodiluteOn = [this] { return autodilute; };
            checks = std::make_unique<TEngineChecks>(*engine, *grid, w);
        }
        engine->CollectMethod = [this](TMethodRec& m) {
            m = method.CurrentSettings;
            return !m.MthName.isEmpty();
        };
        signal = [this](const RunSlot&) { return defaultSignal(); };
    }
    // A 46.440's dilutor in use with autodilution on: diluent 9, sample 1,
    // its tube range the pots 15 to 20 (rack 1 of six after 14 positions), the
    // next empty pot 15.
    void WithDilutor() {
        TDilutor& d = sampler->Dilutor();
        d.SetUseDilutor(true);
        d.SetDilutorType(dtAim1310B);
        sampler->SetSyringeSize("5 ml");
        sampler->SetSampleVolume(1);
        sampler->SetDiluentVolume(9);
        std::array<int, 9> racks{};
        racks[0] = 14;
        racks[1] = 6;
        sampler->SetRackCounts(racks);
        d.SetDilutorRack("1");
        d.SetDilutorTray("6");
        d.SetDilTubeRange();
        d.nextEmptyPotRef() = 15;
        autodilute = true;
    }

    ~RunSlot() {
        checks.reset();
        engine.reset();
        recalc.reset();
        fileSink.reset();
        files.reset();
        sampLink.reset();
        sampler.reset();
        inst.reset();
        analyser.reset();
        instLink.reset();
    }

    static TTavorineType typeOf(sim::AnalyserModel m) {
        switch (m) {
        case sim::AnalyserModel::AtomicAbsorption: return mtAtomicAbsorption;
        case sim::AnalyserModel::Brandolin: return mtBrandolin;
        case sim::AnalyserModel::Corvath: return mtCorvath;
        case sim::AnalyserModel::Ostrel: return mtOstrel;
        case sim::AnalyserModel::KD:
        case sim::AnalyserModel::KDbyO: return mtKD;
        case sim::AnalyserModel::AA_V3: return mtAA_V3;
        }
        return mtOstrel;
    }

    // A short method of each family: delay 3, analysis 4, memory 2 (trap
    // models: flush 2, heat 3, cool 2; Keldermont trap delay 2, vaporisation
    // 0 minutes, flush + desorb + cool 1 + 1 + 1).
    static TMethodRec DefaultMethod(TTavorineType type) {
        TMethodRec m;
        m.MthName = "Hg-test";
        m.MthType = int(type);
        m.MthMeasureMode = "Height";
        m.MthBaseCheckType = "None";
        m.MthFilterFactor = 1;
        m.MthTime.pDelay = 3;
        m.MthTime.pAnalysis = 4;
        m.MthTime.pMemory = 2;
        m.MthGTime.pFlush = 2;
        m.MthGTime.pHeat = 3;
        m.MthGTime.pCool = 2;
        m.MthOrlakTime.pDelay = 2;
        m.MthOrlakTime.pVaporisation = 0;
        m.MthOrlakTime.pFlush = 1;
        m.MthOrlakTime.pDesorb = 1;
        m.MthOrlakTime.pCool = 1;
        m.MthOrlakTime.InjectionCount = 1;
        m.MthOrlakTime.pInject = 1;
        m.MthOrlakTime.pReload = 1;
        m.MthPump1Speed = 1;
        m.MthPump2Speed = 2;
        m.MthExtrapolationPer100 = 20;
        m.MthAllowNegRes = false;
        m.MthOvrRep = 2;
        return m;
    }

    // Sequence rows: position, runs, type, name, ID, mass, volume, (dilution, mass2, volume2).
    void Rows(const QList<QStringList>& rows) {
        for (const QStringList& r : rows) {
            const int at = grid ? nextRow_ : int(seq.rows.size());
            QStringList cells{QString::number(at)};
            cells << r;
            while (cells.size() < 11)
                cells << QString();
            if (grid) {
                if (at >= grid->RowCount())
                    grid->setRowCount(at + 1);
                grid->setRows(at, cells);
                ++nextRow_;
            } else {
                seq.rows << cells;
            }
        }
    }

    // Peak height of the row in hand: 10 per unit of its name ("Cal" rows)
    // or of peakOf[name] (other rows); the signal rests at 5 between peaks.
    float defaultSignal() const {
        const float base = 5.0f;
        if (!engine->Timing.MeasurePeak)
            return base;
        auto it = peakOf.find(run.SName);
        if (it != peakOf.end())
            return base + it->second;
        double v = 0;
        return base + (TryStrToFloat(run.SName, v) ? float(v) * 10.0f : 0.0f);
    }

    // The default signal, but the row named `name` peaks far over range until its
    // autodiluted copy ("AD " before the ID) is measured.
    static std::function<float(const RunSlot&)> overRangeUntilDiluted(const QString& name) {
        return [name](const RunSlot& slot) {
            if (!slot.engine->Timing.MeasurePeak)
                return 5.0f;
            if (slot.run.SName == name)
                return 5.0f + (slot.run.SId.startsWith(QLatin1String("AD ")) ? 50.0f : 2500.0f);
            return slot.defaultSignal();
        };
    }

    // The analyser commands of one tick.
    QList<QByteArray> wireAt(int t) const {
        QList<QByteArray> l;
        for (const auto& w : wire)
            if (w.first == t)
                l << w.second;
        return l;
    }

    SlotOptions options;
    TSetup setup;
    FakeSerialPort* instPort = nullptr; // owned by inst
    sim::SharedLinePort* sharedPort = nullptr; // the same port when the sampler shares the line
    std::unique_ptr<sim::FakeLink> instLink;
    std::unique_ptr<sim::AnalyserSim> analyser;
    std::unique_ptr<TTavorineInst> inst;
    std::unique_ptr<TASampler> sampler;
    std::unique_ptr<sim::FakeLink> sampLink;
    sim::SamplerSimBase* samplerSim = nullptr;
    std::unique_ptr<TCalibration> cal;
    TASequenceRun run;
    TRunResult result;
    TMthSetup method;
    MemorySequence seq;
    MemorySink sink;
    RecordingRunWindow window;
    std::unique_ptr<TRunEngine> engine;
    HarnessResultHost resultHost;
    std::unique_ptr<ResultFiles> files;              // with SlotOptions::resultFile
    std::unique_ptr<ResultFilesSink> fileSink;       // with SlotOptions::resultFile
    std::unique_ptr<TResultRecalculation> recalc;    // with SlotOptions::resultFile
    std::unique_ptr<TStringTable> grid;    // with SlotOptions::checks
    std::unique_ptr<TEngineChecks> checks; // with SlotOptions::checks
    bool autodilute = false;               // the method page's autodilution box
    int nextRow_ = 1;
    std::map<QString, float> peakOf;
    std::function<float(const RunSlot&)> signal;
    bool feed = true; // readings flow
    QList<QPair<int, QByteArray>> wire;
    int wireSeen = 0;
};

class RunHarness {
public:
    RunHarness() : timing_(1) {
        TextTable::instance().setActiveLanguage(TextTable::English);
        DecimalSeparator() = '.';
        savedAppDir_ = AppDir();
        AppDir() = dir.path();
        Dialogs::setCurrent(&dialogs);
    }
    ~RunHarness() {
        slots_.clear();
        Dialogs::setCurrent(nullptr);
        AppDir() = savedAppDir_;
    }

    RunSlot& AddSlot(const SlotOptions& o) {
        slots_.push_back(std::make_unique<RunSlot>(o, &tick, [this] { return now; }));
        RunSlot& s = *slots_.back();
        // The analyser is switched on: reset (which arms its line triggers).
        s.inst->ResetInstrument();
        Settle();
        s.analyser->clearReceived();
        return s;
    }
    RunSlot& slot(int i) { return *slots_.at(size_t(i)); }

    // Lets queued port data and timers run.
    static void Settle(int ms = 5) {
        QElapsedTimer t;
        t.start();
        do
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        while (t.elapsed() < ms);
    }

    // One simulated second: four readings per slot, then each running engine's tick.
    void Step() {
        ++tick;
        QElapsedTimer paced;
        paced.start();
        for (int q = 0; q < 4; ++q) {
            now += 0.25 / 86400.0;
            for (auto& s : slots_)
                if (s->feed) {
                    const float v = std::max(0.0f, s->signal(*s));
                    s->analyser->sendFrame(quint16(std::lround(v * 10.0f)) & 0x7FFF);
                }
            Settle(0);
            QCoreApplication::processEvents();
        }
        // The drivers' own timers (the Keldermont's injections) run on the
        // serial time base: 18 of its 1 ms ticks make a simulated second.
        while (msPerTick > 0 && paced.elapsed() < msPerTick)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        for (auto& s : slots_)
            s->engine->Tick();
        for (auto& s : slots_)
            collectWire(*s);
    }
    // Real milliseconds a Step lasts at least (0: as fast as it goes).
    int msPerTick = 0;

    // Ticks until no slot's run timer is on (or maxTicks); returns the ticks taken.
    int RunUntilDone(int maxTicks = 400) {
        const int start = tick;
        for (auto& s : slots_)
            collectWire(*s);
        while (tick - start < maxTicks && anyRunning())
            Step();
        Settle();
        for (auto& s : slots_)
            collectWire(*s);
        return tick - start;
    }
    // Ticks until pred holds (or maxTicks); false on time-out.
    bool RunUntil(const std::function<bool()>& pred, int maxTicks = 400) {
        for (int i = 0; i < maxTicks && !pred(); ++i)
            Step();
        return pred();
    }
    bool anyRunning() const {
        for (const auto& s : slots_)
            if (s->engine->TimerActive())
                return true;
        return false;
    }
    // Records what the simulators took since the last call under the current tick.
    void collectWire(RunSlot& s) {
        const auto& got = s.analyser->received();
        for (int i = s.wireSeen; i < got.size(); ++i)
            s.wire.append({tick, got[i].command});
        s.wireSeen = int(got.size());
    }

    TempDir dir;
    ScriptedDialogs dialogs;
    int tick = 0;
    TDateTime now = EncodeDate(2026, 12, 14) + EncodeTime(9, 0, 0, 0);

private:
    ScopedTiming timing_;
    ScopedPortFactory factory_{[](QObject* parent) { return static_cast<SerialPort*>(new FakeSerialPort(parent)); }};
    QString savedAppDir_;
    std::vector<std::unique_ptr<RunSlot>> slots_;
};

} // namespace tav::test
