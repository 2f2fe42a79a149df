// QC, "QC + IBSUB", Reslope, PR and RPD rows judged in whole runs, exactly at
// their limits and just outside, with their retries and actions.
#include "QcRun.h"

#include "analysis/results/ResultRows.h"
#include "analysis/sequence/SequenceFiles.h"

using namespace tav;
using namespace tav::test;

namespace {

// Peak heights by grid row, or by row * 100 + run for one run of a row;
// standards 10 and 20 read 100 and 200, so a concentration is a tenth of the
// peak.
std::function<float(const RunSlot&)> peaksByRow(std::map<int, float> peaks) {
    return [peaks](const RunSlot& s) {
        if (!s.engine->Timing.MeasurePeak)
            return 5.0f;
        auto it = peaks.find(s.run.RowNumber * 100 + s.run.RunCount + 1);
        if (it == peaks.end())
            it = peaks.find(s.run.RowNumber);
        return it != peaks.end() ? 5.0f + it->second : s.defaultSignal();
    };
}

struct CheckCase {
    const char* name;
    QList<QStringList> rows; // after the two standards (grid rows 1 and 2)
    std::map<int, float> peaks;
    bool blankSub;
    QStringList stored; // after the two standards
    QString flag;       // flag of the first check row ("" none)
};

} // namespace

