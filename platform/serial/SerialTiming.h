#pragma once
#include <QObject>
#include <QTimer>

#include <functional>

class QEventLoop;

// The time base of the device drivers.
//
// Drivers count their time-outs in ticks of 55 ms (18 ticks are about one
// second). The tick length is one setting for the whole program; every other
// driver timing (pauses through Delay, the drivers' own timers given in
// milliseconds) is scaled with it through scaledMs, so a test that sets 1 ms
// ticks runs a whole command sequence 55 times faster, with the same order of
// events.
//
// The clock is injectable as well: deadlines are taken from SerialTiming::nowMs,
// and every deadline is re-checked at least once per tick, so a test clock that
// jumps forward ends the waits it passes.
namespace tav {

class SerialTiming {
public:
    static constexpr double kDefaultTickMs = 55.0;

    static double tickMs();
    // Non-positive values restore 55 ms.
    static void setTickMs(double ms);
    // ticks × tick length, rounded; 0 for non-positive counts.
    static qint64 ticksToMs(qint64 ticks);
    // A duration given in real milliseconds on the 55 ms time base.
    static qint64 scaledMs(qint64 ms);

    // Milliseconds of a monotonic clock (the steady clock unless one was set).
    static qint64 nowMs();
    // An empty function restores the steady clock.
    static void setClock(std::function<qint64()> clock);
    static bool hasCustomClock();

    // 55 ms ticks and the steady clock.
    static void reset();
};

// Sets the tick length (and optionally a clock) for a test scope.
class ScopedTiming {
public:
    explicit ScopedTiming(double tickMs, std::function<qint64()> clock = {}) {
        SerialTiming::setTickMs(tickMs);
        if (clock)
            SerialTiming::setClock(std::move(clock));
    }
    ~ScopedTiming() { SerialTiming::reset(); }
    ScopedTiming(const ScopedTiming&) = delete;
    ScopedTiming& operator=(const ScopedTiming&) = delete;
};

// Waits the given time while events keep being processed (timers, port data,
// clicks). The span is on the 55 ms time base (see scaledMs). Re-entrant: a
// Delay started from a handler that runs inside another Delay nests.
void Delay(int Seconds, int MSec);

// Runs a nested event loop until the deadline (on SerialTiming::nowMs) passes
// or quit() is called. Building block of Delay and of the waits.
class DeadlineLoop : public QObject {
    Q_OBJECT
public:
    explicit DeadlineLoop(qint64 deadlineMs, QObject* parent = nullptr);
    // Returns true when quit() ended the loop, false when the deadline passed.
    bool exec();
    bool expired() const;

public slots:
    void quit();

private:
    void arm();
    void check();

    qint64 deadline_;
    QTimer timer_;
    QEventLoop* loop_ = nullptr;
    bool quit_ = false;
};

// A one-shot timer counted in ticks: the timer triggers of the serial drivers.
// It follows the injected clock like the waits do.
class TickTimer : public QObject {
    Q_OBJECT
public:
    explicit TickTimer(QObject* parent = nullptr);
    // (Re)starts the timer for the given ticks; 0 or less fires at the next event-loop turn.
    void arm(qint64 ticks);
    // Same, for a span in milliseconds on the 55 ms time base.
    void armMs(qint64 ms);
    void disarm();
    bool isArmed() const { return armed_; }

signals:
    void expired();

private:
    void start(qint64 spanMs);
    void check();

    QTimer timer_;
    qint64 deadline_ = 0;
    bool armed_ = false;
};

} // namespace tav
