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

int AppendSequenceRow(TStringTable& grid, const QStringList& cells) {
    const int row = AppendRowIndex(grid);
    for (int i = 0; i < cells.size() && i + 1 < grid.ColCount(); ++i)
        grid.setCells(i + 1, row, cells[i]);
    return row;
}

TDilutorPreparation::TDilutorPreparation(TASampler& sampler, QObject* parent) : QObject(parent), s_(sampler) {}

TDilutorPreparation::Outcome TDilutorPreparation::Run(const QList<PrepStep>& steps, TStringTable& sequence,
                                                      bool* modified, bool markFirst) {
    if (busy_)
        return Outcome::Aborted; // never two preparations at once
    busy_ = true;
    failedRow_ = 0;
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
        if (step.aspirate > 0 && step.source > 0)
            ok = s_.MoveOnly(step.source);
        if (ok && s_.Running())
            ok = s_.RunDil(step.aspirate, step.diluted, pot, 'P');
        if (!s_.Running()) {
            // A cleared flag ends the dilution early: the pot holds only part of it.
            outcome = Outcome::Aborted;
            break;
        }
        if (!ok) {
            failedRow_ = step.row;
            outcome = Outcome::Failed;
            break;
        }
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
    s_.SetRunning(false);
    busy_ = false;
    return outcome;
}

void TDilutorPreparation::Abort() {
    s_.SetRunning(false);
    if (busy_ && s_.TerminateDilCmd())
        s_.AbortDil();
}

} // namespace tav
