#include "ResultFixture.h"
#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/SliceCache.h"
#include "platform/OwnFiles.h"

#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QThread>

#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tav;
using namespace tav::test;

namespace {

class LeftoverTest : public ResultTest {
protected:
    // A file written `agoMs` ago.
    void writeAged(const QString& path, qint64 agoMs, const QByteArray& bytes = "x") {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addMSecs(-agoMs), QFileDevice::FileModificationTime));
    }
};

} // namespace

TEST_F(LeftoverTest, ShutDownCompressesAWorkCopyThatIsAheadOfItsResultFile) {
    // A program killed after writing the second result, before its save: the
    // result file and its work copy differ.
    ResultFiles rf(1, host, registryFile());
    const QString file = res("k.rsf");
    write(rf, file, row("S1", 1, 1), 0, 1);
    ResultFiles::CompressFile(file);
    write(rf, file, row("S2", 2, 2), 0, 2);
    const QByteArray work = readFile(WorkCopyName(file));
    ASSERT_NE(toolExpand(file), work);
    EXPECT_FALSE(ResultFileHoldsWorkCopy(file, WorkCopyName(file)));

    OpenFileRegistry reg(registryFile());
    reg.Update([&](IniFile& ini) { ini.WriteString("Tavorine", "file1", file); });
    const ShutDownOutcome out = ShutDownTavorineResults(reg);
    EXPECT_EQ(out.compressed, QStringList{file});
    EXPECT_EQ(toolExpand(file), work) << "the second result is in the result file";
    EXPECT_FALSE(QFile::exists(WorkCopyName(file)));
    // No temporary file of the compression stays beside it.
    EXPECT_EQ(QDir(res("")).entryList(QDir::Files), QStringList{"k.rsf"});
}

TEST_F(LeftoverTest, ADamagedResultFileDoesNotHoldItsWorkCopy) {
    ResultFiles rf(1, host, registryFile());
    const QString file = res("d.rsf");
    write(rf, file, row("S1", 1, 1), 0, 1);
    ResultFiles::CompressFile(file);
    EXPECT_TRUE(ResultFileHoldsWorkCopy(file, WorkCopyName(file)));
    QByteArray bytes = readFile(file);
    tmp.write("Results/d.rsf", bytes.left(bytes.size() / 2)); // cut short
    EXPECT_FALSE(ResultFileHoldsWorkCopy(file, WorkCopyName(file)));
    // A work copy longer than what the result file expands to.
    ResultFiles::CompressFile(file);
    QFile w(WorkCopyName(file));
    ASSERT_TRUE(w.open(QIODevice::Append));
    w.write("tail");
    w.close();
    EXPECT_FALSE(ResultFileHoldsWorkCopy(file, WorkCopyName(file)));
    EXPECT_FALSE(ResultFileHoldsWorkCopy(res("missing.rsf"), WorkCopyName(file)));
}

// Earlier versions named their temporaries "<name>.XXXXXX"; a user's own copy may
// be named so too, and nothing tells the two apart: such files stay, in every
// folder, however old, and are only named in the start's note.
TEST_F(LeftoverTest, FilesOfTheEarlierTemporaryNamingAreLeftAndNamedOnce) {
    const qint64 old = kLeftoverMinAgeMs + 60000;
    const char* names[] = {
        "Backup/k.bak.MRcTGF",   "Results/k.rsf.a1B2c3",    "Results/k.~rsf.ZZZZZZ",
        "Recentfiles.ini.Qx9pLm", "Calibrations1.lib.abcdef", "Results/k.rsf.Copy01",
    };
    for (const char* name : names)
        writeAged(tmp.file(name), old);
    writeAged(tmp.file("Backup/notes.txt.MRcTGF"), old);
    OpenFileRegistry reg(registryFile());
    reg.Update([&](IniFile& ini) { ini.WriteString("Tavorine", "file1", res("k.rsf")); });

    const LeftoverTidy tidy = TidyLeftoverTemporaries(StartTidyFolders(nullptr));
    EXPECT_TRUE(tidy.removed.isEmpty()) << tidy.removed.join(", ").toStdString();
    for (const char* name : names) {
        EXPECT_TRUE(QFile::exists(tmp.file(name))) << name;
        EXPECT_EQ(tidy.olderForm.count(tmp.file(name)), 1) << name;
    }
    EXPECT_TRUE(QFile::exists(tmp.file("Backup/notes.txt.MRcTGF")));
    const QString note = OlderTemporariesNote(tidy.olderForm);
    EXPECT_EQ(note.count('\n'), 0);
    EXPECT_TRUE(note.contains(tmp.file("Backup/k.bak.MRcTGF")));
    EXPECT_TRUE(OlderTemporariesNote({}).isEmpty());
}

