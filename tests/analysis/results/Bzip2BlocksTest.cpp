/*
 * Checks block-wise bzip2 compression and expansion against libbz2, the bzip2 program and the
 * serial code. Input is cut into slices of kBzSliceSize, each of which becomes a block of one
 * stream; expansion finds the blocks by their bit markers, which need not start on a byte, and
 * falls back to the serial way when that fails. SliceCache, looked up by the work file's path,
 * keeps compressed slices between runs: writes to the file are announced through Write, and Begin
 * comes before Run. Generated test data uses fixed seeds or formulas, so it is the same in each
 * run.
 */
#include "analysis/results/Bzip2Blocks.h"
#include "analysis/results/Bzip2File.h"
#include "analysis/results/FileIo.h"
#include "analysis/results/SliceCache.h"
#include "ResultFixture.h"

#include <QBuffer>
#include <bzlib.h>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <random>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>

using namespace tav;
using namespace tav::test;

namespace {

constexpr qint64 R = TResPointRec::Size;

// A work copy of n records whose raw points look like signals.
QByteArray records(int n) {
    QByteArray b(32, 'h');
    std::mt19937 gen(3);
    QByteArray rec(R, '\0');
    for (int k = 0; k < n; ++k) {
        // The first 2047 bytes are a repeating pattern shifted by k. After them, in step with i %
        // 8, five zeros are followed by three random values from 0 to 3.
        for (qint64 i = 0; i < R; ++i)
            rec[i] = char(i < 2047 ? (i * 7 + k) % 61 : (i % 8 < 5 ? 0 : gen() % 4));
        b += rec;
    }
    return b;
}

// Runs of exactly four equal bytes: the run-length form is 5/4 of the input.
QByteArray runsOfFour(qint64 size) {
    QByteArray b(size, '\0');
    // Neighbouring runs differ by 37 modulo 251, so two never join into a longer one. bzip2 stores
    // four equal bytes plus a count byte: 150 000 bytes become 187 500, which still fits a level 2
    // block of nominally 200 000.
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(((i / 4) * 37) % 251);
    return b;
}

QByteArray randomBytes(qint64 size) {
    QByteArray b(size, '\0');
    std::mt19937 gen(11);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(gen() & 0xff);
    return b;
}

// One stream and nothing after it, as libbz2 reads it.
bool oneStreamNothingLeft(const QByteArray& packed) {
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK)
        return false;
    std::vector<char> out(1 << 20);
    s.next_in = const_cast<char*>(packed.constData());
    s.avail_in = unsigned(packed.size());
    int rc = BZ_OK;
    // A full output buffer can mean that more output is waiting although the input is used up, so
    // the loop goes on then. Input that ends too early leaves rc at BZ_OK, and bytes after the
    // stream leave avail_in above 0; both give false.
    do {
        s.next_out = out.data();
        s.avail_out = unsigned(out.size());
        rc = BZ2_bzDecompress(&s);
    } while (rc == BZ_OK && (s.avail_in > 0 || s.avail_out == 0));
    BZ2_bzDecompressEnd(&s);
    return rc == BZ_STREAM_END && s.avail_in == 0;
}

bool toolTests(const QString& file) { return QProcess::execute("bzip2", {"-t", file}) == 0; }

class Bzip2BlocksTest : public ResultTest {};

TEST_F(Bzip2BlocksTest, RoundTrips) {
    // The sizes sit on the edges of the slicing: no slice at all, a last slice that is exactly
    // full, and a last slice of a single byte (2 * kBzSliceSize + 1).
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"header only", records(0)},
        {"one record", records(1)},
        {"slice boundary inside a record", records(6)}, // 150 000 lies in record 5
        {"exactly two slices", randomBytes(2 * kBzSliceSize)},
        {"runs of four", runsOfFour(3 * kBzSliceSize + 17)},
        {"one byte repeated", QByteArray(kBzSliceSize * 2 + 1, 'z')},
        {"random", randomBytes(kBzSliceSize * 3 + 1234)},
        {"8000 records", records(8000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tmp.write("w", c.bytes);
        BzCompressFile(tmp.file("w"), tmp.file("w.bz2"));
        const QByteArray packed = readFile(tmp.file("w.bz2"));
        EXPECT_EQ(packed.left(4), QByteArray("BZh2"));
        EXPECT_TRUE(oneStreamNothingLeft(packed));
        EXPECT_TRUE(toolTests(tmp.file("w.bz2")));
        EXPECT_TRUE(toolExpand(tmp.file("w.bz2")) == c.bytes);
        // Expanded by its blocks, not the serial way.
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        EXPECT_TRUE(BzExpandBlocks(packed.constData(), packed.size(), out));
        EXPECT_TRUE(out.data() == c.bytes);
        BzExpandFile(tmp.file("w.bz2"), tmp.file("w.out"));
        EXPECT_TRUE(readFile(tmp.file("w.out")) == c.bytes);
    }
}

