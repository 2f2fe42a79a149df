/*
 * Derives a slot's control flags from the arguments alone and keeps nothing, so a changed input
 * needs a new call.
 */
#include "engine/run/RunControls.h"

namespace tav {

TSlotControlState RunControlState(bool running, bool otherRunning, const TRunRights& rights, bool dilutorPrimed) {
    // Each flag but Stop and Abort needs this, so a running slot has just those two on.
    const bool idle = !running;
    TSlotControlState c;
    c.Run = c.Idle = c.SetupInst = c.Control = idle;
    c.Stop = c.Abort = running;
    c.FileButtons = idle;
    // The rights have the last word, whatever enabled the controls.
    c.MethodSettings = idle && rights.EditMethod;
    c.MethodSave = idle && rights.EditMethod;
    c.CalEdit = idle && rights.EditCalibration;
    c.AutoDilute = idle && dilutorPrimed;
    c.WorkingDir = idle && !otherRunning && rights.SetWorkingDirectory;
    return c;
}

} // namespace tav
