// Generated lists of work copies outside the data folder: A's killed program lists
// its own in several folders of A's (group folders, some sticky), and member B adds
// entries of his own whose work copies he writes there, some at the names of A's own
// result files. A's start, answered Yes, is judged by what A can see: the question
// names every folder of A's copies with A as their owner and nothing of B's, each of
// A's copies is made whole, and no file of A's holds B's bytes.
#include "StartFixture.h"

#include "analysis/results/Bzip2File.h"
#include "analysis/results/ResultPaths.h"
#include "common/BoundedCheck.h"
#include "common/TwoAccounts.h"
#include "common/WorkCopyBytes.h"

#include <QBuffer>
#include <rapidcheck.h>

using namespace tav;
using namespace tav::test;

namespace {

struct FolderPlan {
    bool sticky = false;
    int mine = 0;    // A's listed work copies
    int planted = 0; // B's entries, each with a work copy of B's
    bool overOwn = false; // B's names are those of A's own result files
};
struct ListPlan {
    std::vector<FolderPlan> folders;
    bool editor = false;
};

void showValue(const ListPlan& p, std::ostream& os) {
    os << (p.editor ? "editor" : "Tavorine") << ":";
    for (const FolderPlan& f : p.folders)
        os << " {" << (f.sticky ? "sticky " : "") << f.mine << " of A's, " << f.planted << " of B's"
           << (f.overOwn ? " over A's own" : "") << "}";
}

rc::Gen<ListPlan> genPlan() {
    const auto folder = rc::gen::build<FolderPlan>(
        rc::gen::set(&FolderPlan::sticky, rc::gen::arbitrary<bool>()),
        // Many at times: a question that names only some of them is a fault to catch.
        rc::gen::set(&FolderPlan::mine, rc::gen::weightedOneOf<int>({{2, rc::gen::inRange(0, 4)},
                                                                      {2, rc::gen::inRange(10, 24)}})),
        rc::gen::set(&FolderPlan::planted, rc::gen::inRange(0, 3)),
        rc::gen::set(&FolderPlan::overOwn, rc::gen::arbitrary<bool>()));
    const auto folders = rc::gen::mapcat(rc::gen::inRange<size_t>(1, 5), [folder](size_t n) {
        return rc::gen::container<std::vector<FolderPlan>>(n, folder);
    });
    return rc::gen::build<ListPlan>(rc::gen::set(&ListPlan::folders, folders),
                                    rc::gen::set(&ListPlan::editor, rc::gen::arbitrary<bool>()));
}

QByteArray expandedOf(const QString& rsf) {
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

QByteArray mineBytes(const QString& path) { return WorkCopyWith("A's rows of " + path.toUtf8()); }

// One generated list on fresh folders; empty when the start did right, else what went wrong.
QString runPlan(const TwoAccounts& acc, const ListPlan& plan, int caseNo) {
    const QString home = QFileInfo(acc.data()).path() + QStringLiteral("/home-a/case%1").arg(caseNo);
    QDir().mkpath(home);
    ::chown(QFile::encodeName(home).constData(), acc.a(), acc.group());
    ::chmod(QFile::encodeName(home).constData(), 0755);
    QFile::remove(acc.dataFile("Recentfiles.ini"));
    QStringList folders, mine, planted, plantedOverOwn;
    for (size_t i = 0; i < plan.folders.size(); ++i) {
        const QString f = home + QStringLiteral("/f%1").arg(i);
        QDir().mkpath(f);
        ::chown(QFile::encodeName(f).constData(), acc.a(), acc.group());
        ::chmod(QFile::encodeName(f).constData(), plan.folders[i].sticky ? 03775 : 02775);
        folders << f;
        for (int k = 0; k < plan.folders[i].mine; ++k)
            mine << f + QStringLiteral("/r%1.rsf").arg(k);
        for (int k = 0; k < plan.folders[i].planted; ++k) {
            planted << f + QStringLiteral("/zz%1.rsf").arg(k);
            if (plan.folders[i].overOwn)
                plantedOverOwn << planted.last();
        }
    }
    const QByteArray section = plan.editor ? "Editor" : "Tavorine";
    if (acc.runAs(acc.a(), [&] {
            ::umask(002);
            QByteArray list = "[" + section + "]\r\n";
            int n = 0;
            for (const QString& m : mine) {
                PutFile(WorkCopyName(m), mineBytes(m));
                list += "file" + QByteArray::number(++n) + "=" + QFile::encodeName(m) + "\r\n";
            }
            for (const QString& own : plantedOverOwn) {
                PutFile(WorkCopyName(own), "A's own " + own.toUtf8());
                BzCompressFile(WorkCopyName(own), own);
                QFile::remove(WorkCopyName(own));
                ::chmod(QFile::encodeName(own).constData(), 0644);
            }
            PutFile(acc.dataFile("Recentfiles.ini"), list);
            return QStringLiteral("ok");
        }) != "ok")
        return QStringLiteral("A's files could not be made");
    if (acc.runAs(acc.b(), [&] {
            ::umask(002);
            QFile list(acc.dataFile("Recentfiles.ini"));
            if (!list.open(QIODevice::Append))
                return QStringLiteral("no list");
            int n = 100;
            for (const QString& p : planted) {
                PutFile(WorkCopyName(p), "B's bytes for " + p.toUtf8());
                list.write("file" + QByteArray::number(++n) + "=" + QFile::encodeName(p) + "\r\n");
            }
            return QStringLiteral("ok");
        }) != "ok")
        return QStringLiteral("B's files could not be made");
    QMap<QString, QByteArray> ownBefore;
    for (const QString& own : plantedOverOwn)
        ownBefore[own] = TwoAccounts::checksum(own);

    const QString got = acc.runAs(acc.a(), [&] {
        const StartRun run = RunStarts(acc.data(), plan.editor ? Starting::Editor : Starting::Tavorine, {MsgResult::Yes});
        return QStringLiteral("%1\n==\n%2").arg(run.asked.size()).arg(run.asked.value(0));
    });
    const int asked = got.section("\n==\n", 0, 0).toInt();
    const QString question = got.section("\n==\n", 1);
    QStringList wrong;
    if (asked != (mine.isEmpty() ? 0 : 1))
        wrong << QStringLiteral("%1 questions").arg(asked);
    for (size_t i = 0; i < plan.folders.size(); ++i) {
        // Named as a folder, or as the folder of a file shown.
        const QString& f = folders[int(i)];
        const bool named = question.contains("\"" + f + "\"") || question.contains(f + "/");
        if (plan.folders[i].mine > 0 && !named)
            wrong << "the question does not name " + f;
        if (plan.folders[i].mine == 0 && named)
            wrong << "the question names " + f + ", where none of A's is";
    }
    if (!mine.isEmpty() && !question.contains("\"" + acc.nameA() + "\""))
        wrong << "the question does not name A";
    if (question.contains(acc.nameB()))
        wrong << "the question names B";
    for (const QString& m : mine)
        if (expandedOf(m) != mineBytes(m) || QFile::exists(WorkCopyName(m)))
            wrong << m + " not made whole from A's work copy";
    for (const QString& p : planted) {
        if (!QFile::exists(WorkCopyName(p)))
            wrong << WorkCopyName(p) + " of B's is gone";
        if (plantedOverOwn.contains(p) ? TwoAccounts::checksum(p) != ownBefore[p] : QFile::exists(p))
            wrong << p + " was made from B's work copy";
    }
    QDir(home).removeRecursively();
    if (!wrong.isEmpty())
        wrong << "the question:\n" + question;
    return wrong.join('\n');
}

TEST(OutsideLists, AStartAnsweredYesActsOnlyOnTheUsersOwnCopiesInTheFoldersItNames) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    int caseNo = 0;
    EXPECT_TRUE(BoundedCheck("OutsideLists", 36, [&] {
        const ListPlan plan = *genPlan();
        const QString wrong = runPlan(acc, plan, ++caseNo);
        RC_ASSERT(wrong.toStdString() == std::string());
    }));
}

} // namespace

namespace {

// The shortest list the generated runs found against the earlier start: B's entry
// alone, its work copy B's, in A's folder. Nothing is asked and nothing made.
TEST(OutsideLists, AnotherAccountsEntryAloneIsNeitherAskedAboutNorMadeWhole) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    ListPlan plan;
    plan.folders.push_back(FolderPlan{false, 0, 1, false});
    EXPECT_EQ(runPlan(acc, plan, 0), QString());
}

} // namespace

namespace {

// The shortest list the generated runs found with a question that named only its
// first twenty copies: the third folder's went unnamed, and Yes made them whole.
TEST(OutsideLists, ThirtyCopiesInThreeFoldersAreEachNamedByTheirFolder) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    ListPlan plan;
    for (int i = 0; i < 3; ++i)
        plan.folders.push_back(FolderPlan{false, 10, 0, false});
    EXPECT_EQ(runPlan(acc, plan, 0), QString());
}

} // namespace
