#pragma once
#include "records/MethodRecords.h"

#include <type_traits>

// Stored result rows, current (version 9) and older versions 0..8 (no 7: files marked
// "Version7" hold version 6 rows).
namespace tav {

// One raw signal point: minutes since the start of the run, and the signal.
struct TPlotData {
    static constexpr int Size = 8;
    float XValues = 0;
    float YValues = 0;
    template <class R, class F>
    static void layout(R& r, F& f) {
        f(0, r.XValues);
        f(4, r.YValues);
    }
};

constexpr int MaxRawData = 3600;
using TRawDataBuffer = std::array<TPlotData, MaxRawData>; // 28800 bytes stored

// Offsets of a result row of version V. rNodeID .. rRSD never move; the rest follow
// one another with the widths the version gives them.
template <int V>
struct ResLayout {
    static_assert(V >= 0 && V <= 9 && V != 7);
    static constexpr int ErrorCap = V <= 1 ? 10 : 20;
    static constexpr bool HasBaseLine = V >= 2;
    static constexpr bool HasMass2 = V >= 4;
    using Calibration = std::conditional_t<(V <= 4), TCalibrationRec_Ver0, TCalibrationRec>;
    using Method = std::conditional_t<
        V == 0, TMethodRec_Ver0,
        std::conditional_t<V <= 2, TMethodRec_Ver1,
                           std::conditional_t<V <= 5, TMethodRec_Ver2,
                                              std::conditional_t<V == 6, TMethodRec_Ver3,
                                                                 std::conditional_t<V == 8, TMethodRec_Ver4, TMethodRec>>>>>;

    static constexpr int rNodeID = 0;
    static constexpr int rAsPos = 4;
    static constexpr int rRuns = 9;
    static constexpr int rType = 17;
    static constexpr int rName = 28;
    static constexpr int rID = 49;
    static constexpr int rConc = 70;
    static constexpr int rPeakHt = 74;
    static constexpr int rPeakAr = 78;
    static constexpr int rSD = 82;
    static constexpr int rRSD = 86;
    static constexpr int rError = 90;
    static constexpr int rDate = rError + ErrorCap + 1;
    static constexpr int rSlope = rDate + 8;
    static constexpr int rIntercept = rSlope + 4;
    static constexpr int rFlag = rIntercept + 4;
    static constexpr int rCalFlag = rFlag + 21;
    static constexpr int rMass = rCalFlag + 5;
    static constexpr int rVolume = rMass + 4;
    static constexpr int rMass2 = HasMass2 ? rVolume + 4 : -1;
    static constexpr int rVolume2 = HasMass2 ? rVolume + 8 : -1;
    static constexpr int rDilution = rVolume + (HasMass2 ? 12 : 4);
    static constexpr int rReslopeFct = rDilution + 4;
    static constexpr int rBaseLine = HasBaseLine ? rReslopeFct + 4 : -1;
    static constexpr int rCalPoints = rReslopeFct + (HasBaseLine ? 8 : 4);
    static constexpr int rMethod = rCalPoints + Calibration::Size;
    static constexpr int rNumRawData = rMethod + Method::Size;
    static constexpr int rRawData = rNumRawData + 4;
    static constexpr int Size = rRawData + MaxRawData * TPlotData::Size;
};

// A stored result row of version V. Fields the version does not store keep their
// values (rMass2, rVolume2 -1, rBaseLine 0) and are neither read nor written.
template <int V>
struct TResPointRecT {
    using Layout = ResLayout<V>;
    static constexpr int Version = V;
    static constexpr int Size = Layout::Size;

    qint32 rNodeID = 0;
    ShortString<4> rAsPos;
    ShortString<7> rRuns;
    ShortString<10> rType;
    ShortString<20> rName;
    ShortString<20> rID;
    float rConc = 0;
    float rPeakHt = 0;
    float rPeakAr = 0;
    float rSD = 0;
    float rRSD = 0;
    ShortString<Layout::ErrorCap> rError;
    TDateTime rDate = 0;
    float rSlope = 0;
    float rIntercept = 0;
    ShortString<20> rFlag;
    ShortString<4> rCalFlag;
    float rMass = 0;
    float rVolume = 0;
    float rMass2 = -1;
    float rVolume2 = -1;
    float rDilution = 0;
    float rReslopeFct = 0;
    float rBaseLine = 0;
    typename Layout::Calibration rCalPoints;
    typename Layout::Method rMethod;
    qint32 rNumRawData = 0;
    TRawDataBuffer rRawData{};

    // The stored fields at the version's offsets; fields the version lacks are
    // left out. Calibration points past their count carry no meaning (earlier
    // programs left arbitrary bytes there); the raw points are kept whole.
    template <class R, class F>
    static void layout(R& r, F& f) {
        using L = Layout;
        f(L::rNodeID, r.rNodeID);
        f(L::rAsPos, r.rAsPos);
        f(L::rRuns, r.rRuns);
        f(L::rType, r.rType);
        f(L::rName, r.rName);
        f(L::rID, r.rID);
        f(L::rConc, r.rConc);
        f(L::rPeakHt, r.rPeakHt);
        f(L::rPeakAr, r.rPeakAr);
        f(L::rSD, r.rSD);
        f(L::rRSD, r.rRSD);
        f(L::rError, r.rError);
        f(L::rDate, r.rDate);
        f(L::rSlope, r.rSlope);
        f(L::rIntercept, r.rIntercept);
        f(L::rFlag, r.rFlag);
        f(L::rCalFlag, r.rCalFlag);
        f(L::rMass, r.rMass);
        f(L::rVolume, r.rVolume);
        if constexpr (L::HasMass2) {
            f(L::rMass2, r.rMass2);
            f(L::rVolume2, r.rVolume2);
        }
        f(L::rDilution, r.rDilution);
        f(L::rReslopeFct, r.rReslopeFct);
        if constexpr (L::HasBaseLine)
            f(L::rBaseLine, r.rBaseLine);
        f(L::rCalPoints, r.rCalPoints);
        f(L::rMethod, r.rMethod);
        f(L::rNumRawData, r.rNumRawData);
        f(L::rRawData, r.rRawData);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }

    // Raw points that are significant: rNumRawData bounded to 0..3600.
    int rawCount() const { return std::clamp(rNumRawData, 0, MaxRawData); }
};

using TResPointRec_Ver0 = TResPointRecT<0>;
using TResPointRec_Ver1 = TResPointRecT<1>;
using TResPointRec_Ver2 = TResPointRecT<2>;
using TResPointRec_Ver3 = TResPointRecT<3>;
using TResPointRec_Ver4 = TResPointRecT<4>;
using TResPointRec_Ver5 = TResPointRecT<5>;
using TResPointRec_Ver6 = TResPointRecT<6>;
using TResPointRec_Ver8 = TResPointRecT<8>;
using TResPointRec = TResPointRecT<9>;

static_assert(TResPointRec_Ver0::Size == 30701 && TResPointRec_Ver1::Size == 30734 &&
              TResPointRec_Ver2::Size == 30748 && TResPointRec_Ver3::Size == 30754 &&
              TResPointRec_Ver4::Size == 30762 && TResPointRec_Ver5::Size == 30811 &&
              TResPointRec_Ver6::Size == 30835 && TResPointRec_Ver8::Size == 30843 &&
              TResPointRec::Size == 30847);
static_assert(ResLayout<9>::rRawData == 2047 && ResLayout<9>::rNumRawData == 2043);

// Concentration codes of the blank standards "Blank1".."Blank5" and "BlankM".
constexpr float BlankMConcCode = -6996.0f;

} // namespace tav
