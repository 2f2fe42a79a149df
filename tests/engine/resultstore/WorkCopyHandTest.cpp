// Another member's hand on the work copy's name while A's run stores its rows, as
// two real accounts on a group folder set up as the README says (owned by the
// administrator, 2775, mask 002). A member can always remove or replace a file of
// a group folder that is not sticky; the running program must not lose what it
// holds for that: every row reaches the result file, and A is told what happened
// and how many rows the work copy kept.
#include "analysis/results/ResultFixture.h"
#include "engine/run/ResultFilesSink.h"

#include "common/TwoAccounts.h"
#include "common/WorkCopyBytes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tav;
using namespace tav::test;

namespace {

constexpr qint64 R = TResPointRec::Size;
// Must stay above 12, because the run is split into rows 1 to 12 and 13 to kRows around B's turn.
// The cases that act after the run expect this same 24 as rowsKept.
constexpr int kRows = 24;

// Own0664 and Own0644 differ only in mode: group members may write the first, while the second is
// read-only for A, who is not its owner.
enum class Hand { Remove, Own0664, Own0644, Link };
enum class When { DuringRun, BeforeSave, BeforeClose };

// One row of the table below. The text in what also becomes the test's name, through CaseName at
// the end of the file.
struct HandCase {
    const char* what;
    Hand hand;
    When when;
    int rowsKept;       // the rows A is told the work copy kept
    const char* reason; // part of what A is told
};

// rowsKept follows from the moment B acts: during the run only store(1, 12) has finished, so 12;
// before the save or the close store(13, 24) has finished too, so 24. The "B" inside a reason is a
// placeholder that the test swaps for the real account name before comparing.
const HandCase kHandCases[] = {
    {.what = "rm during the run", .hand = Hand::Remove, .when = When::DuringRun, .rowsKept = 12,
     .reason = "it was removed while the results were open"},
    {.what = "his 0664 file renamed over during the run", .hand = Hand::Own0664, .when = When::DuringRun,
     .rowsKept = 12, .reason = "another file (of the account \"B\") was put in its place"},
    {.what = "his 0644 file renamed over during the run", .hand = Hand::Own0644, .when = When::DuringRun,
     .rowsKept = 12, .reason = "another file (of the account \"B\") was put in its place"},
    {.what = "his link renamed over during the run", .hand = Hand::Link, .when = When::DuringRun, .rowsKept = 12,
     .reason = "a link (of the account \"B\") was put in its place"},
    {.what = "rm before the save", .hand = Hand::Remove, .when = When::BeforeSave, .rowsKept = 24,
     .reason = "it was removed while the results were open"},
    {.what = "his 0664 file renamed over before the close", .hand = Hand::Own0664, .when = When::BeforeClose,
     .rowsKept = 24, .reason = "another file (of the account \"B\") was put in its place"},
    {.what = "his link renamed over before the close", .hand = Hand::Link, .when = When::BeforeClose, .rowsKept = 24,
     .reason = "a link (of the account \"B\") was put in its place"},
};

// What B does in the shell, in a process of his own.
QString byHand(Hand hand, const QByteArray& work, const QByteArray& mine, const QByteArray& target) {
    // The mode is set with fchmod because open's 0666 passes through the umask: under 002 it gives
    // 0664, and 0644 could not be had that way.
    const auto ownFile = [](const QByteArray& path, mode_t mode) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const QByteArray bytes = "B's own bytes\n";
        const bool ok = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() &&
                        ::fchmod(fd, mode) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    };
    switch (hand) {
    case Hand::Remove:
        return ::unlink(work.constData()) == 0 ? QStringLiteral("done") : QString::fromLocal8Bit(std::strerror(errno));
    case Hand::Own0664:
    case Hand::Own0644:
        if (!ownFile(mine, hand == Hand::Own0664 ? 0664 : 0644))
            return QStringLiteral("no file of his");
        // rename swaps the directory entry in one step, so the name is never absent in between,
        // and a process that already has the old file open goes on using that old file.
        return ::rename(mine.constData(), work.constData()) == 0 ? QStringLiteral("done")
                                                                 : QString::fromLocal8Bit(std::strerror(errno));
    case Hand::Link:
        // The link is made under B's own name first and then renamed. rename moves the link itself
        // and does not follow it, so the work copy's name ends up pointing at target.
        if (!ownFile(target, 0664) || ::symlink(target.constData(), mine.constData()) != 0)
            return QStringLiteral("no link of his");
        return ::rename(mine.constData(), work.constData()) == 0 ? QStringLiteral("done")
                                                                 : QString::fromLocal8Bit(std::strerror(errno));
    }
    return {};
}

