#include "analysis/results/Bzip2Blocks.h"

#include "analysis/results/Bzip2File.h"

#include <algorithm>
#include <bzlib.h>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace tav {

namespace {

constexpr std::uint64_t kBlockMagic = 0x314159265359ull;
constexpr std::uint64_t kEndMagic = 0x177245385090ull;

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
        const int x = (b >> 3) < size ? (d[b >> 3] >> (7 - (b & 7))) & 1 : 0;
        v = (v << 1) | std::uint64_t(x);
    }
    return v;
}

std::uint32_t rotl1(std::uint32_t v) { return (v << 1) | (v >> 31); }

} // namespace

std::uint64_t BzNextSerial() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1);
}

int BzThreads() { return int(std::max(1u, std::thread::hardware_concurrency())); }

// ------------------------------------------------------------------ bits

void BzBitWriter::put(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        cur_ |= std::uint8_t(((value >> i) & 1u) << (7 - fill_));
        if (++fill_ == 8) {
            bytes_.push_back(cur_);
            cur_ = 0;
            fill_ = 0;
        }
    }
}

void BzBitWriter::append(const std::uint8_t* src, qint64 startBit, qint64 count) {
    src += startBit >> 3;
    const int s = int(startBit & 7);
    const qint64 full = count >> 3;
    const int rest = int(count & 7);
    const size_t at = bytes_.size();
    bytes_.resize(at + size_t(full));
    std::uint8_t* o = bytes_.data() + at;
    if (s == 0 && fill_ == 0) {
        std::memcpy(o, src, size_t(full));
    } else if (s == 0) {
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
    cur_ = fill_ ? std::uint8_t(partial & (0xFF << (8 - fill_))) : 0;
}

void BzBitWriter::flushTo(QIODevice& out) {
    if (bytes_.empty())
        return;
    const qint64 n = qint64(bytes_.size());
    if (out.write(reinterpret_cast<const char*>(bytes_.data()), n) != n)
        throw Bzip2Error(BzErrorName(BZ_IO_ERROR), BZ_IO_ERROR);
    flushedBits_ += n * 8;
    bytes_.clear();
}

void BzBitWriter::finish() {
    if (fill_ > 0) {
        bytes_.push_back(cur_);
        cur_ = 0;
        fill_ = 0;
    }
}

// ------------------------------------------------------------------ compressing

BzBlock BzCompressSlice(const char* data, qint64 size) {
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
    for (int pad = 0; pad < 8 && end < 0; ++pad) {
        const qint64 p = n * 8 - 80 - pad;
        if (peekBits(d, n, p, 48) == kEndMagic && peekBits(d, n, p + 48, 32) == block.crc &&
            peekBits(d, n, p + 80, pad) == 0)
            end = p;
    }
    if (end < 0)
        throw Bzip2Error(BzErrorName(BZ_DATA_ERROR), BZ_DATA_ERROR);
    block.bitCount = end - 32;
    block.bytes.assign(d + 4, d + 4 + (block.bitCount + 7) / 8);
    return block;
}

BzStreamWriter::BzStreamWriter(QIODevice& out) : out_(out) {
    bits_.put('B', 8);
    bits_.put('Z', 8);
    bits_.put('h', 8);
    bits_.put('0' + kBzBlockSize, 8);
}

BzStreamWriter::BzStreamWriter(QIODevice& out, qint64 startBit, std::uint8_t partial, std::uint32_t combined)
    : out_(out), combined_(combined) {
    bits_.resume(startBit, partial);
}

std::uint32_t BzStreamWriter::combine(std::uint32_t combined, std::uint32_t blockCrc) {
    return rotl1(combined) ^ blockCrc;
}

void BzStreamWriter::add(const BzBlock& block) {
    bits_.append(block.bytes.data(), 0, block.bitCount);
    combined_ = rotl1(combined_) ^ block.crc;
    if (bits_.bytes().size() >= 1024 * 1024)
        bits_.flushTo(out_);
}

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
                mask[(p >> (32 + s)) & 0xFF] |= std::uint16_t(1u << (kind * 8 + s));
            }
    }
};

