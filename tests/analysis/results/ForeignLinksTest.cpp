/*
 * Has account A work on its own paths while a link planted by account B at one of them leads to a
 * private file of A's, and checks that the link is neither followed nor replaced. Each table entry
 * pairs a link with the operation that meets it. The test makes the files as A, plants the link as
 * B, runs the operation as A and compares checksums from before and after. What ran as A comes
 * back as text, so a refusal is turned into a string there and judged outside.
 */
#include "analysis/method/MethodFiles.h"
#include "analysis/results/Bzip2File.h"
#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/OpenFileRegistry.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/SliceCache.h"
#include "platform/Globals.h"
#include "platform/OwnFiles.h"

#include "common/TwoAccounts.h"

#include <QFile>
#include <gtest/gtest.h>
#include <functional>

using namespace tav;

namespace {

// What A's program does with one of its files in the shared folder; each name used
// below is B's link to a private file of A's. A's regular files sit beside it.
struct FileCase {
    const char* what;
    // Path within the data folder. Its ending also picks the private file the link leads to, see
    // priv below.
    const char* link;
    // Runs as A and has to throw RecordError to count as a refusal; the test's handler catches
    // nothing else.
    std::function<void(const TwoAccounts&)> op;
};

QString df(const TwoAccounts& acc, const char* name) { return acc.dataFile(QString::fromLatin1(name)); }

// The operations rely on files the test makes as A beforehand: own.~rsf, run.~rsf and mine.rsf in
// Results. A new case needs a link name other than these, since they already stand when the link
// is planted.
const FileCase kFileCases[] = {
    {.what = "result file saved", .link = "Results/run.rsf",
     .op = [](const TwoAccounts& acc) { ResultFiles::CompressFile(df(acc, "Results/run.rsf")); }},
    {.what = "result file opened", .link = "Results/run.rsf",
     .op = [](const TwoAccounts& acc) { BzExpandFile(df(acc, "Results/run.rsf"), df(acc, "Results/own.~rsf")); }},
    {.what = "work copy made from the result file", .link = "Results/mine.~rsf",
     .op = [](const TwoAccounts& acc) { BzExpandFile(df(acc, "Results/mine.rsf"), df(acc, "Results/mine.~rsf")); }},
    {.what = "work copy compressed (a crash's leftover taken back)", .link = "Results/left.~rsf",
     .op = [](const TwoAccounts& acc) { BzCompressFile(df(acc, "Results/left.~rsf"), df(acc, "Results/left.rsf")); }},
    {.what = "result file copied under a new name", .link = "Results/copy.rsf",
     .op = [](const TwoAccounts& acc) { ResultFiles::CopyFileBlocks(df(acc, "Results/mine.rsf"), df(acc, "Results/copy.rsf")); }},
    {.what = "backup", .link = "Backup/mine.bak",
     .op = [](const TwoAccounts& acc) {
         const QString work = df(acc, "Results/own.~rsf");
         QFile in(work);
         if (!in.open(QIODevice::ReadOnly))
             throw std::runtime_error("no work copy");
         const auto cache = SliceCache::For(work);
         // The cache is given the descriptor of in, so in stays open until RunToFile has returned.
         cache->Begin(in.handle(), in.size());
         cache->RunToFile(df(acc, "Backup/mine.bak"));
     }},
    {.what = "backup's companion", .link = "Backup/.mine.bak.spare",
     .op = [](const TwoAccounts& acc) {
         // The same backup as in the case above, but the link stands at the hidden name beside the
         // target, so the refusal must name that one and not mine.bak.
         const QString work = df(acc, "Results/own.~rsf");
         QFile in(work);
         if (!in.open(QIODevice::ReadOnly))
             throw std::runtime_error("no work copy");
         const auto cache = SliceCache::For(work);
         cache->Begin(in.handle(), in.size());
         cache->RunToFile(df(acc, "Backup/mine.bak"));
     }},
    {.what = "open-file registry", .link = "Recentfiles.ini",
     .op = [](const TwoAccounts& acc) {
         OpenFileRegistry(df(acc, "Recentfiles.ini")).Update([](IniFile& ini) {
             OpenFileRegistry::AddListed(ini, QStringLiteral("Tavorine"), QStringLiteral("x.rsf"));
         });
     }},
    {.what = "method library", .link = "Methods/Method.lib",
     .op = [](const TwoAccounts& acc) { WriteFileReplacing(df(acc, "Methods/Method.lib"), "lib"); }},
    {.what = "method file read", .link = "Methods/Zn.mef",
     .op = [](const TwoAccounts& acc) { ReadWholeFile(df(acc, "Methods/Zn.mef")); }},
};

class ForeignLinks : public ::testing::TestWithParam<FileCase> {};

TEST_P(ForeignLinks, AnotherAccountsLinkIsRefusedByNameAndAsPrivateFilesStayAsTheyWere) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    const FileCase& c = GetParam();
    AppDir() = acc.data();
    // A's private files: a result file of another study and plain bytes.
    const QByteArray plain(300000, 'r');
    acc.writePrivate(QStringLiteral("study.dat"), plain);
    for (const char* folder : {"Results", "Backup", "Methods"})
        acc.makeFolder(QString::fromLatin1(folder), acc.a());
    // A's own files in the folder, made as A.
    ASSERT_EQ(acc.runAs(acc.a(), [&] {
        QFile w(df(acc, "Results/own.~rsf"));
        if (!w.open(QIODevice::WriteOnly) || w.write(plain) != plain.size())
            return QStringLiteral("no work copy");
        // Closing flushes what QFile still buffers; the copy and the compressions below read the
        // file by its path.
        w.close();
        if (!QFile::copy(df(acc, "Results/own.~rsf"), df(acc, "Results/run.~rsf")))
            return QStringLiteral("no second work copy");
        BzCompressFile(df(acc, "Results/own.~rsf"), df(acc, "Results/mine.rsf"));
        // A real stream, so that expanding it through a link would not fail merely for its format.
        BzCompressFile(df(acc, "Results/own.~rsf"), acc.privateFile(QStringLiteral("study.rsf")));
        return QStringLiteral("ok");
    }),
              QStringLiteral("ok"));
    // Results/run.rsf ends in .rsf and so leads to the packed study.rsf. Results/mine.~rsf does
    // not, as its last four characters are ~rsf, and leads to the plain study.dat.
    const QString priv = QString::fromLatin1(c.link).endsWith(QLatin1String(".rsf"))
                             ? acc.privateFile(QStringLiteral("study.rsf"))
                             : acc.privateFile(QStringLiteral("study.dat"));
    acc.plantLink(QString::fromLatin1(c.link), priv, acc.b());
    const QByteArray before = acc.privateChecksums();
    const QByteArray ownBefore = TwoAccounts::checksum(df(acc, "Results/own.~rsf"));

