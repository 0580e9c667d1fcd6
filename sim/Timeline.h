#pragma once

#include "platform/Clock.h"
#include "sim/WorldLock.h"

#include <chrono>
#include <cstdint>
#include <memory>

namespace sim {

// The world measures time in nanoseconds from its own start.
using Nanos = std::chrono::nanoseconds;
inline constexpr Nanos never = Nanos::max();

// What the cable costs a transfer: a fixed latency plus its bytes at a rate.
struct WireModel {
    std::uint64_t bytesPerSecond = 0; // 0: no rate limit
    Nanos latencyPerTransfer{0};

    Nanos transferTime(std::uint64_t bytes) const;

    // USB full speed as a bulk pipe sees it: 1,216,000 B/s, one 1 ms frame per transfer.
    static WireModel usbFullSpeed();
};

// The world's time. Virtual time moves only when something waits on it; real time is the
// system's, and letting it pass means sleeping.
class Timeline {
public:
    virtual ~Timeline() = default;

    // The clock the links are given.
    virtual platform::Clock& clock() = 0;
    virtual Nanos now() = 0;
    // Lets time pass until `until`; a time already past costs nothing.
    virtual void passUntil(Nanos until) = 0;
    // The same for a caller that holds the world's lock: real time passes with the lock given
    // up, and ends early when another thread wakes the caller through `waiter` (the caller
    // looks again).
    virtual void passHolding(WorldLock& lock, WorldLock::Waiter& waiter, Nanos until) = 0;
    // Whether other threads go on in the world while a caller lets time pass. Virtual time moves
    // only for the one that waits, so everything due on the way is that one's to complete.
    virtual bool othersGoOn() const = 0;
};

class VirtualTimeline final : public Timeline {
public:
    explicit VirtualTimeline(std::uint32_t startTick) : clock_(startTick) {}

    platform::Clock& clock() override { return clock_; }
    Nanos now() override { return clock_.now(); }
    void passUntil(Nanos until) override;
    void passHolding(WorldLock&, WorldLock::Waiter&, Nanos until) override { passUntil(until); }
    bool othersGoOn() const override { return false; }

    platform::VirtualClock& virtualClock() { return clock_; }

private:
    platform::VirtualClock clock_;
};

class RealTimeline final : public Timeline {
public:
    RealTimeline();

    platform::Clock& clock() override { return clock_; }
    Nanos now() override;
    void passUntil(Nanos until) override;
    void passHolding(WorldLock& lock, WorldLock::Waiter& waiter, Nanos until) override;
    bool othersGoOn() const override { return true; }

private:
    platform::RealClock clock_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace sim
