// A start removes only this version's temporaries of a killed save, and only in the
// data folder: a user's copies of any name survive both programs' starts, and
// nothing in a folder the shared settings or the open-file list name elsewhere is
// touched.
#include "StartFixture.h"

#include "analysis/results/Bzip2File.h"
#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/StartFiles.h"
#include "common/WorkCopyBytes.h"
#include "common/Planted.h"
#include "common/TempDir.h"

#include "platform/QtDialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace tav;
using namespace tav::test;

namespace {

constexpr qint64 kAged = kLeftoverMinAgeMs + 60 * 60 * 1000;

struct NameCase {
    const char* name; // in the data folder
    bool removed;
};

// The copies a new user keeps (from a trial of the earlier rule, which removed
// every one), beside this version's own temporaries.
const NameCase kNames[] = {
    {"Tavorine.ini.backup", false},
    {"Results/Run1.rsf.Copy01", false},
    {"Results/Run1.rsf.backup", false},
    {"Methods/Cu.mef.before", false},
    {"Methods/Method.lib.Old001", false},
    {"Sequences/Day.sqf.2024Q4", false},
    {"Backup/Run1.bak.OLD001", false},
    {"Names.lst.Before", false},
    {"notes.txt.Ab12Cd", false},
    {"Run1.rsf.202412", false},
    {"Names.lst.Backup", false},
    {"results.csv.2024ab", false},        // the export folder when none is set
    {"Exports/results.csv.2024ab", false}, // a set export folder
    {"Exports/Run5.txt.Qw3Er4", false},
    {"Results/Run1.rsf.Ab12Cd", false},   // exactly the earlier temporaries' form
    {"Backup/Run1.bak.MRcTGF", false},
    {"Names.lst", false},
    {"Results/Run1.rsf", false},
    // This version's temporaries of killed saves.
    {".~Ab12Cd.Tavorine.ini", true},
    {"Results/.~Zz9Yy8.Run1.rsf", true},
    {"Backup/.~Qq1Ww2.Run1.bak", true},
    {"Methods/.~Tt5Yy6.Method.lib", true},
    {"Exports/.~Ll9Mm0.results.csv", true},
    {".~abc123.anything at all.rsf", true},
    // A user's file of the same form, of a kind no start-up folder's save makes.
    {".~abc123.report.pdf", false},
    {"Results/.~abc123.anything at all", false},
};

class UsersCopies : public ::testing::TestWithParam<Starting> {};

TEST_P(UsersCopies, SurviveTheStartWhileThisVersionsTemporariesGo) {
    TempDir tmp;
    const QString data = QDir(tmp.path()).canonicalPath();
    for (const NameCase& c : kNames)
        PutFile(data + "/" + c.name, QByteArray("copy of ") + c.name, kAged);
    PutFile(data + "/Tavorine.ini", "[Export]\r\nFilePath=" + QFile::encodeName(data) + "/Exports/\r\n");
    PutFile(data + "/Results/.~Yy1Xx2.Young.rsf", "a save still writing"); // young: stays

    const StartRun run = RunStarts(data, GetParam());
    for (const NameCase& c : kNames)
        EXPECT_EQ(QFile::exists(data + "/" + c.name), !c.removed) << c.name;
    EXPECT_TRUE(QFile::exists(data + "/Results/.~Yy1Xx2.Young.rsf"));
    EXPECT_TRUE(run.texts.isEmpty()) << run.texts.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Programs, UsersCopies, ::testing::Values(Starting::Tavorine, Starting::Editor),
                         [](const auto& info) { return info.param == Starting::Tavorine ? "Tavorine" : "Editor"; });

// A user's folder outside the data folder, named by the shared settings and the
// open-file list (as another member may write them), holds temporaries of this
// version and the earlier one, users' copies, a work copy with its result file and
// the folder a link in the data folder leads to. Both starts leave every byte of
// it; the work copy listed there is named in a question (No by default) and only
// a Yes makes its result file whole.
struct OutsideWorld {
    TempDir tmp;
    QString data, home;
    QStringList outsideFiles;

