// The run command (scripts/simulated-run.sh with its devsim simulators) worked
// the long way by the test's hand in the program: runs into a result file, the
// analyser unplugged mid-run and plugged back, a run again, unplugged while
// switched on and idle, plugged back, switched on, closed with the default
// answers. The program, the script and its simulators end with the window.
#include "analysis/method/MethodFiles.h"
#include "analysis/method/MethodPageState.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/sequence/SequenceFiles.h"
#include "common/TempDir.h"
#include "common/TerminalHold.h"
#include "engine/runengine/RunHarness.h"
#include "frame/DataFolderLock.h"
#include "platform/Globals.h"
#include "sim/common/SimLink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace tav;

namespace {

// Generous: a sanitized program on a loaded machine.
constexpr int kStepMs = 240000;

class ReplugJourney : public ::testing::Test {
protected:
    void SetUp() override {
        program = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../Tavorine");
        devsim = QCoreApplication::applicationDirPath() + "/devsim";
        if (!QFileInfo(program).isExecutable() || !QFileInfo(devsim).isExecutable())
            FAIL() << "build the Tavorine and devsim targets first";
        data = QDir(tmp.file("data")).absolutePath();
        QDir().mkpath(data);
        QDir().mkpath(tmp.file("run"));
        QFile::setPermissions(tmp.file("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        fifo = tmp.file("hand");
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        handFd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(handFd, 0);
    }
    void TearDown() override {
        if (script.state() != QProcess::NotRunning) {
            script.terminate();
            if (!script.waitForFinished(30000))
                script.kill();
            script.waitForFinished(10000);
        }
        for (qint64 pid : marked())
            ::kill(pid_t(pid), SIGKILL);
        if (handFd >= 0)
            ::close(handFd);
    }

    // A method of short phases (the one the program reloads at start) and a
    // sequence of a standard and two samples of three replicates each.
    void prepareFolder() {
        const QString saved = AppDir();
        AppDir() = data;
        QDir(data).mkpath("Methods");
        TMethodPageState page(1);
        TMethodRec m = test::RunSlot::DefaultMethod(mtBrandolin);
        m.MthWarmupPeriod = 0;
        m.MthTime.pDelay = 2;
        m.MthTime.pAnalysis = 3;
        m.MthTime.pMemory = 1;
        m.MthTimeRPE = 1;
        page.ShowMethodRec(m);
        page.edtMthName.text = "Sim-Hg";
        TMethodFilesHost methodHost;
        TMethodFiles(methodHost).SaveMethodFile(page, data + "/Methods/Sim-Hg.mef", nullptr, false, false);
        SequenceFilesHost seqHost;
        SequenceFiles seq(seqHost);
        const QList<QStringList> rows{{"1", "1", "Cal", "10", "new"},
                                      {"2", "3", "Sample", "Tap", "", "1", "1", "1"},
                                      {"3", "3", "Sample", "Well", "", "1", "1", "1"}};
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                seq.Slot(1).Grid.setCells(c + 1, r + 1, rows[r][c]);
        QDir(data).mkpath("Sequences");
        seq.SaveSequenceFile(1, data + "/Sequences/Sim.sqf");
        AppDir() = saved;
        tmp.write("data/Tavorine.ini", ("[Recent File List]\r\nMethod1=" + data + "/Methods/Sim-Hg.mef\r\n").toUtf8());
        ASSERT_TRUE(QFileInfo::exists(data + "/Methods/Sim-Hg.mef"));
        ASSERT_TRUE(QFileInfo::exists(data + "/Sequences/Sim.sqf"));
    }

    // How the run command is started: from the test's own session, or as a
    // desktop launcher or a service starts it, leading a session of its own
    // without a terminal, with nothing to read (no commands) or with a pipe.
    enum class Launch { Plain, NoTerminal, NoTerminalWithPipe };

    void start(Launch launch = Launch::Plain) {
        if (launch != Launch::Plain)
            script.setChildProcessModifier([] { ::setsid(); });
        if (launch == Launch::NoTerminal)
            script.setStandardInputFile(QProcess::nullDevice());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", tmp.file("run"));
        env.insert("TAV_HAND", fifo);
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        env.insert("TAV_JOURNEY_MARK", tmp.path()); // every process of this journey carries it
        // The program with the hand loaded into it (before the sanitizer's
        // runtime in the list of libraries, which that runtime is told to allow);
        // exec keeps the id the script ends it by.
        const QString withHand = tmp.file("Tavorine");
        tmp.write("Tavorine", ("#!/bin/sh\nLD_PRELOAD='" + QStringLiteral(TAV_PROGRAM_HAND) +
                               "' ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 exec '" + program + "' \"$@\"\n")
                                  .toUtf8());
        QFile::setPermissions(withHand, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(QProcess::MergedChannels);
        if (!outFile.isEmpty())
            script.setStandardOutputFile(outFile);
        script.start("bash", {QStringLiteral(TAV_SOURCE_DIR "/scripts/simulated-run.sh"), data, devsim, withHand});
        ASSERT_TRUE(script.waitForStarted(30000));
    }

    // Reads what the script and the program say until text appears after `from`.
    bool waitFor(const QByteArray& text, qsizetype from = 0, int ms = kStepMs) {
        QDeadlineTimer deadline(ms);
        if (!outFile.isEmpty()) {
            // Said into a file, which outlives the script: read until it holds the text.
            QFile out(outFile);
            if (!out.open(QIODevice::ReadOnly))
                return false;
            while (true) {
                log += out.readAll();
                if (log.indexOf(text, from) >= 0)
                    return true;
                if (deadline.hasExpired())
                    return false;
                QThread::msleep(50);
            }
        }
        while (log.indexOf(text, from) < 0) {
            if (deadline.hasExpired() || script.state() == QProcess::NotRunning) {
                log += script.readAll();
                return log.indexOf(text, from) >= 0;
            }
            script.waitForReadyRead(200);
            log += script.readAll();
        }
        return true;
    }
    void closeDuringTheSamplerSearch(const char* verb);

    // A command to the hand, done when it says so.
    bool hand(const QByteArray& command) {
        const qsizetype from = log.size();
        const QByteArray line = command + '\n';
        if (::write(handFd, line.constData(), size_t(line.size())) != line.size())
            return false;
        return waitFor("hand: ok " + command, from);
    }
    // A line typed into the script's terminal; done when the script answers.
    bool type(const QByteArray& command, const QByteArray& answer) {
        const qsizetype from = log.size();
        script.write(command + '\n');
        return waitFor(answer, from);
    }
    // The message boxes shown since `from` that tell of a lost line.
    QStringList lossMessages(qsizetype from) const {
        QStringList l;
        for (const QByteArray& line : log.mid(from).split('\n'))
            if (line.startsWith("hand: message ") &&
                QString::fromLocal8Bit(line).contains(
                    QRegularExpression("not responding|comport|hung up|temporarily unavailable|Resource")))
                l << QString::fromLocal8Bit(line);
        return l;
    }
    // Processes of the journey still alive after a bound fit for a loaded machine
    // (a simulator ended by the script may take a moment to go).
    QList<qint64> leftAfterTheEnd(int ms = 30000) const {
        QDeadlineTimer deadline(ms);
        QList<qint64> left = marked();
        while (!left.isEmpty() && !deadline.hasExpired()) {
            QThread::msleep(100);
            left = marked();
        }
        return left;
    }
    // The analyser's simulator of this journey (0: none runs).
    qint64 analyserSimulator() const {
        const QString exe = QFileInfo(devsim).canonicalFilePath();
        for (qint64 pid : marked()) {
            const QString id = QString::number(pid);
            QFile cmd("/proc/" + id + "/cmdline");
            if (QFileInfo("/proc/" + id + "/exe").symLinkTarget() == exe && cmd.open(QIODevice::ReadOnly) &&
                cmd.readAll().split('\0').value(1) == "analyser")
                return pid;
        }
        return 0;
    }
    // The controlling terminal of a process (its device number; 0: none).
    static qint64 controllingTerminal(qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray all = stat.readAll();
        // After the name in parentheses: state, ppid, pgrp, session, tty_nr.
        const QList<QByteArray> f = all.mid(all.lastIndexOf(')') + 2).split(' ');
        return f.size() > 4 ? f.at(4).toLongLong() : -1;
    }
    // Processes still alive that were started for this journey.
    QList<qint64> marked() const {
        QList<qint64> pids;
        const QByteArray mark = "TAV_JOURNEY_MARK=" + tmp.path().toLocal8Bit();
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 id = pid.toLongLong(&number);
            if (!number || id == QCoreApplication::applicationPid())
                continue;
            QFile env("/proc/" + pid + "/environ");
            if (!env.open(QIODevice::ReadOnly))
                continue;
            QFile stat("/proc/" + pid + "/stat");
            if (stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z "))
                continue; // ended, not yet reaped
            if (env.readAll().split('\0').contains(mark))
                pids << id;
        }
        return pids;
    }

    // The simulators of this journey still running.
    int simulators() const {
        const QString exe = QFileInfo(devsim).canonicalFilePath();
        int n = 0;
        for (qint64 pid : marked())
            n += QFileInfo("/proc/" + QString::number(pid) + "/exe").symLinkTarget() == exe;
        return n;
    }

    TempDir tmp;
    QString outFile; // where the script and the program say what they say (empty: the test's pipe)
    QString program, devsim, data, fifo;
    int handFd = -1;
    QProcess script;
    QByteArray log;
};

TEST_F(ReplugJourney, TheProgramEndsWithItsWindowAfterTheLineWasLostAndBack) {
    prepareFolder();
    ASSERT_FALSE(HasFailure());
    start();
    ASSERT_TRUE(waitFor("hand: ready")) << log.toStdString();
    ASSERT_TRUE(hand("status 1 Instrument 1 Off")) << log.toStdString();
    ASSERT_TRUE(hand("settled")) << log.toStdString();
    // The sequence loaded, the analyser switched on, Run into a new result file.
    ASSERT_TRUE(hand("sequence-page"));
    ASSERT_TRUE(hand("file " + QFile::encodeName(data + "/Sequences/Sim.sqf")));
    ASSERT_TRUE(hand("trigger ActionLoad"));
    ASSERT_TRUE(hand("settled")) << log.toStdString();
    ASSERT_TRUE(hand("power 1"));
    ASSERT_TRUE(hand("settled")) << log.toStdString();
    ASSERT_TRUE(hand("enabled tbnRun1")) << log.toStdString();
    ASSERT_TRUE(hand("input journey"));
    ASSERT_TRUE(hand("trigger tbnRun1"));
    ASSERT_TRUE(hand("enabled tbnAbort1")) << log.toStdString();
    // Unplugged while the second replicate is measured.
    ASSERT_TRUE(hand("status 1 Start Analysis Time")) << log.toStdString();
    ASSERT_TRUE(hand("status-not 1 Start Analysis Time")) << log.toStdString();
    ASSERT_TRUE(hand("status 1 Start Analysis Time")) << log.toStdString();
    qsizetype from = log.size();
    ASSERT_TRUE(type("unplug", "Analyser unplugged.")) << log.toStdString();
    ASSERT_TRUE(hand("status 1 Run Aborted")) << log.toStdString();
    ASSERT_TRUE(waitFor("hand: message", from)) << log.toStdString();
    ASSERT_TRUE(hand("settled")) << log.toStdString();
    EXPECT_EQ(lossMessages(from).size(), 1) << log.mid(from).toStdString();

    // Plugged back, switched on: Run finishes the sequence.
    ASSERT_TRUE(type("plug", "Analyser plugged back in")) << log.toStdString();
    ASSERT_TRUE(hand("power 1"));
    ASSERT_TRUE(hand("enabled tbnRun1")) << log.toStdString();
    ASSERT_TRUE(hand("trigger tbnRun1"));
    ASSERT_TRUE(hand("enabled tbnAbort1")) << log.toStdString();
    ASSERT_TRUE(hand("disabled tbnAbort1")) << log.toStdString();
    ASSERT_TRUE(hand("status 1 End of Run")) << log.toStdString();
    ASSERT_TRUE(hand("settled")) << log.toStdString();

    // Unplugged while switched on and idle: one message.
    from = log.size();
    ASSERT_TRUE(type("unplug", "Analyser unplugged.")) << log.toStdString();
    ASSERT_TRUE(hand("status 1 Instrument 1 Off")) << log.toStdString();
    ASSERT_TRUE(waitFor("hand: message", from)) << log.toStdString();
    ASSERT_TRUE(hand("settled")) << log.toStdString();

    // Plugged back, switched on, closed with the default answer to every question.
    ASSERT_TRUE(type("plug", "Analyser plugged back in")) << log.toStdString();
    ASSERT_TRUE(hand("power 1"));
    ASSERT_TRUE(hand("enabled tbnRun1")) << log.toStdString();
    const qsizetype closing = log.size();
    EXPECT_EQ(lossMessages(from).size(), 1) << log.mid(from).toStdString();
    ASSERT_TRUE(hand("close"));
    ASSERT_TRUE(script.waitForFinished(kStepMs)) << "still running after the close:\n" << log.toStdString();
    log += script.readAll();
    EXPECT_EQ(script.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(script.exitCode(), 0) << log.mid(closing).toStdString();
    EXPECT_TRUE(lossMessages(closing).isEmpty()) << log.mid(closing).toStdString();

    // Nothing of the journey runs on; the folder is free for the next start.
    EXPECT_TRUE(leftAfterTheEnd().isEmpty());
    DataFolderLock lock(data, kTavorineFolderLock, QStringLiteral("Tavorine"));
    EXPECT_EQ(lock.acquire(), DataFolderLock::Start::Held) << lock.problem().toStdString();
    // The result file holds every replicate run, as bzip2 expands it.
    const QString file = data + "/Results/journey.rsf";
    ASSERT_TRUE(QFileInfo::exists(file)) << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(data + "/Results/journey.~rsf"));
    QProcess bz;
    bz.start("bzip2", {"-dc", file});
    ASSERT_TRUE(bz.waitForFinished(60000));
    ASSERT_EQ(bz.exitCode(), 0);
    tmp.write("count.~rsf", bz.readAllStandardOutput());
    // Every replicate of the three rows; the replicates of the lost row may be stored twice.
    EXPECT_GE(ResultFiles::StoredRecords(tmp.file("count.rsf")), 7) << log.toStdString();
}

// The idle loss as a new user meets it with the run command: the analyser
// unplugged while its switch-on still sets it up, then once it stands ready
// with the first message left open a while. For 25 s after each loss (every
// timer the switch-on left behind is due in that span) one message says it.
TEST_F(ReplugJourney, AnIdleLossIsToldOnceWhateverMeetsTheLineFirst) {
    prepareFolder();
    ASSERT_FALSE(HasFailure());
    start();
    ASSERT_TRUE(waitFor("hand: ready")) << log.toStdString();
    ASSERT_TRUE(hand("status 1 Instrument 1 Off")) << log.toStdString();
    ASSERT_TRUE(hand("settled")) << log.toStdString();
    // Events flow in the program while the test reads what it says for 25 s.
    auto quietFor25s = [this] {
        QDeadlineTimer span(25000);
        while (!span.hasExpired() && script.state() != QProcess::NotRunning) {
            script.waitForReadyRead(200);
            log += script.readAll();
        }
    };

    // Unplugged at once after the switch is pressed: inside its set-up.
    qsizetype from = log.size();
    const QString terminal = QFileInfo(data + "/COM1").symLinkTarget();
    ASSERT_TRUE(hand("power 1"));
    ASSERT_TRUE(type("unplug", "Analyser unplugged.")) << log.toStdString();
    ASSERT_TRUE(waitFor("hand: message", from)) << log.toStdString();
    // The program has let the lost line go: the run command still holds its
    // terminal, so no terminal made now is reached by the analyser's name.
    {
        sim::PtyLink other;
        ASSERT_TRUE(other.open()) << other.errorString().toStdString();
        EXPECT_NE(other.path().toStdString(), terminal.toStdString());
    }
    quietFor25s();
    ASSERT_TRUE(hand("settled")) << log.toStdString();
    EXPECT_EQ(lossMessages(from).size(), 1) << log.mid(from).toStdString();
    EXPECT_EQ(log.mid(from).count("hand: message "), 1) << log.mid(from).toStdString();
    ASSERT_TRUE(hand("status 1 Instrument 1 Off")) << log.toStdString();

    // Plugged back, switched on and ready; unplugged with the message left open 8 s.
    ASSERT_TRUE(type("plug", "Analyser plugged back in")) << log.toStdString();
    ASSERT_TRUE(hand("power 1"));
    ASSERT_TRUE(hand("enabled tbnRun1")) << log.toStdString();
    ASSERT_TRUE(hand("settled")) << log.toStdString();
    ASSERT_TRUE(hand("hold 8000"));
    from = log.size();
    ASSERT_TRUE(type("unplug", "Analyser unplugged.")) << log.toStdString();
    ASSERT_TRUE(waitFor("hand: message", from)) << log.toStdString();
    quietFor25s();
    ASSERT_TRUE(hand("settled")) << log.toStdString();
    EXPECT_EQ(log.mid(from).count("hand: message "), 1) << log.mid(from).toStdString();
    ASSERT_TRUE(hand("hold 0"));

    // Closed with the default answers: the program, its script and simulators end.
    ASSERT_TRUE(hand("close"));
    ASSERT_TRUE(script.waitForFinished(kStepMs)) << "still running after the close:\n" << log.toStdString();
    log += script.readAll();
    EXPECT_EQ(script.exitCode(), 0);
    EXPECT_TRUE(leftAfterTheEnd().isEmpty());
}

} // namespace

namespace {

struct NoTerminalCase {
    const char* name;
    bool pipe; // commands typed through a pipe: unplug and plug back
};
void PrintTo(const NoTerminalCase& c, std::ostream* os) { *os << c.name; }

class NoTerminalJourney : public ReplugJourney, public ::testing::WithParamInterface<NoTerminalCase> {};

} // namespace

// The run command's script killed outright (kill -9: no trap of it runs) while
// the program runs on: the terminals it held are let go with it, and both
// simulators end once the program does, here by its own Exit. Nothing of the
// journey is left. (What they say goes into a file the script's end leaves open.)
TEST_F(ReplugJourney, TheSimulatorsEndWithTheProgramAfterTheScriptWasKilled) {
    prepareFolder();
    ASSERT_FALSE(HasFailure());
    outFile = tmp.file("said.log");
    start();
    ASSERT_TRUE(waitFor("hand: ready")) << log.toStdString();
    ASSERT_TRUE(hand("status 1 Instrument 1 Off")) << log.toStdString();
    ASSERT_TRUE(hand("settled")) << log.toStdString();
    ASSERT_EQ(simulators(), 2);
    ASSERT_EQ(::kill(pid_t(script.processId()), SIGKILL), 0);
    ASSERT_TRUE(script.waitForFinished(kStepMs));
    // The program goes on, and its analyser with it.
    ASSERT_TRUE(hand("power 1")) << log.toStdString();
    ASSERT_TRUE(hand("enabled tbnRun1")) << log.toStdString();
    EXPECT_EQ(simulators(), 2);
    ASSERT_TRUE(hand("close")) << log.toStdString();
    const QList<qint64> left = leftAfterTheEnd(kStepMs);
    EXPECT_TRUE(left.isEmpty()) << left.size() << " left, " << simulators() << " of them simulators\n"
                                << log.toStdString();
}

// The run command as a desktop launcher or a service starts it: a session of
// its own and no terminal. Its simulators' terminals are held all the same, yet
// none becomes the session's controlling terminal: the analyser unplugged (the
// script's command, or its simulator ending) is a lost line told once, never a
// hang-up that ends the program with the user's work.
TEST_P(NoTerminalJourney, TheProgramOutlivesAnUnplug) {
    const NoTerminalCase c = GetParam();
    prepareFolder();
    ASSERT_FALSE(HasFailure());
    start(c.pipe ? Launch::NoTerminalWithPipe : Launch::NoTerminal);
    ASSERT_TRUE(waitFor("hand: ready")) << log.toStdString();
    ASSERT_TRUE(hand("status 1 Instrument 1 Off")) << log.toStdString();
    ASSERT_TRUE(hand("power 1"));
    ASSERT_TRUE(hand("enabled tbnRun1")) << log.toStdString();
    ASSERT_TRUE(hand("settled")) << log.toStdString();
    // The script leads its session, and has taken no terminal on.
    const qint64 scriptPid = script.processId();
    EXPECT_EQ(::getsid(pid_t(scriptPid)), pid_t(scriptPid));
    EXPECT_EQ(controllingTerminal(scriptPid), 0);

    const qsizetype from = log.size();
    if (c.pipe) {
        ASSERT_TRUE(type("unplug", "Analyser unplugged.")) << log.toStdString();
    } else {
        const qint64 sim = analyserSimulator();
        ASSERT_GT(sim, 0) << log.toStdString();
        ASSERT_EQ(::kill(pid_t(sim), SIGTERM), 0);
    }
    ASSERT_TRUE(waitFor("hand: message", from)) << log.toStdString();
    ASSERT_TRUE(hand("status 1 Instrument 1 Off")) << log.toStdString();
    ASSERT_TRUE(hand("settled")) << log.toStdString();
    EXPECT_EQ(script.state(), QProcess::Running);
    EXPECT_FALSE(log.contains("Hangup")) << log.toStdString();
    EXPECT_EQ(lossMessages(from).size(), 1) << log.mid(from).toStdString();

    if (c.pipe) {
        // Plugged back and switched on: ready again, nothing to tell.
        const qsizetype back = log.size();
        ASSERT_TRUE(type("plug", "Analyser plugged back in")) << log.toStdString();
        ASSERT_TRUE(hand("power 1"));
        ASSERT_TRUE(hand("enabled tbnRun1")) << log.toStdString();
        ASSERT_TRUE(hand("settled")) << log.toStdString();
        EXPECT_EQ(log.mid(back).count("hand: message "), 0) << log.mid(back).toStdString();
        EXPECT_EQ(controllingTerminal(scriptPid), 0);
    }

    // Closed with the default answers: the program, its script and simulators end.
    ASSERT_TRUE(hand("close"));
    ASSERT_TRUE(script.waitForFinished(kStepMs)) << "still running after the close:\n" << log.toStdString();
    log += script.readAll();
    EXPECT_EQ(script.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(script.exitCode(), 0) << log.toStdString();
    EXPECT_TRUE(leftAfterTheEnd().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(RunCommand, NoTerminalJourney,
                         ::testing::Values(NoTerminalCase{"NothingToRead", false}, NoTerminalCase{"Pipe", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The tests' own holders of terminals, in a process that leads a session
// without a terminal (where a plain open would take the terminal on): a
// simulator's pseudo-terminal and the hold on another one stay no session's
// controlling terminal.
TEST(HeldTerminals, NeverBecomeASessionsTerminal) {
    // A simulator started in a session of its own.
    const QString devsim = QCoreApplication::applicationDirPath() + "/devsim";
    ASSERT_TRUE(QFileInfo(devsim).isExecutable()) << "build the devsim target first";
    QProcess sim;
    sim.setChildProcessModifier([] { ::setsid(); });
    sim.start(devsim, {"analyser", "--model", "brandolin"});
    ASSERT_TRUE(sim.waitForStarted(30000));
    QByteArray printed;
    QDeadlineTimer deadline(120000);
    while (!printed.contains('\n') && !deadline.hasExpired() && sim.state() == QProcess::Running) {
        sim.waitForReadyRead(200);
        printed += sim.readAllStandardOutput();
    }
    ASSERT_TRUE(printed.startsWith("/dev/")) << printed.toStdString();
    QFile stat(QStringLiteral("/proc/%1/stat").arg(sim.processId()));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QByteArray all = stat.readAll();
    const QList<QByteArray> f = all.mid(all.lastIndexOf(')') + 2).split(' ');
    ASSERT_GT(f.size(), 4);
    EXPECT_EQ(f.at(3).toLongLong(), sim.processId()); // its session
    EXPECT_EQ(f.at(4).toLongLong(), 0) << "the simulator took its terminal on";

    // Its terminal held by a session leader without a terminal.
    const QByteArray terminal = printed.left(printed.indexOf('\n'));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setsid() < 0)
            ::_exit(2);
        HoldTerminal(QString::fromLocal8Bit(terminal));
        const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
        ::_exit(tty < 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the hold took the terminal on";
    sim.kill();
    sim.waitForFinished(30000);
}

namespace {

// The sampler changed in the setup (to a 46.440 on the 46.110's line, which never
// answers as one), and the window closed while "Searching For AutoSampler 1..."
// shows, by the hand's verb ("close": a close the program receives; "x": the
// window system's close, as a desktop gives the X, which a window under a modal
// one never gets): the close's question answered Yes, the search ends there and
// the program with it, promptly, with no message of a device the close cut short
// (nor a probe raised on the sampler not found, which would wait for it and say
// "Probe Error").
void ReplugJourney::closeDuringTheSamplerSearch(const char* verb) {
    start();
    ASSERT_TRUE(waitFor("hand: ready")) << log.toStdString();
    ASSERT_TRUE(hand("status 1 Instrument 1 Off")) << log.toStdString();
    ASSERT_TRUE(hand("settled")) << log.toStdString();
    ASSERT_TRUE(hand("click btnSetupInst1")) << log.toStdString();
    ASSERT_TRUE(hand("choose cbxSampler 46.440")) << log.toStdString();
    const qsizetype searching = log.size();
    ASSERT_TRUE(hand("click OK")) << log.toStdString();
    ASSERT_TRUE(waitFor("hand: modal tav::TfrmSearch", searching)) << log.toStdString();
    ASSERT_TRUE(hand("windows")) << log.toStdString();
    // How the two windows look while the search stands.
    const QString shots = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(shots);
    const QString mainShot = shots + "/sampler-search-main-" + verb + ".png";
    const QString searchShot = shots + "/sampler-search-window-" + verb + ".png";
    QFile::remove(mainShot);
    QFile::remove(searchShot);
    ASSERT_TRUE(hand("grab " + QFile::encodeName(mainShot))) << log.toStdString();
    ASSERT_TRUE(hand("grab-modal " + QFile::encodeName(searchShot))) << log.toStdString();
    EXPECT_GT(QFileInfo(mainShot).size(), 0);
    EXPECT_GT(QFileInfo(searchShot).size(), 0);
    // The user takes a while over the close's question: longer than the search's
    // tick, which must start nothing under it.
    ASSERT_TRUE(hand("hold 1500")) << log.toStdString();
    const qsizetype closing = log.size();
    ASSERT_TRUE(hand(verb));
    QDeadlineTimer bound(90000); // a sanitized program on a loaded machine; the search's own waits are minutes
    ASSERT_TRUE(script.waitForFinished(int(bound.remainingTime())))
        << "still running after the close:\n" << log.mid(closing).toStdString();
    log += script.readAll();
    EXPECT_EQ(script.exitCode(), 0) << log.mid(closing).toStdString();
    const QByteArray after = log.mid(closing);
    // The close's own question, and nothing after it.
    const qsizetype asked = after.indexOf("hand: message Exit Tavorine Application");
    ASSERT_GE(asked, 0) << after.toStdString();
    const QByteArray afterYes = after.mid(asked + 1);
    EXPECT_FALSE(afterYes.contains("hand: message ")) << after.toStdString();
    EXPECT_TRUE(leftAfterTheEnd().isEmpty());
}

TEST_F(ReplugJourney, AnXDuringTheSamplerSearchClosesTheProgram) { closeDuringTheSamplerSearch("close"); }

TEST_F(ReplugJourney, TheWindowSystemsXDuringTheSamplerSearchClosesTheProgram) { closeDuringTheSamplerSearch("x"); }

} // namespace
