// A reslope row of several replicates makes one library entry with its first
// replicate; the later ones update that entry, whichever entry the calibration
// page shows meanwhile.
#include "RunHarness.h"
#include "records/StreamRec.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace tav;
using namespace tav::test;

namespace {

QByteArray entryBytes(const TCalibration& cal, int recNo) { return recordToBytes(cal.ReadLibraryEntry(recNo)); }

} // namespace

// Standards make the default entry; a reslope row of three replicates reads 16,
// 17 and 18 against 15 expected. After its first replicate the user leaves the
// page on the new entry, picks the default one, or picks the default and then
// the new one again. The default entry stays byte for byte; the reslope's entry
// ends with the last replicate's factor and the standards' points; the page's
// reslope box and line stay with the entry it shows.
TEST(ReslopeEntryRun, LaterReplicatesUpdateTheEntryTheFirstOneMade) {
    enum Pick { Stay, Default, DefaultAndBack };
    for (const Pick pick : {Stay, Default, DefaultAndBack}) {
        SCOPED_TRACE(int(pick));
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
        s.Rows({{"1", "1", "Cal", "10", "new"}, {"2", "1", "Cal", "20"}, {"3", "3", "Reslope", "15", "Ignore", "0", "100"}});
        // The reslope standard reads 1 more at each replicate: 16, 17, 18.
        int reslopeRuns = 0;
        bool inPeak = false;
        s.signal = [&](const RunSlot& slot) {
            const bool peak = slot.engine->Timing.MeasurePeak;
            if (slot.run.SName != "15")
                return slot.defaultSignal();
            if (peak && !inPeak)
                ++reslopeRuns;
            inPeak = peak;
            return peak ? 5.0f + 150.0f + 10.0f * float(reslopeRuns) : 5.0f;
        };
        ASSERT_TRUE(s.engine->Start());
        ASSERT_TRUE(h.RunUntil([&] { return s.cal->LibraryEntries() == 2; }, 2000));
        ASSERT_EQ(s.cal->cbxCalView.itemIndex, 1) << "the page shows the reslope's entry";
        const QByteArray standards = entryBytes(*s.cal, 1);
        const TCalLibRec first = s.cal->ReadLibraryEntry(2);
        EXPECT_NEAR(first.ReslopeFct, 100.0 / 15.0, 0.01);
        if (pick != Stay)
            s.cal->ViewListChanged(0);
        if (pick == DefaultAndBack) {
            ASSERT_TRUE(h.RunUntil([&] { return reslopeRuns == 2; }, 2000));
            s.cal->ViewListChanged(1);
        }
        h.RunUntilDone(2000);
        ASSERT_FALSE(s.engine->Running());
        EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join('|').toStdString();
        EXPECT_EQ(reslopeRuns, 3);

        ASSERT_EQ(s.cal->LibraryEntries(), 2) << "one entry for the row";
        EXPECT_EQ(entryBytes(*s.cal, 1), standards) << "the default entry is left alone";
        const TCalLibRec resloped = s.cal->ReadLibraryEntry(2);
        EXPECT_NEAR(resloped.ReslopeFct, 300.0 / 15.0, 0.01) << "the last replicate's factor";
        EXPECT_EQ(resloped.NumPoints, 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(recordToBytes(resloped.CalPoints[size_t(i)]), recordToBytes(first.CalPoints[size_t(i)])) << i;
        // The page: the reslope's factor only where it shows the reslope's entry.
        if (pick == Default) {
            EXPECT_EQ(s.cal->cbxCalView.itemIndex, 0);
            EXPECT_TRUE(s.cal->ebxReslopeFct.text.isEmpty()) << s.cal->ebxReslopeFct.text.toStdString();
            EXPECT_TRUE(s.cal->chart.reslope.empty());
        } else {
            EXPECT_EQ(s.cal->cbxCalView.itemIndex, 1);
            EXPECT_NEAR(StrToFloatDef(s.cal->ebxReslopeFct.text, 0), 20.0, 0.01);
            EXPECT_FALSE(s.cal->chart.reslope.empty());
        }
        // Every record of the reslope row names the row's entry.
        for (int k = 3; k <= int(s.sink.records.size()); ++k)
            EXPECT_EQ(s.sink.rec(k).rCalFlag.str(), "C1") << k;
    }
}

// A reslope row of three replicates whose first reads outside its limits (25
// against 10..20) and whose later ones read 16 and 17: the second makes the
// row's entry. The first replicate was stored before there was one; it is the
// row's all the same, and every record of the row names the row's entry and
// carries its factor, as when the first replicate makes the entry.
TEST(ReslopeEntryRun, AFirstReplicateOutsideItsLimitsJoinsTheEntryItsRowMade) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
    s.Rows({{"1", "1", "Cal", "10", "new"}, {"2", "1", "Cal", "20"}, {"3", "3", "Reslope", "15", "Ignore", "10", "20"}});
    const float reads[] = {25, 16, 17};
    int reslopeRuns = 0;
    bool inPeak = false;
    s.signal = [&](const RunSlot& slot) {
        const bool peak = slot.engine->Timing.MeasurePeak;
        if (slot.run.SName != "15")
            return slot.defaultSignal();
        if (peak && !inPeak)
            ++reslopeRuns;
        inPeak = peak;
        return peak ? 5.0f + 10.0f * reads[std::clamp(reslopeRuns, 1, 3) - 1] : 5.0f;
    };
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(2000);
    ASSERT_FALSE(s.engine->Running());
    EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join('|').toStdString();
    ASSERT_EQ(reslopeRuns, 3);
    ASSERT_EQ(s.cal->LibraryEntries(), 2) << "one entry for the row";
    const float factor = s.cal->ReadLibraryEntry(2).ReslopeFct;
    EXPECT_NEAR(factor, 200.0 / 15.0, 0.01) << "the last replicate's factor";
    ASSERT_EQ(s.sink.records.size(), 6u) << "two standards, the reslope row and its three replicates";
    EXPECT_EQ(s.sink.rec(4).rError.str(), "Fail") << "the first replicate, outside its limits";
    // Record 3 is the row, 4..6 its replicates; the factor each carries is the
    // row's at the time it was last written.
    const double factors[] = {200.0 / 15.0, 100.0 / 15.0, 100.0 / 15.0, 200.0 / 15.0};
    for (int k = 3; k <= 6; ++k) {
        EXPECT_EQ(s.sink.rec(k).rCalFlag.str(), "C1") << k;
        EXPECT_NEAR(s.sink.rec(k).rReslopeFct, factors[k - 3], 0.01) << k;
    }
    // The tree shows what the records hold.
    for (int k = 3; k <= 6; ++k)
        EXPECT_EQ(static_cast<TTreeItem*>(s.sink.manager.GetItem(k))->Attribute19, "C1") << k;
}

