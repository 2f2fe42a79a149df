// A running Tavorine with a result file open, and a second Tavorine started on
// the same data folder after the first one's folder lock was removed (by a lab
// member who took it for a stale one): the second start leaves the first one's
// work copy as it is and says who holds it, and the first one goes on and saves
// its results whole. As the same account, and as two accounts of a group folder.
#include "analysis/results/ResultFixture.h"
#include "analysis/results/LeftoverFiles.h"
#include "common/TwoAccounts.h"
#include "frame/DataFolderLock.h"
#include "records/StreamRec.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace tav;

namespace {

// Generous: sanitized programs on a loaded machine.
constexpr int kStepMs = 240000;

QString programPath() {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../Tavorine"));
}

// One Tavorine, as the test's account or as another one, with or without the
// test's hand in it.
class Program {
public:
    Program(const QString& place, const QString& data, uid_t uid, gid_t gid, bool withHand)
        : uid_(uid), gid_(gid) {
        const QString run = place + "/run", home = place + "/home";
        for (const QString& d : {run, home}) {
            QDir().mkpath(d);
            ::chown(QFile::encodeName(d).constData(), uid, gid);
            ::chmod(QFile::encodeName(d).constData(), 0700);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "tav.frame.info=true;tav.start.info=true");
        env.insert("XDG_RUNTIME_DIR", run);
        env.insert("HOME", home);
        env.insert("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0");
        env.insert("PROGRAM", programPath());
        QString preload;
        if (withHand) {
            fifo_ = place + "/hand";
            ::mkfifo(QFile::encodeName(fifo_).constData(), 0600);
            ::chown(QFile::encodeName(fifo_).constData(), uid, gid);
            handFd_ = ::open(QFile::encodeName(fifo_).constData(), O_RDWR | O_CLOEXEC);
            env.insert("TAV_HAND", fifo_);
            env.insert("HAND", QStringLiteral(TAV_PROGRAM_HAND));
            preload = "LD_PRELOAD=\"$HAND\" ";
        }
        // A group's members share what they save (umask 002); the hand only in the program.
        const QString script = "umask 002; " + preload + "exec \"$PROGRAM\"";
        p_.setProcessEnvironment(env);
        p_.setWorkingDirectory(data);
        p_.setProcessChannelMode(QProcess::SeparateChannels);
        if (uid == ::geteuid())
            p_.start("sh", {"-c", script});
        else
            p_.start("setpriv", {"--reuid=" + QString::number(uid), "--regid=" + QString::number(gid),
                                 "--groups=" + QString::number(gid), "--", "sh", "-c", script});
        p_.waitForStarted(kStepMs);
    }
    ~Program() {
        if (p_.state() != QProcess::NotRunning) {
            p_.kill();
            p_.waitForFinished(10000);
        }
        if (handFd_ >= 0)
            ::close(handFd_);
    }
    qint64 pid() const { return p_.processId(); }
    bool running() const { return p_.state() == QProcess::Running; }
    const QByteArray& log() const { return log_; }

