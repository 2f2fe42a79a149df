#pragma once
#include "analysis/calibration/Calibration.h"
#include "analysis/calibration/Recalculation.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/method/MethodPageState.h"
#include "analysis/sequence/SequenceFiles.h"
#include "engine/RunRecords.h"
#include "engine/connection/AnalyserPower.h"
#include "engine/connection/DeviceConnection.h"
#include "frame/sequence/SequenceContext.h"
#include "records/Setup.h"
#include "review/GridStatus.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QChartView;
class QLineSeries;
class QToolBar;
class QVBoxLayout;
class QWidget;

// One analyser slot of the acquisition window. The window makes two; every
// component the window shows twice is a member here under its base name
// (ChartSignal, sgrEditor, tdgResults, pnlSystem, the calibration page,
// gbxMethodSettings, MainToolBar), and the run state the engine works on.
//
// The window puts the sequence grid on the slot's "Sequence" page
// (setSequenceEditor; sgrEditor is that page) and the method page into
// gbxMethodSettings (setMethodPage). Still to come:
// - the drivers and the run engine: TavorineInst, ASampler and Engine, owned by
//   whoever connects them (the start-up search), with switchOffAtClose and
//   querySaveModified for the window's close.
namespace tav {

class CalibrationPage;
class SequenceGrid;
class TMethodPage;
class TASampler;
class TResultsGrid;
class TSystemPanel;
class TTavorineInst;
class TTreeDrawGrid;

class TInstrumentSlot : public QObject {
    Q_OBJECT
public:
    // setup: the slot's record in the window's settings; status: the window's
    // ResGridStatus (this slot uses row number - 1).
    TInstrumentSlot(int number, TSetup& setup, ResultFilesHost& host, TResGridStatus& status, TRecalcWait* wait,
                    QObject* parent = nullptr);
    ~TInstrumentSlot() override;

    const int Number;        // 1 or 2
    TSetup& Setup;

    // Run state of the engine.
    TASequenceRun CurrentRun;
    TRunResult RunResult;
    TMthSetup MthSetup;
    QList<bool> PrintFormat; // one per results attribute: the columns the results report prints

    // Calibration page (sgrCalibration, gbxCalParameters and the chart series of this slot).
    TCalibration Calibration;
    CalibrationPage* calPage = nullptr;

    // Results: the file, its tree and the grid that shows it.
    ResultFiles& Results() { return *results_; }
    TTreeDrawGrid* tdgResults = nullptr;
    TResultsGrid* resultsGrid = nullptr;
    TResultRecalculation& Recalculation() { return *recalc_; }

    // Live signal chart (tag = Number) and the system panel with pictures and tray.
    QChartView* ChartSignal = nullptr;
    QLineSeries* SignalSeries = nullptr;
    TSystemPanel* pnlSystem = nullptr;
    QToolBar* MainToolBar = nullptr;
    // File and row buttons of MainToolBar; the window connects them.
    QAction *tbnNewSequence = nullptr, *tbnLoadSequence = nullptr, *tbnSaveSequence = nullptr, *tbnSaveAs = nullptr,
            *tbnInsertRow = nullptr, *tbnDeleteRow = nullptr, *tbnCopyRow = nullptr, *tbnPasteRow = nullptr,
            *tbnDeleteSampNamesList = nullptr, *tbnMultiAdd = nullptr;
    // Results page buttons (enabled while the results page is shown); the window
    // connects them to the slot's review dialogs.
    QAction *tbnChangeDilution = nullptr, *tbnExport = nullptr, *tbnViewCols = nullptr;
    // Print, preview and PDF of the sequence or results page (the window's print dispatch).
    QAction *tbnPrintSequence = nullptr, *tbnPreviewSequence = nullptr, *tbnPdfSequence = nullptr;
    // The idle button (btnIdle1 / btnIdle2), down while the analyser idles; the
    // run wiring (SlotRunWindow.h) connects it to the slot's engine.
    QAction* btnIdle = nullptr;
    // The setup button (btnSetupInst1 / btnSetupInst2): the setup dialog, then the search.
    QAction* btnSetupInst = nullptr;
    // The analyser's control button (btnControl1 / btnControl2): its manual control page.
    QAction* btnControl = nullptr;
    // The buttons that follow the analyser's power state; applyButtons() shows them
    // on btnSetupInst and btnControl and tells the Run and Idle buttons' owner.
    TAnalyserButtons Buttons;
    // Upper end of the live chart's signal axis when a new calibration starts (a
    // Brandolin's connection sets it from its firmware).
    int SignalAxisMax = 2100;
    // Run, Stop and Abort of the slot's sequence (tbnRun1 / tbnRun2 ...); the
    // run wiring (SlotRunWindow.h) connects them to the slot's engine.
    QAction *tbnRun = nullptr, *tbnStop = nullptr, *tbnAbort = nullptr;

