/*
 * Exercises the list of open result files, the clean-up at shutdown and the backup that runs
 * beside the program. The registry tests change an ini file through Update and read it back; the
 * shutdown tests list files there and check which get compressed, skipped, reported or deleted.
 * The backup tests start a backup, often write to the work copy before it has ended, wait, and
 * compare the expanded .bak with the work copy's bytes from before or after. The wait has to come
 * before the .bak is read, as the backup works in parallel with the test.
 */
#include "ResultFixture.h"

#include "analysis/results/Bzip2Blocks.h"
#include "analysis/results/SliceCache.h"

#include <QLockFile>
#include <functional>
#include <utility>
#include <thread>
#include <unistd.h>

using namespace tav;
using namespace tav::test;

namespace {

constexpr qint64 R = TResPointRec::Size;

class RegistryTest : public ResultTest {};

TEST_F(RegistryTest, TwoWritersLoseNoEntries) {
    OpenFileRegistry reg(registryFile());
    // A new registry object for each update means the two threads share nothing but the file's
    // path, so the exclusion between reading and writing back has to come from the file itself.
    auto writer = [&](const QString& prefix) {
        for (int i = 0; i < 40; ++i)
            OpenFileRegistry(registryFile()).Update(
                [&](IniFile& ini) { OpenFileRegistry::AddListed(ini, "Tavorine", QString("/r/%1%2.rsf").arg(prefix).arg(i)); });
    };
    std::thread a(writer, QStringLiteral("a")), b(writer, QStringLiteral("b"));
    a.join();
    b.join();
    const QStringList listed = OpenFileRegistry::ListedFiles(reg.Read(), "Tavorine");
    EXPECT_EQ(listed.size(), 80);
    // A count of 80 could also come from one entry lost and another listed twice; the set shows
    // that all 80 names differ.
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()).size(), 80);
}

TEST_F(RegistryTest, ListingSkipsKnownNamesAndTakenKeys) {
    IniFile ini(registryFile());
    ini.WriteString("Tavorine", "file2", "/r/b.rsf"); // file1 was removed by hand
    // Differs from the listed name in case only, so it counts as known and adds no key.
    OpenFileRegistry::AddListed(ini, "Tavorine", "/r/B.RSF");
    // With one entry present, numbering by count would give file2 and overwrite b.rsf; the entry
    // has to move on to file3.
    OpenFileRegistry::AddListed(ini, "Tavorine", "/r/c.rsf");
    EXPECT_EQ(ini.ReadString("Tavorine", "file2", ""), "/r/b.rsf");
    EXPECT_EQ(ini.ReadString("Tavorine", "file3", ""), "/r/c.rsf");
    EXPECT_EQ(OpenFileRegistry::ListedFiles(ini, "Tavorine").size(), 2);
}