TEST(CheckRowsRun, JudgedAtTheirLimitsWithTheirActions) {
    const QStringList sample{"Sample S ----"};
    const CheckCase cases[] = {
        {"QC at its lower limit", {{"3", "1", "QC", "q", "Abort", "9", "11"}, {"4", "1", "Sample", "S", "", "1", "1"}},
         {{3, 90}}, false, QStringList{"QC q Pass"} + sample, ""},
        {"QC at its upper limit", {{"3", "1", "QC", "q", "Abort", "9", "11"}, {"4", "1", "Sample", "S", "", "1", "1"}},
         {{3, 110}}, false, QStringList{"QC q Pass"} + sample, ""},
        // a type that only holds "QC": its limits are no mass and volume
        {"QC2 within its limits", {{"3", "1", "QC2", "q", "Abort", "9", "11"}, {"4", "1", "Sample", "S", "", "1", "1"}},
         {{3, 100}}, false, QStringList{"QC2 q Pass"} + sample, ""},
        {"Low QC above, Abort", {{"3", "1", "Low QC", "q", "Abort", "9", "11"}, {"4", "1", "Sample", "S", "", "1", "1"}},
         {{3, 110.1f}}, false, {"Low QC q Fail"}, ""},
        {"QC above, Ignore", {{"3", "1", "QC", "q", "Ignore", "9", "11"}, {"4", "1", "Sample", "S", "", "1", "1"}},
         {{3, 110.1f}}, false, QStringList{"QC q Fail"} + sample, ""},
        {"QC below, Abort: stops after the sample", {{"3", "1", "QC", "q", "Abort", "9", "11"}, {"4", "1", "Sample", "S", "", "1", "1"}},
         {{3, 89.9f}}, false, {"QC q Fail"}, ""},
        // the in-batch blank is not taken off the IBSUB check: 9, not 8
        {"QC + IBSUB at its lower limit under blank subtraction",
         {{"3", "1", "Blank Sub", "b", "", "1", "1"}, {"4", "1", "QC + IBSUB", "q", "Abort", "9", "11"}, {"5", "1", "Sample", "S", "", "1", "1"}},
         {{3, 10}, {4, 90}}, true, QStringList{"Blank Sub b ----", "QC + IBSUB q Pass"} + sample, ""},
        {"QC under blank subtraction falls below",
         {{"3", "1", "Blank Sub", "b", "", "1", "1"}, {"4", "1", "QC", "q", "Abort", "9", "11"}, {"5", "1", "Sample", "S", "", "1", "1"}},
         {{3, 10}, {4, 90}}, true, QStringList{"Blank Sub b ----", "QC q Fail"}, ""},
        {"Reslope at its lower limit", {{"3", "1", "Reslope", "10", "Abort", "9.5", "10.5"}, {"4", "1", "Sample", "S", "", "1", "1"}},
         {{3, 95}}, false, QStringList{"Reslope 10 Pass"} + sample, ""},
        {"Reslope above, Abort", {{"3", "1", "Reslope", "10", "Abort", "9.5", "10.5"}, {"4", "1", "Sample", "S", "", "1", "1"}},
         {{3, 105.1f}}, false, {"Reslope 10 Fail"}, ""},
        // the spike measured at 6 against the sample at 5: (150 - 50) / 10 / 10 = 100 %
        {"PR at its lower limit",
         {{"5", "1", "Sample", "U", "", "1", "1"}, {"6,5", "1", "PR", "10", "Abort", "100", "110"}, {"4", "1", "Sample", "S", "", "1", "1"}},
         {{3, 50}, {4, 150}}, false, QStringList{"Sample U ----", "PR 10 Pass"} + sample, "PR=100.0%"},
        {"PR below, Abort",
         {{"5", "1", "Sample", "U", "", "1", "1"}, {"6,5", "1", "PR", "10", "Abort", "100", "110"}, {"4", "1", "Sample", "S", "", "1", "1"}},
         {{3, 50}, {4, 149}}, false, QStringList{"Sample U ----", "PR 10 Fail"}, "PR=99.0%"},
        // 9 and 11: |9 - 11| / 10 = 20 %; the lower limit is not tested
        {"RPD at its upper limit",
         {{"5", "1", "Sample", "D1", "", "1", "1"}, {"6", "1", "Sample", "D2", "", "1", "1"}, {"5,6", "1", "RPD", "r", "Abort", "50", "20"},
          {"4", "1", "Sample", "S", "", "1", "1"}},
         {{3, 90}, {4, 110}}, false, QStringList{"Sample D1 ----", "Sample D2 ----", "RPD r Pass"} + sample,
         "RPD=20.0%"},
        {"RPD above, Abort",
         {{"5", "1", "Sample", "D1", "", "1", "1"}, {"6", "1", "Sample", "D2", "", "1", "1"}, {"5,6", "1", "RPD", "r", "Abort", "0", "19.9"},
          {"4", "1", "Sample", "S", "", "1", "1"}},
         {{3, 90}, {4, 110}}, false, QStringList{"Sample D1 ----", "Sample D2 ----", "RPD r Fail"}, "RPD=20.0%"},
        // two retries, each its own row and record, then the action
        {"QC with two retries, Abort", {{"3", "1", "QC", "q", "R2 + Abort", "9", "11"}, {"4", "1", "Sample", "S", "", "1", "1"}},
         {{3, 120}}, false, {"QC q Fail", "QC q Fail", "QC q Fail"}, ""},
        {"QC with a retry, Ignore", {{"3", "1", "QC", "q", "R1 + Ignore", "9", "11"}, {"4", "1", "Sample", "S", "", "1", "1"}},
         {{3, 120}}, false, QStringList{"QC q Fail", "QC q Fail"} + sample, ""},
        // a QC of two runs (10 and 13): judged on the mean after its last run,
        // each run with its own verdict; the retry opens a sample row of its own
        {"QC of two runs with a retry, Ignore",
         {{"3", "2", "QC", "q", "R1 + Ignore", "9", "11"}, {"4", "1", "Sample", "S", "", "1", "1"}},
         {{301, 100}, {302, 130}}, false,
         QStringList{"QC q Fail", "---- ---- Pass", "---- ---- Fail", "QC q Fail", "---- ---- Pass", "---- ---- Fail"} +
             sample,
         ""},
        // two repeats from row 1, each recalibrating; the third failure stops
        {"QC repeats from row 1 twice", {{"3", "1", "QC", "q", "Repeat from: 1x2", "9", "11"}, {"4", "1", "Sample", "S", "", "1", "1"}},
         {{3, 120}}, false,
         {"QC q Fail", "Cal 10 ----", "Cal 20 ----", "QC q Fail", "Cal 10 ----", "Cal 20 ----", "QC q Fail"}, ""},
        // the repeat measures again only what follows the last passed check:
        // S1 and q2 stand, S2 is measured again before q3
        {"repeat skips the samples behind a passed check",
         {{"3", "1", "QC", "q1", "Abort", "9", "11"},
          {"4", "1", "Sample", "S1", "", "1", "1"},
          {"5", "1", "QC", "q2", "Abort", "9", "11"},
          {"6", "1", "Sample", "S2", "", "1", "1"},
          {"7", "1", "QC", "q3", "Repeat from: 1x1", "9", "11"}},
         {{3, 100}, {4, 50}, {5, 100}, {6, 50}, {7, 120}}, false,
         {"QC q1 Pass", "Sample S1 ----", "QC q2 Pass", "Sample S2 ----", "QC q3 Fail", "Cal 10 ----", "Cal 20 ----",
          "QC q1 Pass", "Sample S2 ----", "QC q3 Fail"},
         ""},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h;
        QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1});
        RunSlot& s = f.slot;
        s.method.CurrentSettings.MthBlankSub = c.blankSub;
        s.Rows(kTwoStandards);
        s.Rows(c.rows);
        s.signal = peaksByRow(c.peaks);
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(1500);
        EXPECT_FALSE(s.engine->Running());
        EXPECT_EQ(s.window.controls.last(), true);
        EXPECT_EQ(f.stored(), QStringList({"Cal 10 ----", "Cal 20 ----"}) + c.stored);
        // the grid keeps its rows; the tree holds a row for every record
        EXPECT_EQ(f.grid().size(), 2 + c.rows.size());
        EXPECT_EQ(f.tree().size(), 2 + c.stored.size());
        const auto recs = f.records();
        for (size_t k = 2; k < recs.size(); ++k) {
            const TResPointRec& r = *recs[k];
            const QString message = r.rError.str();
            if (message != QLatin1String("Pass") && message != QLatin1String("Fail"))
                continue;
            EXPECT_EQ(f.row(int(k) + 1).Attribute10, message);
            // the limits are written into the row's mass and volume cells
            // (replicate rows, typed "----", carry only their verdict)
            const auto checkRow = std::find_if(c.rows.begin(), c.rows.end(), [&](const QStringList& row) {
                return row.size() > 2 && row[2] == r.rType.str();
            });
            if (checkRow == c.rows.end())
                continue;
            EXPECT_FLOAT_EQ(r.rMass, (*checkRow)[5].toFloat());
            EXPECT_FLOAT_EQ(r.rVolume, (*checkRow)[6].toFloat());
            if (!c.flag.isEmpty()) {
                EXPECT_EQ(r.rFlag.str(), c.flag);
            }
        }
    }
}

