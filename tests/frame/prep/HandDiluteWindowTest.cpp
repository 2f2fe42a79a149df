// The sampler control form opened from the window: its Dilute goes into the
// slot's record of the positions, as the preparations' and the run's do.
#include "PrepWindowFixture.h"

#include "engine/prep/PotRecord.h"
#include "instruments/samplercontrol/ASamplerControlDlg.h"

namespace tav::test {
namespace {

TEST_F(PrepWindow, TheSamplerFormsDiluteIsInTheSlotsRecord) {
    TfrmTavorine& w = primed({});
    TASampler& a = *w.Slot(1).ASampler;
    a.SetSampleVolume(1);
    a.SetDiluentVolume(10);
    auto diluteInto = [&](int pot) {
        a.Dilutor().nextEmptyPotRef() = pot;
        ASSERT_TRUE(a.MoveOnly(2));
        bool clicked = false;
        onDialog<TASamplerControlDlg>([&clicked](TASamplerControlDlg& d) {
            clicked = d.btnDilute->isEnabled();
            d.btnDilute->click();
            d.accept();
        });
        ASSERT_TRUE(w.Slot(1).showSamplerControl);
        w.Slot(1).showSamplerControl();
        ASSERT_TRUE(clicked);
    };
    sim_->clearCommands();
    diluteInto(20);
    EXPECT_GT(DispensedAt(sim_->commands(), 20), 0);
    TPotRecord made(tmp.path() + "/Dilutor1.pos");
    made.Load();
    ASSERT_TRUE(made.Holds(20));
    EXPECT_TRUE(made.Pots().value(20).whole);
    EXPECT_TRUE(w.Preparation(1).Record().Holds(20)) << "the preparations know it too";

    // Into the same pot again: asked first, No by default, and nothing goes in.
    sim_->clearCommands();
    dialogs.shown.clear();
    diluteInto(20);
    EXPECT_EQ(DispensedAt(sim_->commands(), 20), 0);
    ASSERT_EQ(dialogs.shown.size(), 1) << dialogs.texts().join(" | ").toStdString();
    EXPECT_TRUE(dialogs.shown[0].text.startsWith("Position 20 holds the sample \"position 2, diluted by hand\"."))
        << dialogs.shown[0].text.toStdString();
    EXPECT_EQ(dialogs.shown[0].defaultButton, MsgResult::No);
}

} // namespace
} // namespace tav::test
