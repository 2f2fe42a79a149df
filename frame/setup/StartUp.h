#pragma once
#include <QString>
#include <QStringList>
#include <memory>

// The acquisition program's start on its data folder, shared by main and the
// tests that start the program as a user does.
namespace tav {

class DataFolderLock;
class Dialogs;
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

// The main window on appDir, ready to show; closing it runs the shut-down window
// after both slots' backups have finished.
std::unique_ptr<TfrmTavorine> MakeMainWindow(const QString& appDir, UserStore* store, const LoginState& login);

} // namespace tav
