#pragma once
#include "instruments/DialectFields.h"
#include "records/TVTypesLib.h"

#include <QStringList>

#include <QList>
#include <QString>

// The analyser's dialect as data: for every operation the command text, the
// reply awaited after it and the time-out in 55 ms ticks; per model the
// entries that differ and the few traits that change how the driver reads
// the line. The driver's one send-and-wait routine (TTavorineInst::Perform)
// looks an operation up here; no command text lives in the driver.
//
// Command and reply texts carry named fields in braces: {value} two or more
// upper-case hexadecimal digits, {hl} "H" (on) or "L" (off), {gas} the gas line.
//
// Adding a model: one AnalyserModelInfo row in kModels (AnalyserDialect.cpp),
// the steps it does differently, and a row in the identification table when
// the analyser names itself in a new way.
namespace tav {

enum class AnalyserOp {
    Reset,          // "!Z00", answered with the firmware version
    StartUp,        // after a reset with the power on (Keldermont gas unit home)
    StartInjector,  // Keldermont: injector to its start
    Idle,           // sent last by SetIdle
    PowerOff,       // sent by TurnOffInstrument before the port closes
    OpenGas,
    CloseGas,
    Pump1Speed,
    Pump2Speed,
    PrimaryCurrent,
    BoostCurrent,
    PulsedFrequency,
    DutyCycle,
    Q,
    ModeGain,
    Status,         // "?A"; the status byte itself is taken by the data handler
    ReadPrimary,    // queries answered through the data handler: nothing awaited here
    ReadBoost,
    ReadFrequency,
    ReadDutyCycle,
    ReadQ,
    ReadModeGain,
    SampleValve,    // hydride / Keldermont sampling valve
    CorvValve1,
    CorvValve2,
    CorvValve3,
    CorvValve4,
    BubbleBoard,    // bubble board command byte (valve 5, alarm reset)
    Heater,
    ResetGport,
    BubbleQuery,
    Version,
    Identify,
    Options,        // asked when the identification alone does not tell the model
    OrlakOn,
    OrlakOff,
    InjectOpen,     // the three strokes of one injection
    InjectPause,
    InjectReload,
    GoldTrapHeater,
    GoldTrapCooler,
    ArgonOn,
    ArgonOff,
};

struct AnalyserStep {
    AnalyserOp op;
    QString send = {};  // without the CR the driver adds
    QString reply = {}; // '^'-separated list; empty: nothing awaited
    int ticks = 0;
};

// How bit 15 of a signal frame is read.
enum class SignalFlag {
    None,
    OverRange,   // counted over a window; lights "Over Range" (firmware 70)
    BubbleAlarm, // lights "Bubble Alarm" when a bubble board is present (firmware 70)
};

struct AnalyserModelInfo {
    TTavorineType type;
    const char* name;
    bool frames = true;             // streams signal frames
    SignalFlag flag = SignalFlag::None;
    bool gasBitsSwapped = false;    // status bits 2 and 3 name the gases the other way round
    int fixedMode = -1;             // mode code sent whatever mode is asked; -1 none
    bool lampCheck = false;         // reads the lamp currents after a status check and a boost change
    bool modulation = false;        // sends frequency and duty cycle after a reset (firmware 70)
    bool injector = false;          // timed injections and the Keldermont gas unit
    bool corvPipework = false;      // pipework picture follows valves 1 to 3
    QList<AnalyserStep> steps = {}; // entries that replace or add to the common ones
};

// One way an analyser names itself: its answer to "?I" and, where several
// models give the same answer, its answer to "?O" ("" for a model that does
// not answer "?O").
struct AnalyserIdentity {
    QString id;
    QStringList options = {};
    TTavorineType type;
    int topSignal70 = 2000; // full scale with firmware 70
};

const AnalyserModelInfo& AnalyserModelOf(TTavorineType type);
// The model's entry for op, else the common one; nullptr when neither has one.
const AnalyserStep* AnalyserStepOf(TTavorineType type, AnalyserOp op);
const QList<AnalyserIdentity>& AnalyserIdentities();

} // namespace tav
