#include "records/CheckActionField.h"

#include "platform/Win1252.h"

#include <QRegularExpression>

namespace tav {

namespace {

// The repeat action as the check dialog writes it; the digits are kept as typed
// so that the short form gives back the very same text.
const QRegularExpression& fullRepeat() {
    static const QRegularExpression re(QStringLiteral("^(?:R([0-9]+) \\+ )?Repeat from: ([0-9]+)x([0-9]+)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression& shortRepeat() {
    static const QRegularExpression re(QStringLiteral("^(?:R([0-9]+)\\+)?Repeat:([0-9]+)x([0-9]+)$"));
    return re;
}

// Every action the dialog and the check files write.
const QRegularExpression& anyAction() {
    static const QRegularExpression re(QStringLiteral("^(?:R[0-9]+ \\+ )?(?:Abort|Ignore|Repeat from: [0-9]+x[0-9]+)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool fits(const QString& text) { return toWin1252(text).size() <= kIdFieldCapacity; }

} // namespace

bool IsCheckRowType(const QString& type) {
    for (const char* t : {"QC", "QC + IBSUB", "Reslope", "RPD", "PR"})
        if (type.compare(QLatin1String(t), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString StoredIdOrAction(const QString& type, const QString& text) {
    if (!IsCheckRowType(type) || fits(text))
        return text;
    const QRegularExpressionMatch m = fullRepeat().match(text);
    if (!m.hasMatch())
        return text;
    QString out;
    if (m.hasCaptured(1))
        out = QStringLiteral("R%1+").arg(m.captured(1));
    return out + QStringLiteral("Repeat:%1x%2").arg(m.captured(2), m.captured(3));
}

QString ShownIdOrAction(const QString& type, const QString& stored) {
    if (!IsCheckRowType(type))
        return stored;
    const QRegularExpressionMatch m = shortRepeat().match(stored);
    if (!m.hasMatch())
        return stored;
    QString out;
    if (m.hasCaptured(1))
        out = QStringLiteral("R%1 + ").arg(m.captured(1));
    return out + QStringLiteral("Repeat from: %1x%2").arg(m.captured(2), m.captured(3));
}

bool IdOrActionFits(const QString& type, const QString& text) {
    if (!IsCheckRowType(type))
        return true;
    return fits(StoredIdOrAction(type, text)) || !anyAction().match(text).hasMatch();
}

} // namespace tav
