#pragma once
#include "records/RecordError.h"

#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

// Whole-file bzip2 streams as the result files and their backups store them:
// block size 2 (200 000-byte blocks), work factor 0, input read in 2300 KB chunks.
// Output is a plain bzip2 stream that the bzip2 tool expands.
namespace tav {

struct BzSliceRef;

inline constexpr int kBzBlockSize = 2;
inline constexpr int kBzWorkFactor = 0;
inline constexpr qint64 kBzChunkSize = 2300 * 1024;

// A failure of the library, named as the library names its codes
// ("BZ_DATA_ERROR", ...), or a file that cannot be read or written.
class Bzip2Error : public RecordError {
public:
    Bzip2Error(const QString& text, int code = 0) : RecordError(text), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// "BZ_SEQUENCE_ERROR" .. "BZ_OUTBUFF_FULL"; "BZ_UNKNOWN_ERROR" for other codes.
QString BzErrorName(int code);

// Reads up to `count` bytes at `offset` of the input; returns the bytes read
// (fewer only at its end). Lets a caller hand the compressor a consistent
// snapshot of a file that changes meanwhile.
using BzReadAt = std::function<qint64(qint64 offset, char* data, qint64 count)>;

// Compresses `size` bytes delivered by `read` into `out`.
void BzCompress(const BzReadAt& read, qint64 size, QIODevice& out);
// Compresses the whole of `in` (from its current position) into `out`.
void BzCompress(QIODevice& in, QIODevice& out);

// Expands `in` into `out`. Every stream must reach its end: a truncated or damaged
// input raises a Bzip2Error and whatever was written to `out` is incomplete.
// Streams that follow one another (as the tool writes for concatenated files) are
// expanded in turn; bytes after the last stream that start no stream are ignored.
void BzExpand(QIODevice& in, QIODevice& out);

// File to file. The target is written to a temporary file in its folder and
// renamed over the old one only when complete; on any failure the target stays as
// it was and the error is raised.
// Compression: slices on all cores, joined into one stream (Bzip2Blocks.h).
void BzCompressFile(const QString& source, const QString& target);
// Expansion: a single stream by its blocks on all cores, read as it is expanded;
// any other input (further streams, trailing bytes) or any doubt goes the serial
// way, whose errors are raised.
// With `slices`: where the stream's blocks lie in `source` (kept open), when they
// are the target's slices (every block but the last holds kBzSliceSize bytes, the
// last at most that), so that a later compression of the target reads them back
// instead of compressing again; else empty.
// durable false: the target is not synced before it is renamed into place (a
// throw-away copy that a crash of the machine may cost, never a kill).
// onPlain: told every piece of the expanded data in order as it is written, when
// the expansion goes by blocks; *plainComplete tells whether it was told all of it
// (else what it was told is to be thrown away).
void BzExpandFile(const QString& source, const QString& target, std::vector<BzSliceRef>* slices = nullptr,
                  bool durable = true, const std::function<void(const char* data, qint64 size)>& onPlain = {},
                  bool* plainComplete = nullptr);
void BzExpandFileSerial(const QString& source, const QString& target);

} // namespace tav
