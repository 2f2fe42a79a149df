// Where each diluted copy is drawn from and made into, what a lost line in the
// middle of a dilution leaves behind, and what the records of copies and
// replicates say was done.
#include "DilutionCommands.h"
#include "RunHarness.h"

#include <gtest/gtest.h>

#include <set>

using namespace tav;
using namespace tav::test;

namespace {

int roundsOf(const QString& id) {
    int n = 0;
    for (QStringView v(id); v.startsWith(QLatin1String("AD ")); v = v.mid(3))
        ++n;
    return n;
}

// The sample "Hot" peaks at peaks[k] in its k-th diluted copy (the last one
// for any later copy); other rows as the harness's default.
std::function<float(const RunSlot&)> hotSignal(std::vector<float> peaks) {
    return [peaks](const RunSlot& slot) {
        if (!slot.engine->Timing.MeasurePeak)
            return 5.0f;
        if (slot.run.SName != QLatin1String("Hot"))
            return slot.defaultSignal();
        const size_t k = std::min(size_t(roundsOf(slot.run.SId)), peaks.size() - 1);
        return 5.0f + peaks[k];
    };
}

// An Ostrel on a 46.440 with its dilutor (1 ml of sample to 10 ml, pots 15 to
// 20): standards 5, 10 and 20, the sample "Hot" (0.5 g in 10 ml) at 4, "B" at 5.
RunSlot& hotRun(RunHarness& h) {
    RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5, .checks = true});
    s.WithDilutor();
    s.method.CurrentSettings.MthOvrAction = 0;
    s.Rows({{"1", "1", "Cal", "5", "new"}, {"2", "1", "Cal", "10"}, {"3", "1", "Cal", "20"}});
    s.Rows({{"4", "1", "Sample", "Hot", "ID1", "0.5", "10"}, {"5", "1", "Sample", "B", "", "1", "1"}});
    return s;
}

} // namespace

