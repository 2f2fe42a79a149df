/*
 * Packs and unpacks whole bzip2 files, either serially by driving libbz2 between two devices, or
 * file to file with the block code doing the work. Failing library codes are turned into
 * Bzip2Error, so errors travel as exceptions and the small stream holders free the library's state
 * on the way out. The file functions write to a save file that is committed only after the work
 * has returned normally. Expanding a file tries the parallel way first; if that fails at any
 * point, its output is dropped and the serial way starts again from a newly opened source.
 */
#include "analysis/results/Bzip2File.h"

#include "analysis/results/Bzip2Blocks.h"
#include "analysis/results/SliceCache.h"
#include "platform/OwnFiles.h"

#include <QFile>
#include <bzlib.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace tav {

// Codes without a case of their own, BZ_CONFIG_ERROR among them, get the unknown name.
QString BzErrorName(int code) {
    switch (code) {
    case BZ_SEQUENCE_ERROR: return QStringLiteral("BZ_SEQUENCE_ERROR");
    case BZ_PARAM_ERROR: return QStringLiteral("BZ_PARAM_ERROR");
    case BZ_MEM_ERROR: return QStringLiteral("BZ_MEM_ERROR");
    case BZ_DATA_ERROR: return QStringLiteral("BZ_DATA_ERROR");
    case BZ_DATA_ERROR_MAGIC: return QStringLiteral("BZ_DATA_ERROR_MAGIC");
    case BZ_IO_ERROR: return QStringLiteral("BZ_IO_ERROR");
    case BZ_UNEXPECTED_EOF: return QStringLiteral("BZ_UNEXPECTED_EOF");
    case BZ_OUTBUFF_FULL: return QStringLiteral("BZ_OUTBUFF_FULL");
    default: return QStringLiteral("BZ_UNKNOWN_ERROR");
    }
}

namespace {

// Codes 0..4 (OK, RUN_OK, FLUSH_OK, FINISH_OK, STREAM_END) pass.
int check(int code) {
    // The code is handed back because callers must tell BZ_STREAM_END from ordinary progress.
    if (code < BZ_OK || code > BZ_STREAM_END)
        throw Bzip2Error(BzErrorName(code), code);
    return code;
}

// A short write counts as a failure. A count of 0 is normal: the library often takes input without
// giving output yet.
void writeAll(QIODevice& out, const char* data, qint64 count) {
    if (count > 0 && out.write(data, count) != count)
        throw Bzip2Error(BzErrorName(BZ_IO_ERROR), BZ_IO_ERROR);
}

// Must stay where it was initialised: libbz2's state points back to `s` and refuses a stream at
// another address.
struct Compressor {
    bz_stream s{};
    bool live = false;
    Compressor() {
        check(BZ2_bzCompressInit(&s, kBzBlockSize, 0, kBzWorkFactor));
        live = true;
    }
    ~Compressor() {
        if (live)
            BZ2_bzCompressEnd(&s);
    }
};

// Serves several streams in turn, each needing its own init. start() overwrites `s`, so end() has
// to come before the next start(); calling end() twice does no harm.
struct Decompressor {
    bz_stream s{};
    bool live = false;
    void start() {
        s = bz_stream{};
        check(BZ2_bzDecompressInit(&s, 0, 0));
        live = true;
    }
    void end() {
        if (live)
            BZ2_bzDecompressEnd(&s);
        live = false;
    }
    ~Decompressor() { end(); }
};

// Output in pieces that stay in the cache while the library fills them.
constexpr size_t kOutSize = 64 * 1024;

} // namespace

void BzCompress(const BzReadAt& read, qint64 size, QIODevice& out) {
    Compressor c;
    std::vector<char> in(static_cast<size_t>(kBzChunkSize));
    std::vector<char> buf(kOutSize);
    qint64 offset = 0;
    // Calls the library until the action is complete, emptying `buf` after each call. BZ_RUN is
    // complete once the input is used up, though the library may still hold data back; BZ_FINISH
    // only at BZ_STREAM_END, when all of that is out.
    auto drain = [&](int action) {
        int rc;
        do {
            c.s.next_out = buf.data();
            c.s.avail_out = unsigned(buf.size());
            rc = check(BZ2_bzCompress(&c.s, action));
            writeAll(out, buf.data(), qint64(buf.size() - c.s.avail_out));
        } while (action == BZ_RUN ? c.s.avail_in > 0 : rc != BZ_STREAM_END);
    };
    while (offset < size) {
        const qint64 want = std::min(kBzChunkSize, size - offset);
        const qint64 got = read(offset, in.data(), want);
        // A short read is fine, as the next round asks from the new offset. Nothing read leaves
        // `offset` below `size`, which raises the error after the loop instead of finishing a
        // stream that lacks data.
        if (got <= 0)
            break;
        offset += got;
        c.s.next_in = in.data();
        c.s.avail_in = unsigned(got);
        drain(BZ_RUN);
    }
    if (offset < size)
        throw Bzip2Error(BzErrorName(BZ_IO_ERROR), BZ_IO_ERROR);
    // Also reached with size 0, which gives a valid empty stream of 14 bytes: header 4, end marker
    // 6, CRC 4.
    drain(BZ_FINISH);
}

