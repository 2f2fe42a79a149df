#include "RunHarness.h"
#include "common/BoundedCheck.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>

using namespace tav;
using namespace tav::test;

// Generated short runs, judged by what a user and the devices see: the stored
// rows and the dilutor's commands. The test keeps its own figures: at most
// three diluted copies of one sample, made one from the other; the simulated
// analyser's top at 2000.
namespace {

// At most this many diluted copies of one sample, each made from the one before.
constexpr int kCopiesAtMost = 3;
// The simulated analyser saturates here (a reading at or above it is over range).
constexpr float kDetectorTop = 2000;
// The readings rest here between peaks.
constexpr float kBaseline = 5;
// The dilutor of these runs: 1 ml of sample (2000 steps of its 5 ml syringe)
// made up to 10 ml, a tenth.
const QString kSampleAspirate = QStringLiteral("syringe_aspirate(2000,");
const QString kSampleDispense = QStringLiteral("syringe_dispense(2000,");
// Where things stand on the tray: standards from 1, samples from 6, the
// dilutor's empty pots 9 to 18.
constexpr int kFirstSamplePos = 6;
constexpr int kFirstPot = 9;

// How a generated sample reads: undiluted, and how each diluted copy compares.
struct SampleShape {
    float peak = 50;  // undiluted peak above the baseline
    int response = 0; // diluted copies: 0 the same, 1 ten times lower, 2 a little lower, 3 higher
};

// A fault of the dilutor's sampler from the sample aspiration of dilution `round` on.
struct DilutorFault {
    int round = 0; // 0: none
    int command = 0; // 0 syringe_aspirate, 1 syringe_dispense, 2 syringe_valve, 3 move_z
    sim::Fault fault = sim::Fault::Silent;
    bool once = false;
};

enum class Curve { Line, Quadratic, Turning };

// One short generated run: its devices, method and rows.
struct RunCase {
    int model = 0;    // 0 Ostrel, 1 Brandolin, 2 Corvath
    int sampType = 5; // 1 a 46.110 with its wash pair, 3 a stepper, 5 a 46.440 with its dilutor
    int action = 0;   // the method's over-range action 0 .. 3
    int repeats = 1;  // its wash repeats
    int runs = 1;     // replicates of each sample row
    bool autodilute = true;
    bool dilutorAnswers = true;
    DilutorFault fault;
    Curve curve = Curve::Line;
    std::vector<SampleShape> samples;

    std::string describe() const {
        std::ostringstream os;
        os << "model " << model << " sampType " << sampType << " action " << action << " repeats " << repeats
           << " runs " << runs << " autodilute " << autodilute << " dilutor " << dilutorAnswers << " fault (round "
           << fault.round << " command " << fault.command << " kind " << int(fault.fault) << " once " << fault.once
           << ") curve " << int(curve) << " samples";
        for (const SampleShape& s : samples)
            os << " (" << s.peak << ", " << s.response << ")";
        return os.str();
    }
};

sim::AnalyserModel modelOf(int m) {
    switch (m) {
    case 1: return sim::AnalyserModel::Brandolin;
    case 2: return sim::AnalyserModel::Corvath;
    default: return sim::AnalyserModel::Ostrel;
    }
}

int adPrefixes(const QString& id) {
    int n = 0;
    for (QStringView v(id); v.startsWith(QLatin1String("AD ")); v = v.mid(3))
        ++n;
    return n;
}

int positionOf(const QString& command) {
    // "move_xy(12)\r"
    const qsizetype open = command.indexOf(QLatin1Char('('));
    const qsizetype close = command.indexOf(QLatin1Char(')'));
    bool ok = false;
    const int p = open >= 0 && close > open ? command.mid(open + 1, close - open - 1).toInt(&ok) : -1;
    return ok ? p : -1;
}

// What a pot or sample position holds: sample `sample` diluted `depth` times.
struct Content {
    int sample = -1;
    int depth = 0;
};

// The dilutions the sampler was seen to make, from its commands: the sample
// drawn where the probe last went before the sample aspiration, put into the
// pot it went to before the sample dispense.
struct Dilutions {
    std::map<int, Content> pots;      // pot -> what was put into it
    std::vector<std::string> faults; // what the commands show that must never be
    int made = 0;

