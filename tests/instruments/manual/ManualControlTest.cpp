/*
 * Drives the manual control page against a simulated analyser and checks three views of each
 * action: the commands the simulator received, the selection the page shows, and the state kept in
 * the instrument object. A test sets the model, opens the page, then clicks groups or presses set
 * buttons and spins the event loop until the expected state appears. Closing runs through a
 * stepwise restore, so a first close request is normally refused and a signal tells when a second
 * will be granted. Waits and limits are scaled through SerialTiming, so the checks compare ticks
 * and scaled times, not real seconds. The last test repeats this through the window and its radio
 * buttons.
 */
#include "instruments/analyser/AnalyserFixture.h"
#include "instruments/manual/ManualControl.h"
#include "instruments/manual/ManualControlDlg.h"
#include "instruments/widgets/RadioGroup.h"

#include <QDir>
#include <QPushButton>
#include <QRadioButton>

using namespace analysertest;

namespace {

using M = TManualControl;

class ManualPage : public AnalyserLine {
protected:
    void TearDown() override {
        // The page was built on *inst, so it goes before the base class cleans up. Left to the
        // member's destructor, it would outlive that clean-up.
        page.reset();
        AnalyserLine::TearDown();
    }
    // Opens the page on a model whose line is quiet.
    void openOn(AnalyserModel m, TTavorineType t, int firmware = 70) {
        // The model is set first because the page is built and opened on the instrument as it
        // stands. The ASSERT below leaves only this helper on failure, not the calling test.
        useModel(m, t, firmware);
        page = std::make_unique<M>(*inst);
        ASSERT_TRUE(page->open());
    }
    // Closes through the restore; returns the commands it sent.
    QList<QByteArray> closeAndWait() {
        // Earlier clicks and polls are dropped from the record, so the returned list holds only
        // what was sent from the close request on. The first request is refused because it starts
        // the restore; after closeAllowed the phase is Done and the same request succeeds.
        sim->clearReceived();
        bool allowed = false;
        QObject::connect(page.get(), &M::closeAllowed, [&] { allowed = true; });
        EXPECT_FALSE(page->requestClose());
        EXPECT_TRUE(spinUntil([&] { return allowed; }, 20000));
        EXPECT_EQ(page->phase(), M::Phase::Done);
        EXPECT_TRUE(page->requestClose());
        return sim->commands();
    }
    // The sim's commands, each only once it arrived after the previous command's
    // reply was taken: no two commands of the page overlap on the line.
    void expectOneAtATime(qint64 minGapMs) {
        // Compares arrival times of neighbouring commands since the last clearReceived(). With
        // fewer than two entries the loop checks nothing, so callers also check the command list
        // itself.
        const auto& r = sim->received();
        for (int i = 1; i < r.size(); ++i)
            EXPECT_GE(r[i].atMs - r[i - 1].atMs, minGapMs) << r[i - 1].command.constData() << " then " << r[i].command.constData();
    }
    std::unique_ptr<M> page;
};

// The instrument's ManualControlDlg pointer marks the page that is open. A refused page must leave
// that entry alone, and destroying the open page clears it.
TEST_F(ManualPage, OnlyOnePagePerAnalyserAndNoneWhileRunning) {
    openOn(AnalyserModel::Ostrel, mtOstrel);
    EXPECT_EQ(inst->ManualControlDlg, page.get());
    M second(*inst);
    EXPECT_FALSE(second.open());
    EXPECT_EQ(inst->ManualControlDlg, page.get());
    // The refused page still exists here, so the null pointer below shows that the entry belonged
    // to the opened page alone.
    page.reset();
    EXPECT_EQ(inst->ManualControlDlg, nullptr);

    // The entry is free again at this point, so the refusal below can come only from the running
    // state.
    inst->Running = true;
    M during(*inst);
    EXPECT_FALSE(during.open()) << "a run drives the analyser";
}

// The mode starts at 0, yet the page sends !B20 before its first query and then shows mode 2.
TEST_F(ManualPage, BrandolinPollsEveryReadBackInTurnAfterSendingEmission) {
    inst->FMode = 0;
    openOn(AnalyserModel::Brandolin, mtBrandolin);
    QList<float> primaries;
    QList<int> qs;
    QObject::connect(page.get(), &M::primaryShown, [&](float v) { primaries << v; });
    QObject::connect(page.get(), &M::qShown, [&](int v) { qs << v; });
    // Eight commands cover the opening !B20, one round of six queries and the next round's ?A,
    // which proves that the cycle wraps.
    EXPECT_TRUE(spinUntil([&] { return sim->commands().size() >= 8; }, 20000));
    page->requestClose(); // stops the polling
    // Only the first eight are compared, which keeps out anything the close request adds behind
    // them.
    const QList<QByteArray> cmds = sim->commands().mid(0, 8);
    EXPECT_EQ(cmds, (QList<QByteArray>{"!B20", "?A", "?K", "?J", "?F", "?C", "?Q", "?A"}));
    EXPECT_EQ(page->selected(M::gMode), 2);
    EXPECT_EQ(primaries.size(), 1);
    EXPECT_EQ(qs, QList<int>{1});
    // A poll goes out every 2 s on the time base, never on top of another.
    expectOneAtATime(SerialTiming::scaledMs(2000) - SerialTiming::ticksToMs(2));
}

// Three polls in a row are enough to show that the query does not move on to another read-back as
// it does on the Brandolin.
TEST_F(ManualPage, OtherModelsPollTheStatusOnly) {
    openOn(AnalyserModel::Corvath, mtCorvath);
    EXPECT_TRUE(spinUntil([&] { return sim->commands().size() >= 3; }, 20000));
    page->requestClose();
    EXPECT_EQ(sim->commands().mid(0, 3), (QList<QByteArray>{"?A", "?A", "?A"}));
}

TEST_F(ManualPage, NoPollingWhileDsrIsOff) {
    openOn(AnalyserModel::Ostrel, mtOstrel);
    port->peerSetDsr(false);
    // Waits two whole poll intervals plus 50 ms, so a poll that ignored DSR would have shown up in
    // the list.
    settle(int(SerialTiming::scaledMs(2000)) * 2 + 50);
    EXPECT_TRUE(sim->commands().isEmpty());
}

// The restore after the user changed pump, gases and valve: each change goes back
// in its own step, 500 ms apart, and the page closes after the fourteenth.
TEST_F(ManualPage, RestorePutsBackWhatThePageChangedStepByStep) {
    openOn(AnalyserModel::Ostrel, mtOstrel);
    inst->SetPump1rpm(50);
    // Saved at open: pump 1 at 50 %, gases off, gain and mode 0.
    page.reset();
    // The first page saved its state before the pump was set to 50, so a new one must be opened to
    // save that value. The old page had to go first, because a second page on the same analyser is
    // refused.
    page = std::make_unique<M>(*inst);
    ASSERT_TRUE(page->open());
    page->click(M::gPump1, 3);
    page->click(M::gAnalysisGas, 1);
    page->click(M::gSampleValve, 1);
    page->click(M::gGain, 2);
    // Clicks are sent one after another, so once the last one, the gain, shows its new index, the
    // three before it have been dealt with too.
    EXPECT_TRUE(spinUntil([&] { return page->selected(M::gGain) == 2; }, 5000));
    EXPECT_EQ(page->selected(M::gPump1), 3);
    EXPECT_EQ(page->selected(M::gAnalysisGas), 1);
    EXPECT_EQ(page->selected(M::gSampleValve), 1);

    QElapsedTimer t;
    t.start();
    const QList<QByteArray> restore = closeAndWait();
    // Pump 1 returns to 50 %: half of FF is 127.5, sent as 7F. The other three commands put back
    // the gas, the sample valve and the gain. Only four of the fourteen steps send anything here,
    // but the idle ones still take their tick, as the elapsed time below shows.
    EXPECT_EQ(restore, (QList<QByteArray>{"!J7F", "!G1L", "!G3L", "!B00"}));
    EXPECT_EQ(page->restoreStep(), 14);
    EXPECT_GE(t.elapsed(), 14 * SerialTiming::scaledMs(500) - 20) << "one step per 500 ms tick";
    EXPECT_EQ(inst->Pump1rpm(), 50);
    EXPECT_FALSE(inst->AnalysisGasPresent);
    EXPECT_EQ(inst->FSampleValve, 0);
    EXPECT_EQ(inst->FGain, 0);
}

TEST_F(ManualPage, CorvathRestoreClosesValvesCoolingAndHeater) {
    openOn(AnalyserModel::Corvath, mtCorvath);
    for (int g : {M::gValve1, M::gValve3, M::gCooling, M::gHeater})
        page->click(g, 1);
    EXPECT_TRUE(spinUntil([&] { return page->selected(M::gHeater) == 1; }, 5000));
    // The list is exact: groups that were not touched, such as the pumps, must send nothing during
    // the restore.
    EXPECT_EQ(closeAndWait(), (QList<QByteArray>{"!G4L", "!G6L", "!G0L", "!G7L"}));
    EXPECT_FALSE(inst->CorvValve1On || inst->CorvValve3On || inst->CoolingGasPresent || inst->HeaterOn);
}

// A silent analyser in the middle of the restore: each step waits its full
// time-out, no tick starts another step meanwhile, and the page cannot close
// while a step waits; the restore goes on and the page closes after the last step.
TEST_F(ManualPage, SilentAnalyserMidRestoreKeepsOneCommandAtATime) {
    openOn(AnalyserModel::Corvath, mtCorvath);
    for (int g : {M::gPump1, M::gPump2})
        page->click(g, 3);
    for (int g : {M::gDryerGas, M::gValve2})
        page->click(g, 1);
    EXPECT_TRUE(spinUntil([&] { return page->selected(M::gValve2) == 1; }, 5000));
    sim->clearReceived();
    bool allowed = false;
    QObject::connect(page.get(), &M::closeAllowed, [&] { allowed = true; });
    EXPECT_FALSE(page->requestClose());
    // Pump 1 is put back, then the analyser falls silent.
    EXPECT_TRUE(spinUntil([&] { return sim->commands().size() == 1; }, 5000));
    // From here on commands are still recorded but get no reply, so each following step can end
    // only by its time-out.
    sim->setSilent(true);
    // Looked at from inside the silent step's wait.
    int closeTries = 0;
    // The page is the context object, so this connection and the timer inside it end with the
    // page.
    QObject::connect(sim.get(), &AnalyserSim::commandReceived, page.get(), [&](const QByteArray& cmd) {
        if (cmd != "!K7F")
            return;
        // Ten ticks after the command arrived lies well inside the 54 ticks the step waits, so the
        // close request meets a busy page.
        QTimer::singleShot(int(SerialTiming::ticksToMs(10)), page.get(), [&] {
            ++closeTries;
            EXPECT_TRUE(page->busy());
            EXPECT_FALSE(page->requestClose()) << "a step is waiting for its reply";
        });
    });
    // The silence lasts until the fourth command has arrived. That leaves two full waits to
    // measure, from the second arrival to the third and from the third to the fourth.
    EXPECT_TRUE(spinUntil([&] { return sim->commands().size() == 4; }, 20000));
    sim->setSilent(false);
    EXPECT_TRUE(spinUntil([&] { return allowed; }, 20000));
    EXPECT_EQ(sim->commands(), (QList<QByteArray>{"!J7F", "!K7F", "!G2L", "!G5L"}));
    // The silent steps took their whole wait each, and nothing was sent inside one.
    const auto& r = sim->received();
    EXPECT_GE(r[2].atMs - r[1].atMs, SerialTiming::ticksToMs(54) - 2);
    EXPECT_GE(r[3].atMs - r[2].atMs, SerialTiming::ticksToMs(54) - 2);
    EXPECT_EQ(page->restoreStep(), 14);
    // Proves that the check inside the wait really ran, since its expectations would otherwise be
    // skipped unnoticed. It also shows that !K7F was sent once and not repeated after the
    // time-out.
    EXPECT_EQ(closeTries, 1);
    EXPECT_TRUE(errors.contains(Event{tvSetSpeedPump, false}));
}

TEST_F(ManualPage, ClicksDuringACommandAreSentAfterItsReply) {
    openOn(AnalyserModel::Ostrel, mtOstrel);
    // The division by tickMs() cancels the test's time base: 20 ticks times 55 gives 1100 whatever
    // the tick length. The gap check at the end asks for 18 ticks, two fewer than the delay aimed
    // at.
    sim->setLateMs(int(SerialTiming::ticksToMs(20) * 55 / SerialTiming::tickMs()));
    // Only the next !J command is answered late; the !K that follows gets its normal reply.
    sim->failNext(AnalyserSim::Fault::Late, 1, "!J");
    // The second click lands while the first waits for its late reply.
    QTimer::singleShot(int(SerialTiming::ticksToMs(5)), [&] { page->click(M::gPump2, 2); });
    page->click(M::gPump1, 3);
    EXPECT_TRUE(spinUntil([&] { return page->selected(M::gPump2) == 2; }, 5000));
    // Index 3 goes out as FF and index 2 as 7F. The order shows that the second click was held
    // back, not lost or sent into the first one's wait.
    EXPECT_EQ(sim->commands(), (QList<QByteArray>{"!JFF", "!K7F"}));
    EXPECT_EQ(page->selected(M::gPump1), 3);
    EXPECT_TRUE(errors.isEmpty());
    expectOneAtATime(SerialTiming::ticksToMs(18));
}

// A refused or unanswered command leaves the group on the analyser's state.
TEST_F(ManualPage, UnconfirmedCommandsLeaveTheRealState) {
    struct Case {
        const char* name;
        int group;
        int index;
        QByteArray prefix;
    };
    // Each index has to differ from what the group shows beforehand, otherwise an unchanged
    // selection would prove nothing.
    const Case cases[] = {
        {"gas", M::gAnalysisGas, 1, "!G1"}, {"pump", M::gPump1, 3, "!J"}, {"valve", M::gSampleValve, 1, "!G3"},
        {"gain", M::gGain, 2, "!B"},        {"heater", M::gHeater, 1, "!G7"},
    };
    openOn(AnalyserModel::Corvath, mtCorvath);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = page->selected(c.group);
        sim->failNext(AnalyserSim::Fault::Dropped, 1, c.prefix);
        int changes = 0;
        auto conn = QObject::connect(page.get(), &M::stateChanged, [&] { ++changes; });
        page->click(c.group, c.index);
        // An idle page alone is not enough, as it may not have started the command yet. The state
        // change is signalled even when the command fails, so both together mark its end.
        EXPECT_TRUE(spinUntil([&] { return changes > 0 && !page->busy(); }, 5000));
        // The handler refers to a counter local to this pass of the loop, so it must be
        // disconnected before the pass ends.
        QObject::disconnect(conn);
        EXPECT_EQ(page->selected(c.group), before);
    }
    EXPECT_FALSE(inst->AnalysisGasPresent);
    EXPECT_FALSE(inst->HeaterOn);
}

