#include "WindowFixture.h"

#include "analysis/checks/CheckFiles.h"
#include "analysis/checks/CheckGrid.h"
#include "analysis/checks/CheckGridPage.h"
#include "analysis/method/FileCommands.h"
#include "analysis/method/MethodFiles.h"
#include "analysis/method/MethodPage.h"
#include "analysis/sequence/SequenceFiles.h"
#include "common/CheckActionForms.h"
#include "frame/sequence/SequenceEditor.h"
#include "frame/sequence/SequenceGrid.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>

using namespace tav;
using namespace tav::test;

namespace {

LoginState loginWith(bool editMethod) {
    LoginState s;
    s.loggedIn = true;
    s.userName = "bob";
    s.password = "pw";
    for (int i = 0; i < 4; ++i)
        s.rights[i].ownRight = true;
    s.rights[rightEditMethod].ownRight = editMethod;
    return s;
}

// One sample row the sequence files store.
void putSampleRow(TStringTable& g, int row, const QString& pos, const QString& name) {
    const QStringList cells{pos, "1", "Sample", name, "", "1.00", "1.00", "1"};
    for (int c = 0; c < cells.size(); ++c)
        g.setCells(c + 1, row, cells[c]);
}

QString shownCell(TfrmTavorine& w, int row, int col) {
    return w.ActiveEditor()->model()->index(row - 1, col).data().toString();
}

TEST_F(WindowTest, EachSlotShowsItsGridMethodPageAndTheOptionsShowTheChecks) {
    tmp.write("Tavorine.ini", "[Grids Setup]\r\nEditor=30,55,44\r\nQualityCheck=70,120\r\n");
    TfrmTavorine& w = show();
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        TInstrumentSlot& s = w.Slot(n);
        w.SwitchToInstrument(n);
        ASSERT_NE(s.Editor, nullptr);
        ASSERT_NE(s.MethodPage, nullptr);
        EXPECT_EQ(w.ActiveEditor(), s.Editor);
        EXPECT_TRUE(s.sgrEditor->isAncestorOf(s.Editor));
        EXPECT_EQ(w.stackEditor->currentWidget(), s.sgrEditor);
        EXPECT_TRUE(s.gbxMethodSettings->isAncestorOf(s.MethodPage));
        EXPECT_EQ(w.stackMethod->currentWidget(), s.gbxMethodSettings);
        EXPECT_EQ(&s.MethodPage->state(), s.Method.get());
        // The grid shows the slot's own rows.
        putSampleRow(w.Sequences().Slot(n).Grid, 1, QString::number(n + 4), QString("Slot%1").arg(n));
        s.Editor->Refresh();
        EXPECT_EQ(shownCell(w, 1, 4), QString("Slot%1").arg(n));
        // Saved widths of the "Editor" columns.
        EXPECT_EQ(s.Editor->columnWidth(0), 30);
        EXPECT_EQ(s.Editor->columnWidth(2), 44);
    }
    // The Options page: the check definitions grid with its saved widths.
    ASSERT_NE(w.QualityCheckPage, nullptr);
    EXPECT_TRUE(w.tshOptions->isAncestorOf(w.QualityCheckPage));
    EXPECT_EQ(w.QualityCheckPage->table()->columnCount(), 10);
    EXPECT_EQ(w.QualityChecks().ColWidths[0], 70);
    EXPECT_EQ(w.QualityChecks().ColWidths[1], 120);
    // Shown in the program's font, at least as wide.
    EXPECT_GE(w.QualityCheckPage->table()->columnWidth(1), 120);
    EXPECT_EQ(w.QualityCheckPage->table()->horizontalHeaderItem(0)->text(),
              w.QualityChecks().sgrQualityCheck.Cells(0, 0));
    // Widths go back to the settings at close.
    w.QualityChecks().ColWidths[2] = 91;
    w.SaveSettings();
    EXPECT_TRUE(w.Settings.GridQualityCheck.startsWith("70,120,91,"));
    EXPECT_TRUE(w.Settings.GridEditor.startsWith("30,55,44,"));
}

