// Check and blank rows under a quadratic that turns among its standards (2 to 12
// reading 90, 30, 10, 30, 90, 190: every signal from 10 to 90 stands for two
// concentrations, one below 10 for none, one above 190 for none among the
// standards, the curve reading it once below 2 and once above 12). What such a
// row computes from the curve is stored marked, as a sample's is; a check of
// any kind (QC, reslope, recovery; duplicates by the values they compare) on a
// marked value fails and says why, whatever its limits, and takes its action. A signal the curve reads once (above 90, up to 190) is judged
// by its limits as ever.
#include "QcRun.h"

using namespace tav;
using namespace tav::test;

namespace {

const std::vector<std::pair<QString, float>> kU = {{"2", 90},  {"4", 30},  {"6", 10},
                                                   {"8", 30},  {"10", 90}, {"12", 190}};

struct TurnCase {
    const char* name;
    QList<QStringList> rows; // after the standards
    std::map<QString, float> peaks;
    QStringList stored; // after the standards
    float reslope;      // the reslope factor in force at the end
};

// Puts the standards of a quadratic fit into the slot's sequence.
void quadraticStandards(RunSlot& s, const std::vector<std::pair<QString, float>>& standards) {
    s.cal->cbxCalFitType.itemIndex = ftQuadratic;
    s.cal->CurrentCalResults.FitType = ftQuadratic;
    s.cal->SetFitTypeChanges();
    QList<QStringList> rows;
    int pos = 1;
    for (const auto& [name, signal] : standards) {
        s.peakOf[name] = signal;
        rows.append({QString::number(pos), "1", "Cal", name, pos == 1 ? "new" : ""});
        ++pos;
    }
    s.Rows(rows);
}

} // namespace

