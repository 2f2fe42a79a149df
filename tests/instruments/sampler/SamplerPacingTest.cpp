// How long the 46.110 spends on a move: the "where are you" before it waits for
// the position itself (an answer naming it ends the wait, another answer or
// silence is waited out), the move still arrives.
#include "SamplerFixture.h"

#include <QElapsedTimer>

namespace tav::test {
namespace {

// 10 ms ticks: the 18-tick answer wait is 180 ms, far above what a loaded
// machine adds to an answer on the fake port.
class SamplerPacing : public SamplerFixture {
protected:
    SamplerPacing() : SamplerFixture(10) {}

    // Milliseconds since start at which the simulator took each command.
    struct Taken {
        qint64 ms;
        QByteArray bytes;
    };
    QList<Taken> taken;
    QElapsedTimer clock;

    void Watch() {
        clock.start();
        QObject::connect(link.get(), &sim::SimLink::received,
                         [this](const QByteArray& b) { taken.append({clock.elapsed(), b}); });
    }
    qint64 FirstAt(const QByteArray& bytes, qint64 from = 0) const {
        for (const Taken& t : taken)
            if (t.ms >= from && t.bytes == bytes)
                return t.ms;
        return -1;
    }
};

TEST_F(SamplerPacing, WhereWaitsForThePositionBeforeTheMove) {
    struct Case {
        const char* name;
        bool there;         // the arm already stands at the position
        bool silentOnce;    // the first "T" goes unanswered
        qint64 minGapTicks; // between the "T" and the position
        qint64 maxGapTicks;
    };
    const Case cases[] = {
        // The arm names its old position at once: the wait goes on for the new one.
        {"elsewhere", false, false, 17, 1000},
        // The arm names the position itself: the position follows at once.
        {"there", true, false, 0, 9},
        // No answer: the wait keeps its time-out.
        {"silent", false, true, 17, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.reset(); // the simulator goes before the driver that owns its port
        s.reset();
        Make(st46110);
        s->SetASamplerPos({"0", "1", "2", "3"});
        single->setMoveTicks(2);
        SamplerTestPeer::SetProbeRaised(*s, true);
        if (c.there) {
            ASSERT_TRUE(s->MoveOnly(3));
            SamplerTestPeer::SetProbeRaised(*s, true);
        }
        events.clear();
        taken.clear();
        sim->clearCommands();
        if (c.silentOnce)
            single->setFault("T", sim::Fault::Silent, 1);
        Watch();
        s->MoveToPosition(3);
        Settle();

        const qint64 where = FirstAt("T\r");
        const qint64 position = FirstAt("3\r");
        ASSERT_GE(where, 0);
        ASSERT_GE(position, where);
        const qint64 gap = position - where;
        EXPECT_GE(gap, c.minGapTicks * 10) << gap;
        EXPECT_LE(gap, c.maxGapTicks * 10) << gap;
        // The old position's answer is not taken for an arrival or an echo.
        EXPECT_EQ(Sent().mid(0, 3), (QStringList{"F\r", "T\r", "3\r"}));
        EXPECT_EQ(events, (QList<SamplerEvent>{Act(saSetValveOuter, c.there ? 3 : 0), Act(saMoveToPosition, 3),
                                               Act(saLowerProbe, 3)}));
        EXPECT_EQ(single->position(), "3");
        EXPECT_TRUE(single->probeDown());
        EXPECT_TRUE(Messages().isEmpty());
    }
}

// The move itself is still confirmed by polls one answer wait apart: an arm
// that needs 9 ticks is found at the second poll, one wait after the echo.
TEST_F(SamplerPacing, MoveArrivesOnePollAfterTheEcho) {
    Make(st46110);
    s->SetASamplerPos({"0", "1", "2", "3"});
    single->setMoveTicks(9);
    SamplerTestPeer::SetProbeRaised(*s, true);
    Watch();
    QElapsedTimer whole;
    whole.start();
    EXPECT_TRUE(s->MoveOnly(3));
    const qint64 ms = whole.elapsed();
    EXPECT_EQ(Sent(), (QStringList{"F\r", "T\r", "3\r", "T\r", "T\r"}));
    // The where-are-you's wait (the arm stood elsewhere), then one poll wait.
    EXPECT_GE(ms, 340);
    EXPECT_LT(ms, 520) << ms; // three waits: 540
}

} // namespace
} // namespace tav::test
