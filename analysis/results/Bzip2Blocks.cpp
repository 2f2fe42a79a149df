/*
 * Splits bzip2 streams at their block markers so that blocks can be compressed, copied and
 * expanded independently of each other. A slice is compressed into a one-block stream and stripped
 * to its bare bits. The bit writer then joins such blocks at arbitrary bit offsets under one
 * header, while the stream CRC is folded in block by block, in stream order. An existing file can
 * also be extended by copying its leading blocks unchanged and resuming in the middle of the last
 * byte. Expansion runs the other way: the calling thread finds markers and wraps each block as a
 * small stream, worker threads expand them, and the caller writes the results in order.
 */
#include "analysis/results/Bzip2Blocks.h"

#include "analysis/results/Bzip2File.h"

#include "analysis/results/FileIo.h"
#include "analysis/results/WorkerPool.h"

#include <QFileDevice>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <bzlib.h>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace tav {

namespace {

// Both markers are 48 bits long and may begin at any bit of a byte, so they are compared through a
// shifted bit window and not as bytes.
constexpr std::uint64_t kBlockMagic = 0x314159265359ull;
constexpr std::uint64_t kEndMagic = 0x177245385090ull;

// Passes on the non-negative progress codes from BZ_OK to BZ_STREAM_END, so callers can still tell
// the end of a stream from progress; the library's negative error codes become an exception.
int check(int code) {
    if (code < BZ_OK || code > BZ_STREAM_END)
        throw Bzip2Error(BzErrorName(code), code);
    return code;
}

// `count` (<= 64) bits at bit `bit`; bits past the end read as 0.
std::uint64_t peekBits(const std::uint8_t* d, qint64 size, qint64 bit, int count) {
    std::uint64_t v = 0;
    for (int i = 0; i < count; ++i) {
        const qint64 b = bit + i;
        // Bit 0 is the highest bit of byte 0, so bit 10 is byte 1 shifted right by 5. Just the
        // upper end is checked here: the caller has to pass a position that is not negative.
        const int x = (b >> 3) < size ? (d[b >> 3] >> (7 - (b & 7))) & 1 : 0;
        v = (v << 1) | std::uint64_t(x);
    }
    return v;
}

// The rotation makes the stream CRC depend on the order of the blocks, not just on which ones are
// present.
std::uint32_t rotl1(std::uint32_t v) { return (v << 1) | (v >> 31); }

} // namespace

// Counts from 1 and is atomic, so blocks compressed on different threads get different serials.
std::uint64_t BzNextSerial() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

namespace {

// 0 means that no override is set.
std::atomic<int> threadOverride{0};

// CPUs a cgroup's quota grants ("max" or no file: no limit, 0).
int quotaCpus(const std::string& dir) {
    std::ifstream v2(dir + "/cpu.max");
    std::string quota;
    long long period = 0;
    if (v2 >> quota >> period) {
        if (quota == "max" || period <= 0)
            return 0;
        // Rounded up, so a fractional quota still counts as a whole CPU: 150000 of 100000 gives
        // (150000 + 99999) / 100000 = 2.
        const long long q = std::atoll(quota.c_str());
        return q > 0 ? int((q + period - 1) / period) : 0;
    }
    // Reached when there is no readable cpu.max: the v1 files. A quota of -1 means unlimited there
    // and fails the q > 0 test, giving 0.
    std::ifstream q1(dir + "/cpu.cfs_quota_us"), p1(dir + "/cpu.cfs_period_us");
    long long q = 0;
    if (q1 >> q && p1 >> period && q > 0 && period > 0)
        return int((q + period - 1) / period);
    return 0;
}

// The smallest quota on the way from this process's cgroup up to the root.
int cgroupCpus() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    int best = 0;
    // Keeps the smallest limit seen; 0 stands for no limit and must not win the comparison.
    auto take = [&](int n) {
        if (n > 0 && (best == 0 || n < best))
            best = n;
    };
    while (std::getline(in, line)) {
        // "0::/path" (v2) or "n:cpu,cpuacct:/path" (v1)
        const size_t a = line.find(':'), b = line.find(':', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        std::string path = line.substr(b + 1);
        std::string root;
        if (controllers.empty())
            root = "/sys/fs/cgroup";
        else if (controllers.find("cpu") != std::string::npos && controllers.find("cpuset") == std::string::npos)
            root = "/sys/fs/cgroup/" + controllers;
        else
            continue;
        // Such a path leads above the cgroup root visible here, so joining it to the mount point
        // would name the wrong directory.
        if (path.find("..") != std::string::npos)
            continue;
        // A parent's quota also binds its children, so each level is asked: "/a/b", then "/a",
        // then the empty path, which is the root itself. The walk relies on the leading slash of
        // cgroup paths.
        for (;;) {
            take(quotaCpus(root + path));
            if (path.empty() || path == "/")
                break;
            path = path.substr(0, path.rfind('/'));
        }
    }
    return best;
}

} // namespace

