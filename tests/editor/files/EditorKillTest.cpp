// Real processes killed with SIGKILL while the editor saves, saves as, backs up or
// converts, and while the editor and the acquisition program reach for one file.
#include "EditorFilesFixture.h"
#include "analysis/results/LeftoverFiles.h"
#include "common/OldRecordFiles.h"
#include "frame/setup/StartUp.h"
#include "records/ResultRecords.h"
#include "records/VersionConvert.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <random>

using namespace tav;
using namespace tav::test;
namespace old = tav::oldfiles;

namespace {

constexpr qint64 R = TResPointRec::Size;
constexpr int kRows = 30;
constexpr int kPoints = 3600;
constexpr int kWaitMs = 120000;

// Told to the parent on stdout, one line each.
void tell(const QString& line) {
    std::fputs((line + "\n").toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

// The folder a child works in; empty in the parent.
QString childDir() { return qEnvironmentVariable("TAV_EDITOR_KILL_DIR"); }

// A child: this test program again, running one child test.
class Child {
public:
    void start(const QString& test, const QString& dir, const QStringList& env = {}) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("TAV_EDITOR_KILL_DIR", dir);
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("ASAN_OPTIONS", "detect_leaks=0");
        for (const QString& kv : env)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p.setProcessEnvironment(e);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + test});
        ASSERT_TRUE(p.waitForStarted(kWaitMs));
    }
    // Waits for a line that starts with `prefix`; its rest, or a null string when the
    // child ended or the time ran out first.
    QString waitFor(const QString& prefix) {
        QDeadlineTimer deadline(kWaitMs);
        for (;;) {
            while (p.canReadLine()) {
                const QString line = QString::fromLocal8Bit(p.readLine()).trimmed();
                if (line.startsWith(prefix))
                    return line.mid(prefix.size()).trimmed();
            }
            if (deadline.hasExpired() || p.state() == QProcess::NotRunning)
                return QString();
            p.waitForReadyRead(100);
        }
    }
    void kill() {
        if (p.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(kWaitMs);
    }
    ~Child() { kill(); }
    QProcess p;
};

// ---------------------------------------------------------------- save, Save As, backup

class EditorKillChild : public EditorFiles {
protected:
    EditorKillChild() : EditorFiles(childDir()) {}
};

// Edits a row, then saves, saves as in the folder and into another one, and backs
// up, in turn, until it is killed; tells each step before and after it.
TEST_F(EditorKillChild, SaveLoop) {
    if (childDir().isEmpty())
        GTEST_SKIP() << "started by EditorKill.SaveSaveAsAndBackupLeaveWholeFiles";
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    const QString a = res("a.rsf"), b = res("b.rsf"), other = file("Other/c.rsf");
    ASSERT_TRUE(w.LoadResults(a)) << dialogs.texts().join('|').toStdString();
    for (int i = 0;; ++i) {
        ResultFiles& rf = w.Results();
        auto* it = static_cast<TTreeItem*>(rf.TreeManager().GetItem(i % kRows + 1));
        ASSERT_TRUE(it);
        it->Attribute4 = QString("K%1").arg(i);
        rf.PatchResultRecord(rf.CurrentResFile, it->FItemId, [&](char* b) {
            ShortString<20> name;
            name = it->Attribute4;
            name.write(b, ResLayout<9>::rName);
        });
        tell(QString("step %1").arg(2 * i));
        const QString cur = rf.CurrentResFile;
        switch (i % 4) {
        case 0: ASSERT_TRUE(w.SaveResults(true)); break;
        case 1:
            dialogs.fileNames.enqueue(cur == a ? b : a);
            ASSERT_TRUE(w.SaveResults(false));
            break;
        case 2:
            dialogs.fileNames.enqueue(other);
            ASSERT_TRUE(w.SaveResults(false));
            break;
        default:
            rf.BackupResultFile(cur);
            rf.WaitForBackup();
            break;
        }
        ASSERT_TRUE(dialogs.texts().filter("rror").isEmpty()) << dialogs.texts().join('|').toStdString();
        tell(QString("step %1").arg(2 * i + 1));
    }
}

class EditorKill : public EditorFiles {};

// Killed at any instant of a save, Save As or backup, every result file and backup
// there was is still there and whole; the next start of the editor makes each
// result file hold its work copy and frees the files for the acquisition program,
// which then opens each with every result.
TEST_F(EditorKill, SaveSaveAsAndBackupLeaveWholeFiles) {
    const QString a = res("a.rsf"), b = res("b.rsf");
    makeResultFile(a, kRows, kPoints);
    const QByteArray header = expand(a).left(32);
    ASSERT_EQ(header.size(), 32);
    const QStringList results = {a, b, file("Other/c.rsf"), BackupName(a), BackupName(b)};
    std::mt19937 gen(35);
    int insideStep = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QStringList existed;
        for (const QString& f : results)
            if (QFileInfo::exists(f))
                existed << f;
        Child child;
        child.start("EditorKillChild.SaveLoop", path());
        // Each round stops in another step (the steps cycle through save, Save As
        // in the folder, Save As elsewhere and backup): once it has begun, at a
        // random instant within the time the same kind of step took the last time.
        const int stopAt = 2 * int(4 + gen() % 8);
        QElapsedTimer clock;
        clock.start();
        qint64 begun = 0, took[4] = {1, 1, 1, 1};
        for (;;) {
            const QString seen = child.waitFor("step ");
            ASSERT_FALSE(seen.isNull()) << child.p.readAllStandardError().toStdString();
            const int step = seen.toInt();
            if (step % 2)
                took[(step / 2) % 4] = std::max<qint64>(1, clock.elapsed() - begun);
            else
                begun = clock.elapsed();
            if (step >= stopAt)
                break;
        }
        QThread::usleep(unsigned(gen() % (took[(stopAt / 2) % 4] * 1000))); // where in the step the kill lands
        child.kill();

        // How often the kill landed inside the step (told, not required).
        if (!child.p.readAllStandardOutput().contains(QString("step %1").arg(stopAt + 1).toLatin1()))
            ++insideStep;
        for (const QString& f : results) {
            SCOPED_TRACE(f.toStdString());
            if (existed.contains(f)) {
                EXPECT_TRUE(QFileInfo::exists(f));
            }
            if (!QFileInfo::exists(f))
                continue;
            EXPECT_TRUE(bzipWhole(f));
            const QByteArray work = expand(f);
            EXPECT_EQ(work.size(), 32 + kRows * R);
            EXPECT_EQ(work.left(32), header);
        }
        // What the killed editor had in its work copies.
        QMap<QString, QByteArray> left;
        for (const QString& f : {a, b})
            if (QFileInfo::exists(WorkCopyName(f)))
                left[f] = bytes(WorkCopyName(f));

        // The editor's next start.
        start();
        window.reset();
        EXPECT_EQ(active("Editor"), "<none>");
        EXPECT_FALSE(IniFile(registryFile()).SectionExists("Editor"));
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            EXPECT_EQ(expand(it.key()), it.value()); // nothing of the work copy lost
            EXPECT_FALSE(QFileInfo::exists(WorkCopyName(it.key())));
        }
        // The acquisition program opens them, every result there.
        for (const QString& f : {a, b}) {
            if (!QFileInfo::exists(f))
                continue;
            ResultFiles tav(1, host, registryFile(), RegistryRole::Tavorine(1));
            EXPECT_TRUE(tav.LoadResultFile(f)) << f.toStdString();
            EXPECT_EQ(tav.Tree().CountNodes(), kRows + 1);
            tav.CloseResultFile(false);
        }
        ShutDownTavorineResults(OpenFileRegistry(registryFile()));
        EXPECT_TRUE(dialogs.texts().filter("rror").isEmpty()) << dialogs.texts().join('|').toStdString();
    }
    RecordProperty("kills_inside_a_step", insideStep);
}

