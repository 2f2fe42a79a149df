/*
 * Builds and runs the main window for two analyser slots, of which one is shown at a time. The
 * constructor creates the slots, the pages around them and one run engine per slot, and joins them
 * with callbacks, so that pages, file commands and engines reach each other through the window.
 * ActiveInst (1 or 2) picks the slot that buttons, titles and stacked pages refer to, while arrays
 * are indexed with that number less one. After the first show the settings are loaded, and a timer
 * then starts the device search and reloads the last methods. Closing stops runs, asks, saves,
 * switches the devices off and shuts their lines, in that order.
 */
#include "frame/MainWindow.h"
#include "frame/prep/SlotPreparation.h"

#include "analysis/calibration/CalibrationPage.h"
#include "analysis/checks/CheckFiles.h"
#include "analysis/checks/CheckGrid.h"
#include "analysis/checks/CheckGridPage.h"
#include "analysis/method/FileCommands.h"
#include "analysis/method/MethodFiles.h"
#include "analysis/method/MethodPage.h"
#include "analysis/sequence/SequenceFiles.h"
#include "frame/sequence/SequenceGrid.h"
#include "frame/sequence/SequenceTexts.h"
#include "frame/About.h"
#include "frame/BaseLineCheck.h"
#include "frame/ChartMenu.h"
#include "frame/InstrumentSlot.h"
#include "frame/DevicePages.h"
#include "frame/SlotRunWindow.h"
#include "engine/run/ResultFilesSink.h"
#include "engine/run/checks/EngineChecks.h"
#include "instruments/sampler/ASampler.h"
#include "instruments/panel/FrontPanel.h"
#include "instruments/tray/AutoSampler.h"
#include "frame/SystemPanel.h"
#include "frame/VerInfo.h"
#include "analysis/results/ResultPaths.h"
#include "frame/setup/DataFolders.h"
#include "frame/setup/SearchWindow.h"
#include "frame/setup/SetupDialog.h"
#include "engine/connection/PortDevices.h"
#include "engine/connection/StartupSearch.h"
#include "platform/IniFile.h"
#include "records/TVTypesLib.h"
#include "instruments/analyser/TavorineInst.h"
#include "platform/Dialogs.h"
#include "platform/Globals.h"
#include "platform/GuardedApplication.h"
#include "platform/NumText.h"
#include "platform/Paths.h"
#include "platform/serial/SerialPort.h"
#include "platform/TextTable.h"
#include "platform/Texts.h"
#include "review/ResultReview.h"
#include "review/ResultsGrid.h"
#include "review/dialogs/CheckDialog.h"
#include "review/dialogs/MethodSelectionDialog.h"
#include "review/dialogs/NewCalibrationDialog.h"
#include "treegrid/grid/TreeCustomGrid.h"

#include <QApplication>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcFrame, "tav.frame", QtInfoMsg)

namespace tav {

namespace {

const QString strcRunNotStarted = QStringLiteral("The run is not started.");
const char* const kDayNames[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Gives one width per column in column order, the form in which GetGridColWidths and
// SetGridColWidths take them.
QList<int> tableWidths(const QTableWidget* t) {
    QList<int> w;
    for (int c = 0; c < t->columnCount(); ++c)
        w << t->columnWidth(c);
    return w;
}
// Starts from the widths the table has now, so a column that the stored list does not change is
// set back to its own width.
void setTableWidths(QTableWidget* t, const QString& list) {
    QList<int> w = tableWidths(t);
    SetGridColWidths(w, list);
    for (int c = 0; c < w.size(); ++c)
        t->setColumnWidth(c, w[c]);
}
} // namespace

// What the file commands, the method files, the method pages and the sequence
// files need of the window. Apart from the window because those interfaces name
// operations the window has as fields (ActiveInst).
class WindowHosts : public TFileCommandsHost,
                    public TMethodFilesHost,
                    public TMethodPageHost,
                    public SequenceFilesHost {
public:
    // Holds the window by reference and reads its fields at each call. The window can therefore
    // create this adapter before its pages and slots exist, as long as no command runs until they
    // do.
    explicit WindowHosts(TfrmTavorine& w) : w_(w) {}

    // shared
    QString AppName() const override { return w_.AppName(); }
    void SetCaption(const QString& caption) override { w_.setWindowTitle(caption); }
    int ActiveInst() const override { return w_.ActiveInst; }
    QString WorkingDir(int inst) const override { return w_.WorkingDir(inst); }
    int AnalyserModel(int inst) const override { return w_.Settings.Setup[slotIndex(inst)].InstType; }
    // Slot() counts from 1 and slotIndex from 0, so the pair turns 2 into 2 and anything else into
    // 1.
    TCalibration* Calibration(int inst) override { return &w_.Slot(slotIndex(inst) + 1).Calibration; }

    // TFileCommandsHost
    void ShowInst(int inst) override { w_.SwitchToInstrument(inst); }
    bool Inst2Enabled() const override { return w_.sbtnInstrument2->isEnabled(); }
    int ActivePage() const override { return w_.pgcMain->currentIndex(); }
    int AnalysisSubPage() const override { return w_.pgcSeqRes->currentIndex(); }
    void ShowPage(int page, int subPage) override {
        w_.pgcMain->setCurrentIndex(page);
        if (subPage >= 0)
            w_.pgcSeqRes->setCurrentIndex(subPage);
    }
    SequenceFiles& Sequences() override { return *w_.sequences_; }
    // A negative column means the cell the user is in. Both values are raised to at least 1,
    // because row 0 and column 0 are not sequence cells; a grid without a current cell reports -1
    // and so lands on cell 1,1.
    void SelectEditorCell(int col, int row) override {
        SequenceGrid* g = w_.ActiveEditor();
        if (!g)
            return;
        if (col < 0) {
            col = std::max(1, g->currentIndex().column());
            row = std::max(1, g->currentIndex().row());
        }
        g->SelectEditorCell(col, row);
    }
    void AfterNewSequence(int inst) override { w_.Slot(slotIndex(inst) + 1).pnlSystem->update(); }
    void AfterLoadSequence(int inst) override { w_.Preparation(slotIndex(inst) + 1).SequenceLoaded(); }
    ResultFiles& Results(int inst) override { return w_.Slot(slotIndex(inst) + 1).Results(); }
    TMethodPageState& MethodSlot(int inst) override { return *w_.Slot(slotIndex(inst) + 1).Method; }
    TMethodFiles& MethodFiles() override { return *w_.methodFiles_; }
    bool ExecuteMethodSelection(QString& fileName, int model) override {
        return w_.ExecuteMethodSelection(fileName, model);
    }

    // TMethodPageHost
    int SampType(int inst) const override { return w_.Settings.Setup[slotIndex(inst)].SampType; }
    int MaxTrayPos(int inst) const override { return w_.Settings.Setup[slotIndex(inst)].MaxTrayPos; }

    // SequenceFilesHost
    void SaveSequenceCommand(int inst) override { w_.fileCommands_->SaveSequence(slotIndex(inst) + 1, true); }
    void ResetRunState(int inst) override { w_.sequenceReplaced(slotIndex(inst) + 1); }
    void SequenceGridReset(int inst) override {
        if (SequenceGrid* g = w_.Slot(slotIndex(inst) + 1).Editor)
            g->ResetView();
    }

private:
    // Any number other than 2 means the first slot, so the array accesses above stay in range even
    // for 0 or an unexpected number.
    static int slotIndex(int inst) { return inst == 2 ? 1 : 0; }
    TfrmTavorine& w_;
};

// Returns 0 when the program was started, 2 when the path is no executable file and 5 when the
// start itself failed. sbtnEditorClick puts the code into its message.
int StartProgram(const QString& path) {
    if (!QFileInfo(path).isExecutable())
        return 2; // file not found
    qint64 pid = 0;
    // Started apart from this program; nothing waits on it.
    return QProcess::startDetached(path, {}, QString(), &pid) ? 0 : 5;
}

// ======================================================================= creation

TfrmTavorine::TfrmTavorine(const QString& appDir, UserStore* store, const LoginState& login, QWidget* parent)
    : QMainWindow(parent), Settings(appDir), Login(login), appDir_(appDir), store_(store), waitService_(this) {
    // The order of the constructor matters. The slots and the chart menu come before buildPages,
    // which places and attaches them; the tab pages come before buildOptionsPage, which fills one
    // of them; wireSlot creates the device pages and preparations that makeRunEngine then hooks
    // up.
    setObjectName(QStringLiteral("frmTavorine"));
    // If the version cannot be read, Version stays empty and the about page leaves its version
    // line out.
    const ProgramVersion v = readProgramVersion();
    if (!v.productName.isEmpty())
        appName_ = v.productName;
    Version = v.error.isEmpty() ? v.productVersion : QString();

    // AppDir() and CurrentUserName() return references, so these assignments set the values that
    // the rest of the program reads through the same functions.
    AppDir() = appDir_;
    CurrentUserName() = Login.userName;
    UserRights = Login.rights;
    const QString sep = QString(DecimalSeparator());
    // Builds the text of the number one with the decimal separator in use, such as "1.00" or
    // "1,00". wireSlot hands it to both sequences as default mass and volume.
    defaultVol1 = defaultMass1 = defaultVol2 = defaultMass2 = QStringLiteral("1") + sep + QStringLiteral("00");
    if (store_)
        store_->writeRightTitles();

    // The three file objects are built on the adapter by reference, so it must be created first
    // and must outlive them.
    hosts_ = std::make_unique<WindowHosts>(*this);
    sequences_ = std::make_unique<SequenceFiles>(*hosts_);
    methodFiles_ = std::make_unique<TMethodFiles>(*hosts_);
    fileCommands_ = std::make_unique<TFileCommands>(*hosts_);
    checks_ = new TQualityCheckGrid(this);

    for (int n = 1; n <= 2; ++n) {
        // The number is written before the slot is constructed, because the slot is given this
        // setup record.
        Settings.Setup[n - 1].Number = n;
        slots_[n - 1] = std::make_unique<TInstrumentSlot>(n, Settings.Setup[n - 1], *this, Settings.ResGridStatus,
                                                          &waitService_, this);
        slots_[n - 1]->RunResult.rIDsCounter = 0;
    }

    // The callbacks accept 1 and 2. The calibration charts are attached under number 3, for which
    // setup gives null and highStdPeak gives 0, so no slot's record is touched for them.
    ChartMenu = new TChartMenu(
        TChartMenu::Host{
            .setup = [this](int n) -> TSetup* { return (n == 1 || n == 2) ? &Settings.Setup[n - 1] : nullptr; },
            .highStdPeak = [this](int n) { return (n == 1 || n == 2) ? Slot(n).RunResult.HighStdPeak : 0.0f; },
            .appDir = [this] { return appDir_; },
            .pickColour = [this](const QColor& c) { return QColorDialog::getColor(c, this); },
        },
        this);

    TimerStartup = new QTimer(this);
    TimerStartup->setObjectName(QStringLiteral("TimerStartup"));
    // Fires once, one second after FormShow starts it, so the window can be drawn before the
    // device search begins.
    TimerStartup->setSingleShot(true);
    TimerStartup->setInterval(1000);
    connect(TimerStartup, &QTimer::timeout, this, &TfrmTavorine::TimerStartupTimer);

    buildPages();
    buildOptionsPage();
    buildStatusLine();
    for (auto& s : slots_)
        wireSlot(*s);
    // Runs after wireSlot for both slots, since each engine is joined to the device pages and the
    // preparation made there. The empty options are the defaults; SetRunOptions replaces the
    // engines later.
    for (int n = 1; n <= 2; ++n)
        makeRunEngine(n, {});
    // Closing switches a powered analyser off, and a sampler that holds its
    // probe in a pot (types 4 to 7) raises it.
    for (auto& s : slots_) {
        // The callback outlives this loop, so it keeps the plain slot pointer and not the loop's
        // reference.
        TInstrumentSlot* sp = s.get();
        sp->switchOffAtClose = [this, sp] {
            // The user has chosen to leave: a line that is gone is logged, not
            // one more box after the close's question.
            auto quietly = [](const std::function<void()>& step) {
                // Two layers catch here: a serial port error is only logged, while other
                // exceptions reach the guard outside. In both cases the next step still runs, so
                // an analyser that cannot be switched off does not stop the probe from being
                // raised.
                GuardedApplication::guarded([&step] {
                    try {
                        step();
                    } catch (const SerialPortError& e) {
                        qCInfo(lcFrame).noquote() << "At the close:" << e.text();
                    }
                });
            };
            // The power state is read when the window closes, not when the callback is made, so an
            // analyser that is already off gets no command.
            if (sp->TavorineInst && sp->TavorineInst->PowerOn)
                quietly([sp] { sp->TavorineInst->TurnOffInstrument(); });
            // A sampler the close's search had not found yet holds no probe anywhere.
            const bool unfound = search_ && search_->SamplerCutShort(sp->Number);
            if (sp->ASampler && !unfound && sp->Setup.SampType >= 4 && sp->Setup.SampType <= 7)
                quietly([sp] { sp->ASampler->RaiseProbe(QStringLiteral("0")); });
        };
    }
    TimerMinute = new QTimer(this);
    TimerMinute->setObjectName(QStringLiteral("TimerMinute"));
    TimerMinute->setSingleShot(true);
    // A coarse timer may fire up to 5 % early: in the minute before the one it is for.
    TimerMinute->setTimerType(Qt::PreciseTimer);
    // The timer is single shot, so it is armed again before the step. If the step fails or waits
    // in a message, the following minute is already arranged.
    connect(TimerMinute, &QTimer::timeout, this, [this] {
        armMinuteTimer();
        GuardedApplication::guarded([this] { ddgDigitalClock1Minute(); });
    });
    armMinuteTimer();
    // Esc aborts the shown analyser's run.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setObjectName(QStringLiteral("shortcutAbort"));
    esc->setContext(Qt::WindowShortcut);
    // Esc takes the same path as the slot's Abort button. Without a run in the shown slot the key
    // does nothing, and a run in the other slot is not touched.
    connect(esc, &QShortcut::activated, this, [this] {
        if (running(ActiveInst))
            ActiveSlot().tbnAbort->trigger();
    });

    // New, Load and Save act on the page shown; the Save buttons save without a
    // name question when the item has one, the shortcut and Save As ask.
    auto action = [this](QAction*& a, const char* name, const QString& text, const QKeySequence& key) {
        // The action is written through the reference into the window's field. Adding it to the
        // window is what makes its shortcut work, since these actions sit in no menu or tool bar
        // of their own.
        a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        addAction(a);
    };
    action(ActionNew, "ActionNew", QStringLiteral("&New"), QKeySequence(Qt::CTRL | Qt::Key_N));
    action(ActionLoad, "ActionLoad", QStringLiteral("&Load"), QKeySequence(Qt::CTRL | Qt::Key_L));
    action(ActionSave, "ActionSave", QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S));
    // While the shown analyser runs its New and Load buttons are off; their
    // shortcuts must not replace its sequence, results or method either.
    connect(ActionNew, &QAction::triggered, this, [this] {
        if (!running(ActiveInst))
            fileCommand(&TFileCommands::ActionNewExecute);
    });
    connect(ActionLoad, &QAction::triggered, this, [this] {
        if (running(ActiveInst))
            return;
        // A sequence loaded into the shown slot's grid is a sequence of its own:
        // the run starts at its first row and the checks forget the last one.
        const int n = ActiveInst;
        // Slot number and page are noted before the command runs, because the file commands can
        // themselves switch the slot or the page through the host.
        const bool sequencePage = pgcMain->currentWidget() == tshAnalysis && pgcSeqRes->currentIndex() == 0;
        const SequenceSlot& seq = sequences_->Slot(n);
        // Collects the file name followed by the cells from row 1 and column 1 on. The name is
        // part of the comparison, so loading another file with identical rows still counts as a
        // new sequence.
        auto snapshot = [&seq] {
            QStringList cells{seq.CurrentSeqFile};
            for (int r = 1; r < seq.Grid.RowCount(); ++r)
                for (int c = 1; c < seq.Grid.ColCount(); ++c)
                    cells << seq.Grid.Cells(c, r);
            return cells;
        };
        const QStringList before = sequencePage ? snapshot() : QStringList();
        fileCommand(&TFileCommands::ActionLoadExecute);
        // A cancelled or failed load that leaves name and cells as they were keeps the run
        // position, so a sequence that was stopped half way can still go on from its row.
        if (sequencePage && snapshot() != before)
            sequenceReplaced(n);
    });
    connect(ActionSave, &QAction::triggered, this,
            [this] { fileCommand([](TFileCommands& c) { c.ActionSaveExecute(false); }); });
    connect(tbnSaveMethod, &QAction::triggered, this,
            [this] { fileCommand([](TFileCommands& c) { c.ActionSaveExecute(true); }); });
    connect(tbnSaveAsMethod, &QAction::triggered, this,
            [this] { fileCommand([](TFileCommands& c) { c.ActionSaveExecute(false); }); });
    // buildPages left both buttons off because they had no handler; now that they are connected
    // they can be used.
    tbnSaveMethod->setEnabled(true);
    tbnSaveAsMethod->setEnabled(true);

