#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "common/Spin.h"
#include "editor/EditorFixture.h"
#include "review/ResultsGrid.h"
#include "platform/Globals.h"
#include "platform/IniFile.h"
#include "platform/NumText.h"
#include "platform/QtDialogs.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"
#include "platform/Texts.h"
#include "review/ResultReview.h"
#include "review/details/ResultDetailsDialog.h"
#include "review/dilution/DilutionRecalcDialog.h"
#include "review/report/Report.h"
#include "review/report/ReportOutput.h"
#include "treegrid/grid/TreeCustomGrid.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QFontMetrics>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace tav;

namespace {

class EditorResults : public test::EditorTest {
protected:
    // A compressed result file of two samples, the first with one replicate; no work copy left.
    void makeResultFile(const QString& name, const QStringList& names = {"River", "River", "Lake"},
                        bool keepWork = false) {
        TCalibrationRec cal;
        cal.CalUnit = 1;
        auto put = [](const QString& sample, double conc, int node) {
            TTreeItem it = row(sample, conc);
            it.Attribute2 = "2";
            return std::pair(it, node);
        };
        writeResultFile(name, {put(names[0], 1.25, 0), put(names[1], 1.3, 1), put(names[2], 2.5, 0)}, cal,
                        std::vector<TPlotData>(10), keepWork);
    }
    // The open file through the Export button, ';' between fields: its lines.
    QStringList exportLines(TfrmEditor& w) {
        const QString out = dir.file("export.txt");
        w.Review().executeExportDialog = [out](QString& path, int& index, QChar& delimiter) {
            path = out;
            index = 1;
            delimiter = ';';
            return true;
        };
        w.tbnExport->trigger();
        return QString::fromLatin1(bytes(out)).split('\n', Qt::SkipEmptyParts);
    }
};

// A file the acquisition program has open is refused; another opens beside it,
// is listed once however often it is opened, and saves with its backup.
TEST_F(EditorResults, OpensBesideTavorineAndSavesWithBackup) {
    const QString a = res("a.rsf"), b = res("b.rsf");
    makeResultFile(a);
    makeResultFile(b);
    {
        IniFile ini(dir.file("Recentfiles.ini"));
        ini.WriteString("ActiveFiles", "Tavorine2", b.toUpper());
        ini.UpdateFile();
    }
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    EXPECT_TRUE(w.tbnExport->isEnabled());

    dialogs.fileNames.enqueue(b);
    w.tbnLoadSequence->trigger();
    EXPECT_TRUE(dialogs.texts().contains(strcMessage19)) << dialogs.texts().join('|').toStdString();
    EXPECT_EQ(active("Editor"), "");
    EXPECT_TRUE(w.Results().CurrentResFile.isEmpty());
    EXPECT_EQ(w.Results().Tree().CountNodes(), 1);
    EXPECT_FALSE(QFile::exists(WorkCopyName(b)));

    for (int i = 0; i < 2; ++i) {
        dialogs.fileNames.enqueue(a);
        w.tbnLoadSequence->trigger();
    }
    EXPECT_EQ(w.Results().CurrentResFile, a);
    EXPECT_EQ(active("Editor"), a);
    const IniFile ini(dir.file("Recentfiles.ini"));
    EXPECT_EQ(ini.ReadString("Editor", "file1", ""), a);
    EXPECT_FALSE(ini.ValueExists("Editor", "file2"));
    EXPECT_EQ(w.Results().Tree().CountNodes(), 4); // root, two samples, one replicate
    EXPECT_EQ(w.windowTitle(), "editor - " + a);
    w.resize(1200, 500);
    w.grab().save("/tmp/editor_results_page.png");

    // Save: the result file holds the work copy, the backup the same.
    w.Results().ResModified = true;
    w.tbnSaveSequence->trigger();
    EXPECT_FALSE(w.Results().ResModified);
    const QByteArray work = bytes(WorkCopyName(a));
    ASSERT_FALSE(work.isEmpty());
    EXPECT_EQ(expand(a), work);
    EXPECT_EQ(expand(BackupName(a)), work);

    // Save As over the file the acquisition program has open: refused, nothing of it touched.
    const QByteArray bBefore = bytes(b);
    dialogs.fileNames.enqueue(b);
    w.tbnSaveAs->trigger();
    EXPECT_EQ(bytes(b), bBefore);
    EXPECT_EQ(w.Results().CurrentResFile, a);

    // New: an empty, unchanged page that names no file in the registry.
    w.Results().ResModified = true;
    dialogs.answers.enqueue(MsgResult::No);
    w.tbnNewSequence->trigger();
    EXPECT_FALSE(w.Results().ResModified);
    EXPECT_TRUE(w.Results().CurrentResFile.isEmpty());
    EXPECT_EQ(active("Editor"), "");
    EXPECT_EQ(w.Results().Tree().CountNodes(), 1);
}

// Save As in the same folder continues on the new name and registers it; a backup
// opened from the backup folder saves without copying itself onto itself.
TEST_F(EditorResults, SaveAsRenamesAndABackupSavesInPlace) {
    const QString a = res("a.rsf");
    makeResultFile(a);
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    ASSERT_TRUE(w.LoadResults(a));
    const QString c = res("c.rsf");
    dialogs.fileNames.enqueue(c);
    w.tbnSaveAs->trigger();
    EXPECT_EQ(w.Results().CurrentResFile, c);
    EXPECT_EQ(active("Editor"), c);
    EXPECT_TRUE(QFile::exists(WorkCopyName(c)));
    EXPECT_FALSE(QFile::exists(WorkCopyName(a)));
    EXPECT_EQ(expand(c), bytes(WorkCopyName(c)));

    // Into another folder: a copy; the page stays on c and a work copy left beside
    // the target goes, so that opening the copy expands what was saved.
    QDir(dir.path()).mkpath("Other");
    const QString other = dir.file("Other/d.rsf");
    makeResultFile(other, {"Stale", "Stale", "Stale"}, true);
    ASSERT_TRUE(QFile::exists(WorkCopyName(other)));
    w.Results().ResModified = true;
    dialogs.fileNames.enqueue(other);
    w.tbnSaveAs->trigger();
    EXPECT_EQ(w.Results().CurrentResFile, c);
    EXPECT_TRUE(w.Results().ResModified);
    EXPECT_FALSE(QFile::exists(WorkCopyName(other)));
    EXPECT_EQ(expand(other), bytes(WorkCopyName(c)));
    EXPECT_EQ(active("Editor"), c);

    // Saved under its new name, it has its own backup.
    w.tbnSaveSequence->trigger();
    // A backup of c, opened and saved where it lies.
    const QString bak = BackupName(c);
    ASSERT_TRUE(QFile::exists(bak));
    ASSERT_TRUE(w.LoadResults(bak));
    EXPECT_EQ(w.Results().Tree().CountNodes(), 4);
    w.Results().ResModified = true;
    w.tbnSaveSequence->trigger();
    EXPECT_FALSE(w.Results().ResModified);
    EXPECT_EQ(expand(bak), bytes(WorkCopyName(bak)));
    EXPECT_TRUE(dialogs.texts().filter("Error").isEmpty()) << dialogs.texts().join('|').toStdString();
}

// The review dialogs of the acquisition window work on the editor's file: the
// details of a row and the export of every row.
TEST_F(EditorResults, DetailsAndExportOfTheOpenFile) {
    const QString a = res("a.rsf");
    makeResultFile(a);
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    ASSERT_TRUE(w.LoadResults(a));
    w.tdgResults1->SetRow(2);
    w.Review().tdgResultsDblClick();
    ASSERT_TRUE(w.Review().details());
    w.Review().details()->grab().save("/tmp/editor_results_details.png");

    const QStringList lines = exportLines(w);
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[1].contains("River")) << lines[1].toStdString();
    EXPECT_TRUE(lines[3].contains("Lake")) << lines[3].toStdString();
}

