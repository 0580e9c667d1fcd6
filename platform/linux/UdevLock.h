#pragma once

#include <mutex>

namespace platform::linux_backend {

// Held by every libudev call the backend makes. A udev context is for one thread at a time, and
// libudev keeps process-wide state its contexts share (the seed of its hash tables among it), so
// contexts on several threads are not enough: the calls are serialised. Nothing waits for a
// device or an event while holding it.
std::mutex& udevMutex();

} // namespace platform::linux_backend
