// One Tavorine per data folder, whoever starts it: a second start, by another
// account or by the same one under another runtime folder, is refused before it
// reads or changes anything there; a folder left by a killed program is still
// put right at the next start.
#include "frame/DataFolderLock.h"
#include "frame/SingleInstance.h"
#include "frame/setup/StartUp.h"

#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/OpenFileRegistry.h"
#include "analysis/results/ResultPaths.h"
#include "common/TempDir.h"
#include "platform/IniFile.h"
#include "platform/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <csignal>
#include <cstdio>
#include <grp.h>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tav;
using Start = DataFolderLock::Start;

namespace {

constexpr int kWaitMs = 120000;

// Everything in a folder as a listing: names, kinds, owners, modes, times and contents.
QStringList listing(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        struct stat st {};
        ::lstat(QFile::encodeName(p).constData(), &st);
        QString line = QStringLiteral("%1 mode=%2 uid=%3 gid=%4 size=%5 mtime=%6.%7")
                           .arg(QDir(folder).relativeFilePath(p))
                           .arg(st.st_mode, 0, 8)
                           .arg(st.st_uid)
                           .arg(st.st_gid)
                           .arg(st.st_size)
                           .arg(st.st_mtim.tv_sec)
                           .arg(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode)) {
            QFile f(p);
            if (f.open(QIODevice::ReadOnly))
                line += " sha1=" + QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
        } else if (S_ISLNK(st.st_mode)) {
            line += " -> " + QFileInfo(p).symLinkTarget();
        }
        out << line;
    }
    out.sort();
    return out;
}

QString ownerOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    const passwd* pw = ::getpwuid(st.st_uid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(st.st_uid);
}

// ---------------------------------------------------------------- one process

TEST(FolderLock, OneHolderPerFolder) {
    TempDir tmp;
    const QString folder = tmp.path();
    tmp.write("Recentfiles.ini", "[ActiveFiles]\r\nTavorine1=x\r\n");
    auto first = std::make_unique<DataFolderLock>(folder, kTavorineFolderLock, "Tavorine");
    ASSERT_EQ(first->acquire(), Start::Held) << first->problem().toStdString();
    EXPECT_TRUE(DataFolderLock::HeldByRunning(folder, kTavorineFolderLock));

    // Another holder (a lock of its own is another open file, as in another process).
    const QStringList before = listing(folder);
    DataFolderLock second(folder, kTavorineFolderLock, "Tavorine");
    ASSERT_EQ(second.acquire(), Start::InUse);
    EXPECT_EQ(listing(folder), before);
    const QString text = second.problem();
    for (const QString& part : {"\"" + folder + "\"", "\"" + ownerOf(first->lockPath()) + "\"",
                                "\"" + QSysInfo::machineHostName() + "\"", QString::number(::getpid())})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
    EXPECT_EQ(second.holder().pid, ::getpid());

    // Ended: the file goes with it and the next start holds the folder.
    first.reset();
    EXPECT_FALSE(QFileInfo::exists(folder + "/" + kTavorineFolderLock));
    EXPECT_FALSE(DataFolderLock::HeldByRunning(folder, kTavorineFolderLock));
    EXPECT_EQ(second.acquire(), Start::Held) << second.problem().toStdString();
}

