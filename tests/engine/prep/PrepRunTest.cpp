// Standards and samples prepared against the simulated 46.440 with its syringe.
#include "instruments/sampler/SamplerFixture.h"

#include "engine/prep/SamplesPrep.h"
#include "engine/prep/StandardsPrep.h"
#include "platform/NumText.h"
#include "platform/StringTable.h"

namespace tav {
// Held pots readable in a failure.
void PrintTo(const HeldPot& h, std::ostream* os) {
    *os << "{row " << h.row << ", pot " << h.pot << (h.partial ? ", partial}" : ", full}");
}
} // namespace tav

namespace tav::test {
namespace {

// 2 ms ticks: a dilution waits out many one-second pauses.
class PrepRun : public SamplerFixture {
protected:
    PrepRun() : SamplerFixture(2) {}
    void SetUp() override {
        DecimalSeparator() = u'.';
        Make(st46440);
        QStringList pos{"155"};
        for (int p = 1; p <= 60; ++p)
            pos << QStringLiteral("%1,%1").arg(p * 10);
        s->SetASamplerPos(pos);
        s->Dilutor().SetDilutorType(dtAim1310B);
        s->SetSyringeSize("5 ml");
        s->SetExtraVolume(1);
        s->Dilutor().SetdilDelay(0);
        s->Dilutor().SetPrimingPos("3");
        prep = std::make_unique<TDilutorPreparation>(*s);
        QObject::connect(prep.get(), &TDilutorPreparation::rowStarted, [this](int r) { started << r; });
    }
    void TearDown() override {
        prep.reset();
        SamplerFixture::TearDown();
    }

    // Where the arm went and what it took: "to 13" for a move over a position
    // (the priming pot 3 between the diluent passes left out), "asp 3200" for the
    // steps drawn at a source, the sample or stock.
    QStringList Moves(const QSet<int>& sources) const {
        QStringList out;
        int at = 0;
        bool drawn = false;
        for (const QString& c : Sent()) {
            if (c.startsWith("move_xy(")) { // move_xy(x,y)
                at = c.mid(8, c.indexOf(',') - 8).toInt() / 10;
                drawn = false;
                if (at != 3 && (out.isEmpty() || out.last() != "to " + QString::number(at)))
                    out << "to " + QString::number(at);
            } else if (c.startsWith("syringe_aspirate(") && sources.contains(at) && !drawn) {
                drawn = true;
                out << "asp " + c.mid(17, c.indexOf(',') - 17);
            }
        }
        return out;
    }

    // Syringe steps dispensed while the arm stood over pot.
    qint64 DispensedAt(int pot) const {
        qint64 sum = 0;
        int at = 0;
        for (const QString& c : Sent()) {
            if (c.startsWith("move_xy("))
                at = c.mid(8, c.indexOf(',') - 8).toInt() / 10;
            else if (c.startsWith("syringe_dispense(") && at == pot)
                sum += c.mid(17, c.indexOf(',') - 17).toLongLong();
        }
        return sum;
    }

    QList<StandardRow> Standards() const {
        return {{"11", "25", {}, {}}, {"12", "40", {}, {}}, {"13", "Blank1", {}, {}}, {"14", "10", {}, {}}};
    }

    std::unique_ptr<TDilutorPreparation> prep;
    TStringTable seq{11, 6, 1, 1};
    bool modified = false;
    QList<int> started;
};

QStringList SeqRow(const TStringTable& t, int row) { return t.Rows(row).mid(1, 8); }

TEST_F(PrepRun, StandardsMovesAndDilutionsInOrderWithNewCalOnTheFirst) {
    seq.setCells(1, 1, "5"); // a row already in the sequence, a gap after it
    seq.setCells(1, 3, "7");
    const QList<PrepStep> steps = StandardSteps(Standards(), 1, 500, 20, 50);
    EXPECT_EQ(prep->Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Done);
    EXPECT_FALSE(s->Running());
    EXPECT_TRUE(modified);
    // Stock at 1 (5 ml syringe: 2000 steps per ml), each into its pot; the blank takes no stock.
    EXPECT_EQ(Moves({1}), (QStringList{"to 1", "asp 2000", "to 11", "to 1", "asp 3200", "to 12", "to 13", "to 1", "asp 2000",
                                    "to 14"}));
    // Appended after the last used row, never into the gap; the table grows.
    EXPECT_EQ(SeqRow(seq, 4), (QStringList{"11", "1", "Cal", "25", "New Cal", "", "", ""}));
    EXPECT_EQ(SeqRow(seq, 5), (QStringList{"12", "1", "Cal", "40", "", "", "", ""}));
    EXPECT_EQ(SeqRow(seq, 6), (QStringList{"13", "1", "Cal", "Blank1", "", "", "", ""}));
    EXPECT_EQ(SeqRow(seq, 7), (QStringList{"14", "1", "Cal", "10", "", "", "", ""}));
    EXPECT_EQ(seq.RowCount(), 9);
    EXPECT_EQ(seq.Cells(0, 8), "8");
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
}

TEST_F(PrepRun, CancelDuringTheThirdStandardThenOkResumesAtTheThird) {
    const QList<PrepStep> steps = StandardSteps(Standards(), 1, 500, 20, 50);
    bool cancelled = false;
    QObject::connect(prep.get(), &TDilutorPreparation::rowStarted, [&](int r) {
        if (r == 3 && !cancelled) {
            cancelled = true;
            QTimer::singleShot(0, [this] { prep->Abort(); }); // Cancel pressed while the third runs
        }
    });
    EXPECT_EQ(prep->Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Aborted);
    EXPECT_FALSE(s->Running());
    EXPECT_EQ(prep->Made(steps), (QSet<int>{1, 2}));
    EXPECT_EQ(SeqRow(seq, 1).mid(0, 5), (QStringList{"11", "1", "Cal", "25", "New Cal"}));
    EXPECT_EQ(SeqRow(seq, 2).mid(0, 5), (QStringList{"12", "1", "Cal", "40", ""}));
    EXPECT_TRUE(SeqRow(seq, 3).join("").isEmpty());
    // Stopped before anything went into the third one's pot: that pot is free.
    EXPECT_EQ(prep->CutShort(), HeldPot{});
    EXPECT_TRUE(prep->Held(steps).isEmpty());

    sim->clearCommands();
    started.clear();
    EXPECT_EQ(prep->Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Done);
    EXPECT_EQ(started, (QList<int>{3, 4})); // the pots that hold standards are not filled again
    EXPECT_EQ(Moves({1}), (QStringList{"to 13", "to 1", "asp 2000", "to 14"}));
    EXPECT_EQ(SeqRow(seq, 3).mid(0, 5), (QStringList{"13", "1", "Cal", "Blank1", ""})); // one "New Cal" only
    EXPECT_EQ(SeqRow(seq, 4).mid(0, 5), (QStringList{"14", "1", "Cal", "10", ""}));
    EXPECT_TRUE(SeqRow(seq, 5).join("").isEmpty());
}

// Cancel while the diluent goes into the pot (a standard of 10: 1 ml of stock
// made up to 50 ml) leaves part of it there. The next OK does not fill that pot
// on top of it: the pot is left out until it has been emptied, and then it is
// filled once, in full.
TEST_F(PrepRun, PotCutShortByCancelIsNotFilledAgainUntilEmptied) {
    const QList<PrepStep> steps = StandardSteps({{"14", "10", {}, {}}, {"15", "25", {}, {}}}, 1, 500, 20, 50);
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (DispensedAt(14) > 2000 + 10000) { // the stock and a first stroke of diluent
            poll.stop();
            prep->Abort();
        }
    });
    poll.start();
    EXPECT_EQ(prep->Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Aborted);
    const qint64 part = DispensedAt(14);
    EXPECT_GT(part, 2000);
    EXPECT_LT(part, 2000 + 98000);
    EXPECT_TRUE(prep->Made(steps).isEmpty());
    EXPECT_TRUE(SeqRow(seq, 1).join("").isEmpty());
    EXPECT_EQ(prep->CutShort(), (HeldPot{1, 14, true}));

