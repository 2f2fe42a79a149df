#pragma once
#include "records/MethodRecords.h"

// Records of the library files (no header, no version marker) and of the tray
// position and check definition files.
namespace tav {

// "Methods\Method.lib" entry.
struct TMthLibRec {
    static constexpr int Size = 191;
    ShortString<127> FileName;   // full path of the method file
    ShortString<50> Description; // method title
    qint32 Instrument = 0;       // MthType 0..4; -1 an entry no list shows
    TDateTime DateTime = 0;
    template <class R, class F>
    static void layout(R& r, F& f) {
        f(0, r.FileName);
        f(128, r.Description);
        f(179, r.Instrument);
        f(183, r.DateTime);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
};

// Entry of the older 94-byte method library (file name without folder).
struct TMthLibRec_Ver0 {
    static constexpr int Size = 94;
    ShortString<30> FileName;
    ShortString<50> Description;
    qint32 Instrument = 0;
    TDateTime DateTime = 0;
    template <class R, class F>
    static void layout(R& r, F& f) {
        f(0, r.FileName);
        f(31, r.Description);
        f(82, r.Instrument);
        f(86, r.DateTime);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
};

// "Checks\Check.lib" entry.
struct TChkLibRec {
    static constexpr int Size = 42;
    ShortString<30> FileName; // check name, no folder or extension
    ShortString<10> QcType;   // "QC", "Reslope", "RPD", "PR"
    template <class R, class F>
    static void layout(R& r, F& f) {
        f(0, r.FileName);
        f(31, r.QcType);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
};

// Calibration library entry ("Calibrations1.lib", "Calibrations2.lib").
struct TCalLibRec {
    static constexpr int Size = 610;
    static constexpr int PointsOffset = 71;
    qint32 NumPoints = 0;
    qint32 FitType = 0;
    qint32 CalUnit = 0;
    float ReslopeFct = 0; // per cent; 0 = not resloped
    ShortString<20> MeasuredBy;
    ShortString<20> MthFileName;
    ShortString<12> MthMeasureMode;
    std::array<TCalPointRec, 11> CalPoints{}; // CalPoints[0] is point 1
    // Points in use as read from a file, bounded to 0..11.
    int pointCount() const { return std::clamp(NumPoints, 0, 11); }
    // Points past NumPoints carry no meaning: kept, never checked.
    template <class R, class F>
    static void layout(R& r, F& f) {
        f(0, r.NumPoints);
        f(4, r.FitType);
        f(8, r.CalUnit);
        f(12, r.ReslopeFct);
        f(16, r.MeasuredBy);
        f(37, r.MthFileName);
        f(58, r.MthMeasureMode);
        f(PointsOffset, r.CalPoints, r.pointCount());
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
};

// The 64-byte definition block at the start of a check file (".ckf").
struct TCheckDefRec {
    static constexpr int Size = 64;
    ShortString<10> QcType;
    ShortString<20> QcName;
    ShortString<4> SamplerPos;
    float MinLimit = 0;
    float MaxLimit = 0;
    qint32 Spare = 0;
    ShortString<6> ErrorAction;
    qint32 NumRepeats = 0;
    qint32 RepeatFrom = 0;
    template <class R, class F>
    static void layout(R& r, F& f) {
        f(0, r.QcType);
        f(11, r.QcName);
        f(32, r.SamplerPos);
        f(37, r.MinLimit);
        f(41, r.MaxLimit);
        f(45, r.Spare);
        f(49, r.ErrorAction);
        f(56, r.NumRepeats);
        f(60, r.RepeatFrom);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
};

// One record of a tray position file.
struct TXYZRec {
    static constexpr int Size = 12;
    qint32 XCoord = 0;
    qint32 YCoord = 0;
    qint32 Radius = 0;
    template <class R, class F>
    static void layout(R& r, F& f) {
        f(0, r.XCoord);
        f(4, r.YCoord);
        f(8, r.Radius);
    }
    void read(const char* b) { rec::readFields(*this, b); }
    void write(char* b) const { rec::writeFields(*this, b); }
};

} // namespace tav
