/*
 * Asks the terminal on standard output for its size, giving none when redirected or zero columns
 * wide.
 */
#include "platform/ConsoleSize.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

std::optional<ConsoleSize> outputConsoleSize()
{
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return std::nullopt;
    return ConsoleSize{size.ws_col, size.ws_row};
}

} // namespace platform
