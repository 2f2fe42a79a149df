#include "CalibrationFixture.h"
#include "records/RecordError.h"
#include "records/StreamRec.h"

#include <QFile>

using namespace tav;
using namespace tav::test;

namespace {

class CalibrationLibrary : public CalibrationFixture {
protected:
    QByteArray libBytes() const {
        QFile f(cal.LibraryPath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    void newCalibration() {
        cal.ClearCalibration();
        add("1", 2);
    }
};

TEST_F(CalibrationLibrary, DefaultThenNumberedEntriesThenReplaceInPlace) {
    EXPECT_EQ(cal.cbxCalView.items, QStringList{"<None>"});
    add("1", 2);
    EXPECT_EQ(libSize(), 610);
    EXPECT_EQ(cal.cbxCalView.items, QStringList{"Default"});
    EXPECT_EQ(calFlag, "D");

    newCalibration();
    EXPECT_EQ(libSize(), 1220);
    EXPECT_EQ(cal.cbxCalView.items, (QStringList{"Default", "Calibration 1"}));
    EXPECT_EQ(cal.cbxCalView.itemIndex, 1);
    EXPECT_EQ(calFlag, "C1");
    EXPECT_EQ(cal.ViewCalFlag(), "C1");

    add("2", 4);
    EXPECT_EQ(libSize(), 1220) << "a further standard overwrites the shown entry";
    EXPECT_EQ(cal.ReadLibraryEntry(2).NumPoints, 2);
    EXPECT_EQ(cal.ReadLibraryEntry(1).NumPoints, 1);

    // Showing an entry writes nothing.
    const QByteArray before = libBytes();
    cal.ViewListChanged(0);
    EXPECT_EQ(libBytes(), before);
    EXPECT_EQ(cal.CalGridCurrentRow, 2);
    EXPECT_EQ(cell(3, 1), "1");
}

TEST_F(CalibrationLibrary, RecordFieldsAndBlankCodes) {
    cal.MthFileName = "AVeryLongMethodFileName.mef";
    const char* names[] = {"Blank1", "Blank1", "Blank1", "Blank4", "Blank5", "BlankX", "3"};
    for (const char* n : names)
        add(n, 1.5f, 2.5f);
    const QByteArray b = libBytes();
    ASSERT_EQ(b.size(), 610);
    const TCalLibRec rec = recordFromBytes<TCalLibRec>(b);
    EXPECT_EQ(rec.NumPoints, 7);
    EXPECT_EQ(rec.MthFileName.str(), "AVeryLongMethodFileN");
    EXPECT_EQ(rec.MthMeasureMode.str(), "Height");
    EXPECT_EQ(rec.MeasuredBy.str(), "");
    // A blank is coded by its own number; an unnumbered one by its row, at most the
    // fifth (a sixth row's code would be read back as a standard).
    const float codes[] = {-1996, -1996, -1996, -4996, -5996, -5996, 3};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(rec.CalPoints[i].Conc, codes[i]) << i;
        // Raw: point i at 71 + 49 i, its Conc 19 bytes in.
        EXPECT_EQ(rec::getF32(b.constData(), 71 + 49 * i + 19), codes[i]);
        EXPECT_EQ(rec.CalPoints[i].Include.str(), "Yes");
        EXPECT_EQ(rec.CalPoints[i].CDateTime.str(), "05 Mar 2024 14:07");
    }
    for (int i = 7; i < 11; ++i)
        EXPECT_TRUE(b.mid(71 + 49 * i, 49).count('\0') == 49) << "unused slots are zeros";

    // Read back: every blank shows as a blank, none as a standard.
    cal.ViewListChanged(0);
    const char* shown[] = {"Blank1", "Blank1", "Blank1", "Blank4", "Blank5", "Blank5", "3"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(cell(3, i + 1), shown[i]) << i;
    EXPECT_TRUE(cell(5, 3).isEmpty()) << "no area shown for a blank";
    EXPECT_EQ(cell(5, 7), "2.500000");
}

TEST_F(CalibrationLibrary, TwelvePointsStoreEleven) {
    for (int i = 1; i <= 12; ++i)
        add(QString::number(i), float(i));
    EXPECT_EQ(cal.ReadLibraryEntry(1).NumPoints, 11);
}

TEST_F(CalibrationLibrary, ReslopedEntryShowsItsFactorAndTopStandardScale) {
    struct Case {
        float reslope, topPkHt, peakBefore, peakAfter;
    };
    const Case cases[] = {{5, 250, 0, 500}, {0, 1500, 0, 1500}, {0, 3500, 777, 777}, {-2.5f, 10, 0, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topPkHt);
        TCalLibRec rec;
        rec.NumPoints = 2;
        rec.FitType = ftLeastSquares;
        rec.CalUnit = 1;
        rec.ReslopeFct = c.reslope;
        rec.MthMeasureMode = "Height";
        rec.CalPoints[0].Include = "Yes";
        rec.CalPoints[0].Conc = 1;
        rec.CalPoints[0].PkHt = c.topPkHt / 2;
        rec.CalPoints[1].Include = "Yes";
        rec.CalPoints[1].Conc = 2;
        rec.CalPoints[1].PkHt = c.topPkHt;
        fit.HighStdPeak = c.peakBefore;
        cal.ShowLibCalibration(rec);
        EXPECT_EQ(fit.HighStdPeak, c.peakAfter);
        EXPECT_EQ(cal.chart.bottomTitle, "Concentration in: ppb");
        EXPECT_FALSE(cal.CalModified);
        if (c.reslope != 0) {
            EXPECT_EQ(cal.ebxReslopeFct.text, CalFixed(c.reslope));
            EXPECT_EQ(fit.ReslopeFactor, c.reslope);
            ASSERT_EQ(cal.chart.reslope.size(), 2u);
            EXPECT_NEAR(cal.chart.reslope[1].y(), c.topPkHt * (1 + c.reslope / 100), 1e-3);
        } else {
            EXPECT_TRUE(cal.ebxReslopeFct.text.isEmpty());
            EXPECT_TRUE(cal.chart.reslope.empty());
        }
    }
    EXPECT_EQ(cal.cbxCalView.items, QStringList{"Default"}) << "the first fit created the library";
}

TEST_F(CalibrationLibrary, EntryNumbersComeFromTheLibraryAfterARestart) {
    add("1", 2);
    newCalibration();
    newCalibration();
    ASSERT_EQ(libSize(), 3 * 610);

    // A new session finds the library of the last one (a crash kept it).
    TCalibration again(1);
    QString flag;
    TCalFitResult f;
    again.bind(&f, &flag);
    again.SyncWithLibrary();
    EXPECT_EQ(again.cbxCalView.items, (QStringList{"Default", "Calibration 1", "Calibration 2"}));
    EXPECT_EQ(again.CalCounter, 2);

    TCalibration unsynced(1); // even without the start-up read, a new entry is named by the file
    unsynced.bind(&f, &flag);
    TCalStandard s;
    s.SName = "1";
    s.PeakHtValue = 2;
    s.MthMeasureMode = "Height";
    unsynced.AddCalibrationPoint(s);
    EXPECT_EQ(flag, "C3");
    EXPECT_EQ(unsynced.cbxCalView.text(), "Calibration 3");
    EXPECT_EQ(libSize(), 4 * 610);
}

// The flags go on after the highest one a loaded result file holds; each entry
// keeps its flag, and the view list names the entries by them.
TEST_F(CalibrationLibrary, FlagsGoOnAfterTheLoadedResultFile) {
    // A restart: no library, the result file holds "D" .. "C2".
    cal.ContinueFlagsFrom(2);
    add("1", 2);
    EXPECT_EQ(calFlag, "C3");
    EXPECT_EQ(cal.cbxCalView.items, QStringList{"Calibration 3"});
    newCalibration();
    EXPECT_EQ(calFlag, "C4");
    EXPECT_EQ(cal.cbxCalView.items, (QStringList{"Calibration 3", "Calibration 4"}));
    struct Case {
        const char* flag;
        int index;
    };
    for (const Case& c : {Case{"C4", 1}, Case{"C3", 0}, Case{"C2", -1}, Case{"D", -1}, Case{"x", -1}})
        EXPECT_EQ(cal.ViewIndexOfFlag(c.flag), c.index) << c.flag;
    cal.ViewListChanged(0);
    EXPECT_EQ(cal.ViewCalFlag(), "C3");

    // Another file loaded, its highest flag "C6": the two entries are renamed past it.
    cal.ContinueFlagsFrom(6);
    EXPECT_EQ(cal.cbxCalView.items, (QStringList{"Calibration 5", "Calibration 6"}));
    EXPECT_EQ(cal.cbxCalView.itemIndex, 0);
    newCalibration();
    EXPECT_EQ(calFlag, "C7");
    // A file with lower flags takes none back.
    cal.ContinueFlagsFrom(0);
    newCalibration();
    EXPECT_EQ(calFlag, "C8");

    // A new result file with the history cleared starts at "D" again.
    QFile::remove(cal.LibraryPath());
    cal.ResetLibraryView();
    newCalibration();
    EXPECT_EQ(calFlag, "D");
    EXPECT_EQ(cal.cbxCalView.items, QStringList{"Default"});
}

TEST_F(CalibrationLibrary, ReplaceNeverWritesPastTheEntriesAndAppendSkipsATornTail) {
    add("1", 2);
    // A list naming no stored entry (a library cut short): the page is appended, not written into a gap.
    cal.cbxCalView.items << "Calibration 1" << "Calibration 2";
    cal.cbxCalView.itemIndex = 2;
    add("2", 4);
    EXPECT_EQ(libSize(), 1220);
    EXPECT_EQ(calFlag, "C1");
    {
        QFile f(cal.LibraryPath());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(100, 'x'));
    }
    newCalibration();
    EXPECT_EQ(libSize(), 3 * 610);
    EXPECT_EQ(cal.ReadLibraryEntry(3).NumPoints, 1);
}

TEST_F(CalibrationLibrary, BadEntriesAndMissingFiles) {
    cal.cbxCalView.itemIndex = 0;
    EXPECT_THROW(cal.LoadLibCalibration(), RecordError) << "no library";
    add("1", 2);
    add("2", 4);
    const TStringTable shown = cal.sgrCalibration;
    cal.cbxCalView.itemIndex = -1;
    try {
        cal.LoadLibCalibration();
        FAIL();
    } catch (const RecordError& e) {
        EXPECT_EQ(e.text(), "Cannot go beyond beginning of file.");
    }
    EXPECT_EQ(cal.sgrCalibration, shown) << "the page is unchanged";
    EXPECT_THROW(cal.ViewListChanged(5), RecordError);
    EXPECT_EQ(cal.sgrCalibration, shown);
    // The list goes back to the entry on the page, so the next fit overwrites that one.
    cal.cbxCalView.itemIndex = 0;
    EXPECT_THROW(cal.ViewListChanged(5), RecordError);
    EXPECT_EQ(cal.cbxCalView.itemIndex, 0);
    add("3", 6);
    EXPECT_EQ(libSize(), 610);
    EXPECT_EQ(cal.ReadLibraryEntry(1).NumPoints, 3);

    TCalLibRec bad;
    bad.NumPoints = 1;
    bad.CalPoints[0].Include = "Yes";
    bad.CalPoints[0].PkHt = std::numeric_limits<float>::quiet_NaN();
    try {
        cal.ShowLibCalibration(bad);
        FAIL();
    } catch (const RecordError& e) {
        EXPECT_EQ(e.text(), "Invalid calibration data");
    }
    EXPECT_EQ(cal.CalGridCurrentRow, 1) << "the page stays empty";
    bad.CalPoints[0].PkHt = 1;
    bad.FitType = 9;
    EXPECT_THROW(cal.ShowLibCalibration(bad), RecordError);
}

TEST_F(CalibrationLibrary, MethodCalibrationGoesOnThePageWithoutNewEntries) {
    add("1", 2);
    TCalibrationRec rec;
    rec.NumPoints = 3;
    rec.FitType = ftStdAddition;
    rec.MeasuredBy = "Chemist";
    const float xs[] = {0, 1, 2}, ys[] = {0.5f, 0.6f, 0.7f};
    for (int i = 0; i < 3; ++i) {
        rec.CalPoints[i].Include = "Yes";
        rec.CalPoints[i].Conc = xs[i];
        rec.CalPoints[i].PkHt = ys[i];
    }
    cal.ShowResultCalibration(rec);
    EXPECT_EQ(libSize(), 610);
    EXPECT_EQ(cal.ebxCalMeasuredBy.text, "Chemist");
    EXPECT_NEAR(StrToFloatDef(cal.ebxMeanBlank.text, 0), 5.0, 2e-6); // sums of x and y are kept in 32 bits
    EXPECT_EQ(cal.lblMeanBlank.text, "Unknown Conc");
    EXPECT_EQ(fit.HighStdPeak, 200.0f);
    EXPECT_FALSE(cal.CalModified);
}

} // namespace
