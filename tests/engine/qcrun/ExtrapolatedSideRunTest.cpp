// A quadratic calibration and a sample whose signal the curve never reaches:
// beyond the top standard it is "Extrapolated" and the method's over-range
// action follows; on the lowest standard's side it is an ordinary result and
// nothing follows. Whole runs into a real result file.
#include "QcRun.h"
#include "common/ExtrapolationCases.h"

using namespace tav;
using namespace tav::test;

namespace {

struct SideRun {
    QStringList grid;
    QString message;   // stored message of the sample
    QStringList texts; // status texts of the run
    QStringList dialogs;
    bool running = false;
    bool turns = false; // the fitted curve turns among its standards
};

// Standards of a quadratic fit, the sample "Hot" at signal, then a sample "B",
// under the over-range action given (autodilution on, a dilutor at hand).
SideRun runSample(const ExtrapolationCase& c, float signal, int action) {
    RunHarness h;
    QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5});
    RunSlot& s = f.slot;
    s.WithDilutor();
    s.cal->cbxCalFitType.itemIndex = ftQuadratic;
    s.cal->CurrentCalResults.FitType = ftQuadratic;
    s.cal->SetFitTypeChanges();
    TMethodRec& m = s.method.CurrentSettings;
    m.MthOvrAction = action;
    m.MthOvrPos = 7;
    m.MthOvrRep = 1;
    m.MthOvrPkHt = 50;
    m.MthExtrapolationPer100 = int(kAboveTopStd);
    m.MthAllowNegRes = true;
    QList<QStringList> rows;
    int pos = 1;
    for (const auto& [conc, sig] : c.standards) {
        const QString name = CalGeneral(conc);
        s.peakOf[name] = sig;
        rows.append({QString::number(pos), "1", "Cal", name, pos == 1 ? "new" : ""});
        ++pos;
    }
    s.Rows(rows);
    s.Rows({{"10", "1", "Sample", "Hot", "ID1", "0.5", "10"}, {"11", "1", "Sample", "B", "", "1", "1"}});
    s.peakOf["Hot"] = signal;
    s.peakOf["B"] = c.standards.back().second;
    // The diluted copy of the sample reads inside the range.
    s.signal = [](const RunSlot& slot) {
        if (slot.run.SId.startsWith(QLatin1String("AD ")) && slot.engine->Timing.MeasurePeak)
            return 5.0f + slot.peakOf.at("B");
        return slot.defaultSignal();
    };
    EXPECT_TRUE(s.engine->Start());
    h.RunUntilDone(2000);
    SideRun out;
    out.grid = f.grid();
    for (int id = 1; id <= int(f.records().size()); ++id)
        if (f.row(id).Attribute4 == QLatin1String("Hot") && f.row(id).Attribute5 == QLatin1String("ID1"))
            out.message = f.records()[size_t(id - 1)]->rError.str();
    out.texts = s.window.texts();
    out.dialogs = h.dialogs.texts();
    out.running = s.engine->Running();
    out.turns = s.cal->Fit().TurnsAmongStandards(ftQuadratic);
    return out;
}

} // namespace

// Rising and falling quadratics turning above, among and below their standards,
// each sample past the turning point, under every over-range action: beyond the
// top standard of a curve turning outside its standards the mark and the action
// (autodilution, blank-wash rows, run wash, the quick wash's abort); on the lowest
// standard's side neither; past a curve that turns among its standards (above its
// top reach, below a U's lowest) the result is marked "Curve turns", which starts
// nothing: no diluted copy, no wash.
TEST(ExtrapolatedSideRun, OnlyBeyondTheTopStandardStartsTheOverRangeHandling) {
    int top = 0, low = 0;
    for (const ExtrapolationCase& c : ExtrapolationCases()) {
        if (c.fitType != ftQuadratic)
            continue;
        for (const ExtrapolationSample& sample : c.samples) {
            if (!QString(sample.what).contains("past the turning point"))
                continue;
            (sample.extrapolated ? top : low) += 1;
            for (int action = 0; action <= 3; ++action) {
                SCOPED_TRACE(testing::Message() << c.what << ", signal " << sample.signal << " (" << sample.what
                                                << "), action " << action);
                const SideRun r = runSample(c, sample.signal, action);
                const bool washStatus = std::any_of(r.texts.begin(), r.texts.end(), [](const QString& t) {
                    return t.startsWith(QLatin1String("Over Range: ("));
                });
                const bool aborted = r.dialogs.contains("Sequence Aborted due to OverRange") ||
                                     r.texts.contains(QStringLiteral("Run Aborted"));
                EXPECT_FALSE(r.running) << r.texts.mid(std::max<qsizetype>(0, r.texts.size() - 20)).join(" | ").toStdString();
                if (!sample.extrapolated) {
                    EXPECT_EQ(r.message, sample.turns ? "Curve turns" : "----");
                    EXPECT_EQ(r.turns, QString(c.what).contains("among the standards"));
                    EXPECT_EQ(sample.turns, r.turns);
                    EXPECT_FALSE(r.grid.contains("15 Sample")) << r.grid.join(" | ").toStdString();
                    EXPECT_FALSE(r.grid.contains("7 Blank Wash")) << r.grid.join(" | ").toStdString();
                    EXPECT_FALSE(washStatus) << r.texts.join(" | ").toStdString();
                    EXPECT_FALSE(aborted) << r.dialogs.join(" | ").toStdString();
                    EXPECT_EQ(r.grid.mid(r.grid.size() - 2), (QStringList{"10 Sample", "11 Sample"}))
                        << r.grid.join(" | ").toStdString();
                    continue;
                }
                EXPECT_EQ(r.message, "Extrapolated");
                switch (action) {
                case 0: EXPECT_TRUE(r.grid.contains("15 Sample")) << r.grid.join(" | ").toStdString(); break;
                case 1: EXPECT_TRUE(r.grid.contains("7 Blank Wash")) << r.grid.join(" | ").toStdString(); break;
                case 2: EXPECT_TRUE(washStatus) << r.texts.join(" | ").toStdString(); break;
                case 3: EXPECT_TRUE(aborted) << r.texts.join(" | ").toStdString(); break;
                }
            }
        }
    }
    EXPECT_GE(top, 2);
    EXPECT_GE(low, 8);
}

