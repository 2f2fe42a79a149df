#include "engine/prep/DilutorPrep.h"

#include "instruments/sampler/ASampler.h"
#include "instruments/sampler/SamplerDialect.h"
#include "platform/Dialogs.h"
#include "platform/NumText.h"
#include "platform/Paths.h"
#include "platform/StringTable.h"
#include "platform/serial/SerialPort.h"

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

namespace {
QString LineLostText(const QString& error) {
    return QStringLiteral("The line to the autosampler was lost%1. Once it is back, OK goes on with this row.")
        .arg(error.trimmed().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(ShownName(error.trimmed())));
}
} // namespace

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

constexpr int kTypeCell = 2; // in PrepStep::cells (sequence column 3)

QString CellOf(const QStringList& cells, int i) { return i < cells.size() ? cells[i] : QString(); }
} // namespace

TPrepModel TDilutorPreparation::observed() const {
    TPrepModel m = pots_;
    if (sequence_)
        m.Observe(*sequence_, executed_);
    return m;
}

bool TDilutorPreparation::inPot(const TPrepModel& m, const PrepStep& step) {
    const auto it = m.Pots().constFind(step.target);
    return it != m.Pots().cend() && it->holds && !it->partial && !it->finished && SameDilution(it->step, step);
}

QList<int> TDilutorPreparation::RowsNaming(int pot) const {
    return sequence_ ? RowsNamingIn(*sequence_, executed_, pot) : QList<int>{};
}

QList<int> TDilutorPreparation::RowsNamingIn(const TStringTable& sequence, int executed, int pot) {
    QList<int> rows;
    if (sequence.ColCount() < 2)
        return rows;
    for (int row = sequence.FixedRows() + executed; row < sequence.RowCount(); ++row) {
        bool ok = false;
        if (sequence.Cells(1, row).trimmed().toInt(&ok) == pot && ok)
            rows << row;
    }
    return rows;
}

bool TDilutorPreparation::mayDispense(int pot) const {
    return sequence_ ? mayDispenseIn(pots_, *sequence_, pot) : !pots_.Holds(pot) && !record_->MayHold(pot);
}

bool TDilutorPreparation::mayDispenseIn(const TPrepModel& m, const TStringTable& sequence, int pot) const {
    if (m.Holds(pot) || record_->MayHold(pot))
        return false;
    return emptied_.contains(pot) || RowsNamingIn(sequence, executed_, pot).isEmpty();
}

void TDilutorPreparation::AskUnknown(const QList<PrepStep>& steps) {
    unknownAnswered_.clear();
    const TPrepModel m = observed();
    const QSet<int> made = Made(steps);
    QList<PrepStep> fill;
    for (const PrepStep& step : steps)
        if (!made.contains(step.row) && !inPot(m, step))
            fill << step;
    askUnknown(fill);
}

void TDilutorPreparation::askUnknown(const QList<PrepStep>& fill) {
    // Positions that nothing else keeps the steps from: those the record cannot
    // vouch for are named in one question before anything is dispensed (those it
    // holds were named by the dialog's question on held pots).
    QList<int> candidates;
    for (const PrepStep& step : fill)
        if (!pots_.Holds(step.target) && !unknownAnswered_.contains(step.target) &&
            (emptied_.contains(step.target) || RowsNaming(step.target).isEmpty()))
            candidates << step.target;
    const QList<int> unknown = record_->PotsToAsk(candidates).unknown;
    if (unknown.isEmpty())
        return;
    // Answered once for this OK: No leaves them out of the Run that follows.
    for (int pot : unknown)
        unknownAnswered_.insert(pot);
    const bool one = unknown.size() == 1;
    const QString text = record_->UnknownQuestion(
        unknown, one ? QStringLiteral("Empty the pot and answer Yes to fill it, or No to leave it out.")
                     : QStringLiteral("Empty the pots and answer Yes to fill them, or No to leave them out."));
    if (Dialogs::current().questionDlg(text, MsgType::Confirmation, {MsgResult::Yes, MsgResult::No}, MsgResult::No) !=
        MsgResult::Yes)
        return;
    // The Yes is for the pots as the question showed them (nothing known in them):
    // one another program wrote into meanwhile stays held, and its step is left out.
    for (int pot : unknown) {
        QString why;
        bool changed = false;
        if (record_->EmptiedAsShown(pot, TPotRecord::Shown{}, &why, &changed))
            continue;
        qWarning("Dilutor preparation: %s", qPrintable(why));
        if (changed)
            changedAtAnswer_ << why;
    }
}

bool TDilutorPreparation::dropRowsAtEmptied() {
    return !emptied_.isEmpty() && pots_.DropRowsAt(emptied_);
}

int TDilutorPreparation::EnteredRow(int pot) const { return sequence_ ? observed().SequenceRow(pot) : 0; }

