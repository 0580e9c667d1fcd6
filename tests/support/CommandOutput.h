#pragma once

#include <cstdio>
#include <string>

namespace testsupport {

// What the shell command `command` writes to its standard output, once it has ended; empty when
// it cannot be started. POSIX only.
inline std::string commandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

} // namespace testsupport
