#include "loader/PreciseDelay.h"

#include "platform/Platform.h"

#include <chrono>

void preciseDelay(std::uint32_t ms)
{
    platform::Clock& clock = platform::clock();
    const auto start = clock.highResolutionNow();
    clock.sleep(ms);
    if (!start)
        return;

    // Bounded by the clock being monotonic: it ends once the time has passed, and at once when
    // the sleep already took the full time (always so on virtual time).
    const std::chrono::nanoseconds wanted = std::chrono::milliseconds(ms);
    for (;;) {
        const auto now = clock.highResolutionNow();
        if (!now || *now - *start >= wanted)
            return;
    }
}
