/*
 * Holds the command tables of four autosampler dialects and of the seven models that use them, and
 * answers lookups from them. Each table is a function-local static, built at its first call and
 * const from then on, so the pointers and references handed out stay valid while the program runs.
 * A lookup goes from the type to its model row, then to the model's own steps and, failing that,
 * to the steps of its dialect. Nothing is sent from here: callers get templates, reply texts and
 * time-outs. The probe speed presets stand apart and come out as finished command texts.
 */
#include "instruments/sampler/SamplerDialect.h"

#include <array>

namespace tav {

namespace {

using M = ReplyMatch;
using O = SamplerOp;

// 2400 baud, 7 data bits, no parity and 2 stop bits, used by the single-letter samplers; the other
// three dialects take fastLine() with 9600 baud, 8 data bits and 1 stop bit.
SerialSettings slowLine() { return SerialSettings{2400, 7, Parity::None, 2}; }
SerialSettings fastLine() { return SerialSettings{9600, 8, Parity::None, 1}; }

// 46.110 and 46.220: one letter per command; a position is sent as its own text
// and confirmed by the sampler naming the position it stands at.
const SamplerDialect& singleLetter() {
    // The designated initialisers must keep the declaration order of SamplerDialect and
    // SamplerStep, or this does not compile. A step without .replies and .ticks keeps the
    // defaults, an empty text and 0, which fits M::None. QueryHome waits up to 252 * 55 ms = 13.86
    // s for either answer, while one HomePoll gives up after 18 * 55 ms = 0.99 s. Lower and Raise
    // await nothing; LowerPoll and RaisePoll ask afterwards and look for "S" or "W".
    static const SamplerDialect d{
        .kind = DialectKind::SingleLetter,
        .name = "single-letter",
        .port = slowLine(),
        .steps = {
            {.op = O::Initialise, .send = {"I\r"}, .match = M::None},
            {.op = O::QueryHome, .send = {"H\r"}, .match = M::Any, .replies = "H^E", .ticks = 252},
            {.op = O::Home, .send = {"H\r"}, .match = M::Text, .replies = "H", .ticks = 9},
            {.op = O::HomePoll, .send = {"H\r"}, .match = M::Text, .replies = "H", .ticks = 18},
            {.op = O::Status, .send = {"P\r"}, .match = M::Any, .replies = "S^W^E", .ticks = 126},
            {.op = O::Where, .send = {"T\r"}, .match = M::Line, .replies = "{pos}", .ticks = 18},
            {.op = O::Lower, .send = {"D\r"}, .match = M::None},
            {.op = O::Raise, .send = {"U\r"}, .match = M::None},
            {.op = O::LowerPoll, .send = {"P\r"}, .match = M::Text, .replies = "S", .ticks = 18},
            {.op = O::RaisePoll, .send = {"P\r"}, .match = M::Text, .replies = "W", .ticks = 18},
            {.op = O::ValveInner, .send = {"N\r"}, .match = M::None},
            {.op = O::ValveOuter, .send = {"F\r"}, .match = M::None},
            // The sampler echoes an accepted position.
            {.op = O::MoveTo, .send = {"{pos}\r"}, .match = M::Line, .replies = "{pos}", .ticks = 18},
            {.op = O::MoveRaw, .send = {"{pos}\r"}, .match = M::None},
            {.op = O::WakeUp, .send = {"\u20AC"}, .match = M::Any, .replies = "#", .ticks = 72},
        }};
    return d;
}

// 46.330: stepper commands led by a line feed; "R" polls until "01" (or "E" once busy).
const SamplerDialect& stepper() {
    // The commands of a step go out one after another and only the last is followed by a wait,
    // here 72 ticks or 3.96 s. LowerTo and RaiseTo send the same texts, so the direction follows
    // from {depth} alone. MoveRaw has 10 in place of {depth} and awaits nothing. The home and gain
    // positions stand twice, in homeAt and gainAt and inside the Home and Gain commands: change
    // both together, or the arrival check names a position the arm was not sent to.
    static const SamplerDialect d{
        .kind = DialectKind::Stepper,
        .name = "stepper",
        .port = fastLine(),
        .replies = "I^01",
        .pollCommand = "R",
        .busyReply = "I",
        .busyReplies = "I^E",
        .homeAt = "0/0",
        .washAt = "1287/0",
        .gainAt = "4000/1700",
        .lowerToTrayDepth = true,
        .steps = {
            {.op = O::Home, .send = {"\nD1\r", "\nO1\r", "\nEh99\r", "\nEa0/0\r", "\nO1\r", "\nB\r"}, .match = M::Any, .replies = "I^01", .ticks = 72},
            {.op = O::MoveTo, .send = {"\nD1\r", "\nO1\r", "\nEh99\r", "\nEa{pos}\r", "\nEb{depth}\r", "\nO1\r", "\nB\r"}, .match = M::Any, .replies = "I^01", .ticks = 72},
            {.op = O::MoveOnly, .send = {"\nD1\r", "\nO1\r", "\nEh99\r", "\nEa{pos}\r", "\nO1\r", "\nB\r"}, .match = M::Any, .replies = "I^01", .ticks = 72},
            {.op = O::MoveRaw, .send = {"\nD1\r", "\nO1\r", "\nEh99\r", "\nEa{pos}\r", "\nEb10\r", "\nO1\r", "\nB\r"}, .match = M::None},
            {.op = O::LowerTo, .send = {"\nD1\r", "\nO1\r", "\nEb{depth}\r", "\nO1\r", "\nB\r"}, .match = M::Any, .replies = "I^01", .ticks = 72},
            {.op = O::RaiseTo, .send = {"\nD1\r", "\nO1\r", "\nEb{depth}\r", "\nO1\r", "\nB\r"}, .match = M::Any, .replies = "I^01", .ticks = 72},
            {.op = O::Wash, .send = {"\nD1\r", "\nO1\r", "\nEh99\r", "\nEf\r", "\nO1\r", "\nB\r"}, .match = M::Any, .replies = "I^01", .ticks = 72},
            {.op = O::Gain, .send = {"\nD1\r", "\nO1\r", "\nEh99\r", "\nEa4000/1700\r", "\nEb{depth}\r", "\nO1\r", "\nB\r"}, .match = M::Any, .replies = "I^01", .ticks = 72},
            {.op = O::ArrivalPoll, .send = {"R"}, .match = M::None},
            {.op = O::WakeUp, .send = {"\u20AC"}, .match = M::Any, .replies = "#", .ticks = 72},
        }};
    return d;
}

// CETAC: words, answered "OK:" or "ERROR:".
const SamplerDialect& cetac() {
    // No arrival retries means one attempt and homeRetries = 2 means three, against 21 with the
    // defaults. RaiseTo has no {depth}: "UP" is the same text for every height. SetRack awaits
    // "OK:" alone, so an "ERROR:" answer does not end its wait, which then runs out after 18
    // ticks, 0.99 s.
    static const SamplerDialect d{
        .kind = DialectKind::Cetac,
        .name = "CETAC",
        .port = fastLine(),
        .depth = "140",
        .replies = "ERROR:^OK:",
        .homeAt = "0-0",
        .washAt = "0-1",
        .arrivalRetries = 0,
        .homeRetries = 2,
        .dilutor = SamplerDilutor::Program,
        .steps = {
            {.op = O::Home, .send = {"HOME\r"}, .match = M::Any, .replies = "ERROR:^OK:", .ticks = 198},
            {.op = O::MoveToStd, .send = {"STD={n}\r"}, .match = M::Any, .replies = "ERROR:^OK:", .ticks = 198},
            {.op = O::MoveToTube, .send = {"TUBE={pos}\r"}, .match = M::Any, .replies = "ERROR:^OK:", .ticks = 198},
            {.op = O::MoveTo, .send = {"ABS={pos}\r"}, .match = M::Any, .replies = "ERROR:^OK:", .ticks = 198},
            {.op = O::MoveRaw, .send = {"ABS={pos}\r"}, .match = M::None},
            {.op = O::LowerTo, .send = {"DOWN={depth}\r"}, .match = M::Any, .replies = "ERROR:^OK:", .ticks = 72},
            {.op = O::RaiseTo, .send = {"UP\r"}, .match = M::Any, .replies = "ERROR:^OK:", .ticks = 72},
            {.op = O::Wash, .send = {"RINSE\r"}, .match = M::Any, .replies = "ERROR:^OK:", .ticks = 198},
            {.op = O::SetRack, .send = {"TRAY={n}\r"}, .match = M::Text, .replies = "OK:", .ticks = 18},
            {.op = O::WakeUp, .send = {"\u20AC"}, .match = M::Any, .replies = "#", .ticks = 72},
        }};
    return d;
}

// 46.440 series: function-call texts answered "OK" or "ERR".
const SamplerDialect& call() {
    // Home and Wash carry fixed coordinates that homeAt and washAt repeat, so each pair must stay
    // equal. RaiseTo sends height 0 whatever height is asked for; MoveZ takes a {depth} and awaits
    // "OK" alone. SetMat and SetRack are sent without a wait, though the 46.460 row in models()
    // replaces SetRack with an entry that waits. Moves across the tray get 198 ticks, 10.89 s, and
    // LowerTo and RaiseTo 144, 7.92 s.
    static const SamplerDialect d{
        .kind = DialectKind::Call,
        .name = "call",
        .port = fastLine(),
        .depth = "155",
        .replies = "ERR^OK",
        .homeAt = "9,55",
        .washAt = "13,14",
        .washPump = true,
        .speedPresets = true,
        .sendsRacks = true,
        .dilutor = SamplerDilutor::Syringe,
        .steps = {
            {.op = O::Initialise, .send = {"reset\r"}, .match = M::Any, .replies = "ERR^OK", .ticks = 72},
            {.op = O::PositionRead, .send = {"position_read\r"}, .match = M::Any, .replies = "ERR^OK", .ticks = 36},
            {.op = O::Home, .send = {"move_xy(9,55)\r"}, .match = M::Any, .replies = "ERR^OK", .ticks = 198},
            {.op = O::HomeRack, .send = {"move_sample({pos})\r"}, .match = M::Any, .replies = "ERR^OK", .ticks = 198},
            {.op = O::MoveTo, .send = {"move_xy({pos})\r"}, .match = M::Any, .replies = "ERR^OK", .ticks = 198},
            {.op = O::MoveToRack, .send = {"move_sample({pos})\r"}, .match = M::Any, .replies = "ERR^OK", .ticks = 198},
            {.op = O::MoveRaw, .send = {"move_xy({pos})\r"}, .match = M::Any, .replies = "ERR^OK", .ticks = 198},
            {.op = O::LowerTo, .send = {"move_z({depth})\r"}, .match = M::Any, .replies = "ERR^OK", .ticks = 144},
            {.op = O::RaiseTo, .send = {"move_z(0)\r"}, .match = M::Any, .replies = "ERR^OK", .ticks = 144},
            {.op = O::Wash, .send = {"move_xy(13,14)\r"}, .match = M::Any, .replies = "ERR^OK", .ticks = 198},
            {.op = O::WashRack, .send = {"move_sample(0,0)\r"}, .match = M::Any, .replies = "ERR^OK", .ticks = 198},
            {.op = O::WashDepth, .send = {"move_z(155)\r"}, .match = M::Any, .replies = "ERR^OK", .ticks = 72},
            {.op = O::MoveZ, .send = {"move_z({depth})\r"}, .match = M::Text, .replies = "OK", .ticks = 72},
            {.op = O::SetMat, .send = {"set_mat({mat})\r"}, .match = M::None},
            {.op = O::SetRack, .send = {"set_rack({n},{code})\r"}, .match = M::None},
            {.op = O::PumpStart, .send = {"pump_start(0)\r"}, .match = M::Any, .replies = "ERR^OK", .ticks = 72},
            {.op = O::PumpStop, .send = {"pump_stop()\r"}, .match = M::Any, .replies = "ERR^OK", .ticks = 72},
            {.op = O::RelayWrite, .send = {"relay_write({relay},{value})\r"}, .match = M::Any, .replies = "ERR^OK", .ticks = 72},
            {.op = O::RelayRead, .send = {"relay_read\r"}, .match = M::Any, .replies = "ERR^OK", .ticks = 72},
            {.op = O::WakeUp, .send = {"\u20AC"}, .match = M::Any, .replies = "#", .ticks = 72},
        }};
    return d;
}

// ModelOf() picks a row by the number of the TSamplerTypes value and does not look at .type, so
// the rows must stand in the order of that enumeration. An entry in .steps replaces the dialect's
// entry as a whole: a field left out takes the default of SamplerStep, not the dialect's value.
// settleTicks count 55 ms too, so 576 on the 46.440 is 31.68 s.
const std::array<SamplerModel, 7>& models() {
    static const std::array<SamplerModel, 7> m{{
        // The 46.110 answers "T" at once, also while it moves. Before a move the
        // wait is for the position itself: an arm already there ends it at once,
        // one elsewhere has its time-out to finish what it is doing.
        {.type = st46110, .dialect = &singleLetter(), .steps = {{.op = O::Where, .send = {"T\r"}, .match = M::Line, .replies = "{pos}", .ticks = 18},
                                                               {.op = O::Locate, .send = {"T\r"}, .match = M::Line, .replies = "{pos}", .ticks = 18}}},
        // The 46.220 answers "T" once it stands still, so one long wait serves.
        {.type = st46220, .dialect = &singleLetter(), .asksState = true, .steps = {{.op = O::Where, .send = {"T\r"}, .match = M::Line, .replies = "{pos}", .ticks = 252}}},
        {.type = st46330, .dialect = &stepper()},
        {.type = stCetac, .dialect = &cetac()},
        {.type = st46440, .dialect = &call(), .settleTicks = 576, .pumpByRelay = true},
        {.type = st46450, .dialect = &call(), .settleTicks = 720, .rawMove = false},
        {.type = st46460, .dialect = &call(), .settleTicks = 630, .racks = 8, .rawMove = false, .steps = {{.op = O::SetRack, .send = {"set_rack({n},{code})\r"}, .match = M::Text, .replies = "OK", .ticks = 18}}},
    }};
    return m;
}

// The first entry for op wins, so a second one for the same op in one list would go unseen. The
// pointer leads into the list itself and holds because StepOf() passes only lists of the static
// tables.
const SamplerStep* find(const QList<SamplerStep>& steps, SamplerOp op) {
    for (const SamplerStep& s : steps)
        if (s.op == op)
            return &s;
    return nullptr;
}

} // namespace

// A type outside the table, such as -1 or 7, gets row 0, the 46.110. The reference is therefore
// valid for every value, but the caller gets no sign that the type was unknown.
const SamplerModel& ModelOf(TSamplerTypes type) {
    const auto& m = models();
    const int i = int(type);
    return m[size_t(i >= 0 && i < int(m.size()) ? i : 0)];
}

// For Where the 46.220 has its own entry and waits up to 252 ticks instead of the dialect's 18.
// Locate stands only in the 46.110 row, so asking it of the 46.220 gives nullptr: test the result
// before using it.
const SamplerStep* StepOf(TSamplerTypes type, SamplerOp op) {
    const SamplerModel& m = ModelOf(type);
    if (const SamplerStep* s = find(m.steps, op))
        return s;
    return find(m.dialect->steps, op);
}

// Builds 18 texts: four values on each of four axes, then tm_time and sp_mode. psFast starts with
// "stpr_x_vi(0.3)\r" and ends with "sp_mode(0)\r". The numbers are kept as text, so they go out
// digit for digit, with a decimal point in every locale.
QStringList ProbeSpeedCommands(TProbeSpeed speed) {
    struct Preset {
        const char* axes[4][4]; // x, t, zd, zu × vi, vf, a, j
        const char* tmTime;
        const char* spMode;
    };
    // The rows follow TProbeSpeed. The septum row equals the slow one on x and t and differs on
    // zd, zu and the last two values: for vi and vf zd gets 0.01 and 0.55 where slow has 0.15 and
    // 2.
    static const Preset presets[4] = {
        {{{"0.3", "6", "1.5", "0.0003"}, {"0.3", "5.5", "1.5", "0.0003"}, {"0.3", "3", "1.5", "0.0003"}, {"0.3", "3", "1.5", "0.0003"}}, "1", "0"},
        {{{"0.2", "5.5", "1.25", "0.00015"}, {"0.2", "5", "1.25", "0.00015"}, {"0.2", "2.5", "1.25", "0.00015"}, {"0.2", "1.75", "1.25", "0.00015"}}, "1", "0"},
        {{{"0.15", "5", "1", "0.000125"}, {"0.15", "4.5", "1", "0.000125"}, {"0.15", "2", "1", "0.000125"}, {"0.15", "0.75", "1", "0.000125"}}, "1", "0"},
        {{{"0.15", "5", "1", "0.000125"}, {"0.15", "4.5", "1", "0.000125"}, {"0.01", "0.55", "1", "0.000125"}, {"0.15", "2", "1", "0.000125"}}, "0", "1"},
    };
    static const char* axisNames[4] = {"x", "t", "zd", "zu"};
    static const char* paramNames[4] = {"vi", "vf", "a", "j"};
    const int i = int(speed);
    // A speed outside 0 to 3 takes the fast row, so the index stays within the table.
    const Preset& p = presets[(i >= 0 && i < 4) ? i : 0];
    QStringList out;
    // The axis is the outer loop: x_vi, x_vf, x_a, x_j, then t_vi and so on to zu_j. The
    // three-argument arg() fills its places in one pass, so an inserted text is not read as a
    // place marker.
    for (int a = 0; a < 4; ++a)
        for (int k = 0; k < 4; ++k)
            out << QStringLiteral("stpr_%1_%2(%3)\r").arg(QLatin1String(axisNames[a]), QLatin1String(paramNames[k]), QLatin1String(p.axes[a][k]));
    out << QStringLiteral("tm_time(%1)\r").arg(QLatin1String(p.tmTime));
    out << QStringLiteral("sp_mode(%1)\r").arg(QLatin1String(p.spMode));
    return out;
}

} // namespace tav
