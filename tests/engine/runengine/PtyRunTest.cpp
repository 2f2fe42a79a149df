#include "PtyEnv.h"
#include "RunHarness.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tav;
using namespace tav::test;

// The same run through QSerialPort on pseudo-terminals at the real tick
// length: the analyser streams four readings a second on its own timer, the
// 46.110 answers on its own line, the engine ticks once a second.
TEST(PtyRun, StandardRunsAtRealSpeed) {
    PtyEnv env;
    ScriptedDialogs& dialogs = env.dialogs;

    sim::PtyLink analyserLine, samplerLine;
    ASSERT_TRUE(analyserLine.open()) << analyserLine.errorString().toStdString();
    ASSERT_TRUE(samplerLine.open()) << samplerLine.errorString().toStdString();
    ComPorts::setDevice(7, analyserLine.path());
    ComPorts::setDevice(8, samplerLine.path());

    sim::AnalyserSim analyser(analyserLine);
    analyser.setModel(sim::AnalyserModel::Brandolin);
    analyser.setFirmware(70);
    TTavorineInst inst;
    inst.Tag = 1;
    inst.ApdComPort1->setComNumber(7);
    analyserLine.attachPort(inst.ApdComPort1);
    inst.SetTavorineType(mtBrandolin);
    ASSERT_TRUE(inst.ResetInstrument());
    sim::SingleLetterSim samplerSim(samplerLine, false);
    samplerSim.setMoveTicks(2);
    TASampler sampler;
    sampler.SetTag(1);
    sampler.SetSamplerType(st46110);
    sampler.SetComNumber(8);
    QStringList positions;
    for (int i = 0; i <= 20; ++i)
        positions << QString::number(i);
    sampler.SetASamplerPos(positions);

    bool peak = false;
    analyser.setSignalSource([&] { return quint16(peak ? 1050 : 50); }); // 105 and 5
    analyser.startStreaming(250);

    TSetup setup;
    setup.Number = 1;
    setup.InstType = int(mtBrandolin);
    setup.SampType = 1;
    setup.MaxTrayPos = 20;
    TASequenceRun run;
    TRunResult result;
    TMthSetup method;
    method.CurrentSettings = RunSlot::DefaultMethod(mtBrandolin);
    method.CurrentSettings.MthTime.pDelay = 1;
    method.CurrentSettings.MthTime.pAnalysis = 2;
    method.CurrentSettings.MthTime.pMemory = 1;
    TCalibration cal(1);
    cal.bind(&result, &run.CalFlag);
    cal.cbxCalFitType.items = {"Linear", "Least Squares"};
    cal.cbxCalFitType.itemIndex = 1;
    cal.CurrentCalResults.FitType = 1;
    cal.cbxCalUnit.items = {"ppt"};
    cal.cbxCalUnit.itemIndex = 0;
    RecordingRunWindow window;
    MemorySequence seq;
    seq.rows << QStringList{"1", "3", "1", "Cal", "10", "new", "", "", "", "", ""};
    MemorySink sink;
    sink.bind(result, method, cal);
    TRunEngine engine(1, setup, inst, &sampler, cal, run, result, method, window, seq, sink);
    engine.CollectMethod = [&](TMethodRec& m) {
        m = method.CurrentSettings;
        return true;
    };
    QObject::connect(&engine, &TRunEngine::sequenceFinished, [&] {});
    // The peak follows the hydride valve, as a real sample would.
    QObject::connect(&analyser, &sim::AnalyserSim::commandReceived, [&](const QByteArray& c) {
        if (c == "!G3H")
            peak = true;
        else if (c == "!G3L")
            peak = false;
    });

    ASSERT_TRUE(engine.Start());
    QEventLoop loop;
    QObject::connect(&engine, &TRunEngine::sequenceFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (engine.TimerActive())
        loop.exec();
    analyser.stopStreaming();

    EXPECT_FALSE(engine.TimerActive());
    ASSERT_EQ(sink.records.size(), 1u) << dialogs.texts().join("|").toStdString();
    const TResPointRec& r = sink.rec(1);
    EXPECT_EQ(r.rType.str(), "Cal");
    EXPECT_NEAR(r.rBaseLine, 5, 0.01);
    // The valve opens on a tick and readings come on their own timer: the
    // peak is the signal seen while the valve was open.
    EXPECT_NEAR(r.rPeakHt, 100, 0.01);
    EXPECT_GE(r.rNumRawData, 10); // about 4 s of readings at 4 a second
    EXPECT_TRUE(window.texts().contains("Switch Valve On"));
    EXPECT_EQ(window.texts().last(), "End of Run");
    EXPECT_TRUE(samplerSim.commands().contains("D\r"));
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("|").toStdString();
}
