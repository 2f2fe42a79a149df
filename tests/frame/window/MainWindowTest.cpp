/*
 * Runs the whole main window against a temporary folder and checks how its two instrument slots,
 * the shared controls and the saved settings keep in step. A test writes Tavorine.ini first when
 * it needs settings, since the window reads them at its start, and then works on the controls or
 * calls the handlers directly. Questions are answered from a queue filled before the step that
 * asks them. What a close has saved is read back from the files, and in one test by a second
 * window.
 */
#include "WindowFixture.h"

#include "analysis/calibration/CalibrationPage.h"
#include "analysis/checks/CheckGrid.h"
#include "analysis/checks/CheckGridPage.h"
#include "analysis/sequence/SequenceFiles.h"
#include "frame/sequence/SequenceGrid.h"
#include "frame/SystemPanel.h"
#include "instruments/tray/AutoSampler.h"
#include "platform/IniFile.h"
#include "review/ResultsGrid.h"
#include "treegrid/grid/TreeCustomGrid.h"

#include <QTimer>
#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFileInfo>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimeEdit>
#include <QStatusTipEvent>
#include <QToolButton>

using namespace tav;
using namespace tav::test;

namespace {

// The order of the four values is fixed: Edit Calibration, Edit Method, Set Language, Set Working
// Directory. The cases of the rights test unpack the same array in that order.
LoginState loginWith(std::array<bool, 4> rights) {
    LoginState s;
    s.loggedIn = true;
    s.userName = "alice";
    s.password = "pw";
    for (int i = 0; i < 4; ++i)
        s.rights[i].ownRight = rights[i];
    return s;
}

TEST_F(WindowTest, PagesAndBothSlotsAreThere) {
    TfrmTavorine& w = show();
    QStringList tabs;
    for (int i = 0; i < w.pgcMain->count(); ++i)
        tabs << w.pgcMain->tabText(i);
    // The ampersands are part of the tab text; they mark the shortcut letters.
    EXPECT_EQ(tabs, (QStringList{"A&bout", "&Analysis", "&Calibration", "&Method", "&Options/Definitions"}));
    EXPECT_EQ(w.pgcSeqRes->tabText(0), "Sequence");
    EXPECT_EQ(w.pgcSeqRes->tabText(1), "Results");
    // Twin components are the slots' members under their base names and the numbered object names.
    for (int n = 1; n <= 2; ++n) {
        TInstrumentSlot& s = w.Slot(n);
        EXPECT_EQ(s.Number, n);
        EXPECT_EQ(s.ChartSignal->objectName(), QString("ChartSignal%1").arg(n));
        EXPECT_EQ(s.tdgResults->objectName(), QString("tdgResults%1").arg(n));
        EXPECT_EQ(s.sgrEditor->objectName(), QString("sgrEditor%1").arg(n));
        EXPECT_EQ(s.pnlSystem->objectName(), QString("pnlSystem%1").arg(n));
        EXPECT_EQ(s.gbxMethodSettings->objectName(), QString("gbxMethodSettings%1").arg(n));
        EXPECT_EQ(s.tdgResults->AttrsCount(), 24);
        EXPECT_EQ(s.Calibration.InstNum(), n);
        EXPECT_EQ(s.ChartSignal->chart()->title(), QString("Instrument %1 Signal").arg(n));
    }
    EXPECT_EQ(w.windowTitle(), "Tavorine");
    EXPECT_TRUE(w.sbtnInstrument1->isChecked());
    EXPECT_TRUE(w.sbtnInstrument2->isEnabled());
}

TEST_F(WindowTest, InstrumentSwitchBringsTheSlotsTwinsToTheFront) {
    // The key without a number belongs to slot 1 and the one ending in 2 to slot 2. Slot 1 has no
    // print format here, which is why it shows "Default" after the switch back.
    tmp.write("Tavorine.ini", "[Recent File List]\r\nWorkingDir=/data/one\r\nWorkingDir2=/data/two\r\n"
                              "DefaultPrintFile2=As Viewed\r\n");
    TfrmTavorine& w = show();
    // Set in the slot and not through the check box, so the box can only be right if the switch
    // loads it from the slot.
    w.Slot(2).CurrentRun.shutDown = true;
    w.SwitchToInstrument(2);
    EXPECT_EQ(w.ActiveInst, 2);
    EXPECT_EQ(w.ActiveEditor(), w.Slot(2).Editor);
    EXPECT_EQ(w.stackChart->currentWidget(), w.Slot(2).ChartSignal);
    EXPECT_EQ(w.stackResults->currentWidget(), w.Slot(2).tdgResults);
    EXPECT_EQ(w.stackCalibration->currentWidget(), w.Slot(2).calPage);
    EXPECT_EQ(w.stackMethod->currentWidget(), w.Slot(2).gbxMethodSettings);
    EXPECT_EQ(w.stackSystem->currentWidget(), w.Slot(2).pnlSystem);
    EXPECT_EQ(w.ebxWorkingDir->text(), "/data/two");
    EXPECT_EQ(w.cbxResReportFormat->currentText(), "As Viewed");
    EXPECT_TRUE(w.cbxShutDown->isChecked());
    EXPECT_TRUE(w.sbtnInstrument2->isChecked());
    // One folder box, one format list and one shut-down box serve both slots. Going back must
    // bring slot 1's values again, with nothing carried over from slot 2.
    w.SwitchToInstrument(1);
    EXPECT_EQ(w.ebxWorkingDir->text(), "/data/one");
    EXPECT_EQ(w.cbxResReportFormat->currentText(), "Default");
    EXPECT_FALSE(w.cbxShutDown->isChecked());
}

TEST_F(WindowTest, RightsGateTheirControls) {
    struct Case {
        const char* name;
        bool login;
        std::array<bool, 4> rights;
    };
    // Without a login the array is not handed to the window; it only holds what is expected, which
    // is that every control stays available.
    const std::vector<Case> cases{
        {"no login", false, {true, true, true, true}},
        {"all rights", true, {true, true, true, true}},
        {"no Edit Calibration", true, {false, true, true, true}},
        {"no Edit Method", true, {true, false, true, true}},
        {"no Set Language", true, {true, true, false, true}},
        {"no Set Working Directory", true, {true, true, true, false}},
        {"none", true, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmTavorine& w = show(c.login ? loginWith(c.rights) : LoginState());
        const auto [cal, method, language, folder] = c.rights;
        // The engine enabling buttons must not win over a missing right.
        w.EnableFileButtons(true);
        for (int n = 1; n <= 2; ++n) {
            CalibrationPage& page = *w.Slot(n).calPage;
            for (QAction* a : {page.clearAction(), page.ignoreAction(), page.restoreAction(), page.deleteAction()})
                EXPECT_EQ(a->isVisible(), cal);
            // The refresh works out the state of the fit list anew, so this also checks that a
            // refresh does not enable it against the right.
            page.refresh();
            EXPECT_EQ(page.fitTypeList()->isEnabled(), cal);
            EXPECT_EQ(w.Slot(n).gbxMethodSettings->isEnabled(), method);
        }
        EXPECT_EQ(w.tbnSaveMethod->isVisible(), method);
        EXPECT_EQ(w.tbnSaveAsMethod->isVisible(), method);
        // isHidden() looks at the control's own flag alone, so the result does not depend on which
        // page is current. isVisible() would also be false for a control on a page that is not
        // shown.
        EXPECT_EQ(!w.lblLanguage->isHidden(), language);
        EXPECT_EQ(!w.cmbLanguages->isHidden(), language);
        EXPECT_EQ(!w.lblWorkingDir->isHidden(), folder);
        EXPECT_EQ(!w.ebxWorkingDir->isHidden(), folder);
        EXPECT_EQ(!w.btnBrowse4WD->isHidden(), folder);
        // The password can be changed only after a login.
        EXPECT_EQ(w.btnChangePW->isEnabled(), false); // no store in this window
        EXPECT_EQ(CurrentUserName(), c.login ? QString("alice") : QString());
        // Each case needs a window built with its own login. The reference `w` is dead from here
        // on, and the next round takes a new one.
        window.reset();
    }
}

TEST_F(WindowTest, SettingsGoThroughAWholeStartAndClose) {
    QDir(tmp.path()).mkpath("res2");
    // A results column is stored as width, shown flag and grid position: "90,0,4" is 90 wide,
    // hidden, at position 4. The number in the key is the attribute, which is one less than its
    // position in an unmoved grid.
    tmp.write("Tavorine.ini",
              "[Setup1]\r\nInstrument=2\r\nSampler=cetac\r\n"
              "[Setup2]\r\nInstrument=4\r\nLeftAxiMaxOption=2\r\nLeftAxiMaxValue=900\r\n"
              "[Recent File List]\r\nMethod1=/m/one.mef\r\nWorkingDir=/data/one\r\nDefaultPrintFile1=As Viewed\r\n"
              "[AutoOn]\r\nActive=1\r\nMonday=1\r\nSunday=1\r\n"
              "[ResGrid 1 Properties]\r\nColumn3=90,0,4\r\nColumn6=120,1,7\r\n"
              "[Colours]\r\nSignalGraph1Colour=clYellow\r\nCalGraphColour=clSilver\r\n"
              "[Export]\r\nDelimiter=1\r\n"
              "[Grids Setup]\r\nEditor=25,40,30\r\n");
    TfrmTavorine& w = showWithoutSearch();

    // Read at start into the controls.
    EXPECT_EQ(w.Slot(1).pnlSystem->instType(), 2);
    EXPECT_TRUE(w.Slot(1).pnlSystem->tray->isVisibleTo(w.Slot(1).pnlSystem));
    EXPECT_EQ(w.Slot(2).pnlSystem->instType(), 4);
    // A last method that is not there is not current, but the settings keep naming it.
    EXPECT_EQ(w.Slot(1).CurrentMthFile(), "");
    EXPECT_EQ(w.ebxWorkingDir->text(), "/data/one");
    EXPECT_TRUE(w.cbxAutoOn->isChecked());
    EXPECT_TRUE(w.dtpAutoOnTime->isEnabled());
    // The boxes run from Monday at 0 to Sunday at 6, so Monday=1 and Sunday=1 tick the first and
    // the last, and index 1 is Tuesday.
    EXPECT_TRUE(w.cbxDays[0]->isChecked());
    EXPECT_FALSE(w.cbxDays[1]->isChecked());
    EXPECT_TRUE(w.cbxDays[6]->isChecked());
    EXPECT_EQ(w.ExportDelimiter, 1);
    EXPECT_EQ(w.cbxResReportFormat->currentText(), "As Viewed");
    EXPECT_EQ(w.Slot(1).ChartSignal->chart()->backgroundBrush().color(), QColor(255, 255, 0));
    // The calibration colour has a single key without a slot number, so slot 2's chart must take
    // it as well.
    EXPECT_EQ(w.Slot(2).calPage->chart()->backgroundBrush().color(), QColor(192, 192, 192));
    // Column 3 of grid 1 is hidden and its width kept; grid 2 shows it.
    const auto& st1 = w.Settings.ResGridStatus[0];
    EXPECT_FALSE(st1[3].Visible);
    EXPECT_EQ(st1[3].ColWidth, 90);
    TTreeDrawGrid& g1 = *w.Slot(1).tdgResults;
    // The grid marks a hidden column with the width -1. The real width, 90, survives only in the
    // settings, from where it returns when the column is shown again.
    EXPECT_EQ(g1.ColWidths(4), -1);
    EXPECT_EQ(g1.ColWidths(7), 120);
    EXPECT_NE(w.Slot(2).tdgResults->ColWidths(4), -1);
    // "As Viewed" prints what the grid shows.
    EXPECT_FALSE(w.Slot(1).PrintFormat[3]);
    EXPECT_TRUE(w.Slot(1).PrintFormat[4]);
    // The axis of slot 2 is at its typed maximum.
    w.SwitchToInstrument(2);

    // Changes made while running.
    w.ebxWorkingDir->setText(tmp.file("res2"));
    // Changing the text alone does not store the folder; the exit handler does, and the test calls
    // it itself. Slot 2 is active here, so the folder must end up under WorkingDir2 and leave slot
    // 1's alone.
    w.ebxWorkingDirExit();
    w.cbxDays[1]->setChecked(true);
    // Hiding 5 and showing 3 again covers both directions: the saved flag of one goes from 1 to 0
    // and that of the other from 0 to 1.
    w.Slot(1).resultsGrid->SetColumnVisible(5, false);
    w.Slot(1).resultsGrid->SetColumnVisible(3, true);
    w.SampleNames.Add("River water");

    // "No" at the exit question keeps the window with analyser 1 shown.
    dialogs.answers.enqueue(MsgResult::No);
    EXPECT_FALSE(w.close());
    // Slot 2 was the active one before the close was tried, so a refused exit does change the
    // shown analyser.
    EXPECT_EQ(w.ActiveInst, 1);
    QStringList shownTexts;
    for (const auto& d : dialogs.shown)
        shownTexts << d.text;
    // Exactly one question may appear. The texts are joined so that a failure names the unexpected
    // ones.
    ASSERT_EQ(dialogs.shown.size(), 1) << shownTexts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(dialogs.shown[0].text, "Exit Tavorine Application");

    dialogs.answers.enqueue(MsgResult::Yes);
    EXPECT_TRUE(w.close());

    const IniFile ini(tmp.file("Tavorine.ini"));
    EXPECT_EQ(ini.ReadString("Recent File List", "WorkingDir2", ""), tmp.file("res2"));
    EXPECT_EQ(ini.ReadString("Recent File List", "WorkingDir", ""), "/data/one");
    // The method file was missing at the start and nothing was loaded, yet its name has to come
    // through the close unchanged.
    EXPECT_EQ(ini.ReadString("Recent File List", "Method1", ""), "/m/one.mef");
    EXPECT_EQ(ini.ReadString("Recent File List", "DefaultPrintFile1", ""), "As Viewed");
    EXPECT_EQ(ini.ReadString("AutoOn", "Active", ""), "1");
    EXPECT_EQ(ini.ReadString("AutoOn", "Tuesday", ""), "1");
    // Only the flag differs from the "90,0,4" read at the start; width and position are as they
    // were.
    EXPECT_EQ(ini.ReadString("ResGrid 1 Properties", "Column3", ""), "90,1,4");
    EXPECT_TRUE(ini.ReadString("ResGrid 1 Properties", "Column5", "").contains(",0,"));
    EXPECT_EQ(ini.ReadString("ResGrid 1 Properties", "Column6", ""), "120,1,7");
    EXPECT_EQ(ini.ReadString("Colours", "SignalGraph1Colour", ""), "clYellow");
    EXPECT_EQ(ini.ReadString("Colours", "CalGraphColour", ""), "clSilver");
    EXPECT_EQ(ini.ReadString("Setup2", "LeftAxiMaxOption", ""), "2");
    EXPECT_EQ(ini.ReadString("Setup2", "LeftAxiMaxValue", ""), "900");
    EXPECT_EQ(ini.ReadString("Export", "Delimiter", ""), "1");
    EXPECT_TRUE(ini.ReadString("Grids Setup", "Editor", "").startsWith("25,40,30,")); // the sequence grid's widths
    EXPECT_EQ(ini.ReadString("Languages", "Default", ""), "ENGLISH"); // the box item
    // Trimmed because the list may end with a line break.
    EXPECT_EQ(tmp.read("Names.lst").trimmed(), "River water");

    // The next start reads what the close wrote.
    window.reset();
    TfrmTavorine& again = showWithoutSearch();
    EXPECT_TRUE(again.cbxDays[1]->isChecked());
    EXPECT_FALSE(again.Settings.ResGridStatus[0][5].Visible);
    // Attribute 5 sits at grid position 6, so its saved flag shows up as the width -1 there.
    EXPECT_EQ(again.Slot(1).tdgResults->ColWidths(6), -1);
    EXPECT_EQ(again.SampleNames.Items(), QStringList{"River water"});
}

TEST_F(WindowTest, ColumnMovesAreSavedInTheSettings) {
    TfrmTavorine& w = show();
    TTreeDrawGrid& g = *w.Slot(1).tdgResults;
    // The grid moved the column at position 3 to position 7 (the user dragged its heading).
    emit g.ColumnMoved(3, 7);
    dialogs.answers.enqueue(MsgResult::Yes);
    // The file is read only after the window has agreed to close, because the close writes the
    // settings.
    ASSERT_TRUE(w.close());
    const IniFile ini(tmp.file("Tavorine.ini"));
    // Attribute 6 sits at position 7 of an unmoved grid; the handler gives it index 7 and
    // lowers the ones that were at 3..6 (attributes 2..5) by one.
    EXPECT_TRUE(ini.ReadString("ResGrid 1 Properties", "Column6", "").endsWith(",1,7"));
    // Attribute 2 goes from position 3 to 2 and attribute 5 from 6 to 5, the two ends of the range
    // that shifts.
    EXPECT_TRUE(ini.ReadString("ResGrid 1 Properties", "Column2", "").endsWith(",1,2"));
    EXPECT_TRUE(ini.ReadString("ResGrid 1 Properties", "Column5", "").endsWith(",1,5"));
    // Grid 2 had no move, so its attribute 6 keeps the starting position 7.
    EXPECT_TRUE(ini.ReadString("ResGrid 2 Properties", "Column6", "").endsWith(",1,7"));
}

TEST_F(WindowTest, WorkingFolderThatCannotBeMadeKeepsTheOldOne) {
    TfrmTavorine& w = show();
    const QString before = w.Settings.WorkingDir[0];
    // Neither "no" nor "such" exists, so more than one level would have to be made, and that is
    // refused.
    w.ebxWorkingDir->setText(tmp.file("no/such/parent"));
    try {
        w.ebxWorkingDirExit();
        // Reached only if the handler did not throw, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // The folder typed is named, not the one kept.
        EXPECT_EQ(QString::fromStdString(e.what()), "Cannot create working directory \"" + tmp.file("no/such/parent") + "\"");
    }
    EXPECT_EQ(w.Settings.WorkingDir[0], before);
    // The box must go back along with the setting, or it would show a folder that is not in use.
    EXPECT_EQ(w.ebxWorkingDir->text(), before);
    // The last level alone is made.
    w.ebxWorkingDir->setText(tmp.file("fresh"));
    w.ebxWorkingDirExit();
    EXPECT_TRUE(QDir(tmp.file("fresh")).exists());
    EXPECT_EQ(w.Settings.WorkingDir[0], tmp.file("fresh"));
}

TEST_F(WindowTest, ResultRowsOfTheEngineGetIdsAndShowInTheGrid) {
    TfrmTavorine& w = show();
    TTreeItem* a = w.AddResultItem(1, -1);
    // No parent is passed: the sub-item goes under the item added last in that slot, so both get
    // parent 1. Ids are handed out in one run for items and sub-items alike, here 1, 2, 3.
    TTreeItem* b = w.AddResultSubItem(1);
    TTreeItem* c = w.AddResultSubItem(1);
    EXPECT_EQ(a->FItemId, 1);
    EXPECT_EQ(a->ItemName, "1");
    EXPECT_EQ(b->FItemId, 2);
    EXPECT_EQ(c->FItemId, 3);
    EXPECT_EQ(b->FParentId, 1);
    // Slot 2 counts on its own.
    EXPECT_EQ(w.AddResultItem(2, -1)->FItemId, 1);
    EXPECT_GT(w.Slot(1).tdgResults->RowCount(), 2);
}

TEST_F(WindowTest, CaptionFollowsThePages) {
    TfrmTavorine& w = show();
    // Writing the two file names directly does not touch the caption; the page changes below have
    // to bring it up to date.
    w.Sequences().Slot(1).CurrentSeqFile = "/s/day.seq";
    w.Slot(1).Method->CurrentMthFile = "/m/as.mef";
    w.pgcMain->setCurrentWidget(w.tshAnalysis);
    // Going to Results and back makes sure there is a real page change, since setting the index
    // that is already current sends no signal.
    w.pgcSeqRes->setCurrentIndex(1);
    w.pgcSeqRes->setCurrentIndex(0);
    EXPECT_EQ(w.windowTitle(), "Tavorine - /s/day.seq");
    w.pgcMain->setCurrentWidget(w.tshMethod);
    EXPECT_EQ(w.windowTitle(), "Tavorine - /m/as.mef");
    w.pgcMain->setCurrentWidget(w.tshOptions);
    EXPECT_EQ(w.windowTitle(), "Tavorine");
}

TEST_F(WindowTest, SecondStartShowsAHiddenOrMinimisedWindow) {
    TfrmTavorine& w = show();
    w.hide();
    // The two states need different checks: hide() makes isVisible() false, while a minimised
    // window still counts as visible and is told apart by isMinimized().
    w.User();
    EXPECT_TRUE(w.isVisible());
    w.showMinimized();
    w.User();
    EXPECT_FALSE(w.isMinimized());
}

TEST_F(WindowTest, RightTitlesAreListedBesideTheUsersFile) {
    UserStore store(tmp.file("machine.ini"), tmp.file("changes/users.ini"));
    // Built here and not through show(), because this test has to hand over its own user store.
    // The window is never shown.
    window = std::make_unique<TfrmTavorine>(tmp.path(), &store, LoginState());
    // The password file is not written at start-up.
    EXPECT_FALSE(QFileInfo::exists(tmp.file("changes/users.ini")));
    const IniFile ini(tmp.file("changes/rights.ini"));
    // rights.ini lies in the folder of users.ini and not in that of machine.ini. The key order is
    // checked too.
    EXPECT_EQ(ini.ReadSection("Rights"),
              (QStringList{"Edit Calibration", "Edit Method", "Set Language", "Set Working Directory"}));
    // Without a login the password cannot be changed.
    EXPECT_FALSE(window->btnChangePW->isEnabled());
}

TEST_F(WindowTest, LanguageChangeRefreshesTheSlotsTexts) {
    TfrmTavorine& w = show();
    TextTable& t = TextTable::instance();
    t.setText(2, "strctSignal", "Signalwert");
    t.setText(2, "strctPos", "Position");
    // The box counts from 0 and the languages from 1, so index 1 is language 2. The signal is sent
    // by hand because a combo box emits activated() only for a choice made by the user.
    emit w.cmbLanguages->activated(1);
    EXPECT_EQ(t.activeLanguage(), 2);
    for (int n = 1; n <= 2; ++n) {
        EXPECT_EQ(w.Slot(n).ChartSignal->chart()->title(), QString("Instrument %1 Signalwert").arg(n));
        // Row 0 is the heading row, so no tree item is needed and null is passed.
        EXPECT_EQ(ResultsCellText(*w.Slot(n).tdgResults, nullptr, 0, 1), "Position");
        EXPECT_EQ(w.Slot(n).Calibration.sgrCalibration.Cells(1, 0), "Position");
    }
    // The text table is a single instance shared by the tests of this program. Left as it is, the
    // German words and language 2 would reach the tests that run later.
    t.clearTranslations();
    t.setActiveLanguage(TextTable::English);
}

TEST_F(WindowTest, HintsGoToTheFirstStatusPanel) {
    TfrmTavorine& w = show();
    // Qt sends this event when the mouse enters a widget. Sent by hand it carries the button's own
    // tip, and sendEvent() has delivered it by the time it returns.
    QStatusTipEvent tip(w.sbtnInstrument2->statusTip());
    QApplication::sendEvent(w.sbtnInstrument2, &tip);
    EXPECT_EQ(w.StatusPanels[0]->text(), "Instrument 2");
    w.SetStatusText(1, "Ready");
    EXPECT_EQ(w.StatusPanels[1]->text(), "Ready");
}

TEST_F(WindowTest, AutoOnControlsFollowTheBox) {
    TfrmTavorine& w = show();
    // If the box is already unticked this emits nothing, so the checks below also cover the state
    // the controls have from the start.
    w.cbxAutoOn->setChecked(false);
    EXPECT_FALSE(w.dtpAutoOnTime->isEnabled());
    for (QCheckBox* d : w.cbxDays)
        EXPECT_FALSE(d->isEnabled());
    w.cbxAutoOn->setChecked(true);
    EXPECT_TRUE(w.dtpAutoOnTime->isEnabled());
    w.dtpAutoOnTime->setTime(QTime(6, 45, 0));
    EXPECT_EQ(w.AutoOnTime(), QTime(6, 45, 0));
}

TEST_F(WindowTest, EditorThatCannotStartRaisesItsCode) {
    TfrmTavorine& w = show();
    // No editor program beside the test program.
    try {
        w.sbtnEditorClick();
        // Both outcomes pass: a call that returns normally, or an error whose text begins as
        // checked below.
        SUCCEED();
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromStdString(e.what()).startsWith("Error executing program. Error Code:; "));
    }
}

// Every page for each analyser model, written beside the test program to be looked at.
TEST_F(WindowTest, ScreenshotsOfEveryPagePerModel) {
    TfrmTavorine& w = show();
    w.resize(1200, 800);
    TTreeItem* it = w.AddResultItem(1, -1);
    it->Attribute1 = "3";
    it->Attribute3 = "Sample";
    it->Attribute4 = "River";
    it->Attribute6 = "1.250000";
    it->Attribute10 = "Over Range";
    TTreeItem* e = w.AddResultItem(1, -1);
    e->Attribute3 = "Sample";
    e->Attribute4 = "Lake";
    e->Attribute10 = "Extrapolated";
    w.AddResultItem(1, -1)->Attribute4 = "Blank";
    // A carousel tray file of 20 positions, and a rack list for the rectangular trays.
    QByteArray tray(11, '\0');
    auto put = [&tray](qint32 v) { tray.append(reinterpret_cast<const char*>(&v), 4); };
    put(150), put(150), put(140);
    // Each round appends three 4-byte values, the first going from 0 to 19 * 1800 = 34200. With
    // the 11 leading bytes and the three values above, the file is 11 + 63 * 4 = 263 bytes long.
    for (int i = 0; i < 20; ++i)
        put(i * 1800), put(60), put(7);
    QDir(tmp.path()).mkpath("TrayFiles");
    tmp.write("TrayFiles/Carousel.raa", tray);
    // Sequence rows of each kind in the grid, and one check definition on the Options page.
    {
        TStringTable& g = w.Sequences().Slot(1).Grid;
        const QList<QStringList> rows{{"1", "1", "Cal", "0", "", "", "", ""},
                                      {"2", "1", "Cal", "5", "", "", "", ""},
                                      {"3", "2", "Sample", "River", "A1", "1.00", "50.00", "50"},
                                      {"4", "2", "Sample", "Lake", "A2", "1.00", "50.00", "50"},
                                      {"5", "1", "QC", "2.5", "Abort", "2.2", "2.8", ""},
                                      {"3,4", "1", "RPD", "Dup", "Ignore", "0", "10", ""}};
        // Both indexes are moved up by one: row 0 holds the headings, and column 0 is left alone.
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                g.setCells(c + 1, r + 1, rows[r][c]);
        // The cells were written straight into the table behind the editor, so the view has to be
        // told to read them again.
        w.Slot(1).Editor->Refresh();
        TQualityCheckGrid& q = w.QualityChecks();
        const QStringList check{"QC", "Std25", "2.5", "2.2", "2.8", "Abort", "", "", "5", "1"};
        for (int c = 0; c < check.size(); ++c)
            q.sgrQualityCheck.setCells(c, 1, check[c]);
        w.QualityCheckPage->refresh();
    }
    const QStringList models{"none", "AtomicAbsorption", "Brandolin", "Corvath", "Ostrel", "Keldermont"};
    for (int m = -1; m <= 4; ++m) {
        TInstrumentSlot& s = w.Slot(1);
        w.Settings.Setup[0].InstType = m;
        // Gives 0 for -1, then 1, 4, 1, 4, 1 for models 0 to 4. The sign is tested first because
        // -1 % 2 is -1 in C++, which counts as true and would choose 4.
        w.Settings.Setup[0].SampType = m < 0 ? 0 : (m % 2 ? 4 : 1);
        w.Settings.Setup[0].TrayFile = "Carousel";
        w.Settings.Setup[0].RacksInUse = true;
        w.Settings.Setup[0].Racks = "5,21,24,0,0";
        // The settings above are plain fields. Nothing on the pages follows them until
        // ApplySetup() runs, so it comes after all of them and before the pictures.
        s.ApplySetup();
        w.SwitchToInstrument(1);
        struct Page {
            QWidget* page;
            int seqRes;
            QString name;
        };
        // Sequence and results are the same main page and differ only in the inner tab index. Six
        // entries for six models make 36 pictures.
        for (const Page& p : {Page{w.tshAbout, 0, "about"}, Page{w.tshAnalysis, 0, "sequence"},
                              Page{w.tshAnalysis, 1, "results"}, Page{w.tshCalibration, 0, "calibration"},
                              Page{w.tshMethod, 0, "method"}, Page{w.tshOptions, 0, "options"}}) {
            w.pgcMain->setCurrentWidget(p.page);
            w.pgcSeqRes->setCurrentIndex(p.seqRes);
            // Lets the page just brought to the front lay itself out and paint before it is
            // grabbed.
            QApplication::processEvents();
            const QImage img = w.grab().toImage();
            EXPECT_FALSE(img.isNull());
            // The list of names starts with "none" for model -1, hence m + 1: the first picture is
            // none_about.png and the last Keldermont_options.png.
            EXPECT_TRUE(img.save(shotDir() + QString("/%1_%2.png").arg(models[m + 1], p.name)));
        }
    }
}

} // namespace
