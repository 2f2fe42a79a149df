#include "instruments/sampler/SamplerDialect.h"

#include <array>

namespace tav {

namespace {

using M = ReplyMatch;
using O = SamplerOp;

SerialSettings slowLine() { return SerialSettings{2400, 7, Parity::None, 2}; }
SerialSettings fastLine() { return SerialSettings{9600, 8, Parity::None, 1}; }

// 46.110 and 46.220: one letter per command; a position is sent as its own text
// and confirmed by the sampler naming the position it stands at.
const SamplerDialect& singleLetter() {
    static const SamplerDialect d{
        DialectKind::SingleLetter, "single-letter", slowLine(), {}, {}, {}, {}, {}, {}, {}, {}, 20, 20, 21,
        {
            {O::Initialise, {"I\r"}, M::None, {}, 0},
            {O::QueryHome, {"H\r"}, M::Any, "H^E", 252},
            {O::Home, {"H\r"}, M::Text, "H", 9},
            {O::HomePoll, {"H\r"}, M::Text, "H", 18},
            {O::Status, {"P\r"}, M::Any, "S^W^E", 126},
            {O::Where, {"T\r"}, M::Line, "{pos}", 18},
            {O::Lower, {"D\r"}, M::None, {}, 0},
            {O::Raise, {"U\r"}, M::None, {}, 0},
            {O::LowerPoll, {"P\r"}, M::Text, "S", 18},
            {O::RaisePoll, {"P\r"}, M::Text, "W", 18},
            {O::ValveInner, {"N\r"}, M::None, {}, 0},
            {O::ValveOuter, {"F\r"}, M::None, {}, 0},
            // The sampler echoes an accepted position.
            {O::MoveTo, {"{pos}\r"}, M::Line, "{pos}", 18},
            {O::MoveRaw, {"{pos}\r"}, M::None, {}, 0},
            {O::WakeUp, {"\u20AC"}, M::Any, "#", 72},
        }};
    return d;
}

// 46.330: stepper commands led by a line feed; "R" polls until "01" (or "E" once busy).
const SamplerDialect& stepper() {
    static const SamplerDialect d{
        DialectKind::Stepper, "stepper", fastLine(), {}, "I^01", "R", "I", "I^E", "0/0", "1287/0", "4000/1700", 20, 20, 21,
        {
            {O::Home, {"\nD1\r", "\nO1\r", "\nEh99\r", "\nEa0/0\r", "\nO1\r", "\nB\r"}, M::Any, "I^01", 72},
            {O::MoveTo, {"\nD1\r", "\nO1\r", "\nEh99\r", "\nEa{pos}\r", "\nEb{depth}\r", "\nO1\r", "\nB\r"}, M::Any, "I^01", 72},
            {O::MoveOnly, {"\nD1\r", "\nO1\r", "\nEh99\r", "\nEa{pos}\r", "\nO1\r", "\nB\r"}, M::Any, "I^01", 72},
            {O::MoveRaw, {"\nD1\r", "\nO1\r", "\nEh99\r", "\nEa{pos}\r", "\nEb10\r", "\nO1\r", "\nB\r"}, M::None, {}, 0},
            {O::LowerTo, {"\nD1\r", "\nO1\r", "\nEb{depth}\r", "\nO1\r", "\nB\r"}, M::Any, "I^01", 72},
            {O::RaiseTo, {"\nD1\r", "\nO1\r", "\nEb{depth}\r", "\nO1\r", "\nB\r"}, M::Any, "I^01", 72},
            {O::Wash, {"\nD1\r", "\nO1\r", "\nEh99\r", "\nEf\r", "\nO1\r", "\nB\r"}, M::Any, "I^01", 72},
            {O::Gain, {"\nD1\r", "\nO1\r", "\nEh99\r", "\nEa4000/1700\r", "\nEb{depth}\r", "\nO1\r", "\nB\r"}, M::Any, "I^01", 72},
            {O::ArrivalPoll, {"R"}, M::None, {}, 0},
            {O::WakeUp, {"\u20AC"}, M::Any, "#", 72},
        }};
    return d;
}

// CETAC: words, answered "OK:" or "ERROR:".
const SamplerDialect& cetac() {
    static const SamplerDialect d{
        DialectKind::Cetac, "CETAC", fastLine(), "140", "ERROR:^OK:", {}, {}, {}, "0-0", "0-1", {}, 0, 2, 21,
        {
            {O::Home, {"HOME\r"}, M::Any, "ERROR:^OK:", 198},
            {O::MoveToStd, {"STD={n}\r"}, M::Any, "ERROR:^OK:", 198},
            {O::MoveToTube, {"TUBE={pos}\r"}, M::Any, "ERROR:^OK:", 198},
            {O::MoveTo, {"ABS={pos}\r"}, M::Any, "ERROR:^OK:", 198},
            {O::MoveRaw, {"ABS={pos}\r"}, M::None, {}, 0},
            {O::LowerTo, {"DOWN={depth}\r"}, M::Any, "ERROR:^OK:", 72},
            {O::RaiseTo, {"UP\r"}, M::Any, "ERROR:^OK:", 72},
            {O::Wash, {"RINSE\r"}, M::Any, "ERROR:^OK:", 198},
            {O::SetRack, {"TRAY={n}\r"}, M::Text, "OK:", 18},
            {O::WakeUp, {"\u20AC"}, M::Any, "#", 72},
        }};
    return d;
}

// 46.440 series: function-call texts answered "OK" or "ERR".
const SamplerDialect& call() {
    static const SamplerDialect d{
        DialectKind::Call, "call", fastLine(), "155", "ERR^OK", {}, {}, {}, "9,55", "13,14", {}, 20, 20, 21,
        {
            {O::Initialise, {"reset\r"}, M::Any, "ERR^OK", 72},
            {O::PositionRead, {"position_read\r"}, M::Any, "ERR^OK", 36},
            {O::Home, {"move_xy(9,55)\r"}, M::Any, "ERR^OK", 198},
            {O::HomeRack, {"move_sample({pos})\r"}, M::Any, "ERR^OK", 198},
            {O::MoveTo, {"move_xy({pos})\r"}, M::Any, "ERR^OK", 198},
            {O::MoveToRack, {"move_sample({pos})\r"}, M::Any, "ERR^OK", 198},
            {O::MoveRaw, {"move_xy({pos})\r"}, M::Any, "ERR^OK", 198},
            {O::LowerTo, {"move_z({depth})\r"}, M::Any, "ERR^OK", 144},
            {O::RaiseTo, {"move_z(0)\r"}, M::Any, "ERR^OK", 144},
            {O::Wash, {"move_xy(13,14)\r"}, M::Any, "ERR^OK", 198},
            {O::WashRack, {"move_sample(0,0)\r"}, M::Any, "ERR^OK", 198},
            {O::WashDepth, {"move_z(155)\r"}, M::Any, "ERR^OK", 72},
            {O::MoveZ, {"move_z({depth})\r"}, M::Text, "OK", 72},
            {O::SetMat, {"set_mat({mat})\r"}, M::None, {}, 0},
            {O::SetRack, {"set_rack({n},{code})\r"}, M::None, {}, 0},
            {O::PumpStart, {"pump_start(0)\r"}, M::Any, "ERR^OK", 72},
            {O::PumpStop, {"pump_stop()\r"}, M::Any, "ERR^OK", 72},
            {O::RelayWrite, {"relay_write({relay},{value})\r"}, M::Any, "ERR^OK", 72},
            {O::RelayRead, {"relay_read\r"}, M::Any, "ERR^OK", 72},
            {O::WakeUp, {"\u20AC"}, M::Any, "#", 72},
        }};
    return d;
}

const std::array<SamplerModel, 7>& models() {
    static const std::array<SamplerModel, 7> m{{
        {st46110, &singleLetter(), 0, false, 4, true, {{O::Where, {"T\r"}, M::Line, "{pos}", 18}}},
        // The 46.220 answers "T" once it stands still, so one long wait serves.
        {st46220, &singleLetter(), 0, false, 4, true, {{O::Where, {"T\r"}, M::Line, "{pos}", 252}}},
        {st46330, &stepper(), 0, false, 4, true, {}},
        {stCetac, &cetac(), 0, false, 4, true, {}},
        {st46440, &call(), 576, true, 4, true, {}},
        {st46450, &call(), 720, false, 4, false, {}},
        {st46460, &call(), 630, false, 8, false, {{O::SetRack, {"set_rack({n},{code})\r"}, M::Text, "OK", 18}}},
    }};
    return m;
}

const SamplerStep* find(const QList<SamplerStep>& steps, SamplerOp op) {
    for (const SamplerStep& s : steps)
        if (s.op == op)
            return &s;
    return nullptr;
}

} // namespace

const SamplerModel& ModelOf(TSamplerTypes type) {
    const auto& m = models();
    const int i = int(type);
    return m[size_t(i >= 0 && i < int(m.size()) ? i : 0)];
}

const SamplerStep* StepOf(TSamplerTypes type, SamplerOp op) {
    const SamplerModel& m = ModelOf(type);
    if (const SamplerStep* s = find(m.steps, op))
        return s;
    return find(m.dialect->steps, op);
}

QStringList ProbeSpeedCommands(TProbeSpeed speed) {
    struct Preset {
        const char* axes[4][4]; // x, t, zd, zu × vi, vf, a, j
        const char* tmTime;
        const char* spMode;
    };
    static const Preset presets[4] = {
        {{{"0.3", "6", "1.5", "0.0003"}, {"0.3", "5.5", "1.5", "0.0003"}, {"0.3", "3", "1.5", "0.0003"}, {"0.3", "3", "1.5", "0.0003"}}, "1", "0"},
        {{{"0.2", "5.5", "1.25", "0.00015"}, {"0.2", "5", "1.25", "0.00015"}, {"0.2", "2.5", "1.25", "0.00015"}, {"0.2", "1.75", "1.25", "0.00015"}}, "1", "0"},
        {{{"0.15", "5", "1", "0.000125"}, {"0.15", "4.5", "1", "0.000125"}, {"0.15", "2", "1", "0.000125"}, {"0.15", "0.75", "1", "0.000125"}}, "1", "0"},
        {{{"0.15", "5", "1", "0.000125"}, {"0.15", "4.5", "1", "0.000125"}, {"0.01", "0.55", "1", "0.000125"}, {"0.15", "2", "1", "0.000125"}}, "0", "1"},
    };
    static const char* axisNames[4] = {"x", "t", "zd", "zu"};
    static const char* paramNames[4] = {"vi", "vf", "a", "j"};
    const int i = int(speed);
    const Preset& p = presets[(i >= 0 && i < 4) ? i : 0];
    QStringList out;
    for (int a = 0; a < 4; ++a)
        for (int k = 0; k < 4; ++k)
            out << QStringLiteral("stpr_%1_%2(%3)\r").arg(QLatin1String(axisNames[a]), QLatin1String(paramNames[k]), QLatin1String(p.axes[a][k]));
    out << QStringLiteral("tm_time(%1)\r").arg(QLatin1String(p.tmTime));
    out << QStringLiteral("sp_mode(%1)\r").arg(QLatin1String(p.spMode));
    return out;
}

} // namespace tav
