#pragma once
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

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

// One row of a preparation: what the dilutor does and the sequence row it adds.
struct PrepStep {
    int row = 0;          // table row, 1-based, names the row in messages
    int source = 0;       // position the volume is taken from (0: none)
    float aspirate = 0;   // ml taken; 0 or less takes nothing
    int diluted = 0;      // ml in the pot in all
    int target = 0;       // pot that receives it
    QStringList cells;    // sequence row, columns 1.. of the sequence table
};

// A pot this preparation put liquid into that is not (or no longer) made: a
// dilution cut short there (partial), or the pot of a row made and edited since.
struct HeldPot {
    int row = 0; // table row that filled it
    int pot = 0; // tray position
    bool partial = false;
    bool operator==(const HeldPot&) const = default;
};

// What the sampler's dilutor refuses before anything moves: a pot a CETAC
// cannot fill (only the tubes of its dilution rack); for a syringe dilutor a
// flush volume outside 1..5 ml, and a pot or source at its priming position,
// where it rinses and flushes. Empty when the steps may run; else the message,
// naming the row by rowLabel ("Standard %1") where a row is the cause.
QString CheckPrepTargets(const QList<PrepStep>& steps, const TASampler& sampler, const QString& rowLabel);

// Runs the steps through the sampler's dilutor. Rows already made in an
// earlier, cancelled or failed run are skipped, so a second start resumes at
// the first row not made. The dilutor's waits keep the event loop running, so
// Abort() (a Cancel button) takes effect inside Run().
class TDilutorPreparation : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Done, Aborted, Failed };

    explicit TDilutorPreparation(TASampler& sampler, QObject* parent = nullptr);

    // Makes the steps not yet made, in order. Each one made appends its row to
    // sequence and marks *modified. With markFirst the first row made of the
    // whole preparation gets "New Cal" in its ID / Action cell. Stops at the first
    // step that fails (the dilutor has shown its message) or when aborted; a
    // dilution that ran to its end although aborted meanwhile is made.
    // Steps the dilutor refuses (CheckPrepTargets) are refused before anything
    // is dispensed: Failed, with the first such row. Steps whose pot is held
    // (Held) are left out: not made, no sequence row.
    Outcome Run(const QList<PrepStep>& steps, TStringTable& sequence, bool* modified, bool markFirst);
    // Stops a running preparation: the sampler's Running flag is cleared and a
    // separate syringe pump is told to stop.
    void Abort();

    bool Busy() const { return busy_; }
    // Rows made so far (table rows).
    const QSet<int>& Made() const { return made_; }
    // A row that was changed after it was made is made again on the next start.
    void Forget(int row) { made_.remove(row); }
    // The table row of the step that failed last (0 none).
    int FailedRow() const { return failedRow_; }
    // The dilution the last Run cut short (by Cancel or a failure of the
    // dilutor): its pot may hold part of it. Row 0: none.
    HeldPot CutShort() const { return cutShort_; }
    // The pots of steps not made that hold liquid this preparation put there.
    // Run leaves such steps out (not made, no sequence row) until Emptied.
    QList<HeldPot> Held(const QList<PrepStep>& steps) const;
    // The user has emptied the pot: it may be filled again.
    void Emptied(int pot) { filled_.remove(pot); }

signals:
    // A step starts (the dialog selects its row).
    void rowStarted(int row);
    // A step was made and its sequence row appended at seqRow.
    void rowMade(int row, int seqRow);

private:
    // Appends the sequence row of a step whose pot has been filled.
    void enter(const PrepStep& step, TStringTable& sequence, bool* modified, bool markFirst);

    TASampler& s_;
    QSet<int> made_;
    bool busy_ = false;
    bool anyMade_ = false;
    int failedRow_ = 0;
    HeldPot cutShort_;
    // Pots filled, in full or in part, by this preparation: pot -> what is in it.
    QMap<int, HeldPot> filled_;
};

} // namespace tav
