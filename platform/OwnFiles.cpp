#include "platform/OwnFiles.h"

#include "platform/Globals.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tav {
namespace {

// The kernel's own limit of links met on one path.
constexpr int kMaxLinks = 40;

QString accountName(uid_t uid) {
    passwd pw{};
    passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("#%1").arg(uid);
}

QByteArray linkTarget(const QByteArray& link) {
    QByteArray buf(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link.constData(), buf.data(), size_t(buf.size()));
    return n < 0 ? QByteArray() : buf.left(n);
}

bool insideOrSame(const QByteArray& path, const QByteArray& folder) {
    return path == folder || (path.startsWith(folder) && (folder.endsWith('/') || path.at(folder.size()) == '/'));
}

// Whose links in the folder are followed besides the account's own. In the data
// folder and below it, the data folder's owner: a subfolder made by one of the
// users (who then owns it) must not make that user's links trusted there.
uid_t trustedOwner(const QByteArray& folder, const struct stat& folderStat) {
    const QByteArray data = QFile::encodeName(AppDir().isEmpty() ? QDir::currentPath() : AppDir());
    char real[PATH_MAX];
    struct stat dataStat {};
    if (::realpath(folder.constData(), real) && ::stat(data.constData(), &dataStat) == 0) {
        char realData[PATH_MAX];
        if (::realpath(data.constData(), realData) && insideOrSame(QByteArray(real), QByteArray(realData)))
            return dataStat.st_uid;
    }
    return folderStat.st_uid;
}

// Walks path component by component as the kernel resolves it: lstat of each
// prefix follows the links before it, which were checked already.
QString problem(const QByteArray& path, int& links) {
    const QList<QByteArray> parts = path.split('/');
    QByteArray prefix;
    for (const QByteArray& part : parts) {
        if (part.isEmpty() || part == ".")
            continue;
        const QByteArray parent = prefix.isEmpty() ? QByteArray("/") : prefix;
        prefix += '/' + part;
        struct stat st {};
        if (::lstat(prefix.constData(), &st) != 0)
            return {}; // missing: nothing further can be a link; the open reports other errors
        if (!S_ISLNK(st.st_mode))
            continue;
        if (++links > kMaxLinks)
            return QStringLiteral("\"%1\": too many levels of links.").arg(QFile::decodeName(path));
        struct stat dir {};
        if (::stat(parent.constData(), &dir) != 0)
            return {};
        const QByteArray target = linkTarget(prefix);
        if (st.st_uid != ::geteuid() && st.st_uid != trustedOwner(parent, dir))
            return QStringLiteral("\"%1\" is a link of the account \"%2\" to \"%3\". In a shared folder only links of "
                                  "your own account or of the folder's owner are followed; the file is not used. "
                                  "Remove the link (or ask \"%2\" to).")
                .arg(QFile::decodeName(prefix), accountName(st.st_uid), QFile::decodeName(target));
        // Followed: what it leads to is held to the same rule.
        if (!target.isEmpty()) {
            const QString deeper = problem(target.startsWith('/') ? target : parent + '/' + target, links);
            if (!deeper.isEmpty())
                return deeper;
        }
    }
    return {};
}

} // namespace

QString ForeignLinkProblem(const QString& path) {
    if (path.isEmpty())
        return {};
    int links = 0;
    return problem(QFile::encodeName(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path)),
                   links);
}

void RefuseForeignLink(const QString& path) {
    const QString why = ForeignLinkProblem(path);
    if (!why.isEmpty())
        throw ForeignLinkError(why);
}

QString ForeignLinkProblems(const QString& folder, const QStringList& names) {
    QStringList out;
    const QDir dir(folder);
    for (const QString& name : names) {
        const QString why = ForeignLinkProblem(dir.filePath(name));
        if (!why.isEmpty() && !out.contains(why))
            out << why;
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace tav
