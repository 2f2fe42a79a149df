// A fifo, a link to /dev/zero or an 8 GiB sparse file put at any name a start of
// the built programs opens in the data folder: the start goes on, or it is
// refused naming that file, in a short time, never held or crashed. Once as the
// running account, once with the things planted by a second account of the
// folder's group and the program started by the first.
#include "common/Planted.h"
#include "common/TempDir.h"
#include "common/TwoAccounts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A start held by what is planted never ends; one that answers does so in a
// second or two. The bound leaves a sanitized build on a loaded machine its time.
constexpr int kAnswerMs = 90000;

QString binary(const QString& name) {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../") + name);
}

struct Kind {
    const char* what;
    Plant plant;
};
const Kind kKinds[] = {{"fifo", Plant::Fifo}, {"link to /dev/zero", Plant::DevZeroLink}, {"8 GiB sparse file", Plant::HugeSparse}};

struct Name {
    const char* name;
    bool tavorine; // opened by Tavorine's start
    bool editor;   // opened by the editor's start
};
// Every name in the data folder a start of either program opens (its temporaries
// get fresh random names, made exclusively). "Recentfiles.ini.lock" was the open
// list's lock file once.
const Name kNames[] = {
    {".tavorine.lock", true, false},     {".editor.lock", false, true},   {"Recentfiles.ini.lock", true, true},
    {"Recentfiles.ini", true, true},     {"Tavorine.ini", true, true},    {"Names.lst", true, true},
    {"Methods/Method.lib", true, true},  {"Checks/Check.lib", true, true},
};

struct Outcome {
    bool answered = false;
    bool started = false;
    bool crashed = false;
    qint64 ms = 0;
    QByteArray log;
};

// Starts program in folder (as account when given) and waits for its window or a
// refusal that names path; the process is ended afterwards.
Outcome startAndWatch(const QString& program, const QString& folder, const QString& path, const QString& runDir,
                      const QStringList& asAccount = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_LOGGING_RULES", "tav.frame.info=true;tav.editor.info=true");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    env.insert("XDG_RUNTIME_DIR", runDir);
    env.insert("HOME", runDir);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    const QByteArray shown = program == QLatin1String("editor") ? "editor started in" : "main window shown";
    QElapsedTimer t;
    t.start();
    if (asAccount.isEmpty())
        p.start(binary(program), {});
    else
        p.start(QStringLiteral("setpriv"), asAccount + QStringList{binary(program)});
    Outcome out;
    if (!p.waitForStarted(kAnswerMs))
        return out;
    const QByteArray named = QFile::encodeName(path);
    QDeadlineTimer deadline(kAnswerMs);
    while (!deadline.hasExpired()) {
        p.waitForReadyRead(100);
        out.log += p.readAllStandardError();
        out.started = out.log.contains(shown);
        if (out.started || out.log.contains(named) || p.state() == QProcess::NotRunning)
            break;
    }
    out.ms = t.elapsed();
    out.answered = out.started || out.log.contains(named);
    if (p.state() == QProcess::NotRunning) {
        out.log += p.readAllStandardError();
        out.crashed = p.exitStatus() == QProcess::CrashExit || out.log.contains("AddressSanitizer") ||
                      out.log.contains("bad_alloc");
    } else {
        p.kill();
        p.waitForFinished(30000);
    }
    return out;
}

void checkOutcome(const Outcome& o, const QString& path) {
    EXPECT_TRUE(o.answered) << "no window and no word of " << path.toStdString() << " within " << o.ms << " ms\n"
                            << o.log.toStdString();
    EXPECT_FALSE(o.crashed) << o.log.toStdString();
    EXPECT_LT(o.ms, kAnswerMs);
    // A refusal says what to do with the file.
    if (o.answered && !o.started)
        EXPECT_TRUE(o.log.contains("remove it") || o.log.contains("Move it") || o.log.contains("move it"))
            << o.log.toStdString();
    std::cout << "  " << path.toStdString() << ": " << (o.started ? "started" : "refused") << " after " << o.ms
              << " ms" << std::endl;
}

class PlantedStart : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"Tavorine", "editor"})
            if (!QFileInfo(binary(program)).isExecutable())
                FAIL() << "build the " << program << " target first";
    }
};

TEST_F(PlantedStart, AtEveryNameAStartOpensItStartsOrRefusesByNameInTime) {
    for (const char* program : {"Tavorine", "editor"}) {
        for (const Name& n : kNames) {
            if (!(QLatin1String(program) == QLatin1String("editor") ? n.editor : n.tavorine))
                continue;
            for (const Kind& k : kKinds) {
                SCOPED_TRACE(std::string(program) + " with a " + k.what + " at " + n.name);
                TempDir tmp;
                QDir(tmp.path()).mkpath("lab/Methods");
                QDir(tmp.path()).mkpath("lab/Checks");
                QDir(tmp.path()).mkpath("run");
                QFile::setPermissions(tmp.file("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ExeOwner);
                const QString path = tmp.file(QStringLiteral("lab/") + n.name);
                PlantAt(path, k.plant);
                checkOutcome(startAndWatch(program, tmp.file("lab"), path, tmp.file("run")), path);
            }
        }
    }
}

// B, a member of the folder's group, plants; A starts. Where B's thing is refused
// the start still answers at once.
TEST_F(PlantedStart, AsASecondAccountOfTheGroupFolderTheSame) {
    TwoAccounts accounts;
    if (!accounts.available())
        GTEST_SKIP() << accounts.why().toStdString();
    if (QProcess::execute(QStringLiteral("setpriv"), {QStringLiteral("--version")}) != 0)
        GTEST_SKIP() << "setpriv is needed to start the programs as the first account";
    // A's own runtime folder (the single start's lock and socket).
    const QString run = accounts.dataFile(QStringLiteral(".run-a"));
    ASSERT_TRUE(QDir().mkdir(run));
    ASSERT_EQ(::chown(QFile::encodeName(run).constData(), accounts.a(), accounts.group()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(run).constData(), 0700), 0);
    const QStringList asA = {QStringLiteral("--reuid=%1").arg(accounts.a()),
                             QStringLiteral("--regid=%1").arg(accounts.group()), QStringLiteral("--init-groups")};
    for (const char* program : {"Tavorine", "editor"}) {
        for (const Name& n : kNames) {
            if (!(QLatin1String(program) == QLatin1String("editor") ? n.editor : n.tavorine))
                continue;
            for (const Kind& k : kKinds) {
                SCOPED_TRACE(std::string(program) + " with B's " + k.what + " at " + n.name);
                // A data folder of the group's, fresh for each case.
                const QString lab = accounts.dataFile(QStringLiteral("lab-%1-%2-%3")
                                                          .arg(program)
                                                          .arg(int(&n - kNames))
                                                          .arg(int(k.plant)));
                accounts.makeFolder(QFileInfo(lab).fileName(), accounts.b());
                ASSERT_EQ(::chmod(QFile::encodeName(lab).constData(), 02775), 0);
                for (const char* sub : {"Methods", "Checks"})
                    accounts.makeFolder(QFileInfo(lab).fileName() + "/" + sub, accounts.b());
                const QString path = lab + QLatin1Char('/') + n.name;
                PlantAt(path, k.plant, accounts.b(), accounts.group());
                checkOutcome(startAndWatch(program, lab, path, run, asA), path);
            }
        }
    }
}

} // namespace