// ---------------------------------------------------------------- conversion

struct ConvertedFile {
    const char* name;
    int kind;
    QByteArray old;
};

QList<ConvertedFile> convertedFiles() {
    TMethodCalRec_Ver0 m0;
    m0.mCalPoints = old::CalibrationVer0();
    m0.mMethod = old::MethodBase();
    TSequenceRec_Ver2 s2;
    s2.SamplerPos = "7";
    s2.RunName = "Old";
    s2.Mass2 = 0.5f;
    QByteArray method, sequence;
    for (int k = 0; k < 40; ++k) {
        method += recordToBytes(m0);
        sequence += recordToBytes(s2);
    }
    return {
        {"Methods/m.mef", ctMethod, method},
        {"Sequences/s.sqf", ctSequence, old::Marker("Version2") + sequence},
        {"Results/r.~rsf", ctResult, old::OldResultFile(old::kResultVersions[7], 60)},
    };
}

// Puts each file back in its old layout and converts it, over and over.
TEST_F(EditorKillChild, ConvertLoop) {
    if (childDir().isEmpty())
        GTEST_SKIP() << "started by EditorKill.ConversionLeavesTheOldFileOrTheNewOne";
    const QList<ConvertedFile> files = convertedFiles();
    for (int i = 0;; ++i) {
        const ConvertedFile& c = files[i % files.size()];
        QSaveFile back(file(c.name));
        ASSERT_TRUE(back.open(QIODevice::WriteOnly));
        back.write(c.old);
        ASSERT_TRUE(back.commit());
        tell(QString("step %1").arg(2 * i));
        ASSERT_TRUE(ConvertToCurrentVersion(file(c.name), c.kind));
        tell(QString("step %1").arg(2 * i + 1));
    }
}