    // Setting the box by code does not emit activated, so the refresh steps do not run by
    // themselves. The headings are therefore written by hand below. An unknown stored name gives
    // -1 and leaves the box without a selection.
    const int languageIndex = LanguageSwitch::applyStartLanguage(appDir_);
    cmbLanguages->setCurrentIndex(languageIndex);
    checks_->SetHeaders();
    QualityCheckPage->refresh();
    for (auto& s : slots_)
        s->Editor->WriteHeadings();
    // The hooks are kept by step number, so the order of these calls does not matter:
    // CalibrationGrids still runs before SequenceGrids although it is registered after it.
    languageSwitch_.setStep(LanguageSwitch::QcGrid, [this] {
        checks_->SetHeaders();
        QualityCheckPage->refresh();
    });
    languageSwitch_.setStep(LanguageSwitch::SequenceGrids, [this] {
        for (auto& s : slots_)
            s->Editor->WriteHeadings();
    });
    // RefreshTexts covers the slot's own texts. The front panels belong to the device pages and
    // are refreshed separately in the same step.
    languageSwitch_.setStep(LanguageSwitch::CalibrationGrids, [this] {
        for (auto& s : slots_)
            s->RefreshTexts();
        for (TSlotDevicePages* p : devicePages_)
            p->frontPanel->SetLanguage();
    });
    languageSwitch_.setStep(LanguageSwitch::CalibrationChart, [this] { pgcSeqResChange(); });

    setWindowTitle(appName_);
    resize(1100, 760);
    // Comes last because the rights hide or disable controls made by all the build steps above.
    SetUserRights();
}

// Takes the objects down against the direction of their references. First the callbacks that hold
// a raw engine pointer are emptied and the run window lets go of the engine. Then the checks go
// before the engine they were built on, and the sink and run window go after it, because the
// engine uses both. The slots go last, when no page or engine refers to them any more.
TfrmTavorine::~TfrmTavorine() {
    // The engines use the slots' records and the run windows.
    for (int n = 1; n <= 2; ++n) {
        Slot(n).Engine = nullptr;
        Slot(n).powerOn = nullptr;
        Slot(n).stopBaseLineCheck = nullptr;
        if (devicePages_[size_t(n - 1)])
            devicePages_[size_t(n - 1)]->abortRun = nullptr;
        SlotRun& r = runs_[size_t(n - 1)];
        if (r.window)
            r.window->Attach(nullptr);
        r.checks.reset();
        r.engine.reset();
        r.sink.reset();
        r.window.reset();
    }
    CloseBaseLineCheck();
    delete frmBaseLineCheck();
    // The pages show the slots' state: they go before the slots.
    delete pgcMain;
    // The slots' destructors still run below, so the pointer must not keep naming the deleted
    // pages.
    pgcMain = nullptr;
    for (auto& s : slots_)
        s.reset();
}

QWidget* TfrmTavorine::buildAboutPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    lblProductName = new QLabel(appName_, page);
    lblProductName->setObjectName(QStringLiteral("lblProductName"));
    QFont f = lblProductName->font();
    f.setPointSize(28);
    f.setBold(true);
    lblProductName->setFont(f);
    lblProductName->setAlignment(Qt::AlignCenter);
    auto* sub = new QLabel(QStringLiteral("Atomic fluorescence and absorption analysers"), page);
    sub->setAlignment(Qt::AlignCenter);
    v->addStretch();
    v->addWidget(lblProductName);
    v->addWidget(sub);
    if (!Version.isEmpty()) {
        auto* ver = new QLabel(QStringLiteral("Version ") + Version, page);
        ver->setAlignment(Qt::AlignCenter);
        v->addWidget(ver);
    }
    v->addStretch();
    return page;
}