// Without an export folder in the settings the Export button proposes the data
// folder, under the result file's name.
TEST_F(EditorResults, ExportProposesTheDataFolder) {
    const QString a = res("a.rsf");
    makeResultFile(a);
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    ASSERT_TRUE(w.LoadResults(a));
    QString proposed;
    w.Review().executeExportDialog = [&](QString& path, int&, QChar&) {
        proposed = path;
        return false;
    };
    w.tbnExport->trigger();
    EXPECT_EQ(proposed, dir.path() + "/a.txt");
    EXPECT_EQ(w.ExportPath, dir.path() + "/");
}

// A result marked "Run Aborted" shows the whole mark in the editor's grid too.
TEST_F(EditorResults, RunAbortedShowsWhole) {
    const QString a = res("aborted.rsf");
    TTreeItem it = row("River", 1.25);
    it.Attribute10 = strctRunAborted;
    writeResultFile(a, {{it, 0}}, TCalibrationRec(), std::vector<TPlotData>(10));
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    ASSERT_TRUE(w.LoadResults(a));
    TTreeDrawGrid& g = *w.tdgResults1;
    int col = -1;
    for (int c = 0; c < g.ColCount(); ++c)
        if (g.GetAttributeNumFromColumn(c) == kMessageAttribute)
            col = c;
    ASSERT_GE(col, 0);
    EXPECT_GE(g.ColWidths(col), QFontMetrics(g.font()).horizontalAdvance("Run Aborted") + 3);
    g.SetLeftCol(std::max(g.FixedCols(), col - 3));
    QApplication::processEvents();
    if (const QString shots = qEnvironmentVariable("TAV_GRAB_DIR"); !shots.isEmpty())
        w.grab().save(shots + "/editor_results_run_aborted.png");
}

