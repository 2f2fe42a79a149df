#include "RunHarness.h"
#include "common/BoundedCheck.h"
#include "engine/prep/PotRecord.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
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
// A CETAC's racks: 5 standards, then trays of 60 tubes; the dilution rack's
// tubes (the sampler's own numbers from 180) stand at positions from 186.
constexpr int kCetacStandards = 5;
constexpr int kCetacFirstTube = 180;
int cetacPosition(int tube) { return tube + kCetacStandards + 1; }

// How a generated sample reads: undiluted, and how each diluted copy compares.
struct SampleShape {
    float peak = 50;  // undiluted peak above the baseline
    // diluted copies: 0 the same, 1 ten times lower, 2 a little lower, 3 higher,
    // 4 rolled over (the first copy the same or a little higher, within the
    // detector's range; each copy after it ten times lower)
    int response = 0;
    bool asCopy = false; // the user's own dilution row ("AD " before its ID): diluted when it runs
    int inRange = -1; // a 46.440's: stands in the dilutor's tube range, this many pots after its first
};

// A device's line goes away `offset` commands after the sample aspiration of
// dilution `dilution` (counted over the session), at the first command of the
// `dilution`-th dilution row of a run (`atStart`), or at the first command the
// sampler takes while a run stands aborted (`atAbort`: the abort's own move),
// with an error left on the port or closed without one; it is plugged in again
// (the analyser switched on) and the run started again.
struct LineLoss {
    int dilution = 1;
    int offset = 0;
    bool errorLeft = true; // the sampler's line only: a lost analyser line leaves its error, as a real port does
    bool analyser = false; // the analyser's line, else the sampler's
    bool atStart = false;
    bool atAbort = false;
};

// A fault of the dilutor's sampler from the sample aspiration of dilution `round` on.
struct DilutorFault {
    int round = 0; // 0: none
    int command = 0; // 0 syringe_aspirate, 1 syringe_dispense, 2 syringe_valve, 3 move_z
    sim::Fault fault = sim::Fault::Silent;
    bool once = false;
};

enum class Curve { Line, Quadratic, Turning };

// Before the runs on a CETAC, a preparation's dilution into a named pot (tube
// `tube` of the dilution rack), its line lost on the way (at the command that
// begins with `lostAt`, none: not lost), plugged in again and homed or not.
struct NamedPotFirst {
    bool made = false;
    int tube = 55;
    const char* lostAt = "";
    bool homed = false;
};

// One short generated run: its devices, method and rows.
struct RunCase {
    int model = 0;    // 0 Ostrel, 1 Brandolin, 2 Corvath
    // 1 a 46.110 with its wash pair, 3 a stepper, 4 a CETAC with its dilutor, 5 a 46.440 with its dilutor
    int sampType = 5;
    int action = 0;   // the method's over-range action 0 .. 3
    int repeats = 1;  // its wash repeats
    int runs = 1;     // replicates of each sample row
    bool autodilute = true;
    bool dilutorAnswers = true;
    DilutorFault fault;
    Curve curve = Curve::Line;
    std::vector<SampleShape> samples;
    int pots = 10;      // empty pots of the dilutor's tube range
    int sequences = 1;  // runs of the same rows, one after the other, on that range
    std::vector<LineLoss> losses;
    NamedPotFirst namedPot; // a CETAC's
    // Before the runs the analyser is switched on again and its line goes at
    // this command of the switch-on (0: not lost), the port's error left as a
    // real port leaves it; then plugged in and switched on once more.
    int switchOnLossAt = 0;
    // A 46.440's run keeps the record of the positions, which vouches for every pot empty at first.
    bool record = false;