TEST(TurningCurveChecksRun, RowsFromTheCurvesBandAreMarkedAndChecksOnThemFail) {
    const QStringList sample{"Sample S ----"};
    const QList<QStringList> after{{"20", "1", "Sample", "S", "", "1", "1"}};
    const TurnCase cases[] = {
        {"QC in the band, Ignore: fails, the run goes on",
         {{"11", "1", "QC", "q", "Ignore", "0", "100"}},
         {{"q", 50}},
         QStringList{"QC q Fail, Curve turns"} + sample, 0},
        {"QC below the curve's reach, Abort: fails, the run stops",
         {{"11", "1", "QC", "q", "Abort", "0", "100"}},
         {{"q", 5}},
         {"QC q Fail, Curve turns"}, 0},
        {"QC beyond both end standards, Ignore: fails, the run goes on",
         {{"11", "1", "QC", "q", "Ignore", "0", "100"}},
         {{"q", 200}},
         QStringList{"QC q Fail, Curve turns"} + sample, 0},
        {"QC read once by the curve: passes at its limits",
         {{"11", "1", "QC", "q", "Abort", "0", "100"}},
         {{"q", 100}},
         QStringList{"QC q Pass"} + sample, 0},
        {"QC of two runs, one in the band: fails on the mean",
         {{"11", "2", "QC", "q", "Ignore", "0", "100"}},
         {{"q", 50}},
         QStringList{"QC q Fail, Curve turns", "---- ---- Fail, Curve turns", "---- ---- Fail, Curve turns"} + sample,
         0},
        {"reslope in the band: fails, no factor from it",
         {{"11", "1", "Reslope", "4", "Ignore", "0", "100"}},
         {{"4", 50}},
         QStringList{"Reslope 4 Fail, Curve turns"} + sample, 0},
        {"reslope beyond both end standards: fails, no factor from it",
         {{"11", "1", "Reslope", "13", "Ignore", "0", "100"}},
         {{"13", 200}},
         QStringList{"Reslope 13 Fail, Curve turns"} + sample, 0},
        {"blank in the band: marked",
         {{"11", "1", "Blank Sub", "b", "", "1", "1"}},
         {{"b", 20}},
         QStringList{"Blank Sub b Curve turns"} + sample, 0},
        {"blank beyond both end standards: marked",
         {{"11", "1", "Blank Sub", "b", "", "1", "1"}},
         {{"b", 200}},
         QStringList{"Blank Sub b Curve turns"} + sample, 0},
        {"blank read once: plain", {{"11", "1", "Blank Sub", "b", "", "1", "1"}}, {{"b", 95}},
         QStringList{"Blank Sub b ----"} + sample, 0},
        {"recovery in the band: fails for the turn, whatever its limits",
         {{"15", "1", "Sample", "U", "", "1", "1"}, {"16,15", "1", "PR", "3", "Ignore", "-1000000", "1000000"}},
         {{"U", 95}, {"3", 50}},
         QStringList{"Sample U ----", "PR 3 Fail, Curve turns"} + sample, 0},
        {"recovery read once: judged by its limits",
         {{"15", "1", "Sample", "U", "", "1", "1"}, {"16,15", "1", "PR", "3", "Ignore", "-1000000", "1000000"}},
         {{"U", 95}, {"3", 120}},
         QStringList{"Sample U ----", "PR 3 Pass"} + sample, 0},
        {"duplicates, one in the band: fails for the turn",
         {{"15", "1", "Sample", "D1", "", "1", "1"},
          {"16", "1", "Sample", "D2", "", "1", "1"},
          {"15,16", "1", "RPD", "r", "Ignore", "0", "1000000"}},
         {{"D1", 50}, {"D2", 95}},
         QStringList{"Sample D1 Curve turns", "Sample D2 ----", "RPD r Fail, Curve turns"} + sample, 0},
        {"duplicates both read once: judged by their limits",
         {{"15", "1", "Sample", "D1", "", "1", "1"},
          {"16", "1", "Sample", "D2", "", "1", "1"},
          {"15,16", "1", "RPD", "r", "Ignore", "0", "1000000"}},
         {{"D1", 100}, {"D2", 95}},
         QStringList{"Sample D1 ----", "Sample D2 ----", "RPD r Pass"} + sample, 0},
        {"sample beyond both end standards, within the percentage: marked",
         {{"11", "1", "Sample", "h", "", "1", "1"}},
         {{"h", 220}},
         QStringList{"Sample h Curve turns"} + sample, 0},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h;
        QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1});
        RunSlot& s = f.slot;
        s.method.CurrentSettings.MthExtrapolationPer100 = 20;
        quadraticStandards(s, kU);
        s.Rows(c.rows);
        s.Rows(after);
        s.peakOf["S"] = 100;
        for (const auto& [name, signal] : c.peaks)
            s.peakOf[name] = signal;
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(1500);
        EXPECT_FALSE(s.engine->Running());
        ASSERT_TRUE(s.cal->Fit().TurnsAmongStandards(ftQuadratic));
        QStringList stds;
        for (const auto& st : kU)
            stds << "Cal " + st.first + " ----";
        EXPECT_EQ(f.stored(), stds + c.stored);
        EXPECT_FLOAT_EQ(s.result.ReslopeFactor, c.reslope);
    }
}

// Curves whose end standards read alike, a cap (72, 78, 80, 78, 72) and a U (9,
// 3, 1, 3, 9), with autodilution on and a dilutor at hand: a sample below both
// ends of the cap, or above both ends of the U within its 20 % (up to 10.8), has
// one concentration below the lowest standard and one above the top; it is
// stored marked "Curve turns" and never diluted. Beyond the U's limit it is
// extrapolated and its copy is made.
TEST(TurningCurveChecksRun, ASampleBeyondBothEndsIsMarkedNotDiluted) {
    const std::vector<std::pair<QString, float>> cap = {{"2", 72}, {"4", 78}, {"6", 80}, {"8", 78}, {"10", 72}};
    const std::vector<std::pair<QString, float>> u = {{"2", 9}, {"4", 3}, {"6", 1}, {"8", 3}, {"10", 9}};
    const struct {
        const char* what;
        const std::vector<std::pair<QString, float>>& standards;
        float signal;
        const char* message;
        bool diluted;
    } cases[] = {
        {"cap, below both ends", cap, 54, "Curve turns", false},
        {"cap, just below both ends", cap, 71.9f, "Curve turns", false},
        {"U, just above both ends", u, 9.1f, "Curve turns", false},
        {"U, above both ends, at the limit", u, 10.8f, "Curve turns", false},
        {"U, beyond the limit", u, 11.5f, "Extrapolated", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunHarness h;
        QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5});
        RunSlot& s = f.slot;
        s.WithDilutor();
        TMethodRec& m = s.method.CurrentSettings;
        m.MthOvrAction = 0;
        m.MthOvrPos = 7;
        m.MthOvrRep = 1;
        m.MthOvrPkHt = 50;
        m.MthExtrapolationPer100 = 20;
        m.MthAllowNegRes = true;
        quadraticStandards(s, c.standards);
        s.Rows({{"10", "1", "Sample", "Hot", "ID1", "0.5", "10"}, {"11", "1", "Sample", "B", "", "1", "1"}});
        s.peakOf["Hot"] = c.signal;
        s.peakOf["B"] = c.standards[1].second;
        // A diluted copy reads inside the range.
        s.signal = [](const RunSlot& slot) {
            if (slot.run.SId.startsWith(QLatin1String("AD ")) && slot.engine->Timing.MeasurePeak)
                return 5.0f + slot.peakOf.at("B");
            return slot.defaultSignal();
        };
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(2000);
        EXPECT_FALSE(s.engine->Running());
        ASSERT_TRUE(s.cal->Fit().TurnsAmongStandards(ftQuadratic));
        QString message;
        for (int id = 1; id <= int(f.records().size()); ++id)
            if (f.row(id).Attribute4 == QLatin1String("Hot") && f.row(id).Attribute5 == QLatin1String("ID1"))
                message = f.records()[size_t(id - 1)]->rError.str();
        EXPECT_EQ(message, c.message);
        const QStringList grid = f.grid();
        EXPECT_EQ(grid.contains("15 Sample"), c.diluted) << grid.join(" | ").toStdString();
    }
}

