#include "frame/MainWindow.h"

#include "analysis/calibration/CalibrationPage.h"
#include "frame/About.h"
#include "frame/BaseLineCheck.h"
#include "frame/ChartMenu.h"
#include "frame/InstrumentSlot.h"
#include "frame/SystemPanel.h"
#include "frame/VerInfo.h"
#include "platform/Dialogs.h"
#include "platform/Globals.h"
#include "platform/GuardedApplication.h"
#include "platform/NumText.h"
#include "platform/Paths.h"
#include "platform/TextTable.h"
#include "platform/Texts.h"
#include "review/ResultsGrid.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcFrame, "tav.frame", QtInfoMsg)

namespace tav {

namespace {
const char* const kDayNames[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

QList<int> tableWidths(const QTableWidget* t) {
    QList<int> w;
    for (int c = 0; c < t->columnCount(); ++c)
        w << t->columnWidth(c);
    return w;
}
void setTableWidths(QTableWidget* t, const QString& list) {
    QList<int> w = tableWidths(t);
    SetGridColWidths(w, list);
    for (int c = 0; c < w.size(); ++c)
        t->setColumnWidth(c, w[c]);
}
} // namespace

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
    setObjectName(QStringLiteral("frmTavorine"));
    const ProgramVersion v = readProgramVersion();
    if (!v.productName.isEmpty())
        appName_ = v.productName;
    Version = v.error.isEmpty() ? v.productVersion : QString();

    AppDir() = appDir_;
    CurrentUserName() = Login.userName;
    UserRights = Login.rights;
    const QString sep = QString(DecimalSeparator());
    defaultVol1 = defaultMass1 = defaultVol2 = defaultMass2 = QStringLiteral("1") + sep + QStringLiteral("00");
    if (store_)
        store_->writeRightTitles();

    for (int n = 1; n <= 2; ++n) {
        Settings.Setup[n - 1].Number = n;
        slots_[n - 1] = std::make_unique<TInstrumentSlot>(n, Settings.Setup[n - 1], *this, Settings.ResGridStatus,
                                                          &waitService_, this);
        slots_[n - 1]->RunResult.rIDsCounter = 0;
    }

    ChartMenu = new TChartMenu(
        TChartMenu::Host{
            .setup = [this](int n) -> TSetup* { return (n == 1 || n == 2) ? &Settings.Setup[n - 1] : nullptr; },
            .highStdPeak = [this](int n) { return (n == 1 || n == 2) ? Slot(n).RunResult.HighStdPeak : 0.0f; },
            .appDir = [this] { return appDir_; },
            .pickColour = [this](const QColor& c) { return QColorDialog::getColor(c, this); },
        },
        this);

    buildPages();
    buildOptionsPage();
    buildStatusLine();

    const int languageIndex = LanguageSwitch::applyStartLanguage(appDir_);
    cmbLanguages->setCurrentIndex(languageIndex);
    languageSwitch_.setStep(LanguageSwitch::CalibrationGrids, [this] {
        for (auto& s : slots_)
            s->RefreshTexts();
    });
    languageSwitch_.setStep(LanguageSwitch::CalibrationChart, [this] { pgcSeqResChange(); });

    setWindowTitle(appName_);
    resize(1100, 760);
    SetUserRights();
}

TfrmTavorine::~TfrmTavorine() {
    CloseBaseLineCheck();
    delete frmBaseLineCheck();
    // The pages show the slots' state: they go before the slots.
    delete pgcMain;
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

void TfrmTavorine::buildPages() {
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
    connect(pgcSeqRes, &QTabWidget::currentChanged, this, [this] { pgcSeqResChange(); });
    connect(cbxResReportFormat, &QComboBox::textActivated, this,
            [this] { GuardedApplication::guarded([this] { cbxResReportFormatChange(); }); });

    auto* lowerBar = new QHBoxLayout;
    lowerBar->addWidget(stackToolBar, 1);
    cbxShutDown = new QCheckBox(QStringLiteral("Shutdown after analysis"));
    cbxShutDown->setObjectName(QStringLiteral("cbxShutDown"));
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
        ChartMenu->attach(s->calPage->chartView(), 3);
    }
    auto* cv = new QVBoxLayout(tshCalibration);
    cv->setContentsMargins(2, 2, 2, 2);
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
        ag->addWidget(cbxDays[d], 1 + d / 4, d % 4);
    }
    connect(cbxAutoOn, &QCheckBox::toggled, this, [this] { cbxAutoOnClick(); });
    g->addWidget(pnlAutoOn, 2, 0, 1, 3);

