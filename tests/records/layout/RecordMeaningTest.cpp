/*
 * Tests that binary record layouts leave no holes and that damaged calibration points matter only
 * within the point count. The first test passes a Spans visitor to each listed record's layout
 * function; the (offset, width) pairs it gathers must tile the record from byte 0 to Size. The
 * second plants one garbage point in a record's bytes and makes a round trip: past the count the
 * bytes must survive unchanged, within it a RecordError must come out. The third inspects the text
 * of such an unchecked point.
 */
#include "records/LibraryRecords.h"
#include "records/MethodRecords.h"
#include "records/ResultRecords.h"
#include "records/SequenceRecords.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <vector>

using namespace tav;

namespace {

// Walks a record's layout description and collects the byte span of every stored
// leaf field, so that a test can see the description covers the record exactly.
class Spans {
public:
    // The outermost visitor collects into its own vector and nested ones share it. As out_ may
    // point into the object itself, pass a Spans by reference: a copy would still refer to the
    // original's own_.
    explicit Spans(int base = 0, std::vector<std::pair<int, int>>* out = nullptr) : base_(base), out_(out ? out : &own_) {}
    const std::vector<std::pair<int, int>>& spans() const { return *out_; }

    void operator()(int off, const qint32&) { add(off, 4); }
    void operator()(int off, const float&) { add(off, 4); }
    void operator()(int off, const double&) { add(off, 8); }
    void operator()(int off, const Bool8&) { add(off, 1); }
    // A length byte precedes the N characters: with N = 3, a string at byte 4 fills bytes 4 to 7.
    template <int N>
    void operator()(int off, const ShortString<N>&) { add(off, N + 1); }
    template <size_t K>
    void operator()(int off, const std::array<char, K>&) { add(off, int(K)); }
    // The third argument is ignored, so the whole array is spanned whatever a layout passes there.
    template <class T, size_t K>
    void operator()(int off, const std::array<T, K>& items, int = 0) {
        for (size_t i = 0; i < K; ++i)
            (*this)(off + int(i) * T::Size, items[i]);
    }
    template <class T>
        requires requires(const T& r, Spans& f) { T::layout(r, f); }
    void operator()(int off, const T& r) {
        // A nested layout reports offsets from its own start, so the base is shifted: a leaf at 8
        // in a record at 100 is stored as 108.
        Spans inner(base_ + off, out_);
        T::layout(r, inner);
    }

private:
    void add(int off, int width) { out_->emplace_back(base_ + off, width); }
    int base_;
    std::vector<std::pair<int, int>> own_;
    std::vector<std::pair<int, int>>* out_;
};

template <class R>
void expectCoversExactly(const char* name) {
    SCOPED_TRACE(name);
    auto r = std::make_unique<R>();
    Spans s;
    R::layout(std::as_const(*r), s);
    auto spans = s.spans();
    // Sorting lets a layout name its fields in any order. Spans (0,4), (4,4), (8,1) then move at
    // to 4, 8 and 9, which passes for a Size of 9.
    std::sort(spans.begin(), spans.end());
    int at = 0;
    for (const auto& [off, width] : spans) {
        ASSERT_EQ(off, at) << "a gap or an overlap before byte " << off;
        at += width;
    }
    // The loop cannot notice bytes missing after the last field; this comparison does.
    EXPECT_EQ(at, R::Size);
}

// A record's bytes with calibration point `point` (0-based) holding a length byte
// of 238 in its Include text, as files of earlier programs can.
template <class R>
QByteArray withGarbagePoint(const R& r, int pointsOffset, int point) {
    QByteArray b = recordToBytes(r);
    // The caller must keep point below the record's capacity, as it is not checked here.
    const int at = pointsOffset + point * TCalPointRec::Size;
    b[at + 4] = char(238); // Include
    b[at + 8] = char(200); // Position
    // Neighbouring filler bytes differ, so a byte shifted during the round trip shows up in the
    // comparison.
    for (int i = 0; i < TCalPointRec::Size; ++i)
        if (i != 4 && i != 8)
            b[at + i] = char(0xA5 + i);
    return b;
}

struct PointCase {
    const char* name;
    std::function<QByteArray(int numPoints, int garbagePoint)> bytes;
    std::function<void(const QByteArray&)> readAndWriteBack;
    int capacity; // points the record holds
};

// read gets a pointer without a length, so the input must hold a complete record. A RecordError
// passes through to the caller.
template <class R>
void readBack(const QByteArray& in) {
    auto r = std::make_unique<R>();
    r->read(in.constData());
    EXPECT_EQ(recordToBytes(*r), in);
}

} // namespace