// What a killed holder leaves is taken over, whatever its text says (a pid there
// may be reused or another account's); a link in its place is never followed.
TEST(FolderLock, LeftLocksAndLinks) {
    TempDir tmp;
    const QString folder = tmp.path();
    const QString lock = tmp.file(kTavorineFolderLock);
    struct Case {
        const char* name;
        QByteArray text; // left in the lock file
        bool link;
        Start expected;
    };
    const QByteArray live = QByteArray::number(qint64(::getpid())) + "\nTavorine\n" +
                            QSysInfo::machineHostName().toUtf8() + "\n2026-01-01T00:00:00\n";
    const std::vector<Case> cases{
        {"killed holder naming a live pid", live, false, Start::Held},
        {"killed before writing", QByteArray(), false, Start::Held},
        {"link to a file of someone's", "private\n", true, Start::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(lock);
        tmp.write("target", c.text);
        if (c.link)
            ASSERT_TRUE(QFile::link(tmp.file("target"), lock));
        else
            ASSERT_TRUE(QFile::copy(tmp.file("target"), lock));
        DataFolderLock l(folder, kTavorineFolderLock, "Tavorine");
        EXPECT_EQ(l.acquire(), c.expected) << l.problem().toStdString();
        EXPECT_EQ(tmp.read("target"), c.text);
        if (c.expected == Start::Held) {
            EXPECT_TRUE(tmp.read(kTavorineFolderLock).startsWith(QByteArray::number(qint64(::getpid())) + "\nTavorine\n"));
            EXPECT_EQ(QFileInfo(lock).permissions() & QFile::ReadOther, QFile::ReadOther);
        } else {
            EXPECT_TRUE(QFileInfo(lock).isSymLink());
            EXPECT_TRUE(l.problem().contains("is a link")) << l.problem().toStdString();
        }
        // Nothing else is left in the folder.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    }
}

// ---------------------------------------------------------------- two accounts

// Told to the parent on stdout, one line each.
void tell(const QString& line) {
    std::fputs((QString(line).replace('\n', " | ") + "\n").toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

// The start of Tavorine on a data folder, as another account's process: the
// per-user single start, then the folder. Holds it until stdin closes.
TEST(FolderLockChild, Start) {
    const QString folder = qEnvironmentVariable("TAV_FOLDER_LOCK_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "started by the TwoAccounts tests";
    tell("ready");
    SingleInstance instance(QStringLiteral("TavLabMutex"));
    switch (instance.acquire()) {
    case SingleInstance::Start::First:
        break;
    case SingleInstance::Start::Second:
        tell("second");
        return;
    case SingleInstance::Start::Refused:
        tell("instance refused " + instance.problem());
        return;
    }
    ScriptedDialogs dialogs;
    DataFolderLock lock(folder, kTavorineFolderLock, QStringLiteral("Tavorine"));
    if (!TakeDataFolder(lock, folder, dialogs)) {
        tell("shown " + (dialogs.shown.isEmpty() ? QString() : dialogs.shown.last().text));
        return;
    }
    tell("held " + QString::number(dialogs.shown.size()));
    std::string line;
    std::getline(std::cin, line);
}

struct Account {
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
};

// Two accounts of one group and a folder of that group, mode 2775, as a lab shares
// one. Made as root; where that cannot be done the tests are skipped.
class TwoAccounts : public ::testing::Test {
protected:
    static constexpr const char* kGroup = "tavlock";

    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "not root: two accounts cannot be made to share a folder here";
        if (!ensureGroup() || !ensureAccount("tavlock-a", a) || !ensureAccount("tavlock-b", b))
            GTEST_SKIP() << "the accounts tavlock-a and tavlock-b of group tavlock cannot be made (useradd)";
        // The scratch folder is root's 0700: the accounts must reach the shared one in it.
        ::chmod(QFile::encodeName(tmp.path()).constData(), 0755);
        folder = tmp.file("shared");
        QDir().mkpath(folder + "/Results");
        for (const QString& d : {folder, folder + "/Results"}) {
            ASSERT_EQ(::chown(QFile::encodeName(d).constData(), 0, a.gid), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(d).constData(), 02775), 0);
        }
        // Every test program reached by the accounts: else nothing can be shown.
        Child probe(*this);
        probe.start(a, runtimeOf(a, "run-a"), {"TAV_FOLDER_LOCK_DIR="});
        if (!probe.p.waitForFinished(kWaitMs) || probe.p.exitCode() != 0)
            GTEST_SKIP() << "the account tavlock-a cannot run this test program (a folder on its way is closed?): "
                         << probe.p.readAllStandardError().left(400).toStdString();
    }

    bool ensureGroup() {
        if (!::getgrnam(kGroup))
            QProcess::execute("groupadd", {"--system", kGroup});
        return ::getgrnam(kGroup) != nullptr;
    }
    bool ensureAccount(const QString& name, Account& acc) {
        if (!::getpwnam(name.toLocal8Bit().constData()))
            QProcess::execute("useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", "--gid",
                                          kGroup, name});
        const passwd* pw = ::getpwnam(name.toLocal8Bit().constData());
        if (!pw)
            return false;
        acc = {name, pw->pw_uid, pw->pw_gid};
        return true;
    }
    // A runtime folder of the account alone, as a login makes it.
    QString runtimeOf(const Account& acc, const QString& name) {
        const QString dir = tmp.file(name);
        QDir().mkpath(dir);
        EXPECT_EQ(::chown(QFile::encodeName(dir).constData(), acc.uid, acc.gid), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(dir).constData(), 0700), 0);
        return dir;
    }

    // This test program as the account, running the child test in the folder.
    struct Child {
        explicit Child(TwoAccounts& t) : t(t) {}
        void start(const Account& acc, const QString& runtime, const QStringList& env = {}) {
            QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
            e.insert("TAV_FOLDER_LOCK_DIR", t.folder);
            e.insert("XDG_RUNTIME_DIR", runtime);
            e.insert("HOME", runtime);
            e.remove("XDG_CACHE_HOME");
            e.insert("QT_QPA_PLATFORM", "offscreen");
            e.insert("ASAN_OPTIONS", "detect_leaks=0");
            for (const QString& kv : env)
                e.insert(kv.section('=', 0, 0), kv.section('=', 1));
            p.setProcessEnvironment(e);
            p.setWorkingDirectory(t.folder);
            p.start("setpriv", {"--reuid", QString::number(acc.uid), "--regid", QString::number(acc.gid),
                                "--init-groups", "--", QCoreApplication::applicationFilePath(),
                                "--gtest_filter=FolderLockChild.Start"});
            ASSERT_TRUE(p.waitForStarted(kWaitMs));
        }
        // The rest of the first line starting with prefix; null when the child ended first.
        QString waitFor(const QString& prefix) {
            QDeadlineTimer deadline(kWaitMs);
            for (;;) {
                while (p.canReadLine()) {
                    const QString line = QString::fromLocal8Bit(p.readLine()).trimmed();
                    if (line.startsWith(prefix))
                        return line.mid(prefix.size()).trimmed();
                    if (!line.startsWith("ready") && !line.startsWith('[') && !line.isEmpty())
                        seen << line;
                }
                if (deadline.hasExpired() || (p.state() == QProcess::NotRunning && !p.canReadLine()))
                    return QString();
                p.waitForReadyRead(100);
            }
        }
        void end() {
            p.closeWriteChannel();
            p.waitForFinished(kWaitMs);
        }
        void kill() {
            if (p.state() != QProcess::NotRunning) {
                ::kill(pid_t(p.processId()), SIGKILL);
                p.waitForFinished(kWaitMs);
            }
        }
        ~Child() { kill(); }
        TwoAccounts& t;
        QProcess p;
        QStringList seen;
    };

    // A's program has run.rsf open: its work copy, an older result file, and its
    // entries in the registry; files of the group, as the folder gives them.
    void openAsA() {
        run = folder + "/Results/run.rsf";
        work = WorkCopyName(run);
        workBytes = QByteArray(4096, 'w');
        QFile w(work);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        w.write(workBytes);
        w.close();
        QFile r(run);
        ASSERT_TRUE(r.open(QIODevice::WriteOnly));
        r.write("an older compressed state");
        r.close();
        IniFile ini(folder + "/Recentfiles.ini");
        ini.WriteString("Tavorine", "file1", run);
        ini.WriteString("ActiveFiles", "Tavorine1", run);
        ASSERT_TRUE(ini.UpdateFile());
        for (const QString& f : {run, work, folder + "/Recentfiles.ini"}) {
            ASSERT_EQ(::chown(QFile::encodeName(f).constData(), a.uid, a.gid), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(f).constData(), 0664), 0);
        }
    }

    TempDir tmp;
    Account a, b;
    QString folder, run, work;
    QByteArray workBytes;
};

