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
#include "common/WorkCopyBytes.h"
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
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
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
                                "\"" + QSysInfo::machineHostName() + "\"", QString::number(::getpid()),
                                // A lab member who takes it for stale must not remove it by hand.
                                "Do not remove the lock file \"" + first->lockPath() + "\""})
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
    EXPECT_EQ(second.holder().pid, ::getpid());

    // Ended: the file goes with it and the next start holds the folder.
    first.reset();
    EXPECT_FALSE(QFileInfo::exists(folder + "/" + kTavorineFolderLock));
    EXPECT_FALSE(DataFolderLock::HeldByRunning(folder, kTavorineFolderLock));
    EXPECT_EQ(second.acquire(), Start::Held) << second.problem().toStdString();
}

// Messages of the folder lock's log, while one is watched.
QStringList* watchedLog = nullptr;
void keepLog(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (watchedLog && context.category && QByteArray(context.category) == "tav.frame.folderlock")
        *watchedLog << text;
}

// What a killed holder leaves is taken over, whatever its text says (a pid there
// may be reused or another account's), and the log says what was known of it;
// anything but a plain file in its place is never used, and the message says
// what is there.
TEST(FolderLock, LeftLocksAndThingsInTheirPlace) {
    TempDir tmp;
    const QString folder = tmp.path();
    const QString lock = tmp.file(kTavorineFolderLock);
    enum Kind { Plain, Link, HardLink, Fifo, Folder };
    struct Case {
        const char* name;
        Kind kind;
        QByteArray text; // left in the lock file (or its link's target)
        Start expected;
        QString said; // in the log when held, in the problem else
        QString notSaid;
    };
    const QByteArray live = QByteArray::number(qint64(::getpid())) + "\nTavorine\n" +
                            QSysInfo::machineHostName().toUtf8() + "\n2026-01-01T00:00:00\n";
    const QString me = ownerOf(folder);
    const std::vector<Case> cases{
        {"killed holder naming a live pid", Plain, live, Start::Held,
         QStringLiteral("(process %1 on \"%2\"), which no longer runs; taken over")
             .arg(::getpid())
             .arg(QSysInfo::machineHostName()),
         {}},
        {"killed before writing", Plain, QByteArray(), Start::Held,
         "of the account \"" + me + "\" was left by a program that ended; nothing is known of the program that "
                                    "held it; taken over",
         "process 0"},
        {"second name of someone's file", HardLink, "a result of someone's\n", Start::Held, "taken over", {}},
        {"link to a file of someone's", Link, "private\n", Start::Refused,
         "\"" + lock + "\" is a link of the account \"" + me + "\", not a lock file; remove it.", {}},
        {"fifo", Fifo, {}, Start::Refused, "is a pipe (fifo) of the account \"" + me + "\"", {}},
        {"folder", Folder, {}, Start::Refused, "is a folder of the account \"" + me + "\"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(lock);
        QDir(folder).rmdir(kTavorineFolderLock);
        tmp.write("target", c.text);
        switch (c.kind) {
        case Plain: ASSERT_TRUE(QFile::copy(tmp.file("target"), lock)); break;
        case Link: ASSERT_TRUE(QFile::link(tmp.file("target"), lock)); break;
        case HardLink:
            ASSERT_EQ(::link(QFile::encodeName(tmp.file("target")).constData(), QFile::encodeName(lock).constData()), 0);
            break;
        case Fifo: ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0644), 0); break;
        case Folder: ASSERT_TRUE(QDir(folder).mkdir(kTavorineFolderLock)); break;
        }
        QStringList log;
        watchedLog = &log;
        const QtMessageHandler old = qInstallMessageHandler(keepLog);
        DataFolderLock l(folder, kTavorineFolderLock, "Tavorine");
        const Start got = l.acquire();
        qInstallMessageHandler(old);
        watchedLog = nullptr;
        EXPECT_EQ(got, c.expected) << l.problem().toStdString();
        EXPECT_EQ(tmp.read("target"), c.text);
        const QString said = c.expected == Start::Held ? log.join('\n') : l.problem();
        EXPECT_TRUE(said.contains(c.said)) << said.toStdString();
        if (!c.notSaid.isEmpty())
            EXPECT_FALSE(said.contains(c.notSaid)) << said.toStdString();
        if (c.expected == Start::Held) {
            EXPECT_TRUE(tmp.read(kTavorineFolderLock)
                            .startsWith(QByteArray::number(qint64(::getpid())) + "\nTavorine\n"));
            EXPECT_EQ(QFileInfo(lock).permissions() & QFile::ReadOther, QFile::ReadOther);
            // Who holds it now, as a second start reads it.
            DataFolderLock::Holder who;
            EXPECT_TRUE(DataFolderLock::HeldByRunning(folder, kTavorineFolderLock, &who));
            EXPECT_EQ(who.account, me);
            EXPECT_EQ(who.pid, ::getpid());
        } else {
            EXPECT_TRUE(QFileInfo(lock).isSymLink() || QFileInfo(lock).isDir() || !QFileInfo(lock).isFile());
        }
        // Nothing else is left in the folder.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
                  2);
    }
}

