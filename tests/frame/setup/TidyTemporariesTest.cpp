// The start's clean-up reaches the folders the settings name as well (the results
// folders, the folders of the last methods and sequences, and the export folder)
// when they lie inside the data folder; a folder they name elsewhere is never
// tidied. Only this version's temporaries go.
#include "analysis/results/LeftoverFiles.h"
#include "common/TempDir.h"
#include "frame/setup/StartUp.h"
#include "platform/Globals.h"
#include "platform/ScriptedDialogs.h"
#include "review/export/ResultsExport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace tav;

namespace {

void writeAged(const QString& path, qint64 agoMs) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.flush();
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addMSecs(-agoMs), QFileDevice::FileModificationTime));
}

TEST(TidyTemporaries, TheStartCleansTheFoldersTheSettingsNameInsideTheDataFolderOnly) {
    TempDir tmp;
    const QString saved = AppDir();
    const QString data = tmp.file("data");
    const qint64 old = kLeftoverMinAgeMs + 60000;
    for (const char* f : {"data/Work1", "data/Work2", "data/Meth", "data/Seq", "data/Out", "data/Unnamed", "Elsewhere"})
        QDir(tmp.path()).mkpath(f);
    tmp.write("data/Tavorine.ini", ("[Recent File List]\r\nWorkingDir=" + tmp.file("data/Work1") + "\r\nWorkingDir2=" +
                                    tmp.file("data/Work2") + "\r\nMethod1=" + tmp.file("data/Meth/Hg.mef") +
                                    "\r\nSequence2=" + tmp.file("data/Seq/Run.sqf") + "\r\nResults1=" +
                                    tmp.file("Elsewhere/r.rsf") + "\r\n[Export]\r\nFilePath=" + tmp.file("data/Out") +
                                    "/\r\n")
                                       .toUtf8());
    AppDir() = data;
    const SavedIntoFolders named = SettingsSaveFolders(data);
    EXPECT_EQ(named.exportFolder, tmp.file("data/Out") + "/");
    for (const char* f : {"data/Work1", "data/Work2", "data/Meth", "data/Seq"})
        EXPECT_TRUE(named.folders.contains(tmp.file(f))) << f;
    EXPECT_EQ(named.outside, QStringList{tmp.file("Elsewhere")});

    struct Case {
        const char* name;
        bool removed;
    } cases[] = {
        {"data/Work1/.~Ab12Cd.r.rsf", true},  {"data/Meth/.~Ab12Cd.Hg.mef", true}, {"data/Out/.~Ab12Cd.Run.txt", true},
        {"data/Work2/r.rsf.Ab12Cd", false},   {"data/Seq/Run.sqf.Ab12Cd", false},  {"data/Out/Run.txt.Ab12Cd", false},
        {"data/Work1/r.txt.Ab12Cd", false},   {"data/Out/Run.txt.backup", false},  {"data/Unnamed/.~Ab12Cd.x.rsf", false},
        {"Elsewhere/.~Ab12Cd.r.rsf", false},  {"Elsewhere/r.rsf.Ab12Cd", false},
    };
    for (const Case& c : cases)
        writeAged(tmp.file(c.name), old);
    ScriptedDialogs dialogs;
    TidyDataFolder(data, dialogs);
    AppDir() = saved;
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(tmp.file(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

} // namespace