// The sampler's line goes away in the middle of a dilution (after the sample
// was drawn, or once it went into its pot), with an error left on the port or
// closed without one. One message; plugged in again and Run again, the copy is
// made again from what it was to be made of, in a pot no dilution reached, and
// every later copy from the pot its parent was really made in.
TEST(DilutionSource, LineLostInADilutionThenRunAgain) {
    const struct Case {
        const char* what;
        int round;          // the dilution the line goes in
        const char* after;  // the command after which it goes
        bool errorLeft;     // the port keeps an error
        QStringList dilutions;
        QStringList pots; // where AD ID1, AD AD ID1, AD AD AD ID1 were measured
    } cases[] = {
        {"first copy, once in its pot", 1, "syringe_dispense(2000,", true, {"4>15", "4>16", "16>17", "17>18"},
         {"16", "17", "18"}},
        {"first copy, once in its pot, closed without an error", 1, "syringe_dispense(2000,", false,
         {"4>15", "4>16", "16>17", "17>18"}, {"16", "17", "18"}},
        {"second copy, once in its pot", 2, "syringe_dispense(2000,", true, {"4>15", "15>16", "15>17", "17>18"},
         {"15", "17", "18"}},
        {"second copy, once in its pot, closed without an error", 2, "syringe_dispense(2000,", false,
         {"4>15", "15>16", "15>17", "17>18"}, {"15", "17", "18"}},
        {"first copy, sample drawn, nothing in the pot", 1, "syringe_aspirate(2000,", true,
         {"4>15", "15>16", "16>17"}, {"15", "16", "17"}},
        {"first copy, sample drawn, closed without an error", 1, "syringe_aspirate(2000,", false,
         {"4>15", "15>16", "16>17"}, {"15", "16", "17"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunHarness h;
        RunSlot& s = hotRun(h);
        s.signal = hotSignal({2500});
        auto* port = static_cast<FakeSerialPort*>(s.sampler->ComPort());
        port->setDeviceName(QStringLiteral("/dev/ttyUSB1")); // its own device name, as on a real set-up
        int seen = 0;
        bool gone = false;
        QObject::connect(s.sampLink.get(), &sim::SimLink::received, [&](const QByteArray& bytes) {
            if (gone)
                return;
            if (bytes.startsWith("syringe_aspirate(2000,"))
                ++seen;
            if (seen == c.round && bytes.startsWith(c.after)) {
                gone = true;
                port->setOpenError(port->deviceName() + QStringLiteral(": No such device"));
                port->peerGone(c.errorLeft ? port->deviceName() + QStringLiteral(": No such device") : QString());
            }
        });
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(3000);
        ASSERT_TRUE(gone);
        EXPECT_FALSE(s.engine->Running());
        const QStringList texts = h.dialogs.texts();
        ASSERT_EQ(texts.size(), 1) << texts.join("|").toStdString();
        EXPECT_TRUE(texts[0].startsWith("Instrument 1\nAutosampler not responding")) << texts[0].toStdString();
        EXPECT_TRUE(storedRows(s).filter("Not Diluted").isEmpty()) << storedRows(s).join(" / ").toStdString();

        h.dialogs.shown.clear();
        port->setOpenError(QString());
        ASSERT_TRUE(port->open());
        ASSERT_TRUE(s.engine->Start()) << h.dialogs.texts().join("|").toStdString();
        h.RunUntilDone(4000);
        EXPECT_FALSE(s.engine->Running());
        EXPECT_EQ(dilutionsSeen(s.samplerSim->commands()), c.dilutions);
        // Each copy's record names the pot it was measured in.
        QStringList pots;
        for (const auto& r : s.sink.records)
            if (r->rID.str().startsWith("AD "))
                pots << r->rAsPos.str();
        EXPECT_EQ(pots, c.pots);
        const QStringList stored = storedRows(s);
        EXPECT_TRUE(stored.contains("Hot|AD AD AD ID1|Over Range")) << stored.join(" / ").toStdString();
        EXPECT_TRUE(stored.contains("B||----")) << stored.join(" / ").toStdString();
        EXPECT_TRUE(stored.filter("Not Diluted").isEmpty()) << stored.join(" / ").toStdString();
        // The third copy ends the chain: its message, and nothing else.
        ASSERT_EQ(h.dialogs.texts().size(), 1) << h.dialogs.texts().join("|").toStdString();
        EXPECT_TRUE(h.dialogs.texts()[0].contains("not diluted again")) << h.dialogs.texts()[0].toStdString();
    }
}

// A sample that reads beyond the top standard, and its 1:10 copy no lower but
// within the detector's range (a very concentrated sample reads low in
// fluorescence): the dilution goes on, and the 1:100 copy that reads within
// the calibration is made and stored.
TEST(DilutionSource, RolledOverSampleIsDilutedOnWithinTheDetector) {
    const struct {
        const char* what;
        std::vector<float> hotPeaks;
    } cases[] = {
        {"the 1:10 copy reads the same", {900, 900, 150}},
        {"the 1:10 copy reads higher", {900, 1000, 150}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunHarness h;
        RunSlot& s = hotRun(h);
        s.signal = hotSignal(c.hotPeaks);
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(3000);
        EXPECT_FALSE(s.engine->Running());
        EXPECT_EQ(storedRows(s).mid(3), (QStringList{"Hot|ID1|Extrapolated", "Hot|AD ID1|Extrapolated",
                                                     "Hot|AD AD ID1|----", "B||----"}));
        EXPECT_EQ(dilutionsSeen(s.samplerSim->commands()), (QStringList{"4>15", "15>16"}));
        // 0.5 g in 810 ml, read 15 units on the line through 10 per unit.
        ASSERT_GE(s.sink.records.size(), 6u);
        EXPECT_NEAR(s.sink.rec(6).rConc, 15 * 1620, 1.0);
        EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join("|").toStdString();
    }
}

// A row of two replicates whose dilution does not happen (the tube range used
// up by an earlier sample's copies in this run or the run before, or the
// dilutor failing), reading within the calibration or over range (its second
// run then skipped): the sample row and every replicate say "Not Diluted",
// with one volume and factor. With the range's last pot left, the copy made
// in it is what both replicates measure: none is measured undiluted.
TEST(DilutionSource, EveryReplicateSaysWhatWasMeasured) {
    enum class Why { UsedUpThisRun, UsedUpRunBefore, DilutorFails, LastPotLeft };
    const QStringList undiluted{"Not Diluted", "Not Diluted", "Not Diluted"};
    const struct {
        const char* what;
        Why why;
        float dPeak;
        QStringList marks; // of D, its first and its second replicate
        int toldUndiluted;
    } cases[] = {
        {"tube range used up in this run", Why::UsedUpThisRun, 50, undiluted, 1},
        {"tube range used up in the run before", Why::UsedUpRunBefore, 50, undiluted, 1},
        {"tube range used up in the run before, the row over range", Why::UsedUpRunBefore, 2500,
         {"Not Diluted", "Not Diluted"}, 1},
        {"dilutor fails", Why::DilutorFails, 50, undiluted, 1},
        {"the range's last pot left", Why::LastPotLeft, 50, {"----", "----", "----"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunHarness h;
        RunSlot& s = h.AddSlot({.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 5, .checks = true});
        s.WithDilutor();
        s.method.CurrentSettings.MthOvrAction = 0;
        s.Rows({{"1", "1", "Cal", "5", "new"}, {"2", "1", "Cal", "10"}, {"3", "1", "Cal", "20"}});
        s.Rows({{"4", "1", "Sample", "Hot", "ID1", "0.5", "10"}});
        if (c.why != Why::UsedUpRunBefore)
            s.Rows({{"5", "2", "Sample", "D", "AD D", "0.5", "10"}});
        const float dPeak = c.dPeak;
        const bool hotOver = c.why == Why::UsedUpThisRun || c.why == Why::UsedUpRunBefore;
        s.signal = [dPeak, hot = hotSignal({hotOver ? 2500.0f : 50.0f})](const RunSlot& slot) {
            if (slot.engine->Timing.MeasurePeak && slot.run.SName == QLatin1String("D"))
                return 5.0f + dPeak;
            return hot(slot);
        };
        if (c.why == Why::DilutorFails) {
            s.samplerSim->setLateTicks(400);
            s.samplerSim->setFault("syringe_aspirate", sim::Fault::Silent);
        } else if (c.why == Why::LastPotLeft) {
            s.sampler->Dilutor().nextEmptyPotRef() = 20;
        } else {
            s.sampler->Dilutor().nextEmptyPotRef() = 19; // two pots left: 19 and 20
        }
        if (c.why == Why::UsedUpRunBefore) {
            ASSERT_TRUE(s.engine->Start());
            h.RunUntilDone(4000);
            ASSERT_TRUE(s.sampler->Dilutor().TubeRangeUsedUp());
            h.dialogs.shown.clear();
            // The next run: its own rows in place of the last one's.
            for (int r = 1; r < s.grid->RowCount(); ++r)
                for (int col = 1; col < s.grid->ColCount(); ++col)
                    s.grid->setCells(col, r, QString());
            const QList<QStringList> rows{{"1", "1", "Cal", "5", "new"}, {"2", "1", "Cal", "10"},
                                          {"3", "1", "Cal", "20"}, {"5", "2", "Sample", "D", "AD D", "0.5", "10"}};
            for (int r = 0; r < int(rows.size()); ++r) {
                QStringList cells{QString::number(r + 1)};
                cells << rows[r];
                while (cells.size() < 11)
                    cells << QString();
                s.grid->setRows(r + 1, cells);
            }
            s.run.RowNumber = 0;
        }
        const size_t before = s.sink.records.size();
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(4000);
        EXPECT_FALSE(s.engine->Running());
        // The sample row D and its two replicates.
        QStringList d;
        std::set<QString> factors;
        for (size_t i = before; i < s.sink.records.size(); ++i) {
            const auto& r = s.sink.records[i];
            if (r->rName.str() == "D" || (!d.isEmpty() && d.size() < c.marks.size())) {
                d << r->rError.str();
                factors.insert(QString::number(double(r->rVolume)) + "|" + QString::number(double(r->rDilution)));
            }
        }
        EXPECT_EQ(d, c.marks) << storedRows(s).join(" / ").toStdString();
        EXPECT_EQ(factors.size(), 1u);
        EXPECT_EQ(h.dialogs.texts().filter("measured undiluted").size(), c.toldUndiluted)
            << h.dialogs.texts().join("|").toStdString();
        if (c.why == Why::LastPotLeft)
            EXPECT_EQ(dilutionsSeen(s.samplerSim->commands()), QStringList{"5>20"});
    }
}
