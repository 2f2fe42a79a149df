#pragma once
#include "records/RecordBytes.h"

#include <QByteArray>
#include <QString>

// Stored method and calibration records, current and older versions.
// Every record: `Size` bytes; its layout() names each stored field with its offset
// once, and read(bytes) and write(bytes) both walk it (RecordBytes.h). Fields a
// version lacks are absent from its type.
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
    template <class R, class F>
    static void layout(R& r, F& f) {
        f(0, r.pDelay);
        f(4, r.pAnalysis);
        f(8, r.pMemory);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
};

// Trap phases of the mtCorvath model, seconds.
struct TGPeriod {
    static constexpr int Size = 12;
    qint32 pFlush = 0;
    qint32 pHeat = 0;
    qint32 pCool = 0;
    template <class R, class F>
    static void layout(R& r, F& f) {
        f(0, r.pFlush);
        f(4, r.pHeat);
        f(8, r.pCool);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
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
    template <class R, class F>
    static void layout(R& r, F& f) {
        f(0, r.pDelay);
        f(4, r.pVaporisation);
        f(8, r.pFlush);
        f(12, r.pDesorb);
        f(16, r.pCool);
        f(20, r.InjectionCount);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
};

struct TOrlakPeriod : TOrlakPeriod_Ver0 {
    static constexpr int Size = 32;
    qint32 pInject = 0;
    qint32 pReload = 0;
    template <class R, class F>
    static void layout(R& r, F& f) {
        TOrlakPeriod_Ver0::layout(r, f);
        f(24, r.pInject);
        f(28, r.pReload);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
};

// Element index and lamp currents as track-bar positions 0..255.
struct TLampCurrent {
    static constexpr int Size = 12;
    qint32 Element = 0;
    qint32 PrimaryC = 0;
    qint32 BoostC = 0;
    template <class R, class F>
    static void layout(R& r, F& f) {
        f(0, r.Element);
        f(4, r.PrimaryC);
        f(8, r.BoostC);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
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
    // Byte 0 is 0; bytes 1..1023 the text in Windows-1252, zero after it.
    std::array<char, NotesSize> MthNotes{};

    // The notes text (bytes up to the first zero).
    QString notes() const;
    // Stores at most 1023 characters in Windows-1252, zero-filled.
    void setNotes(const QString& text);

    template <class R, class F>
    static void layout(R& r, F& f) {
        f(0, r.MthLastModified);
        f(8, r.MthUnit);
        f(12, r.MthTitle);
        f(53, r.MthType);
        f(57, r.MthName);
        f(78, r.MthAuthorisedBy);
        f(99, r.MthAutorange);
        f(103, r.MthGain);
        f(107, r.MthMode);
        f(111, r.MthMeasureMode);
        f(124, r.MthBaseCheckType);
        f(134, r.MthBaseCheckValue);
        f(138, r.MthFilterFactor);
        f(142, r.MthTime);
        f(154, r.MthGTime);
        f(166, r.MthPump1Speed);
        f(170, r.MthPump2Speed);
        f(174, r.MthValveFlush);
        f(178, r.MthLampCurrent);
        f(190, r.MthAutozero);
        f(191, r.MthNotes);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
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
    template <class R, class F>
    static void layout(R& r, F& f) {
        TMethodRec_Ver0::layout(r, f);
        f(1215, r.MthAllowNegRes);
        f(1216, r.MthBlankSub);
        f(1217, r.MthWarmupPeriod);
        f(1221, r.MthIdleActive);
        f(1222, r.MthIdlePeriod);
        f(1226, r.MthIdlePump1);
        f(1227, r.MthIdlePump2);
        f(1228, r.MthIdleGas1);
        f(1229, r.MthIdleGas2);
        f(1230, r.MthIdleGas3);
        f(1231, r.MthIdleLamp);
        f(1232, r.MthOvrAction);
        f(1236, r.MthOvrPos);
        f(1240, r.MthOvrRep);
        f(1244, r.MthOvrPkHt);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
};

struct TMethodRec_Ver2 : TMethodRec_Ver1 {
    static constexpr int Size = 1254;
    Bool8 MthAutodilute;
    qint32 MthExtrapolationPer100 = 0;
    Bool8 MthKvrUseasTv;
    template <class R, class F>
    static void layout(R& r, F& f) {
        TMethodRec_Ver1::layout(r, f);
        f(1248, r.MthAutodilute);
        f(1249, r.MthExtrapolationPer100);
        f(1253, r.MthKvrUseasTv);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
};

struct TMethodRec_Ver3 : TMethodRec_Ver2 {
    static constexpr int Size = 1278;
    TOrlakPeriod_Ver0 MthOrlakTime;
    template <class R, class F>
    static void layout(R& r, F& f) {
        TMethodRec_Ver2::layout(r, f);
        f(1254, r.MthOrlakTime);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
};

struct TMethodRec_Ver4 : TMethodRec_Ver2 {
    static constexpr int Size = 1286;
    TOrlakPeriod MthOrlakTime;
    template <class R, class F>
    static void layout(R& r, F& f) {
        TMethodRec_Ver2::layout(r, f);
        f(1254, r.MthOrlakTime);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
};

// Current method record.
struct TMethodRec : TMethodRec_Ver4 {
    static constexpr int Size = 1290;
    qint32 MthTimeRPE = 0;
    template <class R, class F>
    static void layout(R& r, F& f) {
        TMethodRec_Ver4::layout(r, f);
        f(1286, r.MthTimeRPE);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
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
    template <class R, class F>
    static void layout(R& r, F& f) {
        f(0, r.cNodeID);
        f(4, r.Include);
        f(8, r.Position);
        f(12, r.Runs);
        f(19, r.Conc);
        f(23, r.PkHt);
        f(27, r.PkArea);
        f(31, r.CDateTime);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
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

    // Points past NumPoints carry no meaning: kept, never checked.
    template <class R, class F>
    static void layout(R& r, F& f) {
        f(0, r.NumPoints);
        f(4, r.FitType);
        f(8, r.CalUnit);
        f(12, r.MeasuredBy);
        f(PointsOffset, r.CalPoints, r.pointCount());
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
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

    template <class R, class F>
    static void layout(R& r, F& f) {
        f(0, r.mCalPoints);
        f(MethodOffset, r.mMethod);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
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

// The code of a blank named by its own number, wherever its row: "Blank1" ..
// "Blank5" (any case, blanks around ignored) give -1996 .. -5996. Other texts have
// no code (a code the readers do not know would be fitted as a standard).
inline bool BlankConcCodeOf(const QString& name, float& code) {
    const QString t = name.trimmed();
    if (t.size() != 6 || !t.startsWith(QLatin1String("blank"), Qt::CaseInsensitive))
        return false;
    const QChar n = t.back();
    if (n < u'1' || n > u'5')
        return false;
    code = BlankConcCode(n.unicode() - u'0');
    return true;
}

} // namespace tav
