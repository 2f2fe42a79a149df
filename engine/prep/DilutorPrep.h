#pragma once
#include <QList>
#include <algorithm>
#include <functional>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "engine/prep/PotRecord.h"
#include "engine/prep/PrepModel.h"

// Preparation of standards and samples by the autodilutor: the run that takes
// the rows of a preparation table through the sampler's dilutor one by one and
// appends a sequence row for every one that was made, and the checks every
// table passes before anything is dispensed.
namespace tav {

class TASampler;
class TStringTable;

// Highest tray position a preparation accepts (positions travel as one byte).
inline constexpr int kPrepMaxPosition = 255;

// A tray position typed or taken into a table: a whole number in 1..maxPos
// (and not above 255).
bool ValidPrepPosition(const QString& text, int maxPos);
// Digits only (spaces around allowed), as the preparation tables take counts
// and positions: no sign, no decimal point.
bool WholeNumber(const QString& text, int& value);

// Writes cells (from column 1 on) into the row after the last one that holds
// anything (fixed cells aside), the table growing so that at least one empty
// row follows it; col 0 of new rows is numbered. Returns the row.
int AppendSequenceRow(TStringTable& grid, const QStringList& cells);

// A pot that holds what a preparation put there while its row is not made: a
// dilution cut short there (partial), the dilution of a row made and edited since,
// what a preparation finished before made there (finished), or what the other
// kind of preparation made there (other: a sample in a standard's pot, or the
// reverse). A finished pot that holds just the row's dilution while its sequence
// row is gone (rowGone) may be kept as it is and entered again.
struct HeldPot {
    int row = 0; // table row that would fill it
    int pot = 0; // tray position
    bool partial = false;
    bool finished = false;
    bool other = false;
    bool rowGone = false;
    int stockWas = 0; // the pot holds this dilution taken from the stock at another position (0 not)
    bool named = false; // holds nothing known, but rows still to run name the position
    QString what{};     // what the record of the positions says is in it, where the slot's model knows nothing
    bool operator==(const HeldPot&) const = default;
};

// What the sampler's dilutor refuses before anything moves: a pot a CETAC
// cannot fill (only the tubes of its dilution rack); for a syringe dilutor a
// flush volume outside 1..5 ml or one that takes the whole stroke of its
// syringe, a syringe size it does not know, a volume to take that one stroke
// cannot, and a pot or source at its priming position, where it rinses and
// flushes. Empty when the steps may run; else the message,
// naming the row by rowLabel ("Standard %1") where a row is the cause.
QString CheckPrepTargets(const QList<PrepStep>& steps, const TASampler& sampler, const QString& rowLabel);

// Runs the steps through the sampler's dilutor. Rows whose pot holds their
// dilution already (made in an earlier, cancelled or failed start, with this
// dialog or one opened before on the slot) are skipped, so a second start resumes
// at the first row not made. The dilutor's waits keep the event loop running, so
// Abort() (a Cancel button) takes effect inside Run().
class TDilutorPreparation : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Done, Aborted, Failed };

    // pots: what the slot's pots hold, kept beyond this preparation; without it
    // the preparation keeps its own.
    explicit TDilutorPreparation(TASampler& sampler, QObject* parent = nullptr);
    TDilutorPreparation(TASampler& sampler, PrepPots& pots, QObject* parent = nullptr);

    // Makes the steps not yet made, in order. Each one made enters its sequence
    // row and marks *modified; a step whose pot holds its dilution while its row
    // is gone has its row entered again, the pot not filled. Rows the run has
    // executed (SetExecutedRows) are never written: a pot keeps them as they
    // stand, and its new row goes after them. Among the rows still to run a pot
    // keeps one row, the new one. With markFirst the rows are one calibration:
    // together, in the order of the standards, "New Cal" on the first, in the
    // place of the calibration's first row still to run (or of the row of a pot
    // filled again), else appended. A pot entered again without being filled
    // keeps the calibration it was made for. Once a standard whose row the run
    // has executed is filled again, the calibration starts afresh after those
    // rows with every standard still in its pot. A sample's row takes the place
    // of a sample's row still to run; else (a standard's pot) it is appended,
    // the standard's row taken out. Stops
    // at the first step that fails (the dilutor has shown its message) or when
    // aborted; a dilution that ran to its end although aborted meanwhile is made.
    // Steps the dilutor refuses (CheckPrepTargets) are refused before anything
    // is dispensed: Failed, with the first such row. Steps whose pot is held
    // (Held) are left out: not made, no sequence row. Once every step is made
    // the preparation is finished: its pots count as filled by an earlier one.
    Outcome Run(const QList<PrepStep>& steps, TStringTable& sequence, bool* modified, bool markFirst);
    // After a preparation (run or not, the dialog closing): the rows still to
    // run of pots the user emptied that were not filled again are taken out of
    // the sequence, as they would measure an empty pot.
    void Settle(TStringTable& sequence, bool* modified);
    // Stops a running preparation: the sampler's Running flag is cleared and a
    // separate syringe pump is told to stop.
    void Abort();

    // A dilutor of the caller's in place of the sampler's (a test's): makes the
    // step, true when it ran to its end; reached: something went into the pot.
    // Abort() or the sampler's Running flag cleared stops the run as before.
    std::function<bool(const PrepStep& step, bool& reached)> Dilute;

    bool Busy() const { return busy_; }
    // Rows 1..rows of the sequence have been executed by the run (a stopped
    // run resumes after them): no preparation writes into them.
    void SetExecutedRows(int rows) { executed_ = std::max(rows, 0); }
    int ExecutedRows() const { return executed_; }
    // The row entered for the pot, where it stands in the sequence now (0 none).
    int EnteredRow(int pot) const;
    // The rows a standards Run of steps would enter again, the pots as they
    // stand, because the calibration starts afresh after the rows the run
    // executed (a standard measured is made anew, or rows of another kind were
    // run after the standards): "Pos Type Name" of each, in order.
    QStringList EnteredAgainAfterRun(const QList<PrepStep>& steps) const;
    // A row of the sequence at the step's position and of its type other than
    // the one entered for its pot (a row renamed since): 0 none.
    int OtherRowAt(const PrepStep& step) const;
    // A sequence row as the questions name it: "Pos Type Name" ("13 Cal 45").
    QString SequenceRowText(int row) const;
    // The sequence the pots' rows are looked for in while no Run goes on (the
    // dialog's marks); none: every row entered counts as there.
    void SetSequence(const TStringTable* sequence) { sequence_ = sequence; }
    // Rows of steps whose pot holds just their dilution and whose sequence row
    // is there: OK leaves them be.
    QSet<int> Made(const QList<PrepStep>& steps) const;
    // Rows of steps whose pot holds just their dilution while their sequence row
    // is gone (a new sequence, the row cut): Run enters the row again without
    // filling the pot.
    QSet<int> Unentered(const QList<PrepStep>& steps) const;
    // The last Run made every step: the preparation is finished.
    bool Finished() const { return finished_; }
    // The table row of the step that failed last (0 none), and why where the
    // dilutor's own message did not say it (the record not written, the line gone).
    int FailedRow() const { return failedRow_; }
    QString FailedWhy() const { return failWhy_; }
    // The dilution the last Run cut short (by Cancel or a failure of the
    // dilutor) after something went into its pot. Row 0: none.
    HeldPot CutShort() const { return cutShort_; }
    // The steps the last Run left out (their pots held or may have held something
    // and were not emptied at a question), and whether it made or entered any step.
    const QList<PrepStep>& LeftOut() const { return leftOut_; }
    bool MadeAny() const { return madeAny_; }
    // The pots of steps not made that hold something a preparation put there.
    // Run leaves such steps out (not made, no sequence row) until Emptied.
    QList<HeldPot> Held(const QList<PrepStep>& steps) const;
    // The user has emptied the pot: it may be filled again. Its sequence row,
    // while there, is the one a new filling replaces; every other row still to
    // run at its position is taken out before anything is dispensed.
    void Emptied(int pot);
    // What the dilutor put into each position, kept across restarts (the
    // preparation's own, in memory, unless set).
    void SetRecord(TPotRecord* record) {
        record_ = record ? record : &ownRecord_;
        pots_.SetRecord(record_);
    }
    const TPotRecord& Record() const { return *record_; }
    // The same, for an action of the user to take its turn at the lock (TPotRecord::Scope).
    TPotRecord& SharedRecord() { return *record_; }
    // Answers (Yes) not taken: another program wrote into the pot while the
    // question was open. One line each, for the user, since ForgetChanged (an OK).
    const QStringList& ChangedAtAnswer() const { return changedAtAnswer_; }
    void ForgetChanged() { changedAtAnswer_.clear(); }
    // Rows of the sequence still to run whose position is pot (any type, name or
    // concentration, entered or typed), in order.
    QList<int> RowsNaming(int pot) const;
    // One question naming the positions the steps would fill whose emptiness the
    // record cannot vouch for (Yes records them emptied), asked before the Run so
    // that what it leaves out is known first; the Run that follows does not ask
    // about them again (No: their steps are left out).
    void AskUnknown(const QList<PrepStep>& steps);
    // The user keeps what a finished preparation made in the pot for this one:
    // a row whose dilution it is counts as made again (Unentered while its row
    // is gone: Run enters it without filling the pot).
    void Kept(int pot);
    // The user has answered a question naming the pot and the user's own rows
    // at it (OwnRowsAt): those go once the pot's standard is entered.
    void Answered(int pot) {
        sync();
        pots_.Answered(pot);
    }
    // Standards the method has (a standard made on its own joins the last calibration unless it is one).
    void SetMethodStandards(int n) { pots_.SetMethodStandards(n); }
    // Rows of the sequence at the step's position and of its type other than
    // the one entered for its pot: rows the user made or renamed.
    QList<int> OwnRowsAt(const PrepStep& step) const;
    // Calibrations still to run that hold one standard only, where the method has
    // more, whose standard stands at a position of the steps (a standard declined
    // can leave one so): the sequence row and its text ("18 Cal 10 New Cal").
    QList<std::pair<int, QString>> LoneStandards(const QList<PrepStep>& steps) const;
    // What the slot's pots hold and the rows laid out from them.
    const TPrepModel& Model() const { return pots_; }

