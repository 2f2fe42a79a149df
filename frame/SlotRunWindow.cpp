/*
 * Ties a run engine to the widgets of one instrument slot: clicks on the run buttons go to the
 * engine, and the other methods bring a run's state to the buttons, signal chart, tray picture and
 * sequence grid. Attach() sets the engine and may be called again or with null, so methods that
 * also work without one test engine_ first. As the object serves a single slot, most methods
 * ignore the instrument number they are given. The idle button's state is shared with the slot
 * through slot_.Buttons, which both AnalyserControls() and EnableRunControls() depend on.
 */
#include "frame/SlotRunWindow.h"

#include "analysis/method/MethodPageState.h"
#include "analysis/sequence/SequenceFiles.h"
#include "engine/connection/DeviceConnection.h"
#include "frame/BaseLineCheck.h"
#include "frame/ChartMenu.h"
#include "frame/InstrumentSlot.h"
#include "frame/SystemPanel.h"
#include "frame/sequence/SequenceGrid.h"
#include "instruments/sampler/ASampler.h"
#include "instruments/tray/AutoSampler.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>

namespace tav {

TSlotRunWindow::TSlotRunWindow(TInstrumentSlot& slot, std::function<void(int, const QString&)> setStatus,
                               std::function<TRunRights()> rights, std::function<bool()> otherRunning,
                               QObject* parent)
    : QObject(parent), slot_(slot), setStatus_(std::move(setStatus)), rights_(std::move(rights)),
      otherRunning_(std::move(otherRunning)) {}

// The old connections go first; otherwise a second call would make one click start the run twice.
// With null no button stays connected, which is why the handlers below may use engine_ without a
// test. They read it at the click and do not keep the pointer given here.
void TSlotRunWindow::Attach(TRunEngine* engine) {
    for (const auto& c : connections_)
        disconnect(c);
    connections_.clear();
    engine_ = engine;
    if (!engine)
        return;
    // An error raised by a run step is shown, never lost in the button's slot.
    auto guarded = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            Dialogs::current().showMessage(QString::fromUtf8(e.what()));
        }
    };
    connections_ << connect(slot_.tbnRun, &QAction::triggered, this, [this, guarded] {
        guarded([this] { engine_->Start(); });
    });
    connections_ << connect(slot_.tbnStop, &QAction::triggered, this, [this, guarded] {
        guarded([this] { engine_->Stop(); });
    });
    connections_ << connect(slot_.tbnAbort, &QAction::triggered, this, [this, guarded] {
        guarded([this] { engine_->Abort(); });
    });
    if (slot_.btnIdle) {
        connections_ << connect(slot_.btnIdle, &QAction::triggered, this, [this, guarded] {
            guarded([this] { engine_->IdleButton(); });
            // Down while idling, whatever the click did to the checkable action.
            slot_.btnIdle->setChecked(engine_->InIdleMode());
        });
    }
    // Switched off or lost outside the engine (the front panel's switch, no
    // answer at connection): the released button must idle again on its next press.
    connections_ << connect(&slot_, &TInstrumentSlot::buttonsChanged, this, [this] {
        // Acts only when the two disagree: the slot shows the button released while the engine
        // still idles. Changes made by the engine's own idling pass without effect.
        if (!slot_.Buttons.idleDown && engine_->InIdleMode())
            engine_->IdleReleased();
    });
}

void TSlotRunWindow::SetStatus(int inst, const QString& text) {
    if (setStatus_)
        setStatus_(inst, text);
}

// countDown_ holds only what is on show, so hiding empties it, while the callback still receives
// the text.
void TSlotRunWindow::ShowCountDown(int inst, const QString& text, bool visible) {
    countDown_ = visible ? text : QString();
    if (countDownShown)
        countDownShown(inst, text, visible);
}

