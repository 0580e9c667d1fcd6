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
    changed_.wait(guard, [this] { return depth_ == 0; });
    owner_ = me;
    depth_ = 1;
}

void WorldLock::unlock()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (--depth_ != 0)
            return;
        owner_ = {};
        ++releases_;
    }
    changed_.notify_all();
}

void WorldLock::waitUntil(std::chrono::steady_clock::time_point until)
{
    std::unique_lock<std::mutex> guard(mutex_);
    const std::uint32_t depth = depth_;
    const std::uint64_t seen = releases_;
    // Giving the lock up to wait is no change: counting it would wake the other waiters, whose
    // own waits would wake this one again, for ever.
    depth_ = 0;
    owner_ = {};
    changed_.notify_all();
    changed_.wait_until(guard, until, [&] { return releases_ != seen; });
    changed_.wait(guard, [this] { return depth_ == 0; });
    owner_ = std::this_thread::get_id();
    depth_ = depth;
}

} // namespace sim
