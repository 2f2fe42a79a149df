// The editor's calibration page: the acquisition program's page over the
// calibrations of the open result file, each an entry of "EditorCal.lib" named by
// its calibration flag. A change of fit type or of a standard refits the entry and
// recalculates the results measured with it.
#include "platform/OwnFiles.h"
#include "editor/EditorWindow.h"

#include "analysis/ShowErrors.h"
#include "analysis/calibration/Calibration.h"
#include "analysis/calibration/CalibrationPage.h"
#include "analysis/calibration/Recalculation.h"
#include "analysis/calibration/ResultCalibrations.h"
#include "analysis/results/ResultPaths.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "review/ResultsGrid.h"
#include "treegrid/grid/TreeCustomGrid.h"

#include <QAction>
#include <QChart>
#include <QFile>
#include <QToolBar>
#include <QVBoxLayout>

namespace tav {

void SetUpEditorCalibration(TCalibration& page, TResultRecalculation& recalc) {
    page.LibFileName = QStringLiteral("\\EditorCal.lib");
    page.entryNames = TCalibration::EntryNames::ByFlag;
    page.namesInstrument = false;
    page.setHost(&recalc);
}

void TfrmEditor::buildCalibrationPage(QWidget* page) {
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    CalPage = new CalibrationPage(*calibration_, page);
    CalPage->setObjectName(QStringLiteral("sgrCalibration1"));
    // Ignore, Restore and Delete are the window's buttons here; there is no Clear.
    CalPage->toolBar()->hide();
    // The chart's titles before any calibration is shown (one analyser: no
    // instrument number in the title).
    calibration_->chart.leftTitle = strctSignal;
    calibration_->chart.bottomTitle = strctConcentrationin + QStringLiteral(" ppt");
    CalPage->chart()->setTitle(strctCALIBRATION);
    CalPage->refresh();
    v->addWidget(CalPage);
    auto after = [this](auto&& f) {
        ShowingErrors(f);
        refreshPages();
        CalPage->refresh();
    };
    connect(tbnIgnoreCalPoint, &QAction::triggered, this,
            [this, after] { after([this] { calibration_->BtnIgnoreCalPointClick(); }); });
    connect(btnRestoreCalPoint, &QAction::triggered, this,
            [this, after] { after([this] { calibration_->BtnRestoreCalPointClick(); }); });
    connect(btnDeleteCalPoint, &QAction::triggered, this,
            [this, after] { after([this] { calibration_->BtnDeleteCalPointClick(); }); });
    recalc_->showResults = [this] { ShowPage(epResults); };
    // A refit recalculates rows of the results page.
    connect(calibration_.get(), &TCalibration::changed, this, [this] { refreshResults(); });
}

void TfrmEditor::showFileCalibrations() {
    if (results_->CurrentResFile.isEmpty())
        return;
    const std::vector<TStoredCalibration> blocks = ReadResultCalibrations(WorkCopyName(results_->CurrentResFile));
    for (const TStoredCalibration& b : blocks)
        calibration_->ShowStoredCalibration(b.calibration, b.calFlag, b.methodName, b.measureMode, b.reslopeFct);
    if (CalPage)
        CalPage->refresh();
}

void TfrmEditor::dropFileCalibrations() {
    const QString lib = JoinPath(appDir_, calibration_->LibFileName);
    if (QFile::exists(lib))
        RemoveOwnFile(lib);
    calibration_->ClearCurrentCalibration();
    calibration_->Fit().ReslopeFactor = 0;
    calibration_->ResetLibraryView();
    if (CalPage)
        CalPage->refresh();
}

} // namespace tav
