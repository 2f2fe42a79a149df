#include "ResultFixture.h"
#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/SliceCache.h"

#include <QFileInfo>
#include <rapidcheck/gtest.h>

#include "common/BoundedCheck.h"

#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace tav;
using namespace tav::test;

namespace {

class ResultNameLength : public ResultTest {
protected:
    // A result file name of `bytes` bytes with ".rsf", of plain letters, or with
    // one two-byte letter in it.
    static QString nameOf(int bytes, bool wide) {
        QString base = wide ? QStringLiteral("\u00e9") : QString();
        const int left = bytes - 4 - (wide ? 2 : 0);
        for (int i = 0; i < left; ++i)
            base += QChar(u'a' + i % 26);
        return base + QStringLiteral(".rsf");
    }
    bool toldTooLong() const {
        for (const auto& s : dialogs.shown)
            if (s.text.contains(QStringLiteral("at most 248 bytes")) && s.text.contains(QStringLiteral("too long")))
                return true;
        return false;
    }
};

} // namespace

// Every name made from a result file's name must fit the 255 bytes of a file
// name: the backup's companion ".<name>.bak.spare" is the longest, 7 bytes more
// than the result file's name. A name up to 248 bytes runs with its backups; a
// longer one is refused where it is typed or chosen, before anything is made.
TEST_F(ResultNameLength, CompanionsFitOrTheNameIsRefusedBeforeTheRun) {
    const struct {
        int bytes;
        bool wide;
        bool fits;
    } cases[] = {
        {248, false, true},  {249, false, false}, {250, false, false}, {251, false, false},
        {252, false, false}, {253, false, false}, {254, false, false}, {255, false, false},
        {248, true, true},   {249, true, false},
    };
    for (const auto& c : cases) {
        const QString name = nameOf(c.bytes, c.wide);
        ASSERT_EQ(QFile::encodeName(name).size(), c.bytes);
        SCOPED_TRACE(QStringLiteral("%1 bytes%2").arg(c.bytes).arg(c.wide ? ", a two-byte letter" : "").toStdString());
        const QString path = res(name);
        dialogs.shown.clear();

        // The longest name kept whole is the backup's companion.
        qsizetype longest = 0;
        for (const QString& n : ResultFileNamesOf(path))
            longest = std::max(longest, QFile::encodeName(n).size());
        EXPECT_EQ(longest, c.bytes + 7);
        EXPECT_EQ(ResultStorageProblem(path).isEmpty(), c.fits) << ResultStorageProblem(path).toStdString();

        // Typed as a new result file's name (without ".rsf").
        ResultFiles rf(1, host, registryFile());
        dialogs.inputs.enqueue(name.chopped(4));
        QString made;
        EXPECT_EQ(rf.NewResultsFile(made, true), c.fits);
        EXPECT_EQ(made.toStdString(), (c.fits ? path : QString()).toStdString());
        EXPECT_EQ(toldTooLong(), !c.fits);

        if (c.fits) {
            // A run's records, its backups and its save all work.
            rf.CurrentResFile = path;
            write(rf, path, row("S1", 1, 1), 0, 1);
            rf.BackupResultFile(path);
            rf.WaitForBackup();
            write(rf, path, row("S2", 2, 2), 0, 2);
            rf.BackupResultFile(path);
            rf.WaitForBackup();
            EXPECT_TRUE(dialogs.texts().filter("Cannot").isEmpty()) << dialogs.texts().join('\n').toStdString();
            EXPECT_EQ(toolExpand(BackupName(path)), readFile(WorkCopyName(path)));
            EXPECT_TRUE(rf.SaveResultFile(path));
            EXPECT_EQ(toolExpand(path), readFile(WorkCopyName(path)));
            rf.CloseResultFile(false);
            continue;
        }
        EXPECT_FALSE(QFileInfo::exists(WorkCopyName(path)));

        // Saved under that name from a file open under a short one: nothing is written.
        const QString shortFile = res("short.rsf");
        rf.CurrentResFile = shortFile;
        write(rf, shortFile, row("S1", 1, 1), 0, 1);
        dialogs.shown.clear();
        EXPECT_FALSE(rf.SaveResultFile(path));
        EXPECT_TRUE(toldTooLong());
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_FALSE(QFileInfo::exists(WorkCopyName(path)));
        rf.CloseResultFile(false);
        rf.CurrentResFile.clear();
        rf.SyncHold();

        // A file of that name put there by hand is not taken up either.
        if (c.bytes < 255) {
            ResultFiles::CompressFile(shortFile);
            ASSERT_TRUE(QFile::rename(shortFile, path));
            dialogs.shown.clear();
            EXPECT_FALSE(rf.LoadResultFile(path));
            EXPECT_TRUE(toldTooLong());
            EXPECT_FALSE(QFileInfo::exists(WorkCopyName(path)));
            QFile::remove(path);
        }
        QFile::remove(WorkCopyName(shortFile));
        SliceCache::Forget(WorkCopyName(shortFile));
    }
}

