// Files read whole and locks of the programs' own files, with a fifo, a device or
// a huge file planted in their place.
#include "platform/IniFile.h"
#include "platform/OwnFiles.h"
#include "platform/OwnLocks.h"

#include "common/Planted.h"
#include "common/TwoAccounts.h"
#include "common/TempDir.h"

#include <QElapsedTimer>
#include <QProcess>
#include <atomic>
#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QThread>
#include <thread>
#include <QDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tav;

namespace {

// A planted thing must be answered at once; a hang or a read of gigabytes would
// take far longer than this, even on a loaded machine.
constexpr qint64 kAnswerMs = 10000;

struct PlantCase {
    const char* what;
    Plant plant;
    const char* saysSomething; // part of the refusal
};
const PlantCase kPlants[] = {
    {"fifo", Plant::Fifo, "pipe (fifo)"},
    {"link to /dev/zero", Plant::DevZeroLink, "device"},
    {"8 GiB sparse file", Plant::HugeSparse, "8589934592 bytes"},
};

TEST(OwnLocks, AFileReadWholeRefusesWhatIsPlantedAtOnceWithItsNameAndWhatToDo) {
    for (const PlantCase& c : kPlants) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const QString path = tmp.file("Tavorine.ini");
        PlantAt(path, c.plant);
        QElapsedTimer t;
        t.start();
        bool missing = true;
        QString why;
        const QByteArray bytes = ReadOwnFileWhole(path, kMaxIniBytes, "settings file", &missing, &why);
        EXPECT_LT(t.elapsed(), kAnswerMs);
        EXPECT_FALSE(missing);
        EXPECT_TRUE(bytes.isEmpty());
        EXPECT_TRUE(why.contains(path)) << why.toStdString();
        EXPECT_TRUE(why.contains(QLatin1String(c.saysSomething))) << why.toStdString();
        EXPECT_TRUE(why.contains("remove it") || why.contains("Move it")) << why.toStdString();

        // The same through the ini file: nothing read, and the planted file is not replaced.
        t.restart();
        IniFile ini(path);
        EXPECT_LT(t.elapsed(), kAnswerMs);
        EXPECT_TRUE(ini.readFailed());
        EXPECT_TRUE(ini.errorString().contains(path)) << ini.errorString().toStdString();
        ini.WriteString("Setup1", "Instrument", "1");
        EXPECT_FALSE(ini.UpdateFile());
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        if (c.plant == Plant::HugeSparse)
            EXPECT_EQ(qint64(st.st_size), qint64(8) << 30);
        else
            EXPECT_FALSE(S_ISREG(st.st_mode));
    }
}

TEST(OwnLocks, AFileAtItsCapIsReadOneByteOverIsRefused) {
    TempDir tmp;
    const QByteArray fit(int(kMaxIniBytes), 'a');
    tmp.write("fit.ini", fit);
    tmp.write("over.ini", fit + "b");
    QString why;
    bool missing = false;
    EXPECT_EQ(ReadOwnFileWhole(tmp.file("fit.ini"), kMaxIniBytes, "settings file", &missing, &why), fit);
    EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    EXPECT_TRUE(ReadOwnFileWhole(tmp.file("over.ini"), kMaxIniBytes, "settings file", &missing, &why).isEmpty());
    EXPECT_TRUE(why.contains("1048577 bytes")) << why.toStdString();
    EXPECT_TRUE(why.contains("1 MiB at most")) << why.toStdString();
    ReadOwnFileWhole(tmp.file("none.ini"), kMaxIniBytes, "settings file", &missing, &why);
    EXPECT_TRUE(missing);
    EXPECT_TRUE(why.isEmpty());
}

TEST(OwnLocks, StartProblemsNameEachPlantedFileAndPassFitOnes) {
    TempDir tmp;
    PlantAt(tmp.file("a.ini"), Plant::Fifo);
    PlantAt(tmp.file("b.ini"), Plant::DevZeroLink);
    PlantAt(tmp.file("c.ini"), Plant::HugeSparse);
    tmp.write("d.ini", "[Setup1]\r\nInstrument=1\r\n");
    ASSERT_TRUE(QDir().mkdir(tmp.file("e.ini")));
    QList<StartFile> files;
    for (const char* name : {"a.ini", "b.ini", "c.ini", "d.ini", "e.ini", "missing.ini"})
        files.append({QString::fromLatin1(name), kMaxIniBytes, QStringLiteral("settings file")});
    QElapsedTimer t;
    t.start();
    const QStringList lines = StartFileProblems(tmp.path(), files).split('\n');
    EXPECT_LT(t.elapsed(), kAnswerMs);
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains(tmp.file("a.ini")) && lines[0].contains("pipe (fifo)"));
    EXPECT_TRUE(lines[1].contains(tmp.file("b.ini")) && lines[1].contains("link") && lines[1].contains("/dev/zero"))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(tmp.file("c.ini")) && lines[2].contains("8589934592 bytes (8.0 GiB)"))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[3].contains(tmp.file("e.ini")) && lines[3].contains("folder"));
}

