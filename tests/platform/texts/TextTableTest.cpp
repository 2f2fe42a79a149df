/*
 * Checks the global text table, a singleton that fills one QString variable per key with the text
 * for the active language and program. Tests change the table through setText, setActiveLanguage
 * and setProgram, then read the result back by key with text() or straight from the variables.
 * Because that state outlives a test, the fixture resets it before and after each one. The fixed
 * counts tie together: 229 stored texts plus 26 added ones make 255 entries, and the editor
 * program leaves ten of them empty.
 */
#include "platform/TextTable.h"
#include "platform/Texts.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace tav;

namespace {

// Each test starts from English with no translations.
class TextTableTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        TextTable& t = TextTable::instance();
        t.clearTranslations();
        t.setProgram(TextTable::Program::Tavorine);
        t.setActiveLanguage(TextTable::English);
    }
};

// Reads what the variable holds now, not the table's English column, so the result follows the
// active language and program. An unknown key records a failure and yields an empty string, and
// the calling test carries on.
QString variableOf(const char* key) {
    for (const auto& e : TextTable::englishTable())
        if (qstrcmp(e.key, key) == 0)
            return *e.variable;
    ADD_FAILURE() << "no key " << key;
    return {};
}

} // namespace

TEST_F(TextTableTest, HoldsTheKeyFamiliesWithOneVariableEach) {
    const auto& table = TextTable::englishTable();
    ASSERT_EQ(table.size(), 255);
    // Sets drop duplicates, so two entries sharing a key or pointing at the same variable would
    // bring a size below 255.
    QSet<QString> keys;
    QSet<const QString*> variables;
    int messages = 0, captions = 0, titles = 0, fileTexts = 0;
    for (const auto& e : table) {
        const QString key = QString::fromLatin1(e.key);
        keys.insert(key);
        variables.insert(e.variable);
        // The order of these branches matters: "strctopd" also begins with "strct", so it has to
        // be tested first or file texts would be counted as captions.
        if (key.startsWith("strcMessage")) ++messages;
        else if (key.startsWith("strctopd") || key.startsWith("strcopdText")) ++fileTexts;
        else if (key.startsWith("strct")) ++captions;
        else if (key.startsWith("strch")) ++titles;
    }
    EXPECT_EQ(keys.size(), 255);
    EXPECT_EQ(variables.size(), 255);
    // 96 + 138 + 6 + 15 = 255, so no key falls outside the four families.
    EXPECT_EQ(messages, 96);
    EXPECT_EQ(captions, 138);
    EXPECT_EQ(titles, 6);
    EXPECT_EQ(fileTexts, 15);
    // Messages 1..90 and 100..105, nothing between.
    for (int i = 1; i <= 105; ++i)
        EXPECT_EQ(keys.contains(QStringLiteral("strcMessage%1").arg(i)), i <= 90 || i >= 100) << i;
}

TEST_F(TextTableTest, EnglishTextsAreKeptByteForByte) {
    struct Case { const char* key; const char* text; };
    const Case cases[] = {
        {"strcMessage1", "Please provide a filename."},
        {"strcMessage22", "to"},
        {"strcMessage35", "(for manual)\" is required at Cell"},
        {"strcMessage54", "Sequence Stoped due to OverRange"},
        {"strcMessage84", "Do you want to send the AutoSampler to the wash positon?"},
        {"strcMessage88", "Renumber check position ?"},
        {"strctConcentrationin", "Concentration in:"},
        {"strctDeleting", "Deleting Temp File:"},
        {"strctMassMin", "Mass(g) / Min"},
        {"strctRunWashAnalysis", "Run Wash - Analysis"},
        {"strctYIntercept", "Intercept"},
        {"strctsequence", "Sequence"},
        {"strchPrintPreview", "Print Preview"},
        {"strcopdText8", "To Disk"},
        {"strcopdText14", "File"},
    };
    for (const Case& c : cases) {
        // Both ways of reading must agree: the lookup by key and the variable that code uses
        // directly.
        EXPECT_EQ(TextTable::instance().text(c.key), QString::fromUtf8(c.text)) << c.key;
        EXPECT_EQ(variableOf(c.key), QString::fromUtf8(c.text)) << c.key;
    }
}

TEST_F(TextTableTest, StoredTextsStayAsTheyAreKeyByKey) {
    // Guards all 229 stored texts (and the order of the table) against accidental
    // edits; a failure names the key.
    struct Stored {
        const char* key;
        const char* text;
    };
    static const Stored stored[] = {
#include "EnglishTexts.inc"
    };
    const auto& table = TextTable::englishTable();
    // The loop below indexes the table by position, so a shorter table has to stop the test here.
    // A longer one is fine: entries after the stored ones are not compared.
    ASSERT_GE(table.size(), qsizetype(std::size(stored)));
    // Entry i is compared with stored row i, so inserting a key among the stored ones fails every
    // row after it; new keys belong behind them.
    for (size_t i = 0; i < std::size(stored); ++i) {
        const auto& e = table[qsizetype(i)];
        EXPECT_STREQ(e.key, stored[i].key) << "entry " << i << " moved or renamed";
        EXPECT_EQ(e.english.toStdString(), stored[i].text) << stored[i].key;
    }
}

