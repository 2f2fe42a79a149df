/*
 * Turns stored Windows-style paths into ones the disk knows, makes folders, and checks or displays
 * names from outside. JoinPath unifies the separators with SlashPath, then ResolvePathCase returns
 * the path as written if it exists or has resolveCase match it component by component. StaysInside
 * uses the same steps and then also follows links, and ChildPath joins only what it accepts.
 * Nothing is kept between calls, so a result reflects the disk at that moment.
 */
#include "platform/Paths.h"

#include "platform/Globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tav {
namespace {

bool hasDrive(const QString& p) {
    return p.size() >= 2 && p[1] == QLatin1Char(':') && p[0].isLetter();
}

// Compares text only, so both paths must already be clean and absolute. The prefix ends in a
// separator so that "/data2/x" does not count as inside "/data"; the root "/" has one already and
// gets no second.
bool isInsideOrSame(const QString& path, const QString& folder) {
    if (path == folder)
        return true;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

} // namespace

QString SlashPath(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

namespace {

QString resolveCase(const QString& path);

} // namespace

QString ResolvePathCase(const QString& path) {
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    // A folder named with its trailing separator keeps it, found or not, so a
    // name appended to it stays inside it.
    QString resolved = resolveCase(path);
    if (path.endsWith(QLatin1Char('/')) && !resolved.endsWith(QLatin1Char('/')))
        resolved += QLatin1Char('/');
    return resolved;
}

namespace {

// Walks down from the root, or from the current folder for a relative path, adding one component
// to cur at a time. With only /data/Methods on disk, "/data/methods/zn.lib" keeps "/data", takes
// "Methods" from the listing, finds no match for "zn.lib" and returns "/data/Methods/zn.lib".
// cleanPath drops a trailing separator, which ResolvePathCase puts back.
QString resolveCase(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const bool absolute = clean.startsWith(QLatin1Char('/'));
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString cur = absolute ? QStringLiteral("/") : QString();
    auto join = [](const QString& base, const QString& part) {
        if (base.isEmpty())
            return part;
        return base.endsWith(QLatin1Char('/')) ? base + part : base + QLatin1Char('/') + part;
    };
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        QString next = join(cur, part);
        if (!QFileInfo::exists(next) && part != QLatin1String("..") && part != QLatin1String(".")) {
            const QDir dir(cur.isEmpty() ? QStringLiteral(".") : cur);
            // Sorted by name, so that among several entries differing only in case the same one is
            // chosen whatever order the disk returns.
            const QStringList entries =
                dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            QString found;
            for (const QString& e : entries)
                if (e.compare(part, Qt::CaseInsensitive) == 0) {
                    found = e;
                    break;
                }
            if (found.isEmpty()) {
                // Nothing below can exist: keep the rest as written.
                for (qsizetype k = i; k < parts.size(); ++k)
                    cur = join(cur, parts[k]);
                return cur;
            }
            next = join(cur, found);
        }
        cur = next;
    }
    return cur;
}

} // namespace

QString JoinPath(const QString& folder, const QString& relative) {
    QString rel = SlashPath(relative);
    // A stored "\Methods\Zn.mef" means a place below folder, not below the root, so its leading
    // separators go. An empty folder gets no separator added, or the relative name would start at
    // the root.
    while (rel.startsWith(QLatin1Char('/')))
        rel.remove(0, 1);
    QString base = SlashPath(folder);
    if (rel.isEmpty())
        return base;
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return ResolvePathCase(base + rel);
}

QString AppPath(const QString& tail) { return JoinPath(AppDir(), tail); }

QString MakeFolder(const QString& folder) {
    if (folder.isEmpty())
        return QString();
    const QString clean = QDir::cleanPath(QDir(SlashPath(folder)).absolutePath());
    if (QFileInfo(clean).isDir())
        return QString();
    // Level by level, so the message names the level that failed and why.
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString cur;
    for (const QString& part : parts) {
        cur += QLatin1Char('/') + part;
        const QFileInfo fi(cur);
        if (fi.isDir())
            continue;
        QString reason;
        // isSymLink catches a link whose target is missing: exists() is false for it, yet the name
        // is taken. A failed mkdir is no error if the folder stands there afterwards, as when
        // another program made it in between; a new QFileInfo looks again because fi may keep what
        // it read first.
        if (fi.exists() || fi.isSymLink())
            reason = QStringLiteral("A file of that name is in the way.");
        else if (::mkdir(QFile::encodeName(cur).constData(), 0777) != 0 && !QFileInfo(cur).isDir())
            reason = QString::fromLocal8Bit(std::strerror(errno)) + QLatin1Char('.');
        if (reason.isEmpty())
            continue;
        if (cur != clean)
            reason = QStringLiteral("\"%1\": %2").arg(QDir::toNativeSeparators(cur), reason);
        return QStringLiteral("Cannot create folder \"%1\". %2").arg(QDir::toNativeSeparators(clean), reason);
    }
    return QString();
}

QString PathFileName(const QString& path) {
    const QString p = SlashPath(path);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

bool IsPlainFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 32 ||
            c.unicode() == 127)
            return false;
    return true;
}

