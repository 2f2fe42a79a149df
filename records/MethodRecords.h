#pragma once
#include "records/RecordBytes.h"

#include <QByteArray>

// Stored method and calibration records, current and older versions.
// Every record: `Size` bytes, read(bytes) decodes them, write(bytes) encodes them at
// the stored offsets. Fields a version lacks are absent from its type.
namespace tav {

// Convenience for all records: bytes <-> value.
template <class R>
R recordFromBytes(const QByteArray& bytes) {
    if (bytes.size() < R::Size)
        throw RecordError(QStringLiteral("Invalid record: %1 bytes where %2 are needed.").arg(bytes.size()).arg(R::Size));
    R r;
    r.read(bytes.constData());
    return r;
}
template <class R>
QByteArray recordToBytes(const R& r) {
    QByteArray out(R::Size, '\0');
    r.write(out.data());
    return out;
}

// Basic phase lengths of a run, seconds.
struct TPeriod {
    static constexpr int Size = 12;
    qint32 pDelay = 0;
    qint32 pAnalysis = 0;
    qint32 pMemory = 0;
    void read(const char* b);
    void write(char* b) const;
};

// Trap phases of the mtCorvath model, seconds.
struct TGPeriod {
    static constexpr int Size = 12;
    qint32 pFlush = 0;
    qint32 pHeat = 0;
    qint32 pCool = 0;
    void read(const char* b);
    void write(char* b) const;
};

// Trap scheme of the mtKD model, older form without injection and reload.
struct TOrlakPeriod_Ver0 {
    static constexpr int Size = 24;
    qint32 pDelay = 0;
    qint32 pVaporisation = 0;
    qint32 pFlush = 0;
    qint32 pDesorb = 0;
    qint32 pCool = 0;
    qint32 InjectionCount = 0;
    void read(const char* b);
    void write(char* b) const;
};

struct TOrlakPeriod : TOrlakPeriod_Ver0 {
    static constexpr int Size = 32;
    qint32 pInject = 0;
    qint32 pReload = 0;
    void read(const char* b);
    void write(char* b) const;
};

// Element index and lamp currents as track-bar positions 0..255.
struct TLampCurrent {
    static constexpr int Size = 12;
    qint32 Element = 0;
    qint32 PrimaryC = 0;
    qint32 BoostC = 0;
    void read(const char* b);
    void write(char* b) const;
};

// Method record of the first version; every later version extends it.
struct TMethodRec_Ver0 {
    static constexpr int Size = 1215;
    static constexpr int NotesSize = 1024;

    TDateTime MthLastModified = 0;
    qint32 MthUnit = 0;
    ShortString<40> MthTitle;
    qint32 MthType = 0;
    ShortString<20> MthName;
    ShortString<20> MthAuthorisedBy;
    ShortString<3> MthAutorange;
    qint32 MthGain = 0;
    qint32 MthMode = 0;
    ShortString<12> MthMeasureMode;
    ShortString<9> MthBaseCheckType;
    qint32 MthBaseCheckValue = 0;
    qint32 MthFilterFactor = 0;
    TPeriod MthTime;
    TGPeriod MthGTime;
    qint32 MthPump1Speed = 0;
    qint32 MthPump2Speed = 0;
    qint32 MthValveFlush = 0;
    TLampCurrent MthLampCurrent;
    Bool8 MthAutozero;
    // Byte 0 is 0; bytes 1..1023 the text, one byte per character, zero after it.
    std::array<char, NotesSize> MthNotes{};

    // The notes text (bytes up to the first zero, as Latin-1).
    QString notes() const;
    // Stores the low 8 bits of each character, at most 1023 characters, zero-filled.
    void setNotes(const QString& text);

