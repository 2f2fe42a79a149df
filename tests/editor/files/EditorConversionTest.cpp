// Every reader of the editor converts an older file before reading it.
#include "EditorFilesFixture.h"
#include "common/OldRecordFiles.h"
#include "analysis/method/MethodFiles.h"
#include "records/LibraryRecords.h"
#include "records/VersionConvert.h"

#include <QDateTime>
#include <QFileInfo>

using namespace tav;
using namespace tav::test;
namespace old = tav::oldfiles;

namespace {

class EditorConversion : public EditorFiles {};

// A result file of each older layout opens with every result, its work copy in the
// current layout; the file itself is rewritten only by a save.
TEST_F(EditorConversion, ResultFilesOfEveryOlderVersionOpenConverted) {
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    constexpr qint64 R = TResPointRec::Size;
    for (const old::ResultVersion& v : old::kResultVersions) {
        SCOPED_TRACE(v.version);
        const QString f = res(QString("v%1.rsf").arg(v.version));
        // Results 2, 3 and 4: a sample, its replicate, a sample.
        compressInto(f, old::OldResultFile(v, 3, 2));
        const QByteArray stored = bytes(f);
        ASSERT_FALSE(stored.isEmpty());

        ASSERT_TRUE(w.LoadResults(f)) << dialogs.texts().join('|').toStdString();
        const QByteArray work = bytes(WorkCopyName(f));
        ASSERT_EQ(work.size(), 32 + 3 * R);
        EXPECT_EQ(work.left(11), old::Marker("Version9"));
        EXPECT_EQ(work.mid(11, 21), v.keepsCreator ? old::Creator() : QByteArray(21, '\0'));
        EXPECT_EQ(ResultFileCreator(), v.keepsCreator ? "anna" : "");
        EXPECT_EQ(bytes(f), stored);

        ASSERT_EQ(w.Results().Tree().CountNodes(), 4);
        const auto* s2 = static_cast<const TTreeItem*>(w.Results().TreeManager().GetItem(1));
        const auto* s3 = static_cast<const TTreeItem*>(w.Results().TreeManager().GetItem(2));
        const auto* s4 = static_cast<const TTreeItem*>(w.Results().TreeManager().GetItem(3));
        ASSERT_TRUE(s2 && s3 && s4);
        EXPECT_EQ(s2->Attribute4, "S2");
        EXPECT_EQ(s3->Attribute4, "S3");
        EXPECT_EQ(s3->FParentId, s2->FItemId);
        EXPECT_EQ(s4->Attribute4, "S4");
        EXPECT_EQ(s4->Attribute9, v.hasBaseLine ? "0.500000" : "0.000000");
        EXPECT_EQ(s4->Attribute22, v.hasMass2 ? "0.75" : kNoValue);
        EXPECT_EQ(s4->Attribute20, "As");
        EXPECT_EQ(s4->Attribute21, 44004.0);
        if (v.version == 0 || v.version == 8) {
            w.resize(1200, 400);
            w.grab().save(QString("/tmp/editor_converted_v%1.png").arg(v.version));
        }

        // Saved, the file holds the current layout.
        w.Results().ResModified = true;
        ASSERT_TRUE(w.SaveResults(true));
        EXPECT_EQ(expand(f), work);
    }
    EXPECT_TRUE(dialogs.texts().filter("rror").isEmpty()) << dialogs.texts().join('|').toStdString();
}

// A result file whose marker is no version we know is refused; nothing of it, nor of
// its expanded copy, is replaced.
TEST_F(EditorConversion, UnknownResultVersionIsRefusedAndLeftAsItIs) {
    const QString f = res("future.rsf");
    const QByteArray content = old::Marker("Version10") + old::Creator() + old::ResultRecord<8>(2);
    compressInto(f, content);
    const QByteArray stored = bytes(f);
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    EXPECT_FALSE(w.LoadResults(f));
    EXPECT_TRUE(dialogs.texts().join('|').contains("Version10")) << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(w.Results().Tree().CountNodes(), 1);
    EXPECT_EQ(bytes(f), stored);
    EXPECT_EQ(bytes(WorkCopyName(f)), content);
}

// Method files of older layouts are converted by the library rebuild at start and
// by the method page's Load.
TEST_F(EditorConversion, OlderMethodFilesAreConvertedAtStartAndOnLoad) {
    TMethodCalRec_Ver0 m0; // no marker; its first byte is the point count, 3
    m0.mCalPoints = old::CalibrationVer0();
    m0.mMethod = old::MethodBase();
    TMethodCalRec_Ver5 m5;
    static_cast<TMethodRec_Ver0&>(m5.mMethod) = old::MethodBase();
    m5.mMethod.MthTitle = "Five";
    writeBytes(file("Methods/Oldest.mef"), recordToBytes(m0));
    writeBytes(file("Methods/Five.mef"), old::Marker("Version5") + recordToBytes(m5));

    TfrmEditor& w = start();
    for (const char* name : {"Methods/Oldest.mef", "Methods/Five.mef"}) {
        SCOPED_TRACE(name);
        const QByteArray now = bytes(file(name));
        EXPECT_EQ(now.left(11), old::Marker("Version6"));
        EXPECT_EQ(now.size(), 11 + TMethodCalRec::Size);
    }
    EXPECT_EQ(QFileInfo(file("Methods/Method.lib")).size(), 2 * TMthLibRec::Size);
    EXPECT_EQ(recordFromBytes<TMethodCalRec>(bytes(file("Methods/Oldest.mef")).mid(11)).mCalPoints.NumPoints, 3);

    // One put there while the editor runs is converted when loaded.
    TMethodCalRec_Ver2 m2;
    m2.mCalPoints = old::CalibrationVer0();
    static_cast<TMethodRec_Ver0&>(m2.mMethod) = old::MethodBase();
    m2.mMethod.MthTitle = "Two";
    m2.mMethod.MthType = w.Method().cbxMthType.itemIndex;
    writeBytes(file("Methods/Two.mef"), old::Marker("Version2") + recordToBytes(m2));
    w.ShowPage(epMethod);
    w.executeMethodSelection = [&](QString& name, int) {
        name = file("Methods/Two.mef");
        return true;
    };
    dialogs.answers.enqueue(MsgResult::No); // the stored calibration is not taken over
    w.ActionLoadExecute();
    EXPECT_EQ(bytes(file("Methods/Two.mef")).left(11), old::Marker("Version6"));
    EXPECT_EQ(w.Method().ebxMthTitle.text, "Two");
    EXPECT_EQ(w.Method().CurrentMthFile, file("Methods/Two.mef"));
}

// Save As into another folder lists the copy among the editor's files; the page
// stays on the file it shows.
TEST_F(EditorConversion, SaveAsIntoAnotherFolderListsTheCopy) {
    const QString a = res("a.rsf"), other = file("Other/d.rsf");
    makeResultFile(a, 3);
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    ASSERT_TRUE(w.LoadResults(a));
    dialogs.fileNames.enqueue(other);
    ASSERT_TRUE(w.SaveResults(false));
    EXPECT_EQ(w.Results().CurrentResFile, a);
    EXPECT_EQ(active("Editor"), a);
    const QStringList listed = OpenFileRegistry::ListedFiles(IniFile(registryFile()), "Editor");
    EXPECT_TRUE(listed.contains(a) && listed.contains(other)) << listed.join('|').toStdString();
    EXPECT_EQ(expand(other), bytes(WorkCopyName(a)));
}

// What a conversion killed half-way leaves beside a method, sequence or check file
// goes at the next start once it is no longer written to; other files stay.
TEST_F(EditorConversion, LeftoversOfAKilledConversionGoAtStart) {
    const struct {
        const char* name;
        bool old, removed;
    } cases[] = {
        {"Methods/.~Ab12Cd.m.mef", true, true},    {"Sequences/.~x9Y8z7.s.sqf", true, true},
        {"Checks/.~QWERTY.c.ckf", true, true},     {"Methods/.~Fresh1.m.mef", false, false},
        // The earlier versions' naming: a user's copy may look the same, so it stays.
        {"Methods/m.mef.Ab12Cd", true, false},     {"Sequences/s.sqf.x9Y8z7", true, false},
        {"Methods/notes.txt.Ab12Cd", true, false}, {"Methods/m.mef", true, false},
    };
    for (const auto& c : cases) {
        writeBytes(file(c.name), "x");
        if (c.old) {
            QFile f(file(c.name));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
        }
    }
    start();
    for (const auto& c : cases)
        EXPECT_EQ(QFile::exists(file(c.name)), !c.removed) << c.name;
}

} // namespace
