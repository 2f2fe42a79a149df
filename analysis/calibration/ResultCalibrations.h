#pragma once
#include "records/MethodRecords.h"

#include <QString>
#include <vector>

// The calibrations a result file was measured with, as the editor lists them: every
// run of consecutive sample rows (replicates do not count) with one calibration
// flag contributes one calibration.
namespace tav {

struct TStoredCalibration {
    QString calFlag;
    TCalibrationRec calibration; // as stored with the block's last sample row
    QString methodName;          // of the block's own rows
    QString measureMode;
    float reslopeFct = 0;
    int firstRecord = 0, lastRecord = 0; // record numbers (from 1)
};

// Reads the calibration blocks of a result work copy of the current version (only
// the few fields needed of each record). Each block keeps its own method, measure
// mode and reslope factor. Raises when the file cannot be read.
std::vector<TStoredCalibration> ReadResultCalibrations(const QString& workCopy);

} // namespace tav
