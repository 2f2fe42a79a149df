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
    QString pos;    // the sequence's position text
    QString stored; // what a record keeps of it (4 characters)
    int abovePct = 100000; // the method's per cent above the top standard
};

// The message of a sample beyond the top standard's limit: "Extrapolated" (a
// note beside it), or the run's own text alone.
QString beyondMessage(const QString& run) {
    if (run == "----" || run == "")
        return "Extrapolated";
    if (run == "AvHt window short")
        return "Extrap., AvHt short";
    return run;
}

// The verdict forms a refit leaves on a check row it does not judge.
QString unjudged(const QString& type, const QString& run) {
    for (const char* v : {"Pass", "Fail", "Fail, Curve turns"})
        if (run == QLatin1String(v))
            return expectedMessage(type, run, false);
    return run;
}

} // namespace

class RecalculationProperty : public CalibrationFixture {};

// Calibrations of three to six standards on a line, a U or a cap (turning among
// them or not), with rows of every kind holding what a run leaves in their
// messages, measured once or as replicates, at signals anywhere around the curve
// and in its band; then one to four refits to the line or the quadratic, a
// standard ignored now and then. Rows stand at shared positions; a duplicates
// row stores signal 0 and names two of them (or "M"), cut to the record's 4
// characters. After each refit every row and its record hold: a check's verdict
// kept as the run's, with the turn now where the curve gives the row's value two
// concentrations or none; a duplicates row marked only where a row it compares
// is (where its text was cut, never where none is); a sample beyond the top
// standard's limit marked for that, never for the turn; any other row marked
// there, its run's text kept beside the mark; and back where the curve no longer
// turns.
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
        std::vector<bool> inUse(size_t(nStd), true);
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
            // A duplicates row measures nothing: its signal is stored as 0.
            const bool rpd = g.type == "RPD";
            for (int r = 0; r < (g.replicates ? *rc::gen::inRange(2, 4) : 1); ++r)
                g.hts.push_back(rpd ? 0.0f
                                    : float(base + yMin - span / 2 + 2 * span * *rc::gen::inRange(0, 1001) / 1000.0));
            // Positions shared by several rows, some longer than others that begin alike.
            const QStringList positions = {"1", "2", "12", "123", "1234", "M"};
            auto anyPos = [&] { return positions[*rc::gen::inRange(0, int(positions.size()))]; };
            g.pos = rpd && *rc::gen::inRange(0, 4) > 0 ? anyPos() + "," + anyPos() : anyPos();
            g.stored = g.pos.left(4);
            // Now and then a limit above the top standard that samples pass.
            g.abovePct = *rc::gen::element(100000, 100000, 0, 10, 50);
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
                it->Attribute1 = replicate ? kNoValue : g.stored;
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
                method.MthExtrapolationPer100 = g.abovePct;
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
            // -1: cannot tell; 0 decided; 1 undecided.
            auto state = [&](float ht) {
                if (!turning)
                    return 0;
                const int n = rootsAmong(c, b, a, double(ht), f.Standards.Lo, f.Standards.Hi);
                return n < 0 ? -1 : n == 1 ? 0 : 1;
            };
            // Beyond the top standard's limit, in the direction the curve runs
            // over its standards (-1: cannot tell).
            double topSig = -1e30, lowSig = 1e30;
            for (size_t i = 0; i < stdSignals.size(); ++i)
                if (inUse[i]) {
                    topSig = std::max(topSig, double(stdSignals[i]));
                    lowSig = std::min(lowSig, double(stdSignals[i]));
                }
            auto yAt = [&](double x) { return (c * x + b) * x + a; };
            const double rise = quad ? yAt(f.Standards.Hi) - yAt(f.Standards.Lo) : b;
            const double sigSpan = std::max(1.0, topSig - lowSig);
            auto beyond = [&](float ht, int pct) {
                if (std::fabs(rise) <= 1e-6 * sigSpan)
                    return -1;
                const bool falls = rise < 0;
                const double limit = falls ? lowSig * (1 - pct / 100.0) : topSig * (1 + pct / 100.0);
                if (std::fabs(ht - limit) <= 1e-4 * std::max(1.0, std::fabs(limit)))
                    return -1;
                return int(falls ? ht < limit : ht > limit);
            };
            // A sample row's reading of the refit: its marks, the limit's before the turn's.
            struct SampleRead {
                int beyond = 0, turns = 0; // -1: cannot tell
            };
            auto sampleRead = [&](const GenRow& g, float ht) {
                SampleRead sr{beyond(ht, g.abovePct), state(ht)};
                // A sample a quadratic never reaches beside its standards may be extrapolated.
                if (quad && !turning && b * b - 4 * c * (a - ht) < 0)
                    sr.beyond = -1;
                return sr;
            };
            // A row of replicates: the limit's mark where any is beyond, else the turn's where any turns.
            auto sampleRowRead = [&](const GenRow& g) {
                SampleRead row;
                bool unsureBeyond = false, unsureTurns = false;
                for (float ht : g.hts) {
                    const SampleRead sr = sampleRead(g, ht);
                    row.beyond = std::max(row.beyond, sr.beyond);
                    row.turns = std::max(row.turns, sr.turns);
                    unsureBeyond = unsureBeyond || sr.beyond < 0;
                    unsureTurns = unsureTurns || sr.turns < 0;
                }
                if (row.beyond == 0 && unsureBeyond)
                    row.beyond = -1;
                if (row.turns == 0 && unsureTurns)
                    row.turns = -1;
                return row;
            };
            // The message a sample row's reading gives; empty: cannot tell.
            auto sampleWant = [&](const GenRow& g, SampleRead sr) {
                if (sr.beyond > 0)
                    return beyondMessage(g.message);
                if (sr.beyond < 0 || sr.turns < 0)
                    return QString();
                return expectedMessage(g.type, g.message, sr.turns > 0);
            };
            // Whether a sample row is marked for the turn now; -1: cannot tell.
            auto sampleMarked = [&](const GenRow& g) {
                const SampleRead sr = sampleRowRead(g);
                if (sr.beyond > 0)
                    return 0;
                if (sr.beyond < 0 || sr.turns < 0)
                    return -1;
                return sr.turns;
            };
            for (size_t k = 0; k < rows.size(); ++k) {
                const GenRow& g = rows[k];
                if (g.type == "RPD") {
                    auto expectRpd = [&](int id, const QString& want, const QString& alsoWant) {
                        const QString got = static_cast<TTreeItem*>(files->TreeManager().GetItem(id))->Attribute10;
                        if ((got != want && got != alsoWant) || stored(id) != got)
                            RC_FAIL(when + ": duplicates row at \"" + g.pos.toStdString() + "\" (\"" +
                                    g.stored.toStdString() + "\" stored) \"" + g.message.toStdString() +
                                    "\" reads \"" + got.toStdString() + "\" (record \"" +
                                    stored(id).toStdString() + "\"), not \"" + want.toStdString() + "\"");
                    };
                    if (g.replicates) { // the run judges no duplicates row of several runs
                        for (int id : ids[k])
                            expectRpd(id, unjudged(g.type, g.message), unjudged(g.type, g.message));
                        continue;
                    }
                    // The rows the run compared, at the whole positions it read.
                    const int comma = g.pos.indexOf(',');
                    const QString p2 = comma < 0 ? "M" : g.pos.left(comma), p1 = comma < 0 ? "M" : g.pos.mid(comma + 1);
                    int marked = 0;
                    for (const auto& [dup, p] : {std::pair{1, p2}, std::pair{2, p1}}) {
                        int found = -1;
                        if (p == "M") {
                            const int j = int(k) - (dup == 1 ? 2 : 1);
                            if (j >= 0 && rows[size_t(j)].type == "Sample" && rows[size_t(j)].stored == "M")
                                found = j;
                        } else {
                            for (int j = int(k) - 1; j >= 0 && found < 0; --j)
                                if (rows[size_t(j)].type == "Sample" && rows[size_t(j)].stored == p)
                                    found = j;
                        }
                        if (found < 0)
                            continue;
                        const int m = sampleMarked(rows[size_t(found)]);
                        marked = marked > 0 || m > 0 ? 1 : std::min(marked, m);
                    }
                    if (marked < 0)
                        continue;
                    const QString plain = expectedMessage(g.type, g.message, false);
                    const QString turned = expectedMessage(g.type, g.message, true);
                    // A text that fills the field may have been cut: it may leave a marked
                    // duplicate unnamed, never name an unmarked one.
                    if (g.stored.size() < 4)
                        expectRpd(ids[k][0], marked ? turned : plain, marked ? turned : plain);
                    else
                        expectRpd(ids[k][0], plain, marked ? turned : plain);
                    continue;
                }
                const size_t first = g.replicates ? 1 : 0;
                std::vector<int> states;
                bool unsure = false;
                for (float ht : g.hts) {
                    states.push_back(state(ht));
                    unsure = unsure || states.back() < 0;
                }
                auto expectText = [&](int id, const QString& want, const std::string& what) {
                    const QString got = static_cast<TTreeItem*>(files->TreeManager().GetItem(id))->Attribute10;
                    if (got != want || stored(id) != want)
                        RC_FAIL(when + ": " + what + g.type.toStdString() + " \"" + g.message.toStdString() +
                                "\" reads \"" + got.toStdString() + "\" (record \"" + stored(id).toStdString() +
                                "\"), not \"" + want.toStdString() + "\"");
                };
                auto expect = [&](int id, bool undecided, const std::string& what) {
                    expectText(id, expectedMessage(g.type, g.message, undecided), what);
                };
                if (g.type == "Sample") {
                    for (size_t r = 0; r < g.hts.size(); ++r) {
                        const QString want = sampleWant(g, sampleRead(g, g.hts[r]));
                        if (!want.isEmpty())
                            expectText(ids[k][first + r], want, "at " + std::to_string(g.hts[r]) + ", ");
                    }
                    if (g.replicates) {
                        const QString want = sampleWant(g, sampleRowRead(g));
                        if (!want.isEmpty())
                            expectText(ids[k][0], want, "the row of replicates, ");
                    }
                    continue;
                }
                for (size_t r = 0; r < g.hts.size(); ++r)
                    if (states[r] >= 0)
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
                    inUse[size_t(row - 1)] = false;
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