// enabled means that a run may be started; RunControlState() and controlsChanged take the
// opposite, whether one is running, hence the negations. Without a rights callback a default
// TRunRights applies.
void TSlotRunWindow::EnableRunControls(int, bool enabled) {
    const TRunRights rights = rights_ ? rights_() : TRunRights{};
    // Priming counts only for a sampler whose dilutor is in use; without a sampler the value is
    // false.
    const bool primed = slot_.ASampler && slot_.ASampler->Dilutor().UseDilutor() && slot_.ASampler->Dilutor().Primed();
    const TSlotControlState c = RunControlState(!enabled, otherRunning_ && otherRunning_(), rights, primed);
    slot_.tbnRun->setEnabled(c.Run);
    slot_.tbnStop->setEnabled(c.Stop);
    slot_.tbnAbort->setEnabled(c.Abort);
    if (slot_.btnSetupInst)
        slot_.btnSetupInst->setEnabled(c.SetupInst);
    // Idle only for an analyser that is on and ready (the power states keep that).
    if (slot_.btnIdle)
        slot_.btnIdle->setEnabled(c.Idle && slot_.Buttons.idleEnabled);
    for (QAction* a : {slot_.tbnNewSequence, slot_.tbnLoadSequence})
        if (a)
            a->setEnabled(c.FileButtons);
    if (slot_.gbxMethodSettings)
        slot_.gbxMethodSettings->setEnabled(c.MethodSettings);
    if (controlsChanged)
        controlsChanged(slot_.Number, !enabled);
}

// setChecked() does not emit triggered, so showing the button down does not call the engine's
// Stop() again.
void TSlotRunWindow::SetStopDown(int, bool down) { slot_.tbnStop->setChecked(down); }

void TSlotRunWindow::ShowRunRow(int, int, int) {
    if (slot_.Editor)
        slot_.Editor->Refresh();
}

void TSlotRunWindow::ClearSignalChart(int) {
    if (slot_.SignalSeries)
        slot_.SignalSeries->clear();
    // Has to go back with the points, or the next measurement's axis would still follow the peak
    // of the last.
    signalTop_ = 0;
    // The time axis spans the method's measurement (delay, analysis and memory, or
    // the trap's flush, heat and cool), in minutes.
    if (engine_ && engine_->Method.TotalTime > 0 && slot_.ChartSignal) {
        // TotalTime is in seconds: 90 gives an axis from 0 to 1.5 minutes. With no engine or a
        // time of 0 the axis keeps its range.
        const auto axes = slot_.ChartSignal->chart()->axes(Qt::Horizontal);
        if (auto* x = axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first()))
            x->setRange(0, engine_->Method.TotalTime / 60.0);
    }
    // An automatic axis fits the new measurement, which may stay lower than the last.
    if (TChartMenu::LeftAxisAutomatic(slot_.ChartSignal))
        TChartMenu::SetLeftAxisAutomatic(slot_.ChartSignal);
}

void TSlotRunWindow::AddSignalPoint(int, double minutes, double signal) {
    if (!slot_.SignalSeries)
        return;
    slot_.SignalSeries->append(minutes, signal);
    // The axis follows the highest signal so far, not the latest: after 0.3 and then 0.2 it is
    // still given 0.3. As the value starts at 0, negative signals never lower it.
    signalTop_ = std::max(signalTop_, signal);
    TChartMenu::LeftAxisFollow(slot_.ChartSignal, signalTop_);
}

void TSlotRunWindow::SignalAxisToSlotMaximum(int) {
    TChartMenu::SetLeftAxisRange(slot_.ChartSignal, slot_.SignalAxisMax);
}

void TSlotRunWindow::SetSignalAxis(int, bool automatic, double max) {
    if (automatic)
        TChartMenu::SetLeftAxisAutomatic(slot_.ChartSignal);
    else
        TChartMenu::SetLeftAxisRange(slot_.ChartSignal, max);
}

void TSlotRunWindow::RecalculateMethodBlanks(int, const QString& currentCal, float intercept, float slope,
                                             float curvature, int fitType) {
    slot_.Recalculation().RecalculateResults('E', intercept, slope, currentCal, 0, 0, 0, 0, 0, curvature, fitType);
}