    std::string describe() const {
        std::ostringstream os;
        os << "model " << model << " sampType " << sampType << " action " << action << " repeats " << repeats
           << " runs " << runs << " autodilute " << autodilute << " dilutor " << dilutorAnswers << " fault (round "
           << fault.round << " command " << fault.command << " kind " << int(fault.fault) << " once " << fault.once
           << ") curve " << int(curve) << " samples";
        for (const SampleShape& s : samples)
            os << " (" << s.peak << ", " << s.response << (s.asCopy ? ", AD" : "")
               << (s.inRange >= 0 ? ", in the range at " + std::to_string(s.inRange) : std::string()) << ")";
        if (record)
            os << " record";
        if (namedPot.made)
            os << " named pot first (tube " << namedPot.tube << ", lost at \"" << namedPot.lostAt << "\""
               << (namedPot.homed ? ", homed" : "") << ")";
        if (switchOnLossAt > 0)
            os << " analyser lost at switch-on command " << switchOnLossAt;
        os << " pots " << pots << " sequences " << sequences << " losses";
        for (const LineLoss& l : losses)
            os << " (" << l.dilution << ", " << l.offset << ", " << l.errorLeft << (l.analyser ? ", analyser" : "")
               << (l.atStart ? ", at the row's start" : "") << (l.atAbort ? ", at the abort" : "") << ")";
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

// What a pot or sample position holds: sample `sample` diluted `depth` times;
// part-made: a dilution reached the pot and did not finish (a refused command
// or a lost line on its way), so it holds part of a copy.
struct Content {
    int sample = -1;
    int depth = 0;
    bool partMade = false;
};

// Where the user's rows stand: each sample's position, and every position a row names.
struct Places {
    std::map<int, int> samples; // position -> sample
    std::set<int> named;
};

// The dilutions the simulated sampler made, from its commands: the sample
// drawn where the probe last went before the sample aspiration, put into the
// pot it went to before the sample dispense, finished by the mixing and the
// valve set to rest with no command on the way refused and the line not lost.
struct Dilutions {
    std::map<int, Content> pots;     // pot -> what was put into it
    std::vector<std::string> faults; // what the commands show that must never be
    int made = 0;
    int first = 0, last = -1; // the tube range (first above last: not judged)

    // losses: how many commands the sampler had taken when its line went away.
    void read(const QStringList& commands, const QList<int>& refused, const std::vector<int>& losses,
              const Places& places) {
        const std::set<int> refusedAt(refused.begin(), refused.end());
        auto broken = [&](int from, int to) { // a refusal or a loss among commands from..to
            if (const auto it = refusedAt.lower_bound(from); it != refusedAt.end() && *it <= to)
                return true;
            for (int l : losses)
                if (l - 1 >= from && l - 1 <= to)
                    return true;
            return false;
        };
        int at = -1;
        struct Open {
            int from = -1, drawnAt = -1, pot = -1, stage = 0; // 1 drawn, 2 in its pot, 3 mixing, 4 mixed
        } d;
        for (int i = 0; i < int(commands.size()); ++i) {
            const QString& c = commands[i];
            if (c.startsWith(QLatin1String("move_xy(")) || c.startsWith(QLatin1String("move_sample("))) {
                at = positionOf(c);
            } else if (c.startsWith(kSampleAspirate)) {
                d = Open{at, i, -1, 1};
            } else if (d.stage == 1 && c.startsWith(kSampleDispense)) {
                const Content src = holding(d.from, places);
                if (at == d.from)
                    faults.push_back("a copy made in the pot it was drawn from (" + std::to_string(at) + ")");
                else if (places.named.count(at))
                    faults.push_back("a copy made in " + std::to_string(at) + ", a position a row of the sequence names");
                if (pots.count(at))
                    faults.push_back("a copy made in pot " + std::to_string(at) + " that a dilution reached before");
                if (first <= last && (at < first || at > last))
                    faults.push_back("a copy made in " + std::to_string(at) + ", outside the tube range");
                if (src.partMade)
                    faults.push_back("a copy drawn from pot " + std::to_string(d.from) +
                                     ", which a failed dilution reached");
                else if (src.sample < 0)
                    faults.push_back("a copy drawn from " + std::to_string(d.from) + ", which holds no sample");
                pots[at] = {src.sample, src.depth + 1, true};
                d.pot = at;
                d.stage = 2;
            } else if (d.stage == 2 && c.startsWith(QLatin1String("syringe_aspirate(4000,"))) {
                d.stage = 3;
            } else if (d.stage == 3 && c.startsWith(QLatin1String("syringe_dispense(4000,"))) {
                d.stage = 4;
            } else if (d.stage == 4 && c.startsWith(QLatin1String("syringe_valve("))) {
                if (!broken(d.drawnAt, i)) {
                    pots[d.pot].partMade = false;
                    ++made;
                }
                d = Open{};
            }
        }
    }
    Content holding(int pos, const Places& places) const {
        if (const auto it = pots.find(pos); it != pots.end())
            return it->second;
        if (const auto it = places.samples.find(pos); it != places.samples.end())
            return {it->second, 0};
        return {};
    }
};

// The tray position the sampler's probe last went to (a wash is none): what a
// trap model reads after the probe has left is what it took up there.
int probeAt(const QStringList& commands) {
    for (qsizetype i = commands.size() - 1; i >= 0; --i)
        if (commands[i].startsWith(QLatin1String("move_xy(")) || commands[i].startsWith(QLatin1String("move_sample(")))
            if (const int p = positionOf(commands[i]); p > 0)
                return p;
    return -1;
}

// The peak of sample i diluted depth times.
float readingOf(const SampleShape& sh, int depth) {
    float peak = sh.peak;
    for (int k = 1; k <= depth; ++k) {
        if (sh.response == 4)
            peak = k == 1 ? std::min(peak * 1.05f, kDetectorTop - kBaseline - 100) : peak / 10;
        else
            peak = sh.response == 1 ? peak / 10 : sh.response == 2 ? peak * 0.8f : sh.response == 3 ? peak * 1.1f : peak;
    }
    return std::min(peak, 3000.0f);
}

bool saturated(float peak) { return kBaseline + peak >= kDetectorTop; }

// The standards: 5, 10 and 20 reading 10 per unit (a straight line, also fitted
// as a quadratic), or a U-shaped quadratic: 2 to 10 reading 90, 30, 10, 30, 90,
// which reaches no signal below 10 (its turn, at 6).
constexpr float kTopStandardLine = 200;
// Clearly beyond the top standard's limit of the straight line (20 % above it).
constexpr float kBeyondTheStandards = 300;
constexpr float kTurningReach = 10;

// What a measured position reads: the sample there, diluted as the dilutor
// made it; a part-made copy reads half its source (neither the copy nor what
// it was to be made of).
float readingAt(const std::vector<SampleShape>& shapes, const Content& held) {
    if (held.sample < 0)
        return 0;
    const SampleShape& sh = shapes[size_t(held.sample)];
    return held.partMade ? readingOf(sh, held.depth - 1) / 2 : readingOf(sh, held.depth);
}

bool near(float a, float b) { return std::fabs(a - b) <= 0.5f + 0.01f * std::fabs(b); }

// A line that went away during a run.
struct Lost {
    bool analyser;
    qsizetype toldBefore; // messages shown before it
    qsizetype statusBefore; // status texts shown before it
};

// What one run's messages say of the lines lost in it (texts: those shown since
// its start, the first of them message number `from`): a message of a lost line
// names a device whose line went, there are no more of them than losses, and
// after a loss nothing tells it again as something else (a step of the sampler's,
// an over-range abort, a dilution that failed). faults: the dilutor was made to
// fail, with its own messages.
std::string judgeLosses(const QStringList& texts, qsizetype from, const std::vector<Lost>& losses, bool faults) {
    bool sampler = false, analyser = false;
    for (const Lost& l : losses)
        (l.analyser ? analyser : sampler) = true;
    const auto all = [&] { return texts.join(QLatin1String(" | ")).toStdString(); };
    const auto samplerText = [](const QString& t) { return t.contains(QLatin1String("Autosampler not responding")); };
    const auto analyserText = [](const QString& t) { return t.contains(QLatin1String("Instrument not responding")); };
    size_t told = 0;
    for (const QString& t : texts) {
        if (samplerText(t) && !sampler)
            return "the sampler's line told as lost where it was not: " + all();
        if (analyserText(t) && !analyser)
            return "the analyser's line told as lost where it was not: " + all();
        told += samplerText(t) || analyserText(t);
    }
    if (told > losses.size())
        return "more messages of a lost line than lines lost: " + all();
    if (losses.empty() || faults)
        return {};
    for (qsizetype i = std::max<qsizetype>(0, losses.front().toldBefore - from); i < texts.size(); ++i)
        if (!samplerText(texts[i]) && !analyserText(texts[i]))
            return "a lost line told again as another trouble: " + all();
    return {};
}

// What a switch-on whose line went on its way said (texts: those shown since
// the press): the one loss told once, as the analyser's (its loss, or its
// port's trouble naming its device), never as the sampler's.
std::string judgeSwitchOnLoss(const QStringList& texts, const QString& analyserDevice, const QString& samplerDevice) {
    const auto all = [&] { return texts.join(QLatin1String(" | ")).toStdString(); };
    int told = 0;
    for (const QString& t : texts) {
        if (t.contains(QLatin1String("Autosampler not responding")) ||
            (!samplerDevice.isEmpty() && t.contains(samplerDevice)))
            return "the analyser's line lost at its switch-on told as the sampler's: " + all();
        if (t.contains(QLatin1String("Instrument not responding")) || t.contains(analyserDevice))
            ++told;
        else
            return "the analyser's line lost at its switch-on told as another trouble: " + all();
    }
    if (told != 1)
        return "the analyser's line lost at its switch-on told " + std::to_string(told) + " times: " + all();
    return {};
}

// Runs the case; returns what went wrong, empty when the run kept its bound.
std::string runCase(const RunCase& c) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = modelOf(c.model), .sampType = c.sampType, .checks = true});
    const int n = int(c.samples.size());
    const bool dilutor = c.sampType == 5;
    const int lastPot = kFirstPot + 9;
    if (dilutor) {
        s.WithDilutor();
        TDilutor& d = s.sampler->Dilutor();
        std::array<int, 9> racks{};
        racks[0] = kFirstPot - 1;
        racks[1] = 10;
        s.sampler->SetRackCounts(racks);
        d.SetDilutorRack("1");
        d.SetDilutorTray(QString::number(c.pots));
        d.SetPrimingPos("0");
        d.SetDilTubeRange();
        if (!c.dilutorAnswers)
            s.sampler->SetSampleVolume(0); // a dilutor without volumes makes no dilution
    }
    const bool cetac = c.sampType == 4;
    if (cetac) {
        const std::array<int, 9> racks{kCetacStandards, 60, 60, 60, 60};
        s.setup.MaxTrayPos = kCetacStandards + 4 * 60;
        s.sampler->SetRacksInUse(true);
        s.sampler->SetRackCounts(racks);
        s.sampler->SetRacks(racks[0], racks[1], racks[2], racks[3], racks[4]);
        s.sampler->Dilutor().SetUseDilutor(true);
        s.sampler->SetSampleVolume(1);
        s.sampler->SetDiluentVolume(10);
        if (!s.sampler->LoadDilutionSequence("1", 1, 10) || !s.sampler->SetDilTubeRange())
            return "the CETAC's dilutor cannot be set up";
        if (!c.dilutorAnswers)
            s.sampler->SetSampleVolume(0);
    }
    if (c.fault.round > 0 && dilutor) {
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
    // The line losses: each when its dilution's commands reach it.
    auto* port = dilutor || cetac ? static_cast<FakeSerialPort*>(s.sampler->ComPort()) : nullptr;
    // Each device's own name, as on a real set-up: what its port says names it.
    if (SerialPort* own = s.sampler->ComPort())
        own->setDeviceName(QStringLiteral("/dev/ttyUSB1"));
    s.instPort->setDeviceName(QStringLiteral("/dev/ttyUSB0"));
    RunSlot* slot = &s;
    auto lossesAt = std::make_shared<std::vector<int>>(); // the sampler's, at its command count
    auto lost = std::make_shared<std::vector<Lost>>(); // every loss, in order
    // The dilution row in hand, to know a row's first command (reset at each start).
    auto rowInHand = std::make_shared<std::pair<int, QString>>(-1, QString());
    // A CETAC's preparation first: a dilution into a named pot, its line lost on the way or not.
    if (cetac && c.namedPot.made) {
        const QByteArray at(c.namedPot.lostAt);
        bool gone = false;
        const QMetaObject::Connection watch =
            QObject::connect(s.sampLink.get(), &sim::SimLink::received, [&](const QByteArray& bytes) {
                if (gone || at.isEmpty() || !bytes.startsWith(at))
                    return;
                gone = true;
                port->setOpenError(port->deviceName() + QStringLiteral(": No such device"));
                port->peerGone(port->deviceName() + QStringLiteral(": No such device"));
            });
        s.sampler->SetRunning(true);
        int pot = cetacPosition(kCetacFirstTube + c.namedPot.tube);
        try {
            s.sampler->RunDil(1, 10, pot, 'P');
        } catch (const SerialPortError&) {
            // the line went on the way
        }
        s.sampler->SetRunning(false);
        QObject::disconnect(watch);
        if (gone) {
            port->setOpenError(QString());
            if (!port->open())
                return "the port does not open again after the named pot";
        }
        if (c.namedPot.homed)
            s.sampler->GoHome();
    }
    if ((dilutor || cetac) && !c.losses.empty()) {
        // Command count at each sample aspiration (a CETAC: each start of its program).
        auto drawn = std::make_shared<std::vector<int>>();
        auto rowStarts = std::make_shared<int>(0);
        auto fired = std::make_shared<std::vector<bool>>(c.losses.size()); // the losses at an abort, once each
        sim::SamplerSimBase* sim = s.samplerSim;
        const std::vector<LineLoss> losses = c.losses;
        ScriptedDialogs* dialogs = &h.dialogs;
        QObject::connect(s.sampLink.get(), &sim::SimLink::received, sim,
                         [sim, port, slot, losses, drawn, lossesAt, lost, rowInHand, rowStarts, fired,
                          dialogs](const QByteArray& bytes) {
                             const int taken = int(sim->commands().size());
                             if (QString::fromLatin1(bytes).startsWith(kSampleAspirate) || bytes.startsWith("RUN-1"))
                                 drawn->push_back(taken);
                             bool rowStart = false;
                             const std::pair<int, QString> row{slot->run.RowNumber, slot->run.SId};
                             if (row.second.startsWith(QLatin1String("AD ")) && row != *rowInHand) {
                                 *rowInHand = row;
                                 ++*rowStarts;
                                 rowStart = true;
                             }
                             // The run's timer is off while its sequence still stands: an abort's own commands.
                             const bool aborting = slot->engine->SequenceOn() && !slot->engine->TimerActive();
                             for (size_t i = 0; i < losses.size(); ++i) {
                                 const LineLoss& l = losses[i];
                                 FakeSerialPort* p = l.analyser ? slot->instPort : port;
                                 const bool now = l.atAbort   ? aborting && !(*fired)[i]
                                                  : l.atStart ? rowStart && *rowStarts == l.dilution
                                                              : int(drawn->size()) >= l.dilution &&
                                                                    taken == (*drawn)[size_t(l.dilution - 1)] + l.offset;
                                 if (!now || !p->isOpen())
                                     continue;
                                 (*fired)[i] = true;
                                 lost->push_back({l.analyser, dialogs->texts().size(), slot->window.status.size()});
                                 if (!l.analyser)
                                     lossesAt->push_back(taken);
                                 else
                                     slot->feed = false; // no more readings from a device gone
                                 p->setOpenError(p->deviceName() + QStringLiteral(": No such device"));
                                 // A real port that loses its device closes with the
                                 // error left (its watch tells the loss), and a send
                                 // after it raises the port's error naming it.
                                 p->peerGone(l.errorLeft || l.analyser ? p->deviceName() + QStringLiteral(": No such device")
                                                                       : QString());
                                 return;
                             }
                         });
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
    QList<QStringList> rows;
    if (c.curve == Curve::Turning) {
        rows = {{"1", "1", "Cal", "2", "new"}, {"2", "1", "Cal", "4"}, {"3", "1", "Cal", "6"}, {"4", "1", "Cal", "8"},
                {"5", "1", "Cal", "10"}};
        s.peakOf = {{"2", 90.0f}, {"4", 30.0f}, {"6", kTurningReach}, {"8", 30.0f}, {"10", 90.0f}};
    } else {
        rows = {{"1", "1", "Cal", "5", "new"}, {"2", "1", "Cal", "10"}, {"3", "1", "Cal", "20"}};
    }
    // Each sample at its own place from 6, or (a 46.440's) in the tube range where the case puts it.
    auto places = std::make_shared<Places>();
    std::vector<int> sampleAt;
    for (int i = 0; i < n; ++i) {
        int at = kFirstSamplePos + i;
        if (dilutor && c.samples[size_t(i)].inRange >= 0) {
            const int inside = std::min(lastPot - c.pots + 1 + c.samples[size_t(i)].inRange, lastPot);
            if (!places->samples.count(inside))
                at = inside;
        }
        sampleAt.push_back(at);
        places->samples[at] = i;
    }
    for (const QStringList& r : rows)
        places->named.insert(r[0].toInt());
    for (int at : sampleAt)
        places->named.insert(at);
    places->named.insert(m.MthOvrPos);
    const bool sampleInRange = std::any_of(sampleAt.begin(), sampleAt.end(), [&](int at) {
        return dilutor && at >= lastPot - c.pots + 1 && at <= lastPot;
    });
    std::unique_ptr<TPotRecord> record;
    if (dilutor && c.record) {
        const QString path = h.dir.path() + QStringLiteral("/Dilutor1.pos");
        TPotRecord(path).AllEmptied();
        record = std::make_unique<TPotRecord>(path);
        record->Load();
        s.engine->PotRecordOf = [r = record.get()] { return r; };
    }
    for (int i = 0; i < n; ++i)
        rows.append({QString::number(sampleAt[size_t(i)]), QString::number(c.runs), "Sample",
                     QStringLiteral("S%1").arg(i + 1),
                     (c.samples[size_t(i)].asCopy ? QStringLiteral("AD ID%1") : QStringLiteral("ID%1")).arg(i + 1),
                     "0.5", "10"});
    s.Rows(rows);

    // What each measured position reads: the sample there, diluted as the
    // dilutor's commands so far made it (the 46.440: where its probe went).
    const std::vector<SampleShape> shapes = c.samples;
    auto dilutions = std::make_shared<Dilutions>();
    auto readCommands = std::make_shared<int>(-1);
    s.signal = [shapes, dilutions, readCommands, lossesAt, n, places](const RunSlot& slot) {
        if (!slot.engine->Timing.MeasurePeak)
            return kBaseline;
        if (!slot.run.SName.startsWith(QLatin1Char('S')))
            return slot.defaultSignal();
        // A CETAC's copies read as the row's dilutions say (its tubes are judged apart).
        if (slot.options.sampType == 4) {
            const int i = slot.run.SName.mid(1).toInt() - 1;
            if (i < 0 || i >= n)
                return kBaseline;
            return kBaseline + readingOf(shapes[size_t(i)], adPrefixes(slot.run.SId));
        }
        int pos = -1;
        if (slot.samplerSim && slot.options.sampType == 5) {
            if (int(slot.samplerSim->commands().size()) != *readCommands) {
                *dilutions = Dilutions{};
                dilutions->read(slot.samplerSim->commands(), slot.samplerSim->refusedCommands(), *lossesAt, *places);
                *readCommands = int(slot.samplerSim->commands().size());
            }
            pos = probeAt(slot.samplerSim->commands());
        } else {
            bool ok = false;
            pos = slot.run.SamplerPos.toInt(&ok);
            if (!ok)
                pos = -1;
        }
        const Content held = dilutions->holding(pos, *places);
        if (held.sample < 0)
            return kBaseline;
        return kBaseline + readingAt(shapes, held);
    };
    // The analyser switched on again, its line lost on the way: one message,
    // the analyser's. Then plugged in again (switched on before the first run).
    if (c.switchOnLossAt > 0) {
        const qsizetype before = h.dialogs.texts().size();
        FakeSerialPort* line = s.instPort;
        int seen = 0;
        bool gone = false;
        const QMetaObject::Connection watch =
            QObject::connect(s.instLink.get(), &sim::SimLink::received, [&](const QByteArray&) {
                if (gone || ++seen != c.switchOnLossAt)
                    return;
                gone = true;
                line->setOpenError(line->deviceName() + QStringLiteral(": No such device"));
                line->peerGone(line->deviceName() + QStringLiteral(": No such device"));
            });
        s.inst->ResetOnOffButton(true);
        s.engine->Power(true);
        // A loss told from outside a step is ended once the events in hand have run.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QObject::disconnect(watch);
        if (gone) {
            const SerialPort* own = s.sampler->ComPort();
            const std::string judged = judgeSwitchOnLoss(h.dialogs.texts().mid(before), line->deviceName(),
                                                         own ? own->deviceName() : QString());
            if (!judged.empty())
                return judged;
        }
    }
    // Each run of the rows; after a lost line plugged in again and run again.
    for (int seq = 0; seq < c.sequences; ++seq) {
        if (seq > 0) {
            for (int r = 1; r < s.grid->RowCount(); ++r)
                for (int col = 1; col < s.grid->ColCount(); ++col)
                    s.grid->setCells(col, r, QString());
            for (int r = 0; r < int(rows.size()); ++r) {
                QStringList cells{QString::number(r + 1)};
                cells << rows[r];
                while (cells.size() < 11)
                    cells << QString();
                s.grid->setRows(r + 1, cells);
            }
            s.run.RowNumber = 0;
        }
        // Plugged in again before each run; the analyser switched on again.
        auto replug = [port, slot] {
            if (port && !port->isOpen()) {
                port->setOpenError(QString());
                if (!port->open())
                    return false;
            }
            if (!slot->instPort->isOpen()) {
                slot->instPort->setOpenError(QString());
                if (!slot->instPort->open())
                    return false;
                slot->feed = true;
                slot->inst->ResetOnOffButton(true);
                slot->engine->Power(true);
            }
            return true;
        };
        if (!replug())
            return "the port does not open again";
        size_t lossesBefore = lost->size();
        qsizetype told = h.dialogs.texts().size();
        *rowInHand = {-1, QString()};
        if (!s.engine->Start()) {
            // Devices a fault left in trouble may refuse a run: the user reads why.
            if (h.dialogs.texts().size() == told)
                return "run " + std::to_string(seq + 1) + " did not start, and nothing said why";
            break;
        }
        for (int starts = 1;; ++starts) {
            h.RunUntilDone(8000);
            if (s.engine->TimerActive())
                return "the run did not end within 8000 ticks";
            // Whose loss the messages of this run name, and that a loss is told
            // once and nothing else is said of it.
            const std::string judged = judgeLosses(h.dialogs.texts().mid(told), told,
                                                   std::vector<Lost>(lost->begin() + qsizetype(lossesBefore), lost->end()),
                                                   c.fault.round > 0);
            if (!judged.empty())
                return judged;
            // The sampler's lost line ends the run: no measurement starts after
            // it (the sampler never brought its sample).
            const auto samplerLoss = std::find_if(lost->begin() + qsizetype(lossesBefore), lost->end(),
                                                  [](const Lost& l) { return !l.analyser; });
            if (samplerLoss != lost->end()) {
                const qsizetype from = samplerLoss->statusBefore;
                for (qsizetype i = from; i < s.window.status.size(); ++i)
                    if (s.window.status[i].text == QLatin1String("Start Delay Time"))
                        return "a measurement started after the line was lost: " +
                               s.window.texts().mid(from).join(QLatin1String(" | ")).toStdString();
            }
            if (lost->size() == lossesBefore || starts > int(c.losses.size()))
                break;
            // Plugged in again: Run again.
            lossesBefore = lost->size();
            if (!replug())
                return "the port does not open again";
            told = h.dialogs.texts().size();
            *rowInHand = {-1, QString()};
            if (!s.engine->Start())
                break; // nothing left to run
        }
    }

    // The stored rows: no ID holds more copies than the bound, and no sample
    // has more stored copies.
    std::map<QString, std::set<QString>> copiesOf;
    for (const auto& r : s.sink.records) {
        const QString id = r->rID.str();
        const int k = adPrefixes(id);
        if (k > kCopiesAtMost)
            return "stored " + id.toStdString() + ": more than " + std::to_string(kCopiesAtMost) + " copies";
        if (k > 0)
            copiesOf[r->rName.str() + QLatin1Char('|') + id.mid(3 * k)].insert(id);
        for (float v : {r->rConc, r->rPeakHt, r->rPeakAr, r->rSD, r->rRSD, r->rMass, r->rVolume, r->rDilution,
                        r->rSlope, r->rIntercept, r->rBaseLine})
            if (!std::isfinite(v))
                return "a stored value of " + r->rName.str().toStdString() + " " + id.toStdString() + " is not finite";
    }
    for (const auto& [sample, copies] : copiesOf)
        if (int(copies.size()) > kCopiesAtMost)
            return "sample " + sample.toStdString() + " stored with " + std::to_string(copies.size()) + " copies";

    // A CETAC fills each tube once, and a copy's row names the tube the
    // sampler's program filled for it.
    if (cetac) {
        const QList<int> filled = static_cast<sim::CetacSim*>(s.samplerSim)->filled();
        std::ostringstream tubes;
        for (int t : filled)
            tubes << " " << t;
        std::set<int> seen;
        for (int t : filled)
            if (!seen.insert(t).second)
                return "tube " + std::to_string(t) + " filled twice; filled:" + tubes.str();
        for (const auto& r : s.sink.records) {
            const QString id = r->rID.str(), mark = r->rError.str();
            if (adPrefixes(id) == 0 || mark.contains(QLatin1String("Not Diluted")) || mark.contains(QLatin1String("Abort")))
                continue;
            bool ok = false;
            const int pos = r->rAsPos.str().toInt(&ok);
            if (!ok || !seen.count(pos - kCetacStandards - 1))
                return id.toStdString() + " stored at position " + r->rAsPos.str().toStdString() +
                       ", where the sampler filled no tube; filled:" + tubes.str();
        }
    }

    // A CETAC session nothing disturbed dilutes on every sample and copy that
    // reads beyond the standards, up to the cap (its dilution rack has tubes
    // to spare): judged from the deepest copy of each sample stored as measured.
    const bool undisturbed = c.fault.round == 0 && c.losses.empty() && c.dilutorAnswers && c.autodilute &&
                             (c.action == 0 || c.action == 1) && c.curve != Curve::Turning;
    if (cetac && undisturbed) {
        std::map<int, int> deepest; // sample -> copies behind its deepest row measured as a copy
        QString rowName, rowId;
        for (const auto& r : s.sink.records) {
            if (r->rNodeID == 0) {
                rowName = r->rName.str();
                rowId = r->rID.str();
            }
            bool ok = false;
            const int sample = rowName.startsWith(QLatin1Char('S')) ? rowName.mid(1).toInt(&ok) - 1 : -1;
            const QString mark = r->rError.str();
            if (!ok || sample < 0 || sample >= n || mark.contains(QLatin1String("Not Diluted")) ||
                mark.contains(QLatin1String("Abort")))
                continue;
            deepest[sample] = std::max(deepest[sample], adPrefixes(rowId));
        }
        for (const auto& [sample, depth] : deepest) {
            const float r = readingOf(c.samples[size_t(sample)], depth);
            if (depth < kCopiesAtMost && r > kBeyondTheStandards)
                return "sample " + std::to_string(sample + 1) + " diluted " + std::to_string(depth) +
                       " times reads " + std::to_string(r) + ", beyond the standards, on a CETAC: not diluted on";
        }
    }

    // The dilutor: every copy made from the sample or a copy the dilutor
    // finished, at most the bound deep, never in the pot it is drawn from, one
    // that a dilution reached before, or outside the tube range.
    if (dilutor) {
        Dilutions d;
        d.first = lastPot - c.pots + 1;
        d.last = lastPot;
        d.read(s.samplerSim->commands(), s.samplerSim->refusedCommands(), *lossesAt, *places);
        if (!d.faults.empty())
            return d.faults.front();
        for (const auto& [pot, held] : d.pots) {
            if (held.depth > kCopiesAtMost)
                return "pot " + std::to_string(pot) + " holds a copy diluted " + std::to_string(held.depth) + " times";
            if (held.sample < 0)
                continue;
            // The user's own dilution row is diluted whatever it reads.
            if (held.depth == 1 && c.samples[size_t(held.sample)].asCopy)
                continue;
            const float before = readingOf(c.samples[size_t(held.sample)], held.depth - 1);
            // A signal the turning curve never reaches from below is not over
            // range: it is never diluted.
            if (c.curve == Curve::Turning && before < kTurningReach)
                return "a signal of " + std::to_string(before) + ", below every signal the turning curve reaches, diluted";
            // A reading within the standards of the straight line is never diluted.
            if (c.curve == Curve::Line && before <= kTopStandardLine)
                return "a copy of a reading of " + std::to_string(before) + ", within the standards, made";
        }
        // A session nothing disturbed (no fault, no loss, a dilutor that can
        // dilute, autodilution on under an action that dilutes, a curve that
        // turns nowhere) with pots left at its end dilutes on every sample and
        // copy that reads beyond the standards, up to the cap: a copy that reads
        // the same or higher proves nothing against it (a concentrated sample
        // reads low in fluorescence).
        // (A sample standing in the range at the next pot has no copy made there: not judged.)
        if (undisturbed && !sampleInRange && int(d.pots.size()) < c.pots) {
            std::set<std::pair<int, int>> made; // (sample, times diluted)
            for (const auto& [pot, held] : d.pots)
                if (held.sample >= 0 && !held.partMade)
                    made.insert({held.sample, held.depth});
            for (int i = 0; i < n; ++i)
                made.insert({i, 0});
            for (const auto& [sample, depth] : made) {
                const float r = readingOf(c.samples[size_t(sample)], depth);
                if (depth < kCopiesAtMost && r > kBeyondTheStandards && !made.count({sample, depth + 1}))
                    return "sample " + std::to_string(sample + 1) + " diluted " + std::to_string(depth) +
                           " times reads " + std::to_string(r) + ", beyond the standards, with pots left: not diluted on";
            }
        }
        // Every record of a copy says what was measured: a copy measured from
        // what it was made of says "Not Diluted"; one that says nothing of
        // the kind was measured from its copy.
        QString rowName, rowId; // a replicate's record is the row's above it
        for (const auto& r : s.sink.records) {
            if (r->rNodeID == 0) {
                rowName = r->rName.str();
                rowId = r->rID.str();
            }
            const QString name = rowName;
            bool ok = false;
            const int sample = name.startsWith(QLatin1Char('S')) ? name.mid(1).toInt(&ok) - 1 : -1;
            const int k = adPrefixes(rowId);
            const QString mark = r->rError.str();
            if (!ok || sample < 0 || sample >= n || k == 0 || mark.contains(QLatin1String("Abort")))
                continue;
            const SampleShape& sh = c.samples[size_t(sample)];
            const float copy = readingOf(sh, k), source = readingOf(sh, k - 1);
            const float peak = r->rPeakHt;
            auto reads = [&](float v) { return saturated(v) ? saturated(peak + 1) : near(peak, v); };
            const bool isCopy = reads(copy), isSource = reads(source);
            if (isCopy == isSource && (saturated(copy) || saturated(source) || near(copy, source)))
                continue; // the reading cannot tell them apart
            const std::string what = name.toStdString() + " " + rowId.toStdString() + (r->rNodeID == 1 ? " replicate" : "") + " (" + mark.toStdString() +
                                     ", peak " + std::to_string(peak) + ")";
            if (!isCopy && !isSource)
                return what + ": measured neither its copy (" + std::to_string(copy) + ") nor its source (" +
                       std::to_string(source) + ")";
            if (isSource && !mark.contains(QLatin1String("Not Diluted")))
                return what + ": measured undiluted without saying so";
            if (isCopy && mark.contains(QLatin1String("Not Diluted")))
                return what + ": said undiluted, measured its copy";
        }
        // One lost line, one message; a lost line is no failed dilution.
        const QStringList texts = h.dialogs.texts();
        if (texts.filter(QStringLiteral("Autosampler not responding")).size() > int(lossesAt->size()))
            return "more messages of a lost line than lines lost: " + texts.join(QLatin1String(" | ")).toStdString();
        if (std::getenv("TAV_DEBUG_RUN"))
            for (int i = 0; i < int(s.samplerSim->commands().size()); ++i)
                std::cerr << i << " " << s.samplerSim->commands()[i].toStdString() << std::endl;
        if (c.fault.round == 0 && (!texts.filter(QStringLiteral("Dilution Run")).isEmpty() ||
                                   !texts.filter(QStringLiteral("dilutor does not answer")).isEmpty()))
            return "a lost line told as a failed dilution: " + texts.join(QLatin1String(" | ")).toStdString();
    }
    for (int r = 1; r < s.grid->RowCount(); ++r)
        for (int col = 6; col <= 8; ++col)
            if (s.grid->Cells(col, r).contains(QLatin1String("INF"), Qt::CaseInsensitive) ||
                s.grid->Cells(col, r).contains(QLatin1String("NAN"), Qt::CaseInsensitive))
                return "row " + std::to_string(r) + " holds " + s.grid->Cells(col, r).toStdString();
    return {};
}

rc::Gen<RunCase> anyRunCases() {
    return rc::gen::exec([] {
        RunCase c;
        c.model = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}, {1, 2}});
        c.sampType = *rc::gen::weightedElement<int>({{1, 1}, {1, 3}, {2, 4}, {6, 5}});
        if (c.sampType == 4 && *rc::gen::arbitrary<bool>()) {
            c.namedPot.made = true;
            c.namedPot.tube = *rc::gen::inRange(40, 60);
            c.namedPot.lostAt = *rc::gen::element<const char*>("", "FROM-", "TO-", "RUN-1", "UP");
            c.namedPot.homed = *rc::gen::arbitrary<bool>();
        }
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
        if (*rc::gen::weightedElement<bool>({{1, true}, {3, false}}))
            c.switchOnLossAt = *rc::gen::inRange(1, 9);
        // Short tube ranges, several runs on one, lost lines at any step of a dilution.
        c.pots = *rc::gen::weightedElement<int>({{3, 2}, {3, 3}, {2, 4}, {1, 6}, {1, 10}});
        c.sequences = *rc::gen::weightedElement<int>({{3, 1}, {2, 2}, {1, 3}});
        const int losses = *rc::gen::weightedElement<int>({{2, 0}, {3, 1}, {1, 2}});
        for (int i = 0; i < losses; ++i) {
            LineLoss l;
            l.analyser = *rc::gen::weightedElement<bool>({{2, false}, {1, true}});
            const int kind = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}, {1, 2}});
            l.atStart = kind == 1;
            l.atAbort = kind == 2;
            l.dilution = l.atStart ? *rc::gen::inRange(1, 4) : *rc::gen::inRange(1, 7);
            l.offset = *rc::gen::inRange(0, 40);
            l.errorLeft = *rc::gen::arbitrary<bool>();
            c.losses.push_back(l);
        }
        const int n = *rc::gen::inRange(1, 4);
        for (int i = 0; i < n; ++i) {
            SampleShape sh;
            sh.asCopy = *rc::gen::weightedElement<bool>({{1, true}, {3, false}});
            // Within the standards, beyond them, at the detector's top; on a
            // turning curve also below every signal it reaches. The user's own
            // dilution row is often of a sample within them: its replicates are
            // measured whether or not the dilution happens.
            const int within = sh.asCopy ? 4 : 1;
            sh.peak = c.curve == Curve::Turning
                          ? *rc::gen::weightedElement<float>({{within, 50.0f}, {2, 5.0f}, {2, 200.0f}, {2, 2500.0f}})
                          : *rc::gen::weightedElement<float>({{within, 50.0f}, {4, 900.0f}, {3, 1900.0f}, {4, 2500.0f}});
            sh.response = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}, {2, 2}, {2, 3}, {2, 4}});
            if (*rc::gen::weightedElement<bool>({{1, true}, {5, false}}))
                sh.inRange = *rc::gen::element(0, 1, 2);
            c.samples.push_back(sh);
        }
        c.record = *rc::gen::weightedElement<bool>({{1, true}, {2, false}});
        return c;
    });
}