// Takes the affinity mask first, then the hardware count if the mask can't be read, and lowers
// that to the cgroup quota. The result is at least 1, so it can size a thread pool directly.
int BzAllowedCpus() {
    int n = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        n = CPU_COUNT(&set);
    if (n <= 0)
        n = int(std::max(1u, std::thread::hardware_concurrency()));
    const int quota = cgroupCpus();
    if (quota > 0)
        n = std::min(n, quota);
    return std::max(1, n);
}

// 0 or a negative number removes the override and hands the choice back to the environment and the
// CPU count.
void SetBzThreads(int threads) { threadOverride = std::max(0, threads); }

// The override wins over TAV_FILE_THREADS, which wins over the CPU count. An environment value
// that is no number or is below 1 is ignored, and one above 256 is cut to 256.
int BzThreads() {
    if (const int n = threadOverride.load(); n > 0)
        return n;
    bool ok = false;
    const int env = qEnvironmentVariableIntValue("TAV_FILE_THREADS", &ok);
    if (ok && env >= 1)
        return std::min(env, 256);
    return BzAllowedCpus();
}

// ------------------------------------------------------------------ where blocks are

BzBlockSource::~BzBlockSource() {
    if (fd < 0)
        return;
    // The last handle of a file replaced meanwhile frees all of its blocks on
    // closing, which takes a while for a large one: not on the caller's thread.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_nlink == 0 && st.st_size > (8 << 20)) {
        try {
            // The descriptor is copied into the thread because this object is gone by the time it
            // runs. If no thread can be started, the exception is swallowed and the close below
            // happens on this thread instead.
            std::thread([f = fd] { ::close(f); }).detach();
            return;
        } catch (const std::exception&) {
        }
    }
    ::close(fd);
}

namespace {
qint64 mtimeOf(const struct stat& st) { return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec; }
} // namespace

// Takes ownership of fd: it is closed here when fstat fails, and otherwise by the destructor. Size
// and modification time are recorded now as the reference for Unchanged.
std::shared_ptr<BzBlockSource> BzBlockSource::Adopt(int fd) {
    struct stat st {};
    if (fd < 0)
        return nullptr;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto s = std::make_shared<BzBlockSource>();
    s->fd = fd;
    s->dev = quint64(st.st_dev);
    s->ino = quint64(st.st_ino);
    s->size = qint64(st.st_size);
    s->mtimeNs = mtimeOf(st);
    return s;
}

// Asks the open descriptor, not the path. A file that was replaced under the same name therefore
// still counts as unchanged, and its blocks stay readable through this handle.
bool BzBlockSource::Unchanged() const {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 && qint64(st.st_size) == size && mtimeOf(st) == mtimeNs;
}

BzSliceRef BzSliceRef::InMemory(std::shared_ptr<const BzBlock> block) {
    BzSliceRef r;
    r.bitCount = block->bitCount;
    r.crc = block->crc;
    r.inputSize = block->inputSize;
    r.serial = block->serial;
    // Moved last, because the lines above still read through the pointer.
    r.mem = std::move(block);
    return r;
}

// Delivers the block with its marker at bit 0 of the first byte, wherever it lay in the file, so
// the result can go straight to BzStreamWriter::add. False means that the block could not be read
// or is no longer what the reference describes.
bool BzSliceRef::Load(std::vector<std::uint8_t>& into) const {
    if (mem) {
        into.assign(mem->bytes.begin(), mem->bytes.end());
        return true;
    }
    // 80 bits are the 48-bit marker and the 32-bit CRC, the least a block can have.
    if (!file || bitCount < 80 || startBit < 0)
        return false;
    // The byte range that covers the bits, its end rounded up: start bit 35 with 100 bits gives
    // bytes 4 to 17 (exclusive), and the block begins at bit 3 of the first one.
    const qint64 first = startBit >> 3, last = (startBit + bitCount + 7) >> 3;
    if (last > file->size)
        return false;
    std::vector<std::uint8_t> raw(size_t(last - first) + 1, 0);
    if (!preadAll(file->fd, reinterpret_cast<char*>(raw.data()), last - first, first))
        return false;
    const int s = int(startBit & 7);
    // The block must start with its marker and CRC where it was found.
    if (peekBits(raw.data(), qint64(raw.size()), s, 48) != kBlockMagic ||
        std::uint32_t(peekBits(raw.data(), qint64(raw.size()), s + 48, 32)) != crc)
        return false;
    into.clear();
    BzBitWriter bits;
    bits.bytes().reserve(size_t(bitCount / 8 + 2));
    bits.append(raw.data(), s, bitCount);
    bits.finish();
    into = std::move(bits.bytes());
    return true;
}

