#pragma once
#include <QString>
#include <QStringList>

// The message of a result (its stored field holds 20 characters): a mark the run
// or a check writes ("Extrapolated", "Over Range", "Not Diluted", ...) and a note
// beside it ("AvHt window short"). A mark alone and a note alone are kept as they
// are; the two together take a short form that fits, since the whole text does
// not ("Extrapolated, AvHt window short" is 31 characters). Every reader that
// asks for a mark reads the message through ParseResultMessage.
namespace tav {

inline constexpr int kResultMessageCap = 20;

inline const QString kMarkExtrapolated = QStringLiteral("Extrapolated");
inline const QString kMarkOverRange = QStringLiteral("Over Range");
inline const QString kMarkNotDiluted = QStringLiteral("Not Diluted");
// A result of a quadratic that turns among its standards: the signal may stand
// for another concentration as well.
inline const QString kMarkCurveTurns = QStringLiteral("Curve turns");
// A check (QC, reslope) on a value marked "Curve turns": it fails, saying why.
inline const QString kCheckFailCurveTurns = QStringLiteral("Fail, Curve turns");
inline const QString kNoteAvHtWindowShort = QStringLiteral("AvHt window short");

// A message read back whole. Mark is empty when there is none ("----" and an
// empty text are no mark); Note is empty when there is none.
struct TResultMessage {
    QString Mark;
    QString Note;
    // A recalculation found the curve turning at the row's value beside a mark or
    // verdict of the run's own ("Turns; Over Range"): Mark and Note are the run's.
    bool TurnsNow = false;
};

// The text of mark and note that fits the field: the mark alone, the note alone,
// "mark, note" when that fits, else the short forms ("Extrap., AvHt short",
// "Over Rng, AvHt short", "Not Dil., AvHt short"). A mark with no short form that
// fits together with the note keeps the field to itself. No mark and no note:
// "----".
QString ComposeResultMessage(const QString& mark, const QString& note);

// Mark and note of a message in any form it was written in: the forms above and
// WithTurnsNow's, the
// whole "mark, note" a run kept in its rows, and the text an older version cut to
// 20 characters ("Extrapolated, AvHt w"), also the note's fragment a later
// recalculation left of it ("AvHt w"). Any other text is a mark of its own.
TResultMessage ParseResultMessage(const QString& text);

// Whether a message carries the mark (exact, as the plain marks always compared),
// alone or with a note.
bool ResultMessageHasMark(const QString& text, const QString& mark);

// Whether a message says the curve gives the row's value no single concentration:
// "Curve turns" (with a note too) or "Turns; " before the run's own text.
bool ResultMessageTurns(const QString& text);

// The combined forms a run or a recalculation can write, for laying out the
// message column.
QStringList ResultMessageCombinedForms();

// The message of a row a recalculation computed again from a curve: marked "Curve
// turns" when the curve gives its value no single concentration (turns), the mark
// taken off otherwise (it belongs to the curve the row was computed with). Every
// other text is the run's own reason and stays: where the row is marked beside it,
// "Turns; " comes before it ("Turns; Over Range"; "Turns; Over Rng+AvHt" where a
// note stands beside the mark too). Only a text too long for both keeps the
// field to itself.
QString WithTurnsNow(const QString& message, bool turns);
// The message without what WithTurnsNow added: the run's own text.
QString WithoutTurnsNow(const QString& message);
// The forms WithTurnsNow writes beside the run's marks, for laying out the column.
QStringList TurnsNowForms();

// A check row's verdict ("Pass", "Fail", "Fail, Curve turns") is the run's: it
// decided the row's action, its retries and repeats, a reslope factor. A
// recalculation never judges again; it keeps the verdict and says it is the
// run's ("Pass (in run)"), with "Turns; " before it when the curve now gives the
// row's value no single concentration ("Turns; Fail (turned)": the run failed
// it for the turn, and the curve turns there now). What a message holds of a
// run's verdict (empty: none, as on an unjudged row).
QString RunCheckVerdict(const QString& message);
// The message of a recalculated check row; one that holds no verdict is marked as
// any other row (WithTurnsNow).
QString CheckVerdictInRun(const QString& message, bool turnsNow);
// Every form CheckVerdictInRun writes, for laying out the message column.
QStringList CheckVerdictInRunForms();

} // namespace tav
