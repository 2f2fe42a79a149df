#pragma once
#include "records/StreamRec.h"

#include <QByteArray>
#include <QString>

// Version markers of the method, result and sequence files, and the conversion of
// files of older record versions to the current layout.
namespace tav {

enum ConvertType { ctMethod = 0, ctResult = 1, ctSequence = 2 };

// Current marker texts.
inline const QString MethodFileVersion = QStringLiteral("Version6");
inline const QString ResultFileVersion = QStringLiteral("Version9");
inline const QString SequenceFileVersion = QStringLiteral("Version3");

// The current marker text of a file kind.
QString CurrentVersionText(int convertType);

// 11 bytes: length byte, the text (at most 10 characters), zero-filled.
QByteArray MakeVersionMarker(const QString& text);
inline QByteArray CurrentVersionMarker(int convertType) { return MakeVersionMarker(CurrentVersionText(convertType)); }

// What a reader makes of the first bytes of a file (fewer than 11 read as zero-filled):
// current when the length byte and the characters it announces equal the current
// marker; otherwise the text to convert from: empty when the first byte is 0, else
// the (up to 10) characters the first byte announces.
struct VersionCheck {
    bool current = false;
    QString fromVer;
};
VersionCheck CheckVersionMarker(const QByteArray& firstBytes, int convertType);

// Rewrites an older file in the current layout. The converted file is written beside
// the old one and replaces it only when complete; on any failure the old file stays
// as it was. The version is taken from the file itself (FromVer is the reader's view
// of it): a known older marker, or no marker at all, which is accepted only when the
// file has the layout of the oldest version. A file that matches no version is
// refused with a RecordError and left untouched; a current file is left as it is.
void DoConvert(const QString& fileName, int convertType, const QString& fromVer);

// The readers' common step: converts the file when it is not current.
// Returns true when it was converted.
bool ConvertToCurrentVersion(const QString& fileName, int convertType);

// The rows an open's conversion makes of a result file of an older marked version
// whose expanded bytes begin with firstBytes and are size long (lastRecordZero: its
// last whole record holds only zero bytes, which the conversion drops); -1 for the
// current version, the unmarked first one and unknown markers. A cut last record
// counts as none.
qint64 OlderResultRows(const QByteArray& firstBytes, qint64 size, bool lastRecordZero);
// The record size of that older version (0 where OlderResultRows gives -1).
int OlderResultRecordSize(const QByteArray& firstBytes);
// The largest record of any older result version.
int LargestOlderResultRecord();
// The unmarked first result version: its record size, and whether a record reads
// as one of its rows (the open converts such a file only when every record does).
int OldestResultRecordSize();
bool OldestResultRecordPlausible(const char* record);

// Record conversions; missing fields get the fixed defaults.
TMethodRec ConvertMthRecVer0(const TMethodRec_Ver0& old);
TMethodRec ConvertMthRecVer1(const TMethodRec_Ver1& old);
TMethodRec ConvertMthRecVer2(const TMethodRec_Ver2& old);
TMethodRec ConvertMthRecVer3(const TMethodRec_Ver3& old);
TMethodRec ConvertMthRecVer4(const TMethodRec_Ver4& old);
inline TMethodRec ConvertMthRec(const TMethodRec_Ver0& old) { return ConvertMthRecVer0(old); }
inline TMethodRec ConvertMthRec(const TMethodRec_Ver1& old) { return ConvertMthRecVer1(old); }
inline TMethodRec ConvertMthRec(const TMethodRec_Ver2& old) { return ConvertMthRecVer2(old); }
inline TMethodRec ConvertMthRec(const TMethodRec_Ver3& old) { return ConvertMthRecVer3(old); }
inline TMethodRec ConvertMthRec(const TMethodRec_Ver4& old) { return ConvertMthRecVer4(old); }
inline TMethodRec ConvertMthRec(const TMethodRec& rec) { return rec; }

TCalibrationRec ConvertCalRecVer0(const TCalibrationRec_Ver0& old);
inline TCalibrationRec ConvertCalRec(const TCalibrationRec_Ver0& old) { return ConvertCalRecVer0(old); }
inline TCalibrationRec ConvertCalRec(const TCalibrationRec& rec) { return rec; }

template <class Cal, class Mth>
TMethodCalRec ConvertMthCalRec(const TMethodCalRecT<Cal, Mth>& old) {
    TMethodCalRec out;
    out.mCalPoints = ConvertCalRec(old.mCalPoints);
    out.mMethod = ConvertMthRec(old.mMethod);
    return out;
}

template <int PosCap, bool HasMass2>
TSequenceRec ConvertSeqRec(const TSequenceRecT<PosCap, HasMass2>& old) {
    TSequenceRec out;
    out.SamplerPos.assignFrom(old.SamplerPos);
    out.NumRuns = old.NumRuns;
    out.RunType = old.RunType;
    out.RunName = old.RunName;
    out.RunID = old.RunID;
    out.Mass = old.Mass;
    out.Volume = old.Volume;
    out.DilutionFct = old.DilutionFct;
    out.Mass2 = HasMass2 ? old.Mass2 : -1.0f;
    out.Volume2 = HasMass2 ? old.Volume2 : -1.0f;
    return out;
}

template <int V>
void ConvertResRec(const TResPointRecT<V>& old, TResPointRec& out) {
    out.rNodeID = old.rNodeID;
    out.rAsPos = old.rAsPos;
    out.rRuns = old.rRuns;
    out.rType = old.rType;
    out.rName = old.rName;
    out.rID = old.rID;
    out.rConc = old.rConc;
    out.rPeakHt = old.rPeakHt;
    out.rPeakAr = old.rPeakAr;
    out.rSD = old.rSD;
    out.rRSD = old.rRSD;
    out.rError.assignFrom(old.rError);
    out.rDate = old.rDate;
    out.rSlope = old.rSlope;
    out.rIntercept = old.rIntercept;
    out.rFlag = old.rFlag;
    out.rCalFlag = old.rCalFlag;
    out.rMass = old.rMass;
    out.rVolume = old.rVolume;
    out.rMass2 = ResLayout<V>::HasMass2 ? old.rMass2 : -1.0f;
    out.rVolume2 = ResLayout<V>::HasMass2 ? old.rVolume2 : -1.0f;
    out.rDilution = old.rDilution;
    out.rReslopeFct = old.rReslopeFct;
    out.rBaseLine = ResLayout<V>::HasBaseLine ? old.rBaseLine : 0.0f;
    out.rCalPoints = ConvertCalRec(old.rCalPoints);
    out.rMethod = ConvertMthRec(old.rMethod);
    out.rNumRawData = old.rNumRawData;
    out.rRawData = old.rRawData;
}

} // namespace tav
