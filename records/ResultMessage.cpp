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
const QString kTurnsBefore = QStringLiteral("Turns; ");

// Each run verdict and its form after a recalculation (all within the field).
struct VerdictForm {
    const QString& run;
    QString kept;
};
const VerdictForm kVerdicts[] = {
    {kPass, QStringLiteral("Pass (in run)")},
    {kFail, QStringLiteral("Fail (in run)")},
    {kCheckFailCurveTurns, QStringLiteral("Fail, turns (in run)")},
};

} // namespace

QString RunCheckVerdict(const QString& message) {
    QString text = message;
    const bool turnsNow = text.startsWith(kTurnsBefore);
    if (turnsNow)
        text = text.mid(kTurnsBefore.size());
    for (const VerdictForm& v : kVerdicts) {
        if (text == v.kept)
            return v.run;
        if (!turnsNow && text == v.run)
            return v.run;
    }
    return QString();
}

QString CheckVerdictInRun(const QString& message, bool turnsNow) {
    const QString run = RunCheckVerdict(message);
    if (run.isEmpty())
        return message;
    // The run's reason for a failure gives way to the turn now: the field holds one.
    if (turnsNow)
        return kTurnsBefore + (run == kPass ? kVerdicts[0].kept : kVerdicts[1].kept);
    for (const VerdictForm& v : kVerdicts)
        if (v.run == run)
            return v.kept;
    return message;
}

QStringList CheckVerdictInRunForms() {
    QStringList forms;
    for (const VerdictForm& v : kVerdicts)
        forms << v.kept;
    forms << kTurnsBefore + kVerdicts[0].kept << kTurnsBefore + kVerdicts[1].kept;
    return forms;
}

} // namespace tav
