/*
 * Builds and runs the parts of one analyser slot: its results, calibration, live chart, drivers,
 * toolbar and the containers for the sequence and method pages. The constructor wires them
 * together and ends with ApplySetup(), which fits the pictures, method page and tray view to the
 * Setup record. Setup changes, identification and language changes come back through ApplySetup(),
 * so it remembers what it last laid out and drew and skips repeats. Power changes run through
 * InstrumentPower() into the Buttons record, which applyButtons() copies to the toolbar actions.
 */
#include "frame/InstrumentSlot.h"

#include "analysis/calibration/CalibrationPage.h"
#include "frame/LanguageSwitch.h"
#include "frame/SystemPanel.h"
#include "engine/TrayFiles.h"
#include "instruments/analyser/TavorineInst.h"
#include "instruments/sampler/ASampler.h"
#include "instruments/tray/AutoSampler.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "records/GlobalProcedures.h"
#include "review/ResultsGrid.h"
#include "treegrid/grid/TreeCustomGrid.h"

#include <QChart>
#include <QAction>
#include <QChartView>
#include <QLineSeries>
#include <QToolBar>
#include <QVBoxLayout>
#include <QValueAxis>

namespace tav {

// The order of construction matters: results come before the calibration and recalculation that
// refer to them, and the method state and system panel before the final ApplySetup(). The widgets
// are created without a parent, so they belong to whichever Qt parent takes them later.
TInstrumentSlot::TInstrumentSlot(int number, TSetup& setup, ResultFilesHost& host, TResGridStatus& status,
                                 TRecalcWait* wait, QObject* parent)
    : QObject(parent), Number(number), Setup(setup), Calibration(number) {
    const QString n = QString::number(number);
    PrintFormat = QList<bool>(kResultAttributes, true);

    // Run state at its start values.
    CurrentRun.ErrorMsg = QStringLiteral("----");
    CurrentRun.DilutionFactor = 1.0f;
    CurrentRun.Filter.ViewPointer = 1;
    CurrentRun.ConfirmRun = true;
    CurrentRun.SRunType = rtManual;

    // Results: the slot's file and tree, shown by its grid.
    results_ = std::make_unique<ResultFiles>(number, host, AppPath(QStringLiteral("\\Recentfiles.ini")));
    tdgResults = new TTreeDrawGrid;
    tdgResults->setObjectName(QStringLiteral("tdgResults") + n);
    TResultsGrid::SetUpGrid(*tdgResults);
    tdgResults->SetTree(&results_->Tree());
    // Row 1 is the tree's root row; height 0 hides it, as refreshGrid() does again after a refresh
    // when asked.
    tdgResults->SetRowHeights(1, 0);
    resultsGrid = new TResultsGrid(*tdgResults, status, number - 1, this);
    results_->RunResult().refreshGrid = [this](bool rootRowHidden) { refreshGrid(rootRowHidden); };
    // RunResult only borrows the tree and its manager; results_ owns both, so these pointers are
    // valid only as long as results_ is.
    RunResult.rTreeManager = &results_->TreeManager();
    RunResult.rTree = &results_->Tree();

    // Calibration: its numbers go to the run result; recalculation through the wait window.
    Calibration.bind(&RunResult, &CurrentRun.CalFlag);
    // The recalculation refers to the results, and recalc_ is declared after results_ so that it
    // is destroyed first.
    recalc_ = std::make_unique<TResultRecalculation>(*results_, Calibration, wait);
    // The file name is asked for at the time of the call. CurrentMthFile() reads Method, which is
    // created further down, so this must not be called before the constructor has got that far.
    recalc_->currentMethodFile = [this] { return CurrentMthFile(); };
    Calibration.setHost(recalc_.get());
    calPage = new CalibrationPage(Calibration);
    calPage->setObjectName(QStringLiteral("CalibrationPage") + n);
    calPage->chart()->setTitle(LanguageTexts::calibrationChartTitle(number));

    // Live signal chart.
    auto* chart = new QChart;
    chart->setTitle(LanguageTexts::signalChartTitle(number));
    chart->legend()->hide();
    SignalSeries = new QLineSeries;
    chart->addSeries(SignalSeries);
    auto* ax = new QValueAxis;
    ax->setTitleText(LanguageTexts::timeAxisTitle());
    ax->setRange(0, 5);
    auto* ay = new QValueAxis;
    ay->setTitleText(LanguageTexts::signalAxisTitle());
    // The same upper end as the initial SignalAxisMax. Identified() changes only that field, not
    // this axis.
    ay->setRange(0, 2100);
    chart->addAxis(ax, Qt::AlignBottom);
    chart->addAxis(ay, Qt::AlignLeft);
    SignalSeries->attachAxis(ax);
    SignalSeries->attachAxis(ay);
    // The view takes ownership of the chart, which already owns its series and axes.
    ChartSignal = new QChartView(chart);
    ChartSignal->setObjectName(QStringLiteral("ChartSignal") + n);
    ChartSignal->setRenderHint(QPainter::Antialiasing);

    pnlSystem = new TSystemPanel(number);
    inst_ = std::make_unique<TTavorineInst>();
    sampler_ = std::make_unique<TASampler>();
    // The public pointers are plain views of the drivers; inst_ and sampler_ own them, so nobody
    // else may delete them.
    TavorineInst = inst_.get();
    ASampler = sampler_.get();
    TavorineInst->Tag = number;
    ASampler->SetTag(number);
    connect(TavorineInst, &TTavorineInst::OnPower, this, [this](TTavorineInst*, bool on) {
        // A run engine takes the switch itself: handled here too, the analyser
        // would be switched on (or off) twice, the second time after a loss.
        if (!Engine)
            InstrumentPower(on);
    });
    connect(pnlSystem->tray, &TAutoSampler::OnViewContol, this, [this] { AutoSamplerViewContol(); });

    MainToolBar = new QToolBar;
    MainToolBar->setObjectName(QStringLiteral("MainToolBar") + n);
    MainToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Creates one action, stores it in the member passed by reference and gives it the bare object
    // name. Actions that need the slot number in their name get it afterwards.
    auto button = [this](QAction*& a, const char* name, const QString& text, const QString& hint) {
        a = MainToolBar->addAction(text);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(hint);
        a->setStatusTip(hint);
    };
    // Run controls of the slot's sequence first, so a narrow window never hides
    // them; Stop stays down while a stop is pending.
    button(tbnRun, "tbnRun", QStringLiteral("Run"), QStringLiteral("Run a sequnece"));
    button(tbnStop, "tbnStop", QStringLiteral("Stop"), QStringLiteral("Stop Sequence"));
    button(tbnAbort, "tbnAbort", QStringLiteral("Abort"), QStringLiteral("Abort Run"));
    // Adds the slot number, so slot 2 has "tbnRun2", "tbnStop2" and "tbnAbort2". The file and row
    // actions keep the same name in both slots and have to be looked up within their own toolbar.
    for (QAction* a : {tbnRun, tbnStop, tbnAbort})
        a->setObjectName(a->objectName() + n);
    tbnStop->setCheckable(true);
    tbnStop->setEnabled(false);
    tbnAbort->setEnabled(false);
    MainToolBar->addSeparator();
    button(tbnNewSequence, "tbnNewSequence", QStringLiteral("New"), QStringLiteral("New"));
    button(tbnLoadSequence, "tbnLoadSequence", QStringLiteral("Load"), QStringLiteral("Load"));
    button(tbnSaveSequence, "tbnSaveSequence", QStringLiteral("Save"), QStringLiteral("Save"));
    button(tbnSaveAs, "tbnSaveAs", QStringLiteral("Save As"), QStringLiteral("Save As"));
    button(tbnPrintSequence, "tbnPrintSequence", QStringLiteral("Print"), QStringLiteral("Print"));
    button(tbnPreviewSequence, "tbnPreviewSequence", QStringLiteral("Preview"), QStringLiteral("Print Preview"));
    button(tbnPdfSequence, "tbnPdfSequence", QStringLiteral("PDF"), QStringLiteral("Save the report as a PDF file"));
    MainToolBar->addSeparator();
    button(tbnInsertRow, "tbnInsertRow", QStringLiteral("Insert"), QStringLiteral("Insert New Row"));
    button(tbnDeleteRow, "tbnDeleteRow", QStringLiteral("Cut"), QStringLiteral("Cut Row"));
    button(tbnCopyRow, "tbnCopyRow", QStringLiteral("Copy"), QStringLiteral("Copy Row"));
    button(tbnPasteRow, "tbnPasteRow", QStringLiteral("Paste"), QStringLiteral("Paste Row"));
    button(tbnDeleteSampNamesList, "tbnDeleteSampNamesList", QStringLiteral("Delete Sample Names List"),
           QStringLiteral("Delete Sample Names List"));
    MainToolBar->addSeparator();
    button(tbnMultiAdd, "tbnMultiAdd", QStringLiteral("Multi Add"), QStringLiteral("Multi Add"));
    MainToolBar->addSeparator();
    button(tbnChangeDilution, "tbnChangeDilution", QStringLiteral("Change Dilution"),
           QStringLiteral("Change Dilution Factor"));
    button(tbnExport, "tbnExport", QStringLiteral("Export"), QStringLiteral("Export data to text file"));
    button(tbnViewCols, "tbnViewCols", QStringLiteral("Configure"), QStringLiteral("Configure Grid View"));
    for (QAction* a : {tbnChangeDilution, tbnExport, tbnViewCols})
        a->setEnabled(false);
    MainToolBar->addSeparator();
    button(btnIdle, "btnIdle", QStringLiteral("Idle"), QStringLiteral("Idle"));
    btnIdle->setObjectName(QStringLiteral("btnIdle") + n);
    btnIdle->setCheckable(true);
    btnIdle->setEnabled(false); // until the analyser is ready
    button(btnSetupInst, "btnSetupInst", QStringLiteral("Setup"), QStringLiteral("Instrument & Autosampler"));
    btnSetupInst->setObjectName(QStringLiteral("btnSetupInst") + n);
    button(btnControl, "btnControl", QStringLiteral("Control"), QStringLiteral("Instrument Control"));
    btnControl->setObjectName(QStringLiteral("btnControl") + n);
    connect(btnControl, &QAction::triggered, this, [this] { ControlClick(); });
    tbnPasteRow->setEnabled(false);
    tbnDeleteSampNamesList->setEnabled(false);

    // Must exist before ApplySetup() below, which lays it out without a null check.
    Method = std::make_unique<TMethodPageState>(number);

    sgrEditor = new QWidget;
    sgrEditor->setObjectName(QStringLiteral("sgrEditor") + n);
    editorLayout_ = new QVBoxLayout(sgrEditor);
    editorLayout_->setContentsMargins(0, 0, 0, 0);
    gbxMethodSettings = new QWidget;
    gbxMethodSettings->setObjectName(QStringLiteral("gbxMethodSettings") + n);
    methodLayout_ = new QVBoxLayout(gbxMethodSettings);
    methodLayout_->setContentsMargins(0, 0, 0, 0);

    ApplySetup();
}

// Defined here because the header only forward-declares the driver classes, and unique_ptr needs
// the complete types to delete them.
TInstrumentSlot::~TInstrumentSlot() = default;

// Replaces the widget on the sequence page; null leaves the page empty. The old widget is deleted
// only when control returns to the event loop, so it may still be handling an event during the
// call. Do not pass the widget that is already set, as it would be scheduled for deletion.
void TInstrumentSlot::setSequenceEditor(QWidget* grid) {
    if (sequenceEditor_)
        sequenceEditor_->deleteLater();
    sequenceEditor_ = grid;
    if (grid)
        editorLayout_->addWidget(grid);
}

// Works like setSequenceEditor(), with the same rule against passing the current page again.
void TInstrumentSlot::setMethodPage(QWidget* page) {
    if (methodPage_)
        methodPage_->deleteLater();
    methodPage_ = page;
    if (page)
        methodLayout_->addWidget(page);
}

// Brings the pictures, method page and tray view in line with Setup. It may be called at any time:
// the page is laid out again only for another model or heat maximum, the tray drawn again only for
// another sampler set-up.
void TInstrumentSlot::ApplySetup() {
    pnlSystem->setModel(Setup.InstType, Setup.SampType);
    // The method page is laid out for the record's model until the analyser
    // identifies itself; an empty slot keeps the widest layout. Laying it out
    // again would refill lists the user has chosen in and undo the
    // identification's limits.
    if (pageLayoutFor_ != Setup.InstType || pageHeatMax_ != Setup.MaxHeat) {
        pageLayoutFor_ = Setup.InstType;
        pageHeatMax_ = Setup.MaxHeat;
        // No heat maximum before the settings are read: the form's stays.
        if (Setup.MaxHeat > 0)
            Method->SetHeatMax(Setup.MaxHeat);
        // A negative model marks an empty slot: -1 is raised to 0 to give a usable enum value, and
        // the last argument, then true, tells the layout that there is no real model.
        Method->ApplyModelLayout(TTavorineType(std::max(0, Setup.InstType)), Setup.MaxHeat, Setup.InstType < 0);
    }
    if (Setup.SampType < 1 || Setup.SampType > 7) {
        // With no valid sampler the key is forgotten, so choosing the former sampler again draws
        // its tray anew.
        trayDrawnFor_.clear();
        return;
    }
    // Drawn again only for another tray: a redraw would turn the positions a
    // running sequence has coloured grey again (a language change comes here).
    const QString trayKey = QStringLiteral("%1|%2|%3|%4")
                                .arg(Setup.SampType)
                                .arg(Setup.TrayFile)
                                .arg(Setup.RacksInUse)
                                .arg(Setup.Racks);
    if (trayKey == trayDrawnFor_)
        return;
    // Stored before the drawing, so a tray file or rack list that fails is not tried again at each
    // call, only once the set-up changes.
    trayDrawnFor_ = trayKey;
    // The tray view as the sampler's connection sets it up: shape and model, then
    // the racks or the tray file. Only the drawing; the sampler is not spoken to.
    TAutoSampler& tray = *pnlSystem->tray;
    const int t = Setup.SampType;
    tray.TrayShape = t <= 2 ? QStringLiteral("circle") : QStringLiteral("rectangle");
    // Types 1 and 2 share the round tray and st46220. From 3 on the enum value is one less than
    // the record's number, so 3 becomes 2 and 7 becomes 6.
    tray.setSamplerType(t <= 2 ? st46220 : TSamplerTypes(t - 1));
    try {
        // Racks take precedence over a tray file, but only from sampler type 4 on. With neither,
        // only the shape and type are set.
        if (Setup.RacksInUse && t >= 4) {
            QString racks = Setup.Racks, token;
            std::array<int, 9> r{};
            int count = 0;
            while (count < 9 && SplitToken(racks, token, QLatin1Char(',')))
                r[count++] = token.toInt();
            // Nine numbers fill all racks; with fewer, only the first five are used. "3,2,1" gives
            // 3, 2, 1, 0, 0, since missing entries stay 0, and text that is no number also counts
            // as 0. Of seven numbers the last two are dropped.
            if (count >= 9)
                tray.SetRacks(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]);
            else
                tray.SetRacks(r[0], r[1], r[2], r[3], r[4]);
            tray.DrawTray();
        } else if (!Setup.TrayFile.isEmpty() && Setup.TrayFile.compare(QLatin1String("None"), Qt::CaseInsensitive) != 0) {
            LoadTrayFile(TrayFilePath(Setup.TrayFile, t), Setup, tray, ASamplerPos, tray.SamplerType());
        }
    } catch (const std::exception&) {
        // A bad tray file or rack list is reported when the sampler is connected.
    }
}

