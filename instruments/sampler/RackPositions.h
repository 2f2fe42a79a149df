#pragma once
#include "instruments/sampler/SamplerTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

// Position texts of a rack layout. racks[0] is the number of standards and
// racks[1..] the tube counts of the racks; the result is indexed by position
// number, element 0 holding the probe depth.
namespace tav {

// CETAC row and column of a tube: racks of 21, 24, 40, 60 and 90 tubes have 7,
// 8, 10, 12 and 15 columns; tubes are counted on across the racks before it.
// Other sizes have no layout and give "0".
QString RackTubeRow(int rack, int size, int tube);
QString RackTubeColumn(int rack, int size, int tube);

// The model's position texts: CETAC "STD=" + i for standards and
// size + "," + row + "-" + column + "-" + depth for tubes; the 46.440 series
// "0," + i and rack + "," + tube. Other models (and the nine-rack form for any
// model but the 46.460) get empty texts. Negative counts count as 0.
QStringList RackPositionTexts(TSamplerTypes type, const QList<int>& racks, const QString& depth);

} // namespace tav