    // OK again, the pot not emptied: it is left out, the next standard is made.
    EXPECT_EQ(prep->Held(steps), QList<HeldPot>{(HeldPot{1, 14, true})});
    sim->clearCommands();
    started.clear();
    EXPECT_EQ(prep->Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Done);
    EXPECT_EQ(DispensedAt(14), 0);
    EXPECT_EQ(started, QList<int>{2});
    EXPECT_EQ(SeqRow(seq, 1).mid(0, 5), (QStringList{"15", "1", "Cal", "25", "New Cal"}));
    EXPECT_TRUE(SeqRow(seq, 2).join("").isEmpty());
    EXPECT_EQ(prep->CutShort(), HeldPot{});

    // Emptied: the standard is made in full, once, and entered.
    prep->Emptied(14);
    EXPECT_TRUE(prep->Held(steps).isEmpty());
    sim->clearCommands();
    EXPECT_EQ(prep->Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Done);
    EXPECT_EQ(DispensedAt(14), 2000 + 98000 + 4000);
    EXPECT_EQ(DispensedAt(15), 0);
    // One calibration in the order of its standards: the first one goes before the second.
    EXPECT_EQ(SeqRow(seq, 1).mid(0, 5), (QStringList{"14", "1", "Cal", "10", "New Cal"}));
    EXPECT_EQ(SeqRow(seq, 2).mid(0, 5), (QStringList{"15", "1", "Cal", "25", ""}));
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
}

// A row made and then edited is made again, but never on top of the dilution
// already in its pot: that pot is held until it is emptied. Filled again, its
// sequence row takes the place of the one entered before ("New Cal" stays on the
// first standard), for standards and samples alike.
TEST_F(PrepRun, EditedMadeRowIsHeldUntilEmptiedThenReplacesItsSequenceRow) {
    TStringTable samples = NewSampleTable();
    samples.setRows(1, {"", "1", "Soil", "A1", "0.5", "50", "", "1", "10", "21"});
    samples.setRows(2, {"", "2", "Soil", "A2", "0.5", "50", "", "1", "10", "22"});
    TStringTable edited = samples;
    edited.setCells(spcFinalVol, 1, "20");
    struct Case {
        const char* what;
        QList<PrepStep> before, after;
        bool markFirst;
        qint64 refill; // steps into the pot the second time
        QStringList first, second;
    };
    const Case cases[] = {
        {"standard", StandardSteps({{"11", "25", {}, {}}, {"12", "40", {}, {}}}, 1, 500, 20, 50),
         StandardSteps({{"11", "30", {}, {}}, {"12", "40", {}, {}}}, 1, 500, 20, 50), true, 2400 + 37600 + 4000,
         {"11", "1", "Cal", "30", "New Cal", "", "", ""}, {"12", "1", "Cal", "40", "", "", "", ""}},
        {"sample", SampleSteps(samples), SampleSteps(edited), false, 2000 + 38000 + 4000,
         {"21", "1", "Sample", "Soil", "A1", "0.5", "1000.00", "2000.00"},
         {"22", "1", "Sample", "Soil", "A2", "0.5", "500.00", "1000.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seq = TStringTable(11, 6, 1, 1);
        const int pot = c.before[0].target;
        // Cancel once the first row is made: the preparation is not finished.
        auto stop = QObject::connect(prep.get(), &TDilutorPreparation::rowMade, [this](int r, int) {
            if (r == 1)
                prep->Abort();
        });
        EXPECT_EQ(prep->Run(c.before, seq, &modified, c.markFirst), TDilutorPreparation::Outcome::Aborted);
        QObject::disconnect(stop);
        EXPECT_EQ(prep->Made(c.after), QSet<int>{});
        EXPECT_EQ(prep->Held(c.after), QList<HeldPot>{(HeldPot{1, pot, false})});
        sim->clearCommands();
        EXPECT_EQ(prep->Run(c.after, seq, &modified, c.markFirst), TDilutorPreparation::Outcome::Done);
        EXPECT_EQ(DispensedAt(pot), 0);
        prep->Emptied(pot);
        sim->clearCommands();
        EXPECT_EQ(prep->Run(c.after, seq, &modified, c.markFirst), TDilutorPreparation::Outcome::Done);
        EXPECT_EQ(DispensedAt(pot), c.refill);
        EXPECT_EQ(SeqRow(seq, 1), c.first);
        EXPECT_EQ(SeqRow(seq, 2), c.second);
        EXPECT_TRUE(SeqRow(seq, 3).join("").isEmpty()) << SeqRow(seq, 3).join(" ").toStdString();
        EXPECT_EQ(prep->Made(c.after), (QSet<int>{})); // finished: a new preparation asks first
        EXPECT_EQ(prep->Held(c.after), (QList<HeldPot>{HeldPot{1, pot, false, true}, HeldPot{2, pot + 1, false, true}}));
    }
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
}

// The pots outlive the preparation that filled them: a preparation opened again
// on them (the dialog closed and opened) knows the rows made and the pot cut
// short; it fills neither unasked and enters each pot once. Once it has made every
// row, the next one asks about all of its pots.
TEST_F(PrepRun, PotsOutliveThePreparationThatFilledThem) {
    PrepPots pots;
    const QList<PrepStep> steps = StandardSteps(Standards(), 1, 500, 20, 50);
    {
        TDilutorPreparation first(*s, pots);
        QTimer poll; // Cancel once diluent goes into the third pot
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (DispensedAt(13) > 0) {
                poll.stop();
                first.Abort();
            }
        });
        poll.start();
        EXPECT_EQ(first.Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Aborted);
        EXPECT_EQ(first.CutShort(), (HeldPot{3, 13, true}));
    }
    TDilutorPreparation again(*s, pots);
    EXPECT_EQ(again.Made(steps), (QSet<int>{1, 2}));
    EXPECT_EQ(again.Held(steps), QList<HeldPot>{(HeldPot{3, 13, true})});
    sim->clearCommands();
    EXPECT_EQ(again.Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Done);
    EXPECT_EQ(Moves({1}), (QStringList{"to 1", "asp 2000", "to 14"})); // only the fourth
    EXPECT_FALSE(again.Finished());
    again.Emptied(13);
    sim->clearCommands();
    EXPECT_EQ(again.Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Done);
    EXPECT_EQ(Moves({1}), (QStringList{"to 13"}));
    EXPECT_TRUE(again.Finished());
    EXPECT_EQ(SeqRow(seq, 1).mid(0, 5), (QStringList{"11", "1", "Cal", "25", "New Cal"}));
    EXPECT_EQ(SeqRow(seq, 2).mid(0, 5), (QStringList{"12", "1", "Cal", "40", ""}));
    EXPECT_EQ(SeqRow(seq, 3).mid(0, 5), (QStringList{"13", "1", "Cal", "Blank1", ""}));
    EXPECT_EQ(SeqRow(seq, 4).mid(0, 5), (QStringList{"14", "1", "Cal", "10", ""}));
    EXPECT_TRUE(SeqRow(seq, 5).join("").isEmpty());

    // Finished: the next preparation of the same table fills nothing unasked, and
    // once the pots are emptied and filled again each keeps one row, the new one.
    TDilutorPreparation next(*s, pots);
    EXPECT_TRUE(next.Made(steps).isEmpty());
    EXPECT_EQ(next.Held(steps).size(), 4);
    for (const HeldPot& h : next.Held(steps))
        EXPECT_TRUE(h.finished && !h.partial) << h.pot;
    sim->clearCommands();
    EXPECT_EQ(next.Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Done);
    EXPECT_TRUE(sim->commands().isEmpty());
    for (int pot = 11; pot <= 14; ++pot)
        next.Emptied(pot);
    sim->clearCommands();
    EXPECT_EQ(next.Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Done);
    EXPECT_EQ(Moves({1}), (QStringList{"to 1", "asp 2000", "to 11", "to 1", "asp 3200", "to 12", "to 13", "to 1",
                                    "asp 2000", "to 14"}));
    EXPECT_EQ(SeqRow(seq, 1).mid(0, 5), (QStringList{"11", "1", "Cal", "25", "New Cal"}));
    EXPECT_EQ(SeqRow(seq, 2).mid(0, 5), (QStringList{"12", "1", "Cal", "40", ""}));
    EXPECT_EQ(SeqRow(seq, 3).mid(0, 5), (QStringList{"13", "1", "Cal", "Blank1", ""}));
    EXPECT_EQ(SeqRow(seq, 4).mid(0, 5), (QStringList{"14", "1", "Cal", "10", ""}));
    EXPECT_TRUE(SeqRow(seq, 5).join("").isEmpty());
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
}

