/*
 * Runs a five-page editor window in which sequence, results, calibration, method and QC data share
 * one tool bar, and a file command acts on the page in front. The constructor prepares the
 * sequence slot, the grid's context and the pages; the first show starts a timer that reads
 * settings and libraries a moment later. Many commands run through guarded, which reports errors
 * and then redraws pages, caption and button states. Closing first asks about unsaved work page by
 * page, and only then writes the settings and gives up the result files.
 */
#include "editor/EditorWindow.h"

#include "analysis/ShowErrors.h"
#include "analysis/calibration/Calibration.h"
#include "analysis/calibration/CalibrationPage.h"
#include "analysis/calibration/Recalculation.h"
#include "analysis/checks/CheckFiles.h"
#include "analysis/checks/CheckGridPage.h"
#include "analysis/method/FileCommands.h"
#include "analysis/method/MethodPage.h"
#include "analysis/results/StartFiles.h"
#include "frame/About.h"
#include "frame/sequence/SequenceEditor.h"
#include "frame/sequence/SequenceGrid.h"
#include "frame/sequence/SequenceTexts.h"
#include "platform/Dialogs.h"
#include "platform/Globals.h"
#include "platform/IniFile.h"
#include "platform/NumText.h"
#include "platform/Paths.h"
#include "review/export/ResultsExport.h"
#include "platform/Texts.h"
#include "records/TVTypesLib.h"
#include "review/dialogs/CheckDialog.h"
#include "review/dialogs/MethodSelectionDialog.h"
#include "review/dialogs/NewCalibrationDialog.h"
#include "review/report/ReportForms.h"
#include "review/ResultReview.h"
#include "review/ResultsGrid.h"
#include "review/report/ReportOutput.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLockFile>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace tav {

namespace {

// The sequence grid starts with its heading row and 50 data rows.
constexpr int kEditorSequenceRows = 51;
// The window's own size; a smaller screen makes it smaller.
constexpr int kEditorWidth = 1100;
constexpr int kEditorHeight = 720;

// Sets the process's current directory to dir when the scope is left, by return or by exception.
// It does not remember the directory found on entry: callers pass appDir_, so a folder the file
// dialog may have switched to is replaced by the application folder.
struct RestoreCurrentDir {
    QString dir;
    ~RestoreCurrentDir() { QDir::setCurrent(dir); }
};

QString iniPath(const QString& appDir) { return JoinPath(appDir, QStringLiteral("\\Tavorine.ini")); }

} // namespace

// The order of the steps matters: buildPages connects signals of the actions made by buildToolBar,
// hands ctx_, method_ and checks_ to the page widgets, and ends with a first tool bar update. The
// context and both builders must therefore keep their sequence.
TfrmEditor::TfrmEditor(const QString& appDir, QWidget* parent)
    : QMainWindow(parent), appDir_(appDir), sequences_(*this, kEditorSequenceRows), method_(1), methodFiles_(*this),
      checks_(this) {
    setObjectName(QStringLiteral("frmEditor"));
    // The calibration page shows the result file's calibration, never a method's.
    methodFiles_.OfferCalibrationOnLoad = false;
    methodFiles_.NameInstrument = false;
    methodFiles_.AuthorFromPage = true;
    // These two folders are defaults for the time before the start-up tick; LoadSettings replaces
    // both with the stored values.
    workingDir_ = JoinPath(appDir_, QStringLiteral("\\Results"));
    ExportPath = ExportFolderSetting(QString(), appDir_);
    tav::AppDir() = appDir_;
    CurrentUserName().clear(); // no login: no user name in files or reports
    // The text follows the current decimal separator, so it is 1.00 or 1,00. NewSequence sets both
    // defaults again after emptying the slot.
    const QString twoDecimals = QStringLiteral("1") + DecimalSeparator() + QStringLiteral("00");
    Sequence().defaultMass = Sequence().defaultVol = twoDecimals;
    // Imported check rows carry the import's own actions or those this grid writes.
    sequences_.ImportCheckAction = &IsValidEditorCheckAction;
    sequences_.ImportNamesLine = true;
    sequences_.ImportKeepsLineRest = true;
    // Both lists hold New alone until UpdateChkLibrary appends the names found in the check
    // library.
    QcNames = {QStringLiteral("New")};
    RpdNames = {QStringLiteral("New")};
    // Kept as a replaceable function: ActionLoadExecute calls whatever is stored here, and loads
    // no method when it is empty, returns false or leaves the file name empty.
    executeMethodSelection = [this](QString& fileName, int model) {
        return ExecuteMethodSelection(fileName, model, this);
    };
    // No instrument: no sampler, no tray, no run.
    setup_.SampType = 0;
    ctx_.Number = 1;
    ctx_.Sequence = &Sequence();
    ctx_.Setup = &setup_;
    ctx_.NoInstrument = true;
    ctx_.EmptyTypeItem = true;
    ctx_.EditorForm = true;
    ctx_.RowNumber = [] { return 0; };
    ctx_.ExecutedRows = [] { return 0; };
    ctx_.Running = [] { return false; };
    ctx_.SampleNames = &SampleNames;
    ctx_.NamesFile = JoinPath(appDir_, QStringLiteral("\\Names.lst"));
    // Multi-add standards: the points of the method shown (none: the three defaults).
    ctx_.CalibrationStandards = [this] {
        // Built afresh from method_ at each call, so a method loaded later is picked up without
        // setting the context again. The first pointCount() entries of CalPoints are taken.
        QList<SequenceStandard> list;
        const TCalibrationRec& cal = method_.MethodRec.mCalPoints;
        for (int i = 0; i < cal.pointCount(); ++i)
            list.append({cal.CalPoints[i].Position.str(), cal.CalPoints[i].Runs.str(), cal.CalPoints[i].Conc});
        return list;
    };
    // The dialog works on a target bound to the given row. The grid is refreshed after acceptance
    // and after cancelling alike, since the dialog writes through the target and not through the
    // grid widget.
    ctx_.ExecuteChecksDlg = [this](const QString& type, int row) {
        CheckDialogTarget target = sgrEditor1->Editor().CheckTarget(row);
        target.keepRowOnCancel = true;
        ExecuteChecksDlg(type, target, this);
        sgrEditor1->Refresh();
    };

    method_.setHost(this);
    // MaxHeat still has its initial value here; LoadSettings passes the configured number on
    // through SetHeatMax.
    method_.ApplyModelLayout(mtOstrel, MaxHeat);
    buildToolBar();
    buildPages();
    statusPanel_ = new QLabel;
    statusPanel_->setObjectName(QStringLiteral("StatusPanel0"));
    statusPanel_->setMinimumWidth(200);
    statusBar()->addWidget(statusPanel_);

    SetCaption(appName_);
    timerStartup_ = new QTimer(this);
    timerStartup_->setObjectName(QStringLiteral("TimerStartup"));
    // Fires once, 250 ms after showEvent starts it, so the window can appear before settings,
    // names and libraries are read.
    timerStartup_->setSingleShot(true);
    timerStartup_->setInterval(250);
    connect(timerStartup_, &QTimer::timeout, this, [this] { guarded([this] { TimerStartupTimer(); }); });
    // The size comes from the available area but the rule looks at the full screen height, so a
    // task bar does not move a screen into a lower class: 800 pixels with a 40-pixel bar count as
    // 800, not as 760. Without a primary screen the window takes its default size.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        ApplyScreenRule(screen->availableGeometry(), screen->geometry().height());
    else
        resize(kEditorWidth, kEditorHeight);
}

