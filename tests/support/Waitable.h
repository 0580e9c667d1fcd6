#pragma once

#include "platform/DeviceEvents.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <poll.h>
#endif

namespace testsupport {

// Whether an event loop watching `waitable` would wake now: the descriptor is readable, or the
// event object is signalled.
inline bool waitableReady(platform::EventWaitable waitable)
{
#ifdef _WIN32
    return WaitForSingleObject(waitable, 0) == WAIT_OBJECT_0;
#else
    pollfd watched{waitable, POLLIN, 0};
    return poll(&watched, 1, 0) == 1;
#endif
}

} // namespace testsupport
