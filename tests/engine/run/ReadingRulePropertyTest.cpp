// One reading rule for a quadratic calibration, whatever the row: generated
// curves through 3 to 11 standards, turning among them or not, rising and
// falling, a standard at the turn now and then, two standards reading alike, and
// reads at each standard's own reading, one float step either side of it, at
// the turn and anywhere around. Each is read as a concentration (the one routine)
// and measured by the run as every row type it computes a concentration for; the
// value and its mark are judged against roots found here by bisection in long
// double, apart from the routines under test.
#include "ListSink.h"
#include "analysis/results/ResultRows.h"
#include "common/BoundedCheck.h"
#include "engine/run/Evaluation.h"
#include "engine/run/EvaluationRows.h"
#include "engine/run/checks/RunChecks.h"
#include "platform/NumText.h"
#include "records/Calculations.h"
#include "records/ResultMessage.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace tav;

namespace {

using LD = long double;

// The curve as stored: single-precision coefficients.
struct Curve {
    float c = 0, b = 0, a = 0;
    LD y(LD x) const { return (LD(c) * x + LD(b)) * x + LD(a); }
    LD turn() const { return -LD(b) / (2 * LD(c)); }
};

// The real roots of y(x) = s, by bisection on each side of the turning point
// (none when s lies beyond the turn's signal).
std::vector<LD> rootsOf(const Curve& k, LD s) {
    const LD v = k.turn();
    const LD g = k.y(v) - s;
    if (g == 0)
        return {v, v};
    // Opening up the curve lies above the turn's signal: s below it is never reached.
    if ((k.c > 0) == (g > 0))
        return {};
    std::vector<LD> out;
    for (int dir : {-1, 1}) {
        LD near = v, far = v + dir;
        for (int i = 0; i < 4000 && ((k.y(far) - s) > 0) == (g > 0); ++i)
            far = v + (far - v) * 2;
        for (int i = 0; i < 200; ++i) {
            const LD mid = (near + far) / 2;
            if (mid == near || mid == far)
                break;
            (((k.y(mid) - s) > 0) == (g > 0) ? near : far) = mid;
        }
        out.push_back((near + far) / 2);
    }
    return out;
}

// What the rule says of a signal: the value as stored (the concentration before
// factors) and the mark, or nothing where single precision cannot decide.
struct Expect {
    bool turning = false; // the curve turns among the standards
    bool marked = false;
    std::optional<LD> value; // set where the value is decided
};
std::optional<Expect> expected(const Curve& k, float lo, float hi, float s) {
    const LD v = k.turn();
    const LD scale = std::max({LD(1), std::fabs(LD(lo)), std::fabs(LD(hi))});
    // A turn within a rounding of an end standard: whether it turns among them is
    // a matter of the last bit.
    if (std::fabs(v - lo) <= 1e-12L * scale || std::fabs(v - hi) <= 1e-12L * scale)
        return std::nullopt;
    const bool turning = v > lo && v < hi;
    // At the turn's own signal, within its rounding, two roots meet or vanish.
    const LD atTurn = std::fabs(k.y(v) - s);
    const LD size = std::fabs(LD(k.a)) + std::fabs(LD(k.b) * v) + std::fabs(LD(k.c) * v * v) + std::fabs(LD(s));
    if (atTurn <= 1e-13L * size)
        return std::nullopt;
    const std::vector<LD> roots = rootsOf(k, s);
    if (!turning) {
        // One branch holds every standard: its root, unmarked (beyond the turn's
        // signal the turning point, marked on another side, not judged here).
        Expect e;
        if (roots.size() == 2) {
            const LD mid = (LD(lo) + LD(hi)) / 2;
            e.value = (mid > v) == (roots[1] > roots[0]) ? std::max(roots[0], roots[1]) : std::min(roots[0], roots[1]);
        }
        return e;
    }
    // A root counts among the standards a float step of the larger end outside.
    const float end = std::max(std::fabs(lo), std::fabs(hi));
    const LD w = LD(std::nextafter(end, std::numeric_limits<float>::infinity())) - LD(end);
    const LD from = LD(lo) - w, to = LD(hi) + w;
    int among = 0;
    LD one = 0;
    for (LD r : roots) {
        // Within a root's own rounding of a widened end: undecided.
        const LD tol = 1e-9L * scale + std::sqrt(1e-13L * size / std::fabs(LD(k.c)));
        if (std::fabs(r - from) <= tol || std::fabs(r - to) <= tol)
            return std::nullopt;
        if (r >= from && r <= to) {
            ++among;
            one = r;
        }
    }
    Expect e;
    e.turning = true;
    e.marked = among != 1;
    if (!e.marked)
        e.value = std::clamp(one, LD(lo), LD(hi));
    return e;
}

std::string show(const Curve& k, float lo, float hi, float s) {
    std::ostringstream o;
    o.precision(9);
    o << "curve " << k.c << " x^2 + " << k.b << " x + " << k.a << ", standards " << lo << " .. " << hi << ", signal "
      << s;
    return o.str();
}

// The results tree of a run, for rows that look at the rows stored before them.
struct TreeSink : TEvaluationSink {
    TRunResult& rows;
    explicit TreeSink(TRunResult& r) : rows(r) {}
    TTreeItem* AddResultItem(int parentId) override { return tav::AddResultItem(rows, parentId); }
    TTreeItem* AddResultSubItem() override { return tav::AddResultSubItem(rows); }
    void WriteResultRecord(bool, const TTreeItem&, int, int, const TPlotData*, int) override {}
    void BackupResultFile() override {}
};

// The run's row types that compute a concentration of their own signal.
const char* const kTypes[] = {"Sample", "QC", "QC + IBSUB", "Reslope", "PR", "Blank Sub"};

// Judges one signal on a curve through standards lo .. hi (their signals from
// bottom to top): the routine's reading and the run's row of every type. Empty
// when it holds; nothing where single precision cannot decide.
std::optional<std::string> judgeRead(const Curve& k, float lo, float hi, float top, float bottom, float s,
                                     float dilution, float reslope) {
    const std::optional<Expect> want = expected(k, lo, hi, s);
    if (!want)
        return std::nullopt;
    const TStdRange range{lo, hi};
    TRunResult fit;
    fit.Intercept = k.a;
    fit.Slope = k.b;
    fit.Curvature = k.c;
    fit.Standards = range;
    // No sample here is beyond the top standard's limit: only the curve marks.
    fit.HighStdPkHt = top;
    fit.LowStdPkHt = bottom;
    fit.Falling = CalibrationFalls(ftQuadratic, k.a, k.b, k.c, range);
    const std::string at = show(k, lo, hi, s);
    // The routine every reader calls.
    TPastTurn mark = TPastTurn::None;
    const float conc = CalcConcentration(ftQuadratic, k.a, k.b, s, 1, 0, 0, k.c, range, &mark);
    if ((mark == TPastTurn::Turns) != want->marked)
        return at + (want->marked ? ": read plain as " : ": marked, read as ") + std::to_string(conc);
    const LD tol = 1e-5L * std::max({LD(1), std::fabs(LD(lo)), std::fabs(LD(hi))});
    if (want->value && std::fabs(LD(conc) - *want->value) > tol + 1e-5L * std::fabs(*want->value))
        return at + ": read as " + std::to_string(conc) + ", not " + std::to_string(double(*want->value));
    // The run, as every row type.
    for (const char* type : kTypes) {
        TEvalContext ctx;
        ctx.FitType = ftQuadratic;
        ctx.AboveTopStd = 1e9f;
        ctx.MthAllowNegRes = true;
        TRunResult r = fit;
        r.ReslopeFactor = reslope;
        TASequenceRun run;
        run.SType = type;
        run.SName = "10";
        run.NumOfRuns = 1;
        run.RunCount = 1;
        run.DilutionFactor = dilution;
        run.ErrorMsg = kNoValue;
        run.CheckMinVal = run.ReslpMinVal = run.PrMinVal = -1e30f;
        run.CheckMaxVal = run.ReslpMaxVal = run.PrMaxVal = 1e30f;
        run.CheckAction = run.ReslopeAction = run.PrAction = QStringLiteral("Ignore");
        TRunSignal series;
        TPlotData p;
        p.YValues = s;
        series.Points.push_back(p);
        series.PeakFirst = series.PeakLast = 0;
        const TMeasuredRun m = MeasureRun(ctx, series, r, run, nullptr);
        const std::string as = at + ", " + type;
        if (m.Turns != want->marked)
            return as + (want->marked ? ": stored plain" : ": stored marked");
        const LD factor = (QString(type) == "Reslope" ? 1 : 100.0L / (100 + reslope)) * dilution;
        if (want->value && std::fabs(LD(r.ConcValue) - *want->value * factor) >
                               factor * (tol + 1e-5L * std::fabs(*want->value)))
            return as + ": stored " + std::to_string(r.ConcValue);
        test::ListSink sink;
        TReplicateStats stats;
        TRowHooks hooks;
        TRunChecks checks;
        hooks.JudgeCheck = [&](TTreeItem& row, float value, bool) { checks.JudgeCheck(row, value, run, r); };
        StoreRunRows(sink, hooks, TRowSettings{}, run, r, stats, m, nullptr);
        if (sink.items.size() != 1)
            return as + ": no row stored";
        const QString message = sink.items[0]->Attribute10;
        const bool check = QString(type) != "Sample" && QString(type) != "Blank Sub";
        const QString wantText = check ? (want->marked ? kCheckFailCurveTurns : QStringLiteral("Pass"))
                                       : (want->marked ? kMarkCurveTurns : kNoValue);
        // Off a turning curve a sample never reached beside its top is extrapolated instead.
        if (message != wantText && (want->turning || want->value))
            return as + ": message \"" + message.toStdString() + "\", not \"" + wantText.toStdString() + "\"";
    }
    // Two duplicates reading the signal, and the duplicates row that compares them:
    // it measures nothing (its reading of 0 marks nothing) and fails for the turn
    // where a duplicate is marked.
    if (want->turning || want->value) {
        TTreeManager manager;
        TTree tree(&manager);
        TRunResult r = fit;
        r.rTreeManager = &manager;
        r.rTree = &tree;
        TreeSink sink(r);
        TRunChecks checks;
        TASequenceRun run;
        TRowHooks hooks;
        hooks.JudgeCheck = [&](TTreeItem& row, float value, bool) { checks.JudgeCheck(row, value, run, r); };
        TEvalContext ctx;
        ctx.FitType = ftQuadratic;
        ctx.AboveTopStd = 1e9f;
        ctx.MthAllowNegRes = true;
        QString rpdMessage;
        for (const char* pos : {"1", "2", "1,2"}) {
            const bool rpd = QString(pos) == "1,2";
            run = TASequenceRun();
            run.SType = rpd ? "RPD" : "Sample";
            run.SName = "d";
            run.SamplerPos = pos;
            run.Dup2Pos = "1";
            run.Dup1Pos = "2";
            run.NumOfRuns = 1;
            run.RunCount = 1;
            run.DilutionFactor = 1;
            run.ErrorMsg = kNoValue;
            run.RpdMinVal = 0;
            run.RpdMaxVal = 1e30f;
            run.RpdAction = QStringLiteral("Ignore");
            r.ConcValue = 0;
            TRunSignal series; // a duplicates row records no signal
            if (!rpd) {
                TPlotData p;
                p.YValues = s;
                series.Points.push_back(p);
                series.PeakFirst = series.PeakLast = 0;
            }
            const TMeasuredRun m = MeasureRun(ctx, series, r, run, nullptr);
            TReplicateStats stats;
            StoreRunRows(sink, hooks, TRowSettings{}, run, r, stats, m, nullptr);
        }
        if (manager.CountItems() < 4)
            return at + ", duplicates: rows not stored";
        const QString message = static_cast<TTreeItem*>(manager.GetItem(3))->Attribute10;
        const QString wantText = want->marked ? kCheckFailCurveTurns : QStringLiteral("Pass");
        if (message != wantText)
            return at + ", duplicates row: message \"" + message.toStdString() + "\", not \"" +
                   wantText.toStdString() + "\"";
    }
    return std::string();
}

} // namespace

