/*
 * Checks how analyser readings are turned into signals, alarms and peak data. The running mean,
 * the over-range decision and the baseline check are tested as plain functions over tables of
 * cases. The rest goes through a fixture that passes readings one by one to a handler, which
 * reports an outcome and also writes into the run, result and chart series. Those objects keep
 * their state between readings, so within such a test the order of the calls matters.
 */
#include "engine/run/SignalHandling.h"

#include <gtest/gtest.h>

using namespace tav;

namespace {

// Until the window is full, the mean is taken over the readings so far: with factor 4, 4 and 8
// give 6. Once full, the oldest reading drops out, so the fifth output is (8 + 12 + 16 + 20) / 4 =
// 14.
TEST(FilterSignal, RunningMeanTable) {
    struct Case {
        int factor;
        std::vector<float> in, out;
    } cases[] = {
        {4, {4, 8, 12, 16, 20}, {4, 6, 8, 10, 14}},
        {1, {3, -2, 7}, {3, -2, 7}},              // passes readings through
        {2, {1, 3, 5, 7}, {1, 2, 4, 6}},
        {0, {5, 9}, {5, 9}},                      // below the range: as 1
        {100, {2, 4, 6}, {2, 3, 4}},              // above: as 64, still filling
    };
    for (const Case& c : cases) {
        // The filter carries its readings from call to call, so each case needs a new one.
        TFilter f;
        for (size_t i = 0; i < c.in.size(); ++i)
            EXPECT_FLOAT_EQ(FilterSignal(f, c.factor, c.in[i]), c.out[i]) << "factor " << c.factor << " reading " << i;
    }
    // A pointer past the factor (factor lowered mid-measurement) gives 0 and changes nothing.
    TFilter f;
    f.ViewPointer = 5;
    EXPECT_FLOAT_EQ(FilterSignal(f, 3, 10), 0);
    EXPECT_EQ(f.ViewPointer, 5);
}

// In the version 68 rows the signal decides, and reaching the top signal of 2000 is enough. At
// version 70 the type matters: Brandolin follows the frame's bit whatever the signal, while
// Corvath follows the signal and ignores the bit.
TEST(OverRange, ByFirmwareVersionTable) {
    struct Case {
        int version;
        TTavorineType type;
        bool frame;
        float signal;
        bool over;
    } cases[] = {
        {68, mtAtomicAbsorption, false, 2000, true}, // equal to the top signal
        {68, mtAtomicAbsorption, false, 1999.9f, false},
        {68, mtBrandolin, false, 2100, true},
        {70, mtBrandolin, false, 2100, false},        // Brandolin: only the frame's bit
        {70, mtBrandolin, true, 100, true},
        {70, mtCorvath, false, 2000, true},
        {70, mtCorvath, true, 100, false},
        {0, mtAtomicAbsorption, true, 5000, false},   // unknown firmware: never
        {69, mtOstrel, false, 5000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOverRangeReading(c.version, c.type, c.frame, c.signal, 2000), c.over)
            << c.version << " " << c.type << " " << c.signal;
}

struct Handler : testing::Test {
    TSignalHandler handler{2};
    TAnalyserState inst;
    TSignalPhase phase;
    TASequenceRun run;
    TRunResult result;
    TMthSetup method;
    TRunSignal series;
    void SetUp() override {
        // Factor 1 passes readings through, so the tests can expect exact values from a single
        // feed.
        method.CurrentSettings.MthFilterFactor = 1;
        inst.Running = true;
        inst.TopSignal = 2000;
        inst.FirmwareVersion = 70;
        run.ErrorMsg = "----";
    }
    TReadingOutcome feed(float s, TDateTime now = 0) {
        return handler.Process(s, inst, phase, now, run, result, method, series);
    }
};

TEST_F(Handler, OverRangeActsOnceUntilCleared) {
    EXPECT_FALSE(feed(1999).OverRange);
    EXPECT_TRUE(feed(2000).OverRange);
    EXPECT_TRUE(run.OverRange);
    EXPECT_EQ(run.ErrorMsg, "Over Range");
    EXPECT_FALSE(feed(2500).OverRange); // the action runs once per measurement
    // With the flag still set, the next two checks would pass for the wrong reason; clearing it
    // leaves the idle state and then the bubble alarm as the only causes.
    run.OverRange = false;
    inst.Running = false;
    EXPECT_FALSE(feed(2500).OverRange); // not while idle
    inst.Running = true;
    inst.BubbleAlarmA = true;
    run.BubbleAlarmA = true;
    EXPECT_FALSE(feed(2500).OverRange); // not under a bubble alarm
}

TEST_F(Handler, FirmwareZeroWarnsOnceThatDetectionIsOff) {
    inst.FirmwareVersion = 0;
    inst.Running = false;
    // The idle reading must not use up the one warning, which is still expected below.
    EXPECT_TRUE(feed(1).Warning.isEmpty()); // nothing to say while idle
    inst.Running = true;
    const TReadingOutcome first = feed(5000);
    EXPECT_FALSE(first.OverRange);
    EXPECT_EQ(first.Warning, "Instrument 2\nThe analyser's firmware version 0 does not report over-range: "
                             "over-range detection is off.");
    EXPECT_TRUE(feed(5000).Warning.isEmpty());
    inst.FirmwareVersion = 70;
    EXPECT_TRUE(feed(1).Warning.isEmpty());
}

// The instrument's flag is the input and the run's flag records that the alarm was handled, so the
// second reading reports nothing although the instrument's flag is still set.
TEST_F(Handler, BubbleAlarmAbortsOnce) {
    inst.BubbleAlarmA = true;
    EXPECT_TRUE(feed(10).BubbleAlarm);
    EXPECT_TRUE(run.BubbleAlarmA);
    EXPECT_EQ(run.ErrorMsg, "Bubble Alarm");
    EXPECT_FALSE(feed(10).BubbleAlarm);
}

TEST_F(Handler, AutoZeroSumsAndPeakPoints) {
    method.CurrentSettings.MthAutozero = true;
    run.firstSignalValue = true;
    method.StartTime = 100.0;
    // Times are in days, while the chart's X values are minutes since the start: 15 seconds gives
    // 0.25.
    const TDateTime sec = 1.0 / 86400.0;
    phase.RecordRawData = true;
    phase.MeasureBaseline = true;
    feed(0.3f, 100.0);
    // The first reading becomes the zero and is subtracted from the later ones, while RawSignal
    // keeps the unshifted value.
    EXPECT_FLOAT_EQ(result.AutoZeroValue, 0.3f);
    EXPECT_FLOAT_EQ(result.SignalValue, 0);
    feed(1.3f, 100.0 + 15 * sec);
    EXPECT_FLOAT_EQ(result.SignalValue, 1.0f);
    EXPECT_FLOAT_EQ(result.RawSignal, 1.3f);
    EXPECT_EQ(result.BaselineCount, 2);
    // The zeroed baseline readings are 0 and 1, so their mean is 0.5.
    EXPECT_FLOAT_EQ(result.BaselineValue, 0.5f);

    phase.MeasureBaseline = false;
    phase.MeasurePeak = true;
    feed(5.3f, 100.0 + 30 * sec);
    feed(3.3f, 100.0 + 45 * sec);
    EXPECT_EQ(result.BaselineCount, 2);
    EXPECT_EQ(result.PeakCount, 2);
    // Sums use zeroed signals: (5.3 - 0.3) + (3.3 - 0.3) = 8.
    EXPECT_FLOAT_EQ(result.PeakAccum, 8.0f);
    ASSERT_EQ(series.Points.size(), 4u);
    EXPECT_NEAR(series.Points[1].XValues, 0.25f, 1e-4);
    EXPECT_FLOAT_EQ(series.Points[2].YValues, 5.0f);
    // Peak bounds are indexes into the points; the two baseline points take 0 and 1.
    EXPECT_EQ(series.PeakFirst, 2);
    EXPECT_EQ(series.PeakLast, 3);

    // The chart stops: sums go on, no points.
    phase.RecordRawData = false;
    feed(2.3f, 100.0 + 60 * sec);
    EXPECT_EQ(series.Points.size(), 4u);
    EXPECT_EQ(result.PeakCount, 3);
    EXPECT_FALSE(run.InstrumentActive);
}

TEST(BaselineCheck, TargetByCheckType) {
    struct Case {
        const char* type;
        int value;
        float raw;
        bool waiting;
        float target;
    } cases[] = {
        {"%Signal", 10, 25.5f, true, 25},  // 5 + 10 % of 200
        {"%SIGNAL", 10, 25.0f, false, 25}, // equal clears
        {"Units", 3, 8.5f, true, 8},
        {"units", 3, 7.0f, false, 8},
        {"None", 3, 100.0f, true, 5 + 42}, // keeps the range it had
    };
    for (const Case& c : cases) {
        TMthSetup m;
        // A recognisable old range: the percent and unit targets must not contain it, while "None"
        // still uses it, giving 47.
        m.BaselineChkRange = 42;
        m.CurrentSettings.MthBaseCheckType = QString::fromLatin1(c.type);
        m.CurrentSettings.MthBaseCheckValue = c.value;
        TRunResult r;
        r.PeakHtValue = 200;
        r.BaselineValue = 5;
        // The check subtracts the zero from the raw signal, so the added 1 cancels out and Current
        // equals the table's value.
        r.RawSignal = c.raw + 1;
        r.AutoZeroValue = 1;
        const TBaselineCheck b = CheckBaselineStep(m, r);
        // Waiting lasts only while the current signal is above the target.
        EXPECT_EQ(b.Waiting, c.waiting) << c.type;
        EXPECT_FLOAT_EQ(b.Target, c.target) << c.type;
        EXPECT_FLOAT_EQ(b.Current, c.raw) << c.type;
    }
}

} // namespace
