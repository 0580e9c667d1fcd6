/*
 * Measures how long preciseDelay takes on replaced clocks, so no real time passes. One clock
 * sleeps exactly as asked; the other wakes early and shows whether the remainder is waited out,
 * which depends on a high-resolution reading being available.
 */
#include "loader/PreciseDelay.h"

#include "platform/Platform.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A clock whose sleep returns after half the time and whose every high-resolution reading takes
// a millisecond: only the busy wait can make up the rest.
class EarlyWakingClock final : public platform::Clock {
public:
    explicit EarlyWakingClock(bool highResolution) : highResolution_(highResolution) {}

    void sleep(std::uint32_t ms) override { now_ += std::chrono::milliseconds(ms / 2); }
    std::uint32_t tickCount() override
    {
        return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now_).count());
    }
    std::optional<std::chrono::nanoseconds> highResolutionNow() override
    {
        if (!highResolution_)
            return std::nullopt;
        // Hands out the time before the step. Without the step a busy wait on this clock would
        // never end.
        auto reading = now_;
        now_ += 1ms;
        return reading;
    }

    // Public so that a test can look at the time without a reading that moves it.
    std::chrono::nanoseconds now_{0};

private:
    bool highResolution_;
};

} // namespace

TEST(PreciseDelay, TakesExactlyTheAskedTimeOnVirtualTime)
{
    for (bool highResolution : {true, false}) {
        SCOPED_TRACE(highResolution ? "with high-resolution clock" : "without");
        platform::VirtualClock clock(0, highResolution);
        platform::ScopedServices services({&clock, nullptr, nullptr});
        preciseDelay(1000);
        EXPECT_EQ(clock.now(), 1000ms);
        EXPECT_EQ(clock.tickCount(), 1000u);
        EXPECT_EQ(clock.sleepCount(), 1u);
    }
}

TEST(PreciseDelay, BusyWaitMakesUpAnEarlySleep)
{
    EarlyWakingClock clock(true);
    platform::ScopedServices services({&clock, nullptr, nullptr});
    preciseDelay(100);
    EXPECT_GE(clock.now_, 100ms);
    // The reading that shows 100ms itself moves the clock on to 101ms.
    EXPECT_LE(clock.now_, 101ms); // stops at the first reading past the time
}

TEST(PreciseDelay, WithoutHighResolutionClockTrustsTheSleep)
{
    EarlyWakingClock clock(false);
    platform::ScopedServices services({&clock, nullptr, nullptr});
    preciseDelay(100);
    // The sleep of 100 covered half, and nothing else moved the clock.
    EXPECT_EQ(clock.now_, 50ms);
}
