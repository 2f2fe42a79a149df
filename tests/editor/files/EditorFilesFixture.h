#pragma once
// A data folder with the editor on it, result files made as the programs write
// them, and the readings the file tests compare.
#include "editor/EditorFixture.h"
#include "platform/Texts.h"

#include <cmath>
#include <random>
#include <vector>

namespace tav::test {

class EditorFiles : public EditorTest {
protected:
    // The folder: a scratch one, or the one a parent test hands to its child.
    explicit EditorFiles(const QString& folder = QString()) : EditorTest(true, folder) {}
    void SetUp() override {
        EditorTest::SetUp();
        QDir(path()).mkpath("Other");
    }

    // A compressed result file of `rows` samples with `points` raw points each; no
    // work copy left beside it.
    void makeResultFile(const QString& name, int rows, int points = 100) {
        // A peak on a noisy baseline: compresses as real signals do.
        std::vector<TPlotData> pts(static_cast<size_t>(points));
        std::mt19937 gen(7);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        for (int i = 0; i < points; ++i) {
            const float t = float(i) / 60.0f;
            pts[size_t(i)] = {t, 0.02f + std::exp(-(t - 30.0f) * (t - 30.0f) / 8.0f) + noise(gen)};
        }
        std::vector<std::pair<TTreeItem, int>> items;
        for (int k = 1; k <= rows; ++k)
            items.emplace_back(row(QString("S%1").arg(k), k * 0.5), 0);
        writeResultFile(name, items, TCalibrationRec(), pts);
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

    static bool bzipWhole(const QString& p) { return QProcess::execute("bzip2", {"-tq", p}) == 0; }
    static void writeBytes(const QString& p, const QByteArray& b) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(b), b.size());
    }
};

} // namespace tav::test