// A work copy left behind that differs from its file is used only when the user
// keeps it; otherwise the file is expanded afresh (Cancel leaves both alone).
TEST_F(EditorResults, LeftWorkCopyIsUsedOnlyWhenKept) {
    const QString a = res("a.rsf"), z = res("z.rsf");
    makeResultFile(a);
    const QByteArray stored = expand(a);
    makeResultFile(z, {"Old", "Old", "Old"}, true);
    const QByteArray left = bytes(WorkCopyName(z));
    ASSERT_NE(left, stored);
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    const struct {
        MsgResult answer;
        bool loaded;
        QByteArray work;
        bool modified;
    } cases[] = {{MsgResult::Cancel, false, left, false},
                 {MsgResult::Yes, true, left, true},
                 {MsgResult::No, true, stored, false}};
    for (const auto& c : cases) {
        w.Results().ResModified = false; // no question about the one shown
        w.ActionNewExecute();
        QFile::remove(WorkCopyName(a));
        ASSERT_TRUE(QFile::copy(WorkCopyName(z), WorkCopyName(a)));
        dialogs.answers.enqueue(c.answer);
        EXPECT_EQ(w.LoadResults(a), c.loaded) << int(c.answer);
        EXPECT_EQ(bytes(WorkCopyName(a)), c.work) << int(c.answer);
        EXPECT_EQ(w.Results().ResModified, c.modified) << int(c.answer);
        EXPECT_EQ(expand(a), stored); // the file itself is never touched
    }
    // Return keeps it: No would discard the unsaved results. The real box shows
    // Yes as its default (TAV_GRAB_DIR keeps its picture).
    {
        w.Results().ResModified = false;
        w.ActionNewExecute();
        QFile::remove(WorkCopyName(a));
        ASSERT_TRUE(QFile::copy(WorkCopyName(z), WorkCopyName(a)));
        QtDialogs real;
        Dialogs::setCurrent(&real);
        QString defaultText;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (box->defaultButton())
                defaultText = box->defaultButton()->text();
            if (const QString shots = qEnvironmentVariable("TAV_GRAB_DIR"); !shots.isEmpty())
                box->grab().save(shots + "/editor_work_copy_differs.png");
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(box->focusWidget() ? box->focusWidget() : box, &press);
        });
        EXPECT_TRUE(w.LoadResults(a));
        Dialogs::setCurrent(&dialogs);
        EXPECT_TRUE(defaultText.contains("Yes")) << defaultText.toStdString();
        EXPECT_EQ(bytes(WorkCopyName(a)), left);
        EXPECT_TRUE(w.Results().ResModified);
    }
    // A work copy that holds what its file holds is used without a question.
    const int boxes = dialogs.shown.size();
    w.Results().ResModified = false;
    w.ActionNewExecute();
    {
        QFile work(WorkCopyName(a));
        ASSERT_TRUE(work.open(QIODevice::WriteOnly | QIODevice::Truncate));
        work.write(stored);
    }
    EXPECT_TRUE(w.LoadResults(a));
    EXPECT_EQ(dialogs.shown.size(), boxes);
}

