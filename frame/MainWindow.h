#pragma once
#include "analysis/results/ResultFiles.h"
#include "engine/run/RunEngine.h"
#include "frame/LanguageSwitch.h"
#include "frame/PasswordDialog.h"
#include "frame/Settings.h"
#include "frame/UserStore.h"
#include "frame/WaitWindow.h"
#include "review/report/ReportOutput.h"

#include <QDateTime>
#include <QMainWindow>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTimeEdit;
class QTimer;
class QToolBar;
class QToolButton;

// The acquisition program's main window: two analyser slots (only the shown one
// in front), the pages About, Analysis (Sequence and Results), Calibration,
// Method and Options, the status line with the analyser switch, the user rights
// applied to the controls, the settings read at start and written at close.
namespace tav {

class TEngineChecks;

class SearchWindowService;
class SequenceFiles;
class TStartupSearch;
class SequenceGrid;
class TChartMenu;
class TFileCommands;
class TInstrumentSlot;
class TSlotDevicePages;
class TSlotRunWindow;
class TSlotPreparation;
class ResultFilesSink;
class TMethodFiles;
class TQualityCheckGrid;
class TQualityCheckPage;
class TResultReview;
class WindowHosts;

class TfrmTavorine : public QMainWindow, public ResultFilesHost {
    Q_OBJECT
public:
    // appDir: the data folder (the current folder at start). store: the user store
    // the login read (null without one); login: what the login left.
    TfrmTavorine(const QString& appDir, UserStore* store = nullptr, const LoginState& login = LoginState(),
                 QWidget* parent = nullptr);
    ~TfrmTavorine() override;

    // ---- fields of the window ----
    QString Version;
    int ActiveInst = 1;
    bool FirstTime = true;
    int ExportDelimiter = 2;
    QString defaultVol1, defaultMass1, defaultVol2, defaultMass2;
    TUserRightList UserRights = AllRightsGranted();
    TavorineSettings Settings;      // Setup1/2, working folders, ResGridStatus, ...
    SampleNamesList SampleNames;    // "Names.lst"
    LoginState Login;

    TInstrumentSlot& Slot(int n) { return *slots_[n - 1]; }
    TInstrumentSlot& ActiveSlot() { return Slot(ActiveInst); }
    // Front panel, control button and the devices' manual pages of slot n.
    TSlotDevicePages& DevicePages(int n) { return *devicePages_[n - 1]; }
    // The sequence grid of the shown analyser.
    SequenceGrid* ActiveEditor() const;

    // Sequences of both slots, method files, the file commands and the check
    // definitions of the Options page.
    SequenceFiles& Sequences() { return *sequences_; }
    TMethodFiles& MethodFiles() { return *methodFiles_; }
    TFileCommands& FileCommands() { return *fileCommands_; }
    TQualityCheckGrid& QualityChecks() { return *checks_; }
    TQualityCheckPage* QualityCheckPage = nullptr;
    // New, Load and Save of the page shown (Ctrl+N, Ctrl+L, Ctrl+S).
    QAction *ActionNew = nullptr, *ActionLoad = nullptr, *ActionSave = nullptr;
    // The method selection dialog: the library's methods of one model. Tests and
    // the dialog of its own set this; without it a plain list is offered.
    std::function<bool(QString& fileName, int model)> executeMethodSelection;

    // ---- controls ----
    QTabWidget* pgcMain = nullptr;
    QWidget *tshAbout = nullptr, *tshAnalysis = nullptr, *tshCalibration = nullptr, *tshMethod = nullptr,
            *tshOptions = nullptr;
    QTabWidget* pgcSeqRes = nullptr;
    QWidget *tshEditor = nullptr, *tshResults = nullptr;
    QStackedWidget *stackSystem = nullptr, *stackChart = nullptr, *stackToolBar = nullptr, *stackEditor = nullptr,
                   *stackResults = nullptr, *stackCalibration = nullptr, *stackMethod = nullptr;
    QCheckBox* cbxShutDown = nullptr;
    QComboBox* cbxResReportFormat = nullptr;
    QToolBar* tlbMethod = nullptr;
    QAction* tbnSaveMethod = nullptr;
    QAction* tbnSaveAsMethod = nullptr;
    QLabel* lblProductName = nullptr;
    // Options page
    QLabel* lblLanguage = nullptr;
    QComboBox* cmbLanguages = nullptr;
    QLabel* lblWorkingDir = nullptr;
    QLineEdit* ebxWorkingDir = nullptr;
    QPushButton* btnBrowse4WD = nullptr;
    QCheckBox* cbxAutoOn = nullptr;
    QTimeEdit* dtpAutoOnTime = nullptr;
    std::array<QCheckBox*, 7> cbxDays{}; // cbxMonday .. cbxSunday
    QPushButton* btnChangePW = nullptr;
    // Status line
    std::array<QLabel*, 3> StatusPanels{};
    QLabel *pnlCountDown1 = nullptr, *pnlCountDown2 = nullptr;
    QToolButton *sbtnEditor = nullptr, *sbtnInstrument1 = nullptr, *sbtnInstrument2 = nullptr, *sbtnHelp = nullptr,
                *sbtnExit = nullptr;
    TChartMenu* ChartMenu = nullptr;