void BzCompress(QIODevice& in, QIODevice& out) {
    const qint64 start = in.pos();
    const qint64 size = in.size() - start;
    BzCompress(
        [&](qint64 offset, char* data, qint64 count) -> qint64 {
            // Offsets count from where `in` stood at the call. Reading in order finds the position
            // already right and never seeks.
            if (in.pos() != start + offset && !in.seek(start + offset))
                return -1;
            qint64 done = 0;
            // Gathers short reads until `count` is reached. An error ends the loop like the end of
            // input does; the size check in the other overload then notices the missing bytes.
            while (done < count) {
                const qint64 n = in.read(data + done, count - done);
                if (n <= 0)
                    break;
                done += n;
            }
            return done;
        },
        size, out);
}

void BzExpand(QIODevice& in, QIODevice& out) {
    Decompressor d;
    std::vector<char> chunk(static_cast<size_t>(kBzChunkSize));
    std::vector<char> buf(kOutSize);
    bool inStream = false;   // a stream was started and has not ended yet
    bool anyStream = false;
    bool trailing = false;   // bytes after a stream that start no stream: ignored
    qint64 carried = 0;      // start of a further stream cut by the read, moved to the front
    for (;;) {
        // Reads in behind the carried bytes. At most 2 are carried, so there is always room.
        const qint64 got = in.read(chunk.data() + carried, qint64(chunk.size()) - carried);
        if (got < 0)
            throw Bzip2Error(BzErrorName(BZ_IO_ERROR), BZ_IO_ERROR);
        // With bytes still carried, the end of input gets one more pass, which classes them as
        // trailing data.
        const bool atEnd = got == 0;
        if (atEnd && carried == 0)
            break;
        // Keeps reading to the end without looking at the data, so a read error there is still
        // raised.
        if (trailing)
            continue;
        const char* next = chunk.data();
        unsigned avail = unsigned(carried + got);
        carried = 0;
        while (avail > 0) {
            if (!inStream) {
                // A further stream must start with its magic; anything else is
                // trailing data (the tool ignores it as well).
                if (anyStream && avail < 3 && !atEnd) {
                    // Example: a read ends in "BZ" after a finished stream. Both bytes move to the
                    // front, and the next read puts the following byte at index 2, where the magic
                    // can be tested whole.
                    std::memmove(chunk.data(), next, avail);
                    carried = avail;
                    break;
                }
                if (anyStream && (avail < 3 || next[0] != 'B' || next[1] != 'Z' || next[2] != 'h')) {
                    trailing = true;
                    break;
                }
                // The first stream gets here without a magic test, so input that is not bzip2
                // fails with the library's own BZ_DATA_ERROR_MAGIC.
                d.start();
                inStream = true;
                anyStream = true;
            }
            d.s.next_in = const_cast<char*>(next);
            d.s.avail_in = avail;
            int rc;
            // A full output buffer may mean more is waiting inside the library, so it is called
            // again even with no input left.
            do {
                d.s.next_out = buf.data();
                d.s.avail_out = unsigned(buf.size());
                rc = check(BZ2_bzDecompress(&d.s));
                writeAll(out, buf.data(), qint64(buf.size() - d.s.avail_out));
            } while (rc != BZ_STREAM_END && (d.s.avail_in > 0 || d.s.avail_out == 0));
            // After a stream's end this points just past its last byte, where a further stream may
            // start.
            next = d.s.next_in;
            avail = d.s.avail_in;
            if (rc == BZ_STREAM_END) {
                d.end();
                inStream = false;
            }
        }
        if (atEnd)
            break;
    }
    // The end of the (last) stream is required: a cut file is not a result file.
    if (inStream || !anyStream)
        throw Bzip2Error(BzErrorName(BZ_UNEXPECTED_EOF), BZ_UNEXPECTED_EOF);
}