// Copies the header and the first count blocks byte for byte. All checks come before the first
// write, so false leaves out untouched and the caller may build the stream another way; once
// writing has begun, a failure throws. The last, possibly shared byte is not written but returned
// in partial, for a BzStreamWriter that resumes at that bit.
bool BzCopyStreamStart(const std::vector<BzSliceRef>& refs, size_t count, QIODevice& out, std::uint8_t& partial) {
    if (count == 0 || count > refs.size() || !refs[0].file)
        return false;
    const BzBlockSource& src = *refs[0].file;
    // The first block follows the 4-byte header. From here on each reference must start exactly
    // where the one before it ended, otherwise the copied range would contain foreign bits.
    qint64 bit = 32;
    char head[4];
    if (!preadAll(src.fd, head, 4, 0) || std::memcmp(head, "BZh", 3) != 0 || head[3] != char('0' + kBzBlockSize))
        return false;
    for (size_t i = 0; i < count; ++i) {
        const BzSliceRef& r = refs[i];
        if (r.file.get() != &src || r.startBit != bit || r.bitCount < 80)
            return false;
        // A marker and CRC that start at bit 7 of a byte end after 7 + 80 = 87 bits, which needs
        // 11 bytes.
        std::uint8_t at[11];
        if (!preadAll(src.fd, reinterpret_cast<char*>(at), 11, r.startBit >> 3))
            return false;
        const int s = int(r.startBit & 7);
        if (peekBits(at, 11, s, 48) != kBlockMagic || std::uint32_t(peekBits(at, 11, s + 48, 32)) != r.crc)
            return false;
        bit += r.bitCount;
    }
    // Whole bytes to copy. If the blocks end at bit 1003, 125 bytes are copied, and the top 3 bits
    // of byte 125 belong to the last block.
    const qint64 bytes = bit >> 3;
    if (bytes + 1 > src.size || !preadAll(src.fd, reinterpret_cast<char*>(&partial), 1, bytes))
        return false;

    const auto failed = [] { throw Bzip2Error(BzErrorName(BZ_IO_ERROR), BZ_IO_ERROR); };
    auto* file = dynamic_cast<QFileDevice*>(&out);
    qint64 done = 0;
    if (file && file->handle() >= 0) {
        // In the kernel, file to file (shared extents where the file system has them).
        if (!file->flush())
            failed();
        // The flush above has to come first: bytes still in the device's buffer would otherwise be
        // missing from the file when the kernel writes behind them.
        const qint64 start = file->pos();
        loff_t in = 0, to = start;
        while (done < bytes) {
            const ssize_t n = ::copy_file_range(src.fd, &in, file->handle(), &to, size_t(bytes - done), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // not between these files: through memory below
            done += n;
        }
        // copy_file_range was given its own offsets and did not move the file position, so the
        // device is set behind the copied bytes by hand.
        if (!file->seek(start + done))
            failed();
    }
    std::vector<char> buf;
    // Continues at done, so it finishes a kernel copy that stopped halfway and does the whole work
    // for devices that are not files.
    while (done < bytes) {
        const qint64 n = std::min<qint64>(bytes - done, 4 << 20);
        buf.resize(size_t(n));
        if (!preadAll(src.fd, buf.data(), n, done))
            failed();
        if (out.write(buf.data(), n) != n)
            failed();
        done += n;
    }
    return true;
}

// ------------------------------------------------------------------ bits

void BzBitWriter::put(std::uint32_t value, int count) {
    // Highest bit first. With 6 bits already in the current byte, putting 101 completes it with 1
    // and 0 and starts the next byte with 1.
    for (int i = count - 1; i >= 0; --i) {
        cur_ |= std::uint8_t(((value >> i) & 1u) << (7 - fill_));
        if (++fill_ == 8) {
            bytes_.push_back(cur_);
            cur_ = 0;
            fill_ = 0;
        }
    }
}

// Appends count bits from any source offset at any target offset. Whole bytes take one of three
// paths, by whether source and target are aligned, and the remaining 0 to 7 bits go through put.
// The whole bytes leave fill_ as it was, because 8 bits go in and 8 come out.
void BzBitWriter::append(const std::uint8_t* src, qint64 startBit, qint64 count) {
    src += startBit >> 3;
    const int s = int(startBit & 7);
    const qint64 full = count >> 3;
    const int rest = int(count & 7);
    const size_t at = bytes_.size();
    bytes_.resize(at + size_t(full));
    // Taken after the resize, which may have moved the storage.
    std::uint8_t* o = bytes_.data() + at;
    if (s == 0 && fill_ == 0) {
        std::memcpy(o, src, size_t(full));
    } else if (s == 0) {
        // f is 1 to 7 here. With f = 3, the upper 5 bits of b fill up the byte begun by c, and its
        // lower 3 bits move to the top of c for the next one.
        const int f = fill_;
        std::uint8_t c = cur_;
        for (qint64 i = 0; i < full; ++i) {
            const std::uint8_t b = src[i];
            o[i] = std::uint8_t(c | (b >> f));
            c = std::uint8_t(b << (8 - f));
        }
        cur_ = c;
    } else {
        const int f = fill_;
        std::uint8_t c = cur_;
        for (qint64 i = 0; i < full; ++i) {
            // Joins a source byte from two neighbours. Because s is at least 1, src[i + 1] still
            // holds bits of the range, even in the last round.
            const std::uint8_t b = std::uint8_t((src[i] << s) | (src[i + 1] >> (8 - s)));
            if (f == 0) {
                o[i] = b;
            } else {
                o[i] = std::uint8_t(c | (b >> f));
                c = std::uint8_t(b << (8 - f));
            }
        }
        cur_ = c;
    }
    if (rest > 0) {
        // A 16-bit window over the last source bytes. With s = 6 and rest = 5 the bits end at 11,
        // so the second byte is needed and the shift is 16 - 11 = 5. When they fit into one byte,
        // the second is not read, as it may lie past the source.
        unsigned v = unsigned(src[full]) << 8;
        if (s + rest > 8)
            v |= src[full + 1];
        put((v >> (16 - s - rest)) & ((1u << rest) - 1), rest);
    }
}

void BzBitWriter::resume(qint64 startBit, std::uint8_t partial) {
    bytes_.clear();
    flushedBits_ = (startBit >> 3) * 8;
    fill_ = int(startBit & 7);
    // Keeps just the bits that belong to the earlier blocks: at bit offset 3 the mask leaves the
    // top 3. The rest must be zero because put and append OR new bits into this byte. At offset 0
    // partial means nothing and is dropped.
    cur_ = fill_ ? std::uint8_t(partial & (0xFF << (8 - fill_))) : 0;
}

// Writes whole bytes and leaves the begun one in cur_, so a flush between two blocks doesn't
// change the bit sequence.
void BzBitWriter::flushTo(QIODevice& out) {
    if (bytes_.empty())
        return;
    const qint64 n = qint64(bytes_.size());
    if (out.write(reinterpret_cast<const char*>(bytes_.data()), n) != n)
        throw Bzip2Error(BzErrorName(BZ_IO_ERROR), BZ_IO_ERROR);
    flushedBits_ += n * 8;
    bytes_.clear();
}

// Pads the last byte with zero bits. Anything put afterwards would start behind the padding, so
// this belongs at the very end of a stream.
void BzBitWriter::finish() {
    if (fill_ > 0) {
        bytes_.push_back(cur_);
        cur_ = 0;
        fill_ = 0;
    }
}

// ------------------------------------------------------------------ compressing

BzBlock BzCompressSlice(const char* data, qint64 size) {
    // The slice is compressed as a complete stream, from which the header and the trailer are then
    // cut off. The size limit exists because the code below accepts exactly one block.
    if (size <= 0 || size > kBzSliceSize)
        throw Bzip2Error(BzErrorName(BZ_PARAM_ERROR), BZ_PARAM_ERROR);
    bz_stream s{};
    check(BZ2_bzCompressInit(&s, kBzBlockSize, 0, kBzWorkFactor));
    std::vector<std::uint8_t> out(size_t(size + size / 50 + 1024));
    s.next_in = const_cast<char*>(data);
    s.avail_in = unsigned(size);
    size_t produced = 0;
    int rc = BZ_FINISH_OK;
    try {
        do {
            // The buffer starts with some room above the input size and doubles if that runs out.
            // The output pointer is set anew in each pass because the resize may move the data.
            if (produced == out.size())
                out.resize(out.size() * 2);
            s.next_out = reinterpret_cast<char*>(out.data() + produced);
            s.avail_out = unsigned(out.size() - produced);
            rc = check(BZ2_bzCompress(&s, BZ_FINISH));
            produced = out.size() - s.avail_out;
        } while (rc != BZ_STREAM_END);
    } catch (...) {
        BZ2_bzCompressEnd(&s);
        throw;
    }
    BZ2_bzCompressEnd(&s);

    const std::uint8_t* d = out.data();
    const qint64 n = qint64(produced);
    // Header, then exactly one block: its marker at bit 32, its CRC after it.
    if (n < 24 || peekBits(d, n, 32, 48) != kBlockMagic)
        throw Bzip2Error(BzErrorName(BZ_DATA_ERROR), BZ_DATA_ERROR);
    BzBlock block;
    block.serial = BzNextSerial();
    block.crc = std::uint32_t(peekBits(d, n, 80, 32));
    block.inputSize = size;
    // The end marker and the stream CRC (equal to the block's) end the stream,
    // followed by up to 7 zero bits.
    qint64 end = -1;
    // The block may end at any bit, so the trailer's position is found by trying each padding
    // length: with 3 padding bits it starts 83 bits before the end. The CRCs agree for a single
    // block because the combination starts from 0.
    for (int pad = 0; pad < 8 && end < 0; ++pad) {
        const qint64 p = n * 8 - 80 - pad;
        if (peekBits(d, n, p, 48) == kEndMagic && peekBits(d, n, p + 48, 32) == block.crc &&
            peekBits(d, n, p + 80, pad) == 0)
            end = p;
    }
    if (end < 0)
        throw Bzip2Error(BzErrorName(BZ_DATA_ERROR), BZ_DATA_ERROR);
    block.bitCount = end - 32;
    // Starts behind the 4-byte header and is rounded up to whole bytes. The last byte may still
    // carry bits of the end marker, so users of the block have to go by bitCount and not by the
    // number of bytes.
    block.bytes.assign(d + 4, d + 4 + (block.bitCount + 7) / 8);
    return block;
}

BzStreamWriter::BzStreamWriter(QIODevice& out) : out_(out) {
    bits_.put('B', 8);
    bits_.put('Z', 8);
    bits_.put('h', 8);
    bits_.put('0' + kBzBlockSize, 8);
}

// Continues a stream whose first blocks are already in out. No header is written, out must stand
// at byte startBit / 8, and combined must be the stream CRC of the blocks kept.
BzStreamWriter::BzStreamWriter(QIODevice& out, qint64 startBit, std::uint8_t partial, std::uint32_t combined)
    : out_(out), combined_(combined) {
    bits_.resume(startBit, partial);
}

// For example, 0x80000001 rotates to 0x00000003, and with a block CRC of 5 the result is 6.
std::uint32_t BzStreamWriter::combine(std::uint32_t combined, std::uint32_t blockCrc) {
    return rotl1(combined) ^ blockCrc;
}

// Blocks have to be added in stream order, since both the bits and the combined CRC depend on it.
// Output is held back until 1 MiB has gathered.
void BzStreamWriter::add(const BzBlock& block) {
    bits_.append(block.bytes.data(), 0, block.bitCount);
    combined_ = rotl1(combined_) ^ block.crc;
    if (bits_.bytes().size() >= 1024 * 1024)
        bits_.flushTo(out_);
}

// The bits must start at the top of the first byte, as BzSliceRef::Load delivers them.
void BzStreamWriter::add(const std::uint8_t* bits, qint64 bitCount, std::uint32_t crc) {
    bits_.append(bits, 0, bitCount);
    combined_ = rotl1(combined_) ^ crc;
    if (bits_.bytes().size() >= 1024 * 1024)
        bits_.flushTo(out_);
}

// Call once, after the last block: without the end marker and the combined CRC the stream is
// incomplete. The marker goes out in two halves because put takes at most 32 bits.
void BzStreamWriter::finish() {
    bits_.put(std::uint32_t(kEndMagic >> 24), 24);
    bits_.put(std::uint32_t(kEndMagic & 0xFFFFFF), 24);
    bits_.put(combined_, 32);
    bits_.finish();
    bits_.flushTo(out_);
}

// ------------------------------------------------------------------ expanding

namespace {

struct Marker {
    // Counted from the start of the scanned buffer; BzExpandStream turns it into a position in the
    // whole stream.
    qint64 bit;
    bool end;
    bool operator<(const Marker& o) const { return bit < o.bit; }
};

// Byte i+1 decides whether a marker can start in byte i (at any of 8 bit offsets):
// per value, a mask of (marker kind * 8 + offset).
struct MarkerTable {
    std::uint16_t mask[256]{};
    MarkerTable() {
        for (int kind = 0; kind < 2; ++kind)
            for (int s = 0; s < 8; ++s) {
                const std::uint64_t p = kind ? kEndMagic : kBlockMagic;
                // A marker starting at bit s of byte i fills byte i + 1 with its bits 8 - s to 15
                // - s, hence the shift by 32 + s. The block marker at s = 0 gives 0x41, so
                // mask[0x41] gets bit 0. At most 16 of the 256 values have a mask, so nearly all
                // bytes are passed over after one lookup.
                mask[(p >> (32 + s)) & 0xFF] |= std::uint16_t(1u << (kind * 8 + s));
            }
    }
};

// The markers that may start in byte i, whose next byte matched `m`.
[[gnu::noinline]] void markersAt(const std::uint8_t* d, qint64 size, qint64 i, std::uint16_t m,
                                 std::vector<Marker>& found) {
    std::uint64_t w = 0;
    // 64 bits are enough for a marker at any offset, which needs at most 7 + 48 = 55. Near the end
    // of the buffer the missing bytes are read as 0.
    if (i + 8 <= size) {
        std::memcpy(&w, d + i, 8);
        if constexpr (std::endian::native == std::endian::little)
            w = __builtin_bswap64(w); // the bytes in stream order, first one highest
    } else {
        for (int k = 0; k < 8; ++k)
            w = (w << 8) | (i + k < size ? d[i + k] : 0);
    }
    while (m) {
        const int bit = __builtin_ctz(m);
        m &= std::uint16_t(m - 1);
        const int kind = bit / 8, s = bit % 8;
        const qint64 at = i * 8 + s;
        // The table compared one byte; this compares all 48 bits. Positions below bit 32 are
        // refused because the stream header lies there, and a marker completed by the zero filling
        // is refused by the end check.
        if (((w >> (16 - s)) & 0xFFFFFFFFFFFFull) == (kind ? kEndMagic : kBlockMagic) && at >= 32 &&
            at + 48 <= size * 8)
            found.push_back({at, kind == 1});
    }
}

void scanMarkers(const std::uint8_t* d, qint64 size, qint64 from, qint64 to, std::vector<Marker>& found) {
    static const MarkerTable table;
    const std::uint16_t* const mask = table.mask;
    // One byte short of the buffer, because the loop looks at the byte after i.
    const qint64 end = std::min(to, size - 1);
    // Only reads in this loop, so that nothing is reloaded per byte.
    for (qint64 i = from; i < end; ++i)
        if (const std::uint16_t m = mask[d[i + 1]]) [[unlikely]]
            markersAt(d, size, i, m, found);
}

// Expands a stream of one block; false on any failure or a CRC that does not match.
bool expandOne(const std::vector<std::uint8_t>& stream, std::vector<char>& out) {
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK)
        return false;
    s.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(stream.data()));
    s.avail_in = unsigned(stream.size());
    // Uses the capacity left from an earlier call, so a caller that passes the same vector again
    // avoids new allocations.
    out.resize(std::max<size_t>(out.capacity(), 256 * 1024));
    size_t produced = 0;
    int rc = BZ_OK;
    bool ok = false;
    for (;;) {
        if (produced == out.size())
            out.resize(out.size() * 2);
        s.next_out = out.data() + produced;
        s.avail_out = unsigned(out.size() - produced);
        rc = BZ2_bzDecompress(&s);
        produced = out.size() - s.avail_out;
        if (rc == BZ_STREAM_END) {
            // Input left over means that the block ended earlier than its bounds say, which counts
            // as a failure.
            ok = s.avail_in == 0;
            break;
        }
        // No input left while there is still room for output means that the stream is cut short;
        // without this test the loop would not end.
        if (rc != BZ_OK || (s.avail_in == 0 && s.avail_out > 0))
            break;
    }
    BZ2_bzDecompressEnd(&s);
    out.resize(produced);
    return ok;
}

} // namespace

