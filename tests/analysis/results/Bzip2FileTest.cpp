/*
 * Runs the bzip2 calls against the bzip2 tool in both directions, then on input that is damaged,
 * joined from two streams or cut by a short read. Most tests write bytes under the fixture's
 * temporary folder, pack or expand them by path and compare what they read back. The short-read
 * test instead feeds the expander from a device that sets where a read ends.
 */
#include "analysis/results/Bzip2File.h"
#include "ResultFixture.h"

#include <QBuffer>
#include <cstring>
#include <random>

using namespace tav;
using namespace tav::test;

namespace {

// Of every 97 bytes the first 50 are letters from a 13-letter cycle and the other 47 are random,
// so the data packs, but not to almost nothing. The fixed seed makes two calls with one size
// return equal bytes, so a test can call again for its expected value.
QByteArray sampleBytes(int size) {
    QByteArray b(size, '\0');
    std::mt19937 gen(7);
    for (int i = 0; i < size; ++i)
        b[i] = char(i % 97 < 50 ? 'a' + i % 13 : gen() & 0xff);
    return b;
}

class Bzip2FileTest : public ResultTest {};

TEST_F(Bzip2FileTest, CompressedFileIsAPlainBlockSize2StreamTheToolExpands) {
    const QByteArray data = sampleBytes(700000); // more than one 200 000-byte block
    tmp.write("w.~rsf", data);
    BzCompressFile(tmp.file("w.~rsf"), tmp.file("w.rsf"));
    const QByteArray packed = readFile(tmp.file("w.rsf"));
    ASSERT_GE(packed.size(), 4);
    // The digit after BZh is the block size in units of 100 000 bytes.
    EXPECT_EQ(packed.left(4), QByteArray("BZh2"));
    EXPECT_EQ(toolExpand(tmp.file("w.rsf")), data);
}

TEST_F(Bzip2FileTest, FileMadeByTheToolExpands) {
    const QByteArray data = sampleBytes(300000);
    tmp.write("t", data);
    ASSERT_EQ(QProcess::execute("bzip2", {"-2", "-k", tmp.file("t")}), 0);
    BzExpandFile(tmp.file("t.bz2"), tmp.file("t.out"));
    EXPECT_EQ(readFile(tmp.file("t.out")), data);
}

TEST_F(Bzip2FileTest, DamagedStreamsAreRefusedAndLeaveTheTargetAlone) {
    const QByteArray data = sampleBytes(500000);
    tmp.write("src", data);
    BzCompressFile(tmp.file("src"), tmp.file("good.bz2"));
    const QByteArray good = readFile(tmp.file("good.bz2"));
    QByteArray flipped = good;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x55);
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"not bzip2", QByteArray("plain text, no stream")},
        {"cut in half", good.left(good.size() / 2)},
        {"last byte missing", good.left(good.size() - 1)},
        {"flipped byte", flipped},
    };
    // Losing just the last byte already cuts into the checksum that closes a stream. The target is
    // written anew for each case, so one failure does not spill into the next.
    for (const auto& c : cases) {
        tmp.write("bad.bz2", c.bytes);
        tmp.write("target", "previous");
        EXPECT_THROW(BzExpandFile(tmp.file("bad.bz2"), tmp.file("target")), Bzip2Error) << c.what;
        EXPECT_EQ(readFile(tmp.file("target")), QByteArray("previous")) << c.what;
        EXPECT_EQ(QDir(tmp.path()).entryList({"target*"}, QDir::Files).size(), 1) << c.what << ": temporary left";
    }
}

TEST_F(Bzip2FileTest, ConcatenatedStreamsExpandInTurn) {
    tmp.write("a", "first part ");
    tmp.write("b", "second part");
    BzCompressFile(tmp.file("a"), tmp.file("a.bz2"));
    BzCompressFile(tmp.file("b"), tmp.file("b.bz2"));
    tmp.write("ab.bz2", readFile(tmp.file("a.bz2")) + readFile(tmp.file("b.bz2")));
    BzExpandFile(tmp.file("ab.bz2"), tmp.file("ab"));
    EXPECT_EQ(readFile(tmp.file("ab")), QByteArray("first part second part"));
}

// Hands out its bytes in the given slices, as a pipe does.
class SlicedDevice : public QIODevice {
public:
    // Unbuffered makes QIODevice pass a read straight to readData, so a short slice reaches the
    // caller as a short read.
    SlicedDevice(QByteArray data, QList<qint64> slices) : data_(std::move(data)), slices_(std::move(slices)) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    // A call uses up one slice even when max is smaller, so a cut falls where the test put it only
    // if the first read asks for at least that many bytes. Once the slices are gone, max and the
    // bytes left set the length; at the end it is 0.
    qint64 readData(char* out, qint64 max) override {
        qint64 n = std::min(max, qint64(data_.size()) - at_);
        if (!slices_.isEmpty())
            n = std::min(n, slices_.takeFirst());
        std::memcpy(out, data_.constData() + at_, size_t(n));
        at_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    QList<qint64> slices_;
    qint64 at_ = 0;
};

TEST_F(Bzip2FileTest, AStreamWhoseMagicIsCutByAReadStillFollows) {
    tmp.write("a", sampleBytes(20000));
    tmp.write("b", "second part");
    BzCompressFile(tmp.file("a"), tmp.file("a.bz2"));
    BzCompressFile(tmp.file("b"), tmp.file("b.bz2"));
    const QByteArray first = readFile(tmp.file("a.bz2"));
    const QByteArray both = first + readFile(tmp.file("b.bz2"));
    const QByteArray expanded = sampleBytes(20000) + "second part";
    for (qint64 cut : {qint64(0), qint64(1), qint64(2), qint64(3)}) {
        // With cut 3 the first read ends after BZh and the 2 comes with the next; with cut 0 it
        // ends exactly where the first stream does.
        SlicedDevice in(both, {first.size() + cut});
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        BzExpand(in, out);
        EXPECT_EQ(out.data(), expanded) << "magic cut after " << cut;
    }
    // Bytes after the last stream that start none are ignored, also when cut short.
    for (const QByteArray& tail : {QByteArray("B"), QByteArray("BZ"), QByteArray("xyz")}) {
        // For the tail BZ the first read ends between the two letters.
        SlicedDevice in(both + tail, {both.size() + 1});
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        BzExpand(in, out);
        EXPECT_EQ(out.data(), expanded) << tail.constData();
    }
}

TEST_F(Bzip2FileTest, ErrorNamesAreTheLibrarysNames) {
    EXPECT_EQ(BzErrorName(-4), "BZ_DATA_ERROR");
    EXPECT_EQ(BzErrorName(-5), "BZ_DATA_ERROR_MAGIC");
    EXPECT_EQ(BzErrorName(-7), "BZ_UNEXPECTED_EOF");
    // -42 is none of the library's codes, so this asks for the fallback name.
    EXPECT_EQ(BzErrorName(-42), "BZ_UNKNOWN_ERROR");
}

} // namespace
