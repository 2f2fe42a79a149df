#include "DilutionCommands.h"
#include "RunHarness.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tav;
using namespace tav::test;

namespace {

// Successive dilutions behind a row: the "AD " before its ID.
int roundsOf(const QString& id) {
    int n = 0;
    for (QStringView v(id); v.startsWith(QLatin1String("AD ")); v = v.mid(3))
        ++n;
    return n;
}

// The sample "Hot" peaks at peaks[k] in its k-th diluted copy (the last one for
// any later copy); every other row as the harness's default.
std::function<float(const RunSlot&)> hotSignal(std::vector<float> peaks) {
    return [peaks](const RunSlot& slot) {
        if (!slot.engine->Timing.MeasurePeak)
            return 5.0f;
        if (slot.run.SName != QLatin1String("Hot"))
            return slot.defaultSignal();
        const size_t k = std::min(size_t(roundsOf(slot.run.SId)), peaks.size() - 1);
        return 5.0f + peaks[k];
    };
}

} // namespace

// A sample whose diluted copies stay over range is diluted a bounded number of
// times: the dilutor's successive dilutions. A copy that reads the same or
// higher within the detector's range proves nothing against the dilution (a
// very concentrated sample reads low in fluorescence): it is diluted on. The
// last row keeps the over-range mark, the user reads which row and why, the run
// goes on with the next row and ends; no factor is ever infinite.
TEST(AutodilutionBound, StopsWhenTheDilutionsPassTheDilutor) {
    struct Case {
        const char* what;
        int fitType;
        std::vector<float> hotPeaks; // undiluted, then each diluted copy
        QStringList stored;          // name|ID|message of the records after the standards
        const char* why;             // in the message
    };
    const QStringList threeExtrapolated{"Hot|ID1|Extrapolated", "Hot|AD ID1|Extrapolated", "Hot|AD AD ID1|Extrapolated",
                                        "Hot|AD AD AD ID1|Over Range", "B||----"};
    const Case cases[] = {
        // Over range at the detector: every copy reads the detector's top,
        // which proves nothing about the dilution; three dilutions.
        {"detector over range, every copy reads the same",
         ftLeastSquares,
         {2500},
         {"Hot|ID1|Over Range", "Hot|AD ID1|Over Range", "Hot|AD AD ID1|Over Range", "Hot|AD AD AD ID1|Over Range",
          "B||----"},
         "Row 7 (Hot, ID AD AD AD ID1)"},
        // Beyond the top standard (200) by more than 20 %, the copies no lower.
        {"extrapolated on a straight line, the copy reads higher", ftLeastSquares, {900, 950}, threeExtrapolated,
         "Row 7 (Hot, ID AD AD AD ID1)"},
        {"extrapolated on a quadratic, the copy reads the same", ftQuadratic, {900}, threeExtrapolated,
         "Row 7 (Hot, ID AD AD AD ID1)"},
        // Once the shortest run the generated runs found before the bound (41
        // rows inserted): one sample reading 1900, every diluted copy the same.
        {"found by the generated runs: extrapolated, every copy the same", ftLeastSquares, {1900},
         threeExtrapolated, "Row 7 (Hot, ID AD AD AD ID1)"},
        // Each copy lower, but still beyond the top standard: three dilutions.
        {"each copy lower, still extrapolated",
         ftLeastSquares,
         {900, 700, 500, 300},
         {"Hot|ID1|Extrapolated", "Hot|AD ID1|Extrapolated", "Hot|AD AD ID1|Extrapolated",
          "Hot|AD AD AD ID1|Over Range", "B||----"},
         "Row 7 (Hot, ID AD AD AD ID1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5, .checks = true});
        s.WithDilutor();
        s.method.CurrentSettings.MthOvrAction = 0;
        s.cal->cbxCalFitType.itemIndex = c.fitType;
        s.cal->CurrentCalResults.FitType = c.fitType;
        s.cal->SetFitTypeChanges();
        s.Rows({{"1", "1", "Cal", "5", "new"}, {"2", "1", "Cal", "10"}, {"3", "1", "Cal", "20"}});
        s.Rows({{"4", "1", "Sample", "Hot", "ID1", "0.5", "10"}, {"5", "1", "Sample", "B", "", "1", "1"}});
        s.signal = hotSignal(c.hotPeaks);
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(3000);
        EXPECT_FALSE(s.engine->Running());
        ASSERT_GE(s.sink.records.size(), 3u);
        EXPECT_EQ(storedRows(s).mid(3), c.stored);
        for (const auto& r : s.sink.records) {
            EXPECT_TRUE(std::isfinite(r->rDilution) && std::isfinite(r->rVolume) && std::isfinite(r->rConc))
                << r->rID.str().toStdString();
        }
        const QStringList texts = h.dialogs.texts();
        ASSERT_EQ(texts.size(), 1) << texts.join('|').toStdString();
        EXPECT_TRUE(texts[0].contains(c.why)) << texts[0].toStdString();
        EXPECT_TRUE(texts[0].contains("not diluted again")) << texts[0].toStdString();
    }
}

namespace {

// The harness slot of these tests: an Ostrel on a 46.440 with its dilutor,
// standards 5, 10 and 20, the sample "Hot" (0.5 g in 10 ml) at position 4 and
// a plain sample "B" after it.
RunSlot& hotRun(RunHarness& h, int action = 0) {
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5, .checks = true});
    s.WithDilutor();
    s.method.CurrentSettings.MthOvrAction = action;
    s.Rows({{"1", "1", "Cal", "5", "new"}, {"2", "1", "Cal", "10"}, {"3", "1", "Cal", "20"}});
    s.Rows({{"4", "1", "Sample", "Hot", "ID1", "0.5", "10"}, {"5", "1", "Sample", "B", "", "1", "1"}});
    return s;
}

