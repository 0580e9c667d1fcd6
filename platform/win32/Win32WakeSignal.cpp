// The signal as a manual-reset event object: it stays signalled until lowered, so every waiter
// and a notifier that watches it see it.
#include "platform/WakeSignal.h"
#include "platform/win32/Win32Api.h"

#include <algorithm>

namespace platform {

WakeSignal::WakeSignal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

WakeSignal::~WakeSignal()
{
    if (event_)
        CloseHandle(event_);
}

bool WakeSignal::valid() const { return event_ != nullptr; }

void WakeSignal::raise() { SetEvent(event_); }

void WakeSignal::lower() { ResetEvent(event_); }

EventWaitable WakeSignal::waitable() const { return event_; }

bool WakeSignal::wait(std::uint32_t timeoutMs) const
{
    // INFINITE is the largest value: keep every wait bounded.
    return WaitForSingleObject(event_, std::min<DWORD>(timeoutMs, INFINITE - 1)) == WAIT_OBJECT_0;
}

} // namespace platform