TEST_F(WindowTest, SequenceButtonsFollowThePageClipboardAndNames) {
    TfrmTavorine& w = show();
    TInstrumentSlot& s = w.Slot(1);
    w.pgcMain->setCurrentWidget(w.tshAnalysis);
    w.pgcSeqRes->setCurrentIndex(0);
    EXPECT_TRUE(s.tbnInsertRow->isEnabled());
    EXPECT_TRUE(s.tbnMultiAdd->isEnabled());
    EXPECT_FALSE(s.tbnDeleteSampNamesList->isEnabled()); // no names yet
    putSampleRow(w.Sequences().Slot(1).Grid, 1, "3", "River");
    putSampleRow(w.Sequences().Slot(1).Grid, 2, "4", "Lake");
    s.Editor->Refresh();
    s.Editor->SelectRows(1, 1);
    s.tbnCopyRow->trigger();
    EXPECT_TRUE(s.tbnPasteRow->isEnabled());
    // Insert through the button: the rows below move down.
    s.Editor->SelectEditorCell(1, 1);
    s.tbnInsertRow->trigger();
    EXPECT_EQ(w.Sequences().Slot(1).Grid.Cells(4, 2), "River");
    // A name in the list enables its delete button.
    w.SampleNames.Add("River");
    emit s.Editor->sampleNamesChanged(true);
    EXPECT_TRUE(s.tbnDeleteSampNamesList->isEnabled());
    // The results page has no row buttons.
    w.pgcSeqRes->setCurrentIndex(1);
    EXPECT_FALSE(s.tbnInsertRow->isEnabled());
    EXPECT_FALSE(s.tbnPasteRow->isEnabled());
    EXPECT_FALSE(s.tbnDeleteSampNamesList->isEnabled());
}

TEST_F(WindowTest, NewLoadAndSaveActOnTheSequenceShown) {
    TfrmTavorine& w = show();
    w.SwitchToInstrument(2);
    w.pgcMain->setCurrentWidget(w.tshAnalysis);
    w.pgcSeqRes->setCurrentIndex(0);
    SequenceSlot& seq = w.Sequences().Slot(2);
    putSampleRow(seq.Grid, 1, "7", "River");
    seq.SeqModified = true;
    const QString file = tmp.path() + "/two.sqf";
    // The Save button without a name asks for one.
    dialogs.fileNames.enqueue(file);
    w.Slot(2).tbnSaveSequence->trigger();
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(seq.CurrentSeqFile, file);
    EXPECT_FALSE(seq.SeqModified);
    EXPECT_TRUE(w.windowTitle().endsWith(file)) << w.windowTitle().toStdString();
    EXPECT_TRUE(w.Sequences().Slot(1).CurrentSeqFile.isEmpty());
    // New empties the shown grid.
    w.ActionNew->trigger();
    EXPECT_EQ(seq.Grid.Cells(4, 1), "");
    EXPECT_EQ(shownCell(w, 1, 4), "");
    // Load fills it again and the grid shows it.
    dialogs.fileNames.enqueue(file);
    w.ActionLoad->trigger();
    EXPECT_EQ(seq.Grid.Cells(4, 1), "River");
    EXPECT_EQ(shownCell(w, 1, 4), "River");
    // The grid menu's Save goes through the same commands (Ctrl+S: Save As).
    const QString copy = tmp.path() + "/copy.sqf";
    dialogs.fileNames.enqueue(copy);
    emit w.ActiveEditor()->saveRequested();
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(w.Sequences().Slot(1).Grid.Cells(4, 1).isEmpty()); // analyser 1 untouched
}