// The limit follows the extension: a backup (".bak") opened by its name has the
// same companions as its result file.
TEST(ResultNameProblemText, NamesTheLimitForTheExtension) {
    const QString dir = QStringLiteral("/data/Results/");
    EXPECT_TRUE(ResultNameProblem(dir + QStringLiteral("run.rsf")).isEmpty());
    const QString text = ResultNameProblem(dir + QString(250, u'x') + QStringLiteral(".rsf"));
    EXPECT_TRUE(text.contains(QStringLiteral("254 bytes"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("at most 248 bytes with \".rsf\""))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("261 bytes here"))) << text.toStdString();
    EXPECT_TRUE(ResultNameProblem(dir + QString(244, u'x') + QStringLiteral(".bak")).isEmpty());
    EXPECT_FALSE(ResultNameProblem(dir + QString(245, u'x') + QStringLiteral(".bak")).isEmpty());
}

namespace {

// A file of that name can be made in the folder (and is removed again).
bool canMake(const QString& folder, const QString& name) {
    const QByteArray path = QFile::encodeName(folder + '/' + name);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(path.constData());
    return true;
}

} // namespace

// Generated names of letters of one to four bytes and the extensions a result
// file name takes: a name is accepted exactly when the file system takes every
// name made from it, its work copy, backup and the backup's companion.
TEST(ResultNameProblemGenerated, AcceptedExactlyWhenEveryNameMadeFromItCanBeMade) {
    TempDir tmp;
    QDir(tmp.path()).mkpath("Backup");
    const QString saved = AppDir();
    AppDir() = tmp.path();
    const bool ok = test::BoundedCheck(
        "names of result files near the limit", 300,
        [&] {
            // Near the limit most of the time, where the faults are.
            const int bytes = *rc::gen::weightedOneOf<int>(
                {{4, rc::gen::inRange(236, 262)}, {1, rc::gen::inRange(1, 236)}});
            const QString ext = *rc::gen::element(QStringLiteral(".rsf"), QStringLiteral(".RSF"),
                                                  QStringLiteral(".bak"), QString(), QStringLiteral(".x"));
            const std::vector<int> widths = *rc::gen::container<std::vector<int>>(
                size_t(bytes), rc::gen::weightedOneOf<int>({{6, rc::gen::just(1)}, {2, rc::gen::just(2)},
                                                            {1, rc::gen::just(3)}, {1, rc::gen::just(4)}}));
            QString base;
            int used = QFile::encodeName(ext).size();
            for (const int w : widths) {
                if (used + w > bytes)
                    break;
                static const char16_t one = u'k', two = u'\u00e9', three = u'\u20ac';
                if (w == 1)
                    base += QChar(one);
                else if (w == 2)
                    base += QChar(two);
                else if (w == 3)
                    base += QChar(three);
                else
                    base += QString::fromUcs4(U"\U0001F600", 1);
                used += w;
            }
            RC_PRE(!base.isEmpty());
            const QString file = tmp.path() + "/" + base + ext;
            bool allMade = true;
            for (const QString& path :
                 {file, WorkCopyName(file), BackupName(file), CompanionName(BackupName(file))})
                allMade = allMade && canMake(QFileInfo(path).path(), QFileInfo(path).fileName());
            RC_ASSERT(ResultNameProblem(file).isEmpty() == allMade);
        },
        100);
    AppDir() = saved;
    EXPECT_TRUE(ok);
}
