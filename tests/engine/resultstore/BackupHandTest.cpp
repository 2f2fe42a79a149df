// Another member's hand at the names a run saves to, as two real accounts on a group
// folder set up as the README says (owned by the administrator, 2775, umask 002):
// his file renamed over the result file, his file or link at the backup's name or
// its companion's. The result file and its backup stay A's own, of A's group mode;
// his files are kept unchanged beside them; every row reaches the result file; A is
// told where his file is kept, and of a backup that could not be made, once.
#include "analysis/results/ResultFixture.h"
#include "analysis/results/SliceCache.h"
#include "engine/run/ResultFilesSink.h"

#include "common/TwoAccounts.h"
#include "common/WorkCopyBytes.h"

#include <QCoreApplication>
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

// A's run and the list of names expected at the end both count to this, so the rows S1 to S24 stay
// in step when it changes.
constexpr int kRows = 24;
const QByteArray kHisBytes = "B's own bytes\n";

// A file that cannot be opened gives "missing" rather than empty bytes, so a comparison with
// kHisBytes fails with a telling value.
QByteArray bytesOf(const QByteArray& path) {
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
}

enum class Hand { FileOverResult, FileAtBackup, FileAtCompanion, LinkAtBackup };
// BeforeRun is done in full before A starts. BeforeSave comes after A's 24 rows are stored and
// backed up, just before SaveResultFile.
enum class When { BeforeRun, BeforeSave };

struct HandCase {
    const char* what;
    Hand hand;
    When when;
    // Set exactly, whatever the umask, and for the kept files compared again at the end. In the
    // link cases it is the mode of the file the link points to.
    mode_t mode; // of his file
};

const HandCase kCases[] = {
    {.what = "his 0666 file renamed over the result file before the save", .hand = Hand::FileOverResult,
     .when = When::BeforeSave, .mode = 0666},
    {.what = "his 0600 file renamed over the result file before the save", .hand = Hand::FileOverResult,
     .when = When::BeforeSave, .mode = 0600},
    {.what = "his 0664 file at the backup's name", .hand = Hand::FileAtBackup, .when = When::BeforeRun, .mode = 0664},
    {.what = "his 0644 file at the backup's name", .hand = Hand::FileAtBackup, .when = When::BeforeRun, .mode = 0644},
    {.what = "his 0664 file at the companion's name", .hand = Hand::FileAtCompanion, .when = When::BeforeRun,
     .mode = 0664},
    {.what = "his 0644 file at the companion's name", .hand = Hand::FileAtCompanion, .when = When::BeforeRun,
     .mode = 0644},
    {.what = "his link at the backup's name before the run", .hand = Hand::LinkAtBackup, .when = When::BeforeRun,
     .mode = 0664},
    {.what = "his link at the backup's name before the save", .hand = Hand::LinkAtBackup, .when = When::BeforeSave,
     .mode = 0664},
};

// Encoded paths for the POSIX calls, worked out before the fork so that both processes use the
// same ones. `mine` is where B prepares his file or link before renaming it into place; `his` is
// the file his link points to.
struct Names {
    QByteArray result, backup, companion, his, mine;
};

// What B does in the shell.
QString byHand(const HandCase& c, const Names& n) {
    // The mode needs fchmod because open's 0666 is cut by the umask: under 002 it would give 0664,
    // and the 0666 case would not be tested. A short write counts as failure.
    const auto ownFile = [&](const QByteArray& path) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const bool ok = fd >= 0 && ::write(fd, kHisBytes.constData(), size_t(kHisBytes.size())) == kHisBytes.size() &&
                        ::fchmod(fd, c.mode) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    };
    // A rename needs write permission on the folder, not on the file it replaces, which is how B
    // can displace a file of A's. It moves a link itself, not the link's target. On failure the
    // system's error text is returned and ends up in the test's message.
    const auto put = [&](const QByteArray& at) {
        return ::rename(n.mine.constData(), at.constData()) == 0 ? QStringLiteral("done")
                                                                 : QString::fromLocal8Bit(std::strerror(errno));
    };
    switch (c.hand) {
    case Hand::FileOverResult:
        return ownFile(n.mine) ? put(n.result) : QStringLiteral("no file of his");
    case Hand::FileAtBackup:
        return ownFile(n.mine) ? put(n.backup) : QStringLiteral("no file of his");
    case Hand::FileAtCompanion:
        return ownFile(n.mine) ? put(n.companion) : QStringLiteral("no file of his");
    case Hand::LinkAtBackup:
        // The target is made first, so the link never dangles, and a backup written through it
        // would show as changed bytes in his file.
        if (!ownFile(n.his) || ::symlink(n.his.constData(), n.mine.constData()) != 0)
            return QStringLiteral("no link of his");
        return put(n.backup);
    }
    return {};
}

class BackupHand : public ::testing::TestWithParam<HandCase> {};

