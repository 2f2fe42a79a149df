/*
 * Derives the names that belong to a result file (work copy, backup and the backup's companion)
 * and checks that a file may be used under them. The names all come from ChangeFileExt and
 * CompanionName, so the length check in ResultNameProblem covers the same names that are later
 * written. ResultStorageProblem runs that check first, then makes the folders, looks at the links
 * and tries the work copy for writing; an empty string means no problem, any other is the message
 * for the user. The remaining functions test names and compare paths.
 */
#include "analysis/results/ResultPaths.h"

#include "platform/Globals.h"
#include "platform/OwnFiles.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <unistd.h>

namespace tav {

// A dot counts only behind the last separator of either kind. "run.rsf" with ".bak" gives
// "run.bak", while "a.b/run" has its dot in the folder and becomes "a.b/run.bak". Without dot and
// separator both positions are -1, and the extension is appended.
QString ChangeFileExt(const QString& fileName, const QString& ext) {
    const qsizetype slash = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot > slash)
        return fileName.left(dot) + ext;
    return fileName + ext;
}

QString WorkCopyName(const QString& resultFile) { return ChangeFileExt(resultFile, QStringLiteral(".~rsf")); }

// The old extension is replaced, not kept, so "run.rsf" and "run.txt" lead to the same backup
// name.
QString BackupName(const QString& resultFile) {
    return AppPath(QStringLiteral("/Backup/") + ChangeFileExt(PathFileName(resultFile), QStringLiteral(".bak")));
}

QString FileFolder(const QString& fileName) {
    const qsizetype slash = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    return slash < 0 ? QString() : fileName.left(slash);
}

// Puts 7 bytes around the name: "run.bak" becomes ".run.bak.spare" in the same folder.
QString CompanionName(const QString& target) {
    const QFileInfo info(target);
    // Hidden: it is no file of the user's, only the last backup but one.
    return info.dir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".spare"));
}

QStringList ResultFileNamesOf(const QString& resultFile) {
    return {PathFileName(resultFile), PathFileName(WorkCopyName(resultFile)), PathFileName(BackupName(resultFile)),
            PathFileName(CompanionName(BackupName(resultFile)))};
}

QString ResultNameProblem(const QString& resultFile) {
    if (HasHiddenCharacters(resultFile))
        return QStringLiteral("The result file \"%1\" cannot be used: its name or a folder on its way holds a "
                              "character that changes how text around it is shown (shown here as <U+...>: a "
                              "direction mark, a line or paragraph separator or another control or format "
                              "character). Rename it, or choose a name and folder without such characters.")
            .arg(ShownName(resultFile));
    const QString name = PathFileName(resultFile);
    // Measured in encoded bytes, as the file system's limit is, not in characters.
    const qsizetype bytes = QFile::encodeName(name).size();
    QString longest;
    qsizetype longestBytes = 0;
    for (const QString& n : ResultFileNamesOf(resultFile)) {
        const qsizetype b = QFile::encodeName(n).size();
        if (b > longestBytes) {
            longest = n;
            longestBytes = b;
        }
    }
    if (longestBytes <= kMaxFileNameBytes)
        return QString();
    // The room left once the longest derived name has taken its extra bytes. "run.rsf" has 7 bytes
    // and ".run.bak.spare" 14, so the limit drops by 7. For "run" without an extension the
    // difference is 11, which is why the message names the extension the limit holds for.
    const qsizetype limit = kMaxFileNameBytes - (longestBytes - bytes);
    const QString ext = QFileInfo(name).suffix();
    // A name this long is shown by its start.
    const auto shown = [](const QString& n) { return n.size() > 48 ? n.left(40) + QStringLiteral("...") : n; };
    const QString companion = PathFileName(CompanionName(BackupName(resultFile)));
    return QStringLiteral("The name \"%1\" is too long for a result file: it has %2 bytes, and a result file's "
                          "name may have at most %3 bytes%4 (a letter beyond A to Z, such as \u00e9, takes two or "
                          "more). Its work copy and the companion of its backup (\"%5\", %6 bytes here) must fit "
                          "the %7 bytes a file name can have. Choose a shorter name.")
        .arg(shown(name))
        .arg(bytes)
        .arg(qMax<qsizetype>(limit, 0))
        .arg(ext.isEmpty() ? QString() : QStringLiteral(" with \".%1\"").arg(ext))
        .arg(shown(companion))
        .arg(QFile::encodeName(companion).size())
        .arg(kMaxFileNameBytes);
}

