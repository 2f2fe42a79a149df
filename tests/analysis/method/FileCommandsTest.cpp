#include "MethodFixture.h"

#include "analysis/method/FileCommands.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultFixture.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/sequence/SequenceFiles.h"
#include "platform/Texts.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QLineEdit>
#include "platform/QtDialogs.h"

using namespace tav;
using namespace tav::test;

namespace {

// Scripted dialogs that also keep the file dialogs' requests.
struct FileDialogs : ScriptedDialogs {
    QList<FileDialogRequest> requests;
    QString openFileName(const FileDialogRequest& req) override {
        requests.append(req);
        return ScriptedDialogs::openFileName(req);
    }
    QString saveFileName(const FileDialogRequest& req) override {
        requests.append(req);
        return ScriptedDialogs::saveFileName(req);
    }
};

// The main window as the file commands see it.
struct Window : TFileCommandsHost, SequenceFilesHost, ResultFilesHost, TMethodFilesHost, TMethodPageHost {
    QString dataDir;
    int inst = 1, page = pgAbout, sub = pgSequence;
    bool inst2 = true;
    QStringList shown; // "inst n", "page p/s"
    QList<int> selections;
    QString selectionFile;
    QList<int> newSequences;
    TMethodPageState pages[2] = {TMethodPageState(1), TMethodPageState(2)};
    TCalibration cals[2] = {TCalibration(1), TCalibration(2)};
    SequenceFiles sequences{*this};
    std::unique_ptr<ResultFiles> results[2];
    TMethodFiles methodFiles{*this};

    explicit Window(const QString& dir) : dataDir(dir) {
        for (int i = 0; i < 2; ++i) {
            results[i] = std::make_unique<ResultFiles>(i + 1, *this, dir + "/Recentfiles.ini");
            pages[i].setHost(this);
        }
    }
    // TFileCommandsHost
    int ActiveInst() const override { return inst; }
    void ShowInst(int i) override {
        inst = i;
        shown << QString("inst %1").arg(i);
    }
    bool Inst2Enabled() const override { return inst2; }
    int ActivePage() const override { return page; }
    int AnalysisSubPage() const override { return sub; }
    void ShowPage(int p, int s) override {
        page = p;
        if (s >= 0)
            sub = s;
        shown << QString("page %1/%2").arg(p).arg(s);
    }
    SequenceFiles& Sequences() override { return sequences; }
    void AfterNewSequence(int i) override { newSequences << i; }
    ResultFiles& Results(int i) override { return *results[i == 2 ? 1 : 0]; }
    QString WorkingDir(int i) const override { return dataDir + QString("/Results%1").arg(i); }
    TMethodPageState& MethodSlot(int i) override { return pages[i == 2 ? 1 : 0]; }
    TMethodFiles& MethodFiles() override { return methodFiles; }
    TCalibration* Calibration(int i) override { return &cals[i == 2 ? 1 : 0]; }
    bool ExecuteMethodSelection(QString& fileName, int model) override {
        selections << model;
        fileName = selectionFile;
        return !selectionFile.isEmpty();
    }
    int AnalyserModel(int) const override { return mtOstrel; }
};

class FileCommands : public MethodFixture {
protected:
    void SetUp() override {
        MethodFixture::SetUp();
        QDir(dir.path()).mkpath("Sequences");
    }
    QString seqFile(const QString& n) const { return dir.path() + "/Sequences/" + n; }
    // A sequence of one row on analyser i.
    void fillSequence(int i) {
        TStringTable& g = win.sequences.Slot(i).Grid;
        g.setRows(1, {"", "1", "1", "Sample", "S1", "id", "1.00", "1.00", "1", "", ""});
        win.sequences.Slot(i).SeqModified = true;
    }