// While A's Tavorine runs on the folder, a second start is refused and names the
// folder and A; nothing in the folder changes, not even a time.
TEST_F(TwoAccounts, SecondStartOnAFolderInUseIsRefusedAndChangesNothing) {
    struct Case {
        const char* name;
        bool sameAccount; // else B
        const char* runtime;
    };
    for (const Case& c : {Case{"another account", false, "run-b"},
                          Case{"the same account with another runtime folder", true, "run-a2"}}) {
        SCOPED_TRACE(c.name);
        Child first(*this);
        first.start(a, runtimeOf(a, "run-a"));
        ASSERT_FALSE(first.waitFor("held").isNull()) << first.seen.join('\n').toStdString();
        openAsA();
        const QStringList before = listing(folder);

        Child second(*this);
        const Account& who = c.sameAccount ? a : b;
        second.start(who, runtimeOf(who, c.runtime));
        const QString shown = second.waitFor("shown");
        ASSERT_FALSE(shown.isNull()) << second.seen.join('\n').toStdString();
        ASSERT_TRUE(second.p.waitForFinished(kWaitMs));
        EXPECT_EQ(second.p.exitCode(), 0);
        for (const QString& part : {"\"" + folder + "\"", QString("\"tavlock-a\""),
                                    "\"" + QSysInfo::machineHostName() + "\"", QString("Tavorine does not start")})
            EXPECT_TRUE(shown.contains(part)) << part.toStdString() << " in " << shown.toStdString();
        EXPECT_EQ(listing(folder), before);
        // A's program still holds the folder and its file.
        EXPECT_TRUE(DataFolderLock::HeldByRunning(folder, kTavorineFolderLock));
        first.end();
        QDir(folder).removeRecursively();
        QDir().mkpath(folder + "/Results");
        for (const QString& d : {folder, folder + "/Results"}) {
            ASSERT_EQ(::chown(QFile::encodeName(d).constData(), 0, a.gid), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(d).constData(), 02775), 0);
        }
    }
}

