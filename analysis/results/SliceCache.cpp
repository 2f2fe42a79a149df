#include "analysis/results/SliceCache.h"

#include "analysis/results/FileIo.h"
#include "analysis/results/Bzip2File.h"
#include "analysis/results/ResultPaths.h"
#include "platform/Paths.h"
#include "analysis/results/WorkerPool.h"
#include "platform/OwnFiles.h"
#include "records/RecordError.h"

#include <QDir>
#include <QFileDevice>
#include <map>
#include <QFileInfo>
#include <QHash>
#include <bzlib.h>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tav {

namespace {

QString keyOf(const QString& workCopy) { return QDir::cleanPath(QFileInfo(workCopy).absoluteFilePath()); }

struct Store {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<SliceCache>> caches;
};

Store& store() {
    static Store s;
    return s;
}

qint64 sliceCount(qint64 size) { return (size + kBzSliceSize - 1) / kBzSliceSize; }

} // namespace

std::shared_ptr<SliceCache> SliceCache::For(const QString& workCopy) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    auto& c = s.caches[keyOf(workCopy)];
    if (!c)
        c = std::make_shared<SliceCache>();
    return c;
}

std::shared_ptr<SliceCache> SliceCache::Find(const QString& workCopy) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (s.caches.isEmpty())
        return nullptr;
    return s.caches.value(keyOf(workCopy));
}

void SliceCache::Forget(const QString& workCopy) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.caches.remove(keyOf(workCopy));
}

void SliceCache::Rename(const QString& from, const QString& to) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    auto c = s.caches.take(keyOf(from));
    if (c)
        s.caches.insert(keyOf(to), c);
    else
        s.caches.remove(keyOf(to));
}

int SliceCache::CachedSlices() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (size_t i = 0; i < cached_.size(); ++i)
        n += cached_[i].ref.valid() && cached_[i].version == (i < version_.size() ? version_[i] : 0) ? 1 : 0;
    return n;
}

// ------------------------------------------------------------------ writes

void SliceCache::keepOld(qint64 offset, qint64 end) {
    // Only bytes no earlier write has kept: pieces never overlap, and each holds
    // what the file held before the first write over it.
    qint64 from = offset;
    auto it = kept_.upper_bound(offset);
    if (it != kept_.begin()) {
        const auto prev = std::prev(it);
        from = std::max(from, prev->first + qint64(prev->second.size()));
    }
    while (from < end) {
        const qint64 to = it == kept_.end() ? end : std::min(end, it->first);
        if (from < to) {
            QByteArray old(to - from, '\0');
            const ssize_t got = ::pread(fd_, old.data(), size_t(to - from), off_t(from));
            if (got > 0) {
                old.resize(qsizetype(got));
                kept_.emplace(from, old);
            }
        }
        if (it == kept_.end())
            break;
        from = std::max(from, it->first + qint64(it->second.size()));
        ++it;
    }
}

void SliceCache::Write(qint64 offset, qint64 length, const std::function<void()>& write) {
    std::lock_guard lock(mutex_);
    if (length > 0 && offset >= 0) {
        const qint64 first = offset / kBzSliceSize, last = (offset + length - 1) / kBzSliceSize;
        if (qint64(version_.size()) <= last)
            version_.resize(size_t(last + 1), 0);
        for (qint64 i = first; i <= last; ++i)
            ++version_[size_t(i)];
        if (running_ && offset < size_) {
            // A write that reaches from a decided slice into one still to be read keeps
            // the old bytes of the latter part; wholly unread slices are read with it.
            const qint64 end = std::min(offset + length, size_);
            const qint64 lastIn = (end - 1) / kBzSliceSize;
            bool anyFixed = false, anyOpen = false;
            for (qint64 i = first; i <= lastIn; ++i)
                (fixed_[size_t(i)] ? anyFixed : anyOpen) = true;
            if (anyFixed && anyOpen)
                for (qint64 i = first; i <= lastIn; ++i)
                    if (!fixed_[size_t(i)])
                        keepOld(std::max(offset, i * kBzSliceSize), std::min(end, (i + 1) * kBzSliceSize));
        }
    }
    write();
}

