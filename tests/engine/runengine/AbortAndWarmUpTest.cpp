// What an abort leaves behind, what a late baseline OK and a late warm-up end
// may (not) change, and an autodilution row whose dilutor does not answer.
#include "RunHarness.h"

#include "analysis/results/ResultPaths.h"
#include "records/StreamRec.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tav;
using namespace tav::test;

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QList<QStringList> kStandards{{"1", "1", "Cal", "10", "new"}, {"2", "1", "Cal", "20"}};

QStringList names(const RunSlot& s) {
    QStringList l;
    for (const auto& r : s.sink.records)
        l << r->rName.str() + "/" + r->rRuns.str();
    return l;
}

} // namespace

// The analyser's warm-up ends while the sequence runs (it was switched on
// shortly before Run): the run's controls, its idle count and its next
// lowered probe are the run's. Before, the warm-up end enabled Run and set
// the idle flag, which then dropped the sampler's "probe lowered" and left the
// slot at "Moving To Pos" for good.
TEST(RunFaults, WarmUpEndDuringTheRunChangesNothingOfTheRun) {
    for (int sampType : {1, 3}) {
        SCOPED_TRACE(sampType);
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = sampType});
        s.Rows(kStandards);
        s.Rows({{"3", "2", "Sample", "A", "", "1", "1"}});
        s.peakOf["A"] = 50;
        ASSERT_TRUE(s.engine->Start());
        ASSERT_TRUE(h.RunUntil([&] { return s.sink.records.size() == 1; }));
        const int controlCalls = int(s.window.controls.size());
        const int analyserCalls = int(s.window.analyserControls.size());
        emit s.inst->OnWarmUp(s.inst.get());
        EXPECT_FALSE(s.run.IdleOn);
        EXPECT_EQ(s.window.analyserControls.size(), analyserCalls);
        EXPECT_FALSE(s.window.texts().contains("Instrument 1 Ready"));
        h.RunUntilDone(400);
        EXPECT_FALSE(s.engine->Running());
        EXPECT_EQ(names(s), (QStringList{"10/1", "20/1", "A/2", "----/1/2", "----/2/2"}));
        // Run came back only with the run's end.
        EXPECT_EQ(s.window.controls.mid(controlCalls), QList<bool>{true});
        EXPECT_EQ(s.window.texts().last(), "End of Run");
        EXPECT_TRUE(s.run.IdleOn);
    }
}

// An abort keeps what was measured: the sample row and its finished replicate
// stay in the store, and the next run's rows follow them with new numbers.
TEST(RunFaults, AbortKeepsTheFinishedReplicatesAndTheNextRunStoresEachRowOnce) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1});
    s.Rows(kStandards);
    s.Rows({{"3", "3", "Sample", "A", "", "1", "1"}, {"4", "1", "Sample", "B", "", "1", "1"}});
    s.peakOf["A"] = 50;
    s.peakOf["B"] = 20;
    ASSERT_TRUE(s.engine->Start());
    // The sample row and its first replicate are stored; the second is measured.
    ASSERT_TRUE(h.RunUntil([&] { return s.sink.records.size() == 4 && s.engine->Timing.StartAnalysisTime; }));
    const int idsBefore = s.result.rIDsCounter;
    const int treeBefore = s.sink.manager.CountItems();
    s.engine->Abort();
    EXPECT_FALSE(s.engine->Running());
    EXPECT_EQ(names(s), (QStringList{"10/1", "20/1", "A/3", "----/1/3"}));
    // The group cut short says so, in the tree and in the file.
    EXPECT_EQ(s.sink.rec(3).rError.str(), "Run Aborted");
    EXPECT_EQ(static_cast<TTreeItem*>(s.sink.manager.GetItem(3))->Attribute10, "Run Aborted");
    EXPECT_EQ(s.sink.rec(4).rError.str(), "----");
    EXPECT_EQ(s.result.rIDsCounter, idsBefore);
    EXPECT_EQ(s.sink.manager.CountItems(), treeBefore);
    EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join("|").toStdString();

    // Run again: the aborted row is measured whole, once, after what was kept.
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(400);
    EXPECT_EQ(names(s), (QStringList{"10/1", "20/1", "A/3", "----/1/3", "A/3", "----/1/3", "----/2/3", "----/3/3", "B/1"}));
    // Only the group cut short is marked; the whole one is not.
    EXPECT_EQ(s.sink.rec(3).rError.str(), "Run Aborted");
    EXPECT_EQ(s.sink.rec(5).rError.str(), "----");
    EXPECT_EQ(s.sink.marks, 1);
    EXPECT_GT(s.result.rIDsCounter, idsBefore);
    // Each lowered probe brought one sample: 2 standards, 2 of A before the
    // abort, 3 of A and 1 of B after it.
    EXPECT_EQ(s.samplerSim->commandsStartingWith("D").size(), 8);
}

