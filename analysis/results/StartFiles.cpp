#include "analysis/results/StartFiles.h"

#include "analysis/results/OpenFileRegistry.h"
#include "analysis/results/ResultPaths.h"
#include "platform/Globals.h"
#include "platform/OwnFiles.h"
#include "platform/OwnLocks.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSet>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace tav {

Q_LOGGING_CATEGORY(lcClose, "tav.results.close", QtInfoMsg)

void NoteLeftAtClose(const QString& file, const QString& why) {
    qCInfo(lcClose).noquote() << "listed result file left as it is, with its entry, for the next start:" << file
                              << "-" << why;
}

namespace {

struct ListedWorkCopy {
    bool present = false; // a regular file at the work copy's name
    uid_t owner = 0;
    QString refusal;      // why it may not be made whole; empty when it may
};

// The one rule whether a listed work copy may be made whole, for starts and closes:
// below the largest work copy a result file can come from, and of one name (a
// second name may be another account's file).
ListedWorkCopy CheckListedWorkCopy(const QString& file) {
    ListedWorkCopy out;
    const QString work = WorkCopyName(file);
    struct stat st {};
    if (::lstat(QFile::encodeName(work).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return out;
    out.present = true;
    out.owner = st.st_uid;
    if (st.st_size > kMaxWorkCopyBytes)
        out.refusal = TooLargeText(work, qint64(st.st_size), kMaxWorkCopyBytes,
                                   QStringLiteral("work copy of a result file")) +
                      QStringLiteral(" \"%1\" is not made from it.").arg(file);
    else if (st.st_nlink > 1)
        out.refusal = QStringLiteral("The work copy \"%1\" is one of %2 names (hard links) of one file, which may be "
                                     "another account's; \"%3\" is not made from it. Remove that name, or copy the "
                                     "file to a name of its own.")
                          .arg(work)
                          .arg(qulonglong(st.st_nlink))
                          .arg(file);
    return out;
}

} // namespace

QString OtherAccountsLinkOnTheWay(const QString& folder, QString* reached) {
    // Walked as the system walks it, one name at a time, each link followed by its
    // target: a link of any account but this one's and the system's is named.
    QStringList todo = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at = QStringLiteral("/");
    int links = 0;
    const auto join = [](const QString& dir, const QString& name) {
        return dir == QLatin1String("/") ? QLatin1Char('/') + name : dir + QLatin1Char('/') + name;
    };
    while (!todo.isEmpty()) {
        const QString name = todo.takeFirst();
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            at = at == QLatin1String("/") ? at : FileFolder(at);
            if (at.isEmpty())
                at = QStringLiteral("/");
            continue;
        }
        const QString next = join(at, name);
        const QByteArray path = QFile::encodeName(next);
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) {
            // Nothing further to follow: the rest is named as it reads.
            at = next;
            for (const QString& rest : todo)
                at = join(at, rest);
            todo.clear();
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            at = next;
            continue;
        }
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        target.truncate(n < 0 ? 0 : n);
        if (st.st_uid != ::geteuid() && st.st_uid != 0)
            return QStringLiteral("\"%1\" is a link of the account \"%2\" to \"%3\"")
                .arg(next, AccountName(st.st_uid), QFile::decodeName(target));
        if (++links > 40 || target.isEmpty())
            return QStringLiteral("\"%1\": too many links on the way").arg(next);
        const QString to = QFile::decodeName(target);
        if (to.startsWith(QLatin1Char('/')))
            at = QStringLiteral("/");
        todo = to.split(QLatin1Char('/'), Qt::SkipEmptyParts) + todo;
    }
    if (reached)
        *reached = at;
    return QString();
}