// ------------------------------------------------------------------ compressing

void SliceCache::Begin(int fd, qint64 size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw Bzip2Error(BzErrorName(BZ_IO_ERROR), BZ_IO_ERROR);
    std::unique_lock lock(mutex_);
    free_.wait(lock, [this] { return !running_; });
    beginLocked(fd, size, quint64(st.st_dev), quint64(st.st_ino));
}

bool SliceCache::TryBegin(int fd, qint64 size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw Bzip2Error(BzErrorName(BZ_IO_ERROR), BZ_IO_ERROR);
    std::lock_guard lock(mutex_);
    if (running_)
        return false;
    beginLocked(fd, size, quint64(st.st_dev), quint64(st.st_ino));
    return true;
}

void SliceCache::beginLocked(int fd, qint64 size, quint64 dev, quint64 ino) {
    if (dev != dev_ || ino != ino_) {
        // Another file under this name: nothing known of it.
        dev_ = dev;
        ino_ = ino;
        cached_.clear();
        version_.clear();
    }
    running_ = true;
    fd_ = fd;
    size_ = size;
    const qint64 n = sliceCount(size);
    fixed_.assign(size_t(n), 0);
    reuse_.assign(size_t(n), BzSliceRef{});
    reuseVersion_.assign(size_t(n), 0);
    // A file that holds blocks and was changed since is not read from.
    std::map<const BzBlockSource*, bool> sound;
    for (qint64 i = 0; i < n && i < qint64(cached_.size()); ++i) {
        const Cached& c = cached_[size_t(i)];
        const qint64 length = std::min(kBzSliceSize, size - i * kBzSliceSize);
        const quint64 v = i < qint64(version_.size()) ? version_[size_t(i)] : 0;
        if (!c.ref.valid() || c.ref.inputSize != length || c.version != v)
            continue;
        if (c.ref.file) {
            auto it = sound.find(c.ref.file.get());
            if (it == sound.end())
                it = sound.emplace(c.ref.file.get(), c.ref.file->Unchanged()).first;
            if (!it->second)
                continue;
        }
        reuse_[size_t(i)] = c.ref;
        reuseVersion_[size_t(i)] = v;
        fixed_[size_t(i)] = 1;
    }
}

void SliceCache::Seed(int fd, std::vector<BzSliceRef> blocks) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return;
    qint64 total = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks[i].valid() || (i + 1 < blocks.size() && blocks[i].inputSize != kBzSliceSize))
            return;
        total += blocks[i].inputSize;
    }
    if (total != qint64(st.st_size))
        return;
    std::lock_guard lock(mutex_);
    if (running_)
        return;
    dev_ = quint64(st.st_dev);
    ino_ = quint64(st.st_ino);
    version_.assign(blocks.size(), 0);
    cached_.assign(blocks.size(), Cached{});
    for (size_t i = 0; i < blocks.size(); ++i)
        cached_[i].ref = std::move(blocks[i]);
}

void SliceCache::end() {
    std::lock_guard lock(mutex_);
    running_ = false;
    fd_ = -1;
    fixed_.clear();
    reuse_.clear();
    reuseVersion_.clear();
    kept_.clear();
    free_.notify_all();
}

void SliceCache::Run(QIODevice& out, const std::atomic<bool>* cancel, int threads) {
    Layout now;
    auto* file = dynamic_cast<QFileDevice*>(&out);
    if (!file || file->handle() < 0) {
        // Written somewhere that cannot be read back: the new blocks are kept.
        std::vector<std::shared_ptr<const BzBlock>> mems;
        run(out, cancel, threads, nullptr, now, &mems);
        adopt(now, nullptr, mems);
        return;
    }
    run(out, cancel, threads, nullptr, now, nullptr);
    // The blocks are read back from the file from now on (also once renamed).
    if (file->flush())
        if (auto source = BzBlockSource::Adopt(::fcntl(file->handle(), F_DUPFD_CLOEXEC, 0)))
            adopt(now, source, {});
}