TEST_P(BackupHand, TheResultFileAndItsBackupStayTheUsersAndHisFilesAreKept) {
    const HandCase& c = GetParam();
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    TextTable::instance();
    // AppDir() gives a reference to a setting that outlives this test, so the old value is put
    // back once A's part is over.
    const QString savedAppDir = AppDir();
    AppDir() = acc.data();
    acc.makeFolder(QStringLiteral("Results"), acc.a());
    acc.makeFolder(QStringLiteral("Backup"), acc.a());
    const QString file = acc.dataFile(QStringLiteral("Results/run.rsf"));
    // This name and the companion's come from the program's own functions, so the test follows the
    // naming rule instead of repeating it.
    const QString bak = BackupName(file);
    Names n;
    n.result = QFile::encodeName(file);
    n.backup = QFile::encodeName(bak);
    n.companion = QFile::encodeName(SliceCache::SpareName(bak));
    n.his = QFile::encodeName(acc.dataFile(QStringLiteral("Backup/his.txt")));
    n.mine = QFile::encodeName(acc.dataFile(QStringLiteral("Backup/mine")));

    if (c.when == When::BeforeRun)
        ASSERT_EQ(acc.runAs(acc.b(), [&] { return byHand(c, n); }), QStringLiteral("done"));

    // B waits for A's word, acts, and says how it went.
    int go[2], done[2];
    // `go` carries one letter from A to B, `done` carries B's answer back.
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    const gid_t group = acc.group();
    const uid_t b = acc.b();
    const pid_t byB = ::fork();
    ASSERT_GE(byB, 0);
    // The child drops the pipe ends it does not use. If it kept the writing end of `go`, its own
    // read could never see the end of the pipe when A stops early.
    if (byB == 0) {
        ::close(go[1]);
        ::close(done[0]);
        char word = 0;
        const gid_t groups[] = {group};
        // This answer stands if a step of the change of account fails or the pipe closes without a
        // word.
        QByteArray said = "B could not become the account";
        // Groups first, then group, then user: once the user id is no longer root's, the other two
        // calls would be refused. The read comes last, so B is already himself while he waits.
        if (::setgroups(1, groups) == 0 && ::setresgid(group, group, group) == 0 && ::setresuid(b, b, b) == 0 &&
            ::read(go[0], &word, 1) == 1) {
            ::umask(002);
            // 'g' means act, any other letter only gets an answer, since A waits for one in both
            // cases.
            said = word == 'g' ? byHand(c, n).toUtf8() : QByteArray("not asked");
        }
        (void)!::write(done[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(done[1]);

    // A's part reports in one line, such as "B: done; saved 1; told 0: ", which is checked below.
    // An early return gives a reason instead, which fails those checks and is printed with them.
    const QString got = acc.runAs(acc.a(), [&] {
        ::umask(002);
        ScriptedDialogs dialogs;
        Host host;
        host.dir = acc.dataFile(QStringLiteral("Results"));
        CurrentUserName() = QStringLiteral("anna");
        DecimalSeparator() = u'.';
        // Stays "done" where B acted before the run, as that was asserted above; his answer "not
        // asked" is read and dropped.
        QString said = QStringLiteral("done");
        // Blocks until B has finished, so the save cannot overtake his rename. At most 255 bytes
        // are read into a zeroed buffer, which keeps the text terminated.
        const auto bsTurn = [&](char word) {
            char buf[256] = {};
            if (::write(go[1], &word, 1) != 1 || ::read(done[0], buf, sizeof buf - 1) <= 0)
                return false;
            if (word == 'g')
                said = QString::fromUtf8(buf);
            return true;
        };
        bool saved = false;
        {
            ResultFiles rf(1, host, acc.dataFile(QStringLiteral("Recentfiles.ini")));
            dialogs.inputs.enqueue(QStringLiteral("run"));
            QString name;
            if (!rf.NewResultsFile(name, true))
                return QStringLiteral("no new file");
            rf.CurrentResFile = name;
            TMethodRec method;
            method.MthName = "Method A";
            ResultFilesSink::Source source;
            // Holds `method` by reference, so `method` must outlive the sink; it is declared first
            // for that.
            source.Method = [&] { return method; };
            ResultFilesSink sink(rf, source);
            std::vector<TPlotData> pts(20);
            try {
                // The rows of the run, each stored and backed up as the evaluation does.
                for (int k = 1; k <= kRows; ++k) {
                    TTreeItem* item = sink.AddResultItem(-1);
                    const TTreeItem row = sampleRow(QStringLiteral("S%1").arg(k), k, 0.5);
                    // Copied field by field, so that the item keeps the identity the sink gave it,
                    // which is passed on as GetId() below.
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
                    // One backup per row: a file or link put there before the run is in the way
                    // from the first of 24 on, yet A must be told only once.
                    sink.BackupResultFile();
                    // Each backup ends before the next row, as a run's rows come seconds apart.
                    rf.WaitForBackup();
                    QCoreApplication::processEvents();
                }
                // The letter is sent in every case, so that B's process always gets its word and
                // ends.
                if (!bsTurn(c.when == When::BeforeSave ? 'g' : 'n'))
                    return QStringLiteral("B gave no word");
                saved = rf.SaveResultFile(file);
                rf.WaitForBackup();
                QCoreApplication::processEvents();
            } catch (const std::exception& e) {
                // An exception becomes part of the report, with B's own result beside it.
                return QStringLiteral("B: %1; raised: %2").arg(said, QString::fromUtf8(e.what()));
            }
            // Done while `rf` still exists; a file left unsure, held or failed at closing replaces
            // the normal report.
            const ShutDownOutcome out = ShutDownTavorineResults(rf.Registry());
            if (!out.unsure.isEmpty() || !out.held.isEmpty() || !out.failed.isEmpty())
                return QStringLiteral("left at close: %1").arg(out.unsureWhy.join(' '));
        }
        // Counted after `rf` is gone, so a message given while closing counts too. Only texts with
        // the word "backup" are taken.
        QStringList told;
        for (const QString& t : dialogs.texts())
            if (t.contains(QStringLiteral("backup")))
                told << t;
        return QStringLiteral("B: %1; saved %2; told %3: %4")
            .arg(said)
            .arg(int(saved))
            .arg(told.size())
            .arg(told.join(QStringLiteral(" | ")));
    });
    ::close(go[1]);
    ::close(done[0]);
    // The pipe ends are closed before this wait: had A returned without giving his word, B's read
    // then ends with 0 and he exits, instead of both waiting for ever.
    int status = 0;
    ::waitpid(byB, &status, 0);
    AppDir() = savedAppDir;

    const std::string text = got.toStdString();
    QStringList names;
    for (int k = 1; k <= kRows; ++k)
        names << QStringLiteral("S%1").arg(k);
    // `bzip2 -dc` of the result file: 24 of 24 rows, in their order; the file is A's, of the group's mode.
    EXPECT_EQ(RecordNames(ExpandedByBzip2(file)).join(',').toStdString(), names.join(',').toStdString()) << text;
    // lstat looks at the name itself, so a link left there would not pass for the file it points
    // to.
    struct stat st {};
    ASSERT_EQ(::lstat(n.result.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, acc.a());
    // 0664 is 0666 less the umask 002. The mask 07777 leaves out the file type bits.
    EXPECT_EQ(st.st_mode & 07777, 0664u) << std::oct << (st.st_mode & 07777);

    switch (c.hand) {
    case Hand::FileOverResult:
        EXPECT_TRUE(got.startsWith(QStringLiteral("B: done; saved 1; told 0"))) << text;
        break;
    case Hand::FileAtBackup:
    case Hand::FileAtCompanion: {
        // His file kept unchanged beside, his; A told where, once.
        const QByteArray at = c.hand == Hand::FileAtBackup ? n.backup : n.companion;
        // The kept file has ".kept" after the full name it stood at, whether backup or companion.
        const QByteArray kept = at + ".kept";
        struct stat ks {};
        ASSERT_EQ(::lstat(kept.constData(), &ks), 0) << text;
        EXPECT_EQ(ks.st_uid, acc.b());
        EXPECT_EQ(ks.st_mode & 07777, c.mode);
        EXPECT_EQ(bytesOf(kept), kHisBytes);
        EXPECT_TRUE(got.startsWith(QStringLiteral("B: done; saved 1; told 1: "))) << text;
        EXPECT_TRUE(got.contains(QStringLiteral("belongs to the account \"%1\": it is kept unchanged as \"%2\"")
                                     .arg(acc.nameB(), QFile::decodeName(kept))))
            << text;
        // The backup and its companion are A's own, and the backup holds what was saved.
        for (const QByteArray& own : {n.backup, n.companion}) {
            struct stat os {};
            // Either name may be absent here; the row check after the loop is what requires the
            // backup itself.
            if (::lstat(own.constData(), &os) == 0) {
                EXPECT_EQ(os.st_uid, acc.a()) << own.constData();
                EXPECT_EQ(os.st_mode & 07777, 0644u) << own.constData();
            }
        }
        EXPECT_EQ(RecordNames(ExpandedByBzip2(bak)).join(',').toStdString(), names.join(',').toStdString());
        break;
    }
    case Hand::LinkAtBackup: {
        // Saved, and the backup not made, said once with why; his link and file as he left them.
        EXPECT_TRUE(got.startsWith(QStringLiteral("B: done; saved 1; told 1: "))) << text;
        EXPECT_TRUE(got.contains(QStringLiteral("is a link of the account \"%1\"").arg(acc.nameB()))) << text;
        // The wording depends on who meets the link first: the save, when it was put there after
        // the rows, or a row's backup during the run.
        EXPECT_TRUE(got.contains(c.when == When::BeforeSave ? QStringLiteral("\" was saved, but its backup \"%1\" was not made")
                                                                   .arg(bak)
                                                             : QStringLiteral("but their backup \"%1\" is not made")
                                                                   .arg(bak)))
            << text;
        struct stat ls {};
        ASSERT_EQ(::lstat(n.backup.constData(), &ls), 0);
        EXPECT_TRUE(S_ISLNK(ls.st_mode));
        // Unchanged bytes show that nothing was written through the link.
        EXPECT_EQ(bytesOf(n.his), kHisBytes);
        break;
    }
    }
}

// The test names are made from `what`, so each case needs a text of its own.
INSTANTIATE_TEST_SUITE_P(Cases, BackupHand, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return CaseName(info.param.what); });

} // namespace
