/*
 * Gives calibration tests a page that works on a temporary application directory, a fixed clock
 * and a recording host. Tests feed standards in through the helpers, then check the grid, the
 * library file on disk, and the fit and flag bound to the page. The application directory and user
 * name are shared outside the fixture, so they are saved before each test and put back afterwards.
 */
#pragma once
#include "analysis/calibration/Calibration.h"
#include "common/TempDir.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"

#include <gtest/gtest.h>
#include <QFileInfo>

namespace tav::test {

// Records what the page asks of the window.
struct RecordingHost : TCalibrationHost {
    struct Mark {
        QChar code;
        QString signal, date, conc;
        int ordinal = 0;
    };
    QList<Mark> marks;
    QList<bool> recalcs; // forced flags
    QString methodFile;
    int savedMethod = 0;
    void MarkCalPointResult(QChar code, const TCalPointKey& p) override {
        marks.append({code, p.signalText, p.dateText, p.conc, p.ordinal});
    }
    void RecalculateAll(bool forced) override { recalcs.append(forced); }
    QString CurrentMethodFile() const override { return methodFile; }
    void SaveMethodCalibration() override { ++savedMethod; }
};

class CalibrationFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TextTable::instance().setActiveLanguage(TextTable::English);
        DecimalSeparator() = '.';
        oldAppDir = AppDir();
        AppDir() = dir.path();
        oldUser = CurrentUserName();
        CurrentUserName() = "analyst";
        cal.bind(&fit, &calFlag);
        cal.setHost(&host);
        // Fixed time keeps stored stamps predictable: a point added here reads back as "05 Mar
        // 2024 14:07".
        cal.clock = [] { return EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 0, 0); };
    }
    void TearDown() override {
        AppDir() = oldAppDir;
        CurrentUserName() = oldUser;
    }

    // Sets the fit before the first standard, as a method would.
    void useFit(int f) {
        cal.cbxCalFitType.itemIndex = f;
        cal.CurrentCalResults.FitType = f;
        cal.SetFitTypeChanges();
    }
    void add(const QString& conc, float ht, float area = 0, const QString& mode = "Height") {
        TCalStandard s;
        s.SamplerPos = QString::number(cal.CalGridCurrentRow);
        s.NumOfRuns = 1;
        // The name carries the concentration: "3" is stored as 3, while "Blank1" is stored as a
        // blank code.
        s.SName = conc;
        s.PeakHtValue = ht;
        s.PeakAreaValue = area;
        s.MthMeasureMode = mode;
        cal.AddCalibrationPoint(s);
    }
    // Measured on disk, so it gives 0 while no library exists, then grows by 610 bytes per entry.
    qint64 libSize() const { return QFileInfo(cal.LibraryPath()).size(); }
    QString cell(int c, int r) const { return cal.sgrCalibration.Cells(c, r); }

    TempDir dir;
    QString oldAppDir, oldUser;
    ScriptedDialogs dialogs;
    RecordingHost host;
    TCalFitResult fit;
    QString calFlag;
    // Declared last so it is destroyed first, while the host, fit and flag it was given still
    // exist.
    TCalibration cal{1};
};

} // namespace tav::test
