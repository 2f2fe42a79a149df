#pragma once
#include "instruments/InstrumentTypes.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// What a command does to the Keldermont gas unit picture, and which picture
// it shows next: both are tables.
//
// The command table names, per command, what it changes: a gold trap's
// status, the argon lines, the blocking cross, the valve command that
// chooses the picture, or a return to the start. A row may apply to one kind
// of unit only; the first row that fits wins, so a unit's own row stands
// before the row for any unit.
//
// The picture tables, one per kind of unit. A row applies to a new command following one of the listed previous
// commands (an empty list: whatever came before); it names the next picture
// for certain pictures on show, and the picture for any other one.
namespace tav {

struct GasUnitTransition {
    QString cmd;
    QStringList prev = {};
    QList<QPair<int, int>> from = {}; // picture on show -> next picture
    int otherwise = -1;               // next picture for any other; -1 keeps the one on show
    int idleTrap = 0;                 // flip-flop: the gold trap (1 or 2) this switch idles
};

const QList<GasUnitTransition>& GasUnitTransitions(TGasUnitType type);

enum class GasUnitEffect {
    Trap1,   // value: the first trap's TGoldTrapStatus
    Trap2,   // value: the second trap's
    Argon,   // value: 1 argon flows, 0 off
    Block,   // value: 1 the blocking cross shows
    Command, // the command chooses the next picture
    Reset,   // back to the first picture, traps idle, argon on
};

struct GasUnitCommand {
    QString cmd;
    std::optional<TGasUnitType> unit = std::nullopt; // only on this kind of unit
    GasUnitEffect effect;
    int value = 0;
};

const QList<GasUnitCommand>& GasUnitCommands();
// The row for cmd on a unit of that kind; null when the command changes nothing.
const GasUnitCommand* GasUnitCommandOf(TGasUnitType type, const QString& cmd);

// The next picture for cmd after prev while picture current is on show; idleTrap
// (when given) receives the trap the row idles, 0 for none.
int NextGasUnitPicture(TGasUnitType type, const QString& cmd, const QString& prev, int current, int* idleTrap = nullptr);

} // namespace tav