    btnChangePW = new QPushButton(QStringLiteral("Password"));
    btnChangePW->setObjectName(QStringLiteral("btnChangePW"));
    btnChangePW->setEnabled(Login.loggedIn && store_);
    connect(btnChangePW, &QPushButton::clicked, this, [this] {
        GuardedApplication::guarded([this] {
            if (store_)
                ChangePassword(this, *store_, Login);
        });
    });
    g->addWidget(btnChangePW, 3, 0);
    g->setColumnStretch(3, 1);
    g->setRowStretch(4, 1);

    auto* ov = new QVBoxLayout(tshOptions);
    ov->addWidget(gbxSystemOptions);
    cbxAutoOnClick();
}

void TfrmTavorine::buildStatusLine() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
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
    sbtnInstrument2->setEnabled(false);
    instrumentGroup_ = new QButtonGroup(this);
    instrumentGroup_->setExclusive(true);
    instrumentGroup_->addButton(sbtnInstrument1, 1);
    instrumentGroup_->addButton(sbtnInstrument2, 2);
    connect(instrumentGroup_, &QButtonGroup::idClicked, this, [this](int n) { SwitchToInstrument(n); });
    connect(sbtnEditor, &QToolButton::clicked, this,
            [this] { GuardedApplication::guarded([this] { sbtnEditorClick(); }); });
    connect(sbtnHelp, &QToolButton::clicked, this, [this] { ShowAboutBox(appName_, this); });
    connect(sbtnExit, &QToolButton::clicked, this, &QWidget::close);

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
    if (event->type() == QEvent::StatusTip) {
        StatusPanels[0]->setText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TfrmTavorine::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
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
    for (auto& s : slots_)
        s->PrintFormat = QList<bool>(kResultAttributes, true);
    sbtnInstrument2->setEnabled(true);
    // The start-up steps that need no device: settings, names and report formats.
    LoadSettings();
    SampleNames.LoadFromFile(JoinPath(appDir_, QStringLiteral("\\Names.lst")));
    SwitchToInstrument(1);
}

QWidget* TfrmTavorine::ActiveEditor() const { return slots_[ActiveInst - 1]->sgrEditor; }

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
    cbxResReportFormat->setCurrentIndex(
        cbxResReportFormat->findText(Settings.DefaultPrintFile[n - 1], Qt::MatchExactly | Qt::MatchCaseSensitive));
    const QSignalBlocker block(cbxShutDown);
    cbxShutDown->setChecked(s.CurrentRun.shutDown);
}

QString TfrmTavorine::currentFileOfPage() const {
    const TInstrumentSlot& s = *slots_[ActiveInst - 1];
    return pgcSeqRes->currentIndex() == 0 ? s.CurrentSeqFile : s.CurrentResFile();
}

void TfrmTavorine::pgcSeqResChange() {
    const QString file = currentFileOfPage();
    setWindowTitle(file.isEmpty() ? appName_ : appName_ + QStringLiteral(" - ") + file);
}

void TfrmTavorine::pgcMainChange() {
    QWidget* page = pgcMain->currentWidget();
    if (page == tshAnalysis) {
        pgcSeqResChange();
    } else if (page == tshMethod) {
        const QString file = ActiveSlot().CurrentMthFile;
        setWindowTitle(file.isEmpty() ? appName_ : appName_ + QStringLiteral(" - ") + file);
    } else {
        setWindowTitle(appName_);
    }
}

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
            for (auto& s : slots_)
                s->gbxMethodSettings->setEnabled(right && s->gbxMethodSettings->isEnabled());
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

