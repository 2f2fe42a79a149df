// The program started as the run command starts it (the start-up of main on a
// data folder, the simulated set-up's devsim on pseudo-terminals) and worked as
// a user works it: switch on, a method made and saved, a calibration and a
// sample typed, Run, "End of Run"; then what is stored, checked with bzip2 as
// anyone would. Also the folders missing, a working folder that cannot be
// written, a restart after a close, and one after the program died mid-run.
#include "analysis/calibration/CalibrationPage.h"
#include "analysis/method/FileCommands.h"
#include "analysis/method/MethodPageState.h"
#include "analysis/results/ResultPaths.h"
#include "analysis/sequence/SequenceFiles.h"
#include "common/Spin.h"
#include "engine/runengine/RunHarness.h"
#include "frame/DevicePages.h"
#include "frame/PasswordDialog.h"
#include "frame/setup/StartUp.h"
#include "frame/window/SimulatedSetup.h"
#include "instruments/panel/FrontPanel.h"
#include "platform/IniFile.h"
#include "platform/serial/ComPorts.h"
#include "records/StreamRec.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTimeEdit>
#include <unistd.h>

using namespace tav;
using namespace tav::test;

namespace {

// The user's file dialog: the Open dialog lists the result files of its folder
// and the user picks one by name when it is there.
class UserDialogs : public ScriptedDialogs {
public:
    bool closing = false;   // the window is being closed
    QString pick;           // the name the user looks for in the Open dialog
    QStringList openListed; // what the last Open dialog listed
    QString openFileName(const FileDialogRequest& req) override {
        ScriptedDialogs::openFileName(req);
        openListed = QDir(req.folder).entryList({QStringLiteral("*.rsf")}, QDir::Files, QDir::Name);
        return openListed.contains(pick) ? QDir(req.folder).filePath(pick) : QString();
    }
    MsgResult messageDlg(const QString& text, MsgType type, const MsgButtons& buttons) override {
        if (!closing)
            return ScriptedDialogs::messageDlg(text, type, buttons);
        shown.append({"dlg", text, {}, type, buttons});
        if (text == "Exit Tavorine Application")
            return MsgResult::Yes;
        return buttons.contains(MsgResult::No) ? MsgResult::No : buttons.value(0, MsgResult::Ok);
    }
};

class FirstRun : public SimulatedWindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // An empty data folder, as scripts/run.sh makes it.
        QDir(tmp.file("Results")).removeRecursively();
        Dialogs::setCurrent(&user);
    }

    // What the run command does: the simulated set-up on the data folder (again
    // at every start, new pseudo-terminals each time), then main's start-up.
    TfrmTavorine& start() {
        stopSimulators(tmp.path());
        ComPorts::clearDevices();
        const QString setupError = runSimulatedSetup(tmp.path());
        EXPECT_TRUE(setupError.isEmpty()) << setupError.toStdString();
        tidied = TidyDataFolder(tmp.path(), user);
        window = MakeMainWindow(tmp.path(), nullptr, LoginState());
        window->show();
        TfrmTavorine& w = *window;
        EXPECT_TRUE(tavtest::spinUntil(
            [&] { return w.StatusPanels[1]->text() == "Instrument 1 Off" && !QApplication::activeModalWidget(); },
            60000))
            << w.StatusPanels[1]->text().toStdString() << " / " << user.texts().join("|").toStdString();
        return w;
    }

    // A method of short phases made on the Method page and saved into Methods.
    void makeMethod(TfrmTavorine& w) {
        TInstrumentSlot& s = w.Slot(1);
        TMethodRec m = RunSlot::DefaultMethod(mtBrandolin);
        shortenPhases(m);
        s.Method->ShowMethodRec(m);
        s.Method->edtMthName.text = "Sim-Hg";
        user.fileNames.enqueue(tmp.file("Methods/Sim-Hg.mef"));
        w.pgcMain->setCurrentWidget(w.tshMethod);
        ASSERT_TRUE(w.FileCommands().SaveMethod(1, false)) << user.texts().join("|").toStdString();
        ASSERT_EQ(s.CurrentMthFile(), tmp.file("Methods/Sim-Hg.mef"));
        // The simulator gives every sample the same peak: a line through zero.
        QComboBox* fit = s.calPage->fitTypeList();
        fit->setCurrentIndex(1);
        emit fit->activated(1);
    }

    // Rows: position, replicates, type, name. A standard, then a sample of two
    // replicates: four records.
    void typeSequence(TfrmTavorine& w) {
        SequenceSlot& seq = w.Sequences().Slot(1);
        const QList<QStringList> rows{{"1", "1", "Cal", "10", "new"},
                                      {"2", "2", "Sample", "Tap", "", "1", "1", "1"}};
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                seq.Grid.setCells(c + 1, r + 1, rows[r][c]);
    }

    void switchOn(TfrmTavorine& w) {
        TInstrumentSlot& s = w.Slot(1);
        if (!s.TavorineInst->PowerOn)
            w.DevicePages(1).frontPanel->DoPowerSwitch();
        ASSERT_TRUE(tavtest::spinUntil([&] { return s.tbnRun->isEnabled(); }, 20000))
            << w.StatusPanels[1]->text().toStdString();
    }

    // Run pressed; a new result file is named when none is open.
    void run(TfrmTavorine& w, const QString& name = QString()) {
        if (!name.isEmpty())
            user.inputs.enqueue(name);
        w.pgcMain->setCurrentWidget(w.tshAnalysis);
        w.Slot(1).tbnRun->trigger();
    }

    bool waitEndOfRun(TfrmTavorine& w) {
        const bool ended = tavtest::spinUntil([&] { return !w.RunEngine(1).Running(); }, 120000, 20);
        w.Slot(1).Results().WaitForBackup();
        return ended && w.StatusPanels[1]->text() == "End of Run";
    }

    void shot(TfrmTavorine& w, const QString& name, bool results = true) {
        w.pgcMain->setCurrentWidget(w.tshAnalysis);
        w.pgcSeqRes->setCurrentWidget(results ? w.tshResults : w.tshEditor);
        QApplication::processEvents();
        const QImage img = w.grab().toImage();
        EXPECT_FALSE(img.isNull());
        img.save(shotDir() + "/" + name);
    }

    // The file as bzip2 expands it.
    static QByteArray expand(const QString& file) {
        QProcess bz;
        bz.start("bzip2", {"-dc", file});
        if (!bz.waitForFinished(30000) || bz.exitCode() != 0)
            return QByteArray();
        return bz.readAllStandardOutput();
    }
    // Records in expanded bytes, counted as the program counts a work copy's.
    int recordsIn(const QByteArray& bytes) {
        tmp.write("count.~rsf", bytes);
        return ResultFiles::StoredRecords(tmp.file("count.rsf"));
    }
    static int rowsOf(TInstrumentSlot& s) {
        TTreeManager& tm = s.Results().TreeManager();
        int n = 0;
        for (int i = 0; i < tm.CountItems(); ++i)
            n += tm.ItemByIndex(i)->GetId() >= 1;
        return n;
    }
    static int doneRows(TfrmTavorine& w) { return w.Slot(1).CurrentRun.ExecutedRows; }

    // Closed as a user closes it: No to each save question, Yes to leaving.
    void closeAsUser(TfrmTavorine& w) {
        user.closing = true;
        const bool closed = w.close();
        user.closing = false;
        ASSERT_TRUE(closed) << user.texts().join("|").toStdString();
        window.reset();
    }

    UserDialogs user;
    QStringList tidied;
};

} // namespace

