// The editor's close over its section of the open-file list: only what this run
// opened itself and what lies inside the data folder is made whole; an entry
// another member added is left as it is, with its entry, without a question.
#include "StartFixture.h"

#include "analysis/results/StartFiles.h"
#include "common/CloseCases.h"
#include "common/TempDir.h"
#include "common/TwoAccounts.h"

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

} // namespace
