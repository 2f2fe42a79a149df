/*
 * Forks a process that, as account B, renames a folder out of the shared data folder and back in a
 * loop while the test goes on. The constructor lays out both places, start() forks the mover, and
 * stop() creates a stop file the mover polls for, then takes the number of round trips from a
 * pipe. The destructor calls stop(), which returns at once when no mover runs.
 */
#include "FolderMover.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

FolderMover::FolderMover(const TwoAccounts& accounts, const QString& name) : acc_(accounts) {
    inside_ = acc_.dataFile(name);
    const QString base = QFileInfo(acc_.data()).path();
    const QByteArray home = QFile::encodeName(base + QStringLiteral("/home-b"));
    // home-b lies beside the data folder in the same temporary folder: rename() cannot move a
    // folder across file systems.
    outside_ = base + QStringLiteral("/home-b/") + name;
    stopFile_ = base + QStringLiteral("/home-b/.stop-moving");
    if (::mkdir(home.constData(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("folder mover: B's home");
    if (::chown(home.constData(), acc_.b(), acc_.group()) != 0)
        throw std::runtime_error("folder mover: B's home owner");
    acc_.makeFolder(name, acc_.b());
}

FolderMover::~FolderMover() { stop(); }

void FolderMover::start() {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error("folder mover: pipe");
    const QByteArray in = QFile::encodeName(inside_), out = QFile::encodeName(outside_);
    const QByteArray stopFile = QFile::encodeName(stopFile_);
    const uid_t b = acc_.b();
    const gid_t group = acc_.group();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("folder mover: fork");
    if (pid == 0) {
        const gid_t groups[] = {group};
        long moves = -1;
        // Groups change first and the user id last: once root is given up, the group calls would
        // be refused. If one fails, moves stays -1.
        if (::setgroups(1, groups) == 0 && ::setresgid(group, group, group) == 0 && ::setresuid(b, b, b) == 0) {
            const time_t until = ::time(nullptr) + 60;
            // The stop file is looked for between round trips, so a mover that sees it leaves the
            // folder inside.
            for (moves = 0; ::access(stopFile.constData(), F_OK) != 0 && ::time(nullptr) < until;) {
                if (::rename(in.constData(), out.constData()) != 0)
                    break;
                if (::rename(out.constData(), in.constData()) != 0)
                    break;
                ++moves;
            }
        }
        [[maybe_unused]] const ssize_t n = ::write(report[1], &moves, sizeof moves);
        ::_exit(0);
    }
    ::close(report[1]);
    mover_ = pid;
    report_ = report[0];
}

long FolderMover::stop() {
    if (mover_ < 0)
        return -1;
    const QByteArray stopFile = QFile::encodeName(stopFile_);
    const int fd = ::open(stopFile.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
    long moves = -1;
    // A mover that dies without reporting gives end of file here, and moves stays -1.
    while (::read(report_, &moves, sizeof moves) < 0 && errno == EINTR) {
    }
    ::close(report_);
    int status = 0;
    while (::waitpid(mover_, &status, 0) < 0 && errno == EINTR) {
    }
    ::unlink(stopFile.constData());
    mover_ = report_ = -1;
    return moves;
}