// The lock file is open to the folder's group (every member must lock it for
// writing, as a network file system asks) where the folder is a group's.
TEST(FolderLock, LockFileIsWritableForAGroupFolder) {
    for (const mode_t folderMode : {mode_t(02775), mode_t(0755)}) {
        SCOPED_TRACE(QString::number(folderMode, 8).toStdString());
        TempDir tmp;
        ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), folderMode), 0);
        const mode_t old = ::umask(022);
        DataFolderLock l(tmp.path(), kTavorineFolderLock, "Tavorine");
        const Start got = l.acquire();
        ::umask(old);
        ASSERT_EQ(got, Start::Held) << l.problem().toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(l.lockPath()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, (folderMode & S_IWGRP) ? 0664u : 0644u);
    }
}

// Which mounts keep their locks on one computer: the mount nearest the folder decides.
TEST(FolderLock, LocalOnlyLockingOfMounts) {
    const QByteArray table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:50 / /lab/nfs3 rw,relatime shared:2 - nfs srv:/lab rw,vers=3,hard,proto=tcp,local_lock=none,addr=10.0.0.1\n"
        "41 22 0:51 / /lab/nolock rw,relatime shared:3 - nfs srv:/lab rw,vers=3,nolock,proto=tcp,local_lock=all\n"
        "42 22 0:52 / /lab/flock rw,relatime shared:4 - nfs4 srv:/lab rw,vers=4.2,local_lock=flock\n"
        "43 22 0:53 / /lab/nfs4 rw,relatime shared:5 - nfs4 srv:/lab rw,vers=4.2,local_lock=none\n"
        "44 22 0:54 / /lab/smb rw,relatime shared:6 - cifs //srv/lab rw,vers=3.1.1,cache=strict\n"
        "45 22 0:55 / /lab/smb\\040nobrl rw,relatime shared:7 - cifs //srv/lab rw,vers=3.1.1,nobrl\n"
        "46 41 8:2 / /lab/nolock/disk rw,relatime shared:8 - ext4 /dev/sdb1 rw\n";
    struct Case {
        const char* path;
        const char* expected;
    };
    for (const Case& c : {Case{"/home/anna/data", ""}, Case{"/lab/nfs3/data", ""}, Case{"/lab/nfs4", ""},
                          Case{"/lab/nolock/data", "NFS mounted with nolock"},
                          Case{"/lab/flock/data", "NFS mounted with local_lock=flock"},
                          Case{"/lab/smb/data", ""}, Case{"/lab/smb nobrl/data", "SMB/CIFS mounted with nobrl"},
                          Case{"/lab/nolock/disk/data", ""}, Case{"/lab/nolockx/data", ""}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DataFolderLock::LocalOnlyLocking(table, c.path), QString::fromUtf8(c.expected));
    }
}

