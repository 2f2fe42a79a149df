/*
 * Checks how SingleInstance decides whether a copy may start: each case arranges lock files,
 * folders and environment variables, calls acquire(), then compares the answer, the chosen folder
 * and the problem text with what it expects. The fixture keeps the runtime and cache folders under
 * a temporary folder and gives both copies in a test the same name, so that they contend for one
 * lock. The environment has to be set before an instance is built. Foreign ownership comes from an
 * injected owner check or, as root only, from a change of owner to uid 65534.
 */
#include "frame/SingleInstance.h"

#include "common/Spin.h"
#include "common/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tav;
using Start = SingleInstance::Start;

namespace {

// Gives the permission bits with the sticky and set-id bits, so 01777 and 0777 compare as
// different. A path that cannot be read gives -1, which equals no expected mode. stat follows a
// link and reports on its target.
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A runtime and a cache folder of the test's own; the environment comes back afterwards.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Whether a variable was set is kept apart from its value, because qgetenv gives an empty
        // array both for an unset variable and for one set to nothing.
        for (const char* v : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
            saved.push_back({v, qgetenv(v), qEnvironmentVariableIsSet(v)});
        runtime = tmp.file("run");
        cache = tmp.file("cache");
        // The mode is set after mkpath, since the mode of a new folder depends on the umask and
        // the tests count on exactly 0700 here.
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    }
    void TearDown() override {
        // Runs after a failed ASSERT too, so a case that unset or redirected a variable does not
        // affect the next test.
        for (const Saved& s : saved)
            s.set ? qputenv(s.name, s.value) : qunsetenv(s.name);
    }

    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    std::vector<Saved> saved;
    TempDir tmp;
    QString runtime, cache;
    // gtest builds a new fixture for each test, so each gets a fresh name, while two instances
    // within one test share it.
    const QString name = "TavTest-" + QUuid::createUuid().toString(QUuid::Id128);
};

// Builds the expected fallback folder independently of SingleInstance; if the naming there
// changes, this has to change with it. Each character outside the set becomes one underscore: host
// "lab pc#2" gives "tavorine-run-lab_pc_2".
QString hostFolder(const QString& cache) {
    QString host = QSysInfo::machineHostName();
    host.replace(QRegularExpression("[^A-Za-z0-9_.-]"), "_");
    return cache + "/tavorine-run-" + host;
}

// A lock file that says a live copy holds it: our own pid, host and program.
QByteArray liveLockBytes(const QString& scratch) {
    // The bytes are read while the lock is still held, because QLockFile removes its file when it
    // is destroyed. The returned copy outlives it and still names this running process.
    QLockFile real(scratch);
    EXPECT_TRUE(real.tryLock(0));
    QFile f(scratch);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

TEST_F(InstanceTest, ForeignOrDamagedLockDoesNotStopTheStart) {
    // InjectedForeign leaves the file ours on disk and only makes the owner check deny it, so it
    // also runs without root. OtherUid really changes the file's owner.
    enum class Owner { Ours, InjectedForeign, OtherUid };
    const QByteArray live = liveLockBytes(tmp.file("scratch.lock"));
    ASSERT_FALSE(live.isEmpty());
    struct Case {
        const char* name;
        Owner owner;
        QByteArray content;
        int ageSecs;
        bool starts;
    };
    // The first three cases hold the same live bytes and differ only in owner: ours gives Second,
    // another's gives First. The damaged ones are all ours and differ in content and age.
    const std::vector<Case> cases{
        {"a live copy of ours", Owner::Ours, live, 0, false},
        {"another user's (owner check fails)", Owner::InjectedForeign, live, 0, true},
        {"another user's (owned by nobody)", Owner::OtherUid, live, 0, true},
        {"ours, cut short a while ago", Owner::Ours, "", 60, true},
        {"ours, garbage from a while ago", Owner::Ours, "garbage", 60, true},
        {"ours, cut short 9 s ago: waited for, then taken over", Owner::Ours, "", 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner == Owner::OtherUid && ::geteuid() != 0) {
            std::cout << "not root: the file of another uid cannot be made; case left out\n";
            continue;
        }
        // Built before the lock file is written, because its key() names that file; nothing is
        // locked until acquire().
        SingleInstance instance(name);
        const QString lock = runtime + "/" + instance.key() + ".lock";
        tmp.write("run/" + instance.key() + ".lock", c.content);
        // The time is set after the content, as writing would move it forward again. An age of 0
        // leaves the file as just written.
        if (c.ageSecs > 0) {
            QFile f(lock);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-c.ageSecs), QFileDevice::FileModificationTime));
        }
        // Only the lock file is called foreign; the runtime folder still passes, so the lock is
        // expected at the same path and not in the fallback folder.
        if (c.owner == Owner::InjectedForeign)
            instance.setOwnerCheck([lock](const QString& p) { return p != lock; });
        if (c.owner == Owner::OtherUid) {
            ASSERT_EQ(::chown(QFile::encodeName(lock).constData(), 65534, 65534), 0);
        }

        EXPECT_EQ(instance.acquire(), c.starts ? Start::First : Start::Second);
        EXPECT_EQ(instance.lockPath(), lock);
        EXPECT_TRUE(instance.problem().isEmpty()) << instance.problem().toStdString();
        if (c.starts) {
            // The lock is now ours and held: a further copy of this user is the second one.
            struct stat st {};
            // In the OtherUid case the file belonged to 65534 before acquire(), so a match with
            // our uid shows that the foreign file was not simply kept.
            ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &st), 0);
            EXPECT_EQ(st.st_uid, ::geteuid());
            SingleInstance again(name);
            EXPECT_EQ(again.acquire(), Start::Second);
        }
    }
}

