/*
 * Looks up display texts by key and language and copies the chosen ones into global QString
 * variables. The singleton's constructor indexes the English rows and fills the variables; a
 * change of language or program fills them again. Storing or clearing translations alters just the
 * hashes, so updateStrings has to run before the variables show the change.
 */
#include "platform/TextTable.h"

#include "platform/Texts.h"

namespace tav {

TextTable& TextTable::instance() {
    static TextTable table;
    return table;
}

TextTable::TextTable() {
    const QList<Entry>& table = englishTable();
    // The row number is the hash value; if a key stood twice, the later row would win for lookups.
    for (int i = 0; i < table.size(); ++i)
        index_.insert(QString::fromLatin1(table[i].key), i);
    updateStrings();
}

QStringList TextTable::languageNames() {
    return {"ENGLISH", "GERMAN", "ITALIAN", "NORWEGIAN", "SPANISH", "FRENCH", "PORTUGUESE", "SWEDISH"};
}

int TextTable::languageByName(const QString& name) {
    const QStringList names = languageNames();
    // Item 1 is GERMAN, so " german " gives 2, and 0 stays free for unknown names.
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

const QStringList& TextTable::editorOmittedKeys() {
    static const QStringList keys = {"strcMessage102", "strcMessage103", "strcMessage104", "strcMessage105",
                                     "strctDesorb",    "strctInjectTime", "strctInjection", "strctReloadTime",
                                     "strctKDperiods", "strctVaporisation"};
    return keys;
}

void TextTable::setActiveLanguage(int language) {
    active_ = (language >= 0 && language <= LanguageCount) ? language : 0;
    updateStrings();
    emit languageChanged();
}

bool TextTable::setActiveLanguageByName(const QString& name) {
    const int language = languageByName(name);
    if (language == 0)
        return false;
    setActiveLanguage(language);
    return true;
}

int TextTable::indexOf(const QString& key) const { return index_.value(key, -1); }

bool TextTable::hasKey(const QString& key) const { return indexOf(key) >= 0; }

QString TextTable::text(int language, const QString& key) const {
    // Languages 0 and 1 skip the hashes. An empty translation counts as missing and falls through
    // to English.
    if (language > English && language <= LanguageCount) {
        const QString translated = translations_[language].value(key);
        if (!translated.isEmpty())
            return translated;
    }
    const int i = indexOf(key);
    return i < 0 ? QString() : englishTable()[i].english;
}

QString TextTable::text(const QString& key) const { return text(active_, key); }

bool TextTable::setText(int language, const QString& key, const QString& text) {
    if (language <= English || language > LanguageCount || key.isEmpty())
        return false;
    // The key need not be in the English table; hasKey stays false for such a key.
    translations_[language].insert(key, text);
    return true;
}

void TextTable::clearTranslations() {
    for (auto& t : translations_)
        t.clear();
}

void TextTable::setProgram(Program program) {
    program_ = program;
    updateStrings();
}

void TextTable::updateStrings() {
    const QStringList& omitted = editorOmittedKeys();
    for (const Entry& e : englishTable()) {
        const QString key = QString::fromLatin1(e.key);
        // Clearing removes text left from an earlier fill; text() itself still answers these keys.
        if (program_ == Program::Editor && omitted.contains(key))
            e.variable->clear();
        else
            *e.variable = text(key);
    }
}

} // namespace tav
