/*
 * Checks the Keldermont and Ravelock windows, the chart recorder with its editor, and the frame
 * that opens module windows, with simulators on fake serial ports. A test sets a control or calls
 * the poll, the form writes a command, the simulator logs and answers it, and the test compares
 * the log, the controls and the collected dialogs. Poll queries begin with a question mark and
 * land in the same log, so sets() filters them out where only commands matter. The chart tests use
 * a clock that moves only when the test advances it, but replies still need the event loop to
 * turn.
 */
#include "ModuleFixture.h"
#include "platform/serial/ComPorts.h"
#include "service/MDIFrame.h"
#include "service/modules/MDI37650.h"
#include "service/modules/MDIOnline.h"
#include "service/modules/MDImleDilutor.h"
#include "sim/common/SimRegistry.h"
#include "sim/modules/DilutorSim.h"
#include "sim/modules/PumpSim.h"
#include "service/RadioGroup.h"
#include "service/TavorineInstCtrlPan.h"
#include "service/modules/MDIKeldermont.h"
#include "service/modules/MDIRavelock.h"
#include "sim/modules/ModuleSim.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QToolBar>
#include <QValueAxis>

#include <cmath>

#include <functional>
#include <memory>

namespace {

using namespace tav;
using namespace tav::svc;
using namespace modtest;

// Fits a form that is built from a parent and a port and works with ModuleSim. The same rig then
// serves both windows, and only the form type changes.
template <class Frm>
struct Rig {
    Rig() {
        port = new FakeSerialPort;
        link = std::make_unique<sim::FakeLink>(*port);
        sim = std::make_unique<sim::ModuleSim>(*link);
        frm = new Frm(nullptr, port);
        frm->setAttribute(Qt::WA_DeleteOnClose, false);
        port->open();
    }
    // The form is deleted here, before the members go, so it does not outlive the simulator and
    // link at the far end of its port.
    ~Rig() { delete frm; }
    FakeSerialPort* port;
    std::unique_ptr<sim::FakeLink> link;
    std::unique_ptr<sim::ModuleSim> sim;
    Frm* frm;
};

class TrapModules : public ModuleLine {};

// What was sent apart from the poll's queries.
QList<QByteArray> sets(const sim::ModuleSim& sim) {
    QList<QByteArray> out;
    for (const QByteArray& c : sim.commands())
        if (!c.startsWith('?'))
            out << c;
    return out;
}

TEST_F(TrapModules, KeldermontCommandTable) {
    using F = TKeldermontFrm;
    // Setting an index from code sends a command just as a click would, index 0 in a new window
    // included. Argon runs opposite to the heat, cool and flush groups: index 1 sends L and index
    // 0 sends H.
    const QList<QPair<std::function<void(F&)>, QByteArray>> cases = {
        {[](F& f) { f.rgGain->SetItemIndex(3); }, "!BC0"},
        {[](F& f) { f.rgMode->SetItemIndex(2); }, "!B20"},
        {[](F& f) { f.rgBlockValve->SetItemIndex(1); }, "!G6H"},
        {[](F& f) { f.rgArgon->SetItemIndex(1); }, "!G2L"},
        {[](F& f) { f.rgArgon->SetItemIndex(0); }, "!G2H"},
        {[](F& f) { f.rgTrap1Heat->SetItemIndex(1); }, "!G0H"},
        {[](F& f) { f.rgTrap1Cool->SetItemIndex(1); }, "!G5H"},
        {[](F& f) { f.rgTrap1Flush->SetItemIndex(1); }, "!G3H"},
        {[](F& f) { f.rgTrap2Heat->SetItemIndex(1); }, "!G7H"},
        {[](F& f) { f.rgTrap2Cool->SetItemIndex(0); }, "!G1L"},
        {[](F& f) { f.rgTrap2Flush->SetItemIndex(1); }, "!G4H"},
        {[](F& f) { f.btnSerialTest->click(); }, "!None"},
    };
    for (const auto& c : cases) {
        // A new window for each row keeps earlier commands and running heater timers out of the
        // log, which must hold exactly one command.
        Rig<F> rig;
        c.first(*rig.frm);
        // Leaves time for a surplus command or a late dialog to appear before the checks.
        spinFor(10);
        EXPECT_EQ(sets(*rig.sim), QList<QByteArray>{c.second});
        EXPECT_TRUE(dialogs.texts().isEmpty()) << c.second.toStdString();
        // Sending a command must leave the poll running.
        EXPECT_TRUE(rig.frm->Timer1.isActive()) << c.second.toStdString();
    }
}

TEST_F(TrapModules, KeldermontResetPollInputsAndGasAlarm) {
    Rig<TKeldermontFrm> rig;
    // Only the first command that starts with !Z goes unanswered; the !G00 after it is answered as
    // usual.
    rig.sim->failNext(sim::ModuleSim::Fault::Silent, 1, "!Z");
    EXPECT_FALSE(rig.frm->ResetInstrument());
    EXPECT_EQ(rig.sim->commands(), (QList<QByteArray>{"!Z00", "!G00"})); // "!G00" also after a failed reset
    // From here only the explicit PollTick calls may query, or the exact list below would depend
    // on timing.
    rig.frm->Timer1.stop();
    rig.sim->clearCommands();
    // The inputs are active low: 0xFE has only bit 0 clear, so ast[0] lights and the other seven
    // stay dark. The alarm byte is active high, with gas 1 on 0x08 and gas 2 on 0x04.
    rig.sim->setByte('D', 0xFE);
    rig.sim->setByte('A', 0x08); // gas 1 alarm
    for (int i = 0; i < 4; ++i) {
        rig.frm->PollTick();
        spinFor(10);
    }
    // The poll asks for one byte per tick and alternates between D and A.
    EXPECT_EQ(rig.sim->commands(), (QList<QByteArray>{"?D", "?A", "?D", "?A"}));
    ASSERT_TRUE(spinUntil([&] { return rig.frm->astGas1->Lit(); }, 3000));
    EXPECT_FALSE(rig.frm->astGas2->Lit());
    EXPECT_TRUE(rig.frm->ast[0]->Lit());
    for (int i = 1; i < 8; ++i)
        EXPECT_FALSE(rig.frm->ast[i]->Lit()) << i;
    rig.sim->setByte('A', 0x04);
    // Two ticks are needed because of the alternation: the first asks for D and only the second
    // fetches the changed alarm byte.
    rig.frm->PollTick();
    rig.frm->PollTick();
    ASSERT_TRUE(spinUntil([&] { return rig.frm->astGas2->Lit(); }, 3000));
    EXPECT_FALSE(rig.frm->astGas1->Lit());
}

TEST_F(TrapModules, GoldTrapCycleWithHeatTimeouts) {
    Rig<TKeldermontFrm> rig;
    // Heat, cool and flush trap 1; the heater switches itself off after 15 s
    // (0.55 s on the fast clock), trap 2 likewise.
    rig.frm->rgTrap1Heat->SetItemIndex(1);
    rig.frm->rgTrap2Heat->SetItemIndex(1);
    EXPECT_TRUE(rig.frm->Trap1Timer.isActive());
    ASSERT_TRUE(spinUntil([&] { return rig.sim->commands().contains("!G0L") && rig.sim->commands().contains("!G7L"); }, 5000));
    EXPECT_EQ(rig.frm->rgTrap1Heat->ItemIndex(), 0);
    EXPECT_EQ(rig.frm->rgTrap2Heat->ItemIndex(), 0);
    // Times and commands run in parallel, so the index of a command in one list finds its time in
    // the other.
    const QList<qint64> at = rig.sim->times();
    const QList<QByteArray> cmds = rig.sim->commands();
    const qint64 span = at[cmds.indexOf("!G0L")] - at[cmds.indexOf("!G0H")];
    // The heater must not go off early. The 15 s are scaled to the test clock, with 20 ms of
    // tolerance.
    EXPECT_GE(span, SerialTiming::scaledMs(15000) - 20);
    rig.frm->rgTrap1Cool->SetItemIndex(1);
    rig.frm->rgTrap1Flush->SetItemIndex(1);
    rig.frm->rgTrap1Cool->SetItemIndex(0);
    rig.frm->rgTrap1Flush->SetItemIndex(0);
    spinFor(10);
    // Skips the four heater commands already logged, the two that switched on and the two
    // time-outs that switched off.
    EXPECT_EQ(sets(*rig.sim).mid(4), (QList<QByteArray>{"!G5H", "!G3H", "!G5L", "!G3L"}));
    // A heater whose off command was not answered stays shown on.
    rig.frm->rgTrap1Heat->SetItemIndex(1);
    rig.sim->setSilent(true);
    rig.frm->rgTrap1Heat->SetItemIndex(0);
    // The display must follow the instrument, not the request: without an answer the heater may
    // still be hot, so the group goes back to index 1.
    EXPECT_EQ(rig.frm->rgTrap1Heat->ItemIndex(), 1);
}

TEST_F(TrapModules, HeatTimeOutWaitsForTheCommandOnTheLine) {
    ScopedTiming slower(10.0); // keep a margin on a loaded machine
    Rig<TKvrRavelockFrm> rig;
    rig.frm->rgTrap2Heat->SetItemIndex(1); // "!H01", awaiting H
    rig.sim->clearCommands();
    // Both replies come late; the heater's time-out falls into the gas command's wait.
    rig.sim->setLateMs(500);
    // Two late replies cover both commands still to come, the gas command and the heater's off
    // command.
    rig.sim->failNext(sim::ModuleSim::Fault::Late, 2, "!");
    // Replaces the heater's normal running time with a short one that expires before the delayed
    // reply to the gas command can arrive.
    rig.frm->Trap2Timer.start(int(SerialTiming::scaledMs(100)));
    rig.frm->rgDryerGas->SetItemIndex(1);
    EXPECT_EQ(rig.frm->rgDryerGas->ItemIndex(), 1);
    // Trap 1's heater is locked while trap 2 heats, so its being enabled again shows that the
    // switch-off went through to the end.
    ASSERT_TRUE(spinUntil([&] { return rig.frm->rgTrap2Heat->ItemIndex() == 0 && rig.frm->rgTrap1Heat->isEnabled(); }, 3000));
    // The order is the point of the test: the off command waited behind the gas command instead of
    // breaking into its exchange. With no dialog raised, neither late reply was taken for a
    // failure.
    EXPECT_EQ(sets(*rig.sim), (QList<QByteArray>{"!G2H", "!H00"}));
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
}

TEST_F(TrapModules, ChartTimeRunsOnTheMonotonicClockAcrossMidnight) {
    // The clock stands at 23:59 and jumps past midnight; minutes keep growing.
    qint64 now = (23 * 60 + 59) * 60000LL;
    // The clock reads now by reference, so adding to now moves the time. The value does not wrap:
    // 23:59 is 86340000 ms and one minute later it is 86400000, not 0.
    ScopedTiming fast(2.0, [&] { return now; });
    Rig<TKeldermontFrm> rig;
    rig.frm->CheckBox1->setChecked(true);
    ASSERT_TRUE(rig.frm->frmChart);
    now += 60000; // 00:00 the next day
    rig.frm->PollTick();
    ASSERT_TRUE(spinUntil([&] { return rig.frm->frmChart->Points().size() == 1; }, 3000));
    now += 120000;
    rig.frm->PollTick();
    ASSERT_TRUE(spinUntil([&] { return rig.frm->frmChart->Points().size() == 2; }, 3000));
    // Minutes count from the opening of the chart at 23:59. The first poll comes 60000 ms later
    // and gives 1.0, the second another 120000 ms later and gives 3.0.
    EXPECT_DOUBLE_EQ(rig.frm->frmChart->Points()[0].x(), 1.0);
    EXPECT_DOUBLE_EQ(rig.frm->frmChart->Points()[1].x(), 3.0);
    EXPECT_DOUBLE_EQ(rig.frm->frmChart->Points()[1].y(), 50.0);
    // Reopening restarts the axis at 0.
    rig.frm->CheckBox1->setChecked(false);
    rig.frm->CheckBox1->setChecked(true);
    rig.frm->PollTick();
    // A single point shows that the two earlier ones did not carry over into the reopened chart.
    ASSERT_TRUE(spinUntil([&] { return rig.frm->frmChart->Points().size() == 1; }, 3000));
    EXPECT_DOUBLE_EQ(rig.frm->frmChart->Points()[0].x(), 0.0);
}

// The Keldermont window with its chart open on a clock the test moves: each
// poll's answer adds one point at the clock's minute.
struct ChartRig {
    // The box is ticked while the clock still stands at start, so the chart's minute 0 is start
    // and a point's x equals the minutes that record() counts.
    ChartRig() : timing(2.0, [this] { return now; }) {
        rig = std::make_unique<Rig<TKeldermontFrm>>();
        rig->frm->CheckBox1->setChecked(true);
        chart = rig->frm->frmChart;
        chart->resize(760, 460);
        spinFor(20);
    }
    // One point per interval up to minutes, the signal a slow wave with a peak now and then.
    void record(double minutes, double everyMinutes = 0.25) {
        // Minutes count from the start, not from the last call: record(12) makes 48 points, and
        // record(16) after it adds 16 more. The small 1e-9 keeps rounding from dropping the last
        // point.
        while (double(now - start) / 60000.0 + everyMinutes <= minutes + 1e-9) {
            now += qint64(everyMinutes * 60000);
            const double t = double(now - start) / 60000.0;
            // At four points a minute int(t * 4) is the point's number, so every ninth point, such
            // as the one at 2.25 minutes, gets 600 on top. The sum stays at or below 1250, and ten
            // times that still fits into 16 bits.
            const double wave = 400 + 250 * std::sin(t * 1.3) + (int(t * 4) % 9 == 0 ? 600 : 0);
            rig->sim->setSignalRaw(quint16(wave * 10));
            const qsizetype had = chart->Points().size();
            rig->frm->PollTick();
            // The clock may move on only after this point has arrived; otherwise the reply could
            // be plotted at a later minute.
            ASSERT_TRUE(spinUntil([&] { return chart->Points().size() == had + 1; }, 3000));
        }
    }
    // The order of these members matters. The clock reads now, so now must be initialised before
    // timing, and the window must be built after timing and destroyed before it.
    qint64 start = 8 * 3600000LL, now = start;
    ScopedTiming timing;
    std::unique_ptr<Rig<TKeldermontFrm>> rig;
    TfrmChart* chart;
};

// Hands the events straight to the widget, without a real pointer. As Qt reports them, a move
// names no changed button but has the left one held, and a release names the left one with none
// held. With equal end points it acts as a bare click.
void mouseDrag(QWidget* w, QPointF from, QPointF to) {
    auto send = [w](QEvent::Type t, QPointF p, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(t, p, w->mapToGlobal(p), b, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

TEST_F(TrapModules, ChartRecorderPagesThroughItsTimeAxis) {
    ChartRig c;
    TfrmChart& ch = *c.chart;
    EXPECT_EQ(ch.PageText(), "Page 1 of 1");
    EXPECT_FALSE(ch.actNextPage->isEnabled());
    // Twelve minutes at five minutes a page: the view followed to the third page.
    c.record(12);
    EXPECT_EQ(ch.PageText(), "Page 3 of 3");
    EXPECT_EQ(std::pair(ch.AxisTime->min(), ch.AxisTime->max()), std::pair(10.0, 15.0));
    // Twelve minutes at four points a minute.
    EXPECT_EQ(ch.Measure->count(), 48);
    EXPECT_FALSE(ch.actNextPage->isEnabled());
    ch.actFirstPage->trigger();
    EXPECT_EQ(ch.PageText(), "Page 1 of 3");
    EXPECT_EQ(std::pair(ch.AxisTime->min(), ch.AxisTime->max()), std::pair(0.0, 5.0));
    EXPECT_FALSE(ch.actPrevPage->isEnabled());
    ch.actNextPage->trigger();
    EXPECT_EQ(ch.PageText(), "Page 2 of 3");
    EXPECT_EQ(std::pair(ch.AxisTime->min(), ch.AxisTime->max()), std::pair(5.0, 10.0));
    // The signal axis fits the points of the page shown.
    double top = 0;
    for (const QPointF& p : ch.Points())
        if (p.x() >= 5 && p.x() <= 10)
            top = std::max(top, p.y());
    EXPECT_GE(ch.AxisSignal->max(), top);
    // The axis may leave less than a tenth of headroom above the highest point of this page, so a
    // scale fitted to a higher peak on another page could fail here.
    EXPECT_LT(ch.AxisSignal->max(), top * 1.1);
    // Recording on while an earlier page is shown keeps the view there.
    c.record(16);
    EXPECT_EQ(ch.PageText(), "Page 2 of 4");
    EXPECT_EQ(ch.AxisTime->min(), 5.0);
    ch.show();
    spinFor(20);
    saveShot(&ch, "keldermont-chart-page2");
    // Copy and save give the chart as a picture.
    ch.actCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->pixmap().size(), ch.View->size());
    const QString file = folder.filePath("chart.bmp");
    // The name is queued before the trigger because the save action asks for it at once, and here
    // no user can answer.
    dialogs.fileNames.enqueue(file);
    ch.actSave->trigger();
    EXPECT_EQ(QImage(file).size(), ch.View->size());

    // Going to the last page makes the view follow the recording again. The point at exactly 20
    // minutes opens the fifth page, which starts at 20.
    ch.actLastPage->trigger();
    EXPECT_EQ(ch.PageText(), "Page 4 of 4");
    c.record(20);
    EXPECT_EQ(ch.PageText(), "Page 5 of 5");
    EXPECT_EQ(ch.AxisTime->min(), 20.0);
}

TEST_F(TrapModules, ChartRecorderAxesScrollWhenDraggedAndTheToolsWork) {
    ChartRig c;
    TfrmChart& ch = *c.chart;
    c.record(7);
    ch.show();
    spinFor(20);
    QWidget* vp = ch.View->viewport();
    const QRectF plot = ch.Chart->plotArea();
    ASSERT_GT(plot.width(), 100);
    // Taken before any drag, as the base for the shifts expected below.
    const double signalMax = ch.AxisSignal->max(), signalSpan = signalMax - ch.AxisSignal->min();

    // Normal tool: dragging in the plot changes nothing.
    mouseDrag(vp, plot.center(), plot.center() + QPointF(60, 40));
    // Seven minutes of recording leave the view on the second page, 5 to 10.
    EXPECT_EQ(ch.AxisTime->min(), 5.0);
    EXPECT_EQ(ch.AxisSignal->max(), signalMax);

    // The time axis, dragged 80 pixels to the right, shows earlier minutes (the
    // plot area may change by a pixel or two as the labels change during the drag).
    const double near = 0.01 * 5.0;
    // Twelve pixels outside the plot edge is where the axis labels are, so the press is taken as a
    // grab of the axis and not of the plot.
    const QPointF onTime(plot.center().x(), plot.bottom() + 12);
    mouseDrag(vp, onTime, onTime + QPointF(80, 0));
    // The plot width stands for five minutes, so 80 pixels are 80 * 5 / width. In a plot 800
    // pixels wide that is half a minute, and the axis would start at 4.5.
    EXPECT_NEAR(ch.AxisTime->min(), 5.0 - 80 * 5.0 / plot.width(), near);
    EXPECT_DOUBLE_EQ(ch.AxisTime->max() - ch.AxisTime->min(), 5.0);
    EXPECT_EQ(ch.AxisSignal->max(), signalMax);
    // A drag ends automatic ranging only for the axis that was dragged.
    EXPECT_FALSE(ch.AutoTime());
    EXPECT_TRUE(ch.AutoSignal());

    // The signal axis, dragged 50 pixels down, shows higher values; new points no longer rescale it.
    const QPointF onSignal(plot.left() - 12, plot.center().y());
    mouseDrag(vp, onSignal, onSignal + QPointF(0, 50));
    // Pulling the scale down brings higher values in from the top, by the same share of the span
    // as 50 pixels are of the plot height.
    EXPECT_NEAR(ch.AxisSignal->max(), signalMax + 50 * signalSpan / plot.height(), 0.01 * signalSpan);
    EXPECT_FALSE(ch.AutoSignal());
    const double shifted = ch.AxisSignal->max();
    c.record(7.5);
    EXPECT_EQ(ch.AxisSignal->max(), shifted);

    // A page button pages the time axis again.
    ch.actPrevPage->trigger();
    EXPECT_EQ(std::pair(ch.AxisTime->min(), ch.AxisTime->max()), std::pair(0.0, 5.0));
    EXPECT_TRUE(ch.AutoTime());

    // Move: the plot follows the mouse along both axes.
    ch.actMove->trigger();
    const double sMin = ch.AxisSignal->min();
    // The plot moves with the mouse, so 40 pixels to the left bring later minutes into view,
    // counted from the 0 of the page just shown. The 30 pixels down raise the signal range.
    mouseDrag(vp, plot.center(), plot.center() + QPointF(-40, 30));
    EXPECT_NEAR(ch.AxisTime->min(), 40 * 5.0 / plot.width(), near);
    EXPECT_GT(ch.AxisSignal->min(), sMin);

    // Zoom: a rectangle over the middle half of the time axis; a bare click changes nothing.
    ch.actZoom->trigger();
    // Puts the time axis back on automatic paging, so that the AutoTime check after the bare click
    // depends on that click alone.
    ch.ShowPage(1);
    mouseDrag(vp, plot.center(), plot.center());
    EXPECT_TRUE(ch.AutoTime());
    mouseDrag(vp, QPointF(plot.left() + plot.width() / 4, plot.top() + 10), QPointF(plot.right() - plot.width() / 4, plot.bottom() - 10));
    // The rectangle leaves out a quarter of the width on either side, so half of the five-minute
    // page remains, 2.5 minutes.
    EXPECT_NEAR(ch.AxisTime->max() - ch.AxisTime->min(), 2.5, 0.1);
    EXPECT_FALSE(ch.AutoTime());

    // Back to normal: the plot takes no drags again.
    ch.actNormal->trigger();
    const double tMin = ch.AxisTime->min();
    mouseDrag(vp, plot.center(), plot.center() + QPointF(60, 0));
    EXPECT_EQ(ch.AxisTime->min(), tMin);
}

TEST_F(TrapModules, ChartEditorAppliesEachSettingAtOnce) {
    ChartRig c;
    TfrmChart& ch = *c.chart;
    c.record(9);
    ch.show();
    ch.actEdit->trigger();
    TChartEditor* ed = ch.Editor();
    ASSERT_TRUE(ed);
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(ed->edtTimeTitle->text(), "Time (min)");
    EXPECT_EQ(ed->edtSignalTitle->text(), "Signal");
    EXPECT_TRUE(ed->cbTimeAuto->isChecked());
    EXPECT_FALSE(ed->seSignalMax->isEnabled()); // automatic

    ed->edtTitle->setText("Trap 1 desorption");
    ed->edtSignalTitle->setText("Signal (mV)");
    EXPECT_EQ(ch.Chart->title(), "Trap 1 desorption");
    EXPECT_EQ(ch.AxisSignal->titleText(), "Signal (mV)");

    ed->cbSignalAuto->setChecked(false);
    EXPECT_TRUE(ed->seSignalMax->isEnabled());
    ed->seSignalMin->setValue(100);
    ed->seSignalMax->setValue(1500);
    EXPECT_EQ(std::pair(ch.AxisSignal->min(), ch.AxisSignal->max()), std::pair(100.0, 1500.0));
    // Two more points arrive, and with automatic ranging off they must not rescale the axis.
    c.record(9.5); // a fixed range stays
    EXPECT_EQ(ch.AxisSignal->max(), 1500.0);

    ed->cbTimeAuto->setChecked(false);
    // Each value applies on its own, so the order matters. The page shown is 5 to 10; it becomes 2
    // to 10 and then 2 to 8, with the minimum below the maximum at each step.
    ed->seTimeMin->setValue(2);
    ed->seTimeMax->setValue(8);
    EXPECT_EQ(std::pair(ch.AxisTime->min(), ch.AxisTime->max()), std::pair(2.0, 8.0));
    ed->seTimeMin->setValue(9); // not below the maximum: not applied
    EXPECT_EQ(ch.AxisTime->min(), 2.0);
    // The refused 9 is also replaced in the field, so the editor keeps showing the range in force.
    EXPECT_EQ(ed->seTimeMin->value(), 2.0);

    // Three minutes a page: back to paging, on the last of four pages.
    ed->sePageSpan->setValue(3);
    ed->cbTimeAuto->setChecked(true);
    // The recording reaches 9.5 minutes. Three full pages of three minutes end at 9, so the rest
    // falls on the fourth, 9 to 12.
    EXPECT_EQ(ch.PageText(), "Page 4 of 4");
    EXPECT_EQ(std::pair(ch.AxisTime->min(), ch.AxisTime->max()), std::pair(9.0, 12.0));

    // Stands in for the colour dialog. It returns blue only when it is handed red, which also
    // proves that the editor passes the current colour; an invalid colour means cancelled.
    ed->PickColour = [](const QColor& start) { return start == QColor(Qt::red) ? QColor(Qt::blue) : QColor(); };
    ed->btnColour->click();
    EXPECT_EQ(ch.Measure->color(), QColor(Qt::blue));
    ed->PickColour = [](const QColor&) { return QColor(); }; // cancelled
    ed->btnColour->click();
    EXPECT_EQ(ch.Measure->color(), QColor(Qt::blue));
    ed->seWidth->setValue(3);
    EXPECT_EQ(ch.Measure->pen().widthF(), 3.0);

    // Scrolling an axis shows in the open editor.
    ch.actFirstPage->trigger();
    // The first page now runs from 0 to 3, as the page span was set to three minutes above.
    EXPECT_EQ(ed->seTimeMax->value(), 3.0);
    ed->adjustSize();
    spinFor(20);
    saveShot(ed, "keldermont-chart-editor");
    saveShot(&ch, "keldermont-chart-edited");
}

// Return in a field of the chart editor ends that field's entry: it opens no colour
// dialog and closes nothing, and what is typed next goes on into the field.
TEST_F(TrapModules, ReturnInAChartEditorFieldOpensNoColourDialog) {
    ChartRig c;
    TfrmChart& ch = *c.chart;
    c.record(2);
    ch.show();
    ch.actEdit->trigger();
    TChartEditor* ed = ch.Editor();
    ASSERT_TRUE(ed);
    int picks = 0;
    // Counts the calls, and returns a colour unlike the trace's red so that an unwanted pick would
    // also show in the chart.
    ed->PickColour = [&](const QColor&) {
        ++picks;
        return QColor(Qt::green);
    };
    ed->activateWindow();
    // Qt gives a widget the keyboard focus only in the active window, so the typing has to wait
    // for the activation.
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == ed; }, 3000));

