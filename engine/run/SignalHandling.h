#pragma once
#include "engine/RunRecords.h"
#include "records/ResultRecords.h"
#include "records/TVTypesLib.h"

#include <QString>
#include <vector>

// What the engine does with each signal reading of an analyser: over-range and
// bubble-alarm detection, the running mean, auto-zero, the recorded points of
// the measurement and the baseline and peak sums; and the baseline check at the
// end of a measurement. Plain code on the run records.
namespace tav {

// Running mean over the last filterFactor readings (1..64; a factor outside is
// taken as the nearest end). Updates the filter; sums in single precision.
float FilterSignal(TFilter& filter, int filterFactor, float signal);

// Firmware versions whose readings tell an over-range: 68 (reading at or above
// the top signal) and 70 (the Brandolin's frame flag, others the top signal).
bool OverRangeDetectable(int firmwareVersion);
bool IsOverRangeReading(int firmwareVersion, TTavorineType type, bool frameOverRange, float signal, float topSignal);

// The analyser's state as one reading arrives.
struct TAnalyserState {
    int FirmwareVersion = 70;
    TTavorineType Type = mtAtomicAbsorption;
    bool OverRange = false; // over-range flag of the signal frame
    float TopSignal = 2000;
    bool Running = false;
    bool BubbleAlarmA = false;
};

// The phase flags of the run timing that steer the readings.
struct TSignalPhase {
    bool MeasureBaseline = false;
    bool MeasurePeak = false;
    bool RecordRawData = false;
};

// The points of the current measurement as the live chart shows them (x in
// minutes since the measurement's time origin, y the signal), and which of them
// were recorded while the peak was measured.
struct TRunSignal {
    std::vector<TPlotData> Points;
    int PeakFirst = -1; // index of the first point of the peak, -1 when none yet
    int PeakLast = -1;  // index of the last point of the peak
    void Clear() { *this = TRunSignal(); }
};

// What a reading asks the engine to do next.
struct TReadingOutcome {
    bool OverRange = false;   // first over-range of the measurement: run the over-range action
    bool BubbleAlarm = false; // abort the run and switch the analyser off
    QString Warning;          // show once (over-range detection is off)
};

// One analyser slot's reading handler; keeps only whether the warning about an
// over-range that cannot be detected was given.
class TSignalHandler {
public:
    explicit TSignalHandler(int instNum) : instNum_(instNum) {}

    // Processes one reading in the order over-range, bubble alarm, filter,
    // auto-zero, recorded point, baseline sum, peak sum. now is the clock
    // (days), the method's StartTime the time origin of the points.
    TReadingOutcome Process(float signal, const TAnalyserState& inst, const TSignalPhase& phase, TDateTime now,
                            TASequenceRun& run, TRunResult& result, const TMthSetup& method, TRunSignal& series);

    // Forget the warning (a new run may warn again after a firmware change).
    void ResetWarning() { warned_ = false; }

private:
    int instNum_;
    bool warned_ = false;
};

// The text of the warning given when over-range detection is off.
QString OverRangeOffWarning(int instNum, int firmwareVersion);

// One step of the baseline check at the end of a measurement. Works out the
// allowed rise by the method's check type ("%Signal" of the peak height just
// evaluated, or "Units"), compares the latest unfiltered reading less the
// auto-zero with baseline + rise. Waiting: the warning window shows Target and
// Current and the sequence holds; otherwise the check ends (CheckBaseLine off,
// EndOfRun on).
struct TBaselineCheck {
    bool Waiting = false;
    float Target = 0;
    float Current = 0;
};
TBaselineCheck CheckBaselineStep(TMthSetup& method, const TRunResult& result);

} // namespace tav
