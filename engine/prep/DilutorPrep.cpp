#include "engine/prep/DilutorPrep.h"

#include "instruments/sampler/ASampler.h"
#include "instruments/sampler/SamplerDialect.h"
#include "platform/NumText.h"
#include "platform/StringTable.h"

#include <cstdlib>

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

// Flush volumes the set-up offers (ml): each diluent stroke sends this much to
// waste first, so it must leave part of a stroke for the pot.
constexpr int kMinFlush = 1;
constexpr int kMaxFlush = 5;

struct Refusal {
    int row = 0;        // the step refused (the first one for a setting)
    QString text;       // empty: none
    bool named = false; // text follows the row's name
};

// What the sampler's dilutor refuses in steps before anything moves.
Refusal RefusalOf(const QList<PrepStep>& steps, const TASampler& sampler) {
    if (steps.isEmpty())
        return {};
    int first = 0, last = 0;
    if (sampler.Dilutor().TargetPositions(first, last)) {
        // A CETAC's program fills the next tube of its range: only its dilution rack.
        for (const PrepStep& step : steps) {
            if (step.target >= first && step.target <= last)
                continue;
            if (first > last)
                return {step.row,
                        QStringLiteral(": the dilutor of a CETAC fills only the tubes of its dilution rack, and the racks "
                                       "in use do not hold that rack as the set-up names it; position %1 cannot be filled.")
                            .arg(step.target),
                        true};
            return {step.row, QStringLiteral(": the dilutor of a CETAC fills only the tubes of its dilution rack, "
                                             "positions %1 to %2; position %3 is not one of them.")
                                  .arg(first)
                                  .arg(last)
                                  .arg(step.target),
                    true};
        }
        return {};
    }
    if (ModelOf(sampler.SamplerType()).dialect->dilutor != SamplerDilutor::Syringe)
        return {};
    // A syringe dilutor flushes at the priming position before every stroke of
    // diluent: a flush of nothing fails there once the sample is in the pot.
    const int flush = sampler.Dilutor().ExtraVolume();
    if (flush < kMinFlush || flush > kMaxFlush)
        return {steps.first().row,
                QStringLiteral("The dilutor's flush volume is %1 ml; it must be %2 to %3 ml. Set it in the set-up.")
                    .arg(flush)
                    .arg(kMinFlush)
                    .arg(kMaxFlush)};
    // Every stroke of diluent flushes first, and the stock or sample is taken in
    // one stroke: what the syringe cannot do is refused here, not after the probe
    // has gone to the stock.
    const TDilutor& dilutor = sampler.Dilutor();
    const QString syringe = dilutor.SyringeSize();
    switch (dilutor.DilutionFit(0, 0)) {
    case SyringeDilutionFault::UnknownSyringe:
        return {steps.first().row, QStringLiteral("The dilutor's syringe size \"%1\" is not one it knows; set it in the "
                                                  "set-up.")
                                       .arg(syringe)};
    case SyringeDilutionFault::FlushFillsStroke:
        return {steps.first().row,
                QStringLiteral("The dilutor's flush volume of %1 ml takes the whole stroke of its %2 syringe: nothing "
                               "would be left for the pot. Set a smaller flush volume in the set-up.")
                    .arg(flush)
                    .arg(syringe)};
    default:
        break;
    }
    for (const PrepStep& step : steps) {
        const QString taken = FloatToStrGeneral(step.aspirate, 7, 0);
        switch (dilutor.DilutionFit(step.aspirate, step.diluted)) {
        case SyringeDilutionFault::None:
            continue;
        case SyringeDilutionFault::SampleBeyondStroke:
            return {step.row,
                    QStringLiteral(": %1 ml is more than the dilutor's %2 syringe takes in one stroke.").arg(taken, syringe),
                    true};
        case SyringeDilutionFault::SampleTooSmall:
            return {step.row,
                    QStringLiteral(": %1 ml is less than the dilutor's %2 syringe can take.").arg(taken, syringe), true};
        default:
            return {step.row,
                    QStringLiteral(": the volume made up to, %1 ml, is less than the %2 ml taken.")
                        .arg(step.diluted)
                        .arg(taken),
                    true};
        }
    }
    // ... and rinses there after the sample: that position is no pot and no source.
    int priming = 0;
    if (!WholeNumber(sampler.Dilutor().PrimingPos(), priming) || priming < 1)
        return {}; // the wash station
    for (const PrepStep& step : steps) {
        if (step.target == priming)
            return {step.row, QStringLiteral(": position %1 is the dilutor's priming position, where it rinses and "
                                             "flushes; choose another pot.")
                                  .arg(priming),
                    true};
        if (step.aspirate > 0 && step.source == priming)
            return {step.row, QStringLiteral(": position %1, which it is taken from, is the dilutor's priming "
                                             "position, where it rinses and flushes.")
                                  .arg(priming),
                    true};
    }
    return {};
}

} // namespace

