#include "engine/RunRecords.h"
#include "engine/run/checks/OverRange.h"
#include "engine/run/SequenceRow.h"
#include "platform/NumText.h"
#include "platform/TextTable.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace tav;

namespace {

// The run timer's phase fields, as the engine keeps them.
using Timing = TRunTiming;

// Analyser, sampler, tray view and window of a slot; every call is logged.
// A lowered probe is reported back as the sampler would, and the wash handler
// is called from the report as the engine's sampler-event handler does.
struct Devices : TOverRangeDevices {
    std::vector<std::string> log;
    std::vector<std::string> status;
    TTavorineType model = mtAtomicAbsorption;
    bool overRange = false;
    bool hydrideOpen = false;
    bool dilutor = true;
    bool autodilute = false;
    bool confirm = true;
    int nextPot = 41;
    float diluent = 9, sampleVol = 1;
    bool aborted = false, stopped = false;
    std::function<void()> onLowered; // the sampler's report of a lowered probe

    void add(const std::string& s) { log.push_back(s); }
    TTavorineType TavorineType() const override { return model; }
    bool AnalyserOverRange() const override { return overRange; }
    float TopSignal() const override { return 2000; }
    bool HydrideOpen() const override { return hydrideOpen; }
    void SetHydrideValve(bool open) override {
        hydrideOpen = open;
        add(open ? "valve open" : "valve closed");
    }
    void SetHeater(bool on) override { add(on ? "heater on" : "heater off"); }
    void OpenCoolingGas() override { add("cooling gas"); }
    void SetGoldTrapHeater(bool on) override { add(on ? "trap heater on" : "trap heater off"); }
    void SetGoldTrapCooler(bool on) override { add(on ? "trap cooler on" : "trap cooler off"); }
    void MoveToPosition(int p) override {
        add("move " + std::to_string(p));
        if (onLowered)
            onLowered();
    }
    void RaiseProbe(const QString& z) override { add("raise" + (z.isEmpty() ? "" : " " + z.toStdString())); }
    void LowerProbe(const QString& z) override {
        add("lower" + (z.isEmpty() ? "" : " " + z.toStdString()));
        if (onLowered)
            onLowered();
    }
    void GoToWash() override { add("go to wash"); }
    bool DilutorPresent() override { return dilutor; }
    int NextEmptyPot() override { return nextPot; }
    float DiluentVolume() override { return diluent; }
    float SampleVolume() override { return sampleVol; }
    void SamplerRaised(const QString& p) override { add("event raised " + p.toStdString()); }
    void SamplerLowered(const QString& p) override {
        add("event lowered " + p.toStdString());
        if (onLowered)
            onLowered();
    }
    void TrayRaiseProbe() override { add("tray raise"); }
    void TrayLowerProbe() override { add("tray lower"); }
    void Status(const QString& text) override { status.push_back(text.toStdString()); }
    bool ConfirmWash(const QString& text) override {
        add("prompt " + text.toStdString());
        return confirm;
    }
    void StopSequence() override {
        stopped = true;
        add("stop");
    }
    void AbortRun() override {
        aborted = true;
        add("abort");
    }
    bool AutodiluteOn() const override { return autodilute; }
};

struct OverRangeSlot : testing::Test {
    Devices dev;
    TStringTable grid{11, 6};
    TOverRangeActions actions{1, dev, grid};
    TSetup setup;
    TMethodRec method;
    Timing timing;
    TASequenceRun run;
    float raw = 0;