QList<int> TDilutorPreparation::OwnRowsAt(const PrepStep& step) const {
    QList<int> rows;
    if (!sequence_ || sequence_->ColCount() <= kTypeCell + 1)
        return rows;
    const TPrepModel m = observed();
    const int own = m.SequenceRow(step.target);
    const bool standard = CellOf(step.cells, kTypeCell).trimmed() == QLatin1String("Cal");
    for (int row = sequence_->FixedRows(); row < sequence_->RowCount(); ++row) {
        if (row == own || row <= executed_)
            continue;
        QStringList cells;
        for (int col = 1; col < sequence_->ColCount(); ++col)
            cells << sequence_->Cells(col, row);
        const int at = row - sequence_->FixedRows() - m.Executed();
        const bool ownRow = at >= 0 && at < m.Tail().size() && m.Tail()[at].pot == 0;
        if (standard ? ownRow && IsOwnRowOf(cells, step.target, step.cells, m.Holds(cells[0].trimmed().toInt()))
                     : cells[0].trimmed() == CellOf(step.cells, 0).trimmed() &&
                           cells[kTypeCell].trimmed() == CellOf(step.cells, kTypeCell).trimmed())
            rows << row;
    }
    return rows;
}

int TDilutorPreparation::OtherRowAt(const PrepStep& step) const {
    const QList<int> rows = OwnRowsAt(step);
    return rows.isEmpty() ? 0 : rows.first();
}

