// What the user reads when an over-range action ends a run or a device goes
// during an autodilution: one message, naming the row and why.
#include "DilutionCommands.h"
#include "RunHarness.h"

#include <gtest/gtest.h>

using namespace tav;
using namespace tav::test;

namespace {

// An Ostrel on a 46.440 with its dilutor; standards 5, 10 and 20, the sample
// "Hot" (peaking at hotPeak undiluted, 50 once diluted) and a plain sample "B".
RunSlot& hotRun(RunHarness& h, int action, float hotPeak, const QString& hotRuns = "2") {
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5, .checks = true});
    s.WithDilutor();
    s.method.CurrentSettings.MthOvrAction = action;
    s.method.CurrentSettings.MthOvrPos = 19;
    s.Rows({{"1", "1", "Cal", "5", "new"}, {"2", "1", "Cal", "10"}, {"3", "1", "Cal", "20"}});
    s.Rows({{"4", hotRuns, "Sample", "Hot", "ID1", "0.5", "10"}, {"5", "2", "Sample", "B", "", "1", "1"}});
    s.signal = [hotPeak](const RunSlot& slot) {
        if (!slot.engine->Timing.MeasurePeak)
            return 5.0f;
        if (slot.run.SName == QLatin1String("Hot"))
            return 5.0f + (slot.run.SId.startsWith(QLatin1String("AD ")) ? 50.0f : hotPeak);
        return slot.defaultSignal();
    };
    return s;
}

} // namespace

// The quick wash starts only while a sample is taken up: a sample found beyond
// the top standard once measured ends the run. The user reads which row and
// why, not only "Run Aborted"; a run started again goes on with the next row.
TEST(OverRangeMessages, ExtrapolatedRowUnderTheQuickWashSaysWhyTheRunStopped) {
    RunHarness h;
    RunSlot& s = hotRun(h, 3, 900, "1");
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(3000);
    EXPECT_FALSE(s.engine->Running());
    EXPECT_EQ(s.window.texts().last(), "Run Aborted");
    const QStringList texts = h.dialogs.texts();
    ASSERT_EQ(texts.size(), 1) << texts.join("|").toStdString();
    EXPECT_TRUE(texts[0].contains("Row 4 (Hot, ID ID1)")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("Extrapolated")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("aborted")) << texts[0].toStdString();
    EXPECT_EQ(storedRows(s).mid(3, 1), QStringList{"Hot|ID1|Extrapolated"});

    h.dialogs.shown.clear();
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(3000);
    EXPECT_FALSE(s.engine->Running());
    EXPECT_EQ(s.window.texts().last(), "End of Run");
    EXPECT_TRUE(storedRows(s).contains("B||----")) << storedRows(s).join(" / ").toStdString();
    EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join("|").toStdString();
}

// The quick wash's abort of a row beyond the top standard sends the probe to
// the wash, and the sampler's line is found gone there (its error left, as a
// real port leaves it, or closed without one): the loss is the one message,
// the abort's reason is only logged, and the row measured stays stored.
// Plugged in again, the run started again goes on with the next row.
TEST(OverRangeMessages, ALineLostAtTheQuickWashAbortsWashIsTheOneMessage) {
    for (const bool errorLeft : {true, false}) {
        SCOPED_TRACE(errorLeft ? "error left" : "closed without an error");
        RunHarness h;
        RunSlot& s = hotRun(h, 3, 900, "1");
        auto* port = static_cast<FakeSerialPort*>(s.sampler->ComPort());
        port->setDeviceName(QStringLiteral("/dev/ttyUSB1"));
        bool gone = false;
        QObject::connect(s.sampLink.get(), &sim::SimLink::received, [&](const QByteArray& bytes) {
            // The abort's move: the run's timer is already off.
            const bool wash = bytes.startsWith("move_xy(13,14)") || bytes.startsWith("move_sample(0,0)");
            if (gone || !wash || s.engine->Running() || !s.engine->SequenceOn())
                return;
            gone = true;
            const QString why = port->deviceName() + QStringLiteral(": No such device");
            port->setOpenError(why);
            port->peerGone(errorLeft ? why : QString());
        });
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(3000);
        ASSERT_TRUE(gone);
        EXPECT_FALSE(s.engine->Running());
        const QStringList texts = h.dialogs.texts();
        ASSERT_EQ(texts.size(), 1) << texts.join(" | ").toStdString();
        EXPECT_TRUE(texts[0].startsWith("Instrument 1\nAutosampler not responding")) << texts[0].toStdString();
        EXPECT_TRUE(s.engine->Logged.join("|").contains("Row 4 (Hot, ID ID1)")) << s.engine->Logged.join("|").toStdString();
        EXPECT_EQ(storedRows(s).mid(3, 1), QStringList{"Hot|ID1|Extrapolated"});

        h.dialogs.shown.clear();
        port->setOpenError(QString());
        ASSERT_TRUE(port->open());
        ASSERT_TRUE(s.engine->Start()) << h.dialogs.texts().join(" | ").toStdString();
        h.RunUntilDone(3000);
        EXPECT_EQ(s.window.texts().last(), "End of Run");
        EXPECT_TRUE(storedRows(s).contains("B||----")) << storedRows(s).join(" / ").toStdString();
        EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join(" | ").toStdString();
    }
}