// Chooses by full screen height: up to 600 the window starts maximised, from 601 to 768 it loses
// the maximise button, and greater heights keep the defaults of EditorScreenFit. At 600 the second
// test is not reached, so the button setting keeps its default there.
EditorScreenFit EditorScreenRule(int screenHeight) {
    EditorScreenFit fit;
    if (screenHeight <= 600)
        fit.maximised = true;
    else if (screenHeight <= 768)
        fit.maximiseButton = false;
    return fit;
}

void TfrmEditor::ApplyScreenRule(const QRect& available, int screenHeight) {
    const EditorScreenFit fit = EditorScreenRule(screenHeight);
    // Qt hides a visible window when its flags change, so a call after the window has been shown
    // would need another show(). The constructor calls this before the first show.
    setWindowFlag(Qt::WindowMaximizeButtonHint, fit.maximiseButton);
    // Never larger than the screen leaves room for, the title bar counted in.
    const int titleBar = 30;
    // For an available area of 1024 by 738 the width is min(1100, 1024) = 1024 and the height
    // min(720, 708) = 708. The floors of 640 and 400 apply when the reported area is tiny.
    resize(std::min(kEditorWidth, std::max(available.width(), 640)),
           std::min(kEditorHeight, std::max(available.height() - titleBar, 400)));
    if (fit.maximised)
        setWindowState(windowState() | Qt::WindowMaximized);
}

// C++ destroys the members of this class before the QMainWindow base deletes its child widgets, so
// pages left to Qt would outlive the method_, checks_ and ctx_ they refer to. Hence the order by
// hand: review, results grid, pages, and the members after this body.
TfrmEditor::~TfrmEditor() {
    // The review and the grid's painter use the grid and the result files.
    delete review_;
    review_ = nullptr;
    delete resultsGrid_;
    resultsGrid_ = nullptr;
    // A grid that is half destroyed must not hear of the focus leaving it.
    if (pgcMain)
        for (QWidget* w : pgcMain->findChildren<QWidget*>())
            QObject::disconnect(qApp, nullptr, w, nullptr);
    // The pages show members of this window: they go first.
    delete pgcMain;
    // Cleared so that a later call to updateToolBar or SequenceGridReset ends at its null test
    // instead of reaching a deleted widget.
    pgcMain = nullptr;
    sgrEditor1 = nullptr;
    MethodPage = nullptr;
    QualityCheckPage = nullptr;
}

// Runs one command under ShowingErrors and then refreshes the pages. The refresh also follows a
// reported error, because the command may have changed part of the data before it failed. Handlers
// that need to know whether the command succeeded use ShowingErrors with a flag of their own, as
// SaveSequence does.
template <class F>
void TfrmEditor::guarded(F&& f) {
    ShowingErrors(f);
    refreshPages();
}

// ---------------------------------------------------------------- building

void TfrmEditor::buildToolBar() {
    MainToolBar1 = addToolBar(QStringLiteral("Tools"));
    MainToolBar1->setObjectName(QStringLiteral("MainToolBar1"));
    MainToolBar1->setMovable(false);
    // The hint given here serves as tool tip and status tip. For the six file buttons it is only a
    // first value: updateToolBar sets a hint naming the current page each time it runs.
    auto add = [this](const QString& name, const QString& caption, const QString& hint) {
        QAction* a = MainToolBar1->addAction(caption);
        a->setObjectName(name);
        a->setToolTip(hint);
        a->setStatusTip(hint);
        return a;
    };
    tbnExit = add(QStringLiteral("tbnExit"), QStringLiteral("Exit"), QStringLiteral("Exit Editor"));
    MainToolBar1->addSeparator();
    tbnNewSequence = add(QStringLiteral("tbnNewSequence"), strchNew, strchNew);
    tbnLoadSequence = add(QStringLiteral("tbnLoadSequence"), strchLoad, strchLoad);
    tbnSaveSequence = add(QStringLiteral("tbnSaveSequence"), strchSave, strchSave);
    tbnSaveAs = add(QStringLiteral("tbnSaveAs"), strchSaveAs, strchSaveAs);
    MainToolBar1->addSeparator();
    tbnPrintSequence = add(QStringLiteral("tbnPrintSequence"), strchPrint, strchPrint);
    tbnPreviewSequence = add(QStringLiteral("tbnPreviewSequence"), strchPrintPreview, strchPrintPreview);
    MainToolBar1->addSeparator();
    tbnInsertRow = add(QStringLiteral("tbnInsertRow"), QStringLiteral("Insert"), QStringLiteral("Insert New Row"));
    tbnDeleteRow = add(QStringLiteral("tbnDeleteRow"), QStringLiteral("Cut"), QStringLiteral("Cut Row"));
    tbnCopyRow = add(QStringLiteral("tbnCopyRow"), QStringLiteral("Copy"), QStringLiteral("Copy Row"));
    tbnPasteRow = add(QStringLiteral("tbnPasteRow"), QStringLiteral("Paste"), QStringLiteral("Paste Row"));
    tbnDeleteSampNamesList = add(QStringLiteral("tbnDeleteSampNamesList"), QStringLiteral("Delete Names"),
                                 QStringLiteral("Delete Sample Names List"));
    MainToolBar1->addSeparator();
    tbnMultiAdd = add(QStringLiteral("tbnMultiAdd"), QStringLiteral("Multi Add"), QStringLiteral("Multi Add"));
    tbnNewCalibration =
        add(QStringLiteral("tbnNewCalibration"), QStringLiteral("New Calibration"), QStringLiteral("New Calibration"));
    MainToolBar1->addSeparator();
    tbnChangeDilution = add(QStringLiteral("tbnChangeDilution"), QStringLiteral("Change Dilution"),
                            QStringLiteral("Change Dilution Factor"));
    tbnExport = add(QStringLiteral("tbnExport"), QStringLiteral("Export"), QStringLiteral("Export data to text file"));
    tbnViewCols = add(QStringLiteral("tbnViewCols"), QStringLiteral("Configure"), QStringLiteral("Configure Grid View"));
    MainToolBar1->addSeparator();
    tbnIgnoreCalPoint = add(QStringLiteral("tbnIgnoreCalPoint"), QStringLiteral("Ignore"), QStringLiteral("Ignore a Point"));
    btnRestoreCalPoint =
        add(QStringLiteral("btnRestoreCalPoint"), QStringLiteral("Restore"), QStringLiteral("Restore a Point"));
    btnDeleteCalPoint = add(QStringLiteral("btnDeleteCalPoint"), QStringLiteral("Delete"), QStringLiteral("Delete a Point"));
    MainToolBar1->addSeparator();
    btnAbout = add(QStringLiteral("btnAbout"), QStringLiteral("About"), QStringLiteral("About"));
    fitToolBar();

    // These actions are not on the tool bar; adding them to the window is what makes their
    // shortcuts work while it is active. An empty key sequence, as for ActionPrint, sets no
    // shortcut.
    auto action = [this](const QString& name, const QString& text, const QKeySequence& key) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        if (!key.isEmpty())
            a->setShortcut(key);
        addAction(a);
        return a;
    };
    ActionNew = action(QStringLiteral("ActionNew"), QStringLiteral("&New"), QKeySequence(Qt::CTRL | Qt::Key_N));
    ActionLoad = action(QStringLiteral("ActionLoad"), QStringLiteral("&Load"), QKeySequence(Qt::CTRL | Qt::Key_L));
    ActionSave = action(QStringLiteral("ActionSave"), QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S));
    ActionPrint = action(QStringLiteral("ActionPrint"), QStringLiteral("&Print"), QKeySequence());

    // Ctrl+Z steps through the pages, from the last back to the first.
    auto* nextPage = action(QStringLiteral("ActionNextPage"), QStringLiteral("Next Page"),
                            QKeySequence(Qt::CTRL | Qt::Key_Z));
    // The remainder does the wrapping: with five tabs, index 4 gives (4 + 1) % 5 = 0, the sequence
    // page.
    connect(nextPage, &QAction::triggered, this,
            [this] { pgcMain->setCurrentIndex((pgcMain->currentIndex() + 1) % pgcMain->count()); });
    connect(tbnExit, &QAction::triggered, this, &QWidget::close);
    connect(tbnNewSequence, &QAction::triggered, this, [this] { guarded([this] { ActionNewExecute(); }); });
    // updateToolBar enables and disables the buttons but not the shortcut actions, so the handler
    // tests the button itself. Without the test Ctrl+N would run on pages where New is off. Load
    // and Save below follow the same pattern.
    connect(ActionNew, &QAction::triggered, this, [this] {
        if (tbnNewSequence->isEnabled())
            guarded([this] { ActionNewExecute(); });
    });
    connect(tbnLoadSequence, &QAction::triggered, this, [this] { guarded([this] { ActionLoadExecute(); }); });
    connect(ActionLoad, &QAction::triggered, this, [this] {
        if (tbnLoadSequence->isEnabled())
            guarded([this] { ActionLoadExecute(); });
    });
    connect(tbnSaveSequence, &QAction::triggered, this, [this] { guarded([this] { ActionSaveExecute(true); }); });
    connect(tbnSaveAs, &QAction::triggered, this, [this] { guarded([this] { ActionSaveExecute(false); }); });
    // Ctrl+S saves as the Save button does: to the current file when there is one.
    connect(ActionSave, &QAction::triggered, this, [this] {
        if (tbnSaveSequence->isEnabled())
            guarded([this] { ActionSaveExecute(true); });
    });
    // Printing is connected without guarded because ActionPrintExecute calls ShowingErrors and
    // refreshPages itself; wrapping it would refresh the pages twice.
    connect(tbnPrintSequence, &QAction::triggered, this, [this] { ActionPrintExecute(false); });
    connect(tbnPreviewSequence, &QAction::triggered, this, [this] { ActionPrintExecute(true); });
    connect(ActionPrint, &QAction::triggered, this, [this] { ActionPrintExecute(false); });
    connect(btnAbout, &QAction::triggered, this, [this] { ShowAboutBox(QString(), this); });
}