// A folder whose file system keeps locks on one computer is refused in words a
// user understands (the folder, why, what to do), and nothing is made in it.
TEST(FolderLock, FileSystemWithoutSharedLocksIsRefused) {
    TempDir tmp;
    const QString folder = QFileInfo(tmp.path()).canonicalFilePath();
    DataFolderLock l(folder, kTavorineFolderLock, "Tavorine");
    l.setMountInfo("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n30 22 0:50 / " + QFile::encodeName(folder) +
                   " rw - nfs srv:/lab rw,vers=3,nolock,local_lock=all\n");
    ASSERT_EQ(l.acquire(), Start::Refused);
    for (const QString& part : {"\"" + folder + "\"", QString("cannot lock files for all the computers"),
                                QString("Work in a folder on this computer's own disk"),
                                QString("mount the shared folder with file locking")})
        EXPECT_TRUE(l.problem().contains(part)) << part.toStdString() << " in " << l.problem().toStdString();
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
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
    // Names of this test alone (runs side by side make their own); removed when it ends.
    TwoAccounts()
        : tag(QStringLiteral("%1x%2").arg(::getpid()).arg(QRandomGenerator::system()->bounded(0x10000), 4, 16,
                                                                                             QLatin1Char('0'))),
          group(QStringLiteral("tavlk") + tag) {}
    ~TwoAccounts() override {
        AccountFiles lock;
        for (const QString& name : std::as_const(madeUsers))
            if (QProcess::execute("userdel", {name}) != 0)
                QProcess::execute("userdel", {"-f", name});
        if (madeGroup)
            QProcess::execute("groupdel", {group});
    }

    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "not root: two accounts cannot be made to share a folder here";
        if (!ensureGroup() || !ensureAccount("tavlk" + tag + "a", a) || !ensureAccount("tavlk" + tag + "b", b))
            GTEST_SKIP() << "the accounts of this test (group " << group.toStdString()
                         << ") cannot be made (groupadd/useradd)";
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
            GTEST_SKIP() << "the account " << a.name.toStdString()
                         << " cannot run this test program (a folder on its way is closed?): "
                         << probe.p.readAllStandardError().left(400).toStdString();
    }

    // One test program at a time changes the account files.
    struct AccountFiles {
        AccountFiles() : fd(::open("/tmp/tav-test-accounts.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
            if (fd >= 0)
                ::flock(fd, LOCK_EX);
        }
        ~AccountFiles() {
            if (fd >= 0)
                ::close(fd);
        }
        int fd;
    };
    bool ensureGroup() {
        AccountFiles lock;
        madeGroup = QProcess::execute("groupadd", {"--system", group}) == 0;
        return madeGroup && ::getgrnam(group.toLocal8Bit().constData()) != nullptr;
    }
    bool ensureAccount(const QString& name, Account& acc) {
        {
            AccountFiles lock;
            if (QProcess::execute("useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                                              "--gid", group, name}) != 0)
                return false;
            madeUsers << name;
        }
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
        workBytes = tav::test::WorkCopyBytes(2, 'w');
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

    const QString tag;
    const QString group;
    QStringList madeUsers;
    bool madeGroup = false;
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
        for (const QString& part : {"\"" + folder + "\"", "\"" + a.name + "\"",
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
// leftovers back as before. A's lock, open to the group, is locked and rewritten
// in place, in a sticky folder too (where it could not be replaced); one closed
// to the group is replaced where the folder lets B do so, else B is told what an
// administrator must do, and nothing is touched.
TEST_F(TwoAccounts, AKilledHoldersLockIsTakenOverByTheNextStart) {
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t lockMode; // 0: as A's program left it
        bool held;
    };
    for (const Case& c : {Case{"group folder", 02775, 0, true}, Case{"sticky group folder", 03775, 0, true},
                          Case{"lock closed to the group", 02775, 0644, true},
                          Case{"lock closed to the group in a sticky folder", 03775, 0644, false}}) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder + "/Results");
        for (const QString& d : {folder, folder + "/Results"}) {
            ASSERT_EQ(::chown(QFile::encodeName(d).constData(), 0, a.gid), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(d).constData(), d == folder ? c.folderMode : 02775), 0);
        }
        const QString lock = folder + "/" + kTavorineFolderLock;
        Child first(*this);
        first.start(a, runtimeOf(a, "run-a"));
        ASSERT_FALSE(first.waitFor("held").isNull()) << first.seen.join('\n').toStdString();
        openAsA();
        first.kill();
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(lock).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0664u);
        EXPECT_EQ(ownerOf(lock), a.name);
        if (c.lockMode)
            ASSERT_EQ(::chmod(QFile::encodeName(lock).constData(), c.lockMode), 0);
        const QStringList before = listing(folder);

        Child second(*this);
        second.start(b, runtimeOf(b, "run-b"));
        if (!c.held) {
            const QString shown = second.waitFor("shown");
            ASSERT_FALSE(shown.isNull()) << second.seen.join('\n').toStdString();
            for (const QString& part : {"\"" + lock + "\"", "\"" + a.name + "\"", QString("Ask an administrator"),
                                        QString("chmod g+w"), QString("must not be sticky")})
                EXPECT_TRUE(shown.contains(part)) << part.toStdString() << " in " << shown.toStdString();
            EXPECT_EQ(listing(folder), before);
            continue;
        }
        const QString held = second.waitFor("held");
        ASSERT_FALSE(held.isNull()) << second.seen.join('\n').toStdString();
        DataFolderLock::Holder who;
        EXPECT_TRUE(DataFolderLock::HeldByRunning(folder, kTavorineFolderLock, &who));
        EXPECT_EQ(who.account, b.name);
        if (c.folderMode & S_ISVTX) {
            // A's files there cannot be replaced by B: putting the folder right is
            // not this case's point (the README says not to share a sticky one).
            second.end();
            continue;
        }
        EXPECT_EQ(held, "0") << "nothing to show";
        EXPECT_FALSE(QFileInfo::exists(work));
        tmp.write("expected", workBytes);
        EXPECT_TRUE(ResultFileHoldsWorkCopy(run, tmp.file("expected")));
        const IniFile ini(folder + "/Recentfiles.ini");
        EXPECT_TRUE(OpenFileRegistry::ListedFiles(ini, "Tavorine").isEmpty());
        EXPECT_EQ(ini.ReadString("ActiveFiles", "Tavorine1", ""), "");
        second.end();
        EXPECT_FALSE(QFileInfo::exists(lock));
    }
}

} // namespace