void TfrmTavorine::EnableFileButtons(bool enable) {
    // The file buttons arrive with the file commands; the rights always have the last word.
    if (UserRights[rightEditMethod].ownRight)
        for (auto& s : slots_)
            s->gbxMethodSettings->setEnabled(enable);
    SetUserRights();
}

// ======================================================================= settings

void TfrmTavorine::LoadSettings() {
    Settings.LoadSettingsFile(appDir_);
    for (int n = 1; n <= 2; ++n) {
        TInstrumentSlot& s = Slot(n);
        s.CurrentMthFile = Settings.CurrentMthFile[n - 1];
        s.ApplySetup();
        s.resultsGrid->StatusChanged();
        s.ChartSignal->chart()->setBackgroundBrush(ColorToQColor(Settings.SignalGraphColour[n - 1]));
        s.calPage->chart()->setBackgroundBrush(ColorToQColor(Settings.CalGraphColour));
        setTableWidths(s.calPage->grid(), Settings.GridCalibration);
        TChartMenu::ApplyLeftAxis(s.ChartSignal, Settings.Setup[n - 1].LeftAxiMaxOption,
                                  Settings.Setup[n - 1].LeftAxiMaxValue, s.RunResult.HighStdPeak);
    }
    {
        const QSignalBlocker b(cbxAutoOn);
        cbxAutoOn->setChecked(Settings.AutoOnActive);
    }
    if (Settings.AutoOnTime.isValid())
        dtpAutoOnTime->setTime(QTime(Settings.AutoOnTime.hour(), Settings.AutoOnTime.minute()));
    for (int d = 0; d < 7; ++d)
        cbxDays[d]->setChecked(Settings.AutoOnDays[d]);
    cbxAutoOnClick();
    ebxWorkingDir->setText(QDir::toNativeSeparators(Settings.WorkingDir[ActiveInst - 1]));
    ExportDelimiter = Settings.ExportDelimiter;

    // Report formats: the combo and both slots' print flags.
    ReportFormats::Fill(*cbxResReportFormat, appDir_, Settings.DefaultPrintFile[0]);
    for (int n = 1; n <= 2; ++n)
        GuardedApplication::guarded([&] {
            ReportFormats::LoadPrintSchemes(appDir_, Settings.ResGridStatus[n - 1], Settings.DefaultPrintFile[n - 1],
                                            Slot(n).PrintFormat);
        });
}

void TfrmTavorine::SaveSettings() {
    for (int n = 1; n <= 2; ++n) {
        TInstrumentSlot& s = Slot(n);
        Settings.CurrentMthFile[n - 1] = s.CurrentMthFile;
        Settings.ResultsFile[n - 1] = s.CurrentResFile();
        Settings.SequenceFile[n - 1] = s.CurrentSeqFile;
        Settings.SignalGraphColour[n - 1] = QColorToColor(s.ChartSignal->chart()->backgroundBrush().color());
    }
    Settings.CalGraphColour = QColorToColor(Slot(1).calPage->chart()->backgroundBrush().color());
    Settings.GridCalibration = GetGridColWidths(tableWidths(Slot(1).calPage->grid()));
    Settings.AutoOnActive = cbxAutoOn->isChecked();
    Settings.AutoOnTime = AutoOnTime();
    for (int d = 0; d < 7; ++d)
        Settings.AutoOnDays[d] = cbxDays[d]->isChecked();
    Settings.Language = cmbLanguages->currentText().isEmpty() ? Settings.Language : cmbLanguages->currentText();
    Settings.ExportDelimiter = ExportDelimiter;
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
    ebxWorkingDir->setText(QDir::toNativeSeparators(dir));
    Settings.WorkingDir[ActiveInst - 1] = dir;
}