// Returns false when the input is not one intact stream, and throws when reading or writing fails.
// Blocks ahead of the failure may already be in out by then, so the caller has to discard or
// rewind it. Both read and out are used on the calling thread alone.
bool BzExpandStream(const BzReadNext& read, QIODevice& out, int threads, std::vector<BzFoundBlock>* found) {
    if (found)
        found->clear();
    if (threads <= 0)
        threads = BzThreads();
    constexpr qint64 kChunk = 1 << 20;

    // The input from byte `base` on that is still needed: from the start of the
    // block not yet handed out.
    std::vector<std::uint8_t> buf;
    std::vector<char> chunk(static_cast<size_t>(kChunk));
    qint64 base = 0;    // stream byte of buf[0]
    qint64 scanned = 0; // stream bytes searched for markers
    bool eof = false;
    std::vector<Marker> markers; // not yet handed out, the first one the open block's
    int level = 0;
    bool header = false;
    std::uint32_t combined = 0;
    bool ended = false; // the end marker was found
    qint64 endBit = 0;

    struct Slot {
        std::vector<char> data;
        bool ready = false;
        bool ok = false;
    };
    std::deque<std::vector<std::uint8_t>> jobs; // single-block streams, in order
    size_t jobBase = 0;                           // index of jobs.front()
    // Keyed by block number, because the workers finish in any order while the output must keep
    // the stream's.
    std::map<size_t, Slot> done;
    std::mutex m;
    std::condition_variable cv;
    bool stop = false, failed = false;
    size_t submitted = 0, writtenBlocks = 0;
    // Limits the blocks held in memory when writing is slower than reading: with 4 threads,
    // reading pauses at 8 unwritten blocks. One read can hand out several blocks, so the count may
    // go above this.
    const size_t window = size_t(2 * threads);

    auto work = [&] {
        for (;;) {
            std::vector<std::uint8_t> job;
            size_t k;
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return stop || !jobs.empty(); });
                if (stop)
                    return;
                job = std::move(jobs.front());
                jobs.pop_front();
                // The number is taken under the same lock as the job, otherwise two workers could
                // swap their results.
                k = jobBase++;
            }
            std::vector<char> plain;
            const bool ok = expandOne(job, plain);
            std::lock_guard lock(m);
            Slot& slot = done[k];
            slot.data = std::move(plain);
            slot.ok = ok;
            slot.ready = true;
            if (!ok)
                failed = true;
            // Workers and the writing thread wait on the same condition variable, so waking a
            // single one could wake the wrong side.
            cv.notify_all();
        }
    };

    std::vector<std::thread> pool;
    // Needed on every way out once the pool runs, because the workers use this function's local
    // variables by reference.
    auto stopPool = [&] { StopWorkers(m, cv, stop, pool); };
    pool.reserve(size_t(threads));
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work);

    // Hands out every block whose end is known; false when the stream is not one.
    auto handOut = [&]() -> bool {
        // A block's length is known once the marker after it has been found, so the last block
        // stays open until then. An end marker at the front needs no successor.
        while (markers.size() >= 2 || (!markers.empty() && markers.front().end)) {
            const Marker at = markers.front();
            if (at.end) {
                // Nothing may follow the end marker but its CRC and padding.
                if (markers.size() > 1 || ended)
                    return false;
                ended = true;
                endBit = at.bit;
                markers.clear();
                return true;
            }
            const Marker next = markers[1];
            const qint64 count = next.bit - at.bit;
            const std::uint8_t* d = buf.data();
            const qint64 n = qint64(buf.size());
            const qint64 rel = at.bit - base * 8;
            const auto crc = std::uint32_t(peekBits(d, n, rel + 48, 32));
            // Folded in here, where blocks pass in stream order, and not in the workers. The CRC
            // is the one stored in the block; whether the data match it is checked on expansion.
            combined = rotl1(combined) ^ crc;
            // Wraps the block as a complete stream with the original level digit. As it is the
            // single block, its own CRC serves as the stream CRC.
            BzBitWriter bits;
            bits.bytes().reserve(size_t(count / 8 + 32));
            bits.put('B', 8);
            bits.put('Z', 8);
            bits.put('h', 8);
            bits.put(std::uint32_t('0' + level), 8);
            bits.append(d, rel, count);
            bits.put(std::uint32_t(kEndMagic >> 24), 24);
            bits.put(std::uint32_t(kEndMagic & 0xFFFFFF), 24);
            bits.put(crc, 32);
            bits.finish();
            if (found)
                found->push_back({at.bit, count, crc, 0});
            {
                std::lock_guard lock(m);
                jobs.push_back(std::move(bits.bytes()));
                ++submitted;
                cv.notify_all();
            }
            markers.erase(markers.begin());
        }
        return true;
    };

    // Writes the blocks expanded so far in order; false when one failed.
    auto writeReady = [&](bool wait) -> bool {
        for (;;) {
            std::vector<char> plain;
            {
                std::unique_lock lock(m);
                // The lookup creates an empty entry for a block that is not finished yet, which is
                // why the find below also tests ready.
                if (wait)
                    cv.wait(lock, [&] { return failed || (writtenBlocks < submitted && done[writtenBlocks].ready); });
                if (failed)
                    return false;
                auto it = done.find(writtenBlocks);
                if (it == done.end() || !it->second.ready)
                    return true;
                // Moved out so that the write happens without the lock and the workers can store
                // results meanwhile.
                plain = std::move(it->second.data);
                done.erase(it);
            }
            if (found)
                (*found)[writtenBlocks].plainSize = qint64(plain.size());
            ++writtenBlocks;
            const qint64 n = qint64(plain.size());
            if (n > 0 && out.write(plain.data(), n) != n)
                throw Bzip2Error(BzErrorName(BZ_IO_ERROR), BZ_IO_ERROR);
            // Waits for one block at most; further ones are written just if they are already done.
            wait = false;
        }
    };

    bool ok = true;
    try {
        while (ok) {
            if (!writeReady(false)) {
                ok = false;
                break;
            }
            // Nothing more will be handed out, so what remains is to wait for the submitted blocks
            // one after another.
            if (eof) {
                if (writtenBlocks == submitted)
                    break;
                ok = writeReady(true);
                continue;
            }
            if (submitted - writtenBlocks >= window) {
                ok = writeReady(true);
                continue;
            }
            // Drop what no block needs any more, then read on.
            const qint64 keepFrom = markers.empty() ? scanned - 8 : (markers.front().bit >> 3);
            // Without an open block, 8 scanned bytes stay in front. Once data has been dropped,
            // the next scan thus starts at byte 8 of buf or later, clear of the 32-bit limit in
            // markersAt, which counts from the buffer's start.
            const qint64 drop = std::max<qint64>(0, keepFrom - base);
            // Moves the remaining bytes just when at least half of the buffer can go, so the
            // copying stays in proportion to the data read.
            if (drop > 0 && drop >= qint64(buf.size()) / 2) {
                buf.erase(buf.begin(), buf.begin() + drop);
                base += drop;
            }
            const qint64 got = read(chunk.data(), kChunk);
            if (got < 0)
                throw Bzip2Error(BzErrorName(BZ_IO_ERROR), BZ_IO_ERROR);
            buf.insert(buf.end(), chunk.begin(), chunk.begin() + got);
            // A short read is fine; 0 bytes alone means the end.
            eof = got == 0;
            const qint64 have = base + qint64(buf.size());
            if (!header) {
                if (have < 4 && !eof)
                    continue;
                const std::uint8_t* d = buf.data();
                if (have < 4 || d[0] != 'B' || d[1] != 'Z' || d[2] != 'h' || d[3] < '1' || d[3] > '9') {
                    ok = false;
                    break;
                }
                level = d[3] - '0';
                header = true;
            }
            // Markers can start in bytes whose 8 bytes are all here (all at the end).
            const qint64 scanTo = eof ? have : have - 8;
            if (scanTo > scanned) {
                std::vector<Marker> more;
                scanMarkers(buf.data(), qint64(buf.size()), scanned - base, scanTo - base, more);
                for (Marker& mk : more) {
                    mk.bit += base * 8;
                    // Nothing may come after the end marker, and the first marker has to follow
                    // the header directly at bit 32.
                    if (ended || (markers.empty() && submitted == 0 && mk.bit != 32)) {
                        ok = false;
                        break;
                    }
                    markers.push_back(mk);
                }
                scanned = scanTo;
                if (!ok)
                    break;
            }
            if (!handOut()) {
                ok = false;
                break;
            }
            if (eof) {
                // One stream: its end marker last, its CRC, at most 7 zero bits.
                const qint64 total = have * 8;
                const qint64 rel = endBit - base * 8;
                // If the end marker starts at bit 1000, its CRC ends at bit 1080, and the input
                // must have 1080 to 1087 bits, the extra ones zero. The stored stream CRC must
                // equal the one combined from the blocks. After this the loop goes round again to
                // write what is still being expanded.
                if (!ended || !markers.empty() || total - (endBit + 80) < 0 || total - (endBit + 80) >= 8 ||
                    peekBits(buf.data(), qint64(buf.size()), rel + 80, int(total - endBit - 80)) != 0 ||
                    std::uint32_t(peekBits(buf.data(), qint64(buf.size()), rel + 48, 32)) != combined)
                    ok = false;
            }
        }
    } catch (...) {
        stopPool();
        throw;
    }
    stopPool();
    if (!ok && found)
        found->clear();
    return ok;
}

