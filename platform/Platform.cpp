/*
 * Keeps one process-wide set of service pointers, built on first use, and hands out references
 * through it. Overrides write into that same set, so accessors look the pointer up on each call; a
 * reference taken earlier stays with the old service.
 */
#include "platform/Platform.h"

namespace platform {
namespace {

Services& current()
{
    static Services services = [] {
        Services native = nativeServices();
        // The accessors dereference without a check, so this gap is filled before the set can be
        // used.
        if (!native.processes)
            native.processes = &systemProcesses();
        return native;
    }();
    return services;
}

} // namespace

Clock& clock() { return *current().clock; }
PipeFiles& pipeFiles() { return *current().pipeFiles; }
DeviceDatabase& deviceDatabase() { return *current().deviceDatabase; }
GenericUsb& genericUsb() { return *current().genericUsb; }
DynamicLibraries& dynamicLibraries() { return *current().dynamicLibraries; }
Rights& rights() { return *current().rights; }
DeviceConfiguration& deviceConfiguration() { return *current().deviceConfiguration; }
DeviceEvents& deviceEvents() { return *current().deviceEvents; }
Processes& processes() { return *current().processes; }

// The whole set is copied before any pointer changes.
ScopedServices::ScopedServices(const Services& replacement) : previous_(current())
{
    Services& now = current();
    auto take = [](auto*& service, auto* given) {
        if (given)
            service = given;
    };
    take(now.clock, replacement.clock);
    take(now.pipeFiles, replacement.pipeFiles);
    take(now.deviceDatabase, replacement.deviceDatabase);
    take(now.genericUsb, replacement.genericUsb);
    take(now.dynamicLibraries, replacement.dynamicLibraries);
    take(now.rights, replacement.rights);
    take(now.deviceConfiguration, replacement.deviceConfiguration);
    take(now.deviceEvents, replacement.deviceEvents);
    take(now.processes, replacement.processes);
}

// Puts back all pointers at once, so out-of-order destruction would bring back an override already
// ended.
ScopedServices::~ScopedServices() { current() = previous_; }

} // namespace platform