quint64 SliceCache::readSlice(size_t i, std::vector<char>& buf, qint64 length) {
    const qint64 at = qint64(i) * kBzSliceSize;
    std::lock_guard lock(mutex_);
    if (!preadAll(fd_, buf.data(), length, at))
        throw Bzip2Error(BzErrorName(BZ_IO_ERROR), BZ_IO_ERROR);
    // Old bytes kept for this slice replace what the file holds now.
    bool patched = false;
    auto it = kept_.lower_bound(at);
    while (it != kept_.end() && it->first < at + length) {
        const qint64 len = std::min<qint64>(it->second.size(), at + length - it->first);
        std::memcpy(buf.data() + (it->first - at), it->second.constData(), size_t(len));
        it = kept_.erase(it);
        patched = true;
    }
    fixed_[i] = 1;
    // A block with old bytes in it is not what the file holds: never reused.
    return patched ? ~quint64(0) : i < version_.size() ? version_[i] : 0;
}

void SliceCache::adopt(const Layout& now, const std::shared_ptr<BzBlockSource>& source,
                       const std::vector<std::shared_ptr<const BzBlock>>& mems) {
    const size_t n = now.serials.size();
    std::lock_guard lock(mutex_);
    cached_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        if (source) {
            BzSliceRef r;
            r.file = source;
            r.startBit = now.startBits[i];
            r.bitCount = (i + 1 < n ? now.startBits[i + 1] : now.endBit) - now.startBits[i];
            r.crc = now.crcs[i];
            r.inputSize = now.inputSizes[i];
            r.serial = now.serials[i];
            cached_[i] = {std::move(r), now.versions[i]};
        } else if (i < mems.size() && mems[i]) {
            cached_[i] = {BzSliceRef::InMemory(mems[i]), now.versions[i]};
        }
    }
}

