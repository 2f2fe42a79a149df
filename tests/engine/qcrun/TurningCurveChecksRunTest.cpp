// Check and blank rows under a quadratic that turns among its standards (2 to 10
// reading 90, 30, 10, 30, 90: every signal from 10 to 90 stands for two
// concentrations, one below 10 for none). What such a row computes from the
// curve is stored marked, as a sample's is; a QC or reslope check on a marked
// value fails and says why, whatever its limits, and takes its action. A signal
// the curve reads once (above 90) is judged by its limits as ever.
#include "QcRun.h"

using namespace tav;
using namespace tav::test;

namespace {

const std::vector<std::pair<QString, float>> kU = {{"2", 90}, {"4", 30}, {"6", 10}, {"8", 30}, {"10", 90}};

struct TurnCase {
    const char* name;
    QList<QStringList> rows; // after the standards
    std::map<QString, float> peaks;
    QStringList stored; // after the standards
    float reslope;      // the reslope factor in force at the end
};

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
        {"blank in the band: marked",
         {{"11", "1", "Blank Sub", "b", "", "1", "1"}},
         {{"b", 20}},
         QStringList{"Blank Sub b Curve turns"} + sample, 0},
        {"blank read once: plain", {{"11", "1", "Blank Sub", "b", "", "1", "1"}}, {{"b", 95}},
         QStringList{"Blank Sub b ----"} + sample, 0},
    };
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h;
        QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1});
        RunSlot& s = f.slot;
        s.cal->cbxCalFitType.itemIndex = ftQuadratic;
        s.cal->CurrentCalResults.FitType = ftQuadratic;
        s.cal->SetFitTypeChanges();
        QList<QStringList> rows;
        int pos = 1;
        for (const auto& [name, signal] : kU) {
            s.peakOf[name] = signal;
            rows.append({QString::number(pos), "1", "Cal", name, pos == 1 ? "new" : ""});
            ++pos;
        }
        s.Rows(rows);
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
