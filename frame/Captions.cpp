/*
 * Finds a caption by control name, first among the translations and then in a local English table
 * that callers can extend.
 */
#include "frame/Captions.h"

#include "platform/TextTable.h"

#include <QHash>

namespace tav {

namespace {
QHash<QString, QString>& english() {
    static QHash<QString, QString> captions{
        {QStringLiteral("gbxCorvath1"), QStringLiteral("Corvath Period Settings")},
        {QStringLiteral("gbxCorvath2"), QStringLiteral("Corvath Period Settings")},
    };
    return captions;
}
} // namespace

void SetControlCaption(const QString& controlName, const QString& text) { english().insert(controlName, text); }

QString ControlCaption(const QString& controlName) {
    const QString translated = TextTable::instance().text(controlName);
    if (!translated.isEmpty())
        return translated;
    // value() gives an empty string for an unknown name and adds no entry.
    return english().value(controlName);
}

} // namespace tav
