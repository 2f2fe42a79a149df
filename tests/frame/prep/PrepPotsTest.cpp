// Preparations judged by what the pots hold: a standard is the same standard
// by its concentration (or its pot) wherever its dialog row stands; a
// calibration the run has begun never measures a standard twice; the pots a
// loaded sequence names are asked about after the program started again.
#include "PrepLab.h"

#include <gtest/gtest.h>

namespace tav::test {
namespace {

using R = MsgResult;
std::string J(const QStringList& l) { return l.join(", ").toStdString(); }
const QList<StandardRow> kFour{{"2", "25", {}, {}}, {"3", "40", {}, {}}, {"4", "10", {}, {}}, {"5", "5", {}, {}}};

// Four standards in pots 2-5, samples S1, S2 in 21, 22.
void Made(PrepLab& lab) {
    ASSERT_EQ(lab.Standards(kFour, {}), TDilutorPreparation::Outcome::Done);
    ASSERT_EQ(lab.Samples({{1, 21}, {2, 22}}, {}), TDilutorPreparation::Outcome::Done) << lab.asked.join("\n").toStdString();
    ASSERT_EQ(J(lab.shortRows()), J(QStringList{"2/25/New Cal", "3/40", "4/10", "5/5", "21/S1", "22/S2"}));
    ASSERT_EQ(lab.Check().toStdString(), "");
}

TEST(PrepPots, StandardIsKnownByItsConcentrationNotItsDialogRow) {
    struct Case {
        const char* what;
        QList<StandardRow> again;
        QStringList rows;
    };
    const Case cases[] = {
        {"rows in another order, the 5 moved to pot 6",
         {{"4", "10", {}, {}}, {"6", "5", {}, {}}, {"2", "25", {}, {}}, {"3", "40", {}, {}}},
         {"2/25/New Cal", "3/40", "4/10", "6/5", "21/S1", "22/S2"}},
        {"two rows, the 10 moved to pot 6",
         {{"3", "40", {}, {}}, {"6", "10", {}, {}}},
         {"2/25/New Cal", "3/40", "6/10", "5/5", "21/S1", "22/S2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrepLab lab;
        Made(lab);
        EXPECT_EQ(lab.Standards(c.again, {R::No}), TDilutorPreparation::Outcome::Done);
        EXPECT_EQ(J(lab.shortRows()), J(c.rows));
        EXPECT_EQ(lab.Check().toStdString(), "");
    }
}

// Run stopped after row 3; the 10 moved to pot 6, Cancel while pot 6 filled;
// OK again: No to the finished pots, Yes to pot 6, then the calibration starts
// again (asked) as the 10 has been measured in it.
TEST(PrepPots, BegunCalibrationNeverMeasuresAStandardTwice) {
    const QList<StandardRow> moved{{"2", "25", {}, {}}, {"3", "40", {}, {}}, {"6", "10", {}, {}}, {"5", "5", {}, {}}};
    for (const QList<R>& answers : {QList<R>{R::No, R::Yes, R::Yes}, QList<R>{R::Yes, R::No, R::Yes}}) {
        PrepLab lab;
        Made(lab);
        lab.RunTo(3);
        EXPECT_EQ(lab.Standards(moved, {R::No}, {0, true, true}), TDilutorPreparation::Outcome::Aborted);
        EXPECT_EQ(lab.Standards(moved, answers), TDilutorPreparation::Outcome::Done);
        EXPECT_TRUE(lab.asked.join("\n").contains("starts again")) << lab.asked.join("\n---\n").toStdString();
        EXPECT_EQ(lab.Check().toStdString(), "") << lab.shortRows().join(", ").toStdString();
        // And the way on: the rest of the run, samples made again.
        lab.RunTo(lab.lastRow());
        EXPECT_EQ(lab.Samples({{3, 23}}, {}), TDilutorPreparation::Outcome::Done);
        EXPECT_EQ(lab.Check().toStdString(), "") << lab.shortRows().join(", ").toStdString();
    }
}

// Saved, the program started again, the sequence loaded: the pots its rows
// name are asked about once before anything goes into them.
TEST(PrepPots, PotsALoadedSequenceNamesAreAskedAboutAfterARestart) {
    QList<StandardRow> changed = kFour;
    changed[0].conc = "30";
    struct Case {
        const char* what;
        std::function<TDilutorPreparation::Outcome(PrepLab&, QList<R>)> again;
        QList<R> answers;
        QStringList rows;
    };
    const Case cases[] = {
        {"standard 1 changed, Yes", [&](PrepLab& l, QList<R> a) { return l.Standards(changed, a); }, {R::Yes},
         {"2/30/New Cal", "3/40", "4/10", "5/5", "21/S1", "22/S2"}},
        {"standard 1 changed, No", [&](PrepLab& l, QList<R> a) { return l.Standards(changed, a); }, {R::No},
         {"2/25/New Cal", "3/40", "4/10", "5/5", "21/S1", "22/S2"}},
        {"the standards unchanged, No", [&](PrepLab& l, QList<R> a) { return l.Standards(kFour, a); }, {R::No},
         {"2/25/New Cal", "3/40", "4/10", "5/5", "21/S1", "22/S2"}},
        {"samples made again, Yes", [](PrepLab& l, QList<R> a) { return l.Samples({{1, 21}, {2, 22}}, a); }, {R::Yes},
         {"2/25/New Cal", "3/40", "4/10", "5/5", "21/S1", "22/S2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrepLab lab;
        Made(lab);
        lab.Restart();
        c.again(lab, c.answers);
        EXPECT_FALSE(lab.asked.isEmpty());
        EXPECT_EQ(J(lab.shortRows()), J(c.rows));
        EXPECT_EQ(lab.Check().toStdString(), "");
    }
    // Cancel before anything went in, then OK again after the restart.
    PrepLab lab;
    Made(lab);
    lab.Restart();
    EXPECT_EQ(lab.Standards(changed, {R::Cancel}), TDilutorPreparation::Outcome::Aborted);
    EXPECT_EQ(lab.Check().toStdString(), "");
    lab.Standards(changed, {R::Yes});
    EXPECT_EQ(J(lab.shortRows()), J(QStringList{"2/30/New Cal", "3/40", "4/10", "5/5", "21/S1", "22/S2"}));
    EXPECT_EQ(lab.Check().toStdString(), "");
}

TEST(PrepPots, SmallerCases) {
    {
        SCOPED_TRACE("a standard added on its own joins the calibration");
        PrepLab lab;
        Made(lab);
        lab.Standards({{"6", "50", {}, {}}}, {});
        EXPECT_EQ(lab.Check().toStdString(), "") << lab.shortRows().join(", ").toStdString();
        lab.Samples({{3, 23}, {4, 24}}, {});
        EXPECT_EQ(lab.Check().toStdString(), "") << lab.shortRows().join(", ").toStdString();
    }
    {
        SCOPED_TRACE("the position of a standard's row edited by hand is named and taken out");
        PrepLab lab;
        Made(lab);
        lab.SetCell(3, 1, "8");
        lab.Standards(kFour, {R::No, R::No});
        EXPECT_TRUE(lab.asked.join("\n").contains("Sequence row 3 stands at position 8"))
            << lab.asked.join("\n---\n").toStdString();
        EXPECT_EQ(J(lab.shortRows()), J(QStringList{"2/25/New Cal", "3/40", "4/10", "5/5", "21/S1", "22/S2"}));
        EXPECT_EQ(lab.Check().toStdString(), "");
    }
    {
        SCOPED_TRACE("a standard moved to another pot in the dialog loses its old row");
        PrepLab lab;
        Made(lab);
        QList<StandardRow> moved = kFour;
        moved[0].position = "6";
        lab.Standards(moved, {R::No});
        EXPECT_EQ(J(lab.shortRows()), J(QStringList{"6/25/New Cal", "3/40", "4/10", "5/5", "21/S1", "22/S2"}));
        EXPECT_EQ(lab.Check().toStdString(), "");
    }
    {
        SCOPED_TRACE("the question about a sample's pot says its row is removed");
        PrepLab lab;
        Made(lab);
        lab.Standards({{"21", "25", {}, {}}, {"3", "40", {}, {}}, {"4", "10", {}, {}}, {"5", "5", {}, {}}},
                      {R::Yes, R::No});
        EXPECT_TRUE(lab.asked.join("\n").contains(
            "Sequence row 5 (\"21 Sample Soil\") stands at position 21; it is removed when the pot is filled.")) << lab.asked.join("\n---\n").toStdString();
        EXPECT_EQ(lab.Check().toStdString(), "") << lab.shortRows().join(", ").toStdString();
    }
    {
        SCOPED_TRACE("only the stock position changed");
        PrepLab lab;
        lab.Standards(kFour, {}, {2, true, true});
        lab.Standards(kFour, {R::Yes}, {}, {7, 500, 20, 50});
        const QString all = lab.asked.join("\n");
        EXPECT_FALSE(all.contains("before the row was changed")) << all.toStdString();
        EXPECT_EQ(lab.Check().toStdString(), "") << lab.shortRows().join(", ").toStdString();
    }
}

// A sequence loaded with a calibration (12-14) and a sample, with nothing in the
// record of the positions: the rows are the chemist's own. Standards made again
// with some declined (the default No) keep the loaded calibration where it stood,
// the declined standards' rows beside the new ones; where the declined row keeps
// a "New Cal" of its own, the end message says it is a calibration of one.
TEST(PrepPots, StandardsDeclinedStayWithTheirCalibrationOrAreSaid) {
    const QList<StandardRow> three{{"12", "25", {}, {}}, {"13", "40", {}, {}}, {"14", "10", {}, {}}};
    const QStringList whole{"12/25/New Cal", "13/40", "14/10", "21/S1"};
    const QString lone = "Row 3 of the sequence (\"12 Cal 25 New Cal\") stands as a calibration of one standard; make "
                         "the standards left out, or edit the sequence, before the run.";
    const QString left14 = "Standard 3 was left out; position 14 holds nothing the dilutor put there, but rows still "
                           "to run name it.";
    const struct Case {
        const char* what;
        QList<R> answers; // to the questions on 12, 13, 14 in turn
        QStringList rows;
        QString told; // the end message's last line
    } cases[] = {
        {"14 declined", {R::Yes, R::Yes, R::No}, whole, left14},
        {"13 and 14 declined", {R::Yes, R::No, R::No}, whole, left14},
        {"12 declined", {R::No, R::Yes, R::Yes}, {"13/40/New Cal", "14/10", "12/25/New Cal", "21/S1"}, lone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrepLab lab;
        lab.methodStandards = 3;
        lab.Insert(1, {"12", "1", "Cal", "25", "New Cal"});
        lab.Insert(2, {"13", "1", "Cal", "40", ""});
        lab.Insert(3, {"14", "1", "Cal", "10", ""});
        lab.Insert(4, {"21", "1", "Sample", "Soil", "S1"});
        EXPECT_EQ(lab.Standards(three, c.answers), TDilutorPreparation::Outcome::Done);
        EXPECT_EQ(J(lab.shortRows()), J(c.rows));
        ASSERT_FALSE(lab.asked.isEmpty());
        EXPECT_EQ(lab.asked.last().split('\n').last().toStdString(), c.told.toStdString());
        EXPECT_EQ(lab.Check().toStdString(), "");
    }
}

} // namespace
} // namespace tav::test
