/*
 * Exercises ResultFiles, which keeps a run's results in an uncompressed work copy (.~rsf) beside a
 * bzip2 file (.rsf). A row becomes a TResPointRec of fixed size R at a place given by its record
 * number. Saving compresses the work copy and makes a backup, and loading expands the file again
 * and turns the records back into tree rows. The cases share a temporary folder, a host, scripted
 * dialogs and a registry of open files through the fixture, so inputs and answers must be queued
 * before the call that asks for them. The last test adds rows through a different run record.
 */
#include "analysis/results/SliceCache.h"
#include "ResultFixture.h"
#include "common/CheckActionForms.h"

#include "analysis/results/ResultPaths.h"
#include "records/RecordBytes.h"
#include "records/RecordError.h"
#include "records/TVTypesLib.h"

#include <QTimer>

using namespace tav;
using namespace tav::test;

namespace {

// Sizes below are built from this: a work copy is a 32-byte header followed by whole records, so n
// records take 32 + n * R bytes and record k starts at 32 + (k - 1) * R.
constexpr qint64 R = TResPointRec::Size;

// Adds one helper to the shared fixture; res(), row(), write(), host, dialogs and tmp come from
// the base class.
class ResultFilesTest : public ResultTest {
protected:
    // A sample with `runs` replicates written as the run writes them: the sample row
    // appended with the first run and rewritten after each further one.
    void writeSample(ResultFiles& rf, const QString& file, int& nextId, int runs) {
        // The sample takes its number before its replicates do, so it stays the first record of
        // its group. With nextId 1 and three runs the sample is record 1, the replicates are 2, 3
        // and 4, and nextId ends at 5.
        const int sampleId = nextId++;
        for (int r = 1; r <= runs; ++r) {
            // The overwrite flag is false for the first run, which appends the record, and true
            // afterwards, which rewrites it in place. The value grows with r, so the sample row
            // ends up holding that of the last run.
            write(rf, file, row("S", 1.0 * r, 0.5), 0, sampleId, r > 1);
            write(rf, file, row("rep", 1.0 * r, 0.5), 1, nextId++);
        }
    }
};

TEST_F(ResultFilesTest, FirstRecordCreatesTheHeaderWithTheCreatorBlock) {
    ResultFiles rf(1, host, registryFile());
    write(rf, res("a.rsf"), row("S1", 1, 2), 0, 1);
    const QByteArray w = readFile(res("a.~rsf"));
    ASSERT_EQ(w.size(), 32 + R);
    // A length byte of 8, eight characters and two zero bytes make 11. The length is passed
    // explicitly because a QByteArray made from the bare literal would end at the first zero.
    EXPECT_EQ(w.left(11), QByteArray("\x08Version9\0\0", 11));
    // The creator block fills the rest of the header: a length byte, five characters and 15 zeros
    // are 21 bytes, and 11 + 21 = 32. The literal is split after \x05 because the hex escape would
    // otherwise take in the "a" of the name.
    EXPECT_EQ(w.mid(11, 21), QByteArray("\x05" "alice", 6) + QByteArray(15, '\0'));
    EXPECT_TRUE(rf.ResModified);
    TResPointRec rec;
    rec.read(w.constData() + 32);
    EXPECT_EQ(rec.rName.str(), "S1");
    EXPECT_EQ(rec.rNodeID, 0);
    EXPECT_EQ(rec.rNumRawData, 10);
    EXPECT_FLOAT_EQ(rec.rRawData[3].YValues, 1.5f);
    EXPECT_EQ(rec.rMass, -1);
    EXPECT_EQ(rec.rMethod.MthName.str(), "Method A");
}

TEST_F(ResultFilesTest, OverwritingRecordKChangesOnlyItsBytes) {
    ResultFiles rf(1, host, registryFile());
    for (int k = 1; k <= 5; ++k)
        write(rf, res("a.rsf"), row(QString("S%1").arg(k), k, k), 0, k);
    const QByteArray before = readFile(res("a.~rsf"));
    ASSERT_EQ(before.size(), 32 + 5 * R);
    write(rf, res("a.rsf"), row("changed", 9, 9), 0, 3, true);
    const QByteArray after = readFile(res("a.~rsf"));
    ASSERT_EQ(after.size(), before.size());
    // Record 3 starts after the header and two records. The bytes before it and those after it are
    // compared separately, so a write that spills over on either side shows up.
    const qint64 from = 32 + 2 * R, to = 32 + 3 * R; // bytes from .. to - 1
    EXPECT_EQ(after.left(from), before.left(from));
    EXPECT_EQ(after.mid(to), before.mid(to));
    EXPECT_NE(after.mid(from, R), before.mid(from, R));
    // A record number that exists overwrites even without the flag.
    write(rf, res("a.rsf"), row("again", 9, 9), 0, 2, false);
    EXPECT_EQ(readFile(res("a.~rsf")).size(), before.size());
}

TEST_F(ResultFilesTest, BadInputWritesNothing) {
    ResultFiles rf(1, host, registryFile());
    write(rf, res("a.rsf"), row("S1", 1, 2), 0, 1);
    const QByteArray before = readFile(res("a.~rsf"));
    TTreeItem bad = row("S2", 1, 2);
    // Text that does not convert to a number makes the conversion raise before any byte reaches
    // the work copy.
    bad.Attribute7 = "high";
    EXPECT_THROW(write(rf, res("a.rsf"), bad, 0, 2), ConvertError);
    // 3601 raw data points are one more than the 3600 that other tests here store without an
    // error.
    EXPECT_THROW(write(rf, res("a.rsf"), row("S2", 1, 2), 0, 2, false, 3601), std::out_of_range);
    // With one record in the file, number 5 would start at 32 + 4 * R and leave records 2 to 4
    // undefined, so the overwrite flag does not help it.
    EXPECT_THROW(write(rf, res("a.rsf"), row("S2", 1, 2), 0, 5, true), std::out_of_range); // would leave a gap
    EXPECT_EQ(readFile(res("a.~rsf")), before);

    // Refused as the first row of a new file: the work copy holds its header and loads.
    EXPECT_THROW(write(rf, res("n.rsf"), bad, 0, 1), ConvertError);
    // A refused first row still leaves the 32-byte header behind, the same bytes as the header of
    // a.~rsf.
    EXPECT_EQ(readFile(res("n.~rsf")), before.left(32));
    ResultFiles other(2, host, registryFile());
    ASSERT_TRUE(other.LoadResultFile(res("n.rsf")));
    // CountNodes includes the root, so 1 means a tree without result rows; the counts below are
    // therefore the number of records plus one.
    EXPECT_EQ(other.Tree().CountNodes(), 1);
}

TEST_F(ResultFilesTest, AppendAfterACutRecordWritesOverIt) {
    ResultFiles rf(1, host, registryFile());
    write(rf, res("a.rsf"), row("S1", 1, 2), 0, 1);
    QFile f(res("a.~rsf"));
    ASSERT_TRUE(f.open(QIODevice::Append));
    // Leaves the file at 32 + R + 100 bytes, which is no whole number of records.
    f.write(QByteArray(100, 'x')); // a crash in the middle of a record
    f.close();
    write(rf, res("a.rsf"), row("S2", 1, 2), 0, 2);
    // Record 2 must start at 32 + R, on top of the 100 stray bytes. Appending at the end of the
    // file instead would give 32 + 2 * R + 100 and shift this record and those after it.
    EXPECT_EQ(readFile(res("a.~rsf")).size(), 32 + 2 * R);
}

TEST_F(ResultFilesTest, SavedFileStartsBZh2AndTheToolGivesTheWorkCopy) {
    ResultFiles rf(1, host, registryFile());
    host.dir = tmp.file("Results");
    // NewResultsFile asks for the name, so the answer has to be queued first. It is typed without
    // folder or extension, and both are added to it.
    dialogs.inputs.enqueue("day1");
    QString name;
    ASSERT_TRUE(rf.NewResultsFile(name, true));
    EXPECT_EQ(name, res("day1.rsf"));
    // Saving under the current name is a plain save, while another name is treated as Save As, so
    // the current file has to be set before the save below.
    rf.CurrentResFile = name;
    int id = 1;
    writeSample(rf, name, id, 3);
    rf.SaveResultFile(name);
    EXPECT_FALSE(rf.ResModified);
    const QByteArray packed = readFile(name);
    // A bzip2 stream starts with "BZh" and a digit for its block size; 2 means blocks of 200,000
    // bytes.
    EXPECT_EQ(packed.left(4), QByteArray("BZh2"));
    const QByteArray work = readFile(res("day1.~rsf"));
    // Three runs give four records: the sample, rewritten in place twice, and three replicates.
    EXPECT_EQ(work.size(), 32 + 4 * R);
    EXPECT_EQ(toolExpand(name), work);
    // The backup is compared with the packed file, not with the work copy: it holds the same
    // compressed bytes.
    EXPECT_EQ(readFile(tmp.file("Backup/day1.bak")), packed);
    // The busy count must be back at zero after the save, or the host would go on looking
    // occupied.
    EXPECT_EQ(host.busy, 0);
}

TEST_F(ResultFilesTest, ResultFileMadeByTheToolOpens) {
    {
        ResultFiles rf(1, host, registryFile());
        int id = 1;
        writeSample(rf, res("t.rsf"), id, 2);
    }
    const QByteArray work = readFile(res("t.~rsf"));
    // bzip2 replaces its input with a file that has .bz2 added to the name, hence the two renames.
    // Moving the work copy away also makes the load below expand the file, since an existing work
    // copy would be used as it is.
    ASSERT_TRUE(QFile::rename(res("t.~rsf"), res("t")));
    ASSERT_EQ(QProcess::execute("bzip2", {"-2", res("t")}), 0);
    ASSERT_TRUE(QFile::rename(res("t.bz2"), res("t.rsf")));
    ResultFiles rf(1, host, registryFile());
    ASSERT_TRUE(rf.LoadResultFile(res("t.rsf")));
    EXPECT_EQ(readFile(res("t.~rsf")), work);
    // Two runs make three records, and the root is the fourth node.
    EXPECT_EQ(rf.Tree().CountNodes(), 4);
}

// Opening a file written in slices keeps its blocks, so the first backup after
// one new result compresses only the slice it lies in; a file of the tool (blocks
// of another size) opens as well and keeps none.
TEST_F(ResultFilesTest, OpeningKeepsTheBlocksOfAFileWrittenInSlices) {
    constexpr int kRows = 12; // 370 KB: two whole slices and a part
    struct Case {
        const char* name;
        bool byTool;
        int keptAtOpen;
        bool changedAfterOpen = false; // the blocks are not read back from a changed file
    };
    // The three cases are a file with slices that can be kept, one whose blocks do not fit them,
    // and one that is altered on disk once its blocks are known. The last field defaults to false,
    // so two of the cases leave it out.
    for (const Case& c : {Case{"written in slices", false, 3}, Case{"made by bzip2 -2", true, 0},
                          Case{"written in slices, changed after opening", false, 3, true}}) {
        SCOPED_TRACE(c.name);
        // The two flags go into the name as 0 or 1, giving slices00, slices10 and slices01. Caches
        // are looked up by work copy path, so separate names keep the cases apart.
        const QString file = res(QString("slices%1%2.rsf").arg(c.byTool).arg(c.changedAfterOpen));
        {
            ResultFiles rf(1, host, registryFile());
            for (int k = 1; k <= kRows; ++k)
                write(rf, file, row("S", k, k), 0, k, false, 3600);
        }
        const QString work = WorkCopyName(file);
        if (c.byTool) {
            // The work copy itself becomes the input of the tool, so in this branch too none is
            // left when the file is loaded.
            ASSERT_TRUE(QFile::rename(work, res("plain")));
            ASSERT_EQ(QProcess::execute("bzip2", {"-2", res("plain")}), 0);
            ASSERT_TRUE(QFile::rename(res("plain.bz2"), file));
        } else {
            ResultFiles::CompressFile(file);
            // Without this the load would take the work copy and never read the compressed blocks.
            QFile::remove(work);
        }
        ResultFiles rf(1, host, registryFile());
        ASSERT_TRUE(rf.LoadResultFile(file));
        const auto cache = SliceCache::Find(work);
        // Find may give no cache at all, which counts the same as a cache holding no slices.
        EXPECT_EQ(cache ? cache->CachedSlices() : 0, c.keptAtOpen);
        // The rows, made as the records came out of the expansion: record 5 lies
        // across the first two slices.
        ASSERT_EQ(rf.Tree().CountNodes(), kRows + 1);
        // The first record, the one that lies across a slice boundary and the last one: a record
        // put together wrongly from two pieces would show in row 5.
        for (int k : {1, 5, kRows}) {
            const auto* it = static_cast<const TTreeItem*>(rf.TreeManager().GetItem(k));
            ASSERT_TRUE(it);
            EXPECT_EQ(it->Attribute6, ResFixed(k));
        }

        if (c.changedAfterOpen) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.seek(40);
            // Damages compressed data near the start of the file. The backup below must still
            // expand to the work copy, which it could not do if it took these bytes for a kept
            // block.
            f.write(QByteArray(2000, 'x'));
            // One more byte at the end makes the size differ too, so the change shows in more than
            // the contents.
            f.seek(f.size());
            f.write("x");
        }
        write(rf, file, row("new", 1, 1), 0, kRows + 1, false, 3600); // lies in the last slice
        if (c.keptAtOpen > 0) {
            // The new record touches one slice, so one of the three kept blocks is dropped and the
            // other two stay usable for the backup.
            EXPECT_EQ(SliceCache::Find(work)->CachedSlices(), c.keptAtOpen - 1);
        }
        rf.BackupResultFile(file);
        // The backup goes on after BackupResultFile returns, so its file may be read only after
        // this wait.
        rf.WaitForBackup();
        const QString bak = BackupName(file);
        // The -t option makes the tool check the whole stream with its checksums, which would
        // catch blocks that were joined wrongly. The next line compares the contents.
        EXPECT_EQ(QProcess::execute("bzip2", {"-t", bak}), 0);
        EXPECT_EQ(toolExpand(bak), readFile(work));
        // The cache is reached through static calls by path and is not tied to the life of rf, so
        // it is dropped by hand.
        SliceCache::Forget(work);
    }
}

