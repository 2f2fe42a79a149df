/*
 * Holds the analyser's texts as global strings that start out in English and are overwritten in
 * place when the language changes. Code that reads a variable afterwards gets the new wording,
 * while a QString copied earlier keeps the old one until it is set again.
 */
#include "instruments/analyser/TavorineTexts.h"

#include "platform/TextTable.h"

namespace tav {

QString strtavConst1 = QStringLiteral("Active");
QString strtavConst2 = QStringLiteral("Analysis Gas");
QString strtavConst3 = QStringLiteral("Dryer Gas");
QString strtavConst4 = QStringLiteral("Cooling Gas");
QString strtavConst5 = QStringLiteral("Instrument not responding");
QString strtavConst6 = QStringLiteral("Press to warm up");
QString strtavConst7 = QStringLiteral("Press to switch off");
QString strtavConst8 = QStringLiteral("Present");
QString strtavConst9 = QStringLiteral("Absent");
QString strtavConst10 = QStringLiteral("Set pump");
QString strtavConst11 = QStringLiteral("Speed");
QString strtavConst12 = QStringLiteral("Absorption");
QString strtavConst13 = QStringLiteral("Reference");
QString strtavConst14 = QStringLiteral("Transmission Loss");

void UpdateTavorineTexts() {
    struct Entry {
        const char* key;
        const char* english;
        QString* var;
    };
    // The table stores the variables' addresses, so it is built once and still writes to the live
    // strings on later calls. The English text is repeated here because a variable may already
    // hold another language's wording by then.
    static const Entry entries[] = {
        {"strtavConst1", "Active", &strtavConst1},
        {"strtavConst2", "Analysis Gas", &strtavConst2},
        {"strtavConst3", "Dryer Gas", &strtavConst3},
        {"strtavConst4", "Cooling Gas", &strtavConst4},
        {"strtavConst5", "Instrument not responding", &strtavConst5},
        {"strtavConst6", "Press to warm up", &strtavConst6},
        {"strtavConst7", "Press to switch off", &strtavConst7},
        {"strtavConst8", "Present", &strtavConst8},
        {"strtavConst9", "Absent", &strtavConst9},
        {"strtavConst10", "Set pump", &strtavConst10},
        {"strtavConst11", "Speed", &strtavConst11},
        {"strtavConst12", "Absorption", &strtavConst12},
        {"strtavConst13", "Reference", &strtavConst13},
        {"strtavConst14", "Transmission Loss", &strtavConst14},
    };
    const TextTable& table = TextTable::instance();
    for (const Entry& e : entries) {
        // An empty result puts the English back, so a language change leaves no text of the
        // previous language behind.
        const QString t = table.text(QString::fromLatin1(e.key));
        *e.var = t.isEmpty() ? QString::fromLatin1(e.english) : t;
    }
}

} // namespace tav
