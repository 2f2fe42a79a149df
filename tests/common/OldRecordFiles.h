#pragma once
// Files of the older record layouts, as the conversion tests and every reader's
// tests build them: one source of truth for what an old file looks like.
#include "records/VersionConvert.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace tav::oldfiles {

inline QByteArray Marker(const char* text) { return MakeVersionMarker(QString::fromLatin1(text)); }

// The method of the oldest layout with a title, a name, timings and notes.
inline TMethodRec_Ver0 MethodBase() {
    TMethodRec_Ver0 m;
    m.MthTitle = "Selenium";
    m.MthName = "Se";
    m.MthType = 3;
    m.MthTime = {20, 40, 60};
    m.setNotes(QStringLiteral("old notes"));
    m.MthNotes[1000] = 'z'; // past the text: copied as all 1024 bytes
    return m;
}

// A 10-point calibration of the oldest layout: a blank, a standard, position 40 last.
inline TCalibrationRec_Ver0 CalibrationVer0() {
    TCalibrationRec_Ver0 c;
    c.NumPoints = 3;
    c.FitType = 3;
    c.CalUnit = 3;
    c.MeasuredBy = "eva";
    c.CalPoints[0].Conc = BlankConcCode(1);
    c.CalPoints[2].Conc = 10;
    c.CalPoints[9].Position = "40";
    return c;
}

// Result n (1, 2, ...) of layout V: odd n are replicates (node 1), even n samples.
// Fields a layout lacks are simply not stored.
template <int V>
QByteArray ResultRecord(int n) {
    auto r = std::make_unique<TResPointRecT<V>>();
    r->rNodeID = n % 2;
    r->rAsPos = "M";
    r->rRuns = "1/2";
    r->rType = "Sample";
    r->rName = QStringLiteral("S%1").arg(n);
    r->rError = "Over Range";
    r->rDate = 44000 + n;
    r->rFlag = "B";
    r->rCalFlag = "C2";
    r->rMass = 0.25f;
    r->rMass2 = 0.75f;   // stored from version 4 on
    r->rVolume2 = 30;
    r->rBaseLine = 0.5f; // stored from version 2 on
    r->rDilution = 2;
    r->rReslopeFct = 100;
    r->rCalPoints.NumPoints = 2;
    r->rCalPoints.CalPoints[1].Conc = 5;
    r->rMethod.MthName = "As";
    r->rNumRawData = 3600;
    r->rRawData[3599] = {60, static_cast<float>(n)};
    return recordToBytes(*r);
}

// The 21-byte user block of the result files that keep one ("Version7" on).
inline QByteArray Creator() { return QByteArray("\x04" "anna", 5) + QByteArray(16, '\0'); }

// Every older result layout: its marker (none for the oldest), header size, record
// maker and what the conversion keeps.
struct ResultVersion {
    int version;
    const char* marker; // nullptr: no marker
    int headerSize;
    QByteArray (*record)(int);
    bool hasMass2, hasBaseLine, keepsCreator;
    int methodVersion; // of the stored method record
};
inline const ResultVersion kResultVersions[] = {
    {0, nullptr, 0, ResultRecord<0>, false, false, false, 0},
    {1, "Version1", 11, ResultRecord<1>, false, false, false, 1},
    {2, "Version2", 11, ResultRecord<2>, false, true, false, 1},
    {3, "Version3", 11, ResultRecord<3>, false, true, false, 2},
    {4, "Version4", 11, ResultRecord<4>, true, true, false, 2},
    {5, "Version5", 11, ResultRecord<5>, true, true, false, 2},
    {6, "Version6", 11, ResultRecord<6>, true, true, false, 3},
    {7, "Version7", 32, ResultRecord<6>, true, true, true, 3},
    {8, "Version8", 32, ResultRecord<8>, true, true, true, 4},
};

// The expanded content of a result file of that layout holding `count` results
// from result `first` on.
inline QByteArray OldResultFile(const ResultVersion& v, int count, int first = 1) {
    QByteArray file;
    if (v.marker)
        file = Marker(v.marker) + (v.headerSize == 32 ? Creator() : QByteArray());
    for (int n = first; n < first + count; ++n)
        file += v.record(n);
    return file;
}

} // namespace tav::oldfiles
