#include "platform/win32/Win32Clock.h"

#include "platform/win32/Win32Api.h"

#include <algorithm>

namespace platform::win32 {

Win32Clock::Win32Clock()
{
    LARGE_INTEGER frequency;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
        countsPerSecond_ = frequency.QuadPart;
}

void Win32Clock::sleep(std::uint32_t ms)
{
    // INFINITE is a sleep that never ends; every wait of ours has an end.
    Sleep(std::min<DWORD>(ms, INFINITE - 1));
}

std::uint32_t Win32Clock::tickCount() { return GetTickCount(); }

std::optional<std::chrono::nanoseconds> Win32Clock::highResolutionNow()
{
    LARGE_INTEGER counter;
    if (countsPerSecond_ == 0 || !QueryPerformanceCounter(&counter))
        return std::nullopt;
    // Whole seconds and the remainder apart, so the product cannot overflow.
    constexpr long long nanosPerSecond = 1'000'000'000;
    const long long seconds = counter.QuadPart / countsPerSecond_;
    const long long rest = counter.QuadPart % countsPerSecond_;
    return std::chrono::nanoseconds(seconds * nanosPerSecond + rest * nanosPerSecond / countsPerSecond_);
}

} // namespace platform::win32
