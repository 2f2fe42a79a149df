#pragma once
#include "records/TVTypesLib.h"

#include <QObject>

#include <functional>

// Types carried by the autosampler driver's events and settings.
namespace tav {

// The action an event reports (ordinals 0 to 14).
enum TSamplerActions {
    saLowerProbe,
    saRaiseProbe,
    saGoHome,
    saSetValveInner,
    saSetValveOuter,
    saMoveToPosition,
    saWakeUp,
    saGoToWash,
    saSetGain,
    saMove_n_LowerProbe,
    saClosePort,
    saDilutorCheck,
    saPrimingDilutor,
    saRelayTrigger,
    saRelayRead
};

// Stepper speed presets of the 46.440 series.
enum TProbeSpeed { psFast, psMedium, psSlow, psSeptum };

// Relay of the 46.440-series relay output: 'a' to 'd'.
using TRelay = char;
// Relay state: 0 or 1.
using TDigit = int;

// Sender, action, success and position; the type of OnSamplerAction and OnSamplerError.
using TSamplerActionEvent = std::function<void(QObject* Sender, TSamplerActions SamplerActions, bool Success, int Position)>;

// True for the 46.440, 46.450 and 46.460.
constexpr bool Is46440Series(TSamplerTypes t) { return t == st46440 || t == st46450 || t == st46460; }
// The single-letter dialect (46.110, 46.220): the only models that may share the analyser's line.
constexpr bool IsSingleLetter(TSamplerTypes t) { return t == st46110 || t == st46220; }

} // namespace tav
