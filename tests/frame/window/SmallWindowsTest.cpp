/*
 * Tests the chart menu, the baseline warning and the wait window, along with control captions and
 * two operations on a single slot. Most tests open the main window through the fixture, whose
 * scripted dialogs give out queued answers and record what was asked; the others build the object
 * under test directly. Slots count from 1 but Settings.Setup from 0, so slot 2 uses Setup[1]. The
 * baseline and wait windows are found through global functions that return null once the window is
 * freed.
 */
#include "WindowFixture.h"

#include "analysis/calibration/CalibrationPage.h"
#include "frame/BaseLineCheck.h"
#include "frame/Captions.h"
#include "frame/ChartMenu.h"
#include "frame/WaitWindow.h"
#include "records/Setup.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QValueAxis>

using namespace tav;
using namespace tav::test;

namespace {

// The chart must have a vertical axis, since first() on an empty list is not allowed. An axis that
// is not a QValueAxis gives null.
QValueAxis* leftAxis(QChartView* v) { return qobject_cast<QValueAxis*>(v->chart()->axes(Qt::Vertical).first()); }

TEST_F(WindowTest, ChartMenuItemsAndTheirEnabling) {
    TfrmTavorine& w = show();
    TChartMenu& m = *w.ChartMenu;
    QStringList items;
    for (QAction* a : m.ppmSignalPlot->actions())
        items << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(items, (QStringList{"Copy to clipboard", "Save As (*.bmp | *.jpg)", "Set Colour", "Set Y Axi Maximum Scale",
                                  "-", "Print", "Print Preview"}));
    QStringList sub;
    for (QAction* a : m.mitSetLeftAxiMax->actions())
        sub << a->text();
    EXPECT_EQ(sub, (QStringList{"To automatic value", "To top standard value", "To input value"}));

    // Calibration chart (tag 3): no axis item.
    m.preparePopup(w.Slot(1).calPage->chartView(), 3);
    EXPECT_TRUE(m.mitSetColor->isEnabled());
    // A submenu is enabled through its menuAction(), the entry that the parent menu displays.
    EXPECT_FALSE(m.mitSetLeftAxiMax->menuAction()->isEnabled());
    // Signal chart: enabled, the stored option checked (default: top standard).
    m.preparePopup(w.Slot(2).ChartSignal, 2);
    EXPECT_TRUE(m.mitSetLeftAxiMax->menuAction()->isEnabled());
    EXPECT_TRUE(m.LAS_SetToTopStandardValue->isChecked());
    // The option is changed behind the menu's back, so the check mark can move to automatic only
    // if preparePopup reads the settings again each time.
    w.Settings.Setup[1].LeftAxiMaxOption = 0;
    m.preparePopup(w.Slot(2).ChartSignal, 2);
    EXPECT_TRUE(m.LAS_SetToAutomatic->isChecked());
}

TEST_F(WindowTest, AxisMaximumDialogTakesOnlyIntegers) {
    TfrmTavorine& w = show();
    TChartMenu& m = *w.ChartMenu;
    TSetup& s1 = w.Settings.Setup[0];
    TSetup& s2 = w.Settings.Setup[1];
    w.Slot(1).RunResult.HighStdPeak = 500;
    m.preparePopup(w.Slot(1).ChartSignal, 1);

    // The argument is also the option stored: 0 automatic, 1 top standard, 2 typed value. With 1
    // the axis runs from 0 to the slot's HighStdPeak, here 500.
    m.SetLeftAxisTo(1);
    EXPECT_EQ(s1.LeftAxiMaxOption, 1);
    EXPECT_EQ(leftAxis(w.Slot(1).ChartSignal)->max(), 500);
    EXPECT_EQ(leftAxis(w.Slot(1).ChartSignal)->min(), 0);

    // The answer has to be queued first, because SetLeftAxisTo(2) asks for the value before it
    // returns.
    dialogs.inputs.enqueue("1500");
    m.SetLeftAxisTo(2);
    ASSERT_EQ(dialogs.shown.last().kind, "input");
    EXPECT_EQ(dialogs.shown.last().caption, "Maximum Signal");
    EXPECT_EQ(dialogs.shown.last().text, "Value");
    EXPECT_EQ(s1.LeftAxiMaxOption, 2);
    EXPECT_EQ(s1.LeftAxiMaxValue, 1500);
    EXPECT_EQ(leftAxis(w.Slot(1).ChartSignal)->max(), 1500);
    EXPECT_TRUE(m.LAS_SetToInputValue->isChecked());

    // Not an integer: neither the option nor the value nor the axis changes.
    m.SetLeftAxisTo(1);
    // The starting state makes a partial change visible: option 1 and an axis at 500, while the
    // stored value is 1500. The text must be checked before anything is stored, so that the
    // exception leaves all three as they were.
    for (const QString& bad : {QStringLiteral(""), QStringLiteral("12.5"), QStringLiteral("abc")}) {
        dialogs.inputs.enqueue(bad);
        EXPECT_THROW(m.SetLeftAxisTo(2), std::runtime_error) << bad.toStdString();
        EXPECT_EQ(s1.LeftAxiMaxOption, 1);
        EXPECT_EQ(s1.LeftAxiMaxValue, 1500);
        EXPECT_EQ(leftAxis(w.Slot(1).ChartSignal)->max(), 500);
    }
    // The other analyser's setting is its own.
    EXPECT_EQ(s2.LeftAxiMaxOption, 1);
    EXPECT_EQ(s2.LeftAxiMaxValue, 2100);

    // Cancel keeps the preset: the typed option with the value it had.
    m.SetLeftAxisTo(2);
    // No answer is left in the queue, which counts as Cancel. The option still becomes 2, and the
    // axis goes from 500 back to the stored 1500.
    EXPECT_EQ(s1.LeftAxiMaxOption, 2);
    EXPECT_EQ(s1.LeftAxiMaxValue, 1500);
    EXPECT_EQ(leftAxis(w.Slot(1).ChartSignal)->max(), 1500);

    m.SetLeftAxisTo(0);
    EXPECT_EQ(s1.LeftAxiMaxOption, 0);
}

TEST(ChartMenu, SetColourPaintsTheChartItWasOpenedOn) {
    TSetup setup;
    // The host callbacks stand in for the main window, so the menu runs alone: any analyser number
    // gets the same setup, and the colour question is answered with red at once.
    TChartMenu m(TChartMenu::Host{.setup = [&](int) { return &setup; },
                                  .highStdPeak = [](int) { return 0.0f; },
                                  .appDir = [] { return QString(); },
                                  .pickColour = [](const QColor&) { return QColor(Qt::red); }});
    QChartView a(new QChart), b(new QChart);
    const QColor before = b.chart()->backgroundBrush().color();
    m.preparePopup(&a, 1);
    m.mitSetColorClick();
    EXPECT_EQ(a.chart()->backgroundBrush().color(), QColor(Qt::red));
    EXPECT_EQ(b.chart()->backgroundBrush().color(), before);
}

TEST_F(WindowTest, ChartSavesAsBitmapOrJpegByExtension) {
    TfrmTavorine& w = show();
    TChartMenu& m = *w.ChartMenu;
    m.preparePopup(w.Slot(1).ChartSignal, 1);
    struct Case {
        QString chosen, written;
        QByteArray magic;
    };
    // The extension decides the format whatever its case. A name without one gets .bmp added, so c
    // becomes c.bmp. Any other extension is kept but the content is JPEG, as d.png shows. The last
    // field is how the file must begin: BM for a bitmap, FF D8 for a JPEG.
    const std::vector<Case> cases{{tmp.file("a.JPG"), tmp.file("a.JPG"), "\xFF\xD8"},
                                  {tmp.file("b.BMP"), tmp.file("b.BMP"), "BM"},
                                  {tmp.file("c"), tmp.file("c.bmp"), "BM"},
                                  {tmp.file("d.png"), tmp.file("d.png"), "\xFF\xD8"}};
    for (const Case& c : cases) {
        dialogs.fileNames.enqueue(c.chosen);
        m.mitSaveAsbmpClick();
        EXPECT_TRUE(tmp.read(QFileInfo(c.written).fileName()).startsWith(c.magic)) << c.written.toStdString();
    }
    EXPECT_EQ(dialogs.shown.last().kind, "save");
    EXPECT_EQ(dialogs.shown.last().text, "Save To Disk");
}

TEST_F(WindowTest, BaselineWindowShowsItsAnalyserAndStopsOnlyItsWait) {
    TfrmTavorine& w = show();
    int stopped1 = 0, stopped2 = 0;
    w.Slot(1).stopBaseLineCheck = [&] { ++stopped1; };
    w.Slot(2).stopBaseLineCheck = [&] { ++stopped2; };

    w.CheckBaseline(1, true, 12.34, 56.78);
    TfrmBaseLineCheck* f = frmBaseLineCheck();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), "Warning- Instrument1");
    EXPECT_EQ(f->InstNum, 1);
    // Values are shown with one decimal: 12.34 becomes 12.3 and 56.78 becomes 56.8.
    EXPECT_EQ(f->ebTBaseline->text(), "12.3");
    EXPECT_EQ(f->ebSignalValue->text(), "56.8");
    EXPECT_TRUE(f->ebTBaseline->isReadOnly());
    EXPECT_TRUE(f->windowFlags() & Qt::WindowStaysOnTopHint);
    QStringList labels;
    for (QLabel* l : f->findChildren<QLabel*>())
        if (!l->text().isEmpty())
            labels << l->text();
    EXPECT_TRUE(labels.contains("Target Baseline :"));
    EXPECT_TRUE(labels.contains("Current Signal Value :"));
    EXPECT_TRUE(labels.contains("This will clear when  target value is reached. "));
    EXPECT_TRUE(labels.contains("To Override Press Ok"));
    f->grab().save(shotDir() + "/baseline_check.png");

    // A refresh keeps the window and its analyser.
    w.CheckBaseline(1, true, 12.34, 40.0);
    EXPECT_EQ(frmBaseLineCheck(), f);
    EXPECT_EQ(f->ebSignalValue->text(), "40.0");

    f->BitBtn1->click();
    EXPECT_EQ(stopped1, 1);
    EXPECT_EQ(stopped2, 0);
    // The window is released by a deferred delete, which waits for the event loop. The test runs
    // none here, so it delivers the pending deletes itself before it looks for null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frmBaseLineCheck(), nullptr);

    // The next warning is a new window; the engine closes it when the signal is back.
    w.CheckBaseline(2, true, 1.0, 2.0);
    ASSERT_NE(frmBaseLineCheck(), nullptr);
    EXPECT_EQ(frmBaseLineCheck()->windowTitle(), "Warning- Instrument2");
    w.CheckBaseline(2, false, 0, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frmBaseLineCheck(), nullptr);
    // Closing because the signal is back is not an override, so the slot's stop callback must not
    // run.
    EXPECT_EQ(stopped2, 0);
}

