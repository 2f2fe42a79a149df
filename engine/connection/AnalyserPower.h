#pragma once
#include "engine/RunRecords.h"

#include <QString>

// What switching an analyser off does to its slot: the analyser turned off,
// the idle count stopped, and the slot's analyser buttons in the "off" state
// (Run and Idle disabled, Setup and Control enabled). The same handler serves
// the front panel's power switch, the end of a sequence and the end of the
// start-up connection, which leaves every analyser off until the user
// switches it on.
namespace tav {

class TTavorineInst;

// The slot's buttons that follow the analyser's state.
struct TAnalyserButtons {
    bool runEnabled = false;    // tbnRun
    bool idleEnabled = false;   // btnIdle
    bool idleDown = false;      // btnIdle pressed (idling)
    int idleTag = 22;
    bool setupEnabled = true;   // btnSetupInst
    bool controlEnabled = true; // btnControl
};

// Power off for slot n. Nothing happens while the analyser runs a sequence:
// returns false then. The status text for the slot's panel goes to statusText.
bool PowerOff(int n, TTavorineInst& inst, TASequenceRun& run, TAnalyserButtons& buttons, QString& statusText);

// An analyser that did not answer its reset at connection: Run and Idle
// disabled, Idle released.
void NotResponding(TAnalyserButtons& buttons);

} // namespace tav