// Takes over what the connection learned. Recording the model and heat maximum first keeps
// ApplySetup() from laying the method page out again, provided Setup names the same model; if it
// names another, the page follows Setup.
void TInstrumentSlot::Identified(const InstrumentIdentity& id) {
    // The connection laid the page out for this model.
    pageLayoutFor_ = id.model;
    pageHeatMax_ = Setup.MaxHeat;
    ApplySetup();
    // The chart takes it when a new calibration starts; until then its axis is the user's.
    if (id.signalAxisMax > 0)
        SignalAxisMax = id.signalAxisMax;
    if (id.bubbleBoard) {
        emit TavorineInst->panelChanged();
        emit statusText(0, QStringLiteral("Bubble PCB present"));
    }
    // Comes last, so that the buttons and the status text end in the switched-off state.
    InstrumentPower(false);
}

void TInstrumentSlot::NotResponding() {
    // The qualifier is needed: inside the class the plain name means this method, which hides the
    // free function that changes Buttons.
    tav::NotResponding(Buttons);
    applyButtons();
}

// Switching on is left entirely to the powerOn callback. Switching off goes through PowerOff(),
// which updates Buttons and supplies the status text; when it returns false, neither the toolbar
// nor the status line is touched.
void TInstrumentSlot::InstrumentPower(bool on) {
    if (on) {
        if (powerOn)
            powerOn();
        return;
    }
    QString text;
    if (!PowerOff(Number, *TavorineInst, CurrentRun, Buttons, text))
        return;
    applyButtons();
    emit statusText(Number, text);
}