// Sequence rows 1.. as far as they hold anything: position, runs, type, name, ID.
QList<QStringList> SeqRows(const TStringTable& t) {
    QList<QStringList> out;
    for (int r = 1; r < t.RowCount() && !SeqRow(t, r).join("").isEmpty(); ++r)
        out << SeqRow(t, r).mid(0, 5);
    return out;
}

TStringTable ThreeSamples() {
    TStringTable t = NewSampleTable();
    t.setRows(1, {"", "1", "Soil", "A1", "0.5", "50", "", "1", "10", "21"});
    t.setRows(2, {"", "2", "Soil", "A2", "0.5", "50", "", "1", "10", "22"});
    t.setRows(3, {"", "4", "Water", "B", "1", "1", "", "1", "10", "23"});
    return t;
}

// A pot made by a preparation that was stopped counts as made only while its row
// is in the sequence. Its row gone (a new sequence, the row cut), the next start
// enters the row again without filling the pot, and the rows of the standards
// made are one calibration again: "New Cal" on the first of them as they stand.
TEST_F(PrepRun, MadePotCountsAsMadeOnlyWhileItsRowIsInTheSequence) {
    const QStringList user{"5", "1", "Sample", "Own", "X"};
    struct Case {
        const char* what;
        QList<PrepStep> steps;
        bool markFirst;
        std::function<void(TStringTable&)> change; // what the user did to the sequence meanwhile
        QSet<int> made, unentered;
        QList<QStringList> rows; // the sequence afterwards
    };
    const QList<PrepStep> stds = StandardSteps(Standards(), 1, 500, 20, 50);
    const QList<PrepStep> smps = SampleSteps(ThreeSamples());
    const QStringList s1{"11", "1", "Cal", "25", "New Cal"}, s2{"12", "1", "Cal", "40", ""},
        s3{"13", "1", "Cal", "Blank1", ""}, s4{"14", "1", "Cal", "10", ""};
    const QStringList p1{"21", "1", "Sample", "Soil", "A1"}, p2{"22", "1", "Sample", "Soil", "A2"},
        p3{"23", "1", "Sample", "Water", "B"};
    auto newSequence = [](TStringTable& t) { t = TStringTable(11, 6, 1, 1); };
    // A row of the user's put above, and the first row made cut.
    auto cutFirst = [&user](TStringTable& t) {
        t.InsertRow(1);
        t.setRows(1, QStringList{"1"} + user);
        t.DeleteRow(2);
    };
    const Case cases[] = {
        {"standards, rows there", stds, true, [](TStringTable&) {}, {1, 2}, {}, {s1, s2, s3, s4}},
        {"standards, new sequence", stds, true, newSequence, {}, {1, 2}, {s1, s2, s3, s4}},
        {"standards, first row cut", stds, true, cutFirst, {2}, {1}, {user, s1, s2, s3, s4}},
        {"samples, rows there", smps, false, [](TStringTable&) {}, {1, 2}, {}, {p1, p2, p3}},
        {"samples, new sequence", smps, false, newSequence, {}, {1, 2}, {p1, p2, p3}},
        {"samples, first row cut", smps, false, cutFirst, {2}, {1}, {user, p2, p1, p3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seq = TStringTable(11, 6, 1, 1);
        PrepPots pots;
        TDilutorPreparation p(*s, pots);
        auto stop = QObject::connect(&p, &TDilutorPreparation::rowMade, [&p](int r, int) {
            if (r == 2)
                p.Abort();
        });
        ASSERT_EQ(p.Run(c.steps, seq, &modified, c.markFirst), TDilutorPreparation::Outcome::Aborted);
        QObject::disconnect(stop);
        c.change(seq);
        p.SetSequence(&seq);
        EXPECT_EQ(p.Made(c.steps), c.made);
        EXPECT_EQ(p.Unentered(c.steps), c.unentered);
        EXPECT_TRUE(p.Held(c.steps).isEmpty());
        sim->clearCommands();
        EXPECT_EQ(p.Run(c.steps, seq, &modified, c.markFirst), TDilutorPreparation::Outcome::Done);
        EXPECT_EQ(DispensedAt(c.steps[0].target), 0); // the made pots are not filled again
        EXPECT_EQ(DispensedAt(c.steps[1].target), 0);
        EXPECT_GT(DispensedAt(c.steps[2].target), 0);
        EXPECT_EQ(SeqRows(seq), c.rows);
        EXPECT_TRUE(p.Finished());
        EXPECT_TRUE(p.Unentered(c.steps).isEmpty());
    }
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
}

// A finished preparation's pots are asked about before they are filled again.
// One that holds the row's dilution while its row is gone says so, and may be
// kept: its row is entered again without filling the pot.
TEST_F(PrepRun, FinishedPotWhoseRowIsGoneMayBeKeptAndEnteredAgain) {
    TStringTable two = NewSampleTable();
    two.setRows(1, {"", "1", "Soil", "A1", "0.5", "50", "", "1", "10", "21"});
    two.setRows(2, {"", "2", "Soil", "A2", "0.5", "50", "", "1", "10", "22"});
    struct Case {
        const char* what;
        QList<PrepStep> steps;
        bool markFirst;
        QList<QStringList> rows;
    };
    const Case cases[] = {
        {"standards", StandardSteps({{"11", "25", {}, {}}, {"12", "40", {}, {}}}, 1, 500, 20, 50), true,
         {{"11", "1", "Cal", "25", "New Cal"}, {"12", "1", "Cal", "40", ""}}},
        {"samples", SampleSteps(two), false, {{"21", "1", "Sample", "Soil", "A1"}, {"22", "1", "Sample", "Soil", "A2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seq = TStringTable(11, 6, 1, 1);
        PrepPots pots;
        {
            TDilutorPreparation first(*s, pots);
            ASSERT_EQ(first.Run(c.steps, seq, &modified, c.markFirst), TDilutorPreparation::Outcome::Done);
            ASSERT_TRUE(first.Finished());
        }
        TDilutorPreparation p(*s, pots);
        p.SetSequence(&seq);
        for (const HeldPot& h : p.Held(c.steps))
            EXPECT_TRUE(h.finished && !h.rowGone) << h.pot; // rows there: a new preparation's question
        seq.DeleteRow(1); // the first one's row cut
        EXPECT_EQ(p.Held(c.steps), (QList<HeldPot>{HeldPot{1, c.steps[0].target, false, true, false, true},
                                                   HeldPot{2, c.steps[1].target, false, true, false, false}}));
        seq = TStringTable(11, 6, 1, 1); // a new sequence
        for (const HeldPot& h : p.Held(c.steps)) {
            EXPECT_TRUE(h.rowGone) << h.pot;
            p.Kept(h.pot);
        }
        EXPECT_EQ(p.Unentered(c.steps), (QSet<int>{1, 2}));
        sim->clearCommands();
        EXPECT_EQ(p.Run(c.steps, seq, &modified, c.markFirst), TDilutorPreparation::Outcome::Done);
        EXPECT_TRUE(sim->commandsStartingWith("syringe_dispense").isEmpty());
        EXPECT_EQ(SeqRows(seq), c.rows);
        EXPECT_TRUE(p.Finished());
    }
}

// A pot that one preparation emptied and filled again, after the other kind had
// made something there, keeps one sequence row, the new one: a standard's with
// the other standards of its calibration, a sample's after the calibration. A
// sample put into the pot of the calibration's first standard passes "New Cal"
// on to the next standard.
TEST_F(PrepRun, PotRefilledByTheOtherPreparationKeepsOneRowTheNewOne) {
    const QList<PrepStep> stds = StandardSteps(Standards(), 1, 500, 20, 50); // pots 11..14
    TStringTable into13 = NewSampleTable();
    into13.setRows(1, {"", "1", "Soil", "S1", "0.5", "50", "", "1", "10", "21"});
    into13.setRows(2, {"", "2", "Soil", "S2", "0.5", "50", "", "1", "10", "13"});
    TStringTable into11 = into13;
    into11.setCells(spcNewPos, 2, "11");
    struct Phase {
        QList<PrepStep> steps;
        bool markFirst;
        int cutIn;              // Cancel once diluent goes into this pot (0: runs to its end)
        QList<int> emptied;     // pots the user empties before OK (Yes to the question)
    };
    struct Case {
        const char* what;
        QList<Phase> phases;
        QList<QStringList> rows;
    };
    const Case cases[] = {
        {"standards cut short, samples into that pot, standards again",
         {{stds, true, 13, {}}, {SampleSteps(into13), false, 0, {13}}, {stds, true, 0, {13}}},
         {{"11", "1", "Cal", "25", "New Cal"},
          {"12", "1", "Cal", "40", ""},
          {"13", "1", "Cal", "Blank1", ""},
          {"14", "1", "Cal", "10", ""},
          {"21", "1", "Sample", "Soil", "S1"}}},
        {"samples, then standards into a sample's tube",
         {{SampleSteps(into13), false, 0, {}}, {stds, true, 0, {13}}},
         {{"21", "1", "Sample", "Soil", "S1"},
          {"11", "1", "Cal", "25", "New Cal"},
          {"12", "1", "Cal", "40", ""},
          {"13", "1", "Cal", "Blank1", ""},
          {"14", "1", "Cal", "10", ""}}},
        {"standards, then a sample into the first standard's pot",
         {{stds, true, 0, {}}, {SampleSteps(into11), false, 0, {11}}},
         {{"12", "1", "Cal", "40", "New Cal"},
          {"13", "1", "Cal", "Blank1", ""},
          {"14", "1", "Cal", "10", ""},
          {"21", "1", "Sample", "Soil", "S1"},
          {"11", "1", "Sample", "Soil", "S2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seq = TStringTable(11, 6, 1, 1);
        PrepPots pots;
        for (const Phase& ph : c.phases) {
            TDilutorPreparation p(*s, pots);
            p.SetSequence(&seq);
            for (int pot : ph.emptied) {
                bool asked = false;
                for (const HeldPot& h : p.Held(ph.steps))
                    asked = asked || h.pot == pot;
                EXPECT_TRUE(asked) << pot;
                p.Emptied(pot);
            }
            sim->clearCommands();
            QTimer poll;
            poll.setInterval(1);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (ph.cutIn && DispensedAt(ph.cutIn) > 2000) {
                    poll.stop();
                    p.Abort();
                }
            });
            poll.start();
            EXPECT_EQ(p.Run(ph.steps, seq, &modified, ph.markFirst),
                      ph.cutIn ? TDilutorPreparation::Outcome::Aborted : TDilutorPreparation::Outcome::Done);
        }
        EXPECT_EQ(SeqRows(seq), c.rows);
    }
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
}

// Cancel or a failure before anything went into the pot of the row under way
// (before its move, during the move to the stock or the sample) leaves that pot
// as it was, though the row before it reached its own pot; only once something
// went in is it cut short. Standards and samples alike.
TEST_F(PrepRun, PotIsCutShortOnlyOnceSomethingWentIntoItInThisRow) {
    enum class When { BeforeMove, DuringMove, MoveFails, AfterLiquid };
    struct Family {
        const char* what;
        QList<PrepStep> steps;
        bool markFirst;
    };
    const Family families[] = {
        {"standards", StandardSteps(Standards(), 1, 500, 20, 50), true},
        {"samples", SampleSteps(ThreeSamples()), false},
    };
    const struct {
        const char* what;
        When when;
    } moments[] = {{"before the move", When::BeforeMove},
                   {"during the move to the source", When::DuringMove},
                   {"the move fails", When::MoveFails},
                   {"after liquid went in", When::AfterLiquid}};
    for (const Family& f : families)
        for (const auto& m : moments) {
            SCOPED_TRACE(std::string(f.what) + ", " + m.what);
            seq = TStringTable(11, 6, 1, 1);
            PrepPots pots;
            TDilutorPreparation p(*s, pots);
            const PrepStep& second = f.steps[1];
            bool cancelled = false;
            QObject::connect(&p, &TDilutorPreparation::rowMade, [&](int r, int) {
                if (r != 1 || cancelled || (m.when != When::BeforeMove && m.when != When::MoveFails))
                    return;
                cancelled = true;
                if (m.when == When::BeforeMove)
                    p.Abort();
                else
                    sim->setFault("move_xy", sim::Fault::Error);
            });
            QObject::connect(&p, &TDilutorPreparation::rowStarted, [&](int r) {
                if (r == 2 && m.when == When::DuringMove && !cancelled) {
                    cancelled = true;
                    QTimer::singleShot(0, [&p] { p.Abort(); }); // while the arm goes to the source
                }
            });
            QTimer poll;
            poll.setInterval(1);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (m.when == When::AfterLiquid && DispensedAt(second.target) > 0) {
                    poll.stop();
                    p.Abort();
                }
            });
            poll.start();
            sim->clearCommands();
            const TDilutorPreparation::Outcome outcome = p.Run(f.steps, seq, &modified, f.markFirst);
            sim->clearFaults();
            EXPECT_EQ(outcome, m.when == When::MoveFails ? TDilutorPreparation::Outcome::Failed
                                                         : TDilutorPreparation::Outcome::Aborted);
            EXPECT_EQ(SeqRows(seq).size(), 1);
            if (m.when == When::AfterLiquid) {
                EXPECT_EQ(p.CutShort(), (HeldPot{2, second.target, true}));
                EXPECT_EQ(p.Held(f.steps), QList<HeldPot>{(HeldPot{2, second.target, true})});
                continue;
            }
            EXPECT_EQ(DispensedAt(second.target), 0);
            EXPECT_EQ(p.CutShort(), HeldPot{});
            EXPECT_TRUE(p.Held(f.steps).isEmpty());
            // The next start fills that pot without asking.
            ASSERT_TRUE(s->Dilutor().ResetSyringe());
            sim->clearCommands();
            EXPECT_EQ(p.Run(f.steps, seq, &modified, f.markFirst), TDilutorPreparation::Outcome::Done);
            EXPECT_GT(DispensedAt(second.target), 0);
            EXPECT_EQ(SeqRows(seq).size(), f.steps.size());
        }
}

// A dilution that stops before anything reaches its pot leaves the pot free:
// only one that dispensed there is cut short.
TEST_F(PrepRun, OnlyAPotThatReceivedSomethingIsCutShort) {
    struct Case {
        const char* what;
        QList<StandardRow> rows;
        const char* fault;
        HeldPot cut;
    };
    const Case cases[] = {
        {"blank, the move to the priming pot fails", {{"11", "Blank1", {}, {}}}, "move_xy", {}},
        {"stock not drawn", {{"11", "25", {}, {}}}, "syringe_aspirate", {}},
        {"stock given into the pot", {{"11", "25", {}, {}}}, "syringe_dispense", {1, 11, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrepPots pots;
        TDilutorPreparation p(*s, pots);
        const QList<PrepStep> steps = StandardSteps(c.rows, 1, 500, 20, 50);
        sim->clearCommands();
        sim->setFault(c.fault, sim::Fault::Error);
        EXPECT_EQ(p.Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Failed);
        sim->clearFaults();
        EXPECT_EQ(p.CutShort(), c.cut) << Sent().join(" ").toStdString();
        EXPECT_EQ(p.Held(steps), c.cut.row ? QList<HeldPot>{c.cut} : QList<HeldPot>{});
        ASSERT_TRUE(s->Dilutor().ResetSyringe()); // a failed dilution may leave diluent in the syringe
    }
}

// What the dilutor of a 46.440 refuses before anything moves: a pot or source at
// its priming position (it rinses and flushes there), and a flush volume the
// set-up does not allow.
TEST_F(PrepRun, PrimingPositionAndFlushVolumeAreRefusedBeforeAnythingMoves) {
    TStringTable samples = NewSampleTable();
    samples.setRows(1, {"", "1", "S", "A", "1", "10", "", "1", "10", "21"});
    samples.setRows(2, {"", "2", "S", "B", "1", "10", "", "1", "10", "3"});
    TStringTable fromPriming = samples;
    fromPriming.setCells(spcNewPos, 2, "22");
    fromPriming.setCells(spcPos, 2, "3");
    TStringTable bigSample = samples;
    bigSample.setCells(spcSampleVol, 2, "3");
    bigSample.setCells(spcFinalVol, 2, "30");
    bigSample.setCells(spcNewPos, 2, "22");
    struct Case {
        const char* what;
        QList<PrepStep> steps;
        QString label;
        int extra;
        QString message;
        QString syringe = "5 ml";
    };
    const Case cases[] = {
        {"standard pot", StandardSteps({{"11", "25", {}, {}}, {"3", "40", {}, {}}}, 1, 500, 20, 50), "Standard %1", 1,
         "Standard 2: position 3 is the dilutor's priming position, where it rinses and flushes; choose another pot."},
        {"stock", StandardSteps({{"11", "25", {}, {}}}, 3, 500, 20, 50), "Standard %1", 1,
         "Standard 1: position 3, which it is taken from, is the dilutor's priming position, where it rinses and flushes."},
        {"new tube", SampleSteps(samples), "Row %1", 1,
         "Row 2: position 3 is the dilutor's priming position, where it rinses and flushes; choose another pot."},
        {"sample", SampleSteps(fromPriming), "Row %1", 1,
         "Row 2: position 3, which it is taken from, is the dilutor's priming position, where it rinses and flushes."},
        {"flush 0", StandardSteps({{"11", "25", {}, {}}}, 1, 500, 20, 50), "Standard %1", 0,
         "The dilutor's flush volume is 0 ml; it must be 1 to 5 ml. Set it in the set-up."},
        {"flush 6", StandardSteps({{"11", "25", {}, {}}}, 1, 500, 20, 50), "Standard %1", 6,
         "The dilutor's flush volume is 6 ml; it must be 1 to 5 ml. Set it in the set-up."},
        // Each stroke of diluent flushes first: a flush of a whole stroke leaves nothing for the pot.
        {"flush of the whole stroke", StandardSteps({{"11", "25", {}, {}}}, 1, 500, 20, 50), "Standard %1", 5,
         "The dilutor's flush volume of 5 ml takes the whole stroke of its 5 ml syringe: nothing would be left for "
         "the pot. Set a smaller flush volume in the set-up."},
        {"flush beyond the stroke", StandardSteps({{"11", "25", {}, {}}}, 1, 500, 20, 50), "Standard %1", 3,
         "The dilutor's flush volume of 3 ml takes the whole stroke of its 2.5 ml syringe: nothing would be left for "
         "the pot. Set a smaller flush volume in the set-up.",
         "2.5 ml"},
        // The stock or sample is taken in one stroke.
        {"sample beyond the stroke", SampleSteps(bigSample), "Row %1", 1,
         "Row 2: 3 ml is more than the dilutor's 2.5 ml syringe takes in one stroke.", "2.5 ml"},
        {"unknown syringe", StandardSteps({{"11", "25", {}, {}}}, 1, 500, 20, 50), "Standard %1", 1,
         "The dilutor's syringe size \"7 ml\" is not one it knows; set it in the set-up.", "7 ml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s->SetSyringeSize(c.syringe);
        s->SetExtraVolume(c.extra);
        EXPECT_EQ(CheckPrepTargets(c.steps, *s, c.label), c.message);
        sim->clearCommands();
        EXPECT_EQ(prep->Run(c.steps, seq, &modified, true), TDilutorPreparation::Outcome::Failed);
        EXPECT_TRUE(Sent().isEmpty()) << Sent().join(" ").toStdString();
        EXPECT_TRUE(prep->Made(c.steps).isEmpty());
    }
    EXPECT_FALSE(modified);
    // At the wash station there is no priming pot to meet.
    s->SetSyringeSize("5 ml");
    s->SetExtraVolume(1);
    s->Dilutor().SetPrimingPos("0");
    EXPECT_EQ(CheckPrepTargets(cases[0].steps, *s, "Standard %1"), "");
}

// Standards 25, 40 and a blank in pots 11..13 (20 ml each), and the sequence
// rows a user put after them.
QList<StandardRow> ThreeStandards(const QString& first = "25") {
    return {{"11", first, {}, {}}, {"12", "40", {}, {}}, {"13", "Blank1", {}, {}}};
}
const QStringList kOwnX{"5", "1", "Sample", "Own", "X"}, kOwnY{"6", "1", "Sample", "Own", "Y"};
void AddOwnRows(TStringTable& seq) {
    AppendSequenceRow(seq, kOwnX);
    AppendSequenceRow(seq, kOwnY);
}

// A run stopped after some rows: the rows it executed are never written. Pots
// filled again (standard 1 changed from 25 to 30, every pot emptied) get their
// rows after the rows run, one calibration with "New Cal" on its first row, in
// the place of the first standard still to run; with none left, after the
// user's rows. Rows of pots not filled again are left where they are.
TEST_F(PrepRun, FinishedStandardsFilledAgainAfterAStoppedRunLeaveTheRowsRun) {
    const QList<PrepStep> first = StandardSteps(ThreeStandards(), 1, 500, 20, 50);
    PrepPots made;
    TStringTable base(11, 6, 1, 1);
    {
        TDilutorPreparation p(*s, made);
        ASSERT_EQ(p.Run(first, base, &modified, true), TDilutorPreparation::Outcome::Done);
    }
    AddOwnRows(base);
    const QStringList c25{"11", "1", "Cal", "25", "New Cal"}, c30{"11", "1", "Cal", "30", "New Cal"},
        c40{"12", "1", "Cal", "40", ""}, cb{"13", "1", "Cal", "Blank1", ""};
    const QList<PrepStep> changed = StandardSteps(ThreeStandards("30"), 1, 500, 20, 50);
    struct Case {
        int executed;
        QList<int> emptied;
        QList<QStringList> rows;
    };
    const Case cases[] = {
        {0, {11, 12, 13}, {c30, c40, cb, kOwnX, kOwnY}},
        {1, {11, 12, 13}, {c25, c30, c40, cb, kOwnX, kOwnY}},
        {2, {11, 12, 13}, {c25, {"12", "1", "Cal", "40", ""}, c30, c40, cb, kOwnX, kOwnY}},
        {3, {11, 12, 13}, {c25, c40, cb, kOwnX, kOwnY, c30, c40, cb}},
        {4, {11, 12, 13}, {c25, c40, cb, kOwnX, kOwnY, c30, c40, cb}},
        // Only the changed one filled again: its calibration starts again after the rows run, with the
        // standards still in their pots, never a calibration of one standard.
        {1, {11}, {c25, c30, c40, cb, kOwnX, kOwnY}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stopped after row " << c.executed << ", emptied " << c.emptied.size());
        seq = base;
        PrepPots pots = made;
        TDilutorPreparation p(*s, pots);
        p.SetExecutedRows(c.executed);
        p.SetSequence(&seq);
        for (int pot : c.emptied)
            p.Emptied(pot);
        const TStringTable before = seq;
        sim->clearCommands();
        EXPECT_EQ(p.Run(changed, seq, &modified, true), TDilutorPreparation::Outcome::Done);
        for (int row = 1; row <= c.executed; ++row)
            EXPECT_EQ(seq.Rows(row), before.Rows(row)) << "row " << row;
        EXPECT_EQ(SeqRows(seq), c.rows);
        for (int pot = 11; pot <= 13; ++pot)
            EXPECT_EQ(DispensedAt(pot) > 0, c.emptied.contains(pot)) << pot;
    }
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
}

// A preparation stopped before its end, the run then stopped after some of its
// rows. OK again never writes a row the run executed: a standard whose row was
// run and is made anew starts the calibration afresh after those rows, the
// standards still in their pots entered again with it (not filled); the rows
// still to run carry on the calibration only when they follow the rows run
// straight on.
TEST_F(PrepRun, UnfinishedStandardsAfterAStoppedRunLeaveTheRowsRun) {
    const QList<PrepStep> steps = StandardSteps(ThreeStandards(), 1, 500, 20, 50);
    PrepPots made;
    TStringTable base(11, 6, 1, 1);
    {
        TDilutorPreparation p(*s, made);
        QObject::connect(&p, &TDilutorPreparation::rowMade, [&p](int r, int) {
            if (r == 2)
                p.Abort();
        });
        ASSERT_EQ(p.Run(steps, base, &modified, true), TDilutorPreparation::Outcome::Aborted);
    }
    const QStringList c25{"11", "1", "Cal", "25", "New Cal"}, c30{"11", "1", "Cal", "30", "New Cal"},
        c40{"12", "1", "Cal", "40", ""}, cb{"13", "1", "Cal", "Blank1", ""};
    ASSERT_EQ(SeqRows(base), (QList<QStringList>{c25, c40}));
    struct Case {
        const char* what;
        int executed;
        bool change;  // standard 1 made 30 (its pot emptied)
        bool ownRow;  // a row of the user's after the standards
        QList<QStringList> rows;
        QList<int> filled;
    };
    const Case cases[] = {
        {"nothing run, the first changed", 0, true, false, {c30, c40, cb}, {11, 13}},
        {"first run, the first changed", 1, true, false, {c25, c30, c40, cb}, {11, 13}},
        {"both run, the first changed", 2, true, false, {c25, c40, c30, c40, cb}, {11, 13}},
        {"first run, unchanged", 1, false, false, {c25, c40, cb}, {13}},
        {"both run, unchanged", 2, false, false, {c25, c40, cb}, {13}},
        {"both run, a row of the user's after them", 2, false, true, {c25, c40, cb, kOwnX}, {13}},
        {"both run and the user's row after them", 3, false, true, {c25, c40, kOwnX, c25, c40, cb}, {13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seq = base;
        if (c.ownRow)
            AppendSequenceRow(seq, kOwnX);
        PrepPots pots = made;
        TDilutorPreparation p(*s, pots);
        p.SetExecutedRows(c.executed);
        p.SetSequence(&seq);
        const QList<PrepStep> now = StandardSteps(ThreeStandards(c.change ? "30" : "25"), 1, 500, 20, 50);
        if (c.change) {
            ASSERT_EQ(p.Held(now), QList<HeldPot>{(HeldPot{1, 11, false})});
            p.Emptied(11);
        }
        const TStringTable before = seq;
        sim->clearCommands();
        EXPECT_EQ(p.Run(now, seq, &modified, true), TDilutorPreparation::Outcome::Done);
        for (int row = 1; row <= c.executed; ++row)
            EXPECT_EQ(seq.Rows(row), before.Rows(row)) << "row " << row;
        EXPECT_EQ(SeqRows(seq), c.rows);
        for (int pot = 11; pot <= 13; ++pot)
            EXPECT_EQ(DispensedAt(pot) > 0, c.filled.contains(pot)) << pot;
        EXPECT_TRUE(p.Finished());
    }
}

// Pots of a finished preparation whose rows were cut are entered again (No:
// kept as they stand) in the calibration they were made for: one "New Cal" on
// its first row, in the order of the standards, also when another calibration
// was made meanwhile or the run has executed some rows.
TEST_F(PrepRun, PotsEnteredAgainKeepTheCalibrationTheyWereMadeFor) {
    const QList<PrepStep> steps = StandardSteps(ThreeStandards(), 1, 500, 20, 50);
    const QList<PrepStep> other = StandardSteps({{"15", "Blank1", {}, {}}, {"16", "Blank2", {}, {}}}, 1, 500, 20, 50);
    PrepPots made, twice;
    TStringTable base(11, 6, 1, 1), withOther;
    {
        TDilutorPreparation p(*s, made);
        ASSERT_EQ(p.Run(steps, base, &modified, true), TDilutorPreparation::Outcome::Done);
    }
    AddOwnRows(base);
    twice = made;
    withOther = base;
    {
        TDilutorPreparation p(*s, twice);
        ASSERT_EQ(p.Run(other, withOther, &modified, true), TDilutorPreparation::Outcome::Done);
    }
    const QStringList c25{"11", "1", "Cal", "25", "New Cal"}, c40{"12", "1", "Cal", "40", ""},
        cb{"13", "1", "Cal", "Blank1", ""}, o1{"15", "1", "Cal", "Blank1", "New Cal"}, o2{"16", "1", "Cal", "Blank2", ""};
    auto cut = [](TStringTable& t, QList<int> rows) {
        std::sort(rows.begin(), rows.end(), std::greater<int>());
        for (int r : rows)
            t.DeleteRow(r);
    };
    struct Case {
        const char* what;
        bool otherMade;
        QList<int> cutRows;
        int executed;
        QList<QStringList> rows;
    };
    const Case cases[] = {
        {"the last two cut", false, {2, 3}, 0, {c25, c40, cb, kOwnX, kOwnY}},
        {"the first and the last cut", false, {1, 3}, 0, {c25, c40, cb, kOwnX, kOwnY}},
        {"the last two cut, another calibration made", true, {2, 3}, 0, {c25, c40, cb, kOwnX, kOwnY, o1, o2}},
        {"the first cut, another calibration made", true, {1}, 0, {c25, c40, cb, kOwnX, kOwnY, o1, o2}},
        // The first row run: the others go straight after it.
        {"the last two cut, the first run", false, {2, 3}, 1, {c25, c40, cb, kOwnX, kOwnY}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seq = c.otherMade ? withOther : base;
        PrepPots pots = c.otherMade ? twice : made;
        cut(seq, c.cutRows);
        TDilutorPreparation p(*s, pots);
        p.SetExecutedRows(c.executed);
        p.SetSequence(&seq);
        // The questions answered No: the pots whose rows are there left out, the others kept.
        for (const HeldPot& h : p.Held(steps))
            if (h.rowGone)
                p.Kept(h.pot);
        sim->clearCommands();
        EXPECT_EQ(p.Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Done);
        EXPECT_TRUE(sim->commandsStartingWith("syringe_dispense").isEmpty());
        EXPECT_EQ(SeqRows(seq), c.rows);
    }
}

// A sample put into the pot of a finished standard (Yes: emptied) takes its row
// out of the calibration and goes with the other samples, after the
// calibration's standards; a row the run executed stays. Standards put into a
// sample's tube the same way: the sample's row goes, the standards stay one
// calibration. A sample's tube filled again keeps its row in place while the run
// has not executed it.
TEST_F(PrepRun, ASampleInAStandardsPotGoesAfterTheCalibration) {
    const QList<PrepStep> stds = StandardSteps(ThreeStandards(), 1, 500, 20, 50);
    TStringTable into12 = NewSampleTable();
    into12.setRows(1, {"", "1", "Soil", "S1", "0.5", "50", "", "1", "10", "21"});
    into12.setRows(2, {"", "2", "Soil", "S2", "0.5", "50", "", "1", "10", "12"});
    TStringTable into13 = into12;
    into13.setCells(spcNewPos, 2, "13");
    const QStringList c25{"11", "1", "Cal", "25", "New Cal"}, c40{"12", "1", "Cal", "40", ""},
        cb{"13", "1", "Cal", "Blank1", ""}, s1{"21", "1", "Sample", "Soil", "S1"};
    struct Phase {
        QList<PrepStep> steps;
        bool markFirst;
        int executed;
        QList<int> emptied;
    };
    struct Case {
        const char* what;
        QList<Phase> phases;
        QList<QStringList> rows;
    };
    const Case cases[] = {
        {"standards, then a sample into the second's pot",
         {{stds, true, 0, {}}, {SampleSteps(into12), false, 0, {12}}},
         {c25, cb, s1, {"12", "1", "Sample", "Soil", "S2"}}},
        {"standards, then a sample into the second's pot, its row run",
         {{stds, true, 0, {}}, {SampleSteps(into12), false, 2, {12}}},
         {c25, c40, cb, s1, {"12", "1", "Sample", "Soil", "S2"}}},
        {"samples made again into their tubes, the first one's row run",
         {{SampleSteps(into12), false, 0, {}}, {SampleSteps(into12), false, 1, {21, 12}}},
         {s1, {"12", "1", "Sample", "Soil", "S2"}, s1}},
        {"samples, then standards into a sample's tube, its row run",
         {{SampleSteps(into13), false, 0, {}}, {stds, true, 2, {13}}},
         {s1, {"13", "1", "Sample", "Soil", "S2"}, c25, c40, cb}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seq = TStringTable(11, 6, 1, 1);
        PrepPots pots;
        for (const Phase& ph : c.phases) {
            TDilutorPreparation p(*s, pots);
            p.SetExecutedRows(ph.executed);
            p.SetSequence(&seq);
            for (int pot : ph.emptied)
                p.Emptied(pot);
            EXPECT_EQ(p.Run(ph.steps, seq, &modified, ph.markFirst), TDilutorPreparation::Outcome::Done);
        }
        EXPECT_EQ(SeqRows(seq), c.rows);
    }
}

TEST_F(PrepRun, DilutorThatStopsAnsweringEndsWithItsMessageAndTheRowsMade) {
    const QList<PrepStep> steps = StandardSteps(Standards(), 1, 500, 20, 50);
    QObject::connect(prep.get(), &TDilutorPreparation::rowMade, [this](int r, int) {
        if (r == 2)
            sim->setFault("syringe", sim::Fault::Silent);
    });
    EXPECT_EQ(prep->Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Failed);
    EXPECT_EQ(prep->FailedRow(), 3);
    EXPECT_FALSE(s->Running());
    ASSERT_FALSE(Messages().isEmpty());
    EXPECT_EQ(Messages().last(), "#1 Autosampler Error: Dilution Run");
    EXPECT_EQ(SeqRow(seq, 1)[0], "11");
    EXPECT_EQ(SeqRow(seq, 2)[0], "12");
    EXPECT_TRUE(SeqRow(seq, 3).join("").isEmpty()); // the failed standard is not entered
}

TEST_F(PrepRun, FailedMoveToTheStockStopsBeforeAnyDilution) {
    const QList<PrepStep> steps = StandardSteps(Standards(), 1, 500, 20, 50);
    sim->setFault("move_xy", sim::Fault::Error);
    EXPECT_EQ(prep->Run(steps, seq, &modified, true), TDilutorPreparation::Outcome::Failed);
    EXPECT_EQ(prep->FailedRow(), 1);
    EXPECT_TRUE(sim->commandsStartingWith("syringe_aspirate").isEmpty());
    EXPECT_FALSE(modified);
    EXPECT_TRUE(SeqRow(seq, 1).join("").isEmpty());
}

TEST_F(PrepRun, SamplesWithVolumeAndDilutionFactorCorrected) {
    TStringTable t = NewSampleTable();
    t.setRows(1, {"", "1", "Soil", "A1", "0.5", "50", "", "1", "10", "21"});
    t.setRows(2, {"", "2", "Soil", "A2", "0.25", "25", "", "2", "20", "22"});
    t.setRows(3, {"", "4", "Water", "B", "1", "1", "", "1.6", "20", "23"});
    for (int r = 1; r <= 3; ++r)
        UpdateDF(t, r);
    EXPECT_EQ(t.Cells(spcDF, 1), "1000.00");
    ASSERT_EQ(CheckSamples(t, 60), "");
    EXPECT_EQ(prep->Run(SampleSteps(t), seq, &modified, false), TDilutorPreparation::Outcome::Done);
    EXPECT_EQ(Moves({1, 2, 4}), (QStringList{"to 1", "asp 2000", "to 21", "to 2", "asp 4000", "to 22", "to 4", "asp 3200", "to 23"}));
    EXPECT_EQ(SeqRow(seq, 1), (QStringList{"21", "1", "Sample", "Soil", "A1", "0.5", "500.00", "1000.00"}));
    EXPECT_EQ(SeqRow(seq, 2), (QStringList{"22", "1", "Sample", "Soil", "A2", "0.25", "250.00", "1000.00"}));
    EXPECT_EQ(SeqRow(seq, 3), (QStringList{"23", "1", "Sample", "Water", "B", "1", "12.50", "12.50"}));
    // The factor written is Final / Sample: 1.6 ml made up to 20 ml, the diluent not
    // rounded to whole ml (3200 sample + 36800 diluent steps at 2000 per ml, then the
    // 4000 steps of the mix drawn from the tube and given back).
    EXPECT_EQ(DispensedAt(23), 3200 + 36800 + 4000);
    EXPECT_EQ(DispensedAt(21), 2000 + 18000 + 4000);
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
}

} // namespace
} // namespace tav::test
