/*
 * Finds when a running process was created, as Unix time in milliseconds. An id that is out of
 * range, cannot be opened or belongs to an ended process gives no value.
 */
#include "platform/ProcessStart.h"

#include "platform/win32/UniqueHandle.h"

namespace platform {

std::optional<std::int64_t> processStartMs(std::int64_t pid)
{
    // A larger id would be cut by the cast to DWORD and name another process: 0x100000004 would
    // become 4.
    if (pid <= 0 || pid > 0xFFFFFFFFLL)
        return std::nullopt;
    win32::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (!process.valid())
        return std::nullopt;
    DWORD status = 0;
    // An ended process can still be opened while someone holds a handle to it, so opening alone
    // does not show that it runs.
    if (!GetExitCodeProcess(process.get(), &status) || status != STILL_ACTIVE)
        return std::nullopt;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user))
        return std::nullopt;
    // 100 ns steps since 1601-01-01; the epoch is 11644473600 s later.
    const auto steps = (static_cast<std::int64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return steps / 10000 - 11644473600000LL;
}

} // namespace platform
