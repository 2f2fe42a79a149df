#include "MethodFixture.h"

#include "analysis/calibration/CalibrationFit.h"
#include "analysis/results/ResultRows.h"
#include "platform/Texts.h"
#include "records/VersionConvert.h"

#include <QFile>

using namespace tav;
using namespace tav::test;

namespace {

class MethodFiles : public MethodFixture {
protected:
    void SetUp() override {
        MethodFixture::SetUp();
        host.model = mtOstrel;
        host.calibration[0] = &cal1;
        host.calibration[1] = &cal2;
    }
    // The page of slot 1 holding the sample method of a model.
    void showSample(TMethodPageState& slot, int model, const QString& title = "Arsenic in water, low range") {
        TMethodRec m = SampleMethod(model);
        m.MthTitle = title;
        slot.ApplyModelLayout(TTavorineType(model), 20);
        slot.ShowMethodRec(m);
    }
    TMethodCalRec entry(const QString& file, int k) { return TMethodFiles::ReadEntry(file, k); }
    QByteArray bytes(const QString& file) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // Two standards on the calibration page of slot 1.
    void calibrate(TCalibration& cal) {
        for (auto [conc, ht] : {std::pair{"1", 2.0f}, std::pair{"2", 4.1f}}) {
            TCalStandard s;
            s.SamplerPos = QString::number(cal.CalGridCurrentRow);
            s.SName = conc;
            s.PeakHtValue = ht;
            s.MthMeasureMode = "Height";
            cal.AddCalibrationPoint(s);
        }
    }

