/*
 * Converts library, check definition and tray position records between their members and fixed
 * byte offsets in a buffer the caller supplies. Each read has a write with the same offsets, so
 * the two must change together. Neither is given a length: the buffer must hold the record's full
 * Size.
 */
#include "records/LibraryRecords.h"

namespace tav {

using namespace rec;

// A ShortString<N> takes N + 1 bytes, so FileName fills 0 to 127 and Description 128 to 178; the
// numbers follow without alignment padding and end at Size, 191.
void TMthLibRec::read(const char* b) {
    FileName.read(b, 0);
    Description.read(b, 128);
    Instrument = getI32(b, 179);
    DateTime = getF64(b, 183);
}
void TMthLibRec::write(char* b) const {
    FileName.write(b, 0);
    Description.write(b, 128);
    putI32(b, 179, Instrument);
    putF64(b, 183, DateTime);
}

// FileName is 97 bytes shorter than in TMthLibRec, which moves each later offset down by 97, as
// from 179 to 82.
void TMthLibRec_Ver0::read(const char* b) {
    FileName.read(b, 0);
    Description.read(b, 31);
    Instrument = getI32(b, 82);
    DateTime = getF64(b, 86);
}
void TMthLibRec_Ver0::write(char* b) const {
    FileName.write(b, 0);
    Description.write(b, 31);
    putI32(b, 82, Instrument);
    putF64(b, 86, DateTime);
}

void TChkLibRec::read(const char* b) {
    FileName.read(b, 0);
    QcType.read(b, 31);
}
void TChkLibRec::write(char* b) const {
    FileName.write(b, 0);
    QcType.write(b, 31);
}

void TCalLibRec::read(const char* b) {
    NumPoints = getI32(b, 0);
    FitType = getI32(b, 4);
    CalUnit = getI32(b, 8);
    ReslopeFct = getF32(b, 12);
    MeasuredBy.read(b, 16);
    MthFileName.read(b, 37);
    MthMeasureMode.read(b, 58);
    // Runs over all 11 points whatever NumPoints says; the last starts at 71 + 10 * 49 = 561 and
    // ends at Size, 610.
    for (size_t i = 0; i < CalPoints.size(); ++i)
        CalPoints[i].read(b + PointsOffset + static_cast<int>(i) * TCalPointRec::Size);
}
void TCalLibRec::write(char* b) const {
    putI32(b, 0, NumPoints);
    putI32(b, 4, FitType);
    putI32(b, 8, CalUnit);
    putF32(b, 12, ReslopeFct);
    MeasuredBy.write(b, 16);
    MthFileName.write(b, 37);
    MthMeasureMode.write(b, 58);
    for (size_t i = 0; i < CalPoints.size(); ++i)
        CalPoints[i].write(b + PointsOffset + static_cast<int>(i) * TCalPointRec::Size);
}

void TCheckDefRec::read(const char* b) {
    QcType.read(b, 0);
    QcName.read(b, 11);
    SamplerPos.read(b, 32);
    MinLimit = getF32(b, 37);
    MaxLimit = getF32(b, 41);
    Spare = getI32(b, 45);
    ErrorAction.read(b, 49);
    NumRepeats = getI32(b, 56);
    RepeatFrom = getI32(b, 60);
}
void TCheckDefRec::write(char* b) const {
    QcType.write(b, 0);
    QcName.write(b, 11);
    SamplerPos.write(b, 32);
    putF32(b, 37, MinLimit);
    putF32(b, 41, MaxLimit);
    putI32(b, 45, Spare);
    ErrorAction.write(b, 49);
    putI32(b, 56, NumRepeats);
    putI32(b, 60, RepeatFrom);
}

void TXYZRec::read(const char* b) {
    XCoord = getI32(b, 0);
    YCoord = getI32(b, 4);
    Radius = getI32(b, 8);
}
void TXYZRec::write(char* b) const {
    putI32(b, 0, XCoord);
    putI32(b, 4, YCoord);
    putI32(b, 8, Radius);
}

} // namespace tav
