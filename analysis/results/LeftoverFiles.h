#pragma once
#include <QString>
#include <QStringList>

// What a killed program can leave behind among the result files, and how to tell
// it apart from what a running program still needs.
namespace tav {

class OpenFileRegistry;

// True when the result file expands to exactly the bytes of its work copy, so the
// work copy holds nothing the result file lacks. False when they differ, when
// either cannot be read, or when the result file is damaged.
bool ResultFileHoldsWorkCopy(const QString& resultFile, const QString& workCopy);

// A file replaced safely is written first to "<name>.XXXXXX" beside it (six
// letters or digits) and renamed when complete; a program killed meanwhile leaves
// that file for ever. True for such a name of one of our files (result files,
// work copies, backups, libraries, ini files, and method, sequence and check files).
bool IsLeftoverTemporaryName(const QString& fileName);

// Removes from the given folders every file of that naming that has not been
// written to for minAgeMs (a save in progress keeps writing to its own), and
// nothing else. Returns the removed paths.
constexpr qint64 kLeftoverMinAgeMs = 2 * 60 * 1000;
QStringList RemoveLeftoverTemporaries(const QStringList& folders, qint64 minAgeMs = kLeftoverMinAgeMs);

// At program start: the folders we write result files, backups and the registry
// in (the base folder, "Backup" and the folders of every file the registry names).
QStringList RemoveLeftoverTemporaries(const OpenFileRegistry& registry, qint64 minAgeMs = kLeftoverMinAgeMs);

} // namespace tav