    ed->edtTitle->setFocus();
    QTest::keyClicks(ed->edtTitle, "Trap 1");
    QTest::keyClick(ed->edtTitle, Qt::Key_Return);
    // Had Return selected the field's text, this typing would replace the first part instead of
    // adding to it.
    QTest::keyClicks(ed->edtTitle, " desorption");
    EXPECT_EQ(picks, 0);
    EXPECT_TRUE(ed->isVisible());
    EXPECT_EQ(ch.Chart->title(), "Trap 1 desorption");

    // A number typed over a range field and Return: applied at once.
    ed->cbSignalAuto->setChecked(false);
    ed->seSignalMax->setFocus();
    // With everything selected, the typed digits replace the old number instead of being inserted
    // into it.
    ed->seSignalMax->selectAll();
    QTest::keyClicks(ed->seSignalMax, "1500");
    QTest::keyClick(ed->seSignalMax, Qt::Key_Return);
    EXPECT_EQ(ch.AxisSignal->max(), 1500.0);
    EXPECT_EQ(picks, 0);

    // Return in every other field, the colour button's neighbours included.
    for (QWidget* f : std::initializer_list<QWidget*>{ed->edtTimeTitle, ed->edtSignalTitle, ed->seTimeMin, ed->seTimeMax,
                                                      ed->seSignalMin, ed->sePageSpan, ed->seWidth}) {
        SCOPED_TRACE(f->metaObject()->className());
        f->setFocus();
        QTest::keyClick(f, Qt::Key_Return);
        // Return and the keypad's Enter are different keys in Qt, so both are tried.
        QTest::keyClick(f, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(picks, 0);
        EXPECT_TRUE(ed->isVisible());
    }
    EXPECT_EQ(ch.Measure->color(), QColor(Qt::red));
    // The button itself still picks the colour, by click and by Space.
    ed->btnColour->setFocus();
    QTest::keyClick(ed->btnColour, Qt::Key_Space);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(ch.Measure->color(), QColor(Qt::green));
}

// "Page x of y" stands outside the plot, where it covers no trace: below the time
// axis in the chart's corner, at every size and with a title.
TEST_F(TrapModules, ChartPageNumberStandsOutsideThePlot) {
    ChartRig c;
    TfrmChart& ch = *c.chart;
    c.record(12);
    ch.show();
    QGraphicsSimpleTextItem* label = nullptr;
    // The label is found in the scene by the start of its text.
    for (QGraphicsItem* it : ch.Chart->scene()->items())
        if (auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(it); t && t->text().startsWith("Page "))
            label = t;
    ASSERT_TRUE(label);
    const QSize sizes[] = {{760, 460}, {420, 280}, {1200, 720}};
    for (const QSize& size : sizes) {
        // A title takes room from the plot, so each size is tried without one and with one.
        for (const QString& title : {QString(), QStringLiteral("Trap 1 desorption")}) {
            SCOPED_TRACE(title.toStdString() + " " + std::to_string(size.width()));
            ch.Chart->setTitle(title);
            ch.resize(size);
            // The chart takes the view's size, then lays out on its posted request.
            ASSERT_TRUE(spinUntil([&] { return ch.Chart->size().toSize() == ch.View->viewport()->size(); }, 3000));
            QApplication::processEvents();
            EXPECT_EQ(label->text(), "Page 3 of 3");
            // The plot area is given in the chart's coordinates, so the label's rectangle is
            // mapped into them before the two are compared.
            const QRectF r = label->mapRectToItem(ch.Chart, label->boundingRect());
            const QRectF plot = ch.Chart->plotArea();
            EXPECT_FALSE(r.intersects(plot)) << "label " << r.x() << "," << r.y() << " plot bottom " << plot.bottom();
            EXPECT_TRUE(QRectF(QPointF(0, 0), ch.Chart->size()).contains(r)) << "in view";
            EXPECT_GT(r.left(), plot.center().x()) << "in the right-hand corner";
        }
    }
    ch.resize(760, 460);
    ch.Chart->setTitle(QString());
    ASSERT_TRUE(spinUntil([&] { return ch.Chart->size().toSize() == ch.View->viewport()->size(); }, 3000));
    QApplication::processEvents();
    saveShot(&ch, "keldermont-chart-page-number");
}

TEST_F(TrapModules, LastingDsrLossIsReported) {
    Rig<TKeldermontFrm> rig;
    rig.frm->Timer1.start();
    rig.sim->setDsr(false);
    ASSERT_TRUE(spinUntil([&] { return !dialogs.texts().isEmpty(); }, 5000));
    // The loss is reported once, and the poll stops with it.
    EXPECT_EQ(dialogs.texts(), QStringList{"Instrument not responding"});
    EXPECT_FALSE(rig.frm->Timer1.isActive());
    EXPECT_FALSE(rig.frm->aslActive->Lit());
}

TEST_F(TrapModules, RavelockCommandTableAndHeatersExcludeEachOther) {
    using F = TKvrRavelockFrm;
    // Trap 2's heater differs from the other on and off groups: it sends H01 and H00 instead of a
    // G line with H or L. The pump groups send two hex digits that rise with the index, 00, 19, 7F
    // and FF, here spread over both pumps.
    const QList<QPair<std::function<void(F&)>, QByteArray>> cases = {
        {[](F& f) { f.rgTrap1Heat->SetItemIndex(1); }, "!G7H"}, {[](F& f) { f.rgTrap1Cool->SetItemIndex(1); }, "!G0H"},
        {[](F& f) { f.rgTrap2Heat->SetItemIndex(1); }, "!H01"}, {[](F& f) { f.rgTrap2Heat->SetItemIndex(0); }, "!H00"},
        {[](F& f) { f.rgTrap2Cool->SetItemIndex(1); }, "!G6H"}, {[](F& f) { f.rgDryerGas->SetItemIndex(1); }, "!G2H"},
        {[](F& f) { f.rgAnalysisGas->SetItemIndex(0); }, "!G1L"}, {[](F& f) { f.rgSampleValve->SetItemIndex(1); }, "!G3H"},
        {[](F& f) { f.rgValve1->SetItemIndex(1); }, "!G4H"},     {[](F& f) { f.rgValve2->SetItemIndex(1); }, "!G5H"},
        {[](F& f) { f.rgPump1->SetItemIndex(2); }, "!J7F"},      {[](F& f) { f.rgPump2->SetItemIndex(1); }, "!K19"},
        {[](F& f) { f.rgPump2->SetItemIndex(3); }, "!KFF"},      {[](F& f) { f.rgPump1->SetItemIndex(0); }, "!J00"},
    };
    for (const auto& c : cases) {
        Rig<F> rig;
        c.first(*rig.frm);
        spinFor(10);
        EXPECT_EQ(sets(*rig.sim), QList<QByteArray>{c.second});
        EXPECT_TRUE(dialogs.texts().isEmpty()) << c.second.toStdString();
    }
    Rig<F> rig;
    rig.frm->rgTrap1Heat->SetItemIndex(1);
    // While one trap heats, the other's heater group is disabled, so both cannot be switched on
    // from the window together.
    EXPECT_FALSE(rig.frm->rgTrap2Heat->isEnabled());
    // 5 s later (fast clock) the heater is off and trap 2 may heat again.
    ASSERT_TRUE(spinUntil([&] { return rig.frm->rgTrap2Heat->isEnabled(); }, 5000));
    EXPECT_EQ(sets(*rig.sim).last(), "!G7L");
}

TEST_F(TrapModules, RavelockModuleCheck) {
    // Both identity answers must fit: O85 passes with IF0 but fails with I50, and IF0 fails with
    // OE3. Empty answers are refused too.
    struct Case {
        QByteArray i, o;
        bool accepted;
    } cases[] = {{"IF0", "O85", true}, {"IF0", "O70", true}, {"IF0", "OE3", false}, {"I50", "O85", false}, {"", "", false}};
    for (const Case& c : cases) {
        Rig<TKvrRavelockFrm> rig;
        // The identity must be in place before ResetInstrument, which asks for it.
        rig.sim->setIdentity(c.i, c.o);
        dialogs.shown.clear();
        EXPECT_EQ(rig.frm->ResetInstrument(), c.accepted) << c.i.toStdString() << c.o.toStdString();
        EXPECT_EQ(rig.frm->Rejected, !c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(dialogs.texts(), QStringList{"Could not detect the Ravelock"});
        } else {
            // The poll runs after a good check.
            EXPECT_TRUE(rig.frm->Timer1.isActive());
        }
    }
}

TEST_F(TrapModules, Screenshots) {
    Rig<TKeldermontFrm> k;
    k.frm->show();
    k.frm->adjustSize();
    spinFor(20);
    EXPECT_TRUE(QFile::exists(saveShot(k.frm, "keldermont")));
    Rig<TKvrRavelockFrm> r;
    r.frm->show();
    r.frm->adjustSize();
    spinFor(20);
    EXPECT_TRUE(QFile::exists(saveShot(r.frm, "ravelock")));
    k.frm->CheckBox1->setChecked(true);
    for (int i = 0; i < 6; ++i) {
        // The raw signal climbs in equal steps from 256 to 1536, so the picture shows a rising
        // trace.
        k.sim->setSignalRaw(quint16(0x100 * (i + 1)));
        k.frm->PollTick();
        // Lets each reply arrive before the next poll goes out.
        spinFor(30);
    }
    EXPECT_TRUE(QFile::exists(saveShot(k.frm->frmChart, "keldermont-chart")));
}

} // namespace


