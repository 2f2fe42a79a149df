// A 24-row result file whose work copy was left behind by a killed program and
// then cut, emptied or replaced (by the user, a power cut, or another member of
// the group folder). Neither program's start nor close puts fewer rows, or bytes
// that are no result file, in place of what was saved: the result file stays as
// saved, the work copy is kept beside it unchanged, and the user is told in a box
// what each holds. A copy holding more rows is still made whole.
#include "StartFixture.h"

#include "analysis/results/Bzip2File.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/StartFiles.h"
#include "common/OldRecordFiles.h"
#include "common/TempDir.h"
#include "common/TwoAccounts.h"
#include "common/WorkCopyBytes.h"
#include "frame/setup/ShutDown.h"
#include "records/ResultRecords.h"
#include "records/VersionConvert.h"

#include <QBuffer>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace tav;
using namespace tav::test;

namespace {

constexpr qint64 R = TResPointRec::Size;

QByteArray expanded(const QString& rsf) {
    QFile in(rsf);
    if (!in.open(QIODevice::ReadOnly))
        return "missing";
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    try {
        BzExpand(in, out);
    } catch (...) {
        return "damaged";
    }
    return out.data();
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
}

enum class Program { TavorineStart, EditorStart, TavorineClose, EditorClose };
const char* const kPrograms[] = {"TavorineStart", "EditorStart", "TavorineClose", "EditorClose"};

// Who does what to the work copy after the kill.
enum class Act { Cut32, Emptied, TextMovedThere, HisLinkToAText, FewerRows, MoreRows };

struct Case {
    const char* what;
    Act act;
    bool kept; // the result file stays as saved, the copy kept beside it
    const char* told; // what the box says of the copy
};

const Case kCases[] = {
    {"cut to the stream's first 32 bytes", Act::Cut32, true, "holds no rows"},
    {"emptied", Act::Emptied, true, "is empty"},
    {"a text file moved there", Act::TextMovedThere, true, "is no result file"},
    {"B's hard link to A's text file", Act::HisLinkToAText, true, "is no result file"},
    {"a copy of fewer rows", Act::FewerRows, true, "holds only 12 rows"},
    {"a copy of more rows", Act::MoreRows, false, ""},
};

// Runs the program's start or close over data as its own code runs it, in the
// account the caller runs; the texts of its boxes.
QString RunProgram(Program p, const QString& data, const QString& file) {
    switch (p) {
    case Program::TavorineStart:
        return RunStarts(data, Starting::Tavorine).texts.join("\n--\n");
    case Program::EditorStart:
        return RunStarts(data, Starting::Editor).texts.join("\n--\n");
    case Program::TavorineClose:
    case Program::EditorClose: {
        const QString saved = AppDir();
        AppDir() = data;
        ScriptedDialogs dialogs;
        if (p == Program::TavorineClose) {
            ShutDownWork work(data, dialogs, {}, [&] { return QStringList{file}; });
            work.Begin();
            while (work.Step()) {
            }
            work.Finish();
        } else {
            CloseEditorResults(OpenFileRegistry(QDir(data).filePath(QStringLiteral("Recentfiles.ini"))), {file},
                               [&](const QString& f, const QString& error) {
                                   dialogs.messageDlg(f + "\n" + error, MsgType::Error, {MsgResult::Ok});
                               });
        }
        AppDir() = saved;
        return dialogs.texts().join("\n--\n");
    }
    }
    return {};
}

class KeptWorkCopy : public ::testing::TestWithParam<std::tuple<Case, Program>> {};

TEST_P(KeptWorkCopy, NeverFewerRowsInPlaceOfWhatWasSaved) {
    const auto& [c, program] = GetParam();
    TwoAccounts acc;
    if (!acc.available())
        GTEST_SKIP() << acc.why().toStdString();
    const QString file = acc.dataFile("Results/run.rsf");
    const QString work = WorkCopyName(file);
    const QString text = acc.dataFile("Results/notes.txt");
    const QByteArray section =
        program == Program::EditorStart || program == Program::EditorClose ? "Editor" : "Tavorine";
    // A's program saved 24 rows, stored more, and was killed; its entry stays listed.
    ASSERT_EQ(acc.runAs(acc.a(), [&] {
        ::umask(002);
        QDir().mkpath(QFileInfo(file).path());
        PutFile(work, WorkCopyBytes(24));
        BzCompressFile(work, file);
        PutFile(work, WorkCopyBytes(24) + QByteArray(R, 'z'));
        PutFile(acc.dataFile("Recentfiles.ini"), "[" + section + "]\r\nfile1=" + QFile::encodeName(file) + "\r\n");
        PutFile(text, "calibration notes of the week\n");
        const QByteArray w = QFile::encodeName(work);
        switch (c.act) {
        case Act::Cut32:
            return ::truncate(w.constData(), 32) == 0 ? QStringLiteral("ok") : QStringLiteral("no cut");
        case Act::Emptied:
            return ::truncate(w.constData(), 0) == 0 ? QStringLiteral("ok") : QStringLiteral("no cut");
        case Act::TextMovedThere:
            return ::rename(QFile::encodeName(text).constData(), w.constData()) == 0 ? QStringLiteral("ok")
                                                                                     : QStringLiteral("no move");
        case Act::FewerRows:
            return ::truncate(w.constData(), 32 + 12 * R) == 0 ? QStringLiteral("ok") : QStringLiteral("no cut");
        case Act::MoreRows:
            PutFile(work, WorkCopyBytes(30));
            return QStringLiteral("ok");
        case Act::HisLinkToAText:
            return QStringLiteral("ok");
        }
        return QStringLiteral("?");
    }),
              "ok");
    if (c.act == Act::HisLinkToAText) {
        ASSERT_EQ(acc.runAs(acc.b(), [&] {
            const QByteArray w = QFile::encodeName(work);
            return ::unlink(w.constData()) == 0 && ::link(QFile::encodeName(text).constData(), w.constData()) == 0
                       ? QStringLiteral("ok")
                       : QStringLiteral("B: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        }),
                  "ok");
    }
    const QByteArray saved = bytesOf(file);
    const QByteArray left = bytesOf(work);
    const QByteArray textBefore = bytesOf(text);

    const QString got = acc.runAs(acc.a(), [&] { return RunProgram(program, acc.data(), file); });

    EXPECT_FALSE(QFileInfo::exists(work)) << got.toStdString();
    if (c.kept) {
        EXPECT_EQ(bytesOf(file), saved) << "the result file as saved\n" << got.toStdString();
        EXPECT_EQ(bytesOf(work + ".kept"), left) << "the work copy kept beside it\n" << got.toStdString();
        EXPECT_TRUE(got.contains("holds 24 rows as it was last saved")) << got.toStdString();
        EXPECT_TRUE(got.contains(c.told)) << got.toStdString();
        EXPECT_TRUE(got.contains("kept unchanged as \"" + work + ".kept\"")) << got.toStdString();
    } else {
        EXPECT_EQ(expanded(file), left) << "made whole from its work copy\n" << got.toStdString();
        EXPECT_FALSE(QFileInfo::exists(work + ".kept"));
        EXPECT_EQ(got, QString());
    }
    if (c.act == Act::HisLinkToAText) {
        EXPECT_EQ(bytesOf(text), textBefore) << "the other name keeps its file";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptWorkCopy,
    ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(Program::TavorineStart, Program::EditorStart,
                                                                      Program::TavorineClose, Program::EditorClose)),
    [](const auto& info) { return CaseName(std::get<0>(info.param).what) + "_" + kPrograms[int(std::get<1>(info.param))]; });

// No result file of this version to count against: the work copy is made whole
// only when it reads as a result file itself (the marker, whole rows; a header
// alone is a fresh copy's 0 rows). Anything else leaves what stands at the result
// file's name as it is and the copy kept beside it, told in a box. A copy an open
// converted from an older version's file is still made whole (the upgrade), also
// where the older file ends in a record of no result (the conversion drops it); a
// copy holding fewer rows than the older file is not.
enum class Saved { None, Damaged, Older, OlderEndingInZeros, Folder };
enum class Copy { Rows, NoRows, Text, Cut32, Empty };

struct BareCase {
    Saved saved;
    Copy copy;
};
const char* const kSavedNames[] = {"NoResultFile", "DamagedResultFile", "OlderResultFile",
                                   "OlderResultFileEndingInZeros", "FolderAtTheResultName"};
const char* const kCopyNames[] = {"CopyWithRows", "CopyWithNoRows", "TextCopy", "CopyCut32", "EmptyCopy"};
const char* const kSavedTold[] = {"There is no result file", "holds no readable rows",
                                  "is of an older version and holds 2 rows",
                                  "is of an older version and holds 2 rows", ""};
const char* const kCopyTold[] = {"", "", "is no result file", "is no result file", "is empty"};

class KeptWorkCopyWithoutASavedResult : public ::testing::TestWithParam<std::tuple<BareCase, Program>> {};

TEST_P(KeptWorkCopyWithoutASavedResult, MadeWholeOnlyFromACopyThatReads) {
    const auto& [c, program] = GetParam();
    TempDir root;
    const QString data = root.file("data");
    const QString file = data + "/Results/run.rsf";
    const QString work = WorkCopyName(file);
    QDir().mkpath(data + "/Results");
    const QByteArray older =
        oldfiles::OldResultFile(oldfiles::kResultVersions[8], 2) +
        (c.saved == Saved::OlderEndingInZeros ? QByteArray(oldfiles::kResultVersions[8].record(1).size(), '\0') : QByteArray());
    switch (c.saved) {
    case Saved::None:
        break;
    case Saved::Damaged:
        PutFile(file, Compressed(WorkCopyBytes(24)).left(200));
        break;
    case Saved::Older:
    case Saved::OlderEndingInZeros:
        PutFile(file, Compressed(older));
        break;
    case Saved::Folder: // a member's folder of that name, with a file of his in it
        PutFile(file + "/his.txt", "his");
        break;
    }
    switch (c.copy) {
    case Copy::Rows:
        if (c.saved == Saved::Older || c.saved == Saved::OlderEndingInZeros) {
            // As an open leaves it: expanded, then converted in place.
            PutFile(work, older);
            ASSERT_TRUE(ConvertToCurrentVersion(work, ctResult));
        } else {
            PutFile(work, WorkCopyBytes(5));
        }
        break;
    case Copy::NoRows:
        PutFile(work, WorkCopyBytes(0));
        break;
    case Copy::Text:
        PutFile(work, "calibration notes of the week\n");
        break;
    case Copy::Cut32:
        PutFile(work, Compressed(WorkCopyBytes(24)).left(32));
        break;
    case Copy::Empty:
        PutFile(work, "");
        break;
    }
    const QByteArray section =
        program == Program::EditorStart || program == Program::EditorClose ? "Editor" : "Tavorine";
    PutFile(data + "/Recentfiles.ini", "[" + section + "]\r\nfile1=" + QFile::encodeName(file) + "\r\n");
    const QByteArray saved = bytesOf(file);
    const QByteArray left = bytesOf(work);

    const QString got = RunProgram(program, data, file);

    if (c.saved == Saved::Folder) {
        // His folder stays; a copy that reads stays at its name for the next start,
        // one that does not is kept beside.
        EXPECT_EQ(bytesOf(file + "/his.txt"), "his");
        const bool reads = c.copy == Copy::Rows || c.copy == Copy::NoRows;
        EXPECT_EQ(bytesOf(reads ? work : work + ".kept"), left) << got.toStdString();
        EXPECT_EQ(QFileInfo::exists(work), reads) << got.toStdString();
        EXPECT_TRUE(got.contains(reads ? "Is a directory" : "A folder stands at the result file's name"))
            << got.toStdString();
        if (!reads) {
            EXPECT_TRUE(got.contains(kCopyTold[int(c.copy)])) << got.toStdString();
        }
        return;
    }
    EXPECT_FALSE(QFileInfo::exists(work)) << got.toStdString();
    const bool fromOlder = c.saved == Saved::Older || c.saved == Saved::OlderEndingInZeros;
    // Beside a damaged result file of which no row reads, nothing shows the copy's
    // rows are its own: it stays, the copy beside.
    const bool unproven = c.saved == Saved::Damaged;
    if (!unproven && (c.copy == Copy::Rows || (c.copy == Copy::NoRows && !fromOlder))) {
        EXPECT_EQ(expanded(file), left) << "made whole from its work copy\n" << got.toStdString();
        EXPECT_FALSE(QFileInfo::exists(work + ".kept"));
        EXPECT_EQ(got, QString());
    } else {
        if (unproven && (c.copy == Copy::Rows || c.copy == Copy::NoRows)) {
            EXPECT_TRUE(got.contains("but no row of the damaged result file could be read to show they are its own"))
                << got.toStdString();
        }
        EXPECT_EQ(bytesOf(file), saved) << "what stood at the result file's name\n" << got.toStdString();
        EXPECT_EQ(bytesOf(work + ".kept"), left) << "the work copy kept beside it\n" << got.toStdString();
        EXPECT_TRUE(got.contains(kSavedTold[int(c.saved)])) << got.toStdString();
        EXPECT_TRUE(got.contains(kCopyTold[int(c.copy)])) << got.toStdString();
        EXPECT_TRUE(got.contains("kept unchanged as \"" + work + ".kept\"")) << got.toStdString();
    }
}

std::vector<BareCase> bareCases() {
    std::vector<BareCase> out;
    for (Saved s : {Saved::None, Saved::Damaged, Saved::Older, Saved::OlderEndingInZeros, Saved::Folder})
        for (Copy c : {Copy::Rows, Copy::NoRows, Copy::Text, Copy::Cut32, Copy::Empty})
            out.push_back({s, c});
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeptWorkCopyWithoutASavedResult,
    ::testing::Combine(::testing::ValuesIn(bareCases()),
                       ::testing::Values(Program::TavorineStart, Program::EditorStart, Program::TavorineClose,
                                         Program::EditorClose)),
    [](const auto& info) {
        const BareCase& c = std::get<0>(info.param);
        return std::string(kSavedNames[int(c.saved)]) + "_" + kCopyNames[int(c.copy)] + "_" +
               kPrograms[int(std::get<1>(info.param))];
    });

} // namespace
