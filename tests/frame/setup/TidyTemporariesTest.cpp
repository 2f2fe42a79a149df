// The start's clean-up reaches the folders the settings name as well (the results
// folders, the folders of the last methods and sequences, and the export folder)
// when they lie inside the data folder; a folder they name elsewhere is never
// tidied. Only this version's temporaries go.
#include "analysis/results/LeftoverFiles.h"
#include "common/TempDir.h"
#include "common/TwoAccounts.h"
#include "frame/DataFolderLock.h"
#include "frame/setup/StartUp.h"
#include "platform/Globals.h"
#include "platform/ScriptedDialogs.h"
#include "review/export/ResultsExport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tav;

namespace {

void writeAged(const QString& path, qint64 agoMs) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.flush();
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addMSecs(-agoMs), QFileDevice::FileModificationTime));
}

TEST(TidyTemporaries, TheStartCleansTheFoldersTheSettingsNameInsideTheDataFolderOnly) {
    TempDir tmp;
    const QString saved = AppDir();
    const QString data = tmp.file("data");
    const qint64 old = kLeftoverMinAgeMs + 60000;
    for (const char* f : {"data/Work1", "data/Work2", "data/Meth", "data/Seq", "data/Out", "data/Unnamed", "Elsewhere"})
        QDir(tmp.path()).mkpath(f);
    tmp.write("data/Tavorine.ini", ("[Recent File List]\r\nWorkingDir=" + tmp.file("data/Work1") + "\r\nWorkingDir2=" +
                                    tmp.file("data/Work2") + "\r\nMethod1=" + tmp.file("data/Meth/Hg.mef") +
                                    "\r\nSequence2=" + tmp.file("data/Seq/Run.sqf") + "\r\nResults1=" +
                                    tmp.file("Elsewhere/r.rsf") + "\r\n[Export]\r\nFilePath=" + tmp.file("data/Out") +
                                    "/\r\n")
                                       .toUtf8());
    AppDir() = data;
    const SavedIntoFolders named = SettingsSaveFolders(data);
    EXPECT_EQ(named.exportFolder, tmp.file("data/Out") + "/");
    for (const char* f : {"data/Work1", "data/Work2", "data/Meth", "data/Seq"})
        EXPECT_TRUE(named.folders.contains(tmp.file(f))) << f;
    EXPECT_EQ(named.outside, QStringList{tmp.file("Elsewhere")});

    struct Case {
        const char* name;
        bool removed;
    } cases[] = {
        {"data/Work1/.~Ab12Cd.r.rsf", true},  {"data/Meth/.~Ab12Cd.Hg.mef", true}, {"data/Out/.~Ab12Cd.Run.txt", true},
        {"data/Work2/r.rsf.Ab12Cd", false},   {"data/Seq/Run.sqf.Ab12Cd", false},  {"data/Out/Run.txt.Ab12Cd", false},
        {"data/Work1/r.txt.Ab12Cd", false},   {"data/Out/Run.txt.backup", false},  {"data/Unnamed/.~Ab12Cd.x.rsf", false},
        {"Elsewhere/.~Ab12Cd.r.rsf", false},  {"Elsewhere/r.rsf.Ab12Cd", false},
    };
    for (const Case& c : cases)
        writeAged(tmp.file(c.name), old);
    ScriptedDialogs dialogs;
    TidyDataFolder(data, dialogs);
    AppDir() = saved;
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(tmp.file(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

namespace {
// A file system whose exclusive locks need a handle open for writing (NFS).
int lockNeedsWriting(int fd, int op) {
    if ((op & LOCK_EX) && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return ::flock(fd, op);
}
} // namespace

// One rule removes what a killed program left, for the start's tidy-up and for the
// folder lock's temporaries alike: on a file system whose exclusive locks need a
// handle open for writing, both still remove an aged leftover, and neither one a
// running program holds.
TEST(TidyTemporaries, AgedLeftoversGoUnderOneRuleWhereLocksNeedAHandleOpenForWriting) {
    TempDir tmp;
    const QString saved = AppDir();
    AppDir() = tmp.path();
    const qint64 old = kLeftoverMinAgeMs + 60000;
    writeAged(tmp.file(".~Ab12Cd.Names.lst"), old);
    writeAged(tmp.file(".~Hh34Jj.Held.lst"), old);
    writeAged(tmp.file(".tavorine.lock.Ab12Cd"), old);
    QFile held(tmp.file(".~Hh34Jj.Held.lst"));
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
    {
        // Emptied: a start killed before it wrote its holder.
        QFile f(tmp.file(".tavorine.lock.Ab12Cd"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.resize(0);
        f.setFileTime(QDateTime::currentDateTime().addMSecs(-old), QFileDevice::FileModificationTime);
    }
    SetWorkCopyLockCall(&lockNeedsWriting);
    const QStringList removed = RemoveLeftoverTemporaries({tmp.path()});
    DataFolderLock lock(tmp.path(), ".tavorine.lock", "Tavorine");
    const DataFolderLock::Start start = lock.acquire();
    SetWorkCopyLockCall(nullptr);
    AppDir() = saved;
    EXPECT_EQ(start, DataFolderLock::Start::Held);
    EXPECT_EQ(removed, QStringList{tmp.file(".~Ab12Cd.Names.lst")});
    EXPECT_FALSE(QFile::exists(tmp.file(".~Ab12Cd.Names.lst")));
    EXPECT_FALSE(QFile::exists(tmp.file(".tavorine.lock.Ab12Cd")));
    EXPECT_TRUE(QFile::exists(tmp.file(".~Hh34Jj.Held.lst")));
}

// A start's tidy takes the user's own aged temporaries of the kinds the programs
// save (a dilutor record's among them) and nothing of another account's, however
// its name reads: a program killed while it moved a member's file aside may have
// left that file under a temporary's name.
TEST(TidyTemporaries, OnlyTheUsersOwnGo) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    acc.makeFolder(QStringLiteral("Results"), acc.a());
    const qint64 old = kLeftoverMinAgeMs + 60000;
    const struct {
        const char* name;
        bool byB;
        qint64 agoMs;
        bool removed;
    } cases[] = {
        {"Results/.~Kk1Ll2.run.~rsf", true, old, false}, // B's file moved aside, then a kill
        {"Results/.~Mm3Nn4.run.rsf", true, old, false},
        {".~Pp5Qq6.Dilutor1.pos", true, old, false},
        {"Results/.~Rr7Ss8.run.~rsf", false, old, true},
        {".~Tt9Uu0.Dilutor1.pos", false, old, true},
        {".~Vv1Ww2.Dilutor2.pos", false, old, true},
        {".~Xx3Yy4.Dilutor1.pos", false, 1000, false}, // a save may still be writing
        {".~Zz5Aa6.plan.pos", false, old, false},       // no dilutor record
    };
    for (const auto& c : cases) {
        const QString path = acc.dataFile(QString::fromLatin1(c.name));
        ASSERT_EQ(acc.runAs(c.byB ? acc.b() : acc.a(), [&] {
            ::umask(002);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write("bytes") != 5)
                return QStringLiteral("cannot write");
            f.close();
            if (!f.open(QIODevice::ReadWrite) ||
                !f.setFileTime(QDateTime::currentDateTime().addMSecs(-c.agoMs), QFileDevice::FileModificationTime))
                return QStringLiteral("cannot age");
            return QStringLiteral("ok");
        }),
                  "ok")
            << c.name;
    }
    const QString got = acc.runAs(acc.a(), [&] {
        const QString saved = AppDir();
        AppDir() = acc.data();
        const QStringList removed = RemoveLeftoverTemporaries({acc.data(), acc.dataFile("Results")});
        AppDir() = saved;
        return removed.join(QLatin1Char(','));
    });
    for (const auto& c : cases)
        EXPECT_EQ(QFile::exists(acc.dataFile(QString::fromLatin1(c.name))), !c.removed) << c.name << ": " << got.toStdString();
}

} // namespace
