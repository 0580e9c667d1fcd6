#pragma once

#include <cstdint>

namespace platform {

// What ends a console program from outside on Windows besides Ctrl+C (which the C runtime raises
// as SIGINT): Ctrl+Break, its console window closed, the user logging off, the system shutting
// down. For the object's life each one is handed to `onEvent` instead, on a thread of the
// system's. Where the system ends the process as soon as it has told it (a closed console after
// about 5 s at most, the end of the session), the telling is held until the object goes, so that
// its owner finishes what it writes and records first, or until `holdMs` have passed. While
// installing, the end of the session is refused, as the window refuses it, with `reason` shown
// beside the program. Nothing elsewhere: POSIX signals are handled where they are caught.
// One at a time.
class ConsoleEvents {
public:
    enum class Kind {
        Break,      // Ctrl+Break
        Close,      // the console window closed
        SessionEnd, // the user logging off or the system shutting down
    };
    using Handler = void (*)(Kind);

    ConsoleEvents(Handler onEvent, const char* reason, std::uint32_t holdMs = 20000);
    ~ConsoleEvents();
    ConsoleEvents(const ConsoleEvents&) = delete;
    ConsoleEvents& operator=(const ConsoleEvents&) = delete;

    // Whether firmware is being written, so that the end of the session is refused.
    void setInstalling(bool installing);

    // The console control handler as the system calls it, with a CTRL_*_EVENT number: whether
    // the event was taken. For tests where no console delivers one.
    static bool deliver(unsigned long controlEvent);

    // What the system's handlers share with the object; kept for the process's life.
    struct State;

private:
    [[maybe_unused]] State* state_ = nullptr; // unused where there are no console events
};

} // namespace platform
