// A position is known by what the dilutor put into it, across restarts and
// whatever the rows say: before any dispense into a position that holds or may
// hold something, or that a row still to run names, one question names it and
// its rows; Yes empties it and takes those rows out, No leaves the standard or
// sample out. Two standards of one concentration in one dialog are refused.
#include "PrepLab.h"

#include <gtest/gtest.h>

namespace tav::test {
namespace {

using R = MsgResult;
using S = StandardRow;
std::string J(const QStringList& l) { return l.join(", ").toStdString(); }
const QList<StandardRow> kFour{{"2", "25", {}, {}}, {"3", "40", {}, {}}, {"4", "10", {}, {}}, {"5", "5", {}, {}}};

bool Has(const QStringList& rows, const QString& row) { return rows.contains(row); }

// The Name cell of a sample's row at 22 edited by hand: the question about pot 22
// names that row, and Yes takes it out with what the pot held.
TEST(PrepPositions, EditedRowAtAPositionIsNamedAndTakenOut) {
    struct Case {
        const char* what;
        int col;
        QString text;
    };
    const Case cases[] = {
        {"name", 4, "Soil B"},
        {"sample id", 5, "S2b"},
        {"type", 3, "QC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrepLab lab;
        ASSERT_EQ(lab.Samples({{1, 21}, {2, 22}}, {}), TDilutorPreparation::Outcome::Done);
        lab.SetCell(2, c.col, c.text);
        const QList<StandardRow> four{{"2", "25", {}, {}}, {"3", "40", {}, {}}, {"22", "10", {}, {}}, {"5", "5", {}, {}}};
        EXPECT_EQ(lab.Standards(four, {R::Yes}), TDilutorPreparation::Outcome::Done);
        const QString asked = lab.asked.join("\n---\n");
        EXPECT_TRUE(asked.contains(QStringLiteral("Sequence row 2 (\"22 "))) << asked.toStdString();
        EXPECT_EQ(lab.rows().size(), 5) << J(lab.shortRows());
        for (const QStringList& r : lab.rows())
            EXPECT_FALSE(r[0] == "22" && r[2] != "Cal") << J(lab.shortRows());
        EXPECT_EQ(lab.Check().toStdString(), "") << J(lab.shortRows());
    }
}

// A row the user typed at an empty position (any type) is asked about before the
// dilutor fills it: Yes takes it out, No leaves the standard out.
TEST(PrepPositions, RowTypedAtAnEmptyPositionIsAskedAbout) {
    for (const R answer : {R::Yes, R::No}) {
        SCOPED_TRACE(answer == R::Yes ? "Yes" : "No");
        PrepLab lab;
        lab.Insert(1, {"4", "1", "Sample", "Own", "U1"});
        lab.Standards(kFour, {answer});
        ASSERT_FALSE(lab.asked.isEmpty());
        EXPECT_TRUE(lab.asked[0].startsWith("Standard 3: position 4 ")) << lab.asked[0].toStdString();
        EXPECT_TRUE(lab.asked[0].contains("\"4 Sample Own\"")) << lab.asked[0].toStdString();
        EXPECT_EQ(lab.ledger.Holds(4), answer == R::Yes);
        EXPECT_EQ(J(lab.shortRows()), answer == R::Yes ? J({"2/25/New Cal", "3/40", "4/10", "5/5"})
                                                       : J({"4/U1", "2/25/New Cal", "3/40", "5/5"}));
        EXPECT_EQ(lab.Check().toStdString(), "");
    }
}

// Method of one standard: samples S1, S2 into 2 and 7, the concentration cell of
// the row at 2 typed by hand; standards 25 and 10 into 2 and 7 (Yes); then S1
// into 7 again (Yes), with or without a restart and load between.
TEST(PrepPositions, MethodOfOneStandardMadeOverBySamples) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "restarted and loaded" : "without a restart");
        PrepLab lab;
        lab.methodStandards = 1;
        ASSERT_EQ(lab.Samples({{1, 2}, {2, 7}}, {}), TDilutorPreparation::Outcome::Done);
        lab.SetCell(1, 4, "40");
        lab.Standards({S{"2", "25", {}, {}}, S{"7", "10", {}, {}}}, {R::Yes, R::Yes});
        EXPECT_EQ(lab.Check().toStdString(), "") << J(lab.shortRows());
        if (restart)
            lab.Restart();
        lab.Samples({{1, 7}}, {R::Yes, R::Yes});
        EXPECT_EQ(lab.Check().toStdString(), "") << J(lab.shortRows()) << "\n" << J(lab.asked);
        for (const QStringList& r : lab.rows())
            EXPECT_FALSE(r[0] == "7" && r[2] == "Cal") << J(lab.shortRows());
    }
}

