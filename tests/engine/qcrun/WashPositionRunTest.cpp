// The over-range wash position against the slot's tray: a run whose method
// would send the sampler off the tray does not start; one at the tray's last
// position washes there; no row waits for a move the sampler never makes.
#include "QcRun.h"

using namespace tav;
using namespace tav::test;

// Blank wash (any sampler), run wash (46.110), quick wash: positions 0 and
// past the tray's last (20) are refused at the start with a message, the run
// does not start and the sampler is not moved; the last position runs the
// blank wash there (and, on a 46.110, at its partner 19) to the end.
TEST(WashPositionRun, OffTheTrayIsRefusedAtStartTheLastPositionWashes) {
    const struct {
        int sampType, action, pos;
        bool refused;
    } cases[] = {
        {3, 1, 0, true}, {3, 1, 21, true}, {1, 1, 0, true}, {1, 2, 0, true},
        {1, 2, 21, true}, {5, 3, 0, true}, {3, 1, 20, false}, {1, 1, 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("sampler %1, action %2, position %3").arg(c.sampType).arg(c.action).arg(c.pos).toStdString());
        RunHarness h;
        QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = c.sampType});
        RunSlot& s = f.slot;
        ASSERT_EQ(s.setup.MaxTrayPos, 20);
        TMethodRec& m = s.method.CurrentSettings;
        m.MthOvrAction = c.action;
        m.MthOvrPos = c.pos;
        m.MthOvrRep = 2;
        m.MthOvrPkHt = 50;
        s.Rows(kTwoStandards);
        s.Rows({{"3", "1", "Sample", "Hot", "", "1", "1"}});
        s.signal = [](const RunSlot& slot) {
            if (slot.run.SName == QLatin1String("Hot") && slot.engine->Timing.MeasurePeak && !slot.run.OverRange)
                return 2505.0f;
            return slot.defaultSignal();
        };
        if (c.refused) {
            EXPECT_FALSE(s.engine->Start());
            EXPECT_FALSE(s.engine->Running());
            EXPECT_FALSE(s.engine->TimerActive());
            ASSERT_EQ(h.dialogs.texts().size(), 1);
            const QString text = h.dialogs.texts().first();
            EXPECT_TRUE(text.startsWith("Instrument 1\n")) << text.toStdString();
            EXPECT_TRUE(text.contains(QString("Position %1 is not on the tray (positions 1 to 20)").arg(c.pos)))
                << text.toStdString();
            EXPECT_FALSE(s.window.texts().contains("Moving To Pos"));
            EXPECT_FALSE(s.window.controls.contains(false)); // Run stays enabled
            EXPECT_EQ(s.run.RowNumber, 0);
            EXPECT_TRUE(f.records().empty());
            continue;
        }
        ASSERT_TRUE(s.engine->Start());
        h.RunUntilDone(1500);
        EXPECT_FALSE(s.engine->Running());
        EXPECT_TRUE(h.dialogs.texts().isEmpty()) << h.dialogs.texts().join('|').toStdString();
        const QStringList washRows = c.sampType == 1 ? QStringList{"19 Blank Wash", "20 Blank Wash"}
                                                     : QStringList{"20 Blank Wash"};
        EXPECT_EQ(f.grid(), QStringList({"1 Cal", "2 Cal", "3 Sample"}) + washRows);
        QStringList washed; // positions of the stored wash rows
        for (const auto& r : f.records())
            if (r->rType.str() == QLatin1String("Blank Wash"))
                washed << r->rAsPos.str();
        EXPECT_EQ(washed, c.sampType == 1 ? QStringList({"19", "20"}) : QStringList{"20"});
    }
}

// A row whose position is 0 is no tray position: the sampler is not sent
// there (it would never report the move); the row is offered as a manual
// sample and the sequence goes on to its end.
TEST(WashPositionRun, RowAtPositionZeroIsRunByHandNotWaitedFor) {
    RunHarness h;
    QcRunSlot f(h, {.inst = 1, .model = sim::AnalyserModel::Ostrel, .sampType = 1});
    RunSlot& s = f.slot;
    s.Rows(kTwoStandards);
    s.Rows({{"0", "1", "Sample", "S", "", "1", "1"}, {"4", "1", "Sample", "T", "", "1", "1"}});
    h.dialogs.answers.enqueue(MsgResult::Yes);
    ASSERT_TRUE(s.engine->Start());
    const int ticks = h.RunUntilDone(1500);
    EXPECT_LT(ticks, 1500);
    EXPECT_FALSE(s.engine->Running());
    ASSERT_EQ(h.dialogs.texts().size(), 1);
    EXPECT_TRUE(h.dialogs.texts().first().contains("AutoSampler not selected"));
    EXPECT_EQ(f.stored(), (QStringList{"Cal 10 ----", "Cal 20 ----", "Sample S ----", "Sample T ----"}));
}