    FileDialogs fd; // replaces the fixture's dialogs while alive
    Window win{dir.path()};
    TFileCommands cmd{win};
};

TEST_F(FileCommands, DialogTitlesAndFiltersPerPage) {
    struct Case {
        int page, sub;
        bool load;
        const char* title;
        const char* filter;
        QString folder;
        const char* ext;
    };
    const Case cases[] = {
        {pgAnalysis, pgSequence, true, "Open Sequence File",
         "Sequence Files (*.sqf);;Text Files (*.txt);;CSV Files (*.csv)", "/Sequences", "sqf"},
        {pgAnalysis, pgResults, true, "Open Result File", "Result Files (*.rsf);;BackUp Files (*.bak)", "/Results2",
         "rsf"},
        {pgAnalysis, pgSequence, false, "Save Sequence To Disk", "Sequence Files (*.sqf)", "/Sequences", "sqf"},
        {pgAnalysis, pgResults, false, "Save Result To Disk", "Result Files (*.rsf)", "/Results2", "rsf"},
        {pgMethod, pgSequence, false, "Save Method To Disk", "Method Files (*.mef)", "/Methods", "mef"},
    };
    win.inst = 2;
    TempDir elsewhere;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        fd.requests.clear();
        win.page = c.page;
        win.sub = c.sub;
        QDir::setCurrent(elsewhere.path());
        if (c.load)
            cmd.ActionLoadExecute();
        else
            cmd.ActionSaveExecute(false);
        ASSERT_EQ(fd.requests.size(), 1);
        EXPECT_EQ(fd.requests[0].title, c.title);
        EXPECT_EQ(fd.requests[0].filter, c.filter);
        EXPECT_EQ(QDir::cleanPath(fd.requests[0].folder), QDir::cleanPath(dir.path() + c.folder));
        EXPECT_EQ(fd.requests[0].defaultExt, c.ext);
        EXPECT_TRUE(fd.requests[0].fileName.isEmpty());
        // Cancelled: nothing but the current folder, which is the data folder again.
        EXPECT_EQ(QDir(QDir::currentPath()).canonicalPath(), QDir(dir.path()).canonicalPath());
    }
    EXPECT_TRUE(win.pages[1].CurrentMthFile.isEmpty());
    EXPECT_TRUE(win.sequences.Slot(2).CurrentSeqFile.isEmpty());
    EXPECT_TRUE(QDir(dir.path() + "/Methods").entryList(QDir::Files).isEmpty());
    // The other pages have no file commands.
    for (int p : {pgAbout, pgCalibration, pgOptions}) {
        win.page = p;
        cmd.ActionLoadExecute();
        cmd.ActionSaveExecute(false);
        cmd.ActionNewExecute();
    }
    EXPECT_EQ(fd.requests.size(), 1);
}

TEST_F(FileCommands, SaveButtonSavesWithoutAskingOnceANameIsKnown) {
    win.page = pgAnalysis;
    win.sub = pgSequence;
    fillSequence(1);
    fd.fileNames.enqueue(seqFile("Run1.sqf"));
    cmd.ActionSaveExecute(true); // no file yet: a name is asked for
    EXPECT_EQ(fd.requests.size(), 1);
    EXPECT_TRUE(QFile::exists(seqFile("Run1.sqf")));
    EXPECT_EQ(win.sequences.Slot(1).CurrentSeqFile, seqFile("Run1.sqf"));
    cmd.ActionSaveExecute(true);
    EXPECT_EQ(fd.requests.size(), 1);
    cmd.ActionSaveExecute(false); // Save as always asks
    EXPECT_EQ(fd.requests.size(), 2);

    // The method page: Save As, then Save adds an entry to the same file.
    win.page = pgMethod;
    win.pages[0].ebxMthTitle.text = "Title";
    fd.fileNames.enqueue(methodPath("Hg.mef"));
    cmd.ActionSaveExecute(true);
    EXPECT_EQ(fd.requests.size(), 3);
    EXPECT_EQ(sizeOf(methodPath("Hg.mef")), 11 + 1862);
    cmd.ActionSaveExecute(true);
    EXPECT_EQ(fd.requests.size(), 3);
    EXPECT_EQ(sizeOf(methodPath("Hg.mef")), 11 + 2 * 1862);
    // Analyser 2's page is its own: it has no name yet.
    win.inst = 2;
    cmd.ActionSaveExecute(true);
    EXPECT_EQ(fd.requests.size(), 4);
}

