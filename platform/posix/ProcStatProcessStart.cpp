#include "platform/ProcessStart.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace platform {

namespace {

// The boot time in seconds since the epoch, from /proc/stat's "btime" line.
std::optional<std::int64_t> bootSeconds()
{
    std::ifstream stat("/proc/stat");
    std::string key;
    std::int64_t value = 0;
    while (stat >> key) {
        if (key == "btime" && stat >> value)
            return value;
        stat.ignore(4096, '\n');
    }
    return std::nullopt;
}

} // namespace

std::optional<std::int64_t> processStartMs(std::int64_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return std::nullopt;
    // The command name in parentheses may hold spaces and parentheses itself: the fields go on
    // after the last ')'. The start time is the 22nd field, the 20th after the name.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 0; i < 20; ++i)
        if (!(fields >> field))
            return std::nullopt;
    unsigned long long ticks = 0;
    if (!(fields >> ticks))
        return std::nullopt;
    const long perSecond = sysconf(_SC_CLK_TCK);
    const auto boot = bootSeconds();
    if (perSecond <= 0 || !boot)
        return std::nullopt;
    return *boot * 1000 + static_cast<std::int64_t>(ticks * 1000ULL / static_cast<unsigned long long>(perSecond));
}

} // namespace platform
