#include "platform/ForegroundHandOver.h"

#include "platform/win32/Win32Api.h"

namespace platform {

void allowForegroundFor(std::int64_t pid)
{
    // Refused when this process may not take the foreground itself; then the holder's window
    // asks for attention instead, which is all the system allows.
    if (pid > 0 && pid <= 0xFFFFFFFFLL)
        AllowSetForegroundWindow(static_cast<DWORD>(pid));
}

} // namespace platform