// The save dialog proposes the sequence's own file (nothing when it has none, as
// the real dialog shows it), and a save never goes over the file the other
// analyser's sequence is shown from without asking.
TEST_F(FileCommands, SequenceSavesProposeTheirOwnNameAndKeepOffTheOtherSlotsFile) {
    win.page = pgAnalysis;
    win.sub = pgSequence;
    fillSequence(1);
    fillSequence(2);
    win.sequences.Slot(2).Grid.setCells(4, 1, "S2");
    fd.fileNames.enqueue(seqFile("Run1.sqf"));
    cmd.ActionSaveExecute(false);
    ASSERT_EQ(fd.requests.size(), 1);
    EXPECT_TRUE(fd.requests[0].fileName.isEmpty());
    {
        // What the user sees: an empty name, not the folder's ("Sequences").
        FileDialogRequest req = fd.requests[0];
        req.folder = dir.path() + "/NoSuchFolder";
        const auto dlg = QtDialogs::SaveDialog(req);
        dlg->setOption(QFileDialog::DontUseNativeDialog);
        dlg->show();
        auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        EXPECT_EQ(name->text(), "");
    }
    const QByteArray one = dir.read("Sequences/Run1.sqf");
    ASSERT_FALSE(one.isEmpty());

    // Analyser 2's Save as proposes nothing of analyser 1's.
    win.inst = 2;
    fd.requests.clear();
    cmd.ActionSaveExecute(false);
    ASSERT_EQ(fd.requests.size(), 1);
    EXPECT_TRUE(fd.requests[0].fileName.isEmpty());

    // Analyser 2's sequence named like analyser 1's: asked, No keeps both.
    fd.requests.clear();
    fd.shown.clear();
    fd.fileNames.enqueue(seqFile("Run1.sqf"));
    fd.answers.enqueue(MsgResult::No);
    EXPECT_FALSE(cmd.SaveSequence(2, true));
    EXPECT_EQ(fd.texts().last(),
              "Instrument 1 Sequence: " + seqFile("Run1.sqf") + " already exists.\nDo you want to overwrite?");
    EXPECT_EQ(dir.read("Sequences/Run1.sqf"), one);
    EXPECT_TRUE(win.sequences.Slot(2).CurrentSeqFile.isEmpty());
    EXPECT_TRUE(win.sequences.Slot(2).SeqModified);

    // Its own name, proposed from then on, in its own folder.
    fd.fileNames.enqueue(seqFile("Run2.sqf"));
    EXPECT_TRUE(cmd.SaveSequence(2, true));
    fd.requests.clear();
    cmd.ActionSaveExecute(false);
    ASSERT_EQ(fd.requests.size(), 1);
    EXPECT_EQ(fd.requests[0].fileName, "Run2.sqf");
    EXPECT_EQ(QDir::cleanPath(fd.requests[0].folder), QDir::cleanPath(dir.path() + "/Sequences"));
    {
        const auto dlg = QtDialogs::SaveDialog(fd.requests[0]);
        dlg->setOption(QFileDialog::DontUseNativeDialog);
        dlg->show();
        auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(name);
        EXPECT_EQ(name->text(), "Run2.sqf");
        const QString shots = qEnvironmentVariable("TAV_GRAB_DIR");
        if (!shots.isEmpty())
            dlg->grab().save(shots + "/save_sequence_dialog.png");
    }

    // Analyser 2 shows analyser 1's file: its Save button asks as well; Yes writes.
    win.sequences.Slot(2).CurrentSeqFile = seqFile("Run1.sqf");
    fd.shown.clear();
    fd.answers.enqueue(MsgResult::Yes);
    EXPECT_TRUE(cmd.SaveSequence(2, true));
    EXPECT_EQ(fd.shown.size(), 1);
    EXPECT_NE(dir.read("Sequences/Run1.sqf"), one);
    // Analyser 1's own Save button on its own file asks nothing more.
    fd.shown.clear();
    win.sequences.Slot(2).CurrentSeqFile = seqFile("Run2.sqf");
    EXPECT_TRUE(cmd.SaveSequence(1, true));
    EXPECT_TRUE(fd.shown.isEmpty());
}