// Rows that read over the analyser's top where the curve turns: the run keeps
// "Over Range" for its own actions but stores the row marked, as a
// recalculation on the same curve marks it ("Turns; Over Range"), and a check
// on such a value fails for the turn. A recalculation of the stored rows on the
// run's curve then changes no message but a check's verdict, which it keeps as
// the run's. A sample beyond the top standard's limit is extrapolated instead
// and keeps the plain text; on a falling U (1900 at 2 down to 100, up to 1000 at
// 10) an over-range sample is never beyond its limit and is marked.
TEST(TurningCurveChecksRun, OverRangeRowsAreStoredMarkedAsARecalculationMarksThem) {
    const std::vector<std::pair<QString, float>> fallingU = {
        {"2", 1900}, {"4", 900}, {"6", 100}, {"8", 300}, {"10", 1000}};
    const struct {
        const char* name;
        const std::vector<std::pair<QString, float>>& standards;
        QStringList row;
        QStringList stored; // the row's records
    } cases[] = {
        {"sample beyond the limit", kU, {"11", "1", "Sample", "Hot", "", "1", "1"}, {"Sample Hot Over Range"}},
        {"sample on a falling U", fallingU, {"11", "1", "Sample", "Hot", "", "1", "1"}, {"Sample Hot Turns; Over Range"}},
        {"sample of two runs on a falling U",
         fallingU,
         {"11", "2", "Sample", "Hot", "", "1", "1"},
         {"Sample Hot Turns; Over Range", "---- ---- Turns; Over Range"}},
        {"blank", kU, {"11", "1", "Blank Sub", "Hot", "", "1", "1"}, {"Blank Sub Hot Turns; Over Range"}},
        {"QC", kU, {"11", "1", "QC", "Hot", "Ignore", "0", "1000"}, {"QC Hot Fail, Curve turns"}},
        {"QC + IBSUB", kU, {"11", "1", "QC + IBSUB", "Hot", "Ignore", "0", "1000"},
         {"QC + IBSUB Hot Fail, Curve turns"}},
        {"QC of two runs", kU, {"11", "2", "QC", "Hot", "Ignore", "0", "1000"},
         {"QC Hot Turns; Over Range", "---- ---- Fail, Curve turns"}},
        {"reslope", kU, {"11", "1", "Reslope", "13", "Ignore", "0", "1000"}, {"Reslope 13 Fail, Curve turns"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h;
        QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1});
        RunSlot& s = f.slot;
        s.method.CurrentSettings.MthExtrapolationPer100 = 20;
        s.method.CurrentSettings.MthAllowNegRes = true;
        quadraticStandards(s, c.standards);
        s.Rows({c.row});
        const QString name = c.row[3];
        // One reading far over the top as the peak begins, then the rest level.
        s.signal = [name](const RunSlot& slot) {
            if (slot.run.SName != name || !slot.engine->Timing.MeasurePeak || slot.run.OverRange)
                return name == slot.run.SName ? 5.0f : slot.defaultSignal();
            return 2505.0f;
        };
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(1500);
        EXPECT_FALSE(s.engine->Running());
        ASSERT_TRUE(s.cal->Fit().TurnsAmongStandards(ftQuadratic));
        const QStringList stored = f.stored();
        const qsizetype standards = qsizetype(c.standards.size());
        ASSERT_EQ(stored.size(), standards + c.stored.size()) << stored.join(" | ").toStdString();
        EXPECT_EQ(stored.mid(standards), c.stored);

        const TCalFitResult& fit = s.cal->Fit();
        s.recalc->RecalculateResults('C', fit.Intercept, fit.Slope, s.cal->ViewCalFlag(), 0, 0, 0, 0, 0, fit.Curvature,
                                     ftQuadratic);
        s.files->WaitForBackup();
        QStringList again = f.stored().mid(standards);
        for (QString& r : again)
            r.replace("Turns; Fail (turned)", "Fail, Curve turns");
        EXPECT_EQ(again, c.stored);
    }
}

