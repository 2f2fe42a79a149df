/*
 * Checks the change of display language: the ordered steps that LanguageSwitch runs, the headings
 * and titles built from the texts, and the start language read from ini files. LanguageSwitch
 * takes a position in its language box, while TextTable uses its own language numbers, with 0 when
 * nothing is selected. A change first refills the texts and lets languageChanged reach its
 * listeners, then runs the steps, so a step already reads the new language. TextTable is one
 * shared instance, so the fixture resets it before and after a test.
 */
#include "frame/LanguageSwitch.h"

#include "common/TempDir.h"
#include "platform/TextTable.h"
#include "platform/Texts.h"

#include <QObject>
#include <gtest/gtest.h>

using namespace tav;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class LanguageSwitchTest : public ::testing::Test {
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

// Stands for a driver that re-reads its texts when the language changes.
class FakeDriver : public QObject {
public:
    FakeDriver() {
        // The driver is the context object of the connection, so Qt drops the connection when the
        // driver is destroyed.
        connect(&TextTable::instance(), &TextTable::languageChanged, this, [this] { SetLanguage(); });
        SetLanguage();
    }
    // The member is a copy of the text, which goes stale at a language change unless this runs
    // again.
    void SetLanguage() { notResponding = strcMessage77; }
    QString notResponding;
};

} // namespace