    void SetUp() override {
        DecimalSeparator() = QLatin1Char('.');
        TextTable::instance().setActiveLanguage(TextTable::English);
        grid = TStringTable(11, 6);
        dev.log.clear();
        dev.status.clear();
        dev.model = mtAtomicAbsorption;
        dev.overRange = dev.hydrideOpen = dev.autodilute = dev.aborted = dev.stopped = false;
        dev.dilutor = dev.confirm = true;
        dev.diluent = 9;
        dev.sampleVol = 1;
        setup = TSetup();
        method = TMethodRec();
        timing = Timing();
        run = TASequenceRun();
        raw = 0;
        for (int r = 1; r < grid.RowCount(); ++r)
            grid.setCells(0, r, QString::number(r));
        // the current row and the one after it
        grid.setRows(1, {"1", "5", "2", "Sample", "S1", "ID1", "0.5", "10", "20"});
        grid.setRows(2, {"2", "6", "1", "Sample", "S2", "ID2", "1", "10", "10"});
        run.RowNumber = 1;
        run.SamplerPos = "5";
        run.SType = "Sample";
        run.SName = "S1";
        run.SId = "ID1";
        run.SMass = 0.5f;
        run.SVolume = 10;
        run.NumOfRuns = 2;
        run.RunCount = 1;
        run.SRunType = rtWithSampler;
        run.OverRange = true;
        run.ErrorMsg = "Over Range";
        method.MthOvrPos = 12;
        method.MthOvrRep = 3;
        method.MthOvrPkHt = 50;
        // the sampler's report of the lowered probe, handled as the engine does
        dev.onLowered = [this] { actions.OnProbeLoweredAtWash(method, TWashTiming::Of(timing), run); };
    }
    void handle() { actions.HandleOverRange(setup, method, raw, TWashTiming::Of(timing), run); }
    QStringList row(int r) const { return grid.Rows(r).mid(1, 8); }
    bool has(const std::string& s) const { return std::find(dev.log.begin(), dev.log.end(), s) != dev.log.end(); }
};

// ---- actions 0..3 in each phase ------------------------------------------------

TEST_F(OverRangeSlot, ActionsByModelAndPhase) {
    enum Phase { Delay, Analysis, Heat, Cool, EndOfSample };
    struct Case {
        int action;
        TTavorineType model;
        Phase phase;
        int sampType;
        std::vector<std::string> log;
        const char* status; // last status, "" none
    };
    const Case cases[] = {
        // 0: hydride models go on with the memory phase, others abort
        {0, mtAtomicAbsorption, Analysis, 1, {"valve closed", "raise"}, "Over Range: Start Memory Time"},
        {0, mtBrandolin, Analysis, 3, {"valve closed", "event raised 5", "go to wash"}, "Over Range: Start Memory Time"},
        {0, mtOstrel, Analysis, 0, {"valve closed", "tray raise"}, "Over Range: Start Memory Time"},
        {0, mtOstrel, Delay, 1, {"abort"}, ""},
        {0, mtCorvath, Heat, 1, {"heater off", "cooling gas", "raise"}, "Over Range: Start Cool Time"},
        {0, mtKD, Cool, 1, {}, "Over Range: Start Cool Time"},
        {0, mtKD, Heat, 4, {"trap heater off", "trap cooler on", "event raised 5", "go to wash"},
         "Over Range: Start Cool Time"},
        {0, mtCorvath, Delay, 1, {"abort"}, ""},
        {0, mtAA_V3, Analysis, 1, {}, ""},
        {0, mtAA_V3, Delay, 1, {}, ""},
        {0, mtAtomicAbsorption, EndOfSample, 1, {}, ""},
        // 1: uptake stopped during the run, never aborted
        {1, mtAtomicAbsorption, Delay, 3, {"valve closed", "event raised 5", "go to wash"}, ""},
        {1, mtAA_V3, Analysis, 0, {"tray raise"}, ""},
        {1, mtBrandolin, EndOfSample, 1, {}, ""},
        // 2: uptake stopped during the run; the wash follows at the end of the sample
        {2, mtAtomicAbsorption, Delay, 1, {"valve closed", "raise"}, ""},
        {2, mtCorvath, Heat, 3, {"heater off", "cooling gas", "event raised 5", "go to wash"}, ""},
        // 3: the quick wash from the analysis phase, otherwise an abort
        {3, mtAtomicAbsorption, Analysis, 1, {"valve closed", "tray raise", "move 12"}, "Over Range: (1/3) Run Wash - Delay"},
        {3, mtBrandolin, Delay, 1, {"valve closed", "tray raise", "abort"}, ""},
        {3, mtOstrel, EndOfSample, 1, {"abort"}, ""},
        {3, mtCorvath, Heat, 1, {"heater off", "cooling gas", "tray raise", "heater off", "cooling gas", "tray raise"},
         "Over Range: Start Cool Time"},
        {3, mtKD, Delay, 1, {"trap heater off", "trap cooler on", "tray raise", "abort"}, ""},
        {3, mtAA_V3, Analysis, 1, {"tray raise", "abort"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("action " + std::to_string(c.action) + " model " + std::to_string(c.model) + " phase " +
                     std::to_string(c.phase));
        dev.log.clear();
        dev.status.clear();
        dev.model = c.model;
        timing = Timing();
        timing.StartAnalysisTime = c.phase == Analysis;
        timing.AnalysisTimeCounter = c.phase == Analysis ? 4 : 0;
        timing.StartHeatTime = c.phase == Heat;
        timing.HeatTimeCounter = c.phase == Heat ? 3 : 0;
        timing.StartCoolTime = c.phase == Cool;
        timing.EndOfRun = c.phase == EndOfSample;
        setup.SampType = c.sampType;
        method.MthOvrAction = c.action;
        const int rows = grid.RowCount();
        handle();
        std::vector<std::string> calls;
        for (const auto& s : dev.log)
            calls.push_back(s);
        EXPECT_EQ(calls, c.log);
        EXPECT_EQ(dev.status.empty() ? std::string() : dev.status.back(), c.status);
        if (c.phase == Analysis && c.action != 1 && c.action != 2 && !dev.aborted && c.model != mtAA_V3) {
            EXPECT_FALSE(timing.StartAnalysisTime);
            EXPECT_EQ(timing.AnalysisTimeCounter, 0);
        }
        if (c.action == 0 && c.phase == Analysis && TOverRangeActions::IsHydrideModel(c.model)) {
            EXPECT_TRUE(timing.StartMemoryTime);
        }
        if (c.phase == Heat && !dev.aborted && c.action != 1 && c.action != 2) {
            EXPECT_FALSE(timing.StartHeatTime);
            EXPECT_EQ(timing.HeatTimeCounter, 0);
            EXPECT_TRUE(timing.StartCoolTime);
        }
        if (c.action == 3 && c.phase == Analysis && c.model == mtAtomicAbsorption) { // the sampler's report
            EXPECT_TRUE(timing.StartQuickWashDelayTime);
        }
        // only the blank-wash action touches the sequence here (no autodilution)
        if (c.action == 1) {
            EXPECT_EQ(grid.Cells(3, 2), "Blank Wash");
            grid.DeleteRow(2);
            if (c.sampType == 1)
                grid.DeleteRow(2);
            grid.setRowCount(rows);
        } else {
            EXPECT_EQ(grid.Cells(3, 2), "Sample");
        }
        dev.aborted = false;
    }
}

// Without an autosampler the quick wash asks the user first.
TEST_F(OverRangeSlot, QuickWashPromptWithoutSampler) {
    setup.SampType = 0;
    method.MthOvrAction = 3;
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        dev.log.clear();
        dev.confirm = ok;
        timing = Timing();
        timing.StartAnalysisTime = true;
        handle();
        EXPECT_EQ(dev.log.at(2), "prompt Instrument 1\nPress Ok when ready\nType: Run Wash");
        EXPECT_EQ(timing.StartQuickWashDelayTime, ok);
        EXPECT_EQ(dev.aborted, !ok);
        EXPECT_EQ(run.ErrorMsg, ok ? "Over Range" : "----");
        EXPECT_EQ(dev.status.back(), ok ? "Over Range: (1/3) Run Wash" : "Run Wash Cancelled");
        run.ErrorMsg = "Over Range";
        dev.aborted = false;
    }
}

// Under action 0 an over-range sample queues its diluted copy, at once on a
// hydride model and at the end of an extrapolated sample.
TEST_F(OverRangeSlot, DefaultActionAutodilutes) {
    dev.autodilute = true;
    setup.SampType = 5;
    method.MthOvrAction = 0;
    timing.StartAnalysisTime = true;
    handle();
    EXPECT_EQ(row(2), (QStringList{"41", "1", "Sample", "S1", "AD ID1", "0.50", "90.00", "180.00"}));
    EXPECT_EQ(row(3)[0], "6"); // the next row moved down
    EXPECT_EQ(run.PosToDilute, "5");
    EXPECT_TRUE(run.Autodilute);

    timing = Timing();
    timing.EndOfRun = true;
    run.ErrorMsg = "Extrapolated";
    run.OverRange = false;
    dev.log.clear();
    handle();
    EXPECT_EQ(grid.Cells(5, 2), "AD ID1");
    EXPECT_EQ(grid.Cells(5, 3), "AD ID1");
    EXPECT_EQ(grid.Cells(1, 4), "6");
    EXPECT_TRUE(dev.log.empty()); // no device moved at the end of the sample
}

TEST_F(OverRangeSlot, AutodilutionRows) {
    struct Case {
        int sampType;
        bool dilutor;
        float mass, volume, diluent, sampleVol;
        QStringList cells; // empty: no row
    };
    const Case cases[] = {
        {5, true, 0.5f, 10, 9, 1, {"41", "1", "Sample", "S1", "AD ID1", "0.50", "90.00", "180.00"}},
        {4, true, 1, 5, 4, 2, {"41", "1", "Sample", "S1", "AD ID1", "1.00", "10.00", "10.00"}},
        {7, true, 0, 5, 4, 2, {"41", "1", "Sample", "S1", "AD ID1", "0.00", "10.00", "1.00"}},
        {5, false, 0.5f, 10, 9, 1, {}},  // the dilutor does not answer
        {3, true, 0.5f, 10, 9, 1, {}},   // a 46.330 carries no dilutor
        {2, true, 0.5f, 10, 9, 1, {}},
        {6, true, 0.5f, 10, 9, 0, {}},   // no sample volume set up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sampType);
        SetUp();
        setup.SampType = c.sampType;
        dev.dilutor = c.dilutor;
        dev.diluent = c.diluent;
        dev.sampleVol = c.sampleVol;
        run.SMass = c.mass;
        run.SVolume = c.volume;
        const bool inserted = actions.InsertAutodiluteRow(1, run, setup);
        EXPECT_EQ(inserted, !c.cells.isEmpty());
        const QStringList untouched{"6", "1", "Sample", "S2", "ID2", "1", "10", "10"};
        EXPECT_EQ(row(2), c.cells.isEmpty() ? untouched : c.cells);
        EXPECT_EQ(run.Autodilute, inserted);
        // the row is read back as a diluted copy of the sample
        if (inserted) {
            run.RowNumber = 2;
            ASSERT_EQ(ReadSequenceRow(run, [&](int r, int col) { return grid.Cells(col, r); }, 1).status,
                      TRowRead::Ready);
            EXPECT_TRUE(IsAutodilutionRow(run.SId));
        }
        run = TASequenceRun();
        run.RowNumber = 1;
        run.SamplerPos = "5";
        run.SName = "S1";
        run.SId = "ID1";
    }
}

// ---- blank-wash rows -----------------------------------------------------------

TEST_F(OverRangeSlot, BlankWashRowsByWashStation) {
    struct Case {
        int sampType;
        TRunType runType;
        int washPos;
        std::vector<QString> positions;
    };
    const Case cases[] = {
        {1, rtWithSampler, 7, {"7", "8"}},
        {2, rtWithSampler, 12, {"11", "12"}},
        {1, rtManual, 7, {"7"}},
        {3, rtWithSampler, 7, {"7"}},
        {0, rtManual, 7, {"7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.washPos);
        SetUp();
        setup.SampType = c.sampType;
        run.SRunType = c.runType;
        method.MthOvrAction = 1;
        method.MthOvrPos = c.washPos;
        timing.EndOfRun = false;
        handle();
        int r = 2;
        for (const QString& pos : c.positions)
            EXPECT_EQ(row(r++), (QStringList{pos, "3", "Blank Wash", "", "", "1.00", "1.00", "1.00"}));
        EXPECT_EQ(row(r), (QStringList{"6", "1", "Sample", "S2", "ID2", "1", "10", "10"}));
        // line numbers follow the lines, none is lost
        EXPECT_EQ(grid.Cells(0, r), QString::number(r));
    }
}

TEST_F(OverRangeSlot, BlankWashRowsGrowAFullGrid) {
    TStringTable full(11, 3);
    full.setRows(1, {"1", "5", "1", "Sample", "S1", "", "1", "1", "1"});
    full.setRows(2, {"2", "6", "1", "Sample", "S2", "", "1", "1", "1"});
    TOverRangeActions a(1, dev, full);
    setup.SampType = 1;
    method.MthOvrPos = 7;
    a.InsertBlankWashRows(setup, method, run);
    EXPECT_EQ(full.RowCount(), 6);
    EXPECT_EQ(full.Cells(1, 2), "7");
    EXPECT_EQ(full.Cells(1, 3), "8");
    EXPECT_EQ(full.Cells(1, 4), "6");
    EXPECT_EQ(full.Cells(0, 5), "5");
}

TEST_F(OverRangeSlot, BlankWashEndOfRun) {
    struct Case {
        const char* type;
        const char* pos;
        int sampType;
        int runCount, runs;
        float peak;
        bool overRangeAfter;
        int runCountAfter;
        bool stops;
        bool partnerNext = true; // the pair's other row follows in the grid
    };
    const Case cases[] = {
        {"Blank Wash", "7", 1, 1, 3, 50, true, 3, false},   // clean (at the limit); the pair's 8 follows
        {"Blank Wash", "7", 1, 1, 3, 50, false, 3, false, false}, // clean, but no partner row follows
        {"Blank Wash", "8", 1, 1, 3, 10, false, 3, false},  // clean, second of the pair
        {"Blank Wash", "7", 3, 1, 3, 10, false, 3, false},  // no pair on a 46.330
        {"Blank Wash", "7", 1, 1, 3, 50.5f, true, 1, false}, // dirty, runs left
        {"Blank Wash", "7", 1, 2, 3, 60, true, 2, false},
        {"Blank Wash", "7", 1, 3, 3, 60, true, 3, true},    // dirty on its last run: stop
        {"blank wash", "7", 1, 3, 3, 60, true, 3, false},   // only the engine's own rows
        {"Sample", "7", 1, 3, 3, 60, true, 3, false},
    };
    method.MthOvrAction = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.pos + " run " + std::to_string(c.runCount));
        dev.stopped = false;
        setup.SampType = c.sampType;
        run.SType = c.type;
        run.SamplerPos = c.pos;
        run.SRunType = rtWithSampler;
        run.OverRange = true;
        run.RunCount = c.runCount;
        run.NumOfRuns = c.runs;
        if (c.partnerNext)
            grid.setRows(2, {"2", QString::number(QString(c.pos).toInt() + 1), "3", "Blank Wash"});
        else
            grid.setRows(2, {"2", "6", "1", "Sample", "S2", "ID2", "1", "10", "10"});
        actions.BlankWashEndOfRun(setup, method, c.peak, run);
        EXPECT_EQ(run.OverRange, c.overRangeAfter);
        EXPECT_EQ(run.RunCount, c.runCountAfter);
        EXPECT_EQ(dev.stopped, c.stops);
    }
    // other actions, or a row not over range, are not judged
    run.SType = "Blank Wash";
    run.RunCount = 1;
    method.MthOvrAction = 2;
    actions.BlankWashEndOfRun(setup, method, 0, run);
    EXPECT_EQ(run.RunCount, 1);
}

// ---- the run wash ---------------------------------------------------------------

// Calls HandleOverRange once a tick as the phase machine does until the wash
// is over; returns the ticks.
int tickWash(OverRangeSlot& f, int limit = 2000) {
    f.timing.EndOfRun = true;
    int ticks = 0;
    do {
        f.handle();
        ++ticks;
    } while ((f.timing.DoRunWash || f.timing.DoRunWash2) && !f.dev.aborted && ticks < limit);
    return ticks;
}

TEST_F(OverRangeSlot, RunWashTimingWithoutSampler) {
    setup.SampType = 0;
    method.MthOvrAction = 2;
    method.MthOvrRep = 1;
    timing.EndOfRun = true;
    std::vector<int> valveTicks;
    int tick = 0;
    do {
        ++tick;
        const size_t before = dev.log.size();
        handle();
        for (size_t i = before; i < dev.log.size(); ++i)
            if (dev.log[i].rfind("valve", 0) == 0)
                valveTicks.push_back(tick);
        if (tick == 15) {
            EXPECT_EQ(timing.WashDelayTimeCounter, 15);
        }
    } while (timing.DoRunWash && tick < 500);
    // prompt and delay on the first call; 15 calls count the delay, the 16th
    // opens the valve; each analysis span lasts 11 calls; the judgement comes
    // after the 20 memory ticks
    EXPECT_EQ(valveTicks, (std::vector<int>{16, 26, 37, 48, 59, 70}));
    EXPECT_EQ(tick, 101);
    EXPECT_FALSE(dev.hydrideOpen);
    EXPECT_EQ(dev.log.front(), "prompt Instrument 1\nPress Ok when ready\nType: Run Wash");
    EXPECT_EQ(dev.log.back(), "tray raise");
    EXPECT_EQ(timing.WashCounter, 1);
    EXPECT_FALSE(run.OverRange);
    EXPECT_EQ(run.ErrorMsg, "----");
    EXPECT_EQ(dev.status.back(), "End of Run Wash");
    const std::vector<std::string> expected = {"Over Range: (1/1) Run Wash", "Over Range: (1/1) Run Wash - Delay",
                                               "Over Range: (1/1) Run Wash - Analysis",
                                               "Over Range: (1/1) Run Wash - Memory", "End of Run Wash"};
    EXPECT_EQ(dev.status, expected);
}

TEST_F(OverRangeSlot, RunWashThatNeverCleansStopsAfterItsRepeats) {
    for (int sampType : {0, 3}) {
        SCOPED_TRACE(sampType);
        SetUp();
        setup.SampType = sampType;
        method.MthOvrAction = 2;
        method.MthOvrRep = 3;
        raw = 2000; // at TopSignal
        const int ticks = tickWash(*this);
        EXPECT_TRUE(dev.stopped);
        EXPECT_EQ(timing.WashCounter, 3);
        EXPECT_FALSE(timing.DoRunWash);
        EXPECT_FALSE(timing.DoRunWash2);
        EXPECT_EQ(run.ErrorMsg, "----");
        std::vector<std::string> memory;
        for (const auto& s : dev.status)
            if (s.find("Memory") != std::string::npos)
                memory.push_back(s);
        EXPECT_EQ(memory, (std::vector<std::string>{"Over Range: (1/3) Run Wash - Memory",
                                                    "Over Range: (2/3) Run Wash - Memory",
                                                    "Over Range: (3/3) Run Wash - Memory"}));
        EXPECT_EQ(ticks, 3 * 101);
        if (sampType == 3) {
            EXPECT_TRUE(has("raise 115"));
            EXPECT_TRUE(has("lower 10"));
            EXPECT_EQ(dev.log[0], "event raised 5");
            EXPECT_EQ(dev.log[1], "go to wash");
            EXPECT_EQ(dev.log[2], "event lowered 5");
        }
    }
}

// A 46.220 with the even wash position 12: after the clean wash the whole wash
// runs again at 11; only then "End of Run Wash" and the autodilution.
TEST_F(OverRangeSlot, RunWashAtBothPotsOfAPair) {
    setup.SampType = 2;
    method.MthOvrAction = 2;
    method.MthOvrRep = 2;
    dev.autodilute = true; // a 46.220 carries no dilutor: no row
    tickWash(*this);
    std::vector<std::string> moves;
    for (const auto& s : dev.log)
        if (s.rfind("move", 0) == 0)
            moves.push_back(s);
    EXPECT_EQ(moves, (std::vector<std::string>{"move 12", "move 11"}));
    int ends = 0;
    for (const auto& s : dev.status)
        ends += s == "End of Run Wash";
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(dev.status.back(), "End of Run Wash");
    EXPECT_FALSE(run.OverRange);
    EXPECT_FALSE(timing.DoRunWash2);
    EXPECT_FALSE(dev.stopped);
    EXPECT_EQ(grid.Cells(1, 2), "6");
}

TEST_F(OverRangeSlot, RunWashBackInRange) {
    setup.SampType = 5;
    method.MthOvrAction = 2;
    method.MthBaseCheckType = "Units";
    dev.autodilute = true;
    tickWash(*this);
    EXPECT_TRUE(timing.CheckBaseLine);
    EXPECT_EQ(grid.Cells(5, 2), "AD ID1");
    EXPECT_FALSE(run.OverRange);
    // a cancelled prompt stops the wash and aborts
    SetUp();
    setup.SampType = 0;
    method.MthOvrAction = 2;
    dev.confirm = false;
    tickWash(*this);
    EXPECT_TRUE(dev.aborted);
    EXPECT_FALSE(timing.DoRunWash);
    EXPECT_EQ(run.ErrorMsg, "----");
    EXPECT_EQ(dev.status.back(), "Run Wash Cancelled");
}

// Only the report of the probe a wash sent down starts the wash delay; a
// second or stray report while the row is over range starts nothing.
TEST_F(OverRangeSlot, OnlyTheWashProbeStartsTheWashDelay) {
    dev.onLowered = nullptr; // the reports come below, one by one
    setup.SampType = 2;
    for (int action : {2, 3}) {
        SCOPED_TRACE(action);
        method.MthOvrAction = action;
        timing = Timing();
        EXPECT_FALSE(actions.OnProbeLoweredAtWash(method, TWashTiming::Of(timing), run));
        EXPECT_FALSE(timing.StartWashDelayTime || timing.StartQuickWashDelayTime);

        timing.StartAnalysisTime = true; // the quick wash leaves the analysis phase
        timing.EndOfRun = action == 2;   // the run wash starts at the end of the sample
        handle();
        EXPECT_TRUE(actions.WaitingForWashProbe());
        EXPECT_TRUE(actions.OnProbeLoweredAtWash(method, TWashTiming::Of(timing), run));
        EXPECT_TRUE(action == 2 ? timing.StartWashDelayTime : timing.StartQuickWashDelayTime);
        EXPECT_EQ(dev.status.back(), "Over Range: (1/3) Run Wash - Delay");
        timing.StartWashDelayTime = timing.StartQuickWashDelayTime = false;
        EXPECT_FALSE(actions.OnProbeLoweredAtWash(method, TWashTiming::Of(timing), run));
        EXPECT_FALSE(timing.StartWashDelayTime || timing.StartQuickWashDelayTime);
    }
    // an abort forgets the probe the wash waited for
    timing = Timing();
    timing.StartAnalysisTime = true;
    handle();
    actions.ResetRun();
    EXPECT_FALSE(actions.OnProbeLoweredAtWash(method, TWashTiming::Of(timing), run));
    // a row neither over range nor extrapolated never starts a wash
    timing.StartAnalysisTime = true;
    handle();
    ASSERT_TRUE(actions.WaitingForWashProbe());
    run.OverRange = false;
    run.ErrorMsg = "----";
    EXPECT_FALSE(actions.OnProbeLoweredAtWash(method, TWashTiming::Of(timing), run));
}

// An extrapolated result: only the quick wash aborts it.
TEST_F(OverRangeSlot, ExtrapolatedResultByAction) {
    for (int action : {0, 1, 2, 3}) {
        SCOPED_TRACE(action);
        SetUp();
        setup.SampType = 5;
        dev.autodilute = true;
        run.OverRange = false;
        run.ErrorMsg = "Extrapolated";
        method.MthOvrAction = action;
        if (action == 2) {
            tickWash(*this);
            EXPECT_EQ(dev.status.back(), "End of Run Wash");
        } else {
            timing.EndOfRun = true;
            handle();
        }
        EXPECT_EQ(dev.aborted, action == 3);
        const QString next = grid.Cells(3, 2);
        EXPECT_EQ(next, action == 1 ? "Blank Wash" : action == 3 ? "Sample" : "Sample");
        if (action == 0 || action == 2) {
            EXPECT_EQ(grid.Cells(5, 2), "AD ID1");
        }
        if (action == 1) {
            EXPECT_EQ(grid.Cells(5, 3), "AD ID1");
        }
        if (action == 3) {
            EXPECT_EQ(grid.Cells(5, 2), "ID2");
        }
    }
}

} // namespace