TEST_F(RegistryTest, SafeEntries) {
    // An accepted entry is an absolute path without "..", with a result or backup extension in
    // either case and no line break. The rest each break one of these rules, or are empty.
    const struct {
        QString entry;
        bool safe;
    } cases[] = {
        {res("a.rsf"), true},
        {tmp.file("Backup/a.BAK"), true},
        {"relative/a.rsf", false},
        {res("../../etc/a.rsf"), false},
        {res("a.txt"), false},
        {res("a\n.rsf"), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeRegistryEntry(c.entry), c.safe) << c.entry.toStdString();
    // The entry l.rsf is well formed; it is refused because the name of its work copy is a
    // symbolic link leading out of the folder.
    ASSERT_TRUE(QFile::link("/etc/hostname", res("l.~rsf")));
    EXPECT_FALSE(IsSafeRegistryEntry(res("l.rsf")));
}

TEST_F(RegistryTest, ShutDownCompressesOnlyMissingFilesAndCleansTheRegistry) {
    ResultFiles rf(1, host, registryFile());
    auto item = row("S", 1, 1);
    for (const char* n : {"new", "saved", "edited", "twice"})
        write(rf, res(QString(n) + ".rsf"), item, 0, 1);
    // Puts a compressed file in place beforehand, so shutdown must find it and leave its bytes as
    // they are.
    ResultFiles::CompressFile(res("saved.rsf"));
    const QByteArray savedBefore = readFile(res("saved.rsf"));
    // Read now because shutdown deletes this work copy, and the compressed file is compared with
    // it afterwards.
    const QByteArray newWork = readFile(res("new.~rsf"));
    QDir(tmp.path()).mkpath("Outside");
    tmp.write("Outside/evil.~rsf", "x");
    OpenFileRegistry reg(registryFile());
    reg.Update([&](IniFile& ini) {
        ini.WriteString("ActiveFiles", "Tavorine1", res("new.rsf"));
        ini.WriteString("ActiveFiles", "Tavorine2", res("saved.rsf"));
        // The editor holds this file under a name in other case, and lists it in its own section
        // as well.
        ini.WriteString("ActiveFiles", "Editor", res("EDITED.rsf"));
        // Keys are numbered by the entries already present plus one, giving file1 to file6, with
        // twice.rsf under both file4 and file5.
        for (const QString& f : {res("new.rsf"), res("saved.rsf"), res("edited.rsf"), res("twice.rsf"), res("twice.rsf"),
                                 res("../Outside/evil.rsf")})
            ini.WriteString("Tavorine", QString("file%1").arg(ini.ReadSection("Tavorine").size() + 1), f);
        ini.WriteString("Editor", "file1", res("edited.rsf"));
    });
    QStringList errors, deleting;
    const ShutDownOutcome out = ShutDownTavorineResults(
        reg, [&](const QString& f, const QString&) { errors << f; }, {}, [&](const QString& w) { deleting << w; });
    // twice.rsf appears once despite its two entries, and saved.rsf is absent because it was
    // already compressed.
    EXPECT_EQ(out.compressed, QStringList({res("new.rsf"), res("twice.rsf")}));
    EXPECT_TRUE(out.skipped.contains(res("edited.rsf")));
    EXPECT_TRUE(out.skipped.contains(res("../Outside/evil.rsf")));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(toolExpand(res("new.rsf")), newWork);
    EXPECT_EQ(readFile(res("saved.rsf")), savedBefore);
    EXPECT_FALSE(QFile::exists(res("edited.rsf")));
    EXPECT_FALSE(QFile::exists(tmp.file("Outside/evil.rsf")));
    // Work copies go once their file is compressed or found compressed; the one the
    // editor has open and the refused entry's stay.
    for (const char* n : {"new", "saved", "twice"})
        EXPECT_FALSE(QFile::exists(res(QString(n) + ".~rsf"))) << n;
    EXPECT_TRUE(QFile::exists(res("edited.~rsf")));
    EXPECT_TRUE(QFile::exists(tmp.file("Outside/evil.~rsf")));
    EXPECT_EQ(out.deleted, QStringList({res("new.~rsf"), res("saved.~rsf"), res("twice.~rsf")}));
    // The callback hears of the same work copies, in the same order, as the outcome lists.
    EXPECT_EQ(deleting, out.deleted);
    const IniFile ini = reg.Read();
    // The whole section goes, skipped entries included, while in ActiveFiles only the program's
    // own keys are removed and the editor's stays.
    EXPECT_FALSE(ini.SectionExists("Tavorine"));
    EXPECT_FALSE(ini.ValueExists("ActiveFiles", "Tavorine1"));
    EXPECT_FALSE(ini.ValueExists("ActiveFiles", "Tavorine2"));
    EXPECT_EQ(ini.ReadString("ActiveFiles", "Editor", ""), res("EDITED.rsf"));
    EXPECT_TRUE(ini.SectionExists("Editor"));
}

TEST_F(RegistryTest, ShutDownKeepsAWorkCopyWhoseCompressionFailed) {
    // A folder in the compressed file's place: it is no result file and cannot be
    // replaced, so the compression fails (also for root).
    const QString file = res("a.rsf");
    ASSERT_TRUE(QDir().mkpath(file));
    ResultFiles rf(1, host, registryFile());
    write(rf, file, row("S", 1, 1), 0, 1);
    const QByteArray work = readFile(WorkCopyName(file));
    ASSERT_FALSE(work.isEmpty());
    OpenFileRegistry reg(registryFile());
    reg.Update([&](IniFile& ini) { ini.WriteString("Tavorine", "file1", file); });
    QStringList errors;
    const ShutDownOutcome out = ShutDownTavorineResults(reg, [&](const QString& f, const QString&) { errors << f; });
    EXPECT_EQ(out.failed, QStringList{file});
    EXPECT_EQ(errors, out.failed);
    EXPECT_TRUE(out.deleted.isEmpty());
    // The records exist nowhere else when compression fails, so the work copy has to survive byte
    // for byte.
    EXPECT_EQ(readFile(WorkCopyName(file)), work);
    // The entry is dropped even after a failure; the work copy stays on disk but is no longer
    // listed.
    EXPECT_FALSE(reg.Read().SectionExists("Tavorine"));
}

class BackupTest : public ResultTest {};

TEST_F(BackupTest, BackupHoldsTheRecordsAsFarAsTheyWereWhenAskedFor) {
    ResultFiles rf(1, host, registryFile());
    const QString file = res("big.rsf");
    for (int k = 1; k <= 120; ++k)
        write(rf, file, row(QString("S%1").arg(k), k, k), k % 3 ? 1 : 0, k, false, 3600);
    // Taken before the request, as the old state that the backup may hold for records rewritten
    // later.
    const QByteArray snapshot = readFile(WorkCopyName(file));
    int finished = 0;
    QObject::connect(&rf, &ResultFiles::backupFinished, [&] { ++finished; });
    rf.BackupResultFile(file);
    // The run goes on while the backup runs: a record is rewritten, one appended.
    write(rf, file, row("rewritten", 99, 99), 0, 1, true, 3600);
    write(rf, file, row("appended", 99, 99), 1, 121, false, 3600);
    rf.WaitForBackup();
    EXPECT_GE(finished, 1);
    // A record written during the backup may appear in its old or its new state, but not as a
    // mixture of both.
    EXPECT_TRUE(piecesOldOrNew(toolExpand(tmp.file("Backup/big.bak")), snapshot, readFile(WorkCopyName(file)),
                               recordPieces(120)));
    EXPECT_EQ(readFile(WorkCopyName(file)).size(), 32 + 121 * R);

    // The next backup takes the new state.
    rf.BackupResultFile(file);
    rf.WaitForBackup();
    // Nothing is written between this request and the wait, so here the backup must equal the work
    // copy exactly.
    EXPECT_EQ(toolExpand(tmp.file("Backup/big.bak")), readFile(WorkCopyName(file)));
}

TEST_F(BackupTest, RequestsDuringABackupEndWithTheLatestState) {
    ResultFiles rf(1, host, registryFile());
    const QString file = res("q.rsf");
    for (int k = 1; k <= 60; ++k)
        write(rf, file, row("S", k, k), 0, k, false, 3600);
    rf.BackupResultFile(file);
    // Each append is followed by a new request, probably while the first backup still runs.
    // Waiting must cover the last request too, so that the backup ends with all 63 records and not
    // the 60 it began with.
    for (int k = 61; k <= 63; ++k) {
        write(rf, file, row("S", k, k), 0, k, false, 3600);
        rf.BackupResultFile(file);
    }
    rf.WaitForBackup();
    EXPECT_EQ(toolExpand(tmp.file("Backup/q.bak")), readFile(WorkCopyName(file)));
}

TEST_F(BackupTest, FailedBackupIsReportedAndKeepsTheOldOne) {
    ResultFiles rf(1, host, registryFile());
    const QString file = res("f.rsf");
    write(rf, file, row("S", 1, 1), 0, 1);
    rf.BackupResultFile(file);
    rf.WaitForBackup();
    // The compressed bytes themselves are kept, to show later that the failed backup did not even
    // rewrite the file with equal contents.
    const QByteArray good = readFile(tmp.file("Backup/f.bak"));
    ASSERT_FALSE(good.isEmpty());
    for (int k = 2; k <= 100; ++k) // more than one 2300 KB chunk
        write(rf, file, row("S", k, k), 0, k, false, 3600);
    dialogs.shown.clear();
    rf.BackupResultFile(file);
    // Cut behind the backup's back: its later chunks cannot be read.
    QFile::resize(WorkCopyName(file), 32);
    rf.WaitForBackup();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "BZ_IO_ERROR");
    EXPECT_EQ(dialogs.shown[0].type, MsgType::Error);
    EXPECT_EQ(readFile(tmp.file("Backup/f.bak")), good);
    // The failed attempt leaves no visible partial file beside the old backup; this listing does
    // not include hidden files.
    EXPECT_EQ(QDir(tmp.file("Backup")).entryList(QDir::Files), QStringList{"f.bak"});
}

