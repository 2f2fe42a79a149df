#include "frame/setup/StartUp.h"

#include "analysis/results/LeftoverFiles.h"
#include "analysis/results/OpenFileRegistry.h"
#include "analysis/results/ResultFiles.h"
#include "frame/DataFolderLock.h"
#include "frame/InstrumentSlot.h"
#include "frame/MainWindow.h"
#include "frame/setup/ShutDown.h"
#include "platform/Dialogs.h"
#include "platform/Globals.h"

#include <QDir>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcStart, "tav.start", QtInfoMsg)

namespace tav {

QStringList TidyDataFolder(const QString& appDir, Dialogs& dialogs) {
    AppDir() = appDir;
    const OpenFileRegistry registry(QDir(appDir).filePath(QStringLiteral("Recentfiles.ini")));
    // Temporary files of a save or backup killed half-way are ours alone to remove.
    RemoveLeftoverTemporaries(registry);
    // Only one acquisition program runs on a data folder: what it listed and did
    // not close was left by a killed one.
    QStringList compressed;
    try {
        const IniFile ini = registry.Read();
        if (OpenFileRegistry::ListedFiles(ini, QStringLiteral("Tavorine")).isEmpty() &&
            ini.ReadString(kActiveFilesSection, QStringLiteral("Tavorine1"), QString()).isEmpty() &&
            ini.ReadString(kActiveFilesSection, QStringLiteral("Tavorine2"), QString()).isEmpty())
            return compressed; // the last program closed as it should
        const ShutDownOutcome out = ShutDownTavorineResults(registry, [&dialogs](const QString&, const QString& error) {
            dialogs.messageDlg(error, MsgType::Error, {MsgResult::Ok});
        });
        compressed = out.compressed;
        for (const QString& file : compressed)
            qCInfo(lcStart).noquote() << "result file made whole from the work copy left behind:" << file;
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
        ShowShutDownDlg(appDir, Dialogs::current(), [w] {
            w->Slot(1).Results().WaitForBackup();
            w->Slot(2).Results().WaitForBackup();
        }, w);
    };
    return window;
}

} // namespace tav