void TfrmEditor::fitToolBar() {
    // All buttons stay in sight on a screen 1024 pixels wide: a caption of two
    // words is shown on two lines, and the buttons are padded closely.
    for (QAction* a : MainToolBar1->actions()) {
        if (a->isSeparator())
            continue;
        QString caption = a->text();
        // Only the first space becomes a line break: "Change Dilution" takes two lines, "Exit"
        // stays on one. The result is stored as icon text, which is what a tool button displays,
        // so text() keeps the unbroken caption.
        const qsizetype space = caption.indexOf(QLatin1Char(' '));
        if (space > 0)
            caption[space] = QLatin1Char('\n');
        a->setIconText(caption);
    }
    MainToolBar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QFont f = MainToolBar1->font();
    f.setPixelSize(11);
    MainToolBar1->setFont(f);
    MainToolBar1->setStyleSheet(
        QStringLiteral("QToolBar { spacing: 0px; } QToolBar::separator { width: 3px; }"
                       " QToolButton { padding: 1px 1px; margin: 0px; border: 1px solid transparent; }"
                       " QToolButton:hover { border: 1px solid palette(mid); }"));
}

void TfrmEditor::buildPages() {
    // The tabs must be added in the order of EditorPageIndex, because the tab index is compared
    // directly with those constants throughout the window. The currentChanged signal is connected
    // only after the last tab, so adding the first one does not run pgcMainChange on half-built
    // pages.
    pgcMain = new QTabWidget(this);
    pgcMain->setObjectName(QStringLiteral("pgcMain"));
    setCentralWidget(pgcMain);

    // Sequence: the acquisition program's grid on a slot without an instrument.
    auto* tshAnalysis = new QWidget;
    tshAnalysis->setObjectName(QStringLiteral("tshAnalysis"));
    auto* sv = new QVBoxLayout(tshAnalysis);
    sv->setContentsMargins(0, 0, 0, 0);
    sgrEditor1 = new SequenceGrid(ctx_, tshAnalysis);
    sgrEditor1->setObjectName(QStringLiteral("sgrEditor1"));
    // The line-number column has no heading here.
    Sequence().Grid.setCells(0, 0, QString());
    sv->addWidget(sgrEditor1);
    pgcMain->addTab(tshAnalysis, QStringLiteral("&Sequence"));
    SequenceGrid* g = sgrEditor1;
    connect(tbnInsertRow, &QAction::triggered, g, &SequenceGrid::InsertRow);
    connect(tbnDeleteRow, &QAction::triggered, g, &SequenceGrid::CutRow);
    connect(tbnCopyRow, &QAction::triggered, g, &SequenceGrid::CopyRow);
    connect(tbnPasteRow, &QAction::triggered, g, &SequenceGrid::PasteRow);
    connect(tbnDeleteSampNamesList, &QAction::triggered, g, &SequenceGrid::DeleteSampleNamesList);
    connect(tbnMultiAdd, &QAction::triggered, this, [this, g] { guarded([g] { g->MultiAdd(); }); });
    // "New Calibration": standard rows for a new calibration, proposed from the
    // calibration page's last entry.
    connect(tbnNewCalibration, &QAction::triggered, this, [this, g] {
        guarded([this, g] {
            // Row 0 holds the headings and column 0 the line numbers, so both coordinates are
            // raised to at least 1: a cursor at (0, 0) becomes (1, 1). This comes before the
            // target for the standard rows is taken from the grid's editor.
            g->SelectEditorCell(std::max(g->Editor().CurrentCol, 1), std::max(g->Editor().CurrentRow, 1));
            // The dialog gets a plain pointer to the calibration, so ownership stays with
            // calibration_.
            TfrmNewCalibration dlg(1, calibration_.get(), setup_, method_.MethodRec, g->Editor().StandardsTarget(), true,
                                   this);
            // Only an accepted dialog marks the sequence as changed; cancelling alone causes no
            // save question later.
            if (dlg.exec() == QDialog::Accepted)
                Sequence().SeqModified = true;
        });
    });
    // Connected before the clipboard is examined below, so a change found there already reaches
    // the Paste button.
    connect(g, &SequenceGrid::pasteAvailableChanged, this, [this] { updateToolBar(); });
    // Rows left on the clipboard (by this program or the acquisition program) can be pasted.
    g->ClipboardHasEditorRows();
    connect(g, &SequenceGrid::sampleNamesChanged, this, [this] { updateToolBar(); });
    connect(g, &SequenceGrid::newRequested, this, [this] { guarded([this] { ActionNewExecute(); }); });
    connect(g, &SequenceGrid::loadRequested, this, [this] { guarded([this] { ActionLoadExecute(); }); });
    // The grid menu's "Save" asks for a name.
    connect(g, &SequenceGrid::saveRequested, this, [this] { guarded([this] { ActionSaveExecute(false); }); });
    connect(g, &SequenceGrid::printRequested, this, [this] { ActionPrintExecute(false); });

    // Results: one stored result file.
    auto* tshResults = new QWidget;
    tshResults->setObjectName(QStringLiteral("tshResults"));
    buildResultsPage(tshResults);
    pgcMain->addTab(tshResults, QStringLiteral("&Results"));

    // Calibration: the calibrations of the open result file.
    auto* tshCalibration = new QWidget;
    tshCalibration->setObjectName(QStringLiteral("tshCalibration"));
    buildCalibrationPage(tshCalibration);
    pgcMain->addTab(tshCalibration, QStringLiteral("&Calibration"));

    // Method: the acquisition program's method page; here the type list chooses
    // the analyser model.
    auto* tshMethod = new QWidget;
    tshMethod->setObjectName(QStringLiteral("tshMethod"));
    auto* mv = new QVBoxLayout(tshMethod);
    mv->setContentsMargins(0, 0, 0, 0);
    // The page scrolls on a screen narrower than its groups, so the window fits.
    auto* methodScroll = new QScrollArea(tshMethod);
    methodScroll->setObjectName(QStringLiteral("MethodScroll"));
    methodScroll->setWidgetResizable(true);
    methodScroll->setFrameShape(QFrame::NoFrame);
    // The scroll area becomes the page's owner through setWidget, so the page is deleted together
    // with pgcMain. As the area is resizable, the page grows with it, and scroll bars appear once
    // the area is smaller than the page's minimum size.
    MethodPage = new TMethodPage(method_, methodScroll);
    methodScroll->setWidget(MethodPage);
    MethodPage->setObjectName(QStringLiteral("gbxMethodSettings1"));
    MethodPage->setMethodFiles(&methodFiles_);
    MethodPage->setOwnSaveButtons(false);
    mv->addWidget(methodScroll);
    pgcMain->addTab(tshMethod, QStringLiteral("&Method"));
    connect(MethodPage, &TMethodPage::loadRequested, this, [this] { guarded([this] { ActionLoadExecute(); }); });
    connect(MethodPage, &TMethodPage::saveRequested, this,
            [this](bool saveButton) { guarded([this, saveButton] { ActionSaveExecute(saveButton); }); });
    // The activated signal comes from a choice by the user and not from an index set in code, so
    // loading or refreshing a method does not run typeChosen. If the control is missing or is no
    // combo box, the cast gives null and nothing is connected.
    if (auto* type = qobject_cast<QComboBox*>(MethodPage->control(QStringLiteral("cbxMthType"))))
        connect(type, qOverload<int>(&QComboBox::activated), this, [this](int i) { typeChosen(i); });

    // QC definitions: the acquisition program's check grid; the window's tool bar
    // loads and saves it.
    auto* tshOptions = new QWidget;
    tshOptions->setObjectName(QStringLiteral("tshOptions"));
    auto* qv = new QVBoxLayout(tshOptions);
    QualityCheckPage = new TQualityCheckPage(checks_, tshOptions);
    QualityCheckPage->setObjectName(QStringLiteral("sgrQualityCheck"));
    QualityCheckPage->toolBar()->hide();
    qv->addWidget(QualityCheckPage, 1);
    pgcMain->addTab(tshOptions, QStringLiteral("&QC Definitions"));
    connect(&checks_, &TQualityCheckGrid::changed, this, [this] { updateToolBar(); });
    // A typed name never replaces another check's file unasked.
    checks_.confirmReplace = [](const QString& name) {
        // Only an explicit Yes allows the replacement; any other result, such as that of a dialog
        // closed without an answer, counts as a refusal.
        return Dialogs::current().messageDlg(QStringLiteral("The check file \"%1\" exists. Replace it?")
                                                 .arg(name + QStringLiteral(".ckf")),
                                             MsgType::Confirmation, {MsgResult::Yes, MsgResult::No}) == MsgResult::Yes;
    };

    connect(pgcMain, &QTabWidget::currentChanged, this, [this] { pgcMainChange(); });
    pgcMain->setCurrentIndex(epSequence);
    // The first tab is already current, so setCurrentIndex above emits no signal. This direct call
    // gives the caption and the buttons their first state.
    pgcMainChange();
}

