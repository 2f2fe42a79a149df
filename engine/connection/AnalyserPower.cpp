/*
 * Puts the caller's idle state, analyser buttons and status text for one slot into the off or
 * not-responding state.
 */
#include "engine/connection/AnalyserPower.h"

#include "instruments/analyser/TavorineInst.h"
#include "platform/Texts.h"

namespace tav {

bool PowerOff(int n, TTavorineInst& inst, TASequenceRun& run, TAnalyserButtons& buttons, QString& statusText) {
    // Tested before anything is changed, so a refused switch-off leaves the run, the buttons and
    // statusText as they were.
    if (inst.Running)
        return false;
    inst.TurnOffInstrument();
    run.IdleOn = false;
    run.IdleCounter = 0;
    buttons.runEnabled = false;
    buttons.idleEnabled = false;
    buttons.idleDown = false;
    buttons.idleTag = 22;
    buttons.setupEnabled = true;
    buttons.controlEnabled = true;
    statusText = QStringLiteral("%1 %2 %3").arg(strctInstrument).arg(n).arg(strctOff);
    return true;
}

void NotResponding(TAnalyserButtons& buttons) {
    buttons.runEnabled = false;
    buttons.idleEnabled = false;
    buttons.idleDown = false;
}

} // namespace tav
