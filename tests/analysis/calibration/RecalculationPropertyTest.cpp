// Generated refits over stored result rows of every kind: what each row's
// message holds after each refit, judged against the curve solved here and the
// forms written out here, apart from the routines under test.
#include "CalibrationFixture.h"
#include "analysis/calibration/Recalculation.h"
#include "analysis/results/ResultFiles.h"
#include "analysis/results/ResultRows.h"
#include "common/BoundedCheck.h"
#include "records/RecordBytes.h"
#include "records/ResultRecords.h"

#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

using namespace tav;
using namespace tav::test;

namespace {

struct Host : ResultFilesHost {
    QString dir;
    QString WorkingDir(int) const override { return dir; }
};

bool isOneOf(const QString& t, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return t == QLatin1String(n); });
}
// Check rows: each stores a concentration of the curve and is marked by it.
bool checkRow(const QString& type) { return isOneOf(type, {"QC", "QC + IBSUB", "Reslope", "PR", "RPD"}); }

// The message a refit must leave: the run's text, and whether the curve now
// gives the row's value two concentrations among its standards, or none.
QString expectedMessage(const QString& type, const QString& run, bool undecided) {
    if (checkRow(type)) {
        if (run == "Pass")
            return undecided ? "Turns; Pass (in run)" : "Pass (in run)";
        if (run == "Fail")
            return undecided ? "Turns; Fail (in run)" : "Fail (in run)";
        if (run == "Fail, Curve turns")
            return undecided ? "Turns; Fail (turned)" : "Fail, turns (in run)";
    }
    const struct {
        const char* run;
        const char* plain;
        const char* turning;
    } forms[] = {
        {"----", "----", "Curve turns"},
        {"", "----", "Curve turns"},
        {"Over Range", "Over Range", "Turns; Over Range"},
        {"Bubble Alarm", "Bubble Alarm", "Turns; Bubble Alarm"},
        {"Not Diluted", "Not Diluted", "Turns; Not Diluted"},
        {"AvHt window short", "AvHt window short", "Turns, AvHt short"},
        {"Over Rng, AvHt short", "Over Rng, AvHt short", "Turns; Over Rng+AvHt"},
    };
    for (const auto& f : forms)
        if (run == QLatin1String(f.run))
            return undecided ? f.turning : f.plain;
    return run;
}

// How many concentrations in [lo, hi] the curve c x^2 + b x + a gives s: 1 is
// decided; -1 where single precision cannot tell (at the turn's or an end's signal).
int rootsAmong(double c, double b, double a, double s, double lo, double hi) {
    auto y = [&](double x) { return (c * x + b) * x + a; };
    const double v = c != 0 ? -b / (2 * c) : lo;
    const double span = std::fabs(y(lo) - y(hi)) + std::fabs(y(lo) - y(v)) + std::fabs(a) + 1;
    for (double edge : {y(lo), y(hi), y(v)})
        if (std::fabs(s - edge) <= 1e-4 * span)
            return -1;
    if (c == 0)
        return 1;
    const double d = b * b - 4 * c * (a - s);
    if (d < 0)
        return 0;
    int n = 0;
    for (double x : {(-b - std::sqrt(d)) / (2 * c), (-b + std::sqrt(d)) / (2 * c)})
        n += x >= lo && x <= hi;
    return n;
}

struct GenRow {
    QString type;
    QString message;
    std::vector<float> hts; // the row's own, or its replicates'
    bool replicates = false;
};

} // namespace

class RecalculationProperty : public CalibrationFixture {};