// An empty data folder: the folders the program writes into are made at start;
// two runs on the same result file store every replicate once; the file and its
// backup expand to exactly what the run stored.
TEST_F(FirstRun, TwoRunsOnAnEmptyDataFolderStoreEveryReplicate) {
    TfrmTavorine& w = start();
    TInstrumentSlot& s = w.Slot(1);
    for (const char* folder : {"Results", "Backup", "Methods", "Checks", "TrayFiles", "Schemes"})
        EXPECT_TRUE(QFileInfo(tmp.file(folder)).isDir()) << folder;
    makeMethod(w);
    typeSequence(w);
    switchOn(w);
    run(w, "first");
    const QString file = tmp.file("Results/first.rsf");
    ASSERT_EQ(s.CurrentResFile(), file) << user.texts().join("|").toStdString();
    ASSERT_TRUE(waitEndOfRun(w)) << w.StatusPanels[1]->text().toStdString() << " / "
                                 << user.texts().join("|").toStdString();
    EXPECT_EQ(rowsOf(s), 4);
    EXPECT_EQ(ResultFiles::StoredRecords(file), 4);
    EXPECT_EQ(doneRows(w), 2);

    // A second sample typed below and run on the same file, its backup folder
    // gone meanwhile.
    QDir(tmp.file("Backup")).removeRecursively();
    const QStringList river{"3", "2", "Sample", "River", "", "1", "1", "1"}; // position 3, two replicates
    for (int c = 0; c < river.size(); ++c)
        w.Sequences().Slot(1).Grid.setCells(c + 1, 3, river[c]);
    run(w);
    ASSERT_TRUE(waitEndOfRun(w)) << w.StatusPanels[1]->text().toStdString() << " / "
                                 << user.texts().join("|").toStdString();
    shot(w, "first_run_two_runs.png");
    EXPECT_EQ(rowsOf(s), 7);
    EXPECT_EQ(ResultFiles::StoredRecords(file), 7);
    EXPECT_EQ(doneRows(w), 3);
    EXPECT_TRUE(user.texts().filter("Range check").isEmpty()) << user.texts().join("|").toStdString();
    EXPECT_TRUE(user.texts().filter("Cannot").isEmpty()) << user.texts().join("|").toStdString();
    EXPECT_FALSE(QFileInfo::exists(tmp.file("Backupfirst.bak")));
    const QByteArray work = [&] {
        QFile f(WorkCopyName(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_EQ(recordsIn(work), 7);
    EXPECT_EQ(expand(tmp.file("Backup/first.bak")), work);

    // Closed as a user closes it: the result file is compressed from the work copy.
    closeAsUser(w);
    EXPECT_EQ(expand(file), work);
    EXPECT_FALSE(QFileInfo::exists(WorkCopyName(file)));
}

// Results and Backup gone before the run: Run makes them. A working folder that
// cannot be written: Run refuses with the folder and the reason, nothing runs,
// nothing is ticked, the typed rows stay.
TEST_F(FirstRun, RunMakesMissingFoldersAndRefusesAFolderItCannotWrite) {
    TfrmTavorine& w = start();
    TInstrumentSlot& s = w.Slot(1);
    makeMethod(w);
    typeSequence(w);
    switchOn(w);

    // A working folder that cannot be written: read-only for a user; for root
    // (who writes anywhere) a file stands where its folder would be.
    const bool root = ::geteuid() == 0;
    QDir(tmp.path()).mkpath("locked");
    QString locked = tmp.file("locked/Results");
    if (root)
        tmp.write("locked/Results", "a file, not a folder");
    else
        QFile::setPermissions(tmp.file("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    w.ebxWorkingDir->setText(locked);
    w.Settings.WorkingDir[0] = locked;
    const qsizetype before = user.shown.size();
    run(w, "blocked");
    EXPECT_FALSE(w.RunEngine(1).Running());
    const QStringList said = user.texts().mid(before);
    ASSERT_FALSE(said.filter("The run is not started.").isEmpty()) << said.join("|").toStdString();
    EXPECT_FALSE(said.filter(locked).isEmpty()) << said.join("|").toStdString();
    EXPECT_EQ(rowsOf(s), 0);
    EXPECT_EQ(doneRows(w), 0);
    EXPECT_TRUE(s.tbnRun->isEnabled());
    EXPECT_EQ(w.Sequences().Slot(1).Grid.Cells(4, 2), "Tap");
    shot(w, "first_run_refused.png", false);
    QFile::setPermissions(tmp.file("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Back to the data folder's Results, which is gone now, and no Backup either.
    QDir(tmp.file("Results")).removeRecursively();
    QDir(tmp.file("Backup")).removeRecursively();
    w.Settings.WorkingDir[0] = tmp.file("Results");
    EXPECT_EQ(s.CurrentResFile(), ""); // the refused name is asked again
    run(w, "second");
    ASSERT_TRUE(w.RunEngine(1).Running()) << user.texts().join("|").toStdString();
    ASSERT_TRUE(waitEndOfRun(w)) << user.texts().join("|").toStdString();
    shot(w, "first_run_folders_made.png");
    const QString file = tmp.file("Results/second.rsf");
    EXPECT_EQ(ResultFiles::StoredRecords(file), 4);
    EXPECT_EQ(rowsOf(s), 4);
    EXPECT_EQ(recordsIn(expand(tmp.file("Backup/second.bak"))), 4);
}

// A close and a restart keep the last method and the settings (the simulated
// set-up runs again, as at every start of the run command). Then the program
// dies mid-run; the next start makes the result file whole, and the Open dialog
// finds it with every replicate that was stored.
TEST_F(FirstRun, RestartsKeepTheSettingsAndTheResultsOfARunThatDied) {
    {
        TfrmTavorine& w = start();
        makeMethod(w);
        w.pgcMain->setCurrentWidget(w.tshOptions);
        w.cbxAutoOn->setChecked(true);
        w.dtpAutoOnTime->setTime(QTime(6, 45));
        closeAsUser(w);
    }
    const IniFile before(tmp.file("Tavorine.ini"));
    ASSERT_EQ(before.ReadString("AutoOn", "Active", ""), "1");

    TfrmTavorine& w = start();
    TInstrumentSlot& s = w.Slot(1);
    EXPECT_EQ(s.CurrentMthFile(), tmp.file("Methods/Sim-Hg.mef"));
    EXPECT_EQ(s.Method->edtMthName.text, "Sim-Hg");
    EXPECT_TRUE(w.cbxAutoOn->isChecked());
    EXPECT_EQ(w.dtpAutoOnTime->time(), QTime(6, 45));
    const IniFile after(tmp.file("Tavorine.ini"));
    // The set-up wrote only its ports: the names in the data folder that its
    // new pseudo-terminals are reached by.
    EXPECT_EQ(after.ReadString("Ports", "COM1", ""), tmp.file("COM1"));
    EXPECT_TRUE(QFileInfo(tmp.file("COM1")).symLinkTarget().startsWith("/dev/"));
    for (const QString& section : before.ReadSections())
        if (section != "Ports")
            for (const QString& key : before.ReadSection(section))
                EXPECT_EQ(after.ReadString(section, key, "?"), before.ReadString(section, key, "!"))
                    << section.toStdString() << "/" << key.toStdString();

    QComboBox* fit = s.calPage->fitTypeList();
    fit->setCurrentIndex(1);
    emit fit->activated(1);
    typeSequence(w);
    switchOn(w);
    run(w, "died");
    const QString file = tmp.file("Results/died.rsf");
    ASSERT_TRUE(w.RunEngine(1).Running()) << user.texts().join("|").toStdString();
    // Killed once the standard and the sample's first replicate are stored.
    ASSERT_TRUE(tavtest::spinUntil([&] { return ResultFiles::StoredRecords(file) >= 3; }, 120000, 20));
    s.Results().WaitForBackup();
    const int stored = ResultFiles::StoredRecords(file);
    window.reset(); // no close, no shut-down: what a kill -9 leaves
    ASSERT_FALSE(QFileInfo::exists(file));
    ASSERT_TRUE(QFileInfo::exists(WorkCopyName(file)));

    user.pick = "died.rsf";
    TfrmTavorine& again = start();
    EXPECT_EQ(tidied, QStringList{file});
    EXPECT_EQ(recordsIn(expand(file)), stored);
    again.pgcMain->setCurrentWidget(again.tshAnalysis);
    again.pgcSeqRes->setCurrentWidget(again.tshResults);
    again.ActionLoad->trigger();
    EXPECT_TRUE(user.openListed.contains("died.rsf")) << user.openListed.join("|").toStdString();
    EXPECT_EQ(again.Slot(1).CurrentResFile(), file);
    EXPECT_EQ(rowsOf(again.Slot(1)), stored);
    shot(again, "first_run_after_kill.png");
}