// Both slots run at once, each with its own checks: slot 1's QC fails its
// retry and repeats until its repeat is used up and the sequence stops, while
// slot 2's QC at the same grid row passes at its limit and its over-range
// sample is washed. Nothing of one slot decides a check of the other, and each
// result file holds its own slot's rows only.
TEST(CheckRowsRun, TwoSlotsKeepTheirChecksApart) {
    RunHarness h;
    QcRunSlot one(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1});
    QcRunSlot two(h, {.inst = 2, .model = sim::AnalyserModel::AtomicAbsorption, .sampType = 3});
    for (QcRunSlot* f : {&one, &two}) {
        f->slot.Rows(kTwoStandards);
        f->slot.Rows({{"3", "1", "QC", "q", "R1 + Repeat from: 1x1", "9", "11"},
                      {"4", "1", "Sample", "Hot", "", "1", "1"},
                      {"5", "1", "Sample", "S", "", "1", "1"}});
    }
    one.slot.signal = peaksByRow({{3, 120}, {4, 50}});
    two.slot.method.CurrentSettings.MthOvrAction = 2;
    two.slot.method.CurrentSettings.MthOvrPos = 20;
    two.slot.method.CurrentSettings.MthOvrRep = 1;
    two.slot.signal = [](const RunSlot& s) {
        if (s.run.RowNumber == 3)
            return s.engine->Timing.MeasurePeak ? 95.0f : 5.0f; // 9: the lower limit
        if (s.run.RowNumber == 4 && !s.run.OverRange)
            return s.engine->Timing.MeasurePeak ? 2505.0f : 5.0f;
        return s.run.RowNumber == 4 ? 5.0f : s.defaultSignal();
    };
    ASSERT_TRUE(one.slot.engine->Start());
    ASSERT_TRUE(two.slot.engine->Start());
    h.RunUntilDone(1500);
    EXPECT_FALSE(h.anyRunning());
    EXPECT_EQ(one.stored(), (QStringList{"Cal 10 ----", "Cal 20 ----", "QC q Fail", "QC q Fail", "Cal 10 ----",
                                         "Cal 20 ----", "QC q Fail", "QC q Fail"}));
    EXPECT_EQ(two.stored(), (QStringList{"Cal 10 ----", "Cal 20 ----", "QC q Pass", "Sample Hot Over Range",
                                         "Sample S ----"}));
    EXPECT_EQ(one.tree().size(), 8);
    EXPECT_EQ(two.tree().size(), 5);
    EXPECT_EQ(one.slot.checks->Checks().RepeatsMade(3), 0);
    EXPECT_EQ(two.slot.window.texts().count("End of Run Wash"), 1);
    EXPECT_EQ(one.slot.window.texts().count("End of Run Wash"), 0);
    EXPECT_FALSE(one.slot.run.OverRange);
    EXPECT_FALSE(two.slot.run.OverRange);
}