signals:
    // A step starts (the dialog selects its row).
    void rowStarted(int row);
    // A step was made and its sequence row entered at seqRow.
    void rowMade(int row, int seqRow);

private:
    // The pots as the sequence stands now (rows cut, renamed or moved since).
    TPrepModel observed() const;
    // The slot's model takes the sequence as it stands before an answer acts on it.
    void sync() {
        if (sequence_ && !busy_)
            pots_.Observe(*sequence_, executed_);
    }
    // Pots another program wrote something else into since: what this slot made there is gone.
    void followRecord() const {
        for (int pot : record_->TakeRewritten())
            pots_.Emptied(pot);
    }
    // The pot holds just this step's dilution (in m).
    static bool inPot(const TPrepModel& m, const PrepStep& step);
    // The step was made (filled: into its pot; else entered again as the pot stands).
    void enter(const PrepStep& step, TStringTable& sequence, bool* modified, bool standards, bool filled);
    // The pot may be dispensed into: nothing known in it, and no row still to run
    // names it unless the user emptied it at a question (its rows then went).
    bool mayDispense(int pot) const;
    // The same, the pots as m has them and the rows as sequence holds them.
    bool mayDispenseIn(const TPrepModel& m, const TStringTable& sequence, int pot) const;
    static QList<int> RowsNamingIn(const TStringTable& sequence, int executed, int pot);
    // One question naming the pots to fill whose emptiness the record cannot
    // vouch for; Yes records them emptied, No leaves their steps out.
    void askUnknown(const QList<PrepStep>& fill);
    // Takes out the rows still to run at positions the user emptied (the pot's
    // own row aside, which a new filling replaces). True when a row went.
    bool dropRowsAtEmptied();
    int executed_ = 0;

    TASampler& s_;
    TPotRecord ownRecord_;
    TPotRecord* record_ = &ownRecord_;
    QSet<int> emptied_; // positions emptied at a question of this preparation
    QSet<int> unknownAnswered_; // positions the record cannot vouch for, asked about for this OK
    // The record's entries of the steps' pots as the last Held saw them: what the
    // questions built from it showed; an answer applies to that.
    mutable QMap<int, TPotRecord::Shown> shown_;
    QStringList changedAtAnswer_;
    PrepPots own_;
    PrepPots& pots_;
    const TStringTable* sequence_ = nullptr;
    bool busy_ = false;
    int failedRow_ = 0;
    QString failWhy_;
    bool finished_ = false;
    HeldPot cutShort_;
    QList<PrepStep> leftOut_;
    bool madeAny_ = false;
};

} // namespace tav