// Every action the check dialog writes is read back whole after the window's
// Save and Load, and the grid shows it whole, though one with a retry is longer
// than the file's field.
TEST_F(WindowTest, EveryCheckActionSurvivesSaveAndLoad) {
    TfrmTavorine& w = show();
    w.pgcMain->setCurrentWidget(w.tshAnalysis);
    w.pgcSeqRes->setCurrentIndex(0);
    SequenceSlot& seq = w.Sequences().Slot(1);
    const QStringList actions = CheckActionForms();
    seq.Grid.setRowCount(int(actions.size()) + 1);
    for (int i = 0; i < actions.size(); ++i) {
        const QStringList cells{QString::number(i + 1), "1", CheckRowTypeFor(i), "Q", actions[i], "0.9", "1.1"};
        for (int c = 0; c < cells.size(); ++c)
            seq.Grid.setCells(c + 1, i + 1, cells[c]);
    }
    seq.SeqModified = true;
    const QString file = tmp.path() + "/checks.sqf";
    dialogs.fileNames.enqueue(file);
    w.Slot(1).tbnSaveSequence->trigger();
    ASSERT_EQ(QFileInfo(file).size(), 11 + actions.size() * 88);
    w.ActionNew->trigger();
    EXPECT_EQ(seq.Grid.Cells(5, 1), "");
    dialogs.fileNames.enqueue(file);
    w.ActionLoad->trigger();
    for (int i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(seq.Grid.Cells(5, i + 1), actions[i]) << i + 1;
        EXPECT_EQ(shownCell(w, i + 1, 5), actions[i]) << i + 1;
    }
}

// A file whose check actions an older version cut loads whole; its cut rows, and
// a check row whose ID is no action, are named in one message.
TEST_F(WindowTest, CutCheckActionsOfAnOlderSequenceAreNamedOnLoad) {
    TfrmTavorine& w = show();
    w.pgcMain->setCurrentWidget(w.tshAnalysis);
    w.pgcSeqRes->setCurrentIndex(0);
    const QString file = tmp.path() + "/old.sqf";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(SequenceWithCutActions());
    f.close();
    dialogs.shown.clear();
    dialogs.fileNames.enqueue(file);
    w.ActionLoad->trigger();
    SequenceSlot& seq = w.Sequences().Slot(1);
    EXPECT_EQ(seq.Grid.Cells(5, 2), "R2 + Repeat from: 3x");
    EXPECT_EQ(seq.Grid.Cells(3, 5), "QC");
    EXPECT_EQ(seq.CurrentSeqFile, file);
    QStringList named;
    for (const auto& s : dialogs.shown)
        if (s.text.contains("check actions"))
            named << s.text;
    ASSERT_EQ(named.size(), 1) << dialogs.texts().join(" | ").toStdString();
    EXPECT_TRUE(named[0].contains(file));
    EXPECT_TRUE(named[0].endsWith(CutActionsNamed)) << named[0].toStdString();
    EXPECT_TRUE(named[0].contains(CutActionsCut)) << named[0].toStdString();
}

TEST_F(WindowTest, MethodIsSavedAndLoadedThroughTheMethodPage) {
    TfrmTavorine& w = show();
    w.pgcMain->setCurrentWidget(w.tshMethod);
    TMethodPageState& m = *w.Slot(1).Method;
    m.ebxMthTitle.text = "Mercury low";
    const QString file = tmp.path() + "/Methods/low.mef";
    dialogs.fileNames.enqueue(file);
    ASSERT_TRUE(w.tbnSaveAsMethod->isEnabled());
    w.tbnSaveAsMethod->trigger();
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(m.CurrentMthFile, file);
    EXPECT_EQ(TMethodFiles::EntryCount(file), 1);
    EXPECT_TRUE(w.windowTitle().endsWith(file));
    // The page's own Save button appends to the file it shows.
    m.edtMthName.text = "low";
    emit w.Slot(1).MethodPage->saveRequested(true);
    EXPECT_EQ(TMethodFiles::EntryCount(file), 2);
    // Load asks the method selection for the analyser's model and shows the method.
    m.ebxMthTitle.text = "changed";
    int askedModel = -2;
    w.executeMethodSelection = [&](QString& name, int model) {
        askedModel = model;
        name = file;
        return true;
    };
    w.ActionLoad->trigger();
    EXPECT_EQ(askedModel, w.Settings.Setup[0].InstType);
    EXPECT_EQ(m.ebxMthTitle.text, "Mercury low");
    // A New on the method page does nothing.
    w.ActionNew->trigger();
    EXPECT_EQ(m.CurrentMthFile, file);
    // The last method comes back at the next start, after the device search.
    w.SaveSettings();
    window.reset();
    TfrmTavorine& again = showWithoutSearch();
    again.TimerStartupTimer();
    EXPECT_EQ(again.Slot(1).Method->CurrentMthFile, file);
    EXPECT_EQ(again.Slot(1).Method->ebxMthTitle.text, "Mercury low");
}