namespace {

// Another process holding a file's lock, as a running program holds its work
// copy or a running save its temporary.
class OtherHolder {
public:
    explicit OtherHolder(const QString& file) {
        p_.start("flock", {"-x", file, "sleep", "600"});
        p_.waitForStarted(30000);
        // Held once a lock of our own cannot be had.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000) {
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
            const bool held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
            if (fd >= 0)
                ::close(fd);
            if (held)
                return;
            QThread::msleep(20);
        }
    }
    ~OtherHolder() {
        p_.kill();
        p_.waitForFinished(10000);
    }
    qint64 pid() const { return p_.processId(); }

private:
    QProcess p_;
};

} // namespace

// The temporaries of killed saves, in each kind of folder the programs save into:
// aged ones of this version's naming go; a young one, one a running save holds, and a
// user's own file of a like name stay; nothing that is no regular file of ours
// is opened or followed.
TEST_F(LeftoverTest, AgedTemporariesOfKilledSavesGoInEveryFolderKindTheRestStays) {
    const qint64 old = kLeftoverMinAgeMs + 60000;
    for (const char* f : {"Methods", "Sequences", "Checks", "Schemes", "TrayFiles", "Listed", "Set", "Exports"})
        QDir(tmp.path()).mkpath(f);
    struct Case {
        const char* name;
        qint64 agoMs;
        bool removed;
    } cases[] = {
        // This version's naming, in every folder kind.
        {".~a1B2c3.Names.lst", old, true},
        {".~Zz9Yy8.Tavorine.ini", old, true},
        {"Backup/.~Qq1Ww2.k.bak", old, true},
        {"Results/.~Ee3Rr4.k.rsf", old, true},
        {"Methods/.~Tt5Yy6.Hg.mef", old, true},
        {"Methods/.~Uu7Ii8.Method.lib", old, true},
        {"Sequences/.~Oo9Pp0.Run.sqf", old, true},
        {"Checks/.~Aa1Ss2.QC.ckf", old, true},
        {"Schemes/.~Dd3Ff4.Mine.vew", old, true},
        {"Listed/.~Gg5Hh6.x.rsf", old, true},    // a folder the registry names
        {"Set/.~Jj7Kk8.any name.sqf", old, true}, // a folder the settings name
        {"Set/.~Jj7Kk9.any name.dat", old, false}, // no kind the programs save there
        {"Listed/.~abc123.report.pdf", old, false}, // a user's file beside a listed result file
        {"Exports/.~Ll9Mm0.Run5.txt", old, true},
        // Earlier versions' naming: a user's copy may look the same, so it stays.
        {"Names.lst.Ab12Cd", old, false},
        {"Schemes/Mine.vew.X1y2Z3", old, false},
        {"Sequences/Run.sqf.abcdef", old, false},
        {"Exports/Run5.txt.Qw3Er4", old, false},
        {"Exports/Run5.csv.ZZ99aa", old, false},
        // Young: a save may still be writing.
        {".~Bb1Nn2.Names.lst", 1000, false},
        {"Names.lst.Cc3Vv4", 1000, false},
        // A user's own files of like names.
        {"Names.lst.backup", old, false},        // a word of small letters
        {"Exports/Run5.txt.202401", old, false}, // a date
        {"Backup/notes.txt.MRcTGF", old, false}, // text, not in the export folder
        {".~abc.Names.lst", old, false},         // three
        {".~abcdefg.Names.lst", old, false},     // seven
        {".~abcdef.", old, false},               // no saved name
        {"~Ab12Cd.Names.lst", old, false},       // no leading dot
        {"Names.lst", old, false},
        {"Exports/Run5.txt", old, false},
    };
    for (const Case& c : cases)
        writeAged(tmp.file(c.name), c.agoMs);
    // Held by a running save (another process): stays however old.
    const QString held = tmp.file("Methods/.~Hh1Ll2.Held.mef");
    writeAged(held, old);
    OtherHolder holder(held);
    // Not regular files: a fifo is neither opened (it would hang) nor removed; a
    // link of a temporary's name is not followed to what it names.
    const QString fifo = tmp.file(".~Ff1Ii2.Recentfiles.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    writeAged(tmp.file("target-of-link"), old);
    ASSERT_TRUE(QFile::link(tmp.file("target-of-link"), tmp.file(".~Kk1Jj2.Tavorine.ini")));
    OpenFileRegistry reg(registryFile());
    reg.Update([&](IniFile& ini) { ini.WriteString("Tavorine", "file1", tmp.file("Listed/x.rsf")); });

    QElapsedTimer t;
    t.start();
    const QStringList removed = RemoveLeftoverTemporaries(reg, kLeftoverMinAgeMs, {tmp.file("Set"), tmp.file("Exports")});
    EXPECT_LT(t.elapsed(), 20000);
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(tmp.file(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(QFile::exists(held));
    EXPECT_TRUE(QFileInfo(fifo).exists());
    EXPECT_TRUE(QFileInfo(tmp.file(".~Kk1Jj2.Tavorine.ini")).isSymLink());
    EXPECT_TRUE(QFile::exists(tmp.file("target-of-link")));
    int expected = 0;
    for (const Case& c : cases)
        expected += c.removed ? 1 : 0;
    EXPECT_EQ(removed.size(), expected);
}

// A program holds the work copy of each file it has open. Another program's
// clean-up (a start after its lock was removed, or its own shut-down) leaves a
// held one and its entries as they are and names who holds it; a free one is
// compressed and removed as before.
TEST_F(LeftoverTest, AWorkCopyAnotherProgramHoldsIsLeftWholeWithItsEntries) {
    ResultFiles rf(1, host, registryFile());
    const QString heldFile = res("held.rsf"), freeFile = res("free.rsf");
    for (const QString& f : {heldFile, freeFile})
        write(rf, f, row("S1", 1, 1), 0, 1);
    const QByteArray heldWork = readFile(WorkCopyName(heldFile));
    OtherHolder other(WorkCopyName(heldFile));
    const WorkCopyUse use = WorkCopyUser(WorkCopyName(heldFile));
    ASSERT_EQ(use.state, WorkCopyUse::Elsewhere);
    EXPECT_TRUE(use.holder.contains(QString::number(other.pid()))) << use.holder.toStdString();
    EXPECT_TRUE(use.holder.contains("flock")) << use.holder.toStdString();
    EXPECT_EQ(WorkCopyUser(WorkCopyName(freeFile)).state, WorkCopyUse::Free);

    OpenFileRegistry reg(registryFile());
    reg.Update([&](IniFile& ini) {
        ini.WriteString(kActiveFilesSection, "Tavorine1", heldFile);
        ini.WriteString("Tavorine", "file1", heldFile);
        ini.WriteString("Tavorine", "file2", freeFile);
    });
    const ShutDownOutcome out = ShutDownTavorineResults(reg);
    EXPECT_EQ(out.held, QStringList{heldFile});
    ASSERT_EQ(out.holders.size(), 1);
    EXPECT_TRUE(out.holders[0].contains(QString::number(other.pid()))) << out.holders[0].toStdString();
    EXPECT_EQ(out.compressed, QStringList{freeFile});
    EXPECT_EQ(readFile(WorkCopyName(heldFile)), heldWork);
    EXPECT_FALSE(QFile::exists(heldFile)) << "never compressed";
    EXPECT_FALSE(QFile::exists(WorkCopyName(freeFile)));
    const IniFile ini = reg.Read();
    EXPECT_EQ(OpenFileRegistry::ListedFiles(ini, "Tavorine"), QStringList{heldFile});
    EXPECT_EQ(ini.ReadString(kActiveFilesSection, "Tavorine1", QString()), heldFile);

    // Nor is it opened, replaced or written by a load, a new file or a save under its name.
    ResultFiles other2(2, host, registryFile());
    EXPECT_FALSE(other2.LoadResultFile(heldFile));
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_TRUE(dialogs.shown.back().text.contains("File already in use by other application."));
    EXPECT_TRUE(dialogs.shown.back().text.contains(QString::number(other.pid())));
    EXPECT_TRUE(other2.CurrentResFile.isEmpty());
    EXPECT_THROW(write(other2, heldFile, row("S2", 2, 2), 0, 2), RecordError);
    EXPECT_EQ(readFile(WorkCopyName(heldFile)), heldWork);
}

// The slot holds its work copy from the first record, or from the load, to the
// close; within the program its own clean-up goes on as before.
TEST_F(LeftoverTest, ASlotHoldsItsOpenWorkCopyUntilItIsClosed) {
    const QString file = res("mine.rsf");
    const auto heldForOthers = [&] {
        // Asked from another process, as another program would.
        return QProcess::execute("flock", {"-n", "-x", WorkCopyName(file), "true"}) != 0;
    };
    {
        ResultFiles rf(1, host, registryFile());
        rf.CurrentResFile = file;
        write(rf, file, row("S1", 1, 1), 0, 1);
        EXPECT_EQ(rf.HeldWorkCopy(), WorkCopyName(file));
        EXPECT_TRUE(heldForOthers());
        EXPECT_EQ(WorkCopyUser(WorkCopyName(file)).state, WorkCopyUse::Ours);
        ResultFiles::CompressFile(file);
        rf.CurrentResFile.clear();
        rf.SyncHold();
        EXPECT_TRUE(rf.HeldWorkCopy().isEmpty());
        EXPECT_FALSE(heldForOthers());

        EXPECT_TRUE(rf.LoadResultFile(file));
        EXPECT_TRUE(heldForOthers());
        rf.CloseResultFile(false);
        EXPECT_FALSE(heldForOthers());
        EXPECT_TRUE(rf.LoadResultFile(file));
        EXPECT_TRUE(heldForOthers());
        // Its own program's end compresses and removes it as before.
        const ShutDownOutcome out = ShutDownTavorineResults(OpenFileRegistry(registryFile()));
        EXPECT_TRUE(out.held.isEmpty());
        EXPECT_FALSE(QFile::exists(WorkCopyName(file)));
    }
    EXPECT_FALSE(heldForOthers());
}

// A save that runs long (its temporary looks old) keeps its temporary: the save
// holds it locked until its rename, which then finds it in place.
TEST_F(LeftoverTest, ASaveStillWritingKeepsItsTemporaryHoweverOldItLooks) {
    OwnSaveFile save(tmp.file("Names.lst"));
    ASSERT_TRUE(save.open(QIODevice::WriteOnly));
    save.write("Tap\r\nWell\r\n");
    QStringList temps = QDir(tmp.path()).entryList({".~*"}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(temps.size(), 1);
    QFile t(tmp.file(temps[0]));
    ASSERT_TRUE(t.open(QIODevice::ReadWrite));
    ASSERT_TRUE(t.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
    t.close();
    OpenFileRegistry reg(registryFile());
    EXPECT_TRUE(RemoveLeftoverTemporaries(reg).isEmpty());
    ASSERT_TRUE(save.commit());
    EXPECT_EQ(readFile(tmp.file("Names.lst")), QByteArray("Tap\r\nWell\r\n"));
    EXPECT_TRUE(QDir(tmp.path()).entryList({".~*"}, QDir::Files | QDir::Hidden).isEmpty());
}

namespace {

// A network file system (NFS) locks a file exclusively only on a handle open for
// writing, and answers EBADF on any other.
int lockAsNfsDoes(int fd, int operation) {
    if ((operation & LOCK_EX) && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return ::flock(fd, operation);
}

// A file system whose lock service is gone.
int lockRefused(int, int) {
    errno = ENOLCK;
    return -1;
}

struct LockCallScope {
    explicit LockCallScope(WorkCopyLockCall call) { SetWorkCopyLockCall(call); }
    ~LockCallScope() { SetWorkCopyLockCall(nullptr); }
};

} // namespace

// The hold locks on a handle the file system locks: a running program's work
// copy on NFS is told as held, not taken for free. A lock that cannot be taken at
// all never counts as free: the work copy is left whole with its entries, named
// with the reason, and no load, new file or save under its name touches it.
TEST_F(LeftoverTest, AWorkCopyWhoseLockCannotBeTakenIsNeverTakenForFree) {
    const struct {
        const char* what;
        WorkCopyLockCall call;
        bool otherHolds;
        WorkCopyUse::State state;
        bool compressed;
    } cases[] = {
        {"NFS, held by another program", &lockAsNfsDoes, true, WorkCopyUse::Elsewhere, false},
        {"NFS, left by a killed one", &lockAsNfsDoes, false, WorkCopyUse::Free, true},
        {"no lock service, held", &lockRefused, true, WorkCopyUse::Unusable, false},
        {"no lock service, left", &lockRefused, false, WorkCopyUse::Unusable, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = res("nfs.rsf");
        {
            ResultFiles rf(1, host, registryFile());
            write(rf, file, row("S1", 1, 1), 0, 1);
        }
        const QByteArray work = readFile(WorkCopyName(file));
        std::optional<OtherHolder> other;
        if (c.otherHolds)
            other.emplace(WorkCopyName(file));
        LockCallScope scope(c.call);
        const WorkCopyUse use = WorkCopyUser(WorkCopyName(file));
        EXPECT_EQ(use.state, c.state) << use.holder.toStdString();
        if (c.state == WorkCopyUse::Unusable)
            EXPECT_TRUE(use.holder.contains(QString::fromLocal8Bit(std::strerror(ENOLCK)))) << use.holder.toStdString();

        OpenFileRegistry reg(registryFile());
        reg.Update([&](IniFile& ini) {
            ini.EraseSection("Tavorine");
            ini.WriteString(kActiveFilesSection, "Tavorine1", file);
            ini.WriteString("Tavorine", "file1", file);
        });
        const ShutDownOutcome out = ShutDownTavorineResults(reg);
        EXPECT_EQ(out.compressed, c.compressed ? QStringList{file} : QStringList{});
        EXPECT_EQ(QFile::exists(WorkCopyName(file)), !c.compressed);
        const auto cleanUp = [&] {
            other.reset();
            QFile::remove(WorkCopyName(file));
            QFile::remove(file);
            SliceCache::Forget(WorkCopyName(file));
        };
        if (c.compressed) {
            cleanUp();
            continue;
        }
        EXPECT_EQ(readFile(WorkCopyName(file)), work);
        EXPECT_FALSE(QFile::exists(file)) << "never made whole";
        const IniFile ini = reg.Read();
        EXPECT_EQ(OpenFileRegistry::ListedFiles(ini, "Tavorine"), QStringList{file});
        EXPECT_EQ(ini.ReadString(kActiveFilesSection, "Tavorine1", QString()), file);
        const QString told = HeldFilesMessage(out);
        EXPECT_TRUE(told.contains(file)) << told.toStdString();
        if (c.state == WorkCopyUse::Unusable) {
            EXPECT_EQ(out.unsure, QStringList{file});
            EXPECT_TRUE(told.contains("cannot be locked")) << told.toStdString();
        }

        // Nor opened, made anew or replaced by a save under its name.
        ResultFiles second(2, host, registryFile());
        reg.Update([&](IniFile& ini) { ini.DeleteKey(kActiveFilesSection, "Tavorine1"); });
        dialogs.shown.clear();
        EXPECT_FALSE(second.LoadResultFile(file));
        EXPECT_FALSE(dialogs.shown.empty());
        dialogs.inputs.enqueue("nfs");
        dialogs.answers.enqueue(MsgResult::Yes); // replace the file that exists
        QString made;
        EXPECT_FALSE(second.NewResultsFile(made, true));
        const QString own = res("own.rsf");
        second.CurrentResFile = own;
        write(second, own, row("S9", 9, 9), 0, 1);
        EXPECT_FALSE(second.SaveResultFile(file));
        second.CurrentResFile.clear();
        second.SyncHold();
        EXPECT_EQ(readFile(WorkCopyName(file)), work);
        QFile::remove(WorkCopyName(own));
        QFile::remove(own);
        SliceCache::Forget(WorkCopyName(own));
        cleanUp();
    }
}

// A killed save of a long name leaves a temporary cut to fit the system's limit at a
// letter's start, up to three bytes short of it. Aged and the user's own, each goes as
// the others do; another account's of the same name stays.
TEST_F(LeftoverTest, SaveTemporariesCutToFitGoWhereverTheCutFell) {
    const qint64 old = kLeftoverMinAgeMs + 60000;
    const struct {
        const char* what;
        QString name;
        int tempBytes;
    } cases[] = {
        {"cut at the limit", QString(250, u'n') + QStringLiteral(".rsf"), 255},
        {"before a two-byte letter", QString(245, u'n') + QString(3, u'\u00e9') + QStringLiteral(".rsf"), 254},
        {"before a three-byte letter", QString(244, u'n') + QString(2, u'\u20ac') + QStringLiteral(".rsf"), 253},
        {"before a four-byte letter", QString(243, u'n') + QStringLiteral("\U0001F600.rsf"), 252},
        {"inside the extension", QString(243, u'n') + QStringLiteral(".rsf"), 255},
        {"inside a work copy's extension", QString(242, u'n') + QStringLiteral(".~rsf"), 255},
    };
    QStringList temps;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(QFile::encodeName(c.name).size(), 255);
        // The name the save itself gives its temporary, left as a killed save leaves it.
        QString temp;
        {
            OwnSaveFile f(tmp.file("Results/" + c.name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << f.errorString().toStdString();
            for (const QString& e : QDir(tmp.file("Results")).entryList(QDir::Files | QDir::Hidden))
                if (IsOwnSaveTemporaryName(e) && !temps.contains(e))
                    temp = e;
        }
        ASSERT_EQ(QFile::encodeName(temp).size(), c.tempBytes) << temp.toStdString();
        writeAged(tmp.file("Results/" + temp), old);
        temps << temp;
    }
    // Another account's under a cut name: not this account's to remove.
    const QString his = QStringLiteral(".~Hh1Ii2.") + QString(243, u'n');
    writeAged(tmp.file("Results/" + his), old);
    const bool asRoot = ::geteuid() == 0;
    if (asRoot)
        ASSERT_EQ(::chown(QFile::encodeName(tmp.file("Results/" + his)).constData(), 4242, 4242), 0);

    // The user's own files of such lengths whose whole ending shows no cut of ours.
    const QStringList users = {QStringLiteral(".~abc123.") + QString(240, u'n') + QStringLiteral(".pdf"),
                               QStringLiteral(".~abc123.") + QString(241, u'n') + QStringLiteral(".docx"),
                               QStringLiteral(".~abc123.") + QString(242, u'n') + QStringLiteral(".jpg")};
    for (const QString& user : users) {
        ASSERT_GE(QFile::encodeName(user).size(), 252);
        writeAged(tmp.file("Results/" + user), old);
    }

    const QStringList removed = RemoveLeftoverTemporaries(QStringList{tmp.file("Results")});
    for (const QString& temp : temps)
        EXPECT_FALSE(QFile::exists(tmp.file("Results/" + temp))) << QFile::encodeName(temp).size();
    EXPECT_EQ(removed.size(), temps.size());
    EXPECT_EQ(QFile::exists(tmp.file("Results/" + his)), asRoot);
    for (const QString& user : users)
        EXPECT_TRUE(QFile::exists(tmp.file("Results/" + user))) << user.right(5).toStdString();
}
