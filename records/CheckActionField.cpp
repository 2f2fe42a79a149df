#include "records/CheckActionField.h"

#include "platform/Paths.h"
#include "platform/Win1252.h"

#include <QRegularExpression>

namespace tav {

namespace {

// Every form of an action in one expression; which form it is follows from the
// parts. Blanks and control characters may stand around it and around the row
// (the editor's import allows them), text before "repeat from:" (the
// acquisition program's import allows it).
const QRegularExpression& grammar() {
    static const QRegularExpression re(
        QStringLiteral("^(?<lead>[\\x00-\\x20]*)"
                       "(?:R(?<sp0> *)(?<retries>[0-9]*)(?<sp1> *)\\+(?<sp2> *))?"
                       "(?<junk>.*?)"
                       "(?:(?<word>Abort|Ignore)"
                       "|Repeat(?<longFrom> from)?:(?<gap>[\\x00-\\x20]*)(?<row>[0-9]+)(?:(?<x>x)(?<count>[0-9]*))?)"
                       "(?<tail>[\\x00-\\x20]*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re;
}

bool fits(const QString& text) { return toWin1252(text).size() <= kIdFieldCapacity; }

} // namespace

bool CheckKindOf(const QString& type, TCheckKind& kind) {
    const auto is = [&](const char* name) { return type.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (type.contains(QLatin1String("QC"), Qt::CaseSensitive) || is("QC") || is("QC + IBSUB"))
        kind = TCheckKind::QC;
    else if (is("Reslope"))
        kind = TCheckKind::Reslope;
    else if (is("PR"))
        kind = TCheckKind::PR;
    else if (is("RPD"))
        kind = TCheckKind::RPD;
    else
        return false;
    return true;
}

bool IsCheckRowType(const QString& type) {
    TCheckKind kind;
    return CheckKindOf(type, kind);
}

bool ParseCheckActionText(const QString& text, TCheckActionParts& out) {
    const QRegularExpressionMatch m = grammar().match(text);
    if (!m.hasMatch())
        return false;
    TCheckActionParts a;
    const bool bare = m.captured(u"lead").isEmpty() && m.captured(u"junk").isEmpty() && m.captured(u"tail").isEmpty();
    const QString word = m.captured(u"word");
    // "Abort" or "Ignore" stand alone: "Do not abort" is no action.
    if (!word.isEmpty() && !m.captured(u"junk").isEmpty())
        return false;
    a.hasRetries = m.capturedStart(u"retries") >= 0;
    a.retries = m.captured(u"retries");
    if (word.isEmpty()) {
        a.word = TCheckActionParts::Repeat;
        a.from = m.captured(u"row");
        a.hasCount = m.capturedStart(u"x") >= 0;
        a.count = m.captured(u"count");
    } else {
        a.word = word.compare(QLatin1String("Abort"), Qt::CaseInsensitive) == 0 ? TCheckActionParts::Abort
                                                                                 : TCheckActionParts::Ignore;
    }
    const bool countWhole = !a.hasCount || !a.count.isEmpty();
    const bool retriesWhole = !a.hasRetries || !a.retries.isEmpty();
    a.whole = m.captured(u"junk").isEmpty() && countWhole && retriesWhole;
    const bool prefixAsWritten = !a.hasRetries || (m.captured(u"sp0").isEmpty() && !a.retries.isEmpty() &&
                                                   m.captured(u"sp1") == QLatin1String(" ") &&
                                                   m.captured(u"sp2") == QLatin1String(" "));
    const bool prefixShort = !a.hasRetries || (m.captured(u"sp0").isEmpty() && !a.retries.isEmpty() &&
                                               m.captured(u"sp1").isEmpty() && m.captured(u"sp2").isEmpty());
    const bool longFrom = m.capturedStart(u"longFrom") >= 0;
    a.gridForm = bare && prefixAsWritten &&
                 (!word.isEmpty() ||
                  (longFrom && m.captured(u"gap") == QLatin1String(" ") && a.hasCount && !a.count.isEmpty()));
    a.shortForm = bare && prefixShort && word.isEmpty() && !longFrom && m.captured(u"gap").isEmpty() && countWhole;
    out = a;
    return true;
}

QString FullCheckActionText(const TCheckActionParts& a) {
    QString out;
    if (a.hasRetries)
        out = QStringLiteral("R%1 + ").arg(a.retries);
    switch (a.word) {
    case TCheckActionParts::Abort:
        return out + QStringLiteral("Abort");
    case TCheckActionParts::Ignore:
        return out + QStringLiteral("Ignore");
    case TCheckActionParts::Repeat:
        break;
    }
    out += QStringLiteral("Repeat from: ") + a.from;
    if (a.hasCount)
        out += QStringLiteral("x") + a.count;
    return out;
}

QString ShortCheckActionText(const TCheckActionParts& a) {
    if (a.word != TCheckActionParts::Repeat)
        return FullCheckActionText(a);
    QString out;
    if (a.hasRetries)
        out = QStringLiteral("R%1+").arg(a.retries);
    out += QStringLiteral("Repeat:") + a.from;
    if (a.hasCount)
        out += QStringLiteral("x") + a.count;
    return out;
}

bool IsGridCheckAction(const QString& text) {
    TCheckActionParts a;
    return ParseCheckActionText(text, a) && a.gridForm;
}

QString LongestCheckAction() { return QStringLiteral("R200 + Repeat from: 200x200"); }

namespace {

// A repeat in its long form that fills the field and ends in a number: an
// older version's cut of a longer action would read the same ("R10 + Repeat
// from: 1" of "...: 12x3").
bool fillsTheFieldAsLongRepeat(const QString& text, const TCheckActionParts& a) {
    return a.word == TCheckActionParts::Repeat && !a.shortForm && !text.isEmpty() && text.back().isDigit() &&
           toWin1252(text).size() == kIdFieldCapacity;
}

} // namespace

QString StoredIdOrAction(const QString& type, const QString& text) {
    if (!IsCheckRowType(type))
        return text;
    TCheckActionParts a;
    const bool whole = ParseCheckActionText(text, a) && a.whole;
    // A long repeat that would fill the field is stored short as well, so that a
    // full field in long form only ever comes from an older version's file.
    if (fits(text) && !(whole && fillsTheFieldAsLongRepeat(text, a)))
        return text;
    if (!whole || a.word != TCheckActionParts::Repeat)
        return text;
    return ShortCheckActionText(a);
}

QString ShownIdOrAction(const QString& type, const QString& stored) {
    if (!IsCheckRowType(type))
        return stored;
    TCheckActionParts a;
    if (!ParseCheckActionText(stored, a) || !a.shortForm)
        return stored;
    return FullCheckActionText(a);
}

bool IdOrActionFits(const QString& type, const QString& text) {
    if (!IsCheckRowType(type))
        return true;
    return fits(StoredIdOrAction(type, text));
}

QString CheckActionTooLongText(const QString& text) {
    return QStringLiteral("'%1' is too long to be stored (at most %2 characters)").arg(text).arg(kIdFieldCapacity);
}

namespace {

// True when the text can be continued into a whole action: the grammar's forms
// without text before the word, or a text that holds the whole word "repeat"
// and goes on as the rest of a repeat (the imports' form with text before it).
bool beginsAnAction(const QString& text) {
    static const QRegularExpression whole(
        QStringLiteral("^[\\x00-\\x20]*(?:R *[0-9]+ *\\+ *)?"
                       "(?:Abort|Ignore|Repeat(?: from)?:[\\x00-\\x20]*[0-9]+(?:x[0-9]+)?)[\\x00-\\x20]*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression repeat(
        QStringLiteral("^Repeat(?: from)?:[\\x00-\\x20]*[0-9]+(?:x[0-9]+)?[\\x00-\\x20]*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto begins = [](const QRegularExpression& re, const QString& t) {
        const QRegularExpressionMatch m = re.match(t, 0, QRegularExpression::PartialPreferCompleteMatch);
        return m.hasMatch() || m.hasPartialMatch();
    };
    if (begins(whole, text))
        return true;
    for (qsizetype i = text.indexOf(QLatin1String("repeat"), 0, Qt::CaseInsensitive); i >= 0;
         i = text.indexOf(QLatin1String("repeat"), i + 1, Qt::CaseInsensitive))
        if (begins(repeat, text.mid(i)))
            return true;
    return false;
}

} // namespace

TCheckActionState CheckActionStateOf(const QString& type, const QString& stored) {
    if (!IsCheckRowType(type) || stored.trimmed().isEmpty())
        return TCheckActionState::None;
    TCheckActionParts a;
    const bool read = ParseCheckActionText(stored, a);
    const bool numbersWhole = read && (!a.hasRetries || !a.retries.isEmpty()) && (!a.hasCount || !a.count.isEmpty());
    // Read whole as the run reads it; at the field's full length in the long form
    // it may also be what an older version's cut left of a longer one.
    if (numbersWhole)
        return a.whole && fillsTheFieldAsLongRepeat(stored, a) ? TCheckActionState::PossiblyCut
                                                               : TCheckActionState::Action;
    // An older version's cut leaves exactly the field's length of a longer action.
    if (toWin1252(stored).size() == kIdFieldCapacity && beginsAnAction(stored))
        return TCheckActionState::Cut;
    return read ? TCheckActionState::Incomplete : TCheckActionState::NoAction;
}

bool IsCutCheckAction(const QString& type, const QString& shown) {
    return CheckActionStateOf(type, shown) == TCheckActionState::Cut;
}

bool IsNamedCheckAction(const QString& type, const QString& stored) {
    const TCheckActionState s = CheckActionStateOf(type, stored);
    return s != TCheckActionState::None && s != TCheckActionState::Action;
}

QString NamedCheckActionsMessage(const QString& fileName, const QList<TNamedCheckRow>& rows) {
    QString cut, possiblyCut, other;
    for (const TNamedCheckRow& r : rows) {
        // The text as stored: a control character in it shows escaped, never as a line of its own.
        const QString line = QStringLiteral("\nRow %1: \"%2\"").arg(QString::number(r.row), ShownName(r.text));
        switch (CheckActionStateOf(r.type, r.text)) {
        case TCheckActionState::Cut:
            cut += line;
            break;
        case TCheckActionState::PossiblyCut:
            possiblyCut += line;
            break;
        case TCheckActionState::Incomplete:
            other += line + QStringLiteral(" is an incomplete check action");
            break;
        case TCheckActionState::NoAction:
            other += line + QStringLiteral(" is no check action");
            break;
        case TCheckActionState::None:
        case TCheckActionState::Action:
            break;
        }
    }
    QStringList parts;
    if (!cut.isEmpty())
        parts << QStringLiteral("The check actions of these rows of \"%1\" are incomplete (an older version cut "
                                "them to %2 characters) and would not run as written. Please enter them again:")
                         .arg(fileName, QString::number(kIdFieldCapacity)) +
                     cut;
    if (!possiblyCut.isEmpty())
        parts << QStringLiteral("The check actions of these rows of \"%1\" fill all %2 characters of their field: "
                                "they may have been cut from longer ones by an older version. They run as they "
                                "read; please check them once (saved in the current layout, they are not named "
                                "again):")
                         .arg(fileName, QString::number(kIdFieldCapacity)) +
                     possiblyCut;
    if (!other.isEmpty())
        parts << QStringLiteral("These check rows of \"%1\" hold no whole check action (Abort, Ignore or Repeat "
                                "from: a row). Please check them:")
                         .arg(fileName) +
                     other;
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace tav