// A 46.440 whose tube range holds a sample of the sequence (at its first pot,
// the second or the third), the record of the positions vouching every pot
// empty or none kept: the sample beyond the standards and diluted on, beside
// others before or after it, sometimes a line lost or the rows run again.
rc::Gen<RunCase> sampleInRangeCases() {
    return rc::gen::exec([] {
        RunCase c;
        c.model = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}, {1, 2}});
        c.action = *rc::gen::weightedElement<int>({{4, 0}, {1, 1}, {1, 2}});
        c.repeats = *rc::gen::inRange(1, 3);
        c.runs = *rc::gen::inRange(1, 3);
        c.curve = *rc::gen::element(Curve::Line, Curve::Quadratic);
        c.pots = *rc::gen::element(3, 4, 6, 10);
        c.record = *rc::gen::weightedElement<bool>({{2, true}, {1, false}});
        c.sequences = *rc::gen::weightedElement<int>({{3, 1}, {1, 2}});
        if (*rc::gen::weightedElement<bool>({{1, true}, {3, false}})) {
            LineLoss l;
            l.analyser = *rc::gen::weightedElement<bool>({{3, false}, {1, true}});
            l.dilution = *rc::gen::inRange(1, 4);
            l.offset = *rc::gen::inRange(0, 20);
            l.errorLeft = *rc::gen::arbitrary<bool>();
            c.losses.push_back(l);
        }
        SampleShape hot;
        hot.peak = *rc::gen::element(900.0f, 1900.0f, 2500.0f);
        hot.response = *rc::gen::element(0, 2, 3, 4);
        hot.inRange = *rc::gen::element(0, 1, 2);
        hot.asCopy = *rc::gen::weightedElement<bool>({{1, true}, {4, false}});
        const int before = *rc::gen::element(0, 1);
        for (int i = 0; i < before; ++i)
            c.samples.push_back({*rc::gen::element(50.0f, 900.0f, 2500.0f), *rc::gen::element(0, 1, 2, 3)});
        c.samples.push_back(hot);
        if (*rc::gen::arbitrary<bool>()) {
            SampleShape after{*rc::gen::element(50.0f, 900.0f, 2500.0f), *rc::gen::element(0, 1, 2, 3)};
            if (*rc::gen::arbitrary<bool>())
                after.inRange = *rc::gen::element(0, 1, 2, 3);
            c.samples.push_back(after);
        }
        return c;
    });
}

