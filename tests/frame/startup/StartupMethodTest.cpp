// The last method of each analyser comes back after the start-up has connected
// the devices: the identification lays the method page out for the model, and
// the method then fills it.
#include "analysis/method/FileCommands.h"
#include "analysis/method/MethodPageState.h"
#include "engine/connection/StartupSearch.h"
#include "frame/window/SimulatedSetup.h"
#include "platform/IniFile.h"


using namespace tav;
using namespace tav::test;

using StartupMethod = WindowTest;

TEST_F(StartupMethod, LastMethodIsShownAsSavedAfterTheSearch) {
    SimulatedSetup sim(tmp.path());
    ASSERT_TRUE(sim.error.isEmpty()) << sim.error.toStdString();

    // A Brandolin method measuring areas, saved as the user would.
    const QString file = tmp.file("Methods/Areas.mef");
    {
        TfrmTavorine& w = make();
        TMethodPageState& m = *w.Slot(1).Method;
        TMethodRec rec;
        m.CollectMethodRec(rec);
        rec.MthType = mtBrandolin;
        rec.MthMeasureMode = "Area";
        m.ShowMethodRec(rec);
        m.edtMthName.text = "Areas";
        ASSERT_EQ(m.cbxMthMeasureMode.text(), "Area");
        dialogs.fileNames.enqueue(file);
        ASSERT_TRUE(w.FileCommands().SaveMethod(1, false)) << dialogs.texts().join("|").toStdString();
        window.reset();
        dialogs.shown.clear();
    }
    {
        IniFile ini(tmp.file("Tavorine.ini"));
        ini.WriteString("Recent File List", "Method1", file);
        ini.UpdateFile();
    }

    TfrmTavorine& w = make();
    w.SearchTickMs = 200;
    w.show();
    w.TimerStartup->stop(); // the tick below is the one search, however loaded the machine
    QApplication::processEvents();
    w.TimerStartupTimer();
    ASSERT_NE(w.StartupSearch(), nullptr);
    ASSERT_EQ(w.StartupSearch()->Result(1).identity.outcome, InstrumentIdentity::Identified);

    TMethodPageState& m = *w.Slot(1).Method;
    EXPECT_EQ(w.Slot(1).CurrentMthFile(), file);
    EXPECT_EQ(m.edtMthName.text, "Areas");
    // Laid out for the Brandolin first, then filled: the method's mode stands.
    EXPECT_EQ(m.cbxMthMeasureMode.text(), "Area");
    EXPECT_FALSE(m.MthModified);
    EXPECT_EQ(w.ActiveInst, 1);
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
}
