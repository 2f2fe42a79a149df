#pragma once
#include "analysis/checks/CheckGrid.h"
#include "analysis/method/MethodFiles.h"
#include "analysis/method/MethodPageState.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/sequence/SequenceFiles.h"
#include "editor/EditorToolState.h"
#include "frame/DataFolderLock.h"
#include "frame/Settings.h"
#include "frame/sequence/SequenceContext.h"
#include "records/Setup.h"
#include "review/GridStatus.h"
#include "review/report/ReportOutput.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QTabWidget;
class QTimer;
class QToolBar;

// The editor program's window: one analyser's sequence, results, calibration,
// method and QC definitions without an instrument. It is built from the
// acquisition program's page classes; what differs here is the page set, the
// tool bar and the dispatch of New, Load and Save to the page shown.
namespace tav {

// How the window meets the screen it starts on: a screen of 600 lines or fewer
// takes it maximised; one of up to 768 lines leaves it only the system menu and
// the minimise button (no room to make it larger); on larger screens it opens at
// its own size with every button.
struct EditorScreenFit {
    bool maximised = false;
    bool maximiseButton = true;
};
EditorScreenFit EditorScreenRule(int screenHeight);

// The editor's start on the data folder's files, before its window works on them:
// the temporaries of killed saves removed (inside the data folder only), the
// editor's folder lock taken (folderLock stays empty while another editor runs
// here), and the result files an editor that never closed left listed made whole
// as CloseListedAtStart does, asking through dialogs for a work copy outside the
// data folder. Problems are told through dialogs.
class Dialogs;
void TidyEditorDataFolder(const QString& appDir, const OpenFileRegistry& registry, Dialogs& dialogs,
                          std::unique_ptr<DataFolderLock>& folderLock);

class CalibrationPage;
class SequenceGrid;
class TCalibration;
class TMethodPage;
class TResultRecalculation;
class TResultReview;
class TResultsGrid;
class TTreeDrawGrid;
class TQualityCheckPage;

// The editor's calibration page over its recalculation: the file calibrations are
// entries of "EditorCal.lib" named by their calibration flag, on one analyser (no
// instrument in the names).
void SetUpEditorCalibration(TCalibration& page, TResultRecalculation& recalc);

class TfrmEditor : public QMainWindow, public SequenceFilesHost, public TMethodFilesHost, public TMethodPageHost,
                   public ResultFilesHost {
    Q_OBJECT
public:
    // appDir: the data folder shared with the acquisition program.
    explicit TfrmEditor(const QString& appDir, QWidget* parent = nullptr);
    ~TfrmEditor() override;

    // ---- program-wide values ----
    QString AppDir() const { return appDir_; }
    QString AppName() const override { return appName_; }
    int MaxHeat = 4;

    // ---- pages ----
    QTabWidget* pgcMain = nullptr;
    SequenceGrid* sgrEditor1 = nullptr;
    TMethodPage* MethodPage = nullptr;
    TQualityCheckPage* QualityCheckPage = nullptr;
    TTreeDrawGrid* tdgResults1 = nullptr;
    CalibrationPage* CalPage = nullptr;
    int ActivePage() const;
    void ShowPage(int page);

    // ---- state ----
    SequenceFiles& Sequences() { return sequences_; }
    SequenceSlot& Sequence() { return sequences_.Slot(1); }
    TMethodPageState& Method() { return method_; }
    TMethodFiles& MethodFiles() { return methodFiles_; }
    TQualityCheckGrid& QualityChecks() { return checks_; }
    // The results page's file, tree and registry entry ("Editor" of [ActiveFiles]).
    ResultFiles& Results() { return *results_; }
    TResultReview& Review() { return *review_; }
    // The calibration page's state and the recalculation it drives.
    TCalibration& Calibration() { return *calibration_; }
    TResultRecalculation& Recalculation() { return *recalc_; }
    // Results folder ([Recent File List] WorkingDir).
    QString WorkingDir(int inst) const override { return workingDir_; }
    QString ExportPath;
    int ExportDelimiter = 2;
    TResGridStatus ResGridStatus; // one row: the results grid's columns
    QList<bool> PrintFormat1;
    // Opens a result file on the results page (the one shown is closed first,
    // asking to save it); false when refused or cancelled.
    bool LoadResults(const QString& fileName);
    // Save (saveButton with a file open) or Save As; false when no name was given.
    bool SaveResults(bool saveButton);
    SampleNamesList SampleNames;
    // Names of the QC and RPD checks offered by the sequence grid, each list
    // beginning with "New".
    QStringList QcNames, RpdNames;

    // ---- tool bar ----
    QToolBar* MainToolBar1 = nullptr;
    QAction *tbnExit = nullptr, *tbnNewSequence = nullptr, *tbnLoadSequence = nullptr, *tbnSaveSequence = nullptr,
            *tbnSaveAs = nullptr, *tbnPrintSequence = nullptr, *tbnPreviewSequence = nullptr, *tbnInsertRow = nullptr,
            *tbnDeleteRow = nullptr, *tbnCopyRow = nullptr, *tbnPasteRow = nullptr,
            *tbnDeleteSampNamesList = nullptr, *tbnMultiAdd = nullptr, *tbnNewCalibration = nullptr,
            *tbnChangeDilution = nullptr, *tbnExport = nullptr, *tbnViewCols = nullptr, *tbnIgnoreCalPoint = nullptr,
            *btnRestoreCalPoint = nullptr, *btnDeleteCalPoint = nullptr, *btnAbout = nullptr;
    QAction *ActionNew = nullptr, *ActionLoad = nullptr, *ActionSave = nullptr, *ActionPrint = nullptr;
    EditorToolState ToolState() const;

    // ---- commands (the page shown decides) ----
    void ActionNewExecute();
    void ActionLoadExecute();
    // saveButton: the Save button, which saves to the current file when there is one.
    void ActionSaveExecute(bool saveButton);
    void ActionPrintExecute(bool preview);
    // Where print commands go; empty entries take the printer dialog and preview.
    report::ReportOutputs Reports;

    // The sequence saved; false when no save happened (name cancelled or refused).
    bool SaveSequence(bool saveButton);
    // The method saved; false when no save happened.
    bool SaveMethod(bool saveButton);
    // A new sequence: asks Yes, No, Cancel for a changed one; false when the
    // sequence stays (Cancel, or the save did not happen).
    bool NewSequence();
    // The closing questions (sequence, method, QC definitions): Yes, No, Cancel;
    // false keeps the window open.
    bool QuerySaveModified();
    // Whether any data row of the sequence holds text.
    bool SequenceHasData() const;

    // The start-up tick: settings, sample names, method and check libraries.
    void TimerStartupTimer();
    bool StartupDone() const { return startupDone_; }
    // Rebuilds the check library and the QC and RPD name lists.
    void UpdateChkLibrary();

    // The delimiter question of a text import (tests replace it): true on OK with
    // the delimiter index (0 tab, 1 ';', 2 ',', 3 blank).
    std::function<bool(int& delimiterIndex)> executeImportDlg;
    // The method selection dialog (tests replace it): true with the chosen file.
    std::function<bool(QString& fileName, int model)> executeMethodSelection;

    // Restores the window (a second start asked for it).
    void User();
    // Size and border for a screen: `available` is its area left by the desktop's
    // panels, `screenHeight` its full height.
    void ApplyScreenRule(const QRect& available, int screenHeight);

    // ---- hosts ----
    void SetCaption(const QString& caption) override { setWindowTitle(caption); }
    bool ExecuteImportDlg(int& delimiterIndex, QChar& delimiter) override;
    void SaveSequenceCommand(int inst) override { SaveSequence(true); }
    void SequenceGridReset(int inst) override;
    void MethodModified(int inst) override {}

signals:
    void startupFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildToolBar();
    void fitToolBar();
    void buildPages();
    void pgcMainChange();
    void updateToolBar();
    void LoadSettings();
    void SaveSettings();
    void typeChosen(int index);
    template <class F>
    void guarded(F&& f);
    void refreshPages();
    void loadSequence();
    QString pageCaption(int page) const;

    void buildResultsPage(QWidget* page);
    void buildCalibrationPage(QWidget* page);
    // Shows every calibration of the open result file, each once, as an entry of
    // "EditorCal.lib"; the last one stays shown.
    void showFileCalibrations();
    // Deletes "EditorCal.lib" and empties the calibration page.
    void dropFileCalibrations();
    void refreshResults();
    void newResults();
    // What is settled before a result file is loaded: a namesake in the working
    // folder, a work copy left behind. False: the load is cancelled.
    bool checkBeforeLoad(const QString& fileName, bool& keptChanges);
    // Removes the work copy of resultName unless the acquisition program has the file
    // open by then; claims the file for the editor in the same step.
    void dropWorkCopyWhileFree(const QString& fileName, const QString& resultName);
    // At start: what an editor that did not close (killed) left in the registry
    // and beside the result files.
    void tidyResultFiles();
    // Closes the result file shown, asking first when it changed: Yes saves it, No
    // drops its changes. False: the save failed, the file stays shown.
    bool closeResults();
    // Changes the user declined live only in the work copy: it goes, so that the
    // program's closing does not compress them into the file after all.
    void dropResultChanges(const QString& resultFile);

    QString appDir_;
    QString workingDir_;
    std::unique_ptr<ResultFiles> results_;
    std::unique_ptr<TCalibration> calibration_;
    std::unique_ptr<TResultRecalculation> recalc_;
    TResultsGrid* resultsGrid_ = nullptr;
    TResultReview* review_ = nullptr;
    QString appName_ = QStringLiteral("editor");
    SequenceFiles sequences_;
    TSetup setup_;
    SequenceContext ctx_;
    TMethodPageState method_;
    TMethodFiles methodFiles_;
    TQualityCheckGrid checks_;
    QTimer* timerStartup_ = nullptr;
    QLabel* statusPanel_ = nullptr;
    bool startupDone_ = false;
    bool dropResultsOnClose_ = false; // the closing question about the results was answered No
    // Held while this editor runs on the data folder: an editor that finds it held
    // by a live one leaves that one's entries alone.
    std::unique_ptr<DataFolderLock> folderLock_;
    bool shownOnce_ = false;
};

} // namespace tav
