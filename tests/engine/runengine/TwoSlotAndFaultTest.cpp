#include "RunHarness.h"

#include <gtest/gtest.h>

using namespace tav;
using namespace tav::test;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QList<QStringList> kRows{{"1", "1", "Cal", "10", "new"},
                               {"2", "1", "Cal", "20"},
                               {"3", "2", "Sample", "A", "", "1", "1"},
                               {"4", "1", "Sample", "B", "", "1", "1"}};

struct TwoSlots : ::testing::Test {
    RunHarness h;
    RunSlot* one = nullptr;
    RunSlot* two = nullptr;
    void SetUp() override {
        one = &h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1, .sharedLine = true});
        two = &h.AddSlot({.inst = 2, .model = sim::AnalyserModel::Corvath, .sampType = 3});
        one->Rows(kRows);
        two->Rows(kRows);
        one->peakOf["A"] = 150;
        two->peakOf["A"] = 120;
        one->peakOf["B"] = two->peakOf["B"] = 50;
    }
};

} // namespace

// Both analysers run their sequences at once, each with its own records,
// texts and devices; neither touches the other's. Slot 1's 46.110 shares the
// analyser's line, slot 2 has a 46.330 on its own.
TEST_F(TwoSlots, RunSideBySide) {
    ASSERT_TRUE(one->engine->Start());
    h.Step();
    h.Step();
    ASSERT_TRUE(two->engine->Start());
    h.RunUntilDone(600);
    ASSERT_EQ(one->sink.records.size(), 6u);
    ASSERT_EQ(two->sink.records.size(), 6u);
    EXPECT_NEAR(one->sink.rec(3).rConc, 15, 1e-3);
    EXPECT_NEAR(two->sink.rec(3).rConc, 12, 1e-3);
    EXPECT_NEAR(two->sink.rec(6).rConc, 5, 1e-3);
    // Slot 1 (no trap) finishes each row in 13 ticks, slot 2 in 23.
    EXPECT_EQ(one->window.tickOf("End of Run"), 12);
    EXPECT_EQ(two->window.tickOf("End of Run"), 24);
    EXPECT_TRUE(two->window.texts().contains("Start Flush Time"));
    EXPECT_FALSE(one->window.texts().contains("Start Flush Time"));
    // The trap valves went only to analyser 2, the stepper sampler only moved for slot 2.
    for (const auto& w : one->wire)
        EXPECT_FALSE(w.second.startsWith("!G7")) << w.second.toStdString();
    EXPECT_FALSE(two->samplerSim->commands().isEmpty());
    EXPECT_EQ(one->samplerSim->commandsStartingWith("D").size(), 5);
    // Slot 1's sampler spoke on the analyser's line, and neither heard the other's commands.
    EXPECT_EQ(one->sampler->ComPort(), one->instPort);
    for (const auto& w : one->wire)
        EXPECT_TRUE(w.second.startsWith('!') || w.second.startsWith('?')) << w.second.toStdString();
    for (const QString& c : one->samplerSim->commands())
        EXPECT_FALSE(c.startsWith('!') || c.startsWith('?')) << c.toStdString();
    EXPECT_EQ(one->window.controls.last(), true);
    EXPECT_EQ(two->window.controls.last(), true);
    EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join("|").toStdString();
}

