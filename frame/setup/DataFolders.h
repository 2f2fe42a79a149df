#pragma once
#include <QString>
#include <QStringList>

// The folders of the data folder that the program writes into: made at start,
// so no command meets a missing one.
namespace tav {

// "Results", "Backup", "Methods", "Checks", "TrayFiles", "Schemes" below the data folder.
QStringList DataFolderNames();

// Makes the data folder and each of those that is missing. Returns one text per
// folder that could not be made (which and why); empty when all are there.
QStringList MakeDataFolders(const QString& appDir);

} // namespace tav