    TCalibration cal1{1};
    TCalibration cal2{2};
    TMethodFiles files{host};
};

TEST_F(MethodFiles, SaveAsThenSaveKeepsTheHistory) {
    showSample(slot1, mtOstrel);
    const QString file = methodPath("ArsLow.mef");
    files.SaveMethodFile(slot1, file, nullptr, false, false);
    EXPECT_EQ(sizeOf(file), 11 + 1862);
    EXPECT_EQ(bytes(file).left(11), QByteArray("\x08Version6\0\0", 11));
    EXPECT_EQ(slot1.cbxMthLibrary.items, QStringList{"<None>"});
    EXPECT_FALSE(slot1.cbxMthLibrary.enabled);
    EXPECT_EQ(slot1.edtMthName.text, "ArsLow");
    EXPECT_EQ(slot1.edtMthAuthor.text, "analyst");
    EXPECT_EQ(host.caption, "Tavorine - " + file);

    slot1.speDelayTime.setValue(99);
    slot1.MthModified = true;
    files.SaveMethodFile(slot1, file, nullptr, false, true);
    EXPECT_EQ(sizeOf(file), 11 + 2 * 1862);
    EXPECT_EQ(slot1.cbxMthLibrary.items, (QStringList{"1", "2"}));
    EXPECT_EQ(slot1.cbxMthLibrary.text(), "2");
    EXPECT_TRUE(slot1.cbxMthLibrary.enabled);
    EXPECT_FALSE(slot1.MthModified);
    EXPECT_EQ(entry(file, 1).mMethod.MthTime.pDelay, 12);
    EXPECT_EQ(entry(file, 2).mMethod.MthTime.pDelay, 99);

    // Loading shows the newest entry and the history of the file.
    slot2.ApplyModelLayout(mtOstrel, 20);
    files.LoadMethodFile(slot2, file, 0);
    EXPECT_EQ(slot2.speDelayTime.value(), 99);
    EXPECT_EQ(slot2.cbxMthLibrary.items, (QStringList{"1", "2"}));
    EXPECT_EQ(slot2.cbxMthLibrary.text(), "2");
    EXPECT_EQ(slot2.CurrentMthFile, file);
    // The history list shows the first entry.
    files.HistoryChanged(slot2, 0);
    EXPECT_EQ(slot2.speDelayTime.value(), 12);
    EXPECT_EQ(slot2.cbxMthLibrary.text(), "1");
}

// "Authorised by": the acquisition program stores the logged-in user and shows
// it; the editor (no one logged in) stores the text the page shows.
TEST_F(MethodFiles, AuthorisedByOnSave) {
    CurrentUserName() = "J Smith";
    showSample(slot1, mtOstrel);
    const QString signedFile = methodPath("Signed.mef");
    files.SaveMethodFile(slot1, signedFile, nullptr, false, false);
    ASSERT_EQ(entry(signedFile, 1).mMethod.MthAuthorisedBy.str(), "J Smith");

    struct Case {
        const char* what;
        bool fromPage;
        const char* user;
        const char* stored;
    } cases[] = {
        {"acquisition program", false, "analyst", "analyst"},
        {"editor", true, "", "J Smith"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CurrentUserName() = c.user;
        files.AuthorFromPage = c.fromPage;
        TMethodPageState slot(1);
        slot.setHost(&host);
        slot.ApplyModelLayout(mtOstrel, 20);
        files.LoadMethodFile(slot, signedFile, 0);
        ASSERT_EQ(slot.edtMthAuthor.text, "J Smith");
        const QString file = methodPath(QString("Copy%1.mef").arg(int(c.fromPage)));
        files.SaveMethodFile(slot, file, nullptr, false, false); // a new file
        EXPECT_EQ(entry(file, 1).mMethod.MthAuthorisedBy.str(), c.stored);
        EXPECT_EQ(slot.edtMthAuthor.text, c.stored);
        files.SaveMethodFile(slot, file, nullptr, false, true); // a further entry
        EXPECT_EQ(entry(file, 2).mMethod.MthAuthorisedBy.str(), c.stored);
        files.LoadMethodFile(slot, file, 0);
        EXPECT_EQ(slot.edtMthAuthor.text, c.stored);
    }
}

TEST_F(MethodFiles, PageToFileAndBackForEveryModel) {
    for (int model : {mtAtomicAbsorption, mtBrandolin, mtCorvath, mtOstrel, mtKD}) {
        SCOPED_TRACE(model);
        host.model = model;
        TMethodPageState a(1), b(2);
        showSample(a, model);
        TMethodRec before;
        a.CollectMethodRec(before);
        const QString file = methodPath(QString("M%1.mef").arg(model));
        files.SaveMethodFile(a, file, nullptr, false, false);
        const TMethodRec stored = entry(file, 1).mMethod;
        EXPECT_EQ(stored.MthLampCurrent.BoostC, 224); // 149 on the file's scale
        EXPECT_EQ(stored.MthName.str(), QString("M%1").arg(model));
        EXPECT_TRUE(stored.MthAutodilute);          // from the check box
        EXPECT_EQ(stored.MthExtrapolationPer100, 35); // from the spin edit

        b.ApplyModelLayout(TTavorineType(model), 20);
        files.LoadMethodFile(b, file, 0);
        EXPECT_EQ(b.tbrBoost.position, 149);
        TMethodRec after;
        b.CollectMethodRec(after);
        // Everything as before but what the save itself sets.
        before.MthLastModified = stored.MthLastModified;
        before.MthName = stored.MthName;
        EXPECT_EQ(recordToBytes(after), recordToBytes(before));
        EXPECT_EQ(b.MthDate, stored.MthLastModified);
    }
}

TEST_F(MethodFiles, OverwritingOneEntryLeavesTheOthersByteIdentical) {
    showSample(slot1, mtOstrel);
    const QString file = methodPath("Hist.mef");
    files.SaveMethodFile(slot1, file, nullptr, false, false);
    files.SaveMethodFile(slot1, file, nullptr, false, true);
    files.SaveMethodFile(slot1, file, nullptr, false, true);
    const QByteArray old = bytes(file);
    ASSERT_EQ(old.size(), 11 + 3 * 1862);

    files.LoadMethodFile(slot1, file, 0);
    files.HistoryChanged(slot1, 1); // entry 2
    calibrate(cal1);
    ASSERT_TRUE(cal1.Calibrated);
    files.SaveMethodFile(slot1, file, &cal1, true, false);
    const QByteArray now = bytes(file);
    ASSERT_EQ(now.size(), old.size());
    EXPECT_EQ(now.left(11 + 1862), old.left(11 + 1862));
    EXPECT_EQ(now.mid(11 + 2 * 1862), old.mid(11 + 2 * 1862));
    EXPECT_NE(now.mid(11 + 1862, 1862), old.mid(11 + 1862, 1862));
    const TMethodCalRec e2 = entry(file, 2);
    EXPECT_EQ(e2.mCalPoints.NumPoints, 2);
    EXPECT_FLOAT_EQ(e2.mCalPoints.CalPoints[1].PkHt, 4.1f);
    EXPECT_EQ(e2.mCalPoints.CalPoints[1].Include.str(), "Yes");
    EXPECT_FALSE(cal1.CalModified);
    // No question with Overwrite; the history list is kept.
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(slot1.cbxMthLibrary.text(), "2");
}

TEST_F(MethodFiles, CalibrationQuestionsOnSaveAndLoad) {
    showSample(slot1, mtOstrel);
    calibrate(cal1);
    const QString file = methodPath("Cal.mef");
    dialogs.answers.enqueue(MsgResult::No);
    files.SaveMethodFile(slot1, file, &cal1, false, false);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "Instrument 1\nAssociate current calibration with the method?");
    EXPECT_EQ(entry(file, 1).mCalPoints.NumPoints, 0);

    dialogs.answers.enqueue(MsgResult::Yes);
    files.SaveMethodFile(slot1, file, &cal1, false, true);
    EXPECT_EQ(entry(file, 2).mCalPoints.NumPoints, 2);

    // Loading offers it to the calibration page of the slot.
    cal2.ClearCalibration();
    dialogs.shown.clear();
    dialogs.answers.enqueue(MsgResult::Yes);
    slot2.ApplyModelLayout(mtOstrel, 4);
    files.LoadMethodFile(slot2, file, 0);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "Instrument 2\nLoad Default Calibration ?");
    EXPECT_EQ(cal2.sgrCalibration.Cells(calcol::Conc, 2), "2");
    EXPECT_EQ(cal2.MthFileName, "Cal");
    EXPECT_EQ(cal2.MthMeasureMode, "Area");

