#pragma once
// A scratch data folder with the editor on it, and result files written as the
// run writes them.
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultFixture.h"
#include "analysis/results/ResultPaths.h"
#include "common/Spin.h"
#include "common/TempDir.h"
#include "editor/EditorWindow.h"
#include "frame/sequence/SequenceGrid.h"
#include "platform/Globals.h"
#include "platform/IniFile.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"
#include "review/report/Report.h"
#include "review/report/ReportOutput.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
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

    // A result row as the run stores it, in position 3: sample (node 0) or replicate.
    static TTreeItem row(const QString& name, double conc) {
        TTreeItem it = sampleRow(name, conc, 0.5);
        it.Attribute1 = "3";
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

    // A left click on a cell of the grid (row 1 the first below the header).
    static void click(SequenceGrid& grid, int col, int row) {
        const QPoint p = grid.visualRect(grid.Model().index(row - 1, col)).center();
        QMouseEvent press(QEvent::MouseButtonPress, p, grid.viewport()->mapToGlobal(p), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, p, grid.viewport()->mapToGlobal(p), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(grid.viewport(), &release);
        QApplication::processEvents();
    }
    // The text of a report as printed: written as a PDF in the folder and read back.
    QString printedText(report::Report& r, const QString& pdfName) const {
        const QString pdf = file(pdfName);
        report::WritePdf(r, pdf);
        QProcess z;
        z.start("pdftotext", {"-layout", pdf, "-"});
        z.waitForFinished(60000);
        return QString::fromUtf8(z.readAllStandardOutput()).simplified();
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