// A work copy left with fewer rows than its file: Load says what each holds and
// Enter opens the file as stored, the copy kept beside; Yes keeps the copy only once
// the saved file is kept beside. Then New (its save question answered by Enter).
TEST_F(EditorResults, AShorterLeftCopyNeverCostsASavedRow) {
    const QString a = res("a.rsf");
    makeResultFile(a);
    const QByteArray saved = bytes(a), stored = expand(a);
    const QByteArray shorter = stored.left(32 + 2 * TResPointRec::Size);
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "Enter");
        {
            QFile work(WorkCopyName(a));
            ASSERT_TRUE(work.open(QIODevice::WriteOnly | QIODevice::Truncate));
            work.write(shorter);
        }
        dialogs.shown.clear();
        if (yes)
            dialogs.answers.enqueue(MsgResult::Yes);
        ASSERT_TRUE(w.LoadResults(a));
        ASSERT_GE(dialogs.shown.size(), 2);
        EXPECT_TRUE(dialogs.shown[0].text.contains("holds 3 rows as it was last saved; its work copy \"" +
                                                   WorkCopyName(a) + "\" holds 2 rows."))
            << dialogs.shown[0].text.toStdString();
        EXPECT_EQ(dialogs.shown[0].defaultButton, MsgResult::No);
        w.ActionNewExecute();
        if (yes) {
            EXPECT_EQ(expand(a), shorter);
            EXPECT_EQ(bytes(res("a.kept.rsf")), saved);
        } else {
            EXPECT_EQ(bytes(a), saved);
            EXPECT_EQ(bytes(WorkCopyName(a) + ".kept"), shorter);
        }
        QFile::remove(WorkCopyName(a) + ".kept");
        QFile::remove(res("a.kept.rsf"));
        QFile::remove(a);
        QFile f(a);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(saved);
    }
}

// No beside a saved file damaged in its first block: the copy is kept beside, and
// the box says the stored file cannot be opened, never that it is opened.
TEST_F(EditorResults, NoBesideADamagedFileNeverSaysItIsOpened) {
    const QString a = res("a.rsf");
    makeResultFile(a);
    const QByteArray stored = expand(a);
    QByteArray damaged = bytes(a);
    for (int i = 14; i < 20; ++i)
        damaged[i] = char(damaged[i] ^ 0x5A);
    {
        QFile f(a);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(damaged);
        QFile work(WorkCopyName(a));
        ASSERT_TRUE(work.open(QIODevice::WriteOnly | QIODevice::Truncate));
        work.write(stored.left(32 + 2 * TResPointRec::Size));
    }
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    dialogs.answers.enqueue(MsgResult::No);
    w.LoadResults(a);
    const QString texts = dialogs.texts().join(" | ");
    EXPECT_FALSE(texts.contains("is opened as it is stored")) << texts.toStdString();
    EXPECT_TRUE(texts.contains("\"" + a + "\" is damaged and cannot be opened here")) << texts.toStdString();
    // That box is the last: no load is tried after it.
    EXPECT_EQ(dialogs.texts().size(), 1) << texts.toStdString();
    EXPECT_FALSE(texts.contains("Unexpected file format")) << texts.toStdString();
    EXPECT_TRUE(w.Results().CurrentResFile.isEmpty());
    EXPECT_EQ(bytes(a), damaged);
    EXPECT_EQ(bytes(WorkCopyName(a) + ".kept"), stored.left(32 + 2 * TResPointRec::Size));
}

