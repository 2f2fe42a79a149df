#include "ResultFixture.h"
#include "analysis/results/LeftoverFiles.h"

#include <QElapsedTimer>
#include <QLockFile>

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

TEST_F(LeftoverTest, OnlyOurOwnOldTemporaryFilesAreRemoved) {
    const qint64 old = kLeftoverMinAgeMs + 60000;
    struct Case {
        const char* name;
        qint64 agoMs;
        bool removed;
    } cases[] = {
        {"Backup/k.bak.MRcTGF", old, true},
        {"Results/k.rsf.a1B2c3", old, true},
        {"Results/k.~rsf.ZZZZZZ", old, true},
        {"Recentfiles.ini.Qx9pLm", old, true},
        {"Calibrations1.lib.abcdef", old, true},
        {"Backup/k.bak.NEWONE", 1000, false},      // a save may still be writing it
        {"Backup/k.bak", old, false},               // the backup itself
        {"Backup/k.bak.MRcTG", old, false},        // five characters
        {"Backup/k.bak.MRcTGFx", old, false},      // seven
        {"Backup/notes.txt.MRcTGF", old, false},   // not one of ours
        {"Results/k.rsf.MRc-GF", old, false},
        {"Results/other.dat", old, false},
    };
    for (const Case& c : cases)
        writeAged(tmp.file(c.name), c.agoMs);
    // A folder the registry names is cleaned too; one it doesn't name is not.
    QDir(tmp.path()).mkpath("Elsewhere");
    QDir(tmp.path()).mkpath("Unnamed");
    writeAged(tmp.file("Elsewhere/e.rsf.Abc123"), old);
    writeAged(tmp.file("Unnamed/u.rsf.Abc123"), old);
    OpenFileRegistry reg(registryFile());
    reg.Update([&](IniFile& ini) {
        ini.WriteString("Editor", "file1", tmp.file("Elsewhere/e.rsf"));
        ini.WriteString("Tavorine", "file1", res("k.rsf"));
    });

    const QStringList removed = RemoveLeftoverTemporaries(reg);
    for (const Case& c : cases)
        EXPECT_EQ(QFile::exists(tmp.file(c.name)), !c.removed) << c.name;
    EXPECT_FALSE(QFile::exists(tmp.file("Elsewhere/e.rsf.Abc123")));
    EXPECT_TRUE(QFile::exists(tmp.file("Unnamed/u.rsf.Abc123")));
    EXPECT_EQ(removed.size(), 6);
    EXPECT_TRUE(QFile::exists(registryFile()));
}
