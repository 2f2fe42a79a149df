#include "records/CheckActionField.h"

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

QString StoredIdOrAction(const QString& type, const QString& text) {
    if (!IsCheckRowType(type) || fits(text))
        return text;
    TCheckActionParts a;
    if (!ParseCheckActionText(text, a) || !a.whole || a.word != TCheckActionParts::Repeat)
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

bool IsCutCheckAction(const QString& type, const QString& shown) {
    if (!IsCheckRowType(type) || shown.isEmpty())
        return false;
    TCheckActionParts a;
    if (!ParseCheckActionText(shown, a) || !a.whole)
        return true;
    // A full field ending in a row without its count: the count was cut off
    // ("R10 + Repeat from: 12x3" kept as "R10 + Repeat from: 12").
    return a.word == TCheckActionParts::Repeat && !a.hasCount && toWin1252(shown).size() == kIdFieldCapacity;
}

QString CutCheckActionsMessage(const QString& fileName, const QList<std::pair<int, QString>>& rows) {
    QString text = QStringLiteral("The check actions of these rows of \"%1\" are incomplete (an older version "
                                  "cut them to %2 characters) and would not run as written. Please enter them "
                                  "again:")
                       .arg(fileName)
                       .arg(kIdFieldCapacity);
    for (const auto& [row, action] : rows)
        text += QStringLiteral("\nRow %1: \"%2\"").arg(row).arg(action);
    return text;
}

} // namespace tav
