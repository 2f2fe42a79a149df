#include "frame/setup/StartUp.h"

#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/OpenFileRegistry.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/StartFiles.h"
#include "frame/DataFolderLock.h"
#include "frame/InstrumentSlot.h"
#include "frame/MainWindow.h"
#include "frame/setup/FolderOwnerNote.h"
#include "frame/setup/ShutDown.h"
#include "platform/Dialogs.h"
#include "platform/Globals.h"
#include "platform/GuardedApplication.h"
#include "review/export/ResultsExport.h"

#include <QDir>
#include <QLoggingCategory>

#include <optional>

Q_LOGGING_CATEGORY(lcStart, "tav.start", QtInfoMsg)

namespace tav {

StartList ReadListAndTidy(const QString& appDir, const OpenFileRegistry& registry, LogCategory log) {
    StartList out;
    NoteFolderOwner(appDir, log);
    try {
        out.listed = registry.Read();
    } catch (const std::exception& e) {
        out.unreadable = QString::fromUtf8(e.what());
    }
    const SavedIntoFolders saved = SettingsSaveFolders(appDir);
    const LeftoverTidy tidy = TidyLeftoverTemporaries(StartTidyFolders(
        out.listed ? &*out.listed : nullptr, saved.folders + QStringList{saved.exportFolder}));
    for (const QString& file : tidy.removed)
        qCInfo(log).noquote() << "temporary of a save cut short removed:" << file;
    if (const QString note = OlderTemporariesNote(tidy.olderForm); !note.isEmpty())
        qCInfo(log).noquote() << note;
    for (const QString& why : tidy.refused)
        qCWarning(log).noquote() << "folder not tidied:" << why;
    return out;
}

ShutDownOutcome CloseListedAsked(const OpenFileRegistry& registry, const IniFile& listed, const QString& listSection,
                                 const QStringList& skipKeys, const QStringList& ownKeys,
                                 const QStringList& skipSections, Dialogs& dialogs, LogCategory log) {
    StartListedHandling handling;
    handling.askOutside = [&dialogs](const QString& question) {
        // No unless the user says otherwise: the file may be another's.
        return dialogs.questionDlg(question, MsgType::Confirmation, {MsgResult::Yes, MsgResult::No},
                                   MsgResult::No) == MsgResult::Yes;
    };
    // Each logged; shown in one box at the end, however many a member listed.
    QStringList problems;
    handling.problem = [&problems, log](const QString& text) {
        qCWarning(log).noquote() << text;
        problems << text;
    };
    QStringList declined;
    const ShutDownOutcome out =
        CloseListedAtStart(registry, listed, listSection, skipKeys, ownKeys, skipSections, handling, &declined);
    if (!problems.isEmpty()) {
        constexpr int kShown = 10;
        QStringList shown = problems.mid(0, kShown);
        if (problems.size() > kShown)
            shown << QStringLiteral("... and %1 more (all are named in the log).").arg(problems.size() - kShown);
        dialogs.messageDlg(shown.join(QStringLiteral("\n\n")), MsgType::Error, {MsgResult::Ok});
    }
    for (const QString& file : out.compressed)
        qCInfo(log).noquote() << "result file made whole from the work copy left behind:" << file;
    for (const QString& file : declined)
        qCInfo(log).noquote() << "work copy outside the data folder left as it is:" << WorkCopyName(file);
    // Another program still works on these (the folder's lock was removed, or
    // they are the other program's): left whole, and the user told who has them.
    if (const QString text = HeldFilesMessage(out); !text.isEmpty()) {
        qCWarning(log).noquote() << text;
        dialogs.messageDlg(text, MsgType::Warning, {MsgResult::Ok});
    }
    return out;
}

QStringList TidyDataFolder(const QString& appDir, Dialogs& dialogs) {
    AppDir() = appDir;
    const OpenFileRegistry registry(QDir(appDir).filePath(QStringLiteral("Recentfiles.ini")));
    const StartList list = ReadListAndTidy(appDir, registry, lcStart);
    const std::optional<IniFile>& listed = list.listed;
    QStringList compressed;
    if (!listed) {
        const QString text = RegistryUnreadableText(list.unreadable);
        qCWarning(lcStart).noquote() << text;
        dialogs.messageDlg(text, MsgType::Error, {MsgResult::Ok});
        return compressed;
    }
    // Only one acquisition program runs on a data folder: what it listed and did
    // not close was left by a killed one, unless a running program still holds
    // the work copy (its folder lock was removed by hand): that one is its own.
    try {
        if (OpenFileRegistry::ListedFiles(*listed, QStringLiteral("Tavorine")).isEmpty() &&
            listed->ReadString(kActiveFilesSection, QStringLiteral("Tavorine1"), QString()).isEmpty() &&
            listed->ReadString(kActiveFilesSection, QStringLiteral("Tavorine2"), QString()).isEmpty())
            return compressed; // the last program closed as it should
        compressed = CloseListedAsked(registry, *listed, QStringLiteral("Tavorine"), {QStringLiteral("Editor")},
                                      {QStringLiteral("Tavorine1"), QStringLiteral("Tavorine2")}, {}, dialogs, lcStart)
                         .compressed;
    } catch (const std::exception& e) {
        dialogs.messageDlg(QString::fromUtf8(e.what()), MsgType::Error, {MsgResult::Ok});
    }
    return compressed;
}

bool TakeDataFolder(DataFolderLock& lock, const QString& appDir, Dialogs& dialogs) {
    if (lock.acquire() != DataFolderLock::Start::Held) {
        const QString text = lock.problem() + QStringLiteral("\nTavorine does not start.");
        qCCritical(lcStart).noquote() << text;
        dialogs.messageBox(text, QStringLiteral("Tavorine"), MsgType::Error, {MsgResult::Ok});
        return false;
    }
    // No other Tavorine runs here now: what the registry lists as its own was left by one that ended.
    TidyDataFolder(appDir, dialogs);
    return true;
}

std::unique_ptr<TfrmTavorine> MakeMainWindow(const QString& appDir, UserStore* store, const LoginState& login) {
    auto window = std::make_unique<TfrmTavorine>(appDir, store, login);
    TfrmTavorine* w = window.get();
    // Closing: the result files compressed after both slots' backups have finished.
    w->showShutDownDlg = [w, appDir] {
        ShowShutDownDlg(
            appDir, Dialogs::current(),
            [w] {
                for (int inst : {1, 2}) {
                    ResultFiles& results = w->Slot(inst).Results();
                    results.WaitForBackup();
                    // The rows a slot holds are under its work copy's name before the close takes it up.
                    GuardedApplication::guarded([&] { results.KeepRowsAtClose(); });
                }
            },
            w, 400, [w] { return w->Slot(1).Results().OpenedThisRun() + w->Slot(2).Results().OpenedThisRun(); });
    };
    return window;
}

} // namespace tav
