#include "RunHarness.h"

#include <gtest/gtest.h>

using namespace tav;
using namespace tav::test;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// ID and message of every stored record, in order.
QStringList storedRows(const RunSlot& s) {
    QStringList l;
    for (const auto& r : s.sink.records)
        l << r->rName.str() + QLatin1Char('|') + r->rID.str() + QLatin1Char('|') + r->rError.str();
    return l;
}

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
// times: no further once a copy reads no nearer the calibration than the copy
// before it, nor past the dilutor's successive dilutions. The last row keeps
// the over-range mark, the user reads which row and why, the run goes on with
// the next row and ends; no factor is ever infinite.
TEST(AutodilutionBound, StopsWhenTheDilutionDoesNotHelpOrPassesTheDilutor) {
    struct Case {
        const char* what;
        int fitType;
        std::vector<float> hotPeaks; // undiluted, then each diluted copy
        QStringList stored;          // name|ID|message of the records after the standards
        const char* why;             // in the message
    };
    const Case cases[] = {
        // Over range at the detector: every copy reads the detector's top.
        {"detector over range, the copy reads the same",
         ftLeastSquares,
         {2500},
         {"Hot|ID1|Over Range", "Hot|AD ID1|Over Range", "B||----"},
         "Row 5 (Hot, ID AD ID1)"},
        // Beyond the top standard (200) by more than 20 %, the copy no lower.
        {"extrapolated on a straight line, the copy reads higher",
         ftLeastSquares,
         {900, 950},
         {"Hot|ID1|Extrapolated", "Hot|AD ID1|Over Range", "B||----"},
         "Row 5 (Hot, ID AD ID1)"},
        {"extrapolated on a quadratic, the copy reads the same",
         ftQuadratic,
         {900},
         {"Hot|ID1|Extrapolated", "Hot|AD ID1|Over Range", "B||----"},
         "does not help"},
        // The shortest run the generated runs found before the bound (41 rows
        // inserted): one sample reading 1900, every diluted copy the same.
        {"found by the generated runs: extrapolated, every copy the same",
         ftLeastSquares,
         {1900},
         {"Hot|ID1|Extrapolated", "Hot|AD ID1|Over Range", "B||----"},
         "Row 5 (Hot, ID AD ID1)"},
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
