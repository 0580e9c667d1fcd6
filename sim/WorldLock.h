#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace sim {

// The one lock of a virtual world. Every call into the world holds it, so links on several
// threads may use the world at once. It is recursive, because the world's services call one
// another, and a waiting thread gives it up wholly while real time passes, so the other threads'
// transfers go on meanwhile.
class WorldLock {
public:
    void lock();
    void unlock();

    // Says, while holding the lock, that the world changed in a way a waiting thread may care
    // about: something started, ended or fell due. The waiters hear of it once the lock is free.
    void changed();

    // Gives the lock up, however deep it is held, until `until` or until another thread has
    // changed the world, then takes it back as deep as before.
    void waitUntil(std::chrono::steady_clock::time_point until);

private:
    std::mutex mutex_;
    std::condition_variable free_;    // the lock came free
    std::condition_variable changed_; // the world changed
    std::thread::id owner_;
    std::uint32_t depth_ = 0;
    std::uint32_t takers_ = 0;     // threads waiting to take the lock
    std::uint64_t changes_ = 0;
    bool unannounced_ = false;     // changes made under the current hold, not yet told
};

using WorldGuard = std::lock_guard<WorldLock>;

} // namespace sim
