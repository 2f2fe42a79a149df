#pragma once
#include <QString>
#include <QStringList>
#include <stdexcept>

// Several accounts share a data folder, so a symbolic link there may lead into
// another account's private files. The programs follow a link on the way to one of
// their own files only as the kernel does in shared sticky folders: when the link
// belongs to this account, or to the owner of the folder that holds it (an
// administrator's link to a share). In the data folder (AppDir()) and below it
// that owner is the data folder's owner, whoever made the subfolder. Any other
// link is refused before the file is read or written.
namespace tav {

// Empty when path may be opened as one of the programs' own files; otherwise the
// text to show, naming the link, its owner and where it leads. Every component of
// the path is looked at, and what a followed link leads to as well; a missing
// component ends the check (the file is about to be made).
QString ForeignLinkProblem(const QString& path);

// A refused link; the text is what the user sees.
class ForeignLinkError : public std::runtime_error {
public:
    explicit ForeignLinkError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

// Raises ForeignLinkError when ForeignLinkProblem(path) names one.
void RefuseForeignLink(const QString& path);

// The problems of the named files of folder (one line each), for a start that
// reads them before any window could show an error; empty when there are none.
QString ForeignLinkProblems(const QString& folder, const QStringList& names);

} // namespace tav
