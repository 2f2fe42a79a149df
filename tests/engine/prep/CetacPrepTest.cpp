// Standards and samples prepared by a CETAC's dilutor, the sampler simulated
// on a pseudo-terminal behind the real serial port, as devsim serves it.
#include "instruments/sampler/SamplerFixture.h"

#include "engine/prep/SamplesPrep.h"
#include "engine/prep/StandardsPrep.h"
#include "platform/NumText.h"
#include "platform/StringTable.h"

#include <QTimer>

namespace tav::test {
namespace {

class CetacPrep : public ::testing::Test {
protected:
    void SetUp() override {
        DecimalSeparator() = u'.';
        ASSERT_TRUE(link.open()) << link.errorString().toStdString();
        device = std::make_unique<sim::CetacSim>(link);
        device->setMoveTicks(1);
        ComPorts::setDevice(9, link.path());
        s = std::make_unique<TASampler>();
        s->SetTag(1);
        s->SetSamplerType(stCetac);
        s->SetComNumber(9);
        s->Dilutor().SetUseDilutor(true);
        s->SetSampleVolume(1);
        s->SetDiluentVolume(10);
        s->Dilutor().SetPrimingPos("10");
        s->SetRacksInUse(true);
        s->SetRacks(10, 60, 60, 60, 60);
        s->SetRackCounts({10, 60, 60, 60, 60});
        s->GoHome(); // primes, loads the program, sets the range 180..239 (positions 191..250)
        ASSERT_TRUE(s->Dilutor().DilTubeRangeSet());
        ASSERT_EQ(device->rangeFrom(), 180);
        prep = std::make_unique<TDilutorPreparation>(*s);
    }
    void TearDown() override {
        prep.reset();
        s.reset();
        device.reset();
        ComPorts::setDevice(9, {});
    }

    ScopedTiming timing{5};
    ScriptedDialogs dialogs;
    sim::PtyLink link;
    std::unique_ptr<sim::CetacSim> device;
    std::unique_ptr<TASampler> s;
    std::unique_ptr<TDilutorPreparation> prep;
    TStringTable seq{11, 6, 1, 1}; // columns, rows
    bool modified = false;
};

TEST_F(CetacPrep, StandardsFillTheTypedTubesAndTheRunGoesOnWhereItWas) {
    const QList<StandardRow> rows{{"230", "25", {}, {}}, {"195", "Blank1", {}, {}}};
    const QList<PrepStep> steps = StandardSteps(rows, 1, 500, 20, 50);
    EXPECT_TRUE(CheckPrepTargets(steps, *s, "Standard %1").isEmpty());
    EXPECT_EQ(prep->Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Done);
    // The sampler's own pot numbers: position less 11.
    EXPECT_EQ(device->filled(), (QList<int>{219, 184}));
    EXPECT_EQ(seq.Rows(1).mid(1, 5), (QStringList{"230", "1", "Cal", "25", "New Cal"}));
    EXPECT_EQ(seq.Rows(2).mid(1, 5), (QStringList{"195", "1", "Cal", "Blank1", ""}));
    // The stock is taken only for the standard that needs it.
    EXPECT_EQ(device->commandsStartingWith("STD=1\r").size(), 1);
    // A run's dilution afterwards fills the run's next tube, as before the preparation.
    EXPECT_EQ(device->rangeFrom(), 180);
    EXPECT_EQ(device->rangeTo(), 239);
    s->SetRunning(true);
    int pot = s->Dilutor().nextEmptyPot();
    ASSERT_EQ(pot, 191);
    EXPECT_TRUE(s->RunDil(1, 10, pot, 'O'));
    EXPECT_EQ(device->filled().last(), 180);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

TEST_F(CetacPrep, SamplesIntoTubesOutsideTheDilutionRackAreRefusedBeforeAnythingMoves) {
    TStringTable t = NewSampleTable();
    MultiAddSamples(t, MultiAddRequest{3, 11, 249, "Soil", "S1", "0.5", "50", "1", "10"}, 250);
    const QList<PrepStep> steps = SampleSteps(t); // new tubes 249, 250, then 1
    EXPECT_EQ(CheckPrepTargets(steps, *s, "Row %1"),
              "Row 3: the dilutor of a CETAC fills only the tubes of its dilution rack, positions 191 to 250; position 1 "
              "is not one of them.");
    device->clearCommands();
    EXPECT_EQ(prep->Run(steps, seq, &modified, false), TDilutorPreparation::Outcome::Failed);
    EXPECT_EQ(prep->FailedRow(), 3);
    EXPECT_FALSE(s->Running());
    EXPECT_FALSE(modified);
    EXPECT_TRUE(device->commands().isEmpty());

    // Within the rack they are made.
    t.setCells(spcNewPos, 3, "191");
    EXPECT_EQ(prep->Run(SampleSteps(t), seq, &modified, false), TDilutorPreparation::Outcome::Done);
    EXPECT_EQ(device->filled(), (QList<int>{238, 239, 180}));
    EXPECT_EQ(seq.Rows(3).mid(1, 8), (QStringList{"191", "1", "Sample", "Soil", "S3", "0.5", "500.00", "1000.00"}));
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

// The stored program cannot be stopped: Cancel while it runs leaves that
// standard made in its tube and in the sequence, and OK again goes on with the
// next one instead of filling the tube a second time.
TEST_F(CetacPrep, CancelWhileTheProgramRunsKeepsTheStandardItMade) {
    const QList<PrepStep> steps = StandardSteps({{"230", "25", {}, {}}, {"195", "40", {}, {}}}, 1, 500, 20, 50);
    device->setLateTicks(20);
    device->setFault("RUN-", sim::Fault::Late, 1);
    QTimer cancel;
    cancel.setInterval(2);
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (device->commands().contains("RUN-1\r")) {
            cancel.stop();
            prep->Abort(); // Cancel pressed while the sampler runs its program
        }
    });
    cancel.start();
    EXPECT_EQ(prep->Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Aborted);
    EXPECT_EQ(device->filled(), QList<int>{219});
    EXPECT_EQ(prep->Made(steps), QSet<int>{1});
    EXPECT_EQ(seq.Rows(1).mid(1, 5), (QStringList{"230", "1", "Cal", "25", "New Cal"}));
    EXPECT_TRUE(seq.Rows(2).mid(1, 5).join("").isEmpty());
    EXPECT_EQ(device->rangeFrom(), 180); // the run's range is back
    EXPECT_EQ(device->rangeTo(), 239);

    EXPECT_EQ(prep->Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Done);
    EXPECT_EQ(device->filled(), (QList<int>{219, 184}));
    EXPECT_EQ(seq.Rows(2).mid(1, 5), (QStringList{"195", "1", "Cal", "40", ""}));
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

} // namespace
} // namespace tav::test
