// The open's expansion of a result file into its work copy is on disk, file and
// folder, before the program relies on it: a start after a power cut takes up what
// stands at the work copy's name, which must never be an empty or cut copy.
#include "ResultFixture.h"
#include "analysis/results/Bzip2File.h"
#include "platform/OwnFiles.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace tav;
using namespace tav::test;

namespace {

struct Synced {
    dev_t dev;
    ino_t ino;
    qint64 workSize; // the work copy's size at its name when its folder was synced
};
std::vector<Synced> g_synced;
QByteArray g_work;

int countingSync(int fd) {
    struct stat st {}, w {};
    ::fstat(fd, &st);
    g_synced.push_back({st.st_dev, st.st_ino, ::stat(g_work.constData(), &w) == 0 ? qint64(w.st_size) : -1});
    return ::fsync(fd);
}

class OpenExpansion : public ResultTest {};

TEST_F(OpenExpansion, IsWrittenToDiskBeforeTheOpenRelies) {
    const QString file = res("run.rsf");
    const QString work = WorkCopyName(file);
    {
        ResultFiles rf(1, host, registryFile());
        rf.CurrentResFile = file;
        for (int k = 1; k <= 5; ++k)
            write(rf, file, row(QStringLiteral("S%1").arg(k), k, 0.5), 0, k);
        ASSERT_TRUE(rf.SaveResultFile(file));
    }
    ASSERT_TRUE(QFile::remove(work)); // as a close leaves it
    g_synced.clear();
    g_work = QFile::encodeName(work);
    SetFolderSyncCall(&countingSync);
    bool opened = false;
    {
        ResultFiles rf(1, host, registryFile());
        opened = rf.LoadResultFile(file);
    }
    SetFolderSyncCall(nullptr);
    ASSERT_TRUE(opened);
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(res(QString())).constData(), &folder), 0);
    bool whole = false;
    for (const Synced& s : g_synced)
        whole = whole || (s.dev == folder.st_dev && s.ino == folder.st_ino && s.workSize == 32 + 5 * TResPointRec::Size);
    EXPECT_TRUE(whole) << g_synced.size() << " folder syncs, none of the results folder with the whole work copy";
}

} // namespace
