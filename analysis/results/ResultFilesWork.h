#pragma once
// What the parts of ResultFiles share (not for other callers).
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QString>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>

Q_DECLARE_LOGGING_CATEGORY(lcResults)

namespace tav::results_work {

// Long file work on the user-interface thread runs on a thread of its own while the
// window goes on painting (user input waits); errors come back to the caller.
// `between` (when given) runs on the user-interface thread after each round of
// events, while the work goes on.
template <class Fn>
void whilePainting(Fn&& fn, const std::function<void()>& between = {}) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        fn();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error, betweenError;
    std::thread worker([&] {
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    // What is waiting is handled at once, however short the work: the window never
    // depends on how long the file work takes to get its turn.
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        if (between && !betweenError) {
            try {
                between();
            } catch (...) {
                betweenError = std::current_exception(); // raised once the work has ended
            }
        }
        std::unique_lock lock(m);
        if (cv.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; }))
            break;
    }
    worker.join();
    if (error)
        std::rethrow_exception(error);
    if (betweenError)
        std::rethrow_exception(betweenError);
}


inline bool sameAs(const struct stat& st, quint64 dev, quint64 ino) {
    return quint64(st.st_dev) == dev && quint64(st.st_ino) == ino;
}

// "<name>.kept.rsf" (n > 1: "kept-n") beside the result file.
QString keptResultName(const QString& resultFile, int n);

} // namespace tav::results_work