// Runs `onShow` while a message box is open, as a run's timer does in a modal loop.
struct HookedDialogs : ScriptedDialogs {
    std::function<void()> onShow;
    MsgResult messageDlg(const QString& text, MsgType type, const MsgButtons& buttons) override {
        // The base class records the box and picks the answer first, so the box is already in
        // shown when the hook runs.
        const MsgResult r = ScriptedDialogs::messageDlg(text, type, buttons);
        // The hook is cleared before it is called, so a second box opened from inside it cannot
        // start it again.
        if (auto fn = std::exchange(onShow, nullptr))
            fn();
        return r;
    }
};

TEST_F(BackupTest, BackupAskedForWhileAFailureIsShownEndsBeforeWaitingReturns) {
    // Declared before rf and so destroyed after it.
    HookedDialogs hooked;
    ResultFiles rf(1, host, registryFile());
    const QString file = res("h.rsf");
    for (int k = 1; k <= 100; ++k)
        write(rf, file, row("S", k, k), 0, k, false, 3600);
    rf.BackupResultFile(file);
    QFile::resize(WorkCopyName(file), 32); // the first backup fails
    hooked.onShow = [&] {
        // The file was cut to its header, so these writes build all 100 records anew before the
        // next backup is asked for.
        for (int k = 1; k <= 100; ++k)
            write(rf, file, row("T", k, k), 0, k, false, 3600);
        rf.BackupResultFile(file);
    };
    // The failure is shown from within this call, and the hook asks for another backup there.
    // Returning once the first one has ended would leave the second running while a save or close
    // goes on.
    rf.WaitForBackup(); // as a save or close does first
    // Only the first backup failed; the one asked for by the hook ended without a message.
    ASSERT_EQ(hooked.shown.size(), 1);
    EXPECT_EQ(hooked.shown[0].text, "BZ_IO_ERROR");
    // Nothing runs any more: the backup holds the work copy as it is.
    EXPECT_EQ(toolExpand(tmp.file("Backup/h.bak")), readFile(WorkCopyName(file)));
}

