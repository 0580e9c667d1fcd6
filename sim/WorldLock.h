#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

// The one lock of a virtual world. Every call into the world holds it, so links on several
// threads may use the world at once. It is recursive, because the world's services call one
// another, and a waiting thread gives it up wholly while real time passes, so the other threads'
// transfers go on meanwhile. A waiting thread is woken only through its own Waiter, so a change
// wakes the one thread it concerns instead of every thread in the world.
class WorldLock {
public:
    // One thread's place in its waits, with a condition of its own.
    class Waiter {
    public:
        Waiter() = default;
        Waiter(const Waiter&) = delete;
        Waiter& operator=(const Waiter&) = delete;

    private:
        friend class WorldLock;
        std::condition_variable woken_;
        bool wake_ = false;
    };

    void lock();
    void unlock();

    // Says, while holding the lock, that `waiter`'s thread should look at the world again: it
    // hears of it once the lock is free. A thread that is not waiting looks at the world anyway
    // before it waits again, so the wake is dropped then. Every wake asked for is told before
    // the lock is next free, so a waiter may go once its thread holds the lock again.
    void wake(Waiter& waiter);

    // Gives the lock up, however deep it is held, until `until` or until woken through `waiter`,
    // then takes it back as deep as before.
    void waitUntil(Waiter& waiter, std::chrono::steady_clock::time_point until);

private:
    // Lets the lock go with `mutex_` held: one thread waiting to take it, and every waiter
    // woken meanwhile, hear of it.
    void release();

    std::mutex mutex_;
    std::condition_variable free_; // the lock came free
    std::thread::id owner_;
    std::uint32_t depth_ = 0;
    std::uint32_t takers_ = 0;   // threads waiting to take the lock
    std::vector<Waiter*> toWake_; // woken under the current hold, not yet told
};

using WorldGuard = std::lock_guard<WorldLock>;

} // namespace sim
