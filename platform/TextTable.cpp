#include "platform/TextTable.h"

#include "platform/Texts.h"

namespace tav {

TextTable& TextTable::instance() {
    static TextTable table;
    return table;
}

TextTable::TextTable() { updateStrings(); }

QStringList TextTable::languageNames() {
    return {"ENGLISH", "GERMAN", "ITALIAN", "NORWEGIAN", "SPANISH", "FRENCH", "PORTUGUESE", "SWEDISH"};
}

void TextTable::setActiveLanguage(int language) {
    active_ = language;
    updateStrings();
    emit languageChanged();
}

QString TextTable::text(const QString& key) const {
    for (const Entry& e : englishTable())
        if (key == QLatin1String(e.key))
            return e.english;
    return {};
}

void TextTable::updateStrings() {
    for (const Entry& e : englishTable())
        *e.variable = e.english;
}

} // namespace tav
