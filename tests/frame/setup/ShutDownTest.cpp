#include "frame/setup/ShutDown.h"
#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/OpenFileRegistry.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "platform/IniFile.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"

#include "common/CloseCases.h"
#include "common/TempDir.h"
#include "common/TwoAccounts.h"
#include "common/WorkCopyBytes.h"
#include "platform/Globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace tav;
using tav::test::WorkCopyBytes;

namespace {
// Work copies as the program writes them (a close makes a result file only from one).
const QByteArray kWorkB = WorkCopyBytes(1, 'b');
const QByteArray kWorkC = WorkCopyBytes(1, 'c');
const QByteArray kWorkD = WorkCopyBytes(1, 'd');
const QByteArray kWorkE = WorkCopyBytes(1, 'e');
const QByteArray kWorkF1 = WorkCopyBytes(1, 'f');
const QByteArray kWorkF2 = WorkCopyBytes(2, 'f');

struct ShutDownTest : testing::Test {
    TempDir dir;
    QString savedAppDir = AppDir();
    void TearDown() override { AppDir() = savedAppDir; }
    ScriptedDialogs dialogs;
    QByteArray packedB;
    QString f(const QString& name) const { return dir.file(name); }
    bool exists(const QString& name) const { return QFile::exists(dir.file(name)); }
    void SetUp() override {
        TextTable::instance().setActiveLanguage(TextTable::English);
        // The files listed are the data folder's.
        AppDir() = dir.path();
        // b: compressed and expanded; c: work copy only (never saved); d: its
        // compression fails (a folder stands where the file goes); e: open in the
        // editor; f: rows stored after its last save (its work copy is ahead).
        dir.write("b.~rsf", kWorkB);
        ResultFiles::CompressFile(f("b.rsf"));
        packedB = dir.read("b.rsf");
        dir.write("f.~rsf", kWorkF1);
        ResultFiles::CompressFile(f("f.rsf"));
        dir.write("f.~rsf", kWorkF2);
        dir.write("c.~rsf", kWorkC);
        QDir(dir.path()).mkdir("d.rsf");
        dir.write("d.~rsf", kWorkD);
        dir.write("e.~rsf", kWorkE);
        dir.write("Calibrations1.lib", "x");
        dir.write("Calibrations2.lib", "x");
        const QString ini = QStringLiteral("[ActiveFiles]\r\nTavorine1=%1\r\nTavorine2=%2\r\nEditor=%3\r\n"
                                           "[Tavorine]\r\nfile1=%4\r\nfile2=%1\r\nfile3=%5\r\nfile4=%3\r\nfile5=%2\r\n"
                                           "file6=%6\r\n[Editor]\r\nfile1=%3\r\n")
                                .arg(f("b.rsf"), f("c.rsf"), f("E.RSF"), f("d.rsf"), f("gone.rsf"), f("f.rsf"));
        dir.write("Recentfiles.ini", ini.toUtf8());
    }
};
} // namespace

TEST_F(ShutDownTest, EachFileInItsStateAndTheRegisterCleaned) {
    QStringList order;
    ShutDownWork work(dir.path(), dialogs, [&] { order << "backups waited"; });
    work.Begin();
    order << "listed";
    EXPECT_EQ(work.Count(), 6);
    EXPECT_EQ(work.FileInUse(), f("E.RSF"));
    int steps = 0;
    while (work.Position() < work.Count() && steps < 10) {
        work.Step();
        ++steps;
    }
    EXPECT_EQ(steps, 6);
    work.Finish();
    EXPECT_EQ(order, (QStringList{"backups waited", "listed"}));
    EXPECT_TRUE(exists("b.rsf"));
    EXPECT_EQ(dir.read("b.rsf"), packedB); // not compressed again
    EXPECT_FALSE(exists("b.~rsf"));
    EXPECT_FALSE(exists("f.~rsf"));        // compressed again: the second run's rows are kept
    QProcess bz;
    bz.start("bzip2", {"-dc", f("f.rsf")});
    ASSERT_TRUE(bz.waitForFinished());
    EXPECT_EQ(bz.readAllStandardOutput(), kWorkF2);
    EXPECT_TRUE(exists("c.rsf"));            // compressed before its work copy went
    EXPECT_FALSE(exists("c.~rsf"));
    EXPECT_TRUE(exists("d.~rsf"));           // failed: the work copy stays
    EXPECT_TRUE(exists("e.~rsf"));           // the editor has it open
    EXPECT_EQ(dialogs.texts().size(), 1);    // the failure is reported once
    EXPECT_FALSE(exists("Calibrations1.lib"));
    EXPECT_FALSE(exists("Calibrations2.lib"));
    const IniFile ini(dir.file("Recentfiles.ini"));
    // Only the entries it did not act on stay: the failed one for the next start,
    // and the editor's.
    QStringList kept;
    for (const QString& key : ini.ReadSection("Tavorine"))
        kept << ini.ReadString("Tavorine", key, QString());
    kept.sort(Qt::CaseInsensitive);
    EXPECT_EQ(kept, (QStringList{f("d.rsf"), f("E.RSF")}));
    EXPECT_FALSE(ini.ValueExists("ActiveFiles", "Tavorine1"));
    EXPECT_FALSE(ini.ValueExists("ActiveFiles", "Tavorine2"));
    EXPECT_TRUE(ini.ValueExists("ActiveFiles", "Editor"));
    EXPECT_TRUE(ini.SectionExists("Editor"));
}