    // ---- operations ----
    // Applies UserRights to the controls (also after the engine enabled buttons).
    void SetUserRights();
    // sbtnInstrument1Click: shows analyser n.
    void SwitchToInstrument(int n);
    void pgcSeqResChange();
    void pgcMainChange();
    // Reads "Tavorine.ini" into the settings and the controls; SaveSettings the reverse.
    void LoadSettings();
    void SaveSettings();
    // Working folder of the shown analyser: picked, or typed (created when missing).
    void btnBrowse4WDClick();
    void ebxWorkingDirExit();
    void cbxAutoOnClick();
    QTime AutoOnTime() const;
    void cbxResReportFormatChange();
    // The editor program beside this one; raises when it cannot be started.
    void sbtnEditorClick();
    // A second start asked this copy to show itself.
    void User();
    // Status panel 1 or 2 (the analyser's state) or 0 (free text).
    void SetStatusText(int panel, const QString& text);

    // ---- what the engine uses ----
    TTreeItem* AddResultItem(int inst, std::int32_t parentId);
    TTreeItem* AddResultSubItem(int inst);
    // The file buttons, method page and working folder as analyser n's run and
    // the other's set them; ends with SetUserRights, so the rights hold.
    void EnableFileButtons(int n);
    // Of the shown analyser.
    void EnableFileButtons(bool) { EnableFileButtons(ActiveInst); }
    // The dilutor preparations of slot n (standards and samples).
    TSlotPreparation& Preparation(int n) { return *preparations_[size_t(n - 1)]; }
    // The run engine of slot n and its window side.
    TRunEngine& RunEngine(int n) { return *runs_[size_t(n - 1)].engine; }
    TSlotRunWindow& RunWindow(int n) { return *runs_[size_t(n - 1)].window; }
    // The quality checks and over-range actions joined to slot n's engine.
    TEngineChecks& RunChecks(int n) { return *runs_[size_t(n - 1)].checks; }
    // Makes both slots' engines anew with these options (a test's tick and clock);
    // nothing may run.
    void SetRunOptions(const TRunEngineOptions& options);
    // Once a minute, just after the full minute (single shot, armed again each time):
    // ddgDigitalClock1Minute.
    QTimer* TimerMinute = nullptr;
    // The per-minute step: the idle count of each analyser, then the automatic
    // power-on of the configured analysers at the Auto On time on a chosen weekday.
    // A minute is handled once however often the step runs within it.
    void ddgDigitalClock1Minute();
    // The clock of the per-minute step (a test sets its own).
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };
    // The baseline-check window: shown or refreshed while the signal is away from
    // the baseline, closed when it is back.
    void CheckBaseline(int inst, bool waiting, double targetBaseline, double signal);
    void StopBaseLineCheck(int instNum);

    // ResultFilesHost
    // AppName: the product name from the version fields.
    QString AppName() const override { return appName_; }
    QString WorkingDir(int inst) const override;
    void SetCaption(const QString& caption) override { setWindowTitle(caption); }
    void SetBusyCursor(bool busy) override;
    QString CalibrationLibraryFile(int inst) const override;
    void ClearCalibrationHistory(int inst) override;
    TCalibrationRec CurrentCalibration(int inst) const override;

    // The shut-down window at the end of a close (the program sets it).
    std::function<void()> showShutDownDlg;

