/*
 * Holds the analyser's commands, models and identification answers as constant tables and looks
 * them up by model and operation. A step is sought first among the model's own entries, then among
 * the common ones, so a model lists just what it does differently. The tables are built on first
 * use and live until the program ends, so the references and pointers handed out stay valid and
 * need no freeing.
 */
#include "instruments/analyser/AnalyserDialect.h"

namespace tav {

namespace {

using O = AnalyserOp;

// What every model understands. A set command "!Xyy" is acknowledged ",Xyy";
// a reply starting with a comma is matched only right after a frame's comma.
const QList<AnalyserStep>& commonSteps() {
    // With ticks of 55 ms, 54 waits up to about 3 s, 36 about 2 s and 18 about 1 s. An entry
    // without a reply awaits nothing. The pump replies repeat {value}, so the acknowledgement must
    // name the speed that was sent; "V68^V70" accepts either version.
    static const QList<AnalyserStep> steps{
        {.op = O::Reset, .send = "!Z00", .reply = "V", .ticks = 36},
        {.op = O::OpenGas, .send = "!G{gas}H", .reply = ",G", .ticks = 54},
        {.op = O::CloseGas, .send = "!G{gas}L", .reply = ",G", .ticks = 54},
        {.op = O::Pump1Speed, .send = "!J{value}", .reply = "J{value}", .ticks = 54},
        {.op = O::Pump2Speed, .send = "!K{value}", .reply = "K{value}", .ticks = 54},
        {.op = O::PrimaryCurrent, .send = "!L{value}", .reply = "L", .ticks = 18},
        {.op = O::BoostCurrent, .send = "!M{value}", .reply = "M", .ticks = 54},
        {.op = O::PulsedFrequency, .send = "!F{value}", .reply = "F", .ticks = 54},
        {.op = O::DutyCycle, .send = "!C{value}", .reply = "C", .ticks = 54},
        {.op = O::Q, .send = "!Q{value}", .reply = "Q", .ticks = 54},
        {.op = O::ModeGain, .send = "!B{value}", .reply = ",B", .ticks = 54},
        {.op = O::Status, .send = "?A", .reply = "A", .ticks = 54},
        {.op = O::ReadPrimary, .send = "?K"},
        {.op = O::ReadBoost, .send = "?J"},
        {.op = O::ReadFrequency, .send = "?F"},
        {.op = O::ReadDutyCycle, .send = "?C"},
        {.op = O::ReadQ, .send = "?Q"},
        {.op = O::ReadModeGain, .send = "?B"},
        {.op = O::SampleValve, .send = "!G3{hl}", .reply = "G", .ticks = 54},
        {.op = O::CorvValve1, .send = "!G4{hl}", .reply = ",G", .ticks = 54},
        {.op = O::CorvValve2, .send = "!G5{hl}", .reply = ",G", .ticks = 54},
        {.op = O::CorvValve3, .send = "!G6{hl}", .reply = ",G", .ticks = 54},
        {.op = O::CorvValve4, .send = "!#2{hl}", .reply = ",#", .ticks = 54},
        {.op = O::BubbleBoard, .send = "!-{value}", .reply = ",-", .ticks = 54},
        {.op = O::Heater, .send = "!G7{hl}", .reply = ",G", .ticks = 54},
        {.op = O::ResetGport, .send = "!G3L", .reply = "G", .ticks = 18},
        {.op = O::BubbleQuery, .send = "?(", .reply = "(", .ticks = 54},
        {.op = O::Version, .send = "?V", .reply = "V68^V70", .ticks = 54},
        {.op = O::Identify, .send = "?I", .reply = "{ids}", .ticks = 54},
        {.op = O::Options, .send = "?O", .reply = "{options}", .ticks = 54},
        {.op = O::OrlakOn, .send = "!H4H"},
        {.op = O::OrlakOff, .send = "!H4L"},
        {.op = O::InjectOpen, .send = "!H1H"},
        {.op = O::InjectPause, .send = "!HC9"},
        {.op = O::InjectReload, .send = "!H3L"},
        {.op = O::GoldTrapHeater, .send = "!G0{hl}", .reply = ",G", .ticks = 54},
        {.op = O::GoldTrapCooler, .send = "!G5{hl}", .reply = ",G", .ticks = 54},
        {.op = O::ArgonOn, .send = "!G2L", .reply = "G", .ticks = 54},
        {.op = O::ArgonOff, .send = "!G2H", .reply = "G", .ticks = 54},
    };
    return steps;
}

const QList<AnalyserModelInfo>& models() {
    // The first row also serves types that have no row, so it must stay first. An entry in steps
    // replaces the common one whole, not field by field: one that leaves out the reply awaits
    // nothing, even if the common entry does.
    static const QList<AnalyserModelInfo> list{
        {.type = mtAtomicAbsorption, .name = "Atomic Absorption"},
        {.type = mtBrandolin,
         .name = "Brandolin",
         .flag = SignalFlag::OverRange,
         .fixedMode = 0x20, // always emission
         .lampCheck = true,
         .modulation = true},
        {.type = mtCorvath,
         .name = "Corvath",
         .flag = SignalFlag::BubbleAlarm,
         .corvPipework = true,
         .steps = {{.op = O::ResetGport, .send = "!G06", .reply = "G", .ticks = 18}}},
        {.type = mtOstrel, .name = "Ostrel", .flag = SignalFlag::BubbleAlarm},
        {.type = mtKD,
         .name = "Keldermont",
         .gasBitsSwapped = true,
         .injector = true,
         .steps = {{.op = O::ResetGport, .send = "!G48", .reply = "G", .ticks = 18},
                   {.op = O::StartUp, .send = "!G48"},
                   {.op = O::StartInjector, .send = "!HC1"},
                   {.op = O::Idle, .send = "!H01"},
                   {.op = O::PowerOff, .send = "!H00"}}},
        {.type = mtAA_V3, .name = "Atomic Absorption V3", .frames = false},
    };
    return list;
}

// Both ends are included: 0x60 to 0x69 gives the ten codes "O60" to "O69". The digits are turned
// to upper case because QString::number writes lower case, and they are not padded, so a number
// below 0x10 would give a single digit.
QStringList optionCodes(int from, int to) {
    QStringList o;
    for (int i = from; i <= to; ++i)
        o << QStringLiteral("O") + QString::number(i, 16).toUpper();
    return o;
}

} // namespace

const AnalyserModelInfo& AnalyserModelOf(TTavorineType type) {
    for (const AnalyserModelInfo& m : models())
        if (m.type == type)
            return m;
    // A type without a row is treated as Atomic Absorption, so callers get a usable row and need
    // no check.
    return models().first();
}

const AnalyserStep* AnalyserStepOf(TTavorineType type, AnalyserOp op) {
    // The model's entries come first so that they win: ResetGport gives "!G06" for Corvath and
    // "!G48" for Keldermont, but the common "!G3L" for Ostrel.
    for (const AnalyserStep& s : AnalyserModelOf(type).steps)
        if (s.op == op)
            return &s;
    for (const AnalyserStep& s : commonSteps())
        if (s.op == op)
            return &s;
    // Reached for StartUp, StartInjector, Idle and PowerOff on models other than Keldermont, so
    // callers must test the result before using it.
    return nullptr;
}

// In the order the identification lists them. Rows that share an answer to
// "?I" are told apart by "?O": the option lists are asked in this order, and
// the row without options is the model that does not answer.
const QList<AnalyserIdentity>& AnalyserIdentities() {
    // "IF0" followed by "O63" means Keldermont, "IF0" followed by "OE5" means Corvath, and "IF0"
    // with no answer to "?O" means Ostrel. Keldermont has a second row, as "IE0" names it without
    // options.
    static const QList<AnalyserIdentity> ids{
        {.id = "I50", .type = mtAtomicAbsorption},
        {.id = "I00", .type = mtBrandolin, .topSignal70 = 3000},
        {.id = "IF0", .options = optionCodes(0x60, 0x69), .type = mtKD},
        {.id = "IF0", .options = optionCodes(0xE0, 0xFF), .type = mtCorvath},
        {.id = "IF0", .type = mtOstrel},
        {.id = "IE0", .type = mtKD},
        {.id = "I60", .type = mtAA_V3},
    };
    return ids;
}

} // namespace tav
