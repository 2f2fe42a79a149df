#pragma once
// A scratch data folder with the editor on it, and result files written as the
// run writes them.
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "common/Spin.h"
#include "common/TempDir.h"
#include "editor/EditorWindow.h"
#include "platform/Globals.h"
#include "platform/IniFile.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <memory>
#include <utility>
#include <vector>

namespace tav::test {

struct EditorHost : ResultFilesHost {
    QString dir;
    QString WorkingDir(int) const override { return dir; }
};

// English texts, '.' as decimal separator and scripted dialogs. With `resultFolders`
// the folder is also AppDir and holds "Results" and "Backup"; without, it holds the
// sequence, method and check folders only and AppDir stays as it was.
class EditorTest : public ::testing::Test {
protected:
    // The folder: a scratch one, or the one a parent test hands to its child.
    explicit EditorTest(bool resultFolders = true, const QString& folder = QString())
        : resultFolders_(resultFolders), folder_(folder) {}
    void SetUp() override {
        TextTable::instance().setActiveLanguage(TextTable::English);
        DecimalSeparator() = '.';
        oldAppDir = AppDir();
        for (const char* d : {"Checks", "Methods", "Sequences"})
            QDir(path()).mkpath(d);
        if (resultFolders_) {
            AppDir() = path();
            for (const char* d : {"Results", "Backup"})
                QDir(path()).mkpath(d);
            host.dir = file("Results");
        }
    }
    void TearDown() override {
        window.reset();
        AppDir() = oldAppDir;
        QDir::setCurrent(oldCurrent);
    }
    QString path() const { return folder_.isEmpty() ? dir.path() : folder_; }
    QString file(const QString& name) const { return QDir(path()).filePath(name); }
    QString res(const QString& name) const { return file("Results/" + name); }
    QString registryFile() const { return file("Recentfiles.ini"); }

    TfrmEditor& start() {
        window = std::make_unique<TfrmEditor>(path());
        window->show();
        EXPECT_TRUE(tavtest::spinUntil([&] { return window->StartupDone(); }, 60000));
        return *window;
    }

    // A result row as the run stores it: sample (node 0) or replicate.
    static TTreeItem row(const QString& name, double conc) {
        TTreeItem it;
        it.Attribute1 = "3";
        it.Attribute2 = "1";
        it.Attribute3 = "Sample";
        it.Attribute4 = name;
        it.Attribute5 = "id";
        it.Attribute6 = ResFixed(conc);
        it.Attribute7 = ResFixed(0.5);
        it.Attribute8 = ResFixed(1.0);
        it.Attribute9 = ResFixed(0.01);
        it.Attribute12 = ResFixed(1.5);
        it.Attribute13 = ResFixed(0.25);
        it.Attribute14 = it.Attribute15 = it.Attribute16 = kNoValue;
        it.Attribute17 = it.Attribute18 = it.Attribute22 = it.Attribute23 = kNoValue;
        it.Attribute21 = 45000.5;
        return it;
    }
    // A compressed result file of the rows (each with its node), measured by "Method A"
    // in height mode with the calibration and raw points given; the work copy is
    // removed unless kept.
    void writeResultFile(const QString& name, const std::vector<std::pair<TTreeItem, int>>& rows,
                         const TCalibrationRec& cal = {}, const std::vector<TPlotData>& pts = std::vector<TPlotData>(10),
                         bool keepWork = false) {
        ResultFiles rf(1, host, file("scratch.ini"));
        TMethodRec m;
        m.MthName = "Method A";
        m.MthMeasureMode = "Height";
        int recNo = 1;
        for (const auto& [it, node] : rows)
            rf.WriteResultRecord(name, false, it, node, recNo++, m, 1.0f, cal, pts.data(), int(pts.size()));
        ResultFiles::CompressFile(name);
        if (!keepWork)
            QFile::remove(WorkCopyName(name));
    }

    QString active(const QString& key) const { return IniFile(registryFile()).ReadString("ActiveFiles", key, "<none>"); }
    static QByteArray expand(const QString& p) {
        QProcess z;
        z.start("bzip2", {"-dc", p});
        z.waitForFinished(120000);
        return z.exitStatus() == QProcess::NormalExit && z.exitCode() == 0 ? z.readAllStandardOutput() : QByteArray();
    }
    static QByteArray bytes(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    TempDir dir;
    EditorHost host;
    QString oldAppDir;
    QString oldCurrent = QDir::currentPath();
    ScriptedDialogs dialogs;
    std::unique_ptr<TfrmEditor> window;

private:
    bool resultFolders_;
    QString folder_;
};

} // namespace tav::test
