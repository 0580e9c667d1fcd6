#pragma once

#include <cstdint>
#include <memory>

namespace platform {

// What an event loop waits on for device notifications: on Windows the handle of a manual-reset
// event object, signalled while notifications wait; elsewhere a file descriptor, readable while
// they wait. It belongs to its stream and stays the same for the stream's life.
#ifdef _WIN32
using EventWaitable = void*;
#else
using EventWaitable = int;
#endif

// The notifications taken by one drain. They say only that the set of attached USB devices
// changed; what changed is learnt by listing.
struct DeviceChanges {
    std::uint32_t arrivals = 0;
    std::uint32_t removals = 0;

    bool any() const { return arrivals != 0 || removals != 0; }
};

// One subscription to USB device arrival and removal, from its creation on.
//
// Contract:
// - Every device that comes onto the bus or leaves it after subscribe() returned is reported by
//   one notification; a device that re-enumerates is a removal followed by an arrival. A backend
//   may report a change more than once, so callers treat a notification as "list again", never
//   as a count of devices.
// - waitable() is ready exactly while notifications wait; an event loop watches it and calls
//   drain() when it is, so level-triggered watching (a socket notifier) does not spin.
// - drain() never blocks: it takes every notification that waits and leaves waitable() quiet
//   until the next one. A wake-up that brings nothing gives an empty result.
// - wait() blocks at most `timeoutMs` until a notification waits, without taking it; true when
//   one does. On the virtual world it waits on the world's clock, so the time passes there.
// - A stream is used by one thread at a time; its notifications may be produced on another
//   thread of the system's. Destroying it ends the subscription; the waitable goes with it, so
//   whatever watches it goes first.
class DeviceEventStream {
public:
    virtual ~DeviceEventStream() = default;

    virtual EventWaitable waitable() const = 0;
    virtual DeviceChanges drain() = 0;
    virtual bool wait(std::uint32_t timeoutMs) = 0;
};

// The system's USB device notifications: the udev monitor, the device-interface notifications of
// the configuration manager, the virtual world's plug and unplug.
class DeviceEvents {
public:
    virtual ~DeviceEvents() = default;

    // A new, independent subscription; none where the system gives no notifications (or cannot
    // give one now), and then callers find changes by listing on their own schedule. May be
    // called from any thread.
    virtual std::unique_ptr<DeviceEventStream> subscribe() = 0;
};

} // namespace platform