// The records of a work copy are read and their rows made while the event loop
// goes on (the window paints); the tree gets every row in order.
TEST_F(ResultFilesTest, OpeningAWorkCopyKeepsTheEventLoopRunning) {
    const QString file = res("paint.rsf");
    constexpr int kRows = 600;
    {
        ResultFiles rf(1, host, registryFile());
        for (int k = 1; k <= kRows; ++k)
            write(rf, file, row(QString("S%1").arg(k), k, k), k % 3 ? 1 : 0, k, false, 3600);
    }
    // Posted before the load and again each time it is handled: handled by the event
    // loop while the load runs, also once the file is named and its rows are not in
    // the tree yet, however fast the machine is.
    ResultFiles rf(1, host, registryFile());
    // The lambda refers to itself by reference and posts a copy of itself, so look must stay alive
    // while the load runs. rf is the context object, so a call still waiting when rf is destroyed
    // goes with it.
    bool handledDuringLoad = false, loaded = false;
    std::function<void()> look = [&] {
        // Before the load no file is named, and after it the tree is full. Both conditions hold
        // together only in between, so a true result proves that the event loop ran inside the
        // load.
        if (rf.CurrentResFile == file && rf.Tree().CountNodes() == 1)
            handledDuringLoad = true;
        else if (!loaded)
            QMetaObject::invokeMethod(&rf, look, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&rf, look, Qt::QueuedConnection);
    ASSERT_TRUE(rf.LoadResultFile(file)); // the work copy is there: nothing to expand
    // Stops the chain of posts: a call handled later neither counts nor posts another one.
    loaded = true;
    EXPECT_TRUE(handledDuringLoad);
    ASSERT_EQ(rf.Tree().CountNodes(), kRows + 1);
    // The counter ends at the highest id in the file, so rows added later go on from there.
    EXPECT_EQ(rf.RunResult().rIDsCounter, kRows);
    // Every third record is a sample row, the others its replicates.
    const auto* replicate = static_cast<const TTreeItem*>(rf.TreeManager().GetItem(kRows - 1));
    const auto* sample = static_cast<const TTreeItem*>(rf.TreeManager().GetItem(kRows));
    ASSERT_TRUE(replicate && sample);
    EXPECT_EQ(replicate->Attribute4, QString("S%1").arg(kRows - 1));
    // Record 599 is a replicate, as 599 % 3 is 2, and the sample row before it is record 597,
    // which is kRows - 3. Record 600 is a sample row and has the parent id -1.
    EXPECT_EQ(replicate->GetParentId(), kRows - 3);
    EXPECT_EQ(sample->GetParentId(), -1);
}

// The rows of a file being expanded go into the tree in batches while the rest is
// expanded; those of a file that turns out cut are taken out again.
TEST_F(ResultFilesTest, OpeningShowsTheRowsAsTheyAreExpandedAndNoneOfACutFile) {
    const QString file = res("batches.rsf");
    constexpr int kRows = 600;
    {
        ResultFiles rf(1, host, registryFile());
        for (int k = 1; k <= kRows; ++k)
            write(rf, file, row(QString("S%1").arg(k), k, k), k % 3 ? 1 : 0, k, false, 3600);
        ResultFiles::CompressFile(file);
    }
    const QByteArray packed = readFile(file);
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "whole");
        // The first round leaves a work copy behind; if it stayed, the second would load it and
        // never see the cut file.
        QFile::remove(WorkCopyName(file));
        // Both rounds write the compressed file afresh from the bytes kept in packed; the cut one
        // gets the first nine tenths of them.
        tmp.write("Results/batches.rsf", cut ? packed.left(packed.size() * 9 / 10) : packed);
        ResultFiles rf(1, host, registryFile());
        int partial = 0; // rounds of the event loop that saw some of the rows, still expanding
        QTimer look;
        // A round counts when some but not all rows are in the tree and the work copy does not yet
        // have its name, which it gets only when the expansion is done.
        QObject::connect(&look, &QTimer::timeout, [&] {
            const int n = rf.Tree().CountNodes() - 1;
            partial += n > 0 && n < kRows && !QFile::exists(WorkCopyName(file));
        });
        // A timer with an interval of zero fires each time the event loop has handled its waiting
        // events, so it samples the tree as often as the load lets the loop run.
        look.start(0);
        if (cut) {
            EXPECT_THROW(rf.LoadResultFile(file), RecordError);
            // Rows may already have been shown when the cut is found. They must be gone again and
            // the id counter back at 0, or the next file would start on top of them.
            EXPECT_EQ(rf.Tree().CountNodes(), 1);
            EXPECT_EQ(rf.RunResult().rIDsCounter, 0);
            continue;
        }
        ASSERT_TRUE(rf.LoadResultFile(file));
        EXPECT_GT(partial, 0);
        ASSERT_EQ(rf.Tree().CountNodes(), kRows + 1);
        EXPECT_EQ(rf.RunResult().rIDsCounter, kRows);
        const auto* replicate = static_cast<const TTreeItem*>(rf.TreeManager().GetItem(kRows - 1));
        ASSERT_TRUE(replicate);
        EXPECT_EQ(replicate->Attribute4, QString("S%1").arg(kRows - 1));
        EXPECT_EQ(replicate->GetParentId(), kRows - 3);
    }
}