// Runs the event loop until count dialogs were shown or 60 seconds are over. A timeout is not
// reported here; the caller finds the message missing in its own checks. The last call handles
// events still queued when the loop ends.
void waitForShown(const ScriptedDialogs& dialogs, int count) {
    QDeadlineTimer deadline(60000);
    while (dialogs.shown.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
}

class WorkCopyHand : public ::testing::TestWithParam<HandCase> {};

// Two accounts take part: B in a forked process that acts once, and A through runAs, which stores
// the rows. Two pipes put their steps in a fixed order. A's part reports by returning one string,
// and the expectations at the end examine that string and the files left on disk.
TEST_P(WorkCopyHand, EveryRowReachesTheResultFileAndASeesWhatHappened) {
    const HandCase& c = GetParam();
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    TextTable::instance();
    // AppDir() refers to a shared setting, so its value is kept here and put back once A's part is
    // over.
    const QString savedAppDir = AppDir();
    AppDir() = acc.data();
    acc.makeFolder(QStringLiteral("Results"), acc.a());
    acc.makeFolder(QStringLiteral("Backup"), acc.a());
    const QString file = acc.dataFile(QStringLiteral("Results/run.rsf"));
    const QString work = WorkCopyName(file);
    const QByteArray workName = QFile::encodeName(work);
    const QByteArray mine = QFile::encodeName(acc.dataFile(QStringLiteral("Results/mine")));
    const QByteArray target = QFile::encodeName(acc.dataFile(QStringLiteral("Results/his.txt")));

    // B waits for A's word, acts, and says how it went.
    int go[2], done[2];
    // go carries the single byte that lets B act, done carries B's answer back. B answers once and
    // exits, so a case can have one turn only.
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    const gid_t group = acc.group();
    const uid_t b = acc.b();
    // B is forked before A's part starts, while the process still has the rights needed to change
    // to another account.
    const pid_t byB = ::fork();
    ASSERT_GE(byB, 0);
    if (byB == 0) {
        ::close(go[1]);
        ::close(done[0]);
        char word = 0;
        const gid_t groups[] = {group};
        QByteArray said = "B could not become the account";
        // The order matters: groups and group id go first, since after setresuid the process may
        // no longer change them. The read then blocks until A's word. If all write ends are closed
        // without one, it returns 0 and B exits without touching the file.
        if (::setgroups(1, groups) == 0 && ::setresgid(group, group, group) == 0 && ::setresuid(b, b, b) == 0 &&
            ::read(go[0], &word, 1) == 1) {
            ::umask(002);
            said = byHand(c.hand, workName, mine, target).toUtf8();
        }
        (void)!::write(done[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(done[1]);

    QStringList names;
    for (int k = 1; k <= kRows; ++k)
        names << QStringLiteral("S%1").arg(k);
    // Each way out returns a text, so an early failure shows up as a string that does not begin
    // with "B: done; told: ".
    const QString got = acc.runAs(acc.a(), [&] {
        ::umask(002);
        ScriptedDialogs dialogs;
        Host host;
        host.dir = acc.dataFile(QStringLiteral("Results"));
        CurrentUserName() = QStringLiteral("anna");
        DecimalSeparator() = u'.';
        QString said;
        // Blocks until B has answered, so his act is complete before A's next step and no timing
        // is involved. It returns true even if the act failed; the error text is then in said and
        // fails the check for "B: done". Reading one byte less than the zeroed buffer keeps the
        // text terminated.
        const auto bsTurn = [&] {
            char buf[256] = {};
            if (::write(go[1], "g", 1) != 1 || ::read(done[0], buf, sizeof buf - 1) <= 0)
                return false;
            said = QString::fromUtf8(buf);
            return true;
        };
        {
            // This scope destroys rf before the dialog texts are gathered, while dialogs and host,
            // declared outside, outlive it.
            ResultFiles rf(1, host, acc.dataFile(QStringLiteral("Recentfiles.ini")));
            // Queued ahead of NewResultsFile as the answer to its question for a name; it matches
            // the run.rsf that is saved and checked later.
            dialogs.inputs.enqueue(QStringLiteral("run"));
            QString name;
            if (!rf.NewResultsFile(name, true))
                return QStringLiteral("no new file");
            rf.CurrentResFile = name;
            TMethodRec method;
            method.MthName = "Method A";
            ResultFilesSink::Source source;
            source.Method = [&] { return method; };
            ResultFilesSink sink(rf, source);
            std::vector<TPlotData> pts(20);
            // The rows of the run, each stored and backed up as the evaluation does.
            const auto store = [&](int from, int to) {
                for (int k = from; k <= to; ++k) {
                    TTreeItem* item = sink.AddResultItem(-1);
                    const TTreeItem row = sampleRow(QStringLiteral("S%1").arg(k), k, 0.5);
                    // Only attributes are copied, so the item keeps the id and parent it got from
                    // AddResultItem. The id is passed on as the record's number and must follow
                    // the rows already stored.
                    item->Attribute1 = row.Attribute1;
                    item->Attribute2 = row.Attribute2;
                    item->Attribute3 = row.Attribute3;
                    item->Attribute4 = row.Attribute4;
                    item->Attribute5 = row.Attribute5;
                    item->Attribute6 = row.Attribute6;
                    item->Attribute7 = row.Attribute7;
                    item->Attribute8 = row.Attribute8;
                    item->Attribute9 = row.Attribute9;
                    item->Attribute12 = row.Attribute12;
                    item->Attribute13 = row.Attribute13;
                    item->Attribute14 = item->Attribute15 = item->Attribute16 = kNoValue;
                    item->Attribute17 = item->Attribute18 = item->Attribute22 = item->Attribute23 = kNoValue;
                    sink.WriteResultRecord(false, *item, 0, item->GetId(), pts.data(), int(pts.size()));
                    sink.BackupResultFile();
                }
            };
            try {
                store(1, 12);
                // There is no wait for the backup before this turn, so B may act while the backup
                // of row 12 is still under way.
                if (c.when == When::DuringRun && !bsTurn())
                    return QStringLiteral("B gave no word");
                store(13, kRows);
                rf.WaitForBackup();
                if (c.when == When::BeforeSave && !bsTurn())
                    return QStringLiteral("B gave no word");
                // The BeforeClose cases skip this save, so there the close below has to bring the
                // rows into the result file.
                if (c.when != When::BeforeClose && !rf.SaveResultFile(file))
                    return QStringLiteral("not saved");
                if (c.when == When::BeforeClose && !bsTurn())
                    return QStringLiteral("B gave no word");
                // The program's close: its slot's work copy at its name, then the listed files.
                rf.WaitForBackup();
                rf.KeepWorkCopyAtName();
            } catch (const std::exception& e) {
                // Even when B succeeded, this text has "raised" where "told" is expected, so an
                // exception fails the test.
                return QStringLiteral("B: %1; raised: %2").arg(said, QString::fromUtf8(e.what()));
            }
            waitForShown(dialogs, 1);
            const ShutDownOutcome out = ShutDownTavorineResults(rf.Registry());
            if (!out.unsure.isEmpty() || !out.held.isEmpty() || !out.failed.isEmpty())
                return QStringLiteral("left at close: %1").arg(out.unsureWhy.join(' '));
        }
        // Other dialogs are left out, so the later count of one message concerns the work copy
        // alone.
        QStringList told;
        for (const QString& t : dialogs.texts())
            if (t.contains(QStringLiteral("work copy")))
                told << t;
        return QStringLiteral("B: %1; told: %2").arg(said, told.join(QStringLiteral(" | ")));
    });
    ::close(go[1]);
    ::close(done[0]);
    // Closing the parent's pipe ends first lets a B that never got his word see the end of the
    // pipe and exit, so this wait can finish.
    int status = 0;
    ::waitpid(byB, &status, 0);
    AppDir() = savedAppDir;

    const std::string text = got.toStdString();
    EXPECT_TRUE(got.startsWith(QStringLiteral("B: done; told: "))) << text;
    // Told once, why, and the rows counted in the work copy made anew.
    EXPECT_EQ(got.count(QStringLiteral("The work copy \"")), 1) << text;
    EXPECT_TRUE(got.contains(QString::fromLatin1(c.reason).replace(QStringLiteral("\"B\""),
                                                                    QLatin1Char('"') + acc.nameB() + '"')))
        << text;
    EXPECT_TRUE(got.contains(QStringLiteral("holding all %1 rows stored so far; nothing is lost.").arg(c.rowsKept)))
        << text;
    // `bzip2 -dc` of the result file: 24 of 24 rows, in their order.
    EXPECT_EQ(RecordNames(ExpandedByBzip2(file)).join(',').toStdString(), names.join(',').toStdString());
    // Nothing of A's went into B's files, nor through his link.
    if (c.hand == Hand::Link) {
        // Had A written through the link, the bytes would have landed in this target file.
        QFile his(QString::fromLocal8Bit(target));
        ASSERT_TRUE(his.open(QIODevice::ReadOnly));
        EXPECT_EQ(his.readAll(), QByteArray("B's own bytes\n"));
    }
    // B's own file or link is not A's to remove: it stands beside, as B left it.
    if (c.hand != Hand::Remove) {
        const QByteArray kept = workName + ".kept";
        struct stat ks {};
        // lstat looks at the entry itself; stat would follow B's link and report on its target.
        ASSERT_EQ(::lstat(kept.constData(), &ks), 0) << text;
        EXPECT_EQ(ks.st_uid, acc.b());
        EXPECT_EQ(S_ISLNK(ks.st_mode), c.hand == Hand::Link);
        if (c.hand != Hand::Link) {
            QFile his(QString::fromLocal8Bit(kept));
            ASSERT_TRUE(his.open(QIODevice::ReadOnly));
            EXPECT_EQ(his.readAll(), QByteArray("B's own bytes\n"));
        }
        EXPECT_TRUE(got.contains(QStringLiteral("is kept"))) << text;
    }
    struct stat st {};
    // The name may be gone after the close, which is fine. If something is there, lstat reports
    // its own owner, so a link left by B would not pass as A's file.
    if (::lstat(workName.constData(), &st) == 0) {
        EXPECT_EQ(st.st_uid, acc.a()) << "a work copy left at the name is A's";
    }
}

// gtest needs a distinct name for each case, so two rows of the table must not share the same
// what.
INSTANTIATE_TEST_SUITE_P(Cases, WorkCopyHand, ::testing::ValuesIn(kHandCases),
                         [](const auto& info) { return CaseName(info.param.what); });

} // namespace