// Sessions built around a short tube range used up before the user's own
// dilution row: a range of 1 to 3 pots, a sample beyond the standards whose
// copies take the range, then the user's own dilution row of 2 or 3
// replicates, whose copy reads apart from its source, measured with no pot
// left; the devices and the other settings as generated.
rc::Gen<RunCase> usedUpRangeCases() {
    return rc::gen::exec([] {
        RunCase c;
        c.model = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}, {1, 2}});
        c.action = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}, {2, 2}, {1, 3}});
        c.repeats = *rc::gen::inRange(1, 3);
        c.runs = *rc::gen::inRange(2, 4);
        c.curve = *rc::gen::element(Curve::Line, Curve::Quadratic, Curve::Turning);
        c.pots = *rc::gen::inRange(1, 4);
        c.sequences = *rc::gen::weightedElement<int>({{4, 1}, {1, 2}});
        if (*rc::gen::weightedElement<bool>({{1, true}, {4, false}})) {
            LineLoss l;
            l.analyser = *rc::gen::weightedElement<bool>({{2, false}, {1, true}});
            l.atStart = *rc::gen::weightedElement<bool>({{3, false}, {1, true}});
            l.dilution = *rc::gen::inRange(1, 5);
            l.offset = *rc::gen::inRange(0, 40);
            l.errorLeft = *rc::gen::arbitrary<bool>();
            c.losses.push_back(l);
        }
        SampleShape over;
        over.peak = *rc::gen::element(900.0f, 1900.0f, 2500.0f);
        over.response = *rc::gen::weightedElement<int>({{2, 0}, {1, 1}, {2, 2}, {2, 3}, {1, 4}});
        c.samples.push_back(over);
        SampleShape own;
        own.asCopy = true;
        own.peak = *rc::gen::weightedElement<float>({{3, 50.0f}, {1, 900.0f}});
        own.response = *rc::gen::element(1, 2, 3);
        c.samples.push_back(own);
        if (*rc::gen::weightedElement<bool>({{1, true}, {3, false}})) {
            SampleShape after;
            after.asCopy = *rc::gen::arbitrary<bool>();
            after.peak = *rc::gen::element(50.0f, 900.0f);
            after.response = *rc::gen::element(0, 1, 2, 3);
            c.samples.push_back(after);
        }
        return c;
    });
}