    void read(const char* b);
    void write(char* b) const;
};

struct TMethodRec_Ver1 : TMethodRec_Ver0 {
    static constexpr int Size = 1248;
    Bool8 MthAllowNegRes;
    Bool8 MthBlankSub;
    qint32 MthWarmupPeriod = 0;
    Bool8 MthIdleActive;
    qint32 MthIdlePeriod = 0;
    Bool8 MthIdlePump1;
    Bool8 MthIdlePump2;
    Bool8 MthIdleGas1;
    Bool8 MthIdleGas2;
    Bool8 MthIdleGas3;
    Bool8 MthIdleLamp;
    qint32 MthOvrAction = 0;
    qint32 MthOvrPos = 0;
    qint32 MthOvrRep = 0;
    float MthOvrPkHt = 0;
    void read(const char* b);
    void write(char* b) const;
};

struct TMethodRec_Ver2 : TMethodRec_Ver1 {
    static constexpr int Size = 1254;
    Bool8 MthAutodilute;
    qint32 MthExtrapolationPer100 = 0;
    Bool8 MthKvrUseasTv;
    void read(const char* b);
    void write(char* b) const;
};

struct TMethodRec_Ver3 : TMethodRec_Ver2 {
    static constexpr int Size = 1278;
    TOrlakPeriod_Ver0 MthOrlakTime;
    void read(const char* b);
    void write(char* b) const;
};

struct TMethodRec_Ver4 : TMethodRec_Ver2 {
    static constexpr int Size = 1286;
    TOrlakPeriod MthOrlakTime;
    void read(const char* b);
    void write(char* b) const;
};

// Current method record.
struct TMethodRec : TMethodRec_Ver4 {
    static constexpr int Size = 1290;
    qint32 MthTimeRPE = 0;
    void read(const char* b);
    void write(char* b) const;
};

// One row of a calibration.
struct TCalPointRec {
    static constexpr int Size = 49;
    qint32 cNodeID = 0;
    ShortString<3> Include;
    ShortString<3> Position;
    ShortString<6> Runs;
    float Conc = 0;
    float PkHt = 0;
    float PkArea = 0;
    ShortString<17> CDateTime;
    void read(const char* b);
    void write(char* b) const;
};

// A calibration of up to P points. CalPoints[0] is point 1.
template <int P>
struct TCalibrationRecT {
    static constexpr int MaxPoints = P;
    static constexpr int PointsOffset = 33;
    static constexpr int Size = PointsOffset + P * TCalPointRec::Size;

    qint32 NumPoints = 0;
    qint32 FitType = 0;
    qint32 CalUnit = 0;
    ShortString<20> MeasuredBy;
    std::array<TCalPointRec, P> CalPoints{};

    // Points in use as read from a file, bounded to 0..P.
    int pointCount() const { return std::clamp(NumPoints, 0, P); }

    void read(const char* b) {
        NumPoints = rec::getI32(b, 0);
        FitType = rec::getI32(b, 4);
        CalUnit = rec::getI32(b, 8);
        MeasuredBy.read(b, 12);
        for (int i = 0; i < P; ++i)
            CalPoints[static_cast<size_t>(i)].read(b + PointsOffset + i * TCalPointRec::Size);
    }
    void write(char* b) const {
        rec::putI32(b, 0, NumPoints);
        rec::putI32(b, 4, FitType);
        rec::putI32(b, 8, CalUnit);
        MeasuredBy.write(b, 12);
        for (int i = 0; i < P; ++i)
            CalPoints[static_cast<size_t>(i)].write(b + PointsOffset + i * TCalPointRec::Size);
    }
};

using TCalibrationRec_Ver0 = TCalibrationRecT<10>; // 523 bytes
using TCalibrationRec = TCalibrationRecT<11>;      // 572 bytes

// One saved edition of a method with its default calibration.
template <class Cal, class Mth>
struct TMethodCalRecT {
    using CalibrationType = Cal;
    using MethodType = Mth;
    static constexpr int MethodOffset = Cal::Size;
    static constexpr int Size = Cal::Size + Mth::Size;

    Cal mCalPoints;
    Mth mMethod;

    void read(const char* b) {
        mCalPoints.read(b);
        mMethod.read(b + MethodOffset);
    }
    void write(char* b) const {
        mCalPoints.write(b);
        mMethod.write(b + MethodOffset);
    }
};

using TMethodCalRec_Ver0 = TMethodCalRecT<TCalibrationRec_Ver0, TMethodRec_Ver0>; // 1738
using TMethodCalRec_Ver1 = TMethodCalRecT<TCalibrationRec_Ver0, TMethodRec_Ver1>; // 1771
using TMethodCalRec_Ver2 = TMethodCalRecT<TCalibrationRec_Ver0, TMethodRec_Ver2>; // 1777
using TMethodCalRec_Ver3 = TMethodCalRecT<TCalibrationRec, TMethodRec_Ver2>;      // 1826
using TMethodCalRec_Ver4 = TMethodCalRecT<TCalibrationRec, TMethodRec_Ver3>;      // 1850
using TMethodCalRec_Ver5 = TMethodCalRecT<TCalibrationRec, TMethodRec_Ver4>;      // 1858
using TMethodCalRec = TMethodCalRecT<TCalibrationRec, TMethodRec>;                // 1862

static_assert(TCalibrationRec_Ver0::Size == 523 && TCalibrationRec::Size == 572);
static_assert(TMethodCalRec_Ver0::Size == 1738 && TMethodCalRec_Ver1::Size == 1771 &&
              TMethodCalRec_Ver2::Size == 1777 && TMethodCalRec_Ver3::Size == 1826 &&
              TMethodCalRec_Ver4::Size == 1850 && TMethodCalRec_Ver5::Size == 1858 &&
              TMethodCalRec::Size == 1862);

// Concentration stored for the blank in calibration row r (1-based): -(1000 r + 996).
constexpr float BlankConcCode(int row) { return -(1000.0f * static_cast<float>(row) + 996.0f); }

} // namespace tav
