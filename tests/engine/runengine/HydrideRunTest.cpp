#include "RunHarness.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tav;
using namespace tav::test;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QStringList statusBetween(const RecordingRunWindow& w, int fromTick, int toTick) {
    QStringList l;
    for (const auto& e : w.status)
        if (e.tick >= fromTick && e.tick <= toTick)
            l << QStringLiteral("%1 %2").arg(e.tick).arg(e.text);
    return l;
}

} // namespace

// Two standards and a sample of two replicates on a Brandolin with the 46.110:
// the phases tick by tick, the analyser's commands at their ticks, the stored
// records field by field, the calibration entry and the controls at the end.
TEST(HydrideRun, StandardsAndSampleEndToEnd) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
    s.Rows({{"1", "1", "Cal", "10", "new"}, {"2", "1", "Cal", "20"}, {"3", "2", "Sample", "Tap", "", "0.5", "50"}});
    s.peakOf["Tap"] = 150;
    ASSERT_TRUE(s.engine->Start());
    EXPECT_EQ(s.window.controls, QList<bool>{false});
    EXPECT_TRUE(s.engine->TimerActive());
    h.RunUntilDone();

    // First measurement: delay 3 ends on the 4th tick, analysis 4 on the 5th
    // after it, memory 2 on the 3rd; the next row follows on the next tick.
    EXPECT_EQ(statusBetween(s.window, 0, 13),
              (QStringList{"0 Moving To Pos", "0 Start Delay Time", "4 Stop Delay Time", "4 Switch Valve On",
                           "4 Start Analysis Time", "9 Stop Analysis Time", "9 Switch Valve Off", "9 Raise Probe",
                           "9 Start Memory Time", "12 Stop Memory Time", "12 End of Run", "13 Moving To Pos",
                           "13 Start Delay Time"}));
    // Set-up at the start (mode and gain, pumps 50 % and 100 %, both gases,
    // the lamp currents, status), the hydride valve at the phase ticks, the
    // status query before every sample.
    const QList<QByteArray> setup = s.wireAt(0);
    for (const char* c : {"!B20", "?B", "!J7F", "!KFF", "!G1H", "!G2H", "?A"})
        EXPECT_TRUE(setup.contains(c)) << c;
    // The boost current follows the lamp current on the analyser's own 5 s
    // timer, which runs on real milliseconds here: it may fall on any tick.
    auto engineWire = [&](int t) {
        QList<QByteArray> l = s.wireAt(t);
        l.removeAll("!M00");
        return l;
    };
    int boost = 0;
    for (const auto& w : s.wire)
        boost += w.second == "!M00";
    EXPECT_EQ(boost, 1);
    EXPECT_EQ(engineWire(4), QList<QByteArray>{"!G3H"});
    EXPECT_EQ(engineWire(9), QList<QByteArray>{"!G3L"});
    for (int t : {1, 2, 3, 5, 8, 10, 11, 12})
        EXPECT_TRUE(engineWire(t).isEmpty()) << t << " " << engineWire(t).join(" ").toStdString();
    EXPECT_TRUE(s.wireAt(13).contains("?A"));
    // The sampler went to positions 1, 2, 3, 3 and lowered and raised each time.
    EXPECT_EQ(s.samplerSim->commandsStartingWith("D").size(), 4);
    EXPECT_EQ(s.samplerSim->commandsStartingWith("U").size(), 5);

    // Records: the standards, the sample row (rewritten with the means), its two replicates.
    ASSERT_EQ(s.sink.records.size(), 5u);
    const TResPointRec& cal10 = s.sink.rec(1);
    EXPECT_EQ(cal10.rNodeID, 0);
    EXPECT_EQ(cal10.rType.str(), "Cal");
    EXPECT_EQ(cal10.rAsPos.str(), "1");
    EXPECT_FLOAT_EQ(cal10.rConc, 10);
    EXPECT_FLOAT_EQ(cal10.rPeakHt, 100);
    EXPECT_FLOAT_EQ(cal10.rBaseLine, 5);
    const TResPointRec& parent = s.sink.rec(3);
    EXPECT_EQ(parent.rNodeID, 0);
    EXPECT_EQ(parent.rType.str(), "Sample");
    EXPECT_EQ(parent.rName.str(), "Tap");
    EXPECT_EQ(parent.rRuns.str(), "2");
    EXPECT_FLOAT_EQ(parent.rPeakHt, 150);
    EXPECT_FLOAT_EQ(parent.rPeakAr, 32 * 150 * 0.25f);
    EXPECT_NEAR(parent.rConc, 15 * 100, 1e-3); // 15 ppt diluted 50 ml / 0.5 g
    EXPECT_FLOAT_EQ(parent.rSD, 0);           // identical replicates: exactly 0
    EXPECT_FLOAT_EQ(parent.rRSD, 0);
    EXPECT_FLOAT_EQ(parent.rDilution, 100);
    EXPECT_NEAR(parent.rSlope, 10, 1e-4);
    EXPECT_NEAR(parent.rIntercept, 0, 1e-3);
    EXPECT_EQ(parent.rError.str(), "----");
    EXPECT_EQ(parent.rCalFlag.str(), s.run.CalFlag);
    for (int r : {4, 5}) {
        const TResPointRec& rep = s.sink.rec(r);
        EXPECT_EQ(rep.rNodeID, 1);
        EXPECT_EQ(rep.rRuns.str(), QStringLiteral("%1/2").arg(r - 3));
        // Raw points: 4 readings a second from the delay's start to the memory's end.
        EXPECT_EQ(rep.rNumRawData, 12 * 4);
        EXPECT_FLOAT_EQ(rep.rRawData[0].YValues, 5);
        EXPECT_FLOAT_EQ(rep.rRawData[20].YValues, 155);
        EXPECT_NEAR(rep.rRawData[4].XValues, 1.25 / 60, 1e-5);
    }
    // The backup follows every evaluation and holds the whole work copy.
    EXPECT_EQ(s.sink.backups, 4);
    EXPECT_EQ(s.sink.backup.size(), s.sink.records.size());
    // The tree holds a row per record with the record's id.
    EXPECT_EQ(s.sink.tree.CountNodes() - 1, 5);
    EXPECT_EQ(s.result.rIDsCounter, 5);

    // The standards built a calibration that went into the library.
    EXPECT_TRUE(s.cal->Calibrated);
    EXPECT_TRUE(QFileInfo::exists(s.cal->LibraryPath()));

    // The end: controls on, timer off, the row on the last row run, idle count running.
    EXPECT_EQ(s.window.controls.last(), true);
    EXPECT_FALSE(s.engine->TimerActive());
    EXPECT_EQ(s.run.RowNumber, 3);
    EXPECT_EQ(s.run.ExecutedRows, 3);
    EXPECT_TRUE(s.run.IdleOn);
    EXPECT_TRUE(s.window.trayButton);
    EXPECT_FALSE(s.inst->Running);
    EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join("|").toStdString();
}
