// Both programs' starts in a group folder that one of its members owns say once
// what that means (the note itself: tests/frame/setup/FolderOwnerNoteTest.cpp).
#include "StartFixture.h"

#include "common/TwoAccounts.h"
#include "frame/setup/FolderOwnerNote.h"

using namespace tav;
using namespace tav::test;

namespace {

TEST(FolderOwnerStart, EachProgramsStartNotesAFolderOwnedByAnotherMemberOnce) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    QStringList shown;
    SetFolderOwnerShow([&](const QString& text, const std::function<void()>&) { shown << text; });
    struct Restore {
        ~Restore() { SetFolderOwnerShow(nullptr); }
    } restore;
    const QString lab = acc.dataFile(QStringLiteral("lab"));
    acc.makeFolder(QStringLiteral("lab"), acc.b());
    for (const Starting which : {Starting::Tavorine, Starting::Editor}) {
        shown.clear();
        const StartRun run = RunStarts(lab, which);
        ASSERT_EQ(shown.size(), 1) << int(which);
        EXPECT_TRUE(shown.first().contains(acc.nameB()));
        EXPECT_TRUE(run.texts.isEmpty()) << run.texts.join('\n').toStdString(); // nothing else to say
    }
    // The same folder given to root: nothing.
    ASSERT_EQ(::chown(QFile::encodeName(lab).constData(), 0, acc.group()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(lab).constData(), 02775), 0);
    shown.clear();
    RunStarts(lab, Starting::Both);
    EXPECT_TRUE(shown.isEmpty());
}

} // namespace
