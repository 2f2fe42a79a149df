#include "platform/OwnFiles.h"

#include "platform/Globals.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tav {
namespace {

// The kernel's own limit of links met on one path.
constexpr int kMaxLinks = 40;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

QString systemText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

} // namespace

QString AccountName(uid_t uid) {
    passwd pw{};
    passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("#%1").arg(uid);
}

namespace {

// The data folder, recognised by device and inode wherever a walk meets it.
struct DataFolder {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
    uid_t owner = 0;
};

DataFolder dataFolder() {
    DataFolder d;
    const QByteArray data = QFile::encodeName(AppDir().isEmpty() ? QDir::currentPath() : AppDir());
    struct stat st {};
    if (::stat(data.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        d.known = true;
        d.dev = st.st_dev;
        d.ino = st.st_ino;
        d.owner = st.st_uid;
    }
    return d;
}

QString refusal(const QByteArray& link, uid_t owner, const QByteArray& target) {
    return QStringLiteral("\"%1\" is a link of the account \"%2\" to \"%3\". In a shared folder only links of "
                          "your own account or of the folder's owner are followed; the file is not used. "
                          "Remove the link (or ask \"%2\" to).")
        .arg(ShownName(QFile::decodeName(link)), ShownName(AccountName(owner)), ShownName(QFile::decodeName(target)));
}

// Walks a path one folder at a time, never following a link by name: a link is
// opened itself, its owner and target read from that one handle, the rule applied,
// and its target walked in its place.
//
// Whose links are followed besides the account's own is decided by the walk too: in
// a folder reached through the data folder, the data folder's owner (a subfolder
// made by one of the users, who then owns it, does not make that user's links
// trusted there, wherever it is moved meanwhile); elsewhere the owner of the folder
// that holds the link.
class Walk {
public:
    explicit Walk(const QString& path) : data_(dataFolder()) {
        const QString abs = QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
        push(QFile::encodeName(abs));
    }

    int dir() const { return dir_.get(); }
    bool tooManyLinks() const { return tooMany_; }
    // The current folder's path as walked, each link followed.
    QString here() const { return shown_.isEmpty() ? QStringLiteral("/") : QFile::decodeName(shown_); }
    // The first link followed of an account other than this one and the system's.
    const QString& otherLink() const { return otherLink_; }
    // The current folder was reached through the data folder (and not left since).
    bool insideData() const { return !passed_.empty() && passed_.back().inData; }

    // Walks to the folder of the last component left and gives that name; false
    // with errno set when a folder on the way cannot be passed.
    bool toLast(QByteArray& last) {
        while (!todo_.empty()) {
            QByteArray name = std::move(todo_.back());
            todo_.pop_back();
            if (todo_.empty()) {
                last = name;
                return true;
            }
            if (name == ".")
                continue; // kept only to ask for a folder before it
            if (name == "..") {
                const int up = ::openat(dir(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (up < 0 || !goUp(up))
                    return false;
                shown_.truncate(std::max<qsizetype>(0, shown_.lastIndexOf('/')));
                continue;
            }
            const int next = ::openat(dir(), name.constData(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
            if (next >= 0) {
                if (!enter(next, false))
                    return false;
                shown_ += '/' + name;
                continue;
            }
            if (errno != ENOTDIR && errno != ELOOP)
                return false;
            if (!follow(name, ENOTDIR))
                return false;
        }
        // Nothing but "/" (or only "." and empty components).
        last = ".";
        return true;
    }

    // name in the current folder is a link: refused (ForeignLinkError) or its
    // target queued. false with errno set (notLink when it is no link after all).
    bool follow(const QByteArray& name, int notLink) {
        Fd link(::openat(dir(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!link.ok())
            return false;
        struct stat st {};
        if (::fstat(link.get(), &st) != 0)
            return false;
        if (!S_ISLNK(st.st_mode)) {
            errno = notLink;
            return false;
        }
        if (++links_ > kMaxLinks) {
            tooMany_ = true;
            errno = ELOOP;
            return false;
        }
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(link.get(), "", target.data(), size_t(target.size()));
        if (n < 0)
            return false;
        target.truncate(n);
        const QByteArray shownLink = shown_ + '/' + name;
        if (st.st_uid != ::geteuid() && st.st_uid != trustedOwner())
            throw ForeignLinkError(refusal(shownLink, st.st_uid, target));
        if (otherLink_.isEmpty() && st.st_uid != ::geteuid() && st.st_uid != 0)
            otherLink_ = QStringLiteral("\"%1\" is a link of the account \"%2\" to \"%3\"")
                             .arg(ShownName(QFile::decodeName(shownLink)), ShownName(AccountName(st.st_uid)),
                                  ShownName(QFile::decodeName(target)));
        if (target.isEmpty()) {
            errno = ENOENT;
            return false;
        }
        push(target);
        return true;
    }

    // name is looked at once more (it was swapped while being looked at).
    void again(const QByteArray& name) { todo_.push_back(name); }

private:
    // A folder passed, and whether it was reached through the data folder.
    struct Passed {
        dev_t dev;
        ino_t ino;
        uid_t owner;
        bool inData;
    };

    uid_t trustedOwner() const {
        const Passed& here = passed_.back();
        return here.inData ? data_.owner : here.owner;
    }

    bool isData(const struct stat& st) const { return data_.known && st.st_dev == data_.dev && st.st_ino == data_.ino; }

    // fd (a folder just opened from the current one, or "/") becomes the current
    // folder; false with errno set.
    bool enter(int fd, bool fresh) {
        Fd next(fd);
        struct stat st {};
        if (::fstat(next.get(), &st) != 0)
            return false;
        const bool inData = isData(st) || (!fresh && !passed_.empty() && passed_.back().inData);
        if (fresh)
            passed_.clear();
        passed_.push_back({st.st_dev, st.st_ino, st.st_uid, inData});
        dir_.reset(next.release());
        return true;
    }

    // fd is the parent the system gives: where the walk came from, if it is still
    // that folder; otherwise (the folder was moved meanwhile) it was still reached
    // through whatever the walk passed.
    bool goUp(int fd) {
        Fd up(fd);
        struct stat st {};
        if (::fstat(up.get(), &st) != 0)
            return false;
        if (passed_.size() >= 2) {
            const Passed& parent = passed_[passed_.size() - 2];
            if (parent.dev == st.st_dev && parent.ino == st.st_ino) {
                passed_.pop_back();
                dir_.reset(up.release());
                return true;
            }
        }
        const bool inData = isData(st) || (!passed_.empty() && passed_.back().inData);
        passed_.clear();
        passed_.push_back({st.st_dev, st.st_ino, st.st_uid, inData});
        dir_.reset(up.release());
        return true;
    }

    void push(const QByteArray& path) {
        if (path.startsWith('/')) {
            if (!enter(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC), true))
                dir_.reset();
            shown_.clear();
        }
        // As the system does: a path that ends in "/" or "/." names a folder; a
        // kept "." makes the walk ask for one before it.
        if (path.endsWith('/') || path.endsWith("/.") || path == ".")
            todo_.push_back(".");
        const QList<QByteArray> parts = path.split('/');
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            if (!it->isEmpty() && *it != ".")
                todo_.push_back(*it);
    }

    const DataFolder data_;
    std::vector<Passed> passed_; // the folders from the last start at "/" to the current one
    Fd dir_;
    QByteArray shown_;
    std::vector<QByteArray> todo_; // the next component last
    int links_ = 0;
    bool tooMany_ = false;
    QString otherLink_;
};

QByteArray randomSuffix() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray s(6, 'x');
    for (char& c : s)
        c = kChars[QRandomGenerator::system()->bounded(int(sizeof kChars - 1))];
    return s;
}

// The system's limit of a name in a folder.
constexpr qsizetype kMaxName = 255;

// ".~XXXXXX." + last, cut to the limit without splitting a UTF-8 character, so a
// name of any allowed length can still be saved.
QByteArray temporaryName(const QByteArray& last) {
    QByteArray name = ".~" + randomSuffix() + '.' + last;
    if (name.size() > kMaxName) {
        qsizetype cut = kMaxName;
        while (cut > 9 && (uchar(name.at(cut)) & 0xC0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    return name;
}

// "<name>.kept" (n > 1: "-n" after it), the name cut at a letter's start where the
// whole would not fit a name.
QByteArray keptName(const QByteArray& last, int n) {
    const QByteArray suffix = ".kept" + (n > 1 ? "-" + QByteArray::number(n) : QByteArray());
    qsizetype cut = last.size();
    if (cut + suffix.size() > kMaxName) {
        cut = kMaxName - suffix.size();
        while (cut > 1 && (uchar(last.at(cut)) & 0xC0) == 0x80)
            --cut;
    }
    return last.left(cut) + suffix;
}

std::atomic<unsigned> refusedRenameFlags{0};

// renameat2 in one folder, with the flags a test says the file system refuses
// failing as such a file system fails them.
int renameIn(int dir, const char* from, const char* to, unsigned flags) {
    if (flags & refusedRenameFlags.load()) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(dir, from, dir, to, flags);
}

bool unsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// Renames from to to in dir, never over a name that is there (EEXIST then), also
// where the file system offers no RENAME_NOREPLACE: a file by a second name and
// the first removed; a folder only after a look, the best left there.
int renameNoReplace(int dir, const char* from, const char* to) {
    if (renameIn(dir, from, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (!unsupported(errno))
        return -1;
    struct stat st {};
    if (::fstatat(dir, from, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (!S_ISDIR(st.st_mode)) {
        if (::linkat(dir, from, dir, to, 0) == 0)
            return ::unlinkat(dir, from, 0);
        if (errno == EEXIST)
            return -1;
    }
    struct stat there {};
    if (::fstatat(dir, to, &there, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(dir, from, dir, to);
}

// Renames from, in dir, to last's kept name, the first not taken (never over a
// name); that name, or empty with errno set.
QByteArray renameToKept(int dir, const QByteArray& from, const QByteArray& last) {
    for (int n = 1; n <= 1000; ++n) {
        const QByteArray aside = keptName(last, n);
        if (renameNoReplace(dir, from.constData(), aside.constData()) == 0)
            return aside;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// The process's umask, read without changing it (other threads may be making files).
mode_t currentUmask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found)
            return mode_t(mask);
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

bool isAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

} // namespace

bool IsOwnSaveTemporaryName(const QString& fileName) {
    if (fileName.size() < 9 || !fileName.startsWith(QLatin1String(".~")) || fileName.at(8) != QLatin1Char('.'))
        return false;
    for (int i = 2; i < 8; ++i)
        if (!isAlnum(fileName.at(i)))
            return false;
    return true;
}

QString ForeignLinkProblem(const QString& path) {
    if (path.isEmpty())
        return {};
    try {
        Walk walk(path);
        for (;;) {
            QByteArray last;
            if (!walk.toLast(last))
                break;
            Fd probe(::openat(walk.dir(), last.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            if (!probe.ok() || ::fstat(probe.get(), &st) != 0 || !S_ISLNK(st.st_mode))
                return {};
            if (!walk.follow(last, EAGAIN))
                break;
        }
        // Missing: nothing further can be a link; the open reports other errors.
        if (walk.tooManyLinks())
            return QStringLiteral("\"%1\": too many levels of links.").arg(ShownName(path));
        return {};
    } catch (const ForeignLinkError& e) {
        return e.text();
    }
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

DataFolderPlace PlaceInDataFolder(const QString& folder, int* dirFd) {
    if (dirFd)
        *dirFd = -1;
    if (folder.isEmpty())
        return {DataFolderReach::Missing, systemText(ENOENT), {}, {}};
    try {
        // As a folder: the walk ends in it, not in its parent.
        Walk walk(folder.endsWith(QLatin1Char('/')) ? folder + QLatin1Char('.') : folder + QStringLiteral("/."));
        QByteArray last;
        if (!walk.toLast(last)) {
            const int err = walk.tooManyLinks() ? ELOOP : errno;
            return {err == ENOENT || err == ENOTDIR ? DataFolderReach::Missing : DataFolderReach::Refused,
                    QStringLiteral("\"%1\": %2").arg(ShownName(folder), systemText(err)), {}, {}};
        }
        if (!walk.insideData())
            return {DataFolderReach::Outside, {}, walk.here(), walk.otherLink()};
        if (dirFd) {
            *dirFd = ::openat(walk.dir(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (*dirFd < 0)
                return {DataFolderReach::Refused, QStringLiteral("\"%1\": %2").arg(ShownName(folder), systemText(errno)),
                        {}, {}};
        }
        return {DataFolderReach::Inside, {}, walk.here(), walk.otherLink()};
    } catch (const ForeignLinkError& e) {
        return {DataFolderReach::Refused, e.text(), {}, {}};
    }
}

int OpenOwnFd(const QString& path, int flags, mode_t mode, QString* why) {
    const auto fail = [why](int err) {
        if (why)
            *why = systemText(err);
        errno = err;
        return -1;
    };
    if (path.isEmpty())
        return fail(ENOENT);
    const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_APPEND | O_TRUNC));
    // Truncated only once the file is known to be one of ours alone (below).
    const bool truncate = (flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY;
    flags &= ~O_TRUNC;
    Walk walk(path);
    for (int swapped = 0;;) {
        QByteArray last;
        if (!walk.toLast(last))
            return fail(errno);
        // Non-blocking, so a fifo put in the file's place cannot hold the program.
        const int fd = ::openat(walk.dir(), last.constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                                mode);
        if (fd < 0) {
            if (errno != ELOOP)
                return fail(errno);
            if (!walk.follow(last, EAGAIN)) {
                // No longer a link: someone swaps it; look again a few times.
                if (errno != EAGAIN || ++swapped > 100)
                    return fail(errno == EAGAIN ? ELOOP : errno);
                walk.again(last);
            }
            continue;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            const int err = errno;
            ::close(fd);
            return fail(err);
        }
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            if (why)
                *why = QStringLiteral("Not a regular file");
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return -1;
        }
        // A second name of another file (a hard link another account made) is
        // never written through: decided on the file opened, so it cannot be raced.
        if (writes && st.st_nlink > 1) {
            ::close(fd);
            if (why)
                *why = QStringLiteral("\"%1\" is one of %2 names (hard links) of one file, which may be another "
                                      "account's; it is not written. Remove that name, or copy the file to a name "
                                      "of its own.")
                           .arg(ShownName(path), QString::number(qulonglong(st.st_nlink)));
            errno = EMLINK;
            return -1;
        }
        const int fl = ::fcntl(fd, F_GETFL);
        if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0 || (truncate && ::ftruncate(fd, 0) != 0)) {
            const int err = errno;
            ::close(fd);
            return fail(err);
        }
        return fd;
    }
}

namespace {

// The folder of path's last component, reached as an open does; the refusal's
// text or the system's in why.
bool reachFolder(Walk& walk, QByteArray& last, QString* why) {
    try {
        if (walk.toLast(last))
            return true;
        if (why)
            *why = systemText(errno);
    } catch (const ForeignLinkError& e) {
        if (why)
            *why = e.text();
        errno = EPERM;
    }
    return false;
}

} // namespace

bool RemoveOwnFile(const QString& path, QString* why) {
    if (path.isEmpty())
        return false;
    Walk walk(path);
    QByteArray last;
    if (!reachFolder(walk, last, why))
        return false;
    if (::unlinkat(walk.dir(), last.constData(), 0) == 0)
        return true;
    if (why)
        *why = systemText(errno);
    return false;
}

bool RenameOwnFile(const QString& from, const QString& to, QString* why) { return RenameOwnFile(from, to, 0, why); }

namespace {

std::atomic<FolderSyncCall> folderSyncCall{nullptr};

// Writes the folder's entries to disk, so a rename in it survives a power cut.
// Where the file system cannot sync a folder, there is nothing more to do.
bool syncFolder(int dir, QString* why) {
    Fd folder(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.ok() && errno == EACCES)
        return true; // a folder we may not read: its file system keeps it as it can
    const FolderSyncCall call = folderSyncCall.load();
    if (folder.ok() && ((call ? call : &::fsync)(folder.get()) == 0 || errno == EINVAL || errno == EROFS))
        return true;
    if (why)
        *why = systemText(errno);
    return false;
}

} // namespace

int RenewOwnFile(const QString& path, int sourceFd, mode_t mode, QString* why, QString* keptAs) {
    const auto fail = [why](int err, const QString& text = QString()) {
        if (why)
            *why = text.isEmpty() ? systemText(err) : text;
        errno = err;
        return -1;
    };
    if (path.isEmpty())
        return fail(ENOENT);
    Walk walk(path);
    QByteArray last;
    if (!reachFolder(walk, last, why))
        return -1;
    if (last == "." || last == "..")
        return fail(EISDIR);
    Fd fd;
    QByteArray temp;
    for (int tries = 0; !fd.ok(); ++tries) {
        temp = temporaryName(last);
        fd.reset(::openat(walk.dir(), temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd.ok() && (errno != EEXIST || tries > 100))
            return fail(errno);
    }
    // Locked as a running save's temporary, so a start's tidy-up leaves it alone.
    ::flock(fd.get(), LOCK_EX | LOCK_NB);
    const auto dropTemp = [&](int err, const QString& text = QString()) {
        ::unlinkat(walk.dir(), temp.constData(), 0);
        return fail(err, text);
    };
    // The mode asked for, whatever the umask took away.
    if (::fchmod(fd.get(), mode) != 0)
        return dropTemp(errno);
    std::vector<char> block(1 << 20);
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(sourceFd, block.data(), block.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return dropTemp(errno);
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t n = ::pwrite(fd.get(), block.data() + done, size_t(got - done), at + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return dropTemp(n < 0 ? errno : ENOSPC);
            done += n;
        }
        at += got;
    }
    if (::fsync(fd.get()) != 0)
        return dropTemp(errno);
    if (keptAs) {
        keptAs->clear();
        // What stands at the name (a file, a link, a folder) is not ours to remove: it
        // is moved aside whole to a kept name, and never by way of a temporary's
        // name, which a start's tidy-up could take for a killed save's.
        const int dir = walk.dir();
        for (int tries = 0;; ++tries) {
            if (tries > 100)
                return dropTemp(EAGAIN);
            struct stat there {};
            if (::fstatat(dir, last.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    return dropTemp(errno);
                if (renameNoReplace(dir, temp.constData(), last.constData()) == 0)
                    break;
                if (errno == EEXIST)
                    continue; // something came meanwhile
                return dropTemp(errno);
            }
            // Ours first goes to a kept name, then the two trade places in one step:
            // whenever a kill comes, each is whole under a name a user sees.
            const QByteArray ours = renameToKept(dir, temp, last);
            if (ours.isEmpty())
                return dropTemp(errno);
            temp = ours;
            if (renameIn(dir, ours.constData(), last.constData(), RENAME_EXCHANGE) == 0) {
                *keptAs = QFileInfo(path).dir().filePath(QFile::decodeName(ours));
                break;
            }
            if (errno == ENOENT)
                continue; // gone meanwhile: nothing to keep
            if (!unsupported(errno))
                return dropTemp(errno);
            // No exchange on this file system: the other goes aside first, then ours
            // takes the free name, never over what may come there meanwhile.
            const QByteArray aside = renameToKept(dir, last, last);
            if (aside.isEmpty()) {
                if (errno == ENOENT)
                    continue;
                return dropTemp(errno);
            }
            *keptAs = QFileInfo(path).dir().filePath(QFile::decodeName(aside));
            if (renameNoReplace(dir, ours.constData(), last.constData()) == 0) {
                // The first kept name is free again: the other takes it.
                if (renameNoReplace(dir, aside.constData(), ours.constData()) == 0)
                    *keptAs = QFileInfo(path).dir().filePath(QFile::decodeName(ours));
                break;
            }
            if (errno != EEXIST)
                return dropTemp(errno);
            // Another came at once: it goes aside as well, in the next round.
        }
    } else if (::renameat(walk.dir(), temp.constData(), walk.dir(), last.constData()) != 0) {
        // Whatever stands at the name now, a link included, is replaced.
        return dropTemp(errno);
    }
    QString unsynced;
    if (!syncFolder(walk.dir(), &unsynced))
        qWarning("RenewOwnFile: the folder of \"%s\" could not be written to disk: %s", qPrintable(path),
                 qPrintable(unsynced));
    return fd.release();
}

bool MoveAsideKept(const QString& path, QString* keptAs, QString* why) {
    if (keptAs)
        keptAs->clear();
    Walk walk(path);
    QByteArray last;
    if (path.isEmpty() || !reachFolder(walk, last, why))
        return false;
    if (last == "." || last == "..") {
        if (why)
            *why = systemText(EISDIR);
        return false;
    }
    const QByteArray aside = renameToKept(walk.dir(), last, last);
    if (aside.isEmpty()) {
        if (why)
            *why = systemText(errno);
        return false;
    }
    if (keptAs)
        *keptAs = QFileInfo(path).dir().filePath(QFile::decodeName(aside));
    QString unsynced;
    if (!syncFolder(walk.dir(), &unsynced))
        qWarning("MoveAsideKept: the folder of \"%s\" could not be written to disk: %s", qPrintable(path),
                 qPrintable(unsynced));
    return true;
}

void SetFolderSyncCall(FolderSyncCall call) { folderSyncCall.store(call); }

void SetRenameFlagsRefused(unsigned flags) { refusedRenameFlags.store(flags); }

bool SyncOwnFolder(const QString& path, QString* why) {
    if (path.isEmpty())
        return false;
    Walk walk(path);
    QByteArray last;
    if (!reachFolder(walk, last, why))
        return false;
    return syncFolder(walk.dir(), why);
}

bool RenameOwnFile(const QString& from, const QString& to, int flags, QString* why) {
    if (from.isEmpty() || to.isEmpty())
        return false;
    Walk source(from), target(to);
    QByteArray sourceName, targetName;
    if (!reachFolder(source, sourceName, why) || !reachFolder(target, targetName, why))
        return false;
    // QFile::rename does not replace an existing file; neither does this unless asked.
    const unsigned how = (flags & OwnRenameExchange) ? RENAME_EXCHANGE
                         : (flags & OwnRenameReplace) ? 0u
                                                      : RENAME_NOREPLACE;
    if (::renameat2(source.dir(), sourceName.constData(), target.dir(), targetName.constData(), how) != 0) {
        if (why)
            *why = systemText(errno);
        return false;
    }
    if (!(flags & OwnRenameDurable))
        return true;
    struct stat a {}, b {};
    const bool oneFolder = ::fstat(source.dir(), &a) == 0 && ::fstat(target.dir(), &b) == 0 &&
                           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return syncFolder(target.dir(), why) && (oneFolder || syncFolder(source.dir(), why));
}

FILE* OpenOwnStream(const QString& path, const char* mode, QString* why) {
    const QByteArray m(mode);
    int flags = 0;
    const bool plus = m.contains('+');
    if (m.startsWith('r'))
        flags = plus ? O_RDWR : O_RDONLY;
    else if (m.startsWith('w'))
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    else if (m.startsWith('a'))
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    else {
        if (why)
            *why = systemText(EINVAL);
        errno = EINVAL;
        return nullptr;
    }
    if (m.contains('x'))
        flags |= O_EXCL;
    const int fd = OpenOwnFd(path, flags, 0666, why);
    if (fd < 0)
        return nullptr;
    FILE* f = ::fdopen(fd, mode);
    if (!f) {
        const int err = errno;
        ::close(fd);
        if (why)
            *why = systemText(err);
        errno = err;
    }
    return f;
}

OwnFile::~OwnFile() { close(); }

void OwnFile::setFileName(const QString& name) {
    name_ = name;
    QFile::setFileName(name);
}

bool OwnFile::open(OpenMode mode) {
    if (isOpen()) {
        qWarning("OwnFile::open: \"%s\" is already open", qPrintable(name_));
        return false;
    }
    errno_ = 0;
    // As QFile does: WriteOnly alone truncates; Append and NewOnly imply writing.
    if (mode & (Append | NewOnly))
        mode |= WriteOnly;
    if ((mode & (ReadOnly | WriteOnly | Append | NewOnly | ExistingOnly)) == WriteOnly)
        mode |= Truncate;
    int flags = (mode & ReadWrite) == ReadWrite ? O_RDWR : (mode & WriteOnly) ? O_WRONLY : O_RDONLY;
    if ((mode & WriteOnly) && !(mode & ExistingOnly))
        flags |= O_CREAT;
    if (mode & Truncate)
        flags |= O_TRUNC;
    if (mode & Append)
        flags |= O_APPEND;
    if (mode & NewOnly)
        flags |= O_EXCL;
    QString why;
    const int fd = OpenOwnFd(name_, flags, createMode_, &why);
    if (fd < 0) {
        errno_ = errno;
        setErrorString(why);
        return false;
    }
    if (!QFile::open(fd, mode, AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

void OwnFile::close() {
    if (!isOpen())
        return;
    QFile::close();
    // Back to the name, so exists(), remove() and size() act on the file again.
    QFile::setFileName(name_);
}

OwnSaveFile::OwnSaveFile(const QString& name, QObject* parent) : QIODevice(parent), name_(name) {}

OwnSaveFile::~OwnSaveFile() { discard(); }

bool OwnSaveFile::open(OpenMode mode) {
    if (isOpen()) {
        qWarning("OwnSaveFile::open: \"%s\" is already open", qPrintable(name_));
        return false;
    }
    writeError_ = cancelled_ = false;
    if ((mode & ReadOnly) || (mode & Append) || !(mode & WriteOnly)) {
        setErrorString(QStringLiteral("Unsupported open mode"));
        return false;
    }
    const auto fail = [this](int err) {
        setErrorString(systemText(err));
        discard();
        return false;
    };
    Walk walk(name_);
    QByteArray last;
    for (;;) {
        if (!walk.toLast(last))
            return fail(errno);
        // A link at the name that the rule follows is written through, as a plain
        // save does: the new file goes beside its target.
        Fd probe(::openat(walk.dir(), last.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!probe.ok() || ::fstat(probe.get(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        if (!walk.follow(last, EAGAIN)) {
            if (errno == EAGAIN)
                break; // swapped for a plain file meanwhile: the rename replaces it
            return fail(errno);
        }
    }
    if (last == "." || last == "..")
        return fail(EISDIR);
    dirFd_ = ::fcntl(walk.dir(), F_DUPFD_CLOEXEC, 0);
    if (dirFd_ < 0)
        return fail(errno);
    finalName_ = last;
    struct stat old {};
    const bool replaces =
        ::fstatat(dirFd_, last.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    for (int tries = 0; fd_ < 0; ++tries) {
        tempName_ = temporaryName(last);
        // Private until the old file's permissions are copied.
        fd_ = ::openat(dirFd_, tempName_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       replaces ? 0600 : private_ ? kOwnInPlaceMode : 0666);
        if (fd_ < 0 && (errno != EEXIST || tries > 100)) {
            tempName_.clear();
            return fail(errno);
        }
    }
    // Held until the temporary is renamed or removed: a start's tidy-up leaves a
    // locked temporary alone, as a running save's. The lock belongs to the open file,
    // so a second handle keeps it while the writing one is closed at commit(). A file
    // system without locks still saves (the tidy-up also waits for a temporary to age).
    ::flock(fd_, LOCK_EX | LOCK_NB);
    lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (lockFd_ < 0)
        return fail(errno);
    // A replaced file's permissions are kept only from a file of this account's own,
    // and never wider than a file this program makes: another account's file put at
    // the name gives its mode to nothing (0666 would open the user's record to every
    // account, 0600 close it to the group).
    if (replaces) {
        mode_t mode = (private_ ? kOwnInPlaceMode : 0666) & ~currentUmask();
        if (old.st_uid == ::geteuid())
            mode &= old.st_mode;
        if (::fchmod(fd_, mode & 0777) != 0)
            return fail(errno);
    }
    return QIODevice::open(mode);
}

qint64 OwnSaveFile::writeData(const char* data, qint64 len) {
    if (fd_ < 0 || writeError_)
        return -1;
    // Many small writes (a record at a time) go out in large pieces.
    constexpr qsizetype kBuffer = 64 * 1024;
    buffer_.append(data, len);
    if (buffer_.size() >= kBuffer && !flushBuffer())
        return -1;
    return len;
}

bool OwnSaveFile::flushBuffer() {
    qsizetype done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.constData() + done, size_t(buffer_.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            writeError_ = true;
            setErrorString(systemText(n < 0 ? errno : ENOSPC));
            buffer_.clear();
            return false;
        }
        done += n;
    }
    buffer_.clear();
    return true;
}

bool OwnSaveFile::commit() {
    commitErrno_ = 0;
    if (!isOpen() || fd_ < 0)
        return false;
    if (cancelled_ || writeError_ || !flushBuffer()) {
        discard();
        return false;
    }
    if ((durable_ && ::fsync(fd_) != 0) || ::close(std::exchange(fd_, -1)) != 0) {
        setErrorString(systemText(errno));
        discard();
        return false;
    }
    // Whatever stands at the name now, a link included, is replaced (unless asked not to).
    if ((noReplace_ ? renameNoReplace(dirFd_, tempName_.constData(), finalName_.constData())
                    : ::renameat(dirFd_, tempName_.constData(), dirFd_, finalName_.constData())) != 0) {
        commitErrno_ = errno;
        setErrorString(systemText(errno));
        discard();
        return false;
    }
    tempName_.clear();
    // Without this the old name's entry can come back after a power cut.
    QString why;
    const bool synced = !durable_ || syncFolder(dirFd_, &why);
    discard();
    if (!synced) {
        setErrorString(QStringLiteral("The file was saved, but its folder could not be written to disk: %1").arg(why));
        return false;
    }
    return true;
}

void OwnSaveFile::cancelWriting() {
    if (!isOpen())
        return;
    cancelled_ = true;
    setErrorString(QStringLiteral("Writing canceled by the application"));
}

void OwnSaveFile::close() {
    // As QSaveFile: closing without commit() is not meant to keep the bytes.
    discard();
}

void OwnSaveFile::discard() {
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (dirFd_ >= 0) {
        // Removed while still locked, so no tidy-up takes it for a leftover first.
        if (!tempName_.isEmpty())
            ::unlinkat(dirFd_, tempName_.constData(), 0);
        ::close(std::exchange(dirFd_, -1));
    }
    if (lockFd_ >= 0)
        ::close(std::exchange(lockFd_, -1));
    tempName_.clear();
    buffer_.clear();
    if (isOpen())
        QIODevice::close();
}

} // namespace tav
