#pragma once
// What the simulated 46.440's dilutor was told, read back from its commands, and
// what the run stored.
#include "RunHarness.h"

#include <QString>
#include <QStringList>

#include <ostream>

// Failures show texts as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tav::test {

// Name, ID and message of every stored record, in order ("Hot|AD ID1|Extrapolated");
// withPos: the position it was read at after them.
inline QStringList storedRows(const RunSlot& s, bool withPos = false) {
    QStringList l;
    for (const auto& r : s.sink.records)
        l << r->rName.str() + QLatin1Char('|') + r->rID.str() + QLatin1Char('|') + r->rError.str() +
                 (withPos ? QLatin1Char('|') + r->rAsPos.str() : QString());
    return l;
}

// The number between the brackets of "move_xy(12)\r"; -1 where there is none.
inline int positionIn(const QString& command) {
    const qsizetype open = command.indexOf(QLatin1Char('('));
    const qsizetype close = command.indexOf(QLatin1Char(')'));
    bool ok = false;
    const int p = open >= 0 && close > open ? command.mid(open + 1, close - open - 1).toInt(&ok) : -1;
    return ok ? p : -1;
}

// "from>into" of every sample the dilutor put into a pot: drawn where the probe
// went before the sample's aspiration, put where it went before its dispense.
inline QStringList dilutionsSeen(const QStringList& commands) {
    QStringList seen;
    int at = -1, from = -1;
    for (const QString& c : commands) {
        if (c.startsWith(QLatin1String("move_xy(")))
            at = positionIn(c);
        else if (c.startsWith(QLatin1String("syringe_aspirate(2000,")))
            from = at;
        else if (c.startsWith(QLatin1String("syringe_dispense(2000,")) && from >= 0) {
            seen << QString::number(from) + QLatin1Char('>') + QString::number(at);
            from = -1;
        }
    }
    return seen;
}

} // namespace tav::test
