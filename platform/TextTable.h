#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The keyed text table: one text per key and language. Only English is filled;
// a text missing in the active language is taken from English.
namespace tav {

class TextTable : public QObject {
    Q_OBJECT
public:
    struct Entry {
        const char* key;
        QString english;
        QString* variable; // the program-wide text variable of this key
    };

    static TextTable& instance();
    static const QList<Entry>& englishTable();

    // "ENGLISH", "GERMAN", ... in dispatcher order.
    static QStringList languageNames();

    // 1-based active language; 0 means none selected.
    int activeLanguage() const { return active_; }
    // Changes the language and refills every text variable before returning.
    void setActiveLanguage(int language);

    // The text of a key in the active language, English when empty; empty for unknown keys.
    QString text(const QString& key) const;

    // Copies every key's text into its variable.
    void updateStrings();

signals:
    // Emitted after the variables were refilled, before setActiveLanguage returns.
    void languageChanged();

private:
    TextTable();
    int active_ = 1;
};

} // namespace tav
