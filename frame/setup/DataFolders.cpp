/*
 * Creates the data folder first and then its fixed subfolders, gathering the text of each failure.
 */
#include "frame/setup/DataFolders.h"

#include "platform/Paths.h"

namespace tav {

QStringList DataFolderNames() {
    return {QStringLiteral("Results"), QStringLiteral("Backup"),    QStringLiteral("Methods"),
            QStringLiteral("Checks"),  QStringLiteral("TrayFiles"), QStringLiteral("Schemes")};
}

QStringList MakeDataFolders(const QString& appDir) {
    QStringList problems;
    const QString root = MakeFolder(appDir);
    // A failed root ends the work with its one text instead of a further failure for each
    // subfolder.
    if (!root.isEmpty())
        return {root};
    for (const QString& name : DataFolderNames()) {
        // An existing folder spelt in another case is the one used.
        const QString problem = MakeFolder(JoinPath(appDir, name));
        if (!problem.isEmpty())
            problems << problem;
    }
    return problems;
}

} // namespace tav