TEST_F(WindowTest, ClosingAsksForEachChangedItemAndCancelKeepsTheWindow) {
    TfrmTavorine& w = show();
    w.pgcMain->setCurrentWidget(w.tshAbout);
    SequenceSlot& seq = w.Sequences().Slot(1);
    putSampleRow(seq.Grid, 1, "2", "River");
    seq.SeqModified = true;
    w.Slot(2).Method->MthModified = true;
    // Cancel at the first question: nothing saved, the window stays with its page.
    dialogs.answers.clear();
    dialogs.answers.enqueue(MsgResult::Cancel);
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.pgcMain->currentWidget(), w.tshAbout);
    EXPECT_TRUE(seq.SeqModified);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains("1")) << dialogs.shown[0].text.toStdString();
    // No to the sequence, Cancel at analyser 2's method.
    dialogs.shown.clear();
    dialogs.answers.clear();
    dialogs.answers.enqueue(MsgResult::No);
    dialogs.answers.enqueue(MsgResult::Cancel);
    EXPECT_FALSE(w.close());
    EXPECT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(w.ActiveInst, 1);
    // No to both, then the window's own confirmation closes it.
    dialogs.shown.clear();
    dialogs.answers.clear();
    dialogs.answers.enqueue(MsgResult::No);
    dialogs.answers.enqueue(MsgResult::No);
    dialogs.answers.enqueue(MsgResult::Yes);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(dialogs.shown.size(), 3);
}

TEST_F(WindowTest, EditMethodRightEnablesTheMethodPageControls) {
    for (bool right : {true, false}) {
        SCOPED_TRACE(right);
        TfrmTavorine& w = show(loginWith(right));
        w.EnableFileButtons(true);
        for (int n = 1; n <= 2; ++n) {
            TInstrumentSlot& s = w.Slot(n);
            EXPECT_EQ(s.Method->SettingsEditable(), right);
            EXPECT_EQ(s.Method->SaveButtonsVisible(), right);
            QWidget* heat = s.MethodPage->control("speHeatTime");
            ASSERT_NE(heat, nullptr);
            EXPECT_EQ(heat->isEnabled(), right && s.Method->speHeatTime.enabled);
            EXPECT_TRUE(!right || s.Method->speHeatTime.enabled);
        }
        EXPECT_EQ(w.tbnSaveMethod->isVisible(), right);
        window.reset();
    }
}

TEST_F(WindowTest, ChoosingACheckNameInTheGridReadsTheCheckFile) {
    TfrmTavorine& w = show();
    QDir(tmp.path()).mkpath("Checks");
    TCheckFileRec r;
    r.def.QcType = "QC";
    r.def.QcName = "Std 5";
    r.def.SamplerPos = "12";
    r.def.MinLimit = 4.5f;
    r.def.MaxLimit = 5.5f;
    r.def.ErrorAction = "Abort";
    r.IgnoreBlankSubChk = true;
    r.nRuns = 2;
    WriteCheckFile(CheckFilePath("Std5"), r);
    w.Settings.Setup[0].SampType = 1; // a 60-position tray
    w.Settings.Setup[0].MaxTrayPos = 60;
    TStringTable& g = w.Sequences().Slot(1).Grid;
    g.setCells(3, 1, "QC");
    w.ActiveEditor()->Editor().ChooseCheckName(1, "Std5");
    EXPECT_EQ(g.Cells(1, 1), "12");
    EXPECT_EQ(g.Cells(2, 1), "2");
    EXPECT_EQ(g.Cells(3, 1), "QC + IBSUB");
    EXPECT_EQ(g.Cells(4, 1), "Std 5");
    EXPECT_EQ(g.Cells(5, 1), "Abort");
    EXPECT_EQ(g.Cells(6, 1), "4.5");
    EXPECT_EQ(g.Cells(7, 1), "5.5");
    // A name leading outside "Checks" reads nothing.
    g.setCells(4, 2, "");
    dialogs.shown.clear();
    w.ActiveEditor()->Editor().ChooseCheckName(2, "../Std5");
    EXPECT_EQ(g.Cells(4, 2), "");
    EXPECT_EQ(dialogs.shown.size(), 1);
}

} // namespace
