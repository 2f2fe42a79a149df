// The built Tavorine program, started as separate processes.
#include "common/WorkCopyBytes.h"
#include "common/TempDir.h"
#include "common/SimulatorPids.h"
#include "common/TerminalHold.h"
#include "frame/UserStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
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
        // A lock folder of its own, so parallel tests and a running copy do not meet.
        QDir().mkpath(tmp.file("run"));
        QFile::setPermissions(tmp.file("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", tmp.file("run"));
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
    ASSERT_TRUE(script.waitForFinished(kStartMs));
    const QByteArray printed = script.readAllStandardOutput();
    struct Stop {
        QList<qint64> pids;
        ~Stop() {
            for (qint64 pid : pids)
                ::kill(pid_t(pid), SIGTERM);
        }
    } stop{SimulatorPidsPrinted(printed)};
    HoldTerminalsPrinted(printed);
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
    const QByteArray work = tav::test::WorkCopyWith("stored records of a run that was killed");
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

// The shipped program reads the user file fixed when it was built: variables that
// once moved the two files change nothing (one naming a folder stopped the start,
// one naming a missing file opened it to everybody).
TEST_F(ProgramTest, TheLoginTakesNoVariableFromTheEnvironment) {
    const QString builtIn = tav::UserStore::defaultMachineFile();
    if (QFileInfo::exists(builtIn) || QFileInfo(builtIn).isSymLink())
        GTEST_SKIP() << "this machine has a user file at " << builtIn.toStdString();
    QDir().mkpath(tmp.file("users-dir.ini"));
    env.insert("TAV_USERS_FILE", tmp.file("users-dir.ini"));
    env.insert("TAV_USER_CHANGES_FILE", tmp.file("users-dir.ini"));
    start(first);
    QByteArray log;
    ASSERT_TRUE(waitFor(first, log, "main window shown")) << log.toStdString();
    EXPECT_TRUE(log.contains(("user file \"" + builtIn + "\": not there, no login").toUtf8())) << log.toStdString();
    EXPECT_FALSE(log.contains("users-dir.ini")) << log.toStdString();
}

// The program as a second unix account, in a mount namespace of its own where the
// built-in user file is the test's (the machine's /etc is not touched).
TEST_F(ProgramTest, AsAnotherUserTheBuiltInFileDecides) {
    const QString builtIn = tav::UserStore::defaultMachineFile();
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root: no mount namespace nor second account to run as";
    if (!builtIn.startsWith("/etc/"))
        GTEST_SKIP() << "the built-in user file is not under /etc: " << builtIn.toStdString();
    QDir().mkpath(tmp.file("probe-u"));
    QDir().mkpath(tmp.file("probe-w"));
    QProcess probe;
    probe.start("unshare", {"-m", "sh", "-c", "mount -t overlay overlay -o lowerdir=/etc,upperdir=" + tmp.file("probe-u") +
                                                   ",workdir=" + tmp.file("probe-w") + " /etc"});
    if (!probe.waitForFinished(kStartMs) || probe.exitCode() != 0)
        GTEST_SKIP() << "no private mount namespace here: " << probe.readAllStandardError().toStdString();
    const QString users = "[staff]\nPassword=" + tav::HashPassword("pw") + "\nEdit Method=\n";
    const QString folder = QFileInfo(builtIn).absolutePath();
    struct Case {
        const char* name;
        QString arrange; // shell lines run as root in the namespace before the start
        QByteArray expected;
    };
    const std::vector<Case> cases{
        {"a user file: the login is asked, whatever the variables say",
         "mkdir -p '" + folder + "' && printf '%s' \"$USERS\" > '" + builtIn + "' && chmod 644 '" + builtIn + "'",
         "login asked"},
        {"a user file in a folder of mode 0700",
         "mkdir -p '" + folder + "' && printf '%s' \"$USERS\" > '" + builtIn + "' && chmod 700 '" + folder + "'",
         "Permission denied"},
        {"a link to a share that is not mounted",
         "mkdir -p '" + folder + "' && ln -sf /mnt/tav-share-not-mounted/users.ini '" + builtIn + "'",
         "which is not there"},
    };
    // The account is written into the namespace's own files: useradd would take the
    // machine's lock files, seen through the overlay, and fail while other tests
    // make accounts.
    uid_t id = 59000 + uid_t(::getpid() % 1000);
    while (::getpwuid(id) || ::getgrgid(gid_t(id)))
        ++id;
    const QString account = QStringLiteral("echo 'tavlogin:x:%1:%1::/nonexistent:/usr/sbin/nologin' >> /etc/passwd; "
                                           "echo 'tavlogin:x:%1:' >> /etc/group; ")
                                .arg(id);
    ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString n = QString::number(&c - cases.data());
        for (const char* d : {"u", "w", "data", "home", "run"})
            QDir().mkpath(tmp.file(n + "/" + d));
        const QString script =
            "set -e; mount -t overlay overlay -o lowerdir=/etc,upperdir=" + tmp.file(n + "/u") +
            ",workdir=" + tmp.file(n + "/w") + " /etc; " + account + c.arrange + "; " +
            "chmod 755 '" + tmp.file(n) + "'; chown -R tavlogin '" + tmp.file(n + "/data") + "' '" +
            tmp.file(n + "/home") + "' '" + tmp.file(n + "/run") + "'; chmod 700 '" + tmp.file(n + "/run") + "'; " +
            "exec setpriv --reuid=tavlogin --regid=tavlogin --clear-groups \"$PROGRAM\"";
        QProcessEnvironment e = env;
        e.insert("USERS", users);
        e.insert("PROGRAM", programPath());
        e.insert("HOME", tmp.file(n + "/home"));
        e.insert("XDG_RUNTIME_DIR", tmp.file(n + "/run"));
        e.insert("TAV_USERS_FILE", "/nonexistent");
        e.insert("TAV_USER_CHANGES_FILE", "/nonexistent");
        QProcess p;
        p.setProcessEnvironment(e);
        p.setWorkingDirectory(tmp.file(n + "/data"));
        p.start("unshare", {"-m", "sh", "-c", script});
        ASSERT_TRUE(p.waitForStarted(kStartMs));
        QByteArray log;
        EXPECT_TRUE(waitFor(p, log, c.expected)) << log.toStdString();
        EXPECT_FALSE(log.contains("main window shown")) << log.toStdString();
        p.kill();
        p.waitForFinished(10000);
    }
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
