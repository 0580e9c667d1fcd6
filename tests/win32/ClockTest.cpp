// The system clock under the loader's precise delay.
#include "loader/PreciseDelay.h"
#include "platform/Platform.h"
#include "platform/win32/Win32Api.h"
#include "platform/win32/Win32Clock.h"

#include <gtest/gtest.h>

TEST(Win32Clock, HasAMonotonicHighResolutionReading)
{
    platform::win32::Win32Clock clock;
    const auto first = clock.highResolutionNow();
    const auto second = clock.highResolutionNow();
    ASSERT_TRUE(first && second);
    // Equal readings are allowed, since two calls may fall within one tick.
    EXPECT_LE(*first, *second);
}

TEST(Win32Clock, IsTheNativeClock)
{
    EXPECT_NE(dynamic_cast<platform::win32::Win32Clock*>(platform::nativeServices().clock), nullptr);
}

TEST(Win32Clock, PreciseDelayOf50MsTakesAtLeast50MsOnThePerformanceCounter)
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER start;
    LARGE_INTEGER end;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    QueryPerformanceCounter(&start);
    preciseDelay(50);
    QueryPerformanceCounter(&end);
    // Multiplied out to avoid an integer division that would drop part of a millisecond. At
    // 10,000,000 ticks a second, 50 ms is 500,000 ticks, and both sides come to 500,000,000. Only
    // the lower bound is checked, so a busy machine cannot fail it.
    EXPECT_GE((end.QuadPart - start.QuadPart) * 1000, 50 * frequency.QuadPart);
}
