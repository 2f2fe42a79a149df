#include "ResultFixture.h"
#include "analysis/results/Bzip2Blocks.h"
#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/ResultGate.h"
#include "analysis/results/SliceCache.h"
#include "platform/OwnFiles.h"

#include "common/WorkCopyBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <optional>

// Every way a saved result file is replaced passes one rule: never fewer rows in
// place of what was saved (counted as the open counts them), never another file's
// rows. Judged by what a user reads: `bzip2 -dc` of the result file and of every
// file kept beside it.
using namespace tav;
using namespace tav::test;

namespace {

constexpr qint64 R = TResPointRec::Size;

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An older version's file: marker (none for the first version), header, rows.
QByteArray olderBytes(int version, int rows) {
    QByteArray b;
    auto rowOf = [&](auto rec, int k) {
        rec->rName = QStringLiteral("Old%1").arg(k);
        rec->rNumRawData = 0;
        QByteArray r(decltype(rec)::element_type::Size, '\0');
        rec->write(r.data());
        return r;
    };
    if (version == 0) {
        for (int k = 1; k <= rows; ++k)
            b += rowOf(std::make_unique<TResPointRec_Ver0>(), k);
        return b;
    }
    b = MakeVersionMarker(QStringLiteral("Version%1").arg(version));
    if (version == 8) {
        b += QByteArray(CreatorBlockSize, '\0');
        for (int k = 1; k <= rows; ++k)
            b += rowOf(std::make_unique<TResPointRec_Ver8>(), k);
    } else {
        for (int k = 1; k <= rows; ++k)
            b += rowOf(std::make_unique<TResPointRec_Ver1>(), k);
    }
    return b;
}

class GateTest : public ResultTest {
protected:
    // A result file of `rows` rows saved by the program (names S1..Sn).
    void savedFile(const QString& file, int rows) {
        ResultFiles rf(1, host, registryFile());
        for (int k = 1; k <= rows; ++k)
            write(rf, file, row(QStringLiteral("S%1").arg(k), k, 1), 0, k);
        ResultFiles::CompressFile(file);
        ResultFiles::LetGoBeforeRemoval(WorkCopyName(file));
        RemoveOwnFile(WorkCopyName(file));
    }
    QStringList namesIn(const QString& resultFile) { return RecordNames(toolExpand(resultFile)); }
    QStringList namesOf(int from, int to) {
        QStringList n;
        for (int k = from; k <= to; ++k)
            n << QStringLiteral("S%1").arg(k);
        return n;
    }
    // Every file in Results other than the ones named.
    QStringList others(const QStringList& known) {
        QStringList out;
        for (const QString& n : QDir(res("")).entryList(QDir::Files | QDir::Hidden))
            if (!known.contains(n))
                out << n;
        return out;
    }
};

} // namespace