void SliceCache::run(QIODevice& out, const std::atomic<bool>* cancel, int threads, Onto* onto, Layout& now,
                     std::vector<std::shared_ptr<const BzBlock>>* mems) {
    if (threads <= 0)
        threads = BzThreads();
    std::vector<BzSliceRef> reuse;
    std::vector<size_t> todo;
    {
        std::lock_guard lock(mutex_);
        reuse = reuse_;
        now.versions = reuseVersion_;
        for (size_t i = 0; i < reuse.size(); ++i)
            if (!reuse[i].valid())
                todo.push_back(i);
    }
    const size_t n = reuse.size();
    const qint64 size = size_;
    now.serials.assign(n, 0);
    now.startBits.assign(n, 0);
    now.crcs.assign(n, 0);
    now.inputSizes.assign(n, 0);
    now.versions.resize(n, 0);
    if (mems)
        mems->assign(n, nullptr);

    // Workers compress the changed slices, at most `window` slices ahead of the
    // writer, so that a compression holds a few slices per core, never the file.
    std::mutex m;
    std::condition_variable cv;
    size_t next = 0, written = 0;
    std::vector<std::shared_ptr<const BzBlock>> blocks(n);
    std::vector<char> ready(n, 0);
    for (size_t i = 0; i < n; ++i)
        ready[i] = reuse[i].valid() ? 1 : 0;
    QString error;
    int errorCode = 0;
    bool stop = false;
    const size_t window = size_t(2 * threads);
    auto work = [&] {
        std::vector<char> buf(static_cast<size_t>(kBzSliceSize), 0);
        for (;;) {
            size_t i;
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return stop || next >= todo.size() || todo[next] < written + window; });
                if (stop || next >= todo.size())
                    return;
                i = todo[next++];
            }
            try {
                const qint64 length = std::min(kBzSliceSize, size - qint64(i) * kBzSliceSize);
                const quint64 version = readSlice(i, buf, length);
                auto block = std::make_shared<const BzBlock>(BzCompressSlice(buf.data(), length));
                std::lock_guard lock(m);
                now.versions[i] = version;
                blocks[i] = std::move(block);
                ready[i] = 1;
                cv.notify_all();
            } catch (const std::exception& e) {
                std::lock_guard lock(m);
                if (!stop) {
                    const auto* bz = dynamic_cast<const Bzip2Error*>(&e);
                    error = bz ? bz->text() : BzErrorName(BZ_MEM_ERROR);
                    errorCode = bz ? bz->code() : BZ_MEM_ERROR;
                }
                stop = true;
                cv.notify_all();
                return;
            }
        }
    };

    std::vector<std::thread> pool;
    auto finishPool = [&] { StopWorkers(m, cv, stop, pool); };
    try {
        const int workers = int(std::min<size_t>(size_t(threads), todo.size()));
        for (int t = 0; t < workers; ++t)
            pool.emplace_back(work);
        // Onto a file holding an earlier stream: its bytes up to the first block
        // that differs stay, the rest is written from there.
        size_t from = 0;
        std::optional<BzStreamWriter> stream;
        if (onto && onto->old) {
            const Layout& old = *onto->old;
            while (from < n && from < old.serials.size() && reuse[from].valid() && reuse[from].serial == old.serials[from])
                ++from;
            const qint64 startBit = from < old.serials.size() ? old.startBits[from] : old.endBit;
            const int partial = startBit & 7 ? onto->byteAt(startBit >> 3) : 0;
            if (from == 0 || partial < 0 || !out.seek(startBit >> 3)) {
                from = 0;
            } else {
                std::uint32_t combined = 0;
                for (size_t i = 0; i < from; ++i)
                    combined = BzStreamWriter::combine(combined, old.crcs[i]);
                stream.emplace(out, startBit, std::uint8_t(partial), combined);
                onto->written = -(startBit >> 3);
            }
        }
        if (onto) {
            // Blocks to be read back from the very file written here are read first.
            for (size_t i = from; i < n; ++i) {
                BzSliceRef& r = reuse[i];
                if (r.file && r.file->dev == onto->dev && r.file->ino == onto->ino) {
                    auto b = std::make_shared<BzBlock>();
                    if (!r.Load(b->bytes))
                        throw Bzip2Error(BzErrorName(BZ_IO_ERROR), BZ_IO_ERROR);
                    b->bitCount = r.bitCount;
                    b->crc = r.crc;
                    b->inputSize = r.inputSize;
                    b->serial = r.serial;
                    r = BzSliceRef::InMemory(std::move(b));
                }
            }
        }
        const bool kept = stream.has_value(); // blocks [0, from) stay in the file written onto
        if (!stream) {
            if (onto && !out.seek(0))
                throw Bzip2Error(BzErrorName(BZ_IO_ERROR), BZ_IO_ERROR);
            // Unchanged blocks that begin the stream of the file they were read
            // from (the file opened or saved last) are copied from there as they
            // lie, header and all: a save after a few new results costs a copy.
            size_t copy = 0;
            qint64 bit = 32;
            while (copy < n && reuse[copy].file && reuse[copy].file == reuse[0].file && reuse[copy].startBit == bit)
                bit += reuse[copy++].bitCount;
            std::uint8_t partial = 0;
            if (copy > 0 && BzCopyStreamStart(reuse, copy, out, partial)) {
                std::uint32_t combined = 0;
                for (size_t i = 0; i < copy; ++i)
                    combined = BzStreamWriter::combine(combined, reuse[i].crc);
                stream.emplace(out, bit, partial, combined);
                from = copy;
            } else {
                stream.emplace(out);
            }
        }
        for (size_t i = 0; i < from; ++i) {
            now.serials[i] = kept ? onto->old->serials[i] : reuse[i].serial;
            now.startBits[i] = kept ? onto->old->startBits[i] : reuse[i].startBit;
            now.crcs[i] = kept ? onto->old->crcs[i] : reuse[i].crc;
            now.inputSizes[i] = reuse[i].inputSize;
        }
        std::vector<std::uint8_t> loaded;
        std::vector<char> again;
        for (size_t i = 0; i < n; ++i) {
            if (i < from) {
                // Reused, already in the file: only the writer's window moves on.
                std::lock_guard lock(m);
                written = i + 1;
                cv.notify_all();
                continue;
            }
            std::shared_ptr<const BzBlock> block;
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return stop || ready[i]; });
                if (!ready[i])
                    break;
                block = std::move(blocks[i]);
                written = i + 1;
                cv.notify_all();
            }
            now.startBits[i] = stream->bitPos();
            if (block) {
                now.serials[i] = block->serial;
                now.crcs[i] = block->crc;
                now.inputSizes[i] = block->inputSize;
                stream->add(*block);
                if (mems)
                    (*mems)[i] = std::move(block);
            } else if (reuse[i].Load(loaded)) {
                now.serials[i] = reuse[i].serial;
                now.crcs[i] = reuse[i].crc;
                now.inputSizes[i] = reuse[i].inputSize;
                stream->add(loaded.data(), reuse[i].bitCount, reuse[i].crc);
            } else {
                // The file that held it cannot give it back: compressed again.
                const qint64 length = std::min(kBzSliceSize, size - qint64(i) * kBzSliceSize);
                again.resize(size_t(kBzSliceSize));
                now.versions[i] = readSlice(i, again, length);
                auto fresh = std::make_shared<const BzBlock>(BzCompressSlice(again.data(), length));
                now.serials[i] = fresh->serial;
                now.crcs[i] = fresh->crc;
                now.inputSizes[i] = fresh->inputSize;
                stream->add(*fresh);
                if (mems)
                    (*mems)[i] = std::move(fresh);
            }
            if (cancel && cancel->load())
                throw BzCancelled{};
        }
        {
            std::lock_guard lock(m);
            if (!error.isEmpty() || written < n) {
                const QString e = error.isEmpty() ? BzErrorName(BZ_IO_ERROR) : error;
                const int c = error.isEmpty() ? BZ_IO_ERROR : errorCode;
                stop = true;
                cv.notify_all();
                throw Bzip2Error(e, c);
            }
        }
        now.endBit = stream->bitPos();
        now.size = (now.endBit + 80 + 7) / 8;
        if (onto)
            onto->written += now.size;
        stream->finish();
    } catch (...) {
        finishPool();
        end();
        throw;
    }
    finishPool();
    end();
}