namespace {

// Surrogates get here only unpaired, since forEachCodePoint joins the pairs.
bool hidden(char32_t c) {
    if (c == 0x200C || c == 0x200D) // the joiners: emoji sequences and scripts need them
        return false;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Calls f with each code point of name (a lone surrogate as itself) until f returns false.
template <class F> void forEachCodePoint(const QString& name, F f) {
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        }
        if (!f(c))
            return;
    }
}

} // namespace

QString ShownName(const QString& name) {
    if (!HasHiddenCharacters(name))
        return name;
    QString out;
    out.reserve(name.size() + 16);
    // A line feed comes out as "<U+000A>": its hex digit is put in upper case and padded to four
    // places.
    forEachCodePoint(name, [&](char32_t c) {
        if (hidden(c))
            out += QStringLiteral("<U+%1>").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        else
            out += QString::fromUcs4(&c, 1);
        return true;
    });
    return out;
}

bool HasHiddenCharacters(const QString& name) {
    bool found = false;
    forEachCodePoint(name, [&](char32_t c) { return !(found = hidden(c)); });
    return found;
}

bool StaysInside(const QString& folder, const QString& name) {
    const QString rel = SlashPath(name);
    // A zero character is refused because the system's calls end a path there and would see a
    // shorter name than the one checked.
    if (rel.trimmed().isEmpty() || rel.startsWith(QLatin1Char('/')) || hasDrive(rel) || rel.contains(QChar(0)))
        return false;
    const QString base = QDir::cleanPath(QDir(ResolvePathCase(SlashPath(folder))).absolutePath());
    // Lexically first (".." leading out), then with the spelling the path resolves to.
    if (!isInsideOrSame(QDir::cleanPath(base + QLatin1Char('/') + rel), base))
        return false;
    // A name such as "a/.." resolves to the folder itself and not to something in it, so equality
    // with base is refused too.
    const QString joined = QDir::cleanPath(QDir(JoinPath(base, rel)).absolutePath());
    if (joined == base || !isInsideOrSame(joined, base))
        return false;
    // A link on the way may lead elsewhere: the deepest existing part of the path
    // must really lie inside the folder.
    const QString realBase = QFileInfo(base).canonicalFilePath();
    if (realBase.isEmpty())
        return true; // the folder does not exist yet: nothing can link out of it
    // Climbs from the full path until something exists. With /data/new a link to /other and
    // nothing below it, "new/x.mef" misses at /data/new/x.mef, then finds /data/new, whose real
    // path /other is not inside, so the answer is false. Reaching base means that no component
    // exists yet.
    QString probe = joined;
    while (probe != base && isInsideOrSame(probe, base)) {
        const QFileInfo fi(probe);
        if (fi.exists() || fi.isSymLink()) {
            // Compared with realBase and not base, because the folder itself may be reached
            // through a link.
            const QString real = fi.canonicalFilePath(); // empty for a dangling link
            return !real.isEmpty() && isInsideOrSame(real, realBase);
        }
        probe = fi.path();
    }
    return true;
}

QString ChildPath(const QString& folder, const QString& name) {
    return StaysInside(folder, name) ? JoinPath(folder, name) : QString();
}

} // namespace tav
