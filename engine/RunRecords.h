#pragma once
#include "analysis/calibration/Calibration.h"
#include "records/MethodRecords.h"
#include "treegrid/tree/Tree.h"

#include <QString>
#include <array>

// The run state of one analyser slot that the main window holds twice: never
// stored, fields only, and no widget. The engine's routines work on them.
namespace tav {

enum TRunType { rtManual, rtWithSampler };

// Phase flags, tick counters and phase lengths of one analyser's run. A tick
// is one run-timer event (a second), so counters and lengths are seconds.
// Lengths are written only by the set-up from the method.
struct TRunTiming {
    bool StartDelayTime = false, StartAnalysisTime = false, StartMemoryTime = false;
    qint32 DelayTimeCounter = 0, AnalysisTimeCounter = 0, MemoryTimeCounter = 0;
    qint32 DelayTime = 0, AnalysisTime = 0, MemoryTime = 0;
    bool StartFlushTime = false, StartHeatTime = false, StartCoolTime = false;
    qint32 FlushTimeCounter = 0, HeatTimeCounter = 0, CoolTimeCounter = 0;
    qint32 FlushTime = 0, HeatTime = 0, CoolTime = 0;
    qint32 WashDelayTimeCounter = 0, WashAnalysisTimeCounter = 0, WashMemoryTimeCounter = 0;
    qint32 WashCounter = 0;
    qint32 WashRepeatCounter = 0;
    qint32 QuickWashDelayTimeCounter = 0, QuickWashTimeCounter = 0;
    bool StartWashDelayTime = false, StartWashAnalysisTime = false, StartWashMemoryTime = false;
    bool StartQuickWashDelayTime = false, StartQuicWashTime = false;
    bool EndOfRun = false;
    bool StopRun = false;
    bool MeasureBaseline = false, MeasurePeak = false, RecordRawData = false;
    bool CheckBaseLine = false;
    bool DoRunWash = false, DoRunWash2 = false;
    bool DoDilution = false;
    bool StartVaporisationTime = false, StartFDC_Time = false;
    qint32 VaporisationTimeCounter = 0, FDC_TimeCounter = 0;
    qint32 VaporisationTime = 0, FDC_Time = 0;
    qint32 RPE_Time = 0; // seconds before the end of delay + analysis at which the probe leaves (0 off)
};

// Clears every phase flag, control flag and tick counter; keeps WashCounter
// and every phase length.
inline void ResetRunTiming(TRunTiming& t) {
    TRunTiming fresh;
    fresh.WashCounter = t.WashCounter;
    fresh.DelayTime = t.DelayTime;
    fresh.AnalysisTime = t.AnalysisTime;
    fresh.MemoryTime = t.MemoryTime;
    fresh.FlushTime = t.FlushTime;
    fresh.HeatTime = t.HeatTime;
    fresh.CoolTime = t.CoolTime;
    fresh.VaporisationTime = t.VaporisationTime;
    fresh.FDC_Time = t.FDC_Time;
    fresh.RPE_Time = t.RPE_Time;
    t = fresh;
}

// Running mean of the signal.
struct TFilter {
    std::array<float, 64> FilterAccumulator{}; // the last readings, oldest first
    qint32 ViewPointer = 1;                    // 1-based slot of the next reading
};

// State of the furthest check row reached in the sequence.
struct TCurrentChk {
    qint32 Index = 0;
    qint32 Counter = 0;
    qint32 RetryCounter = 0;
    qint32 NumRetries = 0;
};

// The method in force.
struct TMthSetup {
    float BaselineChkRange = 0;
    TDateTime StartTime = 0;
    qint32 TotalTime = 0;
    TMethodRec CurrentSettings;
    TDateTime MthDate = 0;
};

// The sequence row in hand, its checks and the run's bookkeeping.
struct TASequenceRun {
    qint32 RowNumber = 0;
    QString SamplerPos;
    qint32 NumOfRuns = 0;
    QString SType;
    QString SName;
    QString SId;
    float SMass = 0;
    float SVolume = 0;
    float SMass2 = 0;
    float SVolume2 = 0;
    TRunType SRunType = rtManual;
    TFilter Filter;
    float DilutionFactor = 0;
    qint32 ExecutedRows = 0;
    qint32 RunCount = 0;
    bool InstrumentActive = false;
    bool IdleOn = false;
    qint32 IdleCounter = 0;
    bool shutDown = false;
    bool OverRange = false;
    // The rectangles of the current, previous and selected row belong to the
    // sequence grid that draws them, not to the run.
    bool firstSignalValue = false;
    QString ErrorMsg;
    QString CalFlag; // "D" or "C" and the library entry number
    bool ConfirmRun = false;
    float CheckMinVal = 0, CheckMaxVal = 0;
    qint32 CheckRepFrom = 0;
    QString CheckAction;
    qint32 CheckNoRepeat = 0;
    qint32 CheckRepCounter = 0;
    qint32 ChkNextSampleIndex = 0;
    bool QCCalibrate = false;
    float ReslpMinVal = 0, ReslpMaxVal = 0;
    qint32 ReslopeRepFrom = 0;
    QString ReslopeAction;
    qint32 ReslopeNoRepeat = 0;
    qint32 ReslopeRepCounter = 0;
    qint32 ReslopeNxtSampIndex = 0;
    bool ReslopeCal = false;
    float PrMinVal = 0, PrMaxVal = 0;
    qint32 PrRepFrom = 0;
    QString PrAction;
    qint32 PrNoRepeat = 0;
    qint32 PrRepCounter = 0;
    qint32 PrNextSampleIndex = 0;
    bool PrCalibrate = false;
    float RpdMinVal = 0, RpdMaxVal = 0;
    qint32 RpdRepFrom = 0;
    QString RpdAction;
    qint32 RpdNoRepeat = 0;
    qint32 RpdRepCounter = 0;
    qint32 RpdNextSampleIndex = 0;
    bool RpdCalibrate = false;
    TCurrentChk CurrentChk;
    QString PosToDilute;
    bool Autodilute = false;
    QString Dup1Pos, Dup2Pos;
    float Dup1Conc = 0, Dup2Conc = 0;
    bool BubbleAlarmA = false;
};

// Signal accumulators, measured values, the calibration fit and the results-tree
// bookkeeping of one analyser. The fit's fields (Intercept, Slope, Curvature,
// ReslopeFactor, HighStdPkHt, HighStdPeak, BubbleBlank, RsdOfCf, recovery,
// Unknown) come from TCalFitResult, which the calibration page fills: bind the
// slot's page to it with TCalibration::bind(&RunResult, &CurrentRun.CalFlag).
struct TRunResult : TCalFitResult {
    qint32 BaselineCount = 0;
    float BaselineAccum = 0;
    float BaselineValue = 0;
    qint32 PeakCount = 0;
    float PeakAccum = 0;
    float SignalValue = 0;
    float RawSignal = 0;
    float ConcValue = 0;
    float PeakMaximum = 0;
    float PeakHtValue = 0;
    float BlankPkHt = 0;
    float PeakAreaValue = 0;
    float sdValue = 0;
    float rsdValue = 0;
    float AutoZeroValue = 0;
    bool BlankRun = false;
    float CFx = 0;
    // Not owned: the window owns the tree and its manager. The grid that
    // shows the tree is the window's business; the run state holds no view.
    TTreeManager* rTreeManager = nullptr;
    TTree* rTree = nullptr;
    TTreeItem* rParentNode = nullptr;
    TTreeItem* rChildNode = nullptr;
    qint32 rIDsCounter = 0;
    qint32 rParentId = -1;
};

// The standard that a finished "Cal" row hands to the calibration page.
inline TCalStandard CalStandardOf(const TASequenceRun& run, const TRunResult& result, const TMthSetup& setup) {
    TCalStandard s;
    s.SamplerPos = run.SamplerPos;
    s.NumOfRuns = run.NumOfRuns;
    s.SName = run.SName;
    s.PeakHtValue = result.PeakHtValue;
    s.PeakAreaValue = result.PeakAreaValue;
    s.MthMeasureMode = setup.CurrentSettings.MthMeasureMode;
    return s;
}

} // namespace tav