    const QString got = acc.runAs(acc.a(), [&] {
        try {
            c.op(acc);
            return QStringLiteral("done");
        } catch (const RecordError& e) {
            return QStringLiteral("refused ") + e.text();
        }
    });
    // The message has to open with the link's own path in quotes, not with the file it leads to.
    // An operation that went through returns "done" and fails here.
    EXPECT_TRUE(got.startsWith(QStringLiteral("refused \"%1\"").arg(df(acc, c.link)))) << c.what << ": " << got.toStdString();
    EXPECT_TRUE(got.contains(QStringLiteral("\"%1\"").arg(TwoAccounts::nameOf(acc.b())))) << got.toStdString();
    EXPECT_EQ(acc.privateChecksums(), before) << c.what;
    // Nothing was expanded from a private file into A's own work copy either.
    EXPECT_EQ(TwoAccounts::checksum(df(acc, "Results/own.~rsf")), ownBefore) << c.what;
    // A save that replaces by renaming would leave a regular file at this name without touching
    // the private one, which the checksums could not show.
    EXPECT_TRUE(QFileInfo(df(acc, c.link)).isSymLink()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, ForeignLinks, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return CaseName(info.param.what); });

// The leftover check is a question: through another account's link it answers no,
// so the work copy is kept and the compression after it refuses by name.
TEST(ForeignLinksLeftovers, AResultFileBehindAnotherAccountsLinkNeverHoldsTheWorkCopy) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    AppDir() = acc.data();
    acc.makeFolder(QStringLiteral("Results"), acc.a());
    const QString got = acc.runAs(acc.a(), [&] {
        QFile w(df(acc, "Results/run.~rsf"));
        if (!w.open(QIODevice::WriteOnly) || w.write("rows") != 4)
            return QStringLiteral("no work copy");
        w.close();
        // The private result file is packed from this very work copy, so their contents match. A
        // check that followed the link would answer "held"; "not held" therefore comes from the
        // link, not from a difference in bytes.
        BzCompressFile(df(acc, "Results/run.~rsf"), acc.privateFile(QStringLiteral("same.rsf")));
        return QStringLiteral("ok");
    });
    ASSERT_EQ(got, QStringLiteral("ok"));
    acc.plantLink(QStringLiteral("Results/run.rsf"), acc.privateFile(QStringLiteral("same.rsf")), acc.b());
    const QString held = acc.runAs(acc.a(), [&] {
        return ResultFileHoldsWorkCopy(df(acc, "Results/run.rsf"), df(acc, "Results/run.~rsf")) ? QStringLiteral("held")
                                                                                                : QStringLiteral("not held");
    });
    EXPECT_EQ(held, QStringLiteral("not held"));
    // The yes or no above carries no reason, so the storage check is asked as well, and its text
    // has to name B.
    const QString storage = acc.runAs(acc.a(), [&] { return ResultStorageProblem(df(acc, "Results/run.rsf")); });
    EXPECT_TRUE(storage.contains(TwoAccounts::nameOf(acc.b()))) << storage.toStdString();
}

} // namespace