// volume|factor of a record.
QString volumeAndFactor(const TResPointRec& r) {
    return QString::number(double(r.rVolume), 'g', 6) + QLatin1Char('|') + QString::number(double(r.rDilution), 'g', 6);
}

} // namespace

// A detector at its top reads the same (or a little more) however strong the
// sample: a 1:10 copy that reads like the undiluted sample is diluted again,
// and the 1:100 copy reads within the calibration. Below the top a copy that
// reads a little lower went on already.
TEST(AutodilutionBound, SaturatedCopyIsDilutedAgainUntilItReadsInRange) {
    const struct {
        const char* what;
        std::vector<float> hotPeaks;
    } cases[] = {
        {"the copy reads the detector's top again", {2500, 2500, 25}},
        {"the copy reads a little higher at the top", {2500, 2510, 25}},
        {"the copy reads one unit lower", {2500, 2499, 25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunHarness h;
        RunSlot& s = hotRun(h);
        s.signal = hotSignal(c.hotPeaks);
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(3000);
        EXPECT_FALSE(s.engine->Running());
        const QStringList stored = storedRows(s).mid(3);
        ASSERT_EQ(stored.size(), 4) << stored.join(" / ").toStdString();
        EXPECT_EQ(stored[0], "Hot|ID1|Over Range");
        EXPECT_TRUE(stored[1].startsWith("Hot|AD ID1|")) << stored[1].toStdString();
        EXPECT_EQ(stored[2], "Hot|AD AD ID1|----");
        EXPECT_EQ(stored[3], "B||----");
        // The 1:100 copy: 0.5 g in 810 ml, read 25 on the line through 10 per unit.
        const TResPointRec& r = s.sink.rec(6);
        EXPECT_EQ(volumeAndFactor(r), "810|1620");
        EXPECT_NEAR(r.rConc, 2.5 * 1620, 1.0);
        EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join("|").toStdString();
    }
}

// A dilutor that fails at the first, second or third dilution of a sample (it
// says nothing, answers with an error, garbles or answers late): the copy is
// measured from what it was to be made of, undiluted, the user is told once,
// and it is not tried again. Its record says "Not Diluted" with the volume and
// factor of what was measured (the row's own would be the diluted copy's).
TEST(AutodilutionBound, FailedDilutionIsStoredAsNotDilutedWithWhatWasMeasured) {
    const sim::Fault faults[] = {sim::Fault::Silent, sim::Fault::Error, sim::Fault::Garble, sim::Fault::Late};
    for (int round = 1; round <= 3; ++round) {
        for (sim::Fault fault : faults) {
            SCOPED_TRACE(testing::Message() << "dilution " << round << " fault " << int(fault));
            RunHarness h;
            RunSlot& s = hotRun(h);
            s.samplerSim->setLateTicks(400);
            s.signal = hotSignal({2500});
            // The copy that is to be made in this round; its row is in the
            // grid before its dilution starts.
            QString id = "ID1";
            for (int k = 0; k < round; ++k)
                id = "AD " + id;
            ASSERT_TRUE(s.engine->Start());
            ASSERT_TRUE(h.RunUntil(
                [&] {
                    for (int r = 1; r < s.grid->RowCount(); ++r)
                        if (s.grid->Cells(5, r) == id)
                            return true;
                    return false;
                },
                3000));
            s.samplerSim->setFault("syringe_aspirate", fault);
            h.RunUntilDone(4000);
            EXPECT_FALSE(s.engine->Running());
            QStringList expected{"Hot|ID1|Over Range"};
            for (QString d = "AD ID1"; d != id; d = "AD " + d)
                expected << "Hot|" + d + "|Over Range";
            expected << "Hot|" + id + "|Not Diluted" << "B||----";
            EXPECT_EQ(storedRows(s).mid(3), expected);
            // Measured: the copy before it (or the sample), 10 ml times 9 per dilution.
            const double volume = 10 * std::pow(9.0, round - 1);
            const TResPointRec& r = s.sink.rec(3 + round + 1);
            EXPECT_EQ(volumeAndFactor(r), QString::number(volume, 'g', 6) + "|" + QString::number(volume * 2, 'g', 6));
            EXPECT_EQ(h.dialogs.texts().filter("measured undiluted").size(), 1)
                << h.dialogs.texts().join("|").toStdString();
            EXPECT_TRUE(h.dialogs.texts().filter("not diluted again").isEmpty())
                << h.dialogs.texts().join("|").toStdString();
        }
    }
}

// Successive dilutions at the end of the dilutor's tube range: a copy is never
// made in the pot it is drawn from nor in one that holds a copy. When the last
// pot is filled the sample is diluted no further; the user reads which row.
TEST(AutodilutionBound, EndOfTheTubeRangeStopsTheDilutionNamingTheRow) {
    RunHarness h;
    RunSlot& s = hotRun(h);
    s.sampler->Dilutor().nextEmptyPotRef() = 19; // two pots left: 19 and 20
    s.signal = hotSignal({2500});
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(3000);
    EXPECT_FALSE(s.engine->Running());
    EXPECT_EQ(storedRows(s).mid(3), (QStringList{"Hot|ID1|Over Range", "Hot|AD ID1|Over Range",
                                                 "Hot|AD AD ID1|Over Range", "B||----"}));
    // Each copy drawn from the pot before it and made in the next: 4 into 19, 19 into 20.
    EXPECT_EQ(s.sink.rec(5).rAsPos.str(), "19");
    EXPECT_EQ(s.sink.rec(6).rAsPos.str(), "20");
    const QStringList texts = h.dialogs.texts();
    ASSERT_EQ(texts.size(), 1) << texts.join("|").toStdString();
    EXPECT_TRUE(texts[0].contains("Row 6 (Hot, ID AD AD ID1)")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("no empty pot")) << texts[0].toStdString();
    EXPECT_TRUE(s.sampler->Dilutor().TubeRangeUsedUp());

    // The way back: the tray's pots emptied and the range reset, the next run dilutes again.
    ASSERT_TRUE(s.sampler->Dilutor().ResetTubeRange());
    EXPECT_FALSE(s.sampler->Dilutor().TubeRangeUsedUp());
}
