#pragma once
#include <QString>

#include <memory>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Backups of a result work copy, compressed on a thread of their own so that a
// run does not stall while 60 MB are compressed.
//
// A backup compresses only the slices written since the last backup or save of the
// work copy (SliceCache), on all cores. It holds the records of the work copy as
// far as it was when the backup was asked for (the size is taken then; rows
// appended meanwhile lie past it), each record whole, as it was then or later.
// A backup asked for while one runs starts when that one ends; of several asked for
// the same target meanwhile the latest wins. The new backup is written into the
// target's hidden companion (the backup before last, of which only what changed
// is rewritten), synced, and traded with the target in one step
// (SliceCache::RunToFile), so a failed or killed backup leaves the last good one
// untouched.
namespace tav {

class SliceCache;

class ResultBackup {
public:
    ResultBackup() = default;
    ~ResultBackup(); // waits for the running backup
    ResultBackup(const ResultBackup&) = delete;
    ResultBackup& operator=(const ResultBackup&) = delete;

    // Called on the compressing thread when a backup ended (also after a failure;
    // TakeError tells). Keep it short: post to the owner's thread.
    std::function<void()> onFinished;

    // Starts (or queues) compressing workCopy into target. Raises a RecordError
    // when the work copy cannot be opened.
    void Start(const QString& workCopy, const QString& target);
    // The same for the work copy open as fd (taken over: closed when done).
    void Start(const QString& workCopy, const QString& target, int fd);

    // Every write into a work copy goes through here: marks the slices it changes
    // and keeps what a running compression of the file needs, then calls write, all
    // under the lock the compression reads with, so it never sees half a record.
    static void Write(const QString& workCopy, qint64 offset, qint64 length, const std::function<void()>& write);

    // A save of workCopy makes its backups redundant: queued ones are dropped and a
    // running one is cancelled (its finished slices stay in the cache). Returns at once.
    void Supersede(const QString& workCopy);
    // Waits until no backup of workCopy runs (after Supersede: a slice or so).
    void WaitStopped(const QString& workCopy);

    // Waits until no backup runs or waits to run.
    void Wait();
    bool Busy() const;
    // The text of the last failure since the last call; empty when none.
    QString TakeError();
    // How many backups were made whole since the last call.
    int TakeMade();

private:
    struct Job {
        QString workCopy;
        QString target;
        int fd = -1;
        qint64 size = 0;
        std::shared_ptr<SliceCache> begun; // the cache its compression has begun in
    };
    static void drop(Job& job); // closes a job that will not run

    static Job open(const QString& workCopy, const QString& target);
    void start(Job job);
    void run();
    void execute(const Job& job); // raises on failure

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::condition_variable stopped_;
    std::deque<Job> queue_;
    std::optional<QString> running_; // work copy of the running backup
    std::atomic<bool> cancel_{false};
    bool busy_ = false;
    std::thread thread_;
    QString error_;
    int made_ = 0;
};

} // namespace tav
