#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tav {

// Tells the workers waiting on cv to stop and waits until all have left; a
// second call finds the pool empty and only sets stop again.
inline void StopWorkers(std::mutex& m, std::condition_variable& cv, bool& stop, std::vector<std::thread>& pool) {
    {
        std::lock_guard lock(m);
        stop = true;
        cv.notify_all();
    }
    for (auto& t : pool)
        t.join();
    pool.clear();
}

} // namespace tav
