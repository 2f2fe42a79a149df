/*
 * Joins the quality checks and the over-range actions to one run engine. The constructor builds
 * them on the engine's drivers and the grid, wires their requests back to the engine's Stop,
 * Abort, status and dilution calls, and installs the object as the engine's hooks. From then on
 * the engine calls in and the hooks hand the call on with the current run, result and method.
 * Between calls the class itself remembers only the row that last went over range and its raw
 * reading.
 */
#include "engine/run/checks/EngineChecks.h"

#include "analysis/calibration/Calibration.h"
#include "engine/run/Evaluation.h"
#include "platform/NumText.h"
#include "platform/StringTable.h"

namespace tav {

namespace {

TDriverOverRangeDevices::Window devicesWindow(TRunEngine& engine, const TEngineChecks::Window& w) {
    TDriverOverRangeDevices::Window d;
    d.SamplerEvent = [&engine](TSamplerActions action, const QString& position) {
        // A position text that is not a whole number is reported as -1; it is set again after a
        // failed parse so that nothing depends on what the parse left behind.
        int pos = -1;
        if (!TryStrToInt(position, pos))
            pos = -1;
        engine.SamplerAction(action, true, pos);
    };
    d.TrayRaiseProbe = w.TrayRaiseProbe;
    d.TrayLowerProbe = w.TrayLowerProbe;
    d.Status = [&engine](const QString& text) { engine.Status(text); };
    d.ConfirmWash = w.ConfirmWash;
    d.StopSequence = [&engine] { engine.Stop(); };
    d.AbortRun = [&engine] { engine.Abort(); };
    d.AutodiluteOn = w.AutodiluteOn ? w.AutodiluteOn : [] { return false; };
    d.DilutionEnded = [&engine](const QString& why) { engine.EndAutodilution(why); };
    d.RowUndiluted = [&engine] { return engine.RowUndiluted(); };
    d.AbortRunFor = [&engine](const QString& why) { engine.AbortFor(why); };
    // Before the copy's row is added: every row's position is passed (the row
    // in hand names what the copy is drawn from).
    d.CopyPot = [&engine](int drawnFrom, int, QString* why) {
        return engine.CopyPot(drawnFrom, -1, false, why);
    };
    return d;
}

} // namespace

// The actions keep a reference to devices_, so devices_ must stay declared before actions_. The
// callbacks capture the engine and the grid by reference, so both must outlive this object.
TEngineChecks::TEngineChecks(TRunEngine& engine, TStringTable& grid, Window window)
    : engine_(engine), checks_(engine.Inst),
      devices_(engine.Analyser, engine.Sampler, devicesWindow(engine, window)),
      actions_(engine.Inst, devices_, grid) {
    TRunChecks::Services s;
    // The checks ask by row and column, the grid takes the column first.
    s.Cell = [&grid](int row, int col) { return grid.Cells(col, row); };
    s.StopSequence = [&engine] { engine.Stop(); };
    s.AskYesNo = window.AskYesNo;
    checks_.SetServices(std::move(s));
    // Done last, so that a hook called by the engine finds its services set.
    engine.SetChecks(this);
}

TEngineChecks::~TEngineChecks() { engine_.SetChecks(nullptr); }

void TEngineChecks::SequenceReplaced() {
    checks_.NewSequence(engine_.Run, engine_.Result);
    // Row numbers repeat from one sequence to the next: a remembered row 5 would lend its old
    // reading to the new row 5.
    overRow_ = -1;
}

void TEngineChecks::JudgeCheck(TRunEngine& engine, TTreeItem& row, float conc, bool lastReplicate) {
    if (lastReplicate)
        checks_.JudgeCheck(row, conc, engine.Run, engine.Result);
}

bool TEngineChecks::AfterEvaluation(TRunEngine& engine) {
    // Needs the peak height just evaluated; it may clear the run's OverRange flag and end the wash
    // row's replicates.
    actions_.BlankWashEndOfRun(engine.Setup, engine.Method.CurrentSettings, engine.Result.PeakHtValue, engine.Run);
    return checks_.EndEvaluation(engine.Result);
}

void TEngineChecks::HandleOverRange(TRunEngine& engine, bool duringMeasurement) {
    // The reading a dilution has to bring back: an over-range row's raw signal as
    // it went over (a wash lowers the signal before the dilution is decided); an
    // extrapolated row's measured signal, in its calibration's direction.
    if (duringMeasurement) {
        overRow_ = engine.Run.RowNumber;
        overReading_ = engine.Result.RawSignal;
    }
    if (duringMeasurement || engine.Run.OverRange) {
        // If row 5 went over at 2100 and a wash has since brought the signal down to 40, the end
        // of the run still passes 2100. A row number that does not match falls back to the current
        // raw signal.
        actions_.SetReading(overRow_ == engine.Run.RowNumber ? overReading_ : engine.Result.RawSignal, false, true);
    } else {
        const float measured = MeasuredValue(engine.Method.CurrentSettings.MthMeasureMode.str(),
                                             engine.Result.PeakHtValue, engine.Result.PeakAreaValue);
        actions_.SetReading(measured, engine.Result.Falling);
    }
    actions_.HandleOverRange(engine.Setup, engine.Method.CurrentSettings, engine.Result.RawSignal,
                             TWashTiming::Of(engine.Timing), engine.Run);
}

void TEngineChecks::NewSequence(TRunEngine& engine) {
    checks_.NewSequence(engine.Run, engine.Result);
    overRow_ = -1;
}

void TEngineChecks::RowStarting(TRunEngine& engine) { checks_.RowStarting(engine.Run); }

std::optional<bool> TEngineChecks::ContinueWithCalibration(TRunEngine& engine) {
    return checks_.ContinueWithCalibration(engine.Result, engine.Calibration.fitType(), engine.Run.SType);
}

void TEngineChecks::BeginEvaluation(TRunEngine&) { checks_.BeginEvaluation(); }

std::optional<bool> TEngineChecks::ProbeLoweredAtWash(TRunEngine& engine) {
    return actions_.OnProbeLoweredAtWash(engine.Method.CurrentSettings, TWashTiming::Of(engine.Timing), engine.Run);
}

void TEngineChecks::RunReset(TRunEngine&) { actions_.ResetRun(); }

} // namespace tav
