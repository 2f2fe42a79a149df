// Closing the editor with changed results: the window stays open whenever the
// results were not saved (Cancel, or a save that failed).
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "common/Spin.h"
#include "common/TempDir.h"
#include "editor/EditorWindow.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"
#include "platform/Texts.h"
#include "treegrid/tree/Tree.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTabWidget>

using namespace tav;

namespace {

struct CloseHost : ResultFilesHost {
    QString dir;
    QString WorkingDir(int) const override { return dir; }
};

TEST(EditorResultsClose, StaysOpenUnlessSavedOrDeclined) {
    TextTable::instance().setActiveLanguage(TextTable::English);
    DecimalSeparator() = '.';
    const QString oldAppDir = AppDir(), oldCurrent = QDir::currentPath();
    TempDir dir;
    AppDir() = dir.path();
    for (const char* d : {"Checks", "Methods", "Sequences", "Results", "Backup"})
        QDir(dir.path()).mkpath(d);
    ScriptedDialogs dialogs;
    // A result file of one sample.
    const QString a = dir.file("Results/a.rsf");
    {
        CloseHost host;
        host.dir = dir.file("Results");
        ResultFiles rf(1, host, dir.file("scratch.ini"));
        TMethodRec m;
        m.MthName = "Method A";
        m.MthMeasureMode = "Height";
        TCalibrationRec cal;
        std::vector<TPlotData> pts(10);
        TTreeItem it;
        it.Attribute1 = "3";
        it.Attribute2 = "1";
        it.Attribute3 = "Sample";
        it.Attribute4 = "River";
        it.Attribute6 = ResFixed(1.25);
        it.Attribute7 = ResFixed(0.5);
        it.Attribute8 = ResFixed(1.0);
        it.Attribute9 = ResFixed(0.01);
        it.Attribute12 = ResFixed(1.5);
        it.Attribute13 = ResFixed(0.25);
        it.Attribute14 = it.Attribute15 = it.Attribute16 = kNoValue;
        it.Attribute17 = it.Attribute18 = it.Attribute22 = it.Attribute23 = kNoValue;
        it.Attribute21 = 45000.5;
        rf.WriteResultRecord(a, false, it, 0, 1, m, 1.0f, cal, pts.data(), 10);
        ResultFiles::CompressFile(a);
        QFile::remove(WorkCopyName(a));
    }
    {
        TfrmEditor w(dir.path());
        w.show();
        ASSERT_TRUE(tavtest::spinUntil([&] { return w.StartupDone(); }, 20000));
        w.ShowPage(epResults);
        ASSERT_TRUE(w.LoadResults(a));
        const QByteArray before = [&] {
            QFile f(a);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // The work copy gone: the save fails.
        ASSERT_TRUE(QFile::remove(WorkCopyName(a)));
        w.Results().ResModified = true;
        w.ShowPage(epSequence);
        // Yes, the save fails: the window stays, on the page it showed.
        dialogs.answers.enqueue(MsgResult::Yes);
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(w.Results().ResModified);
        ASSERT_FALSE(dialogs.shown.isEmpty());
        EXPECT_EQ(dialogs.shown.first().text, strcMessage30);
        EXPECT_EQ(w.ActivePage(), epSequence);
        // Cancel: it stays too.
        dialogs.shown.clear();
        dialogs.answers.enqueue(MsgResult::Cancel);
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.Results().ResModified);
        // No: the window closes, the file as it was.
        dialogs.answers.enqueue(MsgResult::No);
        EXPECT_TRUE(w.close());
        QFile f(a);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }
    AppDir() = oldAppDir;
    QDir::setCurrent(oldCurrent);
}

} // namespace