// Killed at any instant of a conversion, each file is whole in its old layout or
// in the new one; what a kill can leave beside it is named as a start removes it.
TEST_F(EditorKill, ConversionLeavesTheOldFileOrTheNewOne) {
    const QList<ConvertedFile> files = convertedFiles();
    QMap<QString, QByteArray> converted;
    for (const ConvertedFile& c : files) {
        writeBytes(file(c.name), c.old);
        ASSERT_TRUE(ConvertToCurrentVersion(file(c.name), c.kind));
        converted[c.name] = bytes(file(c.name));
        ASSERT_NE(converted[c.name], c.old);
    }
    std::mt19937 gen(123);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Child child;
        child.start("EditorKillChild.ConvertLoop", path());
        const int stopAt = int(gen() % 12);
        QString seen;
        do {
            seen = child.waitFor("step ");
            ASSERT_FALSE(seen.isNull()) << child.p.readAllStandardError().toStdString();
        } while (seen.toInt() < stopAt);
        QThread::usleep(gen() % 20000);
        child.kill();
        for (const ConvertedFile& c : files) {
            SCOPED_TRACE(c.name);
            const QByteArray now = bytes(file(c.name));
            EXPECT_TRUE(now == c.old || now == converted[c.name]) << "size " << now.size();
        }
        QDirIterator all(path(), QDir::Files, QDirIterator::Subdirectories);
        while (all.hasNext()) {
            const QFileInfo fi(all.next());
            if (fi.fileName().count('.') > 1 && !fi.fileName().startsWith("Recentfiles")) {
                EXPECT_TRUE(IsLeftoverTemporaryName(fi.fileName())) << fi.filePath().toStdString();
            }
        }
    }
}

// ---------------------------------------------------------------- one file, one program

// Opens the file named in TAV_OPEN_FILE as the editor or as the acquisition
// program (TAV_OPEN_AS), once told "go" on its input; tells what came of it and
// keeps the file until it is killed.
TEST_F(EditorKillChild, Opener) {
    if (childDir().isEmpty())
        GTEST_SKIP() << "started by EditorKill.NeverBothOnOneFileAlsoAfterAKill";
    const QString f = qEnvironmentVariable("TAV_OPEN_FILE");
    const bool asEditor = qEnvironmentVariable("TAV_OPEN_AS") == "editor";
    std::unique_ptr<ResultFiles> tav;
    if (asEditor) {
        start().ShowPage(epResults);
    } else {
        tav = std::make_unique<ResultFiles>(1, host, registryFile(), RegistryRole::Tavorine(1));
    }
    tell("ready");
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return;
    const bool opened = asEditor ? window->LoadResults(f) : tav->LoadResultFile(f);
    tell(opened ? "result opened" : "result refused");
    for (;;)
        tavtest::spinFor(1000, 50);
}

class Opener {
public:
    Opener(const QString& dir, const QString& file, bool asEditor) : editor(asEditor) {
        c.start("EditorKillChild.Opener", dir, {"TAV_OPEN_FILE=" + file, QString("TAV_OPEN_AS=") + (asEditor ? "editor" : "tavorine")});
    }
    bool ready() { return !c.waitFor("ready").isNull(); }
    void go() { c.p.write("go\n"); }
    // True opened, false refused.
    bool result() {
        const QString r = c.waitFor("result ");
        EXPECT_FALSE(r.isNull()) << c.p.readAllStandardError().toStdString();
        return r == "opened";
    }
    bool editor;
    Child c;
};

// Started together, exactly one of the two programs gets the file, whichever it
// is. Once the owner is killed the other is still refused (the killed one's entry
// stands) until the killed program starts again, which frees the file.
TEST_F(EditorKill, NeverBothOnOneFileAlsoAfterAKill) {
    const QString f = res("a.rsf");
    makeResultFile(f, 3);
    int editorWon = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Opener ed(path(), f, true), tv(path(), f, false);
        ASSERT_TRUE(ed.ready());
        ASSERT_TRUE(tv.ready());
        // Told at once, in either order.
        if (round % 2) {
            ed.go();
            tv.go();
        } else {
            tv.go();
            ed.go();
        }
        const bool edOpened = ed.result(), tvOpened = tv.result();
        EXPECT_NE(edOpened, tvOpened);
        Opener& owner = edOpened ? ed : tv;
        editorWon += edOpened;
        owner.c.kill();

        // The other program, started again, is still refused.
        {
            Opener again(path(), f, !owner.editor);
            ASSERT_TRUE(again.ready());
            again.go();
            EXPECT_FALSE(again.result());
        }
        (edOpened ? tv : ed).c.kill();

        // The killed program's next start frees the file.
        if (owner.editor) {
            start();
            window.reset();
        } else {
            TidyDataFolder(path(), dialogs);
        }
        Opener other(path(), f, !owner.editor);
        ASSERT_TRUE(other.ready());
        other.go();
        EXPECT_TRUE(other.result());
        other.c.kill();
        // Its start puts the folder right again for the next round.
        if (owner.editor) {
            TidyDataFolder(path(), dialogs);
        } else {
            start();
            window.reset();
        }
        EXPECT_EQ(IniFile(registryFile()).ReadString("ActiveFiles", "Editor", ""), "");
        EXPECT_EQ(IniFile(registryFile()).ReadString("ActiveFiles", "Tavorine1", ""), "");
        EXPECT_TRUE(bzipWhole(f));
    }
    RecordProperty("editor_won", editorWon);
}

} // namespace
