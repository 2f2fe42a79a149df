// What the user reads when a work copy is made anew or a backup cannot start: each
// work copy told of by its exact name, what was moved aside named for what it is
// (a file or a link), and names from disk shown escaped.
#include "ResultFixture.h"

#include "platform/OwnFiles.h"
#include "platform/Paths.h"

#include "common/TwoAccounts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tav;
using namespace tav::test;

namespace {

class RenewalTell : public ResultTest {};

// Two result files whose names differ only in case are two files, each with its own
// work copy: a second work copy made anew is told of as the first was.
TEST_F(RenewalTell, WorkCopiesDifferingOnlyInCaseAreEachToldOf) {
    ResultFiles rf(1, host, registryFile());
    int told = 0;
    for (const QString& name : {QStringLiteral("run.rsf"), QStringLiteral("Run.rsf")}) {
        SCOPED_TRACE(name.toStdString());
        const QString file = res(name);
        rf.CurrentResFile = file;
        write(rf, file, row("S", 1, 1), 0, 1);
        ASSERT_TRUE(QFile::remove(WorkCopyName(file)));
        write(rf, file, row("S", 2, 2), 0, 2);
        QCoreApplication::processEvents();
        int now = 0;
        for (const QString& t : dialogs.texts())
            if (t.startsWith(QStringLiteral("The work copy \"%1\"").arg(WorkCopyName(file))))
                ++now;
        EXPECT_EQ(now, 1);
        ++told;
        EXPECT_EQ(ResultRowCount(QFileInfo(WorkCopyName(file)).size()), 2);
    }
    EXPECT_EQ(int(dialogs.texts().size()), told);
}

// A name from disk with hidden characters in a backup's message is shown escaped.
TEST_F(RenewalTell, ABackupsMessageShowsTheWorkCopysNameEscaped) {
    ResultFiles rf(1, host, registryFile());
    const QString file = res(QStringLiteral("ab\u202Ecd\u2028ef.rsf"));
    try {
        rf.BackupResultFile(file);
        FAIL() << "a missing work copy is said at once";
    } catch (const RecordError& e) {
        EXPECT_TRUE(e.text().contains(ShownName(WorkCopyName(file)))) << e.text().toStdString();
        EXPECT_FALSE(e.text().contains(QChar(0x202E))) << e.text().toStdString();
        EXPECT_FALSE(e.text().contains(QChar(0x2028))) << e.text().toStdString();
    }
}

// The work copy's texts logged while another member swaps his file and his link in
// turn at its name: each names what it kept as what the kept name holds.
QStringList g_logged;
void catchResults(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (type == QtWarningMsg && ctx.category && QLatin1String(ctx.category) == QLatin1String("tav.results"))
        g_logged << msg;
}

TEST(RenewalTellRace, WhatWasKeptIsCalledALinkOrAFileByWhatItIs) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    TextTable::instance();
    const QString savedAppDir = AppDir();
    AppDir() = acc.data();
    acc.makeFolder(QStringLiteral("Results"), acc.a());
    acc.writePrivate(QStringLiteral("a.txt"), "A's private bytes");
    const QString file = acc.dataFile(QStringLiteral("Results/run.rsf"));
    const QByteArray work = QFile::encodeName(WorkCopyName(file));
    const QByteArray to = QFile::encodeName(acc.privateFile(QStringLiteral("a.txt")));
    const QByteArray lnk = work + ".lnk", plain = work + ".plain";

    // B swaps from A's word until A's second word.
    int go[2], done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    const gid_t group = acc.group();
    const uid_t b = acc.b();
    const pid_t byB = ::fork();
    ASSERT_GE(byB, 0);
    if (byB == 0) {
        ::close(go[1]);
        ::close(done[0]);
        const gid_t groups[] = {group};
        long swaps = -1;
        char word = 0;
        if (::setgroups(1, groups) == 0 && ::setresgid(group, group, group) == 0 && ::setresuid(b, b, b) == 0 &&
            ::read(go[0], &word, 1) == 1) {
            ::umask(002);
            pollfd stop{go[0], POLLIN, 0};
            for (swaps = 0; ::poll(&stop, 1, 0) == 0; ++swaps) {
                ::symlink(to.constData(), lnk.constData());
                ::rename(lnk.constData(), work.constData());
                const int fd = ::open(plain.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
                if (fd >= 0)
                    ::close(fd);
                ::rename(plain.constData(), work.constData());
            }
        }
        (void)!::write(done[1], &swaps, sizeof swaps);
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(done[1]);

    const QString got = acc.runAs(acc.a(), [&] {
        ::umask(002);
        ScriptedDialogs dialogs;
        Host host;
        host.dir = acc.dataFile(QStringLiteral("Results"));
        CurrentUserName() = QStringLiteral("anna");
        DecimalSeparator() = u'.';
        ResultFiles rf(1, host, acc.dataFile(QStringLiteral("Recentfiles.ini")));
        rf.CurrentResFile = file;
        TMethodRec m;
        m.MthName = "Method A";
        TCalibrationRec cal;
        std::vector<TPlotData> pts(10);
        for (int k = 1; k <= 3; ++k)
            rf.WriteResultRecord(file, false, sampleRow(QStringLiteral("S%1").arg(k), k, 1), 0, k, m, 1.0f, cal,
                                 pts.data(), int(pts.size()));
        g_logged.clear();
        const QtMessageHandler old = qInstallMessageHandler(&catchResults);
        (void)!::write(go[1], "g", 1);
        // Until 100 renewals (kept names can take 1000), or a bounded time passed.
        QDeadlineTimer bound(30000);
        while (g_logged.size() < 100 && !bound.hasExpired()) {
            try {
                rf.KeepWorkCopyAtName();
            } catch (const std::exception&) {
            }
        }
        (void)!::write(go[1], "s", 1);
        long swaps = -1;
        (void)!::read(done[0], &swaps, sizeof swaps);
        qInstallMessageHandler(old);
        // Each text against what its kept name holds.
        static const QRegularExpression kept(
            QStringLiteral("(another file|a link) \\(of the account \"[^\"]*\"\\) was put in its place; (?:that file is "
                           "kept unchanged|it is not followed, and it is kept) as \"([^\"]*)\""));
        int files = 0, links = 0, wrong = 0;
        QString firstWrong;
        for (const QString& text : g_logged) {
            const QRegularExpressionMatch mt = kept.match(text);
            if (!mt.hasMatch())
                continue;
            struct stat st {};
            if (::lstat(QFile::encodeName(mt.captured(2)).constData(), &st) != 0)
                continue;
            const bool saysLink = mt.captured(1) == QLatin1String("a link");
            (saysLink ? links : files)++;
            if (saysLink != S_ISLNK(st.st_mode)) {
                ++wrong;
                if (firstWrong.isEmpty())
                    firstWrong = text;
            }
        }
        return QStringLiteral("swaps %1; kept %2; wrong %3 of %4 files, %5 links %6")
            .arg(swaps > 0 ? QStringLiteral("made") : QStringLiteral("none"))
            .arg(files + links > 0 ? QStringLiteral("some") : QStringLiteral("none"))
            .arg(wrong)
            .arg(files)
            .arg(links)
            .arg(firstWrong);
    });
    ::close(go[1]);
    ::close(done[0]);
    int status = 0;
    ::waitpid(byB, &status, 0);
    AppDir() = savedAppDir;
    const std::string text = got.toStdString();
    EXPECT_TRUE(got.startsWith(QStringLiteral("swaps made; kept some; wrong 0 of "))) << text;
}

} // namespace
