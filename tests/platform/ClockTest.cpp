/*
 * Checks that sleeping moves both time sources of the virtual clock by the same amount, and that
 * the real clock advances at least roughly as far as it slept.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(VirtualClock, SleepAdvancesTickAndHighResolutionTogether)
{
    platform::VirtualClock clock;
    clock.sleep(1500);
    EXPECT_EQ(clock.tickCount(), 1500u);
    EXPECT_EQ(clock.highResolutionNow(), std::chrono::nanoseconds(1500ms));
    EXPECT_EQ(clock.sleepCount(), 1u);
}

TEST(VirtualClock, TickWrapsAroundAndUnsignedDifferenceStaysRight)
{
    // Starts 0x100 ticks before the 32-bit wrap, so sleeping 0x200 ends at 0x100. The unsigned
    // subtraction wraps as well and still yields 0x200.
    platform::VirtualClock clock(0xFFFFFF00u);
    std::uint32_t start = clock.tickCount();
    clock.sleep(0x200);
    EXPECT_EQ(clock.tickCount(), 0x100u);
    EXPECT_EQ(clock.tickCount() - start, 0x200u);
}

TEST(VirtualClock, CanLackAHighResolutionClock)
{
    platform::VirtualClock clock(0, false);
    EXPECT_FALSE(clock.highResolutionNow().has_value());
}

TEST(RealClock, TickAndHighResolutionMoveForward)
{
    platform::RealClock clock;
    auto t0 = clock.highResolutionNow();
    std::uint32_t tick0 = clock.tickCount();
    clock.sleep(5);
    ASSERT_TRUE(t0.has_value());
    EXPECT_GE(*clock.highResolutionNow() - *t0, 5ms);
    EXPECT_GE(clock.tickCount() - tick0, 4u);
}
