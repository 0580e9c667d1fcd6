#pragma once

#include "platform/DeviceEvents.h"

#include <atomic>
#include <cstdint>

namespace platform {

// A flag that an event loop can wait on: raised from any thread, watched through its waitable
// (a pipe's read end, or a manual-reset event object on Windows), lowered by its owner. Backends
// whose system gives notifications by callback pass them on through one of these.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // False when the system would not give the pipe or event; nothing else may be used then.
    bool valid() const;
    // Makes the waitable ready; raising a raised signal changes nothing.
    void raise();
    // Makes the waitable quiet until the next raise().
    void lower();
    EventWaitable waitable() const;
    // Blocks at most `timeoutMs` on the system's clock until the signal is raised.
    bool wait(std::uint32_t timeoutMs) const;

private:
#ifdef _WIN32
    void* event_ = nullptr;
#else
    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::atomic<bool> raised_{false};
#endif
};

#ifndef _WIN32
// Blocks at most `timeoutMs` until `fd` is readable, going on through signals that interrupt the
// wait; false when the time ran out or the wait failed.
bool waitReadable(int fd, std::uint32_t timeoutMs);
#endif

} // namespace platform