    // ---- printing ----
    // The report of the page shown, for the active analyser: tag 4 print, 5
    // preview, 6 PDF file; 0 is the QC page's print button (printed, never
    // previewed); other tags build the report and print nothing.
    void ActionPrintExecute(int tag);
    // Where reports go (the dialogs; a test sets its own).
    report::ReportOutputs Reports;
    QAction *tbnPrintCalibration = nullptr, *tbnPreviewCalibration = nullptr, *tbnPdfCalibration = nullptr;
    QAction *tbnPrintMethod = nullptr, *tbnPreviewMethod = nullptr, *tbnPdfMethod = nullptr;

    // ---- start-up ----
    // Single shot, started when the window is first shown (1000 ms).
    QTimer* TimerStartup = nullptr;
    // Tick of the device search while a search window is shown (1000 ms).
    int SearchTickMs = 1000;
    // The start-up: the data folder's port paths, then each configured slot searched
    // (sampler first, then analyser). Nothing is searched while slot 1 names no analyser.
    void TimerStartupTimer();
    // The last method of each analyser loaded into its page, after the search.
    void ReloadLastMethods();
    // The setup button of the shown analyser: the setup dialog, then its search.
    void ActionSetupExecute();
    // The search (made at the first start-up tick or setup); null before.
    TStartupSearch* StartupSearch() const { return search_.get(); }

    // Whether the window's close was accepted: the program is ending.
    bool Closing() const { return closing_; }

signals:
    // The close was accepted and the devices let go: the program ends now,
    // whatever other loop or window is still about.
    void closeAccepted();

protected:
    // ShowHint: the hint of the control under the pointer goes to status panel 0.
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormShow();
    bool FormCloseQuery();
    // After an accepted close: the timers, the search, the analysers' timers and
    // triggers and every device port of both slots stop.
    void ShutDownDevices();
    bool closing_ = false;
    void buildPages();
    void wireSlot(TInstrumentSlot& s);
    void updateSequenceButtons();
    // Runs a file command (errors shown), then shows what it changed: the grid and the caption.
    void fileCommand(const std::function<void(TFileCommands&)>& command);
    bool ExecuteMethodSelection(QString& fileName, int model);
    friend class WindowHosts;
    void buildOptionsPage();
    void buildStatusLine();
    QString currentFileOfPage() const;
    QWidget* buildAboutPage();

    QString appDir_;
    QString appName_ = QStringLiteral("Tavorine");
    UserStore* store_;
    // The last methods named in the settings that could not be loaded at start: kept
    // in the settings (a drive may be back next time), never current.
    std::array<QString, 2> unloadedMth_;
    std::unique_ptr<WindowHosts> hosts_;
    std::unique_ptr<SequenceFiles> sequences_;
    std::unique_ptr<TMethodFiles> methodFiles_;
    std::unique_ptr<TFileCommands> fileCommands_;
    TQualityCheckGrid* checks_ = nullptr;
    std::array<std::unique_ptr<TInstrumentSlot>, 2> slots_;
    // The review dialogs of each slot's results page (children of the window).
    std::array<TResultReview*, 2> reviews_{};
    std::array<TSlotDevicePages*, 2> devicePages_{};
    struct SlotRun {
        std::unique_ptr<TSlotRunWindow> window;
        std::unique_ptr<ResultFilesSink> sink;
        std::unique_ptr<TRunEngine> engine;
        // Goes before the engine it hooks into.
        std::unique_ptr<TEngineChecks> checks;
    };
    std::array<SlotRun, 2> runs_;
    std::array<std::unique_ptr<TSlotPreparation>, 2> preparations_;
    // The run controls as the engine last set them: off while its sequence runs.
    std::array<bool, 2> runControlsOff_{};
    void makeRunEngine(int n, const TRunEngineOptions& options);
    // The slot's sequence was made new, loaded or cleared: the checks forget the last one.
    void sequenceReplaced(int n);
    void armMinuteTimer();
    QDateTime lastMinute_;
    bool running(int n) const;
    std::unique_ptr<SearchWindowService> searchWindow_;
    std::unique_ptr<TStartupSearch> search_;
    void StopSearch();
    TStartupSearch& startupSearch();
    TWaitWindowService waitService_;
    LanguageSwitch languageSwitch_;
    QButtonGroup* instrumentGroup_ = nullptr;
};

// The editor program beside this one; 0 when it started, else an error code.
int StartProgram(const QString& path);

} // namespace tav