    // More than 11 points: refused, and the entry in memory holds none.
    TMethodCalRec bad = entry(file, 2);
    bad.mCalPoints.NumPoints = 12;
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(11 + 1862);
    f.write(recordToBytes(bad));
    f.close();
    dialogs.answers.enqueue(MsgResult::Yes);
    try {
        files.LoadMethodFile(slot2, file, 0);
        FAIL() << "no error";
    } catch (const RecordError& e) {
        EXPECT_EQ(e.text(), "Invalid calibration data");
    }
    EXPECT_EQ(slot2.MethodRec.mCalPoints.NumPoints, 0);
}

TEST_F(MethodFiles, OlderVersionsAreConvertedOnLoad) {
    // "Version4": method record version 3, six trap periods.
    TMethodCalRec_Ver4 v4;
    v4.mMethod.MthType = mtKD;
    v4.mMethod.MthTitle = "old KD";
    v4.mMethod.MthName = "OldKd";
    v4.mMethod.MthTime.pDelay = 21;
    v4.mMethod.MthOrlakTime.pDelay = 100;
    v4.mMethod.MthOrlakTime.pCool = 50;
    v4.mMethod.MthFilterFactor = 4;
    v4.mMethod.MthBaseCheckValue = 2;
    v4.mMethod.MthLampCurrent.BoostC = 30;
    const QString file = methodPath("OldKd.mef");
    dir.write("Methods/OldKd.mef", MakeVersionMarker("Version4") + recordToBytes(v4) + recordToBytes(v4));
    host.model = mtKD;
    slot1.ApplyModelLayout(mtKD, 20);
    files.LoadMethodFile(slot1, file, 0);
    EXPECT_EQ(sizeOf(file), 11 + 2 * 1862);
    EXPECT_EQ(slot1.speOrlDelayTime.value(), 100);
    EXPECT_EQ(slot1.speOrlCoolTime.value(), 50);
    EXPECT_EQ(slot1.speOrlInjectTime.value(), 45);
    EXPECT_EQ(slot1.speOrlReloadTime.value(), 35);
    EXPECT_EQ(slot1.speDelayTime.value(), 21);
    EXPECT_EQ(slot1.tbrBoost.position, 20);
    EXPECT_EQ(slot1.cbxMthLibrary.items, (QStringList{"1", "2"}));

    // The oldest files carry no marker.
    TMethodCalRec_Ver0 v0;
    v0.mMethod.MthType = mtOstrel;
    v0.mMethod.MthTitle = "oldest";
    v0.mMethod.MthFilterFactor = 1;
    v0.mMethod.MthTime.pDelay = 5;
    dir.write("Methods/Oldest.mef", recordToBytes(v0));
    host.model = mtOstrel;
    files.LoadMethodFile(slot2, methodPath("Oldest.mef"), 0);
    EXPECT_EQ(sizeOf(methodPath("Oldest.mef")), 11 + 1862);
    EXPECT_EQ(slot2.speDelayTime.value(), 5);
    EXPECT_EQ(slot2.speIdleAfter.value(), 6); // default of the conversion
}

