#pragma once
#include <QString>
#include <QStringList>

// Names derived from a result file name.
namespace tav {

// The name with its extension (from the last '.' of the file name on) replaced by
// ext (".~rsf"); a name without extension gets ext appended.
QString ChangeFileExt(const QString& fileName, const QString& ext);

// Folder of the result file + its name with ".~rsf".
QString WorkCopyName(const QString& resultFile);
// AppDir + "/Backup/" + the result file's name with ".bak".
QString BackupName(const QString& resultFile);
// The folder of a file name, without a trailing separator ("" for a bare name).
QString FileFolder(const QString& fileName);
// The companion a backup is written into before it takes the backup's name
// (".<name>.spare" beside it), holding the backup before the last one afterwards.
QString CompanionName(const QString& target);

// The longest name, in bytes, a folder takes.
constexpr int kMaxFileNameBytes = 255;
// The names made from a result file's name and kept whole: the file itself, its
// work copy, its backup and the backup's companion. (A save's temporary
// ".~XXXXXX.<name>" is cut to fit by the save, so it never limits a name.)
QStringList ResultFileNamesOf(const QString& resultFile);
// Empty when all of ResultFileNamesOf fit; otherwise the text for the user, naming
// the limit for a name of this extension (248 bytes for ".rsf"). A path holding a
// character the open-file list refuses (HasHiddenCharacters) is refused too: its
// entry could never be closed.
QString ResultNameProblem(const QString& resultFile);

// Whether a run may store into resultFile: its folder and the backup folder
// exist or are made now, and its work copy can be written (made and removed
// again when there is none yet). Empty when it can; otherwise the reason, naming
// the folder or file ("Cannot write file "…/x.~rsf". Permission denied").
QString ResultStorageProblem(const QString& resultFile);

// False when the text contains \ / : * ? " < > |.
bool IsValidFileName(const QString& text);

// Two names that reach the same file: equal after making them absolute and clean,
// or the same existing file (through links). Used so that no file is copied or
// renamed onto itself.
bool SameFile(const QString& a, const QString& b);

// Whether a name found in "Recentfiles.ini" may be worked on: an absolute, clean
// path (no "." or ".." parts, no control characters) of a result or backup file
// (".rsf", ".bak"), whose file and work copy are not symbolic links. Its work copy
// and compressed file then lie in the folder the entry names.
bool IsSafeRegistryEntry(const QString& entry);

} // namespace tav
