// The syringe at its own pace: the driver waits as long as a stroke takes at the
// speed it is given, on every syringe the set-up offers, against a simulator
// whose strokes take what a syringe takes; and a dilution stopped on its way
// leaves nothing in the syringe for the next one.
#include "SamplerFixture.h"

#include "instruments/sampler/DilutorMath.h"


namespace tav::test {
namespace {

TEST(SyringePace, WaitCoversTheStrokeAtItsSpeed) {
    struct Case {
        int64_t steps;
        int speed;
        int wait; // ticks
    };
    const Case cases[] = {
        {200, 50, 72},       // 0.4 s of stroke: the floor of 4 s
        {0, 50, 72},         // nothing to move: still the floor
        {10000, 50, 491},    // 20 s: 364 ticks, a quarter more and 2 s
        {10000, 1, 22764},   // 1000 s
        {5000, 1000, 72},    // 0.5 s
        {4000, 50, 218},     // the mix: 8 s
        {10000, 0, 0},       // no speed: nothing to divide by
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.steps) + " at " + std::to_string(c.speed));
        EXPECT_EQ(SyringeMoveTicks(c.steps, c.speed), c.wait);
        // What the simulated syringe takes for it fits inside the wait, with room.
        if (c.speed > 0) {
            EXPECT_GE(c.wait, sim::CallSamplerSim::strokeTicks(c.steps, c.speed) + 36);
        }
    }
}

// The volumes of the worked examples: standards of 25, 40, 10, 5 and 0 from a
// stock of 500 (20 to 50 ml), a standard of 2 (0.2 ml in 50 ml), a dilution of
// 1 ml to 10 ml, and a sample of 2 ml made up to 20 ml.
struct Example {
    float taken; // ml
    int total;   // ml
    const char* name;
};
const Example kExamples[] = {{1, 20, "Std25"},   {1.6f, 20, "Std40"}, {1, 50, "Std10"},      {0.5f, 50, "Std5"},
                             {0, 20, "Std0"},    {0.2f, 50, "Std2"},  {1, 10, "OneInTen"}, {2, 20, "TwoInTwenty"}};
void PrintTo(const Example& e, std::ostream* os) { *os << e.taken << " ml in " << e.total << " ml"; }
const char* const kSyringes[] = {"5 ml", "10 ml", "25 ml", "50 ml"}; // the set-up's list

// A 46.440 with its dilutor (Aim1310) as the simulated set-up has it: strokes
// at the syringe's own pace, 18 ticks of mechanics. 1 ms ticks: a 50 ml
// standard on the 5 ml syringe is 17 passes of 20 s strokes, some 10 s here.
class SyringeSizes : public SamplerFixture, public ::testing::WithParamInterface<std::tuple<const char*, Example>> {
protected:
    SyringeSizes() : SamplerFixture(1) {}
    void SetUp() override {
        Make(st46440);
        call->setMoveTicks(18);
        call->setSyringePace(true);
        QStringList pos{"155"};
        for (int p = 1; p <= 40; ++p)
            pos << QStringLiteral("%1,%1").arg(p * 10);
        s->SetASamplerPos(pos);
        s->Dilutor().SetUseDilutor(true);
        s->Dilutor().SetDilutorType(dtAim1310);
        s->SetSyringeSize(std::get<0>(GetParam()));
        s->SetExtraVolume(2);
        s->Dilutor().SetdilDelay(0);
        s->Dilutor().SetPrimingPos("3");
        s->SetRunning(true);
    }
    // Steps that went into the pot at position p.
    qint64 InPot(int p) const { return call->dispensedAt().value(QStringLiteral("move_xy(%1,%1)").arg(p * 10).toLatin1()); }
};

TEST_P(SyringeSizes, ExampleIsPrepared) {
    const qint64 perMl = SyringeOf(std::get<0>(GetParam())).stepsPerMl();
    const Example e = std::get<1>(GetParam());
    int pot = 20;
    if (e.taken > 0) {
        ASSERT_TRUE(s->MoveOnly(1)); // the stock
    }
    EXPECT_TRUE(s->RunDil(e.taken, e.total, pot, 'P'));
    EXPECT_EQ(pot, 20); // a named pot
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
    EXPECT_TRUE(call->refusedCommands().isEmpty());
    // The whole volume in the pot (the mix draws 4000 steps and gives them back).
    EXPECT_EQ(InPot(20), e.total * perMl + (e.taken > 0 ? 4000 : 0));
    EXPECT_EQ(call->plunger(), 0);
}