// Joins one slot to the window: sequence grid, tool bar, preparations, method page and results
// review. It runs once per slot, after buildPages and before the slot's engine is made. A second
// call would connect every button twice.
void TfrmTavorine::wireSlot(TInstrumentSlot& s) {
    const int n = s.Number;
    connect(s.btnSetupInst, &QAction::triggered, this, [this] { ActionSetupExecute(); });
    connect(&s, &TInstrumentSlot::statusText, this, &TfrmTavorine::SetStatusText);
    devicePages_[size_t(n - 1)] = new TSlotDevicePages(s, false, this);
    SequenceSlot& seq = sequences_->Slot(n);
    seq.defaultMass = n == 1 ? defaultMass1 : defaultMass2;
    seq.defaultVol = n == 1 ? defaultVol1 : defaultVol2;

    // Sequence grid: the slot's rows, sampler and run state (no run engine yet: the
    // run fields stay at their start values until one drives them).
    SequenceContext& ctx = s.SeqContext;
    ctx.Number = n;
    ctx.Sequence = &seq;
    ctx.Setup = &s.Setup;
    TInstrumentSlot* sp = &s;
    // These callbacks read the slot when they are asked. The grid thus follows the row being run
    // without being told of each step.
    ctx.RowNumber = [sp] { return int(sp->CurrentRun.RowNumber); };
    ctx.ExecutedRows = [sp] { return int(sp->CurrentRun.ExecutedRows); };
    ctx.Running = [sp] { return sp->TavorineInst != nullptr && sp->TavorineInst->Running; };
    ctx.SampleNames = &SampleNames;
    // The same file that FormShow reads into SampleNames and FormCloseQuery writes back.
    ctx.NamesFile = JoinPath(appDir_, QStringLiteral("\\Names.lst"));
    // Standards for multi-add: the newest library calibration, else the points the
    // page holds (from the method); none gives the three default standards.
    ctx.CalibrationStandards = [sp] {
        QList<SequenceStandard> list;
        auto add = [&list](const auto& points, int count) {
            for (int i = 0; i < count; ++i)
                list.append({points[i].Position.str(), points[i].Runs.str(), points[i].Conc});
        };
        try {
            const int entries = sp->Calibration.LibraryEntries();
            if (entries > 0) {
                // Entries are counted from 1, so the number of entries is also the number of the
                // newest one.
                const TCalLibRec rec = sp->Calibration.ReadLibraryEntry(entries);
                // The count comes out of a stored record, so it is held between 0 and the size of
                // the point array before it is used as a loop limit. An entry with a count of 0
                // returns an empty list and the method's points are not looked at.
                add(rec.CalPoints, std::clamp(int(rec.NumPoints), 0, int(rec.CalPoints.size())));
                return list;
            }
        } catch (const std::exception&) {
            list.clear(); // an unreadable library: the method's points
        }
        const TCalibrationRec& cal = sp->Calibration.CurrentCalResults;
        add(cal.CalPoints, cal.pointCount());
        return list;
    };
    // The row is turned into the cell target at the time of the call, so the dialog writes into
    // the grid as it stands then.
    ctx.ExecuteChecksDlg = [this, sp](const QString& type, int row) {
        ExecuteChecksDlg(type, sp->Editor->Editor().CheckTarget(row), this);
    };
    s.Editor = new SequenceGrid(ctx);
    s.Editor->setObjectName(QStringLiteral("sgrEditorGrid") + QString::number(n));
    s.setSequenceEditor(s.Editor);
    SequenceGrid* g = s.Editor;
    connect(s.tbnInsertRow, &QAction::triggered, g, &SequenceGrid::InsertRow);
    connect(s.tbnDeleteRow, &QAction::triggered, g, &SequenceGrid::CutRow);
    connect(s.tbnCopyRow, &QAction::triggered, g, &SequenceGrid::CopyRow);
    connect(s.tbnPasteRow, &QAction::triggered, g, &SequenceGrid::PasteRow);
    connect(s.tbnDeleteSampNamesList, &QAction::triggered, g, &SequenceGrid::DeleteSampleNamesList);
    connect(s.tbnMultiAdd, &QAction::triggered, g, [g] { GuardedApplication::guarded([g] { g->MultiAdd(); }); });
    // "New Calibration": standards for a new calibration, after Multi Add.
    auto* tbnNewCalibration = new QAction(QStringLiteral("New Calibration"), s.MainToolBar);
    tbnNewCalibration->setObjectName(QStringLiteral("tbnNewCalibration") + QString::number(n));
    tbnNewCalibration->setToolTip(QStringLiteral("New Calibration"));
    const QList<QAction*> bar = s.MainToolBar->actions();
    const qsizetype at = bar.indexOf(s.tbnMultiAdd);
    // The new button goes in front of the action that follows Multi Add. With Multi Add as the
    // last of six actions, index 5, there is no action 6, and the null pointer makes insertAction
    // append; the same happens when Multi Add is not on the bar.
    s.MainToolBar->insertAction(at >= 0 && at + 1 < bar.size() ? bar[at + 1] : nullptr, tbnNewCalibration);
    connect(tbnNewCalibration, &QAction::triggered, this, [this, sp, g] {
        // The dialog fills the grid from its current cell, so a cell is selected first. The lower
        // limit of 1 keeps it off the heading row and column when nothing was selected yet.
        g->SelectEditorCell(std::max(g->Editor().CurrentCol, 1), std::max(g->Editor().CurrentRow, 1));
        TfrmNewCalibration dlg(sp->Number, &sp->Calibration, sp->Setup, sp->Method->MethodRec,
                               g->Editor().StandardsTarget(), false, this);
        dlg.exec();
        // The dialog works on the rows behind the grid, so the view is redrawn after it closes,
        // whatever the user chose.
        g->Refresh();
    });
    // Standards and samples made by the dilutor, after "New Calibration".
    auto& prep = preparations_[size_t(n - 1)];
    prep = std::make_unique<TSlotPreparation>(s, [this](int panel, const QString& text) { SetStatusText(panel, text); });
    prep->SampleNames = &SampleNames;
    prep->ExeFilePath = QCoreApplication::applicationDirPath() + u'/';
    prep->namesChanged = [this] { updateSequenceButtons(); };
    // The list is read again because the first one is a copy taken before "New Calibration" was
    // inserted.
    const QList<QAction*> bar2 = s.MainToolBar->actions();
    const qsizetype at2 = bar2.indexOf(tbnNewCalibration);
    QAction* before = at2 >= 0 && at2 + 1 < bar2.size() ? bar2[at2 + 1] : nullptr;
    prep->tbnAutoDiluteStds = new QAction(QStringLiteral("Auto Dilute Stds"), s.MainToolBar);
    prep->tbnAutoDiluteStds->setObjectName(QStringLiteral("tbnAutoDiluteStds") + QString::number(n));
    prep->tbnAutoDiluteStds->setToolTip(QStringLiteral("Auto Dilute Stds"));
    prep->tbnAutoDiluteSamp = new QAction(QStringLiteral("Sample Prep"), s.MainToolBar);
    prep->tbnAutoDiluteSamp->setObjectName(QStringLiteral("tbnAutoDiluteSamp") + QString::number(n));
    prep->tbnAutoDiluteSamp->setToolTip(QStringLiteral("Sample Preperation"));
    // Both go in front of the same action, so the one inserted first stays on the left.
    s.MainToolBar->insertAction(before, prep->tbnAutoDiluteStds);
    s.MainToolBar->insertAction(before, prep->tbnAutoDiluteSamp);
    // Both stay off until EnableFileButtons finds a dilutor that is in use and primed.
    prep->EnableButtons(false);
    TSlotPreparation* pp = prep.get();
    connect(prep->tbnAutoDiluteStds, &QAction::triggered, this,
            [this, pp] { GuardedApplication::guarded([this, pp] { pp->tbnAutoDiluteStdsClick(this); }); });
    connect(prep->tbnAutoDiluteSamp, &QAction::triggered, this,
            [this, pp] { GuardedApplication::guarded([this, pp] { pp->tbnAutoDiluteSampClick(this); }); });
    // The paste and name buttons depend on states that change outside the window's own commands,
    // so the grid reports them. Both slots' buttons are then worked out again together.
    connect(g, &SequenceGrid::pasteAvailableChanged, this, [this] { updateSequenceButtons(); });
    connect(g, &SequenceGrid::sampleNamesChanged, this, [this] { updateSequenceButtons(); });
    g->ClipboardHasEditorRows();

    // File buttons of the slot's tool bar and the grid menu: the window's file
    // commands (the Save button saves under the current name).
    connect(s.tbnNewSequence, &QAction::triggered, this, [this] { ActionNew->trigger(); });
    connect(s.tbnLoadSequence, &QAction::triggered, this, [this] { ActionLoad->trigger(); });
    connect(s.tbnSaveSequence, &QAction::triggered, this,
            [this] { fileCommand([](TFileCommands& c) { c.ActionSaveExecute(true); }); });
    connect(s.tbnSaveAs, &QAction::triggered, this,
            [this] { fileCommand([](TFileCommands& c) { c.ActionSaveExecute(false); }); });
    connect(g, &SequenceGrid::newRequested, this, [this] { ActionNew->trigger(); });
    connect(g, &SequenceGrid::loadRequested, this, [this] { ActionLoad->trigger(); });
    connect(g, &SequenceGrid::saveRequested, this, [this] { ActionSave->trigger(); });
    // Print of the grid menu prints (never previews) the page shown, as the Print button does.
    connect(g, &SequenceGrid::printRequested, this, [this] { ActionPrintExecute(4); });
    // ActionPrintExecute takes the kind of output as a number: 4 for the Print buttons, 5 for
    // Preview and 6 for PDF. The method and calibration pages pass the same three.
    connect(s.tbnPrintSequence, &QAction::triggered, this, [this] { ActionPrintExecute(4); });
    connect(s.tbnPreviewSequence, &QAction::triggered, this, [this] { ActionPrintExecute(5); });
    connect(s.tbnPdfSequence, &QAction::triggered, this, [this] { ActionPrintExecute(6); });

    // Method page of the slot.
    TMethodPageState& method = *s.Method;
    // The state gets its host before the page is built on it, so the page can ask for slot data
    // from the start.
    method.setHost(hosts_.get());
    s.MethodPage = new TMethodPage(method);
    s.MethodPage->setObjectName(QStringLiteral("MethodPage") + QString::number(n));
    s.MethodPage->setMethodFiles(methodFiles_.get());
    s.MethodPage->setOwnSaveButtons(false); // tbnSaveMethod and tbnSaveAsMethod of the window save it
    s.setMethodPage(s.MethodPage);
    connect(s.MethodPage, &TMethodPage::loadRequested, this, [this] { ActionLoad->trigger(); });
    connect(s.MethodPage, &TMethodPage::saveRequested, this,
            [this](bool saveButton) { fileCommand([saveButton](TFileCommands& c) { c.ActionSaveExecute(saveButton); }); });
    // Lets a recalculation on the results side store its calibration in the slot's method. The
    // number is captured, so it goes to this slot even when the other one is shown.
    s.Recalculation().saveMethodCalibration = [this, n] {
        GuardedApplication::guarded([this, n] { fileCommands_->SaveMethodCalibration(n); });
    };

    // Results page: details on a double click, dilution, export, column chooser.
    TResultReview::Context rc;
    rc.slot = n;
    rc.files = &s.Results();
    rc.grid = s.tdgResults;
    rc.resultsGrid = s.resultsGrid;
    rc.recalc = &s.Recalculation();
    rc.appDir = appDir_;
    rc.exportPath = &Settings.ExportPath;
    rc.exportDelimiter = &Settings.ExportDelimiter;
    rc.window = this;
    // Read at the time of use, because the slot's axis limit can change after the review object
    // was made.
    rc.signalCeiling = [sp] { return double(sp->SignalAxisMax); };
    // A changed column selection affects what a report can print, so the formats are listed again
    // and the slot's print flags are rebuilt from the new column status.
    rc.columnsChosen = [this, n] {
        ReportFormats::Fill(*cbxResReportFormat, appDir_, Settings.DefaultPrintFile[n - 1]);
        GuardedApplication::guarded([&] {
            ReportFormats::LoadPrintSchemes(appDir_, Settings.ResGridStatus[n - 1], Settings.DefaultPrintFile[n - 1],
                                            Slot(n).PrintFormat);
        });
    };
    TResultReview* review = reviews_[size_t(n - 1)] = new TResultReview(rc, this);
    connect(s.tdgResults, &TTreeDrawGrid::DblClicked, review, [review] { review->tdgResultsDblClick(); });
    connect(s.tbnChangeDilution, &QAction::triggered, review, [review] { review->tbnChangeDilutionClick(); });
    connect(s.tbnExport, &QAction::triggered, review, [review] { review->tbnExportClick(); });
    connect(s.tbnViewCols, &QAction::triggered, review, [review] { review->tbnViewColsClick(); });
}

// Runs one file command under the guard and then redraws the page it can have changed. The redraw
// also follows a failed command, because part of the data may already be replaced when the error
// comes.
void TfrmTavorine::fileCommand(const std::function<void(TFileCommands&)>& command) {
    GuardedApplication::guarded([&] { command(*fileCommands_); });
    if (pgcMain->currentWidget() == tshAnalysis && pgcSeqRes->currentIndex() == 0)
        ActiveEditor()->Refresh();
    else if (pgcMain->currentWidget() == tshMethod)
        ActiveSlot().MethodPage->refresh();
}

