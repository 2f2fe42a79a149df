#pragma once
#include <QIODevice>
#include <QtGlobal>

#include <atomic>
#include <cstdint>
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

// The number of threads the file work uses.
int BzThreads();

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
    void finish(); // end marker, combined CRC, padding
    qint64 bitPos() const { return bits_.bitCount(); } // from the stream's first bit
    static std::uint32_t combine(std::uint32_t combined, std::uint32_t blockCrc);
private:
    void flush(bool all);
    QIODevice& out_;
    BzBitWriter bits_;
    std::uint32_t combined_ = 0;
};

// Expands one stream held in memory, its blocks on all cores, into `out` in order.
// False when the stream is not a single stream whose blocks are found and each
// confirmed by its CRC (the caller then expands it serially, which reports the
// library's error); what was written to `out` is to be thrown away then.
// When `slices` is given and every block but the last expands to kBzSliceSize
// bytes (the last to at most that), it receives the blocks as the slices' compressed
// blocks, so that a later compression of the expanded data reuses them; else it is
// left empty.
bool BzExpandBlocks(const char* data, qint64 size, QIODevice& out, int threads = 0,
                    std::vector<std::shared_ptr<const BzBlock>>* slices = nullptr);

} // namespace tav
