// The editor's close over its section of the open-file list: only what this run
// opened itself and what lies inside the data folder is made whole; an entry
// another member added is left as it is, with its entry, without a question.
#include "StartFixture.h"

#include "analysis/results/StartFiles.h"
#include "common/CloseCases.h"
#include "common/TempDir.h"
#include "common/TwoAccounts.h"

#include <QSet>

using namespace tav;
using namespace tav::test;

namespace {

// The editor's close of data, as its window runs it.
QStringList CloseEditor(const QString& data, const QStringList& opened) {
    ScriptedDialogs dialogs;
    const QString saved = AppDir();
    AppDir() = data;
    CloseEditorResults(OpenFileRegistry(QDir(data).filePath(QStringLiteral("Recentfiles.ini"))), opened,
                       [&](const QString& file, const QString& error) {
                           dialogs.messageDlg(file + "\n" + error, MsgType::Error, {MsgResult::Ok});
                       });
    AppDir() = saved;
    return dialogs.texts();
}

TEST(EditorClose, OnlyThisRunsFilesAndTheDataFoldersAreMadeWhole) {
    TempDir root;
    EXPECT_EQ(RunCloseTable(root.file("data"), root.file("elsewhere"), QString(), "Editor", &CloseEditor).toStdString(),
              "");
}

TEST(EditorClose, NothingThroughAnotherAccountsLinkEvenOfThisRun) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    acc.plantLink("Results", acc.privateFolder(), acc.b());
    const QString got = acc.runAs(acc.a(), [&] {
        return RunCloseTable(acc.data(), acc.privateFolder(), acc.dataFile("Results"), "Editor", &CloseEditor);
    });
    EXPECT_EQ(got.toStdString(), "");
}

// Entries the close does not act on keep their places in the list: names of
// another form, and a work copy whose result file could not be made (a folder
// stands at its name), which stays for the next start with its rows.
TEST(EditorClose, EntriesNotActedOnKeepTheirPlaces) {
    TempDir root;
    const QString data = QDir(root.path()).canonicalPath();
    QDir().mkpath(data + "/Results/failed.rsf");
    PutFile(data + "/Results/failed.~rsf", WorkCopyBytes(2));
    PutFile(data + "/Results/fine.~rsf", WorkCopyBytes(1));
    const QStringList kept = {"Results/relative.rsf", data + "/Results/../Results/dots.rsf",
                              data + "/Results/failed.rsf"};
    QByteArray ini = "\xEF\xBB\xBF[Editor]\r\n";
    int n = 0;
    for (const QString& f : kept + QStringList{data + "/Results/fine.rsf"})
        ini += "file" + QByteArray::number(++n) + "=" + f.toUtf8() + "\r\n";
    PutFile(data + "/Recentfiles.ini", ini);
    const QStringList texts = CloseEditor(data, {});
    EXPECT_EQ(texts.size(), 1) << texts.join('\n').toStdString(); // the failure, once
    const QStringList listed =
        OpenFileRegistry::ListedFiles(OpenFileRegistry(data + "/Recentfiles.ini").Read(), "Editor");
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), QSet<QString>(kept.begin(), kept.end()));
    EXPECT_TRUE(QFile::exists(data + "/Results/failed.~rsf"));
    EXPECT_TRUE(QFile::exists(data + "/Results/fine.rsf"));
    EXPECT_FALSE(QFile::exists(data + "/Results/fine.~rsf"));
}

} // namespace
