#include "analysis/checks/CheckFiles.h"
#include "analysis/checks/CheckGridPage.h"
#include "analysis/method/MethodFiles.h"
#include "analysis/method/MethodPage.h"
#include "common/CheckActionForms.h"
#include "common/Spin.h"
#include "editor/EditorFixture.h"
#include "frame/sequence/MultiAdd.h"
#include "frame/sequence/SequenceEditor.h"
#include "frame/Settings.h"
#include "frame/sequence/SequenceGrid.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"
#include "platform/Texts.h"
#include "records/LibraryRecords.h"
#include "review/dialogs/NewCalibrationDialog.h"
#include "review/export/ResultsExport.h"
#include "review/report/Report.h"
#include "review/report/ReportOutput.h"
#include "records/RecordError.h"
#include "records/SequenceRecords.h"

#include <gtest/gtest.h>
#include <QStatusBar>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>

using namespace tav;

namespace {

class Editor : public test::EditorTest {
protected:
    Editor() : EditorTest(false) {}
    static TCheckFileRec check(const QString& type, const QString& name, bool retry = false, int retries = 1) {
        TCheckFileRec r;
        r.def.QcType = type;
        r.def.QcName = name;
        r.def.SamplerPos = type == "PR" ? "15" : type == "RPD" ? "20" : "7";
        r.def.MinLimit = type == "PR" || type == "RPD" ? 12 : 0.5f;
        r.def.MaxLimit = type == "PR" || type == "RPD" ? 13 : 1.5f;
        r.def.ErrorAction = "Repeat";
        r.def.NumRepeats = 2;
        r.def.RepeatFrom = 3;
        r.nRuns = 2;
        r.retry = retry;
        r.nRetries = retries;
        return r;
    }
};

TEST(EditorTools, StatePerPage) {
    struct Case {
        int page;
        bool clip, names;
        EditorToolState want;
    };
    auto st = [](std::initializer_list<bool EditorToolState::*> on) {
        EditorToolState s;
        for (auto m : on)
            s.*m = true;
        return s;
    };
    using S = EditorToolState;
    const Case cases[] = {
        {epSequence, true, true,
         st({&S::newFile, &S::load, &S::save, &S::saveAs, &S::print, &S::preview, &S::insertRow, &S::cutRow,
             &S::copyRow, &S::pasteRow, &S::multiAdd, &S::newCalibration, &S::deleteSampleNames})},
        {epSequence, false, false,
         st({&S::newFile, &S::load, &S::save, &S::saveAs, &S::print, &S::preview, &S::insertRow, &S::cutRow,
             &S::copyRow, &S::multiAdd, &S::newCalibration})},
        {epResults, true, true,
         st({&S::newFile, &S::load, &S::save, &S::saveAs, &S::print, &S::preview, &S::changeDilution,
             &S::exportData, &S::configure})},
        {epCalibration, true, true,
         st({&S::print, &S::preview, &S::ignorePoint, &S::restorePoint, &S::deletePoint})},
        {epMethod, true, true, st({&S::newFile, &S::load, &S::save, &S::saveAs, &S::print, &S::preview})},
        {epQcDefinitions, true, true, st({&S::load, &S::print})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditorToolStateFor(c.page, c.clip, c.names), c.want) << "page " << c.page;
}

TEST_F(Editor, StartsWithFivePagesAndFollowsThePage) {
    TfrmEditor& w = start();
    ASSERT_EQ(w.pgcMain->count(), kEditorPageCount);
    const QStringList captions = {"&Sequence", "&Results", "&Calibration", "&Method", "&QC Definitions"};
    for (int i = 0; i < captions.size(); ++i)
        EXPECT_EQ(w.pgcMain->tabText(i), captions[i]);
    for (int p = 0; p < kEditorPageCount; ++p) {
        w.ShowPage(p);
        // The QC page's Save follows its rows (none yet).
        // The calibration page is a placeholder: its buttons stay off.
        EXPECT_EQ(w.tbnSaveSequence->isEnabled(), p == epSequence || p == epMethod || p == epResults);
        EXPECT_EQ(w.tbnSaveAs->isEnabled(), p == epSequence || p == epMethod || p == epResults);
        EXPECT_EQ(w.tbnLoadSequence->isEnabled(), p != epCalibration);
        EXPECT_EQ(w.tbnExport->isEnabled(), p == epResults);
        EXPECT_EQ(w.tbnInsertRow->isEnabled(), p == epSequence);
        // The file buttons name the page, without its accelerator mark, on the
        // status bar ("Load|Load Results").
        const QString page = QString(captions[p]).remove('&');
        EXPECT_EQ(w.tbnSaveSequence->toolTip(), "Save");
        EXPECT_EQ(w.tbnSaveSequence->statusTip(), "Save " + page);
        EXPECT_EQ(w.tbnLoadSequence->statusTip(), "Load " + page);
        if (w.tbnLoadSequence->isEnabled()) {
            w.tbnLoadSequence->showStatusText(&w);
            EXPECT_EQ(w.statusBar()->currentMessage(), "Load " + page);
        }
        if (p == epResults) {
            const QString shots = qEnvironmentVariable("TAV_GRAB_DIR");
            if (!shots.isEmpty())
                w.grab().save(shots + "/editor_status_load_results.png");
        }
    }
    // Ctrl+Z: the next page, wrapping.
    auto* next = w.findChild<QAction*>("ActionNextPage");
    ASSERT_NE(next, nullptr);
    next->trigger();
    EXPECT_EQ(w.ActivePage(), epSequence);
    // Names are kept at closing.
    w.SampleNames.Add("River A");
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(dir.read("Names.lst").contains("River A"));
    // The check lists start with "New".
    EXPECT_EQ(w.QcNames.value(0), "New");
    EXPECT_EQ(w.RpdNames.value(0), "New");
}

// Export proposes the data folder's export folder: [Export] FilePath of its
// "Tavorine.ini", or the data folder itself when none is stored or it names a
// drive of another system.
TEST_F(Editor, ExportFolderIsTheDataFoldersSetting) {
    const struct {
        const char* ini;
        QString expected;
    } cases[] = {
        {"", dir.path() + "/"},
        {"[Export]\r\nFilePath=C:\\\r\n", dir.path() + "/"},
        {"[Export]\r\nFilePath=/srv/exports/\r\n", "/srv/exports/"},
    };
    for (const auto& c : cases) {
        dir.write("Tavorine.ini", c.ini);
        TfrmEditor& w = start();
        EXPECT_EQ(w.ExportPath, c.expected) << c.ini;
        EXPECT_EQ(ProposedExportPath(w.ExportPath, "/elsewhere/Run5.rsf"), c.expected + "Run5.txt") << c.ini;
        window.reset();
    }
}

TEST_F(Editor, LibrariesRebuiltAtStartWithoutGrowing) {
    WriteCheckFile(dir.file("Checks/Low.ckf"), check("QC", "Low"));
    WriteCheckFile(dir.file("Checks/Dup.ckf"), check("RPD", "Dup"));
    // A method saved once, so the method library has one entry.
    {
        TfrmEditor& w = start();
        w.ShowPage(epMethod);
        dialogs.fileNames.enqueue(dir.file("Methods/Lead.mef"));
        w.Method().ebxMthTitle.text = "Lead";
        ASSERT_TRUE(w.SaveMethod(false));
        EXPECT_TRUE(w.QcNames.contains("Low"));
        EXPECT_TRUE(w.RpdNames.contains("Dup"));
        window.reset();
    }
    // A copy whose stored name differs from its file name is entered once, by its path.
    ASSERT_TRUE(QFile::copy(dir.file("Methods/Lead.mef"), dir.file("Methods/Copy.mef")));
    start();
    window.reset();
    const qint64 methodLib = QFileInfo(dir.file("Methods/Method.lib")).size();
    const qint64 checkLib = QFileInfo(dir.file("Checks/Check.lib")).size();
    EXPECT_EQ(methodLib, 2 * TMthLibRec::Size);
    EXPECT_EQ(checkLib, 2 * TChkLibRec::Size);
    for (int i = 0; i < 2; ++i) {
        start();
        window.reset();
        EXPECT_EQ(QFileInfo(dir.file("Methods/Method.lib")).size(), methodLib);
        EXPECT_EQ(QFileInfo(dir.file("Checks/Check.lib")).size(), checkLib);
    }
}

// ---------------------------------------------------------------- QC definitions

TEST_F(Editor, QcFilesRoundTripByteForByte) {
    // Every kind, retries on some, a stored name that differs from its file's, and
    // a short file of an older writer.
    const QList<std::pair<QString, TCheckFileRec>> files = {
        {"HighStd", check("QC", "High standard", true, 3)},
        {"Resl", check("Reslope", "10")},
        {"Dup", check("RPD", "Dup", true, 2)},
        {"Spike", check("PR", "2.5")},
    };
    for (const auto& [name, rec] : files)
        WriteCheckFile(dir.file("Checks/" + name + ".ckf"), rec);
    QByteArray shortFile = check("QC", "Old").toBytes().left(64);
    dir.write("Checks/Old.ckf", shortFile);
    TfrmEditor& w = start();
    w.ShowPage(epQcDefinitions);
    w.ActionLoadExecute();
    TQualityCheckGrid& g = w.QualityChecks();
    EXPECT_FALSE(g.Modified);
    EXPECT_EQ(g.sgrQualityCheck.Cells(chkcol::Name, 2), "HighStd");
    EXPECT_EQ(g.RetryText(2), "R3");
    QMap<QString, QByteArray> before;
    for (const auto& [name, rec] : files)
        before[name] = dir.read("Checks/" + name + ".ckf");
    w.ActionSaveExecute(true);
    for (const auto& [name, rec] : files) {
        const QByteArray after = dir.read("Checks/" + name + ".ckf");
        EXPECT_EQ(after.size(), TCheckFileRec::Size) << name.toStdString();
        EXPECT_EQ(after, before[name]) << name.toStdString();
    }
    // The short file is written whole now, with the defaults for what it lacked.
    EXPECT_EQ(dir.read("Checks/Old.ckf").size(), TCheckFileRec::Size);
    EXPECT_EQ(dir.read("Checks/Old.ckf").left(64), shortFile);
    // No question was needed: every row went back to its own file.
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.texts().join("|").toStdString();
}

TEST_F(Editor, QcEditsMarkAndLoadClearsAndGrows) {
    for (int i = 0; i < 120; ++i)
        WriteCheckFile(dir.file(QString("Checks/C%1.ckf").arg(i, 3, 10, QChar('0'))), check("QC", QString("C%1").arg(i)));
    TfrmEditor& w = start();
    w.ShowPage(epQcDefinitions);
    TQualityCheckGrid& g = w.QualityChecks();
    g.sgrQualityCheck.setCells(chkcol::Type, 99, "stale"); // a row the load must not keep
    w.ActionLoadExecute();
    EXPECT_EQ(g.sgrQualityCheck.Cells(chkcol::Name, 120), "C119");
    EXPECT_TRUE(g.sgrQualityCheck.Cells(chkcol::Type, 121).isEmpty());
    EXPECT_FALSE(g.Modified);
    g.SetEditText(chkcol::Minimum, 1, "0.7");
    EXPECT_TRUE(g.Modified);
    // Closing asks on the QC page; Cancel keeps the window open and the edit, and
    // shows the page shown before.
    w.ShowPage(epSequence);
    dialogs.answers.enqueue(MsgResult::Cancel);
    EXPECT_FALSE(w.close());
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(w.ActivePage(), epSequence);
    EXPECT_TRUE(g.Modified);
    EXPECT_EQ(g.sgrQualityCheck.Cells(chkcol::Minimum, 1), "0.7");
}

TEST_F(Editor, QcNewNameAsksBeforeReplacingAnotherCheck) {
    WriteCheckFile(dir.file("Checks/Low.ckf"), check("QC", "Low"));
    const QByteArray old = dir.read("Checks/Low.ckf");
    TfrmEditor& w = start();
    TQualityCheckGrid& g = w.QualityChecks();
    w.ShowPage(epQcDefinitions);
    g.sgrQualityCheck.setRows(1, {"QC", "Low", "", "1", "2", "Abort", "", "", "3", "1"});
    g.sgrQualityCheck.setRows(2, {"QC", "Other", "", "1", "2", "Abort", "", "", "3", "1"});
    // A row missing a needed cell keeps the Save button off.
    g.SetEditText(chkcol::Maximum, 2, "");
    EXPECT_FALSE(w.tbnSaveSequence->isEnabled());
    g.SetEditText(chkcol::Maximum, 2, "2");
    EXPECT_TRUE(w.tbnSaveSequence->isEnabled());
    dialogs.answers.enqueue(MsgResult::No);
    w.tbnSaveSequence->trigger();
    EXPECT_EQ(dir.read("Checks/Low.ckf"), old);
    EXPECT_TRUE(QFile::exists(dir.file("Checks/Other.ckf")));
    EXPECT_TRUE(w.QcNames.contains("Other"));
    // The sequence grid offers the new check by name.
    w.Sequence().Grid.setRows(1, {"1", "M", "1", "QC"});
    const SeqSelect sel = w.sgrEditor1->Editor().SelectCell(4, 1);
    EXPECT_TRUE(sel.items.contains("Other")) << sel.items.join(",").toStdString();
    // A name leading outside "Checks" is refused before any file is written.
    g.sgrQualityCheck.setRows(1, {"QC", "..\\x", "", "1", "2", "Abort", "", "", "3", "1"});
    g.sgrQualityCheck.setRows(2, {"QC", "Third", "", "1", "2", "Abort", "", "", "3", "1"});
    EXPECT_THROW(w.ActionSaveExecute(true), std::exception);
    EXPECT_FALSE(QFile::exists(dir.file("Checks/Third.ckf")));
    // Two rows of one name are refused too.
    g.sgrQualityCheck.setRows(1, {"QC", "Twice", "", "1", "2", "Abort", "", "", "3", "1"});
    g.sgrQualityCheck.setRows(2, {"QC", "twice", "", "1", "2", "Abort", "", "", "3", "1"});
    EXPECT_THROW(w.ActionSaveExecute(true), RecordError);
}

// ---------------------------------------------------------------- closing and sequence

TEST_F(Editor, CloseAsksForAnyModifiedRowAndStaysWhenNotSaved) {
    TfrmEditor& w = start();
    SequenceSlot& seq = w.Sequence();
    seq.Grid.setRows(3, {"3", "5", "1", "Blank Sub"}); // row 1 empty, row 3 holds data
    seq.SeqModified = true;
    // Yes, then the Save As dialog cancelled: the window stays, the rows stay.
    dialogs.answers.enqueue(MsgResult::Yes);
    dialogs.fileNames.enqueue(QString());
    EXPECT_FALSE(w.close());
    EXPECT_EQ(seq.Grid.Cells(3, 3), "Blank Sub");
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_EQ(dialogs.shown.first().text, strcMessage29);
    // New with the same answers keeps the sequence as well.
    dialogs.answers.enqueue(MsgResult::Yes);
    dialogs.fileNames.enqueue(QString());
    EXPECT_FALSE(w.NewSequence());
    EXPECT_EQ(seq.Grid.Cells(3, 3), "Blank Sub");
    // No closes.
    dialogs.answers.enqueue(MsgResult::No);
    EXPECT_TRUE(w.close());
}

TEST_F(Editor, SaveButtonAndCtrlSSaveToTheCurrentFile) {
    TfrmEditor& w = start();
    SequenceSlot& seq = w.Sequence();
    seq.Grid.setRows(1, {"1", "1", "1", "Cal", "0.00"});
    seq.SeqModified = true;
    dialogs.fileNames.enqueue(dir.file("Sequences/a.sqf"));
    w.tbnSaveAs->trigger();
    EXPECT_EQ(seq.CurrentSeqFile, dir.file("Sequences/a.sqf"));
    EXPECT_EQ(QFileInfo(dir.file("Sequences/a.sqf")).size(), 11 + 88);
    seq.Grid.setRows(2, {"2", "2", "1", "Cal", "1"});
    w.ActionSave->trigger(); // no dialog
    w.tbnSaveSequence->trigger();
    EXPECT_TRUE(dialogs.fileNames.isEmpty());
    EXPECT_EQ(QFileInfo(dir.file("Sequences/a.sqf")).size(), 11 + 2 * 88);
    // A mass that is no number refuses the save; the file stays as it was.
    const QByteArray before = dir.read("Sequences/a.sqf");
    seq.Grid.setRows(3, {"3", "3", "1", "Sample", "S", "", "abc", "10", "10"});
    EXPECT_FALSE(w.SaveSequence(true));
    EXPECT_EQ(dir.read("Sequences/a.sqf"), before);
    EXPECT_EQ(seq.Grid.Cells(6, 3), "abc");
}

TEST_F(Editor, ImportedSequenceHasNoFileUntilSaved) {
    dir.write("in.csv", "1,1,Cal,0,,,,\r\n2,1,Sample,S1,id,1,10,10\r\n");
    dir.write("Sequences/in.sqf", "keep");
    TfrmEditor& w = start();
    w.executeImportDlg = [](int& index) {
        index = 2;
        return true;
    };
    dialogs.fileNames.enqueue(dir.file("in.csv"));
    w.ActionLoadExecute();
    EXPECT_EQ(w.Sequence().Grid.Cells(4, 2), "S1");
    EXPECT_TRUE(w.Sequence().CurrentSeqFile.isEmpty());
    EXPECT_TRUE(w.Sequence().SeqModified);
    dialogs.fileNames.enqueue(QString()); // Save: asks for a name, cancelled
    EXPECT_FALSE(w.SaveSequence(true));
    EXPECT_EQ(dir.read("Sequences/in.sqf"), QByteArray("keep"));
}


TEST(EditorImport, CheckActionsAsTheGridWritesThem) {
    const std::pair<const char*, bool> cases[] = {
        {"Abort", true},          {"ignore", true},           {"Repeat from: 3x2", true},
        {"R1 + Repeat from: 3x2", true}, {"r12 + abort", true}, {"repeat from: 4", false},
        {"Repeat from:3", false}, {"Repeat", false},          {"R + Abort", false},
        {"Abort now", false},     {"Repeat from: 3x", false}, {"", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(IsValidGridCheckAction(text), valid) << text;
}

TEST_F(Editor, ImportsTabCommaSemicolonAndNamesTheBadLine) {
    TfrmEditor& w = start();
    const QByteArray lines[] = {
        "1,1,Cal,0,,,,\r\n",
        "2,1,Sample,S1,id,1,10,10\r\n",
        "M,1,QC,Low,R1 + Repeat from: 3x2,0.5,1.5,\r\n",
        "4,2,Blank Sub,,,,,\r\n",
    };
    const std::pair<int, char> delimiters[] = {{0, '\t'}, {1, ';'}, {2, ','}};
    for (const auto& [index, ch] : delimiters) {
        QByteArray text;
        for (QByteArray l : lines)
            text += l.replace(',', ch);
        dir.write("in.txt", text);
        int asked = -1;
        w.executeImportDlg = [&, index = index](int& chosen) {
            asked = chosen;
            chosen = index;
            return true;
        };
        w.Sequence().SeqModified = false;
        dialogs.fileNames.enqueue(dir.file("in.txt"));
        w.ActionLoadExecute();
        SCOPED_TRACE(index);
        EXPECT_EQ(w.Sequence().Grid.Cells(3, 3), "QC");
        EXPECT_EQ(w.Sequence().Grid.Cells(5, 3), "R1 + Repeat from: 3x2");
        EXPECT_EQ(w.Sequence().Grid.Cells(3, 4), "Blank Sub");
        EXPECT_TRUE(w.Sequence().CurrentSeqFile.isEmpty());
    }
    // An action neither the import nor the grid writes: refused with its number,
    // the lines before stay.
    dir.write("bad.csv", "1,1,Cal,0,,,,\r\n2,1,QC,Low,Repeat,0.5,1.5,\r\n");
    w.Sequence().SeqModified = false;
    w.executeImportDlg = [](int& chosen) {
        chosen = 2;
        return true;
    };
    dialogs.fileNames.enqueue(dir.file("bad.csv"));
    try {
        w.ActionLoadExecute();
        ADD_FAILURE() << "no error";
    } catch (const RecordError& e) {
        EXPECT_EQ(e.text(), "Unexpected File Format (Row 2)");
    }
    EXPECT_EQ(w.Sequence().Grid.Cells(3, 1), "Cal");
    EXPECT_TRUE(w.Sequence().Grid.Cells(3, 2).isEmpty());
    // 60 lines grow the 51-row grid to 61 rows.
    QByteArray many;
    for (int i = 1; i <= 60; ++i)
        many += QByteArray::number(i) + ",1,Blank Sub,,,,,\r\n";
    dir.write("many.csv", many);
    w.Sequence().SeqModified = false;
    dialogs.fileNames.enqueue(dir.file("many.csv"));
    w.ActionLoadExecute();
    EXPECT_EQ(w.Sequence().Grid.RowCount(), 61);
    EXPECT_EQ(w.Sequence().Grid.Cells(1, 60), "60");
}

// Check actions in the import's own form and in the grid's; the eighth field keeps
// the rest of its line.
TEST_F(Editor, ImportTakesBothActionFormsAndTheRestOfTheLine) {
    TfrmEditor& w = start();
    w.executeImportDlg = [](int& chosen) {
        chosen = 2;
        return true;
    };
    auto import = [&](const QByteArray& text) -> QString {
        dir.write("in.csv", text);
        w.Sequence().SeqModified = false;
        dialogs.fileNames.enqueue(dir.file("in.csv"));
        try {
            w.ActionLoadExecute();
        } catch (const RecordError& e) {
            return e.text();
        }
        return QString();
    };
    const char* actions[] = {"Repeat from: 5",   "repeat FROM:12",        "Repeat from:\t3 ", "Abort",
                             "R2 + Repeat from: 3x2", "Repeat from: 3x2", "ignore",          "Repeat from: 1"};
    QByteArray text = "1,1,Cal,0,,,,\r\n";
    for (int i = 0; i < 8; ++i)
        text += QByteArray::number(i + 2) + ",1," + (i % 2 ? "Reslope,1.5," : "QC,Low,") + actions[i] +
                ",0.5,1.5,\r\n";
    EXPECT_EQ(import(text), QString());
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(w.Sequence().Grid.Cells(5, i + 2), QString::fromLatin1(actions[i]));
    EXPECT_EQ(w.Sequence().Grid.Cells(1, 9), "9");

    // More fields than eight: the rest belongs to the eighth, which a Cal line keeps
    // empty and a Sample line holds a number in.
    EXPECT_EQ(import("1,1,Cal,0,,,,\r\n2,1,Sample,S,id,1,10,10,0.5,25\r\n"), "Unexpected File Format (Row 2)");
    EXPECT_EQ(w.Sequence().Grid.Cells(3, 1), "Cal");
    EXPECT_TRUE(w.Sequence().Grid.Cells(3, 2).isEmpty());
    EXPECT_EQ(import("1,1,Cal,0,,,,,\r\n"), "Unexpected File Format (Row 1)");
}

TEST_F(Editor, SequenceGridProposalsChecksAndRowOperations) {
    TfrmEditor& w = start();
    SequenceEditor& e = w.sgrEditor1->Editor();
    TStringTable& g = w.Sequence().Grid;
    e.ChooseType(1, "Sample");
    EXPECT_EQ(g.Rows(1).mid(1, 8), QStringList({"1", "1", "Sample", "", "", "1.00", "1.00", "1"}));
    EXPECT_TRUE(w.Sequence().SeqModified);
    e.ChooseType(2, "Cal");
    EXPECT_EQ(g.Cells(1, 2), "2");
    // Typed positions stay as typed (no tray); proposals count on from them.
    struct Case {
        QString above, type, want;
    };
    const Case cases[] = {{"M", "Cal", "M"}, {"4,5", "Cal", "6"}, {"298", "Blank Sub", "299"}, {"7", "Sample", "2"}};
    for (const Case& c : cases) {
        g.setCells(1, 2, c.above);
        e.SetEditText(1, 2, c.above);
        EXPECT_EQ(g.Cells(1, 2), c.above);
        EXPECT_EQ(e.ProposePosition(3, c.type), c.want) << c.above.toStdString() << " " << c.type.toStdString();
    }
    g.setCells(1, 2, "2");
    // The type list starts with an empty item, which empties the row.
    EXPECT_EQ(e.SelectCell(3, 3).items.value(0), QString());
    EXPECT_EQ(w.sgrEditor1->SampleTypesList()->itemText(0), QString());
    e.ChooseType(3, "Sample");
    e.ChooseType(3, "");
    EXPECT_EQ(g.Rows(3).mid(3), QStringList(8, QString()));
    // Row 4 cannot be selected while row 3 has no type.
    EXPECT_FALSE(e.SelectCell(1, 4).allowed);
    // What each cell takes: numbers where the row holds numbers, "M" or digits in
    // the position, nothing typed into the dilution factor.
    struct Key {
        int col, row;
        QChar key;
        bool accept;
    };
    const Key keys[] = {{1, 2, 'm', false /* replaced by "M" */}, {1, 2, ',', false}, {1, 2, '7', true},
                        {2, 2, 'x', false}, {2, 2, '3', true},  {4, 2, 'a', false}, {4, 2, '5', true},
                        {6, 1, 'a', false}, {6, 1, '2', true},  {8, 1, '2', false}};
    for (const Key& k : keys) {
        const SeqKey r = e.KeyPress(k.col, k.row, k.key, g.Cells(k.col, k.row));
        EXPECT_EQ(r.accept, k.accept) << k.col << " " << QString(k.key).toStdString();
    }
    e.KeyPressed = SeqInput::MouseDown; // a click ends typing: messages show again
    // A mass of 0 is refused with a message and holds the user at the cell.
    g.setCells(6, 1, "0");
    e.SetEditText(6, 1, "0");
    EXPECT_TRUE(e.Editing);
    EXPECT_TRUE(g.Cells(8, 1).isEmpty());
    ASSERT_FALSE(dialogs.shown.isEmpty());
    EXPECT_TRUE(dialogs.shown.last().text.startsWith(strcMessage39));
    g.setCells(6, 1, "2");
    e.SetEditText(6, 1, "2");
    EXPECT_FALSE(e.Editing);
    EXPECT_EQ(g.Cells(8, 1), "0.5");
    // Row operations mark the sequence.
    w.Sequence().SeqModified = false;
    ASSERT_TRUE(e.InsertRow(1));
    EXPECT_TRUE(w.Sequence().SeqModified);
    EXPECT_EQ(g.Cells(3, 2), "Sample");
    // Renumbering counts on past any tray; a QC row answered No keeps its position.
    for (int r = 1; r <= 4; ++r)
        g.setRows(r, {QString::number(r), QString::number(r), "1", r == 3 ? "QC" : "Blank Sub"});
    dialogs.inputs.enqueue("298");
    dialogs.answers.enqueue(MsgResult::No);
    ASSERT_TRUE(e.RenumberPositions(1));
    EXPECT_EQ(g.Cells(1, 1), "298");
    EXPECT_EQ(g.Cells(1, 2), "299");
    EXPECT_EQ(g.Cells(1, 3), "3");
    EXPECT_EQ(g.Cells(1, 4), "300");
    dialogs.inputs.enqueue("299");
    dialogs.answers.enqueue(MsgResult::Yes);
    ASSERT_TRUE(e.RenumberPositions(1));
    EXPECT_EQ(g.Cells(1, 4), "302");
    // Rows travel as clipboard text: copied, cut and pasted back as new rows.
    const QString two = e.CopyRows(1, 2);
    EXPECT_EQ(two.count("\r\n"), 2);
    w.Sequence().SeqModified = false;
    ASSERT_TRUE(e.CutRows(1, 2));
    EXPECT_TRUE(w.Sequence().SeqModified);
    EXPECT_EQ(g.Cells(1, 1), "301");
    EXPECT_EQ(e.PasteRows(two, 2), 2);
    EXPECT_EQ(g.Rows(2).mid(1), QStringList({"299", "1", "Blank Sub", "", "", "", "", "", "", ""}));
    EXPECT_EQ(g.Cells(1, 4), "302");
    EXPECT_EQ(g.Cells(0, 4), "4"); // line numbers follow
    // Multi-add writes numbers for positions, counting on past any tray.
    const int before = e.LastUsedRow();
    MultiAddOptions o;
    o.Samples = 3;
    o.StartPos = 299;
    o.AutoCal = true;
    ASSERT_TRUE(MultiAddRows(e, o));
    QStringList positions;
    for (int r = before + 1; r <= e.LastUsedRow(); ++r)
        positions << g.Cells(1, r);
    EXPECT_EQ(positions, QStringList({"1", "2", "3", "299", "300", "301"}));
    // A full grid grows for the block; no row is written over.
    const int full = g.RowCount() - 1;
    for (int r = 1; r <= full; ++r)
        if (g.Cells(3, r).isEmpty())
            g.setRows(r, {QString::number(r), QString::number(r), "1", "Blank Sub"});
    const QStringList lastRow = g.Rows(full);
    o.AutoCal = false;
    o.Samples = 2;
    ASSERT_TRUE(MultiAddRows(e, o));
    EXPECT_EQ(g.Rows(full), lastRow);
    EXPECT_EQ(g.Cells(3, full + 1), "Sample");
    EXPECT_EQ(g.Cells(3, full + 2), "Sample");
    // Selecting the last row adds two rows.
    const int rows = g.RowCount();
    for (int r = 1; r < rows; ++r)
        g.setCells(3, r, "Blank Sub");
    e.SelectCell(1, rows - 1);
    EXPECT_EQ(g.RowCount(), rows + 2);
}

// Mouse and keys on the real grid: the type list over the cell, then typing a mass.
TEST_F(Editor, UserFillsARowWithTheMouseAndKeys) {
    TfrmEditor& w = start();
    SequenceGrid& grid = *w.sgrEditor1;
    auto click = [&](int col, int row) { EditorTest::click(grid, col, row); };
    click(3, 1);
    QComboBox* types = grid.SampleTypesList();
    ASSERT_TRUE(types->isVisible());
    EXPECT_EQ(types->itemText(0), QString());
    const QString out = qEnvironmentVariable("TAV_GRAB_DIR");
    if (!out.isEmpty())
        w.grab().save(out + "/editor_sequence_typelist.png");
    types->activated(types->findText("Sample"));
    const TStringTable& g = w.Sequence().Grid;
    EXPECT_EQ(g.Rows(1).mid(1, 8), QStringList({"1", "1", "Sample", "", "", "1.00", "1.00", "1"}));
    EXPECT_TRUE(w.Sequence().SeqModified);
    click(3, 2);
    types->activated(types->findText("Blank Sub"));
    EXPECT_EQ(g.Cells(1, 2), "2");
    // Row 4 stays out of reach while row 3 has no type.
    click(1, 4);
    EXPECT_NE(grid.currentIndex().row(), 3);
}

TEST_F(Editor, NewCalibrationAppendsStandardRows) {
    TfrmEditor& w = start();
    TStringTable& g = w.Sequence().Grid;
    g.setRows(1, {"1", "1", "1", "Blank Sub"});
    bool shown = false;
    // The modal dialog is answered as soon as it is up.
    QTimer::singleShot(0, &w, [&] {
        auto* dlg = qobject_cast<TfrmNewCalibration*>(QApplication::activeModalWidget());
        shown = dlg != nullptr;
        if (dlg)
            dlg->BitBtn1Click();
    });
    w.tbnNewCalibration->trigger();
    EXPECT_TRUE(shown);
    EXPECT_EQ(g.Cells(3, 2), "Cal");
    EXPECT_FALSE(g.Cells(1, 2).isEmpty());
    EXPECT_TRUE(w.Sequence().SeqModified);
}

TEST_F(Editor, SequenceSaveAndLoadSizes) {
    TfrmEditor& w = start();
    TStringTable& g = w.Sequence().Grid;
    g.setRows(1, {"1", "1", "1", "Cal", "0.00"});
    g.setRows(2, {"2", "2", "1", "Blank Wash", "", "", "1", "10", "10"});
    g.setRows(3, {"3", "3", "1", "Sample", "S1", "id", "1", "10", "10"});
    g.setRows(4, {"4", "4", "1", "Blank Sub"});
    g.setRows(5, {"5", "", "1", "Blank Sub"}); // no position: the file ends before it
    w.Sequence().SeqModified = true;
    dialogs.fileNames.enqueue(dir.file("Sequences/s.sqf"));
    ASSERT_TRUE(w.SaveSequence(false));
    EXPECT_EQ(QFileInfo(dir.file("Sequences/s.sqf")).size(), 11 + 3 * 88);
    // 60 records load into 61 rows.
    g.setRowCount(61);
    for (int r = 1; r <= 60; ++r)
        g.setRows(r, {QString::number(r), QString::number(r), "1", "Blank Sub"});
    dialogs.fileNames.enqueue(dir.file("Sequences/big.sqf"));
    ASSERT_TRUE(w.SaveSequence(false));
    EXPECT_EQ(QFileInfo(dir.file("Sequences/big.sqf")).size(), 11 + 60 * 88);
    w.Sequence().SeqModified = true;
    dialogs.answers.enqueue(MsgResult::No);
    ASSERT_TRUE(w.NewSequence());
    EXPECT_TRUE(g.Cells(1, 1).isEmpty());
    g.setRowCount(51);
    dialogs.fileNames.enqueue(dir.file("Sequences/big.sqf"));
    w.ActionLoadExecute();
    EXPECT_EQ(g.RowCount(), 61);
    EXPECT_EQ(g.Cells(1, 60), "60");
    EXPECT_EQ(w.Sequence().CurrentSeqFile, dir.file("Sequences/big.sqf"));
    EXPECT_FALSE(w.Sequence().SeqModified);
    // An older sequence file is converted in place before it is read.
    TSequenceRec_Ver2 old;
    old.SamplerPos = "7";
    old.NumRuns = 2;
    old.RunType = "Sample";
    old.RunName = "Old";
    old.Mass = 1;
    old.Volume = 10;
    old.DilutionFct = 10;
    old.Mass2 = 0.5f;
    old.Volume2 = 5;
    dir.write("Sequences/old.sqf", QByteArray("\x08Version2\0\0", 11) + recordToBytes(old));
    dialogs.fileNames.enqueue(dir.file("Sequences/old.sqf"));
    w.ActionLoadExecute();
    EXPECT_EQ(g.Rows(1).mid(1, 10), QStringList({"7", "2", "Sample", "Old", "", "1", "10", "10", "0.5", "5"}));
    EXPECT_EQ(dir.read("Sequences/old.sqf").left(11), QByteArray("\x08Version3\0\0", 11));
    EXPECT_EQ(dir.read("Sequences/old.sqf").size(), 11 + 88);
}

// Every action the check dialog writes is read back whole after the editor's
// Save and Load, though one with a retry is longer than the file's field.
TEST_F(Editor, EveryCheckActionSurvivesSaveAndLoad) {
    TfrmEditor& w = start();
    TStringTable& g = w.Sequence().Grid;
    const QStringList actions = test::CheckActionForms();
    g.setRowCount(int(actions.size()) + 1);
    for (int i = 0; i < actions.size(); ++i)
        g.setRows(i + 1, {QString::number(i + 1), QString::number(i + 1), "1", test::CheckRowTypeFor(i), "Q",
                          actions[i], "0.9", "1.1"});
    w.Sequence().SeqModified = true;
    dialogs.fileNames.enqueue(dir.file("Sequences/checks.sqf"));
    ASSERT_TRUE(w.SaveSequence(false));
    EXPECT_EQ(QFileInfo(dir.file("Sequences/checks.sqf")).size(), 11 + actions.size() * 88);
    ASSERT_TRUE(w.NewSequence());
    EXPECT_TRUE(g.Cells(5, 1).isEmpty());
    dialogs.fileNames.enqueue(dir.file("Sequences/checks.sqf"));
    w.ActionLoadExecute();
    for (int i = 0; i < actions.size(); ++i)
        EXPECT_EQ(g.Cells(5, i + 1), actions[i]) << i + 1;
}

// A file whose check actions an older version cut loads whole; its cut rows, a
// whole one that fills the field (possibly cut), and a check row whose ID is no
// action, are named in one message. Saved, the file names the possibly cut row
// no more.
TEST_F(Editor, CutCheckActionsOfAnOlderSequenceAreNamedOnLoad) {
    TfrmEditor& w = start();
    dir.write("Sequences/old.sqf", test::SequenceWithCutActions());
    dialogs.shown.clear();
    dialogs.fileNames.enqueue(dir.file("Sequences/old.sqf"));
    w.ActionLoadExecute();
    TStringTable& g = w.Sequence().Grid;
    EXPECT_EQ(g.Cells(5, 4), "R1 + Repeat from: 12");
    EXPECT_EQ(g.Cells(3, 5), "QC");
    QStringList named;
    for (const auto& s : dialogs.shown)
        if (s.text.contains("check actions"))
            named << s.text;
    ASSERT_EQ(named.size(), 1) << dialogs.texts().join(" | ").toStdString();
    EXPECT_TRUE(named[0].contains(dir.file("Sequences/old.sqf")));
    EXPECT_TRUE(named[0].endsWith(test::CutActionsNamed)) << named[0].toStdString();
    EXPECT_TRUE(named[0].contains(test::CutActionsCut)) << named[0].toStdString();
    EXPECT_TRUE(named[0].contains(test::CutActionsPossiblyCut)) << named[0].toStdString();

    // Saved in the current layout and loaded again: the possibly cut row is checked.
    w.ActionSaveExecute(true);
    dialogs.shown.clear();
    dialogs.fileNames.enqueue(dir.file("Sequences/old.sqf"));
    w.ActionLoadExecute();
    EXPECT_EQ(g.Cells(5, 4), "R1 + Repeat from: 12");
    named.clear();
    for (const auto& s : dialogs.shown)
        if (s.text.contains("check actions"))
            named << s.text;
    ASSERT_EQ(named.size(), 1) << dialogs.texts().join(" | ").toStdString();
    EXPECT_TRUE(named[0].contains(test::CutActionsCut)) << named[0].toStdString();
    EXPECT_FALSE(named[0].contains("Row 4")) << named[0].toStdString();
}

// ---------------------------------------------------------------- method

TEST_F(Editor, MethodSaveAppendsToTheLoadedFileAndEveryControlMarks) {
    TfrmEditor& w = start();
    w.ShowPage(epMethod);
    TMethodPageState& m = w.Method();
    m.ebxMthTitle.text = "..\\x";
    dialogs.fileNames.enqueue(dir.file("Methods/Copper.mef"));
    ASSERT_TRUE(w.SaveMethod(false));
    EXPECT_EQ(TMethodFiles::EntryCount(dir.file("Methods/Copper.mef")), 1);
    EXPECT_EQ(m.cbxMthLibrary.text(), "<None>");
    // Save: a second entry in the same file, whatever the title says.
    ASSERT_TRUE(w.SaveMethod(true));
    EXPECT_EQ(TMethodFiles::EntryCount(dir.file("Methods/Copper.mef")), 2);
    EXPECT_EQ(m.cbxMthLibrary.items, QStringList({"1", "2"}));
    EXPECT_FALSE(QFile::exists(dir.file("x.mef")));
    EXPECT_FALSE(m.MthModified);
    // A control other than the title marks the method.
    auto* filter = qobject_cast<QComboBox*>(w.MethodPage->control("cbxMthGain"));
    ASSERT_NE(filter, nullptr);
    filter->activated(1);
    EXPECT_TRUE(m.MthModified);
    // Loading shows the newest entry with its history.
    w.executeMethodSelection = [&](QString& file, int) {
        file = dir.file("Methods/Copper.mef");
        return true;
    };
    w.ActionLoadExecute();
    EXPECT_EQ(m.cbxMthLibrary.text(), "2");
    EXPECT_FALSE(m.MthModified);
    // Save As: a new file of one entry, the history back to "<None>"; the library
    // holds one entry per file.
    dialogs.fileNames.enqueue(dir.file("Methods/Zinc.mef"));
    w.tbnSaveAs->trigger();
    EXPECT_EQ(TMethodFiles::EntryCount(dir.file("Methods/Zinc.mef")), 1);
    EXPECT_EQ(m.cbxMthLibrary.items, QStringList({"<None>"}));
    EXPECT_EQ(m.CurrentMthFile, dir.file("Methods/Zinc.mef"));
    EXPECT_EQ(TMethodFiles::ReadLibrary().size(), 2);
}

TEST_F(Editor, MethodLampNotesAndRefusedSave) {
    dir.write("Tavorine.ini", "[Setup1]\r\nHeatMax=9\r\n");
    TfrmEditor& w = start();
    w.ShowPage(epMethod);
    TMethodPageState& m = w.Method();
    auto* type = qobject_cast<QComboBox*>(w.MethodPage->control("cbxMthType"));
    type->activated(2); // Corvath: the heat time follows [Setup1] HeatMax
    EXPECT_EQ(m.speHeatTime.maxValue, 9);
    type->activated(1); // Brandolin: the lamp bars
    struct Lamp {
        int element;
        int primary, boost;
    };
    const Lamp lamps[] = {{0, 176, 149}, {1, 128, 107}, {2, 112, 64}, {3, 96, 75}, {4, 77, 43}, {5, 128, 85}};
    for (const Lamp& l : lamps) {
        m.ElementClicked(l.element);
        EXPECT_EQ(m.tbrPrimary.position, l.primary) << l.element;
        EXPECT_EQ(m.tbrBoost.position, l.boost) << l.element;
    }
    m.ElementClicked(1);
    EXPECT_EQ(TMethodPageState::LampCurrentText(128, 40), "20.0 ma");
    EXPECT_EQ(TMethodPageState::LampCurrentText(107, 60), "25.1 ma");
    m.memMthNotes = "first line\nsecond";
    dialogs.fileNames.enqueue(dir.file("Methods/Notes.mef"));
    ASSERT_TRUE(w.SaveMethod(false));
    const QByteArray saved = dir.read("Methods/Notes.mef");
    // A blank peak height that is no number refuses the save and leaves the file.
    m.ebxBlankPkHt.text = "x";
    m.UserEdited();
    EXPECT_FALSE(w.SaveMethod(true));
    EXPECT_EQ(dir.read("Methods/Notes.mef"), saved);
    EXPECT_TRUE(m.MthModified);
    // Closing: Yes, the save refused again: the window stays.
    dialogs.answers.enqueue(MsgResult::Yes);
    EXPECT_FALSE(w.close());
    EXPECT_EQ(dir.read("Methods/Notes.mef"), saved);
    m.ebxBlankPkHt.text = "1.00";
    m.memMthNotes.clear();
    w.executeMethodSelection = [&](QString& file, int) {
        file = dir.file("Methods/Notes.mef");
        return true;
    };
    w.ActionLoadExecute();
    EXPECT_EQ(m.memMthNotes, "first line\nsecond");
    EXPECT_EQ(m.tbrBoost.position, 107);
}

TEST_F(Editor, MethodTypeChoosesTheGroupsAndStoresBoost) {
    TfrmEditor& w = start();
    w.ShowPage(epMethod);
    auto* type = qobject_cast<QComboBox*>(w.MethodPage->control("cbxMthType"));
    ASSERT_NE(type, nullptr);
    struct Case {
        int index;
        bool lamp, corvath, orlak;
        int heatMax;
    };
    const Case cases[] = {{0, false, false, false, -1}, {1, true, false, false, -1}, {2, false, true, false, 4},
                          {3, false, false, false, -1}, {4, false, true, true, 20}};
    TMethodPageState& m = w.Method();
    for (const Case& c : cases) {
        type->activated(c.index);
        EXPECT_EQ(m.gbxLampSetting.visible, c.lamp) << c.index;
        EXPECT_EQ(m.gbxCorvath.visible, c.corvath) << c.index;
        EXPECT_EQ(m.gbxOrlak.visible, c.orlak) << c.index;
        if (c.heatMax > 0)
            EXPECT_EQ(m.speHeatTime.maxValue, c.heatMax) << c.index;
    }
    // Boost: stored × 60 / 40.
    type->activated(1);
    m.tbrBoost.setPosition(120);
    dialogs.fileNames.enqueue(dir.file("Methods/Boost.mef"));
    ASSERT_TRUE(w.SaveMethod(false));
    const TMethodCalRec rec = TMethodFiles::ReadNewestEntry(dir.file("Methods/Boost.mef"));
    EXPECT_EQ(int(rec.mMethod.MthLampCurrent.BoostC), 180);
    EXPECT_EQ(int(rec.mCalPoints.NumPoints), 0);
}

} // namespace

namespace {

// Print and preview of the sequence, method and QC pages go through the reports;
// the PDF each would print is read back as text.
TEST_F(Editor, PrintCommandsPrintThePageShown) {
    TfrmEditor& w = start();
    QStringList errors, printed, previewed, texts;
    bool printer = true;
    auto pdfText = [&](report::Report& r) { texts << printedText(r, QString("print%1.pdf").arg(texts.size())); };
    w.Reports.printerAvailable = [&] { return printer; };
    w.Reports.showError = [&](const QString& t) { errors << t; };
    w.Reports.print = [&](report::Report& r) {
        printed << r.Title;
        pdfText(r);
        return true;
    };
    w.Reports.preview = [&](report::Report& r) {
        r.Prepare();
        previewed << r.Title;
        EXPECT_TRUE(w.tbnPreviewSequence->isChecked()); // the button stays down meanwhile
    };

    w.Sequence().Grid.setRows(1, {"1", "7", "2", "Sample", "River", "A1", "1.00", "1.00", "1"});
    w.sgrEditor1->Refresh();
    w.ShowPage(epSequence);
    w.tbnPrintSequence->trigger();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains("Analysis Sequence Report")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("7 2 Sample River A1 1.00 1.00 1")) << texts[0].toStdString();
    // The editor's form names no instrument, sampler or tray.
    EXPECT_TRUE(texts[0].contains("Instrument Type Tavorine AutoSampler Type Tray Type")) << texts[0].toStdString();
    w.tbnPreviewSequence->trigger();
    EXPECT_EQ(previewed, QStringList{"Analysis Sequence Report"});
    EXPECT_FALSE(w.tbnPreviewSequence->isChecked());
    EXPECT_FALSE(w.tbnPreviewSequence->isCheckable());

    w.ShowPage(epMethod);
    w.tbnPrintSequence->trigger();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[1].contains("Method Set-up Report:")) << texts[1].toStdString();

    // Both buttons print the QC definitions directly.
    w.QualityChecks().sgrQualityCheck.setCells(0, 1, "QC");
    w.QualityChecks().sgrQualityCheck.setCells(1, 1, "Check10");
    w.ShowPage(epQcDefinitions);
    EXPECT_FALSE(w.tbnPreviewSequence->isEnabled());
    w.ActionPrintExecute(true);
    ASSERT_EQ(texts.size(), 3);
    EXPECT_TRUE(texts[2].contains("Quality Check and Reslope Definitions")) << texts[2].toStdString();
    EXPECT_TRUE(texts[2].contains("Check10")) << texts[2].toStdString();
    EXPECT_EQ(previewed.size(), 1);

    // Without a printer: the message and nothing printed; a preview still goes out.
    printer = false;
    w.ShowPage(epSequence);
    w.tbnPrintSequence->trigger();
    EXPECT_EQ(errors, QStringList{report::NoPrinterMessage()});
    EXPECT_EQ(printed.size(), 3);
    w.tbnPreviewSequence->trigger();
    EXPECT_EQ(previewed.size(), 2);
    EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).absolutePath());
    EXPECT_FALSE(QApplication::overrideCursor());
}

