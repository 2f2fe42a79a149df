#pragma once
#include "analysis/results/Bzip2Blocks.h"

#include <QIODevice>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The compressed blocks of a work copy's slices (kBzSliceSize bytes each), kept
// between backups and saves so that each compresses only the slices written since.
//
// Every write into the work copy goes through Write, which marks the slices it
// touches. A compression (Begin, then Run) reuses the blocks of unmarked slices,
// reads each marked slice under the lock the writes take and compresses it on all
// cores, and joins the blocks into one stream. A write while it runs goes into the
// file at once: a slice not read yet is read with it, so the compression keeps no
// copy of it; only the part of a write that reaches past a slice already read into
// one still to be read keeps its old bytes, so that no record is half old, half new.
// The result holds every record whole, each as it was when the compression was
// asked for or later; bytes appended after Begin lie past it.
//
// One cache per work copy name, shared by the backups, the saves and the shut-down
// of the process. A cache is only as good as the knowledge that nothing else wrote
// the file: it is forgotten when the file is loaded, closed, replaced or deleted.
namespace tav {

class SliceCache {
public:
    static std::shared_ptr<SliceCache> For(const QString& workCopy); // made when missing
    static std::shared_ptr<SliceCache> Find(const QString& workCopy);
    static void Forget(const QString& workCopy);
    static void Rename(const QString& from, const QString& to);

    // Writes [offset, offset + length) of the work copy through `write`, under the lock.
    void Write(qint64 offset, qint64 length, const std::function<void()>& write);

    // Starts a compression of the first `size` bytes of the work copy open as fd
    // (not taken over). Waits while another compression of this file runs.
    void Begin(int fd, qint64 size);
    // Begin unless another compression of this file runs (then false, nothing done).
    bool TryBegin(int fd, qint64 size);
    // Ends a compression that has begun without running it.
    void Abandon() { end(); }
    // Compresses into `out`; Begin must come first. `cancel` is looked at between
    // slices: set, Run raises BzCancelled. Ends the compression also on errors.
    void Run(QIODevice& out, const std::atomic<bool>* cancel = nullptr, int threads = 0);

    // The same into the file `target`, safe against a kill at any instant, writing
    // only what changed. The stream is written into the companion file
    // SpareName(target), which holds the stream the target held before the last
    // such run: only its bytes from the first block that differs on are
    // rewritten. Once synced, it trades places with the target in one step, so
    // that the target always names a whole stream and the companion is one run
    // behind. A companion that is missing, or not as this cache left it, is
    // written whole. Raises a RecordError when a file cannot be written.
    void RunToFile(const QString& target, const std::atomic<bool>* cancel = nullptr, int threads = 0);
    static QString SpareName(const QString& target);
    // Another account's file found at a target's or its companion's name is moved
    // aside whole to a kept name, never written or removed: what to tell the user
    // of each since the last call (any cache, any thread).
    static QStringList TakeMovedAside();
    // Moves another account's file at path aside so (noted for TakeMovedAside);
    // raises a RecordError when it cannot be moved. Nothing else is done.
    static void MoveAsideOthers(const QString& path);
    // Bytes the last RunToFile wrote (for tests and benchmarks).
    qint64 LastWritten() const;

    // The blocks of the work copy open as fd, slice by slice, as an expansion
    // found them: the next compression reuses them. Ignored while a compression
    // runs, or when the blocks do not add up to the file's size.
    void Seed(int fd, std::vector<BzSliceRef> blocks);

    // Slices that the next compression will reuse (for tests and benchmarks).
    int CachedSlices() const;

private:
    // Where the blocks of a stream lie in a file this cache wrote, and which
    // file that is (a file changed since by anyone else does not match).
    struct Layout {
        std::vector<std::uint64_t> serials;
        std::vector<qint64> startBits;
        std::vector<std::uint32_t> crcs;
        std::vector<qint64> inputSizes;
        std::vector<quint64> versions; // of the slices as they went in
        qint64 endBit = 0; // of the last block: the end marker starts here
        qint64 size = 0;
        quint64 dev = 0, ino = 0;
        qint64 mtimeNs = 0;
    };
    // Writing onto a file that holds an earlier stream of the work copy.
    struct Onto {
        const Layout* old = nullptr;
        Layout* now = nullptr;
        std::function<int(qint64 byte)> byteAt; // -1 when it cannot be read
        qint64 written = 0;
        quint64 dev = 0, ino = 0; // of the file written
    };
    // Compresses into out and fills `now`; with `mems` the new blocks are kept there.
    void run(QIODevice& out, const std::atomic<bool>* cancel, int threads, Onto* onto, Layout& now,
             std::vector<std::shared_ptr<const BzBlock>>* mems);
    // The blocks just written: held in the file `source` as `now` says, or (no
    // source) the new ones in memory.
    void adopt(const Layout& now, const std::shared_ptr<BzBlockSource>& source,
               const std::vector<std::shared_ptr<const BzBlock>>& mems);
    // Reads slice i of the running compression (with the old bytes kept for it)
    // into buf; returns the slice's version, ~0 when old bytes went in.
    quint64 readSlice(size_t i, std::vector<char>& buf, qint64 length);

    struct Cached {
        BzSliceRef ref;
        quint64 version = 0; // of the slice when it was read
    };
    void end();
    void beginLocked(int fd, qint64 size, quint64 dev, quint64 ino);
    void keepOld(qint64 from, qint64 to); // under lock

    mutable std::mutex mutex_;
    std::condition_variable free_;
    quint64 dev_ = 0, ino_ = 0;
    std::vector<quint64> version_; // per slice, raised by every write
    std::vector<Cached> cached_;

    // The running compression.
    bool running_ = false;
    int fd_ = -1;
    qint64 size_ = 0;
    std::vector<char> fixed_;              // slice read (or reused): its content is decided
    std::vector<BzSliceRef> reuse_;        // blocks of the unchanged slices
    std::vector<quint64> reuseVersion_;
    std::map<qint64, QByteArray> kept_;    // old bytes of unread slices, by offset

    std::map<QString, Layout> layouts_;    // of the files RunToFile wrote, by path
    qint64 lastWritten_ = 0;
};

// Raised by SliceCache::Run when cancelled.
struct BzCancelled {};

} // namespace tav
