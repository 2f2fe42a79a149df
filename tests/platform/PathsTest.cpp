#include "platform/Globals.h"
#include "platform/Paths.h"

#include "common/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tav;

namespace {

class Paths : public testing::Test {
protected:
    void SetUp() override {
        saved_ = AppDir();
        AppDir() = dir_.path();
        dir_.write("Methods/Method.lib", "x");
        dir_.write("TrayFiles/Tray46.raa", "x");
        dir_.write("Results/a.rsf", "exact");
        dir_.write("results/a.rsf", "lower");
    }
    void TearDown() override { AppDir() = saved_; }
    QString root() const { return dir_.path(); }

    TempDir dir_;

private:
    QString saved_;
};

} // namespace

TEST_F(Paths, AppDirJoinedWithBackslashTailsAndCaseFallback) {
    struct Case {
        const char* tail;
        const char* expected; // below the data folder
    } cases[] = {
        {"\\Methods\\Method.lib", "/Methods/Method.lib"},
        {"\\methods\\METHOD.LIB", "/Methods/Method.lib"},      // each component matched without case
        {"/trayfiles/tray46.RAA", "/TrayFiles/Tray46.raa"},    // slashes work as well
        {"\\Results\\a.rsf", "/Results/a.rsf"},                 // the exact spelling wins
        {"\\results\\a.rsf", "/results/a.rsf"},
        {"\\METHODS\\New.mef", "/Methods/New.mef"},             // missing file: folder resolved, name kept
        {"\\Sequences\\Run1.sqf", "/Sequences/Run1.sqf"},       // nothing there: kept as written
        {"\\Tavorine.ini", "/Tavorine.ini"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppPath(c.tail), root() + c.expected) << c.tail;
    EXPECT_EQ(JoinPath(root() + "/", "Methods\\Method.lib"), root() + "/Methods/Method.lib");
    EXPECT_EQ(PathFileName("C:\\Tavorine\\Methods\\Zn.mef"), "Zn.mef");
    EXPECT_EQ(PathFileName("/a/b.mef"), "b.mef");
    EXPECT_EQ(PathFileName("plain"), "plain");
}

// A folder tail keeps its separator whether the folder is there or not, so a
// name appended to it lands inside ("Backup/x.bak", never "Backupx.bak").
TEST_F(Paths, FolderTailsKeepTheirSeparator) {
    struct Case {
        const char* tail;
        const char* expected;
    } cases[] = {
        {"\\Backup\\", "/Backup/"},                 // missing
        {"/Backup/", "/Backup/"},
        {"\\methods\\", "/Methods/"},               // found without case
        {"\\Methods\\", "/Methods/"},               // found as written
        {"\\Nowhere\\Deeper\\", "/Nowhere/Deeper/"},
        {"\\Methods", "/Methods"},                    // no separator asked for, none added
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppPath(c.tail), root() + c.expected) << c.tail;
        EXPECT_EQ(AppPath(c.tail) + "x.bak", root() + c.expected + "x.bak") << c.tail;
    }
    EXPECT_EQ(ResolvePathCase(root() + "/Backup/"), root() + "/Backup/");
    EXPECT_EQ(ResolvePathCase(root() + "/trayfiles/"), root() + "/TrayFiles/");
    EXPECT_EQ(JoinPath(root(), "\\Backup\\Zn.bak"), root() + "/Backup/Zn.bak");
}

// Folders are made with every missing level; what cannot be made is named with
// its reason.
TEST_F(Paths, MakeFolderMakesEveryLevelOrSaysWhyNot) {
    EXPECT_EQ(MakeFolder(root() + "/Backup"), "");
    EXPECT_TRUE(QFileInfo(root() + "/Backup").isDir());
    EXPECT_EQ(MakeFolder(root() + "/A/B/C"), "");
    EXPECT_TRUE(QFileInfo(root() + "/A/B/C").isDir());
    EXPECT_EQ(MakeFolder(root() + "/Methods"), ""); // there already
    dir_.write("plain", "x");
    EXPECT_EQ(MakeFolder(root() + "/plain"),
              "Cannot create folder \"" + root() + "/plain\". A file of that name is in the way.");
    const QString below = MakeFolder(root() + "/plain/Results");
    EXPECT_TRUE(below.startsWith("Cannot create folder \"" + root() + "/plain/Results\". \"" + root() + "/plain\"")) << below.toStdString();
}

TEST_F(Paths, NamesFromUsersAndFilesStayInsideTheirFolder) {
    ASSERT_TRUE(QFile::link("/tmp", root() + "/Methods/outside"));
    ASSERT_TRUE(QFile::link(root() + "/TrayFiles", root() + "/Methods/trays"));
    ASSERT_TRUE(QFile::link(root() + "/nowhere", root() + "/Methods/dangling"));
    const QString folder = root() + "/Methods";
    struct Case {
        const char* name;
        bool inside;
    } cases[] = {
        {"Zn.mef", true},
        {"sub\\Zn.mef", true},
        {"sub/../Zn.mef", true},
        {"method.LIB", true},
        {"..\\Tavorine.ini", false},
        {"sub\\..\\..\\x", false},
        {"../Methods/x", true},          // leaves and comes back: still inside
        {"/etc/passwd", false},
        {"\\etc\\passwd", false},
        {"C:\\Windows\\x", false},
        {"", false},
        {"  ", false},
        {".", false},
        {"..", false},
        {"outside/x", false},            // a link that leads out
        {"OUTSIDE/x", false},            // ... also when reached through the case fallback
        {"trays/x", false},              // a link into a sibling folder
        {"dangling", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StaysInside(folder, c.name), c.inside) << c.name;
        EXPECT_EQ(ChildPath(folder, c.name).isEmpty(), !c.inside) << c.name;
    }
    EXPECT_EQ(ChildPath(folder, "method.LIB"), folder + "/Method.lib");
    EXPECT_TRUE(StaysInside(root() + "/NotYet", "x.ckf"));
}

TEST(PathNames, PlainFileNames) {
    for (const char* ok : {"Zn", "Check 1.ckf", "a.b.c", "µg"})
        EXPECT_TRUE(IsPlainFileName(QString::fromUtf8(ok))) << ok;
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "C:x", "a\nb"})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}