QString CheckPrepTargets(const QList<PrepStep>& steps, const TASampler& sampler, const QString& rowLabel) {
    const Refusal r = RefusalOf(steps, sampler);
    if (r.text.isEmpty())
        return {};
    return r.named ? rowLabel.arg(r.row) + r.text : r.text;
}

TDilutorPreparation::TDilutorPreparation(TASampler& sampler, QObject* parent)
    : QObject(parent), s_(sampler), pots_(own_) {}

TDilutorPreparation::TDilutorPreparation(TASampler& sampler, PrepPots& pots, QObject* parent)
    : QObject(parent), s_(sampler), pots_(pots) {}

namespace {
// The same dilution into the same pot with the same sequence row: the table row
// may have moved (a row inserted above it).
bool SameDilution(const PrepStep& a, const PrepStep& b) {
    return a.target == b.target && a.aspirate == b.aspirate && a.diluted == b.diluted &&
           (a.aspirate <= 0 || a.source == b.source) && a.cells == b.cells;
}

const QString kNewCal = QStringLiteral("New Cal");
constexpr int kTypeCell = 2, kActionCell = 4; // in PrepStep::cells (sequence columns 3 and 5)

QString CellOf(const QStringList& cells, int i) { return i < cells.size() ? cells[i] : QString(); }

// The sequence row still stands for the one entered: its position, type and
// name or concentration. Runs, an ID or an action may have been edited since.
bool SameRow(const QStringList& cells, const TStringTable& sequence, int row) {
    if (row < sequence.FixedRows() || row >= sequence.RowCount())
        return false;
    for (int i : {0, kTypeCell, 3}) {
        if (i + 1 < sequence.ColCount() && sequence.Cells(i + 1, row).trimmed() != CellOf(cells, i).trimmed())
            return false;
    }
    return true;
}
} // namespace

int TDilutorPreparation::rowOf(int pot, const TStringTable& sequence) const {
    const auto it = pots_.entered.constFind(pot);
    if (it == pots_.entered.cend() || it->seqRow == 0)
        return 0;
    if (SameRow(it->cells, sequence, it->seqRow))
        return it->seqRow;
    // Rows inserted or cut above it move it; of rows alike (one the run has
    // executed and one entered again after it) the nearest is the one.
    int found = 0;
    for (int row = sequence.FixedRows(); row < sequence.RowCount(); ++row)
        if (SameRow(it->cells, sequence, row) &&
            (found == 0 || std::abs(row - it->seqRow) <= std::abs(found - it->seqRow)))
            found = row;
    return found;
}

int TDilutorPreparation::OtherRowAt(const PrepStep& step) const {
    if (!sequence_ || sequence_->ColCount() <= kTypeCell + 1)
        return 0;
    const int own = rowOf(step.target, *sequence_);
    for (int row = sequence_->FixedRows(); row < sequence_->RowCount(); ++row)
        if (row != own && sequence_->Cells(1, row).trimmed() == CellOf(step.cells, 0).trimmed() &&
            sequence_->Cells(kTypeCell + 1, row).trimmed() == CellOf(step.cells, kTypeCell).trimmed())
            return row;
    return 0;
}

