#include "engine/prep/DilutorPrep.h"

#include "instruments/sampler/ASampler.h"
#include "platform/NumText.h"
#include "platform/StringTable.h"

namespace tav {

bool WholeNumber(const QString& text, int& value) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (QChar c : t)
        if (!c.isDigit())
            return false;
    bool ok = false;
    value = t.toInt(&ok);
    return ok;
}

bool ValidPrepPosition(const QString& text, int maxPos) {
    int p = 0;
    return WholeNumber(text, p) && p >= 1 && p <= maxPos && p <= kPrepMaxPosition;
}

namespace {
int AppendRowIndex(TStringTable& grid) {
    int last = grid.FixedRows() - 1;
    for (int row = grid.RowCount() - 1; row >= grid.FixedRows(); --row) {
        bool used = false;
        for (int col = grid.FixedCols(); col < grid.ColCount() && !used; ++col)
            used = !grid.Cells(col, row).isEmpty();
        if (used) {
            last = row;
            break;
        }
    }
    const int row = last + 1;
    const int before = grid.RowCount();
    if (grid.RowCount() < row + 2)
        grid.setRowCount(row + 2);
    if (grid.FixedCols() > 0)
        for (int r = before; r < grid.RowCount(); ++r)
            grid.setCells(0, r, QString::number(r));
    return row;
}
} // namespace

int AppendSequenceRow(TStringTable& grid, const QStringList& cells) {
    const int row = AppendRowIndex(grid);
    for (int i = 0; i < cells.size() && i + 1 < grid.ColCount(); ++i)
        grid.setCells(i + 1, row, cells[i]);
    return row;
}

namespace {
// The first step (rows in skip left out) whose pot the dilutor cannot fill, with
// the positions it can; null when it can fill them all.
const PrepStep* Unreachable(const QList<PrepStep>& steps, const TASampler& sampler, const QSet<int>& skip, int& first,
                            int& last) {
    if (!sampler.Dilutor().TargetPositions(first, last))
        return nullptr;
    for (const PrepStep& step : steps)
        if (!skip.contains(step.row) && (step.target < first || step.target > last))
            return &step;
    return nullptr;
}
} // namespace

QString CheckPrepTargets(const QList<PrepStep>& steps, const TASampler& sampler, const QString& rowLabel) {
    int first = 0, last = 0;
    const PrepStep* step = Unreachable(steps, sampler, {}, first, last);
    if (!step)
        return {};
    if (first > last)
        return rowLabel.arg(step->row) +
               QStringLiteral(": the dilutor of a CETAC fills only the tubes of its dilution rack, and the racks in use "
                              "do not hold that rack as the set-up names it; position %1 cannot be filled.")
                   .arg(step->target);
    return rowLabel.arg(step->row) +
           QStringLiteral(": the dilutor of a CETAC fills only the tubes of its dilution rack, positions %1 to %2; "
                          "position %3 is not one of them.")
               .arg(first)
               .arg(last)
               .arg(step->target);
}

TDilutorPreparation::TDilutorPreparation(TASampler& sampler, QObject* parent) : QObject(parent), s_(sampler) {}

TDilutorPreparation::Outcome TDilutorPreparation::Run(const QList<PrepStep>& steps, TStringTable& sequence,
                                                      bool* modified, bool markFirst) {
    if (busy_)
        return Outcome::Aborted; // never two preparations at once
    failedRow_ = 0;
    int first = 0, last = 0;
    if (const PrepStep* step = Unreachable(steps, s_, made_, first, last)) {
        failedRow_ = step->row;
        return Outcome::Failed;
    }
    busy_ = true;
    s_.SetRunning(true);
    Outcome outcome = Outcome::Done;
    for (const PrepStep& step : steps) {
        if (!s_.Running()) {
            outcome = Outcome::Aborted;
            break;
        }
        if (made_.contains(step.row))
            continue;
        emit rowStarted(step.row);
        int pot = step.target;
        bool ok = true;
        bool diluted = false;
        if (step.aspirate > 0 && step.source > 0)
            ok = s_.MoveOnly(step.source);
        if (ok && s_.Running())
            diluted = ok = s_.RunDil(step.aspirate, step.diluted, pot, 'P');
        if (!s_.Running()) {
            // A cleared flag ends a dilution early: the pot holds only part of it.
            // One that ran to its end all the same (a CETAC's stored program
            // cannot be stopped) is in its pot: its row is entered, so that a
            // second start does not fill that pot again.
            if (diluted)
                enter(step, sequence, modified, markFirst);
            outcome = Outcome::Aborted;
            break;
        }
        if (!ok) {
            failedRow_ = step.row;
            outcome = Outcome::Failed;
            break;
        }
        enter(step, sequence, modified, markFirst);
    }
    s_.SetRunning(false);
    busy_ = false;
    return outcome;
}

void TDilutorPreparation::enter(const PrepStep& step, TStringTable& sequence, bool* modified, bool markFirst) {
    QStringList cells = step.cells;
    if (markFirst && !anyMade_) {
        while (cells.size() < 5)
            cells << QString();
        cells[4] = QStringLiteral("New Cal");
    }
    const int seqRow = AppendSequenceRow(sequence, cells);
    if (modified)
        *modified = true;
    made_.insert(step.row);
    anyMade_ = true;
    emit rowMade(step.row, seqRow);
}

void TDilutorPreparation::Abort() {
    s_.SetRunning(false);
    if (busy_ && s_.TerminateDilCmd())
        s_.AbortDil();
}

} // namespace tav
