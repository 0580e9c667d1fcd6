/*
 * Sleeps and reads time from the steady clock, so a change to the system's date does not move the
 * results.
 */
#include "platform/Clock.h"

#include <thread>

namespace platform {

void RealClock::sleep(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::uint32_t RealClock::tickCount()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Keeps the low 32 bits: the count wraps to 0 after 4294967295 ms, about 49.7 days.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms.count()));
}

std::optional<std::chrono::nanoseconds> RealClock::highResolutionNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace platform