// Replacing the file the other analyser's sequence is shown from takes one
// question, and Return (its default No) keeps that file; any other file that
// exists is asked about once as well.
TEST_F(FileCommands, OneQuestionWhoseDefaultKeepsTheOtherSlotsFile) {
    win.page = pgAnalysis;
    win.sub = pgSequence;
    fillSequence(1);
    fillSequence(2);
    win.sequences.Slot(2).Grid.setCells(4, 1, "S2");
    fd.fileNames.enqueue(seqFile("Run1.sqf"));
    ASSERT_TRUE(cmd.SaveSequence(1, false));
    const QByteArray one = dir.read("Sequences/Run1.sqf");
    auto questions = [&] {
        QList<ScriptedDialogs::Shown> q;
        for (const auto& s : fd.shown)
            if (s.kind == "dlg")
                q << s;
        return q;
    };
    const QString theirs =
        "Instrument 1 Sequence: " + seqFile("Run1.sqf") + " already exists.\nDo you want to overwrite?";

    // Save as onto analyser 1's file, then Return: one question, No, nothing written.
    fd.shown.clear();
    fd.fileNames.enqueue(seqFile("Run1.sqf"));
    EXPECT_FALSE(cmd.SaveSequence(2, false));
    ASSERT_EQ(questions().size(), 1);
    EXPECT_EQ(questions()[0].text, theirs);
    EXPECT_EQ(questions()[0].defaultButton, MsgResult::No);
    EXPECT_EQ(dir.read("Sequences/Run1.sqf"), one);
    EXPECT_TRUE(win.sequences.Slot(2).CurrentSeqFile.isEmpty());
    ASSERT_EQ(fd.requests.size(), 2);
    EXPECT_TRUE(fd.requests[1].overwriteQuestion) << "the real dialog asks no question of its own";

    // The Save button on analyser 1's file: the same, Return keeps it.
    win.sequences.Slot(2).CurrentSeqFile = seqFile("Run1.sqf");
    fd.shown.clear();
    EXPECT_FALSE(cmd.SaveSequence(2, true));
    ASSERT_EQ(questions().size(), 1);
    EXPECT_EQ(questions()[0].text, theirs);
    EXPECT_EQ(questions()[0].defaultButton, MsgResult::No);
    EXPECT_EQ(dir.read("Sequences/Run1.sqf"), one);

    // Another existing file: asked once; Yes writes it.
    win.sequences.Slot(2).CurrentSeqFile.clear();
    dir.write("Sequences/Old.sqf", "old");
    fd.shown.clear();
    fd.fileNames.enqueue(seqFile("Old.sqf"));
    fd.answers.enqueue(MsgResult::Yes);
    EXPECT_TRUE(cmd.SaveSequence(2, false));
    ASSERT_EQ(questions().size(), 1);
    EXPECT_EQ(questions()[0].text, seqFile("Old.sqf") + " already exists.\nDo you want to overwrite?");
    EXPECT_NE(dir.read("Sequences/Old.sqf"), QByteArray("old"));
    EXPECT_EQ(win.sequences.Slot(2).CurrentSeqFile, seqFile("Old.sqf"));
}

