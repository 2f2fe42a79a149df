#pragma once
#include "engine/RunRecords.h"
#include "platform/StringTable.h"
#include "records/Setup.h"
#include "records/TVTypesLib.h"

#include <QString>
#include <functional>
#include <map>

// The method's over-range actions of one analyser slot: stopping the sample
// uptake, blank-wash rows, the run wash at the wash position, the quick wash,
// autodilution rows, and the end-of-run rule of the blank-wash rows.
namespace tav {

// The flags and counters of the slot's run timing that the over-range actions
// read and change, bound by name to the phase machine's timing record (any
// record with these fields: TWashTiming::Of(timing)).
struct TWashTiming {
    bool& EndOfRun;
    bool& StartAnalysisTime;
    qint32& AnalysisTimeCounter;
    bool& StartMemoryTime;
    bool& StartHeatTime;
    qint32& HeatTimeCounter;
    bool& StartCoolTime;
    bool& StartQuickWashDelayTime;
    bool& CheckBaseLine;
    bool& DoRunWash;
    bool& DoRunWash2;
    qint32& WashCounter;
    bool& StartWashDelayTime;
    qint32& WashDelayTimeCounter;
    bool& StartWashAnalysisTime;
    qint32& WashAnalysisTimeCounter;
    qint32& WashRepeatCounter;
    bool& StartWashMemoryTime;
    qint32& WashMemoryTimeCounter;

    template <class Timing>
    static TWashTiming Of(Timing& t) {
        return {t.EndOfRun,           t.StartAnalysisTime,     t.AnalysisTimeCounter,     t.StartMemoryTime,
                t.StartHeatTime,      t.HeatTimeCounter,       t.StartCoolTime,           t.StartQuickWashDelayTime,
                t.CheckBaseLine,      t.DoRunWash,             t.DoRunWash2,              t.WashCounter,
                t.StartWashDelayTime, t.WashDelayTimeCounter,  t.StartWashAnalysisTime,   t.WashAnalysisTimeCounter,
                t.WashRepeatCounter,  t.StartWashMemoryTime,   t.WashMemoryTimeCounter};
    }
};

// "where the sample stands (pot N, ...)": why no copy is made when the
// dilutor's next empty pot is the sample's own and the search finds no other.
QString WhereTheSampleStands(int pot);

// Tick lengths of the run wash.
inline constexpr int kWashDelayTicks = 15;
inline constexpr int kWashAnalysisTicks = 10;
inline constexpr int kWashValveToggles = 5;
inline constexpr int kWashMemoryTicks = 20;

// What the actions ask of the slot's devices and window. The engine binds it to
// the analyser driver, the autosampler driver, the tray view, the status bar,
// the run buttons and the wash prompt.
class TOverRangeDevices {
public:
    virtual ~TOverRangeDevices() = default;
    // Analyser.
    virtual TTavorineType TavorineType() const = 0;
    virtual bool AnalyserOverRange() const = 0;
    virtual float TopSignal() const = 0;
    virtual bool HydrideOpen() const = 0;
    virtual void SetHydrideValve(bool open) = 0;
    virtual void SetHeater(bool on) = 0;
    virtual void OpenCoolingGas() = 0; // OpenGas(gtCooling)
    virtual void SetGoldTrapHeater(bool on) = 0;
    virtual void SetGoldTrapCooler(bool on) = 0;
    // Autosampler; an empty z position sends the plain form.
    // Moves to a tray position and lowers the probe there (reported as saLowerProbe).
    virtual void MoveToPosition(int position) = 0;
    virtual void RaiseProbe(const QString& zPosition) = 0;
    virtual void LowerProbe(const QString& zPosition) = 0;
    virtual void GoToWash() = 0;
    virtual bool DilutorPresent() = 0;
    virtual int NextEmptyPot() = 0;
    // Whether the run's dilution would find a pot for a copy of the sample at
    // drawnFrom (the same search it makes), rows from firstRow on still to run;
    // when not, why says why (ending in ": ").
    virtual bool PotForCopy(const QString& drawnFrom, int firstRow, QString* why) { return true; }
    virtual float DiluentVolume() = 0;
    virtual float SampleVolume() = 0;
    // The slot's sampler-event handler, called as the sampler would (success
    // True, the row's position): moves the tray view; a lowered probe at the
    // wash position starts the wash (OnProbeLoweredAtWash).
    virtual void SamplerRaised(const QString& position) = 0;
    virtual void SamplerLowered(const QString& position) = 0;
    // Tray view drawings only.
    virtual void TrayRaiseProbe() = 0;
    virtual void TrayLowerProbe() = 0;
    // Window.
    virtual void Status(const QString& text) = 0;
    // The manual wash prompt (OK / Cancel); true for OK.
    virtual bool ConfirmWash(const QString& text) = 0;
    // Stops the sequence after the current sample.
    virtual void StopSequence() = 0;
    // Aborts the slot's run as its Abort button does; may raise the abort's
    // message, which ends the over-range handling.
    virtual void AbortRun() = 0;
    // The same, and the user reads why (nothing else would say it).
    virtual void AbortRunFor(const QString& why) { AbortRun(); }
    // The autodilution box of the slot's method page.
    virtual bool AutodiluteOn() const = 0;
    // A sample is not diluted again (why names the row and the reason): the row
    // is marked over range and the user told; the run goes on with the next row.
    virtual void DilutionEnded(const QString& why) {}
    // The row in hand is a copy whose dilution failed: measured undiluted, and
    // the user told so when it failed.
    virtual bool RowUndiluted() const { return false; }
};

// An empty row at `row` of the sequence grid: when the last row is in use the
// grid first grows by `grow` rows; the rows from `row` down move one down.
// Column 0 (the line numbers) stays with its lines.
void InsertSequenceRow(TStringTable& grid, int row, int grow);

class TOverRangeActions {
public:
    TOverRangeActions(int instNum, TOverRangeDevices& devices, TStringTable& grid);
    int InstNum() const { return instNum_; }