// Both models are configured with a limit of 2, but the Keldermont page puts its own constant in
// place of it while open.
TEST_F(ManualPage, HeaterSwitchesItselfOffAfterTheLimit) {
    struct Case {
        const char* name;
        AnalyserModel model;
        TTavorineType type;
        int group;
        QByteArray off;
        int limit;
    };
    const Case cases[] = {
        {"Corvath", AnalyserModel::Corvath, mtCorvath, M::gHeater, "!G7L", 2},
        {"Keldermont", AnalyserModel::KD, mtKD, M::gHeatTrap1, "!G0L", M::kKeldermontHeatMax},
    };
    // A one-millisecond tick shortens the scaled limits, so the test need not wait whole seconds
    // for the heater.
    SerialTiming::setTickMs(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case and before the page opens, because opening may replace the value
        // and the check after page.reset() expects 2 back.
        inst->SetHeatMax(2);
        openOn(c.model, c.type);
        EXPECT_EQ(page->heatLimitSeconds(), c.limit);
        page->click(c.group, 1);
        EXPECT_TRUE(spinUntil([&] { return page->selected(c.group) == 1; }, 5000));
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(spinUntil([&] { return page->selected(c.group) == 0; }, 10000));
        // The clock starts only once the heater is seen on, a little after the page's own count
        // began; the 30 ms allow for that.
        EXPECT_GE(t.elapsed(), SerialTiming::scaledMs(c.limit * 1000) - 30);
        EXPECT_TRUE(sim->commands().contains(c.off));
        page.reset();
        EXPECT_EQ(inst->HeatMax(), 2) << "the configured limit comes back when the page closes";
        sim->clearReceived();
    }
}