    OutsideWorld() {
        data = QDir(tmp.path()).canonicalPath() + "/data";
        home = QDir(tmp.path()).canonicalPath() + "/home-a/t";
        QDir().mkpath(data + "/Results");
        for (const char* f : {"reg/.~Ab12Cd.thesis.rsf", "reg/config.ini.backup", "reg/run.rsf.201412",
                              "reg/Run1.rsf.Ab12Cd", "work/.~Qq1Ww2.Hg.mef", "meth/Cu.mef.Old001",
                              "seq/.~Tt5Yy6.Day.sqf", "exp/.~Ll9Mm0.results.csv", "exp/results.csv.2024ab",
                              "linked/.~Oo9Pp0.k.bak", "linked/k.bak.OLD001"})
            outsideFiles << home + "/" + f;
        for (const QString& f : outsideFiles)
            PutFile(f, "A's own " + QFile::encodeName(f), kAged);
        // A work copy ahead of its result file, as a killed program leaves one.
        PutFile(home + "/reg/thesis.~rsf", WorkCopyBytes(2, 't'), kAged);
        BzCompressFile(home + "/reg/thesis.~rsf", home + "/reg/thesis.rsf");
        PutFile(home + "/reg/thesis.~rsf", WorkCopyBytes(3, 't'), kAged);
        outsideFiles << home + "/reg/thesis.~rsf" << home + "/reg/thesis.rsf";
        EXPECT_EQ(::symlink(QFile::encodeName(home + "/linked").constData(), QFile::encodeName(data + "/Backup").constData()), 0);
        PutFile(data + "/Tavorine.ini", "[Recent File List]\r\nWorkingDir=" + QFile::encodeName(home) +
                                            "/work\r\nResults1=" + QFile::encodeName(home) +
                                            "/reg/thesis.rsf\r\nMethod1=" + QFile::encodeName(home) +
                                            "/meth/Cu.mef\r\nSequence1=" + QFile::encodeName(home) +
                                            "/seq/Day.sqf\r\n[Export]\r\nFilePath=" + QFile::encodeName(home) +
                                            "/exp/\r\n");
        const QByteArray listed = QFile::encodeName(home + "/reg/thesis.rsf");
        PutFile(data + "/Recentfiles.ini", "[ActiveFiles]\r\nTavorine1=" + listed + "\r\n[Tavorine]\r\nfile1=" +
                                               listed + "\r\n[Editor]\r\nfile1=" + listed + "\r\n");
    }
    QMap<QString, QByteArray> states() const {
        QMap<QString, QByteArray> m;
        for (const QString& f : outsideFiles)
            m[f] = StateOf(f);
        return m;
    }
};

TEST(StartOutside, NothingOutsideTheDataFolderIsTouchedAndAListedWorkCopyThereIsOnlyAskedAbout) {
    OutsideWorld w;
    const auto before = w.states();
    const StartRun run = RunStarts(w.data);
    EXPECT_EQ(w.states(), before);
    // Each program asked once about the work copy (its own list names it), and No left it.
    ASSERT_EQ(run.asked.size(), 2) << run.texts.join('\n').toStdString();
    for (const QString& q : run.asked)
        EXPECT_TRUE(q.contains(w.home + "/reg/thesis.rsf") && q.contains(w.home + "/reg/thesis.~rsf") &&
                    q.contains(w.data))
            << q.toStdString();
    // Neither asks again: the entries went with the answer.
    const StartRun again = RunStarts(w.data);
    EXPECT_TRUE(again.asked.isEmpty()) << again.texts.join('\n').toStdString();
    EXPECT_EQ(w.states(), before);
}

TEST(StartOutside, AYesMakesTheListedResultFileWholeFromItsWorkCopy) {
    OutsideWorld w;
    const QByteArray work = WorkCopyBytes(3, 't');
    const StartRun run = RunStarts(w.data, Starting::Tavorine, {MsgResult::Yes});
    ASSERT_EQ(run.asked.size(), 1);
    EXPECT_FALSE(QFile::exists(w.home + "/reg/thesis.~rsf"));
    QFile in(w.home + "/reg/thesis.rsf");
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    BzExpand(in, out);
    EXPECT_EQ(out.data(), work);
    // The rest of the user's folder is as it was.
    EXPECT_TRUE(QFile::exists(w.home + "/reg/.~Ab12Cd.thesis.rsf"));
}

// A listed work copy larger than a result file can come from (a sparse 8 GiB) is
// refused with its size at once, not compressed for a minute, and stays as it is.
// One of the user's own with a second name (a hard link) is made anew as a file of
// the user's own under its name and made whole; the other name is never written.
TEST(StartListed, AWorkCopyTooLargeIsRefusedWithWhyAndAnOwnLinkedOneIsMadeAnew) {
    TempDir tmp;
    const QString data = QDir(tmp.path()).canonicalPath();
    QDir().mkpath(data + "/Results");
    PlantAt(data + "/Results/huge.~rsf", Plant::HugeSparse);
    PutFile(data + "/Results/linked.~rsf", WorkCopyWith("rows"), kAged);
    ASSERT_EQ(::link(QFile::encodeName(data + "/Results/linked.~rsf").constData(),
                     QFile::encodeName(data + "/Results/other name").constData()),
              0);
    PutFile(data + "/Recentfiles.ini", "[Tavorine]\r\nfile1=" + QFile::encodeName(data) +
                                           "/Results/huge.rsf\r\nfile2=" + QFile::encodeName(data) +
                                           "/Results/linked.rsf\r\n");
    const QByteArray before = StateOf(data + "/Results/other name");
    const StartRun run = RunStarts(data, Starting::Tavorine);
    EXPECT_LT(run.tavorineMs, 10000);
    const QString all = run.texts.join('\n');
    EXPECT_TRUE(all.contains(data + "/Results/huge.~rsf") && all.contains("8589934592 bytes")) << all.toStdString();
    EXPECT_TRUE(all.contains(data + "/Results/linked.~rsf") && all.contains("second name")) << all.toStdString();
    EXPECT_FALSE(QFile::exists(data + "/Results/huge.rsf"));
    EXPECT_EQ(QFileInfo(data + "/Results/huge.~rsf").size(), qint64(8) << 30);
    QFile made(data + "/Results/linked.rsf");
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    BzExpand(made, out);
    EXPECT_EQ(out.data(), WorkCopyWith("rows"));
    EXPECT_FALSE(QFile::exists(data + "/Results/linked.~rsf"));
    EXPECT_EQ(StateOf(data + "/Results/other name"), before);
}

// A listed work copy of exactly 4 GiB (sparse) is refused at the start and left by a
// close that did not open it, with its entry; the cap itself is refused.
TEST(StartListed, AWorkCopyOfExactlyFourGiBIsRefusedAtStartAndAtClose) {
    TempDir tmp;
    const QString data = QDir(tmp.path()).canonicalPath();
    QDir().mkpath(data + "/Results");
    const QString work = data + "/Results/four.~rsf";
    {
        QFile f(work);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(4) << 30));
    }
    PutFile(data + "/Recentfiles.ini", "[Tavorine]\r\nfile1=" + QFile::encodeName(data) + "/Results/four.rsf\r\n");
    const QString saved = AppDir();
    AppDir() = data;
    EXPECT_FALSE(MayActAtClose(data + "/Results/four.rsf", {}));
    AppDir() = saved;
    const StartRun run = RunStarts(data, Starting::Tavorine);
    EXPECT_LT(run.tavorineMs, 10000);
    const QString all = run.texts.join('\n');
    EXPECT_TRUE(all.contains(work) && all.contains("4294967296 bytes")) << all.toStdString();
    EXPECT_FALSE(QFile::exists(data + "/Results/four.rsf"));
    EXPECT_EQ(QFileInfo(work).size(), qint64(4) << 30);
}

