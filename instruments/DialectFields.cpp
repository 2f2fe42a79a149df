/*
 * Fills template fields by copying the text from left to right: with gas set to "1", "!G{gas}H"
 * becomes "!G1H".
 */
#include "instruments/DialectFields.h"

namespace tav {

QString Expand(const QString& text, const QHash<QString, QString>& values) {
    QString out;
    out.reserve(text.size() + 16);
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'{') {
            const qsizetype close = text.indexOf(u'}', i + 1);
            if (close > i) {
                const QString name = text.mid(i + 1, close - i - 1);
                const auto it = values.constFind(name);
                if (it != values.constEnd()) {
                    out += *it;
                    i = close + 1;
                    continue;
                }
            }
        }
        // Of an unknown or unclosed field just the brace is copied here, so a known field further
        // on is still found.
        out += text[i];
        ++i;
    }
    return out;
}

} // namespace tav
