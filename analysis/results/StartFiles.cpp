#include "analysis/results/StartFiles.h"

#include "analysis/results/OpenFileRegistry.h"
#include "analysis/results/ResultPaths.h"
#include "platform/Dialogs.h"
#include "platform/Globals.h"
#include "platform/OwnFiles.h"
#include "platform/OwnLocks.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tav {

Q_LOGGING_CATEGORY(lcClose, "tav.results.close", QtInfoMsg)

void NoteLeftAtClose(const QString& file, const QString& why) {
    qCInfo(lcClose).noquote() << "listed result file left as it is, with its entry, for the next start:" << file
                              << "-" << why;
}

void NoteAtClose(const QString& text) { qCInfo(lcClose).noquote() << text; }

QString AnotherAccountsWorkCopyInto(const QString& file, uid_t workOwner) {
    if (workOwner == ::geteuid())
        return {};
    // A result file of another account's is that account's to make whole; one not
    // there yet would be made as this account's, holding another's bytes.
    struct stat rs {};
    const bool there = ::lstat(QFile::encodeName(file).constData(), &rs) == 0;
    if (there && (!S_ISREG(rs.st_mode) || rs.st_uid != ::geteuid()))
        return {};
    const QString owner = ShownName(AccountName(workOwner));
    return QStringLiteral("The work copy \"%1\" belongs to the account \"%2\", and the result file \"%3\" %4: no "
                          "file of yours is made from another account's work copy. It is left as it is; \"%2\" can "
                          "open the result file to take up its rows.")
        .arg(ShownName(WorkCopyName(file)), owner, ShownName(file),
             there ? QStringLiteral("is yours") : QStringLiteral("would be made as yours"));
}

