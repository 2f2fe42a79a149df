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
