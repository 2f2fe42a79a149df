/*
 * Drives the service program's main frame as a user would: opens instruments by list index and
 * port name, then checks captions, instrument types, dialogs and window layout. Opening goes
 * through the fixture's port factory, so each test first sets the simulated model, silence or open
 * error and then creates the frame. The dialogs are collected by one fixture-wide recorder, which
 * loops clear between cases. Layout tests let the event loop run before they measure, because Qt
 * applies many size changes later.
 */
#include "ServiceFixture.h"

#include "service/AutosamplerFrm.h"
#include "service/ControlFrm.h"
#include "service/FirmwareProbe.h"
#include "service/InstrumentCatalog.h"
#include "service/MDIFrame.h"
#include "service/modules/MDImleDilutor.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

namespace servicetest {
namespace {

using namespace tav::svc;

class ServiceFrame : public ServiceLine {
protected:
    void SetUp() override {
        // Only COM1 and COM4 exist for these tests, whatever the machine really has. The check is
        // global, so TearDown puts an empty one back and later tests are not affected.
        SetPortPresenceCheck([](int n) { return n == 1 || n == 4; });
    }
    void TearDown() override { SetPortPresenceCheck({}); }
};

// Instrument selection per type against simulated analysers.
TEST_F(ServiceFrame, AnalyserPerEntryAndModel) {
    struct Case {
        int entry;
        sim::AnalyserModel model;
        QString caption;
        TInstrumentType type;
    };
    // Entries 0 and 1 meet the same model but differ in type, and so do entries 2 and 5, so the
    // entry still refines the type when it agrees with the answer. The last row pairs entry 1 with
    // another model, and there both the caption and the type follow the model.
    const QList<Case> cases = {
        {0, sim::AnalyserModel::Ostrel, "Tavorine Ostrel GC On ---> COM1 - Firmware: 70", Mostrel_GC},
        {1, sim::AnalyserModel::Ostrel, "Tavorine Ostrel On ---> COM1 - Firmware: 70", Mostrel},
        {2, sim::AnalyserModel::AtomicAbsorption, "Tavorine Ostrel AA On ---> COM1 - Firmware: 70", Mostrel_AA},
        {3, sim::AnalyserModel::Brandolin, "Tavorine Brandolin On ---> COM1 - Firmware: 70", Mbrandolin},
        {4, sim::AnalyserModel::Corvath, "Tavorine Ostrel Corvath On ---> COM1 - Firmware: 70", Mcorvath},
        {5, sim::AnalyserModel::AtomicAbsorption, "Tavorine System On ---> COM1 - Firmware: 70", Mostrel},
        // The list entry does not decide the layout: the analyser's answer does.
        {1, sim::AnalyserModel::Brandolin, "Tavorine Brandolin On ---> COM1 - Firmware: 70", Mbrandolin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // The factory copies the model when a port is created, so it has to be set before
        // OpenInstrument makes the first one.
        model = c.model;
        TFrameForm frame;
        auto* w = qobject_cast<TControlFrm*>(frame.OpenInstrument(c.entry, "COM1"));
        ASSERT_TRUE(w);
        EXPECT_EQ(w->windowTitle(), c.caption);
        EXPECT_EQ(w->TavorineInstCtrlPan1->InstrumentType(), c.type);
        EXPECT_TRUE(w->TavorineInstCtrlPan1->InstrumentActive);
        EXPECT_TRUE(w->TavorineInstCtrlPan1->TimerControl->isActive());
        EXPECT_EQ(frame.mdiArea->subWindowList().size(), 1);
        EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
        // The firmware text is already in the caption by now; the frame must not keep it, or it
        // could turn up on the next window.
        EXPECT_TRUE(frame.FirmwareVer.isEmpty());
        // The probe ran on its own port first; the panel's port heard no set command before "?I".
        const QList<QByteArray> panel = heard();
        ASSERT_FALSE(panel.isEmpty());
        EXPECT_EQ(panel.first(), "?I");
    }
}

// A silent analyser keeps the chosen entry, is marked, and is never driven.
TEST_F(ServiceFrame, SilentAnalyserIsNotActivated) {
    silent = true;
    // Entry 1 names a model and entry 5 is the general system entry; with no answer to go by, both
    // end up as the plain type.
    for (int entry : {1, 5}) {
        SCOPED_TRACE(entry);
        // The recorder outlives each frame, so without this the second pass would see two messages
        // instead of one.
        dialogs.shown.clear();
        TFrameForm frame;
        auto* w = qobject_cast<TControlFrm*>(frame.OpenInstrument(entry, "COM4"));
        ASSERT_TRUE(w);
        EXPECT_EQ(w->windowTitle(), InstrumentName(entry) + " On ---> COM4 (not identified)");
        EXPECT_EQ(w->TavorineInstCtrlPan1->InstrumentType(), Mostrel);
        EXPECT_FALSE(w->TavorineInstCtrlPan1->InstrumentActive);
        EXPECT_FALSE(w->TavorineInstCtrlPan1->TimerControl->isActive());
        EXPECT_EQ(dialogs.texts(), QStringList{"Instrument not responding"});
        // Waits two poll periods, scaled to the fast test clock. A poll timer left running would
        // have sent something by then and failed the loop below.
        spinFor(int(SerialTiming::scaledMs(TTavorineInstCtrlPan::kPollMs)) * 2);
        for (const QByteArray& c : heard())
            EXPECT_TRUE(c == "?I" || c == "!Z00") << c.toStdString();
    }
}

TEST_F(ServiceFrame, PortInUseClosesTheWindowAndNamesThePort) {
    openError = "Device or resource busy";
    // One analyser and one sampler entry. Exactly one message is expected for each, even for the
    // analyser, where the firmware probe uses a port of its own before the panel does.
    for (int entry : {1, 17}) {
        SCOPED_TRACE(entry);
        dialogs.shown.clear();
        TFrameForm frame;
        EXPECT_EQ(frame.OpenInstrument(entry, "COM4"), nullptr);
        EXPECT_TRUE(frame.mdiArea->subWindowList().isEmpty());
        EXPECT_EQ(dialogs.texts(), QStringList{"COM4 cannot be opened: Device or resource busy"});
        EXPECT_TRUE(frame.FirmwareVer.isEmpty());
    }
}

TEST_F(ServiceFrame, NoPortIsRefused) {
    // Replaces the check from SetUp, so the dialog finds nothing to list while the instrument list
    // stays complete.
    SetPortPresenceCheck([](int) { return false; });
    TComInstSelectFrm dlg;
    EXPECT_EQ(dlg.cbxPorts->count(), 0);
    EXPECT_EQ(dlg.cbxInstrument->count(), 23);
    // exec() blocks, so the steps are queued and run once its event loop starts. The first accept
    // has to be refused with a message; the reject then ends the loop, without which the test
    // would hang.
    QTimer::singleShot(0, &dlg, [&] {
        dlg.accept();
        EXPECT_EQ(dialogs.texts(), QStringList{TComInstSelectFrm::NoPortText()});
        EXPECT_TRUE(dlg.isVisible()); // still open
        dlg.reject();
    });
    EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    saveShot(&dlg, "select-instrument-no-port");
}

TEST_F(ServiceFrame, PortsAreListedWithoutOpeningThem) {
    // With no check installed, presence is decided from the device paths set below. An ordinary
    // file is enough to make COM3 count as present, while COM9 points to a path that does not
    // exist.
    SetPortPresenceCheck({});
    QTemporaryDir dir;
    const QString fakeDevice = dir.filePath("pts-7");
    QFile f(fakeDevice);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ComPorts::setDevice(3, fakeDevice);
    ComPorts::setDevice(9, dir.filePath("missing"));
    const QStringList ports = AvailablePorts();
    // The list is already taken, so the mapping can go before the checks; a failed check then
    // leaves no paths behind for other tests.
    ComPorts::clearDevices();
    EXPECT_TRUE(ports.contains("COM3"));
    EXPECT_FALSE(ports.contains("COM9"));
    // The local list of names hides the fixture's list of port objects, hence the explicit this.
    EXPECT_TRUE(this->ports.isEmpty()); // no port object was made, let alone opened
    EXPECT_FALSE(IsComPortAvailable(0));

    // From here the check decides again: 2 and 7 are listed in rising order and the first one is
    // preselected.
    SetPortPresenceCheck([](int n) { return n == 2 || n == 7; });
    TComInstSelectFrm dlg;
    EXPECT_EQ(dlg.cbxPorts->count(), 2);
    EXPECT_EQ(dlg.SelectedCom(), "COM2");
    EXPECT_EQ(dlg.SelectedComNum(), 2);
    dlg.cbxInstrument->setCurrentIndex(20);
    EXPECT_EQ(dlg.SelectedInstName(), "CETAC");
    dlg.adjustSize();
    saveShot(&dlg, "select-instrument");
}

TEST(FirmwareText, OnlyAWholeEightCharacterLineCounts) {
    // The first four characters are a hexadecimal number shown in decimal: 0046 is 4 * 16 + 6 =
    // 70, and 00FF is 255. Lines of seven or nine characters are refused even though they end
    // correctly, and so is one whose first four characters are not all hex digits.
    EXPECT_EQ(FirmwareProbe::FirmwareText("0046?E01"), " - Firmware: 70");
    EXPECT_EQ(FirmwareProbe::FirmwareText("00FF?E01"), " - Firmware: 255");
    EXPECT_EQ(FirmwareProbe::FirmwareText("046?E01"), "");
    EXPECT_EQ(FirmwareProbe::FirmwareText("00046?E01"), "");
    EXPECT_EQ(FirmwareProbe::FirmwareText("0FA0,E01"), ""); // a signal frame and a stray "E01"
    EXPECT_EQ(FirmwareProbe::FirmwareText("XY12?E01"), "");
}

// Frames streamed ahead of the probe's answer are not its number.
TEST_F(ServiceFrame, FirmwareProbeSkipsSignalFrames) {
    // With the number at zero the probe has nothing to report, so any text it returned here could
    // only come from the injected frame, whose 0FA0 would read as 4000.
    fwNumber = 0;
    onDevice = [](AnalyserOnLine& dev) {
        sim::AnalyserSim* s = &dev.sim;
        // The simulator is both sender and context object, so the connection, and the raw pointer
        // the lambda holds, end together with it.
        QObject::connect(s, &sim::AnalyserSim::commandReceived, s, [s](const QByteArray& cmd) {
            if (cmd == "?E01")
                s->sendRaw("0FA0,E01\r");
        });
    };
    EXPECT_EQ(FirmwareProbe::Probe(1), "");
    // The second probe creates a new port and with it a new simulator, so clearing the hook and
    // changing the number now is enough.
    onDevice = {};
    fwNumber = 0x46;
    EXPECT_EQ(FirmwareProbe::Probe(1), " - Firmware: 70");
}

TEST_F(ServiceFrame, ChildKindsAndSamplerSetUp) {
    // The window kind is chosen from the instrument's list name alone, so renaming an entry can
    // change which window opens.
    EXPECT_EQ(ChildKindOf("KVR Ravelock"), ChildKind::Ravelock);
    EXPECT_EQ(ChildKindOf("Keldermont II"), ChildKind::Keldermont);
    EXPECT_EQ(ChildKindOf("37.650"), ChildKind::Pump37650);
    EXPECT_EQ(ChildKindOf("A400D170 Dilutor"), ChildKind::Dilutor);
    EXPECT_EQ(ChildKindOf("OnLine Generic"), ChildKind::Online);
    EXPECT_EQ(ChildKindOf("Tavorine System"), ChildKind::Analyser);
    EXPECT_EQ(ChildKindOf("CETAC"), ChildKind::Autosampler);
    EXPECT_TRUE(ProbesFirmware("Keldermont II"));
    EXPECT_FALSE(ProbesFirmware("CETAC"));

    struct Case {
        int entry;
        QString caption;
        int code;
        QString ext;
        bool rackDefShown, rackDefChecked, relaysShown;
    };
    // The 46.110 shares code 46220 and its file extension with the 46.220. The three flags tell
    // whether the rack definition box is shown, whether it is ticked, and whether the relay group
    // is shown; the CETAC row shows the box but leaves it unticked.
    const QList<Case> cases = {
        {14, "46.110 Autosampler On ---> COM1", 46220, ".raa", false, false, false},
        {15, "46.220 Autosampler On ---> COM1", 46220, ".raa", false, false, false},
        {16, "46.330 Autosampler On ---> COM1", 46330, ".rla", false, false, false},
        {17, "46.440 Autosampler On ---> COM1", 46440, ".aim", true, true, true},
        {18, "46.450 Autosampler On ---> COM1", 46450, ".aim", true, true, true},
        {19, "46.460 Autosampler On ---> COM1", 46460, ".aim", true, true, true},
        {20, "CETAC Autosampler On ---> COM1", 46670, ".cet", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        TFrameForm frame;
        auto* w = qobject_cast<TAutosamplerFrm*>(frame.OpenInstrument(c.entry, "COM1"));
        ASSERT_TRUE(w);
        EXPECT_EQ(w->windowTitle(), c.caption);
        EXPECT_EQ(w->SamplerType, c.code);
        EXPECT_EQ(w->extention, c.ext);
        // The frame is never shown here, so isVisible() would be false for every control.
        // isHidden() tells whether the control itself was hidden.
        EXPECT_EQ(!w->cbxUseRackDef->isHidden(), c.rackDefShown);
        EXPECT_EQ(w->cbxUseRackDef->isChecked(), c.rackDefChecked);
        EXPECT_EQ(!w->gbxRelays->isHidden(), c.relaysShown);
        EXPECT_EQ(w->ASampler1->ComNumber(), 1);
        if (c.entry == 18)
            EXPECT_EQ(w->cmbRack[0]->currentText(), "5");
        if (c.entry == 19)
            EXPECT_TRUE(w->cmbRack[7]->isEnabled());
        if (c.entry == 20)
            EXPECT_EQ(w->cmbRack[0]->currentText(), "10");
    }
    // Module windows come from their own factories: the Ravelock window finds
    // an analyser, not a Ravelock, on this line and closes itself.
    TFrameForm frame;
    EXPECT_EQ(frame.OpenInstrument(6, "COM1"), nullptr);
    EXPECT_EQ(dialogs.texts().last(), "Could not detect the Ravelock");
}

// Every window fits a 1024-pixel screen, and Tile never squeezes one below
// what it needs to show all its controls: the windows have a dialog border
// and keep the size of their contents. Tiles that do not fit the frame can
// be scrolled to.
TEST_F(ServiceFrame, WindowsFitTheScreenAndStayWholeWhenTiled) {
    const QStringList entries = InstrumentList();
    const int dilutor = int(entries.indexOf("A400D170 Dilutor"));
    TFrameForm frame;
    // The maximum size keeps the frame from growing to suit its children, which would make the
    // width check meaningless.
    frame.setMaximumSize(1024, 768); // maximised on a 1024 x 768 screen
    frame.resize(1024, 768);
    frame.show();
    spinFor(20);
    // The viewport is what the children really get: the frame's width less its borders and
    // whatever else takes up space at the sides.
    const int room = frame.mdiArea->viewport()->width();
    for (const char* e : {"OnLine Cell Room AA", "OnLine Liquid (37.413)", "OnLine Liquid (37.415)",
                          "OnLine Stack/Natural Gas", "OnLine Generic", "OnLine 37.445"}) {
        SCOPED_TRACE(e);
        ASSERT_TRUE(frame.OpenInstrument(int(entries.indexOf(e)), "COM1"));
        QMdiSubWindow* sub = frame.mdiArea->subWindowList().last();
        EXPECT_LE(sub->frameGeometry().width(), room);
        sub->close();
        // The subwindow goes away through the event loop, so wait until the list is empty; the
        // next window is then measured alone.
        ASSERT_TRUE(spinUntil([&] { return frame.mdiArea->subWindowList().isEmpty(); }));
    }

    model = sim::AnalyserModel::Corvath;
    struct Case {
        const char* name;
        int others; // entry of the eight windows beside one dilutor window
    };
    for (const Case& c : {Case{"beside analyser panels, which are lower", 4}, Case{"nine dilutor windows", dilutor}}) {
        SCOPED_TRACE(c.name);
        auto* dil = qobject_cast<TfrmA400D170Dilutor*>(frame.OpenInstrument(dilutor, "COM1"));
        ASSERT_TRUE(dil);
        // Eight more beside the dilutor window make nine, too many to fit at full size, so tiling
        // has to choose between squeezing and scrolling.
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(frame.OpenInstrument(c.others, "COM1"));
        frame.actTile->trigger();
        spinFor(20);
        const QRect view = frame.mdiArea->viewport()->rect();
        for (QMdiSubWindow* s : frame.mdiArea->subWindowList()) {
            QWidget* w = s->widget();
            // The minimum size hint is what the layout needs for all its controls, so staying at
            // or above it means that nothing is cut off.
            EXPECT_GE(w->width(), w->minimumSizeHint().width());
            EXPECT_GE(w->height(), w->minimumSizeHint().height());
            EXPECT_TRUE(s->contentsRect().contains(w->geometry())) << s->windowTitle().toStdString();
            // Both edges are inclusive pixel positions in the viewport. A tile may pass the edge,
            // but only if the matching scroll bar is there to reach it.
            if (s->geometry().right() > view.right())
                EXPECT_TRUE(frame.mdiArea->horizontalScrollBar()->isVisible());
            if (s->geometry().bottom() > view.bottom())
                EXPECT_TRUE(frame.mdiArea->verticalScrollBar()->isVisible());
        }
        // The size hints cover the layout as a whole; these controls are also checked one by one,
        // with their positions mapped into the dilutor window's own coordinates.
        for (QWidget* x : std::initializer_list<QWidget*>{dil->cbSyringe, dil->Edit1, dil->btnSet}) {
            const QRect r(x->mapTo(dil, QPoint(0, 0)), x->size());
            EXPECT_TRUE(dil->rect().contains(r)) << r.y() << "+" << r.height() << " in " << dil->height();
        }
        saveShot(&frame, c.others == dilutor ? "frame-tiled-dilutors" : "frame-tiled");
        frame.mdiArea->closeAllSubWindows();
        ASSERT_TRUE(spinUntil([&] { return frame.mdiArea->subWindowList().isEmpty(); }));
    }
}

// A child whose controls show or hide (the sampler's racks and its dilutor
// panel) grows or shrinks its window with them: nothing is cut off.
TEST_F(ServiceFrame, AChildsWindowFollowsWhatItShows) {
    TFrameForm frame;
    frame.resize(1280, 1024);
    frame.show();
    auto* w = qobject_cast<TAutosamplerFrm*>(frame.OpenInstrument(17, "COM1")); // 46.440
    ASSERT_TRUE(w);
    QMdiSubWindow* sub = frame.mdiArea->subWindowList().last();
    // True when the child widget, and the dilutor panel if it is shown, lie inside the window's
    // contents area. The panel is nested deeper, so its corner is first mapped to the subwindow,
    // the coordinates the other rectangles already use.
    const auto whole = [&] {
        const QRect panel(w->gbxDilutor->mapTo(sub, QPoint(0, 0)), w->gbxDilutor->size());
        return sub->contentsRect().contains(w->geometry()) &&
               (w->gbxDilutor->isHidden() || sub->contentsRect().contains(panel));
    };
    // The first layout has to settle before the width is read, or the starting value for the
    // comparisons would be wrong.
    ASSERT_TRUE(spinUntil(whole));
    int width = sub->width();
    // The first click shows the panel and the second hides it.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "dilutor shown" : "dilutor hidden again");
        w->cbxUseDilutor->click();
        EXPECT_EQ(!w->gbxDilutor->isHidden(), i == 0);
        // The resize may arrive after the click, so the test polls. The first pass must end wider
        // than the start, the second narrower than the widened window, which is why the width is
        // stored again after each pass.
        EXPECT_TRUE(spinUntil([&] { return whole() && (i == 0 ? sub->width() > width : sub->width() < width); }))
            << sub->width() << "x" << sub->height() << " for " << w->width() << "x" << w->height();
        width = sub->width();
        if (i == 0)
            saveShot(&frame, "frame-sampler-dilutor");
    }
}

// Arrange icons lines up the minimised children along the bottom and leaves
// the open ones where the user put them.
TEST_F(ServiceFrame, ArrangeIconsMovesOnlyMinimisedChildren) {
    model = sim::AnalyserModel::Corvath;
    TFrameForm frame;
    frame.resize(1100, 720);
    frame.show();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(frame.OpenInstrument(4, "COM1"));
    // The list is copied in creation order, so the indexes keep naming the same windows after they
    // are minimised and moved.
    const auto subs = frame.mdiArea->subWindowList();
    ASSERT_EQ(subs.size(), 3);
    // An uneven position that no arrangement would produce by chance, so any move of the open
    // child shows up.
    subs[1]->move(37, 41);
    const QRect open = subs[1]->geometry();
    subs[0]->showMinimized();
    subs[2]->showMinimized();
    subs[0]->move(400, 90); // dragged away by the user
    subs[2]->move(120, 300);
    // Lets the minimised windows take their small size before they are arranged.
    spinFor(20);
    frame.actArrange->trigger();
    spinFor(20);
    EXPECT_FALSE(subs[1]->isMinimized());
    EXPECT_EQ(subs[1]->geometry(), open);
    // QRect::bottom() is the last pixel row, one less than the height, so the checks add 1. In a
    // view 600 high, an icon 30 high belongs at 599 + 1 - 30 = 570.
    const int bottom = frame.mdiArea->viewport()->rect().bottom();
    EXPECT_TRUE(subs[0]->isMinimized());
    EXPECT_TRUE(subs[2]->isMinimized());
    EXPECT_EQ(subs[0]->geometry().topLeft(), QPoint(0, bottom + 1 - subs[0]->height()));
    // The second icon starts where the first one ends: the open child between them in the list
    // takes up no slot.
    EXPECT_EQ(subs[2]->geometry().topLeft(), QPoint(subs[0]->width(), bottom + 1 - subs[2]->height()));
    saveShot(&frame, "frame-arranged-icons");
}

TEST_F(ServiceFrame, FrameAndCautionLookRight) {
    // The pictures are for looking at; only the minimise and restore checks at the end can fail.
    model = sim::AnalyserModel::Corvath;
    TFrameForm frame;
    frame.resize(1100, 720);
    frame.show();
    frame.OpenInstrument(4, "COM1");
    frame.OpenInstrument(17, "COM4");
    frame.mdiArea->tileSubWindows();
    spinFor(50);
    saveShot(&frame, "frame");
    TCautionFrm caution;
    caution.adjustSize();
    saveShot(&caution, "caution");
    // Minimise and restore all go through every child.
    frame.actMinimiseAll->trigger();
    for (QMdiSubWindow* s : frame.mdiArea->subWindowList())
        EXPECT_TRUE(s->isMinimized());
    // Runs on the children minimised just above, so it proves a real change back and not merely
    // the state they started in.
    frame.actRestoreAll->trigger();
    for (QMdiSubWindow* s : frame.mdiArea->subWindowList())
        EXPECT_FALSE(s->isMinimized());
}

} // namespace
} // namespace servicetest