TEST_F(InstanceTest, LockAndSocketGoToAFolderOfTheUserAlone) {
    const QString fallback = hostFolder(cache);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool runtimeForeign;
        QString folder;
    };
    // An open runtime folder is passed over for the fallback, whereas an open fallback is still
    // used and must end up at 0700, which the mode check at the end of the loop confirms.
    const std::vector<Case> cases{
        {"runtime folder", [] {}, false, runtime},
        {"runtime folder others can write", [&] { ::chmod(QFile::encodeName(runtime).constData(), 0777); }, false,
         fallback},
        {"runtime folder of another owner", [] {}, true, fallback},
        {"no runtime folder", [] { qunsetenv("XDG_RUNTIME_DIR"); }, false, fallback},
        {"cache folder left open to others",
         [&] {
             qunsetenv("XDG_RUNTIME_DIR");
             QDir().mkpath(fallback);
             ::chmod(QFile::encodeName(fallback).constData(), 0777);
         },
         false, fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what an earlier case left: a variable unset, a mode of 0777, or a fallback folder
        // already made. arrange() must come after this, or its changes would be lost.
        QDir(fallback).removeRecursively();
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        c.arrange();
        SingleInstance instance(name);
        // The path is cleaned before comparing, so a trailing or doubled slash does not hide the
        // runtime folder from the check.
        if (c.runtimeForeign)
            instance.setOwnerCheck([this](const QString& p) { return QDir::cleanPath(p) != runtime; });
        ASSERT_EQ(instance.acquire(), Start::First) << instance.problem().toStdString();
        EXPECT_TRUE(instance.problem().isEmpty()) << instance.problem().toStdString();
        EXPECT_EQ(instance.folder(), c.folder);
        EXPECT_TRUE(instance.lockPath().startsWith(c.folder + "/"));
        EXPECT_TRUE(QFileInfo::exists(instance.socketPath())) << instance.socketPath().toStdString();
        // Only the fallback's mode is checked; the runtime folder's 0700 was set by the test
        // itself and would prove nothing.
        if (c.folder == fallback) {
            EXPECT_EQ(modeOf(fallback), 0700);
        }
    }
}