TEST_F(ResultFilesTest, ResultRowsComeBackAsSampleRowsWithReplicates) {
    {
        ResultFiles rf(1, host, registryFile());
        int id = 1;
        writeSample(rf, res("r.rsf"), id, 2); // ids 1, 2, 3
        // A sample row of type Cal whose name and value both read like a blank. It covers the case
        // where the text must not be changed into something else on the way back.
        TTreeItem cal = row("Blank1", 0, 0.1);
        cal.Attribute3 = "Cal";
        cal.Attribute6 = "Blank1";
        write(rf, res("r.rsf"), cal, 0, 4);
        TTreeItem rep = row("Blank2", 0, 0.1);
        // The row is named Blank2 but its value says BLANKM. It comes back as "BlankM", so the
        // value decides, not the name, and it is matched without regard to case and shown in one
        // fixed spelling.
        rep.Attribute6 = "BLANKM";
        rep.Attribute14 = "0.5";
        rep.Attribute15 = "25";
        rep.Attribute16 = "50";
        rep.Attribute17 = "0.001";
        rep.Attribute18 = "1.5";
        write(rf, res("r.rsf"), rep, 1, 5);
        rf.CurrentResFile = res("r.rsf");
        rf.SaveResultFile(res("r.rsf"));
    }
    // Forces the load to go through the compressed file, so the whole way from row to record to
    // packed file and back is tested.
    QFile::remove(res("r.~rsf"));
    ResultFiles rf(2, host, registryFile());
    ASSERT_TRUE(rf.LoadResultFile(res("r.rsf")));
    EXPECT_TRUE(QFile::exists(res("r.~rsf")));
    EXPECT_EQ(ResultFileCreator(), "alice");
    EXPECT_EQ(host.caption, "Tavorine - " + res("r.rsf"));
    TTree& t = rf.Tree();
    // Records 1 to 5 and the root. The sample with two replicates and the Cal row with one make
    // two children of the root.
    ASSERT_EQ(t.CountNodes(), 6);
    const TZQRTreeNode* root = t.RootNode();
    ASSERT_EQ(root->CountChildren(), 2);
    const TZQRTreeNode* s = root->GetChild(0);
    ASSERT_EQ(s->CountChildren(), 2);
    for (int i = 1; i <= 5; ++i) {
        auto* item = static_cast<TTreeItem*>(t.GetNodeByIndex(i)->Item());
        // Walking the tree by index gives the order of the records, and a row's id and name are
        // its record number.
        EXPECT_EQ(item->FItemId, i);
        EXPECT_EQ(item->ItemName, QString::number(i));
    }
    auto* sample = static_cast<TTreeItem*>(s->Item());
    auto* rep1 = static_cast<TTreeItem*>(s->GetChild(0)->Item());
    EXPECT_EQ(sample->Attribute6, "2.000000"); // rewritten after run 2
    EXPECT_EQ(sample->Attribute20, "Method A");
    EXPECT_EQ(sample->Attribute24, NameOf(CalUnits, 1));
    EXPECT_EQ(sample->MeasureMode, "Height");
    // Method and units are shown on the sample row; its replicates carry kNoValue in those
    // columns.
    EXPECT_EQ(rep1->Attribute20, kNoValue);
    EXPECT_EQ(rep1->Attribute24, kNoValue);
    EXPECT_EQ(rep1->Attribute7, "0.500000");
    // Fields that writeSample left alone read as kNoValue. The blank's replicate, where they were
    // filled in, shows them again below, some in a fixed format: "0.001" becomes "0.001000" and
    // "1.5" becomes "1.50".
    EXPECT_EQ(rep1->Attribute14, kNoValue);
    EXPECT_EQ(rep1->Attribute17, kNoValue);
    EXPECT_DOUBLE_EQ(rep1->Attribute21, 45000.5);
    auto* calRow = static_cast<TTreeItem*>(root->GetChild(1)->Item());
    EXPECT_EQ(calRow->Attribute6, "Blank1"); // a Cal sample row named like a blank shows its name
    auto* blankRep = static_cast<TTreeItem*>(root->GetChild(1)->GetChild(0)->Item());
    EXPECT_EQ(blankRep->Attribute6, "BlankM");
    EXPECT_EQ(blankRep->Attribute14, "0.5");
    EXPECT_EQ(blankRep->Attribute15, "25");
    EXPECT_EQ(blankRep->Attribute16, "50");
    EXPECT_EQ(blankRep->Attribute17, "0.001000");
    EXPECT_EQ(blankRep->Attribute18, "1.50");
    EXPECT_EQ(blankRep->Attribute22, kNoValue);
    EXPECT_EQ(rf.RunResult().rIDsCounter, 5);
    // The last sample row, record 4, stays the current parent, so a replicate added next would
    // belong to it.
    EXPECT_EQ(rf.RunResult().rParentId, 4);
}