TEST(WaitWindow, OneAtATimeAndTheGlobalFollows) {
    TWaitWindowService wait;
    EXPECT_FALSE(wait.IsOpen());
    wait.Open(3);
    ASSERT_NE(frmWait(), nullptr);
    TfrmWait* first = frmWait();
    EXPECT_EQ(first->windowTitle(), "Recalculating. Please wait ...");
    // The second Open is ignored, range included: the maximum stays 3, not 10.
    wait.Open(10); // one at a time
    EXPECT_EQ(frmWait(), first);
    EXPECT_EQ(first->ProgressBar->maximum(), 3);
    // Five steps on a range of 3 must leave the bar full at 3.
    for (int i = 0; i < 5; ++i)
        wait.Step();
    EXPECT_EQ(first->ProgressBar->value(), 3);
    wait.Close();
    // Close frees the window at once; unlike the baseline warning, no pending delete has to be
    // delivered first.
    EXPECT_EQ(frmWait(), nullptr);
    // Whoever frees it sets the global back.
    wait.Open(1);
    delete frmWait();
    // The service must notice that its window was deleted from outside, or it would go on using a
    // freed one.
    EXPECT_FALSE(wait.IsOpen());
}

TEST(Captions, ByControlNameInTheCurrentLanguage) {
    TextTable& t = TextTable::instance();
    t.setActiveLanguage(TextTable::English);
    EXPECT_EQ(ControlCaption("gbxCorvath1"), "Corvath Period Settings");
    EXPECT_EQ(ControlCaption("noSuchControl"), "");
    // Language 2 gets a text for this one control, which leaves gbxCorvath2 to show the fallback.
    t.setText(2, "gbxCorvath1", "Corvath-Zeiten");
    t.setActiveLanguage(2);
    EXPECT_EQ(ControlCaption("gbxCorvath1"), "Corvath-Zeiten");
    EXPECT_EQ(ControlCaption("gbxCorvath2"), "Corvath Period Settings"); // falls back to English
    // The text table is shared by the whole test program, so the translation and the language are
    // undone for later tests.
    t.clearTranslations();
    t.setActiveLanguage(TextTable::English);
}