INSTANTIATE_TEST_SUITE_P(SetupSyringes, SyringeSizes, ::testing::Combine(::testing::ValuesIn(kSyringes), ::testing::ValuesIn(kExamples)),
                         [](const auto& info) {
                             const std::string size = std::get<0>(info.param);
                             return size.substr(0, size.find(' ')) + "ml_" + std::get<1>(info.param).name;
                         });

// A dilution that fails after the stock was drawn leaves it in the syringe: the
// next one empties the syringe over the priming pot (the valve to the probe
// first, so nothing goes back up the diluent line) before anything else, and
// fills its pot with its own volumes only.
TEST_F(SamplerFixture, FailedDilutionLeavesNothingForTheNext) {
    Make(st46440);
    QStringList pos{"155"};
    for (int p = 1; p <= 30; ++p)
        pos << QStringLiteral("%1,%1").arg(p * 10);
    s->SetASamplerPos(pos);
    s->Dilutor().SetUseDilutor(true);
    s->Dilutor().SetDilutorType(dtAim1310);
    s->SetSyringeSize("10 ml");
    s->SetExtraVolume(2);
    s->Dilutor().SetdilDelay(0);
    s->Dilutor().SetPrimingPos("3");
    s->SetRunning(true);
    call->setStrength("move_xy(10,10)", 5);

    // The arm refuses to go down into the pot: 0.2 ml of stock stays drawn.
    call->setFault("move_z(100)", sim::Fault::Error, 1);
    int pot = 22;
    ASSERT_TRUE(s->MoveOnly(1));
    EXPECT_FALSE(s->RunDil(0.2f, 50, pot, 'P'));
    ASSERT_EQ(call->plunger(), 200);
    EXPECT_TRUE(s->Dilutor().SyringeUnsure());

    call->clearCommands();
    dialogs.shown.clear();
    pot = 23;
    ASSERT_TRUE(s->MoveOnly(1));
    EXPECT_TRUE(s->RunDil(0.2f, 50, pot, 'P'));
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
    const QStringList sent = Sent();
    // The index of the first (or last before end) command starting with prefix; -1 none.
    auto first = [&](const QString& prefix) {
        for (qsizetype i = 0; i < sent.size(); ++i)
            if (sent[i].startsWith(prefix))
                return i;
        return qsizetype(-1);
    };
    auto lastBefore = [&](const QString& prefix, qsizetype end) {
        for (qsizetype i = end - 1; i >= 0; --i)
            if (sent[i].startsWith(prefix))
                return i;
        return qsizetype(-1);
    };
    const qsizetype reset = first("syringe_reset");
    ASSERT_GE(reset, 0);
    const qsizetype aspirate = first("syringe_aspirate("), dispense = first("syringe_dispense(");
    EXPECT_LT(reset, aspirate);
    EXPECT_LT(reset, dispense);
    EXPECT_GE(lastBefore("syringe_valve(O,4)", reset), 0);
    EXPECT_EQ(lastBefore("syringe_valve(O,4)", reset), lastBefore("syringe_valve", reset));
    EXPECT_EQ(call->dispensedAt().value("move_xy(230,230)"), 50000 + 4000);
    // The stock was drawn over the stock again, not over the priming pot.
    EXPECT_EQ(sent.value(aspirate), "syringe_aspirate(200,50)\r");
    EXPECT_EQ(lastBefore("move_xy", aspirate), lastBefore("move_xy(10,10)", aspirate));
    EXPECT_EQ(call->plunger(), 0);
    // Nothing of the first stock went in: the pot holds 0.2 ml of it in 50 ml.
    EXPECT_NEAR(call->strengthAt("move_xy(230,230)"), 5 * 0.2 / 50, 1e-9);
}

} // namespace
} // namespace tav::test