// A child that holds the lock until told to let go (a pipe), as another program would.
struct Holder {
    pid_t pid = -1;
    int release = -1;
    Holder(const QString& path) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            // Ends also when the test does (the pipe's last writer gone).
            ::close(go[1]);
            ::close(ready[0]);
            OwnFileLock lock;
            const bool ok = lock.lock(path, 5000, nullptr);
            char c = ok ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(go[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        release = go[1];
        char c = 0;
        if (::read(ready[0], &c, 1) != 1 || c != 'y')
            pid = -1;
        ::close(ready[0]);
    }
    void letGo() {
        if (release >= 0) {
            (void)!::write(release, "x", 1);
            ::close(release);
            release = -1;
        }
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Holder() { letGo(); }
};

TEST(OwnLocks, ALockWaitsForTheHolderAndGivesUpWithItsReasonAfterTheWait) {
    TempDir tmp;
    const QString path = tmp.file("Recentfiles.ini");
    Holder other(path);
    ASSERT_GT(other.pid, 0);
    OwnFileLock lock;
    QString why;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(lock.lock(path, 300, &why));
    EXPECT_GE(t.elapsed(), 300);
    // Named as a work copy's holder is: program, account and process, and what to do.
    EXPECT_TRUE(why.contains(path) && why.contains(QStringLiteral("(process %1)").arg(other.pid)) &&
                why.contains(QStringLiteral("of the account \"%1\"").arg(AccountName(::geteuid()))) &&
                why.contains("can end it"))
        << why.toStdString();
    EXPECT_TRUE(why.contains("has not let it go within 1 second. ")) << why.toStdString();
    other.letGo();
    EXPECT_TRUE(lock.lock(path, 5000, &why)) << why.toStdString();
    // No second name was made for the lock.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"Recentfiles.ini"});
}

// Whether this process has path open (the waiting lock below has opened it).
bool openHere(const QString& path) {
    const QByteArray want = QFile::encodeName(path);
    for (int fd = 0; fd < 1024; ++fd) {
        char target[4096];
        const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), target, sizeof target);
        if (n > 0 && QByteArray(target, int(n)) == want)
            return true;
    }
    return false;
}

TEST(OwnLocks, AFileReplacedWhileWaitingIsLockedUnderItsName) {
    TempDir tmp;
    const QString path = QDir(tmp.path()).canonicalPath() + "/Recentfiles.ini";
    tmp.write("Recentfiles.ini", "old");
    Holder other(path);
    ASSERT_GT(other.pid, 0);
    // Waits on the old file...
    OwnFileLock lock;
    QString why;
    bool locked = false;
    std::thread waiter([&] { locked = lock.lock(path, 60000, &why); });
    QDeadlineTimer opened(60000);
    while (!openHere(path) && !opened.hasExpired())
        QThread::msleep(5);
    EXPECT_TRUE(openHere(path));
    // ...which the holder's save replaces before it lets go.
    tmp.write("new", "new");
    ASSERT_EQ(::rename(QFile::encodeName(tmp.file("new")).constData(), QFile::encodeName(path).constData()), 0);
    other.letGo();
    waiter.join();
    ASSERT_TRUE(locked) << why.toStdString();
    EXPECT_EQ(ReadFdWhole(lock.fd(), path, kMaxIniBytes, "list", &why), QByteArray("new"));
    // A second lock of the file by name waits: the lock covers what the name stands for.
    OwnFileLock second;
    EXPECT_FALSE(second.lock(path, 200, &why));
}

TEST(OwnLocks, APlantedFileInTheLockedPlaceIsRefusedAtOnce) {
    for (const PlantCase& c : kPlants) {
        if (c.plant == Plant::HugeSparse)
            continue; // a regular file: locked, and refused when read (above)
        SCOPED_TRACE(c.what);
        TempDir tmp;
        const QString path = tmp.file("Recentfiles.ini");
        PlantAt(path, c.plant);
        OwnFileLock lock;
        QString why;
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(lock.lock(path, 5000, &why));
        EXPECT_LT(t.elapsed(), kAnswerMs);
        EXPECT_TRUE(why.contains(path)) << why.toStdString();
    }
}

} // namespace

namespace {

// The list made by a lock in a group folder is open to the group for writing, so
// that every member can lock it where only a file open for writing can be (NFS).
TEST(OwnLocks, AFileMadeByALockInAGroupFolderIsGroupWritable) {
    const mode_t oldMask = ::umask(022);
    for (const mode_t folderMode : {mode_t(02775), mode_t(0755)}) {
        TempDir tmp;
        ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), folderMode), 0);
        const QString path = tmp.file("Recentfiles.ini");
        OwnFileLock lock;
        QString why;
        ASSERT_TRUE(lock.lock(path, 5000, &why)) << why.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, (folderMode & S_IWGRP) ? mode_t(0664) : mode_t(0644)) << std::oct << folderMode;
    }
    ::umask(oldMask);
}

} // namespace