// Where the check cannot be made as it should, the start is refused with the
// reason: two copies never run with a line in the log only. A link in the lock
// folder's place is never followed, nor is the folder it names changed.
TEST_F(InstanceTest, LockFolderThatIsNotOursRefusesTheStartAndIsLeftAlone) {
    qunsetenv("XDG_RUNTIME_DIR");
    const QString fallback = hostFolder(cache);
    const QString shared = tmp.file("shared");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool needsRoot;
        // A part of the expected problem text, which must also name the fallback path.
        QString reason;
    };
    const std::vector<Case> cases{
        {"a link to a folder open to all",
         [&] {
             QDir().mkpath(shared);
             ::chmod(QFile::encodeName(shared).constData(), 01777);
             // The link is placed directly inside the cache folder, so that folder has to exist
             // first.
             QDir().mkpath(cache);
             ASSERT_EQ(::symlink(QFile::encodeName(shared).constData(), QFile::encodeName(fallback).constData()), 0);
         },
         false, "is a link"},
        {"a folder another user owns (left by a run as him)",
         [&] {
             QDir().mkpath(fallback);
             ::chmod(QFile::encodeName(fallback).constData(), 0700);
             ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), 65534, 65534), 0);
         },
         true, "belongs to another user"},
        {"a folder the owner check calls foreign", [&] { QDir().mkpath(fallback); }, false, "another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a link itself and not its target; on a real folder it fails and the next line
        // does the work. In the other order, the recursive removal would go through the link into
        // the shared folder.
        QFile::remove(fallback);
        QDir(fallback).removeRecursively();
        QDir(shared).removeRecursively();
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "not root: the folder of another uid cannot be made; case left out\n";
            continue;
        }
        c.arrange();
        SingleInstance instance(name);
        // The injected check is chosen by the case's name, so renaming that case without the words
        // "owner check" would drop it.
        if (QString(c.name).contains("owner check"))
            instance.setOwnerCheck([fallback](const QString& p) { return QDir::cleanPath(p) != fallback; });
        EXPECT_EQ(instance.acquire(), Start::Refused);
        EXPECT_TRUE(instance.problem().contains(c.reason)) << instance.problem().toStdString();
        EXPECT_TRUE(instance.problem().contains(fallback)) << instance.problem().toStdString();
        // Only the link case makes this folder. An unchanged 01777 and no entries, hidden ones
        // included, show that neither a chmod nor a file went through the link.
        if (QFileInfo(shared).exists()) {
            EXPECT_EQ(modeOf(shared), 01777);
            EXPECT_TRUE(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        }
        EXPECT_FALSE(instance.askRunningToRestore(100));
    }
}

// Root started with a user's environment: the user's cache folder is not root's,
// so root's lock goes to its own home and leaves nothing in the user's. A cache
// folder that is a link of the user's is not followed, wherever it points.
TEST_F(InstanceTest, CacheFolderOfAnotherUserIsNotUsed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root: a cache folder of another uid cannot be made";
    qunsetenv("XDG_RUNTIME_DIR");
    const QString target = tmp.file("root-owned"); // a folder of root's the link points at
    struct Case {
        const char* name;
        bool link;
    };
    for (const Case c : {Case{"the user's folder", false}, Case{"the user's link to a folder of root's", true}}) {
        SCOPED_TRACE(c.name);
        QDir(cache).removeRecursively();
        QFile::remove(cache);
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        if (c.link) {
            ASSERT_TRUE(QFile::link(target, cache));
            // lchown changes the link's own owner; chown would follow it and hand over the target,
            // which has to stay root's for this case.
            ASSERT_EQ(::lchown(QFile::encodeName(cache).constData(), 65534, 65534), 0);
        } else {
            QDir().mkpath(cache);
            ASSERT_EQ(::chown(QFile::encodeName(cache).constData(), 65534, 65534), 0);
        }
        SingleInstance instance(name);
        const Start s = instance.acquire();
        EXPECT_TRUE(QDir(cache).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        EXPECT_TRUE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        // Two results are accepted: a start in a folder outside both paths, or a refusal that
        // names another user. Second would fail, as no other copy holds the lock.
        if (s == Start::First) {
            EXPECT_FALSE(instance.folder().startsWith(cache)) << instance.folder().toStdString();
            EXPECT_FALSE(instance.folder().startsWith(target)) << instance.folder().toStdString();
        } else {
            EXPECT_EQ(s, Start::Refused);
            EXPECT_TRUE(instance.problem().contains("another user")) << instance.problem().toStdString();
        }
    }
}

// A cache folder that is the account's own link is followed when it leads to a
// folder of the account's own; else what was found is said (a link to where,
// whose), not that the link itself belongs to someone else.
TEST_F(InstanceTest, CacheFolderThatIsTheAccountsOwnLink) {
    qunsetenv("XDG_RUNTIME_DIR");
    const QString target = tmp.file("real-cache");
    struct Case {
        const char* name;
        uid_t targetOwner; // 0: the account's own
        QString said;      // in the log or the problem when the link is not used
    };
    for (const Case& c :
         {Case{"to a folder of its own", 0, {}},
          Case{"to a folder of another user", 65534,
               "\"" + cache + "\" is this account's link to \"" + target + "\", which belongs to another user"}}) {
        SCOPED_TRACE(c.name);
        if (c.targetOwner && ::geteuid() != 0) {
            std::cout << "not root: a folder of another uid cannot be made; case left out\n";
            continue;
        }
        QFile::remove(cache);
        QDir(target).removeRecursively();
        QDir().mkpath(target);
        // The account makes the link in both cases, so only the target's owner differs between
        // them.
        ASSERT_TRUE(QFile::link(target, cache));
        if (c.targetOwner)
            ASSERT_EQ(::chown(QFile::encodeName(target).constData(), c.targetOwner, c.targetOwner), 0);
        // Static because a Qt message handler is a plain function pointer and its lambda can
        // capture nothing. It outlives the round, hence the clear.
        static QStringList log;
        log.clear();
        const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& t) {
            log << t;
        });
        SingleInstance instance(name);
        const Start s = instance.acquire();
        // Put back before any ASSERT can leave the test, which would otherwise keep this handler
        // installed.
        qInstallMessageHandler(old);
        if (c.said.isEmpty()) {
            ASSERT_EQ(s, Start::First) << instance.problem().toStdString();
            // folder() is expected to keep the path through the link, while the lock file is
            // looked for under the real target.
            EXPECT_EQ(instance.folder(), hostFolder(cache));
            EXPECT_TRUE(QFileInfo::exists(hostFolder(target) + "/" + instance.key() + ".lock"));
            EXPECT_EQ(modeOf(hostFolder(target)), 0700);
            continue;
        }
        // The log and the problem are searched together, since the case does not fix whether
        // acquire() starts elsewhere or refuses.
        const QString told = log.join('\n') + '\n' + instance.problem();
        EXPECT_TRUE(told.contains(c.said)) << told.toStdString();
        EXPECT_TRUE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
}

