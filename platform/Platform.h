#pragma once

#include "platform/Clock.h"
#include "platform/DeviceConfiguration.h"
#include "platform/DeviceDatabase.h"
#include "platform/DeviceEvents.h"
#include "platform/DynamicLibraries.h"
#include "platform/GenericUsb.h"
#include "platform/PipeFiles.h"
#include "platform/Processes.h"
#include "platform/Rights.h"

namespace platform {

// The operating-system services the links stand on. The process-wide set defaults to the
// native backend; a test or the demo replaces it for a scope with ScopedServices.
//
// Threads. The rule is one link per thread: a link, the pipe files, requests and generic USB
// device it opened, and a device event stream belong to one thread at a time. What several
// threads may use at once, on the linux and win32 backends and on the virtual world on real
// time:
// - the accessors below, once the set is in place (a ScopedServices is made and destroyed
//   only while no other thread uses the services);
// - the clock;
// - pipe files: opens, each link's own requests and control requests;
// - the device database: bind, listings (a set is read by the thread that made it) and usbPath;
// - the generic USB driver: opens, each device by its own thread;
// - device events: subscribe (each stream then on its own thread).
// For one thread at a time: the dynamic libraries as the libusb 0.1 link uses them (libusb 0.1
// keeps process-wide bus lists), the device configuration and the rights (the filter-driver
// installation, an administrator's single step). The virtual world on virtual time is for one
// thread only: a wait there lets the time pass for every thread.
struct Services {
    Clock* clock = nullptr;
    PipeFiles* pipeFiles = nullptr;
    DeviceDatabase* deviceDatabase = nullptr;
    GenericUsb* genericUsb = nullptr;
    DynamicLibraries* dynamicLibraries = nullptr;
    Rights* rights = nullptr;
    DeviceConfiguration* deviceConfiguration = nullptr;
    DeviceEvents* deviceEvents = nullptr;
    // Left null by a backend: the running system's (systemProcesses()).
    Processes* processes = nullptr;
};

Clock& clock();
PipeFiles& pipeFiles();
DeviceDatabase& deviceDatabase();
GenericUsb& genericUsb();
DynamicLibraries& dynamicLibraries();
Rights& rights();
DeviceConfiguration& deviceConfiguration();
DeviceEvents& deviceEvents();
Processes& processes();

// The native backend's services, made on first use and kept for the life of the process.
Services nativeServices();

// Replaces the services it is given (null members keep the current ones) until destroyed, then
// restores what was there. Overrides nest; destroy them in reverse order.
class ScopedServices {
public:
    explicit ScopedServices(const Services& replacement);
    ~ScopedServices();
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    Services previous_;
};

} // namespace platform
