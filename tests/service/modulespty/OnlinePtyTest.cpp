#include "common/Spin.h"
#include "platform/ScriptedDialogs.h"
#include "platform/serial/ComPorts.h"
#include "platform/serial/SerialPort.h"
#include "service/RadioGroup.h"
#include "service/TavorineInstCtrlPan.h"
#include "service/modules/MDIOnline.h"
#include "service/modules/PortStatusLights.h"
#include "sim/common/SimLink.h"
#include "sim/common/SimRegistry.h"
#include "sim/modules/ModuleSim.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace tav;
using namespace tav::svc;

template <class F>
bool spinUntil(F cond, int maxMs) {
    return tavtest::spinUntil(cond, maxMs, 20);
}

void spinFor(int ms) {
    tavtest::spinFor(ms, 20);
}

// The on-line window at real speed: QtSerialPort on a pseudo-terminal, 55 ms
// ticks, the 2 s poll, the module simulator as devsim builds it.
TEST(OnlinePty, ResetCommandsPollSoakStepAndDsrLossOnAPseudoTerminal) {
    sim::registerAllSimKinds();
    const sim::SimKind* kind = sim::SimRegistry::find("module");
    ASSERT_TRUE(kind);
    sim::PtyLink link;
    ASSERT_TRUE(link.open()) << link.errorString().toStdString();
    QString error;
    auto* module = qobject_cast<sim::ModuleSim*>(kind->create(link, {"--byte", "A08", "--byte", "D7F"}, &error));
    ASSERT_TRUE(module) << error.toStdString();
    ComPorts::setDevice(5, link.path());
    ScriptedDialogs dialogs;
    QTemporaryDir folder;
    {
        QFile f(folder.filePath("swb.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Valves]\r\nsize=2\r\nPort=H\r\nCommands=01,02\r\nDescription=One,Two\r\n");
    }
    {
        TOnlineFrm frm(nullptr, folder.path());
        frm.SetOnlineType("OnLine Liquid (37.413)");
        frm.Port()->setComNumber(5);
        frm.Port()->openOrThrow();
        link.attachPort(frm.Port());

        ASSERT_TRUE(frm.ResetInstrument());
        frm.rgGain->SetItemIndex(1);
        frm.ChooseConfig(0);
        EXPECT_EQ(module->commands().mid(0, 3), (QList<QByteArray>{"!Z00", "!B40", "!H01"}));
        EXPECT_EQ(frm.edtRelply->text(), "01F4,H01");
        EXPECT_TRUE(frm.StatusLights->Lit(TPortStatusLights::ltDSR));

        // The poll: "?D" lights input 8 only (bit 7 clear), "?A" $08 lights Gas 2 on this module.
        ASSERT_TRUE(spinUntil([&] { return frm.astGas2->Lit() && frm.ast[7]->Lit(); }, 8000));
        EXPECT_FALSE(frm.ast[0]->Lit());
        EXPECT_FALSE(frm.astGas1->Lit());

        // DSR low: nothing goes out; back high: the poll goes on.
        module->setDsr(false);
        ASSERT_TRUE(spinUntil([&] { return !frm.StatusLights->Lit(TPortStatusLights::ltDSR); }, 2000));
        spinFor(300); // a poll already on the wire may still be answered
        module->clearCommands();
        spinFor(4500);
        EXPECT_TRUE(module->commands().isEmpty()) << module->commands().value(0).toStdString();
        module->setDsr(true);
        ASSERT_TRUE(spinUntil([&] { return !module->commands().isEmpty(); }, 5000));
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();

        // Ring and break, emulated on the pseudo-terminal's port.
        frm.StatusLights->SetFlashMs(60000);
        module->setRing(true);
        module->sendBreak();
        ASSERT_TRUE(spinUntil([&] { return frm.StatusLights->Lit(TPortStatusLights::ltRI) &&
                                           frm.StatusLights->Lit(TPortStatusLights::ltBRK); }, 2000));
    }
    ComPorts::clearDevices();
}

} // namespace
