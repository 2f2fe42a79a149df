#include "records/ResultMessage.h"

#include <iterator>

namespace tav {

namespace {

const QString kSep = QStringLiteral(", ");
const QString kNone = QStringLiteral("----");

struct ShortForm {
    const QString& whole;
    QString brief;
};

// Marks that can stand beside a note, and the notes, with the forms they take together.
const ShortForm kMarks[] = {
    {kMarkExtrapolated, QStringLiteral("Extrap.")},
    {kMarkOverRange, QStringLiteral("Over Rng")},
    {kMarkNotDiluted, QStringLiteral("Not Dil.")},
    {kMarkCurveTurns, QStringLiteral("Turns")},
};
const ShortForm kNotes[] = {
    {kNoteAvHtWindowShort, QStringLiteral("AvHt short")},
};
// A note beside a run's mark after "Turns; ", where nothing longer fits.
const ShortForm kNotesAfterTurns[] = {
    {kNoteAvHtWindowShort, QStringLiteral("AvHt")},
};
const QString kTurnsBefore = QStringLiteral("Turns; ");
const QChar kPlus = QLatin1Char('+');

QString briefOf(const QString& whole, const ShortForm* forms, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (forms[i].whole == whole)
            return forms[i].brief;
    return whole;
}

QString markOf(const QString& head) {
    for (const ShortForm& f : kMarks)
        if (f.brief == head)
            return f.whole;
    return head;
}

// The note a text stands for: whole, short, or cut at the end of the field (only
// a cut of at least "AvHt w", the least an older version left, counts).
QString noteOf(const QString& text, bool cut) {
    for (const ShortForm& f : kNotes) {
        if (text == f.whole || text == f.brief)
            return f.whole;
        if (cut && text.size() >= 6 && f.whole.startsWith(text))
            return f.whole;
    }
    return QString();
}

} // namespace

QString ComposeResultMessage(const QString& mark, const QString& note) {
    if (note.isEmpty())
        return mark;
    if (mark.isEmpty() || mark == kNone)
        return note;
    const QString whole = mark + kSep + note;
    if (whole.size() <= kResultMessageCap)
        return whole;
    const QString brief = briefOf(mark, kMarks, std::size(kMarks)) + kSep + briefOf(note, kNotes, std::size(kNotes));
    if (brief.size() <= kResultMessageCap)
        return brief;
    // The mark decides colours and actions: it keeps the field whole.
    return mark;
}

TResultMessage ParseResultMessage(const QString& text) {
    if (text.isEmpty() || text == kNone)
        return {};
    if (text.startsWith(kTurnsBefore)) {
        TResultMessage own = ParseResultMessage(WithoutTurnsNow(text));
        own.TurnsNow = true;
        return own;
    }
    // A note alone, or the fragment of one that an un-marking left.
    const QString alone = noteOf(text, text.startsWith(QLatin1String("AvHt ")));
    if (!alone.isEmpty())
        return {QString(), alone};
    const int sep = text.indexOf(kSep);
    if (sep > 0) {
        const QString note = noteOf(text.mid(sep + kSep.size()), text.size() == kResultMessageCap);
        if (!note.isEmpty())
            return {markOf(text.left(sep)), note};
    }
    return {text, QString()};
}

bool ResultMessageHasMark(const QString& text, const QString& mark) {
    if (text == mark) // the plain marks, as they always compared
        return true;
    return !mark.isEmpty() && ParseResultMessage(text).Mark == mark;
}

bool ResultMessageTurns(const QString& text) {
    return ResultMessageHasMark(text, kMarkCurveTurns) || ParseResultMessage(text).TurnsNow;
}

QStringList ResultMessageCombinedForms() {
    QStringList forms;
    for (const ShortForm& m : kMarks)
        for (const ShortForm& n : kNotes)
            forms << ComposeResultMessage(m.whole, n.whole);
    for (const ShortForm& n : kNotes)
        forms << n.whole;
    return forms;
}

namespace {

const QString kPass = QStringLiteral("Pass");
const QString kFail = QStringLiteral("Fail");

// Each run verdict and its forms after a recalculation, without and with the
// turn now (all within the field; the run's reason for a failure kept in both).
struct VerdictForm {
    const QString& run;
    QString kept, turning;
};
const VerdictForm kVerdicts[] = {
    {kPass, QStringLiteral("Pass (in run)"), QStringLiteral("Turns; Pass (in run)")},
    {kFail, QStringLiteral("Fail (in run)"), QStringLiteral("Turns; Fail (in run)")},
    {kCheckFailCurveTurns, QStringLiteral("Fail, turns (in run)"), QStringLiteral("Turns; Fail (turned)")},
};

} // namespace

QString WithoutTurnsNow(const QString& message) {
    if (!message.startsWith(kTurnsBefore))
        return message;
    for (const VerdictForm& v : kVerdicts)
        if (message == v.turning)
            return v.kept;
    const QString own = message.mid(kTurnsBefore.size());
    for (const ShortForm& n : kNotesAfterTurns) {
        const QString tail = kPlus + n.brief;
        if (own.size() > tail.size() && own.endsWith(tail))
            return ComposeResultMessage(markOf(own.chopped(tail.size())), n.whole);
    }
    return own;
}

QString WithTurnsNow(const QString& message, bool turns) {
    const QString own = WithoutTurnsNow(message);
    TResultMessage m = ParseResultMessage(own);
    if (m.Mark == kMarkCurveTurns)
        m.Mark.clear();
    if (m.Mark.isEmpty()) {
        if (turns)
            return ComposeResultMessage(kMarkCurveTurns, m.Note);
        return m.Note.isEmpty() ? kNone : m.Note;
    }
    if (!turns)
        return own;
    // The run's reason stays beside the mark, whole where it fits.
    QStringList forms{kTurnsBefore + own};
    for (const ShortForm& n : kNotesAfterTurns)
        if (n.whole == m.Note)
            forms << kTurnsBefore + briefOf(m.Mark, kMarks, std::size(kMarks)) + kPlus + n.brief;
    for (const QString& form : forms)
        if (form.size() <= kResultMessageCap)
            return form;
    return own;
}

QStringList TurnsNowForms() {
    QStringList forms;
    for (const ShortForm& m : kMarks)
        if (m.whole != kMarkCurveTurns && m.whole != kMarkExtrapolated)
            for (const ShortForm& n : kNotes)
                forms << WithTurnsNow(m.whole, true) << WithTurnsNow(ComposeResultMessage(m.whole, n.whole), true);
    return forms;
}

QString RunCheckVerdict(const QString& message) {
    for (const VerdictForm& v : kVerdicts)
        if (message == v.run || message == v.kept || message == v.turning)
            return v.run;
    // A verdict kept with the turn before it by an earlier version.
    if (message.startsWith(kTurnsBefore)) {
        const QString own = message.mid(kTurnsBefore.size());
        for (const VerdictForm& v : kVerdicts)
            if (own == v.kept)
                return v.run;
    }
    return QString();
}

QString CheckVerdictInRun(const QString& message, bool turnsNow) {
    const QString run = RunCheckVerdict(message);
    if (run.isEmpty())
        return WithTurnsNow(message, turnsNow);
    for (const VerdictForm& v : kVerdicts)
        if (v.run == run)
            return turnsNow ? v.turning : v.kept;
    return message;
}

QStringList CheckVerdictInRunForms() {
    QStringList forms;
    for (const VerdictForm& v : kVerdicts)
        forms << v.kept << v.turning;
    return forms;
}

} // namespace tav