namespace {

// A link at the list's name whose target is not there (a drive not mounted): the
// lock refuses it at once, naming the link and where it leads, and makes nothing
// there; a start names it among the files it reads.
TEST(OwnLocks, ALinkThatLeadsNowhereIsRefusedAtOnceWithWhereItLeads) {
    struct Case {
        const char* what;
        const char* target; // relative to the scratch folder unless absolute
    } cases[] = {
        {"file not there", "gone/Recentfiles.ini"},
        {"drive not mounted", "/mnt/tav-not-mounted-59/lab/Recentfiles.ini"},
        {"relative, in the folder", "Recentfiles.old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        if (QByteArray(c.target).startsWith("gone"))
            ASSERT_TRUE(QDir(tmp.path()).mkdir("gone"));
        const QString path = tmp.file("Recentfiles.ini");
        ASSERT_EQ(::symlink(c.target, QFile::encodeName(path).constData()), 0);
        OwnFileLock lock;
        QString why;
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(lock.lock(path, 5000, &why));
        EXPECT_LT(t.elapsed(), 4000); // not even the whole wait
        EXPECT_TRUE(why.contains(path) && why.contains(QLatin1String(c.target)) && why.contains("not there"))
            << why.toStdString();
        EXPECT_TRUE(QFileInfo(path).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(path)); // nothing made at its target
        const QString start = StartFileProblems(tmp.path(), {{"Recentfiles.ini", kMaxIniBytes, "list of open files"}});
        EXPECT_TRUE(start.contains(path) && start.contains(QLatin1String(c.target))) << start.toStdString();
    }
    // A folder that is not there either: nothing to wait for.
    TempDir tmp;
    OwnFileLock lock;
    QString why;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(lock.lock(tmp.file("gone/Recentfiles.ini"), 5000, &why));
    EXPECT_LT(t.elapsed(), 4000);
    EXPECT_TRUE(why.contains(tmp.file("gone/Recentfiles.ini"))) << why.toStdString();
}

// Every wait ends at its deadline, also when the file keeps appearing and going.
TEST(OwnLocks, ALockWaitEndsAtItsDeadlineWhileTheFileComesAndGoes) {
    TempDir tmp;
    const QString path = tmp.file("Recentfiles.ini");
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        const QByteArray p = QFile::encodeName(path);
        while (!stop) {
            const int fd = ::open(p.constData(), O_RDWR | O_CREAT, 0666);
            if (fd >= 0) {
                ::flock(fd, LOCK_EX);
                ::unlink(p.constData());
                ::close(fd);
            }
        }
    });
    OwnFileLock lock;
    QString why;
    QElapsedTimer t;
    t.start();
    const bool locked = lock.lock(path, 300, &why);
    const qint64 took = t.elapsed();
    stop = true;
    lock.unlock(); // the churn may wait for it
    churn.join();
    EXPECT_LT(took, kAnswerMs);
    if (!locked)
        EXPECT_TRUE(why.contains(path)) << why.toStdString();
}

} // namespace

namespace {

// The accounts of a group folder: the owner's link that leads nowhere is refused as
// the account's own is; B's lock on the list names B, B's program and its process.
TEST(OwnLocksTwoAccounts, TheFolderOwnersLinkToNowhereAndAnotherAccountsLockAreNamed) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    const QString list = acc.dataFile("Recentfiles.ini");
    acc.plantLink("Recentfiles.ini", "/mnt/tav-not-mounted-59/Recentfiles.ini", ::geteuid());
    const QString dangling = acc.runAs(acc.a(), [&] {
        OwnFileLock lock;
        QString why;
        QElapsedTimer t;
        t.start();
        const bool ok = lock.lock(list, 5000, &why);
        return QStringLiteral("%1 %2 %3").arg(ok ? "locked" : "refused").arg(t.elapsed() < 4000 ? "soon" : "late", why);
    });
    EXPECT_TRUE(dangling.startsWith("refused soon") && dangling.contains("/mnt/tav-not-mounted-59")) << dangling.toStdString();
    ASSERT_EQ(::unlink(QFile::encodeName(list).constData()), 0);

    // B holds the list (as a program of B's would), A's lock gives up after its wait.
    QProcess holder;
    holder.start("setpriv", {QStringLiteral("--reuid=%1").arg(acc.b()), QStringLiteral("--regid=%1").arg(acc.group()),
                             "--clear-groups", "flock", "-x", list, "sleep", "600"});
    ASSERT_TRUE(holder.waitForStarted(30000));
    QDeadlineTimer held(60000);
    for (;;) {
        const int fd = ::open(QFile::encodeName(list).constData(), O_RDONLY | O_CLOEXEC);
        const bool busy = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0)
            ::close(fd);
        if (busy || held.hasExpired())
            break;
        QThread::msleep(10);
    }
    const QString got = acc.runAs(acc.a(), [&] {
        OwnFileLock lock;
        QString why;
        return lock.lock(list, 300, &why) ? QStringLiteral("locked") : why;
    });
    holder.kill();
    holder.waitForFinished(10000);
    EXPECT_TRUE(got.contains(list) && got.contains(QStringLiteral("\"%1\"").arg(acc.nameB())) &&
                got.contains("flock") && got.contains("(process ") && got.contains("can end it"))
        << got.toStdString();
}

} // namespace