// Copies Buttons to the toolbar; change the record first, then call this. setChecked() emits
// toggled but not triggered, so showing the idle state does not act like a click. The signal comes
// last, when the slot's own actions are already up to date.
void TInstrumentSlot::applyButtons() {
    btnIdle->setEnabled(Buttons.idleEnabled);
    btnIdle->setChecked(Buttons.idleDown);
    btnSetupInst->setEnabled(Buttons.setupEnabled);
    btnControl->setEnabled(Buttons.controlEnabled);
    emit buttonsChanged();
}

void TInstrumentSlot::ControlClick() {
    // Idling must not switch the analyser while its manual page drives it.
    const bool idleOn = CurrentRun.IdleOn;
    CurrentRun.IdleOn = false;
    // The counter is not put back afterwards, so idle time spent before the page was opened does
    // not count.
    CurrentRun.IdleCounter = 0;
    try {
        if (showAnalyserControl)
            showAnalyserControl();
    } catch (...) {
        // An error from the page must not leave idling off for good, so the state is restored
        // before the error travels on.
        CurrentRun.IdleOn = idleOn;
        throw;
    }
    CurrentRun.IdleOn = idleOn;
}

// The form is modal, so the depth is read only after the user has closed it.
void TInstrumentSlot::AutoSamplerViewContol() {
    if (showSamplerControl)
        showSamplerControl();
    // Only these two take a probe depth from the form.
    if (Setup.SampType != 4 && Setup.SampType != 5)
        return;
    IniFile ini(AppPath(QStringLiteral("\\Tavorine.ini")));
    // Each slot writes to its own section, "Setup1" or "Setup2".
    ini.WriteString(QStringLiteral("Setup") + QString::number(Number), QStringLiteral("Zposition"),
                    ASampler->zPosition().trimmed());
    // A depth that could not be saved is reported as an exception, not dropped silently.
    if (!ini.UpdateFile())
        throw std::runtime_error(ini.errorString().toStdString());
}

