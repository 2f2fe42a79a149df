#pragma once
// A work copy of a day's results for the result-file benchmarks.
#include "records/ResultRecords.h"
#include "records/VersionConvert.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

namespace tav::bench {

// Writes the version header and n results (replicates under every fourth row),
// each with a peak on a noisy baseline stored as singles: compresses as real
// signals do. Returns the bytes of the last record, for later writes.
inline QByteArray WriteDayOfResults(const QString& workCopy, int n) {
    QFile f(workCopy);
    if (!f.open(QIODevice::WriteOnly))
        std::abort();
    QByteArray header = CurrentVersionMarker(ctResult);
    header += QByteArray(CreatorBlockSize, '\0');
    f.write(header);
    std::mt19937 gen(1);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    auto r = std::make_unique<TResPointRec>();
    QByteArray bytes(TResPointRec::Size, '\0');
    for (int k = 0; k < n; ++k) {
        r->rNodeID = k % 4 == 0 ? 0 : 1;
        r->rAsPos = QString::number(k % 60 + 1);
        r->rRuns = "1/3";
        r->rType = "Sample";
        r->rName = QStringLiteral("Sample %1").arg(k / 4);
        r->rConc = 1.0f + float(k % 7);
        r->rPeakHt = 0.5f;
        r->rSD = -1;
        r->rMass = r->rVolume = r->rDilution = r->rMass2 = r->rVolume2 = -1;
        r->rDate = 45000.0 + k / 1440.0;
        r->rMethod.MthName = "As low";
        r->rMethod.MthMeasureMode = "Height";
        r->rNumRawData = MaxRawData;
        for (int i = 0; i < MaxRawData; ++i) {
            const float t = float(i) / 60.0f;
            const float peak = std::exp(-(t - 30.0f) * (t - 30.0f) / 8.0f);
            r->rRawData[size_t(i)] = {t, 0.02f + peak + noise(gen)};
        }
        r->write(bytes.data());
        f.write(bytes);
    }
    f.close();
    return bytes;
}

} // namespace tav::bench
