#include "analysis/results/LeftoverFiles.h"

#include "analysis/results/Bzip2File.h"
#include "analysis/results/OpenFileRegistry.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/StartFiles.h"
#include "platform/OwnFiles.h"
#include "platform/Paths.h"
#include "records/StreamRec.h"
#include "records/VersionConvert.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tav {

namespace {

// Takes what an expansion writes and compares it with a file as it goes; stops the
// expansion at the first difference.
class SameBytes : public QIODevice {
public:
    explicit SameBytes(QIODevice& reference) : reference_(reference) {}
    bool same() const { return same_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override {
        buf_.resize(size_t(len));
        if (reference_.read(buf_.data(), len) != len || std::memcmp(buf_.data(), data, size_t(len)) != 0) {
            same_ = false;
            return -1;
        }
        return len;
    }

private:
    QIODevice& reference_;
    std::vector<char> buf_;
    bool same_ = true;
};

} // namespace

bool ResultFileHoldsWorkCopy(const QString& resultFile, const QString& workCopy) {
    OwnFile in(resultFile), work(workCopy);
    try {
        if (!in.open(QIODevice::ReadOnly) || !work.open(QIODevice::ReadOnly))
            return false;
    } catch (const ForeignLinkError&) {
        // Not through another account's link: the compression that follows refuses it by name.
        return false;
    }
    SameBytes cmp(work);
    cmp.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    try {
        BzExpand(in, cmp);
    } catch (...) {
        return false;
    }
    return cmp.same() && work.atEnd();
}

// ------------------------------------------------------------------ work copies

namespace {

// The work copies this process holds, by file: a second hold in the same process
// would conflict with the first (flock() locks belong to the open file, not to
// the process).
struct OwnHolds {
    std::mutex mutex;
    std::map<std::pair<quint64, quint64>, int> count;
};

OwnHolds& ownHolds() {
    // Never destroyed: a hold that ends at the program's exit (one kept by a
    // static object) still finds its count.
    static OwnHolds* h = new OwnHolds;
    return *h;
}

bool heldHere(quint64 dev, quint64 ino) {
    OwnHolds& h = ownHolds();
    std::lock_guard lock(h.mutex);
    return h.count.count({dev, ino}) > 0;
}

void countHold(quint64 dev, quint64 ino, int by) {
    OwnHolds& h = ownHolds();
    std::lock_guard lock(h.mutex);
    auto& n = h.count[{dev, ino}];
    n += by;
    if (n <= 0)
        h.count.erase({dev, ino});
}

std::atomic<WorkCopyLockCall> testLockCall{nullptr};

WorkCopyLockCall lockCall() {
    const WorkCopyLockCall call = testLockCall.load();
    return call ? call : &::flock;
}

} // namespace

void SetWorkCopyLockCall(WorkCopyLockCall call) { testLockCall.store(call); }

bool RemoveAgedLeftover(int dir, const QByteArray& name, qint64 minAgeMs,
                        const std::function<bool(int fd, const struct stat& st)>& also) {
    struct stat byName {};
    if (::fstatat(dir, name.constData(), &byName, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(byName.st_mode) ||
        byName.st_nlink != 1)
        return false;
    // For writing, without following a link or blocking: a network file system
    // locks exclusively only a file open so. One this account cannot write is
    // another account's private file: its own start removes it.
    const int fd = ::openat(dir, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool same = ::fstat(fd, &st) == 0 && st.st_dev == byName.st_dev && st.st_ino == byName.st_ino &&
                      S_ISREG(st.st_mode) && st.st_nlink == 1;
    const qint64 modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    bool removed = false;
    // A program still writing holds it; so does one that just began.
    if (same && QDateTime::currentMSecsSinceEpoch() - modifiedMs >= minAgeMs &&
        lockCall()(fd, LOCK_EX | LOCK_NB) == 0 && (!also || also(fd, st))) {
        struct stat now {};
        // Still the file looked at (not swapped for another under the name).
        if (::fstatat(dir, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino)
            removed = ::unlinkat(dir, name.constData(), 0) == 0;
    }
    ::close(fd);
    return removed;
}

WorkCopyHold::~WorkCopyHold() { Release(); }

void WorkCopyHold::Release() {
    if (counted_)
        countHold(dev_, ino_, -1);
    if (fd_ >= 0)
        ::close(fd_); // lets the lock go
    if (folderFd_ >= 0)
        ::close(folderFd_);
    fd_ = folderFd_ = -1;
    counted_ = false;
    path_.clear();
    dev_ = ino_ = 0;
}

bool WorkCopyHold::StillAtName() const {
    struct stat st {};
    return Holds() && ::stat(QFile::encodeName(path_).constData(), &st) == 0 && quint64(st.st_dev) == dev_ &&
           quint64(st.st_ino) == ino_;
}

WorkCopyHold::Take WorkCopyHold::Acquire(const QString& workCopy, QString* holder) {
    Release();
    // The name may be replaced while it is locked (a load renames a fresh expansion
    // over it): what is held must be what the name names afterwards.
    for (int tries = 0; tries < 10; ++tries) {
        QString why;
        int fd = -1;
        try {
            // Never made here: a work copy that is gone stays gone.
            fd = OpenOwnFd(workCopy, O_RDWR, 0, &why);
            if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
                fd = OpenOwnFd(workCopy, O_RDONLY, 0, &why); // a local lock still holds on it
            if (fd < 0 && errno == EMLINK) {
                // A second name on a work copy this program holds does not make it
                // another's: its own close still takes it up. Any other stays refused.
                const QString refused = why;
                fd = OpenOwnFd(workCopy, O_RDONLY, 0, &why);
                struct stat st {};
                if (fd >= 0 && (::fstat(fd, &st) != 0 || !heldHere(quint64(st.st_dev), quint64(st.st_ino)))) {
                    ::close(fd);
                    fd = -1;
                    why = refused;
                    errno = EMLINK;
                }
            }
        } catch (const ForeignLinkError& e) {
            if (holder)
                *holder = e.text();
            return Take::Failed;
        }
        if (fd < 0) {
            if (errno == ENOENT)
                return Take::Missing;
            if (holder)
                *holder = why;
            return Take::Failed;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return Take::Failed;
        }
        const quint64 dev = quint64(st.st_dev), ino = quint64(st.st_ino);
        if (heldHere(dev, ino)) {
            ::close(fd);
            countHold(dev, ino, 1);
            counted_ = true;
            dev_ = dev;
            ino_ = ino;
            path_ = workCopy;
            return Take::Ours;
        }
        if (lockCall()(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            if (holder)
                *holder = err == EWOULDBLOCK
                              ? LockHolderOf(fd)
                              : QStringLiteral("its work copy \"%1\" cannot be locked (%2), so whether a running "
                                               "program has it open cannot be told")
                                    .arg(workCopy, QString::fromLocal8Bit(std::strerror(err)));
            ::close(fd);
            return err == EWOULDBLOCK ? Take::HeldElsewhere : Take::Failed;
        }
        struct stat now {};
        if (::stat(QFile::encodeName(workCopy).constData(), &now) == 0 && quint64(now.st_dev) == dev &&
            quint64(now.st_ino) == ino)
            return keep(fd, dev, ino, workCopy);
        ::close(fd);
    }
    return Take::Failed;
}

WorkCopyHold::Take WorkCopyHold::Adopt(const QString& workCopy, int fd, QString* holder) {
    Release();
    const int own = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    struct stat st {};
    if (own < 0 || ::fstat(own, &st) != 0) {
        if (own >= 0)
            ::close(own);
        if (holder)
            *holder = QString::fromLocal8Bit(std::strerror(errno));
        return Take::Failed;
    }
    const quint64 dev = quint64(st.st_dev), ino = quint64(st.st_ino);
    if (!heldHere(dev, ino) && lockCall()(own, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (holder)
            *holder = err == EWOULDBLOCK ? LockHolderOf(own) : QString::fromLocal8Bit(std::strerror(err));
        ::close(own);
        return err == EWOULDBLOCK ? Take::HeldElsewhere : Take::Failed;
    }
    return keep(own, dev, ino, workCopy);
}

WorkCopyHold::Take WorkCopyHold::keep(int fd, quint64 dev, quint64 ino, const QString& workCopy) {
    fd_ = fd;
    dev_ = dev;
    ino_ = ino;
    path_ = workCopy;
    // Only the folder the held file is in now.
    const QFileInfo at(workCopy);
    folderFd_ = ::open(QFile::encodeName(at.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat there {};
    if (folderFd_ >= 0 && (::fstatat(folderFd_, QFile::encodeName(at.fileName()).constData(), &there,
                                     AT_SYMLINK_NOFOLLOW) != 0 ||
                           quint64(there.st_dev) != dev || quint64(there.st_ino) != ino)) {
        ::close(folderFd_);
        folderFd_ = -1;
    }
    countHold(dev, ino, 1);
    counted_ = true;
    return Take::Held;
}

qint64 ResultRowCount(qint64 fileSize) {
    return fileSize < ResultHeaderSize ? 0 : (fileSize - ResultHeaderSize) / TResPointRec::Size;
}

LinkedWorkCopy RenewLinkedWorkCopy(const QString& workCopy) {
    LinkedWorkCopy out;
    int fd = -1;
    try {
        fd = OpenOwnFd(workCopy, O_RDONLY);
    } catch (const ForeignLinkError&) {
        return out; // refused by name wherever it is taken up
    }
    if (fd < 0)
        return out;
    struct Closing {
        int fd;
        ~Closing() { ::close(fd); }
    } closing{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < 2)
        return out;
    // A larger one is refused for its size wherever it is taken up.
    if (st.st_size > kMaxWorkCopyBytes)
        return out;
    const QString shown = ShownName(workCopy);
    const QString names = QString::number(qulonglong(st.st_nlink));
    if (st.st_uid != ::geteuid()) {
        out.state = LinkedWorkCopy::Refused;
        out.text = QStringLiteral("The work copy \"%1\" is one of %2 names (hard links) of one file of the account "
                                  "\"%3\"; it is left as it is. Remove that name, or copy the file to a name of "
                                  "its own.")
                       .arg(shown, names, ShownName(AccountName(st.st_uid)));
        return out;
    }
    // One this program or a running one holds is theirs to renew.
    if (heldHere(quint64(st.st_dev), quint64(st.st_ino)) || lockCall()(fd, LOCK_EX | LOCK_NB) != 0)
        return out;
    QString why;
    const int made = RenewOwnFile(workCopy, fd, kOwnInPlaceMode, &why);
    if (made < 0) {
        out.state = LinkedWorkCopy::Refused;
        out.text = QStringLiteral("The work copy \"%1\" is one of %2 names (hard links) of one file, and a fresh "
                                  "copy of your own cannot be made in its place: %3. It is left as it is.")
                       .arg(shown, names, why);
        return out;
    }
    ::close(made); // its lock goes with it; the caller holds it as any other
    const qint64 rows = ResultRowCount(qint64(st.st_size));
    out.state = LinkedWorkCopy::Renewed;
    out.text = QStringLiteral("The work copy \"%1\" had a second name (a hard link, %2 names in all), which may be "
                              "another account's, so it is never written through. A fresh work copy of your own "
                              "was made from its bytes under the same name, holding %3; the other name keeps "
                              "its file as it was.")
                   .arg(shown, names,
                        rows == 0   ? QStringLiteral("its %1 bytes (no whole row)").arg(qint64(st.st_size))
                        : rows == 1 ? QStringLiteral("its one row")
                                    : QStringLiteral("all %1 rows").arg(rows));
    return out;
}

WorkCopyUse WorkCopyUser(const QString& workCopy) {
    WorkCopyHold probe;
    QString who;
    switch (probe.Acquire(workCopy, &who)) {
    case WorkCopyHold::Take::Held:
        return {WorkCopyUse::Free, {}};
    case WorkCopyHold::Take::Ours:
        return {WorkCopyUse::Ours, QStringLiteral("this program")};
    case WorkCopyHold::Take::HeldElsewhere:
        return {WorkCopyUse::Elsewhere, who};
    case WorkCopyHold::Take::Missing:
        return {WorkCopyUse::Missing, {}};
    case WorkCopyHold::Take::Failed:
        break;
    }
    return {WorkCopyUse::Unusable, who};
}

// ------------------------------------------------------------------ temporaries

bool IsLeftoverTemporaryName(const QString& fileName) {
    if (!IsOwnSaveTemporaryName(fileName) || fileName.size() <= 9)
        return false;
    // Only a save of a kind the programs keep in these folders (a user's
    // ".~abc123.report.pdf" is no temporary of theirs), or one the save cut to fit.
    static const QRegularExpression ours(
        QStringLiteral("\\.(rsf|~rsf|bak|lib|ini|mef|sqf|ckf|lst|vew|txt|csv|spare)$|^\\.~[A-Za-z0-9]{6}\\.Dilutor[0-9]+\\.pos$"),
        QRegularExpression::CaseInsensitiveOption);
    if (ours.match(fileName).hasMatch())
        return true;
    // The save cuts a long name at a letter's start, up to three bytes short of the
    // limit (a four-byte letter that would not fit). What is cut is the end of one
    // of our names: a whole ending that none of ours begins with (a user's ".pdf")
    // was never cut there.
    const qsizetype bytes = QFile::encodeName(fileName).size();
    if (bytes < 252 || bytes > 255)
        return false;
    static const QRegularExpression ending(QStringLiteral("\\.([^.]{1,8})$"));
    const QRegularExpressionMatch m = ending.match(fileName);
    if (!m.hasMatch())
        return true;
    static const QStringList kOurEndings = {
        QStringLiteral("rsf"), QStringLiteral("~rsf"), QStringLiteral("bak"), QStringLiteral("lib"),
        QStringLiteral("ini"), QStringLiteral("mef"), QStringLiteral("sqf"), QStringLiteral("ckf"),
        QStringLiteral("lst"), QStringLiteral("vew"), QStringLiteral("txt"), QStringLiteral("csv"),
        QStringLiteral("spare"), QStringLiteral("kept"), QStringLiteral("pos")};
    const QString cutEnding = m.captured(1).toLower();
    return std::any_of(kOurEndings.begin(), kOurEndings.end(),
                       [&](const QString& e) { return e.startsWith(cutEnding); });
}

bool LooksLikeOlderTemporaryName(const QString& fileName) {
    static const QRegularExpression older(
        QStringLiteral("^[^/\\\\]+\\.(rsf|~rsf|bak|lib|ini|mef|sqf|ckf|lst|vew|txt|csv)\\.[A-Za-z0-9]{6}$"),
        QRegularExpression::CaseInsensitiveOption);
    return older.match(fileName).hasMatch();
}

namespace {

struct FolderFd {
    int fd = -1;
    ~FolderFd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The names in an open folder (read on a handle of its own, so dir stays where it is).
QList<QByteArray> namesIn(int dir) {
    QList<QByteArray> names;
    const int own = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0)
        return names;
    DIR* d = ::fdopendir(own);
    if (!d) {
        ::close(own);
        return names;
    }
    while (const dirent* e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(d);
    return names;
}

} // namespace

LeftoverTidy TidyLeftoverTemporaries(const QStringList& folders, qint64 minAgeMs) {
    LeftoverTidy out;
    QSet<QPair<quint64, quint64>> seen;
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        FolderFd dir;
        const DataFolderPlace place = PlaceInDataFolder(folder, &dir.fd);
        if (place.reach == DataFolderReach::Outside) {
            if (!out.outside.contains(folder))
                out.outside << folder;
            continue;
        }
        if (place.reach == DataFolderReach::Refused) {
            if (!out.refused.contains(place.why))
                out.refused << place.why;
            continue;
        }
        struct stat st {};
        if (place.reach != DataFolderReach::Inside || ::fstat(dir.fd, &st) != 0)
            continue;
        if (seen.contains({quint64(st.st_dev), quint64(st.st_ino)}))
            continue;
        seen.insert({quint64(st.st_dev), quint64(st.st_ino)});
        const QString shownFolder = folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
        for (const QByteArray& raw : namesIn(dir.fd)) {
            const QString name = QFile::decodeName(raw);
            const QString path = shownFolder + QLatin1Char('/') + name;
            if (IsLeftoverTemporaryName(name)) {
                // Only the user's own: another account's file under such a name (a
                // file moved aside by a program killed before it gave it its kept
                // name) is not this account's to remove, whatever its name says.
                if (RemoveAgedLeftover(dir.fd, raw, minAgeMs,
                                       [](int, const struct stat& st) { return st.st_uid == ::geteuid(); }))
                    out.removed << path;
            } else if (LooksLikeOlderTemporaryName(name)) {
                out.olderForm << path;
            }
        }
    }
    return out;
}

QStringList RemoveLeftoverTemporaries(const QStringList& folders, qint64 minAgeMs) {
    return TidyLeftoverTemporaries(folders, minAgeMs).removed;
}

QStringList StartTidyFolders(const IniFile* registry, const QStringList& more) {
    QStringList folders{AppPath(QString())};
    for (const char* sub : {"/Backup", "/Methods", "/Sequences", "/Checks", "/Schemes", "/TrayFiles", "/Results"})
        folders << AppPath(QString::fromLatin1(sub));
    if (registry)
        for (const QString& section : registry->ReadSections())
            for (const QString& entry : OpenFileRegistry::ListedFiles(*registry, section))
                if (IsSafeRegistryEntry(entry))
                    folders << FileFolder(entry);
    folders << more;
    return folders;
}

QStringList RemoveLeftoverTemporaries(const OpenFileRegistry& registry, qint64 minAgeMs, const QStringList& more) {
    std::optional<IniFile> ini;
    try {
        ini = registry.Read();
    } catch (const std::exception&) {
        // Without the registry the other folders are still cleaned.
    }
    return RemoveLeftoverTemporaries(StartTidyFolders(ini ? &*ini : nullptr, more), minAgeMs);
}

QString OlderTemporariesNote(const QStringList& files) {
    if (files.isEmpty())
        return {};
    QStringList shown = files.mid(0, 20);
    if (files.size() > 20)
        shown << QStringLiteral("... (%1 in all)").arg(files.size());
    return QStringLiteral("Files named like an earlier version's temporaries were left as they are (a user's "
                          "copies cannot be told from them by their names); remove those you do not need: %1")
        .arg(shown.join(QStringLiteral(", ")));
}

} // namespace tav
