#include "analysis/results/ResultBackup.h"

#include "analysis/results/Bzip2File.h"
#include "analysis/results/ResultPaths.h"

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tav {

ResultBackup::~ResultBackup() { Wait(); }

ResultBackup::Job ResultBackup::snapshot(const QString& workCopy, const QString& target) {
    Job job;
    job.workCopy = workCopy;
    job.target = target;
    job.fd = ::open(QFile::encodeName(workCopy).constData(), O_RDONLY | O_CLOEXEC);
    if (job.fd < 0)
        throw RecordError(QStringLiteral("Cannot open file \"%1\". %2").arg(workCopy, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {};
    if (::fstat(job.fd, &st) != 0) {
        ::close(job.fd);
        throw RecordError(QStringLiteral("Cannot open file \"%1\".").arg(workCopy));
    }
    job.size = qint64(st.st_size);
    return job;
}

void ResultBackup::Start(const QString& workCopy, const QString& target) {
    std::unique_lock lock(mutex_);
    if (busy_) {
        pending_ = std::make_pair(workCopy, target);
        return;
    }
    job_ = snapshot(workCopy, target);
    busy_ = true;
    lock.unlock();
    if (thread_.joinable())
        thread_.join(); // the previous one has finished its work already
    thread_ = std::thread([this] { run(); });
}

void ResultBackup::Write(const QString& workCopy, qint64 offset, qint64 length, const std::function<void()>& write) {
    std::lock_guard lock(mutex_);
    if (job_ && offset < job_->size && length > 0 && SameFile(workCopy, job_->workCopy)) {
        // Keep the bytes of the snapshot that no earlier write has kept yet: kept
        // pieces never overlap, and each holds what the file held when asked for.
        const qint64 end = std::min(offset + length, job_->size);
        qint64 from = offset;
        auto it = job_->kept.upper_bound(offset);
        if (it != job_->kept.begin()) {
            const auto prev = std::prev(it);
            from = std::max(from, prev->first + qint64(prev->second.size()));
        }
        while (from < end) {
            const qint64 to = it == job_->kept.end() ? end : std::min(end, it->first);
            if (from < to) {
                QByteArray old(to - from, '\0');
                const ssize_t got = ::pread(job_->fd, old.data(), size_t(to - from), off_t(from));
                if (got > 0) {
                    old.resize(qsizetype(got));
                    job_->kept.emplace(from, old);
                }
            }
            if (it == job_->kept.end())
                break;
            from = std::max(from, it->first + qint64(it->second.size()));
            ++it;
        }
    }
    write();
}

qint64 ResultBackup::readAt(qint64 offset, char* data, qint64 count) {
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pread(job_->fd, data + done, size_t(count - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    // Bytes overwritten since the snapshot: the kept ones count.
    std::lock_guard lock(mutex_);
    for (const auto& [at, bytes] : job_->kept) {
        const qint64 from = std::max(at, offset);
        const qint64 to = std::min(at + qint64(bytes.size()), offset + done);
        if (from < to)
            std::memcpy(data + (from - offset), bytes.constData() + (from - at), size_t(to - from));
    }
    return done;
}

void ResultBackup::run() {
    bool told = false; // onFinished called for the work done so far
    for (;;) {
        QString error;
        try {
            QSaveFile out(job_->target);
            out.setDirectWriteFallback(false);
            if (!out.open(QIODevice::WriteOnly))
                throw RecordError(QStringLiteral("Cannot create file \"%1\". %2").arg(job_->target, out.errorString()));
            try {
                BzCompress([this](qint64 offset, char* data, qint64 count) { return readAt(offset, data, count); },
                           job_->size, out);
            } catch (...) {
                out.cancelWriting();
                throw;
            }
            if (!out.commit())
                throw RecordError(QStringLiteral("Cannot create file \"%1\". %2").arg(job_->target, out.errorString()));
        } catch (const std::exception& e) {
            error = QString::fromStdString(e.what());
        }
        told = false;
        for (;;) {
            std::function<void()> finished;
            {
                std::lock_guard lock(mutex_);
                if (job_) {
                    ::close(job_->fd);
                    job_.reset();
                }
                if (!error.isEmpty())
                    error_ = error;
                error.clear();
                if (pending_) {
                    try {
                        job_ = snapshot(pending_->first, pending_->second);
                    } catch (const std::exception& e) {
                        error_ = QString::fromStdString(e.what());
                    }
                    pending_.reset();
                }
                if (job_)
                    break; // compress the next snapshot
                if (told || !onFinished) {
                    busy_ = false;
                    idle_.notify_all();
                    return;
                }
                finished = onFinished;
            }
            // Still busy while the owner is told, so Wait() cannot return under it.
            finished();
            told = true;
        }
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

QString ResultBackup::TakeError() {
    std::lock_guard lock(mutex_);
    QString e = error_;
    error_.clear();
    return e;
}

} // namespace tav