TEST_F(Bzip2BlocksTest, FilesOfTheToolAndOfTheSerialCodeExpandByTheirBlocks) {
    const QByteArray data = records(30);
    tmp.write("t", data);
    // The tool fills its blocks up to the size of the level instead of cutting at kBzSliceSize, so
    // expansion cannot count on slice-sized blocks. -k keeps the plain file, which the serial
    // compression reads next.
    ASSERT_EQ(QProcess::execute("bzip2", {"-2", "-k", tmp.file("t")}), 0);
    {
        QFile in(tmp.file("t")), out(tmp.file("serial.bz2"));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
        BzCompress(in, out);
    }
    for (const char* name : {"t.bz2", "serial.bz2"}) {
        SCOPED_TRACE(name);
        const QByteArray packed = readFile(tmp.file(name));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        EXPECT_TRUE(BzExpandBlocks(packed.constData(), packed.size(), out));
        EXPECT_TRUE(out.data() == data);
        BzExpandFile(tmp.file(name), tmp.file("out"));
        EXPECT_TRUE(readFile(tmp.file("out")) == data);
    }
}

// The expansion reads its input as it comes: markers and blocks cut by the pieces
// read, in any size, are found whole.
TEST_F(Bzip2BlocksTest, ExpansionTakesItsInputInPiecesOfAnySize) {
    const QByteArray data = randomBytes(3 * kBzSliceSize + 777) + records(4);
    tmp.write("w", data);
    BzCompressFile(tmp.file("w"), tmp.file("w.bz2"));
    const QByteArray packed = readFile(tmp.file("w.bz2"));
    for (qint64 piece : {qint64(1), qint64(7), qint64(4099), qint64(1 << 20) + 3}) {
        SCOPED_TRACE(piece);
        qint64 at = 0;
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        std::vector<BzFoundBlock> found;
        // Hands out at most piece bytes per call, whatever was asked for, and 0 once the input is
        // used up. With piece 1, a 48-bit marker is spread over at least six calls.
        const bool ok = BzExpandStream(
            [&](char* into, qint64 count) -> qint64 {
                const qint64 n = std::min({count, piece, qint64(packed.size()) - at});
                std::memcpy(into, packed.constData() + at, size_t(n));
                at += n;
                return n;
            },
            out, 3, &found);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(out.data() == data);
        // Three full slices and a rest of 777 + 4 * R + 32 bytes make four blocks. The first
        // starts at bit 32, right after the four bytes of "BZh2".
        ASSERT_EQ(found.size(), 4u);
        EXPECT_EQ(found[0].startBit, 32);
        EXPECT_EQ(found[2].plainSize, kBzSliceSize);
        EXPECT_EQ(found[3].plainSize, 777 + 4 * R + 32);
    }
}