TEST_F(ResultFilesTest, ReplicateConcentrationCodesReadAsBlankNames) {
    // Blanks are stored as reserved negative values, for example -1996 for Blank1 and -6996 for
    // BlankM. The value -7996 follows the same pattern but is no code, so it must show as a plain
    // number.
    const struct {
        float conc;
        const char* text;
    } cases[] = {{-1996, "Blank1"}, {-2996, "Blank2"}, {-3996, "Blank3"}, {-4996, "Blank4"},
                 {-5996, "Blank5"}, {-6996, "BlankM"}, {-7996, "-7996.000000"}, {1.25f, "1.250000"}};
    for (const auto& c : cases) {
        auto rec = std::make_unique<TResPointRec>();
        rec->rNodeID = 1;
        rec->rConc = c.conc;
        // With an rSD of -1 both Attribute17 and Attribute18 come back as kNoValue rather than as
        // numbers.
        rec->rSD = -1;
        TTreeItem item;
        FillResultRow(item, *rec);
        EXPECT_EQ(item.Attribute6, c.text) << c.conc;
        EXPECT_EQ(item.Attribute17, kNoValue);
        EXPECT_EQ(item.Attribute18, kNoValue);
        float back = 0;
        // The call needs its class name: the new variable is already in scope in its own
        // initializer, so a bare row would mean the variable and not the function.
        TTreeItem row = ResultTest::row("x", 0, 0);
        row.Attribute6 = item.Attribute6;
        RowToRecord(row, *rec);
        // The text must convert back to the same stored value, or saving a row that was read from
        // a file would change its concentration.
        EXPECT_FLOAT_EQ(rec->rConc, c.conc) << c.text;
        (void)back;
    }
}

// A check row's action goes into the 20-character ID of its record and comes
// back whole in the results grid, for every form the check dialog writes; other
// IDs are kept (and cut) as they always were.
TEST_F(ResultFilesTest, CheckActionsComeBackWholeFromTheirRecords) {
    const QStringList actions = test::CheckActionForms();
    for (int i = 0; i < actions.size(); ++i) {
        TTreeItem row = ResultTest::row("q", 0, 0);
        // The row type matters as much as the text: an action is stored in short form and spelled
        // out again only for check rows.
        row.Attribute3 = test::CheckRowTypeFor(i);
        row.Attribute5 = actions[i];
        TResPointRec rec;
        RowToRecord(row, rec);
        TTreeItem shown;
        FillResultRow(shown, rec);
        EXPECT_EQ(shown.Attribute5, actions[i]) << row.Attribute3.toStdString();
    }
    // "R2 + Repeat from: 3x2" has 21 characters, so on a Sample row the last one is lost. Short
    // forms on Sample and Cal rows are shown as typed, not spelled out. The QC text stops after
    // the "x", is no complete action and so stays as it is.
    const struct {
        const char* type;
        const char* id;
        const char* shown;
    } others[] = {{"Sample", "R2 + Repeat from: 3x2", "R2 + Repeat from: 3x"},
                  {"Sample", "R2+Repeat:3x2", "R2+Repeat:3x2"},
                  {"Cal", "Repeat:3x2", "Repeat:3x2"},
                  {"QC", "R2 + Repeat from: 3x", "R2 + Repeat from: 3x"}};
    for (const auto& c : others) {
        TTreeItem row = ResultTest::row("s", 0, 0);
        row.Attribute3 = c.type;
        row.Attribute5 = c.id;
        TResPointRec rec;
        RowToRecord(row, rec);
        TTreeItem shown;
        FillResultRow(shown, rec);
        EXPECT_EQ(shown.Attribute5, c.shown) << c.id;
    }
}

// A check action no record can keep, even in its short form, is refused as the
// sequence save refuses it, before anything is written: never stored cut ("Run
// it again: repeat", which would read back as a repeat from row 1). Other rows'
// IDs are cut as they always were.
TEST_F(ResultFilesTest, CheckActionsNoRecordCanKeepAreRefused) {
    ResultFiles rf(1, host, registryFile());
    write(rf, res("r.rsf"), row("first", 1, 2), 0, 1);
    const QString work = WorkCopyName(res("r.rsf"));
    // What counts is the length of the short form. "R200+Repeat:200x200" has 19 characters and
    // fits, while "R12345+Repeat:12345x12345" has 25 and does not. "R123456789012345 + Abort"
    // still has 22 without its blanks. The type "rpd" in small letters is a check row as well, and
    // the same text that is refused for QC passes for Sample.
    const struct {
        const char* type;
        const char* id;
        bool refused;
    } cases[] = {
        {"QC", "Run it again: repeat from: 3", true},
        {"QC + IBSUB", "R1 + Repeat from: 3x2 at once", true},
        {"Reslope", "R12345 + Repeat from: 12345x12345", true},
        {"rpd", "R123456789012345 + Abort", true},
        {"QC", "R200 + Repeat from: 200x200", false},
        {"Sample", "Run it again: repeat from: 3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        TTreeItem item = row("q", 1, 2);
        item.Attribute3 = c.type;
        item.Attribute5 = c.id;
        auto rec = std::make_unique<TResPointRec>();
        // A marker that shows whether RowToRecord touches the ID before it raises; the check after
        // the catch expects it unchanged.
        rec->rID = "before";
        // Taken afresh for each case through a file that is closed again when the lambda returns,
        // so it is not open while the write below runs.
        const QByteArray before = [&] {
            QFile f(work);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // For the two accepted cases it is enough that the conversion does not raise.
        if (!c.refused) {
            RowToRecord(item, *rec);
            continue;
        }
        // A plain try is used because the text of the error is checked as well as its type.
        try {
            RowToRecord(item, *rec);
            ADD_FAILURE() << "kept";
        } catch (const RecordError& e) {
            EXPECT_EQ(e.text(), QStringLiteral("'%1' is too long to be stored (at most 20 characters)").arg(c.id));
        }
        EXPECT_EQ(rec->rID.str(), "before");
        // Record 2 would be appended after the first row, so a write that began before the check
        // would make the file longer.
        EXPECT_THROW(write(rf, res("r.rsf"), item, 0, 2), RecordError);
        QFile f(work);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before) << "nothing written";
    }
}

// Check rows whose actions an older version cut are named in one message when
// the file is opened, and check rows holding another text for what it is; an
// action read whole is never named. The file opens whole all the same.
TEST_F(ResultFilesTest, CutCheckActionsOfAnOlderFileAreNamedOnOpening) {
    // A row's place in this table is its record number, and the messages checked below name the
    // rows by it. The texts of rows 1, 2, 3, 4, 6 and 8 are exactly 20 characters long, so length
    // alone cannot decide which of them were cut.
    const struct {
        const char* type;
        const char* id;
        int node;
    } rows[] = {
        {"QC", "R2 + Repeat from: 3x", 0},        // named: cut
        {"----", "R2 + Repeat from: 3x", 1},      // its replicate: no check row
        {"Sample", "R1 + Repeat from: 12", 0},   // no check row
        {"QC2", "R1 + Repeat from: 12", 0},      // whole as it stands
        {"Reslope", "R1 + Repeat from: 1x2", 0},  // whole (short form in the record)
        {"rpd", "R100 + Repeat from: ", 0},      // named: cut
        {"QC", "Lot 7", 0},                       // named: no action
        {"QC + IBSUB", "Sample 12345 diluted", 0}, // named: no action, though it fills the field
    };
    {
        ResultFiles rf(1, host, registryFile());
        int id = 1;
        for (const auto& r : rows) {
            TTreeItem item = row("q", 10, 100);
            item.Attribute3 = r.type;
            item.Attribute5 = r.id;
            write(rf, res("old.rsf"), item, r.node, id++);
        }
        rf.CurrentResFile = res("old.rsf");
        rf.SaveResultFile(res("old.rsf"));
    }
    QFile::remove(res("old.~rsf"));
    // Drops what was shown during the writing and saving, so the count below belongs to the load
    // alone.
    dialogs.shown.clear();
    ResultFiles rf(1, host, registryFile());
    ASSERT_TRUE(rf.LoadResultFile(res("old.rsf")));
    EXPECT_EQ(rf.Tree().CountNodes(), 1 + int(std::size(rows)));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].type, MsgType::Warning);
    const QString text = dialogs.shown[0].text;
    EXPECT_TRUE(text.contains(res("old.rsf"))) << text.toStdString();
    // The expected text runs from the heading to the blank line that ends this part, so a further
    // row named between or after rows 1 and 6 would make the check fail.
    EXPECT_TRUE(text.contains("Please enter them again:\nRow 1: \"R2 + Repeat from: 3x\"\nRow 6: \"R100 + Repeat "
                              "from: \"\n\n"))
        << text.toStdString();
    // Matching the end of the message proves that nothing follows row 8 and that rows 7 and 8
    // stand together in their own part.
    EXPECT_TRUE(text.endsWith("Please check them:\nRow 7: \"Lot 7\" is no check action\nRow 8: \"Sample 12345 "
                              "diluted\" is no check action"))
        << text.toStdString();
}

