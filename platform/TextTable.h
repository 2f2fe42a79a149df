#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The keyed text table: one text per key and language, eight languages. English
// is built in; a text missing in the active language is taken from English.
// Every key has a program-wide text variable (Texts.h) that updateStrings fills.
namespace tav {

class TextTable : public QObject {
    Q_OBJECT
public:
    struct Entry {
        const char* key;
        QString english;
        QString* variable; // the program-wide text variable of this key
    };

    // Which program reads the table: the editor leaves out ten keys of the
    // acquisition program's trap and sample-name texts.
    enum class Program { Tavorine, Editor };

    static constexpr int LanguageCount = 8;
    static constexpr int English = 1;

    static TextTable& instance();
    static const QList<Entry>& englishTable();

    // "ENGLISH", "GERMAN", ... in dispatcher order (language n is item n - 1).
    static QStringList languageNames();
    // 1-based number of a language name compared without case; 0 when unknown.
    static int languageByName(const QString& name);
    // Keys the editor's copy of the table does not fill.
    static const QStringList& editorOmittedKeys();

    // 1-based active language; 0 means none selected (texts are then English).
    int activeLanguage() const { return active_; }
    // Changes the language, refills every text variable and emits languageChanged,
    // all before returning. Values outside 0..8 count as 0.
    void setActiveLanguage(int language);
    // Selects a language by its name (without case); false and no change when unknown.
    bool setActiveLanguageByName(const QString& name);

    // The text of a key in the active language, English when empty; empty for a
    // key without English text. Components (the drivers) keep their own English
    // texts and ask here for the translation of their keys.
    QString text(const QString& key) const;
    QString text(int language, const QString& key) const;
    bool hasKey(const QString& key) const;

    // Translations of the languages other than English (2..8), also of keys the
    // components own. English stays as built.
    bool setText(int language, const QString& key, const QString& text);
    void clearTranslations();

    Program program() const { return program_; }
    // Sets the reading program and refills the variables (the editor's ten keys become empty).
    void setProgram(Program program);

    // Copies every key's text (of the reading program) into its variable.
    void updateStrings();

signals:
    // Emitted after the variables were refilled, before setActiveLanguage returns.
    // The drivers' own texts hang on this signal.
    void languageChanged();

private:
    TextTable();
    int indexOf(const QString& key) const;

    int active_ = English;
    Program program_ = Program::Tavorine;
    QHash<QString, int> index_;
    QHash<QString, QString> translations_[LanguageCount + 1];
};

} // namespace tav