TEST_F(MethodFiles, AMethodOfAnotherModelLeavesTheSlotAsItWas) {
    showSample(slot1, mtOstrel);
    const QString mine = methodPath("Mine.mef");
    files.SaveMethodFile(slot1, mine, nullptr, false, false);
    files.SaveMethodFile(slot1, mine, nullptr, false, true);
    slot1.MthModified = true;

    host.model = mtCorvath;
    TMethodPageState other(2);
    showSample(other, mtCorvath, "Corvath method");
    const QString theirs = methodPath("Theirs.mef");
    files.SaveMethodFile(other, theirs, nullptr, false, false);
    const QByteArray theirBytes = bytes(theirs);

    host.model = mtOstrel;
    TMethodRec before;
    slot1.CollectMethodRec(before);
    host.caption.clear();
    files.LoadMethodFile(slot1, theirs, 0);
    TMethodRec after;
    slot1.CollectMethodRec(after);
    EXPECT_EQ(recordToBytes(after), recordToBytes(before));
    EXPECT_EQ(slot1.CurrentMthFile, mine);
    EXPECT_TRUE(slot1.MthModified);
    EXPECT_EQ(slot1.cbxMthLibrary.items, (QStringList{"1", "2"}));
    EXPECT_TRUE(host.caption.isEmpty());
    EXPECT_TRUE(dialogs.shown.isEmpty());
    // Saving the calibration of this slot still goes to its own file.
    calibrate(cal1);
    files.SaveMethodFile(slot1, slot1.CurrentMthFile, &cal1, true, false);
    EXPECT_EQ(bytes(theirs), theirBytes);
}

