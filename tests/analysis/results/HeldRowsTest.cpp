#include "analysis/results/ResultFixture.h"
#include "platform/OwnFiles.h"

#include "common/TwoAccounts.h"
#include "common/WorkCopyBytes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// Where another member takes the name of A's results folder, or of a work copy in
// a sticky folder, during A's run: every row still reaches a result file of A's,
// nothing is written into his folder or over his files, and A is told where.
using namespace tav;
using namespace tav::test;

namespace {

constexpr qint64 R = TResPointRec::Size;

std::string rowsIn(const QString& resultFile) {
    return RecordNames(ExpandedByBzip2(resultFile)).join(QLatin1String(", ")).toStdString();
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

uid_t ownerOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// A's run of 24 rows in data/Results: saved after 12, then B's act, then 12 more;
// saved again when asked, then closed as the program closes. What A was told.
// saveAs: after the 24 rows, Save As under that name (what it returned is told).
QString runOfA(const TwoAccounts& acc, ActOnCue& byB, bool saveAfter, const QString& reopen = QString(),
               const QString& saveAs = QString()) {
    return acc.runAs(acc.a(), [&] {
        ::umask(002);
        ScriptedDialogs dialogs;
        Host host;
        host.dir = acc.dataFile(QStringLiteral("Results"));
        ResultFiles rf(1, host, acc.dataFile(QStringLiteral("Recentfiles.ini")));
        dialogs.inputs.enqueue(QStringLiteral("run"));
        QString file;
        if (!rf.NewResultsFile(file, true))
            return QStringLiteral("no new file");
        rf.CurrentResFile = file;
        TMethodRec m;
        TCalibrationRec cal;
        std::vector<TPlotData> pts(20);
        try {
            for (int k = 1; k <= 24; ++k) {
                if (k == 13) {
                    if (!rf.SaveResultFile(file))
                        return QStringLiteral("first save refused");
                    if (const std::string said = byB.now(); said != "done")
                        return QStringLiteral("B: ") + QString::fromStdString(said);
                }
                rf.WriteResultRecord(file, false, sampleRow(QStringLiteral("S%1").arg(k), k, 0.5), 0, k, m, 1.0f, cal,
                                     pts.data(), 20);
            }
            if (saveAfter && !rf.SaveResultFile(file))
                return QStringLiteral("not saved");
        } catch (const std::exception& e) {
            return QStringLiteral("raised: ") + QString::fromUtf8(e.what());
        }
        QString savedAs;
        if (!saveAs.isEmpty()) {
            try {
                savedAs = QStringLiteral(" || saved as: %1").arg(rf.SaveResultFile(saveAs));
            } catch (const std::exception& e) {
                savedAs = QStringLiteral(" || save as raised: ") + QString::fromUtf8(e.what());
            }
        }
        QDeadlineTimer deadline(60000);
        while (dialogs.shown.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents();
        try {
            rf.KeepRowsAtClose();
        } catch (const std::exception& e) {
            return QStringLiteral("close raised: ") + QString::fromUtf8(e.what());
        }
        const ShutDownOutcome out = ShutDownTavorineResults(rf.Registry());
        if (!out.unsure.isEmpty() || !out.held.isEmpty())
            return QStringLiteral("left at close");
        QCoreApplication::processEvents();
        QString told = dialogs.texts().join(QStringLiteral(" | ")) + savedAs;
        if (!reopen.isEmpty()) {
            // What the close left beside the file where the rows are.
            const QStringList left =
                QDir(QFileInfo(reopen).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot |
                                                         QDir::System, QDir::Name);
            told += QStringLiteral(" || left: %1").arg(left.join(QLatin1Char(' ')));
            // The next start's open of the file where the rows are.
            ResultFiles next(1, host, acc.dataFile(QStringLiteral("Recentfiles.ini")));
            const int before = int(dialogs.shown.size());
            const bool opened = next.LoadResultFile(reopen);
            told += QStringLiteral(" || reopened: %1, %2 rows; %3")
                        .arg(opened)
                        .arg(next.StoredRows(reopen))
                        .arg(dialogs.texts().mid(before).join(QStringLiteral(" | ")));
        }
        return told;
    });
}

std::string names24() {
    QStringList names;
    for (int k = 1; k <= 24; ++k)
        names << QStringLiteral("S%1").arg(k);
    return names.join(QLatin1String(", ")).toStdString();
}

// B moves A's results folder aside (the data folder is the group's, 2775) and puts
// his link to a folder of his own, or a folder of his, at its name. The rows go to
// A's result file in A's folder, wherever it now is; nothing is written into B's.
struct LinkCase {
    const char* what;
    bool saveAfter;
    bool folder; // his folder at the name, not his link
};

const LinkCase kLinkCases[] = {
    {.what = "saved then closed", .saveAfter = true, .folder = false},
    {.what = "closed unsaved", .saveAfter = false, .folder = false},
    {.what = "his folder in its place", .saveAfter = true, .folder = true},
};

// A's Results and Backup, B's folder "his"; on cue B moves Results aside to
// Results.x and puts his link to "his" (or a folder of his) in its place.
std::function<std::string()> MovesResultsAside(const TwoAccounts& acc, bool folder) {
    acc.makeFolder(QStringLiteral("Results"), acc.a());
    acc.makeFolder(QStringLiteral("Backup"), acc.a());
    acc.makeFolder(QStringLiteral("his"), acc.b());
    const QByteArray results = QFile::encodeName(acc.dataFile(QStringLiteral("Results")));
    const QByteArray aside = QFile::encodeName(acc.dataFile(QStringLiteral("Results.x")));
    const QByteArray his = QFile::encodeName(acc.dataFile(QStringLiteral("his")));
    return [=]() -> std::string {
        if (::rename(results.constData(), aside.constData()) != 0)
            return std::string("no mv: ") + std::strerror(errno);
        if (folder ? ::mkdir(results.constData(), 02775) != 0 : ::symlink(his.constData(), results.constData()) != 0)
            return std::string("no ln: ") + std::strerror(errno);
        return "done";
    };
}

class ResultsFolderTakenByALink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ResultsFolderTakenByALink, EveryRowReachesTheResultFileInTheFolderOpened) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    TextTable::instance();
    const QString savedAppDir = AppDir();
    AppDir() = acc.data();
    ActOnCue byB(acc, acc.b(), MovesResultsAside(acc, GetParam().folder));
    const QString moved = acc.dataFile(QStringLiteral("Results.x/run.rsf"));
    const QString got = runOfA(acc, byB, GetParam().saveAfter, moved);
    AppDir() = savedAppDir;
    ASSERT_FALSE(got.startsWith(QStringLiteral("B: "))) << got.toStdString();

    EXPECT_EQ(rowsIn(moved), names24()) << got.toStdString();
    EXPECT_EQ(ownerOf(moved), acc.a());
    const QString hisFolder = acc.dataFile(GetParam().folder ? QStringLiteral("Results") : QStringLiteral("his"));
    EXPECT_EQ(QDir(hisFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
              QStringList());
    EXPECT_EQ(QFileInfo(acc.dataFile(QStringLiteral("Results"))).isSymLink(), !GetParam().folder);
    // Told once where the rows are, and what stands at the folder's name.
    EXPECT_EQ(got.count(QStringLiteral("are stored in the result file \"%1\"").arg(moved)), 1) << got.toStdString();
    EXPECT_TRUE(got.contains(acc.nameB())) << got.toStdString();
    // The close left the result file alone there, no work copy for the next open to
    // take up; opened again where it is, it holds them all and asks nothing.
    EXPECT_TRUE(got.contains(QStringLiteral(" || left: run.rsf || "))) << got.toStdString();
    EXPECT_TRUE(got.endsWith(QStringLiteral("reopened: 1, 24 rows; "))) << got.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, ResultsFolderTakenByALink, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return CaseName(info.param.what); });

// A Save As while B's link or folder stands at the results folder's name: a name in
// that folder is refused (his link or folder would decide where it goes), told; a
// name elsewhere gets the rows held. Nothing is written into B's folder.
struct SaveAsCase {
    const char* what;
    bool folder;       // his folder at the name, not his link
    const char* named; // the name the user gives
    bool stored;       // the rows reach it
};

const SaveAsCase kSaveAsCases[] = {
    {.what = "through his link", .folder = false, .named = "Results/new.rsf", .stored = false},
    {.what = "into his folder", .folder = true, .named = "Results/new.rsf", .stored = false},
    {.what = "in the moved folder", .folder = false, .named = "Results.x/new.rsf", .stored = true},
    {.what = "in another folder", .folder = false, .named = "Mine/new.rsf", .stored = true},
};

class SaveAsWhileMoved : public ::testing::TestWithParam<SaveAsCase> {};

TEST_P(SaveAsWhileMoved, StoresOnlyWhereTheUserNamed) {
    const SaveAsCase& c = GetParam();
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    TextTable::instance();
    const QString savedAppDir = AppDir();
    AppDir() = acc.data();
    acc.makeFolder(QStringLiteral("Mine"), acc.a());
    ActOnCue byB(acc, acc.b(), MovesResultsAside(acc, c.folder));
    const QString named = acc.dataFile(QString::fromUtf8(c.named));
    const QString got = runOfA(acc, byB, false, QString(), named);
    AppDir() = savedAppDir;
    ASSERT_FALSE(got.startsWith(QStringLiteral("B: "))) << got.toStdString();

    const QString moved = acc.dataFile(QStringLiteral("Results.x/run.rsf"));
    EXPECT_EQ(rowsIn(moved), names24()) << got.toStdString();
    const QString hisFolder = acc.dataFile(c.folder ? QStringLiteral("Results") : QStringLiteral("his"));
    EXPECT_EQ(QDir(hisFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
              QStringList());
    EXPECT_EQ(QFileInfo(acc.dataFile(QStringLiteral("Results"))).isSymLink(), !c.folder);
    EXPECT_TRUE(got.contains(QStringLiteral(" || saved as: %1").arg(c.stored))) << got.toStdString();
    if (c.stored) {
        EXPECT_EQ(rowsIn(named), names24()) << got.toStdString();
        EXPECT_EQ(ownerOf(named), acc.a());
    } else {
        EXPECT_TRUE(got.contains(QStringLiteral("was not saved as \"%1\"").arg(named))) << got.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveAsWhileMoved, ::testing::ValuesIn(kSaveAsCases),
                         [](const auto& info) { return CaseName(info.param.what); });

// Results is B's folder and sticky (3775): A cannot move B's entries aside. B, as
// the folder's owner, takes the work copy's name (and the result file's) from A's
// run. The close stores every row the run held: in A's result file, or where that
// is B's now, beside it under a free name of A's own; B's entries stay as they are.
struct StickyCase {
    const char* what;
    bool takesResultFile; // B's file at the result file's name too
    const char* rowsAt;   // where the 24 rows are
};

const StickyCase kStickyCases[] = {
    {.what = "his folder at the work copy", .takesResultFile = false, .rowsAt = "run.rsf"},
    {.what = "his file at the result file too", .takesResultFile = true, .rowsAt = "run.kept.rsf"},
};

class StickyFolderClose : public ::testing::TestWithParam<StickyCase> {};

TEST_P(StickyFolderClose, StoresEveryRowTheRunHeld) {
    const StickyCase& c = GetParam();
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    TextTable::instance();
    const QString savedAppDir = AppDir();
    AppDir() = acc.data();
    acc.makeFolder(QStringLiteral("Results"), acc.b());
    acc.makeFolder(QStringLiteral("Backup"), acc.a());
    ASSERT_EQ(::chmod(QFile::encodeName(acc.dataFile(QStringLiteral("Results"))).constData(), 03775), 0);
    const QString file = acc.dataFile(QStringLiteral("Results/run.rsf"));
    const QByteArray work = QFile::encodeName(WorkCopyName(file)), result = QFile::encodeName(file);
    const bool takesResult = c.takesResultFile;
    ActOnCue byB(acc, acc.b(), [&]() -> std::string {
        if (::unlink(work.constData()) != 0 || ::mkdir(work.constData(), 02775) != 0)
            return std::string("no folder: ") + std::strerror(errno);
        if (takesResult) {
            if (::unlink(result.constData()) != 0)
                return std::string("no rm: ") + std::strerror(errno);
            const int fd = ::open(result.constData(), O_WRONLY | O_CREAT | O_EXCL, 0664);
            if (fd < 0 || ::write(fd, "his", 3) != 3)
                return "his file not made";
            ::close(fd);
        }
        return "done";
    });
    const QString got = runOfA(acc, byB, false);
    AppDir() = savedAppDir;
    ASSERT_FALSE(got.startsWith(QStringLiteral("B: "))) << got.toStdString();

    const QString rowsAt = acc.dataFile(QStringLiteral("Results/") + c.rowsAt);
    EXPECT_EQ(rowsIn(rowsAt), names24()) << got.toStdString();
    EXPECT_EQ(ownerOf(rowsAt), acc.a());
    EXPECT_TRUE(QFileInfo(WorkCopyName(file)).isDir());
    EXPECT_EQ(ownerOf(WorkCopyName(file)), acc.b());
    if (c.takesResultFile) {
        EXPECT_EQ(readAll(file), "his");
        EXPECT_EQ(ownerOf(file), acc.b());
        EXPECT_TRUE(got.contains(QStringLiteral("are stored in the result file \"%1\" beside it").arg(rowsAt)))
            << got.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StickyFolderClose, ::testing::ValuesIn(kStickyCases),
                         [](const auto& info) { return CaseName(info.param.what); });

} // namespace
