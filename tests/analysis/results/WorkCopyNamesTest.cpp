#include "analysis/results/OpenFileRegistry.h"
#include "analysis/results/ResultFixture.h"
#include "analysis/results/SliceCache.h"
#include "platform/OwnFiles.h"

#include "common/TwoAccounts.h"
#include "common/WorkCopyBytes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A work copy is written in place by the program that has its result file open,
// and by no one else. Another name given to it (a hard link) must never stop that
// program from storing its rows, and nobody else may give it one.
using namespace tav;
using namespace tav::test;

namespace {

constexpr qint64 R = TResPointRec::Size;

// The rows of a run: samples of three replicates, each sample row rewritten after
// every replicate, as the run engine stores them.
struct RunRows {
    int nextId = 1;
    QStringList names; // of every record, in record order

    template <class Write>
    void sample(const Write& write, int k) {
        const int sampleId = nextId++;
        while (names.size() < sampleId)
            names << QString();
        names[sampleId - 1] = QStringLiteral("S%1").arg(k);
        for (int r = 1; r <= 3; ++r) {
            write(sampleRow(QStringLiteral("S%1").arg(k), 1.0 * k + r, 0.5), 0, sampleId, r > 1);
            const QString rep = QStringLiteral("S%1 rep%2").arg(k).arg(r);
            write(sampleRow(rep, 1.0 * k + r, 0.5), 1, nextId++, false);
            names << rep;
        }
    }
};

// The names of the records of a work copy's bytes, one line.
std::string names(const QStringList& list) { return list.join(QLatin1String(", ")).toStdString(); }

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The queued notes of the results reach the dialogs: waits until `count` were
// shown (or a generous deadline passed), then lets anything else queued run.
void waitForShown(const ScriptedDialogs& dialogs, int count) {
    QDeadlineTimer deadline(60000);
    while (dialogs.shown.size() < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
}

int countNotes(const ScriptedDialogs& dialogs) {
    int n = 0;
    for (const QString& t : dialogs.texts())
        n += t.contains(QStringLiteral("fresh work copy")) ? 1 : 0;
    return n;
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

nlink_t namesOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_nlink : 0;
}

// The group folder's mask, as the README sets up a shared folder.
class GroupMask {
public:
    GroupMask() : old_(::umask(002)) {}
    ~GroupMask() { ::umask(old_); }

private:
    mode_t old_;
};

class WorkCopyNames : public ResultTest {};

// Where a second name comes from during a run: made between two replicates of a
// sample, made again after the program went on in a fresh copy, and made after
// the last row, before the save and the close.
struct LinkCase {
    const char* what;
    std::vector<int> linkAfterSample; // samples stored before each link
    bool linkBeforeClose;
};

const LinkCase kLinkCases[] = {
    {.what = "between rows", .linkAfterSample = {2}, .linkBeforeClose = false},
    {.what = "twice", .linkAfterSample = {1, 3}, .linkBeforeClose = false},
    {.what = "after the last row", .linkAfterSample = {}, .linkBeforeClose = true},
};

class WorkCopySecondName : public WorkCopyNames, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(WorkCopySecondName, TheRunStoresEveryRowSavesClosesAndTheNextStartOpensThemAll) {
    const LinkCase& c = GetParam();
    GroupMask mask;
    const QString file = res("run.rsf");
    const QString work = WorkCopyName(file);
    RunRows rows;
    QStringList linked; // the other names, with the records each held when made
    std::vector<int> heldAtLink;
    {
        ResultFiles rf(1, host, registryFile());
        dialogs.inputs.enqueue(QStringLiteral("run"));
        QString name;
        ASSERT_TRUE(rf.NewResultsFile(name, true));
        rf.CurrentResFile = name;
        const auto write = [&](const TTreeItem& item, int node, int recNo, bool overwrite) {
            this->write(rf, file, item, node, recNo, overwrite);
        };
        const auto link = [&] {
            const QString other = res(QStringLiteral(".copy%1").arg(linked.size()));
            // Root or the owner may always link; another account may not (below).
            ASSERT_EQ(::link(QFile::encodeName(work).constData(), QFile::encodeName(other).constData()), 0)
                << std::strerror(errno);
            linked << other;
            heldAtLink.push_back(ResultFiles::StoredRecords(file));
            // A run may start on it again.
            EXPECT_EQ(ResultStorageProblem(file).toStdString(), "");
        };
        for (int k = 1; k <= 4; ++k) {
            rows.sample(write, k);
            rf.BackupResultFile(file);
            for (int after : c.linkAfterSample)
                if (after == k)
                    link();
        }
        if (c.linkBeforeClose)
            link();
        EXPECT_EQ(ResultFiles::StoredRecords(file), 16);
        // Told once, however often it happened.
        waitForShown(dialogs, c.linkAfterSample.empty() ? 0 : 1);
        EXPECT_EQ(countNotes(dialogs), c.linkAfterSample.empty() ? 0 : 1) << dialogs.texts().join('\n').toStdString();
        if (!c.linkAfterSample.empty()) {
            // The work copy the run goes on in is its own: one name, closed to others.
            EXPECT_EQ(namesOf(work), c.linkBeforeClose ? 2u : 1u);
            EXPECT_EQ(modeOf(work) & (S_IWGRP | S_IWOTH), 0u);
        }
        rf.WaitForBackup();
        EXPECT_EQ(names(RecordNames(toolExpand(tmp.file("Backup/run.bak")))), names(rows.names));
        // Saved from the copy that holds every row.
        ASSERT_TRUE(rf.SaveResultFile(file));
        EXPECT_EQ(names(RecordNames(toolExpand(file))), names(rows.names));
        // The program's close, while its slot still holds the work copy.
        const ShutDownOutcome out = ShutDownTavorineResults(rf.Registry());
        EXPECT_TRUE(out.unsure.isEmpty()) << out.unsureWhy.join('\n').toStdString();
        EXPECT_TRUE(out.held.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_EQ(names(RecordNames(toolExpand(file))), names(rows.names));
    // Nothing is left listed for the next start to take up; it opens every row.
    EXPECT_TRUE(OpenFileRegistry::ListedFiles(OpenFileRegistry(registryFile()).Read(), "Tavorine").isEmpty());
    ResultFiles next(1, host, registryFile());
    ASSERT_TRUE(next.LoadResultFile(file));
    EXPECT_EQ(names(RecordNames(readAll(work))), names(rows.names));
    EXPECT_EQ(next.Tree().CountNodes(), 17);
    // Each other name kept what the work copy held when it was made, and nothing since.
    for (qsizetype i = 0; i < linked.size(); ++i) {
        const QByteArray kept = readAll(linked[i]);
        EXPECT_EQ(kept.size(), 32 + heldAtLink[size_t(i)] * R) << linked[i].toStdString();
        if (c.linkBeforeClose && i + 1 == linked.size())
            EXPECT_EQ(names(RecordNames(kept)), names(rows.names)); // that one was the work copy itself
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkCopySecondName, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return CaseName(info.param.what); });

// Every file one program writes in place for itself is made without write for
// group and others, under the group folder's mask: the work copy by a run's first
// row and by an open, and the backup with its companion. An earlier version's
// work copy, open for the group, is closed to it when the file is opened.
TEST_F(WorkCopyNames, FilesWrittenInPlaceAreMadeClosedToOthers) {
    GroupMask mask;
    const QString file = res("mode.rsf");
    const QString work = WorkCopyName(file);
    {
        ResultFiles rf(1, host, registryFile());
        rf.CurrentResFile = file;
        write(rf, file, row("S1", 1, 2), 0, 1);
        EXPECT_EQ(modeOf(work), 0644u) << "first row";
        rf.BackupResultFile(file);
        rf.WaitForBackup();
        write(rf, file, row("S2", 1, 2), 0, 2);
        rf.BackupResultFile(file);
        rf.WaitForBackup();
        EXPECT_EQ(modeOf(tmp.file("Backup/mode.bak")) & (S_IWGRP | S_IWOTH), 0u);
        EXPECT_EQ(modeOf(SliceCache::SpareName(tmp.file("Backup/mode.bak"))), 0644u) << "companion";
        ASSERT_TRUE(rf.SaveResultFile(file));
    }
    ASSERT_TRUE(QFile::remove(work));
    {
        ResultFiles rf(1, host, registryFile());
        ASSERT_TRUE(rf.LoadResultFile(file));
        EXPECT_EQ(modeOf(work), 0644u) << "expanded at the open";
    }
    ASSERT_EQ(::chmod(QFile::encodeName(work).constData(), 0664), 0);
    ResultFiles rf(1, host, registryFile());
    ASSERT_TRUE(rf.LoadResultFile(file));
    EXPECT_EQ(modeOf(work), 0644u) << "an earlier version's work copy";
}

// As two real accounts on a group folder set up as the README says (owned by the
// administrator, 2775, mask 002): B tries to link A's work copy while A's run
// stores rows. A work copy of this version cannot be linked; one an earlier version
// left open to the group can, and A's program then goes on in a fresh copy of its
// own. Either way every row reaches the result file and the next open.
struct AccountsCase {
    const char* what;
    bool openToGroup; // the work copy as an earlier version made it
    const char* byB;  // what B's link gives
    int notes;        // what A's program tells
};

const AccountsCase kAccountsCases[] = {
    {.what = "this version's work copy", .openToGroup = false, .byB = "refused", .notes = 0},
    {.what = "an earlier version's work copy", .openToGroup = true, .byB = "linked", .notes = 1},
};

class WorkCopyLinkByAnotherAccount : public ::testing::TestWithParam<AccountsCase> {};

TEST_P(WorkCopyLinkByAnotherAccount, EveryRowOfTheRunIsStored) {
    const AccountsCase& c = GetParam();
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    TextTable::instance();
    const QString savedAppDir = AppDir();
    AppDir() = acc.data();
    acc.makeFolder(QStringLiteral("Results"), acc.a());
    acc.makeFolder(QStringLiteral("Backup"), acc.a());
    const QString file = acc.dataFile(QStringLiteral("Results/run.rsf"));
    const QString work = WorkCopyName(file);
    const QString other = acc.dataFile(QStringLiteral("Results/.copy"));

    // B, in a process of its own: waits for A's word, tries the link, says how it went.
    const QByteArray workName = QFile::encodeName(work), otherName = QFile::encodeName(other);
    ActOnCue byB(acc, acc.b(), [&]() -> std::string {
        return ::link(workName.constData(), otherName.constData()) == 0 ? "linked"
               : errno == EPERM                                          ? "refused"
                                                                         : std::strerror(errno);
    });

    // The rows A's run stores.
    RunRows rows;
    for (int k = 1; k <= 4; ++k)
        rows.sample([](const TTreeItem&, int, int, bool) {}, k);
    const QString got = acc.runAs(acc.a(), [&] {
        RunRows rows;
        ::umask(002);
        ScriptedDialogs dialogs;
        Host host;
        host.dir = acc.dataFile(QStringLiteral("Results"));
        CurrentUserName() = QStringLiteral("anna");
        QString said;
        {
            ResultFiles rf(1, host, acc.dataFile(QStringLiteral("Recentfiles.ini")));
            dialogs.inputs.enqueue(QStringLiteral("run"));
            QString name;
            if (!rf.NewResultsFile(name, true))
                return QStringLiteral("no new file");
            rf.CurrentResFile = name;
            TMethodRec m;
            TCalibrationRec cal;
            std::vector<TPlotData> pts(20);
            const auto write = [&](const TTreeItem& item, int node, int recNo, bool overwrite) {
                rf.WriteResultRecord(file, overwrite, item, node, recNo, m, 1.0f, cal, pts.data(), 20);
            };
            rows.sample(write, 1);
            rows.sample(write, 2);
            if (c.openToGroup && ::chmod(workName.constData(), 0664) != 0)
                return QStringLiteral("no chmod");
            // B's turn, while the run is on.
            said = QString::fromStdString(byB.now());
            try {
                rows.sample(write, 3);
                rows.sample(write, 4);
            } catch (const std::exception& e) {
                return QStringLiteral("B: %1; row not stored: %2").arg(said, QString::fromUtf8(e.what()));
            }
            waitForShown(dialogs, c.notes);
            if (!rf.SaveResultFile(file))
                return QStringLiteral("not saved");
            const ShutDownOutcome out = ShutDownTavorineResults(rf.Registry());
            if (!out.unsure.isEmpty() || !out.held.isEmpty())
                return QStringLiteral("left at close: %1").arg(out.unsureWhy.join(' '));
        }
        ResultFiles next(1, host, acc.dataFile(QStringLiteral("Recentfiles.ini")));
        if (!next.LoadResultFile(file))
            return QStringLiteral("not opened again");
        return QStringLiteral("B: %1; notes: %2; reopened: %3")
            .arg(said)
            .arg(countNotes(dialogs))
            .arg(RecordNames(readAll(work)).join(QLatin1Char(',')));
    });
    AppDir() = savedAppDir;

    ASSERT_EQ(rows.names.size(), 16);
    EXPECT_EQ(got.toStdString(), QStringLiteral("B: %1; notes: %2; reopened: %3")
                                     .arg(QString::fromLatin1(c.byB))
                                     .arg(c.notes)
                                     .arg(rows.names.join(QLatin1Char(',')))
                                     .toStdString());
    // `bzip2 -dc` of the result file: every row.
    EXPECT_EQ(names(RecordNames(ExpandedByBzip2(file))), names(rows.names));
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkCopyLinkByAnotherAccount, ::testing::ValuesIn(kAccountsCases),
                         [](const auto& info) { return CaseName(info.param.what); });

// A result file another member measured into, its work copy still there (his,
// closed to others), opened by A: A's run goes on in a work copy of A's own.
TEST(WorkCopyOfAnotherAccount, OpenedByAMemberItsRunGoesOnInACopyOfItsOwn) {
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    TextTable::instance();
    const QString savedAppDir = AppDir();
    AppDir() = acc.data();
    acc.makeFolder(QStringLiteral("Results"), acc.b());
    acc.makeFolder(QStringLiteral("Backup"), acc.b());
    const QString file = acc.dataFile(QStringLiteral("Results/run.rsf"));
    const QString work = WorkCopyName(file);
    RunRows rows;
    for (int k = 1; k <= 4; ++k)
        rows.sample([](const TTreeItem&, int, int, bool) {}, k);
    const auto store = [&](uid_t who, int from, int to, bool open) {
        return acc.runAs(who, [&] {
            ::umask(002);
            ScriptedDialogs dialogs;
            Host host;
            host.dir = acc.dataFile(QStringLiteral("Results"));
            ResultFiles rf(1, host, acc.dataFile(QStringLiteral("Recentfiles.ini")));
            if (open && !rf.LoadResultFile(file))
                return QStringLiteral("not opened: ") + dialogs.texts().join(' ');
            rf.CurrentResFile = file;
            if (const QString problem = ResultStorageProblem(file); !problem.isEmpty())
                return QStringLiteral("no run: ") + problem;
            RunRows mine;
            mine.nextId = 1 + (from - 1) * 4;
            TMethodRec m;
            TCalibrationRec cal;
            std::vector<TPlotData> pts(20);
            try {
                for (int k = from; k <= to; ++k)
                    mine.sample(
                        [&](const TTreeItem& item, int node, int recNo, bool overwrite) {
                            rf.WriteResultRecord(file, overwrite, item, node, recNo, m, 1.0f, cal, pts.data(), 20);
                        },
                        k);
            } catch (const std::exception& e) {
                return QStringLiteral("row not stored: ") + QString::fromUtf8(e.what());
            }
            if (!rf.SaveResultFile(file))
                return QStringLiteral("not saved");
            return QStringLiteral("stored");
        });
    };
    // B measures two samples and saves; his program ends without closing the file.
    ASSERT_EQ(store(acc.b(), 1, 2, false).toStdString(), "stored");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(work).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, acc.b());
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(store(acc.a(), 3, 4, true).toStdString(), "stored");
    ASSERT_EQ(::stat(QFile::encodeName(work).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, acc.a());
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(names(RecordNames(ExpandedByBzip2(file))), names(rows.names));
    AppDir() = savedAppDir;
}

// After 12 rows of A's run, B removes A's work copy and makes a folder at its
// name (with a file of his in it). A's run stores rows 13-24 through the file it
// holds; B's folder is moved aside whole to a kept name, on a file system that
// exchanges two names in one step and on one that cannot; A is told where; the
// save and the close put all 24 rows in the result file.
struct FolderCase {
    const char* what;
    unsigned refused; // renameat2 flags the file system lacks
    const char* keptAs;
};

const FolderCase kFolderCases[] = {
    {.what = "names exchanged", .refused = 0, .keptAs = "run.~rsf.kept"},
    {.what = "no exchange", .refused = RENAME_EXCHANGE, .keptAs = "run.~rsf.kept"},
};

class WorkCopyNameTakenByAFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(WorkCopyNameTakenByAFolder, EveryRowReachesTheResultFile) {
    const FolderCase& c = GetParam();
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    TextTable::instance();
    const QString savedAppDir = AppDir();
    AppDir() = acc.data();
    acc.makeFolder(QStringLiteral("Results"), acc.a());
    acc.makeFolder(QStringLiteral("Backup"), acc.a());
    const QString file = acc.dataFile(QStringLiteral("Results/run.rsf"));
    const QString work = WorkCopyName(file);

    const QByteArray workName = QFile::encodeName(work), inside = QFile::encodeName(work + "/his.txt");
    ActOnCue byB(acc, acc.b(), [&]() -> std::string {
        int fd = -1;
        return ::unlink(workName.constData()) != 0                              ? "no rm"
               : ::mkdir(workName.constData(), 02775) != 0                      ? "no mkdir"
               : (fd = ::open(inside.constData(), O_WRONLY | O_CREAT, 0664)) < 0 ? "no file inside"
               : ::write(fd, "his", 3) != 3                                     ? "not written"
                                                                                : "done";
    });

    QStringList names24;
    for (int k = 1; k <= 24; ++k)
        names24 << QStringLiteral("S%1").arg(k);
    const QString got = acc.runAs(acc.a(), [&] {
        ::umask(002);
        ScriptedDialogs dialogs;
        Host host;
        host.dir = acc.dataFile(QStringLiteral("Results"));
        ResultFiles rf(1, host, acc.dataFile(QStringLiteral("Recentfiles.ini")));
        dialogs.inputs.enqueue(QStringLiteral("run"));
        QString name;
        if (!rf.NewResultsFile(name, true))
            return QStringLiteral("no new file");
        rf.CurrentResFile = name;
        TMethodRec m;
        TCalibrationRec cal;
        std::vector<TPlotData> pts(20);
        SetRenameFlagsRefused(c.refused);
        try {
            for (int k = 1; k <= 24; ++k) {
                if (k == 13)
                    if (const std::string said = byB.now(); said != "done")
                        return QStringLiteral("B: ") + QString::fromStdString(said);
                rf.WriteResultRecord(file, false, sampleRow(names24[k - 1], k, 0.5), 0, k, m, 1.0f, cal, pts.data(), 20);
            }
            waitForShown(dialogs, 1);
            if (!rf.SaveResultFile(file))
                return QStringLiteral("not saved");
        } catch (const std::exception& e) {
            return QStringLiteral("raised: ") + QString::fromUtf8(e.what());
        }
        SetRenameFlagsRefused(0);
        rf.KeepWorkCopyAtName();
        const ShutDownOutcome out = ShutDownTavorineResults(rf.Registry());
        if (!out.failed.isEmpty() || !out.unsure.isEmpty() || !out.held.isEmpty())
            return QStringLiteral("left at close");
        return dialogs.texts().join(QStringLiteral(" | "));
    });
    AppDir() = savedAppDir;

    const QString kept = acc.dataFile(QStringLiteral("Results/") + c.keptAs);
    EXPECT_TRUE(got.contains(QStringLiteral("is kept unchanged, with all it holds, as \"%1\"").arg(kept)))
        << got.toStdString();
    EXPECT_EQ(names(RecordNames(ExpandedByBzip2(file))), names(names24)) << got.toStdString();
    EXPECT_EQ(readAll(kept + "/his.txt"), "his");
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(kept).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, acc.b());
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkCopyNameTakenByAFolder, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return CaseName(info.param.what); });

} // namespace

// A close removes the work copy a slot still holds (its rows compressed first). The
// slot lets it go then: a later look at the name (the slot's close, a row, a save)
// would otherwise find it removed and make it anew from the file held, a work copy
// no list names any more.
TEST_F(WorkCopyNames, AWorkCopyAClosedRemovedIsNotMadeAnewByItsSlot) {
    const QString file = res("closed.rsf");
    const QString work = WorkCopyName(file);
    ResultFiles rf(1, host, registryFile());
    dialogs.inputs.enqueue(QStringLiteral("closed"));
    QString name;
    ASSERT_TRUE(rf.NewResultsFile(name, true));
    ASSERT_EQ(name, file);
    rf.CurrentResFile = name;
    write(rf, file, row("S1", 1, 2), 0, 1);
    ASSERT_TRUE(rf.SaveResultFile(file));
    write(rf, file, row("S2", 1, 2), 0, 2);
    rf.WaitForBackup();
    rf.KeepWorkCopyAtName();
    const ShutDownOutcome out = ShutDownTavorineResults(rf.Registry());
    ASSERT_TRUE(out.compressed.contains(file)) << out.failed.join(' ').toStdString();
    ASSERT_FALSE(QFileInfo::exists(work));
    rf.KeepWorkCopyAtName();
    rf.CloseResultFile(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(work)) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(countNotes(dialogs), 0) << dialogs.texts().join(" | ").toStdString();
}

// A name holding a direction override and a line separator shows escaped in the
// results' messages.
TEST_F(WorkCopyNames, ANameWithHiddenCharactersShowsEscapedInItsMessage) {
    const QString file = res(QStringLiteral("run\u202Efsr.\u2028belongs to root.rsf"));
    try {
        ResultFiles::CompressFile(file);
        ADD_FAILURE() << "compressed from a missing work copy";
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_FALSE(text.contains(QChar(0x202E)) || text.contains(QChar(0x2028))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("belongs to root"))) << text.toStdString();
    }
}