// A save over a work copy another hand cut: nothing saved, the copy kept beside, the
// file closed; the question before New (or Exit) then lets the page go.
TEST_F(EditorResults, ASaveOverACutCopyKeepsTheFileAndLetsThePageGo) {
    const QString a = res("a.rsf");
    makeResultFile(a);
    const QByteArray saved = bytes(a);
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    ASSERT_TRUE(w.LoadResults(a));
    w.Results().ResModified = true;
    ASSERT_TRUE(QFile(WorkCopyName(a)).resize(32 + TResPointRec::Size));
    dialogs.shown.clear();
    w.ActionNewExecute();
    EXPECT_EQ(bytes(a), saved);
    EXPECT_EQ(bytes(WorkCopyName(a) + ".kept").size(), 32 + TResPointRec::Size);
    EXPECT_TRUE(w.Results().CurrentResFile.isEmpty());
    // The editor only read those rows at the open: said so, never that it stored them.
    EXPECT_TRUE(dialogs.texts().join(" | ").contains(
        "holds only 1 row, though it held 3 rows when the program last read or wrote it"))
        << dialogs.texts().join(" | ").toStdString();
    EXPECT_FALSE(dialogs.texts().join(" | ").contains("stored 3")) << dialogs.texts().join(" | ").toStdString();
}

// A save whose compression fails keeps the changed flag and leaves the backup
// alone; the file keeps what it held.
TEST_F(EditorResults, FailedSaveLeavesFileAndBackup) {
    const QString a = res("a.rsf");
    makeResultFile(a);
    const QByteArray before = bytes(a);
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    ASSERT_TRUE(w.LoadResults(a));
    // The save fails: another account's link stands at the result file's name (a
    // work copy removed no longer fails it: the program writes the file it holds).
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to put another account's link at the name";
    ASSERT_TRUE(QFile::rename(a, a + ".kept"));
    ASSERT_EQ(::symlink(QFile::encodeName(a + ".kept").constData(), QFile::encodeName(a).constData()), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(a).constData(), 54321, 54321), 0);
    w.Results().ResModified = true;
    w.tbnSaveSequence->trigger();
    EXPECT_TRUE(w.Results().ResModified);
    EXPECT_FALSE(QFile::exists(BackupName(a)));
    EXPECT_EQ(bytes(a), before);
    EXPECT_FALSE(dialogs.shown.isEmpty());
}

// A floppy's file goes to the working folder: a namesake there is replaced only
// when the user says so, and never when the acquisition program has it open.
TEST_F(EditorResults, FloppyFileAsksBeforeReplacingANamesake) {
    QDir(dir.path()).mkpath("a:");
    const QString floppy = dir.file("a:/f.rsf"), namesake = res("f.rsf");
    makeResultFile(floppy, {"Floppy", "Floppy", "Floppy"});
    makeResultFile(namesake);
    const QByteArray mine = bytes(namesake);
    TfrmEditor& w = start();
    w.ShowPage(epResults);

    dialogs.answers.enqueue(MsgResult::No);
    EXPECT_FALSE(w.LoadResults(floppy));
    EXPECT_TRUE(dialogs.texts().last().contains("exists already")) << dialogs.texts().join('|').toStdString();
    EXPECT_TRUE(w.Results().CurrentResFile.isEmpty());
    EXPECT_EQ(bytes(namesake), mine);

    {
        IniFile ini(dir.file("Recentfiles.ini"));
        ini.WriteString("ActiveFiles", "Tavorine1", namesake);
        ini.UpdateFile();
    }
    const int boxes = dialogs.shown.size();
    EXPECT_FALSE(w.LoadResults(floppy));
    ASSERT_EQ(dialogs.shown.size(), boxes + 1);
    EXPECT_EQ(dialogs.shown.last().text, strcMessage19);
    {
        IniFile ini(dir.file("Recentfiles.ini"));
        ini.WriteString("ActiveFiles", "Tavorine1", "");
        ini.UpdateFile();
    }

    dialogs.answers.enqueue(MsgResult::Yes);
    ASSERT_TRUE(w.LoadResults(floppy));
    EXPECT_EQ(w.Results().CurrentResFile, namesake);
    EXPECT_EQ(bytes(WorkCopyName(namesake)), expand(floppy));
}

