/*
 * Measures the visible window of the console on standard output, giving none when the output is no
 * console.
 */
#include "platform/ConsoleSize.h"
#include "platform/win32/Win32Api.h"

namespace platform {

std::optional<ConsoleSize> outputConsoleSize()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return std::nullopt;
    // Both edges belong to the window, so 0 to 79 is 80 columns.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns <= 0 || rows <= 0)
        return std::nullopt;
    return ConsoleSize{static_cast<unsigned>(columns), static_cast<unsigned>(rows)};
}

} // namespace platform
