// The acquisition program opens a file while the editor's question about it is
// open: the editor's answer then removes nothing of it.
#include "EditorFilesFixture.h"
#include "frame/DataFolderLock.h"

#include <QDir>
#include <QLockFile>
#include <sys/stat.h>
#include <functional>
#include <vector>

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
    MsgResult questionDlg(const QString& text, MsgType type, const MsgButtons& buttons,
                          MsgResult defaultButton) override {
        if (whileAsked)
            std::exchange(whileAsked, nullptr)();
        return ScriptedDialogs::questionDlg(text, type, buttons, defaultButton);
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

// Something else in the place of the editor's lock (a pipe, a folder, a link, as
// another account may leave): the start says so, and that a killed editor's work
// copies are left as they are; they are.
TEST_F(EditorOpenRace, AnUnusableLockIsToldAndLeavesAKilledEditorsFilesAlone) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* said;
    };
    const std::vector<Case> cases{
        {"pipe", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0); },
         "is a pipe (fifo) of the account"},
        {"folder", [](const QString& p) { ASSERT_TRUE(QDir().mkdir(p)); }, "is a folder of the account"},
        {"link", [this](const QString& p) { ASSERT_TRUE(QFile::link(file("elsewhere"), p)); },
         "is a link of the account"},
    };
    const QString a = res("a.rsf");
    makeResultFile(a, 3);
    const QByteArray stored = bytes(a);
    QByteArray work = expand(a);
    work += work.right(int(TResPointRec::Size));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(WorkCopyName(a), work);
        OpenFileRegistry(registryFile()).Update([&](IniFile& ini) {
            ini.WriteString("ActiveFiles", "Editor", a);
            ini.WriteString("Editor", "file1", a);
        });
        const QString lock = file(".editor.lock");
        c.make(lock);
        asking.shown.clear();
        start();
        window.reset();
        const QString told = asking.texts().join('|');
        EXPECT_TRUE(told.contains("\"" + lock + "\" " + c.said)) << told.toStdString();
        EXPECT_TRUE(told.contains("work copies of result files) is left as it is")) << told.toStdString();
        EXPECT_EQ(active("Editor"), a);
        EXPECT_EQ(bytes(WorkCopyName(a)), work);
        EXPECT_EQ(bytes(a), stored);
        QFile::remove(lock);
        QDir().rmdir(lock);
    }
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
