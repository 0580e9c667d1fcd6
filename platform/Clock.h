#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

// Every wait of the system goes through this, so tests can run it on virtual time.
class Clock {
public:
    virtual ~Clock() = default;

    // Blocks the caller for about `ms` milliseconds.
    virtual void sleep(std::uint32_t ms) = 0;
    // Milliseconds since some start; wraps around at 2^32, compare by unsigned difference.
    virtual std::uint32_t tickCount() = 0;
    // A monotonic high-resolution reading, or none where the system has no such clock.
    virtual std::optional<std::chrono::nanoseconds> highResolutionNow() = 0;
};

// The system's own clock (std::chrono steady clock and a real sleep).
class RealClock final : public Clock {
public:
    void sleep(std::uint32_t ms) override;
    std::uint32_t tickCount() override;
    std::optional<std::chrono::nanoseconds> highResolutionNow() override;
};

// Time that moves only when someone waits on it: a sleep advances it at once, so a test that
// waits a minute costs nothing.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::uint32_t startTick = 0, bool highResolution = true)
        : startTick_(startTick), highResolution_(highResolution) {}

    void sleep(std::uint32_t ms) override
    {
        ++sleeps_;
        advance(std::chrono::milliseconds(ms));
    }
    std::uint32_t tickCount() override
    {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now_).count();
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) + startTick_);
    }
    std::optional<std::chrono::nanoseconds> highResolutionNow() override
    {
        if (!highResolution_)
            return std::nullopt;
        return now_;
    }

    void advance(std::chrono::nanoseconds by) { now_ += by; }
    std::chrono::nanoseconds now() const { return now_; }
    // Number of sleeps requested so far; tests count pauses with it.
    std::uint64_t sleepCount() const { return sleeps_; }

private:
    std::chrono::nanoseconds now_{0};
    std::uint32_t startTick_;
    bool highResolution_;
    std::uint64_t sleeps_ = 0;
};

} // namespace platform