// The 46.440's line goes away after the first syringe dispense of an
// autodilution: one loss, one message, and nothing said of a measurement that
// never happens. Plugged in again, the run started again finishes.
TEST(OverRangeMessages, SamplerLineLostDuringADilutionIsToldOnce) {
    RunHarness h;
    RunSlot& s = hotRun(h, 0, 2500);
    auto* port = static_cast<FakeSerialPort*>(s.sampler->ComPort());
    bool gone = false;
    QObject::connect(s.sampLink.get(), &sim::SimLink::received, [&](const QByteArray& bytes) {
        if (!gone && bytes.startsWith("syringe_dispense(")) {
            gone = true;
            port->peerGone(QStringLiteral("No such device"));
        }
    });
    ASSERT_TRUE(s.engine->Start());
    h.RunUntilDone(3000);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(s.engine->Running());
    EXPECT_EQ(s.window.texts().last(), "Run Aborted");
    const QStringList texts = h.dialogs.texts();
    ASSERT_EQ(texts.size(), 1) << texts.join("|").toStdString();
    EXPECT_TRUE(texts[0].startsWith("Instrument 1\nAutosampler not responding")) << texts[0].toStdString();

    h.dialogs.shown.clear();
    ASSERT_TRUE(port->open());
    ASSERT_TRUE(s.engine->Start()) << h.dialogs.texts().join("|").toStdString();
    h.RunUntilDone(4000);
    EXPECT_FALSE(s.engine->Running());
    EXPECT_EQ(s.window.texts().last(), "End of Run");
    const QStringList stored = storedRows(s);
    EXPECT_TRUE(stored.contains("Hot|AD ID1|----")) << stored.join(" / ").toStdString();
    EXPECT_TRUE(stored.contains("B||----")) << stored.join(" / ").toStdString();
    EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join("|").toStdString();
}

