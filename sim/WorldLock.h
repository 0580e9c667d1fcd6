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

    // Gives the lock up, however deep it is held, until `until` or until another thread has let
    // go of the lock (and so may have changed the world), then takes it back as deep as before.
    void waitUntil(std::chrono::steady_clock::time_point until);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread::id owner_;
    std::uint32_t depth_ = 0;
    std::uint64_t releases_ = 0; // counts the times the lock came free after use
};

using WorldGuard = std::lock_guard<WorldLock>;

} // namespace sim
