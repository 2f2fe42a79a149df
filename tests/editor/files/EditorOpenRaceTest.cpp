// The acquisition program opens a file while the editor's question about it is
// open: the editor's answer then removes nothing of it.
#include "EditorFilesFixture.h"
#include "frame/DataFolderLock.h"

#include <QLockFile>
#include <functional>

using namespace tav;
using namespace tav::test;

namespace {

// Scripted answers, with something happening while the question is shown.
class AskingDialogs : public ScriptedDialogs {
public:
    std::function<void()> whileAsked;
    MsgResult messageDlg(const QString& text, MsgType type, const MsgButtons& buttons) override {
        if (whileAsked)
            std::exchange(whileAsked, nullptr)();
        return ScriptedDialogs::messageDlg(text, type, buttons);
    }
};

class EditorOpenRace : public EditorFiles {
protected:
    AskingDialogs asking; // installed over the fixture's
};

TEST_F(EditorOpenRace, AnsweringNoNeverRemovesAWorkCopyTheAcquisitionProgramTookMeanwhile) {
    const QString a = res("a.rsf"), z = res("z.rsf");
    makeResultFile(a, 3);
    makeResultFile(z, 5);
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    // A work copy left beside a that differs from it.
    ASSERT_TRUE(w.LoadResults(z));
    w.ActionNewExecute();
    ASSERT_TRUE(QFile::copy(WorkCopyName(z), WorkCopyName(a)));
    const QByteArray left = bytes(WorkCopyName(a));

    ResultFiles tavorine(1, host, registryFile(), RegistryRole::Tavorine(1));
    asking.whileAsked = [&] { EXPECT_TRUE(tavorine.LoadResultFile(a)); };
    asking.answers.enqueue(MsgResult::No); // open the file as stored
    EXPECT_FALSE(w.LoadResults(a));
    EXPECT_TRUE(asking.texts().contains(strcMessage19)) << asking.texts().join('|').toStdString();
    EXPECT_EQ(bytes(WorkCopyName(a)), left);
    EXPECT_EQ(tavorine.Tree().CountNodes(), 6);
    EXPECT_EQ(active("Tavorine1"), a);
    EXPECT_EQ(active("Editor"), "");

    // Once the acquisition program has closed it, No expands the file afresh.
    tavorine.CloseResultFile(false);
    asking.answers.enqueue(MsgResult::No);
    EXPECT_TRUE(w.LoadResults(a));
    EXPECT_EQ(w.Results().Tree().CountNodes(), 4);
    EXPECT_EQ(active("Editor"), a);
}

// Entries of an editor that still runs on the folder (another user's; it holds the
// folder's editor lock) are left alone by a start; once it is gone they are put right.
TEST_F(EditorOpenRace, AStartLeavesALiveEditorsFilesAlone) {
    const QString a = res("a.rsf");
    makeResultFile(a, 3);
    const QByteArray stored = bytes(a);
    // The other editor has a open, with a result more in its work copy.
    QByteArray work = expand(a);
    work += work.right(int(TResPointRec::Size));
    writeBytes(WorkCopyName(a), work);
    OpenFileRegistry(registryFile()).Update([&](IniFile& ini) {
        ini.WriteString("ActiveFiles", "Editor", a);
        ini.WriteString("Editor", "file1", a);
    });
    QLockFile other(file(".editor.lock"));
    ASSERT_TRUE(other.tryLock(0));

    start();
    window.reset();
    EXPECT_EQ(active("Editor"), a);
    EXPECT_EQ(bytes(WorkCopyName(a)), work);
    EXPECT_EQ(bytes(a), stored);

    other.unlock();
    start();
    EXPECT_EQ(active("Editor"), "<none>");
    EXPECT_EQ(expand(a), work);
    EXPECT_FALSE(QFile::exists(WorkCopyName(a)));
}

// A killed editor's lock is held by nobody, whatever pid its text names (reused
// since, or another account's that cannot be looked at): the next start takes it
// over and puts that editor's entries right.
TEST_F(EditorOpenRace, AKilledEditorsLockIsTakenOverWhateverItsTextSays) {
    const QString a = res("a.rsf");
    makeResultFile(a, 3);
    QByteArray work = expand(a);
    work += work.right(int(TResPointRec::Size));
    writeBytes(WorkCopyName(a), work);
    OpenFileRegistry(registryFile()).Update([&](IniFile& ini) {
        ini.WriteString("ActiveFiles", "Editor", a);
        ini.WriteString("Editor", "file1", a);
    });
    // The text a live program writes (this very process), left in a file nobody holds.
    QByteArray text;
    {
        QLockFile live(file("scratch.lock"));
        ASSERT_TRUE(live.tryLock(0));
        QFile f(file("scratch.lock"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        text = f.readAll();
    }
    writeBytes(file(".editor.lock"), text);

    start();
    EXPECT_EQ(active("Editor"), "<none>");
    EXPECT_EQ(expand(a), work);
    EXPECT_FALSE(QFile::exists(WorkCopyName(a)));
}

// An editor killed with a open; the acquisition program opened a afterwards and
// moved on to b, so a's work copy (rows not yet saved) is still its own, compressed
// when it closes. While it runs (any user's: it holds the folder's lock) the
// editor's start leaves that work copy alone; left by a program that ended, it is
// put right as before.
TEST_F(EditorOpenRace, AStartBesideARunningTavorineLeavesItsWorkCopyAlone) {
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running ? "Tavorine runs" : "Tavorine ended");
        const QString a = res("a.rsf"), b = res("b.rsf");
        makeResultFile(a, 3);
        makeResultFile(b, 2);
        const QByteArray stored = bytes(a);
        QByteArray work = expand(a);
        work += work.right(int(TResPointRec::Size));
        writeBytes(WorkCopyName(a), work);
        OpenFileRegistry(registryFile()).Update([&](IniFile& ini) {
            ini.WriteString("Editor", "file1", a);
            ini.WriteString("Tavorine", "file1", a);
            ini.WriteString("Tavorine", "file2", b);
            ini.WriteString("ActiveFiles", "Tavorine1", b);
        });
        DataFolderLock tavorine(path(), kTavorineFolderLock, "Tavorine");
        if (running)
            ASSERT_EQ(tavorine.acquire(), DataFolderLock::Start::Held) << tavorine.problem().toStdString();

        start();
        window.reset();
        EXPECT_EQ(active("Editor"), "<none>");
        EXPECT_EQ(active("Tavorine1"), b);
        if (running) {
            EXPECT_EQ(bytes(WorkCopyName(a)), work);
            EXPECT_EQ(bytes(a), stored);
        } else {
            EXPECT_FALSE(QFile::exists(WorkCopyName(a)));
            EXPECT_EQ(expand(a), work);
        }
        OpenFileRegistry(registryFile()).Update([&](IniFile& ini) {
            ini.EraseSection("Tavorine");
            ini.DeleteKey("ActiveFiles", "Tavorine1");
        });
        QFile::remove(WorkCopyName(a));
    }
}

} // namespace