    // Reads the program's diagnostics until text appears after `from`.
    bool waitFor(const QByteArray& text, qsizetype from = 0, int ms = kStepMs) {
        QDeadlineTimer deadline(ms);
        while (log_.indexOf(text, from) < 0) {
            if (deadline.hasExpired() || p_.state() == QProcess::NotRunning) {
                log_ += p_.readAllStandardError();
                return log_.indexOf(text, from) >= 0;
            }
            p_.waitForReadyRead(200);
            log_ += p_.readAllStandardError();
        }
        return true;
    }
    // A command to the hand, done when it says so.
    bool hand(const QByteArray& command) {
        const qsizetype from = log_.size();
        const QByteArray line = command + '\n';
        if (handFd_ < 0 || ::write(handFd_, line.constData(), size_t(line.size())) != line.size())
            return false;
        return waitFor("hand: ok " + command, from);
    }

private:
    uid_t uid_;
    gid_t gid_;
    QString fifo_;
    int handFd_ = -1;
    QProcess p_;
    QByteArray log_;
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray expand(const QString& path) {
    QProcess p;
    p.start("bzip2", {"-dc", path});
    p.waitForFinished(120000);
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

quint64 inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// A result file of three rows and a work copy of four beside it (a program ended
// after its fourth result without saving), made as the test's account, then
// given to owner.
void makeResultFile(const QString& data, const QString& file, uid_t owner, gid_t group) {
    const QString saved = AppDir();
    AppDir() = data;
    {
        test::Host host;
        host.dir = QFileInfo(file).path();
        ScriptedDialogs dialogs;
        ResultFiles rf(1, host, data + "/Recentfiles-made.ini");
        TMethodRec m;
        m.MthName = "Method A";
        m.MthMeasureMode = "Height";
        TCalibrationRec cal;
        std::vector<TPlotData> pts(10);
        for (int k = 1; k <= 3; ++k)
            rf.WriteResultRecord(file, false, test::sampleRow("S" + QString::number(k), k, k), 0, k, m, 1.0f, cal,
                                 pts.data(), 10);
        ResultFiles::CompressFile(file);
        rf.WriteResultRecord(file, false, test::sampleRow("S4", 4, 4), 0, 4, m, 1.0f, cal, pts.data(), 10);
    }
    QFile::remove(data + "/Recentfiles-made.ini");
    AppDir() = saved;
    for (const QString& f : {file, WorkCopyName(file), QFileInfo(file).path()}) {
        ::chown(QFile::encodeName(f).constData(), owner, group);
        ::chmod(QFile::encodeName(f).constData(), QFileInfo(f).isDir() ? 02775 : 0664);
    }
}

// Whether another process holds the file's lock (asked from a process of its own).
bool heldByAProgram(const QString& path) { return QProcess::execute("flock", {"-n", "-x", path, "true"}) == 1; }

struct Setting {
    const char* name;
    bool twoAccounts;
};

void PrintTo(const Setting& s, std::ostream* os) { *os << s.name; }

class SecondStart : public ::testing::TestWithParam<Setting> {};

TEST_P(SecondStart, AfterTheLockFileWasRemovedLeavesTheRunningProgramsWorkCopyAndResultsWhole) {
    if (!QFileInfo(programPath()).isExecutable())
        FAIL() << "build the Tavorine target first";
    std::unique_ptr<TwoAccounts> accounts;
    TempDir tmp;
    QString place, data;
    uid_t a = ::geteuid(), b = ::geteuid();
    gid_t group = ::getegid();
    if (GetParam().twoAccounts) {
        accounts = std::make_unique<TwoAccounts>();
        if (!accounts->available())
            GTEST_SKIP() << accounts->why().toStdString();
        data = accounts->data();
        place = QFileInfo(data).path();
        a = accounts->a();
        b = accounts->b();
        group = accounts->group();
    } else {
        place = tmp.path();
        data = tmp.file("data");
        QDir().mkpath(data);
    }
    QDir(data).mkpath("Results");
    const QString file = QDir(data).canonicalPath() + "/Results/run.rsf";
    const QString work = WorkCopyName(file);
    makeResultFile(data, file, a, group);
    const QByteArray stored = readAll(file);
    ASSERT_FALSE(stored.isEmpty());
    ASSERT_NE(expand(file), readAll(work));

    // A's program opens the result file: it holds the work copy.
    QDir().mkpath(place + "/A");
    ::chmod(QFile::encodeName(place + "/A").constData(), 0755);
    Program first(place + "/A", data, a, group, true);
    ASSERT_TRUE(first.waitFor("hand: ready")) << first.log().toStdString();
    ASSERT_TRUE(first.hand("settled")) << first.log().toStdString();
    ASSERT_TRUE(first.hand("results-page"));
    ASSERT_TRUE(first.hand("file " + QFile::encodeName(file)));
    ASSERT_TRUE(first.hand("trigger ActionLoad"));
    ASSERT_TRUE(first.hand("settled")) << first.log().toStdString();
    ASSERT_TRUE(QFileInfo::exists(work)) << first.log().toStdString();
    EXPECT_TRUE(heldByAProgram(work));
    const QByteArray workBytes = readAll(work);
    const quint64 workInode = inodeOf(work);
    EXPECT_EQ(workBytes.size(), ResultHeaderSize + 4 * TResPointRec::Size);

    // B takes the folder's lock for a stale one and starts its own program.
    ASSERT_TRUE(QFile::remove(QDir(data).filePath(kTavorineFolderLock)));
    QDir().mkpath(place + "/B");
    ::chmod(QFile::encodeName(place + "/B").constData(), 0755);
    Program second(place + "/B", data, b, group, true);
    ASSERT_TRUE(second.waitFor("hand: ready")) << second.log().toStdString();
    ASSERT_TRUE(second.waitFor("is open in")) << second.log().toStdString();
    ASSERT_TRUE(second.hand("settled")) << second.log().toStdString();
    // It says which program holds the file, and leaves it whole.
    const QByteArray told = second.log();
    EXPECT_TRUE(told.contains("hand: message")) << told.toStdString();
    EXPECT_TRUE(told.contains(QFile::encodeName(file))) << told.toStdString();
    EXPECT_TRUE(told.contains("Tavorine of the account \"" + TwoAccounts::nameOf(a).toUtf8() + "\""))
        << told.toStdString();
    EXPECT_TRUE(told.contains("(process " + QByteArray::number(first.pid()) + ")")) << told.toStdString();
    EXPECT_FALSE(told.contains("made whole")) << told.toStdString();
    EXPECT_EQ(inodeOf(work), workInode);
    EXPECT_EQ(readAll(work), workBytes);
    EXPECT_EQ(readAll(file), stored) << "never compressed by the second start";
    EXPECT_TRUE(readAll(data + "/Recentfiles.ini").contains("run.rsf"));

    // Nor does the second program open it.
    ASSERT_TRUE(second.hand("results-page"));
    ASSERT_TRUE(second.hand("file " + QFile::encodeName(file)));
    const qsizetype before = second.log().size();
    ASSERT_TRUE(second.hand("trigger ActionLoad"));
    ASSERT_TRUE(second.hand("settled")) << second.log().toStdString();
    EXPECT_GE(second.log().indexOf("File already in use by other application.", before), 0)
        << second.log().mid(before).toStdString();
    EXPECT_EQ(inodeOf(work), workInode);
    EXPECT_EQ(readAll(work), workBytes);

    // The first program goes on: its save makes the result file and its backup
    // hold its work copy, the fourth result included.
    ASSERT_TRUE(first.running());
    ASSERT_TRUE(first.hand("trigger tbnSaveMethod"));
    ASSERT_TRUE(first.hand("settled")) << first.log().toStdString();
    EXPECT_EQ(inodeOf(work), workInode);
    EXPECT_EQ(readAll(work), workBytes);
    EXPECT_EQ(expand(file), workBytes) << first.log().toStdString();
    EXPECT_EQ(expand(data + "/Backup/run.bak"), workBytes);
}

INSTANTIATE_TEST_SUITE_P(Accounts, SecondStart,
                         ::testing::Values(Setting{"same account", false}, Setting{"two accounts", true}),
                         [](const auto& info) { return CaseName(info.param.name); });

} // namespace
