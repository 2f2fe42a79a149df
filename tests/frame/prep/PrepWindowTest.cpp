// The window's Auto Dilute Stds and Sample Prep buttons on a slot whose 46.440
// carries a primed syringe dilutor, run against the simulator.
#include "PrepWindowFixture.h"

namespace tav::test {
namespace {

TEST_F(PrepWindow, StandardsMadeFromTheButtonEnterTheSequence) {
    TfrmTavorine& w = build();
    TSlotPreparation& p = w.Preparation(1);
    w.EnableFileButtons(1);
    EXPECT_FALSE(p.tbnAutoDiluteStds->isEnabled()); // not primed yet
    EXPECT_FALSE(p.tbnAutoDiluteSamp->isEnabled());
    ASSERT_TRUE(w.Slot(1).ASampler->PrimeDilutor("3"));
    w.EnableFileButtons(1);
    EXPECT_TRUE(p.tbnAutoDiluteStds->isEnabled());
    EXPECT_TRUE(p.tbnAutoDiluteSamp->isEnabled());
    EXPECT_EQ(p.tbnAutoDiluteSamp->toolTip(), "Sample Preperation");
    w.pgcMain->setCurrentIndex(1); // Analysis: the slot's tool bar
    w.resize(1400, 800);
    w.grab().save(shotDir() + "/prep_window.png");

    SequenceSlot& seq = w.Sequences().Slot(1);
    seq.Grid.setCells(1, 1, "9"); // a row already there
    seq.SeqModified = false;
    onDialog<TfrmAutoDilute>([](TfrmAutoDilute& d) {
        d.SetStandards({{"11", "25", {}, {}}, {"12", "Blank1", {}, {}}});
        d.btnOk->click();
    });
    p.tbnAutoDiluteStds->trigger();
    EXPECT_EQ(seq.Grid.Rows(2).mid(1, 5), (QStringList{"11", "1", "Cal", "25", "New Cal"}));
    EXPECT_EQ(seq.Grid.Rows(3).mid(1, 5), (QStringList{"12", "1", "Cal", "Blank1", ""}));
    EXPECT_TRUE(seq.SeqModified);
    EXPECT_EQ(w.StatusPanels[1]->text(), "Ready");
    EXPECT_FALSE(w.Slot(1).ASampler->Running());
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
}

TEST_F(PrepWindow, SamplesPreparedFromTheTableAppendCorrectedRows) {
    TfrmTavorine& w = build();
    ASSERT_TRUE(w.Slot(1).ASampler->PrimeDilutor("3"));
    w.EnableFileButtons(1);
    onDialog<TfrmSamplePrep>([](TfrmSamplePrep& d) {
        TStringTable t = NewSampleTable();
        MultiAddSamples(t, MultiAddRequest{2, 1, 21, "Soil", "S1", "0.5", "50", "1", "10"}, 60);
        d.SetTable(t);
        d.btnOk->click();
    });
    w.Preparation(1).tbnAutoDiluteSamp->trigger();
    const auto& g = w.Sequences().Slot(1).Grid;
    EXPECT_EQ(g.Rows(1).mid(1, 8), (QStringList{"21", "1", "Sample", "Soil", "S1", "0.5", "500.00", "1000.00"}));
    EXPECT_EQ(g.Rows(2).mid(1, 8), (QStringList{"22", "1", "Sample", "Soil", "S2", "0.5", "500.00", "1000.00"}));
}

TEST_F(PrepWindow, SampleTablePrintsAndPreviewsThroughTheReports) {
    TfrmTavorine& w = build();
    ASSERT_TRUE(w.Slot(1).ASampler->PrimeDilutor("3"));
    w.EnableFileButtons(1);
    TSlotPreparation& p = w.Preparation(1);
    int printed = 0;
    QString text;
    p.Reports.printerAvailable = [] { return true; };
    p.Reports.print = [&](report::Report& r) {
        ++printed;
        text = Squeezed(PdfText(r, tmp.file("prep.pdf"))).join('\n');
        return true;
    };
    QImage previewShot;
    QStringList rows;
    onDialog<TfrmSamplePrep>([&](TfrmSamplePrep& d) {
        TStringTable t = NewSampleTable();
        MultiAddSamples(t, MultiAddRequest{2, 1, 21, "Soil", "S1", "0.5", "50", "1", "10"}, 60);
        d.SetTable(t);
        for (int r = 1; r <= 2; ++r)
            rows << (QString::number(r) + ' ' + d.Table().Rows(r).mid(1, 9).join(' ')).simplified();
        EXPECT_TRUE(d.tbnPrintSequence->isEnabled());
        EXPECT_TRUE(d.tbnPreviewSequence->isEnabled());
        d.resize(900, 500);
        d.grab().save(shotDir() + "/prep_table.png");
        d.tbnPrintSequence->trigger();

        // The preview comes up over the dialog; its picture is taken and it is closed.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* m = QApplication::activeModalWidget();
            if (!m || m == &d)
                return;
            poll.stop();
            m->resize(1000, 700);
            QApplication::processEvents();
            previewShot = m->grab().toImage();
            previewShot.save(shotDir() + "/prep_preview.png");
            m->close();
        });
        poll.start();
        d.tbnPreviewSequence->trigger();

        // Without a printer the print says so.
        p.Reports.printerAvailable = [] { return false; };
        d.tbnPrintSequence->trigger();
        d.btnClose->click();
    });
    p.tbnAutoDiluteSamp->trigger();
    EXPECT_EQ(printed, 1);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith("1 1 Soil S1 0.5 50 ")) << rows[0].toStdString();
    for (const QString& s : QStringList{"Tavorine Sample Prep", "Sample Preparations", rows[0], rows[1], "Page 1 of 1"})
        EXPECT_TRUE(text.split('\n').contains(s) || text.contains(s)) << "missing " << s.toStdString() << "\n"
                                                                      << text.toStdString();
    EXPECT_FALSE(previewShot.isNull());
    EXPECT_TRUE(dialogs.texts().contains(report::NoPrinterMessage())) << dialogs.texts().join(" | ").toStdString();
}

// The boxes shown, as the user gets them: prefix1.png, prefix2.png, ...
void GrabBoxes(const ScriptedDialogs& dialogs, const QString& prefix) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    for (int i = 0; i < dialogs.shown.size(); ++i) {
        const auto& m = dialogs.shown[i];
        const QMessageBox::Icon icon = m.type == MsgType::Confirmation ? QMessageBox::Question
                                       : m.type == MsgType::Warning    ? QMessageBox::Warning
                                       : m.type == MsgType::Error      ? QMessageBox::Critical
                                                                       : QMessageBox::Information;
        QMessageBox box(icon, "Tavorine", m.text,
                        m.type == MsgType::Confirmation ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                                                        : QMessageBox::Ok);
        box.show();
        QApplication::processEvents();
        box.grab().save(dir + QStringLiteral("/%1%2.png").arg(prefix).arg(i + 1));
    }
}