TEST_F(WindowTest, RecalculationOfASlotUsesTheWaitWindow) {
    TfrmTavorine& w = show();
    TInstrumentSlot& s = w.Slot(1);
    TTreeItem* it = s.AddResultItem(-1);
    it->Attribute3 = "Sample";
    it->Attribute7 = "1.000000";
    it->Attribute8 = "2.000000";
    it->Attribute19 = "X"; // another calibration: not recalculated
    // The only row is skipped, yet the wait window must still be gone afterwards.
    s.Recalculation().RecalculateAll(true);
    EXPECT_EQ(frmWait(), nullptr); // opened and freed again
}

TEST_F(WindowTest, DeletedCalibrationLibraryResetsThatSlotsPage) {
    TfrmTavorine& w = show();
    TCalibration& c = w.Slot(2).Calibration;
    c.cbxCalView.items = {TCalibration::NoneItem, "C1", "C2"};
    c.cbxCalView.itemIndex = 2;
    c.CalCounter = 2;
    c.Calibrated = true;
    w.Slot(1).Calibration.CalCounter = 5;
    // Slot 2 starts with two libraries, the second selected, and must end with the none entry
    // alone. The 5 in slot 1 shows that its counter is left untouched.
    w.ClearCalibrationHistory(2);
    EXPECT_EQ(c.cbxCalView.items, QStringList{TCalibration::NoneItem});
    EXPECT_EQ(c.CalCounter, 0);
    EXPECT_FALSE(c.Calibrated);
    EXPECT_EQ(w.Slot(1).Calibration.CalCounter, 5);
}

} // namespace