// The same on a real result file: the kept group's sample row says "Run
// Aborted" in the results tree and in its stored record, whose other fields
// (and the records around it) stay as they were stored.
TEST(RunFaults, AbortedGroupIsMarkedInTheResultFile) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1, .resultFile = true});
    s.Rows(kStandards);
    s.Rows({{"3", "3", "Sample", "A", "", "1", "1"}});
    s.peakOf["A"] = 50;
    ASSERT_TRUE(s.engine->Start());
    auto item = [&](int id) { return static_cast<TTreeItem*>(s.files->TreeManager().GetItem(id)); };
    ASSERT_TRUE(h.RunUntil([&] { return item(4) && s.engine->Timing.StartAnalysisTime; }));
    s.files->WaitForBackup();
    auto stored = [&] {
        QFile work(WorkCopyName(s.files->CurrentResFile));
        EXPECT_TRUE(work.open(QIODevice::ReadOnly));
        return work.readAll();
    };
    const QByteArray before = stored();
    s.engine->Abort();
    s.files->WaitForBackup();
    EXPECT_EQ(item(3)->Attribute10, "Run Aborted");
    const QByteArray after = stored();
    ASSERT_EQ(after.size(), before.size());
    auto rec = std::make_unique<TResPointRec>();
    rec->read(after.constData() + ResultHeaderSize + 2 * TResPointRec::Size);
    EXPECT_EQ(rec->rName.str(), "A");
    EXPECT_EQ(rec->rError.str(), "Run Aborted");
    // Only the message field changed.
    const int at = ResultHeaderSize + 2 * TResPointRec::Size + ResLayout<9>::rError;
    EXPECT_EQ(after.left(at), before.left(at));
    EXPECT_EQ(after.mid(at + 21), before.mid(at + 21));

    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(400);
    s.files->WaitForBackup();
    EXPECT_EQ(item(5)->Attribute4, "A");
    EXPECT_EQ(item(5)->Attribute10, "----");
    EXPECT_EQ(item(3)->Attribute10, "Run Aborted");
    EXPECT_EQ(ResultFiles::StoredRecords(s.files->CurrentResFile), 8);
    EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join("|").toStdString();
}

// An abort while the baseline warning waits closes the warning; an OK pressed
// on a warning left over changes nothing of the next run (it used to end the
// next sample's delay, so the same sample was fetched twice).
TEST(RunFaults, BaselineWarningClosesOnAbortAndALateOkChangesNothing) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1});
    s.method.CurrentSettings.MthBaseCheckType = "Units";
    s.method.CurrentSettings.MthBaseCheckValue = 1;
    s.Rows(kStandards);
    bool stuck = true;
    // The signal does not come back after the first standard.
    s.signal = [&stuck](const RunSlot& slot) {
        return slot.engine->Timing.CheckBaseLine && stuck ? 50.0f : slot.defaultSignal();
    };
    ASSERT_TRUE(s.engine->Start());
    ASSERT_TRUE(h.RunUntil([&] { return s.window.baselineWaiting; }));
    s.engine->Abort();
    EXPECT_FALSE(s.window.baselineWaiting);
    // The standard was stored before the wait: it is done and not measured again.
    EXPECT_EQ(names(s), QStringList{"10/1"});

    stuck = false;
    ASSERT_TRUE(s.engine->Start());
    ASSERT_TRUE(h.RunUntil([&] { return s.engine->Timing.StartDelayTime; }));
    s.engine->StopBaseLineCheck(); // the old warning's OK
    EXPECT_FALSE(s.engine->Timing.EndOfRun);
    h.RunUntilDone(400);
    EXPECT_EQ(names(s), (QStringList{"10/1", "20/1"}));
    // One lowered probe per measurement: the second standard was fetched once.
    EXPECT_EQ(s.samplerSim->commandsStartingWith("D").size(), 2);
}