// An older version wrote an action that fills the field in its long form
// ("R10 + Repeat from: 1", perhaps cut from "...: 12x3"): named on opening as
// possibly cut, in its own words beside the cut rows, until the file is saved
// in the current layout; from then on only the cut rows are named. A file
// opened and closed without a save names them again.
TEST_F(ResultFilesTest, PossiblyCutCheckActionsAreNamedUntilTheFileIsSaved) {
    const struct {
        const char* type;
        const char* id; // as an older version stored it
    } rows[] = {
        {"QC", "R10 + Repeat from: 1"},   // possibly cut
        {"QC2", "R2 + Repeat from: 3x"},  // cut
        {"Reslope", "Repeat from: 12x345"},  // whole, shorter than the field
        {"RPD", "R1 + Repeat from: 12"},  // possibly cut
        {"Sample", "R1 + Repeat from: 12"}, // no check row
    };
    {
        ResultFiles rf(1, host, registryFile());
        int id = 1;
        for (const auto& r : rows) {
            TTreeItem item = row("q", 10, 100);
            item.Attribute3 = r.type;
            // A harmless action that the write accepts. The real text is patched in afterwards,
            // because the normal write would shorten "R10 + Repeat from: 1" and the case under
            // test would be lost.
            item.Attribute5 = "Abort";
            write(rf, res("old.rsf"), item, 0, id);
            // The bytes an older version wrote: the text as it was.
            rf.PatchResultRecord(res("old.rsf"), id++, [&](char* b) {
                // ShortString<20> writes the field at its place within the record, so the rest of
                // the record stays as the write left it.
                ShortString<20>(QString::fromLatin1(r.id)).write(b, ResLayout<9>::rID);
            });
        }
        rf.CurrentResFile = res("old.rsf");
        rf.SaveResultFile(res("old.rsf"));
    }
    const QString cutPart = "Please enter them again:\nRow 2: \"R2 + Repeat from: 3x\"";
    const QString possiblyPart = "fill all 20 characters of their field: they may have been cut from longer ones "
                                 "by an older version. They run as they read; please check them once (saved in the "
                                 "current layout, they are not named again):\nRow 1: \"R10 + Repeat from: 1\"\n"
                                 "Row 4: \"R1 + Repeat from: 12\"";
    // Opened (the work copy expanded anew, or taken as it is) and checked.
    const auto open = [&](bool expand, bool save) {
        if (expand)
            QFile::remove(res("old.~rsf"));
        dialogs.shown.clear();
        ResultFiles rf(1, host, registryFile());
        EXPECT_TRUE(rf.LoadResultFile(res("old.rsf")));
        for (int i = 0; i < int(std::size(rows)); ++i) {
            const auto* item = static_cast<const TTreeItem*>(rf.RunResult().rTreeManager->GetItem(i + 1));
            EXPECT_EQ(item ? item->Attribute5 : QString(), rows[i].id);
        }
        // Read before the save, so that messages from saving or closing are not mixed with those
        // from the load.
        const QStringList shown = dialogs.texts();
        if (save)
            rf.SaveResultFile(res("old.rsf"));
        rf.CloseResultFile(false);
        return shown;
    };
    // The first round leaves the work copy that the second one opens. Neither saves, so both must
    // give the same message.
    for (const bool expand : {true, false}) {
        SCOPED_TRACE(expand ? "expanded" : "work copy");
        const QStringList shown = open(expand, false);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].contains(cutPart)) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(possiblyPart)) << shown[0].toStdString();
    }
    // Saved once: only the cut row is named from then on, the actions read the same.
    open(false, true);
    for (const bool expand : {true, false}) {
        SCOPED_TRACE(expand ? "expanded after the save" : "work copy after the save");
        const QStringList shown = open(expand, false);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].contains(cutPart)) << shown[0].toStdString();
        EXPECT_FALSE(shown[0].contains("fill all 20 characters")) << shown[0].toStdString();
    }
    const QByteArray w = readFile(res("old.~rsf"));
    ASSERT_EQ(w.size(), 32 + qint64(std::size(rows)) * R);
    // Record numbers start at 1, so record 2 is read from 32 + R plus the place of rID in the
    // layout.
    const auto storedId = [&](int recNo) {
        ShortString<20> id;
        id.read(w.constData() + 32 + (recNo - 1) * R, ResLayout<9>::rID);
        return id.str();
    };
    // Only rows 1 and 4 are rewritten. Row 2 is no complete action and stays as it was, so it is
    // named again; row 3 has 19 characters and keeps its long form; row 5 is no check row.
    EXPECT_EQ(storedId(1), "R10+Repeat:1");
    EXPECT_EQ(storedId(2), "R2 + Repeat from: 3x");
    EXPECT_EQ(storedId(3), "Repeat from: 12x345");
    EXPECT_EQ(storedId(4), "R1+Repeat:12");
    EXPECT_EQ(storedId(5), "R1 + Repeat from: 12");
}

TEST_F(ResultFilesTest, FileOpenInTheOtherProgramIsRefused) {
    tmp.write("Results/x.rsf", "whatever");
    const struct {
        int slot;
        const char* key;
        QString value;
    } cases[] = {
        {1, "Editor", res("X.RSF")},
        {1, "Tavorine2", res("x.rsf")},
        {2, "Tavorine1", res("x.Rsf")},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty registry; otherwise the entry of the case before could be
        // the one that refuses the file.
        QFile::remove(registryFile());
        OpenFileRegistry reg(registryFile());
        reg.Update([&](IniFile& ini) {
            ini.WriteString("ActiveFiles", c.key, c.value);
            // The slot's own entry is filled with an older name, so that the check below can show
            // that a refused load clears it.
            ini.WriteString("ActiveFiles", c.slot == 1 ? "Tavorine1" : "Tavorine2", "old.rsf");
        });
        dialogs.shown.clear();
        ResultFiles rf(c.slot, host, registryFile());
        EXPECT_FALSE(rf.LoadResultFile(res("x.rsf"))) << c.key;
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown[0].text, "File already in use by other application.");
        EXPECT_EQ(dialogs.shown[0].caption, "File Access Error");
        EXPECT_EQ(dialogs.shown[0].type, MsgType::Error);
        EXPECT_EQ(reg.ActiveFile(c.slot == 1 ? "Tavorine1" : "Tavorine2"), "");
        EXPECT_TRUE(rf.CurrentResFile.isEmpty());
        // The refusal comes before any expansion. The content is no bzip2 stream either, so an
        // attempt to read it would end in an error instead of a plain false.
        EXPECT_FALSE(QFile::exists(res("x.~rsf")));
    }
}

