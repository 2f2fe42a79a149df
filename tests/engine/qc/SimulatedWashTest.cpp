// The run wash and the autodilution through the slot's real drivers, against
// the analyser and autosampler simulators on in-process lines. One call of the
// over-range handling stands for one tick of the run timer.
#include "engine/RunRecords.h"
#include "engine/run/checks/DriverDevices.h"
#include "instruments/analyser/TavorineInst.h"
#include "instruments/sampler/SamplerFixture.h"
#include "platform/NumText.h"
#include "platform/TextTable.h"
#include "sim/analyser/AnalyserSim.h"

namespace tav::test {
namespace {

// The run timer's phase fields, as the engine keeps them.
using Timing = TRunTiming;

class SimulatedWash : public SamplerFixture {
protected:
    void makeAnalyser() {
        aPort = new FakeSerialPort;
        aLink = std::make_unique<sim::FakeLink>(*aPort);
        analyserSim = std::make_unique<sim::AnalyserSim>(*aLink);
        analyserSim->setModel(sim::AnalyserModel::Ostrel);
        analyserSim->setFirmware(70);
        inst = std::make_unique<TTavorineInst>(nullptr, aPort);
        inst->SetTavorineType(mtOstrel);
        inst->version = 70;
    }

    // The slot's autosampler: a 46.440 with its dilutor, or a 46.220.
    void makeSampler(TSamplerTypes type) {
        Make(type);
        setup.SampType = int(type) + 1;
        if (type == st46440) {
            s->SetASamplerPos({"155", "10,10", "20,20", "30,30"});
            s->Dilutor().SetDilutorType(dtAim1310B);
            s->SetSyringeSize("5 ml");
            s->SetSampleVolume(1);
            s->SetDiluentVolume(9);
            s->Dilutor().nextEmptyPotRef() = 41;
        } else {
            QStringList positions{""};
            for (int p = 1; p <= 12; ++p)
                positions << QString::number(p);
            s->SetASamplerPos(positions);
        }
        TDriverOverRangeDevices::Window w;
        w.SamplerEvent = [this](TSamplerActions a, const QString& pos) { samplerEvent(a, pos); };
        w.Status = [this](const QString& t) { status << t; };
        w.StopSequence = [this] { stopped = true; };
        w.AbortRun = [this] { aborted = true; };
        w.AutodiluteOn = [] { return true; };
        devices = std::make_unique<TDriverOverRangeDevices>(*inst, s.get(), w);
        actions = std::make_unique<TOverRangeActions>(1, *devices, grid);
        // the driver's own reports reach the slot's handler too
        s->OnSamplerAction = [this](QObject*, TSamplerActions a, bool, int pos) {
            samplerEvent(a, QString::number(pos));
        };
    }

    void SetUpRows() {
        grid.setRows(1, {"1", "2", "1", "Sample", "S1", "ID1", "0.5", "10", "20"});
        grid.setRows(2, {"2", "3", "1", "Sample", "S2", "ID2", "1", "10", "10"});
        run.RowNumber = 1;
        run.SamplerPos = "2";
        run.SType = "Sample";
        run.SName = "S1";
        run.SId = "ID1";
        run.SMass = 0.5f;
        run.SVolume = 10;
        run.NumOfRuns = 1;
        run.RunCount = 1;
        run.SRunType = rtWithSampler;
        run.OverRange = true;
        run.ErrorMsg = "Over Range";
        method.MthOvrAction = 2;
        method.MthOvrPos = 12;
        method.MthOvrRep = 3;
    }
    void SetUp() override {
        DecimalSeparator() = QLatin1Char('.');
        TextTable::instance().setActiveLanguage(TextTable::English);
        makeAnalyser();
        SetUpRows();
    }

    // Ticks until the wash is over; raw() is the signal of each tick.
    int tickWash(const std::function<float()>& raw) {
        int ticks = 0;
        do {
            ++ticks;
            actions->HandleOverRange(setup, method, raw(), TWashTiming::Of(timing), run);
        } while ((timing.DoRunWash || timing.DoRunWash2) && ticks < 1000 && !stopped && !aborted);
        return ticks;
    }
    void TearDown() override {
        actions.reset();
        devices.reset();
        inst.reset();
        analyserSim.reset();
        aLink.reset();
        SamplerFixture::TearDown();
    }

    // The engine's sampler-event handler, as far as the wash needs it.
    void samplerEvent(TSamplerActions a, const QString&) {
        if (a == saLowerProbe)
            actions->OnProbeLoweredAtWash(method, TWashTiming::Of(timing), run);
    }