void TfrmTavorine::ebxWorkingDirExit() {
    const QString typed = QDir::fromNativeSeparators(ebxWorkingDir->text().trimmed());
    if (typed.isEmpty() || typed == Settings.WorkingDir[ActiveInst - 1])
        return;
    QDir dir(typed);
    if (!dir.exists()) {
        // Only the last level is made.
        const QFileInfo info(typed);
        if (!QDir(info.absolutePath()).exists() || !QDir(info.absolutePath()).mkdir(info.fileName())) {
            ebxWorkingDir->setText(QDir::toNativeSeparators(Settings.WorkingDir[ActiveInst - 1]));
            throw std::runtime_error(
                (strcMessage81 + QStringLiteral(" \"") + ebxWorkingDir->text() + QLatin1Char('"')).toStdString());
        }
    }
    Settings.WorkingDir[ActiveInst - 1] = typed;
}

void TfrmTavorine::cbxAutoOnClick() {
    const bool on = cbxAutoOn->isChecked();
    dtpAutoOnTime->setEnabled(on);
    for (QCheckBox* d : cbxDays)
        d->setEnabled(on);
}

QTime TfrmTavorine::AutoOnTime() const {
    const QTime t = dtpAutoOnTime->time();
    return QTime(t.hour(), t.minute(), 0);
}

void TfrmTavorine::cbxResReportFormatChange() {
    const int n = ActiveInst;
    ReportFormats::LoadPrintSchemes(appDir_, Settings.ResGridStatus[n - 1], cbxResReportFormat->currentText(),
                                    Slot(n).PrintFormat);
    Settings.DefaultPrintFile[n - 1] = cbxResReportFormat->currentText();
}

void TfrmTavorine::sbtnEditorClick() {
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("editor"));
    const int code = StartProgram(path);
    if (code != 0)
        throw std::runtime_error((strcMessage80 + QStringLiteral(":; ") + QString::number(quint16(code))).toStdString());
}

void TfrmTavorine::User() {
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    qCInfo(lcFrame) << "window restored by a second start";
}

void TfrmTavorine::SetStatusText(int panel, const QString& text) {
    if (panel >= 0 && panel < 3)
        StatusPanels[panel]->setText(text);
}

// ======================================================================= engine side

TTreeItem* TfrmTavorine::AddResultItem(int inst, std::int32_t parentId) { return Slot(inst).AddResultItem(parentId); }
TTreeItem* TfrmTavorine::AddResultSubItem(int inst) { return Slot(inst).AddResultSubItem(); }

void TfrmTavorine::CheckBaseline(int inst, bool waiting, double targetBaseline, double signal) {
    if (waiting)
        ShowBaseLineCheck(inst, targetBaseline, signal, [this](int n) { StopBaseLineCheck(n); }, this);
    else
        CloseBaseLineCheck();
}

void TfrmTavorine::StopBaseLineCheck(int instNum) {
    if ((instNum == 1 || instNum == 2) && Slot(instNum).stopBaseLineCheck)
        Slot(instNum).stopBaseLineCheck();
}

// ======================================================================= ResultFilesHost

QString TfrmTavorine::WorkingDir(int inst) const { return Settings.WorkingDir[std::clamp(inst, 1, 2) - 1]; }

void TfrmTavorine::SetBusyCursor(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

QString TfrmTavorine::CalibrationLibraryFile(int inst) const {
    return slots_[std::clamp(inst, 1, 2) - 1]->Calibration.LibraryPath();
}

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
    QApplication::processEvents();
    for (auto& s : slots_)
        if (s->querySaveModified && !s->querySaveModified())
            return false;
    if (Dialogs::current().messageDlg(strcMessage68, MsgType::Confirmation, {MsgResult::Yes, MsgResult::No}) !=
        MsgResult::Yes) {
        SwitchToInstrument(1);
        return false;
    }
    SetBusyCursor(true);
    const bool ok = GuardedApplication::guarded([this] {
        SaveSettings();
        SampleNames.SaveToFile(JoinPath(appDir_, QStringLiteral("\\Names.lst")));
        for (auto& s : slots_)
            if (s->switchOffAtClose)
                s->switchOffAtClose();
    });
    SetBusyCursor(false);
    if (showShutDownDlg)
        showShutDownDlg();
    (void)ok; // a failed save was shown; the window still closes
    return true;
}

void TfrmTavorine::closeEvent(QCloseEvent* event) {
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}


} // namespace tav
