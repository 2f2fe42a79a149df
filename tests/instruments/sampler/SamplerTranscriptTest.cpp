// Command transcripts of every model for the main operations, against the simulators.
#include "SamplerFixture.h"

#include <functional>

namespace tav::test {
namespace {

// One row drives one run of the parameterised test below: a driver of the given type is made,
// prepare sets it up, both records are cleared, act runs, and the commands and events are compared
// with the row. Preparation traffic therefore never belongs in the expected lists, while
// everything act causes does, polls included.
struct TranscriptCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold
    // letters, digits and underscores only.
    const char* name;
    TSamplerTypes type;
    std::function<void(TASampler&)> prepare; // state before the operation (nothing recorded)
    std::function<void(TASampler&)> act;
    // Compared whole and in order, terminators included: one poll too many fails the row just as a
    // missing move does.
    QStringList commands;                     // what the simulator received
    // An empty list is an expectation too: the operation must report nothing.
    QList<SamplerEvent> events;               // what the driver reported
};

// The test calls prepare unconditionally, and an empty std::function would throw, so rows without
// preparation pass this.
void NoPrep(TASampler&) {}

// Positions of a 46.330 tray file: element 0 is the probe depth.
void Tray330(TASampler& s) { s.SetASamplerPos({"25", "120/340", "0/0"}); }
// Coordinates are joined by a comma here, by a slash on the 46.330. The last element equals the
// home place, yet s440_home reaches 9,55 with no tray set, so homing does not depend on it.
void Tray440(TASampler& s) { s.SetASamplerPos({"155", "20,30", "9,55"}); }
// Element 0 is blank because positions count from 1; the text of the element is what goes out, so
// position 3 sends "3\r".
void Tray110(TASampler& s) { s.SetASamplerPos({"", "1", "2", "3", "12"}); }
// Ten standards come first, then racks of 21: positions 1 to 10 are standards, 11 to 31 rack 1, 32
// to 52 rack 2. Position 2 thus gives STD=2, while 39 is tube 8 of rack 2.
void CetacRacks(TASampler& s) {
    s.SetRacksInUse(true);
    s.SetRacks(10, 21, 21, 21, 21);
}
// The same numbering as the CETAC racks, but the arm is sent rack and tube: 13 is 3 past the ten
// standards, hence move_sample(1,3). The counts also come back in s440_home_racks, where homing
// sends one set_rack for each of the five, numbered from 0.
void Racks440(TASampler& s) {
    s.SetRacksInUse(true);
    s.SetRackCounts({10, 21, 21, 21, 21});
    s.SetRacks(10, 21, 21, 21, 21);
}

// The 46.330 rows for home, moves, wash and gain begin with these three commands. Raising or
// lowering the probe alone sends the first two without the third, so those rows spell their
// opening out.
const QStringList kStepperHead{"\nD1\r", "\nO1\r", "\nEh99\r"};

// Neighbouring rows are meant to be read as pairs that differ in one condition. On the 46.330,
// MoveToPosition sends the depth along with the coordinates and reports one combined event, while
// MoveOnly leaves the depth out and reports a plain move. LowerProbe("10") sends 25 when the tray
// gives that depth and 10 when no tray is set.
std::vector<TranscriptCase> Cases() {
    // On the 46.110, position 3 is odd and starts with F and the outer valve; position 2 is even
    // and starts with N and the inner one. Those two rows mark the probe as raised beforehand;
    // s220_move does not, and its transcript opens with a P query.
    return {
        // 46.110 / 46.220
        {"s110_home", st46110, NoPrep, [](TASampler& s) { s.GoHome(); }, {"H\r", "I\r", "I\r", "H\r"}, {Act(saGoHome)}},
        {"s220_initialise", st46220, NoPrep, [](TASampler& s) { s.Initialise(); }, {"I\r", "H\r"}, {Act(saGoHome)}},
        {"s110_move_odd_outer_valve", st46110, [](TASampler& s) { Tray110(s); SamplerTestPeer::SetProbeRaised(s, true); },
         [](TASampler& s) { s.MoveToPosition(3); },
         {"F\r", "T\r", "3\r", "T\r", "D\r", "P\r"},
         {Act(saSetValveOuter), Act(saMoveToPosition, 3), Act(saLowerProbe, 3)}},
        {"s110_move_even_inner_valve", st46110, [](TASampler& s) { Tray110(s); SamplerTestPeer::SetProbeRaised(s, true); },
         [](TASampler& s) { s.MoveToPosition(2); },
         {"N\r", "T\r", "2\r", "T\r", "D\r", "P\r"},
         {Act(saSetValveInner), Act(saMoveToPosition, 2), Act(saLowerProbe, 2)}},
        {"s220_move", st46220, Tray110, [](TASampler& s) { s.MoveToPosition(2); },
         {"P\r", "N\r", "2\r", "T\r", "D\r", "P\r"},
         {Act(saSetValveInner, 2), Act(saMoveToPosition, 2), Act(saLowerProbe, 2)}},
        {"s220_lower", st46220, NoPrep, [](TASampler& s) { s.LowerProbe(); }, {"D\r", "P\r"}, {Act(saLowerProbe)}},
        {"s220_raise_checked", st46220, [](TASampler& s) { s.SetRaiseProbeCheck(true); },
         [](TASampler& s) { s.RaiseProbe(); }, {"U\r", "P\r"}, {Act(saRaiseProbe)}},
        {"s110_raise_unchecked", st46110, NoPrep, [](TASampler& s) { s.RaiseProbe(); }, {"U\r"}, {Act(saRaiseProbe)}},
        {"s110_wash_is_nothing", st46110, NoPrep, [](TASampler& s) { s.GoToWash(); }, {}, {}},
        // 46.330
        {"s330_home", st46330, NoPrep, [](TASampler& s) { s.GoHome(); },
         kStepperHead + QStringList{"\nEa0/0\r", "\nO1\r", "\nB\r", "R"}, {Act(saGoHome)}},
        {"s330_move_lowers", st46330, Tray330, [](TASampler& s) { s.MoveToPosition(1); },
         kStepperHead + QStringList{"\nEa120/340\r", "\nEb25\r", "\nO1\r", "\nB\r", "R"}, {Act(saMove_n_LowerProbe, 1)}},
        {"s330_move_only", st46330, Tray330, [](TASampler& s) { s.MoveOnly(1); },
         kStepperHead + QStringList{"\nEa120/340\r", "\nO1\r", "\nB\r", "R"}, {Act(saMoveToPosition, 1)}},
        {"s330_wash", st46330, NoPrep, [](TASampler& s) { s.GoToWash(); },
         kStepperHead + QStringList{"\nEf\r", "\nO1\r", "\nB\r", "R"}, {Act(saGoToWash)}},
        {"s330_gain", st46330, Tray330, [](TASampler& s) { s.SetGain(); },
         kStepperHead + QStringList{"\nEa4000/1700\r", "\nEb25\r", "\nO1\r", "\nB\r", "R"}, {Act(saSetGain, 0, false)}},
        {"s330_lower_takes_tray_depth", st46330, Tray330, [](TASampler& s) { s.LowerProbe(QStringLiteral("10")); },
         {"\nD1\r", "\nO1\r", "\nEb25\r", "\nO1\r", "\nB\r", "R"}, {Act(saLowerProbe)}},
        {"s330_lower_without_tray", st46330, NoPrep, [](TASampler& s) { s.LowerProbe(QStringLiteral("10")); },
         {"\nD1\r", "\nO1\r", "\nEb10\r", "\nO1\r", "\nB\r", "R"}, {Act(saLowerProbe)}},
        {"s330_raise", st46330, NoPrep, [](TASampler& s) { s.RaiseProbe(QStringLiteral("115")); },
         {"\nD1\r", "\nO1\r", "\nEb115\r", "\nO1\r", "\nB\r", "R"}, {Act(saRaiseProbe)}},
        {"s330_raw_move", st46330, NoPrep, [](TASampler& s) { s.MoveToPosition(QStringLiteral("5/6")); },
         kStepperHead + QStringList{"\nEa5/6\r", "\nEb10\r", "\nO1\r", "\nB\r"}, {}},
        // CETAC
        {"cetac_home", stCetac, NoPrep, [](TASampler& s) { s.GoHome(); }, {"HOME\r"}, {Act(saGoHome)}},
        {"cetac_std", stCetac, CetacRacks, [](TASampler& s) { s.MoveToPosition(2); }, {"STD=2\r", "DOWN=140\r"},
         {Act(saMoveToPosition, 2), Act(saLowerProbe, 2)}},
        // Tube 8 of rack 2 (21 tubes): n = 21 + 7 = 28, row 4, column 0.
        {"cetac_tube", stCetac, CetacRacks, [](TASampler& s) { s.MoveToPosition(10 + 21 + 8); }, {"TRAY=21\r", "TUBE=4-0-140\r"},
         {Act(saMove_n_LowerProbe, 39)}},
        {"cetac_tube_move_only", stCetac, CetacRacks, [](TASampler& s) { s.MoveOnly(10 + 21 + 8); }, {"TRAY=21\r", "TUBE=4-0-0\r"},
         {Act(saMoveToPosition, 39)}},
        {"cetac_tray_sent_once", stCetac, CetacRacks,
         [](TASampler& s) {
             // Tube 2 of rack 1: n = 12 - 10 - 1 = 1, so row 0, column 1, with depth 0 because the
             // probe stays up.
             s.MoveOnly(12);
             // Tube 9 of rack 2: n = 21 + 8 = 29 = 4 * 7 + 1, so row 4, column 1. The tray is the
             // same, so TRAY is not repeated; both moves must sit in one act to show this, as the
             // next row starts with a new driver.
             s.MoveOnly(40);
         },
         {"TRAY=21\r", "TUBE=0-1-0\r", "TUBE=4-1-0\r"}, {Act(saMoveToPosition, 12), Act(saMoveToPosition, 40)}},
        {"cetac_abs", stCetac, [](TASampler& s) { s.SetASamplerPos({"140", "12,34"}); }, [](TASampler& s) { s.MoveToPosition(1); },
         {"ABS=12,34\r"}, {Act(saMove_n_LowerProbe, 1)}},
        {"cetac_lower", stCetac, NoPrep, [](TASampler& s) { s.LowerProbe(s.zPosition()); }, {"DOWN=140\r"}, {Act(saLowerProbe)}},
        {"cetac_raise", stCetac, NoPrep, [](TASampler& s) { s.RaiseProbe(QStringLiteral("0")); }, {"UP\r"}, {Act(saRaiseProbe)}},
        {"cetac_wash", stCetac, NoPrep, [](TASampler& s) { s.GoToWash(); }, {"RINSE\r"}, {Act(saGoToWash)}},
        // 46.440 series
        {"s440_home", st46440, NoPrep, [](TASampler& s) { s.GoHome(); }, {"move_z(0)\r", "move_xy(9,55)\r"},
         {Act(saRaiseProbe), Act(saGoHome)}},
        {"s440_initialise", st46440, NoPrep, [](TASampler& s) { s.Initialise(); },
         {"reset\r", "position_read\r", "move_z(0)\r", "move_xy(9,55)\r"}, {Act(saRaiseProbe), Act(saGoHome)}},
        {"s440_move", st46440, Tray440, [](TASampler& s) { s.MoveToPosition(1); },
         {"move_z(0)\r", "move_xy(20,30)\r", "move_z(155)\r"},
         {Act(saRaiseProbe), Act(saMoveToPosition, 1), Act(saLowerProbe, 1)}},
        {"s440_move_rack", st46450, Racks440, [](TASampler& s) { s.MoveToPosition(13); },
         {"move_z(0)\r", "move_sample(1,3)\r", "move_z(155)\r"},
         {Act(saRaiseProbe), Act(saMoveToPosition, 13), Act(saLowerProbe, 13)}},
        {"s440_home_racks", st46450, Racks440, [](TASampler& s) { s.GoHome(); },
         {"move_z(0)\r", "move_sample(0,1)\r", "set_mat(0)\r", "set_rack(0,10)\r", "set_rack(1,21)\r", "set_rack(2,21)\r",
          "set_rack(3,21)\r", "set_rack(4,21)\r"},
         {Act(saRaiseProbe), Act(saGoHome)}},
        {"s440_lower", st46460, NoPrep, [](TASampler& s) { s.LowerProbe(QStringLiteral("120")); }, {"move_z(120)\r"},
         {Act(saLowerProbe)}},
        {"s440_wash", st46440, NoPrep, [](TASampler& s) { s.GoToWash(); }, {"move_z(0)\r", "move_xy(13,14)\r", "move_z(155)\r"},
         {Act(saRaiseProbe), Act(saGoToWash)}},
        {"s440_wash_racks_pump_relay", st46440,
         [](TASampler& s) {
             // With racks in use the wash is addressed as move_sample(0,0) instead of
             // move_xy(13,14), as s440_wash has it.
             s.SetRacksInUse(true);
             // On the 46.440 the wash pump is worked through relay a, and both switchings are
             // reported as events.
             s.SetWashPumpInUse(true);
         },
         [](TASampler& s) {
             // The wash leaves the relay on once the probe is down; nothing in this call switches
             // it off.
             s.GoToWash();
             // Raising the probe ends the wash: the relay goes off first, then the probe moves up.
             // Without this second call the row would not cover the switching off.
             s.RaiseProbe(QStringLiteral("0"));
         },
         {"move_z(0)\r", "move_sample(0,0)\r", "move_z(155)\r", "relay_write(a,1)\r", "relay_write(a,0)\r", "move_z(0)\r"},
         {Act(saRaiseProbe), Act(saGoToWash), Act(saRelayTrigger), Act(saRelayTrigger), Act(saRaiseProbe)}},
        {"s450_wash_pump", st46450, [](TASampler& s) { s.SetWashPumpInUse(true); },
         [](TASampler& s) {
             // The 46.450 has pump commands of its own, so no relay event appears: three events
             // here against five for the 46.440.
             s.GoToWash();
             // The same order as with the relay: pump_stop() goes out before move_z(0).
             s.RaiseProbe(QStringLiteral("0"));
         },
         {"move_z(0)\r", "move_xy(13,14)\r", "move_z(155)\r", "pump_start(0)\r", "pump_stop()\r", "move_z(0)\r"},
         {Act(saRaiseProbe), Act(saGoToWash), Act(saRaiseProbe)}},
        {"s460_racks_nine", st46460, NoPrep, [](TASampler& s) { s.SetRacks(5, 1, 1, 1, 1, 1, 1, 1, 2); },
         {"set_mat(0)\r", "set_rack(0,5)\r", "set_rack(1,1)\r", "set_rack(2,1)\r", "set_rack(3,1)\r", "set_rack(4,1)\r",
          "set_rack(5,1)\r", "set_rack(6,1)\r", "set_rack(7,1)\r", "set_rack(8,2)\r"},
         {}},
        {"s440_raw_move", st46440, NoPrep, [](TASampler& s) { s.MoveToPosition(QStringLiteral("3,4")); },
         {"move_z(0)\r", "move_xy(3,4)\r", "move_z(155)\r"}, {Act(saRaiseProbe), Act(saMoveToPosition), Act(saLowerProbe)}},
        {"s450_has_no_raw_move", st46450, NoPrep, [](TASampler& s) { s.MoveToPosition(QStringLiteral("3,4")); }, {}, {}},
        {"s440_relay", st46440, NoPrep, [](TASampler& s) { s.Relay_Write('c', 1); }, {"relay_write(c,1)\r"},
         {Act(saRelayTrigger)}},
        {"s440_speed_fast", st46440, NoPrep, [](TASampler& s) { s.SetProbeSpeed(psFast); },
         {"stpr_x_vi(0.3)\r",  "stpr_x_vf(6)\r",   "stpr_x_a(1.5)\r",    "stpr_x_j(0.0003)\r",  "stpr_t_vi(0.3)\r",
          "stpr_t_vf(5.5)\r",  "stpr_t_a(1.5)\r",  "stpr_t_j(0.0003)\r", "stpr_zd_vi(0.3)\r",   "stpr_zd_vf(3)\r",
          "stpr_zd_a(1.5)\r",  "stpr_zd_j(0.0003)\r", "stpr_zu_vi(0.3)\r", "stpr_zu_vf(3)\r",   "stpr_zu_a(1.5)\r",
          "stpr_zu_j(0.0003)\r", "tm_time(1)\r",   "sp_mode(0)\r"},
         {}},
        {"s440_speed_septum", st46450, NoPrep, [](TASampler& s) { s.SetProbeSpeed(psSeptum); },
         {"stpr_x_vi(0.15)\r",    "stpr_x_vf(5)\r",      "stpr_x_a(1)\r",      "stpr_x_j(0.000125)\r", "stpr_t_vi(0.15)\r",
          "stpr_t_vf(4.5)\r",     "stpr_t_a(1)\r",       "stpr_t_j(0.000125)\r", "stpr_zd_vi(0.01)\r", "stpr_zd_vf(0.55)\r",
          "stpr_zd_a(1)\r",       "stpr_zd_j(0.000125)\r", "stpr_zu_vi(0.15)\r", "stpr_zu_vf(2)\r",     "stpr_zu_a(1)\r",
          "stpr_zu_j(0.000125)\r", "tm_time(0)\r",       "sp_mode(1)\r"},
         {}},
        {"s330_speed_is_nothing", st46330, NoPrep, [](TASampler& s) { s.SetProbeSpeed(psSlow); }, {}, {}},
    };
}

// The fixture brings driver and simulator, the interface adds GetParam(). GoogleTest builds a new
// fixture object for every row, so remembered state such as the last tray sent cannot leak into
// the next one.
class SamplerTranscript : public SamplerFixture, public ::testing::WithParamInterface<TranscriptCase> {};

TEST_P(SamplerTranscript, SendsTheModelsCommands) {
    const TranscriptCase& c = GetParam();
    Make(c.type);
    c.prepare(*s);
    // Lets traffic from prepare finish before the records are cleared; a late command would
    // otherwise count as part of act.
    Settle();
    sim->clearCommands();
    events.clear();
    c.act(*s);
    // The last commands may still be on their way when act returns, so the comparison waits for
    // them.
    Settle();
    // These checks do not stop the test, so a failing row shows its commands, events and messages
    // together.
    EXPECT_EQ(Sent(), c.commands);
    EXPECT_EQ(events, c.events);
    // A row fails on any message shown, even when commands and events match.
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
}

// ValuesIn copies the rows, so the temporary vector may go; the name pointers stay valid because
// they point to string literals.
INSTANTIATE_TEST_SUITE_P(AllModels, SamplerTranscript, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TranscriptCase>& i) { return std::string(i.param.name); });

} // namespace
} // namespace tav::test