namespace {

// Opens both files, runs `fn` on them and commits. `fn` must throw on failure: a normal return
// puts the target in place.
template <class Fn>
void throughSaveFile(const QString& source, const QString& target, Fn&& fn, bool durable = true, bool own = false) {
    OwnFile in(source);
    if (!OpenOwnRecordFile(in, QIODevice::ReadOnly))
        throw Bzip2Error(QStringLiteral("Cannot open file \"%1\". %2").arg(source, in.errorString()));
    // Not durable: a copy made again from what stays on disk is renamed unsynced.
    OwnSaveFile out(target);
    out.setDurable(durable);
    out.setPrivate(own); // an expansion is a work copy, written in place by one program
    if (!OpenOwnRecordFile(out, QIODevice::WriteOnly))
        throw Bzip2Error(QStringLiteral("Cannot create file \"%1\". %2").arg(target, out.errorString()));
    try {
        fn(in, out);
    } catch (...) {
        out.cancelWriting();
        throw;
    }
    if (!out.commit())
        throw Bzip2Error(QStringLiteral("Cannot create file \"%1\". %2").arg(target, out.errorString()));
}

} // namespace

void BzCompressFile(const QString& source, const QString& target) {
    throughSaveFile(source, target, [](QFile& in, QIODevice& out) {
        // Slices compressed on all cores and joined into one stream; no cache kept.
        SliceCache slices;
        slices.Begin(in.handle(), in.size());
        slices.Run(out);
    });
}

namespace {

// Writes through to `out` and tells each piece written.
class TeeDevice : public QIODevice {
public:
    // Keeps references to both arguments, so they must outlive the device.
    TeeDevice(QIODevice& out, const std::function<void(const char*, qint64)>& fn) : out_(out), fn_(fn) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        const qint64 n = out_.write(data, size);
        // A piece written short is not told, so `fn_` hears only of data that `out_` took whole.
        if (n == size)
            fn_(data, size);
        return n;
    }

private:
    QIODevice& out_;
    const std::function<void(const char*, qint64)>& fn_;
};

} // namespace

void BzExpandFile(const QString& source, const QString& target, std::vector<BzSliceRef>* slices, bool durable,
                  const std::function<void(const char*, qint64)>& onPlain, bool* plainComplete) {
    // Both results are reset first, so every early return and exception leaves them saying
    // "nothing".
    if (plainComplete)
        *plainComplete = false;
    if (slices)
        slices->clear();
    bool done = false;
    std::vector<BzFoundBlock> found;
    std::shared_ptr<BzBlockSource> kept;
    try {
        throughSaveFile(
            source, target,
            [&](QFile& in, QIODevice& out) {
                const int fd = in.handle();
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
                // Reads the descriptor directly, past QFile's buffer, so `in` itself must not be
                // read alongside. An interrupted call is repeated; otherwise a signal would look
                // like a read error.
                const auto read = [fd](char* data, qint64 count) -> qint64 {
                    for (;;) {
                        const ssize_t n = ::read(fd, data, size_t(count));
                        if (n < 0 && errno == EINTR)
                            continue;
                        return qint64(n);
                    }
                };
                std::optional<TeeDevice> tee;
                if (onPlain)
                    tee.emplace(out, onPlain);
                QIODevice& into = tee ? static_cast<QIODevice&>(*tee) : out;
                if (!BzExpandStream(read, into, 0, slices ? &found : nullptr))
                    throw Bzip2Error(BzErrorName(BZ_DATA_ERROR), BZ_DATA_ERROR); // not committed
                // `in` closes its own descriptor when it goes out of scope; the duplicate keeps
                // the source open for the slices.
                if (slices)
                    kept = BzBlockSource::Adopt(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
                done = true;
            },
            durable, true);
    } catch (const std::exception&) {
        // `done` may already be true here, because the commit comes after the lambda and can still
        // fail.
        done = false;
    }
    // Any doubt: the serial way, which names the library's error.
    if (!done) {
        BzExpandFileSerial(source, target);
        return;
    }
    if (plainComplete)
        *plainComplete = bool(onPlain);
    if (!slices || !kept)
        return;
    for (size_t k = 0; k < found.size(); ++k) {
        const BzFoundBlock& b = found[k];
        const bool last = k + 1 == found.size();
        // Slice k has to start at plain byte k * 150000, so one misfit drops them all. A
        // 400000-byte target fits as 150000, 150000 and 100000; a first block of 199000 bytes does
        // not.
        if (b.plainSize <= 0 || (last ? b.plainSize > kBzSliceSize : b.plainSize != kBzSliceSize)) {
            slices->clear();
            return;
        }
        BzSliceRef r;
        // All slices share one open source, which is closed when the last of them lets go.
        r.file = kept;
        r.startBit = b.startBit;
        r.bitCount = b.bitCount;
        r.crc = b.crc;
        r.inputSize = b.plainSize;
        r.serial = BzNextSerial();
        slices->push_back(std::move(r));
    }
}

void BzExpandFileSerial(const QString& source, const QString& target) {
    throughSaveFile(source, target, [](QIODevice& in, QIODevice& out) { BzExpand(in, out); }, true, true);
}

} // namespace tav
