/*
 * Runs the start-up search against simulator processes that a shell script starts. Ports and setup
 * are read from the Tavorine.ini in the script's folder, AppDir points there while the search
 * runs, and one TStartupSearch over the real driver classes must home the sampler and then
 * identify the analyser.
 */
#include "engine/connection/PortDevices.h"
#include "common/SimulatorPids.h"
#include "common/TerminalHold.h"
#include "engine/connection/StartupSearch.h"
#include "instruments/analyser/TavorineInst.h"
#include "instruments/sampler/ASampler.h"
#include "platform/Globals.h"
#include "platform/IniFile.h"
#include "platform/ScriptedDialogs.h"
#include "platform/serial/ComPorts.h"

#include "FakeSearchWindow.h"
#include "common/TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

using namespace tav;

// The simulated set-up of the run command, on pseudo-terminals through
// QSerialPort at the real tick length: the analyser and the 46.110 are found.
TEST(PtySearch, SimulatedSetupScriptIsFoundAtRealSpeed) {
    TempDir dir;
    QProcess script;
    script.start("bash", {QStringLiteral(TAV_SOURCE_DIR "/scripts/simulated-setup.sh"), dir.path(),
                          QCoreApplication::applicationDirPath() + "/devsim"});
    ASSERT_TRUE(script.waitForFinished(120000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    const QByteArray printed = script.readAllStandardOutput();
    // Made before the assertions that follow, so an ASSERT that leaves the test early still ends
    // the simulators and clears the mapped devices.
    struct Stop {
        QList<qint64> pids;
        ~Stop() {
            for (qint64 pid : pids)
                ::kill(pid_t(pid), SIGTERM);
            ComPorts::clearDevices();
        }
    } stop{SimulatorPidsPrinted(printed)};
    HoldTerminalsPrinted(printed);

    const IniFile ini(dir.file("Tavorine.ini"));
    ASSERT_EQ(ApplyPortDevices(ini), 2);
    const QString saved = AppDir();
    // No ASSERT may follow from here on: it would return before the old AppDir is put back at the
    // end.
    AppDir() = dir.path();

    TSetup setup;
    setup.Number = 1;
    setup.InstType = ini.ReadInteger("Setup1", "Instrument", -1);
    setup.InstPort = ini.ReadInteger("Setup1", "InstrumentPort", 0);
    setup.SampPort = ini.ReadInteger("Setup1", "SamplerPort", 0);
    setup.SampType = 1; // "46.110"
    setup.TrayFile = ini.ReadString("Setup1", "Tray", "");
    {
        // The inner block destroys the drivers before AppDir is restored and before stop ends the
        // simulators.
        TTavorineInst inst;
        TASampler sampler;
        ScriptedDialogs dialogs;
        FakeSearchWindow window;
        // A minute instead of the default 20 seconds, because this search ticks every 200 ms.
        window.userCloseMs = 60000;
        TStartupSearch search(window, dialogs, {SlotDevices{&setup, &inst, &sampler, nullptr, true}, SlotDevices{}}, 200);
        search.Run();
        EXPECT_EQ(window.log, (QStringList{"show AutoSampler 1...", "close", "show Instrument 1...", "close"}));
        EXPECT_TRUE(search.Result(1).samplerHome);
        EXPECT_EQ(search.Result(1).identity.model, mtBrandolin);
        EXPECT_EQ(setup.MaxTrayPos, 20);
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
    }
    AppDir() = saved;
}
