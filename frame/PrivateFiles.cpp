/*
 * Opens folders that belong to the running account and replaces files inside them, working on open
 * descriptors instead of paths. OpenPrivateFolder goes through OpenFolderNoFollow, then checks
 * owner and mode on the descriptor it got, so the folder examined is the folder used later. The
 * FolderFd it returns owns that descriptor and is what WritePrivateFile needs; names are looked up
 * relative to it, so swapping the path afterwards changes nothing. A failure comes back as an
 * invalid FolderFd or false, with the reason in why unless why is null.
 */
#include "frame/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tav {

// Closes its own descriptor before taking the other's. Without the self test, a move onto itself
// would close the descriptor and then keep its dead number.
FolderFd& FolderFd::operator=(FolderFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FolderFd::~FolderFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Gives up ownership: the caller must close the result, and the destructor then finds -1 and does
// nothing.
int FolderFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

QString ErrnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

namespace {
// An account without a passwd entry, or with an empty name, is shown by its number, such as
// "1005".
QString accountName(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return pw && pw->pw_name && *pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
}

bool fail(QString* why, const QString& text) {
    if (why)
        *why = text;
    return false;
}
} // namespace

FolderFd OpenFolderNoFollow(const QString& path, QString* why) {
    const QByteArray p = QFile::encodeName(path);
    // O_NOFOLLOW covers only the last part of the path; links in the parent folders are still
    // followed.
    const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return FolderFd(fd);
    // Kept now, because the lstat below may overwrite errno. That lstat only picks the wording;
    // open has already refused the folder.
    const int error = errno;
    struct stat st {};
    if (::lstat(p.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        fail(why, QStringLiteral("\"%1\" is a link of the account \"%2\" to \"%3\"; only a real folder is used")
                      .arg(path, accountName(st.st_uid), QFileInfo(path).symLinkTarget()));
    else if (error == ENOTDIR)
        fail(why, QStringLiteral("\"%1\" is not a folder").arg(path));
    else
        fail(why, QStringLiteral("\"%1\" cannot be opened: %2").arg(path, ErrnoText(error)));
    return FolderFd();
}

FolderFd OpenPrivateFolder(const QString& path, QString* why) {
    // Made 0700 from the start, so nobody else ever gets a moment to write in it.
    ::mkdir(QFile::encodeName(path).constData(), 0700);
    // The result of mkdir is not looked at: a folder that exists is the normal case, and if it
    // could not be made, this open fails and gives the reason.
    FolderFd fd = OpenFolderNoFollow(path, why);
    struct stat st {};
    if (!fd.valid()) {
        // A folder closed to us is most likely another user's: say so.
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid != ::geteuid())
            fail(why, QStringLiteral("the folder \"%1\" belongs to another user, \"%2\" (uid %3)")
                          .arg(path, accountName(st.st_uid))
                          .arg(st.st_uid));
        return fd;
    }
    if (::fstat(fd.get(), &st) != 0) {
        fail(why, QStringLiteral("\"%1\" cannot be examined: %2").arg(path, ErrnoText(errno)));
        return FolderFd();
    }
    if (st.st_uid != ::geteuid()) {
        fail(why, QStringLiteral("the folder \"%1\" belongs to another user, \"%2\" (uid %3)")
                          .arg(path, accountName(st.st_uid))
                          .arg(st.st_uid));
        return FolderFd();
    }
    // Mode 0755 has 055 left after & 077, so it becomes 0700; 0500 has nothing left and is not
    // touched. The owner's own bits are not widened.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), st.st_mode & 0700) != 0) {
        fail(why, QStringLiteral("the folder \"%1\" cannot be closed to other users: %2").arg(path, ErrnoText(errno)));
        return FolderFd();
    }
    return fd;
}

// name must be a bare file name: with an absolute path the calls below would ignore the folder.
// The old content stays in place until the rename.
bool WritePrivateFile(const FolderFd& folder, const QString& name, const QByteArray& bytes, QString* why) {
    const QByteArray target = QFile::encodeName(name);
    struct stat st {};
    if (::fstatat(folder.get(), target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return fail(why, QStringLiteral("\"%1\" is a link; it is written only as a plain file").arg(name));
        if (!S_ISREG(st.st_mode))
            return fail(why, QStringLiteral("\"%1\" is not a plain file").arg(name));
    }
    // The temporary file sits in the same folder because a rename cannot cross file systems.
    // O_EXCL makes the open fail if the name is already taken.
    const QByteArray temp =
        target + ".tmp-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    const int fd = ::openat(folder.get(), temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(why, QStringLiteral("\"%1\" cannot be written: %2").arg(name, ErrnoText(errno)));
    bool ok = ::fchmod(fd, 0600) == 0; // whatever the umask
    // write may take only a part: of 100 bytes it may return 60, and the next round sends 40 from
    // offset 60. An interrupted call is tried again, while 0 or another error ends the loop.
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    // The bytes must reach the disk before the rename, or a crash could leave the target name on
    // an incomplete file.
    ok = ok && ::fsync(fd) == 0;
    const int error = errno;
    // close stands first in the && so the descriptor is closed even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::renameat(folder.get(), temp.constData(), folder.get(), target.constData()) == 0)
        return true;
    // With ok still true it was renameat that failed, so errno is its own. It is turned into text
    // before unlinkat can change it.
    const QString text = ErrnoText(ok ? errno : error);
    ::unlinkat(folder.get(), temp.constData(), 0);
    return fail(why, QStringLiteral("\"%1\" cannot be written: %2").arg(name, text));
}

} // namespace tav