// Pictures of each page for looking at (TAV_GRAB_DIR names the folder).
TEST_F(Editor, GrabPages) {
    const QString out = qEnvironmentVariable("TAV_GRAB_DIR");
    if (out.isEmpty())
        GTEST_SKIP() << "TAV_GRAB_DIR not set";
    WriteCheckFile(dir.file("Checks/HighStd.ckf"), check("QC", "High standard", true, 3));
    WriteCheckFile(dir.file("Checks/Dup.ckf"), check("RPD", "Dup"));
    WriteCheckFile(dir.file("Checks/Spike.ckf"), check("PR", "2.5"));
    TfrmEditor& w = start();
    w.resize(1280, 760);
    w.Sequence().Grid.setRows(1, {"1", "1", "1", "Cal", "0.00"});
    w.Sequence().Grid.setRows(2, {"2", "2", "1", "Cal", "1.5"});
    w.Sequence().Grid.setRows(3, {"3", "3", "2", "Sample", "River A", "id7", "1.00", "10.0", "10"});
    w.sgrEditor1->Refresh();
    w.ShowPage(epQcDefinitions);
    w.ActionLoadExecute();
    for (int p = 0; p < kEditorPageCount; ++p) {
        w.ShowPage(p);
        tavtest::spinFor(50);
        w.grab().save(out + QString("/editor_page%1.png").arg(p));
    }
    w.ShowPage(epMethod);
    auto* type = qobject_cast<QComboBox*>(w.MethodPage->control("cbxMthType"));
    for (int t : {1, 4}) {
        type->activated(t);
        tavtest::spinFor(50);
        w.grab().save(out + QString("/editor_method_type%1.png").arg(t));
    }
}

} // namespace