// A device's line goes away at the start of a dilution row (the sampler's first
// command for it), with an error left on its port or without: the one loss is
// told once, naming the device that went, and nothing else is said of it (no
// over-range abort, no dilution that failed). Plugged in again (the analyser
// switched on), the run started again makes the copy and finishes.
TEST(OverRangeMessages, ALineLostAtTheStartOfADilutionRowIsToldOnce) {
    struct Case {
        const char* what;
        int action;       // the over-range action that adds the row (0, 1), or the user's own row (-1)
        bool analyser;    // whose line goes
        bool errorLeft;
        const char* told; // what the one message begins with
    };
    const Case cases[] = {
        {"analyser, row added by autodilution", 0, true, true, "Instrument 1\nInstrument not responding"},
        {"analyser, row added by autodilution, closed", 0, true, false, "Instrument 1\nInstrument not responding"},
        {"analyser, row added after blank washes", 1, true, true, "Instrument 1\nInstrument not responding"},
        {"analyser, row added after blank washes, closed", 1, true, false, "Instrument 1\nInstrument not responding"},
        {"analyser, the user's own dilution row", -1, true, true, "Instrument 1\nInstrument not responding"},
        {"sampler, row added after blank washes", 1, false, true, "Instrument 1\nAutosampler not responding"},
        {"sampler, the user's own dilution row", -1, false, false, "Instrument 1\nAutosampler not responding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunHarness h;
        RunSlot& s = hotRun(h, std::max(c.action, 0), c.action < 0 ? 50 : 2500, "1");
        if (c.action < 0)
            s.grid->setCells(5, 4, QStringLiteral("AD ID1"));
        auto* samplerPort = static_cast<FakeSerialPort*>(s.sampler->ComPort());
        samplerPort->setDeviceName(QStringLiteral("/dev/ttyUSB1"));
        s.instPort->setDeviceName(QStringLiteral("/dev/ttyUSB0"));
        FakeSerialPort* port = c.analyser ? s.instPort : samplerPort;
        bool gone = false;
        QObject::connect(s.sampLink.get(), &sim::SimLink::received, [&](const QByteArray&) {
            if (gone || !s.run.SId.startsWith(QLatin1String("AD ")))
                return;
            gone = true;
            const QString why = port->deviceName() + QStringLiteral(": No such device");
            port->setOpenError(why);
            port->peerGone(c.errorLeft ? why : QString());
            if (c.analyser)
                s.feed = false;
        });
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(3000);
        ASSERT_TRUE(gone);
        EXPECT_FALSE(s.engine->Running());
        const QStringList texts = h.dialogs.texts();
        ASSERT_EQ(texts.size(), 1) << texts.join(" | ").toStdString();
        EXPECT_TRUE(texts[0].startsWith(c.told)) << texts[0].toStdString();

        h.dialogs.shown.clear();
        port->setOpenError(QString());
        ASSERT_TRUE(port->open());
        if (c.analyser) {
            s.feed = true;
            s.inst->ResetOnOffButton(true);
            s.engine->Power(true);
            h.dialogs.shown.clear(); // the switch-on's own question about the wash
        }
        ASSERT_TRUE(s.engine->Start()) << h.dialogs.texts().join(" | ").toStdString();
        h.RunUntilDone(4000);
        EXPECT_EQ(s.window.texts().last(), "End of Run");
        const QStringList stored = storedRows(s);
        EXPECT_TRUE(stored.contains("Hot|AD ID1|----")) << stored.join(" / ").toStdString();
        EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join(" | ").toStdString();
    }
}

// A sample standing in the dilutor's next empty pot, with the rest of the tube
// range still empty: no copy is made there, and the user reads that cause, not
// that the range has no empty pot left.
TEST(OverRangeMessages, ASampleInTheNextEmptyPotIsNamedAsTheCause) {
    struct Case {
        const char* what;
        bool ownRow;   // the user's own dilution row, else a sample over range
        const char* told;
    };
    const Case cases[] = {
        {"the user's own dilution row", true,
         "No copy can be made where the sample stands (pot 15, the dilutor's next empty pot): AD ID1 is measured "
         "undiluted."},
        {"a sample over range", false,
         "Row 4 (Hot, ID ID1) is over range: no copy can be made where the sample stands (pot 15, the dilutor's "
         "next empty pot), so it is not diluted again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunHarness h;
        RunSlot& s = hotRun(h, 0, c.ownRow ? 50 : 2500, "1");
        s.grid->setCells(1, 4, QStringLiteral("15"));
        if (c.ownRow)
            s.grid->setCells(5, 4, QStringLiteral("AD ID1"));
        ASSERT_EQ(s.sampler->Dilutor().nextEmptyPot(), 15);
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(3000);
        // Said before the run: the sample stands in the tube range.
        QStringList texts = h.dialogs.texts();
        ASSERT_EQ(texts.size(), 2) << texts.join(" | ").toStdString();
        EXPECT_EQ(texts.takeFirst(), "Instrument 1\nThe dilutor's tube range, positions 15 to 20, holds a position "
                                     "the sequence names: 15. The run's dilutions never go into it; a copy that would "
                                     "need it is not made.");
        EXPECT_TRUE(texts[0].contains(QLatin1String(c.told))) << texts[0].toStdString();
        EXPECT_FALSE(texts[0].contains(QLatin1String("no empty pot"))) << texts[0].toStdString();
        EXPECT_FALSE(s.sampler->Dilutor().TubeRangeUsedUp());
    }
}