// The list index is used as a TTavorineType value, so the entries must stand in the order of that
// enumeration; an index below 0 or above mtKD is ignored. The layout is applied first and the
// refresh comes last, so the page shows the final state of method_.
void TfrmEditor::typeChosen(int index) {
    if (index < 0 || index > mtKD)
        return;
    method_.ApplyModelLayout(TTavorineType(index), MaxHeat);
    method_.UserEdited();
    MethodPage->refresh();
}

// ---------------------------------------------------------------- pages and tool bar

int TfrmEditor::ActivePage() const { return pgcMain->currentIndex(); }

void TfrmEditor::ShowPage(int page) { pgcMain->setCurrentIndex(page); }

// The calibration and QC pages have no branch, so they show appName_ alone, as does a page whose
// file name is empty. The const_cast only makes Slot callable from a const method; nothing is
// written through it.
QString TfrmEditor::pageCaption(int page) const {
    QString file;
    if (page == epSequence)
        file = const_cast<SequenceFiles&>(sequences_).Slot(1).CurrentSeqFile;
    else if (page == epMethod)
        file = method_.CurrentMthFile;
    else if (page == epResults)
        file = results_->CurrentResFile;
    return file.isEmpty() ? appName_ : appName_ + QStringLiteral(" - ") + file;
}

void TfrmEditor::pgcMainChange() {
    SetCaption(pageCaption(ActivePage()));
    // The QC table is given the focus on arrival, so typing goes to its cells without a click
    // first.
    if (ActivePage() == epQcDefinitions && QualityCheckPage)
        QualityCheckPage->table()->setFocus();
    updateToolBar();
}

// Can be called before the pages exist and after they are deleted: without a grid there is nothing
// to paste, and without pgcMain page 0 is assumed.
EditorToolState TfrmEditor::ToolState() const {
    const bool clipboardRows = sgrEditor1 && sgrEditor1->PasteAvailable();
    return EditorToolStateFor(pgcMain ? pgcMain->currentIndex() : 0, clipboardRows, !SampleNames.IsEmpty());
}