// Faults of one slot's devices mid-run: its run ends with its message, what
// it stored stays, and the other slot runs to its end.
TEST_F(TwoSlots, DeviceFaultsEndOnlyTheirOwnRun) {
    enum Fault { AnalyserSilent, DsrLost, SamplerNeverLowers };
    for (Fault f : {AnalyserSilent, DsrLost, SamplerNeverLowers}) {
        SCOPED_TRACE(int(f));
        RunHarness hh;
        hh.msPerTick = 2;
        RunSlot& a = hh.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
        RunSlot& b = hh.AddSlot({.inst = 2, .model = sim::AnalyserModel::Ostrel, .sampType = 3});
        a.Rows(kRows);
        b.Rows(kRows);
        ASSERT_TRUE(a.engine->Start());
        ASSERT_TRUE(b.engine->Start());
        // Slot 2's first standard is stored, its second is being measured.
        ASSERT_TRUE(hh.RunUntil([&] { return b.run.RowNumber == 2 && b.engine->Timing.StartAnalysisTime; }));
        const int start = hh.tick;
        switch (f) {
        case AnalyserSilent:
            b.analyser->setSilent(true);
            b.feed = false;
            break;
        case DsrLost: b.instPort->peerSetDsr(false); break;
        case SamplerNeverLowers:
            // The measurement in hand ends; the next sample's probe never reports down.
            b.samplerSim->setFault("", sim::Fault::Silent);
            break;
        }
        // Each ends the run once, with one message: the engine's for the
        // analyser, the sampler driver's own for a sampler that never answers.
        ASSERT_TRUE(hh.RunUntil([&] { return !b.engine->TimerActive(); }, 200));
        EXPECT_LE(hh.tick - start, 120);
        ASSERT_EQ(hh.dialogs.texts().size(), 1) << hh.dialogs.texts().join("|").toStdString();
        if (f == SamplerNeverLowers)
            EXPECT_TRUE(hh.dialogs.texts().first().startsWith("#2 Autosampler Error:"))
                << hh.dialogs.texts().first().toStdString();
        else
            EXPECT_EQ(hh.dialogs.texts().first(), "Instrument 2\nInstrument not responding");
        EXPECT_FALSE(b.engine->TimerActive());
        EXPECT_EQ(b.window.controls.last(), true);
        EXPECT_TRUE(b.window.texts().contains("Run Aborted"));
        // What was stored stays; a measurement cut short is not stored.
        if (f == DsrLost)
            EXPECT_GE(b.sink.records.size(), 1u);
        else
            EXPECT_EQ(b.sink.records.size(), 1u);
        EXPECT_EQ(b.sink.rec(1).rName.str(), "10");
        // Slot 1 is untouched.
        EXPECT_TRUE(a.engine->TimerActive());
        hh.RunUntilDone(600);
        EXPECT_EQ(a.sink.records.size(), 6u);
        EXPECT_FALSE(a.window.texts().contains("Run Aborted"));
    }
}

// The program is held up (a loaded machine): its ticks come while the
// analyser's readings are on the line but not yet read. That is no silent
// analyser: the run goes on and finishes. It used to end with "Instrument not
// responding" after three such ticks.
TEST(HeldUpProgram, ReadingsOnTheLineAtATickAreNoSilence) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1});
    s.Rows({{"1", "1", "Cal", "10", "new"}, {"2", "1", "Cal", "20"}});
    ASSERT_TRUE(s.engine->Start());
    ASSERT_TRUE(h.RunUntil([&] { return s.engine->Timing.StartAnalysisTime; }));
    // Each tick finds one reading sent and none of the events that would read it run.
    for (int t = 0; t < 4 && s.engine->TimerActive(); ++t) {
        ++h.tick;
        h.now += 1.0 / 86400.0;
        s.analyser->sendFrame(quint16(std::lround(s.signal(s) * 10.0f)) & 0x7FFF);
        s.engine->Tick();
    }
    EXPECT_TRUE(s.engine->TimerActive());
    h.RunUntilDone(400);
    EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join("|").toStdString();
    EXPECT_EQ(s.sink.records.size(), 2u);
    EXPECT_EQ(s.window.texts().value(s.window.texts().size() - 1), "End of Run");
}

// A port closed without an error left on it, that then cannot be opened again
// for a reason that names no device ("Resource busy"): the run ends once,
// blamed on the device whose port it is, not on the analyser by default.
TEST(PortErrorOwner, IsTheDeviceWhosePortRaisedIt) {
    struct Case {
        const char* name;
        int sampType;
        bool samplerPort;
        const char* told; // what the one message begins with
    };
    const Case cases[] = {
        {"stepper sampler", 3, true, "Instrument 1\nAutosampler not responding\nResource busy"},
        {"46.440 sampler", 5, true, "Instrument 1\nAutosampler not responding\nResource busy"},
        // Its silence may tell it first: then with no reason.
        {"analyser", 3, false, "Instrument 1\nInstrument not responding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = c.sampType});
        s.Rows(kRows);
        ASSERT_TRUE(s.engine->Start());
        // The second standard is being measured.
        ASSERT_TRUE(h.RunUntil([&] { return s.run.RowNumber == 2 && s.engine->Timing.StartAnalysisTime; }));
        auto* port = c.samplerPort ? static_cast<FakeSerialPort*>(s.sampler->ComPort()) : s.instPort;
        port->setOpenError(QStringLiteral("Resource busy"));
        port->peerGone(QString());
        if (!c.samplerPort)
            s.feed = false;
        ASSERT_TRUE(h.RunUntil([&] { return !s.engine->TimerActive(); }, 400));
        ASSERT_EQ(h.dialogs.texts().size(), 1) << h.dialogs.texts().join("|").toStdString();
        EXPECT_TRUE(h.dialogs.texts().first().startsWith(c.told)) << h.dialogs.texts().first().toStdString();
        EXPECT_TRUE(s.window.texts().contains("Run Aborted"));
    }
}
