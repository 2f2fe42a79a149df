#pragma once
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// What the dilutor preparations of one slot have made, as one state: the pots
// and what each holds, the rows the run has executed, the rows still to run
// (the preparations' and the user's own). Every operation is applied to it, and
// the rows still to run are laid out from it in one place (Derived).
namespace tav {

class TStringTable;
class TPotRecord;

// One row of a preparation: what the dilutor does and the sequence row it adds.
struct PrepStep {
    int row = 0;          // table row, 1-based, names the row in messages (a standard's place in its calibration)
    int source = 0;       // position the volume is taken from (0: none)
    float aspirate = 0;   // ml taken; 0 or less takes nothing
    int diluted = 0;      // ml in the pot in all
    int target = 0;       // pot that receives it
    QStringList cells;    // sequence row, columns 1.. of the sequence table
};

// A row of the sequence: the one entered for a pot, or the user's own (pot 0).
struct PrepRow {
    QStringList cells; // columns 1..
    int pot = 0;
    int cal = 0; // the calibration of a standard's or a sample's row when it was entered
    bool operator==(const PrepRow&) const = default;
};

class TPrepModel {
public:
    struct Pot {
        PrepStep step;         // the dilution that went in (or was entered as the pot stands)
        bool holds = false;    // something is in it: the dilution, or part of it
        bool partial = false;  // cut short: part of it
        bool finished = false; // its preparation ran to the end since
        bool standard = false; // its row is a standard's (else a sample's)
        int cal = 0;           // a standard's calibration; a sample's, the one it is measured against
        int slot = 0;          // a standard's place in its calibration
        int runAt = 0;         // its row was executed there, in its calibration as it stands (0 not)
        bool loose = false;    // a standard its calibration no longer holds (made again in another pot)
        bool gone = false;     // its row left the sequence by the user's hand (cut, renamed, a new sequence)
        bool dropOwn = false;  // the user's answer: their own "Cal" rows at this pot go when its row is entered
    };

    const QMap<int, Pot>& Pots() const { return pots_; }
    // Rows still to run, in order; and the rows the run has executed.
    const QList<PrepRow>& Tail() const { return tail_; }
    const QList<PrepRow>& RunRows() const { return runRows_; }
    int Executed() const { return int(runRows_.size()); }
    // The pot's row still to run as an index into Tail (-1 none).
    int TailIndex(int pot) const;
    // Where the pot's row stands in the sequence now (still to run, else run); 0 none.
    int SequenceRow(int pot) const;
    bool HasRow(int pot) const { return SequenceRow(pot) > 0; }
    bool Holds(int pot) const { return pots_.contains(pot) && pots_[pot].holds; }
    // Pots a restart of their calibration entered again by the last operation (run, still in their pots).
    const QList<int>& EnteredByRestart() const { return restarted_; }

    // The sequence as it stands now, the run having executed rows 1..executed:
    // rows cut, renamed, inserted or moved, a new or loaded sequence, a run
    // stopped or started again.
    void Observe(const TStringTable& sequence, int executed);
    // A preparation starts on these steps: the calibration its standards go to
    // (the one still holding any of their pots, else a new one).
    void Begin(const QList<PrepStep>& steps, bool standards);
    // The step's dilution went into its pot, which held nothing.
    void Filled(const PrepStep& step, bool standard);
    // The pot holds the step's dilution; its row is entered again as it stands.
    void EnteredAgain(const PrepStep& step, bool standard);
    // Part of the step's dilution went in before it ended.
    void CutShort(const PrepStep& step);
    // The user's answers: the pot emptied, kept for this preparation, or named
    // with the user's own rows at it, which go once its row is entered.
    void Emptied(int pot);
    void Kept(int pot);
    void Answered(int pot);
    // The preparation made every step.
    void Finished(const QList<PrepStep>& steps);
    // Takes out the rows still to run of pots the user emptied that hold
    // nothing now, or part of a dilution cut short since (not filled again:
    // cancelled, failed, left): they would measure what the pot no longer
    // holds. True when a row went.
    bool DropEmptied();
    // Takes out the rows still to run whose position is one of positions, other
    // than the pot's own row there. True when a row went.
    bool DropRowsAt(const QSet<int>& positions);
    // Standards the method has (0: not known, taken as more than one): a
    // standard made on its own joins the last calibration unless it has one.
    void SetMethodStandards(int n) { methodStandards_ = n; }
    int MethodStandards() const { return methodStandards_; }
    // What the dilutor put into each position (kept across restarts): a loaded
    // sequence's row stands for a position it knows only when it names what went in.
    void SetRecord(const TPotRecord* record) { record_ = record; }
    // A sequence file was loaded: a model that has made nothing takes the pots its
    // rows name as holding what they name, each known by what the record says the
    // dilutor put there. The window's load and the tests' restarts go through here.
    void Loaded(const TStringTable& sequence, int executed, const TPotRecord* record);

    // The rows still to run as they must stand. The only layout of the rows.
    QList<PrepRow> Derived() const;
    // Writes the rows still to run (Derived) after the rows executed.
    void Write(TStringTable& sequence);
    // The rules, after any operation: empty, or the first one broken in words.
    // With a sequence, also that it holds the rows run and the rows derived.
    // written: the sequence holds the rows as derived (after a preparation wrote them).
    QString Check(const TStringTable* sequence = nullptr, bool written = true) const;

private:
    bool member(const PrepRow& r, int cal) const;
    bool continues(int cal, int start) const;
    int begunCal() const;
    QSet<QString> runSegment() const;
    QSet<QString> runSegmentConcs() const;
    // The calibration's standard that is the same as the one made into pot (its
    // old pot's, else one of its concentration): its place, or a new last one.
    int slotFor(int pot, const Pot& old, int cal);
    // A sequence loaded into a model that has made nothing: its rows are taken
    // as made (finished), so a preparation asks before filling their pots.
    void adopt(const TStringTable& sequence, int first, int last);
    bool carriesOn(int cal) const;
    int calibrationJoined(const QList<PrepStep>& steps) const;
    int lastBlockCal() const;
    void placeStandard(int pot, const Pot& old, bool filled);
    void placeSample(int pot, const Pot& old);
    void removeRowOf(int pot, int* at = nullptr);

    QMap<int, Pot> pots_;
    QList<PrepRow> runRows_;
    QList<PrepRow> tail_;
    int runCal_ = 0;
    int nextCal_ = 1;
    QList<int> restarted_;
    int methodStandards_ = 0;
    const TPotRecord* record_ = nullptr;
    QList<PrepStep> steps_; // the preparation's, in the dialog's order
    QStringList faults_; // dispensed where it must not have been
    QMap<int, int> ownAt_; // position -> where the user's own standard's rows at it stood in tail_ (DropRowsAt)
};

// The slot's preparations keep their pots in it.
using PrepPots = TPrepModel;

// A user's own row that a standard's row in pot takes out once the user has
// answered a question naming it: a "Cal" row at the pot, or one of the
// standard's concentration at a position where nothing was made (rowPotHolds
// false), its position edited by hand.
bool IsOwnRowOf(const QStringList& row, int pot, const QStringList& standard, bool rowPotHolds);

// The one key a standard's concentration is known by, wherever it is compared:
// a number as a number to 7 significant digits ("5", "5.0", "5.00" alike, the
// program's decimal separator or '.'), a blank by its name in any case, any other
// text as it stands (trimmed). Empty text gives an empty key.
QString PrepConcKey(const QString& conc);

// Sequence rows as the preparations compare them: position, type and name.
bool SamePrepRowKey(const QStringList& a, const QStringList& b);

} // namespace tav