TEST_F(ManualPage, KeldermontRestoreSwitchesTheTrapHeaterOff) {
    // A value different from the page's constant, so that both the replacement at open and the
    // return after the page is destroyed can be seen.
    inst->SetHeatMax(4);
    openOn(AnalyserModel::KD, mtKD);
    EXPECT_EQ(inst->HeatMax(), M::kKeldermontHeatMax);
    page->click(M::gArgon, 0);
    page->click(M::gHeatTrap1, 1);
    EXPECT_TRUE(spinUntil([&] { return page->selected(M::gHeatTrap1) == 1; }, 5000));
    // Argon is not put back; the trap heater is.
    EXPECT_EQ(closeAndWait(), (QList<QByteArray>{"!G0L"}));
    page.reset();
    EXPECT_EQ(inst->HeatMax(), 4);
}

TEST_F(ManualPage, DsrOffClosesAtOnceButNotInsideACommand) {
    openOn(AnalyserModel::Ostrel, mtOstrel);
    // With the line gone there is nobody to restore: the first close request is granted at once
    // and the phase goes straight to Done.
    port->peerSetDsr(false);
    settle();
    EXPECT_TRUE(page->requestClose());
    EXPECT_EQ(page->phase(), M::Phase::Done);

    page.reset();
    port->peerSetDsr(true);
    settle();
    page = std::make_unique<M>(*inst);
    ASSERT_TRUE(page->open());
    // Without a reply the pump command waits its full time-out, which leaves room for the DSR drop
    // at 5 ticks and the close attempt at 15.
    sim->setSilent(true);
    bool allowed = false;
    QObject::connect(page.get(), &M::closeAllowed, [&] { allowed = true; });
    sim->clearReceived();
    // The click's command waits its full time-out; the line drops inside that wait.
    QTimer::singleShot(0, [&] { page->click(M::gPump2, 3); });
    QTimer::singleShot(int(SerialTiming::ticksToMs(5)), [&] { port->peerSetDsr(false); });
    QTimer::singleShot(int(SerialTiming::ticksToMs(15)), [&] {
        EXPECT_TRUE(page->busy());
        EXPECT_FALSE(page->requestClose()) << "the pump command still waits";
    });
    // Nobody asks again after the refusal at 15 ticks. The page remembers the request and signals
    // closeAllowed by itself when the command's wait is over.
    EXPECT_TRUE(spinUntil([&] { return allowed; }, 10000));
    EXPECT_TRUE(page->requestClose());
    // The pump command stands alone: with DSR off no restore command follows it.
    EXPECT_EQ(sim->commands(), QList<QByteArray>{"!KFF"});
}