bool MayActAtClose(const QString& file, const QStringList& openedThisRun) {
    const auto leave = [&](const QString& why) {
        NoteLeftAtClose(file, why);
        return false;
    };
    const DataFolderPlace place = PlaceInDataFolder(FileFolder(file));
    if (place.reach == DataFolderReach::Refused)
        return leave(place.why);
    if (openedThisRun.contains(file))
        return true;
    if (place.reach != DataFolderReach::Inside)
        return leave(QStringLiteral("not opened by this program, and not inside the data folder"));
    if (const ListedWorkCopy copy = CheckListedWorkCopy(file); !copy.refusal.isEmpty())
        return leave(copy.refusal);
    return true;
}

ShutDownOutcome CloseEditorResults(const OpenFileRegistry& registry, const QStringList& openedThisRun,
                                   const std::function<void(const QString&, const QString&)>& onError) {
    ShutDownOutcome out = ShutDownResultFiles(
        registry, RegistryRole::Editor().listSection, {QStringLiteral("Tavorine1"), QStringLiteral("Tavorine2")},
        {RegistryRole::Editor().ownKey}, onError, {}, {}, {},
        [&](const QString& file) { return MayActAtClose(file, openedThisRun); }, true);
    for (const QString& file : out.refused)
        if (!IsSafeRegistryEntry(file))
            NoteLeftAtClose(file, QStringLiteral("not a plain full name of a result file, or a link at it or its work copy"));
    for (const QString& file : out.failed)
        NoteLeftAtClose(file, QStringLiteral("its result file could not be made from its work copy"));
    return out;
}

QString OutsideWorkCopiesQuestion(const QList<OutsideWorkCopy>& copies) {
    // One question however many: a member can list any number of files.
    constexpr int kShown = 20;
    QStringList lines;
    for (qsizetype i = 0; i < copies.size() && i < kShown; ++i) {
        const OutsideWorkCopy& c = copies[i];
        const QString listedFolder = FileFolder(c.resultFile);
        QString line = QStringLiteral("    %1\n        its work copy \"%2\" belongs to the account \"%3\"")
                           .arg(QDir::toNativeSeparators(c.resultFile),
                                QDir::toNativeSeparators(c.folder + QLatin1Char('/') + PathFileName(c.workCopy)), c.owner);
        if (c.folder != listedFolder)
            line += QStringLiteral(" (the folder \"%1\" leads there)").arg(QDir::toNativeSeparators(listedFolder));
        lines << line;
    }
    if (copies.size() > kShown)
        lines << QStringLiteral("    ... and %1 more (all are named in the log)").arg(copies.size() - kShown);
    const bool one = copies.size() == 1;
    return QStringLiteral("The list of open files of the data folder \"%1\" names %2 outside that folder, "
                          "whose work %3 a program that ended without closing %4 left behind:\n%5\n"
                          "Every user of the data folder can write that list. Make %6 whole from %7 now only if "
                          "%8 yours (Yes). No leaves %9 as %10 %11, and no start asks again.")
        .arg(QDir::toNativeSeparators(AppDir()),
             one ? QStringLiteral("a result file") : QStringLiteral("%1 result files").arg(copies.size()),
             one ? QStringLiteral("copy") : QStringLiteral("copies"), one ? QStringLiteral("it") : QStringLiteral("them"),
             lines.join(QLatin1Char('\n')), one ? QStringLiteral("the result file") : QStringLiteral("these result files"),
             one ? QStringLiteral("its work copy") : QStringLiteral("their work copies"),
             one ? QStringLiteral("both are") : QStringLiteral("all of them are"),
             one ? QStringLiteral("it") : QStringLiteral("them"), one ? QStringLiteral("it") : QStringLiteral("they"),
             one ? QStringLiteral("is") : QStringLiteral("are"));
}

QString RegistryUnreadableText(const QString& why) {
    return QStringLiteral("%1\nThe result files a program left open in this data folder are left as they are "
                          "until a start can read that list.")
        .arg(why);
}

