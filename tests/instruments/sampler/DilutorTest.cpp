// Syringe volumes, the CETAC stored program, tube ranges, priming and the dilution run.
#include "SamplerFixture.h"

#include "instruments/sampler/DilutorMath.h"

namespace tav::test {
namespace {

const QString kMicro = QString::fromUtf8("\u00B5l");

QStringList SyringeArgs(const QStringList& commands, const QString& name) {
    QStringList out;
    for (const QString& c : commands)
        if (c.startsWith(name + u'('))
            out << c.mid(name.size() + 1).chopped(2); // without ")\r"
    return out;
}

const QStringList kCetacProgram1In10{
    "LOAD-1\r", "RINSE\r", "UP\r", "PMP ON\r", "\\SETZ=1\r", "PRBB\r", "\\RINSE\r", "PAUSE=2\r", "\\UP\r", "PMP OFF\r", "RET\r",
    "\\DOWN=140\r", "\\\\/1S20IA640R\r", "PAUSE=12\r", "\\UP\r", "TRAY=60\r", "NEXT\r", "\\DOWN=130\r", "\\\\/1A0R\r",
    "PAUSE=10\r", "\\\\/1S10R\r", "\\\\/1OA3000R\r", "PAUSE=6\r", "\\\\/1IA0R\r", "PAUSE=6\r", "\\\\/1OA2400R\r", "PAUSE=6\r",
    "\\\\/1IA0R\r", "PAUSE=6\r", "\\UP\r", "\\\\/1IA2700R\r", "PAUSE=6\r", "\\DOWN=140\r", "\\\\/1IA0R\r", "PAUSE=6\r",
    "\\SETZ-1\r", "\\UP\r", "\\\\/1IA40R\r", "PRBA\r", "RESTR\r", "\\SETZ-1\r", "END\r"};

// --- Arithmetic ------------------------------------------------------------------------

TEST(DilutorMath, VolumesToStepsForEachSyringe) {
    struct Case {
        QString syringe;
        double ml;
        qint64 steps;
        int syringeValue;
    };
    const Case cases[] = {
        {"50 " + kMicro, 0.01, 2000, 200},  {"100 " + kMicro, 0.05, 5000, 100}, {"250 " + kMicro, 0.1, 4000, 40},
        {"500 " + kMicro, 0.25, 5000, 20},  {"1 ml", 0.5, 5000, 10000},         {"2.5 ml", 1, 4000, 4000},
        {"5 ml", 1, 2000, 2000},            {"10 ml", 2, 2000, 1000},           {"25 ml", 10, 4000, 400},
        {"50 ml", 25, 5000, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.syringe.toStdString());
        const SyringeInfo info = SyringeOf(c.syringe);
        ASSERT_TRUE(info.known);
        EXPECT_EQ(info.value, c.syringeValue);
        // A full stroke is the nominal size.
        EXPECT_EQ(tav::VolumeToSteps(c.ml, info.stepsPerMl()), c.steps);
    }
    EXPECT_FALSE(SyringeOf("7 ml").known);
}


TEST(DilutorMath, CetacProgramForOneInTen) {
    const CetacProgram p = CetacDilutionProgram("1", 1, 10, 60);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.sampleSteps, 640);
    EXPECT_EQ(p.diluentSteps, 5400);
    EXPECT_EQ(p.lines, kCetacProgram1In10);
    // 5 ml of sample is 3040 steps with the air gap: beyond the CETAC syringe.
    EXPECT_FALSE(CetacDilutionProgram("1", 5, 10, 60).ok);
    EXPECT_FALSE(CetacDilutionProgram("1", 2, 1, 60).ok);
}

TEST(DilutorMath, PassesOfA46440Dilution) {
    using P = DilutionPass;
    struct Case {
        bool withSample;
        qint64 diluent, extra;
        QList<P> passes;
    };
    auto same = [](const QList<P>& a, const QList<P>& b) {
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (a[i].rinse != b[i].rinse || a[i].aspirate != b[i].aspirate || a[i].toWaste != b[i].toWaste ||
                a[i].toPot != b[i].toPot)
                return false;
        return true;
    };
    const Case cases[] = {
        // 1 ml in 10 ml, 5 ml syringe, 1 ml flush: rinse, then 8000 + 8000 + 2000 into the pot.
        {true, 18000, 2000, {{true, 5000, 5000, 0}, {false, 10000, 2000, 8000}, {false, 10000, 2000, 8000}, {false, 4000, 2000, 2000}}},
        {false, 0, 2000, {{false, 2000, 2000, 0}}},
        {true, 0, 2000, {{true, 5000, 5000, 0}}},
        {true, 18000, 10000, {}}, // the flush fills a stroke: refused, never an endless loop
        {true, -1, 2000, {}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(same(DilutionPasses(c.withSample, c.diluent, c.extra), c.passes)) << c.diluent << " " << c.extra;
}

// What is refused before anything moves is what the passes and the stroke allow.
TEST(DilutorMath, DilutionFitFollowsTheStrokeAndThePasses) {
    using F = SyringeDilutionFault;
    struct Case {
        bool known, withSample;
        qint64 sample, diluent, extra;
        F fault;
    };
    const Case cases[] = {
        {true, true, 2000, 18000, 2000, F::None},
        {true, true, 10000, 18000, 9999, F::None}, // a whole stroke of sample, one step left for the pot
        {false, true, 2000, 18000, 2000, F::UnknownSyringe},
        {true, true, 10001, 18000, 2000, F::SampleBeyondStroke},
        {true, true, 0, 18000, 2000, F::SampleTooSmall},
        {true, true, 2000, 18000, 10000, F::FlushFillsStroke}, // 5 ml flush, 5 ml syringe
        {true, false, 0, 40000, 12000, F::FlushFillsStroke},
        {true, true, 2000, -1, 2000, F::TotalBelowSample},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SyringeDilutionFit(c.known, c.withSample, c.sample, c.diluent, c.extra), c.fault)
            << c.sample << " " << c.diluent << " " << c.extra;
        // Whatever it lets through has passes to run.
        if (c.fault == F::None)
            EXPECT_FALSE(DilutionPasses(c.withSample, c.diluent, c.extra).isEmpty());
    }
}

// --- Driver ----------------------------------------------------------------------------

using Dilutor = SamplerFixture;

TEST_F(Dilutor, StepTextsAreTheIntendedVolumes) {
    Make(st46440);
    s->SetSyringeSize("5 ml");
    s->SetSampleVolume(1);
    s->SetDiluentVolume(10);
    EXPECT_EQ(s->Dilutor().DilutionSampleRatio(), "2000");
    EXPECT_EQ(s->Dilutor().DilutionDiluentRatio(), "18000");
    s->SetSampleVolume(0.5f);
    EXPECT_EQ(s->Dilutor().DilutionDiluentRatio(), "19000"); // 9.5 ml, not 10
    s->SetExtraVolume(2);
    EXPECT_EQ(s->Dilutor().DilutionDiluentExtraVol(), "4000");
    s->SetSyringeSize("50 " + kMicro);
    s->SetSampleVolume(0.01f);
    EXPECT_EQ(s->Dilutor().DilutionSampleRatio(), "2000"); // 10 µl on a 200-steps-per-µl syringe
    EXPECT_EQ(s->SyringeMoveTicks(5000, 50), 264); // the size changes what a step holds, not the pace
}

TEST_F(Dilutor, CetacHomingPrimesLoadsAndSetsTheRangeOnce) {
    Make(stCetac);
    s->Dilutor().SetUseDilutor(true);
    s->SetSampleVolume(1);
    s->SetDiluentVolume(10);
    s->GoHome();
    QStringList expected{"HOME\r", "\\VER\r", "STD=10\r", "PRBB\r", "\\DOWN=140\r", "\\PRIME\r", "\\UP\r", "PARK\r"};
    expected += kCetacProgram1In10;
    expected += QStringList{"TRAY=60\r", "STORE\r", "FROM-180\r", "TO-239\r"};
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(cetac->program(), kCetacProgram1In10);
    EXPECT_EQ(events, (QList<SamplerEvent>{Act(saPrimingDilutor), Act(saGoHome)}));
    EXPECT_EQ(s->Dilutor().nextEmptyPot(), 191);
    EXPECT_TRUE(Messages().isEmpty());

    cetac->clearCommands();
    s->GoHome();
    EXPECT_EQ(Sent(), (QStringList{"HOME\r", "\\VER\r"}));
}

TEST_F(Dilutor, CetacWithoutDilutorDropsIt) {
    Make(stCetac);
    cetac->setDilutorFitted(false);
    s->Dilutor().SetUseDilutor(true);
    s->GoHome();
    EXPECT_FALSE(s->Dilutor().UseDilutor());
    EXPECT_EQ(events, (QList<SamplerEvent>{Err(saDilutorCheck), Act(saGoHome)}));
    EXPECT_EQ(Messages(), QStringList{"#1 Autosampler Error: Dilutor Not present"});
}

TEST_F(Dilutor, FailuresOfPrimingLoadAndRangeAreReported) {
    Make(stCetac);
    cetac->setFault("PRBB", sim::Fault::Error);
    EXPECT_FALSE(s->PrimeDilutor("10"));
    EXPECT_TRUE(s->Dilutor().Primed());
    cetac->setFault("STORE", sim::Fault::Error);
    EXPECT_FALSE(s->SetDilTubeRange());
    EXPECT_FALSE(s->Dilutor().DilTubeRangeSet());
    EXPECT_FALSE(s->LoadDilutionSequence("1", 5, 10)); // beyond the syringe: nothing sent
    cetac->setFault("PAUSE=12", sim::Fault::Silent);
    EXPECT_FALSE(s->LoadDilutionSequence("1", 1, 10));
    EXPECT_FALSE(s->Dilutor().DilSequenceLoaded());
    EXPECT_EQ(Messages(), (QStringList{"#1 Autosampler Error: Priming Dilutor", "#1 Autosampler Error: Setting Dilution Range",
                                       "#1 Autosampler Error: Loading dilution sequence",
                                       "#1 Autosampler Error: Loading dilution sequence"}));
    EXPECT_EQ(cetac->commands().count("LOAD-1\r"), 1);
}

TEST_F(Dilutor, CetacRunDil) {
    Make(stCetac);
    s->SetSampleVolume(1);
    s->SetDiluentVolume(10);
    ASSERT_TRUE(s->LoadDilutionSequence("1", 1, 10)); // as the homing does
    cetac->clearCommands();
    SamplerTestPeer::SetLastEmptyPot(*s, 239);
    s->SetRunning(true);
    int pot = 249;
    EXPECT_TRUE(s->RunDil(1, 10, pot, 'O'));
    EXPECT_EQ(pot, 250); // the last pot, 239 + 11
    EXPECT_TRUE(s->RunDil(1, 10, pot, 'O'));
    EXPECT_EQ(pot, 250);
    EXPECT_TRUE(s->RunDil(1, 10, pot, 'P'));
    EXPECT_EQ(Sent().mid(0, 2), (QStringList{"RUN-1\r", "RUN-1\r"}));
    EXPECT_EQ(Sent().mid(6, 2), (QStringList{"RUN-1\r", "UP\r"}));
    EXPECT_EQ(Sent().size(), 12);
    s->SetRunning(false);
    EXPECT_FALSE(s->RunDil(1, 10, pot, 'O'));
    Settle();
    EXPECT_EQ(Sent().size(), 12);
}

// The program fills the next tube of the sampler's range: a dilution into a
// named pot makes that tube the whole range while the program runs, then gives
// the run its range back from the tube it fills next, so both keep counting
// alike.
TEST_F(Dilutor, CetacDilutionIntoANamedPotFillsThatTube) {
    Make(stCetac);
    s->Dilutor().SetUseDilutor(true);
    s->SetSampleVolume(1);
    s->SetDiluentVolume(10);
    s->GoHome(); // range 180..239: positions 191..250
    int first = 0, last = 0;
    ASSERT_TRUE(s->Dilutor().TargetPositions(first, last));
    EXPECT_EQ(first, 191);
    EXPECT_EQ(last, 250);
    s->SetRunning(true);
    int pot = s->Dilutor().nextEmptyPot();
    EXPECT_TRUE(s->RunDil(1, 10, pot, 'O')); // a run's dilution
    s->Dilutor().nextEmptyPotRef() = pot;
    cetac->clearCommands();

    int typed = 230;
    EXPECT_TRUE(s->RunDil(1, 10, typed, 'P'));
    EXPECT_EQ(typed, 230);
    EXPECT_EQ(Sent(), (QStringList{"TRAY=60\r", "STORE\r", "FROM-219\r", "TO-219\r", "RUN-1\r", "UP\r", "TRAY=60\r",
                                   "STORE\r", "FROM-181\r", "TO-239\r"}));
    pot = s->Dilutor().nextEmptyPot();
    EXPECT_TRUE(s->RunDil(1, 10, pot, 'O'));
    EXPECT_EQ(cetac->filled(), (QList<int>{180, 219, 181}));
    EXPECT_EQ(pot, 193); // position 192 (tube 181) filled, 193 next
    EXPECT_TRUE(s->Dilutor().DilTubeRangeSet());

    // A pot outside the dilution rack: nothing is sent.
    cetac->clearCommands();
    for (int outside : {190, 251, 12}) {
        int p = outside;
        EXPECT_FALSE(s->RunDil(1, 10, p, 'P')) << outside;
    }
    Settle();
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_EQ(Messages(), QStringList(3, "#1 Autosampler Error: Dilution Run"));
}

// With racks the positions of the dilution rack follow the rack counts, while
// the sampler numbers its tubes as if every rack held the dilution rack's size.
TEST_F(Dilutor, CetacNamedPotsOfTheDilutionRackFollowTheRacksInUse) {
    struct Case {
        std::array<int, 9> racks;
        int first, last; // positions of the dilution rack (first above last: none)
        int typed, tube;
    };
    const Case cases[] = {
        {{10, 60, 60, 60, 60}, 191, 250, 230, 219},
        {{10, 21, 21, 60, 60}, 113, 172, 120, 187},
        {{5, 24, 0, 40, 60}, 70, 129, 70, 180},
        {{10, 60, 60, 60, 24}, 1, 0, 191, -1}, // the dilution rack holds another tray size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.racks[4]);
        link.reset();
        s.reset();
        Make(stCetac);
        s->SetRacksInUse(true);
        s->SetRackCounts(c.racks);
        s->SetSampleVolume(1);
        s->SetDiluentVolume(10);
        ASSERT_TRUE(s->LoadDilutionSequence("1", 1, 10));
        ASSERT_TRUE(s->SetDilTubeRange());
        int first = 0, last = 0;
        ASSERT_TRUE(s->Dilutor().TargetPositions(first, last));
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        s->SetRunning(true);
        int p = c.typed;
        EXPECT_EQ(s->RunDil(1, 10, p, 'P'), c.tube >= 0);
        EXPECT_EQ(cetac->filled(), c.tube >= 0 ? QList<int>{c.tube} : QList<int>{});
    }
}

// A run's dilutions with racks: each names, in its row, the position whose tube
// the sampler's program fills (the tube text of that position holds the row and
// column the sampler reaches for that pot), counting on to the last tube of the
// dilution rack and staying there. Ten standards and racks of the dilution
// rack's size keep the pot number plus 11.
TEST_F(Dilutor, CetacRunDilutionsNameTheTubeTheyFillInTheRacksInUse) {
    struct Case {
        std::array<int, 9> racks;
        const char* dilutorRack;
        int tray;
        int firstPos;  // the position of the first tube the run fills
        int dilutions; // more than the rack holds: the last tube is filled again
    };
    const Case cases[] = {
        {{10, 60, 60, 60, 60}, "4", 60, 191, 3},
        {{5, 60, 60, 60, 60}, "4", 60, 186, 3},
        {{10, 21, 21, 60, 60}, "4", 60, 113, 3},
        {{5, 24, 0, 40, 60}, "4", 60, 70, 3},
        {{10, 21, 40, 60, 0}, "2", 40, 32, 3},
        {{5, 21, 60, 0, 0}, "1", 21, 6, 23},
    };
    const QMap<int, int> columns{{21, 7}, {24, 8}, {40, 10}, {60, 12}, {90, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 in rack %2").arg(c.racks[0]).arg(c.dilutorRack).toStdString());
        link.reset();
        s.reset();
        Make(stCetac);
        s->Dilutor().SetUseDilutor(true);
        s->Dilutor().SetDilutorRack(c.dilutorRack);
        s->Dilutor().SetDilutorTray(QString::number(c.tray));
        s->SetRacksInUse(true);
        s->SetRackCounts(c.racks);
        s->SetSampleVolume(1);
        s->SetDiluentVolume(10);
        s->GoHome(); // the racks' positions, the program and the range
        ASSERT_TRUE(s->Dilutor().DilTubeRangeSet());
        EXPECT_EQ(s->Dilutor().nextEmptyPot(), c.firstPos);
        s->SetRunning(true);
        QList<int> named;
        for (int i = 0; i < c.dilutions; ++i) {
            // As the run does: the row names the next pot, the dilution counts it on.
            int pot = s->Dilutor().nextEmptyPot();
            named << pot;
            ASSERT_TRUE(s->RunDil(1, 10, pot, 'O'));
            s->Dilutor().nextEmptyPotRef() = pot;
        }
        const QList<int> filled = cetac->filled();
        ASSERT_EQ(filled.size(), c.dilutions);
        const int cols = columns.value(c.tray);
        for (int i = 0; i < c.dilutions; ++i) {
            const QString tube = QString("%1,%2-%3-").arg(c.tray).arg(filled[i] / cols).arg(filled[i] % cols);
            EXPECT_TRUE(s->ASamplerPos().value(named[i]).startsWith(tube))
                << "row " << i << " names " << named[i] << " (" << s->ASamplerPos().value(named[i]).toStdString()
                << "), the sampler filled " << tube.toStdString();
        }
        EXPECT_EQ(named.last(), c.firstPos + std::min(c.dilutions, c.tray) - 1);
        EXPECT_TRUE(Messages().isEmpty());
    }
}

// A dilution rack that holds another number of tubes than the sampler is told:
// no tube can be named, so a run's dilution is refused before anything moves
// and the row is measured undiluted.
TEST_F(Dilutor, CetacRunDilutionIntoARackOfAnotherSizeIsRefused) {
    Make(stCetac);
    s->Dilutor().SetUseDilutor(true);
    s->SetRacksInUse(true);
    s->SetRackCounts({10, 60, 60, 60, 24});
    s->SetSampleVolume(1);
    s->SetDiluentVolume(10);
    s->GoHome();
    cetac->clearCommands();
    s->SetRunning(true);
    int pot = s->Dilutor().nextEmptyPot();
    const int before = pot;
    EXPECT_FALSE(s->RunDil(1, 10, pot, 'O'));
    EXPECT_EQ(pot, before);
    Settle();
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_TRUE(cetac->filled().isEmpty());
    EXPECT_EQ(Messages(), QStringList{"#1 Autosampler Error: Dilution Run"});
}

// Racks changed between two homings while the range stays: the run's next
// position names the same tube of the sampler in the new layout.
TEST_F(Dilutor, CetacRunCountFollowsRacksChangedBeforeTheNextHoming) {
    Make(stCetac);
    s->Dilutor().SetUseDilutor(true);
    s->SetRacksInUse(true);
    s->SetRackCounts({10, 60, 60, 60, 60});
    s->SetSampleVolume(1);
    s->SetDiluentVolume(10);
    s->GoHome();
    s->SetRunning(true);
    int pot = s->Dilutor().nextEmptyPot();
    ASSERT_TRUE(s->RunDil(1, 10, pot, 'O'));
    s->Dilutor().nextEmptyPotRef() = pot;
    EXPECT_EQ(pot, 192);

    s->SetRackCounts({5, 60, 60, 60, 60});
    s->GoHome();
    EXPECT_EQ(Sent().count("FROM-180\r"), 1); // the range was not set again
    pot = s->Dilutor().nextEmptyPot();
    EXPECT_EQ(pot, 187); // tube 181 behind five standards
    ASSERT_TRUE(s->RunDil(1, 10, pot, 'O'));
    EXPECT_EQ(cetac->filled(), (QList<int>{180, 181}));
    EXPECT_TRUE(s->ASamplerPos().value(187).startsWith("60,15-1-"));
    EXPECT_TRUE(Messages().isEmpty());
}

// A dilution into a named pot that fails on the way: the run's range comes
// back whenever the sampler answers; when it cannot be given back, the next
// homing sets it again.
TEST_F(Dilutor, CetacNamedPotFailuresGiveTheRangeBack) {
    struct Case {
        const char* name;
        const char* command;
        sim::Fault fault;
        int times;
        bool filled;
        bool rangeBack;
        QStringList messages;
    };
    const QList<Case> cases = {
        {"range not taken", "TO-219", sim::Fault::Silent, 1, false, true, {"#1 Autosampler Error: Dilution Run"}},
        {"probe not raised", "UP", sim::Fault::Error, 1, true, true, {"#1 Autosampler Error: Dilution Run"}},
        {"sampler gone quiet",
         "STORE",
         sim::Fault::Silent,
         -1,
         false,
         false,
         {"#1 Autosampler Error: Setting Dilution Range", "#1 Autosampler Error: Dilution Run"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.reset();
        s.reset();
        Make(stCetac);
        s->SetSampleVolume(1);
        s->SetDiluentVolume(10);
        ASSERT_TRUE(s->LoadDilutionSequence("1", 1, 10));
        ASSERT_TRUE(s->SetDilTubeRange());
        const QStringList before = Messages();
        cetac->setFault(c.command, c.fault, c.times);
        s->SetRunning(true);
        int p = 230;
        EXPECT_FALSE(s->RunDil(1, 10, p, 'P'));
        EXPECT_EQ(cetac->filled().size(), c.filled ? 1 : 0);
        EXPECT_EQ(s->Dilutor().DilTubeRangeSet(), c.rangeBack);
        if (c.rangeBack) {
            EXPECT_EQ(cetac->rangeFrom(), 180);
            EXPECT_EQ(cetac->rangeTo(), 239);
        }
        EXPECT_EQ(Messages().mid(before.size()), c.messages);
    }
}

// The sampler's line goes away in the middle of a dilution and cannot be
// opened again at once, so a send throws; plugged in again (and homed, or
// not), the next run dilution names the tube the sampler's program fills,
// never one a dilution reached before.
TEST_F(Dilutor, CetacDilutionCutByALostLineLeavesTheRunCountWithTheSampler) {
    struct Case {
        const char* name;
        char dilType;       // the dilution the line is lost in
        const char* lostAt; // the command on whose arrival it goes ("": before it starts)
        bool throws;        // the dilution ends in the port's error
        bool homed;         // the sampler is homed before the next dilution
        int nextTube;       // the tube the next run dilution fills
    };
    const Case cases[] = {
        {"named pot, line lost once its program started", 'P', "RUN-1\r", true, false, 181},
        {"named pot, line lost once its program started, homed", 'P', "RUN-1\r", true, true, 181},
        {"named pot, line lost while its range was sent", 'P', "FROM-219\r", true, false, 181},
        {"run dilution, line lost before its program was sent", 'O', "", true, false, 181},
        {"run dilution, line lost once its program started", 'O', "RUN-1\r", false, false, 182},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.reset();
        s.reset();
        Make(stCetac);
        s->Dilutor().SetUseDilutor(true);
        s->SetSampleVolume(1);
        s->SetDiluentVolume(10);
        s->GoHome(); // range 180..239: positions 191..250
        s->SetRunning(true);
        int pot = s->Dilutor().nextEmptyPot();
        ASSERT_TRUE(s->RunDil(1, 10, pot, 'O')); // tube 180
        s->Dilutor().nextEmptyPotRef() = pot;

        const QString gone = QStringLiteral("/dev/ttyUSB1: No such device");
        auto lose = [&] {
            port()->setOpenError(gone);
            port()->peerGone(gone);
        };
        bool lost = false;
        const QMetaObject::Connection watch =
            QObject::connect(link.get(), &sim::SimLink::received, [&](const QByteArray& bytes) {
                if (!lost && *c.lostAt && bytes == c.lostAt) {
                    lost = true;
                    lose();
                }
            });
        if (!*c.lostAt) {
            lost = true;
            lose();
        }
        int target = c.dilType == 'P' ? 230 : s->Dilutor().nextEmptyPot();
        bool threw = false;
        try {
            s->RunDil(1, 10, target, c.dilType);
        } catch (const SerialPortError&) {
            threw = true;
        }
        QObject::disconnect(watch);
        ASSERT_TRUE(lost);
        EXPECT_EQ(threw, c.throws);
        if (c.dilType == 'O')
            s->Dilutor().nextEmptyPotRef() = target;

        port()->setOpenError(QString());
        ASSERT_TRUE(port()->open());
        if (c.homed)
            s->GoHome();
        const QList<int> before = cetac->filled();
        pot = s->Dilutor().nextEmptyPot();
        const int named = pot;
        ASSERT_TRUE(s->RunDil(1, 10, pot, 'O'));
        ASSERT_EQ(cetac->filled().size(), before.size() + 1);
        const int tube = cetac->filled().last();
        EXPECT_EQ(tube, c.nextTube);
        EXPECT_FALSE(before.contains(tube)) << "tube " << tube << " filled again";
        EXPECT_EQ(named, tube + 11) << "the run names position " << named << ", the sampler fills tube " << tube;
        EXPECT_EQ(pot, named + 1);
    }
}

// The program sets the sampler's tray to the dilution rack's size: the next
// move to a tube of another rack size sends its size again.
TEST_F(Dilutor, CetacMoveAfterADilutionSendsItsTraySizeAgain) {
    Make(stCetac);
    s->SetRacksInUse(true);
    s->SetRacks(10, 21, 21, 60, 60);
    s->SetRackCounts({10, 21, 21, 60, 60});
    s->SetSampleVolume(1);
    s->SetDiluentVolume(10);
    ASSERT_TRUE(s->LoadDilutionSequence("1", 1, 10));
    ASSERT_TRUE(s->MoveOnly(11)); // the first tube of a 21-tube rack
    EXPECT_EQ(cetac->tray(), 21);
    s->SetRunning(true);
    int pot = 191;
    ASSERT_TRUE(s->RunDil(1, 10, pot, 'O'));
    EXPECT_EQ(cetac->tray(), 60);
    ASSERT_TRUE(s->MoveOnly(12));
    EXPECT_EQ(cetac->tray(), 21);
    ASSERT_TRUE(s->SetDilTubeRange());
    ASSERT_TRUE(s->MoveOnly(13));
    EXPECT_EQ(cetac->tray(), 21);
    EXPECT_EQ(Sent().count("TRAY=21\r"), 3);
    EXPECT_TRUE(Messages().isEmpty());
}

// The stored program is the one of the last load: after a preparation loaded
// other volumes, a dilution with the sampler's own volumes loads them again.
TEST_F(Dilutor, CetacRunDilReloadsWhenTheStoredProgramHasOtherVolumes) {
    Make(stCetac);
    s->SetSampleVolume(1);
    s->SetDiluentVolume(10);
    s->SetRunning(true);
    int pot = 200;
    EXPECT_TRUE(s->RunDil(2, 20, pot, 'P')); // a preparation's volumes
    EXPECT_EQ(cetac->program().mid(12, 1), QStringList{"\\\\/1S20IA1240R\r"});
    cetac->clearCommands();
    EXPECT_TRUE(s->RunDil(1, 10, pot, 'O')); // the run's own volumes
    EXPECT_EQ(cetac->program(), kCetacProgram1In10);
    EXPECT_EQ(Sent().count("LOAD-1\r"), 1);
    cetac->clearCommands();
    EXPECT_TRUE(s->RunDil(1, 10, pot, 'O'));
    EXPECT_EQ(Sent(), QStringList{"RUN-1\r"}); // already stored
    EXPECT_TRUE(Messages().isEmpty());
}

// Rack and tray counts from the settings that multiply beyond any position.
TEST_F(Dilutor, CetacTubeRangeBeyondAnyPositionIsRefused) {
    Make(stCetac);
    s->Dilutor().SetDilutorRack("99999");
    s->Dilutor().SetDilutorTray("99999");
    EXPECT_FALSE(s->SetDilTubeRange());
    EXPECT_FALSE(s->Dilutor().DilTubeRangeSet());
    Settle();
    EXPECT_TRUE(Sent().isEmpty());
    EXPECT_EQ(Messages(), QStringList{"#1 Autosampler Error: Setting Dilution Range"});
}

TEST_F(Dilutor, TubeRangeOf46440FromRacks) {
    Make(st46440);
    s->SetRackCounts({10, 21, 21, 21, 21});
    s->Dilutor().SetDilutorRack("3");
    s->Dilutor().SetDilutorTray("20");
    s->Dilutor().SetDiluentRack("x"); // not a number: rack 4
    EXPECT_TRUE(s->SetDilTubeRange());
    EXPECT_EQ(s->Dilutor().lastEmptyPot(), 73);
    EXPECT_EQ(s->Dilutor().firstEmptyPot(), 54);
    EXPECT_EQ(s->Dilutor().nextEmptyPot(), 54);
    EXPECT_EQ(s->Dilutor().lastDiluentPot(), 94);
    EXPECT_EQ(s->Dilutor().firstDiluentPot(), 74);
    Settle();
    EXPECT_TRUE(Sent().isEmpty());
}

class Dilution46440 : public SamplerFixture {
protected:
    void SetUp() override {
        Make(st46440);
        s->SetASamplerPos({"155", "10,10", "20,20", "30,30"});
        s->Dilutor().SetDilutorType(dtAim1310B);
        s->SetSyringeSize("5 ml");
        s->SetExtraVolume(1);
        s->Dilutor().SetdilDelay(0);
        s->Dilutor().SetPrimingPos("3");
        SamplerTestPeer::SetLastEmptyPot(*s, 10);
        s->SetRunning(true);
    }
};

TEST_F(Dilution46440, RunDispensesSampleRinseDiluentAndMix) {
    int pot = 2;
    EXPECT_TRUE(s->RunDil(1, 10, pot, 'O'));
    EXPECT_EQ(pot, 3);
    EXPECT_EQ(SyringeArgs(Sent(), "syringe_aspirate"),
              (QStringList{"2000,50", "5000,50", "10000,50", "10000,50", "4000,50", "4000,50"}));
    EXPECT_EQ(SyringeArgs(Sent(), "syringe_dispense"),
              (QStringList{"2000,50", "5000,50", "2000,50", "8000,50", "2000,50", "8000,50", "2000,50", "2000,50", "4000,50"}));
    EXPECT_EQ(call->plunger(), 0);
    EXPECT_EQ(call->valve(), 'B');
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
}

TEST_F(Dilution46440, VolumesTheSyringeCannotDeliverAreRefused) {
    struct Case {
        QString syringe;
        float sample;
        int total;
        int extra;
    };
    const Case cases[] = {
        {"50 " + kMicro, 1, 10, 0}, // 200000 steps
        {"5 ml", 6, 10, 1},         // beyond one stroke
        {"5 ml", 1, 10, 5},         // the flush alone fills the stroke
        {"5 ml", 2, 1, 1},          // total below the sample
        {"7 ml", 1, 10, 1},         // no such syringe
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.syringe.toStdString() + " " + std::to_string(c.sample));
        s->SetSyringeSize(c.syringe);
        s->SetExtraVolume(c.extra);
        int pot = 2;
        dialogs.shown.clear();
        EXPECT_FALSE(s->RunDil(c.sample, c.total, pot, 'O'));
        EXPECT_EQ(pot, 2);
        EXPECT_EQ(Messages(), QStringList{"#1 Autosampler Error: Dilution Run"});
    }
    Settle();
    EXPECT_TRUE(Sent().isEmpty());
}

TEST_F(Dilution46440, ClearingRunningAbortsAndParks) {
    bool cleared = false;
    s->OnSamplerAction = [&](QObject*, TSamplerActions a, bool, int pos) {
        if (a == saMoveToPosition && pos == 2 && !cleared) {
            cleared = true;
            s->SetRunning(false);
        }
    };
    int pot = 2;
    EXPECT_FALSE(s->RunDil(1, 10, pot, 'O'));
    Settle();
    EXPECT_EQ(Sent().count("syringe_reset\r"), 1);
    EXPECT_EQ(Sent().last(), "move_z(155)\r"); // parked in the wash
    EXPECT_TRUE(s->Dilutor().Aborted());
    EXPECT_TRUE(Messages().isEmpty());
    // The sample was in pot 2 before the stop was seen: the next copy goes into 3.
    EXPECT_EQ(pot, 3);
}

TEST_F(Dilution46440, SampleDilutorCheckAndPriming) {
    EXPECT_TRUE(s->DilutorPresent());
    EXPECT_EQ(Sent().mid(0, 2), (QStringList{"syringe_wait\r", "syringe_size(5000)\r"}));
    call->clearCommands();
    EXPECT_TRUE(s->PrimeDilutor("3"));
    EXPECT_EQ(SyringeArgs(Sent(), "syringe_valve"), (QStringList{"O", "I", "B"}));
    EXPECT_EQ(events.first(), Act(saPrimingDilutor));
    EXPECT_EQ(s->Dilutor().tmpPrimingPos(), "3");
    call->setFault("syringe_reset", sim::Fault::Error);
    EXPECT_FALSE(s->PrimeDilutor("3"));
    EXPECT_EQ(Messages(), QStringList{"#1 Autosampler Error: Priming Dilutor"});
    call->setSyringeFitted(false);
    events.clear();
    EXPECT_FALSE(s->DilutorPresent());
    EXPECT_TRUE(events.isEmpty()); // no echo: not fitted, nothing reported
}

TEST_F(Dilution46440, SeparatePumpOnTheAuxiliaryPort) {
    AddPump();
    EXPECT_TRUE(s->DilutorPresent());
    EXPECT_TRUE(s->Aspirate("5000", "50"));
    Settle();
    ASSERT_GE(pump->commands().size(), 2);
    EXPECT_EQ(pump->commands()[0], "/1QR\r");
    EXPECT_EQ(pump->commands()[1], "/1V300A3000R\r");
    EXPECT_EQ(pump->plunger(), 3000);
    EXPECT_TRUE(s->TerminateDilCmd());
    EXPECT_EQ(pump->commandsStartingWith("/1T").size(), 1);
    EXPECT_TRUE(Sent().isEmpty()); // nothing on the sampler's port
}

// Settings texts reach device commands only as plain numbers.
TEST_F(Dilution46440, SettingsCannotAddCommands) {
    s->Dilutor().SetPrimingPos("3\rreset");
    EXPECT_FALSE(s->ResetSyringe());
    s->Dilutor().SetPrimingPos("3");
    s->Dilutor().SetSyringeSpeedA("50)\rmove_z(0");
    EXPECT_FALSE(s->Aspirate("100", s->Dilutor().SyringeSpeedA()));
    s->Dilutor().SetSyringeSpeedD("50,1");
    EXPECT_FALSE(s->Dispense("100"));
    s->SetASamplerPos({"155", "1,1\rreset"});
    s->MoveToPosition(1);
    Settle();
    EXPECT_EQ(Sent(), QStringList{"move_z(0)\r"});
    EXPECT_EQ(events.last(), Err(saMoveToPosition, 1));
}

TEST_F(Dilutor, CetacSettingsCannotAddCommands) {
    Make(stCetac);
    EXPECT_FALSE(s->PrimeDilutor("10\rHOME"));
    s->Dilutor().SetDilutorTray("60\rHOME");
    EXPECT_TRUE(s->SetDilTubeRange());
    EXPECT_EQ(Sent(), (QStringList{"TRAY=60\r", "STORE\r", "FROM-180\r", "TO-239\r"}));
}

} // namespace
} // namespace tav::test