// Cancel while a standard of 10 (1 ml of stock in 50 ml) is being diluted: the
// dialog names its pot, marks the row, and the next OK asks about that pot before
// filling it. Left out, the other standard is made and the dialog stays open;
// emptied, the next OK fills it once, in full.
TEST_F(PrepWindow, CancelMidDilutionAsksAboutThePotAtTheNextOk) {
    TfrmTavorine& w = build();
    TASampler& a = *w.Slot(1).ASampler;
    a.Dilutor().SetPrimingPos("3");
    ASSERT_TRUE(a.PrimeDilutor("3"));
    w.EnableFileButtons(1);
    SequenceSlot& seq = w.Sequences().Slot(1);
    QStringList afterCancel, asked;
    QColor marked;
    bool stayedOpen = false;
    qint64 part = 0, leftOut = -1, filled = 0;
    onDialog<TfrmAutoDilute>([&](TfrmAutoDilute& d) {
        d.SetStandards({{"14", "10", {}, {}}, {"15", "25", {}, {}}});
        d.resize(520, 420);
        sim_->clearCommands();
        // Cancel once diluent is going into pot 14 (the stock went in first).
        OkCancelledWhen(d, [&] { return DispensedAt(sim_->commands(), 14) > 2000 + 5000; });
        part = DispensedAt(sim_->commands(), 14);
        afterCancel = dialogs.texts();
        marked = d.AdvStringGrid1->item(0, 1)->background().color();
        d.grab().save(shotDir() + "/prep_cut_short.png");

        // OK: asked about pot 14, answered No: it is left out.
        sim_->clearCommands();
        dialogs.answers.enqueue(MsgResult::No);
        d.btnOk->click();
        leftOut = DispensedAt(sim_->commands(), 14);
        stayedOpen = d.isVisible() && d.btnOk->isEnabled();
        asked = dialogs.texts().mid(afterCancel.size());
        d.grab().save(shotDir() + "/prep_left_out.png");

        // OK again, the pot emptied meanwhile: Yes fills it.
        sim_->clearCommands();
        dialogs.answers.enqueue(MsgResult::Yes);
        d.btnOk->click();
        filled = DispensedAt(sim_->commands(), 14);
    });
    w.Preparation(1).tbnAutoDiluteStds->trigger();
    EXPECT_GT(part, 2000);
    EXPECT_LT(part, 2000 + 98000);
    ASSERT_EQ(afterCancel.size(), 1);
    EXPECT_EQ(afterCancel[0], "Standard 1 was cut short: position 14 may hold part of its dilution. It is marked as "
                              "not made; empty the pot before it is filled again.");
    EXPECT_EQ(marked, QColor(255, 255, 0));
    const QString question = "Standard 1: position 14 may hold part of a dilution that was cut short.\n"
                             "Empty the pot and answer Yes to fill it, or No to leave this standard out.";
    ASSERT_EQ(asked.size(), 2) << asked.join(" | ").toStdString();
    EXPECT_EQ(asked[0], question);
    EXPECT_EQ(asked[1], "Standard 1 was left out; position 14 is not filled.\n"
                        "Row 1 of the sequence (\"15 Cal 25 New Cal\") stands as a calibration of one standard; make "
                        "the standards left out, or edit the sequence, before the run.");
    EXPECT_EQ(leftOut, 0);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(filled, 2000 + 98000 + 4000);
    EXPECT_EQ(dialogs.texts().size(), 4);
    EXPECT_EQ(dialogs.texts()[3], question);
    // One calibration in the order of its standards.
    EXPECT_EQ(seq.Grid.Rows(1).mid(1, 5), (QStringList{"14", "1", "Cal", "10", "New Cal"}));
    EXPECT_EQ(seq.Grid.Rows(2).mid(1, 5), (QStringList{"15", "1", "Cal", "25", ""}));
    EXPECT_TRUE(seq.Grid.Rows(3).mid(1, 5).join("").isEmpty());
    EXPECT_EQ(w.StatusPanels[1]->text(), "Ready");
    GrabBoxes(dialogs, "prep_cut_short_box");
}