// Works out the tool bar for the sequence and results tabs. Both slots are set in one go because
// they share the tabs: the hidden slot's bar must already fit when SwitchToInstrument brings it
// forward. Before the tabs exist the sequence page is assumed.
void TfrmTavorine::updateSequenceButtons() {
    const bool sequencePage = pgcSeqRes == nullptr || pgcSeqRes->currentIndex() == 0;
    for (auto& s : slots_) {
        s->tbnInsertRow->setEnabled(sequencePage);
        s->tbnDeleteRow->setEnabled(sequencePage);
        s->tbnCopyRow->setEnabled(sequencePage);
        // Paste also needs rows to paste, and the names button a list that is not empty, so these
        // two can stay off on the sequence page.
        s->tbnPasteRow->setEnabled(sequencePage && s->Editor && s->Editor->PasteAvailable());
        s->tbnMultiAdd->setEnabled(sequencePage);
        s->tbnDeleteSampNamesList->setEnabled(sequencePage && !SampleNames.IsEmpty());
        // The file buttons name what they act on: "New|New Sequence", "Save|Save Results".
        const QString page = pgcSeqRes ? pgcSeqRes->tabText(pgcSeqRes->currentIndex()) : QString();
        // The number passed to FileButtonHint is the place in this list: 0 New, 1 Load, 2 Save, 3
        // Save As. Reordering the list would give the buttons each other's hints.
        int tag = 0;
        for (QAction* a : {s->tbnNewSequence, s->tbnLoadSequence, s->tbnSaveSequence, s->tbnSaveAs})
            SetActionHint(a, FileButtonHint(tag++, page));
        // One tool bar serves both pages: each page's own buttons are shown, so the
        // setup and control buttons keep their place on a narrow window.
        for (QAction* a : {s->tbnChangeDilution, s->tbnExport, s->tbnViewCols}) {
            a->setEnabled(!sequencePage);
            a->setVisible(!sequencePage);
        }
        for (QAction* a : {s->tbnInsertRow, s->tbnDeleteRow, s->tbnCopyRow, s->tbnPasteRow, s->tbnDeleteSampNamesList,
                           s->tbnMultiAdd})
            a->setVisible(sequencePage);
    }
}

bool TfrmTavorine::ExecuteMethodSelection(QString& fileName, int model) {
    // An installed callback replaces the dialog and its answer is returned unchanged. Otherwise
    // the free function is called; the tav:: in front is needed because the plain name would find
    // this method. An accepted dialog without a file name counts as cancelled.
    if (executeMethodSelection)
        return executeMethodSelection(fileName, model);
    return tav::ExecuteMethodSelection(fileName, model, this) && !fileName.isEmpty();
}

void TfrmTavorine::buildPages() {
    // Creates the five main pages and puts the slots' widgets into stacked pages. The slots own
    // the contents; this method decides where they appear. The options page is made empty and
    // filled later by buildOptionsPage.
    pgcMain = new QTabWidget(this);
    pgcMain->setObjectName(QStringLiteral("pgcMain"));
    setCentralWidget(pgcMain);

    tshAbout = buildAboutPage();
    tshAbout->setObjectName(QStringLiteral("tshAbout"));

    // Analysis: system panel and signal chart above, sequence and results below.
    tshAnalysis = new QWidget;
    tshAnalysis->setObjectName(QStringLiteral("tshAnalysis"));
    stackSystem = new QStackedWidget;
    stackChart = new QStackedWidget;
    stackToolBar = new QStackedWidget;
    stackEditor = new QStackedWidget;
    stackResults = new QStackedWidget;
    // Slot 1 is added before slot 2 in each stack, so a slot's page index is its number less one.
    // SwitchToInstrument depends on this.
    for (auto& s : slots_) {
        stackSystem->addWidget(s->pnlSystem);
        stackChart->addWidget(s->ChartSignal);
        stackToolBar->addWidget(s->MainToolBar);
        stackEditor->addWidget(s->sgrEditor);
        stackResults->addWidget(s->tdgResults);
        ChartMenu->attach(s->ChartSignal, s->Number);
    }
    // The system panel keeps the size its model's pictures need; the chart takes the rest.
    auto* top = new QWidget;
    auto* th = new QHBoxLayout(top);
    th->setContentsMargins(0, 0, 0, 0);
    th->addWidget(stackSystem, 0);
    th->addWidget(stackChart, 1);
    // The sequence grid below must not squeeze the live chart flat.
    stackChart->setMinimumHeight(220);

    pgcSeqRes = new QTabWidget;
    pgcSeqRes->setObjectName(QStringLiteral("pgcSeqRes"));
    tshEditor = new QWidget;
    tshEditor->setObjectName(QStringLiteral("tshEditor"));
    auto* ev = new QVBoxLayout(tshEditor);
    ev->setContentsMargins(0, 0, 0, 0);
    ev->addWidget(stackEditor);
    tshResults = new QWidget;
    tshResults->setObjectName(QStringLiteral("tshResults"));
    auto* rv = new QVBoxLayout(tshResults);
    rv->setContentsMargins(0, 0, 0, 0);
    auto* rbar = new QHBoxLayout;
    rbar->addWidget(new QLabel(QStringLiteral("Report format:")));
    cbxResReportFormat = new QComboBox;
    cbxResReportFormat->setObjectName(QStringLiteral("cbxResReportFormat"));
    cbxResReportFormat->setMinimumWidth(140);
    rbar->addWidget(cbxResReportFormat);
    rbar->addStretch();
    rv->addLayout(rbar);
    rv->addWidget(stackResults, 1);
    pgcSeqRes->addTab(tshEditor, QStringLiteral("Sequence"));
    pgcSeqRes->addTab(tshResults, QStringLiteral("Results"));
    // Connected after the two tabs were added, because adding the first tab already changes the
    // current index.
    connect(pgcSeqRes, &QTabWidget::currentChanged, this, [this] { pgcSeqResChange(); });
    connect(&TextTable::instance(), &TextTable::languageChanged, this, [this] { updateSequenceButtons(); });
    // textActivated reports the user's choice alone. SwitchToInstrument can therefore set the box
    // to the slot's format without loading that format again.
    connect(cbxResReportFormat, &QComboBox::textActivated, this,
            [this] { GuardedApplication::guarded([this] { cbxResReportFormatChange(); }); });

    auto* lowerBar = new QHBoxLayout;
    lowerBar->addWidget(stackToolBar, 1);
    cbxShutDown = new QCheckBox(QStringLiteral("Shutdown after analysis"));
    cbxShutDown->setObjectName(QStringLiteral("cbxShutDown"));
    // One check box serves both analysers: it writes into the slot that is shown, and
    // SwitchToInstrument sets it from the slot when the view changes.
    connect(cbxShutDown, &QCheckBox::toggled, this, [this](bool on) { ActiveSlot().CurrentRun.shutDown = on; });
    lowerBar->addWidget(cbxShutDown);
    auto* lower = new QWidget;
    auto* lv = new QVBoxLayout(lower);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->addLayout(lowerBar);
    lv->addWidget(pgcSeqRes, 1);

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(top);
    split->addWidget(lower);
    // Extra height goes to the lower part, so a larger window shows more rows while the system
    // panel keeps its size.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    auto* av = new QVBoxLayout(tshAnalysis);
    av->setContentsMargins(2, 2, 2, 2);
    av->addWidget(split);

    // Calibration: the shown analyser's page.
    tshCalibration = new QWidget;
    tshCalibration->setObjectName(QStringLiteral("tshCalibration"));
    stackCalibration = new QStackedWidget;
    for (auto& s : slots_) {
        stackCalibration->addWidget(s->calPage);
        // Both calibration charts go under number 3, which the menu's callbacks treat as belonging
        // to no slot, so they have no left axis setup there.
        ChartMenu->attach(s->calPage->chartView(), 3);
    }
    auto* cv = new QVBoxLayout(tshCalibration);
    cv->setContentsMargins(2, 2, 2, 2);
    // Holds the page's print buttons; they show on each calibration page's own tool bar.
    auto* tlbCalibration = new QToolBar(tshCalibration);
    tlbCalibration->setObjectName(QStringLiteral("tlbCalibration"));
    // The bar exists to own the actions and is never laid out; its parent lets findChild reach it
    // further down.
    tlbCalibration->hide();
    cv->addWidget(stackCalibration);

    // Method: its tool bar and the shown analyser's method page.
    tshMethod = new QWidget;
    tshMethod->setObjectName(QStringLiteral("tshMethod"));
    tlbMethod = new QToolBar;
    tlbMethod->setObjectName(QStringLiteral("tlbMethod"));
    tlbMethod->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tbnSaveMethod = tlbMethod->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Save Method"));
    tbnSaveMethod->setObjectName(QStringLiteral("tbnSaveMethod"));
    tbnSaveAsMethod = tlbMethod->addAction(QStringLiteral("Save Method As"));
    tbnSaveAsMethod->setObjectName(QStringLiteral("tbnSaveAsMethod"));
    tlbMethod->addSeparator();
    // Print, preview and PDF of the calibration and method pages.
    auto printButtons = [this](QToolBar* bar, const QString& page, QAction*& print, QAction*& preview, QAction*& pdf) {
        // The three actions are returned through the references. The page name becomes part of the
        // object names, so "Method" gives tbnPrintMethod, tbnPreviewMethod and tbnPdfMethod.
        print = bar->addAction(QStringLiteral("Print"));
        preview = bar->addAction(QStringLiteral("Preview"));
        pdf = bar->addAction(QStringLiteral("PDF"));
        print->setObjectName(QStringLiteral("tbnPrint") + page);
        preview->setObjectName(QStringLiteral("tbnPreview") + page);
        pdf->setObjectName(QStringLiteral("tbnPdf") + page);
        connect(print, &QAction::triggered, this, [this] { ActionPrintExecute(4); });
        connect(preview, &QAction::triggered, this, [this] { ActionPrintExecute(5); });
        connect(pdf, &QAction::triggered, this, [this] { ActionPrintExecute(6); });
    };
    printButtons(tlbMethod, QStringLiteral("Method"), tbnPrintMethod, tbnPreviewMethod, tbnPdfMethod);
    printButtons(tshCalibration->findChild<QToolBar*>(QStringLiteral("tlbCalibration")), QStringLiteral("Calibration"),
                 tbnPrintCalibration, tbnPreviewCalibration, tbnPdfCalibration);
    // Both slots' bars get the same three actions, not copies, so enabling or hiding one acts on
    // both pages at once.
    for (auto& sl : slots_)
        if (auto* bar = sl->calPage->findChild<QToolBar*>()) {
            bar->addSeparator();
            bar->addActions({tbnPrintCalibration, tbnPreviewCalibration, tbnPdfCalibration});
        }
    // The method page wires them when it lands; until then there is nothing to save.
    tbnSaveMethod->setEnabled(false);
    tbnSaveAsMethod->setEnabled(false);
    stackMethod = new QStackedWidget;
    for (auto& s : slots_)
        stackMethod->addWidget(s->gbxMethodSettings);
    auto* mv = new QVBoxLayout(tshMethod);
    mv->setContentsMargins(2, 2, 2, 2);
    mv->addWidget(tlbMethod);
    mv->addWidget(stackMethod, 1);

    tshOptions = new QWidget;
    tshOptions->setObjectName(QStringLiteral("tshOptions"));

    pgcMain->addTab(tshAbout, QStringLiteral("A&bout"));
    pgcMain->addTab(tshAnalysis, QStringLiteral("&Analysis"));
    pgcMain->addTab(tshCalibration, QStringLiteral("&Calibration"));
    pgcMain->addTab(tshMethod, QStringLiteral("&Method"));
    pgcMain->addTab(tshOptions, QStringLiteral("&Options/Definitions"));
    // Connected last: adding the tabs changes the current page, and pgcMainChange must not run
    // while the pages are still being put together.
    connect(pgcMain, &QTabWidget::currentChanged, this, [this] { pgcMainChange(); });
}

