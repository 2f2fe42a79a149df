#pragma once
#include "engine/run/checks/OverRange.h"
#include "instruments/sampler/SamplerTypes.h"

#include <functional>

namespace tav {

class TTavorineInst;
class TASampler;

// The over-range actions on a slot's own drivers. What belongs to the window
// (its sampler-event handler, the tray view, the status panel, the wash
// prompt, Stop and Abort, the autodilution box) comes in as callbacks; a
// missing callback does nothing (the prompt then asks through the program's
// dialogs).
class TDriverOverRangeDevices : public TOverRangeDevices {
public:
    struct Window {
        // The slot's sampler-event handler, called with success True and the
        // row's position (saRaiseProbe, saLowerProbe).
        std::function<void(TSamplerActions action, const QString& position)> SamplerEvent;
        std::function<void()> TrayRaiseProbe;
        std::function<void()> TrayLowerProbe;
        std::function<void(const QString& text)> Status;
        std::function<bool(const QString& text)> ConfirmWash;
        std::function<void()> StopSequence;
        std::function<void()> AbortRun;
        std::function<bool()> AutodiluteOn;
        std::function<void(const QString& why)> DilutionEnded;
        std::function<bool()> RowUndiluted;
        std::function<void(const QString& why)> AbortRunFor;
        // The run's search for a copy's pot, without its question (0: none, why set).
        std::function<int(int drawnFrom, int firstRow, QString* why)> CopyPot;
    };

    // sampler may be null: the slot has none.
    TDriverOverRangeDevices(TTavorineInst& analyser, TASampler* sampler, Window window);

    TTavorineType TavorineType() const override;
    bool AnalyserOverRange() const override;
    float TopSignal() const override;
    bool HydrideOpen() const override;
    void SetHydrideValve(bool open) override;
    void SetHeater(bool on) override;
    void OpenCoolingGas() override;
    void SetGoldTrapHeater(bool on) override;
    void SetGoldTrapCooler(bool on) override;
    void MoveToPosition(int position) override;
    void RaiseProbe(const QString& zPosition) override;
    void LowerProbe(const QString& zPosition) override;
    void GoToWash() override;
    bool DilutorPresent() override;
    int NextEmptyPot() override;
    bool PotForCopy(const QString& drawnFrom, int firstRow, QString* why) override;
    float DiluentVolume() override;
    float SampleVolume() override;
    void SamplerRaised(const QString& position) override;
    void SamplerLowered(const QString& position) override;
    void TrayRaiseProbe() override;
    void TrayLowerProbe() override;
    void Status(const QString& text) override;
    bool ConfirmWash(const QString& text) override;
    void StopSequence() override;
    void AbortRun() override;
    bool AutodiluteOn() const override;
    void DilutionEnded(const QString& why) override {
        if (window_.DilutionEnded)
            window_.DilutionEnded(why);
    }
    void AbortRunFor(const QString& why) override {
        if (window_.AbortRunFor)
            window_.AbortRunFor(why);
        else
            AbortRun();
    }
    bool RowUndiluted() const override { return window_.RowUndiluted && window_.RowUndiluted(); }

private:
    TTavorineInst& inst_;
    TASampler* sampler_;
    Window window_;
};

} // namespace tav
