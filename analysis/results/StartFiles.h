#pragma once
#include "analysis/results/ResultFiles.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <sys/types.h>

// A start's work on the result files a program that ended without closing them
// left in "Recentfiles.ini", for both programs. Any member of a shared data folder
// can write that list, so a start acts on its own only where PlaceInDataFolder
// allows; a work copy listed elsewhere is made whole only when the user says so.
namespace tav {

// The largest work copy a result file can come from: the header and as many whole
// rows as stay below 4 GiB (139,234; far more results than a file ever collects).
// A larger one (4 GiB itself among them) was put there by mistake or by someone
// else and is refused with its size, as the files a start reads whole are.
inline constexpr qint64 kMaxWorkCopyBytes = 32 + ((qint64(4) << 30) - 32) / 30847 * 30847;

struct StartListedHandling {
    // Asked once for all work copies listed outside the data folder; true (Yes)
    // makes their result files whole from them.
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

// Why a work copy of workOwner may not be made whole into file: it belongs to
// another account and the result file is this account's own (its rows would be
// replaced by another's bytes). Empty when it may. WorkCopyReadFrom decides it on
// the work copy as opened (fd), for the compression's check.
QString AnotherAccountsWorkCopyInto(const QString& file, uid_t workOwner);
QString WorkCopyReadFrom(const QString& file, int fd);

// Names in the log (tav.results.close) a listed file a close leaves as it is,
// with its entry, and why.
void NoteLeftAtClose(const QString& file, const QString& why);
// Names in the same log what a close did besides (a work copy made anew).
void NoteAtClose(const QString& text);

// The editor's close: ShutDownResultFiles of its section with MayActAtClose,
// the entries refused kept.
ShutDownOutcome CloseEditorResults(const OpenFileRegistry& registry, const QStringList& openedThisRun,
                                   const std::function<void(const QString& file, const QString& error)>& onError = {});

// A work copy listed outside the data folder, as the question names it.
struct OutsideWorkCopy {
    QString resultFile; // as listed
    QString workCopy;   // as listed
    QString folder;     // the folder the listed one leads to
    QString owner;      // the account that owns the work copy
};
// The one question for all work copies listed outside the data folder.
QString OutsideWorkCopiesQuestion(const QList<OutsideWorkCopy>& copies);

// PlaceInDataFolder's walk of folder: the first link on the way of an account other
// than this one and the system's, named with its owner and target (or why the walk
// refused the path); empty when there is none, and reached gets the folder arrived at.
QString OtherAccountsLinkOnTheWay(const QString& folder, QString* reached = nullptr);

// The text for a failure to read the open-file list at start: what it was and
// that the start left the listed files as they are.
QString RegistryUnreadableText(const QString& why);

} // namespace tav