// A start killed while it placed its lock leaves its temporary
// (".tavorine.lock.XXXXXX"). The next start that holds the folder removes it when
// it is provably such a leftover: that name form, a regular file of this account
// with one name, untouched for two minutes, holding nothing or a lock's text of
// this program, and locked by nobody. Anything else stays as it is.
TEST(FolderLock, AKilledStartsLockTemporaryIsRemovedAndNothingElse) {
    TempDir tmp;
    const QString folder = tmp.path();
    const QByteArray lockText = "4242\nTavorine\n" + QSysInfo::machineHostName().toUtf8() + "\n2026-01-01T00:00:00\nme\n";
    enum Kind { Plain, Link, HardLink, Fifo, Folder, OtherAccount };
    const struct {
        const char* name;
        Kind kind;
        QByteArray text;
        bool aged;
        bool locked;
        bool removed;
    } cases[] = {
        {".tavorine.lock.Ab12Cd", Plain, lockText, true, false, true},
        {".tavorine.lock.000000", Plain, "", true, false, true}, // killed before it wrote
        {".tavorine.lock.Ef34Gh", Plain, lockText, false, false, false}, // a start placing its lock now
        {".tavorine.lock.Ij56Kl", Plain, lockText, true, true, false},   // one that holds it
        {".tavorine.lock.backup", Plain, "my notes\n", true, false, false},
        {".tavorine.lock.Mn78Op", Plain, "4242\neditor\nhost\n2026-01-01T00:00:00\n", true, false, false},
        {".tavorine.lock.Qr90St", Link, lockText, true, false, false},
        {".tavorine.lock.Uv12Wx", HardLink, lockText, true, false, false},
        {".tavorine.lock.Yz34Ab", Fifo, {}, true, false, false},
        {".tavorine.lock.Cd56Ef", Folder, {}, true, false, false},
        {".tavorine.lock.Gh78Ij", OtherAccount, lockText, true, false, false},
        {".tavorine.lock.Kl90M", Plain, lockText, true, false, false},   // five
        {".tavorine.lock.Kl90Mno", Plain, lockText, true, false, false}, // seven
        {".tavorine.lock.Kl-0Mn", Plain, lockText, true, false, false},
        {"tavorine.lock.Op12Qr", Plain, lockText, true, false, false},
        {".editor.lock.St34Uv", Plain, lockText, true, false, false}, // the editor's own start's
    };
    const bool root = ::geteuid() == 0;
    std::vector<std::unique_ptr<QProcess>> holders;
    for (const auto& c : cases) {
        const QString path = tmp.file(QString::fromLatin1(c.name));
        const QByteArray p = QFile::encodeName(path);
        switch (c.kind) {
        case Plain:
        case OtherAccount:
            tmp.write(c.name, c.text);
            if (c.kind == OtherAccount && root)
                ASSERT_EQ(::chown(p.constData(), 65534, 65534), 0);
            break;
        case Link:
            tmp.write("link-target", c.text);
            ASSERT_TRUE(QFile::link(tmp.file("link-target"), path));
            break;
        case HardLink:
            tmp.write("hard-target", c.text);
            ASSERT_EQ(::link(QFile::encodeName(tmp.file("hard-target")).constData(), p.constData()), 0);
            break;
        case Fifo: ASSERT_EQ(::mkfifo(p.constData(), 0644), 0); break;
        case Folder: ASSERT_TRUE(QDir(folder).mkdir(QString::fromLatin1(c.name))); break;
        }
        if (c.aged) {
            const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, p.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        }
        if (c.locked) {
            auto holder = std::make_unique<QProcess>();
            holder->start("flock", {"-x", path, "sleep", "600"});
            ASSERT_TRUE(holder->waitForStarted(kWaitMs));
            QDeadlineTimer until(kWaitMs);
            while (!until.hasExpired() && QProcess::execute("flock", {"-n", "-x", path, "true"}) == 0)
                QThread::msleep(20);
            holders.push_back(std::move(holder));
        }
    }
    const QStringList before = listing(folder);
    QStringList log;
    watchedLog = &log;
    const QtMessageHandler old = qInstallMessageHandler(keepLog);
    {
        DataFolderLock l(folder, kTavorineFolderLock, "Tavorine");
        EXPECT_EQ(l.acquire(), Start::Held) << l.problem().toStdString();
    }
    qInstallMessageHandler(old);
    watchedLog = nullptr;
    for (auto& h : holders) {
        h->kill();
        h->waitForFinished(kWaitMs);
    }
    QStringList gone;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kind == OtherAccount && !root)
            continue; // all of this account's: nothing to tell it from
        struct stat st {};
        const bool there = ::lstat(QFile::encodeName(tmp.file(QString::fromLatin1(c.name))).constData(), &st) == 0;
        EXPECT_EQ(there, !c.removed);
        if (c.removed) {
            gone << QString::fromLatin1(c.name);
            EXPECT_TRUE(log.join('\n').contains(QString::fromLatin1(c.name))) << log.join('\n').toStdString();
        }
    }
    // Everything else as it was, to the byte and the time.
    QStringList after = listing(folder);
    QStringList expected = before;
    for (const QString& name : gone)
        expected.erase(std::remove_if(expected.begin(), expected.end(),
                                      [&](const QString& line) { return line.startsWith(name + ' '); }),
                       expected.end());
    if (!root) {
        const auto other = [](const QString& line) { return line.startsWith(".tavorine.lock.Gh78Ij "); };
        expected.erase(std::remove_if(expected.begin(), expected.end(), other), expected.end());
        after.erase(std::remove_if(after.begin(), after.end(), other), after.end());
    }
    EXPECT_EQ(after, expected);
}