// A sample whose "AvHeight" window is short and whose signal lies beyond the
// top standard carries the mark and the note together; the run stores them in a
// form its 20-character field keeps whole. Recalculations after the top standard
// is ignored, restored, ignored and restored again set and take off the mark and
// never cut or lose the note, in the rows and in the stored field; from the text
// an older version cut ("Extrapolated, AvHt w") just the same.
TEST(ExtrapolatedSideRun, MarkAndNoteThroughARunAndItsRecalculations) {
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "stored cut by an older version" : "stored by the run");
        RunHarness h;
        QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1});
        RunSlot& s = f.slot;
        TMethodRec& m = s.method.CurrentSettings;
        m.MthMeasureMode = "AvHeight";
        // Phases too short for the replicates' windows: the first is cut to the
        // recorded points (its window starts at the first reading).
        m.MthTime.pDelay = 3;
        m.MthTime.pAnalysis = 2;
        m.MthTime.pMemory = 2;
        // The standards 10 and 20 (limit 240), the sample, then the standard 50 (limit 600).
        s.Rows({{"1", "1", "Cal", "10", "new"}, {"2", "1", "Cal", "20"}});
        s.Rows({{"3", "3", "Sample", "Hot", "", "1", "1"}, {"4", "1", "Cal", "50"}});
        int readings = 0;
        s.signal = [&readings](const RunSlot& slot) {
            if (slot.run.SName == QLatin1String("Hot")) // the first reading of the window is the peak
                return slot.engine->Timing.MeasureBaseline && readings++ == 0 ? 600.0f : 5.0f;
            return slot.defaultSignal();
        };
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone();
        ASSERT_EQ(f.treeTypes(), (QStringList{"Cal", "Cal", "Sample", "  ----", "Cal"}));
        const int sample = 3, replicate = 4;
        ASSERT_GT(f.records()[replicate - 1]->rPeakHt, 500); // inside 600, beyond 240
        if (older) {
            for (int id : {sample, replicate}) {
                f.files->PatchResultRecord(f.file, id, [](char* b) {
                    ShortString<20>("Extrapolated, AvHt w").write(b, ResLayout<9>::rError);
                });
                f.row(id).Attribute10 = "Extrapolated, AvHt w";
            }
        }
        auto messages = [&] {
            QStringList l;
            const auto recs = f.records();
            for (int id = 1; id <= int(recs.size()); ++id) {
                l << recs[size_t(id - 1)]->rError.str();
                EXPECT_EQ(f.row(id).Attribute10, l.last()) << "row " << id;
            }
            return l;
        };
        const QStringList marked{"----", "----", "Extrap., AvHt short", "Extrap., AvHt short", "----"};
        const QStringList unmarked{"----", "----", "AvHt window short", "AvHt window short", "----"};
        if (!older)
            EXPECT_EQ(messages(), marked);
        s.cal->setHost(s.recalc.get());
        const struct {
            bool ignore;
            QStringList stored;
        } steps[] = {{true, marked}, {false, unmarked}, {true, marked}, {false, unmarked}};
        for (const auto& step : steps) {
            SCOPED_TRACE(step.ignore ? "top standard ignored" : "top standard restored");
            h.dialogs.answers.enqueue(MsgResult::Yes);
            s.cal->SetSelection(3, 3);
            if (step.ignore)
                s.cal->BtnIgnoreCalPointClick();
            else
                s.cal->BtnRestoreCalPointClick();
            EXPECT_TRUE(h.dialogs.texts().last().contains("Do you want to Recalculate the results?"));
            EXPECT_EQ(messages(), step.stored);
        }
    }
}
