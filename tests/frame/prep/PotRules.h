#pragma once
// The rules of a slot's preparations as a chemist holds them, from what can be
// seen: what the dilutor did to each position (the ledger), the sequence's
// rows, which rows the run executed and which the user wrote by hand. Knows
// nothing of how the preparations decide.
#include "sim/ledger/PotLedger.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cmath>

namespace tav::test {

struct PotRulesInput {
    const sim::PotLedger* ledger = nullptr;
    QList<QStringList> rows;      // the sequence's rows: Pos, Runs, Type, Name / Conc, ID / Action
    int executed = 0;             // rows 1..executed the run executed
    QList<QStringList> asRun;     // those rows as they were when run
    QList<QStringList> userRows;  // rows as the user wrote them by hand (any cells equal: the user's)
    int methodStandards = 0;      // standards the method has
    // The last preparation: the rows before it and the pots it filled.
    bool afterPrep = false;
    QList<QStringList> before;
    QSet<int> filled;
    bool oneStandardDialog = false; // the last preparation made the one standard of its dialog
    bool standards = false;         // the last preparation was of standards
    QStringList asked;              // what the last preparation asked and said, in order
};

namespace potrules {
inline QString Cell(const QStringList& r, int i) { return i < r.size() ? r[i].trimmed() : QString(); }
inline bool IsCal(const QStringList& r) { return Cell(r, 2) == QLatin1String("Cal"); }
inline bool IsSample(const QStringList& r) { return Cell(r, 2) == QLatin1String("Sample"); }
inline bool IsNewCal(const QStringList& r) { return IsCal(r) && Cell(r, 4) == QLatin1String("New Cal"); }
// A standard's concentration as its row names it: a number, or 0 for a blank.
inline bool ConcOf(const QStringList& r, double& c) {
    const QString n = Cell(r, 3);
    if (n.startsWith(QLatin1String("Blank"))) {
        c = 0;
        return true;
    }
    bool ok = false;
    c = n.toDouble(&ok);
    return ok;
}
inline QString Name(const QStringList& r) {
    return QStringList{Cell(r, 0), Cell(r, 2), Cell(r, 3), Cell(r, 4)}.join(u'/');
}
inline bool Near(double a, double b) { return std::fabs(a - b) <= 1e-3 * std::max(1.0, std::fabs(b)); }
} // namespace potrules

// Empty when every rule holds; else the first one broken, in words.
inline QString CheckPots(const PotRulesInput& in) {
    using namespace potrules;
    const sim::PotLedger& L = *in.ledger;
    auto user = [&in](const QStringList& r) {
        for (const QStringList& u : in.userRows)
            if (Cell(u, 0) == Cell(r, 0) && Cell(u, 2) == Cell(r, 2) && Cell(u, 3) == Cell(r, 3))
                return true;
        return false;
    };
    const QList<QStringList>& rows = in.rows;
    // Rows the run executed never change.
    for (int i = 0; i < in.executed && i < in.asRun.size(); ++i)
        if (i >= rows.size() || rows[i] != in.asRun[i])
            return QStringLiteral("row %1, which the run executed, changed to \"%2\"")
                .arg(i + 1)
                .arg(i < rows.size() ? Name(rows[i]) : QString());
    // Each row still to run measures what its pot holds.
    for (int i = in.executed; i < rows.size(); ++i) {
        const QStringList& r = rows[i];
        if (user(r) || !(IsCal(r) || IsSample(r)))
            continue;
        const int pot = Cell(r, 0).toInt();
        if (IsCal(r)) {
            double want = 0, held = 0;
            if (!ConcOf(r, want) || !L.StandardIn(pot, held) || !Near(held, want))
                return QStringLiteral("row %1 \"%2\" measures position %3, which holds %4")
                    .arg(i + 1)
                    .arg(Name(r))
                    .arg(pot)
                    .arg(L.Describe(pot));
        } else if (L.SampleIn(pot) != Cell(r, 4)) {
            return QStringLiteral("row %1 \"%2\" measures position %3, which holds %4")
                .arg(i + 1)
                .arg(Name(r))
                .arg(pot)
                .arg(L.Describe(pot));
        }
    }
    // The calibrations: from a "New Cal" to the next (Cal rows before the first
    // one make one of their own). Each standard, by concentration, once in a
    // calibration that has rows still to run, the rows run in it counted (a row
    // the user wrote by hand is the user's: see the fixed cases for those); no
    // standard of it after one of the samples still to run in it.
    struct Calib {
        int first = 0;
        QList<int> cals, samples;
    };
    // The user's own moves and cuts stand until a preparation lays the rows out
    // again: the calibrations are judged once one has written rows.
    if (!in.afterPrep)
        return {};
    const bool laidOut = in.rows != in.before;
    QList<Calib> calibs;
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList& r = rows[i];
        if (IsNewCal(r) || (IsCal(r) && calibs.isEmpty()))
            calibs << Calib{i, {}, {}};
        if (calibs.isEmpty())
            continue;
        if (IsCal(r))
            calibs.last().cals << i;
        else if (IsSample(r))
            calibs.last().samples << i;
    }
    for (const Calib& c : calibs) {
        if (!laidOut)
            break;
        bool toRun = false;
        for (int i : c.cals)
            toRun = toRun || i >= in.executed;
        if (!toRun)
            continue;
        QList<std::pair<double, int>> seen;
        for (int i : c.cals) {
            double conc = 0;
            if (!ConcOf(rows[i], conc))
                continue;
            for (const auto& [other, at] : seen)
                if (Near(other, conc) && !user(rows[i]) && !user(rows[at]) && i >= in.executed)
                    return QStringLiteral("standard %1 is measured twice in one calibration: rows %2 \"%3\" and %4 "
                                          "\"%5\"")
                        .arg(conc)
                        .arg(at + 1)
                        .arg(Name(rows[at]))
                        .arg(i + 1)
                        .arg(Name(rows[i]));
            seen << std::pair{conc, i};
        }
        for (int s : c.samples)
            for (int i : c.cals)
                if (i > s && i >= in.executed && s >= in.executed && !user(rows[i]) && !user(rows[s]))
                    return QStringLiteral("row %1 \"%2\" of a calibration stands after the sample row %3 \"%4\"")
                        .arg(i + 1)
                        .arg(Name(rows[i]))
                        .arg(s + 1)
                        .arg(Name(rows[s]));
    }
    // The standards one dialog made are one calibration: no "New Cal" between their rows.
    if (in.standards && laidOut) {
        int calOf = -1;
        for (int k = 0; k < calibs.size(); ++k)
            for (int i : calibs[k].cals) {
                if (i < in.executed || user(rows[i]) || !in.filled.contains(Cell(rows[i], 0).toInt()))
                    continue;
                double held = 0, named = 0;
                if (!L.StandardIn(Cell(rows[i], 0).toInt(), held) || !ConcOf(rows[i], named))
                    continue;
                if (calOf >= 0 && calOf != k)
                    return QStringLiteral("the standards of one dialog are in two calibrations, from rows %1 \"%2\" "
                                          "and %3 \"%4\"")
                        .arg(calibs[calOf].first + 1)
                        .arg(Name(rows[calibs[calOf].first]))
                        .arg(calibs[k].first + 1)
                        .arg(Name(rows[calibs[k].first]));
                calOf = k;
            }
    }
    // A method of one standard: the one standard of a dialog is a calibration of its own,
    // unless it went into the pot of a standard of a calibration (made again there, run or not).
    bool madeAgain = false;
    for (int i = 0; i < in.before.size(); ++i)
        madeAgain = madeAgain || (IsCal(in.before[i]) && in.filled.contains(Cell(in.before[i], 0).toInt()));
    if (in.methodStandards == 1 && laidOut && in.oneStandardDialog && !madeAgain)
        for (const Calib& c : calibs) {
            bool written = false;
            QList<double> concs;
            for (int i : c.cals) {
                double conc = 0;
                if (i < in.executed || user(rows[i]))
                    continue;
                written = written || in.filled.contains(Cell(rows[i], 0).toInt());
                if (ConcOf(rows[i], conc) && !concs.contains(conc))
                    concs << conc;
            }
            if (written && concs.size() > 1)
                return QStringLiteral("the method has one standard, and the calibration from row %1 \"%2\" holds %3")
                    .arg(c.first + 1)
                    .arg(Name(rows[c.first]))
                    .arg(concs.size());
        }
    // What the last preparation filled has its row still to run, once.
    for (int pot : in.filled) {
        double conc = 0;
        const bool made = L.StandardIn(pot, conc) || !L.SampleIn(pot).isEmpty();
        int n = 0, any = 0;
        for (int i = in.executed; i < rows.size(); ++i) {
            n += Cell(rows[i], 0).toInt() == pot && !user(rows[i]) ? 1 : 0;
            any += Cell(rows[i], 0).toInt() == pot ? 1 : 0;
        }
        // Before the dispense the user was asked about every row still to run at
        // the position, whoever wrote it: Yes took them out.
        if (made && (n > 1 || any != 1))
            return QStringLiteral("position %1, filled by the last preparation, has %2 rows still to run")
                .arg(pot)
                .arg(any);
    }
    // A preparation's row still to run before it, its pot left as it was, stays
    // (a standard of the same concentration filled in its place aside).
    auto countOf = [&](const QList<QStringList>& list, int from, const QStringList& r) {
        int n = 0;
        for (int i = from; i < list.size(); ++i)
            n += Cell(list[i], 0) == Cell(r, 0) && Cell(list[i], 2) == Cell(r, 2) && Cell(list[i], 3) == Cell(r, 3);
        return n;
    };
    for (int i = in.executed; i < in.before.size(); ++i) {
        const QStringList& r = in.before[i];
        // A pot emptied at an answer and not filled again has nothing to measure.
        if (user(r) || !(IsCal(r) || IsSample(r)) || in.filled.contains(Cell(r, 0).toInt()) ||
            !L.Holds(Cell(r, 0).toInt()))
            continue;
        if (countOf(rows, in.executed, r) > 0)
            continue;
        bool replaced = false;
        double conc = 0, other = 0;
        // (or entered again from the pot that holds it, at an answer)
        if (IsCal(r) && ConcOf(r, conc))
            for (int i2 = in.executed; i2 < rows.size(); ++i2)
                replaced = replaced || (IsCal(rows[i2]) && ConcOf(rows[i2], other) && Near(other, conc) &&
                                        L.StandardIn(Cell(rows[i2], 0).toInt(), other) && Near(other, conc));
        if (!replaced)
            return QStringLiteral("the row \"%1\" was lost by the last preparation").arg(Name(r));
    }
    // A standard the run measured in the calibration it is in (since its "New Cal")
    // made again joins it only as it starts again: the rows it measured that stand
    // again after the rows run were named to the user first.
    if (in.standards && laidOut) {
        int from = -1;
        for (int i = 0; i < in.executed && i < rows.size(); ++i)
            if (IsNewCal(rows[i]) || (IsCal(rows[i]) && from < 0))
                from = i;
        QSet<QString> ranPos;
        QList<double> ranConcs;
        for (int i = std::max(from, 0); from >= 0 && i < in.executed && i < rows.size(); ++i) {
            double c = 0;
            if (!IsCal(rows[i]))
                continue;
            ranPos.insert(Cell(rows[i], 0));
            if (ConcOf(rows[i], c))
                ranConcs << c;
        }
        auto ranConc = [&](double c) {
            for (double r : ranConcs)
                if (Near(r, c))
                    return true;
            return false;
        };
        for (const Calib& c : calibs)
            for (int i : c.cals) {
                const int pot = Cell(rows[i], 0).toInt();
                double held = 0;
                if (i < in.executed || user(rows[i]) || !in.filled.contains(pot) || !L.StandardIn(pot, held) ||
                    !(ranConc(held) || ranPos.contains(Cell(rows[i], 0))))
                    continue;
                for (int j : c.cals) {
                    const QStringList& r = rows[j];
                    if (j < in.executed || user(r) || in.filled.contains(Cell(r, 0).toInt()) ||
                        !ranPos.contains(Cell(r, 0)) || countOf(rows, in.executed, r) <= countOf(in.before, in.executed, r))
                        continue;
                    const QString named = QStringLiteral("\"%1 Cal %2\"").arg(Cell(r, 0), Cell(r, 3));
                    bool told = false;
                    for (const QString& q : in.asked)
                        told = told || q.contains(named);
                    if (!told)
                        return QStringLiteral("row %1 \"%2\", measured by the run, stands again with the standard made "
                                              "again at position %3, and no question named it")
                            .arg(j + 1)
                            .arg(Name(r))
                            .arg(pot);
                }
            }
    }
    // A calibration of one standard only where the method has one, while a row
    // still to run measures another standard still in its pot (one the run has
    // measured belongs to a calibration of its own).
    if (in.methodStandards > 1 && laidOut && in.oneStandardDialog)
        for (const Calib& c : calibs) {
            bool written = false;
            QList<double> concs;
            for (int i : c.cals) {
                double conc = 0;
                // The calibration the dialog made: a row of its own at a pot it filled. A row the
                // user wrote at that pot is the user's, whatever it names.
                written = written || (i >= in.executed && !user(rows[i]) && in.filled.contains(Cell(rows[i], 0).toInt()));
                if (ConcOf(rows[i], conc) && !concs.contains(conc))
                    concs << conc;
            }
            if (!written || concs.size() != 1)
                continue;
            for (int i2 = in.executed; i2 < rows.size(); ++i2) {
                const QStringList& r = rows[i2];
                const int pot = Cell(r, 0).toInt();
                double held = 0, named = 0;
                if (IsCal(r) && !user(r) && ConcOf(r, named) && L.StandardIn(pot, held) && Near(held, named) &&
                    !Near(held, concs[0]))
                    return QStringLiteral("row %1 \"%2\" starts a calibration of one standard; the standard of "
                                          "\"%3\" is in its pot")
                        .arg(c.first + 1)
                        .arg(Name(rows[c.first]))
                        .arg(Name(r));
            }
        }
    return {};
}

} // namespace tav::test