// A group of replicates cut short where the curve turns: its row is marked
// "Run Aborted" beside the turn, as a recalculation on the same curve marks it.
TEST(TurningCurveChecksRun, AnAbortedGroupWhereTheCurveTurnsIsMarkedBoth) {
    RunHarness h;
    QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1});
    RunSlot& s = f.slot;
    quadraticStandards(s, kU);
    s.Rows({{"11", "3", "Sample", "A", "", "1", "1"}});
    s.peakOf["A"] = 50;
    ASSERT_TRUE(s.engine->Start());
    const qsizetype standards = qsizetype(kU.size());
    ASSERT_TRUE(h.RunUntil([&] { return f.stored().size() == standards + 2 && s.engine->Timing.StartAnalysisTime; }));
    s.engine->Abort();
    s.files->WaitForBackup();
    const QStringList marked{"Sample A Turns; Run Aborted", "---- ---- Curve turns"};
    EXPECT_EQ(f.stored().mid(standards), marked);

    const TCalFitResult& fit = s.cal->Fit();
    ASSERT_TRUE(fit.TurnsAmongStandards(ftQuadratic));
    s.recalc->RecalculateResults('C', fit.Intercept, fit.Slope, s.cal->ViewCalFlag(), 0, 0, 0, 0, 0, fit.Curvature,
                                 ftQuadratic);
    s.files->WaitForBackup();
    EXPECT_EQ(f.stored().mid(standards), marked);
}

// An over-range sample where the curve turns whose dilution cannot be made (its
// copies already as many as the dilutor makes): the mark the end of the
// dilution puts on the stored row keeps the turn beside it.
TEST(TurningCurveChecksRun, AnOverRangeSampleNotDilutedAgainKeepsItsTurn) {
    const std::vector<std::pair<QString, float>> fallingU = {
        {"2", 1900}, {"4", 900}, {"6", 100}, {"8", 300}, {"10", 1000}};
    RunHarness h;
    QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5});
    RunSlot& s = f.slot;
    s.WithDilutor();
    s.method.CurrentSettings.MthOvrAction = 0;
    s.method.CurrentSettings.MthExtrapolationPer100 = 20;
    s.method.CurrentSettings.MthAllowNegRes = true;
    quadraticStandards(s, fallingU);
    s.Rows({{"11", "1", "Sample", "Hot", "AD AD AD ID1", "1", "1"}});
    s.signal = [](const RunSlot& slot) {
        if (slot.run.SName != QLatin1String("Hot") || !slot.engine->Timing.MeasurePeak || slot.run.OverRange)
            return slot.run.SName == QLatin1String("Hot") ? 5.0f : slot.defaultSignal();
        return 2505.0f;
    };
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(1500);
    EXPECT_FALSE(s.engine->Running());
    ASSERT_TRUE(s.cal->Fit().TurnsAmongStandards(ftQuadratic));
    EXPECT_TRUE(h.dialogs.texts().join("|").contains("so it is not diluted again"))
        << h.dialogs.texts().join("|").toStdString();
    EXPECT_EQ(f.stored().mid(qsizetype(fallingU.size())), QStringList{"Sample Hot Turns; Over Range"});
}
