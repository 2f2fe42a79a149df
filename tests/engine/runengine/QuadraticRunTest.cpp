#include "RunHarness.h"
#include "common/QuadraticCases.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tav;
using namespace tav::test;

namespace {

// A run under a quadratic fit of the standards (conc, signal) first and then one
// sample row for each signal given; run to its end.
template <class Samples>
RunSlot& RunQuadratic(RunHarness& h, const std::vector<std::pair<float, float>>& standards, const Samples& samples) {
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
    s.cal->cbxCalFitType.itemIndex = ftQuadratic;
    s.cal->CurrentCalResults.FitType = ftQuadratic;
    s.cal->SetFitTypeChanges();
    QList<QStringList> rows;
    int pos = 1;
    for (const auto& [conc, signal] : standards) {
        const QString name = CalGeneral(conc);
        s.peakOf[name] = signal;
        rows.append({QString::number(pos++), "1", "Cal", name, pos == 2 ? "new" : ""});
    }
    for (size_t k = 0; k < samples.size(); ++k) {
        const QString name = QStringLiteral("S%1").arg(k + 1);
        s.peakOf[name] = samples[k].first;
        rows.append({QString::number(pos++), "1", "Sample", name, "", "1", "1"});
    }
    s.Rows(rows);
    EXPECT_TRUE(s.engine->Start());
    h.RunUntilDone();
    return s;
}

} // namespace

// A whole run under a quadratic fit: the standards measured first are fitted on
// the page, and the samples after them are stored with the concentration on the
// standards' branch of the curve. A curve that turns among its standards marks
// none of these: each signal has its one concentration among them (a zero
// standard read high turns the curve at 0.05, its band 0.0003 wide: the seven
// samples, and those of its falling mirror, are plain).
TEST(QuadraticRun, SamplesStoredOnTheStandardsBranch) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> standards; // conc, signal
        std::vector<std::pair<float, float>> samples;   // signal, concentration
        float tolerance;
    };
    std::vector<Case> cases;
    for (const QuadraticCase& q : QuadraticCases()) {
        Case c{q.what, {}, q.samples, 1e-3f};
        for (size_t i = 0; i < 3; ++i)
            c.standards.emplace_back(q.conc[i], q.signal[i]);
        cases.push_back(c);
    }
    // Read to a tenth (0.6, 0.5, 0.9, 3.6, 12.8): the curve still turns near 0.05.
    // Samples across the range: each has one concentration (NaN: the one the
    // fitted curve maps back to the signal).
    const float any = std::nanf("");
    cases.push_back({"a zero standard read high",
                     HighZeroStandards(),
                     {{3.6f, 5.06f}, {12.7f, any}, {8.6f, any}, {0.9f, any}, {2, any}, {6, any}, {10.5f, any}},
                     5e-3f});
    std::vector<std::pair<float, float>> mirror;
    for (const auto& [conc, signal] : HighZeroStandards())
        mirror.emplace_back(conc, 20 - signal);
    cases.push_back({"a zero standard read high, falling", mirror,
                     {{16.4f, any}, {7.3f, any}, {19.1f, any}, {11, any}}, 5e-3f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h;
        RunSlot& s = RunQuadratic(h, c.standards, c.samples);
        ASSERT_EQ(s.sink.records.size(), c.standards.size() + c.samples.size());
        const bool turns = s.cal->Fit().TurnsAmongStandards(ftQuadratic);
        EXPECT_EQ(turns, QString(c.name).contains("among the standards") || QString(c.name).contains("read high"));
        for (size_t k = 0; k < c.samples.size(); ++k) {
            const TResPointRec& r = *s.sink.records[c.standards.size() + k];
            EXPECT_NEAR(r.rPeakHt, c.samples[k].first, 1e-4) << k;
            if (std::isnan(c.samples[k].second)) {
                const TCalFitResult& f = s.cal->Fit();
                const double x = r.rConc;
                EXPECT_GT(x, f.Standards.Lo) << "signal " << c.samples[k].first;
                EXPECT_LT(x, f.Standards.Hi) << "signal " << c.samples[k].first;
                EXPECT_NEAR((f.Curvature * x + f.Slope) * x + f.Intercept, c.samples[k].first, 1e-3);
            } else {
                EXPECT_NEAR(r.rConc, c.samples[k].second, c.tolerance) << "signal " << c.samples[k].first;
            }
            EXPECT_EQ(r.rError.str(), "----") << "signal " << c.samples[k].first;
        }
        EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join('|').toStdString();
    }
}

// Standards from 2 to 10 whose signals fall from 9 to 1 at 6 and rise again to 9:
// the page says where the curve turns; a signal the curve reaches twice among
// the standards (2, the top standard's 9) or never (0.5 below its lowest reach,
// 9.5 above its mirror's top) is marked "Curve turns" and not diluted, one
// beyond the top standard's limit "Extrapolated". A curve that turns beyond its
// standards reads its top standard's signal back plainly.
TEST(QuadraticRun, CurveTurningAmongTheStandardsMarksEverySample) {
    const struct {
        const char* what;
        std::vector<std::pair<float, float>> standards;
        std::vector<std::pair<float, QString>> samples; // signal, stored message
        float topConc;                                  // > 0: the last sample reads back as it
    } cases[] = {
        {"a U among the standards",
         {{2, 9}, {4, 3}, {6, 1}, {8, 3}, {10, 9}},
         {{2, "Curve turns"}, {9, "Curve turns"}, {0.5f, "Curve turns"}, {12, "Extrapolated"}},
         0},
        {"its mirror",
         {{2, 1}, {4, 7}, {6, 9}, {8, 7}, {10, 1}},
         {{8, "Curve turns"}, {1, "Curve turns"}, {9.5f, "Curve turns"}},
         0},
        {"turning above the top standard",
         {{1, 2.8f}, {2, 5.2f}, {5, 10}},
         {{7, "----"}, {11, "----"}, {12.5f, "Extrapolated"}, {10, "----"}},
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunHarness h;
        RunSlot& s = RunQuadratic(h, c.standards, c.samples);
        ASSERT_EQ(s.sink.records.size(), c.standards.size() + c.samples.size());
        const bool turns = c.topConc == 0;
        EXPECT_EQ(s.cal->Fit().TurnsAmongStandards(ftQuadratic), turns);
        EXPECT_EQ(s.cal->fitWarning.startsWith("The quadratic turns at 6"), turns) << s.cal->fitWarning.toStdString();
        for (size_t k = 0; k < c.samples.size(); ++k)
            EXPECT_EQ(s.sink.records[c.standards.size() + k]->rError.str(), c.samples[k].second)
                << "signal " << c.samples[k].first;
        if (!turns)
            EXPECT_NEAR(s.sink.records.back()->rConc, c.topConc, 1e-3);
    }
}