    int valveCommands() const {
        int n = 0;
        for (const QByteArray& c : analyserSim->commands())
            n += c == "!G3H" || c == "!G3L";
        return n;
    }

    FakeSerialPort* aPort = nullptr; // owned by inst
    std::unique_ptr<sim::FakeLink> aLink;
    std::unique_ptr<sim::AnalyserSim> analyserSim;
    std::unique_ptr<TTavorineInst> inst;
    std::unique_ptr<TDriverOverRangeDevices> devices;
    std::unique_ptr<TOverRangeActions> actions;
    TStringTable grid{11, 8};
    TSetup setup;
    TMethodRec method;
    // The sample's measurement has ended: the run wash follows it.
    Timing timing = [] {
        Timing t;
        t.EndOfRun = true;
        return t;
    }();
    TASequenceRun run;
    QStringList status;
    bool stopped = false, aborted = false;
};

TEST_F(SimulatedWash, TwoWashesThenCleanAndDiluted) {
    makeSampler(st46440);
    int firstWashEnd = 0, tick = 0;
    // the signal stays over range through the first wash
    const int ticks = tickWash([&] {
        ++tick;
        if (timing.WashCounter == 1 && firstWashEnd == 0)
            firstWashEnd = tick - 1;
        return timing.WashCounter == 0 ? 2500.0f : 100.0f;
    });

    EXPECT_EQ(firstWashEnd, 101);
    EXPECT_EQ(ticks, 202);
    EXPECT_FALSE(stopped);
    EXPECT_FALSE(aborted);
    EXPECT_EQ(timing.WashCounter, 2);
    // each wash opens the valve and toggles it five times
    EXPECT_EQ(valveCommands(), 12);
    EXPECT_FALSE(inst->HydrideOpen);
    // the probe went to the wash station (up, across, down), out at the end of
    // each wash (a 46.440 raises to the top whatever the depth), back in for
    // the second
    EXPECT_EQ(Sent().mid(0, 3), (QStringList{"move_z(0)\r", "move_xy(13,14)\r", "move_z(155)\r"}));
    EXPECT_EQ(Sent().count("move_z(0)\r"), 3);
    EXPECT_EQ(Sent().count("move_z(10)\r"), 1);
    EXPECT_TRUE(Sent().contains("syringe_wait\r")); // the dilutor was asked
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
    // the diluted copy follows the sample
    EXPECT_EQ(grid.Rows(2).mid(1, 8), (QStringList{"41", "1", "Sample", "S1", "AD ID1", "0.50", "90.00", "180.00"}));
    EXPECT_EQ(grid.Cells(5, 3), "ID2");
    EXPECT_FALSE(run.OverRange);
    EXPECT_EQ(run.ErrorMsg, "----");
    EXPECT_EQ(status.last(), "End of Run Wash");
    EXPECT_TRUE(status.contains("Over Range: (2/3) Run Wash - Delay"));
}

// A 46.220 with the even wash position 12: the wash runs at 12, then once
// more at its partner 11; each move lowers the probe, whose report starts the
// wash delay.
TEST_F(SimulatedWash, PairedWashStationWashesBothPots) {
    makeSampler(st46220);
    const int ticks = tickWash([] { return 100.0f; });
    EXPECT_EQ(ticks, 202);
    EXPECT_FALSE(stopped);
    EXPECT_FALSE(aborted);
    EXPECT_EQ(valveCommands(), 12);
    EXPECT_FALSE(inst->HydrideOpen);
    const QStringList sent = Sent();
    const int at12 = int(sent.indexOf("12\r"));
    const int at11 = int(sent.indexOf("11\r"));
    ASSERT_GE(at12, 0);
    ASSERT_GT(at11, at12);
    EXPECT_EQ(sent.mid(at12 - 1, 4), (QStringList{"N\r", "12\r", "T\r", "D\r"})); // even pot: inner valve, lowered
    EXPECT_EQ(sent.mid(at11 - 1, 4), (QStringList{"F\r", "11\r", "T\r", "D\r"})); // odd pot: outer valve
    EXPECT_TRUE(sent.mid(at12, at11 - at12).contains("U\r")); // raised at the end of the first wash
    int ends = 0;
    for (const QString& t : status)
        ends += t == "End of Run Wash";
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(status.last(), "End of Run Wash");
    EXPECT_FALSE(run.OverRange);
    EXPECT_EQ(grid.Cells(3, 2), "Sample"); // no dilutor on a 46.220: no row
    EXPECT_EQ(grid.Cells(5, 2), "ID2");
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
}

} // namespace
} // namespace tav::test
