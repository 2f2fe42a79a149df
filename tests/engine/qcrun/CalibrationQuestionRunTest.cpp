// The question about the calibration's quality under the response-factor fits,
// asked in a whole run before each row that is not a standard.
#include "QcRun.h"

using namespace tav;
using namespace tav::test;

TEST(CalibrationQuestionRun, AskedForADoubtfulResponseFactorCalibration) {
    struct Case {
        const char* name;
        int fit;                    // item index of the fit type
        std::vector<float> stdPeaks; // standards 10, 20, 30 ...: their peak heights
        MsgResult answer;
        int questions;
        bool samplesRun;
        const char* firstQuestion;
    };
    const Case cases[] = {
        // factors 10 and 15: RSD 28.28 %, recovery 80 %
        {"EWSA, RSD above 15, No", 2, {100, 300}, MsgResult::No, 1, false,
         "RSD of the calibration factor = 28.28\nRecovery for the lowest standard = 80.00\nDo you want to continue?"},
        {"1631 least squares, RSD above 15, Yes", 5, {100, 300}, MsgResult::Yes, 2, true, nullptr},
        // factors 7, 10, 10, 10, 10, 10: RSD 12.9 %, recovery 73.7 %
        {"245.7, recovery below 75, No", 6, {70, 200, 300, 400, 500, 600}, MsgResult::No, 1, false,
         "RSD of the calibration factor = 12.89\nRecovery for the lowest standard = 73.68\nDo you want to continue?"},
        {"EWSA within both limits", 2, {100, 200}, MsgResult::No, 0, true, nullptr},
        {"least squares is no response-factor fit", 1, {100, 300}, MsgResult::No, 0, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h;
        QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1});
        RunSlot& s = f.slot;
        s.cal->cbxCalFitType.itemIndex = c.fit;
        s.cal->CurrentCalResults.FitType = c.fit;
        s.cal->SetFitTypeChanges();
        std::map<int, float> peaks;
        for (size_t k = 0; k < c.stdPeaks.size(); ++k) {
            const QString conc = QString::number(10 * (k + 1));
            s.Rows({{QString::number(k + 1), "1", "Cal", conc, k == 0 ? "new" : ""}});
            peaks[int(k) + 1] = c.stdPeaks[k];
        }
        const int lastStd = int(c.stdPeaks.size());
        s.Rows({{"15", "1", "Sample", "S1", "", "1", "1"}, {"16", "1", "Sample", "S2", "", "1", "1"}});
        s.signal = [peaks](const RunSlot& slot) {
            if (!slot.engine->Timing.MeasurePeak)
                return 5.0f;
            const auto it = peaks.find(slot.run.RowNumber);
            return 5.0f + (it != peaks.end() ? it->second : 50.0f);
        };
        for (int k = 0; k < c.questions; ++k)
            h.dialogs.answers.enqueue(c.answer);
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(1500);
        EXPECT_FALSE(s.engine->Running());

        QStringList asked;
        for (const QString& t : h.dialogs.texts())
            if (t.startsWith(QLatin1String("RSD of the calibration factor")))
                asked << t;
        EXPECT_EQ(asked.size(), c.questions) << h.dialogs.texts().join(" | ").toStdString();
        if (c.firstQuestion && !asked.isEmpty()) {
            EXPECT_EQ(asked.first(), c.firstQuestion);
        }

        QStringList expected;
        for (size_t k = 0; k < c.stdPeaks.size(); ++k)
            expected << QStringLiteral("Cal %1 ----").arg(10 * (k + 1));
        if (c.samplesRun)
            expected << "Sample S1 ----" << "Sample S2 ----";
        EXPECT_EQ(f.stored(), expected);
        EXPECT_EQ(f.tree().size(), expected.size());
        EXPECT_EQ(f.grid().size(), lastStd + 2);
        // No ends the sequence on the last row run, with the controls back
        EXPECT_EQ(s.run.RowNumber, c.samplesRun ? lastStd + 2 : lastStd);
        EXPECT_EQ(s.window.controls.last(), true);
        EXPECT_TRUE(h.dialogs.answers.isEmpty());
    }
}

// No before a sample of several runs leaves no empty sample row behind: the
// tree and the work copy stay in step, so the next start (the question
// answered Yes) stores that sample's rows under the next record numbers.
TEST(CalibrationQuestionRun, NoBeforeASampleOfSeveralRunsLeavesTreeAndFileInStep) {
    RunHarness h;
    QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1});
    RunSlot& s = f.slot;
    s.cal->cbxCalFitType.itemIndex = 2;
    s.cal->CurrentCalResults.FitType = 2;
    s.cal->SetFitTypeChanges();
    s.Rows(kTwoStandards);
    s.Rows({{"3", "2", "Sample", "S", "", "1", "1"}});
    s.peakOf["S"] = 50;
    s.signal = [](const RunSlot& slot) {
        if (slot.engine->Timing.MeasurePeak && slot.run.RowNumber == 2)
            return 305.0f; // factors 10 and 15: RSD 28.28 %
        return slot.defaultSignal();
    };
    h.dialogs.answers.enqueue(MsgResult::No);
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(1000);
    EXPECT_EQ(s.run.RowNumber, 2);
    EXPECT_EQ(f.stored(), (QStringList{"Cal 10 ----", "Cal 20 ----"}));
    EXPECT_EQ(f.tree().size(), 2);

    h.dialogs.answers.enqueue(MsgResult::Yes);
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(1000);
    EXPECT_EQ(f.stored(), (QStringList{"Cal 10 ----", "Cal 20 ----", "Sample S ----", "---- ---- ----",
                                       "---- ---- ----"}));
    EXPECT_EQ(f.treeTypes(), (QStringList{"Cal", "Cal", "Sample", "  ----", "  ----"}));
    EXPECT_TRUE(s.engine->Messages.filter("gap").isEmpty()) << s.engine->Messages.join(" | ").toStdString();
}