// A record type is checked only if listed here, so a new one needs its own line.
TEST(RecordMeaning, EveryLayoutDescriptionCoversItsRecordExactly) {
    expectCoversExactly<TPeriod>("TPeriod");
    expectCoversExactly<TOrlakPeriod>("TOrlakPeriod");
    expectCoversExactly<TMethodRec_Ver0>("TMethodRec_Ver0");
    expectCoversExactly<TMethodRec_Ver1>("TMethodRec_Ver1");
    expectCoversExactly<TMethodRec_Ver2>("TMethodRec_Ver2");
    expectCoversExactly<TMethodRec_Ver3>("TMethodRec_Ver3");
    expectCoversExactly<TMethodRec_Ver4>("TMethodRec_Ver4");
    expectCoversExactly<TMethodRec>("TMethodRec");
    expectCoversExactly<TCalPointRec>("TCalPointRec");
    expectCoversExactly<TCalibrationRec_Ver0>("TCalibrationRec_Ver0");
    expectCoversExactly<TCalibrationRec>("TCalibrationRec");
    expectCoversExactly<TMethodCalRec_Ver0>("TMethodCalRec_Ver0");
    expectCoversExactly<TMethodCalRec_Ver4>("TMethodCalRec_Ver4");
    expectCoversExactly<TMethodCalRec>("TMethodCalRec");
    expectCoversExactly<TSequenceRec_Ver1>("TSequenceRec_Ver1");
    expectCoversExactly<TSequenceRec_Ver2>("TSequenceRec_Ver2");
    expectCoversExactly<TSequenceRec>("TSequenceRec");
    expectCoversExactly<TResPointRec_Ver0>("TResPointRec_Ver0");
    expectCoversExactly<TResPointRec_Ver1>("TResPointRec_Ver1");
    expectCoversExactly<TResPointRec_Ver2>("TResPointRec_Ver2");
    expectCoversExactly<TResPointRec_Ver3>("TResPointRec_Ver3");
    expectCoversExactly<TResPointRec_Ver4>("TResPointRec_Ver4");
    expectCoversExactly<TResPointRec_Ver5>("TResPointRec_Ver5");
    expectCoversExactly<TResPointRec_Ver6>("TResPointRec_Ver6");
    expectCoversExactly<TResPointRec_Ver8>("TResPointRec_Ver8");
    expectCoversExactly<TResPointRec>("TResPointRec");
    expectCoversExactly<TMthLibRec>("TMthLibRec");
    expectCoversExactly<TMthLibRec_Ver0>("TMthLibRec_Ver0");
    expectCoversExactly<TChkLibRec>("TChkLibRec");
    expectCoversExactly<TCalLibRec>("TCalLibRec");
    expectCoversExactly<TCheckDefRec>("TCheckDefRec");
    expectCoversExactly<TXYZRec>("TXYZRec");
}

TEST(RecordMeaning, PointsPastThePointCountAreKeptButNeverChecked) {
    const PointCase cases[] = {
        {"result row",
         [](int n, int g) {
             auto r = std::make_unique<TResPointRec>();
             r->rCalPoints.NumPoints = n;
             r->rName = "S1";
             const QByteArray all = recordToBytes(*r);
             // Splices the garbled calibration block between the untouched bytes around it, which
             // gives a full record only while rMethod directly follows rCalPoints.
             return withGarbagePoint(r->rCalPoints, TCalibrationRec::PointsOffset, g)
                 .prepend(all.left(ResLayout<9>::rCalPoints))
                 .append(all.mid(ResLayout<9>::rMethod));
         },
         readBack<TResPointRec>, 11},
        {"oldest result row",
         [](int n, int g) {
             auto r = std::make_unique<TResPointRec_Ver0>();
             r->rCalPoints.NumPoints = n;
             const QByteArray all = recordToBytes(*r);
             return withGarbagePoint(r->rCalPoints, TCalibrationRec_Ver0::PointsOffset, g)
                 .prepend(all.left(ResLayout<0>::rCalPoints))
                 .append(all.mid(ResLayout<0>::rMethod));
         },
         readBack<TResPointRec_Ver0>, 10},
        {"method file record",
         [](int n, int g) {
             auto r = std::make_unique<TMethodCalRec>();
             r->mCalPoints.NumPoints = n;
             // The calibration's own PointsOffset fits the whole record only while mCalPoints
             // starts at byte 0.
             return withGarbagePoint(*r, TCalibrationRec::PointsOffset, g);
         },
         readBack<TMethodCalRec>, 11},
        {"calibration library entry",
         [](int n, int g) {
             TCalLibRec r;
             r.NumPoints = n;
             r.MthMeasureMode = "Height";
             return withGarbagePoint(r, TCalLibRec::PointsOffset, g);
         },
         readBack<TCalLibRec>, 11},
    };
    // A count used as a 0-based index names the first uncounted point: with n = 2, points 0 and 1
    // count and the garbage sits in point 2.
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Past the count: read, and written back byte for byte.
        for (int n : {0, 2, c.capacity - 1})
            EXPECT_NO_THROW(c.readAndWriteBack(c.bytes(n, n))) << n;
        EXPECT_NO_THROW(c.readAndWriteBack(c.bytes(-3, 0))); // a negative count means none
        // Within the count the same bytes are a file error.
        for (int n : {1, 3, c.capacity, 99}) {
            try {
                // Garbles the last counted point, capped at the last one held: 3 gives index 2,
                // while 99 with a capacity of 11 gives index 10.
                c.readAndWriteBack(c.bytes(n, std::min(n, c.capacity) - 1));
                ADD_FAILURE() << "no error for " << n << " points";
            } catch (const RecordError& e) {
                // The message must quote Include's bad length, not the 200 in Position.
                EXPECT_TRUE(e.text().contains(QStringLiteral("238"))) << e.text().toStdString();
            }
        }
    }
}

TEST(RecordMeaning, AStringReadUncheckedNeverReadsPastItsField) {
    TCalibrationRec c;
    c.NumPoints = 1;
    // Point 5 lies past the count of 1, so read lets its length byte through.
    const QByteArray in = withGarbagePoint(c, TCalibrationRec::PointsOffset, 5);
    TCalibrationRec r;
    r.read(in.constData());
    // The stored length is 238, but the reported one is limited to the field's three characters.
    EXPECT_EQ(r.CalPoints[5].Include.length(), 3);
    EXPECT_EQ(r.CalPoints[5].Include.str().size(), 3);
    // Copied into a wider or narrower field, the text stays within both.
    ShortString<10> wide;
    wide.assignFrom(r.CalPoints[5].Include);
    EXPECT_EQ(wide.length(), 3);
    ShortString<2> narrow;
    // Here the target is the limit: three characters are cut to two.
    narrow.assignFrom(r.CalPoints[5].Include);
    EXPECT_EQ(narrow.length(), 2);
}