// Called by the run result when the tree has changed. It reloads the grid, hides the root row if
// asked and moves the focus to the newest row.
void TInstrumentSlot::refreshGrid(bool rootRowHidden) {
    tdgResults->RefreshFromData();
    if (rootRowHidden && tdgResults->RowCount() > 1)
        tdgResults->SetRowHeights(1, 0);
    const int last = tdgResults->RowCount() - 1;
    // With no rows below the fixed ones there is nothing to focus: one row, itself fixed, gives
    // last = 0, which is below FixedRows() = 1.
    if (last >= tdgResults->FixedRows())
        tdgResults->FocusCell(1, last, true);
}

// Forwards to the free function of the same name; without the qualifier the call would resolve to
// this class's own member.
TTreeItem* TInstrumentSlot::AddResultItem(std::int32_t parentId) {
    return tav::AddResultItem(results_->RunResult(), parentId);
}

TTreeItem* TInstrumentSlot::AddResultSubItem() { return tav::AddResultSubItem(results_->RunResult()); }

// Sets again the texts that were fixed when the widgets were built; call it after the language has
// changed.
void TInstrumentSlot::RefreshTexts() {
    ChartSignal->chart()->setTitle(LanguageTexts::signalChartTitle(Number));
    const auto hAxes = ChartSignal->chart()->axes(Qt::Horizontal);
    const auto vAxes = ChartSignal->chart()->axes(Qt::Vertical);
    if (!hAxes.isEmpty())
        hAxes.first()->setTitleText(LanguageTexts::timeAxisTitle());
    if (!vAxes.isEmpty())
        vAxes.first()->setTitleText(LanguageTexts::signalAxisTitle());
    Calibration.SetGridHeaders();
    calPage->chart()->setTitle(LanguageTexts::calibrationChartTitle(Number));
    calPage->refresh();
    const TrayViewTexts t = LanguageTexts::trayViewTexts();
    pnlSystem->tray->SetLanguage(t.buttonHint, t.washLabel, t.posLabel1, t.posLabel2);
    // Leaves the method page and the tray's position colours alone as long as Setup is unchanged.
    ApplySetup();
    if (Method->gbxCorvath.visible && Method->Model == mtKD) {
        // This caption depends on the model and is set directly in the page state, so the change
        // has to be announced with emitChanged().
        Method->gbxCorvath.caption = strctKDperiods;
        Method->emitChanged();
    }
    // A repaint is enough here; the rows and the focus stay as they are.
    tdgResults->viewport()->update();
}

} // namespace tav