TEST_F(ManualPage, AtomicAbsorptionGainListShowsNoSelectionAndSendsTheIndex) {
    inst->FMode = 0;
    inst->FGain = 1;
    openOn(AnalyserModel::AtomicAbsorption, mtAtomicAbsorption);
    // The instrument has gain 1 and mode 0, yet both groups show -1, no selection, until the user
    // clicks one.
    EXPECT_EQ(page->selected(M::gGain), -1);
    EXPECT_EQ(page->selected(M::gMode), -1);
    page->click(M::gGain, 2);
    EXPECT_TRUE(spinUntil([&] { return page->selected(M::gGain) == 2; }, 5000));
    EXPECT_EQ(sim->commands(), QList<QByteArray>{"!B80"});
}

TEST_F(ManualPage, FailedSetButtonStopsPollingUntilARadioClick) {
    openOn(AnalyserModel::Brandolin, mtBrandolin);
    EXPECT_TRUE(page->modulation());
    // The command sent at opening must be finished first, so that the set button is pressed on an
    // idle page.
    EXPECT_TRUE(spinUntil([&] { return !page->busy(); }, 5000));
    sim->failNext(AnalyserSim::Fault::Dropped, 1, "!F");
    page->pressSet(M::sbFrequency, 60);
    // 60 is sent as two hexadecimal digits, 3C. Waiting for the command as well as for idle avoids
    // passing before it has gone out.
    EXPECT_TRUE(spinUntil([&] { return !page->busy() && sim->commands().contains("!F3C"); }, 5000));
    EXPECT_FALSE(page->setEnabled(M::sbFrequency));
    EXPECT_FALSE(page->polling());
    // Cleared so that polls sent before the failure do not count; the wait below is longer than
    // one poll interval.
    sim->clearReceived();
    settle(SerialTiming::scaledMs(2000) + 50);
    EXPECT_TRUE(sim->commands().isEmpty()) << "no polling after the failed set";

    page->click(M::gPump1, 1);
    EXPECT_TRUE(spinUntil([&] { return sim->commands().contains("?A"); }, 10000));
    EXPECT_TRUE(page->polling());

    // The counterpart to the failed set: once !Q03 is answered the button is enabled again and
    // polling goes on.
    page->pressSet(M::sbQ, 3);
    EXPECT_TRUE(spinUntil([&] { return sim->commands().contains("!Q03") && page->setEnabled(M::sbQ); }, 10000));
    EXPECT_TRUE(page->polling());
}