QStringList TDilutorPreparation::EnteredAgainAfterRun(const QList<PrepStep>& steps) const {
    if (!sequence_ || executed_ == 0)
        return {};
    const int block = pots_.calBlock;
    int lastRunRow = 0, place = 0;
    QList<std::pair<int, QStringList>> measured; // order, cells
    for (auto it = pots_.entered.cbegin(); it != pots_.entered.cend(); ++it) {
        if (it->block != block)
            continue;
        const int row = rowOf(it.key(), *sequence_);
        if (row > executed_ && (place == 0 || row < place))
            place = row;
        if (row > 0 && row <= executed_) {
            lastRunRow = std::max(lastRunRow, row);
            if (stillMade(it.key()))
                measured.append({it->order, it->cells});
        }
    }
    if (lastRunRow == 0)
        return {};
    // What the Run does: steps not made whose pot is free are filled, a step
    // whose pot holds its dilution with its row gone is entered again.
    bool any = false, anew = false;
    const QSet<int> made = Made(steps);
    for (const PrepStep& step : steps) {
        if (made.contains(step.row) || (pots_.pots.contains(step.target) && !inPot(step)))
            continue;
        any = true;
        const auto e = pots_.entered.constFind(step.target);
        const int row = rowOf(step.target, *sequence_);
        if (!inPot(step) && e != pots_.entered.cend() && e->block == block && row > 0 && row <= executed_)
            anew = true;
    }
    if (!any)
        return {};
    const bool continues = !anew && lastRunRow == executed_ && (place == 0 || place == executed_ + 1);
    if (continues)
        return {};
    std::stable_sort(measured.begin(), measured.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList out;
    for (const auto& m : measured) // a pot emptied to be made anew is no longer among them
        out << QStringList{CellOf(m.second, 0), CellOf(m.second, kTypeCell), CellOf(m.second, 3)}.join(u' ');
    return out;
}

QString TDilutorPreparation::SequenceRowText(int row) const {
    if (!sequence_ || row < sequence_->FixedRows() || row >= sequence_->RowCount())
        return {};
    QStringList parts;
    for (int col : {1, kTypeCell + 1, 4})
        if (col < sequence_->ColCount() && !sequence_->Cells(col, row).trimmed().isEmpty())
            parts << sequence_->Cells(col, row).trimmed();
    return parts.join(u' ');
}

bool TDilutorPreparation::stillMade(int pot) const {
    const auto it = pots_.pots.constFind(pot);
    const auto e = pots_.entered.constFind(pot);
    if (it == pots_.pots.cend() || it->partial || e == pots_.entered.cend())
        return false;
    for (int i : {0, kTypeCell, 3})
        if (CellOf(it->step.cells, i).trimmed() != CellOf(e->cells, i).trimmed())
            return false;
    return true;
}

bool TDilutorPreparation::inPot(const PrepStep& step) const {
    const auto it = pots_.pots.constFind(step.target);
    return it != pots_.pots.cend() && !it->partial && !it->finished && SameDilution(it->step, step);
}

bool TDilutorPreparation::entered(const PrepStep& step, const TStringTable* sequence) const {
    return !sequence || rowOf(step.target, *sequence) > 0;
}

QSet<int> TDilutorPreparation::Made(const QList<PrepStep>& steps) const {
    QSet<int> rows;
    for (const PrepStep& step : steps)
        if (inPot(step) && entered(step, sequence_))
            rows.insert(step.row);
    return rows;
}

QSet<int> TDilutorPreparation::Unentered(const QList<PrepStep>& steps) const {
    QSet<int> rows;
    for (const PrepStep& step : steps)
        if (inPot(step) && !entered(step, sequence_))
            rows.insert(step.row);
    return rows;
}

TDilutorPreparation::Outcome TDilutorPreparation::Run(const QList<PrepStep>& steps, TStringTable& sequence,
                                                      bool* modified, bool markFirst) {
    if (busy_)
        return Outcome::Aborted; // never two preparations at once
    failedRow_ = 0;
    finished_ = false;
    cutShort_ = {};
    // The rows are looked for in the sequence this run enters them in.
    const TStringTable* shown = sequence_;
    sequence_ = &sequence;
    const QSet<int> made = Made(steps);
    QList<PrepStep> todo, fill;
    for (const PrepStep& step : steps)
        if (!made.contains(step.row)) {
            todo << step;
            if (!inPot(step))
                fill << step;
        }
    if (const Refusal r = RefusalOf(fill, s_); !r.text.isEmpty()) {
        failedRow_ = r.row;
        sequence_ = shown;
        return Outcome::Failed;
    }
    busy_ = true;
    s_.SetRunning(true);
    Outcome outcome = Outcome::Done;
    for (const PrepStep& step : todo) {
        if (!s_.Running()) {
            outcome = Outcome::Aborted;
            break;
        }
        if (inPot(step)) {
            // Made, its row gone since: the row again, the pot as it is.
            enter(step, sequence, modified, markFirst, false);
            continue;
        }
        if (pots_.pots.contains(step.target))
            continue; // holds what an earlier start put there: not on top of it
        emit rowStarted(step.row);
        int pot = step.target;
        bool ok = true;
        bool diluted = false, reached = false;
        if (step.aspirate > 0 && step.source > 0)
            ok = s_.MoveOnly(step.source);
        if (ok && s_.Running()) {
            diluted = ok = s_.RunDil(step.aspirate, step.diluted, pot, 'P');
            reached = s_.Dilutor().PotReached(); // of this dilution only: stopped before it, the pot is as it was
        }
        if (!diluted && reached) {
            // Ended early, by Cancel or by the dilutor, after something went into
            // the pot: nothing goes into it before it has been emptied.
            cutShort_ = HeldPot{step.row, step.target, true};
            pots_.pots.insert(step.target, PrepPots::Content{step, true});
        }
        if (!s_.Running()) {
            // One that ran to its end all the same (a CETAC's stored program
            // cannot be stopped) is in its pot: its row is entered.
            if (diluted)
                enter(step, sequence, modified, markFirst, true);
            outcome = Outcome::Aborted;
            break;
        }
        if (!ok) {
            failedRow_ = step.row;
            outcome = Outcome::Failed;
            break;
        }
        enter(step, sequence, modified, markFirst, true);
    }
    s_.SetRunning(false);
    busy_ = false;
    finished_ = outcome == Outcome::Done && Made(steps).size() == steps.size();
    sequence_ = shown;
    if (finished_) {
        // Finished: what it made is handed to the sequence. A later preparation
        // asks before it fills these pots; their rows stay theirs until then.
        for (const PrepStep& step : steps)
            pots_.pots[step.target].finished = true;
        if (markFirst)
            ++pots_.calBlock; // the next standards are another calibration
    }
    return outcome;
}

void TDilutorPreparation::markBlock(int block, TStringTable& sequence) const {
    if (block == 0 || sequence.ColCount() <= kActionCell + 1)
        return;
    int first = 0;
    for (auto it = pots_.entered.cbegin(); it != pots_.entered.cend(); ++it) {
        if (it->block != block)
            continue;
        const int row = rowOf(it.key(), sequence);
        if (row == 0)
            continue;
        if (sequence.Cells(kActionCell + 1, row) == kNewCal)
            return;
        if (first == 0 || row < first)
            first = row;
    }
    if (first > executed_)
        sequence.setCells(kActionCell + 1, first, kNewCal);
}

namespace {
// The grid keeps its size and numbering and an empty row after the last used one.
void Renumber(TStringTable& sequence, int from) {
    if (sequence.FixedCols() > 0)
        for (int r = std::max(from, sequence.FixedRows()); r < sequence.RowCount(); ++r)
            sequence.setCells(0, r, QString::number(r));
}

void TakeOut(TStringTable& sequence, int row) {
    const int rows = sequence.RowCount();
    sequence.DeleteRow(row);
    sequence.setRowCount(rows);
    Renumber(sequence, row);
}

int LastUsedRow(const TStringTable& sequence) {
    for (int row = sequence.RowCount() - 1; row >= sequence.FixedRows(); --row)
        for (int col = sequence.FixedCols(); col < sequence.ColCount(); ++col)
            if (!sequence.Cells(col, row).isEmpty())
                return row;
    return 0;
}

void PutIn(TStringTable& sequence, int row, const QStringList& cells) {
    const int rows = sequence.RowCount();
    sequence.InsertRow(row);
    for (int col = 1; col < sequence.ColCount(); ++col)
        sequence.setCells(col, row, col - 1 < cells.size() ? cells[col - 1] : QString());
    // The size kept where empty rows allow; one empty row after the last used.
    sequence.setRowCount(std::max(rows, LastUsedRow(sequence) + 2));
    Renumber(sequence, row);
}

QStringList RowCells(const TStringTable& sequence, int row) {
    QStringList cells;
    for (int col = 1; col < sequence.ColCount(); ++col)
        cells << sequence.Cells(col, row);
    while (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
    return cells;
}
} // namespace

void TDilutorPreparation::layBlock(int block, int pending, int anchor, bool restart, TStringTable& sequence) {
    struct Member {
        int pot = 0, order = 0, row = 0; // row 0: not in the rows still to run
        QStringList cells;
    };
    QList<Member> members, measured; // measured: rows the run executed, the pot still holding them
    bool runRows = false;              // rows of it the run executed
    int lastRunRow = 0;
    for (auto it = pots_.entered.cbegin(); it != pots_.entered.cend(); ++it) {
        if (it->block != block)
            continue;
        const int row = it.key() == pending ? 0 : rowOf(it.key(), sequence);
        if (it.key() == pending || row > executed_) {
            members << Member{it.key(), it->order, row, row > 0 ? RowCells(sequence, row) : it->cells};
        } else if (row > 0) {
            runRows = true;
            lastRunRow = std::max(lastRunRow, row);
            if (stillMade(it.key()))
                measured << Member{it.key(), it->order, 0, it->cells};
        }
    }
    if (members.isEmpty())
        return;
    int place = anchor > executed_ ? anchor : 0;
    for (const Member& m : members)
        if (m.row > 0 && (place == 0 || m.row < place))
            place = m.row;
    // The rows still to run carry on the calibration the run began only when they
    // follow its rows straight on; else it starts afresh with every standard
    // still in its pot.
    const bool follows = runRows && !restart && lastRunRow == executed_;
    if (place == 0)
        place = follows ? executed_ + 1 : std::max(AppendSequenceRow(sequence, {}), executed_ + 1);
    const bool continues = follows && place == executed_ + 1;
    if (runRows && !continues)
        members += measured;
    std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.order < b.order; });
    QList<int> rows;
    for (const Member& m : members)
        if (m.row > 0)
            rows << m.row;
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        TakeOut(sequence, row); // all at or below place
    if (sequence.RowCount() < place + 1)
        AppendSequenceRow(sequence, {});
    for (int i = 0; i < members.size(); ++i) {
        Member& m = members[i];
        while (m.cells.size() <= kActionCell)
            m.cells << QString();
        if (i == 0 && !continues)
            m.cells[kActionCell] = kNewCal;
        else if (m.cells[kActionCell] == kNewCal)
            m.cells[kActionCell].clear();
        PutIn(sequence, place + i, m.cells);
        PrepPots::Entry& e = pots_.entered[m.pot];
        e.seqRow = place + i;
        e.cells = m.cells;
        e.cells[kActionCell] = CellOf(pots_.pots.value(m.pot).step.cells, kActionCell);
    }
}