TEST_F(ShutDownTest, WindowRunsToTheEndAndNoListClosesAtOnce) {
    int waited = 0;
    const QString out = QStringLiteral(TAV_SOURCE_DIR "/build/asan/screenshots");
    QDir().mkpath(out);
    ShutDownWork work(dir.path(), dialogs, [&] { ++waited; });
    TfrmShutDown frm(work, 25);
    QTimer::singleShot(40, [&] { frm.grab().save(out + "/shutdown.png"); });
    frm.exec();
    EXPECT_EQ(waited, 1);
    EXPECT_EQ(frm.ProgressBar->value(), frm.ProgressBar->maximum());
    EXPECT_FALSE(exists("c.~rsf"));
    EXPECT_EQ(dialogs.texts().size(), 1);

    // Nothing listed now: the window still cleans up and closes.
    dir.write("Calibrations1.lib", "x");
    ShowShutDownDlg(dir.path(), dialogs, {}, nullptr, 5);
    EXPECT_FALSE(exists("Calibrations1.lib"));
}

// Another Tavorine still running on the folder (its lock was removed) holds the
// work copy of a file this one also lists: it is left whole, with the entries
// that name it, while the rest closes as usual.
TEST_F(ShutDownTest, AWorkCopyAnotherProgramHoldsStaysWithItsEntries) {
    QProcess holder;
    holder.start("flock", {"-x", f("c.~rsf"), "sleep", "600"});
    ASSERT_TRUE(holder.waitForStarted(30000));
    for (int i = 0; i < 3000 && QProcess::execute("flock", {"-n", "-x", f("c.~rsf"), "true"}) == 0; ++i)
        QThread::msleep(20);
    ShutDownWork work(dir.path(), dialogs);
    work.Begin();
    while (work.Step()) {
    }
    work.Finish();
    EXPECT_EQ(dir.read("c.~rsf"), kWorkC);
    EXPECT_FALSE(exists("c.rsf")) << "never compressed";
    EXPECT_FALSE(exists("b.~rsf"));
    const IniFile ini(f("Recentfiles.ini"));
    EXPECT_EQ(ini.ReadString("ActiveFiles", "Tavorine2", QString()), f("c.rsf"));
    EXPECT_TRUE(ini.ReadString("ActiveFiles", "Tavorine1", QString()).isEmpty());
    QStringList listed;
    for (const QString& key : ini.ReadSection("Tavorine"))
        listed << ini.ReadString("Tavorine", key, QString());
    listed.sort(Qt::CaseInsensitive);
    // With the ones not acted on: the failed one and the editor's.
    EXPECT_EQ(listed, (QStringList{f("c.rsf"), f("d.rsf"), f("E.RSF")}));
    holder.kill();
    holder.waitForFinished(10000);
}

