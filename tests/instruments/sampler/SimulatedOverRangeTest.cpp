// The simulated set-up's sample over range: devsim's 46.440 and analyser, told
// of one strong place and a file between them, make the analyser read that
// sample five times as high and what the dilutor dilutes from it as diluted;
// every other place reads as before.
#include "SamplerFixture.h"

#include "common/Spin.h"
#include "common/TempDir.h"
#include "sim/common/SimRegistry.h"

namespace tav::test {
namespace {

class SimulatedOverRange : public ::testing::Test {
protected:
    SimulatedOverRange() : timing_(1) {
        // Another test of the binary may have registered the sampler's kinds alone.
        if (!sim::SimRegistry::find("sampler") || !sim::SimRegistry::find("analyser"))
            sim::registerAllSimKinds();
        samplerPort.open();
        analyserPort.open();
    }
    ~SimulatedOverRange() override {
        delete sampler;
        delete analyser;
    }
    // What the sampler's simulator hears, each command with its answer taken.
    void toSampler(const QByteArray& command) {
        samplerPort.readAll();
        samplerPort.write(command + '\r');
        QByteArray got;
        EXPECT_TRUE(tavtest::spinUntil(
            [&] {
                got += samplerPort.readAll();
                return got.contains("OK\r");
            },
            5000))
            << command.toStdString();
    }
    // The analyser's frame once the sample valve has been open for a few frames.
    int sampleFrame() {
        analyserPort.readAll();
        QByteArray got;
        EXPECT_TRUE(tavtest::spinUntil(
            [&] {
                got += analyserPort.readAll();
                return got.count(',') >= 3;
            },
            5000));
        const QList<QByteArray> frames = got.split(',');
        return frames[frames.size() - 2].right(4).toInt(nullptr, 16);
    }

    ScopedTiming timing_;
    TempDir dir;
    FakeSerialPort samplerPort, analyserPort;
    sim::FakeLink samplerLink{samplerPort}, analyserLink{analyserPort};
    QObject* sampler = nullptr;
    QObject* analyser = nullptr;
};

TEST_F(SimulatedOverRange, StrongSampleAndItsDilutionsReadAsTheyAre) {
    const QString file = dir.file("COM2.strength");
    QString error;
    sampler = sim::SimRegistry::find("sampler")->create(
        samplerLink, {"--model", "46440", "--move-ticks", "0", "--strong", "move_sample(1,4)=5", "--strength-file", file},
        &error);
    ASSERT_NE(sampler, nullptr) << error.toStdString();
    analyser = sim::SimRegistry::find("analyser")->create(
        analyserLink, {"--signal", "0032", "--sample-signal", "03E8", "--period", "55", "--strength-file", file}, &error);
    ASSERT_NE(analyser, nullptr) << error.toStdString();
    analyserPort.write("!Z00\r!G3H\r"); // reset (streams), the sample valve open

    struct Step {
        QList<QByteArray> commands;
        int frame; // raw value while the probe stands where the commands leave it
    };
    const QList<Step> steps = {
        {{"move_sample(1,5)"}, 0x3E8},                                   // an ordinary sample
        {{"move_sample(1,4)"}, 50 + 5 * 950},                            // the strong one
        // 1 ml of it drawn through the probe into tube 2,1, 9 ml of diluent after it: 1 in 10.
        {{"syringe_valve(O,4)", "syringe_aspirate(1000,50)", "move_sample(2,1)", "syringe_dispense(1000,50)",
          "syringe_valve(O,1)", "syringe_aspirate(9000,50)", "syringe_dispense(9000,50)"},
         50 + 475},
        // Diluted once more, 1 in 10, into tube 2,2.
        {{"move_sample(2,1)", "syringe_valve(O,4)", "syringe_aspirate(1000,50)", "move_sample(2,2)",
          "syringe_dispense(1000,50)", "syringe_valve(O,1)", "syringe_aspirate(9000,50)", "syringe_dispense(9000,50)"},
         50 + 48},
        // A standard made from an ordinary stock reads as every sample did before.
        {{"move_sample(0,1)", "syringe_valve(O,4)", "syringe_aspirate(500,50)", "move_sample(2,3)",
          "syringe_dispense(500,50)", "syringe_valve(O,1)", "syringe_aspirate(9500,50)", "syringe_dispense(9500,50)"},
         0x3E8},
        {{"move_sample(1,4)"}, 50 + 5 * 950},                            // the strong one is still there
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.commands.join(' ').toStdString());
        for (const QByteArray& c : s.commands)
            toSampler(c);
        EXPECT_EQ(sampleFrame(), s.frame);
    }
}

// Without the new options both simulators answer as they always did: every
// sample reads the sample signal.
TEST_F(SimulatedOverRange, WithoutTheOptionsEverySampleReadsAlike) {
    QString error;
    sampler = sim::SimRegistry::find("sampler")->create(samplerLink, {"--model", "46440", "--move-ticks", "0"}, &error);
    analyser = sim::SimRegistry::find("analyser")->create(
        analyserLink, {"--signal", "0032", "--sample-signal", "03E8", "--period", "55"}, &error);
    ASSERT_NE(sampler, nullptr);
    ASSERT_NE(analyser, nullptr);
    analyserPort.write("!Z00\r!G3H\r");
    for (const QByteArray& c : {QByteArray("move_sample(1,4)"), QByteArray("syringe_valve(O,4)"),
                                QByteArray("syringe_aspirate(1000,50)"), QByteArray("move_sample(2,1)"),
                                QByteArray("syringe_dispense(1000,50)")})
        toSampler(c);
    EXPECT_EQ(sampleFrame(), 0x3E8);
}

} // namespace
} // namespace tav::test