// A member lists a thousand result files outside the data folder, each with a work
// copy: the start asks once, naming their folder and owner (each file in the log), and
// No leaves every one as it is; the next start does not ask again.
TEST(StartOutside, ManyListedOutsideAreAskedAboutInOneQuestion) {
    TempDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString data = root + "/data", home = root + "/home";
    QDir().mkpath(data + "/Results");
    QByteArray list = "[Tavorine]\r\n";
    for (int i = 1; i <= 1000; ++i) {
        PutFile(home + QStringLiteral("/r%1.~rsf").arg(i), WorkCopyWith("rows"));
        list += "file" + QByteArray::number(i) + "=" + QFile::encodeName(home) + "/r" + QByteArray::number(i) +
                ".rsf\r\n";
    }
    PutFile(data + "/Recentfiles.ini", list);
    const StartRun run = RunStarts(data, Starting::Tavorine);
    ASSERT_EQ(run.texts.size(), 1) << run.texts.mid(0, 3).join("\n--\n").toStdString();
    ASSERT_EQ(run.asked.size(), 1);
    const QString q = run.asked[0];
    EXPECT_TRUE(q.contains("1000 result files") && q.contains("\"" + home + "\", 1000 work copies of your own account") &&
                !q.contains("more"))
        << q.toStdString();
    EXPECT_EQ(QDir(home).entryList(QDir::Files).size(), 1000);
    EXPECT_TRUE(RunStarts(data, Starting::Tavorine).texts.isEmpty());
}

