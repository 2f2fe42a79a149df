#include "RunHarness.h"
#include "common/BoundedCheck.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <sstream>

using namespace tav;
using namespace tav::test;

namespace {

// How a generated sample reads: undiluted, and how each diluted copy compares.
struct SampleShape {
    float peak = 50;   // undiluted peak above the baseline
    int response = 0;  // diluted copies: 0 the same, 1 ten times lower, 2 a little lower, 3 higher
};

// One short generated run: its devices, method and rows.
struct RunCase {
    int model = 0;      // 0 Ostrel, 1 Brandolin, 2 Corvath
    int sampType = 5;   // 1 a 46.110 with its wash pair, 3 a stepper, 5 a 46.440 with its dilutor
    int action = 0;     // the method's over-range action 0 .. 3
    int repeats = 1;    // its wash repeats
    bool autodilute = true;
    bool dilutorAnswers = true;
    int syringeFault = 0; // the 46.440's syringe: 0 answers, 1 with an error, 2 garbled
    int fitType = 0;
    std::vector<SampleShape> samples;

    std::string describe() const {
        std::ostringstream os;
        os << "model " << model << " sampType " << sampType << " action " << action << " repeats " << repeats
            << " autodilute " << autodilute << " dilutor " << dilutorAnswers << " syringe fault " << syringeFault
           << " fit " << fitType << " samples";
        for (const SampleShape& s : samples)
            os << " (" << s.peak << ", " << s.response << ")";
        return os.str();
    }
};

int roundsOf(const QString& id) {
    int n = 0;
    for (QStringView v(id); v.startsWith(QLatin1String("AD ")); v = v.mid(3))
        ++n;
    return n;
}

sim::AnalyserModel modelOf(int m) {
    switch (m) {
    case 1: return sim::AnalyserModel::Brandolin;
    case 2: return sim::AnalyserModel::Corvath;
    default: return sim::AnalyserModel::Ostrel;
    }
}

// Runs the case; returns what went wrong, empty when it ended within its bound
// with finite stored values.
std::string runCase(const RunCase& c) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = modelOf(c.model), .sampType = c.sampType, .checks = true});
    if (c.sampType == 5) {
        s.WithDilutor();
        if (!c.dilutorAnswers)
            s.sampler->SetSampleVolume(0); // a dilutor without volumes makes no dilution
        if (c.syringeFault != 0)
            s.samplerSim->setFault("syringe_", c.syringeFault == 1 ? sim::Fault::Error : sim::Fault::Garble);
    }
    s.autodilute = c.autodilute;
    TMethodRec& m = s.method.CurrentSettings;
    m.MthOvrAction = c.action;
    m.MthOvrRep = c.repeats;
    m.MthOvrPos = 19;
    m.MthOvrPkHt = 50;
    s.cal->cbxCalFitType.itemIndex = c.fitType;
    s.cal->CurrentCalResults.FitType = c.fitType;
    s.cal->SetFitTypeChanges();
    s.Rows({{"1", "1", "Cal", "5", "new"}, {"2", "1", "Cal", "10"}, {"3", "1", "Cal", "20"}});
    QList<QStringList> rows;
    for (size_t i = 0; i < c.samples.size(); ++i)
        rows.append({QString::number(4 + int(i)), "1", "Sample", QStringLiteral("S%1").arg(i + 1),
                     QStringLiteral("ID%1").arg(i + 1), "0.5", "10"});
    s.Rows(rows);
    const int given = 3 + int(c.samples.size());
    const std::vector<SampleShape> shapes = c.samples;
    s.signal = [shapes](const RunSlot& slot) {
        if (!slot.engine->Timing.MeasurePeak)
            return 5.0f;
        const QString& name = slot.run.SName;
        if (!name.startsWith(QLatin1Char('S')))
            return slot.defaultSignal();
        const size_t i = size_t(name.mid(1).toInt() - 1);
        if (i >= shapes.size())
            return 5.0f;
        const SampleShape& sh = shapes[i];
        float peak = sh.peak;
        for (int k = roundsOf(slot.run.SId); k > 0; --k)
            peak = sh.response == 1 ? peak / 10 : sh.response == 2 ? peak * 0.8f : sh.response == 3 ? peak * 1.1f : peak;
        return 5.0f + std::min(peak, 3000.0f);
    };
    if (!s.engine->Start())
        return "the run did not start";
    h.RunUntilDone(6000);
    if (s.engine->TimerActive())
        return "the run did not end within 6000 ticks";
    // Inserted rows: per over-range sample its diluted copies, and a pair of
    // wash rows for each of them and itself.
    int used = 0;
    for (int r = 1; r < s.grid->RowCount() && !s.grid->Cells(3, r).isEmpty(); ++r)
        ++used;
    const int bound = int(c.samples.size()) * (TOverRangeActions::kMaxDilutionRounds + 1) * 3;
    if (used - given > bound)
        return "inserted " + std::to_string(used - given) + " rows (bound " + std::to_string(bound) + ")";
    for (const auto& r : s.sink.records) {
        for (float v : {r->rConc, r->rPeakHt, r->rPeakAr, r->rSD, r->rRSD, r->rMass, r->rVolume, r->rDilution,
                        r->rSlope, r->rIntercept, r->rBaseLine})
            if (!std::isfinite(v))
                return "a stored value of " + r->rName.str().toStdString() + " " + r->rID.str().toStdString() +
                       " is not finite";
    }
    for (int r = 1; r <= used; ++r)
        for (int col = 6; col <= 8; ++col)
            if (s.grid->Cells(col, r).contains(QLatin1String("INF"), Qt::CaseInsensitive) ||
                s.grid->Cells(col, r).contains(QLatin1String("NAN"), Qt::CaseInsensitive))
                return "row " + std::to_string(r) + " holds " + s.grid->Cells(col, r).toStdString();
    return {};
}

rc::Gen<RunCase> runCases() {
    return rc::gen::exec([] {
        RunCase c;
        c.model = *rc::gen::inRange(0, 3);
        c.sampType = *rc::gen::element(1, 3, 5);
        c.action = *rc::gen::inRange(0, 4);
        c.repeats = *rc::gen::inRange(1, 3);
        c.autodilute = *rc::gen::arbitrary<bool>();
        c.dilutorAnswers = *rc::gen::arbitrary<bool>();
        c.syringeFault = *rc::gen::inRange(0, 3);
        c.fitType = *rc::gen::element(int(ftLeastSquares), int(ftQuadratic));
        const int n = *rc::gen::inRange(1, 4);
        for (int i = 0; i < n; ++i) {
            SampleShape sh;
            sh.peak = *rc::gen::element(50.0f, 150.0f, 900.0f, 1900.0f, 2500.0f);
            sh.response = *rc::gen::inRange(0, 4);
            c.samples.push_back(sh);
        }
        return c;
    });
}

} // namespace

// Random short runs (analyser family, sampler, over-range action and repeats,
// autodilution, whether the dilutor can dilute and how its syringe answers, fit
// type, samples that read
// within the standards, beyond them or over the detector's top, and diluted
// copies that read the same, far lower, a little lower or higher): every run ends,
// inserts a bounded number of rows and stores only finite values.
TEST(GeneratedRun, EveryRunEndsWithinItsBoundAndStoresFiniteValues) {
    const bool ok = BoundedCheck("short runs with over-range actions", 20, [] {
        const RunCase c = *runCases();
        const std::string broken = runCase(c);
        if (!broken.empty())
            RC_FAIL(broken + " -- " + c.describe());
    });
    EXPECT_TRUE(ok);
}
