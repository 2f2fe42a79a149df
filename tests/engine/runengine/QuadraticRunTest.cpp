#include "RunHarness.h"
#include "common/QuadraticCases.h"

#include <gtest/gtest.h>

using namespace tav;
using namespace tav::test;

// A whole run under a quadratic fit: the standards measured first are fitted on
// the page, and the samples after them are stored with the concentration on the
// standards' branch of the curve.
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
    cases.push_back({"a zero standard read high", HighZeroStandards(), {{3.6f, 5.06f}}, 5e-3f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Brandolin, .sampType = 1});
        s.cal->cbxCalFitType.itemIndex = ftQuadratic;
        s.cal->CurrentCalResults.FitType = ftQuadratic;
        s.cal->SetFitTypeChanges();
        QList<QStringList> rows;
        int pos = 1;
        for (const auto& [conc, signal] : c.standards) {
            const QString name = CalGeneral(conc);
            s.peakOf[name] = signal;
            rows.append({QString::number(pos++), "1", "Cal", name, pos == 2 ? "new" : ""});
        }
        for (size_t k = 0; k < c.samples.size(); ++k) {
            const QString name = QStringLiteral("S%1").arg(k + 1);
            s.peakOf[name] = c.samples[k].first;
            rows.append({QString::number(pos++), "1", "Sample", name, "", "1", "1"});
        }
        s.Rows(rows);
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone();
        ASSERT_EQ(s.sink.records.size(), c.standards.size() + c.samples.size());
        for (size_t k = 0; k < c.samples.size(); ++k) {
            const TResPointRec& r = *s.sink.records[c.standards.size() + k];
            EXPECT_NEAR(r.rPeakHt, c.samples[k].first, 1e-4) << k;
            EXPECT_NEAR(r.rConc, c.samples[k].second, c.tolerance) << "signal " << c.samples[k].first;
        }
        EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join('|').toStdString();
    }
}
