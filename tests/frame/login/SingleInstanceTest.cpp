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

namespace {

int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A runtime and a cache folder of the test's own; the environment comes back afterwards.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "TAV_INSTANCE_NAME"})
            saved.push_back({v, qgetenv(v), qEnvironmentVariableIsSet(v)});
        runtime = tmp.file("run");
        cache = tmp.file("cache");
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        qunsetenv("TAV_INSTANCE_NAME");
    }
    void TearDown() override {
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
    const QString name = "TavTest-" + QUuid::createUuid().toString(QUuid::Id128);
};

QString hostFolder(const QString& cache) {
    QString host = QSysInfo::machineHostName();
    host.replace(QRegularExpression("[^A-Za-z0-9_.-]"), "_");
    return cache + "/tavorine-run-" + host;
}

// A lock file that says a live copy holds it: our own pid, host and program.
QByteArray liveLockBytes(const QString& scratch) {
    QLockFile real(scratch);
    EXPECT_TRUE(real.tryLock(0));
    QFile f(scratch);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

TEST_F(InstanceTest, ForeignOrDamagedLockDoesNotStopTheStart) {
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
    const std::vector<Case> cases{
        {"a live copy of ours", Owner::Ours, live, 0, false},
        {"another user's (owner check fails)", Owner::InjectedForeign, live, 0, true},
        {"another user's (owned by nobody)", Owner::OtherUid, live, 0, true},
        {"ours, cut short a while ago", Owner::Ours, "", 60, true},
        {"ours, garbage from a while ago", Owner::Ours, "garbage", 60, true},
        {"ours, being written just now", Owner::Ours, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner == Owner::OtherUid && ::geteuid() != 0) {
            std::cout << "not root: the file of another uid cannot be made; case left out\n";
            continue;
        }
        SingleInstance instance(name);
        const QString lock = runtime + "/" + instance.key() + ".lock";
        tmp.write("run/" + instance.key() + ".lock", c.content);
        if (c.ageSecs > 0) {
            QFile f(lock);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-c.ageSecs), QFileDevice::FileModificationTime));
        }
        if (c.owner == Owner::InjectedForeign)
            instance.setOwnerCheck([lock](const QString& p) { return p != lock; });
        if (c.owner == Owner::OtherUid) {
            ASSERT_EQ(::chown(QFile::encodeName(lock).constData(), 65534, 65534), 0);
        }

        EXPECT_EQ(instance.acquire(), c.starts);
        EXPECT_EQ(instance.lockPath(), lock);
        EXPECT_TRUE(instance.problem().isEmpty()) << instance.problem().toStdString();
        if (c.starts) {
            // The lock is now ours and held: a further copy of this user is the second one.
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &st), 0);
            EXPECT_EQ(st.st_uid, ::geteuid());
            SingleInstance again(name);
            EXPECT_FALSE(again.acquire());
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
        QDir(fallback).removeRecursively();
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        c.arrange();
        SingleInstance instance(name);
        if (c.runtimeForeign)
            instance.setOwnerCheck([this](const QString& p) { return QDir::cleanPath(p) != runtime; });
        ASSERT_TRUE(instance.acquire());
        EXPECT_TRUE(instance.problem().isEmpty()) << instance.problem().toStdString();
        EXPECT_EQ(instance.folder(), c.folder);
        EXPECT_TRUE(instance.lockPath().startsWith(c.folder + "/"));
        EXPECT_TRUE(QFileInfo::exists(instance.socketPath())) << instance.socketPath().toStdString();
        if (c.folder == fallback) {
            EXPECT_EQ(modeOf(fallback), 0700);
        }
    }
}

TEST_F(InstanceTest, NoPrivateFolderStartsWithoutTheCheckAndSaysSo) {
    // The cache folder's place is taken by someone else's folder.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString fallback = hostFolder(cache);
    QDir().mkpath(fallback);
    SingleInstance instance(name);
    instance.setOwnerCheck([fallback](const QString& p) { return QDir::cleanPath(p) != fallback; });
    EXPECT_TRUE(instance.acquire());
    EXPECT_TRUE(instance.problem().contains("without the check")) << instance.problem().toStdString();
    EXPECT_TRUE(instance.folder().isEmpty());
    EXPECT_FALSE(instance.askRunningToRestore(100));
}

TEST_F(InstanceTest, SecondCopyAsksTheFirstToRestore) {
    SingleInstance first(name);
    ASSERT_TRUE(first.acquire());
    int restored = 0;
    QObject::connect(&first, &SingleInstance::restoreRequested, [&] { ++restored; });

    SingleInstance second(name);
    ASSERT_FALSE(second.acquire());
    // The second copy waits on its socket; the first answers from this thread's loop.
    auto asked = std::async(std::launch::async, [&] { return second.askRunningToRestore(30000); });
    ASSERT_TRUE(tavtest::spinUntil(
        [&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
    EXPECT_TRUE(asked.get());
    EXPECT_EQ(restored, 1);
}

} // namespace