    void read(const QStringList& commands, int samples) {
        int at = -1, from = -1;
        for (const QString& c : commands) {
            if (c.startsWith(QLatin1String("move_xy("))) {
                at = positionOf(c);
            } else if (c.startsWith(kSampleAspirate)) {
                from = at;
            } else if (c.startsWith(kSampleDispense) && from >= 0) {
                const Content src = holding(from, samples);
                if (at == from)
                    faults.push_back("a copy made in the pot it was drawn from (" + std::to_string(at) + ")");
                if (pots.count(at))
                    faults.push_back("a copy made in pot " + std::to_string(at) + " that holds one");
                pots[at] = {src.sample, src.depth + 1};
                ++made;
                from = -1;
            }
        }
    }
    Content holding(int pos, int samples) const {
        if (const auto it = pots.find(pos); it != pots.end())
            return it->second;
        if (pos >= kFirstSamplePos && pos < kFirstSamplePos + samples)
            return {pos - kFirstSamplePos, 0};
        return {};
    }
};

// The peak of sample i diluted depth times.
float readingOf(const SampleShape& sh, int depth) {
    float peak = sh.peak;
    for (int k = depth; k > 0; --k)
        peak = sh.response == 1 ? peak / 10 : sh.response == 2 ? peak * 0.8f : sh.response == 3 ? peak * 1.1f : peak;
    return std::min(peak, 3000.0f);
}

bool saturated(float peak) { return kBaseline + peak >= kDetectorTop; }

// The standards: 5, 10 and 20 reading 10 per unit (a straight line, also fitted
// as a quadratic), or a U-shaped quadratic: 2 to 10 reading 90, 30, 10, 30, 90,
// which reaches no signal below 10 (its turn, at 6).
constexpr float kTopStandardLine = 200;
constexpr float kTurningReach = 10;

// Runs the case; returns what went wrong, empty when the run kept its bound.
std::string runCase(const RunCase& c) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = modelOf(c.model), .sampType = c.sampType, .checks = true});
    const int n = int(c.samples.size());
    if (c.sampType == 5) {
        s.WithDilutor();
        TDilutor& d = s.sampler->Dilutor();
        std::array<int, 9> racks{};
        racks[0] = kFirstPot - 1;
        racks[1] = 10;
        s.sampler->SetRackCounts(racks);
        d.SetDilutorRack("1");
        d.SetDilutorTray("10");
        d.SetPrimingPos("0");
        d.SetDilTubeRange();
        if (!c.dilutorAnswers)
            s.sampler->SetSampleVolume(0); // a dilutor without volumes makes no dilution
    }
    if (c.fault.round > 0 && c.sampType == 5) {
        static const char* prefixes[] = {"syringe_aspirate", "syringe_dispense", "syringe_valve", "move_z"};
        const DilutorFault f = c.fault;
        auto seen = std::make_shared<int>(0);
        sim::SamplerSimBase* sim = s.samplerSim;
        QObject::connect(s.sampLink.get(), &sim::SimLink::received, sim, [sim, f, seen](const QByteArray& bytes) {
            if (QString::fromLatin1(bytes).startsWith(kSampleAspirate) && ++*seen == f.round)
                sim->setFault(prefixes[f.command], f.fault, f.once ? 1 : -1);
        });
        s.samplerSim->setLateTicks(40);
    }
    s.autodilute = c.autodilute;
    TMethodRec& m = s.method.CurrentSettings;
    m.MthOvrAction = c.action;
    m.MthOvrRep = c.repeats;
    m.MthOvrPos = 19;
    m.MthOvrPkHt = 50;
    const int fit = c.curve == Curve::Line ? int(ftLeastSquares) : int(ftQuadratic);
    s.cal->cbxCalFitType.itemIndex = fit;
    s.cal->CurrentCalResults.FitType = fit;
    s.cal->SetFitTypeChanges();
    if (c.curve == Curve::Turning) {
        s.Rows({{"1", "1", "Cal", "2", "new"}, {"2", "1", "Cal", "4"}, {"3", "1", "Cal", "6"}, {"4", "1", "Cal", "8"},
                {"5", "1", "Cal", "10"}});
        s.peakOf = {{"2", 90.0f}, {"4", 30.0f}, {"6", kTurningReach}, {"8", 30.0f}, {"10", 90.0f}};
    } else {
        s.Rows({{"1", "1", "Cal", "5", "new"}, {"2", "1", "Cal", "10"}, {"3", "1", "Cal", "20"}});
    }
    QList<QStringList> rows;
    for (int i = 0; i < n; ++i)
        rows.append({QString::number(kFirstSamplePos + i), QString::number(c.runs), "Sample",
                     QStringLiteral("S%1").arg(i + 1), QStringLiteral("ID%1").arg(i + 1), "0.5", "10"});
    s.Rows(rows);

    // What each measured position reads: the sample there, diluted as the
    // dilutor's commands so far made it.
    const std::vector<SampleShape> shapes = c.samples;
    auto dilutions = std::make_shared<Dilutions>();
    auto readCommands = std::make_shared<int>(-1);
    s.signal = [shapes, dilutions, readCommands, n](const RunSlot& slot) {
        if (!slot.engine->Timing.MeasurePeak)
            return kBaseline;
        if (!slot.run.SName.startsWith(QLatin1Char('S')))
            return slot.defaultSignal();
        if (slot.samplerSim && int(slot.samplerSim->commands().size()) != *readCommands) {
            *dilutions = Dilutions{};
            dilutions->read(slot.samplerSim->commands(), n);
            *readCommands = int(slot.samplerSim->commands().size());
        }
        bool ok = false;
        const int pos = slot.run.SamplerPos.toInt(&ok);
        const Content held = ok ? dilutions->holding(pos, n) : Content{};
        if (held.sample < 0)
            return kBaseline;
        return kBaseline + readingOf(shapes[size_t(held.sample)], held.depth);
    };
    if (!s.engine->Start())
        return "the run did not start";
    h.RunUntilDone(8000);
    if (s.engine->TimerActive())
        return "the run did not end within 8000 ticks";

    // The stored rows: no ID holds more copies than the bound, and no sample
    // has more stored copies.
    std::map<QString, std::set<QString>> copiesOf;
    for (const auto& r : s.sink.records) {
        const QString id = r->rID.str();
        const int k = adPrefixes(id);
        if (k > kCopiesAtMost)
            return "stored " + id.toStdString() + ": more than " + std::to_string(kCopiesAtMost) + " copies";
        if (k > 0)
            copiesOf[id.mid(3 * k)].insert(id);
        for (float v : {r->rConc, r->rPeakHt, r->rPeakAr, r->rSD, r->rRSD, r->rMass, r->rVolume, r->rDilution,
                        r->rSlope, r->rIntercept, r->rBaseLine})
            if (!std::isfinite(v))
                return "a stored value of " + r->rName.str().toStdString() + " " + id.toStdString() + " is not finite";
    }
    for (const auto& [sample, copies] : copiesOf)
        if (int(copies.size()) > kCopiesAtMost)
            return "sample " + sample.toStdString() + " stored with " + std::to_string(copies.size()) + " copies";

    // The dilutor: every copy made from the sample or the copy before it, at
    // most the bound deep, never in the pot it is drawn from or one that holds a copy.
    if (c.sampType == 5) {
        Dilutions d;
        d.read(s.samplerSim->commands(), n);
        if (!d.faults.empty())
            return d.faults.front();
        std::map<int, int> deepest;
        for (const auto& [pot, held] : d.pots) {
            if (held.depth > kCopiesAtMost)
                return "pot " + std::to_string(pot) + " holds a copy diluted " + std::to_string(held.depth) + " times";
            deepest[held.sample] = std::max(deepest[held.sample], held.depth);
        }
        for (const auto& [pot, held] : d.pots) {
            if (held.sample < 0)
                continue;
            const SampleShape& sh = c.samples[size_t(held.sample)];
            const float before = readingOf(sh, held.depth - 1), now = readingOf(sh, held.depth);
            const bool further = deepest[held.sample] > held.depth;
            // A signal the turning curve never reaches from below is not over
            // range: it is never diluted.
            if (c.curve == Curve::Turning && before < kTurningReach)
                return "a signal of " + std::to_string(before) + ", below every signal the turning curve reaches, diluted";
            // A copy that read no lower than the one it was made from, both
            // within the detector and beyond the top standard: the dilution
            // did nothing, and no further copy is made of it.
            if (c.curve != Curve::Turning && further && !saturated(before) && !saturated(now) &&
                now >= before && now > kTopStandardLine * 1.2f)
                return "a copy reading " + std::to_string(now) + " (" + std::to_string(before) +
                       " before) diluted again";
        }
    }
    for (int r = 1; r < s.grid->RowCount(); ++r)
        for (int col = 6; col <= 8; ++col)
            if (s.grid->Cells(col, r).contains(QLatin1String("INF"), Qt::CaseInsensitive) ||
                s.grid->Cells(col, r).contains(QLatin1String("NAN"), Qt::CaseInsensitive))
                return "row " + std::to_string(r) + " holds " + s.grid->Cells(col, r).toStdString();
    return {};
}

