#pragma once
// The run command's simulated instruments for window tests: devsim serving an
// analyser and a 46.110 on pseudo-terminals (scripts/simulated-setup.sh).
#include "frame/window/WindowFixture.h"
#include "platform/serial/ComPorts.h"

#include "common/SimulatorPids.h"
#include "common/TerminalHold.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <functional>

namespace tav::test {

// The simulators started on each data folder, by the ids the set-up printed.
inline QMap<QString, QList<qint64>>& startedSimulators() {
    static QMap<QString, QList<qint64>> started;
    return started;
}

inline QList<qint64> simulatorPids(const QString& data) { return startedSimulators().value(data); }

inline void stopSimulators(const QString& data) {
    for (qint64 pid : startedSimulators().take(data))
        ::kill(pid_t(pid), SIGTERM);
}

// Runs the simulated set-up on a data folder; empty, or what went wrong.
inline QString runSimulatedSetup(const QString& data) {
    QProcess script;
    script.start("bash", {QStringLiteral(TAV_SOURCE_DIR "/scripts/simulated-setup.sh"), data,
                          QCoreApplication::applicationDirPath() + "/devsim"});
    if (!script.waitForFinished(120000) || script.exitCode() != 0)
        return QString::fromUtf8(script.readAllStandardError()) + " (simulated set-up failed)";
    const QByteArray printed = script.readAllStandardOutput();
    startedSimulators()[data] << SimulatorPidsPrinted(printed);
    HoldTerminalsPrinted(printed);
    return QString();
}

// The simulated set-up in a data folder; the simulators stop with it.
struct SimulatedSetup {
    QString data;
    QString error;
    explicit SimulatedSetup(const QString& folder) : data(folder), error(runSimulatedSetup(folder)) {}
    ~SimulatedSetup() {
        stopSimulators(data);
        ComPorts::clearDevices();
    }
};

// Events flow (modal windows included) until done() or the time is up; the
// short rests leave the simulators' processes the CPU.
inline bool waitUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

// A simulator started again by hand (devsim with its arguments): the terminal
// it serves once it says so, held for the test's life; empty when it did not
// start within ms.
inline QString startDevsim(QProcess& p, const QStringList& args, int ms = 240000) {
    p.setProgram(QCoreApplication::applicationDirPath() + "/devsim");
    p.setArguments(args);
    p.start();
    if (!p.waitForStarted(ms) || !waitUntil([&] { return p.canReadLine(); }, ms))
        return QString();
    const QString path = QString::fromLocal8Bit(p.readLine()).trimmed();
    HoldTerminal(path);
    return path;
}

// The main window on the simulated set-up of its data folder: the simulators,
// the ports and the dialogs are let go after each test.
class SimulatedWindowTest : public WindowTest {
protected:
    void TearDown() override {
        window.reset();
        stopSimulators(tmp.path());
        ComPorts::clearDevices();
        Dialogs::setCurrent(nullptr);
        WindowTest::TearDown();
    }

    // Phases short enough for a whole run on the real tick, no warm-up.
    static void shortenPhases(TMethodRec& m) {
        m.MthWarmupPeriod = 0;
        m.MthTime.pDelay = 2;
        m.MthTime.pAnalysis = 3;
        m.MthTime.pMemory = 1;
        m.MthTimeRPE = 1;
    }

    // The window on its Analysis page, saved as a picture.
    static void shot(TfrmTavorine& w, const QString& name) {
        w.pgcMain->setCurrentWidget(w.tshAnalysis);
        QApplication::processEvents();
        const QImage img = w.grab().toImage();
        EXPECT_FALSE(img.isNull());
        img.save(shotDir() + "/" + name);
    }
};

} // namespace tav::test
