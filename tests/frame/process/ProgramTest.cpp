// The built Tavorine program, started as separate processes.
#include "common/TempDir.h"
#include "frame/UserStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Generous: sanitized builds start slowly on a loaded machine.
constexpr int kStartMs = 120000;

QString programPath() {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../Tavorine"));
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo(programPath()).isExecutable())
            FAIL() << "build the Tavorine target first: " << programPath().toStdString();
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "tav.frame.info=true");
        // A name of its own, so parallel tests and a running copy do not meet.
        env.insert("TAV_INSTANCE_NAME", "TavTest-" + QUuid::createUuid().toString(QUuid::Id128));
        env.insert("TAV_USERS_FILE", tmp.file("no-users.ini"));
        env.insert("TAV_USER_CHANGES_FILE", tmp.file("changes/users.ini"));
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
    }
    void TearDown() override {
        for (QProcess* p : {&first, &second})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
    }
    void start(QProcess& p) {
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(tmp.path());
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(programPath(), {});
        ASSERT_TRUE(p.waitForStarted(kStartMs)) << p.errorString().toStdString();
    }
    // Reads the process's diagnostics until text appears; false when it ends or time runs out.
    bool waitFor(QProcess& p, QByteArray& log, const QByteArray& text, int ms = kStartMs) {
        QDeadlineTimer deadline(ms);
        while (!log.contains(text)) {
            if (deadline.hasExpired() || p.state() == QProcess::NotRunning)
                return log.contains(text);
            p.waitForReadyRead(200);
            log += p.readAllStandardError();
        }
        return true;
    }

    TempDir tmp;
    QProcessEnvironment env;
    QProcess first, second;
};

TEST_F(ProgramTest, StartsOffscreenAndShowsTheMainWindow) {
    start(first);
    QByteArray log;
    ASSERT_TRUE(waitFor(first, log, "main window shown: Tavorine")) << log.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

// The run command's simulated set-up (devsim on pseudo-terminals written into the
// data folder): the program started on that folder identifies the analyser.
TEST_F(ProgramTest, FindsTheSimulatedAnalyserOfTheRunCommand) {
    QProcess script;
    script.start("bash", {QStringLiteral(TAV_SOURCE_DIR "/scripts/simulated-setup.sh"), tmp.path(),
                          QCoreApplication::applicationDirPath() + "/devsim"});
    ASSERT_TRUE(script.waitForFinished(30000));
    struct Stop {
        QString pids;
        ~Stop() {
            QFile f(pids);
            if (f.open(QIODevice::ReadOnly))
                for (const QByteArray& pid : f.readAll().split('\n'))
                    if (pid.toInt() > 0)
                        ::kill(pid.toInt(), SIGTERM);
        }
    } stop{tmp.file("devsim.pids")};
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();

    start(first);
    QByteArray log;
    EXPECT_TRUE(waitFor(first, log, "analyser 1 identified: Tavorine Brandolin")) << log.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

// A data folder as a program killed mid-run leaves it: the work copy of its
// result file, listed in the register, and no result file. The next start makes
// the result file whole from it (so the Open dialog lists it) and makes the
// folders the program writes into.
TEST_F(ProgramTest, StartMakesTheResultFileOfAKilledRunWholeAndItsFolders) {
    QDir(tmp.path()).mkpath("Results");
    const QString file = QDir(tmp.path()).canonicalPath() + "/Results/killed.rsf";
    const QByteArray work("stored records of a run that was killed");
    tmp.write("Results/killed.~rsf", work);
    tmp.write("Recentfiles.ini",
              ("[ActiveFiles]\r\nTavorine1=" + file + "\r\n[Tavorine]\r\nfile1=" + file + "\r\n").toUtf8());
    env.insert("QT_LOGGING_RULES", "tav.frame.info=true;tav.start.info=true");
    start(first);
    QByteArray log;
    ASSERT_TRUE(waitFor(first, log, "main window shown")) << log.toStdString();
    EXPECT_TRUE(log.contains("made whole")) << log.toStdString();
    QProcess bz;
    bz.start("bzip2", {"-dc", file});
    ASSERT_TRUE(bz.waitForFinished(30000));
    EXPECT_EQ(bz.readAllStandardOutput(), work);
    EXPECT_FALSE(QFileInfo::exists(tmp.file("Results/killed.~rsf")));
    for (const char* folder : {"Results", "Backup", "Methods", "Checks", "TrayFiles", "Schemes"})
        EXPECT_TRUE(QFileInfo(tmp.file(folder)).isDir()) << folder;
    // Killed again: nothing of the start is lost.
    ::kill(pid_t(first.processId()), SIGKILL);
    first.waitForFinished(10000);
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST_F(ProgramTest, SecondStartRaisesTheFirstAndEndsWithoutAWindow) {
    start(first);
    QByteArray log1;
    ASSERT_TRUE(waitFor(first, log1, "main window shown")) << log1.toStdString();

    start(second);
    ASSERT_TRUE(second.waitForFinished(kStartMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QByteArray log2 = second.readAllStandardError();
    EXPECT_FALSE(log2.contains("main window shown")) << log2.toStdString();

    EXPECT_TRUE(waitFor(first, log1, "window restored by a second start", 30000)) << log1.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(ProgramTest, UnreadableUserStoreRefusesToStart) {
    QDir().mkpath(tmp.file("users-dir.ini"));
    env.insert("TAV_USERS_FILE", tmp.file("users-dir.ini"));
    start(first);
    // The reason goes to the diagnostics and into a box that ends the program when closed.
    QByteArray log;
    EXPECT_TRUE(waitFor(first, log, "cannot be read")) << log.toStdString();
    QThread::msleep(500);
    log += first.readAllStandardError();
    EXPECT_FALSE(log.contains("main window shown"));
}

TEST_F(ProgramTest, HashPasswordPrintsAStoredFormTheLoginAccepts) {
    first.setProcessEnvironment(env);
    first.start(programPath(), {"--hash-password"});
    ASSERT_TRUE(first.waitForStarted(kStartMs));
    first.write("Pa55 word\n");
    first.closeWriteChannel();
    ASSERT_TRUE(first.waitForFinished(kStartMs));
    EXPECT_EQ(first.exitCode(), 0);
    const QString line = QString::fromLatin1(first.readAllStandardOutput()).trimmed();
    EXPECT_TRUE(tav::IsPasswordHash(line)) << line.toStdString();
    EXPECT_TRUE(tav::PasswordMatches(line, "Pa55 word"));
    EXPECT_FALSE(tav::PasswordMatches(line, "pa55 word"));
}

} // namespace