// A sample beyond the standards whose first copy reads as high or higher
// within the detector's range (it rolled over: a concentrated sample reads
// low), undisturbed on a 46.440 with pots to spare or on a CETAC, beside
// another sample of any kind.
rc::Gen<RunCase> rolledOverCases() {
    return rc::gen::exec([] {
        RunCase c;
        c.model = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}, {1, 2}});
        c.sampType = *rc::gen::weightedElement<int>({{2, 5}, {1, 4}});
        c.action = *rc::gen::element(0, 1);
        c.repeats = *rc::gen::inRange(1, 3);
        c.runs = *rc::gen::inRange(1, 3);
        c.curve = *rc::gen::element(Curve::Line, Curve::Quadratic);
        c.pots = *rc::gen::inRange(6, 11);
        if (*rc::gen::weightedElement<bool>({{1, true}, {3, false}}))
            c.switchOnLossAt = *rc::gen::inRange(1, 9);
        SampleShape rolled;
        rolled.peak = *rc::gen::element(900.0f, 1900.0f, 2500.0f);
        rolled.response = 4;
        SampleShape other;
        other.peak = *rc::gen::element(50.0f, 900.0f, 2500.0f);
        other.response = *rc::gen::inRange(0, 5);
        c.samples = *rc::gen::element(std::vector<SampleShape>{rolled}, std::vector<SampleShape>{rolled, other},
                                      std::vector<SampleShape>{other, rolled});
        return c;
    });
}