// The shut-down holds each work copy from its look to the removal: no other
// program can take it up while it is compressed and removed.
TEST_F(ShutDownTest, EachWorkCopyIsHeldUntilItIsRemoved) {
    QStringList removed;
    QStringList heldAtRemoval;
    ShutDownWork work(dir.path(), dialogs);
    work.SetBeforeRemoval([&](const QString& workCopy) {
        removed << QFileInfo(workCopy).fileName();
        if (QFile::exists(workCopy) && QProcess::execute("flock", {"-n", "-x", workCopy, "true"}) != 0)
            heldAtRemoval << QFileInfo(workCopy).fileName();
    });
    work.Begin();
    while (work.Step()) {
    }
    work.Finish();
    EXPECT_EQ(heldAtRemoval, (QStringList{"b.~rsf", "c.~rsf", "f.~rsf"})) << removed.join(' ').toStdString();
    EXPECT_FALSE(exists("b.~rsf"));
    EXPECT_FALSE(exists("c.~rsf"));
    EXPECT_FALSE(exists("f.~rsf"));
    EXPECT_TRUE(exists("c.rsf"));
}

namespace {
int lockRefused(int, int) {
    errno = ENOLCK;
    return -1;
}
} // namespace

// Where the file system refuses the lock, whether another program has a work
// copy cannot be told: each stays as it is, with its entries, and the user is
// told once which and why.
TEST_F(ShutDownTest, WorkCopiesWhoseLockIsRefusedStayWithTheirEntries) {
    SetWorkCopyLockCall(&lockRefused);
    ShutDownWork work(dir.path(), dialogs);
    work.Begin();
    while (work.Step()) {
    }
    work.Finish();
    SetWorkCopyLockCall(nullptr);
    EXPECT_EQ(dir.read("b.~rsf"), kWorkB);
    EXPECT_EQ(dir.read("c.~rsf"), kWorkC);
    EXPECT_EQ(dir.read("f.~rsf"), kWorkF2);
    EXPECT_FALSE(exists("c.rsf")) << "never made whole";
    const IniFile ini(f("Recentfiles.ini"));
    QStringList listed;
    for (const QString& key : ini.ReadSection("Tavorine"))
        listed << ini.ReadString("Tavorine", key, QString());
    listed.sort(Qt::CaseInsensitive);
    EXPECT_EQ(listed, (QStringList{f("b.rsf"), f("c.rsf"), f("d.rsf"), f("E.RSF"), f("f.rsf")}));
    EXPECT_EQ(ini.ReadString("ActiveFiles", "Tavorine1", QString()), f("b.rsf"));
    EXPECT_EQ(ini.ReadString("ActiveFiles", "Tavorine2", QString()), f("c.rsf"));
    ASSERT_EQ(dialogs.texts().size(), 1);
    EXPECT_TRUE(dialogs.texts()[0].contains(f("c.rsf"))) << dialogs.texts()[0].toStdString();
    EXPECT_TRUE(dialogs.texts()[0].contains(QString::fromLocal8Bit(std::strerror(ENOLCK))));
}

namespace {
// The acquisition program's close of data, as its window runs it.
QStringList CloseTavorine(const QString& data, const QStringList& opened) {
    ScriptedDialogs dialogs;
    const QString saved = AppDir();
    AppDir() = data;
    ShutDownWork work(data, dialogs, {}, [&] { return opened; });
    work.Begin();
    while (work.Step()) {
    }
    work.Finish();
    AppDir() = saved;
    return dialogs.texts();
}
} // namespace

// Any member of a group folder can add to the list while the program runs: its
// close makes whole only this run's files and those inside the data folder.
TEST(ShutDownClose, OnlyThisRunsFilesAndTheDataFoldersAreMadeWhole) {
    TempDir root;
    EXPECT_EQ(test::RunCloseTable(root.file("data"), root.file("elsewhere"), QString(), "Tavorine", &CloseTavorine)
                  .toStdString(),
              "");
}

TEST(ShutDownClose, NothingThroughAnotherAccountsLinkEvenOfThisRun) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    acc.plantLink("Results", acc.privateFolder(), acc.b());
    const QString got = acc.runAs(acc.a(), [&] {
        return test::RunCloseTable(acc.data(), acc.privateFolder(), acc.dataFile("Results"), "Tavorine",
                                   &CloseTavorine);
    });
    EXPECT_EQ(got.toStdString(), "");
}

