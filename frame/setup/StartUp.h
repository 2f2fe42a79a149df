#pragma once
#include "platform/IniFile.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QLoggingCategory;

// The acquisition program's start on its data folder, shared by main and the
// tests that start the program as a user does.
namespace tav {

class DataFolderLock;
class Dialogs;
class OpenFileRegistry;
struct ShutDownOutcome;
class TfrmTavorine;
class UserStore;
struct LoginState;

// The start on the data folder: first the folder's lock (one Tavorine per folder,
// whoever runs it), before anything in it is read or changed; then TidyDataFolder.
// False when the lock is not had: the reason, naming the folder and whoever holds
// it, is logged and shown through dialogs, and the folder is left as it was.
bool TakeDataFolder(DataFolderLock& lock, const QString& appDir, Dialogs& dialogs);

// Before the window: the data folder is put right after a program that was
// killed. Temporary files of a save or backup cut half-way are removed, and each
// result file whose work copy outlived the program is compressed from it (as
// closing does), so the Open dialog finds it whole. Only inside the data folder
// (PlaceInDataFolder): a work copy listed elsewhere is asked about through
// dialogs, and folders the settings name elsewhere are not tidied. Returns the
// result files compressed; a file that cannot be is told through dialogs, its
// work copy kept.
QStringList TidyDataFolder(const QString& appDir, Dialogs& dialogs);

// The start-up file work both programs share, logged under their own category.
using LogCategory = const QLoggingCategory& (*)();

// The open-file list read once (a list another program holds costs one wait, not
// one per use), and this version's temporaries of saves killed half-way removed
// in the folders inside the data folder the program saves into (the list's
// folders among them); one a running save still writes is locked and stays.
struct StartList {
    std::optional<IniFile> listed; // none: unreadable, why in unreadable
    QString unreadable;
};
StartList ReadListAndTidy(const QString& appDir, const OpenFileRegistry& registry, LogCategory log);

// CloseListedAtStart with the user asked (No by default) about a work copy listed
// outside the data folder, and each problem, each file made whole or left and the
// files other programs hold logged and shown.
ShutDownOutcome CloseListedAsked(const OpenFileRegistry& registry, const IniFile& listed, const QString& listSection,
                                 const QStringList& skipKeys, const QStringList& ownKeys,
                                 const QStringList& skipSections, Dialogs& dialogs, LogCategory log);

// The main window on appDir, ready to show; closing it runs the shut-down window
// after both slots' backups have finished.
std::unique_ptr<TfrmTavorine> MakeMainWindow(const QString& appDir, UserStore* store, const LoginState& login);

} // namespace tav