// The real boxes: the save dialog asks nothing of its own; the one question has
// No as its default button, and No goes back to the dialog.
TEST_F(FileCommands, RealDialogAsksOnceAndReturnKeepsTheFile) {
    win.page = pgAnalysis;
    win.sub = pgSequence;
    fillSequence(1);
    fillSequence(2);
    fd.fileNames.enqueue(seqFile("Run1.sqf"));
    ASSERT_TRUE(cmd.SaveSequence(1, false));
    const QByteArray one = dir.read("Sequences/Run1.sqf");

    QtDialogs qt;
    Dialogs::setCurrent(&qt);
    QStringList boxes;
    QList<bool> defaultIsNo;
    int dialogsSeen = 0;
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (!box->isVisible() || !box->defaultButton())
                return;
            boxes << box->text();
            defaultIsNo << (box->defaultButton() == box->button(QMessageBox::No));
            if (const QString shots = qEnvironmentVariable("TAV_GRAB_DIR"); !shots.isEmpty())
                box->grab().save(shots + "/overwrite_other_slot.png");
            box->defaultButton()->click(); // Return
        } else if (auto* dlg = qobject_cast<QFileDialog*>(modal)) {
            if (!dlg->isVisible())
                return;
            if (++dialogsSeen == 1) {
                auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_TRUE(name);
                name->setText("Run1.sqf");
                static_cast<QDialog*>(dlg)->accept(); // Return in the name box
            } else {
                dlg->reject(); // back in the dialog after No: Cancel
            }
        }
    });
    user.start();
    EXPECT_FALSE(cmd.SaveSequence(2, false));
    user.stop();
    Dialogs::setCurrent(&fd);
    ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
    EXPECT_EQ(boxes[0], "Instrument 1 Sequence: " + seqFile("Run1.sqf") + " already exists.\nDo you want to overwrite?");
    EXPECT_TRUE(defaultIsNo.value(0));
    EXPECT_EQ(dialogsSeen, 2);
    EXPECT_EQ(dir.read("Sequences/Run1.sqf"), one);
}

// After a restart on the same result file the next calibration goes on after
// the highest calibration flag its rows hold: a recalculation by flag never
// takes the rows of an earlier calibration along.
TEST_F(FileCommands, ALoadedResultFileSetsWhereNewCalibrationFlagsGoOn) {
    QDir().mkpath(win.WorkingDir(1));
    const QString rsf = win.WorkingDir(1) + "/Old.rsf";
    int recNo = 0;
    for (const char* flag : {"D", "C1", "C2", "C1"}) {
        TTreeItem it = sampleRow("S", 1, 2);
        it.Attribute19 = flag;
        TPlotData raw[1] = {{0, 0}};
        win.results[0]->WriteResultRecord(rsf, false, it, 0, ++recNo, TMethodRec{}, 0, TCalibrationRec{}, raw, 1);
    }
    ResultFiles::CompressFile(rsf);
    ASSERT_TRUE(QFile::remove(WorkCopyName(rsf)));

    win.page = pgAnalysis;
    win.sub = pgResults;
    fd.fileNames.enqueue(rsf);
    cmd.ActionLoadExecute();
    ASSERT_EQ(win.results[0]->CurrentResFile, rsf);
    TCalibration& cal = win.cals[0];
    auto standard = [&](const char* conc) {
        TCalStandard s;
        s.SamplerPos = QString::number(cal.CalGridCurrentRow);
        s.SName = conc;
        s.PeakHtValue = 2;
        s.MthMeasureMode = "Height";
        cal.AddCalibrationPoint(s);
    };
    standard("1");
    EXPECT_EQ(cal.CalFlag(), "C3");
    EXPECT_EQ(cal.cbxCalView.items, QStringList{"Calibration 3"});
    EXPECT_EQ(cal.ViewCalFlag(), "C3");
    // Analyser 2 loaded nothing: its numbering starts at "D".
    EXPECT_EQ(win.cals[1].FlagBase, 0);
}

TEST_F(FileCommands, LoadOfAMethodGoesThroughTheSelectionDialog) {
    win.pages[0].ebxMthTitle.text = "Selected";
    win.methodFiles.SaveMethodFile(win.pages[0], methodPath("Sel.mef"), nullptr, false, false);
    win.page = pgMethod;
    win.inst = 2;
    win.selectionFile = methodPath("Sel.mef");
    cmd.ActionLoadExecute();
    EXPECT_EQ(win.selections, QList<int>{mtOstrel});
    EXPECT_EQ(win.pages[1].ebxMthTitle.text, "Selected");
    EXPECT_EQ(win.pages[1].CurrentMthFile, methodPath("Sel.mef"));
    EXPECT_TRUE(fd.requests.isEmpty());
    win.selectionFile.clear();
    win.pages[1].ebxMthTitle.text = "kept";
    cmd.ActionLoadExecute();
    EXPECT_EQ(win.pages[1].ebxMthTitle.text, "kept");
}

