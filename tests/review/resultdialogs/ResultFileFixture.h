#pragma once
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultRows.h"
#include "common/TempDir.h"
#include "platform/DateTime.h"
#include "platform/Globals.h"
#include "platform/NumText.h"
#include "platform/ScriptedDialogs.h"
#include "platform/TextTable.h"
#include "records/MethodRecords.h"
#include "records/ResultRecords.h"

#include <QString>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace tav::test {

struct FilesHost : ResultFilesHost {
    QString dir;
    QString WorkingDir(int) const override { return dir; }
};

// One slot's result file and tree: rows are added as a run adds them and
// written to the work copy with their method, calibration and signal.
class ResultFileFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TextTable::instance().setActiveLanguage(TextTable::English);
        DecimalSeparator() = '.';
        savedFormat_ = DateFormat();
        DateFormat() = EnglishDateFormat();
        oldAppDir_ = AppDir();
        AppDir() = dir.path();
        host.dir = dir.path();
        files.CurrentResFile = dir.file("Run5.rsf");
    }
    void TearDown() override {
        AppDir() = oldAppDir_;
        DateFormat() = savedFormat_;
    }

    struct Row {
        QString type = "Sample", name = "S";
        float ht = 1;
        QString mass = kNoValue, volume = kNoValue, factor = kNoValue, mass2 = kNoValue, volume2 = kNoValue;
        QString error = kNoValue;
        QString runs = "1";
        QString conc = "1.000000";
        QString flags = "";
        QString id = ""; // "" for "ID<record id>"
    };

    // A sample row (parent -1) or a replicate of parent, stored as record id.
    TTreeItem* addRow(const Row& r, int parent = -1) {
        TResultRows& rows = files.RunResult();
        TTreeItem* it;
        if (parent < 0) {
            it = AddResultItem(rows, -1);
        } else {
            rows.rParentId = parent;
            it = AddResultSubItem(rows);
        }
        it->MeasureMode = method.MthMeasureMode;
        it->Attribute1 = parent < 0 ? QString::number(it->FItemId) : kNoValue;
        it->Attribute2 = r.runs;
        it->Attribute3 = r.type; // replicate rows carry their sample's type
        it->Attribute4 = r.name;
        it->Attribute5 = r.id.isEmpty() ? QStringLiteral("ID%1").arg(it->FItemId) : r.id;
        it->Attribute6 = r.conc;
        it->Attribute7 = ResFixed(r.ht);
        it->Attribute8 = ResFixed(r.ht * 3);
        it->Attribute9 = "0.100000";
        it->Attribute10 = r.error;
        it->Attribute11 = r.flags;
        it->Attribute12 = "2.000000";
        it->Attribute13 = "0.000000";
        it->Attribute14 = r.mass;
        it->Attribute15 = r.volume;
        it->Attribute16 = r.factor;
        it->Attribute17 = kNoValue;
        it->Attribute18 = kNoValue;
        it->Attribute19 = "D";
        it->Attribute20 = "Se";
        it->Attribute21 = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 0, 0);
        it->Attribute22 = r.mass2;
        it->Attribute23 = r.volume2;
        it->Attribute24 = "ppb";
        std::vector<TPlotData> raw(static_cast<size_t>(rawPoints));
        for (int i = 0; i < rawPoints; ++i) {
            // A peak in the analysis phase; the record's id as a small offset tells records apart.
            const float t = float(i) / 240.0f, d = (t - 0.3f) / 0.06f;
            raw[size_t(i)] = {t, r.ht * std::exp(-d * d) + 0.001f * float(it->FItemId)};
        }
        files.WriteResultRecord(files.CurrentResFile, false, *it, parent < 0 ? 0 : 1, it->FItemId, method, reslope, cal,
                                raw.data(), rawPoints);
        files.Tree().Recalc();
        return it;
    }
    // An atomic-fluorescence sample ("AvHeight", primary lamp current 128) on a
    // blank and three standards, with three replicates (the second over range).
    // The sample row takes its dilution fields from `sample`.
    void addFluorescenceSample(int fit) { addFluorescenceSample(fit, Row()); }
    void addFluorescenceSample(int fit, Row sample) {
        method.MthType = 1;
        method.MthMeasureMode = "AvHeight";
        method.MthLampCurrent.PrimaryC = 128;
        setCalibration(fit, {{BlankConcCode(1), 10}, {10, 300}, {20, 610}, {50, 1234}});
        reslope = 5;
        sample.name = "River 1";
        sample.ht = 400;
        sample.runs = "3";
        TTreeItem* s = addRow(sample);
        addRow({.name = "River 1", .ht = 380, .runs = "1/3"}, s->FItemId);
        addRow({.name = "River 1", .ht = 420, .error = "Over Range", .runs = "2/3"}, s->FItemId);
        addRow({.name = "River 1", .ht = 400, .runs = "3/3"}, s->FItemId);
    }
    TTreeItem* item(int id) { return static_cast<TTreeItem*>(files.TreeManager().GetItem(id)); }
    // The grid row (2 ..) of an item as shown.
    int rowOf(int id) {
        TZQRTreeNode* n = files.Tree().GetNode(id);
        return n ? n->Row() + 1 : -1;
    }
    // Calibration points: conc (or a blank code), height; all included unless told.
    void setCalibration(int fit, const std::vector<std::pair<float, float>>& pts, const QString& exclude = {}) {
        cal = TCalibrationRec{};
        cal.FitType = fit;
        cal.CalUnit = 2;
        cal.MeasuredBy = "analyst";
        cal.NumPoints = int(pts.size());
        for (size_t i = 0; i < pts.size(); ++i) {
            TCalPointRec& p = cal.CalPoints[i];
            p.Include = exclude.contains(QString::number(i + 1)) ? "No" : "Yes";
            p.Position = QString::number(i + 1);
            p.Runs = "1";
            p.Conc = pts[i].first;
            p.PkHt = pts[i].second;
            p.PkArea = pts[i].second * 2;
            p.CDateTime = "05/03/2024 14:07";
        }
    }

    TempDir dir;
    FilesHost host;
    ResultFiles files{1, host};
    ScriptedDialogs dialogs;
    TMethodRec method = [] {
        TMethodRec m;
        m.MthType = 1;
        m.MthName = "Hg low";
        m.MthMeasureMode = "Height";
        m.MthTime.pDelay = 10;
        m.MthTime.pAnalysis = 20;
        m.MthTime.pMemory = 30;
        m.MthLastModified = EncodeDate(2024, 2, 1) + EncodeTime(9, 30, 0, 0);
        m.MthAuthorisedBy = "J Smith";
        return m;
    }();
    TCalibrationRec cal;
    float reslope = 0;
    int rawPoints = 240;

private:
    QString oldAppDir_;
    DateFormatSettings savedFormat_;
};

} // namespace tav::test