// A CETAC whose preparation's dilution into a named tube came first, mostly
// cut by a lost line once the program ran, homed or not; then runs whose
// samples are diluted into the rack's tubes, often with the sampler's line lost
// as the probe rinses after a first copy that reads over range.
rc::Gen<RunCase> cetacNamedPotCases() {
    return rc::gen::exec([] {
        RunCase c;
        c.model = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}, {1, 2}});
        c.sampType = 4;
        c.namedPot.made = true;
        c.namedPot.tube = *rc::gen::inRange(40, 60);
        c.namedPot.lostAt =
            *rc::gen::weightedElement<const char*>({{3, "RUN-1"}, {3, "UP"}, {1, "TO-"}, {1, "FROM-"}, {1, ""}});
        c.namedPot.homed = *rc::gen::arbitrary<bool>();
        c.action = *rc::gen::weightedElement<int>({{4, 0}, {2, 1}, {1, 2}, {1, 3}});
        c.repeats = *rc::gen::inRange(1, 3);
        c.runs = *rc::gen::inRange(1, 3);
        c.dilutorAnswers = *rc::gen::weightedElement<bool>({{8, true}, {1, false}});
        c.curve = *rc::gen::element(Curve::Line, Curve::Quadratic);
        c.sequences = *rc::gen::weightedElement<int>({{3, 1}, {1, 2}});
        if (*rc::gen::weightedElement<bool>({{1, true}, {3, false}}))
            c.switchOnLossAt = *rc::gen::inRange(1, 9);
        // No loss; the sampler's line lost as the probe rinses after the first
        // copy, which reads over range; or a loss anywhere.
        const int loss = *rc::gen::weightedElement<int>({{2, 0}, {2, 1}, {1, 2}});
        if (loss == 1) {
            SampleShape over;
            over.peak = 2500;
            over.response = *rc::gen::element(0, 3);
            c.samples.push_back(over);
            LineLoss l;
            l.offset = *rc::gen::element(2, 3);
            l.errorLeft = *rc::gen::arbitrary<bool>();
            c.losses.push_back(l);
        } else if (loss == 2) {
            LineLoss l;
            l.analyser = *rc::gen::weightedElement<bool>({{2, false}, {1, true}});
            l.atStart = *rc::gen::weightedElement<bool>({{3, false}, {1, true}});
            l.dilution = *rc::gen::inRange(1, 4);
            l.offset = *rc::gen::inRange(0, 6);
            l.errorLeft = *rc::gen::arbitrary<bool>();
            c.losses.push_back(l);
        }
        const int n = *rc::gen::inRange(loss == 1 ? 0 : 1, 3);
        for (int i = 0; i < n; ++i) {
            SampleShape sh;
            sh.peak = *rc::gen::weightedElement<float>({{1, 50.0f}, {3, 900.0f}, {2, 1900.0f}, {3, 2500.0f}});
            sh.response = *rc::gen::inRange(0, 5);
            sh.asCopy = *rc::gen::weightedElement<bool>({{1, true}, {4, false}});
            c.samples.push_back(sh);
        }
        return c;
    });
}