// Found by the generated plants (a model that counted every listed folder as named):
// an entry whose result file is a link names no folder to tidy and is not worked on,
// even inside the data folder (reached through the account's own link here).
TEST(StartListed, AnEntryWhoseResultFileIsALinkNamesNoFolderToTidy) {
    TempDir tmp;
    const QString data = QDir(tmp.path()).canonicalPath();
    QDir().mkpath(data + "/Sub/deep");
    ASSERT_EQ(::symlink(QFile::encodeName(data + "/Sub/deep").constData(), QFile::encodeName(data + "/LinkIn").constData()), 0);
    PutFile(data + "/Sub/deep/.~in0YWN.Run1.rsf", "a temporary", kAged);
    ASSERT_EQ(::symlink("/nonexistent/target0", QFile::encodeName(data + "/Sub/deep/Run1.rsf").constData()), 0);
    PutFile(data + "/Recentfiles.ini", "[Tavorine]\r\nfile1=" + QFile::encodeName(data) + "/LinkIn/Run1.rsf\r\n");
    RunStarts(data, Starting::Tavorine);
    EXPECT_TRUE(QFile::exists(data + "/Sub/deep/.~in0YWN.Run1.rsf"));
    EXPECT_TRUE(QFileInfo(data + "/Sub/deep/Run1.rsf").isSymLink());
    // Without the link at the result file's name the folder is tidied.
    ASSERT_TRUE(QFile::remove(data + "/Sub/deep/Run1.rsf"));
    PutFile(data + "/Recentfiles.ini", "[Tavorine]\r\nfile1=" + QFile::encodeName(data) + "/LinkIn/Run1.rsf\r\n");
    RunStarts(data, Starting::Tavorine);
    EXPECT_FALSE(QFile::exists(data + "/Sub/deep/.~in0YWN.Run1.rsf"));
}

// A work copy listed inside the data folder is made whole without a question, as before.
TEST(StartListed, AWorkCopyInsideTheDataFolderIsMadeWholeWithoutAQuestion) {
    TempDir tmp;
    const QString data = QDir(tmp.path()).canonicalPath();
    PutFile(data + "/Results/Run1.~rsf", WorkCopyBytes(2, 'r'), kAged);
    PutFile(data + "/Recentfiles.ini", "[Tavorine]\r\nfile1=" + QFile::encodeName(data) + "/Results/Run1.rsf\r\n");
    const StartRun run = RunStarts(data, Starting::Tavorine);
    EXPECT_TRUE(run.texts.isEmpty()) << run.texts.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(data + "/Results/Run1.rsf"));
    EXPECT_FALSE(QFile::exists(data + "/Results/Run1.~rsf"));
}

// The question about a work copy outside the data folder, in the real box: Enter
// (or a hasty click on the default) answers No. TAV_SHOT_DIR=<folder> keeps a picture.
TEST(StartOutside, TheQuestionsBoxNamesTheFilesAndEnterAnswersNo) {
    QList<OutsideWorkCopy> copies{
        {"/home/anna/t/reg/thesis.rsf", "/home/anna/t/reg/thesis.~rsf", "/home/anna/t/reg", "anna"},
        {"/home/anna/pub/report.rsf", "/home/anna/pub/report.~rsf", "/srv/lab/anna-group", "bert"},
        {QStringLiteral("/home/anna/fsr.\u202Etroper/a.rsf"), QStringLiteral("/home/anna/fsr.\u202Etroper/a.~rsf"),
         QStringLiteral("/home/anna/fsr.\u202Etroper"), "anna"}};
    for (int i = 1; i <= 8; ++i)
        copies.append({QStringLiteral("/srv/lab/runs/r%1.rsf").arg(i), QStringLiteral("/srv/lab/runs/r%1.~rsf").arg(i),
                       "/srv/lab/runs", "anna"});
    const QString question = OutsideWorkCopiesQuestion(copies);
    QString shown, defaultText;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        shown = box->text();
        if (box->defaultButton())
            defaultText = box->defaultButton()->text();
        if (const QByteArray dir = qgetenv("TAV_SHOT_DIR"); !dir.isEmpty())
            box->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("outside-work-copy-question.png"));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box, &press);
    });
    QtDialogs dialogs;
    const MsgResult r = dialogs.questionDlg(question, MsgType::Confirmation, {MsgResult::Yes, MsgResult::No}, MsgResult::No);
    EXPECT_EQ(r, MsgResult::No);
    EXPECT_EQ(shown, question);
    EXPECT_TRUE(defaultText.contains("No")) << defaultText.toStdString();
    EXPECT_TRUE(question.contains("/home/anna/t/reg/thesis.rsf") && question.contains("/home/anna/t/reg/thesis.~rsf"));
    // Where a listed folder leads elsewhere, the work copy is named where it is, with its owner.
    EXPECT_TRUE(question.contains("in \"/srv/lab/anna-group\", 1 work copy of the account \"bert\":") &&
                question.contains("\"/srv/lab/anna-group/report.~rsf\" for \"/home/anna/pub/report.rsf\"") &&
                question.contains("the folder \"/home/anna/pub\" of the list leads there"))
        << question.toStdString();
    // A name's direction mark escaped; a folder of many copies named with its count and owner.
    EXPECT_TRUE(question.contains("in \"/home/anna/fsr.<U+202E>troper\", 1 work copy of the account \"anna\":") &&
                !question.contains(QChar(0x202E)))
        << question.toStdString();
    EXPECT_TRUE(question.contains("in \"/srv/lab/runs\", 8 work copies of the account \"anna\" (each named in the log)"))
        << question.toStdString();
}

} // namespace