QString WorkCopyReadFrom(const QString& file, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return QStringLiteral("Its work copy cannot be looked at: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return AnotherAccountsWorkCopyInto(file, st.st_uid);
}

namespace {

struct ListedWorkCopy {
    bool present = false; // a regular file at the work copy's name
    uid_t owner = 0;
    QString refusal;      // why it may not be made whole; empty when it may
};

// The one rule whether a listed work copy may be made whole, for starts and closes:
// below the largest work copy a result file can come from, and of one name unless
// it is this account's own (a second name may be another account's file; an own
// one is made anew under its name before it is acted on).
ListedWorkCopy CheckListedWorkCopy(const QString& file) {
    ListedWorkCopy out;
    const QString work = WorkCopyName(file);
    struct stat st {};
    if (::lstat(QFile::encodeName(work).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return out;
    out.present = true;
    out.owner = st.st_uid;
    if (st.st_size > kMaxWorkCopyBytes)
        out.refusal = TooLargeText(ShownName(work), qint64(st.st_size), kMaxWorkCopyBytes,
                                   QStringLiteral("work copy of a result file")) +
                      QStringLiteral(" \"%1\" is not made from it.").arg(ShownName(file));
    else if (st.st_nlink > 1 && st.st_uid != ::geteuid())
        // One of this account's own is made anew from its bytes before it is acted on.
        out.refusal = QStringLiteral("The work copy \"%1\" is one of %2 names (hard links) of one file of the "
                                     "account \"%4\"; \"%3\" is not made from it. Remove that name, or copy the "
                                     "file to a name of its own.")
                          .arg(ShownName(work), QString::number(qulonglong(st.st_nlink)), ShownName(file),
                               ShownName(AccountName(st.st_uid)));
    else
        out.refusal = AnotherAccountsWorkCopyInto(file, st.st_uid);
    return out;
}

} // namespace

QString OtherAccountsLinkOnTheWay(const QString& folder, QString* reached) {
    // The walk that places a folder for a start names both (one walk, both rules).
    const DataFolderPlace place = PlaceInDataFolder(folder);
    if (reached)
        *reached = place.reached.isEmpty() ? folder : place.reached;
    return place.reach == DataFolderReach::Refused ? place.why : place.otherLink;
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
        [&](const QString& file) { return MayActAtClose(file, openedThisRun); }, true, WorkCopyReadFrom);
    for (const QString& file : out.refused)
        if (!IsSafeRegistryEntry(file))
            NoteLeftAtClose(file, QStringLiteral("not a plain full name of a result file, or a link at it or its work copy"));
    for (const QString& file : out.failed)
        NoteLeftAtClose(file, QStringLiteral("its result file could not be made from its work copy"));
    for (const QString& text : out.renewed)
        NoteAtClose(text);
    // Both files stay as they are: the user learns what each holds.
    for (const QString& text : out.kept)
        Dialogs::current().messageDlg(text, MsgType::Warning, {MsgResult::Ok});
    return out;
}

QString OutsideWorkCopiesQuestion(const QList<OutsideWorkCopy>& copies) {
    // One question however many, grouped by the folder reached and the copies'
    // owner: every folder and owner a Yes acts in is named, none left to a log.
    constexpr int kNamedInGroup = 6;
    struct Group {
        QString folder, owner;
        QList<OutsideWorkCopy> copies;
        QStringList listedAs;
    };
    QList<Group> groups;
    for (const OutsideWorkCopy& c : copies) {
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const Group& g) { return g.folder == c.folder && g.owner == c.owner; });
        if (it == groups.end()) {
            groups.append({c.folder, c.owner, {}, {}});
            it = groups.end() - 1;
        }
        it->copies << c;
        const QString listedFolder = FileFolder(c.resultFile);
        if (listedFolder != c.folder && !it->listedAs.contains(listedFolder))
            it->listedAs << listedFolder;
    }
    const QString me = AccountName(::geteuid());
    const auto shown = [](const QString& path) { return ShownName(QDir::toNativeSeparators(path)); };
    QStringList lines;
    for (const Group& g : std::as_const(groups)) {
        const qsizetype n = g.copies.size();
        const QString whose = g.owner == me ? QStringLiteral("your own account \"%1\"").arg(ShownName(g.owner))
                                            : QStringLiteral("the account \"%1\"").arg(ShownName(g.owner));
        lines << QStringLiteral("    in \"%1\", %2 of %3%4")
                     .arg(shown(g.folder),
                          n == 1 ? QStringLiteral("1 work copy") : QStringLiteral("%1 work copies").arg(n), whose,
                          n <= kNamedInGroup ? QStringLiteral(":") : QStringLiteral(" (each named in the log)"));
        if (n <= kNamedInGroup)
            for (const OutsideWorkCopy& c : g.copies)
                lines << QStringLiteral("        \"%1\" for \"%2\"")
                             .arg(shown(c.folder + QLatin1Char('/') + PathFileName(c.workCopy)), shown(c.resultFile));
        for (const QString& listed : g.listedAs)
            lines << QStringLiteral("        (the folder \"%1\" of the list leads there)").arg(shown(listed));
    }
    // Joined, not filled in: a name holding "%1" must not take a later part's place.
    const bool one = copies.size() == 1;
    const QString head =
        QStringLiteral("The list of open files of the data folder \"%1\" names %2 outside that folder, whose work %3 "
                       "a program that ended without closing %4 left behind:\n")
            .arg(ShownName(QDir::toNativeSeparators(AppDir())),
                 one ? QStringLiteral("a result file") : QStringLiteral("%1 result files").arg(copies.size()),
                 one ? QStringLiteral("copy") : QStringLiteral("copies"),
                 one ? QStringLiteral("it") : QStringLiteral("them"));
    const QString tail =
        QStringLiteral("\nEvery user of the data folder can write that list. Yes makes %1 whole from %2, in %3 named "
                       "here and only from work copies of the account named there; do so only if %4 yours. No "
                       "leaves %5 as %6, and no start asks again.")
            .arg(one ? QStringLiteral("the result file") : QStringLiteral("these result files"),
                 one ? QStringLiteral("its work copy") : QStringLiteral("their work copies"),
                 groups.size() == 1 ? QStringLiteral("the folder") : QStringLiteral("the folders"),
                 one ? QStringLiteral("both are") : QStringLiteral("all of them are"),
                 one ? QStringLiteral("it") : QStringLiteral("them"),
                 one ? QStringLiteral("it is") : QStringLiteral("they are"));
    return head + lines.join(QLatin1Char('\n')) + tail;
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
            tell(QStringLiteral("The list of open files names \"%1\"; it is left as it is. %2").arg(ShownName(file), place.why));
            continue;
        }
        const ListedWorkCopy copy = CheckListedWorkCopy(file);
        if (!copy.present) {
            if (place.reach == DataFolderReach::Inside)
                allowed.insert(file); // nothing to make whole; a work copy of another kind is refused there
            continue;
        }
        // Inside: made whole unless refused. Outside: another account's link or copy is
        // told below in the words of the outside list.
        if (!copy.refusal.isEmpty() && (place.reach == DataFolderReach::Inside || copy.owner == ::geteuid())) {
            tell(copy.refusal);
            continue;
        }
        if (place.reach == DataFolderReach::Inside) {
            allowed.insert(file);
            continue;
        }
        // Outside: asked about only where the path leads through no other account's
        // link, and only for a work copy of this account's own: the result file it
        // makes would be this account's, holding another's bytes.
        OutsideWorkCopy c{file, WorkCopyName(file), place.reached, AccountName(copy.owner)};
        if (const QString& link = place.otherLink; !link.isEmpty()) {
            tell(QStringLiteral("The list of open files names \"%1\", outside the data folder; it is left as it is: "
                                "%2, and a start follows no other account's link to make a result file whole.")
                     .arg(ShownName(file), link));
            continue;
        }
        if (copy.owner != ::geteuid()) {
            tell(QStringLiteral("The list of open files names \"%1\", outside the data folder; it is left as it is: "
                                "its work copy \"%2\" belongs to the account \"%3\", and a start makes no file of "
                                "yours from another account's work copy. \"%3\" can open the result file to take "
                                "up its rows.")
                     .arg(ShownName(file), ShownName(c.folder + QLatin1Char('/') + PathFileName(c.workCopy)),
                          ShownName(c.owner)));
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
            const DataFolderPlace place = PlaceInDataFolder(FileFolder(file));
            const QString link = place.reach == DataFolderReach::Refused ? place.why : place.otherLink;
            const QString now = place.reached;
            if (!link.isEmpty() || now != c.folder) {
                tell(QStringLiteral("\"%1\" is left as it is: its folder leads elsewhere now than when you were "
                                    "asked (%2).")
                         .arg(ShownName(file), link.isEmpty() ? ShownName(now) : link));
                return false;
            }
            // A copy of another account's swapped in since is told by the compression's own check.
            const ListedWorkCopy copy = CheckListedWorkCopy(file);
            return copy.refusal.isEmpty() || copy.owner != ::geteuid();
        }
        return true;
    };
    // Decided on the work copy as the compression opens it: one that is no longer
    // this account's own (swapped in since the question) makes nothing.
    QSet<QString> asked;
    for (const OutsideWorkCopy& c : outside)
        asked.insert(c.resultFile);
    const auto checkWork = [&](const QString& file, int fd) -> QString {
        if (!asked.contains(file))
            return WorkCopyReadFrom(file, fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return QStringLiteral("Its work copy cannot be looked at: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (st.st_uid != ::geteuid())
            return QStringLiteral("It is left as it is: its work copy now belongs to the account \"%1\", not to you "
                                  "as when you were asked, and a start makes no file of yours from another account's "
                                  "work copy.")
                .arg(ShownName(AccountName(st.st_uid)));
        return {};
    };
    const ShutDownOutcome out = ShutDownResultFiles(
        registry, listSection, skipKeys, ownKeys,
        [&](const QString& file, const QString& error) { tell(ShownName(file) + QLatin1Char('\n') + error); }, {},
        {}, skipSections, mayAct, false, checkWork);
    for (const QString& text : out.renewed + out.kept)
        tell(text);
    return out;
}

} // namespace tav