void TfrmTavorine::buildOptionsPage() {
    auto* gbxSystemOptions = new QGroupBox(QStringLiteral("System Options"), tshOptions);
    gbxSystemOptions->setObjectName(QStringLiteral("gbxSystemOptions"));
    auto* g = new QGridLayout(gbxSystemOptions);

    lblLanguage = new QLabel(QStringLiteral("Set Language:"));
    lblLanguage->setObjectName(QStringLiteral("lblLanguage"));
    cmbLanguages = new QComboBox;
    cmbLanguages->setObjectName(QStringLiteral("cmbLanguages"));
    cmbLanguages->addItems(LanguageSwitch::boxItems());
    // activated comes with a choice by the user, so restoring the stored language at the start
    // does not run the refresh steps. The box index goes on as it is; change() adds the 1.
    connect(cmbLanguages, &QComboBox::activated, this, [this](int i) { languageSwitch_.change(i); });
    g->addWidget(lblLanguage, 0, 0);
    g->addWidget(cmbLanguages, 0, 1);

    lblWorkingDir = new QLabel(QStringLiteral("Working Directory..."));
    lblWorkingDir->setObjectName(QStringLiteral("lblWorkingDir"));
    ebxWorkingDir = new QLineEdit;
    ebxWorkingDir->setObjectName(QStringLiteral("ebxWorkingDir"));
    ebxWorkingDir->setMinimumWidth(320);
    btnBrowse4WD = new QPushButton(QStringLiteral("..."));
    btnBrowse4WD->setObjectName(QStringLiteral("btnBrowse4WD"));
    connect(btnBrowse4WD, &QPushButton::clicked, this,
            [this] { GuardedApplication::guarded([this] { btnBrowse4WDClick(); }); });
    connect(ebxWorkingDir, &QLineEdit::editingFinished, this,
            [this] { GuardedApplication::guarded([this] { ebxWorkingDirExit(); }); });
    g->addWidget(lblWorkingDir, 1, 0);
    g->addWidget(ebxWorkingDir, 1, 1);
    g->addWidget(btnBrowse4WD, 1, 2);

    auto* pnlAutoOn = new QGroupBox(QStringLiteral("Auto On"));
    pnlAutoOn->setObjectName(QStringLiteral("pnlAutoOn"));
    auto* ag = new QGridLayout(pnlAutoOn);
    cbxAutoOn = new QCheckBox(QStringLiteral("Auto On"));
    cbxAutoOn->setObjectName(QStringLiteral("cbxAutoOn"));
    dtpAutoOnTime = new QTimeEdit;
    dtpAutoOnTime->setObjectName(QStringLiteral("dtpAutoOnTime"));
    dtpAutoOnTime->setDisplayFormat(QStringLiteral("HH:mm"));
    ag->addWidget(cbxAutoOn, 0, 0);
    ag->addWidget(dtpAutoOnTime, 0, 1);
    for (int d = 0; d < 7; ++d) {
        cbxDays[d] = new QCheckBox(QLatin1String(kDayNames[d]));
        cbxDays[d]->setObjectName(QStringLiteral("cbx") + QLatin1String(kDayNames[d]));
        // Four days to a row below the switch and the time: Monday (0) goes to row 1, column 0;
        // Friday (4) to row 2, column 0; Sunday (6) to row 2, column 2.
        ag->addWidget(cbxDays[d], 1 + d / 4, d % 4);
    }
    connect(cbxAutoOn, &QCheckBox::toggled, this, [this] { cbxAutoOnClick(); });
    g->addWidget(pnlAutoOn, 2, 0, 1, 3);

    btnChangePW = new QPushButton(QStringLiteral("Password"));
    btnChangePW->setObjectName(QStringLiteral("btnChangePW"));
    // A password changed for a login that is not the running account would
    // never be read back: the button is off and says why.
    const QString pwUser = Login.storeName.isEmpty() ? Login.userName : Login.storeName;
    const bool pwChangeable = store_ && store_->canChangePassword(pwUser);
    // The button needs both a login and an account whose password can be changed. The explaining
    // tool tip is set when the login is there and the account is what prevents it.
    btnChangePW->setEnabled(Login.loggedIn && pwChangeable);
    if (Login.loggedIn && store_ && !pwChangeable)
        btnChangePW->setToolTip(QStringLiteral("The password of \"%1\" can only be changed when Tavorine runs under "
                                               "the account \"%1\".")
                                    .arg(pwUser));
    connect(btnChangePW, &QPushButton::clicked, this, [this] {
        GuardedApplication::guarded([this] {
            // The store is optional. The button is off without one, and this test keeps the
            // callback from following a null pointer.
            if (store_)
                ChangePassword(this, *store_, Login);
        });
    });
    g->addWidget(btnChangePW, 3, 0);
    g->setColumnStretch(3, 1);
    g->setRowStretch(4, 1);

    // The quality check and reslope definitions beside the system options.
    QualityCheckPage = new TQualityCheckPage(*checks_, tshOptions);
    QualityCheckPage->setObjectName(QStringLiteral("QualityCheckPage"));
    connect(QualityCheckPage, &TQualityCheckPage::printRequested, this, [this] { ActionPrintExecute(0); });
    auto* ov = new QHBoxLayout(tshOptions);
    ov->addWidget(QualityCheckPage, 1);
    ov->addWidget(gbxSystemOptions, 0);
    // No toggled signal has come yet, so the time and day boxes are brought in line with the
    // switch by hand.
    cbxAutoOnClick();
}

void TfrmTavorine::buildStatusLine() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    // Panel 0 takes the hints that event() passes on and has the plain look; panels 1 and 2 stand
    // out in maroon. SetStatusText writes to the panels by the same numbers.
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel;
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[i]->setFrameShape(QFrame::Panel);
        StatusPanels[i]->setFrameShadow(QFrame::Sunken);
        if (i > 0)
            StatusPanels[i]->setStyleSheet(QStringLiteral("color: maroon; font-weight: bold;"));
    }
    auto countDown = [](const char* name) {
        auto* l = new QLabel(QStringLiteral("0:00"));
        l->setObjectName(QLatin1String(name));
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumWidth(44);
        l->setStyleSheet(QStringLiteral("background: teal; color: white; font-weight: bold;"));
        return l;
    };
    pnlCountDown1 = countDown("pnlCountDown1");
    pnlCountDown2 = countDown("pnlCountDown2");
    auto button = [this](const char* name, const QString& text, const QString& hint) {
        auto* b = new QToolButton;
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setStatusTip(hint);
        b->setAutoRaise(true);
        return b;
    };
    sbtnEditor = button("sbtnEditor", QStringLiteral("E"), QStringLiteral("Editor"));
    sbtnInstrument1 = button("sbtnInstrument1", QStringLiteral("1"), QStringLiteral("Instrument 1"));
    sbtnInstrument2 = button("sbtnInstrument2", QStringLiteral("2"), QStringLiteral("Instrument 2"));
    sbtnHelp = button("sbtnHelp", QStringLiteral("?"), QStringLiteral("Help"));
    sbtnExit = button("sbtnExit", QStringLiteral("X"), QStringLiteral("Exit"));
    sbtnInstrument1->setCheckable(true);
    sbtnInstrument2->setCheckable(true);
    sbtnInstrument1->setChecked(true);
    // Stays off until FormShow. The file commands and the device search both read this button's
    // state to learn whether there is a second analyser to handle.
    sbtnInstrument2->setEnabled(false);
    instrumentGroup_ = new QButtonGroup(this);
    instrumentGroup_->setExclusive(true);
    instrumentGroup_->addButton(sbtnInstrument1, 1);
    instrumentGroup_->addButton(sbtnInstrument2, 2);
    // idClicked follows a click and not setChecked, so SwitchToInstrument can set the button
    // itself without being called again.
    connect(instrumentGroup_, &QButtonGroup::idClicked, this, [this](int n) { SwitchToInstrument(n); });
    connect(sbtnEditor, &QToolButton::clicked, this,
            [this] { GuardedApplication::guarded([this] { sbtnEditorClick(); }); });
    connect(sbtnHelp, &QToolButton::clicked, this, [this] { ShowAboutBox(appName_, this); });
    connect(sbtnExit, &QToolButton::clicked, this, &QWidget::close);

    // The last number is the share of the spare width: panel 0 gets two parts against three each
    // for the other two, and the countdowns keep their own width.
    bar->addWidget(StatusPanels[0], 2);
    bar->addWidget(StatusPanels[1], 3);
    bar->addWidget(pnlCountDown1);
    bar->addWidget(StatusPanels[2], 3);
    bar->addWidget(pnlCountDown2);
    for (QToolButton* b : {sbtnEditor, sbtnInstrument1, sbtnInstrument2, sbtnHelp, sbtnExit})
        bar->addPermanentWidget(b);
}

// ======================================================================= showing