namespace {
// A work copy of one row that begins with what.
QByteArray rowsOf(const char* what) {
    QByteArray b = WorkCopyBytes(1);
    b.replace(ResultHeaderSize, int(qstrlen(what)), what);
    return b;
}
// A letter of `bytes` bytes in UTF-8.
QString letter(int bytes) {
    switch (bytes) {
    case 2:
        return QStringLiteral("\u00e9");
    case 3:
        return QStringLiteral("\u20ac");
    case 4:
        return QString::fromUcs4(U"\U0001F600", 1);
    default:
        return QStringLiteral("a");
    }
}
// n letters of `bytes` bytes each.
QString letters(int n, int bytes) {
    QString s;
    for (int i = 0; i < n; ++i)
        s += letter(bytes);
    return s;
}
} // namespace

// Each listed entry is acted on as listed, whatever its length: a result file
// whose full name is longer than 256 characters (a long name, a deep folder, or
// letters of several bytes) gets its compressed file from the work copy, which
// goes, and so does its entry. Entries not acted on stay listed.
TEST(ShutDownLongNames, EachEntryIsActedOnAsListedAndTheOnesLeftStayListed) {
    TempDir root;
    const QString data = QDir(root.path()).canonicalPath();
    const QString saved = AppDir();
    AppDir() = data;
    const struct {
        const char* what;
        QString folder; // below the data folder
        QString name;   // with ".rsf"
    } cases[] = {
        {"240 letters in Results", "Results", letters(240, 1) + ".rsf"},
        {"61 letters of four bytes (248 bytes) in Results", "Results", letters(61, 4) + ".rsf"},
        {"deep folder, two-byte letters", "Results/" + letters(120, 2) + "/" + letters(100, 1), letters(10, 2) + ".rsf"},
        {"a path of nearly 4096 bytes", "Results/" + QStringList(15, letters(254, 1)).join('/'),
         letters(50, 3) + ".rsf"},
        {"short", "Results", "short.rsf"},
    };
    QString ini = "[ActiveFiles]\r\nTavorine1=" + data + "/Results/short.rsf\r\n[Tavorine]\r\n";
    int n = 0;
    QStringList files;
    for (const auto& c : cases) {
        const QString file = data + "/" + c.folder + "/" + c.name;
        ASSERT_TRUE(QDir().mkpath(data + "/" + c.folder)) << c.what;
        ASSERT_LT(QFile::encodeName(WorkCopyName(file)).size(), 4096) << c.what;
        QFile w(WorkCopyName(file));
        ASSERT_TRUE(w.open(QIODevice::WriteOnly)) << c.what;
        w.write(rowsOf(c.what));
        w.close();
        files << file;
        ini += QStringLiteral("file%1=%2\r\n").arg(++n).arg(file);
    }
    // Entries it does not act on: names of another form, and a file another
    // member listed outside the data folder.
    const QStringList others = {"Results/relative.rsf", data + "/Results/../Results/dots.rsf",
                                root.file("elsewhere") + "/" + letters(240, 1) + ".rsf"};
    for (const QString& o : others)
        ini += QStringLiteral("file%1=%2\r\n").arg(++n).arg(o);
    QFile reg(data + "/Recentfiles.ini");
    ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
    reg.write("\xEF\xBB\xBF" + ini.toUtf8()); // as the programs write it
    reg.close();

    ScriptedDialogs dialogs;
    ShutDownWork work(data, dialogs);
    work.Begin();
    while (work.Step()) {
    }
    work.Finish();
    AppDir() = saved;
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
    for (int i = 0; i < int(files.size()); ++i) {
        SCOPED_TRACE(cases[i].what);
        // Through its input: bzip2 takes no file name this long.
        QProcess bz;
        bz.setStandardInputFile(files[i]);
        bz.start("bzip2", {"-dc"});
        ASSERT_TRUE(bz.waitForFinished(60000));
        EXPECT_EQ(bz.readAllStandardOutput(), rowsOf(cases[i].what));
        EXPECT_FALSE(QFile::exists(WorkCopyName(files[i])));
    }
    const IniFile after = OpenFileRegistry(data + "/Recentfiles.ini").Read();
    QStringList kept;
    for (const QString& key : after.ReadSection("Tavorine"))
        kept << after.ReadString("Tavorine", key, QString());
    EXPECT_EQ(QSet<QString>(kept.begin(), kept.end()), QSet<QString>(others.begin(), others.end()));
}