TEST_F(Bzip2BlocksTest, ThreadsFollowTheCpusTheProcessMayUseUnlessSet) {
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &before)) {
            CPU_SET(c, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(BzAllowedCpus(), 1);
    EXPECT_EQ(BzThreads(), 1);
    // A number from SetBzThreads comes first, then TAV_FILE_THREADS, then the allowed CPUs.
    // Setting 0 takes the number back, and a variable that is no number is passed over, which
    // gives 1 again here.
    qputenv("TAV_FILE_THREADS", "3");
    EXPECT_EQ(BzThreads(), 3);
    SetBzThreads(2);
    EXPECT_EQ(BzThreads(), 2);
    SetBzThreads(0);
    qputenv("TAV_FILE_THREADS", "none");
    EXPECT_EQ(BzThreads(), 1);
    qunsetenv("TAV_FILE_THREADS");
    // The narrow mask would otherwise stay in force for later tests. The checks in between are
    // EXPECTs, so a failure there still reaches this line.
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(BzAllowedCpus() >= 1 && BzAllowedCpus() <= CPU_COUNT(&before), true);
}

// Bit offsets of the block markers and of the end marker.
std::vector<qint64> markers(const QByteArray& b, std::uint64_t magic) {
    std::vector<qint64> at;
    std::uint64_t w = 0;
    for (qint64 bit = 0; bit < qint64(b.size()) * 8; ++bit) {
        w = ((w << 1) | ((std::uint8_t(b[bit / 8]) >> (7 - bit % 8)) & 1)) & 0xFFFFFFFFFFFFull;
        // The window is full from bit 47 on. A marker right after the file header covers bits 32
        // to 79, matches at bit 79 and is noted as 79 - 47 = 32.
        if (bit >= 47 && w == magic)
            at.push_back(bit - 47);
    }
    return at;
}

// Reads 32 bits from any bit offset, highest bit first, as bzip2 stores its CRCs. The caller keeps
// bit + 32 within the array.
std::uint32_t bitsAt(const QByteArray& b, qint64 bit) {
    std::uint32_t v = 0;
    for (int i = 0; i < 32; ++i)
        v = (v << 1) | ((std::uint8_t(b[(bit + i) / 8]) >> (7 - (bit + i) % 8)) & 1);
    return v;
}

void setBits(QByteArray& b, qint64 bit, std::uint32_t v) {
    for (int i = 0; i < 32; ++i) {
        const qint64 p = bit + i;
        const auto mask = std::uint8_t(0x80 >> (p % 8));
        b[p / 8] = char((v >> (31 - i)) & 1 ? std::uint8_t(b[p / 8]) | mask : std::uint8_t(b[p / 8]) & ~mask);
    }
}

TEST_F(Bzip2BlocksTest, AWrongBlockCrcIsCaughtAndDamageFallsBackToTheSerialError) {
    const QByteArray data = randomBytes(3 * kBzSliceSize);
    tmp.write("w", data);
    BzCompressFile(tmp.file("w"), tmp.file("w.bz2"));
    const QByteArray good = readFile(tmp.file("w.bz2"));
    const auto blocks = markers(good, 0x314159265359ull);
    const auto ends = markers(good, 0x177245385090ull);
    ASSERT_EQ(blocks.size(), 3u);
    ASSERT_EQ(ends.size(), 1u);

    // Block 2's CRC changed, and the stream CRC with it: only the block's own check fails.
    QByteArray wrongCrc = good;
    // A block's CRC directly follows its 48-bit marker, and the stream CRC follows the end marker
    // in the same way, hence the + 48.
    const std::uint32_t c1 = bitsAt(good, blocks[1] + 48);
    setBits(wrongCrc, blocks[1] + 48, c1 ^ 1u);
    const std::uint32_t combined = bitsAt(good, ends[0] + 48);
    // For each block the stream CRC is rotated left by one and XORed with the block's CRC. The
    // flipped bit 0 of block 2 is moved once, when block 3 is added, so bit 1 has to flip here.
    setBits(wrongCrc, ends[0] + 48, combined ^ (1u << 1)); // block 2 of 3 is rotated once more
    QByteArray flipped = good;
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x10);
    QByteArray trailing = good + QByteArray("tail");

    const struct {
        const char* what;
        QByteArray bytes;
        bool expands;
    } cases[] = {
        {"wrong block CRC", wrongCrc, false},
        {"flipped byte", flipped, false},
        {"cut", good.left(good.size() - 3), false},
        {"trailing bytes", trailing, true}, // the serial way ignores them, as the tool does
        {"two streams", good + good, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        // The block way declines all five cases, even the two that expand: it wants one whole
        // stream that ends where the input ends.
        EXPECT_FALSE(BzExpandBlocks(c.bytes.constData(), c.bytes.size(), out));
        tmp.write("bad.bz2", c.bytes);
        tmp.write("target", "previous");
        if (c.expands) {
            BzExpandFile(tmp.file("bad.bz2"), tmp.file("target"));
            EXPECT_EQ(readFile(tmp.file("target")).left(data.size()), data);
        } else {
            try {
                BzExpandFile(tmp.file("bad.bz2"), tmp.file("target"));
                ADD_FAILURE() << "expanded";
            } catch (const Bzip2Error& e) {
                EXPECT_TRUE(e.text() == "BZ_DATA_ERROR" || e.text() == "BZ_UNEXPECTED_EOF") << e.text().toStdString();
            }
            EXPECT_EQ(readFile(tmp.file("target")), QByteArray("previous"));
        }
    }
}

TEST_F(Bzip2BlocksTest, CompressionReusesTheSlicesNotWrittenSince) {
    QByteArray data = randomBytes(5 * kBzSliceSize + 99);
    tmp.write("c.~rsf", data);
    const QString work = tmp.file("c.~rsf");
    auto compress = [&] {
        QFile in(work);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        auto cache = SliceCache::For(work);
        cache->Begin(in.handle(), in.size());
        cache->Run(out);
        return out.data();
    };
    compress();
    auto cache = SliceCache::Find(work);
    EXPECT_EQ(cache->CachedSlices(), 6);
    QFile f(work);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // A write across the boundary of slices 2 and 3, and an append.
    cache->Write(3 * kBzSliceSize - 5, 10, [&] {
        f.seek(3 * kBzSliceSize - 5);
        f.write("0123456789");
    });
    data.replace(3 * kBzSliceSize - 5, 10, "0123456789");
    cache->Write(data.size(), 3, [&] {
        f.seek(data.size());
        f.write("end");
    });
    data += "end";
    f.flush();
    EXPECT_EQ(cache->CachedSlices(), 3);
    const QByteArray packed = compress();
    QBuffer plain;
    plain.open(QIODevice::WriteOnly);
    ASSERT_TRUE(BzExpandBlocks(packed.constData(), packed.size(), plain));
    EXPECT_TRUE(plain.data() == data);
    EXPECT_EQ(cache->CachedSlices(), 6);

    // Another file moved in under the name: nothing is reused.
    f.close();
    QByteArray other = randomBytes(2 * kBzSliceSize);
    // randomBytes starts from the same seed each time, so the new file would otherwise equal the
    // first two slices of the old one, and a wrongly reused slice would not show.
    other[0] = 'x';
    tmp.write("other", other);
    ASSERT_EQ(::rename(QFile::encodeName(tmp.file("other")).constData(), QFile::encodeName(work).constData()), 0);
    const QByteArray packed2 = compress();
    QBuffer plain2;
    plain2.open(QIODevice::WriteOnly);
    ASSERT_TRUE(BzExpandBlocks(packed2.constData(), packed2.size(), plain2));
    EXPECT_TRUE(plain2.data() == other);
    SliceCache::Forget(work);
}

} // namespace

