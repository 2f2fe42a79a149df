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