TEST_F(GateTest, ASavedFileOfEveryVersionCountsTheRowsItsOpenMakes) {
    struct Case {
        const char* what;
        QByteArray plain;
        qint64 rows;
    };
    const std::vector<Case> cases = {
        {"current", WorkCopyBytes(0), 0},
        {"unmarked first version", olderBytes(0, 3), 3},
        {"Version1", olderBytes(1, 2), 2},
        {"Version8", olderBytes(8, 4), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = res(QStringLiteral("v.rsf"));
        put(file, Compressed(c.plain));
        EXPECT_EQ(SavedResultRows(file).rows, c.rows);
        // The open makes as many.
        ResultFiles rf(1, host, registryFile());
        ASSERT_TRUE(rf.LoadResultFile(file));
        EXPECT_EQ(rf.StoredRows(file), c.rows);
        rf.CloseResultFile(false);
        ResultFiles::LetGoBeforeRemoval(WorkCopyName(file));
        RemoveOwnFile(WorkCopyName(file));
    }
    // Nothing an open makes rows of.
    put(res("t.rsf"), Compressed("a text of the user's"));
    EXPECT_EQ(SavedResultRows(res("t.rsf")).rows, -1);
    EXPECT_EQ(SavedResultRows(res("none.rsf")).rows, -1);
}

TEST_F(GateTest, AStartKeepsASavedFileOfAnyVersionAgainstACopyWithFewerRows) {
    // What stands at the name, its rows, and the copy's rows: the copy is kept
    // beside and the file left as saved.
    struct Case {
        const char* what;
        QByteArray saved; // compressed
        int copyRows;
    };
    // Rows that do not compress to one block; the last block cut, the ones before read.
    QByteArray plain = WorkCopyBytes(40, 'a');
    quint32 seed = 84;
    for (qsizetype i = ResultHeaderSize + R; i < plain.size(); ++i)
        plain[i] = char((seed = seed * 1664525u + 1013904223u) >> 24);
    QByteArray damaged = Compressed(plain);
    const std::vector<Case> cases = {
        {"current", Compressed(WorkCopyBytes(8, 'a')), 4},
        {"unmarked first version", Compressed(olderBytes(0, 3)), 1},
        {"Version8", Compressed(olderBytes(8, 3)), 2},
        {"Version1", Compressed(olderBytes(1, 3)), 2},
        // Rows read before the damage count as well.
        {"damaged", damaged.left(damaged.size() - 20), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = res(QStringLiteral("a.rsf"));
        put(file, c.saved);
        put(WorkCopyName(file), WorkCopyBytes(c.copyRows, 'a'));
        OpenFileRegistry reg(registryFile());
        reg.Update([&](IniFile& ini) { ini.WriteString("Tavorine", "file1", file); });
        const ShutDownOutcome out = ShutDownTavorineResults(reg);
        EXPECT_EQ(bytesOf(file), c.saved);
        const QString kept = WorkCopyName(file) + QStringLiteral(".kept");
        EXPECT_EQ(bytesOf(kept), WorkCopyBytes(c.copyRows, 'a'));
        ASSERT_EQ(out.kept.size(), 1);
        EXPECT_TRUE(out.kept[0].contains(QStringLiteral("holds only %1 row").arg(c.copyRows))) << out.kept[0].toStdString();
        QFile::remove(kept);
    }
}

TEST_F(GateTest, AnotherFilesWorkCopyIsNeverMadeIntoThisFile) {
    // b's work copy (32 rows) renamed to run's work copy name, run saved with 24.
    const QString run = res("run.rsf");
    put(run, Compressed(WorkCopyBytes(24, 'a')));
    put(WorkCopyName(run), WorkCopyBytes(32, 'b'));
    OpenFileRegistry reg(registryFile());
    reg.Update([&](IniFile& ini) { ini.WriteString("Tavorine", "file1", run); });
    ShutDownOutcome out = ShutDownTavorineResults(reg);
    EXPECT_EQ(toolExpand(run), WorkCopyBytes(24, 'a'));
    EXPECT_EQ(bytesOf(WorkCopyName(run) + ".kept"), WorkCopyBytes(32, 'b'));
    ASSERT_EQ(out.kept.size(), 1);
    EXPECT_TRUE(out.kept[0].contains("of another result file")) << out.kept[0].toStdString();

    // Its own copy, 8 rows ahead of it, is made whole as before.
    QFile::remove(WorkCopyName(run) + ".kept");
    put(WorkCopyName(run), WorkCopyBytes(32, 'a'));
    reg.Update([&](IniFile& ini) { ini.WriteString("Tavorine", "file1", run); });
    out = ShutDownTavorineResults(reg);
    EXPECT_TRUE(out.kept.isEmpty());
    EXPECT_EQ(toolExpand(run), WorkCopyBytes(32, 'a'));

    // Both programs' open: never offered in its place, whatever the answer; kept beside.
    for (const bool editor : {true, false}) {
        SCOPED_TRACE(editor ? "editor" : "acquisition");
        put(WorkCopyName(run), WorkCopyBytes(40, 'b'));
        QFile::remove(registryFile()); // the other program's claim of the file ends with it
        dialogs.shown.clear();
        dialogs.answers.enqueue(MsgResult::Yes);
        ResultFiles rf(1, host, registryFile(), editor ? RegistryRole::Editor() : RegistryRole::Tavorine(1));
        bool kept = true;
        ASSERT_TRUE(rf.AskAboutLeftWorkCopy(run, QString(), editor, &kept));
        EXPECT_FALSE(kept);
        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown[0].defaultButton, MsgResult::None); // told, not asked
        EXPECT_TRUE(dialogs.shown[0].text.contains("holds 40 rows of another result file")) << dialogs.shown[0].text.toStdString();
        dialogs.answers.clear();
        // The open expands the file afresh.
        EXPECT_FALSE(QFile::exists(WorkCopyName(run)));
        EXPECT_EQ(bytesOf(WorkCopyName(run) + ".kept"), WorkCopyBytes(40, 'b'));
        EXPECT_EQ(toolExpand(run), WorkCopyBytes(32, 'a'));
        QFile::remove(WorkCopyName(run) + ".kept");
    }
}

TEST_F(GateTest, ASaveOverACopyCutUnderneathKeepsTheSavedFileAndTheCopyBeside) {
    // Q saved with 8 rows, opened, a refit, then another hand cuts the work copy to 4.
    for (const bool saveAs : {false, true}) {
        SCOPED_TRACE(saveAs ? "Save As" : "Save");
        const QString file = res("Q.rsf");
        savedFile(file, 8);
        const QByteArray saved = bytesOf(file);
        put(tmp.file("Backup/Q.bak"), saved);
        ResultFiles rf(1, host, registryFile());
        ASSERT_TRUE(rf.LoadResultFile(file));
        write(rf, file, row("S3", 30, 3), 0, 3, true);
        {
            QFile cut(WorkCopyName(file));
            ASSERT_TRUE(cut.resize(ResultHeaderSize + 4 * R));
        }
        const QByteArray copy = bytesOf(WorkCopyName(file));
        dialogs.shown.clear();
        EXPECT_FALSE(rf.SaveResultFile(saveAs ? res("R.rsf") : file));
        rf.WaitForBackup();
        EXPECT_EQ(bytesOf(file), saved);
        EXPECT_EQ(bytesOf(tmp.file("Backup/Q.bak")), saved);
        EXPECT_FALSE(QFile::exists(res("R.rsf")));
        EXPECT_EQ(bytesOf(WorkCopyName(file) + ".kept"), copy);
        ASSERT_EQ(dialogs.shown.size(), 1) << dialogs.texts().join(" | ").toStdString();
        const QString told = dialogs.shown[0].text;
        EXPECT_TRUE(told.contains("holds only 4 rows, though it held 8 rows when the program last read or wrote it"))
            << told.toStdString();
        EXPECT_FALSE(told.contains("stored")) << told.toStdString();
        EXPECT_TRUE(told.contains("holds 8 rows as it was last saved")) << told.toStdString();
        EXPECT_TRUE(rf.CurrentResFile.isEmpty());
        // The close that follows has nothing left to put in the file's place.
        const ShutDownOutcome out = ShutDownTavorineResults(rf.Registry());
        EXPECT_EQ(bytesOf(file), saved);
        EXPECT_TRUE(out.kept.isEmpty());
        QFile::remove(WorkCopyName(file) + ".kept");
    }
}

TEST_F(GateTest, ABackupNeverTakesACopyCutUnderneath) {
    const QString file = res("Q.rsf");
    savedFile(file, 8);
    ResultFiles rf(1, host, registryFile());
    ASSERT_TRUE(rf.LoadResultFile(file));
    rf.BackupResultFile(file);
    rf.WaitForBackup();
    const QByteArray backup = bytesOf(tmp.file("Backup/Q.bak"));
    ASSERT_EQ(RecordNames(toolExpand(tmp.file("Backup/Q.bak"))), namesOf(1, 8));
    {
        QFile cut(WorkCopyName(file));
        ASSERT_TRUE(cut.resize(ResultHeaderSize + 4 * R));
    }
    dialogs.shown.clear();
    rf.BackupResultFile(file);
    rf.WaitForBackup();
    EXPECT_EQ(bytesOf(tmp.file("Backup/Q.bak")), backup);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains("holds 4 rows, but it held 8 rows when the program last read or wrote it"))
        << dialogs.shown[0].text.toStdString();
}

