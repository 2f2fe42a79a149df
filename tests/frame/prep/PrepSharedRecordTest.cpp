// The record of the positions shared with the service program: what QmkServ's
// Dilute wrote while Tavorine's preparation dialogs are open is asked about by
// name, and Tavorine's answers never write QmkServ's pot out of the record.
#include "PrepLab.h"

#include <gtest/gtest.h>

namespace tav::test {
namespace {

using R = MsgResult;
using S = StandardRow;

// QmkServ, on the same data folder, dilutes by hand into pot (its record loaded at its Dilute).
void DiluteByHand(PrepLab& lab, int pot) {
    TPotRecord qmkserv(lab.record->Path());
    qmkserv.Load();
    THandPots hand(qmkserv);
    ASSERT_TRUE(hand.MayFill(pot));
    ASSERT_TRUE(hand.Began(2, pot, 1, 10));
    lab.ledger.FillPot(pot, 10, true);
    hand.Ended(pot, true, true);
}

} // namespace

// Standards in 2-5; QmkServ dilutes into 6; Auto Dilute Stds again with 2-5
// (5 as it was made) and 6:20. The one question names 2, 3, 4 and 6 and what 6
// holds; Yes fills them (the chemist emptied them), No fills none, and
// QmkServ's pot stays in the record until then.
TEST(PrepSharedRecord, APotTheServiceProgramFilledIsAskedAboutByName) {
    for (R answer : {R::Yes, R::No}) {
        SCOPED_TRACE(answer == R::Yes ? "Yes" : "No");
        PrepLab lab;
        ASSERT_EQ(lab.Standards({S{"2", "5", {}, {}}, S{"3", "10", {}, {}}, S{"4", "40", {}, {}}, S{"5", "60", {}, {}}}, {}),
                  TDilutorPreparation::Outcome::Done);
        DiluteByHand(lab, 6);
        const int fills = lab.ledger.FillCount();
        lab.Standards({S{"2", "2", {}, {}}, S{"3", "4", {}, {}}, S{"4", "8", {}, {}}, S{"5", "60", {}, {}},
                       S{"6", "20", {}, {}}},
                      {answer});
        EXPECT_EQ(lab.Check().toStdString(), "");
        ASSERT_FALSE(lab.asked.isEmpty());
        EXPECT_TRUE(lab.asked[0].contains("Standards 1, 2, 3, 5: positions 2, 3, 4, 6 hold what an earlier preparation made."))
            << lab.asked.join("\n").toStdString();
        EXPECT_TRUE(lab.asked[0].contains("Position 6 holds the sample \"position 2, diluted by hand\"."))
            << lab.asked[0].toStdString();
        TPotRecord after(lab.record->Path());
        after.Load();
        ASSERT_TRUE(after.Holds(6));
        EXPECT_EQ(after.Pots().value(6).step.cells.value(2), answer == R::Yes ? "Cal" : "Sample");
        EXPECT_EQ(lab.ledger.FillCount(), fills + (answer == R::Yes ? 4 : 0));
        EXPECT_TRUE(after.Vouches());
    }
}

// QmkServ fills a pot after the preparation's questions and before its
// dispense (the dialog open, the chemist at the other program): the step is
// left out, never filled on top.
TEST(PrepSharedRecord, APotFilledBetweenTheQuestionAndTheDispenseIsLeftOut) {
    PrepLab lab;
    TDilutorPreparation p(lab.sampler, *lab.pots);
    p.SetRecord(lab.record.get());
    p.SetSequence(&lab.seq);
    const QList<PrepStep> steps{
        PrepStep{.row = 1, .source = 1, .aspirate = 2, .diluted = 50, .target = 7, .cells = {"7", "1", "Cal", "20", "New Cal"}},
        PrepStep{.row = 2, .source = 1, .aspirate = 4, .diluted = 50, .target = 8, .cells = {"8", "1", "Cal", "40"}}};
    EXPECT_TRUE(p.Held(steps).isEmpty());
    p.AskUnknown(steps);
    DiluteByHand(lab, 8);
    QList<int> filled;
    p.Dilute = [&](const PrepStep& s, bool& reached) {
        filled << s.target;
        reached = true;
        return true;
    };
    bool modified = false;
    p.Run(steps, lab.seq, &modified, true);
    EXPECT_EQ(filled, QList<int>{7});
    ASSERT_EQ(p.LeftOut().size(), 1);
    EXPECT_EQ(p.LeftOut()[0].target, 8);
    TPotRecord after(lab.record->Path());
    after.Load();
    EXPECT_EQ(after.Pots().value(8).step.cells.value(3), "position 2, diluted by hand");
}

} // namespace tav::test
