#pragma once
// A data folder with the editor on it, result files made as the programs write
// them, and the readings the file tests compare.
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
#include "platform/Texts.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cmath>
#include <random>
#include <vector>

namespace tav::test {

struct EditorFilesHost : ResultFilesHost {
    QString dir;
    QString WorkingDir(int) const override { return dir; }
};

class EditorFiles : public ::testing::Test {
protected:
    // The folder: a scratch one, or the one a parent test hands to its child.
    explicit EditorFiles(const QString& folder = QString()) : folder_(folder) {}
    void SetUp() override {
        TextTable::instance().setActiveLanguage(TextTable::English);
        DecimalSeparator() = '.';
        oldAppDir = AppDir();
        AppDir() = path();
        for (const char* d : {"Checks", "Methods", "Sequences", "Results", "Backup", "Other"})
            QDir(path()).mkpath(d);
        host.dir = file("Results");
    }
    void TearDown() override {
        window.reset();
        AppDir() = oldAppDir;
        QDir::setCurrent(oldCurrent);
    }
    QString path() const { return folder_.isEmpty() ? tmp.path() : folder_; }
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
    // A compressed result file of `rows` samples with `points` raw points each; no
    // work copy left beside it.
    void makeResultFile(const QString& name, int rows, int points = 100) {
        ResultFiles rf(1, host, file("scratch.ini"));
        TMethodRec m;
        m.MthName = "Method A";
        m.MthMeasureMode = "Height";
        TCalibrationRec cal;
        // A peak on a noisy baseline: compresses as real signals do.
        std::vector<TPlotData> pts(static_cast<size_t>(points));
        std::mt19937 gen(7);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        for (int i = 0; i < points; ++i) {
            const float t = float(i) / 60.0f;
            pts[size_t(i)] = {t, 0.02f + std::exp(-(t - 30.0f) * (t - 30.0f) / 8.0f) + noise(gen)};
        }
        for (int k = 1; k <= rows; ++k) {
            const TTreeItem it = row(QString("S%1").arg(k), k * 0.5);
            rf.WriteResultRecord(name, false, it, 0, k, m, 1.0f, cal, pts.data(), points);
        }
        ResultFiles::CompressFile(name);
        QFile::remove(WorkCopyName(name));
    }
    // Compresses expanded bytes into a result file, as an older program left it.
    void compressInto(const QString& name, const QByteArray& expanded) {
        QFile w(WorkCopyName(name));
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        w.write(expanded);
        w.close();
        ResultFiles::CompressFile(name);
        QFile::remove(WorkCopyName(name));
    }

    QString active(const QString& key) const { return IniFile(registryFile()).ReadString("ActiveFiles", key, "<none>"); }
    static QByteArray expand(const QString& p) {
        QProcess z;
        z.start("bzip2", {"-dc", p});
        z.waitForFinished(120000);
        return z.exitStatus() == QProcess::NormalExit && z.exitCode() == 0 ? z.readAllStandardOutput() : QByteArray();
    }
    static bool bzipWhole(const QString& p) { return QProcess::execute("bzip2", {"-tq", p}) == 0; }
    static QByteArray bytes(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeBytes(const QString& p, const QByteArray& b) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(b), b.size());
    }

    TempDir tmp;
    QString folder_;
    EditorFilesHost host;
    QString oldAppDir;
    QString oldCurrent = QDir::currentPath();
    ScriptedDialogs dialogs;
    std::unique_ptr<TfrmEditor> window;
};

} // namespace tav::test