void TfrmEditor::updateToolBar() {
    if (!pgcMain)
        return;
    // The table covers what depends on the page, the clipboard and the sample names. Saving QC
    // definitions depends on checks_.SaveEnabled, which the table does not receive, so that case
    // is added below.
    EditorToolState s = ToolState();
    tbnNewSequence->setEnabled(s.newFile);
    tbnLoadSequence->setEnabled(s.load);
    // The QC page saves through the Save button while every filled row is complete.
    tbnSaveSequence->setEnabled(s.save || (pgcMain->currentIndex() == epQcDefinitions && checks_.SaveEnabled));
    tbnSaveAs->setEnabled(s.saveAs);
    tbnPrintSequence->setEnabled(s.print);
    tbnPreviewSequence->setEnabled(s.preview);
    tbnInsertRow->setEnabled(s.insertRow);
    tbnDeleteRow->setEnabled(s.cutRow);
    tbnCopyRow->setEnabled(s.copyRow);
    tbnPasteRow->setEnabled(s.pasteRow);
    tbnMultiAdd->setEnabled(s.multiAdd);
    tbnNewCalibration->setEnabled(s.newCalibration);
    tbnChangeDilution->setEnabled(s.changeDilution);
    tbnExport->setEnabled(s.exportData);
    tbnViewCols->setEnabled(s.configure);
    tbnIgnoreCalPoint->setEnabled(s.ignorePoint);
    btnRestoreCalPoint->setEnabled(s.restorePoint);
    btnDeleteCalPoint->setEnabled(s.deletePoint);
    tbnDeleteSampNamesList->setEnabled(s.deleteSampleNames);
    // Each file button names the page it acts on ("Load|Load Results"), as the
    // acquisition window's do.
    const QString page = pgcMain->tabText(pgcMain->currentIndex());
    // The tag numbers the buttons from 0 for New to 5 for Preview. The order of the list is
    // therefore part of the call to FileButtonHint and must not be changed alone.
    int tag = 0;
    for (QAction* a : {tbnNewSequence, tbnLoadSequence, tbnSaveSequence, tbnSaveAs, tbnPrintSequence, tbnPreviewSequence})
        SetActionHint(a, FileButtonHint(tag++, page));
}

// Refreshes the hidden pages too, because a command on one page can change what another shows:
// opening a result file also brings its calibrations. The tool bar comes last, so its states are
// worked out from the refreshed pages.
void TfrmEditor::refreshPages() {
    if (sgrEditor1)
        sgrEditor1->Refresh();
    if (MethodPage)
        MethodPage->refresh();
    if (QualityCheckPage)
        QualityCheckPage->refresh();
    refreshResults();
    SetCaption(pageCaption(ActivePage()));
    updateToolBar();
}

void TfrmEditor::SequenceGridReset(int) {
    // The window has a single sequence grid, so the argument is not needed. The null test covers
    // calls that arrive before buildPages has made the grid or after the destructor has deleted
    // it.
    if (!sgrEditor1)
        return;
    sgrEditor1->ResetView();
}

// ---------------------------------------------------------------- start

void TfrmEditor::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Qt sends further show events when a hidden window is shown again. The flag keeps the cursor
    // from jumping back to the first cell and the start-up steps from running a second time.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    sgrEditor1->SelectEditorCell(1, 1);
    sgrEditor1->setFocus();
    timerStartup_->start();
}

// Loads what the constructor left at defaults. LoadSettings has no ShowingErrors of its own, so an
// error in it goes to the guarded call around this method and skips the steps below. Each later
// step is wrapped separately, and a failure in one does not stop the next.
void TfrmEditor::TimerStartupTimer() {
    timerStartup_->stop();
    startupDone_ = true;
    LoadSettings();
    ShowingErrors([this] { SampleNames.LoadFromFile(JoinPath(appDir_, QStringLiteral("\\Names.lst"))); });
    updateToolBar();
    ShowingErrors([this] { tidyResultFiles(); });
    // One library that cannot be rebuilt keeps neither the other nor the window from starting.
    ShowingErrors([] { TMethodFiles::UpdateMthLibrary(); });
    ShowingErrors([this] { UpdateChkLibrary(); });
    // Also sent when one of the wrapped steps has reported an error, so it marks the end of the
    // start-up and not its success.
    emit startupFinished();
}

// Rebuilds the check library and then fills both name lists from it. The lists are reset to New at
// the start, so old names do not survive when reading the library fails as well. If only the
// rebuilding fails, the lists are still filled before the error is passed on to the caller.
void TfrmEditor::UpdateChkLibrary() {
    QcNames = {QStringLiteral("New")};
    RpdNames = {QStringLiteral("New")};
    auto fill = [this] {
        QStringList qc, rpd;
        for (const TChkLibRec& r : ReadCheckLibrary()) {
            const QString type = r.QcType;
            if (type == QLatin1String("QC"))
                qc << r.FileName.str();
            else if (type == QLatin1String("RPD"))
                rpd << r.FileName.str();
        }
        // Sorting ignores case but removing duplicates does not, so x and X both stay. New is put
        // in front only after the sort and thus remains at index 0: the names b, A, b give New, A,
        // b.
        for (QStringList* list : {&qc, &rpd}) {
            list->removeDuplicates();
            list->sort(Qt::CaseInsensitive);
        }
        QcNames = QStringList{QStringLiteral("New")} + qc;
        RpdNames = QStringList{QStringLiteral("New")} + rpd;
    };
    try {
        // The qualifier is needed: the plain name would find this method itself and recurse
        // without end.
        tav::UpdateChkLibrary();
    } catch (...) {
        fill(); // the files that could be read are in the library
        throw;
    }
    fill();
}

void TfrmEditor::LoadSettings() {
    const IniFile ini(iniPath(appDir_));
    MaxHeat = ini.ReadInteger(QStringLiteral("Setup1"), QStringLiteral("HeatMax"), 4);
    // A stored count of 0 or less is replaced by 4, the same value that a missing entry gives.
    if (MaxHeat < 1)
        MaxHeat = 4;
    method_.SetHeatMax(MaxHeat);
    const QString editorWidths = ini.ReadString(QStringLiteral("Grids Setup"), QStringLiteral("Editor"), QString());
    if (!editorWidths.isEmpty())
        sgrEditor1->SetStoredColumnWidths(editorWidths);
    const QString qcWidths = ini.ReadString(QStringLiteral("Grids Setup"), QStringLiteral("QualityCheck"), QString());
    if (!qcWidths.isEmpty()) {
        // The stored text is applied to a copy of the present widths, so a column it says nothing
        // about keeps its width. The loop then copies back no more entries than both lists hold.
        QList<int> w(checks_.ColWidths.begin(), checks_.ColWidths.end());
        SetGridColWidths(w, qcWidths);
        for (int c = 0; c < int(checks_.ColWidths.size()) && c < w.size(); ++c)
            checks_.ColWidths[size_t(c)] = w[c];
    }
    // The calibration grid's widths; a missing or unreadable item leaves its column
    // fitting its contents.
    const QString calWidths = ini.ReadString(QStringLiteral("Grids Setup"), QStringLiteral("Calibration"), QString());
    if (!calWidths.isEmpty()) {
        // Every column starts at -1, which stays for a column without a stored width. With three
        // columns and only the first stored as 80, setColumnWidths gets 80, -1, -1.
        QList<int> w(CalPage->grid()->columnCount(), -1);
        SetGridColWidths(w, calWidths);
        CalPage->setColumnWidths(w);
    }
    // The default 2 stands for the comma in the list of ExecuteImportDlg. The value is kept twice:
    // the one in sequences_ preselects the import delimiter, the other is what SaveSettings
    // writes.
    sequences_.ExportDelimiter = ini.ReadInteger(QStringLiteral("Export"), QStringLiteral("Delimiter"), 2);
    ExportDelimiter = sequences_.ExportDelimiter;
    // The results grid's columns as last left; a missing or unreadable value keeps the column.
    QList<TGridStatus>& columns = ResGridStatus[0];
    for (int i = 0; i < columns.size(); ++i) {
        int width = 0, index = 0;
        bool visible = true;
        const QString value =
            ini.ReadString(QStringLiteral("ResGrid Editor Properties"), QStringLiteral("Column%1").arg(i), QString());
        if (!ParseColumnState(value, width, visible, index))
            continue;
        columns[i].ColWidth = width;
        columns[i].Visible = visible;
        columns[i].ColIndex = index;
        // PrintFormat1 is handed to the results report, so it has to follow the visibility of the
        // grid's columns. The test guards against a list shorter than the grid's.
        if (i < PrintFormat1.size())
            PrintFormat1[i] = visible;
    }
    // Called once after the loop, so the grid takes over width, visibility and position of all
    // columns together.
    resultsGrid_->StatusChanged();
    ExportPath = ExportFolderSetting(ini.ReadString(QStringLiteral("Export"), QStringLiteral("FilePath"), QString()),
                                     appDir_);
    workingDir_ = ini.ReadString(QStringLiteral("Recent File List"), QStringLiteral("WorkingDir"),
                                 JoinPath(appDir_, QStringLiteral("\\Results")));
}

