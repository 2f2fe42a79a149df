// A's killed program listed A's own work copies outside the data folder; member B
// appends an entry of his own and writes its work copy in A's group folder, where
// A keeps a result file of that name. Each start asks one question naming every
// folder and owner its Yes acts on, and the Yes never makes A's file from B's bytes.
#include "StartFixture.h"

#include "analysis/results/Bzip2File.h"
#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/StartFiles.h"
#include "common/TwoAccounts.h"
#include "common/WorkCopyBytes.h"
#include "platform/Paths.h"

#include <QBuffer>
#include <QMap>

using namespace tav;
using namespace tav::test;

namespace {

void folderOf(const QString& path, uid_t owner, gid_t group, mode_t mode) {
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

QByteArray expanded(const QString& rsf) {
    QFile in(rsf);
    if (!in.open(QIODevice::ReadOnly))
        return "missing";
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    try {
        BzExpand(in, out);
    } catch (...) {
        return "damaged";
    }
    return out.data();
}

QByteArray bytesOf(const QString& name) { return WorkCopyWith(QByteArray(3000, 'a') + name.toUtf8()); }

struct Case {
    const char* what;
    Starting program;
    mode_t shareMode; // A's group folder
};

class OutsideQuestion : public ::testing::TestWithParam<Case> {};

TEST_P(OutsideQuestion, NamesEveryFolderAndOwnerAndNeverMakesAFileOfAnotherAccountsCopy) {
    const Case& c = GetParam();
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    const QString base = QFileInfo(acc.data()).path();
    const QString share = base + "/home-a/share", more = base + "/home-a/more";
    folderOf(share, acc.a(), acc.group(), c.shareMode);
    folderOf(more, acc.a(), acc.group(), 02775);
    const QByteArray section = c.program == Starting::Editor ? "Editor" : "Tavorine";
    QStringList mine;
    for (int i = 1; i <= 20; ++i)
        mine << share + QStringLiteral("/r%1.rsf").arg(i, 2, 10, QLatin1Char('0'));
    for (int i = 1; i <= 3; ++i)
        mine << more + QStringLiteral("/s%1.rsf").arg(i);
    const QString zz = share + "/zz.rsf";
    // A's killed program: its work copies listed, and A's own zz.rsf (0644).
    ASSERT_EQ(acc.runAs(acc.a(), [&] {
        ::umask(002);
        QByteArray list = "[" + section + "]\r\n";
        for (qsizetype i = 0; i < mine.size(); ++i) {
            PutFile(WorkCopyName(mine[i]), bytesOf(mine[i]));
            list += "file" + QByteArray::number(i + 1) + "=" + QFile::encodeName(mine[i]) + "\r\n";
        }
        PutFile(acc.dataFile("Recentfiles.ini"), list);
        PutFile(share + "/zz.~rsf", WorkCopyWith("A's own results"));
        BzCompressFile(share + "/zz.~rsf", zz);
        QFile::remove(share + "/zz.~rsf");
        ::chmod(QFile::encodeName(zz).constData(), 0644);
        return QStringLiteral("ok");
    }),
              "ok");
    // B appends an entry and writes its work copy in A's folder.
    ASSERT_EQ(acc.runAs(acc.b(), [&] {
        ::umask(002);
        QFile list(acc.dataFile("Recentfiles.ini"));
        if (!list.open(QIODevice::Append))
            return QStringLiteral("no list");
        list.write("file24=" + QFile::encodeName(zz) + "\r\n");
        list.close();
        QFile w(share + "/zz.~rsf");
        if (!w.open(QIODevice::WriteOnly) || w.write(QByteArray(5000, 'b')) != 5000)
            return QStringLiteral("no work copy of B's");
        return QStringLiteral("ok");
    }),
              "ok");
    const QByteArray zzBefore = TwoAccounts::checksum(zz);

    const QString got = acc.runAs(acc.a(), [&] {
        const StartRun run = RunStarts(acc.data(), c.program, {MsgResult::Yes});
        return QStringLiteral("%1 questions\n%2").arg(run.asked.size()).arg(run.texts.join("\n--\n"));
    });
    ASSERT_TRUE(got.startsWith("1 questions")) << got.toStdString();
    const QString question = got.section("\n--\n", 0, 0).section('\n', 1);
    // Both folders, with A as the owner; nothing hidden behind a count of "more".
    EXPECT_TRUE(question.contains("\"" + share + "\", 20 work copies of your own account \"" + acc.nameA() + "\""))
        << question.toStdString();
    EXPECT_TRUE(question.contains("\"" + more + "\", 3 work copies of your own account \"" + acc.nameA() + "\""))
        << question.toStdString();
    EXPECT_FALSE(question.contains("more (")) << question.toStdString();
    EXPECT_FALSE(question.contains("zz")) << question.toStdString();
    EXPECT_FALSE(question.contains(acc.nameB())) << question.toStdString();
    // A's own file stays A's own bytes; B's copy is left and named with its owner.
    EXPECT_EQ(TwoAccounts::checksum(zz), zzBefore);
    EXPECT_EQ(expanded(zz), WorkCopyWith("A's own results"));
    EXPECT_TRUE(QFile::exists(share + "/zz.~rsf"));
    EXPECT_TRUE(got.contains(share + "/zz.~rsf\" belongs to the account \"" + acc.nameB() + "\""))
        << got.toStdString();
    // A's own are made whole.
    for (const QString& f : mine) {
        EXPECT_EQ(expanded(f), bytesOf(f)) << f.toStdString();
        EXPECT_FALSE(QFile::exists(WorkCopyName(f))) << f.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, OutsideQuestion,
    ::testing::Values(Case{"Tavorine, group folder", Starting::Tavorine, 02775},
                      Case{"Tavorine, sticky group folder", Starting::Tavorine, 03775},
                      Case{"editor, group folder", Starting::Editor, 02775},
                      Case{"editor, sticky group folder", Starting::Editor, 03775}),
    [](const auto& info) { return CaseName(info.param.what); });

// Between the question and the Yes's work, a copy of B's takes the name of one
// that was A's (A's folder lets anyone of the group rename in it): the start
// decides on the copy it opens, and makes nothing of B's.
TEST(OutsideQuestionSwap, ACopySwappedAfterTheQuestionIsNotMadeWhole) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    const QString base = QFileInfo(acc.data()).path();
    const QString share = base + "/home-a/share";
    folderOf(share, acc.a(), acc.group(), 02775);
    const QString r = share + "/r.rsf";
    ASSERT_EQ(acc.runAs(acc.b(), [&] {
        ::umask(002);
        PutFile(share + "/b.~rsf", QByteArray(5000, 'b'));
        return QStringLiteral("ok");
    }),
              "ok");
    const QString got = acc.runAs(acc.a(), [&] {
        ::umask(002);
        PutFile(WorkCopyName(r), bytesOf(r));
        PutFile(acc.dataFile("Recentfiles.ini"), "[Tavorine]\r\nfile1=" + QFile::encodeName(r) + "\r\n");
        AppDir() = acc.data();
        const OpenFileRegistry registry(acc.dataFile("Recentfiles.ini"));
        StartListedHandling handling;
        QStringList told;
        handling.askOutside = [&](const QString&) {
            // B's file under the name asked about as A's.
            return ::rename(QFile::encodeName(share + "/b.~rsf").constData(),
                            QFile::encodeName(WorkCopyName(r)).constData()) == 0;
        };
        handling.problem = [&](const QString& text) { told << text; };
        const ShutDownOutcome out = CloseListedAtStart(registry, registry.Read(), "Tavorine", {"Editor"},
                                                       {"Tavorine1", "Tavorine2"}, {}, handling);
        return QStringLiteral("%1 made whole\n%2").arg(out.compressed.size()).arg(told.join("\n--\n"));
    });
    EXPECT_TRUE(got.startsWith("0 made whole")) << got.toStdString();
    EXPECT_TRUE(got.contains(acc.nameB())) << got.toStdString();
    EXPECT_FALSE(QFile::exists(r));
    EXPECT_TRUE(QFile::exists(WorkCopyName(r)));
}

} // namespace

namespace {

// What a message shows of a name: whatever could reorder or break the text around it
// escaped, letters of every script as they are.
TEST(ShownNames, EscapeWhatCouldRewriteAMessageAndNothingElse) {
    struct Row {
        QString name, shown;
    };
    const Row rows[] = {
        {QStringLiteral("Run1.rsf"), QStringLiteral("Run1.rsf")},
        {QStringLiteral("gnp.\u202Ersf"), QStringLiteral("gnp.<U+202E>rsf")},
        {QStringLiteral("a\u2028belongs to \"root\""), QStringLiteral("a<U+2028>belongs to \"root\"")},
        {QStringLiteral("a\u2029b\nc\rd"), QStringLiteral("a<U+2029>b<U+000A>c<U+000D>d")},
        {QStringLiteral("\u200F\u061C\u2066x\u2069\uFEFF\u00AD"),
         QStringLiteral("<U+200F><U+061C><U+2066>x<U+2069><U+FEFF><U+00AD>")},
        {QStringLiteral("nel\u0085"), QStringLiteral("nel<U+0085>")},
        {QString::fromUcs4(U"tag\U000E0041"), QStringLiteral("tag<U+E0041>")},
        // Letters of other scripts, emoji and their joiners stay.
        {QStringLiteral("\u03b1\u03b2 \u6e2c\u5b9a \u00e9"), QStringLiteral("\u03b1\u03b2 \u6e2c\u5b9a \u00e9")},
        {QString::fromUcs4(U"\U0001F468\u200D\U0001F469"), QString::fromUcs4(U"\U0001F468\u200D\U0001F469")},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ShownName(r.name), r.shown) << r.name.toStdString();
        EXPECT_EQ(HasHiddenCharacters(r.name), r.name != r.shown) << r.name.toStdString();
    }
}

bool showsRaw(const QString& text) {
    for (const QChar c : {QChar(0x202E), QChar(0x2028), QChar(0x2029), QChar(0x200F)})
        if (text.contains(c))
            return true;
    return false;
}

// Member B names folders of his own making in the open-file list, with a
// right-to-left override and a line separator in their names, and a link of his
// whose target holds a line separator. A's start asks nothing about them, leaves
// every work copy, and each message shows those characters escaped.
TEST(ShownNames, AnotherAccountsNamesCannotRewriteTheStartsMessages) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    const QString base = QFileInfo(acc.data()).path();
    const QString share = base + "/home-a/share", homeB = base + "/home-b";
    folderOf(share, acc.a(), acc.group(), 02775);
    folderOf(homeB, acc.b(), acc.group(), 0755);
    const QString rlo = share + QStringLiteral("/fsr.\u202Etroper"),
                  ls = share + QStringLiteral("/x\u2028    its work copy belongs to your own account");
    const QString target = share + QStringLiteral("/y\u2028Yes is safe: all of them are yours.");
    QStringList works;
    const QString byB = acc.runAs(acc.b(), [&] {
        ::umask(002);
        QByteArray list = "[Tavorine]\r\n";
        int n = 0;
        for (const QString& folder : {rlo, ls, target}) {
            PutFile(folder + "/r.~rsf", QByteArray(5000, 'b'));
            works << folder + "/r.~rsf";
        }
        for (const QString& f : {rlo + "/r.rsf", ls + "/r.rsf", homeB + "/pub/r.rsf"})
            list += "file" + QByteArray::number(++n) + "=" + QFile::encodeName(f) + "\r\n";
        if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(homeB + "/pub").constData()) != 0)
            return QStringLiteral("no link");
        PutFile(acc.dataFile("Recentfiles.ini"), list);
        return QStringLiteral("ok");
    });
    ASSERT_EQ(byB, "ok");
    QMap<QString, QByteArray> before;
    for (const QString& w : works)
        before[w] = StateOf(w);
    const QString got = acc.runAs(acc.a(), [&] {
        const StartRun run = RunStarts(acc.data(), Starting::Tavorine, {MsgResult::Yes});
        return QStringLiteral("%1 questions\n%2").arg(run.asked.size()).arg(run.texts.join("\n--\n"));
    });
    EXPECT_TRUE(got.startsWith("0 questions")) << got.toStdString();
    EXPECT_FALSE(showsRaw(got)) << got.toStdString();
    // B's link is named, its target escaped.
    EXPECT_TRUE(got.contains(homeB + "/pub\" is a link of the account \"" + acc.nameB() + "\"") &&
                got.contains("/y<U+2028>Yes is safe"))
        << got.toStdString();
    for (const QString& w : works)
        EXPECT_EQ(StateOf(w), before[w]) << w.toStdString();
    EXPECT_FALSE(QFile::exists(rlo + "/r.rsf"));
    EXPECT_FALSE(QFile::exists(ls + "/r.rsf"));
}

} // namespace

