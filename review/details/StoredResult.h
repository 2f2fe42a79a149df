#pragma once
#include "records/ResultRecords.h"

#include <QString>

// Reading single stored results from the work copy of a result file, by record
// number (= the row's item id): one seek per record, never a scan of the records
// before it.
namespace tav {

// Reads record `id` (1-based) of the work copy of resultFile into rec. Raises
// RecordError when the work copy cannot be opened, id lies outside its records, or
// the record cannot be read whole. Counts read from the record (raw points,
// calibration points) are to be bounded by the caller (rawCount, pointCount).
void ReadStoredResult(const QString& resultFile, int id, TResPointRec& rec);

} // namespace tav