// Writes back what LoadSettings reads under the same sections and keys, but leaves HeatMax and the
// working folder alone. A key renamed here must be renamed there too. UpdateFile has to stay the
// last call so that it covers every value set before it.
void TfrmEditor::SaveSettings() {
    IniFile ini(iniPath(appDir_));
    ini.WriteString(QStringLiteral("Grids Setup"), QStringLiteral("Editor"), sgrEditor1->StoredColumnWidths());
    ini.WriteString(QStringLiteral("Grids Setup"), QStringLiteral("QualityCheck"),
                    GetGridColWidths(QList<int>(checks_.ColWidths.begin(), checks_.ColWidths.end())));
    ini.WriteString(QStringLiteral("Grids Setup"), QStringLiteral("Calibration"),
                    GetGridColWidths(CalPage->columnWidths()));
    ini.WriteInteger(QStringLiteral("Export"), QStringLiteral("Delimiter"), ExportDelimiter);
    ini.WriteString(QStringLiteral("Export"), QStringLiteral("FilePath"), ExportPath);
    for (int i = 0; i < ResGridStatus[0].size(); ++i)
        ini.WriteString(QStringLiteral("ResGrid Editor Properties"), QStringLiteral("Column%1").arg(i),
                        ColumnStateText(ResGridStatus[0][i]));
    ini.UpdateFile();
}