// The file the editor has open is refused by the acquisition program, and the other
// way round; closing the editor compresses what it expanded and leaves the registry.
TEST_F(EditorResults, NeverOpenInBothProgramsAndClosedOnExit) {
    const QString a = res("a.rsf"), b = res("b.rsf");
    makeResultFile(a);
    makeResultFile(b);
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    ASSERT_TRUE(w.LoadResults(a));

    test::EditorHost tavHost;
    tavHost.dir = dir.file("Results");
    ResultFiles tavorine(1, tavHost, dir.file("Recentfiles.ini"), RegistryRole::Tavorine(1));
    EXPECT_FALSE(tavorine.LoadResultFile(a));
    EXPECT_TRUE(tavorine.LoadResultFile(b));
    EXPECT_FALSE(w.LoadResults(b));
    EXPECT_EQ(dialogs.shown.last().text, strcMessage19);
    ASSERT_TRUE(w.LoadResults(a));

    // The editor is closed with its result file missing (moved away meanwhile):
    // the work copy is compressed back into it; the registry forgets the editor.
    const QByteArray work = bytes(WorkCopyName(a));
    ASSERT_TRUE(QFile::remove(a));
    EXPECT_TRUE(w.close());
    EXPECT_EQ(expand(a), work);
    EXPECT_FALSE(QFile::exists(WorkCopyName(a)));
    EXPECT_TRUE(QFile::exists(WorkCopyName(b))); // the acquisition program's
    const IniFile ini(dir.file("Recentfiles.ini"));
    EXPECT_FALSE(ini.ValueExists("ActiveFiles", "Editor"));
    EXPECT_FALSE(ini.SectionExists("Editor"));
    EXPECT_EQ(ini.ReadString("ActiveFiles", "Tavorine1", ""), b);
}

// Save As onto a file the acquisition program has open is refused and reported as
// not saved: the window's closing question then keeps the window open.
TEST_F(EditorResults, RefusedSaveAsIsNoSave) {
    const QString a = res("a.rsf"), b = res("b.rsf");
    makeResultFile(a);
    makeResultFile(b);
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    ASSERT_TRUE(w.LoadResults(a));
    {
        IniFile ini(dir.file("Recentfiles.ini"));
        ini.WriteString("ActiveFiles", "Tavorine1", b);
        ini.UpdateFile();
    }
    const QByteArray theirs = bytes(b);
    w.Results().ResModified = true;
    dialogs.fileNames.enqueue(b);
    EXPECT_FALSE(w.SaveResults(false));
    EXPECT_EQ(dialogs.shown.last().text, strcMessage19);
    EXPECT_EQ(w.Results().CurrentResFile, a);
    EXPECT_TRUE(w.Results().ResModified);
    EXPECT_EQ(bytes(b), theirs);
    // Another name is saved.
    dialogs.fileNames.enqueue(res("c.rsf"));
    EXPECT_TRUE(w.SaveResults(false));
    EXPECT_EQ(w.Results().CurrentResFile, res("c.rsf"));
}