// Has effects of its own: missing folders are made, and stay. The name is checked before that, so
// an unusable name creates nothing.
QString ResultStorageProblem(const QString& resultFile) {
    if (resultFile.isEmpty())
        return QStringLiteral("No result file is open.");
    if (const QString problem = ResultNameProblem(resultFile); !problem.isEmpty())
        return problem;
    for (const QString& folder : {FileFolder(resultFile), FileFolder(BackupName(resultFile))}) {
        const QString problem = MakeFolder(folder);
        if (!problem.isEmpty())
            return problem;
    }
    const QString work = WorkCopyName(resultFile);
    // The result file and its backup are written later, by the routine that decides
    // at the open; their links are named here already.
    for (const QString& own : {resultFile, BackupName(resultFile)}) {
        const QString why = ForeignLinkProblem(own);
        if (!why.isEmpty())
            return why;
    }
    OwnFile f(work);
    bool existed = true;
    try {
        // Opened for writing without changing a byte of what is there.
        if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
            // A work copy that cannot be written in place (a second name, another
            // account's file closed to us) is made anew by the store beside it: it
            // needs only to read it and to write in its folder.
            const int err = f.openErrno();
            const bool renewable =
                (err == EMLINK || err == EACCES) && ::access(QFile::encodeName(work).constData(), R_OK) == 0 &&
                ::access(QFile::encodeName(QFileInfo(work).absolutePath()).constData(), W_OK | X_OK) == 0;
            if (!renewable) {
                // Only a missing work copy is tried by creating it; NewOnly keeps the attempt from
                // touching a file that appears in between. `existed` records that the file is the
                // trial's own.
                existed = false;
                if (f.openErrno() != ENOENT || !f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                    return QStringLiteral("Cannot write file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(work), f.errorString());
            }
        }
    } catch (const ForeignLinkError& e) {
        return e.text();
    }
    f.close();
    // Removes just the empty file made by the trial. An existing work copy, which may hold unsaved
    // rows, is left alone.
    if (!existed)
        RemoveOwnFile(work);
    const QFileInfo result(resultFile);
    // A result file that does not exist yet is no problem here.
    if (result.exists() && !result.isWritable())
        return QStringLiteral("Cannot write file \"%1\". Permission denied").arg(QDir::toNativeSeparators(resultFile));
    return QString();
}

// Meant for a bare name, since both separators are refused as well. Empty text passes.
bool IsValidFileName(const QString& text) {
    for (const QChar c : text)
        if (QStringView(u"\\/:*?\"<>|").contains(c))
            return false;
    return true;
}

bool SameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QFileInfo fa(a), fb(b);
    if (QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath()))
        return true;
    // Resolves links, so two names for one target compare equal. Both must exist: the canonical
    // path of a missing file is empty, and two missing files would otherwise count as the same.
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return false;
}

bool IsSafeRegistryEntry(const QString& entry) {
    // The entry must already be in its cleaned form: "/data/../run.rsf" cleans to "/run.rsf" and
    // is refused, not corrected.
    if (entry.isEmpty() || !QDir::isAbsolutePath(entry) || QDir::cleanPath(entry) != entry)
        return false;
    // Controls, direction marks and separators could rewrite the questions that name it.
    if (HasHiddenCharacters(entry))
        return false;
    const QString lower = entry.toLower();
    if (!lower.endsWith(QStringLiteral(".rsf")) && !lower.endsWith(QStringLiteral(".bak")))
        return false;
    for (const QString& part : entry.split(u'/', Qt::SkipEmptyParts))
        if (part == QStringLiteral(".") || part == QStringLiteral(".."))
            return false;
    // The work copy's name is tested too, because it is derived from the entry and a link could
    // stand there just as well. The entry itself need not exist.
    return !QFileInfo(entry).isSymLink() && !QFileInfo(WorkCopyName(entry)).isSymLink();
}

} // namespace tav
