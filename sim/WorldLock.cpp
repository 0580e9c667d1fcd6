#include "sim/WorldLock.h"

namespace sim {

void WorldLock::lock()
{
    std::unique_lock<std::mutex> guard(mutex_);
    const std::thread::id me = std::this_thread::get_id();
    if (depth_ != 0 && owner_ == me) {
        ++depth_;
        return;
    }
    ++takers_;
    free_.wait(guard, [this] { return depth_ == 0; });
    --takers_;
    owner_ = me;
    depth_ = 1;
}

void WorldLock::unlock()
{
    bool wakeTakers = false;
    bool wakeWaiters = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (--depth_ != 0)
            return;
        owner_ = {};
        wakeTakers = takers_ != 0;
        wakeWaiters = unannounced_;
        unannounced_ = false;
    }
    // Only what may matter to them wakes the others: a release after a mere look (a result, the
    // time) does not, or waiting threads would spin on each other's calls.
    if (wakeTakers)
        free_.notify_all();
    if (wakeWaiters)
        changed_.notify_all();
}

void WorldLock::changed()
{
    std::lock_guard<std::mutex> guard(mutex_);
    ++changes_;
    unannounced_ = true;
}

void WorldLock::waitUntil(std::chrono::steady_clock::time_point until)
{
    std::unique_lock<std::mutex> guard(mutex_);
    const std::uint32_t depth = depth_;
    const std::uint64_t seen = changes_;
    depth_ = 0;
    owner_ = {};
    if (takers_ != 0)
        free_.notify_all();
    if (unannounced_) {
        unannounced_ = false;
        changed_.notify_all();
    }
    changed_.wait_until(guard, until, [&] { return changes_ != seen; });
    ++takers_;
    free_.wait(guard, [this] { return depth_ == 0; });
    --takers_;
    owner_ = std::this_thread::get_id();
    depth_ = depth;
}

} // namespace sim
