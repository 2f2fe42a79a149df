#pragma once
#include "engine/run/RunControls.h"
#include "engine/run/RunEngine.h"

#include <QObject>
#include <functional>

// The window side of one slot's run engine: its status panel, its run
// controls with the user's rights applied last, its live chart, its tray view
// and its sequence grid. The main window makes one per slot, hands it to the
// slot's TRunEngine as window and sequence, and calls Attach to connect the
// slot's Run, Stop and Abort buttons:
//
//   auto* w = new TSlotRunWindow(slot, [this](int n, const QString& t) { SetStatusText(n, t); },
//                                [this] { return currentRights(); },
//                                [this, other] { return other->engine && other->engine->Running(); });
//   auto* e = new TRunEngine(n, slot.Setup, *slot.TavorineInst, slot.ASampler, slot.Calibration,
//                            slot.CurrentRun, slot.RunResult, slot.MthSetup, *w, *w, sink);
//   w->Attach(e);
namespace tav {

class TInstrumentSlot;

class TSlotRunWindow : public QObject, public TRunWindow, public TRunSequence {
    Q_OBJECT
public:
    TSlotRunWindow(TInstrumentSlot& slot, std::function<void(int, const QString&)> setStatus,
                   std::function<TRunRights()> rights, std::function<bool()> otherRunning,
                   QObject* parent = nullptr);

    // Connects Run, Stop and Abort to the engine (not owned; null detaches).
    void Attach(TRunEngine* engine);
    TRunEngine* engine() const { return engine_; }

    // Told after the run controls changed (the window's shared controls and
    // rights follow), asked for a result file before a run, shown the remaining
    // time. Empty: nothing more / a file is there / not shown.
    std::function<void(int inst, bool running)> controlsChanged;
    std::function<bool(int inst)> ensureResultFile;
    std::function<void(int inst, const QString& text, bool visible)> countDownShown;

    // TRunWindow
    bool EnsureResultFile(int inst) override { return !ensureResultFile || ensureResultFile(inst); }
    void SetStatus(int inst, const QString& text) override;
    void ShowCountDown(int inst, const QString& text, bool visible) override;
    void EnableRunControls(int inst, bool enabled) override;
    void SetStopDown(int inst, bool down) override;
    void ShowRunRow(int inst, int row, int executedRows) override;
    void ClearSignalChart(int inst) override;
    void AddSignalPoint(int inst, double minutes, double signal) override;
    void TrayAction(int inst, TSamplerActions action, int position) override;
    void TrayControlButton(int inst, bool visible) override;
    // The program's one baseline warning window; its OK ends this slot's wait.
    void BaselineWarning(int inst, bool waiting, float target, float current) override;
    // Run, Idle (down while the analyser idles) and Setup; Control is the slot's.
    void AnalyserControls(int inst, bool run, bool idle, bool setup, bool control) override;
    // The analyser's front panel takes no clicks while a switch's commands wait.
    void AnalyserPanelEnabled(int inst, bool enabled) override;
    // The slot's autodilution box unchecked and off.
    void AutodilutionOff(int inst) override;
    // The signal chart's left axis: 0 to the slot's SignalAxisMax; automatic or 0 to max.
    void SignalAxisToSlotMaximum(int inst) override;
    void SetSignalAxis(int inst, bool automatic, double max) override;
    // The method-blank standards of entry currentCal recalculated in the slot's
    // results tree and result file.
    void RecalculateMethodBlanks(int inst, const QString& currentCal, float intercept, float slope, float curvature,
                                 int fitType) override;

    // TRunSequence: the slot's sequence rows.
    QString Cell(int row, int col) const override;
    void SetCell(int row, int col, const QString& text) override;

    // The remaining-time text shown last ("" while hidden).
    QString countDown() const { return countDown_; }

private:
    TInstrumentSlot& slot_;
    std::function<void(int, const QString&)> setStatus_;
    std::function<TRunRights()> rights_;
    std::function<bool()> otherRunning_;
    TRunEngine* engine_ = nullptr;
    QList<QMetaObject::Connection> connections_;
    QString countDown_;
    double signalTop_ = 0; // highest reading of the measurement shown
};

} // namespace tav
