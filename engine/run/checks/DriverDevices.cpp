/*
 * Passes the requests of the over-range actions on to where they can be carried out: valves,
 * heaters and gas go to the analyser driver, probe and wash moves to the sampler, and prompts,
 * status texts, Stop and Abort to the window's callbacks. It decides nothing about a wash or a
 * dilution itself. The sampler may be null and a callback empty, so their uses are guarded, and a
 * query then answers with a neutral value.
 */
#include "engine/run/checks/DriverDevices.h"

#include "instruments/analyser/TavorineInst.h"
#include "instruments/sampler/ASampler.h"
#include "platform/Dialogs.h"
#include "platform/NumText.h"

namespace tav {

// The analyser is held by reference and the sampler by plain pointer, so both drivers must outlive
// this object.
TDriverOverRangeDevices::TDriverOverRangeDevices(TTavorineInst& analyser, TASampler* sampler, Window window)
    : inst_(analyser), sampler_(sampler), window_(std::move(window)) {}

TTavorineType TDriverOverRangeDevices::TavorineType() const { return inst_.TavorineType(); }
bool TDriverOverRangeDevices::AnalyserOverRange() const { return inst_.OverRange; }
float TDriverOverRangeDevices::TopSignal() const { return float(inst_.TopSignal); }
bool TDriverOverRangeDevices::HydrideOpen() const { return inst_.HydrideOpen; }
void TDriverOverRangeDevices::SetHydrideValve(bool open) { inst_.SetHydrideValve(open); }
void TDriverOverRangeDevices::SetHeater(bool on) { inst_.SetHeater(on); }
void TDriverOverRangeDevices::OpenCoolingGas() { inst_.OpenGas(gtCooling); }
void TDriverOverRangeDevices::SetGoldTrapHeater(bool on) { inst_.SetGoldTrapHeater(on); }
void TDriverOverRangeDevices::SetGoldTrapCooler(bool on) { inst_.SetGoldTrapCooler(on); }

void TDriverOverRangeDevices::MoveToPosition(int position) {
    if (sampler_)
        sampler_->MoveToPosition(position);
}

// An empty zPosition selects the driver's overload without a height; the run wash passes "115"
// when the sampler has no wash pair.
void TDriverOverRangeDevices::RaiseProbe(const QString& zPosition) {
    if (!sampler_)
        return;
    if (zPosition.isEmpty())
        sampler_->RaiseProbe();
    else
        sampler_->RaiseProbe(zPosition);
}

void TDriverOverRangeDevices::LowerProbe(const QString& zPosition) {
    if (!sampler_)
        return;
    if (zPosition.isEmpty())
        sampler_->LowerProbe();
    else
        sampler_->LowerProbe(zPosition);
}

void TDriverOverRangeDevices::GoToWash() {
    if (sampler_)
        sampler_->GoToWash();
}

bool TDriverOverRangeDevices::DilutorPresent() { return sampler_ && sampler_->DilutorPresent(); }
int TDriverOverRangeDevices::NextEmptyPot() { return sampler_ ? sampler_->Dilutor().nextEmptyPot() : 0; }
// True lets the caller add the copy's row. Without a dilutor in use or a search to ask there is
// nothing to check, so the answer is true; otherwise the search must name a pot other than 0.
bool TDriverOverRangeDevices::PotForCopy(const QString& drawnFrom, int firstRow, QString* why) {
    if (!sampler_ || !sampler_->Dilutor().UseDilutor() || !window_.CopyPot)
        return true;
    int from = 0;
    if (!TryStrToInt(drawnFrom.trimmed(), from))
        from = 0; // a row measured by hand: no pot of the tray to pass
    return window_.CopyPot(from, firstRow, why) != 0;
}
// Without a sampler both volumes are 0, and InsertAutodiluteRow adds no copy for a sample volume
// of 0.
float TDriverOverRangeDevices::DiluentVolume() { return sampler_ ? float(sampler_->DiluentVolume()) : 0.0f; }
float TDriverOverRangeDevices::SampleVolume() { return sampler_ ? sampler_->SampleVolume() : 0.0f; }

// Only reports the move to the window's handler; the sampler itself is not driven here.
void TDriverOverRangeDevices::SamplerRaised(const QString& position) {
    if (window_.SamplerEvent)
        window_.SamplerEvent(saRaiseProbe, position);
}

void TDriverOverRangeDevices::SamplerLowered(const QString& position) {
    if (window_.SamplerEvent)
        window_.SamplerEvent(saLowerProbe, position);
}

void TDriverOverRangeDevices::TrayRaiseProbe() {
    if (window_.TrayRaiseProbe)
        window_.TrayRaiseProbe();
}

void TDriverOverRangeDevices::TrayLowerProbe() {
    if (window_.TrayLowerProbe)
        window_.TrayLowerProbe();
}

void TDriverOverRangeDevices::Status(const QString& text) {
    if (window_.Status)
        window_.Status(text);
}

bool TDriverOverRangeDevices::ConfirmWash(const QString& text) {
    if (window_.ConfirmWash)
        return window_.ConfirmWash(text);
    return Dialogs::current().messageDlg(text, MsgType::Confirmation, {MsgResult::Ok, MsgResult::Cancel}) ==
           MsgResult::Ok;
}

void TDriverOverRangeDevices::StopSequence() {
    if (window_.StopSequence)
        window_.StopSequence();
}

void TDriverOverRangeDevices::AbortRun() {
    if (window_.AbortRun)
        window_.AbortRun();
}

bool TDriverOverRangeDevices::AutodiluteOn() const { return window_.AutodiluteOn && window_.AutodiluteOn(); }

} // namespace tav
