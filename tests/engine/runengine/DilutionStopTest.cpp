// A run stopped (the window's close, or Abort) while its dilutor is in the
// middle of a stroke of the copy, with the syringe at its own pace: the stop
// ends the dilutor's own steps first (the syringe emptied to waste), nothing
// of the cut copy is sent after it, and Run again makes the copy afresh and
// reads every replicate in it.
#include "DilutionCommands.h"
#include "RunHarness.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTimer>

#include <set>

using namespace tav;
using namespace tav::test;

TEST(DilutionStop, StopInTheMiddleOfAStrokeThenRunAgain) {
    // The stroke the stop comes in: the n-th of its kind in the first copy.
    const struct Stroke {
        const char* what;
        const char* command;
        int nth;
        QStringList dilutions; // "from>into" of every sample dispensed, in order
    } strokes[] = {
        {"drawing the sample", "syringe_aspirate(", 1, {"4>15"}},
        {"dispensing the sample into its pot", "syringe_dispense(", 1, {"4>15", "4>16"}},
        {"rinsing to waste", "syringe_dispense(", 2, {"4>15", "4>16"}},
        {"filling the pot with diluent", "syringe_dispense(", 3, {"4>15", "4>16"}},
    };
    // The over-range copy of "Hot" (one replicate), and the user's own copy row
    // "AD D" of two replicates.
    struct Case {
        Stroke stroke;
        bool close;
        bool ownRow;
    };
    std::vector<Case> cases;
    for (const bool close : {true, false})
        for (const Stroke& c : strokes)
            cases.push_back({c, close, false});
    cases.push_back({strokes[1], true, true});
    for (const Case& k : cases) {
        const Stroke& c = k.stroke;
        const bool close = k.close;
        SCOPED_TRACE(std::string(close ? "close, " : "Abort, ") + c.what + (k.ownRow ? ", own copy row" : ""));
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5, .checks = true});
        s.WithDilutor();
        auto* sim = static_cast<sim::CallSamplerSim*>(s.samplerSim);
        sim->setSyringePace(true); // strokes take what the syringe takes
        sim->setMoveTicks(2);
        s.method.CurrentSettings.MthOvrAction = 0;
        s.Rows({{"1", "1", "Cal", "5", "new"}, {"2", "1", "Cal", "10"}, {"3", "1", "Cal", "20"}});
        if (k.ownRow)
            s.Rows({{"4", "2", "Sample", "D", "AD D", "0.5", "10"}, {"5", "1", "Sample", "B", "", "1", "1"}});
        else
            s.Rows({{"4", "2", "Sample", "Hot", "ID1", "0.5", "10"}, {"5", "1", "Sample", "B", "", "1", "1"}});
        s.signal = RunSlot::overRangeUntilDiluted("Hot");

        int seen = 0;
        bool stopped = false, restarted = false;
        qsizetype stopAt = -1, startAt = -1;
        QObject::connect(s.sampLink.get(), &sim::SimLink::received, [&](const QByteArray& bytes) {
            if (stopped || !bytes.startsWith(c.command) || ++seen != c.nth)
                return;
            // The stroke has begun; the driver waits for its end.
            stopped = true;
            stopAt = s.samplerSim->commands().size();
            if (close)
                s.engine->CloseBegun(true);
            s.engine->Abort();
            if (close)
                s.engine->CloseBegun(false); // No to the close's questions
            // Run again, as soon as the user can.
            QTimer::singleShot(0, [&] {
                startAt = s.samplerSim->commands().size();
                restarted = s.engine->Start();
            });
        });
        ASSERT_TRUE(s.engine->Start());
        ASSERT_TRUE(h.RunUntil([&] { return startAt >= 0; }, 3000)) << storedRows(s, true).join(" / ").toStdString();
        ASSERT_TRUE(restarted) << h.dialogs.texts().join("|").toStdString();
        h.RunUntilDone(4000);
        EXPECT_FALSE(s.engine->Running());

        // Between the stop and Run again: the dilutor's own end of the copy
        // (the stroke awaited, the syringe emptied through the probe over the
        // priming pot) and the abort's wash, nothing of the copy.
        const QStringList all = s.samplerSim->commands();
        const QStringList between = all.mid(stopAt, startAt - stopAt);
        EXPECT_TRUE(between.filter("syringe_aspirate").isEmpty() && between.filter("syringe_dispense").isEmpty())
            << between.join(" ").toStdString();
        // The stroke under way ends before anything moves.
        EXPECT_EQ(between.value(0), "syringe_wait\r") << between.join(" ").toStdString();
        const qsizetype reset = between.indexOf("syringe_reset\r");
        EXPECT_GE(reset, 0) << between.join(" ").toStdString();
        EXPECT_EQ(between.mid(0, reset).filter("syringe_valve(").value(0), "syringe_valve(I)\r")
            << between.join(" ").toStdString();
        for (const QString& cmd : between.mid(0, reset))
            EXPECT_FALSE(cmd.startsWith("move_xy(4)") || cmd.startsWith("move_xy(15)")) << cmd.toStdString();

        EXPECT_EQ(dilutionsSeen(all), c.dilutions);
        const QStringList texts = h.dialogs.texts();
        EXPECT_TRUE(texts.filter("Autosampler Error").isEmpty()) << texts.join("|").toStdString();
        EXPECT_TRUE(texts.filter("undiluted").isEmpty()) << texts.join("|").toStdString();
        // The copy's rows (the sample row, then its replicates) say what was
        // measured: the copy, in the pot it was made in, with one factor.
        const QString pot = c.dilutions.last().section('>', 1);
        const QString copyId = k.ownRow ? "AD D" : "AD ID1";
        QStringList marks;
        std::set<float> factors;
        for (const auto& r : s.sink.records)
            if (r->rID.str() == copyId || (!marks.isEmpty() && marks.size() < (k.ownRow ? 3 : 1))) {
                if (marks.isEmpty())
                    EXPECT_EQ(r->rAsPos.str(), pot) << storedRows(s, true).join(" / ").toStdString();
                marks << r->rError.str();
                factors.insert(r->rDilution);
            }
        EXPECT_EQ(marks, QStringList(k.ownRow ? 3 : 1, "----")) << storedRows(s, true).join(" / ").toStdString();
        EXPECT_EQ(factors.size(), 1u) << storedRows(s, true).join(" / ").toStdString();
        // After Run again the probe goes to the sample once (its draw) and never
        // to the pot the cut copy reached, where that is not the new copy's.
        const QStringList again = all.mid(startAt);
        EXPECT_EQ(again.filter(QRegularExpression("^move_xy\\(4\\)")).size(), 1) << again.join(" ").toStdString();
        if (pot != "15")
            EXPECT_TRUE(again.filter(QRegularExpression("^move_xy\\(15\\)")).isEmpty()) << again.join(" ").toStdString();
        EXPECT_EQ(sim->plunger(), 0);
    }
}