TEST_F(LanguageSwitchTest, BoxOffersFiveLanguagesFoundWithoutCase) {
    EXPECT_EQ(LanguageSwitch::boxItems(), QStringList({"ENGLISH", "GERMAN", "ITALIAN", "NORWEGIAN", "SPANISH"}));
    struct Case { const char* name; int index; };
    // French is not offered, and Deutsch is not the box's name for German, so both give -1.
    const Case cases[] = {{"English", 0}, {"spanish", 4}, {"NORWEGIAN", 3}, {"French", -1}, {"", -1}, {"Deutsch", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(LanguageSwitch::boxIndexOf(c.name), c.index) << c.name;
}

TEST_F(LanguageSwitchTest, StepsRunInOrderAfterTheTextsAreRefilled) {
    TextTable& t = TextTable::instance();
    t.setText(3, "strctInstrument", "Strumento");
    t.setText(3, "strctType", "Tipo");
    t.setText(3, "strctASwashLbl", "Lavaggio");
    FakeDriver driver;
    // Set after the driver took its English text, so the Italian one reaches it through a second
    // read on languageChanged.
    t.setText(3, "strcMessage77", "Lo strumento non risponde");

    LanguageSwitch sw;
    QStringList order, seen;
    // Registered out of order on purpose: the run order is the step order.
    sw.setStep(LanguageSwitch::TrayViews, [&] {
        order << "tray";
        seen << LanguageTexts::trayViewTexts().washLabel;
    });
    sw.setStep(LanguageSwitch::Drivers, [&] {
        order << "drivers";
        seen << driver.notResponding;
    });
    sw.setStep(LanguageSwitch::QcGrid, [&] {
        order << "qc";
        seen << LanguageTexts::qcGridHeadings().first();
    });
    sw.setStep(LanguageSwitch::CalibrationChart, [&] {
        order << "calchart";
        seen << LanguageTexts::calibrationChartTitle(2);
    });
    // Adds nothing to seen, which therefore ends with four texts for five steps.
    sw.setStep(LanguageSwitch::SignalCharts, [&] { order << "signal"; });
    // Box position 2 is table language 3, the one filled above.
    sw.change(2); // ITALIAN

    EXPECT_EQ(order, QStringList({"qc", "signal", "calchart", "drivers", "tray"}));
    // The chart title mixes languages because strctInstrument was given an Italian text here and
    // the rest of the title was not.
    EXPECT_EQ(seen, QStringList({"Tipo", "Strumento 2 CALIBRATION", "Lo strumento non risponde", "Lavaggio"}));
    EXPECT_EQ(t.activeLanguage(), 3);

    sw.change(0);
    EXPECT_EQ(driver.notResponding, "Instrument not responding");
    // No selection: language 0 shows English.
    sw.change(-1);
    EXPECT_EQ(t.activeLanguage(), 0);
    EXPECT_EQ(strctInstrument, "Instrument");
}

TEST_F(LanguageSwitchTest, HeadingsAndTitles) {
    EXPECT_EQ(LanguageTexts::qcGridHeadings(),
              QStringList({"Type", "Name", "Conc", "Minimum", "Maximum", "Error Action", "No of Repeats",
                           "Repeat From Row", "Sampler Position", "Runs"}));
    EXPECT_EQ(LanguageTexts::calibrationGridHeadings(),
              QStringList({"Include", "Pos", "Runs", "Conc", "Pk Ht", "Pk Area", "Res %", "Res Conc", "Date/Time"}));
    const QStringList seq = LanguageTexts::sequenceGridHeadings(true);
    // Two more headings follow the usual nine. The size is asserted because the indexes below
    // depend on it.
    ASSERT_EQ(seq.size(), 11);
    EXPECT_EQ(seq.mid(0, 9), LanguageTexts::sequenceGridHeadings());
    EXPECT_EQ(seq[0], "Done");
    EXPECT_EQ(seq[8], "Dilution Factor");
    EXPECT_EQ(seq[9], strctMass2);
    EXPECT_EQ(LanguageTexts::signalChartTitle(1), "Instrument 1 Signal");
    EXPECT_EQ(LanguageTexts::timeAxisTitle(), "Time(min)");
    EXPECT_EQ(LanguageTexts::calibrationChartTitle(1), "Instrument 1 CALIBRATION");
    EXPECT_EQ(LanguageTexts::calibrationAxisTitle("ppb"), "Concentration in: ppb");
    const TrayViewTexts tray = LanguageTexts::trayViewTexts();
    EXPECT_EQ(tray.buttonHint, "View Autosampler Control");
    EXPECT_EQ(tray.posLabel1, "At Position");
    EXPECT_EQ(tray.posLabel2, "Pos");
}

TEST_F(LanguageSwitchTest, StartLanguageFromTheTwoIniFiles) {
    TempDir program, data;
    // strctYes is the text that tells German from the other languages; strctNo gets no translation
    // and so reads "No" in every case below.
    TextTable::instance().setText(2, "strctYes", "Ja");

    // The program folder's file picks the table language by name, any of the eight.
    program.write("Tavorine.ini", "[Languages]\r\nDefault=german\r\n");
    DataModuleCreate(program.path());
    EXPECT_EQ(TextTable::instance().activeLanguage(), 2);
    EXPECT_EQ(strctYes, "Ja");
    program.write("Tavorine.ini", "[Languages]\r\nDefault=Elvish\r\n");
    // English is set beforehand, and an unknown name must end there too, unlike the box path
    // below, which falls to language 0.
    TextTable::instance().setActiveLanguage(1);
    DataModuleCreate(program.path());
    EXPECT_EQ(TextTable::instance().activeLanguage(), 1);

    struct Case { const char* file; int index; int language; };
    // The columns after the file text are the box position and the table language, which is the
    // position plus one: GERMAN at 1 gives 2, Spanish at 4 gives 5, and -1 gives 0.
    const Case cases[] = {
        {"", 0, 1},                                       // no file: "English"
        {"[Languages]\r\nDefault=GERMAN\r\n", 1, 2},
        {"[languages]\r\ndefault=Spanish\r\n", 4, 5},
        {"[Languages]\r\nDefault=French\r\n", -1, 0},     // not in the box: no selection
    };
    for (const Case& c : cases) {
        data.write("Tavorine.ini", c.file);
        EXPECT_EQ(LanguageSwitch::applyStartLanguage(data.path()), c.index) << c.file;
        EXPECT_EQ(TextTable::instance().activeLanguage(), c.language) << c.file;
        EXPECT_EQ(strctNo, "No");
    }
}