    // The sequence grid on the "Sequence" page and what it reads of the slot.
    SequenceContext SeqContext;
    SequenceGrid* Editor = nullptr;
    // The method shown on the method page.
    std::unique_ptr<TMethodPageState> Method;
    TMethodPage* MethodPage = nullptr;

    // Pages that other parts fill (empty until then).
    QWidget* sgrEditor = nullptr;         // the "Sequence" page of this slot
    QWidget* gbxMethodSettings = nullptr; // the method page of this slot
    void setSequenceEditor(QWidget* grid);
    QWidget* sequenceEditor() const { return sequenceEditor_; }
    void setMethodPage(QWidget* page);
    QWidget* methodPage() const { return methodPage_; }

    // The slot's drivers (owned by the slot, connected by the start-up search)
    // and the engine (not owned; null until one runs).
    TTavorineInst* TavorineInst = nullptr;
    TASampler* ASampler = nullptr;
    QStringList ASamplerPos; // position texts of the loaded tray file, for the sampler driver
    QObject* Engine = nullptr;
    // Close of the window: the save questions (false refuses the close) and
    // switching a powered analyser off. Empty: nothing to ask or switch.
    std::function<bool()> querySaveModified;
    std::function<void()> switchOffAtClose;
    // The baseline-check window's OK for this slot ends the engine's wait.
    std::function<void()> stopBaseLineCheck;
    // The manual pages the control buttons open, modally: the analyser's
    // (btnControl) and the sampler's (the tray view's "C" button). Empty: none yet.
    std::function<void()> showAnalyserControl;
    std::function<void()> showSamplerControl;
    // The power switch turned on (reset, set-up from the method, warm-up); the
    // run engine's. Empty: switching on does nothing.
    std::function<void()> powerOn;

    // Current files of the slot (captions and the settings): the method page's and
    // the sequence grid's.
    QString CurrentMthFile() const { return Method->CurrentMthFile; }
    QString CurrentSeqFile() const { return SeqContext.Sequence ? SeqContext.Sequence->CurrentSeqFile : QString(); }
    QString CurrentResFile() const { return results_->CurrentResFile; }

    // The pictures and tray follow Setup (model and sampler).
    void ApplySetup();
    // AddResultItem / AddResultSubItem of the run and the loader: ids 1, 2, 3 ...
    TTreeItem* AddResultItem(std::int32_t parentId);
    TTreeItem* AddResultSubItem();
    // The texts that follow the language.
    void RefreshTexts();

    // ---- device connection ----
    // The analyser identified itself at connection (the method page is already
    // laid out for it): signal axis, bubble board note, then switched off.
    void Identified(const InstrumentIdentity& id);
    // The analyser did not answer its reset at connection.
    void NotResponding();
    // The power handler: the analyser's power switch (while no run engine takes
    // it), the end of a sequence and the connection. Off is ignored while a
    // sequence runs.
    void InstrumentPower(bool on);
    // btnControl: the analyser's manual page with the idle count held off while it is open.
    void ControlClick();
    // The tray view's "C" button: the sampler's manual form; a probe depth chosen
    // there on a CETAC or 46.440 is kept for the next start.
    void AutoSamplerViewContol();
    void applyButtons();

signals:
    // A text for status panel panel (0 hints, 1 and 2 the analysers).
    void statusText(int panel, const QString& text);
    // Buttons changed (Run and Idle follow it).
    void buttonsChanged();

private:
    void refreshGrid(bool rootRowHidden);

    std::unique_ptr<TTavorineInst> inst_;
    std::unique_ptr<TASampler> sampler_;
    std::unique_ptr<ResultFiles> results_;
    std::unique_ptr<TResultRecalculation> recalc_;
    QVBoxLayout* editorLayout_ = nullptr;
    QVBoxLayout* methodLayout_ = nullptr;
    QWidget* sequenceEditor_ = nullptr;
    QWidget* methodPage_ = nullptr;
    // The analyser model the method page was last laid out for from the record
    // or the identification; a later ApplySetup leaves the page alone unless the
    // record names another model.
    int pageLayoutFor_ = -2;
    int pageHeatMax_ = -1;
    // The sampler set-up the tray view was last drawn for.
    QString trayDrawnFor_;
};

} // namespace tav