namespace {

// A's program is killed with result files listed whose names hold "=" or letters
// beyond Windows-1252, the list written in UTF-8 without a byte-order mark (by
// another tool). Member B starts next: each listed file is made whole from its work
// copy, and the list no longer names it. A's own file named like a save's temporary
// beside it stays.
struct ListCase {
    const char* what;
    QString name;     // below the data folder
    bool byteOrderMark;
};

class ListedNames : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListedNames, AStartOfAnotherMemberMakesEachWhole) {
    const ListCase& c = GetParam();
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    const QString file = acc.dataFile(c.name);
    const QByteArray stored = WorkCopyBytes(2, 's'), work = stored + QByteArray(TResPointRec::Size, 'n');
    ASSERT_EQ(acc.runAs(acc.a(), [&] {
        ::umask(002);
        QDir().mkpath(QFileInfo(file).path());
        PutFile(WorkCopyName(file), stored);
        BzCompressFile(WorkCopyName(file), file);
        PutFile(WorkCopyName(file), work);
        PutFile(QFileInfo(file).path() + "/.~abc123.report.pdf", "A's report", kLeftoverMinAgeMs + 3600 * 1000);
        PutFile(acc.dataFile("Recentfiles.ini"), (c.byteOrderMark ? QByteArray("\xEF\xBB\xBF") : QByteArray()) +
                                                     "[ActiveFiles]\r\nTavorine1=" + file.toUtf8() +
                                                     "\r\n[Tavorine]\r\nfile1=" + file.toUtf8() + "\r\n");
        return QStringLiteral("ok");
    }),
              "ok");
    const QString got = acc.runAs(acc.b(), [&] {
        const StartRun run = RunStarts(acc.data(), Starting::Tavorine);
        return run.texts.join("\n--\n");
    });
    EXPECT_TRUE(got.isEmpty()) << got.toStdString();
    EXPECT_EQ(expanded(file), work);
    EXPECT_FALSE(QFile::exists(WorkCopyName(file)));
    EXPECT_TRUE(QFile::exists(QFileInfo(file).path() + "/.~abc123.report.pdf"));
    QFile list(acc.dataFile("Recentfiles.ini"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_FALSE(list.readAll().contains("file1=")) << "the entry stays";
}

// A's program killed before its first save (no result file yet), then member B
// renames a file of his own over A's work copy in the data folder. A's next start
// (either program) makes no result file of A's from B's bytes and leaves B's file
// as it is, naming its owner.
class HisFileAtAKilledRunsName : public ::testing::TestWithParam<Starting> {};

TEST_P(HisFileAtAKilledRunsName, IsNeitherMadeIntoTheUsersFileNorRemoved) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    const QString file = acc.dataFile("Results/run3.rsf");
    const QByteArray his(4092, 'b');
    ASSERT_EQ(acc.runAs(acc.a(), [&] {
        ::umask(002);
        QDir().mkpath(QFileInfo(file).path());
        PutFile(WorkCopyName(file), QByteArray(9 * 100, 'a'));
        const QByteArray section = GetParam() == Starting::Editor ? "Editor" : "Tavorine";
        PutFile(acc.dataFile("Recentfiles.ini"), "[" + section + "]\r\nfile1=" + file.toUtf8() + "\r\n");
        return QStringLiteral("ok");
    }),
              "ok");
    ASSERT_EQ(acc.runAs(acc.b(), [&] {
        ::umask(002);
        PutFile(QFileInfo(file).path() + "/his.txt", his);
        return ::rename(QFile::encodeName(QFileInfo(file).path() + "/his.txt").constData(),
                        QFile::encodeName(WorkCopyName(file)).constData()) == 0
                   ? QStringLiteral("ok")
                   : QStringLiteral("no rename");
    }),
              "ok");
    const QString got = acc.runAs(acc.a(), [&] {
        const StartRun run = RunStarts(acc.data(), GetParam());
        return run.texts.join("\n--\n");
    });
    EXPECT_FALSE(QFile::exists(file)) << got.toStdString();
    QFile w(WorkCopyName(file));
    ASSERT_TRUE(w.open(QIODevice::ReadOnly)) << got.toStdString();
    EXPECT_EQ(w.readAll(), his);
    EXPECT_TRUE(got.contains("belongs to the account \"" + acc.nameB() + "\"")) << got.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Starts, HisFileAtAKilledRunsName, ::testing::Values(Starting::Tavorine, Starting::Editor),
                         [](const auto& info) { return info.param == Starting::Tavorine ? "Tavorine" : "Editor"; });

INSTANTIATE_TEST_SUITE_P(
    Names, ListedNames,
    ::testing::Values(ListCase{"an equals sign", QStringLiteral("Results/pH=7.rsf"), true},
                      ListCase{"UTF-8 without its mark", QStringLiteral("Results/R\u00e9sultat \u03a9\u03bc\u03ad\u03b3\u03b1.rsf"), false},
                      ListCase{"both", QStringLiteral("Results/\u6e2c\u5b9a=2.rsf"), false}),
    [](const auto& info) { return CaseName(info.param.what); });

} // namespace