// An autodilution row whose dilutor does not answer is measured undiluted: the
// user is told, and the stored row says so and carries the factor of the
// undiluted sample. A dilutor whose check fails turns autodilution off.
TEST(RunFaults, AutodilutionRowWithASilentDilutorIsStoredUndiluted) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5});
    s.WithDilutor();
    static_cast<sim::CallSamplerSim*>(s.samplerSim)->setSyringeFitted(false);
    s.Rows(kStandards);
    // As the over-range action writes it: 0.5 g in 10 ml, diluted 9 + 1.
    s.Rows({{"15", "1", "Sample", "Hot", "AD ID1", "0.50", "90.00", "180.00"}});
    s.peakOf["Hot"] = 50;
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(600);
    EXPECT_FALSE(s.engine->Running());
    ASSERT_EQ(s.sink.records.size(), 3u) << h.dialogs.texts().join("|").toStdString();
    const TResPointRec& r = s.sink.rec(3);
    EXPECT_EQ(r.rID.str(), "AD ID1");
    EXPECT_EQ(r.rError.str(), "Not Diluted");
    EXPECT_NEAR(r.rDilution, 20, 1e-3);
    EXPECT_NEAR(r.rConc, 5 * 20, 1e-2);
    // The row names a pot of the tube range: said before the run, then the dilutor's silence.
    ASSERT_EQ(h.dialogs.texts().size(), 2) << h.dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(h.dialogs.texts().first().contains("holds a position the sequence names: 15."))
        << h.dialogs.texts().first().toStdString();
    EXPECT_TRUE(h.dialogs.texts().last().contains("measured undiluted")) << h.dialogs.texts().last().toStdString();
}

// Every replicate of such a row is measured undiluted and carries the
// undiluted factor once (it used to be divided again per replicate, so the
// row's mean mixed factors); the user is told once for the row.
TEST(RunFaults, UndilutedAutodilutionRowKeepsOneFactorOverItsReplicates) {
    for (int runs : {2, 3}) {
        SCOPED_TRACE(runs);
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5});
        s.WithDilutor();
        static_cast<sim::CallSamplerSim*>(s.samplerSim)->setSyringeFitted(false);
        s.Rows(kStandards);
        s.Rows({{"15", QString::number(runs), "Sample", "Hot", "AD ID1", "0.50", "90.00", "180.00"}});
        s.peakOf["Hot"] = 50;
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(600 * runs);
        EXPECT_FALSE(s.engine->Running());
        // Two standards, the sample row, its replicates.
        ASSERT_EQ(s.sink.records.size(), size_t(3 + runs)) << h.dialogs.texts().join("|").toStdString();
        for (int k = 3; k <= 3 + runs; ++k) {
            SCOPED_TRACE(k);
            const TResPointRec& r = s.sink.rec(k);
            EXPECT_EQ(r.rError.str(), "Not Diluted");
            EXPECT_NEAR(r.rDilution, 20, 1e-3);
            EXPECT_NEAR(r.rConc, 5 * 20, 1e-2);
        }
        EXPECT_EQ(h.dialogs.texts().filter("measured undiluted").size(), 1)
            << h.dialogs.texts().join("|").toStdString();
    }
}

// A dilutor check that fails, in a run or between runs, switches the slot's
// autodilution off (the driver has shown its message).
TEST(RunFaults, FailedDilutorCheckTurnsAutodilutionOff) {
    struct Window : RecordingRunWindow {
        int off = 0;
        void AutodilutionOff(int) override { ++off; }
    } w;
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5});
    s.engine.reset();
    TRunEngine e(1, s.setup, *s.inst, s.sampler.get(), *s.cal, s.run, s.result, s.method, w, s.seq, s.sink,
                 {.TickMs = 0});
    ASSERT_TRUE(s.sampler->OnSamplerError);
    s.sampler->OnSamplerError(s.sampler.get(), saDilutorCheck, false, 0); // between runs
    EXPECT_EQ(w.off, 1);
    e.SamplerError(saDilutorCheck, false, 0); // the run's handler
    EXPECT_EQ(w.off, 2);
    s.sampler->OnSamplerError(s.sampler.get(), saMoveToPosition, false, 3);
    EXPECT_EQ(w.off, 2);
    EXPECT_TRUE(h.dialogs.texts().isEmpty());
}

