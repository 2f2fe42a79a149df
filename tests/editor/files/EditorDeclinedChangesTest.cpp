// Changes the user declines to save never reach the result file, whichever way the
// file is closed; a Cancel keeps them.
#include "EditorFilesFixture.h"
#include "records/ResultRecords.h"

using namespace tav;
using namespace tav::test;

namespace {

class EditorDeclined : public EditorFiles {
protected:
    // Opens a and renames its first result in the work copy, as an edit does.
    TfrmEditor& openAndChange(const QString& a) {
        TfrmEditor& w = start();
        w.ShowPage(epResults);
        EXPECT_TRUE(w.LoadResults(a));
        auto* it = static_cast<TTreeItem*>(w.Results().TreeManager().GetItem(1));
        it->Attribute4 = "Changed";
        w.Results().PatchResultRecord(a, it->FItemId, [&](char* b) {
            ShortString<20> name;
            name = it->Attribute4;
            name.write(b, ResLayout<9>::rName);
        });
        EXPECT_TRUE(w.Results().ResModified);
        return w;
    }
};

TEST_F(EditorDeclined, NoAtNewLoadOrCloseLeavesTheFileAsSaved) {
    const QString a = res("a.rsf"), b = res("b.rsf");
    makeResultFile(a, 3);
    makeResultFile(b, 2);
    const QByteArray stored = bytes(a);
    const QByteArray storedWork = expand(a);
    const struct {
        const char* how;
        std::function<void(TfrmEditor&)> close;
    } ways[] = {
        {"New", [](TfrmEditor& w) { w.ActionNewExecute(); }},
        {"Load of another file", [&](TfrmEditor& w) { EXPECT_TRUE(w.LoadResults(b)); }},
        {"closing the window", [](TfrmEditor& w) { EXPECT_TRUE(w.close()); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        TfrmEditor& w = openAndChange(a);
        ASSERT_NE(bytes(WorkCopyName(a)), storedWork);
        dialogs.answers.enqueue(MsgResult::No);
        way.close(w);
        EXPECT_TRUE(dialogs.texts().contains(strcMessage30)) << dialogs.texts().join('|').toStdString();
        EXPECT_EQ(bytes(a), stored);
        EXPECT_FALSE(QFile::exists(WorkCopyName(a)));
        window.reset();
        // Whatever was left open is closed by the next start.
        start();
        window.reset();
        EXPECT_EQ(bytes(a), stored);
        dialogs.shown.clear();
    }
}

// Cancel at closing keeps the window, the file and its changes; a Yes afterwards saves them.
TEST_F(EditorDeclined, CancelAtClosingKeepsTheChanges) {
    const QString a = res("a.rsf");
    makeResultFile(a, 3);
    TfrmEditor& w = openAndChange(a);
    const QByteArray changed = bytes(WorkCopyName(a));
    // No to the results, then Cancel to the method: nothing is dropped.
    w.Method().MthModified = true;
    dialogs.answers.enqueue(MsgResult::No);
    dialogs.answers.enqueue(MsgResult::Cancel);
    EXPECT_FALSE(w.close());
    EXPECT_EQ(bytes(WorkCopyName(a)), changed);
    EXPECT_EQ(w.Results().CurrentResFile, a);

    w.Method().MthModified = false;
    dialogs.answers.enqueue(MsgResult::Yes);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(expand(a), changed);
}

} // namespace