TEST_F(BackupTest, WritesDuringABackupReachItWholeOrNotAtAll) {
    // Big enough that the writes below come while the backup still reads.
    QByteArray snapshot(6 * 1024 * 1024, '\0');
    // The values repeat only every 251 bytes, so bytes taken from a wrong offset are likely to
    // show up in the comparison.
    for (qsizetype i = 0; i < snapshot.size(); ++i)
        snapshot[i] = char((i * 7919) % 251);
    tmp.write("w.~rsf", snapshot);
    const QString work = tmp.file("w.~rsf");
    QFile f(work);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const qint64 S = kBzSliceSize;
    // Writes across slice boundaries and inside slices; one reaches past the end.
    const std::vector<std::pair<qint64, qint64>> writes = {
        {100, 50},          {S - 100, 30847},     {3 * S - 20000, 30847}, {3000000, 30847},
        {20 * S - 5, 30847}, {30 * S + 7, 30847}, {snapshot.size() - 10, 40}};
    for (int round = 0; round < 2; ++round) {
        // Round 2: the slices a backup has kept since the first are decided at its
        // start, and the writes reach from them into changed ones.
        const QByteArray before = readFile(work);
        // A new object for each round: what the second round knows of kept slices comes from the
        // cache held under the work copy's path, not from this object.
        ResultBackup backup;
        backup.Start(work, tmp.file("w.bak"));
        // Seven writes use A to G in the first round and K to Q in the second, so no letter is
        // used twice and each write really changes the bytes it covers.
        char fill = char('A' + round * 10);
        for (const auto& [at, length] : writes) {
            // Write is told the range first and then runs the callback that does the writing,
            // which lets it settle with a running backup what happens to the old bytes there.
            ResultBackup::Write(work, at, length, [&, at = at, length = length] {
                ASSERT_TRUE(f.seek(at));
                ASSERT_EQ(f.write(QByteArray(length, fill)), length);
                // Without the flush the bytes could sit in the QFile's buffer after Write has
                // returned, unseen by a backup that reads the file on its own.
                ASSERT_TRUE(f.flush());
            });
            ++fill;
        }
        backup.Wait();
        EXPECT_TRUE(backup.TakeError().isEmpty());
        // The ranges passed in are the units: each has to be wholly old or wholly new in the
        // backup, also where it crosses from one slice into the next.
        EXPECT_TRUE(piecesOldOrNew(toolExpand(tmp.file("w.bak")), before, readFile(work), writes)) << round;
        // A second backup with no writes beside it has to pick up everything changed during the
        // first, so here the contents must be equal.
        ResultBackup next;
        next.Start(work, tmp.file("w.bak"));
        next.Wait();
        EXPECT_TRUE(toolExpand(tmp.file("w.bak")) == readFile(work)) << round;
    }
    // The cache entry outlives the backup objects, so it is dropped by hand.
    SliceCache::Forget(work);
}

