/*
 * Holds the gas unit's rules as tables and looks them up. GasUnitCommandOf tells what a command
 * changes on a given kind of unit; for commands that choose the picture, NextGasUnitPicture then
 * finds the next one in that unit's transition table. Both scan from the top and stop at the first
 * row that fits, so row order matters wherever two rows could match. The tables are built on first
 * use and stay constant, and callers get references or pointers into them.
 */
#include "instruments/pictures/GasUnitTransitions.h"

#include "instruments/pictures/GoldTrap.h"

namespace tav {

namespace {

const QString G00 = QStringLiteral("!G00"), G18 = QStringLiteral("!G18"), G3H = QStringLiteral("!G3H"),
              G3L = QStringLiteral("!G3L"), G40 = QStringLiteral("!G40"), G4H = QStringLiteral("!G4H"),
              G4L = QStringLiteral("!G4L"), G58 = QStringLiteral("!G58"), G6H = QStringLiteral("!G6H"),
              G6L = QStringLiteral("!G6L");

// Stacked unit: sample valve (3) and gold-trap valve (4); pictures 0 to 3.
const QList<GasUnitTransition>& stack() {
    // The picture number is two bits: bit 0 is set while valve 3 is high, bit 1 while valve 4 is
    // high. From picture 3, !G3L after !G3H clears bit 0 and gives 2. Where the previous command
    // already fixes the other valve, one otherwise value is enough: !G3L after !G4H means 3 low
    // and 4 high, which is 2.
    static const QList<GasUnitTransition> t{
        {.cmd = G3L, .prev = {G3H}, .from = {{3, 2}}, .otherwise = 0},
        {.cmd = G3L, .prev = {G4L}, .otherwise = 0},
        {.cmd = G3L, .prev = {G4H}, .otherwise = 2},
        {.cmd = G3H, .prev = {G3L}, .from = {{2, 3}}, .otherwise = 1},
        {.cmd = G3H, .prev = {G4L}, .otherwise = 1},
        {.cmd = G3H, .prev = {G4H}, .otherwise = 3},
        {.cmd = G4L, .prev = {G3L}, .otherwise = 0},
        {.cmd = G4L, .prev = {G3H}, .otherwise = 1},
        {.cmd = G4L, .prev = {G4H}, .from = {{2, 0}, {3, 1}}},
        {.cmd = G4H, .prev = {G3L}, .otherwise = 2},
        {.cmd = G4H, .prev = {G3H}, .otherwise = 3},
        {.cmd = G4H, .prev = {G4L}, .from = {{0, 2}, {1, 3}}},
    };
    return t;
}

// Natural-gas unit: the stacked unit's valves and a bypass (6); pictures 0 to 5.
const QList<GasUnitTransition>& natural() {
    // Pictures 0 to 3 read as on the stacked unit; 4 and 5 show the bypass high with valve 3 low
    // or high. From picture 0 after !G3L, !G6H gives 4, then !G3H gives 5, then !G6L gives 1. A
    // pair without a row, such as !G6H after !G4H, keeps the picture on show.
    static const QList<GasUnitTransition> t{
        {.cmd = G3L, .prev = {G3H}, .from = {{3, 2}, {5, 4}}, .otherwise = 0},
        {.cmd = G3L, .prev = {G4L, G6L}, .otherwise = 0},
        {.cmd = G3L, .prev = {G4H}, .otherwise = 2},
        {.cmd = G3L, .prev = {G6H}, .otherwise = 4},
        {.cmd = G3H, .prev = {G3L}, .from = {{2, 3}, {4, 5}}, .otherwise = 1},
        {.cmd = G3H, .prev = {G4L, G6L}, .otherwise = 1},
        {.cmd = G3H, .prev = {G4H}, .otherwise = 3},
        {.cmd = G3H, .prev = {G6H}, .otherwise = 5},
        {.cmd = G4L, .prev = {G3L}, .otherwise = 0},
        {.cmd = G4L, .prev = {G3H}, .otherwise = 1},
        {.cmd = G4L, .prev = {G4H}, .from = {{2, 0}, {3, 1}}},
        {.cmd = G4H, .prev = {G3L}, .otherwise = 2},
        {.cmd = G4H, .prev = {G3H}, .otherwise = 3},
        {.cmd = G4H, .prev = {G4L, G6L}, .from = {{0, 2}, {1, 3}}},
        {.cmd = G6L, .prev = {G3L}, .from = {{4, 0}}},
        {.cmd = G6L, .prev = {G3H}, .from = {{5, 1}}},
        {.cmd = G6L, .prev = {G6H}, .from = {{4, 0}, {5, 1}}},
        {.cmd = G6H, .prev = {G3L}, .from = {{0, 4}}},
        {.cmd = G6H, .prev = {G3H}, .from = {{1, 5}}},
        {.cmd = G6H, .prev = {G4L, G6L}, .from = {{0, 4}, {1, 5}}},
    };
    return t;
}

// Flip-flop unit: whole-unit settings and a switch (6) between the two traps; pictures 0 to 3.
const QList<GasUnitTransition>& flipFlop() {
    // The four settings have no prev list, so each picks its picture whatever came before. The
    // switch then moves within the pairs 0 and 2 or 3 and 1: !G18 shows 3, !G6H turns that into 1,
    // and !G6L turns it back into 3.
    static const QList<GasUnitTransition> t{
        {.cmd = G18, .otherwise = 3, .idleTrap = 1},
        {.cmd = G58, .otherwise = 1},
        {.cmd = G40, .otherwise = 2},
        {.cmd = G00, .otherwise = 0, .idleTrap = 2},
        {.cmd = G6L, .prev = {G58}, .otherwise = 3},
        {.cmd = G6L, .prev = {G40}, .otherwise = 0},
        {.cmd = G6L, .prev = {G6H}, .from = {{1, 3}, {2, 0}}},
        {.cmd = G6H, .prev = {G18}, .otherwise = 1},
        {.cmd = G6H, .prev = {G00}, .otherwise = 2},
        {.cmd = G6H, .prev = {G6L}, .from = {{0, 2}, {3, 1}}},
    };
    return t;
}

} // namespace

const QList<GasUnitCommand>& GasUnitCommands() {
    using E = GasUnitEffect;
    // !G40 is a plain setting on the flip-flop unit and a reset on the other two, so swapping its
    // rows would reset the flip-flop unit. !G18, !G58 and !G00 have no general row and change
    // nothing on the other units.
    static const QList<GasUnitCommand> t{
        {.cmd = QStringLiteral("!G0H"), .effect = E::Trap1, .value = gtsHeat},
        {.cmd = QStringLiteral("!G0L"), .effect = E::Trap1, .value = gtsIdle},
        {.cmd = QStringLiteral("!G5L"), .effect = E::Trap1, .value = gtsIdle},
        {.cmd = QStringLiteral("!G5H"), .effect = E::Trap1, .value = gtsCool},
        {.cmd = QStringLiteral("!G7H"), .effect = E::Trap2, .value = gtsHeat},
        {.cmd = QStringLiteral("!G7L"), .effect = E::Trap2, .value = gtsIdle},
        {.cmd = QStringLiteral("!G1L"), .effect = E::Trap2, .value = gtsIdle},
        {.cmd = QStringLiteral("!G1H"), .effect = E::Trap2, .value = gtsCool},
        {.cmd = QStringLiteral("!G2H"), .effect = E::Argon, .value = 0},
        {.cmd = QStringLiteral("!G2L"), .effect = E::Argon, .value = 1},
        // The stacked unit's valve 6 blocks a line; the others switch with it.
        {.cmd = G6H, .unit = gutStack, .effect = E::Block, .value = 0},
        {.cmd = G6H, .effect = E::Command},
        {.cmd = G6L, .unit = gutStack, .effect = E::Block, .value = 1},
        {.cmd = G6L, .effect = E::Command},
        {.cmd = G40, .unit = gutFlipFlop, .effect = E::Command},
        {.cmd = G40, .effect = E::Reset},
        {.cmd = G3L, .effect = E::Command},
        {.cmd = G3H, .effect = E::Command},
        {.cmd = G4L, .effect = E::Command},
        {.cmd = G4H, .effect = E::Command},
        {.cmd = G18, .unit = gutFlipFlop, .effect = E::Command},
        {.cmd = G58, .unit = gutFlipFlop, .effect = E::Command},
        {.cmd = G00, .unit = gutFlipFlop, .effect = E::Command},
    };
    return t;
}

// The match is exact and case-sensitive. The pointer refers to a row of the static table, so the
// caller must not delete it.
const GasUnitCommand* GasUnitCommandOf(TGasUnitType type, const QString& cmd) {
    for (const GasUnitCommand& row : GasUnitCommands())
        if (row.cmd == cmd && (!row.unit || *row.unit == type))
            return &row;
    return nullptr;
}

const QList<GasUnitTransition>& GasUnitTransitions(TGasUnitType type) {
    switch (type) {
    case gutNatural: return natural();
    case gutFlipFlop: return flipFlop();
    case gutStack: break;
    }
    return stack();
}

int NextGasUnitPicture(TGasUnitType type, const QString& cmd, const QString& prev, int current, int* idleTrap) {
    // Cleared first so that a command without a row reports no trap.
    if (idleTrap)
        *idleTrap = 0;
    for (const GasUnitTransition& row : GasUnitTransitions(type)) {
        if (row.cmd != cmd || (!row.prev.isEmpty() && !row.prev.contains(prev)))
            continue;
        if (idleTrap)
            *idleTrap = row.idleTrap;
        for (const auto& [shown, next] : row.from)
            if (shown == current)
                return next;
        // The first matching row decides even when none of its pairs fits the picture on show;
        // later rows are not tried.
        return row.otherwise >= 0 ? row.otherwise : current;
    }
    return current;
}

} // namespace tav
