#pragma once

#include <cstdint>

namespace platform {

// Lets the running process `pid` bring its window to the front at this process's request. On
// Windows only the program the user just started may take the foreground; a running instance
// that is asked to raise its window needs the starter to hand that right over. Elsewhere the
// window system decides by itself, and this does nothing.
void allowForegroundFor(std::int64_t pid);

} // namespace platform
