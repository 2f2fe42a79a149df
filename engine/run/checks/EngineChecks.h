#pragma once
#include "engine/run/RunEngine.h"
#include "engine/run/checks/DriverDevices.h"
#include "engine/run/checks/OverRange.h"
#include "engine/run/checks/RunChecks.h"

#include <functional>

// The quality checks and over-range actions of one slot, joined to its run
// engine. Installs itself on the engine and takes itself off again when it
// goes; the engine knows only its hook interface.
namespace tav {

class TStringTable;

class TEngineChecks : public TRunCheckHooks {
public:
    // What comes from the window; a missing callback asks through the
    // program's dialogs (questions) or does nothing (tray drawings), and the
    // autodilution box counts as off.
    struct Window {
        std::function<bool(const QString& text)> AskYesNo;
        std::function<bool(const QString& text)> ConfirmWash;
        std::function<bool()> AutodiluteOn;
        std::function<void()> TrayRaiseProbe;
        std::function<void()> TrayLowerProbe;
    };

    // grid is the slot's sequence grid, the same one the engine reads its rows
    // from (autodilution and blank-wash rows are inserted into it).
    TEngineChecks(TRunEngine& engine, TStringTable& grid, Window window = {});
    ~TEngineChecks() override;
    TEngineChecks(const TEngineChecks&) = delete;
    TEngineChecks& operator=(const TEngineChecks&) = delete;

    // A new sequence is loaded or the grid cleared.
    void SequenceReplaced();

    TRunChecks& Checks() { return checks_; }
    TOverRangeActions& Actions() { return actions_; }

    void JudgeCheck(TRunEngine& engine, TTreeItem& row, float conc, bool lastReplicate) override;
    bool AfterEvaluation(TRunEngine& engine) override;
    void HandleOverRange(TRunEngine& engine, bool duringMeasurement) override;
    void NewSequence(TRunEngine& engine) override;
    void RowStarting(TRunEngine& engine) override;
    std::optional<bool> ContinueWithCalibration(TRunEngine& engine) override;
    void BeginEvaluation(TRunEngine& engine) override;
    std::optional<bool> ProbeLoweredAtWash(TRunEngine& engine) override;
    void RunReset(TRunEngine& engine) override;

private:
    TRunEngine& engine_;
    TRunChecks checks_;
    TDriverOverRangeDevices devices_;
    TOverRangeActions actions_;
    int overRow_ = -1;       // the row whose measurement went over range
    float overReading_ = 0;  // its raw signal then
};

} // namespace tav
