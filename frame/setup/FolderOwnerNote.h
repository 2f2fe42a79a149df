#pragma once
#include <QString>

#include <functional>
#include <sys/types.h>

class QLoggingCategory;
class QMessageBox;
class QWidget;

// Links in a shared data folder are followed when they belong to the account
// running the program or to the folder's owner. A folder that other accounts can
// write and that one of its users owns therefore lets that user lead the others'
// programs into their private files. A start of either program in such a folder
// says so: in the log at every start, and in a note the user may dismiss for good
// (kept per account, in a file of its own under its home).
namespace tav {

struct FolderOwnerRisk {
    bool risky = false;
    QString folder; // as given
    uid_t owner = 0;
    QString ownerName;
};
// Risky: the folder can be written by its group or by everyone, and belongs to an
// account that is neither root nor the one running the program.
FolderOwnerRisk FolderOwnerRiskOf(const QString& folder);

// What it means and what to do.
QString FolderOwnerText(const FolderOwnerRisk& risk);

// The account's own file of dismissed notes: ".config/tavorine/notices.ini" in its
// home of /etc/passwd (not $HOME), in a folder of 0700, written 0600 and never
// through a link; empty when the account has no home.
QString FolderOwnerNotesFile();

// Shows text without holding the start; forGood() is called when the user asks
// not to see it again.
using FolderOwnerShow = std::function<void(const QString& text, const std::function<void()>& forGood)>;
// For tests: what shows the note (null: the program's box, when there is a window system).
void SetFolderOwnerShow(FolderOwnerShow show);

// The start's call: logs and shows the note for a risky folder unless the account
// dismissed it for good for this folder and owner. True when it was shown.
bool NoteFolderOwner(const QString& folder, const QLoggingCategory& log, const QString& notesFile = QString());
inline bool NoteFolderOwner(const QString& folder, const QLoggingCategory& (*log)(),
                            const QString& notesFile = QString()) {
    return NoteFolderOwner(folder, log(), notesFile);
}

// The note's box (not modal, with its "do not show again" box), as the program shows it.
QMessageBox* MakeFolderOwnerBox(const QString& text, QWidget* parent = nullptr);

} // namespace tav
