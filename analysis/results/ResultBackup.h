#pragma once
#include <QString>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

// Backups of a result work copy, compressed on a thread of their own so that a
// run does not stall while 60 MB are compressed.
//
// The backup is of the work copy as it was when the backup was asked for: the
// file's size is taken then, and a record that is overwritten while the backup
// runs has its old bytes kept (BeforeWrite) and handed to the compressor in place
// of what the file holds by then. Rows appended meanwhile lie past the snapshot.
// A backup asked for while one runs starts when that one ends (the latest request
// wins). The target is written through a temporary file and renamed, so a failed
// backup leaves the last good one untouched.
namespace tav {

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

    // Every write into a work copy goes through here: keeps the bytes the running
    // backup still needs, then calls write, all under the lock the snapshot is
    // taken with, so a backup never sees half a record.
    void Write(const QString& workCopy, qint64 offset, qint64 length, const std::function<void()>& write);

    // Waits until no backup runs or waits to run.
    void Wait();
    bool Busy() const;
    // The text of the last failure since the last call; empty when none.
    QString TakeError();

private:
    struct Job {
        QString workCopy;
        QString target;
        int fd = -1;
        qint64 size = 0;
        std::map<qint64, QByteArray> kept; // offset -> bytes before the first overwrite
    };

    Job snapshot(const QString& workCopy, const QString& target); // under lock
    void run();
    qint64 readAt(qint64 offset, char* data, qint64 count);

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::optional<Job> job_;
    std::optional<std::pair<QString, QString>> pending_;
    bool busy_ = false;
    std::thread thread_;
    QString error_;
};

} // namespace tav
