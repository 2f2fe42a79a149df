// Where a start may act on its own: the data folder and the folders below it as a
// walk from there reaches them, never a folder a shared file names elsewhere.
#include "platform/Globals.h"
#include "platform/OwnFiles.h"

#include "common/TempDir.h"
#include "common/TwoAccounts.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace tav;

namespace {

const char* reachName(DataFolderReach r) {
    switch (r) {
    case DataFolderReach::Inside: return "inside";
    case DataFolderReach::Outside: return "outside";
    case DataFolderReach::Refused: return "refused";
    case DataFolderReach::Missing: return "missing";
    }
    return "?";
}

struct SavedAppDir {
    QString saved = AppDir();
    ~SavedAppDir() { AppDir() = saved; }
};

TEST(DataFolderPlace, OnlyTheDataFolderAndWhatLiesBelowItAreInside) {
    TempDir tmp;
    SavedAppDir keep;
    const QString data = tmp.file("data");
    for (const char* f : {"data/Results/2024", "data/Sub", "elsewhere/Results", "home-a/t"})
        ASSERT_TRUE(QDir(tmp.path()).mkpath(f));
    AppDir() = data;
    const auto link = [&](const QString& target, const char* name) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(tmp.file(name)).constData()), 0);
    };
    link(tmp.file("home-a/t"), "data/Backup");          // the account's own link, leading out
    link(tmp.file("data/Sub"), "data/Again");           // ... and one leading back in
    link("../elsewhere", "data/Up");                    // relative, out of the folder
    link(data, "elsewhere/data-link");                  // a way into the data folder from outside

    struct Case {
        QString folder;
        DataFolderReach reach;
    } cases[] = {
        {data, DataFolderReach::Inside},
        {data + "/", DataFolderReach::Inside},
        {data + "/Results/2024", DataFolderReach::Inside},
        {data + "/Again", DataFolderReach::Inside},
        {tmp.file("elsewhere/data-link/Sub"), DataFolderReach::Inside},
        {"Results", DataFolderReach::Outside}, // relative names go from the current folder, not the data folder
        {data + "/Backup", DataFolderReach::Outside},
        {data + "/Up/Results", DataFolderReach::Outside},
        {data + "/Results/../../home-a/t", DataFolderReach::Outside},
        {tmp.file("elsewhere/Results"), DataFolderReach::Outside},
        {tmp.path(), DataFolderReach::Outside},
        {"/", DataFolderReach::Outside},
        {data + "/Missing", DataFolderReach::Missing},
        {tmp.file("home-a/none"), DataFolderReach::Missing},
    };
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.file("elsewhere")));
    for (const Case& c : cases) {
        int fd = -2;
        const DataFolderPlace place = PlaceInDataFolder(c.folder, &fd);
        EXPECT_STREQ(reachName(place.reach), reachName(c.reach)) << c.folder.toStdString();
        EXPECT_EQ(fd >= 0, c.reach == DataFolderReach::Inside) << c.folder.toStdString();
        if (fd >= 0)
            ::close(fd);
    }
    QDir::setCurrent(cwd);
}

// Another account's link on the way is refused, naming it; the folder owner's is
// followed, as every open follows it.
TEST(DataFolderPlace, AnotherAccountsLinkOnTheWayIsRefusedWithItsName) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    SavedAppDir keep;
    AppDir() = acc.data();
    acc.makeFolder("Results", acc.a());
    acc.plantLink("Backup", acc.privateFolder(), acc.b());
    acc.plantLink("Results/Old", acc.dataFile("Results"), acc.b());
    acc.plantLink("Shared", acc.dataFile("Results"), ::geteuid());
    const QString got = acc.runAs(acc.a(), [&] {
        QStringList out;
        for (const char* f : {"Backup", "Results/Old", "Shared", "Results"}) {
            const DataFolderPlace p = PlaceInDataFolder(acc.dataFile(f));
            out << QStringLiteral("%1=%2:%3").arg(f, reachName(p.reach), p.why);
        }
        return out.join('\n');
    });
    const QStringList lines = got.split('\n');
    ASSERT_EQ(lines.size(), 4) << got.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Backup=refused:") && lines[0].contains(acc.nameB()) &&
                lines[0].contains(acc.privateFolder()))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("Results/Old=refused:") && lines[1].contains(acc.nameB())) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "Shared=inside:");
    EXPECT_EQ(lines[3], "Results=inside:");
}

} // namespace