// Returns how many plain bytes the intact blocks behind the last damage hold. The result is -1
// when the header or an end marker is missing, or when the first block starts at bit 32 and all
// blocks expand. tailFront receives the first keep bytes of that tail, and goodBefore the plain
// size of the intact blocks at the front.
qint64 BzPlainAfterDamage(const std::uint8_t* d, qint64 size, QByteArray* tailFront, qint64 keep, qint64* goodBefore) {
    if (tailFront)
        tailFront->clear();
    if (goodBefore)
        *goodBefore = -1;
    if (size < 4 || d[0] != 'B' || d[1] != 'Z' || d[2] != 'h' || d[3] < '1' || d[3] > '9')
        return -1;
    std::vector<Marker> markers;
    scanMarkers(d, size, 0, size, markers);
    std::sort(markers.begin(), markers.end());
    qint64 endBit = -1;
    // The last end marker counts, and block markers behind it are left out below.
    for (const Marker& m : markers)
        if (m.end)
            endBit = m.bit;
    if (endBit < 0)
        return -1;
    std::vector<qint64> starts;
    for (const Marker& m : markers)
        if (!m.end && m.bit < endBit)
            starts.push_back(m.bit);
    // Has no bounds check, unlike peekBits. expandBlock calls it just for blocks longer than 80
    // bits, so the CRC lies inside the data.
    const auto bitsAt = [&](qint64 at, int count) {
        std::uint32_t v = 0;
        for (int k = 0; k < count; ++k, ++at)
            v = (v << 1) | ((d[at >> 3] >> (7 - (at & 7))) & 1u);
        return v;
    };
    std::vector<char> out;
    // One block, from its marker to the next, as a stream of its own.
    const auto expandBlock = [&](qint64 start, qint64 bits) {
        if (bits <= 80)
            return false;
        BzBitWriter w;
        for (int k = 0; k < 4; ++k)
            w.put(d[k], 8);
        w.append(d, start, bits);
        const std::uint32_t crc = bitsAt(start + 48, 32);
        w.put(std::uint32_t(kEndMagic >> 24), 24);
        w.put(std::uint32_t(kEndMagic & 0xFFFFFF), 24);
        w.put(crc, 32);
        w.finish();
        return expandOne(w.bytes(), out);
    };
    // From the first on, the blocks that expand whole: what a serial expansion gave
    // past them is not confirmed by any CRC.
    if (goodBefore) {
        qint64 good = 0;
        for (size_t k = 0; k < starts.size() && starts[0] == 32; ++k) {
            // Reaches to the next marker found. If the damage destroyed a marker, the block before
            // it runs on into the next one and fails, so both count as damaged.
            const qint64 to = k + 1 < starts.size() ? starts[k + 1] : endBit;
            if (!expandBlock(starts[k], to - starts[k]))
                break;
            good += qint64(out.size());
        }
        *goodBefore = good;
    }
    qint64 plain = 0, next = endBit;
    // From the end back, each block as a stream of its own, until one does not expand.
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        if (!expandBlock(*it, next - *it))
            return plain;
        plain += qint64(out.size());
        if (tailFront) {
            // Earlier blocks go in front, and the cut keeps the first bytes of the whole tail:
            // with keep = 10, 5 bytes held and a block of 8, the 13 bytes are cut back to 10.
            tailFront->prepend(out.data(), qsizetype(std::min<qint64>(keep, qint64(out.size()))));
            tailFront->truncate(qsizetype(std::min<qint64>(keep, tailFront->size())));
        }
        next = *it;
    }
    // Every block found expands: damaged only where the first one starts.
    return !starts.empty() && starts.front() == 32 ? -1 : plain;
}

bool BzExpandBlocks(const char* data, qint64 size, QIODevice& out, int threads) {
    qint64 at = 0;
    return BzExpandStream(
        [&](char* into, qint64 count) -> qint64 {
            // Becomes 0 when the data are used up, which BzExpandStream takes as the end of the
            // input.
            const qint64 n = std::min(count, size - at);
            if (n > 0)
                std::memcpy(into, data + at, size_t(n));
            at += std::max<qint64>(0, n);
            return std::max<qint64>(0, n);
        },
        out, threads);
}

} // namespace tav
