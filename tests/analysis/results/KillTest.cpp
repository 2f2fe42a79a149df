/*
 * Kills a process that keeps rewriting rows, backing up and saving, and checks each time that the
 * result file and its backup are whole. The parent makes the files, then ten times starts its own
 * program again with the folder in an environment variable, kills it after a random delay and
 * expands both files. Each round goes on from what the kill before it left.
 */
#include "ResultFixture.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <random>

using namespace tav;
using namespace tav::test;

namespace {

constexpr qint64 R = TResPointRec::Size;
constexpr int kRows = 40;

class KillTest : public ResultTest {};

// Run by the test below in a process of its own: rewrites rows, backs up and
// saves until it is killed.
TEST_F(KillTest, Child) {
    const QString dir = qEnvironmentVariable("TAV_KILL_CHILD_DIR");
    // In an ordinary run the variable is unset, which keeps the endless loop below from starting.
    if (dir.isEmpty())
        GTEST_SKIP() << "started by KillTest.KillAtAnyInstantLeavesTheLastGoodFiles";
    AppDir() = dir;
    host.dir = dir + "/Results";
    ResultFiles rf(1, host, dir + "/Recentfiles.ini");
    const QString file = host.dir + "/k.rsf";
    rf.CurrentResFile = file;
    for (int i = 0;; ++i) {
        // The row number runs from 1 to 40 and round again (i = 39 gives 40, i = 40 gives 1), so
        // rows are replaced and the file keeps its size.
        write(rf, file, row(QString("K%1").arg(i), i, i), 0, i % kRows + 1, true, 3600);
        rf.BackupResultFile(file);
        if (i % 3 == 0)
            rf.SaveResultFile(file);
    }
}

TEST_F(KillTest, KillAtAnyInstantLeavesTheLastGoodFiles) {
    const QString file = res("k.rsf");
    {
        // The block ends this slot's hold on the work copy before a child needs it.
        ResultFiles rf(1, host, registryFile());
        for (int k = 1; k <= kRows; ++k)
            write(rf, file, row("S", k, k), 0, k, false, 3600);
        rf.CurrentResFile = file;
        rf.SaveResultFile(file); // the result file and its backup
    }
    const QByteArray header = readFile(WorkCopyName(file)).left(32);
    std::mt19937 gen(5);
    for (int round = 0; round < 10; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAV_KILL_CHILD_DIR", tmp.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=KillTest.Child"});
        ASSERT_TRUE(child.waitForStarted());
        // Waits 300 to 2799 ms, the same series in every run as the seed is fixed.
        QThread::msleep(300 + gen() % 2500);
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(60000));
        for (const QString& f : {file, tmp.file("Backup/k.bak")}) {
            SCOPED_TRACE(f.toStdString() + " round " + std::to_string(round));
            EXPECT_EQ(QProcess::execute("bzip2", {"-t", f}), 0);
            const QByteArray work = toolExpand(f);
            // Which rows got through depends on the instant of the kill, so only size and header
            // are compared.
            EXPECT_EQ(work.size(), 32 + kRows * R);
            EXPECT_EQ(work.left(32), header);
        }
    }
}

} // namespace
