#pragma once

// Which controls of an analyser slot are enabled, from whether its sequence
// runs, whether the other slot's runs, and the user's rights. Each slot has
// its own file and calibration buttons: the end of one slot's sequence
// enables only that slot's, and never what the user has no right to.
namespace tav {

struct TRunRights {
    bool EditCalibration = true;
    bool EditMethod = true;
    bool SetWorkingDirectory = true;
};

struct TSlotControlState {
    bool Run = false, Idle = false, SetupInst = false, Control = false; // off while running
    bool Stop = false, Abort = false;                                   // on while running
    bool MethodSettings = false; // method page, method library list, calibration view and fit lists
    bool FileButtons = false;    // new and load sequence, new calibration, load method
    bool MethodSave = false;     // save method (right "Edit Method")
    bool CalEdit = false;        // ignore, restore, delete, clear calibration points (right "Edit Calibration")
    bool AutoDilute = false;     // dilutor preparation buttons (a primed dilutor)
    bool WorkingDir = false;     // shared by both slots: only while neither runs
};

TSlotControlState RunControlState(bool running, bool otherRunning, const TRunRights& rights, bool dilutorPrimed);

} // namespace tav