void TDilutorPreparation::enter(const PrepStep& step, TStringTable& sequence, bool* modified, bool markFirst,
                                bool filled) {
    const QStringList cells = step.cells;
    const auto old = pots_.entered.constFind(step.target);
    const bool had = old != pots_.entered.cend();
    const int oldBlock = had ? old->block : 0;
    const int oldRow = rowOf(step.target, sequence);
    // Entered again as the pot stands: the calibration it was made for.
    const int block = !markFirst ? 0 : (!filled && had && oldBlock != 0) ? oldBlock : pots_.calBlock;
    int seqRow = 0, anchor = 0;
    bool restart = false;
    if (oldRow > executed_) {
        const bool startedCal = sequence.Cells(kActionCell + 1, oldRow) == kNewCal;
        if (!markFirst && oldBlock == 0) {
            // A sample's tube filled again: its row in place.
            for (int col = 1; col < sequence.ColCount(); ++col)
                sequence.setCells(col, oldRow, col - 1 < cells.size() ? cells[col - 1] : QString());
            seqRow = oldRow;
        } else {
            // The pot keeps one row still to run, the new one: the old one goes.
            TakeOut(sequence, oldRow);
            if (oldBlock != 0 && markFirst)
                anchor = oldRow; // the calibration goes where the standard stood
        }
        if (startedCal && oldBlock != 0 && oldBlock != block) {
            pots_.entered.remove(step.target);
            markBlock(oldBlock, sequence); // the next of its standards starts it
        }
    } else if (oldRow > 0 && filled && oldBlock == block && block != 0) {
        restart = true; // a standard the run measured is made anew: the calibration starts afresh
    }
    if (modified)
        *modified = true;
    pots_.pots.insert(step.target, PrepPots::Content{step, false, false});
    pots_.entered.insert(step.target, PrepPots::Entry{seqRow, cells, block, step.row});
    if (block != 0) {
        layBlock(block, step.target, anchor, restart, sequence);
        seqRow = pots_.entered.value(step.target).seqRow;
    } else if (seqRow == 0) {
        seqRow = AppendSequenceRow(sequence, cells);
        if (seqRow <= executed_) { // an empty row among those run: never into it
            for (int col = 1; col < sequence.ColCount(); ++col)
                sequence.setCells(col, seqRow, QString());
            seqRow = executed_ + 1;
            if (sequence.RowCount() < seqRow + 2)
                sequence.setRowCount(seqRow + 2);
            for (int i = 0; i < cells.size() && i + 1 < sequence.ColCount(); ++i)
                sequence.setCells(i + 1, seqRow, cells[i]);
            Renumber(sequence, 1);
        }
        pots_.entered[step.target].seqRow = seqRow;
    }
    emit rowMade(step.row, seqRow);
}

QList<HeldPot> TDilutorPreparation::Held(const QList<PrepStep>& steps) const {
    QList<HeldPot> out;
    for (const PrepStep& step : steps) {
        const auto it = pots_.pots.constFind(step.target);
        if (it == pots_.pots.cend() || inPot(step))
            continue;
        const bool other = CellOf(it->step.cells, kTypeCell) != CellOf(step.cells, kTypeCell);
        const bool gone = it->finished && !it->partial && SameDilution(it->step, step) && !entered(step, sequence_);
        const HeldPot held{step.row, step.target, it->partial, it->finished, other && !it->partial && !it->finished,
                           gone};
        if (!out.contains(held))
            out << held;
    }
    return out;
}

void TDilutorPreparation::Kept(int pot) {
    const auto it = pots_.pots.find(pot);
    if (it != pots_.pots.end() && !it->partial)
        it->finished = false;
}

void TDilutorPreparation::Abort() {
    s_.SetRunning(false);
    if (busy_ && s_.TerminateDilCmd())
        s_.AbortDil();
}

} // namespace tav