TEST_F(BackupTest, AWriteFromAKeptSliceIntoAChangedOneKeepsItsOldBytes) {
    QByteArray bytes(4 * kBzSliceSize, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31) % 253);
    tmp.write("k.~rsf", bytes);
    const QString work = tmp.file("k.~rsf");
    QFile f(work);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    auto put = [&](qint64 at, qint64 length, char c) {
        ResultBackup::Write(work, at, length, [&] {
            ASSERT_TRUE(f.seek(at));
            ASSERT_EQ(f.write(QByteArray(length, c)), length);
            ASSERT_TRUE(f.flush());
        });
    };
    ResultBackup backup;
    backup.Start(work, tmp.file("k.bak"));
    backup.Wait();
    // After a whole backup all four slices are kept, which the next steps depend on.
    ASSERT_EQ(SliceCache::Find(work)->CachedSlices(), 4);
    put(3 * kBzSliceSize + 10, 10, 'x'); // slice 3 changed; 0..2 are kept
    // Taken after the 'x' write and before the backup starts, so it is exactly the state the
    // backup has to hold.
    const QByteArray before = readFile(work);
    backup.Start(work, tmp.file("k.bak"));
    // From kept slice 2 into slice 3, read before or after: old either way.
    put(3 * kBzSliceSize - 100, 200, 'y');
    backup.Wait();
    EXPECT_TRUE(toolExpand(tmp.file("k.bak")) == before);
    // The write made slice 2 changed as well: the next backup has it.
    backup.Start(work, tmp.file("k.bak"));
    backup.Wait();
    // If the write had marked only slice 3, the cache would supply slice 2 without its last 100
    // 'y' bytes and this would fail.
    EXPECT_TRUE(toolExpand(tmp.file("k.bak")) == readFile(work));
    SliceCache::Forget(work);
}

