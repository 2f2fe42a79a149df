/*
 * Checks whose symbolic links an account follows in a shared data folder: its own and the folder
 * owner's, but not another member's. Each table case plants one link, runs an IniFile load or save
 * as account A through runAs, and gets the outcome back as text to compare with the state of A's
 * private files. The other tests ask the link check directly, for a list of names or for one path.
 * AppDir() has to point at the test's folder before own files are touched, and the tests that need
 * two accounts are skipped where TwoAccounts is not available.
 */
#include "platform/Globals.h"
#include "platform/IniFile.h"
#include "platform/OwnFiles.h"

#include "common/TwoAccounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tav;

namespace {

enum class Owner { A, B, FolderOwner };
enum class Op { Load, Save };

struct LinkCase {
    const char* what;
    const char* link;       // in the data folder
    const char* target;     // "private:<name>" for A's private folder, else relative to the data folder
    Owner owner;
    // Differs from link where the link stands in for a folder: link "Results", file
    // "Results/a.ini".
    const char* file;       // opened, relative to the data folder
    Op op;
    // True when the access must end in ForeignLinkError; a save that merely returns false gives
    // "failed ..." and does not count as a refusal.
    bool refused;
};

// As the kernel does in shared sticky folders: links of the account itself or of
// the data folder's owner are followed, any other account's are not.
const LinkCase kLinkCases[] = {
    {.what = "B's settings link, read", .link = "Tavorine.ini", .target = "private:a.ini", .owner = Owner::B,
     .file = "Tavorine.ini", .op = Op::Load, .refused = true},
    {.what = "B's settings link, written", .link = "Tavorine.ini", .target = "private:a.ini", .owner = Owner::B,
     .file = "Tavorine.ini", .op = Op::Save, .refused = true},
    {.what = "B's registry link", .link = "Recentfiles.ini", .target = "private:a.ini", .owner = Owner::B,
     .file = "Recentfiles.ini", .op = Op::Save, .refused = true},
    {.what = "B's link to a file A has not made yet", .link = "swb.ini", .target = "private:new.ini",
     .owner = Owner::B, .file = "swb.ini", .op = Op::Save, .refused = true},
    {.what = "B's link in place of a folder", .link = "Results", .target = "private:", .owner = Owner::B,
     .file = "Results/a.ini", .op = Op::Save, .refused = true},
    {.what = "A's own link leading on to B's link", .link = "mine.ini", .target = "Methods/b.ini", .owner = Owner::A,
     .file = "mine.ini", .op = Op::Save, .refused = true},
    {.what = "A's own link", .link = "Tavorine.ini", .target = "private:a.ini", .owner = Owner::A,
     .file = "Tavorine.ini", .op = Op::Save, .refused = false},
    {.what = "the folder owner's link", .link = "Tavorine.ini", .target = "private:a.ini",
     .owner = Owner::FolderOwner, .file = "Tavorine.ini", .op = Op::Save, .refused = false},
};

class OwnFilesAccounts : public ::testing::TestWithParam<LinkCase> {};

TEST_P(OwnFilesAccounts, PlantedLinksAreFollowedOnlyForTheAccountAndTheFolderOwner) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    const LinkCase& c = GetParam();
    AppDir() = acc.data();
    // The key serves both outcomes: a load that got through would return "read secret", and an
    // accepted save must keep it beside the added one.
    acc.writePrivate(QStringLiteral("a.ini"), "[Private]\r\nKey=secret\r\n");
    // For the chained case: B's link in a subfolder B made, which A's own link leads to.
    acc.makeFolder(QStringLiteral("Methods"), acc.b());
    // Made for every case, but only "mine.ini" leads here. Its first link is A's and passes, so
    // the refusal has to come from this second one, and the message must name B.
    acc.plantLink(QStringLiteral("Methods/b.ini"), acc.privateFile(QStringLiteral("a.ini")), acc.b());
    // The prefix is 8 characters long: "private:a.ini" leaves "a.ini" and "private:" leaves an
    // empty name, while "Methods/b.ini" is taken inside the data folder.
    const QString target = QString::fromLatin1(c.target).startsWith(QLatin1String("private:"))
                               ? acc.privateFile(QString::fromLatin1(c.target).mid(8))
                               : acc.dataFile(QString::fromLatin1(c.target));
    // FolderOwner is the account of the test process itself; geteuid() is called here, outside
    // runAs, so it does not give A.
    const uid_t owner = c.owner == Owner::A ? acc.a() : c.owner == Owner::B ? acc.b() : ::geteuid();
    acc.plantLink(QString::fromLatin1(c.link), target, owner);
    // Taken after the last planting and before A's access, so a later difference points to that
    // access.
    const QByteArray before = acc.privateChecksums();

