#pragma once
#include <QList>
#include <QString>
#include <utility>

// Check rows and their actions, for every reader and writer of a sequence: which
// row types are checks, and the grammar of the action a check row holds.
//
// A check row keeps its action ("R2 + Repeat from: 3x2") in the 20-character ID
// field of the sequence and result records. An action with a retry runs past 20
// characters, so the field then holds a short form, "R2+Repeat:3x2", which every
// reader turns back into the full text. Actions that fit and other IDs are stored
// as they are, so older files read unchanged.
namespace tav {

// Capacity of the ID field (RunID, rID).
inline constexpr int kIdFieldCapacity = 20;

enum class TCheckKind { QC, Reslope, PR, RPD };

// The kind of a check row's type: a QC check is any type holding "QC" (in upper
// case, as the run and both imports take it) and "QC" or "QC + IBSUB" in any
// case (as older files may hold them); "Reslope", "PR" and "RPD" without regard
// to case. False for every other row.
bool CheckKindOf(const QString& type, TCheckKind& kind);
bool IsCheckRowType(const QString& type);

// One check action, its numbers kept as typed so that a form gives back the
// very same digits.
struct TCheckActionParts {
    enum Word { Abort, Ignore, Repeat };
    Word word = Abort;
    bool hasRetries = false; // an "R<n> + " prefix
    QString retries;         // its digits (empty: none given)
    QString from;            // Repeat: the row
    bool hasCount = false;   // Repeat: an "x" after the row
    QString count;           // its digits (empty: cut after the "x")
    bool gridForm = false;   // exactly as the grid and the check dialog write it
    bool shortForm = false;  // exactly the stored short form
    bool whole = false;      // nothing missing and nothing around it
};

// Reads an action: the grid's form "[R<n> + ]Abort|Ignore|Repeat from: <row>x<n>"
// (any case), the imports' looser forms ("Repeat from:<row>", blanks around the
// row, text before "repeat from:") and the stored short form
// "[R<n>+]Repeat:<row>[x<n>]". False when the text is none of these.
bool ParseCheckActionText(const QString& text, TCheckActionParts& out);
// "R2 + Repeat from: 3x2" and "R2+Repeat:3x2" of the parts.
QString FullCheckActionText(const TCheckActionParts& a);
QString ShortCheckActionText(const TCheckActionParts& a);

// Exactly the forms the grid and the check dialog write (any case).
bool IsGridCheckAction(const QString& text);
// The longest action the check dialog writes (its counts go up to 200).
QString LongestCheckAction();

// The text for the ID field of a row of that type: the short form for a check
// action that does not fit in full, else the text itself.
QString StoredIdOrAction(const QString& type, const QString& text);

// The text a stored ID field shows in a row of that type: a short-form action
// in full, anything else as it is.
QString ShownIdOrAction(const QString& type, const QString& stored);

// False for a check row whose action cannot be kept in the field even in its
// short form (it would be cut and run differently).
bool IdOrActionFits(const QString& type, const QString& text);

// The message a save or a run gives for a check action that cannot be kept in
// the field even in its short form.
QString CheckActionTooLongText(const QString& text);

// What the ID field of a check row holds, as a file shows it.
enum class TCheckActionState {
    None,       // empty (or blanks only), or the row is no check row
    Action,     // an action read whole, as written
    PossiblyCut, // a whole repeat in its long form filling the field and ending
                 // in a number: it runs as it reads, but an older version's cut
                 // of a longer action leaves the same text (the current layout
                 // stores such an action in its short form)
    Cut,        // cut by an older version: the first 20 characters of a longer
                // action, not itself an action
    Incomplete, // an action with a number missing ("Repeat from: 3x", "R + Abort")
    NoAction,   // a text that is no action at all ("Lot 7")
};
// Decided on the text as stored (a short form is never named).
TCheckActionState CheckActionStateOf(const QString& type, const QString& stored);

// True for a check row whose stored action an older version cut. Such a row
// runs otherwise than it was written.
bool IsCutCheckAction(const QString& type, const QString& shown);
// True for a check row a file's load names: a cut action, one possibly cut, an
// incomplete one, or a text that is no action. Decided on the stored text.
bool IsNamedCheckAction(const QString& type, const QString& stored);

// One message naming the check rows of a file that hold no whole action, each
// as (row, type, stored text) and each for what it is: cut by an older version,
// possibly cut, incomplete, or no action.
struct TNamedCheckRow {
    int row;
    QString type;
    QString text;
};
QString NamedCheckActionsMessage(const QString& fileName, const QList<TNamedCheckRow>& rows);

} // namespace tav