// Calibrations of three to six standards on a line, a U or a cap (turning among
// them or not), with rows of every kind holding what a run leaves in their
// messages, measured once or as replicates, at signals anywhere around the curve
// and in its band; then one to four refits to the line or the quadratic, a
// standard ignored now and then. After each refit every row and its record hold:
// a check's verdict kept as the run's, with the turn now where the curve gives
// the row's value two concentrations or none; any other row marked there, its
// run's text kept beside the mark; and back where the curve no longer turns.
TEST_F(RecalculationProperty, EveryRefitKeepsTheRunsVerdictsAndMarksWhatTheCurveCannotRead) {
    int caseNo = 0;
    const bool ok = test::TimedCheck("refits of stored rows", 4000, 60, [&] {
        ++caseNo;
        cal.setHost(&host); // never a host of an earlier case, which may have failed
        dialogs.answers.clear();
        cal.ClearCalibration();
        useFit(ftLeastSquares);
        Host resHost;
        resHost.dir = dir.path();
        auto files = std::make_unique<ResultFiles>(1, resHost);
        files->CurrentResFile = dir.file(QStringLiteral("gen%1.rsf").arg(caseNo));
        TResultRecalculation recalc(*files, cal, nullptr);
        cal.setHost(&recalc);

        // The standards: concentrations 2, 4, ..., on a curve of vertex v.
        const int nStd = *rc::gen::inRange(3, 7);
        const double lo = 2, hi = 2.0 * nStd;
        const int shape = *rc::gen::inRange(0, 4); // line, U, cap, bend outside
        const double v = shape == 3 ? hi + *rc::gen::inRange(1, 20) : lo + (hi - lo) * *rc::gen::inRange(5, 96) / 100.0;
        const double curv = shape == 0 ? 0 : (shape == 2 ? -1 : 1) * *rc::gen::inRange(5, 200) / 100.0;
        const double slope = shape == 0 ? *rc::gen::inRange(1, 50) / 10.0 : -2 * curv * v;
        auto curve = [&](double x) { return curv * x * x + slope * x; };
        double yMin = 1e30, yMax = -1e30;
        for (double x = lo; x <= hi; x += 0.5) {
            yMin = std::min(yMin, curve(x));
            yMax = std::max(yMax, curve(x));
        }
        const double base = 1 - yMin; // every standard reads 1 or more
        std::vector<float> stdSignals;
        for (int i = 0; i < nStd; ++i) {
            const double x = lo + 2 * i;
            const double noise = 1 + *rc::gen::inRange(-20, 21) / 1000.0;
            stdSignals.push_back(float((curve(x) + base) * noise));
            add(QString::number(int(x)), stdSignals.back());
        }
        const double span = std::max(1.0, yMax - yMin);

        // The rows, as a run stored them with the line.
        const QStringList types = {"Sample", "QC", "QC + IBSUB", "Reslope", "PR", "RPD", "Blank Sub"};
        const QStringList plainTexts = {"----", "", "Over Range", "Bubble Alarm", "Not Diluted", "AvHt window short",
                                        "Over Rng, AvHt short"};
        const QStringList verdicts = {"Pass", "Fail", "Fail, Curve turns"};
        std::vector<GenRow> rows;
        const int nRows = *rc::gen::inRange(3, 11);
        for (int k = 0; k < nRows; ++k) {
            GenRow g;
            g.type = types[*rc::gen::inRange(0, int(types.size()))];
            const bool check = checkRow(g.type);
            const QStringList& texts = check && *rc::gen::inRange(0, 3) > 0 ? verdicts : plainTexts;
            g.message = texts[*rc::gen::inRange(0, int(texts.size()))];
            g.replicates = *rc::gen::inRange(0, 3) == 0;
            for (int r = 0; r < (g.replicates ? *rc::gen::inRange(2, 4) : 1); ++r)
                g.hts.push_back(float(base + yMin - span / 2 + 2 * span * *rc::gen::inRange(0, 1001) / 1000.0));
            rows.push_back(g);
        }

        // Stored rows: a top row and its replicates, each a record.
        TResultRows& res = files->RunResult();
        std::vector<std::vector<int>> ids;
        for (const GenRow& g : rows) {
            std::vector<int> rowIds;
            auto store = [&](float ht, bool replicate, int parent) {
                TTreeItem* it;
                if (!replicate) {
                    it = AddResultItem(res, -1);
                } else {
                    res.rParentId = parent;
                    it = AddResultSubItem(res);
                }
                it->MeasureMode = "Height";
                it->Attribute1 = replicate ? kNoValue : "1";
                it->Attribute2 = "1";
                it->Attribute3 = replicate ? kNoValue : g.type;
                it->Attribute4 = replicate ? kNoValue : "S";
                it->Attribute5 = kNoValue;
                it->Attribute6 = "1.000000";
                it->Attribute7 = ResFixed(ht);
                it->Attribute8 = ResFixed(ht * 3);
                it->Attribute9 = "0.100000";
                it->Attribute10 = g.message;
                it->Attribute11 = "";
                it->Attribute12 = ResFixed(2);
                it->Attribute13 = ResFixed(0.5f);
                it->Attribute14 = it->Attribute15 = it->Attribute16 = kNoValue;
                it->Attribute17 = it->Attribute18 = kNoValue;
                it->Attribute19 = calFlag;
                it->Attribute20 = "Se";
                it->Attribute21 = EncodeDate(2024, 3, 5) + it->FItemId / 1440.0;
                it->Attribute22 = it->Attribute23 = kNoValue;
                it->Attribute24 = "ppb";
                TMethodRec method;
                method.MthExtrapolationPer100 = 100000; // only a curve's own top side extrapolates
                files->WriteResultRecord(files->CurrentResFile, false, *it, replicate ? 1 : 0, it->FItemId, method, 0,
                                         TCalibrationRec{}, nullptr, 0);
                return it->FItemId;
            };
            const int top = store(g.hts[0], false, -1);
            rowIds.push_back(top);
            if (g.replicates)
                for (float ht : g.hts)
                    rowIds.push_back(store(ht, true, top));
            ids.push_back(rowIds);
        }
        files->Tree().Recalc();

        auto stored = [&](int id) {
            ShortString<20> text;
            files->PatchResultRecord(files->CurrentResFile, id, [&](char* b) { text.read(b, ResLayout<9>::rError); });
            return text.str();
        };
        // One refit judged: the page's curve and its included standards.
        auto judge = [&](const std::string& when) {
            const TCalFitResult& f = cal.Fit();
            const bool quad = cal.CurrentCalResults.FitType == ftQuadratic && f.Curvature != 0;
            const double c = quad ? f.Curvature : 0, b = f.Slope, a = f.Intercept;
            const double fv = c != 0 ? -b / (2 * c) : 0;
            const bool turning = quad && fv > f.Standards.Lo && fv < f.Standards.Hi;
            // A flat line (standards read alike on either side of a U) gives no
            // concentration: the rows keep what the last refit left them.
            if (c == 0 && float(b) == 0)
                return;
            for (size_t k = 0; k < rows.size(); ++k) {
                const GenRow& g = rows[k];
                // -1: cannot tell; 0 decided; 1 undecided. A row of replicates: any of them.
                auto state = [&](float ht) {
                    if (!turning)
                        return 0;
                    const int n = rootsAmong(c, b, a, double(ht), f.Standards.Lo, f.Standards.Hi);
                    return n < 0 ? -1 : n == 1 ? 0 : 1;
                };
                const size_t first = g.replicates ? 1 : 0;
                std::vector<int> states;
                bool unsure = false;
                for (float ht : g.hts) {
                    states.push_back(state(ht));
                    unsure = unsure || states.back() < 0;
                    // A sample a quadratic never reaches beside its standards may be extrapolated.
                    unsure = unsure || (g.type == "Sample" && quad && !turning && b * b - 4 * c * (a - ht) < 0);
                }
                auto expect = [&](int id, bool undecided, const std::string& what) {
                    const QString want = expectedMessage(g.type, g.message, undecided);
                    const QString got = static_cast<TTreeItem*>(files->TreeManager().GetItem(id))->Attribute10;
                    if (got != want || stored(id) != want)
                        RC_FAIL(when + ": " + what + g.type.toStdString() + " \"" + g.message.toStdString() +
                                "\" reads \"" + got.toStdString() + "\" (record \"" + stored(id).toStdString() +
                                "\"), not \"" + want.toStdString() + "\"");
                };
                for (size_t r = 0; r < g.hts.size(); ++r)
                    if (states[r] >= 0 && !(g.type == "Sample" && unsure))
                        expect(ids[k][first + r], states[r] > 0, "at " + std::to_string(g.hts[r]) + ", ");
                if (g.replicates && !unsure)
                    expect(ids[k][0], *std::max_element(states.begin(), states.end()) > 0, "the row of replicates, ");
            }
        };

        dialogs.answers.enqueue(MsgResult::Yes);
        recalc.RecalculateAll(false);
        judge("refit to the line");
        const int refits = *rc::gen::inRange(1, 5);
        int included = nStd;
        for (int n = 0; n < refits; ++n) {
            const int fitType = *rc::gen::element(int(ftLeastSquares), int(ftQuadratic));
            std::string when = fitType == ftQuadratic ? "refit to the quadratic" : "refit to the line";
            dialogs.answers.enqueue(MsgResult::Yes);
            if (cal.cbxCalFitType.itemIndex != fitType)
                cal.ChangeFitType(fitType);
            else
                recalc.RecalculateAll(false);
            // Now and then a standard ignored (never below three).
            if (included > 3 && *rc::gen::inRange(0, 4) == 0) {
                const int row = *rc::gen::inRange(1, nStd + 1);
                if (cal.sgrCalibration.Cells(calcol::Include, row) == "Yes") {
                    --included;
                    cal.SetSelection(row, row);
                    dialogs.answers.enqueue(MsgResult::Yes);
                    cal.BtnIgnoreCalPointClick();
                    when += ", standard " + std::to_string(row) + " ignored";
                }
            }
            dialogs.answers.clear();
            judge(when);
        }
        cal.setHost(&host);
    });
    EXPECT_TRUE(ok);
}
