#include "analysis/results/LeftoverFiles.h"

#include "analysis/results/Bzip2File.h"
#include "analysis/results/OpenFileRegistry.h"
#include "analysis/results/ResultPaths.h"
#include "platform/OwnFiles.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pwd.h>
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
    static OwnHolds h;
    return h;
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

// A small file of the kernel's, read with a bound.
QByteArray readProc(const QString& path, qint64 cap = 1 << 20) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return f.read(cap);
}

// A text from elsewhere, shown as plain letters and cut short.
QString shown(const QByteArray& raw) {
    QString s = QString::fromLocal8Bit(raw).trimmed().left(32);
    for (QChar& c : s)
        if (!c.isPrint())
            c = QLatin1Char('?');
    return s;
}

std::atomic<WorkCopyLockCall> testLockCall{nullptr};

WorkCopyLockCall lockCall() {
    const WorkCopyLockCall call = testLockCall.load();
    return call ? call : &::flock;
}

} // namespace

void SetWorkCopyLockCall(WorkCopyLockCall call) { testLockCall.store(call); }

QString LockHolderOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return QStringLiteral("another program");
    // The kernel's list: "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF".
    const QByteArray key = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':' +
                           QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':' +
                           QByteArray::number(quint64(st.st_ino));
    for (const QByteArray& line : readProc(QStringLiteral("/proc/locks")).split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || f.at(1) != "FLOCK" || f.at(5) != key)
            continue;
        bool ok = false;
        const qint64 pid = f.at(4).toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        const QString proc = QStringLiteral("/proc/%1").arg(pid);
        const QString program = shown(readProc(proc + QStringLiteral("/comm"), 64));
        QString account;
        for (const QByteArray& l : readProc(proc + QStringLiteral("/status")).split('\n'))
            if (l.startsWith("Uid:")) {
                const QList<QByteArray> ids = l.simplified().split(' ');
                if (ids.size() > 1)
                    account = AccountName(uid_t(ids.at(1).toULong()));
            }
        if (program.isEmpty() && account.isEmpty())
            continue; // ended meanwhile
        return QStringLiteral("%1 of the account \"%2\" on the computer \"%3\" (process %4)")
            .arg(program.isEmpty() ? QStringLiteral("a program") : program, account, QSysInfo::machineHostName())
            .arg(pid);
    }
    // Held from another computer (a network folder) or out of this one's sight.
    return QStringLiteral("a program on another computer (the work copy belongs to the account \"%1\")")
        .arg(AccountName(st.st_uid));
}

WorkCopyHold::~WorkCopyHold() { Release(); }

void WorkCopyHold::Release() {
    if (counted_)
        countHold(dev_, ino_, -1);
    if (fd_ >= 0)
        ::close(fd_); // lets the lock go
    fd_ = -1;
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
            quint64(now.st_ino) == ino) {
            fd_ = fd;
            dev_ = dev;
            ino_ = ino;
            path_ = workCopy;
            countHold(dev, ino, 1);
            counted_ = true;
            return Take::Held;
        }
        ::close(fd);
    }
    return Take::Failed;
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

namespace {

// ".~" + six letters or digits + "." + the saved name (never empty).
bool isTemporaryOfThisVersion(const QString& name) { return IsOwnSaveTemporaryName(name) && name.size() > 9; }

// A suffix a user would give a copy of the file ("Names.lst.backup", "run.txt.202401").
bool userLikeSuffix(const QString& suffix) {
    bool lower = true, digits = true;
    for (const QChar c : suffix) {
        lower = lower && c.isLower();
        digits = digits && c.isDigit();
    }
    return lower || digits;
}

} // namespace

bool IsLeftoverTemporaryName(const QString& fileName, bool exportFolder) {
    if (isTemporaryOfThisVersion(fileName))
        return true;
    // Earlier versions removed these at every start.
    static const QRegularExpression removedBefore(
        QStringLiteral("^[^/\\\\]+\\.(rsf|~rsf|bak|lib|ini|mef|sqf|ckf)\\.[A-Za-z0-9]{6}$"),
        QRegularExpression::CaseInsensitiveOption);
    if (removedBefore.match(fileName).hasMatch())
        return true;
    // These they left, so a user may have kept copies of that kind of name.
    static const QRegularExpression leftBefore(QStringLiteral("^[^/\\\\]+\\.(lst|vew)\\.([A-Za-z0-9]{6})$"),
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression exported(QStringLiteral("^[^/\\\\]+\\.(txt|csv)\\.([A-Za-z0-9]{6})$"),
                                             QRegularExpression::CaseInsensitiveOption);
    for (const QRegularExpression* p : {&leftBefore, &exported}) {
        if (p == &exported && !exportFolder)
            continue;
        const QRegularExpressionMatch m = p->match(fileName);
        if (m.hasMatch() && !userLikeSuffix(m.captured(2)))
            return true;
    }
    return false;
}

QStringList RemoveLeftoverTemporaries(const QStringList& folders, qint64 minAgeMs, const QStringList& exportFolders) {
    QStringList removed;
    QSet<QString> exports;
    for (const QString& folder : exportFolders) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty())
            exports.insert(canonical);
    }
    QStringList all = folders;
    all << exportFolders;
    QSet<QString> seen;
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    for (const QString& folder : all) {
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen.insert(canonical);
        const bool exportFolder = exports.contains(canonical);
        const QStringList names = QDir(canonical).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QString& name : names) {
            if (!IsLeftoverTemporaryName(name, exportFolder))
                continue;
            const QString path = canonical + QLatin1Char('/') + name;
            // Looked at on a handle of its own: a regular file, never through a link,
            // never waiting on what another account put there.
            struct stat byName {};
            if (::lstat(QFile::encodeName(path).constData(), &byName) != 0 || !S_ISREG(byName.st_mode))
                continue;
            int fd = -1;
            try {
                fd = OpenOwnFd(path, O_RDONLY);
            } catch (const ForeignLinkError&) {
                continue;
            }
            if (fd < 0)
                continue; // another account's private temporary: its own start removes it
            struct stat st {};
            const bool same = ::fstat(fd, &st) == 0 && st.st_dev == byName.st_dev && st.st_ino == byName.st_ino &&
                              S_ISREG(st.st_mode);
            const qint64 modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
            // A save still writing holds its temporary; one of an earlier version
            // keeps writing to it, so a young one is left as well.
            if (same && nowMs - modifiedMs >= minAgeMs && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                RemoveOwnFile(path))
                removed << path;
            ::close(fd);
        }
    }
    return removed;
}

QStringList RemoveLeftoverTemporaries(const OpenFileRegistry& registry, qint64 minAgeMs, const QStringList& more,
                                      const QStringList& exportFolders) {
    QStringList folders{AppPath(QString())};
    for (const char* sub : {"/Backup", "/Methods", "/Sequences", "/Checks", "/Schemes", "/TrayFiles", "/Results"})
        folders << AppPath(QString::fromLatin1(sub));
    try {
        const IniFile ini = registry.Read();
        for (const QString& section : ini.ReadSections())
            for (const QString& entry : OpenFileRegistry::ListedFiles(ini, section))
                if (IsSafeRegistryEntry(entry))
                    folders << FileFolder(entry);
    } catch (const std::exception&) {
        // Without the registry the other folders are still cleaned.
    }
    folders << more;
    return RemoveLeftoverTemporaries(folders, minAgeMs, exportFolders);
}

} // namespace tav