TEST(ReadingRuleProperty, EveryRowTypeReadsACurveByTheOneRule) {
    DecimalSeparator() = QLatin1Char('.');
    int judged = 0;
    const bool ok = test::TimedCheck("one reading rule of a quadratic", 200000, 60, [&] {
        // The standards: 3 to 11 distinct concentrations, from 0 now and then.
        const int n = *rc::gen::inRange(3, 12);
        std::vector<float> xs;
        float x = *rc::gen::arbitrary<bool>() ? 0.0f : float(*rc::gen::inRange(1, 200)) / 10.0f;
        for (int i = 0; i < n; ++i) {
            xs.push_back(x);
            x += float(*rc::gen::inRange(1, 100)) / 10.0f;
        }
        const float lo = xs.front(), hi = xs.back();
        // Where it turns: at a standard, halfway between two (they read alike),
        // anywhere among them, or outside them.
        double v = 0;
        switch (*rc::gen::inRange(0, 4)) {
        case 0:
            v = xs[size_t(*rc::gen::inRange(0, n))];
            break;
        case 1: {
            const int i = *rc::gen::inRange(0, n - 1), j = *rc::gen::inRange(i + 1, n);
            v = (double(xs[size_t(i)]) + xs[size_t(j)]) / 2;
            break;
        }
        case 2:
            v = lo + (hi - lo) * *rc::gen::inRange(1, 1000) / 1000.0;
            break;
        default:
            v = *rc::gen::arbitrary<bool>() ? lo - (hi - lo) * *rc::gen::inRange(1, 300) / 100.0
                                            : hi + (hi - lo) * *rc::gen::inRange(1, 300) / 100.0;
        }
        const double c = (*rc::gen::arbitrary<bool>() ? 1 : -1) * *rc::gen::inRange(1, 5000) / 1000.0;
        Curve k{float(c), float(-2 * c * v), float(*rc::gen::inRange(-5000, 5001) / 100.0)};
        RC_PRE(k.c != 0 && std::isfinite(k.b));

        // The reads: each standard's own reading and a float step either side,
        // the turn's, and others anywhere around.
        std::vector<float> reads;
        LD top = k.y(k.turn()), bottom = top;
        for (float sx : xs) {
            const float r = float(k.y(sx));
            reads.insert(reads.end(), {r, std::nextafter(r, -INFINITY), std::nextafter(r, INFINITY)});
            top = std::max(top, k.y(sx));
            bottom = std::min(bottom, k.y(sx));
        }
        reads.push_back(float(k.y(k.turn())));
        const LD span = std::max(LD(1e-3), top - bottom);
        for (int i = *rc::gen::inRange(1, 6); i > 0; --i)
            reads.push_back(float(bottom - span / 2 + 2 * span * *rc::gen::inRange(0, 10001) / 10000.0L));

        const float dilution = *rc::gen::element(1.0f, 2.5f);
        const float reslope = *rc::gen::element(0.0f, 10.0f);
        for (float s : reads) {
            const std::optional<std::string> broken = judgeRead(k, lo, hi, float(top), float(bottom), s, dilution, reslope);
            if (!broken)
                continue;
            ++judged;
            if (!broken->empty())
                RC_FAIL(*broken);
        }
    });
    std::cerr << "[generated] reads judged: " << judged << std::endl;
    EXPECT_TRUE(ok);
}