// The over-range action's autodilution row whose dilution fails half-way (the
// syringe stops answering): the sample is measured from its own position, not
// from the empty pot, and stored as not diluted.
TEST(RunFaults, AutodilutionThatFailsMeasuresTheSampleAtItsOwnPosition) {
    RunHarness h;
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5, .checks = true});
    s.WithDilutor();
    s.method.CurrentSettings.MthOvrAction = 0;
    s.Rows(kStandards);
    s.Rows({{"3", "1", "Sample", "Hot", "ID1", "0.5", "10"}});
    s.signal = RunSlot::overRangeUntilDiluted("Hot");
    ASSERT_TRUE(s.engine->Start());
    // The aspiration of the dilution is never answered.
    ASSERT_TRUE(h.RunUntil([&] { return s.grid->Cells(5, 4) == QLatin1String("AD ID1"); }, 600));
    s.samplerSim->setFault("syringe_aspirate", sim::Fault::Silent);
    h.RunUntilDone(1000);
    EXPECT_FALSE(s.engine->Running());
    ASSERT_EQ(s.sink.records.size(), 4u) << h.dialogs.texts().join("|").toStdString();
    const TResPointRec& r = s.sink.rec(4);
    EXPECT_EQ(r.rID.str(), "AD ID1");
    EXPECT_EQ(r.rError.str(), "Not Diluted");
    EXPECT_EQ(r.rAsPos.str(), "3");
    EXPECT_NEAR(r.rDilution, 20, 1e-3);
    EXPECT_EQ(h.dialogs.texts().filter("measured undiluted").size(), 1) << h.dialogs.texts().join("|").toStdString();
}

// An autodilution row that is the first row a run starts with (the row after
// a finished run, Run again after an abort at that row) is diluted and
// measured with all its replicates. It used to stop at "Moving To Pos":
// the sampler dilutes only while it runs, and nothing had set that yet.
TEST(RunFaults, AutodilutionRowFirstInARunIsDilutedAndMeasured) {
    enum class Before { FinishedRun, AbortAtTheRow };
    // At the sample's own position: the copy goes into the dilutor's next empty pot.
    const QStringList adRow{"4", "3", "Sample", "Hot", "AD ID1", "0.50", "90.00", "180.00"};
    // Each case on its own: a case that stops leaves the next one running.
    auto check = [&adRow](Before before) {
        SCOPED_TRACE(int(before));
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5});
        s.WithDilutor();
        s.peakOf["Hot"] = 50;
        s.Rows(kStandards);
        size_t kept = 0; // records stored before the run under test
        if (before == Before::FinishedRun) {
            ASSERT_TRUE(s.engine->Start());
            h.RunUntilDone(600);
            ASSERT_EQ(s.sink.records.size(), 2u);
            kept = 2;
            s.Rows({adRow});
        } else {
            s.Rows({adRow});
            ASSERT_TRUE(s.engine->Start());
            // The row's sample and its first replicate are stored, the second is measured.
            ASSERT_TRUE(h.RunUntil(
                [&] { return s.sink.records.size() == 4 && s.engine->Timing.StartAnalysisTime; }, 1200));
            s.engine->Abort();
            ASSERT_FALSE(s.engine->Running());
            kept = 4;
        }
        const int aspiratesBefore = int(s.samplerSim->commandsStartingWith("syringe_aspirate").size());
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(1800);
        const QStringList status = s.window.texts();
        EXPECT_FALSE(s.engine->Running()) << status.join("|").toStdString();
        EXPECT_EQ(status.value(status.size() - 1), "End of Run");
        // The sample row and its three replicates, diluted.
        ASSERT_EQ(s.sink.records.size(), kept + 4) << h.dialogs.texts().join("|").toStdString();
        for (size_t k = kept + 1; k <= kept + 4; ++k) {
            SCOPED_TRACE(k);
            const TResPointRec& r = s.sink.rec(int(k));
            EXPECT_EQ(r.rID.str(), k == kept + 1 ? "AD ID1" : "----");
            EXPECT_EQ(r.rError.str(), "----");
            EXPECT_NEAR(r.rDilution, 180, 1e-3);
        }
        EXPECT_GT(s.samplerSim->commandsStartingWith("syringe_aspirate").size(), aspiratesBefore);
        EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join("|").toStdString();
    };
    check(Before::FinishedRun);
    check(Before::AbortAtTheRow);
}