QStringList TDilutorPreparation::EnteredAgainAfterRun(const QList<PrepStep>& steps) const {
    if (!sequence_ || executed_ == 0)
        return {};
    // What the Run would do, step by step as it does it, with the answers given so
    // far: the rows of standards the run measured that stand again among the rows
    // still to run, whether a standard made again starts their calibration again
    // or the layout does (a row still to run repeating a measured standard). A Run
    // that stops early has made the first steps only: each step's rows count.
    TPrepModel m = observed();
    TStringTable scratch = *sequence_;
    if (!emptied_.isEmpty() && m.DropRowsAt(emptied_))
        m.Write(scratch);
    QSet<int> measured;
    for (auto it = m.Pots().cbegin(); it != m.Pots().cend(); ++it)
        if (it->standard && it->runAt > 0)
            measured.insert(it.key());
    auto rowsOf = [](const QList<PrepRow>& rows) {
        QMap<int, int> n;
        for (const PrepRow& r : rows)
            if (r.pot != 0)
                ++n[r.pot];
        return n;
    };
    const QMap<int, int> before = rowsOf(m.Tail());
    const QSet<int> made = Made(steps);
    QSet<int> targets;
    QList<int> again;
    m.Begin(steps, true);
    for (const PrepStep& step : steps) {
        if (made.contains(step.row))
            continue;
        if (inPot(m, step))
            m.EnteredAgain(step, true);
        else if (mayDispenseIn(m, scratch, step.target))
            m.Filled(step, true);
        else
            continue;
        targets.insert(step.target);
        m.Write(scratch);
        const QMap<int, int> now = rowsOf(m.Tail());
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (measured.contains(it.key()) && !targets.contains(it.key()) && *it > before.value(it.key()) &&
                !again.contains(it.key()))
                again << it.key();
    }
    QStringList out;
    for (int pot : again) {
        const QStringList& cells = m.Pots().value(pot).step.cells;
        out << QStringList{CellOf(cells, 0), CellOf(cells, kTypeCell), CellOf(cells, 3)}.join(u' ');
    }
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

QList<std::pair<int, QString>> TDilutorPreparation::LoneStandards(const QList<PrepStep>& steps) const {
    QList<std::pair<int, QString>> out;
    if (pots_.MethodStandards() == 1)
        return out;
    const TPrepModel m = observed();
    QSet<int> positions;
    for (const PrepStep& s : steps)
        positions.insert(s.target);
    // Each "New Cal" begins a calibration; standards before the first one go on
    // with the one the run has begun where it measured standards, else they are one.
    const QList<PrepRow>& tail = m.Tail();
    bool runStandards = false;
    for (const PrepRow& r : m.RunRows())
        runStandards = runStandards || CellOf(r.cells, kTypeCell).trimmed() == QLatin1String("Cal");
    int first = -1, count = 0;
    auto close = [&] {
        if (first >= 0 && count == 1) {
            const QStringList& c = tail[first].cells;
            if (positions.contains(CellOf(c, 0).trimmed().toInt())) {
                QStringList parts;
                for (int i : {0, kTypeCell, 3, 4}) // position, type, name, action
                    if (!CellOf(c, i).trimmed().isEmpty())
                        parts << CellOf(c, i).trimmed();
                out.append({m.Executed() + 1 + first, parts.join(u' ')});
            }
        }
        first = -1;
        count = 0;
    };
    for (int i = 0; i < tail.size(); ++i) {
        const QStringList& c = tail[i].cells;
        if (CellOf(c, kTypeCell).trimmed() != QLatin1String("Cal"))
            continue;
        if (CellOf(c, 4).trimmed() == QLatin1String("New Cal") || (first < 0 && count == 0 && !runStandards)) {
            close();
            first = i;
        }
        if (first >= 0)
            ++count;
    }
    close();
    return out;
}

QSet<int> TDilutorPreparation::Made(const QList<PrepStep>& steps) const {
    const TPrepModel m = observed();
    QSet<int> rows;
    for (const PrepStep& step : steps)
        if (inPot(m, step) && m.HasRow(step.target))
            rows.insert(step.row);
    return rows;
}

QSet<int> TDilutorPreparation::Unentered(const QList<PrepStep>& steps) const {
    const TPrepModel m = observed();
    QSet<int> rows;
    for (const PrepStep& step : steps)
        if (inPot(m, step) && !m.HasRow(step.target))
            rows.insert(step.row);
    return rows;
}

TDilutorPreparation::Outcome TDilutorPreparation::Run(const QList<PrepStep>& steps, TStringTable& sequence,
                                                      bool* modified, bool markFirst) {
    if (busy_)
        return Outcome::Aborted; // never two preparations at once
    failedRow_ = 0;
    failWhy_.clear();
    finished_ = false;
    cutShort_ = {};
    leftOut_.clear();
    madeAny_ = false;
    // The rows are looked for in the sequence this run enters them in.
    const TStringTable* shown = sequence_;
    sequence_ = &sequence;
    pots_.Observe(sequence, executed_);
    // The rows at positions emptied at a question go before anything is dispensed.
    if (dropRowsAtEmptied()) {
        pots_.Write(sequence);
        if (modified)
            *modified = true;
    }
    const QSet<int> made = Made(steps);
    QList<PrepStep> todo, fill;
    for (const PrepStep& step : steps)
        if (!made.contains(step.row)) {
            todo << step;
            if (!inPot(pots_, step))
                fill << step;
        }
    if (const Refusal r = Dilute ? Refusal{} : RefusalOf(fill, s_); !r.text.isEmpty()) {
        failedRow_ = r.row;
        sequence_ = shown;
        return Outcome::Failed;
    }
    askUnknown(fill);
    pots_.Begin(steps, markFirst);
    busy_ = true;
    s_.SetRunning(true);
    // Whatever ends the run, even an error no step expected, the next OK may start again.
    struct Release {
        TDilutorPreparation& p;
        const TStringTable* shown;
        ~Release() {
            if (!p.busy_)
                return;
            p.s_.SetRunning(false);
            p.busy_ = false;
            p.sequence_ = shown;
        }
    } release{*this, shown};
    Outcome outcome = Outcome::Done;
    for (const PrepStep& step : todo) {
        if (!s_.Running()) {
            outcome = Outcome::Aborted;
            break;
        }
        if (inPot(pots_, step)) {
            // Made, its row gone since: the row again, the pot as it is.
            enter(step, sequence, modified, markFirst, false);
            continue;
        }
        // One rule before any dispense: a position that holds or may hold
        // something, or that a row still to run names, is filled only once the
        // user emptied it at a question; else this step is left out. The record
        // is read again first: another program may have filled the pot since.
        record_->Refresh();
        followRecord();
        if (!mayDispense(step.target)) {
            leftOut_ << step;
            continue;
        }
        emit rowStarted(step.row);
        int pot = step.target;
        bool ok = true;
        bool diluted = false, reached = false;
        // Written down before the dilutor moves: a restart, even one after a
        // crash, knows the position may hold something.
        if (QString why; !record_->Began(step, &why)) {
            qWarning("Dilutor preparation: %s", qPrintable(why));
            failWhy_ = why;
            failedRow_ = step.row;
            outcome = Outcome::Failed;
            break;
        }
        try {
            if (Dilute) {
                diluted = ok = Dilute(step, reached);
            } else {
                if (step.aspirate > 0 && step.source > 0)
                    ok = s_.MoveOnly(step.source);
            }
            if (!Dilute && ok && s_.Running()) {
                diluted = ok = s_.RunDil(step.aspirate, step.diluted, pot, 'P');
                reached = s_.Dilutor().PotReached(); // of this dilution only: stopped before it, the pot is as it was
            }
        } catch (const SerialPortError& e) {
            // The sampler's line went away under the dilution (unplugged): this
            // step failed, the preparation ends here and says why; once the line
            // is back the next OK goes on.
            failWhy_ = LineLostText(e.text());
            diluted = ok = false;
            reached = !Dilute && s_.Dilutor().PotReached();
        }
        // A line that closed under a wait: the dilutor leaves its loss to be told.
        if (!ok && failWhy_.isEmpty() && !Dilute && s_.Dilutor().LineClosed())
            failWhy_ = LineLostText(s_.ComPort() ? s_.ComPort()->errorString() : QString());
        QString why;
        if (!diluted && reached) {
            // Ended early, by Cancel or by the dilutor, after something went into
            // the pot: nothing goes into it before it has been emptied.
            cutShort_ = HeldPot{step.row, step.target, true};
            pots_.CutShort(step);
        } else if (diluted ? !record_->Filled(step, &why) : !record_->Untouched(pot, &why)) {
            qWarning("Dilutor preparation: %s", qPrintable(why));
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
    unknownAnswered_.clear();
    Settle(sequence, modified);
    finished_ = outcome == Outcome::Done && Made(steps).size() == steps.size();
    sequence_ = shown;
    if (finished_)
        pots_.Finished(steps); // a later preparation asks before it fills these pots
    return outcome;
}

void TDilutorPreparation::enter(const PrepStep& step, TStringTable& sequence, bool* modified, bool standards,
                                bool filled) {
    if (filled)
        pots_.Filled(step, standards);
    else
        pots_.EnteredAgain(step, standards);
    pots_.Write(sequence);
    if (modified)
        *modified = true;
    madeAny_ = true;
    emit rowMade(step.row, pots_.SequenceRow(step.target));
}

QList<HeldPot> TDilutorPreparation::Held(const QList<PrepStep>& steps) const {
    // What another program wrote into the record since counts as much as this one's.
    record_->Refresh();
    followRecord();
    shown_.clear();
    for (const PrepStep& step : steps)
        shown_[step.target] = record_->ShownAt(step.target);
    const TPrepModel m = observed();
    QList<HeldPot> out;
    for (const PrepStep& step : steps) {
        const auto it = m.Pots().constFind(step.target);
        if (inPot(m, step))
            continue;
        if (it == m.Pots().cend() || !it->holds) {
            // What the slot's model does not know of: the record of what went in
            // (a restart since), or rows still to run that name the position.
            if (emptied_.contains(step.target))
                continue;
            HeldPot held{step.row, step.target};
            if (const auto r = record_->Pots().constFind(step.target); r != record_->Pots().cend()) {
                held.partial = !r->whole;
                held.finished = r->whole;
                held.what = record_->Describe(step.target);
            } else if (!RowsNaming(step.target).isEmpty()) {
                held.named = true;
            } else {
                continue;
            }
            if (!out.contains(held))
                out << held;
            continue;
        }
        const bool other = CellOf(it->step.cells, kTypeCell) != CellOf(step.cells, kTypeCell);
        const bool gone = it->finished && !it->partial && SameDilution(it->step, step) && !m.HasRow(step.target);
        PrepStep sameStock = step;
        sameStock.source = it->step.source;
        const int stockWas = !it->partial && !it->finished && !other && SameDilution(it->step, sameStock) ? it->step.source : 0;
        const HeldPot held{step.row, step.target, it->partial, it->finished, other && !it->partial && !it->finished,
                           gone, stockWas};
        if (!out.contains(held))
            out << held;
    }
    return out;
}

void TDilutorPreparation::Settle(TStringTable& sequence, bool* modified) {
    if (busy_)
        return;
    pots_.Observe(sequence, executed_);
    const bool dropped = dropRowsAtEmptied();
    emptied_.clear();
    if (!pots_.DropEmptied() && !dropped)
        return;
    pots_.Write(sequence);
    if (modified)
        *modified = true;
}

void TDilutorPreparation::Emptied(int pot) {
    sync();
    // The answer is for the pot as the question showed it.
    QString why;
    bool changed = false;
    const auto shown = shown_.constFind(pot);
    if (!(shown != shown_.cend() ? record_->EmptiedAsShown(pot, *shown, &why, &changed) : record_->Emptied(pot, &why))) {
        qWarning("Dilutor preparation: %s", qPrintable(why));
        if (changed)
            changedAtAnswer_ << why;
        // Another program's pot now: the answer does not hold, and what this
        // program made there is gone (its rows go with it). Without the lock the
        // pot is known emptied in memory, as the chemist said.
        if (changed) {
            pots_.Emptied(pot);
            return;
        }
    }
    pots_.Emptied(pot);
    emptied_.insert(pot);
}

void TDilutorPreparation::Kept(int pot) {
    sync();
    pots_.Kept(pot);
}

void TDilutorPreparation::Abort() {
    s_.SetRunning(false);
    if (busy_ && s_.TerminateDilCmd())
        s_.AbortDil();
}

} // namespace tav
