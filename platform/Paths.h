#pragma once
#include <QString>

// Data paths. The stored and literal paths of the suite are Windows style
// ("\Methods\Method.lib"); here they are joined with '/' and, where the exact
// spelling is missing on a case-sensitive file system, matched without regard to
// case component by component.
namespace tav {

// '\' becomes '/'.
QString SlashPath(const QString& path);

// The existing spelling of path: each component that is missing as written is
// replaced by an entry of its folder that differs only in case (the exact spelling
// wins when both exist). From the first component without any match on, the rest
// is kept as written, so a file about to be created gets a usable path. A
// trailing '/' is kept whether the folder exists or not.
QString ResolvePathCase(const QString& path);

// folder + relative ("\X\Y" or "X/Y"), joined with '/', case resolved; a
// relative ending in a separator ("\Backup\") names a folder and the result
// ends in '/' too, whether that folder exists or not.
QString JoinPath(const QString& folder, const QString& relative);
// AppDir() + tail, as JoinPath.
QString AppPath(const QString& tail);

// Makes folder with every missing level. Empty when it exists (or now does);
// otherwise what stops it: the folder and the system's reason ("Cannot create
// folder "/data/Results". Permission denied."), with the level that failed
// when it is one above.
QString MakeFolder(const QString& folder);

// The last component of a stored path, whichever separator it uses
// ("C:\Tavorine\Methods\Zn.mef" gives "Zn.mef").
QString PathFileName(const QString& path);

// One plain name: not empty, no '/' or '\', no drive (':'), not "." or "..", no
// control characters.
bool IsPlainFileName(const QString& name);

// A name or path from the disk as a message shows it: each character that could
// reorder, hide or break the text around it (controls, right-to-left and other
// format marks, line and paragraph separators) as "<U+XXXX>", so a folder's name
// cannot rewrite the message that names it. The joiners of emoji and scripts stay.
QString ShownName(const QString& name);
// Whether name holds a character ShownName escapes.
bool HasHiddenCharacters(const QString& name);

// Whether a name that a user typed or a file carried, joined with folder, stays
// inside folder: relative, no ".." leading out, no drive, and no symbolic link on
// the way that points outside.
bool StaysInside(const QString& folder, const QString& name);
// folder joined with name (as JoinPath), or an empty string when it leads outside.
QString ChildPath(const QString& folder, const QString& name);

} // namespace tav