// The shortest cases the property found with faults put back: a recovery row's
// verdict judged on a value the curve gives two concentrations for (the check
// once looked at QC and reslope rows only), and an end standard's own reading
// taken as that standard's root, outside the standards and unmarked (once an
// exception of its own). Curves turning at the very edge of their standards.
TEST(ReadingRuleProperty, ShortestFailuresFound) {
    DecimalSeparator() = QLatin1Char('.');
    const struct {
        Curve k;
        float lo, hi, top, bottom, signal;
    } cases[] = {
        {{-0.003f, 0.0006f, -50}, 0.1f, 0.3f, -49.99997f, -50.000240f, -49.9999695f},
        {{-0.006f, 0.0228f, -50}, 1.9f, 2.2f, -49.978340f, -49.978882f, -49.9783401f},
        {{-0.018f, 0.0252f, -50}, 0.7f, 0.9f, -49.991180f, -49.991901f, -49.9911804f},
        {{-0.046f, 0.0092f, -32}, 0.1f, 0.6f, -31.999540f, -32.013000f, -31.9995403f},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> broken =
            judgeRead(c.k, c.lo, c.hi, c.top, c.bottom, c.signal, 1.0f, 0.0f);
        ASSERT_TRUE(broken.has_value()) << show(c.k, c.lo, c.hi, c.signal);
        EXPECT_EQ(*broken, "");
    }
}
