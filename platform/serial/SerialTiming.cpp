/*
 * Provides a replaceable millisecond clock, a scalable tick and two ways to wait on them.
 * DeadlineLoop blocks its caller in a nested event loop, while TickTimer returns at once and
 * signals later. Both keep an absolute deadline and use a single-shot QTimer only to wake up and
 * read the clock again. A new tick length affects spans converted afterwards, not deadlines
 * already set.
 */
#include "platform/serial/SerialTiming.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cmath>

namespace tav {

namespace {
double g_tickMs = SerialTiming::kDefaultTickMs;
std::function<qint64()>& clockFn() {
    static std::function<qint64()> f;
    return f;
}
// Starts at the first call, so without a custom clock nowMs() has an arbitrary zero and only
// differences mean anything.
const QElapsedTimer& steady() {
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}
// How long a timer may sleep before it re-reads the clock.
qint64 pollSpan(qint64 remaining) {
    const qint64 tick = std::max<qint64>(1, qint64(std::ceil(g_tickMs)));
    // A custom clock need not advance with real time, so it is read again every tick instead of
    // after the whole remainder.
    if (SerialTiming::hasCustomClock())
        return tick;
    return std::max<qint64>(1, remaining);
}
} // namespace

double SerialTiming::tickMs() { return g_tickMs; }

void SerialTiming::setTickMs(double ms) { g_tickMs = ms > 0 ? ms : kDefaultTickMs; }

qint64 SerialTiming::ticksToMs(qint64 ticks) {
    if (ticks <= 0)
        return 0;
    return qint64(std::llround(double(ticks) * g_tickMs));
}

qint64 SerialTiming::scaledMs(qint64 ms) {
    if (ms <= 0)
        return 0;
    // With the tick set to half its default, 1000 ms becomes 500 ms.
    return qint64(std::llround(double(ms) * g_tickMs / kDefaultTickMs));
}

qint64 SerialTiming::nowMs() {
    if (clockFn())
        return clockFn()();
    return steady().elapsed();
}

void SerialTiming::setClock(std::function<qint64()> clock) { clockFn() = std::move(clock); }

bool SerialTiming::hasCustomClock() { return bool(clockFn()); }

void SerialTiming::reset() {
    g_tickMs = kDefaultTickMs;
    clockFn() = nullptr;
}

void Delay(int Seconds, int MSec) {
    const qint64 span = qint64(Seconds) * 1000 + MSec;
    // Events go on being handled during the delay, so slots may run before it returns. A zero span
    // returns without entering the loop.
    DeadlineLoop loop(SerialTiming::nowMs() + SerialTiming::scaledMs(span));
    loop.exec();
}

DeadlineLoop::DeadlineLoop(qint64 deadlineMs, QObject* parent) : QObject(parent), deadline_(deadlineMs) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &DeadlineLoop::check);
}

bool DeadlineLoop::expired() const { return SerialTiming::nowMs() >= deadline_; }

bool DeadlineLoop::exec() {
    // A quit() that came before exec() is remembered, and it wins over a deadline that has also
    // passed.
    if (quit_)
        return true;
    if (expired())
        return false;
    QEventLoop loop;
    loop_ = &loop;
    arm();
    loop.exec();
    // The loop lives on this stack frame, so the pointer must not outlast it; quit() and check()
    // test it for null.
    loop_ = nullptr;
    timer_.stop();
    return quit_;
}

void DeadlineLoop::quit() {
    quit_ = true;
    if (loop_)
        loop_->quit();
}

// QTimer takes an int; the cap of 1 << 30 ms, about 12 days, prevents overflow, and check() arms
// again for the rest.
void DeadlineLoop::arm() { timer_.start(int(std::min<qint64>(pollSpan(deadline_ - SerialTiming::nowMs()), 1 << 30))); }

void DeadlineLoop::check() {
    if (expired()) {
        if (loop_)
            loop_->quit();
        return;
    }
    arm();
}

TickTimer::TickTimer(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TickTimer::check);
}

void TickTimer::arm(qint64 ticks) { start(SerialTiming::ticksToMs(ticks)); }

void TickTimer::armMs(qint64 ms) { start(SerialTiming::scaledMs(ms)); }

void TickTimer::start(qint64 spanMs) {
    deadline_ = SerialTiming::nowMs() + spanMs;
    armed_ = true;
    // A span of zero or less still expires from the event loop, never inside the arming call.
    timer_.start(int(std::min<qint64>(spanMs <= 0 ? 0 : pollSpan(spanMs), 1 << 30)));
}

void TickTimer::disarm() {
    armed_ = false;
    timer_.stop();
}

void TickTimer::check() {
    if (!armed_)
        return;
    const qint64 remaining = deadline_ - SerialTiming::nowMs();
    if (remaining > 0) {
        timer_.start(int(std::min<qint64>(pollSpan(remaining), 1 << 30)));
        return;
    }
    // Cleared before the signal, so a slot that arms the timer again keeps its new deadline.
    armed_ = false;
    emit expired();
}

} // namespace tav
