// Member B of a group folder names A's private folder in the shared settings and
// the open-file list, and puts links at "Backup" and "Results" leading there. A's
// starts (both programs) change nothing of A's there: they tidy only inside the
// data folder, refuse B's links by name, and only ask about the work copy listed.
#include "StartFixture.h"

#include "analysis/results/Bzip2File.h"
#include "analysis/results/LeftoverFiles.h"
#include "common/TwoAccounts.h"

using namespace tav;
using namespace tav::test;

namespace {

constexpr qint64 kAged = kLeftoverMinAgeMs + 60 * 60 * 1000;

void ageFile(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addMSecs(-kAged), QFileDevice::FileModificationTime));
}

TEST(TwoAccountsStart, NamesInSharedFilesAndAnotherAccountsLinksNeverLeadAStartIntoAPrivateFolder) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    const QString priv = acc.privateFolder();
    for (const char* f : {".~Ab12Cd.thesis.rsf", "config.ini.backup", "run.rsf.201412", ".~Qq1Ww2.Run1.bak"}) {
        acc.writePrivate(QString::fromLatin1(f), QByteArray("A's ") + f);
        ageFile(acc.privateFile(QString::fromLatin1(f)));
    }
    // A's result file and a work copy ahead of it.
    ASSERT_EQ(acc.runAs(acc.a(), [&] {
        PutFile(acc.privateFile("thesis.~rsf"), QByteArray(4000, 'a'));
        BzCompressFile(acc.privateFile("thesis.~rsf"), acc.privateFile("thesis.rsf"));
        PutFile(acc.privateFile("thesis.~rsf"), QByteArray(6000, 'a'), kAged);
        return QStringLiteral("ok");
    }),
              "ok");
    // B's shared files and links.
    const QByteArray p = QFile::encodeName(priv);
    const QString byB = acc.runAs(acc.b(), [&] {
        ::umask(002);
        PutFile(acc.dataFile("Tavorine.ini"), "[Recent File List]\r\nWorkingDir=" + p + "\r\nResults1=" + p +
                                                  "/thesis.rsf\r\nMethod1=" + p + "/Cu.mef\r\nSequence1=" + p +
                                                  "/Day.sqf\r\n[Export]\r\nFilePath=" + p + "/\r\n");
        PutFile(acc.dataFile("Recentfiles.ini"),
                "[Tavorine]\r\nfile1=" + p + "/thesis.rsf\r\nfile2=" + QFile::encodeName(acc.dataFile("Results")) +
                    "/thesis.rsf\r\n[Editor]\r\nfile1=" + p + "/thesis.rsf\r\n");
        return QStringLiteral("ok");
    });
    ASSERT_EQ(byB, "ok");
    acc.plantLink("Backup", priv, acc.b());
    acc.plantLink("Results", priv, acc.b());
    const QByteArray before = acc.privateChecksums();

    const QString got = acc.runAs(acc.a(), [&] {
        const StartRun run = RunStarts(acc.data());
        return QStringLiteral("%1 questions\n%2").arg(run.asked.size()).arg(run.texts.join("\n--\n"));
    });
    EXPECT_EQ(acc.privateChecksums(), before) << got.toStdString();
    EXPECT_TRUE(got.startsWith("2 questions")) << got.toStdString();
    // The entry through B's link is named with B's link, not followed.
    EXPECT_TRUE(got.contains(acc.dataFile("Results")) && got.contains(acc.nameB())) << got.toStdString();
    EXPECT_TRUE(QFileInfo(acc.dataFile("Backup")).isSymLink());
    EXPECT_TRUE(QFile::exists(acc.privateFile("thesis.~rsf")));
}

} // namespace

namespace {

// A folder made for owner with mode, beside the data folder.
void folderOf(const QString& path, uid_t owner, gid_t group, mode_t mode) {
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

// Member B lists result files outside the data folder that lead into A's own group
// folder: one through B's link in B's own folder is refused with B's link named, never
// asked; one of A's own through A's own link is asked about, naming the folder it leads
// to, the name it was listed under and that A owns the work copy. A's files stay as
// they are with the answer No.
TEST(TwoAccountsStart, AListedPathThroughAnotherAccountsLinkIsRefusedAndTheQuestionNamesFolderAndOwner) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    const QString base = QFileInfo(acc.data()).path();
    const QString group = base + "/home-a/group", homeB = base + "/home-b";
    folderOf(group, acc.a(), acc.group(), 02775);
    folderOf(homeB, acc.b(), acc.group(), 0755);
    ASSERT_EQ(acc.runAs(acc.a(), [&] {
        PutFile(group + "/report.~rsf", QByteArray(3000, 'a'));
        BzCompressFile(group + "/report.~rsf", group + "/report.rsf");
        QFile::remove(group + "/report.~rsf");
        PutFile(group + "/other.~rsf", QByteArray(5000, 'a'));
        return ::symlink(QFile::encodeName(group).constData(), QFile::encodeName(base + "/home-a/mine").constData()) == 0
                   ? QStringLiteral("ok")
                   : QStringLiteral("no link");
    }),
              "ok");
    const QString byB = acc.runAs(acc.b(), [&] {
        ::umask(002);
        if (::symlink(QFile::encodeName(group).constData(), QFile::encodeName(homeB + "/pub2").constData()) != 0)
            return QStringLiteral("no link");
        PutFile(group + "/report.~rsf", QByteArray(5000, 'b'));
        PutFile(acc.dataFile("Recentfiles.ini"),
                "[Tavorine]\r\nfile1=" + QFile::encodeName(homeB) + "/pub2/report.rsf\r\nfile2=" +
                    QFile::encodeName(base) + "/home-a/mine/other.rsf\r\n");
        return QStringLiteral("ok");
    });
    ASSERT_EQ(byB, "ok");
    const QByteArray before = TwoAccounts::checksum(group + "/report.rsf");
    const QString got = acc.runAs(acc.a(), [&] {
        const StartRun run = RunStarts(acc.data(), Starting::Tavorine);
        return QStringLiteral("%1 questions\n%2").arg(run.asked.size()).arg(run.texts.join("\n--\n"));
    });
    EXPECT_TRUE(got.startsWith("1 questions")) << got.toStdString();
    // Refused by B's link, and named with it.
    EXPECT_TRUE(got.contains(homeB + "/pub2") && got.contains(acc.nameB()) && got.contains("left as it is"))
        << got.toStdString();
    // The question on A's own link names where it leads, the name listed and whose the work copy is.
    const QString question = got.section("\n--\n", 0, 0);
    EXPECT_TRUE(question.contains("\"" + group + "\", 1 work copy of your own account \"" + acc.nameA() + "\":") &&
                question.contains("\"" + group + "/other.~rsf\" for \"" + base + "/home-a/mine/other.rsf\"") &&
                question.contains("the folder \"" + base + "/home-a/mine\" of the list leads there") &&
                !question.contains("report"))
        << got.toStdString();
    EXPECT_EQ(TwoAccounts::checksum(group + "/report.rsf"), before);
    EXPECT_TRUE(QFile::exists(group + "/report.~rsf"));
    EXPECT_FALSE(QFile::exists(group + "/other.rsf"));
}