TEST_F(BackupTest, SaveSupersedesARunningBackupAndLeavesItsCopyAsTheBackup) {
    ResultFiles rf(1, host, registryFile());
    const QString file = res("s.rsf");
    for (int k = 1; k <= 60; ++k)
        write(rf, file, row("S", k, k), 0, k, false, 3600);
    rf.CurrentResFile = file;
    for (int round = 0; round < 3; ++round) {
        // Rewrites records 1 to 3 in turn, so each round has a change that an outdated backup
        // would lack.
        write(rf, file, row("T", round, round), 0, 1 + round, true, 3600);
        rf.BackupResultFile(file); // still running when the save comes
        rf.SaveResultFile(file);
        // Had the superseded backup still put its own result in place after the save, the
        // comparison of the two files below would catch it.
        rf.WaitForBackup();
        const QByteArray work = readFile(WorkCopyName(file));
        EXPECT_TRUE(toolExpand(file) == work) << round;
        // Compares the compressed bytes, not just the contents: the backup is a copy of the saved
        // file itself.
        EXPECT_TRUE(readFile(tmp.file("Backup/s.bak")) == readFile(file)) << round;
        EXPECT_FALSE(rf.ResModified);
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

// A backup rewrites only what changed since the backup before last, which its
// hidden companion holds; a companion that is missing or was changed by anyone
// else is written whole. Every backup is one stream holding the work copy.
TEST_F(BackupTest, BackupsWriteOnlyWhatChangedSinceTheBackupBeforeLast) {
    ResultFiles rf(1, host, registryFile());
    const QString file = res("p.rsf");
    const QString bak = tmp.file("Backup/p.bak");
    const QString spare = SliceCache::SpareName(bak);
    int k = 0;
    for (; k < 60; ++k) // 13 slices
        write(rf, file, row("S", k, k), 0, k + 1, false, 3600);
    enum Expect { Whole, Part };
    struct Step {
        const char* name;
        // Runs just before the step's record is written and its backup is asked for.
        std::function<void()> before;
        Expect expect;
    };
    // The steps depend on their order, since each starts from the backup and companion the one
    // before left. A backup is written into the companion and the two then trade names, so damage
    // to the companion shows at once, but a replaced backup only one step later.
    const std::vector<Step> steps{
        {"first backup", [] {}, Whole},
        {"no companion yet", [] {}, Whole},
        {"companion from the backup before last", [] {}, Part},
        {"again", [] {}, Part},
        {"companion changed by someone else", [&] { QFile f(spare); f.open(QIODevice::Append); f.write("x"); }, Whole},
        {"companion removed", [&] { QFile::remove(spare); }, Whole},
        {"after a whole one", [] {}, Part},
        {"backup replaced by another program",
         [&] {
             // The contents are equal but the file is another one, so it has to be recognised by
             // more than what it holds.
             tmp.write("Backup/copy", readFile(bak));
             // QFile::rename does not overwrite an existing file, so the name must be free first.
             QFile::remove(bak);
             QFile::rename(tmp.file("Backup/copy"), bak);
         },
         Part},
        {"the replaced backup became the companion", [] {}, Whole},
        {"and back to parts", [] {}, Part},
        // A save leaves the backup and its companion in step.
        {"after a save", [&] { rf.CurrentResFile = file; rf.SaveResultFile(file); }, Part},
        {"after a save and a backup", [] {}, Part},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        // Appends one record in each step, so there is something to back up and the backup before
        // always holds one record fewer.
        write(rf, file, row("N", k, k), 0, k + 1, false, 3600);
        ++k;
        rf.BackupResultFile(file);
        rf.WaitForBackup();
        EXPECT_TRUE(dialogs.shown.empty());
        const qint64 size = QFileInfo(bak).size();
        // Compares bytes written with the compressed size: a whole backup writes all of them, a
        // partial one must stay under a quarter.
        const qint64 written = SliceCache::Find(WorkCopyName(file))->LastWritten();
        if (step.expect == Whole)
            EXPECT_EQ(written, size);
        else
            EXPECT_LT(written, size / 4);
        // bzip2 itself checks the stream, so a file patched in place must still have valid
        // checksums throughout.
        EXPECT_EQ(QProcess::execute("bzip2", {"-t", bak}), 0);
        EXPECT_TRUE(toolExpand(bak) == readFile(WorkCopyName(file)));
    }
    // The companion is the backup before last, whole as well.
    EXPECT_EQ(QProcess::execute("bzip2", {"-t", spare}), 0);
    // After 12 steps k is 72 and the work copy holds 72 records; the companion is one backup
    // behind and holds 71.
    EXPECT_EQ(toolExpand(spare).size(), 32 + (k - 1) * R);
}

// The companion is written in place: a second name of another file planted there
// (a hard link) or in the backup's place is let go, never written through, and
// the names trade places in the backup folder itself.
TEST_F(BackupTest, ACompanionOrBackupWithASecondNameIsNeverWrittenThrough) {
    ResultFiles rf(1, host, registryFile());
    const QString file = res("h.rsf");
    const QString bak = tmp.file("Backup/h.bak");
    const QString spare = SliceCache::SpareName(bak);
    const QByteArray mine("a file of the user's own, not to be written");
    for (int k = 0; k < 30; ++k)
        write(rf, file, row("S", k, k), 0, k + 1, false, 3600);
    for (const QString& name : {spare, bak}) {
        SCOPED_TRACE(name.toStdString());
        const QString other = tmp.file("other-" + QFileInfo(name).fileName());
        tmp.write(QFileInfo(other).fileName(), mine);
        // The name has to be free for the link. On the first pass no backup has been made yet, and
        // the unchecked result lets that go by.
        QFile::remove(name);
        ASSERT_EQ(::link(QFile::encodeName(other).constData(), QFile::encodeName(name).constData()), 0);
        // One round is not enough: a file planted as the backup becomes the companion after the
        // first, and would be written to only in the second.
        for (int round = 0; round < 3; ++round) {
            write(rf, file, row("N", round, round), 0, 1 + round, true, 3600);
            rf.BackupResultFile(file);
            rf.WaitForBackup();
            EXPECT_TRUE(dialogs.shown.empty());
            // Both names lead to the same file, so a write through the planted one would show up
            // here.
            EXPECT_EQ(readFile(other), mine) << round;
            EXPECT_TRUE(toolExpand(bak) == readFile(WorkCopyName(file))) << round;
        }
    }
}

TEST_F(BackupTest, MissingWorkCopyIsReportedAtOnce) {
    ResultFiles rf(1, host, registryFile());
    // The exception comes from the request itself, on the caller's side, and not as a message at a
    // later wait.
    EXPECT_THROW(rf.BackupResultFile(res("none.rsf")), RecordError);
}

} // namespace