bool TfrmTavorine::event(QEvent* event) {
    // Hints are put into the first panel and stop here. Passed on, they would reach the status
    // bar's own message display, which hides the panels while a message is shown.
    if (event->type() == QEvent::StatusTip) {
        StatusPanels[0]->setText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TfrmTavorine::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A show event also comes when the window is restored, so the start work is tied to the first
    // one. The flag is cleared before FormShow, because a message box in there runs an event loop
    // in which another show event can arrive.
    if (FirstTime) {
        FirstTime = false;
        FormShow();
        qCInfo(lcFrame).noquote() << "main window shown:" << windowTitle();
    }
}

void TfrmTavorine::FormShow() {
    // Column status of both grids from grid 1: captions, widths, positions, all visible.
    const QList<TGridStatus> built = TResultsColumnStatus::BuildFrom(*Slot(1).tdgResults);
    Settings.ResGridStatus = {built, built};
    // With no report format loaded yet, each attribute counts as printed; LoadSettings then has
    // LoadPrintSchemes set these flags.
    for (auto& s : slots_)
        s->PrintFormat = QList<bool>(kResultAttributes, true);
    sbtnInstrument2->setEnabled(true);
    // The start-up steps that need no device: the data folders, settings, names
    // and report formats. (A working folder elsewhere is made by the run that
    // needs it.)
    const QStringList folderProblems = MakeDataFolders(appDir_);
    LoadSettings();
    if (!folderProblems.isEmpty()) {
        qCWarning(lcFrame).noquote() << folderProblems.join(QLatin1Char('\n'));
        Dialogs::current().messageDlg(folderProblems.join(QLatin1Char('\n')), MsgType::Warning, {MsgResult::Ok});
    }
    SampleNames.LoadFromFile(JoinPath(appDir_, QStringLiteral("\\Names.lst")));
    SwitchToInstrument(1);
    // The device search is left to the timer, so this method returns and the window can be drawn
    // first.
    TimerStartup->start();
}

TStartupSearch& TfrmTavorine::startupSearch() {
    // Made at the first request and kept, so the start and the setup button share one search. The
    // slots' devices are collected at that moment, and slot 2 takes part if its button is enabled,
    // which is why the first call has to come after FormShow.
    if (!search_) {
        searchWindow_ = std::make_unique<SearchWindowService>(this);
        auto devices = [this](int n) {
            TInstrumentSlot& s = Slot(n);
            return SlotDevices{&Settings.Setup[n - 1], s.TavorineInst, s.ASampler, s.pnlSystem->tray,
                               n == 1 || sbtnInstrument2->isEnabled(), s.Method.get()};
        };
        search_ = std::make_unique<TStartupSearch>(*searchWindow_, Dialogs::current(),
                                                   std::array<SlotDevices, 2>{devices(1), devices(2)}, SearchTickMs);
        search_->onIdentified = [this](int n, const InstrumentIdentity& id) {
            // The second identification decides the model the slot shows.
            Settings.Setup[n - 1].InstType = id.model;
            qCInfo(lcFrame).noquote() << "analyser" << n << "identified:" << NameOf(InstrumentNames, id.model);
            Slot(n).Identified(id);
        };
        // The results come back by slot number. A dropped sampler has the setup applied again, so
        // the slot's devices and panel follow the record without it.
        search_->onNotResponding = [this](int n) { Slot(n).NotResponding(); };
        search_->onSamplerDropped = [this](int n) { Slot(n).ApplySetup(); };
    }
    return *search_;
}

void TfrmTavorine::TimerStartupTimer() {
    TimerStartup->stop();
    const IniFile ini(JoinPath(appDir_, QStringLiteral("\\Tavorine.ini")));
    // The port settings are applied before anything looks for a device, since the search opens the
    // ports they describe.
    ApplyPortDevices(ini);
    // A data folder that configures no analyser in slot 1 has nothing to search
    // (the setup button configures one): no window that only a device could close.
    if (!ini.SectionExists(QStringLiteral("Setup1")) || Settings.Setup[0].InstType == -1) {
        // An ini file that cannot be read looks the same as one without the section, so the log
        // tells the two apart.
        if (ini.readFailed())
            qCWarning(lcFrame).noquote() << "no device search:" << ini.errorString();
        else
            qCInfo(lcFrame) << "no device search: no analyser configured in slot 1";
        // Loading a method needs no device, so the last methods come back without a search too.
        ReloadLastMethods();
        return;
    }
    startupSearch().Run();
    // Run() lets events through, so the window can be closed while it is under way. Loading
    // methods or switching slots after that would touch devices that ShutDownDevices has released.
    if (closing_)
        return;
    ReloadLastMethods();
    // The search may have left another slot in front; the start ends with the first analyser
    // shown.
    ActiveInst = 1;
    SwitchToInstrument(1);
}

void TfrmTavorine::ActionSetupExecute() {
    // The slot number is kept for the whole setup, because the search lets events through and
    // ActiveInst can change meanwhile. At the end the same slot is shown again.
    const int n = ActiveInst;
    const bool searched = SetupAndSearch(Settings.Setup[n - 1], startupSearch(), appDir_, Dialogs::current(), this);
    // Closed during the search: the devices stay as the close left them.
    if (closing_)
        return;
    if (searched)
        Slot(n).ApplySetup();
    SwitchToInstrument(n);
}

SequenceGrid* TfrmTavorine::ActiveEditor() const { return slots_[ActiveInst - 1]->Editor; }

// Brings one slot to the front: the stacked pages, its working folder, title, report format and
// shutdown flag. Other numbers are ignored. ActiveInst is set first, because the calls below read
// it to find the slot.
void TfrmTavorine::SwitchToInstrument(int n) {
    if (n != 1 && n != 2)
        return;
    ActiveInst = n;
    TInstrumentSlot& s = Slot(n);
    (n == 1 ? sbtnInstrument1 : sbtnInstrument2)->setChecked(true);
    for (QStackedWidget* stack :
         {stackSystem, stackChart, stackToolBar, stackEditor, stackResults, stackCalibration, stackMethod})
        stack->setCurrentIndex(n - 1);
    ebxWorkingDir->setText(QDir::toNativeSeparators(Settings.WorkingDir[n - 1]));
    EnableFileButtons(true);
    pgcSeqResChange();
    // A format whose entry is gone gives -1 and leaves the box empty. The exact, case-sensitive
    // match keeps a similarly named format from being shown in its place.
    cbxResReportFormat->setCurrentIndex(
        cbxResReportFormat->findText(Settings.DefaultPrintFile[n - 1], Qt::MatchExactly | Qt::MatchCaseSensitive));
    // The box is only showing the slot's flag here, so its toggled handler is kept quiet; that
    // handler is for changes made by the user.
    const QSignalBlocker block(cbxShutDown);
    cbxShutDown->setChecked(s.CurrentRun.shutDown);
}

// Tab 0 is the sequence, so its file is named; on the results tab it is the results file.
QString TfrmTavorine::currentFileOfPage() const {
    const TInstrumentSlot& s = *slots_[ActiveInst - 1];
    return pgcSeqRes->currentIndex() == 0 ? s.CurrentSeqFile() : s.CurrentResFile();
}

void TfrmTavorine::pgcSeqResChange() {
    updateSequenceButtons();
    const QString file = currentFileOfPage();
    // A saved sequence gives a title like "Name - file"; an unnamed one leaves the program name
    // alone.
    setWindowTitle(file.isEmpty() ? appName_ : appName_ + QStringLiteral(" - ") + file);
}

void TfrmTavorine::pgcMainChange() {
    QWidget* page = pgcMain->currentWidget();
    if (page == tshAnalysis) {
        pgcSeqResChange();
    } else if (page == tshMethod) {
        const QString file = ActiveSlot().CurrentMthFile();
        setWindowTitle(file.isEmpty() ? appName_ : appName_ + QStringLiteral(" - ") + file);
    } else {
        // The check table gets the keyboard focus, so its definitions can be edited at once. The
        // pointer is tested because the page is made in a later step than the tabs.
        if (page == tshOptions && QualityCheckPage)
            QualityCheckPage->table()->setFocus();
        setWindowTitle(appName_);
    }
}

// Applies the user's four rights to the controls, with the loop number as the right's index. It
// hides or disables and is safe to repeat: EnableFileButtons calls it after each change of the run
// state.
void TfrmTavorine::SetUserRights() {
    for (int i = 0; i < 4; ++i) {
        const bool right = UserRights[i].ownRight;
        switch (i) {
        case rightEditCalibration:
            for (auto& s : slots_)
                s->calPage->setEditRights(right);
            break;
        case rightEditMethod:
            tbnSaveMethod->setVisible(right);
            tbnSaveAsMethod->setVisible(right);
            for (auto& s : slots_) {
                s->Method->SetRights({.editMethod = right});
                // The right can take the settings away but cannot switch them on: a group box
                // disabled by a run stays disabled. Whoever wants it enabled sets it first and
                // then calls this method, as EnableFileButtons does.
                s->gbxMethodSettings->setEnabled(right && s->gbxMethodSettings->isEnabled());
            }
            break;
        case rightSetLanguage:
            lblLanguage->setVisible(right);
            cmbLanguages->setVisible(right);
            break;
        case rightSetWorkingDirectory:
            lblWorkingDir->setVisible(right);
            ebxWorkingDir->setVisible(right);
            btnBrowse4WD->setVisible(right);
            break;
        }
    }
}

// A slot counts as running while its controls are switched off for a run or while its engine says
// so; one of the two is enough. This covers the moments at the start and end of a run when they
// differ. The number must be 1 or 2, because it is used as an index unchecked.
bool TfrmTavorine::running(int n) const {
    const SlotRun& r = runs_[size_t(n - 1)];
    return runControlsOff_[size_t(n - 1)] || (r.engine && r.engine->Running());
}

// Sets one slot's file, method and preparation controls from the run states of both analysers, the
// user's rights and the dilutor. The other slot is 3 - n, so 1 gives 2 and 2 gives 1. Numbers
// other than 1 and 2 are ignored.
void TfrmTavorine::EnableFileButtons(int n) {
    if (n != 1 && n != 2)
        return;
    TInstrumentSlot& s = Slot(n);
    const TRunRights rights{UserRights[rightEditCalibration].ownRight, UserRights[rightEditMethod].ownRight,
                            UserRights[rightSetWorkingDirectory].ownRight};
    // The preparation buttons need a sampler, a dilutor that is in use and a primed one. The order
    // of the tests keeps a missing sampler from being followed.
    const bool primed = s.ASampler && s.ASampler->Dilutor().UseDilutor() && s.ASampler->Dilutor().Primed();
    // Only this slot's controls: the other analyser's run keeps its own.
    const TSlotControlState c = RunControlState(running(n), running(3 - n), rights, primed);
    s.gbxMethodSettings->setEnabled(c.MethodSettings);
    for (QAction* a : {s.tbnNewSequence, s.tbnLoadSequence})
        if (a)
            a->setEnabled(c.FileButtons);
    if (preparations_[size_t(n - 1)])
        preparations_[size_t(n - 1)]->EnableButtons(c.AutoDilute);
    ebxWorkingDir->setEnabled(c.WorkingDir);
    btnBrowse4WD->setEnabled(c.WorkingDir);
    // The rights have the last word.
    SetUserRights();
}

// Builds the slot's engine with its checks and hooks it to the window, the pages and the slot. It
// can be called again to change the options: the run window and the sink are kept, while the
// engine and the checks are replaced. No run may be active then, which SetRunOptions makes sure
// of.
void TfrmTavorine::makeRunEngine(int n, const TRunEngineOptions& options) {
    TInstrumentSlot& s = Slot(n);
    TInstrumentSlot* sp = &s;
    SlotRun& r = runs_[size_t(n - 1)];
    // The old engine is released in the order of use: the kept window lets go of it, then the
    // checks that refer to it go, then the engine.
    if (r.window)
        r.window->Attach(nullptr);
    r.checks.reset();
    r.engine.reset();
    // This block runs once per slot. Its connection to buttonsChanged would otherwise be made
    // again with each new engine.
    if (!r.window) {
        r.window = std::make_unique<TSlotRunWindow>(
            s, [this](int panel, const QString& text) { SetStatusText(panel, text); },
            [this] {
                return TRunRights{UserRights[rightEditCalibration].ownRight, UserRights[rightEditMethod].ownRight,
                                  UserRights[rightSetWorkingDirectory].ownRight};
            },
            [this, n] { return running(3 - n); });
        r.window->controlsChanged = [this](int inst, bool run) {
            // The flag is set first, because EnableFileButtons asks running(), which reads it.
            runControlsOff_[size_t(inst - 1)] = run;
            EnableFileButtons(inst);
        };
        // No result file named: the name of a new one is asked for in the slot's
        // working folder, once (a cancel leaves the sequence unstarted and the user
        // free to press Run again, for either analyser).
        r.window->ensureResultFile = [this](int inst) {
            ResultFiles& res = Slot(inst).Results();
            // True when there was no name yet, so one is asked for now. It is remembered because a
            // storage problem takes back a name given here but leaves one that was already set.
            const bool named = res.CurrentResFile.isEmpty();
            if (named) {
                res.NewResultsFile(res.CurrentResFile, true);
                pgcSeqResChange();
                if (res.CurrentResFile.isEmpty())
                    return false;
            }
            // A run that could store nothing never starts: the user is told why.
            const QString problem = ResultStorageProblem(res.CurrentResFile);
            if (!problem.isEmpty()) {
                // A name given just now is asked again at the next Run, in the
                // working folder of then.
                if (named) {
                    res.CurrentResFile.clear();
                    pgcSeqResChange();
                }
                Dialogs::current().messageDlg(strctInstrument + QLatin1Char(' ') + QString::number(inst) +
                                                  QLatin1Char('\n') + problem + QLatin1Char('\n') + strcRunNotStarted,
                                              MsgType::Error, {MsgResult::Ok});
                return false;
            }
            return true;
        };
        r.window->countDownShown = [this](int inst, const QString& text, bool visible) {
            QLabel* panel = inst == 2 ? pnlCountDown2 : pnlCountDown1;
            // The panel is emptied and not hidden, so the status line keeps its layout when a
            // countdown ends.
            panel->setText(visible ? text : QString());
        };
        ResultFilesSink::Source source;
        // The sink gets functions and not values, so what it stores with the results is the
        // method, reslope factor and calibration at the time of storing.
        source.Method = [sp] {
            TMethodRec m;
            sp->Method->CollectMethodRec(m);
            return m;
        };
        source.ReslopeFactor = [sp] { return sp->RunResult.ReslopeFactor; };
        source.Calibration = [sp] { return sp->Calibration.CurrentCalResults; };
        r.sink = std::make_unique<ResultFilesSink>(s.Results(), source, &s.RunResult);
        // Run (and Idle, when it comes) follow the analyser's power state between runs.
        connect(&s, &TInstrumentSlot::buttonsChanged, this, [this, sp, n] {
            // During a run the Run button is left to the run's own control handling, so a power
            // message in the middle cannot switch it on.
            if (!running(n))
                sp->tbnRun->setEnabled(sp->Buttons.runEnabled);
        });
    }
    // The run window is passed twice because it fills two of the engine's roles. Slot records and
    // devices are handed over as they are, so the slot must outlive the engine; the destructor
    // sees to that.
    r.engine = std::make_unique<TRunEngine>(n, s.Setup, *s.TavorineInst, s.ASampler, s.Calibration, s.CurrentRun,
                                            s.RunResult, s.MthSetup, *r.window, *r.window, *r.sink, options);
    TRunEngine* e = r.engine.get();
    // A method without a name is no method to run.
    e->CollectMethod = [sp](TMethodRec& m) {
        if (sp->Method->edtMthName.text.trimmed().isEmpty())
            return false;
        sp->Method->CollectMethodRec(m);
        return true;
    };
    // Gives the calibration points held in the method record, apart from the calibration object
    // the engine was built with.
    e->StoredCalibration = [sp] { return sp->Method->MethodRec.mCalPoints; };
    // The run's dilutions go into the record the slot's preparations keep.
    e->PotRecordOf = [this, n] { return &Preparation(n).PotRecord(); };
    e->PotEmptied = [this, n](int pot) { Preparation(n).EmptiedByRun(pot); };
    // The checks and over-range actions insert their rows into the grid the engine reads.
    // Questions go through the program's dialogs (the default); the wash and
    // autodilution steps draw the probe on the slot's tray view.
    TEngineChecks::Window cw;
    // A box that is checked but disabled does not count, so autodilution needs both.
    cw.AutodiluteOn = [sp] { return sp->Method->cbxAutodilute.enabled && sp->Method->cbxAutodilute.checked; };
    cw.TrayRaiseProbe = [sp] {
        if (sp->pnlSystem && sp->pnlSystem->tray)
            sp->pnlSystem->tray->RaiseProbe();
    };
    cw.TrayLowerProbe = [sp] {
        if (sp->pnlSystem && sp->pnlSystem->tray)
            sp->pnlSystem->tray->LowerProbe();
    };
    // Made after the engine because it is built on it, and given the slot's sequence rows, the
    // same ones the grid edits.
    r.checks = std::make_unique<TEngineChecks>(*e, sequences_->Slot(n).Grid, cw);
    r.window->Attach(e);
    s.Engine = e;
    // These callbacks keep the plain engine pointer. They are overwritten here whenever a new
    // engine is made and emptied in the destructor, so they must not be copied to a place that
    // outlives the engine.
    s.powerOn = [e] { e->Power(true); };
    s.stopBaseLineCheck = [e] { e->StopBaseLineCheck(); };
    TSlotDevicePages& pages = *devicePages_[size_t(n - 1)];
    pages.abortRun = [e] { e->Abort(); };
    // The device pages ask and command the engine through these callbacks. Like the slot's, they
    // are set anew for each engine.
    pages.runActive = [e] { return e->Running(); };
    pages.analyserLost = [e] { e->LineFailed(false, QString(), true); };
    pages.tellLoss = [e](const QString& text) { return e->TellLoss(text); };
    // The sampler form's Dilute goes into the same record as the run's dilutions.
    pages.potRecord = [this, n] { return &Preparation(n).PotRecord(); };
    pages.potEmptied = [this, n](int pot) { Preparation(n).EmptiedByRun(pot); };
    // A lost line is the device pages' to handle (abort, idle reset, one message):
    // the engine's own handling would abort and tell the user a second time.
    disconnect(s.TavorineInst, &TTavorineInst::OnTVError, e, nullptr);
    // The engine is the sender, so this connection ends with it and a replaced engine leaves none
    // behind.
    connect(e, &TRunEngine::sequenceFinished, this, [this, n] { EnableFileButtons(n); });
}

// Puts the run position back to the first row and lets the checks forget the old sequence. Called
// after a load that changed the grid and by the sequence files through the host. Without it the
// next run would go on from a row counted in the old sequence.
void TfrmTavorine::sequenceReplaced(int n) {
    TInstrumentSlot& s = Slot(n);
    s.CurrentRun.RowNumber = 0;
    s.CurrentRun.ExecutedRows = 0;
    if (TEngineChecks* checks = runs_[size_t(n - 1)].checks.get())
        checks->SequenceReplaced();
}

void TfrmTavorine::armMinuteTimer() {
    // Just past the next full minute of the real clock; armed anew each time, so
    // the step keeps to the minute however late a tick comes.
    const QTime t = QTime::currentTime();
    // At 12:34:45.300 the minute is 45300 ms old, so the timer gets 60000 - 45300 + 200 = 14900 ms
    // and fires at 12:35:00.200. The extra 200 ms keep a slightly early tick from falling into the
    // old minute.
    const int intoMinute = t.second() * 1000 + t.msec();
    TimerMinute->start(60 * 1000 - intoMinute + 200);
}

// Does the work of one minute: a step for each engine, then the automatic switching on. Clock,
// when set, replaces the system time.
void TfrmTavorine::ddgDigitalClock1Minute() {
    const QDateTime now = Clock ? Clock() : QDateTime::currentDateTime();
    // Seconds are cut off, so two ticks within one minute compare equal and the second does
    // nothing. An engine step or a power-on therefore happens at most once for that minute.
    const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
    if (minute == lastMinute_)
        return;
    lastMinute_ = minute;
    for (auto& r : runs_)
        if (r.engine)
            r.engine->MinuteStep();
    // The days go from Monday at 0 to Sunday at 6, the order in which the boxes were made.
    std::array<bool, 7> days{};
    for (size_t d = 0; d < days.size(); ++d)
        days[d] = cbxDays[d]->isChecked();
    if (!AutoPowerOnDue(now, cbxAutoOn->isChecked(), AutoOnTime(), days))
        return;
    for (int n = 1; n <= 2; ++n) {
        // A slot without an analyser has no line to switch on.
        if (Settings.Setup[size_t(n - 1)].InstType < 0 || !runs_[size_t(n - 1)].engine)
            continue;
        TRunEngine& e = *runs_[size_t(n - 1)].engine;
        // Each engine has its own guard, so trouble with the first analyser does not keep the
        // second from being switched on.
        GuardedApplication::guarded([&e] { e.PowerOnByClock(); });
    }
}

void TfrmTavorine::SetRunOptions(const TRunEngineOptions& options) {
    // Both slots are tested before either engine is replaced. If one is running, the exception
    // leaves both engines with their old options.
    for (int n = 1; n <= 2; ++n)
        if (running(n))
            throw std::logic_error("run options changed while a sequence runs");
    for (int n = 1; n <= 2; ++n)
        makeRunEngine(n, options);
}

// ======================================================================= settings

void TfrmTavorine::LoadSettings() {
    // Reads the settings file and spreads the values over slots, charts, grids and the options
    // page. SaveSettings is its counterpart, so a value added to one belongs in the other.
    Settings.LoadSettingsFile(appDir_);
    for (int n = 1; n <= 2; ++n) {
        TInstrumentSlot& s = Slot(n);
        // The setup is applied first, because what follows works on the slot as its model lays it
        // out.
        s.ApplySetup();
        if (Settings.Driver[size_t(n - 1)].ViewPumpCtrl)
            s.TavorineInst->ViewPumpCtrl();
        s.resultsGrid->StatusChanged();
        s.ChartSignal->chart()->setBackgroundBrush(ColorToQColor(Settings.SignalGraphColour[n - 1]));
        s.calPage->chart()->setBackgroundBrush(ColorToQColor(Settings.CalGraphColour));
        setTableWidths(s.calPage->grid(), Settings.GridCalibration);
        s.Editor->SetStoredColumnWidths(Settings.GridEditor);
        // The axis is set from the slot's stored option and value, together with the highest
        // standard peak of its current results.
        TChartMenu::ApplyLeftAxis(s.ChartSignal, Settings.Setup[n - 1].LeftAxiMaxOption,
                                  Settings.Setup[n - 1].LeftAxiMaxValue, s.RunResult.HighStdPeak);
    }
    {
        // The signal is blocked while the stored state is put in; cbxAutoOnClick below then
        // enables the time and the days once.
        const QSignalBlocker b(cbxAutoOn);
        cbxAutoOn->setChecked(Settings.AutoOnActive);
    }
    // A settings file without a usable time leaves the time box as it is.
    if (Settings.AutoOnTime.isValid())
        dtpAutoOnTime->setTime(QTime(Settings.AutoOnTime.hour(), Settings.AutoOnTime.minute()));
    for (int d = 0; d < 7; ++d)
        cbxDays[d]->setChecked(Settings.AutoOnDays[d]);
    cbxAutoOnClick();
    ebxWorkingDir->setText(QDir::toNativeSeparators(Settings.WorkingDir[ActiveInst - 1]));
    ExportDelimiter = Settings.ExportDelimiter;
    {
        // SetGridColWidths works on a list, so the fixed array is copied out and back. The copy
        // back stops at the shorter of the two lengths.
        QList<int> w(checks_->ColWidths.begin(), checks_->ColWidths.end());
        SetGridColWidths(w, Settings.GridQualityCheck);
        for (int c = 0; c < int(checks_->ColWidths.size()) && c < w.size(); ++c)
            checks_->ColWidths[size_t(c)] = w[c];
        QualityCheckPage->refresh();
    }

    // The libraries are rebuilt at every start. The last methods come back after
    // the device search (ReloadLastMethods), which lays the method pages out for
    // the models found; until then the settings keep naming them.
    GuardedApplication::guarded([] { TMethodFiles::UpdateMthLibrary(); });
    GuardedApplication::guarded([] { UpdateChkLibrary(); });
    // The methods are not loaded yet, so their names are parked here. If the program is closed
    // before ReloadLastMethods runs, SaveSettings writes these names back and they are not lost.
    for (int n = 1; n <= 2; ++n)
        unloadedMth_[n - 1] = Settings.CurrentMthFile[n - 1];

    // Report formats: the combo and both slots' print flags.
    ReportFormats::Fill(*cbxResReportFormat, appDir_, Settings.DefaultPrintFile[0]);
    // The combo was filled for slot 1, while the print flags are loaded for both slots, each under
    // its own guard so that a bad format of one does not affect the other.
    for (int n = 1; n <= 2; ++n)
        GuardedApplication::guarded([&] {
            ReportFormats::LoadPrintSchemes(appDir_, Settings.ResGridStatus[n - 1], Settings.DefaultPrintFile[n - 1],
                                            Slot(n).PrintFormat);
        });
}

// Loads the method files parked by LoadSettings. It is called once the device search is over or
// was skipped, and it can be repeated: a slot with nothing parked is passed over.
void TfrmTavorine::ReloadLastMethods() {
    for (int n = 1; n <= 2; ++n) {
        TInstrumentSlot& s = Slot(n);
        const QString last = unloadedMth_[n - 1];
        // A method the user loaded during the search is kept and not replaced by the old one.
        if (last.isEmpty() || !s.Method->CurrentMthFile.isEmpty())
            continue;
        if (QFileInfo::exists(last))
            GuardedApplication::guarded([&] { methodFiles_->LoadMethodFile(*s.Method, last, 0); });
        // Success is judged by the slot's file name. If the file is missing or could not be
        // loaded, the name stays parked, so the settings go on naming it and a file that is only
        // out of reach for now comes back at a later start.
        unloadedMth_[n - 1] = s.Method->CurrentMthFile.isEmpty() ? last : QString();
        s.MethodPage->refresh();
    }
}

void TfrmTavorine::SaveSettings() {
    for (int n = 1; n <= 2; ++n) {
        TInstrumentSlot& s = Slot(n);
        // Without a loaded method the parked name is written, so a method that was not reloaded
        // stays in the settings.
        Settings.CurrentMthFile[n - 1] = s.CurrentMthFile().isEmpty() ? unloadedMth_[n - 1] : s.CurrentMthFile();
        Settings.ResultsFile[n - 1] = s.CurrentResFile();
        Settings.SequenceFile[n - 1] = s.CurrentSeqFile();
        Settings.SignalGraphColour[n - 1] = QColorToColor(s.ChartSignal->chart()->backgroundBrush().color());
    }
    // The calibration colour and the column widths are stored once for both analysers and taken
    // from slot 1. LoadSettings applies them to both slots.
    Settings.CalGraphColour = QColorToColor(Slot(1).calPage->chart()->backgroundBrush().color());
    Settings.GridCalibration = GetGridColWidths(tableWidths(Slot(1).calPage->grid()));
    {
        Settings.GridEditor = Slot(1).Editor->StoredColumnWidths();
        Settings.GridQualityCheck =
            GetGridColWidths(QList<int>(checks_->ColWidths.begin(), checks_->ColWidths.end()));
    }
    Settings.AutoOnActive = cbxAutoOn->isChecked();
    Settings.AutoOnTime = AutoOnTime();
    for (int d = 0; d < 7; ++d)
        Settings.AutoOnDays[d] = cbxDays[d]->isChecked();
    // The box is empty when the stored language matched none of its items; the stored name is then
    // kept.
    Settings.Language = cmbLanguages->currentText().isEmpty() ? Settings.Language : cmbLanguages->currentText();
    Settings.ExportDelimiter = ExportDelimiter;
    // Thrown so that the guard in FormCloseQuery shows the message; the close goes on all the
    // same.
    if (!Settings.SaveSettingsFile(appDir_))
        throw std::runtime_error(QStringLiteral("Cannot write the settings file in \"%1\"")
                                     .arg(QDir::toNativeSeparators(appDir_))
                                     .toStdString());
}

// ======================================================================= options page

void TfrmTavorine::btnBrowse4WDClick() {
    const QString dir = QFileDialog::getExistingDirectory(this, strcMessage6, Settings.WorkingDir[ActiveInst - 1]);
    if (dir.isEmpty())
        return;
    // Setting the text by code does not emit editingFinished, so the setting is written here as
    // well. A cancelled dialog gives an empty name and leaves both as they were.
    ebxWorkingDir->setText(QDir::toNativeSeparators(dir));
    Settings.WorkingDir[ActiveInst - 1] = dir;
}

void TfrmTavorine::ebxWorkingDirExit() {
    const QString typed = QDir::fromNativeSeparators(ebxWorkingDir->text().trimmed());
    // editingFinished can come twice for one input, on Enter and again when the box loses the
    // focus. An unchanged or empty text ends here, so the folder is not looked at again.
    if (typed.isEmpty() || typed == Settings.WorkingDir[ActiveInst - 1])
        return;
    QDir dir(typed);
    if (!dir.exists()) {
        // Only the last level is made. The message names the folder typed, not
        // the one kept.
        const QFileInfo info(typed);
        // With "/data/a" present, typing "/data/a/b" makes b. With "/data/a" missing it fails, and
        // the box goes back to the kept folder before the exception is thrown, so box and setting
        // agree again.
        if (!QDir(info.absolutePath()).exists() || !QDir(info.absolutePath()).mkdir(info.fileName())) {
            ebxWorkingDir->setText(QDir::toNativeSeparators(Settings.WorkingDir[ActiveInst - 1]));
            throw std::runtime_error(
                (strcMessage81 + QStringLiteral(" \"") + QDir::toNativeSeparators(typed) + QLatin1Char('"')).toStdString());
        }
    }
    Settings.WorkingDir[ActiveInst - 1] = typed;
}

// Time and days can be edited while the switch is on. Switching it off leaves their values, so
// they are still stored and come back with it.
void TfrmTavorine::cbxAutoOnClick() {
    const bool on = cbxAutoOn->isChecked();
    dtpAutoOnTime->setEnabled(on);
    for (QCheckBox* d : cbxDays)
        d->setEnabled(on);
}

QTime TfrmTavorine::AutoOnTime() const {
    const QTime t = dtpAutoOnTime->time();
    // Seconds are dropped because the clock step works in whole minutes.
    return QTime(t.hour(), t.minute(), 0);
}

void TfrmTavorine::cbxResReportFormatChange() {
    const int n = ActiveInst;
    // The format is loaded before it becomes the slot's default. If loading throws, the default
    // still names the earlier format.
    ReportFormats::LoadPrintSchemes(appDir_, Settings.ResGridStatus[n - 1], cbxResReportFormat->currentText(),
                                    Slot(n).PrintFormat);
    Settings.DefaultPrintFile[n - 1] = cbxResReportFormat->currentText();
}

void TfrmTavorine::sbtnEditorClick() {
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("editor"));
    // Looks for the program "editor" beside this one. A code other than 0 becomes part of an
    // exception, which the button's guard shows.
    const int code = StartProgram(path);
    if (code != 0)
        throw std::runtime_error((strcMessage80 + QStringLiteral(":; ") + QString::number(quint16(code))).toStdString());
}

