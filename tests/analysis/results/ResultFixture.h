/*
 * Sets up the surroundings in which result-file tests run and gives them helpers to store and
 * check records. SetUp points the process-wide settings at a scratch folder, and TearDown puts the
 * earlier values back. In between, a test builds its own ResultFiles over the stub host and the
 * registry path, stores rows through write, and compares files as raw bytes or as expanded by an
 * outside bzip2. Stub host and scripted dialogs take the place of a user interface.
 */
#pragma once
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultPaths.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"
#include "common/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace tav::test {

// Answers alike for whatever number it is asked about and records what it is told. The busy count
// goes up and down by one, so it is back at 0 once each switch-on has been matched by a
// switch-off.
struct Host : ResultFilesHost {
    QString dir;
    QString caption;
    QString lib;
    int cleared = 0;
    int busy = 0;
    QString WorkingDir(int) const override { return dir; }
    void SetCaption(const QString& c) override { caption = c; }
    void SetBusyCursor(bool b) override { busy += b ? 1 : -1; }
    QString CalibrationLibraryFile(int) const override { return lib; }
    void ClearCalibrationHistory(int) override { ++cleared; }
};

// A sample row in position 1 with number texts everywhere a number is needed.
inline TTreeItem sampleRow(const QString& name, double conc, double height) {
    TTreeItem it;
    it.Attribute1 = "1";
    it.Attribute2 = "1";
    it.Attribute3 = "Sample";
    it.Attribute4 = name;
    it.Attribute5 = "id";
    it.Attribute6 = ResFixed(conc);
    it.Attribute7 = ResFixed(height);
    it.Attribute8 = ResFixed(height * 2);
    it.Attribute9 = ResFixed(0.01);
    it.Attribute12 = ResFixed(1.5);
    it.Attribute13 = ResFixed(0.25);
    it.Attribute14 = it.Attribute15 = it.Attribute16 = kNoValue;
    it.Attribute17 = it.Attribute18 = it.Attribute22 = it.Attribute23 = kNoValue;
    // Set as a number, unlike the fields filled through ResFixed.
    it.Attribute21 = 45000.5;
    return it;
}

// A scratch data folder (AppDir) with "Results" and "Backup", English texts, '.' as
// decimal separator and scripted dialogs.
class ResultTest : public ::testing::Test {
protected:
    void SetUp() override {
        TextTable::instance();
        // These calls give access to values shared by the whole process, so they are saved before
        // the lines below overwrite them. A derived fixture with its own SetUp must call this one,
        // or TearDown would restore values that were never saved.
        savedAppDir_ = AppDir();
        savedUser_ = CurrentUserName();
        savedSep_ = DecimalSeparator();
        AppDir() = tmp.path();
        CurrentUserName() = QStringLiteral("alice");
        DecimalSeparator() = u'.';
        QDir(tmp.path()).mkpath("Results");
        QDir(tmp.path()).mkpath("Backup");
        host.dir = tmp.file("Results");
    }
    void TearDown() override {
        AppDir() = savedAppDir_;
        CurrentUserName() = savedUser_;
        DecimalSeparator() = savedSep_;
    }

    QString res(const QString& name) const { return tmp.file("Results/" + name); }
    QString registryFile() const { return tmp.file("Recentfiles.ini"); }

    // A row with number texts everywhere a number is needed.
    static TTreeItem row(const QString& name, double conc, double height) { return sampleRow(name, conc, height); }

    void write(ResultFiles& rf, const QString& file, const TTreeItem& item, int nodeId, int recNo, bool overwrite = false,
               int raw = 10) {
        TMethodRec m;
        m.MthName = "Method A";
        m.MthMeasureMode = "Height";
        TCalibrationRec cal;
        cal.CalUnit = 1;
        // At least one element, so that data() points at real storage even for raw 0; the count
        // handed on is still raw.
        std::vector<TPlotData> pts(size_t(std::max(raw, 1)));
        for (int i = 0; i < raw; ++i)
            pts[size_t(i)] = {float(i), float(i) * 0.5f};
        rf.WriteResultRecord(file, overwrite, item, nodeId, recNo, m, 1.0f, cal, pts.data(), raw);
    }

    // A file that can't be opened and an empty one give the same result.
    static QByteArray readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // `bzip2 -dc` of a file; empty on failure.
    static QByteArray toolExpand(const QString& path) {
        QProcess p;
        // The arguments go to the program without a shell, so spaces or unusual letters in the
        // path need no quoting.
        p.start("bzip2", {"-dc", path});
        p.waitForFinished(120000);
        return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
    }

    // A backup taken while pieces were rewritten: as long as `before`, and each piece
    // (given as offset and length; the rest must not change) wholly as in `before`
    // or wholly as in `after`, never half of each.
    static ::testing::AssertionResult piecesOldOrNew(const QByteArray& backup, const QByteArray& before,
                                                     const QByteArray& after,
                                                     const std::vector<std::pair<qint64, qint64>>& pieces) {
        if (backup.size() != before.size())
            return ::testing::AssertionFailure() << "size " << backup.size() << " instead of " << before.size();
        // Starts as the old bytes and takes over the backup's bytes at each piece, so any
        // difference left at the end lies outside the pieces.
        QByteArray expectOld = before;
        for (const auto& [at, length] : pieces) {
            // Clips a piece at the end of the file: with 100 bytes, a piece at 80 of length 50 is
            // compared over 20, and one at 100 is skipped.
            const qint64 n = std::min<qint64>(length, before.size() - at);
            if (n <= 0)
                continue;
            const QByteArray got = backup.mid(at, n);
            if (got != before.mid(at, n) && got != after.mid(at, n))
                return ::testing::AssertionFailure() << "piece at " << at << " is neither old nor new";
            expectOld.replace(at, n, got);
        }
        if (expectOld != backup)
            return ::testing::AssertionFailure() << "bytes outside the pieces changed";
        return ::testing::AssertionSuccess();
    }

    // Records 1..n of a work copy as pieces.
    static std::vector<std::pair<qint64, qint64>> recordPieces(int n) {
        std::vector<std::pair<qint64, qint64>> v;
        // Records follow a 32-byte header: record 1 (k = 0) starts at 32, record 3 at 32 + 2 *
        // Size.
        for (int k = 0; k < n; ++k)
            v.emplace_back(32 + qint64(k) * TResPointRec::Size, TResPointRec::Size);
        return v;
    }

    // Declared before host and dialogs, so it is destroyed after them.
    TempDir tmp;
    Host host;
    ScriptedDialogs dialogs;

private:
    QString savedAppDir_, savedUser_;
    QChar savedSep_;
};

} // namespace tav::test
