#pragma once

#include <optional>

namespace platform {

struct ConsoleSize {
    unsigned columns = 0;
    unsigned rows = 0;
};

// The size of the terminal (console window) the program's standard output is, or none when it
// is no terminal or the system does not say.
std::optional<ConsoleSize> outputConsoleSize();

} // namespace platform