rc::Gen<RunCase> runCases() {
    return rc::gen::exec([] {
        RunCase c;
        c.model = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}, {1, 2}});
        c.sampType = *rc::gen::weightedElement<int>({{1, 1}, {1, 3}, {6, 5}});
        c.action = *rc::gen::weightedElement<int>({{5, 0}, {1, 1}, {2, 2}, {2, 3}});
        c.repeats = *rc::gen::inRange(1, 3);
        c.runs = *rc::gen::inRange(1, 3);
        c.autodilute = *rc::gen::weightedElement<bool>({{6, true}, {1, false}});
        c.dilutorAnswers = *rc::gen::weightedElement<bool>({{8, true}, {1, false}});
        if (*rc::gen::weightedElement<bool>({{1, true}, {2, false}})) {
            c.fault.round = *rc::gen::inRange(1, kCopiesAtMost + 1);
            c.fault.command = *rc::gen::inRange(0, 4);
            c.fault.fault = *rc::gen::element(sim::Fault::Silent, sim::Fault::Error, sim::Fault::Garble,
                                              sim::Fault::Late);
            c.fault.once = *rc::gen::arbitrary<bool>();
        }
        c.curve = *rc::gen::element(Curve::Line, Curve::Quadratic, Curve::Turning);
        const int n = *rc::gen::inRange(1, 4);
        for (int i = 0; i < n; ++i) {
            SampleShape sh;
            // Within the standards, beyond them, at the detector's top; on a
            // turning curve also below every signal it reaches.
            sh.peak = c.curve == Curve::Turning
                          ? *rc::gen::weightedElement<float>({{1, 50.0f}, {2, 5.0f}, {2, 200.0f}, {2, 2500.0f}})
                          : *rc::gen::weightedElement<float>({{1, 50.0f}, {4, 900.0f}, {2, 1900.0f}, {3, 2500.0f}});
            sh.response = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}, {2, 2}, {2, 3}});
            c.samples.push_back(sh);
        }
        return c;
    });
}

} // namespace