void TSlotRunWindow::TrayAction(int, TSamplerActions action, int position) {
    TAutoSampler* tray = slot_.pnlSystem ? slot_.pnlSystem->tray : nullptr;
    if (!tray)
        return;
    // Called from within the sampler driver's step: a position the picture does
    // not hold must not end the driver's move (and with it the run).
    try {
        switch (action) {
        case saLowerProbe: tray->LowerProbe(); break;
        case saRaiseProbe:
            tray->RaiseProbe();
            // Without a position the probe is only raised and no pot is marked as sampled.
            if (position > 0) {
                tray->setPotStatus(potSampled);
                tray->GoToPot(position);
            }
            break;
        case saMoveToPosition:
            tray->setPotStatus(potBeingSampled);
            tray->GoToPot(position);
            break;
        case saGoToWash:
            tray->GoToWash();
            tray->LowerProbe();
            break;
        case saClosePort: tray->ClearTray(); break;
        default: break;
        }
    } catch (const std::exception& e) {
        // Only logged, and the run goes on; what the picture had already done before the error
        // stays, such as a raised probe.
        qWarning("tray view of slot %d: %s", slot_.Number, e.what());
    }
}

void TSlotRunWindow::TrayControlButton(int, bool visible) {
    if (slot_.pnlSystem && slot_.pnlSystem->tray)
        slot_.pnlSystem->tray->setViewControlBtn(visible);
}

void TSlotRunWindow::BaselineWarning(int inst, bool waiting, float target, float current) {
    if (waiting) {
        ShowBaseLineCheck(inst, target, current,
                          [this](int) {
                              // Called later from the window, when Attach() may have taken the
                              // engine away, so it is tested at that time.
                              if (engine_)
                                  engine_->StopBaseLineCheck();
                          },
                          nullptr);
    } else if (frmBaseLineCheck()) {
        // The first analyser whose signal comes back closes the shared window.
        CloseBaseLineCheck();
    }
}

void TSlotRunWindow::AnalyserControls(int, bool run, bool idle, bool setup, bool) {
    slot_.tbnRun->setEnabled(run);
    // The slot keeps the idle state too, so that its own power-off releases it.
    slot_.Buttons.idleEnabled = idle;
    // Taken from the engine and not from the button, whose checked state a click may already have
    // changed. idleEnabled, stored above, is what EnableRunControls() later combines with the
    // user's rights.
    slot_.Buttons.idleDown = engine_ && engine_->InIdleMode();
    slot_.Buttons.idleTag = slot_.Buttons.idleDown ? 21 : 22;
    if (slot_.btnIdle) {
        slot_.btnIdle->setEnabled(idle);
        slot_.btnIdle->setChecked(slot_.Buttons.idleDown);
    }
    if (slot_.btnSetupInst)
        slot_.btnSetupInst->setEnabled(setup);
}

// Row comes first here but column first in the grid: Cell(2, 5) reads Cells(5, 2). Outside the
// grid or without a sequence the result is empty, just as for an empty cell.
QString TSlotRunWindow::Cell(int row, int col) const {
    const SequenceSlot* seq = slot_.SeqContext.Sequence;
    if (!seq || row < 0 || col < 0 || row >= seq->Grid.RowCount() || col >= seq->Grid.ColCount())
        return QString();
    return seq->Grid.Cells(col, row);
}

// A position outside the grid is dropped and adds no row; the editor is refreshed only after a
// cell was written.
void TSlotRunWindow::SetCell(int row, int col, const QString& text) {
    SequenceSlot* seq = slot_.SeqContext.Sequence;
    if (!seq || row < 0 || col < 0 || row >= seq->Grid.RowCount() || col >= seq->Grid.ColCount())
        return;
    seq->Grid.setCells(col, row, text);
    if (slot_.Editor)
        slot_.Editor->Refresh();
}

void TSlotRunWindow::AutodilutionOff(int) { SetAutodiluteBox(slot_.Method.get(), false); }

void TSlotRunWindow::AnalyserPanelEnabled(int, bool enabled) {
    if (slot_.pnlSystem && slot_.pnlSystem->frontPanel())
        slot_.pnlSystem->frontPanel()->setEnabled(enabled);
}

} // namespace tav
