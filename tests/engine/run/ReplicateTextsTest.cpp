// The sample row of a replicated sequence row takes its means, SD and RSD from
// the replicate rows as they are shown and stored (6 decimals, 7 digits), so a
// reader who recomputes them from the stored replicates finds the same numbers.
#include "ListSink.h"

#include "analysis/results/ResultRows.h"
#include "engine/run/EvaluationRows.h"
#include "platform/NumText.h"
#include "records/Calculations.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace tav;
using namespace tav::test;

namespace {

double number(const QString& text) { return StrToFloatDef(text, -999); }

} // namespace

TEST(ReplicateTexts, SampleRowSpreadIsThatOfTheShownReplicates) {
    DecimalSeparator() = QLatin1Char('.');
    struct Case {
        const char* name;
        const char* type;
        std::vector<float> x; // concentrations ("Sample") or peak heights ("Cal")
    } cases[] = {
        // Each value loses its 7th decimal in its text: the spread of the texts differs.
        {"tiny", "Sample", {0.0000004f, 0.0000036f}},
        // Seven digits: "12.34567" is shown as 12.345670.
        {"seven digits", "Sample", {12.345674f, 12.345686f, 12.345696f}},
        {"standard heights", "Cal", {123.45674f, 123.45686f, 123.45696f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListSink sink;
        TRowHooks hooks;
        float enteredHt = -1;
        TRunResult result;
        hooks.AddCalibrationPoint = [&] { enteredHt = result.PeakHtValue; };
        TRowSettings settings;
        settings.MeasureMode = "Height";
        TASequenceRun run;
        run.SType = c.type;
        run.SName = "10";
        run.NumOfRuns = int(c.x.size());
        run.ErrorMsg = "----";
        TReplicateStats stats;
        result.rParentNode = sink.AddResultItem(-1);
        const bool cal = run.SType == "Cal";
        for (size_t i = 0; i < c.x.size(); ++i) {
            run.RunCount = int(i) + 1;
            result.ConcValue = cal ? 10 : c.x[i];
            result.PeakHtValue = cal ? c.x[i] : 5;
            result.PeakAreaValue = 1.0000004f * float(i + 1);
            result.BaselineValue = 0.2500004f;
            StoreRunRows(sink, hooks, settings, run, result, stats, TMeasuredRun(), nullptr);
        }

        // What a reader finds in the replicate rows.
        std::vector<float> shown, areas;
        for (size_t i = 1; i < sink.items.size(); ++i) {
            const TTreeItem& rep = *sink.items[i];
            shown.push_back(float(number(cal ? rep.Attribute7 : rep.Attribute6)));
            areas.push_back(float(number(rep.Attribute8)));
        }
        ASSERT_EQ(shown.size(), c.x.size());
        float sd = 0, rsd = 0, rawSd = 0;
        QString sdText, rsdText, rawSdText;
        CalcStdDev(sd, shown, sdText);
        double sum = 0, areaSum = 0;
        for (size_t i = 0; i < shown.size(); ++i)
            sum += shown[i], areaSum += areas[i];
        CalcRsd(rsd, rsdText, sd, float(sum / double(shown.size())));
        CalcStdDev(rawSd, c.x, rawSdText);
        // The fixture shows the difference: the unrounded values give another SD.
        ASSERT_NE(rawSdText, sdText);

        const TTreeItem& parent = *sink.items[0];
        EXPECT_EQ(parent.Attribute17, sdText);
        EXPECT_EQ(parent.Attribute18, rsdText);
        EXPECT_EQ(parent.Attribute8, ResFixed(areaSum / double(areas.size())));
        EXPECT_EQ(parent.Attribute9, ResFixed(number(ResFixed(0.2500004f))));
        if (cal) {
            EXPECT_EQ(parent.Attribute7, ResFixed(sum / double(shown.size())));
            EXPECT_FLOAT_EQ(enteredHt, float(sum / double(shown.size()))); // the standard entered
        } else {
            EXPECT_EQ(parent.Attribute6, ResFixed(sum / double(shown.size())));
        }
    }
}

// A "Cal" replicate's Conc is the standard's name; a name that is no number
// counts 0 in the mean concentration without stopping the row.
TEST(ReplicateTexts, ConcTextThatIsNoNumberCountsZero) {
    DecimalSeparator() = QLatin1Char('.');
    TReplicateStats stats;
    TTreeItem a, b;
    a.Attribute6 = "Blank1";
    a.Attribute7 = "2.000000";
    b.Attribute6 = "4.000000";
    b.Attribute7 = "----";
    stats.AddRow(false, a);
    stats.AddRow(false, b);
    EXPECT_FLOAT_EQ(stats.MeanConc(), 2);
    EXPECT_FLOAT_EQ(stats.MeanPkHt(), 1);
}