void scanMarkers(const std::uint8_t* d, qint64 size, qint64 from, qint64 to, std::vector<Marker>& found) {
    static const MarkerTable table;
    for (qint64 i = from; i < to; ++i) {
        if (i + 1 >= size)
            break;
        std::uint16_t m = table.mask[d[i + 1]];
        if (!m)
            continue;
        std::uint64_t w = 0;
        for (int k = 0; k < 8; ++k)
            w = (w << 8) | (i + k < size ? d[i + k] : 0);
        while (m) {
            const int bit = __builtin_ctz(m);
            m &= std::uint16_t(m - 1);
            const int kind = bit / 8, s = bit % 8;
            const qint64 at = i * 8 + s;
            if (((w >> (16 - s)) & 0xFFFFFFFFFFFFull) == (kind ? kEndMagic : kBlockMagic) && at >= 32 &&
                at + 48 <= size * 8)
                found.push_back({at, kind == 1});
        }
    }
}

// Expands a stream of one block; false on any failure or a CRC that does not match.
bool expandOne(const std::vector<std::uint8_t>& stream, std::vector<char>& out) {
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK)
        return false;
    s.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(stream.data()));
    s.avail_in = unsigned(stream.size());
    out.resize(std::max<size_t>(out.capacity(), 1024 * 1024));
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
            ok = s.avail_in == 0;
            break;
        }
        if (rc != BZ_OK || (s.avail_in == 0 && s.avail_out > 0))
            break;
    }
    BZ2_bzDecompressEnd(&s);
    out.resize(produced);
    return ok;
}

} // namespace