// Runs aborted for a reading (mostly the quick wash after a row beyond the top
// standard) on a CETAC or a 46.440, a line lost as the abort sends the probe to
// the wash (either device's, with an error left or closed without one),
// sometimes a second loss of any kind after it.
rc::Gen<RunCase> abortLossCases() {
    return rc::gen::exec([] {
        RunCase c;
        c.model = *rc::gen::weightedElement<int>({{3, 0}, {1, 1}, {1, 2}});
        c.sampType = *rc::gen::element(4, 5);
        if (c.sampType == 4 && *rc::gen::weightedElement<bool>({{1, true}, {2, false}})) {
            c.namedPot.made = true;
            c.namedPot.tube = *rc::gen::element(40, 55);
            c.namedPot.lostAt = *rc::gen::element<const char*>("", "RUN-1", "UP");
            c.namedPot.homed = *rc::gen::arbitrary<bool>();
        }
        c.action = *rc::gen::weightedElement<int>({{4, 3}, {1, 0}, {1, 1}, {1, 2}});
        c.repeats = *rc::gen::element(1, 2, 3);
        c.runs = *rc::gen::element(1, 2, 3);
        c.autodilute = *rc::gen::weightedElement<bool>({{3, true}, {1, false}});
        c.dilutorAnswers = *rc::gen::weightedElement<bool>({{4, true}, {1, false}});
        c.curve = *rc::gen::weightedElement<Curve>({{2, Curve::Line}, {2, Curve::Quadratic}, {1, Curve::Turning}});
        c.pots = *rc::gen::element(2, 3, 6, 10);
        c.sequences = *rc::gen::weightedElement<int>({{3, 1}, {1, 2}});
        if (*rc::gen::weightedElement<bool>({{1, true}, {4, false}}))
            c.switchOnLossAt = *rc::gen::element(1, 2, 5);
        LineLoss atAbort;
        atAbort.atAbort = true;
        atAbort.analyser = *rc::gen::weightedElement<bool>({{2, false}, {1, true}});
        atAbort.errorLeft = *rc::gen::arbitrary<bool>();
        c.losses.push_back(atAbort);
        if (*rc::gen::weightedElement<bool>({{1, true}, {3, false}})) {
            LineLoss next;
            next.analyser = *rc::gen::weightedElement<bool>({{2, false}, {1, true}});
            const int kind = *rc::gen::element(0, 1, 2);
            next.atStart = kind == 1;
            next.atAbort = kind == 2;
            next.dilution = *rc::gen::element(1, 2, 3);
            next.offset = *rc::gen::element(0, 2, 5, 12);
            next.errorLeft = *rc::gen::arbitrary<bool>();
            c.losses.push_back(next);
        }
        const int n = *rc::gen::element(1, 2, 3);
        for (int i = 0; i < n; ++i) {
            SampleShape sh;
            // The first beyond the standards, within the detector's range or at its top.
            sh.peak = i == 0 ? *rc::gen::weightedElement<float>({{3, 900.0f}, {3, 1900.0f}, {1, 2500.0f}})
                             : *rc::gen::element(50.0f, 900.0f, 2500.0f);
            sh.response = *rc::gen::element(0, 1, 2, 3, 4);
            sh.asCopy = *rc::gen::weightedElement<bool>({{1, true}, {3, false}});
            c.samples.push_back(sh);
        }
        return c;
    });
}

