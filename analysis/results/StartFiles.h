#pragma once
#include "analysis/results/ResultFiles.h"

#include <QString>
#include <QStringList>
#include <functional>

// A start's work on the result files a program that ended without closing them
// left in "Recentfiles.ini", for both programs. Any member of a shared data folder
// can write that list, so a start acts on its own only where PlaceInDataFolder
// allows; a work copy listed elsewhere is made whole only when the user says so.
namespace tav {

// The largest work copy a result file can come from: far more results than a
// file ever collects (about 139,000 rows). A larger one was put there by mistake
// or by someone else and is refused with its size, as the files a start reads
// whole are.
inline constexpr qint64 kMaxWorkCopyBytes = qint64(4) << 30;

struct StartListedHandling {
    // Asked for a work copy listed outside the data folder; true (Yes) makes its
    // result file whole from it.
    std::function<bool(const QString& question)> askOutside;
    // A listed file left as it is, and why (another account's link on the way, a
    // work copy too large or with a second name, a compression that failed).
    std::function<void(const QString& text)> problem;
};

// ShutDownResultFiles for a start: of the files listed in listSection (other than
// those of skipKeys and skipSections), those whose folder is inside the data
// folder are made whole and their work copies removed as closing does; one
// outside is asked about and otherwise left as it is; the section and ownKeys go
// as always (a file left outside is not asked about again). declined gets the
// files the user said No to.
ShutDownOutcome CloseListedAtStart(const OpenFileRegistry& registry, const IniFile& listed,
                                   const QString& listSection, const QStringList& skipKeys,
                                   const QStringList& ownKeys, const QStringList& skipSections,
                                   const StartListedHandling& handling, QStringList* declined = nullptr);

// Whether a program's own close may make whole and remove the work copy of a file
// its section of the list names, without asking: a file this run opened, created
// or saved under a new name itself (openedThisRun, exact names), unless another
// account's link now lies on its way; or one the start's rule allows (its folder
// inside the data folder, a work copy of one name and no larger than a result
// file can hold). Any other entry was put there by someone else while the program
// ran: false, it is named in the log, and the caller keeps its entry for the
// next start, which asks about it.
bool MayActAtClose(const QString& file, const QStringList& openedThisRun);

// The editor's close: ShutDownResultFiles of its section with MayActAtClose,
// the entries refused kept.
ShutDownOutcome CloseEditorResults(const OpenFileRegistry& registry, const QStringList& openedThisRun,
                                   const std::function<void(const QString& file, const QString& error)>& onError = {});

// The question for a work copy listed outside the data folder.
QString OutsideWorkCopyQuestion(const QString& resultFile, const QString& workCopy);

// The text for a failure to read the open-file list at start: what it was and
// that the start left the listed files as they are.
QString RegistryUnreadableText(const QString& why);

} // namespace tav
