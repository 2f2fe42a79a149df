/*
 * Builds the list of texts that name tube positions, indexed by position: the depth at 0, then the
 * tubes of the first rack, then those of the following racks in order. CETAC texts need a row and
 * column, worked out as if all earlier racks had the same size. Types without a text form still
 * get an empty entry per tube, so the indexes hold.
 */
#include "instruments/sampler/RackPositions.h"

#include <algorithm>

namespace tav {

namespace {
// Rack codes come from the settings file; no rack holds more.
constexpr int kMaxRackTubes = 9999;

int columnsOf(int size) {
    switch (size) {
    case 21: return 7;
    case 24: return 8;
    case 40: return 10;
    case 60: return 12;
    case 90: return 15;
    default: return 0;
    }
}
// Index of the tube counted over the racks before it (0-based).
long long tubeIndex(int rack, int size, int tube) { return (long long)size * (rack - 1) + tube - 1; }
} // namespace

QString RackTubeRow(int rack, int size, int tube) {
    const int cols = columnsOf(size);
    if (cols == 0)
        return QStringLiteral("0");
    // Rack 2 of size 60, tube 14: index 73, so row 6 and column 1.
    return QString::number(tubeIndex(rack, size, tube) / cols);
}

QString RackTubeColumn(int rack, int size, int tube) {
    const int cols = columnsOf(size);
    if (cols == 0)
        return QStringLiteral("0");
    const long long n = tubeIndex(rack, size, tube);
    return QString::number(n - cols * (n / cols));
}

QStringList RackPositionTexts(TSamplerTypes type, const QList<int>& racks, const QString& depth) {
    QList<int> counts;
    qsizetype total = 1;
    for (int r : racks) {
        // A negative count becomes an empty rack, which takes up no positions.
        counts << std::clamp(r, 0, kMaxRackTubes);
        total += counts.last();
    }
    QStringList pos;
    pos.reserve(total);
    pos << depth;
    const bool nine = racks.size() > 5;
    const bool cetac = type == stCetac && !nine;
    // With more than five racks only st46460 still gets texts; the CETAC's entries stay empty too.
    const bool call = Is46440Series(type) && (!nine || type == st46460);
    if (counts.isEmpty())
        return pos;
    for (int i = 1; i <= counts[0]; ++i)
        pos << (cetac ? QStringLiteral("STD=%1").arg(i) : call ? QStringLiteral("0,%1").arg(i) : QString());
    for (int r = 1; r < counts.size(); ++r) {
        const int n = counts[r];
        for (int i = 1; i <= n; ++i) {
            if (cetac)
                pos << QStringLiteral("%1,%2-%3-%4").arg(n).arg(RackTubeRow(r, n, i), RackTubeColumn(r, n, i), depth);
            else if (call)
                pos << QStringLiteral("%1,%2").arg(r).arg(i);
            else
                pos << QString();
        }
    }
    return pos;
}

} // namespace tav