    const QString file = acc.dataFile(QString::fromLatin1(c.file));
    // The first word of the text tells the outcomes apart. The try spans construction, reading and
    // saving, so a refusal at any of these steps comes back as "refused ...".
    const QString got = acc.runAs(acc.a(), [&] {
        try {
            IniFile ini(file);
            if (c.op == Op::Load)
                return QStringLiteral("read ") + ini.ReadString(QStringLiteral("Private"), QStringLiteral("Key"), {});
            ini.WriteString(QStringLiteral("Tavorine"), QStringLiteral("Added"), QStringLiteral("1"));
            return ini.UpdateFile() ? QStringLiteral("saved") : QStringLiteral("failed ") + ini.errorString();
        } catch (const ForeignLinkError& e) {
            return QStringLiteral("refused ") + e.text();
        }
    });
    if (c.refused) {
        EXPECT_TRUE(got.startsWith(QLatin1String("refused "))) << c.what << ": " << got.toStdString();
        // The message names the link and its owner.
        EXPECT_TRUE(got.contains(QStringLiteral("\"%1\"").arg(TwoAccounts::nameOf(acc.b())))) << got.toStdString();
        EXPECT_EQ(acc.privateChecksums(), before) << c.what;
        // For the swb.ini case: its target does not exist yet, so following B's link would create
        // it in A's private folder.
        EXPECT_FALSE(QFile::exists(acc.privateFile(QStringLiteral("new.ini")))) << c.what;
    } else {
        // The accepted rows are all saves into a.ini; an accepted load would return "read ..." and
        // need its own check.
        EXPECT_EQ(got, QStringLiteral("saved")) << c.what;
        // Written through the link, as before.
        QFile f(acc.privateFile(QStringLiteral("a.ini")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        EXPECT_TRUE(now.contains("Key=secret") && now.contains("Added=1")) << now.constData();
        // The save must leave the link standing, not put a regular file at its name.
        EXPECT_TRUE(QFileInfo(acc.dataFile(QString::fromLatin1(c.link))).isSymLink()) << c.what;
    }
}

// GoogleTest needs distinct test names within a suite, and these come from the row's text, so a
// new row needs its own wording.
INSTANTIATE_TEST_SUITE_P(Cases, OwnFilesAccounts, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return CaseName(info.param.what); });

TEST(OwnFiles, StartCheckNamesEveryRefusedFileOnce) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    AppDir() = acc.data();
    acc.writePrivate(QStringLiteral("a.ini"), "x");
    acc.plantLink(QStringLiteral("Tavorine.ini"), acc.privateFile(QStringLiteral("a.ini")), acc.b());
    acc.plantLink(QStringLiteral("Names.lst"), acc.privateFile(QStringLiteral("a.ini")), acc.a());
    const QString got = acc.runAs(acc.a(), [&] {
        return ForeignLinkProblems(acc.data(), {QStringLiteral("Tavorine.ini"), QStringLiteral("Names.lst"),
                                                QStringLiteral("Recentfiles.ini")});
    });
    EXPECT_TRUE(got.contains(acc.dataFile(QStringLiteral("Tavorine.ini")))) << got.toStdString();
    EXPECT_FALSE(got.contains(QStringLiteral("Names.lst"))) << got.toStdString();
    // No line break means a single line: A's own link and the absent Recentfiles.ini add nothing.
    EXPECT_EQ(got.count(QLatin1Char('\n')), 0) << got.toStdString();
}

// Without any link, or with the account's own: nothing to refuse (runs without root too).
TEST(OwnFiles, PlainFilesAndOwnLinksPass) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AppDir() = dir.path();
    // Not even the folder exists here; an empty text means no problem.
    EXPECT_TRUE(ForeignLinkProblem(dir.filePath(QStringLiteral("missing/file.ini"))).isEmpty());
    // The second argument is the link made; its target is never created, so a dangling link of
    // one's own passes too.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), dir.filePath(QStringLiteral("own.ini"))));
    EXPECT_TRUE(ForeignLinkProblem(dir.filePath(QStringLiteral("own.ini"))).isEmpty());
    // A loop of the account's own links ends with a reason, not a hang.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("loop2")), dir.filePath(QStringLiteral("loop1"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("loop1")), dir.filePath(QStringLiteral("loop2"))));
    EXPECT_FALSE(ForeignLinkProblem(dir.filePath(QStringLiteral("loop1"))).isEmpty());
}

} // namespace