TEST_F(ResultFilesTest, LoadRegistersTheFileOnce) {
    ResultFiles rf(1, host, registryFile());
    write(rf, res("a.rsf"), row("S1", 1, 2), 0, 1);
    ResultFiles::CompressFile(res("a.rsf"));
    ASSERT_TRUE(rf.LoadResultFile(res("a.rsf")));
    rf.CloseResultFile(false);
    ASSERT_TRUE(rf.LoadResultFile(res("A.rsf").replace("A.rsf", "a.rsf")));
    const IniFile ini = OpenFileRegistry(registryFile()).Read();
    // Opening the same file twice leaves one entry in the list, and the slot names it as active
    // again after the close in between.
    EXPECT_EQ(OpenFileRegistry::ListedFiles(ini, "Tavorine"), QStringList{res("a.rsf")});
    EXPECT_EQ(ini.ReadString("ActiveFiles", "Tavorine1", ""), res("a.rsf"));
}

// What the close may make whole wherever it lies: the files the slot created,
// opened and saved under a new name, and nothing refused or only listed by others.
TEST_F(ResultFilesTest, FilesOpenedThisRunAreTheCreatedOpenedAndSavedAs) {
    ResultFiles rf(1, host, registryFile());
    host.dir = tmp.file("Results");
    // One file is merely listed and one is active in the editor. Neither may turn up in the
    // result, although the second is asked for further down.
    OpenFileRegistry(registryFile()).Update([&](IniFile& ini) {
        OpenFileRegistry::AddListed(ini, "Tavorine", res("others.rsf"));
        ini.WriteString("ActiveFiles", "Editor", res("edited.rsf"));
    });
    dialogs.inputs.enqueue("day1");
    QString name;
    ASSERT_TRUE(rf.NewResultsFile(name, true));
    rf.CurrentResFile = name;
    int id = 1;
    writeSample(rf, name, id, 1);
    ASSERT_TRUE(rf.SaveResultFile(res("day2.rsf")));
    // This folder is not that of the current file, so the file is copied and the slot goes on with
    // day2.rsf; the copy still counts as made by this run.
    ASSERT_TRUE(rf.SaveResultFile(tmp.file("elsewhere.rsf")));
    rf.CloseResultFile(false);
    // Writing records alone does not open a file; old.rsf joins the list through the load below.
    write(rf, res("old.rsf"), row("S1", 1, 2), 0, 1);
    ResultFiles::CompressFile(res("old.rsf"));
    ASSERT_TRUE(rf.LoadResultFile(res("old.rsf")));
    tmp.write("Results/edited.rsf", "whatever");
    EXPECT_FALSE(rf.LoadResultFile(res("edited.rsf")));
    // The order is that in which the files were created, saved or opened, with each name once.
    EXPECT_EQ(rf.OpenedThisRun(),
              (QStringList{res("day1.rsf"), res("day2.rsf"), tmp.file("elsewhere.rsf"), res("old.rsf")}));
}

TEST_F(ResultFilesTest, ExistingWorkCopyIsUsedWithoutExpanding) {
    ResultFiles rf(1, host, registryFile());
    write(rf, res("a.rsf"), row("S1", 1, 2), 0, 1);
    // The content could not be expanded, so the load can succeed only by leaving the compressed
    // file unread.
    tmp.write("Results/a.rsf", "not even bzip2");
    ASSERT_TRUE(rf.LoadResultFile(res("a.rsf")));
    EXPECT_EQ(rf.Tree().CountNodes(), 2);
}

TEST_F(ResultFilesTest, CutResultFileIsUnexpectedFormatAndLeavesNoWorkCopy) {
    ResultFiles rf(1, host, registryFile());
    for (int k = 1; k <= 3; ++k)
        write(rf, res("a.rsf"), row("S", k, k), 0, k);
    ResultFiles::CompressFile(res("a.rsf"));
    const QByteArray packed = readFile(res("a.rsf"));
    QFile::remove(res("a.~rsf"));
    // Two thirds of the stream: it begins properly and breaks off, so the error comes up during
    // the expansion.
    tmp.write("Results/a.rsf", packed.left(packed.size() * 2 / 3));
    try {
        rf.LoadResultFile(res("a.rsf"));
        FAIL() << "no error";
    } catch (const RecordError& e) {
        EXPECT_EQ(e.text(), "Unexpected file format");
    }
    EXPECT_FALSE(QFile::exists(res("a.~rsf")));
    // The folder holds nothing but the file itself, so a partly expanded file under a temporary
    // name would fail the check too.
    EXPECT_EQ(QDir(host.dir).entryList(QDir::Files), QStringList{"a.rsf"});
    // It is not open: nothing is written, saved or backed up in its name, and the
    // other program may take it.
    EXPECT_TRUE(rf.CurrentResFile.isEmpty());
    EXPECT_TRUE(OpenFileRegistry(registryFile()).ActiveFile("Tavorine1").isEmpty());
}

TEST_F(ResultFilesTest, FailedSaveKeepsTheFlagAndTheLastGoodBackup) {
    ResultFiles rf(1, host, registryFile());
    rf.CurrentResFile = res("a.rsf");
    write(rf, res("a.rsf"), row("S1", 1, 2), 0, 1);
    rf.SaveResultFile(res("a.rsf"));
    const QByteArray goodBackup = readFile(tmp.file("Backup/a.bak"));
    ASSERT_FALSE(goodBackup.isEmpty());
    write(rf, res("a.rsf"), row("S2", 1, 2), 0, 2);
    // The compressed file cannot take its name: a folder that holds a file stands there.
    ASSERT_TRUE(QFile::remove(res("a.rsf")));
    // The file has to go first, as a folder cannot be made under a name that is taken. The folder
    // has something in it, so it cannot simply be replaced or removed as an empty one could.
    ASSERT_TRUE(QDir().mkpath(res("a.rsf/inside")));
    EXPECT_THROW(rf.SaveResultFile(res("a.rsf")), RecordError);
    // The flag must outlive the failed save, or closing would drop the second row without asking.
    // The backup still holds the state of the first save, and the busy count is released on the
    // error path too.
    EXPECT_TRUE(rf.ResModified);
    EXPECT_EQ(readFile(tmp.file("Backup/a.bak")), goodBackup);
    EXPECT_EQ(host.busy, 0);
}

TEST_F(ResultFilesTest, FileOpenedFromTheBackupFolderIsNotCopiedOntoItself) {
    ResultFiles rf(1, host, registryFile());
    rf.CurrentResFile = res("a.rsf");
    write(rf, res("a.rsf"), row("S1", 1, 2), 0, 1);
    rf.SaveResultFile(res("a.rsf"));
    rf.CloseResultFile(false);
    const QString bak = tmp.file("Backup/a.bak");
    // The backup of a file named a.bak in the Backup folder would carry the same path. A copy that
    // first emptied its target would destroy the file that was just saved.
    ASSERT_TRUE(rf.LoadResultFile(bak));
    rf.SaveResultFile(bak);
    EXPECT_EQ(toolExpand(bak), readFile(tmp.file("Backup/a.~rsf")));
    EXPECT_EQ(toolExpand(bak).size(), 32 + R);
}

