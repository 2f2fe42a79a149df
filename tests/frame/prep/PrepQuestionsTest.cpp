// What the preparation dialogs ask and say: names from disk shown escaped, No
// by default where Yes dispenses into a pot that may hold liquid, the samples'
// pots named by what they hold and the sequence rows at them, why a row was not
// made, the rows just made marked as made, and a line lost under a preparation.
#include <csignal>
#include <sys/resource.h>
#include "PrepWindowFixture.h"

#include "engine/prep/PotRecord.h"
#include "platform/Paths.h"

#include <QDir>

namespace tav::test {
namespace {

const QColor kGreen(144, 238, 144), kYellow(255, 255, 0);

// Two samples of the table, into tubes 21 and 22.
TStringTable TwoSamples(const QString& name = QStringLiteral("Soil")) {
    TStringTable t = NewSampleTable();
    t.setRows(1, {"", "5", name, "S1", "0.5", "50", "", "1", "10", "21"});
    t.setRows(2, {"", "6", name, "S2", "0.5", "50", "", "1", "10", "22"});
    UpdateDF(t, 1);
    UpdateDF(t, 2);
    return t;
}

// A position the record holds from before a restart, with a name that carries a
// right-to-left override and a line break: the question and the cell's tip show
// them escaped, and Enter (the default button) keeps the pot out.
TEST_F(PrepWindow, HeldPotQuestionShowsRecordNamesEscapedAndDefaultsToNo) {
    TfrmTavorine& w = primed({}); // the data folder is the window's
    {
        TPotRecord before(PotRecordPath(1));
        PrepStep step{1, 5, 1, 10, 21, {"21", "1", "Sample", QString::fromUtf8("Soil\u202Eevil"), "A\nB"}};
        ASSERT_TRUE(before.Filled(step));
    }
    QString tip;
    onDialog<TfrmSamplePrep>([&](TfrmSamplePrep& d) {
        TStringTable t = NewSampleTable();
        t.setRows(1, {"", "5", "Clay", "C1", "0.5", "50", "", "1", "10", "21"});
        UpdateDF(t, 1);
        d.SetTable(t);
        tip = d.AdvStringGrid1->item(0, spcNewPos)->toolTip();
        d.btnOk->click(); // no answer given: the default button
        d.resize(900, 400);
        d.grab().save(shotDir() + "/prep_question_escaped.png");
        d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteSamp->trigger();
    ASSERT_GE(dialogs.shown.size(), 1);
    const auto& asked = dialogs.shown[0];
    EXPECT_EQ(asked.text.toStdString(),
              "Row 1 of the table: position 21 holds what an earlier preparation made. Position 21 holds the sample "
              "\"A<U+000A>B\", named by no sequence row still to run.\n"
              "Empty the pot and answer Yes to fill it, or No to leave this sample out.");
    EXPECT_EQ(asked.defaultButton, MsgResult::No);
    EXPECT_FALSE(tip.contains(QChar(0x202E)) || tip.contains('\n')) << tip.toStdString();
    EXPECT_EQ(DispensedAt(sim_->commands(), 21), 0);
    // The record's own description, as every other message takes it.
    TPotRecord record(PotRecordPath(1));
    ASSERT_TRUE(record.Load());
    EXPECT_EQ(record.Describe(21), "the sample \"A<U+000A>B\"");
    record.Filled(PrepStep{1, 0, 0, 20, 12, {"12", "1", "Cal", QString::fromUtf8("25\u202E")}});
    EXPECT_EQ(record.Describe(12), "the standard \"25<U+202E>\"");
}

// Every question whose Yes fills a pot that may hold liquid has No as its
// default: a pot cut short, pots of a finished preparation, pots whose rows are
// gone from the sequence.
TEST_F(PrepJourney, QuestionsThatFillAHeldPotDefaultToNo) {
    TfrmTavorine& w = start(); // pot 14 cut short, rows of 12 and 13 entered
    reopen(w, "prep_default_no_cut.png", {});
    ASSERT_EQ(dialogs.shown.size(), 2) << dialogs.texts().join(" | ").toStdString();
    EXPECT_TRUE(dialogs.shown[0].text.contains("position 14 may hold part of a dilution"));
    EXPECT_EQ(dialogs.shown[0].defaultButton, MsgResult::No);
    EXPECT_EQ(DispensedAt(sim_->commands(), 14), 0);

    // Made in full, then a new sequence: the rows are gone, the pots hold them.
    dialogs.shown.clear();
    reopen(w, "prep_default_no_fill.png", {MsgResult::Yes});
    ASSERT_EQ(rows(w), (QList<QStringList>{cal12, cal13, cal14, cal15}));
    w.pgcMain->setCurrentIndex(1);
    dialogs.answers.enqueue(MsgResult::No); // not saved
    w.Slot(1).tbnNewSequence->trigger();
    dialogs.answers.clear();
    dialogs.shown.clear();
    reopen(w, "prep_default_no_gone.png", {});
    ASSERT_GE(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains("no longer in the sequence")) << dialogs.shown[0].text.toStdString();
    EXPECT_EQ(dialogs.shown[0].defaultButton, MsgResult::No);
    EXPECT_TRUE(sim_->commandsStartingWith("syringe_dispense").isEmpty());
}

// Samples made, the dialog opened again on the same table: the question names the
// table's rows as such, what each pot holds and the sequence rows at it.
TEST_F(PrepWindow, FinishedSamplesQuestionSaysWhatEachPotHoldsAndItsRows) {
    TfrmTavorine& w = primed({});
    onDialog<TfrmSamplePrep>([](TfrmSamplePrep& d) {
        d.SetTable(TwoSamples());
        d.btnOk->click();
        if (d.isVisible())
            d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteSamp->trigger();
    dialogs.shown.clear();
    sim_->clearCommands();
    onDialog<TfrmSamplePrep>([this](TfrmSamplePrep& d) {
        d.SetTable(TwoSamples());
        dialogs.answers.enqueue(MsgResult::No);
        d.btnOk->click();
        d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteSamp->trigger();
    ASSERT_GE(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text.toStdString(),
              "Rows 1, 2 of the table: positions 21, 22 hold what an earlier preparation made. Position 21 holds the "
              "sample \"Soil\", ID \"S1\", named by sequence row 1; position 22 holds the sample \"Soil\", ID \"S2\", "
              "named by sequence row 2.\nEmpty the pots and answer Yes to fill them, or No to leave these samples out.");
    EXPECT_TRUE(sim_->commandsStartingWith("syringe_dispense").isEmpty());
}

// Why a row was not made: the record that cannot be written, named; "the
// standards before it" only where there are such.
TEST_F(PrepWindow, FailedStandardSaysWhyAndOnlyWhatIsInTheSequence) {
    struct Case {
        const char* what;
        bool recordBlocked;
        QString fault; // a command the sampler refuses
        QString said;
    };
    const QList<Case> cases = {
        {"record not written", true, {}, "Standard 1 was not made.\nCannot write \""}, // the record's path follows
        {"first standard refused", false, "move_xy(110,110)", "Standard 1 was not made."},
        {"second standard refused", false, "move_xy(120,120)",
         "Standard 2 was not made; the standards before it are in the sequence."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TfrmTavorine& w = primed({{"11", "1", 25}, {"12", "1", 40}});
        // The record may not be written: no file may grow (as on a full disk).
        struct rlimit was {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
        const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
        if (c.recordBlocked) {
            struct rlimit full = was;
            full.rlim_cur = 0;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        }
        if (!c.fault.isEmpty())
            sim_->setFault(c.fault, sim::Fault::Error);
        dialogs.shown.clear();
        onDialog<TfrmAutoDilute>([](TfrmAutoDilute& d) {
            d.btnOk->click();
            if (d.isVisible())
                d.btnClose->click();
        });
        w.Preparation(1).tbnAutoDiluteStds->trigger();
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);
        ::signal(SIGXFSZ, oldSignal);
        ASSERT_FALSE(dialogs.texts().isEmpty());
        const QString last = dialogs.texts().last();
        if (c.recordBlocked)
            EXPECT_TRUE(last.startsWith(c.said + ShownName(PotRecordPath(1)) + "\".")) << last.toStdString();
        else
            EXPECT_EQ(last, c.said);
        EXPECT_EQ(w.StatusPanels[1]->text(), "Preparation Aborted");
        QDir(PotRecordPath(1)).removeRecursively();
        QFile::remove(PotRecordPath(1));
        window.reset();
        link_.reset();
    }
}

// A Sample Prep that made every row, kept open at the question about the table:
// the new tubes show as made, not as held.
TEST_F(PrepWindow, SamplesJustMadeShowAsMade) {
    TfrmTavorine& w = primed({});
    QList<QColor> shown;
    QString tip;
    onDialog<TfrmSamplePrep>([&](TfrmSamplePrep& d) {
        d.SetTable(TwoSamples());
        d.AdvStringGrid1->item(0, spcName)->setText("Loam"); // a change: asked to save at the end
        dialogs.answers.enqueue(MsgResult::Cancel); // "Save changes ...?": stay
        d.btnOk->click();
        for (int r = 0; r < 2; ++r)
            shown << d.AdvStringGrid1->item(r, spcNewPos)->background().color();
        tip = d.AdvStringGrid1->item(0, spcNewPos)->toolTip();
        d.resize(900, 400);
        d.grab().save(shotDir() + "/prep_samples_made.png");
        dialogs.answers.enqueue(MsgResult::No);
        d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteSamp->trigger();
    EXPECT_EQ(dialogs.texts().value(0), "Save changes to the sample table?");
    EXPECT_EQ(shown, (QList<QColor>{kGreen, kGreen}));
    EXPECT_EQ(tip, "Made: the pot holds this dilution and its row is in the sequence.");
    EXPECT_GT(DispensedAt(sim_->commands(), 21), 0);
}

// No to every question about the pots: nothing is made, and the user reads so
// (the status is "Ready" as after any preparation that ran to its end).
TEST_F(PrepWindow, EveryStandardDeclinedSaysNothingWasMade) {
    struct Case {
        const char* what;
        bool vouched;          // the data folder has a record of the positions
        QList<MsgResult> said; // the answers
        QString told;          // the last box
    };
    const QList<Case> cases = {
        {"positions the record cannot vouch for", false, {MsgResult::No},
         "No standard was made.\nStandard 1 was left out; position 11 may hold liquid and was not emptied.\n"
         "Standard 2 was left out; position 12 may hold liquid and was not emptied."},
        {"pots an earlier preparation filled", true, {MsgResult::No},
         "No standard was made.\nStandard 1 was left out; position 11 holds what an earlier preparation made.\n"
         "Standard 2 was left out; position 12 holds what an earlier preparation made."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vouchedTray_ = c.vouched;
        TfrmTavorine& w = primed({{"11", "1", 25}, {"12", "1", 40}});
        if (c.vouched) {
            // Made and run, then proposed at other concentrations.
            onDialog<TfrmAutoDilute>([](TfrmAutoDilute& d) {
                d.btnOk->click();
                if (d.isVisible())
                    d.btnClose->click();
            });
            w.Preparation(1).tbnAutoDiluteStds->trigger();
            w.Slot(1).SeqContext.CalibrationStandards = [] {
                return QList<SequenceStandard>{{"11", "1", 10}, {"12", "1", 20}};
            };
        }
        dialogs.shown.clear();
        sim_->clearCommands();
        bool stayed = false;
        onDialog<TfrmAutoDilute>([&](TfrmAutoDilute& d) {
            for (MsgResult a : c.said)
                dialogs.answers.enqueue(a);
            d.btnOk->click();
            stayed = d.isVisible();
            if (d.isVisible())
                d.btnClose->click();
        });
        w.Preparation(1).tbnAutoDiluteStds->trigger();
        EXPECT_TRUE(sim_->commandsStartingWith("syringe_dispense").isEmpty());
        ASSERT_FALSE(dialogs.texts().isEmpty());
        EXPECT_EQ(dialogs.texts().last().toStdString(), c.told.toStdString()) << dialogs.texts().join(" | ").toStdString();
        EXPECT_TRUE(stayed);
        EXPECT_EQ(w.StatusPanels[1]->text(), "Ready");
        QFile::remove(PotRecordPath(1));
        window.reset();
        link_.reset();
    }
}

// The sampler's line unplugged while a standard is made, then plugged back: the
// status ends, the user reads why, and the next OK makes the standard.
TEST_F(PrepWindow, LineLostUnderAPreparationEndsItAndTheNextOkGoesOn) {
    TfrmTavorine& w = primed({{"11", "1", 25}});
    auto* port = static_cast<FakeSerialPort*>(w.Slot(1).ASampler->ComPort());
    QString statusAfter, shownAfter;
    qint64 filled = 0;
    onDialog<TfrmAutoDilute>([&](TfrmAutoDilute& d) {
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (DispensedAt(sim_->commands(), 11) > 0) {
                poll.stop();
                port->setOpenError("No such device");
                port->peerGone("No such device");
            }
        });
        poll.start();
        d.btnOk->click();
        statusAfter = w.StatusPanels[1]->text();
        shownAfter = dialogs.texts().join(" | ");
        d.resize(520, 420);
        d.grab().save(shotDir() + "/prep_line_lost.png");
        // Plugged back: the pot that was reached is asked about, then filled.
        port->setOpenError({});
        sim_->clearCommands();
        dialogs.answers.enqueue(MsgResult::Yes);
        d.btnOk->click();
        filled = DispensedAt(sim_->commands(), 11);
        if (d.isVisible())
            d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteStds->trigger();
    EXPECT_EQ(statusAfter, "Preparation Aborted");
    EXPECT_TRUE(shownAfter.contains("Standard 1 was not made.\nThe line to the autosampler was lost (No such device). "
                                    "Once it is back, OK goes on with this row."))
        << shownAfter.toStdString();
    EXPECT_EQ(filled, 2000 + 38000 + 4000); // 1 ml of stock in 20 ml, mixed, on the 5 ml syringe
    EXPECT_EQ(w.StatusPanels[1]->text(), "Ready");
    EXPECT_EQ(w.Sequences().Slot(1).Grid.Rows(1).mid(1, 5), (QStringList{"11", "1", "Cal", "25", "New Cal"}));
}

} // namespace
} // namespace tav::test
