// The editor's results page: one stored result file, opened through the
// open-file registry as the editor (never one the acquisition program has open),
// shown in the acquisition program's results grid with its review dialogs.
#include "platform/OwnFiles.h"
#include "editor/EditorWindow.h"

#include "analysis/ShowErrors.h"
#include "analysis/calibration/Calibration.h"
#include "analysis/calibration/Recalculation.h"
#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/StartFiles.h"
#include "frame/DataFolderLock.h"
#include "frame/setup/StartUp.h"
#include "records/RecordError.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/Texts.h"
#include "review/ResultReview.h"
#include "review/export/ResultsExport.h"
#include "review/ResultsGrid.h"
#include "treegrid/grid/TreeCustomGrid.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QVBoxLayout>

#include <optional>

namespace tav {

namespace {
Q_LOGGING_CATEGORY(lcEditorFiles, "tav.editor.files", QtInfoMsg)
} // namespace

void TfrmEditor::buildResultsPage(QWidget* page) {
    results_ = std::make_unique<ResultFiles>(1, *this, JoinPath(appDir_, QStringLiteral("\\Recentfiles.ini")),
                                             RegistryRole::Editor());
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    tdgResults1 = new TTreeDrawGrid;
    tdgResults1->setObjectName(QStringLiteral("tdgResults1"));
    TResultsGrid::SetUpGrid(*tdgResults1);
    tdgResults1->SetTree(&results_->Tree());
    tdgResults1->SetRowHeights(1, 0);
    v->addWidget(tdgResults1);
    ResGridStatus = {TResultsColumnStatus::BuildFrom(*tdgResults1)};
    PrintFormat1 = QList<bool>(ResGridStatus[0].size(), true);
    resultsGrid_ = new TResultsGrid(*tdgResults1, ResGridStatus, 0, this);
    // New rows are not focused here.
    results_->RunResult().refreshGrid = [this](bool rootRowHidden) {
        tdgResults1->RefreshFromData();
        if (rootRowHidden && tdgResults1->RowCount() > 1)
            tdgResults1->SetRowHeights(1, 0);
    };

    calibration_ = std::make_unique<TCalibration>(1);
    recalc_ = std::make_unique<TResultRecalculation>(*results_, *calibration_);
    SetUpEditorCalibration(*calibration_, *recalc_);

    TResultReview::Context rc;
    rc.slot = 1;
    rc.files = results_.get();
    rc.grid = tdgResults1;
    rc.resultsGrid = resultsGrid_;
    rc.recalc = recalc_.get();
    rc.appDir = appDir_;
    rc.exportPath = &ExportPath;
    rc.exportDelimiter = &ExportDelimiter;
    rc.window = this;
    rc.columnsChosen = [this] {
        for (int i = 0; i < PrintFormat1.size() && i < ResGridStatus[0].size(); ++i)
            PrintFormat1[i] = ResGridStatus[0][i].Visible;
    };
    review_ = new TResultReview(rc, this);
    connect(tdgResults1, &TTreeDrawGrid::DblClicked, review_, [this] { review_->tdgResultsDblClick(); });
    connect(tbnChangeDilution, &QAction::triggered, this, [this] {
        review_->tbnChangeDilutionClick();
        refreshPages();
    });
    connect(tbnExport, &QAction::triggered, review_, [this] { review_->tbnExportClick(); });
    connect(tbnViewCols, &QAction::triggered, review_, [this] { review_->tbnViewColsClick(); });
}

void TfrmEditor::refreshResults() {
    if (tdgResults1)
        tdgResults1->RefreshFromData();
}

void TfrmEditor::dropWorkCopyWhileFree(const QString& fileName, const QString& resultName) {
    // The question before took its time: the acquisition program may have opened the
    // file meanwhile and be working on that very work copy. Checked, removed and
    // claimed under the registry's lock; when it is in use the load refuses it.
    const RegistryRole& role = results_->Role();
    results_->Registry().Update([&](IniFile& ini) {
        if (!OpenFileRegistry::UsedBy(ini, role, fileName).isEmpty() ||
            !OpenFileRegistry::UsedBy(ini, role, resultName).isEmpty())
            return;
        const QString work = WorkCopyName(resultName);
        if (WorkCopyUser(work).state == WorkCopyUse::Elsewhere)
            return; // a running program's open work copy: the load refuses it
        if (QFileInfo::exists(work) && !RemoveOwnFile(work))
            throw RecordError(QStringLiteral("Cannot delete \"%1\".").arg(work));
        ini.WriteString(kActiveFilesSection, role.ownKey, resultName);
        OpenFileRegistry::AddListed(ini, role.listSection, resultName);
    });
}

bool TfrmEditor::checkBeforeLoad(const QString& fileName, bool& keptChanges) {
    keptChanges = false;
    // A file the other program has open is refused by the load itself; nothing of
    // it is looked at here.
    if (!OpenFileRegistry::UsedBy(results_->Registry().Read(), results_->Role(), fileName).isEmpty())
        return true;
    QString resultName = fileName;
    if (FileFolder(fileName).toLower().contains(QStringLiteral("a:"))) {
        // A floppy's file is worked on in the working folder: a namesake there is
        // replaced only when the user says so.
        resultName = ChildPath(workingDir_, ChangeFileExt(PathFileName(fileName), QStringLiteral(".rsf")));
        if ((QFileInfo::exists(resultName) || QFileInfo::exists(WorkCopyName(resultName))) &&
            !SameFile(resultName, fileName)) {
            if (!OpenFileRegistry::UsedBy(results_->Registry().Read(), results_->Role(), resultName).isEmpty())
                return true; // refused by the load
            // Yes replaces the namesake's results: No is the default.
            if (Dialogs::current().questionDlg(QStringLiteral("\"%1\" exists already. Replace it with \"%2\"?")
                                                   .arg(resultName, fileName),
                                               MsgType::Confirmation, {MsgResult::Yes, MsgResult::No},
                                               MsgResult::No) != MsgResult::Yes)
                return false;
            // The floppy's file is expanded afresh, never the namesake's work copy.
            dropWorkCopyWhileFree(fileName, resultName);
            return true;
        }
    }
    // A work copy left behind (a program ended without closing the file) is used
    // only while it holds what the result file holds, or when the user keeps it; the
    // question says what each holds, and whichever is not taken is kept beside.
    return results_->AskAboutLeftWorkCopy(fileName, resultName, true, &keptChanges);
}

void TidyEditorDataFolder(const QString& appDir, const OpenFileRegistry& registry, Dialogs& dialogs,
                          std::unique_ptr<DataFolderLock>& folderLock) {
    // This version's temporaries of a save, backup or conversion killed half-way,
    // whichever program ran it, in the folders inside the data folder.
    const StartList list = ReadListAndTidy(appDir, registry, lcEditorFiles);
    const std::optional<IniFile>& listed = list.listed;
    // The editor's entries belong to one editor at a time. Another one running on
    // this folder (another user's) holds the lock: its entries are its own.
    // Held while the editor runs; one an editor left that ended (any user's) is taken over.
    folderLock = std::make_unique<DataFolderLock>(appDir, QStringLiteral(".editor.lock"), QStringLiteral("editor"));
    const DataFolderLock::Start start = folderLock->acquire();
    if (start != DataFolderLock::Start::Held) {
        // Another editor running here is no fault; a lock that cannot be used is,
        // and what it keeps from being put right must not go unnoticed.
        if (start == DataFolderLock::Start::Refused) {
            const QString text = folderLock->problem() +
                                 QStringLiteral("\nThe editor's lock of the data folder cannot be used, so what a "
                                                "killed editor left (its work copies of result files) is left as "
                                                "it is until that is put right.");
            qCWarning(lcEditorFiles).noquote() << text;
            dialogs.messageDlg(text, MsgType::Warning, {MsgResult::Ok});
        }
        folderLock.reset();
        return;
    }
    if (!listed) {
        const QString text = RegistryUnreadableText(list.unreadable);
        qCWarning(lcEditorFiles).noquote() << text;
        dialogs.messageDlg(text, MsgType::Error, {MsgResult::Ok});
        return;
    }
    // Entries found now were left by an editor that never closed (a lock whose owner
    // is gone is taken over). They are closed as its exit would have: each work copy
    // compressed into its result file unless that holds it already, the acquisition
    // program's open files left alone, and the editor's entries removed, so that
    // the acquisition program may open those files again.
    if (OpenFileRegistry::ListedFiles(*listed, RegistryRole::Editor().listSection).isEmpty() &&
        listed->ReadString(kActiveFilesSection, RegistryRole::Editor().ownKey, QString()).isEmpty())
        return;
    // A Tavorine running on the folder (any user's: it holds the folder's lock)
    // still has the work copies of every file it listed; it compresses them itself.
    QStringList runningSections;
    if (DataFolderLock::HeldByRunning(appDir, kTavorineFolderLock))
        runningSections << RegistryRole::Tavorine(1).listSection;
    CloseListedAsked(registry, *listed, RegistryRole::Editor().listSection,
                     {QStringLiteral("Tavorine1"), QStringLiteral("Tavorine2")}, {RegistryRole::Editor().ownKey},
                     runningSections, dialogs, lcEditorFiles);
}

void TfrmEditor::tidyResultFiles() {
    TidyEditorDataFolder(appDir_, results_->Registry(), Dialogs::current(), folderLock_);
}

bool TfrmEditor::closeResults() {
    const QString shown = results_->CurrentResFile;
    bool drop = false;
    if (results_->ResModified && !shown.isEmpty() && results_->Tree().CountNodes() > 1) {
        // No drops the changes: Save is the default.
        if (Dialogs::current().questionDlg(strcMessage30, MsgType::Information, {MsgResult::Yes, MsgResult::No},
                                           MsgResult::Yes) == MsgResult::Yes) {
            // A save refused by the gate closed the file, its work copy kept beside.
            if (!SaveResults(true) && !results_->CurrentResFile.isEmpty())
                return false;
        } else {
            drop = true;
            results_->ResModified = false;
        }
    }
    results_->CloseResultFile(false);
    if (drop)
        dropResultChanges(shown);
    return true;
}

void TfrmEditor::dropResultChanges(const QString& resultFile) {
    results_->ResModified = false;
    // Without its result file the work copy is all there is: it stays, and closing
    // compresses it back.
    if (resultFile.isEmpty() || !QFileInfo(resultFile).isFile())
        return;
    results_->WaitForBackup();
    const QString work = WorkCopyName(resultFile);
    // Let go first: a hold kept on it would make it anew at its next look.
    ResultFiles::LetGoBeforeRemoval(work);
    if (QFileInfo::exists(work) && !RemoveOwnFile(work))
        throw RecordError(QStringLiteral("Cannot delete \"%1\".").arg(ShownName(work)));
}

bool TfrmEditor::LoadResults(const QString& fileName) {
    if (fileName.isEmpty())
        return false;
    // The start's tidy closes the entries an editor that never closed left: it runs
    // before this editor lists a file of its own (the window takes clicks at once).
    if (!startupDone_)
        TimerStartupTimer();
    // The file shown is offered for saving and leaves the registry first.
    bool closed = false;
    ShowingErrors([&] { closed = closeResults(); });
    if (!closed)
        return false;
    // The collected calibrations belong to the file closed.
    dropFileCalibrations();
    bool loaded = false;
    bool keptChanges = false;
    ShowingErrors([&] {
        if (!checkBeforeLoad(fileName, keptChanges))
            return;
        loaded = results_->LoadResultFile(fileName);
        // The work copy kept holds what the file lacks: it is to be saved.
        if (loaded && keptChanges)
            results_->ResModified = true;
    });
    if (loaded)
        ShowingErrors([&] { showFileCalibrations(); });
    refreshResults();
    return loaded;
}

void TfrmEditor::newResults() {
    bool closed = false;
    ShowingErrors([&] { closed = closeResults(); });
    if (!closed)
        return;
    // Whatever the answer to the save question, the page is empty and unchanged now.
    results_->ResModified = false;
    results_->CurrentResFile.clear();
    results_->SyncHold();
    results_->Registry().Update([](IniFile& ini) {
        ini.WriteString(kActiveFilesSection, RegistryRole::Editor().ownKey, QString());
    });
    dropFileCalibrations();
    refreshResults();
}

bool TfrmEditor::SaveResults(bool saveButton) {
    if (results_->CurrentResFile.isEmpty())
        return false;
    QString name = results_->CurrentResFile;
    if (!saveButton) {
        FileDialogRequest req;
        req.title = strcopdText6 + QStringLiteral(" ") + strcopdText8;
        req.folder = workingDir_;
        req.filter = strcopdText5 + QStringLiteral(" (*.rsf)");
        req.defaultExt = QStringLiteral("rsf");
        {
            const QString dir = appDir_;
            name = Dialogs::current().saveFileName(req);
            QDir::setCurrent(dir);
        }
        if (name.isEmpty())
            return false;
    }
    bool saved = false;
    ShowingErrors([&] {
        // A refused target (open in the other program) saves nothing.
        saved = results_->SaveResultFile(name);
        results_->WaitForBackup();
    });
    return saved;
}

} // namespace tav