TEST_F(TextTableTest, KeysThatHadNoTextNowReadAsWords) {
    const char* keys[] = {"strcopdText15", "strctVolume2", "strctMass2", "strctExportDlg", "strctSpikeValue",
                          "strctMaxError", "strctMaxRPDerror", "strctDup1Spl", "strctDup2Spl", "strctSpikeSpl",
                          "strctUnspikedSpl", "strcMessage89", "strcMessage90", "strcMessage100", "strcMessage101",
                          "strctUnknown", "strcMessage102", "strctDesorb", "strctVaporisation", "strctInjection",
                          "strctKDperiods", "strctInjectTime", "strctReloadTime", "strcMessage103",
                          "strcMessage104", "strcMessage105"};
    ASSERT_EQ(std::size(keys), 26u);
    for (const char* k : keys) {
        // Trimming first makes a text of blanks count as empty; the next check rejects blanks at
        // either end.
        EXPECT_FALSE(variableOf(k).trimmed().isEmpty()) << k;
        EXPECT_EQ(variableOf(k), variableOf(k).trimmed()) << k;
    }
    EXPECT_EQ(strcMessage100, "Please select a COM port for every device in use.");
}

TEST_F(TextTableTest, LanguagesAreNamedAndFoundWithoutCase) {
    EXPECT_EQ(TextTable::languageNames(),
              QStringList({"ENGLISH", "GERMAN", "ITALIAN", "NORWEGIAN", "SPANISH", "FRENCH", "PORTUGUESE", "SWEDISH"}));
    struct Case { const char* name; int language; };
    // The numbers are positions in languageNames() counted from 1, so ITALIAN, third in the list,
    // is 3. Unknown and empty names give 0, and blanks around a name are ignored.
    const Case cases[] = {{"English", 1}, {"ENGLISH", 1}, {"german", 2}, {"Swedish", 8},
                          {"Portuguese", 7}, {"Klingon", 0}, {"", 0}, {" Italian ", 3}};
    for (const Case& c : cases)
        EXPECT_EQ(TextTable::languageByName(c.name), c.language) << c.name;
}

TEST_F(TextTableTest, EveryLanguageFallsBackToEnglish) {
    TextTable& t = TextTable::instance();
    // Starts at 0, the value for no known language, which must read as English too.
    for (int language = 0; language <= TextTable::LanguageCount; ++language) {
        t.setActiveLanguage(language);
        EXPECT_EQ(t.activeLanguage(), language);
        EXPECT_EQ(strcMessage83, "Invalid user name or password") << language;
        EXPECT_EQ(strctInstrument, "Instrument") << language;
    }
    // A number outside the range is not kept: the active language becomes 0.
    t.setActiveLanguage(42);
    EXPECT_EQ(t.activeLanguage(), 0);
    EXPECT_EQ(strctYes, "Yes");
    EXPECT_EQ(t.text("noSuchKey"), QString());
}

TEST_F(TextTableTest, ChangeRefillsVariablesBeforeSignalAndBeforeReturn) {
    TextTable& t = TextTable::instance();
    ASSERT_TRUE(t.setText(2, "strctInstrument", "Gerät"));
    ASSERT_TRUE(t.setText(2, "strcMessage1", "Bitte Dateinamen angeben."));
    // English texts cannot be replaced, and 9 lies past the eight languages; both calls must
    // report false.
    EXPECT_FALSE(t.setText(1, "strctInstrument", "changed English"));
    EXPECT_FALSE(t.setText(9, "strctInstrument", "x"));
    // A driver's own key: translated here, English kept by the driver.
    EXPECT_TRUE(t.setText(2, "strtavConst5", "Gerät antwortet nicht"));

    QString seenInSignal;
    int emitted = 0;
    // The lambda holds references to this test's locals while the table lives on, hence the
    // disconnect at the end.
    auto c = QObject::connect(&t, &TextTable::languageChanged, [&] {
        ++emitted;
        // Copying the variable inside the receiver shows whether it was refilled before the signal
        // went out.
        seenInSignal = strctInstrument;
    });
    EXPECT_TRUE(t.setActiveLanguageByName("German"));
    // Synchronous: the connected receivers ran before the change returned.
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(seenInSignal, "Gerät");
    EXPECT_EQ(strctInstrument, "Gerät");
    EXPECT_EQ(strcMessage1, "Bitte Dateinamen angeben.");
    EXPECT_EQ(strctSignal, "Signal"); // untranslated: English
    EXPECT_EQ(t.text("strtavConst5"), "Gerät antwortet nicht");

    // An unknown name changes nothing: German stays active and no signal is sent.
    EXPECT_FALSE(t.setActiveLanguageByName("Latin"));
    EXPECT_EQ(t.activeLanguage(), 2);
    EXPECT_EQ(emitted, 1);

    t.setActiveLanguage(TextTable::English);
    EXPECT_EQ(emitted, 2);
    EXPECT_EQ(strctInstrument, "Instrument");
    // With English active the table has no text for the driver's key, so the lookup comes back
    // empty.
    EXPECT_EQ(t.text("strtavConst5"), QString());
    QObject::disconnect(c);
}

TEST_F(TextTableTest, EditorReadsAllButTenKeys) {
    TextTable& t = TextTable::instance();
    t.setProgram(TextTable::Program::Editor);
    int filled = 0;
    for (const auto& e : TextTable::englishTable())
        if (!e.variable->isEmpty())
            ++filled;
    // 255 entries less the ten left empty.
    EXPECT_EQ(filled, 245);
    EXPECT_TRUE(strctDesorb.isEmpty());
    EXPECT_TRUE(strcMessage102.isEmpty());
    EXPECT_FALSE(strcMessage101.isEmpty());
    // A language change refills the variables, and the ten must stay empty through it.
    t.setActiveLanguage(3);
    EXPECT_TRUE(strctKDperiods.isEmpty());
    // Switching the program refills at once, without a language change.
    t.setProgram(TextTable::Program::Tavorine);
    EXPECT_FALSE(strctKDperiods.isEmpty());
}
