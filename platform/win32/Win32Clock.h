#pragma once

#include "platform/Clock.h"

namespace platform::win32 {

// The system's clock: Sleep, GetTickCount and the performance counter.
class Win32Clock final : public Clock {
public:
    Win32Clock();

    void sleep(std::uint32_t ms) override;
    std::uint32_t tickCount() override;
    // None where the system reports no performance counter.
    std::optional<std::chrono::nanoseconds> highResolutionNow() override;

private:
    long long countsPerSecond_ = 0;
};

} // namespace platform::win32
