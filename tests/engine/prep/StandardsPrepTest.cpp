// Volumes of the standards and the checks before a standards preparation.
#include "engine/prep/StandardsPrep.h"

#include "engine/prep/DecimalPoint.h"
#include "platform/NumText.h"

#include <gtest/gtest.h>

namespace tav {
namespace {

// Checks the arithmetic and the input rules for diluting calibration standards from one stock
// solution. A row holds its position, its concentration and two volumes as text; CalculateVolumes
// fills in the volumes, and StandardSteps turns rows into preparation steps. CheckVolumeSettings
// and CheckStandards answer with a message, where an empty one means accepted. The tests pin the
// exact wording of the CheckStandards messages, so rewording one means changing it here too.
TEST(StandardsPrep, CalculateVolumes) {
    DecimalPoint dp;
    struct Case {
        QString conc;
        QString aspirate, diluted;
    };
    // Stock 500, minimum 20, maximum 50.
    const Case cases[] = {
        {"25", "1", "20"},     {"40", "1.6", "20"},  {"10", "1", "50"},
        {"5", "0.5", "50"},    // below 1 ml even at the maximum
        {"60", "Error", "Error"}, {"0", "0", "20"}, {"Blank1", "0", "20"}, // nothing taken, diluent only
        {"abc", "Error", "Error"},
    };
    QList<StandardRow> rows;
    for (int i = 0; i < int(std::size(cases)); ++i)
        rows << StandardRow{QString::number(i + 2), cases[i].conc, {}, {}};
    // True although two rows end as "Error": the result covers the settings, not each row.
    // Aspirate is concentration * diluted / stock, so 25 gives 25 * 20 / 500 = 1. For 10 the
    // minimum of 20 would give only 0.4, and the diluted volume of 50 brings it to 1.
    ASSERT_TRUE(CalculateVolumes(rows, 500, 20, 50));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].conc.toStdString());
        EXPECT_EQ(rows[i].aspirate, cases[i].aspirate);
        EXPECT_EQ(rows[i].diluted, cases[i].diluted);
    }
}

TEST(StandardsPrep, VolumeSettingsThatGiveWrongStandardsAreRefused) {
    EXPECT_TRUE(CheckVolumeSettings(500, 20, 50).isEmpty());
    EXPECT_TRUE(CheckVolumeSettings(500, 30, 30).isEmpty());
    EXPECT_FALSE(CheckVolumeSettings(500, 30, 25).isEmpty()); // maximum below minimum
    EXPECT_FALSE(CheckVolumeSettings(500, 22, 50).isEmpty()); // not a step of 5
    EXPECT_FALSE(CheckVolumeSettings(500, 20, 47).isEmpty());
    EXPECT_FALSE(CheckVolumeSettings(0, 20, 50).isEmpty());   // no division by 0
    EXPECT_FALSE(CheckVolumeSettings(-5, 20, 50).isEmpty());
    // The volumes start as "x" and "y" so that a write to the aspirate text would show.
    QList<StandardRow> rows{{"2", "25", "x", "y"}};
    EXPECT_FALSE(CalculateVolumes(rows, 500, 30, 25));
    EXPECT_EQ(rows[0].aspirate, "x"); // nothing computed from refused settings
}

TEST(StandardsPrep, LibraryBlanksStayBlanks) {
    EXPECT_EQ(StandardConcText(-1996), "Blank1");
    EXPECT_EQ(StandardConcText(-5996), "Blank5");
    EXPECT_EQ(StandardConcText(-6996), "BlankM");
    // The separator is asked for, not written out, so the check holds whichever one is in use.
    EXPECT_EQ(StandardConcText(2.5f), QString("2") + DecimalSeparator() + "5");
    const QList<StandardRow> rows{{"2", "Blank1", {}, {}}, {"3", "25", {}, {}}};
    // The rows carry no volumes yet; stock position 1 and the settings are passed alongside.
    const QList<PrepStep> steps = StandardSteps(rows, 1, 500, 20, 50);
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[0].aspirate, 0);
    EXPECT_EQ(steps[0].source, 0); // no stock taken, no move to it
    EXPECT_EQ(steps[0].cells, (QStringList{"2", "1", "Cal", "Blank1", ""}));
    EXPECT_EQ(steps[1].source, 1);
}

TEST(StandardsPrep, PositionsAreCheckedBeforeStarting) {
    auto rows = [](std::initializer_list<const char*> positions) {
        // Each of a concentration of its own.
        static const char* const concs[] = {"25", "40", "10", "5"};
        // The size is read before the row is added, so the first row gets "25". A fifth row would
        // get "25" again and count as a duplicate concentration.
        QList<StandardRow> r;
        for (const char* p : positions)
            r << StandardRow{p, concs[r.size() % 4], {}, {}};
        return r;
    };
    struct Case {
        QList<StandardRow> rows;
        QString message; // empty: accepted
    };
    // The number after "Standard" is the row's place counted from 1, not its tray position; for a
    // position used twice, the later row is named.
    const Case cases[] = {
        {rows({"2", "3", "4"}), ""},
        {rows({"2", "1", "4"}), "Standard 2: position 1 holds the stock solution."},
        {rows({"2", "3", "2"}), "Standard 3: position 2 is already used by another standard."},
        {rows({"2", "61"}), "Standard 2: position 61 is not a tray position (1..60)."},
        {rows({"0"}), "Standard 1: position 0 is not a tray position (1..60)."},
        {rows({"2x"}), "Standard 1: position 2x is not a tray position (1..60)."},
        {{}, "No standards to prepare."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckStandards(c.rows, 1, 60), c.message);
    QList<StandardRow> bad = rows({"2"});
    bad[0].conc = "0.1";
    EXPECT_EQ(CheckStandards(bad, 1, 60), "Standard 1: the concentration \"0.1\" is not valid.");
    EXPECT_EQ(CheckStandards(rows({"2"}), 61, 60), "The stock position 61 is not a tray position (1..60).");
    // Two rows of one concentration, as numbers: the first pair named.
    QList<StandardRow> same = rows({"2", "3", "4", "5"});
    same[2].conc = "25.00";
    // This makes rows 2 and 4 a second equal pair, which the message leaves out.
    same[3].conc = "40";
    EXPECT_EQ(CheckStandards(same, 1, 60),
              "Standards 1 and 3 are of one concentration, \"25\" and \"25.00\" (positions 2 and 4); a calibration "
              "holds each standard once. Change or clear one of them.");
}

} // namespace
} // namespace tav