namespace {

using namespace tav;
using namespace tav::svc;
using namespace modtest;

// The frame opens each module window through its registration, on a port
// from the port factory with the module's simulator at the far end.
TEST_F(TrapModules, FrameOpensEachModuleWindow) {
    // Holds the links, and with them the simulators that are their children, until the end of the
    // test. It is declared before the frame, so the frame and its windows are destroyed first.
    QList<std::shared_ptr<QObject>> keep;
    // The factory captures this by reference and reads it during OpenInstrument, so it must be set
    // before each call.
    QString kind;
    ScopedPortFactory factory([&](QObject* parent) {
        // The parent passed in owns the port, so nothing here deletes it.
        auto* p = new FakeSerialPort(parent);
        auto link = std::make_shared<sim::FakeLink>(*p);
        keep << link;
        if (kind == "pump")
            new sim::PumpSim(*link, link.get());
        else if (kind == "dilutor")
            new sim::DilutorSim(*link, link.get());
        else
            new sim::ModuleSim(*link, link.get());
        return static_cast<SerialPort*>(p);
    });
    TFrameForm frame;
    struct Case {
        int inst;
        const char* kind;
        const char* caption;
    } cases[] = {{9, "module", "OnLine Liquid (37.413) On ---> COM2"},
                 {7, "module", "Keldermont II On COM2"},
                 {6, "module", "KVR Ravelock On ---> COM2"},
                 {21, "pump", "37.650 On ---> COM2"},
                 {22, "dilutor", "A400D170 Dilutor On ---> COM2"}};
    for (const Case& c : cases) {
        kind = c.kind;
        QWidget* w = frame.OpenInstrument(c.inst, "COM2");
        ASSERT_NE(w, nullptr) << c.caption;
        EXPECT_EQ(w->windowTitle(), QString(c.caption));
    }
    // The windows stay open side by side, so a complaint from an earlier one would still be caught
    // here.
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
}

TEST(ModuleSimKinds, DevsimServesEachModule) {
    // The kinds must be registered before find() can return them.
    sim::registerAllSimKinds();
    for (const char* name : {"module", "pump", "dilutor"}) {
        const sim::SimKind* k = sim::SimRegistry::find(name);
        ASSERT_NE(k, nullptr) << name;
        FakeSerialPort port;
        sim::FakeLink link(port);
        QString error;
        EXPECT_NE(k->create(link, {}, &error), nullptr) << name;
        // An unknown option must make create() return null and fill in the error text, rather than
        // being ignored.
        EXPECT_EQ(k->create(link, {"--nonsense"}, &error), nullptr) << name;
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