// Two standards of one concentration in one dialog, in any written form: refused
// before anything moves, the message naming both.
TEST(PrepPositions, TwoStandardsOfOneConcentrationAreRefused) {
    const std::pair<QString, QString> forms[] = {{"25", "25"}, {"5", "5.0"}, {"5.00", "5"}, {"1", "1.0000000001"},
                                                 {"Blank1", "blank1"}};
    for (const auto& [a, b] : forms) {
        SCOPED_TRACE((a + " and " + b).toStdString());
        PrepLab lab;
        const QList<StandardRow> rows{{"2", a, {}, {}}, {"3", "40", {}, {}}, {"4", b, {}, {}}};
        lab.Standards(rows, {R::Yes, R::Yes});
        EXPECT_EQ(lab.ledger.FillCount(), 0);
        EXPECT_TRUE(lab.rows().isEmpty()) << J(lab.shortRows());
        const QStringList texts = lab.dialogs.texts();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_EQ(texts.last().toStdString(),
                  QStringLiteral("Standards 1 and 3 are of one concentration, \"%1\" and \"%2\" (positions 2 and 4); a "
                                 "calibration holds each standard once. Change or clear one of them.")
                      .arg(a, b)
                      .toStdString());
    }
    // Concentrations that differ are standards of their own.
    PrepLab lab;
    lab.Standards({{"2", "5", {}, {}}, {"3", "5.5", {}, {}}, {"4", "Blank1", {}, {}}}, {});
    EXPECT_EQ(lab.rows().size(), 3) << J(lab.shortRows());
    EXPECT_EQ(lab.Check().toStdString(), "");
}

// A standard moved from pot 4 to 6, Cancel while 6 fills; the program started
// again and the sequence loaded (or not, or a new one); the same standard into 6:
// pot 6 is asked about, and nothing goes on top of what it holds.
TEST(PrepPositions, PotCutShortBeforeARestartIsAskedAbout) {
    QList<StandardRow> moved = kFour;
    moved[2].position = "6";
    enum Then { Loaded, LoadedTwice, NewSequence };
    for (const Then then : {Loaded, LoadedTwice, NewSequence}) {
        for (const R answer : {R::Yes, R::No}) {
            SCOPED_TRACE(std::to_string(int(then)) + (answer == R::Yes ? " Yes" : " No"));
            PrepLab lab;
            ASSERT_EQ(lab.Standards(kFour, {}), TDilutorPreparation::Outcome::Done);
            // The first question is about pot 2..5 (finished): Yes; pot 6 fills first and is cut short.
            QList<StandardRow> first = moved;
            lab.Standards({moved[2]}, {R::Yes}, {0, true, true});
            ASSERT_TRUE(lab.ledger.Holds(6));
            lab.Restart();
            if (then == LoadedTwice)
                lab.pots->Observe(lab.seq, 0);
            if (then == NewSequence)
                lab.NewSequence();
            lab.Standards(moved, {R::No, answer, R::No, R::No});
            const QString asked = lab.asked.join("\n---\n");
            EXPECT_TRUE(asked.contains("position 6 may hold part of a dilution that was cut short") ||
                        asked.contains("positions 2, 3, 5, 6"))
                << asked.toStdString();
            EXPECT_EQ(lab.Check().toStdString(), "") << J(lab.shortRows()) << "\n" << asked.toStdString();
        }
    }
}

// A sample cut short, the program started again without a load: the tube is
// asked about by what the dilutor began to put there.
TEST(PrepPositions, TubeCutShortIsKnownAfterARestartWithoutALoad) {
    PrepLab lab;
    lab.Samples({{1, 21}, {2, 22}}, {}, {1, true, true});
    ASSERT_TRUE(lab.ledger.Holds(22));
    lab.Restart();
    lab.NewSequence();
    lab.Samples({{2, 22}}, {R::No});
    ASSERT_EQ(lab.asked.size(), 2) << J(lab.asked); // the question, then "Row 1 was left out"
    EXPECT_EQ(lab.asked[0].toStdString(),
              "Row 1: position 22 may hold part of a dilution that was cut short (the sample \"S2\").\n"
              "Empty the pot and answer Yes to fill it, or No to leave this sample out.");
    EXPECT_TRUE(lab.rows().isEmpty());
    EXPECT_EQ(lab.Check().toStdString(), "");
    lab.Samples({{2, 22}, {1, 21}}, {R::Yes, R::Yes});
    EXPECT_EQ(J(lab.shortRows()), J({"22/S2", "21/S1"}));
    EXPECT_EQ(lab.Check().toStdString(), "");
}

// A sample's row given the position of a standard's pot by hand, the program
// started again and the sequence loaded (once or twice): the pot is known by what
// the dilutor put there, not by the last row naming it. A standard of the
// calibration made again on its own joins the standard still in that pot.
TEST(PrepPositions, LoadKnowsAPotByWhatWentInNotByItsLastRow) {
    for (const int loads : {1, 2}) {
        SCOPED_TRACE(loads);
        PrepLab lab;
        lab.methodStandards = 2;
        ASSERT_EQ(lab.Standards({S{"2", "25.00", {}, {}}, S{"22", "40", {}, {}}}, {}), TDilutorPreparation::Outcome::Done);
        ASSERT_EQ(lab.Samples({{1, 6}}, {}), TDilutorPreparation::Outcome::Done);
        lab.SetCell(3, 1, "22");
        lab.Restart();
        if (loads == 2)
            lab.pots->Observe(lab.seq, 0);
        lab.RunTo(1);
        lab.Standards({S{"7", "25", {}, {}}}, {R::No, R::Yes, R::No, R::No, R::Yes});
        EXPECT_EQ(lab.Check().toStdString(), "") << J(lab.shortRows()) << "\n" << J(lab.asked);
        EXPECT_EQ(J(lab.shortRows()), J({"*2/25.00/New Cal", "7/25/New Cal", "22/40", "22/S1"}));
    }
}

} // namespace
} // namespace tav::test
