#pragma once
#include "instruments/InstrumentTypes.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Which picture the Keldermont gas unit shows next: one table per kind of
// unit. A row applies to a new command following one of the listed previous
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

// The next picture for cmd after prev while picture current is on show; idleTrap
// (when given) receives the trap the row idles, 0 for none.
int NextGasUnitPicture(TGasUnitType type, const QString& cmd, const QString& prev, int current, int* idleTrap = nullptr);

} // namespace tav
