#include "engine/run/RunControls.h"

#include <gtest/gtest.h>

using namespace tav;

// Per slot and with the rights applied last: a slot that ends its sequence
// while the other runs enables its own controls only, keeps the shared
// working folder off, and never enables what the user has no right to.
TEST(RunControlState, PerSlotAndRightsHold) {
    struct C {
        bool running, otherRunning, editMethod, editCal, workDir, primed;
        TSlotControlState expected;
    };
    const C cases[] = {
        {false, false, true, true, true, true,
         {.Run = true, .Idle = true, .SetupInst = true, .Control = true, .MethodSettings = true, .FileButtons = true,
          .MethodSave = true, .CalEdit = true, .AutoDilute = true, .WorkingDir = true}},
        {true, false, true, true, true, true, {.Stop = true, .Abort = true}},
        // Slot 2 ends while slot 1 runs: its own buttons on, the shared folder off.
        {false, true, true, true, true, false,
         {.Run = true, .Idle = true, .SetupInst = true, .Control = true, .MethodSettings = true, .FileButtons = true,
          .MethodSave = true, .CalEdit = true}},
        // No rights: the end of a run does not give them back.
        {false, false, false, false, false, false,
         {.Run = true, .Idle = true, .SetupInst = true, .Control = true, .FileButtons = true}},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(testing::Message() << c.running << c.otherRunning << c.editMethod);
        const TSlotControlState s =
            RunControlState(c.running, c.otherRunning, {c.editCal, c.editMethod, c.workDir}, c.primed);
        const TSlotControlState& e = c.expected;
        EXPECT_EQ(s.Run, e.Run);
        EXPECT_EQ(s.Idle, e.Idle);
        EXPECT_EQ(s.SetupInst, e.SetupInst);
        EXPECT_EQ(s.Control, e.Control);
        EXPECT_EQ(s.Stop, e.Stop);
        EXPECT_EQ(s.Abort, e.Abort);
        EXPECT_EQ(s.MethodSettings, e.MethodSettings);
        EXPECT_EQ(s.FileButtons, e.FileButtons);
        EXPECT_EQ(s.MethodSave, e.MethodSave);
        EXPECT_EQ(s.CalEdit, e.CalEdit);
        EXPECT_EQ(s.AutoDilute, e.AutoDilute);
        EXPECT_EQ(s.WorkingDir, e.WorkingDir);
    }
}