void TfrmEditor::User() {
    // A minimised window stays minimised under show() alone, so it is restored first. After that,
    // raise() puts it above the other windows and activateWindow() asks for the keyboard focus.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------- New

bool TfrmEditor::SequenceHasData() const {
    // Starts at 1 in both directions because row 0 holds headings and column 0 line numbers, which
    // would make an empty sequence look filled. One non-empty cell is enough. A sequence that was
    // changed and then cleared therefore causes no save question.
    const TStringTable& g = const_cast<SequenceFiles&>(sequences_).Slot(1).Grid;
    for (int r = 1; r < g.RowCount(); ++r)
        for (int c = 1; c < g.ColCount(); ++c)
            if (!g.Cells(c, r).isEmpty())
                return true;
    return false;
}

// Returns true once the slot has been emptied, and false when the user cancels or a requested save
// does not succeed. On false the rows are still there, and loadSequence relies on this to give up
// without losing them. The question is skipped when nothing has changed or the grid holds no data.
bool TfrmEditor::NewSequence() {
    SequenceSlot& seq = Sequence();
    if (seq.SeqModified && SequenceHasData()) {
        switch (Dialogs::current().messageDlg(strcMessage29, MsgType::Information,
                                              {MsgResult::Yes, MsgResult::No, MsgResult::Cancel})) {
        case MsgResult::Yes:
            if (!SaveSequence(true))
                return false;
            break;
        case MsgResult::No:
            break;
        default:
            return false;
        }
    }
    // Answered: the shared emptying asks nothing more.
    seq.SeqModified = false;
    sequences_.NewSequence(1);
    // Set after the emptying, so the new sequence starts with these defaults in the decimal
    // separator that applies now.
    Sequence().defaultMass = Sequence().defaultVol = QStringLiteral("1") + DecimalSeparator() + QStringLiteral("00");
    sgrEditor1->Refresh();
    return true;
}

void TfrmEditor::ActionNewExecute() {
    if (ActivePage() == epSequence)
        NewSequence();
    else if (ActivePage() == epResults)
        newResults();

    // Method and QC pages have no New.
}

// ---------------------------------------------------------------- Load

bool TfrmEditor::ExecuteImportDlg(int& delimiterIndex, QChar& delimiter) {
    // The entries must stand in the same order as chars below, as one index selects from both: 1
    // shows Semicolon and yields ';'. The preselection is clamped, so a stored 7 starts at Space
    // (3) and a stored -1 at Tab (0).
    const QStringList items = {QStringLiteral("Tab"), QStringLiteral("Semicolon ;"), QStringLiteral("Comma ,"),
                               QStringLiteral("Space")};
    delimiterIndex = std::clamp(sequences_.ExportDelimiter, 0, 3);
    // A function set in executeImportDlg takes the place of the built-in question. False from
    // either way cancels the import before the sequence has been touched.
    if (executeImportDlg) {
        if (!executeImportDlg(delimiterIndex))
            return false;
    } else {
        bool ok = false;
        const QString chosen = QInputDialog::getItem(this, QStringLiteral("Import"), QStringLiteral("Delimiter:"),
                                                     items, delimiterIndex, false, &ok);
        if (!ok)
            return false;
        delimiterIndex = int(items.indexOf(chosen));
    }
    static const QChar chars[] = {QLatin1Char('\t'), QLatin1Char(';'), QLatin1Char(','), QLatin1Char(' ')};
    // Clamped again before indexing, so no index outside 0 to 3 can read beyond the array.
    delimiter = chars[std::clamp(delimiterIndex, 0, 3)];
    return true;
}

// The extension decides, without regard to case: txt and csv are imported as text, and any other
// file is loaded as a sequence file. The file and, for an import, the delimiter are settled before
// NewSequence empties the slot, so cancelling one of these dialogs leaves the present rows as they
// were.
void TfrmEditor::loadSequence() {
    const FileDialogRequest req = TFileCommands::SetOpenDialogParam(
        QStringLiteral("sqf"),
        {strcopdText3, QStringLiteral("*.sqf"), strcopdText10 + QStringLiteral(" (*.txt)"), QStringLiteral("*.txt"),
         strcopdText15 + QStringLiteral(" (*.csv)"), QStringLiteral("*.csv")},
        JoinPath(appDir_, QStringLiteral("\\Sequences")), strcopdText9);
    sgrEditor1->SelectEditorCell(1, 1);
    QString file;
    {
        RestoreCurrentDir restore{appDir_};
        file = Dialogs::current().openFileName(req);
    }
    if (file.isEmpty())
        return;
    const QString ext = QFileInfo(file).suffix().toLower();
    if (ext == QLatin1String("txt") || ext == QLatin1String("csv")) {
        int index = sequences_.ExportDelimiter;
        QChar delimiter;
        if (!ExecuteImportDlg(index, delimiter))
            return;
        sequences_.ExportDelimiter = index;
        if (!NewSequence())
            return;
        try {
            sequences_.ImportSequenceText(file, delimiter, Sequence().Grid);
        } catch (...) {
            // An imported sequence has no file until it is saved.
            Sequence().CurrentSeqFile.clear();
            // A failed import can leave the rows read before the error. Taking the flag from the
            // grid's contents means that partial data is offered for saving while an empty grid is
            // not. The exception then goes on to the guarded caller, which shows it.
            Sequence().SeqModified = SequenceHasData();
            throw;
        }
        Sequence().CurrentSeqFile.clear();
        // The imported rows exist in the grid only, so they count as changed from the start;
        // otherwise closing the window would drop them without a question.
        Sequence().SeqModified = true;
        SetCaption(appName_);
        return;
    }
    if (!NewSequence())
        return;
    sequences_.LoadSequenceFile(file, Sequence().Grid);
}

void TfrmEditor::ActionLoadExecute() {
    switch (ActivePage()) {
    case epSequence:
        loadSequence();
        break;
    case epMethod: {
        QString file;
        if (executeMethodSelection && executeMethodSelection(file, method_.cbxMthType.itemIndex) && !file.isEmpty()) {
            methodFiles_.LoadMethodFile(method_, file, 0);
            // The page shows the loaded method's model.
            const int type = method_.cbxMthType.itemIndex;
            const bool ostrelShown = method_.cbxUseAsOstrel.checked && type == mtOstrel;
            if (type >= 0 && type <= mtKD && !ostrelShown) {
                // The page as loaded, laid out for its model, then shown again.
                TMethodRec m = method_.MethodRec.mMethod;
                // The values on the page are collected before the layout changes and shown again
                // from m afterwards, so the change of layout does not lose them. m begins as a
                // copy of the stored method, which keeps fields that the page does not supply.
                method_.CollectMethodRec(m);
                method_.ApplyModelLayout(TTavorineType(type), MaxHeat);
                method_.ShowMethodRec(m);
                // Laying out the page again is no edit by the user. With the flag left set,
                // closing right after loading could ask to save an unchanged method.
                method_.MthModified = false;
            }
        }
        break;
    }
    case epResults: {
        FileDialogRequest req;
        req.title = strcopdText13;
        req.folder = workingDir_;
        req.filter = strcopdText11 + QStringLiteral(" (*.rsf *.RSF);;") + strcopdText12 + QStringLiteral(" (*.bak *.BAK)");
        req.defaultExt = QStringLiteral("rsf");
        QString file;
        {
            RestoreCurrentDir restore{appDir_};
            file = Dialogs::current().openFileName(req);
        }
        // Also reached when the dialog was cancelled, so LoadResults must accept an empty name.
        LoadResults(file);
        break;
    }
    case epQcDefinitions:
        // Loading takes the place of the definitions on the page, so changed ones need a Yes
        // first. Any other answer returns with the page as it was.
        if (checks_.Modified &&
            Dialogs::current().messageDlg(QStringLiteral("Discard the changed QC definitions?"), MsgType::Confirmation,
                                          {MsgResult::Yes, MsgResult::No}) != MsgResult::Yes)
            return;
        checks_.LoadChecks();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- Save

bool TfrmEditor::SaveSequence(bool saveButton) {
    sgrEditor1->SelectEditorCell(std::max(sgrEditor1->Editor().CurrentCol, 1),
                                 std::max(sgrEditor1->Editor().CurrentRow, 1));
    const QString current = Sequence().CurrentSeqFile;
    QString file = current;
    // A name is asked for when Save As was chosen or the sequence has no file yet. Cancelling that
    // dialog leaves file empty and the method returns false.
    if (!saveButton || current.isEmpty()) {
        RestoreCurrentDir restore{appDir_};
        file = Dialogs::current().saveFileName(TFileCommands::SetSaveDialogParam(
            QStringLiteral("sqf"), {strcopdText3, QStringLiteral("*.sqf")},
            JoinPath(appDir_, QStringLiteral("\\Sequences")), strcopdText4));
    }
    if (file.isEmpty())
        return false;
    // The flag is set only after SaveSequenceFile has returned, so an error that ShowingErrors has
    // already shown still gives false. NewSequence and QuerySaveModified then stop instead of
    // discarding unsaved rows.
    bool saved = false;
    ShowingErrors([&] {
        sequences_.SaveSequenceFile(1, file);
        saved = true;
    });
    refreshPages();
    return saved;
}

bool TfrmEditor::SaveMethod(bool saveButton) {
    // With a calibration on its page the user chooses whether the entry takes it;
    // without, the entry keeps the calibration it was loaded with.
    auto save = [this](const QString& file, bool append) {
        bool saved = false;
        ShowingErrors([&] {
            methodFiles_.SaveMethodFile(method_, file, calibration_.get(), false, append);
            saved = true;
        });
        refreshPages();
        return saved;
    };
    if (saveButton) {
        // The file shown gets the new entry.
        const QString current = method_.CurrentMthFile;
        // If the file has been deleted or moved since it was loaded, the test fails and Save goes
        // on to ask for a name, as Save As does.
        if (!current.isEmpty() && QFile::exists(current))
            return save(current, true);
    }
    QString file;
    {
        RestoreCurrentDir restore{appDir_};
        file = Dialogs::current().saveFileName(TFileCommands::SetSaveDialogParam(
            QStringLiteral("mef"), {strcopdText1, QStringLiteral("*.mef")},
            JoinPath(appDir_, QStringLiteral("\\Methods")), strcopdText7));
    }
    if (file.isEmpty())
        return false;
    // Comes after the dialog, so cancelling creates no folder. An existing folder is no error for
    // mkpath.
    QDir().mkpath(JoinPath(appDir_, QStringLiteral("\\Methods")));
    return save(file, false);
}

void TfrmEditor::ActionSaveExecute(bool saveButton) {
    switch (ActivePage()) {
    case epSequence:
        SaveSequence(saveButton);
        break;
    case epMethod:
        SaveMethod(saveButton);
        break;
    case epResults:
        SaveResults(saveButton);
        break;
    case epQcDefinitions:
        // The name lists are rebuilt after the files have been written, so newly saved checks can
        // appear in them. If SaveChecks throws, the rebuild is skipped and the error goes to
        // guarded.
        checks_.SaveChecks();
        UpdateChkLibrary();
        break;
    default:
        break;
    }
}

void TfrmEditor::ActionPrintExecute(bool preview) {
    using namespace report;
    ShowingErrors([&] {
        // Bound by reference, so SetWindowOutputs changes Reports itself and not a copy.
        ReportOutputs& out = Reports;
        SetWindowOutputs(out, this);
        const int page = ActivePage();
        // The QC definitions print directly from both buttons.
        const PrintMode mode = preview && page != epQcDefinitions ? PrintMode::Preview : PrintMode::Print;
        // An unset printerAvailable counts as no printer. Preview skips the test and so does not
        // need one.
        if (mode == PrintMode::Print && !(out.printerAvailable && out.printerAvailable())) {
            out.showError(NoPrinterMessage());
            return;
        }
        ReportContext ctx; // no login here: no user name
        ctx.paper = DefaultPaper();
        // Lives until the end of the lambda and so spans the building and the output of the
        // report. It receives the preview button for a preview and null for printing.
        PrintScope scope(appDir_, mode == PrintMode::Preview ? tbnPreviewSequence : nullptr);

        switch (page) {
        case epSequence: {
            SequenceGrid* g = sgrEditor1;
            g->SelectEditorCell(std::max(g->Editor().CurrentCol, 1), std::max(g->Editor().CurrentRow, 1));
            RunReport(ReportKind::Sequence, mode,
                      [&]() -> std::unique_ptr<Report> {
                          return SequenceReport(Sequence().CurrentSeqFile, g->Editor().Grid(), nullptr, ctx);
                      },
                      out);
            break;
        }
        case epMethod:
            RunReport(ReportKind::Method, mode,
                      [&]() -> std::unique_ptr<Report> {
                          // The report shows the page as it stands, unsaved edits included. They
                          // are collected into a copy, so printing does not write them into the
                          // stored method.
                          TMethodRec rec = method_.MethodRec.mMethod;
                          method_.CollectMethodRec(rec);
                          return MethodReport(method_.CurrentMthFile, rec, method_.cbxMthLibrary.text(),
                                              method_.cbxUseAsOstrel.checked, ctx);
                      },
                      out);
            break;
        case epQcDefinitions:
            RunReport(ReportKind::QC, mode,
                      [&]() -> std::unique_ptr<Report> { return QCReport(checks_.sgrQualityCheck, ctx); }, out);
            break;
        case epResults:
            RunReport(ReportKind::Results, mode,
                      [&]() -> std::unique_ptr<Report> {
                          return ResultsReport(results_->CurrentResFile, results_->Tree(), PrintFormat1,
                                               ResultFileUser(results_->CurrentResFile), ctx);
                      },
                      out);
            break;
        case epCalibration:
            RunReport(ReportKind::Calibration, mode,
                      [&]() -> std::unique_ptr<Report> {
                          return CalibrationReport(*calibration_, results_->CurrentResFile, ctx);
                      },
                      out);
            break;
        default:
            break;
        }
    });
    // Stands outside the lambda, so the pages are refreshed even after the early return for a
    // missing printer or after a reported error.
    refreshPages();
}

// ---------------------------------------------------------------- closing

bool TfrmEditor::QuerySaveModified() {
    // Questions come in the fixed order sequence, results, method, QC, each with its page in
    // front, and true means every changed item was saved or given up. A stop returns to the page
    // that was active at the start; when all questions are passed, the page asked about last stays
    // in front.
    const int page = ActivePage();
    // No drops the changes: Save is the default.
    auto ask = [this](int showPage, const QString& text) {
        ShowPage(showPage);
        return Dialogs::current().questionDlg(text, MsgType::Information,
                                              {MsgResult::Yes, MsgResult::No, MsgResult::Cancel}, MsgResult::Yes);
    };
    auto stop = [this, page] {
        ShowPage(page);
        return false;
    };
    if (Sequence().SeqModified && SequenceHasData()) {
        // None is treated as Cancel, and a Yes whose save does not succeed stops the closing too.
        // Only a completed save or a clear No leads on to the next item.
        const MsgResult r = ask(epSequence, strcMessage29);
        if (r == MsgResult::Cancel || r == MsgResult::None || (r == MsgResult::Yes && !SaveSequence(true)))
            return stop();
    }
    // Reset on each pass, so a No given during a closing that was later cancelled does not drop
    // the results at the next attempt.
    dropResultsOnClose_ = false;
    if (results_->ResModified && !results_->CurrentResFile.isEmpty()) {
        const MsgResult r = ask(epResults, strcMessage30);
        if (r == MsgResult::Cancel || r == MsgResult::None || (r == MsgResult::Yes && !SaveResults(true)))
            return stop();
        // Dropped once the window really closes: a later Cancel keeps the page as it is.
        dropResultsOnClose_ = r == MsgResult::No;
    }
    if (method_.MthModified) {
        const MsgResult r = ask(epMethod, strcMessage31);
        if (r == MsgResult::Cancel || r == MsgResult::None || (r == MsgResult::Yes && !SaveMethod(true)))
            return stop();
    }
    if (checks_.Modified) {
        const MsgResult r = ask(epQcDefinitions, QStringLiteral("Save the changed QC definitions?"));
        if (r == MsgResult::Cancel || r == MsgResult::None)
            return stop();
        if (r == MsgResult::Yes) {
            // An error while saving is shown and leaves saved false, which keeps the window open
            // on the page it started from. The name lists are not rebuilt here, unlike in
            // ActionSaveExecute.
            bool saved = false;
            ShowingErrors([&] {
                checks_.SaveChecks();
                saved = true;
            });
            if (!saved)
                return stop();
        }
    }
    return true;
}

void TfrmEditor::closeEvent(QCloseEvent* event) {
    // The questions come before anything is released: an ignored event leaves the window running
    // with its result files still held.
    if (!QuerySaveModified()) {
        event->ignore();
        return;
    }
    // Before the start-up tick the list was never read: writing it would empty the file.
    if (startupDone_) {
        // Names and settings are written under separate ShowingErrors calls, so a failure in one
        // prevents neither the other nor the release of the result files below.
        ShowingErrors([this] { SampleNames.SaveToFile(JoinPath(appDir_, QStringLiteral("\\Names.lst"))); });
        ShowingErrors([this] { SaveSettings(); });
    }
    // The result files opened here are compressed back unless the acquisition
    // program has them open; then the editor's entries leave the registry.
    results_->WaitForBackup();
    // The rows the editor holds are under the work copy's name before the close takes it up
    // (or stored from the file held where they cannot be), unless they are dropped.
    ShowingErrors([this] {
        // The flag carries the user's No from QuerySaveModified to this point. With it set, only
        // the work copy's name is seen to and the rows in memory are not stored.
        if (dropResultsOnClose_)
            results_->KeepWorkCopyAtName();
        else
            results_->KeepRowsAtClose();
    });
    // Runs after the work copy is back under its name and before CloseEditorResults gives the
    // files up, so the changes are dropped while the editor still holds the file.
    if (dropResultsOnClose_)
        ShowingErrors([this] { dropResultChanges(results_->CurrentResFile); });
    // Only what this run opened itself, or what lies inside the data folder: any
    // member of the folder can add to the list.
    ShowingErrors([this] { CloseEditorResults(results_->Registry(), results_->OpenedThisRun()); });
    // Reached even when one of the steps above has reported an error. From here on the closing can
    // no longer be refused, and the event is accepted in every case.
    dropFileCalibrations();
    event->accept();
}

} // namespace tav