    // An over-range reading during the run (EndOfRun False) or the end of an
    // over-range or extrapolated sample (EndOfRun True, and then once a tick
    // while DoRunWash or DoRunWash2 is set). rawSignal is the run result's
    // latest unfiltered reading.
    void HandleOverRange(const TSetup& setup, const TMethodRec& method, float rawSignal, TWashTiming timing,
                         TASequenceRun& run);
    // Closes the valve or stops the heating and takes the probe out of the sample.
    void StopSampleUptake(const TSetup& setup, const TMethodRec& method, TASequenceRun& run);
    // A diluted copy of the current row after grid row `afterRow`, when the
    // sampler can carry a dilutor and it answers. True when a row was inserted.
    bool InsertAutodiluteRow(int afterRow, TASequenceRun& run, const TSetup& setup);
    // How the row now handled read: the signal a dilution should bring back
    // into the calibration, lowering it, or raising it (falls: a falling
    // calibration's sample beyond its top standard). saturated: the detector
    // stood at its top (an over-range reading), so the value says only that the
    // sample reads at least that much. Set before HandleOverRange.
    void SetReading(float value, bool falls, bool saturated = false) {
        reading_ = value;
        readingFalls_ = falls;
        readingSaturated_ = saturated;
    }
    // Successive dilutions of one sample the dilutor makes at most: each takes
    // the copy before it, so the factors multiply (1:1000 for a 1:10 dilutor).
    static constexpr int kMaxDilutionRounds = 3;
    // Why the current row is not diluted (again); empty when it may be.
    QString DilutionRefusal(const TASequenceRun& run) const;
    // The blank-wash rows after the current row (one, or the pair of a 46.110
    // or 46.220 wash station).
    void InsertBlankWashRows(const TSetup& setup, const TMethodRec& method, const TASequenceRun& run);
    // Last step of the evaluation of a "Blank Wash" row: clean, still dirty on
    // its last run (stop), or dirty with runs left.
    void BlankWashEndOfRun(const TSetup& setup, const TMethodRec& method, float peakHeight, TASequenceRun& run);
    // The sampler has lowered the probe for an over-range or extrapolated row
    // under action 2 or 3: when a wash sent it to the wash position, the run
    // wash (action 2) or quick wash (action 3) delay starts. False when no wash
    // waits for this report: it then starts nothing (a repeated or stray report
    // while the row is over range is no measurement either).
    bool OnProbeLoweredAtWash(const TMethodRec& method, TWashTiming timing, const TASequenceRun& run);
    // The run is aborted or its timing reset: no wash waits for the probe.
    void ResetRun() { washLowering_ = false; }
    // A wash has sent the probe down and waits for the sampler's report.
    bool WaitingForWashProbe() const { return washLowering_; }
    // A bubble alarm: the run is aborted.
    void AbortInstrumentRun() { dev_.AbortRun(); }

    // "Over Range: (k/n) text" with k the wash in progress.
    QString WashStatus(const QString& text, int washCounter, int repeats) const;

    static bool IsHydrideModel(TTavorineType t);
    static bool IsTrapModel(TTavorineType t);

private:
    void autodilute(int afterRow, TASequenceRun& run, const TSetup& setup);
    void heatToCool(const TSetup& setup, const TMethodRec& method, TWashTiming& t, TASequenceRun& run);
    void runWash(const TSetup& setup, const TMethodRec& method, float rawSignal, TWashTiming& t, TASequenceRun& run);
    void startRunWash(const TSetup& setup, const TMethodRec& method, TWashTiming& t, TASequenceRun& run);
    void judgeRunWash(const TSetup& setup, const TMethodRec& method, float rawSignal, TWashTiming& t,
                      TASequenceRun& run);
    void quickWash(const TSetup& setup, const TMethodRec& method, TWashTiming& t, TASequenceRun& run);
    // Aborts the run the over-range action cannot carry out; an extrapolated
    // row (no over-range reading, so the abort says nothing) says why.
    void abortFor(const TASequenceRun& run);
    void washPrompt(bool& ok);
    void writeBlankWashRow(int row, int position, const TMethodRec& method);

    int instNum_;
    float reading_ = 0;
    bool readingFalls_ = false;
    bool readingSaturated_ = false;
    // Set while a wash waits for the probe at the wash position: only that
    // report starts the wash delay, never one of an ordinary sample.
    bool washLowering_ = false;
    TOverRangeDevices& dev_;
    TStringTable& grid_;
};

} // namespace tav
