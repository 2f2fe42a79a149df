// The list of open files is locked on itself: nothing planted beside it or in its
// place holds a program, and a holder that is alive is still waited for.
#include "ResultFixture.h"
#include "common/Planted.h"

#include <QElapsedTimer>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tav;
using namespace tav::test;

namespace {

// A planted thing is answered at once; a hang or a read of gigabytes takes far
// longer, even on a loaded machine.
constexpr qint64 kAnswerMs = 10000;

struct Case {
    const char* what;
    Plant plant;
    bool leftLockFile = false; // instead: the lock file an older program left
};
const Case kPlants[] = {
    {"fifo", Plant::Fifo},
    {"link to /dev/zero", Plant::DevZeroLink},
    {"8 GiB sparse file", Plant::HugeSparse},
    {"lock file left by an older program", Plant::Fifo, true},
};

void plant(const QString& path, const Case& c) {
    if (!c.leftLockFile) {
        PlantAt(path, c.plant);
        return;
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("4242\nTavorine\nsomewhere\n");
}

class RegistryLockTest : public ResultTest {};

TEST_F(RegistryLockTest, AnythingBesideTheListIsNeverOpened) {
    for (const Case& c : kPlants) {
        SCOPED_TRACE(c.what);
        QFile::remove(registryFile());
        QFile::remove(registryFile() + ".lock");
        plant(registryFile() + ".lock", c);
        OpenFileRegistry reg(registryFile());
        QElapsedTimer t;
        t.start();
        EXPECT_NO_THROW(reg.Update([](IniFile& ini) { OpenFileRegistry::AddListed(ini, "Tavorine", "/r/a.rsf"); }));
        EXPECT_EQ(OpenFileRegistry::ListedFiles(reg.Read(), "Tavorine"), QStringList{"/r/a.rsf"});
        EXPECT_LT(t.elapsed(), kAnswerMs);
    }
}

TEST_F(RegistryLockTest, APlantedListIsRefusedAtOnceByNameAndLeftAsItIs) {
    for (const Case& c : kPlants) {
        if (c.leftLockFile)
            continue;
        SCOPED_TRACE(c.what);
        QFile::remove(registryFile());
        plant(registryFile(), c);
        OpenFileRegistry reg(registryFile());
        QElapsedTimer t;
        t.start();
        for (const std::function<void()>& use : std::initializer_list<std::function<void()>>{
                 [&] { reg.Read(); },
                 [&] { reg.Update([](IniFile& ini) { ini.WriteString("ActiveFiles", "Tavorine1", "/r/b.rsf"); }); }}) {
            try {
                use();
                ADD_FAILURE() << "not refused";
            } catch (const RecordError& e) {
                EXPECT_TRUE(e.text().contains(registryFile())) << e.text().toStdString();
            }
        }
        EXPECT_LT(t.elapsed(), kAnswerMs);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(registryFile()).constData(), &st), 0);
        if (c.plant == Plant::HugeSparse)
            EXPECT_EQ(qint64(st.st_size), qint64(8) << 30);
        else
            EXPECT_FALSE(S_ISREG(st.st_mode));
    }
}

TEST_F(RegistryLockTest, ALiveHolderIsWaitedForAndTheWaitEndsWithItsReason) {
    OpenFileRegistry reg(registryFile());
    reg.Update([](IniFile& ini) { OpenFileRegistry::AddListed(ini, "Tavorine", "/r/a.rsf"); });
    // Another program in the middle of its change.
    const int held = ::open(QFile::encodeName(registryFile()).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    QElapsedTimer t;
    t.start();
    try {
        reg.Read();
        ADD_FAILURE() << "read under another program's lock";
    } catch (const RecordError& e) {
        // The holder named as a work copy's is (here: this test's own process), and what to do.
        EXPECT_TRUE(e.text().contains(registryFile()) && e.text().contains(QStringLiteral("(process %1)").arg(::getpid())) &&
                    e.text().contains("can end it"))
            << e.text().toStdString();
    }
    EXPECT_GE(t.elapsed(), OpenFileRegistry::kLockWaitMs);
    ::close(held);
    EXPECT_EQ(OpenFileRegistry::ListedFiles(reg.Read(), "Tavorine"), QStringList{"/r/a.rsf"});
}

} // namespace