void TfrmTavorine::User() {
    // show() alone would leave a minimized window minimized, so that case is brought back with
    // showNormal. Raising and activating then put the window in front.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    qCInfo(lcFrame) << "window restored by a second start";
}

void TfrmTavorine::SetStatusText(int panel, const QString& text) {
    // Panel numbers outside 0 to 2 are dropped silently, so a caller cannot write past the three
    // labels.
    if (panel >= 0 && panel < 3)
        StatusPanels[panel]->setText(text);
}

// ======================================================================= engine side

TTreeItem* TfrmTavorine::AddResultItem(int inst, std::int32_t parentId) { return Slot(inst).AddResultItem(parentId); }
TTreeItem* TfrmTavorine::AddResultSubItem(int inst) { return Slot(inst).AddResultSubItem(); }

void TfrmTavorine::CheckBaseline(int inst, bool waiting, double targetBaseline, double signal) {
    // While the engine waits for the baseline, the window shows target and signal. Its stop button
    // comes back through StopBaseLineCheck to the slot's hook and so to the engine. When the
    // waiting ends, the window is closed.
    if (waiting)
        ShowBaseLineCheck(inst, targetBaseline, signal, [this](int n) { StopBaseLineCheck(n); }, this);
    else
        CloseBaseLineCheck();
}

