#include "engine/prep/PrepModel.h"

#include "engine/prep/PotRecord.h"
#include "engine/prep/StandardsPrep.h"
#include "platform/NumText.h"
#include "platform/StringTable.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace tav {

namespace {
const QString kNewCal = QStringLiteral("New Cal");
const QString kCal = QStringLiteral("Cal");
constexpr int kPosCell = 0, kTypeCell = 2, kNameCell = 3, kActionCell = 4; // in cells (sequence columns 1, 3, 4, 5)

QString CellOf(const QStringList& cells, int i) { return i < cells.size() ? cells[i] : QString(); }

QStringList RowCells(const TStringTable& sequence, int row) {
    QStringList cells;
    for (int col = 1; col < sequence.ColCount(); ++col)
        cells << sequence.Cells(col, row);
    while (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
    return cells;
}

int LastUsedRow(const TStringTable& sequence) {
    for (int row = sequence.RowCount() - 1; row >= sequence.FixedRows(); --row)
        for (int col = sequence.FixedCols(); col < sequence.ColCount(); ++col)
            if (!sequence.Cells(col, row).isEmpty())
                return row;
    return sequence.FixedRows() - 1;
}

void SetAction(QStringList& cells, const QString& action) {
    while (cells.size() <= kActionCell)
        cells << QString();
    cells[kActionCell] = action;
    while (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
}

bool IsNewCal(const PrepRow& r) { return CellOf(r.cells, kActionCell) == kNewCal; }
bool IsCalRow(const PrepRow& r) { return CellOf(r.cells, kTypeCell).trimmed() == kCal; }

QString ConcKey(const QStringList& cells) { return PrepConcKey(CellOf(cells, kNameCell)); }
// One standard's concentration as two rows name it: by the one key.
bool SameConc(const QStringList& a, const QStringList& b) {
    const QString k = ConcKey(a);
    return !k.isEmpty() && k == ConcKey(b);
}
// The row names what went into its pot (the row it was made for): its position
// and type, a standard's concentration, a sample's name and ID.
bool NamesWhatWentIn(const QStringList& row, const QStringList& made) {
    if (CellOf(row, kPosCell).trimmed() != CellOf(made, kPosCell).trimmed() ||
        CellOf(row, kTypeCell).trimmed() != CellOf(made, kTypeCell).trimmed())
        return false;
    if (CellOf(row, kTypeCell).trimmed() == kCal)
        return SameConc(row, made);
    return CellOf(row, kNameCell).trimmed() == CellOf(made, kNameCell).trimmed() &&
           CellOf(row, kActionCell).trimmed() == CellOf(made, kActionCell).trimmed();
}
} // namespace

QString PrepConcKey(const QString& conc) {
    const QString t = conc.trimmed();
    if (t.isEmpty())
        return {};
    if (IsBlankStandard(t))
        return t.toLower();
    double v = 0;
    bool ok = TryStrToFloat(t, v);
    if (!ok)
        v = t.toDouble(&ok);
    if (ok && std::isfinite(v))
        return QString::number(v == 0 ? 0.0 : v, 'g', 7);
    return t;
}

bool IsOwnRowOf(const QStringList& row, int pot, const QStringList& standard, bool rowPotHolds) {
    if (CellOf(row, kTypeCell).trimmed() != kCal)
        return false;
    const QString pos = CellOf(row, kPosCell).trimmed();
    // At the pot, or the standard's concentration at a position where nothing was made (its position edited).
    return pos == QString::number(pot) || (SameConc(row, standard) && !rowPotHolds);
}

bool SamePrepRowKey(const QStringList& a, const QStringList& b) {
    for (int i : {kPosCell, kTypeCell, kNameCell})
        if (CellOf(a, i).trimmed() != CellOf(b, i).trimmed())
            return false;
    return true;
}

int TPrepModel::TailIndex(int pot) const {
    for (int i = 0; i < tail_.size(); ++i)
        if (tail_[i].pot == pot)
            return i;
    return -1;
}

int TPrepModel::SequenceRow(int pot) const {
    const int i = TailIndex(pot);
    if (i >= 0)
        return Executed() + 1 + i;
    const auto it = pots_.constFind(pot);
    return it != pots_.cend() ? it->runAt : 0;
}

bool TPrepModel::member(const PrepRow& r, int cal) const {
    if (r.pot == 0)
        return false;
    const auto it = pots_.constFind(r.pot);
    return it != pots_.cend() && it->standard && !it->loose && it->cal == cal && cal != 0;
}

// The calibration the run has begun: the one of the last standard's row it
// executed, while standards of it measured there are still its own.
int TPrepModel::begunCal() const {
    for (int i = int(runRows_.size()) - 1; i >= 0; --i) {
        const PrepRow& r = runRows_[i];
        if (r.pot == 0 || !IsCalRow(r))
            continue;
        for (const Pot& p : pots_)
            if (p.standard && !p.loose && p.cal == r.cal && p.runAt > 0)
                return r.cal;
        return 0;
    }
    return 0;
}

// The standards' rows measured since the last "New Cal" the run executed, each by key.
template <class Rows, class Key>
static QSet<QString> SinceLastNewCal(const Rows& rows, Key key) {
    int from = 0;
    for (int i = int(rows.size()) - 1; i >= 0 && from == 0; --i)
        if (IsNewCal(rows[i]))
            from = i;
    QSet<QString> out;
    for (int i = from; i < int(rows.size()); ++i)
        if (IsCalRow(rows[i]))
            out.insert(key(rows[i]));
    return out;
}

// Positions of the standards' rows measured since the last "New Cal" the run executed.
QSet<QString> TPrepModel::runSegment() const {
    return SinceLastNewCal(runRows_, [](const auto& r) { return CellOf(r.cells, kPosCell).trimmed(); });
}

// Concentrations of the standards measured since the last "New Cal" the run executed.
QSet<QString> TPrepModel::runSegmentConcs() const {
    return SinceLastNewCal(runRows_, [](const auto& r) { return ConcKey(r.cells); });
}

// The rows still to run of the calibration the run has begun go on without a
// "New Cal" of their own while none of their standards (pot or concentration)
// was measured in it already.
bool TPrepModel::carriesOn(int cal) const {
    if (cal == 0 || cal != begunCal())
        return false;
    const QSet<QString> measured = runSegment();
    const QSet<QString> concs = runSegmentConcs();
    for (const PrepRow& r : tail_)
        if (member(r, cal) && (measured.contains(QString::number(r.pot)) || concs.contains(ConcKey(r.cells))))
            return false;
    return true;
}

int TPrepModel::slotFor(int pot, const Pot& old, int cal) {
    if (old.standard && !old.loose && old.cal == cal && old.slot > 0)
        return old.slot;
    const QStringList cells = pots_.value(pot).step.cells;
    int last = 0;
    for (auto it = pots_.cbegin(); it != pots_.cend(); ++it) {
        if (it.key() == pot || !it->standard || it->loose || it->cal != cal)
            continue;
        if (SameConc(it->step.cells, cells))
            return it->slot;
        last = std::max(last, it->slot);
    }
    // A new standard goes before the next standard of the dialog that the calibration holds.
    const int row = pots_.value(pot).step.row;
    int take = 0;
    for (const PrepStep& s : steps_) {
        if (s.row <= row || take > 0)
            continue;
        for (auto it = pots_.cbegin(); it != pots_.cend() && take == 0; ++it)
            if (it.key() != pot && it->standard && !it->loose && it->cal == cal && SameConc(it->step.cells, s.cells))
                take = it->slot;
    }
    if (take == 0)
        return last + 1;
    for (auto it = pots_.begin(); it != pots_.end(); ++it)
        if (it.key() != pot && it->cal == cal && it->slot >= take)
            ++it->slot;
    return take;
}

void TPrepModel::adopt(const TStringTable& sequence, int first, int last) {
    // The row that stands for what a pot holds now. With a record: the last row
    // naming what the dilutor put there, one written as it was entered before one
    // that names it otherwise ("25.00" for "25": a row edited by hand); none when
    // the fill was cut short, no row names it, or the record knows nothing there
    // (the dilutor put nothing there, or the chemist emptied it: such a row is the
    // user's own). Without a record, the last row at the position.
    QMap<int, int> rowOf; // position -> sequence row
    QMap<int, bool> asEntered;
    for (int row = first; row <= last; ++row) {
        const QStringList cells = RowCells(sequence, row);
        const QString type = CellOf(cells, kTypeCell).trimmed();
        bool ok = false;
        const int pos = CellOf(cells, kPosCell).trimmed().toInt(&ok);
        if (!ok || pos <= 0 || (type != kCal && type != QLatin1String("Sample")))
            continue;
        bool exact = false;
        if (record_) {
            if (!record_->Holds(pos))
                continue;
            const TPotRecord::Entry& e = record_->Pots().value(pos);
            if (!e.whole || !NamesWhatWentIn(cells, e.step.cells))
                continue;
            exact = CellOf(cells, kNameCell).trimmed() == CellOf(e.step.cells, kNameCell).trimmed();
            if (!exact && asEntered.value(pos))
                continue;
        }
        rowOf[pos] = row;
        asEntered[pos] = exact;
    }
    tail_.clear();
    int cal = 0, slot = 0;
    QSet<QString> concs; // of the standards taken into cal
    for (int row = first; row <= last; ++row) {
        PrepRow r{RowCells(sequence, row), 0, 0};
        const bool standard = IsCalRow(r);
        const int pos = CellOf(r.cells, kPosCell).trimmed().toInt();
        const bool taken = rowOf.value(pos) == row;
        // A standard the block measures already (rows cut by hand left it so) starts a
        // calibration of its own, as it stood before the rows between were cut.
        if (standard && (IsNewCal(r) || cal == 0 || (taken && concs.contains(ConcKey(r.cells))))) {
            cal = nextCal_++;
            slot = 0;
            concs.clear();
        }
        if (standard)
            ++slot;
        if (taken) {
            if (standard)
                concs.insert(ConcKey(r.cells));
            Pot p;
            p.step.target = pos;
            p.step.cells = r.cells;
            SetAction(p.step.cells, QString());
            p.holds = p.finished = true;
            p.standard = standard;
            p.cal = cal;
            p.slot = standard ? slot : 0;
            pots_[pos] = p;
            r.pot = pos;
            r.cal = cal;
        }
        tail_ << r;
    }
}

// New rows of the calibration carry on the one the run began only when they
// follow its rows straight on.
bool TPrepModel::continues(int cal, int start) const {
    return start == 0 && !runRows_.isEmpty() && runRows_.last().pot != 0 && runRows_.last().cal == cal &&
           IsCalRow(runRows_.last()) && begunCal() == cal;
}

int TPrepModel::lastBlockCal() const {
    for (int i = int(tail_.size()) - 1; i >= 0; --i)
        if (tail_[i].pot != 0 && pots_.value(tail_[i].pot).standard && !pots_.value(tail_[i].pot).loose)
            return pots_.value(tail_[i].pot).cal;
    for (int i = int(runRows_.size()) - 1; i >= 0; --i)
        if (runRows_[i].pot != 0 && IsCalRow(runRows_[i]))
            return runRows_[i].cal;
    return 0;
}

void TPrepModel::removeRowOf(int pot, int* at) {
    const int i = TailIndex(pot);
    if (at)
        *at = i;
    if (i >= 0)
        tail_.removeAt(i);
}

void TPrepModel::Loaded(const TStringTable& sequence, int executed, const TPotRecord* record) {
    SetRecord(record);
    Observe(sequence, executed);
}

void TPrepModel::Observe(const TStringTable& sequence, int executed) {
    restarted_.clear();
    ownAt_.clear();
    executed = std::clamp(executed, 0, std::max(LastUsedRow(sequence), 0));
    // Rows the run no longer counts as executed (a new run, a new sequence) are to run again.
    if (executed < Executed()) {
        QList<PrepRow> again = runRows_.mid(executed);
        runRows_ = runRows_.mid(0, executed);
        // One stands for its pot only while the pot holds what it measured and has no
        // later row: else it is the chemist's record, and the pot's own row is another.
        for (int i = 0; i < again.size(); ++i) {
            PrepRow& r = again[i];
            const auto it = pots_.constFind(r.pot);
            bool later = TailIndex(r.pot) >= 0;
            for (int k = i + 1; k < again.size(); ++k)
                later = later || again[k].pot == r.pot;
            if (r.pot != 0 && (later || it == pots_.cend() || !SamePrepRowKey(r.cells, it->step.cells)))
                r.pot = 0;
        }
        tail_ = again + tail_;
        for (Pot& p : pots_)
            if (p.runAt > executed)
                p.runAt = 0;
    }
    const int before = Executed();
    const int first = sequence.FixedRows() + before, last = LastUsedRow(sequence);
    if (pots_.isEmpty() && runRows_.isEmpty())
        adopt(sequence, first, last);
    // The rows entered for the pots where they stand now: in their order if they
    // can be, else wherever they were moved to.
    QMap<int, int> claimed; // sequence row -> tail entry
    int from = first;
    for (int i = 0; i < tail_.size(); ++i) {
        if (tail_[i].pot == 0)
            continue;
        int found = 0;
        for (int pass = 0; pass < 2 && found == 0; ++pass)
            for (int row = pass == 0 ? from : first; row <= last && found == 0; ++row)
                if (!claimed.contains(row) && SamePrepRowKey(tail_[i].cells, RowCells(sequence, row)))
                    found = row;
        if (found) {
            claimed.insert(found, i);
            from = found + 1;
        } else {
            pots_[tail_[i].pot].gone = true;
        }
    }
    QList<PrepRow> now;
    for (int row = first; row <= last; ++row) {
        const auto c = claimed.constFind(row);
        PrepRow r = c != claimed.cend() ? tail_[*c] : PrepRow{};
        r.cells = RowCells(sequence, row);
        now << r;
    }
    tail_ = now;
    // Rows the run has executed since.
    for (int i = 0; i < executed - before && !tail_.isEmpty(); ++i) {
        const PrepRow r = tail_.takeFirst();
        runRows_ << r;
        if (r.pot != 0)
            pots_[r.pot].runAt = Executed();
    }
}

void TPrepModel::Begin(const QList<PrepStep>& steps, bool standards) {
    restarted_.clear();
    runCal_ = 0;
    steps_ = steps;
    if (!standards)
        return;
    runCal_ = calibrationJoined(steps);
    if (runCal_ == 0)
        runCal_ = nextCal_++;
}

// The one place a preparation's standards join a calibration: the one still to
// run (or run) that holds any of their pots; a standard made on its own joins
// the last calibration it is not alone in, unless the method has one standard.
// 0: a new one.
int TPrepModel::calibrationJoined(const QList<PrepStep>& steps) const {
    int cal = 0;
    for (const PrepStep& s : steps) {
        const auto it = pots_.constFind(s.target);
        if (it != pots_.cend() && it->standard && !it->loose && it->cal != 0 && (it->holds || HasRow(s.target)))
            cal = std::max(cal, it->cal);
    }
    if (steps.size() != 1 || methodStandards_ == 1)
        return cal;
    // A calibration it would not be alone in: another standard (not the one it replaces)
    // stays in its pot. One cut short, whose row the user cut, or emptied since does not,
    // even with a row still to run: a new run sets that row to run again, and the
    // preparation's end drops it, since it would measure an empty pot.
    const auto beside = [&](int c) {
        bool others = false;
        for (auto it = pots_.cbegin(); it != pots_.cend(); ++it)
            others = others || (c != 0 && it.key() != steps[0].target && it->standard && !it->loose && it->cal == c &&
                                it->holds && !it->partial && !it->gone && !SameConc(it->step.cells, steps[0].cells));
        return others;
    };
    if (beside(cal))
        return cal;
    // The last calibration it can join: one whose only standard it replaces (left
    // so by a preparation that failed) would become a calibration of one.
    for (int i = int(tail_.size()) - 1; i >= 0; --i) {
        const int c = pots_.value(tail_[i].pot).cal;
        if (member(tail_[i], c) && beside(c))
            return c;
    }
    for (int i = int(runRows_.size()) - 1; i >= 0; --i)
        if (runRows_[i].pot != 0 && IsCalRow(runRows_[i]) && beside(runRows_[i].cal))
            return runRows_[i].cal;
    const int last = lastBlockCal();
    return last != 0 ? last : cal;
}

void TPrepModel::Filled(const PrepStep& step, bool standard) {
    restarted_.clear();
    Pot& p = pots_[step.target];
    if (p.holds)
        faults_ << QStringLiteral("position %1 was filled while it held something").arg(step.target);
    const Pot old = p;
    p.step = step;
    p.holds = true;
    p.partial = p.finished = false;
    if (standard)
        placeStandard(step.target, old, true);
    else
        placeSample(step.target, old);
}

void TPrepModel::EnteredAgain(const PrepStep& step, bool standard) {
    restarted_.clear();
    const Pot old = pots_.value(step.target);
    if (standard)
        placeStandard(step.target, old, false);
    else
        placeSample(step.target, old);
}

void TPrepModel::placeStandard(int pot, const Pot& old, bool filled) {
    // A pot entered again as it stands keeps the calibration it was made for;
    // else the one its preparation joined (Begin).
    int cal = !filled && old.standard && !old.loose && old.cal != 0 ? old.cal : runCal_;
    if (cal == 0)
        cal = runCal_ = nextCal_++;
    // A standard is the same standard by its concentration (or its pot), wherever its dialog row stands.
    const int slot = slotFor(pot, old, cal);
    const QStringList cells = pots_.value(pot).step.cells;
    int at = -1;
    removeRowOf(pot, &at);
    // Measured since the run's last "New Cal" in another pot: not measured again in that calibration.
    bool standardRun = false;
    for (auto it = pots_.cbegin(); it != pots_.cend(); ++it)
        standardRun = standardRun || (it.key() != pot && it->standard && !it->loose && it->cal == cal &&
                                      it->runAt > 0 && (it->slot == slot || SameConc(it->step.cells, cells)));
    // The calibration holds each standard once: one made again in another pot replaces it there.
    for (auto it = pots_.begin(); it != pots_.end(); ++it)
        if (it.key() != pot && it->standard && !it->loose && it->cal == cal &&
            (it->slot == slot || SameConc(it->step.cells, cells))) {
            it->loose = true;
            int was = -1;
            removeRowOf(it.key(), &was);
            if (at < 0)
                at = was;
        }
    bool runs = old.standard && !old.loose && old.cal == cal && old.runAt > 0;
    for (auto it = pots_.cbegin(); it != pots_.cend() && !runs; ++it)
        runs = it.key() != pot && it->standard && !it->loose && it->cal == cal && it->runAt > 0;
    int start = -1;
    for (int i = 0; i < tail_.size() && start < 0; ++i)
        if (member(tail_[i], cal))
            start = i;
    // A pot measured since the run's last "New Cal" is not measured again in that calibration.
    const bool measuredHere = (filled && old.standard && !old.loose && old.cal == cal && old.runAt > 0) ||
                              standardRun ||
                              (begunCal() == cal && (runSegment().contains(QString::number(pot)) ||
                                                     runSegmentConcs().contains(ConcKey(cells))));
    const bool carriesOn = runs && !measuredHere && continues(cal, start < 0 ? 0 : start);
    Pot& p = pots_[pot];
    p.standard = true;
    p.loose = p.gone = false;
    p.cal = cal;
    p.slot = slot;
    p.runAt = 0;
    if (runs && !carriesOn) {
        // No pot measured twice in one calibration: it starts again after the
        // rows run, with every standard of it still in its pot.
        for (auto it = pots_.begin(); it != pots_.end(); ++it) {
            if (it.key() == pot || !it->standard || it->loose || it->cal != cal || it->runAt == 0)
                continue;
            it->runAt = 0;
            if (it->holds && !it->partial && TailIndex(it.key()) < 0) {
                tail_ << PrepRow{it->step.cells, it.key(), cal};
                restarted_ << it.key();
            }
        }
    }
    int place = at;
    if (place < 0) {
        for (int i = 0; i < tail_.size(); ++i)
            if (member(tail_[i], cal))
                place = i + 1;
    }
    // A calibration's first row goes where the user's own rows at its pot stood
    // before a Yes took them out: a loaded calibration stays where it was, beside
    // the rows of its standards declined.
    if (place < 0 && !carriesOn && filled && ownAt_.contains(pot))
        place = ownAt_.value(pot);
    ownAt_.clear();
    if (place < 0)
        place = carriesOn ? 0 : int(tail_.size());
    place = std::clamp(place, 0, int(tail_.size()));
    tail_.insert(place, PrepRow{p.step.cells, pot, cal});
    if (p.dropOwn) {
        // The user's own rows at this pot, named in the question answered.
        for (int i = int(tail_.size()) - 1; i >= 0; --i)
            if (tail_[i].pot == 0 && IsOwnRowOf(tail_[i].cells, pot, p.step.cells, Holds(CellOf(tail_[i].cells, kPosCell).trimmed().toInt())))
                tail_.removeAt(i);
        p.dropOwn = false;
    }
    tail_ = Derived();
}

void TPrepModel::placeSample(int pot, const Pot& old) {
    int at = -1;
    removeRowOf(pot, &at);
    Pot& p = pots_[pot];
    p.gone = false;
    p.runAt = 0;
    if (at >= 0 && !old.standard) {
        // A sample's tube filled again keeps its row in place.
        tail_.insert(at, PrepRow{p.step.cells, pot, old.cal});
        p.standard = false;
        p.cal = old.cal;
    } else {
        p.standard = false;
        p.loose = false;
        p.cal = lastBlockCal();
        tail_ << PrepRow{p.step.cells, pot, p.cal};
    }
    tail_ = Derived();
}

void TPrepModel::CutShort(const PrepStep& step) {
    Pot& p = pots_[step.target];
    if (p.holds)
        faults_ << QStringLiteral("position %1 was filled while it held something").arg(step.target);
    p.step = step;
    p.holds = p.partial = true;
    p.finished = false;
}

void TPrepModel::Emptied(int pot) {
    const auto it = pots_.find(pot);
    if (it == pots_.end())
        return;
    it->holds = it->partial = it->finished = false;
}

void TPrepModel::Kept(int pot) {
    const auto it = pots_.find(pot);
    if (it != pots_.end() && it->holds && !it->partial)
        it->finished = false;
}

void TPrepModel::Answered(int pot) {
    if (pots_.contains(pot))
        pots_[pot].dropOwn = true;
}

void TPrepModel::Finished(const QList<PrepStep>& steps) {
    for (const PrepStep& s : steps)
        if (pots_.contains(s.target))
            pots_[s.target].finished = true;
    runCal_ = 0;
}

bool TPrepModel::DropEmptied() {
    bool any = false;
    for (int i = int(tail_.size()) - 1; i >= 0; --i) {
        const auto it = pots_.find(tail_[i].pot);
        if (tail_[i].pot == 0 || it == pots_.end() || (it->holds && !it->partial))
            continue;
        tail_.removeAt(i);
        any = true;
    }
    return any;
}

bool TPrepModel::DropRowsAt(const QSet<int>& positions) {
    bool any = false;
    ownAt_.clear();
    for (int i = int(tail_.size()) - 1; i >= 0; --i) {
        bool ok = false;
        const int pos = CellOf(tail_[i].cells, kPosCell).trimmed().toInt(&ok);
        if (!ok || !positions.contains(pos) || tail_[i].pot == pos)
            continue;
        // Where the first of them stood, in the rows that stay.
        for (auto it = ownAt_.begin(); it != ownAt_.end(); ++it)
            --it.value();
        if (tail_[i].pot == 0 && IsCalRow(tail_[i]))
            ownAt_[pos] = i;
        tail_.removeAt(i);
        any = true;
    }
    return any;
}

QList<PrepRow> TPrepModel::Derived() const {
    // Each calibration's rows together where its first one stands, in the
    // order of its standards.
    QList<PrepRow> out;
    QSet<int> laid;
    const int begun = begunCal();
    const bool carry = carriesOn(begun);
    auto lay = [&](int cal) {
        laid.insert(cal);
        QList<PrepRow> block;
        for (const PrepRow& m : tail_)
            if (member(m, cal))
                block << m;
        // A calibration that starts again has every standard of it still in its pot.
        if (!(cal == begun && carry))
            for (auto p = pots_.cbegin(); p != pots_.cend(); ++p)
                if (p->standard && !p->loose && p->cal == cal && p->runAt > 0 && p->holds && !p->partial &&
                    TailIndex(p.key()) < 0)
                    block << PrepRow{p->step.cells, p.key(), cal};
        std::stable_sort(block.begin(), block.end(), [this](const PrepRow& a, const PrepRow& b) {
            return pots_.value(a.pot).slot < pots_.value(b.pot).slot;
        });
        out += block;
    };
    // A row at a pot whose row comes later is an older one (run before, or loaded so):
    // it stays where it stands, since laid after the pot's row it would be taken for
    // what the pot holds once the sequence is loaded again.
    auto beforeItsPot = [this](int k) {
        const int pos = CellOf(tail_[k].cells, kPosCell).trimmed().toInt();
        for (int j = k + 1; j < tail_.size() && pos > 0; ++j)
            if (tail_[j].pot == pos)
                return true;
        return false;
    };
    // The user's own standards' rows go with the calibration they follow, or else
    // with the one just after them, after its rows.
    QList<PrepRow> own;
    bool afterBlock = false;
    for (int k = 0; k < tail_.size(); ++k) {
        const PrepRow& r = tail_[k];
        if (r.pot == 0 || !pots_.value(r.pot).standard || pots_.value(r.pot).loose) {
            if (r.pot == 0 && IsCalRow(r) && !afterBlock && !beforeItsPot(k)) {
                own << r;
                continue;
            }
            afterBlock = afterBlock && r.pot == 0 && IsCalRow(r);
            out += own;
            own.clear();
            out << r;
            continue;
        }
        afterBlock = true;
        // The calibration the run has begun goes on before any other.
        if (begun != 0 && !laid.contains(begun))
            lay(begun);
        if (!laid.contains(pots_.value(r.pot).cal))
            lay(pots_.value(r.pot).cal);
        out += own;
        own.clear();
    }
    out += own;
    auto calAt = [this, &out](int i) {
        const PrepRow& r = out[i];
        const auto it = pots_.constFind(r.pot);
        return r.pot != 0 && it != pots_.cend() && it->standard && !it->loose ? it->cal : 0;
    };
    auto blockOf = [&](int cal, int& start, int& end) {
        start = end = -1;
        for (int i = 0; i < out.size(); ++i)
            if (calAt(i) == cal) {
                if (start < 0)
                    start = i;
                end = i;
            }
    };
    auto nextBlock = [&](int from) {
        for (int i = from; i < out.size(); ++i)
            if (calAt(i) != 0)
                return i;
        return int(out.size());
    };
    bool ranAny = false;
    for (const PrepRow& r : runRows_)
        ranAny = ranAny || (r.pot != 0 && IsCalRow(r));
    // The rest of the calibration the run has begun has no "New Cal": a sample
    // before it would stand inside that calibration, before its standards.
    int carryStart = -1, carryEnd = -1;
    if (carry)
        blockOf(begun, carryStart, carryEnd);
    // A sample made before any calibration is not inside the one the run has begun
    // either: it goes after that rest, in its order.
    if (carryStart >= 0) {
        QList<PrepRow> lifted;
        for (int i = carryStart - 1; i >= 0; --i) {
            const auto it = pots_.constFind(out[i].pot);
            if (out[i].pot != 0 && it != pots_.cend() && !it->standard && it->cal == 0) {
                lifted.prepend(out.takeAt(i));
                --carryStart;
                --carryEnd;
            }
        }
        for (int k = 0; k < lifted.size(); ++k)
            out.insert(carryEnd + 1 + k, lifted[k]);
    }
    // Each sample after the calibration made for it and before the next one.
    for (int pass = 0; pass < out.size(); ++pass) {
        bool moved = false;
        for (int i = 0; i < out.size() && !moved; ++i) {
            const PrepRow& r = out[i];
            const auto it = pots_.constFind(r.pot);
            if (r.pot == 0 || it == pots_.cend() || it->standard || it->cal == 0)
                continue;
            int start = 0, end = 0;
            blockOf(it->cal, start, end);
            int to = -1;
            if (start >= 0) {
                const int segEnd = nextBlock(end + 1);
                if (i < start || i > segEnd)
                    to = segEnd;
            } else if (ranAny) {
                // Its calibration ran: before the next one, after the rest of the one begun.
                const int next = nextBlock(carryStart >= 0 ? carryEnd + 1 : 0);
                if (i < carryStart)
                    to = carryEnd + 1;
                else if (next < i)
                    to = next;
            }
            if (to < 0)
                continue;
            const PrepRow m = out.takeAt(i);
            if (to > i)
                --to;
            out.insert(to, m);
            moved = true;
        }
        if (!moved)
            break;
    }
    // "New Cal" on the first row of each calibration only, unless it carries on the one the run began.
    for (int i = 0; i < out.size(); ++i) {
        const int cal = calAt(i);
        if (cal == 0)
            continue;
        const bool first = i == 0 || calAt(i - 1) != cal;
        SetAction(out[i].cells, first && !(cal == begun && carry) ? kNewCal
                                 : IsNewCal(out[i]) ? QString()
                                                    : CellOf(out[i].cells, kActionCell));
    }
    return out;
}

void TPrepModel::Write(TStringTable& sequence) {
    tail_ = Derived();
    for (const PrepRow& r : tail_)
        if (r.pot != 0)
            pots_[r.pot].runAt = 0; // measured again in the calibration that starts again
    const int top = sequence.FixedRows() + Executed();
    const int lastOld = LastUsedRow(sequence);
    const int lastNew = top + int(tail_.size()) - 1;
    if (sequence.RowCount() < lastNew + 2)
        sequence.setRowCount(lastNew + 2);
    for (int i = 0; i < tail_.size(); ++i)
        for (int col = 1; col < sequence.ColCount(); ++col)
            sequence.setCells(col, top + i, CellOf(tail_[i].cells, col - 1));
    for (int row = lastNew + 1; row <= lastOld; ++row)
        for (int col = 1; col < sequence.ColCount(); ++col)
            sequence.setCells(col, row, QString());
    if (sequence.FixedCols() > 0)
        for (int row = sequence.FixedRows(); row < sequence.RowCount(); ++row)
            sequence.setCells(0, row, QString::number(row));
}

QString TPrepModel::Check(const TStringTable* sequence, bool written) const {
    auto rowName = [](const PrepRow& r) {
        return QStringList{CellOf(r.cells, kPosCell), CellOf(r.cells, kTypeCell), CellOf(r.cells, kNameCell)}.join(u'/');
    };
    if (!faults_.isEmpty())
        return QStringLiteral("5: ") + faults_.first();
    if (sequence) {
        // 1: rows run never changed; and what stands after them is the derivation.
        for (int i = 0; i < runRows_.size(); ++i)
            if (RowCells(*sequence, sequence->FixedRows() + i) != runRows_[i].cells)
                return QStringLiteral("1: row %1, which the run executed, was changed").arg(i + 1);
        const QList<PrepRow> derived = written ? Derived() : QList<PrepRow>{};
        for (int i = 0; i < derived.size(); ++i)
            if (RowCells(*sequence, sequence->FixedRows() + Executed() + i) != derived[i].cells)
                return QStringLiteral("the sequence's row %1 is not the derived \"%2\"")
                    .arg(Executed() + 1 + i)
                    .arg(rowName(derived[i]));
    }
    // The rules hold for the rows as the next preparation writes them.
    const QList<PrepRow> t = Derived();
    const int begun = begunCal();
    auto calOf = [this](const PrepRow& r) {
        const auto it = pots_.constFind(r.pot);
        return r.pot != 0 && it != pots_.cend() && it->standard && !it->loose ? it->cal : 0;
    };
    // 2: each calibration still to run together, each standard once and in order, "New Cal" on its first only.
    QMap<int, QList<int>> blocks;
    for (int i = 0; i < t.size(); ++i)
        if (const int cal = calOf(t[i]))
            blocks[cal] << i;
    for (auto b = blocks.cbegin(); b != blocks.cend(); ++b) {
        const QList<int>& rows = *b;
        if (rows.last() - rows.first() + 1 != rows.size())
            return QStringLiteral("2: the rows of a calibration still to run are not together (%1 ... %2)")
                .arg(rowName(t[rows.first()]), rowName(t[rows.last()]));
        const bool carries = b.key() == begun && carriesOn(begun);
        for (int k = 0; k < rows.size(); ++k) {
            const PrepRow& r = t[rows[k]];
            if (k > 0 && pots_.value(r.pot).slot <= pots_.value(t[rows[k - 1]].pot).slot)
                return QStringLiteral("2: standard %1 is not in the standards' order or twice").arg(rowName(r));
            if (IsNewCal(r) != (k == 0 && !carries))
                return k == 0 ? QStringLiteral("2: the calibration starting at %1 has no \"New Cal\"").arg(rowName(r))
                              : QStringLiteral("2: \"New Cal\" inside a calibration at %1").arg(rowName(r));
        }
        if (rows.size() == 1 && !carries)
            for (auto p = pots_.cbegin(); p != pots_.cend(); ++p)
                if (p->standard && !p->loose && p->cal == b.key() && p->holds && !p->partial && p->runAt > 0)
                    return QStringLiteral("2: %1 is a calibration of one standard; standard at %2 was left behind")
                        .arg(rowName(t[rows.first()]))
                        .arg(p.key());
    }
    // 3: each sample after the calibration made for it and before the next one.
    bool ranAny = false;
    for (const PrepRow& r : runRows_)
        ranAny = ranAny || (r.pot != 0 && IsCalRow(r));
    for (int i = 0; i < t.size(); ++i) {
        const auto it = pots_.constFind(t[i].pot);
        if (t[i].pot == 0 || it == pots_.cend() || it->standard)
            continue;
        if (it->cal == 0) {
            const auto c = carriesOn(begun) ? blocks.constFind(begun) : blocks.cend();
            if (c != blocks.cend() && i < c->first())
                return QStringLiteral("3: sample %1 stands inside the calibration the run has begun").arg(rowName(t[i]));
            continue;
        }
        const auto b = blocks.constFind(it->cal);
        if (b != blocks.cend()) {
            if (i < b->first())
                return QStringLiteral("3: sample %1 stands before its calibration").arg(rowName(t[i]));
            for (int j = b->last() + 1; j < i; ++j)
                if (calOf(t[j]) != 0)
                    return QStringLiteral("3: sample %1 stands after the next calibration").arg(rowName(t[i]));
        } else if (ranAny) {
            // Its calibration ran: after the rest of the one the run has begun, before any other.
            const auto c = carriesOn(begun) ? blocks.constFind(begun) : blocks.cend();
            if (c != blocks.cend() && i < c->first())
                return QStringLiteral("3: sample %1 stands inside the calibration the run has begun").arg(rowName(t[i]));
            for (int j = 0; j < i; ++j)
                if (calOf(t[j]) != 0 && (c == blocks.cend() || calOf(t[j]) != begun))
                    return QStringLiteral("3: sample %1 stands after the next calibration").arg(rowName(t[i]));
        }
    }
    // 4: no pot measured twice in one calibration ("New Cal" to the next one).
    // The rows run are as they were run, and the user's own rows are the user's: a
    // preparation's row still to run is what may not measure a pot again.
    QMap<QString, bool> seen; // position -> a preparation's row still to run among them
    const QList<PrepRow> all = runRows_ + t;
    for (int i = 0; i < all.size(); ++i) {
        const PrepRow& r = all[i];
        if (IsNewCal(r))
            seen.clear();
        if (!IsCalRow(r))
            continue;
        const QString pos = CellOf(r.cells, kPosCell).trimmed();
        const bool prepToRun = i >= Executed() && r.pot != 0;
        const bool twice = seen.contains(pos) && i >= Executed() && (prepToRun || seen.value(pos));
        seen[pos] = seen.value(pos) || prepToRun;
        if (twice)
            return QStringLiteral("4: position %1 is measured twice in one calibration (%2)").arg(pos, rowName(r));
    }
    // 6: no row of a made pot lost or doubled.
    for (auto p = pots_.cbegin(); p != pots_.cend(); ++p) {
        int rows = 0;
        for (const PrepRow& r : t)
            rows += r.pot == p.key() ? 1 : 0;
        if (rows > 1)
            return QStringLiteral("6: position %1 has %2 rows still to run").arg(p.key()).arg(rows);
        if (rows == 0 && p->holds && !p->partial && !p->loose && !p->gone && p->runAt == 0 && p->step.target != 0)
            return QStringLiteral("6: the row of position %1 was lost").arg(p.key());
    }
    return {};
}

} // namespace tav
