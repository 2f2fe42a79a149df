// The start's clean-up reaches the folders the settings name as well: the results
// folders, the folders of the last methods and sequences, and the export folder,
// where only exported text of the old naming counts.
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

TEST(TidyTemporaries, TheStartCleansTheFoldersTheSettingsNameToo) {
    TempDir tmp;
    const QString saved = AppDir();
    const qint64 old = kLeftoverMinAgeMs + 60000;
    for (const char* f : {"Work1", "Work2", "Meth", "Seq", "Out", "Elsewhere"})
        QDir(tmp.path()).mkpath(f);
    tmp.write("Tavorine.ini", ("[Recent File List]\r\nWorkingDir=" + tmp.file("Work1") + "\r\nWorkingDir2=" +
                               tmp.file("Work2") + "\r\nMethod1=" + tmp.file("Meth/Hg.mef") + "\r\nSequence2=" +
                               tmp.file("Seq/Run.sqf") + "\r\n[Export]\r\nFilePath=" + tmp.file("Out") + "/\r\n")
                                  .toUtf8());
    const SavedIntoFolders named = SettingsSaveFolders(tmp.path());
    EXPECT_EQ(named.exportFolder, tmp.file("Out") + "/");
    for (const char* f : {"Work1", "Work2", "Meth", "Seq"})
        EXPECT_TRUE(named.folders.contains(tmp.file(f))) << f;

    struct Case {
        const char* name;
        bool removed;
    } cases[] = {
        {"Work1/.~Ab12Cd.r.rsf", true},  {"Work2/r.rsf.Ab12Cd", true},    {"Meth/.~Ab12Cd.Hg.mef", true},
        {"Seq/Run.sqf.Ab12Cd", true},    {"Out/.~Ab12Cd.Run.txt", true},  {"Out/Run.txt.Ab12Cd", true},
        {"Work1/r.txt.Ab12Cd", false},   {"Out/Run.txt.backup", false},   {"Elsewhere/.~Ab12Cd.x.rsf", false},
    };
    for (const Case& c : cases)
        writeAged(tmp.file(c.name), old);
    ScriptedDialogs dialogs;
    TidyDataFolder(tmp.path(), dialogs);
    AppDir() = saved;
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(tmp.file(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

} // namespace
