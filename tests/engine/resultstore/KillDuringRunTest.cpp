#include "analysis/results/ResultFixture.h"
#include "engine/run/ResultFilesSink.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <random>
#include <unistd.h>

using namespace tav;
using namespace tav::test;

namespace {

constexpr qint64 R = TResPointRec::Size;
constexpr int kStartRows = 120;

class KillDuringRun : public ResultTest {
protected:
    static void fill(TTreeItem& item, int k) {
        const TTreeItem r = row(QStringLiteral("K%1").arg(k), k, k * 0.5);
        for (int a = 1; a <= 24; ++a)
            item.SetAttribute(a, r.Attribute(a));
        item.Attribute21 = r.Attribute21;
    }
    static std::vector<TPlotData> signal(int k) {
        std::vector<TPlotData> raw(MaxRawData);
        for (int i = 0; i < MaxRawData; ++i)
            raw[size_t(i)] = {float(i) / 4, float((i * 7 + k) % 101) * 0.01f};
        return raw;
    }
    static void say(const QByteArray& line) {
        const QByteArray l = line + '\n';
        (void)!::write(1, l.constData(), size_t(l.size()));
    }
};

// Run by the test below in a process of its own: reopens the result file as a
// restarted program does and stores one result after another, each followed by
// its backup, until it is killed.
TEST_F(KillDuringRun, Child) {
    const QString dir = qEnvironmentVariable("TAV_STORE_KILL_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "started by KillDuringRun.ResultsWrittenBeforeAKillSurviveIt";
    AppDir() = dir;
    host.dir = dir + "/Results";
    ResultFiles rf(1, host, dir + "/Recentfiles.ini");
    const QString file = host.dir + "/kill.rsf";
    ASSERT_TRUE(rf.LoadResultFile(file));
    ResultFilesSink sink(rf);
    for (;;) {
        TTreeItem* item = sink.AddResultItem(-1);
        fill(*item, item->GetId());
        const auto raw = signal(item->GetId());
        sink.WriteResultRecord(false, *item, 0, item->GetId(), raw.data(), MaxRawData);
        say("stored " + QByteArray::number(item->GetId()));
        sink.BackupResultFile();
        rf.WaitForBackup();
        say("backed " + QByteArray::number(item->GetId()));
    }
}

// A kill at any instant loses at most the result in flight: the next start opens
// every result stored before it, and the backup holds at least every result whose
// backup had ended, as a prefix of the work copy that the bzip2 tool expands.
TEST_F(KillDuringRun, ResultsWrittenBeforeAKillSurviveIt) {
    const QString file = res("kill.rsf");
    const QString bak = tmp.file("Backup/kill.bak");
    {
        ResultFiles rf(1, host, registryFile());
        for (int k = 1; k <= kStartRows; ++k)
            write(rf, file, row("S", k, k), 0, k, false, 3600);
        rf.CurrentResFile = file;
        rf.SaveResultFile(file);
    }
    std::mt19937 gen(17);
    int lastStored = kStartRows, backedRounds = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAV_STORE_KILL_DIR", tmp.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=KillDuringRun.Child"});
        ASSERT_TRUE(child.waitForStarted());
        // Wait until results flow (every other round until a backup has ended as
        // well), then kill at a random instant.
        const QByteArray flowing = round % 2 ? "backed" : "stored";
        QByteArray out;
        for (int waited = 0; !out.contains(flowing) && waited < 120000; waited += 20) {
            child.waitForReadyRead(20);
            out += child.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains(flowing)) << out.toStdString();
        QThread::msleep(gen() % 1500);
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(60000));
        out += child.readAllStandardOutput();

        int stored = 0, backed = 0;
        const QRegularExpression line(QStringLiteral("^(stored|backed) (\\d+)$"), QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(QString::fromLatin1(out)); it.hasNext();) {
            const auto m = it.next();
            (m.captured(1) == "stored" ? stored : backed) = m.captured(2).toInt();
        }
        ASSERT_GT(stored, lastStored);
        lastStored = stored;
        backedRounds += backed > 0 ? 1 : 0;

        // Every result stored before the kill, and at most the one in flight more.
        const QByteArray work = readFile(WorkCopyName(file));
        const qint64 records = (work.size() - 32) / R;
        EXPECT_GE(records, stored);
        EXPECT_LE(records, stored + 1);
        {
            ResultFiles reopened(1, host, registryFile());
            ASSERT_TRUE(reopened.LoadResultFile(file));
            EXPECT_EQ(reopened.Tree().CountNodes() - 1, records);
        }

        EXPECT_EQ(QProcess::execute("bzip2", {"-t", bak}), 0);
        const QByteArray backup = toolExpand(bak);
        EXPECT_EQ((backup.size() - 32) % R, 0);
        EXPECT_GE((backup.size() - 32) / R, std::max(backed, kStartRows));
        EXPECT_TRUE(work.startsWith(backup));
    }
    EXPECT_GT(backedRounds, 0);
}

} // namespace
