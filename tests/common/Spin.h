#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>

// Running the event loop in tests that wait on timers, lines and simulators.
namespace tavtest {

// Runs the event loop until cond holds or maxMs pass; false on time-out.
// sliceMs: the longest one pass of the loop may wait for events.
template <class F>
bool spinUntil(F cond, int maxMs, int sliceMs = 2) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > maxMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMs);
    }
    return true;
}

// Runs the event loop for ms.
inline void spinFor(int ms, int sliceMs = 2) {
    spinUntil([] { return false; }, ms, sliceMs);
}

} // namespace tavtest