ShutDownOutcome CloseListedAtStart(const OpenFileRegistry& registry, const IniFile& listed,
                                   const QString& listSection, const QStringList& skipKeys,
                                   const QStringList& ownKeys, const QStringList& skipSections,
                                   const StartListedHandling& handling, QStringList* declined) {
    const auto tell = [&](const QString& text) {
        if (handling.problem)
            handling.problem(text);
    };
    QStringList inUse;
    for (const QString& key : skipKeys)
        if (const QString v = listed.ReadString(kActiveFilesSection, key, QString()); !v.isEmpty())
            inUse << v;
    for (const QString& section : skipSections)
        inUse << OpenFileRegistry::ListedFiles(listed, section);
    QSet<QString> allowed;
    QList<OutsideWorkCopy> outside;
    for (const QString& file : OpenFileRegistry::ListedFiles(listed, listSection)) {
        if (!IsSafeRegistryEntry(file) || inUse.contains(file, Qt::CaseInsensitive))
            continue; // left alone by the shut-down's own rules
        const DataFolderPlace place = PlaceInDataFolder(FileFolder(file));
        if (place.reach == DataFolderReach::Missing)
            continue;
        if (place.reach == DataFolderReach::Refused) {
            tell(QStringLiteral("The list of open files names \"%1\"; it is left as it is. %2").arg(file, place.why));
            continue;
        }
        const ListedWorkCopy copy = CheckListedWorkCopy(file);
        if (!copy.present) {
            if (place.reach == DataFolderReach::Inside)
                allowed.insert(file); // nothing to make whole; a work copy of another kind is refused there
            continue;
        }
        if (!copy.refusal.isEmpty()) {
            tell(copy.refusal);
            continue;
        }
        if (place.reach == DataFolderReach::Inside) {
            allowed.insert(file);
            continue;
        }
        // Outside: asked about only where the path leads through no other account's
        // link, and the question names the folder reached and whose the work copy is.
        OutsideWorkCopy c{file, WorkCopyName(file), QString(), AccountName(copy.owner)};
        if (const QString link = OtherAccountsLinkOnTheWay(FileFolder(file), &c.folder); !link.isEmpty()) {
            tell(QStringLiteral("The list of open files names \"%1\", outside the data folder; it is left as it is: "
                                "%2, and a start follows no other account's link to make a result file whole.")
                     .arg(file, link));
            continue;
        }
        outside << c;
    }
    if (!outside.isEmpty()) {
        for (const OutsideWorkCopy& c : outside)
            qCInfo(lcClose).noquote() << "work copy listed outside the data folder:" << c.workCopy << "in" << c.folder
                                      << "of the account" << c.owner;
        const bool yes = handling.askOutside && handling.askOutside(OutsideWorkCopiesQuestion(outside));
        for (const OutsideWorkCopy& c : outside) {
            if (yes)
                allowed.insert(c.resultFile);
            else if (declined)
                *declined << c.resultFile;
        }
    }
    // Decided again as each is made whole: a folder that leads elsewhere now than
    // when the user was asked is not acted on.
    const auto mayAct = [&](const QString& file) {
        if (!allowed.contains(file))
            return false;
        for (const OutsideWorkCopy& c : outside) {
            if (c.resultFile != file)
                continue;
            QString now;
            const QString link = OtherAccountsLinkOnTheWay(FileFolder(file), &now);
            if (!link.isEmpty() || now != c.folder) {
                tell(QStringLiteral("\"%1\" is left as it is: its folder leads elsewhere now than when you were "
                                    "asked (%2).")
                         .arg(file, link.isEmpty() ? now : link));
                return false;
            }
            return CheckListedWorkCopy(file).refusal.isEmpty();
        }
        return true;
    };
    return ShutDownResultFiles(
        registry, listSection, skipKeys, ownKeys,
        [&](const QString& file, const QString& error) { tell(file + QLatin1Char('\n') + error); }, {}, {},
        skipSections, mayAct);
}

} // namespace tav