bool BzExpandBlocks(const char* data, qint64 size, QIODevice& out, int threads,
                    std::vector<std::shared_ptr<const BzBlock>>* slices) {
    if (slices)
        slices->clear();
    const auto* d = reinterpret_cast<const std::uint8_t*>(data);
    if (size < 14 || d[0] != 'B' || d[1] != 'Z' || d[2] != 'h' || d[3] < '1' || d[3] > '9')
        return false;
    if (threads <= 0)
        threads = BzThreads();

    // Markers, found on all cores.
    std::vector<Marker> markers;
    {
        const int parts = int(std::min<qint64>(threads, std::max<qint64>(1, size / (1 << 20))));
        std::vector<std::vector<Marker>> found(size_t(parts), std::vector<Marker>{});
        std::vector<std::thread> pool;
        const qint64 step = (size + parts - 1) / parts;
        for (int p = 1; p < parts; ++p)
            pool.emplace_back([&, p] { scanMarkers(d, size, p * step, std::min(size, (p + 1) * step), found[size_t(p)]); });
        scanMarkers(d, size, 0, std::min(size, step), found[0]);
        for (auto& t : pool)
            t.join();
        for (auto& f : found)
            markers.insert(markers.end(), f.begin(), f.end());
        std::sort(markers.begin(), markers.end());
    }
    // A single stream: blocks from bit 32 on, one end marker last, its CRC, at
    // most 7 padding bits. Anything else (further streams, trailing bytes, a
    // marker pattern inside a block) goes the serial way.
    if (markers.empty() || markers.front().bit != 32 || !markers.back().end)
        return false;
    const size_t blocks = markers.size() - 1;
    for (size_t k = 0; k < blocks; ++k)
        if (markers[k].end)
            return false;
    const qint64 endBit = markers.back().bit;
    if (size * 8 - (endBit + 80) < 0 || size * 8 - (endBit + 80) >= 8 || peekBits(d, size, endBit + 80, int(size * 8 - endBit - 80)) != 0)
        return false;
    const auto streamCrc = std::uint32_t(peekBits(d, size, endBit + 48, 32));
    std::uint32_t combined = 0;
    for (size_t k = 0; k < blocks; ++k)
        combined = rotl1(combined) ^ std::uint32_t(peekBits(d, size, markers[k].bit + 48, 32));
    if (combined != streamCrc)
        return false;
    if (blocks == 0)
        return true;

    // Each block as a stream of its own (header, block, end marker with the
    // block's CRC): libbz2 checks the CRC while it expands it.
    const int level = d[3] - '0';
    struct Slot {
        std::vector<char> data;
        bool ready = false;
        std::shared_ptr<const BzBlock> block;
        qint64 plainSize = 0;
    };
    std::vector<Slot> pieces(blocks);
    std::mutex m;
    std::condition_variable cv;
    size_t next = 0, written = 0;
    bool failed = false;
    const size_t window = size_t(2 * threads);
    auto work = [&] {
        std::vector<std::uint8_t> stream;
        for (;;) {
            size_t k;
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return failed || next >= blocks || next < written + window; });
                if (failed || next >= blocks)
                    return;
                k = next++;
            }
            BzBitWriter bits;
            bits.bytes().reserve(size_t((markers[k + 1].bit - markers[k].bit) / 8 + 32));
            bits.put('B', 8);
            bits.put('Z', 8);
            bits.put('h', 8);
            bits.put(std::uint32_t('0' + level), 8);
            bits.append(d, markers[k].bit, markers[k + 1].bit - markers[k].bit);
            bits.put(std::uint32_t(kEndMagic >> 24), 24);
            bits.put(std::uint32_t(kEndMagic & 0xFFFFFF), 24);
            bits.put(std::uint32_t(peekBits(d, size, markers[k].bit + 48, 32)), 32);
            bits.finish();
            std::vector<char> plain;
            const bool ok = expandOne(bits.bytes(), plain);
            std::shared_ptr<const BzBlock> block;
            if (ok && slices && qint64(plain.size()) <= kBzSliceSize) {
                auto b = std::make_shared<BzBlock>();
                BzBitWriter own;
                own.bytes().reserve(size_t((markers[k + 1].bit - markers[k].bit) / 8 + 2));
                own.append(d, markers[k].bit, markers[k + 1].bit - markers[k].bit);
                own.finish();
                b->bytes = std::move(own.bytes());
                b->bitCount = markers[k + 1].bit - markers[k].bit;
                b->crc = std::uint32_t(peekBits(d, size, markers[k].bit + 48, 32));
                b->inputSize = qint64(plain.size());
                b->serial = BzNextSerial();
                block = std::move(b);
            }
            std::lock_guard lock(m);
            if (!ok)
                failed = true;
            pieces[k].block = std::move(block);
            pieces[k].plainSize = qint64(plain.size());
            pieces[k].data = std::move(plain);
            pieces[k].ready = true;
            cv.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work);
    bool ok = true;
    try {
        for (size_t k = 0; k < blocks; ++k) {
            std::vector<char> plain;
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return failed || pieces[k].ready; });
                if (failed)
                    break;
                plain = std::move(pieces[k].data);
                written = k + 1;
                cv.notify_all();
            }
            const qint64 n = qint64(plain.size());
            if (n > 0 && out.write(plain.data(), n) != n)
                throw Bzip2Error(BzErrorName(BZ_IO_ERROR), BZ_IO_ERROR);
        }
    } catch (...) {
        {
            std::lock_guard lock(m);
            failed = true;
            cv.notify_all();
        }
        for (auto& t : pool)
            t.join();
        throw;
    }
    {
        std::lock_guard lock(m);
        ok = !failed;
        failed = true; // stops the workers
        cv.notify_all();
    }
    for (auto& t : pool)
        t.join();
    if (ok && slices) {
        // Blocks are slices only when each holds one whole slice, the last one the rest.
        bool sliced = true;
        for (size_t k = 0; k < blocks && sliced; ++k)
            sliced = pieces[k].block && pieces[k].plainSize > 0 &&
                     (k + 1 == blocks ? pieces[k].plainSize <= kBzSliceSize : pieces[k].plainSize == kBzSliceSize);
        if (sliced)
            for (size_t k = 0; k < blocks; ++k)
                slices->push_back(std::move(pieces[k].block));
    }
    return ok;
}

} // namespace tav
