#include "frame/window/WindowFixture.h"

#include "engine/run/RunEngine.h"
#include "frame/DevicePages.h"
#include "frame/SystemPanel.h"
#include "instruments/analyser/TavorineInst.h"
#include "instruments/manual/ManualControlDlg.h"
#include "instruments/panel/FrontPanel.h"
#include "instruments/sampler/ASampler.h"
#include "instruments/samplercontrol/ASamplerControlDlg.h"
#include "instruments/tray/AutoSampler.h"
#include "platform/IniFile.h"

#include <QAction>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>

#include <stdexcept>

using namespace tav;
using namespace tav::test;

namespace {

// Closes the modal window of type W that opens next; records what it saw.
template <class W, class F>
void whenOpen(F f) {
    QTimer::singleShot(0, [f] {
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget()))
            f(*w);
    });
}

int p1Height(TfrmTavorine& w) { return w.DevicePages(1).frontPanel->height(); }

TEST_F(WindowTest, EachSlotShowsItsFrontPanelAndControlButton) {
    TfrmTavorine& w = show();
    for (int n = 1; n <= 2; ++n) {
        TSlotDevicePages& p = w.DevicePages(n);
        EXPECT_EQ(w.Slot(n).pnlSystem->frontPanel(), p.frontPanel);
        EXPECT_EQ(&p.frontPanel->Inst(), w.Slot(n).TavorineInst);
        EXPECT_EQ(p.btnControl->objectName(), QString("btnControl%1").arg(n));
        EXPECT_EQ(w.Slot(n).TavorineInst->Hint, QString("Instrument %1").arg(n));
    }
    w.Slot(1).TavorineInst->SetTavorineType(mtCorvath);
    QApplication::processEvents();
    w.Slot(1).pnlSystem->grab().save(shotDir() + "/systempanel_frontpanel.png");
    w.pgcMain->setCurrentIndex(1);
    QApplication::processEvents();
    w.grab().save(shotDir() + "/window_frontpanel.png");
    EXPECT_GE(w.Slot(1).pnlSystem->height(), p1Height(w));
}

// The control button holds the idle count off while the page is open and gives it back.
TEST_F(WindowTest, ControlButtonOpensTheManualPageWithIdleHeldOff) {
    TfrmTavorine& w = show();
    TInstrumentSlot& s = w.Slot(1);
    s.CurrentRun.IdleOn = true;
    s.CurrentRun.IdleCounter = 7;
    bool seen = false, idleDuring = true;
    whenOpen<TManualControlDlg>([&](TManualControlDlg& d) {
        seen = d.windowTitle() == "Instrument 1- Manual Control Page";
        idleDuring = s.CurrentRun.IdleOn;
        d.close(); // no line to the analyser: closes at once
    });
    w.DevicePages(1).btnControl->trigger();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(idleDuring);
    EXPECT_TRUE(s.CurrentRun.IdleOn);
    EXPECT_EQ(s.CurrentRun.IdleCounter, 0);
    EXPECT_EQ(s.TavorineInst->ManualControlDlg, nullptr);
}

// The analyser falls silent during a run: the abort's own failure does not
// swallow the message or the idle reset.
TEST_F(WindowTest, SilentAnalyserAbortsShowsBothMessagesAndResetsIdle) {
    TfrmTavorine& w = show();
    TInstrumentSlot& s = w.Slot(2);
    TSlotDevicePages& p = w.DevicePages(2);
    s.TavorineInst->Running = true;
    s.CurrentRun.IdleOn = true;
    s.CurrentRun.IdleCounter = 5;
    p.btnControl->setEnabled(false);
    int aborts = 0;
    p.abortRun = [&] {
        ++aborts;
        throw std::runtime_error("Run aborted");
    };
    emit s.TavorineInst->OnTVError(s.TavorineInst, tvDeltaDSR, false);
    EXPECT_EQ(aborts, 1);
    EXPECT_EQ(dialogs.texts(), (QStringList{"Run aborted", "Instrument not responding"}));
    EXPECT_FALSE(s.CurrentRun.IdleOn);
    EXPECT_EQ(s.CurrentRun.IdleCounter, 0);
    EXPECT_TRUE(p.btnControl->isEnabled());

    // The same loss reported again before any switch-on: only logged.
    dialogs.shown.clear();
    s.TavorineInst->Running = false;
    emit s.TavorineInst->OnTVError(s.TavorineInst, tvDeltaDSR, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(w.RunEngine(2).Logged.contains("Instrument not responding"));

    // The other analyser, not running: nothing to abort, the message still.
    TInstrumentSlot& one = w.Slot(1);
    one.TavorineInst->Running = false;
    emit one.TavorineInst->OnTVError(one.TavorineInst, tvDeltaDSR, false);
    EXPECT_EQ(aborts, 1);
    EXPECT_EQ(dialogs.texts(), QStringList{"Instrument not responding"});
    // The slot shows the analyser off, as after a loss during a run: the
    // status no longer reads ready and Run waits for a switch-on.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.StatusPanels[1]->text(), "Instrument 1 Off");
    EXPECT_FALSE(one.tbnRun->isEnabled());
    EXPECT_FALSE(one.TavorineInst->PowerOn);
    EXPECT_EQ(dialogs.texts(), QStringList{"Instrument not responding"});
}

// The DSR drops while the close question is open: the loss is logged, not
// shown (a message would take the answer meant for the close), and it counts
// as told once the close is refused.
TEST_F(WindowTest, DsrLossWhileTheCloseQuestionIsOpenIsOnlyLogged) {
    TfrmTavorine& w = showWithoutSearch();
    TInstrumentSlot& s = w.Slot(1);
    bool during = false;
    // Runs in the first event turn of the close, with the question asked.
    QTimer::singleShot(0, &w, [&] {
        during = true;
        emit s.TavorineInst->OnTVError(s.TavorineInst, tvDeltaDSR, false);
    });
    dialogs.answers.enqueue(MsgResult::No);
    EXPECT_FALSE(w.close());
    ASSERT_TRUE(during);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.texts(), QStringList{"Exit Tavorine Application"});
    EXPECT_TRUE(w.RunEngine(1).Logged.contains("Instrument not responding"))
        << w.RunEngine(1).Logged.join("|").toStdString();
    EXPECT_EQ(w.StatusPanels[1]->text(), "Instrument 1 Off");
    // Refused: the same loss reported again stays in the log.
    dialogs.shown.clear();
    emit s.TavorineInst->OnTVError(s.TavorineInst, tvDeltaDSR, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
}

// The tray view's control button: the sampler's form; a 46.440 keeps the probe
// depth chosen there for the next start, a 46.450 does not.
TEST_F(WindowTest, SamplerControlFormKeepsTheProbeDepthOfA46440) {
    TfrmTavorine& w = show();
    const QString ini = tmp.path() + "/Tavorine.ini";
    for (TSamplerTypes t : {st46450, st46440}) {
        TInstrumentSlot& s = w.Slot(1);
        s.ASampler->SetSamplerType(t);
        s.Setup.SampType = int(t) + 1;
        bool seen = false;
        whenOpen<TASamplerControlDlg>([&](TASamplerControlDlg& d) {
            seen = true;
            d.Logic().Sampler().SetZPosition("135");
            d.close();
        });
        emit s.pnlSystem->tray->OnViewContol(s.pnlSystem->tray);
        EXPECT_TRUE(seen);
        EXPECT_FALSE(s.ASampler->ControlVisible());
        IniFile f(ini);
        EXPECT_EQ(f.ReadString("Setup1", "Zposition", "none"), t == st46440 ? "135" : "none");
    }
}

} // namespace