// A check row whose action no record can keep stops the run at that row before
// it is measured, in the words of the sequence save; the rows before it are
// stored as measured, and nothing of the check row is.
TEST(CheckActionRun, AnActionNoRecordCanKeepStopsTheRunAtItsRow) {
    for (const char* type : {"QC", "Reslope"}) {
        SCOPED_TRACE(type);
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
        s.peakOf["15"] = 150;
        s.Rows({{"1", "1", "Cal", "10", "new"},
                {"2", "1", "Cal", "20"},
                {"3", "2", type, "15", "Run it again: repeat from: 3", "0", "100"},
                {"4", "1", "Sample", "A", "", "1", "1"}});
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(2000);
        ASSERT_FALSE(s.engine->Running());
        const QStringList texts = h.dialogs.texts();
        ASSERT_EQ(texts.size(), 1) << texts.join('|').toStdString();
        EXPECT_TRUE(texts[0].contains("Row 3, column 5: 'Run it again: repeat from: 3' is too long to be stored (at "
                                      "most 20 characters)"))
            << texts[0].toStdString();
        ASSERT_EQ(s.sink.records.size(), 2u);
        for (int k = 1; k <= 2; ++k)
            EXPECT_EQ(s.sink.rec(k).rType.str(), "Cal") << k;
    }
}
