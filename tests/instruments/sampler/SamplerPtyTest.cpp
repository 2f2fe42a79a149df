// The driver through the real serial port on a pseudo-terminal, and the
// simulators as devsim builds them.
#include "SamplerFixture.h"

#include "sim/common/SimRegistry.h"
#include "sim/sampler/SamplerSimKind.h"

namespace tav::test {
namespace {

// One move is driven through a numbered serial port mapped to the pseudo-terminal and checked from
// both ends: the events the driver reports and the commands the simulator received. The mapping
// uses the same number that the driver is given below.
TEST(SamplerOnPty, MovesThroughTheQtPort) {
    ScopedTiming timing(5);
    ScriptedDialogs dialogs;
    sim::PtyLink link;
    ASSERT_TRUE(link.open()) << link.errorString().toStdString();
    sim::CallSamplerSim device(link, 440);
    device.setMoveTicks(1);
    ComPorts::setDevice(9, link.path());
    {
        // The inner scope ends the driver before the mapping of port 9 is cleared and before the
        // link and simulator go.
        TASampler s;
        s.SetSamplerType(st46440);
        s.SetComNumber(9);
        // Element 0 is the probe depth and element 1 the x,y pair, so position 1 becomes
        // move_xy(20,30) followed by move_z(155).
        s.SetASamplerPos({"155", "20,30"});
        QList<SamplerEvent> events;
        s.OnSamplerAction = [&](QObject*, TSamplerActions a, bool ok, int pos) { events << SamplerEvent{false, a, ok, pos}; };
        s.OnSamplerError = [&](QObject*, TSamplerActions a, bool ok, int pos) { events << SamplerEvent{true, a, ok, pos}; };
        s.MoveToPosition(1);
        EXPECT_EQ(events, (QList<SamplerEvent>{Act(saRaiseProbe), Act(saMoveToPosition, 1), Act(saLowerProbe, 1)}));
        EXPECT_EQ(device.commands(), (QStringList{"move_z(0)\r", "move_xy(20,30)\r", "move_z(155)\r"}));
        EXPECT_TRUE(dialogs.texts().isEmpty());
    }
    ComPorts::setDevice(9, {});
}

TEST(SamplerSimKinds, DevsimBuildsEachModel) {
    // Registration is shared by the whole binary, so another test may already have done it.
    if (!sim::SimRegistry::find("sampler"))
        sim::registerSamplerSimKinds();
    const sim::SimKind* kind = sim::SimRegistry::find("sampler");
    ASSERT_NE(kind, nullptr);
    ASSERT_NE(sim::SimRegistry::find("syringe-pump"), nullptr);
    FakeSerialPort port;
    sim::FakeLink link(port);
    QString error;
    for (const char* model : {"46110", "46220", "46330", "cetac", "46440", "46450", "46460"}) {
        QObject* sim = kind->create(link, {"--model", model, "--move-ticks", "0"}, &error);
        EXPECT_NE(sim, nullptr) << model << " " << error.toStdString();
        // Deleted before the next model is built, so two simulators never share the link.
        delete sim;
    }
    // An unknown model and a tick count that is no number must both give null, not a default
    // simulator.
    EXPECT_EQ(kind->create(link, {"--model", "46999"}, &error), nullptr);
    EXPECT_EQ(kind->create(link, {"--move-ticks", "x"}, &error), nullptr);
}

} // namespace
} // namespace tav::test