// Random short runs (analyser family, sampler, over-range action and repeats,
// replicates, autodilution, whether the dilutor can dilute and a fault of its
// commands from a dilution on, a straight, curved or turning calibration,
// samples that read within the standards, beyond them, at the detector's top or
// below a turning curve's reach, and diluted copies that read the same, far
// lower, a little lower or higher): every run ends, no sample has more than
// three diluted copies, each made from the one before in a pot of its own, a
// copy that proves the dilution did nothing is not diluted again, a signal
// below a turning curve's reach is never diluted, and every stored value is
// finite.
TEST(GeneratedRun, EveryRunEndsWithinItsBoundAndStoresFiniteValues) {
    const bool ok = BoundedCheck("short runs with over-range actions", 20, [] {
        const RunCase c = *runCases();
        const std::string broken = runCase(c);
        if (!broken.empty())
            RC_FAIL(broken + " -- " + c.describe());
    });
    EXPECT_TRUE(ok);
}

// The shortest runs the property found with a fault put back on purpose: a
// round cap lost (a saturated sample whose copies all read the detector's
// top), the stop of a dilution that did nothing lost (a sample beyond the top
// standard whose copy reads higher), and a signal below a turning curve's
// reach taken for one beyond its top again.
TEST(GeneratedRun, ShortestFailuresFound) {
    RunCase saturated;
    saturated.curve = Curve::Quadratic;
    saturated.samples = {{2500, 0}};
    RunCase rising;
    rising.model = 2;
    rising.samples = {{900, 3}};
    RunCase belowReach;
    belowReach.curve = Curve::Turning;
    belowReach.samples = {{5, 0}};
    for (const RunCase& c : {saturated, rising, belowReach}) {
        SCOPED_TRACE(c.describe());
        EXPECT_EQ(runCase(c), "");
    }
}
