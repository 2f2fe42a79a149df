// Closing the editor with changed results: the window stays open whenever the
// results were not saved (Cancel, or a save that failed).
#include "common/Spin.h"
#include "editor/EditorFixture.h"
#include "platform/Texts.h"
#include "treegrid/tree/Tree.h"

#include <gtest/gtest.h>
#include <QDir>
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
        // The work copy gone: the save fails.
        ASSERT_TRUE(QFile::remove(WorkCopyName(a)));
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

} // namespace
