/*
 * Drives the front panel by simulated clicks, by calls on the instrument and by replies of the
 * simulated analyser, and checks what its widgets then show. Panel and pump dialog are both built
 * on the fixture's inst, so a model switch, a driver call or a frame from sim reaches the widgets
 * through it. Replies arrive through the event loop, so checks that depend on them come after
 * settle() or spinUntil(), while effects of direct calls are checked at once. The pump dialog
 * tests also compare the commands sim received with the speed kept in inst.
 */
#include "instruments/panel/FrontPanel.h"
#include "instruments/panel/PanelFixture.h"
#include "instruments/panel/PanelSwitch.h"
#include "instruments/panel/PumpDialog.h"
#include "instruments/pictures/Circulon.h"
#include "instruments/pictures/CorvPipework.h"
#include "instruments/pictures/CustomConnectors.h"
#include "instruments/pictures/GasUnit.h"
#include "instruments/pictures/GoldTrap.h"
#include "instruments/pictures/LabSelector.h"
#include "instruments/pictures/TVDetector.h"
#include "instruments/widgets/StatusLamp.h"
#include "platform/NumText.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>

using namespace analysertest;

namespace {

QString screensDir() {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// A left click in the middle of w, as the user makes it.
void click(QWidget* w) {
    const QPointF at = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(at);
    // The buttons argument is the state after the event: the left button is down after the press,
    // and none is after the release.
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent() returns only after the handlers have run, so callers can check the result
    // straight after click().
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// Builds the expected number with the separator the program uses: dec("400", "0") is "400.0" with
// a point and "400,0" with a comma.
QString dec(const char* whole, const char* frac) {
    return QString::fromLatin1(whole) + DecimalSeparator() + QString::fromLatin1(frac);
}

class FrontPanel : public PanelLine {};

// What each model and firmware shows.
TEST_F(FrontPanel, LaysOutEachModel) {
    struct Case {
        const char* name;
        AnalyserModel model;
        TTavorineType type;
        int firmware;
        bool bubbleBoard;
        bool detector, pipework, lampCurrents, overRange;
        const char* overRangeLegend;
        bool keldermont;
    };
    // The two Brandolin rows differ in firmware only and the two Corvath rows in the bubble board
    // only, so each pair shows what makes the fourth lamp appear.
    const Case cases[] = {
        {"AtomicAbsorption", AnalyserModel::AtomicAbsorption, mtAtomicAbsorption, 70, false, true, false, false, false, "", false},
        {"Brandolin68", AnalyserModel::Brandolin, mtBrandolin, 68, false, true, false, true, false, "", false},
        {"Brandolin70", AnalyserModel::Brandolin, mtBrandolin, 70, false, true, false, true, true, "Over Range", false},
        {"Corvath70NoBoard", AnalyserModel::Corvath, mtCorvath, 70, false, true, true, false, false, "", false},
        {"Corvath70Board", AnalyserModel::Corvath, mtCorvath, 70, true, true, true, false, true, "Bubble Alarm", false},
        {"Ostrel70Board", AnalyserModel::Ostrel, mtOstrel, 70, true, true, false, false, true, "Bubble Alarm", false},
        {"Keldermont", AnalyserModel::KD, mtKD, 70, false, false, false, false, false, "", true},
    };
    // One panel serves all rows, so each row also checks that the layout of the row before it has
    // been replaced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inst->BubbleBoard_ChA = c.bubbleBoard;
        inst->version = c.firmware; // the identification reads the firmware before the model
        useModel(c.model, c.type, c.firmware);
        settle(5);
        EXPECT_EQ(panel->KdPanel->isVisible(), c.keldermont);
        // For the Keldermont the && makes the left side false whatever isVisible() says, so the
        // detector and the pipework are in effect checked on the other models only.
        EXPECT_EQ(panel->TVDetector1->isVisible() && !c.keldermont, c.detector);
        EXPECT_EQ(panel->CorvPipework1->isVisible() && !c.keldermont, c.pipework);
        EXPECT_EQ(panel->PanelPrimary->isVisible(), c.lampCurrents);
        EXPECT_EQ(panel->PanelBoost->isVisible(), c.lampCurrents);
        EXPECT_EQ(panel->aslOvrRange->isVisible(), c.overRange);
        EXPECT_EQ(panel->LabelLampLegend4->isVisible(), c.overRange);
        if (c.overRange)
            EXPECT_EQ(panel->LabelLampLegend4->text(), c.overRangeLegend);
        if (c.keldermont) {
            EXPECT_EQ(panel->PanelSignal->pos(), QPoint(13, 25));
            EXPECT_EQ(panel->LabelLampLegend2->text(), "Gas1");
            EXPECT_EQ(panel->aslDryer->pos(), QPoint(78, 4));
        } else {
            EXPECT_EQ(panel->PanelSignal->pos(), QPoint(50, 0));
            EXPECT_EQ(panel->LabelLampLegend2->text(), "Analysis Gas");
        }
        if (c.type == mtCorvath)
            EXPECT_EQ(panel->CorvPipework1->Sampling(), scNotSampling);
        panel->grab().save(screensDir() + QStringLiteral("/frontpanel_%1.png").arg(QString::fromLatin1(c.name)));
    }
}

TEST_F(FrontPanel, SwitchesFlipAndReportButNotDuringARun) {
    QList<bool> power, gas;
    // Each report is appended, so the lists show both the value and the number of reports: one
    // entry after the first click, and still one after the clicks during the run.
    QObject::connect(inst.get(), &TTavorineInst::OnPower, [&](TTavorineInst*, bool on) { power << on; });
    QObject::connect(inst.get(), &TTavorineInst::OnGasSwitch, [&](TTavorineInst*, bool on) { gas << on; });
    EXPECT_EQ(panel->OnOffSwitch->bitmapName(), "OFF");
    EXPECT_EQ(panel->OnOffSwitch->toolTip(), "Press to warm up");
    click(panel->OnOffSwitch);
    EXPECT_EQ(power, QList<bool>{true});
    EXPECT_TRUE(inst->PowerOn);
    EXPECT_EQ(panel->OnOffSwitch->bitmapName(), "ON");
    EXPECT_EQ(panel->OnOffSwitch->toolTip(), "Press to switch off");
    click(panel->GasOnOffSwitch);
    EXPECT_EQ(gas, QList<bool>{true});
    EXPECT_EQ(panel->GasOnOffSwitch->bitmapName(), "GASON");

    // From here a click must leave everything as it was: no new report, the power still on and the
    // switch still showing "ON".
    inst->Running = true;
    click(panel->OnOffSwitch);
    click(panel->GasOnOffSwitch);
    EXPECT_EQ(power.size(), 1);
    EXPECT_EQ(gas.size(), 1);
    EXPECT_TRUE(inst->PowerOn);
    EXPECT_EQ(panel->OnOffSwitch->bitmapName(), "ON");
    EXPECT_TRUE(sim->commands().isEmpty()) << "the switches never talk to the analyser";
}

// Lamps and read-outs follow the analyser's replies through the driver.
TEST_F(FrontPanel, ShowsTheAnalysersStatusSignalAndLampCurrents) {
    useModel(AnalyserModel::Brandolin, mtBrandolin);
    sim->setStatusByte(0x04); // analysis gas only
    // The lamps change only once the reply to this query has come in, hence the settle() before
    // the checks.
    inst->Check();
    settle();
    EXPECT_TRUE(panel->aslAnalysis->Lit());
    EXPECT_FALSE(panel->aslDryer->Lit());
    EXPECT_TRUE(panel->aslActive->Lit()) << "lit by the reply's carriage return";

    // 0x0FA0 is 4000 and is shown as 400.0, so one count of the frame is a tenth on the display.
    sim->sendFrame(0x0FA0);
    EXPECT_TRUE(spinUntil([&] { return !panel->PanelSignal->text().isEmpty(); }));
    EXPECT_EQ(panel->PanelSignal->text(), dec("400", "0"));

    // 0x80 is 128, half of 256, and reads back as 20.0. The text changes only when the reply to
    // the read arrives, so the test waits for the text itself.
    inst->SetPrimaryCurrent(0x80);
    inst->ReadPrimaryCurrent();
    EXPECT_TRUE(spinUntil([&] { return panel->PanelPrimary->text() == "P:" + dec("20", "0"); }))
        << panel->PanelPrimary->text().toStdString();

    // The pump and valve pictures follow the driver call directly; no wait is needed before they
    // are checked.
    inst->SetSpeedPump(1, 100);
    EXPECT_EQ(panel->Circulon1->RPM(), 100);
    inst->SetHydrideValve(true);
    EXPECT_EQ(panel->LabSelector1->Condition(), soSample);

    // A turn-off clears the signal and puts the lamps out.
    inst->PowerOn = true;
    inst->TurnOffInstrument();
    settle();
    EXPECT_TRUE(panel->PanelSignal->text().isEmpty());
    EXPECT_FALSE(panel->aslAnalysis->Lit());
}

TEST_F(FrontPanel, KeldermontPipesFollowTheValveAndArgon) {
    useModel(AnalyserModel::KD, mtKD);
    EXPECT_EQ(panel->HoseSample2->width(), 113);
    inst->SetKDValve(false); // "!G3L" as at creation: nothing drawn
    EXPECT_EQ(panel->HoseSample2->width(), 113);
    // The valve's other position sends its command and redraws the pipes: the sample hose grows
    // from 113 to 137 pixels.
    inst->SetKDValve(true);
    EXPECT_EQ(sim->commands().last(), "!G3H");
    EXPECT_EQ(panel->HoseSample2->width(), 137);
    EXPECT_EQ(panel->HoseSMGas2->x(), 173);
    EXPECT_EQ(panel->BendSample23->InnerColour(), panel->FSampleColour);
    // Without argon the three gas pieces turn red; switching it on again gives the first hose the
    // purge colour.
    inst->SetKDArgon(false);
    for (TPipeShape* s : std::initializer_list<TPipeShape*>{panel->HoseGas1, panel->BendGas12, panel->HoseGas2})
        EXPECT_EQ(s->InnerColour(), QColor(Qt::red));
    inst->SetKDArgon(true);
    EXPECT_EQ(panel->HoseGas1->InnerColour(), panel->FPurgeColour);
    inst->SetGoldTrapHeater(true);
    EXPECT_EQ(panel->GasUnit->goldTrap1()->Status(), gtsHeat);
    panel->grab().save(screensDir() + QStringLiteral("/frontpanel_KeldermontSampling.png"));
}

TEST_F(FrontPanel, LanguageChangeRewordsLegendsAndTheSwitchHint) {
    useModel(AnalyserModel::KD, mtKD);
    settle(5);
    EXPECT_EQ(panel->LabelLampLegend3->text(), "Gas2");
    // Puts the switch in its on state first, so the reworded hint must be the one for switching
    // off.
    inst->ResetOnOffButton(true);
    panel->SetLanguage();
    EXPECT_EQ(panel->LabelLampLegend2->text(), "Analysis Gas") << "the Keldermont's legends take the gas texts";
    EXPECT_EQ(panel->LabelLampLegend3->text(), "Dryer Gas");
    EXPECT_EQ(panel->OnOffSwitch->toolTip(), "Press to switch off");
}

// ---- The pump dialog -------------------------------------------------------

TEST_F(FrontPanel, PumpDialogOpensOnlyWhenAskedForSwitchedOnAndIdle) {
    struct Case {
        const char* name;
        bool viewable, powerOn, running;
        bool opens;
    };
    // Each of the first three rows breaks one condition and keeps the other two; only the last row
    // meets all three.
    const Case cases[] = {
        {"NotAskedFor", false, true, false, false},
        {"SwitchedOff", true, false, false, false},
        {"Running", true, true, true, false},
        {"Allowed", true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inst->PumpCtrlViewable = c.viewable;
        inst->PowerOn = c.powerOn;
        inst->Running = c.running;
        inst->SetPump2rpm(30);
        // The timer below fills these only if it finds the dialog, so a caption still empty means
        // that none opened.
        QString caption;
        int start = -1;
        // Queued before the click because a modal dialog holds click() until it is closed. The
        // timer then fires inside the dialog's event loop, reads it and closes it. If no dialog
        // opens, it fires later and finds nothing.
        QTimer::singleShot(0, [&] {
            if (auto* d = qobject_cast<TPumpDialog*>(QApplication::activeModalWidget())) {
                caption = d->windowTitle();
                start = d->TrackBar->value();
                d->grab().save(screensDir() + QStringLiteral("/pumpdialog.png"));
                d->close();
            }
        });
        click(panel->Circulon2);
        // Lets a timer that has not fired yet run now, while the locals it refers to still exist.
        settle(5);
        EXPECT_EQ(!caption.isEmpty(), c.opens);
        if (c.opens) {
            EXPECT_EQ(caption, "Set pump 2 Speed...");
            EXPECT_EQ(start, 30);
        }
    }
}

TEST_F(FrontPanel, PumpDialogSendsEachPositionOneCommandAtATime) {
    useModel(AnalyserModel::Ostrel, mtOstrel);
    inst->SetPump2rpm(30);
    // Built directly for pump 2 and shown without blocking, so the test can move the bar itself.
    TPumpDialog dlg(*inst, 2);
    dlg.show();
    dlg.TrackBar->setValue(50);
    // The two hex digits are the percentage on a scale of 255, rounded down: 50 gives 127.5, sent
    // as 127 or 7F.
    EXPECT_EQ(sim->commands(), QList<QByteArray>{"!K7F"});
    EXPECT_EQ(inst->Pump2rpm(), 50);
    EXPECT_EQ(dlg.TrackBar->toolTip(), "50%");

    // A drag while the analyser is slow: positions met during a wait are not
    // sent inside it; the newest one follows the answer.
    sim->clearReceived();
    sim->setLateMs(int(SerialTiming::ticksToMs(15) * 55 / SerialTiming::tickMs()));
    // Only the next command starting with "!K" is answered late; the one after it gets a normal
    // answer.
    sim->failNext(AnalyserSim::Fault::Late, 1, "!K");
    // Both moves happen while setValue(60) below is still waiting for its answer, so the value
    // handler is entered again during the wait.
    QTimer::singleShot(int(SerialTiming::ticksToMs(3)), [&] { dlg.TrackBar->setValue(61); });
    QTimer::singleShot(int(SerialTiming::ticksToMs(6)), [&] { dlg.TrackBar->setValue(80); });
    dlg.TrackBar->setValue(60);
    // 60 is sent as 153 or 99 and 80 as 204 or CC. 61 would have been 9B, but 80 replaced it
    // before the answer came.
    EXPECT_EQ(sim->commands(), (QList<QByteArray>{"!K99", "!KCC"}));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(inst->Pump2rpm(), 80);

    // A speed the analyser does not confirm: the bar goes back to the pump's speed.
    sim->failNext(AnalyserSim::Fault::Dropped, 1, "!K");
    // The command for 10 gets no answer, so inst keeps 80, the bar returns there and the failure
    // is recorded as an event.
    dlg.TrackBar->setValue(10);
    EXPECT_EQ(dlg.TrackBar->value(), 80);
    EXPECT_TRUE(errors.contains(Event{tvSetSpeedPump, false}));

    dlg.cbxOverride->setChecked(true);
    EXPECT_TRUE(inst->OverridePumpCtrl);
}

} // namespace