// A long home or host name gives a socket path over the system's limit: a
// shorter name of the same socket still brings the first copy forward.
TEST_F(InstanceTest, LongFolderPathStillBringsTheFirstCopyForward) {
    for (int len : {100, 200}) {
        SCOPED_TRACE(len);
        QString deep = tmp.file("r");
        // Each step adds 19 characters. A start of 20 would grow to 115 for the limit 100 and to
        // 210 for 200, both beyond the 108 bytes a Unix socket path has on Linux.
        while (deep.size() < len)
            deep += "/deeper-folder-name";
        QDir().mkpath(deep);
        ::chmod(QFile::encodeName(deep).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
        SingleInstance first(name);
        ASSERT_EQ(first.acquire(), Start::First) << first.problem().toStdString();
        int restored = 0;
        QObject::connect(&first, &SingleInstance::restoreRequested, [&] { ++restored; });
        SingleInstance second(name);
        ASSERT_EQ(second.acquire(), Start::Second);
        auto asked = std::async(std::launch::async, [&] { return second.askRunningToRestore(30000); });
        // Polls without blocking, so this thread's loop stays free to answer. The request's limit
        // of 30000 is below the 60000 here, so an unanswered request ends first and shows up as
        // false from get().
        ASSERT_TRUE(tavtest::spinUntil(
            [&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
        EXPECT_TRUE(asked.get());
        EXPECT_EQ(restored, 1);
    }
}

// The same exchange as with the long paths, but in the fixture's ordinary runtime folder.
TEST_F(InstanceTest, SecondCopyAsksTheFirstToRestore) {
    SingleInstance first(name);
    ASSERT_EQ(first.acquire(), Start::First);
    int restored = 0;
    QObject::connect(&first, &SingleInstance::restoreRequested, [&] { ++restored; });

    SingleInstance second(name);
    ASSERT_EQ(second.acquire(), Start::Second);
    // The second copy waits on its socket; the first answers from this thread's loop.
    auto asked = std::async(std::launch::async, [&] { return second.askRunningToRestore(30000); });
    ASSERT_TRUE(tavtest::spinUntil(
        [&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
    EXPECT_TRUE(asked.get());
    // Exactly one, so a request that was delivered twice would fail as well as one that was lost.
    EXPECT_EQ(restored, 1);
}

} // namespace
