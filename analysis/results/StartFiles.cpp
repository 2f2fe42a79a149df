#include "analysis/results/StartFiles.h"

#include "analysis/results/OpenFileRegistry.h"
#include "analysis/results/ResultPaths.h"
#include "platform/Globals.h"
#include "platform/OwnFiles.h"
#include "platform/OwnLocks.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSet>

#include <sys/stat.h>

namespace tav {

Q_LOGGING_CATEGORY(lcClose, "tav.results.close", QtInfoMsg)

bool MayActAtClose(const QString& file, const QStringList& openedThisRun) {
    const auto leave = [&](const QString& why) {
        qCInfo(lcClose).noquote() << "listed result file left as it is, with its entry, for the next start:" << file
                                  << "-" << why;
        return false;
    };
    const DataFolderPlace place = PlaceInDataFolder(FileFolder(file));
    if (place.reach == DataFolderReach::Refused)
        return leave(place.why);
    if (openedThisRun.contains(file))
        return true;
    if (place.reach != DataFolderReach::Inside)
        return leave(QStringLiteral("not opened by this program, and not inside the data folder"));
    struct stat st {};
    const QByteArray work = QFile::encodeName(WorkCopyName(file));
    if (::lstat(work.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (st.st_size > kMaxWorkCopyBytes)
            return leave(TooLargeText(WorkCopyName(file), qint64(st.st_size), kMaxWorkCopyBytes,
                                      QStringLiteral("work copy of a result file")));
        if (st.st_nlink > 1)
            return leave(QStringLiteral("its work copy has %1 names (hard links)").arg(qulonglong(st.st_nlink)));
    }
    return true;
}

ShutDownOutcome CloseEditorResults(const OpenFileRegistry& registry, const QStringList& openedThisRun,
                                   const std::function<void(const QString&, const QString&)>& onError) {
    return ShutDownResultFiles(
        registry, RegistryRole::Editor().listSection, {QStringLiteral("Tavorine1"), QStringLiteral("Tavorine2")},
        {RegistryRole::Editor().ownKey}, onError, {}, {}, {},
        [&](const QString& file) { return MayActAtClose(file, openedThisRun); }, true);
}

QString OutsideWorkCopyQuestion(const QString& resultFile, const QString& workCopy) {
    return QStringLiteral("The list of open files of the data folder \"%1\" names a result file outside that "
                          "folder:\n    %2\nA program that ended without closing it left its work copy:\n    %3\n"
                          "Every user of the data folder can write that list. Make the result file whole from the "
                          "work copy now only if both are yours (Yes). No leaves them as they are, and no start asks "
                          "again.")
        .arg(QDir::toNativeSeparators(AppDir()), QDir::toNativeSeparators(resultFile),
             QDir::toNativeSeparators(workCopy));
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
    for (const QString& file : OpenFileRegistry::ListedFiles(listed, listSection)) {
        if (!IsSafeRegistryEntry(file) || inUse.contains(file, Qt::CaseInsensitive))
            continue; // left alone by the shut-down's own rules
        const QString work = WorkCopyName(file);
        const DataFolderPlace place = PlaceInDataFolder(FileFolder(file));
        if (place.reach == DataFolderReach::Missing)
            continue;
        if (place.reach == DataFolderReach::Refused) {
            tell(QStringLiteral("The list of open files names \"%1\"; it is left as it is. %2").arg(file, place.why));
            continue;
        }
        struct stat st {};
        if (::lstat(QFile::encodeName(work).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
            if (place.reach == DataFolderReach::Inside)
                allowed.insert(file); // nothing to make whole; a work copy of another kind is refused there
            continue;
        }
        if (st.st_size > kMaxWorkCopyBytes) {
            tell(TooLargeText(work, qint64(st.st_size), kMaxWorkCopyBytes,
                              QStringLiteral("work copy of a result file")) +
                 QStringLiteral(" \"%1\" is not made from it.").arg(file));
            continue;
        }
        if (st.st_nlink > 1) {
            tell(QStringLiteral("The work copy \"%1\" is one of %2 names (hard links) of one file, which may be "
                                "another account's; \"%3\" is not made from it. Remove that name, or copy the "
                                "file to a name of its own.")
                     .arg(work)
                     .arg(qulonglong(st.st_nlink))
                     .arg(file));
            continue;
        }
        if (place.reach == DataFolderReach::Inside) {
            allowed.insert(file);
        } else if (handling.askOutside && handling.askOutside(OutsideWorkCopyQuestion(file, work))) {
            allowed.insert(file);
        } else if (declined) {
            *declined << file;
        }
    }
    return ShutDownResultFiles(
        registry, listSection, skipKeys, ownKeys,
        [&](const QString& file, const QString& error) { tell(file + QLatin1Char('\n') + error); }, {}, {},
        skipSections, [&](const QString& file) { return allowed.contains(file); });
}

} // namespace tav
