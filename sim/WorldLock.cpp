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
    const std::lock_guard<std::mutex> guard(mutex_);
    if (--depth_ == 0)
        release();
}

void WorldLock::release()
{
    owner_ = {};
    // One taker is enough: whoever takes the lock passes it on when it lets go.
    if (takers_ != 0)
        free_.notify_one();
    // Told with the mutex held: a waiter cannot be gone before it is told, since it must take
    // the lock again first.
    for (Waiter* waiter : toWake_) {
        waiter->wake_ = true;
        waiter->woken_.notify_one();
    }
    toWake_.clear();
}

void WorldLock::wake(Waiter& waiter)
{
    const std::lock_guard<std::mutex> guard(mutex_);
    toWake_.push_back(&waiter);
}

void WorldLock::waitUntil(Waiter& waiter, std::chrono::steady_clock::time_point until)
{
    std::unique_lock<std::mutex> guard(mutex_);
    const std::uint32_t depth = depth_;
    depth_ = 0;
    // A wake told before this wait concerns a world the caller has looked at since.
    waiter.wake_ = false;
    release();
    waiter.woken_.wait_until(guard, until, [&] { return waiter.wake_; });
    waiter.wake_ = false;
    ++takers_;
    free_.wait(guard, [this] { return depth_ == 0; });
    --takers_;
    owner_ = std::this_thread::get_id();
    depth_ = depth;
}

} // namespace sim
