/*
 * Runs the firmware probe and the non-visual instrument class against a simulator on a real
 * pseudo-terminal, with no fake port or shortened timing. The simulator is created from the
 * registry by name, its terminal is mapped to COM7, and the program code then opens that port by
 * number as usual.
 */
#include "platform/ScriptedDialogs.h"
#include "platform/serial/ComPorts.h"
#include "service/FirmwareProbe.h"
#include "service/TavorineInstNonVis.h"
#include "sim/analyser/AnalyserSim.h"
#include "sim/common/SimLink.h"
#include "sim/common/SimRegistry.h"

#include <gtest/gtest.h>

namespace {

using namespace tav;

// The whole road at real speed: QtSerialPort on a pseudo-terminal, 55 ms
// ticks, the simulator as devsim builds it.
TEST(ServicePty, ProbeIdentifyResetAndCommandOnAPseudoTerminal) {
    sim::registerAllSimKinds();
    const sim::SimKind* kind = sim::SimRegistry::find("service-analyser");
    ASSERT_TRUE(kind);
    sim::PtyLink link;
    ASSERT_TRUE(link.open()) << link.errorString().toStdString();
    QString error;
    // The two numbers differ on purpose: hex 0044 is 68, which the probe must report, while the
    // identified version must be 70. A mix-up would show.
    QObject* made = kind->create(link, {"--model", "brandolin", "--firmware", "70", "--fw-number", "0044"}, &error);
    ASSERT_TRUE(made) << error.toStdString();
    ComPorts::setDevice(7, link.path());
    ScriptedDialogs dialogs;

    EXPECT_EQ(svc::FirmwareProbe::Probe(7), " - Firmware: 68");
    {
        svc::TTavorineInstNonVis d;
        d.SetPortNumber(7);
        EXPECT_EQ(d.WhoAreYou(), 3);
        EXPECT_EQ(d.version, 70);
        EXPECT_TRUE(d.ResetInstrument());
        QList<svc::TTVActions> ok;
        // Connected only after the reset, so the list holds just the two commands below, in order.
        QObject::connect(&d, &svc::TTavorineInstNonVis::OnTVAction, [&](svc::TTVActions a, bool) { ok << a; });
        d.SetQ(1);
        d.SetSpeedPump(1, 50);
        EXPECT_EQ(ok, (QList<svc::TTVActions>{svc::tvSetQ, svc::tvSetSpeedPump}));
    }
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
    ComPorts::clearDevices();
}

} // namespace