void TfrmTavorine::StopBaseLineCheck(int instNum) {
    // The hook is empty before the slot has an engine and again during destruction, so it is
    // tested as well as the number.
    if ((instNum == 1 || instNum == 2) && Slot(instNum).stopBaseLineCheck)
        Slot(instNum).stopBaseLineCheck();
}

// ======================================================================= ResultFilesHost

QString TfrmTavorine::WorkingDir(int inst) const { return Settings.WorkingDir[std::clamp(inst, 1, 2) - 1]; }

// Override cursors are stacked, so a call with true must be matched by one with false; a missing
// one leaves the wait cursor on for the whole program.
void TfrmTavorine::SetBusyCursor(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

QString TfrmTavorine::CalibrationLibraryFile(int inst) const {
    // Numbers out of range are moved to the nearest slot, 0 to 1 and 3 to 2, so the index stays
    // valid.
    return slots_[std::clamp(inst, 1, 2) - 1]->Calibration.LibraryPath();
}

// Resets the library view, the calibrated flag and the points together, then redraws the page.
// Leaving one out would let the page show an old calibration beside an empty one.
void TfrmTavorine::ClearCalibrationHistory(int inst) {
    TInstrumentSlot& s = Slot(std::clamp(inst, 1, 2));
    s.Calibration.ResetLibraryView();
    s.Calibration.Calibrated = false;
    s.Calibration.ClearCalibration();
    s.calPage->refresh();
}

TCalibrationRec TfrmTavorine::CurrentCalibration(int inst) const {
    return slots_[std::clamp(inst, 1, 2) - 1]->Calibration.CurrentCalResults;
}

// ======================================================================= closing

bool TfrmTavorine::FormCloseQuery() {
    // From the first question on a line trouble is logged, not shown: a
    // message must not take the answer meant for the close.
    auto closeBegun = [this](bool on) {
        // Tells both engines and the search that the close has begun, or with false that it was
        // called off. The cast passes over a slot whose engine is not set.
        for (auto& s : slots_)
            if (auto* e = qobject_cast<TRunEngine*>(s->Engine))
                e->CloseBegun(on);
        // A device search waits while the close asks.
        if (search_)
            search_->Pause(on);
    };
    // From here on each way out that returns false must call closeBegun(false) first. Otherwise
    // the engines would go on hiding line trouble and the search would stay paused after the user
    // decided to stay.
    closeBegun(true);
    QApplication::processEvents();
    // A run does not go on under the close's questions (a dilution or a question
    // of its own would hold their answers for minutes): it stops as Abort stops
    // it, the row cut short runs again at the next start, and what it stored is
    // what the questions save.
    for (SlotRun& r : runs_)
        if (r.engine && r.engine->Running())
            r.engine->Abort();
    // The save questions of both analysers' sequences, results and methods first.
    if (!fileCommands_->QuerySaveModified()) {
        closeBegun(false);
        return false;
    }
    // A slot can add its own question through this hook; an empty hook means it has none. One
    // refusal is enough to call the close off.
    for (auto& s : slots_)
        if (s->querySaveModified && !s->querySaveModified()) {
            closeBegun(false);
            return false;
        }
    if (Dialogs::current().messageDlg(strcMessage68, MsgType::Confirmation, {MsgResult::Yes, MsgResult::No}) !=
        MsgResult::Yes) {
        closeBegun(false);
        // An answer other than Yes keeps the program open and goes back to the first analyser. The
        // runs stopped above are not started again.
        SwitchToInstrument(1);
        return false;
    }
    // The user chose to leave: nothing more is looked for or said of a search.
    StopSearch();
    SetBusyCursor(true);
    // The settings are saved before the devices are switched off, so a line that hangs or fails
    // can no longer cost the user the stored values.
    const bool ok = GuardedApplication::guarded([this] {
        SaveSettings();
        SampleNames.SaveToFile(JoinPath(appDir_, QStringLiteral("\\Names.lst")));
    });
    // Each analyser on its own: one that fails does not keep the other on.
    for (auto& s : slots_)
        if (s->switchOffAtClose)
            s->switchOffAtClose();
    SetBusyCursor(false);
    if (showShutDownDlg)
        showShutDownDlg();
    (void)ok; // a failed save was shown; the window still closes
    return true;
}

void TfrmTavorine::closeEvent(QCloseEvent* event) {
    // Once the devices are shut down, another close event is accepted straight away, without
    // asking or saving a second time.
    if (closing_) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    // The devices are released before closeAccepted is emitted, so a receiver may end the program
    // at once.
    ShutDownDevices();
    emit closeAccepted();
}

// Runs twice in a normal close, from FormCloseQuery and from ShutDownDevices, and also when no
// search was ever made, hence the two tests.
void TfrmTavorine::StopSearch() {
    // A search under way ends here: nothing more is looked for or said of it.
    if (search_)
        search_->Stop();
    if (searchWindow_)
        searchWindow_->close();
}

// Releases timers, search and device lines for good. It comes after the questions and the
// switching off, because those still need the lines.
void TfrmTavorine::ShutDownDevices() {
    // Set before the search is stopped: a search that was under way returns into TimerStartupTimer
    // or ActionSetupExecute, and both read this flag to leave the devices alone.
    closing_ = true;
    TimerStartup->stop();
    // A later minute step would reach engines whose lines are closed.
    TimerMinute->stop();
    StopSearch();
    for (auto& s : slots_) {
        if (s->TavorineInst)
            s->TavorineInst->Shutdown();
        if (s->ASampler) {
            // A step the close cuts short is no device failure to tell.
            s->ASampler->Dilutor().SetOwnerTellsLoss(true);
        }
        // A sampler can have two ports, and either pointer may be null, so each is tested before
        // it is closed.
        if (s->ASampler)
            for (SerialPort* port : {s->ASampler->ComPort(), s->ASampler->AuxComPort()})
                if (port)
                    port->closeOwn();
    }
}


} // namespace tav
