#include "analysis/results/ResultBackup.h"

#include "analysis/results/Bzip2File.h"
#include "analysis/results/ResultGate.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/results/SliceCache.h"

#include <QFile>
#include "platform/OwnFiles.h"
#include "platform/Paths.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tav {

ResultBackup::~ResultBackup() {
    Wait();
    for (Job& j : queue_)
        drop(j);
}

void ResultBackup::drop(Job& job) {
    if (job.begun)
        job.begun->Abandon();
    job.begun.reset();
    ::close(job.fd);
}

ResultBackup::Job ResultBackup::open(const QString& workCopy, const QString& target) {
    Job job;
    job.workCopy = workCopy;
    job.target = target;
    // The target is written later, by the routine that refuses a link when it opens;
    // said here already, before anything is queued.
    CheckOwnFile(target);
    QString why;
    try {
        job.fd = OpenOwnFd(workCopy, O_RDONLY, 0, &why);
    } catch (const ForeignLinkError& e) {
        throw RecordError(e.text());
    }
    if (job.fd < 0)
        throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(ShownName(workCopy), why));
    struct stat st {};
    if (::fstat(job.fd, &st) != 0) {
        ::close(job.fd);
        throw RecordError(QStringLiteral("Cannot open file \"%1\".").arg(ShownName(workCopy)));
    }
    // Whole rows only: a row cut short at the end is no part of a backup.
    job.size = WholeRowsSize(job.fd, qint64(st.st_size));
    return job;
}

void ResultBackup::Start(const QString& workCopy, const QString& target) { start(open(workCopy, target)); }

void ResultBackup::Start(const QString& workCopy, const QString& target, int fd) {
    Job job;
    job.workCopy = workCopy;
    job.target = target;
    job.fd = fd;
    struct stat st {};
    try {
        CheckOwnFile(target);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        throw RecordError(QStringLiteral("Cannot open file \"%1\".").arg(ShownName(workCopy)));
    }
    // Whole rows only: a row cut short at the end is no part of a backup.
    job.size = WholeRowsSize(job.fd, qint64(st.st_size));
    start(std::move(job));
}

void ResultBackup::start(Job job) {
    const QString workCopy = job.workCopy, target = job.target;
    std::unique_lock lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (SameFile(it->target, target)) {
            drop(*it);
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    if (!busy_) {
        // Begun at once when nothing else compresses the file, so that what is
        // written from now on is seen as written after the request.
        auto cache = SliceCache::For(workCopy);
        if (cache->TryBegin(job.fd, job.size))
            job.begun = cache;
    }
    queue_.push_back(job);
    if (busy_)
        return;
    busy_ = true;
    lock.unlock();
    if (thread_.joinable())
        thread_.join(); // the previous one has finished its work already
    thread_ = std::thread([this] { run(); });
}

void ResultBackup::Write(const QString& workCopy, qint64 offset, qint64 length, const std::function<void()>& write) {
    if (auto cache = SliceCache::Find(workCopy))
        cache->Write(offset, length, write);
    else
        write();
}

void ResultBackup::Supersede(const QString& workCopy) {
    std::lock_guard lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (SameFile(it->workCopy, workCopy)) {
            drop(*it);
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    if (running_ && SameFile(*running_, workCopy))
        cancel_ = true;
}

void ResultBackup::WaitStopped(const QString& workCopy) {
    std::unique_lock lock(mutex_);
    stopped_.wait(lock, [&] { return !running_ || !SameFile(*running_, workCopy); });
}

void ResultBackup::execute(const Job& job) {
    auto cache = job.begun ? job.begun : SliceCache::For(job.workCopy);
    if (!job.begun)
        cache->Begin(job.fd, job.size);
    // Only what changed since the backup before last is written; the backup is
    // replaced in one step once the new one is on disk.
    cache->RunToFile(job.target, &cancel_);
}

void ResultBackup::run() {
    bool told = false; // onFinished called for the work done so far
    for (;;) {
        std::optional<Job> job;
        std::function<void()> finished;
        {
            std::lock_guard lock(mutex_);
            if (!queue_.empty()) {
                job = queue_.front();
                queue_.pop_front();
                running_ = job->workCopy;
                cancel_ = false;
                told = false;
            } else if (told || !onFinished) {
                busy_ = false;
                idle_.notify_all();
                return;
            } else {
                finished = onFinished;
            }
        }
        if (!job) {
            // Still busy while the owner is told, so Wait() cannot return under it.
            finished();
            told = true;
            continue;
        }
        QString error;
        bool made = false;
        try {
            execute(*job);
            made = true;
        } catch (const BzCancelled&) {
            // Superseded by a save: not a failure.
        } catch (const std::exception& e) {
            error = QString::fromStdString(e.what());
        }
        job->begun.reset(); // Run ended it
        ::close(job->fd);
        std::lock_guard lock(mutex_);
        running_.reset();
        stopped_.notify_all();
        if (!error.isEmpty())
            error_ = error;
        if (made)
            ++made_;
    }
}

void ResultBackup::Wait() {
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return !busy_; });
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool ResultBackup::Busy() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

int ResultBackup::TakeMade() {
    std::lock_guard lock(mutex_);
    return std::exchange(made_, 0);
}

QString ResultBackup::TakeError() {
    std::lock_guard lock(mutex_);
    QString e = error_;
    error_.clear();
    return e;
}

} // namespace tav
