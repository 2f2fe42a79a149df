// Closing the editor with changed results: the window stays open whenever the
// results were not saved (Cancel, or a save that failed).
#include "common/Spin.h"
#include "common/TempDir.h"
#include "editor/EditorFixture.h"
#include "analysis/results/Bzip2File.h"
#include "analysis/results/OpenFileRegistry.h"
#include "platform/Texts.h"
#include "treegrid/tree/Tree.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QDir>
#include <QTimer>
#include <QFileInfo>
#include <QFile>
#include <QTabWidget>

using namespace tav;

namespace {

class EditorResultsClose : public test::EditorTest {};

TEST_F(EditorResultsClose, StaysOpenUnlessSavedOrDeclined) {
    // A result file of one sample, without an id.
    const QString a = res("a.rsf");
    TTreeItem it = row("River", 1.25);
    it.Attribute5.clear();
    writeResultFile(a, {{it, 0}});
    {
        TfrmEditor& w = start();
        ASSERT_TRUE(w.StartupDone());
        w.ShowPage(epResults);
        ASSERT_TRUE(w.LoadResults(a));
        const QByteArray before = bytes(a);
        // The save fails: another account's link stands at the result file's name (a
        // work copy removed no longer fails it: the program writes the file it holds).
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to put another account's link at the name";
        ASSERT_TRUE(QFile::rename(a, a + ".kept"));
        ASSERT_EQ(::symlink(QFile::encodeName(a + ".kept").constData(), QFile::encodeName(a).constData()), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(a).constData(), 54321, 54321), 0);
        w.Results().ResModified = true;
        w.ShowPage(epSequence);
        // Yes, the save fails: the window stays, on the page it showed.
        dialogs.answers.enqueue(MsgResult::Yes);
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.Results().ResModified);
        ASSERT_FALSE(dialogs.shown.isEmpty());
        EXPECT_EQ(dialogs.shown.first().text, strcMessage30);
        EXPECT_EQ(w.ActivePage(), epSequence);
        // Cancel: it stays too.
        dialogs.shown.clear();
        dialogs.answers.enqueue(MsgResult::Cancel);
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.Results().ResModified);
        // No: the window closes, the file as it was.
        dialogs.answers.enqueue(MsgResult::No);
        EXPECT_TRUE(w.close());
        QFile f(a);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }
}

// A file the editor opened outside the data folder is closed as its own; an entry
// another member of the folder added there meanwhile is left, with its entry.
TEST_F(EditorResultsClose, MakesWholeWhatItOpenedAndLeavesWhatOthersListed) {
    TempDir elsewhere;
    const QString mine = elsewhere.file("mine.rsf");
    writeResultFile(mine, {{row("River", 1.25), 0}});
    const QString theirs = elsewhere.file("theirs.rsf");
    {
        QFile w(WorkCopyName(theirs));
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        w.write("rows of theirs");
    }
    BzCompressFile(WorkCopyName(theirs), theirs);
    {
        QFile w(WorkCopyName(theirs));
        ASSERT_TRUE(w.open(QIODevice::Append));
        w.write(", and more");
    }
    const QByteArray theirsBefore = bytes(theirs);
    {
        TfrmEditor& w = start();
        ASSERT_TRUE(w.StartupDone());
        w.ShowPage(epResults);
        ASSERT_TRUE(w.LoadResults(mine));
        ASSERT_TRUE(QFile::exists(WorkCopyName(mine)));
        OpenFileRegistry(registryFile()).Update(
            [&](IniFile& ini) { OpenFileRegistry::AddListed(ini, QStringLiteral("Editor"), theirs); });
        dialogs.shown.clear();
        EXPECT_TRUE(w.close());
    }
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
    EXPECT_FALSE(QFile::exists(WorkCopyName(mine)));
    EXPECT_EQ(bytes(WorkCopyName(theirs)), QByteArray("rows of theirs, and more"));
    EXPECT_EQ(bytes(theirs), theirsBefore);
    const QStringList listed = OpenFileRegistry::ListedFiles(IniFile(registryFile()), QStringLiteral("Editor"));
    EXPECT_EQ(listed, QStringList{theirs});
}

} // namespace

// A file opened at once, before the start's tidy has run: the tidy runs first and
// takes the file for nothing an earlier editor left; its work copy stays open.
// Once closed by the tidy, the recalculation then found no work copy to write.
TEST_F(EditorResultsClose, AFileOpenedBeforeTheStartsTidyStaysOpen) {
    const QString a = res("a.rsf");
    writeResultFile(a, {{row("River", 1.25), 0}});
    window = std::make_unique<TfrmEditor>(path());
    window->show();
    ASSERT_FALSE(window->StartupDone());
    window->ShowPage(epResults);
    ASSERT_TRUE(window->LoadResults(a));
    ASSERT_TRUE(tavtest::spinUntil([&] { return window->StartupDone(); }, 60000));
    // No start is still to come.
    const QTimer* startTimer = window->findChild<QTimer*>(QStringLiteral("TimerStartup"));
    ASSERT_NE(startTimer, nullptr);
    EXPECT_FALSE(startTimer->isActive());
    EXPECT_TRUE(QFileInfo::exists(WorkCopyName(a)));
    EXPECT_EQ(window->Results().CurrentResFile, a);
}