namespace {

// Where the bits of a file's blocks lie, as an expansion found them.
std::vector<BzSliceRef> blocksOf(const QString& rsf, const QString& expanded) {
    std::vector<BzSliceRef> refs;
    BzExpandFile(rsf, expanded, &refs);
    return refs;
}

} // namespace

// A file compressed again after a change copies the unchanged start of the stream
// it was read from as it lies; a file whose bits are not where they were found
// (changed in place, its time put back) is compressed again instead.
TEST_F(Bzip2BlocksTest, TheUnchangedStartOfTheStreamIsCopiedFromItsFile) {
    struct Case {
        const char* name;
        bool toFile;  // else into memory
        bool damaged; // a block marker of the source overwritten
    } cases[] = {{"into a file", true, false}, {"into memory", false, false}, {"damaged source", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray data = records(30); // 6 slices and a bit
        const QString work = tmp.file("s.~rsf"), rsf = tmp.file("s.rsf"), out = tmp.file("s2.rsf");
        tmp.write("s.~rsf", data);
        // The cases share their paths, so what the cache holds from the turn before has to go.
        SliceCache::Forget(work);
        BzCompressFile(work, rsf);
        std::vector<BzSliceRef> refs = blocksOf(rsf, work);
        ASSERT_EQ(refs.size(), size_t((data.size() + kBzSliceSize - 1) / kBzSliceSize));
        // A block may start inside a byte, and that byte also holds bits of the changed block, so
        // rounding down leaves it out: start bit 1003 gives 125 whole bytes. This is read here
        // because refs is moved away below.
        const int same = int(refs[4].startBit >> 3); // bytes before the changed slice's block
        if (c.damaged) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(rsf).constData(), &st), 0);
            QFile f(rsf);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            // Two bytes further on lies inside the six-byte marker, whichever bit of the first
            // byte it starts at.
            f.seek((refs[2].startBit >> 3) + 2);
            f.write("\xAA", 1);
            f.close();
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(rsf).constData(), times, 0), 0);
        }
        auto cache = SliceCache::For(work);
        QFile in(work);
        ASSERT_TRUE(in.open(QIODevice::ReadWrite));
        // The refs describe the work file as it was expanded, so they are handed over before the
        // write below changes slice 4.
        cache->Seed(in.handle(), std::move(refs));
        // A record rewritten in slice 4 (its bytes at once in the file).
        const qint64 at = 4 * kBzSliceSize + 10;
        cache->Write(at, 4, [&] { ASSERT_TRUE(pwriteAll(in.handle(), "new!", 4, at)); });
        data.replace(at, 4, "new!");
        cache->Begin(in.handle(), in.size());
        QByteArray packed;
        if (c.toFile) {
            QFile o(out);
            ASSERT_TRUE(o.open(QIODevice::WriteOnly | QIODevice::Truncate));
            cache->Run(o);
            o.close();
            EXPECT_TRUE(toolTests(out));
            packed = readFile(out);
        } else {
            QBuffer o;
            o.open(QIODevice::WriteOnly);
            cache->Run(o);
            packed = o.data();
        }
        EXPECT_TRUE(oneStreamNothingLeft(packed));
        QBuffer plain;
        plain.open(QIODevice::WriteOnly);
        ASSERT_TRUE(BzExpandBlocks(packed.constData(), packed.size(), plain));
        EXPECT_TRUE(plain.data() == data);
        // In the damaged case the old file itself holds the overwritten marker of slice 2, so its
        // start cannot serve for comparison.
        if (!c.damaged) // the start up to the changed slice is the old file's, byte for byte
            EXPECT_EQ(packed.left(same), readFile(rsf).left(same));
        SliceCache::Forget(work);
    }
}