// Print on the results page prints the rows of the open file.
TEST_F(EditorResults, PrintsTheResults) {
    const QString a = res("a.rsf");
    makeResultFile(a);
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    QStringList texts;
    w.Reports.printerAvailable = [] { return true; };
    w.Reports.print = [&](report::Report& r) {
        texts << printedText(r, "results.pdf");
        return true;
    };
    w.tbnPrintSequence->trigger();
    EXPECT_TRUE(texts.isEmpty()); // nothing open, nothing printed
    ASSERT_TRUE(w.LoadResults(a));
    w.tbnPrintSequence->trigger();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains("Analysis Report - Filename:")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("a.rsf")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("Lake")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("River")) << texts[0].toStdString();
}

// The results grid's columns are kept in the shared settings under the editor's own section.
TEST_F(EditorResults, ColumnsKeptBetweenStarts) {
    {
        IniFile ini(dir.file("Tavorine.ini"));
        ini.WriteString("ResGrid Editor Properties", "Column3", "90,0,4");
        ini.WriteString("ResGrid Editor Properties", "Column5", "not a state");
        ini.UpdateFile();
    }
    TfrmEditor& w = start();
    EXPECT_FALSE(w.ResGridStatus[0][3].Visible);
    EXPECT_EQ(w.ResGridStatus[0][3].ColWidth, 90);
    EXPECT_FALSE(w.PrintFormat1[3]);
    EXPECT_TRUE(w.ResGridStatus[0][5].Visible);
    EXPECT_TRUE(w.PrintFormat1[5]);
    w.ResGridStatus[0][7].Visible = false;
    EXPECT_TRUE(w.close());
    const IniFile ini(dir.file("Tavorine.ini"));
    EXPECT_TRUE(ini.ReadString("ResGrid Editor Properties", "Column3", "").startsWith("90,0,"));
    EXPECT_EQ(ini.ReadString("ResGrid Editor Properties", "Column7", "").section(',', 1, 1), "0");
    EXPECT_EQ(ini.ReadString("ResGrid Editor Properties", "Column5", "").section(',', 1, 1), "1");
}

// A dilution change recalculates the row with its own stored calibration, marks
// the results changed, and is in the file once saved and opened again.
TEST_F(EditorResults, DilutionChangeIsSavedIntoTheFile) {
    const QString a = res("a.rsf");
    makeResultFile(a);
    TfrmEditor& w = start();
    w.ShowPage(epResults);
    ASSERT_TRUE(w.LoadResults(a));
    w.tdgResults1->SetRow(w.tdgResults1->RowCount() - 1); // "Lake"
    bool applied = false;
    QTimer::singleShot(0, &w, [&] {
        auto* d = qobject_cast<TfrmDilutionRecalc*>(QApplication::activeModalWidget());
        if (!d)
            return;
        d->grab().save("/tmp/editor_results_dilution.png");
        EXPECT_EQ(d->ebxName->text(), "Lake");
        d->ebxNMass->setText("1");
        d->ebxNVolume->setText("2");
        applied = d->btnApply->isEnabled();
        d->btnApply->click();
        d->btnCancel->click();
    });
    w.tbnChangeDilution->trigger();
    ASSERT_TRUE(applied);
    EXPECT_TRUE(w.Results().ResModified);
    w.tbnSaveSequence->trigger();
    ASSERT_FALSE(w.Results().ResModified);
    w.ActionNewExecute();
    ASSERT_TRUE(w.LoadResults(a));

    const QStringList lines = exportLines(w);
    ASSERT_EQ(lines.size(), 4);
    const QStringList lake = lines[3].split(';');
    ASSERT_GT(lake.size(), 15) << lines[3].toStdString();
    EXPECT_EQ(lake[3], "Lake");
    // (0.5 - 0.25) / 1.5 diluted twice, with the 1 % reslope the row was measured with
    EXPECT_EQ(lake[5], "0.330033") << lines[3].toStdString();
    EXPECT_EQ(lake[15], "2") << lines[3].toStdString();
    EXPECT_TRUE(lake[10].contains("RD")) << lines[3].toStdString();
}

} // namespace