TEST_F(MethodFiles, AFailedSaveChangesNothing) {
    showSample(slot1, mtOstrel);
    const QString file = methodPath("Keep.mef");
    files.SaveMethodFile(slot1, file, nullptr, false, false);
    const QByteArray old = bytes(file);
    const QString oldCurrent = slot1.CurrentMthFile;

    // A page value that is no number.
    slot1.MthModified = true;
    slot1.edtMthFilter.text = "";
    EXPECT_THROW(files.SaveMethodFile(slot1, file, nullptr, false, false), MethodConvertError);
    slot1.edtMthFilter.text = "8";
    // A calibration row whose peak height is no number.
    calibrate(cal1);
    cal1.sgrCalibration.setCells(calcol::PkHt, 1, "abc");
    dialogs.answers.enqueue(MsgResult::Yes);
    EXPECT_THROW(files.SaveMethodFile(slot1, file, &cal1, false, false), ConvertError);
    // A folder that does not exist.
    EXPECT_THROW(files.SaveMethodFile(slot1, dir.path() + "/nowhere/X.mef", nullptr, false, false), RecordError);
    // Append to a file that is gone.
    EXPECT_THROW(files.SaveMethodFile(slot1, methodPath("Gone.mef"), nullptr, false, true), RecordError);

    EXPECT_EQ(bytes(file), old);
    EXPECT_EQ(slot1.CurrentMthFile, oldCurrent);
    EXPECT_TRUE(slot1.MthModified);
    EXPECT_FALSE(QFile::exists(methodPath("Gone.mef")));
    EXPECT_EQ(QDir(dir.path() + "/Methods").entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary left
}

// A standard's text is a number or a numbered blank; any other text stops the save
// as any other text that is no number does, and the file stays as it was.
TEST_F(MethodFiles, StandardTextsAreNumbersOrBlankNames) {
    showSample(slot1, mtOstrel);
    const QString file = methodPath("Std.mef");
    files.SaveMethodFile(slot1, file, nullptr, false, false);
    QByteArray old = bytes(file);
    calibrate(cal1);
    const struct {
        const char* text;
        float code; // 0: refused
    } cases[] = {
        {"2.5", 2.5f},    {"blank3", -3996},  {" BLANK1 ", -1996}, {"Std A", 0}, {"Blank", 0},
        {"Blank6", 0},    {"BlankM", 0},      {"Blank 2", 0},      {"", 0},      {"2 ppb", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        cal1.sgrCalibration.setCells(calcol::Conc, 2, QString::fromLatin1(c.text));
        if (c.code == 0) {
            EXPECT_THROW(files.SaveMethodFile(slot1, file, &cal1, true, false), ConvertError);
            EXPECT_EQ(bytes(file), old);
        } else {
            files.SaveMethodFile(slot1, file, &cal1, true, false);
            EXPECT_FLOAT_EQ(entry(file, 1).mCalPoints.CalPoints[1].Conc, c.code);
            old = bytes(file);
        }
    }
}

TEST_F(MethodFiles, LibraryAddReplaceAndRebuild) {
    showSample(slot1, mtOstrel, "First title");
    const QString a = methodPath("A.mef");
    files.SaveMethodFile(slot1, a, nullptr, false, false);
    QList<TMthLibRec> lib = TMethodFiles::ReadLibrary();
    ASSERT_EQ(lib.size(), 1);
    EXPECT_EQ(lib[0].FileName.str(), a);
    EXPECT_EQ(lib[0].Description.str(), "First title");
    EXPECT_EQ(lib[0].Instrument, mtOstrel);
    EXPECT_EQ(sizeOf(TMethodFiles::LibraryPath()), 191);

    // The same path in other letter case replaces the record.
    slot1.ebxMthTitle.text = "Second title";
    files.SaveMethodFile(slot1, a, nullptr, false, true);
    TMethodFiles::AddMethodToLib(a.toUpper(), "Upper", 3, 1.0);
    lib = TMethodFiles::ReadLibrary();
    ASSERT_EQ(lib.size(), 1);
    EXPECT_EQ(lib[0].Description.str(), "Upper");

    // A file whose name differs from the method name it holds is listed once,
    // under its own path, however often the library is rebuilt.
    QFile::copy(a, methodPath("Renamed.mef"));
    QFile::remove(TMethodFiles::LibraryPath());
    TMethodFiles::UpdateMthLibrary();
    TMethodFiles::UpdateMthLibrary();
    lib = TMethodFiles::ReadLibrary();
    ASSERT_EQ(lib.size(), 2);
    EXPECT_EQ(lib[0].FileName.str(), a);
    EXPECT_EQ(lib[1].FileName.str(), methodPath("Renamed.mef"));
    EXPECT_EQ(lib[1].Description.str(), "Second title");
    EXPECT_EQ(lib[1].DateTime, entry(methodPath("Renamed.mef"), 2).mMethod.MthLastModified);

    // A library file shorter than one record is rebuilt like a missing one.
    dir.write("Methods/Method.lib", QByteArray());
    TMethodFiles::UpdateMthLibrary();
    EXPECT_EQ(TMethodFiles::ReadLibrary().size(), 2);
}

TEST_F(MethodFiles, ADeletedEntryStaysDeleted) {
    showSample(slot1, mtOstrel);
    const QString a = methodPath("A.mef"), b = methodPath("B.mef");
    files.SaveMethodFile(slot1, a, nullptr, false, false);
    files.SaveMethodFile(slot1, b, nullptr, false, false);
    // The selection dialog marks A deleted; its file is still there.
    TMethodFiles::AddMethodToLib(a, QString(), -1, 2.0);
    const QByteArray before = dir.read("Methods/Method.lib");
    TMethodFiles::UpdateMthLibrary();
    EXPECT_EQ(dir.read("Methods/Method.lib"), before);
    const QList<TMthLibRec> lib = TMethodFiles::ReadLibrary();
    ASSERT_EQ(lib.size(), 2);
    EXPECT_EQ(lib[0].Instrument, -1);
    EXPECT_FALSE(TMethodFiles::IsOldLibrary(before));
}

TEST_F(MethodFiles, AnOlderLibraryIsConverted) {
    showSample(slot1, mtOstrel);
    files.SaveMethodFile(slot1, methodPath("Zn.mef"), nullptr, false, false);
    QFile::remove(TMethodFiles::LibraryPath());
    QByteArray old;
    for (auto [name, instrument] : {std::pair{"Zn.mef", 5}, std::pair{"..\\..\\evil.mef", 3}, std::pair{"Cu.mef", 2}}) {
        TMthLibRec_Ver0 r;
        r.FileName = name;
        r.Description = QString("title of %1").arg(name);
        r.Instrument = instrument;
        r.DateTime = 45000.5;
        old += recordToBytes(r);
    }
    dir.write("Methods/Method.lib", old);
    ASSERT_TRUE(TMethodFiles::IsOldLibrary(old));
    TMethodFiles::UpdateMthLibrary();
    const QList<TMthLibRec> lib = TMethodFiles::ReadLibrary();
    // Zn and Cu converted (a name leading out is dropped); Zn.mef is listed, so nothing is added.
    ASSERT_EQ(lib.size(), 2);
    EXPECT_EQ(lib[0].FileName.str(), methodPath("Zn.mef"));
    EXPECT_EQ(lib[0].Description.str(), "title of Zn.mef");
    EXPECT_EQ(lib[0].Instrument, 5);
    EXPECT_EQ(lib[0].DateTime, 45000.5);
    EXPECT_EQ(lib[1].FileName.str(), methodPath("Cu.mef"));
    EXPECT_EQ(sizeOf(TMethodFiles::LibraryPath()), 2 * 191);
}

TEST_F(MethodFiles, NamesFromFilesStayInsideMethods) {
    slot1.edtMthName.text = "../../outside";
    EXPECT_TRUE(TMethodFiles::SaveButtonPath(slot1).isEmpty());
    slot1.edtMthName.text = "C:evil";
    EXPECT_TRUE(TMethodFiles::SaveButtonPath(slot1).isEmpty());
    slot1.edtMthName.text = "Plain";
    EXPECT_EQ(TMethodFiles::SaveButtonPath(slot1), methodPath("Plain.mef"));
    // A file name longer than the record's 20 characters: the slot's own file.
    slot1.CurrentMthFile = methodPath("A very long method file name.mef");
    slot1.edtMthName.text = "A very long method f";
    EXPECT_EQ(TMethodFiles::SaveButtonPath(slot1), slot1.CurrentMthFile);
}

TEST_F(MethodFiles, AnOlderFileOutsideTheDataFolderIsConvertedOnlyWhenTheUserAgrees) {
    TempDir elsewhere;
    TMethodCalRec_Ver5 v5;
    v5.mMethod.MthType = mtOstrel;
    v5.mMethod.MthFilterFactor = 2;
    const QByteArray old = MakeVersionMarker("Version5") + recordToBytes(v5);
    elsewhere.write("Far.mef", old);
    const QString far = elsewhere.file("Far.mef");
    dialogs.answers.enqueue(MsgResult::No);
    files.LoadMethodFile(slot1, far, 0);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.endsWith("\n" + far));
    EXPECT_EQ(elsewhere.read("Far.mef"), old);
    EXPECT_TRUE(slot1.CurrentMthFile.isEmpty());

    dialogs.answers.enqueue(MsgResult::Yes);
    files.LoadMethodFile(slot1, far, 0);
    EXPECT_EQ(sizeOf(far), 11 + 1862);
    EXPECT_EQ(slot1.CurrentMthFile, far);
    EXPECT_TRUE(TMethodFiles::ConfirmOutsidePath(methodPath("In.mef"), "never asked"));
    EXPECT_EQ(dialogs.shown.size(), 2);
}

} // namespace

