#pragma once
#include <QByteArray>
#include <QString>

// Folders and files of one account alone (the lock of the single start, the
// changed passwords). A program started as root with another user's home
// must not follow a link that user planted: folders are opened without
// following a link in their place, modes are changed through that descriptor,
// and files are written beside it under a fresh name and renamed over the old.
namespace tav {

// An open descriptor, closed when it goes.
class FolderFd {
public:
    FolderFd() = default;
    explicit FolderFd(int fd) : fd_(fd) {}
    FolderFd(FolderFd&& other) noexcept : fd_(other.release()) {}
    FolderFd& operator=(FolderFd&& other) noexcept;
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    ~FolderFd();
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();

private:
    int fd_ = -1;
};

// The folder at path, made 0700 when missing (its parent must be there). An
// existing one must be a folder, not a link, owned by the effective user; group
// and others lose any access it gave them. Invalid with why set otherwise.
FolderFd OpenPrivateFolder(const QString& path, QString* why);
// Opens the folder without following a link in its place; no other check.
FolderFd OpenFolderNoFollow(const QString& path, QString* why);

// Writes bytes as name in the folder: a fresh file of mode 0600 renamed over
// the old one. A link or anything but a plain file in name's place is refused.
bool WritePrivateFile(const FolderFd& folder, const QString& name, const QByteArray& bytes, QString* why);

// The text of an errno value.
QString ErrnoText(int error);

} // namespace tav