// A's Tavorine is killed with run.rsf open: B's start holds the folder and takes the
// leftovers back as before, its lock replacing the one A left.
TEST_F(TwoAccounts, AKilledHoldersLeftoversAreTakenBackByTheNextStart) {
    Child first(*this);
    first.start(a, runtimeOf(a, "run-a"));
    ASSERT_FALSE(first.waitFor("held").isNull()) << first.seen.join('\n').toStdString();
    openAsA();
    first.kill();
    EXPECT_EQ(ownerOf(folder + "/" + kTavorineFolderLock), "tavlock-a");

    Child second(*this);
    second.start(b, runtimeOf(b, "run-b"));
    const QString held = second.waitFor("held");
    ASSERT_FALSE(held.isNull()) << second.seen.join('\n').toStdString();
    EXPECT_EQ(held, "0") << "nothing to show";
    EXPECT_EQ(ownerOf(folder + "/" + kTavorineFolderLock), "tavlock-b");
    EXPECT_FALSE(QFileInfo::exists(work));
    tmp.write("expected", workBytes);
    EXPECT_TRUE(ResultFileHoldsWorkCopy(run, tmp.file("expected")));
    const IniFile ini(folder + "/Recentfiles.ini");
    EXPECT_TRUE(OpenFileRegistry::ListedFiles(ini, "Tavorine").isEmpty());
    EXPECT_EQ(ini.ReadString("ActiveFiles", "Tavorine1", ""), "");
    second.end();
    EXPECT_FALSE(QFileInfo::exists(folder + "/" + kTavorineFolderLock));
}

} // namespace