// A method file may hold a wash position the page never offers. One whose
// over-range action sends the sampler there is refused when it is loaded
// (the page keeps what it showed) unless the position lies on the slot's tray,
// 1 to its last position; the blank and run washes of a 46.110 also need the
// pair's partner pot on the tray.
TEST_F(MethodFiles, WashPositionOffTheTrayIsRefusedOnLoad) {
    const struct {
        int sampType, action, pos;
        bool refused;
    } cases[] = {
        {3, 1, 0, true},    // blank wash at 0
        {3, 1, 20, false},  // at the last position
        {3, 1, 21, true},   // past it
        {3, 3, 0, true},    // quick wash
        {3, 3, 20, false},
        {3, 2, 0, false},   // a 46.330's run wash goes to its wash station
        {1, 2, 0, true},    // a 46.110's run wash goes to the position
        {1, 2, 20, false},  // and to its partner 19
        {1, 1, 21, true},
        {1, 1, 19, false},  // odd: with 20
        {0, 1, 0, false},   // no sampler: the wash is presented by hand
        {3, 0, 0, false},   // the default action uses no position
    };
    // A trap analyser's quick wash goes nowhere.
    TMethodRec trap = SampleMethod(mtCorvath);
    trap.MthOvrAction = 3;
    trap.MthOvrPos = 0;
    EXPECT_TRUE(WashPositionRefusal(trap, 3, 20, 1).isEmpty());
    trap.MthKvrUseasTv = true; // run as an Ostrel: a hydride analyser
    EXPECT_FALSE(WashPositionRefusal(trap, 3, 20, 1).isEmpty());
    host.maxTrayPos = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("sampler %1, action %2, position %3").arg(c.sampType).arg(c.action).arg(c.pos).toStdString());
        host.sampType = c.sampType;
        TMethodCalRec rec;
        rec.mMethod = SampleMethod(mtOstrel);
        rec.mMethod.MthName = "Wash";
        rec.mMethod.MthOvrAction = c.action;
        rec.mMethod.MthOvrPos = c.pos;
        const QString file = methodPath("Wash.mef");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("\x08Version6\0\0", 11) + recordToBytes(rec));
        f.close();

        TMethodPageState page(1);
        page.setHost(&host);
        page.ApplyModelLayout(mtOstrel, 20);
        const QString before = page.edtMthName.text;
        if (c.refused) {
            try {
                files.LoadMethodFile(page, file, 0);
                ADD_FAILURE() << "loaded";
            } catch (const RecordError& e) {
                EXPECT_TRUE(e.text().startsWith("Instrument 1\n")) << e.text().toStdString();
                EXPECT_TRUE(e.text().contains(QString("Position %1 ").arg(c.pos))) << e.text().toStdString();
            }
            EXPECT_EQ(page.edtMthName.text, before);
            EXPECT_TRUE(page.CurrentMthFile.isEmpty());
        } else {
            files.LoadMethodFile(page, file, 0);
            EXPECT_EQ(page.edtMthName.text, "Wash");
            if (c.pos >= 1)
                EXPECT_EQ(page.speWashPosition.value(), c.pos);
        }
    }
    // Before the sampler has reported its tray, only 0 is known to be off it.
    host.sampType = 3;
    host.maxTrayPos = 0;
    TMethodRec m = SampleMethod(mtOstrel);
    m.MthOvrAction = 1;
    m.MthOvrPos = 150;
    EXPECT_TRUE(WashPositionRefusal(m, 3, 0, 1).isEmpty());
    m.MthOvrPos = 0;
    EXPECT_FALSE(WashPositionRefusal(m, 3, 0, 1).isEmpty());
}