// ------------------------------------------------------------------ onto a file

namespace {

qint64 mtimeNs(const struct stat& st) { return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// Trades the names of two files of one folder in one step; false when the file
// system cannot.
bool exchange(int dir, const QByteArray& a, const QByteArray& b) {
#ifdef RENAME_EXCHANGE
    return ::renameat2(dir, a.constData(), dir, b.constData(), RENAME_EXCHANGE) == 0;
#else
    return false;
#endif
}

class DirFd {
public:
    explicit DirFd(int fd) : fd_(fd) {}
    ~DirFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    DirFd(const DirFd&) = delete;
    DirFd& operator=(const DirFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The folder that holds the file open as fd under `name`, opened by its path and
// accepted only when the name there is that very file, of one link: such a file
// lies in exactly one folder, so the handle is the folder the own-file walk
// reached, whatever was swapped in on the way since. -1 otherwise.
int folderHolding(const QString& folder, const QByteArray& name, int fd) {
    struct stat own {};
    if (::fstat(fd, &own) != 0 || own.st_nlink != 1)
        return -1;
    const int dir = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (dir < 0)
        return -1;
    struct stat there {};
    if (::fstatat(dir, name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 || there.st_dev != own.st_dev ||
        there.st_ino != own.st_ino) {
        ::close(dir);
        return -1;
    }
    return dir;
}

// What the user is told of another account's file or link moved aside from a
// backup's name.
QString movedAsideText(const QString& path, const QString& keptAs, const struct stat& st) {
    return QStringLiteral("The %1 \"%2\", at a name the backup uses, belongs to the account \"%3\": it is kept "
                          "unchanged as \"%4\", and the backup is written as a file of your own.")
        .arg(S_ISLNK(st.st_mode) ? QStringLiteral("link") : QStringLiteral("file"), ShownName(path),
             ShownName(AccountName(st.st_uid)), ShownName(keptAs));
}

struct MovedAside {
    std::mutex mutex;
    QStringList texts;
};

MovedAside& movedAsideNotes() {
    static MovedAside m;
    return m;
}

void noteMovedAside(const QStringList& texts) {
    if (texts.isEmpty())
        return;
    MovedAside& m = movedAsideNotes();
    std::lock_guard lock(m.mutex);
    m.texts << texts;
}

} // namespace

QStringList SliceCache::TakeMovedAside() {
    MovedAside& m = movedAsideNotes();
    std::lock_guard lock(m.mutex);
    return std::exchange(m.texts, {});
}

void SliceCache::MoveAsideOthers(const QString& path) {
    struct stat there {};
    if (::lstat(encoded(path).constData(), &there) != 0 || !S_ISREG(there.st_mode) || there.st_uid == ::geteuid())
        return;
    QString keptAs, why;
    if (!MoveAsideKept(path, &keptAs, &why))
        throw RecordError(QStringLiteral("Cannot create file \"%1\". The file at its name belongs to the account "
                                         "\"%2\" and could not be moved aside: %3")
                              .arg(ShownName(path), ShownName(AccountName(there.st_uid)), why));
    noteMovedAside({movedAsideText(path, keptAs, there)});
}

QString SliceCache::SpareName(const QString& target) { return CompanionName(target); }

qint64 SliceCache::LastWritten() const {
    std::lock_guard lock(mutex_);
    return lastWritten_;
}

void SliceCache::RunToFile(const QString& target, const std::atomic<bool>* cancel, int threads) {
    const QString targetKey = keyOf(target);
    const QString spare = SpareName(target);
    const QString spareKey = keyOf(spare);
    // The target is renamed over, never opened: a link in its place is named here.
    if (const QString why = ForeignLinkProblem(target); !why.isEmpty()) {
        end();
        throw RecordError(why);
    }
    // The companion is written in place: never one with a second name elsewhere
    // (a hard link to another file), which would be written through. Such a name
    // is let go (the other file stays as it is) and the companion made afresh, as
    // is another member's companion closed to us. Made without write for others,
    // so no other account can link it.
    OwnFile f(spare);
    f.setCreateMode(kOwnInPlaceMode);
    bool opened = false;
    QStringList movedAside;
    try {
        opened = OpenOwnRecordFile(f, QIODevice::ReadWrite);
        struct stat st {};
        const bool linked = opened ? ::fstat(f.handle(), &st) == 0 && st.st_nlink != 1
                                   : f.openErrno() == EMLINK || f.openErrno() == EACCES;
        // Another account's file at the companion's name is his, whatever its mode
        // lets us do: never written into (it would become this account's backup),
        // never removed. It is moved aside whole and the companion made afresh.
        struct stat there {};
        const bool others = (opened ? ::fstat(f.handle(), &there) == 0
                                    : linked && ::lstat(encoded(spare).constData(), &there) == 0) &&
                            there.st_uid != ::geteuid();
        if (others) {
            f.close();
            QString keptAs, why;
            if (!MoveAsideKept(spare, &keptAs, &why))
                throw RecordError(QStringLiteral("Cannot create file \"%1\". The file at its companion's name "
                                                 "\"%2\" belongs to the account \"%3\" and could not be moved "
                                                 "aside: %4")
                                      .arg(ShownName(target), ShownName(spare),
                                           ShownName(AccountName(there.st_uid)), why));
            movedAside << movedAsideText(spare, keptAs, there);
            opened = OpenOwnRecordFile(f, QIODevice::ReadWrite | QIODevice::NewOnly);
        } else if (linked) {
            f.close();
            RemoveOwnFile(spare);
            opened = OpenOwnRecordFile(f, QIODevice::ReadWrite | QIODevice::NewOnly);
        }
    } catch (...) {
        noteMovedAside(movedAside);
        end();
        throw;
    }
    noteMovedAside(movedAside);
    if (!opened) {
        end();
        throw RecordError(QStringLiteral("Cannot create file \"%1\". %2").arg(ShownName(target), f.errorString()));
    }
    // The exchange below acts on the folder that holds this very companion, never
    // on names looked up again by path.
    const QByteArray spareName = encoded(QFileInfo(spare).fileName());
    const QByteArray targetName = encoded(QFileInfo(target).fileName());
    const DirFd dir(folderHolding(QFileInfo(spare).path(), spareName, f.handle()));
    if (dir.get() < 0) {
        end();
        throw RecordError(QStringLiteral("Cannot create file \"%1\". The backup folder changed while it was "
                                         "written, or its companion \"%2\" has other names.")
                              .arg(ShownName(target), ShownName(spare)));
    }
    auto same = [](const Layout& l, const struct stat& st) {
        return l.dev == quint64(st.st_dev) && l.ino == quint64(st.st_ino) && l.size == qint64(st.st_size) &&
               l.mtimeNs == mtimeNs(st);
    };
    std::optional<Layout> old;
    {
        struct stat st {};
        const bool statted = ::fstat(f.handle(), &st) == 0;
        std::lock_guard lock(mutex_);
        auto it = layouts_.find(spareKey);
        if (statted && it != layouts_.end() && same(it->second, st))
            old = std::move(it->second);
        // Whatever happens below, the companion is not as recorded any more.
        if (it != layouts_.end())
            layouts_.erase(it);
    }
    Layout now;
    Onto onto;
    onto.old = old ? &*old : nullptr;
    onto.now = &now;
    const int fd = f.handle();
    {
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            onto.dev = quint64(st.st_dev);
            onto.ino = quint64(st.st_ino);
        }
    }
    onto.byteAt = [fd](qint64 at) -> int {
        unsigned char b = 0;
        return ::pread(fd, &b, 1, off_t(at)) == 1 ? int(b) : -1;
    };
    run(f, cancel, threads, &onto, now, nullptr); // ends the compression
    if (!f.flush() || !f.resize(now.size) || ::fdatasync(fd) != 0)
        throw RecordError(QStringLiteral("Cannot write file \"%1\". %2").arg(ShownName(spare), f.errorString()));
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw RecordError(QStringLiteral("Cannot write file \"%1\".").arg(ShownName(spare)));
    now.dev = quint64(st.st_dev);
    now.ino = quint64(st.st_ino);
    now.size = qint64(st.st_size);
    now.mtimeNs = mtimeNs(st);
    // The blocks are read back from this file from now on, under either name.
    auto source = BzBlockSource::Adopt(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    f.close();

    // The target as this cache left it becomes the companion, known as it was;
    // anything else at its name (a link) is replaced, never made the companion.
    // Another account's file there is neither: it is moved aside whole first.
    struct stat tst {};
    bool hadTarget = ::fstatat(dir.get(), targetName.constData(), &tst, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISREG(tst.st_mode);
    if (hadTarget && tst.st_uid != ::geteuid()) {
        MoveAsideOthers(target);
        hadTarget = false;
    }
    std::optional<Layout> previous;
    {
        std::lock_guard lock(mutex_);
        auto it = layouts_.find(targetKey);
        if (hadTarget && it != layouts_.end() && same(it->second, tst))
            previous = it->second;
    }
    bool traded = hadTarget && exchange(dir.get(), spareName, targetName);
    if (!traded && ::renameat(dir.get(), spareName.constData(), dir.get(), targetName.constData()) != 0)
        throw RecordError(QStringLiteral("Cannot create file \"%1\". %2").arg(ShownName(target), QString::fromLocal8Bit(std::strerror(errno))));
    // The new names last a power cut too.
    ::fsync(dir.get());
    if (source)
        adopt(now, source, {});
    std::lock_guard lock(mutex_);
    layouts_[targetKey] = std::move(now);
    if (traded && previous)
        layouts_[spareKey] = std::move(*previous);
    else
        layouts_.erase(spareKey);
    lastWritten_ = onto.written;
}

} // namespace tav
