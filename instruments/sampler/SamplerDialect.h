#pragma once
#include "instruments/DialectFields.h"
#include "instruments/sampler/SamplerTypes.h"
#include "platform/serial/SerialPort.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The autosampler dialects as data: per dialect the text of each operation's
// commands, the replies awaited after them and the time-out in 55 ms ticks.
// Models of one dialect differ only by the few entries of SamplerModel.
//
// Command templates carry named fields in braces ("move_xy({pos})\r"); Expand
// fills them in one pass, so an inserted value is never read as a field.
namespace tav {

enum class SamplerOp {
    Initialise,   // start the homing ("I\r", "reset\r")
    PositionRead, // 46.440 series: ask the position after a reset
    Home,         // go to the home position
    HomeRack,     // 46.440 series with racks: home over position 1
    HomePoll,     // 46.110: ask whether home
    QueryHome,    // single-letter: "H\r", awaiting home or error
    Status,       // single-letter: probe state "S", "W" or "E"
    Where,        // single-letter: the position the arm stands at
    Locate,       // 46.110: where the arm stands before it moves; its one answer ends the wait
    Lower,        // single-letter probe down
    Raise,        // single-letter probe up
    LowerPoll,    // 46.110: wait for "probe down"
    RaisePoll,    // 46.110: wait for "probe up"
    ValveInner,
    ValveOuter,
    MoveTo,       // move to a position text (and lower where the dialect does)
    MoveToStd,    // CETAC standard
    MoveToTube,   // CETAC rack tube
    MoveToRack,   // 46.440 series rack position
    MoveOnly,     // move without lowering (46.330)
    MoveRaw,      // the string form of MoveToPosition
    LowerTo,      // probe to a depth
    RaiseTo,      // probe up to a height
    Wash,
    WashRack,     // 46.440 series with racks
    WashDepth,    // 46.440 series: lower into the wash
    MoveZ,        // 46.440 series: probe to a height, confirmed by "OK" (dilutor steps)
    Gain,         // 46.330 gain position
    ArrivalPoll,  // 46.330 status poll
    WakeUp,
    SetMat,
    SetRack,
    PumpStart,
    PumpStop,
    RelayWrite,
    RelayRead,
};

// How the wait after a step compares what arrives.
enum class ReplyMatch {
    None,   // nothing awaited
    Any,    // one of a '^' list, with case, anywhere in the stream
    Text,   // one text without case, anywhere in the stream
    Line,   // one whole line (ended by CR or LF), with case
    Answer, // the first whole line: the text (with case) or, when another, no match
};

struct SamplerStep {
    SamplerOp op;
    QStringList send; // templates, sent one after another
    ReplyMatch match = ReplyMatch::None;
    QString replies = {};  // awaited after the last command
    int ticks = 0;
};

enum class DialectKind { SingleLetter, Stepper, Cetac, Call };

// The dilutor a dialect's samplers drive: none, a stored program the sampler
// runs (CETAC), or a syringe moved step by step (the 46.440 series: the
// sampler's own syringe or a separate pump).
enum class SamplerDilutor { None, Program, Syringe };

struct SamplerDialect {
    DialectKind kind;
    const char* name;
    SerialSettings port;
    QString depth = {};          // probe depth set with the model ("" keeps the current one)
    QString replies = {};   // the reply list of moves and probe moves
    // Arrival polling (46.330): the poll command, the busy answer and the list
    // that replaces `replies` after the first busy answer.
    QString pollCommand = {};
    QString busyReply = {};
    QString busyReplies = {};
    // Fixed positions, as the arrival check names them.
    QString homeAt = {}, washAt = {}, gainAt = {};
    int arrivalRetries = 20; // retries of a failed arrival (21 attempts)
    int homeRetries = 20;    // retries of a failed homing
    int polls = 21;          // inner polls of the single-letter dialect
    bool lowerToTrayDepth = false; // the probe always goes to the tray's depth (position text 0)
    bool washPump = false;         // a rinse pump may run in the wash; it stops before the probe rises
    bool speedPresets = false;     // takes the stepper speed presets (ProbeSpeedCommands)
    bool sendsRacks = false;       // rack sizes go to the sampler (up to its model's racks)
    SamplerDilutor dilutor = SamplerDilutor::None;
    QList<SamplerStep> steps = {};
};

struct SamplerModel {
    TSamplerTypes type;
    const SamplerDialect* dialect;
    int settleTicks = 0;       // 46.440 series: plain wait after "reset"
    bool pumpByRelay = false;  // 46.440: rinse pump on relay 'a'
    int racks = 4;             // racks besides the standards
    bool rawMove = true;       // has the string form of MoveToPosition
    // Single-letter models: the 46.220 tells its probe state when asked ("P");
    // the 46.110 is polled until homing or a probe move is confirmed.
    bool asksState = false;
    QList<SamplerStep> steps = {}; // entries that replace the dialect's
};

const SamplerModel& ModelOf(TSamplerTypes type);
// The model's entry for op, else the dialect's; nullptr when neither has one.
const SamplerStep* StepOf(TSamplerTypes type, SamplerOp op);

// The 46.440-series stepper settings of a speed preset, in sending order.
QStringList ProbeSpeedCommands(TProbeSpeed speed);

} // namespace tav