// ---- The window -----------------------------------------------------------

class ManualPageWindow : public ManualPage {};

TEST_F(ManualPageWindow, ShowsThePageOfEachModelAndRefusesToCloseUntilRestored) {
    struct Case {
        const char* name;
        AnalyserModel model;
        TTavorineType type;
    };
    const Case cases[] = {{"Brandolin", AnalyserModel::Brandolin, mtBrandolin},
                          {"Corvath", AnalyserModel::Corvath, mtCorvath},
                          {"Keldermont", AnalyserModel::KD, mtKD},
                          {"AtomicAbsorption", AnalyserModel::AtomicAbsorption, mtAtomicAbsorption}};
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The window title is built from this hint, so it is set before the window is created.
        inst->Hint = QStringLiteral("Instrument 1");
        openOn(c.model, c.type);
        {
            // The window refers to the page, so it lives in an inner block and is gone before
            // page.reset().
            TManualControlDlg dlg(*page);
            dlg.show();
            EXPECT_EQ(dlg.windowTitle(), "Instrument 1- Manual Control Page");
            EXPECT_EQ(dlg.gbxCorvath->isVisible(), c.type == mtCorvath);
            EXPECT_EQ(dlg.gbxBrandolin->isVisible(), c.type == mtBrandolin);
            EXPECT_EQ(dlg.pnlKD->isVisible(), c.type == mtKD);
            if (c.type == mtAtomicAbsorption) {
                EXPECT_EQ(dlg.group(M::gGain)->items(), (QStringList{"1", "3", "10", "30"}));
                EXPECT_EQ(dlg.group(M::gMode)->items(), (QStringList{"Absorption", "Reference", "Transmission Loss"}));
                EXPECT_EQ(dlg.group(M::gGain)->itemIndex(), -1);
            }
            // A user's click on a radio button reaches the analyser.
            if (c.type != mtKD) {
                dlg.group(M::gPump1)->button(3)->click();
                EXPECT_TRUE(spinUntil([&] { return page->selected(M::gPump1) == 3; }, 5000));
                EXPECT_EQ(dlg.group(M::gPump1)->itemIndex(), 3);
            }
            settle(50);
            dlg.grab().save(dir + QStringLiteral("/manual_%1.png").arg(QString::fromLatin1(c.name)));
            // The window refuses this close and stays up with its groups disabled while the
            // restore runs. It is not closed a second time here; it goes away by itself once the
            // restore is done.
            dlg.close();
            EXPECT_TRUE(dlg.isVisible()) << "closing starts the restore";
            EXPECT_TRUE(dlg.Panel1->isVisible());
            EXPECT_FALSE(dlg.group(M::gGain)->isEnabled());
            // Three of the fourteen restore ticks pass, so the picture taken next shows the window
            // in the middle of closing.
            settle(int(SerialTiming::scaledMs(500)) * 3);
            if (c.type == mtBrandolin)
                dlg.grab().save(dir + QStringLiteral("/manual_closing.png"));
            EXPECT_TRUE(spinUntil([&] { return !dlg.isVisible(); }, 20000));
        }
        page.reset();
        sim->clearReceived();
    }
}

} // namespace