TEST_F(GateTest, ACloseStoresTheRowsHeldOnlyOverNoMoreRows) {
    // The results folder moved while 3 rows were held; what the close finds at the
    // file's name where the folder is now decides.
    enum class Saved { None, AsMany, OneMore, OlderOneMore, UnmarkedOneMore };
    struct Case {
        const char* what;
        Saved saved;
        bool stored; // the held rows are put in its place
    };
    const std::vector<Case> cases = {
        {"none", Saved::None, true},
        {"as many rows", Saved::AsMany, true},
        {"one row more", Saved::OneMore, false},
        {"an older version with one row more", Saved::OlderOneMore, false},
        {"an unmarked file with one row more", Saved::UnmarkedOneMore, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = QStringLiteral("R%1").arg(++n);
        QDir(tmp.path()).mkpath(folder);
        host.dir = tmp.file(folder);
        const QString file = tmp.file(folder + "/run.rsf");
        ResultFiles rf(1, host, registryFile());
        dialogs.inputs.enqueue("run");
        QString name;
        ASSERT_TRUE(rf.NewResultsFile(name, true));
        ASSERT_EQ(name, file);
        rf.CurrentResFile = name;
        for (int k = 1; k <= 3; ++k)
            write(rf, file, row(QStringLiteral("S%1").arg(k), k, 1), 0, k);
        const QByteArray held = bytesOf(WorkCopyName(file));
        const QString movedTo = tmp.file(folder + "-moved");
        ASSERT_TRUE(QDir().rename(tmp.file(folder), movedTo));
        const QString there = movedTo + "/run.rsf";
        QByteArray saved;
        switch (c.saved) {
        case Saved::None: break;
        case Saved::AsMany: saved = Compressed(held); break;
        case Saved::OneMore: saved = Compressed(held + held.mid(ResultHeaderSize, int(R))); break;
        case Saved::OlderOneMore: saved = Compressed(olderBytes(8, 4)); break;
        case Saved::UnmarkedOneMore: saved = Compressed(olderBytes(0, 4)); break;
        }
        if (!saved.isEmpty())
            put(there, saved);
        dialogs.shown.clear();
        rf.KeepRowsAtClose();
        if (c.stored) {
            EXPECT_EQ(toolExpand(there), held);
            EXPECT_FALSE(QFile::exists(movedTo + "/run.kept.rsf"));
        } else {
            EXPECT_EQ(bytesOf(there), saved);
            EXPECT_EQ(toolExpand(movedTo + "/run.kept.rsf"), held);
            EXPECT_TRUE(dialogs.texts().join(" | ").contains("holds 4 rows as it was last saved, more than the 3 held"))
                << dialogs.texts().join(" | ").toStdString();
        }
        rf.CloseResultFile(false);
    }
}

TEST_F(GateTest, ASaveInAMovedFolderBacksUpTheFileJustSaved) {
    // Saved once in Results; the folder moved and a folder of the user's own put
    // at its name with another Q.rsf; the backup's own way fails (a folder at its
    // companion's name), so its plain copy is made.
    const QString file = res("Q.rsf");
    ResultFiles rf(1, host, registryFile());
    dialogs.inputs.enqueue("Q");
    QString name;
    ASSERT_TRUE(rf.NewResultsFile(name, true));
    rf.CurrentResFile = name;
    for (int k = 1; k <= 3; ++k)
        write(rf, file, row(QStringLiteral("S%1").arg(k), k, 1), 0, k);
    ASSERT_TRUE(rf.SaveResultFile(file));
    rf.WaitForBackup();
    ASSERT_TRUE(QDir().rename(res(""), tmp.file("Moved")));
    QDir(tmp.path()).mkpath("Results");
    put(file, Compressed(WorkCopyBytes(2, 'z')));
    for (int k = 4; k <= 5; ++k)
        write(rf, file, row(QStringLiteral("S%1").arg(k), k, 1), 0, k);
    const QString bak = tmp.file("Backup/Q.bak");
    QFile::remove(bak);
    ASSERT_TRUE(QDir().mkpath(SliceCache::SpareName(bak)));
    ASSERT_TRUE(rf.SaveResultFile(file));
    rf.WaitForBackup();
    EXPECT_EQ(namesIn(tmp.file("Moved/Q.rsf")), namesOf(1, 5));
    EXPECT_EQ(namesIn(bak), namesOf(1, 5));
    EXPECT_EQ(toolExpand(file), WorkCopyBytes(2, 'z'));
}

TEST_F(GateTest, TheOpensQuestionSaysWhatEachHoldsAndItsDefaultLosesNothing) {
    // Q saved with 8 rows; a work copy of it beside, left with 4 (or 12) rows.
    struct Case {
        const char* what;
        int copyRows;
        bool askAlways;              // the editor; the acquisition program asks only where rows would go
        std::optional<MsgResult> answer; // none: Enter
        bool asked;
        MsgResult defaultAnswer;
        int openedRows;
        bool copyKept, savedKept;
    };
    const std::vector<Case> cases = {
        {"shorter, Enter", 4, true, std::nullopt, true, MsgResult::No, 8, true, false},
        {"shorter, No", 4, true, MsgResult::No, true, MsgResult::No, 8, true, false},
        {"shorter, Yes", 4, true, MsgResult::Yes, true, MsgResult::No, 4, false, true},
        {"shorter, acquisition, Enter", 4, false, std::nullopt, true, MsgResult::No, 8, true, false},
        {"longer, Enter", 12, true, std::nullopt, true, MsgResult::Yes, 12, false, false},
        {"longer, No", 12, true, MsgResult::No, true, MsgResult::Yes, 8, true, false},
        {"longer, acquisition", 12, false, std::nullopt, false, MsgResult::Yes, 12, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(res("")).removeRecursively();
        QDir(tmp.path()).mkpath("Results");
        const QString file = res("Q.rsf");
        savedFile(file, std::max(8, c.copyRows));
        QByteArray copy = toolExpand(file).left(ResultHeaderSize + c.copyRows * R);
        if (c.copyRows > 8)
            savedFile(file, 8); // the copy is 4 rows ahead of the file
        const QByteArray saved = bytesOf(file);
        put(WorkCopyName(file), copy);
        dialogs.shown.clear();
        if (c.answer)
            dialogs.answers.enqueue(*c.answer);
        ResultFiles rf(1, host, registryFile());
        bool kept = false;
        ASSERT_TRUE(rf.AskAboutLeftWorkCopy(file, QString(), c.askAlways, &kept));
        if (c.asked) {
            ASSERT_FALSE(dialogs.shown.isEmpty());
            const auto& q = dialogs.shown[0];
            EXPECT_EQ(q.defaultButton, c.defaultAnswer);
            EXPECT_TRUE(q.text.contains(QStringLiteral("holds 8 rows as it was last saved; its work copy \"%1\" holds "
                                                       "%2 rows.")
                                            .arg(WorkCopyName(file))
                                            .arg(c.copyRows)))
                << q.text.toStdString();
        } else {
            EXPECT_TRUE(dialogs.shown.isEmpty());
        }
        ASSERT_TRUE(rf.LoadResultFile(file));
        EXPECT_EQ(rf.StoredRows(file), c.openedRows);
        EXPECT_EQ(bytesOf(file), saved);
        EXPECT_EQ(bytesOf(WorkCopyName(file) + ".kept"), c.copyKept ? copy : QByteArray());
        EXPECT_EQ(bytesOf(res("Q.kept.rsf")), c.savedKept ? saved : QByteArray());
        if (c.savedKept)
            EXPECT_TRUE(dialogs.texts().join(" | ").contains("is kept unchanged as \"" + res("Q.kept.rsf") + "\""));
        if (c.copyKept)
            EXPECT_TRUE(dialogs.texts().join(" | ").contains("is kept unchanged as \"" + WorkCopyName(file) + ".kept\""));
        rf.CloseResultFile(false);
    }
}

namespace {

// Rows that do not compress to one block (names D1..Dn, times that differ from S's).
QByteArray manyBlockRows(int rows) {
    QByteArray plain = WorkCopyBytes(0);
    auto rec = std::make_unique<TResPointRec>();
    quint32 seed = 90;
    for (int k = 1; k <= rows; ++k) {
        QByteArray r(R, '\0');
        rec->rName = QStringLiteral("D%1").arg(k);
        rec->rDate = 40000.0 + k;
        rec->write(r.data());
        // Raw points that do not compress.
        for (qsizetype i = ResLayout<9>::rRawData; i < r.size(); ++i)
            r[i] = char((seed = seed * 1664525u + 1013904223u) >> 24);
        plain += r;
    }
    return plain;
}

// Saved as the programs save (blocks of kBzSliceSize plain bytes), then a few
// bytes of its first block damaged (a disk fault).
QByteArray savedDamagedInItsFirstBlock(const QString& file, const QByteArray& plain, int at = 200) {
    {
        QFile f(WorkCopyName(file));
        if (!f.open(QIODevice::WriteOnly) || f.write(plain) != plain.size())
            return {};
    }
    ResultFiles::CompressFile(file);
    ResultFiles::LetGoBeforeRemoval(WorkCopyName(file));
    RemoveOwnFile(WorkCopyName(file));
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray b = in.readAll();
    for (int i = at; i < at + 6; ++i)
        b[i] = char(b[i] ^ 0x5A);
    return b;
}

} // namespace

TEST_F(GateTest, ASaveOrABackupNeverTakesAnotherFilesCopyWrittenInPlace) {
    // Q saved with 8 rows; while a program holds it open, another result file's work
    // copy (12 rows) is copied over Q.~rsf in place, as cp writes.
    for (const bool editor : {true, false}) {
        SCOPED_TRACE(editor ? "editor" : "acquisition");
        QDir(res("")).removeRecursively();
        QDir(tmp.path()).mkpath("Results");
        QFile::remove(registryFile());
        const QString file = res("Q.rsf");
        savedFile(file, 8);
        const QByteArray saved = bytesOf(file);
        ResultFiles rf(1, host, registryFile(), editor ? RegistryRole::Editor() : RegistryRole::Tavorine(1));
        ASSERT_TRUE(rf.LoadResultFile(file));
        rf.BackupResultFile(file);
        rf.WaitForBackup();
        const QString bak = tmp.file("Backup/Q.bak");
        const QByteArray backup = bytesOf(bak);
        ASSERT_EQ(RecordNames(toolExpand(bak)), namesOf(1, 8));
        const QByteArray foreign = WorkCopyBytes(12, 'b');
        {
            QFile cp(WorkCopyName(file));
            ASSERT_TRUE(cp.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(cp.write(foreign), foreign.size());
        }
        dialogs.shown.clear();
        rf.BackupResultFile(file);
        rf.WaitForBackup();
        EXPECT_EQ(bytesOf(bak), backup);
        ASSERT_EQ(dialogs.shown.size(), 1) << dialogs.texts().join(" | ").toStdString();
        EXPECT_TRUE(dialogs.shown[0].text.contains("holds 12 rows of another result file")) << dialogs.shown[0].text.toStdString();
        dialogs.shown.clear();
        EXPECT_FALSE(rf.SaveResultFile(file));
        rf.WaitForBackup();
        EXPECT_EQ(bytesOf(file), saved);
        EXPECT_EQ(bytesOf(bak), backup);
        EXPECT_EQ(bytesOf(WorkCopyName(file) + ".kept"), foreign);
        ASSERT_EQ(dialogs.shown.size(), 1) << dialogs.texts().join(" | ").toStdString();
        EXPECT_TRUE(dialogs.shown[0].text.contains("holds 12 rows of another result file")) << dialogs.shown[0].text.toStdString();
        EXPECT_TRUE(dialogs.shown[0].text.contains("holds 8 rows as it was last saved")) << dialogs.shown[0].text.toStdString();
        EXPECT_TRUE(rf.CurrentResFile.isEmpty());
    }
}

TEST_F(GateTest, ADamagedSavedFileCountsTheRowsOfItsLaterBlocksAndIsKeptBeforeAnythingReplacesIt) {
    const QByteArray plain = manyBlockRows(40);
    const QString file = res("k.rsf");
    const QByteArray damaged = savedDamagedInItsFirstBlock(file, plain);
    put(file, damaged);
    ASSERT_TRUE(toolExpand(file).isEmpty()); // bzip2 itself stops at the damage
    // The first block holds the header and the first rows; 35 whole rows follow it.
    const RowsAsOpened rows = SavedResultRows(file);
    EXPECT_FALSE(rows.whole);
    EXPECT_EQ(rows.rows, (plain.size() - kBzSliceSize) / R);
    ASSERT_EQ(rows.rows, 35);
    // Damaged further in, its block still gives bytes before the error: none of them count.
    for (const int at : {5000, 60000}) {
        SCOPED_TRACE(at);
        put(file, savedDamagedInItsFirstBlock(file, plain, at));
        const RowsAsOpened other = SavedResultRows(file);
        EXPECT_FALSE(other.whole);
        EXPECT_EQ(other.rows, 35);
        EXPECT_TRUE(other.marks.isEmpty());
    }
    put(file, damaged);

    // A start with a listed 10-row copy: nothing goes at the name, the copy beside.
    const QByteArray ten = plain.left(ResultHeaderSize + 10 * R);
    put(WorkCopyName(file), ten);
    OpenFileRegistry reg(registryFile());
    reg.Update([&](IniFile& ini) { ini.WriteString("Tavorine", "file1", file); });
    ShutDownOutcome out = ShutDownTavorineResults(reg);
    EXPECT_EQ(bytesOf(file), damaged);
    EXPECT_EQ(bytesOf(WorkCopyName(file) + ".kept"), ten);
    ASSERT_EQ(out.kept.size(), 1);
    EXPECT_TRUE(out.kept[0].contains("is damaged: 35 rows of it can still be read")) << out.kept[0].toStdString();
    QFile::remove(WorkCopyName(file) + ".kept");

    // Both programs' open ask, No by default.
    for (const bool editor : {true, false}) {
        SCOPED_TRACE(editor ? "editor" : "acquisition");
        put(WorkCopyName(file), ten);
        QFile::remove(registryFile());
        dialogs.shown.clear();
        ResultFiles rf(1, host, registryFile(), editor ? RegistryRole::Editor() : RegistryRole::Tavorine(1));
        bool kept = false;
        // No: the copy kept beside, and nothing left to open.
        EXPECT_FALSE(rf.AskAboutLeftWorkCopy(file, QString(), editor, &kept));
        ASSERT_EQ(dialogs.shown.size(), 2) << dialogs.texts().join(" | ").toStdString();
        EXPECT_EQ(dialogs.shown[0].defaultButton, MsgResult::No);
        EXPECT_TRUE(dialogs.shown[1].text.contains("is damaged and cannot be opened here; 35 rows of it can be read "
                                                   "with bzip2recover"))
            << dialogs.shown[1].text.toStdString();
        EXPECT_FALSE(OpenFileRegistry(registryFile()).Read().ValueExists("ActiveFiles", editor ? "Editor" : "Tavorine1"));
        EXPECT_TRUE(dialogs.shown[0].text.contains("is damaged: 35 rows of it can still be read")) << dialogs.shown[0].text.toStdString();
        EXPECT_EQ(bytesOf(file), damaged);
        EXPECT_EQ(bytesOf(WorkCopyName(file) + ".kept"), ten);
        QFile::remove(WorkCopyName(file) + ".kept");
    }

    // A copy holding more rows than can be read takes its place, the damaged bytes kept first.
    const QByteArray more = plain.left(ResultHeaderSize + 38 * R);
    put(WorkCopyName(file), more);
    reg.Update([&](IniFile& ini) { ini.WriteString("Tavorine", "file1", file); });
    out = ShutDownTavorineResults(reg);
    EXPECT_EQ(toolExpand(file), more);
    EXPECT_EQ(bytesOf(res("k.kept.rsf")), damaged);
    ASSERT_EQ(out.kept.size(), 1);
    EXPECT_TRUE(out.kept[0].contains("its bytes are kept unchanged as \"" + res("k.kept.rsf") + "\""))
        << out.kept[0].toStdString();

    // Save, over a damaged file put at the name while the file was open: kept first.
    QFile::remove(res("k.kept.rsf"));
    ResultFiles rf(1, host, registryFile());
    ASSERT_TRUE(rf.LoadResultFile(file));
    put(file, damaged);
    write(rf, file, row("S39", 39, 1), 0, 39);
    dialogs.shown.clear();
    ASSERT_TRUE(rf.SaveResultFile(file));
    rf.WaitForBackup();
    EXPECT_EQ(RecordNames(toolExpand(file)).size(), 39);
    EXPECT_EQ(bytesOf(res("k.kept.rsf")), damaged);
    EXPECT_TRUE(dialogs.texts().join(" | ").contains("kept unchanged as \"" + res("k.kept.rsf") + "\""))
        << dialogs.texts().join(" | ").toStdString();
}

// A saved file damaged where no row of it reads (its only block): nothing can show
// a copy's rows are its own, its own copy's or another file's copy written in place
// alike. No door makes the copy into it: the file stays, the copy beside, and told.
TEST_F(GateTest, ACopyBesideADamagedFileOfWhichNoRowReadsIsNeverMadeIntoIt) {
    const QByteArray plain = manyBlockRows(3);
    const QString file = res("k.rsf");
    const QByteArray damaged = savedDamagedInItsFirstBlock(file, plain);
    put(file, damaged);
    const RowsAsOpened rows = SavedResultRows(file);
    ASSERT_FALSE(rows.whole);
    ASSERT_TRUE(rows.marks.isEmpty() && rows.tailMarks.isEmpty());
    const QString unproven = "but no row of the damaged result file could be read to show they are its own";
    struct Copy {
        const char* what;
        QByteArray bytes;
    };
    for (const Copy& c : {Copy{"its own, a row longer", manyBlockRows(4)}, Copy{"another file's", WorkCopyBytes(14, 'b')}}) {
        SCOPED_TRACE(c.what);
        // The start (and a close) with the copy listed.
        put(WorkCopyName(file), c.bytes);
        OpenFileRegistry reg(registryFile());
        reg.Update([&](IniFile& ini) { ini.WriteString("Tavorine", "file1", file); });
        const ShutDownOutcome out = ShutDownTavorineResults(reg);
        EXPECT_EQ(bytesOf(file), damaged);
        EXPECT_EQ(bytesOf(WorkCopyName(file) + ".kept"), c.bytes);
        ASSERT_EQ(out.kept.size(), 1);
        EXPECT_TRUE(out.kept[0].contains(unproven)) << out.kept[0].toStdString();
        QFile::remove(WorkCopyName(file) + ".kept");
        // Both programs' open: never offered, the copy kept beside, nothing opened.
        for (const bool editor : {true, false}) {
            SCOPED_TRACE(editor ? "editor" : "acquisition");
            put(WorkCopyName(file), c.bytes);
            QFile::remove(registryFile());
            dialogs.shown.clear();
            dialogs.answers.clear();
            dialogs.answers.enqueue(MsgResult::Yes);
            ResultFiles rf(1, host, registryFile(), editor ? RegistryRole::Editor() : RegistryRole::Tavorine(1));
            bool kept = false;
            EXPECT_FALSE(rf.AskAboutLeftWorkCopy(file, QString(), editor, &kept));
            ASSERT_EQ(dialogs.shown.size(), 1) << dialogs.texts().join(" | ").toStdString();
            EXPECT_TRUE(dialogs.shown[0].text.contains(unproven)) << dialogs.shown[0].text.toStdString();
            EXPECT_EQ(bytesOf(file), damaged);
            EXPECT_EQ(bytesOf(WorkCopyName(file) + ".kept"), c.bytes);
            EXPECT_FALSE(QFileInfo::exists(WorkCopyName(file)));
            QFile::remove(WorkCopyName(file) + ".kept");
        }
    }
    dialogs.answers.clear();

    // Open whole; damaged at its name while open: neither the backup nor Save takes the copy.
    for (const bool editor : {true, false}) {
        SCOPED_TRACE(editor ? "editor" : "acquisition");
        QFile::remove(registryFile());
        QFile::remove(tmp.file("Backup/k.bak"));
        savedDamagedInItsFirstBlock(file, plain);
        ResultFiles rf(1, host, registryFile(), editor ? RegistryRole::Editor() : RegistryRole::Tavorine(1));
        ASSERT_TRUE(rf.LoadResultFile(file));
        rf.BackupResultFile(file);
        rf.WaitForBackup();
        const QString bak = tmp.file("Backup/k.bak");
        const QByteArray backup = bytesOf(bak);
        ASSERT_EQ(RecordNames(toolExpand(bak)).size(), 3);
        put(file, damaged);
        write(rf, file, row("S4", 4, 1), 0, 4);
        dialogs.shown.clear();
        rf.BackupResultFile(file);
        rf.WaitForBackup();
        EXPECT_EQ(bytesOf(bak), backup);
        ASSERT_EQ(dialogs.shown.size(), 1) << dialogs.texts().join(" | ").toStdString();
        EXPECT_TRUE(dialogs.shown[0].text.contains("is not made: the result file is damaged, and no row of it could "
                                                   "be read to show the work copy's 4 rows are its own"))
            << dialogs.shown[0].text.toStdString();
        const QByteArray copy = bytesOf(WorkCopyName(file));
        dialogs.shown.clear();
        EXPECT_FALSE(rf.SaveResultFile(file));
        rf.WaitForBackup();
        EXPECT_EQ(bytesOf(file), damaged);
        EXPECT_EQ(bytesOf(bak), backup);
        EXPECT_EQ(bytesOf(WorkCopyName(file) + ".kept"), copy);
        ASSERT_EQ(dialogs.shown.size(), 1) << dialogs.texts().join(" | ").toStdString();
        EXPECT_TRUE(dialogs.shown[0].text.contains("holds 4 rows, " + unproven)) << dialogs.shown[0].text.toStdString();
        EXPECT_TRUE(rf.CurrentResFile.isEmpty());
        QFile::remove(WorkCopyName(file) + ".kept");
    }
}

// The same copy kept beside again (its answer given again, the start after it) adds
// no file: the box names the one that holds those bytes already.
TEST_F(GateTest, TheSameCopyKeptAgainAddsNoKeptFile) {
    const QString file = res("Q.rsf");
    savedFile(file, 5);
    const QByteArray plain = toolExpand(file);
    const QByteArray three = plain.left(ResultHeaderSize + 3 * R), two = plain.left(ResultHeaderSize + 2 * R);
    const QString kept = WorkCopyName(file) + ".kept";
    const auto answerNo = [&](const QByteArray& copy) {
        put(WorkCopyName(file), copy);
        QFile::remove(registryFile());
        dialogs.shown.clear();
        dialogs.answers.clear();
        dialogs.answers.enqueue(MsgResult::No);
        ResultFiles rf(1, host, registryFile(), RegistryRole::Editor());
        bool changes = false;
        EXPECT_TRUE(rf.AskAboutLeftWorkCopy(file, QString(), true, &changes));
        return dialogs.texts().join(" | ");
    };
    answerNo(three);
    EXPECT_EQ(bytesOf(kept), three);
    QString told = answerNo(three);
    EXPECT_TRUE(told.contains("is kept unchanged as \"" + kept + "\"")) << told.toStdString();
    EXPECT_EQ(others({"Q.rsf"}), QStringList{"Q.~rsf.kept"});
    // Other bytes: a file of their own.
    told = answerNo(two);
    EXPECT_TRUE(told.contains("is kept unchanged as \"" + kept + "-2\"")) << told.toStdString();
    EXPECT_EQ(bytesOf(kept + "-2"), two);
    // The start beside a listed copy kept before.
    put(WorkCopyName(file), three);
    QFile::remove(registryFile());
    OpenFileRegistry reg(registryFile());
    reg.Update([&](IniFile& ini) { ini.WriteString("Tavorine", "file1", file); });
    const ShutDownOutcome out = ShutDownTavorineResults(reg);
    ASSERT_EQ(out.kept.size(), 1);
    EXPECT_TRUE(out.kept[0].contains("is kept unchanged as \"" + kept + "\"")) << out.kept[0].toStdString();
    EXPECT_EQ(others({"Q.rsf"}), (QStringList{"Q.~rsf.kept", "Q.~rsf.kept-2"}));
    EXPECT_EQ(bytesOf(kept), three);
    EXPECT_EQ(RecordNames(toolExpand(file)), namesOf(1, 5));
}

TEST_F(GateTest, AResultFileAndItsBackupHoldWholeRowsOnly) {
    // A work copy of 8 whole rows and half of a ninth (a crash in an append).
    const QString file = res("Q.rsf");
    savedFile(file, 9);
    const QByteArray nine = toolExpand(file);
    const QByteArray torn = nine.left(ResultHeaderSize + 8 * R + R / 2);
    savedFile(file, 8);
    const QByteArray eight = toolExpand(file);
    ASSERT_EQ(eight, nine.left(ResultHeaderSize + 8 * R));

    // A start: whole rows in the file, the copy kept whole beside.
    put(WorkCopyName(file), torn);
    OpenFileRegistry reg(registryFile());
    reg.Update([&](IniFile& ini) { ini.WriteString("Tavorine", "file1", file); });
    ShutDownOutcome out = ShutDownTavorineResults(reg);
    EXPECT_EQ(toolExpand(file), eight);
    EXPECT_EQ(bytesOf(WorkCopyName(file) + ".kept"), torn);
    ASSERT_EQ(out.kept.size(), 1);
    EXPECT_TRUE(out.kept[0].contains("row cut short")) << out.kept[0].toStdString();
    QFile::remove(WorkCopyName(file) + ".kept");

    // The editor's question says so; Enter keeps the copy whole beside and goes on
    // with its whole rows; a save and its backup hold them.
    put(WorkCopyName(file), nine + nine.mid(ResultHeaderSize, R / 3));
    dialogs.shown.clear();
    ResultFiles rf(1, host, registryFile(), RegistryRole::Editor());
    bool kept = false;
    ASSERT_TRUE(rf.AskAboutLeftWorkCopy(file, QString(), true, &kept));
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_EQ(dialogs.shown[0].defaultButton, MsgResult::Yes);
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("holds 9 rows and the first %1 bytes of a row cut short").arg(R / 3)))
        << dialogs.shown[0].text.toStdString();
    EXPECT_EQ(bytesOf(WorkCopyName(file) + ".kept"), nine + nine.mid(ResultHeaderSize, R / 3));
    ASSERT_TRUE(rf.LoadResultFile(file));
    if (kept)
        rf.ResModified = true;
    EXPECT_EQ(rf.StoredRows(file), 9);
    ASSERT_TRUE(rf.SaveResultFile(file));
    rf.WaitForBackup();
    EXPECT_EQ(toolExpand(file), nine);
    EXPECT_EQ(toolExpand(tmp.file("Backup/Q.bak")), nine);
}

TEST_F(GateTest, ASaveAndABackupOfACopyTornUnderneathTakeItsWholeRows) {
    const QString file = res("Q.rsf");
    savedFile(file, 4);
    ResultFiles rf(1, host, registryFile());
    ASSERT_TRUE(rf.LoadResultFile(file));
    write(rf, file, row("S5", 5, 1), 0, 5);
    const QByteArray five = bytesOf(WorkCopyName(file));
    {
        QFile f(WorkCopyName(file));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(100, 'x'));
    }
    rf.BackupResultFile(file);
    rf.WaitForBackup();
    EXPECT_EQ(toolExpand(tmp.file("Backup/Q.bak")), five);
    ASSERT_TRUE(rf.SaveResultFile(file));
    rf.WaitForBackup();
    EXPECT_EQ(toolExpand(file), five);
    EXPECT_EQ(toolExpand(tmp.file("Backup/Q.bak")), five);
}