// A check row whose action has a retry, saved to a sequence file and loaded
// again, repeats from its row as often as written, whatever its check type
// (those that only hold "QC" too): the file's 20-character field cannot hold
// the action in full. Its results keep the action whole, too.
TEST(CheckRowsRun, ReloadedCheckRowsRepeatAsSaved) {
    const QStringList cals{"Cal 10 ----", "Cal 20 ----"};
    QList<QStringList> samples;
    QStringList sampleRecords;
    for (int r = 3; r <= 9; ++r) {
        samples << QStringList{QString::number(r), "1", "Sample", "S", "", "1", "1", "1"};
        sampleRecords << "Sample S ----";
    }
    // a calibration again at rows 10 and 11
    samples << QStringList{"10", "1", "Cal", "10", "new"} << QStringList{"11", "1", "Cal", "20"};
    sampleRecords += cals;
    const struct {
        const char* action;
        QList<QStringList> before; // rows between the standards and the check
        QStringList beforeStored;  // and their records
        int checkRow;
        int failsPerRound; // the check itself and its retries
        QStringList between; // stored between two rounds
        int rounds;
    } cases[] = {
        // two retries, then twice from row 1 with its calibration
        {"R2 + Repeat from: 1x2", {}, {}, 3, 3, cals, 3},
        // a retry, then twice from row 10, the second calibration behind seven samples
        {"R1 + Repeat from: 10x2", samples, sampleRecords, 12, 2, cals, 3},
        // two retries, then twice from row 3, a new calibration there
        {"R2 + Repeat from: 3x2", {{"3", "1", "Cal", "10", "new"}, {"4", "1", "Cal", "20"}}, cals, 5, 3, cals, 3},
        // no retry: once from row 1
        {"Repeat from: 1x1", {}, {}, 3, 1, cals, 2},
    };
    const QStringList types{"QC", "QC + IBSUB", "QC2", "Low QC", "qc", "Reslope", "RESLOPE"};
    for (const QString& type : types) {
        const bool reslope = type.compare("Reslope", Qt::CaseInsensitive) == 0;
        const QString name = reslope ? "10" : "q";
        const QString fail = type + " " + name + " Fail";
        for (const auto& c : cases) {
            SCOPED_TRACE(type.toStdString() + " " + c.action);
            QStringList expected = cals + c.beforeStored;
            for (int round = 0; round < c.rounds; ++round) {
                if (round > 0)
                    expected += c.between;
                for (int k = 0; k < c.failsPerRound; ++k)
                    expected << fail;
            }
            RunHarness h;
            QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1});
            RunSlot& s = f.slot;
            s.Rows(kTwoStandards);
            s.Rows(c.before);
            s.Rows({{QString::number(c.checkRow), "1", type, name, c.action, "9", "11"}});
            s.signal = peaksByRow({{c.checkRow, 120}});

            SequenceFilesHost host;
            SequenceFiles files(host);
            const QString file = h.dir.file("checks.sqf");
            files.SaveSequenceFile(1, file, *s.grid);
            s.grid->Clear();
            files.LoadSequenceFile(file, *s.grid);
            EXPECT_EQ(s.grid->Cells(5, c.checkRow), c.action);
            EXPECT_EQ(s.grid->Cells(3, c.checkRow), type);

            ASSERT_TRUE(s.engine->Start());
            h.RunUntilDone(4000);
            EXPECT_FALSE(s.engine->Running());
            EXPECT_EQ(f.stored(), expected);
            int checkRecords = 0;
            for (const auto& rec : f.records()) {
                if (rec->rType.str() != type || rec->rNodeID != 0)
                    continue;
                ++checkRecords;
                TTreeItem row;
                FillResultRow(row, *rec);
                EXPECT_EQ(row.Attribute5, c.action);
            }
            EXPECT_EQ(checkRecords, c.failsPerRound * c.rounds);
        }
    }
}