TEST_F(ResultFilesTest, SaveAsInTheSameFolderMovesTheWorkCopyAndRegistersTheName) {
    ResultFiles rf(1, host, registryFile());
    rf.CurrentResFile = res("a.rsf");
    write(rf, res("a.rsf"), row("S1", 1, 2), 0, 1);
    const QByteArray work = readFile(res("a.~rsf"));
    // The new name already has a work copy with other content, which the move must replace.
    tmp.write("Results/b.~rsf", "stale work copy");
    rf.SaveResultFile(res("b.rsf"));
    EXPECT_EQ(rf.CurrentResFile, res("b.rsf"));
    EXPECT_FALSE(rf.ResModified);
    EXPECT_FALSE(QFile::exists(res("a.~rsf")));
    EXPECT_EQ(readFile(res("b.~rsf")), work);
    EXPECT_EQ(toolExpand(res("b.rsf")), work);
    // The old file is compressed under its own name as well, so it still holds the results after
    // its work copy has moved to the new name.
    EXPECT_EQ(toolExpand(res("a.rsf")), work);
    EXPECT_EQ(OpenFileRegistry(registryFile()).ActiveFile("Tavorine1"), res("b.rsf"));
    EXPECT_EQ(host.caption, "Tavorine - " + res("b.rsf"));
}

TEST_F(ResultFilesTest, SaveAsIntoAnotherFolderCopiesAndGoesOnWithTheOldFile) {
    ResultFiles rf(1, host, registryFile());
    rf.CurrentResFile = res("a.rsf");
    write(rf, res("a.rsf"), row("S1", 1, 2), 0, 1);
    QDir(tmp.path()).mkpath("Other");
    rf.SaveResultFile(tmp.file("Other/c.rsf"));
    // Another folder gets a copy of the compressed file. The slot keeps a.rsf as its current file
    // and the modified flag stays set.
    EXPECT_EQ(rf.CurrentResFile, res("a.rsf"));
    EXPECT_TRUE(rf.ResModified);
    EXPECT_EQ(readFile(tmp.file("Other/c.rsf")), readFile(res("a.rsf")));
}

TEST_F(ResultFilesTest, SaveAsOntoAFileTheEditorHasOpenIsRefused) {
    ResultFiles rf(1, host, registryFile());
    rf.CurrentResFile = res("a.rsf");
    write(rf, res("a.rsf"), row("S1", 1, 2), 0, 1);
    tmp.write("Results/b.~rsf", "the editor's work");
    // The editor's entry says "B.rsf" and the save asks for "b.rsf"; the two must count as the
    // same file.
    OpenFileRegistry(registryFile()).Update([&](IniFile& ini) { ini.WriteString("ActiveFiles", "Editor", res("B.rsf")); });
    rf.SaveResultFile(res("b.rsf"));
    // The refusal has to come before the work copy is moved, or the editor would lose its own.
    EXPECT_EQ(readFile(res("b.~rsf")), QByteArray("the editor's work"));
    EXPECT_FALSE(QFile::exists(res("b.rsf")));
    EXPECT_EQ(rf.CurrentResFile, res("a.rsf"));
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_EQ(dialogs.shown.last().text, "File already in use by other application.");
}

TEST_F(ResultFilesTest, PatchResultRecordChangesOnlyItsFieldsAndKeepsTheStoredParts) {
    using L = ResLayout<9>;
    ResultFiles rf(1, host, registryFile());
    write(rf, res("a.rsf"), row("S1", 1, 2), 0, 1);
    write(rf, res("a.rsf"), row("R1", 1, 2), 1, 2, false, 50);
    const QByteArray before = readFile(res("a.~rsf"));
    // Records that are not there, and a patch that raises, leave the file as it was.
    for (const int recNo : {0, 3})
        EXPECT_THROW(rf.PatchResultRecord(res("a.rsf"), recNo, [](char*) {}), RecordError) << recNo;
    // The patch changes a field and then raises. The file must not show the 99, so the changed
    // bytes may be written only after the patch has returned normally.
    EXPECT_THROW(rf.PatchResultRecord(res("a.rsf"), 2,
                                      [](char* b) {
                                          rec::putF32(b, L::rConc, 99);
                                          throw ConvertError(QStringLiteral("refused"));
                                      }),
                 ConvertError);
    EXPECT_EQ(readFile(res("a.~rsf")), before);

    TCalibrationRec current;
    current.NumPoints = 4;
    // The pointer stands at the start of the record, past the header and the records before it, so
    // the offsets in L apply directly.
    rf.PatchResultRecord(res("a.rsf"), 2, [&](char* b) {
        EXPECT_EQ(rec::getI32(b, L::rNodeID), 1) << "the stored bytes reach the patch";
        rec::putF32(b, L::rConc, 3);
        current.write(b + L::rCalPoints);
    });
    EXPECT_TRUE(rf.ResModified);
    const QByteArray after = readFile(res("a.~rsf"));
    // The header and record 1 take 32 + R bytes, and none of them may change when record 2 is
    // patched.
    EXPECT_EQ(after.left(32 + R), before.left(32 + R));
    TResPointRec rec;
    rec.read(after.constData() + 32 + R);
    EXPECT_EQ(rec.rNodeID, 1);
    EXPECT_FLOAT_EQ(rec.rConc, 3);
    EXPECT_EQ(rec.rCalPoints.NumPoints, 4);
    EXPECT_EQ(rec.rNumRawData, 50);
    EXPECT_FLOAT_EQ(rec.rRawData[49].XValues, 49);
    EXPECT_EQ(rec.rMethod.MthName.str(), "Method A");
    // Compares everything from the raw data to the end of the file, including the part of the
    // array beyond the 50 points in use.
    EXPECT_EQ(after.mid(32 + R + L::rRawData), before.mid(32 + R + L::rRawData));
}

TEST_F(ResultFilesTest, NewResultsNameChecks) {
    // The last two entries contain none of the characters in the message but stand for folders, so
    // they are refused with the same text.
    const char* refused[] = {"a/b", "a\\b", "c:x", "x*", "what?", "\"q\"", "<x", "x>", "a|b", "..", "."};
    const QString listing = "A file name cannot contain any of the following characters:\n/ \\ : * ? \" < > |";
    for (const char* name : refused) {
        ResultFiles rf(1, host, registryFile());
        dialogs.shown.clear();
        dialogs.inputs.enqueue(QString::fromUtf8(name));
        QString file = "unchanged";
        EXPECT_FALSE(rf.NewResultsFile(file, true)) << name;
        EXPECT_EQ(file, "unchanged");
        // The prompt for the name is entry 0 and the message about it entry 1.
        ASSERT_EQ(dialogs.shown.size(), 2) << name;
        EXPECT_EQ(dialogs.shown[1].text, listing);
    }
}

TEST_F(ResultFilesTest, NewResultsOverwriteStartsFromAnEmptyWorkCopy) {
    ResultFiles rf(1, host, registryFile());
    for (int k = 1; k <= 3; ++k)
        write(rf, res("day.rsf"), row("old", k, k), 0, k);
    ResultFiles::CompressFile(res("day.rsf"));
    host.lib = tmp.file("Calibrations1.lib");
    tmp.write("Calibrations1.lib", "lib");

    // No: asked again; then Yes to overwrite and Yes to clearing the calibration history.
    dialogs.inputs.enqueue("day");
    dialogs.inputs.enqueue("day");
    dialogs.answers.enqueue(MsgResult::No);
    dialogs.answers.enqueue(MsgResult::Yes);
    dialogs.answers.enqueue(MsgResult::Yes);
    QString file;
    ASSERT_TRUE(rf.NewResultsFile(file, false));
    EXPECT_EQ(file, res("day.rsf"));
    EXPECT_EQ(dialogs.shown[1].text, res("day.rsf") + " already exists.\nDo you want to overwrite?");
    EXPECT_EQ(dialogs.shown.last().text, "Do you want to clear the calibration history?");
    // The old work copy must go: writing record 1 into it would leave the old records 2 and 3
    // behind the new one.
    EXPECT_FALSE(QFile::exists(res("day.~rsf")));
    EXPECT_FALSE(QFile::exists(host.lib));
    EXPECT_EQ(host.cleared, 1);
    write(rf, file, row("new", 1, 1), 0, 1);
    EXPECT_EQ(readFile(res("day.~rsf")).size(), 32 + R);
    EXPECT_EQ(OpenFileRegistry(registryFile()).ActiveFile("Tavorine1"), res("day.rsf"));
}

