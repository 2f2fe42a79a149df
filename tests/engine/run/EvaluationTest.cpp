#include "analysis/calibration/CalibrationFit.h"
#include "common/ExtrapolationCases.h"
#include "common/QuadraticCases.h"
#include "ListSink.h"
#include "engine/run/Evaluation.h"
#include "engine/run/EvaluationRows.h"
#include "records/ResultMessage.h"
#include "platform/NumText.h"
#include "records/Calculations.h"

#include <gtest/gtest.h>
#include <memory>

using namespace tav;

namespace {

TRunSignal seriesOf(const std::vector<float>& ys, int peakFirst = -1, int peakLast = -1) {
    TRunSignal s;
    for (size_t i = 0; i < ys.size(); ++i) {
        TPlotData p;
        p.XValues = float(i) / 240.0f;
        p.YValues = ys[i];
        s.Points.push_back(p);
    }
    s.PeakFirst = peakFirst;
    s.PeakLast = peakLast;
    return s;
}

struct Eval : testing::Test {
    void SetUp() override { DecimalSeparator() = QLatin1Char('.'); }
};

TEST_F(Eval, PeakMaximumOnlyOverThePeakPoints) {
    // A baseline falling through the delay (points 0..3) and a small peak after it.
    const TRunSignal s = seriesOf({50, 40, 30, 20, 22, 26, 24, 21}, 4, 7);
    TRunResult r;
    r.BaselineValue = 20;
    r.PeakCount = 4;
    r.PeakAccum = 22 + 26 + 24 + 21;
    TEvalContext ctx;
    const TPeak p = MeasurePeakOf(ctx, s, r, 1, 1);
    EXPECT_FLOAT_EQ(p.Maximum, 26);
    EXPECT_FLOAT_EQ(p.Height, 6);
    EXPECT_FLOAT_EQ(p.Area, CalcPeakArea(4, 93, 20, 0.25f));
    EXPECT_FALSE(p.WindowShort);

    // Nothing recorded for the peak (an RPD row): no phantom maximum.
    EXPECT_FLOAT_EQ(MeasurePeakOf(ctx, seriesOf({50, 40}), r, 1, 1).Maximum, 0);
    EXPECT_FLOAT_EQ(MeasurePeakOf(ctx, TRunSignal(), r, 1, 1).Height, -20);
}

TEST_F(Eval, AvHeightWindowsPerReplicate) {
    // 10 s delay + analysis, 5 s memory: 60 readings; y = index.
    std::vector<float> ys;
    for (int i = 0; i < 60; ++i)
        ys.push_back(float(i));
    const TRunSignal s = seriesOf(ys, 40, 59);
    TEvalContext ctx;
    ctx.MeasureMode = "AvHeight";
    ctx.TotalTime = 15;
    ctx.pMemory = 5;
    TRunResult r;
    r.BaselineValue = 1;
    // Window ends 4 * (10 - 2 * (3 - run)): readings 24, 32, 40 (end of the analysis).
    for (int run = 1; run <= 3; ++run) {
        const int e = 4 * (10 - 2 * (3 - run));
        const TPeak p = MeasurePeakOf(ctx, s, r, 3, run);
        EXPECT_FLOAT_EQ(p.Maximum, float(e - 8)) << run;
        float sum = 0;
        for (int i = e - 8; i <= e; ++i)
            sum += float(i);
        EXPECT_FLOAT_EQ(p.Area, CalcPeakArea(9, sum, 1, 0.25f)) << run;
        EXPECT_FALSE(p.WindowShort);
    }
}

TEST_F(Eval, AvHeightWindowBoundedToRecordedPoints) {
    TEvalContext ctx;
    ctx.MeasureMode = "AvHeight";
    ctx.TotalTime = 15;
    ctx.pMemory = 5; // asks for points up to 40
    TRunResult r;
    struct Case {
        int points, runCount;
        float maximum, area;
    } cases[] = {
        {20, 3, 11, CalcPeakArea(9, 135, 0, 0.25f)}, // window cut to the last 9 points 11..19
        {5, 3, 0, CalcPeakArea(5, 10, 0, 0.25f)},     // fewer than 9 points: all of them
        {0, 3, 0, 0},
        {20, 1, 11, CalcPeakArea(9, 135, 0, 0.25f)},  // end 24 past the last point 19 as well
    };
    for (const Case& c : cases) {
        std::vector<float> ys;
        for (int i = 0; i < c.points; ++i)
            ys.push_back(float(i));
        const TPeak p = MeasurePeakOf(ctx, seriesOf(ys), r, 3, c.runCount);
        EXPECT_TRUE(p.WindowShort) << c.points;
        EXPECT_FLOAT_EQ(p.Maximum, c.maximum) << c.points;
        EXPECT_FLOAT_EQ(p.Area, c.area) << c.points;
    }
    // Negative window start (very short phases): cut at 0.
    ctx.TotalTime = 6;
    std::vector<float> ys(30, 2.0f);
    ys[0] = 7;
    const TPeak p = MeasurePeakOf(ctx, seriesOf(ys), r, 3, 1); // e = 4*(1-4) < 0
    EXPECT_TRUE(p.WindowShort);
    EXPECT_FLOAT_EQ(p.Maximum, 7);
    EXPECT_FLOAT_EQ(p.Area, CalcPeakArea(1, 7, 0, 0.25f));

    // The note reaches the row's message through MeasureRun.
    TASequenceRun run;
    run.SType = "Sample";
    run.NumOfRuns = 3;
    run.RunCount = 1;
    run.ErrorMsg = "----";
    TRunResult res;
    res.HighStdPkHt = 1000;
    ctx.TotalTime = 15;
    const TMeasuredRun m = MeasureRun(ctx, seriesOf(std::vector<float>(20, 1.0f)), res, run, nullptr);
    EXPECT_EQ(RowMessage(run.ErrorMsg, m.Note), "AvHt window short");
    EXPECT_EQ(RowMessage("Over Range", m.Note), "Over Rng, AvHt short");
    EXPECT_EQ(RowMessage("Extrapolated", m.Note), "Extrap., AvHt short");
    EXPECT_EQ(RowMessage("Extrapolated", ""), "Extrapolated");
}

TEST_F(Eval, ExtrapolationComparesLikeWithLike) {
    struct Case {
        const char* mode;
        float ht, area, highStd; // highStd: the top standard's value in the mode's kind
        bool overRange;
        bool extrapolated;
    } cases[] = {
        {"Height", 110, 5000, 100, false, false}, // exactly 100 * 1.1 is not
        {"Height", 110.01f, 0, 100, false, true},
        {"Height", 200, 0, 100, true, false},     // already over range
        {"Area", 300, 50, 100, false, false},     // height above the area limit: area decides
        {"Area", 5, 120, 100, false, true},
        {"AvHeight", 111, 0, 100, false, true},
    };
    for (const Case& c : cases) {
        const float m = MeasuredValue(c.mode, c.ht, c.area);
        TCalFitResult fit;
        fit.HighStdPkHt = c.highStd;
        fit.LowStdPkHt = c.highStd / 10;
        const bool ex = !c.overRange && IsExtrapolated(m, fit, 10);
        EXPECT_EQ(ex, c.extrapolated) << c.mode << " " << c.ht << " " << c.area;
    }
    EXPECT_FLOAT_EQ(MeasuredValue("height", 1, 2), 0); // measure modes compare exactly

    // Through MeasureRun in area mode: the sample's area against the top standard's area.
    TEvalContext ctx;
    ctx.MeasureMode = "Area";
    ctx.AboveTopStd = 10;
    TASequenceRun run;
    run.SType = "sample";
    run.NumOfRuns = 1;
    run.ErrorMsg = "----";
    TRunResult res;
    res.HighStdPkHt = 100; // top standard's area
    res.PeakCount = 4;
    res.PeakAccum = 400;   // area 100: inside the limit
    MeasureRun(ctx, seriesOf({0, 900, 800, 0}, 0, 3), res, run, nullptr); // height 900
    EXPECT_EQ(run.ErrorMsg, "----");
    res.PeakAccum = 480; // area 120
    MeasureRun(ctx, seriesOf({0, 10}, 0, 1), res, run, nullptr);
    EXPECT_EQ(run.ErrorMsg, "Extrapolated");
}

// The fit a calibration page leaves in the run result for these standards.
TRunResult fittedRun(const std::vector<std::pair<float, float>>& stds, int fitType) {
    TStringTable g(calcol::Count, 20, 0, 1);
    int row = 1;
    for (const auto& [conc, signal] : stds) {
        g.setCells(calcol::Include, row, "Yes");
        g.setCells(calcol::Conc, row, CalGeneral(conc));
        g.setCells(calcol::PkHt, row, CalFixed(signal));
        ++row;
    }
    TRunResult r;
    FitCalibration(g, row, fitType, "Height", r);
    return r;
}

// A sample beyond the top standard: above it on a rising calibration, below it on
// a falling one, and any signal a quadratic never reaches; for every replicate of
// a sample, never for a standard, and never twice for an over-range sample.
TEST_F(Eval, ExtrapolatedOnRisingAndFallingCalibrations) {
    for (const test::ExtrapolationCase& c : test::ExtrapolationCases()) {
        SCOPED_TRACE(c.what);
        const TRunResult fit = fittedRun(c.standards, c.fitType);
        ASSERT_EQ(fit.Falling, c.falling);
        for (const test::ExtrapolationSample& s : c.samples) {
            SCOPED_TRACE(testing::Message() << "signal " << s.signal << ", " << s.what);
            // Rising calibrations keep the rule they always had; what a quadratic
            // never reaches is marked besides.
            const bool pastTurn = c.fitType == ftQuadratic &&
                                  QuadraticUnreached(fit.Intercept, fit.Slope, fit.Curvature, s.signal);
            if (!c.falling && !pastTurn) {
                EXPECT_EQ(s.extrapolated, s.signal > fit.HighStdPkHt * (1.0f + test::kAboveTopStd / 100.0f));
            }
            EXPECT_EQ(pastTurn, QString(s.what).contains("past the turning point"));
            for (const char* type : {"Sample", "sample", "Cal", "QC", "Blank Sub"})
                for (int runs : {1, 3})
                    for (int k = 1; k <= runs; ++k) {
                        TEvalContext ctx;
                        ctx.FitType = c.fitType;
                        ctx.AboveTopStd = test::kAboveTopStd;
                        ctx.MthAllowNegRes = true;
                        TRunResult r = fit;
                        TASequenceRun run;
                        run.SType = type;
                        run.SName = "4";
                        run.NumOfRuns = runs;
                        run.RunCount = k;
                        run.DilutionFactor = 1;
                        run.ErrorMsg = "----";
                        MeasureRun(ctx, seriesOf({s.signal}, 0, 0), r, run, nullptr);
                        const bool sample = QString(type).compare("Sample", Qt::CaseInsensitive) == 0;
                        const bool cal = QString(type) == "Cal";
                        // Only a signal the curve gives two concentrations or none
                        // among its standards is marked "Curve turns", whatever row
                        // computed it from the curve; a standard is never marked.
                        const char* mark = s.extrapolated && sample ? "Extrapolated"
                                           : s.turns && !cal        ? "Curve turns"
                                                                    : "----";
                        EXPECT_EQ(run.ErrorMsg, mark) << type << " replicate " << k << "/" << runs;
                        run.ErrorMsg = "Over Range";
                        run.OverRange = true;
                        MeasureRun(ctx, seriesOf({s.signal}, 0, 0), r, run, nullptr);
                        EXPECT_EQ(run.ErrorMsg, "Over Range");
                    }
        }
    }
}

// A signal the quadratic never reaches: the turning point's concentration. Past
// a curve turning beyond its standards on the top standard's side it starts the
// over-range handling; past one turning among its standards (on either side, a
// zero standard that read high, a U read below its lowest reach) it is marked
// "Curve turns", which no dilution mends, unless it lies beyond the top standard's
// limit as well.
TEST_F(Eval, SignalPastTheTurningPointKeepsItsConcentrationAndIsMarkedOnlyAtTheTop) {
    const struct {
        const char* what;
        std::vector<std::pair<float, float>> standards;
        float signal, conc;
        const char* message;
    } cases[] = {
        {"turning among the standards, on the top side", {{2, 14}, {6, 30}, {9, 31.5f}}, 40, 8, "Curve turns"},
        {"turning among the standards, on the lowest standard's side", test::HighZeroStandards(), 0.366f, 0.0497f,
         "Curve turns"},
        {"a U among the standards, below its lowest reach",
         {{2, 90}, {4, 30}, {6, 10}, {8, 30}, {10, 90}}, 5, 6, "Curve turns"},
        {"turning above the standards, on the top side", {{0, 0}, {1, 2.8f}, {2, 5.2f}, {5, 10}}, 11.5f, 7.5f,
         "Extrapolated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TRunResult fit = fittedRun(c.standards, ftQuadratic);
        TEvalContext ctx;
        ctx.FitType = ftQuadratic;
        ctx.AboveTopStd = 100; // far from the top standard's limit
        for (bool blankSub : {false, true}) {
            SCOPED_TRACE(blankSub ? "blank subtracted" : "without blank");
            ctx.MthBlankSub = blankSub;
            TRunResult r = fit;
            r.BlankRun = blankSub;
            r.BlankPkHt = blankSub ? fit.Intercept : 0;
            TASequenceRun run;
            run.SType = "Sample";
            run.NumOfRuns = 1;
            run.DilutionFactor = 1;
            run.ErrorMsg = "----";
            MeasureRun(ctx, seriesOf({c.signal}, 0, 0), r, run, nullptr);
            EXPECT_NEAR(r.ConcValue, c.conc, 1e-3);
            EXPECT_EQ(run.ErrorMsg, c.message);
        }
    }
}

// A row whose reading the run keeps a text of its own for ("Over Range",
// "Bubble Alarm": its actions read it) where a U turning among its standards
// gives the reading two concentrations or none: the text stays the run's, the rows are stored marked as a
// recalculation on the same curve marks them (which then changes nothing), a
// check's replicate fails for the turn. A sample beyond the top standard's limit
// is extrapolated instead; a reading the curve gives once is stored plain.
TEST_F(Eval, RunTextsOnATurningCurveAreStoredMarked) {
    const TRunResult fit = fittedRun({{2, 90}, {4, 30}, {6, 10}, {8, 30}, {10, 90}, {12, 190}}, ftQuadratic);
    const struct {
        float signal;
        bool turns; // beside the run's text; a sample's over 228 is extrapolated
    } readings[] = {{50, true}, {5, true}, {150, false}, {200, true}, {240, true}};
    for (const auto& reading : readings)
        for (const char* type : {"Sample", "Blank Sub", "QC", "QC + IBSUB", "Reslope"})
            for (const QString text : {"Over Range", "Bubble Alarm"})
                for (int runs : {1, 2}) {
                    SCOPED_TRACE(testing::Message() << type << ", " << text.toStdString() << ", signal "
                                                    << reading.signal << ", " << runs << " run(s)");
                    const bool sample = QString(type) == "Sample";
                    const bool check = QString(type).startsWith("QC") || QString(type) == "Reslope";
                    const bool over = text == "Over Range";
                    TEvalContext ctx;
                    ctx.FitType = ftQuadratic;
                    ctx.AboveTopStd = 20;
                    ctx.MthAllowNegRes = true;
                    TRunResult r = fit;
                    TASequenceRun run;
                    run.SType = type;
                    run.SName = "4";
                    run.NumOfRuns = runs;
                    run.RunCount = 1;
                    run.DilutionFactor = 1;
                    run.ReslpMinVal = run.CheckMinVal = -1000;
                    run.ReslpMaxVal = run.CheckMaxVal = 1000;
                    run.ErrorMsg = text;
                    run.OverRange = over;
                    run.BubbleAlarmA = !over;
                    const TMeasuredRun m = MeasureRun(ctx, seriesOf({reading.signal}, 0, 0), r, run, nullptr);
                    const bool beyond = sample && reading.signal > 228;
                    // The run's own text stays for its actions; a bubble alarm's
                    // sample beyond the limit is extrapolated as ever.
                    EXPECT_EQ(run.ErrorMsg, beyond && !over ? kMarkExtrapolated : text);
                    test::ListSink sink;
                    TReplicateStats stats;
                    StoreRunRows(sink, TRowHooks{}, TRowSettings{}, run, r, stats, m, nullptr);
                    const bool marked = reading.turns && !beyond;
                    const QString row = marked ? "Turns; " + text : run.ErrorMsg;
                    ASSERT_EQ(sink.items.size(), size_t(runs == 1 ? 1 : 2));
                    EXPECT_EQ(sink.items[0]->Attribute10, row);
                    if (runs == 2)
                        EXPECT_EQ(sink.items[1]->Attribute10, check ? (marked ? kCheckFailCurveTurns : "Pass") : row);
                    // What a recalculation on the same curve makes of the row.
                    EXPECT_EQ(WithTurnsNow(sink.items[0]->Attribute10, marked), sink.items[0]->Attribute10);
                }
    // With a note beside the run's text, in the forms the field keeps.
    for (const auto& [text, stored] : {std::pair<QString, QString>{"Over Range", "Turns; Over Rng+AvHt"},
                                       {"Bubble Alarm", "Turns; Bubble Alarm"}}) {
        TEvalContext ctx;
        ctx.FitType = ftQuadratic;
        TRunResult r = fit;
        TASequenceRun run;
        run.SType = "Blank Sub";
        run.NumOfRuns = 1;
        run.DilutionFactor = 1;
        run.ErrorMsg = text;
        run.OverRange = text == "Over Range";
        TMeasuredRun m = MeasureRun(ctx, seriesOf({50}, 0, 0), r, run, nullptr);
        m.Note = kNoteAvHtWindowShort;
        test::ListSink sink;
        TReplicateStats stats;
        StoreRunRows(sink, TRowHooks{}, TRowSettings{}, run, r, stats, m, nullptr);
        EXPECT_EQ(sink.items[0]->Attribute10, stored);
    }
}

TEST_F(Eval, CalRowConcentrationAndChartScale) {
    struct Case {
        const char* name;
        float conc;
    } cases[] = {{"2.5", 2.5f}, {"Blank3", -3996}, {"bLaNk1", -1996}, {"Blank5", -5996},
                 {"BlankM", 0}, {"Blank6", 0}, {"std", 0}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CalRowConcentration(c.name, 0), c.conc) << c.name;

    struct Scale {
        float max, top, result;
    } scales[] = {{150, 0, 200}, {200, 0, 200}, {201, 0, 500}, {1499, 1000, 1500}, {2500, 0, 3000},
                  {3500, 0, 3500}, {400, 500, 500}, {-5, 0, 0}};
    for (const Scale& s : scales)
        EXPECT_FLOAT_EQ(ChartScaleOfStandards(s.max, s.top), s.result) << s.max;
}

TEST_F(Eval, ConcentrationByRowType) {
    TEvalContext ctx;
    ctx.FitType = 0;
    ctx.MthBlankSub = true;
    TRunResult base;
    base.Intercept = 1;
    base.Slope = 2;
    base.Curvature = 0;
    base.ReslopeFactor = 10;
    base.BubbleBlank = 0.5f;
    base.BlankRun = true;
    base.BlankPkHt = 3;
    base.BaselineValue = 0;
    const float m = 21;
    struct Case {
        const char* type;
        float expected;
    } cases[] = {
        {"Sample", CalcConcentration(0, 0, 2, m, 4, 10, 3, 0)},        // measured blank for the intercept
        {"QC + IBSUB", CalcConcentration(0, 1, 2, m, 4, 10, 0.5f, 0)}, // calibration intercept and blank
        {"QC", CalcConcentration(0, 0, 2, m, 4, 10, 3, 0)},
        {"Blank Sub", CalcConcentration(0, 1, 2, m, 4, 10, 0, 0)},
        {"Reslope", CalcConcentration(0, 1, 2, m, 4, 0, 0, 0)},        // without reslope and blank
    };
    for (const Case& c : cases) {
        TRunResult r = base;
        TASequenceRun run;
        run.SType = c.type;
        run.SName = "1000"; // reslope expectation far off: factor unchanged
        run.NumOfRuns = 1;
        run.DilutionFactor = 4;
        run.ErrorMsg = "----";
        r.HighStdPkHt = 1e6f;
        MeasureRun(ctx, seriesOf({21}, 0, 0), r, run, nullptr);
        EXPECT_FLOAT_EQ(r.ConcValue, c.expected) << c.type;
    }
    // Without blank subtraction a sample uses the calibration's intercept and blank.
    ctx.MthBlankSub = false;
    TRunResult r = base;
    TASequenceRun run;
    run.SType = "Sample";
    run.NumOfRuns = 1;
    run.DilutionFactor = 1;
    r.HighStdPkHt = 1e6f;
    MeasureRun(ctx, seriesOf({21}, 0, 0), r, run, nullptr);
    EXPECT_FLOAT_EQ(r.ConcValue, CalcConcentration(0, 1, 2, m, 1, 10, 0.5f, 0));

    // A "Blank Sub" row keeps its measured value for the samples after it.
    TRunResult b;
    run.SType = "Blank Sub";
    MeasureRun(ctx, seriesOf({7}, 0, 0), b, run, nullptr);
    EXPECT_TRUE(b.BlankRun);
    EXPECT_FLOAT_EQ(b.BlankPkHt, 7);
}

// A quadratic calibration turns a sample's signal into the concentration on the
// branch of its standards, for every row type that takes a concentration, with
// the fit the calibration page leaves in the run result.
TEST_F(Eval, QuadraticSamplesOnTheStandardsBranch) {
    auto fitted = [](const std::vector<std::pair<float, float>>& stds) {
        TStringTable g(calcol::Count, 20, 0, 1);
        int row = 1;
        for (const auto& [conc, signal] : stds) {
            g.setCells(calcol::Include, row, "Yes");
            g.setCells(calcol::Conc, row, CalGeneral(conc));
            g.setCells(calcol::PkHt, row, CalFixed(signal));
            ++row;
        }
        TRunResult r;
        FitCalibration(g, row, ftQuadratic, "Height", r);
        r.HighStdPkHt = 1e6f;
        return r;
    };
    auto measure = [](const TRunResult& fit, const char* type, float signal, float blank = 0) {
        TEvalContext ctx;
        ctx.FitType = ftQuadratic;
        ctx.MthBlankSub = blank != 0;
        TRunResult r = fit;
        r.BlankRun = blank != 0;
        r.BlankPkHt = blank;
        TASequenceRun run;
        run.SType = type;
        run.SName = "1000";
        run.NumOfRuns = 1;
        run.DilutionFactor = 1;
        MeasureRun(ctx, seriesOf({signal}, 0, 0), r, run, nullptr);
        return r.ConcValue;
    };
    std::vector<std::pair<std::vector<std::pair<float, float>>, std::pair<float, float>>> samples;
    for (const test::QuadraticCase& q : test::QuadraticCases()) {
        std::vector<std::pair<float, float>> stds;
        for (size_t i = 0; i < 3; ++i)
            stds.emplace_back(q.conc[i], q.signal[i]);
        for (const auto& s : q.samples)
            samples.emplace_back(stds, s);
        for (size_t i = 0; i < 3; ++i)
            samples.emplace_back(stds, std::pair{q.signal[i], q.back[i]});
    }
    samples.emplace_back(test::HighZeroStandards(), std::pair{3.6f, 5.06f});
    for (const auto& [stds, sample] : samples) {
        const auto [signal, expected] = sample;
        SCOPED_TRACE(testing::Message() << "standards from " << stds.front().first << " to " << stds.back().first
                                        << ", signal " << signal);
        const TRunResult fit = fitted(stds);
        const float tol = stds.size() == 3 ? 2e-4f : 5e-3f;
        for (const char* type : {"Sample", "QC", "Blank Sub", "Reslope"})
            EXPECT_NEAR(measure(fit, type, signal), expected, tol) << type;
        // Blank subtraction: the blank's signal taken off, the curve through 0 there.
        EXPECT_NEAR(measure(fit, "Sample", signal - fit.Intercept + 0.5f, 0.5f), expected, tol * 5);
    }
}

TEST_F(Eval, NegativeResultsAndReslope) {
    TEvalContext ctx;
    TRunResult r;
    r.Slope = 1;
    r.Intercept = 10;
    r.HighStdPkHt = 1e6f;
    TASequenceRun run;
    run.SType = "Sample";
    run.NumOfRuns = 1;
    run.DilutionFactor = 1;
    MeasureRun(ctx, seriesOf({2}, 0, 0), r, run, nullptr);
    EXPECT_FLOAT_EQ(r.ConcValue, 0);
    ctx.MthAllowNegRes = true;
    MeasureRun(ctx, seriesOf({2}, 0, 0), r, run, nullptr);
    EXPECT_LT(r.ConcValue, 0);
    ctx.MthAllowNegRes = false;
    run.SType = "Cal";
    run.SName = "-1.5";
    MeasureRun(ctx, seriesOf({2}, 0, 0), r, run, nullptr);
    EXPECT_FLOAT_EQ(r.ConcValue, -1.5f);

    struct Case {
        float conc;
        const char* name;
        float lo, hi;
        bool inLimits;
        float factor;
    } cases[] = {
        {11, "10", 9, 12, true, 10}, {10, "10", 9, 12, true, 0}, {13, "10", 9, 12, false, 99},
        {11, "x", 9, 12, true, 0},   {11, "0", 0, 12, true, 0},
    };
    for (const Case& c : cases) {
        float f = 99;
        EXPECT_EQ(ReslopeFactorOf(c.conc, c.name, c.lo, c.hi, f), c.inLimits) << c.conc << c.name;
        EXPECT_NEAR(f, c.factor, 1e-4) << c.conc << c.name;
    }
}

TEST_F(Eval, ReplicateStatistics) {
    TReplicateStats s;
    float sd = -1, rsd = -1;
    QString sdText, rsdText;
    // Identical replicates of a large value: exactly 0, where sums of squares would not cancel.
    for (int i = 0; i < 3; ++i)
        s.Add(false, 1234.567f, 8000.1f, 9, 1);
    s.Spread(sd, sdText, rsd, rsdText);
    EXPECT_EQ(sd, 0.0f);
    EXPECT_EQ(rsd, 0.0f);
    EXPECT_EQ(sdText, "0.000000");
    EXPECT_EQ(rsdText, "0.00");
    EXPECT_FLOAT_EQ(s.MeanConc(), 1234.567f);

    // "Cal" rows: the spread of the peak heights.
    s.Clear();
    s.Add(true, 5, 10, 1, 0);
    s.Add(true, 5, 12, 3, 2);
    s.Add(true, 5, 14, 5, 4);
    s.Spread(sd, sdText, rsd, rsdText);
    EXPECT_FLOAT_EQ(sd, 2);
    EXPECT_FLOAT_EQ(rsd, 2.0f / 12.0f * 100.0f);
    EXPECT_FLOAT_EQ(s.MeanPkHt(), 12);
    EXPECT_FLOAT_EQ(s.MeanPkArea(), 3);
    EXPECT_FLOAT_EQ(s.MeanBaseline(), 2);
    EXPECT_EQ(s.Count(), 3);
}

TEST_F(Eval, RowsAndTheStoredRecord) {
    TASequenceRun run;
    run.SamplerPos = "12";
    run.NumOfRuns = 3;
    run.RunCount = 2;
    run.SType = "Sample";
    run.SName = "River";
    run.SId = "AB";
    run.SMass = 0;      // missing: no amounts, no dilution shown
    run.SVolume = 50;
    run.DilutionFactor = 1;
    TRowValues v;
    v.MeasureMode = "Height";
    v.CalFlag = "D";
    v.MthName = "As";
    v.Unit = "ppt";
    v.Message = "----";
    v.Conc = 1.5f;
    v.PkHt = 20.25f;
    v.PkArea = 3;
    v.Baseline = 0.5f;
    v.Slope = 13.5f;
    v.Intercept = 0.25f;
    v.HasSpread = true;
    v.SdText = "0.100000";
    v.RsdText = "6.67";
    v.Date = 46000.5;

    TTreeItem parent, child;
    FillSampleRow(parent, run, v);
    FillReplicateRow(child, run, v);
    EXPECT_EQ(parent.Attribute1, "12");
    EXPECT_EQ(parent.Attribute2, "3");
    EXPECT_EQ(child.Attribute2, "2/3");
    EXPECT_EQ(child.Attribute3, "----");
    EXPECT_EQ(parent.Attribute6, "1.500000");
    EXPECT_EQ(parent.Attribute14, "----");
    EXPECT_EQ(parent.Attribute16, "----");
    EXPECT_EQ(parent.Attribute17, "0.100000");
    EXPECT_EQ(child.Attribute17, "----");
    EXPECT_EQ(parent.Attribute24, "ppt");
    EXPECT_EQ(child.Attribute24, "----");

    run.SMass = 0.5f;
    run.DilutionFactor = 100;
    FillSampleRow(parent, run, v);
    EXPECT_EQ(parent.Attribute14, "0.5");
    EXPECT_EQ(parent.Attribute15, "50");
    EXPECT_EQ(parent.Attribute16, "100");

    TMethodRec method;
    method.MthName = "As";
    TCalibrationRec cal;
    cal.NumPoints = 2;
    std::vector<TPlotData> raw(4);
    raw[3].YValues = 7;
    auto rec = std::make_unique<TResPointRec>();
    MakeResultRecord(*rec, parent, 0, method, 2.5f, cal, raw.data(), 4);
    EXPECT_EQ(rec->rNodeID, 0);
    EXPECT_EQ(rec->rAsPos.str(), "12");
    EXPECT_EQ(rec->rType.str(), "Sample");
    EXPECT_FLOAT_EQ(rec->rConc, 1.5f);
    EXPECT_FLOAT_EQ(rec->rPeakHt, 20.25f);
    EXPECT_FLOAT_EQ(rec->rPeakAr, 3);
    EXPECT_FLOAT_EQ(rec->rBaseLine, 0.5f);
    EXPECT_FLOAT_EQ(rec->rSlope, 13.5f);
    EXPECT_FLOAT_EQ(rec->rMass, 0.5f);
    EXPECT_FLOAT_EQ(rec->rDilution, 100);
    EXPECT_FLOAT_EQ(rec->rReslopeFct, 2.5f);
    EXPECT_EQ(rec->rCalFlag.str(), "D");
    EXPECT_EQ(rec->rMethod.MthName.str(), "As");
    EXPECT_EQ(rec->rCalPoints.NumPoints, 2);
    EXPECT_EQ(rec->rNumRawData, 4);
    EXPECT_FLOAT_EQ(rec->rRawData[3].YValues, 7);
    // More raw points than a record holds are cut, not written past its end.
    std::vector<TPlotData> many(MaxRawData + 10);
    MakeResultRecord(*rec, child, 1, method, 0, cal, many.data(), int(many.size()));
    EXPECT_EQ(rec->rNumRawData, MaxRawData);
    EXPECT_EQ(rec->rNodeID, 1);
}

// A check row's action typed in the stored short form shows in full in its result
// row, as the result file reads it back; it is stored short as before. An ID of
// another row stays as typed.
TEST_F(Eval, ACheckActionTypedShortShowsInFullInItsResultRow) {
    const struct {
        const char* type;
        const char* typed;
        const char* shown;
    } cases[] = {
        {"QC", "R200+Repeat:200x200", "R200 + Repeat from: 200x200"},
        {"Reslope", "Repeat:3x2", "Repeat from: 3x2"},
        {"QC", "Abort", "Abort"},
        {"Sample", "R2+Repeat:3", "R2+Repeat:3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TASequenceRun run;
        run.NumOfRuns = 1;
        run.SType = c.type;
        run.SName = "q";
        run.SId = c.typed;
        TRowValues v;
        v.Message = "----";
        TTreeItem row;
        FillSampleRow(row, run, v);
        EXPECT_EQ(row.Attribute5, c.shown);
        auto rec = std::make_unique<TResPointRec>();
        MakeResultRecord(*rec, row, 0, TMethodRec(), 0, TCalibrationRec(), nullptr, 0);
        EXPECT_EQ(rec->rID.str(), QString(c.typed).size() <= 20 && QString(c.shown).size() > 20 ? c.typed : c.shown);
    }
}

TEST_F(Eval, RawDataCopiedUpToTheRecordsCapacity) {
    TEvalContext ctx;
    TRunSignal s = seriesOf(std::vector<float>(MaxRawData + 5, 1.0f), 0, MaxRawData + 4);
    TRunResult r;
    r.HighStdPkHt = 1e6f;
    TASequenceRun run;
    run.SType = "Sample";
    run.NumOfRuns = 1;
    std::vector<TPlotData> raw(MaxRawData);
    EXPECT_EQ(MeasureRun(ctx, s, r, run, raw.data()).RawCount, MaxRawData);
}

} // namespace