TEST_F(FileCommands, LoadingASequenceReplacesTheShownOne) {
    win.page = pgAnalysis;
    win.sub = pgSequence;
    fillSequence(1);
    fd.fileNames.enqueue(seqFile("One.sqf"));
    cmd.ActionSaveExecute(false);
    // A longer sequence is shown, unchanged since it was saved.
    TStringTable& g = win.sequences.Slot(1).Grid;
    g.setRows(2, {"", "2", "1", "Sample", "S2", "id", "1.00", "1.00", "1", "", ""});
    win.sequences.Slot(1).SeqModified = false;
    fd.fileNames.enqueue(seqFile("One.sqf"));
    cmd.ActionLoadExecute();
    EXPECT_EQ(g.Cells(4, 1), "S1");
    EXPECT_TRUE(g.Cells(1, 2).isEmpty());
    EXPECT_EQ(win.newSequences, QList<int>{1});

    // New on the sequence page empties it.
    cmd.ActionNewExecute();
    EXPECT_TRUE(g.Cells(1, 1).isEmpty());
    EXPECT_EQ(win.newSequences, (QList<int>{1, 1}));
}

// Everything changed on both analysers.
class Closing : public FileCommands {
protected:
    void SetUp() override {
        FileCommands::SetUp();
        for (int i : {1, 2}) {
            TMethodPageState& s = win.pages[i - 1];
            s.ebxMthTitle.text = QString("Method %1").arg(i);
            win.methodFiles.SaveMethodFile(s, methodPath(QString("M%1.mef").arg(i)), nullptr, false, false);
            s.MthModified = true;
            win.cals[i - 1].CalModified = true;
            fillSequence(i);
            win.results[i - 1]->ResModified = true;
        }
        win.page = pgAbout;
        win.inst = 2;
        fd.shown.clear();
        fd.requests.clear();
        for (int i : {1, 2})
            methodBytes[i - 1] = dir.read(QString("Methods/M%1.mef").arg(i));
    }
    bool unchanged() {
        bool same = true;
        for (int i : {1, 2}) {
            same = same && win.pages[i - 1].MthModified && win.cals[i - 1].CalModified &&
                   win.sequences.Slot(i).SeqModified && win.results[i - 1]->ResModified &&
                   dir.read(QString("Methods/M%1.mef").arg(i)) == methodBytes[i - 1];
        }
        return same && QDir(dir.path() + "/Sequences").entryList(QDir::Files).isEmpty();
    }
    QByteArray methodBytes[2];
};

const QStringList kQuestions = {
    "Do you want to save the changes you have made to Instrument 1 Sequence?",
    "Do you want to save Instrument 1 current results?",
    "Do you want to save the changes you have made to Instrument 1 Method?",
    "Do you want to update the method 1 default calibration ?",
    "Do you want to save the changes you have made to Instrument 2 Sequence ?",
    "Do you want to save Instrument 2 current results ?",
    "Do you want to save the changes you have made to Instrument 2 Method ?",
    "Do you want to update the method 2 default calibration ?",
};

