#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One bzip2 stream built from blocks compressed apart, and the parallel expansion
// of a stream by its blocks.
//
// A stream is the header "BZh2", blocks (each starting with the 48-bit marker
// 0x314159265359 and its own CRC, not aligned to bytes), then the end marker
// 0x177245385090 and the combined CRC. A slice compressed on its own as a stream
// of one block gives that block's bits; blocks joined bit by bit under one header
// and one end marker make exactly one stream that every bzip2 reader expands.
// libbz2 does every compressing and expanding.
namespace tav {

// A slice's run-length form stays below one 200 000-byte block (at most 5/4 of it).
inline constexpr qint64 kBzSliceSize = 150000;

// The number of threads the file work uses: the CPUs this process may run on
// (its affinity, and the CPU quota of its cgroup), unless set by SetBzThreads or
// the environment variable TAV_FILE_THREADS (a number >= 1).
int BzThreads();
// Overrides the count (0: back to what the CPUs allow).
void SetBzThreads(int threads);
// What the CPUs allow, without the override (for tests and benchmarks).
int BzAllowedCpus();

// The bits of one compressed block (marker to the last bit before the next
// marker), starting at bit 0 of `bytes`.
struct BzBlock {
    std::vector<std::uint8_t> bytes;
    qint64 bitCount = 0;
    std::uint32_t crc = 0;
    qint64 inputSize = 0; // bytes of the slice it holds
    // Tells blocks apart without keeping them: every block made gets its own.
    std::uint64_t serial = 0;
};

// A serial no block has had yet.
std::uint64_t BzNextSerial();

// A file that holds blocks of a stream this program wrote or read, kept open so
// that its blocks can be read back when a later compression reuses them, instead
// of being held in memory. Its size and change time are those it had when the
// blocks were found; a file changed since by anyone is not read from.
struct BzBlockSource {
    int fd = -1; // owned
    quint64 dev = 0, ino = 0;
    qint64 size = 0, mtimeNs = 0;
    ~BzBlockSource();
    // Takes fd over (closes it when the file cannot be looked at: null).
    static std::shared_ptr<BzBlockSource> Adopt(int fd);
    bool Unchanged() const;
};

// Where the compressed block of one slice is: in memory, or in a file at a bit
// position. Either way its CRC, bit count, slice size and serial are known.
struct BzSliceRef {
    std::shared_ptr<const BzBlock> mem;
    std::shared_ptr<BzBlockSource> file;
    qint64 startBit = 0; // in the file
    qint64 bitCount = 0;
    std::uint32_t crc = 0;
    qint64 inputSize = 0;
    std::uint64_t serial = 0;
    bool valid() const { return mem || file; }
    static BzSliceRef InMemory(std::shared_ptr<const BzBlock> block);
    // The block's bits from bit 0 of `into` (read from the file when there);
    // false when the file cannot be read or does not hold the block there.
    bool Load(std::vector<std::uint8_t>& into) const;
};

// Copies the start of the stream that `refs[0 .. count)` lie in into `out` as it
// stands: its header and those blocks, which lie one after the other from bit 32
// of one file, up to the whole byte in which the last of them ends; `partial`
// gets that byte (its bits past the block are the file's). Nothing is taken
// apart or shifted, so a file saved again costs a copy. Each block is checked
// at its start (marker and CRC) first: false, nothing written, when one is not
// there or the file cannot be read. Raises a Bzip2Error when `out` cannot be written.
bool BzCopyStreamStart(const std::vector<BzSliceRef>& refs, size_t count, QIODevice& out, std::uint8_t& partial);

// Compresses one slice (1 .. kBzSliceSize bytes) into one block. Raises a
// Bzip2Error with the library's name of a failure.
BzBlock BzCompressSlice(const char* data, qint64 size);

// Appends bits, most significant first, as bzip2 packs them.
class BzBitWriter {
public:
    void put(std::uint32_t value, int count); // count <= 32
    // `count` bits of `src` starting at bit `startBit` (src holds them all).
    void append(const std::uint8_t* src, qint64 startBit, qint64 count);
    // The whole bytes written so far; the partial last byte stays.
    std::vector<std::uint8_t>& bytes() { return bytes_; }
    // Goes on after bit `startBit` of a stream whose byte there is `partial`
    // (its bits past startBit are ignored); nothing may have been put before.
    void resume(qint64 startBit, std::uint8_t partial);
    void flushTo(QIODevice& out);              // writes the whole bytes, keeps the partial one
    void finish();                             // pads the partial byte with zeros
    qint64 bitCount() const { return qint64(bytes_.size()) * 8 + fill_ + flushedBits_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint8_t cur_ = 0; // the partial byte, its `fill_` bits at the top
    int fill_ = 0;
    qint64 flushedBits_ = 0;
};

// Writes one stream, block size 2, from blocks given in order.
class BzStreamWriter {
public:
    explicit BzStreamWriter(QIODevice& out);
    // Goes on with a stream whose blocks so far end at bit `startBit`, the
    // byte there being `partial`, their combined CRC `combined`; `out` is
    // positioned at that byte.
    BzStreamWriter(QIODevice& out, qint64 startBit, std::uint8_t partial, std::uint32_t combined);
    void add(const BzBlock& block);
    // A block's `bitCount` bits at bit 0 of `bits`, its CRC `crc`.
    void add(const std::uint8_t* bits, qint64 bitCount, std::uint32_t crc);
    void finish(); // end marker, combined CRC, padding
    qint64 bitPos() const { return bits_.bitCount(); } // from the stream's first bit
    static std::uint32_t combine(std::uint32_t combined, std::uint32_t blockCrc);
private:
    void flush(bool all);
    QIODevice& out_;
    BzBitWriter bits_;
    std::uint32_t combined_ = 0;
};

// Where one block of an expanded stream lay, and what it held.
struct BzFoundBlock {
    qint64 startBit = 0;
    qint64 bitCount = 0;
    std::uint32_t crc = 0;
    qint64 plainSize = 0;
};

// Reads up to `count` bytes of the input in order; 0 at its end, < 0 on an error.
using BzReadNext = std::function<qint64(char* data, qint64 count)>;

// Expands one stream, read in order as it comes, its blocks on all cores while
// the rest is read, into `out` in order. Holds a few blocks per core, never the
// stream. False when the input is not a single stream whose blocks are found and
// each confirmed by its CRC (the caller then expands it serially, which reports
// the library's error); what was written to `out` is to be thrown away then.
// `found` (when given) receives where each block lay.
bool BzExpandStream(const BzReadNext& read, QIODevice& out, int threads = 0,
                    std::vector<BzFoundBlock>* found = nullptr);
// A damaged stream (whole file in memory): the plain bytes of the blocks that
// follow its last block that does not expand, up to its end marker, each block
// expanded on its own (as bzip2recover takes them apart). -1 when there is no
// end marker, or when every block from the first on expands (no block is damaged).
// tailFront (when given) gets the first `keep` plain bytes of them (fewer when they hold fewer);
// goodBefore the plain bytes of the blocks from the first on that expand whole
// (what an expansion gave past them is not confirmed by any CRC).
qint64 BzPlainAfterDamage(const std::uint8_t* data, qint64 size, QByteArray* tailFront = nullptr, qint64 keep = 0,
                          qint64* goodBefore = nullptr);
// The same for a stream held in memory.
bool BzExpandBlocks(const char* data, qint64 size, QIODevice& out, int threads = 0);

} // namespace tav