// The sample table the same way: the new tube cut short is named and marked; OK
// asks about it, and Cancel there starts nothing.
TEST_F(PrepWindow, SampleCutShortMarksItsNewTube) {
    TfrmTavorine& w = build();
    TASampler& a = *w.Slot(1).ASampler;
    a.Dilutor().SetPrimingPos("3");
    ASSERT_TRUE(a.PrimeDilutor("3"));
    w.EnableFileButtons(1);
    QColor marked;
    QString tip;
    int askedBefore = 0;
    qint64 afterAsk = -1;
    onDialog<TfrmSamplePrep>([&](TfrmSamplePrep& d) {
        TStringTable t = NewSampleTable();
        MultiAddSamples(t, MultiAddRequest{2, 1, 21, "Soil", "S1", "0.5", "50", "1", "10"}, 60);
        d.SetTable(t);
        d.resize(1000, 500);
        sim_->clearCommands();
        // Cancelled once the second sample is in its tube.
        OkCancelledWhen(d, [&] { return DispensedAt(sim_->commands(), 22) > 2000; });
        marked = d.AdvStringGrid1->item(1, spcNewPos)->background().color();
        tip = d.AdvStringGrid1->item(1, spcNewPos)->toolTip();
        d.grab().save(shotDir() + "/prep_samples_cut_short.png");
        askedBefore = int(dialogs.texts().size());
        sim_->clearCommands();
        dialogs.answers.enqueue(MsgResult::Cancel);
        d.btnOk->click();
        afterAsk = sim_->commands().size();
        d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteSamp->trigger();
    ASSERT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(askedBefore, 1);
    EXPECT_EQ(dialogs.texts()[0], "Row 2 was cut short: position 22 may hold part of its dilution. It is marked as not "
                                  "made; empty the pot before it is filled again.");
    EXPECT_EQ(dialogs.texts()[1], "Row 2: position 22 may hold part of a dilution that was cut short.\nEmpty the pot "
                                  "and answer Yes to fill it, or No to leave this sample out.");
    EXPECT_EQ(marked, QColor(255, 255, 0));
    EXPECT_EQ(tip, "Not made: the pot may hold part of a dilution that was cut short.");
    EXPECT_EQ(afterAsk, 0);
    const auto& g = w.Sequences().Slot(1).Grid;
    EXPECT_EQ(g.Rows(1).mid(1, 5), (QStringList{"21", "1", "Sample", "Soil", "S1"}));
    EXPECT_TRUE(g.Rows(2).mid(1, 5).join("").isEmpty());
}

// The way back across Close: Cancel while the third standard is diluted, Close,
// open Auto Dilute Stds again. The dialog shows the two standards made and the pot
// cut short; OK asks about that pot only, fills neither made pot again, and the
// sequence holds each pot once.
TEST_F(PrepWindow, StandardsCutShortResumeAfterTheDialogIsOpenedAgain) {
    // The calibration proposes the same four standards each time the dialog opens.
    TfrmTavorine& w = primed({{"11", "1", 25}, {"12", "1", 40}, {"13", "1", 10}, {"14", "1", 20}});
    ASSERT_FALSE(HasFailure());
    SequenceSlot& seq = w.Sequences().Slot(1);
    onDialog<TfrmAutoDilute>([&](TfrmAutoDilute& d) {
        // Cancelled once stock and diluent are in the third pot.
        OkCancelledWhen(d, [&] { return DispensedAt(sim_->commands(), 13) > 2000 + 5000; });
        d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteStds->trigger();
    ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join(" | ").toStdString();
    EXPECT_TRUE(dialogs.texts()[0].startsWith("Standard 3 was cut short: position 13"));

    QList<QColor> shown;
    QStringList tips;
    bool closed = false;
    sim_->clearCommands();
    onDialog<TfrmAutoDilute>([&](TfrmAutoDilute& d) {
        for (int r = 0; r < 4; ++r) {
            shown << d.AdvStringGrid1->item(r, 1)->background().color();
            tips << d.AdvStringGrid1->item(r, 1)->toolTip();
        }
        d.resize(520, 420);
        d.grab().save(shotDir() + "/prep_reopened.png");
        dialogs.answers.enqueue(MsgResult::Yes); // the pot is emptied
        d.btnOk->click();
        closed = !d.isVisible();
        if (!closed)
            d.btnClose->click(); // a failure is shown, not waited for
    });
    w.Preparation(1).tbnAutoDiluteStds->trigger();
    const QColor green(144, 238, 144), yellow(255, 255, 0);
    EXPECT_EQ(shown, (QList<QColor>{green, green, yellow, shown.value(3)}));
    EXPECT_NE(shown.value(3), yellow);
    EXPECT_EQ(tips.value(0), "Made: the pot holds this dilution and its row is in the sequence.");
    EXPECT_EQ(tips.value(2), "Not made: the pot may hold part of a dilution that was cut short.");
    ASSERT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(dialogs.texts()[1], "Standard 3: position 13 may hold part of a dilution that was cut short.\n"
                                  "Empty the pot and answer Yes to fill it, or No to leave this standard out.");
    EXPECT_TRUE(closed);
    EXPECT_EQ(DispensedAt(sim_->commands(), 11), 0);
    EXPECT_EQ(DispensedAt(sim_->commands(), 12), 0);
    EXPECT_EQ(DispensedAt(sim_->commands(), 13), 2000 + 98000 + 4000); // once, in full
    EXPECT_EQ(seq.Grid.Rows(1).mid(1, 5), (QStringList{"11", "1", "Cal", "25", "New Cal"}));
    EXPECT_EQ(seq.Grid.Rows(2).mid(1, 5), (QStringList{"12", "1", "Cal", "40", ""}));
    EXPECT_EQ(seq.Grid.Rows(3).mid(1, 5), (QStringList{"13", "1", "Cal", "10", ""}));
    EXPECT_EQ(seq.Grid.Rows(4).mid(1, 5), (QStringList{"14", "1", "Cal", "20", ""}));
    EXPECT_TRUE(seq.Grid.Rows(5).mid(1, 5).join("").isEmpty());

    // Finished: opened once more, OK fills none of its pots unasked.
    sim_->clearCommands();
    onDialog<TfrmAutoDilute>([&](TfrmAutoDilute& d) {
        dialogs.answers.enqueue(MsgResult::No);
        d.btnOk->click();
        d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteStds->trigger();
    ASSERT_GE(dialogs.texts().size(), 3) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(dialogs.texts()[2], "Standards 1, 2, 3, 4: positions 11, 12, 13, 14 hold what an earlier preparation "
                                  "made.\nEmpty the pots and answer Yes to fill them, or No to leave these standards out.");
    EXPECT_TRUE(sim_->commandsStartingWith("syringe_dispense").isEmpty());
    EXPECT_TRUE(seq.Grid.Rows(5).mid(1, 5).join("").isEmpty());
    GrabBoxes(dialogs, "prep_reopened_box");
}

// The sample table the same way: tube 22 cut short, the dialog closed and the
// table taken up again; OK asks about tube 22 only and each tube is entered once.
TEST_F(PrepWindow, SamplesCutShortResumeAfterTheDialogIsOpenedAgain) {
    TfrmTavorine& w = build();
    TASampler& a = *w.Slot(1).ASampler;
    a.Dilutor().SetPrimingPos("3");
    ASSERT_TRUE(a.PrimeDilutor("3"));
    w.EnableFileButtons(1);
    TStringTable t = NewSampleTable();
    MultiAddSamples(t, MultiAddRequest{3, 5, 21, "Soil", "S1", "0.5", "50", "1", "10"}, 60);
    onDialog<TfrmSamplePrep>([&](TfrmSamplePrep& d) {
        d.SetTable(t);
        // Cancelled once the sample and some diluent are in.
        OkCancelledWhen(d, [&] { return DispensedAt(sim_->commands(), 22) > 2000 + 2000; });
        d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteSamp->trigger();
    QColor tube22;
    sim_->clearCommands();
    onDialog<TfrmSamplePrep>([&](TfrmSamplePrep& d) {
        d.SetTable(t); // loaded again
        tube22 = d.AdvStringGrid1->item(1, spcNewPos)->background().color();
        d.resize(1000, 500);
        d.grab().save(shotDir() + "/prep_samples_reopened.png");
        dialogs.answers.enqueue(MsgResult::Yes);
        d.btnOk->click();
        if (d.isVisible())
            d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteSamp->trigger();
    EXPECT_EQ(tube22, QColor(255, 255, 0));
    ASSERT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(dialogs.texts()[1], "Row 2: position 22 may hold part of a dilution that was cut short.\nEmpty the pot "
                                  "and answer Yes to fill it, or No to leave this sample out.");
    EXPECT_EQ(DispensedAt(sim_->commands(), 21), 0);
    EXPECT_EQ(DispensedAt(sim_->commands(), 22), 2000 + 18000 + 4000);
    const auto& g = w.Sequences().Slot(1).Grid;
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(g.Rows(r).mid(1, 8), (QStringList{QString::number(20 + r), "1", "Sample", "Soil", "S" + QString::number(r),
                                                    "0.5", "500.00", "1000.00"}));
    EXPECT_TRUE(g.Rows(4).mid(1, 5).join("").isEmpty());
}

// A standard made and then changed in the dialog: No at OK says what its pot
// holds; Yes refills it and its sequence row takes the place of the earlier one.
TEST_F(PrepWindow, EditedMadeStandardIsAskedAboutAndReplacesItsRow) {
    TfrmTavorine& w = build();
    TASampler& a = *w.Slot(1).ASampler;
    a.Dilutor().SetPrimingPos("3");
    ASSERT_TRUE(a.PrimeDilutor("3"));
    w.EnableFileButtons(1);
    SequenceSlot& seq = w.Sequences().Slot(1);
    QStringList leftOut;
    qint64 refill = -1;
    onDialog<TfrmAutoDilute>([&](TfrmAutoDilute& d) {
        d.SetStandards({{"11", "25", {}, {}}, {"12", "10", {}, {}}});
        OkCancelledWhen(d, [&] { return DispensedAt(sim_->commands(), 12) > 2000 + 5000; });
        d.AdvStringGrid1->item(0, 2)->setText("30"); // the first standard changed
        dialogs.answers.enqueue(MsgResult::No);
        dialogs.answers.enqueue(MsgResult::No);
        const qsizetype before = dialogs.texts().size();
        d.btnOk->click();
        leftOut = dialogs.texts().mid(before);
        d.resize(520, 420);
        d.grab().save(shotDir() + "/prep_edited_left_out.png");
        dialogs.answers.enqueue(MsgResult::Yes);
        dialogs.answers.enqueue(MsgResult::Yes);
        sim_->clearCommands();
        d.btnOk->click();
        refill = DispensedAt(sim_->commands(), 11);
        if (d.isVisible())
            d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteStds->trigger();
    ASSERT_EQ(leftOut.size(), 3) << leftOut.join(" | ").toStdString();
    EXPECT_EQ(leftOut[0], "Standard 1: position 11 holds the dilution made before the row was changed.\n"
                          "Empty the pot and answer Yes to fill it, or No to leave this standard out.");
    EXPECT_EQ(leftOut[2], "No standard was made.\n"
                          "Standard 1 was left out; position 11 holds the dilution made before the row was changed.\n"
                          "Standard 2 was left out; position 12 is not filled.\n"
                          "Row 1 of the sequence (\"11 Cal 25 New Cal\") stands as a calibration of one standard; "
                          "make the standards left out, or edit the sequence, before the run.");
    EXPECT_EQ(refill, 2400 + 37600 + 4000);
    EXPECT_EQ(seq.Grid.Rows(1).mid(1, 5), (QStringList{"11", "1", "Cal", "30", "New Cal"}));
    EXPECT_EQ(seq.Grid.Rows(2).mid(1, 5), (QStringList{"12", "1", "Cal", "10", ""}));
    EXPECT_TRUE(seq.Grid.Rows(3).mid(1, 5).join("").isEmpty()) << seq.Grid.Rows(3).join(" ").toStdString();
    GrabBoxes(dialogs, "prep_edited_box");
}

// Cut short in pot 14, closed, New sequence: the pots made before show that
// their rows are gone; OK asks about them, naming the rows it would enter again;
// No (and Yes to emptying pot 14) enters them again without filling them, "New
// Cal" on the first, and makes the other two.
TEST_F(PrepJourney, MadePotsWhoseRowsAreGoneAreEnteredAgainAfterNewSequence) {
    TfrmTavorine& w = start();
    ASSERT_EQ(rows(w), (QList<QStringList>{cal12, cal13}));
    w.pgcMain->setCurrentIndex(1); // Analysis: the sequence page
    dialogs.answers.enqueue(MsgResult::No); // not saved, when asked
    w.Slot(1).tbnNewSequence->trigger();
    dialogs.answers.clear();
    ASSERT_TRUE(rows(w).isEmpty()) << dialogs.texts().join(" | ").toStdString();
    dialogs.shown.clear();
    QStringList tips;
    // No: the rows entered again as the pots stand; Yes: pot 14 emptied.
    const QList<QColor> shown = reopen(w, "prep_rows_gone.png", {MsgResult::No, MsgResult::Yes}, &tips);
    EXPECT_EQ(shown.mid(0, 3), (QList<QColor>{blue, blue, yellow}));
    EXPECT_NE(shown.value(3), yellow);
    EXPECT_NE(shown.value(3), green);
    EXPECT_EQ(tips.value(0), "Made: the pot holds this dilution, but its row is no longer in the sequence. OK "
                             "asks whether to enter the row again as the pot stands or to fill the pot again.");
    ASSERT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(dialogs.texts()[0], "Standards 1, 2: positions 12, 13 hold these standards, made by an earlier "
                                  "preparation; their rows are no longer in the sequence.\nEmpty the pots and answer "
                                  "Yes to fill them again, or No to enter their rows \"12 Cal 25\", \"13 Cal 40\" again "
                                  "as the pots stand, with the other standards of their calibration.");
    EXPECT_EQ(dialogs.texts()[1], "Standard 3: position 14 may hold part of a dilution that was cut short.\n"
                                  "Empty the pot and answer Yes to fill it, or No to leave this standard out.");
    EXPECT_EQ(DispensedAt(sim_->commands(), 12), 0);
    EXPECT_EQ(DispensedAt(sim_->commands(), 13), 0);
    EXPECT_EQ(DispensedAt(sim_->commands(), 14), 2000 + 98000 + 4000);
    EXPECT_GT(DispensedAt(sim_->commands(), 15), 0);
    EXPECT_EQ(rows(w), (QList<QStringList>{cal12, cal13, cal14, cal15}));
    EXPECT_EQ(w.StatusPanels[1]->text(), "Ready");
}

// The sample table the same way: tube 22 cut short, closed, New sequence, the
// table taken up again. Tube 21 shows its row gone; OK names its row; No (and Yes
// to emptying tube 22) enters tube 21 again without filling it and makes the others.
TEST_F(PrepJourney, SampleTubesWhoseRowsAreGoneAreEnteredAgainAfterNewSequence) {
    TfrmTavorine& w = build();
    TASampler& a = *w.Slot(1).ASampler;
    a.Dilutor().SetPrimingPos("3");
    ASSERT_TRUE(a.PrimeDilutor("3"));
    w.EnableFileButtons(1);
    TStringTable t = NewSampleTable();
    MultiAddSamples(t, MultiAddRequest{3, 5, 21, "Soil", "S1", "0.5", "50", "1", "10"}, 60);
    onDialog<TfrmSamplePrep>([&](TfrmSamplePrep& d) {
        d.SetTable(t);
        // Cancelled once the sample and some diluent are in.
        OkCancelledWhen(d, [&] { return DispensedAt(sim_->commands(), 22) > 2000 + 2000; });
        d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteSamp->trigger();
    const QStringList s1{"21", "1", "Sample", "Soil", "S1"}, s2{"22", "1", "Sample", "Soil", "S2"},
        s3{"23", "1", "Sample", "Soil", "S3"};
    ASSERT_EQ(rows(w), QList<QStringList>{s1});
    w.pgcMain->setCurrentIndex(1);
    dialogs.answers.enqueue(MsgResult::No); // not saved, when asked
    w.Slot(1).tbnNewSequence->trigger();
    dialogs.answers.clear();
    ASSERT_TRUE(rows(w).isEmpty());
    dialogs.shown.clear();
    QList<QColor> shown;
    sim_->clearCommands();
    onDialog<TfrmSamplePrep>([&](TfrmSamplePrep& d) {
        d.SetTable(t); // loaded again
        for (int r = 0; r < 3; ++r)
            shown << d.AdvStringGrid1->item(r, spcNewPos)->background().color();
        d.resize(1000, 500);
        d.grab().save(shotDir() + "/prep_samples_rows_gone.png");
        dialogs.answers.enqueue(MsgResult::No); // tube 21 entered again as it stands
        dialogs.answers.enqueue(MsgResult::Yes); // tube 22 emptied
        d.btnOk->click();
        if (d.isVisible())
            d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteSamp->trigger();
    EXPECT_EQ(shown.mid(0, 2), (QList<QColor>{blue, yellow}));
    ASSERT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(dialogs.texts()[0], "Row 1 of the table: position 21 holds this sample, made by an earlier preparation; its row is no "
                                  "longer in the sequence.\nEmpty the pot and answer Yes to fill it again, or No to "
                                  "enter its row \"21 Sample Soil S1\" again as the pot stands, after the last row.");
    EXPECT_EQ(DispensedAt(sim_->commands(), 21), 0);
    EXPECT_EQ(DispensedAt(sim_->commands(), 22), 2000 + 18000 + 4000);
    EXPECT_GT(DispensedAt(sim_->commands(), 23), 0);
    EXPECT_EQ(rows(w), (QList<QStringList>{s1, s2, s3}));
}

// A preparation that ran to its end, then New sequence: opened again, the
// question says the pots hold these standards while their rows are gone; No
// enters the rows again and fills nothing.
TEST_F(PrepJourney, FinishedStandardsAfterNewSequenceAreEnteredAgainOnNo) {
    TfrmTavorine& w = primed({{"12", "1", 25}, {"13", "1", 40}});
    ASSERT_FALSE(HasFailure());
    onDialog<TfrmAutoDilute>([](TfrmAutoDilute& d) { d.btnOk->click(); });
    w.Preparation(1).tbnAutoDiluteStds->trigger();
    ASSERT_EQ(rows(w), (QList<QStringList>{cal12, cal13}));
    w.pgcMain->setCurrentIndex(1);
    dialogs.answers.enqueue(MsgResult::No); // not saved, when asked
    w.Slot(1).tbnNewSequence->trigger();
    dialogs.answers.clear();
    ASSERT_TRUE(rows(w).isEmpty());
    dialogs.shown.clear();
    QStringList tips;
    const QList<QColor> shown = reopen(w, "prep_finished_rows_gone.png", {MsgResult::No}, &tips);
    EXPECT_EQ(shown.mid(0, 2), (QList<QColor>{yellow, yellow}));
    EXPECT_EQ(tips.value(0), "Not made: the pot holds this dilution, made by an earlier preparation; its row is no "
                             "longer in the sequence.");
    ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(dialogs.texts()[0], "Standards 1, 2: positions 12, 13 hold these standards, made by an earlier "
                                  "preparation; their rows are no longer in the sequence.\nEmpty the pots and answer "
                                  "Yes to fill them again, or No to enter their rows \"12 Cal 25\", \"13 Cal 40\" again "
                                  "as the pots stand, with the other standards of their calibration.");
    EXPECT_TRUE(sim_->commandsStartingWith("syringe_dispense").isEmpty());
    EXPECT_EQ(rows(w), (QList<QStringList>{cal12, cal13}));
    GrabBoxes(dialogs, "prep_finished_rows_gone_box");
}

// Cut short in pot 14, closed; samples into tubes 21 and 14 (Yes: pot 14
// emptied); the standards again (Yes: pot 14 emptied once more). Pot 14 keeps one
// row, the standard's, with the other standards of its calibration.
TEST_F(PrepJourney, PotRefilledAfterTheSamplesKeepsOneRow) {
    TfrmTavorine& w = start();
    onDialog<TfrmSamplePrep>([this](TfrmSamplePrep& d) {
        TStringTable t = NewSampleTable();
        t.setRows(1, {"", "1", "Soil", "S1", "0.5", "50", "", "1", "10", "21"});
        t.setRows(2, {"", "2", "Soil", "S2", "0.5", "50", "", "1", "10", "14"});
        UpdateDF(t, 1);
        UpdateDF(t, 2);
        d.SetTable(t);
        dialogs.answers.enqueue(MsgResult::Yes);
        d.btnOk->click();
        if (d.isVisible())
            d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteSamp->trigger();
    ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(dialogs.texts()[0], "Row 2: position 14 may hold part of a dilution that was cut short.\n"
                                  "Empty the pot and answer Yes to fill it, or No to leave this sample out.");
    const QStringList s1{"21", "1", "Sample", "Soil", "S1"}, s2{"14", "1", "Sample", "Soil", "S2"};
    ASSERT_EQ(rows(w), (QList<QStringList>{cal12, cal13, s1, s2}));
    dialogs.shown.clear();
    QStringList tips;
    const QList<QColor> shown = reopen(w, "prep_pot_refilled.png", {MsgResult::Yes}, &tips);
    EXPECT_EQ(shown.mid(0, 3), (QList<QColor>{green, green, yellow}));
    EXPECT_EQ(tips.value(2), "Not made: the pot holds what an earlier preparation made.");
    ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(dialogs.texts()[0].toStdString(),
              "Standard 3: position 14 holds what an earlier preparation made. Sequence row 4 (\"14 Sample Soil\") "
              "stands at position 14; it is removed when the pot is filled.\n"
              "Empty the pot and answer Yes to fill it, or No to leave this standard out.");
    EXPECT_EQ(DispensedAt(sim_->commands(), 12), 0);
    EXPECT_EQ(DispensedAt(sim_->commands(), 14), 2000 + 98000 + 4000);
    EXPECT_EQ(rows(w), (QList<QStringList>{cal12, cal13, cal14, cal15, s1}));
}

// Cancel while the arm goes to the stock for the second standard: nothing went
// into its pot, so nothing is cut short (though the first standard's pot was
// reached); the next OK fills it without a question.
TEST_F(PrepJourney, CancelOnTheWayToTheStockLeavesThePotAsItWas) {
    TfrmTavorine& w = build();
    TASampler& a = *w.Slot(1).ASampler;
    a.Dilutor().SetPrimingPos("3");
    ASSERT_TRUE(a.PrimeDilutor("3"));
    w.EnableFileButtons(1);
    QColor marked;
    qint64 before = -1;
    QStringList afterCancel;
    bool closed = false;
    onDialog<TfrmAutoDilute>([&](TfrmAutoDilute& d) {
        d.SetStandards({{"12", "25", {}, {}}, {"13", "40", {}, {}}});
        // The second row selected: its move to the stock has begun.
        OkCancelledWhen(d, [&] { return d.AdvStringGrid1->selectionModel()->isRowSelected(1, {}); });
        before = DispensedAt(sim_->commands(), 13);
        afterCancel = dialogs.texts();
        marked = d.AdvStringGrid1->item(1, 1)->background().color();
        d.resize(520, 420);
        d.grab().save(shotDir() + "/prep_cancel_on_the_way.png");
        sim_->clearCommands();
        d.btnOk->click();
        closed = !d.isVisible();
        if (!closed)
            d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteStds->trigger();
    EXPECT_EQ(before, 0);
    EXPECT_TRUE(afterCancel.isEmpty()) << afterCancel.join(" | ").toStdString();
    EXPECT_NE(marked, yellow);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(DispensedAt(sim_->commands(), 12), 0);
    EXPECT_EQ(DispensedAt(sim_->commands(), 13), 3200 + 36800 + 4000);
    EXPECT_EQ(rows(w), (QList<QStringList>{cal12, cal13}));
}

// Standards 25, 40 and 20 made in pots 12, 13 and 15 from the button, and two
// rows of the user's after them.
class PrepAfterRun : public PrepJourney {
protected:
    TfrmTavorine& made() {
        TfrmTavorine& w = primed({{"12", "1", 25}, {"13", "1", 40}, {"15", "1", 20}});
        onDialog<TfrmAutoDilute>([](TfrmAutoDilute& d) { d.btnOk->click(); });
        w.Preparation(1).tbnAutoDiluteStds->trigger();
        TStringTable& g = w.Sequences().Slot(1).Grid;
        AppendSequenceRow(g, ownX);
        AppendSequenceRow(g, ownY);
        EXPECT_EQ(rows(w), (QList<QStringList>{cal12, cal13, cal15, ownX, ownY}));
        return w;
    }
    // The run stopped after row n: the sequence page keeps rows 1..n.
    static void stoppedAfter(TfrmTavorine& w, int n) {
        w.Slot(1).CurrentRun.RowNumber = n;
        w.Slot(1).CurrentRun.ExecutedRows = n;
    }
    // Auto Dilute Stds with standard 1 changed to conc, OK with the answers given.
    void again(TfrmTavorine& w, const QString& conc, QList<MsgResult> answers, const QString& shot) {
        sim_->clearCommands();
        onDialog<TfrmAutoDilute>([&](TfrmAutoDilute& d) {
            d.AdvStringGrid1->item(0, 2)->setText(conc);
            for (MsgResult a : answers)
                dialogs.answers.enqueue(a);
            d.resize(520, 420);
            d.grab().save(shotDir() + "/" + shot);
            d.btnOk->click();
            if (d.isVisible())
                d.btnClose->click();
        });
        w.Preparation(1).tbnAutoDiluteStds->trigger();
    }
    const QStringList ownX{"5", "1", "Sample", "Own", "X"}, ownY{"6", "1", "Sample", "Own", "Y"},
        cal15b{"15", "1", "Cal", "20", ""}, cal12at30{"12", "1", "Cal", "30", "New Cal"};
};

// A run stopped after row 2 or 3; standard 1 changed from 25 to 30; OK, Yes:
// the rows run stay as they were, the question says so and where the new rows
// go; the new calibration takes the place of the first standard still to run,
// or, with none left, follows the user's rows.
TEST_F(PrepAfterRun, StandardsMadeAgainNeverWriteTheRowsTheRunExecuted) {
    struct Case {
        int stopped;
        QString runText;
        QList<QStringList> rows;
    };
    const QList<Case> cases = {
        {2, "Sequence rows 1, 2 have been run and stay as they are; the new rows go after the rows run.",
         {cal12, cal13, cal12at30, cal13, cal15b, ownX, ownY}},
        {3, "Sequence rows 1, 2, 3 have been run and stay as they are; the new rows go after the rows run.",
         {cal12, cal13, cal15b, ownX, ownY, cal12at30, cal13, cal15b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopped);
        dialogs.shown.clear();
        TfrmTavorine& w = made();
        stoppedAfter(w, c.stopped);
        const TStringTable before = w.Sequences().Slot(1).Grid;
        dialogs.shown.clear();
        again(w, "30", {MsgResult::Yes}, QStringLiteral("prep_after_run_%1.png").arg(c.stopped));
        ASSERT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join(" | ").toStdString();
        EXPECT_EQ(dialogs.texts()[0], "Standards 1, 2, 3: positions 12, 13, 15 hold what an earlier preparation made. " +
                                          c.runText + "\nEmpty the pots and answer Yes to fill them, or No to leave "
                                                      "these standards out.");
        for (int r = 1; r <= c.stopped; ++r)
            EXPECT_EQ(w.Sequences().Slot(1).Grid.Rows(r), before.Rows(r)) << r;
        EXPECT_EQ(rows(w), c.rows);
        EXPECT_EQ(DispensedAt(sim_->commands(), 12), 2400 + 37600 + 4000); // 1.2 ml of stock in 20 ml
        GrabBoxes(dialogs, QStringLiteral("prep_after_run_%1_box").arg(c.stopped));
        QFile::remove(PotRecordPath(1)); // each case starts on empty pots
        window.reset();
        link_.reset();
    }
}

// A preparation cut short in pot 14 (rows of pots 12 and 13 entered), the run
// stopped after both; standard 1 changed to 30: its row was run, so the
// calibration starts afresh after the rows run, and the question names the row
// of pot 13 it enters again as the pot stands.
TEST_F(PrepJourney, UnfinishedStandardsAfterAStoppedRunStartTheCalibrationAfresh) {
    TfrmTavorine& w = start();
    ASSERT_EQ(rows(w), (QList<QStringList>{cal12, cal13}));
    w.Slot(1).CurrentRun.RowNumber = 2;
    w.Slot(1).CurrentRun.ExecutedRows = 2;
    sim_->clearCommands();
    onDialog<TfrmAutoDilute>([&](TfrmAutoDilute& d) {
        d.AdvStringGrid1->item(0, 2)->setText("30");
        for (MsgResult a : {MsgResult::Yes, MsgResult::Yes, MsgResult::Yes})
            dialogs.answers.enqueue(a);
        d.btnOk->click();
        if (d.isVisible())
            d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteStds->trigger();
    ASSERT_EQ(dialogs.texts().size(), 3) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(dialogs.texts()[0], "Standard 1: position 12 holds the dilution made before the row was changed. "
                                  "Sequence row 1 has been run and stays as it is; the new row goes after the rows run.\nEmpty the "
                                  "pot and answer Yes to fill it, or No to leave this standard out.");
    EXPECT_EQ(dialogs.texts()[2], "The run has executed rows of this calibration; it starts again after the rows run, "
                                  "\"New Cal\" on its first row, and the row \"13 Cal 40\" is entered again as its "
                                  "pot stands.\nAnswer Yes to go on, or No to start nothing.");
    EXPECT_EQ(rows(w), (QList<QStringList>{cal12, cal13, {"12", "1", "Cal", "30", "New Cal"}, cal13, cal14, cal15}));
    EXPECT_EQ(DispensedAt(sim_->commands(), 13), 0);
    GrabBoxes(dialogs, "prep_afresh_box");
}

// A standard's row renamed from 40 to 45 after its pot was made: OK asks, naming
// the row it would enter again and the row that stands at that position, which
// the answer takes out; No enters it with its calibration, the others left out.
TEST_F(PrepAfterRun, RenamedStandardsRowIsNamedBeforeItsRowIsEnteredAgain) {
    TfrmTavorine& w = made();
    w.Sequences().Slot(1).Grid.setCells(4, 2, "45");
    dialogs.shown.clear();
    again(w, "25", {MsgResult::No, MsgResult::No}, "prep_renamed.png");
    // The question, the one about the other pots, and what was left out.
    ASSERT_EQ(dialogs.texts().size(), 3) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(dialogs.texts()[0], "Standard 2: position 13 holds this standard, made by an earlier preparation; its "
                                  "row is no longer in the sequence. Sequence row 2 stands at position 13 as \"13 Cal "
                                  "45\"; it is taken out when this standard's row is entered, as a pot is measured once "
                                  "in a calibration.\nEmpty the pot and answer Yes to fill it again, or No to enter its "
                                  "row \"13 Cal 40\" again as the pot stands, with the other standards of its "
                                  "calibration.");
    EXPECT_TRUE(sim_->commandsStartingWith("syringe_dispense").isEmpty());
    // The renamed row goes at the answer: pot 13 is measured once in its calibration.
    EXPECT_EQ(rows(w), (QList<QStringList>{cal12, cal13, cal15b, ownX, ownY}));
    GrabBoxes(dialogs, "prep_renamed_box");
}

// A standard's row cut on the sequence page, the samples' rows after it; Auto
// Dilute Stds again, Yes to filling that pot, No to the others: the standard
// goes back into its calibration in the standards' order, without a "New Cal"
// of its own, before the rows after the calibration; the question about the
// others says their new rows (not "the new row").
TEST_F(PrepAfterRun, StandardMadeAgainGoesBackIntoItsCalibration) {
    TfrmTavorine& w = made();
    w.Sequences().Slot(1).Grid.DeleteRow(2); // pot 13's row
    dialogs.shown.clear();
    again(w, "25", {MsgResult::Yes, MsgResult::No}, "prep_made_again.png");
    ASSERT_GE(dialogs.texts().size(), 2) << dialogs.texts().join(" | ").toStdString();
    EXPECT_TRUE(dialogs.texts()[0].startsWith("Standard 2: position 13 holds this standard")) << dialogs.texts()[0].toStdString();
    EXPECT_TRUE(dialogs.texts()[1].startsWith("Standards 1, 3: positions 12, 15 hold what an earlier preparation made."))
        << dialogs.texts()[1].toStdString();
    EXPECT_GT(DispensedAt(sim_->commands(), 13), 0);
    EXPECT_EQ(DispensedAt(sim_->commands(), 12), 0);
    EXPECT_EQ(rows(w), (QList<QStringList>{cal12, cal13, cal15b, ownX, ownY}));
    GrabBoxes(dialogs, "prep_made_again_box");
}

// The priming position (where the dilutor rinses and flushes) as a standard's
// pot or a new tube is refused at OK, naming it; nothing moves.
TEST_F(PrepWindow, PrimingPositionAsAPotIsRefusedAtOk) {
    TfrmTavorine& w = build();
    TASampler& a = *w.Slot(1).ASampler;
    a.Dilutor().SetPrimingPos("3");
    ASSERT_TRUE(a.PrimeDilutor("3"));
    w.EnableFileButtons(1);
    sim_->clearCommands();
    bool open = false;
    onDialog<TfrmAutoDilute>([&](TfrmAutoDilute& d) {
        d.SetStandards({{"11", "25", {}, {}}, {"3", "40", {}, {}}});
        d.btnOk->click();
        open = d.isVisible();
        d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteStds->trigger();
    EXPECT_TRUE(open);
    onDialog<TfrmSamplePrep>([&](TfrmSamplePrep& d) {
        TStringTable t = NewSampleTable();
        MultiAddSamples(t, MultiAddRequest{2, 5, 2, "Soil", "S1", "0.5", "50", "1", "10"}, 60);
        d.SetTable(t);
        d.btnOk->click();
        d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteSamp->trigger();
    ASSERT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(dialogs.texts()[0], "Standard 2: position 3 is the dilutor's priming position, where it rinses and "
                                  "flushes; choose another pot.");
    EXPECT_EQ(dialogs.texts()[1], "Row 2: position 3 is the dilutor's priming position, where it rinses and flushes; "
                                  "choose another pot.");
    EXPECT_TRUE(sim_->commands().isEmpty()) << sim_->commands().join(" ").toStdString();
    EXPECT_TRUE(w.Sequences().Slot(1).Grid.Rows(1).mid(1, 5).join("").isEmpty());
    GrabBoxes(dialogs, "prep_priming_box");
}

// A CETAC fills only the tubes of its dilution rack: OK names the standard or
// sample row whose tube lies outside it and leaves the dialog open with nothing
// made; with the tube typed inside the rack the standard is made there.
TEST_F(PrepWindow, CetacTubesOutsideTheDilutionRackAreRefusedAtOk) {
    ASSERT_TRUE(TPotRecord(tmp.path() + "/Dilutor1.pos").AllEmptied()); // an empty tray the record vouches for
    TfrmTavorine& w = show();
    TInstrumentSlot& slot = w.Slot(1);
    slot.Setup.MaxTrayPos = 250;
    TASampler& a = *slot.ASampler;
    a.SetSamplerType(stCetac);
    a.SetRacksInUse(true);
    a.SetRacks(10, 60, 60, 60, 60);
    a.SetRackCounts({10, 60, 60, 60, 60});
    a.Dilutor().SetUseDilutor(true);
    a.SetSampleVolume(1);
    a.SetDiluentVolume(10);
    link_ = std::make_unique<sim::FakeLink>(*static_cast<FakeSerialPort*>(a.ComPort()));
    auto* cetac = new sim::CetacSim(*link_, link_.get());
    cetac->setMoveTicks(0);
    ASSERT_TRUE(a.PrimeDilutor("10"));
    ASSERT_TRUE(a.LoadDilutionSequence("1", 1, 10));
    ASSERT_TRUE(a.SetDilTubeRange());
    w.EnableFileButtons(1);
    SequenceSlot& seq = w.Sequences().Slot(1);
    seq.SeqModified = false;
    cetac->clearCommands();
    bool stayedOpen = false;
    QStringList refused;
    onDialog<TfrmAutoDilute>([&](TfrmAutoDilute& d) {
        d.SetStandards({{"230", "25", {}, {}}, {"12", "40", {}, {}}});
        d.btnOk->click();
        stayedOpen = d.isVisible() && !d.Preparing() && d.btnOk->isEnabled();
        refused = dialogs.texts();
        d.resize(520, 420);
        d.grab().save(shotDir() + "/prep_cetac_refused.png");
        d.SetStandards({{"230", "25", {}, {}}, {"231", "40", {}, {}}});
        d.btnOk->click();
    });
    w.Preparation(1).tbnAutoDiluteStds->trigger();
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(refused, QStringList{"Standard 2: the dilutor of a CETAC fills only the tubes of its dilution rack, "
                                   "positions 191 to 250; position 12 is not one of them."});
    EXPECT_EQ(cetac->filled(), (QList<int>{219, 220}));
    EXPECT_EQ(seq.Grid.Rows(1).mid(1, 5), (QStringList{"230", "1", "Cal", "25", "New Cal"}));
    EXPECT_EQ(seq.Grid.Rows(2).mid(1, 5), (QStringList{"231", "1", "Cal", "40", ""}));
    EXPECT_EQ(dialogs.texts().size(), 1) << dialogs.texts().join(" | ").toStdString();

    // The sample table the same way: the second new tube lies outside the rack.
    cetac->clearCommands();
    onDialog<TfrmSamplePrep>([&](TfrmSamplePrep& d) {
        TStringTable t = NewSampleTable();
        MultiAddSamples(t, MultiAddRequest{2, 11, 250, "Soil", "S1", "0.5", "50", "1", "10"}, 250);
        d.SetTable(t);
        d.btnOk->click();
        stayedOpen = d.isVisible() && !d.Preparing();
        d.btnClose->click();
    });
    w.Preparation(1).tbnAutoDiluteSamp->trigger();
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(dialogs.texts().size(), 2) << dialogs.texts().join(" | ").toStdString();
    EXPECT_EQ(dialogs.texts()[1], "Row 2: the dilutor of a CETAC fills only the tubes of its dilution rack, positions 191 "
                                  "to 250; position 1 is not one of them.");
    EXPECT_TRUE(cetac->commands().isEmpty());
}

// Cut short in pot 14, the sequence saved, the program closed and started again
// on the same data folder; the window's own Load (or New, or Load twice) before
// Auto Dilute Stds opens again: pot 14 is asked about by what the dilutor began
// to put there, and Yes fills it once, in full, nothing on top.
TEST_F(PrepJourney, PotCutShortIsAskedAboutAfterTheProgramStartedAgain) {
    enum Then { Load, LoadTwice, New };
    for (const Then then : {Load, LoadTwice, New}) {
        SCOPED_TRACE(int(then));
        {
            TfrmTavorine& w = start();
            ASSERT_EQ(rows(w), (QList<QStringList>{cal12, cal13}));
            w.pgcMain->setCurrentIndex(1);
            w.pgcSeqRes->setCurrentIndex(0);
            dialogs.fileNames.enqueue(tmp.path() + "/made.sqf");
            w.Slot(1).tbnSaveSequence->trigger();
            ASSERT_TRUE(QFile::exists(tmp.path() + "/made.sqf"));
        }
        // Closed; started again on the same data folder.
        window.reset();
        link_.reset();
        TfrmTavorine& w = primed({{"12", "1", 25}, {"13", "1", 40}, {"14", "1", 10}, {"15", "1", 20}});
        w.pgcMain->setCurrentIndex(1);
        w.pgcSeqRes->setCurrentIndex(0);
        for (int i = 0; i < (then == LoadTwice ? 2 : then == Load ? 1 : 0); ++i) {
            dialogs.fileNames.enqueue(tmp.path() + "/made.sqf");
            w.ActionLoad->trigger();
        }
        if (then == New)
            w.ActionNew->trigger();
        ASSERT_EQ(rows(w), then == New ? QList<QStringList>{} : (QList<QStringList>{cal12, cal13}));
        dialogs.shown.clear();
        // No to the finished pots (or their rows entered again), Yes to pot 14.
        reopen(w, "prep_restart_cut_short.png", {MsgResult::No, MsgResult::Yes});
        const QStringList asked = dialogs.texts();
        if (then == Load)
            GrabBoxes(dialogs, "prep_restart_box");
        EXPECT_TRUE(asked.contains("Standard 3: position 14 may hold part of a dilution that was cut short (the "
                                   "standard \"10\").\nEmpty the pot and answer Yes to fill it, or No to leave this "
                                   "standard out."))
            << asked.join("\n---\n").toStdString();
        EXPECT_EQ(DispensedAt(sim_->commands(), 12), 0);
        EXPECT_EQ(DispensedAt(sim_->commands(), 13), 0);
        EXPECT_EQ(DispensedAt(sim_->commands(), 14), 2000 + 98000 + 4000);
        // No left the standards of pots 12 and 13 out: after New their rows are not entered again.
        const QStringList newCal14{"14", "1", "Cal", "10", "New Cal"};
        EXPECT_EQ(rows(w), then == New ? (QList<QStringList>{newCal14, cal15})
                                       : (QList<QStringList>{cal12, cal13, cal14, cal15}))
            << asked.join("\n---\n").toStdString();
        window.reset();
        link_.reset();
        QFile::remove(tmp.path() + "/made.sqf");
        QFile::remove(PotRecordPath(1));
        dialogs.shown.clear();
        dialogs.answers.clear();
    }
}

// Samples into 21 and 22, the Name cell of the row at 22 edited by hand (and, in
// the second case, saved, the program started again and the sequence loaded with
// the window's Load); standards into 2 and 22 (Yes): the question names the
// edited row and Yes takes it out, whatever the row says.
TEST_F(PrepWindow, EditedRowOfAPositionIsNamedAndTakenOut) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "started again and loaded" : "in one session");
        TfrmTavorine* w = &build();
        TASampler& a = *w->Slot(1).ASampler;
        a.Dilutor().SetPrimingPos("3");
        ASSERT_TRUE(a.PrimeDilutor("3"));
        w->EnableFileButtons(1);
        w->Slot(1).SeqContext.CalibrationStandards = [] {
            return QList<SequenceStandard>{{"2", "1", 25}, {"22", "1", 10}};
        };
        onDialog<TfrmSamplePrep>([](TfrmSamplePrep& d) {
            TStringTable t = NewSampleTable();
            MultiAddSamples(t, MultiAddRequest{2, 1, 21, "Soil", "S1", "0.5", "50", "1", "10"}, 60);
            d.SetTable(t);
            d.btnOk->click();
        });
        w->Preparation(1).tbnAutoDiluteSamp->trigger();
        ASSERT_EQ(w->Sequences().Slot(1).Grid.Cells(1, 2), "22");
        w->Sequences().Slot(1).Grid.setCells(4, 2, "Soil B");
        w->Sequences().Slot(1).SeqModified = true;
        w->pgcMain->setCurrentIndex(1);
        w->pgcSeqRes->setCurrentIndex(0);
        if (restart) {
            dialogs.fileNames.enqueue(tmp.path() + "/soil.sqf");
            w->Slot(1).tbnSaveSequence->trigger();
            ASSERT_TRUE(QFile::exists(tmp.path() + "/soil.sqf"));
            window.reset();
            link_.reset();
            w = &primed({{"2", "1", 25}, {"22", "1", 10}});
            w->pgcMain->setCurrentIndex(1);
            w->pgcSeqRes->setCurrentIndex(0);
            dialogs.fileNames.enqueue(tmp.path() + "/soil.sqf");
            w->ActionLoad->trigger();
        }
        SequenceSlot& seq = w->Sequences().Slot(1);
        ASSERT_EQ(seq.Grid.Cells(4, 2), "Soil B");
        dialogs.shown.clear();
        sim_->clearCommands();
        onDialog<TfrmAutoDilute>([this](TfrmAutoDilute& d) {
            dialogs.answers.enqueue(MsgResult::Yes);
            d.btnOk->click();
            if (d.isVisible())
                d.btnClose->click();
        });
        w->Preparation(1).tbnAutoDiluteStds->trigger();
        const QStringList asked = dialogs.texts();
        ASSERT_EQ(asked.size(), 1) << asked.join("\n---\n").toStdString();
        EXPECT_TRUE(asked[0].startsWith("Standard 2: position 22 holds what an earlier preparation made"))
            << asked[0].toStdString();
        EXPECT_TRUE(asked[0].contains("\"22 Sample Soil B\"")) << asked[0].toStdString();
        EXPECT_GT(DispensedAt(sim_->commands(), 22), 0);
        QList<QStringList> rows;
        for (int r = 1; r < seq.Grid.RowCount() && !seq.Grid.Rows(r).mid(1, 8).join("").isEmpty(); ++r)
            rows << seq.Grid.Rows(r).mid(1, 5);
        EXPECT_EQ(rows, (QList<QStringList>{{"21", "1", "Sample", "Soil", "S1"},
                                            {"2", "1", "Cal", "25", "New Cal"},
                                            {"22", "1", "Cal", "10", ""}}));
        window.reset();
        link_.reset();
        QFile::remove(PotRecordPath(1));
        dialogs.shown.clear();
        dialogs.answers.clear();
    }
}

// Standards 25.00 and 40 into 2 and 22, sample S1 into 6, the sample's row given
// position 22 by hand; saved, the program started again, the sequence loaded with
// the window's Load (once, twice), row 1 run; the 25 made again into 7: pot 22 is
// known by the standard the dilutor put there, not by the sample's row last at it,
// so the 25 joins the 40 in pot 22 and no calibration is one standard alone.
TEST_F(PrepWindow, LoadKnowsAPotByWhatTheDilutorPutThere) {
    for (const int loads : {1, 2}) {
        SCOPED_TRACE(loads);
        const QList<SequenceStandard> method{{"2", "1", 25}, {"22", "1", 40}};
        {
            TfrmTavorine& w = primed(method);
            onDialog<TfrmAutoDilute>([](TfrmAutoDilute& d) {
                d.SetStandards({{"2", "25.00", {}, {}}, {"22", "40", {}, {}}});
                d.btnOk->click();
            });
            w.Preparation(1).tbnAutoDiluteStds->trigger();
            onDialog<TfrmSamplePrep>([](TfrmSamplePrep& d) {
                TStringTable t = NewSampleTable();
                MultiAddSamples(t, MultiAddRequest{1, 31, 6, "Soil", "S1", "0.5", "50", "1", "10"}, 60);
                d.SetTable(t);
                d.btnOk->click();
            });
            w.Preparation(1).tbnAutoDiluteSamp->trigger();
            SequenceSlot& seq = w.Sequences().Slot(1);
            ASSERT_EQ(seq.Grid.Cells(1, 3), "6");
            seq.Grid.setCells(1, 3, "22");
            seq.SeqModified = true;
            w.pgcMain->setCurrentIndex(1);
            w.pgcSeqRes->setCurrentIndex(0);
            dialogs.fileNames.enqueue(tmp.path() + "/moved.sqf");
            w.Slot(1).tbnSaveSequence->trigger();
            ASSERT_TRUE(QFile::exists(tmp.path() + "/moved.sqf"));
        }
        window.reset();
        link_.reset();
        TfrmTavorine& w = primed(method);
        w.pgcMain->setCurrentIndex(1);
        w.pgcSeqRes->setCurrentIndex(0);
        for (int i = 0; i < loads; ++i) {
            dialogs.fileNames.enqueue(tmp.path() + "/moved.sqf");
            w.ActionLoad->trigger();
        }
        w.Slot(1).SeqContext.ExecutedRows = [] { return 1; }; // the run measured row 1
        dialogs.shown.clear();
        sim_->clearCommands();
        onDialog<TfrmAutoDilute>([this](TfrmAutoDilute& d) {
            d.SetStandards({{"7", "25", {}, {}}});
            dialogs.answers.enqueue(MsgResult::No);
            d.btnOk->click();
            if (d.isVisible())
                d.btnClose->click();
        });
        w.Preparation(1).tbnAutoDiluteStds->trigger();
        EXPECT_GT(DispensedAt(sim_->commands(), 7), 0) << dialogs.texts().join("\n---\n").toStdString();
        EXPECT_EQ(DispensedAt(sim_->commands(), 22), 0);
        const TStringTable& g = w.Sequences().Slot(1).Grid;
        QList<QStringList> rows;
        for (int r = 1; r < g.RowCount() && !g.Rows(r).mid(1, 8).join("").isEmpty(); ++r)
            rows << g.Rows(r).mid(1, 5);
        EXPECT_EQ(rows, (QList<QStringList>{{"2", "1", "Cal", "25.00", "New Cal"},
                                            {"7", "1", "Cal", "25", "New Cal"},
                                            {"22", "1", "Cal", "40", ""},
                                            {"22", "1", "Sample", "Soil", "S1"}}))
            << dialogs.texts().join("\n---\n").toStdString();
        window.reset();
        link_.reset();
        QFile::remove(tmp.path() + "/moved.sqf");
        QFile::remove(PotRecordPath(1));
        dialogs.shown.clear();
        dialogs.answers.clear();
    }
}

} // namespace
} // namespace tav::test