TEST_F(Closing, QuestionsForEachAnalyserInOrder) {
    for (int i = 0; i < kQuestions.size(); ++i)
        fd.answers.enqueue(MsgResult::No);
    EXPECT_TRUE(cmd.QuerySaveModified());
    EXPECT_EQ(fd.texts(), kQuestions);
    for (const auto& s : fd.shown) {
        EXPECT_EQ(s.type, MsgType::Information);
        EXPECT_EQ(s.buttons, (MsgButtons{MsgResult::Yes, MsgResult::No, MsgResult::Cancel}));
    }
    EXPECT_EQ(win.shown, (QStringList{"inst 1", "page 1/0", "page 1/1", "page 3/-1", "page 2/-1", "inst 2", "page 1/0",
                                      "page 1/1", "page 3/-1", "page 2/-1"}));
    EXPECT_TRUE(unchanged()); // No saves nothing

    // Analyser 2 not configured: its questions are not asked.
    win.inst2 = false;
    fd.shown.clear();
    for (int i = 0; i < 4; ++i)
        fd.answers.enqueue(MsgResult::No);
    EXPECT_TRUE(cmd.QuerySaveModified());
    EXPECT_EQ(fd.texts(), kQuestions.mid(0, 4));
}

TEST_F(Closing, CancelAtEveryQuestionLeavesEverythingAsItWas) {
    for (int k = 0; k < kQuestions.size(); ++k) {
        SCOPED_TRACE(kQuestions[k].toStdString());
        fd.shown.clear();
        fd.answers.clear();
        for (int i = 0; i < k; ++i)
            fd.answers.enqueue(MsgResult::No);
        fd.answers.enqueue(MsgResult::Cancel);
        win.page = pgOptions;
        win.sub = pgResults;
        win.inst = 2;
        EXPECT_FALSE(cmd.QuerySaveModified());
        EXPECT_EQ(fd.shown.size(), k + 1);
        EXPECT_EQ(fd.shown.last().text, kQuestions[k]);
        EXPECT_TRUE(unchanged());
        // The page and analyser shown before are shown again.
        EXPECT_EQ(win.page, pgOptions);
        EXPECT_EQ(win.sub, pgResults);
        EXPECT_EQ(win.inst, 2);
    }
}

TEST_F(Closing, YesThenCancellingTheNameStopsTheClosing) {
    // Sequence 1 has no file: Yes asks for a name, which the user cancels.
    fd.answers.enqueue(MsgResult::Yes);
    EXPECT_FALSE(cmd.QuerySaveModified());
    ASSERT_EQ(fd.requests.size(), 1);
    EXPECT_EQ(fd.requests[0].title, "Save Sequence To Disk");
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(win.inst, 2);
}

TEST_F(Closing, YesSavesEachItemWhereItBelongs) {
    win.inst2 = false;
    win.sequences.Slot(1).SeqModified = false;
    win.results[0]->ResModified = false;
    TCalibration& cal = win.cals[0];
    for (auto [conc, ht] : {std::pair{"1", 2.0f}, std::pair{"2", 4.0f}}) {
        TCalStandard s;
        s.SamplerPos = QString::number(cal.CalGridCurrentRow);
        s.SName = conc;
        s.PeakHtValue = ht;
        s.MthMeasureMode = "Height";
        cal.AddCalibrationPoint(s);
    }
    ASSERT_TRUE(cal.CalModified);
    // Method: Yes, not associating the calibration; then the calibration question: Yes.
    for (MsgResult a : {MsgResult::Yes, MsgResult::No, MsgResult::Yes})
        fd.answers.enqueue(a);
    EXPECT_TRUE(cmd.QuerySaveModified());
    // The method as a new entry, then the calibration over the entry the history list shows.
    EXPECT_EQ(sizeOf(methodPath("M1.mef")), 11 + 2 * 1862);
    EXPECT_EQ(TMethodFiles::ReadEntry(methodPath("M1.mef"), 2).mCalPoints.NumPoints, 2);
    EXPECT_EQ(dir.read("Methods/M1.mef").left(11 + 1862), methodBytes[0].left(11 + 1862));
    EXPECT_FALSE(win.pages[0].MthModified);
    EXPECT_FALSE(cal.CalModified);
}

TEST(FileNames, ValidFileName) {
    EXPECT_TRUE(TFileCommands::IsValidFileName("Run 12-03.rsf"));
    for (const char* bad : {"a\\b", "a/b", "c:x", "a*", "a?", "a\"b", "a<b", "a>b", "a|b"})
        EXPECT_FALSE(TFileCommands::IsValidFileName(bad)) << bad;
}

} // namespace
