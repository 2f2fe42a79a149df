// A killed run's work copy to which member B gave a second name (A's own, open to
// the group as an earlier version left it): the starts, both closes and the open
// make a fresh copy of A's own from its bytes under the name, act on it as on any
// work copy of A's, and say so; B's name keeps its file as it was. A linked work
// copy of B's own stays refused, with everything as it was.
#include "StartFixture.h"

#include "analysis/results/Bzip2File.h"
#include "analysis/results/ResultFixture.h"
#include "analysis/results/StartFiles.h"
#include "common/TwoAccounts.h"
#include "frame/setup/ShutDown.h"

#include <QBuffer>

using namespace tav;
using namespace tav::test;

namespace {

// The value chosen decides which section of the open-file list the setup writes, and which program
// code A runs once B's link exists. Open alone gets no list.
enum class Where { TavorineStart, EditorStart, TavorineClose, EditorClose, Open };

struct LinkedCase {
    const char* what;
    Where where;
    bool ofB; // the linked work copy is B's own
};

const LinkedCase kLinkedCases[] = {
    {"start of the acquisition program", Where::TavorineStart, false},
    {"start of the editor", Where::EditorStart, false},
    {"close of the acquisition program", Where::TavorineClose, false},
    {"close of the editor", Where::EditorClose, false},
    {"open", Where::Open, false},
    {"B's own at the acquisition program's start", Where::TavorineStart, true},
    {"B's own at the acquisition program's close", Where::TavorineClose, true},
    {"B's own at the editor's close", Where::EditorClose, true},
    {"B's own at the open", Where::Open, true},
};

// A Qt message handler is a plain function and cannot capture, so the log it fills is reached
// through this pointer. While it is null, messages are dropped.
QStringList* logged = nullptr;

void keepLog(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (logged)
        *logged << text;
}

// Failures come back as the words "missing" or "damaged", so a comparison with expected rows fails
// and prints which it was. Output written before an exception is discarded.
QByteArray expanded(const QString& path) {
    QFile in(path);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    if (!in.open(QIODevice::ReadOnly))
        return "missing";
    try {
        BzExpand(in, out);
    } catch (...) {
        return "damaged";
    }
    return out.data();
}

// Returns 0 when the path cannot be examined, a count no existing file has. lstat looks at the
// name itself and does not follow a symbolic link.
nlink_t namesOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_nlink : 0;
}

class KilledRunsLinkedWorkCopy : public ::testing::TestWithParam<LinkedCase> {};