// Sessions of any kind; others built around a used-up tube range, a sample
// that rolled over, a CETAC after a preparation's named tube, and a line lost
// at a run's abort.
rc::Gen<RunCase> runCases() {
    return rc::gen::weightedOneOf<RunCase>({{3, anyRunCases()},
                                            {2, usedUpRangeCases()},
                                            {1, rolledOverCases()},
                                            {2, cetacNamedPotCases()},
                                            {2, abortLossCases()},
                                            {2, sampleInRangeCases()}});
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
// below a turning curve's reach is never diluted, every record of a copy says
// whether it was measured undiluted, and every stored value is finite. A line
// lost (either device's, also during the analyser's switch-on or as an abort
// sends the probe to the wash) is told once, as the loss of the device whose
// line went. Some sessions are built around a short tube range used up before
// the user's own dilution row of several replicates, a sample whose 1:10 copy
// rolled over (diluted on to the cap), a CETAC after a preparation's named tube
// (each tube filled once), or a run aborted for a reading whose abort meets a
// lost line.
TEST(GeneratedRun, EveryRunEndsWithinItsBoundAndStoresFiniteValues) {
    // Sized by time: about a minute whatever the build and the machine's load.
    const bool ok = TimedCheck("short runs with over-range actions", 400, 60, [] {
        const RunCase c = *runCases();
        const std::string broken = runCase(c);
        if (!broken.empty())
            RC_FAIL(broken + " -- " + c.describe());
    });
    EXPECT_TRUE(ok);
}

// The shortest runs the property found with a fault put back on purpose: a
// round cap lost (a saturated sample whose copies all read the detector's
// top), a sample beyond the top standard whose copy reads higher (once
// stopped early, now diluted to the cap), and a signal below a turning
// curve's reach taken for one beyond its top again.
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
    // The line lost (closed without an error) just after the sample was drawn
    // for a copy: run again, the syringe still held it, the next dilution drew
    // on top of it and was refused; told as a failed dilution.
    RunCase lostAfterDraw;
    lostAfterDraw.action = 2;
    lostAfterDraw.curve = Curve::Turning;
    lostAfterDraw.samples = {{50, 2}, {200, 2}};
    lostAfterDraw.losses = {{1, 2, false}};
    // The line lost (closed without an error) once the sample was in its pot:
    // the send that met the closed port threw past the pot's count, and a
    // later copy was made in the part-made pot.
    RunCase lostInPot;
    lostInPot.action = 2;
    lostInPot.curve = Curve::Quadratic;
    lostInPot.samples = {{1900, 2}};
    lostInPot.pots = 4;
    lostInPot.sequences = 2;
    lostInPot.losses = {{1, 8, false}};
    // The user's own dilution row on a dilutor with no sample volume: the pot
    // got diluent alone and was stored as the sample's copy.
    RunCase noSampleVolume;
    noSampleVolume.dilutorAnswers = false;
    noSampleVolume.curve = Curve::Turning;
    noSampleVolume.samples = {{200, 3, true}};
    noSampleVolume.pots = 2;
    // The line lost twice (closed without an error), the second time at the
    // dilutor's check when the user's own dilution row ran again: told as a
    // dilutor that does not answer and the row measured undiluted, beside the loss.
    RunCase lostAtCheck;
    lostAtCheck.samples = {{900, 2, true}};
    lostAtCheck.pots = 2;
    lostAtCheck.losses = {{1, 12, false}, {1, 13, false}};
    // The user's own dilution row of two replicates after another sample's
    // copies used up the tube range: measured undiluted, its second replicate
    // stored without "Not Diluted".
    RunCase replicateMark;
    replicateMark.model = 2;
    replicateMark.action = 2;
    replicateMark.runs = 2;
    replicateMark.curve = Curve::Quadratic;
    replicateMark.samples = {{900, 3}, {50, 2, true}};
    replicateMark.pots = 3;
    // The line lost (closed without an error) as the probe went into the
    // user's own dilution row's sample: told as the sampler's probe error, not
    // as the line's loss.
    RunCase lostAtTheProbe;
    lostAtTheProbe.model = 1;
    lostAtTheProbe.action = 2;
    lostAtTheProbe.runs = 2;
    lostAtTheProbe.samples = {{1900, 3}, {900, 3, true}};
    lostAtTheProbe.pots = 1;
    lostAtTheProbe.sequences = 2;
    lostAtTheProbe.losses = {{1, 3, false}};
    // The analyser's line lost at the second command of a switch-on, with a
    // sampler in place: its port's error, raised by the next send, blamed on
    // the sampler, so the loss was told twice.
    RunCase lostAtSwitchOn;
    lostAtSwitchOn.samples = {{50, 0}};
    lostAtSwitchOn.switchOnLossAt = 2;
    // A CETAC's preparation into a named tube cut by a lost line once its
    // program ran: the one-tube range not set back, the run's copy filled
    // the named tube again.
    RunCase namedTubeAgain;
    namedTubeAgain.sampType = 4;
    namedTubeAgain.action = 1;
    namedTubeAgain.samples = {{900, 0}};
    namedTubeAgain.namedPot = {true, 40, "UP", false};
    // A sample beyond the standards whose 1:10 copy rolled over (reads a
    // little higher, within the detector's range): stopped at 1:10.
    RunCase rolledOver;
    rolledOver.samples = {{1900, 4}};
    rolledOver.pots = 6;
    RunCase rolledOverCetac = rolledOver;
    rolledOverCetac.sampType = 4;
    // The sampler's line lost (closed without an error) as a CETAC rinsed
    // after a copy that read over range: the run's abort for the loss was
    // told as "Sequence Aborted due to OverRange" before the loss.
    RunCase lostAtOverRange;
    lostAtOverRange.sampType = 4;
    lostAtOverRange.curve = Curve::Quadratic;
    lostAtOverRange.samples = {{2500, 3}};
    lostAtOverRange.pots = 2;
    lostAtOverRange.losses = {{1, 2, false}};
    // The sampler's line lost (closed without an error) on a CETAC while its
    // third copy was measured over range: the cap's "not diluted again" was told
    // before the loss.
    RunCase lostBeforeTheCap;
    lostBeforeTheCap.model = 2;
    lostBeforeTheCap.sampType = 4;
    lostBeforeTheCap.curve = Curve::Quadratic;
    lostBeforeTheCap.samples = {{2500, 0, true}};
    lostBeforeTheCap.namedPot = {true, 40, "UP", false};
    lostBeforeTheCap.switchOnLossAt = 1;
    lostBeforeTheCap.pots = 3;
    lostBeforeTheCap.losses = {{2, 10, false}};
    // The sampler's line lost on a CETAC where the method aborts on over range:
    // the abort's own move to the wash was the first to meet the loss, and
    // "Sequence Aborted due to OverRange" was told before it.
    RunCase lostAtTheAbortsWash;
    lostAtTheAbortsWash.sampType = 4;
    lostAtTheAbortsWash.action = 3;
    lostAtTheAbortsWash.autodilute = false;
    lostAtTheAbortsWash.samples = {{50, 3, true}, {2500, 0, true}};
    lostAtTheAbortsWash.namedPot = {true, 40, "RUN-1", false};
    lostAtTheAbortsWash.switchOnLossAt = 1;
    lostAtTheAbortsWash.pots = 4;
    lostAtTheAbortsWash.sequences = 2;
    lostAtTheAbortsWash.losses = {{2, 4, false}, {3, 0, false}};
    // A CETAC whose dilutor has no sample volume: the user's own dilution row,
    // measured undiluted, reads beyond the top standard and the quick wash
    // aborts the run; the abort's own move to the wash met the sampler's line
    // gone (closed without an error), and the abort's reason was told before
    // the loss.
    RunCase lostAtTheQuickWashAbort;
    lostAtTheQuickWashAbort.sampType = 4;
    lostAtTheQuickWashAbort.action = 3;
    lostAtTheQuickWashAbort.runs = 2;
    lostAtTheQuickWashAbort.dilutorAnswers = false;
    lostAtTheQuickWashAbort.samples = {{50, 0}, {1900, 0, true}};
    lostAtTheQuickWashAbort.namedPot = {true, 40, "RUN-1", false};
    lostAtTheQuickWashAbort.losses = {{2, 0, false, false, true}};
    // The same abort on a 46.440, the analyser's line lost as the abort sent
    // the probe to the wash: the abort's reason was told before the loss.
    RunCase analyserLostAtTheAbort;
    analyserLostAtTheAbort.action = 3;
    analyserLostAtTheAbort.repeats = 2;
    analyserLostAtTheAbort.runs = 2;
    analyserLostAtTheAbort.samples = {{1900, 4}};
    analyserLostAtTheAbort.losses = {{.analyser = true, .atAbort = true}};
    // A sample standing in the tube range (its second pot) over range: only the
    // pot a copy was drawn from was passed, so the copy of its copy went into the
    // sample's own position; with no record kept, and with the record vouching
    // every pot empty.
    RunCase inRangeNoRecord;
    inRangeNoRecord.model = 2;
    inRangeNoRecord.action = 1;
    inRangeNoRecord.curve = Curve::Quadratic;
    inRangeNoRecord.samples = {{900, 0, false, 1}};
    inRangeNoRecord.pots = 6;
    RunCase inRangeRecord;
    inRangeRecord.samples = {{2500, 0, false, 1}};
    inRangeRecord.pots = 6;
    inRangeRecord.record = true;
    for (const RunCase& c : {saturated, rising, belowReach, lostAfterDraw, lostInPot, noSampleVolume, lostAtCheck,
                             replicateMark, lostAtTheProbe, lostAtSwitchOn, namedTubeAgain, rolledOver, rolledOverCetac,
                             lostAtOverRange, lostBeforeTheCap, lostAtTheAbortsWash,
                             lostAtTheQuickWashAbort, analyserLostAtTheAbort, inRangeNoRecord, inRangeRecord}) {
        SCOPED_TRACE(c.describe());
        EXPECT_EQ(runCase(c), "");
    }
}