TEST_F(ResultFilesTest, NewResultsNameTheOtherSlotUsesIsRefused) {
    OpenFileRegistry(registryFile()).Update([&](IniFile& ini) { ini.WriteString("ActiveFiles", "Tavorine2", res("run.rsf")); });
    ResultFiles rf(1, host, registryFile());
    dialogs.inputs.enqueue("run");
    QString file;
    EXPECT_FALSE(rf.NewResultsFile(file, true));
    // A refused name leaves the caller's string as it was, which is empty in this case.
    EXPECT_TRUE(file.isEmpty());
    EXPECT_EQ(dialogs.shown.last().text, "File already in use by other application.");
}

TEST_F(ResultFilesTest, CloseAsksToSaveEmptiesTheTreeAndResetsIds) {
    ResultFiles rf(1, host, registryFile());
    rf.CurrentResFile = res("a.rsf");
    TResultRows& rows = rf.RunResult();
    for (int k = 1; k <= 3; ++k) {
        // The assignment below replaces the whole row, including the id, parent and name the Add
        // call set, so these are set again. Row 1 is the sample and rows 2 and 3 are its
        // replicates.
        TTreeItem* it = k == 1 ? AddResultItem(rows, -1) : AddResultSubItem(rows);
        *it = row("x", 1, 1), it->FItemId = k, it->FParentId = k == 1 ? -1 : 1, it->ItemName = QString::number(k);
        write(rf, res("a.rsf"), *it, k == 1 ? 0 : 1, k);
    }
    EXPECT_EQ(rows.rIDsCounter, 3);
    // Queued for the question that the close asks because the records written above have not been
    // saved.
    dialogs.answers.enqueue(MsgResult::Yes);
    rf.CloseResultFile(false);
    EXPECT_EQ(dialogs.shown[0].text, "Do you want to save the current results ?");
    EXPECT_TRUE(QFile::exists(res("a.rsf")));
    EXPECT_EQ(rf.Tree().CountNodes(), 1);
    EXPECT_EQ(rows.rIDsCounter, 0);
    EXPECT_TRUE(rf.CurrentResFile.isEmpty());
    // The counter was reset with the tree, so the first row of the next file gets id 1, the number
    // of its first record.
    EXPECT_EQ(AddResultItem(rows, -1)->FItemId, 1);
}

TEST_F(ResultFilesTest, AddedRowsTakeTheNextIds) {
    ResultFiles rf(1, host, registryFile());
    TResultRows& rows = rf.RunResult();
    int refreshed = 0, rootHidden = 0;
    // Counts the calls and, by adding the bool, how many of them ask for the root to be hidden.
    rows.refreshGrid = [&](bool hideRoot) { ++refreshed; rootHidden += hideRoot; };
    TTreeItem* s = AddResultItem(rows, -1);
    TTreeItem* r1 = AddResultSubItem(rows);
    TTreeItem* r2 = AddResultSubItem(rows);
    TTreeItem* s2 = AddResultItem(rows, -1);
    EXPECT_EQ(s->FItemId, 1);
    EXPECT_EQ(r1->FItemId, 2);
    EXPECT_EQ(r2->FItemId, 3);
    EXPECT_EQ(r2->FParentId, 1);
    EXPECT_EQ(s2->FItemId, 4);
    EXPECT_EQ(rows.rParentId, 4);
    EXPECT_EQ(rows.rParentNode, s2);
    // A new sample row becomes the parent but leaves rChildNode alone, so it still points at the
    // last replicate of the sample before.
    EXPECT_EQ(rows.rChildNode, r2);
    EXPECT_EQ(r1->ItemName, "2");
    EXPECT_EQ(rf.Tree().CountRows(), 5);
    EXPECT_EQ(refreshed, 4);
    EXPECT_EQ(rootHidden, 2);
    // At the largest value the next id raises an error and the counter stays as it was, instead of
    // wrapping round to a negative id.
    std::int32_t c = std::numeric_limits<std::int32_t>::max();
    EXPECT_THROW(NextItemId(c), std::overflow_error);
    EXPECT_EQ(c, std::numeric_limits<std::int32_t>::max());
}


TEST_F(ResultFilesTest, FileOnAFloppyIsWorkedOnInTheWorkingFolder) {
    // A folder whose name ends in "a:" stands in for the drive, so the test runs on any system
    // that allows a colon in file names.
    QDir(tmp.path()).mkpath("drive a:");
    {
        ResultFiles rf(1, host, registryFile());
        write(rf, tmp.file("drive a:/f.rsf"), row("S1", 1, 2), 0, 1);
        ResultFiles::CompressFile(tmp.file("drive a:/f.rsf"));
        QFile::remove(tmp.file("drive a:/f.~rsf"));
    }
    ResultFiles rf(1, host, registryFile());
    ASSERT_TRUE(rf.LoadResultFile(tmp.file("drive a:/f.rsf")));
    // The current file is now the one in the working folder, and the registry holds that path too,
    // so later writes and saves do not go to the drive.
    EXPECT_EQ(rf.CurrentResFile, res("f.rsf"));
    EXPECT_TRUE(QFile::exists(res("f.~rsf")));
    EXPECT_FALSE(QFile::exists(tmp.file("drive a:/f.~rsf")));
    EXPECT_EQ(rf.Tree().CountNodes(), 2);
    EXPECT_EQ(OpenFileRegistry(registryFile()).ActiveFile("Tavorine1"), res("f.rsf"));
}

TEST_F(ResultFilesTest, CopyFileBlocksReplacesWholeOrNotAtAll) {
    tmp.write("src", QByteArray(200000, 'x'));
    tmp.write("dst", "old");
    ResultFiles::CopyFileBlocks(tmp.file("src"), tmp.file("dst"));
    EXPECT_EQ(readFile(tmp.file("dst")), QByteArray(200000, 'x'));
    // The same file spelled differently: comparing the two names as text would miss it, and the
    // copy would then run onto its own source.
    ResultFiles::CopyFileBlocks(tmp.file("src"), tmp.file("./src")); // onto itself: nothing happens
    EXPECT_EQ(readFile(tmp.file("src")).size(), 200000);
    tmp.write("dst", "old");
    EXPECT_THROW(ResultFiles::CopyFileBlocks(tmp.file("missing"), tmp.file("dst")), RecordError);
    // The missing source is noticed before the target is touched, so the old content stays.
    EXPECT_EQ(readFile(tmp.file("dst")), QByteArray("old"));
}

} // namespace

namespace {

// A run record of another layer with the same fields.
struct OtherRun {
    // The row functions reach these members by name, so another type works as long as the names
    // match. This one has no refreshGrid member.
    TTreeManager* rTreeManager = nullptr;
    TTree* rTree = nullptr;
    TTreeItem* rParentNode = nullptr;
    TTreeItem* rChildNode = nullptr;
    qint32 rIDsCounter = 0;
    // Stands for no sample row yet; the first AddResultItem puts its own id here.
    qint32 rParentId = -1;
};

TEST(ResultRowsOnRunRecords, FieldsAreUsedAndWrittenBack) {
    TTreeManager manager;
    TTree tree(&manager);
    // The manager and the tree fill the first two members in order, and the rest keep their
    // defaults, so the first id will be 1.
    OtherRun run{&manager, &tree};
    int refreshed = 0;
    // A record without its own callback can be given one with the call. The next call passes none,
    // which is why one refresh is counted for two rows.
    TTreeItem* s = AddResultItem(run, -1, [&](bool) { ++refreshed; });
    TTreeItem* r = AddResultSubItem(run);
    EXPECT_EQ(run.rIDsCounter, 2);
    EXPECT_EQ(run.rParentId, s->FItemId);
    EXPECT_EQ(run.rChildNode, r);
    EXPECT_EQ(r->FParentId, 1);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(tree.CountNodes(), 3);
}

} // namespace