// Runs in stages: A makes the files, B replaces the work copy (ofB cases only), B links it, states
// are recorded, A acts, and the results are compared. Each stage runs under the account that must
// own what it creates, because ownership decides between a fresh copy and a refusal.
TEST_P(KilledRunsLinkedWorkCopy, OneOfTheUsersOwnIsMadeAnewAndActedOnAnotherAccountsIsLeft) {
    const LinkedCase& c = GetParam();
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    TextTable::instance();
    acc.makeFolder(QStringLiteral("Results"), acc.a());
    acc.makeFolder(QStringLiteral("Backup"), acc.a());
    const QString data = acc.data();
    const QString file = acc.dataFile(QStringLiteral("Results/run.rsf"));
    const QString work = WorkCopyName(file);
    const QString other = acc.dataFile(QStringLiteral("Results/.kept"));
    const bool editor = c.where == Where::EditorStart || c.where == Where::EditorClose;

    // A's run: 3 rows saved, 3 more stored, then killed; its work copy open to the group.
    const QString made = acc.runAs(acc.a(), [&] {
        ::umask(002);
        const QString saved = AppDir();
        AppDir() = data;
        ScriptedDialogs dialogs;
        Host host;
        host.dir = acc.dataFile(QStringLiteral("Results"));
        {
            // The inner block ends rf while AppDir() still points at the data folder. The work
            // copy has to outlast rf, since the test reads it next.
            ResultFiles rf(1, host, acc.dataFile(QStringLiteral("Recentfiles.ini")));
            rf.CurrentResFile = file;
            TMethodRec m;
            TCalibrationRec cal;
            std::vector<TPlotData> pts(20);
            for (int k = 1; k <= 6; ++k) {
                rf.WriteResultRecord(file, false, sampleRow(QStringLiteral("S%1").arg(k), k, 0.5), 0, k, m, 1.0f, cal,
                                     pts.data(), 20);
                // Saving only at k == 3 leaves the two files different: the result file holds rows
                // 1 to 3, the work copy rows 1 to 6. A result rebuilt from the work copy can
                // therefore be told from one left alone.
                if (k == 3 && !rf.SaveResultFile(file))
                    return QStringLiteral("not saved");
            }
        }
        AppDir() = saved;
        return QStringLiteral("ok");
    });
    ASSERT_EQ(made, "ok");
    QFile in(work);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray rows = in.readAll();
    in.close();
    ASSERT_EQ(rows.size(), 32 + 6 * TResPointRec::Size);
    // The bytes were read beforehand, so the owner is what sets these cases apart from A's.
    if (c.ofB) {
        // B's own work copy in its place, of the same bytes.
        ASSERT_TRUE(QFile::remove(work));
        ASSERT_EQ(acc.runAs(acc.b(), [&] {
            ::umask(002);
            PutFile(work, rows);
            return QStringLiteral("ok");
        }),
                  "ok");
    }
    // Has to come before B's link: where Linux protects hard links, an account may link another's
    // file only if it can both read and write it. The explicit chmod also makes the mode
    // independent of the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(work).constData(), 0664), 0);
    const QByteArray list = (editor ? "[Editor]\r\nfile1=" : "[Tavorine]\r\nfile1=") + QFile::encodeName(file) + "\r\n";
    if (c.where != Where::Open)
        ASSERT_EQ(acc.runAs(acc.a(), [&] {
            ::umask(002);
            PutFile(acc.dataFile(QStringLiteral("Recentfiles.ini")), list);
            return QStringLiteral("ok");
        }),
                  "ok");
    // B's second name.
    ASSERT_EQ(acc.runAs(acc.b(), [&] {
        return ::link(QFile::encodeName(work).constData(), QFile::encodeName(other).constData()) == 0
                   ? QStringLiteral("linked")
                   : QString::fromLocal8Bit(std::strerror(errno));
    }),
              "linked");
    // Recorded after the last setup step, so a later difference comes from A's action.
    const QByteArray otherWas = StateOf(other), workWas = StateOf(work), resultWas = StateOf(file);
    const QByteArray savedRows = expanded(file);
    ASSERT_EQ(savedRows, rows.left(32 + 3 * TResPointRec::Size));

    // All that A's side reports returns as one string: outcome, dialog texts, then log. The
    // outcome comes first so that startsWith can test it; it stays empty except for Open.
    const QString said = acc.runAs(acc.a(), [&] {
        ::umask(002);
        QStringList log;
        logged = &log;
        qInstallMessageHandler(keepLog);
        QStringList texts;
        QString outcome;
        switch (c.where) {
        case Where::TavorineStart:
            texts = RunStarts(data, Starting::Tavorine).texts;
            break;
        case Where::EditorStart:
            texts = RunStarts(data, Starting::Editor).texts;
            break;
        case Where::TavorineClose: {
            ScriptedDialogs dialogs;
            const QString saved = AppDir();
            AppDir() = data;
            ShutDownWork close(data, dialogs);
            // Begin comes first, Step repeats until it returns false, then Finish ends the close;
            // AppDir() must point at the data folder throughout.
            close.Begin();
            while (close.Step()) {
            }
            close.Finish();
            AppDir() = saved;
            texts = dialogs.texts();
            break;
        }
        case Where::EditorClose: {
            const QString saved = AppDir();
            AppDir() = data;
            // No dialogs are passed here and texts stays empty, so the wording checked later can
            // reach the result only through the log.
            CloseEditorResults(OpenFileRegistry(acc.dataFile(QStringLiteral("Recentfiles.ini"))), {});
            AppDir() = saved;
            break;
        }
        case Where::Open: {
            ScriptedDialogs dialogs;
            const QString saved = AppDir();
            AppDir() = data;
            Host host;
            host.dir = acc.dataFile(QStringLiteral("Results"));
            ResultFiles rf(1, host, acc.dataFile(QStringLiteral("Recentfiles.ini")));
            outcome = rf.LoadResultFile(file) ? QStringLiteral("opened, %1 rows").arg(rf.StoredRows(file))
                                              : QStringLiteral("refused");
            AppDir() = saved;
            texts = dialogs.texts();
            break;
        }
        }
        // The handler is removed before log goes out of scope; otherwise a later message would be
        // appended through a dangling pointer.
        qInstallMessageHandler(nullptr);
        logged = nullptr;
        return outcome + "\n" + texts.join("\n--\n") + "\n==\n" + log.join('\n');
    });
    // Never written through: B's name holds what it held.
    EXPECT_EQ(StateOf(other), otherWas) << said.toStdString();
    if (c.ofB) {
        EXPECT_TRUE(said.contains("hard links") && said.contains(acc.nameB())) << said.toStdString();
        EXPECT_EQ(StateOf(work), workWas);
        EXPECT_EQ(StateOf(file), resultWas);
        // Still 2: neither name was removed or replaced.
        EXPECT_EQ(namesOf(other), 2u);
        if (c.where == Where::Open)
            EXPECT_TRUE(said.startsWith("refused")) << said.toStdString();
        return;
    }
    EXPECT_TRUE(said.contains("second name") && said.contains("fresh work copy of your own") &&
                said.contains("all 6 rows"))
        << said.toStdString();
    EXPECT_EQ(namesOf(other), 1u) << "the other name is now the old file's only name";
    if (c.where == Where::Open) {
        EXPECT_TRUE(said.startsWith("opened, 6 rows")) << said.toStdString();
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(work).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, acc.a());
        EXPECT_EQ(st.st_nlink, 1u);
        // Under umask 002 a file created with 0666 would end up 0664, the old copy's mode, so 0644
        // shows that group write was withheld deliberately.
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        QFile now(work);
        ASSERT_TRUE(now.open(QIODevice::ReadOnly));
        EXPECT_EQ(now.readAll(), rows);
        return;
    }
    // Made whole from every row and its work copy removed, the entry gone.
    EXPECT_EQ(expanded(file), rows) << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(work)) << said.toStdString();
    QFile reg(acc.dataFile(QStringLiteral("Recentfiles.ini")));
    ASSERT_TRUE(reg.open(QIODevice::ReadOnly));
    // Searches the whole list, so the file may not remain under another section either.
    EXPECT_FALSE(reg.readAll().contains("run.rsf"));
}

// The case text becomes the test's name through CaseName, so each text must stay distinct after
// that conversion.
INSTANTIATE_TEST_SUITE_P(Cases, KilledRunsLinkedWorkCopy, ::testing::ValuesIn(kLinkedCases),
                         [](const auto& info) { return CaseName(info.param.what); });

} // namespace
